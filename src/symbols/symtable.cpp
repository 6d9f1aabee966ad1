/*
 * Implements the compiler's symbol tables: filling them, reading and writing them as unit entries,
 * laying out records, checking for duplicate and unused names, and searching by name. A base table
 * keeps a list of definitions and a list of symbols, and the derived tables change how entries are
 * inserted, when a name counts as taken and how fields get offsets. Loading first reads both lists
 * and afterwards resolves the references between their members, so deref has to follow the
 * reading. Name searches walk the symbol table stack from its head along the next links, test
 * visibility, and usually count the hit through addsymref. The shared state sits in symtablestate;
 * initsymtable must have filled it before system macros are defined outside a module, and
 * donesymtable releases it.
 */
#include "symbols/symtable.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string_view>
#include <limits>

#include "codegen/procinfo.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/dirparse.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/node.h"
#include "scanner/scanner.h"
#include "symbols/symutil.h"
#include "typerules/blockutl.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"

namespace zrk {

// ---------------------------------------------------------------------------
// The global state and its names

tsymtablestate symtablestate;

// These names are references to members of symtablestate, which is defined just above in the same
// file and so exists before they are bound. initsymtable assigns a fresh value to the object as a
// whole; the members change in place and the references stay valid. Moving a member to separately
// allocated storage would break that.
TSymtablestack*& symtablestack = symtablestate.symtablestack;
TSymtablestack*& macrosymtablestack = symtablestate.macrosymtablestack;
std::unique_ptr<tmacrosymtable>& initialmacrosymtable = symtablestate.initialmacrosymtable;
TSymtable*& systemunit = symtablestate.systemunit;
std::unique_ptr<terrorsym>& generrorsym = symtablestate.generrorsym;
std::unique_ptr<tstoreddef>& generrordef = symtablestate.generrordef;
tobjectdef*& class_tobject = symtablestate.class_tobject;
tobjectdef*& class_tcustomattribute = symtablestate.class_tcustomattribute;
tobjectdef*& interface_iunknown = symtablestate.interface_iunknown;
tobjectdef*& interface_idispatch = symtablestate.interface_idispatch;
trecorddef*& rec_tguid = symtablestate.rec_tguid;
trecorddef*& rec_jmp_buf = symtablestate.rec_jmp_buf;
trecorddef*& rec_exceptaddr = symtablestate.rec_exceptaddr;
tdef*& objc_metaclasstype = symtablestate.objc_metaclasstype;
tdef*& objc_superclasstype = symtablestate.objc_superclasstype;
tdef*& objc_idtype = symtablestate.objc_idtype;
tdef*& objc_seltype = symtablestate.objc_seltype;
tdef*& objc_objecttype = symtablestate.objc_objecttype;
tabstractrecorddef*& current_structdef = symtablestate.current_structdef;
tstoreddef*& current_specializedef = symtablestate.current_specializedef;
tstoreddef*& current_genericdef = symtablestate.current_genericdef;

namespace {

// Absolute variables are not in this list, although other code here casts them to tabstractvarsym
// as well. The unused-symbol check therefore sends them to check_other_symbol, and
// check_init_final passes them by.
bool is_var_sym(const tsym* s) {
  switch (s->typ) {
    case staticvarsym:
    case localvarsym:
    case paravarsym:
    case fieldvarsym:
      return true;
    default:
      return false;
  }
}

bool is_result_alias(const tsym* s) {
  const auto* v = dyn_cast<tabstractvarsym>(s);
  return v && v->varoptions.contains(vo_is_result);
}

// The record or object definition a type symbol names (as its own name).
tabstractrecorddef* named_struct(tsym* s) {
  auto* ts = dyn_cast<ttypesym>(s);
  if (!ts) return nullptr;
  tdef* d = ts->typedef_;
  // An alias shares the definition of the original type, whose typesym points at the original
  // name. Comparing the two makes a walk over a table enter a structure through its own name and
  // not once more for each alias.
  if (!d || d->typesym != s) return nullptr;
  return dyn_cast<tabstractrecorddef>(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// tstoredsymtable

tstoredsymtable::tstoredsymtable(const std::string& aname) : TSymtable(aname) {
  // The load index recorded here is what iscurrentunit of the record tables and
  // generic_declared_in compare later. Without a current module the table is still created, and
  // module_id keeps the value it had before this constructor body.
  if (current_module)
    module_id = current_module->load_index;
  else
    comment(level_debug, "Current module not available for module id");
}

// A true result means the name was taken and has been dealt with: duplicatesym reports it and also
// replaces the key in hashedid, so the caller can carry on with the insertion under a key that
// does not clash. Overrides in the derived tables keep this contract for the names they report.
bool tstoredsymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  auto* hsym = cast_or_null<tsym>(findwithhash(hashedid));
  if (!hsym) return false;
  duplicatesym(hashedid, cast<tsym>(sym), hsym, false);
  return true;
}

void tstoredsymtable::insert(TSymEntry* sym, bool checkdup) {
  TSymtable::insert(sym, checkdup);
  // A new symbol may need initialisation, so the cached answer of check_init_final is dropped.
  // Loading goes through this method too, which is why qmuload sets the flag again after its lists
  // are read.
  init_final_checked = false;
}

void tstoredsymtable::Delete(TSymEntry* sym) {
  TSymtable::Delete(sym);
  init_final_checked = false;
}

void tstoredsymtable::register_children() {
  for (tsym* sym : items<tsym>(symbols)) sym->register_sym();
  for (tdef* def : items<tdef>(defs)) def->register_def();
}

// --- compiled-unit entries

namespace {

using defloader = tstoreddef* (*)(Tcompilerqmufile&);
using symloader = tstoredsym* (*)(Tcompilerqmufile&);

// The definition classes by entry number (iborddef .. ibunicodestringdef).
constexpr defloader defloaders[] = {
    [](Tcompilerqmufile& f) -> tstoreddef* { return corddef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cpointerdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return carraydef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cprocdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadshort(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return crecorddef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cfiledef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cformaldef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cobjectdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cenumdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return csetdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cprocvardef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cfloatdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cclassrefdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadlong(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadansi(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadwide(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cvariantdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cundefineddef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadunicode(f); }};
// The table is indexed by entry number minus iborddef, so the order of the loaders must follow the
// entry numbers. The assertion catches a missing or extra loader, but not two that have changed
// places.
static_assert(std::size(defloaders) == ibunicodestringdef - iborddef + 1);

// The symbol classes by entry number (ibtypesym .. ibmacrosym); 25 has none.
constexpr symloader symloaders[] = {
    [](Tcompilerqmufile& f) -> tstoredsym* { return ctypesym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cprocsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cstaticvarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cconstsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cenumsym.qmuload(f); },
    nullptr,
    [](Tcompilerqmufile& f) -> tstoredsym* { return cabsolutevarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cpropertysym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cfieldvarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cunitsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return clabelsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return csyssym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cnamespacesym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return clocalvarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cparavarsym.qmuload(f); },
    // Macros are loaded by their own class.
    [](Tcompilerqmufile& f) -> tstoredsym* { return new tmacro(f); }};
// The empty slot keeps the later loaders at their numbers. A null loader counts as unknown in
// next_member_entry, so the slot is refused in the same way as a number outside the table.
static_assert(std::size(symloaders) == ibmacrosym - ibtypesym + 1);

template <class L, size_t N>
L loader_for(const L (&table)[N], uint8_t first, uint8_t nr) {
  // Both bounds are tested before the subtraction, because a number below first would give a
  // negative index. With first 20 and three loaders, for example, 20 to 22 select slots 0 to 2 and
  // 23 yields null.
  return nr >= first && nr < first + N ? table[nr - first] : nullptr;
}

// Reads the next entry, which must be nr.
void expect_entry(Tcompilerqmufile& f, uint8_t nr) {
  if (f.readentry() != nr || f.error) qmu_damaged();
}

// The number of the next member entry; the end marker, a damaged header
// and an unknown number end the compilation.
uint8_t next_member_entry(Tcompilerqmufile& f, uint8_t endnr, bool (*known)(uint8_t)) {
  // Reaching ibend here means the file stops before the list's own end marker was seen, which is
  // damage and not a normal end. The error flag is looked at before the number is used, since a
  // header that failed to read gives no meaningful number.
  const uint8_t nr = f.readentry();
  if (f.error || nr == ibend) qmu_damaged();
  if (nr != endnr && !known(nr)) {
    qmu_invalid_entry(nr);
  }
  return nr;
}

// A loaded member must have read its entry without running past it.
void check_member(Tcompilerqmufile& f) {
  if (f.error) qmu_damaged();
}

// A member's own entry is read to its end exactly: every field of the
// record lies inside the size its entry header gives, and the header
// gives no more than the record has.
void check_member_entry(Tcompilerqmufile& f) {
  if (f.error || !f.atentryend()) qmu_damaged();
}

}  // namespace

// The three parts must be read in the order in which qmuwrite puts them: options, definitions,
// symbols. No reference is resolved here; the unit tables call deref after this method returns.
void tstoredsymtable::qmuload(Tcompilerqmufile& f) {
  expect_entry(f, ibsymtableoptions);
  f.getsmallset(options);
  check_member(f);
  loaddefs(f);
  loadsyms(f);
  // This has to come after the lists are read, because insert clears the flag for each symbol
  // added. The answer needs no recomputing: qmuwrite settled both initialisation flags before it
  // wrote the options, and at this point the vardef references that check_init_final would follow
  // may not be resolved yet.
  init_final_checked = true;
}

void tstoredsymtable::loaddefs(Tcompilerqmufile& f) {
  expect_entry(f, ibstartdefs);
  f.getlongint();  // the count; the end marker ends the list
  for (;;) {
    const uint8_t nr = next_member_entry(f, ibenddefs, [](uint8_t n) { return loader_for(defloaders, iborddef, n) != nullptr; });
    if (nr == ibenddefs) break;
    // The new definition is owned here while its entry is read and checked, and release hands it
    // to the table only afterwards. The loader cannot be null, since next_member_entry has let
    // through just the numbers that have one.
    std::unique_ptr<tstoreddef> def(loader_for(defloaders, iborddef, nr)(f));
    def->qmuload_platform(f);
    // The exact-end test belongs before the sub-entries: reading those starts new entries, and
    // after that the position no longer says anything about the definition's own entry. For the
    // same reason the platform part, which belongs to the same entry, is read before it.
    check_member_entry(f);
    def->qmuload_subentries(f);
    check_member(f);
    insertdef(def.release());
  }
}

void tstoredsymtable::loadsyms(Tcompilerqmufile& f) {
  expect_entry(f, ibstartsyms);
  f.getlongint();
  for (;;) {
    const uint8_t nr = next_member_entry(f, ibendsyms, [](uint8_t n) { return loader_for(symloaders, ibtypesym, n) != nullptr; });
    if (nr == ibendsyms) break;
    std::unique_ptr<tstoredsym> sym(loader_for(symloaders, ibtypesym, nr)(f));
    sym->qmuload_platform(f);
    check_member_entry(f);
    sym->qmuload_subentries(f);
    check_member(f);
    // No duplicate check is asked for, as the symbols are restored as the written table held them.
    // A check could report names again or rename symbols that already carry their final name.
    insert(sym.release(), false);
  }
}

void tstoredsymtable::qmuwrite(Tcompilerqmufile& f) {
  // Called for its effect on options, not for its result. The flags must be up to date before the
  // set is written, because the reader takes them as already checked.
  if (!init_final_checked) needs_init_final();
  f.putsmallset(options);
  f.writeentry(ibsymtableoptions);
  writedefs(f);
  writesyms(f);
}

namespace {

// The registered members of a list (definitions or symbols) as entries
// after their count (entry start), each with its sub-entries, then entry end.
template <class T, class L>
void write_registered(Tcompilerqmufile& f, const L& list, uint8_t start, uint8_t end) {
  // The members are counted in a pass of their own because the count stands in front of them in
  // the file. Both loops must use the same registered test, or the count would disagree with the
  // entries that follow. Members that are not registered leave no trace in the unit.
  int32_t count = 0;
  for (int32_t i = 0; i < list.count(); ++i)
    if (list.template at<T>(i)->registered()) ++count;
  // Fields are put first, and writeentry then closes them as one entry under the given number. The
  // reader does the reverse: it fetches the number first and then the fields.
  f.putlongint(count);
  f.writeentry(start);
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* member = list.template at<T>(i);
    if (!member->registered()) continue;
    member->qmuwrite(f);
    member->qmuwrite_subentries(f);
  }
  f.writeentry(end);
}

}  // namespace

void tstoredsymtable::writedefs(Tcompilerqmufile& f) { write_registered<tstoreddef>(f, defs, ibstartdefs, ibenddefs); }

void tstoredsymtable::writesyms(Tcompilerqmufile& f) {
  write_registered<tstoredsym>(f, symbols, ibstartsyms, ibendsyms);
}

// --- references

void tstoredsymtable::buildderef() {
  // The count is asked for again on each step, so definitions that are appended while references
  // are being built are visited as well. A range with a fixed end would miss them.
  for (int32_t i = 0; i < defs.count(); ++i) defs.at<tdef>(i)->buildderef();
  for (int32_t i = 0; i < symbols.count(); ++i) symbols.at<tsym>(i)->buildderef();
}

void tstoredsymtable::buildderefimpl() {
  for (int32_t i = 0; i < defs.count(); ++i) defs.at<tdef>(i)->buildderefimpl();
}

// Building the references of one member can register further members, so passes are repeated until
// one finds nothing new. If definition 3 registers definition 1, the first pass has already gone
// past 1; the second pass handles it, and a third that changes nothing ends the loop. The done
// marks keep a member from being built twice.
void tstoredsymtable::buildderef_registered() {
  std::vector<bool> defdone, defimplpending, symdone;
  const auto& regdefs = current_module ? current_module->registered_defs : defs;
  const auto& regsyms = current_module ? current_module->registered_syms : defs;
  for (;;) {
    const int32_t defcount = regdefs.count();
    const int32_t symcount = regsyms.count();
    bool changed = false;
    // Resizing inside the loop keeps the marks of earlier passes and adds false for members
    // appended since. The vectors are indexed like the lists, so this depends on members not being
    // reordered or removed while the loop runs.
    defdone.resize(static_cast<size_t>(defs.count()));
    defimplpending.resize(static_cast<size_t>(defs.count()));
    symdone.resize(static_cast<size_t>(symbols.count()));
    for (int32_t i = 0; i < defs.count(); ++i) {
      auto* def = defs.at<tdef>(i);
      if (defdone[static_cast<size_t>(i)] || !def->registered()) continue;
      def->buildderef();
      defdone[static_cast<size_t>(i)] = true;
      defimplpending[static_cast<size_t>(i)] = true;
      changed = true;
    }
    for (int32_t i = 0; i < symbols.count(); ++i) {
      auto* sym = symbols.at<tsym>(i);
      if (symdone[static_cast<size_t>(i)] || !sym->registered()) continue;
      sym->buildderef();
      symdone[static_cast<size_t>(i)] = true;
      changed = true;
    }
    // Implementation references are built after the interface references of the pass. The pending
    // mark is cleared before the call, and a definition appended by the call has an index beyond
    // the vector's size, so it waits for the next pass.
    for (size_t i = 0; i < defimplpending.size(); ++i) {
      if (!defimplpending[i]) continue;
      defimplpending[i] = false;
      defs.at<tdef>(static_cast<int32_t>(i))->buildderefimpl();
      changed = true;
    }
    // The counts of the registered lists are compared as well, since a member may have been
    // registered in another table of the module without anything changing in this one. One more
    // pass then gives this table the chance to react.
    if (!changed && regdefs.count() == defcount && regsyms.count() == symcount) break;
  }
}

void tstoredsymtable::deref(bool only_registered) {
  // Type symbols first, so that definitions can refer to their names.
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (sym->typ == typesym && (!only_registered || sym->registered())) sym->deref();
  }
  for (int32_t i = 0; i < defs.count(); ++i) {
    auto* def = defs.at<tdef>(i);
    if (!only_registered || def->registered()) def->deref();
  }
  // Variables, constants, routines and the other remaining symbols come last, when the definitions
  // they refer to have had their own references resolved. Together the two symbol loops visit each
  // symbol once, because their type tests exclude each other.
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (sym->typ != typesym && (!only_registered || sym->registered())) sym->deref();
  }
}

void tstoredsymtable::check_loaded() {
  for (int32_t i = 0; i < defs.count(); ++i) cast<tstoreddef>(defs.at<tdef>(i))->check_loaded();
}

void tstoredsymtable::derefimpl(bool only_registered) {
  for (int32_t i = 0; i < defs.count(); ++i) {
    auto* def = defs.at<tdef>(i);
    if (!only_registered || def->registered()) def->derefimpl();
  }
}

// --- initialisation and finalisation

void tstoredsymtable::check_init_final() {
  // The two flags in options serve as the cache and init_final_checked tells whether they can be
  // used. They are cleared first because an earlier answer may have come from a symbol that was
  // deleted since.
  if (init_final_checked) return;
  options.exclude(opt_needs_init_final);
  options.exclude(opt_has_non_trivial_init);
  for (int32_t i = 0; i < symbols.count(); ++i) {
    // Once both flags are set, no further symbol can change the result. With one flag set the walk
    // must go on, as the two answers can come from different variables.
    if (options.contains(opt_needs_init_final) && options.contains(opt_has_non_trivial_init)) break;
    auto* sym = symbols.at<tsym>(i);
    // A static field is not stored in the instance, so it puts no demand on the code that
    // initialises or finalises one.
    if (sym->symoptions.contains(sp_static) || !is_var_sym(sym)) continue;
    tdef* vd = cast<tabstractvarsym>(sym)->vardef;
    if (!vd) continue;
    if (vd->needs_inittable()) options.include(opt_needs_init_final);
    // Here a non-trivial initialisation means that the variable's record type itself declares an
    // initialize operator. Fields nested deeper are not looked at for this flag; they count for
    // the other flag through needs_inittable.
    if (auto* rd = dyn_cast<trecorddef>(vd)) {
      auto* st = rd->symtable.get();
      if (st && cast<trecordsymtable>(st)->declared_operators.contains(mop_initialize))
        options.include(opt_has_non_trivial_init);
    }
  }
  init_final_checked = true;
}

bool tstoredsymtable::needs_init_final() {
  check_init_final();
  return options.contains(opt_needs_init_final);
}

bool tstoredsymtable::has_non_trivial_init() {
  check_init_final();
  return options.contains(opt_has_non_trivial_init);
}

// --- end-of-scope checks

void tstoredsymtable::check_forwards() {
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    // Routine symbols check their own forward declarations, while records and objects pass the
    // check on to their members. named_struct leaves out aliases, so a structure is checked under
    // its own name.
    if (auto* ps = dyn_cast<tprocsym>(sym))
      ps->check_forward();
    else if (tabstractrecorddef* rd = named_struct(sym))
      rd->check_forwards();
  }
  // A code-block type whose signature the blocks run time cannot take.
  for (int32_t i = 0; i < defs.count(); ++i) {
    auto* d = defs.at<tdef>(i);
    if (!is_block(d)) continue;
    // The check goes over definitions and not symbols because a block type can be written without
    // a name. Such a type has no typesym and is reported at the current position.
    if (tdef* offending = block_unsupported_type(cast<tabstractprocdef>(d)))
      messagepos1(d->typesym ? d->typesym->fileinfo : current_filepos, type_e_typenotsupported,
                  offending->Typename());
  }
}

void tstoredsymtable::checklabels() {
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    auto* l = dyn_cast<tlabelsym>(sym);
    if (!l || l->defined) continue;
    if (l->used)
      message1(sym_e_labelusednotdefined, l->getrealname());
    else
      message1(sym_w_labelnotdefined, l->getrealname());
  }
}

// --- unused symbols

namespace {

// The tables whose symbols the unused-symbol check looks at.
bool is_checked_table(const TSymtable* st) {
  // The interface table of a unit is left out, because other units may use its symbols and a count
  // of zero here proves nothing.
  switch (st->kind) {
    case static_table:
    case object_table:
    case record_table:
    case local_table:
    case para_table:
      return true;
    default:
      return false;
  }
}

// The routine of a local or parameter table.
const tprocdef* routine_of(const TSymtable* st) {
  // Null covers two cases: the table is not one of a routine, or its owner is not a tprocdef.
  // Callers take both to mean that no routine-specific exception applies.
  if (st->kind != local_table && st->kind != para_table) return nullptr;
  return dyn_cast_or_null<tprocdef>(st->owner_def);
}

std::string owning_type_name(const tsym* sym) {
  const auto* d = cast_or_null<tdef>(sym->owner->owner_def);
  return d ? d->gettypename() : std::string();
}

bool has_varoption(const tsym* sym, tvaroption o) {
  return cast<tabstractvarsym>(sym)->varoptions.contains(o);
}

// Variables the check passes over: hidden parameters (not the result),
// the safecall result (set by the code around the body) and everything of
// a generic or abstract routine.
bool skips_variable(const tabstractvarsym* v) {
  if (v->varoptions.contains(vo_is_hidden_para) && !v->varoptions.contains(vo_is_funcret)) return true;
  const tprocdef* pd = routine_of(v->owner);
  if (pd && pd->generate_safecall_wrapper() && v->owner == pd->local_table &&
      v->getrealname() == "$safecallresult")
    return true;
  return pd && (pd->is_generic() || pd->routine_options.contains(po_abstract));
}

// A result that is never set needs no warning: a constructor's, a routine's
// that does not return, or any when the data-flow analysis checks it.
bool unset_result_allowed(const tabstractvarsym* v) {
  if (current_settings.optimizerswitches.contains(cs_opt_nodedfa)) return true;
  const tprocdef* pd = routine_of(v->owner);
  if (!pd) return false;
  return pd->routine_options.contains(po_noreturn) ||
         (v->owner->kind == local_table && pd->routine_kind == potype_constructor);
}

void report_unreferenced_variable(const tabstractvarsym* v) {
  // The result is tested first because it can be a hidden parameter and so live in the parameter
  // table. With the tests in another order an unset result would be reported as an unused
  // parameter.
  if (v->varoptions.contains(vo_is_funcret)) {
    if (!unset_result_allowed(v)) messagepos(v->fileinfo, sym_w_functionresultdoesnot);
  } else if (v->owner->kind == para_table) {
    messagepos1(v->fileinfo, sym_h_parameternotused, v->prettyname());
  } else if (is_struct_table(v->owner)) {
    messagepos2(v->fileinfo, sym_n_privatefieldneverused, owning_type_name(v), v->prettyname());
  } else {
    messagepos1(v->fileinfo, sym_n_localvariablenotused, v->prettyname());
  }
}

bool passed_by_reference(tvarspez spez) { return spez == vs_var || spez == vs_out || spez == vs_constref; }

// Reached when a variable was assigned but its value not read. Assigning a by-reference parameter
// or the result has an effect for the caller, and an external or public variable can be read
// outside the module, so neither deserves a message. Fields are reported with the name of their
// type.
void report_written_variable(const tabstractvarsym* v) {
  const bool funcret = v->varoptions.contains(vo_is_funcret);
  const bool outside = v->varoptions.contains(vo_is_external) || v->varoptions.contains(vo_is_public);
  if (v->owner->kind == para_table) {
    if (!passed_by_reference(v->varspez) && !funcret)
      messagepos1(v->fileinfo, sym_h_valueparameterassigned, v->prettyname());
  } else if (is_struct_table(v->owner)) {
    messagepos2(v->fileinfo, sym_n_privatefieldassigned, owning_type_name(v), v->prettyname());
  } else if (!outside && !funcret) {
    messagepos1(v->fileinfo, sym_n_localvariableassigned, v->prettyname());
  }
}

void check_variable(const tabstractvarsym* v) {
  if (skips_variable(v)) return;
  // The use count separates untouched variables from used ones, and varstate then tells how they
  // were used. A variable with uses whose state is still initialised or written got a value that
  // nothing read.
  if (v->refs == 0) {
    report_unreferenced_variable(v);
  } else if (v->varstate == vs_initialised || v->varstate == vs_written) {
    report_written_variable(v);
  } else if (v->varstate == vs_read_not_warned && !v->varoptions.contains(vo_is_external) &&
             !v->varoptions.contains(vo_is_public)) {
    messagepos1(v->fileinfo, sym_w_variablereadnowhere, v->prettyname());
  }
}

// The message for an unused member of a record or object, by symbol kind.
int32_t unused_member_message(tsymtyp typ) {
  switch (typ) {
    case typesym: return sym_n_privatetypeneverused;
    case constsym: return sym_n_privateconstneverused;
    case propertysym: return sym_n_privatepropertyneverused;
    default: return sym_n_privatemethodneverused;
  }
}

// Symbols outside records and objects that are not reported when unused.
bool unused_local_allowed(const tsym* sym) {
  switch (sym->typ) {
    case unitsym:
    case enumsym:
    case namespacesym:
      return true;
    case typesym:
      // A specialization's name.
      return sym->getrealname().find('$') != std::string::npos;
    case procsym:
      // Unused routines are reported just for the implementation table of a module that is not a
      // unit, such as a program. In other places the routine is accepted without a message.
      return sym->owner->kind != static_table || !current_module || current_module->module_is_unit;
    case localvarsym:
    case paravarsym:
    case absolutevarsym:
      return is_funcret_sym(sym) || has_varoption(sym, vo_is_msgsel);
    default:
      return false;
  }
}

void check_other_symbol(const tsym* sym) {
  if (sym->refs != 0) return;
  if (is_struct_table(sym->owner))
    messagepos2(sym->fileinfo, unused_member_message(sym->typ), owning_type_name(sym), sym->prettyname());
  else if (!unused_local_allowed(sym))
    messagepos2(sym->fileinfo, sym_h_localnotused, symtypename[sym->typ], sym->prettyname());
}

// Symbols the compiler made: internal ones, the parameters, placeholders
// and bare names of generics, and (outside the variables, whose hidden
// ones are told apart by their options) every name holding a '$', such as
// a specialization's.
bool compiler_made(const tsym* sym) {
  // The product of two sets is their intersection, so one of these options is enough to exempt the
  // symbol.
  constexpr tsymoptions made = {sp_internal, sp_generic_para, sp_generic_dummy, sp_generic_const, sp_generic_rename};
  if (!(sym->symoptions * made).empty()) return true;
  return !is_var_sym(sym) && sym->getrealname().find('$') != std::string::npos;
}

// The unused-symbol check of one symbol.
void varsymbolused(const tsym* sym) {
  // Once an error has been reported nothing is checked, since code that was not compiled
  // completely leaves use counts that would give misleading messages. The owner is tested before
  // its kind because is_checked_table reads through the pointer.
  if (status.error_count > 0 || compiler_made(sym) || !sym->owner || !is_checked_table(sym->owner)) return;
  if (is_var_sym(sym))
    check_variable(cast<tabstractvarsym>(sym));
  else
    check_other_symbol(sym);
}

bool is_private(const tsym* sym) { return sym->visibility == vis_strictprivate || sym->visibility == vis_private; }

}  // namespace

void tstoredsymtable::allsymbolsused() {
  for (int32_t i = 0; i < symbols.count(); ++i) varsymbolused(symbols.at<tsym>(i));
}

void tstoredsymtable::allprivatesused() {
  for (int32_t i = 0; i < symbols.count(); ++i) {
    tabstractrecorddef* rd = named_struct(symbols.at<tsym>(i));
    // A specialization's members are its generic's, checked with it.
    if (!rd || rd->is_copy() || !rd->symtable || rd->defoptions.contains(df_specialization)) continue;
    const TSymtable& members = *rd->symtable;
    for (int32_t j = 0; j < members.symbols.count(); ++j)
      if (const auto* m = members.symbols.at<tsym>(j); is_private(m)) varsymbolused(m);
  }
}

// The output is written only on a match, so the caller must start with null, and when called over
// a whole table the last default property wins. default_property_in depends on both.
void tstoredsymtable::testfordefaultproperty(tsym* sym, tsym*& found) {
  if (auto* ps = dyn_cast<tpropertysym>(sym); ps && ps->propoptions.contains(ppo_defaultproperty))
    found = sym;
}

// ---------------------------------------------------------------------------
// Record and object tables

tabstractrecordsymtable::tabstractrecordsymtable(const std::string& n, int8_t usealign, int8_t recordminalign)
    : tstoredsymtable(n), field_alignment_mode(usealign), min_record_alignment(recordminalign) {
  // The stored mode keeps the requested value, while the current field alignment is what the
  // layout starts from. Modes -1 and -2 start at 1, and in mode -1 it grows as fields are added;
  // mode -3 starts at 2; other values are used as they are, so 4 gives 4.
  switch (usealign) {
    case -3:
      current_field_alignment = 2;
      break;
    case -1:
    case -2:
      current_field_alignment = 1;
      break;
    default:
      current_field_alignment = usealign;
      break;
  }
}

void tabstractrecordsymtable::qmuload(Tcompilerqmufile& f) {
  expect_entry(f, ibrecsymtableoptions);
  record_alignment = static_cast<int8_t>(f.getbyte());
  // The signed mode travels as an unsigned byte: -3 is written as 253, and the cast turns it back
  // into -3. The mode must be read before the current field alignment, whose presence depends on
  // it.
  field_alignment_mode = static_cast<int8_t>(f.getbyte());
  min_record_alignment = static_cast<int8_t>(f.getbyte());
  // In mode -1 the field alignment is a result of the fields added and cannot be derived from the
  // mode, so it is stored. The condition must stay the same as in qmuwrite, or the bytes that
  // follow are read one position off.
  if (field_alignment_mode == -1) current_field_alignment = static_cast<int8_t>(f.getbyte());
  f.getsmallset(managed_field_operators);
  check_member(f);
  tstoredsymtable::qmuload(f);
}

void tabstractrecordsymtable::qmuwrite(Tcompilerqmufile& f) {
  // While a member table is written its entries are marked as sub-entries. The previous kind is
  // saved and put back instead of assuming a fixed one, because structures nest and an outer table
  // may be in the middle of its own sub-entries.
  const uint8_t kind_before = f.nextentrykind;
  f.nextentrykind = subentryid;
  f.putbyte(static_cast<uint8_t>(record_alignment));
  f.putbyte(static_cast<uint8_t>(field_alignment_mode));
  f.putbyte(static_cast<uint8_t>(min_record_alignment));
  if (field_alignment_mode == -1) f.putbyte(static_cast<uint8_t>(current_field_alignment));
  f.putsmallset(managed_field_operators);
  f.writeentry(ibrecsymtableoptions);
  tstoredsymtable::qmuwrite(f);
  f.nextentrykind = kind_before;
}

void tabstractrecordsymtable::insertdef(TDefEntry* def) {
  // An enumeration declared inside a structure goes to the table that holds the structure. If that
  // is again a record or object table, its own insertdef passes the definition further out, so it
  // ends in the first table that keeps it. A structure without an owner keeps the enumeration
  // itself.
  if (def->typ == enumdef && owner_def && owner_def->owner)
    owner_def->owner->insertdef(def);
  else
    TSymtable::insertdef(def);
}

bool tabstractrecordsymtable::iscurrentunit() const {
  return current_module && current_module->load_index == module_id;
}

tabstractrecordsymtable::~tabstractrecordsymtable() = default;

// --- record layout

namespace {

constexpr int64_t max_data_size = std::numeric_limits<int64_t>::max();
// The largest byte size that can still be counted in bits.
constexpr int64_t max_bitpacked_bytes = (int64_t{1} << 60) - 1;

// Bytes counted in bits, kept at the largest value when they do not fit.
int64_t bytes_to_bits(int64_t bytes) {
  if (bytes > max_data_size / 8) return max_data_size;
  if (bytes < std::numeric_limits<int64_t>::min() / 8) return std::numeric_limits<int64_t>::min();
  return bytes * 8;
}

// The alignment a field of alignment varalign (> 0) really has at
// fieldoffset: varalign when the offset is a multiple of it, else the
// largest power of two up to 16 dividing both, else 1.
int32_t offset_alignment(int64_t fieldoffset, int32_t varalign) {
  // A type that reports no alignment (a damaged unit) demands nothing.
  if (varalign < 1) return 1;
  if (fieldoffset % varalign == 0) return varalign;
  // The candidates go from large to small, so the first hit is the largest. A field of alignment 8
  // at offset 12 fails for 8, since 12 % 8 is 4, and succeeds for 4. At offset 5 no candidate
  // divides the offset and the result is 1.
  for (int32_t a : {16, 8, 4, 2})
    if (a <= varalign && fieldoffset % a == 0 && varalign % a == 0) return a;
  return 1;
}

// x rounded away from zero to a multiple of a (> 1); an offset that would
// pass the largest 64-bit value stays at that value.
int64_t align_up(int64_t x, int64_t a) {
  // Integer division truncates towards zero, so the two signs need separate formulas. With a = 8,
  // x = 13 gives 20 / 8 * 8 = 16, and x = -13 gives -20 / 8 * 8 = -16. The range tests come before
  // the addition or subtraction, which would overflow otherwise.
  if (x >= 0) {
    if (x > max_data_size - (a - 1)) return max_data_size;
    return (x + (a - 1)) / a * a;
  }
  if (x < std::numeric_limits<int64_t>::min() + (a - 1)) return std::numeric_limits<int64_t>::min();
  return (x - (a - 1)) / a * a;
}

bool is_static_member(const tsym* sym) { return sym->symoptions.contains(sp_static); }

bool is_layout_field(const tsym* sym) { return sym->typ == fieldvarsym && !is_static_member(sym); }

// The size of a bit-packed field in bits: the packed bit size of an
// ordinal, else its bytes times 8; false when that passes 64 bits.
bool bitpacked_field_size(const tfieldvarsym* sym, int64_t& bits) {
  // Ordinals are measured in bits and can share a byte with their neighbours; other types occupy
  // whole bytes. On false, bits is left unwritten, which is why the callers set it to 0
  // beforehand.
  if (is_ordinal(sym->vardef)) {
    bits = sym->getpackedbitsize();
    return true;
  }
  const int64_t bytes = sym->getsize();
  if (bytes < 0 || bytes > max_bitpacked_bytes) return false;
  bits = bytes * 8;
  return true;
}

// The management operators a field of type def needs.
tmanagementoperators field_management_operators(const tdef* def) {
  tmanagementoperators ops;
  const auto* rd = dyn_cast_or_null<tabstractrecorddef>(def);
  if (!rd || !rd->symtable) return ops;
  // Two sources are joined: operators needed by the fields inside the type, and for a record those
  // it declares itself. Object types add just the first group. addfield collects the result, so
  // managed_field_operators covers nested fields at any depth.
  ops += rd->symtable->managed_field_operators;
  if (def->typ == recorddef)
    ops += cast<trecordsymtable>(rd->symtable.get())->declared_operators;
  return ops;
}

}  // namespace

void tabstractrecordsymtable::setdatasize(int64_t sz) {
  data_size = sz;
  // A packed table carries its size twice, in bytes and in bits, and place_bitpacked_field
  // continues from the bit size. Setting one without the other would put the next field at a stale
  // position.
  if (is_packed()) data_bit_size = bytes_to_bits(sz);
}

namespace {

// The C rules: below the C record alignment limit, the field alignment
// grows to the next step the field's alignment asks for; never beyond the limit.
void grow_c_field_alignment(int32_t varalign, int8_t& fieldalign) {
  const int32_t climit = current_settings.alignment.c_record_max;
  if (fieldalign < climit) {
    struct step {
      int32_t above;
      int8_t grown;
    };
    static constexpr step steps[] = {{16, 32}, {12, 16}, {8, 12}, {4, 8}, {2, 4}, {1, 2}};
    // The steps go from large to small and the first match ends the loop, so the alignment jumps
    // straight to the step wanted. A field of alignment 8 is above 4 and lifts 1 to 8; one of
    // alignment 6 also ends at 8. An alignment already that high is not lowered by the table.
    for (const step& st : steps)
      if (varalign > st.above && fieldalign < st.grown) {
        fieldalign = st.grown;
        break;
      }
  }
  // The limit is applied even when nothing grew. With a limit of 4, a step to 8 is cut back to 4
  // here.
  fieldalign = static_cast<int8_t>(std::min<int32_t>(fieldalign, climit));
}

}  // namespace

// Computes the byte offset for a field starting at or after base without changing the table. The
// alignment is passed in and out: the real layout hands over current_field_alignment so that later
// fields see the growth, while the reordering hands over a copy. With report false the alignment
// warning stays silent, so simulated placements do not repeat it.
int64_t tabstractrecordsymtable::getfieldoffset(tfieldvarsym* sym, int64_t base, int8_t& fieldalign,
                                                bool report) const {
  const int64_t size = sym->getsize();
  int32_t varalign = sym->vardef ? sym->vardef->structalignment() : 1;
  switch (field_alignment_mode) {
    case -3:
      fieldalign = size < 2 ? 1 : 2;
      varalign = 2;
      break;
    // Mode -2 must not arrive here, as this method computes in bytes. Bit-packed tables take the
    // path through place_bitpacked_field.
    case -2: internalerror(2012071301);
    case -1:
      // The type needs no null test of its own: without one varalign is 1, and the first
      // comparison ends the condition.
      if (report && varalign > 4 && varalign % 4 != 0 && sym->vardef->typ == arraydef)
        message1(sym_w_typenotalignedcorrectly, sym->vardef->Typename());
      if (varalign == 0) varalign = static_cast<uint8_t>(size);
      grow_c_field_alignment(varalign, fieldalign);
      break;
    default: break;
  }
  if (varalign == 0) varalign = size_2_align(size);
  const int32_t align = used_align(varalign, min_record_alignment, fieldalign);
  // An alignment of 0 or 1 leaves the offset alone, and align_up expects more than 1. A field of
  // alignment 4 with base 5 lands at 8, leaving a hole of three bytes that the reordering may
  // fill.
  return align > 1 ? align_up(base, align) : base;
}

// Raises the alignment of the whole record to what the field just placed demands; it does not
// lower it. In the ordinary modes the demand depends on where the field ended up: a field of
// alignment 4 at offset 5 asks for 1, since a stricter record alignment would not make that field
// aligned anyway.
void tabstractrecordsymtable::alignrecord(int64_t fieldoffset, int32_t varalign) {
  int32_t demand;
  switch (field_alignment_mode) {
    case -3: demand = 2; break;
    case -1:
      demand = used_align(varalign, min_record_alignment, current_settings.alignment.c_record_max);
      break;
    default: demand = offset_alignment(fieldoffset, varalign); break;
  }
  record_alignment = static_cast<int8_t>(std::max<int32_t>(record_alignment, demand));
}

void tabstractrecordsymtable::addfield(tfieldvarsym* sym, tvisibility vis) {
  // The field must already belong to this table and must not have been placed, which an offset of
  // -1 indicates. Placing a field twice would count its size twice.
  if (sym->owner != this) internalerror(200602031);
  if (sym->fieldoffset != -1) internalerror(200602032);
  sym->visibility = vis;
  sym->varregable = vr_none;
  // Gathered while fields are added, so that get_managementoperator_offset_list can answer at once
  // for operators that no field needs.
  managed_field_operators += field_management_operators(sym->vardef);
  if (is_packed())
    place_bitpacked_field(sym);
  else
    place_aligned_field(sym);
}

void tabstractrecordsymtable::place_aligned_field(tfieldvarsym* sym) {
  const int64_t size = sym->getsize();
  // current_field_alignment is passed by reference and may grow here, which affects the fields
  // that follow. Starting from a data size of 5, a four-byte field of alignment 4 gets offset 8
  // and the data size becomes 12.
  sym->fieldoffset = getfieldoffset(sym, data_size, current_field_alignment);
  // A type that is itself too large has size -1; the offset may be negative
  // (a record that starts below zero).
  if (size < 0 || sym->fieldoffset > max_data_size - size) {
    message(sym_e_dataelementtoolarge);
    data_size = max_data_size;
  } else {
    data_size = sym->fieldoffset + size;
  }
  // The record alignment is raised after the field has its offset, because alignrecord judges the
  // demand by that offset.
  alignrecord(sym->fieldoffset, sym->vardef ? sym->vardef->structalignment() : 1);
}

void tabstractrecordsymtable::place_bitpacked_field(tfieldvarsym* sym) {
  // An ordinal continues at the next bit, anything else at the next byte.
  if (!is_ordinal(sym->vardef)) data_bit_size = bytes_to_bits(data_size);
  int64_t size = 0;
  const bool fits = bitpacked_field_size(sym, size);
  // In a packed table fieldoffset counts bits. From an empty record, ordinals of 3 and 6 bits get
  // offsets 0 and 3; the bit size is then 9 and the byte size (9 + 7) / 8 = 2. A field that is not
  // an ordinal would follow at bit 16.
  sym->fieldoffset = data_bit_size;
  int32_t varalign = sym->vardef ? sym->vardef->structalignment() : 1;
  if (varalign == 0) varalign = size_2_align(size);
  record_alignment =
      static_cast<int8_t>(std::max<int32_t>(record_alignment, offset_alignment(data_bit_size % 8, varalign)));
  // When the size could not be expressed in bits, size is still 0 and the range test alone would
  // pass, so fits is tested first.
  if (!fits || sym->fieldoffset > max_data_size - size) {
    message(sym_e_dataelementtoolarge);
    data_bit_size = max_data_size;
    data_size = max_data_size;
  } else {
    data_bit_size = sym->fieldoffset + size;
    data_size = (data_bit_size + 7) / 8;
  }
}

int8_t tabstractrecordsymtable::padding_alignment() const {
  switch (field_alignment_mode) {
    case -3: return 2;
    case -2: return 1;
    case -1: return current_field_alignment;
    case 0: return record_alignment;
    // A positive mode limits the padding: with mode 2 and a record alignment of 8 the record is
    // padded to 2, and with mode 1 it gets no padding. Mode 0 sets no limit and takes the record
    // alignment in full.
    default: return std::min(field_alignment_mode, record_alignment);
  }
}

void tabstractrecordsymtable::addalignmentpadding() {
  // A pad alignment of 1 is treated as not chosen yet and is derived from the mode; another value
  // already present is kept. The fields must have been added by now, since the derived value
  // depends on the alignment they raised.
  if (pad_alignment == 1) pad_alignment = padding_alignment();
  if (pad_alignment <= 1) return;
  const int64_t padded = align_up(data_size, pad_alignment);
  // The padding is kept apart from the data so that users can tell it from field contents. A data
  // size of 13 padded to 8 becomes 16 with a padding of 3. At the largest size align_up returns
  // its input, and the padding is 0.
  padding_size = static_cast<uint16_t>(padded - data_size);
  data_size = padded;
}

namespace {

// Where a field of that size placed at offset ends; a field too large ends
// at the largest offset.
int64_t field_end(int64_t offset, int64_t size) {
  if (size < 0 || offset > max_data_size - size) return max_data_size;
  return offset + size;
}

// Field reordering: a simulation of the layout over the list that moves
// later fields into the alignment holes in front of a field.
class tfieldreorderer {
 public:
  tfieldreorderer(const tabstractrecordsymtable& st, TJXObjectList& list) : st_(st), list_(list) {}

