/*
 * Checks the container classes on the points their callers lean on: exact growth steps, the order
 * in which equal names are found, who frees an item, and the full text of errors. Ownership is
 * measured with counters that the destructors of test items raise, so a missing or an extra
 * release shows up as a wrong number. Many lists hold small numbers cast to pointers, which are
 * compared but not dereferenced. Two helpers do more than their results suggest: values checks the
 * links of a linked list as it walks, and contents moves the position of the array it reads.
 */
#include "core/cclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <ranges>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cstreams.h"

using namespace zrk;

namespace {

// Expects fn to raise EListError with exactly the message text.
template <class F>
void expect_list_error(F fn, const std::string& text) {
  // If fn returns normally, the failure is recorded here. An exception of another type is not
  // caught and fails the test through GoogleTest. The message is compared whole, so the number in
  // parentheses is checked too.
  try {
    fn();
    ADD_FAILURE() << "no EListError, expected: " << text;
  } catch (const EListError& e) {
    EXPECT_EQ(e.message(), text);
  }
}

// Turns a number into a pointer value. P(0) is null, which the lists treat as an empty slot when
// they pack or visit their items, so tests that depend on a filled slot count from 1.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

// Object whose destruction is counted.
struct Counted : TObject {
  explicit Counted(int* freed, int v = 0) : counter(freed), value(v) {}
  ~Counted() override { ++*counter; }
  // Borrowed, and written by the destructor. The counter must outlive the object, which is why
  // tests declare it before the list that owns the objects.
  int* counter;
  int value;
};

}  // namespace

// ---------------------------------------------------------------------------
// TJXList

TEST(JXList, IndexErrorsNameTheOffendingIndex) {
  TJXList l;
  l.add(P(1));
  l.add(P(2));
  expect_list_error([&] { l.get(-1); }, "List index exceeds bounds (-1)");
  expect_list_error([&] { l.get(2); }, "List index exceeds bounds (2)");
  expect_list_error([&] { l.put(2, nullptr); }, "List index exceeds bounds (2)");
  // insert accepts an index equal to the count, here 2, as an append; 3 is the first index it
  // refuses.
  expect_list_error([&] { l.insert(3, nullptr); }, "List index exceeds bounds (3)");
  expect_list_error([&] { l.Delete(-1); }, "List index exceeds bounds (-1)");
  // With two bad indexes the first is the one reported: 5 here, while the next call has a valid
  // first index and names 7.
  expect_list_error([&] { l.exchange(5, 7); }, "List index exceeds bounds (5)");
  expect_list_error([&] { l.exchange(0, 7); }, "List index exceeds bounds (7)");
  expect_list_error([&] { l.move(2, 0); }, "List index exceeds bounds (2)");
  expect_list_error([&] { l.move(0, 2); }, "List index exceeds bounds (2)");
  EXPECT_EQ(l.count(), 2);
}

TEST(JXList, InsertAtCountAppends) {
  TJXList l;
  l.insert(0, P(1));
  l.insert(1, P(3));
  // Index 1 lies before the item 3, which moves up to index 2, whereas the insert before it had an
  // index equal to the count and appended.
  l.insert(1, P(2));
  ASSERT_EQ(l.count(), 3);
  EXPECT_EQ(l.get(0), P(1));
  EXPECT_EQ(l.get(1), P(2));
  EXPECT_EQ(l.get(2), P(3));
  EXPECT_EQ(l.last(), P(3));
}

TEST(JXList, CapacityGrowsInTheDocumentedSteps) {
  TJXList l;
  std::vector<int32_t> seen;
  for (int i = 0; i < 524; ++i) {
    l.add(P(i + 1));
    if (seen.empty() || seen.back() != l.capacity()) seen.push_back(l.capacity());
  }
  // The steps fit the old capacity plus 16 plus a half of it for the smaller sizes and a quarter
  // of it from 130 on: 76 + 38 + 16 = 130, then 130 + 32 + 16 = 178. The last step, 407 + 101 +
  // 16, gives exactly the 524 items added.
  EXPECT_EQ(seen, (std::vector<int32_t>{16, 40, 76, 130, 178, 238, 313, 407, 524}));
}

TEST(JXList, DeletesShrinkByHalvingAboveTwoHundredFiftySix) {
  TJXList l;
  for (int i = 0; i < 524; ++i) l.add(P(i + 1));
  ASSERT_EQ(l.capacity(), 524);
  while (l.count() > 131) l.Delete(l.count() - 1);
  // A quarter of 524 is 131, and the list shrinks when the count falls below that, not when it
  // reaches it.
  EXPECT_EQ(l.capacity(), 524);
  l.Delete(0);  // count 130 < 131
  EXPECT_EQ(l.capacity(), 262);
  while (l.count() > 65) l.Delete(l.count() - 1);
  // A quarter of 262 in whole numbers is 65, so a count of 65 still keeps the storage.
  EXPECT_EQ(l.capacity(), 262);
  l.Delete(0);  // count 64 < 65
  EXPECT_EQ(l.capacity(), 131);
  while (l.count() > 0) l.Delete(0);
  // 131 is not above 256, so deleting down to nothing leaves the storage in place; it takes clear
  // to give it back.
  EXPECT_EQ(l.capacity(), 131);
  l.clear();
  EXPECT_EQ(l.capacity(), 0);
  EXPECT_EQ(l.list(), nullptr);
}

TEST(JXList, DeleteKeepsOrder) {
  TJXList l;
  for (int i = 1; i <= 5; ++i) l.add(P(i));
  l.Delete(1);
  // The index counts the list as the first deletion left it: 1 3 4 5, so index 3 is the value 5.
  l.Delete(3);
  ASSERT_EQ(l.count(), 3);
  EXPECT_EQ(l.get(0), P(1));
  EXPECT_EQ(l.get(1), P(3));
  EXPECT_EQ(l.get(2), P(4));
}

TEST(JXList, PackDropsNilKeepingOrderAndCapacity) {
  TJXList l;
  l.add(nullptr);
  l.add(P(1));
  l.add(nullptr);
  l.add(P(2));
  int32_t cap = l.capacity();
  l.pack();
  ASSERT_EQ(l.count(), 2);
  EXPECT_EQ(l.get(0), P(1));
  EXPECT_EQ(l.get(1), P(2));
  EXPECT_EQ(l.capacity(), cap);
}

TEST(JXList, ExtractRemovesFirstOccurrenceOrReturnsNil) {
  TJXList l;
  l.add(P(1));
  l.add(P(2));
  l.add(P(1));
  EXPECT_EQ(l.extract(P(9)), nullptr);
  EXPECT_EQ(l.count(), 3);
  EXPECT_EQ(l.extract(P(1)), P(1));
  ASSERT_EQ(l.count(), 2);
  EXPECT_EQ(l.get(0), P(2));
  // extract took the occurrence at index 0 and left 2 1, so the second 1 is now found at index 1.
  EXPECT_EQ(l.indexof(P(1)), 1);
  EXPECT_EQ(l.indexof(P(9)), -1);
}

TEST(JXList, MoveAndExchange) {
  TJXList l;
  for (int i = 0; i < 5; ++i) l.add(P(i));
  // The target index counts the list without the moved item: taking 0 out of 0 1 2 3 4 leaves 1 2
  // 3 4, and index 3 of that gives the order noted here.
  l.move(0, 3);  // 1 2 3 0 4
  l.move(4, 1);  // 1 4 2 3 0
  l.exchange(0, 4);  // 0 4 2 3 1
  std::vector<intptr_t> got;
  for (int i = 0; i < l.count(); ++i) got.push_back(reinterpret_cast<intptr_t>(l.get(i)));
  EXPECT_EQ(got, (std::vector<intptr_t>{0, 4, 2, 3, 1}));
}

TEST(JXList, SetCountAndSetCapacity) {
  TJXList l;
  l.add(P(7));
  l.setcount(10);
  EXPECT_EQ(l.count(), 10);
  EXPECT_EQ(l.capacity(), 16);  // grew by add only
  l.setcount(20);
  EXPECT_EQ(l.capacity(), 20);  // raised to exactly the count
  // Slots opened by raising the count must read nil, whether they lay in storage that was there
  // already (1 to 9) or in the part added for 20 (10 to 19).
  for (int i = 1; i < 20; ++i) EXPECT_EQ(l.get(i), nullptr);
  EXPECT_EQ(l.get(0), P(7));
  l.setcount(3);
  EXPECT_EQ(l.count(), 3);
  EXPECT_EQ(l.capacity(), 20);
  expect_list_error([&] { l.setcount(-1); }, "List count too large (-1)");
  expect_list_error([&] { l.setcount(MaxListSize + 1); }, "List count too large (134217728)");
  // A capacity below the count of 3 is refused because it would cut off items; a capacity equal to
  // the count, set further down, is accepted.
  expect_list_error([&] { l.setcapacity(2); }, "The maximum list capacity is reached (2)");
  expect_list_error([&] { l.setcapacity(MaxListSize + 1); },
                    "The maximum list capacity is reached (134217728)");
  l.setcapacity(3);
  EXPECT_EQ(l.capacity(), 3);
}

