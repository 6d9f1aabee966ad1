/*
 * Builds typed loads, stores, integer operations, compares, bit-field accesses, run-time calls and
 * routine entry and exit code from a small set of primitives, many of them forwarded to cg. An
 * operation on a tlocation is dispatched by the kind of place to a register, memory or bit-field
 * form; a kind without a form ends in internalerror. Run-time helpers are reached through
 * call_system_proc. On entry gen_load_para_value places, copies and references the parameters, and
 * gen_finalize_code releases them at exit. Much of this reads the shared current_procinfo, tg and
 * current_asmdata, which must already describe the routine being generated.
 */
#include "codegen/hlcgobj.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "asmlist/aasmtai.h"
#include "codegen/cgobj.h"
#include "codegen/cgutils.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nbas.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/node.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// Shared state with the hooks of the node code generation. The flowcontrol hook may be left unset
// and then counts as no flags, while getprocalign is called without a test and so must be
// installed before record_generated_code_for_procdef runs.
thlcgstate hlcgstate;

void destroy_hlcodegen() {
  // hlcg goes first because its methods forward to cg; in the other order a live hlcg would for a
  // while refer to a destroyed low-level generator.
  hlcg.reset();
  destroy_codegen();
}

namespace {

// The groups of location kinds that the loads, stores and bit operations
// dispatch on: a kind and its C variant (storage the node code generator
// chose) are handled alike; MMX registers, void and invalid locations are
// "other".
enum class tlocgroup : uint8_t {
  other,
  constant,
  jump,
  flags,
  intreg,
  fpureg,
  mmreg,
  subsetreg,
  subsetref,
  reference
};

// The table is computed at compile time. Filling it with "other" before the named entries means
// that a location kind not listed here falls into the default branch of the switches below, which
// reports an internal error instead of emitting code.
constexpr std::array<tlocgroup, tcgloc_count> locgroups = [] {
  std::array<tlocgroup, tcgloc_count> g{};
  g.fill(tlocgroup::other);
  g[LOC_CONSTANT] = tlocgroup::constant;
  g[LOC_JUMP] = tlocgroup::jump;
  g[LOC_FLAGS] = tlocgroup::flags;
  g[LOC_REGISTER] = g[LOC_CREGISTER] = tlocgroup::intreg;
  g[LOC_FPUREGISTER] = g[LOC_CFPUREGISTER] = tlocgroup::fpureg;
  g[LOC_MMREGISTER] = g[LOC_CMMREGISTER] = tlocgroup::mmreg;
  g[LOC_SUBSETREG] = g[LOC_CSUBSETREG] = tlocgroup::subsetreg;
  g[LOC_SUBSETREF] = g[LOC_CSUBSETREF] = tlocgroup::subsetref;
  g[LOC_REFERENCE] = g[LOC_CREFERENCE] = tlocgroup::reference;
  return g;
}();

constexpr tlocgroup locgroup(TCGLoc loc) { return locgroups[loc]; }

tprocdef* current_procdef() { return current_procinfo ? current_procinfo->procdef : nullptr; }

// A stack-pointer-relative reference to a memory piece.
treference piece_reference(thlcgobj& hl, const TCGParaLocation& piece, int32_t alignment) {
  treference ref;
  hl.reference_reset_base(ref, voidstackpointertype, piece.reference_index,
                          static_cast<int32_t>(piece.reference_offset), ctempposinvalid, alignment, {});
  return ref;
}

// One parameter of a run-time call: how its value is loaded.
using tparaloader = std::function<void(const TCGPara&)>;

// Takes the temporary locations of pd's parameters, loads them in push
// order, releases them in reverse and calls pd; returns its result.
std::unique_ptr<TCGPara> call_system_proc(thlcgobj& hl, TAsmList& list, tprocdef* pd,
                                          const std::vector<tparaloader>& loaders, tdef* forceresdef) {
  // The parameter objects are held by pointer so that their addresses stay the same while the
  // vector grows. The pointer list handed to the call at the end relies on this.
  std::vector<std::unique_ptr<TCGPara>> paras;
  for (size_t i = 0; i < loaders.size(); ++i) {
    paras.push_back(std::make_unique<TCGPara>());
    // Parameter numbers start at 1, so loaders[0] belongs to parameter 1. The loaders must
    // therefore be given in the order in which pd declares its parameters, whatever the push order
    // is.
    paramanager->getcgtempparaloc(list, pd, static_cast<int32_t>(i + 1), *paras.back());
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < loaders.size(); ++i) order.push_back(i);
  // With three parameters pushed left to right the loaders run 0, 1, 2; otherwise they run 2, 1,
  // 0. The releases below walk the same list backwards.
  if (!pd->is_pushleftright()) std::reverse(order.begin(), order.end());
  for (size_t i : order) loaders[i](*paras[i]);
  // The locations are released before the call because g_call_system_proc_intern then allocates
  // the processor registers as a set, and the registers of these parameters would otherwise be
  // taken twice.
  for (auto it = order.rbegin(); it != order.rend(); ++it) paramanager->freecgpara(list, *paras[*it]);
  std::vector<const TCGPara*> ptrs;
  for (const auto& p : paras) ptrs.push_back(p.get());
  return hl.g_call_system_proc(list, pd, ptrs, forceresdef);
}

std::unique_ptr<TCGPara> call_system_proc(thlcgobj& hl, TAsmList& list, const std::string& name,
                                          const std::vector<tparaloader>& loaders,
                                          tdef* forceresdef = nullptr) {
  return call_system_proc(hl, list, search_system_proc(name), loaders, forceresdef);
}

// For helpers whose result is not wanted. The result location may be absent; if it is there and
// lies in a temporary, that temporary is given back here.
void call_system_proc_noresult(thlcgobj& hl, TAsmList& list, const std::string& name,
                               const std::vector<tparaloader>& loaders) {
  std::unique_ptr<TCGPara> res = call_system_proc(hl, list, name, loaders);
  if (res) res->resetiftemp();
}

bool is_routine_kind(tproctypeoption k) {
  const tprocdef* pd = current_procdef();
  // Without a current routine the answer is false for whatever kind is asked.
  return pd && pd->routine_kind == k;
}

bool is_assembler_routine(const tprocdef* pd) { return pd->routine_options.contains(po_assembler); }

template <class F>
void each_symbol(TSymtable* st, F f) {
  // A missing table counts as an empty one, so callers can pass a routine's tables without testing
  // them first.
  if (!st) return;
  for (tsym* sym : items<tsym>(st->symbols)) f(sym);
}

// The bounds of a range-checked type, read once.
struct trange {
  Tconstexprint low, high;
  bool issigned = false;
};

// Tells whether the range holds every value that size bytes can represent: for one byte that is
// -128..127 signed or 0..255 unsigned. Sizes of 64 bits use the limits from the standard header,
// because shifting a 64-bit value by 64 is undefined.
bool covers_all_patterns(const trange& r, int64_t size) {
  const int bits = static_cast<int>(8 * size);
  if (r.issigned) {
    const int64_t lo = bits >= 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
    const int64_t hi = bits >= 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    return r.low == Tconstexprint(lo) && r.high == Tconstexprint(hi);
  }
  const uint64_t hi = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  return r.low == Tconstexprint(int64_t{0}) && r.high == Tconstexprint(hi);
}

// True when a 64-bit ordinal type spans its full value range. g_rangecheck uses it to drop a check
// between identical types; an enumeration is no torddef and so gives false.
bool full_64bit_range(tdef* def, const trange& r) {
  const auto* od = dyn_cast<torddef>(def);
  if (!od) return false;
  if (od->ordtype == s64bit || od->ordtype == scurrency)
    return r.low == Tconstexprint(INT64_MIN) && r.high == Tconstexprint(INT64_MAX);
  if (od->ordtype == u64bit) return r.low == Tconstexprint(int64_t{0}) && r.high == Tconstexprint(UINT64_MAX);
  return false;
}

// Hands the low 64 bits on as a signed immediate without changing them: an unsigned value of
// 2^64-1 becomes -1, which is the same bit pattern in the register.
int64_t bits_of(const Tconstexprint& v) { return static_cast<int64_t>(v.uvalue); }

}  // namespace

// ---------------------------------------------------------------------------
// Registers.

void thlcgobj::init_register_allocators() { cg->init_register_allocators(); }
void thlcgobj::done_register_allocators() { cg->done_register_allocators(); }
void thlcgobj::set_regalloc_live_range_direction(tliverangedirection dir) {
  cg->set_regalloc_live_range_direction(dir);
}
TRegister thlcgobj::getintregister(TAsmList& list, tdef* size) {
  return cg->getintregister(list, def_cgsize(size));
}
// The size is ignored, since address registers come in a single width here.
TRegister thlcgobj::getaddressregister(TAsmList& list, tdef* /*size*/) {
  return cg->getaddressregister(list);
}
TRegister thlcgobj::getfpuregister(TAsmList& list, tdef* size) {
  return cg->getfpuregister(list, def_cgsize(size));
}
TRegister thlcgobj::getmmregister(TAsmList& list, tdef* size) {
  return cg->getmmregister(list, def_cgsize(size));
}
TRegister thlcgobj::getflagregister(TAsmList& list, tdef* size) {
  return cg->getflagregister(list, def_cgsize(size));
}
TRegister thlcgobj::gettempregister(TAsmList& list, tdef* /*size*/) { return cg->gettempregister(list); }

// Chooses the register class from the type and then lets the matching allocator choose the width.
// A type for which def2regtyp gives RT_INVALID, such as a file, cannot be held in a register and
// stops here.
TRegister thlcgobj::getregisterfordef(TAsmList& list, tdef* size) {
  switch (def2regtyp(size)) {
    case RT_INT: return getintregister(list, size);
    case RT_FPU: return getfpuregister(list, size);
    case RT_MM: return getmmregister(list, size);
    case RT_ADDRESS: return getaddressregister(list, size);
    default: internalerror(2010122901);
  }
}

void thlcgobj::getcpuregister(TAsmList& list, TRegister r) { cg->getcpuregister(list, r); }
void thlcgobj::ungetcpuregister(TAsmList& list, TRegister r) { cg->ungetcpuregister(list, r); }
void thlcgobj::alloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r) {
  cg->alloccpuregisters(list, rt, r);
}
void thlcgobj::dealloccpuregisters(TAsmList& list, tregistertype rt, const tcpuregisterset& r) {
  cg->dealloccpuregisters(list, rt, r);
}
void thlcgobj::allocallcpuregisters(TAsmList& list) { cg->allocallcpuregisters(list); }
void thlcgobj::deallocallcpuregisters(TAsmList& list) { cg->deallocallcpuregisters(list); }

tregistertype thlcgobj::def2regtyp(tdef* def) {
  switch (def->typ) {
    case recorddef:
    case orddef:
    case enumdef:
    case setdef: return RT_INT;
    // An array lives in an integer register when its type allows that; otherwise the register
    // holds its address.
    case arraydef: return cast<tstoreddef>(def)->is_intregable() ? RT_INT : RT_ADDRESS;
    case pointerdef:
    case stringdef:
    case procdef:
    case objectdef:
    case formaldef:
    case procvardef:
    case classrefdef: return RT_ADDRESS;
    case floatdef:
      // The order matters: vector registers win over the emulation switch, and with emulation the
      // floating-point value travels in integer registers.
      if (use_vectorfpu(def)) return RT_MM;
      return current_settings.module_switches.contains(ms_fpu_emulation) ? RT_INT : RT_FPU;
    case filedef:
    case forwarddef:
    case variantdef:
    case undefineddef: return RT_INVALID;
    default: internalerror(2010120506);
  }
}

void thlcgobj::reference_reset_base(treference& ref, tdef* /*regsize*/, TRegister base, int32_t offset,
                                    treftemppos temp_position, int32_t alignment, tvolatilityset volatility) {
  // The namespace must be written out. An unqualified name would find this member, which hides the
  // free function and takes a different parameter list.
  zrk::reference_reset_base(ref, base, offset, temp_position, alignment, volatility);
}

void thlcgobj::a_label(TAsmList& list, TAsmLabel* l) { cg->a_label(list, l); }

// ---------------------------------------------------------------------------
// Parameter loads.

void thlcgobj::a_load_reg_cgpara(TAsmList& list, tdef* size, TRegister r, const TCGPara& cgpara) {
  // This form handles a parameter in one piece; check_simple_location enforces that before the
  // location is allocated and dereferenced.
  cgpara.check_simple_location();
  paramanager->alloccgpara(list, cgpara);
  const TCGParaLocation& piece = *cgpara.location;
  // A negative shiftval means that the value is passed in the upper bits of its piece, so it is
  // moved left by that many bits. With -56 the byte 0x12 ends up in bits 56..63. The shift goes
  // into a new register because r still belongs to the caller.
  if (piece.shiftval < 0) {
    const TRegister shifted = getintregister(list, piece.def);
    a_op_const_reg_reg(list, OPCG_SHL, piece.def, -piece.shiftval, r, shifted);
    r = shifted;
  }
  switch (locgroup(piece.loc)) {
    case tlocgroup::intreg: a_load_reg_reg(list, size, piece.def, r, piece.reg); break;
    // The bits of an integer register reach a floating-point location through memory: stored as an
    // integer into a temporary, then loaded from there as a float. The temporary is released as
    // soon as the load has been emitted.
    case tlocgroup::fpureg: {
      treference temp;
      tg->gethltemp(list, size, size->size(), tt_normal, temp);
      a_load_reg_ref(list, size, piece.def, r, temp);
      a_loadfpu_ref_cgpara(list, piece.def, temp, cgpara);
      tg->ungettemp(list, temp);
      break;
    }
    case tlocgroup::mmreg: a_loadmm_intreg_reg(list, size, piece.def, r, piece.reg, mms_movescalar); break;
    case tlocgroup::reference:
      a_load_reg_ref(list, size, piece.def, r, piece_reference(*this, piece, cgpara.alignment));
      break;
    default: internalerror(2010120415);
  }
}

void thlcgobj::a_load_const_cgpara(TAsmList& list, tdef* /*tosize*/, int64_t a, const TCGPara& cgpara) {
  cgpara.check_simple_location();
  paramanager->alloccgpara(list, cgpara);
  const TCGParaLocation& piece = *cgpara.location;
  // The shift is applied to the constant while compiling, so no instruction is needed for it. It
  // is done on the unsigned value, where pushing bits out at the top is well defined.
  if (piece.shiftval < 0) a = static_cast<int64_t>(static_cast<uint64_t>(a) << -piece.shiftval);
  switch (locgroup(piece.loc)) {
    case tlocgroup::intreg: a_load_const_reg(list, piece.def, a, piece.reg); break;
    case tlocgroup::reference:
      a_load_const_ref(list, piece.def, a, piece_reference(*this, piece, cgpara.alignment));
      break;
    default: internalerror(2010120416);
  }
}

namespace {

// The tail of an aggregate of 3, 5, 6 or 7 bytes assembled little-endian
// in one register piece from narrower loads.
void load_odd_tail(thlcgobj& hl, TAsmList& list, treference& ref, int64_t sizeleft,
                   const TCGParaLocation& piece) {
  // Traced for 7 bytes: four bytes are loaded at offset 0, then two bytes at offset 4 shifted left
  // by 32, then one byte at offset 6 shifted left by 48. For 3 bytes it is two bytes unshifted and
  // one byte shifted by 16. No access reaches past the end of the aggregate, which one wide load
  // would do.
  const int64_t orgsize = sizeleft;
  bool loaded = false;
  const auto merge = [&](tdef* part, int64_t width) {
    // The count before the subtraction gives the shift: orgsize minus before is the number of
    // bytes already merged, and each of them takes 8 bits below the new part.
    const int64_t before = sizeleft;
    const TRegister t = hl.getintregister(list, piece.def);
    hl.a_load_ref_reg(list, part, piece.def, ref, t);
    sizeleft -= width;
    if (loaded) {
      hl.a_op_const_reg(list, OPCG_SHL, piece.def, (orgsize - before) * 8, t);
      hl.a_op_reg_reg(list, OPCG_OR, piece.def, t, piece.reg);
    } else {
      // The first part loaded has nothing to combine with, so it overwrites the piece register.
      // OR-ing it in would mix it with whatever the register held before.
      hl.a_load_reg_reg(list, piece.def, piece.def, t, piece.reg);
    }
    ref.offset += width;
    loaded = true;
  };
  if (sizeleft > 3) {
    hl.a_load_ref_reg(list, u32inttype, piece.def, ref, piece.reg);
    sizeleft -= 4;
    ref.offset += 4;
    loaded = true;
  }
  if (sizeleft > 1) merge(u16inttype, 2);
  if (sizeleft == 1) merge(u8inttype, 1);
  // The shift into the upper bits is made once on the finished value, after the parts have found
  // their places relative to each other.
  if (piece.shiftval < 0) hl.a_op_const_reg(list, OPCG_SHL, piece.def, -piece.shiftval, piece.reg);
  // The parts advanced the offset by orgsize in total. It is set back because the caller adds the
  // size of the piece itself.
  ref.offset -= orgsize;
}

}  // namespace

void thlcgobj::a_load_ref_cgpara(TAsmList& list, tdef* size, const treference& r, const TCGPara& cgpara) {
  // ref is a cursor over the source and sizeleft the number of bytes still to pass; both move on
  // after each piece. The caller's reference stays untouched because this is a copy.
  treference ref = r;
  int64_t sizeleft = cgpara.value_size;
  const TCgSize sizecls = def_cgsize(size);
  for (const TCGParaLocation* piece = cgpara.location.get(); piece; piece = piece->next.get()) {
    paramanager->allocparaloc(list, *piece);
    switch (locgroup(piece->loc)) {
      case tlocgroup::intreg:
        // A value with a scalar size of at most 8 bytes is loaded with its own type, so that it is
        // extended according to that type. Such a value has to be in one piece.
        if (sizecls != OS_NO && size->size() <= 8) {
          cgpara.check_simple_location();
          a_load_ref_reg(list, size, piece->def, ref, piece->reg);
          if (piece->shiftval < 0) a_op_const_reg(list, OPCG_SHL, piece->def, -piece->shiftval, piece->reg);
        } else if (sizeleft > 8) {
          a_load_ref_reg(list, piece->def, piece->def, ref, piece->reg);
        } else if (sizeleft == 1 || sizeleft == 2 || sizeleft == 4 || sizeleft == 8) {
          a_load_ref_reg(list, piece->def, piece->def, ref, piece->reg);
          if (piece->shiftval < 0) a_op_const_reg(list, OPCG_SHL, piece->def, -piece->shiftval, piece->reg);
        } else {
          // A tail of 3, 5, 6 or 7 bytes is by its nature the end of the value, so a following
          // piece would mean inconsistent locations.
          if (piece->next) internalerror(2010052902);
          load_odd_tail(*this, list, ref, sizeleft, *piece);
        }
        break;
      case tlocgroup::mmreg: {
        pmmshuffle shuffle = nullptr;
        // Scalar floats are moved as one element, while pieces of a vector size are loaded whole
        // with no shuffle. Other sizes have no meaning for a vector register and are refused.
        if (piece->size == OS_F32 || piece->size == OS_F64 || piece->size == OS_F128)
          shuffle = mms_movescalar;
        else if (!(piece->size >= OS_M8 && piece->size <= OS_M128))
          internalerror(2010053103);
        a_loadmm_ref_reg(list, piece->def, piece->def, ref, piece->reg, shuffle);
        break;
      }
      case tlocgroup::reference: {
        // A piece in memory takes the whole rest of the value, whatever its size, and therefore
        // has to be the last one.
        if (piece->next) internalerror(2017073001);
        // The alignment known for the start of the parameter is weakened by the bytes already
        // passed in earlier pieces, as this piece begins that far into the value.
        const int32_t align = newalignment(cgpara.alignment, cgpara.value_size - sizeleft);
        const treference dest = piece_reference(*this, *piece, align);
        // The plain load and store apply when the rest is exactly one scalar of at most 8 bytes;
        // anything else is copied as a block with the type of the piece.
        if (sizecls != OS_NO && size->size() == sizeleft && sizeleft <= 8)
          a_load_ref_ref(list, size, piece->def, ref, dest);
        else
          g_concatcopy(list, piece->def, ref, dest);
        break;
      }
      default: internalerror(2014032101);
    }
    // The step is the size class of the piece, not the number of bytes really loaded. After an odd
    // tail this may run past the value, which does no harm because that piece is the last.
    ref.offset += tcgsize2size[piece->size];
    sizeleft -= tcgsize2size[piece->size];
  }
}

