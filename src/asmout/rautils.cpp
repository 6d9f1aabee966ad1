/*
 * Turns the names, numbers and text of inline assembler into operands, instructions and data
 * items. An operand changes kind as its parts are read: setupsym resolves a symbol into it,
 * initref makes it a memory reference and addconstoffset adds to its value, until
 * concatinstruction copies all operands into an item of the output list. The symbol searches share
 * asmsearchsym, which resolves plain names and names qualified by a unit. Constant expressions go
 * through a small evaluator with a value stack and an operator stack. Much of this depends on the
 * routine being compiled, taken from current_procinfo, and on current_asmdata for symbols and
 * labels.
 */
#include "asmout/rautils.h"

#include <cstring>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Operands

void TOperand::setsize(int64_t bytes, bool force) {
  // Unless forced, the first size set wins and later calls change nothing. A byte count without a
  // case, such as 3, leaves the size as it was, so a later call can still set it.
  if (!force && !(size == OS_NO && bytes <= 16)) return;
  switch (bytes) {
    case 1: size = OS_8; break;
    case 2: size = OS_16; break;
    case 4: size = OS_32; break;
    case 8: size = OS_64; break;
    case 10: size = OS_F80; break;
    case 16: size = OS_128; break;
    default: break;
  }
}

// The result symbol comes from the routine itself and goes straight to setupsym, so no name search
// takes place and another symbol called RESULT cannot get in the way.
bool TOperand::setupresult() {
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  if (!pd || !pd->result_def || is_void(pd->result_def)) {
    message(asmr_w_procedurescannotreturn);
    return false;
  }
  tsym* ressym = nullptr;
  tdef* resdef = nullptr;
  if (!pd->get_funcretsym_info(ressym, resdef) || !ressym) return false;
  return setupsym(ressym, "RESULT", false);
}

bool TOperand::setupself() {
  if (!current_structdef) {
    message(asmr_e_cannotuseselfoutside);
    return false;
  }
  return setupvar("SELF", false);
}

bool TOperand::setupoldebp() {
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  if (pd && pd->parast_level() > 2) return setupvar("PARENTFRAME", false);
  message(asmr_e_cannotuseoldebpoutside);
  return false;
}

// Makes the operand a memory reference while keeping what it holds: a constant 16 becomes offset
// 16, a register becomes the base, and a symbol keeps its offset. A reference is returned
// untouched, so repeated calls are harmless. Kinds that cannot be converted are reported and end
// as an empty reference.
void TOperand::initref() {
  switch (opr.typ) {
    case opk_none: opr.ref = treference{}; break;
    case opk_constant: {
      const int64_t v = opr.const_value;
      opr.ref = treference{};
      opr.ref.offset = v;
      break;
    }
    case opk_symbol: {
      TAsmSymbol* s = opr.symbol;
      const int64_t ofs = opr.symbol_offset;
      opr.ref = treference{};
      opr.ref.symbol = s;
      opr.ref.offset = ofs;
      opr.ref.address_kind = addr_full;
      break;
    }
    case opk_reference: return;
    case opk_register: {
      const TRegister r = opr.reg;
      opr.ref = treference{};
      opr.ref.base = r;
      break;
    }
    default:
      message(asmr_e_invalidoperandtype);
      opr.ref = treference{};
      break;
  }
  opr.typ = opk_reference;
}

// An empty operand becomes a constant here, while other kinds accumulate: a field at offset 8
// followed by 4 gives 12. Registers and the remaining kinds have no offset to add to and are
// reported.
void TOperand::addconstoffset(int64_t n) {
  switch (opr.typ) {
    case opk_none:
      opr.typ = opk_constant;
      opr.const_value = n;
      break;
    case opk_constant: opr.const_value += n; break;
    case opk_local: opr.local_offset += n; break;
    case opk_reference: opr.ref.offset += n; break;
    default: message(asmr_e_invalidoperandtype); break;
  }
}