TEST(JXList, SortOrdersAllItems) {
  std::mt19937 rng(42);
  // The small sizes cover a list with nothing to compare and the shortest swaps. The generator has
  // a fixed seed, so a failure can be repeated.
  for (int n : {0, 1, 2, 3, 17, 200}) {
    TJXList l;
    std::vector<intptr_t> ref;
    for (int i = 0; i < n; ++i) {
      // 200 values out of 50 must contain equal ones, so the compare function returns 0 at times.
      // Equal items look the same here, which means the test says nothing about their order among
      // themselves.
      intptr_t v = static_cast<intptr_t>(rng() % 50);  // many equal items
      ref.push_back(v);
      l.add(P(v));
    }
    l.sort([](void* a, void* b) -> int32_t {
      auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    });
    std::sort(ref.begin(), ref.end());
    std::vector<intptr_t> got;
    for (int i = 0; i < l.count(); ++i) got.push_back(reinterpret_cast<intptr_t>(l.get(i)));
    EXPECT_EQ(got, ref) << "n=" << n;
  }
}

TEST(JXList, ForEachCallSkipsNilInIndexOrder) {
  TJXList l;
  l.add(P(1));
  l.add(nullptr);
  l.add(P(2));
  std::vector<intptr_t> seen;
  l.foreachcall([](void* d, void* arg) {
    static_cast<std::vector<intptr_t>*>(arg)->push_back(reinterpret_cast<intptr_t>(d));
  }, &seen);
  EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2}));

  struct Sink {
    int sum = 0;
    void take(void* d, void*) { sum += static_cast<int>(reinterpret_cast<intptr_t>(d)); }
  } sink;
  // The second form calls a member function on an object, which keeps its own state instead of
  // passing it through the extra argument. It must skip nil in the same way.
  l.foreachcall(&sink, &Sink::take, nullptr);
  EXPECT_EQ(sink.sum, 3);
}

// ---------------------------------------------------------------------------
// TJXObjectList

TEST(JXObjectList, OwningListFreesWhatItDrops) {
  int freed = 0;
  {
    TJXObjectList l;
    auto* a = new Counted(&freed);
    auto* b = new Counted(&freed);
    l.add(a);
    l.add(b);
    l.add(new Counted(&freed));
    l.add(nullptr);
    l.Delete(0);
    EXPECT_EQ(freed, 1);
    // remove returns the index the object had. The first deletion moved b from 1 to 0, and
    // removing it frees it as well.
    EXPECT_EQ(l.remove(b), 0);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(l.remove(b), -1);
    // Replacing the item in a slot frees the one that was there, which here is the third object
    // added.
    l.setitem(0, new Counted(&freed));
    EXPECT_EQ(freed, 3);
    // Storing the object already in the slot keeps it alive.
    l.setitem(0, l.get(0));
    EXPECT_EQ(freed, 3);
    expect_list_error([&] { l.setitem(5, nullptr); }, "List index exceeds bounds (5)");
  }
  // The three objects freed so far plus the replacement, which goes with the list; the nil slot
  // adds nothing.
  EXPECT_EQ(freed, 4);
}

TEST(JXObjectList, SetCountDropsWithoutFreeing) {
  int freed = 0;
  Counted a(&freed), b(&freed);
  {
    TJXObjectList l;
    l.add(&a);
    l.add(&b);
    // The objects live on the stack, so an owning list must not delete them. The count has to
    // reach 0 before the list is destroyed, and setcount must forget the items without freeing
    // them.
    l.setcount(0);
    EXPECT_EQ(l.count(), 0);
  }
  EXPECT_EQ(freed, 0);
}

TEST(JXObjectList, NonOwningListSharesObjects) {
  int freed = 0;
  Counted a(&freed, 1), b(&freed, 2);
  TJXObjectList src(false), dst(false);
  src.add(&a);
  src.add(&b);
  dst.add(&b);
  dst.assign(src);
  ASSERT_EQ(dst.count(), 2);
  EXPECT_EQ(dst.at<Counted>(0), &a);
  EXPECT_EQ(dst.at<Counted>(1), &b);
  // Appending a list to itself has to stop at the 2 items it had at the start, not chase the ones
  // it is adding.
  dst.concatlistcopy(dst);
  EXPECT_EQ(dst.count(), 4);
  EXPECT_EQ(dst.get(3), &b);
  dst.Delete(0);
  dst.clear();
  EXPECT_EQ(freed, 0);
}

TEST(JXObjectList, SortWithObjectCompare) {
  int freed = 0;
  TJXObjectList l;
  for (int v : {5, 1, 4, 2, 3}) l.add(new Counted(&freed, v));
  l.sort([](TObject* a, TObject* b) -> int32_t {
    return static_cast<Counted*>(a)->value - static_cast<Counted*>(b)->value;
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(l.at<Counted>(i)->value, i + 1);
}

// ---------------------------------------------------------------------------
// JXHash and TJXHashList

TEST(JXHash, MultipliesBy33FromTheSeed) {
  EXPECT_EQ(JXHash(""), 5381u);
  EXPECT_EQ(JXHash("a"), 5381u * 33 + 'a');
  // Bytes above 127 must enter the hash as 255 and not as -1, and 100 of them also make the 32-bit
  // value wrap round. The loop below computes the same with unsigned char as the reference.
  std::string s(100, '\xff');
  uint32_t h = 7;
  for (unsigned char c : s) h = h * 33 + c;
  EXPECT_EQ(JXHash(s.data(), s.size(), 7), h);
}

TEST(JXHashList, EmptyListFindsNothing) {
  TJXHashList l;
  // A list has one bucket before anything is added to it.
  EXPECT_EQ(l.hashcapacity(), 1);
  EXPECT_EQ(l.find("x"), nullptr);
  EXPECT_EQ(l.findindexof("x"), -1);
  EXPECT_EQ(l.find(""), nullptr);
}

TEST(JXHashList, NamesAreCaseSensitiveAndLatestDuplicateWins) {
  TJXHashList l;
  EXPECT_EQ(l.add("A", P(1)), 0);
  EXPECT_EQ(l.add("a", P(2)), 1);
  EXPECT_EQ(l.add("A", P(3)), 2);
  EXPECT_EQ(l.count(), 3);
  EXPECT_EQ(l.find("A"), P(3));
  EXPECT_EQ(l.find("a"), P(2));
  EXPECT_EQ(l.findindexof("A"), 2);
  EXPECT_EQ(l.findwithhash("a", JXHash("a")), P(2));
  EXPECT_EQ(l.nameofindex(1), "a");
  EXPECT_EQ(l.indexof(P(3)), 2);
  EXPECT_EQ(l.indexof(P(9)), -1);
}

TEST(JXHashList, NilDataStaysUnlinkedUntilChainsAreRebuilt) {
  TJXHashList l;
  // An entry added with nil data keeps its index and its name but is not put into a hash chain.
  // Setting the data later with put does not link it either, so find misses it until something
  // rebuilds the chains.
  int32_t i = l.add("n", nullptr);
  l.add("other", P(5));
  l.put(i, P(1));
  EXPECT_EQ(l.find("n"), nullptr);
  EXPECT_EQ(l.get(i), P(1));
  l.Delete(1);  // rebuilds the chains
  EXPECT_EQ(l.find("n"), P(1));

  TJXHashList g;
  int32_t j = g.add("late", nullptr);
  g.put(j, P(2));
  // The late entry and k1 to k23 fill the first capacity of 24, so nothing has rebuilt the chains
  // up to this point.
  for (int k = 1; k < 24; ++k) g.add("k" + std::to_string(k), P(k + 10));
  EXPECT_EQ(g.find("late"), nullptr);
  g.add("k24", P(99));  // 25th add grows the buckets and rehashes
  EXPECT_EQ(g.find("late"), P(2));
}

TEST(JXHashList, DeleteRenumbersAndLookupsStillWork) {
  TJXHashList l;
  for (int i = 0; i < 40; ++i) l.add("n" + std::to_string(i), P(i + 1));
  l.Delete(0);
  ASSERT_EQ(l.count(), 39);
  // With the first item gone, the name ni stands at index i - 1 but still leads to the data P(i +
  // 1), so the chains must have been renumbered along with the items.
  for (int i = 1; i < 40; ++i) {
    EXPECT_EQ(l.findindexof("n" + std::to_string(i)), i - 1);
    EXPECT_EQ(l.find("n" + std::to_string(i)), P(i + 1));
  }
  EXPECT_EQ(l.find("n0"), nullptr);
  expect_list_error([&] { l.Delete(39); }, "List index exceeds bounds (39)");
  expect_list_error([&] { l.get(-1); }, "List index exceeds bounds (-1)");
  expect_list_error([&] { l.put(39, nullptr); }, "List index exceeds bounds (39)");
  expect_list_error([&] { l.nameofindex(39); }, "List index exceeds bounds (39)");
}

TEST(JXHashList, CapacityAndBucketsGrowTogether) {
  TJXHashList l;
  std::vector<std::pair<int32_t, int32_t>> steps;
  for (int i = 0; i < 385; ++i) {
    l.add("s" + std::to_string(i), P(i + 1));
    if (steps.empty() || steps.back().first != l.capacity())
      steps.emplace_back(l.capacity(), l.hashcapacity());
  }
  // Both numbers double together and leave room for three items in each bucket: 24 for 8, 768 for
  // 256. The 385th item is the one that goes past 384 and causes the last step.
  EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{
                       {24, 8}, {48, 16}, {96, 32}, {192, 64}, {384, 128}, {768, 256}}));
  // Shrink rule: halves once the count falls below a quarter; the buckets stay.
  while (l.count() > 192) l.Delete(l.count() - 1);
  // A quarter of 768 is 192, so 192 items still keep the capacity and the deletion that follows,
  // down to 191, halves it.
  EXPECT_EQ(l.capacity(), 768);
  l.Delete(0);
  EXPECT_EQ(l.capacity(), 384);
  EXPECT_EQ(l.hashcapacity(), 256);
  EXPECT_EQ(l.find("s100"), P(101));
}

