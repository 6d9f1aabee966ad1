// The bridge from the type-aware code generator to the low-level one:
// every primitive of thlcgobj (codegen/hlcgobj.h) turns its types into
// size classes (def_cgsize) and forwards to cg (or cg128 for register
// pairs).  Besides the forwarding it keeps the logic that needs both
// levels: forcing a location into a register, memory or a vector
// register, and moving incoming parameters from their calling-convention
// pieces into the locations the routine body uses.
//
// Subset (bit-field) locations go to the thlcgobj forms.
#pragma once

#include "codegen/hlcgobj.h"

namespace zrk {

// Callers work through the thlcgobj interface and virtual dispatch lands here, where a tdef is
// reduced to a size class before the low-level generator appends instructions to the given list.
// The class declares no data members, so what passes between calls lives in the list, the location
// records and the low-level generators. Loads, arithmetic, compares and copies form the base. The
// location_force and gen_load methods sit above them and rewrite the tlocation they are given, so
// a caller must go on with the updated record and not an earlier copy.
class thlcg2ll : public thlcgobj {
 public:
  // Must run before any of the register getters below, and done_register_allocators closes the
  // phase after the last register has been requested.
  void init_register_allocators() override;
  void done_register_allocators() override;
  void set_regalloc_live_range_direction(tliverangedirection dir) override;
  // The type matters here only through its size class, so two different types of the same class
  // ask for the same kind of register.
  TRegister getintregister(TAsmList& list, tdef* size) override;
  TRegister getaddressregister(TAsmList& list, tdef* size) override;
  TRegister getfpuregister(TAsmList& list, tdef* size) override;
  TRegister getmmregister(TAsmList& list, tdef* size) override;
  TRegister getflagregister(TAsmList& list, tdef* size) override;

