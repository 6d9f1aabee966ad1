// The stack temporaries of the routine being compiled.
//
// completed with register allocator work: for now only the interface the
// low-level code generator and the parameter manager call, with
// placeholder bodies.
#pragma once

#include <cstdint>

#include "codegen/cgbase.h"
#include "core/cclasses.h"

namespace zrk {

class TAsmList;
class tdef;

enum ttemptype : uint8_t {
  tt_none = 0,
  tt_free,
  tt_normal,
  tt_persistent,  // released only by ungettemp or ungetlocal
  tt_noreuse,
  tt_freenoreuse,
  tt_regallocator,
  tt_freeregallocator
};

class ttgobj : public TObject {
 public:
  // completed with register allocator work: the placeholders leave ref
  // as it is.
  void gettemp(TAsmList& /*list*/, int64_t /*size*/, int8_t /*alignment*/, ttemptype /*temptype*/,
               treference& /*ref*/) {}
  virtual void gethltemp(TAsmList& /*list*/, tdef* /*def*/, int64_t /*forcesize*/, ttemptype /*temptype*/,
                         treference& /*ref*/) {}
  void ungettemp(TAsmList& /*list*/, const treference& /*ref*/) {}
  virtual void ungetiftemp(TAsmList& /*list*/, const treference& /*ref*/) {}
};

// The allocator of the routine being compiled (none outside a routine).
// completed with register allocator work
inline ttgobj* tg = nullptr;

}  // namespace zrk
