/*
 * Translates code generator calls phrased in terms of types into calls on the low-level generator
 * cg, which knows only size classes. Most methods reduce each tdef to its class and forward. The
 * exceptions are bit-packed (subset) locations, which go to the inherited implementation, and
 * 128-bit values, some of which go to cg128. The last sections do real work: they move a value
 * from whatever location it has into a register, memory or vector register, pass it to a parameter
 * location, and on routine entry fetch incoming parameters from theirs. All emitted code goes to
 * the list passed in.
 */
#include "codegen/hlcg2ll.h"

#include <algorithm>

#include "codegen/cgobj.h"
#include "codegen/cgutils.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool is_128_size(TCgSize s) { return s == OS_128 || s == OS_S128; }
TCgSize cls(tdef* d) { return def_cgsize(d); }

// The class a location load uses: the location's own when the types agree.
TCgSize loc_class(const tlocation& loc, tdef* fromsize, tdef* tosize) {
  // Types are compared by identity, not by structure: two distinct defs of the same width count as
  // different, and then the class comes from tosize rather than from the location.
  return fromsize == tosize ? loc.size : def_cgsize(tosize);
}

// Tells machine registers from other register numbers by their superregister: up to 32 counts for
// integer pieces, up to 31 for floating-point and vector ones. Pieces in memory or with higher
// numbers yield false, so the reserve and release helpers below do nothing for them.
bool is_physical_para_register(const TCGParaLocation& piece) {
  const TSuperRegister sr = getsupreg(piece.reg);
  if (piece.loc == LOC_REGISTER) return sr <= 32;
  return (piece.loc == LOC_FPUREGISTER || piece.loc == LOC_MMREGISTER) && sr <= 31;
}

// Pairs with release_para_register: between the two calls the register still holds an incoming
// value and must not be handed out for anything else.
void reserve_para_register(TAsmList& list, const TCGParaLocation& piece) {
  if (is_physical_para_register(piece)) cg->getcpuregister(list, piece.reg);
}

void release_para_register(TAsmList& list, const TCGParaLocation& piece) {
  if (is_physical_para_register(piece)) cg->ungetcpuregister(list, piece.reg);
}