void thlcgobj::a_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara) {
  // Constants, integer registers and memory are accepted. A value in flags, in a jump or in a bit
  // field has to be forced into one of these places before it is passed.
  switch (locgroup(l.loc)) {
    case tlocgroup::constant: a_load_const_cgpara(list, vardef, l.value, cgpara); break;
    case tlocgroup::intreg: a_load_reg_cgpara(list, vardef, l.reg, cgpara); break;
    case tlocgroup::reference: a_load_ref_cgpara(list, vardef, l.reference, cgpara); break;
    default: internalerror(2010120419);
  }
}

void thlcgobj::a_loadaddr_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& r,
                                     const TCGPara& cgpara) {
  cgpara.check_simple_location();
  const TCGParaLocation& piece = *cgpara.location;
  // If the parameter travels in an integer register, the address is computed right into it.
  // Otherwise it is built in an address register first and then passed like an ordinary value,
  // which also covers the stack.
  if (is_intregloc(piece.loc)) {
    paramanager->allocparaloc(list, piece);
    a_loadaddr_ref_reg(list, fromsize, piece.def, r, piece.reg);
    return;
  }
  const TRegister reg = getaddressregister(list, cgpara.def);
  a_loadaddr_ref_reg(list, fromsize, piece.def, r, reg);
  a_load_reg_cgpara(list, cgpara.def, reg, cgpara);
}

void thlcgobj::a_load_undefined_cgpara(TAsmList& list, tdef* size, const TCGPara& cgpara) {
  // The callee does not look at the value, so a register may keep whatever it contains and no code
  // is emitted. Other places take the constant route and are given a zero.
  if (cgpara.location && is_intregloc(cgpara.location->loc)) return;
  a_load_const_cgpara(list, size, 0, cgpara);
}

// ---------------------------------------------------------------------------
// Calls.

std::unique_ptr<TCGPara> thlcgobj::a_call_name_static(TAsmList& list, tprocdef* pd, const std::string& s,
                                                      tcgparas paras, tdef* forceresdef) {
  return a_call_name(list, pd, s, paras, forceresdef, false);
}

std::unique_ptr<TCGPara> thlcgobj::a_call_name_inherited(TAsmList& list, tprocdef* pd, const std::string& s,
                                                         tcgparas paras) {
  return a_call_name(list, pd, s, paras, nullptr, false);
}

std::unique_ptr<TCGPara> thlcgobj::get_call_result_cgpara(tabstractprocdef* pd, tdef* forceresdef) {
  auto res = std::make_unique<TCGPara>();
  // A safecall wrapper has a result location of its own that replaces the declared one, so a
  // forced result type cannot be combined with it. Without either of these the routine's own
  // caller-side result is copied, after making sure it has been computed.
  if (pd->generate_safecall_wrapper()) {
    if (forceresdef) internalerror(2019112403);
    paramanager->get_safecallresult_funcretloc(pd, callerside, *res);
  } else if (forceresdef) {
    paramanager->get_funcretloc(pd, callerside, forceresdef, *res);
  } else {
    pd->init_paraloc_info(callerside);
    assign_cgpara(*res, pd->result_location[paraloc_side_index(callerside)]);
  }
  return res;
}

std::unique_ptr<TCGPara> thlcgobj::g_call_system_proc(TAsmList& list, const std::string& procname,
                                                      tcgparas paras, tdef* forceresdef) {
  return g_call_system_proc(list, search_system_proc(procname), paras, forceresdef);
}

std::unique_ptr<TCGPara> thlcgobj::g_call_system_proc(TAsmList& list, tprocdef* pd, tcgparas paras,
                                                      tdef* forceresdef) {
  pd->init_paraloc_info(callerside);
  // Records that the current module uses the helper's symbol. This is skipped when the system unit
  // itself is compiled, and when the routine has no symbol to record.
  if (current_module && !current_settings.module_switches.contains(ms_compilesystem) && pd->procsym)
    current_module->addimportedsym(pd->procsym);
  return g_call_system_proc_intern(list, pd, paras, forceresdef);
}

std::unique_ptr<TCGPara> thlcgobj::g_call_system_proc_intern(TAsmList& list, tprocdef* pd, tcgparas paras,
                                                             tdef* forceresdef) {
  // Allocating the processor registers around the call tells the register allocator that the call
  // may overwrite them, so that values living across it are kept elsewhere. The release must come
  // after the call for the bracket to have an effect.
  allocallcpuregisters(list);
  std::unique_ptr<TCGPara> res = a_call_name(list, pd, pd->mangledname(), paras, forceresdef, false);
  deallocallcpuregisters(list);
  return res;
}

// ---------------------------------------------------------------------------
// Value loads.

void thlcgobj::a_load_const_ref(TAsmList& list, tdef* tosize, int64_t a, const treference& ref) {
  // The generic way has no store of an immediate, so the constant takes the detour through a
  // register of the target's size.
  const TRegister tmp = getintregister(list, tosize);
  a_load_const_reg(list, tosize, a, tmp);
  a_load_reg_ref(list, tosize, tosize, tmp, ref);
}

void thlcgobj::a_load_const_loc(TAsmList& list, tdef* tosize, int64_t a, const tlocation& loc) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::intreg: a_load_const_reg(list, tosize, a, loc.reg); break;
    case tlocgroup::subsetreg: a_load_const_subsetreg(list, tosize, a, loc.subset_reg); break;
    case tlocgroup::subsetref: a_load_const_subsetref(list, tosize, a, loc.subset_ref); break;
    case tlocgroup::reference: a_load_const_ref(list, tosize, a, loc.reference); break;
    default: internalerror(2010120401);
  }
}

// By default an unaligned access is emitted as an ordinary one; a generator for a target that
// needs special instructions overrides this method and the next.
void thlcgobj::a_load_reg_ref_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                        const treference& ref) {
  a_load_reg_ref(list, fromsize, tosize, reg, ref);
}

void thlcgobj::a_load_ref_reg_unaligned(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                                        TRegister reg) {
  a_load_ref_reg(list, fromsize, tosize, ref, reg);
}

void thlcgobj::a_load_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                              const tlocation& loc) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::intreg: a_load_reg_reg(list, fromsize, tosize, reg, loc.reg); break;
    case tlocgroup::mmreg: a_loadmm_intreg_reg(list, fromsize, tosize, reg, loc.reg, mms_movescalar); break;
    case tlocgroup::subsetreg: a_load_reg_subsetreg(list, fromsize, tosize, reg, loc.subset_reg); break;
    case tlocgroup::subsetref: a_load_reg_subsetref(list, fromsize, tosize, reg, loc.subset_ref); break;
    case tlocgroup::reference: a_load_reg_ref(list, fromsize, tosize, reg, loc.reference); break;
    default: internalerror(2010120402);
  }
}

void thlcgobj::a_load_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& sref,
                              const treference& dref) {
  // Copying a place onto itself emits nothing.
  if (references_equal(sref, dref)) return;
  // The register has the target's type, so the load does the conversion and the store is a plain
  // one.
  const TRegister tmp = getintregister(list, tosize);
  a_load_ref_reg(list, fromsize, tosize, sref, tmp);
  a_load_reg_ref(list, tosize, tosize, tmp, dref);
}

void thlcgobj::a_load_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                              TRegister reg) {
  // A constant is loaded in the target's type, and fromsize plays no part there. Flags and jumps
  // are refused; location_force_reg turns those into a value itself before it would come here.
  switch (locgroup(loc.loc)) {
    case tlocgroup::constant: a_load_const_reg(list, tosize, loc.value, reg); break;
    case tlocgroup::intreg: a_load_reg_reg(list, fromsize, tosize, loc.reg, reg); break;
    case tlocgroup::subsetreg: a_load_subsetreg_reg(list, fromsize, tosize, loc.subset_reg, reg); break;
    case tlocgroup::subsetref: a_load_subsetref_reg(list, fromsize, tosize, loc.subset_ref, reg); break;
    case tlocgroup::reference: a_load_ref_reg(list, fromsize, tosize, loc.reference, reg); break;
    default: internalerror(2010120201);
  }
}

void thlcgobj::a_load_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                              const treference& ref) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::constant: a_load_const_ref(list, tosize, loc.value, ref); break;
    case tlocgroup::intreg: a_load_reg_ref(list, fromsize, tosize, loc.reg, ref); break;
    case tlocgroup::reference: a_load_ref_ref(list, fromsize, tosize, loc.reference, ref); break;
    case tlocgroup::subsetreg: a_load_subsetreg_ref(list, fromsize, tosize, loc.subset_reg, ref); break;
    case tlocgroup::subsetref: a_load_subsetref_ref(list, fromsize, tosize, loc.subset_ref, ref); break;
    default: internalerror(2010120403);
  }
}

// ---------------------------------------------------------------------------
// Bit fields

namespace {

// The test for 64 is needed because shifting by the full width is undefined. low_ones(3) is 7 and
// low_ones(64) has every bit set.
uint64_t low_ones(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

int bits_of(TCgSize size) { return 8 * tcgsize2size[size]; }

int bits_of(const tdef* def) { return static_cast<int>(8 * def->size()); }

// The bits outside the field start..start+len-1 of a 64-bit word.
uint64_t keep_mask(int start, int len) {
  // For start 4 and length 3 the low part is 0xF, and the part above adds the bits from 7 upwards,
  // so exactly 0x70 is missing from the result. A field that reaches bit 63 has nothing above it,
  // and the second step is skipped.
  uint64_t keep = low_ones(start);
  if (start + len < 64) keep |= ~low_ones(start + len);
  return keep;
}

// Describes len bits from start in register r. Positions are stored in a byte, which is enough for
// holders of up to 64 bits.
tsubsetregister sreg_of(TRegister r, int start, int len, TCgSize holder) {
  tsubsetregister s;
  s.holder_reg = r;
  s.start_bit = static_cast<uint8_t>(start);
  s.bit_length = static_cast<uint8_t>(len);
  s.holder_size = holder;
  return s;
}

treference next_unit(const treference& ref, int loadbitsize) {
  treference r = ref;
  // The following load unit lies loadbitsize/8 bytes further on: 2 bytes for a 16-bit unit. Its
  // alignment is worked out again, since the first unit may be better aligned than the second.
  r.offset += loadbitsize / 8;
  r.alignment = newalignment(ref.alignment, loadbitsize / 8);
  return r;
}

// The loads of a value into a register and back by the kind of the place
// that holds it: memory, a bit field of a register, a bit field in memory.
void load_to_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref,
                 TRegister r) {
  cg.a_load_ref_reg(list, fromsize, tosize, ref, r);
}
void load_to_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* tosize, const tsubsetregister& sreg,
                 TRegister r) {
  cg.a_load_subsetreg_reg(list, fromsize, tosize, sreg, r);
}
void load_to_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* tosize, const tsubsetreference& sref,
                 TRegister r) {
  cg.a_load_subsetref_reg(list, fromsize, tosize, sref, r);
}
void store_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* tosize, TRegister r,
               const treference& ref) {
  cg.a_load_reg_ref(list, fromsize, tosize, r, ref);
}
void store_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* tosize, TRegister r,
               const tsubsetregister& sreg) {
  cg.a_load_reg_subsetreg(list, fromsize, tosize, r, sreg);
}
void store_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* tosize, TRegister r,
               const tsubsetreference& sref) {
  cg.a_load_reg_subsetref(list, fromsize, tosize, r, sref);
}

// A move from one place to another through a new register of size.
template <class From, class To>
void move_through_reg(thlcgobj& cg, TAsmList& list, tdef* fromsize, tdef* size, const From& from,
                      const To& to) {
  // The conversion from fromsize to size happens during the load; the store then moves the value
  // in the register's own type.
  const TRegister r = cg.getintregister(list, size);
  load_to_reg(cg, list, fromsize, size, from, r);
  store_reg(cg, list, size, size, r, to);
}

// Read, change and write back: the value at place (of placesize) is loaded
// into a new register of opsize, change(r) works on it there, and it is
// stored back.
template <class Place, class Change>
void change_through_reg(thlcgobj& cg, TAsmList& list, tdef* opsize, tdef* placesize, const Place& place,
                        Change change) {
  // The place is used twice, once to read and once to write, so the code emitted by change must
  // leave alone the registers that the place is addressed with. Conversions between placesize and
  // opsize happen on the way in and on the way out.
  const TRegister r = cg.getintregister(list, opsize);
  load_to_reg(cg, list, placesize, opsize, place, r);
  change(r);
  store_reg(cg, list, opsize, placesize, r, place);
}

}  // namespace

void thlcgobj::get_subsetref_load_info(const tsubsetreference& sref, tdef*& loadsize, bool& extra_load) {
  // Decides how many bytes are read at a time for a field of this length, limited to 8, and
  // whether the field can reach into the next unit.
  int n = packedbitsloadsize(sref.bit_length);
  if (n == 0) internalerror(2006081310);
  n = std::min(n, 8);
  loadsize = cgsize_orddef(int_cgsize(n));
  if (sref.bit_length > 64) internalerror(2006081312);
  // With a one-byte unit, start 3 and length 5 still fit (8 >= 8), while start 4 does not (8 < 9)
  // and needs a second unit. A position held in a register is unknown while compiling, so the
  // second unit is assumed to be needed; one single bit is the exception, because it cannot
  // straddle two units.
  extra_load = !(sref.bit_length == 1 ||
                 (sref.bit_index_reg == REG_NONE && n * 8 >= sref.start_bit + sref.bit_length));
}

void thlcgobj::a_load_subsetreg_reg(TAsmList& list, tdef* subsetsize, tdef* tosize, const tsubsetregister& sreg,
                                    TRegister destreg) {
  const int S = bits_of(sreg.holder_size);
  tdef* L = cgsize_orddef(sreg.holder_size);
  const TRegister t = getintregister(list, L);
  // A field at bit 0 that is at least as wide as the target needs no extraction: the bits above
  // the target are cut off by the converting moves at the end.
  if (sreg.start_bit == 0 && sreg.bit_length >= bits_of(tosize)) {
    a_load_reg_reg(list, L, L, sreg.holder_reg, t);
  } else if (is_signed(subsetsize)) {
    // The field is pushed against the top of the register and brought back arithmetically, which
    // copies its sign bit downwards. For a 64-bit holder, start 4 and length 3 the shifts are 57
    // to the left and 61 to the right.
    a_op_const_reg_reg(list, OPCG_SHL, L, S - sreg.start_bit - sreg.bit_length, sreg.holder_reg, t);
    a_op_const_reg(list, OPCG_SAR, L, S - sreg.bit_length, t);
  } else {
    // An unsigned field is brought down to bit 0 and its neighbours above are masked off; start 4
    // and length 3 give a shift by 4 and a mask of 7.
    a_op_const_reg_reg(list, OPCG_SHR, L, sreg.start_bit, sreg.holder_reg, t);
    a_op_const_reg(list, OPCG_AND, L, static_cast<int64_t>(low_ones(sreg.bit_length)), t);
  }
  // The value passes through the field's own type first, so that the extension to a wider target
  // follows the signedness of the field and not that of the holder.
  const TRegister u = getintregister(list, subsetsize);
  a_load_reg_reg(list, L, subsetsize, t, u);
  a_load_reg_reg(list, subsetsize, tosize, u, destreg);
}

void thlcgobj::a_load_reg_subsetreg(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, TRegister fromreg,
                                    const tsubsetregister& sreg) {
  // The masking kind is chosen because the bits of fromreg above the field's length are not known
  // to be zero and would spill into the neighbouring fields.
  a_load_regconst_subsetreg_intern(list, fromsize, tosubsetsize, fromreg, sreg, SLOPT_REG);
}

void thlcgobj::a_load_subsetreg_subsetreg(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetregister& from, const tsubsetregister& to) {
  // A source field narrower than the target has to be extended, which a mere shift cannot do; it
  // is read as a value and then inserted.
  if (from.bit_length < to.bit_length) {
    const TRegister r = getintregister(list, tosubsetsize);
    a_load_subsetreg_reg(list, fromsubsetsize, tosubsetsize, from, r);
    a_load_reg_subsetreg(list, tosubsetsize, tosubsetsize, r, to);
    return;
  }
  tdef* F = cgsize_orddef(from.holder_size);
  tdef* D = cgsize_orddef(to.holder_size);
  TRegister r;
  // The field is moved straight from its old position to its new one. A right shift is done in the
  // source's width before converting, so that bits beyond the target's width are not lost: from
  // bit 40 of a 64-bit holder to bit 0 of a 32-bit one. A left shift is done after converting,
  // when the target's width gives it room.
  if (to.start_bit < from.start_bit) {
    const TRegister r0 = getintregister(list, F);
    a_op_const_reg_reg(list, OPCG_SHR, F, from.start_bit - to.start_bit, from.holder_reg, r0);
    r = getintregister(list, D);
    a_load_reg_reg(list, F, D, r0, r);
  } else {
    r = getintregister(list, D);
    a_load_reg_reg(list, F, D, from.holder_reg, r);
    a_op_const_reg(list, OPCG_SHL, D, to.start_bit - from.start_bit, r);
  }
  // The target loses the old field and r loses its surroundings, so the final OR joins two values
  // that share no set bits.
  const uint64_t keep = keep_mask(to.start_bit, to.bit_length);
  a_op_const_reg(list, OPCG_AND, D, static_cast<int64_t>(keep), to.holder_reg);
  a_op_const_reg(list, OPCG_AND, D, static_cast<int64_t>(~keep), r);
  a_op_reg_reg(list, OPCG_OR, D, r, to.holder_reg);
}

void thlcgobj::a_load_subsetreg_ref(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetregister& sreg, const treference& ref) {
  move_through_reg(*this, list, fromsubsetsize, tosize, sreg, ref);
}

void thlcgobj::a_load_ref_subsetreg(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const treference& ref,
                                    const tsubsetregister& sreg) {
  move_through_reg(*this, list, fromsize, tosubsetsize, ref, sreg);
}

// Inserts a constant with at most two instructions on the holder, a clear and a set, with both
// masks computed while compiling.
void thlcgobj::a_load_const_subsetreg(TAsmList& list, tdef* /*tosubsetsize*/, int64_t a,
                                      const tsubsetregister& sreg) {
  tdef* L = cgsize_orddef(sreg.holder_size);
  const uint64_t keep = keep_mask(sreg.start_bit, sreg.bit_length);
  // Bits of the constant that do not fit are dropped: -1 at start 4 with length 3 becomes 0x70.
  const uint64_t v = (static_cast<uint64_t>(a) << sreg.start_bit) & ~keep;
  // When the field is to be filled with ones, clearing it first would be pointless, since the OR
  // sets each of its bits anyway.
  if (v != ~keep) a_op_const_reg(list, OPCG_AND, L, static_cast<int64_t>(keep), sreg.holder_reg);
  a_op_const_reg(list, OPCG_OR, L, static_cast<int64_t>(v), sreg.holder_reg);
}

// The common insertion behind the register and constant forms. slopt tells what goes into the
// field: a register value that needs masking, one already free of high bits, all zeros or all
// ones. For the last two fromreg is not read and may be REG_NONE.
void thlcgobj::a_load_regconst_subsetreg_intern(TAsmList& list, tdef* fromsize, tdef* /*subsetsize*/,
                                                TRegister fromreg, const tsubsetregister& sreg,
                                                tsubsetstorekind slopt) {
  tdef* L = cgsize_orddef(sreg.holder_size);
  const uint64_t keep = keep_mask(sreg.start_bit, sreg.bit_length);
  TRegister t = REG_NONE;
  // The value is prepared in a register of its own, so that fromreg keeps its contents.
  if (slopt != SLOPT_ZERO && slopt != SLOPT_ONES) {
    t = getintregister(list, L);
    a_load_reg_reg(list, fromsize, L, fromreg, t);
    a_op_const_reg(list, OPCG_SHL, L, sreg.start_bit, t);
    // The mask is applied after the shift and therefore covers the field's final position. The
    // NOMASK kind promises that nothing lies above the field's length and saves this instruction.
    if (slopt != SLOPT_REG_NOMASK) a_op_const_reg(list, OPCG_AND, L, static_cast<int64_t>(~keep), t);
  }
  // The old field is cleared unless the OR below sets all of it anyway, or the field is the whole
  // 64-bit register and gets replaced by a plain move.
  if (slopt != SLOPT_ONES && (sreg.bit_length != 64 || slopt == SLOPT_ZERO)) {
    // For a holder narrower than 64 bits the mask is cut to its width, so that the constant has no
    // bits that the operation's size cannot hold. For a 32-bit holder, start 4 and length 3 it is
    // 0xFFFFFF8F.
    const uint64_t k = L->size() == 8 ? keep : keep & low_ones(bits_of(L));
    a_op_const_reg(list, OPCG_AND, L, static_cast<int64_t>(k), sreg.holder_reg);
  }
  if (slopt == SLOPT_ZERO) return;
  if (slopt == SLOPT_ONES) {
    // A field of 64 bits is the whole register, so the constant -1 is loaded instead of being
    // merged in.
    if (sreg.bit_length == 64)
      a_load_const_reg(list, L, -1, sreg.holder_reg);
    else
      a_op_const_reg(list, OPCG_OR, L, static_cast<int64_t>(low_ones(sreg.bit_length) << sreg.start_bit),
                     sreg.holder_reg);
    return;
  }
  // A 64-bit field was not cleared above; the move overwrites it completely. Shorter fields are
  // empty by now and take the value by OR.
  if (sreg.bit_length == 64)
    a_load_reg_reg(list, L, L, t, sreg.holder_reg);
  else
    a_op_reg_reg(list, OPCG_OR, L, t, sreg.holder_reg);
}