  // Sorts by alignment, then fills holes until a pass moves nothing.
  void run() {
    sort_by_alignment();
    // Every move takes a field to an earlier place; the bound only guards
    // against a list that keeps changing.
    for (int32_t pass = 0; pass <= list_.count() && fill_pass(); ++pass) {
    }
  }

 private:
  tfieldvarsym* field(int32_t i) const { return list_.at<tfieldvarsym>(i); }

  // Largest alignment first, equal alignments in declaration order; static
  // fields (equal to every field) keep their places.
  void sort_by_alignment() {
    std::vector<tfieldvarsym*> fields;
    for (int32_t i = 0; i < list_.count(); ++i) {
      field(i)->fieldoffset = i;
      if (!is_static_member(field(i))) fields.push_back(field(i));
    }
    std::stable_sort(fields.begin(), fields.end(), [](const tfieldvarsym* a, const tfieldvarsym* b) {
      return field_alignment(a) > field_alignment(b);
    });
    // The sorted fields are dealt out over the positions that held non-static fields, in order.
    // Static fields are skipped in both loops with the same test, so the number of sorted fields
    // equals the number of positions to fill.
    size_t next = 0;
    for (int32_t i = 0; i < list_.count(); ++i)
      if (!is_static_member(field(i))) list_.list().put(i, fields[next++]);
  }

