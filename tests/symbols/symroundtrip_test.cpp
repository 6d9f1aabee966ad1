// Symbols and definitions written as compiled-unit entries and read back:
// the common headers, the classes' fields as far as they are stored now,
// the tables that follow their owners' entries, references resolved after
// loading, the three checksums, and damaged streams.
#include <algorithm>
#include <cstring>

#include "nodes/node.h"
#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using RoundTrip = RoundTripTest;

// A type symbol of that name for def, in the innermost open table.
template <class D>
D* named(const std::string& n, D* def) {
  // Goes through the class variable ctypesym, so a test that rebinds it gets its own class here
  // too. The symbol is stored under an upper-case key: "TMyInt" is found as "TMYINT". Returning
  // def with its own type lets a test name a definition while creating it and keep using its
  // members.
  symtablestack->top()->insert(ctypesym.create(n, def));
  return def;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common headers

TEST_F(RoundTrip, SymbolHeaderAndTypeSymbol) {
  current_tokenpos = {70000, 40, 300, 0};
  auto* d = named("TMyInt", corddef.create(s32bit, -5, 1000, true));
  auto* ts = static_cast<ttypesym*>(table().find("TMYINT"));
  ts->fprettyname = "TMyInt<X>";
  ts->visibility = vis_private;
  ts->symoptions = {sp_hint_deprecated, sp_has_deprecated_msg, sp_internal};
  // Byte 1 of the set holds bits 8 to 15, so 0x80 in it is bit 8 + 7 = 15. Or-ing it in keeps the
  // options assigned just before.
  ts->symoptions.setbyte(1, ts->symoptions.byte(1) | 0x80);  // bit 15: the parser's, kept as it is
  ts->deprecatedmsg = "use TOther";
  roundtrip();
  auto* lts = loaded_sym<ttypesym>("TMYINT");
  expect_same_sym(*ts, *lts);
  EXPECT_EQ(lts->fprettyname, "TMyInt<X>");
  EXPECT_EQ(lts->prettyname(), "TMyInt<X>");
  // The module index is not compared with the written one: a loaded position must carry the number
  // of the module that did the loading.
  EXPECT_EQ(lts->fileinfo.moduleindex, reader->creation_number);
  auto* ld = static_cast<torddef*>(lts->typedef_);
  ASSERT_NE(ld, nullptr);
  expect_same_def(*d, *ld);
  EXPECT_EQ(ld->typesym, lts) << "the definition's type symbol is resolved";
  EXPECT_EQ(ld->low, d->low);
  EXPECT_EQ(ld->high, d->high);
  EXPECT_EQ(ld->owner, loaded);
  // The reader also finds definitions and symbols by id. Both lists must give the very objects
  // reached by name, not second copies.
  EXPECT_EQ(reader->registered_defs.get(ld->defid), ld);
  EXPECT_EQ(reader->registered_syms.get(lts->symid), lts);
}

// Covers the optional parts of a stored definition: type parameters, the recorded tokens and the
// constraint data. The constraint refers to a class that is named only after the record, so the
// loaded record points to a definition that comes later in the table.
TEST_F(RoundTrip, DefinitionHeaderWithGenericData) {
  auto* rec = crecorddef.create("TList$1", new trecordsymtable("TList$1", 0, 1));
  named("TList$1", rec);
  rec->defoptions = {df_generic, df_genconstraint};
  rec->defstates = {ds_rtti_table_used};
  // A type parameter of the generic lives in the record's own table.
  auto* para = ctypesym.create("T", cundefineddef.create(true));
  rec->symtable->insert(para);
  // The parameter is now reachable in two ways: the record's table holds the symbol, and
  // genericparas lists the same pointer under its name. After loading, the listed symbol must
  // again be the one whose owner is the record's table.
  rec->genericparas = std::make_unique<TJXHashList>();
  rec->genericparas->add("T", para);
  // generictokenbuf is a pointer that can be null, so initgeneric comes before the first write to
  // it.
  rec->initgeneric();
  std::vector<uint8_t> tokens(600);
  // The pattern i * 7 modulo 256 repeats only after 256 bytes (index 37 gives 259, stored as 3),
  // so bytes shifted by a smaller distance do not compare equal. The length of 600 also does not
  // fit one byte.
  for (size_t i = 0; i < tokens.size(); ++i) tokens[i] = static_cast<uint8_t>(i * 7);
  rec->generictokenbuf->write(tokens.data(), static_cast<uint32_t>(tokens.size()));
  rec->genconstraintdata = std::make_unique<tgenericconstraintdata>();
  rec->genconstraintdata->flags = {gcf_class};
  auto* constraint = named("TBase", cobjectdef.create(odt_class, "TBase", nullptr, true));
  rec->genconstraintdata->constraint_defs.add(constraint);
  EXPECT_TRUE(rec->is_generic());

  roundtrip();
  auto* lrec = loaded_type<trecorddef>("TLIST$1");
  ASSERT_NE(lrec, nullptr);
  expect_same_def(*rec, *lrec);
  ASSERT_EQ(lrec->generic_param_count(), 1);
  EXPECT_EQ(lrec->genericparas->nameofindex(0), "T");
  auto* lpara = static_cast<tsym*>(lrec->genericparas->get(0));
  ASSERT_NE(lpara, nullptr);
  EXPECT_EQ(lpara->owner, lrec->symtable.get());
  EXPECT_TRUE(lrec->is_generic());
  ASSERT_NE(lrec->generictokenbuf, nullptr);
  // Sized from the loaded buffer, so a wrong stored length already makes the comparison with
  // tokens fail. The seek to 0 makes the read start at the first token byte, wherever loading left
  // the position.
  std::vector<uint8_t> back(lrec->generictokenbuf->size());
  lrec->generictokenbuf->seek(0);
  lrec->generictokenbuf->read(back.data(), static_cast<uint32_t>(back.size()));
  EXPECT_EQ(back, tokens);
  ASSERT_NE(lrec->genconstraintdata, nullptr);
  EXPECT_EQ(lrec->genconstraintdata->flags, tgenericconstraintflags{gcf_class});
  ASSERT_EQ(lrec->genconstraintdata->constraint_defs.count(), 1);
  EXPECT_EQ(lrec->genconstraintdata->constraint_defs.get(0), loaded_type("TBASE"));
}

// The specialization gets no parameter list of its own. It must come back with a count of 0 and
// with genericdef pointing to the loaded generic, not to the one that was written.
TEST_F(RoundTrip, SpecializationRefersToItsGeneric) {
  auto* gen = named("TGen$1", crecorddef.create("TGen$1", new trecordsymtable("TGen$1", 0, 1)));
  gen->defoptions.include(df_generic);
  auto* spec = named("TGen$1$crc1", crecorddef.create("TGen$1$crc1", new trecordsymtable("X", 0, 1)));
  spec->defoptions.include(df_specialization);
  spec->genericdef = gen;
  roundtrip();
  auto* lspec = loaded_type<trecorddef>("TGEN$1$CRC1");
  ASSERT_NE(lspec, nullptr);
  EXPECT_EQ(lspec->genericdef, loaded_type("TGEN$1"));
  EXPECT_EQ(lspec->generic_param_count(), 0);
}

TEST_F(RoundTrip, AttributeListsAreStored) {
  auto* attrclass = named("TAttr", cobjectdef.create(odt_class, "TAttr", nullptr, true));
  // No symbol is made for this constructor, so the test cannot look it up by name after loading.
  // It is reached through the attribute, and its kind is checked instead.
  auto* constr = cprocdef.create(2, true);
  auto* ts = ctypesym.create("TTagged", corddef.create(u8bit, 0, 1, true));
  table().insert(ts);
  ts->rtti_attribute_list = std::make_unique<trtti_attribute_list>();
  // attrclass->typesym is usable here because named() has already made the type symbol for the
  // class. The attribute refers to that symbol and to the constructor's definition, and both
  // references must be resolved after loading.
  ts->rtti_attribute_list->addattribute(static_cast<tsym*>(attrclass->typesym), constr, nullptr, {});
  roundtrip();
  auto* lts = loaded_sym<ttypesym>("TTAGGED");
  ASSERT_NE(lts->rtti_attribute_list, nullptr);
  ASSERT_EQ(lts->rtti_attribute_list->get_attribute_count(), 1);
  trtti_attribute* a = lts->rtti_attribute_list->attribute(0);
  EXPECT_EQ(a->typesym, loaded_sym("TATTR"));
  ASSERT_NE(a->constructordef, nullptr);
  EXPECT_EQ(a->constructordef->typ, procdef);
  EXPECT_TRUE(a->paras.empty());
  // No list and an empty list both come back as no list.
  auto* lord = static_cast<tstoreddef*>(lts->typedef_);
  EXPECT_EQ(lord->rtti_attribute_list, nullptr);
}

// ---------------------------------------------------------------------------
// Definition classes

TEST_F(RoundTrip, StringKinds) {
  named("S1", cstringdef.createshort(255, true));
  // The length 70000 does not fit 16 bits, so a long string's length has to be stored wider than
  // that.
  named("S2", cstringdef.createlong(70000, true));
  named("S3", cstringdef.createansi(1252, true));
  named("S4", cstringdef.createwide(true));
  named("S5", cstringdef.createunicode(true));
  roundtrip();
  // What a loaded string type must report, one row for each kind. A short string of 255 characters
  // takes 256 bytes, one more for its length; the other four have the size of a pointer, 8. A len
  // of -1 stands for kinds without a declared maximum length.
  struct Want {
    const char* key;
    tstringtype st;
    int64_t len;
    uint16_t cp;
    int64_t size;
  };
  const Want wants[] = {{"S1", st_shortstring, 255, 0, 256},       {"S2", st_longstring, 70000, 0, 8},
                        {"S3", st_ansistring, -1, 1252, 8},        {"S4", st_widestring, -1, CP_UTF16LE, 8},
                        {"S5", st_unicodestring, -1, CP_UTF16LE, 8}};
  for (const Want& w : wants) {
    auto* d = loaded_type<tstringdef>(w.key);
    ASSERT_NE(d, nullptr) << w.key;
    EXPECT_EQ(d->stringtype, w.st) << w.key;
    EXPECT_EQ(d->len, w.len) << w.key;
    EXPECT_EQ(d->encoding, w.cp) << w.key;
    EXPECT_EQ(d->size(), w.size) << w.key;
  }
}

TEST_F(RoundTrip, SimpleDefinitions) {
  auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
  named("TF", cfloatdef.create(s80real, true));
  // The setting is changed for this one set and put back at once, so the definitions after it are
  // made with 0 again. The range 8..15 has 8 members, which fit one byte: base 8, size 1. At the
  // time of the checks the setting no longer asks for this.
  current_settings.setalloc = 1;
  named("TS", csetdef.create(byte, 8, 15, true));
  current_settings.setalloc = 0;
  named("TP", cpointerdef.create(byte));
  named("TT", cfiledef.createtext());
  named("TY", cfiledef.createtyped(byte));
  named("TV", cvariantdef.create(vt_olevariant));
  named("TX", cformaldef.create(true));
  named("TU", cundefineddef.create(true));
  // The inner call runs first, so the class TO is in the table before the class reference to it is
  // created and named.
  named("TC", cclassrefdef.create(named("TO", cobjectdef.create(odt_class, "TO", nullptr, true))));
  roundtrip();
  tdef* lbyte = loaded_type("TB");
  EXPECT_EQ(loaded_type<tfloatdef>("TF")->floattype, s80real);
  // An 80-bit float takes 10 bytes, with no padding counted in.
  EXPECT_EQ(loaded_type<tfloatdef>("TF")->size(), 10);
  auto* ls = loaded_type<tsetdef>("TS");
  EXPECT_EQ(ls->elementdef, lbyte);
  EXPECT_EQ(ls->setbase, 8);
  EXPECT_EQ(ls->setmax, 15);
  EXPECT_EQ(ls->size(), 1);
  EXPECT_EQ(loaded_type<tpointerdef>("TP")->pointeddef, lbyte);
  EXPECT_EQ(loaded_type<tfiledef>("TT")->filetyp, ft_text);
  EXPECT_EQ(loaded_type<tfiledef>("TT")->typedfiledef, nullptr);
  EXPECT_EQ(loaded_type<tfiledef>("TY")->typedfiledef, lbyte);
  EXPECT_EQ(loaded_type<tvariantdef>("TV")->varianttype, vt_olevariant);
  EXPECT_TRUE(loaded_type<tformaldef>("TX")->typed);
  EXPECT_EQ(loaded_type("TU")->typ, undefineddef);
  EXPECT_EQ(loaded_type<tclassrefdef>("TC")->pointeddef, loaded_type("TO"));
}

TEST_F(RoundTrip, EnumerationWithItsValueTableAndASubrange) {
  auto* e = named("TColor", cenumdef.create());
  // Makes Red = 0, Green = 1 and Blue = 5. The gap between 1 and 5 is what sets has_jumps, and the
  // maximum of 5 is thus not the count of values less one.
  for (int32_t v : {0, 1, 5}) e->symtable->insert(cenumsym.create(v == 5 ? "Blue" : v ? "Green" : "Red", e, v));
  EXPECT_TRUE(e->has_jumps);
  auto* sub = named("TWarm", cenumdef.create_subrange(e, 0, 1));
  // The base and the subrange hold one value table together, so its count is 2. Loading must build
  // the same sharing with the same count; with a lower one the table could be freed while the
  // other enumeration still uses it.
  EXPECT_EQ(e->symtable->ref_count, 2);
  roundtrip();
  auto* le = loaded_type<tenumdef>("TCOLOR");
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->min(), 0);
  EXPECT_EQ(le->max(), 5);
  ASSERT_NE(le->symtable, nullptr);
  EXPECT_EQ(le->symtable->kind, enum_table);
  auto* blue = static_cast<tenumsym*>(le->symtable->find("BLUE"));
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->value, 5);
  // The value symbol must point back to the loaded enumeration, not to the one it was written
  // from.
  EXPECT_EQ(blue->definition, le);
  auto* lsub = loaded_type<tenumdef>("TWARM");
  EXPECT_EQ(lsub->basedef, le);
  EXPECT_EQ(lsub->symtable.get(), le->symtable.get()) << "a subrange shares the base's table";
  EXPECT_EQ(le->symtable->ref_count, 2);
  EXPECT_EQ(lsub->max(), sub->max());
}

