/*
 * Builds the start-up tables of modules and programs, and the syntax-tree statements that
 * initialise, finalise, trash and wrap routine bodies. A table is laid out in a typed-constant
 * builder, mostly inside an anonymous record, then gets a symbol and goes to an assembler list of
 * current_asmdata. Writing a per-module list sets a bit in module_flags, and the routines for the
 * program-wide tables read those bits to decide which list symbols to name, so a module's lists
 * must be written first. The tree routines append to a statement list passed by reference. Several
 * steps go through cnodeutils, which ngenutil_initialization must have set.
 */
#include "metadata/ngenutil.h"

#include <vector>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmtai.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/version.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/node.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

tngenutilstate ngenutilstate;

// Does nothing. Both hooks below start here, so they can be called without a null check, and
// registering a module routine has no effect until a hook is replaced.
void def_setinitname(TAsmList& /*list*/, const std::string& /*name*/) {}
tsetinitnameproc do_setinitname = def_setinitname;
tsetinitnameproc do_setfininame = def_setinitname;

namespace {

// create_main_procdef gives this level to its routines except the main stub, which gets the level
// of a normal function.
constexpr uint8_t main_program_level = 1;
constexpr uint8_t normal_function_level = 2;

// The options every start-up table is finished with: a section of its
// own, and an object file of its own when smart linking cuts them.
const ttcasmlistoptions table_options{tco_new_section, tco_make_dead_strippable};
// The minimum C record alignment: none on these targets.
constexpr int8_t c_record_min = 0;

// A tmoduleflag is a bit number and not a mask: flag 3 tests the value 8. Flags must therefore
// stay below 32.
bool has_flag(const tmodule* m, tmoduleflag f) { return (m->module_flags >> f) & 1U; }
void add_flag(tmodule* m, tmoduleflag f) { m->module_flags |= 1U << f; }

// Both accessors return a borrowed pointer, as the module keeps ownership. Callers below check for
// null before they walk a table.
TSymtable* globalsymtable(const tmodule* m) { return m->interface_table.get(); }
TSymtable* localsymtable(const tmodule* m) { return m->implementation_table.get(); }

// The used units of the compilation, in initialisation order.
template <class F>
void for_used_units(F f) {
  // The list pointer can be null, in which case there is nothing to visit. The module being
  // compiled is not added here, so callers that need it handle it after this loop.
  if (!usedunits) return;
  for (tused_unit* u : items<tused_unit>(*usedunits)) f(u->unit_module);
}

std::unique_ptr<ttai_typedconstbuilder> table_builder(ttcasmlistoptions options = table_options) {
  return CTAI_TYPEDCONSTBUILDER(options);
}

// Opens the anonymous record of a table: natural field alignment, padded
// to a multiple of recordalign.
void begin_table_record(ttai_typedconstbuilder& tcb, int8_t recordalign = 8) {
  // The caller must close the record with end_anonymous_record, which also yields the record's
  // type. That type is not known earlier because it follows from the values emitted.
  tcb.begin_anonymous_record("", current_settings.packrecords, recordalign, c_record_min);
}

// Finishes the builder's data under a new symbol and appends them to the
// list.
void finish_table(ttai_typedconstbuilder& tcb, const std::string& name, tasmsymbind bind, tasmsymtype symtype,
                  tdef* def, tasmsectiontype section, int32_t alignment, tasmlisttype into = al_globals) {
  // The symbol is defined with the type of the finished data, so any open record has to be closed
  // before this call. The section is named after the symbol as well.
  TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, bind, symtype, def);
  current_asmdata->list(into).concatlist(tcb.get_final_asmlist(sym, def, section, name, alignment));
}

// Closes the record opened by begin_table_record and publishes it as a global data symbol. Nothing
// may be emitted to the builder afterwards.
void finish_record_table(ttai_typedconstbuilder& tcb, const std::string& name, tasmsectiontype section) {
  trecorddef* rec = tcb.end_anonymous_record();
  finish_table(tcb, name, AB_GLOBAL, AT_DATA, rec, section, const_align(8));
}

// An empty name still fills its slot, with nil, so that the slots after it keep their positions in
// the table.
void emit_code_address(ttai_typedconstbuilder& tcb, const std::string& name) {
  if (name.empty())
    tcb.emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
  else
    tcb.emit_tai(tai_const::createname(name, AT_FUNCTION, 0), voidcodepointertype);
}

// Like emit_code_address, but for a known routine definition. A routine of another module is also
// recorded as imported by the current one, because the table now refers to its symbol.
void emit_procdef_or_nil(ttai_typedconstbuilder& tcb, tprocdef* pd, const tinitfinalentry& entry) {
  if (!pd) {
    tcb.emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
    return;
  }
  tcb.emit_procdef_const(pd);
  if (entry.module != current_module && pd->procsym) current_module->addimportedsym(pd->procsym);
}

// Records the routines of another module that INITFINAL names as imported
// by the module being compiled.
void import_named_routines(const tinitfinalentry& entry) {
  // An empty name counts as found from the start, so the search below looks just for the names the
  // entry really has.
  bool initfound = entry.initfunc.empty();
  bool finifound = entry.finifunc.empty();
  if (initfound && finifound) return;
  // Entries built by init_final_entry carry names and no definitions, so the symbols have to be
  // found by comparing those names with the alias names in the module's implementation table.
  if (TSymtable* st = localsymtable(entry.module)) {
    for (tsym* sym : items<tsym>(st->symbols)) {
      if (initfound && finifound) break;
      auto* ps = dyn_cast<tprocsym>(sym);
      if (!ps) continue;
      for (tprocdef* pd : items<tprocdef>(ps->procdeflist)) {
        // The two tests are independent, since one routine symbol may supply both names. Once a
        // name is found it is not compared again, which keeps a symbol from being added twice for
        // the same name.
        if (!initfound && pd->has_alias_name(entry.initfunc)) {
          current_module->addimportedsym(ps);
          initfound = true;
        }
        if (!finifound && pd->has_alias_name(entry.finifunc)) {
          current_module->addimportedsym(ps);
          finifound = true;
        }
      }
    }
  }
  // A name that no routine carries ends in an internal error. The table already refers to it by
  // then, and the import would be missing.
  if (!initfound || !finifound) internalerror(2016041401);
}

// Emits exactly two code addresses, initialisation first. If either definition is set, both slots
// come from the definitions and the names are ignored; otherwise both come from the names.
void emit_init_final_entry(ttai_typedconstbuilder& tcb, const tinitfinalentry& entry) {
  if (entry.initpd || entry.finipd) {
    emit_procdef_or_nil(tcb, entry.initpd, entry);
    emit_procdef_or_nil(tcb, entry.finipd, entry);
    return;
  }
  emit_code_address(tcb, entry.initfunc);
  emit_code_address(tcb, entry.finifunc);
  if (entry.module != current_module) import_named_routines(entry);
}

