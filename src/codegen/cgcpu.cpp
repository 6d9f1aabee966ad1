/*
 * Turns the abstract operations of the code generator into AArch64 instructions appended to a
 * TAsmList. Loads and stores go through handle_load_store, which rewrites a reference with
 * make_simple_ref until an instruction can encode it. Arithmetic with a constant goes through the
 * checkoverflow form, which also reports the flags that show an overflow. Routine entry and exit
 * build and remove the frame from the registers the allocators report as used, so they belong
 * after register allocation. Entry leaves its decisions in current_procinfo, where the exit reads
 * them.
 */
#include "codegen/cgcpu.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "asmlist/aasmtai.h"
#include "codegen/cgutils.h"
#include "codegen/cpupara.h"
#include "codegen/cpupi.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/rgcpu.h"
#include "core/cutils.h"
#include "core/comphook.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

// Indexed by topcg in declaration order. Shifts by a register need the V forms. OPCG_ROL has no
// entry, as a_op_reg_reg_reg turns it into a rotation to the right.
const std::array<tasmop, topcg_count> topcg2asmopreg = {A_NONE, A_MOV,  A_ADD, A_AND, A_UDIV, A_SDIV,
                                                        A_MUL,  A_MUL,  A_NEG, A_MVN, A_ORR,  A_ASRV,
                                                        A_LSLV, A_LSRV, A_SUB, A_EOR, A_NONE, A_RORV};
// Differs from the register table only in the shifts and the rotation, whose immediate forms have
// names of their own.
const std::array<tasmop, topcg_count> topcg2asmopimm = {A_NONE, A_MOV, A_ADD, A_AND, A_UDIV, A_SDIV,
                                                        A_MUL,  A_MUL, A_NEG, A_MVN, A_ORR,  A_ASR,
                                                        A_LSL,  A_LSR, A_SUB, A_EOR, A_NONE, A_ROR};
// Indexed by topcmp. The unsigned comparisons map to the carry-based conditions LS, LO, HS and HI,
// the signed ones to GT, LT, GE and LE; mixing them up gives wrong results once the top bit is
// set.
const std::array<tasmcond, topcmp_count> topcmp2asmcond = {C_None, C_EQ, C_GT, C_LT, C_GE, C_LE,
                                                           C_NE,   C_LS, C_LO, C_HS, C_HI};

namespace {

// The frame code's notes to the module's call-frame writer (bound by the
// debug-information writers; the base writes nothing).
TAsmCFI* frame_writer() { return current_asmdata ? current_asmdata->asmcfi.get() : nullptr; }

// After "stp x29, x30, [sp, #-16]!" and "mov x29, sp".
void cfi_frame_record_pushed(TAsmList& list) {
  // The CFA is the value of sp before the push. With sp now 16 lower, x29 lies at CFA - 16 and x30
  // at CFA - 8.
  TAsmCFI* c = frame_writer();
  if (!c) return;
  c->cfa_def_cfa_offset(list, 16);
  c->cfa_offset(list, NR_FP, -16);
  c->cfa_offset(list, NR_LR, -8);
}

// Once the CFA is expressed through x29, later changes of sp for saved registers and locals need
// no further notes.
void cfi_frame_pointer_set(TAsmList& list) {
  if (TAsmCFI* c = frame_writer()) c->cfa_def_cfa_register(list, NR_FP);
}

// A register saved at a distance below the frame record.
void cfi_register_saved(TAsmList& list, TRegister reg, int64_t offset_from_cfa) {
  if (TAsmCFI* c = frame_writer()) c->cfa_offset(list, reg, offset_from_cfa);
}

// Around the epilogue: before the frame record is loaded, after it and
// after the return (the rows after it are those of the body again).
void cfi_epilogue_start(TAsmList& list) {
  if (TAsmCFI* c = frame_writer()) {
    // The state is remembered before anything is altered, so that cfi_epilogue_end can bring it
    // back for code placed after the return.
    c->cfa_remember_state(list);
    // sp is back at the frame record here.
    c->cfa_def_cfa_register(list, NR_SP);
  }
}

void cfi_frame_record_popped(TAsmList& list) {
  TAsmCFI* c = frame_writer();
  if (!c) return;
  // Popping the record moved sp up by 16, so the CFA is sp itself again.
  c->cfa_def_cfa_offset(list, 0);
  c->cfa_restore(list, NR_FP);
  c->cfa_restore(list, NR_LR);
}

void cfi_epilogue_end(TAsmList& list) {
  if (TAsmCFI* c = frame_writer()) c->cfa_restore_state(list);
}

// The signed 9-bit offset of the unscaled, pre-indexed and post-indexed single accesses.
bool in_unscaled_range(int64_t offset) { return offset >= -256 && offset <= 255; }
bool is_windows() { return target_info.system == system_aarch64_win64; }
// Compares type and number but not the view, so w3 and x3 count as the same register. REG_NONE
// equals nothing, not even itself.
bool same_register(TRegister a, TRegister b) {
  return a != REG_NONE && b != REG_NONE && getregtype(a) == getregtype(b) && getsupreg(a) == getsupreg(b);
}
TRegister xview(TRegister r) { return tcgaarch64::makeregsize(r, OS_64); }
TRegister wview(TRegister r) { return tcgaarch64::makeregsize(r, OS_32); }
TRegister zero_register(TCgSize size) { return is_64bit_size(size) ? NR_XZR : NR_WZR; }

treference offset_ref(const treference& ref, int64_t delta) {
  treference r = ref;
  r.offset += delta;
  return r;
}

// [base + offset] keeping the temporary position, alignment and volatility.
void rebase_reference(treference& ref, TRegister base, int64_t offset) {
  // The copy comes first because the reset clears ref. Index, shift and symbol are dropped, so the
  // caller must already have added them into base.
  const treference old = ref;
  reference_reset_base(ref, base, 0, old.temp_position, old.alignment, old.volatility);
  // Set apart from the reset, whose offset parameter has only 32 bits.
  ref.offset = offset;
}

taicpu* jump(taicpu* instr) {
  instr->is_jmp = true;
  return instr;
}

// Functions and jump labels bound here, and local data, are addressed
// directly; everything else through the GOT (always directly on Windows).
bool directly_addressable(const TAsmSymbol* sym) {
  if (is_windows()) return true;
  const bool bound_here = sym->binding == AB_LOCAL || sym->binding == AB_GLOBAL;
  if ((sym->symtype == AT_FUNCTION || sym->symtype == AT_LABEL) && bound_here) return true;
  return sym->symtype == AT_DATA && sym->binding == AB_LOCAL;
}

// The view of a constant for an operation of size: small sizes as their
// own extension, so that a register never carries bits beyond its size.
int64_t size_view(int64_t a, TCgSize size) {
  // The constant 0xFF becomes 255 for OS_8 and -1 for OS_S8. The 64-bit sizes pass through
  // unchanged.
  switch (size) {
    case OS_8: return static_cast<uint8_t>(a);
    case OS_S8: return static_cast<int8_t>(a);
    case OS_16: return static_cast<uint16_t>(a);
    case OS_S16: return static_cast<int16_t>(a);
    case OS_32: return static_cast<uint32_t>(a);
    case OS_S32: return static_cast<int32_t>(a);
    default: return a;
  }
}

tshifterop shifter(tshiftmode sm, uint8_t amount) { return tshifterop{sm, amount}; }

// The exception-filter frame load of the node code generator.
void no_exceptfilter_frame(TAsmList& /*list*/) {}

}  // namespace

// ---------------------------------------------------------------------------
// Allocators and registers.

void tcgaarch64::init_register_allocators() {
  tcg::init_register_allocators();
  // x0-x17 and x19-x28; v0-v31 (the tables of codegen/rgcpu.h, made once
  // and shared by every routine).
  allocators[RT_INT] = std::make_unique<trgintcpu>(RT_INT, R_SUBQ, aarch64_usable_int_regs, first_int_imreg,
                                                   tcpuregisterset{});
  // Made after the integer allocator, because it is given a plain pointer to that one below.
  auto mms =
      std::make_unique<trgcpu>(RT_MM, R_SUBMMD, aarch64_usable_mm_regs, first_mm_imreg, tcpuregisterset{});
  // Spills of vector registers at offsets beyond the immediate forms take
  // an integer register for the offset.
  mms->address_allocator = allocators[RT_INT].get();
  allocators[RT_MM] = std::move(mms);
}

void tcgaarch64::done_register_allocators() {
  allocators[RT_INT].reset();
  allocators[RT_FPU].reset();
  allocators[RT_MM].reset();
  tcg::done_register_allocators();
}

// Floating-point values live in vector registers here, so a request for a separate FPU register is
// an internal error.
TRegister tcgaarch64::getfpuregister(TAsmList& /*list*/, TCgSize /*size*/) { internalerror(2014122110); }

TRegister tcgaarch64::getmmregister(TAsmList& list, TCgSize size) {
  trgobj* a = allocator(RT_MM);
  if (!a) internalerror(2026122922);
  // The size picks the view of the register, S for single and D for double precision. Later code
  // reads the precision back from that view.
  switch (size) {
    case OS_F32: return a->getregister(list, R_SUBMMS);
    case OS_F64: return a->getregister(list, R_SUBMMD);
    default: internalerror(2014102701);
  }
}

tcpuregisterset tcgaarch64::used_registers(tregistertype rt) const {
  const trgobj* a = allocator(rt);
  return a ? a->used_physical_regs : tcpuregisterset{};
}

// The caller's preferred register saves a new one, but it is refused when it equals one of the two
// registers to avoid, which are still to be read after the new base is written.
TRegister tcgaarch64::new_base_register(TAsmList& list, TRegister preferred, TRegister avoid1,
                                        TRegister avoid2) {
  if (preferred != REG_NONE && !same_register(preferred, avoid1) && !same_register(preferred, avoid2))
    return xview(preferred);
  return getaddressregister(list);
}

// ---------------------------------------------------------------------------
// References.

void tcgaarch64::add_shifted_index(TAsmList& list, TRegister dst, TRegister base, TRegister index,
                                   tshiftmode sm, uint8_t amount) {
  // The stack pointer restricts the shifter operands that an add can encode, whether it is the
  // base or the destination.
  const bool usessp = getsupreg(base) == RS_SP || getsupreg(dst) == RS_SP;
  // These extensions read the index from its 32-bit view; the other modes use all 64 bits.
  const bool word_index =
      sm == SM_UXTW || sm == SM_SXTW || sm == SM_UXTB || sm == SM_UXTH || sm == SM_SXTB || sm == SM_SXTH;
  const TRegister idx = word_index ? wview(index) : xview(index);
  if (sm == SM_None && amount == 0) {
    a_op_reg_reg_reg(list, OPCG_ADD, OS_64, idx, base, dst);
    return;
  }
  // An index in w2 with SM_UXTW and amount 2 becomes a single add with uxtw #2.
  if (valid_shifter_operand(A_ADD, false, usessp, true, sm, amount)) {
    list.concat(taicpu::op_reg_reg_reg_shifterop(A_ADD, dst, base, idx, shifter(sm, amount)));
    return;
  }
  // The shifter operand does not encode (a shift with the stack pointer,
  // an extension by more than 4): shift or extend the index first.
  const TRegister t = getintregister(list, OS_64);
  switch (sm) {
    case SM_LSL:
    case SM_None: a_op_const_reg_reg(list, OPCG_SHL, OS_64, amount, idx, t); break;
    case SM_LSR: a_op_const_reg_reg(list, OPCG_SHR, OS_64, amount, idx, t); break;
    case SM_ASR: a_op_const_reg_reg(list, OPCG_SAR, OS_64, amount, idx, t); break;
    // Extending 64 bits to 64 bits changes nothing, so only the shift is left to do.
    case SM_UXTX:
    case SM_SXTX: a_op_const_reg_reg(list, OPCG_SHL, OS_64, amount, idx, t); break;
    default: {
      // Indexed by tshiftmode: the plain shifts come first with no size, then the unsigned and the
      // signed extensions.
      static const std::array<TCgSize, tshiftmode_count> extended = {
          OS_NO, OS_NO, OS_NO, OS_NO, OS_NO, OS_8, OS_16, OS_32, OS_64, OS_S8, OS_S16, OS_S32, OS_S64};
      a_load_reg_reg(list, extended[sm], OS_64, idx, t);
      // The extension had to come first, as shifting before it would push bits of the index out of
      // the part being extended.
      a_op_const_reg_reg(list, OPCG_SHL, OS_64, amount, t, t);
      break;
    }
  }
  a_op_reg_reg_reg(list, OPCG_ADD, OS_64, t, base, dst);
}

