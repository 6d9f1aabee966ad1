/*
 * Stateless helpers that walk the item list, size a memory access and decide whether two accesses
 * can meet; access_place puts access_bytes' result into the places may_change compares.
 */
#include "optimize/aoptutils.h"

#include "codegen/cgobj.h"
#include "codegen/rgobj.h"
#include "optimize/aoptbase.h"

namespace zrk {

bool skiplabels(tai* hp, tai*& next) {
  // With nothing after hp, next stays on hp itself.
  next = hp;
  for (tai* p = hp->next_tai(); p; p = p->next_tai()) {
    if (!(is_skippable(p) || p->kind == ait_align || p->kind == ait_label)) {
      next = p;
      return true;
    }
    next = p;
  }
  return false;
}

trgobj* allocator_of(tregistertype t) {
  if (!cg || static_cast<size_t>(t) >= cg->allocators.size()) return nullptr;
  return cg->allocators[static_cast<size_t>(t)].get();
}

int64_t access_bytes(TRegister r, toppostfix pf) {
  // The postfix outranks the register's view: PF_B on a word register gives 1, not 4.
  switch (pf) {
    case PF_B:
    case PF_SB: return 1;
    case PF_H:
    case PF_SH: return 2;
    case PF_SW: return 4;
    default: break;
  }
  switch (getsubreg(r)) {
    case R_SUBD:
    case R_SUBMMS: return 4;
    case R_SUBQ:
    case R_SUBMMD: return 8;
    default: return 16;  // more than any single register moves
  }
}

namespace {

bool overlap(const tplace& a, const tplace& b) {
  // Ranges are half-open: 8 bytes at 8 and 8 at 16 only touch, since 16 < 16 fails.
  return a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

}  // namespace

bool may_change(const tplace& a, const tplace& b) {
  if (a.kind == tplacekind::got || b.kind == tplacekind::got) return false;
  if (a.kind != b.kind) return a.kind == tplacekind::based || b.kind == tplacekind::based;
  switch (a.kind) {
    // Offsets from different base registers can't be compared, so they count as a clash.
    case tplacekind::frame: return a.base != b.base || overlap(a, b);
    case tplacekind::symbol: return a.symbol == b.symbol && overlap(a, b);
    // Different identities may still give equal addresses, so offsets decide only when base, index
    // and mode all match.
    default: return a.base != b.base || a.index != b.index || a.mode != b.mode || overlap(a, b);
  }
}

}  // namespace zrk