  static int32_t field_alignment(const tfieldvarsym* f) { return f->vardef ? f->vardef->alignment() : 1; }

  // One walk over the list; true when it moved a field.
  bool fill_pass() {
    bool moved = false;
    int64_t curend = st_.data_size;
    int8_t curalign = st_.current_field_alignment;
    for (int32_t i = 0; i < list_.count(); ++i) {
      tfieldvarsym* f = field(i);
      if (is_static_member(f)) continue;
      // A filler is placed ahead of the field, so it has to be judged with the alignment that was
      // in force before the field raised it. The raised value is taken over only once the field
      // itself is passed.
      const int8_t alignbefore = curalign;
      int8_t alignafter = curalign;
      const int64_t d = st_.getfieldoffset(f, curend, alignafter, false);
      int64_t gap = d - curend;
      while (gap > 0) {
        int64_t fillerend;
        const int32_t j = best_filler(i, curend, d, alignbefore, fillerend);
        if (j < 0) break;
        // The filler takes position i and the field moves to i + 1; the increment below keeps i on
        // the field. The field's own offset d is not recomputed, as the fillers stay in front of
        // it.
        list_.move(j, i);
        moved = true;
        curend = fillerend;
        ++i;
        gap = d - curend;
      }
      // best_filler accepts no candidate that ends beyond d, so the data cannot have run past the
      // field.
      if (curend > d) internalerror(2012071302);
      curend = field_end(d, f->getsize());
      curalign = alignafter;
    }
    return moved;
  }

  // The field after position i that, placed at curend, ends nearest to d
  // without passing it (the first on ties); -1 when none fits.
  int32_t best_filler(int32_t i, int64_t curend, int64_t d, int8_t align, int64_t& fillerend) const {
    int32_t best = -1;
    // A candidate has to leave strictly less than the present gap. That shuts out an empty field
    // that would end where it starts; accepting one would leave the gap unchanged and keep the
    // caller's loop moving fields without progress.
    int64_t bestgap = d - curend;
    for (int32_t j = i + 1; j < list_.count() && bestgap > 0; ++j) {
      tfieldvarsym* c = field(j);
      // The size is compared with the gap before the offset is computed, which discards most
      // unsuitable fields cheaply. A field of unknown size, with a negative value, passes this
      // test but is then stopped because field_end puts it at the largest offset.
      if (is_static_member(c) || c->getsize() > d - curend) continue;
      int8_t a = align;
      const int64_t end = field_end(st_.getfieldoffset(c, curend, a, false), c->getsize());
      if (end > d || d - end >= bestgap) continue;
      best = j;
      bestgap = d - end;
      fillerend = end;
    }
    return best;
  }

  const tabstractrecordsymtable& st_;
  TJXObjectList& list_;
};

}  // namespace

void tabstractrecordsymtable::addfieldlist(TJXObjectList& list, bool maybereorder) {
  // Bit-packed fields have bit offsets, which the reordering cannot place.
  if (maybereorder && current_settings.optimizerswitches.contains(cs_opt_reorder_fields) && !is_packed()) {
    tfieldreorderer reorder(*this, list);
    reorder.run();
  }
  // Sorting leaves list positions in fieldoffset, and addfield refuses a field whose offset is not
  // -1. The whole list is therefore reset before the first field is placed, whether or not a
  // reordering took place.
  for (int32_t i = 0; i < list.count(); ++i) list.at<tfieldvarsym>(i)->fieldoffset = -1;
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* f = list.at<tfieldvarsym>(i);
    // A static field occupies no space in the instance and so gets no offset here.
    if (!is_static_member(f)) addfield(f, f->visibility);
  }
}

// Returns the first field that starts at or after the offset, not the one that contains it. With
// fields at 0, 4 and 8, offset 5 gives the field at 8 and offset 9 gives null. This relies on
// offsets that rise in table order, which variant parts break, so a union is refused.
tfieldvarsym* tabstractrecordsymtable::findfieldbyoffset(int64_t offset) const {
  if (const auto* rd = dyn_cast_or_null<trecorddef>(owner_def); rd && rd->is_union) internalerror(2014090403);
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (is_layout_field(sym) && cast<tfieldvarsym>(sym)->fieldoffset >= offset)
      return cast<tfieldvarsym>(sym);
  }
  return nullptr;
}

namespace {

bool is_alignment_value(int32_t a, bool zero_allowed) {
  // Zero is accepted where it can stand for an alignment that was not set. The range test comes
  // before the cast, so a negative number does not reach the single-bit test as a large unsigned
  // one.
  return (zero_allowed && a == 0) || (a >= 1 && a <= 64 && std::has_single_bit(static_cast<uint32_t>(a)));
}

}  // namespace

// Checks that the stored layout hangs together: alignments are powers of two up to 64, the padding
// is not larger than the data, and the fields lie inside the data in rising order. It has no side
// effects and reports through its result alone.
bool tabstractrecordsymtable::layout_valid() const {
  const int32_t mode = field_alignment_mode;
  if (!is_alignment_value(record_alignment, false) || !is_alignment_value(current_field_alignment, true) ||
      !is_alignment_value(min_record_alignment, true) || !is_alignment_value(pad_alignment, true) ||
      !(mode == -3 || mode == -2 || mode == -1 || is_alignment_value(mode, true)) || data_size < 0 ||
      padding_size > data_size)
    return false;
  // The fields are measured in the same unit as their offsets, so a packed table compares bits
  // with bits and other tables bytes with bytes.
  const int64_t limit = is_packed() ? bytes_to_bits(data_size) : data_size;
  int64_t end = 0;
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (!is_layout_field(sym)) continue;
    const auto* f = cast<tfieldvarsym>(sym);
    int64_t size = 0;
    if (is_packed()) {
      if (!bitpacked_field_size(f, size)) return false;
    } else {
      size = std::max<int64_t>(f->getsize(), 0);
    }
    // The order matters: once the offset is known to lie between 0 and the limit, the subtraction
    // cannot overflow, whereas adding size to an offset could.
    if (f->fieldoffset < 0 || f->fieldoffset > limit || size > limit - f->fieldoffset) return false;
    // Only the first field of a variant starts again inside the fields
    // before it.
    if (f->fieldoffset < end && !f->varoptions.contains(vo_is_first_field)) return false;
    end = f->fieldoffset + size;
  }
  return true;
}

namespace {

// The only non-static field of a table; none when there are none or more.
tfieldvarsym* only_field(const TSymtable& st) {
  tfieldvarsym* found = nullptr;
  for (int32_t i = 0; i < st.symbols.count(); ++i) {
    auto* sym = st.symbols.at<tsym>(i);
    if (!is_layout_field(sym)) continue;
    if (found) return nullptr;
    found = cast<tfieldvarsym>(sym);
  }
  return found;
}

}  // namespace

// Looks through nested records and one-element arrays for a single field at the bottom. A record
// holding a one-element array of records with one floating-point field yields that floating-point
// type. An empty record, a second field, or an array of another length gives false, and def is
// then left unwritten.
bool tabstractrecordsymtable::has_single_field(tdef*& def) const {
  if (const auto* rd = dyn_cast_or_null<trecorddef>(owner_def); rd && rd->is_union) return false;
  const TSymtable* st = this;
  for (;;) {
    tfieldvarsym* f = only_field(*st);
    if (!f) return false;
    tdef* t = f->vardef;
    // Special arrays are not unwrapped but returned as the field's type, since their element count
    // does not describe a fixed run of elements inside the record.
    while (isa_and_nonnull<tarraydef>(t) && !is_special_array(t)) {
      auto* a = cast<tarraydef>(t);
      if (a->elecount() != 1) return false;
      t = a->elementdef();
    }
    if (auto* rd = dyn_cast_or_null<trecorddef>(t); rd && rd->symtable) {
      st = rd->symtable.get();
      continue;
    }
    def = t;
    return true;
  }
}

// Appends to the caller's list and does not clear it, so results of several tables can be
// gathered. The list is built once per operator and then reused; it contains field offsets, so the
// first request has to come after the layout is finished.
void tabstractrecordsymtable::get_managementoperator_offset_list(tmanagementoperator op,
                                                                 tmanagementoperatoroffsetlist* list) {
  if (!list) internalerror(2018082301);
  if (op == mop_none || !managed_field_operators.contains(op)) return;
  auto& cache = mop_offset_lists[op];
  if (!cache) {
    cache = std::make_unique<tmanagementoperatoroffsetlist>();
    build_managementoperator_offset_list(op, cache.get());
  }
  list->insert(list->end(), cache->begin(), cache->end());
}