// Derives the operand size from the variable's type without overriding a size that is already set.
// Arrays use their innermost element: for ten 4-byte integers var_size becomes 40 but the operand
// size OS_32. Records set only var_size, as a whole record implies no operand size.
void TOperand::setvarsize(tabstractnormalvarsym* sym) {
  tdef* def = sym->vardef;
  if (!def) return;
  const bool withvarsize = opr.typ == opk_local || opr.typ == opk_reference;
  switch (def->typ) {
    case arraydef: {
      if (withvarsize) opr.var_size = is_special_array(def) ? -1 : def->size();
      tdef* el = def;
      while (auto* ad = dyn_cast<tarraydef>(el)) {
        if (!ad->elementdef()) break;
        el = ad->elementdef();
      }
      setsize(el->size(), false);
      break;
    }
    case recorddef:
      if (withvarsize) opr.var_size = sym->getsize();
      break;
    case pointerdef:
    case orddef:
    case enumdef:
    case procvardef:
    case floatdef: setsize(sym->getsize(), false); break;
    default: break;
  }
}

void asm_mark_var_used(tsym* sym) {
  auto* vs = dyn_cast<tabstractvarsym>(sym);
  if (!vs) return;
  vs->varstate = vs_readwritten;
  sym->increfcount();
  // Code the assembler reads and writes behind the optimisers' back keeps
  // the variable in memory.
  vs->varregable = vr_none;
  vs->set_addr_taken(true);
}

namespace {

// The routine state whose local or parameter table owns the table, or none.
tprocinfo* owning_procinfo(TSymtable* table) {
  // The walk goes outwards through the enclosing routines, so a variable of an outer routine
  // yields that routine's state. The caller compares the result with current_procinfo to tell own
  // variables from outer ones.
  for (tprocinfo* pi = current_procinfo; pi; pi = pi->parent) {
    tprocdef* pd = pi->procdef;
    if (!pd) continue;
    if (pd->local_table == table || pd->param_table.get() == table) return pi;
  }
  return nullptr;
}

// The first overload of a routine symbol, with warning 07032 for several.
tprocdef* first_overload(tprocsym* ps) {
  if (ps->procdeflist.count() == 0) return nullptr;
  if (ps->procdeflist.count() > 1) message(asmr_w_callingoverloadfunction);
  return ps->procdeflist.at<tprocdef>(0);
}

// The member table of a variable's or type's record or object type.
tabstractrecorddef* record_of(tdef* def) {
  if (!def) return nullptr;
  return dyn_cast<tabstractrecorddef>(def);
}

// Adds a field's byte offset (07100 for a bit offset of a packed record that
// is no whole byte).
bool field_byte_offset(tfieldvarsym* fs, int64_t& offset) {
  TSymtable* st = fs->owner;
  const bool recordtable = st && (st->kind == record_table || st->kind == object_table);
  // The field offset counts bits in a packed table and bytes elsewhere. A packed offset of 24
  // therefore adds 3, while 20 is refused because 4 bits are left over.
  if (recordtable && cast<tabstractrecordsymtable>(st)->is_packed()) {
    if (fs->fieldoffset % 8 != 0) {
      message(asmr_e_addresspackedcomponent);
      return false;
    }
    offset += fs->fieldoffset / 8;
  } else {
    offset += fs->fieldoffset;
  }
  return true;
}

}  // namespace

bool TOperand::setupvar(const std::string& name, bool getoffset) {
  tsym* sym = nullptr;
  TSymtable* table = nullptr;
  if (!asmsearchsym(name, sym, table) || !sym) return false;
  return setupsym(sym, name, getoffset);
}