TEST_F(RoundTrip, RecordLayoutValuesAndMemberTable) {
  // The raw pointer stays usable after the record has been created, because the record keeps this
  // very table as its symtable.
  auto* st = new trecordsymtable("TRec", 4, 1);
  auto* rec = named("TRec", crecorddef.create("TRec", st));
  auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
  auto* f = cfieldvarsym.create("Field", vs_value, byte, tvaroptions{});
  // The layout is set by hand to values that laying out a single one-byte field would not give:
  // offset 3, data size 12, padding 2. A loader that computed the layout again instead of reading
  // it would be noticed.
  f->fieldoffset = 3;
  st->insert(f);
  st->record_alignment = 4;
  st->setdatasize(12);
  st->padding_size = 2;
  st->includemanagementoperator(mop_initialize);
  roundtrip();
  auto* lrec = loaded_type<trecorddef>("TREC");
  ASSERT_NE(lrec, nullptr);
  auto* lst = static_cast<trecordsymtable*>(lrec->symtable.get());
  EXPECT_EQ(lst->owner_def, lrec);
  EXPECT_EQ(lst->kind, record_table);
  EXPECT_EQ(lst->field_alignment_mode, 4);
  EXPECT_EQ(lst->record_alignment, 4);
  EXPECT_EQ(lst->data_size, 12);
  EXPECT_EQ(lst->padding_size, 2);
  EXPECT_TRUE(lst->declared_operators.contains(mop_initialize));
  auto* lf = static_cast<tfieldvarsym*>(lst->find("FIELD"));
  ASSERT_NE(lf, nullptr);
  EXPECT_EQ(lf->fieldoffset, 3);
  EXPECT_EQ(lf->vardef, loaded_type("TB"));
  // The test sets no state on the written field. A loaded field counts as read and written.
  EXPECT_EQ(lf->varstate, vs_readwritten);
  (void)rec;
}

