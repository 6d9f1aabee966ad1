// The typed-constant builder: record padding (natural, bit-packed, arrays
// of records, variant parts), anonymous records and their alignment, short
// strings and PChar constants, placeholders, and the items that finish the
// data.  The data are written by the GNU writer and, where the bytes
// matter, assembled and read back.
#include "asmlist/aasmcnst.h"

#include <limits>

#include "asmlist/cnstfixture.h"
#include "core/widestr.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::gastest;
using cnsttest::Lines;

namespace {

using TypedConstTest = cnsttest::TypedConstTest;

// ---------------------------------------------------------------------------
// Record layout

TEST_F(TypedConstTest, GlobalRecordIsPaddedBetweenFieldsAndAtTheEnd) {
  start_builder_module();
  auto b = builder({tco_new_section});
  trecorddef* rec = emit_abc(*b);
  ASSERT_EQ(rec->size(), 12);
  const Lines lines = finished_lines(*b, "TC_REC", rec, 4);
  // The byte at 0 is filled up to offset 4, 305419896 (hex 12345678) lies at 4 to 7, and the byte
  // at 8 is followed by three bytes of tail padding up to the size of 12.
  EXPECT_EQ(lines, (Lines{"", ".section .data.n_TC_REC", "\t.balign 4", ".globl\tTC_REC",
                          "\t.type\tTC_REC,@object", "TC_REC:", "\t.byte\t1,0,0,0", "\t.long\t305419896",
                          "\t.byte\t3,0,0,0", ".Le0:", "\t.size\tTC_REC, .Le0 - TC_REC"}));
  // GTEST_SKIP leaves the test, so the checks that need no tools stand before it.
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  // The data were already finished by finished_lines; this second call only returns the same list,
  // so the null symbol and the empty section name do no harm.
  EXPECT_EQ(data_bytes(tree_text(b->get_final_asmlist(nullptr, rec, sec_data, "", 4)), "TC_REC"),
            "010000007856341203000000");
}

TEST_F(TypedConstTest, BitPackedRecordGetsNoPadding) {
  start_builder_module();
  auto b = builder();
  // The second argument is the packing, and -2 asks for a bit-packed record; the two bytes then
  // stand side by side and closing the record adds nothing.
  trecorddef* rec = record_of({u8inttype, u8inttype}, -2);
  b->maybe_begin_aggregate(rec);
  b->emit_ord_const(1, u8inttype);
  b->emit_ord_const(2, u8inttype);
  b->maybe_end_aggregate(rec);
  EXPECT_EQ(body(*b, "TC_BITS", rec, 1), Lines{"\t.byte\t1,2"});
}

TEST_F(TypedConstTest, ArrayElementsCarryTheirOwnTailPadding) {
  start_builder_module();
  auto b = builder({tco_new_section});
  trecorddef* rec = record_of({s32inttype, u8inttype});
  tarraydef* arr = tarraydef::getreusable(rec, 2);
  // The array is opened before its elements and closed after them, and each element is closed
  // before the next is opened, because closing a record is what writes its tail padding.
  b->maybe_begin_aggregate(arr);
  for (int i = 0; i < 2; ++i) {
    b->maybe_begin_aggregate(rec);
    b->emit_ord_const(10 + i, s32inttype);
    b->emit_ord_const(20 + i, u8inttype);
    b->maybe_end_aggregate(rec);
  }
  b->maybe_end_aggregate(arr);
  const std::string text = tree_text(b->get_final_asmlist(global("TC_ARR", arr), arr, sec_data, "TC_ARR", 4));
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  // Each element has 4 + 1 bytes of data and 3 of padding, so the second one (11 and 21, hex 0b
  // and 15) starts at offset 8.
  EXPECT_EQ(data_bytes(text, "TC_ARR"), "0a000000140000000b00000015000000");
}

TEST_F(TypedConstTest, NextFieldOfAVariantRecordIsPaddedToItsOffset) {
  start_builder_module();
  auto b = builder();
  trecorddef* rec = record_of({u8inttype, s64inttype});
  // The flag is set after the layout is done, so the fields keep offsets 0 and 8 while the builder
  // no longer takes them in order.
  rec->is_union = true;
  b->maybe_begin_aggregate(rec);
  // Names the field the next value belongs to; the builder pads from its current offset to that
  // field's offset.
  b->set_next_field(field(rec, 1));
  b->emit_ord_const(7, s64inttype);
  b->maybe_end_aggregate(rec);
  // Eight zero bytes before the value (offset 8), none after it.
  EXPECT_EQ(body(*b, "TC_VAR", rec), (Lines{"\t.byte\t0,0,0,0,0,0,0,0", "\t.quad\t7"}));

  auto b2 = builder();
  b2->maybe_begin_aggregate(rec);
  // In a variant record without set_next_field the builder cannot tell which field is meant, and
  // refuses even the first one.
  expect_internalerror(2014091202, [&] { b2->emit_ord_const(1, u8inttype); });
}

TEST_F(TypedConstTest, AnonymousRecordNestedInAnonymousRecordIsAlignedAtItsMarker) {
  start_builder_module();
  auto b = builder({tco_new_section});
  const int8_t packing = current_settings.packrecords;
  b->begin_anonymous_record("", packing, 8, 0);
  b->emit_ord_const(1, u8inttype);
  // The inner record is opened before its 64-bit field is known, so the gap in front of it, from
  // offset 1 to 8, depends on data that come later.
  b->begin_anonymous_record("", packing, 8, 0);
  b->emit_ord_const(2, u8inttype);
  b->emit_ord_const(3, s64inttype);
  // Records are ended from the inside out. The inner one holds a byte, 7 bytes of gap and 8 bytes
  // of value (16); the outer one puts it at offset 8, which makes 24.
  trecorddef* inner = b->end_anonymous_record();
  trecorddef* outer = b->end_anonymous_record();
  EXPECT_EQ(inner->size(), 16);
  EXPECT_EQ(outer->size(), 24);
  const std::string text =
      tree_text(b->get_final_asmlist(global("TC_ANON", outer), outer, sec_data, "TC_ANON", 8));
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  EXPECT_EQ(data_bytes(text, "TC_ANON"), "010000000000000002000000000000000300000000000000");
}

TEST_F(TypedConstTest, NamedAnonymousRecordIsReusedByALaterBuilder) {
  start_builder_module();
  auto b1 = builder();
  // A name makes the record type findable for later builders; the empty name used in the other
  // tests gives a type that is not shared.
  trecorddef* first = b1->begin_anonymous_record("$TABLEREC", current_settings.packrecords, 8, 0);
  b1->emit_ord_const(1, u8inttype);
  b1->emit_ord_const(2, s64inttype);
  EXPECT_EQ(b1->end_anonymous_record(), first);
  auto b2 = builder();
  // The same name gives back the finished type of the first builder, so the values emitted now
  // have to follow its fields: a byte, then a 64-bit integer.
  EXPECT_EQ(b2->begin_anonymous_record("$TABLEREC", current_settings.packrecords, 8, 0), first);
  b2->emit_ord_const(5, u8inttype);
  b2->emit_ord_const(6, s64inttype);
  EXPECT_EQ(b2->end_anonymous_record(), first);
  EXPECT_EQ(first->size(), 16);
  // Only the type is shared: this builder's data hold 5 and 6 and nothing of the first builder's 1
  // and 2.
  EXPECT_EQ(body(*b2, "TC_AGAIN", first), (Lines{"\t.byte\t5,0,0,0,0,0,0,0", "\t.quad\t6"}));
}

TEST_F(TypedConstTest, PlaceholderIsFilledInWhereItStood) {
  start_builder_module();
  auto b = builder();
  b->begin_anonymous_record("", current_settings.packrecords, 8, 0);
  // Reserves the place of a value known only later. Its type is fixed now, so the next field can
  // already be laid out: 4 bytes, a gap of 4, then the 64-bit value at offset 8.
  std::unique_ptr<ttypedconstplaceholder> count = b->emit_placeholder(u32inttype);
  b->emit_ord_const(9, s64inttype);
  // A replacement of another type would upset the layout and is refused; the placeholder remains
  // usable, as the next line shows.
  expect_internalerror(2015091007, [&] { count->replace(tai_const::create_64bit(2), s64inttype); });
  count->replace(tai_const::create_32bit(2), u32inttype);
  trecorddef* rec = b->end_anonymous_record();
  EXPECT_EQ(body(*b, "TC_COUNTED", rec), (Lines{"\t.long\t2", "\t.byte\t0,0,0,0", "\t.quad\t9"}));
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(TypedConstTest, ShortStringConstantIsALengthByteAndItsCharacters) {
  start_builder_module();
  auto b = builder({tco_new_section});
  tdef* def = b->emit_shortstring_const("Hello");
  // One length byte and five characters; the type returned is made for this length, not the full
  // short string type.
  EXPECT_EQ(def->size(), 6);
  const Lines lines = finished_lines(*b, "TC_STR", def, 1);
  // With alignment 1 no .balign line is written.
  EXPECT_EQ(lines, (Lines{"", ".section .data.n_TC_STR", ".globl\tTC_STR", "\t.type\tTC_STR,@object",
                          "TC_STR:", "\t.byte\t5", "\t.ascii\t\"Hello\"",
                          ".Le0:", "\t.size\tTC_STR, .Le0 - TC_STR"}));
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  EXPECT_EQ(data_bytes(tree_text(b->get_final_asmlist(nullptr, def, sec_data, "", 1)), "TC_STR"),
            "0548656c6c6f");
}

TEST_F(TypedConstTest, EmptyShortStringIsItsLengthByteOnly) {
  start_builder_module();
  auto b = builder();
  tdef* def = b->emit_shortstring_const("");
  // Even without characters the length byte is written, so the size is never 0.
  EXPECT_EQ(def->size(), 1);
  EXPECT_EQ(body(*b, "TC_EMPTY", def, 1), Lines{"\t.byte\t0"});
}

TEST_F(TypedConstTest, PCharConstantsEndInAZeroByte) {
  start_builder_module();
  auto b = builder({tco_new_section});
  std::string source = "abc";
  // The last argument asks for a copy of the characters, which is why the change to source below
  // must not reach the data.
  tdef* def = b->emit_pchar_const(source.c_str(), 3, true);
  source[0] = 'x';  // the item holds its own copy
  // The size counts the closing zero: 3 + 1.
  EXPECT_EQ(def->size(), 4);
  const std::string text =
      tree_text(b->get_final_asmlist(global("TC_PCHAR", def), def, sec_data, "TC_PCHAR", 1));
  auto empty = builder();
  // A null pointer is accepted together with length 0 and gives the zero byte alone.
  tdef* edef = empty->emit_pchar_const(nullptr, 0, false);
  EXPECT_EQ(edef->size(), 1);
  EXPECT_EQ(body(*empty, "TC_NOCHARS", edef, 1), Lines{"\t.byte\t0"});
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  EXPECT_EQ(data_bytes(text, "TC_PCHAR"), "61626300");
}

// ---------------------------------------------------------------------------
// Values and their errors

TEST_F(TypedConstTest, OrdinalConstantsBySizeAndTheSizesThatHaveNone) {
  start_builder_module();
  auto b = builder();
  b->emit_ord_const(-1, s8inttype);
  b->emit_ord_const(0x1234, u16inttype);
  b->emit_ord_const(-2, s32inttype);
  b->emit_ord_const(std::numeric_limits<int64_t>::min(), s64inttype);
  // No aggregate is open, so values of different sizes follow each other without padding. The byte
  // is written unsigned (-1 as 255), while the 32-bit and 64-bit values keep their sign; hex 1234
  // is 4660.
  EXPECT_EQ(body(*b, "TC_ORDS", s64inttype),
            (Lines{"\t.byte\t255", "\t.short\t4660", "\t.long\t-2", "\t.quad\t-9223372036854775808"}));
  auto b2 = builder();
  // There is no data item of three bytes, so a 24-bit type is an internal error rather than being
  // widened.
  expect_internalerror(2014100501, [&] { b2->emit_ord_const(1, s24inttype); });
}

TEST_F(TypedConstTest, AggregateErrors) {
  start_builder_module();
  trecorddef* rec = record_of({u8inttype});
  tdef* chars = tarraydef::getreusable(cansichartype, 2);
  struct Case {
    const char* what;
    // The number of the internal error the case must raise; it tells apart refusals that would
    // otherwise look alike.
    int64_t nr;
    std::function<void(ttai_typedconstbuilder&)> run;
  };
  const std::vector<Case> cases = {
      {"aggregate item outside its aggregate", 2014091001,
       [&](ttai_typedconstbuilder& b) { b.emit_tai(tai_string::create("ab"), chars); }},
      {"tail padding without aggregate", 2014091002,
       [&](ttai_typedconstbuilder& b) { b.maybe_emit_tail_padding(rec); }},
      {"tail padding of another type", 2014091205,
       [&](ttai_typedconstbuilder& b) {
         // An aggregate is opened first, so that the wrong type is what fails and not the missing
         // aggregate of the case before.
         b.maybe_begin_aggregate(rec);
         b.maybe_emit_tail_padding(chars);
       }},
      {"next field without aggregate", 2014091206,
       [&](ttai_typedconstbuilder& b) { b.set_next_field(nullptr); }},
      {"field name without aggregate", 2015071502,
       [&](ttai_typedconstbuilder& b) { b.set_next_field_name("x"); }},
      {"field name in a declared record", 2015071503,
       [&](ttai_typedconstbuilder& b) {
         // Only anonymous records take field names, since they get their fields while the data are
         // emitted; rec already has its own.
         b.maybe_begin_aggregate(rec);
         b.set_next_field_name("x");
       }},
      {"end of anonymous record without one", 2014080201,
       [&](ttai_typedconstbuilder& b) { b.end_anonymous_record(); }},
      {"placeholder without aggregate", 2015091001,
       [&](ttai_typedconstbuilder& b) { b.emit_placeholder(u8inttype); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a new builder, because some leave an aggregate open when they fail.
    auto b = builder();
    expect_internalerror(c.nr, [&] { c.run(*b); });
  }
}

// ---------------------------------------------------------------------------
// Finishing

TEST_F(TypedConstTest, FinishingAnOpenAggregateIsAnInternalErrorUnlessErrorsCameFirst) {
  start_builder_module();
  trecorddef* rec = record_of({u8inttype});
  auto b = builder();
  b->maybe_begin_aggregate(rec);
  expect_internalerror(2015072301,
                       [&] { b->get_final_asmlist(global("TC_OPEN", rec), rec, sec_data, "TC_OPEN", 1); });
  // After an error the half-built data are finished without a word.
  auto again = builder();
  // The error raised just above is what silences this builder, so the two halves of the test
  // cannot change places.
  again->maybe_begin_aggregate(rec);
  // Empties the record of reported errors, so that the last check sees only what this finish adds.
  internal_errors.clear();
  again->get_final_asmlist(global("TC_OPEN2", rec), rec, sec_data, "TC_OPEN2", 1);
  EXPECT_TRUE(internal_errors.empty());
}

TEST_F(TypedConstTest, FinishingItemsByOption) {
  start_builder_module();
  struct Case {
    ttcasmlistoptions options;
    // Local data differ from global data only by the missing .globl line.
    bool local;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {{},
       false,
       {"\t.balign 8", ".globl\tTC_X", "\t.type\tTC_X,@object", "TC_X:", "\t.byte\t1",
        ".Le0:", "\t.size\tTC_X, .Le0 - TC_X"}},
      {{},
       true,
       {"\t.balign 8", "\t.type\tTC_X,@object", "TC_X:", "\t.byte\t1",
        ".Le0:", "\t.size\tTC_X, .Le0 - TC_X"}},
      {{tco_new_section, tco_weak},
       false,
       {"", ".section .data.n_TC_X", "\t.balign 8", ".globl\tTC_X", "\t.type\tTC_X,@object",
        "TC_X:", ".weak TC_X", "\t.byte\t1", ".Le0:", "\t.size\tTC_X, .Le0 - TC_X"}},
  };

  for (const Case& c : cases) {
    // Each case defines TC_X again and expects the end label .Le0, so symbols and label numbers
    // have to start afresh.
    restart_builder_module();
    auto b = builder(c.options);
    b->emit_ord_const(1, u8inttype);
    TAsmSymbol* sym =
        current_asmdata->defineasmsymbol("TC_X", c.local ? AB_LOCAL : AB_GLOBAL, AT_DATA, u8inttype);
    // The alignment of 8 given here decides the .balign line, not the type, which is a single
    // byte.
    TAsmList& l = b->get_final_asmlist(sym, u8inttype, sec_data, "TC_X", 8);
    EXPECT_EQ(tree_lines(l), c.expected);
  }
}

TEST_F(TypedConstTest, StartLabelReplacesTheSymbolAndASecondFinishAddsNothing) {
  start_builder_module();
  auto b = builder({tco_start_label});
  b->emit_ord_const(1, u8inttype);
  TAsmLabel* l = nullptr;
  // A label takes the place of the named symbol; it suits data that are referred to only from
  // within this module.
  current_asmdata->getlocaldatalabel(l);
  TAsmList& first = b->get_final_asmlist(l, u8inttype, sec_data, "", 1);
  // The count is taken now because both calls return the same list; read later, it would be
  // compared with itself.
  const int32_t n = first.count();
  // The align item is in the list even for alignment 1, so the label comes second.
  EXPECT_EQ(static_cast<tai*>(first.first())->kind, ait_align);
  EXPECT_EQ(static_cast<tai*>(first.first())->next_tai()->kind, ait_label);
  TAsmList& again = b->get_final_asmlist(l, u8inttype, sec_data, "", 1);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again.count(), n);
}

TEST_F(TypedConstTest, KeptDataOutsideDarwinOnlyInTheIdentificationSection) {
  start_builder_module();
  auto b = builder({tco_no_dead_strip});
  b->emit_ord_const(1, u8inttype);
  // Outside Darwin this option is refused for an ordinary data section when the data are finished,
  // not when the builder is made.
  expect_internalerror(2015101402, [&] {
    b->get_final_asmlist(global("TC_KEEP", u8inttype), u8inttype, sec_data, "TC_KEEP", 1);
  });
  auto ok = builder({tco_no_dead_strip});
  ok->emit_ord_const(1, u8inttype);
  // The identification section is accepted, and it needs no directive to carry the option.
  TAsmList& l = ok->get_final_asmlist(global("TC_ID", u8inttype), u8inttype, sec_zrk, "version", 1);
  for (tai* p : items<tai>(l)) EXPECT_NE(p->kind, ait_directive);
}

TEST_F(TypedConstTest, KeptDataOnDarwinGetAReferenceDirective) {
  start_builder_module("-TDarwin");
  auto b = builder({tco_no_dead_strip});
  b->emit_ord_const(1, u8inttype);
  TAsmList& l = b->get_final_asmlist(global("_TC_KEEP", u8inttype), u8inttype, sec_data, "TC_KEEP", 1);
  // Holds whether the last directive met so far is the reference directive; the loop stops at the
  // symbol, since a directive after it would not count.
  bool seen = false;
  for (tai* p : items<tai>(l)) {
    if (p->kind == ait_symbol) {
      EXPECT_TRUE(seen) << "the directive comes before the symbol";
      break;
    }
    if (p->kind == ait_directive) seen = static_cast<tai_directive*>(p)->directive == asd_reference;
  }
  // Also fails when the list has no directive at all.
  EXPECT_TRUE(seen);
}

TEST_F(TypedConstTest, VectorizedTablePiecesLieInSectionsThatSortStartItemsEnd) {
  start_builder_module();
  // The table gives the module's part of the mangled names, for the pieces as well as for the
  // expected values.
  TSymtable* st = module_->implementation_table.get();
  struct Piece {
    ttcasmlistoptions options;
    std::string item;
    std::string section;
    std::string symbol;
  };
  // The digits 1_, 2_ and 3_ stand in the section names only; the symbols are named without them,
  // so the order of the sections does not show in the names that other data refer to.
  const std::vector<Piece> pieces = {
      {{tco_vectorized_dead_strip_start},
       "",
       make_mangledname("B", st, "1_START"),
       make_mangledname("B", st, "START")},
      {{tco_vectorized_dead_strip_item},
       "N",
       make_mangledname("B", st, "2_N"),
       make_mangledname("B", st, "N")},
      {{tco_vectorized_dead_strip_end},
       "",
       make_mangledname("B", st, "3_END"),
       make_mangledname("B", st, "END")},
  };
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.symbol);
    auto b = builder(p.options);
    b->emit_ord_const(1, u8inttype);
    TAsmList& l = b->get_final_asmlist_vectorized_dead_strip(u8inttype, "B", p.item, st, 1);
    auto* sec = static_cast<tai_section*>(l.first());
    ASSERT_EQ(sec->kind, ait_section);
    EXPECT_EQ(sec->name, p.section);
    // Steps over the align item between the section and the symbol.
    auto* sym = static_cast<tai_symbol*>(sec->next_tai()->next_tai());
    ASSERT_EQ(sym->kind, ait_symbol);
    EXPECT_EQ(sym->sym->getname(), p.symbol);
  }
  // A comparison as plain text, as in a sort by section name, puts the start before the items and
  // the items before the end.
  EXPECT_LT(pieces[0].section, pieces[1].section);
  EXPECT_LT(pieces[1].section, pieces[2].section);
  // Start and end pieces take no item name; "N" with the start option is an internal error.
  auto bad = builder({tco_vectorized_dead_strip_start});
  expect_internalerror(2015110801,
                       [&] { bad->get_final_asmlist_vectorized_dead_strip(u8inttype, "B", "N", st, 1); });
  // The other way round, a builder with one of the piece options cannot be finished by the
  // ordinary call.
  auto plain = builder({tco_vectorized_dead_strip_item});
  expect_internalerror(2015110602, [&] {
    plain->get_final_asmlist(global("TC_V", u8inttype), u8inttype, sec_data, "TC_V", 1);
  });
}

}  // namespace

