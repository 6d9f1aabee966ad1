// Shared parts of the inline assembler readers: the operand and
// instruction records an asm statement is collected in, the symbol search
// that resolves Pascal names in operands, the integer expression evaluator,
// number and escape conversion, and the routines that append data items.
#pragma once

#include <cstdint>
#include <string>

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "codegen/cgbase.h"
#include "core/globtype.h"

namespace zrk {

class tsym;
class TSymtable;
class tabstractnormalvarsym;
class TAsmLabel;

// The kinds of a collected operand.
enum toprtype : uint8_t {
  opk_none = 0,
  opk_constant = 1,
  opk_symbol = 2,
  opk_local = 3,
  opk_reference = 4,
  opk_register = 5,
  opk_condition = 6,
  opk_regset = 7,
  opk_shifter = 8,
  opk_indexedreg = 13
};

// The value of an operand; the fields in use depend on typ.
struct toprrec {
  toprtype typ = opk_none;
  int64_t const_value = 0;
  TAsmSymbol* symbol = nullptr;
  int64_t symbol_offset = 0;
  int64_t var_size = 0;  // local and reference: the variable's size, -1 for open arrays
  tabstractnormalvarsym* local_sym = nullptr;
  int64_t local_offset = 0;
  TRegister local_index = REG_NONE;
  uint8_t local_scale = 0;
  bool local_getoffset = false;
  bool local_forceref = false;
  treference ref;
  TRegister reg = REG_NONE;
  tasmcond cond = C_None;
  TRegister regset_first = REG_NONE;
  uint8_t regset_count = 0;
  uint8_t regset_index = 255;
  tshiftmode shift_mode = SM_None;
  uint8_t shift_amount = 0;
  uint8_t reg_index = 0;
};

// One operand of an instruction being read.
class TOperand {
 public:
  TOperand() = default;
  virtual ~TOperand() = default;
  TOperand(const TOperand&) = delete;
  TOperand& operator=(const TOperand&) = delete;

  // With force, or while the size is unknown and bytes is at most 16:
  // 1, 2, 4, 8, 10 and 16 bytes give their sizes, others change nothing.
  virtual void setsize(int64_t bytes, bool force);
  virtual void setcorrectsize(tasmop /*op*/) {}
  // The function result (07043, 07084).
  virtual bool setupresult();
  virtual bool checkoperand() { return true; }

  // Resolves a Pascal identifier (upper case) into the operand: variables,
  // fields, record types, routines and ordinal constants.  False, without
  // a message, for an unknown name.
  bool setupvar(const std::string& name, bool getoffset);
  // The same for a symbol found already (name for the messages).
  bool setupsym(tsym* sym, const std::string& name, bool getoffset);
  bool setupself();
  bool setupoldebp();
  // Turns the operand into a memory reference (07021 for a kind that has
  // none).
  void initref();
  // Adds a constant offset by kind (07021 for kinds without one).
  void addconstoffset(int64_t n);
  // The size of a variable's type, as setupvar gives it.
  void setvarsize(tabstractnormalvarsym* sym);

  toprrec opr;
  bool hasproc = false;
  bool hastype = false;
  bool hasvar = false;
  TCgSize size = OS_NO;
};

// One instruction being read, with six operands it owns.
class TInstruction {
 public:
  static constexpr int max_operands = 6;
  TInstruction();
  virtual ~TInstruction();
  TInstruction(const TInstruction&) = delete;
  TInstruction& operator=(const TInstruction&) = delete;

  // Converts the instruction into a list item appended to list.
  virtual tai_cpu_abstract* concatinstruction(TAsmList& list);
  // Makes the operands (the target's operand class).
  virtual TOperand* newoperand() { return new TOperand(); }
  void createoperands();

  TOperand* operands[max_operands] = {};
  tasmop opcode = A_NONE;
  tasmcond condition = C_None;
  uint8_t ops = 0;
  bool labeled = false;
  tfileposinfo filepos;
};

// ---------------------------------------------------------------------------
// Symbol search; names come upper-cased from the tokeniser.

bool asmsearchsym(const std::string& name, tsym*& sym, TSymtable*& table);
bool searchtype(const std::string& name, int64_t& size);
bool searchiconstant(const std::string& name, int64_t& value);
// A dotted path (TRec.Field, var.field, SELF.field, TClass.Method): the
// offset and size of the field, or the mangled name of a method; with
// slotoffset, the class-record slot offset of a virtual method.
bool getrecordoffsetsize(const std::string& text, int64_t& offset, int64_t& size, std::string& mangledname,
                         bool slotoffset, bool& hastypecast);
// A Pascal label of the routine; with emit it is placed here.
bool searchlabel(const std::string& name, TAsmLabel*& lab, bool emit);
// Marks a variable named by assembler code as used, in memory and with its
// address taken.
void asm_mark_var_used(tsym* sym);

// ---------------------------------------------------------------------------
// Expressions, numbers and escapes.

// Evaluates an infix text of decimal numbers, operators and parentheses.
int64_t calculateexpression(const std::string& text);
// Converts digits in base 2, 8, 10 or 16 (07035 to 07038 on failure, 0).
int64_t parseval(const std::string& digits, int base);
// Translates the backslash escapes of a string literal.
std::string escapetopascal(const std::string& text);

// ---------------------------------------------------------------------------
// Data items.

void concatstring(TAsmList& list, const std::string& text);
// 1, 2, 4 or 8 bytes; 07034 for a value out of the range of the size.
void concatconstant(TAsmList& list, int64_t value, int size);
void concatconstsymbol(TAsmList& list, const std::string& name, int64_t offset);
void concatrealconstant(TAsmList& list, double value, bool single);
void concatlabel(TAsmList& list, TAsmLabel* lab);
void concatalign(TAsmList& list, int64_t n);
void concatpublic(TAsmList& list, const std::string& name);

}  // namespace zrk
