// The AArch64 low-level code generator: the instruction selection under
// tcg (codegen/cgobj.h).  Memory references are made encodable only when
// an instruction is emitted (make_simple_ref): symbols are materialised
// with adrp/add or through the GOT, offsets out of range go through a new
// base register, base + index forms are folded when the access cannot
// scale them.  Immediates that an instruction cannot encode are built in
// a register (movz/movn/movk/orr sequences); every instruction written is
// one the GNU assembler accepts.
//
// Frame built by g_proc_entry, from the entry sp downwards (sp stays
// 16-byte aligned throughout):
//   [x29]           old x29, then the return address at [x29 + 8]
//   below           the used callee-saved x19-x28, two per 16-byte slot
//   below           the used callee-saved d8-d15 likewise
//   sp ..           the local area (locals, temporaries, outgoing
//                   arguments), addressed from sp with positive offsets
// Stack arguments of the routine itself lie at x29 + 16 and above.  The
// callee never pops its parameters: g_proc_exit ignores parasize.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "asmlist/aasmcpu.h"
#include "codegen/cgobj.h"

namespace zrk {

// The first virtual register numbers of the allocators (below them: the
// physical registers).
constexpr TSuperRegister first_int_imreg = 33;
constexpr TSuperRegister first_fpu_imreg = 32;
constexpr TSuperRegister first_mm_imreg = 32;

// Opcodes by operation for a register and for an immediate operand.
extern const std::array<tasmop, topcg_count> topcg2asmopreg;
extern const std::array<tasmop, topcg_count> topcg2asmopimm;
// Conditions by comparison.
extern const std::array<tasmcond, topcmp_count> topcmp2asmcond;

class tcgaarch64 : public tcg {
 public:
  void init_register_allocators() override;
  void done_register_allocators() override;
  // Internal error 2014122110: floating-point values live in vector registers.
  TRegister getfpuregister(TAsmList& list, TCgSize size) override;
  // OS_F32: an s register, OS_F64: a d register (internal error
  // 2014102701 for other sizes).
  TRegister getmmregister(TAsmList& list, TCgSize size) override;

  void a_call_name(TAsmList& list, const std::string& s, bool weak) override;
  void a_call_reg(TAsmList& list, TRegister reg) override;

