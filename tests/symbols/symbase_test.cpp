/*
 * Checks the base layer of symbol tables: hashed identifiers, the keys under which symbols are
 * stored, the ownership of symbols and definitions, and the stack of tables. Most tests build a
 * table or stack by hand, put fresh objects into it and look them up by key. A symbol or
 * definition given to a table is freed through that table, so tests read a definition's fate from
 * a flag outside it. The stack refers to its tables without owning them, and misuse of either is
 * expected as an internal error with its own number.
 */
#include "symbols/symbase.h"

#include <memory>

#include "symbols/symdef.h"
#include "symfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using SymbaseTest = SymbolTest;

// A definition that records whether it was still in a table when freed.
class probedef : public tstoreddef {
 public:
  explicit probedef(bool* ownerless_at_free) : tstoreddef(abstractdef, false), flag_(ownerless_at_free) {}
  // Runs while the base part still exists, so owner can be read here. The flag lives outside the
  // definition because the test reads it when the definition is gone; it must therefore outlive
  // the definition.
  ~probedef() override { *flag_ = owner == nullptr; }

 private:
  bool* flag_;
};

// The tests insert the result into a table and do not free it themselves.
tstoredsym* newsym(const std::string& name, tsymtyp typ = constsym) { return new tstoredsym(typ, name); }

}  // namespace

// Cut at the length of the longest name the scanner reads and a table keys.
TEST_F(SymbaseTest, HashedIdentifierIsCutTo255Characters) {
  THashedIDString empty;
  EXPECT_EQ(empty.hash(), JXHashSeed);
  THashedIDString id(std::string(300, 'A'));
  // The hash must be taken over the cut text as well. If it covered all 300 characters, the
  // identifier would not match a key of the same 255.
  EXPECT_EQ(id.id(), std::string(255, 'A'));
  EXPECT_EQ(id.hash(), JXHash(std::string(255, 'A')));
  THashedIDString kept(std::string(200, 'A'));
  EXPECT_EQ(kept.id(), std::string(200, 'A'));
  id.setid("FOO");
  EXPECT_EQ(id.id(), "FOO");
  EXPECT_EQ(id.hash(), JXHash("FOO"));
}

// A copied identifier keeps its own text, a borrowed one the caller's: a
// copy of each must not refer to the other object's storage.
TEST_F(SymbaseTest, HashedIdentifierCopiesKeepOwnedAndBorrowedText) {
  std::string caller(300, 'B');
  THashedIDString borrowed(caller, THashedIDString::tborrowed{});
  EXPECT_EQ(borrowed.id(), std::string(255, 'B'));
  EXPECT_EQ(borrowed.hash(), JXHash(std::string(255, 'B')));
  // The equal address shows that the text is a view of caller, cut by length alone, so caller must
  // outlive every borrowed identifier and copy of one.
  EXPECT_EQ(borrowed.id().data(), caller.data());

  auto owned = std::make_unique<THashedIDString>(std::string("FOO"));
  THashedIDString owned_copy(*owned);
  THashedIDString borrowed_copy(borrowed);
  owned.reset();  // the copy must not point into the freed original
  EXPECT_EQ(owned_copy.id(), "FOO");
  EXPECT_EQ(owned_copy.hash(), JXHash("FOO"));
  EXPECT_EQ(borrowed_copy.id().data(), caller.data());

  THashedIDString assigned;
  assigned = owned_copy;
  // Changing the source after the assignment shows that assigned has its own text. Assigning a
  // borrowed identifier next must turn it from an owner into a borrower.
  owned_copy.setid("BAR");
  EXPECT_EQ(assigned.id(), "FOO");
  EXPECT_EQ(owned_copy.id(), "BAR");
  assigned = borrowed;
  EXPECT_EQ(assigned.id().data(), caller.data());
  EXPECT_EQ(assigned.hash(), borrowed.hash());
}

TEST_F(SymbaseTest, KeysUpperCaseNamesAndStripTheDollarOfInternalNames) {
  TSymtable st("MyTable");
  EXPECT_EQ(st.name, "MYTABLE");
  EXPECT_EQ(st.realname, "MyTable");
  tstoredsym* plain = newsym("Foo");
  tstoredsym* internal = newsym("$Foo");
  st.insert(plain);
  st.insert(internal);
  EXPECT_EQ(plain->getname(), "FOO");
  // Without the dollar the key keeps its case: "Foo" beside "FOO" for the plain symbol, so the two
  // cannot collide. find takes the key as it stands, which is why "foo" matches neither.
  EXPECT_EQ(internal->getname(), "Foo");
  EXPECT_EQ(st.find("FOO"), plain);
  EXPECT_EQ(st.find("Foo"), internal);
  EXPECT_EQ(plain->owner, &st);
  EXPECT_EQ(st.find("foo"), nullptr);
}