// Merges a symbol into what the operand already holds. Static variables become references by
// mangled name, locals and parameters become opk_local, and fields, ordinal constants and
// enumeration elements are added as offsets. False means the symbol gave no usable operand; true
// can still follow a reported error, for instance when a routine name meets an operand of the
// wrong kind.
bool TOperand::setupsym(tsym* sym, const std::string& name, bool getoffset) {
  if (sym->typ == absolutevarsym) {
    message(asmr_e_unsupportedsymboltype);
    return false;
  }
  switch (sym->typ) {
    case staticvarsym:
    case localvarsym:
    case paravarsym: {
      auto* vs = cast<tabstractnormalvarsym>(sym);
      asm_mark_var_used(vs);
      if (auto* gs = dyn_cast<tstaticvarsym>(vs)) {
        // initref comes first so that a base register or offset read earlier survives when the
        // symbol is filled in.
        initref();
        opr.ref.symbol = current_asmdata->refasmsymbol(gs->mangledname(), AT_DATA, false);
        opr.ref.address_kind = addr_full;
      } else {
        tprocinfo* owner = owning_procinfo(vs->owner);
        if (owner && owner->procdef) owner->procdef->init_paraloc_info(calleeside);
        TRegister index = REG_NONE;
        // A local takes just one index register, so either the base or the index of the reference
        // is carried over, and having both is reported. This must happen before opr is reset
        // below.
        if (opr.typ == opk_reference) {
          index = opr.ref.base;
          if (opr.ref.index != REG_NONE) {
            if (index == REG_NONE)
              index = opr.ref.index;
            else
              message(asmr_e_multipleindexregister);
          }
        }
        opr = toprrec{};
        opr.typ = opk_local;
        // Only the routine's own variables have a frame address here.
        if (!owner || owner != current_procinfo) message1(asmr_e_youcannotreachcode, name);
        opr.local_sym = vs;
        opr.local_index = index;
        opr.local_getoffset = getoffset;
        if (auto* ps = dyn_cast<tparavarsym>(vs)) {
          tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
          // A parameter passed by address holds a pointer, so its size is fixed at 8 bytes before
          // setvarsize runs. As neither call forces the size, a 4-byte integer passed this way
          // stays OS_64 instead of becoming OS_32.
          if (pd && paramanager->push_addr_param(ps->varspez, ps->vardef, pd->calling_convention))
            setsize(8, false);
        }
      }
      setvarsize(vs);
      hasvar = true;
      return true;
    }
    case fieldvarsym: {
      auto* fs = cast<tfieldvarsym>(sym);
      int64_t ofs = 0;
      if (!field_byte_offset(fs, ofs)) return false;
      addconstoffset(ofs);
      if (fs->vardef) setsize(fs->vardef->size(), false);
      hasvar = true;
      return true;
    }
    case typesym: {
      tdef* def = cast<ttypesym>(sym)->typedef_;
      if (def && (def->typ == recorddef || def->typ == objectdef)) {
        // Adding zero looks idle, but it turns an empty operand into the constant 0, which gives a
        // record type name a value that offsets can be added to.
        addconstoffset(0);
        return true;
      }
      return false;
    }
    case procsym: {
      tprocdef* pd = first_overload(cast<tprocsym>(sym));
      if (!pd) return false;
      TAsmSymbol* s = current_asmdata->refasmsymbol(pd->mangledname(), AT_FUNCTION, false);
      if (opr.typ == opk_none) {
        opr.typ = opk_symbol;
        opr.symbol = s;
        opr.symbol_offset = 0;
      } else if (opr.typ == opk_reference) {
        opr.ref.symbol = s;
        opr.ref.address_kind = addr_full;
      } else {
        message(asmr_e_invalidoperandtype);
      }
      hasproc = true;
      hasvar = true;
      return true;
    }
    case constsym: {
      auto* cs = cast<tconstsym>(sym);
      if (cs->consttyp != constord) return false;
      addconstoffset(cs->value.valueord.svalue());
      return true;
    }
    case enumsym: addconstoffset(cast<tenumsym>(sym)->value); return true;
    default: message(asmr_e_unsupportedsymboltype); return false;
  }
}

// ---------------------------------------------------------------------------
// Instructions

TInstruction::TInstruction() : filepos(current_filepos) {}

// The instruction owns its operands and deletes every slot, including those beyond ops that were
// never filled by the reader.
TInstruction::~TInstruction() {
  for (TOperand*& o : operands) {
    delete o;
    o = nullptr;
  }
}

// Call this once per instruction: it overwrites the slot pointers, and the destructor deletes only
// what the slots hold at the end.
void TInstruction::createoperands() {
  for (TOperand*& o : operands) o = newoperand();
}

