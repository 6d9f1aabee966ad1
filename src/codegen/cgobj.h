// The low-level code generator: the instruction selector underneath the
// type-aware generator.  It knows no Pascal types: every operation is
// phrased in size classes (TCgSize), registers, memory references,
// locations and parameter descriptions (codegen/cgbase.h,
// codegen/parabase.h), and appends instructions and markers to the list it
// is given.
//
// tcg holds the wiring to the register allocators, the register getters
// and every operation that can be written in terms of a few primitives;
// the AArch64 generator tcgaarch64 (codegen/cgcpu.h) supplies those
// primitives (the pure virtual operations here) and replaces some of the
// others.  One instance per compilation lives in the global cg, made by
// create_codegen (codegen/cgcpu.h) together with the register-pair
// generator cg128.
//
// Conventions of every operation:
// - fromsize is the size of the value read, tosize that of the value
//   produced; loads, stores and moves extend or truncate between them.
// - Values narrower than 32 bits live in the 32-bit view of a register,
//   zero- or sign-extended to 32 bits by their size's signedness.
// - a_op_reg_reg(op, size, src, dst): dst := dst op src;
//   a_op_reg_reg_reg(op, size, src1, src2, dst): dst := src2 op src1;
//   a_cmp_reg_reg_label(size, cmp, reg1, reg2, l) jumps when reg2 cmp reg1,
//   a_cmp_const_reg_label(size, cmp, a, reg, l) when reg cmp a.
// - New virtual registers come from getintregister, getaddressregister and
//   getmmregister; temporaries in memory from the stack temporaries (tg).
//
//   cg->a_load_const_reg(list, OS_32, 42, reg);
//   cg->a_op_const_reg(list, OPCG_ADD, OS_32, 1, reg);
//   cg->a_cmp_const_reg_label(list, OS_32, CMPOP_LT, 100, reg, again);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "asmlist/aasmdata.h"
#include "asmlist/cpubase.h"
#include "codegen/cgbase.h"
#include "codegen/parabase.h"
#include "codegen/rgobj.h"
#include "core/cclasses.h"

namespace zrk {

class tai;
class taicpu;
class tdef;
class tabstractprocdef;

// How g_indirect_sym_load reaches a symbol (bit set).
enum tindsymflag : uint8_t { is_data = 0, is_weak = 1 };
using tindsymflags = tset<tindsymflag, 1>;

constexpr int allocator_slots = 10;

class tcg : public TObject {
 public:
  tcg() = default;
  ~tcg() override;
  tcg(const tcg&) = delete;
  tcg& operator=(const tcg&) = delete;

  // --- virtual operations, in slot order