TEST(JXHashList, SetCapacityRoundsToThreeTimesAPowerOfTwo) {
  TJXHashList l;
  l.setcapacity(100);
  // The result is the smallest value of the form three times a power of two that holds 100: 96 is
  // too small, so it is 3 * 64 = 192, with 64 buckets to match.
  EXPECT_EQ(l.capacity(), 192);
  EXPECT_EQ(l.hashcapacity(), 64);
  l.setcapacity(1);
  EXPECT_EQ(l.capacity(), 3);
  EXPECT_EQ(l.hashcapacity(), 64);  // buckets never shrink here
  expect_list_error([&] { l.sethashcapacity(3); },
                    "The capacity has to be a power of 2, but is set to 3");
  expect_list_error([&] { l.sethashcapacity(0); }, "The maximum list capacity is reached (0)");
  // The request is rounded up before it is checked, so the message names the rounded value 3 *
  // 67108864 = 201326592 and not the number passed in.
  expect_list_error([&] { l.setcapacity(MaxListSize); },
                    "The maximum list capacity is reached (201326592)");
  for (int i = 0; i < 3; ++i) l.add(std::string(1, static_cast<char>('a' + i)), P(i + 1));
  // Three names of one letter take 2 bytes each with their length, 6 in all, so a buffer of 1 byte
  // would not hold them.
  expect_list_error([&] { l.setstrcapacity(1); }, "The maximum list capacity is reached (1)");
}

TEST(JXHashList, NameBufferKeepsLengthPrefixedNames) {
  TJXHashList l;
  l.add("abc", P(1));
  // One length byte and three letters. By the same count the empty name added below takes 1 byte
  // and brings the total to 5.
  EXPECT_EQ(l.strcount(), 4);
  EXPECT_EQ(l.strcapacity(), 64 + 4);  // first expansion: 64 plus the request
  l.add("", P(2));
  EXPECT_EQ(l.strcount(), 5);
  EXPECT_EQ(l.find(""), P(2));
  std::string longname(300, 'q');
  l.add(longname, P(3));
  // The length is kept in one byte, so a name of 300 characters is stored as its first 255.
  // Looking it up by the full 300 characters still has to find it.
  EXPECT_EQ(l.nameofindex(2), std::string(255, 'q'));  // cut to a short string
  EXPECT_EQ(l.find(longname), P(3));
  EXPECT_EQ(l.strcount(), 5 + 256);
}

TEST(JXHashList, RenameMovesTheItemToItsNewName) {
  TJXHashList l;
  l.add("a", P(1));
  l.add("b", P(2));
  int32_t used = l.strcount();
  EXPECT_EQ(l.rename("zz", "c"), -1);
  // A rename that finds no item must not leave the new name behind in the buffer.
  EXPECT_EQ(l.strcount(), used);
  EXPECT_EQ(l.rename("b", "cd"), 1);
  EXPECT_EQ(l.find("b"), nullptr);
  EXPECT_EQ(l.find("cd"), P(2));
  EXPECT_EQ(l.nameofindex(1), "cd");
  // The new name is appended with its length byte, 1 + 2 bytes, and the bytes of the old name stay
  // in the buffer unused.
  EXPECT_EQ(l.strcount(), used + 3);
}

TEST(JXHashList, DuplicateLookupOrderAfterRenameAndRehash) {
  TJXHashList l;
  l.add("a", P(1));
  l.add("b", P(2));
  l.add("a", P(3));
  EXPECT_EQ(l.find("a"), P(3));
  // At this point index 2 is the item found for the name. Renaming puts index 1 at the head of the
  // same chain, ahead of it, although its index is lower.
  EXPECT_EQ(l.rename("b", "a"), 1);
  EXPECT_EQ(l.find("a"), P(2));  // the renamed item heads its chain
  l.add("z", P(4));
  l.Delete(3);                   // rebuild: the highest index comes first
  EXPECT_EQ(l.find("a"), P(3));
  // Renaming by name acts on the item that find returns, here index 2, so the remaining items
  // under the old name are index 1 and behind it index 0.
  EXPECT_EQ(l.rename("a", "x"), 2);
  EXPECT_EQ(l.find("a"), P(2));
}

TEST(JXHashList, PackDropsNilItemsAndTrimsStorage) {
  TJXHashList l;
  // Every third item has data, which makes 10 of the 30; the other 20 are the nil items to be
  // dropped.
  for (int i = 0; i < 30; ++i) l.add("p" + std::to_string(i), i % 3 == 0 ? P(i + 1) : nullptr);
  ASSERT_EQ(l.capacity(), 48);
  int32_t used = l.strcount();
  l.pack();
  ASSERT_EQ(l.count(), 10);
  // The storage is trimmed to the smallest three times a power of two that holds 10 items, 3 * 4 =
  // 12.
  EXPECT_EQ(l.capacity(), 12);
  EXPECT_EQ(l.strcapacity(), used);  // dead names stay, spare room goes
  for (int i = 0; i < 30; i += 3) EXPECT_EQ(l.find("p" + std::to_string(i)), P(i + 1));
  EXPECT_EQ(l.nameofindex(1), "p3");
  l.clear();
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.capacity(), 0);
  // clear goes back to the state of a new list with one bucket, and the list must take entries
  // again afterwards.
  EXPECT_EQ(l.hashcapacity(), 1);
  EXPECT_EQ(l.strcapacity(), 0);
  EXPECT_EQ(l.find("p0"), nullptr);
  l.add("p0", P(7));
  EXPECT_EQ(l.find("p0"), P(7));
}

// One bucket lies in the list itself, more on the heap: every item is found
// whichever way the table changes between them.
TEST(JXHashList, ItemsAreFoundInOneBucketAndInMany) {
  TJXHashList l;
  for (int i = 0; i < 20; ++i) l.add("b" + std::to_string(i), P(i + 1));
  ASSERT_EQ(l.hashcapacity(), 8);
  // (up to eight buckets lie in the list, more on the heap)
  for (int32_t buckets : {1, 16, 1, 2, 1, 8, 16, 4, 32, 8, 1}) {
    // The sequence crosses the border between buckets in the list and on the heap both ways, and
    // also changes size on each side of it. Each change has to link all 20 items anew, and a
    // lookup that fails must still come to an end.
    l.sethashcapacity(buckets);
    EXPECT_EQ(l.hashcapacity(), buckets);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(l.find("b" + std::to_string(i)), P(i + 1)) << buckets << " " << i;
    EXPECT_EQ(l.find("b20"), nullptr);
  }
  l.add("b20", P(21));
  EXPECT_EQ(l.find("b20"), P(21));
  EXPECT_EQ(l.find("b0"), P(1));
}

TEST(JXHashList, AddWithTheCallersHashIsFoundAsAPlainAdd) {
  TJXHashList l;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "n" + std::to_string(i);
    // Even items hand in the hash, odd ones leave it to the list. Both must land in the same
    // chains, also after the 25th item has made the table grow with the two kinds mixed.
    if (i % 2 == 0)
      l.add(name, JXHash(name), P(i + 1));
    else
      l.add(name, P(i + 1));
  }
  for (int i = 0; i < 40; ++i) {
    const std::string name = "n" + std::to_string(i);
    EXPECT_EQ(l.find(name), P(i + 1)) << name;
    EXPECT_EQ(l.findwithhash(name, JXHash(name)), P(i + 1)) << name;
  }
  EXPECT_EQ(l.find("n40"), nullptr);
}

TEST(JXHashList, ForEachCallSkipsNil) {
  TJXHashList l;
  l.add("a", P(1));
  l.add("b", nullptr);
  l.add("c", P(4));
  intptr_t sum = 0;
  l.foreachcall([](void* d, void* arg) { *static_cast<intptr_t*>(arg) += reinterpret_cast<intptr_t>(d); },
                &sum);
  EXPECT_EQ(sum, 5);
}

// ---------------------------------------------------------------------------
// TJXHashObjectList and TJXHashObject

namespace {
// Constructing one enters it into the list l under the name n, so tests can ignore the pointer
// that new returns when the list owns its objects. The counter may be null.
struct Named : TJXHashObject {
  Named(TJXHashObjectList* l, std::string_view n, int* freed = nullptr)
      : TJXHashObject(l, n), counter(freed) {}
  ~Named() override {
    if (counter) ++*counter;
  }
  int* counter;
};
}  // namespace

TEST(JXHashObject, NotOwnedObjectHasNoName) {
  TJXHashObject o;
  EXPECT_EQ(o.owner(), nullptr);
  EXPECT_EQ(o.getname(), "");
  // Without an owner there is no entry to read, so the hash is this fixed value and the name is
  // empty. Renaming such an object does nothing.
  EXPECT_EQ(o.gethash(), 0xFFFFFFFFu);
  o.rename("x");
  EXPECT_EQ(o.getname(), "");
}

TEST(JXHashObject, ObjectsFindTheirNamesAndAreFreedByTheOwningList) {
  int freed = 0;
  {
    TJXHashObjectList l(true);
    auto* a = new Named(&l, "alpha", &freed);
    auto* b = new Named(&l, "beta", &freed);
    EXPECT_EQ(a->owner(), &l);
    EXPECT_EQ(a->getname(), "alpha");
    EXPECT_EQ(b->gethash(), JXHash("beta"));
    EXPECT_EQ(l.find("beta"), b);
    EXPECT_EQ(l.count(), 2);
    a->rename("gamma");
    EXPECT_EQ(a->getname(), "gamma");
    EXPECT_EQ(l.find("gamma"), a);
    EXPECT_EQ(l.find("alpha"), nullptr);
    EXPECT_EQ(l.remove(b), 1);
    EXPECT_EQ(freed, 1);
    new Named(&l, "delta", &freed);
    l.Delete(0);
    EXPECT_EQ(freed, 2);
    // This object was entered at index 1 and moved to 0 by the deletion, and it must still report
    // its own name.
    EXPECT_EQ(l.at<Named>(0)->getname(), "delta");
  }
  EXPECT_EQ(freed, 3);
}