// Builds the list item from the first ops operands. All of them are checked before the item is
// created, and room for them is allocated before any is loaded. The operands stay with this
// object, while the returned pointer refers to the item just added to the list.
tai_cpu_abstract* TInstruction::concatinstruction(TAsmList& list) {
  for (int i = 0; i < ops; ++i) operands[i]->checkoperand();
  taicpu* p = taicpu::op_none(opcode);
  p->fileinfo = filepos;
  p->allocate_oper(ops);
  p->ops = ops;
  for (int i = 0; i < ops; ++i) {
    const toprrec& o = operands[i]->opr;
    switch (o.typ) {
      case opk_none: break;
      case opk_constant: p->loadconst(i, o.const_value); break;
      case opk_symbol: p->loadsymbol(i, o.symbol, o.symbol_offset); break;
      case opk_local:
        p->loadlocal(i, o.local_sym, static_cast<int32_t>(o.local_offset), o.local_index, o.local_scale,
                     o.local_getoffset, o.local_forceref);
        break;
      case opk_reference: p->loadref(i, o.ref); break;
      case opk_register: p->loadreg(i, o.reg); break;
      case opk_condition: p->loadconditioncode(i, o.cond); break;
      case opk_regset:
        // An index of 255 means that the register list has no element index. The item stores the
        // index plus one, so 0 stands for none and element 3 is passed as 4.
        p->loadregset(i, o.regset_first, o.regset_count,
                      o.regset_index == 255 ? 0 : static_cast<uint8_t>(o.regset_index + 1));
        break;
      case opk_shifter: p->loadshifterop(i, tshifterop{o.shift_mode, o.shift_amount}); break;
      case opk_indexedreg: p->loadindexedreg(i, o.reg, o.reg_index); break;
      default: internalerror(200501051);
    }
  }
  p->condition = condition;
  list.concat(p);
  return p;
}

// ---------------------------------------------------------------------------
// Symbol search

bool asmsearchsym(const std::string& name, tsym*& sym, TSymtable*& table) {
  sym = nullptr;
  table = nullptr;
  // A dotted name is accepted only as a unit and one of its symbols, split at the first dot. Paths
  // into records fail here, with both outputs null, and are the business of getrecordoffsetsize.
  const auto dot = name.find('.');
  if (dot != std::string::npos) {
    tsym* unit = nullptr;
    TSymtable* unittable = nullptr;
    if (searchsym(name.substr(0, dot), unit, unittable) && unit && unit->typ == unitsym && unittable &&
        (unittable->kind == global_table || unittable->kind == static_table)) {
      auto* us = cast<tunitsym>(unit);
      if (us->module && searchsym_in_module(us->module, name.substr(dot + 1), sym, table)) return sym != nullptr;
    }
    sym = nullptr;
    table = nullptr;
    return false;
  }
  if (!searchsym(name, sym, table) || !sym) {
    sym = nullptr;
    table = nullptr;
    return false;
  }
  // The routine's name and Result stand for the function result.
  if (auto* av = dyn_cast<tabsolutevarsym>(sym); av && av->varoptions.contains(vo_is_funcret) && current_procinfo &&
                                                  current_procinfo->procdef) {
    tsym* ressym = nullptr;
    tdef* resdef = nullptr;
    if (current_procinfo->procdef->get_funcretsym_info(ressym, resdef) && ressym) {
      // Symbol and table are replaced together, so that the table returned is still the owner of
      // the symbol returned.
      sym = ressym;
      table = ressym->owner;
    }
  }
  return true;
}

bool searchtype(const std::string& name, int64_t& size) {
  size = 0;
  tsym* sym = nullptr;
  TSymtable* table = nullptr;
  if (!asmsearchsym(name, sym, table) || sym->typ != typesym) return false;
  tdef* def = cast<ttypesym>(sym)->typedef_;
  if (def) size = def->size();
  return true;
}

// TRUE and FALSE are matched before the symbol search, so declared symbols with these names are
// not consulted. Otherwise only ordinal constants and enumeration elements count; a string or real
// constant gives false.
bool searchiconstant(const std::string& name, int64_t& value) {
  if (name == "TRUE") {
    value = 1;
    return true;
  }
  if (name == "FALSE") {
    value = 0;
    return true;
  }
  tsym* sym = nullptr;
  TSymtable* table = nullptr;
  if (!asmsearchsym(name, sym, table)) return false;
  if (auto* cs = dyn_cast<tconstsym>(sym)) {
    if (cs->consttyp != constord) return false;
    value = cs->value.valueord.svalue();
    return true;
  }
  if (auto* es = dyn_cast<tenumsym>(sym)) {
    value = es->value;
    return true;
  }
  return false;
}

