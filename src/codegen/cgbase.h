// The vocabulary every part of the code generator shares: operand size
// classes, location kinds, operation and comparison codes, the layout of a
// register code, memory references and locations, bit-field descriptors,
// vector shuffles, the superregister worklist of the register allocator and
// the magic numbers of division by a constant.  The operand size classes and
// the register codes are the assembler lists' (asmlist/rgbase.h).
//
// These are plain records: the reset operations clear a record completely
// before they fill it, so two records built the same way compare equal.
// This header stands below the assembler lists (which build on the
// references) and needs nothing of them but two class names, the size
// classes and the register codes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "asmlist/rgbase.h"
#include "core/globtype.h"
#include "core/settings.h"

namespace zrk {

class TAsmSymbol;
class TAsmLabel;
// The shift or extension of an index register; the AArch64 vocabulary
// (asmlist/cpubase.h) defines its members.
enum tshiftmode : uint8_t;

// ---------------------------------------------------------------------------
// Location kinds.  A kind with a C after LOC_ is the variant of the kind
// without it that the node code generators use for storage they chose.

enum TCGLoc : uint8_t {
  LOC_INVALID = 0,
  LOC_VOID,
  LOC_CONSTANT,
  LOC_JUMP,
  LOC_FLAGS,
  LOC_REGISTER,
  LOC_CREGISTER,
  LOC_FPUREGISTER,
  LOC_CFPUREGISTER,
  LOC_MMXREGISTER,
  LOC_CMMXREGISTER,
  LOC_MMREGISTER,
  LOC_CMMREGISTER,
  LOC_SUBSETREG,
  LOC_CSUBSETREG,
  LOC_SUBSETREF,
  LOC_CSUBSETREF,
  LOC_CREFERENCE,
  LOC_REFERENCE
};
constexpr int tcgloc_count = LOC_REFERENCE + 1;
using TCGLocSet = tset<TCGLoc, 4>;

// Whether a location of this kind is held in a register (integer, floating
// point or vector).
constexpr bool is_register_loc(TCGLoc l) {
  switch (l) {
    case LOC_REGISTER:
    case LOC_CREGISTER:
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER: return true;
    default: return false;
  }
}

// Short display names ("LOC_REG").
extern const std::array<std::string_view, tcgloc_count> tcgloc2str;
// The reference kinds, and every other kind.
constexpr TCGLocSet tcgrefloc = {LOC_CREFERENCE, LOC_REFERENCE};
constexpr bool is_refloc(TCGLoc l) { return tcgrefloc.contains(l); }
// Location of each register-variable kind, indexed in declaration order:
// none, integer register, floating-point register, vector register, address.
extern const std::array<TCGLoc, 5> tvarregable2tcgloc;

// Kinds of temporaries; a used kind becomes its free kind when released
// (tfreetemptype).
enum ttemptype : uint8_t {
  tt_none = 0,
  tt_free,              // released, reusable
  tt_normal,            // ordinary temporary
  tt_persistent,        // only ungettemp and ungetlocal release it; for locals
  tt_noreuse,           // never placed in a reused block
  tt_freenoreuse,       // released no-reuse block; never handed out again
  tt_regallocator,      // reuses only released tt_regallocator blocks
  tt_freeregallocator,  // released tt_regallocator block
};
constexpr int ttemptype_count = tt_freeregallocator + 1;

inline constexpr std::array<const char*, ttemptype_count> temptype2str = {
    "tt_none",    "tt_free",        "tt_normal",       "tt_persistent",
    "tt_noreuse", "tt_freenoreuse", "tt_regallocator", "tt_freeregallocator"};


// ---------------------------------------------------------------------------
// Operation and comparison codes.

enum topcg : uint8_t {
  OPCG_NONE = 0,
  OPCG_MOVE,
  OPCG_ADD,
  OPCG_AND,
  OPCG_UDIV,
  OPCG_SDIV,
  OPCG_SMUL,
  OPCG_UMUL,
  OPCG_NEG,  // unary
  OPCG_NOT,  // unary
  OPCG_OR,
  OPCG_SAR,
  OPCG_SHL,
  OPCG_SHR,
  OPCG_SUB,
  OPCG_XOR,
  OPCG_ROL,  // no AArch64 instruction
  OPCG_ROR
};
constexpr int topcg_count = OPCG_ROR + 1;
using topcgs = tset<topcg, 4>;
// The operations the register-register-register form may swap.
constexpr topcgs commutativeops = {OPCG_MOVE, OPCG_ADD, OPCG_AND, OPCG_SMUL, OPCG_UMUL, OPCG_OR, OPCG_XOR};

enum topcmp : uint8_t {
  CMPOP_NONE = 0,
  CMPOP_EQ,
  CMPOP_GT,  // signed
  CMPOP_LT,
  CMPOP_GE,
  CMPOP_LE,
  CMPOP_NE,
  CMPOP_ULE,  // unsigned
  CMPOP_ULT,
  CMPOP_UGE,
  CMPOP_UGT
};
constexpr int topcmp_count = CMPOP_UGT + 1;
// The comparison that holds when the two operands are exchanged.
topcmp swap_opcmp(topcmp op);

// ---------------------------------------------------------------------------
// Memory references.

// How the symbol part of a reference is addressed.
enum trefaddr : uint8_t {
  addr_no = 0,    // absolute
  addr_full = 1,  // the full address (symbol operands)
  addr_pic = 2,   // position-independent form (b, bl and literal ldr)
  addr_pic_no_got = 3,
  addr_page = 4,          // the symbol's page (adrp)
  addr_pageoffset = 5,    // its offset within the page
  addr_gotpage = 6,       // the page of its GOT entry
  addr_gotpageoffset = 7  // the GOT entry's offset within its page
};

// Addressing of the base register.
enum taddressmode : uint8_t { AM_OFFSET = 0, AM_PREINDEXED = 1, AM_POSTINDEXED = 2 };

enum tvolatility : uint8_t { vol_read = 0, vol_write = 1 };
// A set of tvolatility in one byte: it is part of every reference, which
// is copied with every location and operand.
class tvolatilityset {
 public:
  constexpr tvolatilityset() = default;
  constexpr tvolatilityset(std::initializer_list<tvolatility> elems) {
    for (tvolatility e : elems) include(e);
  }
  constexpr bool contains(tvolatility e) const { return (bits_ >> e) & 1u; }
  constexpr void include(tvolatility e) { bits_ = static_cast<uint8_t>(bits_ | (1u << e)); }
  constexpr void exclude(tvolatility e) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << e)); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr uint64_t bits() const { return bits_; }
  constexpr bool operator==(const tvolatilityset&) const = default;

 private:
  uint8_t bits_ = 0;
};

