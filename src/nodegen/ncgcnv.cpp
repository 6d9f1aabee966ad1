#include "nodegen/ncgcnv.h"

#include <array>
#include <utility>

#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "codegen/tgobj.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "typerules/defcmp.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

using tsecondproc = void (tcgtypeconvnode::*)();

struct tconvrow {
  tconverttype kind;
  tsecondproc proc;
};

// The conversions with an operation of their own.
const std::array conversion_rows = std::to_array<tconvrow>({
    {tc_int_2_int, &tcgtypeconvnode::second_int_to_int},
    {tc_int_2_bool, &tcgtypeconvnode::second_int_to_bool},
    {tc_bool_2_bool, &tcgtypeconvnode::second_bool_to_bool},
    {tc_bool_2_int, &tcgtypeconvnode::second_bool_to_int},
    {tc_int_2_real, &tcgtypeconvnode::second_int_to_real},
    {tc_real_2_real, &tcgtypeconvnode::second_real_to_real},
    {tc_array_2_pointer, &tcgtypeconvnode::second_array_to_pointer},
    {tc_pointer_2_array, &tcgtypeconvnode::second_pointer_to_array},
    {tc_cord_2_pointer, &tcgtypeconvnode::second_cord_to_pointer},
    {tc_char_2_char, &tcgtypeconvnode::second_char_to_char},
    {tc_char_2_string, &tcgtypeconvnode::second_char_to_string},
    {tc_cstring_2_pchar, &tcgtypeconvnode::second_cstring_to_pchar},
    {tc_ansistring_2_pchar, &tcgtypeconvnode::second_ansistring_to_pchar},
    {tc_dynarray_2_openarray, &tcgtypeconvnode::second_dynarray_to_openarray},
    {tc_elem_2_openarray, &tcgtypeconvnode::second_elem_to_openarray},
    {tc_string_2_chararray, &tcgtypeconvnode::second_string_to_chararray},
    {tc_proc_2_procvar, &tcgtypeconvnode::second_proc_to_procvar},
    {tc_nil_2_methodprocvar, &tcgtypeconvnode::second_nil_to_methodprocvar},
    {tc_class_2_intf, &tcgtypeconvnode::second_class_to_intf},
});

// The kinds whose value keeps its representation: a reinterpretation.
constexpr tconverttype reinterpreting_kinds[] = {
    tc_none,         tc_equal,          tc_not_possible,         tc_string_2_string,      tc_char_2_chararray,
    tc_pchar_2_string, tc_cchar_2_pchar, tc_chararray_2_string,  tc_real_2_currency,      tc_arrayconstructor_2_set,
    tc_set_to_set,   tc_intf_2_string,  tc_intf_2_guid,          tc_pwchar_2_string,
    tc_variant_2_dynarray, tc_dynarray_2_variant, tc_variant_2_enum, tc_enum_2_variant, tc_interface_2_variant,
    tc_variant_2_interface, tc_array_2_dynarray, tc_arrayconstructor_2_dynarray, tc_arrayconstructor_2_array};

tsecondproc conversion_of(tconverttype kind) {
  for (const tconvrow& r : conversion_rows)
    if (r.kind == kind) return r.proc;
  for (tconverttype k : reinterpreting_kinds)
    if (k == kind) return &tcgtypeconvnode::second_nothing;
  // A conversion kind that changes the value and has no row here: never a
  // silent reinterpretation.
  internalerror(2026122954);
}

bool is_regloc(TCGLoc l) { return l == LOC_REGISTER || l == LOC_CREGISTER; }

// An operation that {$Q+} tests for overflow in the type it is written in.
bool is_checked_arithmetic(const tnode* n) {
  switch (n->nodetype) {
    case addn:
    case subn:
    case muln:
    case unaryminusn: return !n->flags.contains(nf_internal) && n->resultdef->typ != pointerdef;
    default: return false;
  }
}
bool is_fpregloc(TCGLoc l) {
  return l == LOC_FPUREGISTER || l == LOC_CFPUREGISTER || l == LOC_MMREGISTER || l == LOC_CMMREGISTER;
}

}  // namespace

void tcgtypeconvnode::pass_generate_code() {
  if (convtype != tc_int_2_bool && convtype != tc_bool_2_bool && convtype != tc_bool_2_int) {
    secondpass(left);
    if (codegenerror) return;
  }
  (this->*conversion_of(convtype))();
}

