#include "nodegen/ncgmem.h"

#include "metadata/objcgutl.h"

#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool in_register(const tlocation& l) { return l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER; }

// The alignment of a value of def reached through memory: 1 for packed
// records, else the type's.
int32_t memory_alignment(tdef* def) {
  if (auto* rd = dyn_cast<tabstractrecorddef>(def)) {
    auto* st = rd->symtable.get();
    if (st && st->field_alignment_mode == 1) return 1;
  }
  return def->alignment();
}

// The heap tracer's pointer check is made with -gh and -gc, outside the
// system unit.
bool pointer_checks_on() {
  return current_settings.global_switches.contains(gs_use_heaptrace) && current_settings.localswitches.contains(ls_check_pointer) &&
         !current_settings.module_switches.contains(ms_compilesystem);
}

// A call of HEAPTRC.CHECKPOINTER (by its assembler name) with the address
// of ref, the caller-saved registers kept; the module notes that it calls
// the check.
void call_pointer_check(TAsmList& list, const treference& ref, int64_t missing) {
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  auto* ps = searchsym_in_named_module("HEAPTRC", "CHECKPOINTER", sym, st) ? dyn_cast<tprocsym>(sym) : nullptr;
  if (!ps || ps->procdeflist.count() == 0) internalerror(missing);
  auto* pd = ps->procdeflist.at<tprocdef>(0);
  TCGPara para;
  paramanager->getcgtempparaloc(list, pd, 1, para);
  hlcg->a_loadaddr_ref_cgpara(list, voidtype, ref, para);
  paramanager->freecgpara(list, para);
  if (std::unique_ptr<TCGPara> res = hlcg->g_call_system_proc(list, pd, {&para}, nullptr)) res->resetiftemp();
  current_module->module_flags |= 1u << modflag_pointer_checks;
}

// A new address register holding the pointer value of l.
TRegister pointer_to_register(TAsmList& list, const tlocation& l) {
  const TRegister r = cg->getaddressregister(list);
  tlocation src = l;
  src.size = OS_64;
  cg->a_load_loc_reg(list, OS_64, src, r);
  location_freetemp(list, l);
  return r;
}

// The offset wraps as the address does at run time: an array at index
// MaxInt has an offset of -MaxInt * size to its elements.
void add_offset(treference& ref, int64_t ofs) {
  ref.offset = static_cast<int64_t>(static_cast<uint64_t>(ref.offset) + static_cast<uint64_t>(ofs));
  ref.alignment = static_cast<uint8_t>(newalignment(ref.alignment, ofs));
}

}  // namespace

// ---------------------------------------------------------------------------
// Class records

void tcgloadvmtaddrnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  location_reset(location, LOC_REGISTER, OS_64);
  location.reg = cg->getaddressregister(list);
  tdef* d = left->resultdef;
  if (left->nodetype == typen && is_objcclass(d)) {
    // An Objective-C class: read from the module's class reference slot,
    // which the run time fills.  The first pass replaced the class as a
    // value by a message to it.
    auto* od = cast<tobjectdef>(d);
    if (!objcrawclass) internalerror(2026123096);
    treference ref;
    reference_reset_symbol(ref, objcclassrefslot(od), 0, 8, {});
    cg->a_load_ref_reg(list, OS_64, OS_64, ref, location.reg);
    return;
  }
  if (left->nodetype == typen) {
    // The record itself, by its symbol.
    auto* od = cast<tobjectdef>(d);
    treference ref;
    reference_reset_symbol(ref, current_asmdata->refasmsymbol(od->vmt_mangledname(), AT_DATA, false), 0, 8, {});
    cg->a_loadaddr_ref_reg(list, ref, location.reg);
    return;
  }
  secondpass(left);
  if (codegenerror) return;
  // The hidden field of the instance: an object is reached where it lies,
  // a class instance through its pointer.
  auto* od = cast<tobjectdef>(d);
  treference ref;
  if (is_implicit_pointer_object_type(d)) {
    reference_reset_base(ref, pointer_to_register(list, left->location), 0, ctempposinvalid, 8, {});
  } else {
    if (!is_refloc(left->location.loc)) internalerror(2026122820);
    ref = left->location.reference;
  }
  ref.offset += od->vmt_offset();
  cg->a_load_ref_reg(list, OS_64, OS_64, ref, location.reg);
}

