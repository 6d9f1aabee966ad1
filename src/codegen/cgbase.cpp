/*
 * Supplies the tables, the reset operations and the small algorithms that the code generator
 * shares. The resets clear a whole reference or location first and then fill in a few fields, so
 * stale data cannot leak from one use to the next. The superregister worklist keeps its live
 * entries in the first length slots of a larger buffer. The last two functions search for a
 * multiplier and a shift that replace division by a constant, widening the precision one bit per
 * round until the result is exact.
 */
#include "codegen/cgbase.h"

#include <algorithm>

#include "core/verbose.h"

namespace zrk {

// Indexed by the numeric value of TCGLoc, so an entry must move whenever the enumeration changes
// order.
const std::array<std::string_view, tcgloc_count> tcgloc2str = {
    "LOC_INVALID",  "LOC_VOID",    "LOC_CONST",    "LOC_JUMP",    "LOC_FLAGS", "LOC_REG",    "LOC_CREG",
    "LOC_FPUREG",   "LOC_CFPUREG", "LOC_MMXREG",   "LOC_CMMXREG", "LOC_MMREG", "LOC_CMMREG", "LOC_SSETREG",
    "LOC_CSSETREG", "LOC_SSETREF", "LOC_CSSETREF", "LOC_CREF",    "LOC_REF"};

const std::array<TCGLoc, 5> tvarregable2tcgloc = {LOC_VOID, LOC_CREGISTER, LOC_CFPUREGISTER, LOC_CMMREGISTER,
                                                  LOC_CREGISTER};

namespace {

// Indexed by topcmp. Exchanging operands mirrors a comparison and does not negate it: a GE b
// becomes b LE a, not LT, while EQ and NE map to themselves.
constexpr std::array<topcmp, topcmp_count> swapped_opcmp = {CMPOP_NONE, CMPOP_EQ,  CMPOP_LT, CMPOP_GT,
                                                            CMPOP_LE,   CMPOP_GE,  CMPOP_NE, CMPOP_UGE,
                                                            CMPOP_UGT,  CMPOP_ULE, CMPOP_ULT};

// A len of 0 or -1 never enters the loop and leaves the entry list empty; len then only marks the
// kind of shuffle.
tmmshuffle make_shuffle(int8_t len) {
  tmmshuffle s;
  s.len = len;
  for (int i = 1; i <= len; ++i) s.shuffles.push_back(static_cast<uint16_t>(i));
  return s;
}

const tmmshuffle shuffle_movescalar = make_shuffle(0);
const tmmshuffle shuffle_variable = make_shuffle(-1);
const tmmshuffle shuffle_2 = make_shuffle(2);
const tmmshuffle shuffle_4 = make_shuffle(4);
const tmmshuffle shuffle_8 = make_shuffle(8);
const tmmshuffle shuffle_16 = make_shuffle(16);
const tmmshuffle shuffle_32 = make_shuffle(32);

[[noreturn]] void division_by_zero() { throw ERunError(200, "Division by zero"); }

}  // namespace

topcmp swap_opcmp(topcmp op) { return swapped_opcmp[op]; }

// ---------------------------------------------------------------------------

void reference_reset(treference& ref, int32_t alignment, tvolatilityset volatility) {
  ref = treference{};
  // The record keeps the alignment in one byte, so 255 is the largest value it can hold.
  ref.alignment = static_cast<uint8_t>(alignment);
  ref.volatility = volatility;
}

void reference_reset_base(treference& ref, TRegister base, int32_t offset, treftemppos temp_position,
                          int32_t alignment, tvolatilityset volatility) {
  reference_reset(ref, alignment, volatility);
  ref.base = base;
  ref.offset = offset;
  ref.temp_position = temp_position;
}

void reference_reset_symbol(treference& ref, TAsmSymbol* sym, int32_t offset, int32_t alignment,
                            tvolatilityset volatility) {
  reference_reset(ref, alignment, volatility);
  ref.symbol = sym;
  ref.offset = offset;
}

bool references_equal(const treference& a, const treference& b) { return a == b; }

treference setalignment(const treference& ref, int32_t alignment) {
  treference r = ref;
  r.alignment = static_cast<uint8_t>(alignment);
  return r;
}

void location_reset_kind_error() { internalerror(2009020705); }

void location_reset_ref(tlocation& l, TCGLoc kind, TCgSize size, int32_t alignment,
                        tvolatilityset volatility) {
  l = blank_location;
  l.loc = kind;
  l.size = size;
  // The blank location's reference is a reset one already.
  l.reference.alignment = static_cast<uint8_t>(alignment);
  l.reference.volatility = volatility;
}

void location_reset_jump(tlocation& l, TAsmLabel* true_label, TAsmLabel* false_label) {
  l = blank_location;
  l.loc = LOC_JUMP;
  l.true_label = true_label;
  l.false_label = false_label;
}


// ---------------------------------------------------------------------------

const pmmshuffle mms_movescalar = &shuffle_movescalar;
const pmmshuffle mms_variable = &shuffle_variable;
const pmmshuffle mms_2 = &shuffle_2;
const pmmshuffle mms_4 = &shuffle_4;
const pmmshuffle mms_8 = &shuffle_8;
const pmmshuffle mms_16 = &shuffle_16;
const pmmshuffle mms_32 = &shuffle_32;

bool realshuffle(pmmshuffle shuffle) {
  if (!shuffle || shuffle->len <= 0) return false;
  return std::any_of(shuffle->shuffles.begin(), shuffle->shuffles.end(),
                     [](uint16_t e) { return (e >> 8) != (e & 0xFF); });
}

bool shufflescalar(pmmshuffle shuffle) { return shuffle && shuffle->len == 0; }

void removeshuffles(tmmshuffle& shuffle) {
  for (uint16_t& e : shuffle.shuffles) e = static_cast<uint16_t>(((e & 0xF0) >> 4) | (e & 0x0F));
}

// ---------------------------------------------------------------------------

void TSuperRegisterWorklist::init() {
  capacity = 0;
  capacity_step = 16;
  length = 0;
  buf.clear();
  buf.shrink_to_fit();
}

void TSuperRegisterWorklist::copyfrom(const TSuperRegisterWorklist& source) {
  capacity = source.capacity;
  capacity_step = source.capacity_step;
  length = source.length;
  buf = source.buf;
}

void TSuperRegisterWorklist::done() { init(); }

// The inline add comes here when length + 1 reaches capacity. The first add grows capacity from 0
// to 16 and the step to 32; the sixteenth finds length 16 and grows it to 48, then 112, 240 and
// 496, as the step stops doubling at 256.
void TSuperRegisterWorklist::grow_and_add(TSuperRegister s) {
  ++length;
  if (length >= capacity) {
    capacity = static_cast<uint16_t>(capacity + capacity_step);
    capacity_step = static_cast<uint16_t>(std::min(capacity_step * 2, 256));
    buf.resize(capacity);
  }
  buf[length - 1] = s;
}

bool TSuperRegisterWorklist::addnodup(TSuperRegister s) {
  // Only the first length slots are searched, since the buffer beyond them holds removed or unset
  // values.
  if (std::find(buf.begin(), buf.begin() + length, s) != buf.begin() + length) return false;
  add(s);
  return true;
}

void TSuperRegisterWorklist::deleteidx(uint16_t i) {
  if (i >= length) internalerror(200310144);
  buf[i] = buf[length - 1];
  --length;
}

TSuperRegister TSuperRegisterWorklist::readidx(uint16_t i) const {
  if (i >= length) internalerror(2005010601);
  return buf[i];
}

void TSuperRegisterWorklist::fail(int64_t nr) { internalerror(nr); }

// ---------------------------------------------------------------------------

void calc_divconst_magic_signed(int N, int64_t d, int64_t& magic, int32_t& shift) {
  const uint64_t two = uint64_t{1} << (N - 1);
  // Negating in unsigned arithmetic gives the lowest 64-bit number a magnitude too, where a signed
  // negation would overflow.
  const uint64_t ad = d < 0 ? uint64_t{0} - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  if (ad == 0) division_by_zero();
  const uint64_t t = two + (d < 0 ? 1 : 0);
  const uint64_t anc = t - 1 - t % ad;
  if (anc == 0) division_by_zero();
  int32_t p = N - 1;
  uint64_t q1 = two / anc, r1 = two - q1 * anc;
  uint64_t q2 = two / ad, r2 = two - q2 * ad;
  uint64_t delta;
  // Each round doubles both quotients and carries their remainders along. For N 32 and d 3 one
  // round suffices: q2 reaches 1431655765 and delta 2, which gives magic 0x55555556 and shift 0.
  do {
    ++p;
    q1 *= 2;
    r1 *= 2;
    if (r1 >= anc) {
      ++q1;
      r1 -= anc;
    }
    q2 *= 2;
    r2 *= 2;
    if (r2 >= ad) {
      ++q2;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  const uint64_t m = q2 + 1;
  magic = static_cast<int64_t>(d < 0 ? uint64_t{0} - m : m);
  shift = p - N;
}

void calc_divconst_magic_unsigned(int N, uint64_t d, uint64_t& magic, bool& add, int32_t& shift) {
  if (d == 0) division_by_zero();
  const uint64_t two = uint64_t{1} << (N - 1);
  const uint64_t mask = ~uint64_t{0} >> (64 - N);
  add = false;
  const uint64_t nc = mask - (mask - d + 1) % d;
  int32_t p = N - 1;
  uint64_t q1 = two / nc, r1 = two - q1 * nc;
  uint64_t q2 = (two - 1) / d, r2 = (two - 1) - q2 * d;
  uint64_t delta;
  do {
    ++p;
    // Comparing with nc - r1 instead of doubling r1 first keeps the test within 64 bits when N is
    // 64.
    if (r1 >= nc - r1) {
      q1 = 2 * q1 + 1;
      r1 = 2 * r1 - nc;
    } else {
      q1 = 2 * q1;
      r1 = 2 * r1;
    }
    if (r2 + 1 >= d - r2) {
      // Doubling q2 now would need more than N bits. The flag stands for that lost top bit, which
      // the mask at the end removes from magic: N 32 and d 7 give 0x24924925 with add set and
      // shift 3.
      if (q2 >= two - 1) add = true;
      q2 = 2 * q2 + 1;
      r2 = 2 * r2 + 1 - d;
    } else {
      if (q2 >= two) add = true;
      q2 = 2 * q2;
      r2 = 2 * r2 + 1;
    }
    delta = d - 1 - r2;
  } while (p < 2 * N && (q1 < delta || (q1 == delta && r1 == 0)));
  magic = (q2 + 1) & mask;
  shift = p - N;
}

}  // namespace zrk
