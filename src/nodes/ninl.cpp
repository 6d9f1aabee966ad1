/*
 * Carries a compiler intrinsic such as Length, Inc, Str or Write from its parsed node to ordinary
 * tree nodes, or to a node ready for code generation. pass_typecheck checks the operands, runs the
 * handler picked by the intrinsic's number and, if no error is pending, lets simplify fold
 * constants; pass_1 later lowers what is left to helper calls and operators, or keeps the node
 * with an expected location. A returned node replaces the intrinsic and null leaves it standing.
 * Handlers move operands out of the old node, so it must not be used once a replacement exists.
 */
#include "nodes/ninl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/finput.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/objcdef.h"
#include "typerules/psystem.h"

namespace zrk {

// Intrinsic nodes are created through this class value and not by naming the class, so the class
// stored here decides what geninlinenode builds. It has to be set by ninl_initialization before
// the first intrinsic is created.
tinlinenodeclass cinlinenode;

void ninl_initialization() { cinlinenode = tinlinenodeclass::class_of<tinlinenode>(); }

namespace {

// Pairs an intrinsic number with its printable name. inlinenumber2str searches the rows by
// bisection, so a new row must go in at its numeric place; out of order, it or its neighbours
// could be reported as unknown.
struct tinlinename {
  int32_t nr;
  const char* name;
};

// By number, ascending.
constexpr tinlinename inlinenames[] = {
    {in_none, "in_none"},
    {in_lo_word, "in_lo_word"},
    {in_hi_word, "in_hi_word"},
    {in_lo_long, "in_lo_long"},
    {in_hi_long, "in_hi_long"},
    {in_ord_x, "in_ord_x"},
    {in_length_x, "in_length_x"},
    {in_chr_byte, "in_chr_byte"},
    {in_write_x, "in_write_x"},
    {in_writeln_x, "in_writeln_x"},
    {in_read_x, "in_read_x"},
    {in_readln_x, "in_readln_x"},
    {in_concat_x, "in_concat_x"},
    {in_assigned_x, "in_assigned_x"},
    {in_str_x_string, "in_str_x_string"},
    {in_ofs_x, "in_ofs_x"},
    {in_sizeof_x, "in_sizeof_x"},
    {in_typeof_x, "in_typeof_x"},
    {in_val_x, "in_val_x"},
    {in_reset_x, "in_reset_x"},
    {in_rewrite_x, "in_rewrite_x"},
    {in_low_x, "in_low_x"},
    {in_high_x, "in_high_x"},
    {in_seg_x, "in_seg_x"},
    {in_pred_x, "in_pred_x"},
    {in_succ_x, "in_succ_x"},
    {in_reset_typedfile, "in_reset_typedfile"},
    {in_rewrite_typedfile, "in_rewrite_typedfile"},
    {in_settextbuf_file_x, "in_settextbuf_file_x"},
    {in_inc_x, "in_inc_x"},
    {in_dec_x, "in_dec_x"},
    {in_include_x_y, "in_include_x_y"},
    {in_exclude_x_y, "in_exclude_x_y"},
    {in_break, "in_break"},
    {in_continue, "in_continue"},
    {in_assert_x_y, "in_assert_x_y"},
    {in_addr_x, "in_addr_x"},
    {in_typeinfo_x, "in_typeinfo_x"},
    {in_setlength_x, "in_setlength_x"},
    {in_finalize_x, "in_finalize_x"},
    {in_new_x, "in_new_x"},
    {in_dispose_x, "in_dispose_x"},
    {in_exit, "in_exit"},
    {in_copy_x, "in_copy_x"},
    {in_initialize_x, "in_initialize_x"},
    {in_leave, "in_leave"},
    {in_cycle, "in_cycle"},
    {in_slice_x, "in_slice_x"},
    {in_unaligned_x, "in_unaligned_x"},
    {in_get_frame, "in_get_frame"},
    {in_get_caller_addr, "in_get_caller_addr"},
    {in_get_caller_frame, "in_get_caller_frame"},
    {in_pack_x_y_z, "in_pack_x_y_z"},
    {in_unpack_x_y_z, "in_unpack_x_y_z"},
    {in_bitsizeof_x, "in_bitsizeof_x"},
    {in_writestr_x, "in_writestr_x"},
    {in_readstr_x, "in_readstr_x"},
    {in_abs_long, "in_abs_long"},
    {in_ror_x, "in_ror_x"},
    {in_ror_x_y, "in_ror_x_y"},
    {in_rol_x, "in_rol_x"},
    {in_rol_x_y, "in_rol_x_y"},
    {in_objc_selector_x, "in_objc_selector_x"},
    {in_objc_protocol_x, "in_objc_protocol_x"},
    {in_objc_encode_x, "in_objc_encode_x"},
    {in_sar_x_y, "in_sar_x_y"},
    {in_sar_x, "in_sar_x"},
    {in_bsf_x, "in_bsf_x"},
    {in_bsr_x, "in_bsr_x"},
    {in_default_x, "in_default_x"},
    {in_box_x, "in_box_x"},
    {in_unbox_x_y, "in_unbox_x_y"},
    {in_popcnt_x, "in_popcnt_x"},
    {in_aligned_x, "in_aligned_x"},
    {in_setstring_x_y_z, "in_setstring_x_y_z"},
    {in_insert_x_y_z, "in_insert_x_y_z"},
    {in_delete_x_y_z, "in_delete_x_y_z"},
    {in_reset_typedfile_name, "in_reset_typedfile_name"},
    {in_rewrite_typedfile_name, "in_rewrite_typedfile_name"},
    {in_and_assign_x_y, "in_and_assign_x_y"},
    {in_or_assign_x_y, "in_or_assign_x_y"},
    {in_xor_assign_x_y, "in_xor_assign_x_y"},
    {in_sar_assign_x_y, "in_sar_assign_x_y"},
    {in_shl_assign_x_y, "in_shl_assign_x_y"},
    {in_shr_assign_x_y, "in_shr_assign_x_y"},
    {in_rol_assign_x_y, "in_rol_assign_x_y"},
    {in_ror_assign_x_y, "in_ror_assign_x_y"},
    {in_neg_assign_x, "in_neg_assign_x"},
    {in_not_assign_x, "in_not_assign_x"},
    {in_gettypekind_x, "in_gettypekind_x"},
    {in_faraddr_x, "in_faraddr_x"},
    {in_volatile_x, "in_volatile_x"},
    {in_ismanagedtype_x, "in_ismanagedtype_x"},
    {in_const_sqr, "in_const_sqr"},
    {in_const_abs, "in_const_abs"},
    {in_const_odd, "in_const_odd"},
    {in_const_ptr, "in_const_ptr"},
    {in_const_swap_word, "in_const_swap_word"},
    {in_const_swap_long, "in_const_swap_long"},
    {in_lo_qword, "in_lo_qword"},
    {in_hi_qword, "in_hi_qword"},
    {in_const_swap_qword, "in_const_swap_qword"},
    {in_prefetch_var, "in_prefetch_var"},
    {in_const_eh_return_data_regno, "in_const_eh_return_data_regno"},
    {in_trunc_real, "in_trunc_real"},
    {in_round_real, "in_round_real"},
    {in_frac_real, "in_frac_real"},
    {in_int_real, "in_int_real"},
    {in_exp_real, "in_exp_real"},
    {in_cos_real, "in_cos_real"},
    {in_pi_real, "in_pi_real"},
    {in_abs_real, "in_abs_real"},
    {in_sqr_real, "in_sqr_real"},
    {in_sqrt_real, "in_sqrt_real"},
    {in_arctan_real, "in_arctan_real"},
    {in_ln_real, "in_ln_real"},
    {in_sin_real, "in_sin_real"},
    {in_fma_single, "in_fma_single"},
    {in_fma_double, "in_fma_double"},
    {in_fma_extended, "in_fma_extended"},
    {in_fma_float128, "in_fma_float128"},
    {in_max_single, "in_max_single"},
    {in_max_double, "in_max_double"},
    {in_min_single, "in_min_single"},
    {in_min_double, "in_min_double"},
    {in_min_dword, "in_min_dword"},
    {in_min_longint, "in_min_longint"},
    {in_max_dword, "in_max_dword"},
    {in_max_longint, "in_max_longint"},
    {in_mmx_pcmpeqb, "in_mmx_pcmpeqb"},
    {in_mmx_pcmpeqw, "in_mmx_pcmpeqw"},
    {in_mmx_pcmpeqd, "in_mmx_pcmpeqd"},
    {in_mmx_pcmpgtb, "in_mmx_pcmpgtb"},
    {in_mmx_pcmpgtw, "in_mmx_pcmpgtw"},
    {in_mmx_pcmpgtd, "in_mmx_pcmpgtd"},
    {in_isconstvalue_x, "in_isconstvalue_x"},
    {in_ord4_x, "in_ord4_x"},
};

}  // namespace

const char* inlinenumber2str(int32_t nr) {
  const auto* end = std::end(inlinenames);
  // lower_bound gives the first row whose number is not below nr, and it does so for a gap in the
  // numbering as well. The equality test after it turns such a gap, or a number past the last row,
  // into the placeholder text instead of a neighbour's name.
  const auto* it = std::lower_bound(std::begin(inlinenames), end, nr,
                                    [](const tinlinename& n, int32_t v) { return n.nr < v; });
  return it != end && it->nr == nr ? it->name : "<unknown>";
}

tnodeptr geninlinenode(tinlinenumber number, bool isconst, tnodeptr l) {
  return cinlinenode.create(number, isconst, std::move(l));
}

tinlinenode::tinlinenode(tinlinenumber number, bool isconst, tnodeptr l)
    : tunarynode(inlinen, std::move(l)), inlinenumber(number) {
  plainfree = true;
  // This flag alone separates a constant intrinsic from an ordinary one: with it set,
  // pass_typecheck skips the rule table, simplify goes straight to fold_const, and pass_1 refuses
  // the node with an internal error.
  if (isconst) flags.include(nf_inlineconst);
}

// Loads a node from a unit file. The base part comes first and the intrinsic number after it, the
// order in which qmuwrite puts them; changing one side alone would shift whatever is read
// afterwards.
tinlinenode::tinlinenode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  plainfree = true;
  inlinenumber = f.getlongint();
}

void tinlinenode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putlongint(inlinenumber);
}

