/*
 * Pins the arithmetic of Tconstexprint, a 64-bit integer constant that carries a signedness flag
 * and an overflow flag. S, U and OVF build operands, expectsame compares flag, form and value, and
 * show labels a failing case. Literal tables fix the exact form of chosen results, while a
 * pairwise run against 128-bit integers checks values, overflow and the forms that the value
 * forces. Conversions and real division report misuse through the global internalerrorproc, so the
 * tests of those paths swap in a recorder for the length of a scope.
 */
#include "core/constexp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/cutils.h"
#include "core/globtype.h"

using namespace zrk;

namespace {

// These three mark the edges where a result has to change form: a value above smax fits only the
// unsigned form, and nothing fits above umax.
constexpr uint64_t smax = uint64_t(INT64_MAX);
constexpr uint64_t p63 = uint64_t{1} << 63;
constexpr uint64_t umax = UINT64_MAX;

// The parameter type selects the constructor, so S(5) and U(5) hold the same number and differ
// only in is_signed.
Tconstexprint S(int64_t v) { return Tconstexprint(v); }
Tconstexprint U(uint64_t v) { return Tconstexprint(v); }
// Sets the flag by hand instead of provoking an overflow, so the rows on propagation do not depend
// on another operator working.
Tconstexprint OVF() {
  Tconstexprint r;
  r.overflow = true;
  return r;
}

// Same value, same form, same flag.
void expectsame(const Tconstexprint& got, const Tconstexprint& want, const std::string& what) {
  EXPECT_EQ(got.overflow, want.overflow) << what;
  // An expected overflow ends the comparison here; the arithmetic table checks the form and value
  // of such results on its own.
  if (want.overflow) return;
  EXPECT_EQ(got.is_signed, want.is_signed) << what;
  EXPECT_EQ(got.uvalue, want.uvalue) << what << ": got " << tostr(got) << ", want " << tostr(want);
}

// Spells out the form because tostr prints the same digits for S(5) and U(5).
std::string show(const Tconstexprint& v) {
  return v.overflow ? "ovf" : (v.is_signed ? "S(" : "U(") + tostr(v) + ")";
}

// Records the internal errors raised while it lives, instead of stopping.
struct InternalErrorRecorder {
  // Static because the lambda below captures nothing and so cannot reach an instance. Recorders
  // alive at the same time would share this one list.
  static inline std::vector<int32_t> numbers;
  // Initialized before the constructor body runs, so it holds the procedure that was active before
  // the swap.
  tinternalerrorproc saved = internalerrorproc;
  InternalErrorRecorder() {
    // The list outlives each recorder, so the numbers of an earlier one have to go first.
    numbers.clear();
    internalerrorproc = [](int32_t n) { numbers.push_back(n); };
  }
  // Runs on any exit from the scope, including the early return of a failed ASSERT, so a later
  // test finds the previous procedure in place.
  ~InternalErrorRecorder() { internalerrorproc = saved; }
};

}  // namespace

TEST(Constexprint, Construction) {
  Tconstexprint a = 5;
  EXPECT_TRUE(a.is_signed);
  Tconstexprint b = 5u;
  EXPECT_FALSE(b.is_signed);
  // The same 64 one-bits read as -1 in the signed form and as 2^64 - 1 in the unsigned form, where
  // isnegative is false.
  Tconstexprint c(umax, true);
  EXPECT_EQ(c.svalue(), -1);
  EXPECT_TRUE(c.isnegative());
  EXPECT_FALSE(U(umax).isnegative());
  EXPECT_FALSE(a.overflow || b.overflow || c.overflow);
}