void tabstractrecordsymtable::build_managementoperator_offset_list(tmanagementoperator op,
                                                                   tmanagementoperatoroffsetlist* cache) {
  if (!cache) internalerror(2018082303);
  for (tsym* sym : items<tsym>(symbols)) {
    if (!is_layout_field(sym)) continue;
    auto* f = cast<tfieldvarsym>(sym);
    tdef* t = f->vardef;
    // Only types whose fields lie inside this record are entered. A type outside these three kinds
    // adds no entry, whatever it refers to.
    if (!is_record(t) && !is_object(t) && !is_cppclass(t)) continue;
    auto* rd = cast<tabstractrecorddef>(t);
    if (!rd->symtable) continue;
    // Declared operators are kept by record tables alone, so the cast needs the record test in
    // front of it. A record that declares the operator gets an entry of its own, and the operators
    // of its fields are still collected afterwards.
    if (isa<trecorddef>(t) &&
        cast<trecordsymtable>(rd->symtable.get())->declared_operators.contains(op)) {
      tprocdef* pd = search_management_operator(op, t);
      if (!pd) internalerror(2018082302);
      cache->push_back({pd, f->fieldoffset});
    }
    tmanagementoperatoroffsetlist inner;
    rd->symtable->get_managementoperator_offset_list(op, &inner);
    // Inner offsets are relative to the nested type and have to be shifted. A field at offset 8
    // whose type has an entry at offset 4 yields an entry at 12. The recursion goes through the
    // cached lists of the nested tables, so deeper levels arrive already shifted relative to that
    // type.
    for (const tmanagementoperatoroffsetentry& e : inner) cache->push_back({e.pd, e.offset + f->fieldoffset});
  }
}

trecordsymtable::trecordsymtable(const std::string& n, int8_t usealign, int8_t recordminalign)
    : tabstractrecordsymtable(n, usealign, recordminalign) {
  kind = record_table;
}

namespace {

// The alignment that places a variant field: its type's alignment, or that
// of its size.
int32_t variant_field_alignment(const tfieldvarsym* f) {
  const int32_t a = f->vardef ? f->vardef->alignment() : 0;
  return a != 0 ? a : size_2_align(f->getsize());
}

}  // namespace

// Moves the fields and definitions of a variant part into this record, starting at offset. Since
// variants overlap, the record's data size and field alignment are restored at the end; on return
// data_size does not include the moved part, which the caller has to account for.
void trecordsymtable::insertunionst(trecordsymtable* unionst, int64_t offset) {
  const int64_t saved_size = data_size;
  const int8_t saved_align = current_field_alignment;
  data_size = offset;
  if (is_packed()) data_bit_size = bytes_to_bits(offset);
  // Both tables list the same objects from here on. The variant table gives up ownership before
  // anything is inserted, or its destruction would delete members that this table now holds.
  unionst->symbols.setownsobjects(false);
  unionst->defs.setownsobjects(false);
  for (int32_t i = 0; i < unionst->symbols.count(); ++i) {
    auto* sym = unionst->symbols.at<tsym>(i);
    if (!is_layout_field(sym)) internalerror(200601272);
    auto* f = cast<tfieldvarsym>(sym);
    // The offset is still relative to the variant part here, so 0 marks a field at which a variant
    // begins. This must be recorded before the offset is moved, and layout_valid uses the option
    // to accept offsets that go back.
    if (f->fieldoffset == 0) f->varoptions.include(vo_is_first_field);
    // A field already reported as a duplicate within the variant part is
    // not reported again.
    insert(f, !f->symoptions.contains(sp_implicitrename));
    const int32_t varalign = variant_field_alignment(f);
    const int32_t demand = is_packed() ? place_packed_variant_field(f, offset, varalign)
                                       : place_variant_field(f, offset, varalign);
    // In mode -3 the record alignment is not raised by variant fields, and in mode -1 it is taken
    // from the variant table as a whole after the loop.
    if (field_alignment_mode != -1 && field_alignment_mode != -3)
      record_alignment = static_cast<int8_t>(std::max<int32_t>(record_alignment, demand));
  }
  if (field_alignment_mode == -1) record_alignment = std::max(record_alignment, unionst->record_alignment);
  for (int32_t i = 0; i < unionst->defs.count(); ++i) unionst->defs.at<tdef>(i)->changeowner(this);
  data_size = saved_size;
  current_field_alignment = saved_align;
  // Marks the record so that findfieldbyoffset refuses it and has_single_field answers false; both
  // assume fields that do not overlap.
  if (auto* rd = dyn_cast_or_null<trecorddef>(owner_def)) rd->is_union = true;
}

// offset is in bytes and the field's own offset in bits relative to the variant part. A field at
// bit 3 of a part that starts at byte 4 gets 32 + 3 = 35, and its alignment is judged at byte 35 /
// 8 = 4. The bit size is set to the start of the field, not to its end.
int32_t trecordsymtable::place_packed_variant_field(tfieldvarsym* f, int64_t offset, int32_t varalign) {
  int64_t bits = 0;
  const bool fits = bitpacked_field_size(f, bits);
  const int64_t base = std::max<int64_t>(bytes_to_bits(offset), 0);
  const int64_t rel = std::max<int64_t>(f->fieldoffset, 0);
  if (!fits || rel > max_data_size - base || bits > max_data_size - base - rel) {
    message(sym_e_dataelementtoolarge);
    data_bit_size = max_data_size;
    data_size = max_data_size;
  } else {
    data_bit_size = base + rel;
    data_size = (data_bit_size + 7) / 8;
  }
  f->fieldoffset = data_bit_size;
  return offset_alignment(f->fieldoffset / 8, varalign);
}

// The byte counterpart of the packed version: offset 8 and a relative offset of 4 give 12. For a
// type of alignment 8 the returned demand is then 4, the largest power of two dividing both. The
// size takes part in the range test so that the end of the field is representable as well.
int32_t trecordsymtable::place_variant_field(tfieldvarsym* f, int64_t offset, int32_t varalign) {
  const int64_t size = f->getsize();
  const int64_t base = std::max<int64_t>(offset, 0);
  const int64_t rel = std::max<int64_t>(f->fieldoffset, 0);
  if (size < 0 || rel > max_data_size - base || size > max_data_size - base - rel) {
    message(sym_e_dataelementtoolarge);
    data_size = max_data_size;
  } else {
    data_size = base + rel;
  }
  f->fieldoffset = data_size;
  return offset_alignment(f->fieldoffset, varalign);
}

tObjectSymtable::tObjectSymtable(tdef* adefowner, const std::string& n, int8_t usealign, int8_t recordminalign)
    : tabstractrecordsymtable(n, usealign, recordminalign) {
  kind = object_table;
  owner_def = adefowner;
}

bool tObjectSymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (!owner_def) internalerror(200602061);
  auto* newsym = cast<tsym>(sym);
  // Methods and properties may reuse a name of an ancestor, so they are compared with this table
  // only. Other members fall through to the search over ancestors and helpers below.
  if (isa<tprocsym>(newsym) || isa<tpropertysym>(newsym))
    return tstoredsymtable::checkduplicate(hashedid, sym);
  auto* own = cast<tabstractrecorddef>(owner_def);
  // The search goes by name and not by the prepared hash, because it also visits ancestors and
  // helpers. It does not count a use, so checking for duplicates does not make a member look used.
  tsym* hsym = search_struct_member(own, std::string(hashedid.id()));
  if (!hsym) return false;
  // In Delphi mode a class may redeclare an inherited member, so a hit counts just when it is in
  // this very table; old-style objects are stricter and count inherited hits too. In other modes a
  // hit counts when it is visible from this type, which lets private names of foreign ancestors be
  // reused.
  const bool dup = current_settings.modeswitches.contains(m_delphi) ? is_object(own) || hsym->owner == this
                                                                    : is_visible_for_object(hsym, own);
  if (!dup) return false;
  const tdef* hsymowner = hsym->owner ? cast_or_null<tdef>(hsym->owner->owner_def) : nullptr;
  // Parameters and locals come here as well, through the checks of the routine tables. When the
  // earlier name was added by a class helper, a clash with a field, parameter or local is only a
  // warning, but the new symbol is still renamed.
  const bool warn = is_classhelper(hsymowner) &&
                    (newsym->typ == localvarsym || newsym->typ == paravarsym || newsym->typ == fieldvarsym);
  duplicatesym(hashedid, newsym, hsym, warn);
  return true;
}

// ---------------------------------------------------------------------------
// Unit tables

tabstractuniTSymtable::tabstractuniTSymtable(const std::string& n, int32_t id) : tstoredsymtable(n) {
  module_id = id;
  level = 1;
}

bool tabstractuniTSymtable::iscurrentunit() const {
  return current_module &&
         (this == current_module->interface_table.get() || this == current_module->implementation_table.get());
}

namespace {

// A type of the table, or of its member types at any depth, with a class
// constructor or destructor.
bool has_class_constructor_or_destructor(const TSymtable* st) {
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    tabstractrecorddef* rd = named_struct(st->symbols.at<tsym>(i));
    // A generic is skipped because its class constructor belongs to the specializations made from
    // it, not to the generic text.
    if (!rd || rd->defoptions.contains(df_generic)) continue;
    if (rd->object_options.contains(oo_has_class_constructor) || rd->object_options.contains(oo_has_class_destructor))
      return true;
    if (rd->symtable && has_class_constructor_or_destructor(rd->symtable.get())) return true;
  }
  return false;
}

}  // namespace

bool tabstractuniTSymtable::needs_init_final() {
  // The flag is read before check_init_final, which sets it. The search through the member types
  // therefore runs when the cache is stale, and its outcome is kept in options for later calls.
  if (!init_final_checked) {
    check_init_final();
    if (!options.contains(opt_needs_init_final) && has_class_constructor_or_destructor(this))
      options.include(opt_needs_init_final);
  }
  return options.contains(opt_needs_init_final);
}

namespace {

// The unit-table rules that accept a redeclaration; each answers whether
// it applied (the caller then counts it as a duplicate, reported or not).

// A namespace meets a unit symbol (hidden and recorded), another namespace
// (accepted) or anything else (the namespace is hidden).
bool namespace_rule(tsym* hsym, tsym* newsym) {
  auto* ns = dyn_cast<tnamespacesym>(hsym);
  if (!ns) return false;
  if (newsym->typ == unitsym) {
    hidesym(newsym);
    ns->unitsym = newsym;
  } else if (newsym->typ != namespacesym) {
    hidesym(hsym);
  }
  return true;
}

// Delphi, or a namespace of the same name: the unit symbol is hidden.
bool unit_hidden_rule(tsym* hsym, tsym* newsym) {
  if (hsym->typ != unitsym || (!current_settings.modeswitches.contains(m_delphi) && newsym->typ != namespacesym))
    return false;
  hidesym(hsym);
  if (auto* ns = dyn_cast<tnamespacesym>(newsym)) ns->unitsym = hsym;
  return true;
}

// ISO program parameters: a variable takes the parameter's place.
bool program_parameter_rule(tsym* hsym, tsym* newsym) {
  auto* para = dyn_cast<tprogramparasym>(hsym);
  auto* var = dyn_cast<tstaticvarsym>(newsym);
  if (!current_settings.modeswitches.contains(m_isoprogramparas) || !para || para->isoindex == 0 || !var)
    return false;
  hidesym(hsym);
  var->isoindex = para->isoindex;
  return true;
}

// ISO: any declaration hides a unit symbol.
bool iso_unit_rule(tsym* hsym, tsym* /*newsym*/) {
  if (!current_settings.modeswitches.contains(m_iso) || hsym->typ != unitsym) return false;
  hidesym(hsym);
  return true;
}

// The first rule that applies ends the search, so the order counts. unit_hidden_rule stands before
// iso_unit_rule because it also records the hidden unit in a new namespace symbol; the ISO rule
// would just hide it.
constexpr bool (*unit_rules[])(tsym*, tsym*) = {namespace_rule, unit_hidden_rule, program_parameter_rule,
                                                iso_unit_rule};

}  // namespace

bool tabstractuniTSymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  auto* hsym = cast_or_null<tsym>(findwithhash(hashedid));
  if (!hsym) return false;
  auto* newsym = cast<tsym>(sym);
  if (auto* stored = dyn_cast<tstoredsym>(newsym);
      stored && handle_generic_dummysym(hsym, stored->symoptions))
    return false;
  for (auto rule : unit_rules)
    if (rule(hsym, newsym)) return true;
  duplicatesym(hashedid, newsym, hsym, false);
  return true;
}

tnamespacesym* tabstractuniTSymtable::findnamespace(const std::string& n) {
  return dyn_cast_or_null<tnamespacesym>(find(n));
}

// A dotted unit name also makes its prefixes available as namespaces: inserting a.b.c adds a and
// a.b when they are missing. The lookup uses the upper-cased prefix, as the tables are keyed that
// way, while the new symbol keeps the spelling given.
void tabstractuniTSymtable::insertunit(tsym* sym) {
  insert(sym);
  const std::string& n = sym->getrealname();
  for (size_t pos = n.find('.'); pos != std::string::npos; pos = n.find('.', pos + 1)) {
    const std::string prefix = n.substr(0, pos);
    if (!findnamespace(upper(prefix))) insert(cnamespacesym.create(prefix));
  }
}

tglobalsymtable::tglobalsymtable(const std::string& n, int32_t id) : tabstractuniTSymtable(n, id) {
  kind = global_table;
}

void tglobalsymtable::qmuload(Tcompilerqmufile& f) {
  tstoredsymtable::qmuload(f);
  // References can point forwards and between the two lists, so they are resolved once both are
  // complete. False asks for the whole table, not just the registered members.
  deref(false);
}

tstaticsymtable::tstaticsymtable(const std::string& n, int32_t id) : tabstractuniTSymtable(n, id) {
  kind = static_table;
  default_visibility = vis_private;
}

void tstaticsymtable::qmuload(Tcompilerqmufile& f) {
  tstoredsymtable::qmuload(f);
  deref(false);
}

namespace {

bool is_current_implementation(const TSymtable* st) {
  return current_module && st == current_module->implementation_table.get() && current_module->interface_table;
}

}  // namespace

// Names of the interface may not be declared again in the implementation, so the interface table
// is asked second. This is done for the module being compiled only; for another table the check
// ends with its own names.
bool tstaticsymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (tabstractuniTSymtable::checkduplicate(hashedid, sym)) return true;
  if (is_current_implementation(this)) return current_module->interface_table->checkduplicate(hashedid, sym);
  return false;
}

tnamespacesym* tstaticsymtable::findnamespace(const std::string& n) {
  if (tnamespacesym* ns = tabstractuniTSymtable::findnamespace(n)) return ns;
  if (is_current_implementation(this))
    if (auto* intf = dynamic_cast<tabstractuniTSymtable*>(current_module->interface_table.get()))
      return intf->findnamespace(n);
  return nullptr;
}

tspecializesymtable::tspecializesymtable(const std::string& n, int32_t id) : tglobalsymtable(n, id) {
  // This table lists symbols and definitions for lookup without owning them, so its destruction
  // leaves them alone.
  symbols.setownsobjects(false);
  defs.setownsobjects(false);
}

// ---------------------------------------------------------------------------
// Sub tables

void tabstractsubsymtable::qmuwrite(Tcompilerqmufile& f) {
  const uint8_t kind_before = f.nextentrykind;
  f.nextentrykind = subentryid;
  tstoredsymtable::qmuwrite(f);
  f.nextentrykind = kind_before;
}

bool tabstractlocalsymtable::iscurrentunit() const {
  // A routine's table has no module test of its own and takes the answer of the table in which the
  // routine is declared. For a nested routine that is the local table of the outer one, which asks
  // further out in turn.
  return owner_def && owner_def->owner && owner_def->owner->iscurrentunit();
}

// Counts locals and parameters except the result of the routine being compiled. The hidden parent
// frame pointer counts only when something refers to it.
int32_t tabstractlocalsymtable::count_locals() const {
  const tsym* funcret = current_procinfo && current_procinfo->procdef ? current_procinfo->procdef->funcret_sym : nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if ((!isa<tlocalvarsym>(sym) && !isa<tparavarsym>(sym)) || sym == funcret) continue;
    auto* v = cast<tabstractvarsym>(sym);
    if (v->varoptions.contains(vo_is_parentfp) && v->refs == 0) continue;
    ++n;
  }
  return n;
}

namespace {

// The record or object table in which a routine is declared, when the
// routine is a method.
TSymtable* method_struct_table(const TDefEntry* pd) {
  TSymtable* st = pd ? pd->owner : nullptr;
  return is_struct_table(st) ? st : nullptr;
}

bool is_old_style_object_table(const TSymtable* st) { return is_object(cast_or_null<tdef>(st->owner_def)); }

}  // namespace

tlocalsymtable::tlocalsymtable(tdef* adefowner, uint8_t alevel) : tabstractlocalsymtable("") {
  kind = local_table;
  level = alevel;
  owner_def = adefowner;
}

// A name is compared with three tables in turn: the locals, the parameters of the same routine,
// and for a method the members of its type. The first hit decides. A true result also covers the
// cases where the clash was settled quietly by hiding one of the two symbols.
bool tlocalsymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (!owner_def || owner_def->typ != procdef) internalerror(200602042);
  auto* pd = cast<tprocdef>(owner_def);
  auto* newsym = cast<tsym>(sym);
  const tmodeswitches& modes = current_settings.modeswitches;
  const bool duplocals = modes.contains(m_duplicatelocals);
  const bool result_mode = modes.contains(m_result);
  if (auto* hsym = cast_or_null<tsym>(findwithhash(hashedid))) {
    // When locals may repeat names, a function result found under the name gives way to the new
    // local. The result alias is the exception in the mode that defines it: redeclaring that name
    // remains an error.
    if (duplocals && is_funcret_sym(hsym) && !(result_mode && is_result_alias(hsym)))
      hidesym(hsym);
    else
      duplicatesym(hashedid, newsym, hsym, false);
    return true;
  }
  if (pd->param_table)
    if (auto* hsym = cast_or_null<tsym>(pd->param_table->findwithhash(hashedid))) {
      // The mirror image of the case above. Here the symbol being inserted is the function result,
      // so it is the one hidden and the parameter keeps the name.
      if (duplocals && is_funcret_sym(newsym) && !(result_mode && is_result_alias(newsym)))
        hidesym(newsym);
      else
        duplicatesym(hashedid, newsym, hsym, false);
      return true;
    }
  // The result is not compared with the members of the type, because a method's result carries the
  // method's own name. With duplicate locals allowed, members of old-style objects are still
  // protected, while those of other types may be shadowed.
  if (!is_funcret_sym(newsym))
    if (TSymtable* st = method_struct_table(pd); st && (!duplocals || is_old_style_object_table(st)))
      return st->checkduplicate(hashedid, sym);
  return false;
}

