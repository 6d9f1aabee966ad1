#include "optimize/aoptcpu.h"

#include <algorithm>

#include "core/verbose.h"

namespace zrk {

namespace {

int ops(const tai* p) { return as_instr(p)->ops; }
tasmcond cond(const tai* p) { return as_instr(p)->condition; }
toppostfix postfix(const tai* p) { return as_instr(p)->oppostfix; }
tasmop opcode(const tai* p) { return as_instr(p)->opcode; }
const toper& op(const tai* p, int n) { return *as_instr(p)->oper[static_cast<size_t>(n)]; }
treference& refop(const tai* p, int n) { return *as_instr(p)->oper[static_cast<size_t>(n)]->ref; }
bool isreg(const tai* p, int n, TRegister reg) { return zrk::isreg(as_instr(p), n, reg); }
bool is_sp(TRegister r) { return TAoptBase::registersinterfere(r, NR_SP); }

// A reference of base plus offset only.
bool plain_offset(const treference& r) {
  return r.index_mode == AM_OFFSET && !r.symbol && !r.relative_symbol && r.address_kind == addr_no &&
         r.base != REG_NONE && r.volatility.empty();
}

// The bytes a load or store of reg moves (no postfix).
int64_t access_bytes(TRegister reg) {
  switch (getsubreg(reg)) {
    case R_SUBQ:
    case R_SUBMMD: return 8;
    case R_SUBD:
    case R_SUBMMS: return 4;
    case R_SUBMMWHOLE: return 16;
    default: return 0;
  }
}

bool reads_flags(const taicpu* i) {
  if (i->opcode == A_B && i->condition != C_None && i->condition != C_AL) return true;
  if (has_insfact(i->opcode, if_reads_flags)) return true;
  for (int n = 0; n < i->ops; ++n)
    if (i->oper[static_cast<size_t>(n)]->typ == top_conditioncode) return true;
  return false;
}

bool sets_flags(const taicpu* i) { return has_insfact(i->opcode, if_sets_flags) || i->oppostfix == PF_S; }

}  // namespace

bool TCpuAsmOptimizer::flagsreadfrom(tai* p, int& budget) const {
  for (; p && p != BlockStop; p = p->next_tai()) {
    if (--budget < 0) return true;
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (ra->ratype == ra_dealloc && ra->names(NR_NZCV)) return false;
      continue;
    }
    if (is_skippable(p) || p->kind == ait_label || p->kind == ait_align || is_marker(p, mark_NoLineInfoStart) ||
        is_marker(p, mark_NoLineInfoEnd))
      continue;
    if (!is_instruction(p)) return true;
    const taicpu* i = as_instr(p);
    if (reads_flags(i)) return true;
    if (sets_flags(i)) return false;
    switch (insinfo_of(i->opcode).branch) {
      // The procedure call standard keeps no flags over a call.
      case bk_call:
      case bk_call_register:
      case bk_return: return false;
      case bk_jump:
      case bk_compare_zero:
      case bk_test_bit: {
        if (!isjumptolabel(p)) return true;
        tai* target = getlabelwithsym(jumptarget(p));
        if (!target || flagsreadfrom(target, budget)) return true;
        if (i->opcode == A_B) return false;
        break;
      }
      case bk_jump_register: return true;
      case bk_none: break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Register questions.

bool TCpuAsmOptimizer::regloadedwithnewvalue(TRegister reg, const tai* p) const {
  if (!is_instruction(p)) return false;
  const taicpu* i = as_instr(p);
  if (i->ops == 0) return false;
  // Branches, compares and stores write no register; msr writes a
  // system register.
  if (has_insfact(i->opcode, if_reads_only) || has_insfact(i->opcode, if_system_write)) return false;
  const toper& o = *i->oper[0];
  // Only a write of the whole operand, without reading it, gives it a
  // new value (stores read their first operand, movk and bfi keep bits).
  if (o.typ == top_reg) return o.reg == reg && i->spilling_get_operation_type(0) == operand_write;
  if (o.typ == top_ref) return o.ref->index_mode != AM_OFFSET && o.ref->base == reg;
  return false;
}

bool TCpuAsmOptimizer::instructionloadsfromreg(TRegister reg, const tai* p) const {
  if (!is_instruction(p)) return false;
  const taicpu* i = as_instr(p);
  const uint32_t key = static_cast<uint32_t>(reg) & regkeymask;
  for (int n = 0; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)].get();
    if (o.typ == top_reg) {
      if ((static_cast<uint32_t>(o.reg) & regkeymask) == key) {
        // Only the first operand, and the second of a pair load, can be
        // written.
        if (n >= 2 || (n == 1 && !has_insfact(i->opcode, if_writes_pair))) return true;
        if (i->spilling_get_operation_type(n) != operand_write) return true;
      }
    } else if (o.typ == top_ref) {
      if ((static_cast<uint32_t>(o.ref->base) & regkeymask) == key ||
          (static_cast<uint32_t>(o.ref->index) & regkeymask) == key)
        return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Dispatch.

bool TCpuAsmOptimizer::peepholeoptpass1cpu(tai*& p) {
  if (!is_instruction(p)) return false;
  if (reusevalues(p)) return true;
  switch (opcode(p)) {
    case A_LDR:
    case A_STR: return lookforpostindexedpattern(p);
    case A_STP: return optpass1stp(p);
    case A_ADD:
    case A_SUB:
    case A_EOR:
    case A_ORR:
    case A_ADC:
    case A_SBC:
    case A_BIC:
    case A_MUL: return optpass1data(p);
    case A_AND: return optpass1and(p);
    case A_SXTB: return optpass1sxtb(p);
    case A_SXTH: return optpass1sxth(p);
    case A_UXTB: return optpass1uxtb(p);
    case A_UXTH: return optpass1uxth(p);
    case A_MOV: return optpass1mov(p);
    case A_UBFIZ: return optpass1ubfiz(p);
    case A_SXTW: return optpass1sxtw(p);
    case A_FABS:
    case A_FADD:
    case A_FCVT:
    case A_FDIV:
    case A_FMADD:
    case A_FMSUB:
    case A_FMUL:
    case A_FNEG:
    case A_FNMADD:
    case A_FNMSUB:
    case A_FNMUL:
    case A_FSQRT:
    case A_FSUB:
    case A_MOVI: return optpass1fdata(p);
    case A_FMOV: return optpass1fmov(p);
    case A_ASR:
    case A_LSL:
    case A_LSR:
    case A_ROR: return optpass1shift(p);
    default: return false;
  }
}

bool TCpuAsmOptimizer::peepholeoptpass2cpu(tai*& p) {
  if (!is_instruction(p)) return false;
  switch (opcode(p)) {
    case A_LDR: return optpass2ldrstr(p) || pairlater(p, true);
    case A_STR: return optpass2ldrstr(p) || pairlater(p, false);
    default: return false;
  }
}

bool TCpuAsmOptimizer::postpeepholeoptscpu(tai*& p) {
  if (!is_instruction(p)) return false;
  return opcode(p) == A_CMP && optpostcmp(p);
}

// ---------------------------------------------------------------------------
// Pass 1.

bool TCpuAsmOptimizer::lookforpostindexedpattern(tai*& p) {
  if (ops(p) != 2 || !opis(p, 0, top_reg) || !opis(p, 1, top_ref)) return false;
  treference& r = refop(p, 1);
  if (!plain_offset(r) || r.index != REG_NONE || r.offset != 0) return false;
  const TRegister b = r.base;
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, b) || !matchinstruction(hp1, {A_ADD, A_SUB}, {C_None}, {PF_None}) ||
      ops(hp1) != 3 || !isreg(hp1, 0, b) || !isreg(hp1, 1, b) || !opis(hp1, 2, top_const))
    return false;
  const int64_t v = op(hp1, 2).val;
  if (v < -255 || v > 255) return false;
  // A load or store that writes its base back must not use it otherwise.
  if (registersinterfere(dest(p), b) || regmodifiedbetween(b, p, hp1)) return false;
  r.index_mode = AM_POSTINDEXED;
  r.offset = opcode(hp1) == A_ADD ? v : -v;
  removeitem(hp1);
  return true;
}

bool TCpuAsmOptimizer::optpass1stp(tai*& p) {
  // With debug information the frame record stays, as the code generator
  // keeps it (its call-frame rows describe it, and backtraces show it).
  if (current_settings.module_switches.contains(ms_debuginfo)) return false;
  const auto plain = [](const tai* q, tasmop o) { return matchinstruction(q, {o}, {C_None}, {PF_None}); };
  if (!plain(p, A_STP) || ops(p) != 3 || !isreg(p, 0, NR_FP) || !isreg(p, 1, NR_LR) || !opis(p, 2, top_ref))
    return false;
  const treference& r1 = refop(p, 2);
  if (r1.base != NR_SP || r1.index != REG_NONE || r1.offset != -16 || r1.index_mode != AM_PREINDEXED) return false;
  tai* hp1 = nullptr;
  if (!getnextinstruction(p, hp1) || !plain(hp1, A_MOV) || ops(hp1) != 2 || !isreg(hp1, 0, NR_FP) ||
      !isreg(hp1, 1, NR_SP))
    return false;
  tai* hp2 = nullptr;
  if (!getnextinstruction(hp1, hp2) || !skipentryexitmarker(hp2, hp2) || !plain(hp2, A_BL) || ops(hp2) != 1 ||
      !opis(hp2, 0, top_ref))
    return false;
  tai* hp3 = nullptr;
  if (!getnextinstruction(hp2, hp3) || !skipentryexitmarker(hp3, hp3) || !plain(hp3, A_LDP) || ops(hp3) != 3 ||
      !isreg(hp3, 0, NR_FP) || !isreg(hp3, 1, NR_LR) || !opis(hp3, 2, top_ref))
    return false;
  const treference& r2 = refop(hp3, 2);
  if (r2.base != NR_SP || r2.index != REG_NONE || r2.offset != 16 || r2.index_mode != AM_POSTINDEXED) return false;
  tai* hp4 = nullptr;
  if (!getnextinstruction(hp3, hp4) || !plain(hp4, A_RET) || ops(hp4) != 0) return false;
  // The call becomes the routine's last jump.
  as_instr(hp2)->opcode = A_B;
  removeitem(hp4);
  removeitem(hp3);
  removeitem(hp1);
  removeitem(p);
  p = hp2;
  return true;
}

bool TCpuAsmOptimizer::optpass1data(tai*& p) {
  tai* hp1 = nullptr;
  return opis(p, 0, top_reg) && getnextinstructionusingreg(p, hp1, dest(p)) &&
         removesuperfluousmove(p, hp1, "DataMov2Data");
}

bool TCpuAsmOptimizer::removesuperfluousfmov(tai* p, tai* hp1, const char* /*name*/) {
  if (!opis(p, 0, top_reg)) return false;
  if (!matchinstruction(hp1, {A_FMOV}, {cond(p)}, {postfix(p)}) || ops(hp1) != 2 || !opis(hp1, 0, top_reg) ||
      !isreg(hp1, 1, dest(p)))
    return false;
  const TRegister pd = dest(p);
  const TRegister d = dest(hp1);
  if (getregtype(d) != RT_MM || registersinterfere(d, pd)) return false;
  if (regusedbetween(d, p, hp1) || !regloadedwithnewvalue(pd, p)) return false;
  tai_regalloc* release = findregdealloc(pd, hp1->next_tai());
  if (!release) return false;
  moveresult(p, hp1, release);
  return true;
}

bool TCpuAsmOptimizer::optpass1fdata(tai*& p) {
  tai* hp1 = nullptr;
  return opis(p, 0, top_reg) && getnextinstructionusingreg(p, hp1, dest(p)) &&
         removesuperfluousfmov(p, hp1, "FOpFMov2FOp");
}

bool TCpuAsmOptimizer::optpass1shift(tai*& p) {
  if (postfix(p) != PF_None || !opis(p, 0, top_reg)) return false;
  const TRegister pd = dest(p);
  tai* hp1 = nullptr;
  const bool found = getnextinstructionusingreg(p, hp1, pd);
  if (found && opcode(p) != A_ROR && ops(p) == 3 && opis(p, 1, top_reg) && opis(p, 2, top_const) &&
      matchinstruction(hp1,
                       {A_ADD, A_AND, A_BIC, A_CMP, A_CMN, A_EON, A_EOR, A_NEG, A_ORN, A_ORR, A_SUB, A_TST}, {},
                       {PF_None}) &&
      regendoflife(pd, hp1) && ops(hp1) >= 2 && opis(hp1, ops(hp1) - 1, top_reg) &&
      !regmodifiedbetween(src(p), p, hp1)) {
    const int n = ops(hp1);
    const auto is_stack = [&](int i) { return opis(hp1, i, top_reg) && is_sp(op(hp1, i).reg); };
    const bool last = isreg(hp1, n - 1, pd);
    const bool before_last = isreg(hp1, n - 2, pd);
    // Only the commutative operations take the shifted register from
    // the first source.
    const bool last_only = matchinstruction(hp1, {A_SUB, A_BIC, A_ORN, A_EON}, {}, {});
    if (!is_stack(0) && !is_stack(1) && !is_stack(n - 1) && last != before_last && (last || !last_only)) {
      int pos = -1;
      for (int i = 1; i < n; ++i)
        if (isreg(hp1, i, pd)) {
          pos = i;
          break;
        }
      // No other operand may read p.dest.
      bool other_read = false;
      for (int i = 0; i < n; ++i)
        if (i != pos && opis(hp1, i, top_reg) && registersinterfere(op(hp1, i).reg, pd) &&
            as_instr(hp1)->spilling_get_operation_type(i) != operand_write)
          other_read = true;
      if (pos > 0 && !other_read && (n == 2 || (n == 3 && opis(hp1, 3 - pos, top_reg)))) {
        tshifterop so;
        switch (opcode(p)) {
          case A_LSL: so.shiftmode = SM_LSL; break;
          case A_LSR: so.shiftmode = SM_LSR; break;
          case A_ASR: so.shiftmode = SM_ASR; break;
          case A_ROR: so.shiftmode = SM_ROR; break;
          default: internalerror(2019090401);
        }
        so.shiftimm = static_cast<uint8_t>(op(p, 2).val);
        taicpu* fresh = n == 3 ? taicpu::op_reg_reg_reg_shifterop(opcode(hp1), dest(hp1), op(hp1, 3 - pos).reg,
                                                                  src(p), so)
                               : taicpu::op_reg_reg_shifterop(opcode(hp1), dest(hp1), src(p), so);
        fresh->condition = cond(hp1);
        insertllitem(hp1->previous_tai(), hp1, fresh);
        extendrange(src(p), p, fresh);
        removeitem(hp1);
        removecurrentp(p);
        return true;
      }
    }
  }
  return found && removesuperfluousmove(p, hp1, "ShiftMov2Shift");
}

bool TCpuAsmOptimizer::optpass1mov(tai*& p) {
  if (ops(p) == 2 && opis(p, 0, top_reg) && opis(p, 1, top_reg) && dest(p) == src(p) && postfix(p) == PF_None) {
    removecurrentp(p);
    return true;
  }
  if (!opis(p, 0, top_reg)) return false;
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, dest(p))) return false;
  if (removesuperfluousmove(p, hp1, "MovMov2Mov")) return true;
  return ops(p) == 2 && is_instruction(hp1) && redundantmovprocess(p, hp1);
}

