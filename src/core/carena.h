// Arenas: memory for the many small objects that live as long as one
// routine's tree or code (nodes, instructions, their operand records,
// register markers, the optimiser's node records).  Their blocks come from
// large chunks of the routine's arena instead of one heap allocation each,
// and the chunks go back in one step when the arena is given up.
//
// Use:
//   TArenaPtr arena = TArena::create();      // the owner holds it
//   { TArena::tscope in(*arena);  ... new taicpu(...) ... }
//   arena.reset();                            // given up
//
// A class takes its objects from the current arena by declaring
//   static void* operator new(size_t n) { return TArena::allocate(n); }
//   static void operator delete(void* p) noexcept { TArena::release(p); }
// With no current arena, allocate takes the block from the heap; release
// works on either kind of block.  Releasing a block does not reuse its
// memory; the arena counts its live blocks, and its chunks are freed when
// it was given up and no block of it is alive any more.  So an object that
// outlives its routine (kept in a list the module writes at its end) only
// delays the arena's release.  Under AddressSanitizer released blocks and
// the unused parts of chunks are poisoned.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRK_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZRK_ARENA_ASAN)
#define ZRK_ARENA_ASAN 1
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrk {

class TArena;

// The owner's handle: giving it up (reset, destruction) gives the arena up.
struct TArenaGiveUp {
  void operator()(TArena* a) const;
};
using TArenaPtr = std::unique_ptr<TArena, TArenaGiveUp>;

class TArena {
 public:
  // A new arena with no chunk yet.
  static TArenaPtr create();
  TArena(const TArena&) = delete;
  TArena& operator=(const TArena&) = delete;

  // A block of n bytes, aligned to 16, from the current arena (from the
  // heap when there is none).
  static inline void* allocate(size_t n);
  // A block of n bytes from the heap whatever arena is current, for an
  // object of a class that takes some objects from the arena and others,
  // which may live longer, from the heap; release gives it back.
  static void* allocate_heap(size_t n);
  // Gives a block of allocate or allocate_heap back; nil does nothing.
  static inline void release(void* p) noexcept;

  template <class T, class... A>
  static T* make(A&&... args) {
    return new (allocate(sizeof(T))) T(static_cast<A&&>(args)...);
  }
  template <class T>
  static void destroy(T* p) noexcept {
    if (!p) return;
    p->~T();
    release(p);
  }

  // Makes the arena the current one while it lives, then puts the
  // previous one back.
  class tscope {
   public:
    explicit tscope(TArena& a);
    ~tscope();
    tscope(const tscope&) = delete;
    tscope& operator=(const tscope&) = delete;

   private:
    TArena* saved_;
  };

  // Blocks alive and chunks held (for the tests).
  size_t live() const { return live_; }
  size_t chunks() const { return chunks_.size(); }

 private:
  friend struct TArenaGiveUp;
  // Every block starts with its arena (nil for a heap block) and its size.
  struct theader {
    TArena* arena;
    size_t size;
  };
  static constexpr size_t total_size(size_t n) { return (n + sizeof(theader) + 15) & ~size_t{15}; }
  static void* allocate_slow(size_t n);
  static void release_slow(void* p) noexcept;
  TArena() = default;
  ~TArena();
  // The owner gives the arena up: freed now when no block is alive.
  static void give_up(TArena* a);
  void* take(size_t n);

  struct tchunk {
    char* base;
    size_t size;
  };
  std::vector<tchunk> chunks_;
  char* free_ = nullptr;  // the rest of the last chunk
  char* end_ = nullptr;
  size_t live_ = 0;
  bool given_up_ = false;
};

// The state of a run: the arena new blocks come from (not owned) and the
// chunks kept for the next arena.
struct tarenastate {
  tarenastate() = default;
  ~tarenastate();
  tarenastate(const tarenastate&) = delete;
  tarenastate& operator=(const tarenastate&) = delete;

  TArena* current = nullptr;
  std::vector<void*> spare_chunks;
  // Cleared when the state goes at the end of the run: an arena freed
  // later frees its chunks.
  bool keeps_spares = true;
};
extern tarenastate arenastate;

inline void* TArena::allocate(size_t n) {
#ifndef ZRK_ARENA_ASAN
  // The usual case: room in the current chunk.
  TArena* a = arenastate.current;
  const size_t total = total_size(n);
  if (a && static_cast<size_t>(a->end_ - a->free_) >= total) {
    char* p = a->free_;
    a->free_ += total;
    ++a->live_;
    auto* h = reinterpret_cast<theader*>(p);
    h->arena = a;
    h->size = total;
    return p + sizeof(theader);
  }
#endif
  return allocate_slow(n);
}

inline void TArena::release(void* p) noexcept {
#ifndef ZRK_ARENA_ASAN
  // The usual case: a block of an arena that has others alive.
  if (p) {
    TArena* a = reinterpret_cast<theader*>(static_cast<char*>(p) - sizeof(theader))->arena;
    if (a && a->live_ > 1) {
      --a->live_;
      return;
    }
  }
#endif
  release_slow(p);
}

}  // namespace zrk
