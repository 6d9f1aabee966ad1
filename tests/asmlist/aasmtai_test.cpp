/*
 * Builds assembler-list items one kind at a time and checks the fields, symbol bindings, reference
 * counts and sizes that follow, and the numbers of the internal errors raised for bad input. The
 * tests share the fixture's fresh asmdata, its AArch64 Linux target and its hook that captures
 * internal errors. Changes to target_info and current_settings are undone by the fixture's
 * tear-down, while current_filepos and the section-flags hook are put back by the tests that set
 * them. Items come back as raw pointers, which a test hands to a unique_ptr, to a TAsmList, or
 * deletes itself; symbols are reached through asmdata and are not deleted here.
 */
#include "asmlist/aasmtai.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/asmfixture.h"

namespace zrk {
namespace {

using AsmItemTest = asmtest::AsmListTest;

TEST_F(AsmItemTest, ItemsCarryTheirKindAndLineItemsThePosition) {
  // Both items are made while current_filepos is set, and it is cleared before the checks, so the
  // values seen must have been stored in the items at construction. Clearing it also matters for
  // later tests, because the fixture does not restore this global.
  current_filepos = tfileposinfo{42, 5, 2, 1};
  std::unique_ptr<tai_string> s(tai_string::create("x"));
  std::unique_ptr<tai_force_line> f(new tai_force_line());
  current_filepos = {};
  EXPECT_EQ(s->kind, ait_string);
  EXPECT_EQ(s->fileinfo, (tfileposinfo{42, 5, 2, 1}));
  EXPECT_EQ(f->fileinfo.line, 42);
  EXPECT_EQ(f->kind, ait_force_line);
  EXPECT_EQ(s->optinfo, nullptr);
}

TEST_F(AsmItemTest, DataBlocksReserveAtLeastEightBytes) {
  // Zero and negative sizes are both raised to 8, while 24 is kept as it is.
  std::unique_ptr<tai_datablock> empty(tai_datablock::create("v0", 0, nullptr, AT_DATA));
  std::unique_ptr<tai_datablock> negative(tai_datablock::create("v1", -5, nullptr, AT_DATA));
  std::unique_ptr<tai_datablock> sized(tai_datablock::create_global("v2", 24, nullptr, AT_DATA));
  EXPECT_EQ(empty->size, 8);
  EXPECT_EQ(negative->size, 8);
  EXPECT_EQ(sized->size, 24);
  EXPECT_FALSE(empty->is_global);
  EXPECT_EQ(empty->sym, asmdata->getasmsymbol("v0"));
  EXPECT_EQ(empty->sym->binding, AB_LOCAL);
  EXPECT_TRUE(sized->is_global);
  EXPECT_EQ(sized->sym->binding, AB_GLOBAL);

  std::unique_ptr<tai_datablock> hidden(tai_datablock::create_hidden("v3", 4, nullptr, AT_DATA));
  EXPECT_EQ(hidden->sym->binding, AB_PRIVATE_EXTERN);
  EXPECT_TRUE(hidden->is_global);
  // The choice between hidden and local is made when the item is created, so the flag goes off
  // after v3 is built and before v4. Without hidden-symbol support the same call falls back to
  // AB_LOCAL, and is_global turns false with it.
  target_info.flags.exclude(tf_supports_hidden_symbols);
  std::unique_ptr<tai_datablock> plain(tai_datablock::create_hidden("v4", 4, nullptr, AT_DATA));
  EXPECT_EQ(plain->sym->binding, AB_LOCAL);
  EXPECT_FALSE(plain->is_global);
}

TEST_F(AsmItemTest, SymbolItemsNeverWeakenAGlobalSymbol) {
  TAsmSymbol* fresh = asmdata->refasmsymbol("f", AT_FUNCTION, false);
  // The binding is forced to AB_NONE to show that a plain create settles an undecided symbol as
  // AB_LOCAL.
  fresh->binding = AB_NONE;
  std::unique_ptr<tai_symbol> local(tai_symbol::create(fresh, 0));
  EXPECT_EQ(fresh->binding, AB_LOCAL);
  EXPECT_FALSE(local->is_global);

  // A private-extern symbol keeps its binding under create_global, yet the item still reports
  // is_global. The item's flag and the symbol's binding are therefore separate facts and must not
  // be derived from one another.
  TAsmSymbol* hidden = asmdata->defineasmsymbol("h", AB_PRIVATE_EXTERN, AT_FUNCTION, nullptr);
  std::unique_ptr<tai_symbol> g1(tai_symbol::create_global(hidden, 0));
  EXPECT_EQ(hidden->binding, AB_PRIVATE_EXTERN);
  EXPECT_TRUE(g1->is_global);
  TAsmSymbol* ext = asmdata->refasmsymbol("e", AT_FUNCTION, false);
  std::unique_ptr<tai_symbol> g2(tai_symbol::create_global(ext, 16));
  EXPECT_EQ(ext->binding, AB_GLOBAL);
  EXPECT_EQ(g2->size, 16);

  // This has to come after g2, which made ext AB_GLOBAL. A plain create would now turn a global
  // symbol local, so it raises an internal error instead of changing the binding.
  expect_internalerror(2013081601, [&] { tai_symbol::create(ext, 0); });
}

TEST_F(AsmItemTest, SymbolItemsByName) {
  std::unique_ptr<tai_symbol> a(tai_symbol::createname("a", AT_DATA, 0, nullptr));
  std::unique_ptr<tai_symbol> b(tai_symbol::createname_global("b", AT_FUNCTION, 0, nullptr));
  std::unique_ptr<tai_symbol> c(tai_symbol::createname_hidden("c", AT_DATA, 0, nullptr));
  // An item made with a value sets has_value next to it. Code should test has_value and not
  // compare value with zero, since zero can be a real value.
  std::unique_ptr<tai_symbol> v(tai_symbol::createname_global_value("v", AT_DATA, 0, 1234, nullptr));
  EXPECT_EQ(a->sym->binding, AB_LOCAL);
  EXPECT_EQ(b->sym->binding, AB_GLOBAL);
  EXPECT_EQ(b->sym->symtype, AT_FUNCTION);
  EXPECT_EQ(c->sym->binding, AB_PRIVATE_EXTERN);
  EXPECT_TRUE(c->is_global);
  EXPECT_TRUE(v->has_value);
  EXPECT_EQ(v->value, 1234);
  EXPECT_FALSE(b->has_value);
  target_info.flags.exclude(tf_supports_hidden_symbols);
  std::unique_ptr<tai_symbol> d(tai_symbol::createname_hidden("d", AT_DATA, 0, nullptr));
  EXPECT_EQ(d->sym->binding, AB_LOCAL);
  EXPECT_FALSE(d->is_global);

  // The end item looks its symbol up by name and shares the object that item b defined, so the
  // symbol has to exist first. An unknown name is an internal error, not a request to create one.
  std::unique_ptr<tai_symbol_end> end(tai_symbol_end::createname("b"));
  EXPECT_EQ(end->sym, b->sym);
  expect_internalerror(2013080301, [] { tai_symbol_end::createname("nosuch"); });
}

TEST_F(AsmItemTest, ConstantsOfEachWidth) {
  std::unique_ptr<tai_const> m1(tai_const::create_32bit(-1));
  EXPECT_EQ(m1->value, -1);
  EXPECT_EQ(m1->consttype, aitconst_32bit);
  // 65535 stays positive in the wider value field; it is not folded to -1 as a signed 16-bit
  // number would be.
  std::unique_ptr<tai_const> w(tai_const::create_16bit(65535));
  EXPECT_EQ(w->value, 65535);
  // The character is cut to the width asked for: 0x12345 in two bytes leaves 0x2345, and 0x1FF in
  // one byte leaves 0xFF. A width of 4 is refused with an internal error.
  std::unique_ptr<tai_const> ch(tai_const::create_char(2, 0x12345));
  EXPECT_EQ(ch->consttype, aitconst_16bit);
  EXPECT_EQ(ch->value, 0x2345);
  std::unique_ptr<tai_const> b(tai_const::create_char(1, 0x1FF));
  EXPECT_EQ(b->consttype, aitconst_8bit);
  EXPECT_EQ(b->value, 0xFF);
  expect_internalerror(2010030701, [] { tai_const::create_char(4, 1); });
  std::unique_ptr<tai_const> u(tai_const::create_32bit_unaligned(-2));
  EXPECT_EQ(u->value, -2);
  EXPECT_EQ(u->size(), 4);
  // A nil data pointer is a zero constant as wide as a pointer, 8 bytes on the fixture's target.
  std::unique_ptr<tai_const> nil(tai_const::create_nil_dataptr());
  EXPECT_EQ(nil->value, 0);
  EXPECT_EQ(nil->size(), 8);
}

TEST_F(AsmItemTest, SizesOfTheConstantKinds) {
  // Expected byte sizes, indexed by the ordinal of taiconst_type, so k = 1 expects 8 and k = 4
  // expects 1. An entry of -1 marks a kind the loop skips, here 5 and 6; entry 0 is not visited,
  // as the loop starts at 1. Adding or reordering a constant kind means changing this table in
  // step.
  const int32_t sizes[] = {-1, 8, 4, 2, 1, -1, -1, 8, 8, 8, 4, 2, 2, 2,
                           4,  8, 4, 2, 2, 2,  8,  4, 4, 4, 4, 4, 4};
  for (int k = 1; k < taiconst_type_count; ++k) {
    if (sizes[k] < 0) continue;
    std::unique_ptr<tai_const> c(tai_const::create(taiconst_type(k), 0));
    EXPECT_EQ(c->size(), sizes[k]) << k;
  }
  std::unique_ptr<tai_const> c0(tai_const::create(aitconst_128bit, 0));
  expect_internalerror(200603253, [&] { c0->size(); });
  // 27 is one past the last index of the table above. Such a kind and the 128-bit one end in the
  // same internal error when asked for their size; fixsize on the 128-bit constant has an error
  // number of its own.
  std::unique_ptr<tai_const> bad(tai_const::create(taiconst_type(27), 0));
  expect_internalerror(200603253, [&] { bad->size(); });
  expect_internalerror(2019030301, [&] { c0->fixsize(); });
}

TEST_F(AsmItemTest, ImageRelativeAddressesAreFourBytesOnlyOnWindows) {
  TAsmSymbol* s = asmdata->refasmsymbol("s", AT_DATA, false);
  std::unique_ptr<tai_const> rva(tai_const::create_rva_sym(s));
  EXPECT_EQ(rva->size(), 8);
  // The item was built under Linux and is asked again after the switch, so its size follows the
  // target in force at the time of the call and not the one at creation.
  select_target(system_aarch64_win64);
  EXPECT_EQ(rva->size(), 4);
}

TEST_F(AsmItemTest, Leb128ConstantsSizeTheirEncodingOnce) {
  // Each LEB128 byte carries seven bits: 300 is 2 * 128 + 44, so it takes two bytes. fixed_size is
  // 0 until the first call of size(), which works the length out and stores it.
  std::unique_ptr<tai_const> u(tai_const::create_uleb128bit(300));
  EXPECT_EQ(u->fixed_size, 0);
  EXPECT_EQ(u->size(), 2);
  EXPECT_EQ(u->fixed_size, 2);
  // The new value would need five bytes (31 bits at seven per byte), but size() still answers 2. A
  // value changed after the first size() call does not change the reported length.
  u->value = 1u << 30;  // the cached size stays
  EXPECT_EQ(u->size(), 2);
  // The signed form needs room for the sign: one byte covers -64 to 63 and two cover -8192 to
  // 8191. So -1 takes one byte and -129 takes two.
  std::unique_ptr<tai_const> s(tai_const::create_sleb128bit(-1));
  EXPECT_EQ(s->size(), 1);
  std::unique_ptr<tai_const> big(tai_const::create_sleb128bit(-129));
  EXPECT_EQ(big->size(), 2);
  // With a symbol attached the size is 10, the bytes a full 64-bit value can need (64 / 7, rounded
  // up). This answer is not stored, so fixed_size stays 0.
  std::unique_ptr<tai_const> withsym(
      tai_const::create_type_sym(aitconst_sleb128bit, asmdata->refasmsymbol("s", AT_DATA, false)));
  EXPECT_EQ(withsym->size(), 10);
  EXPECT_EQ(withsym->fixed_size, 0);
}

TEST_F(AsmItemTest, ConstantsCountReferencesOnTheirSymbols) {
  // Looking a symbol up adds no reference; the constants that name it do. The count of a goes 1
  // (off), 2 (rel), 3 (copy), and that of b goes 1 (rel), 2 (copy).
  TAsmSymbol* a = asmdata->refasmsymbol("a", AT_DATA, false);
  TAsmSymbol* b = asmdata->refasmsymbol("b", AT_DATA, false);
  std::unique_ptr<tai_const> off(tai_const::create_sym_offset(a, 24));
  EXPECT_EQ(a->getrefs(), 1);
  EXPECT_EQ(off->value, 24);
  EXPECT_EQ(off->symofs, 24);
  EXPECT_EQ(off->consttype, aitconst_64bit);
  std::unique_ptr<tai_const> rel(tai_const::create_rel_sym_offset(aitconst_32bit, a, b, 4));
  EXPECT_EQ(a->getrefs(), 2);
  EXPECT_EQ(b->getrefs(), 1);
  EXPECT_EQ(rel->endsym, b);
  EXPECT_EQ(rel->value, 4);
  // A copy refers to both symbols again, so getcopy has to raise both counts. Otherwise the counts
  // would fall short of the constants that use the symbols.
  std::unique_ptr<tai_const> copy(rel->getcopy());
  EXPECT_EQ(a->getrefs(), 3);
  EXPECT_EQ(b->getrefs(), 2);
  EXPECT_EQ(copy->endsym, b);
  // A relative constant is a difference of two symbols, so a null end symbol is an internal error.
  expect_internalerror(2026122953, [&] { tai_const::create_rel_sym(aitconst_32bit, a, nullptr); });

  // A name not yet known gets a new symbol with AB_EXTERNAL binding, already counted once. The
  // later constant of the same name finds that symbol and does not make a second one.
  std::unique_ptr<tai_const> byname(tai_const::createname("extern_thing", AT_FUNCTION, 8));
  ASSERT_NE(byname->sym, nullptr);
  EXPECT_EQ(byname->sym->binding, AB_EXTERNAL);
  EXPECT_EQ(byname->sym->symtype, AT_FUNCTION);
  EXPECT_EQ(byname->sym->getrefs(), 1);
  EXPECT_EQ(byname->value, 8);
  std::unique_ptr<tai_const> typed(tai_const::create_type_name(aitconst_32bit, "extern_thing", 0));
  EXPECT_EQ(typed->sym, byname->sym);
  EXPECT_EQ(typed->consttype, aitconst_32bit);
}

TEST_F(AsmItemTest, RealConstants) {
  std::unique_ptr<tai_realconst> s(tai_realconst::create_s32real(1.5f));
  std::unique_ptr<tai_realconst> d(tai_realconst::create_s64real(2.5));
  // savesize is the room the constant takes up and datasize() the bytes of the number itself: an
  // 80-bit real has 10 bytes of data in 16 here, leaving 6 of padding.
  std::unique_ptr<tai_realconst> e(tai_realconst::create_s80real(3.5, 16));
  std::unique_ptr<tai_realconst> q(tai_realconst::create_s128real(4.5));
  std::unique_ptr<tai_realconst> c(tai_realconst::create_s64compreal(-7));
  EXPECT_EQ(s->value.s32val, 1.5f);
  EXPECT_EQ(s->savesize, 4);
  EXPECT_EQ(s->datasize(), 4);
  EXPECT_EQ(d->datasize(), 8);
  EXPECT_EQ(e->savesize, 16);
  EXPECT_EQ(e->datasize(), 10);
  EXPECT_EQ(q->datasize(), 16);
  EXPECT_EQ(c->value.s64compval, -7);
  EXPECT_EQ(c->datasize(), 8);
  std::unique_ptr<tai_realconst> copy(e->getcopy());
  // The 80-bit constant is read through s64val, so the member of value in use has to be chosen by
  // realtyp and not by the width of the emitted number.
  EXPECT_EQ(copy->value.s64val, 3.5);
  EXPECT_EQ(copy->realtyp, aitrealconst_s80bit);
}

TEST_F(AsmItemTest, StringsKeepTheirBytesAndCopiesTheirOwnBuffer) {
  std::unique_ptr<tai_string> empty(tai_string::create(""));
  EXPECT_EQ(empty->len, 0);
  EXPECT_EQ(empty->str.c_str()[0], '\0');
  // The length is given to std::string explicitly, because the literal alone would end at the
  // embedded zero with two characters. The item has to keep all four bytes and count them in len.
  std::unique_ptr<tai_string> s(tai_string::create_pchar(std::string("ab\0c", 4)));
  EXPECT_EQ(s->len, 4);
  std::unique_ptr<tai_string> copy(s->getcopy());
  copy->str[0] = 'X';
  EXPECT_EQ(s->str[0], 'a');
  std::unique_ptr<tai_comment> comment(new tai_comment("hello"));
  std::unique_ptr<tai_comment> ccopy(comment->getcopy());
  ccopy->str = "changed";
  EXPECT_EQ(comment->str, "hello");
}

TEST_F(AsmItemTest, LabelItemsPlaceTheirLabel) {
  TAsmLabel* l;
  asmdata->getjumplabel(l);
  EXPECT_FALSE(l->placed);
  // Building the item marks the label as placed, a side effect on the label object that outlasts
  // the item's constructor.
  std::unique_ptr<tai_label> item(new tai_label(l));
  EXPECT_TRUE(l->placed);
  EXPECT_EQ(item->labsym, l);
  EXPECT_EQ(l->getrefs(), 0);  // placing is no reference
}

// Items the code generator puts in a routine's code come from its arena;
// the same kinds made with a plain new (data lists keep them to the end of
// the module) come from the heap and do not hold the arena.  Under the
// sanitizer a heap item used after its arena went, or an arena left
// behind, is reported.
TEST_F(AsmItemTest, CodeLabelsAndMarkersFromTheArenaOthersFromTheHeap) {
  TAsmLabel* l;
  asmdata->getjumplabel(l);
  TArenaPtr arena = TArena::create();
  std::vector<tai*> from_heap;
  tai* in_arena[2];
  {
    // While this scope is open the arena is the one from_arena draws on. A plain new and getcopy()
    // inside the same scope still use the heap, which live() staying at 0 confirms.
    TArena::tscope in(*arena);
    from_heap.push_back(new tai_label(l));
    from_heap.push_back(new tai_marker(mark_Position));
    from_heap.push_back(from_heap[0]->getcopy());
    EXPECT_EQ(arena->live(), 0u);
    in_arena[0] = new (from_arena) tai_label(l);
    in_arena[1] = new (from_arena) tai_marker(mark_Position);
    EXPECT_EQ(arena->live(), 2u);
  }
  arena.reset();  // given up: goes with the last item of it
  // These deletes run after the handle is gone, so the arena's memory must outlive arena.reset()
  // until the second item is released.
  delete in_arena[0];
  delete in_arena[1];
  // The casts rely on the push order above: 0 is the label, 1 the marker, 2 the copy of the label.
  // Reading them here shows that heap items do not depend on the arena.
  EXPECT_EQ(static_cast<tai_label*>(from_heap[2])->labsym, l);
  EXPECT_EQ(static_cast<tai_marker*>(from_heap[1])->markertype, mark_Position);
  for (tai* p : from_heap) delete p;
}

TEST_F(AsmItemTest, RegisterAllocationMarkersBelongToInstructions) {
  std::unique_ptr<tai> instr(taicpu::op_none(A_NOP));
  // Despite the variable's name this is a position marker. It serves as an item that is not an
  // instruction, which alloc and dealloc each refuse with their own error number; dealloc takes a
  // null instruction.
  std::unique_ptr<tai> label(new tai_marker(mark_Position));
  std::unique_ptr<tai_regalloc> a(tai_regalloc::alloc(NR_X1, instr.get()));
  EXPECT_EQ(a->ratype, ra_alloc);
  EXPECT_EQ(a->instr, instr.get());
  EXPECT_EQ(a->reg, NR_X1);
  std::unique_ptr<tai_regalloc> d(tai_regalloc::dealloc(NR_X1, nullptr));
  EXPECT_EQ(d->ratype, ra_dealloc);
  expect_internalerror(200411011, [&] { tai_regalloc::alloc(NR_X1, label.get()); });
  expect_internalerror(200411012, [&] { tai_regalloc::dealloc(NR_X1, label.get()); });
  std::unique_ptr<tai_regalloc> s(tai_regalloc::sync(NR_X2));
  std::unique_ptr<tai_regalloc> r(tai_regalloc::resize(NR_X2));
  std::unique_ptr<tai_regalloc> u(tai_regalloc::markused(NR_X2));
  EXPECT_EQ(s->ratype, ra_sync);
  EXPECT_EQ(r->ratype, ra_resize);
  EXPECT_EQ(u->ratype, ra_markused);
  EXPECT_EQ(u->flags, 0);
  EXPECT_EQ(u->instr, nullptr);
  EXPECT_EQ(REGALLOCSTR[ra_resize], "resized");

  std::unique_ptr<tai_tempalloc> t(tai_tempalloc::alloc(-16, 8));
  EXPECT_TRUE(t->allocation);
  EXPECT_EQ(t->temppos, -16);
  // The bool itself indexes the table: true gives "allocated" and false gives "released".
  EXPECT_EQ(TEMPALLOCSTR[t->allocation], "allocated");
  std::unique_ptr<tai_tempalloc> t2(tai_tempalloc::dealloc(-16, 8));
  EXPECT_EQ(TEMPALLOCSTR[t2->allocation], "released");
}

TEST_F(AsmItemTest, SectionsStartWithAnAlignmentAndAreCounted) {
  TSectionFlags seenflags;
  do_sectiontype2progbitsandflags = [](tasmsectiontype t, TSectionProgbits& pb, TSectionFlags& fl) {
    pb = t == sec_bss ? SPB_NOBITS : SPB_PROGBITS;
    fl = {SF_A, SF_W};
  };
  TAsmList list;
  tai_section* sec = new_section(list, sec_bss, "name", 16, secorder_end);
  // The default goes back as soon as the section exists, before any check, because the fixture
  // does not restore this hook and later tests would inherit it.
  do_sectiontype2progbitsandflags = def_sectiontype2progbitsandflags;
  seenflags = sec->secflags;
  // new_section appends two items, the section and then an alignment of the same 16 bytes, but
  // section_count rises by one since it counts sections alone.
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.section_count, 1);
  EXPECT_EQ(static_cast<tai*>(list.first()), sec);
  EXPECT_EQ(sec->sectype, sec_bss);
  EXPECT_EQ(sec->name, "name");
  EXPECT_EQ(sec->secalign, 16);
  EXPECT_EQ(sec->secorder, secorder_end);
  EXPECT_EQ(sec->secprogbits, SPB_NOBITS);
  EXPECT_TRUE(seenflags.contains(SF_W));
  EXPECT_EQ(sec->sec, nullptr);
  auto* align = static_cast<tai*>(list.last());
  ASSERT_EQ(align->kind, ait_align);
  EXPECT_EQ(typeid(*align), typeid(tai_align));  // through cai_align
  EXPECT_EQ(static_cast<tai_align_abstract*>(align)->aligntype, 16);