// ---------------------------------------------------------------------------
// Frame pointers of enclosing routines

void tcgloadparentfpnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  location_reset(location, LOC_REGISTER, OS_64);
  // A routine split out for the unwinder (a finally block) runs on its
  // parent's frame (its frame register is the parent's): the walk starts
  // at the parent, whose own parent frame pointer it reads.
  tprocinfo* self = current_procinfo;
  while (self->procdef->routine_kind == potype_exception_filter && self->parent) self = self->parent;
  tprocdef* pd = self->procdef;
  const uint8_t wanted = parentpd->parast_level();
  if (pd->parast_level() == wanted) {
    location.reg = current_procinfo->frame_register;
    return;
  }
  tparavarsym* fp = pd->getparentfpsym();
  const uint8_t ownerlevel = pd->owner ? pd->owner->level : 0;
  if (ownerlevel == wanted && in_register(fp->localloc)) {
    location.reg = fp->localloc.reg;
    return;
  }
  location.reg = cg->getaddressregister(list);
  tlocation src = fp->localloc;
  src.size = OS_64;
  cg->a_load_loc_reg(list, OS_64, src, location.reg);
  tprocinfo* walk = self;
  uint8_t level = ownerlevel;
  while (level > wanted) {
    walk = walk->parent;
    if (!walk) internalerror(200311201);
    tparavarsym* pfp = walk->procdef->getparentfpsym();
    if (!is_refloc(pfp->localloc.loc)) internalerror(200309283);
    treference ref;
    reference_reset_base(ref, location.reg, static_cast<int32_t>(pfp->localloc.reference.offset),
                         ctempposinvalid, 8, {});
    cg->a_load_ref_reg(list, OS_64, OS_64, ref, location.reg);
    level = walk->procdef->owner ? walk->procdef->owner->level : 0;
  }
}

// ---------------------------------------------------------------------------
// Addresses and dereferences

void tcgaddrnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  const TCgSize size = resultdef->size() == 16 ? OS_128 : int_cgsize(resultdef->size());
  location_reset(location, LOC_REGISTER, size);
  location.reg = cg->getaddressregister(list);
  if (!is_refloc(left->location.loc)) {
    if (!flags.contains(nf_internal)) internalerror(2006111510);
    hlcg->location_force_mem(list, left->location, left->resultdef);
  }
  cg->a_loadaddr_ref_reg(list, left->location.reference, location.reg);
}

void tcgderefnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  const int32_t align = memory_alignment(resultdef);
  location_reset_ref(location, LOC_REFERENCE, def_cgsize(resultdef), align, {});
  // A constant added to or subtracted from the pointer goes into the offset;
  // with level 2 also one added to an address held as a 64-bit integer (the
  // slot of a virtual method in its class record) when the sum is not
  // checked for overflow.
  int64_t extra = 0;
  tnodeptr& target = actualtargetnode(left);
  const auto address = [&](const tnode* n) {
    if (is_pointer(n->resultdef)) return true;
    return current_settings.optimizerswitches.contains(cs_opt_level2) && is_integer(n->resultdef) &&
           n->resultdef->size() == 8 && target->resultdef && target->resultdef->size() == 8 &&
           (!current_settings.localswitches.contains(ls_check_overflow) || target->flags.contains(nf_internal));
  };
  if (target->nodetype == addn || target->nodetype == subn) {
    auto& b = cast<tbinarynode>(*target);
    if (auto* rc = dyn_cast<tordconstnode>(b.right); rc && address(b.left.get())) {
      const int64_t c = rc->value.svalue();
      extra = target->nodetype == subn ? -c : c;
      tnodeptr keep = std::move(b.left);
      target = std::move(keep);
    } else if (auto* lc = dyn_cast<tordconstnode>(b.left);
               target->nodetype == addn && lc && address(b.right.get())) {
      extra = lc->value.svalue();
      tnodeptr keep = std::move(b.right);
      target = std::move(keep);
    }
  }
  secondpass(left);
  if (codegenerror) return;
  tlocation& l = left->location;
  if (l.loc != LOC_CONSTANT && !in_register(l) && !is_refloc(l.loc))
    location_force_reg(list, l, left->resultdef, left->resultdef, false);
  if (l.loc == LOC_CONSTANT)
    location.reference.offset = l.value;
  else if (in_register(l))
    reference_reset_base(location.reference, l.reg, 0, ctempposinvalid, align, {});
  else if (is_refloc(l.loc))
    reference_reset_base(location.reference, pointer_to_register(list, l), 0, ctempposinvalid, align, {});
  else
    internalerror(200507031);
  location.reference.offset += extra;
  auto* ptr = dyn_cast<tpointerdef>(left->resultdef);
  if (pointer_checks_on() && ptr && ptr->compatible_with_pointerdef_size(voidpointertype) &&
      !flags.contains(nf_no_checkpointer) && location.reference.base != REG_NONE)
    call_pointer_check(list, location.reference, 2012010601);
}

// ---------------------------------------------------------------------------
// Field access

namespace {

bool packed_record(const tdef* d) {
  const auto* rd = dyn_cast<tabstractrecorddef>(d);
  return rd && rd->symtable && rd->symtable->is_packed();
}

}  // namespace

void tcgsubscriptnode::pass_generate_code() {
  secondpass(left);
  if (codegenerror) return;
  if (is_implicit_pointer_object_type(left->resultdef)) {
    implicit_pointer_field();
    return;
  }
  const bool packed = packed_record(left->resultdef);
  // The field's own type decides its bit layout: an equal conversion may
  // have retyped this node (a character array passed as an open array).
  const int64_t fieldbits = packed ? fieldsym->vardef->packedbitsize() : 0;
  location_copy(location, left->location);
  switch (location.loc) {
    case LOC_CONSTANT:
    case LOC_REGISTER:
    case LOC_CREGISTER:
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
      register_field();
      if (location.loc == LOC_SUBSETREG || location.loc == LOC_CSUBSETREG) return;
      break;
    case LOC_SUBSETREG:
    case LOC_CSUBSETREG:
      if (packed) {
        location.subset_reg.start_bit = static_cast<uint8_t>(location.subset_reg.start_bit + fieldsym->fieldoffset);
        location.subset_reg.bit_length = static_cast<uint8_t>(fieldbits);
      } else {
        location.subset_reg.start_bit =
            static_cast<uint8_t>(location.subset_reg.start_bit + 8 * fieldsym->fieldoffset);
        location.subset_reg.bit_length = static_cast<uint8_t>(8 * resultdef->size());
      }
      location.size = def_cgsize(resultdef);
      return;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: break;
    default: internalerror(2006031901);
  }
  if (handle_platform_subscript()) return;
  if (!is_refloc(location.loc)) return;
  const int64_t ofs = fieldsym->fieldoffset;
  if (!packed) {
    add_offset(location.reference, ofs);
  } else if (ofs % 8 == 0 && fieldbits % 8 == 0 && fieldbits == 8 * fieldsym->vardef->size()) {
    add_offset(location.reference, ofs / 8);
  } else {
    treference ref = location.reference;
    ref.alignment = 1;
    ref.offset += ofs / 8;
    const TCGLoc kind = location.loc == LOC_REFERENCE ? LOC_SUBSETREF : LOC_CSUBSETREF;
    location_reset(location, kind, def_cgsize(resultdef));
    location.subset_ref.ref = ref;
    location.subset_ref.bit_index_reg = REG_NONE;
    location.subset_ref.start_bit = static_cast<uint8_t>(ofs % 8);
    location.subset_ref.bit_length = static_cast<uint8_t>(fieldbits);
    return;
  }
  location.size = def_cgsize(resultdef);
}