namespace {

// ---------------------------------------------------------------------------
// Operands

tcallparanode* chain_of(tinlinenode& n) { return dyn_cast_or_null<tcallparanode>(n.left.get()); }

// The place of the single operand: left, or the value of a one-element chain.
tnodeptr& operand_place(tinlinenode& n) {
  // The operand sits either directly in left or inside a parameter chain. Returning a reference
  // lets callers convert, replace or move it without knowing which form they have. In a longer
  // chain this is the first element, so intrinsics with several operands have to pick their
  // elements themselves.
  tcallparanode* c = chain_of(n);
  return c ? c->left : n.left;
}

tdef* operand_def(tinlinenode& n) {
  tnodeptr& o = operand_place(n);
  return o ? o->resultdef : nullptr;
}

// A missing type reads as abstractdef, which the switches over kinds send to an error branch like
// an unsuitable type. Callers therefore need no null test of their own.
tdeftyp kind_of(const tdef* d) { return d ? d->typ : abstractdef; }

// Separates two ways of handling steps such as Inc and Succ: without checks they stay intrinsics,
// with checks they become an ordinary sum followed by a checked conversion. Callers pass either
// the node's own switches or the current ones, and the two can differ in an inlined copy.
bool range_or_overflow_checks(const tlocalswitches& ls) {
  return ls.contains(ls_check_range) || ls.contains(ls_check_overflow);
}

// Recognises a type that is still open, either undefined or standing as a generic constraint.
// Callers accept it quietly, since an operation that fits no known type now may be valid for the
// type filled in later.
bool is_generic_type(const tdef* d) {
  return d && (d->typ == undefineddef || d->defoptions.contains(df_genconstraint));
}

// A generic routine, or a method of a generic structure: its body is read
// for its tokens, with its types still open.
bool in_generic_routine() {
  return current_procinfo && current_procinfo->procdef &&
         current_procinfo->procdef->defoptions.contains(df_generic);
}

// The first form demands that the operand already has a value, the second only records a use.
// Length of an array, High, SizeOf and TypeInfo take the second form, because they ask for the
// type or the bounds and not for the contents, so an unassigned variable is fine there.
void mark_read(tnode* n) { set_varstate(n, vs_read, {vuf_needs_value}); }
void mark_read_unchecked(tnode* n) { set_varstate(n, vs_read, {}); }

tnodeptr ordconst(const Tconstexprint& v, tdef* d, bool rangecheck) {
  return cordconstnode.create(v, d, rangecheck);
}

// A constant the compiler makes for itself: wrapped into the type's range
// without a message.
tnodeptr wrapped_ordconst(Tconstexprint v, tdef* d) {
  adaptrange(d, v, rc_no);
  return cordconstnode.create(v, d, false);
}

// ---------------------------------------------------------------------------
// The type-check rules

tnodeptr check_lohi(tinlinenode& n) {
  // The number already tells the operand's width, and the result is the unsigned type of half that
  // width: 8 bits for the word forms, 16 for the long forms and 32 for the qword forms. fold_lohi
  // and first_hi rely on the same three widths, so a new form must be added in all these places.
  const int32_t nr = n.inlinenumber;
  const bool wide = nr == in_lo_long || nr == in_hi_long || nr == in_lo_qword || nr == in_hi_qword;
  const tmodeswitches& ms = current_settings.modeswitches;
  if (wide && (ms.contains(m_tp) || ms.contains(m_delphi))) message(type_w_lohidwordqwordreturns);
  mark_read(n.left.get());
  if (!is_integer(n.left->resultdef)) cgmessage1(type_e_integerexpression, n.left->resultdef->Typename());
  if (nr == in_lo_word || nr == in_hi_word)
    n.resultdef = u8inttype;
  else if (nr == in_lo_long || nr == in_hi_long)
    n.resultdef = u16inttype;
  else
    n.resultdef = u32inttype;
  return nullptr;
}

// No result type is set here, because fold_ord replaces the node by its converted operand when the
// type is acceptable. A pointer passes only in the Mac Pascal mode; elsewhere its case falls
// through to the error.
tnodeptr check_ord(tinlinenode& n) {
  mark_read(n.left.get());
  switch (kind_of(n.left->resultdef)) {
    case orddef:
    case enumdef:
    case undefineddef: break;
    case pointerdef:
      if (current_settings.modeswitches.contains(m_macpas)) break;
      [[fallthrough]];
    default: cgmessage(type_e_ordinalexpression); break;
  }
  return nullptr;
}

tnodeptr check_chr(tinlinenode& n) {
  mark_read(n.left.get());
  return nullptr;
}

// An open array comes with a hidden parameter holding its highest index, counted from 0, so five
// elements give 4 + 1 = 5 and an empty array gives -1 + 1 = 0. Null means that the operand is no
// directly loaded parameter or has no such bound, and nothing has been consumed in that case.
tnodeptr high_plus_one(const tnode* operand) {
  const tparavarsym* para = loaded_paravarsym(operand);
  if (!para) return nullptr;
  tnodeptr high = load_high_value_node(para);
  if (!high) return nullptr;
  return caddnode.create(addn, std::move(high), ordconst(Tconstexprint(1), sinttype, false));
}

// Length, High, Low and SizeOf of a slice a[x..y] measure it as the open
// array it is passed as: y - x + 1 elements, indexed from 0.  The array
// itself is not read.
tnodeptr measure_slice(tinlinenode& n) {
  // Runs ahead of the intrinsic's own rule. Null says that the operand is no slice and the regular
  // rule takes over; a returned node makes pass_typecheck skip that rule.
  const int32_t nr = n.inlinenumber;
  if (nr != in_length_x && nr != in_high_x && nr != in_low_x && nr != in_sizeof_x) return nullptr;
  tvecnode* slice = as_slice(n.left.get());
  if (!slice) return nullptr;
  const auto* ad = dyn_cast_or_null<tarraydef>(slice->resultdef);
  if (!ad) return nullptr;
  if (nr == in_low_x) return ordconst(Tconstexprint(0), sizesinttype, false);
  tnodeptr high = slice->slice_high();
  if (nr == in_high_x) return high;
  tnodeptr count = caddnode.create(addn, std::move(high), ordconst(Tconstexprint(1), sizesinttype, false));
  if (nr == in_length_x) return count;
  // Elements of whole bytes need one multiplication. For others the bit total is rounded up to
  // bytes: five elements of 3 bits take 15 bits, 15 + 7 = 22, and 22 shifted right by 3 gives 2
  // bytes.
  const int64_t bits = is_packed_array(ad) ? ad->elepackedbitsize() : ad->elesize() * 8;
  if (bits % 8 == 0)
    return caddnode.create(muln, std::move(count), ordconst(Tconstexprint(bits / 8), sizesinttype, true));
  // Bit-packed elements: the bytes that hold them.
  tnodeptr allbits =
      caddnode.create(muln, std::move(count), ordconst(Tconstexprint(bits), sizesinttype, true));
  allbits = caddnode.create(addn, std::move(allbits), ordconst(Tconstexprint(7), sizesinttype, false));
  return cshlshrnode.create(shrn, std::move(allbits), ordconst(Tconstexprint(3), sizesinttype, false));
}

// Settles Length according to where the count is kept. An open array becomes its high bound plus
// one and a pointer to characters becomes a call of a counting helper, both at once. For the
// remaining kinds the node stays: fold_length then answers literals, fixed arrays and single
// characters, and first_length keeps the strings and dynamic arrays for code generation.
tnodeptr check_length(tinlinenode& n) {
  tdef* d = n.left->resultdef;
  const bool unchecked = (d->typ == arraydef) || d->typ == orddef;
  if (unchecked)
    mark_read_unchecked(n.left.get());
  else
    mark_read(n.left.get());
  switch (d->typ) {
    case arraydef:
      if (is_open_array(d) || is_array_of_const(d)) return high_plus_one(n.left.get());
      break;
    case pointerdef:
      if (is_pchar(d))
        return ccallnode.createintern("zrk_pchar_length", ccallparanode.create(std::move(n.left), nullptr));
      if (is_pwidechar(d))
        return ccallnode.createintern("zrk_pwidechar_length",
                                      ccallparanode.create(std::move(n.left), nullptr));
      cgmessage(type_e_typemismatch);
      break;
    case orddef:
      if (!is_anychar(d)) cgmessage(type_e_typemismatch);
      break;
    case stringdef:
      // Length(WideString(w)) measures w: a conversion between the two
      // UTF-16 string kinds keeps the count (one between code pages of
      // one-byte strings may not).
      if (auto* conv = dyn_cast<ttypeconvnode>(n.left.get());
          conv && conv->left && is_wide_or_unicode_string(d) && is_wide_or_unicode_string(conv->left->resultdef)) {
        // The inner node is taken out before n.left is overwritten, because the overwrite drops
        // the conversion node that held it.
        tnodeptr inner = std::move(conv->left);
        n.left = std::move(inner);
      }
      break;
    case undefineddef:
      if (!in_generic_routine()) cgmessage(type_e_typemismatch);
      break;
    default: cgmessage(type_e_typemismatch); break;
  }
  // Only a node that stays reaches this line; the replacements above bring their own type. The
  // length of a short string fits a byte, as such a string holds at most 255 characters.
  n.resultdef = is_shortstring(d) ? u8inttype : ossinttype;
  return nullptr;
}

// SizeOf of what has its size only at run time: an object (read from its
// class record in the first pass), or an open array or string parameter
// (from its high bound).
tnodeptr check_sizeof(tinlinenode& n) {
  mark_read_unchecked(n.left.get());
  n.resultdef = sizesinttype;
  tdef* d = n.left->resultdef;
  // An operand without a hidden high bound keeps the node, and first_class_record later reads the
  // size from the class record. That routine accepts only objects, class references and still open
  // types, so a type of fixed size must not arrive here as a SizeOf node.
  if (d->typ == undefineddef || !current_procinfo ||
      !paramanager->push_high_param(vs_value, d, current_procinfo->procdef->calling_convention))
    return nullptr;
  if (n.left->nodetype != loadn) internalerror(2014120701);
  const tparavarsym* para = loaded_paravarsym(n.left.get());
  tnodeptr high = para ? load_high_value_node(para) : nullptr;
  if (!high) return nullptr;
  tnodeptr count = caddnode.create(addn, std::move(high), ordconst(Tconstexprint(1), sizesinttype, false));
  const auto* ad = dyn_cast<tarraydef>(d);
  // For an open string the high bound is its capacity, so adding one also counts the length byte:
  // a capacity of 20 gives 21 bytes.
  if (!ad) return count;
  if (is_packed_array(ad) && ad->elepackedbitsize() != 8) {
    typecheckpass(count);
    if (count->nodetype != ordconstn) internalerror(2006081511);
    return ordconst(Tconstexprint(ad->size()), sizesinttype, true);
  }
  // With elements of one byte the count is already the size. Otherwise it is multiplied: a high
  // bound of 9 and elements of 4 bytes give (9 + 1) * 4 = 40.
  if (ad->elesize() == 1) return count;
  return caddnode.create(muln, std::move(count), ordconst(Tconstexprint(ad->elesize()), sizesinttype, true));
}

// TypeInfo(T): the address of T's full type information; GetTypeKind(T)
// its kind; IsManagedType(T) whether T needs initialisation.
tnodeptr check_typeinfo(tinlinenode& n) {
  mark_read_unchecked(n.left.get());
  if (n.left->nodetype == typen) node_as<ttypenode>(n.left).allowed = true;
  tdef* d = n.left->resultdef;
  // An enumeration with jumps has explicitly assigned values with gaps between them, and a message
  // refuses type information for it. IsManagedType only asks whether initialisation is needed, so
  // it is exempt.
  if (auto* e = dyn_cast_or_null<tenumdef>(d); e && e->has_jumps && n.inlinenumber != in_ismanagedtype_x)
    message(type_e_notypeinfoavailabletype);
  switch (n.inlinenumber) {
    case in_gettypekind_x: n.resultdef = typekindtype; break;
    case in_ismanagedtype_x: n.resultdef = pasbool1type; break;
    default: n.resultdef = voidpointertype; break;
  }
  return nullptr;
}

// ObjCEncode(T): the Objective-C type encoding of the operand's type, as a
// string constant (04092 names the part that has no encoding).
tnodeptr check_objc_encode(tinlinenode& n) {
  mark_read_unchecked(n.left.get());
  if (n.left->nodetype == typen) node_as<ttypenode>(n.left).allowed = true;
  std::string encoding;
  tdef* failed = nullptr;
  // The message names the part that failed when the encoder found one, else the whole operand
  // type. The string constant is made in either case, so the caller gets a node to go on with.
  if (!objctryencodetype(n.left->resultdef, encoding, failed))
    message1(type_e_typenotsupported, (failed ? failed : n.left->resultdef)->Typename());
  return tnodeptr(cstringconstnode.createstr(encoding));
}

// TypeOf(x): the class record of an object or class.
tnodeptr check_typeof(tinlinenode& n) {
  typecheckpass(n.left);
  mark_read_unchecked(n.left.get());
  const tdef* d = n.left->resultdef;
  // An object type without a virtual method table has no class record whose address could be
  // returned, so it is refused. Other operand types pass here and are sorted out by
  // first_class_record.
  if (const auto* od = dyn_cast_or_null<tobjectdef>(d);
      od && is_object(od) && !od->object_options.contains(oo_has_vmt))
    cgmessage(type_e_typeofonlyusedobject);
  n.resultdef = voidpointertype;
  return nullptr;
}

// Slice(a, n): the array's type; a packed array or a count that is no
// integer is refused.
tnodeptr check_slice(tinlinenode& n) {
  // The messages are placed at the operand concerned and not at the intrinsic, and an operand that
  // has already failed gets no second one. The node takes the array's type and is meant to be
  // consumed as an open-array argument; one that still exists in pass_1 is reported there.
  tcallparanode* arr = chain_of(n);
  tcallparanode* count = arr ? arr->nextpara() : nullptr;
  if (!count) internalerror(2026122990);
  tdef* d = arr->left->resultdef;
  n.resultdef = d;
  if (d->typ == arraydef) {
    if (is_packed_array(d))
      messagepos2(arr->left->fileinfo, type_e_incompatibletypeargnogot3, "1", d->Typename());
  } else if (d->typ != errordef) {
    messagepos(arr->left->fileinfo, type_e_typemismatch);
  }
  mark_read(count->left.get());
  const tdef* cd = count->left->resultdef;
  if (cd->typ != errordef && !is_integer(cd))
    messagepos1(count->left->fileinfo, type_e_integerexpression, cd->Typename());
  return nullptr;
}

// Ofs, Initialize and Finalize are lowered by the parser.
tnodeptr check_parser_lowered(tinlinenode& n) {
  if (n.inlinenumber == in_ofs_x) internalerror(2000101001);
  internalerror(200204231);
}

// Low is answered by fold_lowhigh with a constant. High may depend on run time: for an open array
// or open string it is the hidden high parameter, for a dynamic string it is derived from the
// length, and for a dynamic array the node is kept until first_high. Types without bounds get the
// mismatch message here.
tnodeptr check_lowhigh(tinlinenode& n) {
  const bool high = n.inlinenumber == in_high_x;
  tdef* d = n.left->resultdef;
  switch (kind_of(d)) {
    case arraydef:
      mark_read_unchecked(n.left.get());
      if (high && (is_open_array(d) || is_array_of_const(d))) {
        if (const tparavarsym* para = loaded_paravarsym(n.left.get())) return load_high_value_node(para);
      }
      if (high) n.resultdef = sizesinttype;
      break;
    case stringdef:
      mark_read_unchecked(n.left.get());
      // The high bound of an open string parameter comes with it.
      if (high && is_open_string(d)) {
        if (const tparavarsym* para = loaded_paravarsym(n.left.get())) return load_high_value_node(para);
      }
      // High of a dynamic string is its length (less one when strings
      // count from 0).
      if (high && is_dynamicstring(d)) {
        // The new Length node takes over the operand. When strings count from 0, a text of 3
        // characters has its last index at 2, hence the subtraction; when they count from 1, the
        // length itself is the last index.
        tnodeptr len = geninlinenode(in_length_x, false, std::move(n.left));
        if (!current_settings.localswitches.contains(ls_zerobasedstrings)) return len;
        return caddnode.create(subn, std::move(len), cordconstnode.create(Tconstexprint(1), sinttype, false));
      }
      break;
    case orddef:
    case enumdef:
    case setdef:
    case undefineddef: break;
    case abstractdef:
    default: cgmessage(type_e_typemismatch); break;
  }
  return nullptr;
}

// The successor of a subrange value need not lie in the subrange: it is of
// the host type (in ISO modes the one the ISO rules widen a subrange to),
// except in the steps the compiler makes of a loop variable.
tdef* predsucc_type(const tinlinenode& n, tdef* d) {
  // For a variable of the subrange 1..5 that holds 5, Succ is 6, which is no value of 1..5 but is
  // one of the host type. A step marked nf_internal keeps the declared type, and so does a type
  // that is no ordinal, which check_predsucc then reports.
  if (n.flags.contains(nf_internal) || (!is_ordinal(d) && !is_enum(d))) return d;
  const tmodeswitches& m = current_settings.modeswitches;
  if ((m.contains(m_iso) || m.contains(m_extendedpascal)) && (is_enum(d) || is_integer(d)))
    return get_iso_range_type(d);
  return get_host_type(d);
}

tnodeptr check_predsucc(tinlinenode& n) {
  mark_read(n.left.get());
  tdef* d = n.left->resultdef;
  // The operand is taken as a value of the host type.
  if (tdef* h = predsucc_type(n, d); h != d) {
    inserttypeconv_internal(n.left, h);
    d = n.left->resultdef;
  }
  n.resultdef = d;
  if (!is_ordinal(d) && !is_enum(d)) {
    if (!is_generic_type(d)) cgmessage(type_e_ordinalexpression);
    return nullptr;
  }
  // In an enumeration with gaps the next number need not be an element, so Succ and Pred are
  // refused. The base definition is asked because a subrange of such an enumeration has the same
  // gaps. The Delphi mode and the compiler's own steps are let through.
  if (is_enum(d) && cast<tenumdef>(d)->getbasedef()->has_jumps &&
      !current_settings.modeswitches.contains(m_delphi) && !n.flags.contains(nf_internal))
    cgmessage(type_e_succpredenumsassignments);
  return nullptr;
}

bool is_incdec_target(const tdef* d) {
  return d && (d->typ == pointerdef || d->typ == enumdef || d->typ == orddef);
}

// The step of Inc and Dec converted to the variable's arithmetic type
// (the first pass converts it when checking is on).
void convert_step(tnodeptr& step, tdef* vardef) {
  if (range_or_overflow_checks(current_settings.localswitches)) return;
  // A pointer is stepped in the integer type of its own arithmetic, signed or unsigned as the step
  // is, so that a negative step keeps its sign. Enumerations, characters and Booleans need the
  // internal conversion, since Pascal has no implicit one from an integer to them.
  if (auto* pd = dyn_cast<tpointerdef>(vardef)) {
    inserttypeconv(step, is_signed(step->resultdef) ? pd->pointer_arithmetic_int_type()
                                                    : pd->pointer_arithmetic_uint_type());
  } else if (is_integer(vardef)) {
    inserttypeconv(step, vardef);
  } else {
    inserttypeconv_internal(step, vardef);
  }
}

tnodeptr check_incdec(tinlinenode& n) {
  n.resultdef = voidtype;
  if (in_generic_routine()) return nullptr;
  // The chain holds the variable first and the optional step second, the opposite of the order in
  // check_assign_op. The variable is read as well as written, so it must already have a value.
  tcallparanode* var = chain_of(n);
  if (!var) {
    cgmessagepos(n.fileinfo, type_e_typemismatch);
    return nullptr;
  }
  valid_for_var(var->left.get(), true);
  set_varstate(var->left.get(), vs_readwritten, {vuf_needs_value});
  tdef* vd = var->left->resultdef;
  if (!is_incdec_target(vd)) {
    if (is_generic_type(vd)) return cnothingnode.create();
    // The operator's call takes the place of a copy of the node.
    tnodeptr overloaded = n.getcopy();
    if (isunaryoverloaded(overloaded, {ovc_check_only}) && isunaryoverloaded(overloaded, {}))
      return cassignmentnode.create(var->left->getcopy(), std::move(overloaded));
    cgmessagepos(var->left->fileinfo, type_e_ordinalexpression);
    return nullptr;
  }
  set_unique(var->left.get());
  if (tcallparanode* step = var->nextpara()) {
    if (step->nextpara()) internalerror(2006020901);
    if (!is_integer(step->left->resultdef)) {
      cgmessagepos(step->left->fileinfo, type_e_ordinalexpression);
      return nullptr;
    }
    mark_read(step->left.get());
    convert_step(step->left, vd);
    // A chain element repeats the type of its operand. It is refreshed after the conversion, since
    // code that reads the element's type and not the operand's would otherwise see the old one.
    step->resultdef = step->left->resultdef;
  }
  return nullptr;
}

// The in-place operators made by the load-modify-store rewrite: a chain of
// the operand value, then the variable.
tnodeptr check_assign_op(tinlinenode& n) {
  n.resultdef = voidtype;
  if (in_generic_routine()) return nullptr;
  tcallparanode* value = chain_of(n);
  if (!value) internalerror(2017032501);
  tcallparanode* var = value->nextpara();
  if (!var) internalerror(2017032502);
  if (var->nextpara()) internalerror(2017032503);
  valid_for_var(var->left.get(), true);
  set_varstate(var->left.get(), vs_readwritten, {vuf_needs_value});
  tdef* vd = var->left->resultdef;
  if (!is_integer(vd)) {
    if (is_generic_type(vd)) return cnothingnode.create();
    cgmessagepos(var->left->fileinfo, type_e_ordinalexpression);
    return nullptr;
  }
  set_unique(var->left.get());
  if (!is_integer(value->left->resultdef)) {
    cgmessagepos(value->left->fileinfo, type_e_ordinalexpression);
    return nullptr;
  }
  mark_read(value->left.get());
  // The in-place operators do not test their result, so the rewrite must not create them where
  // range or overflow checking is on. The node's own switches are asked, not the current ones.
  if (range_or_overflow_checks(n.localswitches)) internalerror(2017032701);
  // The test relies on the shift and rotation numbers forming one unbroken run from
  // in_sar_assign_x_y to in_ror_assign_x_y; an unrelated number placed between them would be
  // treated as a shift. The operand of these is a count and takes the native integer type, while
  // that of the bitwise operators must match the variable.
  const bool shift = n.inlinenumber >= in_sar_assign_x_y && n.inlinenumber <= in_ror_assign_x_y;
  inserttypeconv_internal(value->left, shift ? sinttype : vd);
  value->resultdef = value->left->resultdef;
  return nullptr;
}

tnodeptr check_negnot_assign(tinlinenode& n) {
  n.resultdef = voidtype;
  if (in_generic_routine()) return nullptr;
  tnodeptr& var = operand_place(n);
  if (!var) internalerror(2017040701);
  valid_for_var(var.get(), true);
  set_varstate(var.get(), vs_readwritten, {vuf_needs_value});
  tdef* vd = var->resultdef;
  if (!is_integer(vd)) {
    if (is_generic_type(vd)) return cnothingnode.create();
    cgmessagepos(var->fileinfo, type_e_ordinalexpression);
    return nullptr;
  }
  set_unique(var.get());
  // Negation can overflow, as -(-128) does not fit into eight signed bits, and the in-place form
  // has no test for it. Finding such a node under range or overflow checking therefore counts as
  // an internal error.
  if (range_or_overflow_checks(current_settings.localswitches)) internalerror(2017040703);
  return nullptr;
}

tnodeptr check_includeexclude(tinlinenode& n) {
  n.resultdef = voidtype;
  tcallparanode* set = chain_of(n);
  if (!set || !set->nextpara()) {
    cgmessagepos(n.fileinfo, type_e_typemismatch);
    return nullptr;
  }
  valid_for_var(set->left.get(), true);
  set_varstate(set->left.get(), vs_readwritten, {vuf_needs_value});
  tdef* sd = set->left->resultdef;
  if (auto* setd = dyn_cast<tsetdef>(sd)) {
    tcallparanode* elem = set->nextpara();
    mark_read(elem->left.get());
    // Converting the element to the set's element type is also the point where an unsuitable
    // element gets its message. A set type without an element type leaves the element as it is.
    if (auto* ed = setd->elementdef) inserttypeconv(elem->left, ed);
    elem->resultdef = elem->left->resultdef;
  } else if (!is_generic_type(sd)) {
    cgmessagepos(set->left->fileinfo, type_e_typemismatch);
  }
  return nullptr;
}

// The arrays and the index of Pack(unpacked, index, packed) and
// Unpack(packed, unpacked, index), in the chain in written order.
struct tpackargs {
  tcallparanode* packed = nullptr;
  tcallparanode* unpacked = nullptr;
  tcallparanode* index = nullptr;
};

tpackargs pack_arguments(tinlinenode& n) {
  tpackargs a;
  tcallparanode* first = chain_of(n);
  tcallparanode* second = first ? first->nextpara() : nullptr;
  tcallparanode* third = second ? second->nextpara() : nullptr;
  if (!third) return a;
  if (n.inlinenumber == in_pack_x_y_z) {
    a.unpacked = first;
    a.index = second;
    a.packed = third;
  } else {
    a.packed = first;
    a.unpacked = second;
    a.index = third;
  }
  return a;
}

tnodeptr check_pack_unpack(tinlinenode& n) {
  n.resultdef = voidtype;
  const bool pack = n.inlinenumber == in_pack_x_y_z;
  tpackargs a = pack_arguments(n);
  if (!a.packed) {
    cgmessagepos(n.fileinfo, type_e_typemismatch);
    return nullptr;
  }
  tdef* pd = a.packed->left->resultdef;
  tdef* ud = a.unpacked->left->resultdef;
  const bool packedok = is_packed_array(pd);
  if (!packedok)
    cgmessagepos2(a.packed->left->fileinfo, type_e_incompatibletypeargnogot2, pack ? "3" : "1", pd->Typename());
  const bool unpackedok = ud->typ == arraydef && !is_packed_array(ud);
  if (!unpackedok)
    cgmessagepos2(a.unpacked->left->fileinfo, type_e_incompatibletypeargnogot3, pack ? "1" : "2", ud->Typename());
  if (unpackedok) {
    // In both directions the index points into the unpacked array, so it is converted to that
    // array's index type. Without a valid unpacked array there is no such type, and the index
    // stays unconverted.
    inserttypeconv(a.index->left, cast<tarraydef>(ud)->range_def);
    a.index->resultdef = a.index->left->resultdef;
  }
  if (packedok && unpackedok && a.index->left->nodetype == ordconstn && !is_special_array(ud)) {
    const auto* p = cast<tarraydef>(pd);
    const auto* u = cast<tarraydef>(ud);
    const bool rc = current_settings.localswitches.contains(ls_check_range);
    // The span the copy touches must lie within the bounds of the array.
    tdef* ut = corddef.create(cast<torddef>(sinttype)->ordtype, Tconstexprint(u->low_range),
                              Tconstexprint(u->high_range), true);
    Tconstexprint first = cast<tordconstnode>(*a.index->left).value;
    Tconstexprint last = first + Tconstexprint(p->high_range) - Tconstexprint(p->low_range);
    adaptrange(ut, first, false, false, rc);
    adaptrange(ut, last, false, false, rc);
  }
  tnode* source = pack ? a.unpacked->left.get() : a.packed->left.get();
  tnode* dest = pack ? a.packed->left.get() : a.unpacked->left.get();
  // The marking follows the direction of the copy: the source must have a value, while the
  // destination only has to be assignable and counts as written. Swapping the two would accept an
  // unset source and complain about a fresh destination.
  mark_read(source);
  valid_for_assignment(dest, true);
  set_varstate(dest, vs_written, {});
  mark_read(a.index->left.get());
  if (chain_of(n)->left->resultdef->size() == 0) return cnothingnode.create();
  return nullptr;
}

tnodeptr check_abs_long(tinlinenode& n) {
  mark_read(n.left.get());
  n.resultdef = n.left->resultdef;
  return nullptr;
}

tnodeptr check_wrapped(tinlinenode& n) {
  tnodeptr& e = operand_place(n);
  n.resultdef = e->resultdef;
  // A volatile operand must have its accesses go to memory, so the variable is kept out of
  // registers. Unaligned and Aligned only change how the operand is accessed and leave this alone.
  if (n.inlinenumber == in_volatile_x) make_not_regable(e.get(), {rgi_addr_regable, rgi_addr_taken});
  return nullptr;
}

tnodeptr check_frame(tinlinenode& n) {
  n.resultdef = voidpointertype;
  return nullptr;
}

tnodeptr check_prefetch(tinlinenode& n) {
  n.resultdef = voidtype;
  return nullptr;
}

tnodeptr check_isconstvalue(tinlinenode& n) {
  mark_read(operand_place(n).get());
  n.resultdef = pasbool1type;
  return nullptr;
}

tnodeptr check_new(tinlinenode& n) {
  n.resultdef = operand_place(n)->resultdef;
  return nullptr;
}

tnodeptr check_assigned(tinlinenode& n) {
  mark_read(operand_place(n).get());
  n.resultdef = pasbool1type;
  return nullptr;
}

tnodeptr check_assert(tinlinenode& n) {
  n.resultdef = voidtype;
  tcallparanode* cond = chain_of(n);
  if (!cond) {
    cgmessage(type_e_typemismatch);
    return nullptr;
  }
  mark_read(cond->left.get());
  tdef* d = cond->left->resultdef;
  if (is_boolean(d) || (d->typ == undefineddef && in_generic_routine())) {
    if (tcallparanode* msg = cond->nextpara()) {
      mark_read(msg->left.get());
      inserttypeconv(msg->left, cshortstringtype);
      msg->resultdef = msg->left->resultdef;
    }
  } else {
    cgmessage1(type_e_booleanexpression, d->Typename());
  }
  // An enabled assertion turns into a call of the failure helper in first_assert. The routine is
  // marked as making calls already now, so that decisions based on the flag do not take it for a
  // leaf routine.
  if (current_settings.localswitches.contains(ls_do_assertion) && current_procinfo)
    current_procinfo->flags.include(pi_do_call);
  return nullptr;
}

tnodeptr check_bitscan(tinlinenode& n) {
  tnodeptr& e = operand_place(n);
  mark_read(e.get());
  tdef* d = e->resultdef;
  if (!is_integer(d)) cgmessage1(type_e_integerexpression, d->Typename());
  // A population count is returned in the operand's own type. A bit scan returns an index, in a
  // 64-bit unsigned type for 64-bit operands and a 32-bit one otherwise; both have room for the
  // 255 that fold_bitscan gives for zero.
  if (n.inlinenumber == in_popcnt_x)
    n.resultdef = d;
  else
    n.resultdef = is_64bitint(d) ? u64inttype : u32inttype;
  return nullptr;
}

// The value of a two-operand rotation or shift: the chain's second
// element (the chain from the system unit holds the count first).
tcallparanode* shift_value(tinlinenode& n) {
  tcallparanode* c = chain_of(n);
  return c && c->nextpara() ? c->nextpara() : nullptr;
}

tnodeptr check_rotate(tinlinenode& n) {
  // The result has the type of the rotated value, never that of the count. With a single operand
  // the count is implied, and fold_rotate takes it as 1.
  if (tcallparanode* v = shift_value(n)) {
    mark_read(chain_of(n)->left.get());
    mark_read(v->left.get());
    n.resultdef = v->left->resultdef;
  } else {
    tnodeptr& e = operand_place(n);
    mark_read(e.get());
    n.resultdef = e->resultdef;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The floating-point functions

bool is_const_operand(const tnode* p) { return p->nodetype == ordconstn || p->nodetype == realconstn; }

// A floating-point type other than comp and currency.
bool is_precise_real(const tdef* d) {
  // Comp and currency are classed as floating-point types but hold 64-bit integers, currency
  // scaled by 10000. Functions that work in the precision of their argument must not use them
  // directly, so callers convert them to the best real type.
  if (!is_fpu(d)) return false;
  const tfloattype k = cast<tfloatdef>(d)->floattype;
  return k != s64comp && k != s64currency;
}

tnodeptr check_trunc_round(tinlinenode& n) {
  tnodeptr& a = operand_place(n);
  mark_read(a.get());
  // A constant is left unconverted, because fold_real accepts only a bare ordinal or real constant
  // as its operand. Comp, currency and integer variables are widened, while an ordinary real keeps
  // its own precision.
  if (!is_precise_real(a->resultdef) && !is_const_operand(a.get())) inserttypeconv(a, *pbestrealtype);
  n.resultdef = s64inttype;
  return nullptr;
}

tnodeptr check_best_real(tinlinenode& n) {
  tnodeptr& a = operand_place(n);
  mark_read(a.get());
  if (!is_const_operand(a.get())) inserttypeconv(a, *pbestrealtype);
  n.resultdef = *pbestrealtype;
  return nullptr;
}

tnodeptr check_pi(tinlinenode& n) {
  n.resultdef = *pbestrealtype;
  return nullptr;
}

// Abs, Sqr and Sqrt work in the precision of their argument.
tnodeptr check_precise(tinlinenode& n) {
  tnodeptr& a = operand_place(n);
  mark_read(a.get());
  // An implicit widening of the argument is undone, so that Sqrt of a Single works in Single and
  // not in the widest type. A conversion that was written out or inserted as internal belongs to
  // the meaning of the expression and stays.
  if (a->nodetype == typeconvn && !a->flags.contains(nf_explicit) && !a->flags.contains(nf_internal)) {
    auto& conv = node_as<ttypeconvnode>(a);
    if (is_precise_real(conv.left->resultdef)) {
      tnodeptr inner = std::move(conv.left);
      a = std::move(inner);
      n.resultdef = a->resultdef;
      return nullptr;
    }
  }
  if (is_precise_real(a->resultdef)) {
    n.resultdef = a->resultdef;
    return nullptr;
  }
  // What remains are integers, comp and currency, which are computed in the best real type. An
  // ordinal constant gets that result type too but stays bare, so that fold_real can take it.
  if (a->nodetype != ordconstn) inserttypeconv(a, *pbestrealtype);
  n.resultdef = *pbestrealtype;
  return nullptr;
}

tnodeptr check_fma_minmax(tinlinenode& n) {
  tcallparanode* c = chain_of(n);
  if (!c) internalerror(2026122932);
  for (tcallparanode* p = c; p; p = p->nextpara()) mark_read(p->left.get());
  // No operand is converted here and the result takes the type of the chain's first element, so
  // the operands must arrive already in one common type.
  n.resultdef = c->left->resultdef;
  return nullptr;
}

tnodeptr check_str(tinlinenode& n) { return n.handle_str(); }
tnodeptr check_val(tinlinenode& n) { return n.handle_val(); }
tnodeptr check_default(tinlinenode& n) { return n.handle_default(); }

using tcheckrule = tnodeptr (*)(tinlinenode& n);

// Connects an intrinsic number with the rule that checks it. A rule returns a replacement node or
// null, and one that returns null normally has to set the result type; Ord and Chr can do without,
// because simplify replaces them.
struct tcheckrow {
  int32_t nr;
  tcheckrule rule;
};

// A number without a row ends in pass_typecheck_cpu. The read and write intrinsics, Reset and
// Rewrite of typed files and Seg are sent off before the lookup, so they have no rows. The search
// is linear, and unlike in the name table the rows may stand in any order.
constexpr tcheckrow checkrules[] = {
    {in_lo_word, check_lohi},
    {in_hi_word, check_lohi},
    {in_lo_long, check_lohi},
    {in_hi_long, check_lohi},
    {in_lo_qword, check_lohi},
    {in_hi_qword, check_lohi},
    {in_ord_x, check_ord},
    {in_chr_byte, check_chr},
    {in_length_x, check_length},
    {in_sizeof_x, check_sizeof},
    {in_typeinfo_x, check_typeinfo},
    {in_gettypekind_x, check_typeinfo},
    {in_ismanagedtype_x, check_typeinfo},
    {in_typeof_x, check_typeof},
    {in_objc_encode_x, check_objc_encode},
    {in_slice_x, check_slice},
    {in_ofs_x, check_parser_lowered},
    {in_initialize_x, check_parser_lowered},
    {in_finalize_x, check_parser_lowered},
    {in_low_x, check_lowhigh},
    {in_high_x, check_lowhigh},
    {in_pred_x, check_predsucc},
    {in_succ_x, check_predsucc},
    {in_inc_x, check_incdec},
    {in_dec_x, check_incdec},
    {in_include_x_y, check_includeexclude},
    {in_and_assign_x_y, check_assign_op},
    {in_or_assign_x_y, check_assign_op},
    {in_xor_assign_x_y, check_assign_op},
    {in_sar_assign_x_y, check_assign_op},
    {in_shl_assign_x_y, check_assign_op},
    {in_shr_assign_x_y, check_assign_op},
    {in_rol_assign_x_y, check_assign_op},
    {in_ror_assign_x_y, check_assign_op},
    {in_neg_assign_x, check_negnot_assign},
    {in_not_assign_x, check_negnot_assign},
    {in_exclude_x_y, check_includeexclude},
    {in_pack_x_y_z, check_pack_unpack},
    {in_unpack_x_y_z, check_pack_unpack},
    {in_abs_long, check_abs_long},
    {in_unaligned_x, check_wrapped},
    {in_aligned_x, check_wrapped},
    {in_volatile_x, check_wrapped},
    {in_get_frame, check_frame},
    {in_get_caller_addr, check_frame},
    {in_get_caller_frame, check_frame},
    {in_prefetch_var, check_prefetch},
    {in_isconstvalue_x, check_isconstvalue},
    {in_assigned_x, check_assigned},
    {in_new_x, check_new},
    {in_assert_x_y, check_assert},
    {in_bsf_x, check_bitscan},
    {in_bsr_x, check_bitscan},
    {in_popcnt_x, check_bitscan},
    {in_ror_x, check_rotate},
    {in_ror_x_y, check_rotate},
    {in_rol_x, check_rotate},
    {in_rol_x_y, check_rotate},
    {in_sar_x, check_rotate},
    {in_sar_x_y, check_rotate},
    {in_str_x_string, check_str},
    {in_val_x, check_val},
    {in_default_x, check_default},
    {in_trunc_real, check_trunc_round},
    {in_round_real, check_trunc_round},
    {in_frac_real, check_best_real},
    {in_int_real, check_best_real},
    {in_exp_real, check_best_real},
    {in_cos_real, check_best_real},
    {in_arctan_real, check_best_real},
    {in_ln_real, check_best_real},
    {in_sin_real, check_best_real},
    {in_pi_real, check_pi},
    {in_abs_real, check_precise},
    {in_sqr_real, check_precise},
    {in_sqrt_real, check_precise},
    {in_fma_single, check_fma_minmax},
    {in_fma_double, check_fma_minmax},
    {in_fma_extended, check_fma_minmax},
    {in_fma_float128, check_fma_minmax},
    {in_max_single, check_fma_minmax},
    {in_max_double, check_fma_minmax},
    {in_min_single, check_fma_minmax},
    {in_min_double, check_fma_minmax},
    {in_min_dword, check_fma_minmax},
    {in_min_longint, check_fma_minmax},
    {in_max_dword, check_fma_minmax},
    {in_max_longint, check_fma_minmax},
};

tcheckrule find_rule(int32_t nr) {
  for (const tcheckrow& r : checkrules)
    if (r.nr == nr) return r.rule;
  return nullptr;
}

void typecheck_operand(tinlinenode& n) {
  // Pi and the frame intrinsics may come without an operand. A chain is checked through its own
  // method, which types its elements, while a bare operand takes the ordinary pass.
  if (!n.left) return;
  if (auto* paras = dyn_cast<tcallparanode>(n.left))
    paras->get_paratype();
  else
    typecheckpass(n.left);
}

// ---------------------------------------------------------------------------
// Folding

// An operand of a constant-only intrinsic; another kind than an ordinal
// constant is an error and counts as 0.
Tconstexprint const_operand(const tnode* p) {
  if (!p) return Tconstexprint(int64_t{0});
  if (const auto* c = dyn_cast<tordconstnode>(p)) return c->value;
  if (p->nodetype == realconstn)
    messagepos1(p->fileinfo, type_e_integerexpression, p->resultdef ? p->resultdef->Typename() : "");
  else
    messagepos(p->fileinfo, parser_e_illegalexpression);
  return Tconstexprint(int64_t{0});
}

// A negative value as its two's-complement bits of the width, so that a
// signed operand of that width folds to what the code computes.
Tconstexprint bits_of_width(const Tconstexprint& v, int width) {
  // As 16 bits, -1 becomes $FFFF. A value that is not negative is returned untouched, even if it
  // needs more bits than the width. Width 64 is a case of its own, because shifting a 64-bit
  // number by 64 is undefined in C++.
  if (!v.isnegative()) return v;
  return Tconstexprint(width >= 64 ? v.uvalue : v.uvalue & ((uint64_t{1} << width) - 1), false);
}

// The two halves of the width exchanged; a signed type reads the bits back
// as a signed value.
Tconstexprint swapped(const Tconstexprint& value, int width, const tdef* d) {
  const Tconstexprint v = bits_of_width(value, width);
  const int shift = width / 2;
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  // At width 16 the shift is 8 and the mask $FF, so $1234 becomes ($34 shl 8) + $12 = $3412.
  Tconstexprint r = ((v & Tconstexprint(mask)) << Tconstexprint(shift)) + (v >> Tconstexprint(shift));
  // Swapping $0080 gives $8000, whose top bit is set; a signed 16-bit type reads this back as
  // 32768 - 65536 = -32768. At width 64 the subtrahend cannot be formed in an int64_t, so the same
  // bits are relabelled as signed instead.
  if (!is_signed(d) || r.overflow || r.isnegative() || r.uvalue >> (width - 1) != 1) return r;
  return width >= 64 ? Tconstexprint(r.uvalue, true)
                     : Tconstexprint(static_cast<int64_t>(r.uvalue) - (int64_t{1} << width));
}

tnodeptr fold_const(tinlinenode& n, bool forinline) {
  if (!n.left) internalerror(200501231);
  const tnode* first = n.left.get();
  const tnode* second = nullptr;
  // Two-operand forms arrive as a chain and the others as a bare operand or a chain of one. A
  // missing second operand counts as 0, which leaves the single-operand cases unaffected.
  if (auto* c = dyn_cast<tcallparanode>(n.left)) {
    first = c->left.get();
    second = c->nextpara() ? c->nextpara()->left.get() : nullptr;
  }
  const Tconstexprint v = const_operand(first);
  const Tconstexprint v2 = second ? const_operand(second) : Tconstexprint(int64_t{0});
  tdef* vd = first->resultdef ? first->resultdef : s32inttype;
  switch (n.inlinenumber) {
    case in_const_sqr:
      return create_simplified_ord_const(Tconstexprint((v * v).uvalue, v.is_signed), n.resultdef, forinline,
                                         false);
    case in_const_abs:
      return create_simplified_ord_const(v.isnegative() ? -v : v, n.resultdef, forinline, false);
    case in_const_odd: return ordconst(v & Tconstexprint(1), pasbool1type, true);
    case in_const_ptr:
      if (v.isnegative() || v2.isnegative()) message(parser_e_rangecheckerrorwhile);
      // The first chain element is added as it stands and the second counts sixteenfold, as in a
      // real-mode address: 5 and 2 give 5 + 2 * 16 = 37.
      return cpointerconstnode.create(v.uvalue + v2.uvalue * 16, voidpointertype);
    case in_const_swap_word: return ordconst(swapped(v, 16, vd), vd, true);
    case in_const_swap_long: return ordconst(swapped(v, 32, vd), vd, true);
    case in_const_swap_qword: return ordconst(swapped(v, 64, vd), vd, true);
    case in_const_eh_return_data_regno: {
      // x0 to x3 carry the data of the exception handler on AArch64
      const int64_t regno = !v.isnegative() && v.uvalue <= 3 ? static_cast<int64_t>(v.uvalue) : -1;
      if (regno < 0) messagepos3(first->fileinfo, type_e_rangecheckerrorwhile, tostr(v), "0", "3");
      return genintconstnode(Tconstexprint(regno));
    }
    default: internalerror(88);
  }
}

tnodeptr fold_lohi(tinlinenode& n) {
  // The high halves are taken from the bit pattern of the operand's width, so that a negative
  // operand yields an unsigned result: Hi of the 16-bit value -2 is $FFFE shr 8 = $FF, which is
  // 255. Returning null for an operand that is no constant leaves the work to first_lo and
  // first_hi.
  const auto* c = dyn_cast<tordconstnode>(n.left);
  if (!c) return nullptr;
  const Tconstexprint v = c->value;
  switch (n.inlinenumber) {
    case in_lo_word: return ordconst(v & Tconstexprint(255), u8inttype, true);
    case in_hi_word: return ordconst(bits_of_width(v, 16) >> Tconstexprint(8), u8inttype, true);
    case in_lo_long: return ordconst(v & Tconstexprint(65535), u16inttype, true);
    case in_hi_long: return ordconst(bits_of_width(v, 32) >> Tconstexprint(16), u16inttype, true);
    case in_lo_qword: return ordconst(v & Tconstexprint(4294967295ULL), u32inttype, true);
    default: return ordconst(bits_of_width(v, 64) >> Tconstexprint(32), u32inttype, true);
  }
}

// The internal conversion of the operand that Ord gives for each
// ordinal kind; none for the integers, which are their own ordinal.
tdef* ord_target(tordtype t) {
  // The Pascal Booleans have 1 as their true value and map to unsigned types. The ByteBool family
  // may hold -1 for true, so its members map to the signed types of the same size; otherwise their
  // Ord would come out as 255 or a larger number.
  switch (t) {
    case pasbool1:
    case pasbool8:
    case uchar: return u8inttype;
    case pasbool16:
    case uwidechar: return u16inttype;
    case pasbool32: return u32inttype;
    case pasbool64: return u64inttype;
    case bool8bit: return s8inttype;
    case bool16bit: return s16inttype;
    case bool32bit: return s32inttype;
    case bool64bit: return s64inttype;
    default: return nullptr;
  }
}

tnodeptr fold_ord(tinlinenode& n) {
  tdef* d = n.left->resultdef;
  switch (kind_of(d)) {
    case pointerdef:
      if (!current_settings.modeswitches.contains(m_macpas)) return nullptr;
      return ctypeconvnode.create_internal(std::move(n.left), ptruinttype);
    case orddef: {
      const tordtype t = cast<torddef>(d)->ordtype;
      if (t == uvoid) {
        cgmessage(type_e_ordinalexpression);
        return nullptr;
      }
      // Without a target the operand itself replaces the node. After this routine no Ord is left
      // for an acceptable type, which is why pass_1 treats one as an internal error.
      tdef* target = ord_target(t);
      if (!target) return std::move(n.left);
      return ctypeconvnode.create_internal(std::move(n.left), target);
    }
    case enumdef: return ctypeconvnode.create_internal(std::move(n.left), s32inttype);
    case undefineddef: {
      // The ordinal of a type that is still open is not known, so a 0 stands in for it. The
      // nf_generic_para mark keeps it apart from a constant the program really contains.
      tnodeptr c = ordconst(Tconstexprint(0), s32inttype, false);
      c->flags.include(nf_generic_para);
      return c;
    }
    case errordef: return nullptr;
    default: internalerror(2019050513);
  }
}

tnodeptr fold_length(tinlinenode& n) {
  const tnode* o = n.left.get();
  const tdef* d = o->resultdef;
  if (const auto* s = dyn_cast<tstringconstnode>(o)) return ordconst(Tconstexprint(s->len), sinttype, true);
  // An array[2..5] has 5 - 2 + 1 = 4 elements. Open and dynamic arrays are left out, because the
  // bounds in their type do not tell how many elements exist at run time.
  if (isa<tarraydef>(d) && !is_special_array(d) && !is_dynamic_array(d)) {
    const auto* a = cast<tarraydef>(d);
    return ordconst(Tconstexprint(a->high_range - a->low_range + 1), sinttype, true);
  }
  if (is_anychar(d)) return ordconst(Tconstexprint(1), sinttype, true);
  return nullptr;
}

// The element of an enumeration with the value, as a constant.
tnodeptr enum_element(tenumdef* e, int64_t value) {
  if (!e->int2enumsym(value)) internalerror(309993);
  return cordconstnode.create(Tconstexprint(value), e, true);
}

// Gives the bound from the type itself: for a subrange 3..7 High is 7 and not the limit of the
// host type. For a set the caller passes the element type, so Low and High of a set are the bounds
// of what it may contain. A type that is neither ordinal nor enumeration is an internal error.
tnodeptr bound_of(tdef* d, bool high, tnode* operand) {
  if (auto* o = dyn_cast<torddef>(d)) {
    mark_read_unchecked(operand);
    tnodeptr c = ordconst(high ? o->high : o->low, d, true);
    typecheckpass(c);
    return c;
  }
  if (auto* e = dyn_cast<tenumdef>(d)) {
    mark_read_unchecked(operand);
    return enum_element(e, high ? e->max() : e->min());
  }
  internalerror(87);
}

tnodeptr fold_lowhigh(tinlinenode& n) {
  const bool high = n.inlinenumber == in_high_x;
  tdef* d = n.left->resultdef;
  switch (kind_of(d)) {
    case arraydef: {
      auto* a = cast<tarraydef>(d);
      if (!high) return ordconst(Tconstexprint(a->low_range), a->range_def, true);
      if (is_special_array(d) || is_dynamic_array(d)) return nullptr;
      return ordconst(Tconstexprint(a->high_range), a->range_def, true);
    }
    case stringdef: {
      const bool shortstr = is_shortstring(d);
      if (!high) {
        // Index 0 of a short string is its length byte, so Low is 0 there. In other strings the
        // first character has index 1, unless strings are switched to count from 0.
        const bool zerobased = shortstr || current_settings.localswitches.contains(ls_zerobasedstrings);
        return ordconst(Tconstexprint(zerobased ? 0 : 1), u8inttype, false);
      }
      if (!shortstr) return nullptr;
      // High of a short string is its declared capacity and not its current length: string[20]
      // gives 20 whatever it holds. Other strings were rewritten by check_lowhigh before this
      // point.
      return ordconst(Tconstexprint(cast<tstringdef>(d)->len), u8inttype, true);
    }
    case orddef:
    case enumdef: return bound_of(d, high, n.left.get());
    case setdef: return bound_of(cast<tsetdef>(d)->elementdef, high, n.left.get());
    case undefineddef: return ordconst(Tconstexprint(0), u8inttype, false);
    case errordef: return nullptr;
    default: internalerror(2019050512);
  }
}

// Succ(x + c) adjusts c; Succ of a constant is the next value.
tnodeptr fold_predsucc(tinlinenode& n, bool forinline) {
  const int64_t step = n.inlinenumber == in_succ_x ? 1 : -1;
  tnode* o = n.left.get();
  // The merge is made only without checks. With them, x + c and the step can each fail by
  // themselves, and one combined addition would hide an intermediate result that is out of range.
  if ((o->nodetype == addn || o->nodetype == subn) &&
      !range_or_overflow_checks(current_settings.localswitches)) {
    auto& b = cast<tbinarynode>(*o);
    auto adjustable = [&](const tnodeptr& c) {
      return c && c->nodetype == ordconstn && equal_defs(c->resultdef, n.resultdef);
    };
    // The constant is changed in place and the operand replaces the node. On the left its sign
    // does not matter: Succ(3 - x) becomes 4 - x and Pred(3 + x) becomes 2 + x.
    if (adjustable(b.left)) {
      node_as<tordconstnode>(b.left).value = node_as<tordconstnode>(b.left).value + Tconstexprint(step);
      return std::move(n.left);
    }
    if (adjustable(b.right)) {
      // On the right side of a subtraction the step turns round: Succ(x - 3) becomes x - 2, so 1
      // is taken from the constant, while Succ(x + 3) becomes x + 4.
      const int64_t d = o->nodetype == addn ? step : -step;
      node_as<tordconstnode>(b.right).value = node_as<tordconstnode>(b.right).value + Tconstexprint(d);
      return std::move(n.left);
    }
  }
  const auto* c = dyn_cast<tordconstnode>(o);
  if (!c) return nullptr;
  const Tconstexprint v = c->value + Tconstexprint(step);
  // A value the optimiser found steps out of its type at run time (with the
  // check of {$R+}).
  if (!n.flags.contains(nf_internal) &&
      !may_fold_to(&n, v, is_integer(o->resultdef) ? n.resultdef : o->resultdef))
    return nullptr;
  tnodeptr r;
  // The compiler's own step wraps silently, because a loop may step past the last value of its
  // variable's type. Characters, Booleans and enumerations are range-checked in their own type.
  // Integers take the route shared with other folded integer results, where the range check
  // depends on the node's own switch.
  if (n.flags.contains(nf_internal))
    r = wrapped_ordconst(v, n.resultdef);
  else if (!is_integer(o->resultdef))
    r = ordconst(v, o->resultdef, true);
  else
    r = create_simplified_ord_const(v, n.resultdef, forinline, n.localswitches.contains(ls_check_range));
  if (n.flags.contains(nf_internal)) r->flags.include(nf_internal);
  return r;
}

tnodeptr fold_abs_long(tinlinenode& n) {
  const auto* c = dyn_cast<tordconstnode>(n.left);
  if (!c) return nullptr;
  const Tconstexprint v = c->value;
  const Tconstexprint r = v.isnegative() ? -v : v;
  // The lowest value of a signed type has no positive counterpart: the absolute value of -128 is
  // 128, which an 8-bit signed type cannot hold. When the value may not be folded, the node stays
  // and the work is left to run time.
  if (!may_fold_to(&n, r, n.resultdef)) return nullptr;
  return ordconst(r, n.resultdef, false);
}

tnodeptr fold_assigned(tinlinenode& n) {
  tnodeptr& a = operand_place(n);
  // Only constants and nil are turned into a comparison this early. A variable stays an Assigned
  // node until first_assigned builds the same kind of comparison in the first pass.
  if (!is_constnode(a.get()) && a->nodetype != niln) return nullptr;
  return caddnode.create(unequaln, std::move(a), cnilnode.create());
}

// The width in bits of a type of 1, 2, 4 or 8 bytes; internal error err
// for another size.
int64_t width_of(const tdef* d, int64_t err) {
  const int64_t size = d->size();
  if (size != 1 && size != 2 && size != 4 && size != 8) internalerror(err);
  return size * 8;
}

// The full width is tested apart because shifting by 64 is undefined in C++. For 8 the result is
// 256 - 1 = $FF.
uint64_t mask_of(int64_t width) { return width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

tnodeptr fold_bitscan(tinlinenode& n) {
  const tnode* o = operand_place(n).get();
  const auto* c = dyn_cast<tordconstnode>(o);
  if (!c) return nullptr;
  const uint64_t v = c->value.uvalue;
  if (n.inlinenumber == in_popcnt_x)
    return ordconst(Tconstexprint(static_cast<int64_t>(__builtin_popcountll(v))), n.resultdef, false);
  const bool forward = n.inlinenumber == in_bsf_x;
  const int64_t width = width_of(o->resultdef, forward ? 2017042401 : 2017042402);
  // The mask drops sign bits beyond the operand's width: -1 in an 8-bit operand is $FF, so its
  // highest set bit is 7 and not 63. For 12, binary 1100, the forward scan gives 2 and the reverse
  // one 63 - 60 = 3. Zero has no set bit and keeps the 255; the built-in functions are undefined
  // for it, so it must be tested first.
  const uint64_t bits = v & mask_of(width);
  int64_t index = 255;
  if (bits != 0) index = forward ? __builtin_ctzll(bits) : 63 - __builtin_clzll(bits);
  return ordconst(Tconstexprint(index), n.resultdef, false);
}

// The bits pushed out at one end come back at the other: $81 rotated right by 1 at width 8 is $40
// combined with $81 shl 7, masked to $C0. The count must lie below the width. A count of 0 returns
// early, since the opposite shift would then be by the full width, which is undefined at 64.
uint64_t rotated(uint64_t v, int64_t count, int64_t width, bool right) {
  const uint64_t mask = mask_of(width);
  v &= mask;
  if (count == 0) return v;
  const uint64_t r = right ? (v >> count) | (v << (width - count)) : (v << count) | (v >> (width - count));
  return r & mask;
}

// A logical shift of the value within the width, the vacated bits filled
// with ones when the stored value is negative.
uint64_t shifted_arithmetic(const Tconstexprint& v, int64_t count, int64_t width) {
  const uint64_t mask = mask_of(width);
  uint64_t r = (v.uvalue & mask) >> count;
  // For -8 at width 8 and a count of 1, the pattern $F8 becomes $7C; the vacated bits are $FF
  // without $7F, that is $80, and together they give $FC, the pattern of -4.
  if (v.isnegative()) r |= mask & ~(mask >> count);
  return r & mask;
}

// The rotations and arithmetic shifts of constants, and the identities of
// a count of 0 and of values that no rotation changes.
tnodeptr fold_rotate(tinlinenode& n, bool forinline) {
  const int32_t nr = n.inlinenumber;
  const bool sar = nr == in_sar_x || nr == in_sar_x_y;
  tcallparanode* pv = shift_value(n);
  tnodeptr& value = pv ? pv->left : operand_place(n);
  tnode* count = pv ? chain_of(n)->left.get() : nullptr;
  const int64_t width = width_of(value->resultdef, 2017050101);
  const uint64_t mask = mask_of(width);
  const bool valueconst = value->nodetype == ordconstn;
  // A missing count means the one-operand form, which moves by 1, so it is as good as a constant.
  const bool countconst = !count || count->nodetype == ordconstn;
  // With an unknown count only two values can be folded: no bits set and all bits set, which look
  // the same after any rotation or arithmetic shift. Folding drops the count expression, so it
  // must have no side effects unless the highest optimisation level permits losing them.
  if (valueconst && !countconst) {
    const uint64_t v = cast<tordconstnode>(*value).value.uvalue & mask;
    const bool unchanged = v == 0 || v == mask;
    if (!unchanged ||
        (!current_settings.optimizerswitches.contains(cs_opt_level4) && might_have_sideeffects(count)))
      return nullptr;
    if (sar && v == mask) return ordconst(Tconstexprint(int64_t{-1}), n.resultdef, true);
    return ordconst(Tconstexprint(v), n.resultdef, true);
  }
  if (!countconst) return nullptr;
  int64_t c = count ? cast<tordconstnode>(count)->value.svalue() : 1;
  if (forinline) c &= sar ? (width == 64 ? 63 : 31) : width - 1;
  // When the value is unknown, only a count of 0 can be folded, and then the value itself replaces
  // the node. Both branches above and below depend on the count being constant by now.
  if (!valueconst) return c == 0 ? std::move(value) : nullptr;
  c &= width - 1;
  const Tconstexprint& v = cast<tordconstnode>(*value).value;
  if (c == 0) return ordconst(v, value->resultdef, false);
  const uint64_t r =
      sar ? shifted_arithmetic(v, c, width) : rotated(v.uvalue, c, width, nr == in_ror_x || nr == in_ror_x_y);
  // The result is built as an unsigned pattern and then fitted into the type of the value, so that
  // $FC in a signed 8-bit type becomes -4.
  Tconstexprint result(r, false);
  adaptrange(value->resultdef, result, rc_no);
  return ordconst(result, value->resultdef, false);
}

// ---------------------------------------------------------------------------
// The first pass

// The value of a constant argument of a floating-point function.
double real_operand(const tnode* p) {
  if (const auto* r = dyn_cast<trealconstnode>(p)) return r->value;
  if (const auto* c = dyn_cast<tordconstnode>(p)) return static_cast<double>(c->value);
  internalerror(309992);
}

tnodeptr bestreal(double v) { return crealconstnode.create(v, *pbestrealtype); }

// Trunc and Round of a constant: the limits of Int64, else the message and 1.
tnodeptr fold_to_int64(double v, bool rounded) {
  constexpr double two63 = 9223372036854775808.0;
  // 2^63 is exact as a double, while 2^63 - 1 is not and would round up to it, so the upper test
  // uses the first value that is too large. The test has to come before the cast below, which is
  // undefined in C++ for a value outside the range.
  if (v >= two63 || v <= -two63) {
    message3(type_e_rangecheckerrorwhile, realtostr(v),
             rounded ? "-9223372036854775808.49.." : "-9223372036854775808.0",
             rounded ? "9223372036854775807.49.." : "9223372036854775807.99..");
    return ordconst(Tconstexprint(int64_t{1}), s64inttype, false);
  }
  // nearbyint follows the rounding mode in force, which by default takes halves to the even
  // neighbour: Round(2.5) is 2 and Round(3.5) is 4. Trunc drops the fraction towards zero, so -2.7
  // becomes -2.
  const double r = rounded ? std::nearbyint(v) : std::trunc(v);
  return ordconst(Tconstexprint(static_cast<int64_t>(r)), s64inttype, true);
}

// A constant argument out of the domain of Sqrt or Ln: 0 and the message
// with floating-point range checks, else the IEEE result.
tnodeptr out_of_domain(double ieee) {
  if (floating_point_range_check_error()) {
    message(type_e_illegalconstantpassed);
    return bestreal(0.0);
  }
  return bestreal(ieee);
}

// Whether folding the function of the constant v reports an error.
bool real_fold_fails(int32_t nr, double v) {
  constexpr double two63 = 9223372036854775808.0;
  // The conditions repeat those under which fold_real and its helpers give an error, and the two
  // have to be changed together. Exp is simply computed and compared: exp(1000) exceeds the range
  // of a double and comes out as HUGE_VAL.
  switch (nr) {
    case in_trunc_real:
    case in_round_real: return v >= two63 || v <= -two63;
    case in_exp_real: return std::exp(v) == HUGE_VAL && floating_point_range_check_error();
    case in_sqrt_real: return v < 0 && floating_point_range_check_error();
    case in_ln_real: return v <= 0 && floating_point_range_check_error();
    default: return false;
  }
}

tnodeptr fold_real(tinlinenode& n, bool forinline) {
  // Pi becomes a number at once only inside a constant declaration, where a constant is required.
  // Elsewhere the node stays until first_pi. It is handled before the operand is looked at,
  // because it has none.
  if (n.inlinenumber == in_pi_real) return block_type == bt_const ? bestreal(M_PI) : nullptr;
  const tnode* a = operand_place(n).get();
  if (!a || !is_const_operand(a)) return nullptr;
  const double v = real_operand(a);
  // A value the optimiser found that the function reports an error for is
  // left to run time.
  if (has_propagated_operand(&n) && real_fold_fails(n.inlinenumber, v)) return nullptr;
  switch (n.inlinenumber) {
    case in_trunc_real: return fold_to_int64(v, false);
    case in_round_real: return forinline ? nullptr : fold_to_int64(v, true);
    case in_frac_real: return bestreal(v - std::trunc(v));
    case in_int_real: return bestreal(std::trunc(v));
    case in_exp_real: {
      const double r = std::exp(v);
      if (r == HUGE_VAL && floating_point_range_check_error()) {
        message(parser_e_rangecheckerrorwhile);
        return bestreal(0.0);
      }
      return bestreal(r);
    }
    case in_cos_real: return bestreal(std::cos(v));
    case in_sin_real: return bestreal(std::sin(v));
    case in_arctan_real: return bestreal(std::atan(v));
    case in_abs_real: return bestreal(std::fabs(v));
    case in_sqr_real: return bestreal(v * v);
    case in_sqrt_real: return v < 0 ? out_of_domain(std::numeric_limits<double>::quiet_NaN()) : bestreal(std::sqrt(v));
    case in_ln_real:
      // Zero and negative arguments are kept apart since their IEEE results differ: minus infinity
      // at zero and a NaN below it.
      if (v == 0) return out_of_domain(-HUGE_VAL);
      if (v < 0) return out_of_domain(std::numeric_limits<double>::quiet_NaN());
      return bestreal(std::log(v));
    default: return nullptr;
  }
}

tnodeptr first_lo(tinlinenode& n) {
  // Narrowing by an internal conversion to the type of half the width keeps the low bits, which is
  // what Lo means: $1234 becomes $34.
  tnodeptr r = ctypeconvnode.create_internal(std::move(n.left), n.resultdef);
  firstpass(r);
  return r;
}

tnodeptr first_hi(tinlinenode& n) {
  // The shift brings the upper half down and the conversion then cuts the result to the half
  // width: Hi of $1234 is $1234 shr 8 = $12. The counts 8, 16 and 32 belong to operands of 16, 32
  // and 64 bits.
  const int64_t bits = n.inlinenumber == in_hi_word ? 8 : n.inlinenumber == in_hi_long ? 16 : 32;
  tnodeptr sh = cshlshrnode.create(shrn, std::move(n.left), ordconst(Tconstexprint(bits), sinttype, false));
  tnodeptr r = ctypeconvnode.create_internal(std::move(sh), n.resultdef);
  firstpass(r);
  return r;
}

// SizeOf and TypeOf of an object or class: the size field of its class
// record or the class record's address.
tnodeptr first_class_record(tinlinenode& n) {
  n.expectloc = LOC_REGISTER;
  tdef* d = n.left->resultdef;
  tnodeptr start;
  // Both intrinsics start from the address of the class record. An object type needs a node that
  // loads this address, while a class reference already is the address. A type that is still open
  // keeps the node, as its record cannot be named yet.
  switch (d->typ) {
    case objectdef: start = cloadvmtaddrnode.create(std::move(n.left)); break;
    case classrefdef: start = std::move(n.left); break;
    case undefineddef: return nullptr;
    default: internalerror(2015122702);
  }
  if (n.inlinenumber == in_typeof_x) return ctypeconvnode.create_internal(std::move(start), voidpointertype);
  // The instance size is the first field of every class record.
  return cderefnode.create(
      ctypeconvnode.create_internal(std::move(start), tpointerdef::getreusable(sizesinttype)));
}

// GetTypeKind(T): the element of TTypeKind for T's kind.
tnodeptr first_gettypekind(tinlinenode& n) {
  auto* kinds = cast<tenumdef>(n.resultdef);
  // The kind is looked up as a value of the enumeration that serves as the result type, so the
  // numbers from get_typekind must agree with the element values of that enumeration. A number
  // without an element ends in an internal error.
  const auto kind = static_cast<int64_t>(get_typekind(operand_place(n)->resultdef));
  tenumsym* sym = kinds->int2enumsym(kind);
  if (!sym) internalerror(2017081101);
  return genenumnode(sym);
}

// Succ and Pred with checking on: a checked addition in a type that holds
// the result's range.
tnodeptr first_predsucc(tinlinenode& n) {
  n.expectloc = LOC_REGISTER;
  if (!range_or_overflow_checks(current_settings.localswitches) || n.flags.contains(nf_internal))
    return nullptr;
  tdef* d = n.left->resultdef;
  tnodeptr one = ordconst(Tconstexprint(1), d, false);
  typecheckpass(one);
  tnodeptr operand = std::move(n.left);
  // Characters, Booleans and enumerations cannot be operands of an addition, so both sides are
  // first taken as native integers.
  if (!is_integer(d)) {
    inserttypeconv_internal(one, sinttype);
    inserttypeconv_internal(operand, sinttype);
  }
  tnodeptr sum =
      caddnode.create(n.inlinenumber == in_succ_x ? addn : subn, std::move(operand), std::move(one));
  // The conversion after the sum carries the range check. For a type that is no integer it goes to
  // a 64-bit subrange with the bounds of the result type: Succ(True) yields 2, which lies outside
  // 0..1 and is caught. The internal conversion that follows only restores the type.
  if (is_integer(n.resultdef))
    sum = ctypeconvnode.create(std::move(sum), n.resultdef);
  else
    sum = ctypeconvnode.create(
        std::move(sum), corddef.create(s64bit, get_min_value(n.resultdef), get_max_value(n.resultdef), true));
  tnodeptr r = ctypeconvnode.create_internal(std::move(sum), n.resultdef);
  firstpass(r);
  return r;
}

}  // namespace

tnodeptr tinlinenode::pass_typecheck() {
  // The operands come first, because the rules read their result types and these exist only after
  // the operands have been checked.
  typecheck_operand(*this);
  tnodeptr r;
  if (!flags.contains(nf_inlineconst)) {
    // These statements are lowered completely here, with the operands moved into a new block or
    // call, so they return without going through simplify.
    if (inlinenumber == in_write_x || inlinenumber == in_writeln_x || inlinenumber == in_read_x ||
        inlinenumber == in_readln_x || inlinenumber == in_writestr_x || inlinenumber == in_readstr_x)
      return handle_read_write();
    if (inlinenumber == in_reset_typedfile || inlinenumber == in_rewrite_typedfile ||
        inlinenumber == in_reset_typedfile_name || inlinenumber == in_rewrite_typedfile_name)
      return handle_reset_rewrite_typed();
    if (inlinenumber == in_seg_x) return typecheck_seg();
    tcheckrule rule = find_rule(inlinenumber);
    if (!rule) return pass_typecheck_cpu();
    r = measure_slice(*this);
    if (!r) r = rule(*this);
  }
  // Folding is skipped once an error is pending. fold_ord and fold_lowhigh answer a type they do
  // not expect with an internal error, and a rejected operand could bring them such a type.
  if (!r && !codegenerror) r = simplify(false);
  return r;
}

tnodeptr tinlinenode::simplify(bool forinline) {
  if (flags.contains(nf_inlineconst)) return fold_const(*this, forinline);
  // Pi and a disabled Assert fold without an operand.
  if (!left && inlinenumber != in_assert_x_y && inlinenumber != in_pi_real) return nullptr;
  switch (inlinenumber) {
    case in_lo_word:
    case in_hi_word:
    case in_lo_long:
    case in_hi_long:
    case in_lo_qword:
    case in_hi_qword: return fold_lohi(*this);
    case in_ord_x: return fold_ord(*this);
    case in_chr_byte: {
      // A variable is range-checked against 0..255 under {$R+}.
      tnodeptr code = std::move(left);
      if (!is_constintnode(code.get()) && localswitches.contains(ls_check_range) && is_integer(code->resultdef))
        code = ctypeconvnode.create(std::move(code), u8inttype);
      return ctypeconvnode.create_internal(std::move(code), cansichartype);
    }
    case in_length_x: return fold_length(*this);
    case in_low_x:
    case in_high_x: return fold_lowhigh(*this);
    case in_pred_x:
    case in_succ_x: return fold_predsucc(*this, forinline);
    case in_abs_long: return fold_abs_long(*this);
    case in_assigned_x: return fold_assigned(*this);
    case in_bsf_x:
    case in_bsr_x:
    case in_popcnt_x: return fold_bitscan(*this);
    case in_ror_x:
    case in_ror_x_y:
    case in_rol_x:
    case in_rol_x_y:
    case in_sar_x:
    case in_sar_x_y: return fold_rotate(*this, forinline);
    case in_assert_x_y:
      // The Assert's own switch: an inlined copy is simplified where the
      // caller's switches hold.
      if (!localswitches.contains(ls_do_assertion)) return cnothingnode.create();
      return nullptr;
    case in_trunc_real:
    case in_round_real:
    case in_frac_real:
    case in_int_real:
    case in_exp_real:
    case in_cos_real:
    case in_sin_real:
    case in_arctan_real:
    case in_abs_real:
    case in_sqr_real:
    case in_sqrt_real:
    case in_ln_real:
    case in_pi_real: return fold_real(*this, forinline);
    default: return nullptr;
  }
}

tnodeptr tinlinenode::pass_1() {
  // The operands pass first, since the lowering below reads their expected locations and the node
  // kinds they end up with.
  if (left) {
    if (auto* paras = dyn_cast<tcallparanode>(left))
      paras->firstcallparan();
    else
      firstpass(left);
  }
  if (flags.contains(nf_inlineconst)) internalerror(200104044);
  switch (inlinenumber) {
    case in_lo_word:
    case in_lo_long:
    case in_lo_qword: return first_lo(*this);
    case in_hi_word:
    case in_hi_long:
    case in_hi_qword: return first_hi(*this);
    case in_ord_x:
    case in_chr_byte: internalerror(200104045);
    case in_length_x: return first_length();
    case in_write_x:
    case in_writeln_x:
    case in_read_x:
    case in_readln_x:
    case in_str_x_string:
    case in_val_x: internalerror(2001082302);
    case in_sizeof_x:
    case in_typeof_x: return first_class_record(*this);
    case in_typeinfo_x: {
      // A class named in an expression is its class record's load.
      tdef* d = left->resultdef;
      // In that form the operand's type is the class reference, while the information wanted is
      // that of the class it refers to.
      if (left->nodetype == loadvmtaddrn && isa<tclassrefdef>(d)) d = cast<tclassrefdef>(d)->pointeddef;
      return caddrnode.create_internal(crttinode.create(cast<tstoreddef>(d), fullrtti, 0));
    }
    case in_gettypekind_x: return first_gettypekind(*this);
    case in_ismanagedtype_x:
      return cordconstnode.create(Tconstexprint(operand_place(*this)->resultdef->needs_inittable() ? 1 : 0),
                                  resultdef, false);
    case in_slice_x:
      // A slice is consumed by the open-array parameter it is passed to;
      // anywhere else it has no value.
      cgmessagepos(fileinfo, parser_e_slicecannotusedoutside);
      return nullptr;
    case in_ofs_x: internalerror(2000101002);
    case in_initialize_x:
    // Nothing is lowered for these two; the node is kept as a statement without a value.
    case in_finalize_x: return keep(LOC_VOID);
    case in_low_x: internalerror(200104047);
    case in_high_x: return first_high();
    case in_seg_x: return first_seg();
    case in_pred_x:
    case in_succ_x: return first_predsucc(*this);
    case in_inc_x:
    case in_dec_x: return first_incdec();
    case in_include_x_y:
    case in_exclude_x_y: return first_includeexclude();
    case in_and_assign_x_y:
    case in_or_assign_x_y:
    case in_xor_assign_x_y:
    case in_sar_assign_x_y:
    case in_shl_assign_x_y:
    case in_shr_assign_x_y:
    case in_rol_assign_x_y:
    case in_ror_assign_x_y: {
      // The variable is changed where it lives.
      auto* value = cast<tcallparanode>(left.get());
      return keep(value->nextpara()->left->expectloc);
    }
    case in_neg_assign_x:
    case in_not_assign_x: return keep(operand_place(*this)->expectloc);
    case in_pack_x_y_z:
    case in_unpack_x_y_z: return first_pack_unpack();
    case in_abs_long: return first_abs_long();
    case in_assigned_x: return first_assigned();
    case in_new_x: return first_new();
    case in_assert_x_y: return first_assert();
    case in_unaligned_x:
    case in_aligned_x:
    case in_volatile_x: return keep(operand_place(*this)->expectloc);
    case in_get_frame: return first_get_frame();
    case in_get_caller_addr:
    case in_get_caller_frame:
    case in_ror_x:
    case in_ror_x_y:
    case in_rol_x:
    case in_rol_x_y: return keep(LOC_REGISTER);
    case in_sar_x:
    case in_sar_x_y: return first_sar();
    case in_bsf_x:
    case in_bsr_x: return first_bitscan();
    case in_popcnt_x: return first_popcnt();
    case in_prefetch_var: return keep(LOC_VOID);
    case in_trunc_real: return first_trunc_real();
    case in_round_real: return first_round_real();
    case in_frac_real: return first_frac_real();
    case in_int_real: return first_int_real();
    case in_exp_real: return first_exp_real();
    case in_cos_real: return first_cos_real();
    case in_pi_real: return first_pi();
    case in_abs_real: return first_abs_real();
    case in_sqr_real: return first_sqr_real();
    case in_sqrt_real: return first_sqrt_real();
    case in_arctan_real: return first_arctan_real();
    case in_ln_real: return first_ln_real();
    case in_sin_real: return first_sin_real();
    case in_fma_single:
    case in_fma_double:
    case in_fma_extended:
    case in_fma_float128: return first_fma();
    case in_max_single:
    case in_max_double:
    case in_min_single:
    case in_min_double:
    case in_min_dword:
    case in_min_longint:
    case in_max_dword:
    case in_max_longint: return first_minmax();
    case in_isconstvalue_x:
      // The question is answered after the operand's own first pass, so an operand that was folded
      // there counts as constant.
      return cordconstnode.create(Tconstexprint(is_constnode(operand_place(*this).get()) ? 1 : 0), resultdef,
                                  false);
    default: return first_cpu();
  }
}

void tinlinenode::mark_write() {
  // Unaligned and Aligned may stand on the left of an assignment. The write is then passed on to
  // the variable inside the chain, which would otherwise look as if it were only read.
  if ((inlinenumber == in_unaligned_x || inlinenumber == in_aligned_x) &&
      isa_and_nonnull<tcallparanode>(left.get()))
    cast<tcallparanode>(left)->left->mark_write();
}

bool tinlinenode::docompare(const tnode* p) const {
  // The same operand does not make two intrinsics equal: Lo(x) and Hi(x) differ only in their
  // number. Without this test they could be taken for one common expression.
  return tunarynode::docompare(p) && inlinenumber == cast<tinlinenode>(p)->inlinenumber;
}

tnodeptr tinlinenode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  // The base class knows nothing of the intrinsic number, and createforcopy starts from a blank
  // node, so the number has to be carried over here or the copy would be a different intrinsic.
  node_as<tinlinenode>(p).inlinenumber = inlinenumber;
  return p;
}

void tinlinenode::printnodeinfo(std::ostream& t) const {
  tunarynode::printnodeinfo(t);
  t << ", inlinenumber = " << inlinenumber2str(inlinenumber);
}

bool tinlinenode::may_have_sideeffect_norecurse() const {
  // The pairs are raw intrinsic numbers with both ends included, so renumbering intrinsics means
  // adapting this table as well. Only the node itself is judged, not its operands. An Assert
  // counts only while its own switch is on, because simplify removes it otherwise.
  static constexpr std::pair<int32_t, int32_t> ranges[] = {{14, 17}, {20, 20}, {24, 26},
                                                           {32, 40}, {44, 52}, {84, 95}};
  for (const auto& [lo, hi] : ranges)
    if (inlinenumber >= lo && inlinenumber <= hi) return true;
  return inlinenumber == in_assert_x_y && localswitches.contains(ls_do_assertion);
}

tnodeptr tinlinenode::keep(TCGLoc loc) {
  // Ends the first pass without a replacement: the null result keeps the node, and the location
  // says where its value is expected to be.
  expectloc = loc;
  return nullptr;
}

// Reached by a number that has no row in the rule table. This class knows no processor-specific
// intrinsics, so such a number is an internal error.
tnodeptr tinlinenode::pass_typecheck_cpu() { internalerror(2017110102); }

tnodeptr tinlinenode::first_sqr_real() { internalerror(2011092401); }

tnodeptr tinlinenode::typecheck_seg() {
  // Seg is a constant 0 here, as there are no segments in a flat address space, and the operand is
  // only marked as used. Since the node is replaced during the type check, first_seg treats a call
  // as an internal error.
  set_varstate(left.get(), vs_read, {});
  return cordconstnode.create(Tconstexprint(0), s32inttype, false);
}

tnodeptr tinlinenode::first_seg() { internalerror(200104046); }

tnodeptr tinlinenode::first_cpu() { internalerror(2017110101); }

tnodeptr tinlinenode::first_pack_unpack() {
  const bool pack = inlinenumber == in_pack_x_y_z;
  tpackargs a = pack_arguments(*this);
  auto* pd = cast<tarraydef>(a.packed->left->resultdef);
  auto* ud = cast<tarraydef>(a.unpacked->left->resultdef);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // Each argument with side effects is evaluated once, in written order:
  // an array through its address, the index as its value.
  std::vector<ttempcreatenode*> temps;
  for (tcallparanode* p = chain_of(*this); p; p = p->nextpara()) {
    if (!might_have_sideeffects(p->left.get())) continue;
    tdef* def = p->left->resultdef;
    const bool array = p != a.index;
    tdef* tempdef = array ? tpointerdef::getreusable(def) : def;
    auto t = ctempcreatenode.create(tempdef, tempdef->size(), tt_persistent, true);
    ttempcreatenode* temp = t.get();
    addstatement(last, std::move(t));
    tnodeptr value = array ? caddrnode.create_internal(std::move(p->left)) : std::move(p->left);
    addstatement(last, cassignmentnode.create(ctemprefnode.create(temp), std::move(value)));
    // The packed, unpacked and index pointers refer to the chain elements, so they see the
    // replacement too. From here on an argument with side effects is only a read of its temporary,
    // which may be copied as often as the loop needs.
    p->left = ctemprefnode.create(temp);
    if (array) p->left = cderefnode.create(std::move(p->left));
    typecheckpass(p->left);
    temps.push_back(temp);
  }
  auto loopvar = ctempcreatenode.create(pd->range_def, pd->range_def->size(), tt_persistent, true);
  ttempcreatenode* lv = loopvar.get();
  addstatement(last, std::move(loopvar));
  // U[I - low(P) + k] for P[k].
  tdef* indexrange = corddef.create(cast<torddef>(sinttype)->ordtype, Tconstexprint(ud->low_range),
                                    Tconstexprint(ud->high_range), true);
  // With a packed array 1..4 and the index 5, the loop value 1 addresses element 5 - 1 + 1 = 5 and
  // the loop value 4 element 8. The sum is formed in native integers, then converted to the
  // unpacked bounds, where a range check can act, and last to the array's index type, which may be
  // an enumeration.
  tnodeptr idx = caddnode.create(
      addn,
      caddnode.create(subn, ctypeconvnode.create_internal(a.index->left->getcopy(), sinttype),
                      cordconstnode.create(Tconstexprint(pd->low_range), sinttype, true)),
      ctypeconvnode.create_internal(ctemprefnode.create(lv), sinttype));
  idx = ctypeconvnode.create(std::move(idx), indexrange);
  idx = ctypeconvnode.create_explicit(std::move(idx), ud->range_def);
  tnodeptr uelem = cvecnode.create(a.unpacked->left->getcopy(), std::move(idx));
  tnodeptr pelem = cvecnode.create(a.packed->left->getcopy(), ctemprefnode.create(lv));
  tnodeptr body = pack ? tnodeptr(cassignmentnode.create(std::move(pelem), std::move(uelem)))
                       : tnodeptr(cassignmentnode.create(std::move(uelem), std::move(pelem)));
  // The loop runs over the whole packed array, since its length decides how much is copied. Low
  // and High are built as intrinsics on copies and get resolved when the block is checked.
  tnodeptr low = cinlinenode.create(in_low_x, false, a.packed->left->getcopy());
  tnodeptr high = cinlinenode.create(in_high_x, false, a.packed->left->getcopy());
  addstatement(last, cfornode.create(ctemprefnode.create(lv), std::move(low), std::move(high), std::move(body),
                                     false));
  // The temporaries are released only after the loop, whose body still reads the addresses and the
  // index from them.
  addstatement(last, ctempdeletenode.create(lv));
  for (ttempcreatenode* t : temps) addstatement(last, ctempdeletenode.create(t));
  return block;
}

tnodeptr tinlinenode::first_pi() { return crealconstnode.create(M_PI, *pbestrealtype); }

tnodeptr tinlinenode::real_helper_call(const char* name, bool checkfpu) {
  // The operand is moved into the call, so the caller has to return the call or something built
  // around it. checkfpu marks the call for a check of floating-point exceptions; among the users
  // here only Arctan goes without.
  tnodeptr arg = std::move(operand_place(*this));
  auto call = ccallnode.createintern(name, ccallparanode.create(std::move(arg), nullptr));
  if (checkfpu) call->callflags.include(cf_check_fpu_exceptions);
  return call;
}

tnodeptr tinlinenode::first_arctan_real() { return real_helper_call("zrk_arctan_real", false); }

tnodeptr tinlinenode::first_abs_real() {
  // Abs and Sqrt have the precision of their argument as result type, as set by check_precise, so
  // the helper's result is converted back to it. The other functions do not need this step.
  return ctypeconvnode.create(real_helper_call("zrk_abs_real", true), resultdef);
}

tnodeptr tinlinenode::first_sqrt_real() {
  if (current_settings.module_switches.contains(ms_fpu_emulation)) {
    tdef* a = operand_def(*this);
    const char* name;
    const char* rec;
    if (is_single(a)) {
      name = "float32_sqrt";
      rec = "FLOAT32REC";
    } else if (is_double(a)) {
      name = "float64_sqrt";
      rec = "FLOAT64";
    } else {
      internalerror(2014052101);
    }
    // The emulation routines take the number as a record from the system unit, so argument and
    // result pass through internal conversions, which leave the bits alone. Only Single and Double
    // have such a routine; another argument type is an internal error.
    tnodeptr arg = ctypeconvnode.create_internal(std::move(operand_place(*this)), search_system_type(rec)->typedef_);
    tnodeptr call = ccallnode.createintern(name, ccallparanode.create(std::move(arg), nullptr));
    return ctypeconvnode.create_internal(std::move(call), resultdef);
  }
  return ctypeconvnode.create(real_helper_call("zrk_sqrt_real", true), resultdef);
}

tnodeptr tinlinenode::first_ln_real() { return real_helper_call("zrk_ln_real", true); }

tnodeptr tinlinenode::first_cos_real() { return real_helper_call("zrk_cos_real", true); }

tnodeptr tinlinenode::first_sin_real() { return real_helper_call("zrk_sin_real", true); }

tnodeptr tinlinenode::first_exp_real() { return real_helper_call("zrk_exp_real", true); }

tnodeptr tinlinenode::first_frac_real() { return real_helper_call("zrk_frac_real", true); }

tnodeptr tinlinenode::first_round_real() { return real_helper_call("zrk_round_real", true); }

tnodeptr tinlinenode::first_trunc_real() { return real_helper_call("zrk_trunc_real", true); }

tnodeptr tinlinenode::first_int_real() { return real_helper_call("zrk_int_real", true); }

tnodeptr tinlinenode::first_incdec() {
  expectloc = LOC_VOID;
  auto* var = cast<tcallparanode>(left.get());
  // The node's own switches decide, so an inlined copy keeps the checking of the routine it came
  // from. Pointers are never expanded into a checked sum, and neither is anything else when
  // checking is off.
  if (range_or_overflow_checks(localswitches) && var->left->resultdef->typ != pointerdef)
    return getaddsub_for_incdec();
  return nullptr;
}

// Inc and Dec with checking: the variable := the checked sum, its address
// evaluated once when it costs more than a simple access.
tnodeptr tinlinenode::getaddsub_for_incdec() {
  auto* var = cast<tcallparanode>(left.get());
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  tnodeptr step;
  if (tcallparanode* s = var->nextpara()) {
    if (s->nextpara()) cgmessage(parser_e_illegalexpression);
    step = std::move(s->left);
  } else {
    step = cordconstnode.create(Tconstexprint(1), var->left->resultdef, false);
  }
  typecheckpass(step);
  tdef* vardef = var->left->resultdef;
  ttempcreatenode* addrtemp = nullptr;
  tnodeptr target;
  // The target occurs twice in the result, once read and once written. Up to a complexity of 3 it
  // is simply copied; beyond that its address is taken once into a temporary, and both places go
  // through that address.
  if (node_complexity(var->left.get()) > 3) {
    auto t = ctempcreatenode.create(voidpointertype, voidpointertype->size(), tt_persistent, true);
    addrtemp = t.get();
    addstatement(last, std::move(t));
    addstatement(last, cassignmentnode.create(ctemprefnode.create(addrtemp),
                                              caddrnode.create_internal(var->left->getcopy())));
    target = ctypeconvnode.create_internal(cderefnode.create(ctemprefnode.create(addrtemp)), vardef);
  } else {
    target = var->left->getcopy();
  }
  tnodeptr dest = target->getcopy();
  // The copies carry marks from passes that already ran on the original. They are cleared so that
  // the new assignment is processed afresh, with the destination written and the operand only
  // read.
  node_reset_flags(dest, {nf_pass1_done, nf_modify});
  // The operand read is a copy of the target; the step keeps its own
  // writes (the assignments of an inlined call in it are still writes).
  node_reset_flags(target, {nf_pass1_done, nf_write, nf_modify});
  // Booleans, characters and enumerations are added as native integers, since they have no
  // addition of their own. Their range is tested afterwards on the sum.
  if (!is_integer(vardef)) {
    inserttypeconv_internal(target, sinttype);
    inserttypeconv_internal(step, sinttype);
  }
  // Under overflow checking the sum of an integer is tested like any other:
  // Inc and Dec of the widest integers overflow in the sum itself.
  const tnodetype op = inlinenumber == in_inc_x ? addn : subn;
  tnodeptr sum = is_integer(vardef) && localswitches.contains(ls_check_overflow)
                     ? tnodeptr(caddnode.create(op, std::move(target), std::move(step)))
                     : tnodeptr(caddnode.create_internal(op, std::move(target), std::move(step)));
  const bool checked = !flags.contains(nf_internal);
  // A type that is no integer is tested against a 64-bit subrange with its own bounds. For an
  // enumeration of three elements, Inc of the last one gives 3, which does not fit into 0..2.
  tdef* sumdef = is_integer(vardef)
                     ? vardef
                     : corddef.create(s64bit, get_min_value(vardef), get_max_value(vardef), true);
  // The ordinary conversion can raise the range error, the internal one cannot. Steps marked
  // nf_internal take the latter, since they may run past the end of the type.
  sum = checked ? tnodeptr(ctypeconvnode.create(std::move(sum), sumdef))
                : tnodeptr(ctypeconvnode.create_internal(std::move(sum), sumdef));
  sum = ctypeconvnode.create_internal(std::move(sum), vardef);
  node_reset_flags(sum, {nf_pass1_done});
  do_typecheckpass(sum);
  tnodeptr assign = cassignmentnode.create(std::move(dest), std::move(sum));
  assign->flags.exclude(nf_pass1_done);
  firstpass(assign);
  addstatement(last, std::move(assign));
  if (addrtemp) addstatement(last, ctempdeletenode.create(addrtemp));
  tnodeptr r = std::move(block);
  firstpass(r);
  return r;
}

tnodeptr tinlinenode::first_setlength() {
  // The parser makes SetLength a helper call: no node of it comes here.
  return nullptr;
}

tnodeptr tinlinenode::first_copy() {
  // The parser makes Copy a helper call: no node of it comes here.
  return nullptr;
}

tnodeptr tinlinenode::first_new() {
  // A temporary of the pointer type gets new memory of the pointed-to
  // size (initialised when the type needs it) and is the block's value.
  tdef* pd = resultdef;
  tdef* pointee = cast<tpointerdef>(pd)->pointeddef;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(pd, pd->size(), tt_persistent, true);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  tnodeptr size = cordconstnode.create(Tconstexprint(pointee->size()), s32inttype, true);
  addstatement(last, cassignmentnode.create(ctemprefnode.create(t),
                                            ccallnode.createintern("zrk_getmem", ccallparanode.create(std::move(size), nullptr))));
  // Strings, dynamic arrays and the like must start out as valid empty values. The call has to
  // follow the allocation, because it works on the new memory, and it is left out for types that
  // need no such start.
  if (pointee->needs_inittable()) {
    tnodeptr typeinfo = caddrnode.create_internal(crttinode.create(cast<tstoreddef>(pointee), initrtti, 0));
    addstatement(last, ccallnode.createintern(
                           "zrk_initialize",
                           ccallparanode.create(std::move(typeinfo),
                                                ccallparanode.create(ctemprefnode.create(t), nullptr))));
  }
  // This form of the release comes before the last use of the temporary, because the reference
  // after it is the value of the whole block. The reference must stay the last statement for that
  // reason.
  addstatement(last, ctempdeletenode.create_normal_temp(t));
  addstatement(last, ctemprefnode.create(t));
  tnodeptr result = std::move(block);
  typecheckpass(result);
  firstpass(result);
  return result;
}

tnodeptr tinlinenode::first_assigned() {
  auto c = caddnode.create(unequaln, std::move(operand_place(*this)), cnilnode.create());
  c->flags.include(nf_load_procvar);
  return c;
}

// if not condition then zrk_assert(message, file, line, frame).
tnodeptr tinlinenode::first_assert() {
  auto* cond = cast<tcallparanode>(left.get());
  // A missing message becomes an empty string, so the helper gets four arguments either way.
  tnodeptr message = cond->nextpara() ? std::move(cond->nextpara()->left) : cstringconstnode.createstr("");
  // The file of the Assert's own module: an inlined copy of a unit's
  // routine reports the unit's source.
  std::string file;
  tmodule* m = get_module(fileinfo.moduleindex);
  if (!m) m = current_module;
  if (m && m->input_files) file = m->input_files->get_file_name(fileinfo.fileindex);
  // A parameter chain starts with the last parameter, so the frame stands outermost and the
  // message innermost. The line and the file both come from the position stored in the node.
  tnodeptr params = ccallparanode.create(
      geninlinenode(in_get_frame, false, nullptr),
      ccallparanode.create(genintconstnode(Tconstexprint(static_cast<int64_t>(fileinfo.line))),
                           ccallparanode.create(cstringconstnode.createstr(file),
                                                ccallparanode.create(std::move(message), nullptr))));
  // The condition is negated, so the helper runs only when the assertion fails; the message
  // operand is not evaluated otherwise.
  return cifnode.create_internal(cnotnode.create(std::move(cond->left)),
                                 ccallnode.createintern("zrk_assert", std::move(params)), nullptr);
}

// The population count as the helper of the operand's width.
tnodeptr tinlinenode::first_popcnt() {
  tnodeptr& o = operand_place(*this);
  const char* suffix = nullptr;
  const auto* od = dyn_cast<torddef>(o->resultdef);
  // The operand must already have one of the four unsigned ordinal types, since the helper is
  // named after its width; a 64-bit operand gives zrk_popcnt_qword. A type that is no ordinal is
  // treated like an unsupported one.
  switch (od ? od->ordtype : uvoid) {
    case u8bit: suffix = "byte"; break;
    case u16bit: suffix = "word"; break;
    case u32bit: suffix = "dword"; break;
    case u64bit: suffix = "qword"; break;
    default: internalerror(2012082601);
  }
  return ccallnode.createintern(std::string("zrk_popcnt_") + suffix,
                                ccallparanode.create(std::move(o), nullptr));
}

tnodeptr tinlinenode::first_fma() {
  // Reaching this version is reported as an ordinary error and not as an internal one. There is no
  // general helper to fall back on, and null leaves the node in place after the message.
  cgmessage1(cg_e_functionusednotsupported, "FMA");
  return nullptr;
}

tnodeptr tinlinenode::first_minmax() {
  cgmessage1(cg_e_functionusednotsupported, "MIN/MAX");
  return nullptr;
}

tnodeptr tinlinenode::first_abs_long() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_includeexclude() { return keep(LOC_VOID); }

tnodeptr tinlinenode::first_get_frame() {
  return keep(LOC_CREGISTER);
}

tnodeptr tinlinenode::first_length() {
  const tnodeptr& o = operand_place(*this);
  // A short string keeps its length in its first byte, so the length is found where the string
  // itself is and needs no register. Other operands have their length fetched into one.
  return keep(is_shortstring(o->resultdef) ? o->expectloc : LOC_REGISTER);
}

tnodeptr tinlinenode::first_high() {
  // The remaining kinds of High were replaced during the type check by a constant, a hidden
  // parameter or a length, so only a dynamic array is accepted here.
  if (!is_dynamic_array(operand_def(*this))) internalerror(2019122802);
  return keep(LOC_REGISTER);
}

tnodeptr tinlinenode::first_bitscan() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_sar() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_andorxorshiftrot_assign() {
  auto* c = cast<tcallparanode>(left.get());
  return keep(c->nextpara() ? c->nextpara()->left->expectloc : c->left->expectloc);
}

tnodeptr tinlinenode::first_negnot_assign() { return keep(left->expectloc); }

tnodeptr tinlinenode::first_box() { internalerror(2026122811); }

tnodeptr tinlinenode::first_unbox() { internalerror(2026122812); }

tnodeptr tinlinenode::createforcopy() const { return tnodeptr(new tinlinenode()); }

// ---------------------------------------------------------------------------
// Read and Write on text files

namespace {

bool is_read(int32_t nr) { return nr == in_read_x || nr == in_readln_x || nr == in_readstr_x; }

tnodeptr s32const(int64_t v) { return cordconstnode.create(Tconstexprint(v), s32inttype, false); }

bool isoio() { return current_settings.modeswitches.contains(m_isoio); }

tnodeptr para(tnodeptr value, tnodeptr next) {
  return ccallparanode.create(std::move(value), std::move(next));
}

// The helper name's suffix for a value and the type a read goes through
// (none: the value itself); empty when the type cannot be read or written.
struct ttextkind {
  std::string suffix;
  tdef* readdef = nullptr;
  bool isenum = false;
  bool ischararray = false;
  bool isreal = false;
  bool iscurrency = false;
};

ttextkind integer_kind(const tdef* d) {
  // Only the sign selects the helper. A narrower integer is read as a native one and then assigned
  // to its variable, so one helper serves several sizes.
  if (is_signed(d)) return {"sint", sinttype};
  return {"uint", uinttype};
}

ttextkind text_kind(const tdef* d, bool read) {
  switch (d->typ) {
    case stringdef: return {cast<tstringdef>(d)->stringtypname()};
    case pointerdef:
      // A PChar can be written up to its terminator but not read, since nothing tells how large
      // its buffer is. Booleans, too, can be written only.
      if (is_pchar(d) && !read) return {"pchar_as_pointer"};
      return {};
    case enumdef: return {"enum", s32inttype, true};
    case orddef: {
      if (is_integer(d)) return integer_kind(d);
      if (is_boolean(d)) return read ? ttextkind{} : ttextkind{"boolean", pasbool1type};
      if (is_char(d)) return {"char", cansichartype};
      if (is_widechar(d)) return {"widechar", cwidechartype};
      if (is_currency(d)) return {"currency", s64currencytype, false, false, true, true};
      return {};
    }
    case arraydef:
      if (is_chararray(d)) return {"pchar_as_array", nullptr, false, true};
      return {};
    case floatdef:
      if (cast<tfloatdef>(d)->floattype == s64currency)
        return {"currency", nullptr, false, false, true, true};
      return {"float", *pbestrealtype, false, false, true};
    case variantdef: return {"variant"};
    default: return {};
  }
}

// One value of a Read or Write statement with its colon parameters.
struct ttextvalue {
  tnodeptr value;
  tnodeptr width;
  tnodeptr fraction;
};

// Appends to a statement list one call per value and then the closing call, so add_values must run
// before add_end. The list end is held by reference, which lets the caller's later statements
// follow these. The file node is copied into the calls and has to be cheap and free of side
// effects by then.
class ttextlowering {
 public:
  ttextlowering(int32_t nr, tstatementnode*& last) : nr_(nr), read_(is_read(nr)), last_(last) {}

  // The calls for every value; false when a value was wrong.
  bool add_values(std::vector<ttextvalue>& values, const tnodeptr& file) {
    bool ok = true;
    for (ttextvalue& v : values)
      if (!add_value(v, file)) ok = false;
    return ok;
  }

  void add_end(const tnodeptr& file) const {
    const char* name = nullptr;
    switch (nr_) {
      case in_write_x:
      case in_writestr_x: name = "zrk_write_end"; break;
      case in_writeln_x: name = "zrk_writeln_end"; break;
      case in_read_x:
      case in_readstr_x: name = "zrk_read_end"; break;
      case in_readln_x: name = "zrk_readln_end"; break;
      default: internalerror(2019050501);
    }
    addstatement(last_, ccallnode.createintern(name, para(file->getcopy(), nullptr)));
  }

 private:
  bool check_value(ttextvalue& v) {
    // A value that was wrong is reported already.
    if (v.value->nodetype == errorn || (v.value->resultdef && v.value->resultdef->typ == errordef)) return false;
    if (v.value->nodetype == typen && !v.value->resultdef->defoptions.contains(df_genconstraint)) {
      messagepos(v.value->fileinfo, type_e_cantreadwritevariables);
      return false;
    }
    // A procedural variable stands for the result of calling it. The call must be made before the
    // tests below, because they judge the type of the value that is really read or written.
    if (v.value->resultdef && v.value->resultdef->typ == procvardef) {
      v.value = ccallnode.create_procvar(nullptr, std::move(v.value));
      typecheckpass(v.value);
    }
    if (!read_ && v.value->nodetype == stringconstn && is_chararray(v.value->resultdef)) {
      const auto& sc = cast<tstringconstnode>(*v.value);
      // An upcast: the ternary needs one type.
      inserttypeconv(v.value, sc.len < 256 ? cshortstringtype : static_cast<tdef*>(getansistringdef()));
    }
    // A wide-character array is written as the Unicode string it holds.
    if (!read_ && is_widechararray(v.value->resultdef)) inserttypeconv(v.value, cunicodestringtype);
    if (is_generic_type(v.value->resultdef)) return false;
    // The second colon parameter gives the digits after the point, as in x:8:2, so it needs a real
    // value and a Write. The first one is refused below for a Read only.
    if (v.fraction && (read_ || (!is_fpu(v.value->resultdef) && !is_currency(v.value->resultdef)))) {
      messagepos(v.fraction->fileinfo, parser_e_illegaluse);
      return false;
    }
    if (v.width && read_) {
      messagepos(v.width->fileinfo, parser_e_illegaluse);
      return false;
    }
    return true;
  }

  bool add_value(ttextvalue& v, const tnodeptr& file) {
    if (!check_value(v)) return false;
    // The ISO modes read and write no other strings than short ones.
    if (isoio() && v.value->resultdef->typ == stringdef && !is_shortstring(v.value->resultdef)) {
      messagepos(v.value->fileinfo, type_e_cantreadwritevariables2);
      return false;
    }
    const ttextkind kind = text_kind(v.value->resultdef, read_);
    if (kind.suffix.empty()) {
      messagepos(v.value->fileinfo, type_e_cantreadwritevariables);
      return false;
    }
    std::string name = std::string(read_ ? "zrk_read_text_" : "zrk_write_text_") + kind.suffix;
    // For reading, only the kinds that go through a fixed read type have an ISO variant; strings
    // and character arrays use the same helper in both modes. For writing, the suffix is always
    // added in the ISO modes.
    if (isoio() && (!read_ || kind.readdef)) name += "_iso";
    if (read_)
      add_read(v, kind, name, file);
    else
      add_write(v, kind, name, file);
    return true;
  }

  void add_write(ttextvalue& v, const ttextkind& kind, const std::string& name, const tnodeptr& file) {
    const bool realdefault = kind.isreal && !v.width;
    // A width that was not given is passed as 0, in the ISO modes as -1. Reals replace this
    // default below with one of their own.
    tnodeptr width = v.width ? std::move(v.width) : s32const(isoio() ? -1 : 0);
    tdef* vd = v.value->resultdef;
    tnodeptr value = std::move(v.value);
    tnodeptr params;
    if (kind.isenum) {
      inserttypeconv_internal(value, s32inttype);
      auto* sd = cast<tstoreddef>(vd);
      // To write an element by its name, the helper needs the type information, made with 0, and
      // the table from ordinal to name, made with 1. As in the other lists here, the value is the
      // first link of the chain and so the last parameter.
      params =
          para(std::move(value),
               para(file->getcopy(),
                    para(std::move(width),
                         para(caddrnode.create_internal(crttinode.create(sd, fullrtti, 1)),
                              para(caddrnode.create_internal(crttinode.create(sd, fullrtti, 0)), nullptr)))));
    } else if (kind.isreal) {
      // Reals: the width and the fraction have their defaults; a float
      // that is no currency passes its kind last.
      if (realdefault) width = s32const(real_default_width);
      tnodeptr extra;
      if (!kind.iscurrency)
        extra = para(cordconstnode.create(Tconstexprint(static_cast<int64_t>(cast<tfloatdef>(vd)->floattype)),
                                          s32inttype, true),
                     nullptr);
      tnodeptr fraction = v.fraction ? std::move(v.fraction) : s32const(real_default_fraction);
      params = para(std::move(value),
                    para(file->getcopy(), para(std::move(width), para(std::move(fraction), std::move(extra)))));
    } else if (kind.ischararray) {
      // Only a character array that starts at index 0 is treated in Pascal as text ended by a zero
      // character, so the helper is told which kind it gets.
      const bool zerobased = cast<tarraydef>(vd)->low_range == 0;
      params = para(cordconstnode.create(Tconstexprint(zerobased ? 1 : 0), pasbool1type, false),
                    para(std::move(value), para(file->getcopy(), para(std::move(width), nullptr))));
    } else {
      params = para(std::move(value), para(file->getcopy(), para(std::move(width), nullptr)));
    }
    addstatement(last_, ccallnode.createintern(name, std::move(params)));
  }

  void add_read(ttextvalue& v, const ttextkind& kind, const std::string& name, const tnodeptr& file) {
    tnodeptr target = std::move(v.value);
    tdef* enumdef = kind.isenum ? target->resultdef : nullptr;
    // An enumeration of four bytes is read in place, any other through
    // the temporary.
    if (enumdef && enumdef->size() == s32inttype->size()) inserttypeconv_internal(target, s32inttype);
    tdef* vd = target->resultdef;
    ttempcreatenode* temp = nullptr;
    tnodeptr back;
    // A Byte variable is read as an unsigned native integer into a temporary and then assigned,
    // which converts and checks it like an ordinary assignment. If the types are equal, the helper
    // stores straight into the variable.
    if (kind.readdef && !equal_defs(kind.readdef, vd)) {
      // The assignment from the temporary below reports a target that
      // cannot be written.
      auto t = ctempcreatenode.create(kind.readdef, kind.readdef->size(), tt_persistent, false);
      temp = t.get();
      addstatement(last_, std::move(t));
      back = std::move(target);
      target = ctemprefnode.create(temp);
    }
    tnodeptr table;
    if (enumdef)
      table =
          para(caddrnode.create_internal(crttinode.create(cast<tstoreddef>(enumdef), fullrtti, 2)), nullptr);
    tnodeptr params = para(std::move(target), para(file->getcopy(), std::move(table)));
    // An ansistring target needs to know its code page, which is put at the head of the chain and
    // thus becomes the last parameter.
    if (is_ansistring(vd))
      params =
          para(cordconstnode.create(Tconstexprint(getparaencoding(vd)), u16inttype, true), std::move(params));
    addstatement(last_, ccallnode.createintern(name, std::move(params)));
    if (temp) {
      tnodeptr value = ctemprefnode.create(temp);
      // An integer cannot be assigned to an enumeration directly, so the value read gets the
      // enumeration's type back first.
      if (enumdef) value = ctypeconvnode.create_internal(std::move(value), enumdef);
      addstatement(last_, cassignmentnode.create(std::move(back), std::move(value)));
      addstatement(last_, ctempdeletenode.create(temp));
    }
  }

  int32_t nr_;
  bool read_;
  tstatementnode*& last_;
};

// The values of the statement, each with its width and fraction.
std::vector<ttextvalue> split_values(tnodeptr chain) {
  std::vector<ttextvalue> values;
  while (chain) {
    auto& p = node_as<tcallparanode>(chain);
    // The rest of the chain is detached before the current element is replaced, since overwriting
    // chain drops that element together with what it still holds.
    tnodeptr next = std::move(p.right);
    // For Write(x:8:2, y) the chain is x, 8, 2, y with the two numbers marked as formatted. They
    // belong to the value before them: the first becomes the width and the second the fraction,
    // and a third is an error.
    if (p.paraflags.contains(pf_formatted) && !values.empty()) {
      ttextvalue& v = values.back();
      if (!v.width)
        v.width = std::move(p.left);
      else if (!v.fraction)
        v.fraction = std::move(p.left);
      else
        messagepos(p.left->fileinfo, parser_e_illegaluse);
    } else {
      values.push_back({std::move(p.left), nullptr, nullptr});
    }
    chain = std::move(next);
  }
  return values;
}

}  // namespace

namespace {

// A persistent temporary for the file's address, so that the file
// expression is evaluated once; the file parameter becomes its target.
ttempcreatenode* file_address_temp(tnodeptr& file, tdef* def, tstatementnode*& last) {
  auto t = ctempcreatenode.create(voidpointertype, voidpointertype->size(), tt_persistent, true);
  ttempcreatenode* temp = t.get();
  addstatement(last, std::move(t));
  addstatement(last, cassignmentnode.create(ctemprefnode.create(temp), caddrnode.create_internal(std::move(file))));
  file = ctypeconvnode.create_internal(cderefnode.create(ctemprefnode.create(temp)), def);
  return temp;
}

// Read and Write on a typed file: one helper call per value with the
// element size; values are converted to the element type.
bool typed_read_write(int32_t nr, const tnodeptr& file, tnodeptr chain, tstatementnode*& last) {
  const bool read = is_read(nr);
  auto* fd = cast<tfiledef>(file->resultdef);
  if (!chain) {
    message1(parser_e_wrongnumberparameters, read ? "Read" : "Write");
    return false;
  }
  const std::string name = read ? (isoio() ? "zrk_typed_read_iso" : "zrk_typed_read") : "zrk_typed_write";
  bool ok = true;
  while (chain) {
    auto& p = node_as<tcallparanode>(chain);
    tnodeptr next = std::move(p.right);
    tnodeptr value = std::move(p.left);
    const bool formatted = p.paraflags.contains(pf_formatted);
    chain = std::move(next);
    if (formatted) {
      messagepos(value->fileinfo, parser_e_illegaluse);
      ok = false;
      continue;
    }
    if (value->nodetype == typen) {
      messagepos(value->fileinfo, type_e_cantreadwritevariables);
      ok = false;
      continue;
    }
    if (value->resultdef && value->resultdef->typ == procvardef) {
      value = ccallnode.create_procvar(nullptr, std::move(value));
      typecheckpass(value);
    }
    tdef* element = fd->typedfiledef;
    // Read stores into its operand, so it needs a variable, and one of exactly the element type,
    // because the helper moves a whole element. Write accepts whatever converts to the element
    // type.
    if (read) {
      valid_for_var(value.get(), true);
      set_varstate(value.get(), vs_written, {});
    }
    ttempcreatenode* temp = nullptr;
    if (!read) {
      inserttypeconv(value, element);
      if (value->nodetype != loadn) {
        // A value that is no variable is written from a temporary.
        auto t = ctempcreatenode.create(element, element->size(), tt_persistent, false);
        temp = t.get();
        addstatement(last, std::move(t));
        addstatement(last, cassignmentnode.create(ctemprefnode.create(temp), std::move(value)));
        value = ctemprefnode.create(temp);
      }
    } else if (!equal_defs(value->resultdef, element)) {
      messagepos2(value->fileinfo, type_e_incompatibletypesgot, element->gettypename(),
                  value->resultdef->gettypename());
      ok = false;
      continue;
    }
    tnodeptr size = cordconstnode.create(Tconstexprint(element->size()), s32inttype, true);
    addstatement(last, ccallnode.createintern(name, para(std::move(value), para(std::move(size),
                                                                             para(file->getcopy(), nullptr)))));
    // The temporary is released only after the call that reads from it.
    if (temp) addstatement(last, ctempdeletenode.create(temp));
  }
  return ok;
}

}  // namespace

tnodeptr tinlinenode::handle_read_write() {
  const bool read = is_read(inlinenumber);
  const bool stringform = inlinenumber == in_writestr_x || inlinenumber == in_readstr_x;
  tnodeptr chain = std::move(left);
  // The parser's chain starts with the last argument. Reversed, it begins with the file or string,
  // and the values follow in the order in which they must be read or written.
  reverseparameters(chain);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* temp = nullptr;
  tnodeptr file;
  tdef* first = chain ? node_as<tcallparanode>(chain).left->resultdef : nullptr;
  if (stringform) {
    // WriteStr and ReadStr go through a text record set up on the string.
    if (!chain || !node_as<tcallparanode>(chain).right) {
      message1(parser_e_wrongnumberparameters, "ReadStr/WriteStr");
      return cerrornode.create();
    }
    auto& sp = node_as<tcallparanode>(chain);
    tnodeptr rest = std::move(sp.right);
    tnodeptr str = std::move(sp.left);
    chain = std::move(rest);
    if (read && isa<tstringconstnode>(str) && cast<tstringconstnode>(*str).len < 256) {
      // A literal to read from is a short string.
      inserttypeconv(str, cshortstringtype);
    } else if (!is_string(str->resultdef)) {
      inserttypeconv(str, getansistringdef());
      if (codegenerror) return cerrornode.create();
    }
    tdef* textdef = search_system_type("TEXT")->typedef_;
    auto t = ctempcreatenode.create(textdef, textdef->size(), tt_persistent, false);
    temp = t.get();
    addstatement(last, std::move(t));
    if (!read) set_varstate(str.get(), vs_written, {});
    tdef* strdef = str->resultdef;
    const std::string setup = std::string(read ? "zrk_setupreadstr_" : "zrk_setupwritestr_") +
                              cast<tstringdef>(strdef)->stringtypname();
    tnodeptr params = para(std::move(str), para(ctemprefnode.create(temp), nullptr));
    // WriteStr into a long string gives the text the string's code page.
    if (!read && is_ansistring(strdef))
      params = para(cordconstnode.create(Tconstexprint(getparaencoding(strdef)), u16inttype, true),
                    std::move(params));
    addstatement(last, ccallnode.createintern(setup, std::move(params)));
    file = ctemprefnode.create(temp);
  } else if (auto* fd = dyn_cast_or_null<tfiledef>(first)) {
    if (fd->filetyp == ft_untyped) {
      message(type_e_cantusereadwriteuntyped);
      return cerrornode.create();
    }
    if (fd->filetyp == ft_typed && (inlinenumber == in_writeln_x || inlinenumber == in_readln_x)) {
      message(type_e_cantusereadlnwriteln);
      return cerrornode.create();
    }
    auto& fp = node_as<tcallparanode>(chain);
    tnodeptr rest = std::move(fp.right);
    file = std::move(fp.left);
    chain = std::move(rest);
    set_varstate(file.get(), vs_readwritten, {vuf_needs_value});
    if (file->nodetype != loadn) temp = file_address_temp(file, fd, last);
    // Values of a typed file are moved whole, one call each, without formatting and without a
    // closing call, so this branch returns before the text lowering. The temporary for the address
    // must still be released here.
    if (fd->filetyp == ft_typed) {
      typecheckpass(file);
      if (!typed_read_write(inlinenumber, file, std::move(chain), last)) return cerrornode.create();
      if (temp) addstatement(last, ctempdeletenode.create(temp));
      return block;
    }
  } else {
    // Without a file argument the statement uses the standard input or output. Its address is
    // fetched once into a temporary, and the calls that follow go through it.
    auto t = ctempcreatenode.create(voidpointertype, voidpointertype->size(), tt_persistent, true);
    temp = t.get();
    addstatement(last, std::move(t));
    addstatement(last, cassignmentnode.create(
                           ctemprefnode.create(temp),
                           ccallnode.createintern(read ? "zrk_get_input" : "zrk_get_output", nullptr)));
    file = ctypeconvnode.create_internal(cderefnode.create(ctemprefnode.create(temp)),
                                         search_system_type("TEXT")->typedef_);
  }
  // The file node was just built or replaced, and the calls take copies of it, so its type must be
  // known before the first copy is made.
  typecheckpass(file);
  std::vector<ttextvalue> values = split_values(std::move(chain));
  ttextlowering lowering(inlinenumber, last);
  if (!lowering.add_values(values, file)) {
    // The partly built block is dropped after a wrong value. The messages have been given by then,
    // and the error node keeps later passes from working on the statement.
    block.reset();
    return cerrornode.create();
  }
  // The closing call still uses the file, so it has to stand after the values and before the
  // temporary is released.
  lowering.add_end(file);
  if (temp) addstatement(last, ctempdeletenode.create(temp));
  return block;
}

tnodeptr tinlinenode::handle_reset_rewrite_typed() {
  // The element size goes last: after the file, or after file and name.
  tnodeptr chain = std::move(left);
  // A single operand may arrive without a chain. It is wrapped, so that the size can be put in
  // front of it like in the form with a name.
  if (chain && chain->nodetype != callparan) chain = para(std::move(chain), nullptr);
  if (chain && !node_as<tcallparanode>(chain).resultdef) node_as<tcallparanode>(chain).get_paratype();
  // The file is the first argument and therefore the last link. The walk follows the right
  // pointers to the end to find its element type, whose size the helper needs.
  tnodeptr* lastpara = &chain;
  while (*lastpara && node_as<tcallparanode>(*lastpara).right) lastpara = &node_as<tcallparanode>(*lastpara).right;
  const auto* fd =
      *lastpara ? dyn_cast_or_null<tfiledef>(node_as<tcallparanode>(*lastpara).left->resultdef) : nullptr;
  if (!fd || !fd->typedfiledef) internalerror(2016101501);
  const tdef* element = fd->typedfiledef;
  chain = para(cordconstnode.create(Tconstexprint(element->size()), s32inttype, true), std::move(chain));
  const char* name = nullptr;
  if (isoio()) {
    switch (inlinenumber) {
      case in_reset_typedfile: name = "zrk_reset_typed_iso"; break;
      case in_rewrite_typedfile: name = "zrk_rewrite_typed_iso"; break;
      case in_reset_typedfile_name: name = "zrk_reset_typed_name_iso"; break;
      case in_rewrite_typedfile_name: name = "zrk_rewrite_typed_name_iso"; break;
      default: internalerror(2016101502);
    }
  } else {
    switch (inlinenumber) {
      case in_reset_typedfile: name = "zrk_reset_typed"; break;
      case in_rewrite_typedfile: name = "zrk_rewrite_typed"; break;
      case in_reset_typedfile_name: name = "zrk_reset_typed_name"; break;
      case in_rewrite_typedfile_name: name = "zrk_rewrite_typed_name"; break;
      default: internalerror(2026122940);
    }
  }
  return ccallnode.createintern(name, std::move(chain));
}

// ---------------------------------------------------------------------------
// Str, Val and Default

namespace {

// The helper's name piece of an integer kind ("uint", "qword" ...).
std::string integer_name(const tdef* d, bool oversized, int64_t err_unsigned, int64_t err_signed) {
  // A type too wide for the native-size helpers has a helper of its own, chosen by its exact kind;
  // the others share one signed and one unsigned helper. The two error numbers let the callers
  // tell their internal errors apart.
  if (oversized) {
    switch (cast<torddef>(d)->ordtype) {
      case u16bit: return "word";
      case u32bit: return "longword";
      case u64bit: return "qword";
      case s16bit: return "smallint";
      case s32bit: return "longint";
      case s64bit: return "int64";
      default: internalerror(is_signed(d) ? err_signed : err_unsigned);
    }
  }
  return is_signed(d) ? "sint" : "uint";
}

bool is_real_value(const tdef* d) { return is_fpu(d) || is_currency(d); }

bool is_float_currency(const tdef* d) { return is_fpu(d) && cast<tfloatdef>(d)->floattype == s64currency; }

// The colon parameters of Str between first and value: the width, and for a
// real value the fraction digits before it.  False (with the message given)
// when one is no integer or a fraction follows a value that is no real.
bool take_str_format(tcallparanode* first, tcallparanode* value, bool isreal, tnodeptr& width,
                     tnodeptr& fraction) {
  if (first == value) return true;
  if (!is_integer(first->left->resultdef)) {
    cgmessage1(type_e_integerexpression, first->left->resultdef->Typename());
    return false;
  }
  tcallparanode* second = first->nextpara();
  // With one colon parameter, as in x:8, that parameter is the width. With two, as in x:8:2, the
  // chain holds the 2 first and the 8 second, since it runs from last to first. Nothing is moved
  // out before the checks have passed, so a refused call leaves the chain whole.
  if (second == value) {
    width = std::move(first->left);
    return true;
  }
  if (!is_integer(second->left->resultdef)) {
    cgmessage1(type_e_integerexpression, second->left->resultdef->Typename());
    return false;
  }
  if (!isreal) {
    cgmessagepos(first->left->fileinfo, parser_e_illegaluse);
    return false;
  }
  fraction = std::move(first->left);
  width = std::move(second->left);
  return true;
}

// The parameters of Str's helper for a value of type vd, first parameter
// first; the value kind is added to the helper's name.
tnodeptr str_helper_parameters(std::string& name, tdef* vd, tnodeptr v, tnodeptr width, tnodeptr fraction,
                               tnodeptr destnode, tnodeptr codepage) {
  if (is_real_value(vd)) {
    const bool currency = is_currency(vd) || is_float_currency(vd);
    name += currency ? "currency" : "float";
    tnodeptr tail = para(std::move(destnode), std::move(codepage));
    if (!currency)
      tail = para(cordconstnode.create(Tconstexprint(static_cast<int64_t>(cast<tfloatdef>(vd)->floattype)),
                                       s32inttype, true),
                  std::move(tail));
    // The list is built from its tail: value, width, fraction, then the float kind unless it is
    // currency, the destination and, for an ansistring, its code page. The caller reverses it for
    // the call.
    tnodeptr params = para(fraction ? std::move(fraction) : s32const(real_default_fraction), std::move(tail));
    params = para(width ? std::move(width) : s32const(real_default_width), std::move(params));
    return para(std::move(v), std::move(params));
  }
  if (vd->typ == enumdef) {
    // The value as a 32-bit integer, the width, the type information and
    // its ordinal-to-name table, the destination.
    name += "enum";
    auto* ed = cast<tstoreddef>(vd);
    inserttypeconv_internal(v, s32inttype);
    return para(std::move(v),
                para(width ? std::move(width) : s32const(-1),
                     para(caddrnode.create_internal(crttinode.create(ed, fullrtti, 0)),
                          para(caddrnode.create_internal(crttinode.create(ed, fullrtti, 1)),
                               para(std::move(destnode), std::move(codepage))))));
  }
  if (is_boolean(vd))
    name += "bool";
  else
    name += integer_name(vd, is_oversizedord(vd), 2013032603, 2013032604);
  return para(std::move(v),
              para(width ? std::move(width) : s32const(-1), para(std::move(destnode), std::move(codepage))));
}

// The source kind in the name of Val's helper ("shortstr", "ansistr", ...);
// a wide dynamic string goes through a short string (the text of a number
// fits one; a longer one is cut, which Val reports at the cut).
std::string val_source_kind(tnodeptr& src) {
  tdef* sd = src->resultdef;
  if (is_dynamicstring(sd) && !is_ansistring(sd)) {
    inserttypeconv(src, cshortstringtype);
    return "shortstr";
  }
  if (auto* s = dyn_cast<tstringdef>(sd)) return s->stringtypname();
  // A character array of more than 255 bytes may hold a text that no short string can take, so it
  // goes to the ansistring helper.
  if (is_chararray(sd) && cast<tarraydef>(sd)->low_range == 0 && sd->size() > 255) return "ansistr";
  return "shortstr";
}

// The name of Val's helper up to the source kind, for a destination of type
// dd; first is set to the helper's leading parameter where it has one (the
// size of a signed integer, the type information of an enumeration).
std::string val_helper_name(tdef* dd, tnodeptr& first) {
  if (is_integer(dd)) {
    const std::string kind = integer_name(dd, is_oversizedint(dd), 2013032606, 2013032607);
    // The signed native helper serves destinations of several sizes, so it is told the size in
    // bytes: 2 for a 16-bit integer. The helpers for unsigned and oversized integers take no such
    // parameter.
    if (kind == "sint") first = cordconstnode.create(Tconstexprint(dd->size()), s32inttype, true);
    return "zrk_val_" + kind + "_";
  }
  if (is_currency(dd)) return "zrk_val_currency_";
  if (dd->typ == enumdef) {
    first = caddrnode.create_internal(crttinode.create(cast<tstoreddef>(dd), fullrtti, 2));
    return "zrk_val_enum_";
  }
  return "zrk_val_real_";
}

}  // namespace

tnodeptr tinlinenode::handle_str() {
  resultdef = voidtype;
  tcallparanode* dest = chain_of(*this);
  if (!dest || !dest->nextpara() || dest->paraflags.contains(pf_formatted)) {
    cgmessage1(parser_e_wrongnumberparameters, "Str");
    return nullptr;
  }
  // The colon parameters stand between the destination and the value.
  tcallparanode* first = dest->nextpara();
  // For Str(r:8:2, s) the chain is s, 2, 8, r. Stepping over the links marked as formatted ends at
  // the value, and without colon parameters first and value are the same link.
  tcallparanode* value = first;
  while (value->paraflags.contains(pf_formatted) && value->nextpara()) value = value->nextpara();
  // Types that are open or already reported as wrong are left alone here, with the operands still
  // in place.
  if (in_generic_routine() || dest->left->resultdef->typ == errordef || value->left->resultdef->typ == errordef)
    return nullptr;
  tdef* vd = value->left->resultdef;
  tdef* dd = dest->left->resultdef;
  const bool isreal = is_real_value(vd);
  const bool isenum = vd->typ == enumdef;
  if ((dd->typ != stringdef && !is_chararray(dd) && !is_widechararray(dd)) ||
      (!isreal && !isenum && !is_ordinal(vd))) {
    cgmessagepos(fileinfo, parser_e_illegalexpression);
    return nullptr;
  }
  tnodeptr width, fraction;
  if (!take_str_format(first, value, isreal, width, fraction)) return nullptr;
  // Destinations and values whose helpers need what the library lacks.
  if (dd->typ == stringdef && !is_shortstring(dd) && !is_dynamicstring(dd)) {
    messagepos1(dest->left->fileinfo, parser_f_useunsupportedfeature, "Str into other strings than short strings");
    return nullptr;
  }
  // A wide dynamic string or a character array gets the text through a
  // short string (no number's text is longer).
  tnodeptr finaldest;
  ttempcreatenode* shorttemp = nullptr;
  tstatementnode* last = nullptr;
  tnodeptr block;
  if ((is_dynamicstring(dd) && !is_ansistring(dd)) || is_chararray(dd) || is_widechararray(dd)) {
    finaldest = std::move(dest->left);
    block = internalstatements(last);
    auto temp = ctempcreatenode.create(cshortstringtype, cshortstringtype->size(), tt_persistent, false);
    shorttemp = temp.get();
    addstatement(last, std::move(temp));
    // The short string takes the destination's place in the chain, and dd follows it. The helper's
    // name and the code page are derived from dd below, so both must change together.
    dest->left = ctemprefnode.create(shorttemp);
    typecheckpass(dest->left);
    dd = cshortstringtype;
  }
  std::string name = std::string("zrk_") + cast<tstringdef>(dd)->stringtypname() + "_";
  tnodeptr destnode = std::move(dest->left);
  tnodeptr v = std::move(value->left);
  // An ansistring destination takes its code page after it.
  tnodeptr codepage =
      is_ansistring(dd) ? para(cordconstnode.create(Tconstexprint(getparaencoding(dd)), u16inttype, true), nullptr)
                        : nullptr;
  tnodeptr params = str_helper_parameters(name, vd, std::move(v), std::move(width), std::move(fraction),
                                          std::move(destnode), std::move(codepage));
  // The helper takes its parameters last first.
  reverseparameters(params);
  tnodeptr call = ccallnode.createintern(name, std::move(params));
  if (!shorttemp) return call;
  addstatement(last, std::move(call));
  // The real destination is filled by an ordinary assignment after the call, which converts the
  // short string to the type of the destination. The temporary is released only after that.
  addstatement(last, cassignmentnode.create(std::move(finaldest), ctemprefnode.create(shorttemp)));
  addstatement(last, ctempdeletenode.create(shorttemp));
  return block;
}

tnodeptr tinlinenode::handle_val() {
  resultdef = voidtype;
  tcallparanode* c = chain_of(*this);
  if (!c || !c->nextpara()) {
    cgmessage1(parser_e_wrongnumberparameters, "Val");
    return cerrornode.create();
  }
  if (in_generic_routine()) return nullptr;
  // The chain starts with the last argument; reversed, it reads source, destination and the
  // optional error position. From here on the operands no longer belong to the node.
  tnodeptr chain = std::move(left);
  reverseparameters(chain);
  auto& src = node_as<tcallparanode>(chain);
  tcallparanode* dst = src.nextpara();
  tcallparanode* codep = dst->nextpara();
  if (codep && !is_integer(codep->left->resultdef)) {
    cgmessage1(type_e_integerexpression, codep->left->resultdef->Typename());
    return cerrornode.create();
  }
  tdef* dd = dst->left->resultdef;
  if (!is_integer(dd) && !is_currency(dd) && dd->typ != enumdef && dd->typ != floatdef) {
    cgmessagepos(dst->left->fileinfo, type_e_integerrealexpression);
    return cerrornode.create();
  }
  valid_for_var(dst->left.get(), true);
  set_varstate(dst->left.get(), vs_written, {});
  tdef* codedef = search_system_type("VALSINT")->typedef_;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* temp = nullptr;
  tnodeptr codevar;
  tnodeptr codearg;
  if (codep) {
    valid_for_var(codep->left.get(), true);
    set_varstate(codep->left.get(), vs_written, {});
  }
  // The helper stores the error position into a variable of its own integer type. A user variable
  // of the same size is passed directly; one of another size, or none at all, is served by a
  // temporary that is copied back at the end.
  if (codep && codep->left->resultdef->size() == codedef->size()) {
    codearg = std::move(codep->left);
    if (!equal_defs(codearg->resultdef, codedef)) inserttypeconv_internal(codearg, codedef);
  } else {
    auto t = ctempcreatenode.create(codedef, codedef->size(), tt_persistent, false);
    temp = t.get();
    addstatement(last, std::move(t));
    codearg = ctemprefnode.create(temp);
    if (codep) codevar = std::move(codep->left);
  }
  // The type is remembered first, because val_source_kind may convert the source to a short
  // string. The original type is still needed below to see whether an ansistring conversion is
  // due.
  tdef* sd = src.left->resultdef;
  const std::string source = val_source_kind(src.left);
  if (source != "shortstr" && source != "ansistr") {
    messagepos1(src.left->fileinfo, parser_f_useunsupportedfeature, "Val of other strings than short strings");
    return cerrornode.create();
  }
  tnodeptr first;
  const std::string name = val_helper_name(dd, first) + source;
  tnodeptr srcnode = std::move(src.left);
  if (source == "shortstr")
    inserttypeconv(srcnode, cshortstringtype);
  else if (!is_ansistring(sd))
    inserttypeconv(srcnode, getansistringdef());
  // Declaration order [size], source, code; the chain holds the last first.
  tnodeptr params = para(std::move(codearg), para(std::move(srcnode), first ? para(std::move(first), nullptr) : nullptr));
  tnodeptr call = ccallnode.createintern(name, std::move(params));
  tnodeptr destnode = std::move(dst->left);
  // The helper returns a wider value than many destinations hold, and the ordinary conversion is
  // where a range check can act. Enumerations and comp get only the internal conversion that
  // follows.
  if (dd->typ != enumdef && (!is_fpu(dd) || cast<tfloatdef>(dd)->floattype != s64comp)) {
    call = ctypeconvnode.create(std::move(call), dd);
    typecheckpass(call);
  }
  call = ctypeconvnode.create_internal(std::move(call), dd);
  addstatement(last, cassignmentnode.create(std::move(destnode), std::move(call)));
  if (temp) {
    // The position is copied back after the call has set it and before the temporary is released.
    // The internal conversion fits it to a variable of another size.
    if (codevar) {
      tnodeptr back = ctemprefnode.create(temp);
      inserttypeconv_internal(back, codevar->resultdef);
      addstatement(last, cassignmentnode.create(std::move(codevar), std::move(back)));
    }
    addstatement(last, ctempdeletenode.create(temp));
  }
  return block;
}

// Picks the types whose zero value cannot be written as a constant node and needs a zeroed
// variable. Dynamic arrays, classes and plain procedural variables are single pointers, for which
// nil is enough. handle_default must agree with this choice, since default_variable ends in an
// internal error for a type refused here.
bool needs_default_variable(const tdef* d) {
  switch (d->typ) {
    case recorddef:
    case variantdef:
    case arraydef: return !is_dynamic_array(d);
    case objectdef: return !is_implicit_pointer_object_type(d);
    case procvardef: return !cast<tprocvardef>(d)->is_addressonly();
    default: return false;
  }
}

std::string default_variable_name(tdef* d) {
  // A type without a symbol is named by its definition number: number 12 gives def12. The name is
  // also the search key in find_default_variable, so the variable has to be created under a name
  // from this same function, cut to 127 characters in the same way.
  const std::string tname = d->typesym ? d->typesym->getrealname() : "def" + std::to_string(d->defid);
  std::string name = "$_" + make_mangledname("zero", d->owner, tname);
  if (name.size() > 127) name.resize(127);
  return name;
}

tstaticvarsym* find_default_variable(tdef* d) {
  // Only the current routine's own local table is searched. Outside a routine there is none, and
  // the null result makes default_variable report that the type is not supported.
  TSymtable* st =
      current_procinfo && current_procinfo->procdef ? current_procinfo->procdef->local_table : nullptr;
  return st ? dyn_cast_or_null<tstaticvarsym>(st->find(symbol_key(default_variable_name(d)))) : nullptr;
}

namespace {

// The load of the hidden variable that the parser made for Default(d).
tnodeptr default_variable(tdef* d) {
  if (!needs_default_variable(d)) internalerror(201202101);
  tstaticvarsym* vs = find_default_variable(d);
  // Only a routine has a place for the variable.
  if (!vs) {
    cgmessage(type_e_typenotsupporteddefault);
    return cerrornode.create();
  }
  return cloadnode.create(vs, vs->owner);
}

}  // namespace

tnodeptr tinlinenode::handle_default() {
  tnodeptr& op = operand_place(*this);
  if (!op || op->nodetype != typen) internalerror(2012032102);
  tdef* d = op->resultdef;
  // These two are tested before the switch, because a class counts as an objectdef and a dynamic
  // array as an arraydef, and those branches would ask for a zeroed variable where nil is the
  // right value.
  if (is_implicit_pointer_object_type(d) || is_dynamic_array(d)) return cpointerconstnode.create(0, d);
  switch (d->typ) {
    case pointerdef:
    case classrefdef: return cpointerconstnode.create(0, d);
    case setdef: {
      const tconstset empty{};
      return csetconstnode.create(&empty, cast<tsetdef>(d));
    }
    case orddef:
    case enumdef: return cordconstnode.create(Tconstexprint(int64_t{0}), d, false);
    case floatdef: return crealconstnode.create(0.0, d);
    case stringdef: {
      // The empty literal is converted to the requested string type, so one branch serves short,
      // long and wide strings alike.
      tnodeptr e = cstringconstnode.createstr("");
      inserttypeconv(e, d);
      return e;
    }
    case procvardef:
      // A procedural variable that is only an address has nil as its default. One that also
      // carries an object or a frame is larger than a pointer and needs the zeroed variable.
      if (cast<tprocvardef>(d)->is_addressonly()) return cpointerconstnode.create(0, d);
      return default_variable(d);
    case recorddef:
    case objectdef:
      // Outside the Delphi modes a type without a zero value (a file among
      // its fields) is refused.
      if (!current_settings.modeswitches.contains(m_delphi) && !is_valid_for_default(d)) break;
      return default_variable(d);
    case variantdef:
    case arraydef: return default_variable(d);
    case undefineddef:
      // A dummy symbol of a generic shows that the generic was named without its type arguments,
      // which is an error. A type that is merely open gets a nil constant as a placeholder.
      if (d->typesym && d->typesym->symoptions.contains(sp_generic_dummy)) {
        cgmessage(parser_e_genericswithout);
        cgmessage(type_e_typeidentifierexpected);
        return cerrornode.create();
      }
      return cpointerconstnode.create(0, d);
    default: break;
  }
  cgmessage(type_e_typenotsupporteddefault);
  return cerrornode.create();
}

}  // namespace zrk
