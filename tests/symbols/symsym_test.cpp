/*
 * Checks macro symbols on their own: a new tmacro starts undefined and without a value, and
 * getcopy gives a separate symbol with the same name, flags and value that belongs to no table
 * until it is inserted.
 */
#include "symbols/symsym.h"

#include "symfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using SymsymTest = SymbolTest;

}  // namespace

TEST_F(SymsymTest, NewMacroIsUndefinedWithoutValue) {
  tmacro mac("Flag");
  EXPECT_EQ(mac.typ, macrosym);
  EXPECT_EQ(mac.getrealname(), "Flag");
  EXPECT_EQ(mac.owner, nullptr);
  EXPECT_FALSE(mac.defined);
  EXPECT_FALSE(mac.is_compiler_var);
  EXPECT_FALSE(mac.is_used);
  EXPECT_FALSE(mac.buftext.has_value());
  EXPECT_EQ(mac.buflen(), 0u);
}

TEST_F(SymsymTest, GetcopyCopiesNameFlagsAndValue) {
  tmacrosymtable st(false);
  auto* mac = new tmacro("Ver");
  st.insert(mac);
  mac->defined = true;
  mac->is_compiler_var = true;
  mac->is_used = true;
  // The literal is split because \012 would be read as one octal escape. The length 3 keeps the
  // bytes 1, zero and 2, where a plain C string would end after the 1.
  mac->buftext = std::string("1\0" "2", 3);
  std::unique_ptr<tmacro> copy = mac->getcopy();
  EXPECT_EQ(copy->getrealname(), "Ver");
  EXPECT_EQ(copy->owner, nullptr);  // in no table
  EXPECT_TRUE(copy->defined);
  EXPECT_TRUE(copy->is_compiler_var);
  EXPECT_TRUE(copy->is_used);
  EXPECT_EQ(copy->buflen(), 3u);
  EXPECT_EQ(copy->buftext, mac->buftext);
  // The copies are independent.
  mac->buftext->assign("changed");
  EXPECT_EQ(*copy->buftext, std::string("1\0" "2", 3));
  tmacro plain("P");
  EXPECT_FALSE(plain.getcopy()->buftext.has_value());
  // A copy can go into another table.
  tmacrosymtable other(true);
  // The table takes over the symbol, so the unique_ptr has to let go of it or it would be freed
  // twice.
  other.insert(copy.release());
  EXPECT_NE(other.find("VER"), nullptr);
}