namespace {

// Data that the compiler made for this module under a global label
// (pooled constants, type information, tables of its own): no program or
// library can export it by name, and the libraries zrk links keep every
// name they do not export local, so without position-independent code
// nothing takes its place.  A label of another module is never one of
// these: it is a reference, not this module's symbol.
bool own_label(const TAsmSymbol* sym) {
  if (sym->binding != AB_GLOBAL || sym->symtype != AT_DATA ||
      current_settings.module_switches.contains(ms_create_pic) || !current_asmdata)
    return false;
  const auto* lab = dynamic_cast<const TAsmLabel*>(sym);
  // The lookup must return this very object; a label of the same name that is not in this module's
  // data does not pass.
  return lab && lab->kind == alt_data && current_asmdata->getasmsymbol(lab->plainname()) == sym;
}

// Data that nothing can take the place of, so that it lies where the code
// that names it is linked: local and hidden data, the exported data of
// a program (a library's or a unit's exported data may be replaced by an
// executable's copy when they end up in a shared library), and the
// module's own labelled data.
bool own_data(const TAsmSymbol* sym) {
  if (is_windows() || (sym->symtype != AT_DATA && sym->symtype != AT_DATA_NOINDIRECT)) return false;
  if (sym->binding == AB_LOCAL || sym->binding == AB_PRIVATE_EXTERN) return true;
  if (own_label(sym)) return true;
  return sym->binding == AB_GLOBAL && current_module && !current_module->module_is_unit &&
         !status.main_is_library && !status.main_is_package;
}

}  // namespace

// Loads the symbol's address into a register and makes that register part of the reference. It is
// either adrp and add for the address itself, or adrp and a load of the address from the GOT. The
// offset stays in ref for legalize_offset to deal with, as the symbol is addressed with offset 0.
void tcgaarch64::materialize_symbol(TAsmList& list, treference& ref, TRegister preferred) {
  const trefaddr kind = ref.address_kind;
  if (kind == addr_pic || (kind >= addr_page && kind <= addr_gotpageoffset))
    internalerror(2014110802);
  if (ref.relative_symbol) internalerror(2014111001);
  // The base and the index are read only after the new register is written, so a preferred
  // register that is one of them cannot be used.
  const TRegister nb = new_base_register(list, preferred, ref.base, ref.index);
  treference href;
  // The reference also serves for the 8-byte load of the GOT entry, hence the alignment of 8.
  reference_reset_symbol(href, ref.symbol, 0, 8, {});
  // With level 2 also the data that lies where this code is linked.
  const bool direct = directly_addressable(ref.symbol) ||
                      (current_settings.optimizerswitches.contains(cs_opt_level2) && own_data(ref.symbol));
  href.address_kind = direct ? addr_page : addr_gotpage;
  list.concat(taicpu::op_reg_ref(A_ADRP, nb, href));
  if (direct) {
    href.address_kind = addr_pageoffset;
    list.concat(taicpu::op_reg_reg_ref(A_ADD, nb, nb, href));
  } else {
    href.base = nb;
    href.address_kind = addr_gotpageoffset;
    a_load_ref_reg(list, OS_64, OS_64, href, nb);
  }
  // One instruction takes at most a base and an index. With both present the old base is added
  // into the new register and the index keeps its place and shift; with a base alone the symbol's
  // address becomes the index.
  if (ref.base != REG_NONE && ref.index != REG_NONE) {
    a_op_reg_reg_reg(list, OPCG_ADD, OS_64, nb, ref.base, nb);
    ref.base = nb;
  } else if (ref.base != REG_NONE) {
    ref.index = nb;
  } else {
    ref.base = nb;
  }
  ref.symbol = nullptr;
  ref.address_kind = addr_no;
}

// Gets a base and an index into a form the instruction can take. True means the reference is
// finished; false means that the sum is in a new base register and the offset still has to go
// through legalize_offset.
bool tcgaarch64::fold_base_index(TAsmList& list, tasmop op, TCgSize size, treference& ref,
                                 TRegister preferred) {
  if (op == A_LDR || op == A_STR) {
    if (ref.shift_kind == SM_None && ref.shift_amount != 0) internalerror(2014110805);
    if (ref.shift_kind == SM_LSL || ref.shift_kind == SM_UXTW || ref.shift_kind == SM_SXTW) {
      // The index may be scaled by the access size, so an 8-byte access keeps a shift of 3. This
      // register form has no room for an offset besides.
      if (ref.shift_amount == cgsize_p2size(size) && ref.offset == 0) return true;
      const TRegister nb = new_base_register(list, preferred, REG_NONE, REG_NONE);
      add_shifted_index(list, nb, ref.base, ref.index, ref.shift_kind, ref.shift_amount);
      rebase_reference(ref, nb, ref.offset);
      return false;
    }
    if (ref.offset == 0) return true;
    // Only the index has to be avoided, since the old base is used up by the addition that writes
    // the new one.
    const TRegister nb = new_base_register(list, preferred, ref.index, REG_NONE);
    a_op_const_reg_reg(list, OPCG_ADD, OS_64, ref.offset, ref.base, nb);
    ref.base = nb;
    ref.offset = 0;
    return true;
  }
  // The unscaled and the paired accesses have no form with an index register, so the index is
  // always added in.
  if (op == A_LDUR || op == A_STUR || op == A_LDP || op == A_STP) {
    if (ref.index_mode != AM_OFFSET) internalerror(2014110911);
    const TRegister nb = new_base_register(list, preferred, REG_NONE, REG_NONE);
    add_shifted_index(list, nb, ref.base, ref.index, ref.shift_kind, ref.shift_amount);
    rebase_reference(ref, nb, ref.offset);
    return false;
  }
  if (is_vector_structure_op(op)) internalerror(2014110702);
  internalerror(2014110903);
}

void tcgaarch64::legalize_offset(TAsmList& list, tasmop op, TCgSize size, treference& ref,
                                 TRegister preferred) {
  // Binary logarithm of the access size: 3 for 8 bytes.
  const int64_t p2 = cgsize_p2size(size);
  const int64_t offset = ref.offset;
  if (op == A_LDR || op == A_STR) {
    if (ref.index_mode == AM_PREINDEXED) {
      if (in_unscaled_range(offset)) return;
      // A pre-indexed access leaves the full sum in its base register anyway. Adding the offset
      // beforehand gives the same address and the same final base.
      a_op_const_reg(list, OPCG_ADD, OS_64, offset, ref.base);
      ref.offset = 0;
      return;
    }
    if (ref.index_mode == AM_POSTINDEXED) {
      // A post-indexed offset takes effect after the access, so it cannot be added to the base
      // first without changing the address used.
      if (!in_unscaled_range(offset)) internalerror(2014110909);
      return;
    }
    const int64_t scale = int64_t{1} << p2;
    // The scaled form counts in units of the access size from 0 to 4095, so an 8-byte access
    // reaches offset 32760 in steps of 8.
    if (offset >= 0 && offset <= 4095 * scale && offset % scale == 0) return;
    const TRegister nb = new_base_register(list, preferred, REG_NONE, REG_NONE);
    // The offset is split so that one add with a constant shifted by 12 suffices. For an 8-byte
    // access 0x12348 adds 0x12000 and keeps 0x348; -0x1008 adds -0x2000 and keeps 0xFF8. The kept
    // part is never negative and stays a multiple of the size.
    if (offset >= -0xFFF000 && offset <= 0xFFFFFF && offset % scale == 0) {
      a_op_const_reg_reg(list, OPCG_ADD, OS_64, offset & ~int64_t{0xFFF}, ref.base, nb);
      rebase_reference(ref, nb, offset & 0xFFF);
    } else {
      // Too far away or not a multiple of the size: the whole offset goes into the new base.
      a_op_const_reg_reg(list, OPCG_ADD, OS_64, offset, ref.base, nb);
      rebase_reference(ref, nb, 0);
    }
    return;
  }
  // Nothing is left to do, because make_simple_ref has already switched an offset outside the
  // unscaled range to the scaled instruction.
  if (op == A_LDUR || op == A_STUR) return;
  if (op == A_LDP || op == A_STP) {
    // A pair holds a signed 7-bit count of units: for 8-byte registers the limit is 512, so
    // offsets start at -512.
    const int64_t limit = int64_t{1} << (p2 + 6);
    if (offset >= -limit && offset <= limit - 1) return;
    if (ref.index_mode == AM_PREINDEXED) {
      a_op_const_reg(list, OPCG_ADD, OS_64, offset, ref.base);
      rebase_reference(ref, ref.base, 0);
    } else if (ref.index_mode == AM_POSTINDEXED) {
      internalerror(2014110910);
    } else {
      const TRegister nb = new_base_register(list, preferred, REG_NONE, REG_NONE);
      a_op_const_reg_reg(list, OPCG_ADD, OS_64, offset, ref.base, nb);
      rebase_reference(ref, nb, 0);
    }
    return;
  }
  if (is_vector_structure_op(op)) internalerror(2014110908);
  internalerror(2014110708);
}

// Rewrites ref until op can encode it, emitting the address arithmetic that this takes. The steps
// build on each other: a lone index becomes the base, then the symbol goes into a register, then
// base and index are folded, and the offset comes last. Both ref and op are changed, so the caller
// must emit the op it gets back.
void tcgaarch64::make_simple_ref(TAsmList& list, tasmop& op, TCgSize size, toppostfix oppostfix,
                                 treference& ref, TRegister preferred) {
  if (ref.base == REG_NONE && ref.index != REG_NONE) {
    // A lone index can take the base's place only when it is unshifted, as the base has no shift.
    if (ref.shift_kind != SM_None) internalerror(2014110701);
    ref.base = ref.index;
    ref.index = REG_NONE;
  }
  if (ref.selector > 1) internalerror(2014111002);
  switch (simple_ref_type(op, size, oppostfix, ref)) {
    case sr_simple: return;
    case sr_internal_illegal: internalerror(2014121702);
    default: break;
  }
  // From here on ref has no symbol, and a reference that had one has at least a base register.
  if (ref.symbol) materialize_symbol(list, ref, preferred);
  if (ref.base != REG_NONE && ref.index != REG_NONE && fold_base_index(list, op, size, ref, preferred))
    return;
  if (ref.base == REG_NONE) {
    // An absolute address.
    const TRegister nb = new_base_register(list, preferred, REG_NONE, REG_NONE);
    // Neither symbol nor register is left, so the offset is the full address. The alignment of the
    // result is worked out from that number and not taken from the old reference.
    a_load_const_reg(list, OS_64, ref.offset, nb);
    const int32_t alignment = newalignment(8, ref.offset);
    rebase_reference(ref, nb, 0);
    ref.alignment = static_cast<uint8_t>(alignment);
    return;
  }
  // The scaled and unscaled forms of single loads and stores.
  if ((op == A_LDR || op == A_STR) && ref.index_mode == AM_OFFSET && in_unscaled_range(ref.offset))
    op = op == A_LDR ? A_LDUR : A_STUR;
  else if ((op == A_LDUR || op == A_STUR) && (!in_unscaled_range(ref.offset) || ref.index_mode != AM_OFFSET))
    op = op == A_LDUR ? A_LDR : A_STR;
  // The choice above depends on the offset: ldr at -8 has become ldur and passes unchanged, while
  // ldur at 4096 has become ldr, whose scaled range may cover it.
  legalize_offset(list, op, size, ref, preferred);
}

// With level 2, a single load or store of the program's own data at the
// start of its symbol: adrp and the access with the low 12 bits of the
// address, two instructions in place of adrp, a load from the GOT and the
// access.  The symbol's alignment covers the access, as the low 12 bits
// of a scaled access must be a multiple of its size.
bool tcgaarch64::own_data_access(TCgSize size, const treference& ref) const {
  if (!current_settings.optimizerswitches.contains(cs_opt_level2)) return false;
  // The low 12 bits of the symbol take the place of the offset in the instruction, so the
  // reference must be the bare symbol with no register, offset or index mode.
  if (!ref.symbol || ref.relative_symbol || ref.base != REG_NONE || ref.index != REG_NONE || ref.offset != 0 ||
      ref.address_kind != addr_no || ref.index_mode != AM_OFFSET || ref.selector > 1)
    return false;
  const int32_t bytes = tcgsize2size[size];
  return bytes > 0 && bytes <= 16 && ref.alignment >= bytes && own_data(ref.symbol);
}

// The adrp of the page of own data at ref's symbol; the result addresses
// the symbol through that register and the low 12 bits.
treference tcgaarch64::own_data_page(TAsmList& list, const treference& ref) {
  const TRegister nb = getintregister(list, OS_64);
  treference href;
  // Alignment and volatility carry over from ref, so that an access through the result is treated
  // as one through the original.
  reference_reset_symbol(href, ref.symbol, 0, ref.alignment, ref.volatility);
  href.address_kind = addr_page;
  list.concat(taicpu::op_reg_ref(A_ADRP, nb, href));
  href.base = nb;
  href.address_kind = addr_pageoffset;
  return href;
}

// The page address is computed once and stays in a register, so each access through the returned
// reference costs one instruction.
treference tcgaarch64::rmw_reference(TAsmList& list, const treference& ref, TCgSize size) {
  if (!own_data_access(size, ref)) return tcg::rmw_reference(list, ref, size);
  return own_data_page(list, ref);
}

