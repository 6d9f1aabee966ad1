/*
 * Keeps the chain of pieces that tells where a parameter or result lives: building, copying,
 * checking and storing it, and ordering a routine's parameters by number. A description owns its
 * first piece and each piece owns the next; copies and loads append at the tail, so the order is
 * kept. qmuwrite and qmuload must agree field by field on the layout. After a load, def is valid
 * only once deref() has resolved the reference record.
 */
#include "codegen/parabase.h"

#include "core/verbose.h"
#include "symbols/symsym.h"

namespace zrk {

void TCGPara::init() {
  def = nullptr;
  location.reset();
  value_size = 0;
  alignment = 0;
  size = OS_NO;
  temporary = false;
}

// Leaves def and temporary as they were, unlike init. The move detaches the tail before the old
// head is freed, so each step destroys exactly one piece.
void TCGPara::reset() {
  // One piece at a time, so that a long chain does not recurse.
  while (location) location = std::move(location->next);
  alignment = 0;
  size = OS_NO;
  value_size = 0;
}

std::unique_ptr<TCGPara> TCGPara::getcopy() const {
  auto c = std::make_unique<TCGPara>();
  for (const TCGParaLocation* p = location.get(); p; p = p->next.get()) c->add_location()->assign_fields(*p);
  c->assign_fields(*this);
  return c;
}

void TCGPara::assign(const TCGPara& src) {
  // Copying before the reset is what lets src be this object; resetting first would empty the
  // source. The fields are assigned last because reset clears three of them.
  std::unique_ptr<TCGPara> c = src.getcopy();
  reset();
  location = std::move(c->location);
  assign_fields(*c);
}

void TCGPara::assign_fields(const TCGPara& o) {
  alignment = o.alignment;
  size = o.size;
  value_size = o.value_size;
  def = o.def;
  temporary = o.temporary;
}

TCGParaLocation* TCGPara::add_location() {
  // Walks the links rather than the pieces, so an empty chain needs no case of its own.
  std::unique_ptr<TCGParaLocation>* slot = &location;
  while (*slot) slot = &(*slot)->next;
  *slot = std::make_unique<TCGParaLocation>();
  return slot->get();
}

int32_t TCGPara::location_count() const {
  int32_t n = 0;
  for (const TCGParaLocation* p = location.get(); p; p = p->next.get()) ++n;
  return n;
}

void TCGPara::check_simple_location() const {
  if (!location) internalerror(200408161);
  if (location->next) internalerror(200408162);
}

void TCGPara::get_location(tlocation& loc) const {
  if (!location) internalerror(200408205);
  loc = tlocation{};
  loc.loc = location->loc;
  loc.size = size;
  switch (location->loc) {
    case LOC_VOID: break;
    case LOC_REGISTER:
    case LOC_FPUREGISTER:
    case LOC_MMREGISTER: loc.reg = location->reg; break;
    case LOC_REFERENCE:
      // The cleared reference keeps the invalid temporary position, so
      // that it never names the first stack temporary.
      loc.reference.base = location->reference_index;
      loc.reference.offset = location->reference_offset;
      loc.reference.alignment = static_cast<uint8_t>(alignment);
      break;
    default: internalerror(2019050705);
  }
}

// Neither temporary nor a piece's def is stored. A void piece ends after its size and kind, which
// is the two-byte minimum the loader counts on.
void TCGPara::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(static_cast<uint8_t>(alignment));
  f.putbyte(size);
  f.putint64(value_size);
  f.putderef(defderef);
  f.putbyte(static_cast<uint8_t>(location_count()));
  for (const TCGParaLocation* p = location.get(); p; p = p->next.get()) {
    f.putbyte(p->size);
    f.putbyte(p->loc);
    if (p->loc == LOC_VOID) continue;
    if (is_register_loc(p->loc)) {
      f.putbyte(static_cast<uint8_t>(p->shiftval));
      f.putdword(p->reg);
    } else if (p->loc == LOC_REFERENCE) {
      f.putdword(p->reference_index);
      f.putint64(p->reference_offset);
    } else {
      internalerror(2010053115);
    }
  }
}

void TCGPara::qmuload(Tcompilerqmufile& f) {
  reset();
  alignment = static_cast<int8_t>(f.getbyte());
  size = static_cast<TCgSize>(f.getenumbyte(tcgsize_count));
  value_size = f.getint64();
  f.getderef(defderef);
  // Every piece takes at least two bytes.
  const int32_t count = f.getcount8(2);
  for (int32_t i = 0; i < count && !f.error; ++i) {
    TCGParaLocation* p = add_location();
    p->size = static_cast<TCgSize>(f.getenumbyte(tcgsize_count));
    p->loc = static_cast<TCGLoc>(f.getenumbyte(tcgloc_count));
    if (p->loc == LOC_VOID) continue;
    if (is_register_loc(p->loc)) {
      p->shiftval = static_cast<int8_t>(f.getbyte());
      p->reg = static_cast<TRegister>(f.getdword());
    } else if (p->loc == LOC_REFERENCE) {
      p->reference_index = static_cast<TRegister>(f.getdword());
      p->reference_offset = f.getint64();
    } else {
      // A kind no writer produces: the file is damaged.
      f.error = true;
    }
  }
}

void tparalist::sortparas() {
  // The list holds parameters only (the comparison sees them as list items).
  sort([](TObject* a, TObject* b) {
    // Numbers 10 and 30 give -20, which puts a first.
    return int32_t{static_cast<tparavarsym*>(a)->paranr} - int32_t{static_cast<tparavarsym*>(b)->paranr};
  });
}

}  // namespace zrk