TEST(JXHashObject, RenameChangesTheObjectsOwnEntryAmongDuplicates) {
  TJXHashObjectList l(true);
  auto* first = new Named(&l, "dup");
  auto* second = new Named(&l, "dup");
  // Renaming through the list would pick the item that find returns, which is the second one. The
  // object has to look for its own entry instead, at index 0.
  first->rename("solo");
  EXPECT_EQ(first->getname(), "solo");
  EXPECT_EQ(second->getname(), "dup");
  EXPECT_EQ(l.find("solo"), first);
  EXPECT_EQ(l.find("dup"), second);
  EXPECT_EQ(l.nameofindex(0), "solo");
}

TEST(JXHashObject, VacateFreesOneObjectAndPacksOnceHalfTheSlotsAreEmpty) {
  int freed = 0;
  TJXHashObjectList l(true);
  std::vector<Named*> objs;
  for (int i = 0; i < 400; ++i) objs.push_back(new Named(&l, "n" + std::to_string(i), &freed));
  // A name that leads to another object, or to none, changes nothing.
  EXPECT_FALSE(l.vacate("n1", objs[2]));
  EXPECT_FALSE(l.vacate("none", objs[2]));
  EXPECT_EQ(freed, 0);
  // Vacated slots read nil until the list packs itself.
  EXPECT_TRUE(l.vacate("n0", objs[0]));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(l.count(), 400);
  EXPECT_EQ(l.get(0), nullptr);
  EXPECT_EQ(l.find("n0"), nullptr);
  for (int i = 1; i < 400; ++i) {
    // Together with n0 this vacates 300 of the 400 objects and leaves 3, 7, up to 399. That is
    // more than half of the slots, so the list packs itself during the loop and the later calls
    // run on renumbered entries.
    if (i % 4 != 3) {
      EXPECT_TRUE(l.vacate("n" + std::to_string(i), objs[i]));
    }
  }
  EXPECT_EQ(freed, 300);
  EXPECT_LT(l.count(), 400);  // packed on the way
  // Every survivor is found under its name and still knows it.
  int found = 0;
  for (int i = 3; i < 400; i += 4) {
    const std::string name = "n" + std::to_string(i);
    ASSERT_EQ(l.find(name), objs[i]) << name;
    EXPECT_EQ(objs[i]->getname(), name);
    ++found;
  }
  EXPECT_EQ(found, 100);
  int nonnil = 0;
  // The count may still include slots vacated since the last packing, so survivors are counted by
  // their pointers.
  for (int i = 0; i < l.count(); ++i) nonnil += l.get(i) != nullptr;
  EXPECT_EQ(nonnil, 100);
  // New entries after packing are found too.
  auto* late = new Named(&l, "late", &freed);
  EXPECT_EQ(l.find("late"), late);
  l.clear();
  // 300 objects were vacated, 100 survived until clear, and the late one makes 401.
  EXPECT_EQ(freed, 401);
}

TEST(JXHashObject, PackingAfterVacateKeepsTheStorageForTheNextFill) {
  TJXHashObjectList l(true);
  std::vector<Named*> objs;
  for (int i = 0; i < 200; ++i) objs.push_back(new Named(&l, "v" + std::to_string(i)));
  const int32_t cap = l.list().capacity();
  const int32_t strcap = l.list().strcapacity();
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(l.vacate("v" + std::to_string(i), objs[i]));
  EXPECT_LT(l.count(), 200);  // packed on the way
  // Unlike pack, which trims the storage, the packing that vacate starts keeps both the item
  // storage and the name buffer at their size, so filling the list again needs no new memory.
  EXPECT_EQ(l.list().capacity(), cap);
  EXPECT_EQ(l.list().strcapacity(), strcap);
  // Filled again: every new entry is found, none of the old ones.
  for (int i = 0; i < 100; ++i) new Named(&l, "w" + std::to_string(i));
  for (int i = 0; i < 100; ++i) EXPECT_NE(l.find("w" + std::to_string(i)), nullptr);
  EXPECT_EQ(l.find("v0"), nullptr);
  EXPECT_EQ(l.find("v199"), nullptr);
}

TEST(JXHashObject, RemoveIfFreesTheChosenObjectsAndKeepsTheOthersInOrderAndFindable) {
  int freed = 0;
  TJXHashObjectList l(true);
  std::vector<Named*> objs;
  for (int i = 0; i < 50; ++i) objs.push_back(new Named(&l, "n" + std::to_string(i), &freed));
  // A vacated slot is skipped, not handed to the predicate.
  ASSERT_TRUE(l.vacate("n1", objs[1]));
  int asked = 0;
  // The predicate picks both ends and the multiples of 3. Among 0 to 49 there are 17 multiples of
  // 3, and with 49 that makes 18 objects.
  EXPECT_EQ(l.remove_if([&](TObject* o) {
    ++asked;
    EXPECT_NE(o, nullptr);
    return o == objs[0] || o == objs[49] || (o != objs[1] && std::stoi(static_cast<Named*>(o)->getname().substr(1)) % 3 == 0);
  }), 18);
  // 50 objects less the vacated one, each asked about once. The freed count of 19 is that vacated
  // object plus the 18 chosen.
  EXPECT_EQ(asked, 49);
  EXPECT_EQ(freed, 19);
  // Survivors keep their order, their names and their lookups; the gaps are gone.
  std::vector<int> kept;
  for (int i = 0; i < l.count(); ++i) {
    auto* o = l.at<Named>(i);
    ASSERT_NE(o, nullptr);
    kept.push_back(std::stoi(o->getname().substr(1)));
  }
  std::vector<int> expected;
  for (int i = 2; i < 49; ++i)
    if (i % 3 != 0) expected.push_back(i);
  EXPECT_EQ(kept, expected);
  for (int i : expected) EXPECT_EQ(l.find("n" + std::to_string(i)), objs[i]);
  EXPECT_EQ(l.find("n3"), nullptr);
  EXPECT_EQ(l.find("n49"), nullptr);
  // Nothing chosen: nothing changes; new entries are found after a removal.
  EXPECT_EQ(l.remove_if([](TObject*) { return false; }), 0);
  EXPECT_EQ(l.count(), static_cast<int32_t>(expected.size()));
  auto* late = new Named(&l, "late", &freed);
  EXPECT_EQ(l.find("late"), late);
  // Everything chosen leaves an empty list that still takes entries.
  EXPECT_EQ(l.remove_if([](TObject*) { return true; }), static_cast<int32_t>(expected.size()) + 1);
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.find("n2"), nullptr);
  auto* again = new Named(&l, "n2", &freed);
  EXPECT_EQ(l.find("n2"), again);
  l.clear();
  // 19 objects up to the first removal, 32 in the last one, and the entry made afterwards.
  EXPECT_EQ(freed, 52);
}

TEST(JXHashObject, ChangeOwnerAddsToTheNewList) {
  // The first list does not own its objects, so taking the moved object out of it further down
  // does not free it.
  TJXHashObjectList a(false), b(true);
  auto* o = new Named(&a, "moved");
  o->changeowner(&b);
  EXPECT_EQ(o->owner(), &b);
  EXPECT_EQ(b.find("moved"), o);
  EXPECT_EQ(a.find("moved"), o);  // the old list still holds it
  EXPECT_EQ(a.remove(o), 0);
  EXPECT_EQ(o->getname(), "moved");
  o->changeowner(&b);  // twice in the same list: two entries
  EXPECT_EQ(b.count(), 2);
  b.Delete(1);         // frees o
  // The remaining entry still points to the object just freed. The list must stop owning its
  // objects before it is destroyed, or it would free that object a second time.
  b.setownsobjects(false);
}

TEST(JXHashObject, ChangeOwnerUnderANameAddsOnlyThatName) {
  TJXHashObjectList a(false), b(true);
  auto* o = new Named(&a, "old");
  auto* earlier = new Named(&b, "new");
  // The name is given with the move, so the object enters the new list under this name at once and
  // its old name does not appear there.
  o->changeowner(&b, "new");
  EXPECT_EQ(o->owner(), &b);
  EXPECT_EQ(o->getname(), "new");
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(b.find("new"), o);  // the newest entry of a name is found
  EXPECT_EQ(b.find("old"), nullptr);
  EXPECT_EQ(a.find("old"), o);  // the old list still holds it
  EXPECT_EQ(earlier->getname(), "new");
  // One that was never in a list.
  auto* fresh = new TJXHashObject();
  fresh->changeowner(&b, "fresh");
  EXPECT_EQ(b.find("fresh"), fresh);
  EXPECT_EQ(b.findindexof("fresh"), 2);
  // The object made without a name must not have left an entry with an empty one.
  EXPECT_EQ(b.find(""), nullptr);
}

// ---------------------------------------------------------------------------
// TLinkedList, TCmdStrList

