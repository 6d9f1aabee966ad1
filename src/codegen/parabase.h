// Parameter locations: where a parameter or function result lives at a
// call (a chain of register and memory pieces), and the ordered parameter
// list of a routine.
#pragma once

#include <cstdint>
#include <memory>

#include "codegen/cgbase.h"
#include "core/cclasses.h"
#include "symbols/symtype.h"

namespace zrk {

// One piece of a parameter location.
struct TCGParaLocation {
  std::unique_ptr<TCGParaLocation> next;
  TCgSize size = OS_NO;
  tdef* def = nullptr;
  TCGLoc loc = LOC_INVALID;
  // Memory pieces: base register and displacement.
  TRegister reference_index = REG_NONE;
  int64_t reference_offset = 0;
  // Register pieces: shift (negative: shifted left by that many bits) and register.
  int8_t shiftval = 0;
  TRegister reg = REG_NONE;

  // The piece's own fields from another (the link to the next stays).
  void assign_fields(const TCGParaLocation& o) {
    size = o.size;
    def = o.def;
    loc = o.loc;
    reference_index = o.reference_index;
    reference_offset = o.reference_offset;
    shiftval = o.shiftval;
    reg = o.reg;
  }
};

class TCGPara {
 public:
  TCGPara() = default;
  ~TCGPara() = default;
  TCGPara(const TCGPara&) = delete;
  TCGPara& operator=(const TCGPara&) = delete;

  // Empty description.
  void init();
  // Releases the chain.
  void done() { reset(); }
  // Frees the chain; alignment, size and value size back to none.
  void reset();
  void resetiftemp() {
    if (temporary) reset();
  }
  // A copy of the chain and the fields (not the reference record).
  std::unique_ptr<TCGPara> getcopy() const;
  // Makes this a copy of src as getcopy (src may be this one).
  void assign(const TCGPara& src);
  // Appends a zeroed piece and returns it.
  TCGParaLocation* add_location();
  // Internal error 200408161 without a piece, 200408162 with more than one.
  void check_simple_location() const;
  int32_t location_count() const;
  // The first piece as a location record with the description's size
  // (internal error 200408205 without a piece, 2019050705 for the C
  // register kinds and any kind but void, register and memory).  A memory
  // piece gives [base + offset] with the description's alignment and no
  // temporary position.
  void get_location(tlocation& loc) const;
  void buildderef() { defderef.build(def); }
  void deref() { def = defderef.resolve_def(); }
  void qmuwrite(Tcompilerqmufile& f) const;
  void qmuload(Tcompilerqmufile& f);

  tdef* def = nullptr;
  std::unique_ptr<TCGParaLocation> location;
  int64_t value_size = 0;
  tderef defderef;
  int8_t alignment = 0;
  TCgSize size = OS_NO;
  bool temporary = false;

 private:
  // The fields but the chain and the reference record from another.
  void assign_fields(const TCGPara& o);
};

// The parameter symbols of a routine in parameter order (not owned).
class tparalist : public TJXObjectList {
 public:
  tparalist() : TJXObjectList(false) {}
  // Ascending parameter numbers.
  void sortparas();
};

}  // namespace zrk