void thlcgobj::a_load_subsetreg_loc(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetregister& sreg, const tlocation& loc) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::intreg: a_load_subsetreg_reg(list, fromsubsetsize, tosize, sreg, loc.reg); break;
    case tlocgroup::subsetreg:
      a_load_subsetreg_subsetreg(list, fromsubsetsize, tosize, sreg, loc.subset_reg);
      break;
    case tlocgroup::subsetref:
      a_load_subsetreg_subsetref(list, fromsubsetsize, tosize, sreg, loc.subset_ref);
      break;
    case tlocgroup::reference: a_load_subsetreg_ref(list, fromsubsetsize, tosize, sreg, loc.reference); break;
    default: internalerror(2010120406);
  }
}

void thlcgobj::a_load_subsetref_reg(TAsmList& list, tdef* subsetsize, tdef* tosize,
                                    const tsubsetreference& sref, TRegister destreg) {
  tdef* loadsize = nullptr;
  bool extra = false;
  get_subsetref_load_info(sref, loadsize, extra);
  const int loadbitsize = bits_of(loadsize);
  // Work is done at 64 bits whatever the load unit is. The unit's type is an unsigned size class,
  // so the bits above the unit are zero, and the combining steps count on that.
  const TRegister valuereg = getintregister(list, osuinttype);
  a_load_ref_reg(list, loadsize, osuinttype, sref.ref, valuereg);
  // With a constant position inside one unit the loaded word is simply a register holder, and the
  // register form does the extraction and the conversion.
  if (!extra && sref.bit_index_reg == REG_NONE) {
    a_load_subsetreg_reg(list, subsetsize, tosize, sreg_of(valuereg, sref.start_bit, sref.bit_length, OS_64),
                         destreg);
    return;
  }
  // This can only be a single bit at a position held in a register, the one indexed case that
  // needs no second unit. It is shifted to bit 0 and then masked, or for a signed type spread over
  // the register so that a set bit reads as -1.
  if (!extra) {
    if (sref.start_bit != 0) internalerror(2006081510);
    a_op_reg_reg(list, OPCG_SHR, osuinttype, sref.bit_index_reg, valuereg);
    if (is_signed(subsetsize)) {
      a_op_const_reg(list, OPCG_SHL, osuinttype, 64 - sref.bit_length, valuereg);
      a_op_const_reg(list, OPCG_SAR, osuinttype, 64 - sref.bit_length, valuereg);
    } else {
      a_op_const_reg(list, OPCG_AND, osuinttype, static_cast<int64_t>(low_ones(sref.bit_length)), valuereg);
    }
  } else if (sref.bit_index_reg != REG_NONE) {
    // With an index register the whole position is in that register; a constant start on top of it
    // is not supported.
    if (sref.start_bit != 0) internalerror(2006080610);
    a_load_subsetref_regs_index(list, subsetsize, loadbitsize, sref, valuereg);
  } else {
    // The position is constant and the field is known to cross the boundary, so the second unit
    // can be read without a test.
    const TRegister extra_value_reg = getintregister(list, osuinttype);
    a_load_ref_reg(list, loadsize, osuinttype, next_unit(sref.ref, loadbitsize), extra_value_reg);
    a_load_subsetref_regs_noindex(list, subsetsize, loadbitsize, sref, valuereg, extra_value_reg);
  }
  // The field has already been extended over the full 64 bits by its own signedness, so the move
  // is made at that width.
  cg->a_load_reg_reg(list, OS_64, OS_64, cg->makeregsize(list, valuereg, OS_64),
                     cg->makeregsize(list, destreg, OS_64));
}

// Joins the two halves of a field that crosses a unit boundary at a constant position. Take a
// 16-bit unit, start 12 and length 6: the first unit supplies 4 bits, the second 2.
void thlcgobj::a_load_subsetref_regs_noindex(TAsmList& list, tdef* subsetsize, int loadbitsize,
                                             const tsubsetreference& sref, TRegister valuereg,
                                             TRegister extra_value_reg) {
  // After the shift by 12 the first half occupies bits 0..3. Nothing has to be masked, because in
  // a crossing field everything from start_bit to the end of the unit belongs to it.
  a_op_const_reg(list, OPCG_SHR, osuinttype, sref.start_bit, valuereg);
  if (is_signed(subsetsize)) {
    // In the example the left shift is 16-6-12+64 = 62, which puts the field's last bit at bit 63
    // and drops what lies above it in the unit. The arithmetic shift by 58 then brings the two
    // bits to positions 4 and 5 with the sign above them.
    a_op_const_reg(list, OPCG_SHL, osuinttype, loadbitsize - sref.bit_length - sref.start_bit + 64,
                   extra_value_reg);
    a_op_const_reg(list, OPCG_SAR, osuinttype, 64 - sref.bit_length, extra_value_reg);
  } else {
    // The second half moves up by the number of bits the first one supplied, here 16-12 = 4, and
    // the mask of 63 removes what lies beyond the field. A 64-bit field needs no mask.
    a_op_const_reg(list, OPCG_SHL, osuinttype, loadbitsize - sref.start_bit, extra_value_reg);
    if (sref.bit_length != 64)
      a_op_const_reg(list, OPCG_AND, osuinttype, static_cast<int64_t>(low_ones(sref.bit_length)),
                     extra_value_reg);
  }
  a_op_reg_reg(list, OPCG_OR, osuinttype, extra_value_reg, valuereg);
}

// The same join with a position known only at run time, so the emitted code itself decides whether
// the second unit is needed.
void thlcgobj::a_load_subsetref_regs_index(TAsmList& list, tdef* subsetsize, int loadbitsize,
                                           const tsubsetreference& sref, TRegister valuereg) {
  tdef* loadsize = cgsize_orddef(int_cgsize(loadbitsize / 8));
  const TRegister extra_value_reg = getintregister(list, osuinttype);
  const TRegister t = getintregister(list, osuinttype);
  a_op_reg_reg(list, OPCG_SHR, osuinttype, sref.bit_index_reg, valuereg);
  TAsmLabel* l = nullptr;
  current_asmdata->getjumplabel(l);
  // The jump is taken when the index is at most loadbitsize minus the length, that is, when the
  // field ends within the first unit. For a 16-bit unit and 6 bits that means an index up to 10.
  // Besides saving time, this keeps the code from reading memory behind the last field of a packed
  // array.
  a_cmp_const_reg_label(list, osuinttype, CMPOP_ULE, loadbitsize - sref.bit_length, sref.bit_index_reg, l);
  // The subtraction yields index minus loadbitsize, and the negation turns it round into the
  // number of bits found in the first unit: index 12 gives -4 and then 4, the distance by which
  // the second unit moves up.
  a_op_const_reg_reg(list, OPCG_SUB, osuinttype, loadbitsize, sref.bit_index_reg, extra_value_reg);
  a_op_reg_reg(list, OPCG_NEG, osuinttype, extra_value_reg, extra_value_reg);
  a_load_ref_reg(list, loadsize, osuinttype, next_unit(sref.ref, loadbitsize), t);
  a_op_reg_reg(list, OPCG_SHL, osuinttype, extra_value_reg, t);
  a_op_reg_reg(list, OPCG_OR, osuinttype, t, valuereg);
  a_label(list, l);
  // Sign extension or masking comes after the label, because both paths arrive with foreign bits
  // above the field.
  if (is_signed(subsetsize)) {
    a_op_const_reg(list, OPCG_SHL, osuinttype, 64 - sref.bit_length, valuereg);
    a_op_const_reg(list, OPCG_SAR, osuinttype, 64 - sref.bit_length, valuereg);
  } else if (sref.bit_length != 64) {
    a_op_const_reg(list, OPCG_AND, osuinttype, static_cast<int64_t>(low_ones(sref.bit_length)), valuereg);
  }
}

void thlcgobj::a_load_reg_subsetref(TAsmList& list, tdef* fromsize, tdef* subsetsize, TRegister fromreg,
                                    const tsubsetreference& sref) {
  // Fields wider than 64 bits do not exist on this target.
  if (sref.bit_length > 64) internalerror(2019052901);
  a_load_regconst_subsetref_intern(list, fromsize, subsetsize, fromreg, sref, SLOPT_REG);
}

void thlcgobj::a_load_const_subsetref(TAsmList& list, tdef* tosubsetsize, int64_t a,
                                      const tsubsetreference& sref) {
  if (sref.bit_length > 64) internalerror(2019052902);
  // The value is cut to the field's length first, so that the tests below also recognise -1 as
  // "all ones" for a short field.
  uint64_t v = static_cast<uint64_t>(a);
  if (sref.bit_length != 64) v &= low_ones(sref.bit_length);
  tsubsetstorekind kind;
  TRegister r = REG_NONE;
  // Filling with ones or zeros needs no value register. A one-bit field ends up in one of these
  // two kinds whatever the constant is, which is what the bit-set methods below build on.
  if (v == low_ones(sref.bit_length)) {
    kind = SLOPT_ONES;
  } else if (v == 0) {
    kind = SLOPT_ZERO;
  } else {
    // The bits above the field were removed from the constant above, so the insertion may skip its
    // mask.
    kind = SLOPT_REG_NOMASK;
    r = getintregister(list, tosubsetsize);
    a_load_const_reg(list, tosubsetsize, static_cast<int64_t>(v), r);
  }
  a_load_regconst_subsetref_intern(list, tosubsetsize, tosubsetsize, r, sref, kind);
}

// Puts the value into valuereg at the run-time position in bit_index_reg. Bits pushed beyond the
// load unit are not kept apart here: the store at the unit's width drops them, and the caller
// writes them to the next unit.
void thlcgobj::insert_at_index(TAsmList& list, tdef* fromsize, TRegister fromreg, const tsubsetreference& sref,
                               TRegister valuereg, tsubsetstorekind slopt) {
  const auto mask = static_cast<int64_t>(low_ones(sref.bit_length));
  // A hole is cut at the field's place: for length 3 and index 4 the mask 7 becomes 0x70 and,
  // inverted, clears those bits. Filling with ones needs no hole, as the OR sets each bit of the
  // field.
  if (slopt != SLOPT_ONES) {
    const TRegister maskreg = getintregister(list, osuinttype);
    a_load_const_reg(list, osuinttype, mask, maskreg);
    a_op_reg_reg(list, OPCG_SHL, osuinttype, sref.bit_index_reg, maskreg);
    a_op_reg_reg(list, OPCG_NOT, osuinttype, maskreg, maskreg);
    a_op_reg_reg(list, OPCG_AND, osuinttype, maskreg, valuereg);
  }
  if (slopt == SLOPT_ZERO) return;
  const TRegister v = getintregister(list, osuinttype);
  if (slopt == SLOPT_ONES)
    a_load_const_reg(list, osuinttype, mask, v);
  else
    a_load_reg_reg(list, fromsize, osuinttype, fromreg, v);
  // The mask has to be applied before the shift, while the field's length still marks where the
  // foreign bits begin.
  if (slopt != SLOPT_REG_NOMASK && slopt != SLOPT_ONES) a_op_const_reg(list, OPCG_AND, osuinttype, mask, v);
  a_op_reg_reg(list, OPCG_SHL, osuinttype, sref.bit_index_reg, v);
  a_op_reg_reg(list, OPCG_OR, osuinttype, v, valuereg);
}

// Read, change and write back of the one or two load units a bit field touches. Neighbouring
// fields share these units, so their bits are read and stored again unchanged.
void thlcgobj::a_load_regconst_subsetref_intern(TAsmList& list, tdef* fromsize, tdef* subsetsize,
                                                TRegister fromreg, const tsubsetreference& sref,
                                                tsubsetstorekind slopt) {
  // A value type narrower than the field could not supply all of its bits.
  if (bits_of(subsetsize) < sref.bit_length) internalerror(2006081613);
  tdef* loadsize = nullptr;
  bool extra = false;
  get_subsetref_load_info(sref, loadsize, extra);
  const int loadbitsize = bits_of(loadsize);
  const TRegister valuereg = getintregister(list, osuinttype);
  a_load_ref_reg(list, loadsize, osuinttype, sref.ref, valuereg);
  // Stores the first unit through a register of the unit's own size, which cuts off anything an
  // insertion pushed above it.
  const auto store_first = [&] {
    const TRegister w = getintregister(list, loadsize);
    a_load_reg_reg(list, osuinttype, loadsize, valuereg, w);
    a_load_reg_ref(list, loadsize, loadsize, w, sref.ref);
  };
  if (!extra) {
    if (sref.bit_index_reg == REG_NONE) {
      // The unit is treated as a 64-bit holder and the register form inserts the value, including
      // the kinds for zeros and ones.
      a_load_regconst_subsetreg_intern(list, fromsize, subsetsize, fromreg,
                                       sreg_of(valuereg, sref.start_bit, sref.bit_length, OS_64), slopt);
    } else {
      if (sref.start_bit != 0) internalerror(2006081710);
      if (sref.bit_length >= 64) internalerror(2006081711);
      insert_at_index(list, fromsize, fromreg, sref, valuereg, slopt);
    }
    store_first();
    return;
  }
  const treference next = next_unit(sref.ref, loadbitsize);
  const TRegister extra_value_reg = getintregister(list, osuinttype);
  if (sref.bit_index_reg == REG_NONE) {
    a_load_ref_reg(list, loadsize, osuinttype, next, extra_value_reg);
    // k is the number of field bits that fit into the first unit. With a 16-bit unit, start 12 and
    // length 6 it is 4, so dst1 covers bits 12..15 of the first unit and dst2 bits 0..1 of the
    // second.
    const int k = loadbitsize - sref.start_bit;
    const tsubsetregister dst1 = sreg_of(valuereg, sref.start_bit, k, OS_64);
    const tsubsetregister dst2 = sreg_of(extra_value_reg, 0, sref.bit_length - k, OS_64);
    const TCgSize fromcg = def_cgsize(fromsize);
    if (slopt == SLOPT_ZERO || slopt == SLOPT_ONES) {
      a_load_regconst_subsetreg_intern(list, fromsize, subsetsize, fromreg, dst1, slopt);
    } else {
      // The value register is itself described as a bit-field holder: its bits 0..k-1 go to the
      // first unit, and further down its bits from k on go to the second. This saves shifting the
      // value by hand.
      a_load_subsetreg_subsetreg(list, subsetsize, subsetsize, sreg_of(fromreg, 0, k, fromcg), dst1);
    }
    a_load_reg_ref(list, loadsize, loadsize, cg->makeregsize(list, valuereg, def_cgsize(loadsize)), sref.ref);
    if (slopt == SLOPT_ZERO || slopt == SLOPT_ONES) {
      a_load_regconst_subsetreg_intern(list, fromsize, subsetsize, fromreg, dst2, slopt);
    } else {
      a_load_subsetreg_subsetreg(list, subsetsize, subsetsize, sreg_of(fromreg, k, sref.bit_length - k, fromcg),
                                 dst2);
    }
    const TRegister w = getintregister(list, loadsize);
    a_load_reg_reg(list, osuinttype, loadsize, extra_value_reg, w);
    a_load_reg_ref(list, loadsize, loadsize, w, next);
    return;
  }
  if (sref.start_bit != 0) internalerror(2006081812);
  if (sref.bit_length >= 64) internalerror(2006081713);
  // The first unit takes part in the store whatever the index is, so it is written before the test
  // below decides about the second.
  insert_at_index(list, fromsize, fromreg, sref, valuereg, slopt);
  store_first();
  TAsmLabel* l = nullptr;
  current_asmdata->getjumplabel(l);
  // If the field ends in the first unit, the code for the second is jumped over; it would
  // otherwise read and write memory that may not belong to the variable.
  a_cmp_const_reg_label(list, osuinttype, CMPOP_ULE, loadbitsize - sref.bit_length, sref.bit_index_reg, l);
  a_load_ref_reg(list, loadsize, osuinttype, next, extra_value_reg);
  const TRegister tmpindexreg = getintregister(list, osuinttype);
  // As in the indexed load, the two steps give loadbitsize minus the index, the number of field
  // bits already placed in the first unit. For a 16-bit unit and index 12 that is 4.
  a_op_const_reg_reg(list, OPCG_SUB, osuinttype, loadbitsize, sref.bit_index_reg, tmpindexreg);
  a_op_reg_reg(list, OPCG_NEG, osuinttype, tmpindexreg, tmpindexreg);
  const auto mask = static_cast<int64_t>(low_ones(sref.bit_length));
  TRegister v = REG_NONE;
  if (slopt != SLOPT_ZERO) {
    v = getintregister(list, osuinttype);
    if (slopt == SLOPT_ONES)
      a_load_const_reg(list, osuinttype, mask, v);
    else
      a_load_reg_reg(list, fromsize, osuinttype, fromreg, v);
  }
  if (slopt != SLOPT_ONES) {
    const TRegister maskreg = getintregister(list, osuinttype);
    // The mask loses the bits already stored: for length 6 it goes from 63 to 3 after the shift by
    // 4, and inverted it clears bits 0 and 1 of the second unit.
    a_load_const_reg(list, osuinttype, mask, maskreg);
    a_op_reg_reg(list, OPCG_SHR, osuinttype, tmpindexreg, maskreg);
    a_op_reg_reg(list, OPCG_NOT, osuinttype, maskreg, maskreg);
    a_op_reg_reg(list, OPCG_AND, osuinttype, maskreg, extra_value_reg);
  }
  if (slopt != SLOPT_ZERO) {
    // Masking before the right shift matters here. Afterwards the foreign bits above the field
    // would have moved down into positions that belong to the next field.
    if (slopt != SLOPT_REG_NOMASK && slopt != SLOPT_ONES) a_op_const_reg(list, OPCG_AND, osuinttype, mask, v);
    a_op_reg_reg(list, OPCG_SHR, osuinttype, tmpindexreg, v);
    a_op_reg_reg(list, OPCG_OR, osuinttype, v, extra_value_reg);
  }
  a_load_reg_ref(list, loadsize, loadsize, cg->makeregsize(list, extra_value_reg, def_cgsize(loadsize)), next);
  a_label(list, l);
}

void thlcgobj::a_load_subsetref_subsetref(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetreference& from, const tsubsetreference& to) {
  // The field is read completely into the register before the target is touched, so source and
  // target may share a load unit.
  move_through_reg(*this, list, fromsubsetsize, tosubsetsize, from, to);
}

void thlcgobj::a_load_subsetref_ref(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetreference& sref, const treference& ref) {
  move_through_reg(*this, list, fromsubsetsize, tosize, sref, ref);
}

void thlcgobj::a_load_ref_subsetref(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const treference& ref,
                                    const tsubsetreference& sref) {
  move_through_reg(*this, list, fromsize, tosubsetsize, ref, sref);
}

void thlcgobj::a_load_subsetref_subsetreg(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetreference& from, const tsubsetregister& to) {
  move_through_reg(*this, list, fromsubsetsize, tosubsetsize, from, to);
}

void thlcgobj::a_load_subsetreg_subsetref(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                          const tsubsetregister& from, const tsubsetreference& to) {
  move_through_reg(*this, list, fromsubsetsize, tosubsetsize, from, to);
}

// Chooses the form by the target. The bit-field targets are reached through a register inside the
// called methods, since no instruction moves from one memory field to another.
void thlcgobj::a_load_subsetref_loc(TAsmList& list, tdef* fromsubsetsize, tdef* tosize,
                                    const tsubsetreference& sref, const tlocation& loc) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::intreg: a_load_subsetref_reg(list, fromsubsetsize, tosize, sref, loc.reg); break;
    case tlocgroup::subsetreg:
      a_load_subsetref_subsetreg(list, fromsubsetsize, tosize, sref, loc.subset_reg);
      break;
    case tlocgroup::subsetref:
      a_load_subsetref_subsetref(list, fromsubsetsize, tosize, sref, loc.subset_ref);
      break;
    case tlocgroup::reference: a_load_subsetref_ref(list, fromsubsetsize, tosize, sref, loc.reference); break;
    default: internalerror(2010120407);
  }
}

