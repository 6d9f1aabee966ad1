/*
 * Keeps the record of a routine while it is compiled and links these records into a tree. Parent
 * pointers lead upwards without owning, while nested_routines owns downwards, so deleting the
 * outermost state takes the states held there with it. Nesting levels steer most decisions: they
 * settle whether a state joins its parent and how far a walk up the tree climbs. The stack
 * alignment and the outgoing-argument size are running maxima that their update calls can only
 * raise.
 */
#include "codegen/procinfo.h"

#include "asmlist/cpubase.h"
#include "codegen/paramgr.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"

namespace zrk {

tprocinfostate procinfostate;

namespace {

void add_once(std::unique_ptr<TJXObjectList>& list, TObject* o) {
  if (!list) list = std::make_unique<TJXObjectList>(false);
  if (list->indexof(o) < 0) list->add(o);
}

[[noreturn]] void abstract_error() { throw ERunError(211, "Abstract method called"); }

// Rounds up to a multiple of a, which need not be a power of two: 40 with 16 gives 55 / 16 * 16 =
// 48. An alignment of 0 or 1 returns x unchanged, which also avoids dividing by zero.
int64_t align_up(int64_t x, int64_t a) { return a > 1 ? (x + a - 1) / a * a : x; }

}  // namespace

tprocinfo::tprocinfo(tprocinfo* aparent) : parent(aparent) {
  stack_alignment = target_info.stackalign;
  init_framepointer();
  frame_register = NR_FP;
  code_list = std::make_unique<TAsmList>();
  local_data_list = std::make_unique<TAsmList>();
  reference_reset(register_save_ref, 8, {});
  if (current_asmdata) {
    current_asmdata->getjumplabel(exit_label);
    current_asmdata->getjumplabel(auxlabel);
  }
  // The parent's level comes from its procdef, so that must be set before a child is made: without
  // it the level is 0 and the child stays out of nested_routines.
  if (parent && parent->level() >= 2) parent->addnestedproc(this);
}

tprocinfo::tprocinfo(tprocdef* pd) : tprocinfo(static_cast<tprocinfo*>(nullptr)) { procdef = pd; }

tprocinfo::~tprocinfo() = default;

int32_t tprocinfo::calc_stackframe_size() { abstract_error(); }

void tprocinfo::generate_parameter_info() {
  procdef->init_paraloc_info(calleeside);
  incoming_args_size = procdef->callee_arg_area_size;
}

uint8_t tprocinfo::level() const { return procdef ? procdef->parast_level() : 0; }

void tprocinfo::destroy_tree() {
  tprocinfo* p = this;
  while (p->parent) p = p->parent;
  // A state owned by its ancestors is destroyed here too, so the caller must not touch it after
  // the call.
  delete p;
}

void tprocinfo::addnestedproc(tprocinfo* child) {
  if (!nested_routines) nested_routines = std::make_unique<TLinkedList>();
  nested_routines->insert(child);
}

void tprocinfo::force_nested() {
  // Complements the constructor's test: a parent of level 2 or more already holds this state, and
  // a second insertion would put one item into the owning list twice.
  if (parent && parent->level() < 2) parent->addnestedproc(this);
}

tprocinfo* tprocinfo::get_first_nestedproc() const {
  return nested_routines ? static_cast<tprocinfo*>(nested_routines->first()) : nullptr;
}

bool tprocinfo::has_nestedprocs() const {
  if (nested_routines && nested_routines->count() > 0) return true;
  // The routine driver keeps the routines read inside this one in its own
  // list (they do not join nested_routines).
  return has_driver_nestedprocs();
}

tprocinfo* tprocinfo::get_normal_proc() {
  tprocinfo* p = this;
  while (p->parent && p->level() > 2) p = p->parent;
  return p;
}

void tprocinfo::updatestackalignment(int32_t alignment) {
  stack_alignment = std::max(stack_alignment, alignment);
}

void tprocinfo::allocate_push_parasize(int32_t size) {
  max_outgoing_args_size = std::max(max_outgoing_args_size, int64_t{size});
}

void tprocinfo::add_local_ref_sym(tsym* sym) { add_once(local_ref_syms, sym); }

void tprocinfo::add_local_ref_def(tprocdef* pd) { add_once(local_ref_defs, pd); }

void tprocinfo::export_local_ref_syms() {
  if (!local_ref_syms) return;
  for (tsym* sym : items<tsym>(*local_ref_syms)) {
    if (sym->typ != staticvarsym) internalerror(2019110901);
    cast<tstaticvarsym>(sym)->varoptions.include(vo_is_public);
  }
}

void tprocinfo::export_local_ref_defs() {
  if (!local_ref_defs) return;
  for (tdef* def : items<tdef>(*local_ref_defs)) {
    if (def->typ != tdeftyp::procdef) internalerror(2019111801);
    def->defoptions.include(df_globally_referenced);
  }
}

void tprocinfo::set_needs_parentfp(uint8_t parentfp_level) {
  if (level() <= 2) internalerror(2020050302);
  if (level() <= parentfp_level) return;
  if (parentfp_level < 2) parentfp_level = 2;
  procdef->getparentfpsym()->varstate = vs_read;
  // From level 4 with parentfp_level 2, the level 3 parent gets its frame parameter marked and
  // pio_nested_access set; the level 2 routine then gets only the option, and the walk ends.
  for (tprocinfo* p = this; p->parent && p->level() > parentfp_level;) {
    p = p->parent;
    if (p->level() > 2) {
      tparavarsym* fp = p->procdef->getparentfpsym();
      fp->varstate = vs_read;
      fp->varregable = vr_none;
    }
    p->procdef->impl_options.include(pio_nested_access);
  }
}

tcgprocinfo::~tcgprocinfo() = default;

int32_t tcgprocinfo::calc_stackframe_size() {
  // The product turns a signed offset into a size: direction -1 and last_temp_offset -40 give 40,
  // which a local_max of 16 rounds up to 48.
  return static_cast<int32_t>(
      align_up(tg->direction * tg->last_temp_offset, current_settings.alignment.local_max));
}

}  // namespace zrk