// The bytes of one stored 64-bit value, replaced by another; false when
// the value is not in the bytes exactly once.
bool replace_int64(std::vector<uint8_t>& bytes, int64_t from, int64_t to) {
  uint8_t a[8], b[8];
  std::memcpy(a, &from, 8);
  std::memcpy(b, &to, 8);
  auto at = std::search(bytes.begin(), bytes.end(), a, a + 8);
  // The test for end comes first, since at + 1 is valid only after a match. The second search
  // starts one byte further on, not eight, so that overlapping matches count too. With two matches
  // it would be unclear which field gets changed.
  if (at == bytes.end() || std::search(at + 1, bytes.end(), a, a + 8) != bytes.end()) return false;
  std::copy(b, b + 8, at);
  return true;
}

// Layouts no declaration can make, read from a file, are damage (they led
// code generation astray): a record size below zero, a range that ends
// before it starts.
TEST_F(RoundTrip, ImpossibleLayoutsAreDamage) {
  // The numbers in this test are picked to be found in the stream: replace_int64 refuses a value
  // that occurs twice, which a common one such as 0 or 255 easily would.
  auto* st = new trecordsymtable("TRec", 4, 1);
  named("TRec", crecorddef.create("TRec", st));
  st->setdatasize(0x1234567);
  named("TR", corddef.create(s32bit, 0x2345, 0x3456, true));
  const WrittenUnit w = write_unit();
  // The unchanged bytes must load first; only then do the failures below come from the one
  // replaced value. Both changes start from a new copy of w.bytes, so they are never combined.
  ASSERT_TRUE(loads(w.bytes));
  std::vector<uint8_t> negative = w.bytes;
  ASSERT_TRUE(replace_int64(negative, 0x1234567, -0x1234567));
  EXPECT_FALSE(loads(negative));
  std::vector<uint8_t> reversed = w.bytes;
  // The lower bound 0x2345 becomes 0x4000, which lies above the untouched upper bound 0x3456.
  ASSERT_TRUE(replace_int64(reversed, 0x2345, 0x4000));
  EXPECT_FALSE(loads(reversed));
}

