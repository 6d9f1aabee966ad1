/* The blocks run time: the class words of global, stack and heap blocks
   and _Block_copy and _Block_release, as the blocks ABI lays a block out:
   isa, flags, a reserved word, the invoke routine and the descriptor
   (reserved, size, then the copy and dispose helpers when the flags say
   so).  A copy of a stack block goes to the heap with a reference count in
   the flags; a global block is never copied. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libsystem.h"

enum {
  BLOCK_DEALLOCATING = 0x0001,
  BLOCK_REFCOUNT_MASK = 0xfffe, /* the count in steps of 2 */
  BLOCK_NEEDS_FREE = 1 << 24,
  BLOCK_HAS_COPY_DISPOSE = 1 << 25,
  BLOCK_IS_GLOBAL = 1 << 28,
};

struct block_descriptor {
  uintptr_t reserved;
  uintptr_t size;
  void (*copy)(void *dst, const void *src);
  void (*dispose)(const void *);
};

struct block_layout {
  void *isa;
  volatile int32_t flags;
  int32_t reserved;
  void *invoke;
  struct block_descriptor *descriptor;
};

void *darwin_NSConcreteGlobalBlock[32];
void *darwin_NSConcreteStackBlock[32];
static void *NSConcreteMallocBlock[32];

void *darwin_Block_copy(const void *arg) {
  struct block_layout *b = (struct block_layout *)arg;
  if (!b) return NULL;
  if (b->flags & BLOCK_NEEDS_FREE) {
    if ((b->flags & BLOCK_REFCOUNT_MASK) != BLOCK_REFCOUNT_MASK) b->flags += 2;
    return b;
  }
  if (b->flags & BLOCK_IS_GLOBAL) return b;
  struct block_layout *copy = malloc(b->descriptor->size);
  if (!copy) return NULL;
  memcpy(copy, b, b->descriptor->size);
  copy->flags &= ~(BLOCK_REFCOUNT_MASK | BLOCK_DEALLOCATING);
  copy->flags |= BLOCK_NEEDS_FREE | 2;
  copy->isa = NSConcreteMallocBlock;
  if (b->flags & BLOCK_HAS_COPY_DISPOSE) b->descriptor->copy(copy, b);
  return copy;
}

void darwin_Block_release(const void *arg) {
  struct block_layout *b = (struct block_layout *)arg;
  if (!b || !(b->flags & BLOCK_NEEDS_FREE)) return;
  const int32_t count = b->flags & BLOCK_REFCOUNT_MASK;
  if (count == BLOCK_REFCOUNT_MASK) return; /* stuck at its largest: kept for good */
  b->flags -= 2;
  if (count != 2) return;
  b->flags |= BLOCK_DEALLOCATING;
  if (b->flags & BLOCK_HAS_COPY_DISPOSE) b->descriptor->dispose(b);
  free(b);
}
