// The built-in types and symbols of the system unit: what a compilation of
// the system unit declares, and what a module finds again after loading
// the system unit's compiled interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "core/systems.h"
#include "nodes/ninl.h"
#include "typerules/defutil.h"
#include "typerules/systemunit.h"

using namespace zrk;
using namespace zrk::typerulestest;

namespace {

// Tests either inspect the table that creating the system types filled, or call write_and_load and
// then load_intern_types to see the globals bound again from the compiled interface. Anything a
// test adds to or removes from the table has to come before write_and_load, since that call
// serializes the table and then frees it.
class BuiltinTypes : public SystemUnitTest {
 protected:
  // The symbol of a key in a table, or none.
  static tsym* sym_of(TSymtable* st, const std::string& key) { return static_cast<tsym*>(st->find(key)); }
  // Gives null both when the key is absent and when it names something other than a type. A test
  // that must tell the two apart has to use sym_of.
  static tdef* type_of(TSymtable* st, const std::string& key) {
    auto* s = sym_of(st, key);
    return s && s->typ == typesym ? static_cast<ttypesym*>(s)->typedef_ : nullptr;
  }

  // The system unit's own declarations that load_intern_types binds.
  void declare_hresult_and_typekind() {
    // The name is attached to the existing LongInt definition rather than to a copy, which is why
    // hresultdef is expected to be the loaded s32inttype itself after loading.
    name_type("HRESULT", s32inttype);
    name_type("TTypeKind", enumeration({"tkUnknown", "tkInteger", "tkChar"}));
  }

  // Writes the system unit's table, frees it (its intrinsic symbols hold
  // their numbers for the run) and loads it back as the table of a fresh
  // module, which becomes systemunit.
  void write_and_load() {
    symtest::WrittenUnit w = write_unit();
    unit->interface_table.reset();
    // Cleared so that nothing can reach the released table through the global while the unit is
    // being loaded.
    systemunit = nullptr;
    load_unit(w.bytes);
    systemunit = loaded;
  }
};

// What one built-in ordinal type must look like, both after creation and after loading.
struct OrdinalRow {
  // The address of the global, not its value: the rows are built once and kept for the whole run,
  // while the globals are bound to new definitions by each system unit that is created or loaded.
  tdef* const* global;
  tordtype kind;
  Tconstexprint low, high;
  int64_t size;
  const char* hidden;   // hash name
  const char* visible;  // the key of the visible name, or empty
};

// The customint rows differ only in range and size: sint24 spans -2^23 to 2^23-1 in 3 bytes, and
// uint56 ends at 2^56-1 in 7. The C-style booleans such as ByteBool carry the full Int64 range
// even at a size of 1, whereas Boolean is limited to 0 and 1. The uint128 bounds are both 0, so
// they say nothing about its range.
const std::vector<OrdinalRow>& ordinal_rows() {
  static const std::vector<OrdinalRow> rows = {
      {&u8inttype, u8bit, 0, 255, 1, "byte", "BYTE"},
      {&s8inttype, s8bit, -128, 127, 1, "shortint", "SHORTINT"},
      {&u16inttype, u16bit, 0, 65535, 2, "word", "WORD"},
      {&s16inttype, s16bit, -32768, 32767, 2, "smallint", "SMALLINT"},
      {&s24inttype, customint, -8388608, 8388607, 3, "sint24", ""},
      {&u24inttype, customint, 0, 16777215, 3, "uint24", ""},
      {&u32inttype, u32bit, 0, uint64_t{4294967295}, 4, "ulong", "LONGWORD"},
      {&s32inttype, s32bit, int64_t{-2147483648LL}, 2147483647, 4, "longint", "LONGINT"},
      {&s40inttype, customint, int64_t{-549755813888LL}, int64_t{549755813887LL}, 5, "sint40", ""},
      {&u56inttype, customint, 0, int64_t{72057594037927935LL}, 7, "uint56", ""},
      {&u64inttype, u64bit, 0, ~uint64_t{0}, 8, "qword", "QWORD"},
      {&s64inttype, s64bit, INT64_MIN, INT64_MAX, 8, "int64", "INT64"},
      {&u128inttype, u128bit, 0, 0, 16, "uint128", ""},
      {&pasbool1type, pasbool1, 0, 1, 1, "boolean", "BOOLEAN"},
      {&pasbool64type, pasbool64, 0, 1, 8, "boolean64", "BOOLEAN64"},
      {&bool8type, bool8bit, INT64_MIN, INT64_MAX, 1, "bytebool", "BYTEBOOL"},
      {&bool32type, bool32bit, INT64_MIN, INT64_MAX, 4, "longbool", "LONGBOOL"},
      {&cansichartype, uchar, 0, 255, 1, "char", "CHAR"},
      {&cwidechartype, uwidechar, 0, 65535, 2, "widechar", "WIDECHAR"},
      {&s64currencytype, scurrency, INT64_MIN, INT64_MAX, 8, "s64currency", "CURRENCY"},
      {&voidtype, uvoid, 0, 0, 0, "void", ""},
  };
  return rows;
}

}  // namespace

