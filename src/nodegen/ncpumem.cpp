/*
 * Adjusts two kinds of address computation to the AArch64 addressing modes. A parent frame pointer
 * that the inherited code leaves in sp is replaced by a general register. Array indexes are folded
 * into the reference as a shifted or extended index register where the element size allows it, and
 * fall back to the inherited multiplication otherwise.
 */
#include "nodegen/ncpumem.h"

#include "asmlist/cpubase.h"
#include "codegen/cgcpu.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "typerules/defutil.h"

namespace zrk {

void taarch64loadparentfpnode::pass_generate_code() {
  tcgloadparentfpnode::pass_generate_code();
  // Register numbers are compared without their size, so any view of sp matches; every other
  // location is left as the inherited method set it.
  if (location.loc != LOC_REGISTER || getsupreg(location.reg) != getsupreg(NR_SP)) return;
  if (kind == lpk_for_para) {
    location.reg = NR_FP;
    return;
  }
  TAsmList& list = current_code_list();
  const TRegister r = cg->getaddressregister(list);
  // Many instructions read the encoding of sp as the zero register, so later code gets a copy in
  // an ordinary register.
  cg->a_load_reg_reg(list, OS_64, OS_64, NR_SP, r);
  location.reg = r;
}

bool taarch64vecnode::valid_index_size(TCgSize size) {
  // sxtw and uxtw extend 8-, 16- and 32-bit indexes (kept extended to 32
  // bits in their registers); other scales are multiplied.
  if (is_packed_array(left->resultdef) || tcgsize2size[size] == 0) return false;
  // These scales are the shifts 0 to 4 that update_reference_reg_mul looks for; the two lists must
  // stay in step.
  const int64_t scale = get_mul_size();
  return scale == 1 || scale == 2 || scale == 4 || scale == 8 || scale == 16;
}

void taarch64vecnode::update_reference_reg_mul(TRegister reg, tdef* indexdef, int64_t l) {
  int shift = -1;
  // Finds k with l = 2^k, so l = 8 gives 3; l = 12 leaves shift at -1 and takes the inherited way.
  for (int k = 0; k <= 4; ++k)
    if (l == int64_t{1} << k) shift = k;
  if (shift < 0) {
    tcgvecnode::update_reference_reg_mul(reg, indexdef, l);
    return;
  }
  TAsmList& list = current_code_list();
  treference& ref = location.reference;
  // The new index needs a base and a free index slot, so whatever the reference holds is first
  // folded into one base register. The offset is set aside meanwhile and stays a separate
  // constant.
  if (ref.base == REG_NONE || ref.index != REG_NONE) {
    const int64_t ofs = ref.offset;
    ref.offset = 0;
    reference_to_base_register(list, ref);
    ref.offset = ofs;
  }
  // An index of sizeuinttype (none given) is a 64-bit register.
  const int64_t isize = indexdef ? indexdef->size() : 8;
  ref.index = reg;
  ref.shift_amount = static_cast<uint8_t>(shift);
  if (isize == 8) {
    ref.shift_kind = shift ? SM_LSL : SM_None;
    ref.index = tcgaarch64::makeregsize(reg, OS_64);
  } else if (is_signed(indexdef)) {
    // For a signed 32-bit index and l = 4 the address is base + (sign-extended index << 2).
    ref.shift_kind = SM_SXTW;
    ref.index = tcgaarch64::makeregsize(reg, OS_32);
  } else if (shift == 0) {
    ref.shift_kind = SM_None;
    // Without a shift the 64-bit view is used as it is, which relies on the upper half of the
    // register being zero.
    ref.index = tcgaarch64::makeregsize(reg, OS_64);
  } else {
    ref.shift_kind = SM_UXTW;
    ref.index = tcgaarch64::makeregsize(reg, OS_32);
  }
  // The element can lie at any multiple of l from the base, so the old alignment may no longer
  // hold.
  ref.alignment = static_cast<uint8_t>(newalignment(ref.alignment, l));
}

void ncpumem_initialization() {
  cloadparentfpnode = tloadparentfpnodeclass::class_of<taarch64loadparentfpnode>();
  cvecnode = tvecnodeclass::class_of<taarch64vecnode>();
}

}  // namespace zrk