// Position of the stack temporary a reference addresses.
struct treftemppos {
  int64_t val = 0;
  bool operator==(const treftemppos&) const = default;
};
// No temporary: the lowest 64-bit number, which no temporary can have.
constexpr treftemppos ctempposinvalid{INT64_MIN};

// The 8-byte fields come first and the byte fields last, so the record has
// no padding inside (it is copied with every location and operand).
struct treference {
  int64_t offset = 0;
  TAsmSymbol* symbol = nullptr;           // added
  TAsmSymbol* relative_symbol = nullptr;  // subtracted
  treftemppos temp_position = ctempposinvalid;
  TRegister base = REG_NONE;
  TRegister index = REG_NONE;
  tvolatilityset volatility;
  trefaddr address_kind = addr_no;
  uint8_t selector = 0;
  uint8_t shift_amount = 0;  // of the index
  taddressmode index_mode = AM_OFFSET;
  tshiftmode shift_kind{};
  uint8_t alignment = 0;  // bytes known for the address, 0 unknown
  bool operator==(const treference&) const = default;
};

void reference_reset(treference& ref, int32_t alignment, tvolatilityset volatility);
void reference_reset_base(treference& ref, TRegister base, int32_t offset, treftemppos temp_position,
                          int32_t alignment, tvolatilityset volatility);
