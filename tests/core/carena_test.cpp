#include "core/carena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ARENA_TEST_ASAN)
#define ARENA_TEST_ASAN 1
#endif
#ifdef ARENA_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace zrk;

namespace {

int destroyed = 0;

struct tthing {
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  explicit tthing(int v) : value(v) { std::memset(payload, v, sizeof payload); }
  ~tthing() { ++destroyed; }
  int value;
  char payload[100];
};

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

}  // namespace

TEST(Arena, WithoutCurrentArenaBlocksComeFromTheHeap) {
  ASSERT_EQ(arenastate.current, nullptr);
  auto* t = new tthing(7);
  EXPECT_TRUE(aligned16(t));
  EXPECT_EQ(t->value, 7);
  destroyed = 0;
  delete t;
  EXPECT_EQ(destroyed, 1);
  TArena::release(nullptr);
}

TEST(Arena, BlocksComeFromTheCurrentArenaAndCountWhileAlive) {
  TArenaPtr arena = TArena::create();
  std::vector<tthing*> things;
  {
    TArena::tscope in(*arena);
    EXPECT_EQ(arenastate.current, arena.get());
    // More than one chunk's worth, and one block too big for a chunk.
    for (int i = 0; i < 1000; ++i) things.push_back(new tthing(i % 100));
    void* big = TArena::allocate(100000);
    std::memset(big, 1, 100000);
    EXPECT_EQ(arena->live(), 1001u);
    TArena::release(big);
  }
  EXPECT_EQ(arenastate.current, nullptr);
  EXPECT_GE(arena->chunks(), 3u);
  EXPECT_EQ(arena->live(), 1000u);
  for (size_t i = 0; i < things.size(); ++i) {
    EXPECT_TRUE(aligned16(things[i]));
    ASSERT_EQ(things[i]->value, static_cast<int>(i % 100));
    ASSERT_EQ(things[i]->payload[99], static_cast<char>(i % 100));
  }
  // Objects made outside the scope come from the heap again.
  auto* outside = new tthing(1);
  EXPECT_EQ(arena->live(), 1000u);
  delete outside;
  destroyed = 0;
  for (tthing* t : things) delete t;
  EXPECT_EQ(destroyed, 1000);
  EXPECT_EQ(arena->live(), 0u);
}

TEST(Arena, ScopesNestAndPutThePreviousArenaBack) {
  TArenaPtr outer = TArena::create();
  TArenaPtr inner = TArena::create();
  TArena::tscope a(*outer);
  tthing* x = new tthing(1);
  {
    TArena::tscope b(*inner);
    tthing* y = new tthing(2);
    EXPECT_EQ(inner->live(), 1u);
    delete y;
  }
  EXPECT_EQ(arenastate.current, outer.get());
  EXPECT_EQ(outer->live(), 1u);
  delete x;
  EXPECT_EQ(outer->live(), 0u);
}

// An arena given up while blocks of it live goes with the last of them (the
// sanitizer build's leak check would report an arena left behind, and its
// address check a block used after the arena went).
TEST(Arena, GivenUpWithLiveBlocksGoesWithTheLastOne) {
  TArenaPtr arena = TArena::create();
  std::vector<tthing*> things;
  {
    TArena::tscope in(*arena);
    for (int i = 0; i < 700; ++i) things.push_back(new tthing(3));
  }
  arena.reset();
  EXPECT_EQ(arenastate.current, nullptr);
  for (tthing* t : things) ASSERT_EQ(t->value, 3);
  destroyed = 0;
  for (tthing* t : things) delete t;
  EXPECT_EQ(destroyed, 700);
  // Chunks kept for reuse serve the next arena.
  TArenaPtr next = TArena::create();
  TArena::tscope in(*next);
  tthing* t = new tthing(4);
  EXPECT_EQ(next->chunks(), 1u);
  delete t;
}

TEST(Arena, MakeAndDestroyPlainRecords) {
  struct tpair {
    int a = 1;
    int b = 2;
  };
  TArenaPtr arena = TArena::create();
  TArena::tscope in(*arena);
  tpair* p = TArena::make<tpair>();
  EXPECT_EQ(p->a + p->b, 3);
  tpair* q = TArena::make<tpair>(tpair{5, 6});
  EXPECT_EQ(q->b, 6);
  EXPECT_EQ(arena->live(), 2u);
  TArena::destroy(p);
  TArena::destroy(q);
  TArena::destroy<tpair>(nullptr);
  EXPECT_EQ(arena->live(), 0u);
}

#ifdef ARENA_TEST_ASAN
TEST(Arena, ReleasedBlocksAndUnusedChunkSpaceArePoisoned) {
  TArenaPtr arena = TArena::create();
  TArena::tscope in(*arena);
  auto* t = new tthing(9);
  auto* u = new tthing(8);
  EXPECT_FALSE(__asan_address_is_poisoned(&t->payload[50]));
  // Past the last block the chunk is not handed out yet.
  EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<char*>(u) + sizeof(tthing) + 64));
  delete t;
  EXPECT_TRUE(__asan_address_is_poisoned(&t->payload[50]));
  EXPECT_FALSE(__asan_address_is_poisoned(&u->payload[50]));
  delete u;
}
#endif