namespace {

struct Node : TLinkedListItem {
  explicit Node(int v) : value(v) {}
  // The copying calls of the list need an item of the full derived class with its value, so each
  // item class has to supply its own copy.
  Node* getcopy() const override { return new Node(*this); }
  int value;
};

// Checks the link invariants and returns the values in order.
std::vector<int> values(const TLinkedList& l) {
  std::vector<int> v;
  const TLinkedListItem* prev = nullptr;
  int n = 0;
  for (const TLinkedListItem* p = l.first(); p; p = p->next) {
    EXPECT_EQ(p->previous, prev);
    v.push_back(static_cast<const Node*>(p)->value);
    prev = p;
    ++n;
  }
  // After the walk prev is the final item, or null when there was none, so this also checks that
  // an empty list has no last item.
  EXPECT_EQ(l.last(), prev);
  EXPECT_EQ(l.count(), n);
  return v;
}

// Appends, so it can be used again on a list that already has items. The list owns the new nodes.
void fill(TLinkedList& l, std::initializer_list<int> vs) {
  for (int v : vs) l.concat(new Node(v));
}

using V = std::vector<int>;

}  // namespace

TEST(LinkedList, SingleItemOperations) {
  TLinkedList l;
  auto* a = new Node(1);
  auto* b = new Node(2);
  auto* c = new Node(3);
  auto* d = new Node(4);
  // The list grows as 2, then 1 2, then 1 2 4, then 1 2 3 4: each call uses a neighbour put in by
  // one before it.
  l.concat(b);
  l.insert(a);
  l.insertafter(d, b);
  l.insertbefore(c, d);
  EXPECT_EQ(values(l), (V{1, 2, 3, 4}));
  auto* e = new Node(5);
  auto* f = new Node(0);
  l.insertafter(e, d);
  l.insertbefore(f, a);
  EXPECT_EQ(values(l), (V{0, 1, 2, 3, 4, 5}));
  // remove unlinks the item without freeing it and clears both its links; from here on the item
  // belongs to the caller, who deletes it.
  l.remove(c);
  EXPECT_EQ(c->previous, nullptr);
  EXPECT_EQ(c->next, nullptr);
  delete c;
  l.remove(nullptr);
  EXPECT_EQ(values(l), (V{0, 1, 2, 4, 5}));
  // getfirst takes the item off the list as well, so deleting its result leaves no dangling link.
  // The same holds for getlast.
  delete l.getfirst();
  delete l.getlast();
  EXPECT_EQ(values(l), (V{1, 2, 4}));
}

TEST(LinkedList, RemovingOrTakingTheOnlyItemEmptiesTheList) {
  TLinkedList l;
  EXPECT_EQ(l.getfirst(), nullptr);
  EXPECT_EQ(l.getlast(), nullptr);
  auto* a = new Node(1);
  l.concat(a);
  l.remove(a);
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.last(), nullptr);
  EXPECT_EQ(l.count(), 0);
  // The same item goes in and out several times, which works because taking it off the list leaves
  // it without old links.
  l.concat(a);
  EXPECT_EQ(l.getfirst(), a);
  EXPECT_EQ(values(l), V{});
  l.concat(a);
  EXPECT_EQ(l.getlast(), a);
  EXPECT_EQ(values(l), V{});
  delete a;
}

TEST(LinkedList, SplicesMoveWholeLists) {
  struct Case {
    const char* what;
    int loc;  // index of loc in the target, -1 for nil
    V expected;
  };
  // -2 marks the calls that take no position. A nil position means the front for both
  // insertlistbefore and insertlistafter, so both of those rows expect 7 8 1 2 3.
  const Case cases[] = {
      {"insertlist", -2, {7, 8, 1, 2, 3}},
      {"concatlist", -2, {1, 2, 3, 7, 8}},
      {"before first", 0, {7, 8, 1, 2, 3}},
      {"before middle", 1, {1, 7, 8, 2, 3}},
      {"before nil", -1, {7, 8, 1, 2, 3}},
      {"after middle", 1, {1, 2, 7, 8, 3}},
      {"after last", 2, {1, 2, 3, 7, 8}},
      {"after nil", -1, {7, 8, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    TLinkedList l, other;
    fill(l, {1, 2, 3});
    fill(other, {7, 8});
    TLinkedListItem* loc = nullptr;
    if (c.loc >= 0) {
      loc = l.first();
      for (int i = 0; i < c.loc; ++i) loc = loc->next;
    }
    std::string w = c.what;
    if (w == "insertlist")
      l.insertlist(other);
    else if (w == "concatlist")
      l.concatlist(other);
    else if (w.rfind("before", 0) == 0)
      l.insertlistbefore(loc, other);
    else
      l.insertlistafter(loc, other);
    EXPECT_EQ(values(l), c.expected) << c.what;
    // The source must end up empty: its items now belong to the target, and both lists free what
    // they hold when they are destroyed.
    EXPECT_EQ(values(other), V{}) << c.what;
    EXPECT_TRUE(other.empty());
  }
}

TEST(LinkedList, SplicingIntoAnEmptyListAndAnEmptyOther) {
  TLinkedList l, other, empty;
  fill(other, {1, 2});
  l.insertlist(other);
  EXPECT_EQ(values(l), (V{1, 2}));
  l.concatlist(empty);
  l.insertlistafter(l.first(), empty);
  l.insertlistbefore(l.first(), empty);
  EXPECT_EQ(values(l), (V{1, 2}));
  TLinkedList l2;
  // A list emptied by a splice can be filled and spliced again.
  fill(other, {3});
  l2.concatlist(other);
  EXPECT_EQ(values(l2), (V{3}));
  l.concatlist(l);  // splicing a list into itself changes nothing
  EXPECT_EQ(values(l), (V{1, 2}));
}

TEST(LinkedList, CopiesKeepOrderAndLeaveTheSourceAlone) {
  TLinkedList l, other;
  fill(l, {1});
  fill(other, {5, 6, 7});
  l.insertlistcopy(other);
  l.concatlistcopy(other);
  // The copy inserted at the front keeps the order of its source, 5 6 7; inserting item by item at
  // the front would have turned it round.
  EXPECT_EQ(values(l), (V{5, 6, 7, 1, 5, 6, 7}));
  EXPECT_EQ(values(other), (V{5, 6, 7}));
  EXPECT_NE(l.first(), other.first());
  // Copying a list onto its own end has to stop after the 7 items it had at the start, which gives
  // 14, and the next call puts 3 more in front.
  l.concatlistcopy(l);
  l.insertlistcopy(other);
  EXPECT_EQ(values(l), (V{5, 6, 7, 5, 6, 7, 1, 5, 6, 7, 5, 6, 7, 1, 5, 6, 7}));
}

TEST(LinkedList, RemoveItemsDropsEveryMatchInOneWalk) {
  // Values above 10 are dropped.
  struct Case {
    const char* what;
    V items;
    V kept;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"none dropped", {1, 2, 3}, {1, 2, 3}},
      {"all dropped", {11, 12, 13}, {}},
      {"only item dropped", {11}, {}},
      {"leading run", {11, 12, 1, 2}, {1, 2}},
      {"trailing run", {1, 2, 11, 12}, {1, 2}},
      {"inner runs", {1, 11, 12, 2, 13, 3}, {1, 2, 3}},
      {"alternating", {11, 1, 12, 2, 13}, {1, 2}},
      {"kept item alone between runs", {11, 1, 12}, {1}},
  };
  for (const Case& c : cases) {
    TLinkedList l;
    for (int v : c.items) l.concat(new Node(v));
    V disposed;
    // dispose frees the item: a walk that read it afterwards would be
    // caught by the sanitizer build.
    l.removeitems([](TLinkedListItem* p) noexcept { return static_cast<Node*>(p)->value > 10; },
                  [&](TLinkedListItem* p) noexcept {
                    // The value is read before the item is freed, and the order of the calls is
                    // recorded so that it can be compared with list order below.
                    disposed.push_back(static_cast<Node*>(p)->value);
                    delete p;
                  });
    EXPECT_EQ(values(l), c.kept) << c.what;
    V dropped;
    for (int v : c.items)
      if (v > 10) dropped.push_back(v);
    EXPECT_EQ(disposed, dropped) << c.what;
    // The list goes on working at both ends.
    l.concat(new Node(7));
    // Adding at both ends shows that the first and last links were mended, which matters most in
    // the rows where a run at either end or the whole list was dropped.
    l.insert(new Node(0));
    V expected = c.kept;
    expected.insert(expected.begin(), 0);
    expected.push_back(7);
    EXPECT_EQ(values(l), expected) << c.what;
  }
}

TEST(LinkedList, RemoveFrontForgetsItemsFreedBefore) {
  for (int n = 0; n <= 4; ++n) {
    TLinkedList l;
    fill(l, {1, 2, 3, 4});
    // The first n items are freed before the list forgets them.
    TLinkedListItem* rest = l.first();
    for (int i = 0; i < n; ++i) {
      // The link has to be read before the item is freed.
      TLinkedListItem* next = rest->next;
      delete rest;
      rest = next;
    }
    // Gets the first item that is left, or null once all four are freed, and the number of items
    // that went, because the list can no longer walk over them to count.
    l.removefront(rest, n);
    V expected;
    for (int v = n + 1; v <= 4; ++v) expected.push_back(v);
    EXPECT_EQ(values(l), expected) << n;
    l.concat(new Node(9));
    expected.push_back(9);
    EXPECT_EQ(values(l), expected) << n;
  }
}

TEST(LinkedList, KeepItemsLeavesItemsToTheCaller) {
  auto* a = new Node(1);
  {
    TLinkedList l;
    // With this set, the destructor of the list leaves its items alone, and the delete after the
    // block is the one that frees the node.
    l.keepitems = true;
    l.concat(a);
  }
  delete a;
  TLinkedList l, owner;
  fill(l, {1, 2, 3});
  TLinkedListItem* first = l.first();
  l.removeall();
  EXPECT_EQ(values(l), V{});
  // The forgotten items are still chained; give them to a list that frees them.
  while (first) {
    // Read before concat, which changes the link of the item it appends.
    TLinkedListItem* n = first->next;
    owner.concat(first);
    first = n;
  }
  EXPECT_EQ(values(owner), (V{1, 2, 3}));
}

TEST(CmdStrList, NoDoubleRefusesExactDuplicatesOnly) {
  TCmdStrList l(false);
  l.concat("x");
  l.concat("X");
  l.concat("x");
  l.insert("X");
  l.concat("");
  l.insert("");
  // The second x and the second X are refused, by concat and by insert alike, and empty strings
  // are not entered at all. That leaves x and X, which differ in case.
  ASSERT_EQ(l.count(), 2);
  // find ignores case and returns the first match, the lower-case item, while findcase wants the
  // exact string.
  TCmdStrListItem* f = l.find("X");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->str, "x");
  EXPECT_EQ(f, l.first());
  ASSERT_NE(l.findcase("X"), nullptr);
  EXPECT_EQ(l.findcase("X")->str, "X");
  EXPECT_EQ(l.find(""), nullptr);
  EXPECT_EQ(l.findcase(""), nullptr);
  EXPECT_EQ(l.find("y"), nullptr);
}