namespace {

bool is_zero_reg(TRegister r) { return TAoptBase::registersinterfere(r, NR_XZR); }
TRegister word_view(TRegister r) { return setsubreg(r, R_SUBD); }
bool same_int_register(TRegister a, TRegister b) {
  return getregtype(a) == RT_INT && getregtype(b) == RT_INT && getsupreg(a) == getsupreg(b);
}

}  // namespace

// Whether hp1 reads reg only as the word view of plain register operands
// of a data operation (and writes it at most as its destination).
bool TCpuAsmOptimizer::reads_only_word_of(const tai* hp1, TRegister reg) const {
  if (!matchinstruction(hp1,
                        {A_ADD, A_SUB, A_MUL, A_MADD, A_MSUB, A_SDIV, A_UDIV, A_AND, A_ORR, A_EOR, A_CMP, A_CMN,
                         A_MOV, A_SXTW, A_LSL, A_LSR, A_ASR},
                        {}, {}))
    return false;
  bool read = false;
  for (int i = 0; i < ops(hp1); ++i) {
    const toper& o = op(hp1, i);
    if (o.typ == top_ref && reginref(reg, *o.ref)) return false;
    if (o.typ == top_shifterop || o.typ != top_reg || !same_int_register(o.reg, reg)) continue;
    const topertype kind = as_instr(hp1)->spilling_get_operation_type(i);
    if (kind == operand_write) continue;
    if (kind != operand_read || getsubreg(o.reg) != R_SUBD) return false;
    read = true;
  }
  return read;
}

