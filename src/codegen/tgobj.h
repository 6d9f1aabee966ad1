// The stack temporary allocator of the routine being compiled (`tg`): slots
// in the frame for the code generator's temporaries, for locals that live
// in memory and for the register allocator's spill slots.
//
// Slots are offsets from the routine's frame register
// (current_procinfo->frame_register); on AArch64 that is sp and the area
// grows upwards (direction 1) from the first offset, which lies just above
// the outgoing argument area.  Every allocation and release is recorded in
// the list passed as a tai_tempalloc marker, so later passes see each
// slot's lifetime.
//
// Use by the code generator and the routine driver:
//
//   std::unique_ptr<ttgobj> owner = tgobjclass.create();  // driver
//   tg = owner.get();
//   current_procinfo->set_first_temp_offset();            // tg->setfirsttemp
//   treference ref;
//   tg->gettemp(list, 8, 8, tt_normal, ref);              // ref: [sp, #pos]
//   ...
//   tg->ungetiftemp(list, ref);      // releases tt_normal temporaries only
//   tg->ungettemp(list, ref);        // releases any kind but the free ones
//   tg->getlocal(list, size, def, ref);    // tt_persistent, for locals
//   ...
//   tg->resettempgen(); tg = nullptr;  // driver, at the end of the routine
//
// A reference addresses a temporary when its temp_position holds the
// slot's position.  Every other reference carries ctempposinvalid there
// (the reset operations of codegen/cgbase.h put it there), so no reference
// is ever taken for the temporary at offset 0 by accident: the first
// temporary of a routine without outgoing stack arguments lies at 0.
//
// Released blocks are reused for requests of the same free kind, split when
// larger, and merged with released neighbours; the area itself never
// shrinks during a routine (last_temp_offset grows until the reset).  A
// size that the frame cannot hold is error 06043, and the allocation goes
// on with size 0.
#pragma once

#include <cstdint>
#include <memory>

#include "codegen/cgbase.h"
#include "core/carena.h"
#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

class TAsmList;
class tdef;

using ttemptypeset = tset<ttemptype, 1>;

// The free kind each kind becomes when released; tt_none for the kinds
// that cannot be requested.
extern const std::array<ttemptype, ttemptype_count> tfreetemptype;

// One block of the temporary area, owned by the allocator.
struct ttemprecord {
  // From the current routine's arena (core/carena.h): the blocks go with
  // the temporary generator, at the end of the routine.
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  ttemptype temptype = tt_none;
  bool fini = false;  // holds a managed value that must be finalised
  int8_t alignment = 0;
  int64_t pos = 0;  // offset from the frame register
  int64_t size = 0;
  tdef* def = nullptr;               // type of a managed temporary or local
  ttemprecord* next = nullptr;       // all blocks, the newest first
  ttemprecord* next_free = nullptr;  // the free list
};
using ptemprecord = ttemprecord*;

// The largest local area (and temporary) a frame can hold.
constexpr int64_t maxlocalsize = 0x7FFFFFF0;

class ttgobj : public TObject {
 public:
  // Empty lists, direction 1.
  ttgobj();
  // Frees every block.
  ~ttgobj() override;
  ttgobj(const ttgobj&) = delete;
  ttgobj& operator=(const ttgobj&) = delete;

  // --- virtual operations, in slot order
  // The central allocation: reuses a released block of the request's free
  // kind that fits, else extends the area; appends an allocation marker
  // and makes ref address the block.
  virtual void alloctemp(TAsmList& list, int64_t size, int32_t alignment, ttemptype temptype, tdef* def,
                         bool fini, treference& ref);
  // Releases the block at pos when its kind is one of kinds; merges it
  // with released neighbours.  Unknown positions and other kinds are left
  // alone.
  virtual void freetemp(TAsmList& list, treftemppos pos, ttemptypeset kinds);
  // Appends the release marker of a block.
  virtual void freetemphook(TAsmList& list, ptemprecord temp);
  // The first offset of the area; internal error 200204221 for an offset
  // on the wrong side of the frame register.  An odd offset moves one
  // further in the direction of growth.
  virtual void setfirsttemp(int64_t offset);
  // How far the frame register itself is off the alignment.
  virtual void setalignmentmismatch(int8_t amount);
  // A temporary of forcesize bytes with the type's alignment.
  virtual void gethltemp(TAsmList& list, tdef* def, int64_t forcesize, ttemptype temptype, treference& ref);
  // A temporary holding a managed value of the type.
  virtual void gethltempmanaged(TAsmList& list, tdef* def, ttemptype temptype, treference& ref);
  // A reference to the block: frame register plus the block's position.
  virtual void temp_to_ref(ptemprecord p, treference& ref) const;
  // Whether ref addresses a temporary.
  virtual bool istemp(const treference& ref) const;
  // Releases ref's block when it is a tt_normal temporary.
  virtual void ungetiftemp(TAsmList& list, const treference& ref);
  // A tt_persistent block for a local of that size and alignment.
  virtual void getlocal(TAsmList& list, int64_t size, int32_t alignment, tdef* def, treference& ref);