tparasymtable::tparasymtable(tdef* adefowner, uint8_t alevel) : tabstractlocalsymtable("") {
  kind = para_table;
  level = alevel;
  owner_def = adefowner;
}

bool tparasymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (tstoredsymtable::checkduplicate(hashedid, sym)) return true;
  const tmodeswitches& modes = current_settings.modeswitches;
  // With duplicate locals allowed, a parameter may shadow a member of the type. Otherwise the
  // member check applies, in Delphi mode to old-style objects only. The tables of a routine and of
  // its type must agree on this, since both report through the type's own check.
  if (modes.contains(m_duplicatelocals)) return false;
  if (TSymtable* st = method_struct_table(owner_def);
      st && (!modes.contains(m_delphi) || is_old_style_object_table(st)))
    return st->checkduplicate(hashedid, sym);
  return false;
}

// Definitions made while parsing a parameter list can be sent to the table that holds the routine.
// That is meant for those which have to outlive the parameter table; the flag and an owner are
// both needed.
void tparasymtable::insertdef(TDefEntry* def) {
  if (defs_to_owner && owner_def && owner_def->owner)
    owner_def->owner->insertdef(def);
  else
    TSymtable::insertdef(def);
}

tenumsymtable::tenumsymtable(tdef* adefowner) : tabstractsubsymtable("") {
  kind = enum_table;
  owner_def = adefowner;
}

void tenumsymtable::insert(TSymEntry* sym, bool checkdup) {
  auto* es = dyn_cast<tenumsym>(sym);
  if (auto* ed = dyn_cast_or_null<tenumdef>(owner_def); es && ed) {
    const int64_t v = es->value;
    // The count is read before the symbol is inserted, so zero means the first element. Values 0,
    // 1 and 5 set the jump flag at the third, because 5 is greater than 1 + 1; a first element of
    // 3 sets it at once, since the range does not start at 0.
    if (symbols.count() > 0) {
      if (v > ed->max() + 1) ed->has_jumps = true;
      // Minimum and maximum are both updated, so the range is right even for values that do not
      // rise. The jump test above has to see the old maximum and therefore comes first.
      ed->setmin(std::min(ed->min(), v));
      ed->setmax(std::max(ed->max(), v));
    } else {
      if (v > 0) ed->has_jumps = true;
      ed->setmin(v);
      ed->setmax(v);
    }
  }
  tabstractsubsymtable::insert(sym, checkdup);
}

tarraysymtable::tarraysymtable(tdef* adefowner) : tabstractsubsymtable("") {
  kind = array_table;
  owner_def = adefowner;
}

void tarraysymtable::insertdef(TDefEntry* def) {
  if (def->typ == enumdef && owner_def && owner_def->owner)
    owner_def->owner->insertdef(def);
  else
    TSymtable::insertdef(def);
}

tmacrosymtable::tmacrosymtable(bool exported) : tstoredsymtable("") {
  kind = exported ? exported_macro_table : local_macro_table;
  level = 1;
}

twithsymtable::twithsymtable(tdef* aowner, TJXHashObjectList* asymlist, std::unique_ptr<tnode> refnode)
    : TSymtable(""), withsymlist(asymlist), withrefnode(std::move(refnode)) {
  kind = with_table;
  owner_def = aowner;
}

twithsymtable::~twithsymtable() = default;

// A with table shows the members of another type and holds no definitions itself, so an attempt to
// add one is an internal error.
void twithsymtable::insertdef(TDefEntry* /*def*/) { internalerror(200602046); }

tstt_excepTSymtable::tstt_excepTSymtable() : TSymtable("") { kind = except_table; }

// ---------------------------------------------------------------------------
// tdefawaresymtablestack

namespace {

tobjectdef* objectpascal_helper_of(tdef* def) {
  return is_objectpascal_helper(def) ? cast<tobjectdef>(def) : nullptr;
}

// Enters the helpers of a table in the lists of the current module, keyed by the type they extend.
// A later helper for the same type goes to the end of its list, and the searches read the lists
// from the end, so the one registered last is found first.
void add_helpers_and_generics(TSymtable* st, bool addgenerics) {
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    auto* sym = st->symbols.at<tsym>(i);
    if (sym->typ != typesym && sym->typ != procsym) continue;
    auto* ts = dyn_cast<ttypesym>(sym);
    tdef* def = ts ? ts->typedef_ : nullptr;
    if (tobjectdef* helper = objectpascal_helper_of(def)) {
      const std::string key = generate_objectpascal_helper_key(helper->extended_def);
      message1(sym_d_addinghelper, key);
      if (!current_module) continue;
      auto* list = static_cast<TJXObjectList*>(current_module->helper_lists.find(key));
      if (!list) {
        // The list refers to helpers without owning them; they belong to the table in which they
        // were declared.
        list = new TJXObjectList(false);
        current_module->helper_lists.add(key, list);
      }
      list->add(helper);
      continue;
    }
    if (addgenerics) add_generic_dummysym(sym);
    if (auto* rd = dyn_cast_or_null<tabstractrecorddef>(def)) {
      TSymtable* members = rd->symtable.get();
      // Nested types are entered for their helpers only, hence the false for generics, and just
      // when their table is marked as holding helpers. This spares a walk over the members of each
      // structure.
      if (members && members->options.contains(opt_has_helpers)) add_helpers_and_generics(members, false);
    }
  }
}

void remove_helpers(TSymtable* st) {
  if (!current_module) return;
  TJXHashObjectList& lists = current_module->helper_lists;
  // Both loops run backwards because they delete while they walk, and deleting an element moves
  // the later ones down. A list left empty is removed, so that a test for an empty helper_lists
  // stays a quick way out.
  for (int32_t i = lists.count() - 1; i >= 0; --i) {
    auto* list = lists.at<TJXObjectList>(i);
    for (int32_t j = list->count() - 1; j >= 0; --j) {
      auto* def = dynamic_cast<tdef*>(list->get(j));
      if (!def || def->typ != objectdef) internalerror(2011031501);
      TSymtable* t = def->owner;
      do {
        if (t == st) {
          list->Delete(j);
          break;
        }
        t = t && t->owner_def ? t->owner_def->owner : nullptr;
      } while (t && !is_unit_table(t));
    }
    if (list->count() == 0) lists.Delete(i);
  }
}

void remove_generics(TSymtable* st) {
  if (!current_module) return;
  TJXHashObjectList& lists = current_module->generic_dummy_syms;
  for (int32_t i = lists.count() - 1; i >= 0; --i) {
    auto* list = lists.at<TJXObjectList>(i);
    if (!list) continue;
    for (int32_t j = list->count() - 1; j >= 0; --j) {
      auto* entry = list->at<tgenericdummyentry>(j);
      if (entry && entry->dummysym && entry->dummysym->owner == st) list->Delete(j);
    }
    if (list->count() == 0) lists.Delete(i);
  }
}

}  // namespace

bool tdefawaresymtablestack::registers(const TSymtable* st) {
  // Generics count for a table of any kind, helpers just for unit tables at this level. push,
  // pushafter and pop share this test, so what is entered on the way in is looked for on the way
  // out.
  return st->options.contains(opt_has_generics) || (is_unit_table(st) && st->options.contains(opt_has_helpers));
}

void tdefawaresymtablestack::push(TSymtable* st) {
  if (registers(st)) add_helpers_and_generics(st, true);
  TSymtablestack::push(st);
}

void tdefawaresymtablestack::pushafter(TSymtable* st, TSymtable* after) {
  if (registers(st)) add_helpers_and_generics(st, true);
  TSymtablestack::pushafter(st, after);
}

void tdefawaresymtablestack::pop(TSymtable* st) {
  TSymtablestack::pop(st);
  if (!registers(st)) return;
  if (st->options.contains(opt_has_helpers)) remove_helpers(st);
  if (st->options.contains(opt_has_generics)) remove_generics(st);
}

// ---------------------------------------------------------------------------
// Duplicate identifiers

void duplicatesym(THashedIDString& hashedid, tsym* newsym, tsym* earlier, bool warn) {
  if (warn)
    message1(sym_w_duplicateidentifier, earlier->getrealname());
  else
    message1(sym_e_duplicateidentifier, earlier->getrealname());
  // The earlier symbol may sit in a record or routine, so the enclosing unit table is looked up to
  // name the place. For the interface of the current unit file and line are enough; another named
  // unit is mentioned by name, with the file when its module is known.
  TSymtable* st = findunitsymtable(earlier->owner);
  const std::string line = tostr(earlier->fileinfo.line);
  if (st->kind == global_table && st->iscurrentunit()) {
    message2(sym_h_identifieralreadydefined, current_module->input_files->get_file_name(earlier->fileinfo.fileindex),
             line);
  } else if (!st->name.empty()) {
    std::string filename;
    if (tmodule* m = find_module_from_symtable(st))
      filename = m->input_files->get_file_name(earlier->fileinfo.fileindex).substr(0, 127);
    std::string where = "unit " + st->name;
    if (!filename.empty()) where += ": " + filename;
    message2(sym_h_identifieralreadydefined, where, line);
  }
  ++symtablestate.dupnr;
  // The running number makes the key unique: if dupnr becomes 7, FOO turns into dup7FOO. The key
  // is changed in the caller's object, which goes on to use it for the insertion.
  // sp_implicitrename tells insertunionst that this clash has already been reported.
  hashedid.setid("dup" + tostr(symtablestate.dupnr) + std::string(hashedid.id()));
  if (newsym) newsym->symoptions.include(sp_implicitrename);
}

void hidesym(tsym* sym) {
  // The '$' in the new name also makes compiler_made pass over the symbol, unless it is a
  // variable. vis_hidden has no entry among the visibility rules, so asking for the visibility of
  // a hidden structure member ends in an internal error.
  sym->setrealname("$hidden" + sym->getrealname());
  sym->visibility = vis_hidden;
}

// In Delphi mode a real declaration may follow the placeholder that a generic of the same name
// left behind. The placeholder is a type symbol whose type is still undefined; anything else is
// refused. It is renamed to free the name, and the new symbol inherits the placeholder option so
// that the generic remains reachable.
bool handle_generic_dummysym(tsym* sym, tsymoptions& symoptions) {
  if (!sym || !isa<tstoredsym>(sym)) internalerror(2011081101);
  if (!sym->symoptions.contains(sp_generic_dummy) || sym->typ != typesym) return false;
  tdef* def = cast<ttypesym>(sym)->typedef_;
  if (!def || def->typ != undefineddef || !current_settings.modeswitches.contains(m_delphi)) return false;
  ++symtablestate.dupnr;
  sym->rename("dup_" + tostr(symtablestate.dupnr) + sym->getrealname());
  sym->symoptions.include(sp_implicitrename);
  symoptions.include(sp_generic_dummy);
  return true;
}

// ---------------------------------------------------------------------------
// Start and end of the symbol layer

void initsymtable() {
  // The macro table doubles as the mark that the layer is running, so a second call changes
  // nothing. donesymtable clears it last, after which a new start is possible.
  if (initialmacrosymtable) return;
  // The intrinsic list belongs to the start-up of the symbol classes.
  std::unique_ptr<TJXHashObjectList> syssyms = std::move(symtablestate.syssym_list);
  symtablestate = tsymtablestate{};
  // Assigning a fresh state would have discarded the list, so it is moved out before and moved
  // back here.
  symtablestate.syssym_list = std::move(syssyms);
  generrorsym = std::make_unique<terrorsym>();
  generrordef.reset(cerrordef.create());
  initialmacrosymtable = std::make_unique<tmacrosymtable>(false);
  macrosymtablestack = new TSymtablestack;
  // The stack refers to the table and does not own it; the table stays with its unique pointer.
  // This fixes the order in donesymtable, where the stack goes first.
  macrosymtablestack->push(initialmacrosymtable.get());
}

void donesymtable() {
  if (!initialmacrosymtable) return;
  // The two error objects are cut off from whatever table they were attached to, so their
  // destruction does not reach back into a table that may already be gone.
  if (generrorsym) generrorsym->owner = nullptr;
  if (generrordef) generrordef->owner = nullptr;
  generrorsym.reset();
  generrordef.reset();
  delete macrosymtablestack;
  macrosymtablestack = nullptr;
  initialmacrosymtable.reset();
}

// ---------------------------------------------------------------------------
// Name lookup

namespace {

// The outputs of a search that found nothing.
bool not_found(tsym*& srsym, TSymtable*& srsymtable) {
  srsym = nullptr;
  srsymtable = nullptr;
  return false;
}

bool found(tsym* sym, TSymtable* st, tsym*& srsym, TSymtable*& srsymtable) {
  srsym = sym;
  srsymtable = st;
  return true;
}

tsym* find_in(const TSymtable* st, const THashedIDString& id) {
  return st ? cast_or_null<tsym>(st->findwithhash(id)) : nullptr;
}

bool is_record_or_object(const tdef* d) { return d && (d->typ == recorddef || d->typ == objectdef); }

bool is_specialized(const tdef* d) { return d && d->defoptions.contains(df_specialization); }

bool is_formal_class(const tdef* d) {
  const auto* od = dyn_cast_or_null<tobjectdef>(d);
  return od && od->object_options.contains(oo_is_formal);
}

bool is_unit_or_namespace(const tsym* s) { return s->typ == unitsym || s->typ == namespacesym; }

const tprocdef* current_procdef() { return current_procinfo ? current_procinfo->procdef : nullptr; }

// The definition whose members a table holds, as a record or object.
tabstractrecorddef* struct_of(const TSymtable* st) {
  return is_struct_table(st) ? dyn_cast_or_null<tabstractrecorddef>(st->owner_def) : nullptr;
}

// The definition whose table holds def (a record, object, routine, ...).
tdef* enclosing_def(const tdef* def) {
  return def->owner ? cast_or_null<tdef>(def->owner->owner_def) : nullptr;
}

// Whether the generic of a specialization was declared in the module with
// that id.
bool generic_declared_in(const tdef* spec, int32_t module_id) {
  const tstoreddef* generic = spec ? cast<tstoreddef>(spec)->genericdef : nullptr;
  return generic && generic->owner && generic->owner->module_id == module_id;
}

// Unit and namespace names are reached through the current module's own
// tables, and through those of the module whose generic is specialized.
bool unit_names_reachable(const TSymtable* st, bool through_procinfo) {
  // Unit names are not passed on: a name that another unit uses is of no concern to its users. The
  // exception is a specialization, whose text comes from the generic's module and must be able to
  // resolve the names seen there.
  if (st->iscurrentunit() || (current_specializedef && generic_declared_in(current_specializedef, st->module_id)))
    return true;
  const tprocdef* pd = through_procinfo ? current_procdef() : nullptr;
  return is_specialized(pd) && generic_declared_in(pd, st->module_id);
}

// A routine that uses a symbol of its unit's implementation is marked so.
void note_static_table_use(const tsym* sym) {
  // A routine that depends on implementation symbols cannot be treated as depending on the
  // interface alone, and the flag records this on the routine being compiled.
  if (current_procinfo && sym->owner && sym->owner->kind == static_table)
    current_procinfo->flags.include(pi_uses_static_symtable);
}

// Members found through a with table are tested from the type of the
// with-expression when the current module declares it, else from
// current_structdef.
const tabstractrecorddef* visibility_context(const TSymtable* st) {
  if (const auto* rd =
          st->kind == with_table ? dyn_cast_or_null<tabstractrecorddef>(st->owner_def) : nullptr) {
    const TSymtable* decl = rd->owner;
    if ((is_unit_table(decl) || is_struct_table(decl)) && decl->iscurrentunit()) return rd;
  }
  return current_structdef;
}

// Members of records and objects must be visible; other symbols always are.
bool member_visible(const tsym* sym, const tabstractrecorddef* context) {
  return !is_struct_table(sym->owner) || is_visible_for_object(sym, context);
}

bool class_search(tobjectdef* cls, tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                  TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags);
bool with_helpers_search(const TSymtable* st, const THashedIDString& id, tsym*& srsym, bool count);

// The one routine behind the general searches; option counts only with
// sf_by_option.
bool searchsym_maybe_with_symoption(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                                    TSYMBOL_SEARCH_FLAGS flags, tsymoption option) {
  not_found(srsym, srsymtable);
  if (!symtablestack) return false;
  // The name is hashed once, and the same key is tried in each table on the stack.
  const THashedIDString hashedid(s, THashedIDString::tborrowed{});
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    TSymtable* st = item->symtable;
    if (st->kind == object_table) {
      // The members of the class whose method is compiled, with its
      // ancestors and helpers; they carry no option to select by.
      if (flags.contains(sf_by_option)) return false;
      auto* cls = cast<tobjectdef>(st->owner_def);
      // The class is both the thing searched and the context, so private and strict members of the
      // class itself are visible. Helpers are added to the caller's flags, whatever those were.
      if (class_search(cls, cls, hashedid, srsym, srsymtable, flags + TSYMBOL_SEARCH_FLAGS{sf_with_helpers}))
        return true;
      continue;
    }
    // The type of this with-expression is not known yet, so the table has no members to offer and
    // the search goes on below it.
    if (st->kind == with_table && st->owner_def && st->owner_def->typ == undefineddef) continue;
    // The helpers of a with-expression's record or class come before its
    // members; what they declare is reached through the with-expression.
    if (st->kind == with_table && !flags.contains(sf_by_option) && st->owner_def &&
        with_helpers_search(st, hashedid, srsym, !flags.contains(sf_no_use_count)))
      return found(srsym, st, srsym, srsymtable);
    tsym* sym = find_in(st, hashedid);
    if (!sym) continue;
    // From here on a symbol that does not qualify leads to the next table and not to a failure. A
    // hit that is unreachable, lacks the option or is invisible therefore does not hide a usable
    // symbol of the same name further down.
    if (is_unit_or_namespace(sym) && !unit_names_reachable(st, true)) continue;
    if (flags.contains(sf_by_option) && !sym->symoptions.contains(option)) continue;
    // The context is asked for only when the symbol is a member.
    if (is_struct_table(sym->owner) && !member_visible(sym, visibility_context(st))) continue;
    note_static_table_use(sym);
    if (!flags.contains(sf_no_use_count)) addsymref(sym);
    return found(sym, st, srsym, srsymtable);
  }
  return false;
}

