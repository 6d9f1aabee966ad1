// Values a register already holds, within a stretch of code entered only
// from its top (no live label; jumps out are passed over):
// - a definition repeated while its register and sources keep their
//   values (an address built again with adrp and add, a constant made
//   again, a register copied again) is dropped;
// - a load of what was just stored, or just loaded, from the same
//   reference is taken from the register, when the register and the
//   reference's registers keep their values and nothing in between may
//   write the memory (only stores beside it through the same base pass);
//   other values the register takes in between move to a free register;
// - a constant made from an immediate, or an address made by adrp and add,
//   in a loop is made once before it.
#include "optimize/aoptcpu.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace zrk {

namespace {

constexpr int reuse_window = 128;

tasmop opcode(const tai* p) { return as_instr(p)->opcode; }
int ops(const tai* p) { return as_instr(p)->ops; }
const toper& op(const tai* p, int n) { return *as_instr(p)->oper[static_cast<size_t>(n)]; }
bool plain(const tai* p) { return as_instr(p)->condition == C_None && as_instr(p)->oppostfix == PF_None; }

bool sp_or_fp(TRegister r) {
  return TAoptBase::registersinterfere(r, NR_SP) || TAoptBase::registersinterfere(r, NR_FP);
}

// The next item that matters: markers of register allocation, comments
// and labels nothing jumps to are passed over.
tai* next_item(tai* p) {
  for (p = p->next_tai(); p; p = p->next_tai())
    if (!is_skippable(p) && !is_dead_label(p)) return p;
  return nullptr;
}

bool same_operand(const toper& a, const toper& b) {
  if (a.typ == top_shifterop && b.typ == top_shifterop) return *a.shifterop == *b.shifterop;
  return matchoperand(a, b);
}

bool same_instruction(const tai* a, const tai* b) {
  if (!is_instruction(b) || opcode(a) != opcode(b) || ops(a) != ops(b) || !plain(b)) return false;
  for (int n = 0; n < ops(a); ++n)
    if (!same_operand(op(a, n), op(b, n))) return false;
  return true;
}

// Instructions the scan does not pass: calls, returns, jumps that do not
// fall through, and what traps or orders memory.
bool ends_stretch(const tai* p) {
  switch (opcode(p)) {
    case A_BL:
    case A_BLR:
    case A_BR:
    case A_RET:
    case A_SVC:
    case A_BRK: return true;
    case A_B: return as_instr(p)->condition == C_None || as_instr(p)->condition == C_AL;
    default: return false;
  }
}

// A definition of its first register from registers, constants and
// symbols alone: no memory, no flags, the same result each time.
bool pure_definition(const tai* p) {
  switch (opcode(p)) {
    case A_MOV:
    case A_MOVZ:
    case A_MOVN:
    case A_FMOV:
    case A_ADRP:
    case A_ADD:
    case A_SUB:
    case A_LSL:
    case A_LSR:
    case A_ASR:
    case A_SXTB:
    case A_SXTH:
    case A_SXTW:
    case A_UXTB:
    case A_UXTH:
    case A_UBFIZ:
    case A_UBFX:
    case A_SBFIZ:
    case A_SBFX:
    case A_AND:
    case A_ORR:
    case A_EOR:
    case A_MUL:
    case A_NEG:
    case A_MVN:
    case A_SCVTF:
    case A_UCVTF: break;
    default: return false;
  }
  if (!plain(p) || ops(p) < 2 || op(p, 0).typ != top_reg ||
      as_instr(p)->spilling_get_operation_type(0) != operand_write || sp_or_fp(op(p, 0).reg))
    return false;
  const TRegister d = op(p, 0).reg;
  for (int n = 1; n < ops(p); ++n) {
    const toper& o = op(p, n);
    switch (o.typ) {
      case top_reg:
        if (TAoptBase::registersinterfere(o.reg, d) || sp_or_fp(o.reg)) return false;
        break;
      case top_const:
      case top_realconst:
      case top_shifterop: break;
      case top_ref:
        // Only a symbol's page or low bits (adrp, add :lo12:).
        if (o.ref->base != REG_NONE || o.ref->index != REG_NONE || !o.ref->symbol) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// adrp r,sym followed by add r,r,:lo12:sym: the address as one value.
bool address_pair(const tai* p, const tai* q) {
  if (opcode(p) != A_ADRP || !q || !is_instruction(q) || opcode(q) != A_ADD || !plain(q) || ops(q) != 3)
    return false;
  const TRegister d = op(p, 0).reg;
  return op(q, 0).typ == top_reg && op(q, 0).reg == d && op(q, 1).typ == top_reg && op(q, 1).reg == d &&
         op(q, 2).typ == top_ref && op(q, 2).ref->base == REG_NONE && op(q, 2).ref->index == REG_NONE &&
         op(q, 2).ref->symbol && op(p, 1).typ == top_ref && op(q, 2).ref->symbol == op(p, 1).ref->symbol &&
         op(q, 2).ref->offset == op(p, 1).ref->offset;
}

// The bytes a plain load or store of a register moves, or 0.
int64_t moved_bytes(const tai* p) {
  if (!is_instruction(p) || as_instr(p)->condition != C_None || ops(p) < 2 || op(p, 0).typ != top_reg) return 0;
  int64_t unit = 0;
  switch (getsubreg(op(p, 0).reg)) {
    case R_SUBQ:
    case R_SUBMMD: unit = 8; break;
    case R_SUBD:
    case R_SUBMMS: unit = 4; break;
    default: return 0;
  }
  switch (as_instr(p)->oppostfix) {
    case PF_None: break;
    case PF_B: unit = 1; break;
    case PF_H: unit = 2; break;
    default: return 0;
  }
  switch (opcode(p)) {
    case A_LDR:
    case A_STR:
    case A_LDUR:
    case A_STUR: return ops(p) == 2 ? unit : 0;
    case A_LDP:
    case A_STP: return ops(p) == 3 && op(p, 1).typ == top_reg && as_instr(p)->oppostfix == PF_None ? 2 * unit : 0;
    default: return 0;
  }
}

const treference* memory_ref(const tai* p) {
  const toper& o = op(p, ops(p) - 1);
  return o.typ == top_ref ? o.ref : nullptr;
}

bool offset_only(const treference& r) {
  return r.index_mode == AM_OFFSET && !r.symbol && !r.relative_symbol && r.address_kind == addr_no &&
         r.base != REG_NONE && r.index == REG_NONE && r.volatility.empty();
}


constexpr int loop_window = 400;

const tai_regalloc* as_regalloc(const tai* p) { return cast<tai_regalloc>(p); }

// A constant made without memory: fmov of an immediate or movi of zero
// into a floating-point register, movz or movn into an integer one.
bool immediate_constant(const tai* p) {
  if (!is_instruction(p) || !plain(p) || ops(p) != 2 || op(p, 0).typ != top_reg) return false;
  const TRegister r = op(p, 0).reg;
  if (getregtype(r) == RT_MM) {
    if (opcode(p) == A_FMOV) return op(p, 1).typ == top_realconst;
    return opcode(p) == A_MOVI && op(p, 1).typ == top_const && op(p, 1).val == 0;
  }
  return getregtype(r) == RT_INT && (opcode(p) == A_MOVZ || opcode(p) == A_MOVN) && op(p, 1).typ == top_const &&
         getsupreg(r) != RS_XZR && !sp_or_fp(r);
}

// The same constant in a register of the same kind and size.
bool same_constant(const tai* a, const tai* b) {
  return opcode(a) == opcode(b) && getregtype(op(a, 0).reg) == getregtype(op(b, 0).reg) &&
         getsubreg(op(a, 0).reg) == getsubreg(op(b, 0).reg) && same_operand(op(a, 1), op(b, 1));
}

// The registers of type t (bit n for number n) that an instruction of the
// routine names; all when it holds assembler written by hand.  (The
// allocator's markers are not asked: those of a call name every register
// the call may change.)
uint64_t named_registers(tai* first, tregistertype t) {
  uint64_t bits = 0;
  const auto note = [&](TRegister r) {
    if (r != REG_NONE && getregtype(r) == t && getsupreg(r) < 64) bits |= uint64_t{1} << getsupreg(r);
  };
  for (tai* q = first; q; q = q->next_tai()) {
    if (is_marker(q, mark_AsmBlockStart)) return ~uint64_t{0};
    if (!is_instruction(q)) continue;
    for (int n = 0; n < ops(q); ++n) {
      const toper& o = op(q, n);
      if (o.typ == top_reg) note(o.reg);
      if (o.typ == top_ref) {
        note(o.ref->base);
        note(o.ref->index);
      }
    }
  }
  return bits;
}

// An address made by adrp and add, or a constant of immediate_constant.
bool loop_constant(const tai* p) {
  return immediate_constant(p) || (is_instruction(p) && opcode(p) == A_ADRP && plain(p) && ops(p) == 2 &&
                                   op(p, 0).typ == top_reg && getregtype(op(p, 0).reg) == RT_INT &&
                                   !sp_or_fp(op(p, 0).reg) && address_pair(p, next_item(const_cast<tai*>(p))));
}

// The last instruction of the constant that starts at c.
tai* constant_end(tai* c) { return opcode(c) == A_ADRP ? next_item(c) : c; }

// Operand n of q reads fresh in place of r.
void rename_read(tai* q, int n, TRegister r, TRegister fresh) {
  taicpu* i = cast<taicpu>(q);
  toper& o = *i->oper[static_cast<size_t>(n)];
  if (o.typ == top_reg) {
    i->loadreg(n, setsubreg(fresh, getsubreg(o.reg)));
    return;
  }
  if (o.ref->base != REG_NONE && TAoptBase::registersinterfere(o.ref->base, r))
    o.ref->base = setsubreg(fresh, getsubreg(o.ref->base));
  if (o.ref->index != REG_NONE && TAoptBase::registersinterfere(o.ref->index, r))
    o.ref->index = setsubreg(fresh, getsubreg(o.ref->index));
}

bool releases(const tai* q, TRegister r) {
  return q->kind == ait_regalloc && as_regalloc(q)->names(r) && as_regalloc(q)->ratype == ra_dealloc;
}

}  // namespace

// Whether memory the load or store p reaches (bytes at ref) may be
// written by hp; what hp may do to registers is asked apart.
bool TCpuAsmOptimizer::maywritememory(const tai* hp, const treference& ref, int64_t bytes) const {
  bool has_ref = false;
  for (int n = 0; n < ops(hp); ++n) has_ref = has_ref || op(hp, n).typ == top_ref;
  if (!has_ref) return false;
  switch (opcode(hp)) {
    case A_LDR:
    case A_LDUR:
    case A_LDP:
    case A_ADRP: return false;
    case A_ADD:
    case A_SUB: return !pure_definition(hp);
    case A_STR:
    case A_STUR:
    case A_STP: {
      const int64_t n = moved_bytes(hp);
      const treference* r = memory_ref(hp);
      if (n == 0 || !r || !offset_only(*r) || !offset_only(ref) || r->base != ref.base) return true;
      return !(r->offset + n <= ref.offset || ref.offset + bytes <= r->offset);
    }
    default: return true;
  }
}

bool TCpuAsmOptimizer::removerepeateddefinition(tai*& p) {
  tai* second = next_item(p);
  const bool pair = address_pair(p, second);
  const TRegister d = op(p, 0).reg;
  tai* from = pair ? second : p;
  int budget = reuse_window;
  for (tai* hp = next_item(from); hp && --budget >= 0; hp = next_item(hp)) {
    if (!is_instruction(hp)) return false;
    if (same_instruction(p, hp)) {
      tai* hp2 = pair ? next_item(hp) : hp;
      if (!pair || (hp2 && same_instruction(second, hp2))) {
        extendrange(d, p, hp2);
        if (pair) removeitem(hp2);
        removeitem(hp);
        return true;
      }
    }
    if (ends_stretch(hp) || regmodifiedbyinstruction(d, hp)) return false;
    for (int n = 1; n < ops(p); ++n)
      if (op(p, n).typ == top_reg && regmodifiedbyinstruction(op(p, n).reg, hp)) return false;
  }
  return false;
}

namespace {

// Whether the operands of q that name r can be renamed: no reference
// writes r back; for the first instruction that writes r (first), none
// both reads and writes it.
bool renamable(const tai* q, TRegister r, bool first) {
  for (int n = 0; n < ops(q); ++n) {
    const toper& o = op(q, n);
    if (o.typ == top_ref && o.ref->index_mode != AM_OFFSET && o.ref->base != REG_NONE &&
        TAoptBase::registersinterfere(o.ref->base, r))
      return false;
    if (first && o.typ == top_reg && TAoptBase::registersinterfere(o.reg, r) &&
        as_instr(q)->spilling_get_operation_type(n) == operand_readwrite)
      return false;
  }
  return true;
}

}  // namespace

bool TCpuAsmOptimizer::reuseloadedvalue(tai*& p) {
  const int64_t bytes = moved_bytes(p);
  if (bytes == 0 || as_instr(p)->oppostfix != PF_None || (opcode(p) != A_LDR && opcode(p) != A_STR)) return false;
  const TRegister v = op(p, 0).reg;
  const treference& ref = *memory_ref(p);
  if (ref.index_mode != AM_OFFSET || !ref.volatility.empty() || ref.relative_symbol || sp_or_fp(v) ||
      getsupreg(v) == RS_XZR)
    return false;
  if (opcode(p) == A_LDR && reginref(v, ref)) return false;
  // The first instruction after p that gives v another value: from it on
  // up to the load, v's other values go to a free register.
  tai* other = nullptr;
  int budget = reuse_window;
  for (tai* hp = next_item(p); hp && --budget >= 0; hp = next_item(hp)) {
    if (!is_instruction(hp)) return false;
    if (opcode(hp) == A_LDR && plain(hp) && ops(hp) == 2 && op(hp, 0).typ == top_reg && op(hp, 1).typ == top_ref &&
        refsequal(*op(hp, 1).ref, ref) && getregtype(op(hp, 0).reg) == getregtype(v) &&
        getsubreg(op(hp, 0).reg) == getsubreg(v)) {
      const TRegister d = op(hp, 0).reg;
      if (other) return renameothervalues(p, other, hp);
      extendrange(v, p, hp);
      if (d != v) {
        taicpu* copy = taicpu::op_reg_reg(getregtype(v) == RT_MM ? A_FMOV : A_MOV, d, v);
        insertllitem(hp->previous_tai(), hp, copy);
      }
      removeitem(hp);
      return true;
    }
    if (ends_stretch(hp) || maywritememory(hp, ref, bytes)) return false;
    if ((ref.base != REG_NONE && regmodifiedbyinstruction(ref.base, hp)) ||
        (ref.index != REG_NONE && regmodifiedbyinstruction(ref.index, hp)))
      return false;
    // Other values of v may not leave the straight run.
    if (other && isjumptolabel(hp)) return false;
    if (!renamable(hp, v, !other)) return false;
    if (!other && regmodifiedbyinstruction(v, hp)) {
      if (getregtype(v) != RT_INT || isjumptolabel(hp)) return false;
      other = hp;
    }
  }
  return false;
}

// p stores or loads v; the instructions from other (which writes v) up to
// the load last (of v, from p's reference) take a register no instruction
// of the routine names for v, so that v keeps p's value and last goes.
bool TCpuAsmOptimizer::renameothervalues(tai* p, tai* other, tai* last) {
  const TRegister v = op(p, 0).reg;
  const TRegister d = op(last, 0).reg;
  // A marker of several registers that names v stays as it is: none may
  // lie between.  A load into another register needs v's other values
  // ended before it (its last marker a release).
  const tai_regalloc* final_marker = nullptr;
  for (tai* q = p->next_tai(); q != last; q = q->next_tai())
    if (q->kind == ait_regalloc && as_regalloc(q)->names(v)) {
      if (as_regalloc(q)->is_set()) return false;
      final_marker = as_regalloc(q);
    }
  if (d != v && (!final_marker || final_marker->ratype != ra_dealloc)) return false;
  if (!hoistnamedknown) {
    hoistnamedmm = named_registers(first_tai(CodeList), RT_MM);
    hoistnamedint = named_registers(first_tai(CodeList), RT_INT);
    hoistnamedknown = true;
  }
  TRegister fresh = REG_NONE;
  for (int n = 15; n >= 9 && fresh == REG_NONE; --n)
    if (!((hoistnamedint >> n) & 1u)) {
      fresh = setsupreg(v, static_cast<TSuperRegister>(n));
      hoistnamedint |= uint64_t{1} << n;
    }
  if (fresh == REG_NONE) return false;
  const auto rename = [&](tai* q, bool writes_only) {
    taicpu* i = cast<taicpu>(q);
    for (int n = 0; n < i->ops; ++n) {
      toper& o = *i->oper[static_cast<size_t>(n)];
      if (o.typ == top_reg && registersinterfere(o.reg, v)) {
        if (!writes_only || i->spilling_get_operation_type(n) == operand_write)
          i->loadreg(n, setsubreg(fresh, getsubreg(o.reg)));
      } else if (o.typ == top_ref && !writes_only && reginref(v, *o.ref)) {
        rename_read(q, n, v, fresh);
      }
    }
  };
  rename(other, true);
  for (tai* q = other->next_tai(); q != last;) {
    tai* next = q->next_tai();
    if (q->kind == ait_regalloc && as_regalloc(q)->names(v)) {
      auto* ra = cast<tai_regalloc>(q);
      ra->reg = setsubreg(fresh, getsubreg(ra->reg));
    } else if (is_instruction(q)) {
      rename(q, false);
    }
    q = next;
  }
  // v holds p's value on to last; its markers between go.
  for (tai* q = p->next_tai(); q != other;) {
    tai* next = q->next_tai();
    if (q->kind == ait_regalloc && as_regalloc(q)->names(v)) removeitem(q);
    q = next;
  }
  insertllitem(other->previous_tai(), other, tai_regalloc::alloc(setsubreg(fresh, R_SUBQ), nullptr));
  if (d == v) {
    insertllitem(last->previous_tai(), last, tai_regalloc::dealloc(setsubreg(fresh, R_SUBQ), nullptr));
  } else {
    taicpu* copy = taicpu::op_reg_reg(A_MOV, d, v);
    insertllitem(last->previous_tai(), last, copy);
    insertllitem(copy, last, tai_regalloc::dealloc(setsubreg(v, R_SUBQ), nullptr));
  }
  removeitem(last);
  return true;
}

bool TCpuAsmOptimizer::reusevalues(tai*& p) {
  if (!current_settings.optimizerswitches.contains(cs_opt_level2)) return false;
  if (opcode(p) == A_LDR || opcode(p) == A_STR) return reuseloadedvalue(p);
  return pure_definition(p) && removerepeateddefinition(p);
}


// The reads of the constant c's register up to where its value ends (an
// instruction that writes the register, or the one right after its
// release: the allocator releases a register before the instruction that
// reads it last), in a straight run; each read operand is noted in reads.
// False when the value may reach further (a label, a jump) or is read in
// a way that cannot be renamed.
bool TCpuAsmOptimizer::constantreads(tai* c, std::vector<std::pair<tai*, int>>& reads) const {
  const TRegister r = op(c, 0).reg;
  bool released = false;
  int budget = reuse_window;
  for (tai* q = constant_end(c)->next_tai(); q && --budget >= 0; q = q->next_tai()) {
    if (releases(q, r)) released = true;
    if (is_skippable(q)) continue;
    if (!is_instruction(q) || isjumptolabel(q) || ends_stretch(q)) return released;
    bool writes = false;
    for (int n = 0; n < ops(q); ++n) {
      const toper& o = op(q, n);
      if (o.typ == top_ref && reginref(r, *o.ref)) {
        if (o.ref->index_mode != AM_OFFSET) return false;
        reads.emplace_back(q, n);
        continue;
      }
      if (o.typ != top_reg || !registersinterfere(o.reg, r)) continue;
      switch (as_instr(q)->spilling_get_operation_type(n)) {
        case operand_read: reads.emplace_back(q, n); break;
        case operand_write: writes = true; break;
        default: return false;
      }
    }
    if (writes || released) return true;
  }
  return false;
}

// p jumps back: whether the loop from its label (top) to p is entered only
// at its top, by falling into it or by the unconditional jump (entry)
// right before it into the loop, and makes no call; its constants.
bool TCpuAsmOptimizer::loopwithconstants(tai* p, tai*& top, tai*& entry, std::vector<tai*>& constants) {
  const TAsmLabel* target = jumptarget(p);
  top = nullptr;
  int budget = loop_window;
  for (tai* q = p->previous_tai(); q && q != BlockHead && (q->kind != ait_instruction || --budget >= 0);
       q = q->previous_tai())
    if (q->kind == ait_label && cast<tai_label>(q)->labsym == target) {
      top = q;
      break;
    }
  if (!top) return false;
  // The entry: the jump into the loop right before its top, if any.
  entry = top;
  tai* before = top->previous_tai();
  while (before && (is_skippable(before) || before->kind == ait_align || is_dead_label(before)))
    before = before->previous_tai();
  if (before && is_instruction(before) && opcode(before) == A_B && isjumptolabeluncond(before)) entry = before;
  // Every label of the loop is reached only from the loop (or that jump).
  std::unordered_map<const TAsmSymbol*, int> inside;
  if (entry != top) ++inside[jumptarget(entry)];
  for (tai* q = top;; q = q->next_tai()) {
    if (is_instruction(q)) {
      if (opcode(q) == A_BL || opcode(q) == A_BLR || opcode(q) == A_BR || opcode(q) == A_RET) return false;
      if (isjumptolabel(q)) ++inside[jumptarget(q)];
      if (loop_constant(q)) constants.push_back(q);
    } else if (!is_skippable(q) && q->kind != ait_label && q->kind != ait_align) {
      return false;
    }
    if (q == p) break;
  }
  // (The count of references a label keeps can be more than its jumps:
  // the jumps are counted.)
  if (!hoistjumpsknown) {
    for (tai* q = first_tai(CodeList); q; q = q->next_tai())
      if (isjumptolabel(q)) ++hoistjumps[jumptarget(q)];
    hoistjumpsknown = true;
  }
  for (tai* q = top; q != p; q = q->next_tai())
    if (q->kind == ait_label) {
      const TAsmLabel* l = cast<tai_label>(q)->labsym;
      if (!l) continue;
      const auto all = hoistjumps.find(l);
      const int jumps = all == hoistjumps.end() ? 0 : all->second;
      if (jumps != inside[l] || l->getrefs() < jumps || (l->getrefs() != jumps && l->kind != alt_jump))
        return false;
    }
  return !constants.empty();
}

// p jumps back to the label top: the loop from top to p is entered only
// at its top (by falling into it, or by the unconditional jump right
// before it into the loop) and makes no call.  A constant made from an
// immediate or an address made by adrp and add in it is made once before it, in a register nothing else in
// the routine names; the reads of the constant read that register.
bool TCpuAsmOptimizer::hoistloopconstant(tai*& p) {
  if (!current_settings.optimizerswitches.contains(cs_opt_level2) || !isjumptolabel(p)) return false;
  tai* top = nullptr;
  tai* entry = nullptr;
  std::vector<tai*> constants;
  if (!loopwithconstants(p, top, entry, constants)) return false;
  for (tai* c : constants) {
    std::vector<std::pair<tai*, int>> reads;
    if (!constantreads(c, reads) || reads.empty()) continue;
    // A register no instruction of the routine names, one that carries no
    // parameter and that the calling convention lets a routine change (v16
    // to v31, x9 to x15).
    const tregistertype t = getregtype(op(c, 0).reg);
    const bool mm = t == RT_MM;
    uint64_t& named = mm ? hoistnamedmm : hoistnamedint;
    if (!hoistnamedknown) {
      hoistnamedmm = named_registers(first_tai(CodeList), RT_MM);
      hoistnamedint = named_registers(first_tai(CodeList), RT_INT);
      hoistnamedknown = true;
    }
    TRegister fresh = REG_NONE;
    for (int n = mm ? 31 : 15; n >= (mm ? 16 : 9) && fresh == REG_NONE; --n)
      if (!((named >> n) & 1u)) {
        fresh = setsupreg(op(c, 0).reg, static_cast<TSuperRegister>(n));
        named |= uint64_t{1} << n;
      }
    if (fresh == REG_NONE) continue;
    const TRegister r = op(c, 0).reg;
    for (auto& [q, n] : reads) rename_read(q, n, r, fresh);
    // The same constant elsewhere in the loop is read from there too.
    std::vector<tai*> gone{c};
    for (tai* d : constants)
      if (d != c && same_constant(c, d)) {
        reads.clear();
        if (!constantreads(d, reads) || reads.empty()) continue;
        for (auto& [q, n] : reads) rename_read(q, n, op(d, 0).reg, fresh);
        gone.push_back(d);
      }
    const TRegister whole = setsubreg(fresh, mm ? R_SUBMMWHOLE : R_SUBQ);
    insertllitem(entry->previous_tai(), entry, tai_regalloc::alloc(whole, nullptr));
    for (tai* q = c;; q = next_item(q)) {
      taicpu* made = as_instr(q)->getcopy();
      made->loadreg(0, setsubreg(fresh, getsubreg(op(q, 0).reg)));
      // add r,r,:lo12:sym reads what it writes.
      if (opcode(q) == A_ADD) made->loadreg(1, setsubreg(fresh, getsubreg(op(q, 1).reg)));
      insertllitem(entry->previous_tai(), entry, made);
      if (q == constant_end(c)) break;
    }
    insertllitem(p, p->next_tai(), tai_regalloc::dealloc(whole, nullptr));
    for (tai* d : gone) {
      tai* last = constant_end(d);
      if (last != d) removeitem(last);
      removeitem(d);
    }
    return true;
  }
  return false;
}

}  // namespace zrk
