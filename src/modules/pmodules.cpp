#include "modules/pmodules.h"

#include <vector>

#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/globstat.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "debuginfo/dbgbase.h"
#include "asmout/assemble.h"
#include "link/comprsrc.h"
#include "link/gendef.h"
#include "link/link.h"
#include "metadata/ncgrtti.h"
#include "metadata/ngenutil.h"
#include "metadata/nobj.h"
#include "metadata/objcgutl.h"
#include "modules/cresstr.h"
#include "modules/export.h"
#include "modules/fpcp.h"
#include "modules/fpkg.h"
#include "modules/fqmu.h"
#include "modules/import.h"
#include "modules/qmuload.h"
#include "modules/qmuwrite.h"
#include "nodes/nutils.h"
#include "optimize/wpo.h"
#include "parser/pbase.h"
#include "parser/pblocks.h"
#include "parser/pgenutil.h"
#include "parser/pparautl.h"
#include "parser/psub.h"
#include "parser/symcreat.h"
#include "scanner/scanner.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }
bool module_switch(tmoduleswitch m) { return current_settings.module_switches.contains(m); }
bool global_switch(tglobalswitch g) { return current_settings.global_switches.contains(g); }

// Linux, Android and Windows on Arm give every module's name to the export
// generator.
bool prepares_lib_for_every_module() {
  const tsystem s = target_info.system;
  return s == system_aarch64_linux || s == system_aarch64_android || s == system_aarch64_win64;
}

// An identifier as written, with a full stop and the next identifier for
// every further full stop (the name of a unit, program or library).
std::string read_dotted_name() {
  std::string s = orgpattern;
  consume(tok_id);
  while (token == tok_point) {
    consume(tok_point);
    s += "." + orgpattern;
    consume(tok_id);
  }
  return s;
}

// The outermost file of the scanner's chain of open input files.
std::string main_input_file() {
  tinputfile* f = current_scanner->cur_file;
  while (f && f->next) f = f->next;
  return f ? f->path + f->name : current_module->main_source_file;
}

tabstractunitsymtable* unit_table(TSymtable* st) { return cast<tabstractunitsymtable>(st); }

// A unit symbol bound to the module, in the module's implementation table.
tunitsym* insert_unit_symbol(const std::string& name, tmodule* m) {
  tunitsym* us = cunitsym.create(name, m);
  unit_table(current_module->implementation_table.get())->insertunit(us);
  return us;
}

void push_exported_macros(tmodule* m) {
  if (mode(m_macpas) && m->exported_macros) macrosymtablestack->push(m->exported_macros.get());
}

bool errors_stop() { return errorcount() != 0 && !status.skip_error; }

void stop_for_errors() {
  status.skip_error = true;
  // What was written of the module's text goes.
  if (current_asmdata) current_asmdata->discard_stream();
  message1(unit_f_therewereerrorscompiling, tostr(errorcount()));
}

// Step 5 of the unit header: the unit's name against its file's name.
void check_unit_name(const std::string& prev_name) {
  if (!global_switch(gs_check_unit_name)) return;
  const std::string& name = current_module->upper_name;
  const std::string f = upper(changefileext(extractfilename(main_input_file()), ""));
  const bool file_differs = name != f && (name.size() <= 8 || name.substr(0, 8) != f);
  const bool request_differs = prev_name.size() > 8 && prev_name != name;
  if (file_differs || request_differs)
    message2(unit_e_illegalunitnameexpecting, current_module->written_name, prev_name);
}

// ---------------------------------------------------------------------------
// The uses clause

struct tuses_entry {
  std::string s;     // upper case
  std::string sorg;  // as written
  std::string fn;    // the "in" file
  tfileposinfo pos;
};

tuses_entry read_uses_entry() {
  tuses_entry e;
  e.s = pattern;
  e.sorg = orgpattern;
  e.pos = current_tokenpos;
  consume(tok_id);
  while (token == tok_point) {
    consume(tok_point);
    e.s += "." + pattern;
    e.sorg += "." + orgpattern;
    consume(tok_id);
  }
  if (!mode(m_tp) && try_to_consume(tok_op_in)) {
    e.fn = fixfilename(cstringpattern);
    consume(tok_strconst);
  }
  return e;
}

void warn_implicit_units(tuses_entry& e) {
  if (e.s == "LINEINFO") {
    message(parser_w_dontloadlineinfounit);
    if (target_dbg.id == dbg_dwarf2 || target_dbg.id == dbg_dwarf3) e.s = e.sorg = "LNFODWRF";
  }
  if (e.s == "OBJPAS") message(parser_w_dontloadobjpasunit);
}

tmodule* used_already(const std::string& s) {
  for (tused_unit* pu : items<tused_unit>(current_module->used_unit_list))
    if (pu->unit_module->upper_name == s) return pu->unit_module;
  return nullptr;
}

void register_uses_entry(const tuses_entry& e) {
  if (e.s == current_module->upper_name) {
    message1(sym_e_duplicateidentifier, e.s);
    return;
  }
  tmodule* hp = used_already(e.s);
  if (hp)
    message1(sym_e_duplicateidentifier, e.s);
  else
    hp = registerunit(current_module, e.sorg.substr(0, 127), e.fn);
  const tfileposinfo saved = current_tokenpos;
  current_tokenpos = e.pos;
  tunitsym* us = cunitsym.create(e.sorg, nullptr);
  us->fileinfo = e.pos;
  current_tokenpos = saved;
  current_module->addusedunit(hp, true, us)->owns_symbol = true;
}

// Binds the entry's unit symbol to the loaded unit, under its namespace
// when it was found under one; false when the full name is a duplicate.
bool bind_unit_symbol(tused_unit* pu) {
  auto* u = static_cast<tqmumodule*>(pu->unit_module);
  if (u->found_namespace.empty()) {
    pu->unit_symbol->module = u;
    pu->unit_symbol->register_sym();
    return true;
  }
  const std::string full = u->found_namespace + "." + pu->unit_symbol->getrealname();
  for (tused_unit* other : items<tused_unit>(current_module->used_unit_list)) {
    if (other == pu) break;
    if (other->unit_module->upper_name == upper(full)) {
      messagepos1(pu->unit_symbol->fileinfo, sym_e_duplicateidentifier, full);
      return false;
    }
  }
  tunitsym* us = cunitsym.create(full, u);
  us->fileinfo = pu->unit_symbol->fileinfo;
  if (pu->owns_symbol) delete pu->unit_symbol;
  pu->unit_symbol = us;
  pu->owns_symbol = true;
  return true;
}