// Kinds of symbols that never name a type.
bool names_no_type(const tsym* s) {
  switch (s->typ) {
    case paravarsym:
    case fieldvarsym:
    case procsym:
    case labelsym:
    case propertysym:
      return true;
    default:
      return false;
  }
}

// A type of the class whose method is compiled or of its ancestors (their
// helpers do not declare types for it).
tsym* class_type_member(tobjectdef* cls, const THashedIDString& id, TSymtable*& st) {
  for (tobjectdef* c = cls; c; c = c->parent) {
    tsym* sym = find_in(c->symtable.get(), id);
    // The search does not stop at a hidden or unsuitable member but tries the ancestors as well.
    // st is set only on success, to the table of the class in which the type was found, which may
    // be that of an ancestor.
    if (sym && !names_no_type(sym) && is_visible_for_object(sym, current_structdef)) {
      st = c->symtable.get();
      return sym;
    }
  }
  return nullptr;
}

}  // namespace

bool searchsym(const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  // The last argument is ignored here, as the option takes part only when sf_by_option is among
  // the flags.
  return searchsym_maybe_with_symoption(s, srsym, srsymtable, {}, sp_static);
}

bool searchsym_with_flags(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                          TSYMBOL_SEARCH_FLAGS flags) {
  return searchsym_maybe_with_symoption(s, srsym, srsymtable, flags, sp_static);
}

bool searchsym_with_symoption(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                              tsymoption option) {
  return searchsym_maybe_with_symoption(s, srsym, srsymtable, {sf_by_option}, option);
}

bool searchsym_type(const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  not_found(srsym, srsymtable);
  if (!symtablestack) return false;
  const THashedIDString hashedid(s, THashedIDString::tborrowed{});
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    TSymtable* st = item->symtable;
    if (st->kind == object_table) {
      TSymtable* memberst = nullptr;
      if (tsym* sym = class_type_member(cast<tobjectdef>(st->owner_def), hashedid, memberst)) {
        addsymref(sym);
        return found(sym, memberst, srsym, srsymtable);
      }
      continue;
    }
    tsym* sym = find_in(st, hashedid);
    // Symbols that cannot name a type are skipped, so a parameter or field does not hide a type of
    // the same name further down the stack. This is the main difference from the general search;
    // with tables get no helper search either.
    if (!sym || names_no_type(sym)) continue;
    if (is_unit_or_namespace(sym) && !unit_names_reachable(st, false)) continue;
    if (!member_visible(sym, current_structdef)) continue;
    note_static_table_use(sym);
    addsymref(sym);
    return found(sym, st, srsym, srsymtable);
  }
  return false;
}

bool searchsym_in_module(tmodule* pm, const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  not_found(srsym, srsymtable);
  if (!pm) return false;
  // The implementation of another module is not accessible, so its table is offered for the
  // current module alone. The interface comes first. Slots without a table are null and skipped in
  // the loop.
  TSymtable* tables[] = {pm->interface_table.get(),
                         pm == current_module ? pm->implementation_table.get() : nullptr};
  for (TSymtable* st : tables) {
    if (!st) continue;
    if (auto* sym = cast_or_null<tsym>(st->find(s))) {
      addsymref(sym);
      return found(sym, st, srsym, srsymtable);
    }
  }
  return false;
}

// Unlike searchsym_in_module this does not count a use. A caller that goes on to use the symbol
// has to call addsymref itself.
bool searchsym_in_named_module(const std::string& unitname, const std::string& s, tsym*& srsym,
                               TSymtable*& srsymtable) {
  not_found(srsym, srsymtable);
  const THashedIDString hashedid(s, THashedIDString::tborrowed{});
  if (symtablestack)
    for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
      TSymtable* st = item->symtable;
      if (st->kind != global_table || st->name != unitname) continue;
      if (tsym* sym = find_in(st, hashedid)) return found(sym, st, srsym, srsymtable);
      // The first interface table of that name decides. If the symbol is not in it, the walk ends
      // and the current module's implementation is tried, provided it carries the same name.
      break;
    }
  TSymtable* impl = current_module ? current_module->implementation_table.get() : nullptr;
  if (impl && impl->name == unitname)
    if (tsym* sym = find_in(impl, hashedid)) return found(sym, impl, srsym, srsymtable);
  return false;
}

ttypesym* search_named_unit_globaltype(const std::string& unitname, const std::string& typename_, bool report) {
  tsym* sym;
  TSymtable* st;
  if (searchsym_in_named_module(unitname, typename_, sym, st) && isa<ttypesym>(sym))
    return cast<ttypesym>(sym);
  if (report) message2(cg_f_cannotfindtypeunitcheck, typename_, unitname);
  return nullptr;
}

// --- use counting

tcountsymuseproc do_countsymuse = [] { return true; };

namespace {

// The table of the unit level (or routine level) a symbol belongs to:
// its owner, climbed out of records, objects and enumerations.
TSymtable* unit_level_table(const tsym* sym) {
  TSymtable* st = sym->owner;
  while (st && (is_struct_table(st) || st->kind == enum_table) && st->owner_def) st = st->owner_def->owner;
  return st;
}

// A use of a symbol of a unit's interface counts for that unit, and for
// another unit's symbol it is recorded as imported.
void count_unit_use(tsym* sym, const TSymtable* ust) {
  if (!current_module || !ust || ust->kind != global_table) return;
  std::vector<tunitmapentry>& map = current_module->unit_map;
  // The module id is an index into the unit map, so it is checked first; the test for a negative
  // value must precede the conversion to an unsigned size.
  if (ust->module_id < 0 || static_cast<size_t>(ust->module_id) >= map.size()) internalerror(200501152);
  ++map[static_cast<size_t>(ust->module_id)].refs;
  const TSymtable* intf = current_module->interface_table.get();
  const TSymtable* impl = current_module->implementation_table.get();
  // A table of this module with a different id shows that the symbol belongs to another unit. A
  // symbol of the own interface raises the count but is not recorded as imported.
  if ((intf && intf->module_id != ust->module_id) || (impl && impl->module_id != ust->module_id))
    current_module->addimportedsym(sym);
}

// A static variable that has no globally visible name yet (for a local
// variable, the one that holds its default value), or none.
tstaticvarsym* hidden_static_var(tsym* sym) {
  // A local variable is represented here by the constant that holds its default value, which may
  // be missing; the cast below accepts null. Variables already public or globally referenced need
  // no further name, so they give null as well.
  if (auto* lv = dyn_cast<tlocalvarsym>(sym)) sym = lv->defaultconstsym;
  auto* v = dyn_cast_or_null<tstaticvarsym>(sym);
  if (!v) return nullptr;
  return v->varoptions.contains(vo_is_public) || v->varoptions.contains(vo_is_globally_referenced) ? nullptr : v;
}

bool hidden_routine(const tdef* def) {
  const auto* pd = dyn_cast_or_null<tprocdef>(def);
  return pd && !pd->defoptions.contains(df_globally_referenced) && !pd->routine_options.contains(po_public);
}

// Whether the routine being compiled is visible outside its unit.
bool current_routine_is_global() {
  const TSymtable* st = current_procinfo->procdef ? current_procinfo->procdef->owner : nullptr;
  while (is_struct_table(st) && st->owner_def) st = st->owner_def->owner;
  return st && st->kind == global_table;
}

// With dynamic packages and hidden symbols, a globally visible routine
// records the unit-private variables and routines it uses, which then
// need names that other modules can reach.
void record_local_reference(tsym* sym, tdef* def, const TSymtable* ust) {
  // Three conditions must hold before anything is recorded: the symbol belongs to an
  // implementation table, a routine is being compiled, and the target supports both features.
  // current_routine_is_global reads current_procinfo without a test and depends on this line.
  if (!ust || ust->kind != static_table || !current_procinfo) return;
  if (!target_info.flags.contains(tf_supports_packages) || !target_info.flags.contains(tf_supports_hidden_symbols))
    return;
  if (sym->typ == procsym) {
    if (hidden_routine(def) && current_routine_is_global())
      current_procinfo->add_local_ref_def(cast<tprocdef>(def));
  } else if (tstaticvarsym* v = hidden_static_var(sym); v && current_routine_is_global()) {
    current_procinfo->add_local_ref_sym(v);
  }
}

}  // namespace

void addsymref(tsym* sym) { addsymref(sym, nullptr); }

// def is the overload in use, when the caller knows it. Without it a routine symbol is counted as
// usual, but record_local_reference cannot tell which routine is meant and records none.
void addsymref(tsym* sym, tdef* def) {
  if (!do_countsymuse()) return;
  sym->increfcount();
  const TSymtable* ust = unit_level_table(sym);
  count_unit_use(sym, ust);
  record_local_reference(sym, def, ust);
}

// --- visibility

bool is_owned_by(const tdef* def, const tdef* owning_type) {
  while (def) {
    if (def == owning_type) return true;
    const TSymtable* st = def->owner;
    // The climb ends at a routine's tables, so a type declared inside a method does not count as
    // nested in the method's class. A type counts as owned by itself, since the comparison is made
    // before the first step outwards.
    if (!st || st->kind == local_table || st->kind == para_table || !st->owner_def) return false;
    def = cast<tdef>(st->owner_def);
  }
  return false;
}

// Indexed by operator token, so the order has to match that of ttoken. The routines of an operator
// are entered in the symbol tables under these texts, and the operator searches look them up by
// the same strings.
const std::array<std::string_view, 34> overloaded_names = {
    "error", "plus", "minus", "star", "slash", "equal", "greater", "lower", "greater_or_equal", "lower_or_equal",
    "not_equal", "sym_diff", "starstar", "as", "in", "is", "or", "and", "div", "mod", "not", "shl", "shr", "xor",
    "assign", "explicit", "enumerator", "initialize", "finalize", "addref", "copy", "inc", "dec", ""};

namespace {

// What the visibility rules look at.
struct tvisibilityquery {
  const TSymtable* member_table;
  const tdef* owning_type;
  // The table in which owning_type is declared; a specialization's is
  // found outside the local and parameter tables it was made in.
  const TSymtable* declaring_table;
  const tabstractrecorddef* context;
  const tabstractrecorddef* csd;  // current_structdef
};

const TSymtable* declaring_table_of(const tdef* owning_type) {
  const TSymtable* st = owning_type ? owning_type->owner : nullptr;
  // A specialization made inside a routine sits in that routine's table, which says nothing about
  // where its type may be accessed. The climb finds the enclosing table that the visibility rules
  // can judge.
  if (is_specialized(owning_type))
    while (st && (st->kind == local_table || st->kind == para_table) && st->owner_def) st = st->owner_def->owner;
  return st;
}

bool belongs_to_current_module(const tdef* def) { return def && def->owner && def->owner->iscurrentunit(); }

bool current_unit_table(const TSymtable* st) { return is_unit_table(st) && st->iscurrentunit(); }

bool declared_in_current_module(const tdef* def) {
  const TSymtable* st = def ? def->owner : nullptr;
  return (is_unit_table(st) || is_struct_table(st)) && st->iscurrentunit();
}

bool helper_extends_related(const tdef* helper, const tdef* owning_type) {
  if (!is_objectpascal_helper(helper)) return false;
  const tdef* ext = cast<tobjectdef>(helper)->extended_def;
  return ext && def_is_related(ext, owning_type);
}

// The record or object a routine is a method of.
const tdef* method_struct(const tprocdef* pd) {
  if (pd->struct_) return pd->struct_;
  return struct_of(pd->owner);
}

// Inside a specialized method of current_structdef, or while
// current_structdef specializes a generic of the member's module.
bool specialized_access(const tvisibilityquery& q) {
  // A specialization may be compiled in a module other than its generic's, yet its body was
  // written where private members of that module were accessible. Without this rule such code
  // would be refused in the module that specializes it.
  if (!q.csd) return false;
  const tprocdef* pd = current_procdef();
  if (is_specialized(pd) && method_struct(pd) == q.csd) return true;
  return is_specialized(q.csd) && generic_declared_in(q.csd, q.member_table->module_id);
}

bool nested_in_owner(const tvisibilityquery& q) { return q.csd && is_owned_by(q.csd, q.owning_type); }

// The private parts of types nested in records and objects.
bool nested_private_visible(const tvisibilityquery& q) {
  // For a type declared inside another structure, the declaring table is not a unit table, so the
  // simple unit test fails. Access is then decided by current_structdef: the type itself, or a
  // structure of the module being compiled.
  return is_struct_table(q.declaring_table) && q.csd && (q.csd == q.owning_type || belongs_to_current_module(q.csd));
}

bool outside_structs_of_owners_module(const tvisibilityquery& q) {
  return !q.csd && belongs_to_current_module(q.owning_type);
}

bool strict_private_visible(const tvisibilityquery& q) { return nested_in_owner(q); }

bool private_visible(const tvisibilityquery& q) {
  // Private is a matter of the unit, not of the class: code anywhere in the declaring unit has
  // access. The remaining alternatives cover nested types, code outside structures, and
  // specializations.
  return current_unit_table(q.declaring_table) || nested_private_visible(q) || outside_structs_of_owners_module(q) ||
         specialized_access(q);
}

// Access needs code inside the owning type or a type nested in it, or a context descended from the
// owner with current_structdef in turn related to that context. Being in the same unit is not
// enough, in contrast to the plain protected rule.
bool strict_protected_visible(const tvisibilityquery& q) {
  return nested_in_owner(q) ||
         (q.context && q.csd && def_is_related(q.context, q.owning_type) && def_is_related(q.csd, q.context)) ||
         helper_extends_related(q.context, q.owning_type) || helper_extends_related(q.csd, q.owning_type);
}

bool protected_visible(const tvisibilityquery& q) {
  return current_unit_table(q.declaring_table) ||
         (declared_in_current_module(q.context) && def_is_related(q.context, q.owning_type)) ||
         nested_private_visible(q) || outside_structs_of_owners_module(q) ||
         helper_extends_related(q.context, q.owning_type) || specialized_access(q);
}

bool always_visible(const tvisibilityquery&) { return true; }

using tvisibilityrule = bool (*)(const tvisibilityquery&);

// By tvisibility; hidden and none have no rule.
constexpr tvisibilityrule visibility_rules[] = {nullptr,          strict_private_visible, private_visible,
                                                strict_protected_visible, protected_visible, always_visible,
                                                always_visible,   nullptr};

}  // namespace

bool is_visible_for_object(const TSymtable* member_table, tvisibility vis, const tabstractrecorddef* context) {
  // The rules judge members of records and objects only. Callers holding an arbitrary symbol must
  // test its table first, as member_visible does.
  if (!is_struct_table(member_table)) internalerror(200810285);
  // The bound check keeps an out-of-range visibility from reading past the table; it ends in the
  // same internal error as the two values without a rule.
  const tvisibilityrule rule = vis < std::size(visibility_rules) ? visibility_rules[vis] : nullptr;
  if (!rule) internalerror(2019050702);
  const auto* owning_type = cast_or_null<tdef>(member_table->owner_def);
  return rule({member_table, owning_type, declaring_table_of(owning_type), context, current_structdef});
}

bool is_visible_for_object(const tprocdef* pd, const tabstractrecorddef* context) {
  return is_visible_for_object(pd->owner, pd->visibility, context);
}

bool is_visible_for_object(const tsym* sym, const tabstractrecorddef* context) {
  if (const auto* ps = dyn_cast<tprocsym>(sym)) {
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      auto* pd = ps->procdeflist.at<tprocdef>(i);
      // A routine symbol is as visible as its most accessible overload. The list can contain
      // overloads declared in other tables, and these are skipped because the question concerns
      // the members of this symbol's own table.
      if (pd->owner == sym->owner && is_visible_for_object(pd, context)) return true;
    }
    return false;
  }
  return is_visible_for_object(sym->owner, sym->visibility, context);
}

// --- ownership and generics

bool sym_is_owned_by(const tsym* sym, const TSymtable* st) {
  while (sym) {
    if (sym->owner == st) return true;
    const tabstractrecorddef* outer = struct_of(sym->owner);
    // The climb goes through the type symbols of the enclosing structures. For a field of a record
    // declared in a unit, the record's table is tried first and the unit's table next. A structure
    // without a type symbol ends it.
    sym = outer ? outer->typesym : nullptr;
  }
  return false;
}

namespace {

// The outermost generic that def is (nested in).
const tdef* outermost_generic(const tdef* def) {
  // The step outwards is taken while the enclosing definition is itself generic, so a definition
  // outside generics is returned unchanged. Two such definitions belong to the same generic only
  // when they are the same one.
  for (const tdef* outer = enclosing_def(def); outer && outer->defoptions.contains(df_generic);
       outer = enclosing_def(outer))
    def = outer;
  return def;
}

// A name up to its first '$' (the generic's parameter count and the like).
std::string_view before_dollar(std::string_view name) { return name.substr(0, name.find('$')); }

}  // namespace

bool defs_belong_to_same_generic(const tdef* def1, const tdef* def2) {
  if (!def1 || !def2) return false;
  return outermost_generic(def1) == outermost_generic(def2);
}