bool tcgaarch64::load_store_own_data(TAsmList& list, tasmop op, TCgSize size, toppostfix oppostfix,
                                     TRegister reg, const treference& ref) {
  if (op != A_LDR && op != A_STR && op != A_LDUR && op != A_STUR) return false;
  if (!own_data_access(size, ref)) return false;
  const treference href = own_data_page(list, ref);
  // The scaled form is restored, since the symbol's offset within its page goes into the 12-bit
  // field that the unscaled form lacks.
  op = (op == A_LDR || op == A_LDUR) ? A_LDR : A_STR;
  list.concat(setoppostfix(taicpu::op_reg_ref(op, reg, href), oppostfix));
  return true;
}

void tcgaarch64::handle_load_store(TAsmList& list, tasmop op, TCgSize size, toppostfix oppostfix,
                                   TRegister reg, const treference& ref) {
  // The usual case: a reference that make_simple_ref would leave as it is
  // (no index to move into the base, a valid selector, encodable) is used
  // without a copy to simplify.
  if ((ref.base != REG_NONE || ref.index == REG_NONE) && ref.selector <= 1 &&
      simple_ref_type(op, size, oppostfix, ref) == sr_simple) {
    list.concat(setoppostfix(taicpu::op_reg_ref(op, reg, ref), oppostfix));
    return;
  }
  // Tried before the general route, which would compute the symbol's full address in a register
  // with an instruction of its own.
  if (load_store_own_data(list, op, size, oppostfix, reg, ref)) return;
  treference href = ref;
  make_simple_ref(list, op, size, oppostfix, href, REG_NONE);
  list.concat(setoppostfix(taicpu::op_reg_ref(op, reg, href), oppostfix));
}

void tcgaarch64::a_cmp_reg_zero(TAsmList& list, TCgSize size, TRegister reg) {
  // Values below 8 bytes are compared through their 32-bit view. This relies on registers holding
  // small values already extended.
  const TCgSize csize = tcgsize2size[size] == 8 ? OS_64 : OS_32;
  handle_reg_imm12_reg(list, A_CMP, csize, makeregsize(reg, csize), 0, NR_XZR, REG_NONE, false, false);
}

// Emits op with a constant in the cheapest form it fits: 0 to 4095 directly, a multiple of 4096 up
// to 0xFFF000 shifted by 12, and anything else through a register. So 0x5000 becomes 5 with lsl
// #12, while 4097 and every negative number are loaded first. Without usedest the two-operand form
// is emitted and dst is ignored, as a comparison needs.
void tcgaarch64::handle_reg_imm12_reg(TAsmList& list, tasmop op, TCgSize size, TRegister src, int64_t a,
                                      TRegister dst, TRegister tmpreg, bool setflags, bool usedest) {
  taicpu* instr;
  bool reserved = false;
  if (a >= 0 && a <= 4095) {
    instr = usedest ? taicpu::op_reg_reg_const(op, dst, src, a) : taicpu::op_reg_const(op, src, a);
  } else if ((a & ~int64_t{0xFFF000}) == 0) {
    const tshifterop so = shifter(SM_LSL, 12);
    instr = usedest ? taicpu::op_reg_reg_const_shifterop(op, dst, src, a >> 12, so)
                    : taicpu::op_reg_const_shifterop(op, src, a >> 12, so);
  } else {
    TRegister tmp = tmpreg;
    if (tmp != REG_NONE) {
      // A virtual one is the caller's own scratch register.
      if (getsupreg(tmp) < first_int_imreg) {
        // A physical scratch register is reserved only for the span of the instruction and given
        // back at the end.
        getcpuregister(list, tmp);
        reserved = true;
      }
    } else {
      tmp = getintregister(list, size);
    }
    a_load_const_reg(list, size, a, tmp);
    instr = usedest ? taicpu::op_reg_reg_reg(op, dst, src, tmp) : taicpu::op_reg_reg(op, src, tmp);
  }
  // Added after the form is chosen, so that all three forms can set the flags.
  if (setflags) setoppostfix(instr, PF_S);
  list.concat(instr);
  if (reserved) ungetcpuregister(list, tmpreg);
}

// ---------------------------------------------------------------------------
// Constants.

namespace {

// Emits the halfwords of value with movz (or, inverted, movn) and movk.
void load_halfwords(TAsmList& list, TCgSize size, uint64_t value, bool inverted, TRegister reg) {
  const unsigned bits = 8 * static_cast<unsigned>(cgsize_bytes(size) >= 8 ? 8 : 4);
  bool emitted = false;
  for (unsigned shift = 0; value != 0; value >>= 16, shift += 16) {
    const uint64_t h = value & 0xFFFF;
    // A zero halfword needs no instruction: movz has already cleared it, or movn has set it to the
    // ones it stands for when inverted.
    if (h == 0) continue;
    // The halfwords that remain may together be one logical constant. A single orr then replaces
    // several movk, and it keeps the lower halfwords already in reg, because the constant has
    // zeros there.
    if (!inverted && shift < bits / 2 && (value >> 16) != 0 &&
        is_shifter_const(static_cast<int64_t>(value << shift), size)) {
      const TRegister src = emitted ? reg : zero_register(size);
      list.concat(taicpu::op_reg_reg_const(A_ORR, reg, src, static_cast<int64_t>(value << shift)));
      return;
    }
    const tshifterop so = shifter(SM_LSL, static_cast<uint8_t>(shift));
    // The first halfword sets the whole register and later ones replace 16 bits each. With
    // inverted, movn flips its operand itself but movk does not, so the latter gets the original
    // bits back: 0xFFFFFFFF12345678 becomes movn #0xA987 and movk #0x1234, lsl #16.
    if (emitted) {
      list.concat(
          taicpu::op_reg_const_shifterop(A_MOVK, reg, static_cast<int64_t>(inverted ? h ^ 0xFFFF : h), so));
    } else {
      const tasmop op = inverted ? A_MOVN : A_MOVZ;
      list.concat(shift == 0 ? taicpu::op_reg_const(op, reg, static_cast<int64_t>(h))
                             : taicpu::op_reg_const_shifterop(op, reg, static_cast<int64_t>(h), so));
      emitted = true;
    }
  }
  // A value of 0 would emit nothing; a_load_const_reg handles 0, and -1 for the inverted case,
  // before it calls this.
  if (!emitted) internalerror(2014102702);
}

}  // namespace

// Tries the one-instruction forms first, then two instructions, and builds the constant by
// halfwords as the last resort.
void tcgaarch64::a_load_const_reg(TAsmList& list, TCgSize size, int64_t a, TRegister reg) {
  a = size_view(a, size);
  // movn writes the complement of its operand, so -2 is movn #1. The range covers the numbers
  // whose upper 48 bits are all ones.
  if (a >= -0x10000 && a <= -1) {
    list.concat(taicpu::op_reg_const(A_MOVN, reg, ~a & 0xFFFF));
    return;
  }
  if (a >= 0 && a <= 0xFFFF) {
    list.concat(taicpu::op_reg_const(A_MOVZ, reg, a));
    return;
  }
  if (a >= 0xFFFF0000 && a <= 0xFFFFFFFF) {
    // The 32-bit form clears the upper half of the register, which is what these positive numbers
    // need: 0xFFFFFFFE is movn #1 on the w view.
    list.concat(taicpu::op_reg_const(A_MOVN, wview(reg), ~a & 0xFFFF));
    return;
  }
  if (!is_64bit_size(size)) {
    // The cast drops the sign extension above bit 31, which would otherwise count as two more
    // halfwords.
    load_halfwords(list, size, static_cast<uint32_t>(a), false, reg);
    return;
  }
  const uint64_t u = static_cast<uint64_t>(a);
  if (is_shifter_const(a, size)) {
    list.concat(taicpu::op_reg_reg_const(A_ORR, reg, NR_XZR, a));
    return;
  }
  const uint64_t hi = u >> 48;
  const uint64_t lo48 = u & 0xFFFFFFFFFFFFull;
  // Only the top halfword differs from all ones: 0x1234FFFFFFFFFFFF is movn #0xEDCB, lsl #48.
  if (lo48 == 0xFFFFFFFFFFFFull) {
    list.concat(
        taicpu::op_reg_const_shifterop(A_MOVN, reg, static_cast<int64_t>(hi ^ 0xFFFF), shifter(SM_LSL, 48)));
    return;
  }
  // The top halfword is replaced by a copy of bits 16 to 31 to see whether it alone spoils a
  // repeating pattern. 0x123400FF00FF00FF gives 0x00FF00FF00FF00FF, which is one orr, and a movk
  // then puts 0x1234 back on top.
  const uint64_t e = lo48 | (((u >> 16) & 0xFFFF) << 48);
  if (e != u && is_shifter_const(static_cast<int64_t>(e), size)) {
    list.concat(taicpu::op_reg_reg_const(A_ORR, reg, NR_XZR, static_cast<int64_t>(e)));
    list.concat(taicpu::op_reg_const_shifterop(A_MOVK, reg, static_cast<int64_t>(hi), shifter(SM_LSL, 48)));
    return;
  }
  // With the top halfword all ones, starting from movn saves at least that halfword. The excluded
  // range has ones in two halfwords and zeros in another, so the plain form can do as well there.
  const bool inverted = u >= 0xFFFF000000000000ull && u <= 0xFFFFFFFFFFFEFFFFull &&
                        !(u >= 0xFFFF0000FFFF0000ull && u <= 0xFFFF0000FFFFFFFFull);
  load_halfwords(list, size, inverted ? ~u : u, inverted, reg);
}

void tcgaarch64::a_load_const_ref(TAsmList& list, TCgSize size, int64_t a, const treference& ref) {
  if (a != 0) {
    tcg::a_load_const_ref(list, size, a, ref);
    return;
  }
  // Zero needs no constant load, as the zero register can be stored directly.
  const int64_t bytes = cgsize_bytes(size);
  // Storing zero to a byte-aligned place needs no value taken apart, so plain byte stores do. When
  // the first and the last byte are encodable, the offsets between them are too.
  if (bytes > 1 && ref.alignment == 1 && simple_ref_type(A_STUR, OS_8, PF_None, ref) == sr_simple &&
      simple_ref_type(A_STUR, OS_8, PF_None, offset_ref(ref, bytes - 1)) == sr_simple) {
    // The recursion ends at once, since a size of one byte does not enter this branch again.
    for (int64_t i = 0; i < bytes; ++i) a_load_const_ref(list, OS_8, 0, offset_ref(ref, i));
    return;
  }
  a_load_reg_ref(list, size, size, zero_register(size), ref);
}

// ---------------------------------------------------------------------------
// Loads, stores and moves.

void tcgaarch64::a_load_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                const treference& ref) {
  if (cgsize_bytes(fromsize) >= cgsize_bytes(tosize)) {
    // A store writes only the low bytes, so a value at least as wide as the target needs no
    // conversion.
    fromsize = tosize;
    reg = tcg::makeregsize(list, reg, tosize);
  } else if (is_64bit_size(tosize)) {
    if (fromsize == OS_S8 || fromsize == OS_S16 || fromsize == OS_S32) {
      // The sign extension goes to a new register because reg belongs to the caller and may still
      // be in use.
      const TRegister wide = getintregister(list, tosize);
      a_load_reg_reg(list, fromsize, tosize, reg, wide);
      reg = wide;
    } else {
      // An unsigned value is taken to have zeros above it already, so its 64-bit view is the
      // converted value.
      reg = xview(reg);
    }
    fromsize = tosize;
  } else {
    // A narrower value to 16 or 32 bits: its 32-bit form already is the
    // converted value (and a misaligned store of it needs the full size).
    fromsize = tosize;
    reg = wview(reg);
  }
  // An alignment of 0 means unknown and is treated here as sufficient; only a known smaller one
  // splits the store.
  if (ref.alignment != 0 && ref.alignment < cgsize_bytes(tosize)) {
    a_load_reg_ref_unaligned(list, fromsize, tosize, reg, ref);
    return;
  }
  toppostfix postfix = PF_None;
  // The 32-bit and 64-bit stores share one mnemonic, told apart by the view of the register.
  switch (tosize) {
    case OS_8:
    case OS_S8: postfix = PF_B; break;
    case OS_16:
    case OS_S16: postfix = PF_H; break;
    case OS_32:
    case OS_S32:
    case OS_64:
    case OS_S64: break;
    default: internalerror(200308299);
  }
  handle_load_store(list, A_STR, tosize, postfix, reg, ref);
}

void tcgaarch64::a_load_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                                TRegister reg) {
  // A narrowing load reads just the bytes the target needs. On this little-endian layout they
  // start at the same address.
  if (cgsize_bytes(fromsize) >= cgsize_bytes(tosize)) fromsize = tosize;
  if (ref.alignment != 0 && ref.alignment < cgsize_bytes(fromsize)) {
    a_load_ref_reg_unaligned(list, fromsize, tosize, ref, reg);
    return;
  }
  // Zero-extending loads write the 32-bit view.
  if (fromsize == OS_8 || fromsize == OS_16 || fromsize == OS_32) reg = wview(reg);
  toppostfix postfix = PF_None;
  switch (fromsize) {
    case OS_8: postfix = PF_B; break;
    case OS_16: postfix = PF_H; break;
    case OS_S8: postfix = PF_SB; break;
    case OS_S16: postfix = PF_SH; break;
    // A signed 32-bit load extends the sign only into an x register; a w register holds the value
    // in full, so the plain load does.
    case OS_S32: postfix = getsubreg(reg) == R_SUBD ? PF_None : PF_SW; break;
    case OS_32:
    case OS_64:
    case OS_S64: break;
    default: internalerror(200308297);
  }
  handle_load_store(list, A_LDR, fromsize, postfix, reg, ref);
  // The load extended the sign to 32 bits, but a value of OS_16 must be clear above bit 15: -1
  // arrives as 0xFFFFFFFF and has to leave as 0xFFFF.
  if (fromsize == OS_S8 && tosize == OS_16) a_load_reg_reg(list, OS_S8, OS_16, reg, reg);
}