void alloc_regloc(TAsmList& list, tlocation& loc, tdef* def) {
  hlcgstate.nodegen.gen_alloc_regloc(list, loc, def);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers.

void thlcg2ll::init_register_allocators() { cg->init_register_allocators(); }
void thlcg2ll::done_register_allocators() { cg->done_register_allocators(); }
void thlcg2ll::set_regalloc_live_range_direction(tliverangedirection dir) {
  cg->set_regalloc_live_range_direction(dir);
}
TRegister thlcg2ll::getintregister(TAsmList& list, tdef* size) { return cg->getintregister(list, cls(size)); }
// The type of the address plays no part, because the low-level generator picks the address
// register without a size class.
TRegister thlcg2ll::getaddressregister(TAsmList& list, tdef* /*size*/) {
  return cg->getaddressregister(list);
}
TRegister thlcg2ll::getfpuregister(TAsmList& list, tdef* size) { return cg->getfpuregister(list, cls(size)); }
TRegister thlcg2ll::getmmregister(TAsmList& list, tdef* size) { return cg->getmmregister(list, cls(size)); }
TRegister thlcg2ll::getflagregister(TAsmList& list, tdef* size) {
  return cg->getflagregister(list, cls(size));
}

// ---------------------------------------------------------------------------
// Parameters and calls.

void thlcg2ll::a_load_reg_cgpara(TAsmList& list, tdef* size, TRegister r, const TCGPara& cgpara) {
  // Only the class of the value is handed on. How the value is split over registers and stack is
  // already recorded in cgpara, so the location must have been computed before this call.
  cg->a_load_reg_cgpara(list, cls(size), r, cgpara);
}
void thlcg2ll::a_load_const_cgpara(TAsmList& list, tdef* tosize, int64_t a, const TCGPara& cgpara) {
  cg->a_load_const_cgpara(list, cls(tosize), a, cgpara);
}
void thlcg2ll::a_load_ref_cgpara(TAsmList& list, tdef* size, const treference& r, const TCGPara& cgpara) {
  cg->a_load_ref_cgpara(list, cls(size), r, cgpara);
}
void thlcg2ll::a_load_loc_cgpara(TAsmList& list, tdef* /*vardef*/, const tlocation& l,
                                 const TCGPara& cgpara) {
  // vardef is not needed, since the location carries its own size class; l.size must therefore
  // already describe the value being passed.
  cg->a_load_loc_cgpara(list, l, cgpara);
}
void thlcg2ll::a_loadaddr_ref_cgpara(TAsmList& list, tdef* /*fromsize*/, const treference& r,
                                     const TCGPara& cgpara) {
  cg->a_loadaddr_ref_cgpara(list, r, cgpara);
}

// The argument list is ignored: by now the arguments must already sit in their parameter
// locations, because only the call itself is emitted here. The returned object describes where the
// result of pd is found, with forceresdef given as an override for the result type.
std::unique_ptr<TCGPara> thlcg2ll::a_call_name(TAsmList& list, tprocdef* pd, const std::string& s,
                                               tcgparas /*paras*/, tdef* forceresdef, bool weak) {
  cg->a_call_name(list, s, weak);
  return get_call_result_cgpara(pd, forceresdef);
}
std::unique_ptr<TCGPara> thlcg2ll::a_call_reg(TAsmList& list, tabstractprocdef* pd, TRegister reg,
                                              tcgparas /*paras*/) {
  cg->a_call_reg(list, reg);
  // A call through a register offers no way to force a result type, so the null here leaves the
  // result location to pd alone.
  return get_call_result_cgpara(pd, nullptr);
}
std::unique_ptr<TCGPara> thlcg2ll::a_call_name_static(TAsmList& list, tprocdef* pd, const std::string& s,
                                                      tcgparas /*paras*/, tdef* forceresdef) {
  cg->a_call_name_static(list, s);
  return get_call_result_cgpara(pd, forceresdef);
}

// ---------------------------------------------------------------------------
// Loads.

void thlcg2ll::a_load_const_reg(TAsmList& list, tdef* tosize, int64_t a, TRegister reg) {
  cg->a_load_const_reg(list, cls(tosize), a, reg);
}
void thlcg2ll::a_load_const_ref(TAsmList& list, tdef* tosize, int64_t a, const treference& ref) {
  cg->a_load_const_ref(list, cls(tosize), a, ref);
}
void thlcg2ll::a_load_const_loc(TAsmList& list, tdef* tosize, int64_t a, const tlocation& loc) {
  // A subset location is a group of bits inside a register or memory word, so a store must
  // preserve the neighbouring bits. The inherited version does this with the type at hand; the
  // low-level one is given only the location. The same test guards the other methods that take a
  // tlocation and have an inherited counterpart for subsets.
  if (is_subsetloc(loc.loc)) return thlcgobj::a_load_const_loc(list, tosize, a, loc);
  cg->a_load_const_loc(list, a, loc);
}
void thlcg2ll::a_load_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                              const treference& ref) {
  cg->a_load_reg_ref(list, cls(fromsize), cls(tosize), reg, ref);
}
void thlcg2ll::a_load_reg_ref_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                        const treference& ref) {
  // The unaligned forms stay separate from the ordinary ones down to cg, so a caller that cannot
  // vouch for the alignment of ref has to choose this one itself.
  cg->a_load_reg_ref_unaligned(list, cls(fromsize), cls(tosize), reg, ref);
}
void thlcg2ll::a_load_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1, TRegister reg2) {
  cg->a_load_reg_reg(list, cls(fromsize), cls(tosize), reg1, reg2);
}
void thlcg2ll::a_load_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                              const tlocation& loc) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_load_reg_loc(list, fromsize, tosize, reg, loc);
  // The location's own class is used only for an unchanged, non-float type. Otherwise the class is
  // the integer one of the source width, because reg is an integer register: a 4-byte float held
  // in reg is stored with the 4-byte integer class, not as a floating-point value.
  const TCgSize size =
      fromsize->typ != floatdef && fromsize == tosize ? loc.size : int_cgsize(fromsize->size());
  cg->a_load_reg_loc(list, size, reg, loc);
}
void thlcg2ll::a_load_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                              TRegister reg) {
  cg->a_load_ref_reg(list, cls(fromsize), cls(tosize), ref, reg);
}
void thlcg2ll::a_load_ref_reg_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                        TRegister reg) {
  cg->a_load_ref_reg_unaligned(list, cls(fromsize), cls(tosize), ref, reg);
}
void thlcg2ll::a_load_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& sref,
                              const treference& dref) {
  cg->a_load_ref_ref(list, cls(fromsize), cls(tosize), sref, dref);
}
void thlcg2ll::a_load_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                              TRegister reg) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_load_loc_reg(list, fromsize, tosize, loc, reg);
  // With equal types the location's recorded class decides, which may differ from the class the
  // type would give; with different types the target's class does, so a 4-byte target asks for a
  // 4-byte load even from an 8-byte location.
  cg->a_load_loc_reg(list, loc_class(loc, fromsize, tosize), loc, reg);
}
void thlcg2ll::a_load_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                              const treference& ref) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_load_loc_ref(list, fromsize, tosize, loc, ref);
  cg->a_load_loc_ref(list, loc_class(loc, fromsize, tosize), loc, ref);
}
void thlcg2ll::a_loadaddr_ref_reg(TAsmList& list, tdef* /*fromsize*/, tdef* /*tosize*/, const treference& ref,
                                  TRegister r) {
  // Taking an address does not depend on what is stored there, so both types are dropped.
  cg->a_loadaddr_ref_reg(list, ref, r);
}
void thlcg2ll::a_bit_scan_reg_reg(TAsmList& list, bool reverse, tdef* srcsize, tdef* dstsize, TRegister src,
                                  TRegister dst) {
  cg->a_bit_scan_reg_reg(list, reverse, cls(srcsize), cls(dstsize), src, dst);
}

// ---------------------------------------------------------------------------
// Floating-point and vector moves.

void thlcg2ll::a_loadfpu_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1,
                                 TRegister reg2) {
  cg->a_loadfpu_reg_reg(list, cls(fromsize), cls(tosize), reg1, reg2);
}
void thlcg2ll::a_loadfpu_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                 TRegister reg) {
  cg->a_loadfpu_ref_reg(list, cls(fromsize), cls(tosize), ref, reg);
}
void thlcg2ll::a_loadfpu_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                 const treference& ref) {
  cg->a_loadfpu_reg_ref(list, cls(fromsize), cls(tosize), reg, ref);
}
void thlcg2ll::a_loadfpu_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref1,
                                 const treference& ref2) {
  cg->a_loadfpu_ref_ref(list, cls(fromsize), cls(tosize), ref1, ref2);
}
void thlcg2ll::a_loadfpu_loc_reg(TAsmList& list, tdef* /*fromsize*/, tdef* tosize, const tlocation& loc,
                                 TRegister reg) {
  // The source type is not consulted: the location's own size describes the source, and the class
  // passed here is that of the target register.
  cg->a_loadfpu_loc_reg(list, cls(tosize), loc, reg);
}
void thlcg2ll::a_loadfpu_reg_loc(TAsmList& list, tdef* fromsize, tdef* /*tosize*/, TRegister reg,
                                 const tlocation& loc) {
  // A type that is not a float can still travel in a floating-point register, for example an
  // 8-byte record whose class is an integer one. The floating-point store needs a float class, so
  // such a class is replaced by the float class of the same number of bytes.
  TCgSize size = def_cgsize(fromsize);
  if (!is_float_size(size)) size = int_float_cgsize(cgsize_bytes(size));
  cg->a_loadfpu_reg_loc(list, size, reg, loc);
}
void thlcg2ll::a_loadfpu_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister r, const TCGPara& cgpara) {
  cg->a_loadfpu_reg_cgpara(list, cls(fromsize), r, cgpara);
}
void thlcg2ll::a_loadfpu_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                                    const TCGPara& cgpara) {
  cg->a_loadfpu_ref_cgpara(list, cls(fromsize), ref, cgpara);
}

