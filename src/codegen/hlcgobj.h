// The type-aware code generator (`hlcg`): the node code generators and the
// routine driver express every load, store, operation, comparison, call
// and parameter transfer through it, naming operands by their types (tdef)
// rather than by size classes.
//
// Three classes form the chain:
// - thlcgobj (here): the generic operations, many written in terms of a
//   few primitives (register loads and stores, register operations, calls,
//   jumps) that are pure virtual here;
// - thlcg2ll (codegen/hlcg2ll.h): implements the primitives by turning
//   each type into its size class and calling the low-level generator cg,
//   and replaces a number of the generic operations;
// - thlcgaarch64 (codegen/hlcgcpu.h): the AArch64 class, the one made.
//
// Every operation appends to the list given as its first argument.  Source
// and destination types (fromsize, tosize) say how a value is read and
// written; extension and truncation are the primitives' business.
//
//   hlcg->a_load_const_reg(list, s32inttype, 42, reg);
//   hlcg->a_load_loc_ref(list, fromdef, todef, node->location, ref);
//   hlcg->g_rangecheck(list, location, fromdef, todef);
//
// One object exists per compilation job: create_hlcodegen (bound by the
// AArch64 start-up row) makes hlcg and the low-level pair cg/cg128;
// destroy_hlcodegen frees all three.
//
// Floating-point and vector operations beyond plain moves, bit fields
// (subset locations), bit tests and sets, managed types (reference
// counting, initialisation and finalisation through type information) and
// overflow checks are left to the work that completes them; those entry
// points stop with the internal error of their "any other kind" branch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/cpubase.h"
#include "codegen/cgbase.h"
#include "codegen/parabase.h"
#include "codegen/rgobj.h"
#include "core/cclasses.h"

namespace zrk {

class tdef;
class tabstractprocdef;
class tprocdef;
class tsym;
class tfieldvarsym;
class tabstractrecorddef;
class tabstractnormalvarsym;
class tparavarsym;
class tnode;
using tnodeptr = std::unique_ptr<tnode>;

// What maybe_change_load_node_reg hands to the tree walk.
struct tregreplacement {
  TRegister oldreg = REG_NONE;    // the register the node's location holds
  TRegister newreg = REG_NONE;    // the fresh register
  TRegister oldreghi = REG_NONE;  // high halves of 128-bit values
  TRegister newreghi = REG_NONE;
  tsym* resultsym = nullptr;   // the symbol whose value the routine returns
  tsym* renamedsym = nullptr;  // out: the variable whose register was replaced
};

// Flags of the second pass's flow-control set read here.
enum tflowcontrolflag : uint8_t {
  fc_exit = 0,  // an exit is pending
  fc_block_rename_1 = 3,
  fc_block_rename_2 = 4,
  fc_block_rename_3 = 8
};

// The parameters of a run-time call: pointers to their descriptions, in
// the routine's parameter order.
using tcgparas = const std::vector<const TCGPara*>&;

class thlcgobj : public TObject {
 public:
  thlcgobj() = default;
  ~thlcgobj() override = default;
  thlcgobj(const thlcgobj&) = delete;
  thlcgobj& operator=(const thlcgobj&) = delete;