  // In the cgpara family the destination is a TCGPara, which already says where the calling
  // convention wants the value. That is why these methods take no destination register or
  // reference.
  void a_load_reg_cgpara(TAsmList& list, tdef* size, TRegister r, const TCGPara& cgpara) override;
  void a_load_const_cgpara(TAsmList& list, tdef* tosize, int64_t a, const TCGPara& cgpara) override;
  void a_load_ref_cgpara(TAsmList& list, tdef* size, const treference& r, const TCGPara& cgpara) override;
  void a_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara) override;
  // Passes the address of r and not its contents, so fromsize describes the object pointed at and
  // not the value that travels in the parameter.
  void a_loadaddr_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& r,
                             const TCGPara& cgpara) override;

  // The returned TCGPara describes where the call result is found and belongs to the caller.
  // Dropping the pointer destroys that description, so keep it until the result has been fetched.
  std::unique_ptr<TCGPara> a_call_name(TAsmList& list, tprocdef* pd, const std::string& s, tcgparas paras,
                                       tdef* forceresdef, bool weak) override;
  // Takes a tabstractprocdef and no symbol name, because the target is only known as an address in
  // reg.
  std::unique_ptr<TCGPara> a_call_reg(TAsmList& list, tabstractprocdef* pd, TRegister reg,
                                      tcgparas paras) override;
  std::unique_ptr<TCGPara> a_call_name_static(TAsmList& list, tprocdef* pd, const std::string& s,
                                              tcgparas paras, tdef* forceresdef) override;

  // Constants travel as int64_t in all the const forms. An unsigned 64-bit value above the signed
  // maximum arrives as a negative number with the same bits: 2^64-1 comes in as -1.
  void a_load_const_reg(TAsmList& list, tdef* tosize, int64_t a, TRegister reg) override;
  void a_load_const_ref(TAsmList& list, tdef* tosize, int64_t a, const treference& ref) override;
  void a_load_const_loc(TAsmList& list, tdef* tosize, int64_t a, const tlocation& loc) override;
  // fromsize describes the register and tosize the memory. Storing the low byte of a 32-bit
  // register takes a 32-bit fromsize and an 8-bit tosize. Both are tdef*, so swapping them
  // compiles without an error.
  void a_load_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                      const treference& ref) override;
  // For references whose address may not be a multiple of the operand size. On targets that fault
  // on such accesses the plain form cannot be used for them.
  void a_load_reg_ref_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                const treference& ref) override;
  // The source is reg1 and the destination reg2. The two share one type, so the compiler does not
  // catch a swapped pair.
  void a_load_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1, TRegister reg2) override;
  void a_load_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                      const tlocation& loc) override;
  void a_load_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                      TRegister reg) override;
  void a_load_ref_reg_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                TRegister reg) override;
  void a_load_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& sref,
                      const treference& dref) override;
  // loc is const, so the value is copied out and the record still names the old place. Use
  // location_force_reg when the location itself has to move.
  void a_load_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                      TRegister reg) override;
  void a_load_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                      const treference& ref) override;
  // Computes the address of ref into r without reading the memory there.
  void a_loadaddr_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                          TRegister r) override;
  // The index found is far smaller than the value scanned, hence separate source and destination
  // types. For binary 01101000 a forward scan gives 3 and a reverse scan gives 6.
  void a_bit_scan_reg_reg(TAsmList& list, bool reverse, tdef* srcsize, tdef* dstsize, TRegister src,
                          TRegister dst) override;

  void a_loadfpu_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1,
                         TRegister reg2) override;
  void a_loadfpu_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                         TRegister reg) override;
  void a_loadfpu_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                         const treference& ref) override;
  void a_loadfpu_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref1,
                         const treference& ref2) override;
  void a_loadfpu_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                         TRegister reg) override;
  void a_loadfpu_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                         const tlocation& loc) override;
  void a_loadfpu_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister r, const TCGPara& cgpara) override;
  void a_loadfpu_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                            const TCGPara& cgpara) override;
  // shuffle accompanies the two types because a vector register can hold several elements, and the
  // types alone do not tell which of them take part.
  void a_loadmm_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1, TRegister reg2,
                        pmmshuffle shuffle) override;
  void a_loadmm_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref, TRegister reg,
                        pmmshuffle shuffle) override;
  void a_loadmm_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg, const treference& ref,
                        pmmshuffle shuffle) override;
  void a_loadmm_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc, TRegister reg,
                        pmmshuffle shuffle) override;
  void a_loadmm_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg, const tlocation& loc,
                        pmmshuffle shuffle) override;
  // Crosses from the integer to the vector register file, and a_loadmm_reg_intreg goes the other
  // way. In both the source register comes first.
  void a_loadmm_intreg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister intreg, TRegister mmreg,
                           pmmshuffle shuffle) override;
  void a_loadmm_reg_intreg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister mmreg, TRegister intreg,
                           pmmshuffle shuffle) override;
  void a_loadmm_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref, const TCGPara& cgpara,
                           pmmshuffle shuffle) override;
  void a_loadmm_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister reg, const TCGPara& cgpara,
                           pmmshuffle shuffle) override;
  void a_loadmm_loc_cgpara(TAsmList& list, tdef* fromsize, const tlocation& loc, const TCGPara& cgpara,
                           pmmshuffle shuffle) override;
  void a_opmm_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src, TRegister dst,
                      pmmshuffle shuffle) override;
  void a_opmm_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg,
                      pmmshuffle shuffle) override;
  void a_opmm_loc_reg(TAsmList& list, topcg op, tdef* size, const tlocation& loc, TRegister reg,
                      pmmshuffle shuffle) override;
  void a_opmm_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref,
                      pmmshuffle shuffle) override;

  // In the two-operand forms the last operand is both input and result: adding 5 to a register
  // holding 12 leaves 17 there and the 12 is gone. Use the three-operand forms below when the old
  // value is still needed.
  void a_op_const_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister reg) override;
  void a_op_const_ref(TAsmList& list, topcg op, tdef* size, int64_t a, const treference& ref) override;
  void a_op_const_loc(TAsmList& list, topcg op, tdef* size, int64_t a, const tlocation& loc) override;
  void a_op_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister reg1, TRegister reg2) override;
  void a_op_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref) override;
  void a_op_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg) override;
  void a_op_reg_loc(TAsmList& list, topcg op, tdef* size, TRegister reg, const tlocation& loc) override;
  void a_op_ref_loc(TAsmList& list, topcg op, tdef* size, const treference& ref,
                    const tlocation& loc) override;
  void a_op_const_reg_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister src,
                          TRegister dst) override;
  void a_op_reg_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src1, TRegister src2,
                        TRegister dst) override;
  // ovloc is an output: it receives the place where the overflow state can be found, ready to be
  // handed to g_overflowcheck_loc. If that place is the condition flags, no flag-changing
  // instruction may be emitted in between.
  void a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister src,
                                        TRegister dst, bool setflags, tlocation& ovloc) override;
  void a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, TRegister src1, TRegister src2,
                                      TRegister dst, bool setflags, tlocation& ovloc) override;
  // The unary forms have a single operand, which is read and then overwritten with the result.
  void a_op_reg(TAsmList& list, topcg op, tdef* size, TRegister reg) override;
  void a_op_ref(TAsmList& list, topcg op, tdef* size, const treference& ref) override;
  void a_op_loc(TAsmList& list, topcg op, tdef* size, const tlocation& loc) override;

  // The compare forms jump to l when the condition holds and otherwise fall through to the next
  // instruction in the list.
  void a_cmp_const_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a, TRegister reg,
                             TAsmLabel* l) override;
  void a_cmp_const_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a, const treference& ref,
                             TAsmLabel* l) override;
  void a_cmp_const_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a, const tlocation& loc,
                             TAsmLabel* l) override;
  void a_cmp_reg_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg1, TRegister reg2,
                           TAsmLabel* l) override;
  void a_cmp_ref_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref, TRegister reg,
                           TAsmLabel* l) override;
  // Not interchangeable with a_cmp_ref_reg_label, since exchanging operands reverses an ordering
  // test: 3 < 5 holds while 5 < 3 does not.
  void a_cmp_reg_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg, const treference& ref,
                           TAsmLabel* l) override;
  void a_cmp_loc_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const tlocation& loc, TRegister reg,
                           TAsmLabel* l) override;
  void a_cmp_ref_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                           const tlocation& loc, TAsmLabel* l) override;
  void a_jmp_always(TAsmList& list, TAsmLabel* l) override;
  // Tests flags left by earlier code, so the instruction that sets them must come before this with
  // nothing in between that alters them.
  void a_jmp_flags(TAsmList& list, tresflags f, TAsmLabel* l) override;
  // Turns a condition into an ordinary value, which is needed when the result must outlive the
  // flags.
  void g_flags2reg(TAsmList& list, tdef* size, tresflags f, TRegister reg) override;
  void g_flags2ref(TAsmList& list, tdef* size, tresflags f, const treference& ref) override;

  // Byte count from the type.
  void g_concatcopy(TAsmList& list, tdef* size, const treference& source, const treference& dest) override;
  void g_concatcopy_unaligned(TAsmList& list, tdef* size, const treference& source,
                              const treference& dest) override;
  void g_overflowcheck(TAsmList& list, const tlocation& loc, tdef* def) override;
  // Takes the ovloc filled in by one of the checkoverflow operations, while g_overflowcheck has no
  // such argument.
  void g_overflowcheck_loc(TAsmList& list, const tlocation& loc, tdef* def, const tlocation& ovloc) override;
  void g_profilecode(TAsmList& list) override;
  void g_stackpointer_alloc(TAsmList& list, int32_t size) override;
  // Entry is given the size of the locals and exit the size of the parameters, two unrelated
  // amounts. nostackframe has to agree between them, or the exit code would undo a frame that was
  // never built, or leave one standing.
  void g_proc_entry(TAsmList& list, int32_t localsize, bool nostackframe) override;
  void g_proc_exit(TAsmList& list, int32_t parasize, bool nostackframe) override;
  void g_adjust_self_value(TAsmList& list, tprocdef* procdef, int64_t ioffset) override;
  void g_local_unwind(TAsmList& list, TAsmLabel* l) override;

  // src_size is the type l holds now and dst_size the type wanted in the register. With maybeconst
  // set, the result may be a register the caller must treat as read-only, so pass false before
  // changing it in place.
  void location_force_reg(TAsmList& list, tlocation& l, tdef* src_size, tdef* dst_size,
                          bool maybeconst) override;
  // Afterwards l describes memory, which lets code that needs an address work on a value that was
  // held in a register.
  void location_force_mem(TAsmList& list, tlocation& l, tdef* size) override;
  // size is a reference to the pointer because the type may be replaced along with the location.
  // Read it back after the call, since the old type may no longer describe l.
  void location_force_mmregscalar(TAsmList& list, tlocation& l, tdef*& size, bool maybeconst) override;
  void maketojumpboollabels(TAsmList& list, tnode* p, TAsmLabel* truelabel, TAsmLabel* falselabel) override;

  // Takes no parameter list, so the parameters come from the routine being compiled. It has to be
  // emitted before body code that reads them from their final locations.
  void gen_load_para_value(TAsmList& list) override;
  void gen_loadfpu_loc_cgpara(TAsmList& list, tdef* size, const tlocation& l, const TCGPara& cgpara,
                              int32_t locintsize) override;
  // The outgoing direction, from a location to a parameter; gen_load_cgpara_loc is the incoming
  // one.
  void gen_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara) override;
  // destloc is read and may be updated. With reusepara set, it may take over the parameter's own
  // memory instead of receiving a copy.
  void gen_load_cgpara_loc(TAsmList& list, tdef* vardef, const TCGPara& para, tlocation& destloc,
                           bool reusepara) override;

  // A 32- or 64-bit (or 128-bit) size in a vector register read as the
  // floating-point (or whole-vector) size of that width.
  virtual TCgSize getintmmcgsize(TRegister reg, TCgSize size);

 private:
  // Integer-register case of the incoming load. A value can arrive in several pieces, for example
  // 128 bits as two 64-bit halves, which must end up in the matching halves of destloc. It is
  // private and not virtual, so a subclass changes this behaviour through gen_load_cgpara_loc.
  void load_cgpara_intreg(TAsmList& list, tdef* vardef, const TCGPara& para, tlocation& destloc);
};

}  // namespace zrk