void tcgsubscriptnode::implicit_pointer_field() {
  TAsmList& list = current_code_list();
  if (left->resultdef->needs_inittable()) internalerror(2011011901);
  auto* rec = cast<tabstractrecorddef>(left->resultdef);
  const int32_t align = newalignment(rec->symtable->record_alignment, fieldsym->fieldoffset);
  location_reset_ref(location, LOC_REFERENCE, def_cgsize(resultdef), align, {});
  const tlocation& l = left->location;
  switch (l.loc) {
    case LOC_CONSTANT: location.reference.offset = l.value; break;
    case LOC_REGISTER:
    case LOC_CREGISTER: reference_reset_base(location.reference, l.reg, 0, ctempposinvalid, align, {}); break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE:
      reference_reset_base(location.reference, pointer_to_register(list, l), 0, ctempposinvalid, align, {});
      break;
    default: internalerror(2009092401);
  }
  if (pointer_checks_on()) call_pointer_check(list, location.reference, 2012010602);
  location.reference.offset += fieldsym->fieldoffset;
}

void tcgsubscriptnode::register_field() {
  // A record held in one integer register: the field is a bit field of it.
  const bool regable = cast<tstoreddef>(left->resultdef)->is_intregable() &&
                       cast<tstoreddef>(resultdef)->is_intregable() && location.loc != LOC_CONSTANT &&
                       in_register(location) && location.size != OS_128 && location.size != OS_S128;
  if (!regable) {
    hlcg->location_force_mem(current_code_list(), location, left->resultdef);
    return;
  }
  const TRegister holder = location.reg;
  const TCgSize holdersize = location.size;
  const TCGLoc kind = location.loc == LOC_REGISTER ? LOC_SUBSETREG : LOC_CSUBSETREG;
  location_reset(location, kind, def_cgsize(resultdef));
  location.subset_reg.holder_reg = holder;
  location.subset_reg.holder_size = holdersize;
  if (packed_record(left->resultdef)) {
    location.subset_reg.start_bit = static_cast<uint8_t>(fieldsym->fieldoffset);
    location.subset_reg.bit_length = static_cast<uint8_t>(resultdef->packedbitsize());
  } else {
    location.subset_reg.start_bit = static_cast<uint8_t>(8 * fieldsym->fieldoffset);
    location.subset_reg.bit_length = static_cast<uint8_t>(8 * resultdef->size());
  }
}

// ---------------------------------------------------------------------------
// Indexing

int64_t tcgvecnode::get_mul_size() {
  if (flags.contains(nf_memindex)) return 1;
  tdef* d = left->resultdef;
  const auto* ad = dyn_cast<tarraydef>(d);
  if (!ad) return resultdef->size();
  return ad->array_options.contains(arr_bitpacked) ? ad->elepackedbitsize() : ad->elesize();
}