void tcgtypeconvnode::second_nothing() {
  location_copy(location, left->location);
  const bool tofloat = is_fpu(resultdef);
  if ((tofloat && left->location.loc == LOC_CONSTANT) ||
      (tofloat != is_fpregloc(location.loc) && location.loc != LOC_VOID && !is_refloc(location.loc)))
    hlcg->location_force_mem(current_code_list(), location, left->resultdef);
  if (location.loc != LOC_VOID) location.size = def_cgsize(resultdef);
}

void tcgtypeconvnode::second_int_to_int() {
  TAsmList& list = current_code_list();
  const TCgSize newsize = def_cgsize(resultdef);
  // A bit field is read as its own type before it changes type: the size
  // of a bit-field location tells how its bits extend.
  const TCGLoc l = left->location.loc;
  if (l >= LOC_SUBSETREG && l <= LOC_CSUBSETREF)
    location_force_reg(list, left->location, left->resultdef, left->resultdef, false);
  if (!flags.contains(nf_explicit) && !flags.contains(nf_internal)) {
    gen_rangecheck(list, left->location, left->resultdef, resultdef);
    if (is_checked_arithmetic(left.get()))
      gen_overflowcheck_narrowing(list, left->location, left->resultdef, resultdef);
  }
  location_copy(location, left->location);
  const int64_t newbytes = resultdef->size();
  const int64_t oldbytes = left->resultdef->size();
  if (location.loc == LOC_CONSTANT) {
    // A constant left to run time (one the optimiser found that the type
    // does not hold) takes the bits of the new size, as a register would.
    if (newbytes < 8 && newbytes > 0) {
      const int bits = static_cast<int>(8 * newbytes);
      const uint64_t low = static_cast<uint64_t>(location.value) & ((uint64_t{1} << bits) - 1);
      const bool negative = is_signed(resultdef) && (low >> (bits - 1)) != 0;
      location.value = static_cast<int64_t>(negative ? low | ~((uint64_t{1} << bits) - 1) : low);
    }
    location.size = newsize;
    return;
  }
  if (newbytes == oldbytes || is_void(left->resultdef)) {
    if (tcgsize2size[newsize] < 8 && is_regloc(location.loc) && location.size != newsize) {
      const TRegister r = cg->getintregister(list, newsize);
      cg->a_load_reg_reg(list, location.size, newsize, location.reg, r);
      location_reset(location, LOC_REGISTER, newsize);
      location.reg = r;
    }
    location.size = newsize;
    return;
  }
  if (newbytes < oldbytes && is_refloc(location.loc)) {
    location.size = newsize;
    return;
  }
  const bool widen_in_64bit_reg =
      is_regloc(location.loc) && tcgsize2size[location.size] == 8 &&
      (newsize == OS_16 || newsize == OS_32 || newsize == OS_S16 || newsize == OS_S32) &&
      !(is_signed(left->resultdef) && !is_signed(resultdef));
  if (widen_in_64bit_reg && newbytes > oldbytes) {
    location.size = newsize;
    return;
  }
  location_force_reg(list, location, left->resultdef, resultdef, false);
}

void tcgtypeconvnode::explicit_int_to_bool() {
  secondpass(left);
  if (codegenerror) return;
  location_copy(location, left->location);
  const TCgSize newsize = def_cgsize(resultdef);
  if (tcgsize2size[location.size] != tcgsize2size[newsize] ||
      (location.size != newsize && is_regloc(location.loc)))
    location_force_reg(current_code_list(), location, left->resultdef, resultdef, true);
  else
    location.size = newsize;
}

bool tcgtypeconvnode::int_to_bool_left() {
  if (flags.contains(nf_explicit) && left->expectloc != LOC_JUMP && left->expectloc != LOC_FLAGS) {
    explicit_int_to_bool();
    return false;
  }
  secondpass(left);
  return !codegenerror;
}

void tcgtypeconvnode::second_int_to_bool() {
  // The generic form normalises through a register compare.
  TAsmList& list = current_code_list();
  if (!int_to_bool_left()) return;
  location_force_reg(list, left->location, left->resultdef, left->resultdef, true);
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = cg->getintregister(list, location.size);
  TAsmLabel* done = new_jump_label();
  cg->a_load_const_reg(list, location.size, 0, location.reg);
  cg->a_cmp_const_reg_label(list, left->location.size, CMPOP_EQ, 0, left->location.reg, done);
  cg->a_load_const_reg(list, location.size, is_cbool(resultdef) ? -1 : 1, location.reg);
  cg->a_label(list, done);
}