void reference_reset_symbol(treference& ref, TAsmSymbol* sym, int32_t offset, int32_t alignment,
                            tvolatilityset volatility);
// Every field equal.
bool references_equal(const treference& a, const treference& b);
treference setalignment(const treference& ref, int32_t alignment);

// ---------------------------------------------------------------------------
// Bit fields and locations.

// A bit field inside a register.
struct tsubsetregister {
  TRegister holder_reg = REG_NONE;
  uint8_t start_bit = 0;   // the field's lowest bit
  uint8_t bit_length = 0;  // 1 to 64
  TCgSize holder_size = OS_NO;
  bool operator==(const tsubsetregister&) const = default;
};

// A bit field in memory.
struct tsubsetreference {
  treference ref;                      // the first byte holding the field
  TRegister bit_index_reg = REG_NONE;  // a run-time bit offset added to ref
  uint8_t start_bit = 0;               // without bit_index_reg
  uint8_t bit_length = 0;
  bool operator==(const tsubsetreference&) const = default;
};

// Where a computed value lives.  The fields after loc and size belong to
// the kinds named in their comments; a reset clears them all, so the
// fields a kind does not use read as zero.  The bit-field reference and
// the memory reference share their storage (no location is both; the
// bit-field reference starts with its memory reference), which keeps the
// record that every node carries, clears and copies small: only the kind's
// own one of the two may be read or written.
struct tlocation {
  TCGLoc loc = LOC_INVALID;
  TCgSize size = OS_NO;
  uint8_t flags_condition = 0;      // LOC_FLAGS: an AArch64 tresflags
  TRegister reg = REG_NONE;         // the register kinds
  int64_t value = 0;                // LOC_CONSTANT
  TAsmLabel* true_label = nullptr;  // LOC_JUMP
  TAsmLabel* false_label = nullptr;
  TRegister reg_high = REG_NONE;  // the high half of a register pair
  tsubsetregister subset_reg;     // LOC_SUBSETREG, LOC_CSUBSETREG
  union {
    tsubsetreference subset_ref;  // LOC_SUBSETREF, LOC_CSUBSETREF
    treference reference;         // LOC_REFERENCE, LOC_CREFERENCE
  };
  constexpr tlocation() : subset_ref{} {}
  // Every field equal (the shared storage as the bit-field reference,
  // which covers the memory reference).
  bool operator==(const tlocation& o) const {
    return loc == o.loc && size == o.size && flags_condition == o.flags_condition && reg == o.reg &&
           value == o.value && true_label == o.true_label && false_label == o.false_label &&
           reg_high == o.reg_high && subset_reg == o.subset_reg && subset_ref == o.subset_ref;
  }
};

// Copied over a location to clear it: one block copy, where a fresh
// temporary would be built first and then copied.  It is defined in
// cgutils.cpp, apart from the resets: seeing its contents, the compiler
// turns the copy into a string store, which costs about half as much again.
extern const tlocation blank_location;

// Internal error 2009020705 (kept out of line).
[[noreturn]] void location_reset_kind_error();
// Clears the record and sets the kind and size; internal error 2009020705
// for the jump and reference kinds, which have resets of their own.
// Inline: asked for by most nodes and many code generator helpers.
inline void location_reset(tlocation& l, TCGLoc kind, TCgSize size) {
  if (kind == LOC_JUMP || is_refloc(kind)) [[unlikely]]
    location_reset_kind_error();
  l = blank_location;
  l.loc = kind;
  l.size = size;
}
// kind LOC_REFERENCE or LOC_CREFERENCE.
void location_reset_ref(tlocation& l, TCGLoc kind, TCgSize size, int32_t alignment,
                        tvolatilityset volatility);
void location_reset_jump(tlocation& l, TAsmLabel* true_label, TAsmLabel* false_label);
// Inline: one block copy, asked for nearly every node.
inline void location_copy(tlocation& dest, const tlocation& source) { dest = source; }