// ubfiz xd, xs, #0, #32 (the low word of xs, as a call's 32-bit result is
// taken) whose only reader reads it as a word (a 32-bit operation, sxtw):
// that reads ws itself.
bool TCpuAsmOptimizer::optpass1ubfiz(tai*& p) {
  if (ops(p) != 4 || cond(p) != C_None || postfix(p) != PF_None || !opis(p, 0, top_reg) || !opis(p, 1, top_reg) ||
      !opis(p, 2, top_const) || !opis(p, 3, top_const) || op(p, 2).val != 0 || op(p, 3).val != 32)
    return false;
  const TRegister pd = dest(p);
  const TRegister ps = src(p);
  if (is_sp(ps) || is_zero_reg(ps) || getregtype(pd) != RT_INT) return false;
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, pd) || !is_instruction(hp1) || !reads_only_word_of(hp1, pd) ||
      !regendoflife(pd, hp1) || regmodifiedbetween(ps, p, hp1))
    return false;
  extendrange(ps, p, hp1);
  for (int i = 0; i < ops(hp1); ++i)
    if (opis(hp1, i, top_reg) && same_int_register(op(hp1, i).reg, pd) &&
        as_instr(hp1)->spilling_get_operation_type(i) == operand_read)
      setreg(hp1, i, word_view(ps));
  removecurrentp(p);
  return true;
}