// A name stays empty when the module lacks the matching flag. A unit with an initialisation part
// and no finalisation part thus ends up as one routine address followed by nil.
tinitfinalentry init_final_entry(tmodule* m, TSymtable* st) {
  tinitfinalentry e;
  if (has_flag(m, modflag_init)) e.initfunc = make_mangledname("INIT$", st, "");
  if (has_flag(m, modflag_final)) e.finifunc = make_mangledname("FINALIZE$", st, "");
  e.module = m;
  return e;
}

bool has_init_or_final(const tmodule* m) { return has_flag(m, modflag_init) || has_flag(m, modflag_final); }

// The thread variables of one table, each an address and a 32-bit size.
void emit_threadvars_of(ttai_typedconstbuilder& tcb, TSymtable* st) {
  // Recursion passes the symbol table of a record straight in, so a null table is accepted and
  // adds nothing.
  if (!st) return;
  for (tsym* sym : items<tsym>(st->symbols)) {
    if (auto* ts = dyn_cast<ttypesym>(sym)) {
      // Class thread variables of the records and classes declared here.
      auto* rd = dyn_cast_or_null<tabstractrecorddef>(ts->typedef_);
      // An alias type symbol points at the same definition as the original. Requiring the
      // definition's own type symbol visits the record once, where otherwise its thread variables
      // would be listed again for each alias. Generic types are left out together with their
      // members.
      if (rd && rd->typesym == sym && !rd->is_generic()) emit_threadvars_of(tcb, rd->symtable.get());
      continue;
    }
    auto* vs = dyn_cast<tstaticvarsym>(sym);
    if (!vs || !vs->varoptions.contains(vo_is_thread_var)) continue;
    tfieldvarsym* index_field = nullptr;
    tfieldvarsym* data_field = nullptr;
    // The two field pointers are outputs that the call demands; here just the record type matters,
    // to type the address of the variable.
    tdef* record = get_threadvar_record(vs->vardef, index_field, data_field);
    tcb.emit_tai(tai_const::createname(vs->mangledname(), AT_DATA, 0), tpointerdef::getreusable(record));
    // The size is that of the variable's value. It does not include the extra 8 bytes that
    // insertbssdata reserves.
    tcb.emit_ord_const(vs->getsize(), u32inttype);
  }
}

// The text of the identification section.
std::string ident_text() {
  return "ZRK " + full_version_string() + " [" + date_str + "] for " + std::string(cpu2str[target_cpu]) +
         " - " + target_info.shortname;
}

// One pointer-sized unsigned value as a table of its own.
void insert_word_table(const std::string& name, int64_t value) {
  // No record is opened, because the table is a single value and its type can serve as the type of
  // the whole table.
  auto tcb = table_builder();
  tcb->emit_ord_const(value, ptruinttype);
  finish_table(*tcb, name, AB_GLOBAL, AT_DATA, ptruinttype, sec_data, const_align(8));
}

template <class F>
void walk_symbols(TSymtable* st, F f) {
  if (!st) return;
  for (tsym* sym : items<tsym>(st->symbols)) f(sym);
}

// Tells whether the symbol is a routine's result held in a local variable. sym_maybe_initialize
// uses it to keep a result that the body never mentions.
bool is_local_funcret(const tsym* sym) {
  const auto* vs = dyn_cast<tlocalvarsym>(sym);
  return vs && vs->varoptions.contains(vo_is_funcret);
}

}  // namespace

// ---------------------------------------------------------------------------
// The main routine and its stubs.

tprocdef* tnodeutils::create_main_procdef(const std::string& name, tproctypeoption potype,
                                          tprocsym* ps) const {
  // The definition is entered in the symbol's list, marked global, and marked as having its
  // calling convention and body settled, so that it is not taken for a forward declaration.
  tprocdef* pd =
      cprocdef.create(potype == potype_main_stub ? normal_function_level : main_program_level, true);
  pd->procsym = ps;
  ps->procdeflist.add(pd);
  pd->routine_options.include(po_global);
  pd->routine_options.include(po_hascallingconvention);
  pd->routine_kind = potype;
  pd->calling_convention = pocall_stdcall;
  pd->setforwarddef(false);
  // Goes through cnodeutils, so the object installed there decides on the parameters. The routine
  // kind must be set before this call, since add_main_procdef_paras tests it.
  cnodeutils->add_main_procdef_paras(pd);
  pd->setmangledname(name);
  // The two stub kinds get just the mangled name. Other kinds can also be found under the name as
  // an alias.
  if (potype != potype_main_stub && potype != potype_library_main_stub) pd->alias_names.insert(name);
  return pd;
}

void tnodeutils::add_main_procdef_paras(tprocdef* pd) const {
  // Only the main stub on the Darwin family takes parameters here; any other routine is left as it
  // is.
  if (pd->routine_kind != potype_main_stub || !is_darwin_family(target_info.system)) return;
  // The C main arguments.
  tdef* argvtype = tpointerdef::getreusable(charpointertype);
  const struct {
    const char* name;
    tdef* def;
  } paras[] = {{"ARGC", s32inttype}, {"ARGV", argvtype}, {"ARGP", argvtype}};
  uint16_t nr = 0;
  // The counter is raised before use, so ARGC, ARGV and ARGP are numbered 1, 2 and 3. calcparas
  // runs after the loop because it needs the complete table.
  for (const auto& p : paras) pd->param_table->insert(cparavarsym.create(p.name, ++nr, vs_const, p.def, {}));
  pd->calcparas();
}

// Passes the routine's mangled name to the replaceable hook together with the pure assembler list.
// The finalisation twin below does the same with its own hook.
void tnodeutils::registermoduleinitfunction(tprocdef* pd) const {
  do_setinitname(current_asmdata->list(al_pure_assembler), pd->mangledname());
}

void tnodeutils::registermodulefinifunction(tprocdef* pd) const {
  do_setfininame(current_asmdata->list(al_pure_assembler), pd->mangledname());
}

// ---------------------------------------------------------------------------
// INITFINAL.

