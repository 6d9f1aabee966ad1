// Record definitions: internal records and their fields, copies sharing a
// member table, the run-time type information name, the enumerator
// searches, the layout predicates of the parameter manager, the
// well-known records of the system unit, and record and array entries in
// compiled-unit files (round trips and damaged streams).
#include <limits>
#include <string>
#include <vector>

#include "nodes/nbas.h"
#include "roundtrip.h"
#include "symbols/symutil.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Each test starts from six base types that SetUp puts in the unit's table, builds records on them
// with record() and routine(), and then checks them either in memory or again after roundtrip()
// has written and loaded the unit. The fixture changes global state, so SetUp saves what it alters
// and TearDown puts it back before the base class cleans up.
class RecordTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings_ = current_settings;
    current_settings.alignment.c_record_max = 16;
    byte_ = named("TByte", corddef.create(u8bit, 0, 255, true));
    word_ = named("TWord", corddef.create(u16bit, 0, 65535, true));
    // The lower bound is computed in 64 bits: -2147483647 minus 1 gives -2147483648, whose
    // positive literal would not fit a 32-bit int.
    int_ = named("TInt", corddef.create(s32bit, int64_t{-2147483647} - 1, 2147483647, true));
    int64_ = named("TInt64", corddef.create(s64bit, std::numeric_limits<int64_t>::min(),
                                            std::numeric_limits<int64_t>::max(), true));
    bool_ = named("TBool", corddef.create(pasbool1, 0, 1, true));
    double_ = named("TDouble", cfloatdef.create(s64real, true));
  }
  void TearDown() override {
    current_settings = saved_settings_;
    // Loading a System unit fills these three globals, and a slot already set is kept. A pointer
    // left over from one test would therefore both dangle and stop the next test's load from
    // setting it.
    rec_tguid = nullptr;
    rec_jmp_buf = nullptr;
    rec_exceptaddr = nullptr;
    RoundTripTest::TearDown();
  }

  template <class D>
  D* named(const std::string& n, D* def) {
    // Returns the definition with its own type D, so callers can create, register and use it in
    // one expression. Ordinary names are looked up in upper case afterwards: "TInt" is found as
    // "TINT".
    table().insert(ctypesym.create(n, def));
    return def;
  }

  // A named record of a table of its own with fields laid out in order.
  trecorddef* record(const std::string& name, int8_t mode,
                     std::vector<std::pair<const char*, tdef*>> fields) {
    // The table is made first because the definition is created around it, and the fields are
    // added through the definition. Padding comes last: it rounds the size up once the last field
    // is known. A byte and an s32bit in mode 0 land at 0 and 4 and give size 8.
    auto* st = new trecordsymtable(name, mode, 0);
    trecorddef* rec = named(name, crecorddef.create(name, st));
    for (auto& [n, d] : fields) rec->add_field_by_def(n, d);
    st->addalignmentpadding();
    return rec;
  }

  // The key is the upper-case field name. The cast is unchecked, so the key must name a field and
  // not a routine, property or type of the same table.
  static tfieldvarsym* member(trecorddef* rec, const std::string& key) {
    return static_cast<tfieldvarsym*>(rec->symtable->find(key));
  }

  // A routine of a record's member table.
  static tprocdef* routine(trecorddef* rec, const std::string& name, tproctypeoption kind, tdef* result) {
    // Several calls with one name are allowed, and the search tests depend on that to place near
    // misses beside the routine that should be found. A procedure passes nullptr as its result.
    tprocdef* pd = cprocdef.create(2, true);
    pd->routine_kind = kind;
    pd->result_def = result;
    add_to_procsym(*rec->symtable, name, pd);
    return pd;
  }

  tdef* byte_ = nullptr;
  tdef* word_ = nullptr;
  tdef* int_ = nullptr;
  tdef* int64_ = nullptr;
  tdef* bool_ = nullptr;
  tdef* double_ = nullptr;

 private:
  tsettings saved_settings_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Internal records

TEST_F(RecordTest, FieldsFromADefinitionListAreNumbered) {
  // The stack pointer is compared after the call because making an internal record must leave the
  // caller's symbol table stack as it was.
  TSymtablestack* stack = symtablestack;
  trecorddef* rec = crecorddef.create_global_internal("", 0, 0);
  EXPECT_EQ(symtablestack, stack);
  TJXObjectList defs(false);
  for (tdef* d : {byte_, int64_, word_}) defs.add(d);
  rec->add_fields_from_deflist(defs);
  std::vector<std::string> names;
  std::vector<int64_t> offsets;
  for (int32_t i = 0; i < rec->symtable->symbols.count(); ++i) {
    auto* f = rec->symtable->symbols.at<tfieldvarsym>(i);
    names.push_back(f->getrealname());
    offsets.push_back(f->fieldoffset);
    EXPECT_EQ(f->visibility, vis_hidden);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"$f0", "$f1", "$f2"}));
  // The byte ends at 1, so the 8-byte field moves up to 8 and ends at 16, where the word fits at
  // once. The data ends at 18, which is not a multiple of the alignment 8 because
  // add_fields_from_deflist adds no tail padding.
  EXPECT_EQ(offsets, (std::vector<int64_t>{0, 8, 16}));
  EXPECT_EQ(rec->size(), 18) << "the caller pads";
  EXPECT_EQ(rec->alignment(), 8);
  // The number counts every member, named or not.
  rec->add_field_by_def("Named", byte_);
  // Three numbered fields and "Named" make four members, so the next unnamed field has index 4.
  // "$f3" is skipped, which keeps the number equal to the position in the table.
  EXPECT_EQ(rec->add_field_by_def("", byte_)->getrealname(), "$f4");
  EXPECT_TRUE(captured.empty());
}