  // Allocators: clears the slots, installs the instruction hook and sets
  // the execution weight to 100; targets then create their allocators.
  virtual void init_register_allocators();
  // Frees the allocators and empties the hook.
  virtual void done_register_allocators();
  // New virtual registers (internal errors 200312122, 200312121,
  // 200312123, 2003121214 without the allocator).
  virtual TRegister getintregister(TAsmList& list, TCgSize size);
  virtual TRegister getaddressregister(TAsmList& list);
  virtual TRegister getfpuregister(TAsmList& list, TCgSize size);
  virtual TRegister getmmregister(TAsmList& list, TCgSize size);
  // Internal error 200807238: conditions travel as flags locations.
  virtual TRegister getflagregister(TAsmList& list, TCgSize size);
  virtual TRegister gettempregister(TAsmList& list);
  // Hands a register use to the allocator of its type.
  virtual void add_reg_instruction(tai* instr, TRegister r);
  // A register-to-register move, for coalescing (internal error
  // 200310095 without the allocator of its type).
  virtual void add_move_instruction(taicpu* instr);
  virtual bool uses_registers(tregistertype rt);
  // Physical registers around calls and fixed-register instructions.
  virtual void getcpuregister(TAsmList& list, TRegister r);
  virtual void ungetcpuregister(TAsmList& list, TRegister r);
  virtual void alloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r);
  virtual void dealloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r);
  // The registers a call destroys (those of stdcall, as the parameter
  // manager reports them; vector registers are not covered).
  virtual void allocallcpuregisters(TAsmList& list);
  virtual void deallocallcpuregisters(TAsmList& list);
  virtual void do_register_allocation(TAsmList& list, tai* headertai);
  // reg with the view of size; a resize marker when the view changes.
  virtual TRegister makeregsize(TAsmList& list, TRegister reg, TCgSize size);
  virtual void a_label(TAsmList& list, TAsmLabel* l);

  // Parameter loads on the caller's side.
  virtual void a_load_reg_cgpara(TAsmList& list, TCgSize size, TRegister r, const TCGPara& cgpara);
  virtual void a_load_const_cgpara(TAsmList& list, TCgSize size, int64_t a, const TCGPara& cgpara);
  virtual void a_load_ref_cgpara(TAsmList& list, TCgSize size, const treference& r, const TCGPara& cgpara);
  virtual void a_load_ref_cgparalocref(TAsmList& list, TCgSize size, int64_t sizeleft, const treference& ref,
                                       const treference& paralocref, const TCGPara& cgpara,
                                       const TCGParaLocation& paraloc);
  virtual void a_loadaddr_ref_cgpara(TAsmList& list, const treference& r, const TCGPara& cgpara);

  virtual void a_call_name(TAsmList& list, const std::string& s, bool weak) = 0;
  virtual void a_call_reg(TAsmList& list, TRegister reg) = 0;
  virtual void a_call_name_static(TAsmList& list, const std::string& s);

  // Loads, stores and moves.
  virtual void a_load_const_reg(TAsmList& list, TCgSize size, int64_t a, TRegister reg) = 0;
  virtual void a_load_const_ref(TAsmList& list, TCgSize size, int64_t a, const treference& ref);
  virtual void a_load_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                              const treference& ref) = 0;
  virtual void a_load_reg_ref_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                        const treference& ref);
  virtual void a_load_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                              TRegister reg2) = 0;
  virtual void a_load_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                              TRegister reg) = 0;
  virtual void a_load_ref_reg_unaligned(TAsmList& list, TCgSize fromsize, TCgSize tosize,
                                        const treference& ref, TRegister reg);
  virtual void a_load_ref_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& sref,
                              const treference& dref);
  virtual void a_loadaddr_ref_reg(TAsmList& list, const treference& ref, TRegister r) = 0;
  // dst := the number of the highest (reverse) or lowest set bit of src;
  // internal error 2014070601 here.
  virtual void a_bit_scan_reg_reg(TAsmList& list, bool reverse, TCgSize srcsize, TCgSize dstsize,
                                  TRegister src, TRegister dst);
  // dstlo/dsthi := the low and high half of src1 * src2; internal error
  // 2014060801 here.
  virtual void a_mul_reg_reg_pair(TAsmList& list, TCgSize size, TRegister src1, TRegister src2,
                                  TRegister dstlo, TRegister dsthi);

  // Floating-point-unit values (on AArch64 the vector forms are used).
  virtual void a_loadfpu_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                                 TRegister reg2) = 0;
  virtual void a_loadfpu_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                                 TRegister reg) = 0;
  virtual void a_loadfpu_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                 const treference& ref) = 0;
  virtual void a_loadfpu_reg_cgpara(TAsmList& list, TCgSize size, TRegister r, const TCGPara& cgpara);
  virtual void a_loadfpu_ref_cgpara(TAsmList& list, TCgSize size, const treference& ref,
                                    const TCGPara& cgpara);
  virtual void a_loadfpu_intreg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister intreg,
                                    TRegister fpureg);
  virtual void a_loadfpu_reg_intreg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister fpureg,
                                    TRegister intreg);

  // Vector values.
  virtual void a_loadmm_reg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg1,
                                TRegister reg2, pmmshuffle shuffle);
  virtual void a_loadmm_ref_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& ref,
                                TRegister reg, pmmshuffle shuffle);
  virtual void a_loadmm_reg_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister reg,
                                const treference& ref, pmmshuffle shuffle);
  virtual void a_loadmm_reg_cgpara(TAsmList& list, TCgSize size, TRegister reg, const TCGPara& cgpara,
                                   pmmshuffle shuffle);
  virtual void a_loadmm_ref_cgpara(TAsmList& list, TCgSize size, const treference& ref, const TCGPara& cgpara,
                                   pmmshuffle shuffle);
  virtual void a_loadmm_loc_cgpara(TAsmList& list, const tlocation& loc, const TCGPara& cgpara,
                                   pmmshuffle shuffle);
  virtual void a_opmm_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src, TRegister dst,
                              pmmshuffle shuffle);
  virtual void a_opmm_ref_reg(TAsmList& list, topcg op, TCgSize size, const treference& ref, TRegister reg,
                              pmmshuffle shuffle);
  virtual void a_opmm_loc_reg(TAsmList& list, topcg op, TCgSize size, const tlocation& loc, TRegister reg,
                              pmmshuffle shuffle);
  virtual void a_opmm_reg_ref(TAsmList& list, topcg op, TCgSize size, TRegister reg, const treference& ref,
                              pmmshuffle shuffle);
  virtual void a_opmm_loc_reg_reg(TAsmList& list, topcg op, TCgSize size, const tlocation& loc, TRegister src,
                                  TRegister dst, pmmshuffle shuffle);
  virtual void a_opmm_reg_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src1, TRegister src2,
                                  TRegister dst, pmmshuffle shuffle);
  virtual void a_opmm_ref_reg_reg(TAsmList& list, topcg op, TCgSize size, const treference& ref,
                                  TRegister src, TRegister dst, pmmshuffle shuffle);
  virtual void a_loadmm_intreg_reg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister intreg,
                                   TRegister mmreg, pmmshuffle shuffle);
  virtual void a_loadmm_reg_intreg(TAsmList& list, TCgSize fromsize, TCgSize tosize, TRegister mmreg,
                                   TRegister intreg, pmmshuffle shuffle);

  // Operations.
  virtual void a_op_const_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister reg) = 0;
  virtual void a_op_const_ref(TAsmList& list, topcg op, TCgSize size, int64_t a, const treference& ref);
  virtual void a_op_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src, TRegister dst) = 0;
  virtual void a_op_reg_ref(TAsmList& list, topcg op, TCgSize size, TRegister reg, const treference& ref);
  virtual void a_op_ref_reg(TAsmList& list, topcg op, TCgSize size, const treference& ref, TRegister reg);
  virtual void a_op_const_reg_reg(TAsmList& list, topcg op, TCgSize size, int64_t a, TRegister src,
                                  TRegister dst);
  virtual void a_op_reg_reg_reg(TAsmList& list, topcg op, TCgSize size, TRegister src1, TRegister src2,
                                TRegister dst);
  // As the plain forms; with setflags ovloc receives the flags location
  // that tells an overflow (LOC_VOID when there is none).
  virtual void a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, int64_t a,
                                                TRegister src, TRegister dst, bool setflags,
                                                tlocation& ovloc);
  virtual void a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, TCgSize size, TRegister src1,
                                              TRegister src2, TRegister dst, bool setflags, tlocation& ovloc);
  // Only OPCG_NEG and OPCG_NOT (internal errors 2020050701, 2020050710).
  virtual void a_op_reg(TAsmList& list, topcg op, TCgSize size, TRegister reg);
  virtual void a_op_ref(TAsmList& list, topcg op, TCgSize size, const treference& ref);

  // Comparisons and jumps.
  virtual void a_cmp_const_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, TRegister reg,
                                     TAsmLabel* l);
  virtual void a_cmp_const_ref_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a,
                                     const treference& ref, TAsmLabel* l);
  virtual void a_cmp_reg_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, TRegister reg1,
                                   TRegister reg2, TAsmLabel* l) = 0;
  virtual void a_cmp_ref_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, const treference& ref,
                                   TRegister reg, TAsmLabel* l);
  virtual void a_cmp_reg_ref_label(TAsmList& list, TCgSize size, topcmp cmp_op, TRegister reg,
                                   const treference& ref, TAsmLabel* l);
  virtual void a_jmp_name(TAsmList& list, const std::string& s) = 0;
  virtual void a_jmp_always(TAsmList& list, TAsmLabel* l) = 0;
  virtual void a_jmp_flags(TAsmList& list, tresflags f, TAsmLabel* l) = 0;
  virtual void g_flags2reg(TAsmList& list, TCgSize size, tresflags f, TRegister reg) = 0;
  virtual void g_flags2ref(TAsmList& list, TCgSize size, tresflags f, const treference& ref);

  // Rewrites op and a for a constant operand: OPCG_NONE when the
  // destination keeps the source, OPCG_MOVE when it becomes the constant,
  // a shift for a multiplication or unsigned division by a power of two
  // (without overflow checking), rotations reduced to the width.
  virtual void optimize_op_const(TCgSize size, topcg& op, int64_t& a);

  // Block copies of len bytes.
  virtual void g_concatcopy(TAsmList& list, const treference& source, const treference& dest,
                            int64_t len) = 0;
  virtual void g_concatcopy_unaligned(TAsmList& list, const treference& source, const treference& dest,
                                      int64_t len);
  // Overflow checks of the value in loc of type def.
  virtual void g_overflowcheck(TAsmList& list, const tlocation& loc, tdef* def) = 0;
  virtual void g_overflowcheck_loc(TAsmList& list, const tlocation& loc, tdef* def, const tlocation& ovloc);
  virtual void g_profilecode(TAsmList& list);
  // Internal error 2014070602 here.
  virtual void g_stackpointer_alloc(TAsmList& list, int32_t size);
  // Routine entry and exit.
  virtual void g_proc_entry(TAsmList& list, int32_t localsize, bool nostackframe) = 0;
  virtual void g_proc_exit(TAsmList& list, int32_t parasize, bool nostackframe) = 0;
  // The generic register save area in a temporary.
  virtual void g_save_registers(TAsmList& list);
  virtual void g_restore_registers(TAsmList& list);
  // Subtracts ioffset from the self parameter of procdef (interface thunks).
  virtual void g_adjust_self_value(TAsmList& list, tabstractprocdef* procdef, int64_t ioffset);
  virtual void g_maybe_got_init(TAsmList& list);
  virtual void g_maybe_tls_init(TAsmList& list);
  virtual void g_local_unwind(TAsmList& list, TAsmLabel* l);
  // dst := src div a for a constant a that is neither 0 nor a power of two.
  virtual void g_div_const_reg_reg(TAsmList& list, TCgSize size, int64_t a, TRegister src, TRegister dst);
  virtual void g_check_for_fpu_exception(TAsmList& list, bool force, bool clear);
  // A register holding the address of an external symbol reached through
  // a non-lazy pointer, or REG_NONE (always on the targets of this build).
  virtual TRegister g_indirect_sym_load(TAsmList& list, const std::string& symname, tindsymflags flags);

  // --- the rest

  void set_regalloc_live_range_direction(tliverangedirection dir);
  // A virtual register replaced by its colour (nothing without the allocator).
  void translate_register(TRegister& reg);
  // Allocation, release and synchronisation markers.
  void a_reg_alloc(TAsmList& list, TRegister r);
  void a_reg_dealloc(TAsmList& list, TRegister r);
  void a_reg_sync(TAsmList& list, TRegister r);

  // Received parameters, one location piece at a time (callee side).
  void a_load_cgparaloc_ref(TAsmList& list, const TCGParaLocation& paraloc, const treference& ref,
                            int64_t sizeleft, int32_t alignment);
  void a_load_cgparaloc_anyreg(TAsmList& list, TCgSize regsize, const TCGParaLocation& paraloc, TRegister reg,
                               int32_t alignment);

  // Location forms.
  void a_load_loc_cgpara(TAsmList& list, const tlocation& l, const TCGPara& cgpara);
  void a_load_const_loc(TAsmList& list, int64_t a, const tlocation& loc);
  void a_load_reg_loc(TAsmList& list, TCgSize fromsize, TRegister reg, const tlocation& loc);
  void a_load_loc_reg(TAsmList& list, TCgSize tosize, const tlocation& loc, TRegister reg);
  void a_load_loc_ref(TAsmList& list, TCgSize tosize, const tlocation& loc, const treference& ref);
  void a_op_const_loc(TAsmList& list, topcg op, int64_t a, const tlocation& loc);
  void a_op_reg_loc(TAsmList& list, topcg op, TRegister reg, const tlocation& loc);
  void a_op_ref_loc(TAsmList& list, topcg op, const treference& ref, const tlocation& loc);
  void a_op_loc(TAsmList& list, topcg op, const tlocation& loc);
  void a_cmp_const_loc_label(TAsmList& list, TCgSize size, topcmp cmp_op, int64_t a, const tlocation& loc,
                             TAsmLabel* l);
  void a_cmp_loc_reg_label(TAsmList& list, TCgSize size, topcmp cmp_op, const tlocation& loc, TRegister reg,
                           TAsmLabel* l);
  void a_cmp_ref_loc_label(TAsmList& list, TCgSize size, topcmp cmp_op, const treference& ref,
                           const tlocation& loc, TAsmLabel* l);
  void a_loadfpu_loc_reg(TAsmList& list, TCgSize tosize, const tlocation& loc, TRegister reg);
  void a_loadfpu_reg_loc(TAsmList& list, TCgSize fromsize, TRegister reg, const tlocation& loc);
  void a_loadfpu_ref_ref(TAsmList& list, TCgSize fromsize, TCgSize tosize, const treference& sref,
                         const treference& dref);
  void a_loadmm_loc_reg(TAsmList& list, TCgSize tosize, const tlocation& loc, TRegister reg,
                        pmmshuffle shuffle);
  void a_loadmm_reg_loc(TAsmList& list, TCgSize fromsize, TRegister reg, const tlocation& loc,
                        pmmshuffle shuffle);

  // A call of a run-time routine, with the volatile registers reserved
  // around it.
  void g_call(TAsmList& list, const std::string& name);
  // Marks floating-point code pending and asks for the check.
  void maybe_check_for_fpu_exception(TAsmList& list);

  // The weight handed with every register use to the allocators.
  int32_t execution_weight = 0;
  // The weight of code outside branches and loops, and of a node the
  // execution weights left without an optimiser record.
  static constexpr int32_t default_execution_weight = 100;
  // The allocators of the routine by register type (empty slot: none).
  std::array<std::unique_ptr<trgobj>, allocator_slots> allocators;

 protected:
  // The allocator of a register type, or nil.
  trgobj* allocator(tregistertype rt) const {
    return static_cast<size_t>(rt) < allocators.size() ? allocators[rt].get() : nullptr;
  }
  // A read-modify-write through a register of size on ref (a symbol's
  // address is loaded once and used for both accesses).
  virtual treference rmw_reference(TAsmList& list, const treference& ref, TCgSize size);
};