// Replaces an integer class by the vector class of equal width when reg is a vector register, so
// that vector moves are never asked for with OS_32, OS_64 or OS_128. Thus OS_64 becomes OS_F64 for
// a vector register but stays OS_64 for an integer one. Classes not listed, the signed integer
// ones included, come back unchanged.
TCgSize thlcg2ll::getintmmcgsize(TRegister reg, TCgSize size) {
  if (getregtype(reg) != RT_MM) return size;
  switch (size) {
    case OS_32: return OS_F32;
    case OS_64: return OS_F64;
    case OS_128: return OS_M128;
    default: return size;
  }
}

void thlcg2ll::a_loadmm_reg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg1, TRegister reg2,
                                pmmshuffle shuffle) {
  cg->a_loadmm_reg_reg(list, getintmmcgsize(reg1, def_cgmmsize(fromsize)),
                       getintmmcgsize(reg2, def_cgmmsize(tosize)), reg1, reg2, shuffle);
}
void thlcg2ll::a_loadmm_ref_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                TRegister reg, pmmshuffle shuffle) {
  // Only the register side goes through getintmmcgsize; the memory side keeps the class of its
  // type, as there is no register to judge it by. The store below mirrors this.
  cg->a_loadmm_ref_reg(list, def_cgmmsize(fromsize), getintmmcgsize(reg, def_cgmmsize(tosize)), ref, reg,
                       shuffle);
}
void thlcg2ll::a_loadmm_reg_ref(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                const treference& ref, pmmshuffle shuffle) {
  cg->a_loadmm_reg_ref(list, getintmmcgsize(reg, def_cgmmsize(fromsize)), def_cgmmsize(tosize), reg, ref,
                       shuffle);
}
void thlcg2ll::a_loadmm_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                TRegister reg, pmmshuffle shuffle) {
  // The location must have exactly the vector class of fromsize. A caller holding an integer
  // location has to pass a matching integer type, which is what location_force_mmregscalar
  // arranges before it calls this.
  if (def_cgmmsize(fromsize) != loc.size) internalerror(2012071226);
  const TCgSize size = getintmmcgsize(reg, def_cgmmsize(tosize));
  // A constant or a group of bits cannot be read straight into a vector register, so it is first
  // put in an integer register and moved across from there.
  if (loc.loc == LOC_CONSTANT || is_subsetloc(loc.loc)) {
    const TRegister tmp = cg->getintregister(list, loc.size);
    // fromsize is given twice so that this step only extracts the value; any change to the target
    // class is left to the register move that follows.
    a_load_loc_reg(list, fromsize, fromsize, loc, tmp);
    cg->a_loadmm_intreg_reg(list, def_cgsize(fromsize), size, tmp, reg, shuffle);
    return;
  }
  cg->a_loadmm_loc_reg(list, size, loc, reg, shuffle);
}
void thlcg2ll::a_loadmm_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                const tlocation& loc, pmmshuffle shuffle) {
  // Here the target type is the one checked, since the location is being written. Only the
  // register's class is then passed on, with the location's own size standing for the other side.
  if (def_cgmmsize(tosize) != loc.size) internalerror(2012071216);
  cg->a_loadmm_reg_loc(list, getintmmcgsize(reg, def_cgmmsize(fromsize)), reg, loc, shuffle);
}
void thlcg2ll::a_loadmm_intreg_reg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister intreg,
                                   TRegister mmreg, pmmshuffle shuffle) {
  cg->a_loadmm_intreg_reg(list, def_cgsize(fromsize), getintmmcgsize(mmreg, def_cgmmsize(tosize)), intreg,
                          mmreg, shuffle);
}
void thlcg2ll::a_loadmm_reg_intreg(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister mmreg,
                                   TRegister intreg, pmmshuffle shuffle) {
  // The two sides use different class functions on purpose: the vector register gets the vector
  // class of its type, the integer register the ordinary class of the target type.
  cg->a_loadmm_reg_intreg(list, getintmmcgsize(mmreg, def_cgmmsize(fromsize)), def_cgsize(tosize), mmreg,
                          intreg, shuffle);
}
void thlcg2ll::a_loadmm_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                                   const TCGPara& cgpara, pmmshuffle shuffle) {
  cg->a_loadmm_ref_cgpara(list, def_cgmmsize(fromsize), ref, cgpara, shuffle);
}
void thlcg2ll::a_loadmm_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister reg, const TCGPara& cgpara,
                                   pmmshuffle shuffle) {
  cg->a_loadmm_reg_cgpara(list, getintmmcgsize(reg, def_cgmmsize(fromsize)), reg, cgpara, shuffle);
}

void thlcg2ll::a_loadmm_loc_cgpara(TAsmList& list, tdef* fromsize, const tlocation& loc,
                                   const TCGPara& cgpara, pmmshuffle shuffle) {
  // The low-level call receives no type at all, only the location, so a location whose class
  // disagrees with fromsize has to be stopped here.
  if (def_cgmmsize(fromsize) != loc.size) internalerror(2012071220);
  cg->a_loadmm_loc_cgpara(list, loc, cgpara, shuffle);
}
void thlcg2ll::a_opmm_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src, TRegister dst,
                              pmmshuffle shuffle) {
  cg->a_opmm_reg_reg(list, op, def_cgmmsize(size), src, dst, shuffle);
}
void thlcg2ll::a_opmm_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg,
                              pmmshuffle shuffle) {
  cg->a_opmm_ref_reg(list, op, def_cgmmsize(size), ref, reg, shuffle);
}
void thlcg2ll::a_opmm_loc_reg(TAsmList& list, topcg op, tdef* size, const tlocation& loc, TRegister reg,
                              pmmshuffle shuffle) {
  cg->a_opmm_loc_reg(list, op, def_cgmmsize(size), loc, reg, shuffle);
}
void thlcg2ll::a_opmm_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref,
                              pmmshuffle shuffle) {
  cg->a_opmm_reg_ref(list, op, def_cgmmsize(size), reg, ref, shuffle);
}