void tcgtypeconvnode::second_bool_to_int() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  location_copy(location, left->location);
  const TCgSize newsize = def_cgsize(resultdef);
  const bool same =
      newsize == location.size || (resultdef->size() == left->resultdef->size() && is_refloc(location.loc));
  if (flags.contains(nf_explicit) && location.loc != LOC_JUMP && location.loc != LOC_FLAGS && same)
    location.size = newsize;
  else
    location_force_reg(list, location, left->resultdef, resultdef, true);
}

void tcgtypeconvnode::second_bool_to_bool() {
  if ((left->expectloc == LOC_JUMP || left->expectloc == LOC_FLAGS) && !is_cbool(resultdef)) {
    secondpass(left);
    if (codegenerror) return;
    if (left->location.loc != left->expectloc) internalerror(2010081601);
    location_copy(location, left->location);
    return;
  }
  if (resultdef->size() == left->resultdef->size() && is_cbool(resultdef) == is_cbool(left->resultdef)) {
    second_bool_to_int();
    return;
  }
  if (resultdef->size() != left->resultdef->size()) flags.exclude(nf_explicit);
  second_int_to_bool();
}

void tcgtypeconvnode::second_int_to_real() { internalerror(2026122935); }

void tcgtypeconvnode::second_real_to_real() {
  TAsmList& list = current_code_list();
  location_reset(location, expectloc, def_cgsize(resultdef));
  tdef* leftdef = left->resultdef;
  if (is_regloc(left->location.loc)) hlcg->location_force_mmregscalar(list, left->location, leftdef, false);
  switch (left->location.loc) {
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
      if (expectloc == LOC_FPUREGISTER) {
        location.reg = hlcg->getfpuregister(list, resultdef);
        hlcg->a_loadfpu_reg_reg(list, leftdef, resultdef, left->location.reg, location.reg);
      } else if (expectloc == LOC_MMREGISTER) {
        hlcg->location_force_mmregscalar(list, left->location, leftdef, false);
        location.reg = cg->getmmregister(list, location.size);
        hlcg->a_loadmm_reg_reg(list, leftdef, resultdef, left->location.reg, location.reg, mms_movescalar);
      } else {
        internalerror(2003012262);
      }
      break;
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      if (expectloc == LOC_FPUREGISTER) {
        hlcg->location_force_fpureg(list, left->location, leftdef, false);
        location.reg = cg->getfpuregister(list, location.size);
        hlcg->a_loadfpu_reg_reg(list, leftdef, resultdef, left->location.reg, location.reg);
      } else if (expectloc == LOC_MMREGISTER) {
        location.reg = hlcg->getmmregister(list, resultdef);
        hlcg->a_loadmm_reg_reg(list, leftdef, resultdef, left->location.reg, location.reg, mms_movescalar);
      } else {
        internalerror(2003012261);
      }
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE:
      if (expectloc == LOC_MMREGISTER) {
        location.reg = cg->getmmregister(list, location.size);
        hlcg->a_loadmm_loc_reg(list, leftdef, resultdef, left->location, location.reg, mms_movescalar);
      } else {
        hlcg->location_force_fpureg(list, left->location, leftdef, false);
        location.reg = cg->getfpuregister(list, location.size);
        hlcg->a_loadfpu_reg_reg(list, leftdef, resultdef, left->location.reg, location.reg);
      }
      location_freetemp(list, left->location);
      break;
    default: internalerror(2002032215);
  }
}

void tcgtypeconvnode::second_array_to_pointer() {
  TAsmList& list = current_code_list();
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = cg->getaddressregister(list);
  cg->a_loadaddr_ref_reg(list, left->location.reference, location.reg);
}

void tcgtypeconvnode::second_pointer_to_array() {
  TAsmList& list = current_code_list();
  location_reset_ref(location, LOC_REFERENCE, OS_NO, resultdef->alignment(), {});
  const int32_t align = resultdef->alignment();
  switch (left->location.loc) {
    case LOC_CONSTANT: location.reference.offset = left->location.value; break;
    case LOC_REGISTER:
    case LOC_CREGISTER:
      reference_reset_base(location.reference, left->location.reg, 0, ctempposinvalid, align, {});
      break;
    case LOC_SUBSETREG:
    case LOC_CSUBSETREG:
    case LOC_SUBSETREF:
    case LOC_CSUBSETREF:
    case LOC_CREFERENCE:
    case LOC_REFERENCE: {
      tlocation l = left->location;
      location_force_reg_size(list, l, OS_64, OS_64, false);
      reference_reset_base(location.reference, l.reg, 0, ctempposinvalid, align, {});
      break;
    }
    default: internalerror(2002032216);
  }
}