  std::unique_ptr<tai_section> copy(sec->getcopy());
  copy->name = "other";
  EXPECT_EQ(sec->name, "name");
}

TEST_F(AsmItemTest, ObjectFileCutsOnlyUnderSmartLinkingIntoSeparateObjects) {
  TAsmList list;
  // The calls lift one obstacle at a time. Smart linking is off at first, then it is on but
  // sections are in use, and once tf_smartlink_sections is cleared a cut item is appended.
  maybe_new_object_file(list);
  EXPECT_TRUE(list.empty());
  current_settings.module_switches.include(ms_create_smart);
  target_info.flags.include(tf_smartlink_library);
  maybe_new_object_file(list);  // the assembler and the target use sections
  EXPECT_TRUE(list.empty());
  target_info.flags.exclude(tf_smartlink_sections);
  maybe_new_object_file(list);
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(static_cast<tai*>(list.first())->kind, ait_cutobject);
  EXPECT_EQ(static_cast<tai_cutobject*>(list.first())->place, 0);
}

TEST_F(AsmItemTest, AlignmentItems) {
  struct row {
    tai_align_abstract* item;
    uint8_t align, maxbytes, fill;
    bool usefill;
  };
  std::vector<std::unique_ptr<tai_align_abstract>> keep;
  // Alignments that are not accepted become 1. Plain create takes 64 but not 128, 12 or 0, while
  // the forms with a fill byte or a limit turn 64 into 1. create_max keeps its limit even then, so
  // (64, 4) gives align 1 with maxbytes 4. create_zeros differs from plain create in setting
  // use_op, with a fill of 0.
  const row rows[] = {{cai_align->create(128), 1, 1, 0, false},
                      {cai_align->create(64), 64, 64, 0, false},
                      {cai_align->create(12), 1, 1, 0, false},
                      {cai_align->create(0), 1, 1, 0, false},
                      {cai_align->create_op(64, 0), 1, 1, 0, true},
                      {cai_align->create_op(32, 0x90), 32, 32, 0x90, true},
                      {cai_align->create_max(16, 4), 16, 4, 0, false},
                      {cai_align->create_max(64, 4), 1, 4, 0, false},
                      {tai_align_abstract::create_zeros(8), 8, 8, 0, true}};
  for (const row& r : rows) {
    // keep takes over the raw pointers in row order, so keep[5] below is the create_op(32, 0x90)
    // item. Inserting a row before it would shift that index.
    keep.emplace_back(r.item);
    EXPECT_EQ(r.item->kind, ait_align);
    EXPECT_EQ(r.item->aligntype, r.align);
    EXPECT_EQ(r.item->maxbytes, r.maxbytes);
    EXPECT_EQ(r.item->fillop, r.fill);
    EXPECT_EQ(r.item->use_op, r.usefill);
    EXPECT_EQ(r.item->fillsize, 0);
  }
  std::array<uint8_t, 64> buf{};
  // A marker in the last byte shows how far the fill goes: bytes up to index 62 become 0x90 and
  // index 63 keeps 0x11. The function returns the start of the caller's buffer.
  buf[63] = 0x11;
  EXPECT_EQ(keep[5]->calculatefillbuf(buf, true), buf.data());
  EXPECT_EQ(buf[0], 0x90);
  EXPECT_EQ(buf[62], 0x90);
  EXPECT_EQ(buf[63], 0x11);
  // 65 is one more than the 64-byte buffer holds, so the fill has to stop with an internal error
  // and not write past the end.
  keep[5]->fillsize = 65;
  expect_internalerror(200404293, [&] { keep[5]->calculatefillbuf(buf, false); });
}

TEST_F(AsmItemTest, SehDirectivesTakeTheOperandTheirKindImplies) {
  // The factory used must suit the directive's kind, since optype tells a reader which of offset,
  // name and reg holds the operand. ash_endproc has none and gives sd_none.
  std::unique_ptr<tai_seh_directive> alloc(cai_seh_directive->create_offset(ash_stackalloc, 32));
  EXPECT_EQ(alloc->optype, sd_offset);
  EXPECT_EQ(alloc->offset, 32u);
  std::unique_ptr<tai_seh_directive> proc(cai_seh_directive->create_name(ash_proc, "main"));
  EXPECT_EQ(proc->optype, sd_string);
  EXPECT_EQ(proc->name, "main");
  std::unique_ptr<tai_seh_directive> save(cai_seh_directive->create_reg_offset(ash_saveregp_x, NR_X19, 16));
  EXPECT_EQ(save->optype, sd_regoffset);
  EXPECT_EQ(save->reg, NR_X19);
  std::unique_ptr<tai_seh_directive> end(cai_seh_directive->create(ash_endproc));
  EXPECT_EQ(end->optype, sd_none);
  EXPECT_EQ(sehdirectiveoperandtype[ash_pushreg], sd_reg);
  EXPECT_EQ(sehdirectiveoperandtype[ash_savefplr_x], sd_offset);
  EXPECT_EQ(sehdirectiveoperandtype[ash_pushnv], sd_reg);
  EXPECT_EQ(SEHDIRECTIVESTR[ash_no32], "seh_no32");
  EXPECT_EQ(SEHDIRECTIVESTR[ash_savenv], ".savenv");
  std::unique_ptr<tai_seh_directive> copy(proc->getcopy());
  copy->name = "x";
  EXPECT_EQ(proc->name, "main");
}

TEST_F(AsmItemTest, TablesOfNames) {
  EXPECT_EQ(DIRECTIVESTR[asd_reference], "reference");
  // Two directives share the text "weak", so the string cannot be mapped back to a single kind.
  EXPECT_EQ(DIRECTIVESTR[asd_weak_reference], "weak");
  EXPECT_EQ(DIRECTIVESTR[asd_weak_definition], "weak");
  EXPECT_EQ(DIRECTIVESTR[asd_option], "option");
  EXPECT_EQ(SYMBOLPAIRKINDSTR[spk_localentry], ".localentry");
  EXPECT_EQ(STABTYPESTR[stab_function], "function");
}

// The registry makes an empty item of the right class for every kind that
// has one; the others have none.
TEST_F(AsmItemTest, TheItemClassesAreRegisteredByKind) {
  struct row {
    taitype kind;
    // typeid compares the exact class, so an entry that made a base class or a further derived one
    // would fail here, where a dynamic_cast would accept the latter.
    const std::type_info& cls;
  };
  const row rows[] = {{ait_align, typeid(tai_align)},
                      {ait_section, typeid(tai_section)},
                      {ait_comment, typeid(tai_comment)},
                      {ait_string, typeid(tai_string)},
                      {ait_instruction, typeid(taicpu)},
                      {ait_datablock, typeid(tai_datablock)},
                      {ait_symbol, typeid(tai_symbol)},
                      {ait_symbol_end, typeid(tai_symbol_end)},
                      {ait_directive, typeid(tai_directive)},
                      {ait_label, typeid(tai_label)},
                      {ait_const, typeid(tai_const)},
                      {ait_realconst, typeid(tai_realconst)},
                      {ait_stab, typeid(tai_stab)},
                      {ait_force_line, typeid(tai_force_line)},
                      {ait_function_name, typeid(tai_function_name)},
                      {ait_symbolpair, typeid(tai_symbolpair)},
                      {ait_cutobject, typeid(tai_cutobject)},
                      {ait_regalloc, typeid(tai_regalloc)},
                      {ait_tempalloc, typeid(tai_tempalloc)},
                      {ait_marker, typeid(tai_marker)},
                      {ait_seh_directive, typeid(tai_seh_directive)}};
  int registered = 0;
  // Comparing the number of filled entries with the number of rows catches a newly registered kind
  // that has no row here.
  for (int k = 0; k < taitype_count; ++k)
    if (aiclass[k]) ++registered;
  EXPECT_EQ(registered, static_cast<int>(std::size(rows)));
  for (taitype k : {ait_none, ait_unused13, ait_varloc, ait_cfi, ait_attribute})
    EXPECT_EQ(aiclass[k], nullptr) << k;
  for (const row& r : rows) {
    // This has to stop the test on a null entry, because the next statement calls through it.
    ASSERT_NE(aiclass[r.kind], nullptr) << r.kind;
    std::unique_ptr<tai> item(aiclass[r.kind]());
    EXPECT_EQ(item->kind, r.kind);
    EXPECT_EQ(typeid(*item), r.cls);
    // Copying through the base pointer has to give the same class again, which fails for a class
    // that inherits getcopy from its parent without overriding it.
    std::unique_ptr<tai> copy(item->getcopy());
    EXPECT_EQ(typeid(*copy), r.cls);
  }
}

TEST_F(AsmItemTest, CopiesHaveNoNeighbours) {
  TAsmList list;
  list.concat(new tai_marker(mark_Position));
  list.concat(new tai_function_name("p"));
  list.concat(new tai_symbolpair(spk_set, "a", "b"));
  // The middle item is used because it has a neighbour on each side, so links carried over into
  // the copy would show in both next and previous. Such links would point into a list that does
  // not contain the copy.
  auto* middle = static_cast<tai*>(list.first()->next);
  std::unique_ptr<tai> copy(middle->getcopy());
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_EQ(copy->previous, nullptr);
  EXPECT_EQ(static_cast<tai_function_name*>(copy.get())->funcname, "p");
  std::vector<taitype> kinds;
  // Walking the list afterwards shows that copying left the original chain and its order intact.
  for (tai* p : items<tai>(list)) kinds.push_back(p->kind);
  EXPECT_EQ(kinds, (std::vector<taitype>{ait_marker, ait_function_name, ait_symbolpair}));
  std::unique_ptr<tai_varloc> loc(tai_varloc::create128(nullptr, NR_X0, NR_X1));
  EXPECT_EQ(loc->newlocationhi, NR_X1);
  // A location held in one register marks the missing high half with REG_NONE, which is how it is
  // told apart from a 128-bit pair.
  std::unique_ptr<tai_varloc> single(tai_varloc::create(nullptr, NR_X2));
  EXPECT_EQ(single->newlocationhi, REG_NONE);
}

}  // namespace
}  // namespace zrk