namespace {

TEST_F(TypedConstTest, IndirectOptionAddsACellHoldingTheDataAddress) {
  start_builder_module();
  auto b = builder({tco_new_section, tco_indirect});
  b->emit_ord_const(1, u8inttype);
  b->get_final_asmlist(global("TC_IND", u8inttype), u8inttype, sec_data, "TC_IND", 1);
  // The cell goes to a list of its own in the module, not into the list returned for the data.
  const Lines lines = tree_lines(current_asmdata->list(al_indirectglobals));
  const auto at = std::find(lines.begin(), lines.end(), "TC_IND$indirect:");
  // Has to be an ASSERT: the next line reads the element after at.
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "\t.quad\tTC_IND");

  // Local data get no cell.
  auto local = builder({tco_indirect});
  local->emit_ord_const(1, u8inttype);
  TAsmSymbol* sym = current_asmdata->defineasmsymbol("TC_LOCAL", AB_LOCAL, AT_DATA, u8inttype);
  local->get_final_asmlist(sym, u8inttype, sec_data, "TC_LOCAL", 1);
  // The symbol of the cell is not defined either, so nothing can refer to it by mistake.
  EXPECT_EQ(current_asmdata->getasmsymbol("TC_LOCAL$indirect"), nullptr);
}

TEST_F(TypedConstTest, DarwinTableEndHoldsItsOwnAddress) {
  start_builder_module("-TDarwin");
  TSymtable* st = module_->implementation_table.get();
  auto b = builder({tco_vectorized_dead_strip_end});
  b->emit_ord_const(1, u8inttype);
  TAsmList& l = b->get_final_asmlist_vectorized_dead_strip(u8inttype, "B", "", st, 1);
  auto* last = static_cast<tai*>(l.last());
  // The constant comes after the symbol's end item, so it lies behind the data the symbol covers
  // while holding that symbol's address.
  ASSERT_EQ(last->kind, ait_const);
  EXPECT_EQ(static_cast<tai_const*>(last)->sym->getname(), make_mangledname("B", st, "END"));
  EXPECT_EQ(last->previous_tai()->kind, ait_symbol_end);
}

}  // namespace