// The expected form is part of each row: U(3) + U(4) gives S(7), while S(3) * S(4) gives U(12). A
// change that keeps the number but picks the other form fails here, though the comparison with
// 128-bit arithmetic would let it pass.
TEST(Constexprint, ArithmeticTable) {
  enum Op { add, sub, mul, dvd, mdl };
  struct Case {
    Tconstexprint a;
    Op op;
    Tconstexprint b;
    Tconstexprint result;
  } cases[] = {
      // Addition
      {S(-1), add, U(1), S(0)},
      {U(umax), add, U(1), OVF()},
      {S(INT64_MAX), add, S(1), U(p63)},
      {U(3), add, U(4), S(7)},
      {S(-5), add, S(-7), S(-12)},
      {S(INT64_MIN), add, S(-1), OVF()},
      {S(INT64_MIN), add, U(umax), S(INT64_MAX)},
      {S(-1), add, U(umax), U(umax - 1)},
      {U(umax), add, S(-1), U(umax - 1)},
      {U(p63), add, S(INT64_MIN), U(0)},
      {U(umax - 1), add, U(1), U(umax)},
      {OVF(), add, S(1), OVF()},
      {S(1), add, OVF(), OVF()},
      // Subtraction
      {U(p63), sub, U(1), U(smax)},
      {S(5), sub, S(7), S(-2)},
      {U(5), sub, U(7), S(-2)},
      {S(-5), sub, S(-7), S(2)},
      {U(0), sub, U(p63), S(INT64_MIN)},
      {U(0), sub, U(p63 + 1), OVF()},
      {S(INT64_MIN), sub, S(1), OVF()},
      {S(INT64_MAX), sub, S(-1), U(p63)},
      {U(umax), sub, S(-1), OVF()},
      {S(-1), sub, U(umax), OVF()},
      {U(umax), sub, U(umax), U(0)},
      {U(p63), sub, U(umax), S(-INT64_MAX)},
      {U(p63 + 1), sub, S(INT64_MAX), U(2)},
      {U(umax), sub, S(INT64_MAX), U(p63)},
      {OVF(), sub, S(1), OVF()},
      // Multiplication
      {S(3), mul, S(4), U(12)},
      {S(-3), mul, S(4), S(-12)},
      {S(3), mul, S(-4), S(-12)},
      {S(-3), mul, S(-4), U(12)},
      {U(uint64_t{1} << 32), mul, U(uint64_t{1} << 32), OVF()},
      {U(0xFFFFFFFF), mul, U(0xFFFFFFFF), U(0xFFFFFFFE00000001)},
      {S(-(int64_t{1} << 62)), mul, S(2), OVF()},  // -2^63 itself is flagged
      {S(-INT64_MAX), mul, S(1), S(-INT64_MAX)},
      {U(p63), mul, S(-1), OVF()},
      {S(INT64_MIN), mul, S(-1), U(p63)},
      {U(umax), mul, U(1), U(umax)},
      {U(p63), mul, U(2), OVF()},
      {S(-5), mul, S(0), S(0)},
      {U(0), mul, U(umax), U(0)},
      {OVF(), mul, S(0), OVF()},
      // div
      {S(-7), dvd, S(2), S(-3)},
      {S(7), dvd, S(-2), S(-3)},
      {S(-7), dvd, S(-2), U(3)},
      {S(7), dvd, S(2), U(3)},
      {S(7), dvd, S(0), OVF()},
      {U(0), dvd, U(0), OVF()},
      {U(umax), dvd, U(2), U(smax)},
      {S(INT64_MIN), dvd, S(-1), U(p63)},
      {S(INT64_MIN), dvd, S(2), S(-(int64_t{1} << 62))},
      {U(p63), dvd, S(-1), OVF()},
      {U(umax), dvd, S(-2), S(-INT64_MAX)},
      {OVF(), dvd, S(1), OVF()},
      // mod: the sign follows the dividend
      {S(-7), mdl, S(2), S(-1)},
      {S(7), mdl, S(-2), U(1)},
      {S(-7), mdl, S(-2), S(-1)},
      {S(7), mdl, S(2), U(1)},
      {S(7), mdl, S(0), OVF()},
      {U(umax), mdl, U(10), U(5)},
      {S(INT64_MIN), mdl, S(3), S(-2)},
      {U(umax), mdl, S(-1), U(0)},
      {S(1), mdl, OVF(), OVF()},
  };
  // Indexed by Op, so the order has to follow the enumerators.
  const char* names[] = {"+", "-", "*", "div", "mod"};
  for (const auto& c : cases) {
    Tconstexprint r;
    switch (c.op) {
      case add: r = c.a + c.b; break;
      case sub: r = c.a - c.b; break;
      case mul: r = c.a * c.b; break;
      case dvd: r = c.a / c.b; break;
      case mdl: r = c.a % c.b; break;
    }
    expectsame(r, c.result, show(c.a) + " " + names[c.op] + " " + show(c.b));
    // An overflowed result must also come back as unsigned zero, which expectsame does not look
    // at. That holds as well where the flag came in with an operand, as in OVF() + S(1).
    if (r.overflow) {
      EXPECT_FALSE(r.is_signed);
      EXPECT_EQ(r.uvalue, 0u);
    }
  }
}

// Negated values come out signed, except for INT64_MIN, whose magnitude 2^63 fits only the
// unsigned form. In the other direction U(p63) is flagged, even though -2^63 has a signed form.
TEST(Constexprint, Negation) {
  struct Case {
    Tconstexprint a, result;
  } cases[] = {
      {U(p63), OVF()},
      {U(umax), OVF()},
      {S(INT64_MIN), U(p63)},  // the exact value, in the unsigned form
      {U(5), S(-5)},
      {S(-5), S(5)},
      {U(smax), S(-INT64_MAX)},
      {S(0), S(0)},
      {U(0), S(0)},
      {OVF(), OVF()},
  };
  for (const auto& c : cases) expectsame(-c.a, c.result, "-" + show(c.a));
}