TEST_F(BuiltinTypes, OrdinalsWithTheirBoundsAndNames) {
  for (const OrdinalRow& r : ordinal_rows()) {
    SCOPED_TRACE(r.hidden);
    // A fatal assertion, because the lines after it dereference the global.
    ASSERT_NE(*r.global, nullptr);
    ASSERT_EQ((*r.global)->typ, orddef);
    auto* o = static_cast<torddef*>(*r.global);
    EXPECT_EQ(o->ordtype, r.kind);
    EXPECT_TRUE(o->low == r.low) << tostr(o->low);
    EXPECT_TRUE(o->high == r.high) << tostr(o->high);
    EXPECT_EQ(o->size(), r.size);
    EXPECT_EQ(o->owner, &table()) << "owned by the system unit";
    EXPECT_EQ(type_of(&table(), r.hidden), o) << "the hidden name";
    // Both names must lead to the same definition, but a definition has a single typesym. With a
    // visible name it is that symbol; otherwise it stays the hidden one, whose real name starts
    // with a dollar sign.
    if (*r.visible) {
      EXPECT_EQ(type_of(&table(), r.visible), o) << "the visible name";
      // Only the first letter is compared, as the key is upper case and the real name keeps its
      // own spelling. That is enough to rule out a hidden name, which would start with "$".
      EXPECT_EQ(o->typesym->getrealname().front(), r.visible[0]) << "named by its visible name";
    } else {
      EXPECT_EQ(o->typesym->getrealname(), std::string("$") + r.hidden);
    }
  }
  EXPECT_FALSE(static_cast<torddef*>(u64inttype)->high.is_signed) << "the upper bound of QWord is unsigned";
}

TEST_F(BuiltinTypes, HiddenNamesAreOutOfReachOfTheSource) {
  // A source identifier is looked up in upper case: "byte" reaches the
  // visible Byte, never "$byte" (whose hash name is the lower-case rest).
  EXPECT_EQ(type_of(&table(), "BYTE"), u8inttype);
  EXPECT_EQ(type_of(&table(), "byte"), u8inttype);
  // The two keys share one definition but are two symbols, and the definition refers back to the
  // visible one.
  EXPECT_EQ(sym_of(&table(), "BYTE"), u8inttype->typesym);
  EXPECT_NE(sym_of(&table(), "byte"), u8inttype->typesym);
  // Types with only a hidden name must not be found under its upper-case form, or source code
  // could name them.
  EXPECT_EQ(type_of(&table(), "VOID"), nullptr);
  EXPECT_EQ(type_of(&table(), "SINT24"), nullptr);
}

