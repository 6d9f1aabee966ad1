/*
 * Generates the dispatch of a case statement, either as a chain of subtractions and branches or as
 * an indirect jump through a table. The chain works in place on the selector register and falls
 * back to plain compares when a label is negative. The table holds distances from its own start,
 * so the dispatch code adds the table's address to the loaded entry before it jumps.
 */
#include "nodegen/ncpuset.h"

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgcpu.h"
#include "codegen/cgutils.h"
#include "codegen/procinfo.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodes/ncon.h"
#include "symbols/symdef.h"

namespace zrk {

namespace {

tcgaarch64& a64() { return static_cast<tcgaarch64&>(*cg); }

// Covers just the conditions that a subtract can be followed by here. LO and LS are the unsigned
// forms of LT and LE; any other comparison is an internal error.
tresflags flags_of(topcmp cmp) {
  switch (cmp) {
    case CMPOP_EQ: return F_EQ;
    case CMPOP_LT: return F_LT;
    case CMPOP_LE: return F_LE;
    case CMPOP_ULT: return F_LO;
    case CMPOP_ULE: return F_LS;
    default: internalerror(2026122947);
  }
}

}  // namespace

void taarch64casenode::optimizevalues(int64_t& max_linear_list, uint64_t& /*max_dist*/) {
  // Only the limit for linear lists is set; max_dist keeps the caller's value.
  max_linear_list = 10;
}

void taarch64casenode::genlinearlist(pcaselabel hp) {
  TAsmList& list = current_code_list();
  const bool big = getlabelcnt() >= big_dispatch;
  // The subtracting walk is not used once a signed selector has a negative lowest label; those
  // lists are compared label by label.
  if (with_sign && min_label.svalue() < 0) {
    // One scratch register is shared by the whole dispatch. It is reset to REG_NONE on both ways
    // out, so that a later dispatch does not pick up a stale register.
    if (big) dispatch_scratch = cg->getintregister(list, opcgsize);
    genlinearcmplist(hp);
    dispatch_scratch = REG_NONE;
    return;
  }
  TCgSize subsize = OS_NO;
  switch (tcgsize2size[opcgsize]) {
    case 1:
    case 2:
    case 4: subsize = OS_32; break;
    case 8: subsize = OS_64; break;
    default: internalerror(2019090902);
  }
  const TRegister r = tcgaarch64::makeregsize(hregister, subsize);
  if (big) dispatch_scratch = cg->getintregister(list, subsize);
  // subs r, r, #k and a branch on the flags.
  const auto sub_branch = [&](uint64_t k, topcmp cmp, TAsmLabel* l) {
    // The selector register is overwritten and afterwards holds the value less everything
    // subtracted so far, so k must be relative to the previous step. A null l means subtract
    // without branching.
    a64().handle_reg_imm12_reg(list, A_SUB, subsize, r, static_cast<int64_t>(k), r, dispatch_scratch, true,
                               true);
    if (l) cg->a_jmp_flags(list, flags_of(cmp), l);
  };
  linear_walk(sorted_labels(hp), sub_branch, true);
  dispatch_scratch = REG_NONE;
}

void taarch64casenode::genjumptable(pcaselabel hp, const Tconstexprint& min_, const Tconstexprint& max_) {
  TAsmList& list = current_code_list();
  // The distance from the lowest label is computed in 64 bits from the
  // selector extended by its own signedness: done in the selector's width,
  // a ShortInt 128 or more above the lowest label would turn negative.
  const TRegister index = cg->getintregister(list, OS_64);
  cg->a_load_reg_reg(list, opcgsize, is_signed_size(opcgsize) ? OS_S64 : OS_64, hregister, index);
  cg->a_op_const_reg(list, OPCG_SUB, OS_64, min_.svalue(), index);
  // One unsigned compare covers both ends of the range. For labels 3 to 10 the limit is 7:
  // selector 12 gives 9, and selector 1 gives -2, which is huge when read as unsigned, so both go
  // to the else label.
  if (!jumptable_no_range)
    cg->a_cmp_const_reg_label(list, OS_64, CMPOP_UGT, static_cast<int64_t>(max_.uvalue - min_.uvalue), index,
                              elselabel);
  TAsmLabel* table = nullptr;
  current_asmdata->getglobaldatalabel(table);
  const TRegister base = cg->getaddressregister(list);
  treference ref;
  reference_reset_symbol(ref, table, 0, 4, {});
  cg->a_loadaddr_ref_reg(list, ref, base);
  const TRegister jump = cg->getaddressregister(list);
  reference_reset_base(ref, base, 0, ctempposinvalid, 4, {});
  ref.index = index;
  ref.shift_kind = SM_LSL;
  ref.shift_amount = 2;
  // Entries are signed 32-bit distances, hence the index scaled by 4 and the sign extension; a
  // block placed before the table has a negative entry.
  cg->a_load_ref_reg(list, OS_S32, OS_64, ref, jump);
  cg->a_op_reg_reg(list, OPCG_ADD, OS_64, base, jump);
  list.concat(taicpu::op_reg(A_BR, jump));
  // The table: one offset per value from min to max.
  TAsmList& data = *current_procinfo->local_data_list;
  const bool darwin = target_info.system == system_aarch64_darwin || target_info.system == system_aarch64_ios;
  if (target_info.system == system_aarch64_win64)
    new_section(data, sec_code, current_procinfo->procdef->mangledname(), 4);
  else
    new_section(data, darwin ? sec_code : sec_rodata_norel, current_procinfo->procdef->mangledname(), 4);
  // The table lies among the instructions here, so it is marked as a data region of 32-bit jump
  // table entries.
  if (darwin) data.concat(new tai_directive(asd_data_region, "jt32"));
  data.concat(new tai_label(table));
  const taiconst_type kind = darwin ? aitconst_darwin_dwarf_delta32 : aitconst_32bit;
  // Entries run from min to max; the arithmetic is modular, so labels on
  // both sides of 0 follow each other.
  uint64_t next = min_.uvalue;
  // Labels must come in ascending order without overlap, since next only moves forward until it
  // equals the next low. For labels 1 and 3..4 the entries are block, else, block, block.
  for (pcaselabel p : sorted_labels(hp)) {
    for (; next != p->low.uvalue; ++next) data.concat(tai_const::create_rel_sym(kind, table, elselabel));
    for (uint64_t v = p->low.uvalue;; ++v) {
      data.concat(tai_const::create_rel_sym(kind, table, blocklabel(p->blockid)));
      // Testing after the entry is emitted lets a range end at the highest 64-bit value without
      // wrapping into an endless loop.
      if (v == p->high.uvalue) break;
    }
    next = p->high.uvalue + 1;
  }
  if (darwin) data.concat(new tai_directive(asd_end_data_region, ""));
}

void ncpuset_initialization() { ccasenode = tcasenodeclass::class_of<taarch64casenode>(); }

}  // namespace zrk
