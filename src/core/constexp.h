// Compile-time integers: the integer type in which constant expressions are
// evaluated.  It covers -2^63 .. 2^64 - 1 (a 64-bit value read as signed or
// unsigned) and reports overflow in a flag instead of raising or wrapping.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>

namespace zrk {

struct Tconstexprint {
  bool overflow = false;   // the value is not meaningful
  bool is_signed = false;  // uvalue is read as a signed 64-bit number
  uint64_t uvalue = 0;     // the value bits

  constexpr Tconstexprint() = default;
  // Signed integer types give a signed value, unsigned ones an unsigned value.
  template <std::signed_integral T>
  constexpr Tconstexprint(T v) : is_signed(true), uvalue(static_cast<uint64_t>(static_cast<int64_t>(v))) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  constexpr Tconstexprint(T v) : is_signed(false), uvalue(v) {}
  // The value bits with the given reading.
  constexpr Tconstexprint(uint64_t bits, bool issigned) : is_signed(issigned), uvalue(bits) {}

  constexpr int64_t svalue() const { return static_cast<int64_t>(uvalue); }
  constexpr bool isnegative() const { return is_signed && svalue() < 0; }

  // The value bits.  An overflowed value is internal error 200706091 (to
  // uint64_t) or 200706093 (to int64_t); a negative one to uint64_t
  // 200706092; an unsigned one above 2^63 - 1 to int64_t 200706094.
  explicit operator uint64_t() const;
  explicit operator int64_t() const;
  // The value read per is_signed; an overflowed value is internal error 200706095.
  explicit operator double() const;
};

// Arithmetic honours the signedness of both operands; an overflowed operand,
// a result outside -2^63 .. 2^64 - 1 and a division by zero give an
// overflowed result (value 0, unsigned).  Sums and differences are signed
// when the result fits the signed range, else unsigned; products and
// quotients are unsigned for operands of equal sign, signed (and overflowed
// from a magnitude of 2^63 on) for operands of different signs.
Tconstexprint operator+(const Tconstexprint& a, const Tconstexprint& b);
Tconstexprint operator-(const Tconstexprint& a, const Tconstexprint& b);
Tconstexprint operator-(const Tconstexprint& a);
Tconstexprint operator*(const Tconstexprint& a, const Tconstexprint& b);
// Pascal `div`: quotient truncated toward zero.
Tconstexprint operator/(const Tconstexprint& a, const Tconstexprint& b);
// Pascal `mod`: the remainder takes the sign of the dividend.
Tconstexprint operator%(const Tconstexprint& a, const Tconstexprint& b);
// Pascal `/`: both values as doubles, divided (a zero divisor gives an
// infinity or NaN).  An overflowed operand is internal error 200706096.
double realdivide(const Tconstexprint& a, const Tconstexprint& b);

// Bitwise on the 64 bits; signed when either operand is signed; never overflowed.
Tconstexprint operator&(const Tconstexprint& a, const Tconstexprint& b);
Tconstexprint operator|(const Tconstexprint& a, const Tconstexprint& b);
Tconstexprint operator^(const Tconstexprint& a, const Tconstexprint& b);
// shl / shr: a's bits shifted (zero-filling) by b's value modulo 64; a's
// signedness is kept; never overflowed.
Tconstexprint operator<<(const Tconstexprint& a, const Tconstexprint& b);
Tconstexprint operator>>(const Tconstexprint& a, const Tconstexprint& b);

// Comparisons of the mathematical values, whatever the forms (unsigned
// 2^64 - 1 is greater than signed -1); the overflow flags are ignored.
// Inline: range checks and folding compare values at every constant node.
// Two negative values order as their bits do, as two non-negative ones do.
constexpr bool operator==(const Tconstexprint& a, const Tconstexprint& b) {
  return a.isnegative() == b.isnegative() && a.uvalue == b.uvalue;
}
constexpr std::strong_ordering operator<=>(const Tconstexprint& a, const Tconstexprint& b) {
  const bool an = a.isnegative(), bn = b.isnegative();
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.uvalue <=> b.uvalue;
}

// Decimal text, signed reading when is_signed is set (overflow ignored).
std::string tostr(const Tconstexprint& v);

}  // namespace zrk