TEST_F(RecordTest, UnnamedInternalRecord) {
  auto impl = std::make_unique<tstaticsymtable>("RT", unit->load_index);
  unit->implementation_table = std::move(impl);
  trecorddef* rec = crecorddef.create_global_internal("", 4, 2);
  // The unique id is part of the name, so unnamed internal records do not collide. The definition
  // and its member table must carry the same name.
  const std::string expected = "$InternalRec" + rec->unique_id_str();
  EXPECT_EQ(rec->declared_name, expected);
  EXPECT_EQ(rec->symtable->realname, expected);
  EXPECT_EQ(rec->owner, unit->implementation_table.get()) << "the implementation table when there is one";
  EXPECT_EQ(rec->typesym, nullptr);
  EXPECT_EQ(rec->symtable->field_alignment_mode, 4);
  EXPECT_EQ(rec->symtable->min_record_alignment, 2);
  EXPECT_EQ(rec->symtable->owner_def, rec);
  EXPECT_TRUE(rec->defoptions.contains(df_internal_record));
  // Both states are set from creation, so code that tests them takes the tables of this record as
  // already written.
  EXPECT_TRUE(rec->defstates.contains(ds_rtti_table_written));
  EXPECT_TRUE(rec->defstates.contains(ds_init_table_written));
  EXPECT_FALSE(rec->is_union);
  // The table owns the record, so rec is not used after this.
  unit->implementation_table.reset();
}

TEST_F(RecordTest, NamedInternalRecordHasAUsedTypeSymbol) {
  // An open table that is not the unit's must not take the record.
  tstoredsymtable open("Open");
  // With a foreign table on top of the stack, a creation that simply used the innermost open table
  // would put the record there. The table is a local object and has to leave the stack before the
  // test ends.
  symtablestack->push(&open);
  trecorddef* rec = crecorddef.create_global_internal("$TLocks", 0, 0);
  symtablestack->pop(&open);
  EXPECT_EQ(rec->owner, &table()) << "without an implementation table, the interface table";
  EXPECT_EQ(open.defs.count(), 0);
  // The leading "$" is not part of the key and switches off the upper-casing: "$TLocks" is stored
  // under "TLocks", while declared_name keeps the "$". Looking for "TLOCKS" would not find it.
  auto* ts = static_cast<ttypesym*>(table().find("TLocks"));
  ASSERT_NE(ts, nullptr) << "a compiler-made name keeps its case";
  EXPECT_EQ(ts->typedef_, rec);
  EXPECT_EQ(ts->refs, 1);
  EXPECT_EQ(rec->declared_name, "$TLocks");
}

// ---------------------------------------------------------------------------
// The compiler's own record types by name

namespace {

// The functions under test make a record on the first request and afterwards find it by its name
// in the current module. They read the target description and the global integer types, so this
// fixture replaces those with known values and restores them, before the base class restores its
// own.
class InternalTypes : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    saved_target_ = target_info;
    saved_sizeuint_ = sizeuinttype;
    saved_u32_ = u32inttype;
    // The searches count uses without a scanner.
    saved_countsymuse_ = do_countsymuse;
    do_countsymuse = [] { return true; };
    target_info.alignment.record_min = 2;
    // The upper bound is 2^64 - 1, which int64_t cannot hold, so it is handed over as an unsigned
    // value wrapped in Tconstexprint.
    sizeuinttype = named("TSizeUInt", corddef.create(u64bit, 0, Tconstexprint(~uint64_t{0}, false), true));
    u32inttype = named("TDWord", corddef.create(u32bit, 0, 4294967295, true));
  }
  void TearDown() override {
    target_info = saved_target_;
    sizeuinttype = saved_sizeuint_;
    u32inttype = saved_u32_;
    do_countsymuse = saved_countsymuse_;
    RecordTest::TearDown();
  }

  // The type symbols of the table whose key is key.
  int type_symbols(const std::string& key) const {
    int n = 0;
    for (int32_t i = 0; i < table().symbols.count(); ++i)
      if (table().symbols.at<tsym>(i)->getname() == key) ++n;
    return n;
  }

  // Lists the field types in table order. Each symbol is cast to a field, so this suits only
  // records that hold nothing but fields.
  static std::vector<tdef*> field_types(const trecorddef* rec) {
    std::vector<tdef*> r;
    for (int32_t i = 0; i < rec->symtable->symbols.count(); ++i)
      r.push_back(rec->symtable->symbols.at<tfieldvarsym>(i)->vardef);
    return r;
  }

 private:
  tsysteminfo saved_target_;
  tdef* saved_sizeuint_ = nullptr;
  tdef* saved_u32_ = nullptr;
  tcountsymuseproc saved_countsymuse_ = nullptr;
};

}  // namespace

