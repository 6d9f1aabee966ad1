// Built-in routines: the intrinsic node with the numbers of the intrinsics.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/node.h"

namespace zrk {

class tstaticvarsym;

// The intrinsic numbers; the system unit declares its internal routines
// with them, so the values are fixed.
enum tinlinenumber : int32_t {
  in_none = -1,
  in_lo_word = 1,
  in_hi_word = 2,
  in_lo_long = 3,
  in_hi_long = 4,
  in_ord_x = 5,
  in_length_x = 6,
  in_chr_byte = 7,
  in_write_x = 14,
  in_writeln_x = 15,
  in_read_x = 16,
  in_readln_x = 17,
  in_concat_x = 18,
  in_assigned_x = 19,
  in_str_x_string = 20,
  in_ofs_x = 21,
  in_sizeof_x = 22,
  in_typeof_x = 23,
  in_val_x = 24,
  in_reset_x = 25,
  in_rewrite_x = 26,
  in_low_x = 27,
  in_high_x = 28,
  in_seg_x = 29,
  in_pred_x = 30,
  in_succ_x = 31,
  in_reset_typedfile = 32,
  in_rewrite_typedfile = 33,
  in_settextbuf_file_x = 34,
  in_inc_x = 35,
  in_dec_x = 36,
  in_include_x_y = 37,
  in_exclude_x_y = 38,
  in_break = 39,
  in_continue = 40,
  in_assert_x_y = 41,
  in_addr_x = 42,
  in_typeinfo_x = 43,
  in_setlength_x = 44,
  in_finalize_x = 45,
  in_new_x = 46,
  in_dispose_x = 47,
  in_exit = 48,
  in_copy_x = 49,
  in_initialize_x = 50,
  in_leave = 51,
  in_cycle = 52,
  in_slice_x = 53,
  in_unaligned_x = 54,
  in_get_frame = 56,
  in_get_caller_addr = 57,
  in_get_caller_frame = 58,
  in_pack_x_y_z = 59,
  in_unpack_x_y_z = 60,
  in_bitsizeof_x = 61,
  in_writestr_x = 62,
  in_readstr_x = 63,
  in_abs_long = 64,
  in_ror_x = 65,
  in_ror_x_y = 66,
  in_rol_x = 67,
  in_rol_x_y = 68,
  in_objc_selector_x = 69,
  in_objc_protocol_x = 70,
  in_objc_encode_x = 71,
  in_sar_x_y = 72,
  in_sar_x = 73,
  in_bsf_x = 74,
  in_bsr_x = 75,
  in_default_x = 76,
  in_box_x = 77,
  in_unbox_x_y = 78,
  in_popcnt_x = 79,
  in_aligned_x = 80,
  in_setstring_x_y_z = 81,
  in_insert_x_y_z = 82,
  in_delete_x_y_z = 83,
  in_reset_typedfile_name = 84,
  in_rewrite_typedfile_name = 85,
  in_and_assign_x_y = 86,
  in_or_assign_x_y = 87,
  in_xor_assign_x_y = 88,
  in_sar_assign_x_y = 89,
  in_shl_assign_x_y = 90,
  in_shr_assign_x_y = 91,
  in_rol_assign_x_y = 92,
  in_ror_assign_x_y = 93,
  in_neg_assign_x = 94,
  in_not_assign_x = 95,
  in_gettypekind_x = 96,
  in_faraddr_x = 97,
  in_volatile_x = 98,
  in_ismanagedtype_x = 99,
  in_const_sqr = 100,
  in_const_abs = 101,
  in_const_odd = 102,
  in_const_ptr = 103,
  in_const_swap_word = 104,
  in_const_swap_long = 105,
  in_lo_qword = 106,
  in_hi_qword = 107,
  in_const_swap_qword = 108,
  in_prefetch_var = 109,
  in_const_eh_return_data_regno = 110,
  in_trunc_real = 120,
  in_round_real = 121,
  in_frac_real = 122,
  in_int_real = 123,
  in_exp_real = 124,
  in_cos_real = 125,
  in_pi_real = 126,
  in_abs_real = 127,
  in_sqr_real = 128,
  in_sqrt_real = 129,
  in_arctan_real = 130,
  in_ln_real = 131,
  in_sin_real = 132,
  in_fma_single = 133,
  in_fma_double = 134,
  in_fma_extended = 135,
  in_fma_float128 = 136,
  in_max_single = 137,
  in_max_double = 138,
  in_min_single = 139,
  in_min_double = 140,
  in_min_dword = 141,
  in_min_longint = 142,
  in_max_dword = 143,
  in_max_longint = 144,
  in_mmx_pcmpeqb = 200,
  in_mmx_pcmpeqw = 201,
  in_mmx_pcmpeqd = 202,
  in_mmx_pcmpgtb = 203,
  in_mmx_pcmpgtw = 204,
  in_mmx_pcmpgtd = 205,
  in_isconstvalue_x = 1000,
  // Mac Pascal's Ord4; the parser makes it a conversion.
  in_ord4_x = 1001,
};

// The width and the fraction that Write and Str pass for a real without
// them (asking for the default exponent form; the system unit's
// real_default_width and real_default_fraction).  The kind of a float
// (its tfloattype) follows them.
constexpr int32_t real_default_width = -32767;
constexpr int32_t real_default_fraction = -1;

// The name of an intrinsic number ("in_length_x"), "<unknown>" for a
// number without one.
const char* inlinenumber2str(int32_t nr);

// A built-in routine; left is none, the one operand, or a chain of
// parameter nodes (Part of the intrinsic's rules says which).
class tinlinenode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == inlinen; }
  tinlinenode(tinlinenumber number, bool isconst, tnodeptr l);
  tinlinenode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;
  void mark_write() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodeinfo(std::ostream& t) const override;

  // --- virtual operations added, in slot order: the hooks of the type
  // check and the first pass, which the back end overrides
  virtual tnodeptr pass_typecheck_cpu();  // internal error 2017110102 here
  virtual tnodeptr first_pack_unpack();
  virtual tnodeptr first_pi();
  virtual tnodeptr first_arctan_real();
  virtual tnodeptr first_abs_real();
  virtual tnodeptr first_sqr_real();  // internal error 2011092401 here
  virtual tnodeptr first_sqrt_real();
  virtual tnodeptr first_ln_real();
  virtual tnodeptr first_cos_real();
  virtual tnodeptr first_sin_real();
  virtual tnodeptr first_exp_real();
  virtual tnodeptr first_frac_real();
  virtual tnodeptr first_round_real();
  virtual tnodeptr first_trunc_real();
  virtual tnodeptr first_int_real();
  virtual tnodeptr first_abs_long();
  virtual tnodeptr first_incdec();
  virtual tnodeptr first_includeexclude();
  virtual tnodeptr first_get_frame();
  virtual tnodeptr first_setlength();
  virtual tnodeptr first_copy();
  virtual tnodeptr first_new();
  virtual tnodeptr first_length();
  virtual tnodeptr first_high();
  // Boxing and unboxing have no body (internal errors 2026122811 and
  // 2026122812).
  virtual tnodeptr first_box();
  virtual tnodeptr first_unbox();
  virtual tnodeptr first_assigned();
  virtual tnodeptr first_assert();
  virtual tnodeptr first_popcnt();
  virtual tnodeptr first_bitscan();
  virtual tnodeptr typecheck_seg();
  virtual tnodeptr first_seg();  // internal error 200104046 here
  virtual tnodeptr first_sar();
  virtual tnodeptr first_fma();
  virtual tnodeptr first_minmax();
  virtual tnodeptr first_andorxorshiftrot_assign();
  virtual tnodeptr first_negnot_assign();
  virtual tnodeptr first_cpu();  // internal error 2017110101 here

  // Whether the intrinsic's own operation (not its operands) may have a
  // side effect.
  bool may_have_sideeffect_norecurse() const;

  // The Read and Write families lowered to calls of the text helpers of
  // the run-time library; an error node when a parameter was wrong.
  tnodeptr handle_read_write();
  tnodeptr handle_reset_rewrite_typed();
  // Str, Val and Default lowered to helper calls and constants.
  tnodeptr handle_str();
  tnodeptr handle_val();
  tnodeptr handle_default();
  // The checked assignment that Inc and Dec become with checking on.
  tnodeptr getaddsub_for_incdec();

  int32_t inlinenumber = in_none;

 protected:
  // A call of the named helper with the argument as its one parameter; with
  // checkfpu the code checks for pending floating-point exceptions after it.
  tnodeptr real_helper_call(const char* name, bool checkfpu);

  tinlinenode() = default;
  tnodeptr createforcopy() const override;
  // The node that keeps itself: expectloc set, no replacement.
  tnodeptr keep(TCGLoc loc);
};