// Follows a dotted path and sums the field offsets, while size is that of the last field reached.
// With INNER at offset 8 and X at offset 4 in it, R.INNER.X gives 12 and the size of X. For an
// array field the size is that of its innermost element. A path counts as resolved only once every
// component has been consumed, apart from the unknown first name handled below.
bool getrecordoffsetsize(const std::string& text, int64_t& offset, int64_t& size, std::string& mangledname,
                         bool slotoffset, bool& hastypecast) {
  offset = 0;
  size = 0;
  hastypecast = false;
  mangledname.clear();
  std::string rest = text;
  // Cuts the leading component off rest. The last component leaves rest empty, and that is what
  // ends the walk below.
  auto next_component = [&rest]() {
    const auto dot = rest.find('.');
    std::string part = rest.substr(0, dot);
    rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    return part;
  };
  std::string first = next_component();
  tabstractrecorddef* rec = nullptr;
  if (first == "SELF") {
    if (!current_structdef) return false;
    rec = current_structdef;
  } else {
    tsym* sym = nullptr;
    TSymtable* table = nullptr;
    if (!asmsearchsym(first, sym, table)) {
      // Reported by the caller already: the path counts as resolved.
      return true;
    }
    // A unit name alone leads nowhere, so the next component is joined to it and the pair is
    // searched again as one qualified name.
    if (sym->typ == unitsym && !rest.empty()) {
      first += "." + next_component();
      if (!asmsearchsym(first, sym, table)) return true;
    }
    if (auto* vs = dyn_cast<tabstractnormalvarsym>(sym))
      rec = record_of(vs->vardef);
    else if (auto* ts = dyn_cast<ttypesym>(sym))
      rec = record_of(ts->typedef_);
  }
  while (rec && !rest.empty()) {
    const std::string part = next_component();
    tsym* member = search_struct_member(rec, part);
    if (!member) return false;
    // Cleared for each member, so that only a field which is itself a record or object lets the
    // walk continue.
    rec = nullptr;
    if (auto* fs = dyn_cast<tfieldvarsym>(member)) {
      if (!field_byte_offset(fs, offset)) return false;
      tdef* def = fs->vardef;
      size = def ? def->size() : 0;
      if (def && def->typ == arraydef) {
        tdef* el = def;
        while (auto* ad = dyn_cast<tarraydef>(el)) {
          if (!ad->elementdef()) break;
          el = ad->elementdef();
        }
        size = el->size();
      } else {
        rec = record_of(def);
      }
    } else if (auto* ps = dyn_cast<tprocsym>(member)) {
      tprocdef* pd = first_overload(ps);
      if (!pd) return false;
      if (!slotoffset) {
        mangledname = pd->mangledname();
      } else {
        auto* od = dyn_cast<tobjectdef>(pd->struct_);
        // A slot offset exists only for virtual methods of an object type that is no helper. It
        // replaces the offset summed so far instead of adding to it, because it is a position in
        // the method table and not in the record. The size of 8 is that of one pointer.
        if (!od || !pd->routine_options.contains(po_virtual) || is_objectpascal_helper(od)) {
          message1(asmr_e_vmtoffsetmustused, pd->fullprocname(false));
        } else {
          size = 8;
          offset = od->vmtmethodoffset(pd->extnumber);
        }
      }
      // A method ends the path, so anything written after it makes the lookup fail.
      return rest.empty();
    }
  }
  // Components left over without a record to search are tried as a type name. If P is a pointer
  // variable, P.TREC gives the size of TREC, offset 0 and hastypecast set.
  if (!rest.empty() && !rec) {
    int64_t typesize = 0;
    if (searchtype(rest, typesize)) {
      size = typesize;
      hastypecast = true;
      rest.clear();
    }
  }
  return rest.empty();
}

bool searchlabel(const std::string& name, TAsmLabel*& lab, bool emit) {
  lab = nullptr;
  tsym* sym = nullptr;
  TSymtable* table = nullptr;
  if (!asmsearchsym(name, sym, table)) return false;
  auto* ls = dyn_cast<tlabelsym>(sym);
  if (!ls) return false;
  // This has to be settled before the assembler label is made, since it chooses between a global
  // and an ordinary jump label. Once made, the label is kept in the symbol and shared by all later
  // uses.
  if (symtablestack && symtablestack->top() && table->level != symtablestack->top()->level) {
    ls->nonlocal = true;
    if (emit && current_procinfo) current_procinfo->flags.include(pi_has_interproclabel);
  }
  if (!ls->asmblocklabel) {
    if (ls->nonlocal)
      current_asmdata->getglobaljumplabel(ls->asmblocklabel);
    else
      current_asmdata->getjumplabel(ls->asmblocklabel);
  }
  // Placing and using a label are recorded separately. A second placement is reported, yet the
  // call still succeeds and returns the same label.
  if (emit) {
    if (ls->defined) message(sym_e_labelalreadydefined);
    ls->defined = true;
  } else {
    ls->used = true;
  }
  lab = ls->asmblocklabel;
  return true;
}