namespace {

bool is_bitpacked(const tdef* d) {
  const auto* ad = dyn_cast<tarraydef>(d);
  return ad && ad->array_options.contains(arr_bitpacked);
}

bool is_power_of_two(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// log2 of the load unit of a bit field of the width (internal error err
// when the unit is no power of two).
int load_unit_log2(int64_t bits, int64_t err) {
  const int unit = packedbitsloadsize(static_cast<int>(bits));
  if (!is_power_of_two(unit)) internalerror(err);
  int k = 0;
  while ((1 << k) < unit) ++k;
  return k;
}

}  // namespace

bool tcgvecnode::packed_subset(int64_t bitscale) const {
  if (!is_bitpacked(left->resultdef)) return false;
  const tdef* e = cast<tarraydef>(left->resultdef)->elementdef();
  return is_ordinal(e) && !(bitscale % 8 == 0 && is_power_of_two(bitscale / 8));
}

void tcgvecnode::pass_generate_code() {
  const int64_t scale = get_mul_size();
  const bool bitpacked = is_bitpacked(left->resultdef);
  const int64_t bytescale = bitpacked ? scale / 8 : scale;
  secondpass(left);
  if (codegenerror) return;
  prepare_operand();
  if (!is_refloc(location.loc)) internalerror(200411013);
  tdef* d = left->resultdef;
  // A variable index is scaled from 0: the reference starts at the address
  // of element 0 (which wraps for an array far from 0).  A constant index
  // is taken relative to the low bound.
  if (auto* ad = dyn_cast<tarraydef>(d);
      ad && !is_dynamic_array(ad) && !packed_subset(scale) && right->nodetype != ordconstn)
    add_offset(location.reference,
               static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(ad->low_range) * static_cast<uint64_t>(bytescale)));
  if (right->nodetype == ordconstn) {
    rangecheck_dynamic();
    constant_index(scale);
  } else {
    variable_index(scale);
  }
  location.size = def_cgsize(resultdef);
}

// {$R+}: the index of a dynamic string or array against its length.
void tcgvecnode::rangecheck_dynamic() {
  tdef* d = left->resultdef;
  if (!current_settings.localswitches.contains(ls_check_range)) return;
  if (!is_dynamic_array(d) && !is_dynamicstring(d)) return;
  if (location.reference.base == REG_NONE) return;
  if (current_procinfo) current_procinfo->flags.include(pi_do_call);
  if (right->nodetype == ordconstn) secondpass(right);
  hlcg->g_rangecheck_dynamic(current_code_list(), d, location.reference.base, right->location, right->resultdef);
}

void tcgvecnode::prepare_operand() {
  TAsmList& list = current_code_list();
  tdef* d = left->resultdef;
  tlocation& l = left->location;
  if (is_refloc(l.loc))
    location_reset_ref(location, l.loc, def_cgsize(resultdef), l.reference.alignment, l.reference.volatility);
  else
    location_reset_ref(location, LOC_REFERENCE, def_cgsize(resultdef), resultdef->alignment(), {});
  if (is_dynamic_array(d) || d->typ == pointerdef || is_dynamicstring(d)) {
    if (in_register(l))
      reference_reset_base(location.reference, l.reg, 0, ctempposinvalid, 8, {});
    else if (is_refloc(l.loc))
      reference_reset_base(location.reference, pointer_to_register(list, l), 0, ctempposinvalid, 8, {});
    else if (l.loc == LOC_CONSTANT)
      location.reference.offset = l.value;
    else
      internalerror(2002032219);
    if (is_ansistring(d)) location.reference.alignment = 1;
    if (is_wide_or_unicode_string(d)) location.reference.alignment = 2;
    if (is_dynamicstring(d) && !current_settings.localswitches.contains(ls_zerobasedstrings))
      location.reference.offset -= static_cast<int64_t>(is_ansistring(d) ? 1 : 2);
    return;
  }
  if (l.loc == LOC_INVALID) internalerror(2019061101);
  // An array held in one integer register, indexed by a constant, whose
  // element fills the register: the reference only carries the offset, the
  // array stays in its register (constant_index makes the element of it).
  if (in_register_array_element()) {
    location_reset_ref(location, LOC_REFERENCE, OS_NO, 1, {});
    return;
  }
  if (!is_refloc(l.loc)) hlcg->location_force_mem(list, l, d);
  location_copy(location, l);
}

bool tcgvecnode::in_register_array_element() const {
  const TCGLoc k = left->location.loc;
  return (k == LOC_REGISTER || k == LOC_CREGISTER) && right->nodetype == ordconstn &&
         resultdef->size() == alusinttype->size();
}