TEST_F(BuiltinTypes, StringsPointersFilesAndAliases) {
  auto str = [](tdef* d) { return static_cast<tstringdef*>(d); };
  EXPECT_EQ(str(cshortstringtype)->stringtype, st_shortstring);
  // The maximum length, not the storage size; the open string has 0 here because its length is not
  // fixed by the type.
  EXPECT_EQ(str(cshortstringtype)->len, 255);
  EXPECT_EQ(str(openshortstringtype)->len, 0);
  EXPECT_EQ(str(clongstringtype)->stringtype, st_longstring);
  EXPECT_EQ(str(cansistringtype)->encoding, 0);
  // Not on Windows: WideString is a second unicode string.
  ASSERT_FALSE(is_windows_system(target_info.system));
  EXPECT_EQ(str(cwidestringtype)->stringtype, st_unicodestring);
  EXPECT_NE(cwidestringtype, cunicodestringtype);
  EXPECT_EQ(type_of(&table(), "WIDESTRING"), cwidestringtype);
  EXPECT_EQ(type_of(&table(), "OPENSTRING"), openshortstringtype);

  EXPECT_EQ(static_cast<tpointerdef*>(voidpointertype)->pointeddef, voidtype);
  EXPECT_EQ(type_of(&table(), "POINTER"), voidpointertype);
  EXPECT_EQ(static_cast<tpointerdef*>(charpointertype)->pointeddef, cansichartype);
  EXPECT_EQ(static_cast<tpointerdef*>(widecharpointertype)->pointeddef, cwidechartype);
  EXPECT_EQ(static_cast<tpointerdef*>(parentfpvoidpointertype)->pointeddef, voidtype);
  // It has the same structure as Pointer but is a distinct definition, so code comparing
  // definitions can tell a parent frame pointer from an ordinary one.
  EXPECT_NE(parentfpvoidpointertype, voidpointertype);
  EXPECT_TRUE(is_open_chararray(openchararraytype));
  EXPECT_EQ(static_cast<tfiledef*>(cfiletype)->filetyp, ft_untyped);
  auto* text = type_of(&table(), "TEXT");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(static_cast<tfiledef*>(text)->filetyp, ft_text);
  auto* typed = type_of(&table(), "TYPEDFILE");
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(static_cast<tfiledef*>(typed)->typedfiledef, voidtype);

  // On this 64-bit target the size, pointer and register-sized integers are all the same
  // definition as Int64 or QWord, not equal copies, so comparing pointers is a valid test of type
  // identity.
  for (tdef* a : {sinttype, alusinttype, sizesinttype, ossinttype, codeptrsinttype, ptrsinttype})
    EXPECT_EQ(a, s64inttype);
  for (tdef* a : {uinttype, aluuinttype, sizeuinttype, osuinttype, codeptruinttype, ptruinttype})
    EXPECT_EQ(a, u64inttype);
  EXPECT_EQ(voidcodepointertype, voidpointertype);
  EXPECT_EQ(voidstackpointertype, voidpointertype);
}

TEST_F(BuiltinTypes, FloatsAndVariantsWithTheirUnitAndFeature) {
  EXPECT_TRUE(is_single(s32floattype));
  EXPECT_TRUE(is_double(s64floattype));
  EXPECT_EQ(static_cast<tfloatdef*>(s80floattype)->floattype, s80real);
  EXPECT_EQ(static_cast<tfloatdef*>(sc80floattype)->floattype, sc80real);
  EXPECT_EQ(type_of(&table(), "SINGLE"), s32floattype);
  // Extended follows the best real type, here Double, although a separate 80-bit definition exists
  // in s80floattype.
  EXPECT_EQ(type_of(&table(), "EXTENDED"), s64floattype) << "the best type of the target";
  EXPECT_EQ(type_of(&table(), "CEXTENDED"), s64floattype);
  // This global holds the address of another global, hence the dereference.
  EXPECT_EQ(*pbestrealtype, s64floattype);
  EXPECT_EQ(static_cast<tvariantdef*>(cvarianttype)->varianttype, vt_normalvariant);
  EXPECT_EQ(static_cast<tvariantdef*>(colevarianttype)->varianttype, vt_olevariant);
  EXPECT_EQ(type_of(&table(), "OLEVARIANT"), colevarianttype);
}

TEST_F(BuiltinTypes, WithoutFloatingPointUnitOrVariants) {
  // A second system unit, made without a floating-point unit and without
  // the VARIANTS feature.
  init_settings.fputype = fpu_none;
  features.exclude(f_variants);
  tmodule* second = new_unit("SECOND");
  enter(second);
  systemunit = second->interface_table.get();
  create_intern_types();
  // The feature set is global, so it is put back as soon as the types have been created.
  features.include(f_variants);
  EXPECT_EQ(s32floattype, nullptr);
  EXPECT_EQ(s80floattype, nullptr);
  EXPECT_EQ(cvarianttype, nullptr);
  // Both visible and hidden keys are tried, since a type left under its hidden name alone would
  // still be found by the compiler.
  for (const char* key :
       {"SINGLE", "DOUBLE", "EXTENDED", "CEXTENDED", "s64real", "VARIANT", "variant", "olevariant"})
    EXPECT_EQ(sym_of(systemunit, key), nullptr) << key;
  // Currency survives because it is an ordinal type of 64 bits here, not a float.
  EXPECT_NE(type_of(systemunit, "CURRENCY"), nullptr);
}

