/*
 * Emits the AArch64 forms of bit-field moves between registers, and the small wrappers that turn
 * an interface call into a call of the implementing method. A wrapper moves self back by ioffset
 * and then jumps, either through a method table slot or straight to the mangled name. The moves
 * use a single sbfx, ubfx, bfi or bfxil where the two fields allow it and otherwise fall back on
 * the shift-and-mask code of thlcgobj. hlcgcpu_initialization stores just the class and the
 * creator function; the generators themselves come into being when create_hlcodegen is called.
 */
#include "codegen/hlcgcpu.h"

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgcpu.h"
#include "codegen/cgutils.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

tcgaarch64& a64() { return static_cast<tcgaarch64&>(*cg); }

// Both registers of a bit-field instruction at the same width: when one
// size class is 64-bit, both are viewed at 64 bits.
void match_bitfield_reg_sizes(TAsmList& list, TCgSize size1, TCgSize size2, TRegister reg1, TRegister reg2,
                              TRegister& r1, TRegister& r2) {
  r1 = reg1;
  r2 = reg2;
  // The instruction encodings have one width bit for both operands, so a w register cannot be
  // paired with an x register. With a 32-bit field holder and a 64-bit source both become x
  // registers; with equal widths the registers pass through unchanged.
  if (is_64bit_size(size1) != is_64bit_size(size2)) {
    r1 = cg->makeregsize(list, reg1, OS_64);
    r2 = cg->makeregsize(list, reg2, OS_64);
  }
}

// The checks a routine reached through an interface wrapper must pass.
void check_wrapped_routine(const tprocdef* pd) {
  if (pd->routine_kind != potype_procedure && pd->routine_kind != potype_function) internalerror(200006137);
  const tprocoptions forbidden = {po_class, po_static, po_method_pointer, po_interrupt, po_iocheck};
  if (!pd->struct_ || !(pd->routine_options * forbidden).empty()) internalerror(200006138);
  if (!pd->owner || pd->owner->kind != object_table) internalerror(200109191);
}

// Global in a program, with library smart linking, or for an object type
// of a unit's interface; hidden otherwise.
bool wrapper_is_global(const tprocdef* pd) {
  if (!current_module || !current_module->module_is_unit) return true;
  if (smartlink_into_separate_objects()) return true;
  const TSymtable* st = pd->struct_->owner;
  return st && st->kind == global_table;
}

// The register holding self on the caller side.
TRegister self_register(tprocdef* pd) {
  // The hidden parameter marked as self, whatever its table key.
  tparavarsym* self = nullptr;
  if (pd->param_table)
    for (int32_t i = 0; i < pd->param_table->symlist().count() && !self; ++i) {
      auto* ps = dyn_cast<tparavarsym>(pd->param_table->symlist().at<tsym>(i));
      if (ps && ps->varoptions.contains(vo_is_self)) self = ps;
    }
  if (!self) internalerror(2010103101);
  const TCGPara& para = self->paraloc[paraloc_side_index(callerside)];
  // The wrapper adjusts self with one in-place subtraction, so self has to sit whole in a single
  // integer register. A self split into pieces or passed on the stack stops here.
  if (para.location_count() != 1) internalerror(2013020101);
  if (para.location->loc != LOC_REGISTER) internalerror(2010103102);
  return para.location->reg;
}

}  // namespace

void thlcgaarch64::g_intf_wrapper(TAsmList& list, tprocdef* procdef, const std::string& labelname,
                                  int32_t ioffset) {
  check_wrapped_routine(procdef);
  list.concat(wrapper_is_global(procdef) ? tai_symbol::createname_global(labelname, AT_FUNCTION, 0, procdef)
                                         : tai_symbol::createname_hidden(labelname, AT_FUNCTION, 0, procdef));
  // The caller-side locations must be computed first, because self_register reads self's paraloc
  // directly.
  procdef->init_paraloc_info(callerside);
  const TRegister self = self_register(procdef);
  // self := self - ioffset, x16 holding an offset no immediate encodes.
  a64().handle_reg_imm12_reg(list, A_SUB, OS_64, self, ioffset, self, NR_X16, false, true);
  if (procdef->routine_options.contains(po_virtual) && !is_objectpascal_helper(procdef->struct_)) {
    if (procdef->extnumber == 65535) internalerror(2000061302);
    getcpuregister(list, NR_X16);
    treference href;
    reference_reset_base(href, voidpointertype, self, 0, ctempposinvalid, 8, {});
    // The class record pointer is read from offset 0 of self, which works only after the
    // subtraction above has made self point at the object. x16 holds first that record pointer and
    // then, after the load below, the method's address.
    a_load_ref_reg(list, voidpointertype, voidpointertype, href, NR_X16);
    const int64_t slot = cast<tobjectdef>(procdef->struct_)->vmtmethodoffset(procdef->extnumber);
    reference_reset_base(href, voidpointertype, NR_X16, static_cast<int32_t>(slot), ctempposinvalid, 8, {});
    tasmop op = A_LDR;
    a64().make_simple_ref(list, op, OS_64, PF_None, href, NR_X16);
    list.concat(taicpu::op_reg_ref(op, NR_X16, href));
    ungetcpuregister(list, NR_X16);
    list.concat(taicpu::op_reg(A_BR, NR_X16));
  } else {
    // Both ways out are jumps and not calls, so the link register still holds the interface
    // caller's return address and the method returns there directly.
    cg->a_jmp_name(list, procdef->mangledname());
  }
  list.concat(tai_symbol_end::createname(labelname));
}