// Values and overflow of + - * div mod against exact 128-bit arithmetic.
TEST(Constexprint, AgreesWithExactArithmetic) {
  std::vector<Tconstexprint> values;
  // The last two sit around the square root of 2^63: the square of 3037000499 still fits the
  // signed range, while the square of -3037000500 exceeds it and fits only the unsigned form.
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{2}, int64_t{-2}, int64_t{7}, int64_t{-7},
                    INT64_MAX, INT64_MAX - 1, INT64_MIN, INT64_MIN + 1, int64_t{1} << 32, -(int64_t{1} << 32),
                    int64_t{1} << 62, -(int64_t{1} << 62), int64_t{3037000499}, int64_t{-3037000500}}) {
    values.push_back(S(v));
    // Nonnegative numbers enter in both forms, so the operators also meet equal values with
    // different flags.
    if (v >= 0) values.push_back(U(static_cast<uint64_t>(v)));
  }
  for (uint64_t v : {p63, p63 + 1, umax, umax - 1, uint64_t{0xFFFFFFFF}, uint64_t{1} << 33})
    values.push_back(U(v));
  using i128 = __int128;
  // Widens according to the form, so S(-1) becomes -1 and U(umax) becomes 2^64 - 1 although their
  // bits are the same.
  auto exact = [](const Tconstexprint& v) { return v.is_signed ? i128{v.svalue()} : i128{v.uvalue}; };
  // The range is the union of both forms: the lower bound comes from the signed one, the upper
  // bound from the unsigned one.
  const i128 lo = -(i128{1} << 63), hi = (i128{1} << 64) - 1;
  for (const auto& a : values)
    for (const auto& b : values) {
      const i128 x = exact(a), y = exact(b);
      const std::string what = show(a) + " , " + show(b);
      // A failed ASSERT returns from this lambda only, so the other checks of the pair still run.
      auto check = [&](const Tconstexprint& r, i128 want, bool ovf, const char* op) {
        ASSERT_EQ(r.overflow, ovf) << op << " " << what;
        if (ovf) return;
        ASSERT_TRUE(exact(r) == want) << op << " " << what << " gives " << show(r);
        // Negative results are signed, results above the signed range unsigned.
        if (want < 0) {
          ASSERT_TRUE(r.is_signed) << op << " " << what;
        }
        // From 0 to INT64_MAX either form passes here; the tables pin the form for such results.
        if (want > i128{INT64_MAX}) {
          ASSERT_FALSE(r.is_signed) << op << " " << what;
        }
      };
      check(a + b, x + y, x + y < lo || x + y > hi, "+");
      check(b + a, x + y, x + y < lo || x + y > hi, "+");
      check(a - b, x - y, x - y < lo || x - y > hi, "-");
      // Products and quotients of different signs reach only -(2^63 - 1).
      using u128 = unsigned __int128;
      // The magnitudes are multiplied unsigned because (2^64 - 1)^2 exceeds the signed 128-bit
      // maximum. The sign is put back afterwards.
      const u128 pm = u128(x < 0 ? -x : x) * u128(y < 0 ? -y : y);
      // Zero counts as nonnegative, so -5 * 0 sets pneg; pm is then 0, which fits and stays 0 when
      // negated.
      const bool pneg = (x < 0) != (y < 0);
      const bool pfit = pneg ? pm <= u128{smax} : pm <= u128{umax};
      // The 0 only fills the argument when the product does not fit: check returns before using
      // it, and an oversized pm is never converted to i128.
      check(a * b, pfit ? (pneg ? -i128(pm) : i128(pm)) : 0, !pfit, "*");
      // Zero divisors are taken out first because x / y would be undefined for them.
      if (y == 0) {
        EXPECT_TRUE((a / b).overflow);
        EXPECT_TRUE((a % b).overflow);
      } else {
        const i128 q = x / y;
        // A quotient of exactly -2^63 counts as overflow, so S(INT64_MIN) / S(1) is flagged
        // although its dividend is representable.
        check(a / b, q, q < -i128{INT64_MAX} || q > hi, "div");
        // The remainder is smaller in magnitude than the divisor, so it cannot overflow, and C++ %
        // gives it the dividend's sign, as the operator must.
        check(a % b, x % y, false, "mod");
      }
      // Comparisons follow the mathematical values.
      ASSERT_EQ(a == b, x == y) << what;
      ASSERT_EQ(a != b, x != y) << what;
      ASSERT_EQ(a < b, x < y) << what;
      ASSERT_EQ(a <= b, x <= y) << what;
      ASSERT_EQ(a > b, x > y) << what;
      ASSERT_EQ(a >= b, x >= y) << what;
    }
}

