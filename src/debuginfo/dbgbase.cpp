/*
 * Drives the writing of debug information for types, symbols and routines, leaving the format
 * itself to virtual methods of derived writers. A definition goes from unused to used in markused,
 * and through writing to written in appenddef, so that it is described once even when types refer
 * to each other. The write_* methods walk symbol tables and units and feed appenddef, appendsym
 * and appendprocdef. The functions at the end register a writer class per format and create or
 * drop the writer a module owns; registration must come before initdebuginfo.
 */
#include "debuginfo/dbgbase.h"

#include <cstdio>

#include "asmlist/aasmtai.h"
#include "codegen/parabase.h"
#include "codegen/paramgr.h"
#include "core/comphook.h"
#include "core/globtype.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

// Indexed by format. An entry stays empty until its format is registered, and initdebuginfo ends
// the compilation on an empty one.
std::array<TDebugInfoClass, tdbg_count> CDebugInfo{};
// Not an owner: the writer belongs to its module, and donedebuginfo clears this pointer before the
// writer is destroyed.
TDebugInfo* current_debuginfo = nullptr;

namespace {

bool is_generic_def(const tdef* def) { return cast<tstoreddef>(def)->defoptions.contains(df_generic); }

// The format of the module's writer: the selected one when the module asks
// for debug or line information, else NONE.  (A writer of another format
// that is never asked to write behaves as NONE does.)
tdbg wanted_format() {
  // Line information alone is enough to get the selected writer.
  const bool wanted = current_settings.module_switches.contains(ms_debuginfo) ||
                      current_settings.global_switches.contains(gs_use_lineinfo);
  return wanted ? target_dbg.id : dbg_none;
}

// The unit name and module number of a unit's interface table, for the
// comments around its entries.
std::string table_title(TSymtable* st) {
  // The table may have no module, in which case its own name and index 0 are used.
  tmodule* m = find_module_from_symtable(st);
  return "unit " + (m ? m->written_name : st->realname) + " has index " +
         std::to_string(m ? m->load_index : 0);
}

bool is_void_parameter(const tsym* sym) {
  const auto* p = cast<tparavarsym>(sym);
  // A parameter without a caller-side location is not counted as void, so it is still written.
  const TCGParaLocation* loc = p->paraloc[callerside].location.get();
  return loc && loc->loc == LOC_VOID;
}

bool backs_generic_static_field(const tsym* sym) {
  const auto* vs = cast<tstaticvarsym>(sym);
  // Follows the variable to the field it stands for, that field's table and the table's owner. If
  // a link is missing, the variable is treated as an ordinary one.
  if (!vs->fieldvarsym || !vs->fieldvarsym->owner || !vs->fieldvarsym->owner->owner_def) return false;
  // A table's owner is a definition (held as the table's entry base class).
  return is_generic_def(cast_or_null<tdef>(vs->fieldvarsym->owner->owner_def));
}

}  // namespace

// The definition itself is ignored: each class reference is described as the same pointer type,
// pvmttype.
void TDebugInfo::appenddef_classref(TAsmList& list, tdef* /*def*/) { appenddef_pointer(list, pvmttype); }

tdefdbgstatus TDebugInfo::debugstate(const tdef* def) const {
  // Uses find so that asking for a state does not add an entry; a definition not in the map counts
  // as unused.
  auto it = def_states_.find(def);
  return it == def_states_.end() ? dbg_state_unused : it->second;
}

void TDebugInfo::markused(tdef* def) {
  tdefdbgstatus& st = def_states_[def];
  // Only the first call queues the definition. Later calls change nothing, whether it is waiting,
  // being written or done.
  if (st != dbg_state_unused) return;
  st = dbg_state_used;
  labelled_defs.push_back(def);
  defs_to_write.push_back(def);
}

void TDebugInfo::dispatch_def(TAsmList& list, tdef* def) {
  switch (def->typ) {
    case arraydef: appenddef_array(list, def); return;
    case recorddef: appenddef_record(list, def); return;
    case pointerdef: appenddef_pointer(list, def); return;
    case orddef: appenddef_ord(list, def); return;
    case stringdef: appenddef_string(list, def); return;
    case enumdef: appenddef_enum(list, def); return;
    // Accepted without output, so a routine definition met in a table walk does not reach the
    // internal error below.
    case procdef: return;  // routines are written by appendprocdef
    case objectdef: appenddef_object(list, def); return;
    case filedef: appenddef_file(list, def); return;
    case formaldef: appenddef_formal(list, def); return;
    case setdef: appenddef_set(list, def); return;
    case procvardef: appenddef_procvar(list, def); return;
    case floatdef: appenddef_float(list, def); return;
    case classrefdef: appenddef_classref(list, def); return;
    case variantdef: appenddef_variant(list, def); return;
    case undefineddef: appenddef_undefined(list, def); return;
    default: internalerror(200601281);
  }
}