TEST_F(InternalTypes, RecordOfDefinitionsIsMadeOnce) {
  TJXObjectList defs(false);
  defs.add(int_);
  defs.add(byte_);
  trecorddef* rec = get_recorddef(itp_rtti_header, defs, 1);
  EXPECT_EQ(rec->declared_name, "$rtti_header$");
  EXPECT_EQ(field_types(rec), (std::vector<tdef*>{int_, byte_}));
  EXPECT_EQ(rec->symtable->field_alignment_mode, 1);
  EXPECT_EQ(rec->symtable->min_record_alignment, 2) << "the target's minimum record alignment";
  EXPECT_EQ(rec->owner, &table());
  EXPECT_EQ(type_symbols("rtti_header$"), 1);
  // Found again by its name; the fields are not compared.
  defs.add(word_);
  // The list now has three types while the record still has two, yet the same record comes back. A
  // caller that needs other fields must therefore ask under another name, as the call for
  // itp_rtti_outer does.
  EXPECT_EQ(get_recorddef(itp_rtti_header, defs, 1), rec);
  // Also with no table open, in the current module.
  symtablestack->pop(&table());
  EXPECT_EQ(get_recorddef(itp_rtti_header, defs, 1), rec);
  symtablestack->push(&table());
  trecorddef* other = get_recorddef(itp_rtti_outer, defs, 1);
  EXPECT_NE(other, rec);
  EXPECT_EQ(field_types(other), (std::vector<tdef*>{int_, byte_, word_}));
  EXPECT_EQ(type_symbols("rtti_header$"), 1);
  EXPECT_TRUE(captured.empty());
}

TEST_F(InternalTypes, TableRecordIsMadeOncePerCount) {
  trecorddef* rec = nullptr;
  tarraydef* arr = nullptr;
  // The element count is part of the name, so 3 and 0 entries are different types. Three entries
  // give an array 0..2 of word_, placed at offset 4 directly behind the 4-byte header. The record
  // and the array come back through the last two arguments.
  get_tabledef(itp_vmt_msgint_table_entries, int_, word_, 3, 0, rec, arr);
  EXPECT_EQ(rec->declared_name, "$vmt_msgint_table_entries$3");
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->low_range, 0);
  EXPECT_EQ(arr->high_range, 2);
  EXPECT_EQ(arr->range_def, sizeuinttype);
  EXPECT_EQ(arr->elementdef(), word_);
  EXPECT_EQ(arr->owner, &table());
  EXPECT_EQ(field_types(rec), (std::vector<tdef*>{int_, arr}));
  EXPECT_EQ(rec->symtable->symbols.at<tfieldvarsym>(1)->fieldoffset, 4);
  // The second call finds the record and its array through the field
  // after the header.
  trecorddef* again = nullptr;
  tarraydef* againarr = nullptr;
  get_tabledef(itp_vmt_msgint_table_entries, int_, word_, 3, 0, again, againarr);
  EXPECT_EQ(again, rec);
  EXPECT_EQ(againarr, arr);
  // An empty table has only the header, and is reused as well.
  trecorddef* empty = nullptr;
  // Starts as a non-null pointer on purpose: the later check for nullptr then proves that the call
  // clears the argument when there is no array, and does not merely leave it alone.
  tarraydef* emptyarr = arr;
  get_tabledef(itp_vmt_msgint_table_entries, int_, word_, 0, 0, empty, emptyarr);
  EXPECT_NE(empty, rec);
  EXPECT_EQ(emptyarr, nullptr);
  EXPECT_EQ(field_types(empty), (std::vector<tdef*>{int_}));
  trecorddef* empty2 = nullptr;
  tarraydef* emptyarr2 = arr;
  get_tabledef(itp_vmt_msgint_table_entries, int_, word_, 0, 0, empty2, emptyarr2);
  EXPECT_EQ(empty2, empty);
  EXPECT_EQ(emptyarr2, nullptr);
  EXPECT_EQ(type_symbols("vmt_msgint_table_entries$0"), 1);
  EXPECT_EQ(type_symbols("vmt_msgint_table_entries$3"), 1);
  EXPECT_TRUE(captured.empty());
}