// ---------------------------------------------------------------------------
// Operations and comparisons.

void thlcg2ll::a_op_const_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister reg) {
  cg->a_op_const_reg(list, op, cls(size), a, reg);
}
void thlcg2ll::a_op_const_ref(TAsmList& list, topcg op, tdef* size, int64_t a, const treference& ref) {
  cg->a_op_const_ref(list, op, cls(size), a, ref);
}
void thlcg2ll::a_op_const_loc(TAsmList& list, topcg op, tdef* size, int64_t a, const tlocation& loc) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_op_const_loc(list, op, size, a, loc);
  // size is not handed on: the operation works with the class recorded in loc. Callers must
  // therefore keep loc.size in step with the type they pass; only the subset path above looks at
  // size. The other arithmetic forms on a location behave the same way.
  cg->a_op_const_loc(list, op, a, loc);
}
void thlcg2ll::a_op_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister reg1, TRegister reg2) {
  cg->a_op_reg_reg(list, op, cls(size), reg1, reg2);
}
void thlcg2ll::a_op_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref) {
  cg->a_op_reg_ref(list, op, cls(size), reg, ref);
}
void thlcg2ll::a_op_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg) {
  cg->a_op_ref_reg(list, op, cls(size), ref, reg);
}
void thlcg2ll::a_op_reg_loc(TAsmList& list, topcg op, tdef* size, TRegister reg, const tlocation& loc) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_op_reg_loc(list, op, size, reg, loc);
  cg->a_op_reg_loc(list, op, reg, loc);
}
void thlcg2ll::a_op_ref_loc(TAsmList& list, topcg op, tdef* size, const treference& ref,
                            const tlocation& loc) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_op_ref_loc(list, op, size, ref, loc);
  cg->a_op_ref_loc(list, op, ref, loc);
}
void thlcg2ll::a_op_const_reg_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister src,
                                  TRegister dst) {
  cg->a_op_const_reg_reg(list, op, cls(size), a, src, dst);
}
void thlcg2ll::a_op_reg_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src1, TRegister src2,
                                TRegister dst) {
  cg->a_op_reg_reg_reg(list, op, cls(size), src1, src2, dst);
}
void thlcg2ll::a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, int64_t a,
                                                TRegister src, TRegister dst, bool setflags,
                                                tlocation& ovloc) {
  // The overflow location is passed by reference down to cg, so the caller's own object is the one
  // to hand to g_overflowcheck_loc afterwards.
  cg->a_op_const_reg_reg_checkoverflow(list, op, cls(size), a, src, dst, setflags, ovloc);
}
void thlcg2ll::a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, TRegister src1,
                                              TRegister src2, TRegister dst, bool setflags,
                                              tlocation& ovloc) {
  cg->a_op_reg_reg_reg_checkoverflow(list, op, cls(size), src1, src2, dst, setflags, ovloc);
}
void thlcg2ll::a_op_reg(TAsmList& list, topcg op, tdef* size, TRegister reg) {
  cg->a_op_reg(list, op, cls(size), reg);
}
void thlcg2ll::a_op_ref(TAsmList& list, topcg op, tdef* size, const treference& ref) {
  cg->a_op_ref(list, op, cls(size), ref);
}
void thlcg2ll::a_op_loc(TAsmList& list, topcg op, tdef* size, const tlocation& loc) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_op_loc(list, op, size, loc);
  cg->a_op_loc(list, op, loc);
}

void thlcg2ll::a_cmp_const_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a, TRegister reg,
                                     TAsmLabel* l) {
  cg->a_cmp_const_reg_label(list, cls(size), cmp_op, a, reg, l);
}
void thlcg2ll::a_cmp_const_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a,
                                     const treference& ref, TAsmLabel* l) {
  cg->a_cmp_const_ref_label(list, cls(size), cmp_op, a, ref, l);
}
void thlcg2ll::a_cmp_const_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a,
                                     const tlocation& loc, TAsmLabel* l) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_cmp_const_loc_label(list, size, cmp_op, a, loc, l);
  // Unlike the arithmetic forms, which leave the class to the location, a comparison passes the
  // class of size along with it. The type thus still matters here, including whether it is signed
  // or unsigned where the classes tell these apart.
  cg->a_cmp_const_loc_label(list, cls(size), cmp_op, a, loc, l);
}
void thlcg2ll::a_cmp_reg_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg1, TRegister reg2,
                                   TAsmLabel* l) {
  cg->a_cmp_reg_reg_label(list, cls(size), cmp_op, reg1, reg2, l);
}
void thlcg2ll::a_cmp_ref_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                                   TRegister reg, TAsmLabel* l) {
  cg->a_cmp_ref_reg_label(list, cls(size), cmp_op, ref, reg, l);
}
void thlcg2ll::a_cmp_reg_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg,
                                   const treference& ref, TAsmLabel* l) {
  cg->a_cmp_reg_ref_label(list, cls(size), cmp_op, reg, ref, l);
}
void thlcg2ll::a_cmp_loc_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const tlocation& loc,
                                   TRegister reg, TAsmLabel* l) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_cmp_loc_reg_label(list, size, cmp_op, loc, reg, l);
  cg->a_cmp_loc_reg_label(list, cls(size), cmp_op, loc, reg, l);
}
void thlcg2ll::a_cmp_ref_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                                   const tlocation& loc, TAsmLabel* l) {
  if (is_subsetloc(loc.loc)) return thlcgobj::a_cmp_ref_loc_label(list, size, cmp_op, ref, loc, l);
  cg->a_cmp_ref_loc_label(list, cls(size), cmp_op, ref, loc, l);
}
void thlcg2ll::a_jmp_always(TAsmList& list, TAsmLabel* l) { cg->a_jmp_always(list, l); }
void thlcg2ll::a_jmp_flags(TAsmList& list, tresflags f, TAsmLabel* l) { cg->a_jmp_flags(list, f, l); }
void thlcg2ll::g_flags2reg(TAsmList& list, tdef* size, tresflags f, TRegister reg) {
  // The type matters only for the width of the register that receives the flag result; the
  // condition itself is wholly in f.
  cg->g_flags2reg(list, cls(size), f, reg);
}
void thlcg2ll::g_flags2ref(TAsmList& list, tdef* size, tresflags f, const treference& ref) {
  cg->g_flags2ref(list, cls(size), f, ref);
}