TEST_F(BuiltinTypes, WindowsHasAWideStringOfItsOwn) {
  const tsystem saved = target_info.system;
  // The target is switched only around the creation of the types and restored before any
  // expectation runs, so that a failure cannot leave it changed.
  target_info.system = system_aarch64_win64;
  tmodule* second = new_unit("SECOND");
  enter(second);
  systemunit = second->interface_table.get();
  create_intern_types();
  target_info.system = saved;
  EXPECT_EQ(static_cast<tstringdef*>(cwidestringtype)->stringtype, st_widestring);
  EXPECT_EQ(static_cast<tstringdef*>(cunicodestringtype)->stringtype, st_unicodestring);
  EXPECT_EQ(type_of(systemunit, "WIDESTRING"), cwidestringtype);
}

TEST_F(BuiltinTypes, ClassRecordHeaderAndMethodPointers) {
  auto* vmt = static_cast<trecorddef*>(vmttype);
  ASSERT_EQ(vmt->typ, recorddef);
  EXPECT_EQ(type_of(&table(), "__vtbl_ptr_type"), vmttype);
  EXPECT_EQ(type_of(&table(), "pvmt"), pvmttype);
  EXPECT_EQ(static_cast<tpointerdef*>(pvmttype)->pointeddef, vmttype);
  // The order matters: the fields are checked by position, and the lines below pick the class name
  // and the method array by index 3 and 4.
  const std::vector<std::string> names = {"length", "mlength", "parent", "vm1_or_classname", "__pfn"};
  ASSERT_EQ(vmt->symtable->symbols.count(), static_cast<int32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    auto* f = vmt->symtable->symbols.at<tfieldvarsym>(static_cast<int32_t>(i));
    // The real name carries the dollar sign while the table key does not, so "$parent" is found
    // under "parent".
    EXPECT_EQ(f->getrealname(), "$" + names[i]);
    EXPECT_EQ(f->visibility, vis_hidden);
    EXPECT_EQ(vmt->symtable->find(names[i]), f);
  }
  auto* classname = vmt->symtable->symbols.at<tfieldvarsym>(3);
  EXPECT_EQ(static_cast<tpointerdef*>(classname->vardef)->pointeddef, cshortstringtype);
  auto* pfn = static_cast<tarraydef*>(vmt->symtable->symbols.at<tfieldvarsym>(4)->vardef);
  // Bounds 0..0 declare a single element.
  EXPECT_EQ(pfn->high_range, 0);
  EXPECT_EQ(pfn->elementdef(), voidpointertype);
  // The global ends as the two-element array, not the one of "$__pfn".
  auto* vmts = static_cast<tarraydef*>(vmtarraytype);
  EXPECT_EQ(vmts->low_range, 0);
  EXPECT_EQ(vmts->high_range, 1);
  EXPECT_EQ(vmts->elementdef(), pvmttype);
  EXPECT_EQ(vmts->range_def, s32inttype);
  EXPECT_EQ(type_of(&table(), "vtblarray"), vmtarraytype);

  struct Pair {
    tdef* rec;
    const char* name;
    const char* second;
    tdef* seconddef;
  };
  // Both records pair a code pointer with a context pointer: the object for a method, the parent
  // frame for a nested routine. The size of 16 is two 8-byte pointers with no padding.
  for (const Pair& p :
       {Pair{methodpointertype, "methodpointer", "self", voidpointertype},
        Pair{nestedprocpointertype, "nestedprocpointer", "parentfp", parentfpvoidpointertype}}) {
    SCOPED_TRACE(p.name);
    auto* st = static_cast<trecorddef*>(p.rec)->symtable.get();
    EXPECT_EQ(type_of(&table(), p.name), p.rec);
    ASSERT_EQ(st->symbols.count(), 2);
    EXPECT_EQ(st->symbols.at<tfieldvarsym>(0)->vardef, voidcodepointertype);
    // The definitions are compared by identity, so a plain Pointer in place of the parent frame
    // pointer would fail even though both point to void.
    EXPECT_EQ(st->symbols.at<tfieldvarsym>(1)->vardef, p.seconddef);
    EXPECT_EQ(st->symbols.at<tfieldvarsym>(1)->getrealname(), std::string("$") + p.second);
    EXPECT_EQ(st->current_field_alignment, 1);
    EXPECT_EQ(p.rec->size(), 16);
  }
}