void tcgtypeconvnode::second_cord_to_pointer() { second_int_to_int(); }

void tcgtypeconvnode::second_char_to_char() {
  // Between characters of one width the value is reinterpreted; the
  // conversions between code pages are run-time calls made by the first pass.
  second_int_to_int();
}

void tcgtypeconvnode::second_char_to_string() {
  // The operand is the length byte 1 and the character as one 16-bit value;
  // a short string lives in memory, so the value goes into a temporary of
  // the string's size.
  TAsmList& list = current_code_list();
  location_copy(location, left->location);
  if (is_refloc(location.loc)) return;
  treference ref;
  tg->gethltemp(list, resultdef, resultdef->size(), tt_normal, ref);
  location_store_ref(list, location, left->resultdef, left->resultdef, ref);
  location_reset_ref(location, LOC_REFERENCE, def_cgsize(resultdef), resultdef->alignment(), {});
  location.reference = ref;
}

void tcgtypeconvnode::second_cstring_to_pchar() {
  TAsmList& list = current_code_list();
  if (left->nodetype != stringconstn) internalerror(200601131);
  if (!is_pchar(resultdef) && !is_pwidechar(resultdef)) internalerror(2014032802);
  const auto& str = *cast<tstringconstnode>(left);
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  switch (str.strkind) {
    case sck_chars:
    case sck_short: {
      treference ref = left->location.reference;
      // A short string's characters follow its length byte.
      if (str.strkind == sck_short) ref.offset += 1;
      location.reg = cg->getaddressregister(list);
      cg->a_loadaddr_ref_reg(list, ref, location.reg);
      break;
    }
    case sck_long: internalerror(8888);
    default:
      // A dynamic-string literal: its characters' address, that of an
      // empty text for the empty one.
      second_ansistring_to_pchar();
      break;
  }
}

namespace {

// The address of a 0 character (of 16 bits, so it serves wide text too).
TAsmLabel* empty_text_label() {
  TAsmLabel* lab = nullptr;
  current_asmdata->getglobaldatalabel(lab);
  TAsmList& list = current_asmdata->list(al_typedconsts);
  maybe_new_object_file(list);
  new_section(list, sec_rodata_norel, lab->getname(), 2);
  list.concat(new tai_label(lab));
  list.concat(tai_const::create_16bit(0));
  return lab;
}

}  // namespace

// A dynamic array passed as an open array: its elements, where its value
// points.
void tcgtypeconvnode::second_dynarray_to_openarray() {
  TAsmList& list = current_code_list();
  tlocation l = left->location;
  location_force_reg(list, l, voidpointertype, voidpointertype, false);
  const tdef* el = cast<tarraydef>(resultdef)->elementdef();
  location_reset_ref(location, LOC_REFERENCE, OS_NO, el->alignment(), {});
  reference_reset_base(location.reference, l.reg, 0, ctempposinvalid, location.reference.alignment, {});
}

// A single element passed as an open array is that array's memory: a value
// in a register or a constant goes to a temporary of the element's type.
void tcgtypeconvnode::second_elem_to_openarray() {
  TAsmList& list = current_code_list();
  location_copy(location, left->location);
  if (location.loc == LOC_JUMP || location.loc == LOC_FLAGS)
    location_force_reg(list, location, left->resultdef, left->resultdef, false);
  if (!is_refloc(location.loc)) hlcg->location_force_mem(list, location, left->resultdef);
}

// A dynamic string's value is the address of its characters; the nil of
// the empty string becomes the address of an empty text.
void tcgtypeconvnode::second_ansistring_to_pchar() {
  TAsmList& list = current_code_list();
  tlocation l = left->location;
  location_force_reg(list, l, voidpointertype, voidpointertype, false);
  location_reset(location, LOC_REGISTER, OS_64);
  location.reg = cg->getaddressregister(list);
  cg->a_load_reg_reg(list, OS_64, OS_64, l.reg, location.reg);
  TAsmLabel* done = nullptr;
  current_asmdata->getjumplabel(done);
  cg->a_cmp_const_reg_label(list, OS_64, CMPOP_NE, 0, location.reg, done);
  treference ref;
  reference_reset_symbol(ref, empty_text_label(), 0, 2, {});
  cg->a_loadaddr_ref_reg(list, ref, location.reg);
  cg->a_label(list, done);
}