// Types no declaration can give, read from a file, are damage: a routine
// as a variable's or a function's type, a procedure with a result, an
// array without its index type (code generation had no location for
// them, or crashed).
class ImpossibleTypes : public RoundTripTest, public ::testing::WithParamInterface<int> {};

// 0 routine as result, 1 routine as variable type, 2 procedure with a
// result, 3 array without its index type.
TEST_P(ImpossibleTypes, AreDamage) {
  const int kind = GetParam();
  // A complete routine with its own symbol, present in all four kinds. Kinds 0 and 1 then use it
  // wrongly as a type.
  auto* target = cprocdef.create(2, true);
  auto* tps = cprocsym.create("Target");
  tps->procdeflist.add(target);
  target->procsym = tps;
  table().insert(tps);
  auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
  if (kind == 1) {
    table().insert(cstaticvarsym.create("V", vs_value, target, tvaroptions{}));
  } else if (kind == 3) {
    auto* arr = carraydef.create(0, 3, byte);
    arr->element_def = byte;
    // Cleared after creation, as create was given an index type. The element type stays valid, so
    // the missing index type is what the reader has to reject.
    arr->range_def = nullptr;
    named("TA", arr);
  } else {
    // Handles kinds 0 and 2, which differ in two fields. Kind 2 is a procedure with an ordinary
    // byte as its result; kind 0 is a function whose result type is the routine target.
    auto* pd = cprocdef.create(2, true);
    pd->routine_kind = kind == 2 ? potype_procedure : potype_function;
    pd->result_def = kind == 2 ? static_cast<tdef*>(byte) : target;
    auto* ps = cprocsym.create("F");
    ps->procdeflist.add(pd);
    pd->procsym = ps;
    table().insert(ps);
  }
  const WrittenUnit w = write_unit();
  EXPECT_FALSE(loads(w.bytes));
}

// The values must match the list above the test. A new kind needs its own branch as well, since a
// number other than 1, 2 or 3 is built as kind 0.
INSTANTIATE_TEST_SUITE_P(Kinds, ImpossibleTypes, ::testing::Values(0, 1, 2, 3));

TEST_F(RoundTrip, RecordCopyIsStoredAsAReferenceAndSharesTheTable) {
  auto* rec = named("TRec", crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1)));
  // getcopy gives the same table with one more reference, not a second table. The option
  // df_copied_def and source_def are set together: the one marks the definition as a copy, the
  // other says of which record.
  auto* copy = crecorddef.create("TRec", static_cast<tabstractrecordsymtable*>(rec->symtable->getcopy()));
  copy->defoptions.include(df_copied_def);
  copy->source_def = rec;
  named("TCopy", copy);
  roundtrip();
  auto* lrec = loaded_type<trecorddef>("TREC");
  auto* lcopy = loaded_type<trecorddef>("TCOPY");
  ASSERT_NE(lcopy, nullptr);
  EXPECT_EQ(lcopy->source_def, lrec);
  EXPECT_EQ(lcopy->symtable.get(), lrec->symtable.get());
  // Two records hold the table after loading, so both have to be counted.
  EXPECT_EQ(lrec->symtable->ref_count, 2);
}

TEST_F(RoundTrip, ObjectAndArrayTables) {
  auto* obj = named("TObj", cobjectdef.create(odt_object, "TObj", nullptr, true));
  auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
  obj->symtable->insert(cfieldvarsym.create("X", vs_value, byte, tvaroptions{}));
  // The third argument is the index type, checked below as range_def; the element type is set
  // separately. The bounds -5 and 5 do not follow from the index type, whose range is 0 to 255, so
  // they have to come from the stored array.
  auto* arr = named("TArr", carraydef.create(-5, 5, byte));
  arr->setelementdef(byte);
  arr->array_options = {arr_bitpacked};
  roundtrip();
  auto* lobj = loaded_type<tobjectdef>("TOBJ");
  ASSERT_NE(lobj, nullptr);
  EXPECT_EQ(lobj->objecttype, odt_object);
  EXPECT_EQ(lobj->symtable->kind, object_table);
  EXPECT_NE(lobj->symtable->find("X"), nullptr);
  auto* larr = loaded_type<tarraydef>("TARR");
  EXPECT_EQ(larr->low_range, -5);
  EXPECT_EQ(larr->high_range, 5);
  EXPECT_EQ(larr->elementdef(), loaded_type("TB"));
  EXPECT_EQ(larr->range_def, loaded_type("TB"));
  EXPECT_EQ(larr->array_options, tarraydefoptions{arr_bitpacked});
  ASSERT_NE(larr->symtable, nullptr);
  EXPECT_EQ(larr->symtable->kind, array_table);
}