tdef* get_generic_in_hierarchy_by_name(const tsym* sym, tdef* def) {
  if (!is_record_or_object(def)) internalerror(2012051501);
  const std::string name = upper(sym->getrealname());
  for (tdef* d = def; is_record_or_object(d); d = enclosing_def(d))
    if (before_dollar(cast<tabstractrecorddef>(d)->upper_name) == name) return d;
  return nullptr;
}

bool return_specialization_of_generic(tdef* inner, const tdef* generic, tdef*& found_def) {
  if (!is_record_or_object(inner)) internalerror(2012051601);
  found_def = nullptr;
  // The innermost enclosing type counts too, as the walk starts with it. A null generic matches
  // nothing, although a type that was not specialized also has a null genericdef.
  for (tdef* d = inner; is_record_or_object(d); d = enclosing_def(d))
    if (generic && cast<tstoreddef>(d)->genericdef == generic) {
      found_def = d;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------------------
// Member, helper, Objective-C and operator searches

const ttoken managementoperator2tok[5] = {tok_none, tok_op_initialize, tok_op_finalize, tok_op_addref, tok_op_copy};

namespace {

// A member of def's own table that is visible for context, counted unless
// sf_no_use_count.
bool member_search(tabstractrecorddef* def, const tabstractrecorddef* context, const THashedIDString& id,
                   TSYMBOL_SEARCH_FLAGS flags, tsym*& srsym, TSymtable*& srsymtable) {
  TSymtable* st = def->symtable.get();
  tsym* sym = find_in(st, id);
  // This looks in one table and leaves ancestors to the caller. On failure the outputs are not
  // touched, so callers that report a failure clear them themselves.
  if (!sym || !is_visible_for_object(sym, context)) return false;
  if (!flags.contains(sf_no_use_count)) addsymref(sym);
  return found(sym, st, srsym, srsymtable);
}

// --- helpers of a type

bool helper_declared_in_unit(const tobjectdef* helper) { return is_unit_table(helper->owner); }

// A helper declared in a unit is visible wherever it is registered; one
// nested in a record or object as its type symbol is.  (A helper of a
// routine's table is registered only while that table is open.)
bool helper_visible(const tobjectdef* helper, const tabstractrecorddef* context) {
  if (helper_declared_in_unit(helper) || !is_struct_table(helper->owner)) return true;
  return helper->typesym && is_visible_for_object(helper->typesym, context);
}

tobjectdef* last_visible_helper(tdef* pd, const tabstractrecorddef* context) {
  TJXObjectList* list = get_objectpascal_helpers(pd);
  if (!list) return nullptr;
  // Starting at the end finds the helper registered last. One that is not visible from the context
  // is passed over, so an earlier helper can still apply.
  for (int32_t i = list->count() - 1; i >= 0; --i) {
    auto* helper = list->at<tobjectdef>(i);
    if (helper_visible(helper, context)) return helper;
  }
  return nullptr;
}

// A routine symbol counts when one of its overloads is visible; the result
// is that overload's symbol and table.
bool visible_overload(tprocsym* ps, const tabstractrecorddef* context, tsym*& srsym, TSymtable*& srsymtable) {
  for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
    auto* pd = ps->procdeflist.at<tprocdef>(i);
    if (is_struct_table(pd->owner) && is_visible_for_object(pd, context))
      return found(pd->procsym ? pd->procsym : ps, pd->owner, srsym, srsymtable);
  }
  return false;
}

// The name in one helper or its parent helpers.
bool one_helper_search(tobjectdef* helper, const tabstractrecorddef* context, const THashedIDString& id,
                       tsym*& srsym, TSymtable*& srsymtable) {
  for (tobjectdef* h = helper; h; h = h->parent) {
    TSymtable* st = h->symtable.get();
    tsym* sym = find_in(st, id);
    if (!sym) continue;
    switch (sym->typ) {
      case fieldvarsym:
      case typesym:
      case constsym:
      case enumsym:
      case propertysym:
      case undefinedsym:
        return found(sym, st, srsym, srsymtable);
      case procsym:
        // When no overload is visible from the context, the loop goes on to the parent helper,
        // where an accessible routine of the same name may exist.
        if (visible_overload(cast<tprocsym>(sym), context, srsym, srsymtable)) return true;
        break;
      default:
        internalerror(2014041101);
    }
  }
  return false;
}

// The name in every visible helper of pd, from the last registered.
bool all_helpers_search(tdef* pd, const tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                        TSymtable*& srsymtable) {
  TJXObjectList* list = get_objectpascal_helpers(pd);
  if (!list) return false;
  for (int32_t i = list->count() - 1; i >= 0; --i) {
    auto* helper = list->at<tobjectdef>(i);
    if (helper_visible(helper, context) && one_helper_search(helper, context, id, srsym, srsymtable)) return true;
  }
  return false;
}

bool multihelpers() { return current_settings.modeswitches.contains(m_multihelpers); }

// The helper search; count is false for the lookups that count nothing.
bool helpers_search(tdef* pd, const tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                    TSymtable*& srsymtable, bool count) {
  not_found(srsym, srsymtable);
  bool hit;
  // With several helpers allowed, each visible one is tried until one has the name. Otherwise a
  // single helper is in force: if it and its parents lack the name, the search fails, even when an
  // earlier helper has it.
  if (multihelpers()) {
    hit = all_helpers_search(pd, context, id, srsym, srsymtable);
  } else {
    tobjectdef* helper = last_visible_helper(pd, context);
    hit = helper && one_helper_search(helper, context, id, srsym, srsymtable);
  }
  if (!hit) return not_found(srsym, srsymtable);
  if (count) {
    if (srsym->typ == procsym) note_static_table_use(srsym);
    addsymref(srsym);
  }
  return true;
}

// --- Objective-C

constexpr std::string_view objc_method_prefix = "CH$";

// The routine symbol of Objective-C methods of a selector in st; such
// entries live only in unit tables (else internal error misplaced).
tprocsym* objc_method_entry(const TSymtable* st, const THashedIDString& id, int64_t misplaced) {
  tsym* sym = find_in(st, id);
  if (!sym) return nullptr;
  if (!is_unit_table(st) || !is_unit_table(sym->owner) || sym->typ != procsym) internalerror(misplaced);
  return cast<tprocsym>(sym);
}

// The class a category method extends, when it is a category method.
tobjectdef* category_extended_class(const tprocdef* pd) {
  const tdef* owner = method_struct(pd);
  return is_objccategory(owner) ? cast<tobjectdef>(owner)->parent : nullptr;
}

// The category method of the selector for cls: a category of cls itself
// first, else of its nearest ancestor.
bool objc_helper_search(tobjectdef* cls, const std::string& s, tsym*& srsym, TSymtable*& srsymtable, bool count) {
  not_found(srsym, srsymtable);
  if (!symtablestack) return false;
  // Methods are filed under the prefix followed by the selector, apart from ordinary names. The
  // key built here has to agree with the one used when they are inserted.
  const THashedIDString id(std::string(objc_method_prefix) + s);
  tobjectdef* best_extended = nullptr;
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    TSymtable* st = item->symtable;
    tprocsym* ps = objc_method_entry(st, id, 2009111505);
    if (!ps) continue;
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      tobjectdef* extended = category_extended_class(ps->procdeflist.at<tprocdef>(i));
      if (!extended || !def_is_related(cls, extended)) continue;
      if (count) note_static_table_use(ps);
      // Take a class C derived from B, and B from A. A category of A is taken at first; one of B
      // found later replaces it, because B is related to A. In the opposite order A does not
      // replace B. An exact match for the class ends both loops.
      if (!best_extended || def_is_related(extended, best_extended)) {
        best_extended = extended;
        found(ps, st, srsym, srsymtable);
      }
      if (extended == cls) break;
    }
    if (best_extended == cls) break;
  }
  if (!srsym) return false;
  if (count) addsymref(srsym);
  return true;
}

// --- classes

// The text a class is known by in its foreign library.
std::string external_text(const tobjectdef* d, bool with_library) {
  const std::string ext = d->external_name.value_or(std::string());
  // With a library the text reads library.name, and a missing library leaves an empty part before
  // the dot. check_external_names asks for this form as soon as one of the two declarations names
  // a library, so a library given on one side only shows up as a difference.
  return with_library ? d->import_library.value_or(std::string()) + "." + ext : ext;
}

const tfileposinfo& declaration_pos(const tdef* d) { return d->typesym ? d->typesym->fileinfo : current_filepos; }

std::string class_name(const tabstractrecorddef* d) {
  return d->typesym ? d->typesym->getrealname() : d->declared_name;
}

// The formal class and its complete declaration must name the same class.
void check_external_names(const tobjectdef* formal, const tobjectdef* full) {
  const bool with_library = formal->import_library || full->import_library;
  const std::string formal_text = external_text(formal, with_library);
  const std::string full_text = external_text(full, with_library);
  if (formal_text == full_text) return;
  messagepos2(declaration_pos(formal), sym_e_invalidexternalname, formal_text, class_name(formal));
  messagepos1(declaration_pos(full), sym_e_completeclassdefinition, full_text);
}

// The complete class a type symbol names for a formal class, or none.
tobjectdef* full_class_for(const tsym* sym, const tobjectdef* formal) {
  const auto* ts = dyn_cast_or_null<ttypesym>(sym);
  auto* cls = ts ? dyn_cast_or_null<tobjectdef>(ts->typedef_) : nullptr;
  if (!cls || is_formal_class(cls)) return nullptr;
  // A complete class of another kind, such as an interface for a formal class, does not count,
  // even though the names agree.
  return cls->objecttype == formal->objecttype ? cls : nullptr;
}

// A class may be searched from context when context is related to it, or
// is a helper of a class related to it.
bool may_search_class_from(const tabstractrecorddef* context, const tobjectdef* cls) {
  if (!context) return false;
  if (def_is_related(context, cls)) return true;
  if (!is_objectpascal_helper(context)) return false;
  const tdef* ext = cast<tobjectdef>(context)->extended_def;
  return ext && ext->typ == objectdef && def_is_related(ext, cls);
}

// Classes whose helpers the class search consults.
bool has_objectpascal_helpers_kind(const tobjectdef* c) {
  return is_class(c) || is_interfacecom(c) || is_interfacecorba(c) || is_dispinterface(c);
}

bool helper_member_search(tobjectdef* helper, tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                          TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags);

// A member of the helpers of a with table's record, class or interface.
bool with_helpers_search(const TSymtable* st, const THashedIDString& id, tsym*& srsym, bool count) {
  auto* owner = cast<tdef>(st->owner_def);
  const auto* cls = dyn_cast<tobjectdef>(owner);
  const bool helped = owner->typ == recorddef || (cls && has_objectpascal_helpers_kind(cls));
  // The helper's own table is dropped. The caller reports the with table in its place, since the
  // member is reached through the with-expression.
  TSymtable* helper_table;
  return helped && helpers_search(owner, visibility_context(st), id, srsym, helper_table, count);
}

// A protocol (or Java interface) and the protocols it inherits.
bool protocol_search(tobjectdef* proto, tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                     TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags) {
  if (member_search(proto, context, id, flags, srsym, srsymtable)) return true;
  if (!proto->implemented_interfaces) return false;
  // Helpers are left out for inherited protocols. The flags are passed by value, so this does not
  // affect the caller.
  flags.exclude(sf_with_helpers);
  for (int32_t i = 0; i < proto->implemented_interfaces->count(); ++i) {
    tobjectdef* inherited = proto->implemented_interfaces->at<TImplementedInterface>(i)->intf_def;
    if (inherited && class_search(inherited, context, id, srsym, srsymtable, flags)) return true;
  }
  return false;
}

bool class_search(tobjectdef* cls, tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                  TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags) {
  not_found(srsym, srsymtable);
  // The original definition is kept because cls may be replaced by the complete class in the next
  // line; the search for category methods at the end starts from the one the caller gave.
  tobjectdef* const searched = cls;
  if (is_formal_class(cls)) cls = find_real_class_definition(cls, true);
  // The caller must supply a context that is related to the class or extends a relative of it. A
  // context without that relation, null included, is a mistake in the calling code and not a
  // failed search.
  if (!may_search_class_from(context, cls)) internalerror(200811161);
  if (is_objcprotocol(cls) || is_javainterface(cls)) return protocol_search(cls, context, id, srsym, srsymtable, flags);
  if (is_objectpascal_helper(cls))
    return helper_member_search(cls, context, id, srsym, srsymtable, flags - TSYMBOL_SEARCH_FLAGS{sf_inherited});
  for (tobjectdef* c = cls; c; c = c->parent) {
    // At each level the helpers come before the class's own members, and both before the parent. A
    // helper of the class therefore wins over its member, and that member wins over a helper of an
    // ancestor.
    if (flags.contains(sf_with_helpers) && has_objectpascal_helpers_kind(c) &&
        helpers_search(c, context, id, srsym, srsymtable, true))
      return true;
    if (member_search(c, context, id, flags, srsym, srsymtable)) return true;
  }
  // Methods that categories add.
  if (is_objcclass(searched)) return objc_helper_search(searched, std::string(id.id()), srsym, srsymtable, true);
  return false;
}

bool helper_member_search(tobjectdef* helper, tabstractrecorddef* context, const THashedIDString& id, tsym*& srsym,
                          TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags) {
  not_found(srsym, srsymtable);
  if (!is_objectpascal_helper(helper)) internalerror(2011030101);
  // An inherited call skips the helper's own members and starts with the extended type. Without
  // the flag the order is: helper, extended type, parent helpers, ancestors of the extended class,
  // and finally the other helpers if several may be active.
  if (!flags.contains(sf_inherited) && member_search(helper, context, id, flags, srsym, srsymtable)) return true;
  tdef* ext = helper->extended_def;
  if (is_record_or_object(ext) &&
      member_search(cast<tabstractrecorddef>(ext), context, id, flags, srsym, srsymtable))
    return true;
  for (tobjectdef* h = helper->parent; h; h = h->parent)
    if (member_search(h, context, id, flags, srsym, srsymtable)) return true;
  // The extended class itself was searched above; its ancestors with their
  // helpers now.
  if (is_class(ext))
    if (tobjectdef* p = cast<tobjectdef>(ext)->parent;
        p && class_search(p, context, id, srsym, srsymtable, flags + TSYMBOL_SEARCH_FLAGS{sf_with_helpers}))
      return true;
  // The helper being declared may not have its extended type yet, in which case there is nothing
  // more to search. A missing type in another situation is an internal error.
  if (!multihelpers() || (helper == current_structdef && !ext)) return false;
  if (!ext) internalerror(2019110101);
  if (!all_helpers_search(ext, context, id, srsym, srsymtable)) return not_found(srsym, srsymtable);
  if (!flags.contains(sf_no_use_count)) addsymref(srsym);
  return true;
}

// The parent of an object; none for a record.
tobjectdef* object_parent(const tabstractrecorddef* d) {
  const auto* od = dyn_cast<tobjectdef>(d);
  return od ? od->parent : nullptr;
}

// A member of a record or object and its ancestors, whatever its visibility.
tsym* struct_member_search(tabstractrecorddef* pd, const THashedIDString& id) {
  while (pd) {
    if (tsym* sym = find_in(pd->symtable.get(), id)) return sym;
    pd = object_parent(pd);
  }
  return nullptr;
}

// The default property of a table (the last one declared), or none.
tpropertysym* default_property_in(TSymtable* st) {
  if (!st) return nullptr;
  auto* stored = cast<tstoredsymtable>(st);
  tsym* found_sym = nullptr;
  for (int32_t i = 0; i < st->symbols.count(); ++i) stored->testfordefaultproperty(st->symbols.at<tsym>(i), found_sym);
  return cast_or_null<tpropertysym>(found_sym);
}

// The first routine definition of cls and its ancestors that matches.
template <class Match>
bool message_handler_search(tobjectdef* cls, Match matches, tprocdef*& pd, tsym*& srsym, TSymtable*& srsymtable) {
  pd = nullptr;
  not_found(srsym, srsymtable);
  if (is_formal_class(cls)) cls = find_real_class_definition(cls, true);
  for (tobjectdef* c = cls; c; c = c->parent) {
    TSymtable* st = c->symtable.get();
    // Handlers are identified by their message and not by name, so the walk goes over the
    // definitions. The nearest class wins, which lets a descendant replace the handler of an
    // ancestor. A definition without a symbol is still a hit, with srsym left null.
    for (int32_t i = 0; i < st->defs.count(); ++i) {
      auto* d = dyn_cast<tprocdef>(st->defs.at<tdef>(i));
      if (!d || !matches(d)) continue;
      pd = d;
      if (pd->procsym) addsymref(pd->procsym);
      return found(pd->procsym, st, srsym, srsymtable);
    }
  }
  return false;
}

}  // namespace

bool searchsym_in_class(tobjectdef* cls, tabstractrecorddef* context, const std::string& s, tsym*& srsym,
                        TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags) {
  return class_search(cls, context, THashedIDString(s), srsym, srsymtable, flags);
}

bool searchsym_in_record(tabstractrecorddef* rec, const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  const THashedIDString id(s, THashedIDString::tborrowed{});
  // Helpers come before the record's own members, as in the class search. On failure member_search
  // leaves the outputs alone, so not_found clears them.
  if (helpers_search(rec, rec, id, srsym, srsymtable, true)) return true;
  return member_search(rec, rec, id, {}, srsym, srsymtable) || not_found(srsym, srsymtable);
}

bool searchsym_in_helper(tobjectdef* helper, tabstractrecorddef* context, const std::string& s, tsym*& srsym,
                         TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags) {
  if (!helper) internalerror(2026122928);
  return helper_member_search(helper, context, THashedIDString(s), srsym, srsymtable, flags);
}