void thlcgobj::a_load_loc_subsetreg(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const tlocation& loc,
                                    const tsubsetregister& sreg) {
  // Unlike the reading side, constants are accepted here and inserted with masks known while
  // compiling.
  switch (locgroup(loc.loc)) {
    case tlocgroup::constant: a_load_const_subsetreg(list, tosubsetsize, loc.value, sreg); break;
    case tlocgroup::intreg: a_load_reg_subsetreg(list, fromsize, tosubsetsize, loc.reg, sreg); break;
    case tlocgroup::subsetreg:
      a_load_subsetreg_subsetreg(list, fromsize, tosubsetsize, loc.subset_reg, sreg);
      break;
    case tlocgroup::subsetref:
      a_load_subsetref_subsetreg(list, fromsize, tosubsetsize, loc.subset_ref, sreg);
      break;
    case tlocgroup::reference: a_load_ref_subsetreg(list, fromsize, tosubsetsize, loc.reference, sreg); break;
    default: internalerror(2010120404);
  }
}

void thlcgobj::a_load_loc_subsetref(TAsmList& list, tdef* fromsize, tdef* tosubsetsize, const tlocation& loc,
                                    const tsubsetreference& sref) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::constant: a_load_const_subsetref(list, tosubsetsize, loc.value, sref); break;
    case tlocgroup::intreg: a_load_reg_subsetref(list, fromsize, tosubsetsize, loc.reg, sref); break;
    case tlocgroup::subsetreg:
      a_load_subsetreg_subsetref(list, fromsize, tosubsetsize, loc.subset_reg, sref);
      break;
    case tlocgroup::subsetref:
      a_load_subsetref_subsetref(list, fromsize, tosubsetsize, loc.subset_ref, sref);
      break;
    case tlocgroup::reference: a_load_ref_subsetref(list, fromsize, tosubsetsize, loc.reference, sref); break;
    default: internalerror(2010120405);
  }
}

// ---------------------------------------------------------------------------
// Bit tests and bit sets

tsubsetreference thlcgobj::get_bit_const_ref_sref(int64_t bitnumber, tdef* /*refsize*/, const treference& ref) {
  // Splits a bit number into a byte and a bit within it: bit 13 is bit 5 of the byte at offset 1.
  // Only that one byte is accessed, so the set may be larger than a register.
  tsubsetreference s;
  s.ref = ref;
  s.ref.offset += bitnumber / 8;
  s.ref.alignment = newalignment(ref.alignment, bitnumber / 8);
  s.bit_index_reg = REG_NONE;
  s.start_bit = static_cast<uint8_t>(bitnumber % 8);
  s.bit_length = 1;
  return s;
}

tsubsetregister thlcgobj::get_bit_const_reg_sreg(tdef* setregsize, int64_t bitnumber, TRegister setreg) {
  // Inside a register the bit number is directly the start position, so it has to be smaller than
  // the width of the set.
  return sreg_of(setreg, static_cast<int>(bitnumber), 1, def_cgsize(setregsize));
}

tsubsetreference thlcgobj::get_bit_reg_ref_sref(TAsmList& list, tdef* bitnumbersize, tdef* refsize,
                                                TRegister bitnumber, const treference& ref) {
  tsubsetreference s;
  s.ref = ref;
  s.start_bit = 0;
  s.bit_length = 1;
  // The run-time form of the same split: the number shifted right by 3 becomes the byte index and
  // its low three bits become the bit index. For 13 that is again byte 1, bit 5. Two registers are
  // used, so bitnumber itself is not changed.
  const TRegister r1 = getintregister(list, ptruinttype);
  a_load_reg_reg(list, bitnumbersize, ptruinttype, bitnumber, r1);
  a_op_const_reg(list, OPCG_SHR, ptruinttype, 3, r1);
  // A reference has room for one index register. If the set's own reference uses it already, its
  // address is computed into a register first, which leaves the index free for the byte number.
  if (ref.index != REG_NONE) {
    tdef* pd = tpointerdef::getreusable(refsize);
    const TRegister a = getaddressregister(list, pd);
    a_loadaddr_ref_reg(list, refsize, pd, ref, a);
    reference_reset_base(s.ref, pd, a, 0, ref.temp_position, ref.alignment, {});
  }
  s.ref.index = r1;
  const TRegister r2 = getintregister(list, ptruinttype);
  a_load_reg_reg(list, bitnumbersize, ptruinttype, bitnumber, r2);
  a_op_const_reg(list, OPCG_AND, ptruinttype, 7, r2);
  s.bit_index_reg = r2;
  return s;
}

void thlcgobj::a_bit_test_reg_reg_reg(TAsmList& list, tdef* /*bitnumbersize*/, tdef* valuesize, tdef* destsize,
                                      TRegister bitnumber, TRegister value, TRegister destreg) {
  const TRegister t = getintregister(list, valuesize);
  // The value is shifted right by the bit number, which brings the wanted bit to position 0;
  // masking with 1 leaves 0 or 1 in the result.
  a_op_reg_reg_reg(list, OPCG_SHR, valuesize, bitnumber, value, t);
  a_op_const_reg(list, OPCG_AND, valuesize, 1, t);
  a_load_reg_reg(list, valuesize, destsize, t, destreg);
}

void thlcgobj::a_bit_test_const_ref_reg(TAsmList& list, tdef* fromsize, tdef* destsize, int64_t bitnumber,
                                        const treference& ref, TRegister destreg) {
  treference r = ref;
  // The set is addressed as an array of bytes, so the reference is retyped before the byte offset
  // is added to it.
  g_ptrtypecast_ref(list, tpointerdef::getreusable(fromsize), tpointerdef::getreusable(u8inttype), r);
  a_load_subsetref_reg(list, u8inttype, destsize, get_bit_const_ref_sref(bitnumber, fromsize, r), destreg);
}

void thlcgobj::a_bit_test_const_reg_reg(TAsmList& list, tdef* setregsize, tdef* destsize, int64_t bitnumber,
                                        TRegister setreg, TRegister destreg) {
  a_load_subsetreg_reg(list, setregsize, destsize, get_bit_const_reg_sreg(setregsize, bitnumber, setreg),
                       destreg);
}

void thlcgobj::a_bit_test_const_subsetreg_reg(TAsmList& list, tdef* setregsize, tdef* destsize,
                                              int64_t bitnumber, const tsubsetregister& setreg,
                                              TRegister destreg) {
  // The set lies inside a register as a field, so the two positions add up: bit 2 of a set that
  // starts at bit 8 is bit 10 of the holder. The holder's size has to come from the field too,
  // because the set's own type may be narrower.
  tsubsetregister s = get_bit_const_reg_sreg(setregsize, bitnumber, setreg.holder_reg);
  s.holder_size = setreg.holder_size;
  s.start_bit = static_cast<uint8_t>(s.start_bit + setreg.start_bit);
  a_load_subsetreg_reg(list, setregsize, destsize, s, destreg);
}

void thlcgobj::a_bit_test_reg_ref_reg(TAsmList& list, tdef* bitnumbersize, tdef* refsize, tdef* destsize,
                                      TRegister bitnumber, const treference& ref, TRegister destreg) {
  treference r = ref;
  g_ptrtypecast_ref(list, tpointerdef::getreusable(refsize), tpointerdef::getreusable(u8inttype), r);
  a_load_subsetref_reg(list, u8inttype, destsize, get_bit_reg_ref_sref(list, bitnumbersize, refsize, bitnumber, r),
                       destreg);
}

void thlcgobj::a_bit_test_reg_loc_reg(TAsmList& list, tdef* bitnumbersize, tdef* locsize, tdef* destsize,
                                      TRegister bitnumber, const tlocation& loc, TRegister destreg) {
  TRegister value = REG_NONE;
  // A set in memory is tested in place by addressing the right byte. The other forms bring the
  // whole set into a register of its type and test it there with a shift.
  switch (locgroup(loc.loc)) {
    case tlocgroup::constant:
      value = getintregister(list, locsize);
      a_load_const_reg(list, locsize, loc.value, value);
      break;
    case tlocgroup::intreg: value = loc.reg; break;
    case tlocgroup::subsetreg:
      value = getintregister(list, locsize);
      a_load_subsetreg_reg(list, locsize, locsize, loc.subset_reg, value);
      break;
    case tlocgroup::reference:
      a_bit_test_reg_ref_reg(list, bitnumbersize, locsize, destsize, bitnumber, loc.reference, destreg);
      return;
    default: internalerror(2010120411);
  }
  a_bit_test_reg_reg_reg(list, bitnumbersize, locsize, destsize, bitnumber, value, destreg);
}

void thlcgobj::a_bit_test_const_loc_reg(TAsmList& list, tdef* locsize, tdef* destsize, int64_t bitnumber,
                                        const tlocation& loc, TRegister destreg) {
  // With a constant bit number the bit is a one-bit field with a known position in each of these
  // places, and no shift by a register is needed.
  switch (locgroup(loc.loc)) {
    case tlocgroup::intreg:
      a_bit_test_const_reg_reg(list, locsize, destsize, bitnumber, loc.reg, destreg);
      break;
    case tlocgroup::subsetreg:
      a_bit_test_const_subsetreg_reg(list, locsize, destsize, bitnumber, loc.subset_reg, destreg);
      break;
    case tlocgroup::reference:
      a_bit_test_const_ref_reg(list, locsize, destsize, bitnumber, loc.reference, destreg);
      break;
    default: internalerror(2010120410);
  }
}

void thlcgobj::a_bit_set_reg_reg(TAsmList& list, bool doset, tdef* /*bitnumbersize*/, tdef* destsize,
                                 TRegister bitnumber, TRegister dest) {
  const TRegister t = getintregister(list, destsize);
  // A single 1 is shifted to the bit's position. Setting ORs it into the set; clearing inverts it
  // first and ANDs it, so that the other elements stay.
  a_load_const_reg(list, destsize, 1, t);
  a_op_reg_reg(list, OPCG_SHL, destsize, bitnumber, t);
  if (doset) {
    a_op_reg_reg(list, OPCG_OR, destsize, t, dest);
  } else {
    a_op_reg_reg(list, OPCG_NOT, destsize, t, t);
    a_op_reg_reg(list, OPCG_AND, destsize, t, dest);
  }
}

void thlcgobj::a_bit_set_const_ref(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                   const treference& ref) {
  treference r = ref;
  g_ptrtypecast_ref(list, tpointerdef::getreusable(destsize), tpointerdef::getreusable(u8inttype), r);
  // The constant 0 or 1 in a one-bit field turns into the pure clear or set in
  // a_load_const_subsetref.
  a_load_const_subsetref(list, u8inttype, doset ? 1 : 0, get_bit_const_ref_sref(bitnumber, destsize, r));
}

void thlcgobj::a_bit_set_const_reg(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                   TRegister destreg) {
  TRegister r = destreg;
  g_ptrtypecast_reg(list, tpointerdef::getreusable(destsize), tpointerdef::getreusable(u8inttype), r);
  a_load_const_subsetreg(list, u8inttype, doset ? 1 : 0, get_bit_const_reg_sreg(destsize, bitnumber, r));
}

void thlcgobj::a_bit_set_const_subsetreg(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                         const tsubsetregister& destreg) {
  // The field's start and holder replace those derived from the set type, just as in the bit test
  // on a register field.
  tsubsetregister s = get_bit_const_reg_sreg(destsize, bitnumber, destreg.holder_reg);
  s.holder_size = destreg.holder_size;
  s.start_bit = static_cast<uint8_t>(s.start_bit + destreg.start_bit);
  a_load_const_subsetreg(list, u8inttype, doset ? 1 : 0, s);
}

void thlcgobj::a_bit_set_reg_ref(TAsmList& list, bool doset, tdef* fromsize, tdef* tosize, TRegister bitnumber,
                                 const treference& ref) {
  treference r = ref;
  g_ptrtypecast_ref(list, tpointerdef::getreusable(tosize), tpointerdef::getreusable(u8inttype), r);
  a_load_const_subsetref(list, u8inttype, doset ? 1 : 0, get_bit_reg_ref_sref(list, fromsize, tosize, bitnumber, r));
}

void thlcgobj::a_bit_set_reg_loc(TAsmList& list, bool doset, tdef* fromsize, tdef* tosize, TRegister bitnumber,
                                 const tlocation& loc) {
  // The test is on the exact kind here, not on the group: a set that is changed must be a
  // variable, so a plain LOC_REGISTER holding a computed value is refused.
  switch (loc.loc) {
    case LOC_CREGISTER: a_bit_set_reg_reg(list, doset, fromsize, tosize, bitnumber, loc.reg); break;
    case LOC_CSUBSETREG: {
      // The position inside the field is known only at run time, so the set is taken out, changed
      // as a whole value and inserted again.
      const TRegister r = getintregister(list, tosize);
      a_load_subsetreg_reg(list, tosize, tosize, loc.subset_reg, r);
      a_bit_set_reg_reg(list, doset, fromsize, tosize, bitnumber, r);
      a_load_reg_subsetreg(list, tosize, tosize, r, loc.subset_reg);
      break;
    }
    case LOC_REFERENCE: a_bit_set_reg_ref(list, doset, fromsize, tosize, bitnumber, loc.reference); break;
    default: internalerror(2010120408);
  }
}

void thlcgobj::a_bit_set_const_loc(TAsmList& list, bool doset, tdef* destsize, int64_t bitnumber,
                                   const tlocation& loc) {
  switch (loc.loc) {
    case LOC_CREGISTER: a_bit_set_const_reg(list, doset, destsize, bitnumber, loc.reg); break;
    case LOC_CSUBSETREG: a_bit_set_const_subsetreg(list, doset, destsize, bitnumber, loc.subset_reg); break;
    case LOC_REFERENCE: a_bit_set_const_ref(list, doset, destsize, bitnumber, loc.reference); break;
    default: internalerror(2010120409);
  }
}

// ---------------------------------------------------------------------------
// Exception reasons, copies, checks.

// ---------------------------------------------------------------------------
// Floating-point and vector moves, integer operations through a register and
// compares, built from the primitives; the bridge to the low-level generator
// replaces most of them, the forms on memory and bit fields stay these.

namespace {

// The wider of two types by byte size (the first one when equal).
tdef* wider_def(tdef* a, tdef* b) { return b->size() > a->size() ? b : a; }

}  // namespace

void thlcgobj::a_loadfpu_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& ref1,
                                 const treference& ref2) {
  // The value travels in the wider of the two types. The conversion to a narrower target then
  // happens once, in the store, and a narrow source is widened exactly by the load.
  tdef* t = wider_def(fromsize, tosize);
  const TRegister r = getfpuregister(list, t);
  a_loadfpu_ref_reg(list, fromsize, t, ref1, r);
  a_loadfpu_reg_ref(list, t, tosize, r, ref2);
}

void thlcgobj::a_loadfpu_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                 TRegister reg) {
  if (is_fpuregloc(loc.loc))
    a_loadfpu_reg_reg(list, fromsize, tosize, loc.reg, reg);
  else if (is_memloc(loc.loc))
    a_loadfpu_ref_reg(list, fromsize, tosize, loc.reference, reg);
  else
    internalerror(2010120412);
}

void thlcgobj::a_loadfpu_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                 const treference& ref) {
  if (is_fpuregloc(loc.loc)) {
    a_loadfpu_reg_ref(list, fromsize, tosize, loc.reg, ref);
  } else if (is_memloc(loc.loc)) {
    // The register has the target's type, so the conversion is done by the load and the store
    // writes it unchanged.
    const TRegister r = getfpuregister(list, tosize);
    a_loadfpu_ref_reg(list, fromsize, tosize, loc.reference, r);
    a_loadfpu_reg_ref(list, tosize, tosize, r, ref);
  } else {
    internalerror(2014080802);
  }
}

void thlcgobj::a_loadfpu_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                 const tlocation& loc) {
  if (is_fpuregloc(loc.loc))
    a_loadfpu_reg_reg(list, fromsize, tosize, reg, loc.reg);
  else if (is_memloc(loc.loc))
    a_loadfpu_reg_ref(list, fromsize, tosize, reg, loc.reference);
  else
    internalerror(2010120413);
}

void thlcgobj::a_loadfpu_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister r, const TCGPara& cgpara) {
  paramanager->alloccgpara(list, cgpara);
  if (!cgpara.location) internalerror(2026122926);
  const TCGParaLocation& piece = *cgpara.location;
  if (is_intregloc(piece.loc)) {
    // Through memory: the value's bytes are passed as an integer.
    treference temp;
    tg->gethltemp(list, fromsize, fromsize->size(), tt_normal, temp);
    a_loadfpu_reg_ref(list, fromsize, fromsize, r, temp);
    // The temporary is then passed by a_loadfpu_ref_cgpara, which loads the same bytes into the
    // integer register.
    a_loadfpu_ref_cgpara(list, fromsize, temp, cgpara);
    tg->ungettemp(list, temp);
  } else if (is_fpuregloc(piece.loc)) {
    cgpara.check_simple_location();
    a_loadfpu_reg_reg(list, fromsize, cgpara.def, r, piece.reg);
  } else if (is_memloc(piece.loc)) {
    cgpara.check_simple_location();
    a_loadfpu_reg_ref(list, fromsize, cgpara.def, r, piece_reference(*this, piece, cgpara.alignment));
  } else {
    internalerror(2010120422);
  }
}

void thlcgobj::a_loadfpu_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                                    const TCGPara& cgpara) {
  if (!cgpara.location) internalerror(2026122927);
  const TCGParaLocation& piece = *cgpara.location;
  if (is_intregloc(piece.loc)) {
    cgpara.check_simple_location();
    // The bits are passed on unchanged in an integer register, with no conversion between float
    // formats. That is right only if the value and the piece have the same size.
    if (fromsize->size() != piece.def->size()) internalerror(2014080603);
    a_load_ref_cgpara(list, piece.def, ref, cgpara);
  } else if (is_fpuregloc(piece.loc)) {
    cgpara.check_simple_location();
    paramanager->alloccgpara(list, cgpara);
    a_loadfpu_ref_reg(list, fromsize, piece.def, ref, piece.reg);
  } else if (is_memloc(piece.loc)) {
    cgpara.check_simple_location();
    // From memory to memory no conversion takes place; the value is copied in its own type.
    g_concatcopy(list, fromsize, ref, piece_reference(*this, piece, cgpara.alignment));
  } else {
    internalerror(2010120423);
  }
}

void thlcgobj::a_loadmm_ref_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& source,
                                const treference& dest, pmmshuffle shuffle) {
  const TRegister r = getmmregister(list, tosize);
  a_loadmm_ref_reg(list, fromsize, tosize, source, r, shuffle);
  a_loadmm_reg_ref(list, tosize, tosize, r, dest, shuffle);
}

void thlcgobj::a_loadmm_loc_reg(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                TRegister reg, pmmshuffle shuffle) {
  if (is_intregloc(loc.loc)) {
    a_loadmm_intreg_reg(list, fromsize, tosize, loc.reg, reg, shuffle);
  } else if (is_mmregloc(loc.loc)) {
    a_loadmm_reg_reg(list, fromsize, tosize, loc.reg, reg, shuffle);
  } else if (is_subsetloc(loc.loc)) {
    // A bit field has no direct way into a vector register, so it is first extracted into an
    // integer register of its own type.
    const TRegister i = getintregister(list, fromsize);
    a_load_loc_reg(list, fromsize, fromsize, loc, i);
    a_loadmm_intreg_reg(list, fromsize, tosize, i, reg, shuffle);
  } else if (is_memloc(loc.loc)) {
    a_loadmm_ref_reg(list, fromsize, tosize, loc.reference, reg, shuffle);
  } else {
    internalerror(2010120414);
  }
}

void thlcgobj::a_loadmm_reg_loc(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                const tlocation& loc, pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_loadmm_reg_reg(list, fromsize, tosize, reg, loc.reg, shuffle);
  else if (is_memloc(loc.loc))
    a_loadmm_reg_ref(list, fromsize, tosize, reg, loc.reference, shuffle);
  else
    internalerror(2010120417);
}

void thlcgobj::a_loadmm_loc_ref(TAsmList& list, tdef* fromsize, tdef* tosize, const tlocation& loc,
                                const treference& ref, pmmshuffle shuffle) {
  if (is_intregloc(loc.loc)) {
    // The integer value reaches memory through a vector register of the target's type, which lets
    // the conversion and the shuffle be applied on the way.
    const TRegister v = getmmregister(list, tosize);
    a_loadmm_intreg_reg(list, fromsize, tosize, loc.reg, v, shuffle);
    a_loadmm_reg_ref(list, tosize, tosize, v, ref, shuffle);
  } else if (is_mmregloc(loc.loc)) {
    a_loadmm_reg_ref(list, fromsize, tosize, loc.reg, ref, shuffle);
  } else if (is_subsetloc(loc.loc)) {
    const TRegister i = getintregister(list, fromsize);
    const TRegister v = getmmregister(list, tosize);
    a_load_loc_reg(list, fromsize, fromsize, loc, i);
    a_loadmm_intreg_reg(list, fromsize, tosize, i, v, shuffle);
    a_loadmm_reg_ref(list, tosize, tosize, v, ref, shuffle);
  } else if (is_memloc(loc.loc)) {
    const TRegister v = getmmregister(list, tosize);
    a_loadmm_ref_reg(list, fromsize, tosize, loc.reference, v, shuffle);
    a_loadmm_reg_ref(list, tosize, tosize, v, ref, shuffle);
  } else {
    internalerror(2014080803);
  }
}

