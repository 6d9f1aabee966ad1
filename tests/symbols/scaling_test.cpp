// Large tables and deep table stacks: every symbol of a big table is
// inserted with the duplicate check and found again, through the table and
// through the stack; thousands of tables are pushed, searched and popped;
// a big unit is written and read back.  No timings are asserted: the
// growth of a big table is checked by counting its resizes and the links
// of its hash chains, the loading of a big unit by counting the large
// blocks it allocates; elsewhere the sizes are large enough that a step
// that is quadratic in the table size or the stack depth stands out.
#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Counts the large array blocks allocated while a test asks for it: the
// lists of the symbol layer grow through new[], so a list that grows by
// one slot per object shows as one large block per object.
bool counting_blocks = false;
int64_t large_blocks = 0;
constexpr std::size_t large_block = 64 * 1024;

}  // namespace

// The array forms go to the single-object forms, all four of them, so that
// every block is allocated and freed by one matching pair.
void* operator new[](std::size_t size) {
  if (counting_blocks && size >= large_block) ++large_blocks;
  return ::operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  if (counting_blocks && size >= large_block) ++large_blocks;
  return ::operator new(size, tag);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

constexpr int32_t big_table = 50000;
constexpr int32_t deep_stack = 10000;

class Scaling : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    // The searches count uses without a scanner.
    saved_countsymuse_ = do_countsymuse;
    do_countsymuse = [] { return true; };
    byte = corddef.create(u8bit, 0, 255, true);
  }
  void TearDown() override {
    do_countsymuse = saved_countsymuse_;
    RoundTripTest::TearDown();
  }

  static std::string name_of(int32_t i) { return "Sym" + std::to_string(i); }

  tdef* byte = nullptr;

 private:
  tcountsymuseproc saved_countsymuse_ = nullptr;
};

}  // namespace

TEST_F(Scaling, EverySymbolOfABigTableIsFoundAgain) {
  tstaticsymtable st("BIG", unit->load_index);
  std::vector<tsym*> syms;
  syms.reserve(big_table);
  for (int32_t i = 0; i < big_table; ++i) {
    syms.push_back(cconstsym.create_ord(name_of(i), constord, i, byte));
    st.insert(syms.back());
  }
  EXPECT_TRUE(captured.empty()) << "no duplicates";
  symtablestack->push(&st);
  int32_t found_in_table = 0;
  int32_t found_on_stack = 0;
  for (int32_t i = 0; i < big_table; ++i) {
    const std::string key = upper(name_of(i));
    if (st.find(key) == syms[static_cast<size_t>(i)]) ++found_in_table;
    tsym* sym = nullptr;
    TSymtable* where = nullptr;
    if (searchsym(key, sym, where) && sym == syms[static_cast<size_t>(i)] && where == &st) ++found_on_stack;
  }
  symtablestack->pop(&st);
  EXPECT_EQ(found_in_table, big_table);
  EXPECT_EQ(found_on_stack, big_table);
  // A second symbol of a name is a duplicate.
  for (int32_t i = 0; i < big_table; i += big_table / 10)
    st.insert(cconstsym.create_ord(name_of(i), constord, 0, byte));
  EXPECT_EQ(captured.size(), 20u) << "an error and where the first was, each time";
}

// The table's storage grows by a share of its size, not by a fixed step
// (which would copy the table once per few symbols), and its buckets keep
// up with its symbols, so that a search walks a short chain.  The counts
// are of resizes and chain links, not of time.
TEST_F(Scaling, ABigTableGrowsByShareAndKeepsShortChains) {
  tstaticsymtable st("BIG", unit->load_index);
  const TJXHashList& list = st.symbols.list();
  int32_t item_resizes = 0;
  int32_t name_resizes = 0;
  for (int32_t i = 0; i < big_table; ++i) {
    const int32_t items_before = list.capacity();
    const int32_t names_before = list.strcapacity();
    st.insert(cconstsym.create_ord(name_of(i), constord, i, byte));
    if (list.capacity() != items_before) ++item_resizes;
    if (list.strcapacity() != names_before) ++name_resizes;
  }
  // A growth by a quarter or more takes some 40 steps to 50000 symbols
  // and their names; a fixed step of 16 would take thousands.
  EXPECT_LE(item_resizes, 100);
  EXPECT_LE(name_resizes, 100);
  ASSERT_GE(list.hashcapacity(), big_table / 4) << "a bucket for every few symbols";
  // The chains of the buckets, as the list links them (by the name's hash).
  const auto mask = static_cast<uint32_t>(list.hashcapacity() - 1);
  std::vector<int32_t> chain(static_cast<size_t>(list.hashcapacity()));
  int32_t longest = 0;
  for (int32_t i = 0; i < big_table; ++i)
    longest = std::max(longest, ++chain[JXHash(upper(name_of(i))) & mask]);
  EXPECT_LE(longest, 32) << "the names spread over the buckets";
}

TEST_F(Scaling, ThousandsOfTablesOnTheStack) {
  std::vector<std::unique_ptr<tstoredsymtable>> tables;
  tables.reserve(deep_stack);
  for (int32_t i = 0; i < deep_stack; ++i) {
    tables.push_back(std::make_unique<tstoredsymtable>("T" + std::to_string(i)));
    tables.back()->insert(cconstsym.create_ord(name_of(i), constord, i, byte));
    symtablestack->push(tables.back().get());
  }
  EXPECT_EQ(symtablestack->top(), tables.back().get());
  // The top, the middle and the bottom table, and a name of none.
  for (int32_t i : {deep_stack - 1, deep_stack / 2, 0}) {
    tsym* sym = nullptr;
    TSymtable* where = nullptr;
    ASSERT_TRUE(searchsym(upper(name_of(i)), sym, where)) << i;
    EXPECT_EQ(where, tables[static_cast<size_t>(i)].get());
  }
  tsym* sym = nullptr;
  TSymtable* where = nullptr;
  EXPECT_FALSE(searchsym("MISSING", sym, where));
  // Copies of the stack from the bottom up to a table.
  EXPECT_EQ(symtablestack->getcopyuntil(tables.back().get())->top(), tables.back().get());
  EXPECT_EQ(symtablestack->getcopyuntil(tables[deep_stack / 2].get())->top(), tables[deep_stack / 2].get());
  for (int32_t i = deep_stack - 1; i >= 0; --i) symtablestack->pop(tables[static_cast<size_t>(i)].get());
  EXPECT_EQ(symtablestack->top(), &table()) << "back to the unit's table";
}

TEST_F(Scaling, ABigUnitIsWrittenAndReadBack) {
  for (int32_t i = 0; i < big_table; ++i) table().insert(cconstsym.create_ord(name_of(i), constord, i, byte));
  counting_blocks = true;
  large_blocks = 0;
  roundtrip();
  counting_blocks = false;
  ASSERT_NE(loaded, nullptr);
  // The tables and the module's lists of symbols grow by shares of their
  // size: a few dozen large blocks, not one per symbol.
  EXPECT_LE(large_blocks, 200);
  EXPECT_EQ(loaded->symbols.count(), table().symbols.count());
  for (int32_t i = 0; i < big_table; i += 997) {
    auto* c = loaded_sym<tconstsym>(upper(name_of(i)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value.valueord, Tconstexprint(int64_t{i}));
    EXPECT_EQ(c->constdef->typ, orddef) << "its type reference is resolved";
  }
}