// ---------------------------------------------------------------------------
// Copies, checks, frames.

void thlcg2ll::g_concatcopy(TAsmList& list, tdef* size, const treference& source, const treference& dest) {
  // The type is reduced to a byte count, so a 24-byte record is copied as 24 plain bytes. Anything
  // that depends on the kind of its fields has to be done by the caller.
  cg->g_concatcopy(list, source, dest, size->size());
}
void thlcg2ll::g_concatcopy_unaligned(TAsmList& list, tdef* size, const treference& source,
                                      const treference& dest) {
  cg->g_concatcopy_unaligned(list, source, dest, size->size());
}
void thlcg2ll::g_overflowcheck(TAsmList& list, const tlocation& loc, tdef* def) {
  cg->g_overflowcheck(list, loc, def);
}
void thlcg2ll::g_overflowcheck_loc(TAsmList& list, const tlocation& loc, tdef* def, const tlocation& ovloc) {
  // The low-level check works on a copy, so the caller's overflow location stays as it was.
  const tlocation copy = ovloc;
  cg->g_overflowcheck_loc(list, loc, def, copy);
}
void thlcg2ll::g_profilecode(TAsmList& list) { cg->g_profilecode(list); }
void thlcg2ll::g_stackpointer_alloc(TAsmList& list, int32_t size) { cg->g_stackpointer_alloc(list, size); }
void thlcg2ll::g_proc_entry(TAsmList& list, int32_t localsize, bool nostackframe) {
  cg->g_proc_entry(list, localsize, nostackframe);
}
void thlcg2ll::g_proc_exit(TAsmList& list, int32_t parasize, bool nostackframe) {
  cg->g_proc_exit(list, parasize, nostackframe);
}
void thlcg2ll::g_adjust_self_value(TAsmList& list, tprocdef* procdef, int64_t ioffset) {
  cg->g_adjust_self_value(list, procdef, ioffset);
}
void thlcg2ll::g_local_unwind(TAsmList& list, TAsmLabel* l) { cg->g_local_unwind(list, l); }

void thlcg2ll::maketojumpboollabels(TAsmList& list, tnode* p, TAsmLabel* truelabel, TAsmLabel* falselabel) {
  // The hook is optional. When none is installed the inherited version does the job, so this may
  // be called before the node generator has registered itself.
  if (hlcgstate.nodegen.maketojumpboollabels)
    hlcgstate.nodegen.maketojumpboollabels(list, p, truelabel, falselabel);
  else
    thlcgobj::maketojumpboollabels(list, p, truelabel, falselabel);
}

// ---------------------------------------------------------------------------
// Location forcing.

void thlcg2ll::location_force_reg(TAsmList& list, tlocation& l, tdef* src_size, tdef* dst_size,
                                  bool maybeconst) {
  // Both the kind and the reference of l are overwritten near the end, but they are still needed
  // to free its temporary.
  const tlocation old = l;
  const TCgSize newsize = def_cgsize(dst_size);
  // Keeping the register needs equal widths, and below 8 bytes the same class too: OS_S64 wanted
  // as OS_64 stays in place, whereas OS_S32 wanted as OS_32 gets a new register. When kept, the
  // load further down has the variable's own register as both source and target.
  const bool keep = maybeconst && l.loc == LOC_CREGISTER && tcgsize2size[l.size] == tcgsize2size[newsize] &&
                    (l.size == newsize || tcgsize2size[newsize] == 8);
  const TRegister hreg = keep ? l.reg : getregisterfordef(list, dst_size);
  switch (l.loc) {
    // The value exists only as control flow: code elsewhere jumps to one of two labels. Each label
    // gets its own constant load, 1 for true and 0 for false, into the same hreg, and the jump to
    // done keeps the true path from running into the load of 0.
    case LOC_JUMP: {
      cg->a_label(list, l.true_label);
      cg->a_load_const_reg(list, newsize, 1, hreg);
      TAsmLabel* done = nullptr;
      current_asmdata->getjumplabel(done);
      cg->a_jmp_always(list, done);
      cg->a_label(list, l.false_label);
      cg->a_load_const_reg(list, newsize, 0, hreg);
      cg->a_label(list, done);
      break;
    }
    case LOC_FLAGS:
      cg->g_flags2reg(list, newsize, static_cast<tresflags>(l.flags_condition), hreg);
      // The flags are given up only after they have been read into hreg; released earlier, they
      // could be overwritten first.
      cg->a_reg_dealloc(list, NR_NZCV);
      break;
    default:
      if (tcgsize2size[newsize] < tcgsize2size[l.size]) {
        // A register has to be renamed to its narrower form before a narrowing load, as when an
        // 8-byte value is wanted in 4 bytes.
        if (is_intregloc(l.loc)) l.reg = cg->makeregsize(list, l.reg, newsize);
        // AArch64 targets are little-endian: a narrower read of memory
        // starts at the same address.
      }
      a_load_loc_reg(list, src_size, dst_size, l, hreg);
      break;
  }
  location_reset(l, keep ? LOC_CREGISTER : LOC_REGISTER, newsize);
  l.reg = hreg;
  // Freed only after the load was emitted, so the temporary cannot be reused while its value is
  // still needed. Only LOC_REFERENCE qualifies; a LOC_CREFERENCE is left alone.
  if (old.loc == LOC_REFERENCE) location_freetemp(list, old);
}