void thlcgobj::a_loadmm_reg_cgpara(TAsmList& list, tdef* fromsize, TRegister reg, const TCGPara& cgpara,
                                   pmmshuffle shuffle) {
  cgpara.check_simple_location();
  paramanager->alloccgpara(list, cgpara);
  const TCGParaLocation& piece = *cgpara.location;
  if (is_intregloc(piece.loc)) {
    // An integer register holds one element, so a shuffle that moves more than a scalar cannot be
    // carried out on this path.
    if (shuffle && !shufflescalar(shuffle)) internalerror(2012071205);
    a_loadmm_reg_intreg(list, fromsize, cgpara.def, reg, piece.reg, mms_movescalar);
  } else if (is_mmregloc(piece.loc)) {
    a_loadmm_reg_reg(list, fromsize, cgpara.def, reg, piece.reg, shuffle);
  } else if (is_memloc(piece.loc)) {
    a_loadmm_reg_ref(list, fromsize, cgpara.def, reg, piece_reference(*this, piece, cgpara.alignment), shuffle);
  } else {
    internalerror(2012071204);
  }
}

void thlcgobj::a_loadmm_ref_cgpara(TAsmList& list, tdef* fromsize, const treference& ref,
                                   const TCGPara& cgpara, pmmshuffle shuffle) {
  cgpara.check_simple_location();
  const TRegister v = getmmregister(list, cgpara.def);
  a_loadmm_ref_reg(list, fromsize, cgpara.def, ref, v, shuffle);
  // The load above has already applied the shuffle. The following step gets the form in s.passed
  // instead of the original one, so that the rearrangement is not made a second time.
  const tpassedshuffle s(shuffle);
  a_loadmm_reg_cgpara(list, cgpara.def, v, cgpara, s.passed);
}

void thlcgobj::a_loadmm_loc_cgpara(TAsmList& list, tdef* fromsize, const tlocation& loc,
                                   const TCGPara& cgpara, pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_loadmm_reg_cgpara(list, fromsize, loc.reg, cgpara, shuffle);
  else if (is_memloc(loc.loc))
    a_loadmm_ref_cgpara(list, fromsize, loc.reference, cgpara, shuffle);
  else
    internalerror(2012071202);
}

void thlcgobj::a_opmm_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg,
                              pmmshuffle shuffle) {
  // The memory operand is brought into a register with the shuffle applied, and the operation
  // itself then runs between two registers.
  const TRegister v = getmmregister(list, size);
  a_loadmm_ref_reg(list, size, size, ref, v, shuffle);
  const tpassedshuffle s(shuffle);
  a_opmm_reg_reg(list, op, size, v, reg, s.passed);
}

void thlcgobj::a_opmm_loc_reg(TAsmList& list, topcg op, tdef* size, const tlocation& loc, TRegister reg,
                              pmmshuffle shuffle) {
  if (is_mmregloc(loc.loc))
    a_opmm_reg_reg(list, op, size, loc.reg, reg, shuffle);
  else if (is_memloc(loc.loc))
    a_opmm_ref_reg(list, op, size, loc.reference, reg, shuffle);
  else
    internalerror(2012071201);
}

// Here memory is the target: its value is loaded, combined with reg and written back. Both steps
// after the load use the passed-on shuffle.
void thlcgobj::a_opmm_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref,
                              pmmshuffle shuffle) {
  const TRegister v = getmmregister(list, size);
  a_loadmm_ref_reg(list, size, size, ref, v, shuffle);
  const tpassedshuffle s(shuffle);
  a_opmm_reg_reg(list, op, size, reg, v, s.passed);
  a_loadmm_reg_ref(list, size, size, v, ref, s.passed);
}

void thlcgobj::a_op_const_ref(TAsmList& list, topcg op, tdef* size, int64_t a, const treference& ref) {
  // The generic operation on memory is a load, the operation in a register and a store, so it is
  // not atomic.
  change_through_reg(*this, list, size, size, ref,
                     [&](TRegister r) { a_op_const_reg(list, op, size, a, r); });
}

void thlcgobj::a_op_const_subsetreg(TAsmList& list, topcg op, tdef* size, tdef* subsetsize, int64_t a,
                                    const tsubsetregister& sreg) {
  // The field is widened to the type of the operation, changed there and cut back to its length
  // when it is inserted, so an overflow does not reach the neighbouring fields.
  change_through_reg(*this, list, size, subsetsize, sreg,
                     [&](TRegister r) { a_op_const_reg(list, op, size, a, r); });
}

void thlcgobj::a_op_const_subsetref(TAsmList& list, topcg op, tdef* size, tdef* subsetsize, int64_t a,
                                    const tsubsetreference& sref) {
  change_through_reg(*this, list, size, subsetsize, sref,
                     [&](TRegister r) { a_op_const_reg(list, op, size, a, r); });
}

// For the bit-field forms the type of the operation also serves as the type of the field.
void thlcgobj::a_op_const_loc(TAsmList& list, topcg op, tdef* size, int64_t a, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_op_const_reg(list, op, size, a, loc.reg);
  else if (is_subsetregloc(loc.loc))
    a_op_const_subsetreg(list, op, size, size, a, loc.subset_reg);
  else if (is_subsetrefloc(loc.loc))
    a_op_const_subsetref(list, op, size, size, a, loc.subset_ref);
  else if (is_memloc(loc.loc))
    a_op_const_ref(list, op, size, a, loc.reference);
  else
    internalerror(2010120428);
}

void thlcgobj::a_op_reg_ref(TAsmList& list, topcg op, tdef* size, TRegister reg, const treference& ref) {
  change_through_reg(*this, list, size, size, ref, [&](TRegister r) {
    // Negation and complement have one operand. The value loaded from memory is then its own
    // source, and reg is not read.
    a_op_reg_reg(list, op, size, op == OPCG_NEG || op == OPCG_NOT ? r : reg, r);
  });
}

void thlcgobj::a_op_ref_reg(TAsmList& list, topcg op, tdef* size, const treference& ref, TRegister reg) {
  // For a one-operand operation memory is the source and reg just receives the result, so the
  // value can be loaded right into reg.
  if (op == OPCG_NEG || op == OPCG_NOT) {
    a_load_ref_reg(list, size, size, ref, reg);
    a_op_reg_reg(list, op, size, reg, reg);
    return;
  }
  // With two operands reg is both an input and the target, so the memory value needs a register of
  // its own.
  const TRegister r = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, r);
  a_op_reg_reg(list, op, size, r, reg);
}

void thlcgobj::a_op_reg_subsetreg(TAsmList& list, topcg op, tdef* opsize, tdef* subsetsize, TRegister reg,
                                  const tsubsetregister& sreg) {
  change_through_reg(*this, list, opsize, subsetsize, sreg,
                     [&](TRegister r) { a_op_reg_reg(list, op, opsize, reg, r); });
}

void thlcgobj::a_op_reg_subsetref(TAsmList& list, topcg op, tdef* opsize, tdef* subsetsize, TRegister reg,
                                  const tsubsetreference& sref) {
  change_through_reg(*this, list, opsize, subsetsize, sref,
                     [&](TRegister r) { a_op_reg_reg(list, op, opsize, reg, r); });
}

void thlcgobj::a_op_reg_loc(TAsmList& list, topcg op, tdef* size, TRegister reg, const tlocation& loc) {
  if (is_intregloc(loc.loc))
    a_op_reg_reg(list, op, size, reg, loc.reg);
  else if (is_subsetregloc(loc.loc))
    a_op_reg_subsetreg(list, op, size, size, reg, loc.subset_reg);
  else if (is_subsetrefloc(loc.loc))
    a_op_reg_subsetref(list, op, size, size, reg, loc.subset_ref);
  else if (is_memloc(loc.loc))
    a_op_reg_ref(list, op, size, reg, loc.reference);
  else
    internalerror(2010120429);
}

// The value at loc is the left operand and the target, the value at ref the right one. A field at
// loc is taken out, changed and inserted again.
void thlcgobj::a_op_ref_loc(TAsmList& list, topcg op, tdef* size, const treference& ref,
                            const tlocation& loc) {
  if (is_intregloc(loc.loc)) {
    a_op_ref_reg(list, op, size, ref, loc.reg);
  } else if (is_subsetregloc(loc.loc)) {
    const TRegister r = getintregister(list, size);
    a_load_subsetreg_reg(list, size, size, loc.subset_reg, r);
    a_op_ref_reg(list, op, size, ref, r);
    a_load_reg_subsetreg(list, size, size, r, loc.subset_reg);
  } else if (is_subsetrefloc(loc.loc)) {
    const TRegister r = getintregister(list, size);
    a_load_subsetref_reg(list, size, size, loc.subset_ref, r);
    a_op_ref_reg(list, op, size, ref, r);
    a_load_reg_subsetref(list, size, size, r, loc.subset_ref);
  } else if (is_memloc(loc.loc)) {
    // Two memory operands need at least one in a register; the source is loaded here and
    // a_op_reg_ref takes care of the target.
    const TRegister r = getintregister(list, size);
    a_load_ref_reg(list, size, size, ref, r);
    a_op_reg_ref(list, op, size, r, loc.reference);
  } else {
    internalerror(2010120418);
  }
}

void thlcgobj::a_op_const_reg_reg(TAsmList& list, topcg op, tdef* size, int64_t a, TRegister src,
                                  TRegister dst) {
  // src is moved to dst first and the operation works there, so src keeps its value unless it is
  // the same register.
  a_load_reg_reg(list, size, size, src, dst);
  a_op_const_reg(list, op, size, a, dst);
}

void thlcgobj::a_op_reg_reg_reg(TAsmList& list, topcg op, tdef* size, TRegister src1, TRegister src2,
                                TRegister dst) {
  // The result is src2 op src1; a subtraction computes src2 - src1. Moving src2 into dst first is
  // possible as long as that does not overwrite src1.
  if (src1 != dst) {
    a_load_reg_reg(list, size, size, src2, dst);
    a_op_reg_reg(list, op, size, src1, dst);
    return;
  }
  // Here src1 and dst are the same register. For additions, multiplications and the bit operations
  // the operands may change places, so src2 can be applied directly to dst.
  switch (op) {
    case OPCG_MOVE:
    case OPCG_ADD:
    case OPCG_AND:
    case OPCG_SMUL:
    case OPCG_UMUL:
    case OPCG_OR:
    case OPCG_XOR: a_op_reg_reg(list, op, size, src2, dst); return;
    default: break;
  }
  // Subtractions, shifts and other operations in which the order counts are computed in a new
  // register, because dst still holds the operand src1.
  const TRegister r = getintregister(list, size);
  a_load_reg_reg(list, size, size, src2, r);
  a_op_reg_reg(list, op, size, src1, r);
  a_load_reg_reg(list, size, size, r, dst);
}

void thlcgobj::a_op_const_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, int64_t a,
                                                TRegister src, TRegister dst, bool setflags,
                                                tlocation& ovloc) {
  // The generic form does no overflow detection. It says so by returning a void location, and it
  // refuses a caller that asks for the flags to be set.
  location_reset(ovloc, LOC_VOID, OS_NO);
  if (setflags) internalerror(2010122910);
  a_op_const_reg_reg(list, op, size, a, src, dst);
}

void thlcgobj::a_op_reg_reg_reg_checkoverflow(TAsmList& list, topcg op, tdef* size, TRegister src1,
                                              TRegister src2, TRegister dst, bool setflags,
                                              tlocation& ovloc) {
  location_reset(ovloc, LOC_VOID, OS_NO);
  if (setflags) internalerror(2010122911);
  a_op_reg_reg_reg(list, op, size, src1, src2, dst);
}

void thlcgobj::a_op_reg(TAsmList& list, topcg op, tdef* size, TRegister reg) {
  // The form without a second operand makes sense for negation and complement alone; an operation
  // with two operands would be missing one.
  if (op != OPCG_NEG && op != OPCG_NOT) internalerror(2020050711);
  a_op_reg_reg(list, op, size, reg, reg);
}

void thlcgobj::a_op_ref(TAsmList& list, topcg op, tdef* size, const treference& ref) {
  if (op != OPCG_NEG && op != OPCG_NOT) internalerror(2020050712);
  const TRegister r = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, r);
  a_op_reg_reg(list, op, size, r, r);
  a_load_reg_ref(list, size, size, r, ref);
}

void thlcgobj::a_op_subsetreg(TAsmList& list, topcg op, tdef* subsetsize, const tsubsetregister& sreg) {
  // The operation runs in the type of the holder. The extra bits it changes above the field are
  // masked away when the result is inserted.
  tdef* t = cgsize_orddef(sreg.holder_size);
  const TRegister r = getintregister(list, t);
  a_load_subsetreg_reg(list, subsetsize, t, sreg, r);
  a_op_reg(list, op, t, r);
  a_load_reg_subsetreg(list, t, subsetsize, r, sreg);
}

void thlcgobj::a_op_subsetref(TAsmList& list, topcg op, tdef* subsetsize, const tsubsetreference& sref) {
  // A field in memory has no holder register whose type could be taken, so the size class of the
  // field's own type is used.
  tdef* t = cgsize_orddef(def_cgsize(subsetsize));
  const TRegister r = getintregister(list, t);
  a_load_subsetref_reg(list, subsetsize, t, sref, r);
  a_op_reg(list, op, t, r);
  a_load_reg_subsetref(list, t, subsetsize, r, sref);
}

void thlcgobj::a_op_loc(TAsmList& list, topcg op, tdef* size, const tlocation& loc) {
  // Hands the operation to the form for the place. In these forms the location is source and
  // target at once.
  if (is_intregloc(loc.loc))
    a_op_reg(list, op, size, loc.reg);
  else if (is_subsetregloc(loc.loc))
    a_op_subsetreg(list, op, size, loc.subset_reg);
  else if (is_subsetrefloc(loc.loc))
    a_op_subsetref(list, op, size, loc.subset_ref);
  else if (is_memloc(loc.loc))
    a_op_ref(list, op, size, loc.reference);
  else
    internalerror(2020050703);
}

// The compares below jump when the operand named last (the register or the
// location) stands in relation cmp_op to the one named first.

void thlcgobj::a_cmp_const_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a, TRegister reg,
                                     TAsmLabel* l) {
  // The class of the register follows the type, so that a pointer constant is put into an address
  // register and both sides of the compare match.
  const TRegister r = getregisterfordef(list, size);
  a_load_const_reg(list, size, a, r);
  a_cmp_reg_reg_label(list, size, cmp_op, r, reg, l);
}

void thlcgobj::a_cmp_const_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a,
                                     const treference& ref, TAsmLabel* l) {
  const TRegister r = getregisterfordef(list, size);
  a_load_ref_reg(list, size, size, ref, r);
  a_cmp_const_reg_label(list, size, cmp_op, a, r, l);
}

void thlcgobj::a_cmp_ref_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                                   TRegister reg, TAsmLabel* l) {
  const TRegister r = getintregister(list, size);
  a_load_ref_reg(list, size, size, ref, r);
  a_cmp_reg_reg_label(list, size, cmp_op, r, reg, l);
}

void thlcgobj::a_cmp_reg_ref_label(TAsmList& list, tdef* size, topcmp cmp_op, TRegister reg,
                                   const treference& ref, TAsmLabel* l) {
  const TRegister r = getintregister(list, size);
  // With two registers the order of the operands decides the direction of the jump, so the memory
  // value is passed last here and first in the method above.
  a_load_ref_reg(list, size, size, ref, r);
  a_cmp_reg_reg_label(list, size, cmp_op, reg, r, l);
}

void thlcgobj::a_cmp_subsetreg_reg_label(TAsmList& list, tdef* fromsubsetsize, tdef* cmpsize, topcmp cmp_op,
                                         const tsubsetregister& sreg, TRegister reg, TAsmLabel* l) {
  const TRegister r = getintregister(list, cmpsize);
  // The field is extended to the compare's type by its own signedness before the two values are
  // compared.
  a_load_subsetreg_reg(list, fromsubsetsize, cmpsize, sreg, r);
  a_cmp_reg_reg_label(list, cmpsize, cmp_op, r, reg, l);
}

void thlcgobj::a_cmp_subsetref_reg_label(TAsmList& list, tdef* fromsubsetsize, tdef* cmpsize, topcmp cmp_op,
                                         const tsubsetreference& sref, TRegister reg, TAsmLabel* l) {
  const TRegister r = getintregister(list, cmpsize);
  a_load_subsetref_reg(list, fromsubsetsize, cmpsize, sref, r);
  a_cmp_reg_reg_label(list, cmpsize, cmp_op, r, reg, l);
}

void thlcgobj::a_cmp_const_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, int64_t a,
                                     const tlocation& loc, TAsmLabel* l) {
  if (is_intregloc(loc.loc)) {
    a_cmp_const_reg_label(list, size, cmp_op, a, loc.reg, l);
  } else if (is_subsetloc(loc.loc)) {
    // A field of either kind is first extracted into a register of the compare's type and then
    // treated like a register operand.
    const TRegister r = getintregister(list, size);
    if (is_subsetregloc(loc.loc))
      a_load_subsetreg_reg(list, size, size, loc.subset_reg, r);
    else
      a_load_subsetref_reg(list, size, size, loc.subset_ref, r);
    a_cmp_const_reg_label(list, size, cmp_op, a, r, l);
  } else if (is_memloc(loc.loc)) {
    a_cmp_const_ref_label(list, size, cmp_op, a, loc.reference, l);
  } else {
    internalerror(2010120430);
  }
}

void thlcgobj::a_cmp_loc_reg_label(TAsmList& list, tdef* size, topcmp cmp_op, const tlocation& loc,
                                   TRegister reg, TAsmLabel* l) {
  // The constant is tested by its exact kind first; the location is the first operand here, so the
  // relation is passed on as it is.
  if (loc.loc == LOC_CONSTANT)
    a_cmp_const_reg_label(list, size, cmp_op, loc.value, reg, l);
  else if (is_intregloc(loc.loc))
    a_cmp_reg_reg_label(list, size, cmp_op, loc.reg, reg, l);
  else if (is_subsetregloc(loc.loc))
    a_cmp_subsetreg_reg_label(list, size, size, cmp_op, loc.subset_reg, reg, l);
  else if (is_subsetrefloc(loc.loc))
    a_cmp_subsetref_reg_label(list, size, size, cmp_op, loc.subset_ref, reg, l);
  else if (is_memloc(loc.loc))
    a_cmp_ref_reg_label(list, size, cmp_op, loc.reference, reg, l);
  else
    internalerror(2010120431);
}

void thlcgobj::a_cmp_ref_loc_label(TAsmList& list, tdef* size, topcmp cmp_op, const treference& ref,
                                   const tlocation& loc, TAsmLabel* l) {
  if (loc.loc == LOC_CONSTANT) {
    // The constant is the last operand by position but must be handed on as the first, so the
    // relation is turned round. With the constant 5 and "less than", the jump is due when 5 < ref,
    // which is the same as ref > 5.
    a_cmp_const_ref_label(list, size, swap_opcmp(cmp_op), loc.value, ref, l);
  } else if (is_intregloc(loc.loc)) {
    a_cmp_ref_reg_label(list, size, cmp_op, ref, loc.reg, l);
  } else if (is_subsetloc(loc.loc)) {
    // The memory operand goes into the register; the field is compared
    // with it the other way round.
    const TRegister r = getintregister(list, size);
    a_load_ref_reg(list, size, size, ref, r);
    if (is_subsetregloc(loc.loc))
      a_cmp_subsetreg_reg_label(list, size, size, swap_opcmp(cmp_op), loc.subset_reg, r, l);
    else
      a_cmp_subsetref_reg_label(list, size, size, swap_opcmp(cmp_op), loc.subset_ref, r, l);
  } else if (is_memloc(loc.loc)) {
    // Both operands are in memory. loc goes into a register and keeps its role as the last
    // operand, so the relation needs no change.
    const TRegister r = getintregister(list, size);
    a_load_ref_reg(list, size, size, loc.reference, r);
    a_cmp_ref_reg_label(list, size, cmp_op, ref, r, l);
  } else {
    internalerror(2010120432);
  }
}