std::unique_ptr<tinitfinallist> tnodeutils::get_init_final_list() const {
  auto list = std::make_unique<tinitfinallist>();
  // Units come first, in initialisation order, and the current module last, because its code may
  // depend on the units it uses. Modules with neither flag get no entry.
  for_used_units([&](tmodule* u) {
    if (has_init_or_final(u)) list->push_back(init_final_entry(u, globalsymtable(u)));
  });
  // The current module's names are formed from its implementation table, while those of used units
  // are formed from their interface tables.
  if (has_init_or_final(current_module))
    list->push_back(init_final_entry(current_module, localsymtable(current_module)));
  return list;
}

// Takes over the list, which is freed on return. A null pointer means that it was released before
// or never built, and is an internal error.
void tnodeutils::release_init_final_list(std::unique_ptr<tinitfinallist> list) const {
  if (!list) internalerror(2017051901);
}

void tnodeutils::insert_init_final_table(const tinitfinallist& entries) const {
  auto tcb = table_builder();
  begin_table_record(*tcb);
  // Two machine words precede the entries: the number of entries, then a zero. With two modules
  // the table reads 2, 0 and then four code addresses.
  tcb->emit_ord_const(static_cast<int64_t>(entries.size()), aluuinttype);
  tcb->emit_ord_const(0, aluuinttype);
  for (const tinitfinalentry& e : entries) emit_init_final_entry(*tcb, e);
  finish_record_table(*tcb, "INITFINAL", sec_data);
}

void tnodeutils::insertinitfinaltable() const {
  std::unique_ptr<tinitfinallist> list = get_init_final_list();
  insert_init_final_table(*list);
  release_init_final_list(std::move(list));
}

// ---------------------------------------------------------------------------
// Thread variables.

void tnodeutils::insertthreadvars() const {
  // A target that keeps thread variables in sections of their own needs neither this list nor the
  // table of lists, so both routines stop at the same test.
  if (target_info.flags.contains(tf_section_threadvars)) return;
  auto tcb = table_builder();
  tcb->begin_anonymous_record("", current_settings.packrecords,
                              static_cast<int8_t>(voidpointertype->alignment()), c_record_min);
  // A module that is not a unit contributes just its implementation table.
  if (current_module->module_is_unit) emit_threadvars_of(*tcb, globalsymtable(current_module));
  emit_threadvars_of(*tcb, localsymtable(current_module));
  // An offset of zero means that no thread variable was emitted. The record is still closed, but
  // no symbol is defined and no flag set, so the table of lists will not refer to this module.
  if (tcb->getcurragginfo()->getcuroffset() == 0) {
    tcb->end_anonymous_record();
    return;
  }
  // The list holds no count, so a nil address marks its end. It must come after the emptiness
  // test, which it would otherwise defeat.
  tcb->emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
  trecorddef* rec = tcb->end_anonymous_record();
  const std::string name = make_mangledname("THREADVARLIST", localsymtable(current_module), "");
  finish_table(*tcb, name, AB_GLOBAL, AT_DATA_FORCEINDIRECT, rec, sec_data, const_align(8));
  // Set only after the list has been written: insertthreadvartablestable takes this flag as proof
  // that the symbol exists.
  add_flag(current_module, modflag_threadvars);
  do_add_public_asmsym(name, AB_GLOBAL, AT_DATA);
}

void tnodeutils::insertthreadvartablestable() const {
  if (target_info.flags.contains(tf_section_threadvars)) return;
  auto tcb = table_builder();
  begin_table_record(*tcb);
  // The count stands before the lists but is known only after them, so its place is reserved here
  // and filled by replace, which has to happen before the record is closed.
  std::unique_ptr<ttypedconstplaceholder> count = tcb->emit_placeholder(u32inttype);
  int32_t n = 0;
  auto emit_list = [&](TSymtable* st, bool external) {
    TAsmSymbol* sym = current_asmdata->refasmsymbol(make_mangledname("THREADVARLIST", st, ""), AT_DATA, true);
    tcb->emit_tai(tai_const::create_sym(sym), voidpointertype);
    // A list of another module is also declared as an external symbol. The current module defines
    // its own list, so that one is passed with external false.
    if (external) do_add_extern_asmsym(sym->getname(), sym->binding, AT_DATA);
    ++n;
  };
  for_used_units([&](tmodule* u) {
    if (has_flag(u, modflag_threadvars)) emit_list(globalsymtable(u), true);
  });
  // The current module is not among the used units and is added last. With two used units that
  // have lists and a list of its own, n reaches 3.
  if (has_flag(current_module, modflag_threadvars)) emit_list(localsymtable(current_module), false);
  count->replace(tai_const::create_32bit(n), u32inttype);
  finish_record_table(*tcb, "ZRK_THREADVARTABLES", sec_data);
}

// ---------------------------------------------------------------------------
// Wide-string and resource-string initialisation lists.

// Pairs of (address inside a typed constant, address of the data its
// value comes from), ended by nil.
void tnodeutils::insertruntimeinits(const std::string& prefix, TLinkedList& items, tmoduleflag flag) const {
  // With no items neither the table nor the flag is produced, so the table of tables skips this
  // module.
  if (items.empty()) return;
  auto tcb = table_builder();
  begin_table_record(*tcb);
  for (auto* item : zrk::items<TTCInitItem>(items)) {
    // The destination must have a fixed address at link time, which a static variable has. Any
    // other symbol kind is an internal error.
    if (item->sym->typ != staticvarsym) internalerror(2026122961);
    auto* vs = cast<tstaticvarsym>(item->sym);
    // Viewing the variable as an array of bytes lets the item's byte offset serve directly as an
    // index. The lower bound of 1 keeps the array type from being empty for a variable of size
    // zero.
    tdef* bytes = tarraydef::getreusable(cansichartype, std::max<int64_t>(vs->vardef->size(), 1));
    // The address expression is queued from the outside in and is emitted by queue_emit_staticvar.
    // An item at offset 16 gives the address of byte 16 of the variable, and the line after it
    // adds the address of the source data.
    tcb->queue_init(voidpointertype);
    tcb->queue_vecn(bytes, Tconstexprint(item->offset));
    tcb->queue_typeconvn(tpointerdef::getreusable(bytes), tpointerdef::getreusable(vs->vardef));
    tcb->queue_emit_staticvar(vs);
    tcb->emit_tai(tai_const::create_sym(item->datasym), item->datadef);
  }
  tcb->emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
  finish_record_table(*tcb, make_mangledname(prefix, localsymtable(current_module), ""), sec_data);
  // The caller passes the flag that belongs to the prefix. insertruntimeinitstablestable must
  // later be given the same pair, or it would name lists that were never written.
  add_flag(current_module, flag);
}

void tnodeutils::insertwideinits() const {
  insertruntimeinits("WIDEINITS", *current_asmdata->wideinits, modflag_wideinits);
}