// Fills in nearly everything a routine can carry, so that a field written and read in different
// order or width shows up as a wrong value in one of the checks that follow.
TEST_F(RoundTrip, RoutineWithParametersAndItsSymbol) {
  auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
  auto* pd = cprocdef.create(2, true);
  pd->routine_kind = potype_function;
  pd->calling_convention = pocall_cdecl;
  pd->routine_options = {po_overload, po_noreturn};
  pd->result_def = byte;
  // B, with number 20, goes into the table before A, with number 10. The loaded params list must
  // be ordered by paranr, so A is expected at index 0 in spite of the order of insertion.
  pd->param_table->insert(cparavarsym.create("B", 20, vs_const, byte, tvaroptions{}));
  auto* a = cparavarsym.create("A", 10, vs_var, byte, tvaroptions{});
  // The exact count is not kept. The entry stores whether the parameter is used, so 5 comes back
  // as 1.
  a->refs = 5;
  pd->param_table->insert(a);
  auto* ps = cprocsym.create("Run");
  ps->procdeflist.add(pd);
  pd->procsym = ps;
  table().insert(ps);
  // These options go with values set further down: the mangled name, the import library and name,
  // the message string and the dispatch id. Keep option and value together when changing either.
  // The += adds to po_overload and po_noreturn instead of replacing them.
  pd->routine_options += {po_has_mangledname, po_has_importdll, po_has_importname, po_message_string, po_dispid};
  pd->mangled_name = "RUN_MANGLED";
  pd->extnumber = 12;
  pd->fileinfo = {300, 4, 1, 0};
  pd->visibility = vis_protected;
  pd->symoptions = {sp_hint_deprecated, sp_has_deprecated_msg};
  pd->deprecated_msg = "gone";
  pd->import_dll = "libc";
  pd->import_name = "run";
  pd->import_nr = 7;
  pd->messageinf_str = "run:with:";
  pd->dispid = -3;
  pd->alias_names.concat("RUN_ALIAS");
  // generic_decl_tokens can be null, so it is set up before the ten bytes are written to it.
  pd->init_genericdecl();
  pd->generic_decl_tokens->write("0123456789", 10);
  auto* owner = named("TOwner", crecorddef.create("TOwner", new trecordsymtable("TOwner", 0, 1)));
  pd->struct_ = owner;
  // A procedural type has a parameter table but no routine symbol. Its params list must be built
  // on loading just as for a routine.
  auto* pv = named("TProc", cprocvardef.create(1));
  pv->param_table->insert(cparavarsym.create("X", 10, vs_value, byte, tvaroptions{}));
  roundtrip();
  auto* lps = loaded_sym<tprocsym>("RUN");
  ASSERT_EQ(lps->procdeflist.count(), 1);
  auto* lpd = lps->procdeflist.at<tprocdef>(0);
  EXPECT_EQ(lpd->routine_kind, potype_function);
  EXPECT_EQ(lpd->calling_convention, pocall_cdecl);
  // Compares the whole set, so an option that loading adds is noticed as well as one it loses.
  EXPECT_EQ(lpd->routine_options, pd->routine_options);
  EXPECT_EQ(lpd->result_def, loaded_type("TB"));
  EXPECT_EQ(lpd->parast_level(), 2);
  EXPECT_TRUE(lpd->getis_implemented()) << "a loaded routine has no implementation record";
  ASSERT_NE(lpd->params, nullptr);
  ASSERT_EQ(lpd->params->count(), 2);
  auto* la = lpd->params->at<tparavarsym>(0);
  EXPECT_EQ(la->getrealname(), "A") << "parameters in parameter order";
  EXPECT_EQ(la->paranr, 10);
  EXPECT_EQ(la->varspez, vs_var);
  EXPECT_EQ(la->refs, 1) << "the used byte";
  EXPECT_EQ(la->varstate, vs_initialised);
  EXPECT_EQ(lpd->max_param_count, 2);
  EXPECT_EQ(lpd->procsym, lps);
  EXPECT_EQ(lpd->struct_, loaded_type("TOWNER"));
  EXPECT_EQ(lpd->mangledname(), "RUN_MANGLED");
  EXPECT_EQ(lpd->extnumber, 12);
  EXPECT_EQ(lpd->fileinfo.line, 300);
  EXPECT_EQ(lpd->visibility, vis_protected);
  EXPECT_EQ(lpd->symoptions, pd->symoptions);
  EXPECT_EQ(lpd->deprecated_msg, pd->deprecated_msg);
  EXPECT_EQ(lpd->import_dll, pd->import_dll);
  EXPECT_EQ(lpd->import_name, pd->import_name);
  EXPECT_EQ(lpd->import_nr, 7);
  EXPECT_EQ(lpd->messageinf_str, pd->messageinf_str);
  EXPECT_EQ(lpd->dispid, -3);
  ASSERT_EQ(lpd->alias_names.count(), 1);
  EXPECT_NE(lpd->alias_names.find("RUN_ALIAS"), nullptr);
  ASSERT_NE(lpd->generic_decl_tokens, nullptr);
  EXPECT_EQ(lpd->generic_decl_tokens->size(), 10u);
  EXPECT_EQ(lpd->implementation_info, nullptr);
  auto* lpv = loaded_type<tprocvardef>("TPROC");
  ASSERT_NE(lpv->params, nullptr);
  EXPECT_EQ(lpv->params->count(), 1);
}

// ---------------------------------------------------------------------------
// Symbol classes

TEST_F(RoundTrip, VariableSymbols) {
  auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
  auto* sv = cstaticvarsym.create_c("Counter", "_counter", vs_value, byte);
  // The option and the section name belong together, as with the routine options: the option says
  // that there is a name.
  sv->varoptions.include(vo_has_section);
  sv->section = ".mydata";
  sv->varregable = vr_intreg;
  table().insert(sv);
  auto* lv = clocalvarsym.create("L", vs_value, byte, tvaroptions{vo_is_funcret});
  // A reference from one symbol to another. After loading it must lead to the loaded COUNTER, not
  // to sv.
  lv->defaultconstsym = sv;
  table().insert(lv);
  // The three forms of an absolute variable follow: an assembler name, a fixed address and a path
  // to another variable. They store different data, and abstyp tells which.
  auto* at_asm = cabsolutevarsym.create("AtAsm", byte);
  at_asm->abstyp = toasm;
  at_asm->asmname = "some_label";
  table().insert(at_asm);
  auto* at_addr = cabsolutevarsym.create("AtAddr", byte);
  at_addr->abstyp = toaddr;
  at_addr->addroffset = 4096;
  table().insert(at_addr);
  auto path = std::make_unique<tpropaccesslist>();
  path->addsym(sl_load, sv);
  // The path is moved into the symbol, so path is empty from here on and must not be used again.
  table().insert(cabsolutevarsym.create_ref("AtVar", byte, std::move(path)));
  roundtrip();
  auto* lsv = loaded_sym<tstaticvarsym>("COUNTER");
  EXPECT_EQ(lsv->mangledname(), "_counter");
  EXPECT_EQ(lsv->section, ".mydata");
  EXPECT_EQ(lsv->varregable, vr_intreg);
  EXPECT_EQ(lsv->varoptions, sv->varoptions);
  EXPECT_EQ(lsv->vardef, loaded_type("TB"));
  EXPECT_EQ(loaded_sym<tlocalvarsym>("L")->defaultconstsym, lsv);
  EXPECT_EQ(loaded_sym<tabsolutevarsym>("ATASM")->mangledname(), "some_label");
  // For an address the mangled name is made from the offset: a dollar sign and the decimal number,
  // here 4096.
  EXPECT_EQ(loaded_sym<tabsolutevarsym>("ATADDR")->mangledname(), "$4096");
  auto* lvar = loaded_sym<tabsolutevarsym>("ATVAR");
  ASSERT_NE(lvar->ref, nullptr);
  ASSERT_NE(lvar->ref->firstsym, nullptr);
  EXPECT_EQ(lvar->ref->firstsym->sym, lsv);
}