// ---------------------------------------------------------------------------
// Data a constant refers to: reference-counted strings, dynamic arrays,
// pooled short strings, and address expressions into nested records

namespace {

// The index of the line, or -1.
long line_at(const Lines& lines, const std::string& line) {
  const auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

tcompilerwidestring wide(const std::u16string& s) {
  // Each UTF-16 code unit is appended as it is, without joining surrogate pairs.
  tcompilerwidestring ws;
  for (char16_t c : s) ws.append(static_cast<tcompilerwidechar>(c));
  return ws;
}

TEST_F(TypedConstTest, AnsiStringConstantOnLinuxNamesItsStartWithStrlab) {
  start_builder_module();
  auto outer = builder();
  // The string's data go into this list, apart from the data of outer itself, which would only
  // hold the reference.
  TAsmList data;
  const tasmlabofs r = outer->emit_ansistring_const(&data, "abc", 3, 65001);
  // The label already stands at the characters, so no offset has to be added to reach them.
  EXPECT_EQ(r.ofs, 0);
  const std::string lab = r.lab->getname();
  const Lines lines = tree_lines(data);
  // The section is named after the value's label; the record's start is
  // that label's name plus "$strlab"; the value's label is at the
  // characters.
  EXPECT_NE(line_at(lines, ".section .rodata.n_" + lab), -1);
  const long start = line_at(lines, lab + "$strlab:");
  const long chars = line_at(lines, lab + ":");
  ASSERT_NE(start, -1);
  ASSERT_NE(chars, -1);
  EXPECT_EQ(chars - start, 4);  // code page and element size, the gap, count and length
  EXPECT_EQ(lines[static_cast<size_t>(chars) + 1], "\t.ascii\t\"abc\\000\"");
  EXPECT_NE(line_at(lines, "\t.size\t" + lab + "$strlab, .Le0 - " + lab + "$strlab"), -1);
  // The record type is named after the kind and the length.
  ttypesym* ts = try_search_current_module_type("$ansistrrec3");
  ASSERT_NE(ts, nullptr);
  EXPECT_TRUE(isa<trecorddef>(ts->typedef_));
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  // Code page 65001 is hex fde9, stored as e9 fd, then element size 1, four bytes of gap, the
  // count -1, the length 3, and the characters with their zero: 8 + 8 + 8 + 4 = 28 bytes.
  EXPECT_EQ(data_bytes(tree_text(data), "", ".rodata.n_" + lab),
            "e9fd010000000000ffffffffffffffff030000000000000061626300");
}

TEST_F(TypedConstTest, AnsiStringConstantOnDarwinIsReferencedPastItsHeader) {
  start_builder_module("-TDarwin");
  auto outer = builder();
  TAsmList data;
  const tasmlabofs r = outer->emit_ansistring_const(&data, "abc", 3, 65001);
  // The label stands at the start of the record, so a reference has to skip the header: 2 + 2
  // bytes, a gap of 4, and two 8-byte fields make 24.
  EXPECT_EQ(r.ofs, 24);
  // The offset can also be asked for without emitting a string, and both answers have to agree.
  EXPECT_EQ(ttai_typedconstbuilder::get_string_symofs(st_ansistring, false), 24);
  // The label opens the data: a module-private label of its own section.
  ASSERT_EQ(static_cast<tai*>(data.first())->kind, ait_section);
  // Steps over the section and align items.
  const tai* label = static_cast<tai*>(data.first())->next_tai()->next_tai();
  ASSERT_EQ(label->kind, ait_label);
  EXPECT_EQ(static_cast<const tai_label*>(label)->labsym, r.lab);
  // rfind with position 0 tests whether the name begins with the prefix.
  EXPECT_EQ(r.lab->getname().rfind("_$$zrklocal$", 0), 0u) << r.lab->getname();
  EXPECT_EQ(tree_text(data).find("$strlab"), std::string::npos);
}

TEST_F(TypedConstTest, StringsOfOneLengthShareTheirRecordTypeAndOneBuildersShareASection) {
  start_builder_module();
  auto outer = builder();
  TAsmList data;
  const tasmlabofs a = outer->emit_ansistring_const(&data, "ab", 2, 0);
  const tasmlabofs b = outer->emit_ansistring_const(&data, "cd", 2, 0);
  outer->emit_ansistring_const(&data, "xyz", 3, 0);
  // Equal length shares the type, not the data: each string keeps its own label.
  EXPECT_NE(a.lab, b.lab);
  ttypesym* two = try_search_current_module_type("$ansistrrec2");
  ttypesym* three = try_search_current_module_type("$ansistrrec3");
  ASSERT_NE(two, nullptr);
  ASSERT_NE(three, nullptr);
  EXPECT_NE(two->typedef_, three->typedef_);
  // The header of 24 bytes, two characters and the closing zero.
  EXPECT_EQ(two->typedef_->size(), 24 + 3);
  // All three data lie in the section named after the first label.
  const Lines lines = tree_lines(data);
  // The section item is repeated before each string, always with the name taken from the first
  // label.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ".section .rodata.n_" + a.lab->getname()), 3);
}

TEST_F(TypedConstTest, Utf16StringConstants) {
  struct Case {
    std::u16string text;
    bool winlike;
    std::string bytes;  // from the record's start
  };
  const Case cases[] = {
      // Header (code page 1200, element size 2, count -1, length 0) and
      // the zero code unit.
      {u"", false, "b004020000000000ffffffffffffffff00000000000000000000"},
      {u"ab", false, "b004020000000000ffffffffffffffff0200000000000000610062000000"},
      // Windows-like: the byte length, then the characters, padded to
      // the record's alignment of 4.
      {u"ab", true, "040000006100620000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.text.size() << (c.winlike ? " winlike" : ""));
    restart_builder_module();
    auto outer = builder();
    TAsmList data;
    // Code page 1200 is hex 04b0, hence the leading b0 04. The ordinary form stores the length in
    // code units (2 for "ab"); the Windows-like form stores it in bytes (4) and has no other
    // header.
    const tasmlabofs r = outer->emit_unicodestring_const(&data, wide(c.text), 1200, c.winlike);
    EXPECT_EQ(r.ofs, 0);
    const std::string lab = r.lab->getname();
    const Lines lines = tree_lines(data);
    EXPECT_NE(line_at(lines, lab + "$strlab:"), -1);
    EXPECT_NE(line_at(lines, lab + ":"), -1);
    // A plain continue, because GTEST_SKIP would leave the test and drop the remaining cases.
    if (!have_cross_tools()) continue;
    EXPECT_EQ(data_bytes(tree_text(data), "", ".rodata.n_" + lab), c.bytes);
  }
}

TEST_F(TypedConstTest, DynamicArrayConstantOnLinuxNamesItsStartWithDynarrlab) {
  start_builder_module();
  auto outer = builder();
  TAsmList data;
  tarraydef* arr = tarraydef::getreusable(s32inttype, 3);  // stands for the dynamic array's type
  std::unique_ptr<ttai_typedconstbuilder> tcb;
  TAsmLabel* startlab = nullptr;
  outer->start_internal_data_builder(&data, sec_rodata, "", tcb, startlab);
  // Kept because begin_dynarray_const below puts another label into startlab; this one ends up at
  // the first element.
  TAsmLabel* const valuelab = startlab;
  // The length field comes before the elements, so it is emitted as a placeholder and filled in by
  // end_dynarray_const.
  std::unique_ptr<ttypedconstplaceholder> length;
  const tasmlabofs where = tcb->begin_dynarray_const(arr, startlab, length);
  for (int v : {1, 2, 3}) tcb->emit_ord_const(v, s32inttype);
  trecorddef* rec = tcb->end_dynarray_const(arr, 3, length);
  // Takes startlab as changed by begin_dynarray_const: it marks the start of the whole record,
  // header included.
  outer->finish_internal_data_builder(tcb, startlab, rec, 8);
  EXPECT_EQ(where.lab, valuelab);
  EXPECT_EQ(where.ofs, 0);
  EXPECT_EQ(startlab->getname(), valuelab->getname() + "$dynarrlab");
  EXPECT_EQ(startlab->binding, valuelab->binding);
  const Lines lines = tree_lines(data);
  const long start = line_at(lines, startlab->getname() + ":");
  const long elements = line_at(lines, valuelab->getname() + ":");
  ASSERT_NE(start, -1);
  // One line lies between the two labels, with the count and the length field together.
  EXPECT_EQ(elements, start + 2);
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  // The header holds -1 and then 2, the highest index of the three elements and not their number.
  // The data were asked for in sec_rodata but are found in a .data section, named after the first
  // label.
  EXPECT_EQ(data_bytes(tree_text(data), "", ".data.n_" + valuelab->getname()),
            "ffffffffffffffff0200000000000000010000000200000003000000");
}

TEST_F(TypedConstTest, InternalDataLabelsByTarget) {
  struct Case {
    std::string options;
    std::string prefix;  // of the first label of an internal-data section
  };
  const Case cases[] = {{"", ".Ld"}, {"-TDarwin", "_$$zrklocal$_ld"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    restart_builder_module(c.options);
    auto outer = builder();
    TAsmList data;
    std::unique_ptr<ttai_typedconstbuilder> tcb;
    TAsmLabel* label = nullptr;
    outer->start_internal_data_builder(&data, sec_rodata, "", tcb, label);
    // On Darwin the first label of a section has the module-private form of a static label;
    // elsewhere it is an ordinary local one.
    EXPECT_EQ(label->getname().rfind(c.prefix, 0), 0u) << label->getname();
    EXPECT_EQ(outer->get_internal_data_section_index(sec_rodata), 0);
    // -1 says that this builder has not yet opened a section of that type.
    EXPECT_EQ(outer->get_internal_data_section_index(sec_data), -1);
    tcb->emit_ord_const(1, u8inttype);
    // The inner builder has to be finished before tcb and label are used for the next datum.
    outer->finish_internal_data_builder(tcb, label, u8inttype, 1);
    // A second datum of the section type joins its section under a label
    // of the data within sections.
    outer->start_internal_data_builder(&data, sec_rodata, "", tcb, label);
    // Now both targets give an ordinary local label, since the section already has its opening
    // one.
    EXPECT_EQ(label->getname().rfind(target_asm.labelprefix + std::string("d"), 0), 0u) << label->getname();
    tcb->emit_ord_const(2, u8inttype);
    outer->finish_internal_data_builder(tcb, label, u8inttype, 1);
    // Another list for the same builder, or another section name for the
    // section type, is an internal error.
    TAsmList other;
    // The list is fixed by the first datum: asking for a section type not used before does not
    // allow another one.
    expect_internalerror(2015032102, [&] { outer->start_internal_data_builder(&other, sec_data, "", tcb, label); });
  }
}

TEST_F(TypedConstTest, PooledShortStringIsWrittenOnceAndPointedToByEveryUse) {
  start_builder_module();
  auto b = builder();
  b->emit_pooled_shortstring_const_ref("Name");
  b->emit_pooled_shortstring_const_ref("Name");
  b->emit_pooled_shortstring_const_ref("Other");
  const Lines pool = tree_lines(current_asmdata->list(al_typedconsts));
  // The pooled form writes the length byte in octal within the text (\004 for "Name") and adds a
  // zero byte that the length does not count.
  EXPECT_EQ(std::count(pool.begin(), pool.end(), "\t.ascii\t\"\\004Name\\000\""), 1);
  EXPECT_EQ(std::count(pool.begin(), pool.end(), "\t.ascii\t\"\\005Other\\000\""), 1);
  std::vector<TAsmSymbol*> targets;
  TAsmList& l = b->get_final_asmlist(global("TC_NAMES", voidpointertype), voidpointertype, sec_data, "TC_NAMES", 8);
  // Collects the symbol each pointer refers to, in the order of the three calls.
  for (tai* p : items<tai>(l))
    if (p->kind == ait_const) targets.push_back(static_cast<tai_const*>(p)->sym);
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0], targets[1]);
  EXPECT_NE(targets[0], targets[2]);
}

TEST_F(TypedConstTest, AddressOfAFieldInsideARecordField) {
  start_builder_module();
  trecorddef* inner = record_of({s32inttype, s64inttype});
  // The inner record is aligned to 8 because of its 64-bit field, so 7 bytes of gap follow the
  // first byte.
  trecorddef* outer_rec = record_of({u8inttype, inner});
  ASSERT_EQ(field(outer_rec, 1)->fieldoffset, 8);
  ASSERT_EQ(field(inner, 1)->fieldoffset, 8);
  auto b = builder();
  TAsmSymbol* target = global("TC_TARGET", outer_rec);
  // An address is queued from the outside in: first the type of the finished constant, then the
  // path through the fields, and last the symbol, which writes the item and ends the queue.
  b->queue_init(voidpointertype);
  EXPECT_EQ(b->queue_subscriptn_multiple_by_name(outer_rec, {"F1", "F1"}), s64inttype);
  b->queue_emit_asmsym(target, s64inttype);
  EXPECT_FALSE(b->queue_is_active());
  const Lines lines = body(*b, "TC_ADDR", voidpointertype);
  // The offsets along the path add up: 8 for the inner record and 8 for the field in it.
  EXPECT_EQ(lines, Lines{"\t.quad\tTC_TARGET+16"});

  auto bad = builder();
  bad->queue_init(voidpointertype);
  // An empty path is refused with its own number; the two failures below share another, whether
  // the step goes into a non-record or the name does not exist.
  expect_internalerror(2015071601, [&] { bad->queue_subscriptn_multiple_by_name(outer_rec, {}); });
  // F0 is a byte: nothing lies inside it.
  expect_internalerror(2015071505, [&] { bad->queue_subscriptn_multiple_by_name(outer_rec, {"F0", "F1"}); });
  expect_internalerror(2015071505, [&] { bad->queue_subscriptn_multiple_by_name(outer_rec, {"MISSING"}); });
  // The refused calls leave the queue open, so a constant is emitted to end it before the builder
  // goes away.
  bad->queue_emit_ordconst(0, voidpointertype);
}

}  // namespace