TEST_F(SymbaseTest, DuplicateKeysAreKeptAndTheNewestIsFound) {
  TSymtable st("");
  tstoredsym* first = newsym("x");
  tstoredsym* second = newsym("X");
  st.insert(first);
  THashedIDString id("X");
  EXPECT_TRUE(st.checkduplicate(id, second));
  st.insert(second);
  EXPECT_EQ(st.symbols.count(), 2);
  EXPECT_EQ(st.find("X"), second);
  EXPECT_EQ(st.findwithhash(id), second);
  EXPECT_TRUE(captured.empty());  // the base table reports nothing
  // Removes this one symbol, not the key, so the older symbol hidden behind it is found again.
  st.Delete(second);
  EXPECT_EQ(st.find("X"), first);
}

TEST_F(SymbaseTest, SetrealnameReKeysOnlyASymbolInATable) {
  tstoredsym loose(constsym, "Old");
  loose.setrealname("New");
  EXPECT_EQ(loose.getrealname(), "New");
  // Outside a table a symbol has no key: its name is empty and its hash is the fixed value
  // 0xFFFFFFFF. Only realname changes.
  EXPECT_EQ(loose.getname(), "");
  EXPECT_EQ(loose.gethash(), 0xFFFFFFFFu);

  TSymtable st("");
  tstoredsym* sym = newsym("Old");
  st.insert(sym);
  sym->setrealname("Renamed");
  EXPECT_EQ(st.find("RENAMED"), sym);
  EXPECT_EQ(st.find("OLD"), nullptr);
  EXPECT_EQ(sym->getrealname(), "Renamed");
}

TEST_F(SymbaseTest, MissingRealnameIsAnInternalError) {
  tstoredsym sym(constsym, "A");
  sym.realname.reset();
  expect_internalerror(200611011, [&] { sym.getrealname(); });
}

TEST_F(SymbaseTest, RemovalOfForeignSymbolsAndDefinitionsIsAnInternalError) {
  TSymtable a(""), b("");
  tstoredsym* sym = newsym("S");
  a.insert(sym);
  expect_internalerror(200611121, [&] { b.Delete(sym); });
  bool ownerless = false;
  auto* def = new probedef(&ownerless);
  a.insertdef(def);
  EXPECT_EQ(def->owner, &a);
  // The refused call must leave the definition in a, where the next line still finds and frees it.
  expect_internalerror(200611122, [&] { b.deletedef(def); });
  a.deletedef(def);
  EXPECT_TRUE(ownerless);
  EXPECT_EQ(a.defs.count(), 0);
}

TEST_F(SymbaseTest, ClearDetachesDefinitionsBeforeFreeingThem) {
  bool ownerless1 = false, ownerless2 = false;
  {
    TSymtable st("");
    st.insertdef(new probedef(&ownerless1));
    st.insert(newsym("A"));
    st.clear();
    EXPECT_EQ(st.symbols.count(), 0);
    EXPECT_EQ(st.defs.count(), 0);
    EXPECT_TRUE(ownerless1);
    st.insertdef(new probedef(&ownerless2));
  }
  EXPECT_TRUE(ownerless2);  // the destructor clears as well
}

TEST_F(SymbaseTest, StackPushPopTop) {
  TSymtable a("A"), b("B");
  TSymtablestack stack;
  EXPECT_EQ(stack.stack(), nullptr);
  stack.push(&a);
  stack.push(&b);
  EXPECT_EQ(stack.top(), &b);
  ASSERT_NE(stack.stack(), nullptr);
  EXPECT_EQ(stack.stack()->next->symtable, &a);
  // a is in the stack, but not on top.
  expect_internalerror(200601232, [&] { stack.pop(&a); });
  stack.pop(&b);
  EXPECT_EQ(stack.top(), &a);
  stack.pop(&a);
  expect_internalerror(200601231, [&] { stack.pop(&a); });
  expect_internalerror(2006012304, [&] { stack.top(); });
}

TEST_F(SymbaseTest, ClearEmptiesTheStackButLeavesTheTables) {
  TSymtable a("A");
  a.insert(newsym("X"));
  TSymtablestack stack;
  // One table may be on the stack many times, each push adding an entry of its own.
  for (int i = 0; i < 10000; ++i) stack.push(&a);
  stack.clear();
  EXPECT_EQ(stack.stack(), nullptr);
  EXPECT_NE(a.find("X"), nullptr);
}
