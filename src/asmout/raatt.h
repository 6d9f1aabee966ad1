// The GNU-syntax inline assembler reader: the tokeniser over the scanner's
// characters, the statement loop with labels and directives, and the reader
// of integer constant expressions that may hold one relocatable symbol.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "asmout/rasm.h"
#include "asmout/rautils.h"

namespace zrk {

enum tasmtoken : uint8_t {
  AS_NONE = 0,
  AS_LABEL,
  AS_LLABEL,
  AS_STRING,
  AS_INTNUM,
  AS_REALNUM,
  AS_COMMA,
  AS_LPAREN,
  AS_RPAREN,
  AS_COLON,
  AS_DOT,
  AS_PLUS,
  AS_MINUS,
  AS_STAR,
  AS_SEPARATOR,
  AS_ID,
  AS_REGISTER,
  AS_OPCODE,
  AS_SLASH,
  AS_DOLLAR,
  AS_HASH,
  AS_LSBRACKET,
  AS_RSBRACKET,
  AS_LBRACKET,
  AS_RBRACKET,
  AS_EQUAL,
  AS_DB,
  AS_DW,
  AS_DD,
  AS_DQ,
  AS_GLOBAL,
  AS_ALIGN,
  AS_BALIGN,
  AS_P2ALIGN,
  AS_ASCII,
  AS_ASCIIZ,
  AS_LCOMM,
  AS_COMM,
  AS_SINGLE,
  AS_DOUBLE,
  AS_EXTENDED,
  AS_CEXTENDED,
  AS_DATA,
  AS_TEXT,
  AS_INIT,
  AS_FINI,
  AS_RVA,
  AS_SET,
  AS_WEAK,
  AS_SECTION,
  AS_END,
  AS_TYPE,
  AS_SIZEOF,
  AS_VMTOFFSET,
  AS_MOD,
  AS_SHL,
  AS_SHR,
  AS_NOT,
  AS_AND,
  AS_OR,
  AS_XOR,
  AS_NOR,
  AS_AT,
  AS_RELTYPE,
  AS_TARGET_DIRECTIVE
};
constexpr int tasmtoken_count = AS_TARGET_DIRECTIVE + 1;
extern const std::array<std::string_view, tasmtoken_count> TOKEN2STR;

class tattreader : public tasmreader {
 public:
  std::unique_ptr<TAsmList> assemble() override;

 protected:
  // --- virtual operations, in slot order
  virtual void handleopcode() = 0;
  virtual bool is_asmopcode(const std::string& s) = 0;
  virtual bool is_register(const std::string& s);
  virtual bool is_targetdirective(const std::string& /*s*/) { return false; }
  virtual void handlepercent();
  virtual void handledollar();
  virtual void handletargetdirective() {}

  void gettoken();
  // Fatal 02003 when the token is not t; reads on in both cases.
  bool consume(tasmtoken t);
  // Skips to the end of the statement (or, with allowcomma, a comma).
  void recoverconsume(bool allowcomma);
  void setuptables();
  bool is_asmdirective(const std::string& s);
  static bool is_locallabel(const std::string& s);

  void buildconstant(int size);
  void buildrealconstant(bool single);
  void buildstringconstant(bool asciiz);
  // An expression with at most one relocatable symbol; the symbol's name
  // (empty for none) and type are returned apart from the value.
  void buildconstsymbolexpression(bool allowref, bool betweenbracket, bool needdollar, int64_t& value,
                                  std::string& asmsym, tasmsymtype& asmsymtyp);
  int64_t buildconstexpression(bool allowref, bool betweenbracket);
  void buildconstantoperand(TOperand& oper);
  void buildrecordoffsetsize(const std::string& expr, int64_t& offset, int64_t& size, std::string& mangledname,
                             bool needvmtofs);

  // The scanner's next character, which becomes the current one.
  char nextchar();
  // Directives with operands of their own.
  void buildcommon(bool global);
  void buildsection();
  void endofstatement();

  tasmtoken actasmtoken = AS_NONE;
  tasmtoken prevasmtoken = AS_NONE;
  bool lastsec_is_code = true;
};

}  // namespace zrk