  // --- registers
  virtual void init_register_allocators();
  virtual void done_register_allocators();
  virtual void set_regalloc_live_range_direction(tliverangedirection dir);
  virtual TRegister getintregister(TAsmList& list, tdef* size);
  virtual TRegister getaddressregister(TAsmList& list, tdef* size);
  virtual TRegister getfpuregister(TAsmList& list, tdef* size);
  virtual TRegister getmmregister(TAsmList& list, tdef* size);
  virtual TRegister getflagregister(TAsmList& list, tdef* size);
  virtual TRegister gettempregister(TAsmList& list, tdef* size);
  // A new register of the kind def2regtyp gives (internal error
  // 2010122901 for the kinds without registers).
  virtual TRegister getregisterfordef(TAsmList& list, tdef* size);
  virtual void getcpuregister(TAsmList& list, TRegister r);
  virtual void ungetcpuregister(TAsmList& list, TRegister r);
  virtual void alloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r);
  virtual void dealloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r);
  virtual void allocallcpuregisters(TAsmList& list);
  virtual void deallocallcpuregisters(TAsmList& list);
  // The register type that holds a value of def (internal error
  // 2010120506 for the abstract and error kinds).
  virtual tregistertype def2regtyp(tdef* def);
  // The type of the base register is not used.
  virtual void reference_reset_base(treference& ref, tdef* regsize, TRegister base, int32_t offset,
                                    treftemppos temp_position, int32_t alignment, tvolatilityset volatility);

  // --- parameter loads on the caller side (the pieces are reserved first)
  virtual void a_load_reg_cgpara(TAsmList& list, tdef* size, TRegister r, const TCGPara& cgpara);
  virtual void a_load_const_cgpara(TAsmList& list, tdef* tosize, int64_t a, const TCGPara& cgpara);
  virtual void a_load_ref_cgpara(TAsmList& list, tdef* size, const treference& r, const TCGPara& cgpara);
  virtual void a_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara);
  virtual void a_loadaddr_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& r,
                                     const TCGPara& cgpara);
  // Nothing for a register piece; 0 for a piece in memory.
  virtual void a_load_undefined_cgpara(TAsmList& list, tdef* size, const TCGPara& cgpara);

  // --- calls; each returns the description of the result on the caller
  // side (owned by the caller)
  virtual std::unique_ptr<TCGPara> a_call_name(TAsmList& list, tprocdef* pd, const std::string& s,
                                               tcgparas paras, tdef* forceresdef, bool weak) = 0;
  virtual std::unique_ptr<TCGPara> a_call_reg(TAsmList& list, tabstractprocdef* pd, TRegister reg,
                                              tcgparas paras) = 0;
  virtual std::unique_ptr<TCGPara> a_call_name_static(TAsmList& list, tprocdef* pd, const std::string& s,
                                                      tcgparas paras, tdef* forceresdef);
  std::unique_ptr<TCGPara> a_call_name_inherited(TAsmList& list, tprocdef* pd, const std::string& s,
                                                 tcgparas paras);

  // --- loads, stores and moves
  virtual void a_load_const_reg(TAsmList& list, tdef* tosize, int64_t a, TRegister reg) = 0;
  virtual void a_load_const_ref(TAsmList& list, tdef* tosize, int64_t a, const treference& ref);
  virtual void a_load_const_loc(TAsmList& list, tdef* tosize, int64_t a, const tlocation& loc);
  virtual void a_load_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                              const treference& ref) = 0;
  virtual void a_load_reg_ref_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                        const treference& ref);
  virtual void a_load_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1,
                              TRegister reg2) = 0;
  virtual void a_load_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                              const tlocation& loc);
  virtual void a_load_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                              TRegister reg) = 0;
  virtual void a_load_ref_reg_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                        TRegister reg);
  // Nothing when the references are equal.
  virtual void a_load_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& sref,
                              const treference& dref);
  virtual void a_load_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                              TRegister reg);
  virtual void a_load_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                              const treference& ref);
  virtual void a_loadaddr_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                  TRegister r) = 0;
  virtual void a_bit_scan_reg_reg(TAsmList& list, bool reverse, tdef* srcsize, tdef* dstsize, TRegister src,
                                  TRegister dst) = 0;

  // --- bit fields (little-endian: bit 0 is the lowest bit of the first
  // byte; a field crossing into the next load unit continues in its low
  // bits), bit tests and bit sets
  virtual void a_load_subsetreg_reg(TAsmList& list, tdef* subsetsize, tdef* tosize,
                                    const tsubsetregister& sreg, TRegister destreg);
  virtual void a_load_reg_subsetreg(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, TRegister fromreg,
                                    const tsubsetregister& sreg);
  virtual void a_load_subsetreg_subsetreg(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetregister& fromsreg, const tsubsetregister& tosreg);
  virtual void a_load_subsetreg_ref(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetregister& sreg, const treference& ref);
  virtual void a_load_ref_subsetreg(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const treference& ref,
                                    const tsubsetregister& sreg);
  virtual void a_load_const_subsetreg(TAsmList& list, tdef* tosubsetsize, int64_t a,
                                      const tsubsetregister& sreg);
  virtual void a_load_subsetreg_loc(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetregister& sreg, const tlocation& loc);
  virtual void a_load_subsetref_reg(TAsmList& list, tdef* subsetsize, tdef* tosize,
                                    const tsubsetreference& sref, TRegister destreg);
  virtual void a_load_reg_subsetref(TAsmList& list, tdef* fromsize, tdef* subsetsize, TRegister fromreg,
                                    const tsubsetreference& sref);
  virtual void a_load_subsetref_subsetref(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetreference& fromsref, const tsubsetreference& tosref);
  virtual void a_load_subsetref_ref(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetreference& sref, const treference& ref);
  virtual void a_load_ref_subsetref(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const treference& ref,
                                    const tsubsetreference& sref);
  virtual void a_load_const_subsetref(TAsmList& list, tdef* tosubsetsize, int64_t a,
                                      const tsubsetreference& sref);
  virtual void a_load_subsetref_loc(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetreference& sref, const tlocation& loc);
  virtual void a_load_subsetref_subsetreg(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetreference& fromsref, const tsubsetregister& tosreg);
  virtual void a_load_subsetreg_subsetref(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetregister& fromsreg, const tsubsetreference& tosref);
  virtual void a_load_loc_subsetreg(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const tlocation& loc,
                                    const tsubsetregister& sreg);
  virtual void a_load_loc_subsetref(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const tlocation& loc,
                                    const tsubsetreference& sref);

  // Bit tests: 0 or 1 in destreg.
  virtual void a_bit_test_reg_reg_reg(TAsmList& list, tdef* bitnumbersize, tdef* valuesize, tdef* destsize,
                                      TRegister bitnumber, TRegister value, TRegister destreg);
  virtual void a_bit_test_const_ref_reg(TAsmList& list, tdef* fromsize, tdef* destsize, int64_t bitnumber,
                                        const treference& ref, TRegister destreg);
  virtual void a_bit_test_const_reg_reg(TAsmList& list, tdef* setregsize, tdef* destsize, int64_t bitnumber,
                                        TRegister setreg, TRegister destreg);
  virtual void a_bit_test_const_subsetreg_reg(TAsmList& list, tdef* setregsize, tdef* destsize,
                                              int64_t bitnumber, const tsubsetregister& setreg,
                                              TRegister destreg);
  virtual void a_bit_test_reg_ref_reg(TAsmList& list, tdef* bitnumbersize, tdef* refsize, tdef* destsize,
                                      TRegister bitnumber, const treference& ref, TRegister destreg);
  virtual void a_bit_test_reg_loc_reg(TAsmList& list, tdef* bitnumbersize, tdef* locsize, tdef* destsize,
                                      TRegister bitnumber, const tlocation& loc, TRegister destreg);
  virtual void a_bit_test_const_loc_reg(TAsmList& list, tdef* locsize, tdef* destsize, int64_t bitnumber,
                                        const tlocation& loc, TRegister destreg);
  // Bit sets: doset sets the bit, else it is cleared.
  virtual void a_bit_set_reg_reg(TAsmList& list, bool doset, tdef* bitnumbersize, tdef* destsize,
                                 TRegister bitnumber, TRegister dest);
  virtual void a_bit_set_const_ref(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                   const treference& ref);
  virtual void a_bit_set_const_reg(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                   TRegister destreg);
  virtual void a_bit_set_const_subsetreg(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                         const tsubsetregister& destreg);
  virtual void a_bit_set_reg_ref(TAsmList& list, bool doset, tdef* fromsize, tdef* tosize, TRegister bitnumber,
                                 const treference& ref);
  virtual void a_bit_set_reg_loc(TAsmList& list, bool doset, tdef* fromsize, tdef* tosize, TRegister bitnumber,
                                 const tlocation& loc);
  virtual void a_bit_set_const_loc(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                   const tlocation& loc);

 protected:
  // What a store into a bit field writes.
  enum tsubsetstorekind : uint8_t { SLOPT_REG, SLOPT_REG_NOMASK, SLOPT_ZERO, SLOPT_ONES };
  virtual void a_load_regconst_subsetreg_intern(TAsmList& list, tdef* fromsize, tdef* subsetsize,
                                                TRegister fromreg, const tsubsetregister& sreg,
                                                tsubsetstorekind slopt);
  virtual void a_load_regconst_subsetref_intern(TAsmList& list, tdef* fromsize, tdef* subsetsize,
                                                TRegister fromreg, const tsubsetreference& sref,
                                                tsubsetstorekind slopt);
  // The unsigned type of the first load unit, and whether a second unit
  // is read.
  void get_subsetref_load_info(const tsubsetreference& sref, tdef*& loadsize, bool& extra_load);
  void a_load_subsetref_regs_noindex(TAsmList& list, tdef* subsetsize, int loadbitsize,
                                     const tsubsetreference& sref, TRegister valuereg, TRegister extra_value_reg);
  void a_load_subsetref_regs_index(TAsmList& list, tdef* subsetsize, int loadbitsize,
                                   const tsubsetreference& sref, TRegister valuereg);
  // The field (with bit_index_reg) stored into valuereg at the index.
  void insert_at_index(TAsmList& list, tdef* fromsize, TRegister fromreg, const tsubsetreference& sref,
                       TRegister valuereg, tsubsetstorekind slopt);
  tsubsetreference get_bit_const_ref_sref(int64_t bitnumber, tdef* refsize, const treference& ref);
  tsubsetregister get_bit_const_reg_sreg(tdef* setregsize, int64_t bitnumber, TRegister setreg);
  tsubsetreference get_bit_reg_ref_sref(TAsmList& list, tdef* bitnumbersize, tdef* refsize, TRegister bitnumber,
                                        const treference& ref);

 public:
  // --- floating-point and vector moves (the AArch64 code generator gives the forms the base lacks)
  virtual void a_loadfpu_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1,
                                 TRegister reg2) = 0;
  virtual void a_loadfpu_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                 TRegister reg) = 0;
  virtual void a_loadfpu_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                 const treference& ref) = 0;
  virtual void a_loadfpu_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref1,
                                 const treference& ref2);
  virtual void a_loadfpu_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                 TRegister reg);
  virtual void a_loadfpu_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                 const treference& ref);
  virtual void a_loadfpu_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                 const tlocation& loc);
  virtual void a_loadfpu_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister r, const TCGPara& cgpara);
  virtual void a_loadfpu_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                                    const TCGPara& cgpara);
  virtual void a_loadmm_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1, TRegister reg2,
                                pmmshuffle shuffle) = 0;
  virtual void a_loadmm_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                TRegister reg, pmmshuffle shuffle) = 0;
  virtual void a_loadmm_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                const treference& ref, pmmshuffle shuffle) = 0;
  virtual void a_loadmm_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& source,
                                const treference& dest, pmmshuffle shuffle);
  virtual void a_loadmm_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                TRegister reg, pmmshuffle shuffle);
  virtual void a_loadmm_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                const tlocation& loc, pmmshuffle shuffle);
  virtual void a_loadmm_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                const treference& ref, pmmshuffle shuffle);
  virtual void a_loadmm_intreg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister intreg,
                                   TRegister mmreg, pmmshuffle shuffle) = 0;
  virtual void a_loadmm_reg_intreg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister mmreg,
                                   TRegister intreg, pmmshuffle shuffle) = 0;
  virtual void a_loadmm_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                                   const TCGPara& cgpara, pmmshuffle shuffle);
  virtual void a_loadmm_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister reg, const TCGPara& cgpara,
                                   pmmshuffle shuffle);
  virtual void a_loadmm_loc_cgpara(TAsmList& list, tdef* fromsize, const tlocation& loc,
                                   const TCGPara& cgpara, pmmshuffle shuffle);
  // Vector operations: dst := dst op src.
  virtual void a_opmm_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src, TRegister dst,
                              pmmshuffle shuffle) = 0;
  virtual void a_opmm_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg,
                              pmmshuffle shuffle);
  virtual void a_opmm_loc_reg(TAsmList& list, topcg op, tdef* size, const tlocation& loc, TRegister reg,
                              pmmshuffle shuffle);
  virtual void a_opmm_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref,
                              pmmshuffle shuffle);

  // --- integer operations (dst := dst op src; three operands: dst :=
  // src2 op src1)
  virtual void a_op_const_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister reg) = 0;
  virtual void a_op_const_ref(TAsmList& list, topcg op, tdef* size, int64_t a, const treference& ref);
  virtual void a_op_const_subsetreg(TAsmList& list, topcg op, tdef* size, tdef* subsetsize, int64_t a,
                                    const tsubsetregister& sreg);
  virtual void a_op_const_subsetref(TAsmList& list, topcg op, tdef* size, tdef* subsetsize, int64_t a,
                                    const tsubsetreference& sref);
  virtual void a_op_const_loc(TAsmList& list, topcg op, tdef* size, int64_t a, const tlocation& loc);
  virtual void a_op_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister reg1, TRegister reg2) = 0;
  virtual void a_op_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref);
  virtual void a_op_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg);
  virtual void a_op_reg_subsetreg(TAsmList& list, topcg op, tdef* opsize, tdef* subsetsize, TRegister reg,
                                  const tsubsetregister& sreg);
  virtual void a_op_reg_subsetref(TAsmList& list, topcg op, tdef* opsize, tdef* subsetsize, TRegister reg,
                                  const tsubsetreference& sref);
  virtual void a_op_reg_loc(TAsmList& list, topcg op, tdef* size, TRegister reg, const tlocation& loc);
  virtual void a_op_ref_loc(TAsmList& list, topcg op, tdef* size, const treference& ref,
                            const tlocation& loc);
  virtual void a_op_const_reg_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister src,
                                  TRegister dst);
  virtual void a_op_reg_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src1, TRegister src2,
                                TRegister dst);
  virtual void a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, int64_t a,
                                                TRegister src, TRegister dst, bool setflags,
                                                tlocation& ovloc);
  virtual void a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, TRegister src1,
                                              TRegister src2, TRegister dst, bool setflags,
                                              tlocation& ovloc);
  virtual void a_op_reg(TAsmList& list, topcg op, tdef* size, TRegister reg);
  virtual void a_op_ref(TAsmList& list, topcg op, tdef* size, const treference& ref);
  virtual void a_op_subsetreg(TAsmList& list, topcg op, tdef* subsetsize, const tsubsetregister& sreg);
  virtual void a_op_subsetref(TAsmList& list, topcg op, tdef* subsetsize, const tsubsetreference& sref);
  virtual void a_op_loc(TAsmList& list, topcg op, tdef* size, const tlocation& loc);

  // --- comparisons (jump when the second operand, or the register, cmp
  // the first, or the constant) and jumps
  virtual void a_cmp_const_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a, TRegister reg,
                                     TAsmLabel* l);
  virtual void a_cmp_const_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a,
                                     const treference& ref, TAsmLabel* l);
  virtual void a_cmp_const_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a,
                                     const tlocation& loc, TAsmLabel* l);
  virtual void a_cmp_reg_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg1, TRegister reg2,
                                   TAsmLabel* l) = 0;
  virtual void a_cmp_ref_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                                   TRegister reg, TAsmLabel* l);
  virtual void a_cmp_reg_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg,
                                   const treference& ref, TAsmLabel* l);
  virtual void a_cmp_subsetreg_reg_label(TAsmList& list, tdef* fromsubsetsize, tdef* cmpsize, topcmp cmp_op,
                                         const tsubsetregister& sreg, TRegister reg, TAsmLabel* l);
  virtual void a_cmp_subsetref_reg_label(TAsmList& list, tdef* fromsubsetsize, tdef* cmpsize, topcmp cmp_op,
                                         const tsubsetreference& sref, TRegister reg, TAsmLabel* l);
  virtual void a_cmp_loc_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const tlocation& loc,
                                   TRegister reg, TAsmLabel* l);
  virtual void a_cmp_ref_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                                   const tlocation& loc, TAsmLabel* l);
  virtual void a_jmp_always(TAsmList& list, TAsmLabel* l) = 0;
  virtual void a_jmp_flags(TAsmList& list, tresflags f, TAsmLabel* l) = 0;
  virtual void g_flags2reg(TAsmList& list, tdef* size, tresflags f, TRegister reg) = 0;
  virtual void g_flags2ref(TAsmList& list, tdef* size, tresflags f, const treference& ref) = 0;
  void a_label(TAsmList& list, TAsmLabel* l);

  // --- exception reasons
  virtual void g_exception_reason_save(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                       const treference& href);
  virtual void g_exception_reason_save_const(TAsmList& list, tdef* size, int64_t a, const treference& href);
  virtual void g_exception_reason_load(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& href,
                                       TRegister reg);
  virtual void g_exception_reason_discard(TAsmList& /*list*/, tdef* /*size*/, const treference& /*href*/) {}
  virtual void g_unreachable(TAsmList& /*list*/) {}

  // --- copies, managed types, checks
  virtual void g_concatcopy(TAsmList& list, tdef* size, const treference& source, const treference& dest);
  virtual void g_concatcopy_unaligned(TAsmList& list, tdef* size, const treference& source,
                                      const treference& dest);
  // zrk_shortstr_to_shortstr(dest address, maximal length, source address).
  virtual void g_copyshortstring(TAsmList& list, const treference& source, const treference& dest,
                                 tdef* strdef);
  virtual void g_copyvariant(TAsmList& list, const treference& source, const treference& dest, tdef* vardef);
  // Reference counts, initialisation and finalisation of managed data: a
  // string or interface through its own helpers (g_initialize stores nil,
  // also into a dynamic array, and g_incrrefcount calls
  // zrk_dynarray_incr_ref), every other type through its type information
  // (zrk_addref, zrk_initialize, zrk_finalize).
  virtual void g_incrrefcount(TAsmList& list, tdef* t, const treference& ref);
  virtual void g_initialize(TAsmList& list, tdef* t, const treference& ref);
  virtual void g_finalize(TAsmList& list, tdef* t, const treference& ref);
  virtual void g_array_rtti_helper(TAsmList& list, tdef* t, const treference& ref, const tlocation& highloc,
                                   const std::string& name);
  // The range check of the value in l of type fromdef assigned to todef:
  // x - low unsigned-compared with high - low, zrk_rangeerror above it.
  virtual void g_rangecheck(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef);
  // {$R+} on an element of a dynamic string or array: the helper ends the
  // program with run-time error 201 when the index in indexloc is outside
  // the value whose data address is in ptrreg.
  virtual void g_rangecheck_dynamic(TAsmList& list, tdef* arrdef, TRegister ptrreg, const tlocation& indexloc,
                                    tdef* indexdef);
  virtual void g_overflowcheck(TAsmList& list, const tlocation& loc, tdef* def) = 0;
  virtual void g_overflowcheck_loc(TAsmList& list, const tlocation& loc, tdef* def,
                                   const tlocation& ovloc) = 0;
  // The heap copy of an open-array value parameter into destreg.
  virtual void g_copyvaluepara_openarray(TAsmList& list, const treference& ref, const tlocation& lenloc,
                                         tdef* arrdef, TRegister destreg);
  virtual void g_releasevaluepara_openarray(TAsmList& list, tdef* arrdef, const tlocation& l);
  virtual void g_profilecode(TAsmList& /*list*/) {}
  virtual void g_stackpointer_alloc(TAsmList& list, int32_t size) = 0;
  virtual void g_proc_entry(TAsmList& list, int32_t localsize, bool nostackframe) = 0;
  virtual void g_proc_exit(TAsmList& list, int32_t parasize, bool nostackframe) = 0;
  virtual void g_intf_wrapper(TAsmList& list, tprocdef* procdef, const std::string& labelname,
                              int32_t ioffset) = 0;
  virtual void g_adjust_self_value(TAsmList& list, tprocdef* procdef, int64_t ioffset) = 0;
  virtual void a_jmp_external_name(TAsmList& list, const std::string& name);
  // A stub routine named wrappername that jumps to externalname.
  virtual void g_external_wrapper(TAsmList& list, tprocdef* procdef, const std::string& wrappername,
                                  const std::string& externalname, bool global);
  virtual void g_local_unwind(TAsmList& list, TAsmLabel* l) = 0;

  // --- run-time routine calls: loads nothing; the parameters must be in
  // place.  Returns the result description (owned by the caller).
  std::unique_ptr<TCGPara> g_call_system_proc(TAsmList& list, const std::string& procname, tcgparas paras,
                                              tdef* forceresdef);
  std::unique_ptr<TCGPara> g_call_system_proc(TAsmList& list, tprocdef* pd, tcgparas paras,
                                              tdef* forceresdef);
  virtual std::unique_ptr<TCGPara> g_call_system_proc_intern(TAsmList& list, tprocdef* pd, tcgparas paras,
                                                             tdef* forceresdef);
  // The description of pd's result on the caller side.
  virtual std::unique_ptr<TCGPara> get_call_result_cgpara(tabstractprocdef* pd, tdef* forceresdef);

  // --- locations
  virtual void g_reference_loc(TAsmList& list, tdef* def, const tlocation& fromloc, tlocation& toloc);
  virtual void g_ptrtypecast_reg(TAsmList& /*list*/, tdef* /*fromdef*/, tdef* /*todef*/, TRegister& /*reg*/) {
  }
  virtual void g_ptrtypecast_ref(TAsmList& /*list*/, tdef* /*fromdef*/, tdef* /*todef*/,
                                 treference& /*ref*/) {}
  virtual void g_set_addr_nonbitpacked_field_ref(TAsmList& list, tabstractrecorddef* recdef,
                                                 tfieldvarsym* field, treference& recref);
  void g_setup_load_field_by_name(TAsmList& list, tabstractrecorddef* recdef, const std::string& name,
                                  const treference& recref, treference& fref, tdef*& fielddef);
  void g_load_reg_field_by_name(TAsmList& list, tdef* regsize, tabstractrecorddef* recdef, TRegister reg,
                                const std::string& name, const treference& recref);
  void g_load_const_field_by_name(TAsmList& list, tabstractrecorddef* recdef, int64_t a,
                                  const std::string& name, const treference& recref);
  void g_load_field_reg_by_name(TAsmList& list, tabstractrecorddef* recdef, tdef* regsize,
                                const std::string& name, const treference& recref, TRegister reg);
  virtual void location_force_reg(TAsmList& list, tlocation& l, tdef* src_size, tdef* dst_size,
                                  bool maybeconst);
  // The AArch64 code generator's form is the one in use (the base's is internal error 2011010210).
  virtual void location_force_fpureg(TAsmList& list, tlocation& l, tdef* size, bool maybeconst);
  virtual void location_force_mem(TAsmList& list, tlocation& l, tdef* size);
  virtual void location_force_mmregscalar(TAsmList& list, tlocation& l, tdef*& size, bool maybeconst);
  virtual void location_get_data_ref(TAsmList& list, tdef* def, const tlocation& l, treference& ref,
                                     bool loadref, int32_t alignment);
  // Jump booleans: the node's value as jumps to the two labels; the node's
  // location becomes that jump location.
  void maketojumpbool(TAsmList& list, tnode* p);
  virtual void maketojumpboollabels(TAsmList& list, tnode* p, TAsmLabel* truelabel, TAsmLabel* falselabel);
  // Gives the variable or temporary in a constant register that the node
  // loads a fresh register, so that the value the node produced keeps its
  // register while the variable moves on (reload: the value is copied).
  virtual void maybe_change_load_node_reg(TAsmList& list, tnodeptr& n, bool reload);
  // The tree-walk callback of maybe_change_load_node_reg (arg: a
  // tregreplacement).
  static uint8_t do_replace_node_regs(tnodeptr& n, void* arg);

  // --- routine entry and exit
  virtual void gen_proc_symbol(TAsmList& list);
  virtual void gen_proc_symbol_end(TAsmList& list);
  virtual void handle_external_proc(TAsmList& list, tprocdef* pd, const std::string& importname);
  virtual void gen_initialize_code(TAsmList& list);
  virtual void gen_finalize_code(TAsmList& list);
  virtual void gen_entry_code(TAsmList& list);
  virtual void gen_exit_code(TAsmList& list);
  virtual void inittempvariables(TAsmList& list);
  virtual void finalizetempvariables(TAsmList& list);
  // The finalisation of the managed temporaries; fromfilter: the
  // parent's, generated inside its exception filter.
  void finalize_temps(TAsmList& list, bool fromfilter);
  virtual void initialize_regvars(tsym* p, TAsmList& list);
  virtual void varsym_set_localloc(TAsmList& list, tabstractnormalvarsym* vs);
  virtual void paravarsym_set_initialloc_to_paraloc(tparavarsym* vs);
  virtual void gen_load_para_value(TAsmList& list);
  virtual void g_copyvalueparas(tsym* p, TAsmList& list);
  virtual void gen_loadfpu_loc_cgpara(TAsmList& list, tdef* size, const tlocation& l, const TCGPara& cgpara,
                                      int32_t locintsize);
  virtual void gen_load_uninitialized_function_result(TAsmList& /*list*/, tprocdef* /*pd*/, tdef* /*resdef*/,
                                                      const TCGPara& /*resloc*/) {}
  virtual void gen_load_loc_function_result(TAsmList& list, tdef* vardef, const tlocation& l);
  virtual void gen_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara);
  virtual void gen_load_cgpara_loc(TAsmList& list, tdef* vardef, const TCGPara& para, tlocation& destloc,
                                   bool reusepara);
  virtual void gen_load_return_value(TAsmList& list);
  virtual void gen_stack_check_size_para(TAsmList& list);
  virtual void gen_stack_check_call(TAsmList& list);
  // Moves the routine's code and data into the module's lists.
  virtual void record_generated_code_for_procdef(tprocdef* pd, TAsmList* code, TAsmList* data);

  // The parameter walks of entry and exit (not virtual).
  void init_paras(tsym* p, TAsmList& list);
  void final_paras(tsym* p, TAsmList& list);

 protected:
  // Whether the target is one on which the caller makes the copies of
  // value parameters (iOS, Linux, Darwin).
  static bool caller_copies_value_paras();
  static bool value_para_through_pointer(const tparavarsym* ps);
};