// Stores a constant or register value in a new temporary and turns l into a reference to it. Other
// kinds, including values already in memory, are left to the inherited version. The temporary is
// not freed here: it belongs to whoever uses l afterwards.
void thlcg2ll::location_force_mem(TAsmList& list, tlocation& l, tdef* size) {
  treference r;
  switch (l.loc) {
    case LOC_CONSTANT:
    case LOC_REGISTER:
    case LOC_CREGISTER:
      tg->gethltemp(list, size, size->size(), tt_normal, r);
      // A 128-bit integer value occupies two registers, which a single a_load_loc_ref with one
      // class does not cover, so cg128 stores it.
      if (is_128_size(l.size))
        cg128->a_load128_loc_ref(list, l, r);
      else
        a_load_loc_ref(list, size, size, l, r);
      break;
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
      tg->gethltemp(list, size, size->size(), tt_normal, r);
      cg->a_loadfpu_reg_ref(list, l.size, l.size, l.reg, r);
      break;
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      tg->gethltemp(list, size, size->size(), tt_normal, r);
      cg->a_loadmm_reg_ref(list, l.size, l.size, l.reg, r, mms_movescalar);
      break;
    default: return thlcgobj::location_force_mem(list, l, size);
  }
  // The size class survives the change of location, so it is taken out before the reset rewrites
  // l.
  const TCgSize oldsize = l.size;
  location_reset_ref(l, LOC_REFERENCE, oldsize, size->alignment(), {});
  l.reference = r;
}

// Brings l into a vector register as a scalar. size is both input and output: unless the value is
// already acceptable, it ends up as the type the register now holds, which for a 4-byte or 8-byte
// integer is the float type of that width. A vector register variable is accepted as it stands
// only with maybeconst; otherwise its value is copied to a new register.
void thlcg2ll::location_force_mmregscalar(TAsmList& list, tlocation& l, tdef*& size, bool maybeconst) {
  if (l.loc == LOC_MMREGISTER || (l.loc == LOC_CMMREGISTER && maybeconst)) return;
  // A value in a floating-point register goes through memory: it is spilled to a temporary of its
  // own width, l is pointed there, and the common load below picks it up.
  if (is_fpuregloc(l.loc)) {
    treference temp;
    const int32_t bytes = tcgsize2size[l.size];
    tg->gettemp(list, bytes, bytes, tt_normal, temp);
    cg->a_loadfpu_reg_ref(list, l.size, l.size, l.reg, temp);
    const TCgSize oldsize = l.size;
    location_reset_ref(l, LOC_REFERENCE, oldsize, size->alignment(), {});
    l.reference = temp;
  }
  tdef* newdef = size;
  // Integers are viewed as floats of equal width. size is replaced as well, because
  // a_loadmm_loc_reg insists that the source type has the class of l: for an OS_S32 location it
  // must be the matching 4-byte integer type, whatever the caller passed.
  if (l.size == OS_32 || l.size == OS_S32) {
    size = cgsize_orddef(l.size);
    newdef = s32floattype;
  } else if (l.size == OS_64 || l.size == OS_S64) {
    size = cgsize_orddef(l.size);
    newdef = s64floattype;
  }
  const TRegister reg = getmmregister(list, newdef);
  a_loadmm_loc_reg(list, size, newdef, l, reg, mms_movescalar);
  const TCgSize newsize = def_cgsize(newdef);
  size = newdef;
  // Must follow the load and precede the reset: the load still reads the old location, and the
  // reset wipes out what identifies the temporary.
  location_freetemp(list, l);
  location_reset(l, LOC_MMREGISTER, newsize);
  l.reg = reg;
}

// ---------------------------------------------------------------------------
// Incoming parameters.

void thlcg2ll::gen_load_para_value(TAsmList& list) {
  tprocdef* pd = current_procinfo->procdef;
  if (pd->routine_options.contains(po_assembler) || pd->routine_kind == potype_exception_filter) return;
  const int side = paraloc_side_index(calleeside);
  TJXObjectList& params = *pd->params;
  // Every incoming register is reserved before any parameter is moved. Were this done one
  // parameter at a time, a register allocated while storing the first could be x1, still holding
  // the second. The loads below release each register as its turn comes.
  for (tparavarsym* p : items<tparavarsym>(params))
    for (const TCGParaLocation* piece = p->paraloc[side].location.get(); piece; piece = piece->next.get())
      reserve_para_register(list, *piece);
  for (tparavarsym* p : items<tparavarsym>(params)) {
    const TCGPara& para = p->paraloc[side];
    // When param_use_paraloc approves, a parameter whose home is in memory is used where the
    // caller left it, and no copy is emitted.
    gen_load_cgpara_loc(list, para.def, para, p->initialloc, paramanager->param_use_paraloc(para));
    const TCGLoc k = p->initialloc.loc;
    // Only the register variable kinds need the two steps below; a parameter living in memory has
    // its final location already.
    if (k == LOC_CREGISTER || k == LOC_CFPUREGISTER || k == LOC_CMMREGISTER) {
      if (hlcgstate.nodegen.gen_alloc_regvar) hlcgstate.nodegen.gen_alloc_regvar(list, p, false);
      varsym_set_localloc(list, p);
    }
  }
  // Both passes walk the symbols of param_table rather than pd->params, and start only after the
  // loop above has dealt with all incoming locations. Value copies are made before initialisation,
  // so the two loops must not be merged or swapped.
  for (tsym* s : items<tsym>(pd->param_table->symbols)) g_copyvalueparas(s, list);
  for (tsym* s : items<tsym>(pd->param_table->symbols)) init_paras(s, list);
}

