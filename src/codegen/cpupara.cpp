/*
 * Works out where AArch64 parameters and function results live: integer registers, vector
 * registers, x8 or the stack. The entry points reset three shared counters (next integer register,
 * next vector register, next stack byte) and hand the parameters in list order to alloc_para,
 * which advances them, so a parameter's place depends on those before it. alloc_para asks
 * push_addr_param whether the address or the value travels, then getparaloc for the register
 * class. Results go through the same routine with fresh counters.
 */
#include "codegen/cpupara.h"

#include <algorithm>
#include <memory>

#include "asmlist/cpubase.h"
#include "codegen/cgutils.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

constexpr uint16_t param_registers = 8;  // x0-x7, v0-v7
constexpr int64_t pointer_bytes = 8;

bool in_cdecl_family(tproccalloption c) { return cdecl_family_pocalls.contains(c); }

bool darwin_abi() { return target_info.abi == abi_aarch64_darwin; }
bool big_endian() { return target_info.byte_order == endian_big; }

bool is_aggregate_kind(const tdef* def) {
  return def->typ == arraydef || def->typ == recorddef || def->typ == objectdef || def->typ == setdef;
}

// The size class of an aggregate of len bytes passed by value.
TCgSize aggregate_cgsize(int64_t len) { return int_cgsize(len); }

// align_up(13, 8) is 20 / 8 * 8 = 16. An alignment of 0 or 1 returns x unchanged, which also
// avoids dividing by zero.
int64_t align_up(int64_t x, int64_t a) { return a > 1 ? (x + a - 1) / a * a : x; }

std::unique_ptr<tcpuparamanager>& owned_paramanager() {
  static std::unique_ptr<tcpuparamanager> pm;
  return pm;
}

// How a parameter is passed before its pieces are placed.
struct tparashape {
  tdef* paradef;
  TCGLoc loc;
  TCgSize size;
  // Bytes still to be placed as a whole: 8 for an address, otherwise the length of the value.
  int64_t len;
};

}  // namespace

// True only for a parameter in a single piece that lies in memory.
bool tcpuparamanager::param_use_paraloc(const TCGPara& cgpara) {
  return cgpara.location && !cgpara.location->next && cgpara.location->loc == LOC_REFERENCE;
}

// Unless the common rules decide, a result goes through memory exactly when a value parameter of
// its type would go by address: a 24-byte record that is no HFA does, a 16-byte one does not.
bool tcpuparamanager::ret_in_param(tdef* def, tabstractprocdef* pd) {
  bool result = false;
  if (handle_common_ret_in_param(def, pd, result)) return result;
  return push_addr_param(vs_value, def, pd->calling_convention);
}

bool tcpuparamanager::push_addr_param(tvarspez varspez, tdef* def, tproccalloption calloption) {
  if (varspez == vs_var || varspez == vs_out || varspez == vs_constref) return true;
  tdef* basedef = nullptr;
  switch (def->typ) {
    case arraydef: {
      auto* arr = cast<tarraydef>(def);
      // Comes first because the C family passes even a small array by address; dynamic arrays fall
      // through to the later tests.
      if (in_cdecl_family(calloption) && !is_dynamic_array(def)) return true;
      // Tested before the bounds, so these kinds go by address whatever their range says.
      if (is_open_array(def) || is_array_of_const(def) || is_array_constructor(def)) return true;
      if (arr->high_range < arr->low_range) return false;
      if (varspez == vs_const) return true;
      return !(is_hfa(def, basedef) || def->size() <= 16);
    }
    case recorddef:
      // Stands before the HFA test, so const records of this convention go by address even when
      // they are HFAs.
      if (varspez == vs_const && calloption == pocall_mwpascal) return true;
      // An HFA stays by value beyond 16 bytes: four doubles are 32 bytes and still travel in
      // vector registers.
      if (is_hfa(def, basedef)) return false;
      return def->size() > 16;
    case stringdef: return is_shortstring(def) || is_longstring(def);
    case objectdef: return is_object(def);
    case formaldef:
    case variantdef: return true;
    case setdef: return def->size() > 16;
    default: return false;
  }
}