TEST_F(RoundTrip, RemainingSymbolClasses) {
  tmodule* other = new_unit("OTHER");
  // Inserting a unit with a dotted name also puts a namespace symbol for the first part into the
  // table. That is why OUTER is looked up below although the test never creates it.
  table().insertunit(cunitsym.create("Outer.Other", other));
  table().insert(clabelsym.create("L1"));
  auto* sys = csyssym.create("Writeln", 42);
  table().insert(sys);
  auto* prop = cpropertysym.create("Prop");
  table().insert(prop);
  table().insert(cconstsym.create_ord("Answer", constord, 42, nullptr));
  // Writing and loading are separate steps here, as something has to happen between them; the
  // other tests of this group call roundtrip() for both.
  const WrittenUnit w = write_unit();
  // Intrinsics are registered by number: the writer's must go before the
  // same unit is loaded again.
  table().Delete(sys);
  load_unit(w.bytes);
  auto* lu = loaded_sym<tunitsym>("OUTER.OTHER");
  EXPECT_EQ(lu->module, nullptr) << "a loaded unit symbol has no module";
  auto* lns = loaded_sym<tnamespacesym>("OUTER");
  EXPECT_EQ(lns->unitsym, nullptr);
  // A label of a unit's interface is an error and is not stored.
  EXPECT_EQ(loaded->find("L1"), nullptr);
  const auto t = texts();
  EXPECT_NE(std::find(t.begin(), t.end(), "Illegal label declaration"), t.end());
  auto* ls = loaded_sym<tsyssym>("WRITELN");
  EXPECT_EQ(ls->number, 42);
  // The number must now lead to the loaded symbol, which shows that loading registers the
  // intrinsic again.
  EXPECT_EQ(tsyssym::find_by_number(42), ls);
  expect_same_sym(*prop, *loaded_sym("PROP"));
  EXPECT_EQ(loaded_sym("ANSWER")->typ, constsym);
}

TEST_F(RoundTrip, NamespaceSymbolRefersToItsUnitSymbol) {
  tmodule* other = new_unit("OTHER");
  // Set before the two inserts below, which put a unit symbol and a namespace symbol with the same
  // name into one table.
  current_settings.modeswitches.include(m_delphi);
  auto* us = cunitsym.create("A", other);
  table().insertunit(us);
  auto* ns = cnamespacesym.create("A");
  table().insert(ns);
  // Inserting the namespace symbol does not fail on the name already taken. It links to the unit
  // symbol, which gives up its name and is called "$hiddenA" from then on. That changed name is
  // the one stored, as the last check shows.
  EXPECT_EQ(ns->unitsym, us);
  roundtrip();
  auto* lns = loaded_sym<tnamespacesym>("A");
  ASSERT_NE(lns->unitsym, nullptr);
  EXPECT_EQ(lns->unitsym->typ, unitsym);
  EXPECT_EQ(lns->unitsym->getrealname(), "$hiddenA");
}

TEST_F(RoundTrip, MacroTable) {
  tmacrosymtable macros(true);
  auto* valued = new tmacro("WITHVALUE");
  valued->defined = true;
  valued->buftext = "1+2";
  macros.insert(valued);
  auto* empty = new tmacro("EMPTY");
  empty->is_compiler_var = true;
  // Set to an empty text on purpose: buftext is optional, so this differs from a macro without a
  // value before writing, but no longer after loading.
  empty->buftext = "";
  macros.insert(empty);
  tmacrosymtable back(true);
  roundtrip_macros(macros, back);
  auto* lv = static_cast<tmacro*>(back.find("WITHVALUE"));
  ASSERT_NE(lv, nullptr);
  EXPECT_TRUE(lv->defined);
  EXPECT_EQ(lv->buftext, std::optional<std::string>("1+2"));
  auto* le = static_cast<tmacro*>(back.find("EMPTY"));
  ASSERT_NE(le, nullptr);
  EXPECT_TRUE(le->is_compiler_var);
  EXPECT_FALSE(le->buftext.has_value()) << "a value of length 0 comes back as none";
}

TEST_F(RoundTrip, ReferenceToAnotherUnitIsResolvedAfterLoading) {
  tmodule* other = new_unit("OTHER");
  // The definition must be created while OTHER is entered, so that it belongs to that unit. Going
  // back to the tested unit before the insert makes the alias alone part of what is written.
  enter(other);
  auto* foreign = corddef.create(u16bit, 0, 1, true);
  enter(unit);
  table().insert(ctypesym.create("TAlias", foreign));
  roundtrip();
  // The same pointer, not an equal definition: OTHER is still in memory, so the reference must end
  // at its existing object and not at a copy.
  EXPECT_EQ(loaded_type("TALIAS"), foreign);
}