// The services of the node code generation this layer calls, installed by
// that subsystem at start-up (the defaults stand in until then).
struct tnodegenhooks {
  // Gives a register location the registers it needs.
  void (*gen_alloc_regloc)(TAsmList& list, tlocation& loc, tdef* def);
  // Sets up the register variable of a symbol whose initial location is a
  // constant register kind; nothing by default.
  void (*gen_alloc_regvar)(TAsmList& list, tabstractnormalvarsym* sym, bool allocreg);
  // The alignment of routine code.
  int32_t (*getprocalign)();
  // The node code generator's jump booleans (the bridge forwards to it);
  // none: the generic form of thlcgobj.
  void (*maketojumpboollabels)(TAsmList& list, tnode* p, TAsmLabel* truelabel, TAsmLabel* falselabel);
  // The flow-control set of the second pass (bits of tflowcontrolflag);
  // none: empty.
  uint32_t (*flowcontrol)();
};
void default_gen_alloc_regloc(TAsmList& list, tlocation& loc, tdef* def);
int32_t default_getprocalign();

// The class reference through which the generator is made.
struct thlcgobjclass {
  std::unique_ptr<thlcgobj> (*create)() = nullptr;
  template <class D>
  static constexpr thlcgobjclass class_of() {
    return {[]() -> std::unique_ptr<thlcgobj> { return std::make_unique<D>(); }};
  }
};

struct thlcgstate {
  std::unique_ptr<thlcgobj> hlcg;
  thlcgobjclass chlcgobj;
  // Makes hlcg, cg and cg128 (bound by the AArch64 start-up row).
  void (*create_hlcodegen)() = nullptr;
  tnodegenhooks nodegen = {default_gen_alloc_regloc, nullptr, default_getprocalign, nullptr, nullptr};
};
extern thlcgstate hlcgstate;
inline std::unique_ptr<thlcgobj>& hlcg = hlcgstate.hlcg;
inline thlcgobjclass& chlcgobj = hlcgstate.chlcgobj;
inline auto& create_hlcodegen = hlcgstate.create_hlcodegen;

// Frees hlcg, then cg and cg128.
void destroy_hlcodegen();

}  // namespace zrk