void TDebugInfo::appenddef(TAsmList& list, tdef* def) {
  const tdefdbgstatus st = debugstate(def);
  if (st == dbg_state_writing || st == dbg_state_written) return;
  // A generic gets no description, but is marked as written so that the loops looking for used
  // definitions do not meet it again.
  if (is_generic_def(def)) {
    def_states_[def] = dbg_state_written;
    return;
  }
  // Marked before any output because types can be circular: if writing a record leads through a
  // pointer back to the same record, the inner call sees this state and returns.
  def_states_[def] = dbg_state_writing;
  beforeappenddef(list, def);
  dispatch_def(list, def);
  afterappenddef(list, def);
  def_states_[def] = dbg_state_written;
}

void TDebugInfo::dispatch_sym(TAsmList& list, tsym* sym) {
  switch (sym->typ) {
    case staticvarsym:
      if (!backs_generic_static_field(sym)) appendsym_staticvar(list, sym);
      return;
    case localvarsym: appendsym_localvar(list, sym); return;
    case paravarsym:
      if (!is_void_parameter(sym)) appendsym_paravar(list, sym);
      return;
    case typesym: appendsym_type(list, sym); return;
    case unitsym: appendsym_unit(list, sym); return;
    case constsym: appendsym_const(list, sym); return;
    case labelsym: appendsym_label(list, sym); return;
    case absolutevarsym: appendsym_absolute(list, sym); return;
    case propertysym: appendsym_property(list, sym); return;
    case procsym:
    case enumsym:
    case syssym:
    case namespacesym: return;
    default: internalerror(200601242);
  }
}

void TDebugInfo::appendsym(TAsmList& list, tsym* sym) {
  if (debugwritten(sym)) return;
  beforeappendsym(list, sym);
  dispatch_sym(list, sym);
  afterappendsym(list, sym);
  // Symbols that dispatch_sym leaves out, such as void parameters, are recorded too and so are not
  // tried again.
  written_syms_.insert(sym);
}

void TDebugInfo::write_remaining_defs_to_write(TAsmList& list) {
  std::vector<tdef*> pass;
  while (!defs_to_write.empty()) {
    pass.clear();
    // Writing a definition may mark others as used and so add to defs_to_write. Taking the queue
    // away first keeps this loop's vector unchanged, and the new entries are handled in the next
    // pass.
    pass.swap(defs_to_write);
    for (tdef* def : pass) {
      switch (debugstate(def)) {
        case dbg_state_unused: internalerror(200610053);
        // A half-written definition here means that this method was called from within appenddef.
        case dbg_state_writing: internalerror(200610052);
        case dbg_state_used: appenddef(list, def); break;
        case dbg_state_written: break;
      }
    }
  }
}

void TDebugInfo::write_symtable_defs(TAsmList& list, TSymtable* st) {
  const bool unit = st->kind == global_table;
  const bool impl = st->kind == static_table;
  if (unit) list.concat(new tai_comment("Defs - Begin " + table_title(st)));
  if (impl) list.concat(new tai_comment("Defs - Begin Staticsymtable"));
  // Scans again until a round writes nothing, because writing entry 5 may mark entry 2 as used
  // after the scan has passed it. It ends because each definition written leaves the used state.
  for (bool wrote = true; wrote;) {
    wrote = false;
    for (int32_t i = 0; i < st->defs.count(); ++i) {
      tdef* def = st->defs.at<tdef>(i);
      if (debugstate(def) != dbg_state_used) continue;
      appenddef(list, def);
      wrote = true;
    }
  }
  if (unit) list.concat(new tai_comment("Defs - End " + table_title(st)));
  if (impl) list.concat(new tai_comment("Defs - End Staticsymtable"));
}

void TDebugInfo::write_symtable_syms(TAsmList& list, TSymtable* st) {
  const bool unit = st->kind == global_table;
  const bool impl = st->kind == static_table;
  if (unit) list.concat(new tai_comment("Syms - Begin " + table_title(st)));
  if (impl) list.concat(new tai_comment("Syms - Begin Staticsymtable"));
  for (tsym* sym : items<tsym>(st->symbols)) {
    if (sym->visibility == vis_hidden || debugwritten(sym) || sym->symoptions.contains(sp_generic_dummy))
      continue;
    // A type symbol naming a generic is left out, just as appenddef leaves out the generic itself.
    if (auto* ts = dyn_cast<ttypesym>(sym); ts && is_generic_def(ts->typedef_)) continue;
    appendsym(list, sym);
  }
  if (unit) list.concat(new tai_comment("Syms - End " + table_title(st)));
  if (impl) list.concat(new tai_comment("Syms - End Staticsymtable"));
}