void tcgvecnode::constant_index(int64_t scale) {
  // The range test of {$R+} comes with range checking.
  const Tconstexprint index = cast<tordconstnode>(right)->value;
  tdef* d = left->resultdef;
  const auto* arr = dyn_cast<tarraydef>(d);
  const int64_t low = arr && !is_dynamic_array(arr) ? arr->low_range : 0;
  // An index far outside the array (reported as a warning by the type
  // check) has no offset: the computation is checked.
  const auto out_of_range = [&] {
    const std::string hi = arr ? tostr(arr->high_range) : std::string("0");
    cgmessage3(type_e_rangecheckerrorwhile, tostr(index.svalue()), tostr(low), hi);
  };
  int64_t rel = 0;
  int64_t bits = 0;
  if (index.isnegative() ? false : index.uvalue > static_cast<uint64_t>(INT64_MAX)) {
    out_of_range();
    return;
  }
  if (__builtin_sub_overflow(index.svalue(), low, &rel) ||
      __builtin_mul_overflow(rel, scale, &bits)) {
    out_of_range();
    return;
  }
  if (!packed_subset(scale)) {
    const int64_t bytes = is_bitpacked(d) ? bits / 8 : bits;
    int64_t ofs = 0;
    if (__builtin_add_overflow(location.reference.offset, bytes, &ofs)) {
      out_of_range();
      return;
    }
    add_offset(location.reference, bytes);
    // The element of an array held in a register is that register.
    if (in_register_array_element() && is_normal_array(d)) {
      const tlocation& l = left->location;
      location_reset(location, l.loc, def_cgsize(resultdef));
      location.reg = l.reg;
    }
    return;
  }
  // A bit field in a load unit of 2^k bytes.
  const auto* ad = cast<tarraydef>(d);
  const int k = load_unit_log2(ad->elepackedbitsize(), 2006081212);
  const TCGLoc kind = location.loc == LOC_CREFERENCE ? LOC_CSUBSETREF : LOC_SUBSETREF;
  treference ref = location.reference;
  ref.alignment = static_cast<uint8_t>(ad->alignment());
  ref.offset += (bits >> (k + 3)) << k;
  location_reset(location, kind, def_cgsize(resultdef));
  location.subset_ref.ref = ref;
  location.subset_ref.bit_index_reg = REG_NONE;
  location.subset_ref.start_bit = static_cast<uint8_t>(bits & ((int64_t{1} << (k + 3)) - 1));
  location.subset_ref.bit_length = static_cast<uint8_t>(ad->elepackedbitsize());
}

// With level 2 and no range checks, the index of a 32-bit integer widened
// to 64 bits (the index type of dynamic arrays and strings) when the
// reference can extend it itself: the widening is left to the access.
tnode* tcgvecnode::narrow_index() {
  if (!current_settings.optimizerswitches.contains(cs_opt_level2) ||
      current_settings.localswitches.contains(ls_check_range) || is_bitpacked(left->resultdef))
    return nullptr;
  auto* conv = dyn_cast<ttypeconvnode>(right.get());
  if (!conv || conv->convtype != tc_int_2_int || !conv->left || !is_integer(right->resultdef) ||
      right->resultdef->size() != 8)
    return nullptr;
  tnode* inner = conv->left.get();
  if (!inner->resultdef || !is_integer(inner->resultdef) || inner->resultdef->size() != 4 ||
      inner->expectloc == LOC_JUMP || !valid_index_size(def_cgsize(inner->resultdef)))
    return nullptr;
  return inner;
}

void tcgvecnode::variable_index(int64_t scale) {
  TAsmList& list = current_code_list();
  if (tnode* inner = narrow_index()) {
    secondpass(inner);
    if (codegenerror) return;
    const TCgSize size = def_cgsize(inner->resultdef);
    if (!in_register(inner->location)) location_force_reg_size(list, inner->location, size, size, false);
    update_reference_reg_mul(inner->location.reg, inner->resultdef, scale);
    return;
  }
  secondpass(right);
  if (codegenerror) return;
  if ((right->expectloc == LOC_JUMP) != (right->location.loc == LOC_JUMP)) internalerror(2006010801);
  tdef* indexdef = right->resultdef;
  tdef* arr = left->resultdef;
  rangecheck_dynamic();
  if (auto* ad = dyn_cast<tarraydef>(arr); ad && !is_special_array(ad))
    gen_rangecheck_bounds(list, right->location, right->resultdef, Tconstexprint(ad->low_range),
                          Tconstexprint(ad->high_range));
  if (!in_register(right->location) || !valid_index_size(right->location.size)) {
    location_force_reg_size(list, right->location, def_cgsize(right->resultdef), OS_64, false);
    indexdef = nullptr;
  }
  if (is_bitpacked(arr))
    update_reference_reg_packed(right->location.reg, indexdef, scale);
  else
    update_reference_reg_mul(right->location.reg, indexdef, scale);
}