TEST(CmdStrList, DuplicatesAllowedByDefault) {
  TCmdStrList l;
  l.concat("a");
  l.concat("a");
  l.insert("b");
  EXPECT_EQ(l.count(), 3);
  // Removes one of the two equal strings and not both, as the count below shows; empty and unknown
  // strings change nothing.
  l.remove("a");
  l.remove("");
  l.remove("zz");
  EXPECT_EQ(l.count(), 2);
  EXPECT_EQ(l.getfirst(), "b");
  EXPECT_EQ(l.getlast(), "a");
  // Taking from an empty list gives an empty string and is not an error.
  EXPECT_EQ(l.getfirst(), "");
  EXPECT_EQ(l.getlast(), "");
  EXPECT_TRUE(l.empty());
}

TEST(CmdStrList, CopiedItemsHaveTheirOwnStrings) {
  TCmdStrList src, dst;
  src.concat("one");
  src.concat("two");
  dst.concatlistcopy(src);
  ASSERT_EQ(dst.count(), 2);
  auto* c = static_cast<TCmdStrListItem*>(dst.first());
  // Changing the copy must not reach the source, so the copied items need strings of their own.
  c->str += "!";
  EXPECT_EQ(static_cast<TCmdStrListItem*>(src.first())->str, "one");
  EXPECT_EQ(c->str, "one!");
  EXPECT_EQ(static_cast<TCmdStrListItem*>(dst.last())->str, "two");
}

// ---------------------------------------------------------------------------
// Typed iteration

namespace {

std::vector<int> walk_items(TLinkedList& l) {
  std::vector<int> v;
  for (Node* n : items<Node>(l)) v.push_back(n->value);
  return v;
}

}  // namespace

TEST(Iteration, EmptyListsYieldNothing) {
  TLinkedList linked;
  TCmdStrList strs;
  TJXList list;
  TJXObjectList objects;
  TJXHashList hashed;
  TJXHashObjectList hashedobjects;
  int n = 0;
  for (Node* p : items<Node>(linked)) n += p != nullptr;
  for (Node* p : removable_items<Node>(linked)) n += p != nullptr;
  for (const std::string& s : strings(strs)) n += static_cast<int>(s.size()) + 1;
  // A nil slot adds 1 and an item adds 2, so a visit to either kind of slot would make the total
  // differ from 0. The strings above add their length plus 1 for the same reason.
  for (int* p : items<int>(list)) n += p == nullptr ? 1 : 2;
  for (Counted* p : items<Counted>(objects)) n += p == nullptr ? 1 : 2;
  for (int* p : items<int>(hashed)) n += p == nullptr ? 1 : 2;
  for (Named* p : items<Named>(hashedobjects)) n += p == nullptr ? 1 : 2;
  EXPECT_EQ(n, 0);
}

TEST(Iteration, ItemsVisitsItemsInsertedAfterTheCurrentOne) {
  TLinkedList l;
  fill(l, {1, 2, 3});
  std::vector<int> seen;
  for (Node* n : items<Node>(l)) {
    seen.push_back(n->value);
    // The walk has to read the link of the current item after the body has run, otherwise it would
    // miss the 9. The inserted value is not 2, so the insertion happens once.
    if (n->value == 2) l.insertafter(new Node(9), n);
  }
  EXPECT_EQ(seen, (V{1, 2, 9, 3}));
  EXPECT_EQ(values(l), (V{1, 2, 9, 3}));
  EXPECT_EQ(walk_items(l), (V{1, 2, 9, 3}));
}

TEST(Iteration, RemovableItemsLetsTheBodyFreeTheCurrentItem) {
  struct Case {
    const char* what;
    bool (*drop)(int);
    V kept;
  };
  const Case cases[] = {
      {"none", [](int) { return false; }, {1, 2, 3, 4, 5}},
      {"first", [](int v) { return v == 1; }, {2, 3, 4, 5}},
      {"last", [](int v) { return v == 5; }, {1, 2, 3, 4}},
      {"even", [](int v) { return v % 2 == 0; }, {1, 3, 5}},
      {"all", [](int) { return true; }, {}},
  };
  for (const Case& c : cases) {
    TLinkedList l;
    fill(l, {1, 2, 3, 4, 5});
    std::vector<int> seen;
    // This walk must fetch the next item before the body runs, since the body may free the current
    // one. An item inserted after the current one is what the plain items walk is for.
    for (Node* n : removable_items<Node>(l)) {
      seen.push_back(n->value);
      if (c.drop(n->value)) {
        l.remove(n);
        delete n;
      }
    }
    EXPECT_EQ(seen, (V{1, 2, 3, 4, 5})) << c.what;
    EXPECT_EQ(values(l), c.kept) << c.what;
  }
}

TEST(Iteration, ConstListsYieldConstItems) {
  TLinkedList l;
  fill(l, {4, 5});
  TCmdStrList strs;
  strs.concat("a");
  strs.concat("b");
  TJXHashObjectList hashed(true);
  new Named(&hashed, "x");
  new Named(&hashed, "y");
  const TLinkedList& cl = l;
  const TCmdStrList& cstrs = strs;
  const TJXHashObjectList& chashed = hashed;
  // Checked by the compiler: a const list must give pointers to const items, so the body of a loop
  // cannot change them, while a list that is not const gives plain pointers.
  static_assert(std::is_same_v<decltype(*items<Node>(cl).begin()), const Node*>);
  static_assert(std::is_same_v<decltype(*items<Node>(l).begin()), Node*>);
  static_assert(std::is_same_v<decltype(*strings(cstrs).begin()), const std::string&>);
  static_assert(std::is_same_v<decltype(*strings(strs).begin()), std::string&>);
  static_assert(std::is_same_v<decltype(*items<Named>(chashed).begin()), const Named*>);
  static_assert(std::ranges::forward_range<decltype(items<Node>(cl))>);
  static_assert(std::ranges::forward_range<decltype(removable_items<Node>(l))>);
  static_assert(std::ranges::forward_range<decltype(strings(cstrs))>);
  static_assert(std::ranges::forward_range<decltype(items<Named>(chashed))>);

  std::vector<int> v;
  for (const Node* n : items<Node>(cl)) v.push_back(n->value);
  EXPECT_EQ(v, (V{4, 5}));
  for (std::string& s : strings(strs)) s += "!";
  std::vector<std::string> got(strings(cstrs).begin(), strings(cstrs).end());
  EXPECT_EQ(got, (std::vector<std::string>{"a!", "b!"}));
  std::vector<std::string> names;
  for (const Named* o : items<Named>(chashed)) names.push_back(o->getname());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
  // The range is a temporary. For such a range find_if returns std::ranges::dangling unless the
  // type is a borrowed range, and that cannot be dereferenced, so the next line compiles because
  // the iterator may outlive its range.
  auto hit = std::ranges::find_if(items<Node>(cl), [](const Node* n) { return n->value == 5; });
  EXPECT_EQ(*hit, cl.last());
}

TEST(Iteration, IndexedListsYieldEverySlotAndSeeItemsAddedOnTheWay) {
  int a = 1, b = 3, c = 4;
  TJXList list;
  list.add(&a);
  list.add(nullptr);
  list.add(&b);
  std::vector<int> seen;
  for (int* p : items<int>(list)) {
    seen.push_back(p ? *p : 0);
    // The item is added while the walk stands on the last slot, so the end has to be looked up
    // again after the body; an end taken at the start would miss the 4.
    if (p == &b) list.add(&c);
  }
  EXPECT_EQ(seen, (V{1, 0, 3, 4}));

  int freed = 0;
  TJXObjectList objects(true);
  objects.add(new Counted(&freed, 7));
  objects.add(nullptr);
  objects.add(new Counted(&freed, 8));
  seen.clear();
  for (const Counted* o : items<Counted>(std::as_const(objects))) seen.push_back(o ? o->value : 0);
  EXPECT_EQ(seen, (V{7, 0, 8}));

  TJXHashList hashed;
  hashed.add("one", &a);
  hashed.add("none", nullptr);
  hashed.add("two", &b);
  seen.clear();
  for (int* p : items<int>(hashed)) seen.push_back(p ? *p : 0);
  EXPECT_EQ(seen, (V{1, 0, 3}));
}

// ---------------------------------------------------------------------------
// tdynamicarray