tcpuregisterset tcpuparamanager::get_volatile_registers_int(tproccalloption /*calloption*/) {
  tcpuregisterset s = tcpuregisterset::range(RS_X0, RS_PLATFORM);
  // A call writes its return address to the link register, so the old content is lost.
  s.include(RS_LR);
  return s;
}

tcpuregisterset tcpuparamanager::get_volatile_registers_fpu(tproccalloption /*calloption*/) { return {}; }

// Leaves out v8 to v15, the registers get_saved_registers_mm lists.
tcpuregisterset tcpuparamanager::get_volatile_registers_mm(tproccalloption /*calloption*/) {
  return tcpuregisterset::range(0, 7) + tcpuregisterset::range(16, 31);
}

tcpuregisterarray tcpuparamanager::get_saved_registers_int(tproccalloption /*calloption*/) {
  return {19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
}

tcpuregisterarray tcpuparamanager::get_saved_registers_mm(tproccalloption /*calloption*/) {
  return {8, 9, 10, 11, 12, 13, 14, 15};
}

// alloc_para asks this only for values that push_addr_param did not turn into addresses, so short
// and long strings never reach their case from there.
TCGLoc tcpuparamanager::getparaloc(tproccalloption /*calloption*/, tdef* def) {
  tdef* basedef = nullptr;
  switch (def->typ) {
    case arraydef:
    case recorddef: return is_hfa(def, basedef) ? LOC_MMREGISTER : LOC_REGISTER;
    case pointerdef:
    case orddef:
    case enumdef:
    case objectdef:
    case errordef:
    case filedef:
    case formaldef:
    case setdef:
    case procvardef:
    case classrefdef:
    case variantdef: return LOC_REGISTER;
    case stringdef: return is_shortstring(def) || is_longstring(def) ? LOC_REFERENCE : LOC_REGISTER;
    case floatdef: return LOC_MMREGISTER;
    default: internalerror(2002071001);
  }
}

void tcpuparamanager::init_para_alloc_values() {
  next_int_reg = 0;
  next_mm_reg = 0;
  next_stack_offset = 0;
}

int32_t tcpuparamanager::create_paraloc_info(tabstractprocdef* pd, tcallercallee side) {
  init_para_alloc_values();
  if (pd->params) create_paraloc_info_intern(pd, side, pd->params->list(), false);
  // Read before the result is described, because get_funcretloc resets the stack counter.
  const auto result = static_cast<int32_t>(next_stack_offset);
  create_funcretloc_info(pd, side);
  return result;
}

int32_t tcpuparamanager::create_varargs_paraloc_info(tabstractprocdef* pd, tcallercallee side,
                                                     TJXList* varargs) {
  init_para_alloc_values();
  if (pd->params) create_paraloc_info_intern(pd, side, pd->params->list(), false);
  if (!in_cdecl_family(pd->calling_convention)) internalerror(2004102303);
  // With both counters at 8 no register test in alloc_para can succeed (8 + 0 > 7), so variable
  // arguments go on the stack under the Darwin ABI. Elsewhere they continue in the registers the
  // fixed parameters left free.
  if (darwin_abi()) {
    next_int_reg = param_registers;
    next_mm_reg = param_registers;
  }
  if (varargs) {
    if (side != callerside) internalerror(2019021916);
    create_paraloc_info_intern(pd, side, *varargs, true);
  }
  const auto result = static_cast<int32_t>(next_stack_offset);
  create_funcretloc_info(pd, side);
  return result;
}

void tcpuparamanager::create_paraloc_info_intern(tabstractprocdef* pd, tcallercallee side, TJXList& paras,
                                                 bool isvariadic) {
  for (int32_t i = 0; i < paras.count(); ++i) {
    auto* hp = paras.at<tparavarsym>(i);
    TCGPara& cgpara = hp->paraloc[paraloc_side_index(side)];
    // A result in x8 leaves next_int_reg alone, so the first ordinary parameter still gets x0. A
    // result whose type needs an init table goes through alloc_para like any other parameter.
    if (hp->varoptions.contains(vo_is_funcret) && !hp->vardef->needs_inittable()) {
      // The address of a result returned through memory travels in x8.
      cgpara.reset();
      cgpara.size = OS_64;
      cgpara.alignment = static_cast<int8_t>(pointer_bytes);
      cgpara.value_size = pointer_bytes;
      cgpara.def = tpointerdef::getreusable_no_free(hp->vardef);
      TCGParaLocation* p = cgpara.add_location();
      p->loc = LOC_REGISTER;
      p->reg = NR_X8;
      p->size = OS_64;
      p->def = cgpara.def;
      continue;
    }
    const bool nested_frame =
        hp->varoptions.contains(vo_is_parentfp) && pd->routine_options.contains(po_delphi_nested_cc);
    alloc_para(cgpara, pd, hp->varspez, side, hp->vardef, isvariadic, nested_frame);
  }
}

// Works in three stages: shape records what is passed, one test sends the whole parameter to
// registers or to the stack, and the loop then describes the pieces.
void tcpuparamanager::alloc_para(TCGPara& cgpara, tabstractprocdef* pd, tvarspez varspez, tcallercallee side,
                                 tdef* paradef, bool isvariadic, bool nested_frame) {
  cgpara.reset();
  const tproccalloption calloption = pd->calling_convention;

  // The marker of C-style variable arguments takes x0 and no bytes.
  if (in_cdecl_family(calloption) && is_array_of_const(paradef)) {
    cgpara.size = OS_NO;
    cgpara.def = paradef;
    cgpara.alignment = 8;
    cgpara.value_size = 0;
    TCGParaLocation* p = cgpara.add_location();
    p->loc = LOC_REGISTER;
    p->reg = NR_X0;
    p->size = OS_64;
    p->def = paradef;
    return;
  }

  // Starts out as an address: 8 bytes in an integer register. The by-address branch therefore only
  // has to change the type.
  tparashape shape{paradef, LOC_REGISTER, OS_64, pointer_bytes};
  if (push_addr_param(varspez, paradef, calloption)) {
    shape.paradef = tpointerdef::getreusable_no_free(paradef);
  } else {
    shape.len = is_special_array(paradef) ? cgsize_bytes(def_cgsize(paradef)) : paradef->size();
    shape.loc = getparaloc(calloption, paradef);
    if (is_aggregate_kind(paradef) && !is_special_array(paradef) &&
        (varspez == vs_value || varspez == vs_const)) {
      shape.size = aggregate_cgsize(shape.len);
    } else {
      shape.size = def_cgsize(paradef);
      // Only for non-aggregates. An aggregate may keep OS_NO here, since the loop below picks a
      // size for each register piece.
      if (shape.size == OS_NO) {
        // Passed as an untyped pointer.
        shape.size = OS_64;
        shape.len = pointer_bytes;
        if (voidpointertype) shape.paradef = voidpointertype;
      }
    }
  }

  tdef* hfabasedef = nullptr;
  // Asks about the type as passed, so an HFA that travels by address counts as a plain pointer.
  is_hfa(shape.paradef, hfabasedef);

  cgpara.size = shape.size;
  cgpara.alignment = 8;
  cgpara.value_size = shape.len;
  cgpara.def = shape.paradef;
  // An empty type uses no register and no stack, but still gets a piece. The loop below would add
  // none for length 0, and get_funcretloc raises an internal error when there is no piece.
  if (!is_special_array(shape.paradef) && shape.paradef->size() == 0) {
    TCGParaLocation* p = cgpara.add_location();
    p->loc = LOC_VOID;
    p->size = OS_NO;
    p->def = shape.paradef;
    return;
  }

  // No parameter is split between registers and the stack.
  if (shape.loc == LOC_REGISTER) {
    // The frame pointer of the parent goes on the stack even while registers are free, and
    // next_int_reg stays as it is for the parameters that follow.
    if (nested_frame) {
      shape.loc = LOC_REFERENCE;
    } else if (next_int_reg + (shape.len - 1) / 8 > param_registers - 1) {
      // A 16-byte record with next_int_reg at 7 gives 7 + 15 / 8 = 8 > 7 and goes on the stack.
      // Setting the counter to 8 leaves x7 unused, so later integer parameters cannot slip in
      // ahead of it.
      next_int_reg = param_registers;
      shape.loc = LOC_REFERENCE;
    }
  } else if (shape.loc == LOC_MMREGISTER) {
    // An HFA needs one register per element, not per 8 bytes. Three singles with next_mm_reg at 6
    // give 6 + 11 / 4 = 8 > 7 and overflow, although counting in units of 8 bytes gives 6 + 11 / 8
    // = 7 and would let them in.
    const bool aggregate_overflows =
        hfabasedef && next_mm_reg + (shape.len - 1) / hfabasedef->size() > param_registers - 1;
    if (aggregate_overflows || next_mm_reg + (shape.len - 1) / 8 > param_registers - 1) {
      next_mm_reg = param_registers;
      shape.loc = LOC_REFERENCE;
    }
  }

  int64_t left = shape.len;
  bool first = true;
  // The test is > 0 because the last piece may be wider than what is left: a 7-byte record takes
  // one OS_64 piece and ends with left at -1.
  while (left > 0) {
    TCGParaLocation* p = cgpara.add_location();
    // One piece per element: three singles bring left from 12 to 8, 4 and 0.
    if (hfabasedef) {
      p->size = def_cgsize(hfabasedef);
      p->def = hfabasedef;
    } else if (shape.loc == LOC_REGISTER && shape.paradef->typ != orddef) {
      p->size = aggregate_cgsize(left);
      p->def = get_paraloc_def(shape.paradef, left, first);
    } else {
      p->size = shape.size;
      p->def = shape.paradef;
    }
    if (p->size == OS_NO || p->size == OS_128 || p->size == OS_S128) {
      // Records of 3, 5, 6 or 7 bytes, and the halves of 16-byte ones.
      const bool wide = left > 4;
      p->size = wide ? OS_64 : OS_32;
      p->def = wide ? u64inttype : u32inttype;
    }
    switch (shape.loc) {
      case LOC_REGISTER: {
        p->loc = LOC_REGISTER;
        p->reg = newreg(RT_INT, next_int_reg, cgsize2subreg(RT_INT, p->size));
        ++next_int_reg;
        left -= cgsize_bytes(p->size);
        // Small ordinals are widened to 32 bits by the caller under the
        // Darwin ABI and for variable arguments (C reads them as int), and
        // taken as 32 bits by the callee under the others.
        const bool widened = darwin_abi() || isvariadic ? side == callerside : side == calleeside;
        if (shape.paradef->typ == orddef && shape.paradef->size() < 4 && widened) {
          p->size = OS_32;
          p->def = u32inttype;
        }
        // Big-endian targets keep a small aggregate at the top of its register, as if loaded from
        // memory. A 4-byte piece gets -(8 - 4) * 8 = -32.
        if (big_endian() && is_aggregate_kind(shape.paradef) && cgsize_bytes(p->size) < 8)
          p->shiftval = static_cast<int8_t>(-(8 - cgsize_bytes(p->size)) * 8);
        break;
      }
      case LOC_MMREGISTER:
        p->loc = LOC_MMREGISTER;
        p->reg = newreg(RT_MM, next_mm_reg, cgsize2subreg(RT_MM, p->size));
        ++next_mm_reg;
        left -= cgsize_bytes(p->size);
        break;
      case LOC_REFERENCE: {
        p->loc = LOC_REFERENCE;
        // Replaces the per-element size chosen above, since a value on the stack is one piece. An
        // HFA of three singles becomes an array of 12 / 4 = 3 elements.
        p->size = shape.size;
        p->def = hfabasedef ? tarraydef::getreusable_no_free(hfabasedef, shape.len / hfabasedef->size())
                            : shape.paradef;
        if (isvariadic && shape.paradef->typ == orddef && shape.paradef->size() < 4) {
          // A variable argument on the stack is read as an int as well.
          p->size = OS_32;
          p->def = u32inttype;
        }
        int32_t piece_align = p->def ? p->def->alignment() : 1;
        if (darwin_composite(p->def)) piece_align = std::max<int32_t>(piece_align, 8);
        // Needed because Darwin packs fixed arguments: after a 1-byte value at offset 0, a 4-byte
        // one moves from offset 1 to 4. Under the other ABIs slots are multiples of 8 and the
        // offset is left alone.
        if (darwin_abi() && piece_align > 1 && next_stack_offset != 0)
          next_stack_offset = align_up(next_stack_offset, piece_align);
        const int64_t slot = stack_slot_bytes(left, p->def, isvariadic);
        // On big-endian targets the value sits at the high end of its slot: 4 bytes in an 8-byte
        // slot at offset 0 start at 0 + 8 - 4 = 4.
        p->reference_offset = big_endian() ? next_stack_offset + slot - left : next_stack_offset;
        if (side == callerside) {
          p->reference_index = NR_SP;
        } else {
          // Above the callee's frame record (old x29 and the return address).
          p->reference_index = NR_FP;
          p->reference_offset += 16;
        }
        // Advances by the slot alone. The 16 bytes of the frame record go only into
        // reference_offset, so they do not enter the stack size returned to the caller.
        next_stack_offset += slot;
        left = 0;
        break;
      }
      default: internalerror(2002071002);
    }
    first = false;
  }
}

// HFAs are excluded, so they keep the alignment of their own type and are not padded to 8 bytes
// when passed as fixed arguments.
bool tcpuparamanager::darwin_composite(tdef* def) {
  tdef* basedef = nullptr;
  return darwin_abi() && def && is_aggregate_kind(def) && !is_hfa(def, basedef);
}

// A fixed 4-byte ordinal takes 4 bytes under the Darwin ABI and 8 under the others; variable
// arguments are rounded up to 8 on both.
int64_t tcpuparamanager::stack_slot_bytes(int64_t len, tdef* def, bool isvariadic) {
  return darwin_abi() && !isvariadic && !darwin_composite(def) ? len : align_up(len, 8);
}

// Prefers the type of the first piece, the one alloc_para measured the slot with, and falls back
// to the parameter's type when there is no piece.
int64_t tcpuparamanager::stack_slot_size(const TCGPara& cgpara, tproccalloption /*calloption*/) {
  const TCGParaLocation* p = cgpara.location.get();
  return stack_slot_bytes(cgpara.value_size, p ? p->def : cgpara.def, false);
}

void tcpuparamanager::get_funcretloc(tabstractprocdef* pd, tcallercallee side, tdef* forcetempdef,
                                     TCGPara& result) {
  TCgSize retcgsize = OS_NO;
  if (set_common_funcretloc_info(pd, forcetempdef, retcgsize, result)) return;
  // The result is placed like a lone first parameter, from x0 or v0 upwards. Its type is passed to
  // alloc_para by value and so survives the reset of the same record there.
  init_para_alloc_values();
  // The side is exchanged: the widening rule applies to the party that
  // produces the value.
  alloc_para(result, pd, vs_value, side == callerside ? calleeside : callerside, result.def, false, false);
  const TCGParaLocation* first = result.location.get();
  // A result must be empty or in registers; one that lands on the stack should have been caught by
  // ret_in_param.
  if (!first || (first->loc != LOC_VOID && first->loc != LOC_REGISTER && first->loc != LOC_MMREGISTER))
    internalerror(2014113001);
  // With the side exchanged, a Byte result arrives here already widened to OS_32 and is now
  // described as OS_64. The register view has to change along with the size.
  if (!darwin_abi() && side == callerside && first->loc == LOC_REGISTER && result.def->typ == orddef &&
      result.def->size() < 8) {
    // The caller reads x0 whole.
    result.location->size = OS_64;
    result.location->def = u64inttype;
    result.location->reg = setsubreg(result.location->reg, cgsize2subreg(RT_INT, OS_64));
  }
}

void cpupara_initialization() {
  owned_paramanager() = std::make_unique<tcpuparamanager>();
  paramanager = owned_paramanager().get();
}

// Clears the global only while it still points to the manager owned here, and does so before
// freeing it, so no dangling pointer remains and a manager installed by others is kept.
void cpupara_finalization() {
  if (paramanager == owned_paramanager().get()) paramanager = nullptr;
  owned_paramanager().reset();
}

}  // namespace zrk