void tcgaarch64::a_load_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                                TRegister reg2) {
  const int32_t frombytes = cgsize_bytes(fromsize), tobytes = cgsize_bytes(tosize);
  const bool small_from = fromsize == OS_8 || fromsize == OS_S8 || fromsize == OS_16 || fromsize == OS_S16;
  const bool signed_from = fromsize == OS_S8 || fromsize == OS_S16 || fromsize == OS_S32;
  // An instruction that changes bits is needed when the value narrows, when a small size only
  // changes its signedness, when a signed value goes to 64 bits, and for OS_S8 to OS_16, whose
  // sign bits must stop at bit 15. Otherwise the register already holds the converted value.
  const bool extend = frombytes > tobytes || (frombytes == tobytes && fromsize != tosize && small_from) ||
                      (signed_from && is_64bit_size(tosize)) || (fromsize == OS_S8 && tosize == OS_16);
  if (!extend) {
    // Unless both sizes have 64 bits the 32-bit move is used, which also clears the upper half of
    // the target.
    const bool wide = is_64bit_size(fromsize) && is_64bit_size(tosize);
    taicpu* instr = wide ? taicpu::op_reg_reg(A_MOV, xview(reg2), xview(reg1))
                         : taicpu::op_reg_reg(A_MOV, wview(reg2), wview(reg1));
    list.concat(instr);
    // Plain copies alone are reported this way; the extending instructions below change the value
    // and are no mere moves.
    add_move_instruction(instr);
    return;
  }
  switch (tosize) {
    case OS_8: list.concat(taicpu::op_reg_reg(A_UXTB, wview(reg2), wview(reg1))); break;
    case OS_16: list.concat(taicpu::op_reg_reg(A_UXTH, wview(reg2), wview(reg1))); break;
    case OS_32:
    // Keeps the low 32 bits and clears the rest, working on the 64-bit view.
    case OS_S32: list.concat(taicpu::op_reg_reg_const_const(A_UBFIZ, xview(reg2), xview(reg1), 0, 32)); break;
    case OS_64:
    // Serves signed 8-bit and 16-bit sources as well, because their registers already carry the
    // sign up to bit 31.
    case OS_S64: list.concat(taicpu::op_reg_reg(A_SXTW, xview(reg2), wview(reg1))); break;
    case OS_S8: list.concat(taicpu::op_reg_reg(A_SXTB, wview(reg2), wview(reg1))); break;
    case OS_S16: list.concat(taicpu::op_reg_reg(A_SXTH, wview(reg2), wview(reg1))); break;
    default: internalerror(2002090901);
  }
}

void tcgaarch64::a_load_ref_reg_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize,
                                          const treference& ref, TRegister reg) {
  const int32_t bytes = cgsize_bytes(fromsize);
  switch (fromsize) {
    case OS_16:
    case OS_S16:
    case OS_32:
    case OS_S32: {
      const TRegister r1 = getintregister(list, OS_32);
      // A known alignment of 2 allows halfwords; otherwise the value is read byte by byte.
      const int32_t piece = ref.alignment == 2 ? 2 : 1;
      const TCgSize piecesize = piece == 2 ? OS_16 : OS_8;
      treference pref = ref;
      // Each piece is now aligned for its own size, so a_load_ref_reg does not come back here for
      // it.
      pref.alignment = static_cast<uint8_t>(piece);
      a_load_ref_reg(list, piecesize, OS_32, pref, r1);
      for (int32_t i = 1; i < bytes / piece; ++i) {
        const TRegister r2 = getintregister(list, OS_32);
        a_load_ref_reg(list, piecesize, OS_32, offset_ref(pref, i * piece), r2);
        // The lowest piece comes from the lowest address. Four single bytes go to bits 0, 8, 16
        // and 24 of r1.
        list.concat(taicpu::op_reg_reg_const_const(A_BFI, r1, r2, 8 * piece * i, 8 * piece));
      }
      // The pieces are assembled zero-extended; a signed value of 16 bits
      // gets its sign extension before it is converted.
      if (fromsize == OS_S16) a_load_reg_reg(list, OS_32, OS_S16, r1, r1);
      a_load_reg_reg(list, fromsize, tosize, r1, reg);
      break;
    }
    case OS_64:
    case OS_S64: {
      const TRegister lo = getintregister(list, OS_32), hi = getintregister(list, OS_32);
      // A pair of 32-bit loads needs an alignment of only 4, so one instruction can fetch both
      // halves.
      if (ref.alignment == 4 && simple_ref_type(A_LDP, OS_32, PF_None, ref) == sr_simple) {
        list.concat(taicpu::op_reg_reg_ref(A_LDP, lo, hi, ref));
      } else {
        a_load_ref_reg(list, OS_32, OS_32, ref, lo);
        a_load_ref_reg(list, OS_32, OS_32, offset_ref(ref, 4), hi);
      }
      // The target is written only after both halves are loaded, so it may be the same register as
      // the base of ref. The move clears bits 32 to 63, which the next instruction fills.
      a_load_reg_reg(list, OS_32, OS_64, lo, reg);
      list.concat(taicpu::op_reg_reg_const_const(A_BFI, xview(reg), xview(hi), 32, 32));
      break;
    }
    default: tcg::a_load_ref_reg_unaligned(list, fromsize, tosize, ref, reg); break;
  }
}

void tcgaarch64::a_load_reg_ref_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                          const treference& ref) {
  if (!is_64bit_size(fromsize)) {
    tcg::a_load_reg_ref_unaligned(list, fromsize, tosize, reg, ref);
    return;
  }
  const TRegister lo = getintregister(list, OS_32), hi = getintregister(list, OS_32);
  // The halves go to registers of their own, and the caller's value in reg is left intact.
  a_load_reg_reg(list, OS_32, OS_32, wview(reg), lo);
  a_op_const_reg_reg(list, OPCG_SHR, OS_64, 32, xview(reg), xview(hi));
  if (ref.alignment == 4 && simple_ref_type(A_STP, OS_32, PF_None, ref) == sr_simple) {
    list.concat(taicpu::op_reg_reg_ref(A_STP, lo, hi, ref));
  } else {
    // With an alignment below 4 each half comes back through a_load_reg_ref as a 32-bit value and
    // is split further there.
    a_load_reg_ref(list, OS_32, OS_32, lo, ref);
    a_load_reg_ref(list, OS_32, OS_32, hi, offset_ref(ref, 4));
  }
}

void tcgaarch64::a_loadaddr_ref_reg(TAsmList& list, const treference& ref, TRegister r) {
  treference href = ref;
  tasmop op = A_LDR;
  r = xview(r);
  // Simplified as if for an 8-byte load, with r offered as scratch register. Only the reference
  // matters here; the op that comes back is not used.
  make_simple_ref(list, op, OS_64, PF_None, href, r);
  // make_simple_ref leaves no symbol in the reference.
  if (href.symbol) {
    internalerror(2014110912);
  } else if (href.index != REG_NONE) {
    add_shifted_index(list, r, href.base, href.index, href.shift_kind, href.shift_amount);
    // Added last, because the index form of the reference and the offset cannot go into one
    // addition.
    if (href.offset != 0) a_op_const_reg(list, OPCG_ADD, OS_64, href.offset, r);
  } else if (href.offset != 0) {
    a_op_const_reg_reg(list, OPCG_ADD, OS_64, href.offset, href.base, r);
  } else if (!same_register(href.base, r)) {
    // (A materialised symbol already left its address in r.)
    a_load_reg_reg(list, OS_64, OS_64, href.base, r);
  }
}

// ---------------------------------------------------------------------------
// Calls.

void tcgaarch64::a_call_name(TAsmList& list, const std::string& s, bool weak) {
  TAsmSymbol* sym = weak ? current_asmdata->weakrefasmsymbol(s, AT_FUNCTION)
                         : current_asmdata->refasmsymbol(s, AT_FUNCTION, false);
  list.concat(taicpu::op_sym(A_BL, sym));
}

void tcgaarch64::a_call_reg(TAsmList& list, TRegister reg) { list.concat(taicpu::op_reg(A_BLR, xview(reg))); }

// ---------------------------------------------------------------------------
// Floating-point and vector moves.

void tcgaarch64::a_loadfpu_reg_reg(TAsmList&, TCgSize, TCgSize, TRegister, TRegister) {
  // Floating-point values are moved by the loadmm operations, so this and the next two are not to
  // be reached.
  internalerror(2014122107);
}
void tcgaarch64::a_loadfpu_ref_reg(TAsmList&, TCgSize, TCgSize, const treference&, TRegister) {
  internalerror(2014122108);
}
void tcgaarch64::a_loadfpu_reg_ref(TAsmList&, TCgSize, TCgSize, TRegister, const treference&) {
  internalerror(2014122109);
}

namespace {

// No shuffle and the scalar shuffle both mean that one element is moved as it is.
bool plain_shuffle(pmmshuffle shuffle) { return !shuffle || shufflescalar(shuffle); }

// The one-element view of a vector register for 4 or 8 bytes.
TRegister element_view(TRegister mmreg, int32_t bytes, int64_t err) {
  if (bytes == 4) return setsubreg(mmreg, R_SUBMMS1);
  if (bytes == 8) return setsubreg(mmreg, R_SUBMMD1);
  internalerror(err);
}

}  // namespace

void tcgaarch64::a_loadmm_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                                  TRegister reg2, pmmshuffle shuffle) {
  if (!plain_shuffle(shuffle)) internalerror(2014122104);
  // Equal sizes need a plain move, which is also reported as one, as in a_load_reg_reg.
  if (fromsize == tosize) {
    taicpu* instr = taicpu::op_reg_reg(A_FMOV, reg2, reg1);
    list.concat(instr);
    add_move_instruction(instr);
    return;
  }
  // The instruction takes both precisions from the register views, so these must agree with the
  // sizes asked for.
  if (reg_cgsize(reg1) != fromsize || reg_cgsize(reg2) != tosize) internalerror(2014110913);
  // The check follows the conversion, whose own overflow it reports too.
  list.concat(taicpu::op_reg_reg(A_FCVT, reg2, reg1));
  maybe_check_for_fpu_exception(list);
}

void tcgaarch64::a_loadmm_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                                  TRegister reg, pmmshuffle shuffle) {
  if (!plain_shuffle(shuffle)) internalerror(2014122105);
  if (fromsize == tosize) {
    handle_load_store(list, A_LDR, fromsize, PF_None, reg, ref);
    return;
  }
  // The value is loaded at the precision it has in memory and converted in a register, as a load
  // cannot convert.
  const TRegister tmp = getmmregister(list, fromsize);
  handle_load_store(list, A_LDR, fromsize, PF_None, tmp, ref);
  a_loadmm_reg_reg(list, fromsize, tosize, tmp, reg, nullptr);
}

void tcgaarch64::a_loadmm_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                  const treference& ref, pmmshuffle shuffle) {
  if (!plain_shuffle(shuffle)) internalerror(2014122106);
  if (fromsize != tosize) {
    // The conversion goes to a new register, so the caller's reg keeps its original precision.
    const TRegister tmp = getmmregister(list, tosize);
    a_loadmm_reg_reg(list, fromsize, tosize, reg, tmp, nullptr);
    reg = tmp;
  }
  handle_load_store(list, A_STR, tosize, PF_None, reg, ref);
}

void tcgaarch64::a_loadmm_intreg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister intreg,
                                     TRegister mmreg, pmmshuffle shuffle) {
  // Unlike the loads above, a null shuffle is rejected here: the scalar shuffle must be given
  // explicitly.
  if (!shufflescalar(shuffle)) internalerror(2014122801);
  if (cgsize_bytes(fromsize) != cgsize_bytes(tosize)) internalerror(2014122803);
  const int32_t bytes = cgsize_bytes(tosize);
  const TRegister ir = bytes == 8 ? xview(intreg) : wview(intreg);
  // Writes element 0 and leaves the other elements of the vector register as they were.
  list.concat(taicpu::op_indexedreg_reg(A_INS, element_view(mmreg, bytes, 2020101310), 0, ir));
}

void tcgaarch64::a_loadmm_reg_intreg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister mmreg,
                                     TRegister intreg, pmmshuffle shuffle) {
  if (!shufflescalar(shuffle)) internalerror(2014122802);
  // The integer side may be wider than the element; moving 4 bytes through the w view clears the
  // upper half.
  if (cgsize_bytes(tosize) < cgsize_bytes(fromsize)) internalerror(2014122804);
  const int32_t bytes = cgsize_bytes(fromsize);
  const TRegister mr = element_view(mmreg, bytes, 2020101311);
  const TRegister ir = bytes == 8 ? xview(intreg) : wview(intreg);
  list.concat(taicpu::op_reg_indexedreg(A_UMOV, ir, mr, 0));
}

