/*
 * Hands out blocks by moving a pointer through 64 KiB chunks, and puts a 16-byte header before
 * each block that leads its release back to the arena. An arena is deleted either when its owner
 * gives it up or, if blocks are still alive then, by the release of the last one. Its standard
 * chunks then go to a shared spare list, which later arenas draw on before the heap.
 */
#include "core/carena.h"

#include <cstdlib>
#include <new>

#ifdef ZRK_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define ZRK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZRK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZRK_POISON(p, n) ((void)(p), (void)(n))
#define ZRK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zrk {

tarenastate arenastate;

namespace {

constexpr size_t chunk_size = 64 * 1024;
// Blocks above this get a chunk of their own.
constexpr size_t big_block = chunk_size / 4;
// Standard chunks kept for the next arenas.
constexpr size_t max_spare_chunks = 32;

void* heap_block(size_t n) {
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void TArenaGiveUp::operator()(TArena* a) const { TArena::give_up(a); }

TArenaPtr TArena::create() { return TArenaPtr(new TArena()); }

TArena::~TArena() {
  for (const tchunk& c : chunks_) {
    // A big block of exactly 65536 bytes passes this test too; its chunk is as large as a standard
    // one.
    if (c.size == chunk_size && arenastate.keeps_spares && arenastate.spare_chunks.size() < max_spare_chunks) {
      ZRK_POISON(c.base, c.size);
      arenastate.spare_chunks.push_back(c.base);
    } else {
      ZRK_UNPOISON(c.base, c.size);
      std::free(c.base);
    }
  }
  if (arenastate.current == this) arenastate.current = nullptr;
}

void TArena::give_up(TArena* a) {
  if (!a) return;
  if (arenastate.current == a) arenastate.current = nullptr;
  if (a->live_ == 0)
    delete a;
  else
    a->given_up_ = true;
}

void* TArena::take(size_t n) {
  // Leaves free_ and end_ alone, so small blocks go on filling the current chunk. A request for
  // 16368 bytes totals 16384 with its header and still shares a chunk; one for 16369 totals 16400
  // and does not.
  if (n > big_block) {
    char* base = static_cast<char*>(heap_block(n));
    ZRK_POISON(base, n);
    chunks_.push_back({base, n});
    return base;
  }
  // In a new arena both pointers are null, so the first small block fetches a chunk. Otherwise the
  // rest of the old chunk, less than n bytes, stays unused.
  if (static_cast<size_t>(end_ - free_) < n) {
    char* base;
    if (!arenastate.spare_chunks.empty()) {
      base = static_cast<char*>(arenastate.spare_chunks.back());
      arenastate.spare_chunks.pop_back();
    } else {
      base = static_cast<char*>(heap_block(chunk_size));
      ZRK_POISON(base, chunk_size);
    }
    chunks_.push_back({base, chunk_size});
    free_ = base;
    end_ = base + chunk_size;
  }
  char* p = free_;
  free_ += n;
  return p;
}

void* TArena::allocate_slow(size_t n) {
  static_assert(sizeof(theader) == 16);
  const size_t total = total_size(n);
  TArena* a = arenastate.current;
  char* p;
  if (a) {
    p = static_cast<char*>(a->take(total));
    ZRK_UNPOISON(p, total);
    ++a->live_;
  } else {
    p = static_cast<char*>(heap_block(total));
  }
  auto* h = reinterpret_cast<theader*>(p);
  h->arena = a;
  h->size = total;
  return p + sizeof(theader);
}

void* TArena::allocate_heap(size_t n) {
  const size_t total = total_size(n);
  auto* h = static_cast<theader*>(heap_block(total));
  h->arena = nullptr;
  h->size = total;
  return reinterpret_cast<char*>(h) + sizeof(theader);
}

void TArena::release_slow(void* p) noexcept {
  if (!p) return;
  auto* h = reinterpret_cast<theader*>(static_cast<char*>(p) - sizeof(theader));
  TArena* a = h->arena;
  if (!a) {
    std::free(h);
    return;
  }
  // The arena was read from the header above, because the header is poisoned here along with the
  // block.
  ZRK_POISON(h, h->size);
  if (--a->live_ == 0 && a->given_up_) delete a;
}

TArena::tscope::tscope(TArena& a) : saved_(arenastate.current) { arenastate.current = &a; }

TArena::tscope::~tscope() { arenastate.current = saved_; }

tarenastate::~tarenastate() {
  keeps_spares = false;
  for (void* c : spare_chunks) {
    ZRK_UNPOISON(c, chunk_size);
    std::free(c);
  }
}

}  // namespace zrk