void tnodeutils::insertresstrinits() const {
  insertruntimeinits("RESSTRINITS", *current_asmdata->resstrinits, modflag_resstrinits);
}

// Collects the addresses of the lists that insertruntimeinits wrote, one per flagged module,
// behind their count. The table is written even when no module has the flag, with a count of 0.
void tnodeutils::insertruntimeinitstablestable(const std::string& prefix, const std::string& tablename,
                                               tmoduleflag flag) const {
  auto tcb = table_builder();
  begin_table_record(*tcb);
  std::unique_ptr<ttypedconstplaceholder> count = tcb->emit_placeholder(sizesinttype);
  int64_t n = 0;
  auto emit_list = [&](TSymtable* st) {
    tcb->emit_tai(tai_const::createname(make_mangledname(prefix, st, ""), AT_DATA, 0), voidcodepointertype);
    ++n;
  };
  for_used_units([&](tmodule* u) {
    if (has_flag(u, flag)) emit_list(globalsymtable(u));
  });
  if (has_flag(current_module, flag)) emit_list(localsymtable(current_module));
  // The placeholder must be replaced with a value of the type it was created with, here
  // sizesinttype; the thread variable table uses a 32-bit count instead.
  count->replace(tai_const::create_sizeint(n), sizesinttype);
  finish_record_table(*tcb, tablename, sec_data);
}

void tnodeutils::insertwideinitstablestable() const {
  insertruntimeinitstablestable("WIDEINITS", "ZRK_WIDEINITTABLES", modflag_wideinits);
}

void tnodeutils::insertresstrtablestable() const {
  insertruntimeinitstablestable("RESSTRINITS", "ZRK_RESSTRINITTABLES", modflag_resstrinits);
}

// ---------------------------------------------------------------------------
// Resources, memory sizes and identification.

void tnodeutils::insertresourcetablestable() const {
  auto tcb = table_builder();
  begin_table_record(*tcb);
  std::unique_ptr<ttypedconstplaceholder> count = tcb->emit_placeholder(sizesinttype);
  int64_t n = 0;
  const tvectorizedsymoptions refer{vso_register, vso_use_indirect};
  // Walks the loaded modules and not the list of used units, so entries follow the order of
  // loading.
  if (loaded_units) {
    for (tmodule* m : items<tmodule>(*loaded_units)) {
      if (!has_flag(m, modflag_resourcestrings)) continue;
      TSymtable* st = localsymtable(m);
      tcb->emit_tai(
          tai_const::create_sym(
              ttai_typedconstbuilder::get_vectorized_dead_strip_section_symbol_start("RESSTR", st, refer)),
          voidpointertype);
      tcb->emit_tai(
          tai_const::create_sym(
              ttai_typedconstbuilder::get_vectorized_dead_strip_section_symbol_end("RESSTR", st, refer)),
          voidpointertype);
      // Counts modules and not pointers. Each module adds a start and an end address, so a count
      // of 2 is followed by four pointers.
      ++n;
    }
  }
  count->replace(tai_const::create_sizeint(n), sizesinttype);
  finish_record_table(*tcb, "ZRK_RESOURCESTRINGTABLES", sec_rodata);
}

void tnodeutils::insertresourceinfo(bool hasresources) const {
  const tres res = target_res.id;
  // For other resource kinds no ZRK_RESLOCATION symbol is defined at all, as opposed to one that
  // holds nil.
  const bool has_entry = res == res_elf || res == 7 || res == res_macho ||
                         (res == res_ext && is_darwin_family(target_info.system));
  if (!has_entry) return;
  auto tcb = table_builder();
  // With external resources the slot is nil even if there are resources, because no resource
  // symbol is referred to in that case.
  if (hasresources && res != res_ext)
    tcb->emit_tai(tai_const::createname("ZRK_RESSYMBOL", AT_DATA, 0), voidpointertype);
  else
    tcb->emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
  finish_table(*tcb, "ZRK_RESLOCATION", AB_GLOBAL, AT_DATA, voidpointertype, sec_rodata, const_align(8));
}

void tnodeutils::insertmemorysizes() const {
  const std::string text = ident_text();
  // Nothing emitted here refers to the identification text, so the option against dead stripping
  // is what keeps it in the linked program.
  auto ident = table_builder({tco_no_dead_strip});
  // The array type is exactly as long as the text, with no terminating zero. The text is built
  // once beforehand so that type and data agree.
  tdef* textdef = tarraydef::getreusable(cansichartype, static_cast<int64_t>(text.size()));
  ident->maybe_begin_aggregate(textdef);
  ident->emit_tai(tai_string::create(text), textdef);
  ident->maybe_end_aggregate(textdef);
  TAsmSymbol* sym = current_asmdata->defineasmsymbol("__zrk_ident", AB_LOCAL, AT_DATA, textdef);
  current_asmdata->list(al_globals)
      .concatlist(ident->get_final_asmlist(sym, textdef, sec_zrk, "version", const_align(32)));
  // The stack size symbol is left out on 64-bit Windows for ARM; the heap size is written for
  // every target.
  if (target_info.system != system_aarch64_win64) insert_word_table("__stklen", stacksize);
  insert_word_table("__heapsize", heapsize);
  auto valgrind = table_builder();
  // A single byte, 1 or 0, so that it can be tested at run time whether the program was compiled
  // with Valgrind support.
  valgrind->emit_ord_const(current_settings.global_switches.contains(gs_use_valgrind) ? 1 : 0, u8inttype);
  finish_table(*valgrind, "__zrk_valgrind", AB_GLOBAL, AT_DATA, u8inttype, sec_data, const_align(8));
}

// Writes eight zero bytes to the Objective-C list rather than to the globals. The symbol is local
// and not referred to here, hence the option that stops the linker from dropping it.
void tnodeutils::generateobjcimageinfo() const {
  auto tcb = table_builder({tco_new_section, tco_no_dead_strip});
  tcb->emit_ord_const(0, u64inttype);
  TAsmSymbol* sym = current_asmdata->defineasmsymbol(target_asm.labelprefix + "_OBJC_IMAGE_INFO", AB_LOCAL,
                                                     AT_DATA, u64inttype);
  current_asmdata->list(al_objc_data)
      .concatlist(tcb->get_final_asmlist(sym, u64inttype, sec_objc_image_info, "_OBJC_IMAGE_INFO", 8));
}

// ---------------------------------------------------------------------------
// Uninitialised static data.

