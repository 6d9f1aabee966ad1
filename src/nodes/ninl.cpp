#include "nodes/ninl.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/ncal.h"
#include "nodes/pass_1.h"

namespace zrk {

tinlinenodeclass cinlinenode;

void ninl_initialization() { cinlinenode = tinlinenodeclass::class_of<tinlinenode>(); }

namespace {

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
};

}  // namespace

const char* inlinenumber2str(int32_t nr) {
  const auto* end = std::end(inlinenames);
  const auto* it = std::lower_bound(std::begin(inlinenames), end, nr,
                                    [](const tinlinename& n, int32_t v) { return n.nr < v; });
  return it != end && it->nr == nr ? it->name : "<unknown>";
}

tnodeptr geninlinenode(tinlinenumber number, bool isconst, tnodeptr l) {
  return cinlinenode.create(number, isconst, std::move(l));
}

tinlinenode::tinlinenode(tinlinenumber number, bool isconst, tnodeptr l)
    : tunarynode(inlinen, std::move(l)), inlinenumber(number) {
  if (isconst) flags.include(nf_inlineconst);
}

tinlinenode::tinlinenode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  inlinenumber = f.getlongint();
}

void tinlinenode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putlongint(inlinenumber);
}

tnodeptr tinlinenode::pass_typecheck() {
  // filled in with intrinsics work: the type check of every intrinsic and
  // the lowerings of Write, Str, Val and the others
  if (left) {
    if (left->nodetype == callparan)
      for (tcallparanode* p = static_cast<tcallparanode*>(left.get()); p; p = p->nextpara()) {
        typecheckpass(p->left);
        p->resultdef = p->left->resultdef;
      }
    else
      typecheckpass(left);
  }
  return pass_typecheck_cpu();
}

tnodeptr tinlinenode::simplify(bool /*forinline*/) {
  // filled in with intrinsics work: constant folding
  return nullptr;
}

tnodeptr tinlinenode::pass_1() {
  // filled in with intrinsics work: the dispatch to the hooks by number
  if (flags.contains(nf_inlineconst)) internalerror(200104044);
  if (left) {
    if (left->nodetype == callparan)
      for (tcallparanode* p = static_cast<tcallparanode*>(left.get()); p; p = p->nextpara())
        firstpass(p->left);
    else
      firstpass(left);
  }
  return first_cpu();
}

void tinlinenode::mark_write() {
  if ((inlinenumber == in_unaligned_x || inlinenumber == in_aligned_x) && left && left->nodetype == callparan)
    static_cast<tcallparanode*>(left.get())->left->mark_write();
}

bool tinlinenode::docompare(const tnode* p) const {
  return tunarynode::docompare(p) && inlinenumber == static_cast<const tinlinenode*>(p)->inlinenumber;
}

tnodeptr tinlinenode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  node_as<tinlinenode>(p).inlinenumber = inlinenumber;
  return p;
}

void tinlinenode::printnodeinfo(std::ostream& t) const {
  tunarynode::printnodeinfo(t);
  t << ", inlinenumber = " << inlinenumber2str(inlinenumber);
}

bool tinlinenode::may_have_sideeffect_norecurse() const {
  static constexpr std::pair<int32_t, int32_t> ranges[] = {{14, 17}, {20, 20}, {24, 26},
                                                           {32, 40}, {44, 52}, {84, 95}};
  for (const auto& [lo, hi] : ranges)
    if (inlinenumber >= lo && inlinenumber <= hi) return true;
  return inlinenumber == in_assert_x_y && localswitches.contains(ls_do_assertion);
}

tnodeptr tinlinenode::keep(TCGLoc loc) {
  expectloc = loc;
  return nullptr;
}

tnodeptr tinlinenode::pass_typecheck_cpu() { internalerror(2017110102); }

tnodeptr tinlinenode::first_sqr_real() { internalerror(2011092401); }

tnodeptr tinlinenode::typecheck_seg() {
  // filled in with intrinsics work: the constant 0
  return nullptr;
}

tnodeptr tinlinenode::first_seg() { internalerror(200104046); }

tnodeptr tinlinenode::first_cpu() { internalerror(2017110101); }

tnodeptr tinlinenode::first_pack_unpack() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_pi() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_arctan_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_abs_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_sqrt_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_ln_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_cos_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_sin_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_exp_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_frac_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_round_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_trunc_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_int_real() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_incdec() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_setlength() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_copy() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_new() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_assigned() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_assert() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_popcnt() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_fma() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_minmax() {
  // filled in with intrinsics work
  return nullptr;
}

tnodeptr tinlinenode::first_abs_long() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_includeexclude() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_get_frame() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_length() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_high() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_bitscan() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_sar() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_andorxorshiftrot_assign() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_negnot_assign() { return keep(LOC_REGISTER); }

tnodeptr tinlinenode::first_box() { internalerror(2026122811); }

tnodeptr tinlinenode::first_unbox() { internalerror(2026122812); }

tnodeptr tinlinenode::createforcopy() const { return tnodeptr(new tinlinenode()); }

}  // namespace zrk