// Passes a value where floating point is involved on at least one side, choosing the move by the
// kind of the source and of the first piece of the parameter. Pairs with no direct move go through
// a forced location first; pairs that cannot occur end in an internal error.
void thlcg2ll::gen_loadfpu_loc_cgpara(TAsmList& list, tdef* size, const tlocation& l, const TCGPara& cgpara,
                                      int32_t /*locintsize*/) {
  // An integer class is traded for the float class of the same width, so an 8-byte value classed
  // OS_64 is moved as an 8-byte float. The range tests rely on the integer classes being declared
  // in ascending, contiguous order.
  TCgSize fsize = l.size;
  if ((l.size >= OS_32 && l.size <= OS_128) || (l.size >= OS_S32 && l.size <= OS_S128))
    fsize = int_float_cgsize(tcgsize2size[l.size]);
  const TCGLoc k = cgpara.location->loc;
  const bool kint = is_intregloc(k), kfpu = is_fpuregloc(k), kmm = is_mmregloc(k), kmem = is_refloc(k);
  // Forcing a location rewrites it, whereas the caller's l must stay untouched, so any forcing is
  // done on this copy.
  tlocation copy = l;
  if (is_mmregloc(l.loc)) {
    if (kint || kmm || kmem) return cg->a_loadmm_reg_cgpara(list, fsize, l.reg, cgpara, mms_movescalar);
    if (kfpu) {
      location_force_fpureg(list, copy, size, false);
      return cg->a_loadfpu_reg_cgpara(list, copy.size, copy.reg, cgpara);
    }
    internalerror(200204249);
  }
  if (is_fpuregloc(l.loc)) {
    if (kint || kfpu || kmem) return cg->a_loadfpu_reg_cgpara(list, fsize, l.reg, cgpara);
    if (kmm) {
      location_force_mmregscalar(list, copy, size, false);
      return cg->a_loadmm_reg_cgpara(list, copy.size, copy.reg, cgpara, mms_movescalar);
    }
    internalerror(2002042433);
  }
  if (is_refloc(l.loc)) {
    if (kint || kfpu || kmem) return cg->a_loadfpu_ref_cgpara(list, fsize, l.reference, cgpara);
    if (kmm) return cg->a_loadmm_ref_cgpara(list, fsize, l.reference, cgpara, mms_movescalar);
    internalerror(2002042431);
  }
  if (is_intregloc(l.loc)) {
    if (kfpu || kmm) {
      // There is no direct path from an integer register to either kind of floating-point
      // parameter here, so the value is stored in a temporary and loaded from there.
      location_force_mem(list, copy, size);
      if (kfpu) return cg->a_loadfpu_ref_cgpara(list, fsize, copy.reference, cgpara);
      return cg->a_loadmm_ref_cgpara(list, fsize, copy.reference, cgpara, mms_movescalar);
    }
    // Integer to integer or to the stack: the bits are passed unchanged, so no float class is
    // involved.
    return cg->a_load_loc_cgpara(list, l, cgpara);
  }
  internalerror(2002042432);
}

void thlcg2ll::gen_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara) {
  // A parameter without a location takes no code at all. This has to come first, since the tests
  // below would take LOC_VOID for an ordinary target.
  if (cgpara.location->loc == LOC_VOID) return;
  // One sign of floating point is enough: the type, the current location or the parameter's
  // register. A record that travels in floating-point registers therefore takes this way too,
  // although its type is not a float.
  if (vardef->typ == floatdef || is_fpuregloc(l.loc) || is_fpuregloc(cgpara.location->loc))
    return gen_loadfpu_loc_cgpara(list, vardef, l, cgpara, static_cast<int32_t>(vardef->size()));
  switch (l.loc) {
    case LOC_CONSTANT:
    case LOC_REGISTER:
    case LOC_CREGISTER:
    case LOC_CREFERENCE:
    case LOC_REFERENCE:
      // A method pointer is also 128 bits wide, so it has to be tested before the general 128-bit
      // case. It can go straight from its register pair, while other 128-bit values are passed
      // from memory.
      if (is_methodpointer(cgpara.def) && is_128_size(l.size) && is_128_size(cgpara.size)) {
        cg128->a_load128_loc_cgpara(list, l, cgpara);
      } else if (is_128_size(l.size)) {
        tlocation copy = l;
        location_force_mem(list, copy, vardef);
        a_load_loc_cgpara(list, vardef, copy, cgpara);
        // Frees only a temporary made by the call above; if l was in memory from the start, its
        // storage belongs to the caller.
        if (!is_refloc(l.loc)) location_freetemp(list, copy);
      } else {
        a_load_loc_cgpara(list, vardef, l, cgpara);
      }
      break;
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      cg->a_loadmm_loc_cgpara(list, l, cgpara,
                              l.size == OS_F32 || l.size == OS_F64 ? mms_movescalar : nullptr);
      break;
    default: internalerror(200204241);
  }
}

// Fetches one incoming parameter into destloc, following its chain of pieces. Register
// destinations are allocated here, whereas a memory destination must already have its address.
// reusepara counts only for memory destinations, where it means that the value is already in
// place.
void thlcg2ll::gen_load_cgpara_loc(TAsmList& list, tdef* vardef, const TCGPara& para, tlocation& destloc,
                                   bool reusepara) {
  const TCGParaLocation* piece = para.location.get();
  if (!piece) internalerror(200408203);
  if (piece->loc == LOC_VOID) return;
  switch (destloc.loc) {
    case LOC_REFERENCE: {
      if (reusepara) return;
      treference href = destloc.reference;
      int64_t sizeleft = para.value_size;
      for (; piece && sizeleft > 0; piece = piece->next.get()) {
        int64_t n = 0;
        // A piece without a size class stands for all remaining bytes. It must be in memory and
        // last in the chain, or the number of bytes it covers would be unknown.
        if (piece->size == OS_NO) {
          if (piece->next || !is_refloc(piece->loc)) internalerror(2005013010);
          n = sizeleft;
        } else {
          n = tcgsize2size[piece->size];
          // A piece may be wider than what is left of the value, so the count is clipped: a
          // 12-byte record in two 8-byte pieces stores 8 bytes at offset 0 and then 4 at offset 8,
          // without writing past its end. A destination class of zero bytes sets no limit.
          if (tcgsize2size[destloc.size] != 0) n = std::min<int64_t>(n, tcgsize2size[destloc.size]);
          n = std::min(n, sizeleft);
        }
        release_para_register(list, *piece);
        cg->a_load_cgparaloc_ref(list, *piece, href, n, destloc.reference.alignment);
        href.offset += n;
        sizeleft -= n;
      }
      break;
    }
    case LOC_REGISTER:
    case LOC_CREGISTER: load_cgpara_intreg(list, vardef, para, destloc); break;
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      // These destinations are a single register, so a value split over several pieces cannot be
      // assembled in them.
      if (piece->next) internalerror(is_fpuregloc(destloc.loc) ? 200410109 : 200410108);
      // The incoming register is released before the destination is allocated, which leaves it
      // available to become the destination itself.
      release_para_register(list, *piece);
      alloc_regloc(list, destloc, vardef);
      cg->a_load_cgparaloc_anyreg(list, destloc.size, *piece, destloc.reg, 0);
      break;
    default: internalerror(2010052903);
  }
}