// ---------------------------------------------------------------------------
// Expression evaluator

namespace {

// Evaluates infix text by holding operators back until one of equal or lower rank, a closing
// bracket or the end arrives. In 2+3*4 the plus waits below the star, so 12 is computed first and
// then 14. Errors are reported and evaluation carries on, so a caller gets a number even for a bad
// expression.
class TExprParse {
 public:
  int64_t evaluate(const std::string& text);

 private:
  struct texproperator {
    char op = 0;
    bool unary = false;
  };
  // Both depths are hard limits: an eleventh pending value or a twenty-sixth pending operator is
  // reported and not pushed.
  static constexpr int value_depth = 10;
  static constexpr int operator_depth = 25;

  void rpnpush(int64_t v) {
    if (values_.size() >= value_depth) {
      message(asmr_e_illegalexpression);
      return;
    }
    values_.push_back(v);
  }
  int64_t rpnpop() {
    if (values_.empty()) {
      message(asmr_e_illegalexpression);
      return 0;
    }
    const int64_t v = values_.back();
    values_.pop_back();
    return v;
  }
  void oppush(char op, bool unary) {
    if (ops_.size() >= operator_depth) {
      message(asmr_e_illegalexpression);
      return;
    }
    ops_.push_back({op, unary});
  }
  // A higher number binds tighter. The shifts '<' and '>' rank with multiplication, so 1+2<3 is
  // 1+16, or 17. The '~' has the lowest rank, so ~1+2 is ~3, or -4.
  static int priority(char op) {
    switch (op) {
      case '|':
      case '^':
      case '~':
      case '(':
      case '[': return 0;
      case '&': return 1;
      case '+':
      case '-': return 2;
      case '*':
      case '/':
      case '%':
      case '<':
      case '>': return 3;
      default: message(asmr_e_illegalexpression); return 0;
    }
  }
  void apply(const texproperator& o);
  void pushnumber(const std::string& digits) {
    int64_t v = 0;
    bool neg = false;
    size_t i = 0;
    if (i < digits.size() && digits[i] == '-') {
      neg = true;
      ++i;
    }
    if (i == digits.size()) {
      message(asmr_e_illegalexpression);
      rpnpush(1);
      return;
    }
    // Unsigned arithmetic lets the digits of the smallest 64-bit number, 9223372036854775808 after
    // a minus, be gathered and negated without signed overflow.
    uint64_t u = 0;
    for (; i < digits.size(); ++i) u = u * 10 + static_cast<uint64_t>(digits[i] - '0');
    v = static_cast<int64_t>(neg ? (~u + 1) : u);
    rpnpush(v);
  }
  void pop_and_apply() {
    const texproperator o = ops_.back();
    ops_.pop_back();
    apply(o);
  }