void tcgaarch64::a_opmm_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src, TRegister dst,
                                pmmshuffle shuffle) {
  if (op != OPCG_XOR) internalerror(2015011403);
  if (!shuffle) {
    // The views cover the whole 16-byte register, whatever size says.
    const TRegister d = setsubreg(dst, R_SUBMM16B), s = setsubreg(src, R_SUBMM16B);
    list.concat(taicpu::op_reg_reg_reg(A_EOR, d, d, s));
    return;
  }
  // With a shuffle: a register xor-ed with itself, that is zeroed.
  if (size != OS_F32 && size != OS_F64) internalerror(2015011402);
  if (!same_register(src, dst) || reg_cgsize(dst) != size) internalerror(2015011401);
  list.concat(taicpu::op_reg_const(A_MOVI, setsubreg(dst, R_SUBMMD), 0));
}

// Finds the number of the lowest set bit, or of the highest with reverse, and yields 255 when no
// bit is set.
void tcgaarch64::a_bit_scan_reg_reg(TAsmList& list, bool reverse, TCgSize srcsize, TCgSize dstsize,
                                    TRegister src, TRegister dst) {
  const int64_t n = is_64bit_size(srcsize) ? 64 : 32;
  const TRegister d = makeregsize(dst, srcsize);
  // Compared before anything is written, since dst may be src. The instructions up to the csinv
  // leave the flags alone.
  list.concat(taicpu::op_reg_const(A_CMP, src, 0));
  if (reverse) {
    list.concat(taicpu::op_reg_reg(A_CLZ, d, src));
    // Turns the count of leading zeros into a bit number: for 8 in 32 bits clz gives 28, and 28
    // xor 31 is 3.
    list.concat(taicpu::op_reg_reg_const(A_EOR, d, d, n - 1));
  } else {
    // Reversing the bits makes the lowest set bit the highest, so that clz counts the zeros below
    // it: 8 gives 3.
    list.concat(taicpu::op_reg_reg(A_RBIT, d, src));
    list.concat(taicpu::op_reg_reg(A_CLZ, d, d));
  }
  const TRegister dv = makeregsize(dst, dstsize);
  // A zero source selects the inverted zero register, that is all ones, which the uxtb below cuts
  // to 255. Any other result is below 64 and passes unchanged.
  list.concat(taicpu::op_reg_reg_reg_cond(A_CSINV, dv, dv, zero_register(dstsize), C_NE));
  list.concat(taicpu::op_reg_reg(A_UXTB, wview(dst), wview(dst)));
}

// ---------------------------------------------------------------------------
// Arithmetic.

void tcgaarch64::maybeadjustresult(TAsmList& list, topcg op, TCgSize size, TRegister reg) {
  // These operations can leave bits above a small operand's size; the others cannot when their
  // operands are properly extended.
  static constexpr topcgs overflowing = {OPCG_ADD, OPCG_SMUL, OPCG_UMUL, OPCG_NEG,
                                         OPCG_NOT, OPCG_SHL,  OPCG_SUB};
  const bool small = size == OS_8 || size == OS_16 || size == OS_S8 || size == OS_S16;
  // The arithmetic ran in 32 bits. At OS_8, 200 + 100 leaves 300 in the register, and this cuts it
  // to 44.
  if (small && overflowing.contains(op)) a_load_reg_reg(list, OS_32, size, wview(reg), wview(reg));
}

void tcgaarch64::a_op_const_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister reg) {
  // May replace both the operation and the constant by simpler ones, so the switch looks at the
  // new op.
  optimize_op_const(size, op, a);
  switch (op) {
    case OPCG_NONE: return;
    case OPCG_MOVE: a_load_const_reg(list, size, a, reg); return;
    case OPCG_NEG:
    case OPCG_NOT: internalerror(200306011);
    default: a_op_const_reg_reg(list, op, size, a, reg, reg); return;
  }
}

void tcgaarch64::a_op_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src, TRegister dst) {
  if (op == OPCG_NEG || op == OPCG_NOT) {
    // A unary operation reads src alone and overwrites dst. The binary ones below compute dst :=
    // dst op src.
    list.concat(taicpu::op_reg_reg(topcg2asmopreg[op], dst, src));
    maybeadjustresult(list, op, size, dst);
    return;
  }
  a_op_reg_reg_reg(list, op, size, src, dst, dst);
}

void tcgaarch64::a_op_const_reg_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister src,
                                    TRegister dst) {
  // Filled by the call and then dropped, as nobody asked for the flags.
  tlocation ovloc;
  a_op_const_reg_reg_checkoverflow(list, op, size, a, src, dst, false, ovloc);
}

// Computes dst := src2 op src1, so a subtraction takes src1 away from src2 and a shift uses src1
// as its amount. Swapping the sources breaks every operation that does not commute.
void tcgaarch64::a_op_reg_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src1, TRegister src2,
                                  TRegister dst) {
  const bool wide = is_64bit_size(size);
  switch (op) {
    case OPCG_MOVE:
      // dst := src1; there is no three-operand move.
      a_load_reg_reg(list, size, size, src1, dst);
      return;
    case OPCG_NEG:
    case OPCG_NOT:
      // The unary operations take src1 alone.
      a_op_reg_reg(list, op, size, src1, dst);
      return;
    // Rotating left by n is rotating right by the width less n: 8 in 32 bits becomes 24. An amount
    // of 0 gives 32, which the register form reads modulo the width and so leaves the value
    // unchanged.
    case OPCG_ROL: {
      if (!wide && size != OS_32 && size != OS_S32) internalerror(2014111005);
      const TRegister t = getintregister(list, size);
      a_load_const_reg(list, size, 8 * cgsize_bytes(size), t);
      a_op_reg_reg(list, OPCG_SUB, size, src1, t);
      a_op_reg_reg_reg(list, OPCG_ROR, size, t, src2, dst);
      return;
    }
    case OPCG_ROR:
      if (!wide && size != OS_32 && size != OS_S32) internalerror(2014111006);
      break;
    default: break;
  }
  if (topcg2asmopreg[op] == A_NONE) internalerror(2014111007);
  list.concat(taicpu::op_reg_reg_reg(topcg2asmopreg[op], dst, src2, src1));
  maybeadjustresult(list, op, size, dst);
}

namespace {

void set_flags_location(tlocation& ovloc, tresflags f) {
  location_reset(ovloc, LOC_FLAGS, OS_8);
  ovloc.flags_condition = f;
}

// The flags that tell an overflow of a 64-bit addition or subtraction.
tresflags addsub_overflow_flags(topcg op, TCgSize size) {
  // A signed overflow shows in V. For unsigned numbers an addition that wraps sets the carry,
  // while a subtraction that borrows clears it: 3 - 5 gives F_LO.
  if (size == OS_S64) return F_VS;
  return op == OPCG_ADD ? F_HS : F_LO;
}

}  // namespace

void tcgaarch64::a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, int64_t a,
                                                  TRegister src, TRegister dst, bool setflags,
                                                  tlocation& ovloc) {
  // A negative constant flips the operation, unless the flags must tell
  // an unsigned overflow (which the flipped operation reports the other way
  // round) or the constant has no positive counterpart.
  if ((op == OPCG_ADD || op == OPCG_SUB) && a < 0 && a != INT64_MIN && !(setflags && size == OS_64)) {
    // The flip brings small negative constants into the immediate range: adding -5 becomes
    // subtracting 5, which needs no scratch register.
    op = op == OPCG_ADD ? OPCG_SUB : OPCG_ADD;
    a = -a;
  }
  // The default answer is that no flags tell an overflow; the checked 64-bit paths below replace
  // it.
  location_reset(ovloc, LOC_VOID, OS_NO);
  // Kept because optimize_op_const overwrites op and a, and the checked case below has to undo
  // that.
  const topcg asked = op;
  const int64_t value = a;
  optimize_op_const(size, op, a);
  // A checked 64-bit operation that the constant makes trivial (x + 0,
  // x * 1, x * 0) keeps its flag-setting form: the check reads the flags,
  // which then tell no overflow.
  if (setflags && is_64bit_size(size) && (op == OPCG_NONE || op == OPCG_MOVE) &&
      (asked == OPCG_ADD || asked == OPCG_SUB || asked == OPCG_SMUL || asked == OPCG_UMUL)) {
    op = asked;
    a = value;
  }
  switch (op) {
    case OPCG_NONE: a_load_reg_reg(list, size, size, src, dst); return;
    case OPCG_MOVE: a_load_const_reg(list, size, a, dst); return;
    case OPCG_ADD:
    case OPCG_SUB:
      // Operands are src first and the constant second, so this computes src - a for a
      // subtraction.
      handle_reg_imm12_reg(list, topcg2asmopimm[op], size, src, a, dst, REG_NONE, setflags, true);
      if (setflags && is_64bit_size(size)) set_flags_location(ovloc, addsub_overflow_flags(op, size));
      break;
    case OPCG_AND:
    case OPCG_OR:
    case OPCG_XOR: {
      a = size_view(a, size);
      // Cuts the sign extension down to 32 bits, the width the instruction works in: -16 at OS_S16
      // is tested and encoded as 0xFFFFFFF0.
      if (!is_64bit_size(size)) a = static_cast<int64_t>(static_cast<uint32_t>(a));
      if (is_shifter_const(a, size)) {
        list.concat(taicpu::op_reg_reg_const(topcg2asmopreg[op], dst, src, a));
      } else {
        const TRegister t = getintregister(list, size);
        a_load_const_reg(list, size, a, t);
        a_op_reg_reg_reg(list, op, size, t, src, dst);
      }
      break;
    }
    case OPCG_UDIV:
    case OPCG_SDIV:
    case OPCG_SMUL:
    case OPCG_UMUL: {
      // There is no immediate form of multiplication or division, so the constant takes a
      // register.
      const TRegister t = getintregister(list, size);
      a_load_const_reg(list, size, a, t);
      // The register form normalises small results itself.
      a_op_reg_reg_reg_checkoverflow(list, op, size, t, src, dst, setflags, ovloc);
      return;
    }
    case OPCG_SAR:
    case OPCG_SHL:
    case OPCG_SHR: {
      // Small sizes shift in 32-bit registers and allow amounts up to 31. An amount of 0 is
      // emitted as a plain move, and bits beyond the mask are an internal error.
      const int64_t mask = is_64bit_size(size) ? 63 : 31;
      if ((a & mask) != 0)
        list.concat(taicpu::op_reg_reg_const(topcg2asmopimm[op], dst, src, a & mask));
      else
        a_load_reg_reg(list, size, size, src, dst);
      if ((a & ~mask) != 0) internalerror(2014112101);
      break;
    }
    case OPCG_ROL:
    case OPCG_ROR: {
      int64_t width = 0;
      if (size == OS_32 || size == OS_S32) {
        if (a >= 32) internalerror(2014112102);
        width = 32;
      } else if (is_64bit_size(size)) {
        if (a >= 64) internalerror(2014112103);
        width = 64;
      } else {
        internalerror(2014112104);
      }
      // Only the rotation to the right exists, so rotating left by 8 in 32 bits is emitted as ror
      // #24.
      if (op == OPCG_ROL) a = width - a;
      list.concat(taicpu::op_reg_reg_const(A_ROR, dst, src, a));
      break;
    }
    default: internalerror(2014111403);
  }
  // Reached by the operations that break out of the switch; those that return have a finished
  // result or had it adjusted by the register form.
  maybeadjustresult(list, op, size, dst);
}

void tcgaarch64::a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, TRegister src1,
                                                TRegister src2, TRegister dst, bool setflags,
                                                tlocation& ovloc) {
  location_reset(ovloc, LOC_VOID, OS_NO);
  // Only 64-bit operations report flags here. Smaller ones fall through to the plain form, with
  // ovloc left at LOC_VOID.
  if (setflags && is_64bit_size(size)) {
    switch (op) {
      case OPCG_ADD:
      case OPCG_SUB:
        list.concat(setoppostfix(taicpu::op_reg_reg_reg(topcg2asmopreg[op], dst, src2, src1), PF_S));
        set_flags_location(ovloc, addsub_overflow_flags(op, size));
        return;
      case OPCG_UDIV:
      case OPCG_SDIV: internalerror(2014122101);
      case OPCG_SMUL: {
        const TRegister h = getintregister(list, OS_64);
        // The high half is taken before dst is written, since dst may be one of the sources.
        list.concat(taicpu::op_reg_reg_reg(A_SMULH, h, src2, src1));
        a_op_reg_reg_reg(list, op, size, src1, src2, dst);
        const TRegister s = getintregister(list, OS_64);
        // A signed product fits when its high half merely repeats the sign of the low half. 2^62
        // times 2 has a high half of 0, but the low half's sign spreads to -1, so they differ and
        // F_NE reports the overflow.
        a_op_const_reg_reg(list, OPCG_SAR, OS_S64, 63, dst, s);
        list.concat(taicpu::op_reg_reg(A_CMP, h, s));
        set_flags_location(ovloc, F_NE);
        return;
      }
      case OPCG_UMUL: {
        const TRegister h = getintregister(list, OS_64);
        // An unsigned product fits only when its high half is 0.
        list.concat(taicpu::op_reg_reg_reg(A_UMULH, h, src2, src1));
        list.concat(taicpu::op_reg_const(A_CMP, h, 0));
        set_flags_location(ovloc, F_NE);
        // The low half is still to be computed by the common line below. A plain multiplication
        // does not touch the flags, so the comparison stays valid.
        break;
      }
      default: internalerror(2019050936);
    }
  }
  a_op_reg_reg_reg(list, op, size, src1, src2, dst);
}

