/*
 * Checks the names, reference counts, copies and printed text of assembler symbols and labels.
 * Each test starts with an empty dictionary from the fixture, and symbols enter it as they are
 * created. The naming tests set fields of target_asm first, because the same name gives different
 * text under another assembler id, length limit or dollar sign. Reading a label's name changes its
 * reference count, so the order of the checks matters wherever counts are compared.
 */
#include "asmlist/aasmbase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "asmlist/asmfixture.h"
#include "core/carena.h"
#include "core/crc.h"

namespace zrk {
namespace {

class AsmSymbolTest : public asmtest::AsmListTest {
 protected:
  // Built with true, the list frees its objects when it goes, so the tests never delete the
  // symbols they make with new.
  TJXHashObjectList dict{true};
};

// The hook is a plain function without state, so its calls are counted here; the test resets the
// count before installing it.
int global_used_calls = 0;
void count_global_used() { ++global_used_calls; }

TEST_F(AsmSymbolTest, LabelNamesByForm) {
  target_asm.labelprefix = "L";
  TAsmLabel* local = TAsmLabel::createlocal(&dict, 5, alt_jump);
  EXPECT_EQ(local->getname(), "Lj5");
  EXPECT_EQ(local->binding, AB_LOCAL);
  EXPECT_EQ(local->symtype, AT_LABEL);
  EXPECT_EQ(TAsmLabel::createlocal(&dict, 1, alt_addr)->symtype, AT_ADDR);
  EXPECT_EQ(TAsmLabel::createlocal(&dict, 1, alt_data)->symtype, AT_DATA);
  // The number is printed with its sign, so -2 gives "Lc-2".
  EXPECT_EQ(TAsmLabel::createlocal(&dict, -2, alt_dbgframe)->getname(), "Lc-2");

  // A static label takes a fixed prefix instead of target_asm.labelprefix, here followed by "d"
  // for its kind and 12, and still binds locally.
  TAsmLabel* stat = TAsmLabel::createstatic(&dict, 12, alt_data);
  EXPECT_EQ(stat->getname(), "_$$zrklocal$_ld12");
  EXPECT_EQ(stat->binding, AB_LOCAL);

  global_used_calls = 0;
  global_used = count_global_used;
  TAsmLabel* global = TAsmLabel::createglobal(&dict, "UNIT1", 3, alt_eh_begin);
  // The default hook is put back at once so that labels made later are not counted.
  global_used = default_global_used;
  EXPECT_EQ(global_used_calls, 1);
  EXPECT_EQ(global->binding, AB_GLOBAL);
  EXPECT_EQ(global->symtype, AT_DATA);
  // A global label is born with one reference and so counts as used. This has to be checked before
  // getname below, which adds another.
  EXPECT_EQ(global->getrefs(), 1);
  EXPECT_TRUE(global->is_used());
  EXPECT_EQ(global->getname(), "_$UNIT1$_Leb3");
  EXPECT_EQ(global->number, 3);
  EXPECT_EQ(global->kind, alt_eh_begin);
  EXPECT_FALSE(global->placed);
  EXPECT_EQ(dict.find("_$UNIT1$_Leb3"), global);
}

TEST_F(AsmSymbolTest, AskingALabelForItsNameCountsAReference) {
  TAsmLabel* l = TAsmLabel::createlocal(&dict, 1, alt_jump);
  EXPECT_EQ(l->getrefs(), 0);
  EXPECT_FALSE(l->is_used());
  for (int i = 0; i < 3; ++i) l->getname();
  EXPECT_EQ(l->getrefs(), 3);
  // A plain symbol's name counts nothing.
  auto* s = new TAsmSymbol(&dict, "foo", AB_GLOBAL, AT_FUNCTION);
  s->getname();
  EXPECT_EQ(s->getrefs(), 0);
}

// A freed label's block is taken by the next label (not under
// AddressSanitizer, where a freed label stays poisoned), which starts as
// a new one; at most max_spare blocks are kept.
TEST_F(AsmSymbolTest, FreedLabelsMakeRoomForTheNextOnes) {
  target_asm.labelprefix = ".L";
  TAsmLabel* old = TAsmLabel::createlocal(&dict, 1, alt_jump);
  // Each field is moved off its starting value, so that one left over in the reused block would
  // show in the new label.
  old->getname();
  old->in_data = true;
  old->placed = true;
  old->barename = 1;
  // Only the address is kept, since old may not be used once vacate has freed it; the comparison
  // is compiled out under AddressSanitizer, hence maybe_unused.
  [[maybe_unused]] const void* block = old;
  EXPECT_TRUE(dict.vacate(old->nameview(), old));
  TAsmLabel* l = TAsmLabel::createlocal(&dict, 2, alt_addr);
#ifndef ZRK_ARENA_ASAN
  EXPECT_EQ(static_cast<const void*>(l), block);
#endif
  EXPECT_EQ(l->getrefs(), 0);
  EXPECT_FALSE(l->in_data);
  EXPECT_FALSE(l->placed);
  EXPECT_EQ(l->barename, -1);
  EXPECT_EQ(l->kind, alt_addr);
  EXPECT_EQ(l->symtype, AT_ADDR);
  EXPECT_EQ(dict.find(".La2"), l);
  EXPECT_EQ(dict.find(".Lj1"), nullptr);

  // Eight more labels than may be kept: all are freed when the inner list goes out of scope, and
  // the count of spares must stop at max_spare.
  const size_t n = tasmlabelstate::max_spare + 8;
  {
    TJXHashObjectList many(true);
    for (size_t i = 0; i < n; ++i) TAsmLabel::createlocal(&many, static_cast<int32_t>(i), alt_jump);
  }
#ifndef ZRK_ARENA_ASAN
  EXPECT_EQ(asmlabelstate.spares, tasmlabelstate::max_spare);
#else
  EXPECT_EQ(asmlabelstate.spares, 0u);
#endif
}

TEST_F(AsmSymbolTest, ReferenceCounts) {
  auto* s = new TAsmSymbol(&dict, "foo", AB_EXTERNAL, AT_DATA);
  s->increfs();
  s->increfs();
  s->decrefs();
  EXPECT_EQ(s->getrefs(), 1);
  s->decrefs();
  // Two references were added and two taken back; a third decrefs is refused and leaves the count
  // at 0 instead of -1.
  expect_internalerror(200211121, [&] { s->decrefs(); });
  EXPECT_EQ(s->getrefs(), 0);
}

TEST_F(AsmSymbolTest, AlternativeCopies) {
  auto* s = new TAsmSymbol(&dict, "foo", AB_GLOBAL, AT_FUNCTION);
  TAsmSymbol* copy = s->getaltcopy(&dict, 7);
  EXPECT_EQ(copy->getname(), "foo_7");
  EXPECT_EQ(copy->binding, AB_GLOBAL);
  EXPECT_EQ(copy->symtype, AT_FUNCTION);
  EXPECT_EQ(dynamic_cast<TAsmLabel*>(copy), nullptr);

  TAsmLabel* local = TAsmLabel::createlocal(&dict, 4, alt_jump);
  // The copy of a label is itself a label with the same number and kind, but with its own count
  // starting at 0.
  auto* lcopy = dynamic_cast<TAsmLabel*>(local->getaltcopy(&dict, 2));
  ASSERT_NE(lcopy, nullptr);
  EXPECT_EQ(local->getrefs(), 1);  // its name was asked for
  EXPECT_EQ(lcopy->getrefs(), 0);
  EXPECT_EQ(lcopy->number, 4);
  EXPECT_EQ(lcopy->kind, alt_jump);
  EXPECT_FALSE(lcopy->placed);

  TAsmLabel* global = TAsmLabel::createglobal(&dict, "M", 1, alt_data);
  TAsmSymbol* gcopy = global->getaltcopy(&dict, 3);
  // Like a label from createglobal, the copy of a global label starts with one reference.
  EXPECT_EQ(gcopy->getrefs(), 1);
  EXPECT_EQ(gcopy->binding, AB_GLOBAL);

  TAsmLabel* external = TAsmLabel::createlocal(&dict, 9, alt_jump);
  // createlocal binds locally, so the external binding is forced by hand to reach the refusal.
  external->binding = AB_EXTERNAL;
  expect_internalerror(2006053101, [&] { external->getaltcopy(&dict, 4); });
}

TEST_F(AsmSymbolTest, TheCheckCharacterIsReplacedWhenTheAssemblerWantsAnother) {
  target_asm.id = as_gas;
  target_asm.labelmaxlen = -1;
  target_asm.dollarsign = '$';
  EXPECT_EQ(applyasmsymbolrestrictions("a$b$c"), "a$b$c");
  target_asm.dollarsign = '_';
  EXPECT_EQ(applyasmsymbolrestrictions("a$b$c"), "a_b_c");
  // Under this id the dot becomes an underscore and the dollar sign stays, although dollarsign is
  // still '_'.
  target_asm.id = static_cast<tasm>(11);
  EXPECT_EQ(applyasmsymbolrestrictions("a.b$c"), "a_b$c");
}

TEST_F(AsmSymbolTest, LongNamesAreShortenedAroundACrc) {
  target_asm.id = as_gas;
  target_asm.dollarsign = '$';
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  // -1 means no limit, so even 60 characters pass unchanged.
  target_asm.labelmaxlen = -1;
  EXPECT_EQ(applyasmsymbolrestrictions(name + name), name + name);
  target_asm.labelmaxlen = 30;
  EXPECT_EQ(applyasmsymbolrestrictions(name), name);

  // "_$CRC" and eight hex digits take 13 of the 20 places, which leaves 7 for the name: 30 - 23 =
  // 7.
  target_asm.labelmaxlen = 20;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", updatecrc32(0, name));
  // 23 characters go from position 3 on: "ab" and the last 5 stay.
  EXPECT_EQ(applyasmsymbolrestrictions(name), std::string("_$CRC") + crc + "ab" + "z0123");
  EXPECT_EQ(applyasmsymbolrestrictions(name).size(), 20u);

  // The 13 characters of the replacement alone exceed a limit of 10, so no shortened name is
  // possible.
  target_asm.labelmaxlen = 10;
  expect_internalerror(2020042502, [&] { applyasmsymbolrestrictions(name); });
}

// The text of a symbol's name is worked out anew each time; only whether
// the name needs quotes is kept with the symbol.  A label still counts each
// use of its name.
TEST_F(AsmSymbolTest, TheTextOfASymbolFollowsTheAssemblerOnEveryCall) {
  target_asm.id = as_gas;
  target_asm.labelmaxlen = -1;
  target_asm.dollarsign = '$';
  auto* plain = new TAsmSymbol(&dict, "a$b", AB_GLOBAL, AT_DATA);
  auto* odd = new TAsmSymbol(&dict, "a b$", AB_GLOBAL, AT_DATA);
  TAsmLabel* label = TAsmLabel::createlocal(&dict, 7, alt_jump);
  std::string spare;
  // Going back to '$' in the third pass would expose text kept from the '_' pass.
  for (char dollar : {'$', '_', '$'}) {
    SCOPED_TRACE(dollar);
    target_asm.dollarsign = dollar;
    const std::string d(1, dollar);
    EXPECT_EQ(asmsymboltext(*plain, spare), "a" + d + "b");
    EXPECT_EQ(asmsymboltext(*odd, spare), "\"a b" + d + "\"");
    EXPECT_EQ(asmsymboltext(*plain, spare), applyasmsymbolrestrictions("a$b"));
  }
  // nameview does not count, so the two asmsymboltext calls account for the whole difference of 2.
  const int32_t before = label->getrefs();
  EXPECT_EQ(asmsymboltext(*label, spare), label->nameview());
  EXPECT_EQ(asmsymboltext(*label, spare), label->nameview());
  EXPECT_EQ(label->getrefs(), before + 2);
}

// Names from the source reach the assembler text through this routine: one
// that is not a bare symbol is quoted, so that it cannot end the line or
// start a directive.
TEST_F(AsmSymbolTest, NamesTheAssemblerCannotReadBareAreQuoted) {
  target_asm.id = as_gas;
  target_asm.labelmaxlen = -1;
  target_asm.dollarsign = '$';
  EXPECT_EQ(applyasmsymbolrestrictions("P$PROGRAM_$$_MAIN.x_1"), "P$PROGRAM_$$_MAIN.x_1");
  EXPECT_EQ(applyasmsymbolrestrictions("a b"), "\"a b\"");
  EXPECT_EQ(applyasmsymbolrestrictions("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(applyasmsymbolrestrictions("p\\q"), "\"p\\\\q\"");
  // A control character is written as a dollar sign and two hex digits, so the line feed (10)
  // becomes $0A.
  EXPECT_EQ(applyasmsymbolrestrictions("x\n.globl y"), "\"x$0A.globl y\"");
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(applyasmsymbolrestrictions(std::string("n\0m", 3)), "\"n$00m\"");
  EXPECT_EQ(applyasmsymbolrestrictions("1abc"), "\"1abc\"");
  EXPECT_EQ(applyasmsymbolrestrictions("a;b"), "\"a;b\"");
  EXPECT_EQ(applyasmsymbolrestrictions(""), "");
}

TEST_F(AsmSymbolTest, SectionKinds) {
  EXPECT_TRUE(is_objc_section(sec_objc_class));
  EXPECT_TRUE(is_objc_section(sec_objc_protolist));
  EXPECT_FALSE(is_objc_section(sec_stack));
  // The numbers are pinned: an enumerator inserted earlier in the list would shift them and fail
  // here.
  EXPECT_EQ(sec_code, 2);
  EXPECT_EQ(sec_zrk, 29);
  EXPECT_EQ(sec_fini, 32);
  EXPECT_EQ(sec_objc_protolist, 66);
  EXPECT_EQ(sec_gcc_except_table, 69);
  EXPECT_EQ(ASMLABELTYPEPREFIX[alt_eh_end], "ee");
}

}  // namespace
}  // namespace zrk
