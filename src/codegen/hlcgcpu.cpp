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
#include "typerules/psystem.h"

namespace zrk {

namespace {

tcgaarch64& a64() { return static_cast<tcgaarch64&>(*cg); }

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
  TSymEntry* self = pd->param_table ? pd->param_table->find("SELF") : nullptr;
  if (!self || static_cast<tsym*>(self)->typ != paravarsym) internalerror(2010103101);
  const TCGPara& para = static_cast<tparavarsym*>(self)->paraloc[paraloc_side_index(callerside)];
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
  procdef->init_paraloc_info(callerside);
  const TRegister self = self_register(procdef);
  // self := self - ioffset, x16 holding an offset no immediate encodes.
  a64().handle_reg_imm12_reg(list, A_SUB, OS_64, self, ioffset, self, NR_X16, false, true);
  if (procdef->routine_options.contains(po_virtual) && !is_objectpascal_helper(procdef->struct_)) {
    if (procdef->extnumber == 65535) internalerror(2000061302);
    getcpuregister(list, NR_X16);
    treference href;
    reference_reset_base(href, voidpointertype, self, 0, ctempposinvalid, 8, {});
    a_load_ref_reg(list, voidpointertype, voidpointertype, href, NR_X16);
    const int64_t slot = static_cast<tobjectdef*>(procdef->struct_)->vmtmethodoffset(procdef->extnumber);
    reference_reset_base(href, voidpointertype, NR_X16, static_cast<int32_t>(slot), ctempposinvalid, 8, {});
    tasmop op = A_LDR;
    a64().make_simple_ref(list, op, OS_64, PF_None, href, NR_X16);
    list.concat(taicpu::op_reg_ref(op, NR_X16, href));
    ungetcpuregister(list, NR_X16);
    list.concat(taicpu::op_reg(A_BR, NR_X16));
  } else {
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

}  // namespace zrk