  // --- the other operations
  // Frees every block; offsets and the mismatch back to 0.
  void resettempgen();
  // The alignment clamped between the minimum and maximum alignment of
  // locals of the current settings, then alloctemp.
  void gettempinternal(TAsmList& list, int64_t size, int32_t alignment, ttemptype temptype, tdef* def,
                       bool fini, treference& ref);
  void gettemp(TAsmList& list, int64_t size, int32_t alignment, ttemptype temptype, treference& ref);
  void gettempmanaged(TAsmList& list, tdef* def, ttemptype temptype, treference& ref);
  // A local with the type's alignment.
  void getlocal(TAsmList& list, int64_t size, tdef* def, treference& ref);
  // Releases ref's block of any used kind.
  void ungettemp(TAsmList& list, const treference& ref);
  // Releases ref's block when it is a tt_persistent one.
  void ungetlocal(TAsmList& list, const treference& ref);
  // The size of ref's block, -1 when there is none.
  int64_t sizeoftemp(TAsmList& list, const treference& ref) const;
  // Gives ref's used block another kind; false for a free block or none.
  bool changetemptype(TAsmList& list, const treference& ref, ttemptype temptype);
  // The kind of ref's block (internal error 2007020810 for a tt_free one);
  // tt_none when there is none.
  ttemptype gettypeoftemp(const treference& ref) const;
  // Whether ref addresses the start of its block exactly; false for a
  // reference that is no temporary, internal error 2018042601 for a
  // position no block has.
  bool isstartoftemp(const treference& ref) const;

  ptemprecord free_list = nullptr;
  ptemprecord temp_list = nullptr;
  int32_t first_temp_offset = 0;
  int32_t last_temp_offset = 0;  // next free offset when growing upwards
  int32_t alignment_mismatch = 0;
  int8_t direction = 1;

 private:
  // Every change of a block's kind, keeping normal_temps.
  void set_temptype(ttemprecord& p, ttemptype temptype);
  // The blocks of temp_list of kind tt_normal: none means that a location
  // released after use (ungetiftemp) holds no temporary to free, and the
  // search of the list is left out.
  int32_t normal_temps = 0;

  ptemprecord find_block(treftemppos pos) const;
  void choose_end(const ttemprecord& p, int64_t adjusted, int64_t size, const ttemprecord* best,
                  bool bestatend, bool& fitatbegin, bool& fitatend) const;
  ptemprecord best_free_slot(int64_t size, int32_t alignment, ttemptype freetype, tdef* def, bool fini,
                             ptemprecord& bestprev, bool& bestatend) const;
  ptemprecord take_slot(ptemprecord best, ptemprecord bestprev, bool bestatend, int64_t size);
  ptemprecord new_block(int64_t& size, int32_t alignment);
  void unlink_free(ptemprecord p);
  // Merges the following block of temp_list into p.
  void merge_next(ptemprecord p);
};

// The class reference through which the routine driver makes the
// allocator; it starts as ttgobj and nothing replaces it in this build.
struct ttgobjclass {
  std::unique_ptr<ttgobj> (*create)();
  template <class D>
  static constexpr ttgobjclass class_of() {
    return {[]() -> std::unique_ptr<ttgobj> { return std::make_unique<D>(); }};
  }
};

// The allocator of the routine being compiled (owned by the routine
// driver), and the class reference.
struct ttgobjstate {
  ttgobj* tg = nullptr;
  ttgobjclass tgobjclass = ttgobjclass::class_of<ttgobj>();
};
extern ttgobjstate tgobjstate;
inline ttgobj*& tg = tgobjstate.tg;
inline ttgobjclass& tgobjclass = tgobjstate.tgobjclass;

// Releases the temporary of a memory location (tg->ungetiftemp); other
// locations are left alone.  Inline: most locations are no memory ones.
inline void location_freetemp(TAsmList& list, const tlocation& l) {
  if (is_refloc(l.loc)) tg->ungetiftemp(list, l.reference);
}

}  // namespace zrk
