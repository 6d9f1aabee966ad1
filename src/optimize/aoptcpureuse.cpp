// Values a register already holds, within a stretch of code entered only
// from its top (no live label; jumps out are passed over):
// - a definition repeated while its register and sources keep their
//   values (an address built again with adrp and add, a constant made
//   again, a register copied again) is dropped;
// - a load of what was just stored, or just loaded, from the same
//   reference is taken from the register, when the register and the
//   reference's registers keep their values and nothing in between may
//   write the memory (only stores beside it through the same base pass);
//   other values the register takes in between move to a free register.
// (Constants and addresses a loop makes are made once before it already
// before register allocation: optimize/aoptloop.cpp.)
#include "optimize/aoptcpu.h"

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
  switch (insinfo_of(opcode(p)).branch) {
    case bk_call:
    case bk_call_register:
    case bk_jump_register:
    case bk_return: return true;
    case bk_jump: return as_instr(p)->condition == C_None || as_instr(p)->condition == C_AL;
    // Traps have no row of their own.
    default: return opcode(p) == A_SVC || opcode(p) == A_BRK;
  }
}

// A definition of its first register from registers, constants and
// symbols alone: no memory, no flags, the same result each time.
bool pure_definition(const tai* p) {
  const tasmop code = opcode(p);
  if (!is_pure_integer_op(code) && code != A_FMOV && code != A_SCVTF && code != A_UCVTF) return false;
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


const tai_regalloc* as_regalloc(const tai* p) { return cast<tai_regalloc>(p); }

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

}  // namespace

// Whether memory the load or store p reaches (bytes at ref) may be
// written by hp; what hp may do to registers is asked apart.
bool TCpuAsmOptimizer::maywritememory(const tai* hp, const treference& ref, int64_t bytes) const {
  bool has_ref = false;
  for (int n = 0; n < ops(hp); ++n) has_ref = has_ref || op(hp, n).typ == top_ref;
  if (!has_ref) return false;
  const tinsinfo& info = insinfo_of(opcode(hp));
  // Plain loads (not the exclusive or ordered ones) write no memory.
  if (info.facts.contains(if_load) && (info.memory == mf_based || info.memory == mf_based_or_literal)) return false;
  if (info.facts.contains(if_store)) {
    const int64_t n = moved_bytes(hp);
    const treference* r = memory_ref(hp);
    if (n == 0 || !r || !offset_only(*r) || !offset_only(ref) || r->base != ref.base) return true;
    return !(r->offset + n <= ref.offset || ref.offset + bytes <= r->offset);
  }
  switch (opcode(hp)) {
    case A_ADRP: return false;
    case A_ADD:
    case A_SUB: return !pure_definition(hp);
    default: return true;
  }
}

// Whether hp may read or write the bytes at ref: only plain loads and
// stores through the same base beside them pass.
bool TCpuAsmOptimizer::mayaccessmemory(const tai* hp, const treference& ref, int64_t bytes) const {
  const tinsinfo& info = insinfo_of(opcode(hp));
  if (info.facts.contains(if_load) && (info.memory == mf_based || info.memory == mf_based_or_literal)) {
    const int64_t n = moved_bytes(hp);
    const treference* r = memory_ref(hp);
    if (n == 0 || !r || !offset_only(*r) || !offset_only(ref) || r->base != ref.base) return true;
    return !(r->offset + n <= ref.offset || ref.offset + bytes <= r->offset);
  }
  return maywritememory(hp, ref, bytes);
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
    if (!other && isjumptolabel(hp) && sinkjumpedlabel(p, hp)) return true;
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

// p stores or loads v, which keeps that value, its reference's registers
// theirs and the memory its bytes, up to the conditional jump: when the
// jump's label is reached from nowhere else and the same load into v
// stands right after it, the label goes behind the load, so only the way
// that falls into the label loads (`str w1,[x0]; tbz w1,#31,L; ...; L: ldr
// w1,[x0]`).  A release of v before the jump moves behind it: on the
// jump's way v lives on.
bool TCpuAsmOptimizer::sinkjumpedlabel(tai* p, tai* jump) {
  if (insinfo_of(opcode(jump)).branch == bk_jump &&
      (as_instr(jump)->condition == C_None || as_instr(jump)->condition == C_AL))
    return false;
  const TAsmLabel* target = jumptarget(jump);
  if (!target || target->getrefs() != 1) return false;
  tai* label = getlabelwithsym(target);
  if (!label) return false;
  tai* load = next_item(label);
  const TRegister v = op(p, 0).reg;
  const treference& ref = *memory_ref(p);
  if (!load || load == p || !is_instruction(load) || opcode(load) != A_LDR || !plain(load) || ops(load) != 2 ||
      op(load, 0).typ != top_reg || op(load, 0).reg != v || op(load, 1).typ != top_ref ||
      !refsequal(*op(load, 1).ref, ref))
    return false;
  // The markers of v between p and the jump: at most one release, of v
  // alone.
  tai_regalloc* release = nullptr;
  for (tai* q = p->next_tai(); q && q != jump; q = q->next_tai())
    if (q->kind == ait_regalloc && as_regalloc(q)->names(v)) {
      auto* ra = cast<tai_regalloc>(q);
      if (release || ra->is_set() || ra->ratype != ra_dealloc) return false;
      release = ra;
    }
  // Nothing between the label and the load but markers (of v only its
  // allocation for the load, which stays on the way falling in).
  for (tai* q = label->next_tai(); q != load; q = q->next_tai())
    if (q->kind != ait_regalloc ||
        (as_regalloc(q)->names(v) && (as_regalloc(q)->is_set() || as_regalloc(q)->ratype != ra_alloc)))
      return false;
  if (release) {
    CodeList.remove(release);
    CodeList.insertafter(release, jump);
  }
  CodeList.remove(label);
  CodeList.insertafter(label, load);
  return true;
}

// p stores or loads v; the instructions from other (which writes v) up to
// the load last (of v, from p's reference, into v) take a register no
// instruction of the routine names for v, so that v keeps p's value and
// last goes.  A load into another register is left: a copy of v there
// made a value of v live past the renamed instructions, and a later
// renaming could take the value it read (a wrong result at -O2).
bool TCpuAsmOptimizer::renameothervalues(tai* p, tai* other, tai* last) {
  const TRegister v = op(p, 0).reg;
  if (op(last, 0).reg != v) return false;
  // A marker of several registers that names v stays as it is: none may
  // lie between.
  for (tai* q = p->next_tai(); q != last; q = q->next_tai())
    if (q->kind == ait_regalloc && as_regalloc(q)->names(v) && as_regalloc(q)->is_set()) return false;
  if (!namedintknown) {
    namedint = named_registers(first_tai(CodeList), RT_INT);
    namedintknown = true;
  }
  TRegister fresh = REG_NONE;
  for (int n = 15; n >= 9 && fresh == REG_NONE; --n)
    if (!((namedint >> n) & 1u)) {
      fresh = setsupreg(v, static_cast<TSuperRegister>(n));
      namedint |= uint64_t{1} << n;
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
  insertllitem(last->previous_tai(), last, tai_regalloc::dealloc(setsubreg(fresh, R_SUBQ), nullptr));
  removeitem(last);
  return true;
}

bool TCpuAsmOptimizer::reusevalues(tai*& p) {
  if (!current_settings.optimizerswitches.contains(cs_opt_level2)) return false;
  if (opcode(p) == A_LDR || opcode(p) == A_STR) return reuseloadedvalue(p);
  return pure_definition(p) && removerepeateddefinition(p);
}


}  // namespace zrk
