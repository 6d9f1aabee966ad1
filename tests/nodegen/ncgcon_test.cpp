// Constants: ordinal, pointer and nil constants as constant locations;
// constant and short strings as read-only data emitted once per module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmlist/aasmtai.h"
#include "ngfixture.h"

namespace zrk::ngtest {
namespace {

class ConstTest : public NodegenTest {
 protected:
  tnodeptr string_const(const std::string& s, tstringconstkind kind) {
    auto n = cstringconstnode.createstr(s);
    n->strkind = kind;
    n->resultdef = array(u8, 0, static_cast<int64_t>(s.size()));
    return n;
  }
  // The strings of the typed-constant list, with the label before each.
  std::vector<std::string> pooled() {
    std::vector<std::string> out;
    std::string label;
    for (const tai* p = static_cast<const tai*>(current_asmdata->list(al_typedconsts).first()); p;
         p = p->next_tai()) {
      if (p->kind == ait_label) label = asmtest::symbol_text(static_cast<const tai_label*>(p)->labsym);
      if (p->kind == ait_string) out.push_back(label + "=" + static_cast<const tai_string*>(p)->str);
    }
    return out;
  }
};

TEST_F(ConstTest, OrdinalPointerAndNilConstants) {
  tnodeptr o = ordconst(-5, s16);
  auto p = cpointerconstnode.create(0x1000, pointer);
  p->resultdef = pointer;
  auto nil = cnilnode.create();
  nil->resultdef = pointer;
  for (tnode* n : {o.get(), static_cast<tnode*>(p.get()), static_cast<tnode*>(nil.get())}) secondpass(n);
  EXPECT_EQ(o->location.loc, LOC_CONSTANT);
  EXPECT_EQ(o->location.size, OS_S16);
  EXPECT_EQ(o->location.value, -5);
  EXPECT_EQ(p->location.size, OS_64);
  EXPECT_EQ(p->location.value, 0x1000);
  EXPECT_EQ(nil->location.loc, LOC_CONSTANT);
  EXPECT_EQ(nil->location.value, 0);
  EXPECT_TRUE(current_asmdata->currasmlist->empty());
}

// Equal strings of one kind share their datum; a short string carries its
// length byte; both end with a 0 byte.
TEST_F(ConstTest, StringsArePooledOncePerModule) {
  tnodeptr a = string_const("hello", sck_short);
  tnodeptr b = string_const("hello", sck_short);
  tnodeptr c = string_const("hello", sck_chars);
  for (tnode* n : {a.get(), b.get(), c.get()}) secondpass(n);
  EXPECT_EQ(a->location.loc, LOC_CREFERENCE);
  EXPECT_EQ(a->location.reference.symbol, b->location.reference.symbol);
  EXPECT_NE(a->location.reference.symbol, c->location.reference.symbol);
  const std::vector<std::string> data = pooled();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0],
            asmtest::symbol_text(a->location.reference.symbol) + "=" + std::string("\x05hello\0", 7));
  EXPECT_EQ(data[1], asmtest::symbol_text(c->location.reference.symbol) + "=" + std::string("hello\0", 6));
  EXPECT_TRUE(current_asmdata->currasmlist->empty());
}

// A short string longer than 255 characters keeps its first 255.
TEST_F(ConstTest, LongShortStringsAreCut) {
  tnodeptr a = string_const(std::string(300, 'x'), sck_short);
  secondpass(a.get());
  const std::vector<std::string> data = pooled();
  ASSERT_EQ(data.size(), 1u);
  const std::string bytes = data[0].substr(data[0].find('=') + 1);
  ASSERT_EQ(bytes.size(), 257u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 255);
  EXPECT_EQ(bytes.back(), '\0');
}

// A small set is a constant of its bits; a large one is pooled data of its
// bytes, shared by equal constants.
TEST_F(ConstTest, SetConstants) {
  tsetdef* small = csetdef.create(u8, 0, 31, true);
  tsetdef* large = csetdef.create(u8, 0, 255, true);
  tconstset bits{};
  bits[0] = 0x81;
  bits[3] = 0x40;
  auto a = csetconstnode.create(&bits, small);
  a->resultdef = small;
  auto b = csetconstnode.create(&bits, large);
  b->resultdef = large;
  auto c = csetconstnode.create(&bits, large);
  c->resultdef = large;
  for (tnode* n : {static_cast<tnode*>(a.get()), static_cast<tnode*>(b.get()), static_cast<tnode*>(c.get())})
    secondpass(n);
  EXPECT_EQ(a->location.loc, LOC_CONSTANT);
  EXPECT_EQ(a->location.size, OS_32);
  EXPECT_EQ(a->location.value, 0x40000081);
  EXPECT_EQ(b->location.loc, LOC_CREFERENCE);
  EXPECT_EQ(b->location.reference.symbol, c->location.reference.symbol);
  int bytes = 0;
  for (const tai* p = static_cast<const tai*>(current_asmdata->list(al_typedconsts).first()); p; p = p->next_tai())
    if (p->kind == ait_const) ++bytes;
  EXPECT_EQ(bytes, 32);
}

}  // namespace
}  // namespace zrk::ngtest