// Loads the units of the clause just read; false when the current module
// was compiled meanwhile.
bool load_uses_entries(TSymtable* addsymtable) {
  for (tused_unit* pu : items<tused_unit>(current_module->used_unit_list)) {
    if (!pu->named_in_uses || pu->in_interface_part != current_module->parsing_interface) continue;
    auto* u = static_cast<tqmumodule*>(pu->unit_module);
    u->loadqmu();
    if (current_module->load_state == TModuleLoadState::Compiled) return false;
    u->adddependency(current_module);
    pu->checksum_seen = u->full_checksum;
    pu->interface_checksum_seen = u->interface_checksum;
    pu->indirect_checksum_seen = u->indirect_checksum;
    if (!bind_unit_symbol(pu)) continue;
    unit_table(current_module->implementation_table.get())->insertunit(pu->unit_symbol);
    pu->owns_symbol = false;
    if (u->interface_table) {
      if (addsymtable)
        symtablestack->pushafter(u->interface_table.get(), addsymtable);
      else
        symtablestack->push(u->interface_table.get());
    }
    push_exported_macros(u);
    pu->check_hints();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Unit road steps

// Steps 1 to 10: the header up to the system unit.
void read_unit_header() {
  if (mode(m_macpas)) current_module->mode_change_allowed = false;
  consume(tok_kw_unit);
  if (compile_level == 1) status.main_is_program = false;
  const std::string unitname = read_dotted_name();
  current_module->setfilename(main_input_file(), true);
  const std::string prev_name = current_module->upper_name;
  current_module->setmodulename(unitname);
  check_unit_name(prev_name);
  if (current_module->upper_name == "SYSTEM") current_settings.module_switches.include(ms_compilesystem);
  if (prepares_lib_for_every_module()) exportlib->preparelib(current_module->written_name);
  read_hint_directives(current_module->hint_options, current_module->deprecation_text);
  consume(tok_semicolon);
  define_pic_macros();
  current_module->implementation_table =
      std::make_unique<tglobalsymtable>(current_module->upper_name, current_module->load_index);
  insert_unit_symbol(current_module->written_name, current_module);
  setup_system_unit();
  define_feature_macros();
}

// Steps 11 to 18: the interface; false when the unit is done already (it
// was compiled meanwhile, or errors stop it).
bool read_unit_interface() {
  consume(tok_kw_interface);
  current_module->global_switches_allowed = false;
  message1(unit_u_loadinginterfaceunits, current_module->upper_name);
  status.module_name = current_module->written_name;
  if (current_module->upper_name == "OBJPAS") current_settings.modeswitches.exclude(m_objpas);
  if (current_module->upper_name == "MACPAS") current_settings.modeswitches.exclude(m_macpas);
  parse_only = true;
  bool uses = false;
  if (!module_switch(ms_compilesystem)) {
    load_default_units();
    if (token == tok_kw_uses) {
      uses = true;
      read_uses_clause(nullptr);
      if (current_module->load_state == TModuleLoadState::Compiled) {
        message1(parser_ul_unitalreadycompiled, current_module->written_name);
        return false;
      }
    }
  }
  current_module->interface_table = std::move(current_module->implementation_table);
  current_module->updatemaps();
  if (uses) consume(tok_semicolon);
  message1(parser_u_parsinginterfaceunit, current_module->written_name);
  symtablestack->push(current_module->interface_table.get());
  read_interface_declarations();
  if (mode(m_macpas)) {
    current_module->exported_macros = std::make_unique<tmacrosymtable>(true);
    for (tsym* m : items<tsym>(current_module->local_macros->symbols))
      current_module->exported_macros->insert(cast<tmacro>(m)->getcopy().release());
  }
  if (errors_stop()) {
    symtablestack->pop(current_module->interface_table.get());
    stop_for_errors();
    return false;
  }
  auto* qmu = static_cast<tqmumodule*>(current_module);
  // The interface checksums, for units that use this one while its
  // implementation is compiled.
  if (!module_switch(ms_compilesystem) && errorcount() == 0) qmu->getqmucrc();
  current_module->parsing_interface = false;
  current_module->interface_done = true;
  qmu->setdefgeneration();
  qmu->reload_flagged_units();
  return true;
}

// Steps 19 to 22: the implementation's uses clause; false when the unit
// was compiled meanwhile.
bool read_implementation_uses() {
  if (mode(m_macpas)) current_module->interface_only = try_to_consume(tok_kw_end);
  parse_only = false;
  current_module->implementation_table =
      std::make_unique<tstaticsymtable>(current_module->upper_name, current_module->load_index);
  if (!current_module->interface_only) {
    consume(tok_kw_implementation);
    message1(unit_u_loadingimplementation, current_module->upper_name);
    if (token == tok_kw_uses) {
      read_uses_clause(current_module->interface_table.get());
      consume(tok_semicolon);
    }
  }
  if (current_module->load_state == TModuleLoadState::Compiled) {
    symtablestack->pop(current_module->interface_table.get());
    return false;
  }
  current_module->updatemaps();
  // The interface table takes no more definitions (parsing_interface is off).
  symtablestack->push(current_module->implementation_table.get());
  return true;
}

// A main routine of the unit with its alias, its body read.
tmainroutine read_unit_routine(const std::string& suffix, tproctypeoption potype,
                               const std::string& aliasprefix) {
  TSymtable* st = current_module->implementation_table.get();
  tmainroutine pi = create_main_routine(make_mangledname("", st, suffix), potype, st);
  pi->procdef->alias_names.concat(make_mangledname(aliasprefix, st, ""));
  pi->parse_body();
  current_module->main_block_pos = pi->entry_position;
  return pi;
}

// Step 24: units waiting for this one are not waited for.
bool break_waiting_circles() {
  TJXObjectList& awaited = current_module->awaited_units;
  for (int32_t i = 0; i < current_module->awaiting_units.count(); ++i) {
    TObject* w = current_module->awaiting_units.get(i);
    while (awaited.indexof(w) >= 0) awaited.extract(w);
  }
  return awaited.count() == 0;
}

// ---------------------------------------------------------------------------
// Finishing

bool needs_init_final(tmodule* m) {
  auto needs = [](TSymtable* st) { return st && cast<tstoredsymtable>(st)->needs_init_final(); };
  return needs(m->interface_table.get()) || needs(m->implementation_table.get());
}

constexpr uint32_t flag_bit(tmoduleflag f) { return 1u << f; }

// Code for a main routine that has some, then its state is freed; the
// module flags get flagbits when code was made.
void generate_main_routine(tmainroutine pi, bool wanted, uint32_t flagbits) {
  if (!pi) return;
  // A wanted routine of a unit without that section still gets its code
  // (the implicit initialisation or finalisation), so that the symbol the
  // module flags promise exists.
  if (wanted && !pi->code) give_empty_body(pi.get());
  // A section with statements always gets its code.
  if (wanted || (pi->code && !has_no_code(pi->code.get()))) {
    pi->generate_code();
    current_module->module_flags |= flagbits;
  }
  pi->resetprocdef();
  free_main_routine_state(std::move(pi));
}

void end_of_module_checks(bool with_interface) {
  if (errorcount() != 0) return;
  if (with_interface) {
    auto* intf = cast<tstoredsymtable>(current_module->interface_table.get());
    intf->check_forwards();
    intf->allprivatesused();
  }
  auto* impl = cast<tstoredsymtable>(current_module->implementation_table.get());
  impl->allsymbolsused();
  impl->allprivatesused();
  impl->check_forwards();
  impl->checklabels();
  current_module->allunitsused();
}

// Whether the module's assembler lists hold anything.
bool module_has_output() {
  if (errorcount() != 0 || !current_asmdata) return false;
  for (int i = al_begin; i <= al_end; ++i)
    if (!current_asmdata->list(static_cast<tasmlisttype>(i)).empty()) return true;
  return false;
}

// A unit compiled with -CX on a target that smart-links by libraries, not
// by sections: its parts are assembled one by one and packed into its
// static library (no target of this compiler smart-links so).
bool makes_smartlink_library() {
  return current_module->module_is_unit && module_switch(ms_create_smart) &&
         target_info.flags.contains(tf_smartlink_library) &&
         !(target_asm.flags.contains(af_smartlink_sections) && target_info.flags.contains(tf_smartlink_sections));
}

// The module's object file, or its smart-linked static library, is one of
// its products to link.
void register_module_object() {
  if (makes_smartlink_library()) {
    current_module->unit_static_libs.add(current_module->static_library_file, lm_smart);
    current_module->unit_file_flags |= uflag_smart_library;
    return;
  }
  current_module->unit_objects.add(current_module->object_file, lm_static);
  current_module->unit_file_flags |= uflag_static_object;
  // not built: the link-time-optimisation object (that needs the LLVM back end, which this compiler has not)
}

// The module's call-frame tables, made from what its routines recorded:
// not on the Darwin family, and only for DWARF 2 and 3.
void emit_frame_info_list() {
  if (is_darwin_family(target_info.system)) return;
  if (target_dbg.id != dbg_dwarf2 && target_dbg.id != dbg_dwarf3) return;
  TAsmList& frame = current_asmdata->list(al_dwarf_frame);
  frame.clear();
  current_asmdata->asmcfi->generate_code(frame);
}

// The module's writer of debug information, for the format selected.
void start_module_debuginfo() {
  if (!current_module->debuginfo) initdebuginfo(current_module, false);
}

// The libraries named for linking that a target's DLL scanner resolves
// routines from become the module's DLL imports and are not linked as
// libraries; the others stay.  Done before the import tables are written,
// so that they hold what the scanner found.
void scan_dll_libraries() {
  tmodule& m = *current_module;
  if (!target_info.flags.contains(tf_has_dllscanner) || m.other_shared_libs.empty()) return;
  const tdllscannerclass c = dllscanner_class(target_info.system);
  if (!c) internalerror(200104121);
  std::unique_ptr<TDLLScanner> scanner = c();
  std::vector<std::string> kept;
  for (std::string s = m.other_shared_libs.getusemask(lm_always); !s.empty();
       s = m.other_shared_libs.getusemask(lm_always))
    if (!scanner->scan(s)) kept.push_back(s);
  scanner.reset();
  for (const std::string& s : kept) m.other_shared_libs.add(s, lm_always);
}

// The module's assembler file, written and assembled into its object file.
void emit_module_objects() {
  cnodeutils->insertobjectinfo();
  if (TDebugInfo* dbg = module_debuginfo(); dbg && module_switch(ms_debuginfo)) dbg->insertmoduleinfo();
  const bool smartlib = makes_smartlink_library();
  generateasm(smartlib);
  if (smartlib && errorcount() == 0) linker->makestaticlibrary();
  compileresourcefiles();
}

// The start-up tables of a program or library, in the order the start-up
// code reads them.
void insert_startup_tables(bool resources_used) {
  cnodeutils->insertwideinits();
  cnodeutils->insertresstrinits();
  cnodeutils->insertinitfinaltable();
  cnodeutils->insertthreadvartablestable();
  cnodeutils->insertresourcetablestable();
  cnodeutils->insertwideinitstablestable();
  cnodeutils->insertresstrtablestable();
  cnodeutils->insertmemorysizes();
  cnodeutils->insertresourceinfo(resources_used);
}

void add_variants_if_needed() {
  if ((current_module->module_flags & (1u << modflag_uses_variants)) == 0) return;
  if (current_module->upper_name == "VARUTILS") return;
  for (tmodule* m : items<tmodule>(*loaded_units))
    if (m->upper_name == "VARIANTS") return;
  message(parser_w_implicitusesvariantsunit);
  load_implicit_unit("variants");
}

// Step 9.7 and 9.8 of finishing a unit: the object file and the compiled
// unit, written together, then the checksum reports.
void write_unit_products(tqmumodule& m, bool output) {
  const uint32_t interface_crc = m.interface_checksum;
  const uint32_t indirect_crc = m.indirect_checksum;
  // A unit without code may still name resource scripts: they are compiled
  // all the same when code is generated, before its compiled unit records
  // their compiled names.
  if (!output && current_asmdata) compileresourcefiles();
  const bool written = write_unit_files(m, output, [] {
    emit_frame_info_list();
    emit_module_objects();
  });
  if (!written || module_switch(ms_compilesystem)) return;
  if (m.interface_checksum != interface_crc) message1(unit_u_interfacecrcchangedunit, m.unit_file);
  if (m.indirect_checksum != indirect_crc) message1(unit_u_indirectinterfaceobjects, m.unit_file);
}

void no_output() {
  current_module->unit_file_flags |= uflag_no_code;
  current_module->module_flags &= ~((1u << modflag_old_debuginfo) | (1u << modflag_dwarf));
}

// The module's lists by id keep no entry of what is freed.
void forget_registered(TObject* o, TJXObjectList& list, int32_t id) {
  if (id >= 0 && id < list.count() && list.get(id) == o) list.setitem(id, nullptr);
}

void forget_registered_entries(TSymtable* st) {
  for (tsym* sym : items<tsym>(st->symbols)) forget_registered(sym, current_module->registered_syms, sym->symid);
  for (tdef* def : items<tdef>(st->defs)) {
    forget_registered(def, current_module->registered_defs, def->defid);
    // The members of a local record or object go with it.
    for (auto t : {gst_record, gst_para})
      if (TSymtable* inner = def->getsymtable(t)) forget_registered_entries(inner);
  }
}

// The definitions and symbols of the implementation that nothing written
// refers to (not registered) go once the unit is written.  A routine's
// definition leaves its symbol's overloads first; a definition made for
// reuse and not yet registered stays (the module's sets of reusable
// definitions are emptied all the same: what they hold may be gone).
void drop_unregistered_entries() {
  TSymtable* st = current_module->implementation_table.get();
  if (!st) return;
  TJXObjectList& defs = st->defs;
  bool dropped = false;
  for (int32_t i = defs.count() - 1; i >= 0; --i) {
    auto* def = defs.at<tdef>(i);
    if (!def || def->registered() || def->defoptions.contains(df_not_registered_no_free)) continue;
    if (auto* pd = dyn_cast<tprocdef>(def); pd && pd->procsym && pd->procsym->registered())
      pd->procsym->procdeflist.extract(pd);
    def->owner = nullptr;
    defs.setitem(i, nullptr);
    dropped = true;
  }
  if (dropped) defs.pack();
  // A symbol list holds symbols only; a plain TObject carries no kind.
  if (st->symbols.remove_if([](TObject* o) { return !static_cast<tsym*>(o)->registered(); }) > 0)
    cast<tstoredsymtable>(st)->init_final_checked = false;
  current_module->reusable_pointer_defs.clear();
  current_module->reusable_array_defs.clear();
  current_module->reusable_routine_address_defs.clear();
}

// The bodies' data of the table's routines once their code is written: the
// local tables (nested routines' first) but those of inline routines (their
// bodies are copied into callers), the implementation data and the
// parameter locations (computed again when a call needs them).  The main
// routines borrow the module's static table, which stays.
void release_routine_bodies(TSymtable* st) {
  if (!st) return;
  for (tdef* def : items<tdef>(st->defs)) {
    auto* pd = dyn_cast_or_null<tprocdef>(def);
    if (!pd) continue;
    if (pd->local_table && pd->local_table->kind != static_table && !pd->routine_options.contains(po_inline)) {
      release_routine_bodies(pd->local_table);
      forget_registered_entries(pd->local_table);
      release_symtable(pd->local_table);
      pd->local_table = nullptr;
    }
    pd->freeimplprocdefinfo();
    pd->done_paraloc_info(callbothsides);
  }
}

// ---------------------------------------------------------------------------
// Program road steps

struct tprogrampara {
  std::string name;  // as written
  int32_t index;
  tfileposinfo pos;
};

std::vector<tprogrampara> read_program_parameters() {
  std::vector<tprogrampara> paras;
  if (!try_to_consume(tok_lparen)) return paras;
  do {
    if (mode(m_isoprogramparas) && pattern != "INPUT" && pattern != "OUTPUT")
      paras.push_back({orgpattern, static_cast<int32_t>(paras.size()) + 1, current_tokenpos});
    consume(tok_id);
  } while (try_to_consume(tok_comma));
  consume(tok_rparen);
  return paras;
}

std::vector<tprogrampara> read_program_header(bool islibrary) {
  std::vector<tprogrampara> paras;
  if (islibrary) {
    consume(tok_kw_library);
    current_module->setmodulename(read_dotted_name());
    current_module->builds_library = true;
    exportlib->preparelib(current_module->written_name);
    define_pic_macros();
    consume(tok_semicolon);
  } else if (token == tok_kw_program) {
    consume(tok_kw_program);
    current_module->setmodulename(read_dotted_name());
    if (prepares_lib_for_every_module()) exportlib->preparelib(current_module->written_name);
    paras = read_program_parameters();
    define_pic_macros();
    consume(tok_semicolon);
  } else {
    if (prepares_lib_for_every_module()) exportlib->preparelib(current_module->written_name);
    define_pic_macros();
  }
  return paras;
}

void start_main_module(bool islibrary, bool ispackage) {
  status.main_is_library = islibrary;
  status.main_is_package = ispackage;
  status.main_is_program = true;
  parse_only = false;
  if (!relocsectionsetexplicitly && (islibrary || ispackage || target_info.system == system_aarch64_win64))
    relocsection = true;
  current_module->setfilename(main_input_file(), true);
}

void load_autoload_units() {
  size_t start = 0;
  while (start < autoloadunits.size()) {
    size_t comma = autoloadunits.find(',', start);
    if (comma == std::string::npos) comma = autoloadunits.size();
    const std::string name = trimspace(autoloadunits.substr(start, comma - start));
    if (!name.empty()) load_implicit_unit(name);
    start = comma + 1;
  }
}

void insert_program_parameters(const std::vector<tprogrampara>& paras) {
  if (paras.empty()) return;
  if (!systemunit->find("TEXT")) internalerror(2013011201);
  for (const tprogrampara& p : paras) {
    tprogramparasym* sym = cprogramparasym.create(p.name, p.index);
    sym->fileinfo = p.pos;
    current_module->implementation_table->insert(sym);
  }
}

// A program's routines are written out as they are compiled, so that its
// lists hold one routine at a time.  Not a library: its exports clause may
// still make routines global after they were compiled.  The debug
// information of a routine is made when its code is final, before it is
// written.
void allow_routine_streaming(bool islibrary) {
  if (!current_asmdata || islibrary) return;
  current_asmdata->stream_routines = true;
}

// Step 7: the main routine of a program or library.  On Darwin and iOS a
// stub comes first: a program's C entry (mainaliasname, _main) passes argc,
// argv and envp to the start-up unit's ZRK_SYSTEMMAIN, which runs
// PASCALMAIN; a library's initialiser calls the start-up unit's
// ZRK_LIBMAIN, which runs the library's _PASCALMAIN.
tmainroutine create_program_main(bool islibrary, tprocdef*& stubdef) {
  TSymtable* st = current_module->implementation_table.get();
  const bool darwin = is_darwin_family(target_info.system);
  tprocdef* initdef = nullptr;
  stubdef = nullptr;
  if (darwin) {
    tmainroutine stub =
        islibrary ? create_main_routine(make_mangledname("stub", st, "sysinitcallthrough"), potype_library_main_stub, st)
                  : create_main_routine(mainaliasname, potype_main_stub, st);
    call_through_new_name(stub->procdef, target_info.c_symbol_prefix + (islibrary ? "ZRK_LIBMAIN" : "ZRK_SYSTEMMAIN"));
    stubdef = stub->procdef;
    if (islibrary) initdef = stubdef;
    free_main_routine_state(std::move(stub));
  }
  // A program's main routine is named by the main alias ("$main", as
  // {$I %CURRENTROUTINE%} gives it) and keeps the assembler name of the
  // program's own symbols.
  tmainroutine pi =
      darwin && !islibrary ? create_main_routine("PASCALMAIN", potype_program_init, st)
      : islibrary          ? create_main_routine(make_mangledname("", st, mainaliasname), potype_program_init, st)
                           : create_main_routine(make_mangledname("", st, mainaliasname), potype_program_init, st,
                                                 mainaliasname);
  if (!darwin || islibrary)
    pi->procdef->alias_names.concat(darwin ? target_info.c_symbol_prefix + "PASCALMAIN" : "PASCALMAIN");
  if (!initdef && islibrary) initdef = pi->procdef;
  // A run without assembler data has no lists to name it in.
  if (initdef && current_asmdata) cnodeutils->registermoduleinitfunction(initdef);
  return pi;
}

// Step 11: a library is finalised by the system unit's zrk_lib_exit.
void register_library_exit(bool islibrary) {
  if (!islibrary || !current_asmdata) return;
  if (tprocdef* pd = search_system_proc("zrk_lib_exit")) cnodeutils->registermodulefinifunction(pd);
}

tmainroutine read_program_finalization() {
  if (token != tok_kw_finalization) return nullptr;
  TSymtable* st = current_module->implementation_table.get();
  tmainroutine pi = create_main_routine(make_mangledname("", st, "finalize$"), potype_unit_final, st);
  pi->procdef->alias_names.insert(make_mangledname("FINALIZE$", st, ""));
  pi->procdef->alias_names.concat("PASCALFINALIZE");
  pi->parse_body();
  return pi;
}

// Step 16.1: units registered but never loaded take no part.
void unload_unused_units() {
  for (tmodule* m : removable_items<tmodule>(*loaded_units)) {
    if (m->interface_table || m == current_module) continue;
    loaded_units->remove(m);
    unloaded_units->concat(m);
  }
}

bool any_resource_files() {
  const uint32_t bit = 1u << modflag_resourcefiles;
  if (current_module->module_flags & bit) return true;
  for (tused_unit* pu : items<tused_unit>(*usedunits))
    if (pu->unit_module->module_flags & bit) return true;
  return false;
}

bool drop_unneeded_resource_unit() {
  if (target_info.system == system_aarch64_win64 || any_resource_files()) return true;
  const std::string name = target_res.id == res_ext ? "JXEXTRES" : "JXINTRES";
  message1(unit_u_unloadingresourceunitnot, name);
  tmodule* hp = nullptr;
  for (tmodule* m : items<tmodule>(*loaded_units))
    if (m->upper_name == name) hp = m;
  if (!hp) internalerror(200801071);
  tused_unit* entry = nullptr;
  for (tused_unit* pu : items<tused_unit>(*usedunits))
    if (pu->unit_module == hp) entry = pu;
  if (!entry) internalerror(200801072);
  usedunits->remove(entry);
  delete entry;
  loaded_units->remove(hp);
  unloaded_units->concat(hp);
  return false;
}

// Step 16.12: every module's files go to the linker, the start-up unit's
// first, and the program or library is linked.
void link_program(bool islibrary) {
  collectresourcefiles();
  if (global_switch(gs_link_deffile) && deffile) deffile->writefile();
  tmodule* sysinit = nullptr;
  if (!linker->sysinitunitname.empty())
    for (tmodule* m : items<tmodule>(*loaded_units))
      if (m->upper_name == upper(linker->sysinitunitname)) sysinit = m;
  if (sysinit) linker->addmodulefiles(*sysinit);
  bool pointer_checks = false;
  for (tmodule* m : items<tmodule>(*loaded_units)) {
    if (m == sysinit) continue;
    // A unit of a package is linked through the package's library.
    if (m->owner_package) {
      add_package_unit_ref(*m->owner_package);
      continue;
    }
    linker->addmodulefiles(*m);
    if (m->module_flags & flag_bit(modflag_pointer_checks)) pointer_checks = true;
  }
  // The other modules stay loaded until the end of the run: the main
  // module's symbols still refer to theirs.
  if (pointer_checks) message1(exec_w_programusesexperimental, current_module->upper_name);
  add_package_libs(*linker);
  // The drivers report their own failures.
  if (islibrary)
    linker->makesharedlibrary();
  else
    linker->makeexecutable();
  // The gathered whole-program information comes from the linked program
  // and every module's record.
  if (wpoinfomanager) wpoinfomanager->extractwpoinfofromprogram();
}

// The class records of the module's classes, then the bodies of its
// compiler-made routines (read with the module's tables open: they name
// its own routines and types), before its initialisation and finalisation
// routines get their code.
void write_module_vmts_and_synthetic_routines(tmodule* module) {
  if (errorcount() != 0) return;
  std::vector<TSymtable*> tables;
  for (TSymtable* st : {module->interface_table.get(), module->implementation_table.get()})
    if (st) tables.push_back(st);
  for (TSymtable* st : tables) write_vmts(st);
  for (TSymtable* st : tables) add_synthetic_method_implementations(st);
  generate_attr_constrs(module->bound_attributes);
}

// Step 16: the module's output and the hand-over to the linker.
void finish_program(bool islibrary) {
  // The start-up unit of Darwin and iOS, linked first, is loaded before
  // units leave the loaded list: a unit loaded after that would take the
  // load index of one still in it (and a unit compiled then, with -B,
  // would find the list out of order).
  const bool darwin_startup = current_asmdata && is_darwin_family(target_info.system);
  if (darwin_startup) {
    linker->initsysinitunitname();
    if (!linker->sysinitunitname.empty()) load_implicit_unit(linker->sysinitunitname);
  }
  unload_unused_units();
  add_variants_if_needed();
  const bool resources_used = drop_unneeded_resource_unit();
  if (!current_asmdata) {
    // A run without assembler data (no code-generator classes bound) has
    // nothing to write or link.
    no_output();
    if (errors_stop()) stop_for_errors();
    return;
  }
  if (!darwin_startup) linker->initsysinitunitname();
  cnodeutils->insertthreadvars();
  if (errorcount() == 0) write_persistent_type_info(current_module->implementation_table.get(), false);
  if (!errors_stop()) maybegenerateobjectivecimageinfo(nullptr, current_module->implementation_table.get());
  if (islibrary || prepares_lib_for_every_module()) exportlib->generatelib();
  generateresourcestrings();
  insert_startup_tables(resources_used);
  emit_frame_info_list();
  scan_dll_libraries();
  if (!current_module->import_libraries.empty()) importlib->generatelib();
  register_module_object();
  emit_module_objects();
  // The routines' bodies are kept for a replaced symbol-information hook
  // and for whole-program information on calls and class records, which
  // are read from them after linking.
  const twpoptimizerswitches& wpo = init_settings.wpo_generate_switches;
  needsymbolinfo = do_extractsymbolinfo != def_extractsymbolinfo || wpo.contains(cs_wpo_devirtualize_calls) ||
                   wpo.contains(cs_wpo_optimize_vmts);
  if (!needsymbolinfo) release_routine_bodies(current_module->implementation_table.get());
  if (errors_stop()) {
    stop_for_errors();
    return;
  }
  if (compile_level == 1) link_program(islibrary);
  if (errors_stop()) stop_for_errors();
}

}  // namespace

// ---------------------------------------------------------------------------

void setup_system_unit() {
  symtablestack->clear();
  macrosymtablestack->clear();
  macrosymtablestack->push(initialmacrosymtable.get());
  if (module_switch(ms_compilesystem)) {
    systemunit = current_module->implementation_table.get();
    create_intern_types();
    create_intern_symbols();
  } else {
    load_implicit_unit("system");
    systemunit = symtablestack->top();
    load_intern_types();
  }
  generrorsym->owner = systemunit;
  generrordef->owner = systemunit;
}

tmodule* load_implicit_unit_ex(const std::string& s, bool addasused) {
  tqmumodule* hp = registerunit(current_module, s, "");
  hp->loadqmu();
  hp->adddependency(current_module);
  if (hp->interface_table) symtablestack->push(hp->interface_table.get());
  push_exported_macros(hp);
  tunitsym* us = insert_unit_symbol(hp->upper_name, hp);
  us->increfcount();
  if (addasused) current_module->addusedunit(hp, false, us);
  return hp;
}

tmodule* load_implicit_unit(const std::string& s) { return load_implicit_unit_ex(s, true); }

void load_default_units() {
  struct trow {
    bool wanted;
    const char* name;
  };
  const bool unit = current_module->module_is_unit;
  const trow rows[] = {
      {!unit && global_switch(gs_use_heaptrace), "heaptrc"},
      {!unit && global_switch(gs_use_valgrind), "cmem"},
      {!unit && global_switch(gs_use_lineinfo), "lnfodwrf"},
      {!unit && target_res.id == res_ext, "jxextres"},
      {!unit && target_res.id != res_ext, "jxintres"},
      {unit && current_settings.localswitches.contains(ls_check_pointer), "heaptrc"},
      {mode(m_objpas), "objpas"},
      {mode(m_macpas), "macpas"},
      {mode(m_iso) || mode(m_extendedpascal), "iso7185"},
      {mode(m_extendedpascal), "extpas"},
      {mode(m_cblocks), "blockrtl"},
      {mode(m_unicodestrings), "uuchar"},
  };
  for (const trow& r : rows)
    if (r.wanted) load_implicit_unit(r.name);
  if (mode(m_objectivec1)) {
    load_implicit_unit("objc");
    loadobjctypes();
    if (current_module->upper_name != "OBJCBASE") load_implicit_unit("objcbase");
  }
  if (global_switch(gs_load_compat_unit)) {
    load_implicit_unit("zrkylix");
    load_implicit_unit("dynlibs");
  }
}

void read_uses_clause(TSymtable* addsymtable) {
  consume(tok_kw_uses);
  do {
    tuses_entry e = read_uses_entry();
    warn_implicit_units(e);
    register_uses_entry(e);
  } while (try_to_consume(tok_comma));
  load_uses_entries(addsymtable);
}

bool read_hint_directives(thintoptions& moduleopt, std::string& deprecationmsg) {
  struct trow {
    ttoken tok;
    thintoption option;
  };
  static const trow rows[] = {{tok_kw_library, hint_library},
                              {tok_kw_platform, hint_platform},
                              {tok_kw_deprecated, hint_deprecated},
                              {tok_kw_experimental, hint_experimental},
                              {tok_kw_unimplemented, hint_unimplemented}};
  bool found = false;
  while (true) {
    const trow* hit = nullptr;
    for (const trow& r : rows)
      if (token == r.tok || (token == tok_id && idtoken == r.tok)) hit = &r;
    if (!hit || (hit->option == hint_deprecated && moduleopt.contains(hint_deprecated))) break;
    moduleopt.include(hit->option);
    consume(hit->tok);
    found = true;
    if (hit->option == hint_deprecated && (token == tok_strconst || token == tok_charconst)) {
      if (!deprecationmsg.empty()) internalerror(201001221);
      deprecationmsg = token == tok_strconst ? cstringpattern : pattern;
      consume(token);
      moduleopt.include(hint_has_text);
    }
  }
  return found;
}

void define_pic_macros() {
  if (!module_switch(ms_create_pic)) return;
  def_system_macro("ZRK_PIC");
  def_system_macro("PIC");
}

void define_feature_macros() {
  for (int i = 0; i < tfeature_count; ++i)
    if (features.contains(static_cast<tfeature>(i)))
      def_system_macro("ZRK_HAS_FEATURE_" + std::string(featurestr[static_cast<size_t>(i)]));
}

tmainroutine create_main_routine(const std::string& name, tproctypeoption potype, TSymtable* st,
                                 const std::string& symname) {
  if (current_procinfo) internalerror(200304275);
  tprocsym* ps = cprocsym.create("$" + (symname.empty() ? name : symname));
  ps->register_sym();
  ps->increfcount();
  st->insert(ps);
  tprocdef* pd = cnodeutils->create_main_procdef(target_info.c_symbol_prefix + name, potype, ps);
  if (potype == potype_main_stub || potype == potype_package_stub || potype == potype_library_main_stub) {
    const bool stdcall = potype == potype_package_stub && target_info.system == system_aarch64_win64;
    pd->calling_convention = stdcall ? pocall_stdcall : pocall_cdecl;
  } else {
    if (pd->local_table && pd->local_table->kind != static_table) release_symtable(pd->local_table);
    pd->local_table = st;
  }
  handle_calling_convention(pd, thccflags{hcc_check, hcc_insert_hidden_paras});
  tmainroutine pi(create_procinfo(nullptr, pd));
  if (potype != potype_package_stub) pi->flags.include(pi_do_call);
  return pi;
}

tmainroutine create_init_final_routine(int32_t kind, TSymtable* st) {
  tmainroutine pi;
  if (kind == 0) {
    pi = create_main_routine(make_mangledname("", st, "init_implicit$"), potype_unit_init, st);
    pi->procdef->alias_names.concat(make_mangledname("INIT$", st, ""));
  } else if (kind == 1) {
    pi = create_main_routine(make_mangledname("", st, "finalize_implicit$"), potype_unit_final, st);
    pi->procdef->alias_names.concat(make_mangledname("FINALIZE$", st, ""));
    if (!current_module->module_is_unit) pi->procdef->alias_names.concat("PASCALFINALIZE");
  } else {
    internalerror(200304253);
  }
  // An empty body: the routine's code is what the implicit
  // initialisation and finalisation add.
  give_empty_body(pi.get());
  return pi;
}

void tmainroutinefree::operator()(tcgprocinfo* pi) const {
  if (pi->procdef && pi->procdef->local_table && pi->procdef->local_table->kind == static_table)
    pi->procdef->local_table = nullptr;
  if (current_procinfo == pi) current_procinfo = nullptr;
  delete pi;
}

tunitfinishrecord::tunitfinishrecord() = default;
tunitfinishrecord::~tunitfinishrecord() = default;

namespace {

tunitfinishrecord* finish_record_of(tmodule* module) {
  return static_cast<tunitfinishrecord*>(module->finish_record.get());
}

// The state of the compilation that finishes a waiting unit, saved while
// the unit's own is current, and made current again when it is done.
class twaitingunitscope {
 public:
  twaitingunitscope(tmodule* module, bool direct) {
    if (direct) return;
    tunitfinishrecord* rec = finish_record_of(module);
    if (!rec || !rec->saved_state) internalerror(2012091802);
    outer_ = std::make_unique<tglobalstate>();
    save_global_state(*outer_, true);
    restore_global_state(*rec->saved_state, true);
  }
  // Back to the finishing compilation's state.
  void leave() {
    if (!outer_) return;
    restore_global_state(*outer_, true);
    outer_.reset();
  }
  ~twaitingunitscope() { leave(); }
  twaitingunitscope(const twaitingunitscope&) = delete;
  twaitingunitscope& operator=(const twaitingunitscope&) = delete;

 private:
  std::unique_ptr<tglobalstate> outer_;
};

// Step 9.10: the units waiting for this one that now wait for no other.
void finish_awaiting_units(tmodule* module) {
  for (int32_t i = 0; i < module->awaiting_units.count(); ++i) {
    auto* w = static_cast<tmodule*>(module->awaiting_units.get(i));
    while (w->awaited_units.indexof(module) >= 0) w->awaited_units.extract(module);
    if (w->awaited_units.count() != 0 || !w->finish_record) continue;
    // Made Compiled (and its stacks freed) inside its own state.
    finish_unit(w, false);
  }
}

// Errors end the unit: its record is freed and the finishing compilation's
// state made current before the fatal message.
[[noreturn]] void stop_finishing(tmodule* module, twaitingunitscope& scope) {
  module->finish_record.reset();
  scope.leave();
  stop_for_errors();
  // A fatal message does not return.
  internalerror(2026122890);
}

}  // namespace

void finish_unit(tmodule* module, bool direct) {
  twaitingunitscope scope(module, direct);
  tunitfinishrecord* rec = finish_record_of(module);
  if (!rec) internalerror(2012091801);
  if (module != current_module) internalerror(2026122930);
  tmainroutine init_procinfo = std::move(rec->init_procinfo);
  tmainroutine finalize_procinfo = std::move(rec->finalize_procinfo);
  // The pending specialisations, then the class records with the compiler-made methods.
  generate_all_specialization_procs();
  write_module_vmts_and_synthetic_routines(module);
  const bool needs = needs_init_final(module);
  TSymtable* st = module->implementation_table.get();
  if ((needs || cnodeutils->force_init()) && !init_procinfo) init_procinfo = create_init_final_routine(0, st);
  if ((needs || cnodeutils->force_final()) && !finalize_procinfo)
    finalize_procinfo = create_init_final_routine(1, st);
  generate_main_routine(std::move(init_procinfo), needs || cnodeutils->force_init(), flag_bit(modflag_init));
  generate_main_routine(std::move(finalize_procinfo), needs || cnodeutils->force_final(), flag_bit(modflag_final));
  symtablestack->pop(module->implementation_table.get());
  symtablestack->pop(module->interface_table.get());
  consume(tok_point);
  module->wpoinfo->resetdefs();
  add_block_invoke_implementations(module);
  end_of_module_checks(true);
  if (errors_stop()) stop_finishing(module, scope);
  maybegenerateobjectivecimageinfo(module->interface_table.get(), module->implementation_table.get());
  add_variants_if_needed();
  if (current_asmdata && errorcount() == 0) {
    write_persistent_type_info(module->interface_table.get(), true);
    write_persistent_type_info(module->implementation_table.get(), false);
  }
  if (current_asmdata) cnodeutils->insertthreadvars();
  generateresourcestrings();
  // The unit's own lists of typed constants set at start-up; the program
  // finds them through the module flags they set.
  if (current_asmdata) {
    cnodeutils->insertwideinits();
    cnodeutils->insertresstrinits();
  }
  scan_dll_libraries();
  if (!module->import_libraries.empty()) importlib->generatelib();
  const bool output = module_has_output();
  if (output)
    register_module_object();
  else
    no_output();
  write_unit_products(static_cast<tqmumodule&>(*module), output);
  drop_unregistered_entries();
  release_routine_bodies(module->interface_table.get());
  release_routine_bodies(module->implementation_table.get());
  if (errors_stop()) stop_finishing(module, scope);
  message1(unit_u_finishedcompilingunit, module->upper_name);
  module->finish_record.reset();
  // A waiting unit ends here, while its own state (its stacks) is current;
  // the compilation that parsed it returned long ago.
  if (!direct) module->end_of_parsing();
  scope.leave();
  finish_awaiting_units(module);
}

bool proc_unit() {
  start_module_debuginfo();
  read_unit_header();
  if (!read_unit_interface()) return true;
  if (!read_implementation_uses()) return true;
  auto rec = std::make_unique<tunitfinishrecord>();
  if (!current_module->interface_only) {
    message1(parser_u_parsingimplementation, current_module->upper_name);
    if (current_module->parsing_interface) internalerror(200212285);
    rec->init_procinfo = read_unit_routine("init$", potype_unit_init, "INIT$");
    if (token == tok_kw_finalization)
      rec->finalize_procinfo = read_unit_routine("finalize$", potype_unit_final, "FINALIZE$");
  }
  tunitfinishrecord* record = rec.get();
  current_module->finish_record = std::move(rec);
  if (break_waiting_circles()) {
    finish_unit(current_module, true);
    return true;
  }
  // The unit waits for units whose generics it specialised (recorded by the
  // specialisation of generics): its whole state is kept, and the last of
  // those units finishes it.
  record->saved_state = std::make_unique<tglobalstate>();
  save_global_state(*record->saved_state, true);
  return false;
}

void proc_program(bool islibrary) {
  start_main_module(islibrary, false);
  start_module_debuginfo();
  const std::vector<tprogrampara> paras = read_program_header(islibrary);
  load_packages();
  current_module->global_switches_allowed = false;
  current_module->parsing_interface = false;
  current_module->interface_done = true;
  current_module->implementation_table =
      std::make_unique<tstaticsymtable>(current_module->upper_name, current_module->load_index);
  setup_system_unit();
  define_feature_macros();
  load_default_units();
  load_autoload_units();
  insert_program_parameters(paras);
  const bool uses = token == tok_kw_uses;
  if (uses) read_uses_clause(nullptr);
  current_module->updatemaps();
  if (uses) consume(tok_semicolon);
  if (!current_module->written_name.empty()) insert_unit_symbol(current_module->written_name, current_module);
  message1(parser_u_parsingimplementation, current_module->main_source_file);
  TSymtable* st = current_module->implementation_table.get();
  symtablestack->push(st);
  tprocdef* stubdef = nullptr;
  tmainroutine main_procinfo = create_program_main(islibrary, stubdef);
  allow_routine_streaming(islibrary);
  main_procinfo->parse_body();
  current_module->main_block_pos = main_procinfo->entry_position;
  tmainroutine finalize_procinfo = read_program_finalization();
  generate_all_specialization_procs();
  write_module_vmts_and_synthetic_routines(current_module);
  const bool needs = needs_init_final(current_module);
  tmainroutine init_procinfo = needs || cnodeutils->force_init() ? create_init_final_routine(0, st) : nullptr;
  if ((needs || cnodeutils->force_final()) && !finalize_procinfo)
    finalize_procinfo = create_init_final_routine(1, st);
  register_library_exit(islibrary);
  if (errorcount() == 0) cast<tstoredsymtable>(st)->checklabels();
  generate_main_routine(std::move(main_procinfo), true, 0);
  generate_main_routine(std::move(init_procinfo), true, flag_bit(modflag_init));
  generate_main_routine(std::move(finalize_procinfo), needs || cnodeutils->force_final(), flag_bit(modflag_final));
  symtablestack->pop(st);
  consume(tok_point);
  current_module->wpoinfo->resetdefs();
  // The Darwin stub's body, before the forward check looks for it.
  if (stubdef) {
    symtablestack->push(st);
    add_synthetic_implementation(stubdef);
    symtablestack->pop(st);
  }
  add_block_invoke_implementations(current_module);
  end_of_module_checks(false);
  if (errors_stop()) {
    stop_for_errors();
    return;
  }
  finish_program(islibrary);
}

namespace {

// requires a, b.c;  Each package is entered in the package list.
void read_requires_clause() {
  if (!token_is(tok_kw_requires)) return;
  consume(tok_id);
  do {
    if (token != tok_id) {
      consume(tok_id);
      break;
    }
    add_package(read_dotted_name(), false, true);
  } while (try_to_consume(tok_comma));
  consume(tok_semicolon);
}

// contains u, v.w;  Each unit is loaded (compiled when it must be).
void read_contains_clause() {
  if (!token_is(tok_kw_contains)) return;
  consume(tok_id);
  do {
    if (token != tok_id) {
      consume(tok_id);
      break;
    }
    tmodule* hp = load_implicit_unit(read_dotted_name());
    if (hp->upper_name == "SYSTEM" && !systemunit) {
      systemunit = hp->interface_table.get();
      load_intern_types();
    }
  } while (try_to_consume(tok_comma));
  consume(tok_semicolon);
}

bool uses_unit(const tmodule* m, const tmodule* unit) {
  for (const tused_unit* pu : items<tused_unit>(m->used_unit_list))
    if (pu->unit_module == unit) return true;
  return false;
}

// Step 7: the loaded units against the package's own list.
void check_package_units(const tmodule* package) {
  for (tmodule* m : items<tmodule>(*loaded_units)) {
    if (m == package) continue;
    if (!m->owner_package) {
      if (m->module_flags & (1u << modflag_no_package))
        message1(package_e_unitnotpartpackage, m->written_name);
      if (!uses_unit(package, m))
        message2(package_n_unitimplicitelyimported, m->written_name, package->written_name);
    } else if (uses_unit(package, m)) {
      message2(package_e_unitalreadycontained, m->written_name, m->owner_package->writtenname);
    }
  }
}

}  // namespace

void proc_package() {
  // No target of this compiler has dynamic packages: the error comes first,
  // and the package is read on to the next error check.
  if (!target_info.flags.contains(tf_supports_packages)) message(parser_e_dynamicpackagesnot);
  start_main_module(false, true);
  consume(tok_id);
  current_module->setmodulename(read_dotted_name());
  current_module->builds_package = true;
  exportlib->preparelib(current_module->written_name);
  auto package = std::make_unique<tpcppackage>(current_module->written_name);
  define_pic_macros();
  consume(tok_semicolon);
  current_module->global_switches_allowed = false;
  current_module->parsing_interface = false;
  current_module->interface_done = true;
  current_module->implementation_table =
      std::make_unique<tstaticsymtable>(current_module->upper_name, current_module->load_index);
  symtablestack->clear();
  macrosymtablestack->clear();
  macrosymtablestack->push(initialmacrosymtable.get());
  clear_packages();
  read_requires_clause();
  load_packages();
  if (packagelist && packagelist->count() > 0) {
    load_implicit_unit_ex("system", false);
    systemunit = symtablestack->top();
    load_intern_types();
    define_feature_macros();
  }
  read_contains_clause();
  current_module->updatemaps();
  check_package_units(current_module);
  if (!current_module->written_name.empty()) insert_unit_symbol(current_module->written_name, current_module);
  message1(parser_u_parsingimplementation, current_module->main_source_file);
  TSymtable* st = current_module->implementation_table.get();
  symtablestack->push(st);
  if (errorcount() == 0) cast<tstoredsymtable>(st)->checklabels();
  symtablestack->pop(st);
  consume(tok_kw_end);
  consume(tok_point);
  current_module->wpoinfo->resetdefs();
  if (errorcount() == 0) {
    auto* impl = cast<tstoredsymtable>(st);
    impl->allsymbolsused();
    impl->allprivatesused();
    impl->check_forwards();
  }
  if (errors_stop()) {
    stop_for_errors();
    return;
  }
  // Only a target with dynamic packages gets here.
  message1(parser_f_useunsupportedfeature, "building packages");
}

}  // namespace zrk
