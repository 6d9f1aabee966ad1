// Operators at every integer width, run under qemu: wrap-around at the
// signed and unsigned edges, constants on either side, comparisons against
// registers and constants (the lowest value of each width included), and
// booleans evaluated short-circuit and completely.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ngfixture.h"

namespace zrk::ngtest {
namespace {

// One integer width: its type, and how a 64-bit pattern reads in it.
struct twidth {
  // Appears in the failure messages, so a failing case shows which width it came from.
  const char* name;
  int bytes;
  bool sign;
};

// The order is a contract with type_of, which finds the tdef by an element's position in this
// array. A width added or moved here needs the same change in the list there.
const twidth widths[] = {{"s8", 1, true},  {"u8", 1, false},  {"s16", 2, true}, {"u16", 2, false},
                         {"s32", 4, true}, {"u32", 4, false}, {"s64", 8, true}, {"u64", 8, false}};

// The value of bits in the width, extended to 64 bits as x0 holds it.
uint64_t wrap(const twidth& w, uint64_t bits) {
  // Eight bytes fill the register, so there is nothing to extend.
  if (w.bytes == 8) return bits;
  // Moves the width's top bit up to bit 63, so that the shift back down fills the upper bits. With
  // 0x80 and one byte the shift is 56: s8 gives 0xFFFFFFFFFFFFFF80 by the arithmetic shift, u8
  // gives 0x80 by the logical one.
  const int shift = 64 - 8 * w.bytes;
  return w.sign ? static_cast<uint64_t>(static_cast<int64_t>(bits << shift) >> shift)
                : (bits << shift) >> shift;
}

// Only the sign bit is set, then extended: s8 takes 1 << 7 and yields -128. Unsigned widths start
// at 0.
int64_t lowest(const twidth& w) {
  return w.sign ? static_cast<int64_t>(wrap(w, uint64_t{1} << (8 * w.bytes - 1))) : 0;
}
// s8 yields 127 and u8 255. For u64 the all-ones pattern comes back as -1, so callers cast to
// uint64_t before using it as an operand.
int64_t highest(const twidth& w) {
  return static_cast<int64_t>(w.sign ? wrap(w, (uint64_t{1} << (8 * w.bytes - 1)) - 1)
                                     : wrap(w, ~uint64_t{0}));
}

class OperatorRun : public NodegenRunTest {
 protected:
  // Takes the index from the address of w, so w must be a reference to an element of widths; a
  // copy would give a meaningless index.
  tdef* type_of(const twidth& w) {
    const std::vector<tdef*> t = {s8, u8, s16, u16, s32, u32, s64, u64};
    return t[static_cast<size_t>(&w - widths)];
  }
  // Edge operands of the width.
  std::vector<uint64_t> edges(const twidth& w) {
    // Values are already extended as wrap leaves them, ready to pass in a register. Some coincide:
    // for unsigned widths lowest is 0 and highest equals the all-ones entry, which merely repeats
    // a call.
    return {0,
            1,
            wrap(w, ~uint64_t{0}),
            static_cast<uint64_t>(lowest(w)),
            static_cast<uint64_t>(highest(w)),
            wrap(w, 0x5A5A5A5A5A5A5A5Aull),
            wrap(w, 7)};
  }
};

struct tarith {
  tnodetype kind;
  // Works on full 64-bit patterns, and the test wraps the result. That suits these operators
  // because the low bits of their results depend only on the low bits of the operands, whatever
  // the sign.
  std::function<uint64_t(uint64_t, uint64_t)> op;
};

const std::vector<tarith> arithmetic = {{addn, [](uint64_t a, uint64_t b) { return a + b; }},
                                        {subn, [](uint64_t a, uint64_t b) { return a - b; }},
                                        {muln, [](uint64_t a, uint64_t b) { return a * b; }},
                                        {andn, [](uint64_t a, uint64_t b) { return a & b; }},
                                        {orn, [](uint64_t a, uint64_t b) { return a | b; }},
                                        {xorn, [](uint64_t a, uint64_t b) { return a ^ b; }}};

TEST_F(OperatorRun, ArithmeticWrapsAtEveryWidth) {
  std::vector<texpected> expect;
  for (const twidth& w : widths) {
    tdef* t = type_of(w);
    for (const tarith& a : arithmetic) {
      const std::string regs = add_expression(binop(a.kind, load(reg_param(0, t)), load(reg_param(1, t))));
      const std::string cright =
          add_expression(binop(a.kind, load(reg_param(0, t)), ordconst(highest(w), t)));
      // A constant on the left matters most for subn, which does not commute. In s8 the constant
      // is -125, and -125 - 127 = -252 wraps to 4.
      const std::string cleft =
          add_expression(binop(a.kind, ordconst(lowest(w) + 3, t), load(reg_param(0, t))));
      for (uint64_t x : edges(w))
        for (uint64_t y : edges(w)) {
          // For u8, 255 + 1 = 256 wraps to 0. Operands are printed as unsigned 64-bit numbers, so
          // -1 shows as 18446744073709551615.
          expect.push_back({call(regs, {x, y}), wrap(w, a.op(x, y)),
                            std::string(w.name) + " " + nodetype2str[a.kind] + " " + std::to_string(x) +
                                ", " + std::to_string(y)});
        }
      for (uint64_t x : edges(w)) {
        expect.push_back(
            {call(cright, {x}), wrap(w, a.op(x, static_cast<uint64_t>(highest(w)))),
             std::string(w.name) + " x " + nodetype2str[a.kind] + " high, x=" + std::to_string(x)});
        expect.push_back(
            {call(cleft, {x}), wrap(w, a.op(static_cast<uint64_t>(lowest(w) + 3), x)),
             std::string(w.name) + " low+3 " + nodetype2str[a.kind] + " x, x=" + std::to_string(x)});
      }
    }
  }
  // Results exist only after the run, so the loops above just queue calls and keep what call
  // returns beside the expected value.
  run("arith");
  expect_results(expect);
}

struct tcompare {
  tnodetype kind;
  // Both forms can compare at 64 bits because the operands arrive extended, which preserves their
  // order within the width.
  std::function<bool(int64_t, int64_t)> sop;
  std::function<bool(uint64_t, uint64_t)> uop;
};

const std::vector<tcompare> comparisons = {
    {ltn, [](int64_t a, int64_t b) { return a < b; }, [](uint64_t a, uint64_t b) { return a < b; }},
    {lten, [](int64_t a, int64_t b) { return a <= b; }, [](uint64_t a, uint64_t b) { return a <= b; }},
    {gtn, [](int64_t a, int64_t b) { return a > b; }, [](uint64_t a, uint64_t b) { return a > b; }},
    {gten, [](int64_t a, int64_t b) { return a >= b; }, [](uint64_t a, uint64_t b) { return a >= b; }},
    {equaln, [](int64_t a, int64_t b) { return a == b; }, [](uint64_t a, uint64_t b) { return a == b; }},
    {unequaln, [](int64_t a, int64_t b) { return a != b; }, [](uint64_t a, uint64_t b) { return a != b; }}};

// Registers, a constant on the right (the lowest and highest value, a
// negative one that takes cmn, one that needs a register) and a constant
// on the left (the operands exchanged).
TEST_F(OperatorRun, ComparisonsAgainstRegistersAndConstants) {
  std::vector<texpected> expect;
  for (const twidth& w : widths) {
    tdef* t = type_of(w);
    // Each constant has to fit its width: 0x12345 needs more than 16 bits, so the one- and
    // two-byte types take 100 instead.
    const std::vector<int64_t> constants = {lowest(w), highest(w), w.sign ? -5 : 5,
                                            w.bytes >= 4 ? 0x12345 : 100};
    for (const tcompare& c : comparisons) {
      // Picks the comparison by signedness: all ones < 0 holds for s8, where it is -1, but not for
      // u8, where it is 255.
      const auto holds = [&](uint64_t a, uint64_t b) {
        return w.sign ? c.sop(static_cast<int64_t>(a), static_cast<int64_t>(b)) : c.uop(a, b);
      };
      const std::string regs = add_expression(binop(c.kind, load(reg_param(0, t)), load(reg_param(1, t))));
      for (uint64_t x : edges(w))
        for (uint64_t y : edges(w))
          expect.push_back({call(regs, {x, y}), uint64_t{holds(x, y)},
                            std::string(w.name) + " " + nodetype2str[c.kind] + " " + std::to_string(x) +
                                ", " + std::to_string(y)});
      for (int64_t k : constants) {
        // Turns the constant back into a register pattern; the highest u64, held in k as -1,
        // becomes all ones again and compares as the maximum.
        const uint64_t kv = wrap(w, static_cast<uint64_t>(k));
        const std::string right = add_expression(binop(c.kind, load(reg_param(0, t)), ordconst(k, t)));
        const std::string left = add_expression(binop(c.kind, ordconst(k, t), load(reg_param(0, t))));
        for (uint64_t x : edges(w)) {
          expect.push_back({call(right, {x}), uint64_t{holds(x, kv)},
                            std::string(w.name) + " x " + nodetype2str[c.kind] + " " + std::to_string(k) +
                                ", x=" + std::to_string(x)});
          // The operands swap places in holds too, since 5 < x is not x < 5.
          expect.push_back({call(left, {x}), uint64_t{holds(kv, x)},
                            std::string(w.name) + " " + std::to_string(k) + " " + nodetype2str[c.kind] +
                                " x, x=" + std::to_string(x)});
        }
      }
    }
  }
  run("compare");
  expect_results(expect);
}

// a < b and/or c < d, short-circuit (jumps) and complete (registers), and
// not of each form.
TEST_F(OperatorRun, BooleansShortCircuitAndComplete) {
  const auto cond = [&](int a, int b) {
    return binop(ltn, load(reg_param(a, s64)), load(reg_param(b, s64)));
  };
  std::vector<std::pair<std::string, std::function<bool(bool, bool)>>> forms;
  for (bool complete : {false, true}) {
    for (tnodetype k : {andn, orn, xorn}) {
      tnodeptr n = binop(k, cond(0, 1), cond(2, 3));
      // The switch is set on the boolean node alone, not on the two comparisons below it.
      if (complete) n->localswitches.include(ls_full_boolean_eval);
      const auto f = k == andn  ? std::function<bool(bool, bool)>([](bool a, bool b) { return a && b; })
                     : k == orn ? std::function<bool(bool, bool)>([](bool a, bool b) { return a || b; })
                                : std::function<bool(bool, bool)>([](bool a, bool b) { return a != b; });
      forms.push_back({add_expression(std::move(n)), f});
      // n was moved into add_expression, so the negated form needs a tree of its own.
      tnodeptr m = binop(k, cond(0, 1), cond(2, 3));
      if (complete) m->localswitches.include(ls_full_boolean_eval);
      // f is captured by value because the lambda outlives this iteration.
      forms.push_back({add_expression(notop(std::move(m))), [f](bool a, bool b) { return !f(a, b); }});
    }
  }
  std::vector<std::tuple<size_t, bool>> expect;
  // Operands are chosen to make each comparison come out as wanted: 1 < 2 holds and 2 < 2 does
  // not, likewise 3 < 4 and 4 < 4.
  for (const auto& [name, f] : forms)
    for (bool a : {false, true})
      for (bool b : {false, true}) expect.push_back({call(name, {a ? 1u : 2u, 2, b ? 3u : 4u, 4}), f(a, b)});
  run("booleans");
  // Each form has four consecutive calls, so i / 4 is its index in forms. For i = 29 that is form
  // 7, the complete negated and, with a false and b true, expecting 1.
  for (size_t i = 0; i < expect.size(); ++i)
    EXPECT_EQ(result(std::get<0>(expect[i])), std::get<1>(expect[i]) ? 1u : 0u) << "form " << i / 4;
}

}  // namespace
}  // namespace zrk::ngtest