TEST_F(BuiltinTypes, IntrinsicRoutinesAndTheBooleanConstants) {
  struct Row {
    const char* key;
    tinlinenumber number;
  };
  const Row rows[] = {{"SIZEOF", in_sizeof_x},
                      {"WRITELN", in_writeln_x},
                      {"WRITE", in_write_x},
                      {"LENGTH", in_length_x},
                      {"ORD", in_ord_x},
                      {"CHR", in_chr_byte},
                      {"INC", in_inc_x},
                      {"HIGH", in_high_x},
                      {"ISCONSTVALUE", in_isconstvalue_x},
                      {"ORD4", in_ord4_x},
                      {"BREAK", in_break},
                      {"EXIT", in_exit},
                      {"ZRK_EH_RETURN_DATA_REGNO", in_const_eh_return_data_regno}};
  for (const Row& r : rows) {
    auto* s = sym_of(&table(), r.key);
    ASSERT_NE(s, nullptr) << r.key;
    ASSERT_EQ(s->typ, syssym) << r.key;
    EXPECT_EQ(static_cast<tsyssym*>(s)->number, r.number) << r.key;
    // The lookup by number must return this very symbol, not merely one with the same number, as
    // it is a second route to the same object.
    EXPECT_EQ(tsyssym::find_by_number(r.number), s) << r.key;
  }
  EXPECT_EQ(sym_of(&table(), "SIZEOF")->getrealname(), "SizeOf");
  int32_t syssyms = 0;
  for (int32_t i = 0; i < table().symbols.count(); ++i)
    if (table().symbols.at<tsym>(i)->typ == syssym) ++syssyms;
  // Adding or dropping an intrinsic changes this count, so the expected number has to move
  // together with the set of declared routines. The rows above only sample that set.
  EXPECT_EQ(syssyms, 58);
  for (auto [key, value] : {std::pair{"FALSE", 0}, std::pair{"TRUE", 1}}) {
    auto* c = static_cast<tconstsym*>(sym_of(&table(), key));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->typ, constsym);
    EXPECT_EQ(c->consttyp, constord);
    EXPECT_EQ(c->constdef, pasbool1type) << "Boolean, not another boolean kind";
    EXPECT_TRUE(c->value.valueord == Tconstexprint(value));
    EXPECT_TRUE(c->value.valueord.is_signed);
  }
}

TEST_F(BuiltinTypes, LoadedAgainThroughTheCompiledInterface) {
  declare_hresult_and_typekind();
  // Kept for its address alone: write_and_load frees the table that owns this definition, so it
  // must not be dereferenced afterwards.
  tdef* written_hresult = s32inttype;
  write_and_load();
  // Every global points at a loaded definition of the right kind.
  load_intern_types();
  // The same rows serve again because they hold the addresses of the globals, which now refer to
  // loaded definitions. The owner check is what shows that a global was really bound again.
  for (const OrdinalRow& r : ordinal_rows()) {
    SCOPED_TRACE(r.hidden);
    ASSERT_NE(*r.global, nullptr);
    EXPECT_EQ((*r.global)->owner, loaded) << "a loaded definition";
    auto* o = static_cast<torddef*>(*r.global);
    EXPECT_EQ(o->ordtype, r.kind);
    EXPECT_TRUE(o->low == r.low && o->high == r.high);
    EXPECT_EQ(type_of(loaded, r.hidden), o);
  }
  EXPECT_EQ(current_module, reader) << "the current module is restored";
  EXPECT_EQ(hresultdef, s32inttype) << "HRESULT names LongInt";
  EXPECT_NE(hresultdef, written_hresult);
  ASSERT_NE(typekindtype, nullptr);
  EXPECT_EQ(typekindtype->typ, enumdef);
  EXPECT_EQ(static_cast<tstringdef*>(cshortstringtype)->len, 255);
  // References between definitions must lead to the loaded copies as well, so the target of the
  // pointer is compared with the newly bound voidtype.
  EXPECT_EQ(static_cast<tpointerdef*>(voidpointertype)->pointeddef, voidtype);
  EXPECT_EQ(static_cast<tarraydef*>(vmtarraytype)->elementdef(), pvmttype);
  EXPECT_EQ(methodpointertype->size(), 16);
  EXPECT_TRUE(is_open_chararray(openchararraytype));
  EXPECT_TRUE(is_double(s64floattype));
  EXPECT_EQ(static_cast<tvariantdef*>(colevarianttype)->varianttype, vt_olevariant);
  EXPECT_EQ(sizesinttype, s64inttype);
  EXPECT_EQ(ptruinttype, u64inttype);
  // The intrinsic symbols and the constants came along.
  auto* sizeof_sym = sym_of(loaded, "SIZEOF");
  ASSERT_NE(sizeof_sym, nullptr);
  EXPECT_EQ(static_cast<tsyssym*>(sizeof_sym)->number, in_sizeof_x);
  auto* t = sym_of(loaded, "TRUE");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->typ, constsym);
  // Loading a complete system unit must not produce any message.
  EXPECT_TRUE(shown().empty());
}