void thlcgobj::g_exception_reason_save(TAsmList& list, tdef* fromsize, tdef* tosize, TRegister reg,
                                       const treference& href) {
  // The three methods for exception reasons are ordinary typed loads and stores by default; they
  // exist so that a target can keep the reason in another way.
  a_load_reg_ref(list, fromsize, tosize, reg, href);
}
void thlcgobj::g_exception_reason_save_const(TAsmList& list, tdef* size, int64_t a, const treference& href) {
  a_load_const_ref(list, size, a, href);
}
void thlcgobj::g_exception_reason_load(TAsmList& list, tdef* fromsize, tdef* tosize, const treference& href,
                                       TRegister reg) {
  a_load_ref_reg(list, fromsize, tosize, href, reg);
}

void thlcgobj::g_concatcopy(TAsmList& list, tdef* size, const treference& source, const treference& dest) {
  // A float is moved through a register of the class it is computed in; the other types take the
  // integer register of a_load_ref_ref. Source and target have the same type, so nothing is
  // converted.
  if (size->typ == floatdef && use_vectorfpu(size)) {
    const TRegister r = getmmregister(list, size);
    a_loadmm_ref_reg(list, size, size, source, r, mms_movescalar);
    a_loadmm_reg_ref(list, size, size, r, dest, mms_movescalar);
  } else if (size->typ == floatdef) {
    a_loadfpu_ref_ref(list, size, size, source, dest);
  } else {
    a_load_ref_ref(list, size, size, source, dest);
  }
}

void thlcgobj::g_concatcopy_unaligned(TAsmList& list, tdef* size, const treference& source,
                                      const treference& dest) {
  g_concatcopy(list, size, source, dest);
}

void thlcgobj::g_copyshortstring(TAsmList& list, const treference& source, const treference& dest,
                                 tdef* strdef) {
  const int64_t len = cast<tstringdef>(strdef)->len;
  // The helper takes the target's address, the maximum length of its type and the source's
  // address, in this order. The length lets it cut a longer source.
  call_system_proc_noresult(*this, list, "zrk_shortstr_to_shortstr",
                            {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, strdef, dest, p); },
                             [&](const TCGPara& p) { a_load_const_cgpara(list, s32inttype, len, p); },
                             [&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, strdef, source, p); }});
}

void thlcgobj::g_copyvariant(TAsmList& list, const treference& source, const treference& dest, tdef* vardef) {
  // Note the order: the source comes first here, while the short string helper above takes the
  // target first.
  call_system_proc_noresult(*this, list, "zrk_variant_copy_overwrite",
                            {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, vardef, source, p); },
                             [&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, vardef, dest, p); }});
}

namespace {

// The initialisation type information of a type, as a memory reference;
// the record of a type of another unit is imported.  The same naming as
// the type-information writer's, which code generation cannot reach.
treference initrtti_ref(tdef* t) {
  const std::string name = t->rtti_mangledname(initrtti);
  treference ref;
  reference_reset_symbol(ref, current_asmdata->refasmsymbol(name, AT_DATA, false), 0, 8, {});
  TSymtable* unit = findunitsymtable(t->owner);
  // A symbol of another unit must be declared as external in the current module, or the reference
  // could not be resolved when linking. A type that belongs to no unit's table is left out.
  if (unit && !unit->iscurrentunit()) current_module->add_extern_asmsym(name, AB_EXTERNAL, AT_DATA);
  return ref;
}

// The helper of a reference-counted pointer type, or none.
const char* pointer_helper(tdef* t, const char* ansi, const char* unicode, const char* wide, const char* intf) {
  if (is_ansistring(t)) return ansi;
  if (is_unicodestring(t)) return unicode;
  if (is_widestring(t)) return wide;
  // Among the object types just COM and dispatch interfaces are counted through a single pointer.
  // For other types the result is null, and the callers go on to their general path.
  if (t->typ == objectdef && is_interfacecom_or_dispinterface(t)) return intf;
  return nullptr;
}

}  // namespace

void thlcgobj::g_incrrefcount(TAsmList& list, tdef* t, const treference& ref) {
  // A wide string without a count (as on Windows) is replaced by a copy of
  // its own: the helper gets the place of the reference.
  if (is_widestring(t) && target_info.flags.contains(tf_winlikewidestring)) {
    call_system_proc_noresult(*this, list, "zrk_widestr_incr_ref",
                              {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, t, ref, p); }});
    return;
  }
  // The counted pointer itself is passed, read from ref, as the helpers raise the count of the
  // data it points to. The dynamic array below works the same way.
  if (const char* name = pointer_helper(t, "zrk_ansistr_incr_ref", "zrk_unicodestr_incr_ref",
                                        "zrk_widestr_incr_ref", "zrk_intf_incr_ref")) {
    call_system_proc_noresult(*this, list, name,
                              {[&](const TCGPara& p) { a_load_ref_cgpara(list, voidpointertype, ref, p); }});
    return;
  }
  if (is_dynamic_array(t)) {
    call_system_proc_noresult(*this, list, "zrk_dynarray_incr_ref",
                              {[&](const TCGPara& p) { a_load_ref_cgpara(list, voidpointertype, ref, p); }});
    return;
  }
  // Records, arrays and other types that contain counted parts are handled by a helper that walks
  // the type information. It gets the address of the data, because several pointers may lie
  // inside.
  const treference ti = initrtti_ref(t);
  call_system_proc_noresult(*this, list, "zrk_addref",
                            {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, t, ref, p); },
                             [&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, voidtype, ti, p); }});
}

void thlcgobj::g_initialize(TAsmList& list, tdef* t, const treference& ref) {
  // pointer_helper serves as a mere test of the type here. A counted pointer or dynamic array
  // starts as nil, so one zero store replaces a call.
  if (pointer_helper(t, "", "", "", "") || is_dynamic_array(t)) {
    a_load_const_ref(list, voidpointertype, 0, ref);
    return;
  }
  const treference ti = initrtti_ref(t);
  call_system_proc_noresult(*this, list, "zrk_initialize",
                            {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, t, ref, p); },
                             [&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, voidtype, ti, p); }});
}

void thlcgobj::g_finalize(TAsmList& list, tdef* t, const treference& ref) {
  // In contrast to g_incrrefcount the address of the reference is passed, not the pointer it
  // contains.
  if (const char* name = pointer_helper(t, "zrk_ansistr_decr_ref", "zrk_unicodestr_decr_ref",
                                        "zrk_widestr_decr_ref", "zrk_intf_decr_ref")) {
    call_system_proc_noresult(*this, list, name,
                              {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, t, ref, p); }});
    return;
  }
  // Dynamic arrays have no branch of their own here and are released through their type
  // information like the other managed types.
  const treference ti = initrtti_ref(t);
  call_system_proc_noresult(*this, list, "zrk_finalize",
                            {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, t, ref, p); },
                             [&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, voidtype, ti, p); }});
}

void thlcgobj::g_array_rtti_helper(TAsmList& list, tdef* t, const treference& ref, const tlocation& highloc,
                                   const std::string& name) {
  // name(data, type information, count): every element of an open array.
  const treference ti = initrtti_ref(t);
  call_system_proc_noresult(
      *this, list, name,
      {[&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, t, ref, p); },
       [&](const TCGPara& p) { a_loadaddr_ref_cgpara(list, voidtype, ti, p); },
       [&](const TCGPara& p) {
         const TRegister r = getintregister(list, sizesinttype);
         a_load_loc_reg(list, sizesinttype, sizesinttype, highloc, r);
         // highloc holds the highest index while the helper wants a count. A high bound of 4 means
         // 5 elements, and the -1 of an empty array becomes 0. The addition is made in a new
         // register, because the parameter itself must not change.
         a_op_const_reg(list, OPCG_ADD, sizesinttype, 1, r);
         a_load_reg_cgpara(list, sizesinttype, r, p);
       }});
}

void thlcgobj::g_rangecheck_dynamic(TAsmList& list, tdef* arrdef, TRegister ptrreg, const tlocation& indexloc,
                                    tdef* indexdef) {
  // The helper depends on the kind of array or string. The name for Unicode strings is also used
  // for wide strings on targets where they are not handled the Windows way.
  const char* name = is_dynamic_array(arrdef) ? "zrk_dynarray_rangecheck"
                     : is_ansistring(arrdef)  ? "zrk_ansistr_rangecheck"
                     : is_widestring(arrdef) && target_info.flags.contains(tf_winlikewidestring)
                         ? "zrk_widestr_rangecheck"
                         : "zrk_unicodestr_rangecheck";
  call_system_proc_noresult(*this, list, name,
                            {[&](const TCGPara& p) { a_load_reg_cgpara(list, voidpointertype, ptrreg, p); },
                             [&](const TCGPara& p) {
                               // The index is converted from its own type to the signed size type
                               // of the helper, so that a negative index arrives as a negative
                               // number.
                               const TRegister r = getintregister(list, sizesinttype);
                               a_load_loc_reg(list, indexdef, sizesinttype, indexloc, r);
                               a_load_reg_cgpara(list, sizesinttype, r, p);
                             }});
}

void thlcgobj::g_rangecheck(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef) {
  // Nothing is emitted without the range-check switch, for sources that are no ordinals, or for a
  // C boolean target, in which other values than 0 and 1 are valid too.
  if (!current_settings.localswitches.contains(ls_check_range)) return;
  if (fromdef->typ != orddef && fromdef->typ != enumdef) return;
  if (is_cbool(todef)) return;
  trange from, to;
  getrange(fromdef, from.low, from.high);
  from.issigned = is_signed(fromdef);
  getrange(todef, to.low, to.high);
  to.issigned = is_signed(todef);
  // For an array as the target the type behind its index range takes over; its size decides below
  // at which width the check is made.
  if (auto* ad = dyn_cast<tarraydef>(todef)) todef = ad->range_def;
  if (fromdef == todef && full_64bit_range(fromdef, from)) return;

  const int64_t fromsize = fromdef->size(), tosize = todef->size();
  // The target's range contains the source's, so a check may be superfluous. It is certainly so
  // when the source is smaller in bytes. At equal size the stored pattern could still be outside
  // the declared range: a byte with the type 0..10 may hold 200, and assigning it to 0..20 is
  // therefore checked. Only a target that accepts every pattern of its size ends the work here.
  if ((from.issigned == to.issigned || !from.issigned) && to.low <= from.low && to.high >= from.high &&
      fromsize <= tosize) {
    if (fromsize < tosize) return;
    if (from.issigned == to.issigned && covers_all_patterns(to, tosize)) return;
  }

  // The check runs at 64 bits if the source has 8 bytes, or if the target that is chosen otherwise
  // has 8. All other cases are done in an unsigned 32-bit register, with the largest signed 32-bit
  // number as aintmax.
  tdef* workdef = fromsize == 8 ? fromdef : todef;
  Tconstexprint aintmax;
  if (workdef->size() == 8) {
    aintmax = Tconstexprint(INT64_MAX);
  } else {
    aintmax = Tconstexprint(int64_t{INT32_MAX});
    workdef = u32inttype;
  }
  const auto always_fails = [&]() { call_system_proc_noresult(*this, list, "zrk_rangeerror", {}); };
  // A signed source for an unsigned target: a negative value looks like a huge unsigned one, so
  // lowering the upper bound to aintmax makes the single compare catch it. For the target
  // 0..4294967295 the bound becomes 2147483647, and -1, seen as 0xFFFFFFFF, is rejected. If the
  // two ranges have no value in common, just the error call is emitted.
  if (from.issigned && !to.issigned) {
    if (from.high < Tconstexprint(int64_t{0}) || to.low > aintmax) return always_fails();
    if (to.high > aintmax) to.high = aintmax;
  } else if (!from.issigned && to.issigned) {
    if (from.low > aintmax || to.high < Tconstexprint(int64_t{0})) return always_fails();
    if (to.low < Tconstexprint(int64_t{0})) to.low = Tconstexprint(int64_t{0});
  }

  const TRegister hreg = getintregister(list, workdef);
  a_load_loc_reg(list, fromdef, workdef, l, hreg);
  // Subtracting the lower bound folds two compares into one. For 10..20 the value 15 becomes 5 and
  // passes the test against 10, while 9 wraps round to 0xFFFFFFFF and fails as an unsigned number.
  a_op_const_reg(list, OPCG_SUB, workdef, bits_of(to.low), hreg);
  TAsmLabel* inrange = nullptr;
  current_asmdata->getjumplabel(inrange);
  const uint64_t span = static_cast<uint64_t>(bits_of(to.high - to.low));
  // The compare value is the distance between the bounds, limited to aintmax.
  const uint64_t limit = span > aintmax.uvalue ? aintmax.uvalue : span;
  // The good case jumps over the error call, so no code after the label depends on whether the
  // helper returns.
  a_cmp_const_reg_label(list, workdef, CMPOP_ULE, static_cast<int64_t>(limit), hreg, inrange);
  always_fails();
  a_label(list, inrange);
}

// Gives a value parameter of open array type a copy on the heap, because its size is not known
// while compiling. destreg receives the copy's address; g_releasevaluepara_openarray frees the
// memory at the end of the routine.
void thlcgobj::g_copyvaluepara_openarray(TAsmList& list, const treference& ref, const tlocation& lenloc,
                                         tdef* arrdef, TRegister destreg) {
  current_procinfo->flags.include(pi_uses_open_array_heap_copy);
  TRegister lenreg = lenloc.reg;
  if (!is_intregloc(lenloc.loc)) {
    lenreg = getintregister(list, sinttype);
    a_load_loc_reg(list, sinttype, sinttype, lenloc, lenreg);
  }
  const TRegister sizereg = getintregister(list, sinttype);
  // lenloc holds the highest index, so the size in bytes is (high + 1) times the element size: a
  // high bound of 4 with 8-byte elements gives 40. An empty array with -1 gives 0.
  a_op_const_reg_reg(list, OPCG_ADD, sinttype, 1, lenreg, sizereg);
  a_op_const_reg(list, OPCG_SMUL, sinttype, cast<tarraydef>(arrdef)->elesize(), sizereg);
  tdef* ptrdef = tpointerdef::getreusable(arrdef);
  // The source's address is taken into a register of its own before the allocation, since it is
  // needed once more as an argument after that call.
  const TRegister sourcereg = getaddressregister(list, ptrdef);
  a_loadaddr_ref_reg(list, arrdef, ptrdef, ref, sourcereg);
  std::unique_ptr<TCGPara> res =
      call_system_proc(*this, list, "zrk_getmem",
                       {[&](const TCGPara& p) { a_load_reg_cgpara(list, sinttype, sizereg, p); }}, ptrdef);
  tlocation dest;
  location_reset(dest, LOC_REGISTER, OS_64);
  dest.reg = destreg;
  // The helper's result is moved into destreg before the next call, whose parameters and clobbered
  // registers would overwrite the location of the result.
  gen_load_cgpara_loc(list, ptrdef, *res, dest, false);
  // The result's location may have been given a register of its own.
  if (dest.reg != destreg) a_load_reg_reg(list, ptrdef, ptrdef, dest.reg, destreg);
  // The arguments are source, target and number of bytes. All three are registers computed above,
  // and they stay valid across the allocation because they are not fixed processor registers.
  call_system_proc_noresult(*this, list, "MOVE",
                            {[&](const TCGPara& p) { a_load_reg_cgpara(list, ptrdef, sourcereg, p); },
                             [&](const TCGPara& p) { a_load_reg_cgpara(list, ptrdef, destreg, p); },
                             [&](const TCGPara& p) { a_load_reg_cgpara(list, sizesinttype, sizereg, p); }});
  res->resetiftemp();
}

void thlcgobj::g_releasevaluepara_openarray(TAsmList& list, tdef* arrdef, const tlocation& l) {
  tdef* ptrdef = tpointerdef::getreusable(arrdef);
  // The counterpart of the allocation in g_copyvaluepara_openarray; l must still hold the address
  // that method delivered.
  call_system_proc_noresult(*this, list, "zrk_freemem",
                            {[&](const TCGPara& p) { a_load_loc_cgpara(list, ptrdef, l, p); }});
}

void thlcgobj::a_jmp_external_name(TAsmList& list, const std::string& name) { cg->a_jmp_name(list, name); }

void thlcgobj::g_external_wrapper(TAsmList& list, tprocdef* procdef, const std::string& wrappername,
                                  const std::string& externalname, bool global) {
  // The wrapper gets a section of its own, aligned like a routine. Its body is a single jump, so
  // the external routine sees the caller's registers and return address and returns directly to
  // it.
  maybe_new_object_file(list);
  new_section(list, sec_code, wrappername, static_cast<uint8_t>(target_info.alignment.proc_align),
              secorder_default);
  if (global)
    list.concat(tai_symbol::createname_global(wrappername, AT_FUNCTION, 0, procdef));
  else
    list.concat(tai_symbol::createname_hidden(wrappername, AT_FUNCTION, 0, procdef));
  a_jmp_external_name(list, externalname);
  list.concat(tai_symbol_end::createname(wrappername));
}

// ---------------------------------------------------------------------------
// Locations.

void thlcgobj::g_reference_loc(TAsmList& list, tdef* def, const tlocation& fromloc, tlocation& toloc) {
  // Takes a snapshot of a location whose value or address must survive later changes of the
  // variables involved. Constants need nothing; variable registers are copied into new ones.
  toloc = fromloc;
  switch (fromloc.loc) {
    case LOC_CONSTANT: break;
    // A plain register is a computed value with a single user and not a variable, so asking for a
    // second reference to it is treated as an error.
    case LOC_REGISTER:
    case LOC_FPUREGISTER: internalerror(2012012702);
    case LOC_CREGISTER:
      toloc.reg = getintregister(list, def);
      a_load_reg_reg(list, def, def, fromloc.reg, toloc.reg);
      break;
    case LOC_CFPUREGISTER:
      toloc.reg = getfpuregister(list, def);
      a_loadfpu_reg_reg(list, def, def, fromloc.reg, toloc.reg);
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: {
      const TRegister framereg = current_procinfo ? current_procinfo->frame_register : REG_NONE;
      const auto copy_reg = [&](TRegister& r) {
        // The frame and stack pointers keep their value throughout the routine and are left as
        // they are. Other base and index registers may belong to variables that change, so their
        // present contents are copied. The data in memory is not copied.
        if (r == REG_NONE || r == framereg || r == NR_SP) return;
        TRegister n = REG_NONE;
        switch (getregtype(r)) {
          case RT_INT: n = getintregister(list, voidpointertype); break;
          case RT_ADDRESS: n = getaddressregister(list, voidpointertype); break;
          case RT_FPU: n = getfpuregister(list, voidpointertype); break;
          default: internalerror(2013112915);
        }
        a_load_reg_reg(list, voidpointertype, voidpointertype, r, n);
        r = n;
      };
      copy_reg(toloc.reference.base);
      copy_reg(toloc.reference.index);
      break;
    }
    default: internalerror(2012012701);
  }
}

void thlcgobj::g_set_addr_nonbitpacked_field_ref(TAsmList& /*list*/, tabstractrecorddef* /*recdef*/,
                                                 tfieldvarsym* field, treference& recref) {
  // Steps from the record to the field: the byte offset is added, and the alignment is reduced to
  // what the record's alignment still guarantees at that offset.
  recref.offset += field->fieldoffset;
  recref.alignment = static_cast<uint8_t>(newalignment(recref.alignment, field->fieldoffset));
}

void thlcgobj::g_setup_load_field_by_name(TAsmList& list, tabstractrecorddef* recdef, const std::string& name,
                                          const treference& recref, treference& fref, tdef*& fielddef) {
  tsym* sym = search_struct_member(recdef, name);
  // The name has to denote a data field; a missing member or a method of that name is an error in
  // the compiler itself.
  if (!sym || sym->typ != fieldvarsym) internalerror(2015111901);
  auto* field = cast<tfieldvarsym>(sym);
  // The field's reference starts as a copy, so recref can be used again for the next field.
  fref = recref;
  g_set_addr_nonbitpacked_field_ref(list, recdef, field, fref);
  fielddef = field->vardef;
}

void thlcgobj::g_load_reg_field_by_name(TAsmList& list, tdef* regsize, tabstractrecorddef* recdef,
                                        TRegister reg, const std::string& name, const treference& recref) {
  treference fref;
  tdef* fielddef = nullptr;
  g_setup_load_field_by_name(list, recdef, name, recref, fref, fielddef);
  a_load_reg_ref(list, regsize, fielddef, reg, fref);
}

void thlcgobj::g_load_const_field_by_name(TAsmList& list, tabstractrecorddef* recdef, int64_t a,
                                          const std::string& name, const treference& recref) {
  treference fref;
  tdef* fielddef = nullptr;
  g_setup_load_field_by_name(list, recdef, name, recref, fref, fielddef);
  a_load_const_ref(list, fielddef, a, fref);
}