TEST_F(RoundTrip, BoundClassesAreTheOnesLoaded) {
  struct tcputypesym : ttypesym {
    using ttypesym::ttypesym;
  };
  // Bound before the first symbol is made, since both named() and the reader create type symbols
  // through this variable. The two casts at the end check the loaded and the written symbol.
  ctypesym = ttypesymclass::class_of<tcputypesym>();
  named("T", corddef.create(u8bit, 0, 1, true));
  roundtrip();
  EXPECT_NE(dynamic_cast<tcputypesym*>(loaded_sym("T")), nullptr);
  EXPECT_NE(dynamic_cast<tcputypesym*>(static_cast<tsym*>(table().find("T"))), nullptr);
  // The variable is shared with the other tests, so it has to be put back. The checks above are
  // EXPECT and not ASSERT for that reason: a failed ASSERT would return before this line.
  ctypesym = ttypesymclass::class_of<ttypesym>();
}

TEST_F(RoundTrip, EmptyTableWritesItsMarkersOnly) {
  const WrittenUnit w = write_unit();
  // 91 with the options byte, 248 with a count of 0, 249, 250 with 0, 251, 255.
  std::vector<uint8_t> tail(w.bytes.begin() + static_cast<long>(w.table_start), w.bytes.end());
  // An entry starts with its data size in four bytes, lowest first, then a byte 1 and the entry
  // number; the data follows. The size leaves out these six bytes: the options entry has size 1
  // and takes 7 bytes, the one that starts the definitions has size 4 and takes 10. In total there
  // are 45.
  const std::vector<uint8_t> expected = {1, 0, 0, 0, 1, ibsymtableoptions, 0,    4, 0, 0, 0, 1, ibstartdefs, 0, 0, 0, 0,
                                         0, 0, 0, 0, 1, ibenddefs,         4,    0, 0, 0, 1, ibstartsyms, 0, 0, 0, 0,
                                         0, 0, 0, 0, 1, ibendsyms,         0,    0, 0, 0, 1, ibend};
  EXPECT_EQ(tail, expected);
}

// ---------------------------------------------------------------------------
// Checksums

namespace {

// Builds the same small unit and lets a test change one thing before it
// is written; returns the three checksums.
struct SumCase {
  const char* what;
  // A plain function pointer, so the lambdas in the list of cases must not capture anything. They
  // find what they change by name in the table they are given.
  void (*change)(tglobalsymtable& st);
  bool full, intf, ind;  // which checksums change
};

// Called once for each of the two units that are compared, so it must build the same contents in
// the same order on each call. Anything that varied would change the checksums by itself.
void build_sample(tglobalsymtable& st) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  st.insert(ctypesym.create("TB", byte));
  auto* obj = cobjectdef.create(odt_object, "TObj", nullptr, true);
  st.insert(ctypesym.create("TObj", obj));
  obj->symtable->insert(cfieldvarsym.create("F", vs_value, byte, tvaroptions{}));
  st.insert(cstaticvarsym.create("V", vs_value, byte, tvaroptions{}));
}

}  // namespace

class Checksums : public RoundTripTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(Checksums, ChangeOnlyTheChecksumsThatCoverTheChange) {
  build_sample(table());
  const WrittenUnit before = write_unit();
  // A fresh unit of the same contents with the change.
  unit = new_unit("RT2");
  // The unit is created as RT2, but it and its table are then named RT, so that the different name
  // has no part in the result. The case "nothing" fails if anything besides the change still
  // differs.
  unit->setmodulename("RT");
  unit->interface_table = std::make_unique<tglobalsymtable>("RT", unit->load_index);
  // Has to come before build_sample: table() must already mean the new unit's table, or the sample
  // would go into the old one a second time.
  enter(unit);
  build_sample(table());
  GetParam().change(table());
  const WrittenUnit after = write_unit();
  // Written a second time from the same table, now counting checksums only. The three results must
  // equal those of the full write, so the two modes have to pass the same data to the checksums.
  const WrittenUnit counted = write_unit(true);
  // Compares "has changed" with the expected flag, so a checksum that changes without need fails
  // just like one that misses a change.
  EXPECT_EQ(before.crc != after.crc, GetParam().full) << GetParam().what;
  EXPECT_EQ(before.interface_crc != after.interface_crc, GetParam().intf) << GetParam().what;
  EXPECT_EQ(before.indirect_crc != after.indirect_crc, GetParam().ind) << GetParam().what;
  EXPECT_EQ(after.crc, counted.crc) << "checksum-only mode";
  EXPECT_EQ(after.interface_crc, counted.interface_crc);
  EXPECT_EQ(after.indirect_crc, counted.indirect_crc);
}