TEST(Constexprint, ComparisonsIgnoreFormAndOverflow) {
  EXPECT_TRUE(U(umax) > S(-1));
  // Equal bits are not enough: these two share all 64 of them but stand for 2^64 - 1 and -1.
  EXPECT_FALSE(U(umax) == S(-1));
  EXPECT_TRUE(U(5) == S(5));
  EXPECT_TRUE(S(-1) < U(0));
  EXPECT_TRUE(U(p63) > S(INT64_MAX));
  EXPECT_TRUE(S(INT64_MIN) < S(-1));
  Tconstexprint o = U(5);
  o.overflow = true;
  EXPECT_TRUE(o == U(5));
  EXPECT_TRUE(o == S(5));
}

TEST(Constexprint, BitOperationsAndShifts) {
  expectsame(S(-1) & U(0xFF), S(0xFF), "and");
  expectsame(U(1) | U(2), U(3), "or");
  expectsame(S(1) ^ U(3), S(2), "xor");
  // Unlike the arithmetic operators, the or does not pass on the overflow flag of its operand.
  expectsame(OVF() | U(2), U(2), "or of an overflowed value");
  // The count is taken modulo 64, so 65 shifts by 1.
  expectsame(U(1) << U(65), U(2), "shl modulo 64");
  expectsame(U(1) << S(63), U(p63), "shl");
  // The right shift is logical even in the signed form: -1 becomes 2^63 - 1, not -1 again.
  expectsame(S(-1) >> S(1), S(INT64_MAX), "shr fills with zeros");
  expectsame(S(-8) << U(1), S(-16), "shl keeps the signed form");
  expectsame(U(p63) >> U(63), U(1), "shr");
}

TEST(Constexprint, RealDivision) {
  EXPECT_EQ(realdivide(S(-1), U(2)), -0.5);
  // The literal rounds to 2^64, the nearest double, and so does the converted operand.
  EXPECT_EQ(realdivide(U(umax), U(1)), 18446744073709551615.0);
  EXPECT_EQ(realdivide(S(1), S(0)), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(realdivide(S(0), S(0))));
  // Needed only for the overflowed operand, which reports an internal error; the zero divisors
  // above give infinity or NaN instead.
  InternalErrorRecorder rec;
  realdivide(OVF(), S(1));
  EXPECT_EQ(InternalErrorRecorder::numbers, std::vector<int32_t>{200706096});
}

TEST(Constexprint, ConversionsAndTheirInternalErrors) {
  {
    // The recorder lets a failing conversion return, so one scope can collect the codes of several
    // misuses.
    InternalErrorRecorder rec;
    EXPECT_EQ(static_cast<uint64_t>(U(umax)), umax);
    EXPECT_EQ(static_cast<uint64_t>(S(5)), 5u);
    EXPECT_EQ(static_cast<int64_t>(S(-5)), -5);
    EXPECT_EQ(static_cast<int64_t>(U(smax)), INT64_MAX);
    EXPECT_EQ(static_cast<double>(S(-3)), -3.0);
    EXPECT_EQ(static_cast<double>(U(umax)), 18446744073709551615.0);
    // Checked before the misuses follow, so it shows that the conversions so far raised nothing.
    EXPECT_TRUE(InternalErrorRecorder::numbers.empty());

    (void)static_cast<uint64_t>(OVF());
    (void)static_cast<uint64_t>(S(-1));
    (void)static_cast<int64_t>(OVF());
    (void)static_cast<int64_t>(U(p63));
    (void)static_cast<double>(OVF());
    // In call order: an overflowed and a negative value to uint64_t, an overflowed and a too large
    // value to int64_t, and an overflowed value to double.
    EXPECT_EQ(InternalErrorRecorder::numbers,
              (std::vector<int32_t>{200706091, 200706092, 200706093, 200706094, 200706095}));
  }
  // With the default procedure the conversion stops with run-time error 255.
  testing::internal::CaptureStdout();
  // The recorder of the block above is gone and has put back the previous procedure, which prints
  // the number before it throws.
  EXPECT_THROW((void)static_cast<uint64_t>(S(-1)), ERunError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error 200706092\n");
}

TEST(Constexprint, ToStr) {
  EXPECT_EQ(tostr(S(-5)), "-5");
  EXPECT_EQ(tostr(U(umax)), "18446744073709551615");
  EXPECT_EQ(tostr(Tconstexprint(umax, true)), "-1");
  EXPECT_EQ(tostr(S(INT64_MIN)), "-9223372036854775808");
}