void tnodeutils::insertbssdata(tstaticvarsym* sym) const {
  // Messages raised while the variable is laid out should point at its declaration, so the global
  // position is switched and put back at the end. An early return added in between would have to
  // restore it too.
  const tfileposinfo saved = current_filepos;
  current_filepos = sym->fileinfo;
  int64_t l = sym->getsize();
  const int32_t typealign = sym->vardef->alignment();
  // A type without an alignment of its own reports 0, and the alignment is then chosen by the size
  // of the variable. For this the size must still be that of the value alone.
  int32_t varalign = typealign != 0 ? var_align(typealign) : var_align_size(l);
  if (sym->varoptions.contains(vo_is_thread_var)) {
    // The run-time library keeps a slot before the value.
    l += 8;
    // Replaces the alignment computed above. A 4-byte thread variable thus reserves 12 bytes on an
    // 8-byte boundary.
    varalign = 8;
  }
  TAsmList& list = current_asmdata->list(al_globals);
  // Has to come before the section is opened, because a new object file would not contain a
  // section started earlier.
  maybe_new_object_file(list);
  if (sym->varoptions.contains(vo_has_section))
    new_section(list, sec_user, sym->section, static_cast<uint8_t>(varalign));
  else
    new_section(list, sec_bss, lower(sym->mangledname()), static_cast<uint8_t>(varalign));
  // The adjusted size is passed on, so the symbol covers the extra slot of a thread variable too.
  cnodeutils->insertbsssym(list, sym, l, varalign, AT_DATA);
  current_filepos = saved;
}

// The size comes from the caller, since it may be larger than the variable's type. Symbols not
// meant to be global become hidden ones.
void tnodeutils::insertbsssym(TAsmList& list, tstaticvarsym* sym, int64_t size, int32_t /*varalign*/,
                              tasmsymtype symtype) const {
  if (sym->globalasmsym())
    list.concat(tai_datablock::create_global(sym->mangledname(), size, sym->vardef, symtype));
  else
    list.concat(tai_datablock::create_hidden(sym->mangledname(), size, sym->vardef, symtype));
}

// ---------------------------------------------------------------------------
// Implicit initialisation and finalisation.

namespace {

// Types whose variable is one pointer with nil as the empty value. They can be initialised by a
// plain assignment, without a call.
bool is_pointer_managed(const tdef* d) {
  return is_ansistring(d) || is_widestring(d) || is_unicodestring(d) || is_dynamic_array(d) ||
         (d->typ == objectdef && is_interfacecom_or_dispinterface(d));
}

// The address of the type's initialisation record, which the general helpers need to find the
// managed parts of a value.
tnodeptr initrtti_address(tdef* def) {
  return caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), initrtti, 0));
}

tnodeptr as_tvardata(tnodeptr p) {
  ttypesym* ts = search_system_type("TVARDATA");
  return ctypeconvnode.create_internal(std::move(p), ts->typedef_);
}

}  // namespace

// Takes over the node and returns a statement that gives the variable a valid empty value without
// looking at its old contents. The node is type-checked first if needed, because the choice below
// depends on its type.
std::unique_ptr<tnode> tnodeutils::initialize_data_node(std::unique_ptr<tnode> p, bool /*force*/) const {
  if (!p->resultdef) typecheckpass(p);
  tdef* def = p->resultdef;
  // The cast makes this an assignment of plain pointers. Assigned as a string or interface, the
  // old value would be released first, and here it is still undefined.
  if (is_pointer_managed(def))
    return cassignmentnode.create(ctypeconvnode.create_internal(std::move(p), voidpointertype),
                                  cnilnode.create());
  if (def->typ == variantdef) return ccallnode.createintern("zrk_variant_init", ccallparanode.create(as_tvardata(std::move(p)), nullptr));
  if (const auto* fd = dyn_cast<tfiledef>(def)) {
    // A file is closed and has no name until it is opened.
    tnodeptr kind = cordconstnode.create(Tconstexprint(static_cast<int64_t>(fd->filetyp)), s32inttype, false);
    return ccallnode.createintern("zrk_initialize_file",
                                  ccallparanode.create(std::move(kind), ccallparanode.create(std::move(p), nullptr)));
  }
  // The chain is built with the last parameter outermost, so the helper receives the address of
  // the variable and then the initialisation record.
  tnodeptr params = ccallparanode.create(
      initrtti_address(def), ccallparanode.create(caddrnode.create_internal(std::move(p)), nullptr));
  return ccallnode.createintern("zrk_initialize", std::move(params));
}

// The counterpart of initialize_data_node, except that dynamic arrays have no helper of their own
// here. They take the general call at the end, whose type record also describes the elements.
std::unique_ptr<tnode> tnodeutils::finalize_data_node(std::unique_ptr<tnode> p) const {
  if (!p->resultdef) typecheckpass(p);
  tdef* def = p->resultdef;
  const char* name = nullptr;
  if (is_ansistring(def))
    name = "zrk_ansistr_decr_ref";
  else if (is_widestring(def))
    name = "zrk_widestr_decr_ref";
  else if (is_unicodestring(def))
    name = "zrk_unicodestr_decr_ref";
  else if (def->typ == objectdef && is_interfacecom_or_dispinterface(def))
    name = "zrk_intf_decr_ref";
  // The cast to an untyped pointer passes the variable to the helper without a conversion between
  // string or interface types.
  if (name)
    return ccallnode.createintern(
        name, ccallparanode.create(ctypeconvnode.create_internal(std::move(p), voidpointertype), nullptr));
  if (def->typ == variantdef)
    return ccallnode.createintern("zrk_variant_clear", ccallparanode.create(as_tvardata(std::move(p)), nullptr));
  tnodeptr params = ccallparanode.create(
      initrtti_address(def), ccallparanode.create(caddrnode.create_internal(std::move(p)), nullptr));
  return ccallnode.createintern("zrk_finalize", std::move(params));
}