// The interface pointer of an instance: the address of the interface's
// table pointer inside it; nil stays nil.
void tcgtypeconvnode::second_class_to_intf() {
  TAsmList& list = current_code_list();
  tlocation l = left->location;
  location_reset(location, LOC_REGISTER, OS_64);
  location.reg = cg->getaddressregister(list);
  switch (l.loc) {
    case LOC_CONSTANT: cg->a_load_const_reg(list, OS_64, l.value, location.reg); break;
    case LOC_REGISTER:
    case LOC_CREGISTER: cg->a_load_reg_reg(list, OS_64, OS_64, l.reg, location.reg); break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE:
      cg->a_load_ref_reg(list, OS_64, OS_64, l.reference, location.reg);
      location_freetemp(list, l);
      break;
    default: internalerror(121120001);
  }
  auto* to = cast<tobjectdef>(resultdef);
  for (auto* k = cast<tobjectdef>(left->resultdef); k; k = k->parent) {
    TImplementedInterface* ii = find_implemented_interface(k, to);
    if (!ii) continue;
    if (ii->entry_kind != et_standard) internalerror(200802163);
    TAsmLabel* done = nullptr;
    current_asmdata->getjumplabel(done);
    cg->a_cmp_const_reg_label(list, OS_64, CMPOP_EQ, 0, location.reg, done);
    cg->a_op_const_reg(list, OPCG_ADD, OS_64, ii->getioffset(), location.reg);
    cg->a_label(list, done);
    return;
  }
  internalerror(2002081301);
}

void tcgtypeconvnode::second_string_to_chararray() {
  if (!is_chararray(resultdef) && !is_widechararray(resultdef)) internalerror(200108292);
  location_copy(location, left->location);
}

void tcgtypeconvnode::second_proc_to_procvar() {
  TAsmList& list = current_code_list();
  const auto* target = cast<tabstractprocdef>(resultdef);
  const auto* operand = cast<tabstractprocdef>(left->resultdef);
  // A method named through its type (no object) is loaded as its code
  // symbol, like a plain routine.
  const bool code_symbol =
      operand->is_addressonly() || (left->nodetype == loadn && !node_as<tloadnode>(left).left);
  if (target->is_addressonly()) {
    location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
    location.reg = cg->getaddressregister(list);
    if (code_symbol) {
      if (!is_refloc(left->location.loc)) internalerror(2013031501);
      cg->a_loadaddr_ref_reg(list, left->location.reference, location.reg);
    } else if (is_regloc(left->location.loc)) {
      cg->a_load_reg_reg(list, OS_64, OS_64, left->location.reg, location.reg);
    } else if (is_refloc(left->location.loc)) {
      cg->a_load_ref_reg(list, OS_64, OS_64, left->location.reference, location.reg);
    } else {
      internalerror(2013031502);
    }
    return;
  }
  if (code_symbol) {
    // A plain routine for a nested routine variable (or a method pointer):
    // its address with no frame.
    if (!is_refloc(left->location.loc)) internalerror(2013031503);
    location_reset_ref(location, LOC_REFERENCE, OS_128, 8, {});
    tg->gethltemp(list, resultdef, resultdef->size(), tt_normal, location.reference);
    const TRegister code = cg->getaddressregister(list);
    cg->a_loadaddr_ref_reg(list, left->location.reference, code);
    cg->a_load_reg_ref(list, OS_64, OS_64, code, location.reference);
    treference data = location.reference;
    data.offset += 8;
    cg->a_load_const_ref(list, OS_64, 0, data);
    return;
  }
  location_copy(location, left->location);
}

void tcgtypeconvnode::second_nil_to_methodprocvar() {
  TAsmList& list = current_code_list();
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg_high = cg->getaddressregister(list);
  cg->a_load_const_reg(list, OS_64, 0, location.reg_high);
  location.reg = cg->getaddressregister(list);
  cg->a_load_const_reg(list, OS_64, 0, location.reg);
}

void tcgasnode::pass_generate_code() {
  if (!helpercall) internalerror(2026123011);
  secondpass(helpercall);
  location_copy(location, helpercall->location);
}

void ncgcnv_initialization() {
  ctypeconvnode = ttypeconvnodeclass::class_of<tcgtypeconvnode>();
  casnode = tasnodeclass::class_of<tcgasnode>();
}

}  // namespace zrk