// Loads a parameter whose home is one or two integer registers. Four cases are tried in order:
// 128-bit floats, method pointers and records; a single piece; other 128-bit values; and last a
// small value scattered over several pieces. The order matters, because a 128-bit record on the
// stack may be a single piece and still needs both destination registers.
void thlcg2ll::load_cgpara_intreg(TAsmList& list, tdef* vardef, const TCGPara& para, tlocation& destloc) {
  const TCGParaLocation* piece = para.location.get();
  const bool pair128 = para.size == OS_128 || para.size == OS_S128 || para.size == OS_F128;
  if (pair128 && (vardef->typ == floatdef || is_methodpointer(vardef) || vardef->typ == recorddef)) {
    if (is_intregloc(piece->loc) || is_mmregloc(piece->loc)) {
      if (!piece->next) internalerror(200410104);
      // not built: 4-byte pieces (AArch64 passes a 128-bit value in 8-byte pieces)
      if (tcgsize2size[piece->size] != 8) internalerror(2018101701);
      // Only the first piece is released before the destination pair is allocated. The second
      // stays reserved until the first has been loaded, so that load cannot overwrite it.
      release_para_register(list, *piece);
      alloc_regloc(list, destloc, vardef);
      cg->a_load_cgparaloc_anyreg(list, OS_64, *piece, destloc.reg, 8);
      release_para_register(list, *piece->next);
      cg->a_load_cgparaloc_anyreg(list, OS_64, *piece->next, destloc.reg_high, 8);
    } else if (is_refloc(piece->loc)) {
      alloc_regloc(list, destloc, vardef);
      treference ref;
      reference_reset_base(ref, tpointerdef::getreusable(vardef), piece->reference_index,
                           static_cast<int32_t>(piece->reference_offset), ctempposinvalid, para.alignment,
                           {});
      // On the stack both halves lie side by side, so one 128-bit load from the parameter's own
      // slot fills the register pair.
      cg128->a_load128_ref_reg(list, ref, joinreg128(destloc.reg, destloc.reg_high));
    } else {
      internalerror(2012090607);
    }
    return;
  }
  if (!piece->next) {
    release_para_register(list, *piece);
    alloc_regloc(list, destloc, vardef);
    cg->a_load_cgparaloc_anyreg(list, destloc.size, *piece, destloc.reg, 8);
    return;
  }
  // An ordinary 128-bit value in two pieces: the first goes to reg and the second to reg_high,
  // under the same release order as above.
  if (is_128_size(destloc.size) && is_128_size(para.size)) {
    release_para_register(list, *piece);
    alloc_regloc(list, destloc, vardef);
    cg->a_load_cgparaloc_anyreg(list, OS_64, *piece, destloc.reg, 8);
    release_para_register(list, *piece->next);
    cg->a_load_cgparaloc_anyreg(list, OS_64, *piece->next, destloc.reg_high, 8);
    return;
  }
  // A small record spread over several registers: assembled in a temporary.
  int64_t sizeleft = para.value_size;
  // The final load reads the whole value at once, so the value, its type and the class of the
  // destination must agree in size, or bytes would be lost or stray ones read.
  if (sizeleft != vardef->size()) internalerror(2014122806);
  if (sizeleft != tcgsize2size[destloc.size]) internalerror(200410105);
  treference temp;
  tg->gettemp(list, sizeleft, static_cast<int32_t>(sizeleft), tt_persistent, temp);
  // The pieces are all still reserved at this point, so the destination cannot be given a register
  // whose contents have yet to be stored.
  alloc_regloc(list, destloc, vardef);
  // Stores the pieces one after another. An 8-byte record of two singles arrives in two 4-byte
  // pieces: the first goes to offset 0, the second to offset 4, and sizeleft runs 8, 4, 0. A chain
  // that ends before sizeleft reaches 0 is an internal error.
  while (sizeleft > 0) {
    if (!piece) internalerror(2014122807);
    release_para_register(list, *piece);
    // The alignment is worked out anew for each piece from the distance already covered, because a
    // later piece may be less aligned than the start of the value.
    cg->a_load_cgparaloc_ref(list, *piece, temp, sizeleft,
                             newalignment(para.alignment, para.value_size - sizeleft));
    if (piece->size == OS_NO && piece->next) internalerror(2014122805);
    const int64_t n = piece->size == OS_NO ? sizeleft : tcgsize2size[piece->size];
    temp.offset += n;
    sizeleft -= n;
    piece = piece->next.get();
  }
  // The loop moved the offset past the value, by 8 in the example, so it is set back before the
  // load; ungettemp needs the original address as well.
  temp.offset -= para.value_size;
  cg->a_load_ref_reg(list, para.size, para.size, temp, destloc.reg);
  tg->ungettemp(list, temp);
}

}  // namespace zrk