// Builds the statements for a failing constructor: release the instance, set self to nil and leave
// the routine. Only classes and objects are accepted; other structures are an internal error.
tnodeptr tnodeutils::call_fail_node(tprocdef* pd) const {
  auto untyped = [](tnodeptr n) { return ctypeconvnode.create_internal(std::move(n), voidpointertype); };
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  tabstractrecorddef* st = pd->struct_;
  if (is_class(st)) {
    // Found by name, so a call reaches the method that the class or an ancestor declares. A class
    // without it cannot release its instance, hence the internal error.
    tsym* fi = search_struct_member(st, "FREEINSTANCE");
    if (!fi || fi->typ != procsym) internalerror(2003051002);
    // FREEINSTANCE runs only if both self and the VMT pointer are non-nil. If either is nil the
    // release is skipped, while the assignment and exit below still happen.
    tnodeptr made = caddnode.create_internal(
        andn, caddnode.create_internal(unequaln, untyped(load_self_node()), cnilnode.create()),
        caddnode.create_internal(unequaln, untyped(load_vmt_pointer_node()), cnilnode.create()));
    tnodeptr release =
        ccallnode.create(nullptr, cast<tprocsym>(fi), fi->owner, load_self_node(), tcallnodeflags{}, nullptr);
    addstatement(last, cifnode.create_internal(std::move(made), std::move(release), nullptr));
  } else if (is_object(st)) {
    // An object keeps its VMT pointer at a position that depends on its type, so the offset goes
    // along. The helper receives the self pointer, the VMT pointer and the offset, in that order.
    tnodeptr offset =
        cordconstnode.create(Tconstexprint(cast<tobjectdef>(st)->vmt_offset()), s32inttype, false);
    addstatement(last, ccallnode.createintern(
                           "zrk_help_fail",
                           ccallparanode.create(std::move(offset),
                                                ccallparanode.create(untyped(load_vmt_pointer_node()),
                                                                     ccallparanode.create(untyped(load_self_pointer_node()),
                                                                                          nullptr)))));
  } else {
    internalerror(200305132);
  }
  // Must follow the release, which still reads self. The caller then sees nil as the sign of
  // failure.
  addstatement(last, cassignmentnode.create(load_self_pointer_node(), cnilnode.create()));
  addstatement(last, cexitnode.create(nullptr));
  return block;
}

namespace {

// The records and object types of a table with a class constructor or
// destructor, each before the types declared inside it.
void collect_struct_initfinis(TSymtable* st, std::vector<tabstractrecorddef*>& list) {
  if (!st) return;
  for (tdef* d : items<tdef>(st->defs)) {
    auto* rd = dyn_cast<tabstractrecorddef>(d);
    // Skipping a generic type also skips the types nested in it, since the recursion is below this
    // line.
    if (!rd || rd->is_generic()) continue;
    if (rd->object_options.contains(oo_has_class_constructor) || rd->object_options.contains(oo_has_class_destructor))
      list.push_back(rd);
    // Nested types are searched even if the enclosing type has no class constructor or destructor
    // itself.
    collect_struct_initfinis(rd->symtable.get(), list);
  }
}

}  // namespace

void tnodeutils::append_struct_initfinis(tmodule* u, tproctypeoption initfini, tstatementnode*& stat) const {
  std::vector<tabstractrecorddef*> list;
  // Types of the interface come before those of the implementation, for constructors and
  // destructors alike.
  if (u->module_is_unit) collect_struct_initfinis(globalsymtable(u), list);
  collect_struct_initfinis(localsymtable(u), list);
  for (tabstractrecorddef* rd : list) {
    // The list holds types with either routine, so the requested one may be absent: a type with
    // just a class constructor is passed over when destructors are collected.
    tprocdef* pd = rd->find_procdef_bytype(initfini);
    if (!pd || !pd->procsym) continue;
    // Class constructors are usually private: the call ignores visibility.
    addstatement(stat, ccallnode.create(nullptr, pd->procsym, pd->owner, nullptr,
                                        tcallnodeflags{cf_ignore_visibility}, nullptr));
  }
}

void tnodeutils::sym_maybe_initialize(tsym* sym, tstatementnode*& stat) const {
  const bool local = isa<tlocalvarsym>(sym);
  if (!local && !isa<tstaticvarsym>(sym)) return;
  auto* vs = cast<tabstractnormalvarsym>(sym);
  // Of the static variables only records and objects get an initialising statement; locals go on
  // whatever their type.
  if (!local && !is_record(vs->vardef) && !is_object(vs->vardef)) return;
  // Unused variables need no code. A function result is the exception, because the caller reads it
  // even if the body never does.
  if (vs->refs == 0 && !is_local_funcret(sym)) return;
  if (vs->varoptions.contains(vo_is_typed_const) || vs->varoptions.contains(vo_is_external) ||
      vs->varoptions.contains(vo_is_default_var))
    return;
  // In ISO mode a file variable is initialised even when its type needs no initialisation record.
  const bool iso_file = current_settings.modeswitches.contains(m_iso) && vs->vardef->typ == filedef;
  if (!vs->vardef->needs_inittable() && !iso_file) return;
  addstatement(stat, initialize_data_node(cloadnode.create(vs, vs->owner), false));
}

void tnodeutils::local_varsyms_finalize(tsym* sym, tstatementnode*& stat) const {
  auto* vs = dyn_cast<tlocalvarsym>(sym);
  if (!vs) return;
  // A function result is not finalised, because its value passes to the caller. Except for that,
  // the conditions match those under which a managed local was initialised.
  if (vs->refs == 0 || vs->varoptions.contains(vo_is_external) || vs->varoptions.contains(vo_is_funcret) ||
      vs->varoptions.contains(vo_is_default_var) || !vs->vardef->needs_inittable())
    return;
  sym_maybe_finalize(stat, sym);
}

void tnodeutils::static_syms_finalize(tsym* sym, tstatementnode*& stat) const {
  // Routines are entered because their local tables can hold static variables, which live as long
  // as the module and have to be finalised with it.
  if (auto* ps = dyn_cast<tprocsym>(sym)) {
    for (tprocdef* pd : items<tprocdef>(ps->procdeflist)) {
      // A definition is handled only under its own symbol, so one listed under several symbols is
      // not finalised twice. A local table that is the module's static table is skipped, because
      // walking it from here would go over the same symbols again.
      if (pd->procsym != sym || !pd->local_table || pd->local_table->kind == static_table) continue;
      walk_symbols(pd->local_table, [&](tsym* s) { static_syms_finalize(s, stat); });
    }
    return;
  }
  auto* vs = dyn_cast<tstaticvarsym>(sym);
  if (!vs) return;
  // The reference count does not settle the matter for an interface variable, which other modules
  // may use, so unused variables are skipped only outside a global table.
  if (vs->refs == 0 && (!vs->owner || vs->owner->kind != global_table)) return;
  // Of the typed constants only those holding managed strings are
  // finalised.
  if (vs->varspez == vs_const && !vs->varoptions.contains(vo_force_finalize)) return;
  if (vs->varoptions.contains(vo_is_funcret) || vs->varoptions.contains(vo_is_external)) return;
  if (!vs->vardef->needs_inittable()) return;
  // A table's owner is a definition (held as the table's entry base class).
  if (vs->fieldvarsym && vs->fieldvarsym->owner && vs->fieldvarsym->owner->owner_def &&
      cast<tstoreddef>(vs->fieldvarsym->owner->owner_def)->is_generic())
    return;
  sym_maybe_finalize(stat, sym);
}