// sxtw xd, ws whose only reader adds or subtracts it as its last operand:
// add xt, xa, ws, sxtw (the extended-register form, in which register 31
// is the stack pointer, so neither xt nor xa may be the zero register).
bool TCpuAsmOptimizer::optpass1sxtw(tai*& p) {
  if (ops(p) != 2 || cond(p) != C_None || postfix(p) != PF_None || !opis(p, 0, top_reg) || !opis(p, 1, top_reg))
    return false;
  const TRegister pd = dest(p);
  const TRegister ps = src(p);
  if (getregtype(pd) != RT_INT || getsubreg(pd) != R_SUBQ || is_zero_reg(ps) || is_sp(ps)) return false;
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, pd) || !matchinstruction(hp1, {A_ADD, A_SUB}, {C_None}, {}) ||
      ops(hp1) != 3 || !opis(hp1, 0, top_reg) || !opis(hp1, 1, top_reg) || !opis(hp1, 2, top_reg))
    return false;
  TRegister other = op(hp1, 1).reg;
  const TRegister target = dest(hp1);
  const bool last = isreg(hp1, 2, pd) && !same_int_register(other, pd);
  // An addition may take it from its first operand as well.
  const bool first = opcode(hp1) == A_ADD && isreg(hp1, 1, pd) && !same_int_register(op(hp1, 2).reg, pd);
  if (!last && !first) return false;
  if (first) other = op(hp1, 2).reg;
  if (getsubreg(target) != R_SUBQ || getsubreg(other) != R_SUBQ || is_zero_reg(target) || is_zero_reg(other) ||
      !regendoflife(pd, hp1) || regmodifiedbetween(ps, p, hp1))
    return false;
  tshifterop so;
  so.shiftmode = SM_SXTW;
  so.shiftimm = 0;
  taicpu* fresh = taicpu::op_reg_reg_reg_shifterop(opcode(hp1), target, other, word_view(ps), so);
  fresh->oppostfix = postfix(hp1);
  insertllitem(hp1->previous_tai(), hp1, fresh);
  extendrange(ps, p, fresh);
  removeitem(hp1);
  removecurrentp(p);
  return true;
}