namespace {

std::vector<uint8_t> contents(tdynamicarray& d) {
  std::vector<uint8_t> v(d.size());
  // Moves the position of the array: after the call it stands at the end, and a test that goes on
  // writing appends.
  d.seek(0);
  EXPECT_EQ(d.read(v.data(), static_cast<uint32_t>(v.size())), v.size());
  return v;
}

std::vector<uint32_t> blocksizes(const tdynamicarray& d) {
  std::vector<uint32_t> v;
  for (auto* b = d.firstblock(); b; b = b->next) v.push_back(b->size);
  return v;
}

// Stream that collects what is written to it.
struct SinkStream : TCStream {
  std::vector<uint8_t> bytes;
  int32_t read(void*, int32_t) override { return 0; }
  int32_t write(const void* b, int32_t n) override {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
    // Reports all bytes as written, so the caller sees no short write.
    return n;
  }
  int32_t seek(int32_t, uint16_t) override { return 0; }
};

}  // namespace

TEST(DynamicArray, FreshBufferIsEmpty) {
  tdynamicarray d(0);
  // A maximum of 0 is raised to the smallest block size, 64. One empty block of that size is there
  // from the start, as the last line shows.
  EXPECT_EQ(d.maxblocksize(), 64u);
  EXPECT_EQ(d.size(), 0u);
  char c;
  EXPECT_EQ(d.read(&c, 1), 0u);
  EXPECT_EQ(blocksizes(d), (std::vector<uint32_t>{64}));
}

TEST(DynamicArray, WriteEndingAtABlockEndStartsANewBlock) {
  tdynamicarray d(1024);
  std::vector<uint8_t> data(64, 0xAB);
  d.write(data.data(), 64);
  EXPECT_EQ(d.size(), 64u);
  // The full block is followed at once by an empty one, already of the next size, so the position
  // after the write lies at the start of a block and not past the end of one.
  ASSERT_NE(d.firstblock()->next, nullptr);
  EXPECT_EQ(d.lastblock()->used, 0u);
  EXPECT_EQ(d.lastblock()->pos, 64u);
  EXPECT_EQ(d.lastblock()->size, 128u);
}

TEST(DynamicArray, BlockSizesFollowTheGrowthRule) {
  tdynamicarray d(100000);
  d.seek(2500);
  // The blocks up to 736 hold 2304 bytes together, too few for a position of 2500, so an eighth
  // block is needed.
  EXPECT_EQ(blocksizes(d), (std::vector<uint32_t>{64, 128, 192, 256, 384, 544, 736, 992}));
  tdynamicarray small(100);
  small.seek(300);
  // With a maximum of 100 the blocks stay at 96. 64 + 96 + 96 = 256 does not reach 300, so a
  // fourth block is made.
  EXPECT_EQ(blocksizes(small), (std::vector<uint32_t>{64, 96, 96, 96}));
  // reset keeps the block size reached, so growth continues from there.
  small.reset();
  EXPECT_EQ(small.size(), 0u);
  EXPECT_EQ(blocksizes(small), (std::vector<uint32_t>{96}));
  tdynamicarray big(1000);
  big.reset();
  EXPECT_EQ(blocksizes(big), (std::vector<uint32_t>{128}));
}

TEST(DynamicArray, SeekPastTheEndExtendsWithZeros) {
  tdynamicarray d(4096);
  d.seek(1000);
  EXPECT_EQ(d.size(), 1000u);
  // Every block before the last has to be full, since the extension may leave no gaps inside the
  // data.
  for (auto* b = d.firstblock(); b != d.lastblock(); b = b->next) EXPECT_EQ(b->used, b->size);
  d.seek(0);
  std::vector<uint8_t> buf(1200, 0x55);
  // A read past the end returns the bytes there are, 1000 of the 1200 asked for, and leaves the
  // rest of the buffer as it was.
  EXPECT_EQ(d.read(buf.data(), 1200), 1000u);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 1000, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(buf[1000], 0x55);
  EXPECT_EQ(d.pos(), 1000u);
}

TEST(DynamicArray, RoundTripAcrossBlocksWithOverwrite) {
  std::mt19937 rng(7);
  std::vector<uint8_t> ref(5000);
  for (auto& b : ref) b = static_cast<uint8_t>(rng());
  tdynamicarray d(256);
  for (size_t at = 0; at < ref.size();) {
    // Pieces of 1 to 300 bytes, cut to what remains, so that writes start and end at many
    // different places within the blocks.
    size_t n = std::min<size_t>(1 + rng() % 300, ref.size() - at);
    d.write(&ref[at], static_cast<uint32_t>(n));
    at += n;
  }
  EXPECT_EQ(d.size(), 5000u);
  // Overwrite a range that crosses several blocks.
  std::vector<uint8_t> patch(700, 0x11);
  d.seek(1000);
  d.write(patch.data(), 700);
  std::copy(patch.begin(), patch.end(), ref.begin() + 1000);
  // Writing over existing bytes must not be counted as growth.
  EXPECT_EQ(d.size(), 5000u);
  EXPECT_EQ(contents(d), ref);
  d.seek(4990);
  uint8_t tail[32];
  EXPECT_EQ(d.read(tail, 32), 10u);
  EXPECT_TRUE(std::equal(tail, tail + 10, ref.begin() + 4990));
}

// Bytes read in place: only where the position's block holds them all;
// otherwise nothing moves and read takes them, across the border.
TEST(DynamicArray, ReadInPlaceWithinTheBlockOfThePosition) {
  tdynamicarray d(1024);
  std::vector<uint8_t> ref(200);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(i * 7 + 1);
  d.write(ref.data(), static_cast<uint32_t>(ref.size()));
  ASSERT_EQ(d.firstblock()->size, 64u);  // bytes 0-63, then 64-191, then the rest
  d.seek(10);
  const uint8_t* p = d.readinplace(20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, &d.firstblock()->data[10]);
  // A successful read in place moves the position on just as read would, here from 10 to 30.
  EXPECT_EQ(d.pos(), 30u);
  int in_place = 0, copied = 0;
  for (uint32_t pos = 40; pos < 200; ++pos) {
    for (uint32_t len = 0; len <= 30; ++len) {
      d.seek(pos);
      if (const uint8_t* q = d.readinplace(len)) {
        ++in_place;
        ASSERT_LE(pos + len, 200u);
        EXPECT_TRUE(std::equal(q, q + len, ref.begin() + pos)) << pos << " " << len;
        EXPECT_EQ(d.pos(), pos + len);
      } else {
        ++copied;
        EXPECT_EQ(d.pos(), pos);
        uint8_t buf[30];
        const uint32_t n = d.read(buf, len);
        // The position stays below 200 in this loop, so the subtraction cannot wrap. Near the end
        // read returns fewer bytes than asked: at 195 a request for 30 gives 5.
        EXPECT_EQ(n, std::min(len, 200 - pos));
        EXPECT_TRUE(std::equal(buf, buf + n, ref.begin() + pos)) << pos << " " << len;
      }
    }
    // What crosses a block border or passes the end is never in place.
    d.seek(pos);
    // Blocks end at 64 and 192 and the data at 200. Ten bytes from 55 would end at 65 and cross
    // the first border; from 54 they end exactly at 64 and are not among the cases here.
    if ((pos < 64 && pos + 10 > 64) || (pos < 192 && pos + 10 > 192) || pos + 10 > 200) {
      EXPECT_EQ(d.readinplace(10), nullptr) << pos;
    }
  }
  // Makes sure that both branches of the loop were really taken.
  EXPECT_GT(in_place, 0);
  EXPECT_GT(copied, 0);
}