TJXObjectList* get_objectpascal_helpers(tdef* pd) {
  // Most lookups end here when no helper is registered, before a key is built. The list returned
  // belongs to the module; callers must not delete it, and it can change when tables are pushed or
  // popped.
  if (!pd || !current_module || current_module->helper_lists.count() == 0) return nullptr;
  // A generic parameter with a constraint stands for its class constraint.
  if (pd->defoptions.contains(df_genconstraint)) {
    auto* constraint = dyn_cast<tobjectdef>(pd);
    if (!constraint) return nullptr;
    pd = constraint->parent;
    if (!pd) return nullptr;
  }
  if (auto* rd = dyn_cast<tabstractrecorddef>(pd); rd && rd->upper_name.empty()) return nullptr;
  // Types without a name have no helpers to look up. Types declared in a routine are excluded
  // below, after climbing out of enclosing structures to the table that decides.
  if (!pd->typesym) return nullptr;
  const TSymtable* st = pd->owner;
  while (is_struct_table(st) && st->owner_def) st = st->owner_def->owner;
  if (st && st->kind == local_table) return nullptr;
  return static_cast<TJXObjectList*>(current_module->helper_lists.find(generate_objectpascal_helper_key(pd)));
}

bool search_last_objectpascal_helper(tdef* pd, const tabstractrecorddef* context, tobjectdef*& odef) {
  odef = last_visible_helper(pd, context);
  return odef != nullptr;
}

bool search_objectpascal_helper(tdef* pd, const tabstractrecorddef* context, const std::string& s, tsym*& srsym,
                                TSymtable*& srsymtable) {
  return helpers_search(pd, context, THashedIDString(s), srsym, srsymtable, true);
}

tsym* search_struct_member(tabstractrecorddef* pd, const std::string& s) {
  if (!pd) return nullptr;
  if (is_formal_class(pd)) pd = find_real_class_definition(cast<tobjectdef>(pd), false);
  const THashedIDString id(s, THashedIDString::tborrowed{});
  tsym* sym;
  TSymtable* st;
  // Nothing is counted as used here, since the duplicate check of object tables asks through this
  // function. Visibility is not tested for the members of the structure and its ancestors; a
  // caller that cares has to test the result.
  if (helpers_search(pd, pd, id, sym, st, false)) return sym;
  if (tsym* member = struct_member_search(pd, id)) return member;
  if (is_objcclass(pd) && objc_helper_search(cast<tobjectdef>(pd), s, sym, st, false)) return sym;
  return nullptr;
}

tsym* search_struct_member_no_helper(tabstractrecorddef* pd, const std::string& s) {
  return struct_member_search(pd, THashedIDString(s));
}

tpropertysym* search_default_property(tabstractrecorddef* pd) {
  // A default property in the active helper, or in a parent of it, takes precedence over one of
  // the type and its ancestors.
  for (tobjectdef* helper = last_visible_helper(pd, nullptr); helper; helper = helper->parent)
    if (tpropertysym* p = default_property_in(helper->symtable.get())) return p;
  for (tabstractrecorddef* d = pd; d; d = object_parent(d))
    if (tpropertysym* p = default_property_in(d->symtable.get())) return p;
  return nullptr;
}

bool searchsym_in_class_by_msgint(tobjectdef* cls, int32_t msgid, tprocdef*& pd, tsym*& srsym,
                                  TSymtable*& srsymtable) {
  return message_handler_search(
      cls,
      [msgid](const tprocdef* d) { return d->routine_options.contains(po_message_int) && d->messageinf_i == msgid; },
      pd, srsym, srsymtable);
}

bool searchsym_in_class_by_msgstr(tobjectdef* cls, const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  tprocdef* pd;
  return message_handler_search(
      cls,
      [&s](const tprocdef* d) { return d->routine_options.contains(po_message_string) && d->messageinf_str == s; },
      pd, srsym, srsymtable);
}

bool search_objc_helper(tobjectdef* cls, const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  return objc_helper_search(cls, s, srsym, srsymtable, true);
}

bool search_objc_method(const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  not_found(srsym, srsymtable);
  if (!symtablestack) return false;
  const THashedIDString id(std::string(objc_method_prefix) + s);
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    tprocsym* ps = objc_method_entry(item->symtable, id, 2009112005);
    if (!ps || ps->procdeflist.count() == 0) continue;
    tprocdef* first = ps->procdeflist.at<tprocdef>(0);
    // Any class will do here: the first table on the stack that has the selector decides, and its
    // first definition supplies the symbol. Related classes are not considered, unlike in the
    // category search.
    tsym* sym = first->procsym ? first->procsym : ps;
    note_static_table_use(sym);
    addsymref(sym);
    return found(sym, item->symtable, srsym, srsymtable);
  }
  return false;
}

tobjectdef* find_real_class_definition(tobjectdef* pd, bool report) {
  while (pd->defoptions.contains(df_unique) && pd->parent) pd = pd->parent;
  if (!is_formal_class(pd)) return pd;
  // The symbol's key is used when there is one; a formal class without a type symbol is looked up
  // by the key made from its declared name.
  const THashedIDString id(pd->typesym ? pd->typesym->getname() : symbol_key(pd->declared_name));
  if (symtablestack)
    for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
      TSymtable* st = item->symtable;
      if (st->kind == record_table || st->kind == para_table) continue;
      tsym* sym = find_in(st, id);
      tobjectdef* full = full_class_for(sym, pd);
      if (!full) continue;
      // A forward declaration may not have its external name yet, so comparing the names would
      // report differences that disappear once it is completed.
      if (!full->object_options.contains(oo_is_forward)) check_external_names(pd, full);
      note_static_table_use(sym);
      addsymref(sym);
      return full;
    }
  if (report) message1(sym_e_nofulldefinitionformally, class_name(pd));
  // Without a complete declaration the formal class itself is returned and not null. Callers that
  // need a complete class have to test the result, whether or not they asked for the message.
  return pd;
}

// --- operators

namespace {

// The member tables of the records and objects converted, open for the
// duration of an operator search (popped in reverse order).
class toperatorscope {
 public:
  // Operators declared inside a record are found by the ordinary walk over the stack, so the
  // tables of both types are pushed for the time of the search. to is opened last and is therefore
  // searched first. When both are the same record its table is pushed twice and popped twice.
  toperatorscope(tdef* from, tdef* to) {
    open(from);
    open(to);
  }
  ~toperatorscope() {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) symtablestack->pop(*it);
  }
  // A copy would pop the same tables a second time, so copying is ruled out.
  toperatorscope(const toperatorscope&) = delete;
  toperatorscope& operator=(const toperatorscope&) = delete;

 private:
  void open(tdef* d) {
    if (!symtablestack || !is_record_or_object(d)) return;
    TSymtable* st = cast<tabstractrecorddef>(d)->symtable.get();
    if (!st) return;
    symtablestack->push(st);
    opened_.push_back(st);
  }
  std::vector<TSymtable*> opened_;
};

// Asks an operator's routine symbol for its best overload from -> to.
using toperatorrating = tprocdef* (*)(tprocsym* ps, tdef* from, tdef* to, tequaltype& eq, bool isexplicit);

tprocdef* rate_assignment(tprocsym* ps, tdef* from, tdef* to, tequaltype& eq, bool isexplicit) {
  return ps->find_procdef_assignment_operator(from, to, eq, isexplicit);
}

tprocdef* rate_enumerator(tprocsym* ps, tdef* from, tdef* to, tequaltype& eq, bool) {
  return ps->find_procdef_enumerator_operator(from, to, eq);
}

struct toperatorsearch {
  ttoken op;
  int64_t not_a_routine;  // internal error for another kind of symbol under the name
  toperatorrating rate;
  bool isexplicit;
  // An implicit conversion to a short string of a declared length other
  // than 255: a string[255] result wins at once, several results of other
  // lengths are ambiguous, and no level ends the walk.
  bool shortstring_rule;
};

bool is_shortstring255(const tdef* d) { return is_shortstring(d) && cast<tstringdef>(d)->len == 255; }

// The best candidate of the whole stack: the strictly best level wins, so
// the first of equals stays; the exact level ends the walk.
tprocdef* operator_search(const toperatorsearch& search, tdef* from, tdef* to) {
  if (!symtablestack) return nullptr;
  const THashedIDString id(overloaded_names[search.op]);
  tprocdef* best = nullptr;
  tequaltype besteq = te_incompatible;
  int32_t shortstring_results = 0;
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    // The same probe is made in each table, so operators of nearer tables are seen first. An
    // operator of that name that has no overload for these types does not end the walk.
    tsym* sym = find_in(item->symtable, id);
    if (!sym) continue;
    if (sym->typ != procsym) internalerror(search.not_a_routine);
    tequaltype eq = te_incompatible;
    tprocdef* pd = search.rate(cast<tprocsym>(sym), from, to, eq, search.isexplicit);
    if (!pd) continue;
    if (search.shortstring_rule && is_shortstring(pd->result_def)) {
      if (is_shortstring255(pd->result_def)) {
        best = pd;
        break;
      }
      // Results of two other declared lengths, say 20 and 30, give no ground for choosing between
      // them, so the count decides at the end. This is also why an exact match does not stop the
      // walk under this rule.
      ++shortstring_results;
    }
    // Only a strictly better level replaces the candidate. A result rated incompatible cannot win,
    // since the search starts at that level.
    if (eq > besteq) {
      best = pd;
      besteq = eq;
    }
    if (eq == te_exact && !search.shortstring_rule) break;
  }
  return search.shortstring_rule && shortstring_results > 1 ? nullptr : best;
}

// The explicit and the assign operator are searched the same way, with
// the same internal error for another kind of symbol under the name.
tprocdef* assignment_search(ttoken op, bool isexplicit, bool shortstring_rule, tdef* from, tdef* to) {
  return operator_search({op, 200402031, rate_assignment, isexplicit, shortstring_rule}, from, to);
}

}  // namespace

tprocdef* search_assignment_operator(tdef* from, tdef* to, bool isexplicit) {
  toperatorscope scope(from, to);
  // An explicit conversion tries the explicit operators first and falls back on the assignment
  // operators. isexplicit is passed on to the fallback, so the overload rating still knows how the
  // conversion was written. The scope spans both searches.
  if (isexplicit)
    if (tprocdef* pd = assignment_search(tok_op_explicit, true, false, from, to)) return pd;
  const bool shortstring_rule = is_shortstring(to) && !is_shortstring255(to);
  return assignment_search(tok_assign, isexplicit, shortstring_rule, from, to);
}

tprocdef* search_enumerator_operator(tdef* from, tdef* to) {
  // No scope is opened here, so the tables already on the stack are the ones searched. The
  // remaining steps are those of the conversion operators.
  return operator_search({tok_op_enumerator, 200910241, rate_enumerator, false, false}, from, to);
}

tprocdef* search_management_operator(tmanagementoperator op, tdef* pd) {
  const ttoken tok = op < std::size(managementoperator2tok) ? managementoperator2tok[op] : tok_none;
  // The range test relies on the four management operators being adjacent among the tokens. It
  // also refuses tok_none, which stands for the empty operator and for a value outside the table.
  if (tok < tok_op_initialize || tok > tok_op_copy) internalerror(201602280);
  if (!is_record(pd)) internalerror(201602281);
  tsym* sym = find_in(cast<trecorddef>(pd)->symtable.get(), THashedIDString(overloaded_names[tok]));
  if (!sym) return nullptr;
  if (sym->typ != procsym) internalerror(201602282);
  // The lookup is confined to the record's own table. Null means the record does not declare the
  // operator, which callers that know better treat as an internal error.
  return cast<tprocsym>(sym)->find_procdef_bytype(potype_operator);
}

// --- the system unit

namespace {

tsym* system_symbol(const std::string& s) {
  return systemunit ? cast_or_null<tsym>(systemunit->find(s)) : nullptr;
}

}  // namespace

ttypesym* search_system_type(const std::string& s) {
  ttypesym* sym = try_search_system_type(s);
  if (!sym) message1(cg_f_cannotfindsystemtype, s);
  return sym;
}

ttypesym* try_search_system_type(const std::string& s) {
  tsym* sym = system_symbol(s);
  if (!sym) return nullptr;
  auto* ts = dyn_cast<ttypesym>(sym);
  // A missing name is left to the caller without a message, but a name that turns out not to be a
  // type is reported even by the trying version.
  if (!ts) message1(cg_f_cannotfindsystemtype, s);
  return ts;
}

ttypesym* try_search_current_module_type(const std::string& s) {
  // One leading '$' is dropped, so $abc is looked up as abc. A name consisting of other characters
  // is used as it stands, and the empty name is tested first because its first character is read.
  const std::string key = !s.empty() && s[0] == '$' ? s.substr(1) : s;
  tsym* sym;
  TSymtable* st;
  if (!searchsym_in_module(current_module, key, sym, st)) return nullptr;
  if (sym->typ != typesym) internalerror(2014091207);
  return cast<ttypesym>(sym);
}

tprocdef* search_system_proc(const std::string& s) {
  tsym* sym = system_symbol(s);
  // The system unit declares its compiler routines under their names as
  // written; compiling it, they are also found upper-cased.
  if (!sym && current_settings.module_switches.contains(ms_compilesystem)) sym = system_symbol(upper(s));
  auto* ps = dyn_cast_or_null<tprocsym>(sym);
  if (!ps || ps->procdeflist.count() == 0) {
    message1(cg_f_unknowncompilerproccheck, s);
    return nullptr;
  }
  // Compiler routines are expected to have one relevant definition, and the first in the list is
  // returned. A symbol without definitions is treated like a missing one, which also keeps this
  // access in range.
  return ps->procdeflist.at<tprocdef>(0);
}

void write_system_parameter_lists(const std::string& s) {
  tsym* sym = system_symbol(s);
  if (!sym || sym->typ != procsym) internalerror(2016060302);
  cast<tprocsym>(sym)->write_parameter_lists(nullptr);
}

// ---------------------------------------------------------------------------
// Macros

tsym* search_macro(const std::string& s) {
  const THashedIDString hashedid(s, THashedIDString::tborrowed{});
  // The module's own macros come first, so an undefined macro in this table hides a defined one of
  // the same name on the stack. undef_system_macro builds on that.
  if (current_module && current_module->local_macros)
    if (TSymEntry* sym = current_module->local_macros->findwithhash(hashedid)) return cast<tsym>(sym);
  if (macrosymtablestack)
    for (psymtablestackitem item = macrosymtablestack->stack(); item; item = item->next.get())
      if (TSymEntry* sym = item->symtable->findwithhash(hashedid)) return cast<tsym>(sym);
  return nullptr;
}

bool defined_macro(const std::string& s) {
  auto* mac = dyn_cast_or_null<tmacro>(search_macro(s));
  if (!mac) return false;
  // Asking whether a macro is defined counts as using it, even when the answer is no.
  mac->is_used = true;
  return mac->defined;
}

namespace {

// The macro of the upper-cased name, created when missing.
tmacro* get_system_macro(const std::string& name) {
  const std::string key = upper(name);
  if (auto* mac = dyn_cast_or_null<tmacro>(search_macro(key))) return mac;
  // While a module with macros of its own is compiled, new macros belong to it; before that they
  // go to the initial table and hold for later modules too.
  TSymtable* st = current_module && current_module->local_macros ? current_module->local_macros.get()
                                                                  : initialmacrosymtable.get();
  // No table before initsymtable.
  if (!st) internalerror(2026122104);
  // The macro is owned here until insert has taken it into the table, which owns it from then on.
  // The pointer returned is for use, not for deletion.
  auto mac = std::make_unique<tmacro>(key);
  st->insert(mac.get());
  return mac.release();
}

void set_macro_value(tmacro* mac, const std::string& value, bool compvar) {
  mac->is_compiler_var = compvar;
  message2(parser_cl_macroset, mac->getname(), value);
  mac->buftext = value;
  mac->defined = true;
}

}  // namespace

void def_system_macro(const std::string& name) {
  if (name.empty()) internalerror(2004121202);
  tmacro* mac = get_system_macro(name);
  message1(parser_cl_macrodefined, mac->getname());
  // Only the defined mark is set. A text that the macro had before stays as it is, in contrast to
  // set_macro_value, which replaces it.
  mac->defined = true;
}

void set_system_macro(const std::string& name, const std::string& value) {
  if (name.empty()) internalerror(2004121203);
  set_macro_value(get_system_macro(name), value, false);
}

void set_system_compvar(const std::string& name, const std::string& value) {
  if (name.empty()) internalerror(2004121204);
  set_macro_value(get_system_macro(name), value, true);
}

void undef_system_macro(const std::string& name) {
  if (name.empty()) internalerror(2004121205);
  tsym* sym = search_macro(upper(name));
  auto* mac = dyn_cast_or_null<tmacro>(sym);
  // Undefining an unknown macro has no effect and is not an error.
  if (!mac) return;
  // While a module is compiled, a macro of another table (the initial one:
  // the command line's mode macro, say) is hidden by an undefined one in the
  // module's own table, as the UNDEF directive does: a unit's mode directive
  // must not undefine it for the modules compiled after it.
  if (current_module && current_module->local_macros && sym->owner != current_module->local_macros.get()) {
    auto hiding = std::make_unique<tmacro>(upper(name));
    current_module->local_macros->insert(hiding.get());
    mac = hiding.release();
  }
  message1(parser_cl_macroundefined, mac->getname());
  mac->defined = false;
  mac->is_compiler_var = false;
  // The text goes along with the definition, so defining the name again later does not bring the
  // old value back.
  mac->buftext.reset();
}

void symtable_initialization() {
  // Lower layers switch system macros through this hook and need not know the symbol tables. It
  // calls functions that need a macro table, so it must not be used to define one before
  // initsymtable has run, unless a module supplies its own.
  do_setsystemmacro = [](const std::string& name, bool on) {
    if (on)
      def_system_macro(name);
    else
      undef_system_macro(name);
  };
}

}  // namespace zrk