void thlcgobj::g_load_field_reg_by_name(TAsmList& list, tabstractrecorddef* recdef, tdef* regsize,
                                        const std::string& name, const treference& recref, TRegister reg) {
  treference fref;
  tdef* fielddef = nullptr;
  g_setup_load_field_by_name(list, recdef, name, recref, fref, fielddef);
  a_load_ref_reg(list, fielddef, regsize, fref, reg);
}

void thlcgobj::location_force_reg(TAsmList& list, tlocation& l, tdef* src_size, tdef* dst_size,
                                  bool maybeconst) {
  // The old location is kept, as l is overwritten below while its kind and its temporary are still
  // needed.
  const tlocation old = l;
  const TRegister hreg = getregisterfordef(list, dst_size);
  if (l.loc == LOC_JUMP) {
    // A condition that exists as two jump targets becomes a value: the true label loads 1, or -1
    // for a C boolean, and jumps over the false label, which loads 0. Both paths write the same
    // register and meet at done.
    a_label(list, l.true_label);
    a_load_const_reg(list, dst_size, is_cbool(src_size) ? -1 : 1, hreg);
    TAsmLabel* done = nullptr;
    current_asmdata->getjumplabel(done);
    a_jmp_always(list, done);
    a_label(list, l.false_label);
    a_load_const_reg(list, dst_size, 0, hreg);
    a_label(list, done);
  } else if (l.loc == LOC_FLAGS) {
    g_flags2reg(list, dst_size, static_cast<tresflags>(l.flags_condition), hreg);
    // The flags stay reserved until they have been read into the register; from here on they are
    // free for other instructions.
    cg->a_reg_dealloc(list, NR_NZCV);
  } else if (dst_size->size() < src_size->size()) {
    // A narrowing is done in two steps, so that the whole source is read in its own type and the
    // cut is made between registers.
    const TRegister wide = getregisterfordef(list, src_size);
    a_load_loc_reg(list, src_size, src_size, l, wide);
    a_load_reg_reg(list, src_size, dst_size, wide, hreg);
  } else {
    a_load_loc_reg(list, src_size, dst_size, l, hreg);
  }
  // The location stays a variable register only if it was one and the caller allows that; it then
  // promises not to modify it. Otherwise the new register is a plain one, which may be changed
  // freely.
  location_reset(l, old.loc == LOC_CREGISTER && maybeconst ? LOC_CREGISTER : LOC_REGISTER,
                 def_cgsize(dst_size));
  l.reg = hreg;
  // The temporary is freed after the load from it has been emitted. Freed earlier, its space could
  // be handed out while the value is still in it.
  if (old.loc == LOC_REFERENCE) location_freetemp(list, old);
}

// not built: the generic form (the AArch64 code generator overrides it)
void thlcgobj::location_force_fpureg(TAsmList&, tlocation&, tdef*, bool) { internalerror(2011010210); }

void thlcgobj::location_force_mem(TAsmList& list, tlocation& l, tdef* size) {
  treference r;
  switch (locgroup(l.loc)) {
    case tlocgroup::constant:
    case tlocgroup::intreg:
    case tlocgroup::subsetreg:
    case tlocgroup::subsetref: {
      // Dynamic and open arrays are represented by a pointer at this point, so 8 bytes are
      // reserved whatever the type's own size says.
      const int64_t bytes = is_dynamic_array(size) || is_open_array(size) ? 8 : size->size();
      tg->gethltemp(list, size, bytes, tt_normal, r);
      a_load_loc_ref(list, size, size, l, r);
      break;
    }
    case tlocgroup::fpureg:
      tg->gethltemp(list, size, size->size(), tt_normal, r);
      a_loadfpu_reg_ref(list, size, size, l.reg, r);
      break;
    case tlocgroup::mmreg:
      // A vector register is accepted for floats, which are stored as one element; other types in
      // such a register have no generic form here.
      if (size->typ != floatdef) internalerror(2012062302);
      tg->gethltemp(list, size, size->size(), tt_normal, r);
      a_loadmm_reg_ref(list, size, size, l.reg, r, mms_movescalar);
      break;
    case tlocgroup::reference: return;
    default: internalerror(2011010304);
  }
  // The size class is saved over the reset, and the reference is filled in afterwards because the
  // reset clears it.
  const TCgSize oldsize = l.size;
  location_reset_ref(l, LOC_REFERENCE, oldsize, size->alignment(), {});
  l.reference = r;
}

// not built: the generic form (the AArch64 code generator overrides it)
void thlcgobj::location_force_mmregscalar(TAsmList&, tlocation&, tdef*&, bool) { internalerror(2026122929); }

void thlcgobj::location_get_data_ref(TAsmList& list, tdef* def, const tlocation& l, treference& ref,
                                     bool loadref, int32_t alignment) {
  switch (locgroup(l.loc)) {
    case tlocgroup::intreg:
      // A register can only hold the address of the data and not the data itself, so the caller
      // must have asked for the extra step through a pointer.
      if (!loadref) internalerror(200410231);
      reference_reset_base(ref, tpointerdef::getreusable(def), l.reg, 0, ctempposinvalid, alignment, {});
      break;
    case tlocgroup::reference:
      // With loadref the location contains a pointer, which is loaded, and ref addresses what it
      // points to. Without it the location is the data itself and is returned as it is, and the
      // alignment argument is not used.
      if (loadref) {
        const TRegister base = getaddressregister(list, voidpointertype);
        reference_reset_base(ref, voidpointertype, base, 0, ctempposinvalid, alignment, {});
        a_load_ref_reg(list, voidpointertype, voidpointertype, l.reference, base);
      } else {
        ref = l.reference;
      }
      break;
    default: internalerror(200309181);
  }
}

void thlcgobj::maketojumpbool(TAsmList& list, tnode* p) {
  TAsmLabel *truelabel = nullptr, *falselabel = nullptr;
  // A node that already ends in jumps keeps its labels. They are then equal to the ones passed on,
  // and maketojumpboollabels has no connecting code to emit.
  if (p->location.loc == LOC_JUMP) {
    truelabel = p->location.true_label;
    falselabel = p->location.false_label;
  } else {
    current_asmdata->getjumplabel(truelabel);
    current_asmdata->getjumplabel(falselabel);
  }
  maketojumpboollabels(list, p, truelabel, falselabel);
}

void thlcgobj::maketojumpboollabels(TAsmList& list, tnode* p, TAsmLabel* truelabel, TAsmLabel* falselabel) {
  // A node marked as faulty is left alone, its location included. Code for it is of no use once an
  // error has been reported.
  if (p->flags.contains(nf_error)) return;
  const tfileposinfo savepos = current_filepos;
  current_filepos = p->fileinfo;
  if (!is_boolean(p->resultdef)) internalerror(2011010419);
  // The outcome is known while compiling, so one unconditional jump is enough.
  if (auto* c = dyn_cast<tordconstnode>(p)) {
    a_jmp_always(list, c->value.uvalue != 0 ? truelabel : falselabel);
  } else {
    switch (locgroup(p->location.loc)) {
      case tlocgroup::jump:
        // The node jumps to labels of its own. If the caller wants others, the old label is placed
        // here and followed by a jump to the new one, so the jumps emitted earlier still arrive.
        if (p->location.true_label != truelabel) {
          a_label(list, p->location.true_label);
          a_jmp_always(list, truelabel);
        }
        if (p->location.false_label != falselabel) {
          a_label(list, p->location.false_label);
          a_jmp_always(list, falselabel);
        }
        break;
      case tlocgroup::flags:
        a_jmp_flags(list, static_cast<tresflags>(p->location.flags_condition), truelabel);
        // The flags are freed after the conditional jump that reads them; the unconditional one
        // that follows does not need them.
        cg->a_reg_dealloc(list, NR_NZCV);
        a_jmp_always(list, falselabel);
        break;
      case tlocgroup::intreg:
      case tlocgroup::subsetreg:
      case tlocgroup::subsetref:
      case tlocgroup::reference:
        // Any value other than zero counts as true, which covers both the 1 of Pascal booleans and
        // the -1 of C booleans.
        a_cmp_const_loc_label(list, p->resultdef, CMPOP_NE, 0, p->location, truelabel);
        a_jmp_always(list, falselabel);
        break;
      default: internalerror(2011010418);
    }
  }
  // The node now consists of the two jump targets. The caller still has to place both labels.
  location_reset_jump(p->location, truelabel, falselabel);
  current_filepos = savepos;
}

// ---------------------------------------------------------------------------
// Register renaming of variables in registers.

namespace {

// An unset hook gives 0, so that no flow-control flag counts as present.
uint32_t flowcontrol() { return hlcgstate.nodegen.flowcontrol ? hlcgstate.nodegen.flowcontrol() : 0; }
bool has_flow(tflowcontrolflag f) { return (flowcontrol() >> f) & 1u; }

bool is_cregloc(TCGLoc l) {
  return l == LOC_CREGISTER || l == LOC_CFPUREGISTER || l == LOC_CMMXREGISTER || l == LOC_CMMREGISTER;
}

// Renames the register of a location that holds the old one.
bool replace_in_location(tlocation& loc, tregreplacement& rr) {
  if (!is_cregloc(loc.loc) || loc.reg != rr.oldreg) return false;
  // A 128-bit value lives in two registers. Both have to match before either is changed, so a
  // mismatch in the upper half leaves the location as it was.
  if (loc.size == OS_128 || loc.size == OS_S128) {
    if (loc.reg_high != rr.oldreghi) return false;
    loc.reg_high = rr.newreghi;
  }
  loc.reg = rr.newreg;
  return true;
}

// The node kinds whose children never name the variable's register as
// their own value.
constexpr std::array skipped_kinds = {addn,     muln,  subn, divn,    ltn,   lten, gtn,    gten, equaln,
                                      unequaln, inn,   orn,  xorn,    shrn,  shln, slashn, andn, derefn,
                                      addrn,    calln, notn, inlinen, casen, isn,  asn};

}  // namespace

// Called for the nodes of a tree to find the variable or temporary that lives in rr.oldreg and to
// give it the new register. It returns true together with "skip children" after a hit; the callers
// use that to see whether anything was renamed.
uint8_t thlcgobj::do_replace_node_regs(tnodeptr& n, void* arg) {
  auto& rr = *static_cast<tregreplacement*>(arg);
  const bool exitpending = has_flow(fc_exit);
  // While an exit is pending, a node that stands for the function result keeps its register, and
  // so does the result symbol below.
  if (n->flags.contains(nf_is_funcret) && exitpending) return walk_continue;
  if (auto* ld = dyn_cast<tloadnode>(n)) {
    tsym* sym = ld->symtableentry;
    auto* vs = dyn_cast_or_null<tabstractnormalvarsym>(sym);
    if (!vs) return walk_continue;
    // Variables from a dynamic library and thread variables are skipped, as they are reached
    // through an address and do not own a register.
    if (vs->varoptions.contains(vo_is_dll_var) || vs->varoptions.contains(vo_is_thread_var))
      return walk_continue;
    if (ld->left || (sym == rr.resultsym && exitpending)) return walk_continue;
    if (!replace_in_location(vs->localloc, rr)) return walk_continue;
    // Remembered for maybe_change_load_node_reg, which then records the variable's new register in
    // the assembler list.
    rr.renamedsym = sym;
    return walk_true_skip_children;
  }
  if (auto* tr = dyn_cast<ttemprefnode>(n)) {
    // The location of a temporary has meaning only while the temporary is valid, so others are
    // passed over.
    if (!tr->gettempinfoflags().contains(ti_valid)) return walk_continue;
    return replace_in_location(tr->tempinfo->location, rr) ? walk_true_skip_children : walk_continue;
  }
  for (tnodetype k : skipped_kinds)
    if (n->nodetype == k) return walk_skip_children;
  return walk_continue;
}

void thlcgobj::maybe_change_load_node_reg(TAsmList& list, tnodeptr& n, bool reload) {
  tlocation& loc = n->location;
  // Gives a variable held in a register a fresh one before it is written, so that the old and the
  // new value can have separate live ranges. Other locations are not affected.
  if (!is_cregloc(loc.loc)) return;
  // While one of these flags is set the register must stay the same: code on another path may
  // already refer to the old one.
  if (has_flow(fc_block_rename_1) || has_flow(fc_block_rename_2) || has_flow(fc_block_rename_3)) return;
  TAsmList& cur = *current_asmdata->currasmlist;
  tregreplacement rr;
  const bool is128 = loc.size == OS_128 || loc.size == OS_S128;
  // The replacement comes from the same class and has the same size. A 128-bit integer takes a
  // pair, and an address stays in an address register.
  switch (loc.loc) {
    case LOC_CREGISTER:
      if (is128) {
        rr.newreg = cg->getintregister(cur, OS_64);
        rr.newreghi = cg->getintregister(cur, OS_64);
      } else if (getregtype(loc.reg) == RT_ADDRESS) {
        rr.newreg = getaddressregister(cur, n->resultdef);
      } else {
        rr.newreg = cg->getintregister(cur, loc.size);
      }
      break;
    case LOC_CFPUREGISTER: rr.newreg = cg->getfpuregister(cur, loc.size); break;
    case LOC_CMMREGISTER: rr.newreg = cg->getmmregister(cur, loc.size); break;
    default: return;  // vector registers of the MMX kind are left alone
  }
  tprocdef* pd = current_procdef();
  // (The entries of a parameter table are all symbols.)
  if (pd->routine_kind == potype_constructor)
    rr.resultsym = pd->param_table ? cast_or_null<tsym>(pd->param_table->find("SELF")) : nullptr;
  else if (!is_void(pd->result_def) && pd->funcret_sym && pd->funcret_sym->refs != 0)
    rr.resultsym = pd->funcret_sym;
  // The old registers are the search key for the walk. They are noted here because loc itself is
  // changed further down.
  rr.oldreg = loc.reg;
  if (is128) rr.oldreghi = loc.reg_high;
  const staticforeachnodefunction walk = [](tnodeptr& node, void* arg) {
    return static_cast<foreachnoderesult>(thlcgobj::do_replace_node_regs(node, arg));
  };
  // No variable or temporary in the tree owns the register, so the node keeps its location and the
  // new register stays unused.
  if (!foreachnodestatic(n, walk, &rr)) return;
  // With reload the present value is copied over, for callers that go on reading it. Without it
  // the new register has no defined contents until it is written.
  if (reload) {
    switch (loc.loc) {
      case LOC_CREGISTER:
        if (is128)
          cg128->a_load128_reg_reg(list, joinreg128(loc.reg, loc.reg_high),
                                   joinreg128(rr.newreg, rr.newreghi));
        else
          cg->a_load_reg_reg(list, loc.size, loc.size, loc.reg, rr.newreg);
        break;
      case LOC_CFPUREGISTER: cg->a_loadfpu_reg_reg(list, loc.size, loc.size, loc.reg, rr.newreg); break;
      case LOC_CMMREGISTER:
        cg->a_loadmm_reg_reg(list, loc.size, loc.size, loc.reg, rr.newreg, nullptr);
        break;
      default: internalerror(2006090920);
    }
  }
  // The walk changed the location of the symbol or temporary; the node carries its own copy, which
  // has to follow.
  loc.reg = rr.newreg;
  if (is128) loc.reg_high = rr.newreghi;
  if (rr.renamedsym)
    list.concat(is128 ? tai_varloc::create128(rr.renamedsym, rr.newreg, rr.newreghi)
                      : tai_varloc::create(rr.renamedsym, rr.newreg));
}

// ---------------------------------------------------------------------------
// Routine entry and exit.

bool thlcgobj::caller_copies_value_paras() {
  // On these systems the caller makes the copy of a large value parameter and passes its address,
  // so the callee may use that memory as its own.
  const tsystem s = target_info.system;
  return s == system_aarch64_ios || s == system_aarch64_linux || s == system_aarch64_darwin;
}

void thlcgobj::gen_proc_symbol(TAsmList& list) {
  tprocdef* pd = current_procdef();
  const bool darwin = target_info.system == system_aarch64_ios || target_info.system == system_aarch64_darwin;
  const bool global = pd->needsglobalasmsym();
  // The mangled name comes first and is the main symbol; an alias equal to it is dropped, as
  // defining a symbol twice would be an error.
  std::vector<std::string> names{pd->mangledname()};
  for (const std::string& s : strings(pd->alias_names))
    if (s != names.front()) names.push_back(s);
  for (size_t i = 0; i < names.size(); ++i) {
    // On Darwin an alias is set equal to the main name instead of being placed as another label in
    // front of the code.
    if (darwin && i > 0) {
      list.concat(new tai_symbolpair(global ? spk_set_global : spk_set, names[i], names.front()));
      continue;
    }
    list.concat(global ? tai_symbol::createname_global(names[i], AT_FUNCTION, 0, pd)
                       : tai_symbol::createname_hidden(names[i], AT_FUNCTION, 0, pd));
    list.concat(new tai_function_name(names[i]));
  }
  // The item added last marks the start of the routine, so this must run before anything else is
  // appended to the list.
  pd->setprocstarttai(list.last());
}

void thlcgobj::gen_proc_symbol_end(TAsmList& list) {
  tprocdef* pd = current_procdef();
  tai_symbol_end* e = tai_symbol_end::createname(pd->mangledname());
  list.concat(e);
  pd->setprocendtai(e);
}

void thlcgobj::record_generated_code_for_procdef(tprocdef* pd, TAsmList* code, TAsmList* data) {
  // Pure assembler routines are collected in a list of their own. The code goes in first, and the
  // data that belongs to the routine follows in the same section.
  TAsmList& target = current_asmdata->list(is_assembler_routine(pd) ? al_pure_assembler : al_procedures);
  maybe_new_object_file(target);
  new_section(target, sec_code, lower(pd->mangledname()),
              static_cast<uint8_t>(hlcgstate.nodegen.getprocalign()), secorder_default);
  if (code) target.concatlist(*code);
  if (data && !data->empty()) target.concatlist(*data);
}

void thlcgobj::handle_external_proc(TAsmList& list, tprocdef* pd, const std::string& importname) {
  // Applies to a routine that was declared earlier and whose declaration is complete by now;
  // others are left as they are.
  if (pd->getforwarddef() || !pd->gethasforward()) return;
  // The wrapper defines the routine's own name and jumps to the imported one. After that the
  // routine counts as implemented here, so its external options and import data are removed.
  if (!importname.empty()) g_external_wrapper(list, pd, pd->mangledname(), importname, true);
  pd->routine_options.exclude(po_external);
  pd->routine_options.exclude(po_has_importdll);
  pd->routine_options.exclude(po_has_importname);
  pd->import_name.reset();
  pd->import_dll.reset();
  pd->import_nr = 0;
}

// The profiling call comes first, so that it is also made before the units are initialised.
// Routines written in assembler do not get one.
void thlcgobj::gen_entry_code(TAsmList& list) {
  tprocdef* pd = current_procdef();
  if (current_settings.module_switches.contains(ms_profile) && !is_assembler_routine(pd)) g_profilecode(list);
  if (pd->routine_kind == potype_program_init) {
    // The main program starts the units in one of three ways: the library form, a direct call of a
    // generated function where the target wants calls instead of a table, or the run-time helper.
    if (status.main_is_library)
      call_system_proc_noresult(*this, list, "zrk_libinitializeunits", {});
    else if (target_info.flags.contains(tf_init_final_units_by_calls))
      cg->a_call_name(list, "ZRK_INIT_FUNC_TABLE", false);
    else
      call_system_proc_noresult(*this, list, "zrk_initializeunits", {});
  }
  list.concat(new tai_force_line());
}

void thlcgobj::gen_exit_code(TAsmList& list) {
  // The epilogue follows the call as in any routine, so the frame is torn
  // down correctly even if zrk_do_exit came back.
  if (is_routine_kind(potype_program_init) && !status.main_is_library)
    call_system_proc_noresult(*this, list, "zrk_do_exit", {});
}

void thlcgobj::gen_initialize_code(TAsmList& list) {
  tprocdef* pd = current_procdef();
  if (pd->routine_kind == potype_program_init || pd->routine_kind == potype_unit_init)
    each_symbol(pd->local_table, [&](tsym* s) { initialize_regvars(s, list); });
  // An exception filter works on its parent's temporaries, which the parent has initialised; doing
  // it again would lose what they hold.
  if (pd->routine_kind != potype_exception_filter) inittempvariables(list);
}