void tnodeutils::sym_maybe_finalize(tstatementnode*& stat, tsym* sym) const {
  // Finalisation must also run when an exception leaves the body, so the routine is marked as
  // needing an implicit finally block. Without a current routine there is nothing to mark.
  if (current_procinfo) current_procinfo->flags.include(pi_needs_implicit_finally);
  addstatement(stat, finalize_data_node(cloadnode.create(sym, sym->owner)));
}

void tnodeutils::procdef_block_add_implicit_initialize_nodes(tprocdef* pd, tstatementnode*& stat) const {
  auto initialize = [&](tsym* s) { sym_maybe_initialize(s, stat); };
  switch (pd->routine_kind) {
    case potype_unit_init:
      if (current_module->module_is_unit) walk_symbols(globalsymtable(current_module), initialize);
      walk_symbols(localsymtable(current_module), initialize);
      // Class constructors come after the variables of both tables have been initialised, since
      // their code may use them.
      if (has_flag(current_module, modflag_class_inits))
        cnodeutils->append_struct_initfinis(current_module, potype_class_constructor, stat);
      return;
    // These two add nothing: the module's variables are dealt with under potype_unit_init.
    case potype_program_init:
    case potype_unit_final: return;
    default: walk_symbols(current_procinfo->procdef->local_table, initialize); return;
  }
}

void tnodeutils::procdef_block_add_implicit_finalize_nodes(tprocdef* /*pd*/, tstatementnode*& stat) const {
  // The kind is taken from the routine being compiled and not from the parameter.
  switch (current_procinfo->procdef->routine_kind) {
    case potype_exception_filter:
    case potype_program_init:
    case potype_unit_init: return;
    case potype_unit_final: {
      // Class destructors run before the variables are finalised, the reverse of the order at
      // initialisation, so they can still use them.
      if (has_flag(current_module, modflag_class_inits))
        cnodeutils->append_struct_initfinis(current_module, potype_class_destructor, stat);
      auto finalize = [&](tsym* s) { static_syms_finalize(s, stat); };
      if (current_module->module_is_unit) walk_symbols(globalsymtable(current_module), finalize);
      walk_symbols(localsymtable(current_module), finalize);
      return;
    }
    default:
      walk_symbols(current_procinfo->procdef->local_table, [&](tsym* s) { local_varsyms_finalize(s, stat); });
      return;
  }
}

// ---------------------------------------------------------------------------
// Body wrapping.

bool tnodeutils::check_insert_trashing(tprocdef* pd) const {
  // The value -1 switches trashing off. Any other value is used by maybe_trash_variable as an
  // index into trashintvalues, so this test must pass first.
  return localvartrashing != -1 && !pd->routine_options.contains(po_assembler);
}

bool tnodeutils::trashable_sym(const tsym* sym) const {
  const auto* vs = dyn_cast<tabstractnormalvarsym>(sym);
  if (!vs || isa<tstaticvarsym>(vs)) return false;
  const bool funcret = vs->varoptions.contains(vo_is_funcret);
  // Of the parameters only those the routine must set.
  if (isa<tparavarsym>(vs) && !funcret && vs->varspez != vs_out) return false;
  // These variables stand for the default value of a type, which a pattern would destroy.
  if (vs->varoptions.contains(vo_is_default_var)) return false;
  // Managed values hold references from their start; a string result is
  // the exception (it starts empty and gets a text naming the routine).
  if (vs->vardef->needs_inittable() && !(funcret && is_string(vs->vardef))) return false;
  // A variable with a default constant has a defined start value, so it does not count as
  // uninitialised.
  return !vs->defaultconstsym;
}

void tnodeutils::maybe_trash_variable(tstatementnode*& stat, const tsym* sym,
                                      std::unique_ptr<tnode> node) const {
  if (!cnodeutils->trashable_sym(sym)) return;
  const auto* vs = cast<tabstractnormalvarsym>(sym);
  tdef* def = vs->vardef;
  const int64_t trashvalue = trashintvalues[static_cast<size_t>(localvartrashing)];
  const auto trashbyte = static_cast<uint8_t>(trashvalue);
  // trashable_sym lets managed types through only as string results, so another type here is an
  // internal error.
  if (def->needs_inittable()) {
    if (!is_string(def)) internalerror(2016030601);
    const auto* pd = vs->owner ? dyn_cast_or_null<tprocdef>(vs->owner->owner_def) : nullptr;
    std::string text = "uninitialized function result in ";
    if (pd)
      text += pd->customprocname({name_kind_keyword, name_param_names, name_owner, name_no_class_marker});
    auto str = cstringconstnode.createstr(text);
    if (is_ansistring(def)) str->changestringtype(search_system_type("RAWBYTESTRING")->typedef_);
    cnodeutils->trash_small(stat, std::move(node), std::move(str));
    return;
  }
  // Just the first two bytes are written for parameters and results. Other short-string variables
  // fall through and are filled over their full size.
  if (is_shortstring(def) && (isa<tparavarsym>(vs) || vs->varoptions.contains(vo_is_funcret))) {
    // The length and the first character.
    for (int64_t i = 0; i < 2; ++i) {
      cnodeutils->trash_small(
          stat, cvecnode.create(node->getcopy(), genintconstnode(Tconstexprint(i))),
          cordconstnode.create(Tconstexprint(static_cast<int64_t>(trashbyte)), cansichartype, false));
    }
    return;
  }
  // The size is known only at run time. A High of 9 with 4-byte elements gives (9 + 1) * 4 = 40
  // bytes.
  if (is_open_array(def)) {
    // (High + 1) elements.
    tnodeptr count = caddnode.create(addn, geninlinenode(in_high_x, false, node->getcopy()),
                                     genintconstnode(Tconstexprint(int64_t{1})));
    count = caddnode.create(muln, std::move(count),
                            genintconstnode(Tconstexprint(cast<tarraydef>(def)->elesize())));
    cnodeutils->trash_large(stat, std::move(node), std::move(count), trashvalue);
    return;
  }
  const int64_t size = def->size();
  if (size == 0) return;
  // Sizes 1, 2, 4 and 8 become one integer assignment. Any other size, such as 3 or 12, leaves
  // this null and is filled byte by byte through a call.
  tdef* sized = nullptr;
  if (size == 1) sized = s8inttype;
  if (size == 2) sized = s16inttype;
  if (size == 4) sized = s32inttype;
  if (size == 8) sized = s64inttype;
  if (!sized) {
    cnodeutils->trash_large(stat, std::move(node), genintconstnode(Tconstexprint(size)), trashvalue);
    return;
  }
  // The pattern cut to the size, sign-extended.
  const auto shift = static_cast<int>(64 - 8 * size);
  const int64_t value = static_cast<int64_t>(static_cast<uint64_t>(trashvalue) << shift) >> shift;
  cnodeutils->trash_small(stat, ctypeconvnode.create_internal(std::move(node), sized),
                          cordconstnode.create(Tconstexprint(value), sized, false));
}