// ---------------------------------------------------------------------------
// Comparisons and jumps.

void tcgaarch64::a_cmp_const_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, TRegister reg,
                                       TAsmLabel* l) {
  // The constant as the comparison width sees it.  A negative one is
  // compared by adding its magnitude, which sets the same flags -- except
  // for the lowest value of the width, whose magnitude does not exist
  // there: it is compared as it is.
  const bool wide = is_64bit_size(size);
  // Compared at 32 bits, the constant 0xFFFFFFFF is -1 and is emitted as cmn with 1, which needs
  // no scratch register.
  const int64_t v = wide ? a : static_cast<int32_t>(a);
  const int64_t lowest = wide ? INT64_MIN : INT32_MIN;
  if (v < 0 && v != lowest)
    handle_reg_imm12_reg(list, A_CMN, size, reg, -v, REG_NONE, REG_NONE, false, false);
  else
    handle_reg_imm12_reg(list, A_CMP, size, reg, wide ? v : static_cast<int64_t>(static_cast<uint32_t>(v)),
                         REG_NONE, REG_NONE, false, false);
  a_jmp_cond(list, cmp_op, l);
}

void tcgaarch64::a_cmp_reg_reg_label(TAsmList& list, TCgSize /*size*/, topcmp cmp_op, TRegister reg1,
                                     TRegister reg2, TAsmLabel* l) {
  // The operands are reversed: the jump is taken when reg2 cmp_op reg1 holds.
  list.concat(taicpu::op_reg_reg(A_CMP, reg2, reg1));
  a_jmp_cond(list, cmp_op, l);
}

void tcgaarch64::a_jmp_cond(TAsmList& list, topcmp cond, TAsmLabel* l) {
  list.concat(jump(taicpu::op_cond_sym(A_B, topcmp2asmcond[cond], l)));
}

void tcgaarch64::a_jmp_flags(TAsmList& list, tresflags f, TAsmLabel* l) {
  list.concat(jump(taicpu::op_cond_sym(A_B, flags_to_cond(f), l)));
}

void tcgaarch64::a_jmp_always(TAsmList& list, TAsmLabel* l) {
  // A detached label of the module's data (asmlist/aasmdata.h) and a label
  // of its symbol dictionary are what a lookup of their name finds (label
  // numbers are unique), so they are used as they are, and the jump's
  // operand is their one reference, as a conditional jump's is: a label
  // whose jumps the peephole optimiser removes is then seen unused, and no
  // longer keeps the jumps around it from being folded.  Another label goes
  // through the lookup.  The name is copied before the dictionary can
  // change, so its view will do.
  TAsmSymbol* sym = l;
  if (!current_asmdata->holds_detached(l) && l->owner() != current_asmdata->asmsymboldict.get())
    sym = current_asmdata->refasmsymbol(l->getnameview(), AT_FUNCTION, false);
  list.concat(jump(taicpu::op_sym(A_B, sym)));
}

void tcgaarch64::a_jmp_name(TAsmList& list, const std::string& s) {
  TAsmSymbol* sym = current_asmdata->refasmsymbol(s, AT_FUNCTION, false);
  list.concat(jump(taicpu::op_sym(A_B, sym)));
}

void tcgaarch64::g_flags2reg(TAsmList& list, TCgSize /*size*/, tresflags f, TRegister reg) {
  // Leaves 1 when the condition holds and 0 otherwise.
  list.concat(taicpu::op_reg_cond(A_CSET, reg, flags_to_cond(f)));
}

void tcgaarch64::g_overflowcheck(TAsmList& /*list*/, const tlocation& /*loc*/, tdef* /*def*/) {
  // An overflow can be checked only with the location of its flags, which g_overflowcheck_loc
  // receives.
  internalerror(2014112303);
}

void tcgaarch64::g_overflowcheck_loc(TAsmList& list, const tlocation& /*loc*/, tdef* /*def*/,
                                     const tlocation& ovloc) {
  if (!current_settings.localswitches.contains(ls_check_overflow)) return;
  // The flags set by the arithmetic must still be intact here, so no instruction that changes them
  // may come between the two.
  if (ovloc.loc != LOC_FLAGS) internalerror(2014112304);
  TAsmLabel* hl = nullptr;
  current_asmdata->getjumplabel(hl);
  tresflags f = static_cast<tresflags>(ovloc.flags_condition);
  // The inverted condition jumps over the call, so the normal path runs just one branch.
  inverse_flags(f);
  a_jmp_flags(list, f, hl);
  a_call_name(list, "ZRK_OVERFLOW", false);
  a_label(list, hl);
}

void tcgaarch64::g_profilecode(TAsmList& list) {
  if (target_info.system != system_aarch64_linux) internalerror(2020021901);
  // The routine's return address is passed in x0 as the argument. It has to be read before the
  // call, which overwrites the link register.
  a_load_reg_reg(list, OS_64, OS_64, NR_LR, NR_X0);
  a_call_name(list, "_mcount", false);
}

void tcgaarch64::g_check_for_fpu_exception(TAsmList& list, bool force, bool clear) {
  if (!current_settings.localswitches.contains(ls_fpu_exceptions)) return;
  // Without force, the check is emitted only when an operation since the last clearing has marked
  // it as pending.
  if (!force && !current_procinfo->fpu_check_pending) return;
  const TRegister r = getintregister(list, OS_64), t = getintregister(list, OS_64);
  TAsmLabel* raise = nullptr;
  TAsmLabel* done = nullptr;
  current_asmdata->getjumplabel(raise);
  current_asmdata->getjumplabel(done);
  list.concat(taicpu::op_reg_reg(A_MRS, r, NR_FPSR));
  // Bits 0 to 4 and bit 7 are tested apart, because 31 and 128 together (159) are not a constant
  // that a single and can encode.
  list.concat(taicpu::op_reg_reg_const(A_AND, t, r, 31));
  list.concat(jump(taicpu::op_reg_sym_ofs(A_CBNZ, t, raise, 0)));
  list.concat(taicpu::op_reg_reg_const(A_AND, t, r, 128));
  list.concat(jump(taicpu::op_reg_sym_ofs(A_CBZ, t, done, 0)));
  a_label(list, raise);
  // Only the raising path makes the call, but the allocator has to know which registers it
  // destroys, since the code goes on at done.
  const tcpuregisterset volatile_int = paramanager->get_volatile_registers_int(pocall_stdcall);
  alloccpuregisters(list, RT_INT, volatile_int);
  a_call_name(list, "ZRK_THROWFPUEXCEPTION", false);
  dealloccpuregisters(list, RT_INT, volatile_int);
  a_label(list, done);
  if (clear) current_procinfo->fpu_check_pending = false;
}

// Saving and restoring are part of g_proc_entry and g_proc_exit here, through save_regs and
// load_regs.
void tcgaarch64::g_save_registers(TAsmList& /*list*/) {}
void tcgaarch64::g_restore_registers(TAsmList& /*list*/) {}
void tcgaarch64::g_maybe_got_init(TAsmList& /*list*/) {}

void tcgaarch64::g_adjust_self_value(TAsmList& /*list*/, tabstractprocdef* /*procdef*/, int64_t /*ioffset*/) {
  internalerror(2013020102);
}

// ---------------------------------------------------------------------------
// Routine entry and exit.

namespace {

treference stack_push_ref() {
  treference r;
  reference_reset_base(r, NR_SP, -16, ctempposinvalid, 16, {});
  // Pre-indexed by -16, so the store itself lowers sp. Moving in steps of 16 keeps sp aligned as
  // the processor requires.
  r.index_mode = AM_PREINDEXED;
  return r;
}

treference stack_pop_ref() {
  treference r;
  reference_reset_base(r, NR_SP, 16, ctempposinvalid, 16, {});
  // The counterpart of the push: the load reads at sp and then raises it by 16.
  r.index_mode = AM_POSTINDEXED;
  return r;
}

// The used registers of a range in ascending order.
std::vector<TSuperRegister> used_in_range(const tcpuregisterset& used, TSuperRegister low,
                                          TSuperRegister high) {
  std::vector<TSuperRegister> regs;
  // The ascending order is what save_regs, load_regs and the call-frame notes all rely on to agree
  // about the slots.
  for (TSuperRegister r = low; r <= high; ++r)
    if (used.contains(r)) regs.push_back(r);
  return regs;
}

// Windows pairs a register with the next used one only when their numbers
// are consecutive; a slot holds a pair or one register.
std::vector<std::vector<TSuperRegister>> windows_slots(const std::vector<TSuperRegister>& regs) {
  std::vector<std::vector<TSuperRegister>> slots;
  for (size_t i = 0; i < regs.size(); ++i) {
    // Registers 19, 20 and 22 give the slots {19, 20} and {22}. The extra step below skips the
    // register already paired.
    if (i + 1 < regs.size() && regs[i + 1] == regs[i] + 1) {
      slots.push_back({regs[i], regs[i + 1]});
      ++i;
    } else {
      slots.push_back({regs[i]});
    }
  }
  return slots;
}

tasmsehdirective seh_save_directive(tregistertype rt, bool pair) {
  if (rt == RT_INT) return pair ? ash_saveregp_x : ash_savereg_x;
  if (rt == RT_MM) return pair ? ash_savefregp_x : ash_savefreg_x;
  internalerror(2020041304);
}

// Rebases the locals and parameters addressed from sp onto x29.
void rebase_locals(TSymtable* st, int64_t total) {
  if (!st) return;
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    auto* sym = st->symbols.at<tsym>(i);
    if (!isa<tlocalvarsym>(sym) && !isa<tparavarsym>(sym)) continue;
    tlocation& loc = cast<tabstractnormalvarsym>(sym)->localloc;
    // Locals held in registers, or addressed through another base, stay as they are.
    if (loc.loc != LOC_REFERENCE || loc.reference.base != NR_SP) continue;
    loc.reference.base = NR_FP;
    // x29 lies total bytes above the final sp. With a total of 64, offset 16 from sp becomes
    // offset -48 from x29.
    loc.reference.offset -= total;
  }
}

}  // namespace

texceptfilterframeproc gen_load_frame_for_exceptfilter = no_exceptfilter_frame;

// Pushes the used registers of the range, 16 bytes per slot, and returns the number of bytes
// pushed. load_regs must be called with the same range and the same used set to find them again.
int32_t tcgaarch64::save_regs(TAsmList& list, tregistertype rt, TSuperRegister low, TSuperRegister high,
                              tsubregister sub) {
  const std::vector<TSuperRegister> regs = used_in_range(used_registers(rt), low, high);
  if (is_windows()) {
    const std::vector<std::vector<TSuperRegister>> slots = windows_slots(regs);
    for (const std::vector<TSuperRegister>& slot : slots) {
      const TRegister r = newreg(rt, slot[0], sub);
      if (slot.size() == 2)
        list.concat(taicpu::op_reg_reg_ref(A_STP, r, newreg(rt, slot[1], sub), stack_push_ref()));
      else
        list.concat(taicpu::op_reg_ref(A_STR, r, stack_push_ref()));
      // Every push is followed by its own directive, so that the unwind data describes the
      // prologue step by step.
      list.concat(cai_seh_directive->create_reg_offset(seh_save_directive(rt, slot.size() == 2), r, 16));
    }
    return static_cast<int32_t>(16 * slots.size());
  }
  for (size_t i = 0; i < regs.size(); i += 2) {
    const TRegister first = newreg(rt, regs[i], sub);
    // With an odd count the last register is stored twice to fill its slot: 19, 20 and 21 take two
    // pairs and 32 bytes.
    const TRegister second = i + 1 < regs.size() ? newreg(rt, regs[i + 1], sub) : first;
    list.concat(taicpu::op_reg_reg_ref(A_STP, first, second, stack_push_ref()));
  }
  return static_cast<int32_t>(16 * ((regs.size() + 1) / 2));
}