void thlcgobj::gen_finalize_code(TAsmList& list) {
  tprocinfo* const saved = current_procinfo;
  // A filter finalises on behalf of its parent, and only if the parent has named it as its
  // finaliser. The parent becomes the current routine for the time being, since the methods called
  // below look at current_procinfo.
  if (current_procdef()->routine_kind == potype_exception_filter) {
    tprocinfo* parent = current_procinfo->parent;
    if (!parent || parent->finalizer_state != current_procinfo) return;
    current_procinfo = parent;
  }
  tprocdef* pd = current_procdef();
  if (pd->param_table && !is_assembler_routine(pd))
    each_symbol(pd->param_table.get(), [&](tsym* s) { final_paras(s, list); });
  // An unchanged current_procinfo means that the routine cleans up its own frame. Otherwise the
  // temporaries are addressed from the filter, which needs the correction in finalize_temps.
  if (saved == current_procinfo)
    finalizetempvariables(list);
  else
    finalize_temps(list, true);
  current_procinfo = saved;
}

void thlcgobj::inittempvariables(TAsmList& list) {
  for (ptemprecord p = tg->temp_list; p; p = p->next) {
    // Temporaries are skipped if they are not marked for finalisation, have no type or have a type
    // without managed parts. finalize_temps uses the same test, so exactly what is initialised
    // here is released there.
    if (!p->fini || !p->def || !p->def->needs_inittable()) continue;
    treference ref;
    tg->temp_to_ref(p, ref);
    g_initialize(list, p->def, ref);
  }
}

void thlcgobj::finalizetempvariables(TAsmList& list) { finalize_temps(list, false); }

void thlcgobj::finalize_temps(TAsmList& list, bool fromfilter) {
  for (ptemprecord p = tg->temp_list; p; p = p->next) {
    if (!p->fini || !p->def || !p->def->needs_inittable()) continue;
    // Something has to be released even if an exception leaves the routine, so the implicit
    // finally block is requested.
    current_procinfo->flags.include(pi_needs_implicit_finally);
    treference ref;
    tg->temp_to_ref(p, ref);
    // In an exception filter the routine state is its parent's, whose
    // temporaries lie in the parent's frame: x29 there, sp is the
    // filter's own.
    if (fromfilter && ref.base == NR_SP) {
      ref.base = NR_FP;
      // The two base registers differ by a fixed distance. With a rebase offset of 64, a temporary
      // at sp+96 is found at x29+32.
      ref.offset -= static_cast<int32_t>(current_procinfo->frame_rebase_offset);
    }
    g_finalize(list, p->def, ref);
  }
}

void thlcgobj::initialize_regvars(tsym* p, TAsmList& list) {
  auto* vs = dyn_cast<tstaticvarsym>(p);
  if (!vs) return;
  // not built: the flag that suppresses register initialisation (static variables do not keep it)
  switch (vs->initialloc.loc) {
    case LOC_INVALID: break;
    case LOC_CREGISTER:
      // A 128-bit variable occupies two registers, which are cleared together through cg128.
      if (vs->initialloc.size == OS_128 || vs->initialloc.size == OS_S128)
        cg128->a_load128_const_reg(list, 0, 0, joinreg128(vs->initialloc.reg, vs->initialloc.reg_high));
      else
        a_load_const_reg(list, vs->vardef, 0, vs->initialloc.reg);
      break;
    case LOC_CFPUREGISTER: {
      // A floating-point register is loaded from the variable's own symbol in memory, where its
      // starting value is.
      treference ref;
      reference_reset_symbol(ref, current_asmdata->refasmsymbol(vs->mangledname(), AT_DATA, false), 0,
                             var_align(vs->vardef->alignment()), {});
      a_loadfpu_ref_reg(list, vs->vardef, vs->vardef, ref, vs->initialloc.reg);
      break;
    }
    case LOC_CMMREGISTER:
      // The whole register xor-ed with itself.
      cg->a_opmm_reg_reg(list, OPCG_XOR, vs->initialloc.size, vs->initialloc.reg, vs->initialloc.reg, nullptr);
      break;
    default: internalerror(200410124);
  }
}

void thlcgobj::varsym_set_localloc(TAsmList& list, tabstractnormalvarsym* vs) {
  const tlocation& l = vs->initialloc;
  // The remark about the variable's place is written only when the assembler source is kept and
  // the variable lies on the stack, which shows in the missing symbol. The location itself is
  // taken over in both cases.
  if (current_settings.global_switches.contains(gs_asm_source) && l.loc == LOC_REFERENCE &&
      l.reference.symbol == nullptr) {
    const int64_t ofs = l.reference.offset;
    list.concat(new tai_comment("Var " + vs->getrealname() + " located at " + std_regname(l.reference.base) +
                                (ofs >= 0 ? "+" : "") + std::to_string(ofs) +
                                ", size=" + std::string(tcgsize2str(l.size))));
  }
  vs->localloc = vs->initialloc;
}

void thlcgobj::paravarsym_set_initialloc_to_paraloc(tparavarsym* vs) {
  // The parameter stays where the caller put it: the stack slot of its first piece becomes the
  // variable's reference, and nothing is copied.
  const TCGPara& para = vs->paraloc[paraloc_side_index(calleeside)];
  reference_reset_base(vs->initialloc.reference, voidstackpointertype, para.location->reference_index,
                       static_cast<int32_t>(para.location->reference_offset), ctempposinvalid, para.alignment,
                       {});
}

void thlcgobj::gen_load_para_value(TAsmList& list) {
  tprocdef* pd = current_procdef();
  if (is_assembler_routine(pd) || pd->routine_kind == potype_exception_filter) return;
  for (tparavarsym* p : items<tparavarsym>(static_cast<TJXObjectList&>(*pd->params))) {
    // First pass: used parameters move from where they arrive to where the routine keeps them. It
    // has to finish before the next passes, since copying an open array reads the location of its
    // separate high parameter.
    if (!p->is_used()) continue;
    const TCGPara& para = p->paraloc[paraloc_side_index(calleeside)];
    gen_load_cgpara_loc(list, p->vardef, para, p->initialloc, paramanager->param_use_paraloc(para));
  }
  // The copies are made before init_paras takes references, so that the references are counted for
  // the data the routine will work on. Swapped, the originals would be counted and the copies
  // released.
  each_symbol(pd->param_table.get(), [&](tsym* s) { g_copyvalueparas(s, list); });
  each_symbol(pd->param_table.get(), [&](tsym* s) { init_paras(s, list); });
}

void thlcgobj::g_copyvalueparas(tsym* p, TAsmList& list) {
  auto* ps = dyn_cast<tparavarsym>(p);
  if (!ps || !ps->is_used()) return;
  const bool openish = is_open_array(ps->vardef) || is_array_of_const(ps->vardef);
  // Open arrays are copied by the callee, which knows their length, also
  // where the caller copies every other value parameter.
  if (!ps->varoptions.contains(vo_has_local_copy)) {
    // Without a local copy flag just open arrays passed by value go on; for the others the
    // parameter's own place will do.
    if (ps->varspez != vs_value || !openish) return;
  }
  treference href;
  // The parameter's slot holds the address of the caller's data, so it is loaded and href
  // addresses the data itself. An alignment of 1 promises nothing about it.
  location_get_data_ref(list, ps->vardef, ps->initialloc, href, true, 1);
  if (openish) {
    tprocdef* pd = current_procdef();
    // With the C calling conventions an open array is used in place. final_paras makes the same
    // test and does not free anything then.
    if (cdecl_family_pocalls.contains(pd->calling_convention)) return;
    tparavarsym* hsym = get_high_value_sym(ps);
    if (!hsym) internalerror(2011020506);
    if (is_packed_array(ps->vardef)) internalerror(2011020507);
    tdef* ptrdef = tpointerdef::getreusable(ps->vardef);
    const TRegister destreg = getaddressregister(list, ptrdef);
    g_copyvaluepara_openarray(list, href, hsym->initialloc, ps->vardef, destreg);
    // From now on the slot points to the copy on the heap, so later accesses through the parameter
    // reach the copy without knowing of it.
    a_load_reg_loc(list, ptrdef, ptrdef, destreg, ps->initialloc);
    return;
  }
  const int64_t size = ps->getsize();
  tlocation localcopy;
  // A size of 16 is given its class directly; the others are looked up by int_cgsize.
  const TCgSize cls = size == 16 ? OS_128 : int_cgsize(size);
  location_reset_ref(localcopy, LOC_REFERENCE, cls, ps->vardef->alignment(), {});
  tg->getlocal(list, size, ps->vardef->alignment(), ps->vardef, localcopy.reference);
  if (is_shortstring(ps->vardef)) {
    g_copyshortstring(list, href, localcopy.reference, ps->vardef);
    // The copy goes through a helper, so the routine is no longer a leaf and must be marked as
    // making calls.
    current_procinfo->flags.include(pi_do_call);
  } else if (ps->vardef->typ == variantdef) {
    g_copyvariant(list, href, localcopy.reference, ps->vardef);
    current_procinfo->flags.include(pi_do_call);
  } else {
    g_concatcopy(list, ps->vardef, href, localcopy.reference);
  }
  // The parameter's old place is given back after the copying code has been emitted, since that
  // code still reads the address from it. Then both locations change to the copy.
  if (is_refloc(ps->localloc.loc)) tg->ungetlocal(list, ps->localloc.reference);
  ps->localloc = localcopy;
  ps->initialloc = localcopy;
}

// A value parameter that the caller copied and passes by address: the
// callee reaches the data through the pointer in its slot.
bool thlcgobj::value_para_through_pointer(const tparavarsym* ps) {
  // True when the caller has made the copy and the slot holds just its address. A parameter with a
  // local copy of its own lies directly in its location, and open arrays are treated separately by
  // the users of this test.
  if (ps->varspez != vs_value || ps->varoptions.contains(vo_has_local_copy)) return false;
  if (is_open_array(ps->vardef) || is_array_of_const(ps->vardef)) return false;
  return caller_copies_value_paras() &&
         paramanager->push_addr_param(ps->varspez, ps->vardef, current_procdef()->calling_convention);
}

void thlcgobj::init_paras(tsym* p, TAsmList& list) {
  auto* ps = dyn_cast<tparavarsym>(p);
  if (!ps || !ps->vardef->needs_inittable()) return;
  // A managed result in the caller's memory starts empty like an out
  // parameter: whatever the caller's temporary held is released.
  const bool out = ps->varspez == vs_out || ps->varoptions.contains(vo_is_funcret);
  // Constant and variable parameters remain the caller's business, so no reference is taken for
  // them.
  if (ps->varspez != vs_value && !out) return;
  if (is_assembler_routine(current_procdef())) return;
  current_procinfo->flags.include(pi_do_call);
  const bool openish = is_open_array(ps->vardef) || is_array_of_const(ps->vardef);
  const bool throughpointer = value_para_through_pointer(ps);
  // A variant the caller copied is already the callee's own, and so is
  // the callee's local copy (the copy took its reference).
  if (!out && ps->vardef->typ == variantdef &&
      (throughpointer || ps->varoptions.contains(vo_has_local_copy)))
    return;
  // Value parameters are in the routine's own slot (or local copy); open
  // arrays, out parameters, results and the caller's copies of values
  // passed by address are reached through an address.
  treference href;
  location_get_data_ref(list, ps->vardef, ps->initialloc, href, out || openish || throughpointer,
                        ps->vardef->alignment());
  if (openish) {
    tparavarsym* hsym = get_high_value_sym(ps);
    if (!hsym) internalerror(out ? 2010030304 : 2010030303);
    tdef* el = cast<tarraydef>(ps->vardef)->elementdef();
    if (!out) {
      // For a value parameter the elements of the heap copy get references of their own. For an
      // out parameter the old elements are released and then set to empty, in this order, as
      // otherwise their references would be lost.
      g_array_rtti_helper(list, el, href, hsym->initialloc, "zrk_addref_array");
    } else {
      g_array_rtti_helper(list, el, href, hsym->initialloc, "zrk_finalize_array");
      g_array_rtti_helper(list, el, href, hsym->initialloc, "zrk_initialize_array");
    }
    return;
  }
  if (!out) {
    // The callee holds its own reference for the routine's lifetime.
    g_incrrefcount(list, ps->vardef, href);
  } else {
    // An out parameter starts empty: the old value is released first.
    g_finalize(list, ps->vardef, href);
    // Clearing after the release matters: the routine may assign to the parameter, and that would
    // otherwise release the old value once more.
    g_initialize(list, ps->vardef, href);
  }
}

void thlcgobj::final_paras(tsym* p, TAsmList& list) {
  auto* ps = dyn_cast<tparavarsym>(p);
  // The counterpart of init_paras and g_copyvalueparas at exit. Only value parameters are owned by
  // the routine, so out parameters and the function result are left for the caller.
  if (!ps || ps->varspez != vs_value) return;
  if (ps->vardef->needs_inittable()) {
    // The references must also be dropped when an exception passes through, which the implicit
    // finally block takes care of.
    current_procinfo->flags.include(pi_needs_implicit_finally);
    const bool openish = is_open_array(ps->vardef) || is_array_of_const(ps->vardef);
    treference href;
    location_get_data_ref(list, ps->vardef, ps->localloc, href, openish || value_para_through_pointer(ps),
                          ps->vardef->alignment());
    if (openish) {
      tparavarsym* hsym = get_high_value_sym(ps);
      if (!hsym) internalerror(201003032);
      // The elements are finalised while their memory still exists; the block itself is freed at
      // the end of this method. The other order would read freed memory.
      g_array_rtti_helper(list, cast<tarraydef>(ps->vardef)->elementdef(), href, hsym->localloc,
                          "zrk_finalize_array");
    } else {
      g_finalize(list, ps->vardef, href);
    }
  }
  if (!is_open_array(ps->vardef) && !is_array_of_const(ps->vardef)) return;
  if (cdecl_family_pocalls.contains(current_procdef()->calling_convention)) return;
  // Open arrays are copied to the heap whatever their elements are, so the memory is freed also
  // for element types that need no finalisation.
  g_releasevaluepara_openarray(list, ps->vardef, ps->localloc);
}

void thlcgobj::gen_loadfpu_loc_cgpara(TAsmList& /*list*/, tdef* /*size*/, const tlocation& /*l*/,
                                      const TCGPara& /*cgpara*/, int32_t /*locintsize*/) {
  // not built: the generic form (the AArch64 code generator overrides it)
  internalerror(2011010212);
}

void thlcgobj::gen_load_loc_function_result(TAsmList& list, tdef* vardef, const tlocation& l) {
  tprocdef* pd = current_procdef();
  if (pd->generate_safecall_wrapper()) {
    TCGPara res;
    // The result of a safecall wrapper has its own location, computed here for the callee's side.
    // It is a local object, so whatever temporary it contains is released after the load.
    paramanager->get_safecallresult_funcretloc(pd, calleeside, res);
    gen_load_loc_cgpara(list, vardef, l, res);
    res.resetiftemp();
    return;
  }
  gen_load_loc_cgpara(list, vardef, l, pd->result_location[paraloc_side_index(calleeside)]);
}

void thlcgobj::gen_load_loc_cgpara(TAsmList& list, tdef* vardef, const tlocation& l, const TCGPara& cgpara) {
  // A routine without a result has no location or a void one, and no code is needed.
  if (!cgpara.location || cgpara.location->loc == LOC_VOID) return;
  // Floats go their own way if the type, the source or the target says so, because integer
  // registers may have to be combined with floating-point ones.
  if (vardef->typ == floatdef || is_fpuregloc(l.loc) || is_fpuregloc(cgpara.location->loc))
    return gen_loadfpu_loc_cgpara(list, vardef, l, cgpara, static_cast<int32_t>(vardef->size()));
  switch (locgroup(l.loc)) {
    case tlocgroup::constant:
    case tlocgroup::intreg:
    case tlocgroup::reference:
      // A value for several pieces is split by address, which works from memory but not from a
      // register. It is stored in a temporary first; the change is made to a copy of the location,
      // so that l stays valid for the caller.
      if (cgpara.location->next && !is_refloc(l.loc)) {
        tlocation tmploc = l;
        location_force_mem(list, tmploc, vardef);
        a_load_loc_cgpara(list, vardef, tmploc, cgpara);
        location_freetemp(list, tmploc);
      } else {
        a_load_loc_cgpara(list, vardef, l, cgpara);
      }
      break;
    default: internalerror(2011010213);
  }
}

void thlcgobj::gen_load_cgpara_loc(TAsmList& list, tdef* vardef, const TCGPara& para, tlocation& destloc,
                                   bool reusepara) {
  para.check_simple_location();
  const TCGParaLocation& piece = *para.location;
  if (piece.loc == LOC_VOID) return;
  // The generic form knows parameters on the stack alone: the variable must live in memory, and
  // the parameter must arrive there. With reusepara the slot already is the variable's place, and
  // there is nothing to move.
  if (destloc.loc != LOC_REFERENCE) internalerror(2011010308);
  if (reusepara) return;
  if (!is_refloc(piece.loc)) internalerror(2013102305);
  a_load_ref_ref(list, vardef, vardef, piece_reference(*this, piece, para.alignment), destloc.reference);
}

void thlcgobj::gen_load_return_value(TAsmList& list) {
  tprocdef* pd = current_procdef();
  const bool safecall = pd->generate_safecall_wrapper();
  if (is_void(pd->result_def) && !safecall) return;
  // An assembler routine normally puts its result in place itself. The load is emitted only if the
  // code refers to the result symbol and the routine has a frame in which that symbol can live.
  if (is_assembler_routine(pd) && (safecall || !pd->funcret_sym || pd->funcret_sym->refs == 0 ||
                                   pd->routine_options.contains(po_nostackframe)))
    return;
  tsym* ressym = nullptr;
  tdef* resdef = nullptr;
  if (safecall) {
    if (!pd->get_safecall_funcretsym_info(ressym, resdef)) internalerror(2019112402);
    gen_load_loc_function_result(list, resdef, cast<tabstractnormalvarsym>(ressym)->localloc);
  } else {
    if (!pd->get_funcretsym_info(ressym, resdef)) internalerror(2018122501);
    auto* rs = cast<tabstractnormalvarsym>(ressym);
    // A managed result has been initialised even if it is not mentioned, so it is loaded as well.
    // If the result was written through a hidden parameter, it is already in the caller's memory.
    if (rs->refs > 0 || resdef->needs_inittable()) {
      if (!paramanager->ret_in_param(resdef, pd)) gen_load_loc_function_result(list, resdef, rs->localloc);
    } else {
      // The result was never used in the body, so there is no value to load and the target decides
      // what to leave in the result location.
      gen_load_uninitialized_function_result(list, pd, resdef,
                                             pd->result_location[paraloc_side_index(calleeside)]);
    }
  }
  auto* rs = cast<tabstractnormalvarsym>(ressym);
  // The result variable's stack slot is given back once its value has been loaded.
  if (rs->localloc.loc == LOC_REFERENCE) tg->ungetlocal(list, rs->localloc.reference);
}

// Loads the frame size as the argument for the stack check. This is separate from the call because
// the size must be asked for when the frame is complete; gen_stack_check_call emits the rest and
// relies on the same parameter location.
void thlcgobj::gen_stack_check_size_para(TAsmList& list) {
  tprocdef* pd = search_system_proc("zrk_stackcheck");
  TCGPara para;
  paramanager->getcgtempparaloc(*current_asmdata->currasmlist, pd, 1, para);
  a_load_const_cgpara(list, para.def, current_procinfo->calc_stackframe_size(), para);
  paramanager->freecgpara(list, para);
}

void thlcgobj::gen_stack_check_call(TAsmList& list) {
  tprocdef* pd = search_system_proc("zrk_stackcheck");
  TCGPara para;
  // The location is taken and released at once, just to learn where the argument is. Loading it is
  // the task of gen_stack_check_size_para, whose code has to run right before this call.
  paramanager->getcgtempparaloc(*current_asmdata->currasmlist, pd, 1, para);
  paramanager->freecgpara(list, para);
  std::unique_ptr<TCGPara> res = g_call_system_proc(list, pd, {&para}, nullptr);
  res->resetiftemp();
}

// ---------------------------------------------------------------------------
// The defaults of the node code generation's services.

void default_gen_alloc_regloc(TAsmList& list, tlocation& loc, tdef* /*def*/) {
  switch (locgroup(loc.loc)) {
    case tlocgroup::intreg:
      // A 128-bit integer takes two 64-bit registers, the low half in reg and the high half in
      // reg_high. The caller must have set the kind and the size of loc beforehand, as both are
      // read here.
      if (loc.size == OS_128 || loc.size == OS_S128) {
        loc.reg = cg->getintregister(list, OS_64);
        loc.reg_high = cg->getintregister(list, OS_64);
      } else {
        loc.reg = cg->getintregister(list, loc.size);
      }
      break;
    case tlocgroup::fpureg: loc.reg = cg->getfpuregister(list, loc.size); break;
    case tlocgroup::mmreg: loc.reg = cg->getmmregister(list, loc.size); break;
    default: internalerror(2004110203);
  }
}

// Without a special rule a routine is aligned as the target description says.
int32_t default_getprocalign() { return target_info.alignment.proc_align; }

}  // namespace zrk