// ---------------------------------------------------------------------------
// Vector shuffles: len entries numbered from 1, the high byte of an entry
// naming a source element and the low byte the destination.  A null
// shuffle pointer means no shuffle.

struct tmmshuffle {
  int8_t len = 0;
  std::vector<uint16_t> shuffles;  // entry i is shuffles[i - 1]
};
using pmmshuffle = const tmmshuffle*;

// The predefined shuffles: a scalar move (len 0), the variable shuffle
// (len -1) and the shuffles of 2 to 32 elements whose entry i holds i.
extern const pmmshuffle mms_movescalar;
extern const pmmshuffle mms_variable;
extern const pmmshuffle mms_2;
extern const pmmshuffle mms_4;
extern const pmmshuffle mms_8;
extern const pmmshuffle mms_16;
extern const pmmshuffle mms_32;

// Whether some entry moves an element elsewhere (false for none or len <= 0).
bool realshuffle(pmmshuffle shuffle);
bool shufflescalar(pmmshuffle shuffle);
// Folds each entry's two nibbles into one (applied to a copy once a load has
// done the reordering).
void removeshuffles(tmmshuffle& shuffle);

// The shuffle to pass on once a load has done the reordering: a copy with
// the reordering removed, or the shuffle itself when it reorders nothing.
struct tpassedshuffle {
  explicit tpassedshuffle(pmmshuffle shuffle) {
    if (realshuffle(shuffle)) {
      copy = *shuffle;
      removeshuffles(copy);
      passed = &copy;
    } else {
      passed = shuffle;
    }
  }
  tpassedshuffle(const tpassedshuffle&) = delete;
  tpassedshuffle& operator=(const tpassedshuffle&) = delete;
  tmmshuffle copy;
  pmmshuffle passed = nullptr;
};

// ---------------------------------------------------------------------------
// The register allocator's work list of superregister numbers.  Removals do
// not keep the order.

class TSuperRegisterWorklist {
 public:
  TSuperRegisterWorklist() { init(); }
  TSuperRegisterWorklist(const TSuperRegisterWorklist& source) { copyfrom(source); }
  TSuperRegisterWorklist& operator=(const TSuperRegisterWorklist& source) {
    if (this != &source) copyfrom(source);
    return *this;
  }

  // Empty: capacity 0, growth step 16, no buffer.
  void init();
  void copyfrom(const TSuperRegisterWorklist& source);
  void done();
  void add(TSuperRegister s) {
    if (length + 1 < capacity)
      buf[length++] = s;
    else
      grow_and_add(s);
  }
  // Adds unless present; returns whether it added.
  bool addnodup(TSuperRegister s);
  void clear() { length = 0; }
  // Moves the last entry into slot i (internal error 200310144 for i not
  // below length).
  void deleteidx(uint16_t i);
  // Internal error 2005010601 for i not below length.
  TSuperRegister readidx(uint16_t i) const;
  // Removes and returns the last entry (internal error 200310142 when empty).
  TSuperRegister get() {
    if (length == 0) fail(200310142);
    return buf[--length];
  }
  // Removes s when present; returns whether it was found.
  bool Delete(TSuperRegister s) {
    for (uint16_t i = 0; i < length; ++i)
      if (buf[i] == s) {
        buf[i] = buf[--length];
        return true;
      }
    return false;
  }

  uint16_t capacity = 0;
  uint16_t capacity_step = 16;
  uint16_t length = 0;
  std::vector<TSuperRegister> buf;  // capacity entries once grown

 private:
  void grow_and_add(TSuperRegister s);
  // The internal error nr (kept out of line).
  [[noreturn]] static void fail(int64_t nr);
};

// ---------------------------------------------------------------------------
// Magic numbers of division by a constant for N-bit words (N 32 or 64).

// |d| >= 2.
void calc_divconst_magic_signed(int N, int64_t d, int64_t& magic, int32_t& shift);
// d >= 1.
void calc_divconst_magic_unsigned(int N, uint64_t d, uint64_t& magic, bool& add, int32_t& shift);

}  // namespace zrk