  std::vector<int64_t> values_;
  std::vector<texproperator> ops_;
};

void TExprParse::apply(const texproperator& o) {
  if (o.op == '(' || o.op == '[') {
    // An opening parenthesis left over: no operator.
    message(asmr_e_illegalexpression);
    rpnpush(1);
    return;
  }
  if (o.op == '~') {
    rpnpush(~rpnpop());
    return;
  }
  if (o.unary) {
    // A unary plus pops nothing, which leaves its operand on the stack as it is. The minus is
    // computed unsigned so that the smallest integer wraps to itself.
    if (o.op == '-') rpnpush(static_cast<int64_t>(0ull - static_cast<uint64_t>(rpnpop())));
    return;
  }
  // The right operand was pushed last and so comes off first: 7/2 pops 2, then 7.
  const int64_t b = rpnpop();
  if ((o.op == '/' || o.op == '%') && b == 0) {
    message(asmr_e_dividezeroasmevaluator);
    rpnpush(1);
    return;
  }
  const int64_t a = rpnpop();
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  switch (o.op) {
    case '|': rpnpush(a | b); break;
    case '^': rpnpush(a ^ b); break;
    case '&': rpnpush(a & b); break;
    case '+': rpnpush(static_cast<int64_t>(ua + ub)); break;
    case '-': rpnpush(static_cast<int64_t>(ua - ub)); break;
    case '*': rpnpush(static_cast<int64_t>(ua * ub)); break;
    // Dividing the smallest integer by -1 would overflow, so this divisor is handled as a
    // negation, and as remainder 0 in the next case.
    case '/': rpnpush(b == -1 ? static_cast<int64_t>(0ull - ua) : a / b); break;
    case '%': rpnpush(b == -1 ? 0 : a % b); break;
    // The mask keeps the count within 0 to 63, as wider shifts are undefined in C++; a count of 64
    // therefore shifts by 0. The right shift is unsigned and fills with zeros, so -1>60 gives 15.
    case '<': rpnpush(static_cast<int64_t>(ua << (ub & 63))); break;
    case '>': rpnpush(static_cast<int64_t>(ua >> (ub & 63))); break;
    default: message(asmr_e_illegalexpression); break;
  }
}

int64_t TExprParse::evaluate(const std::string& input) {
  values_.clear();
  ops_.clear();
  // An empty expression counts as 0 without any message.
  if (input.empty()) return 0;
  std::string text = input;
  std::string number;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      number += ch;
      if (i + 1 == text.size()) pushnumber(number);
      continue;
    }
    if (!std::strchr("%&()*+-/<>[]^|~:", ch)) {
      message(asmr_e_illegalexpression);
      continue;
    }
    if (!number.empty()) {
      pushnumber(number);
      number.clear();
    }
    switch (ch) {
      case '(':
      case '[': oppush(ch, false); break;
      case ')':
      case ']': {
        // Pending operators are applied back to the matching bracket, which is then dropped. In
        // (2+3)*4 the group has become the single value 5 before the star is read.
        const char open = ch == ')' ? '(' : '[';
        while (!ops_.empty() && ops_.back().op != open) pop_and_apply();
        if (ops_.empty())
          message(asmr_e_illegalexpression);
        else
          ops_.pop_back();
        break;
      }
      case ':': message(asmr_e_illegalexpression); break;
      default: {
        char op = ch;
        if (op == '+' || op == '-' || op == '~') {
          // A minus directly before a digit is turned into a plus with a negative number: 8-3*2 is
          // handled as 8 + -3*2 and still gives 2. The loop then reads the digits onto the sign
          // already stored in number.
          if (op == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            // The minus belongs to the number that follows.
            number = "-";
            text[i] = '+';
            op = '+';
          }
          const char prev = i == 0 ? 0 : input[i - 1];
          // The preceding character decides whether the sign has a left operand. In 4*-(2) the
          // minus follows a star, so it is unary and the result is -8.
          const bool unary = i == 0 || !(prev == ')' || (prev >= '0' && prev <= '9'));
          if (unary) {
            oppush(op, true);
            break;
          }
        }
        // Taking equal ranks as well makes operators group from the left: 100/10/5 becomes 10/5,
        // which is 2. An open bracket stops the loop, so operators outside it wait until the group
        // is closed.
        while (!ops_.empty() && ops_.back().op != '(' && ops_.back().op != '[' &&
               priority(op) <= priority(ops_.back().op))
          pop_and_apply();
        oppush(op, false);
        break;
      }
    }
  }
  while (!ops_.empty()) pop_and_apply();
  // The last value is the result. Text without any operand, such as (), is reported by rpnpop and
  // yields 0.
  return rpnpop();
}

}  // namespace

int64_t calculateexpression(const std::string& text) {
  TExprParse parser;
  return parser.evaluate(text);
}