  void a_load_const_reg(TAsmList& list, TCgSize size, int64_t a, TRegister reg) override;
  void a_load_const_ref(TAsmList& list, TCgSize size, int64_t a, const treference& ref) override;
  void a_load_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                      const treference& ref) override;
  void a_load_reg_ref_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                const treference& ref) override;
  void a_load_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                      TRegister reg2) override;
  void a_load_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                      TRegister reg) override;
  void a_load_ref_reg_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                                TRegister reg) override;
  void a_loadaddr_ref_reg(TAsmList& list, const treference& ref, TRegister r) override;
  // dst := the bit number of the highest (reverse) or lowest set bit of
  // src, 255 for a zero source.
  void a_bit_scan_reg_reg(TAsmList& list, bool reverse, TCgSize srcsize, TCgSize dstsize, TRegister src,
                          TRegister dst) override;

  void a_loadfpu_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                         TRegister reg2) override;
  void a_loadfpu_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                         TRegister reg) override;
  void a_loadfpu_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                         const treference& ref) override;
  void a_loadmm_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1, TRegister reg2,
                        pmmshuffle shuffle) override;
  void a_loadmm_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                        TRegister reg, pmmshuffle shuffle) override;
  void a_loadmm_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                        const treference& ref, pmmshuffle shuffle) override;
  void a_opmm_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src, TRegister dst,
                      pmmshuffle shuffle) override;
  void a_loadmm_intreg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister intreg,
                           TRegister mmreg, pmmshuffle shuffle) override;
  void a_loadmm_reg_intreg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister mmreg,
                           TRegister intreg, pmmshuffle shuffle) override;

  void a_op_const_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister reg) override;
  void a_op_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src, TRegister dst) override;
  void a_op_const_reg_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister src,
                          TRegister dst) override;
  void a_op_reg_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src1, TRegister src2,
                        TRegister dst) override;
  void a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister src,
                                        TRegister dst, bool setflags, tlocation& ovloc) override;
  void a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, TRegister src1, TRegister src2,
                                      TRegister dst, bool setflags, tlocation& ovloc) override;

  void a_cmp_const_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, TRegister reg,
                             TAsmLabel* l) override;
  void a_cmp_reg_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, TRegister reg1, TRegister reg2,
                           TAsmLabel* l) override;
  void a_jmp_name(TAsmList& list, const std::string& s) override;
  void a_jmp_always(TAsmList& list, TAsmLabel* l) override;
  void a_jmp_flags(TAsmList& list, tresflags f, TAsmLabel* l) override;
  void g_flags2reg(TAsmList& list, TCgSize size, tresflags f, TRegister reg) override;

  void g_concatcopy(TAsmList& list, const treference& source, const treference& dest, int64_t len) override;
  // Internal error 2014112303: the location form is used.
  void g_overflowcheck(TAsmList& list, const tlocation& loc, tdef* def) override;
  void g_overflowcheck_loc(TAsmList& list, const tlocation& loc, tdef* def, const tlocation& ovloc) override;
  void g_profilecode(TAsmList& list) override;
  void g_proc_entry(TAsmList& list, int32_t localsize, bool nostackframe) override;
  // Whether the routine being finished can run without a frame record.
  bool frame_can_be_left_out(int32_t localsize) const;
  void g_proc_exit(TAsmList& list, int32_t parasize, bool nostackframe) override;
  // On Windows a jump out of a protected range whose finally blocks must
  // run first: the run-time library's ZRK_LOCAL_UNWIND (target address in
  // x0) unwinds the routine's own frame to the target, the unwinder
  // calling the split-out finally routines on the way, and goes on there.
  // Elsewhere a plain jump.
  void g_local_unwind(TAsmList& list, TAsmLabel* l) override;
  // Registers are saved by the prologue: these do nothing.
  void g_save_registers(TAsmList& list) override;
  void g_restore_registers(TAsmList& list) override;
  void g_maybe_got_init(TAsmList& list) override;
  // Internal error 2013020102.
  void g_adjust_self_value(TAsmList& list, tabstractprocdef* procdef, int64_t ioffset) override;
  void g_check_for_fpu_exception(TAsmList& list, bool force, bool clear) override;

  // --- not in the slot list
  // reg with the view of size, no marker.
  static TRegister makeregsize(TRegister reg, TCgSize size) {
    return setsubreg(reg, cgsize2subreg(getregtype(reg), size));
  }
  using tcg::makeregsize;
  // Rewrites ref (and op, between the scaled and unscaled single loads and
  // stores) so that op with a register and ref is encodable; the extra
  // instructions go to list first.  preferred, when given, may become the
  // new base register.
  void make_simple_ref(TAsmList& list, tasmop& op, TCgSize size, toppostfix oppostfix, treference& ref,
                       TRegister preferred);
  // op reg, ref with the postfix, ref made encodable first.
  void handle_load_store(TAsmList& list, tasmop op, TCgSize size, toppostfix oppostfix, TRegister reg,
                         const treference& ref);
  // op dst, src, #a (usedest) or op src, #a: a as imm12, as imm12 shifted
  // by 12, or in a register (tmpreg when given: a physical one is reserved
  // around the use, a virtual one is the caller's scratch register).
  void handle_reg_imm12_reg(TAsmList& list, tasmop op, TCgSize size, TRegister src, int64_t a, TRegister dst,
                            TRegister tmpreg, bool setflags, bool usedest);
  // cmp reg, #0 in the 64-bit view of reg for 8-byte sizes, else the 32-bit one.
  void a_cmp_reg_zero(TAsmList& list, TCgSize size, TRegister reg);
  // Re-normalises an 8- or 16-bit result after an operation that may carry
  // bits beyond its size.
  void maybeadjustresult(TAsmList& list, topcg op, TCgSize size, TRegister reg);
  void a_jmp_cond(TAsmList& list, topcmp cond, TAsmLabel* l);
  // Push / pop the used registers low..high of type rt in 16-byte slots;
  // save_regs returns the bytes pushed.
  int32_t save_regs(TAsmList& list, tregistertype rt, TSuperRegister low, TSuperRegister high,
                    tsubregister sub);
  void load_regs(TAsmList& list, tregistertype rt, TSuperRegister low, TSuperRegister high, tsubregister sub);
  // A block copy through the run-time routine ZRK_MOVE.
  void g_concatcopy_move(TAsmList& list, const treference& source, const treference& dest, int64_t len);

 private:
  // The registers of type rt the routine uses.
  tcpuregisterset used_registers(tregistertype rt) const;
  // A new base register: preferred unless it is none or one of avoid.
  TRegister new_base_register(TAsmList& list, TRegister preferred, TRegister avoid1, TRegister avoid2);
  bool load_store_own_data(TAsmList& list, tasmop op, TCgSize size, toppostfix oppostfix, TRegister reg,
                           const treference& ref);
  // The module's own data of size: adrp once, and the load and the store
  // with the low 12 bits.
  treference rmw_reference(TAsmList& list, const treference& ref, TCgSize size) override;
  bool own_data_access(TCgSize size, const treference& ref) const;
  treference own_data_page(TAsmList& list, const treference& ref);
  // dst := base + (index shifted or extended), split when the shifter
  // operand does not encode.
  void add_shifted_index(TAsmList& list, TRegister dst, TRegister base, TRegister index, tshiftmode sm,
                         uint8_t amount);
  void materialize_symbol(TAsmList& list, treference& ref, TRegister preferred);
  bool fold_base_index(TAsmList& list, tasmop op, TCgSize size, treference& ref, TRegister preferred);
  void legalize_offset(TAsmList& list, tasmop op, TCgSize size, treference& ref, TRegister preferred);
};

// Loads the parent routine's frame pointer into x29 at the start of an
// exception filter (Windows).  The node code generator installs it; until
// then it does nothing.
using texceptfilterframeproc = void (*)(TAsmList& list);
extern texceptfilterframeproc gen_load_frame_for_exceptfilter;

// The start-up of the code generators: cg := a new tcgaarch64, cg128 := a
// new tcg128.
void create_codegen();

}  // namespace zrk