void tcgvecnode::update_reference_reg_packed(TRegister reg, tdef* indexdef, int64_t scale) {
  if (!packed_subset(scale)) {
    update_reference_reg_mul(reg, indexdef, scale / 8);
    return;
  }
  if (scale > 64) internalerror(200608051);
  TAsmList& list = current_code_list();
  const auto* ad = cast<tarraydef>(left->resultdef);
  const int k = load_unit_log2(scale, 2006081201);
  const TRegister b = cg->getaddressregister(list);
  cg->a_op_const_reg_reg(list, OPCG_SUB, OS_64, ad->low_range, reg, b);
  cg->a_op_const_reg(list, OPCG_SMUL, OS_64, scale, b);
  const TRegister o = cg->getaddressregister(list);
  cg->a_op_const_reg_reg(list, OPCG_SHR, OS_64, k + 3, b, o);
  cg->a_op_const_reg(list, OPCG_SHL, OS_64, k, o);
  treference ref = location.reference;
  if (ref.base == REG_NONE) {
    ref.base = o;
  } else if (ref.index == REG_NONE) {
    ref.index = o;
  } else {
    cg->a_op_reg_reg(list, OPCG_ADD, OS_64, ref.base, o);
    ref.base = o;
  }
  cg->a_op_const_reg(list, OPCG_AND, OS_64, (int64_t{1} << (k + 3)) - 1, b);
  ref.alignment = static_cast<uint8_t>(ad->alignment());
  const TCGLoc kind = location.loc == LOC_CREFERENCE ? LOC_CSUBSETREF : LOC_SUBSETREF;
  location_reset(location, kind, def_cgsize(resultdef));
  location.subset_ref.ref = ref;
  location.subset_ref.bit_index_reg = b;
  location.subset_ref.start_bit = 0;
  location.subset_ref.bit_length = static_cast<uint8_t>(ad->elepackedbitsize());
}

void tcgvecnode::update_reference_reg_mul(TRegister reg, tdef* /*indexdef*/, int64_t l) {
  TAsmList& list = current_code_list();
  treference& ref = location.reference;
  TRegister idx = reg;
  if (l != 1) {
    idx = cg->getaddressregister(list);
    cg->a_op_const_reg_reg(list, OPCG_SMUL, OS_64, l, reg, idx);
  }
  if (ref.base == REG_NONE) {
    ref.base = idx;
  } else if (ref.index == REG_NONE) {
    ref.index = idx;
  } else {
    reference_to_base_register(list, ref);
    ref.index = idx;
  }
  if (ref.alignment == 0) internalerror(2009020704);
  ref.alignment = static_cast<uint8_t>(newalignment(ref.alignment, l));
}

void ncgmem_initialization() {
  cloadvmtaddrnode = tloadvmtaddrnodeclass::class_of<tcgloadvmtaddrnode>();
  cloadparentfpnode = tloadparentfpnodeclass::class_of<tcgloadparentfpnode>();
  caddrnode = taddrnodeclass::class_of<tcgaddrnode>();
  cderefnode = tderefnodeclass::class_of<tcgderefnode>();
  csubscriptnode = tsubscriptnodeclass::class_of<tcgsubscriptnode>();
  cvecnode = tvecnodeclass::class_of<tcgvecnode>();
}

}  // namespace zrk