TEST_F(InternalTypes, ThreadVariableRecordPerType) {
  tfieldvarsym* index = nullptr;
  tfieldvarsym* data = nullptr;
  trecorddef* rec = get_threadvar_record(word_, index, data);
  // The name ends in the unique id of the variable's type, so each type gets its own record and
  // asking again for the same type finds the first one along with its two field symbols.
  EXPECT_EQ(rec->declared_name, "$threadvar_record$" + word_->unique_id_str());
  EXPECT_EQ(rec->symtable->field_alignment_mode, 8);
  EXPECT_EQ(rec->symtable->min_record_alignment, 8);
  ASSERT_NE(index, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(index->vardef, u32inttype);
  EXPECT_EQ(index->fieldoffset, 0);
  EXPECT_EQ(data->vardef, word_);
  // The 4-byte index ends at 4, where a word could already stand; the minimum alignment moves it
  // to 8. The data offset is thus the same for word_ as for a type that needs 8-byte alignment.
  EXPECT_EQ(data->fieldoffset, 8) << "minimum alignment 8";
  tfieldvarsym* index2 = nullptr;
  tfieldvarsym* data2 = nullptr;
  EXPECT_EQ(get_threadvar_record(word_, index2, data2), rec);
  EXPECT_EQ(index2, index);
  EXPECT_EQ(data2, data);
  // The two pointers are overwritten here, so data2 now belongs to the record for int64_ and no
  // longer to rec.
  EXPECT_NE(get_threadvar_record(int64_, index2, data2), rec);
  EXPECT_EQ(data2->vardef, int64_);
  EXPECT_TRUE(captured.empty());
}

// ---------------------------------------------------------------------------
// Copies

TEST_F(RecordTest, CopySharesTheMemberTable) {
  trecorddef* rec = record("TRec", 0, {{"A", byte_}, {"B", int_}});
  // The flag, the library and the initialisation code are set before getcopy(), as the copy takes
  // over the values present at that moment.
  rec->is_union = true;
  rec->import_library = "ns/lib";
  rec->typed_const_init_code = cnothingnode.create();
  auto* copy = static_cast<trecorddef*>(rec->getcopy());
  EXPECT_TRUE(copy->is_copy());
  EXPECT_EQ(copy->source_def, rec);
  EXPECT_EQ(copy->symtable.get(), rec->symtable.get());
  // One reference belongs to the record and one to the copy. Only the count ties the copy to the
  // table's lifetime; owner_def still names the source, so code that goes from the table to its
  // definition reaches rec and not the copy.
  EXPECT_EQ(rec->symtable->ref_count, 2);
  EXPECT_EQ(rec->symtable->owner_def, rec) << "the copy does not take the table over";
  EXPECT_EQ(copy->size(), rec->size());
  EXPECT_EQ(copy->alignment(), rec->alignment());
  EXPECT_NE(copy->symtable->find("B"), nullptr);
  EXPECT_TRUE(copy->is_union);
  EXPECT_EQ(copy->import_library, rec->import_library);
  ASSERT_NE(copy->typed_const_init_code, nullptr);
  EXPECT_NE(copy->typed_const_init_code.get(), rec->typed_const_init_code.get()) << "a deep copy";
  // A copy of the copy names the same source.
  auto* copy2 = static_cast<trecorddef*>(copy->getcopy());
  // source_def leads straight to the original and never to another copy, so no chain builds up and
  // a copy does not depend on the copy it was made from.
  EXPECT_EQ(copy2->source_def, rec);
  EXPECT_EQ(rec->symtable->ref_count, 3);
  // Each deletion gives back one reference, from 3 to 2 to 1. If a copy destroyed the shared table
  // itself, the field lookup below would read freed memory.
  table().deletedef(copy2);
  table().deletedef(copy);
  EXPECT_EQ(rec->symtable->ref_count, 1) << "freeing a copy leaves the source's table alive";
  EXPECT_EQ(member(rec, "B")->fieldoffset, 4);
}

TEST_F(RecordTest, CopyIsWrittenAsAReferenceToItsSource) {
  trecorddef* rec = record("TRec", 0, {{"A", byte_}, {"B", int_}});
  auto* copy = named("TCopy", static_cast<trecorddef*>(rec->getcopy()));
  // A copy of a copy gets a type symbol of its own too, so that after loading it can be found by
  // name and shown to refer to TRec, not to TCopy.
  named("TCopy2", static_cast<trecorddef*>(copy->getcopy()));
  roundtrip();
  auto* lrec = loaded_type<trecorddef>("TREC");
  for (const char* key : {"TCOPY", "TCOPY2"}) {
    auto* lcopy = loaded_type<trecorddef>(key);
    ASSERT_NE(lcopy, nullptr);
    EXPECT_TRUE(lcopy->is_copy());
    EXPECT_EQ(lcopy->source_def, lrec);
    EXPECT_EQ(lcopy->symtable.get(), lrec->symtable.get());
    EXPECT_EQ(lcopy->size(), 8);
    EXPECT_FALSE(lcopy->is_union);
  }
  // One reference for the loaded source and one for each loaded copy: loading has to count the
  // sharing anew, or freeing one of them would take the table from the others.
  EXPECT_EQ(lrec->symtable->ref_count, 3);
}

// ---------------------------------------------------------------------------
// Size, initialisation, names and searches

TEST_F(RecordTest, SizeAlignmentAndInitialisation) {
  trecorddef* plain = record("TPlain", 0, {{"A", byte_}, {"B", int64_}});
  EXPECT_EQ(plain->size(), 16);
  EXPECT_EQ(plain->alignment(), 8);
  EXPECT_EQ(plain->gettypename(), "<record type>");
  EXPECT_TRUE(plain->needs_separate_initrtti());
  EXPECT_FALSE(plain->needs_inittable());
  trecorddef* managed = record("TManaged", 0, {{"A", byte_}});
  // The operator is declared on the record's own table. needs_inittable() takes it into account,
  // but has_non_trivial_init_child() looks only at the fields, so it is false for TManaged, whose
  // one field is a byte, and true for TOuter, which has TManaged as a field.
  static_cast<trecordsymtable*>(managed->symtable.get())->includemanagementoperator(mop_initialize);
  EXPECT_TRUE(managed->needs_inittable()) << "a declared management operator";
  EXPECT_FALSE(managed->has_non_trivial_init_child(false));
  trecorddef* outer = record("TOuter", 0, {{"M", managed}});
  EXPECT_TRUE(outer->has_non_trivial_init_child(false)) << "a field whose record initialises";
  EXPECT_TRUE(outer->needs_inittable());
  // An ansi string is reference counted, so a record with such a field needs an init table even
  // though no operator is declared.
  tdef* ansi = named("TAnsi", cstringdef.createansi(0, true));
  EXPECT_TRUE(record("TStr", 0, {{"S", ansi}})->needs_inittable());
}

TEST_F(RecordTest, FindRoutineByKind) {
  trecorddef* rec = record("TRec", 0, {{"A", byte_}});
  tprocdef* proc = routine(rec, "Run", potype_procedure, nullptr);
  tprocdef* func = routine(rec, "Get", potype_function, int_);
  // A second function with the same kind makes the order matter: the search returns the first
  // match, so func is expected and not this one.
  tprocdef* func2 = routine(rec, "Get", potype_function, byte_);
  EXPECT_EQ(rec->find_procdef_bytype(potype_procedure), proc);
  EXPECT_EQ(rec->find_procdef_bytype(potype_function), func);
  EXPECT_EQ(rec->find_procdef_bytype(potype_constructor), nullptr);
  (void)func2;
}

TEST_F(RecordTest, EnumeratorSearches) {
  trecorddef* enumerator = record("TEnum", 0, {{"I", int_}});
  trecorddef* rec = record("TRec", 0, {{"A", byte_}});
  EXPECT_EQ(rec->search_enumerator_get(), nullptr);
  EXPECT_EQ(rec->search_enumerator_move(), nullptr);
  EXPECT_EQ(rec->search_enumerator_current(), nullptr);
  // GetEnumerator: a public function returning a structure.
  routine(rec, "GetEnumerator", potype_procedure, nullptr);
  // Each of the first three candidates fails one condition: a procedure, a result that is no
  // structure, and a private function. They are added before the right one, so a search that
  // stopped at the first matching name would return a wrong routine.
  routine(rec, "GetEnumerator", potype_function, int_);
  routine(rec, "GetEnumerator", potype_function, enumerator)->visibility = vis_private;
  tprocdef* get = routine(rec, "GetEnumerator", potype_function, enumerator);
  EXPECT_EQ(rec->search_enumerator_get(), get);
  // MoveNext: a public Boolean function without required parameters.
  routine(rec, "MoveNext", potype_function, int_);
  // The result type is right here, but one parameter is required, so a loop could not call it
  // without arguments.
  routine(rec, "MoveNext", potype_function, bool_)->min_param_count = 1;
  tprocdef* move = routine(rec, "MoveNext", potype_function, bool_);
  EXPECT_EQ(rec->search_enumerator_move(), move);
  // ... unless a routine is marked as the move-next routine.
  tprocdef* marked = routine(rec, "Advance", potype_function, bool_);
  marked->routine_options.include(po_enumerator_movenext);
  EXPECT_EQ(rec->search_enumerator_move(), marked);
  // Current: a public property with a read access, unless one is marked.
  tpropertysym* current = cpropertysym.create("Current");
  rec->symtable->insert(current);
  EXPECT_EQ(rec->search_enumerator_current(), nullptr) << "no read access";
  // Giving the property a read access is all that changes between the two searches, so that alone
  // makes it usable.
  current->propaccesslist[palt_read]->addsym(sl_load, member(rec, "A"));
  EXPECT_EQ(rec->search_enumerator_current(), current);
  current->visibility = vis_protected;
  EXPECT_EQ(rec->search_enumerator_current(), nullptr);
  tpropertysym* item = cpropertysym.create("Item");
  item->propoptions.include(ppo_enumerator_current);
  rec->symtable->insert(item);
  // The mark is enough by itself: Item has neither the expected name nor a read access, and the
  // property called Current is protected at this point.
  EXPECT_EQ(rec->search_enumerator_current(), item);
}

TEST_F(RecordTest, RttiNames) {
  trecorddef* plain = record("TPlain", 0, {});
  EXPECT_EQ(plain->rttiname(), "TPlain");
  // Nested in another record: the owners' names in front.
  trecorddef* outer = record("TOuter", 0, {});
  TSymtablestack* saved = symtablestack;
  // With no stack, creating the inner record registers it in no open table, and insertdef() can
  // then make the outer record's table its owner. The owner is what rttiname() follows to build
  // the prefix. The stack is restored at once because the record() calls further on need it.
  symtablestack = nullptr;
  auto* inner = crecorddef.create("TInner", new trecordsymtable("TInner", 0, 0));
  symtablestack = saved;
  outer->symtable->insertdef(inner);
  EXPECT_EQ(inner->rttiname(), "TOuter.TInner");
  // A generic with two parameters: one comma more than there are numbers.
  trecorddef* gen = record("TPair$2", 0, {});
  gen->defoptions.include(df_generic);
  gen->genericparas = std::make_unique<TJXHashList>();
  for (const char* p : {"K", "V"}) {
    auto* ts = ctypesym.create(p, cundefineddef.create(true));
    gen->symtable->insert(ts);
    gen->genericparas->add(p, ts);
  }
  EXPECT_EQ(gen->rttiname(), "TPair<,,,>");
  // The name is kept once made.
  gen->declared_name = "Other";
  // rttiname() builds the text on its first call and returns the stored one from then on, so
  // declared_name and the generic parameters must be final before anybody asks for it.
  EXPECT_EQ(gen->rttiname(), "TPair<,,,>");
}

namespace {

// A specialization of base name `base` with the type parameters given.
trecorddef* specialization(const std::string& base, const std::vector<ttypesym*>& params) {
  // Gives names such as "TMap$2$crc0A" for two parameters, of which rttiname() keeps the part
  // before the first "$". The parameter list is filled under the symbols' real names and keeps
  // duplicates, which the cases with tint twice depend on.
  const std::string n = base + "$" + std::to_string(params.size()) + "$crc0A";
  auto* rec = crecorddef.create(n, new trecordsymtable(n, 0, 0));
  rec->defoptions.include(df_specialization);
  rec->genericparas = std::make_unique<TJXHashList>();
  for (ttypesym* p : params) rec->genericparas->add(p->getrealname(), p);
  return rec;
}

}  // namespace

TEST_F(RecordTest, RttiNamesOfSpecializations) {
  auto* tint = static_cast<ttypesym*>(table().find("TINT"));
  trecorddef* param_rec = record("TItem", 0, {});
  auto* titem = static_cast<ttypesym*>(param_rec->typesym);
  EXPECT_EQ(specialization("TList", {tint})->rttiname(), "TList<RT.TInt>");
  EXPECT_EQ(specialization("TMap", {tint, titem})->rttiname(), "TMap<RT.TInt,RT.TItem>");
  // A case for shortening the parameter list. 253 characters plus the two brackets hold the whole
  // name to 255. "RT.TInt" takes 7 and ",RT.TItem" 9. With base length 233 the room is 20 and both
  // need 16, so they fit. With 238 the room is 15: the first leaves 8, too few for the second, so
  // ",..." follows. With 244 the room is 9: the first would leave 2, too few for ",..." while more
  // parameters follow, so even the first gives way to "...".
  struct Cut {
    size_t baselen;
    std::vector<ttypesym*> params;
    const char* list;
  };
  // The room after "<" is 253 minus the base name's length.
  const Cut cuts[] = {{233, {tint, titem}, "RT.TInt,RT.TItem"},   // room 20: both fit
                      {238, {tint, titem}, "RT.TInt,..."},        // room 15: the second does not
                      {248, {tint, titem}, "..."},                // room 5: the first does not
                      {244, {tint, tint, titem}, "..."},          // room 9: fewer than 4 left after the first
                      {236, {tint, tint, titem}, "RT.TInt,..."},  // room 17: ... after the second
                      {250, {tint, titem}, ""}};                  // room 3: nothing but the brackets
  for (const Cut& c : cuts) {
    const std::string base(c.baselen, 'B');
    EXPECT_EQ(specialization(base, c.params)->rttiname(), base + "<" + c.list + ">") << c.baselen;
  }
  // A parameter that belongs to no module.
  std::unique_ptr<ttypesym> stray(ctypesym.create("TStray", int_));
  expect_internalerror(2014121202, [&] { specialization("TList", {stray.get()})->rttiname(); });
  trecorddef* nodollar = specialization("TList", {tint});
  // The helper puts a "$" in each name, so it is removed afterwards, and before the first
  // rttiname() call because the result is kept. A specialization without "$" has no place to cut
  // off its base name and ends in an internal error.
  nodollar->declared_name = "TList";
  expect_internalerror(2014121201, [&] { nodollar->rttiname(); });
}

// ---------------------------------------------------------------------------
// Layout predicates

TEST_F(RecordTest, FloatFields) {
  EXPECT_TRUE(record("TF", 0, {{"D", double_}})->contains_float_field());
  EXPECT_FALSE(record("TI", 0, {{"I", int_}, {"B", byte_}})->contains_float_field());
  trecorddef* inner = record("TInner", 0, {{"D", double_}});
  // The search goes into fields that are records themselves: TOuter has no float of its own, only
  // the one inside TInner.
  EXPECT_TRUE(record("TOuter", 0, {{"I", int_}, {"R", inner}})->contains_float_field());
  trecorddef* stat = record("TStatic", 0, {{"I", int_}});
  tfieldvarsym* classvar = cfieldvarsym.create("D", vs_value, double_, tvaroptions{});
  // The class variable lives in the same member table as the fields, so the walk has to skip it by
  // this option; its double must not influence how values of the record are passed.
  classvar->symoptions.include(sp_static);
  stat->symtable->insert(classvar);
  EXPECT_FALSE(stat->contains_float_field()) << "a class variable is no field of the record";
  trecorddef* untyped = record("TUntyped", 0, {});
  // A field without a type has a null vardef. The predicate must pass over it and not follow the
  // pointer.
  untyped->symtable->insert(cfieldvarsym.create("X", vs_value, nullptr, tvaroptions{}));
  EXPECT_FALSE(untyped->contains_float_field());
}

TEST_F(RecordTest, FieldsCrossingAMachineWord) {
  // A machine word is 8 bytes here. Aligned, Q takes bytes 8 to 15 and stays in one word. Packed,
  // it takes 1 to 8 and touches two. In TPackedSmall the fields take bytes 0, 1 to 2 and 3 to 6,
  // so even unaligned fields stay within the first word.
  EXPECT_FALSE(record("TAligned", 0, {{"B", byte_}, {"Q", int64_}})->contains_cross_aword_field());
  EXPECT_TRUE(record("TPacked", 1, {{"B", byte_}, {"Q", int64_}})->contains_cross_aword_field());
  EXPECT_FALSE(
      record("TPackedSmall", 1, {{"B", byte_}, {"W", word_}, {"I", int_}})->contains_cross_aword_field());
  // Bit-packed: offsets and lengths in bits.
  tdef* bits60 = named("T60", corddef.create(s64bit, 0, (int64_t{1} << 60) - 1, true));
  ASSERT_EQ(bits60->packedbitsize(), 60);
  EXPECT_TRUE(record("TBits", -2, {{"A", bits60}, {"B", byte_}})->contains_cross_aword_field());
  EXPECT_FALSE(record("TBitsFit", -2, {{"A", bits60}, {"B", named("T4", corddef.create(u8bit, 0, 15, true))}})
                   ->contains_cross_aword_field());
  trecorddef* crossing = record("TCrossing", 1, {{"B", byte_}, {"Q", int64_}});
  EXPECT_TRUE(record("TOuter", 0, {{"R", crossing}})->contains_cross_aword_field()) << "a field of a field";
}

TEST_F(RecordTest, IntegerRegisterSuitability) {
  EXPECT_TRUE(record("TInt", 0, {{"I", int_}})->is_intregable());
  EXPECT_TRUE(record("TTwo", 0, {{"A", int64_}, {"B", int64_}})->is_intregable()) << "16 bytes";
  // Size alone decides here: 3 bytes are refused although each field would fit a register, whereas
  // 4 and 16 bytes pass. An empty record is refused too.
  EXPECT_FALSE(record("TThree", 0, {{"A", byte_}, {"B", byte_}, {"C", byte_}})->is_intregable());
  EXPECT_FALSE(record("TEmpty", 0, {})->is_intregable());
  EXPECT_FALSE(record("TFloat", 0, {{"D", double_}})->is_intregable());
  // In mode 4 the fields stand at 0, 4 and 12. Q takes bytes 4 to 11 and crosses the word boundary
  // at 8, which rules the record out although its 16 bytes are a size that TTwo passes with.
  EXPECT_FALSE(record("TCross", 4, {{"I", int_}, {"Q", int64_}, {"J", int_}})->is_intregable())
      << "16 bytes with a field across a word";
  tdef* ansi = named("TAnsi", cstringdef.createansi(0, true));
  EXPECT_FALSE(record("TStr", 0, {{"S", ansi}})->is_intregable());
}

// ---------------------------------------------------------------------------
// Compiled-unit entries

TEST_F(RecordTest, LayoutValuesAndFieldsRoundTrip) {
  trecorddef* c = record("TC", -1, {{"B", byte_}, {"Q", int64_}});
  // Declared before TNested takes TC as a field, since TNested's managed_field_operators is
  // expected to include it at the end.
  static_cast<trecordsymtable*>(c->symtable.get())->includemanagementoperator(mop_copy);
  trecorddef* packed = record("TBitpacked", -2,
                              {{"F", named("T3", corddef.create(u8bit, 0, 7, true))},
                               {"G", named("T5", corddef.create(u8bit, 0, 31, true))}});
  trecorddef* nested = record("TNested", 4, {{"W", word_}, {"C", c}});
  roundtrip();
  struct Expect {
    const char* key;
    trecorddef* written;
  };
  for (const Expect& e : {Expect{"TC", c}, Expect{"TBITPACKED", packed}, Expect{"TNESTED", nested}}) {
    SCOPED_TRACE(e.key);
    auto* l = loaded_type<trecorddef>(e.key);
    ASSERT_NE(l, nullptr);
    // The written definitions are read again after the round trip, so they must outlive it. The
    // layout values are compared one by one because later additions and size queries rely on them,
    // not just on the field offsets.
    const tabstractrecordsymtable& w = *e.written->symtable;
    const tabstractrecordsymtable& r = *l->symtable;
    EXPECT_EQ(r.kind, record_table);
    EXPECT_EQ(r.owner_def, l);
    EXPECT_EQ(r.field_alignment_mode, w.field_alignment_mode);
    EXPECT_EQ(r.record_alignment, w.record_alignment);
    EXPECT_EQ(r.pad_alignment, w.pad_alignment);
    EXPECT_EQ(r.min_record_alignment, w.min_record_alignment);
    EXPECT_EQ(r.current_field_alignment, w.current_field_alignment);
    EXPECT_EQ(r.data_size, w.data_size);
    EXPECT_EQ(r.padding_size, w.padding_size);
    EXPECT_EQ(r.managed_field_operators, w.managed_field_operators);
    EXPECT_EQ(static_cast<const trecordsymtable&>(r).declared_operators,
              static_cast<const trecordsymtable&>(w).declared_operators);
    EXPECT_EQ(l->size(), e.written->size());
    EXPECT_EQ(l->alignment(), e.written->alignment());
    EXPECT_EQ(l->is_packed(), e.written->is_packed());
    ASSERT_EQ(r.symbols.count(), w.symbols.count());
    for (int32_t i = 0; i < w.symbols.count(); ++i) {
      auto* wf = w.symbols.at<tfieldvarsym>(i);
      // Looked up by key and not by index, so the check does not depend on the loaded table
      // keeping the symbols in the same order.
      auto* rf = static_cast<tfieldvarsym*>(r.find(wf->getname()));
      ASSERT_NE(rf, nullptr);
      EXPECT_EQ(rf->fieldoffset, wf->fieldoffset);
    }
  }
  auto* lc = loaded_type<trecorddef>("TC");
  EXPECT_EQ(lc->symtable->current_field_alignment, 8) << "C layout keeps its grown field alignment";
  // 3 and 5 bits make 8 bits, exactly one byte. Both counts must agree after loading, though a
  // bit-packed table is laid out in bits.
  EXPECT_EQ(loaded_type<trecorddef>("TBITPACKED")->symtable->data_size, 1);
  EXPECT_EQ(loaded_type<trecorddef>("TBITPACKED")->symtable->data_bit_size, 8) << "the size counted in bits";
  // The field's type must be the TC of the loaded unit, resolved after reading, and not the
  // definition that was written.
  EXPECT_EQ(member(loaded_type<trecorddef>("TNESTED"), "C")->vardef, lc);
  EXPECT_TRUE(loaded_type<trecorddef>("TNESTED")->symtable->managed_field_operators.contains(mop_copy));
}

TEST_F(RecordTest, UnionFlagIsNotStored) {
  trecorddef* rec = record("TU", 0, {{"A", int_}});
  auto* variant = new trecordsymtable("", 0, 0);
  variant->insert(cfieldvarsym.create("X", vs_value, byte_, tvaroptions{}));
  // The variant part is laid out in a table of its own first; insertunionst() then moves its
  // fields to offset 0 of the record, where X overlaps A. The temporary table stays with the
  // caller and can be deleted afterwards, as X now belongs to the record.
  variant->addfield(static_cast<tfieldvarsym*>(variant->find("X")), vis_public);
  static_cast<trecordsymtable*>(rec->symtable.get())->insertunionst(variant, 0);
  delete variant;
  // Makes sure the flag was set before writing; otherwise finding it false after loading would
  // prove nothing. What survives is the mark on the field, not the flag on the record.
  ASSERT_TRUE(rec->is_union);
  roundtrip();
  auto* l = loaded_type<trecorddef>("TU");
  EXPECT_FALSE(l->is_union);
  EXPECT_TRUE(member(l, "X")->varoptions.contains(vo_is_first_field));
  EXPECT_EQ(member(l, "X")->fieldoffset, 0);
}

TEST_F(RecordTest, WellKnownRecordsComeFromTheSystemUnitOnly) {
  for (const char* n : {"TGuid", "jmp_buf", "TExceptAddr"}) record(n, 0, {{"A", int_}});
  roundtrip();
  EXPECT_EQ(rec_tguid, nullptr) << "unit RT is not the system unit";
  EXPECT_EQ(rec_jmp_buf, nullptr);
  EXPECT_EQ(rec_exceptaddr, nullptr);

  // The same three names are written again, this time from the unit called System, so only the
  // unit's name can account for the different result.
  unit = new_unit("System");
  enter(unit);
  for (const char* n : {"TGuid", "jmp_buf", "TExceptAddr"}) {
    // These records have no fields, so nothing in the new unit refers to int_, which belongs to
    // the unit RT.
    auto* st = new trecordsymtable(n, 0, 0);
    table().insert(ctypesym.create(n, crecorddef.create(n, st)));
  }
  trecorddef* earlier = crecorddef.create("JMP_BUF", new trecordsymtable("JMP_BUF", 0, 0));
  // Set before loading and to a definition that is not the loaded one, so the last check can tell
  // a kept slot from an overwritten one.
  rec_jmp_buf = earlier;
  roundtrip();
  EXPECT_EQ(rec_tguid, loaded_type<trecorddef>("TGUID"));
  EXPECT_EQ(rec_exceptaddr, loaded_type<trecorddef>("TEXCEPTADDR"));
  EXPECT_EQ(rec_jmp_buf, earlier) << "a slot already set is kept";
}

// ---------------------------------------------------------------------------
// Damaged streams of records and arrays

namespace {

class DamagedRecords : public RecordTest {
 protected:
  // Combines the forms an entry can take so that damage reaches each of them: C layout, bit-packed
  // with a record field, a copy stored as a reference, an array with a negative lower bound and
  // record elements, and an open array of that array.
  WrittenUnit sample() {
    trecorddef* c = record("TC", -1, {{"B", byte_}, {"Q", int64_}});
    record("TBits", -2, {{"F", named("T3", corddef.create(u8bit, 0, 7, true))}, {"R", c}});
    named("TCopy", static_cast<trecorddef*>(c->getcopy()));
    tarraydef* a = named("TArr", carraydef.create(-3, 3, int_));
    a->setelementdef(c);
    // Placed in the array's own table, so the array's entry has a nested definition to read back
    // and not just its bounds and element type.
    a->symtable->insertdef(corddef.create(u8bit, 0, 9, false));
    tarraydef* open = named("TOpen", carraydef.create_openarray());
    open->setelementdef(a);
    return write_unit();
  }

};

}  // namespace

TEST_F(DamagedRecords, EveryTruncationIsAFatalMessage) {
  const WrittenUnit w = sample();
  // The intact bytes must load first. If they did not, each shortened stream would fail as well
  // and the test would pass for the wrong reason.
  ASSERT_TRUE(loads(w.bytes));
  expect_every_truncation_fatal(w);
}

TEST_F(DamagedRecords, EveryChangedByteLoadsOrIsAFatalMessage) {
  const WrittenUnit w = sample();
  // Unlike a cut, a changed byte can leave a stream that still loads, so both outcomes are
  // accepted; what is ruled out is any other ending, such as a crash.
  expect_changed_bytes_load_or_fail(w, {0x00, 0xFF, 0x80});
}
