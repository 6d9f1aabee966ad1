/*
 * Makes and finds the symbols and labels of one module, keeps its lists and constant pools, and
 * hands finished routines to a writer when one can take them. Definitions and references share one
 * lookup, which tries the dictionary and then the table of detached jump labels, so a name
 * referred to early and defined later stays one object. When streaming, routine_done follows a
 * finished routine and finish_stream comes last; written labels are released one call late.
 * TAsmDataDef adds indirect companions to the definition step. The class references decide which
 * call-frame generator and writer a data object gets.
 */
#include "asmlist/aasmdata.h"

#include "asmlist/aasmtai.h"
#include "core/cutils.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"

namespace zrk {

tasmdataclasses asmdataclasses;
tasmdatastate asmdatastate;

// Indexed by tasmlisttype, so a new list kind needs its name at the same position here. The array
// type rejects too many names but not too few: a forgotten one leaves an empty view at the end.
const std::array<std::string_view, tasmlisttype_count> ASMLISTTYPESTR = {"al_begin",
                                                                         "al_stabs",
                                                                         "al_pure_assembler",
                                                                         "al_procedures",
                                                                         "al_globals",
                                                                         "al_const",
                                                                         "al_typedconsts",
                                                                         "al_rotypedconsts",
                                                                         "al_threadvars",
                                                                         "al_imports",
                                                                         "al_exports",
                                                                         "al_resources",
                                                                         "al_rtti",
                                                                         "al_indirectglobals",
                                                                         "al_dwarf_frame",
                                                                         "al_dwarf_info",
                                                                         "al_dwarf_abbrev",
                                                                         "al_dwarf_line",
                                                                         "al_dwarf_aranges",
                                                                         "al_dwarf_ranges",
                                                                         "al_picdata",
                                                                         "al_indirectpicdata",
                                                                         "al_resourcestrings",
                                                                         "al_objc_data",
                                                                         "al_objc_pools",
                                                                         "al_end"};

// ---------------------------------------------------------------------------
// Lists.

int32_t TAsmList::sections_of(const TLinkedList& other) {
  const auto* l = dynamic_cast<const TAsmList*>(&other);
  return l ? l->section_count : 0;
}

// Runs before the base class moves the items. Without the test for the same list, splicing a list
// into itself would double its count and then set it to 0.
void TAsmList::take_sections(TLinkedList& other) {
  if (&other == this) return;
  section_count += sections_of(other);
  if (auto* l = dynamic_cast<TAsmList*>(&other)) l->section_count = 0;
}

void TAsmList::insertlist(TLinkedList& other) {
  take_sections(other);
  TLinkedList::insertlist(other);
}

void TAsmList::insertlistbefore(TLinkedListItem* loc, TLinkedList& other) {
  take_sections(other);
  TLinkedList::insertlistbefore(loc, other);
}

void TAsmList::insertlistafter(TLinkedListItem* loc, TLinkedList& other) {
  take_sections(other);
  TLinkedList::insertlistafter(loc, other);
}

void TAsmList::concatlist(TLinkedList& other) {
  take_sections(other);
  TLinkedList::concatlist(other);
}

void TAsmList::insertlistcopy(const TLinkedList& other) {
  section_count += sections_of(other);
  TLinkedList::insertlistcopy(other);
}

void TAsmList::concatlistcopy(const TLinkedList& other) {
  section_count += sections_of(other);
  TLinkedList::concatlistcopy(other);
}

void TAsmList::removeall() {
  TLinkedList::removeall();
  section_count = 0;
}

// The result points into the item itself, so it is valid only as long as that item lives.
const tfileposinfo* TAsmList::getlasttaifilepos() const {
  for (const tai* p = last_tai(*this); p; p = p->previous_tai())
    if (SkipLineInfo.contains(p->kind)) return &cast<tailineinfo>(p)->fileinfo;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Call-frame information: the base asks for nothing.

void TAsmCFI::generate_code(TAsmList&) {}
void TAsmCFI::start_frame(TAsmList&) {}
void TAsmCFI::end_frame(TAsmList&) {}
void TAsmCFI::outmost_frame(TAsmList&) {}
void TAsmCFI::cfa_offset(TAsmList&, TRegister, int64_t) {}
void TAsmCFI::cfa_restore(TAsmList&, TRegister) {}
void TAsmCFI::cfa_def_cfa_register(TAsmList&, TRegister) {}
void TAsmCFI::cfa_def_cfa_offset(TAsmList&, int64_t) {}
void TAsmCFI::cfa_remember_state(TAsmList&) {}
void TAsmCFI::cfa_restore_state(TAsmList&) {}
// Nil is a normal answer from this base, so a caller has to test for it before using the label or
// the list.
TAsmLabel* TAsmCFI::get_frame_start() { return nullptr; }
TAsmList* TAsmCFI::get_cfa_list() { return nullptr; }

// ---------------------------------------------------------------------------
// The module's assembler data.

TAsmSymbol* asmsymbol_class(TJXHashObjectList* dict, std::string_view name, tasmsymbind binding,
                            tasmsymtype symtype) {
  return new TAsmSymbol(dict, name, binding, symtype);
}

// Label numbers start at 1, so 0 is never handed out and slot 0 of detached_ stays nil. The
// entries of asmlists are all filled, al_begin and al_end included, which lets list() dereference
// without a test; the constant pools stay nil until getconstpools asks for them.
TAsmData::TAsmData(const std::string* aname) : name_(aname) {
  asmsymboldict = std::make_unique<TJXHashObjectList>(true);
  altsymbollist = std::make_unique<TJXObjectList>(false);
  nextlabelnr.fill(1);
  currasmlist = std::make_unique<TAsmList>();
  for (auto& l : asmlists) l = std::make_unique<TAsmList>();
  wideinits = std::make_unique<TAsmList>();
  resstrinits = std::make_unique<TAsmList>();
  // With no class bound, the do-nothing base is used, so asmcfi is not nil after construction.
  asmcfi = casmcfi ? casmcfi() : std::make_unique<TAsmCFI>();
}

// The writer goes first, while the lists and symbols it was given access to still exist. Symbols
// and labels go before the lists, so the destructor of a list item must not follow its symbol
// pointer.
TAsmData::~TAsmData() {
  routinesink.reset();
  altsymbollist.reset();
  asmsymboldict.reset();
  // Slots of released labels, and of numbers that never had a detached label, are nil, and
  // deleting nil does nothing.
  for (TAsmLabel* l : detached_) delete l;
  detached_.clear();
  asmcfi.reset();
  resstrinits.reset();
  wideinits.reset();
  for (auto& l : asmlists) l.reset();
  currasmlist.reset();
  for (auto& pool : constpools) pool.reset();
}

// Labels pass through two stages. If routine 1 places label A, the first call writes it and queues
// it in written_labels_; the second call writes routine 2 together with any item held back, then
// releases A and queues the labels of routine 2. Labels queued by the last call stay until the
// data object is freed.
void TAsmData::routine_done() {
  if (!stream_routines) return;
  if (!routinesink) {
    routinesink = casmlistsink ? casmlistsink(*this) : nullptr;
    if (!routinesink) {
      // Switching the flag off makes later calls return at once instead of asking for a writer
      // again; the routines then simply stay in the list.
      stream_routines = false;
      return;
    }
  }
  just_written_.clear();
  routinesink->take_procedures(*this, just_written_);
  // The item the writer kept back the last time (written now) may name
  // the labels written then, so they go only now.
  release_labels(written_labels_);
  // The test is made once, here, and not repeated at release, so a label has to be in its final
  // state when its routine is written.
  for (TAsmLabel* l : just_written_)
    if (releasable(l)) written_labels_.push_back(l);
}

// A label with an alternative copy is also listed in altsymbollist, and freeing it would leave
// resetaltsymbols with a dangling pointer. The ownership tests at the end matter because
// release_labels uses the label's number as an index into this object's table, or its name in this
// object's dictionary.
bool TAsmData::releasable(const TAsmLabel* l) const {
  if (!l || l->kind != alt_jump || l->binding != AB_LOCAL || l->in_data || l->alternative) return false;
  if (l->detached()) return holds_detached(l);
  return l->owner() == asmsymboldict.get();
}

void TAsmData::release_labels(std::vector<TAsmLabel*>& labels) {
  for (TAsmLabel* l : labels) {
    if (l->detached()) {
      // The slot is emptied so that a later lookup of the name finds nil and the destructor does
      // not delete the label a second time.
      detached_[static_cast<size_t>(l->number)] = nullptr;
      delete l;
    } else {
      asmsymboldict->vacate(l->nameview(), l);
    }
  }
  labels.clear();
}

TAsmLabel* TAsmData::detached_label(std::string_view name) const {
  // The name createdetached gives: the local-label prefix, the jump kind's
  // prefix and the number without leading zeros.
  const std::string_view prefix = target_asm.labelprefix;
  const std::string_view kind = ASMLABELTYPEPREFIX[alt_jump];
  // The size test uses <= so that at least one character is left after the two prefixes; digits[0]
  // below relies on that.
  if (name.size() <= prefix.size() + kind.size() || !name.starts_with(prefix) ||
      name.substr(prefix.size(), kind.size()) != kind)
    return nullptr;
  const std::string_view digits = name.substr(prefix.size() + kind.size());
  // Ten digits are enough for the largest int32_t, 2147483647, and cannot overflow the 64-bit sum.
  // Refusing a leading zero keeps one spelling per label: digits 42 give 4, then 4 * 10 + 2 = 42,
  // while 042 matches nothing.
  if (digits.size() > 10 || digits[0] < '1' || digits[0] > '9') return nullptr;
  uint64_t nr = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return nullptr;
    nr = nr * 10 + static_cast<uint64_t>(c - '0');
  }
  // The table can be shorter than the number, and a slot inside it can be nil; both count as
  // unknown.
  return nr < detached_.size() ? detached_[nr] : nullptr;
}

// The dictionary is tried first, and the name is taken apart only when jump labels have been kept
// outside it.
TAsmSymbol* TAsmData::findsymbol(std::string_view name) const {
  if (auto* sym = static_cast<TAsmSymbol*>(asmsymboldict->find(name))) return sym;
  if (detached_.empty()) return nullptr;
  return detached_label(name);
}

// Needs a writer made by an earlier routine_done, otherwise it is an internal error. Moving the
// writer to a local makes streaming() false while finish runs, and clearing the flag keeps a later
// routine_done from making a second one.
void TAsmData::finish_stream() {
  if (!routinesink) internalerror(2026122871);
  // Freed after the object is made, also when making it failed.
  std::unique_ptr<TAsmListSink> sink = std::move(routinesink);
  stream_routines = false;
  sink->finish(*this);
}

THashSet* TAsmData::getconstpools(tconstpooltype kind) {
  // A reference to the slot, so the pool made below is stored in the array and the next request
  // returns the same one.
  std::unique_ptr<THashSet>& pool = constpools[kind];
  if (!pool) {
    if (kind == sp_ansistr)
      pool = std::make_unique<TTagHashSet>(64, true, false);
    else
      pool = std::make_unique<THashSet>(64, true, false);
  }
  return pool.get();
}

TAsmSymbol* TAsmData::defineasmsymbolbyclassbase(TAsmSymbolClass symclass, std::string_view name,
                                                 tasmsymbind abinding, tasmsymtype asymtype, tdef*,
                                                 bool& wasdefined) {
  // The two indirect variants only steer TAsmDataDef; the symbol itself is stored as plain
  // AT_DATA. The parameter is a copy, so the caller still has the original type.
  if (asymtype == AT_DATA_FORCEINDIRECT || asymtype == AT_DATA_NOINDIRECT) asymtype = AT_DATA;
  // The name is copied only for the indirect form.
  std::string indirectname;
  std::string_view fullname = name;
  if (abinding == AB_INDIRECT || abinding == AB_EXTERNAL_INDIRECT) {
    indirectname.reserve(name.size() + indirectsuffix.size());
    indirectname.append(name).append(indirectsuffix);
    fullname = indirectname;
  }
  if (auto* sym = findsymbol(fullname)) {
    wasdefined = sym->binding != AB_EXTERNAL && sym->binding != AB_WEAK_EXTERNAL;
    // Only a change of both binding and type is a clash. A global function defined again as a
    // local function just becomes local; defined again as local data it fails. On a clash reported
    // as a duplicate identifier, the old symbol comes back unchanged.
    if (wasdefined && sym->binding != abinding && sym->symtype != asymtype) {
      if (!inlineasmdefined.contains(fullname)) internalerror(200603261);
      message1(sym_e_duplicateidentifier, std::string(fullname));
      return sym;
    }
    // The existing object is updated in place, so items that already point to it from an earlier
    // reference now see the definition.
    sym->symtype = asymtype;
    sym->binding = abinding;
    return sym;
  }
  wasdefined = false;
  // A new symbol gets its name from a copy: the view may point into the
  // dictionary's own text, which adding the name can move.
  return symclass(asmsymboldict.get(), std::string(fullname), abinding, asymtype);
}

TAsmSymbol* TAsmData::defineasmsymbolbyclass(TAsmSymbolClass symclass, std::string_view name,
                                             tasmsymbind abinding, tasmsymtype asymtype, tdef* def) {
  bool wasdefined;
  return defineasmsymbolbyclassbase(symclass, name, abinding, asymtype, def, wasdefined);
}

TAsmSymbol* TAsmData::defineasmsymbol(std::string_view name, tasmsymbind abinding, tasmsymtype asymtype,
                                      tdef* def) {
  return defineasmsymbolbyclass(asmsymbol_class, name, abinding, asymtype, def);
}

TAsmSymbol* TAsmData::defineprocasmsymbol(tdef* def, std::string_view name, bool global) {
  tasmsymbind binding = AB_LOCAL;
  if (global || current_settings.module_switches.contains(ms_profile))
    binding = AB_GLOBAL;
  else if (target_info.flags.contains(tf_supports_hidden_symbols))
    binding = AB_PRIVATE_EXTERN;
  return defineasmsymbol(name, binding, AT_FUNCTION, def);
}

// The type is used only when the symbol is new; a symbol already known keeps its own type, and its
// binding too unless that is weak.
TAsmSymbol* TAsmData::refasmsymbol(std::string_view name, tasmsymtype asymtype, bool indirect) {
  // Looked up by the name as given (the usual case, and most names of
  // routines are longer than a string's own buffer); copied only for the
  // indirect form.
  std::string indirectname;
  std::string_view fullname = name;
  tasmsymbind binding = AB_EXTERNAL;
  if (indirect) {
    indirectname.reserve(name.size() + indirectsuffix.size());
    indirectname.append(name).append(indirectsuffix);
    fullname = indirectname;
    binding = AB_EXTERNAL_INDIRECT;
  }
  if (auto* sym = findsymbol(fullname)) {
    // One ordinary reference is enough to make the symbol required. The order does not matter:
    // weakrefasmsymbol leaves a symbol that is already external as it is.
    if (sym->binding == AB_WEAK_EXTERNAL) sym->binding = binding;
    return sym;
  }
  // Made from a copy of the name, as in the definitions.
  return new TAsmSymbol(asmsymboldict.get(), std::string(fullname), binding, asymtype);
}

TAsmSymbol* TAsmData::weakrefasmsymbol(std::string_view name, tasmsymtype asymtype) {
  if (auto* sym = getasmsymbol(name)) return sym;
  return new TAsmSymbol(asmsymboldict.get(), name, AB_WEAK_EXTERNAL, asymtype);
}

TAsmSymbol* TAsmData::getasmsymbol(std::string_view name) const { return findsymbol(name); }

// A second call for the same symbol before a reset does nothing, so one expansion uses one copy
// throughout. The list records the original symbol, not the copy, because the original holds the
// link to be cleared.
void TAsmData::generatealtsymbol(TAsmSymbol* sym) {
  if (sym->alternative) return;
  sym->alternative = sym->getaltcopy(asmsymboldict.get(), nextaltnr++);
  altsymbollist->add(sym);
}

// Only the links are cleared; the copies are not freed here. nextaltnr keeps counting, so if the
// first expansion took number 1, the next takes 2 and the two copies do not share a number.
void TAsmData::resetaltsymbols() {
  for (TAsmSymbol* sym : items<TAsmSymbol>(*altsymbollist)) sym->alternative = nullptr;
  altsymbollist->clear();
}

// ---------------------------------------------------------------------------
// Labels.

namespace {

bool is_linux_family(tsystem system) {
  return system == system_aarch64_linux || system == system_aarch64_android;
}

}  // namespace

bool smartlink_into_separate_objects() {
  return current_settings.module_switches.contains(ms_create_smart) &&
         target_info.flags.contains(tf_smartlink_library) &&
         !(target_asm.flags.contains(af_smartlink_sections) &&
           target_info.flags.contains(tf_smartlink_sections));
}

void TAsmData::getlabel(TAsmLabel*& l, tasmlabeltype alt) {
  // A label local to one object file cannot be reached from another, so line labels become global
  // when the module is split. Both branches take the number from the same counter.
  if (alt == alt_dbgline && is_linux_family(target_info.system) && smartlink_into_separate_objects())
    l = TAsmLabel::createglobal(asmsymboldict.get(), name(), takelabelnr(alt), alt);
  else
    l = TAsmLabel::createlocal(asmsymboldict.get(), takelabelnr(alt), alt);
}

void TAsmData::getjumplabel(TAsmLabel*& l) {
  const int32_t nr = takelabelnr(alt_jump);
  l = TAsmLabel::createdetached(nr);
  // When no detached label can be made, the number already taken is used for a dictionary label,
  // and its slot in detached_ stays nil.
  if (!l) {
    l = TAsmLabel::createlocal(asmsymboldict.get(), nr, alt_jump);
    return;
  }
  const auto at = static_cast<size_t>(nr);
  // Grows by about half beyond the need, so that a run of new labels seldom reallocates. Label 1
  // in an empty table gives size 1 + 1 + 0 = 2, and label 10 in a table of size 10 gives 10 + 1 +
  // 5 = 16. Global jump labels use the same counter and leave nil slots here.
  if (at >= detached_.size()) detached_.resize(at + 1 + at / 2);
  detached_[at] = l;
}

void TAsmData::getglobaljumplabel(TAsmLabel*& l) {
  l = TAsmLabel::createglobal(asmsymboldict.get(), name(), takelabelnr(alt_jump), alt_jump);
}

void TAsmData::getaddrlabel(TAsmLabel*& l) {
  l = TAsmLabel::createlocal(asmsymboldict.get(), takelabelnr(alt_addr), alt_addr);
}

void TAsmData::getlocaldatalabel(TAsmLabel*& l) {
  l = TAsmLabel::createlocal(asmsymboldict.get(), takelabelnr(alt_data), alt_data);
}

void TAsmData::getstaticdatalabel(TAsmLabel*& l) {
  l = TAsmLabel::createstatic(asmsymboldict.get(), takelabelnr(alt_data), alt_data);
}

void TAsmData::getglobaldatalabel(TAsmLabel*& l) {
  l = TAsmLabel::createglobal(asmsymboldict.get(), name(), takelabelnr(alt_data), alt_data);
}

// ---------------------------------------------------------------------------
// Indirect companions.

TAsmSymbol* TAsmDataDef::defineasmsymbolbyclass(TAsmSymbolClass symclass, std::string_view name,
                                                tasmsymbind abinding, tasmsymtype asymtype, tdef* def) {
  bool wasdefined;
  TAsmSymbol* sym = defineasmsymbolbyclassbase(symclass, name, abinding, asymtype, def, wasdefined);
  const bool global_binding = abinding == AB_COMMON || abinding == AB_GLOBAL || abinding == AB_PRIVATE_EXTERN;
  const bool windows_data = asymtype == AT_DATA && target_info.flags.contains(tf_supports_indirect_symbols) &&
                            is_windows_system(target_info.system);
  // A symbol so far only referred to counts as not defined, so its first real definition makes the
  // companion and a repeated one does not make a second. The type tested is the caller's, before
  // the base reduced its own copy to AT_DATA.
  if (!wasdefined && global_binding && (asymtype == AT_DATA_FORCEINDIRECT || windows_data))
    make_indirect_companion(sym, asymtype, def);
  return sym;
}

// The companion holds the symbol's address in a read-only data section of
// its own, the same items a typed-constant builder finishing with a new
// section makes.
void TAsmDataDef::make_indirect_companion(TAsmSymbol* sym, tasmsymtype asymtype, tdef* def) {
  const std::string name = sym->getname();
  // The base definition appends the suffix, so foo yields foo$indirect. This call comes back
  // through the virtual defineasmsymbolbyclass, but AB_INDIRECT is not among the bindings that get
  // a companion, so the recursion ends there.
  TAsmSymbol* companion = defineasmsymbol(name, AB_INDIRECT, AT_DATA, def);
  const std::string companionname = companion->getname();
  constexpr uint8_t pointer_size = 8;
  TAsmList& target = list(al_indirectglobals);
  // The order from here on is fixed: the section has to be open before the symbol, and the address
  // constant must lie between the symbol and its end item to be the companion's content.
  maybe_new_object_file(target);
  new_section(target, sec_rodata, lower(companionname), pointer_size, secorder_default);
  target.concat(tai_symbol::create_global(companion, 0));
  target.concat(tai_const::create_sym_offset(sym, 0));
  target.concat(tai_symbol_end::create(companion));
  // Only a companion that was explicitly forced is recorded, and only off Windows; one made
  // because of the Windows data rule is not.
  if (asymtype == AT_DATA_FORCEINDIRECT && !is_windows_system(target_info.system))
    do_add_public_asmsym(companionname, AB_INDIRECT, AT_DATA);
}

void def_add_public_asmsym(std::string_view, tasmsymbind, tasmsymtype) {}
// Called without a nil test, so a replacement must be a real function; the default stands in until
// the module layer installs its own.
taddpublicasmsymproc do_add_public_asmsym = def_add_public_asmsym;

// ---------------------------------------------------------------------------

namespace {

std::unique_ptr<TAsmData> make_asmdatadef(const std::string* name) {
  return std::make_unique<TAsmDataDef>(name);
}
std::unique_ptr<TAsmCFI> make_asmcfi() { return std::make_unique<TAsmCFI>(); }

}  // namespace

// casmlistsink is not bound here. While it is nil, routine_done switches streaming off at its
// first call.
void aasmdata_initialization() {
  if (!casmdata) casmdata = make_asmdatadef;
  if (!casmcfi) casmcfi = make_asmcfi;
}

// casmdata, casmcfi and casmlistsink are references into this record, so one assignment clears all
// three. Running the initialization again restores only the first two.
void aasmdata_finalization() { asmdataclasses = {}; }

}  // namespace zrk