// The cases are nested: where the indirect checksum changes, so does the interface checksum, and
// where that changes, so does the full one. A symbol option reaches only the full checksum, the
// passing kind of a variable also the interface, and the layout of an object all three. The tests
// are called case0 to case5 after their place in the list, so a new case in the middle renames
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Changes, Checksums,
    ::testing::Values(
        SumCase{"nothing", [](tglobalsymtable&) {}, false, false, false},
        SumCase{"a position", [](tglobalsymtable& st) { static_cast<tsym*>(st.find("V"))->fileinfo.line = 99; }, false,
                false, false},
        SumCase{"a symbol option",
                [](tglobalsymtable& st) { static_cast<tsym*>(st.find("V"))->symoptions.include(sp_hint_platform); },
                true, false, false},
        SumCase{"a variable's kind of passing",
                [](tglobalsymtable& st) { static_cast<tabstractvarsym*>(st.find("V"))->varspez = vs_const; }, true,
                true, false},
        SumCase{"a register kind (outside all checksums)",
                [](tglobalsymtable& st) { static_cast<tabstractvarsym*>(st.find("V"))->varregable = vr_intreg; },
                false, false, false},
        SumCase{"an object's member",
                [](tglobalsymtable& st) {
                  auto* obj = static_cast<tobjectdef*>(static_cast<ttypesym*>(st.find("TOBJ"))->typedef_);
                  // Moves the field to offset 8. It is a change inside the object's own table, two
                  // levels below the unit's table.
                  static_cast<tfieldvarsym*>(obj->symtable->find("F"))->fieldoffset = 8;
                },
                true, true, true}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// ---------------------------------------------------------------------------
// Damaged streams

namespace {

class DamagedUnit : public RoundTripTest {
 protected:
  // A unit with a little of everything that reads counts and lengths.
  WrittenUnit sample() {
    auto* byte = named("TB", corddef.create(u8bit, 0, 255, true));
    auto* e = named("TE", cenumdef.create());
    e->symtable->insert(cenumsym.create("One", e, 1));
    // A nested member table and a token buffer with a stored length of 6, both inside one
    // definition.
    auto* rec = named("TR", crecorddef.create("TR", new trecordsymtable("TR", 0, 1)));
    rec->symtable->insert(cfieldvarsym.create("F", vs_value, byte, tvaroptions{}));
    rec->defoptions.include(df_generic);
    rec->initgeneric();
    rec->generictokenbuf->write("tokens", 6);
    // The routine adds a parameter table and a symbol with a counted list of definitions. The
    // absolute variable below refers to this symbol through a path, so a chain of references is in
    // the stream as well.
    auto* pd = cprocdef.create(2, true);
    pd->param_table->insert(cparavarsym.create("P", 10, vs_value, byte, tvaroptions{}));
    auto* ps = cprocsym.create("Run");
    ps->procdeflist.add(pd);
    pd->procsym = ps;
    table().insert(ps);
    auto path = std::make_unique<tpropaccesslist>();
    path->addsym(sl_load, ps);
    table().insert(cabsolutevarsym.create_ref("A", byte, std::move(path)));
    auto* m = new tmacro("M");
    m->buftext = "v";
    table().insert(m);
    named("TS", cstringdef.createshort(10, true));
    return write_unit();
  }

};

}  // namespace

// The counterpart of the two tests below: if the undamaged sample did not load, a failure on
// damaged bytes would prove nothing.
TEST_F(DamagedUnit, TheSampleLoads) {
  const WrittenUnit w = sample();
  EXPECT_TRUE(loads(w.bytes));
}

TEST_F(DamagedUnit, EveryTruncationIsAFatalMessage) {
  const WrittenUnit w = sample();
  expect_every_truncation_fatal(w);
}

TEST_F(DamagedUnit, EveryChangedByteLoadsOrIsAFatalMessage) {
  const WrittenUnit w = sample();
  // The replacements are zero, all bits set and the largest positive signed byte, which turn
  // counts and lengths into nothing, very large or negative ones. Loading may still succeed, since
  // some bytes, such as those of a plain value, can change without making the unit invalid.
  expect_changed_bytes_load_or_fail(w, {0x00, 0xFF, 0x7F});
}

TEST_F(DamagedUnit, UnknownEntryNumbersAreNamed) {
  // Declared outside the block so that it outlives the file object writing to it. The file object
  // is gone at the closing brace, before the data is read.
  testsupport::MemoryStream s;
  {
    Tcompilerqmufile f("x.qmu");
    f.createstream(&s);
    f.full_crc_on = false;
    // Announces one symbol, so the reader expects a symbol's entry next and meets number 25
    // instead.
    write_symbols_head(f, 1);
    f.writeentry(25);
    f.writeheader();
  }
  EXPECT_FALSE(loads(s.data));
  EXPECT_EQ(captured.back().text, "Invalid QMU-File entry: 25");
}

TEST_F(DamagedUnit, EndOfFileWhereDefinitionsAreExpected) {
  testsupport::MemoryStream s;
  {
    Tcompilerqmufile f("x.qmu");
    f.createstream(&s);
    // Nothing follows the table's head, so the reader comes to the end of the stream when it looks
    // for the start of the definitions.
    write_table_head(f);
    f.writeheader();
  }
  EXPECT_FALSE(loads(s.data));
  EXPECT_EQ(captured.back().text, "Error reading QMU-File");
}

TEST_F(DamagedUnit, AnnouncedCountsBeyondTheEntryAreFatal) {
  // A routine symbol announcing 65535 references with none following.
  auto* ps = cprocsym.create("Run");
  table().insert(ps);
  // Done by hand because the symbol is written directly below, without writing the whole table,
  // and its header needs the number it gets here.
  table().register_children();
  ps->procdefderefs = std::make_unique<std::vector<tderef>>();
  testsupport::MemoryStream s;
  {
    Tcompilerqmufile f("x.qmu");
    f.createstream(&s);
    write_symbols_head(f, 1);
    // The qualified call writes the common symbol header alone and leaves out what tprocsym would
    // add. The count is then written by hand and the entry closed right after it, so reading the
    // first announced reference already goes past the end of the entry.
    ps->tstoredsym::qmuwrite(f);
    f.putword(65535);
    f.writeentry(ibprocsym);
    f.writeentry(ibendsyms);
    // Agrees with the one symbol written by hand, so that the count of references is the only
    // thing wrong in the stream.
    f.header.symlistsize = 1;
    f.writeheader();
  }
  EXPECT_FALSE(loads(s.data));
  EXPECT_EQ(captured.back().text, "Error reading QMU-File");
}

TEST_F(RoundTrip, ClassesThatAreNeverStored) {
  testsupport::MemoryStream s;
  Tcompilerqmufile f("x.qmu");
  f.createstream(&s);
  auto* err = cerrordef.create();
  expect_internalerror(200411063, [&] { err->qmuwrite(f); });
  // No table takes this symbol, so the test owns it. The same goes for the forward definition
  // below, whose owner stays null.
  std::unique_ptr<tprogramparasym> para(cprogramparasym.create("Input", 1));
  expect_internalerror(2015050101, [&] { para->qmuwrite(f); });
  terrorsym errsym;
  // This class is already stopped at registration, one step before writing; the two above fail
  // when they are written.
  expect_internalerror(2015101801, [&] { errsym.register_sym(); });
  std::unique_ptr<tforwarddef> fwd(cforwarddef.create("TLater", {}));
  EXPECT_EQ(fwd->defid, id_new) << "a forward definition is neither registered nor placed";
  EXPECT_EQ(fwd->owner, nullptr);
}