bool TCpuAsmOptimizer::optpass1fmov(tai*& p) {
  if (ops(p) != 2) return false;
  bool removed = false;
  for (;;) {
    tai* n = nullptr;
    if (!getnextinstruction(p, n) || !matchinstruction(n, {A_FMOV}, {cond(p)}, {postfix(p)}) || ops(n) != 2 ||
        !matchoperand(op(n, 1), op(p, 0)) || !matchoperand(op(n, 0), op(p, 1)))
      return removed;
    removeitem(n);
    removed = true;
  }
}

// ---------------------------------------------------------------------------
// Pass 2 and the post pass.

bool TCpuAsmOptimizer::optpass2ldrstr(tai*& p) {
  tasmop pair = A_NONE;
  switch (opcode(p)) {
    case A_LDR: pair = A_LDP; break;
    case A_STR: pair = A_STP; break;
    default: internalerror(2020081501);
  }
  const bool load = pair == A_LDP;
  // Most loads and stores have no partner: the next instruction is another.
  tai* next = nullptr;
  if (!getnextinstruction(p, next) || !is_instruction(next) || opcode(next) != opcode(p)) return false;
  if (ops(p) != 2 || !opis(p, 0, top_reg) || !opis(p, 1, top_ref)) return false;
  const TRegister pd = dest(p);
  const treference& pr = refop(p, 1);
  if (load && reginref(pd, pr)) return false;
  const int64_t size = access_bytes(pd);
  if (size == 0 || postfix(p) != PF_None || cond(p) != C_None || !plain_offset(pr) || pr.index != REG_NONE ||
      pr.offset % size != 0)
    return false;
  // The pair's offset is a signed 7-bit multiple of the size.
  const int64_t lowest = -64 * size;
  const int64_t highest = 63 * size;
  for (tai* hp = p; getnextinstruction(hp, hp);) {
    if (!is_instruction(hp) || opcode(hp) != opcode(p)) return false;
    const bool shape = ops(hp) == 2 && opis(hp, 0, top_reg) && opis(hp, 1, top_ref) && postfix(hp) == PF_None &&
                       cond(hp) == C_None;
    if (shape) {
      const TRegister hd = dest(hp);
      const treference& hr = refop(hp, 1);
      const bool pairs =
          getregtype(hd) == getregtype(pd) && getsubreg(hd) == getsubreg(pd) && (!load || !registersinterfere(hd, pd)) &&
          plain_offset(hr) && hr.base == pr.base && hr.index == REG_NONE && !regmodifiedbetween(pr.base, p, hp) &&
          (load ? !regusedbetween(hd, p, hp) : !regmodifiedbetween(hd, p, hp)) && !(load && reginref(hd, hr));
      // A store moved up over other stores must not meet one of them.
      bool apart = true;
      if (!load)
        for (tai* q = p; apart && getnextinstruction(q, q) && q != hp;) {
          apart = is_instruction(q) && ops(q) == 2 && opis(q, 0, top_reg) && opis(q, 1, top_ref) &&
                  postfix(q) == PF_None && access_bytes(dest(q)) != 0;
          if (!apart) break;
          const treference& qr = refop(q, 1);
          apart = plain_offset(qr) && qr.base == hr.base && qr.index == REG_NONE &&
                  (qr.offset + access_bytes(dest(q)) <= hr.offset || hr.offset + size <= qr.offset);
        }
      const int64_t d = hr.offset - pr.offset;
      if (pairs && apart) {
        taicpu* fresh = nullptr;
        if (d == size && pr.offset >= lowest && hr.offset <= highest)
          fresh = taicpu::op_reg_reg_ref(pair, pd, hd, pr);
        else if (d == -size && hr.offset >= lowest && pr.offset <= highest)
          fresh = taicpu::op_reg_reg_ref(pair, hd, pd, hr);
        if (fresh) {
          insertllitem(p->previous_tai(), p, fresh);
          removeitem(hp);
          removeitem(p);
          p = fresh;
          return true;
        }
      }
    }
    if (regmodifiedbyinstruction(pr.base, hp)) return false;
  }
  return false;
}