void tnodeutils::trash_small(tstatementnode*& stat, std::unique_ptr<tnode> target,
                             std::unique_ptr<tnode> value) const {
  addstatement(stat, cassignmentnode.create(std::move(target), std::move(value)));
}

// Fills with the lowest byte of the pattern alone, so the memory matches the integer assignments
// only if the pattern repeats one byte. The helper receives the target, the size and the byte, in
// that order.
void tnodeutils::trash_large(tstatementnode*& stat, std::unique_ptr<tnode> target,
                             std::unique_ptr<tnode> size, int64_t trashvalue) const {
  // The parameter chain holds the last parameter first.
  tnodeptr params = ccallparanode.create(std::move(target), nullptr);
  params = ccallparanode.create(std::move(size), std::move(params));
  params = ccallparanode.create(
      cordconstnode.create(Tconstexprint(static_cast<int64_t>(static_cast<uint8_t>(trashvalue))), u8inttype,
                           false),
      std::move(params));
  addstatement(stat, ccallnode.createintern("zrk_fillmem", std::move(params)));
}

std::unique_ptr<tnode> tnodeutils::maybe_insert_trashing(tprocdef* pd, std::unique_ptr<tnode> code) const {
  // Without trashing the body is handed back unchanged, with no block around it.
  if (!cnodeutils->check_insert_trashing(pd)) return code;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto trash = [&](tsym* s) {
    if (isa<tabstractnormalvarsym>(s))
      cnodeutils->maybe_trash_variable(last, s, cloadnode.create(s, s->owner));
  };
  // Parameters and locals are trashed ahead of the body, so a read before the first assignment
  // sees the pattern. The body is moved in last and becomes the final statement.
  walk_symbols(pd->param_table.get(), trash);
  walk_symbols(pd->local_table, trash);
  addstatement(last, std::move(code));
  return block;
}

// The file variables bound to program parameters are opened on the
// command line's arguments before the main block and closed after it.
void tnodeutils::initialize_filerecs(tsym* sym, tstatementnode*& stat) const {
  auto* vs = dyn_cast<tstaticvarsym>(sym);
  // An index of 0 marks a variable that is not bound to a program parameter.
  if (!vs || vs->isoindex == 0) return;
  const auto* fd = dyn_cast<tfiledef>(vs->vardef);
  if (!fd || fd->filetyp == ft_untyped) return;
  const bool named = current_settings.global_switches.contains(gs_transparent_file_names);
  const bool text = fd->filetyp == ft_text;
  // The name is put together from its parts: a typed file with transparent file names gives
  // zrk_typedfile_init_filename_iso, a text file without them zrk_textinit_iso.
  std::string helper = text ? "zrk_textinit" : "zrk_typedfile_init";
  if (named) helper += "_filename";
  helper += "_iso";
  // The parameter chain holds the last parameter first.
  tnodeptr params = ccallparanode.create(cloadnode.create(vs, vs->owner), nullptr);
  params = ccallparanode.create(
      cordconstnode.create(Tconstexprint(static_cast<int64_t>(vs->isoindex)), uinttype, false), std::move(params));
  // The variable's name becomes the third argument, after the file and its index, and is passed
  // only to the helpers with _filename in their names.
  if (named) params = ccallparanode.create(cstringconstnode.createstr(vs->getrealname()), std::move(params));
  addstatement(stat, ccallnode.createintern(helper, std::move(params)));
}

// Applies the same tests as initialize_filerecs, so exactly the files opened there are closed. The
// two must be changed together.
void tnodeutils::finalize_filerecs(tsym* sym, tstatementnode*& stat) const {
  auto* vs = dyn_cast<tstaticvarsym>(sym);
  if (!vs || vs->isoindex == 0) return;
  const auto* fd = dyn_cast<tfiledef>(vs->vardef);
  if (!fd || fd->filetyp == ft_untyped) return;
  const char* helper = fd->filetyp == ft_text ? "zrk_textclose_iso" : "zrk_typedfile_close_iso";
  addstatement(stat, ccallnode.createintern(helper, ccallparanode.create(cloadnode.create(vs, vs->owner), nullptr)));
}

// Takes over the body and returns it, wrapped in a new block by each step that applies. The order
// of the steps sets the nesting, with the opening and closing of files outermost.
std::unique_ptr<tnode> tnodeutils::wrap_proc_body(tprocdef* pd, std::unique_ptr<tnode> code) const {
  std::unique_ptr<tnode> result = maybe_insert_trashing(pd, std::move(code));
  // A safecall routine succeeds unless an exception leaves its body.
  if (pd->generate_safecall_wrapper()) {
    // If the routine has no such local variable, the body stays as it is.
    if (auto* res = dyn_cast_or_null<tlocalvarsym>(pd->local_table->find("safecallresult"))) {
      tstatementnode* last = nullptr;
      auto block = internalstatements(last);
      addstatement(
          last, cassignmentnode.create(cloadnode.create(res, res->owner),
                                       cordconstnode.create(Tconstexprint(int64_t{0}), res->vardef, false)));
      addstatement(last, std::move(result));
      result = std::move(block);
    }
  }
  // Applies to the main block of an ISO program. Its local table is walked twice, once for the
  // statements before the body and once for those after it.
  if (current_settings.modeswitches.contains(m_isoprogramparas) && pd->routine_kind == potype_program_init) {
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    walk_symbols(pd->local_table, [&](tsym* s) { initialize_filerecs(s, last); });
    addstatement(last, std::move(result));
    walk_symbols(pd->local_table, [&](tsym* s) { finalize_filerecs(s, last); });
    result = std::move(block);
  }
  return result;
}

// ---------------------------------------------------------------------------

namespace {
// One constant object serves the whole compiler, so the methods must keep their state elsewhere,
// such as in the current module or ngenutilstate.
const tnodeutils the_nodeutils{};
}

void ngenutil_initialization() { cnodeutils = &the_nodeutils; }
// Resets the shared state to its defaults, while cnodeutils keeps pointing to the static object.
void ngenutil_finalization() { ngenutilstate = tngenutilstate{}; }

}  // namespace zrk
