/*
 * Evaluates constant integers over the joined signed and unsigned 64-bit ranges by testing bounds
 * before a wrapped result could escape. Sums and differences share two helpers, picked by the sign
 * of the right operand, which add or subtract a plain magnitude. Products, quotients and
 * remainders are computed on magnitudes and get their sign back afterwards. Overflow in an operand
 * carries through this arithmetic, while the bitwise operators and shifts work on the bits alone.
 */
#include "core/constexp.h"

#include "core/cutils.h"

namespace zrk {

namespace {

constexpr uint64_t smax = uint64_t(INT64_MAX);
constexpr uint64_t umax = UINT64_MAX;

Tconstexprint overflowed() {
  Tconstexprint r;
  r.overflow = true;
  return r;
}

Tconstexprint makesigned(uint64_t bits) { return Tconstexprint(bits, true); }
Tconstexprint makeunsigned(uint64_t bits) { return Tconstexprint(bits, false); }

// Negating in unsigned arithmetic is defined even for -2^63, whose magnitude 2^63 has no signed
// form.
uint64_t magnitude(const Tconstexprint& a) { return a.isnegative() ? 0 - a.uvalue : a.uvalue; }

// a plus the unsigned magnitude m.
Tconstexprint addmagnitude(const Tconstexprint& a, uint64_t m) {
  if (a.isnegative()) {
    // For a = -5 the limit is smax + 5, which yields exactly smax. The limit itself cannot wrap:
    // for -2^63 it is 2^64 - 1.
    if (m <= smax + magnitude(a)) return makesigned(a.uvalue + m);
    // The sum lies above the signed range; it always fits the unsigned one.
    return makeunsigned(m - magnitude(a));
  }
  // The first test keeps smax - a.uvalue from wrapping. With a = smax and m = 1 the signed form is
  // too small, and the next line returns unsigned 2^63.
  if (a.uvalue <= smax && m <= smax - a.uvalue) return makesigned(a.uvalue + m);
  if (m <= umax - a.uvalue) return makeunsigned(a.uvalue + m);
  return overflowed();
}

// a minus the unsigned magnitude m.
Tconstexprint subtractmagnitude(const Tconstexprint& a, uint64_t m) {
  if (a.isnegative() || a.uvalue <= smax) {
    // Distance to the signed minimum.
    const uint64_t room = a.uvalue + (uint64_t{1} << 63);
    // For a = -5 the room wraps to 2^63 - 5, for a = 3 it is 2^63 + 3. A larger m would pass below
    // -2^63.
    if (m <= room) return makesigned(a.uvalue - m);
    if (a.isnegative()) return overflowed();
  }
  // Only non-negative values get here. One within the signed range has already proved smaller than
  // m, so it falls through to the overflow at the end.
  if (a.uvalue >= m) return makeunsigned(a.uvalue - m);
  // a is unsigned above 2^63 - 1 and m greater still: the difference lies
  // above -2^63.
  if (a.uvalue > smax) return makesigned(0 - (m - a.uvalue));
  return overflowed();
}

}  // namespace

Tconstexprint::operator uint64_t() const {
  if (overflow)
    internalerrorproc(200706091);
  else if (isnegative())
    internalerrorproc(200706092);
  return uvalue;
}

Tconstexprint::operator int64_t() const {
  if (overflow)
    internalerrorproc(200706093);
  else if (!is_signed && uvalue > smax)
    internalerrorproc(200706094);
  return svalue();
}

Tconstexprint::operator double() const {
  if (overflow) internalerrorproc(200706095);
  return is_signed ? static_cast<double>(svalue()) : static_cast<double>(uvalue);
}

Tconstexprint operator+(const Tconstexprint& a, const Tconstexprint& b) {
  if (a.overflow || b.overflow) return overflowed();
  // Adding a negative number is subtracting its magnitude, which also covers b = -2^63.
  if (b.isnegative()) return subtractmagnitude(a, magnitude(b));
  return addmagnitude(a, b.uvalue);
}

Tconstexprint operator-(const Tconstexprint& a, const Tconstexprint& b) {
  if (a.overflow || b.overflow) return overflowed();
  if (b.isnegative()) return addmagnitude(a, magnitude(b));
  return subtractmagnitude(a, b.uvalue);
}

Tconstexprint operator-(const Tconstexprint& a) {
  if (a.overflow || (!a.is_signed && a.uvalue > smax)) return overflowed();
  // -(-2^63) is 2^63, which only the unsigned form holds.
  if (a.is_signed && a.svalue() == INT64_MIN) return makeunsigned(a.uvalue);
  return makesigned(0 - a.uvalue);
}

Tconstexprint operator*(const Tconstexprint& a, const Tconstexprint& b) {
  if (a.overflow || b.overflow) return overflowed();
  const uint64_t ma = magnitude(a), mb = magnitude(b);
  // Checks the product by division, before it can wrap: for 2^63 times 2, umax / 2 is 2^63 - 1,
  // less than 2^63, so it overflows. A zero mb is excluded first.
  if (mb != 0 && umax / mb < ma) return overflowed();
  const uint64_t p = ma * mb;
  // A negative operand times zero also takes this branch and gives a signed 0.
  if (a.isnegative() != b.isnegative()) {
    if (p > smax) return overflowed();
    return makesigned(0 - p);
  }
  return makeunsigned(p);
}

Tconstexprint operator/(const Tconstexprint& a, const Tconstexprint& b) {
  if (a.overflow || b.overflow) return overflowed();
  const uint64_t mb = magnitude(b);
  if (mb == 0) return overflowed();
  // Dividing magnitudes truncates toward zero, so -7 div 2 is 3 negated, -3. It also makes -2^63
  // div -1 an ordinary division giving unsigned 2^63.
  const uint64_t q = magnitude(a) / mb;
  if (a.isnegative() != b.isnegative()) {
    if (q > smax) return overflowed();
    return makesigned(0 - q);
  }
  return makeunsigned(q);
}

Tconstexprint operator%(const Tconstexprint& a, const Tconstexprint& b) {
  if (a.overflow || b.overflow) return overflowed();
  const uint64_t mb = magnitude(b);
  if (mb == 0) return overflowed();
  // The divisor's sign plays no part: -7 mod 2 gives -1 and 7 mod -2 gives 1.
  const uint64_t r = magnitude(a) % mb;
  return a.isnegative() ? makesigned(0 - r) : makeunsigned(r);
}

double realdivide(const Tconstexprint& a, const Tconstexprint& b) {
  if (a.overflow || b.overflow) internalerrorproc(200706096);
  // A double holds 53 significant bits, so larger operands may be rounded before the division.
  const double x = a.is_signed ? static_cast<double>(a.svalue()) : static_cast<double>(a.uvalue);
  const double y = b.is_signed ? static_cast<double>(b.svalue()) : static_cast<double>(b.uvalue);
  return x / y;
}

Tconstexprint operator&(const Tconstexprint& a, const Tconstexprint& b) {
  return Tconstexprint(a.uvalue & b.uvalue, a.is_signed || b.is_signed);
}

Tconstexprint operator|(const Tconstexprint& a, const Tconstexprint& b) {
  return Tconstexprint(a.uvalue | b.uvalue, a.is_signed || b.is_signed);
}

Tconstexprint operator^(const Tconstexprint& a, const Tconstexprint& b) {
  return Tconstexprint(a.uvalue ^ b.uvalue, a.is_signed || b.is_signed);
}

Tconstexprint operator<<(const Tconstexprint& a, const Tconstexprint& b) {
  // The mask keeps the count below 64, beyond which a C++ shift is undefined; a count of 65 shifts
  // by 1.
  return Tconstexprint(a.uvalue << (b.uvalue & 63), a.is_signed);
}

Tconstexprint operator>>(const Tconstexprint& a, const Tconstexprint& b) {
  // The shift is done on unsigned bits, so signed -1 shifted by 1 becomes 2^63 - 1.
  return Tconstexprint(a.uvalue >> (b.uvalue & 63), a.is_signed);
}

std::string tostr(const Tconstexprint& v) { return v.is_signed ? tostr(v.svalue()) : tostr(v.uvalue); }

}  // namespace zrk