// A load or store whose partner (the neighbouring bytes through the same
// base, of a register of the same kind) comes a few instructions later,
// with no label, jump or call between:
// - a load: the partner moves up into a pair when nothing between names
//   its register, changes the base or may write its bytes (a store through
//   the same base beside them passes); its register's allocation marker
//   moves up with it;
// - a store: the store moves down into a pair when nothing between changes
//   its register or the base or may read or write its bytes (loads and
//   stores through the same base beside them pass); a release of its
//   register between moves behind the pair.
bool TCpuAsmOptimizer::pairlater(tai*& p, bool load) {
  constexpr int window = 8;
  if (ops(p) != 2 || !opis(p, 0, top_reg) || !opis(p, 1, top_ref) || postfix(p) != PF_None ||
      cond(p) != C_None)
    return false;
  const TRegister pd = dest(p);
  const treference& pr = refop(p, 1);
  const int64_t size = access_bytes(pd);
  if (size == 0 || !plain_offset(pr) || pr.index != REG_NONE || pr.offset % size != 0 || is_sp(pr.base) ||
      (load && reginref(pd, pr)))
    return false;
  const tasmop single = load ? A_LDR : A_STR;
  int seen = 0;
  for (tai* hp = p->next_tai(); hp && hp != BlockStop; hp = hp->next_tai()) {
    if (hp->kind == ait_regalloc || is_quiet(hp)) continue;
    if (!is_instruction(hp) || ++seen > window) return false;
    const taicpu* h = as_instr(hp);
    if (insinfo_of(h->opcode).branch != bk_none || h->opcode == A_SVC || h->opcode == A_BRK) return false;
    const bool shape = h->opcode == single && ops(hp) == 2 && opis(hp, 0, top_reg) && opis(hp, 1, top_ref) &&
                       postfix(hp) == PF_None && cond(hp) == C_None;
    if (shape) {
      const TRegister hd = dest(hp);
      const treference& hr = refop(hp, 1);
      const int64_t d = hr.offset - pr.offset;
      const bool partner = getregtype(hd) == getregtype(pd) && getsubreg(hd) == getsubreg(pd) &&
                           plain_offset(hr) && hr.base == pr.base && hr.index == REG_NONE &&
                           (d == size || d == -size) && std::min(pr.offset, hr.offset) >= -64 * size &&
                           std::max(pr.offset, hr.offset) <= 63 * size;
      const bool free = load ? !registersinterfere(hd, pd) && !reginref(hd, hr) && !regusedbetween(hd, p, hp)
                             : !regmodifiedbetween(pd, p, hp);
      if (partner && free) {
        // The markers between of the register that moves: at most the
        // allocation of the later load's, the release of the store's.
        const TRegister moving = load ? hd : pd;
        const tregallocaction kind = load ? ra_alloc : ra_dealloc;
        tai_regalloc* marker = nullptr;
        bool apart = true;
        for (tai* q = p->next_tai(); q != hp; q = q->next_tai())
          if (q->kind == ait_regalloc && cast<tai_regalloc>(q)->names(moving)) {
            auto* ra = cast<tai_regalloc>(q);
            if (marker || ra->is_set() || ra->ratype != kind) apart = false;
            marker = ra;
          }
        for (tai* q = p->next_tai(); apart && q != hp; q = q->next_tai())
          if (is_instruction(q) && (load ? maywritememory(q, hr, size) : mayaccessmemory(q, pr, size))) apart = false;
        if (apart) {
          const tasmop pair = load ? A_LDP : A_STP;
          taicpu* fresh = d == size ? taicpu::op_reg_reg_ref(pair, pd, hd, pr) : taicpu::op_reg_reg_ref(pair, hd, pd, hr);
          tai* at = load ? p : hp;
          if (marker && load) {
            CodeList.remove(marker);
            insertllitem(p->previous_tai(), p, marker);
          }
          insertllitem(at->previous_tai(), at, fresh);
          if (marker && !load) {
            CodeList.remove(marker);
            CodeList.insertafter(marker, fresh);
          }
          removeitem(hp);
          removeitem(p);
          p = fresh;
          return true;
        }
      }
    }
    if (regmodifiedbyinstruction(pr.base, hp)) return false;
  }
  return false;
}