// The register-pair generator: 128-bit values in two 64-bit registers,
// handled through cg.
class tcg128 : public TObject {
 public:
  virtual void a_load128_reg_reg(TAsmList& list, tregister128 regsrc, tregister128 regdst);
  virtual void a_load128_reg_ref(TAsmList& list, tregister128 reg, const treference& ref);
  virtual void a_load128_ref_reg(TAsmList& list, const treference& ref, tregister128 reg);
  virtual void a_load128_loc_ref(TAsmList& list, const tlocation& l, const treference& ref);
  virtual void a_load128_reg_loc(TAsmList& list, tregister128 reg, const tlocation& l);
  virtual void a_load128_const_reg(TAsmList& list, int64_t valuelo, int64_t valuehi, tregister128 reg);
  virtual void a_load128_loc_cgpara(TAsmList& list, const tlocation& l, const TCGPara& paraloc);

  void a_load128_reg_cgpara(TAsmList& list, tregister128 reg, const TCGPara& paraloc);
  void a_load128_ref_cgpara(TAsmList& list, const treference& ref, const TCGPara& paraloc);
};

// Splits the location of a 128-bit parameter into its two 64-bit halves.
void split_cgpara128(const TCGPara& cgpara, TCGPara& cgparalo, TCGPara& cgparahi);

tregister128 joinreg128(TRegister reglo, TRegister reghi);

// The code generators of the job.
struct tcgstate {
  std::unique_ptr<tcg> cg;
  std::unique_ptr<tcg128> cg128;
};
extern tcgstate cgstate;
inline std::unique_ptr<tcg>& cg = cgstate.cg;
inline std::unique_ptr<tcg128>& cg128 = cgstate.cg128;

// Frees cg and cg128.
void destroy_codegen();

}  // namespace zrk
