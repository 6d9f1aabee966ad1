/*
 * Hands out stack temporaries and locals as blocks at offsets from the frame register, and takes
 * them back for reuse. Every block, used or free, has one record in temp_list, newest first;
 * free_list threads through the free ones by next_free. A request goes through alloctemp, which
 * takes or splits a free block or else extends the frame past last_temp_offset in the given
 * direction. Releases go through freetemp, which finds the block by the position stored in the
 * reference and joins it with free neighbours. The first offset and the alignment mismatch have to
 * be set before blocks are handed out, since they shape each new position.
 */
#include "codegen/tgobj.h"

#include <cstdlib>

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/msgnames.h"
#include "core/verbose.h"
#include "symbols/symtype.h"

namespace zrk {

ttgobjstate tgobjstate;

// Indexed by ttemptype, giving the type a block gets on release, so the entries must follow the
// order of that enum. A tt_none entry marks a type that cannot be allocated: alloctemp raises an
// internal error for it.
const std::array<ttemptype, ttemptype_count> tfreetemptype = {
    tt_none, tt_none, tt_free, tt_free, tt_freenoreuse, tt_none, tt_freeregallocator, tt_none};

namespace {

constexpr ttemptypeset free_kinds = {tt_free, tt_freenoreuse, tt_freeregallocator};

// x rounded away from 0 to a multiple of a (unchanged for a of 1 or less):
// up when x is not negative, down when it is.
int64_t align_away(int64_t x, int64_t a) {
  if (a <= 1) return x;
  // The remainder has the sign of x, so x - r moves towards 0 for either sign. With a = 8, 13
  // gives 13 - 5 + 8 = 16 and -13 gives -13 + 5 - 8 = -16.
  const int64_t r = x % a;
  if (r == 0) return x;
  return x >= 0 ? x - r + a : x - r - a;
}

bool is_aligned(int64_t x, int64_t a) { return a <= 1 || x % a == 0; }

bool better_aligned(int64_t a, int64_t b) {
  return isbetteralignedthan(a, b, static_cast<uint32_t>(current_settings.alignment.local_max));
}

// Only such blocks are joined with neighbours. A block that still has a def stays separate,
// because a managed request looks for a free block with exactly its def.
bool free_untyped(const ttemprecord* p) { return p->temptype == tt_free && !p->def; }

tprocinfo& routine_state() {
  if (!current_procinfo) internalerror(2026122941);
  return *current_procinfo;
}

}  // namespace

ttgobj::ttgobj() = default;

ttgobj::~ttgobj() { resettempgen(); }

// Deleting along temp_list releases the free blocks too, as free_list only links records of the
// same list. References handed out earlier no longer match a block afterwards.
void ttgobj::resettempgen() {
  while (temp_list) {
    ptemprecord p = temp_list;
    temp_list = p->next;
    delete p;
  }
  normal_temps = 0;
  free_list = nullptr;
  first_temp_offset = 0;
  last_temp_offset = 0;
  alignment_mismatch = 0;
}

void ttgobj::setfirsttemp(int64_t offset) {
  if (offset * direction < 0) internalerror(200204221);
  // Keeps the start even by moving one byte further away from 0: 13 becomes 14 when growing up,
  // -13 becomes -14 when growing down.
  if (offset & 1) offset += direction;
  first_temp_offset = static_cast<int32_t>(offset);
  last_temp_offset = static_cast<int32_t>(offset);
}

// Stored with the sign of the direction, so that for both directions it is pos +
// alignment_mismatch, not pos itself, that is a multiple of the alignment.
void ttgobj::setalignmentmismatch(int8_t amount) { alignment_mismatch = amount * direction; }

// ---------------------------------------------------------------------------
// Allocation.

// Where a request of size fits a larger free block p whose start is
// adjusted, compared with the best block so far: at its start, at its end
// or not at all; one end only.
void ttgobj::choose_end(const ttemprecord& p, int64_t adjusted, int64_t size, const ttemprecord* best,
                        bool bestatend, bool& fitatbegin, bool& fitatend) const {
  // Where the request would start if placed at the end of the block. For a block of 24 at 16 and a
  // size of 8 this is 32, while placing it at the start leaves a rest beginning at 24.
  const int64_t atend = adjusted + p.size - size;
  if (best) {
    fitatend =
        fitatend && ((!bestatend && direction == -1) ||
                     (bestatend && better_aligned(std::abs(best->pos + p.size - size), std::abs(atend))));
    fitatbegin = fitatbegin && (!bestatend || direction == 1) &&
                 better_aligned(std::abs(size + adjusted), std::abs(size + best->pos));
  }
  // Past this point both ends are still possible. The better aligned boundary decides, and a tie
  // goes to the end nearer the first temporary: the start when growing up, the end when growing
  // down.
  if (!fitatbegin || !fitatend) return;
  if (better_aligned(std::abs(atend), std::abs(adjusted + size)))
    fitatbegin = false;
  else if (better_aligned(std::abs(adjusted + size), std::abs(atend)))
    fitatend = false;
  else if (direction == 1)
    fitatend = false;
  else
    fitatbegin = false;
}

ptemprecord ttgobj::best_free_slot(int64_t size, int32_t alignment, ttemptype freetype, tdef* def, bool fini,
                                   ptemprecord& bestprev, bool& bestatend) const {
  ptemprecord best = nullptr;
  ptemprecord prev = nullptr;
  for (ptemprecord p = free_list; p; prev = p, p = p->next_free) {
    // The free list mixes kinds, so type and fini must both match. The def counts only for managed
    // blocks; an unmanaged request may take a block last used for another def.
    if (p->temptype != freetype || p->fini != fini || (fini && p->def != def) || p->size < size) continue;
    const int64_t adjusted = static_cast<int32_t>(p->pos) + int64_t{alignment_mismatch};
    bool fitatbegin = is_aligned(adjusted, alignment);
    bool fitatend = is_aligned(adjusted + p->size - size, alignment);
    if (!fitatbegin && !fitatend) continue;
    // An exact fit ends the search, since it needs no split. Larger blocks compete through
    // choose_end, which clears both flags when the current best should stay.
    if (p->size == size) {
      bestprev = prev;
      bestatend = false;
      return p;
    }
    choose_end(*p, adjusted, size, best, bestatend, fitatbegin, fitatend);
    if (fitatbegin || fitatend) {
      best = p;
      bestprev = prev;
      bestatend = fitatend;
    }
  }
  return best;
}

// Removes the chosen block from the free list, or only the part needed. For a split, the caller
// must pass a block larger than size that fits at the chosen end.
ptemprecord ttgobj::take_slot(ptemprecord best, ptemprecord bestprev, bool bestatend, int64_t size) {
  // A reference to the pointer that leads to best, so assigning to it relinks the list the same
  // way at the head and in the middle.
  ptemprecord& link = bestprev ? bestprev->next_free : free_list;
  if (best->size == size) {
    link = best->next_free;
    best->next_free = nullptr;
    return best;
  }
  // Split: the copy follows the old record in temp_list; one of the two is
  // the temporary, the other the free rest.
  auto* copy = new ttemprecord(*best);
  if (copy->temptype == tt_normal) ++normal_temps;
  best->next = copy;
  ptemprecord result = copy, freepart = best;
  // temp_list runs from the newest block to the oldest, so the record that comes first must keep
  // the part further from the frame start. The copy comes second and therefore gets the lower part
  // when growing up and the upper part when growing down. If the temporary is to have the first
  // part, the roles swap and the copy takes the place of best in the free list. Joining neighbours
  // later relies on this order.
  if (bestatend != (direction == -1)) {
    link = copy;
    result = best;
    freepart = copy;
  }
  // Uses the old size, so it must come before the sizes are changed. A block of 24 at 16 split for
  // 8 gives a temporary at 32 when taken at the end, or one at 16 with the rest at 24.
  if (bestatend)
    result->pos += result->size - size;
  else
    freepart->pos += size;
  result->size = size;
  result->next_free = nullptr;
  freepart->size -= size;
  return result;
}

// Extends the frame and puts the new record at the head of temp_list, which keeps that list newest
// first. If the limit is exceeded, the error is reported and size becomes 0 for the caller as
// well.
ptemprecord ttgobj::new_block(int64_t& size, int32_t alignment) {
  int64_t pos;
  if (direction == 1) {
    pos = align_away(int64_t{last_temp_offset} + alignment_mismatch, alignment) - alignment_mismatch;
    if (pos + size > maxlocalsize) {
      cgmessage(cg_e_localvariablessize);
      size = 0;
    }
    last_temp_offset = static_cast<int32_t>(pos + size);
  } else {
    // Works on the distance from 0, then negates it. With no mismatch, last_temp_offset -20,
    // alignment 8 and size 16, t is 24 and the block starts at -40.
    const int64_t t = align_away(-int64_t{last_temp_offset} - alignment_mismatch, alignment);
    if (alignment_mismatch + size + t > maxlocalsize) {
      cgmessage(cg_e_localvariablessize);
      size = 0;
    }
    last_temp_offset = static_cast<int32_t>(-size - t - alignment_mismatch);
    pos = last_temp_offset;
  }
  auto* p = new ttemprecord;
  p->pos = pos;
  p->size = size;
  p->next = temp_list;
  temp_list = p;
  return p;
}

void ttgobj::alloctemp(TAsmList& list, int64_t size, int32_t alignment, ttemptype temptype, tdef* def,
                       bool fini, treference& ref) {
  routine_state().updatestackalignment(alignment);
  // An empty block would not move last_temp_offset, so the next one could get the same position,
  // and positions are what identify blocks on release.
  if (size == 0) size = 4;
  const ttemptype freetype = tfreetemptype[temptype];
  if (freetype == tt_none) internalerror(200208201);
  if (size > maxlocalsize) {
    cgmessage(cg_e_localvariablessize);
    size = 0;
  }
  // Growing down, the start is found by subtracting the size, so the size too must be a multiple
  // of the alignment: 13 with alignment 8 becomes 16.
  size = align_away(size, alignment);
  ptemprecord best = nullptr, bestprev = nullptr;
  bool bestatend = false;
  // A tt_noreuse request skips the search and so gets a fresh block.
  if (free_list && temptype != tt_noreuse)
    best = best_free_slot(size, alignment, freetype, def, fini, bestprev, bestatend);
  ptemprecord p = best ? take_slot(best, bestprev, bestatend, size) : new_block(size, alignment);
  set_temptype(*p, temptype);
  p->def = def;
  p->fini = fini;
  p->alignment = static_cast<int8_t>(alignment);
  list.concat(tai_tempalloc::alloc(static_cast<int32_t>(p->pos), static_cast<int32_t>(p->size)));
  temp_to_ref(p, ref);
}

void ttgobj::gettempinternal(TAsmList& list, int64_t size, int32_t alignment, ttemptype temptype, tdef* def,
                             bool fini, treference& ref) {
  const int32_t a =
      used_align(alignment, current_settings.alignment.local_min, current_settings.alignment.local_max);
  alloctemp(list, size, a, temptype, def, fini, ref);
}

void ttgobj::gettemp(TAsmList& list, int64_t size, int32_t alignment, ttemptype temptype, treference& ref) {
  gettempinternal(list, size, alignment, temptype, nullptr, false, ref);
}

// Passing the def with fini set means that, once released, the block serves only managed requests
// for the same def.
void ttgobj::gettempmanaged(TAsmList& list, tdef* def, ttemptype temptype, treference& ref) {
  gettempinternal(list, def->size(), def->alignment(), temptype, def, true, ref);
}

// Takes only the alignment from def; the def is not recorded, so the block can be joined with
// neighbours after release.
void ttgobj::gethltemp(TAsmList& list, tdef* def, int64_t forcesize, ttemptype temptype, treference& ref) {
  gettemp(list, forcesize, def->alignment(), temptype, ref);
}

void ttgobj::gethltempmanaged(TAsmList& list, tdef* def, ttemptype temptype, treference& ref) {
  gettempmanaged(list, def, temptype, ref);
}

void ttgobj::getlocal(TAsmList& list, int64_t size, tdef* def, treference& ref) {
  getlocal(list, size, def->alignment(), def, ref);
}

void ttgobj::getlocal(TAsmList& list, int64_t size, int32_t alignment, tdef* def, treference& ref) {
  const int32_t a =
      used_align(alignment, current_settings.alignment.local_min, current_settings.alignment.local_max);
  // The def is recorded but fini is false: after release other unmanaged requests can reuse the
  // block, yet it is not joined with its neighbours while the def remains.
  alloctemp(list, size, a, tt_persistent, def, false, ref);
}

// Stores the block position apart from the offset, so the block can still be found after the
// offset in the reference is changed.
void ttgobj::temp_to_ref(ptemprecord p, treference& ref) const {
  reference_reset_base(ref, routine_state().frame_register, static_cast<int32_t>(p->pos), treftemppos{p->pos},
                       p->alignment, {});
}

// ---------------------------------------------------------------------------
// Release.

ptemprecord ttgobj::find_block(treftemppos pos) const {
  if (pos == ctempposinvalid) return nullptr;
  for (ptemprecord p = temp_list; p; p = p->next)
    if (p->pos == pos.val) return p;
  return nullptr;
}

void ttgobj::unlink_free(ptemprecord p) {
  for (ptemprecord* link = &free_list; *link; link = &(*link)->next_free)
    if (*link == p) {
      *link = p->next_free;
      return;
    }
}

// Joins p with the block after it in temp_list, which is the older one. Growing up, that block
// lies lower, so its position becomes the start: 8 bytes at 24 and 8 at 16 give 16 bytes at 16.
// Growing down, p already has the lower start.
void ttgobj::merge_next(ptemprecord p) {
  ptemprecord s = p->next;
  p->size += s->size;
  if (direction == 1) p->pos = s->pos;
  // Must happen before the delete, or free_list would keep a pointer to a deleted record.
  unlink_free(s);
  p->next = s->next;
  delete s;
}

void ttgobj::freetemphook(TAsmList& list, ptemprecord temp) {
  list.concat(tai_tempalloc::dealloc(static_cast<int32_t>(temp->pos), static_cast<int32_t>(temp->size)));
}

// Releases the block at pos if its type is in kinds. An invalid or unknown position, a block
// already free and a type outside kinds are ignored without an error.
void ttgobj::freetemp(TAsmList& list, treftemppos pos, ttemptypeset kinds) {
  if (pos == ctempposinvalid) return;
  ptemprecord prev = nullptr, prevfree = nullptr, hp = temp_list;
  for (; hp && hp->pos != pos.val; hp = hp->next) {
    prev = hp;
    // Remembers the nearest tt_free record before the block, whose place in the free list is where
    // the new entry goes.
    if (hp->temptype == tt_free) prevfree = hp;
  }
  if (!hp || free_kinds.contains(hp->temptype) || !kinds.contains(hp->temptype)) return;
  // Has to precede any joining, which would change the size recorded for the release or delete the
  // record.
  freetemphook(list, hp);
  set_temptype(*hp, tfreetemptype[hp->temptype]);
  if (!prevfree) {
    hp->next_free = free_list;
    // When the record before it is free and untyped, that one is already in the free list, so it
    // absorbs the released block and no new entry is needed.
    free_list = hp;
  } else if (prev && free_untyped(prev) && free_untyped(hp)) {
    prev->size += hp->size;
    if (direction == 1) prev->pos = hp->pos;
    prev->next = hp->next;
    delete hp;
    hp = prev;
  } else {
    hp->next_free = prevfree->next_free;
    prevfree->next_free = hp;
  }
  // Handles the other side, so a block released between two free untyped ones ends up as one
  // record with both.
  if (hp->next && free_untyped(hp) && free_untyped(hp->next)) merge_next(hp);
}

bool ttgobj::istemp(const treference& ref) const { return ref.temp_position != ctempposinvalid; }

void ttgobj::ungettemp(TAsmList& list, const treference& ref) {
  freetemp(list, ref.temp_position, {tt_normal, tt_persistent, tt_noreuse, tt_regallocator});
}

void ttgobj::ungetiftemp(TAsmList& list, const treference& ref) {
  // The count avoids walking the list when no tt_normal block is in use.
  if (istemp(ref) && normal_temps != 0) freetemp(list, ref.temp_position, {tt_normal});
}

// Type changes go through here to keep normal_temps right; a count wrongly at 0 would make
// ungetiftemp skip releases.
void ttgobj::set_temptype(ttemprecord& p, ttemptype temptype) {
  if (p.temptype == tt_normal) --normal_temps;
  if (temptype == tt_normal) ++normal_temps;
  p.temptype = temptype;
}

void ttgobj::ungetlocal(TAsmList& list, const treference& ref) {
  freetemp(list, ref.temp_position, {tt_persistent});
}

// ---------------------------------------------------------------------------
// Queries.

int64_t ttgobj::sizeoftemp(TAsmList&, const treference& ref) const {
  const ptemprecord p = find_block(ref.temp_position);
  return p ? p->size : -1;
}

bool ttgobj::changetemptype(TAsmList&, const treference& ref, ttemptype temptype) {
  const ptemprecord p = find_block(ref.temp_position);
  if (!p || p->temptype == tt_free) return false;
  set_temptype(*p, temptype);
  return true;
}

// An unknown position gives tt_none, but a tt_free block raises an internal error, as it means the
// reference outlived its temporary.
ttemptype ttgobj::gettypeoftemp(const treference& ref) const {
  const ptemprecord p = find_block(ref.temp_position);
  if (!p) return tt_none;
  if (p->temptype == tt_free) internalerror(2007020810);
  return p->temptype;
}

// Rebuilds the reference as alloctemp produced it and compares the two. A reference without a
// temporary is simply false, while a valid position with no block is an internal error.
bool ttgobj::isstartoftemp(const treference& ref) const {
  if (ref.temp_position == ctempposinvalid) return false;
  const ptemprecord p = find_block(ref.temp_position);
  if (!p) internalerror(2018042601);
  treference own;
  temp_to_ref(p, own);
  return references_equal(own, ref);
}

}  // namespace zrk