bool TCpuAsmOptimizer::optpostcmp(tai*& p) {
  if (ops(p) != 2 || !opis(p, 0, top_reg) || !opis(p, 1, top_const) || op(p, 1).val != 0 || is_sp(dest(p)))
    return false;
  tai* hp1 = nullptr;
  // A compare with zero tested for equality is cbz or cbnz; for the sign
  // (lt and mi: the sign bit set, ge and pl: clear) tbnz or tbz of the top
  // bit (the branch ranges are fixed when the routine is finished).
  if (!getnextinstruction(p, hp1) ||
      !matchinstruction(hp1, {A_B}, {C_EQ, C_NE, C_LT, C_GE, C_MI, C_PL}, {PF_None}) || ops(hp1) != 1 ||
      !opis(hp1, 0, top_ref) || getregtype(dest(p)) != RT_INT)
    return false;
  // The flags the compare set must be read by the branch alone.
  int budget = 64;
  if (flagsreadfrom(hp1->next_tai(), budget)) return false;
  if (tai* target = isjumptolabel(hp1) ? getlabelwithsym(jumptarget(hp1)) : nullptr) {
    if (flagsreadfrom(target, budget)) return false;
  } else {
    return false;
  }
  const treference& target = refop(hp1, 0);
  if (!target.symbol || target.base != REG_NONE) return false;
  taicpu* fresh = nullptr;
  switch (cond(hp1)) {
    case C_EQ:
    case C_NE:
      fresh = taicpu::op_reg_sym_ofs(cond(hp1) == C_EQ ? A_CBZ : A_CBNZ, dest(p), target.symbol, target.offset);
      break;
    default: {
      const int64_t top = getsubreg(dest(p)) == R_SUBQ ? 63 : 31;
      const bool set = cond(hp1) == C_LT || cond(hp1) == C_MI;
      fresh = taicpu::op_reg_const_sym_ofs(set ? A_TBNZ : A_TBZ, dest(p), top, target.symbol, target.offset);
      break;
    }
  }
  fresh->is_jmp = true;
  insertllitem(hp1->previous_tai(), hp1, fresh);
  target.symbol->decrefs();
  removeitem(hp1);
  removeitem(p);
  p = fresh;
  return true;
}

void aoptcpu_initialization() { CASMOPTIMIZER = asmoptimizerclass<TCpuAsmOptimizer>(); }

}  // namespace zrk