TEST(DynamicArray, AlignPadsWithZerosAlsoAcrossBlocks) {
  for (uint32_t first : {3u, 60u}) {
    tdynamicarray d(1024);
    std::vector<uint8_t> data(first, 0xEE);
    d.write(data.data(), first);
    d.align(16);
    uint8_t one = 0x77;
    d.write(&one, 1);
    // Rounds up to a multiple of 16 and adds the byte written after it: 3 gives 17 and 60 gives
    // 65, the second with its fill reaching just to the end of the first block.
    uint32_t expected = (first + 15) / 16 * 16 + 1;
    auto v = contents(d);
    ASSERT_EQ(v.size(), expected);
    for (uint32_t i = first; i + 1 < expected; ++i) EXPECT_EQ(v[i], 0) << i;
    EXPECT_EQ(v.back(), 0x77);
  }
  // A fill larger than the rest of the block, and larger than the next block.
  tdynamicarray d(64);
  uint8_t three[3] = {1, 2, 3};
  d.write(three, 3);
  // The fill is 253 bytes in blocks of 64: 61 in the first and three whole blocks after it.
  d.align(256);
  EXPECT_EQ(d.pos(), 256u);
  EXPECT_EQ(d.size(), 256u);
  d.write(three, 1);
  auto v = contents(d);
  ASSERT_EQ(v.size(), 257u);
  EXPECT_TRUE(std::all_of(v.begin() + 3, v.begin() + 256, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(v[256], 1);
  // 257 is no power of two, so the padding must be worked out by division and not with a bit mask.
  d.align(257);  // already aligned
  EXPECT_EQ(d.size(), 257u);
}

TEST(DynamicArray, AlignFillEndingAtTheBlockEndStaysInTheBlock) {
  tdynamicarray d(1024);
  std::vector<uint8_t> data(60, 1);
  d.write(data.data(), 60);
  d.align(16);
  EXPECT_EQ(d.pos(), 64u);
  // Here a fill that ends at the end of the block opens no new block, unlike a write that ends
  // there.
  EXPECT_EQ(d.firstblock(), d.lastblock());
  EXPECT_EQ(d.firstblock()->used, 64u);
}

TEST(DynamicArray, AlignInsideWrittenDataZeroesWithoutGrowing) {
  tdynamicarray d(1024);
  std::vector<uint8_t> data(10, 0xFF);
  d.write(data.data(), 10);
  d.seek(3);
  d.align(8);
  EXPECT_EQ(d.pos(), 8u);
  EXPECT_EQ(d.size(), 10u);
  auto v = contents(d);
  // The fill covers bytes 3 to 7, written before, and leaves bytes 8 and 9 alone. The size stays
  // at 10 because the fill ends within the data.
  EXPECT_EQ(v, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
}

TEST(DynamicArray, EqualComparesBytesWhateverTheLayout) {
  std::vector<uint8_t> ref(3000);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(i * 7);
  tdynamicarray a(64), b(4096);
  a.write(ref.data(), 3000);
  // The last piece is shorter than 77: 38 whole pieces make 2926 bytes, and 74 remain. The two
  // arrays get the same bytes in different blocks.
  for (size_t at = 0; at < 3000; at += 77) b.write(&ref[at], static_cast<uint32_t>(std::min<size_t>(77, 3000 - at)));
  EXPECT_TRUE(a.equal(&b));
  EXPECT_TRUE(b.equal(&a));
  EXPECT_FALSE(a.equal(nullptr));
  uint8_t x = 0;
  b.seek(2999);
  b.read(&x, 1);
  x ^= 1;
  // The read moved the position to the end, so it has to be set back or the write would append and
  // not overwrite.
  b.seek(2999);
  b.write(&x, 1);
  EXPECT_FALSE(a.equal(&b));
  // The position is at 3000 now, so this byte is appended and the sizes differ.
  b.write(&x, 1);
  EXPECT_FALSE(a.equal(&b));  // sizes differ
  tdynamicarray e1(64), e2(500);
  EXPECT_TRUE(e1.equal(&e2));
}

TEST(DynamicArray, WriteStreamWritesAllBlocksInOrder) {
  std::vector<uint8_t> ref(700);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(i);
  tdynamicarray d(128);
  d.write(ref.data(), 700);
  SinkStream s;
  d.writestream(s);
  EXPECT_EQ(s.bytes, ref);
}

// ---------------------------------------------------------------------------
// THashSet, TTagHashSet

TEST(HashSet, BucketsStartAtSixtyFourAndDoubleWhenOutnumbered) {
  EXPECT_EQ(THashSet(0, true, false).bucketcount(), 64u);
  EXPECT_EQ(THashSet(64, true, false).bucketcount(), 64u);
  THashSet s(100, true, false);
  EXPECT_EQ(s.bucketcount(), 128u);
  for (int i = 0; i < 129; ++i) {
    std::string k = "key" + std::to_string(i);
    s.findoradd(k.data(), static_cast<int32_t>(k.size()));
  }
  EXPECT_EQ(s.count(), 129u);
  // When the last key came there were 128 items for 128 buckets, and equal numbers do not make the
  // table grow.
  EXPECT_EQ(s.bucketcount(), 128u);
  // Lookups of present keys never grow the table.
  bool found = false;
  s.findoradd("key5", 4, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(s.bucketcount(), 128u);
  s.findoradd("key129", 6, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(s.bucketcount(), 256u);
  for (int i = 0; i < 130; ++i) {
    std::string k = "key" + std::to_string(i);
    // All 130 keys must be found after the growth, so the items have been spread over the new
    // buckets by their hash.
    EXPECT_NE(s.find(k.data(), static_cast<int32_t>(k.size())), nullptr) << k;
  }
}

TEST(HashSet, FindOrAddAndGet) {
  int freed = 0;
  {
    THashSet s(0, true, true);
    bool found = true;
    THashSetItem* it = s.findoradd("abc", 3, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(it->data, nullptr);
    // get returns the data, so an item without data and a missing key both give null; find tells
    // them apart.
    EXPECT_EQ(s.get("abc", 3), nullptr);
    it->data = new Counted(&freed);
    EXPECT_EQ(s.findoradd("abc", 3, found), it);
    EXPECT_TRUE(found);
    EXPECT_EQ(s.get("abc", 3), it->data);
    EXPECT_EQ(s.find("abd", 3), nullptr);
    EXPECT_EQ(s.find("ab", 2), nullptr);
    EXPECT_EQ(s.get("zz", 2), nullptr);
    s.clear();
    // clear frees the data of an owning set once, and the set can be filled again. The destructor
    // frees the second object.
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(s.find("abc", 3), nullptr);
    s.findoradd("abc", 3)->data = new Counted(&freed);
  }
  EXPECT_EQ(freed, 2);
}

TEST(HashSet, EmptyKeysAreOneKey) {
  THashSet s(0, true, false);
  bool found = true;
  THashSetItem* a = s.findoradd("", 0, found);
  EXPECT_FALSE(found);
  // A null key is allowed when its length is 0 and must lead to the same item as the empty string.
  THashSetItem* b = s.findoradd(nullptr, 0, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(a, b);
  EXPECT_EQ(s.count(), 1u);
}

TEST(HashSet, KeysAreCopiedOnlyWhenOwned) {
  char key[] = "hello";
  THashSet own(0, true, false), borrow(0, false, false);
  THashSetItem* o = own.findoradd(key, 5);
  THashSetItem* b = borrow.findoradd(key, 5);
  EXPECT_NE(o->key, static_cast<const void*>(key));
  EXPECT_EQ(b->key, static_cast<const void*>(key));
  // The owning set keeps its own copy and still finds hello. A borrowed key has to stay alive and
  // unchanged as long as its set uses it, which is why the borrowing set is not searched after
  // this line.
  key[0] = 'j';
  EXPECT_NE(own.find("hello", 5), nullptr);
  EXPECT_EQ(own.find("jello", 5), nullptr);
}

TEST(TagHashSet, SameBytesWithDifferentTagsAreDifferentItems) {
  int freed = 0;
  {
    TTagHashSet s(0, true, true);
    bool found = true;
    TTagHashSetItem* a = s.findoradd("k", 1, 1, found);
    EXPECT_FALSE(found);
    TTagHashSetItem* b = s.findoradd("k", 1, 2, found);
    EXPECT_FALSE(found);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->tag, 1u);
    EXPECT_EQ(b->tag, 2u);
    // The tag is the starting value of the hash, so equal bytes with different tags usually get
    // different hash values. The tag is kept in the item too, for the comparison.
    EXPECT_EQ(a->hashvalue, JXHash("k", 1, 1));
    EXPECT_EQ(s.findoradd("k", 1, 2, found), b);
    EXPECT_TRUE(found);
    EXPECT_EQ(s.find("k", 1, 3), nullptr);
    b->data = new Counted(&freed);
    EXPECT_EQ(s.get("k", 1, 2), b->data);
    EXPECT_EQ(s.get("k", 1, 1), nullptr);
    // 300 items that share the empty key and differ in the tag alone. With the two from above that
    // makes 302, more than 256, so the table has doubled from 64 to 512.
    for (uint32_t t = 0; t < 300; ++t) s.findoradd("", 0, t + 10);
    EXPECT_EQ(s.count(), 302u);
    EXPECT_EQ(s.bucketcount(), 512u);
    EXPECT_EQ(s.find("k", 1, 1), a);
  }
  EXPECT_EQ(freed, 1);
}

// ---------------------------------------------------------------------------
// tbitset

TEST(BitSet, IncludeGrowsIssetDoesNot) {
  tbitset s(0);
  EXPECT_EQ(s.datasize(), 0);
  // A bit beyond the data counts as not set, and asking for it must not make the set grow.
  EXPECT_FALSE(s.isset(1000000));
  EXPECT_EQ(s.datasize(), 0);
  s.include(100);
  // Bit 100 lies in byte 12, and the set grows to 16 bytes more than that index: 12 + 16 = 28.
  EXPECT_EQ(s.datasize(), 28);
  EXPECT_TRUE(s.isset(100));
  EXPECT_FALSE(s.isset(99));
  EXPECT_FALSE(s.isset(101));
  // 100 = 12 * 8 + 4, so it is bit 4 of byte 12, which has the value 0x10.
  EXPECT_EQ(s.data()[12], 0x10);
  // A negative number is ignored by include, and isset answers false for it. clear then zeroes the
  // bits but keeps the 28 bytes.
  s.include(-1);
  EXPECT_FALSE(s.isset(-1));
  s.clear();
  EXPECT_FALSE(s.isset(100));
  EXPECT_EQ(s.datasize(), 28);
}

TEST(BitSet, SizesAndUnion) {
  EXPECT_EQ(tbitset(1).datasize(), 1);
  EXPECT_EQ(tbitset(8).datasize(), 1);
  // The constructor takes a number of bits and rounds up to whole bytes, so 9 bits need 2.
  // create_bytesize takes the number of bytes itself.
  EXPECT_EQ(tbitset(9).datasize(), 2);
  EXPECT_EQ(tbitset::create_bytesize(5).datasize(), 5);
  tbitset a(16), b(64);
  a.include(3);
  b.include(60);
  b.include(4);
  a.addset(b);
  // The union has to extend the smaller set from 2 to 8 bytes first, or bits 16 and up of the
  // other set would be lost.
  EXPECT_EQ(a.datasize(), 8);
  EXPECT_TRUE(a.isset(3));
  EXPECT_TRUE(a.isset(4));
  EXPECT_TRUE(a.isset(60));
  b.addset(tbitset(0));
  EXPECT_EQ(b.datasize(), 8);
  // grow can also cut the set down: 2 bytes keep bits 0 to 15, so 3 survives and 60 is dropped.
  a.grow(2);
  EXPECT_TRUE(a.isset(3));
  EXPECT_FALSE(a.isset(60));
  a.grow(10);
  EXPECT_FALSE(a.isset(60));  // new bytes are clear
}