void TDebugInfo::write_symtable_parasyms(TAsmList& list, tparalist& paras) {
  for (int32_t i = 0; i < paras.count(); ++i) {
    auto* p = paras.at<tparavarsym>(i);
    if (p->varoptions.contains(vo_is_hidden_para)) continue;
    appendsym(list, p);
    // The mark is dropped again so that the same parameter can be written in a later call.
    written_syms_.erase(p);
  }
}

void TDebugInfo::write_symtable_procdefs(TAsmList& list, TSymtable* st) {
  // The recursion goes as deep as records and routines are nested in the source, hence the stack
  // check.
  check_stack();
  for (int32_t i = 0; i < st->defs.count(); ++i) {
    tdef* def = st->defs.at<tdef>(i);
    if (auto* rd = dyn_cast<tabstractrecorddef>(def)) {
      write_symtable_procdefs(list, rd->symtable.get());
    } else if (auto* pd = dyn_cast<tprocdef>(def)) {
      appendprocdef(list, pd);
      // Nested routines are found in the local table, which may be null, and come after the
      // routine around them.
      if (pd->local_table) write_symtable_procdefs(list, pd->local_table);
    }
  }
}

void TDebugInfo::reset_unit_type_info() {
  // The marks live in the modules and outlast one walk, so they must be cleared before
  // write_used_unit_type_info runs for another module.
  if (!loaded_units) return;
  for (tmodule* m : items<tmodule>(*loaded_units)) m->is_unit_typeinfo_written = false;
}

void TDebugInfo::write_used_unit_type_info(TAsmList& list, tmodule* module) {
  check_stack();
  for (tused_unit* u : items<tused_unit>(module->used_unit_list)) {
    tmodule* m = u->unit_module;
    // A unit taken from a package has its definitions in the package.
    if (m->is_unit_typeinfo_written || m->owner_package) continue;
    // Set before the recursion, so that units using each other in a circle do not recurse forever.
    // Apart from such circles, a unit's own dependencies are written before it.
    m->is_unit_typeinfo_written = true;
    write_used_unit_type_info(list, m);
    if (m->interface_table) write_symtable_defs(list, m->interface_table.get());
  }
}

// ---------------------------------------------------------------------------

void registerdebuginfo(const tdbginfo& info, TDebugInfoClass cls) {
  if (store_registered(dbginfos, info.id, info, "DebugInfo"))
    std::fputs("Warning: DebugInfo is already registered!\n", stdout);
  // Stored even after the warning, so the class registered last is the one initdebuginfo creates.
  CDebugInfo[info.id] = cls;
}

void initdebuginfo(tmodule* module, bool ascurrent) {
  TDebugInfoClass cls = CDebugInfo[wanted_format()];
  if (!cls) {
    comment(level_fatal, "cg_f_debuginfo_output_not_supported");
    throw ECompilerAbort();
  }
  std::unique_ptr<TDebugInfo> writer = cls();
  // The plain pointer is taken before the move, which leaves the unique_ptr empty.
  TDebugInfo* w = writer.get();
  module->debuginfo = std::move(writer);
  if (!ascurrent) return;
  // Only one writer can be current, so donedebuginfo must have released the previous one.
  if (current_debuginfo) internalerror(2012032101);
  current_debuginfo = w;
}

void donedebuginfo(tmodule* module, bool& wascurrent) {
  wascurrent = false;
  if (!module->debuginfo) return;
  // Must be compared before the reset below. The caller gets the answer in wascurrent and can pass
  // it as ascurrent when creating a new writer.
  wascurrent = current_debuginfo == module->debuginfo.get();
  if (wascurrent) current_debuginfo = nullptr;
  module->debuginfo.reset();
}

TDebugInfo* module_debuginfo() {
  if (!current_module || !current_module->debuginfo) return nullptr;
  // The cast gives null if the module's writer is not a TDebugInfo, so callers must expect null
  // even when a writer exists.
  return dynamic_cast<TDebugInfo*>(current_module->debuginfo.get());
}

void dbgbase_initialization() {
  // The base class itself serves as the NONE format, so initdebuginfo also finds a class when no
  // debug information is wanted.
  registerdebuginfo({.id = dbg_none, .idtxt = "NONE"}, debuginfoclass<TDebugInfo>());
}

}  // namespace zrk
