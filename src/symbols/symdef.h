// Definition classes: the storable definition base with registration, and
// the ordinal, floating-point, string and set definitions.  Definitions are
// created through the class-reference variables (corddef, cfloatdef,
// cstringdef, csetdef), which a back end may bind to its own classes.
//
// A created definition belongs to the table it was put in (see
// tstoreddef); one that is in no table belongs to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "core/constexp.h"
#include "core/globals.h"
#include "symbols/symtype.h"

namespace zrk {

class tstoreddef : public tdef {
 public:
  // Without doregister, or for a forward definition, the definition is
  // neither registered nor put in a table.  Otherwise, while the current
  // module compiles its interface, it is registered (and so put in a table)
  // at once; else it is only put in a table and registered on demand.
  tstoreddef(tdeftyp atyp, bool doregister);

  int64_t size() const override { return savesize; }
  // The natural alignment of the size, 1 for size 0.
  int32_t alignment() const override;
  void register_def() override;

  // Puts an unowned definition in the innermost table of symtablestack that
  // is neither a with nor an exception table.
  void maybe_put_in_symtable_stack();

  int64_t savesize = 0;
};

// ---------------------------------------------------------------------------
// Ordinal types.

enum tordtype : uint8_t {
  uvoid = 0,   // untyped
  u8bit,       // Byte
  u16bit,      // Word
  u32bit,      // DWord
  u64bit,      // QWord
  u128bit,     // UInt128
  s8bit,       // ShortInt
  s16bit,      // SmallInt
  s32bit,      // LongInt
  s64bit,      // Int64
  s128bit,     // Int128
  pasbool1,    // Boolean
  pasbool8,    // Boolean8
  pasbool16,   // Boolean16
  pasbool32,   // Boolean32
  pasbool64,   // Boolean64
  bool8bit,    // ByteBool
  bool16bit,   // WordBool
  bool32bit,   // LongBool
  bool64bit,   // QWordBool
  uchar,       // Char
  uwidechar,   // WideChar
  scurrency,   // Currency
  customint    // CustomRange: size from the range
};
constexpr int tordtype_count = customint + 1;

class torddef : public tstoreddef {
 public:
  static torddef* create(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister);

  std::string gettypename() const override;
  int64_t packedbitsize() const override;
  // The stored size of the kind (from the range for customint).
  void setsize();

  Tconstexprint low, high;
  tordtype ordtype;

 protected:
  torddef(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister);
};

// ---------------------------------------------------------------------------
// Floating-point types (float kinds are tfloattype: s32real Single,
// s64real Double, s80real Extended, sc80real CExtended, s64comp Comp,
// s64currency Currency, s128real Float128).

class tfloatdef : public tstoreddef {
 public:
  static tfloatdef* create(tfloattype t, bool doregister);

  std::string gettypename() const override;
  void setsize();

  tfloattype floattype;

 protected:
  tfloatdef(tfloattype t, bool doregister);
};

// ---------------------------------------------------------------------------
// String types.

enum tstringtype : uint8_t {
  st_shortstring = 0,
  st_longstring,
  st_ansistring,
  st_widestring,
  st_unicodestring
};

// Code page of wide and unicode strings (all targets are little-endian).
constexpr uint16_t CP_UTF16LE = 1200;

class tstringdef : public tstoreddef {
 public:
  static tstringdef* createshort(uint8_t l, bool doregister);
  static tstringdef* createlong(int64_t l, bool doregister);
  static tstringdef* createansi(uint16_t codepage, bool doregister);
  static tstringdef* createwide(bool doregister);
  static tstringdef* createunicode(bool doregister);

  std::string gettypename() const override;
  int32_t alignment() const override;

  uint16_t encoding;       // code page
  tstringtype stringtype;
  int64_t len;             // maximum length of short and long strings, else -1

 protected:
  tstringdef(tstringtype st, int64_t l, uint16_t codepage, bool doregister);
};

// ---------------------------------------------------------------------------
// Set types.

class tsetdef : public tstoreddef {
 public:
  // A set of the values low..high of def, laid out by the set allocation
  // of the current settings.
  static tsetdef* create(tdef* def, int64_t low, int64_t high, bool doregister);

  std::string gettypename() const override;
  // The natural alignment of the size, at most 8.
  int32_t alignment() const override;

  tdef* elementdef;  // none for the empty set
  int64_t setbase;   // the value of bit 0
  int64_t setmax;    // the highest value

 protected:
  tsetdef(tdef* def, int64_t low, int64_t high, bool doregister);
};

// ---------------------------------------------------------------------------
// Class-reference variables: the only way code creates these definitions.

struct torddefclass {
  torddef* (*create)(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister);
};
struct tfloatdefclass {
  tfloatdef* (*create)(tfloattype t, bool doregister);
};
struct tstringdefclass {
  tstringdef* (*createshort)(uint8_t l, bool doregister);
  tstringdef* (*createlong)(int64_t l, bool doregister);
  tstringdef* (*createansi)(uint16_t codepage, bool doregister);
  tstringdef* (*createwide)(bool doregister);
  tstringdef* (*createunicode)(bool doregister);
};
struct tsetdefclass {
  tsetdef* (*create)(tdef* def, int64_t low, int64_t high, bool doregister);
};

extern torddefclass corddef;
extern tfloatdefclass cfloatdef;
extern tstringdefclass cstringdef;
extern tsetdefclass csetdef;

}  // namespace zrk