void tcgaarch64::load_regs(TAsmList& list, tregistertype rt, TSuperRegister low, TSuperRegister high,
                           tsubregister sub) {
  const std::vector<TSuperRegister> regs = used_in_range(used_registers(rt), low, high);
  if (is_windows()) {
    const std::vector<std::vector<TSuperRegister>> slots = windows_slots(regs);
    // The slots are popped in the opposite order of their pushes.
    for (auto s = slots.rbegin(); s != slots.rend(); ++s) {
      const TRegister r = newreg(rt, (*s)[0], sub);
      if (s->size() == 2)
        list.concat(taicpu::op_reg_reg_ref(A_LDP, r, newreg(rt, (*s)[1], sub), stack_pop_ref()));
      else
        list.concat(taicpu::op_reg_ref(A_LDR, r, stack_pop_ref()));
    }
    return;
  }
  size_t n = regs.size();
  // The odd register was pushed last and so comes off first. A single load is used, as a pair load
  // into the same register twice is not allowed; it still raises sp by 16.
  if (n % 2 == 1) {
    list.concat(taicpu::op_reg_ref(A_LDR, newreg(rt, regs[n - 1], sub), stack_pop_ref()));
    --n;
  }
  for (; n >= 2; n -= 2)
    list.concat(taicpu::op_reg_reg_ref(A_LDP, newreg(rt, regs[n - 2], sub), newreg(rt, regs[n - 1], sub),
                                       stack_pop_ref()));
  if (n != 0) internalerror(2014112602);
}