void create_hlcodegen_aarch64() {
  hlcg = chlcgobj.create();
  create_codegen();
}

void hlcgcpu_initialization() {
  chlcgobj = thlcgobjclass::class_of<thlcgaarch64>();
  create_hlcodegen = create_hlcodegen_aarch64;
}

// ---------------------------------------------------------------------------
// Bit fields in registers

void thlcgaarch64::a_load_subsetreg_reg(TAsmList& list, tdef* subsetsize, tdef* tosize,
                                        const tsubsetregister& sreg, TRegister destreg) {
  const TCgSize tosz = def_cgsize(tosize);
  const bool holder64 = is_64bit_size(sreg.holder_size);
  // A field that fills its holder needs no extraction, so a plain converting move does the work:
  // bits 0..31 of a 32-bit holder or bits 0..63 of a 64-bit one.
  if (sreg.start_bit == 0 && ((!holder64 && sreg.bit_length == 32) || (holder64 && sreg.bit_length == 64))) {
    cg->a_load_reg_reg(list, def_cgsize(subsetsize), tosz, sreg.holder_reg, destreg);
    return;
  }
  const bool sign = is_signed(subsetsize);
  TRegister tmp = destreg;
  // The extraction runs at the holder's width. When the destination has the other width, the field
  // goes into a temporary as wide as the holder and is converted by the moves below.
  if (holder64 && !is_64bit_size(tosz))
    tmp = cg->getintregister(list, OS_64);
  else if (!holder64 && is_64bit_size(tosz))
    tmp = cg->getintregister(list, OS_32);
  // With holder 0xE5, start 5 and length 3, ubfx gives 7 and sbfx gives -1, since the field's top
  // bit is set.
  list.concat(taicpu::op_reg_reg_const_const(sign ? A_SBFX : A_UBFX, tmp, sreg.holder_reg, sreg.start_bit,
                                              sreg.bit_length));
  // The extracted value may still need fitting to the target. sbfx fills the whole register with
  // the sign, so a signed field bound for OS_8 or OS_16 is brought down to that unsigned size. If
  // tmp is already destreg and no case applies, nothing more is emitted.
  if (sreg.holder_size == OS_S64 && !is_64bit_size(tosz))
    cg->a_load_reg_reg(list, OS_S64, tosz, tmp, destreg);
  else if (sign && (tosz == OS_8 || tosz == OS_16))
    cg->a_load_reg_reg(list, OS_32, tosz, tmp, destreg);
  else if (tmp != destreg)
    cg->a_load_reg_reg(list, def_cgsize(subsetsize), tosz, tmp, destreg);
}

void thlcgaarch64::a_load_subsetreg_subsetreg(TAsmList& list, tdef* fromsubsetsize, tdef* tosubsetsize,
                                              const tsubsetregister& from, const tsubsetregister& to) {
  // One instruction is enough when the source field is at least as wide as the target and one of
  // them begins at bit 0: bfxil takes bits from anywhere into the low end, bfi takes the low end
  // to anywhere. Two fields that both start higher, or a source that must be extended, use the
  // inherited code.
  if (from.bit_length >= to.bit_length && (to.start_bit == 0 || from.start_bit == 0)) {
    TRegister t = REG_NONE;
    TRegister f = REG_NONE;
    match_bitfield_reg_sizes(list, to.holder_size, from.holder_size, to.holder_reg, from.holder_reg, t, f);
    if (to.start_bit == 0)
      list.concat(taicpu::op_reg_reg_const_const(A_BFXIL, t, f, from.start_bit, to.bit_length));
    else
      list.concat(taicpu::op_reg_reg_const_const(A_BFI, t, f, to.start_bit, to.bit_length));
    return;
  }
  thlcgobj::a_load_subsetreg_subsetreg(list, fromsubsetsize, tosubsetsize, from, to);
}

void thlcgaarch64::a_load_regconst_subsetreg_intern(TAsmList& list, tdef* fromsize, tdef* subsetsize,
                                                    TRegister fromreg, const tsubsetregister& sreg,
                                                    tsubsetstorekind slopt) {
  // These two kinds fill the field with zeros or ones and come without a source register, so there
  // is nothing for bfi to copy.
  if (slopt == SLOPT_ZERO || slopt == SLOPT_ONES) {
    thlcgobj::a_load_regconst_subsetreg_intern(list, fromsize, subsetsize, fromreg, sreg, slopt);
    return;
  }
  if (sreg.start_bit == 0 && (sreg.bit_length == 32 || sreg.bit_length == 64)) {
    a_load_reg_reg(list, fromsize, subsetsize, fromreg, sreg.holder_reg);
    return;
  }
  TRegister h = REG_NONE;
  TRegister f = REG_NONE;
  match_bitfield_reg_sizes(list, sreg.holder_size, def_cgsize(fromsize), sreg.holder_reg, fromreg, h, f);
  // bfi reads just the low bit_length bits of the source and leaves the holder's other bits alone.
  // That is why the masked and the unmasked register kinds can share this path.
  list.concat(taicpu::op_reg_reg_const_const(A_BFI, h, f, sreg.start_bit, sreg.bit_length));
}

}  // namespace zrk