// Converts the digits of one number. An empty string, a digit outside the base or an overflow
// gives the message belonging to the base and the result 0, so a caller cannot tell a failure from
// a real zero by the value alone.
int64_t parseval(const std::string& digits, int base) {
  int32_t msgnr = 0;
  switch (base) {
    case 2: msgnr = asmr_e_errorconvertingbinary; break;
    case 8: msgnr = asmr_e_errorconvertingoctal; break;
    case 10: msgnr = asmr_e_errorconvertingdecimal; break;
    case 16: msgnr = asmr_e_errorconverting; break;
    default: internalerror(200501202);
  }
  bool ok = !digits.empty();
  uint64_t v = 0;
  for (char ch : digits) {
    int d = -1;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    if (d < 0 || d >= base) {
      ok = false;
      break;
    }
    // Decimal numbers must fit a signed 64-bit integer, while the other bases may use all 64 bits:
    // sixteen hexadecimal F digits are accepted and give -1.
    const uint64_t limit = base == 10 ? static_cast<uint64_t>(INT64_MAX) : UINT64_MAX;
    // The limit is tested before multiplying, as the product itself could wrap. For decimal
    // 9223372036854775807 the last digit 7 still passes, whereas an 8 in its place fails.
    if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      ok = false;
      break;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!ok) {
    message1(msgnr, digits);
    return 0;
  }
  return static_cast<int64_t>(v);
}

std::string escapetopascal(const std::string& text) {
  std::string result;
  // The result stops at 255 characters, the most a Pascal short string can hold. Each pass adds
  // one character, so checking the size here is enough.
  for (size_t i = 0; i < text.size() && result.size() < 255; ++i) {
    const char ch = text[i];
    // A backslash at the very end has nothing to escape and is kept as an ordinary character.
    if (ch != '\\' || i + 1 == text.size()) {
      result += ch;
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case '"': result += '"'; break;
      case '\\': result += '\\'; break;
      case 'b': result += '\b'; break;
      case 'f': result += '\f'; break;
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case 't': result += '\t'; break;
      case 'x': {
        // Two hexadecimal characters, as far as the text goes.
        const std::string digits = text.substr(i + 1, 2);
        i += digits.size();
        result += static_cast<char>(parseval(digits, 16));
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          const std::string digits = text.substr(i, 3);
          // The digits begin at i itself, so the index moves on by one less than their number and
          // the loop's own step passes the last one. For \101 all three digits are consumed and
          // the character with code 65 is added.
          i += digits.size() - 1;
          result += static_cast<char>(parseval(digits, 8));
        } else {
          message1(asmr_e_escapesequenceignored, std::string(1, e));
          result += e;
        }
        break;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Data items

void concatstring(TAsmList& list, const std::string& text) { list.concat(tai_string::create(text)); }

// Each size accepts both its signed and its unsigned range, so -1 and 255 are valid bytes and both
// are stored as 255. The item is added before the check, so a value out of range is still emitted,
// cut to its size, along with the message. Eight bytes hold every value and need no check.
void concatconstant(TAsmList& list, int64_t value, int size) {
  int64_t lo = 0;
  int64_t hi = 0;
  switch (size) {
    case 1:
      list.concat(tai_const::create_8bit(static_cast<uint8_t>(value)));
      lo = -128;
      hi = 255;
      break;
    case 2:
      list.concat(tai_const::create_16bit(static_cast<uint16_t>(value)));
      lo = -32768;
      hi = 65535;
      break;
    case 4:
      list.concat(tai_const::create_32bit(static_cast<int32_t>(value)));
      lo = INT32_MIN;
      hi = UINT32_MAX;
      break;
    case 8: list.concat(tai_const::create_64bit(value)); return;
    default: internalerror(200405011);
  }
  if (value < lo || value > hi) message(asmr_e_constantvalueoutbounds);
}

void concatconstsymbol(TAsmList& list, const std::string& name, int64_t offset) {
  list.concat(tai_const::createname(name, AT_NONE, offset));
}

void concatrealconstant(TAsmList& list, double value, bool single) {
  // A single is rounded to 32 bits here, before the item is created.
  if (single)
    list.concat(tai_realconst::create_s32real(static_cast<float>(value)));
  else
    list.concat(tai_realconst::create_s64real(value));
}

void concatlabel(TAsmList& list, TAsmLabel* lab) { list.concat(new tai_label(lab)); }

void concatalign(TAsmList& list, int64_t n) { list.concat(cai_align->create(static_cast<int32_t>(n))); }

// The symbol marks the current end of the list, so it has to be added before the item it is meant
// to name.
void concatpublic(TAsmList& list, const std::string& name) {
  list.concat(tai_symbol::createname_global(name, AT_LABEL, 0, voidcodepointertype));
}

}  // namespace zrk