struct tinlinenodeclass {
  std::unique_ptr<tinlinenode> (*create)(tinlinenumber number, bool isconst, tnodeptr l);
  // Made by the compiler (nf_internal).
  std::unique_ptr<tinlinenode> (*createintern)(tinlinenumber number, bool isconst, tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tinlinenodeclass class_of() {
    return {[](tinlinenumber nr, bool c, tnodeptr l) -> std::unique_ptr<tinlinenode> {
              return std::make_unique<D>(nr, c, std::move(l));
            },
            [](tinlinenumber nr, bool c, tnodeptr l) -> std::unique_ptr<tinlinenode> {
              auto n = std::make_unique<D>(nr, c, std::move(l));
              n->flags.include(nf_internal);
              return n;
            },
            qmuload_of<D>};
  }
};

extern tinlinenodeclass cinlinenode;

// Default(T) of a record, object, static array, variant or method pointer
// is a hidden variable of the routine, whose all-zero storage is the value
// ("$_zero..." followed by the type's mangled name).
bool needs_default_variable(const tdef* d);
std::string default_variable_name(tdef* d);
// The routine's hidden default variable of d, or none.
tstaticvarsym* find_default_variable(tdef* d);

// An intrinsic node through cinlinenode.
tnodeptr geninlinenode(tinlinenumber number, bool isconst, tnodeptr l);

// Binds the class variable to the front-end class.
void ninl_initialization();

}  // namespace zrk