namespace {

// Whether an instruction calls, or reads or writes x29, x30 or sp: a
// routine with such an instruction keeps its frame record.
bool touches_frame(const tai_cpu_abstract& instr) {
  if (is_call_op(instr.opcode)) return true;
  auto frame_reg = [](TRegister r) {
    // Vector registers are ruled out first, because v29 and v30 share their numbers with x29 and
    // x30.
    if (r == REG_NONE || getregtype(r) != RT_INT) return false;
    const TSuperRegister s = getsupreg(r);
    return s == getsupreg(NR_FP) || s == getsupreg(NR_LR) || s == RS_SP;
  };
  for (uint8_t i = 0; i < instr.ops; ++i) {
    const toper& o = *instr.oper[i].get();
    switch (o.typ) {
      case top_reg:
        if (frame_reg(o.reg)) return true;
        break;
      case top_ref:
        if (frame_reg(o.ref->base) || frame_reg(o.ref->index)) return true;
        break;
      case top_regset:
        if (frame_reg(o.regset.firstreg)) return true;
        break;
      case top_indexedreg:
        if (frame_reg(o.indexedreg.reg)) return true;
        break;
      case top_local:
        // A local operand counts as a use of the frame, whatever it refers to.
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

// With STACKFRAME on, a routine that makes no call, has no locals, spills
// or saved registers, and never names x29, x30 or sp in its (allocated)
// body runs without a frame record: x30 keeps the return address.
bool tcgaarch64::frame_can_be_left_out(int32_t localsize) const {
  const tprocinfo& pi = *current_procinfo;
  if (!current_settings.optimizerswitches.contains(cs_opt_stackframe) || is_windows() || localsize != 0)
    return false;
  // With debug information the frame record is kept.
  if (current_settings.module_switches.contains(ms_debuginfo)) return false;
  if (!pi.procdef || !pi.code_list || pi.has_nestedprocs()) return false;
  if (pi.procdef->routine_kind == potype_program_init || pi.procdef->routine_kind == potype_exception_filter)
    return false;
  for (tprocinfoflag f : {pi_has_assembler_block, pi_uses_exceptions, pi_needs_implicit_finally,
                          pi_has_implicit_finally, pi_has_interproclabel})
    if (pi.flags.contains(f)) return false;
  // x19 to x28 and v8 to v15 are the registers a routine must preserve. If one is used it has to
  // be saved, and that needs stack space.
  if (!used_in_range(used_registers(RT_INT), 19, 28).empty() ||
      !used_in_range(used_registers(RT_MM), 8, 15).empty())
    return false;
  // The scan of the whole body comes last, after the cheap tests have ruled out most of the
  // unsuitable routines.
  for (tai* p = first_tai(*pi.code_list); p; p = p->next_tai())
    if (p->kind == ait_instruction && touches_frame(*cast<tai_cpu_abstract>(p))) return false;
  return true;
}

void tcgaarch64::g_proc_entry(TAsmList& list, int32_t localsize, bool nostackframe) {
  tprocinfo& pi = *current_procinfo;
  if (!nostackframe && frame_can_be_left_out(localsize)) {
    // Remembered for g_proc_exit, which must skip the frame exactly when the entry did.
    pi.frame_left_out = true;
    nostackframe = true;
  }
  // Marks the place in front of the prologue, where the ash_proc directive is put at the end once
  // it is known to be needed.
  tai* before = last_tai(list);
  // Read before the Windows branch below sets the flag itself.
  const bool had_unwind_info = pi.flags.contains(pi_has_unwind_info);
  if (!nostackframe) {
    // Rounded up so that sp stays a multiple of 16: 40 bytes of locals take 48.
    localsize = static_cast<int32_t>(align_away(localsize, 16));
    if (is_windows()) pi.flags.include(pi_has_unwind_info);
    list.concat(taicpu::op_reg_reg_ref(A_STP, NR_FP, NR_LR, stack_push_ref()));
    cfi_frame_record_pushed(list);
    if (is_windows()) list.concat(cai_seh_directive->create_offset(ash_savefplr_x, 16));
    if (pi.procdef && pi.procdef->routine_kind == potype_exception_filter) {
      gen_load_frame_for_exceptfilter(list);
      // Its own temporaries come from its parent's allocator, at the
      // parent's offsets from sp: its frame holds them as well as its
      // outgoing arguments.
      localsize = static_cast<int32_t>(std::max<int64_t>(localsize, pi.max_outgoing_args_size));
    } else {
      // x29 now points at the frame record and stays there, while sp goes on down for saved
      // registers and locals.
      a_load_reg_reg(list, OS_64, OS_64, NR_SP, NR_FP);
      cfi_frame_pointer_set(list);
      if (is_windows()) list.concat(cai_seh_directive->create(ash_setfp));
    }
    // The distance from x29 down to the final sp: 48 bytes of locals and three saved integer
    // registers, which take 32, make 80.
    const int64_t total =
        localsize + save_regs(list, RT_INT, 19, 28, R_SUBQ) + save_regs(list, RT_MM, 8, 15, R_SUBMMD);
    if (!is_windows()) {
      // The saved registers in pairs below the frame record, the CFA
      // being 16 above it.
      int64_t below = 16;
      for (auto [rt, low, high, sub] : {std::tuple{RT_INT, TSuperRegister(19), TSuperRegister(28), R_SUBQ},
                                        std::tuple{RT_MM, TSuperRegister(8), TSuperRegister(15), R_SUBMMD}}) {
        const std::vector<TSuperRegister> regs = used_in_range(used_registers(rt), low, high);
        for (size_t i = 0; i < regs.size(); i += 2) {
          // Starting from 16 for the frame record, the first pair lies at CFA - 32 and CFA - 24,
          // the next at CFA - 48 and CFA - 40.
          below += 16;
          cfi_register_saved(list, newreg(rt, regs[i], sub), -below);
          if (i + 1 < regs.size()) cfi_register_saved(list, newreg(rt, regs[i + 1], sub), -below + 8);
        }
      }
    }
    // An exception filter may have raised the size to that of its outgoing arguments, so it is
    // rounded again.
    localsize = static_cast<int32_t>(align_away(localsize, 16));
    // The exit has to raise sp by this same amount.
    pi.local_area_size = localsize;
    if (localsize != 0) {
      // Registers are already assigned at this point, so a frame size that fits no immediate form
      // goes through the fixed scratch register NR_IP0.
      handle_reg_imm12_reg(list, A_SUB, OS_64, NR_SP, localsize, NR_SP, NR_IP0, false, true);
      if (is_windows())
        list.concat(cai_seh_directive->create_offset(ash_stackalloc, static_cast<uint32_t>(localsize)));
    }
    const bool windows_frames = is_windows() && (pi.flags.contains(pi_uses_exceptions) ||
                                                 pi.flags.contains(pi_needs_implicit_finally) ||
                                                 pi.flags.contains(pi_has_implicit_finally));
    // Nested routines and handlers reach these variables from outside the body, where this
    // routine's sp is no usable base. x29 is, so the locals and parameters are moved over to it.
    if (pi.procdef && (pi.has_nestedprocs() || windows_frames)) {
      rebase_locals(pi.procdef->local_table, total);
      rebase_locals(pi.procdef->param_table.get(), total);
      pi.frame_rebase_offset = total;
    }
  }
  if (!pi.flags.contains(pi_has_unwind_info)) return;
  const std::string name = pi.procdef ? pi.procdef->mangledname() : std::string();
  tai_seh_directive* proc = cai_seh_directive->create_name(ash_proc, name);
  // A null item means that the list was empty when the prologue began, so the directive becomes
  // its first entry.
  if (before)
    list.insertafter(proc, before);
  else
    list.insert(proc);
  ++list.section_count;
  if (had_unwind_info) return;
  tai_seh_directive* endprologue = cai_seh_directive->create(ash_endprologue);
  if (pi.prologue_end_item && pi.code_list)
    pi.code_list->insertafter(endprologue, pi.prologue_end_item);
  else
    list.concat(endprologue);
}

void tcgaarch64::g_local_unwind(TAsmList& list, TAsmLabel* l) {
  if (!is_windows()) {
    tcg::g_local_unwind(list, l);
    return;
  }
  // The label's address is taken: no optimisation may drop it.
  l->increfs();
  // All registers count as used across the call, so no value is kept in one over the unwinding.
  allocallcpuregisters(list);
  treference ref;
  reference_reset_symbol(ref, l, 0, 4, {});
  a_loadaddr_ref_reg(list, ref, NR_X0);
  a_call_name(list, "ZRK_LOCAL_UNWIND", false);
  deallocallcpuregisters(list);
  // The routine goes on at the target: the jump gives the register
  // allocator that edge.
  a_jmp_always(list, l);
}

void tcgaarch64::g_proc_exit(TAsmList& list, int32_t /*parasize*/, bool nostackframe) {
  // The callee never pops its parameters, so parasize is not used.  The
  // frame is torn down in every routine, the main program's included, so
  // that its exit is right even should the run-time exit routine return.
  tprocinfo& pi = *current_procinfo;
  if (pi.frame_left_out) nostackframe = true;
  if (!nostackframe) {
    // The same ranges as in the entry. Changing one side alone would leave saved registers on the
    // stack.
    const bool saved = !used_in_range(used_registers(RT_INT), 19, 28).empty() ||
                       !used_in_range(used_registers(RT_MM), 8, 15).empty();
    // The pops expect sp at the last register pushed, so it is raised by the size of the locals
    // alone. With nothing saved, x29 already marks the frame record and sp can be set from it,
    // whatever the size.
    if (saved) {
      if (pi.local_area_size != 0)
        handle_reg_imm12_reg(list, A_ADD, OS_64, NR_SP, pi.local_area_size, NR_SP, NR_IP0, false, true);
      load_regs(list, RT_MM, 8, 15, R_SUBMMD);
      load_regs(list, RT_INT, 19, 28, R_SUBQ);
    } else if (pi.local_area_size != 0) {
      // An exception filter's x29 is its parent's frame, not its own.
      if (pi.procdef && pi.procdef->routine_kind == potype_exception_filter)
        handle_reg_imm12_reg(list, A_ADD, OS_64, NR_SP, pi.local_area_size, NR_SP, NR_IP0, false, true);
      else
        a_load_reg_reg(list, OS_64, OS_64, NR_FP, NR_SP);
    }
    cfi_epilogue_start(list);
    list.concat(taicpu::op_reg_reg_ref(A_LDP, NR_FP, NR_LR, stack_pop_ref()));
    cfi_frame_record_popped(list);
  }
  list.concat(taicpu::op_none(A_RET));
  // Comes after the return, as the restored state applies to the code that follows it.
  if (!nostackframe) cfi_epilogue_end(list);
  if (pi.flags.contains(pi_has_unwind_info)) {
    // The routine's exception scopes become the handler data of its unwind
    // data.  Every routine state of this back end is a tcpuprocinfo.
    static_cast<tcpuprocinfo&>(pi).dump_scopes(list);
    list.concat(cai_seh_directive->create(ash_endproc));
  }
}

// ---------------------------------------------------------------------------
// Block copies.

namespace {

// The state of one reference of a block copy.
struct tcopyref {
  treference ref;
  bool replaced = false;  // its base register is a private copy
};

void advance_copy_ref(treference& ref, int64_t n) {
  switch (ref.index_mode) {
    case AM_OFFSET: ref.offset += n; break;
    case AM_PREINDEXED:
      ref.offset = 0;
      ref.index_mode = AM_OFFSET;
      break;
    // The access has already moved the base itself.
    case AM_POSTINDEXED: break;
  }
}

bool is_pair_op(tasmop op) { return op == A_LDP || op == A_STP; }

// The unit of a block copy for an alignment of 1, 2, 4 or more (taken as 8).
struct tcopyunit {
  TCgSize size;
  toppostfix postfix;
};

tcopyunit copy_unit(int64_t& align) {
  switch (align) {
    case 1: return {OS_8, PF_B};
    case 2: return {OS_16, PF_H};
    case 4: return {OS_32, PF_None};
    // Also sets the caller's align to 8, so that the limits computed from it later match the unit.
    default: align = 8; return {OS_64, PF_None};
  }
}

// One block copy in whole units (single or paired accesses), then a tail
// of fewer than 16 bytes.
struct tblockcopy {
  tcgaarch64& cg;
  TAsmList& list;
  TCgSize unit;
  toppostfix postfix;
  bool pairs;
  int64_t unitbytes;

  // Pairs have no byte or halfword form, so the postfix matters for single accesses alone.
  toppostfix unit_postfix() const { return pairs ? PF_None : postfix; }

  // Prepares a reference for the loop: post-increment mode, its base a
  // private copy.
  void prepare_post(tasmop op, tcopyref& c) const {
    const int64_t step = is_pair_op(op) ? 2 * unitbytes : unitbytes;
    // A trial reference that shows whether the post-incremented form would be encodable, without
    // touching the real one.
    treference probe = c.ref;
    probe.index_mode = AM_POSTINDEXED;
    probe.offset = step;
    const bool reuse = c.ref.index_mode == AM_POSTINDEXED ||
                       (c.ref.offset == 0 && c.ref.index == REG_NONE && c.ref.symbol == nullptr &&
                        simple_ref_type(op, unit, unit_postfix(), probe) == sr_simple);
    if (reuse) {
      c.ref.offset = step;
      c.ref.index_mode = AM_POSTINDEXED;
      if (!c.replaced) {
        // The loop advances the base register with every access, so it must not work on the
        // caller's own register.
        const TRegister copy = cg.getaddressregister(list);
        cg.a_load_reg_reg(list, OS_64, OS_64, c.ref.base, copy);
        c.ref.base = copy;
        c.replaced = true;
      }
      return;
    }
    const TRegister addr = cg.getaddressregister(list);
    // An offset, index or symbol cannot be combined with post-increment, so the full address is
    // computed into a new register first.
    cg.a_loadaddr_ref_reg(list, c.ref, addr);
    c.replaced = true;
    rebase_reference(c.ref, addr, step);
    c.ref.index_mode = AM_POSTINDEXED;
  }

  // Prepares a reference for unrolled accesses: plain mode; op may switch
  // between the scaled and unscaled single forms.
  void prepare_plain(tasmop& op, TCgSize size, toppostfix pf, tcopyref& c) const {
    c.ref.index_mode = AM_OFFSET;
    cg.make_simple_ref(list, op, size, pf, c.ref, REG_NONE);
    const int64_t sz = cgsize_bytes(size);
    // The limits stay below what the instructions can encode, to leave room for the offsets that
    // advance_copy_ref adds during the copy: 448 for pairs of 8-byte registers, 191 for unscaled
    // 8-byte accesses.
    int64_t oplimit = 4088 * sz;
    if (is_pair_op(op)) oplimit = 56 * sz;
    if (op == A_LDUR || op == A_STUR) oplimit = 255 - 8 * sz;
    if (c.ref.index == REG_NONE && c.ref.offset < oplimit) return;
    const TRegister addr = cg.getaddressregister(list);
    cg.a_loadaddr_ref_reg(list, c.ref, addr);
    c.replaced = true;
    // The new base holds the full address, so the copy starts again at offset 0.
    rebase_reference(c.ref, addr, 0);
  }

  // One access of the copy.
  void access(tasmop op, toppostfix pf, TRegister r1, TRegister r2, const treference& ref) const {
    if (is_pair_op(op))
      list.concat(taicpu::op_reg_reg_ref(op, r1, r2, ref));
    else
      list.concat(setoppostfix(taicpu::op_reg_ref(op, r1, ref), pf));
  }

  // A counted loop over the whole units; returns the bytes it copies.
  int64_t copy_loop(tcopyref& s, tcopyref& d, int64_t len, tasmop loadop, tasmop storeop) const {
    // The references must be ready before the label is placed; otherwise their set-up would be
    // repeated in every round.
    prepare_post(loadop, s);
    prepare_post(storeop, d);
    TAsmLabel* again = nullptr;
    current_asmdata->getjumplabel(again);
    const TRegister counter = cg.getintregister(list, OS_32);
    // Rounded down to full rounds: 40 bytes in pairs of 8 give 2 rounds and 32 bytes, and the
    // other 8 are left to the tail.
    const int64_t iterations = pairs ? len / unitbytes / 2 : len / unitbytes;
    cg.a_load_const_reg(list, OS_32, iterations, counter);
    cg.a_label(list, again);
    // The counter is lowered before it is tested, so the loop runs at least once and needs one or
    // more iterations.
    cg.a_op_const_reg(list, OPCG_SUB, OS_32, 1, counter);
    const TRegister r1 = cg.getintregister(list, unit);
    const TRegister r2 = pairs ? cg.getintregister(list, unit) : REG_NONE;
    access(loadop, postfix, r1, r2, s.ref);
    access(storeop, postfix, r1, r2, d.ref);
    list.concat(jump(taicpu::op_reg_sym_ofs(A_CBNZ, counter, again, 0)));
    return iterations * unitbytes * (pairs ? 2 : 1);
  }

  // The first and the last whole unit decide between the scaled and the
  // unscaled single forms.
  tasmop choose_unrolled_op(tasmop op, tcopyref& c, int64_t lastoffset) const {
    const tasmop alternative = op == A_LDR ? A_LDUR : op == A_STR ? A_STUR : A_NONE;
    // Offsets only grow during the copy, so if both ends are encodable, those between them are
    // taken to be.
    const treference last = offset_ref(c.ref, lastoffset);
    const auto simple = [&](tasmop o, const treference& r) {
      return simple_ref_type(o, unit, unit_postfix(), r) == sr_simple;
    };
    // The unscaled form is chosen only when it fits both ends and the scaled one does not, for
    // instance at a small negative offset. It then saves computing the address.
    if (alternative != A_NONE && simple(alternative, c.ref) && simple(alternative, last) &&
        !(simple(op, c.ref) && simple(op, last)))
      return alternative;
    prepare_plain(op, unit, unit_postfix(), c);
    return op;
  }

  // All loads of the whole units, then all stores; returns the bytes copied.
  int64_t copy_unrolled(tcopyref& s, tcopyref& d, int64_t len, tasmop loadop, tasmop storeop) const {
    // With 29 bytes and 8-byte units this gives 24, and the last unit starts at 16.
    const int64_t whole = len - len % unitbytes;
    const int64_t lastoffset = whole > 0 ? whole - unitbytes : 0;
    const tasmop lop = choose_unrolled_op(loadop, s, lastoffset),
                 sop = choose_unrolled_op(storeop, d, lastoffset);
    int64_t count = len / unitbytes;
    // Pairs need an even number of units: 3 become 2, and the third is copied by the tail.
    if (pairs) count &= ~int64_t{1};
    std::vector<TRegister> regs;
    // One register for each unit, since all loads are emitted before the first store.
    for (int64_t i = 0; i < count; ++i) regs.push_back(cg.getintregister(list, unit));
    const int64_t step = pairs ? 2 : 1;
    for (int64_t i = 0; i < count; i += step) {
      access(lop, postfix, regs[i], pairs ? regs[i + 1] : REG_NONE, s.ref);
      advance_copy_ref(s.ref, step * unitbytes);
    }
    for (int64_t i = 0; i < count; i += step) {
      access(sop, postfix, regs[i], pairs ? regs[i + 1] : REG_NONE, d.ref);
      advance_copy_ref(d.ref, step * unitbytes);
    }
    return count * unitbytes;
  }

  // The tail of fewer than 16 bytes: 8, 4, 2 and 1 byte pieces.
  void copy_tail(tcopyref& s, tcopyref& d, int64_t len) const {
    // After a loop the base already points just past the copied bytes, so the tail goes on from
    // offset 0 in plain mode.
    for (tcopyref* c : {&s, &d})
      if (c->ref.index_mode == AM_POSTINDEXED) rebase_reference(c->ref, c->ref.base, 0);
    struct tailpiece {
      int64_t bytes;
      TCgSize size;
      toppostfix postfix;
    };
    static constexpr tailpiece tailpieces[] = {
        {8, OS_64, PF_None}, {4, OS_32, PF_None}, {2, OS_16, PF_H}, {1, OS_8, PF_B}};
    for (const tailpiece& t : tailpieces) {
      // Each size is needed at most once, as len is below 16: 13 bytes are copied as 8, 4 and 1.
      if (len < t.bytes) continue;
      tasmop lop = A_LDR, sop = A_STR;
      // Prepared again for every piece, because the encodable offsets depend on the size of the
      // access.
      prepare_plain(lop, t.size, t.postfix, s);
      prepare_plain(sop, t.size, t.postfix, d);
      const TRegister r = cg.getintregister(list, t.size);
      access(lop, t.postfix, r, REG_NONE, s.ref);
      access(sop, t.postfix, r, REG_NONE, d.ref);
      advance_copy_ref(s.ref, t.bytes);
      advance_copy_ref(d.ref, t.bytes);
      len -= t.bytes;
    }
  }
};

}  // namespace

// Picks the cheapest way to copy len bytes: one load and store, an unrolled sequence, a loop, or a
// call of the move routine. Single and paired accesses are chosen by the alignment that both sides
// share.
void tcgaarch64::g_concatcopy(TAsmList& list, const treference& source, const treference& dest, int64_t len) {
  if (len == 0) return;
  // An unknown alignment is taken as 1.
  const int32_t salign = source.alignment ? source.alignment : 1;
  const int32_t dalign = dest.alignment ? dest.alignment : 1;
  int64_t align = std::max<int32_t>(newalignment(salign, dalign), 1);
  if ((len == 1 || len == 2 || len == 4 || len == 8) &&
      (align >= len / 2 || salign == len || dalign == len)) {
    // A size that one register holds is copied in one step when the alignment covers at least half
    // of it or one side is fully aligned. Four bytes at a common alignment of 2 qualify.
    const TCgSize s = int_cgsize(len);
    a_load_ref_ref(list, s, s, source, dest);
    return;
  }
  while (align > len) align /= 2;
  const tcopyunit unit = copy_unit(align);
  const int64_t unitbytes = cgsize_bytes(unit.size);
  // Pairs need units of at least 4 bytes and enough data for two of them.
  const bool pairs = !(align < 4 || len < 2 * align);
  // The largest size that is unrolled: 64 bytes with 8-byte pairs, or 32 when optimising for size.
  int64_t limit = (pairs ? 8 : 4) * unitbytes;
  if (current_settings.optimizerswitches.contains(cs_opt_size)) limit /= 2;
  // Both bounds matter. At alignment 1 the limit is 4 bytes, so 5 to 8 bytes are copied by the
  // loop and 9 or more by the call.
  if (len > limit && len > 8 * align) {
    g_concatcopy_move(list, source, dest, len);
    return;
  }
  const tasmop loadop = pairs ? A_LDP : A_LDR, storeop = pairs ? A_STP : A_STR;
  const tblockcopy copy{*this, list, unit.size, unit.postfix, pairs, unitbytes};
  tcopyref s{source}, d{dest};
  if (len > limit)
    len -= copy.copy_loop(s, d, len, loadop, storeop);
  else
    len -= copy.copy_unrolled(s, d, len, loadop, storeop);
  // The loop and the unrolled copy handle whole units only and have advanced both references, so
  // the tail starts where they stopped.
  copy.copy_tail(s, d, len);
}

void tcgaarch64::g_concatcopy_move(TAsmList& list, const treference& source, const treference& dest,
                                   int64_t len) {
  // The routine is looked up for the places of its parameters; the call itself goes by name.
  tprocdef* move = search_system_proc("MOVE");
  TCGPara paraloc1, paraloc2, paraloc3;
  paramanager->getcgtempparaloc(list, move, 1, paraloc1);
  paramanager->getcgtempparaloc(list, move, 2, paraloc2);
  paramanager->getcgtempparaloc(list, move, 3, paraloc3);
  a_load_const_cgpara(list, OS_S64, len, paraloc3);
  a_loadaddr_ref_cgpara(list, dest, paraloc2);
  a_loadaddr_ref_cgpara(list, source, paraloc1);
  // The parameter registers are released just before the call, so that the volatile set, reserved
  // next, can take them in.
  paramanager->freecgpara(list, paraloc3);
  paramanager->freecgpara(list, paraloc2);
  paramanager->freecgpara(list, paraloc1);
  const tcpuregisterset volatile_int = paramanager->get_volatile_registers_int(pocall_stdcall);
  const tcpuregisterset volatile_mm = paramanager->get_volatile_registers_mm(pocall_stdcall);
  // Integer and vector registers are both reserved, so that the allocator keeps no live value in a
  // register the call may change.
  alloccpuregisters(list, RT_INT, volatile_int);
  alloccpuregisters(list, RT_MM, volatile_mm);
  a_call_name(list, "ZRK_MOVE", false);
  dealloccpuregisters(list, RT_MM, volatile_mm);
  dealloccpuregisters(list, RT_INT, volatile_int);
  paraloc3.done();
  paraloc2.done();
  paraloc1.done();
}

void create_codegen() {
  // Assigning to the global pointers destroys the generators they held before, so pointers to
  // those must not be kept.
  cg = std::make_unique<tcgaarch64>();
  cg128 = std::make_unique<tcg128>();
}

}  // namespace zrk