TEST_F(BuiltinTypes, AMissingSystemTypeIsFatal) {
  // A system unit built without HRESULT loads, but no module can use it.
  name_type("TTypeKind", enumeration({"tkUnknown"}));
  // TTypeKind is declared above, so HRESULT is the only name that can be missing and the message
  // is unambiguous.
  write_and_load();
  EXPECT_THROW(load_intern_types(), ECompilerAbort);
  // The whole list is compared, so a second message after the fatal one would also fail the test.
  EXPECT_EQ(
      shown(),
      (std::vector<Shown>{
          {6047, "Cannot find system type \"HRESULT\". Check if you use the correct run time library."}}));
  EXPECT_EQ(current_module, reader) << "restored after the fatal message";
}

TEST_F(BuiltinTypes, ASystemTypeNameThatIsNoTypeIsFatal) {
  // HRESULT is valid here, which leaves TTypeKind as the only cause of the failure.
  name_type("HRESULT", s32inttype);
  table().insert(cconstsym.create_ord("TTypeKind", constord, int64_t{0}, s32inttype));
  write_and_load();
  EXPECT_THROW(load_intern_types(), ECompilerAbort);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].nr, 6047);
  // The symbol is found but is a constant, and it is reported exactly like a missing one. The
  // message shows the upper-case lookup key, not the spelling used in the declaration.
  EXPECT_NE(shown()[0].text.find("\"TTYPEKIND\""), std::string::npos) << shown()[0].text;
}

TEST_F(BuiltinTypes, AMissingBuiltinTypeIsFatalWithItsHashName) {
  declare_hresult_and_typekind();
  // Only the hidden entry goes; the visible WideChar stays in the table. The load still fails,
  // which shows that built-in types are bound through their hidden names and that the visible one
  // is no substitute.
  table().Delete(table().find("widechar"));
  write_and_load();
  EXPECT_THROW(load_intern_types(), ECompilerAbort);
  EXPECT_EQ(
      shown(),
      (std::vector<Shown>{
          {6047, "Cannot find system type \"widechar\". Check if you use the correct run time library."}}));
}

namespace {

// A system unit made without a floating-point unit and without variants.
class BuiltinTypesWithoutFpu : public BuiltinTypes {
 protected:
  void SetUp() override {
    // Must be cleared before the base SetUp, because the types are to be created below, once the
    // settings have changed. Unlike WithoutFloatingPointUnitOrVariants, this leaves a single
    // system unit that can be written and loaded.
    compile_system_ = false;
    BuiltinTypes::SetUp();
    init_settings.fputype = fpu_none;
    features.exclude(f_variants);
    create_intern_types();
    // The intrinsic symbols are created after the types, as the Boolean constants among the
    // declarations refer to pasbool1type.
    create_intern_symbols();
  }
  void TearDown() override {
    // Restored before the base class tears down, so that later tests have variants again.
    features.include(f_variants);
    BuiltinTypes::TearDown();
  }
};

}  // namespace

TEST_F(BuiltinTypesWithoutFpu, LoadingAsksForNoFloatOrVariantType) {
  declare_hresult_and_typekind();
  // Both system names were declared first, since load_intern_types treats either one missing as
  // fatal and would throw before the float types could be checked.
  write_and_load();
  // Whatever an earlier module left in the globals is gone.
  s32floattype = cvarianttype = u8inttype;
  load_intern_types();
  EXPECT_TRUE(shown().empty());
  // Two of these were given a stale non-null value above, so finding null shows that loading
  // resets the globals of absent types instead of skipping them.
  for (tdef* d : {s32floattype, s64floattype, s80floattype, sc80floattype, cvarianttype, colevarianttype})
    EXPECT_EQ(d, nullptr);
  // The ordinary ordinals are still bound: dropping floats and variants must not disturb the rest.
  EXPECT_EQ(static_cast<torddef*>(u8inttype)->ordtype, u8bit);
  EXPECT_EQ(type_of(loaded, "SINGLE"), nullptr);
  EXPECT_NE(type_of(loaded, "CURRENCY"), nullptr);
}
