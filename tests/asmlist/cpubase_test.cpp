/*
 * Checks the AArch64 register tables, the condition, flag and size mappings, the two immediate
 * predicates and the mnemonic tables against values written out by hand or built independently in
 * the tests. The register tests rely on parallel tables in which one index gives the name, the
 * code and the DWARF number. Inputs without a mapping are tested too: some give a neutral value
 * such as REG_NONE or C_None, others raise a numbered internal error.
 */
#include "asmlist/cpubase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "asmlist/asmfixture.h"
#include "asmlist/itcpugas.h"

namespace zrk {
namespace {

using CpuBaseTest = asmtest::AsmListTest;

TEST_F(CpuBaseTest, TheRegisterTableFollowsItsNamingRule) {
  struct row {
    int index;
    std::string_view name;
    TRegister code;
    int8_t dwarf;
  };
  // A code holds the register type from bit 24 up, the subregister from bit 16 and the register
  // number below: x0 is type 1, subregister 5, number 0, and sp differs from it just by number 32.
  // Each vector register takes 18 rows from index 71 on, so v31.2d, the last of its group, is at
  // 71 + 31 * 18 + 17 = 646.
  const row rows[] = {
      {0, "INVALID", REG_NONE, -1},
      {1, "w0", TRegister((1u << 24) | (4u << 16)), 0},
      {2, "x0", TRegister((1u << 24) | (5u << 16)), 0},
      {40, "x19", NR_X19, 19},
      {62, "x30", NR_X30, 30},
      {64, "xzr", NR_XZR, 31},
      {65, "wsp", NR_WSP, 31},
      {66, "sp", TRegister((1u << 24) | (5u << 16) | 32u), 31},
      {67, "nzcv", TRegister(5u << 24), 0},
      {70, "tpidr_el0", NR_TPIDR_EL0, 0},
      {71, "b0", TRegister((4u << 24) | (1u << 16)), 64},
      {76, "v0", TRegister(4u << 24), 64},
      {77, "v0.b", newreg(RT_MM, 0, R_SUBMMB1), 64},
      {81, "v0.8b", newreg(RT_MM, 0, R_SUBMM8B), 64},
      {89, "b1", breg(1), 65},
      {646, "v31.2d", TRegister((4u << 24) | (31u << 16) | 31u), 95},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(std_regname_table[r.index], r.name);
    EXPECT_EQ(REGNUMBER_TABLE[r.index], r.code);
    EXPECT_EQ(REGDWARF_TABLE[r.index], r.dwarf);
  }
  EXPECT_EQ(NR_SP, REGNUMBER_TABLE[66]);
  EXPECT_EQ(NR_NZCV, REGNUMBER_TABLE[67]);
}

TEST_F(CpuBaseTest, EveryRegisterRoundTripsThroughNumberAndNames) {
  std::set<uint32_t> codes;
  std::set<std::string_view> names;
  for (int i = 0; i < regnumber_count; ++i) {
    const TRegister code = REGNUMBER_TABLE[i];
    const std::string_view name = std_regname_table[i];
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(codes.insert(code).second);
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_EQ(findreg_by_number(code), i);
    EXPECT_EQ(std_regnum_search(name), code);
    EXPECT_EQ(gas_regnum_search(name), code);
    // Index 0 is the INVALID row. Its searches pass above because REG_NONE is also the answer for
    // a name that is not found; the way from REG_NONE back to a name is left out.
    if (i != 0) {
      EXPECT_EQ(std_regname(code), name);
      EXPECT_EQ(gas_regname(code), name);
    }
  }
}

TEST_F(CpuBaseTest, LookupsOfUnknownCodesAndNames) {
  EXPECT_EQ(findreg_by_number(newreg(RT_INT, 0, 6)), 0);
  EXPECT_EQ(findreg_by_number(newreg(RT_INT, 33, R_SUBQ)), 0);
  EXPECT_EQ(std_regnum_search("x31"), REG_NONE);
  EXPECT_EQ(std_regnum_search("sp"), REGNUMBER_TABLE[66]);
  EXPECT_EQ(gas_regnum_search("x31"), REG_NONE);
  EXPECT_EQ(gas_regnum_search(""), REG_NONE);
  EXPECT_EQ(gas_regnum_search("zzz"), REG_NONE);
  EXPECT_EQ(gas_regnum_search("INVALID"), REG_NONE);
  // A virtual register is named generically.
  EXPECT_EQ(std_regname(newreg(RT_INT, 40, R_SUBD)), "ireg40d");
  EXPECT_EQ(gas_regname(newreg(RT_MM, 33, R_SUBMMS)), "mreg33ms");
}

TEST_F(CpuBaseTest, DwarfNumbers) {
  EXPECT_EQ(dwarf_reg(NR_SP), 31);
  EXPECT_EQ(dwarf_reg(NR_XZR), 31);
  EXPECT_EQ(dwarf_reg(dreg(8)), 72);
  EXPECT_EQ(dwarf_reg(NR_NZCV), 0);
  // Register number 40 is in no row of the table. This function reports that with -1, while
  // dwarf_reg raises an internal error, so a caller that may hold such a register needs this one.
  EXPECT_EQ(dwarf_reg_no_error(newreg(RT_INT, 40, R_SUBQ)), -1);
  expect_internalerror(200603251, [] { dwarf_reg(newreg(RT_INT, 40, R_SUBQ)); });
  EXPECT_EQ(eh_return_data_regno(0), 0);
  EXPECT_EQ(eh_return_data_regno(1), 1);
  EXPECT_EQ(eh_return_data_regno(2), -1);
}

TEST_F(CpuBaseTest, SubregistersOfSizesAndSizesOfRegisters) {
  EXPECT_EQ(cgsize2subreg(RT_INT, OS_64), R_SUBQ);
  EXPECT_EQ(cgsize2subreg(RT_INT, OS_S64), R_SUBQ);
  EXPECT_EQ(cgsize2subreg(RT_INT, OS_8), R_SUBD);
  EXPECT_EQ(cgsize2subreg(RT_INT, OS_S32), R_SUBD);
  EXPECT_EQ(cgsize2subreg(RT_MM, OS_F32), R_SUBMMS);
  EXPECT_EQ(cgsize2subreg(RT_MM, OS_64), R_SUBMMD);
  EXPECT_EQ(cgsize2subreg(RT_SPECIAL, OS_8), R_SUBQ);
  expect_internalerror(2009112701, [] { cgsize2subreg(RT_MM, OS_M128); });

  EXPECT_EQ(reg_cgsize(wreg(3)), OS_32);
  EXPECT_EQ(reg_cgsize(NR_X3), OS_64);
  EXPECT_EQ(reg_cgsize(sreg(1)), OS_F32);
  EXPECT_EQ(reg_cgsize(dreg(1)), OS_F64);
  EXPECT_EQ(reg_cgsize(qreg(1)), OS_M128);
  EXPECT_EQ(reg_cgsize(newreg(RT_MM, 2, R_SUBMM4S)), OS_M128);
  expect_internalerror(2009112903, [] { reg_cgsize(breg(1)); });
  expect_internalerror(200303181, [] { reg_cgsize(NR_NZCV); });
  expect_internalerror(200303181, [] { reg_cgsize(REG_NONE); });
}

TEST_F(CpuBaseTest, ConditionsInvertInPairs) {
  EXPECT_EQ(inverse_cond(C_EQ), C_NE);
  EXPECT_EQ(inverse_cond(C_HS), C_LO);
  EXPECT_EQ(inverse_cond(C_HI), C_LS);
  EXPECT_EQ(inverse_cond(C_GE), C_LT);
  EXPECT_EQ(inverse_cond(C_GT), C_LE);
  EXPECT_EQ(inverse_cond(C_AL), C_None);
  EXPECT_EQ(inverse_cond(C_NV), C_None);
  EXPECT_EQ(inverse_cond(C_None), C_None);
  // The range covers the conditions that have an opposite. C_AL and C_NV must stay outside it,
  // since both invert to C_None and would not come back when inverted again.
  for (int c = C_EQ; c <= C_LE; ++c) {
    EXPECT_EQ(inverse_cond(inverse_cond(tasmcond(c))), tasmcond(c));
    EXPECT_NE(inverse_cond(tasmcond(c)), tasmcond(c));
  }
  EXPECT_EQ(COND2STR[C_HS], "hs");
  EXPECT_EQ(UPPERCOND2STR[C_LE], "LE");
  EXPECT_EQ(COND2STR[C_None], "");
}

TEST_F(CpuBaseTest, ConditionInclusion) {
  // The first condition is included in the second when it can hold only if the second holds too:
  // equal implies greater or equal, but not the other way round. C_None sets no condition, so it
  // includes C_HI.
  EXPECT_TRUE(condition_in(C_EQ, C_GE));
  EXPECT_TRUE(condition_in(C_EQ, C_LE));
  EXPECT_FALSE(condition_in(C_GE, C_EQ));
  EXPECT_TRUE(condition_in(C_HI, C_None));
  EXPECT_TRUE(condition_in(C_LT, C_LE));
  EXPECT_TRUE(condition_in(C_GT, C_GE));
  EXPECT_FALSE(condition_in(C_LT, C_GE));
  EXPECT_TRUE(condition_in(C_NE, C_NE));
}

TEST_F(CpuBaseTest, FlagConditions) {
  EXPECT_EQ(flags_to_cond(F_EQ), C_EQ);
  EXPECT_EQ(flags_to_cond(F_LO), C_LO);
  EXPECT_EQ(flags_to_cond(F_LE), C_LE);
  expect_internalerror(200112301, [] { flags_to_cond(tresflags(14)); });
  for (int f = F_EQ; f <= F_LE; ++f) {
    tresflags r = tresflags(f);
    inverse_flags(r);
    // Inverting the flag inverts its condition.
    EXPECT_EQ(flags_to_cond(r), inverse_cond(flags_to_cond(tresflags(f))));
  }
}

TEST_F(CpuBaseTest, AccessSizes) {
  // The entries are base-two logarithms of the size in bytes: OS_S16 has 2 bytes and gives 1. For
  // OS_F80 the table holds 0, the same as for a byte.
  EXPECT_EQ(TCGSIZEP2SIZE[OS_8], 0);
  EXPECT_EQ(TCGSIZEP2SIZE[OS_S16], 1);
  EXPECT_EQ(TCGSIZEP2SIZE[OS_F32], 2);
  EXPECT_EQ(TCGSIZEP2SIZE[OS_C64], 3);
  EXPECT_EQ(TCGSIZEP2SIZE[OS_F80], 0);
  EXPECT_EQ(TCGSIZEP2SIZE[OS_F128], 4);
  EXPECT_EQ(cgsize_p2size(OS_S64), 3);
  EXPECT_EQ(cgsize_p2size(OS_M128), 4);
  EXPECT_EQ(cgsize_p2size(OS_M512), 6);
}

TEST_F(CpuBaseTest, LogicalImmediates) {
  struct row {
    int64_t value;
    TCgSize size;
    bool encodable;
  };
  // An encodable value repeats an element of 2 to 64 bits holding one run of ones, possibly
  // rotated. 0xF000000F is a run of 8 ones rotated left by 28; 5 is binary 101 and has two runs.
  // All zeros and all ones have no encoding, so 0xFFFFFFFF fails at 32 bits but passes at 64,
  // where the upper half is zero.
  const row rows[] = {
      {1, OS_32, true},
      {static_cast<int64_t>(0x5555555555555555), OS_64, true},
      {static_cast<int64_t>(0xAAAAAAAAAAAAAAAA), OS_S64, true},
      {0x00FF00FF00FF00FF, OS_64, true},
      {0xF000000F, OS_32, true},
      {0x7FFFFFFFFFFFFFFF, OS_64, true},
      {static_cast<int64_t>(0x8000000000000000), OS_64, true},
      {0xFFFFFFFE, OS_32, true},
      {-2, OS_32, true},  // the low 32 bits count
      {5, OS_32, false},
      {0xFFFFFFFF, OS_32, false},
      {-1, OS_64, false},
      {0, OS_64, false},
      {0x1234, OS_32, false},
      {0x00000000FFFFFFFF, OS_64, true},
      {0x0000000100000001, OS_64, true},
  };
  for (const row& r : rows) EXPECT_EQ(is_shifter_const(r.value, r.size), r.encodable) << std::hex << r.value;
}

// Every logical immediate built from its parts (element size, run length,
// rotation) is encodable at 64 bits, and at 32 bits when its element has
// at most 32 bits; a value one bit away from one of them is encodable just
// when it is one of them too.
TEST_F(CpuBaseTest, LogicalImmediatesAreExactlyTheRotatedRepeatedRuns) {
  std::set<uint64_t> wide, narrow;
  for (unsigned e = 2; e <= 64; e *= 2) {
    const uint64_t emask = e == 64 ? ~uint64_t{0} : (uint64_t{1} << e) - 1;
    for (unsigned ones = 1; ones < e; ++ones) {
      const uint64_t run = (uint64_t{1} << ones) - 1;
      for (unsigned rot = 0; rot < e; ++rot) {
        // With e = 4, ones = 2 and rot = 3 the run 3 becomes (24 | 1) & 15 = 9, and the doubling
        // loop spreads it to 0x9999999999999999. Rotation 0 is handled apart because with e = 64
        // it would shift by 64, which is undefined in C++.
        uint64_t x = rot == 0 ? run : ((run << rot) | (run >> (e - rot))) & emask;
        for (unsigned w = e; w < 64; w *= 2) x |= x << w;
        wide.insert(x);
        if (e <= 32) narrow.insert(x & 0xFFFFFFFFu);
      }
    }
  }
  // An element of e bits has e - 1 run lengths and e rotations. The sum of e * (e - 1) for 2, 4,
  // 8, 16, 32 and 64 is 5334, and 1302 without 64, so the sizes also show that all patterns
  // differ.
  EXPECT_EQ(wide.size(), 5334u);
  EXPECT_EQ(narrow.size(), 1302u);
  for (uint64_t v : wide) {
    ASSERT_TRUE(is_shifter_const(static_cast<int64_t>(v), OS_64)) << std::hex << v;
    for (unsigned bit : {0u, 1u, 7u, 31u, 32u, 63u}) {
      // The changed value can be encodable itself: 1 with bit 1 flipped is 3, a run of two. The
      // expected answer is therefore looked up in the set, not taken as false.
      const uint64_t near = v ^ (uint64_t{1} << bit);
      ASSERT_EQ(is_shifter_const(static_cast<int64_t>(near), OS_S64), wide.count(near) != 0) << std::hex << near;
    }
  }
  for (uint64_t v : narrow) {
    // The high half of the 64-bit value is ignored at 32 bits.
    ASSERT_TRUE(is_shifter_const(static_cast<int64_t>(v | 0xABCD000000000000u), OS_32)) << std::hex << v;
    for (unsigned bit : {0u, 1u, 15u, 31u}) {
      const uint64_t near = v ^ (uint64_t{1} << bit);
      ASSERT_EQ(is_shifter_const(static_cast<int64_t>(near), OS_S32), narrow.count(near) != 0) << std::hex << near;
    }
  }
}

TEST_F(CpuBaseTest, FloatImmediates) {
  struct row {
    tfloattype kind;
    double value;
    bool encodable;
  };
  // An fmov immediate is plus or minus n / 16 * 2^e with n from 16 to 31 and e from -3 to 4. That
  // makes 0.125 the smallest magnitude and 31.0 the largest, and leaves no room for zero. The last
  // three kinds are refused even for 1.0.
  const row rows[] = {
      {s64real, 1.0, true},     {s64real, -0.5, true},   {s64real, 31.0, true},    {s64real, 0.125, true},
      {s64real, 0.0, false},    {s64real, 0.1, false},   {s64real, 32.0, false},   {s64real, 0.0625, false},
      {s32real, 2.0, true},     {s32real, -15.5, true},  {s32real, 0.1, false},    {s32real, 1e-3, false},
      {s80real, 1.0, false},    {s64comp, 1.0, false},   {s64currency, 1.0, false},
  };
  for (const row& r : rows) EXPECT_EQ(isfloatimmediate(r.kind, r.value), r.encodable) << r.kind << " " << r.value;
  // The next double or single after an encodable value is none.
  EXPECT_FALSE(isfloatimmediate(s64real, std::nextafter(1.0, 2.0)));
  // This value is one Single step above 2.0 and survives as a Single. The next one is a Double
  // step above 2.0, a difference too small for a Single, so it becomes 2.0 again.
  EXPECT_FALSE(isfloatimmediate(s32real, std::nextafter(2.0f, 3.0f)));
  EXPECT_TRUE(isfloatimmediate(s32real, std::nextafter(2.0, 3.0)));  // rounded to Single first
}

TEST_F(CpuBaseTest, TheOpcodeMnemonicsFollowTheOpcodes) {
  EXPECT_EQ(GAS_OP2STR.size(), 398u);
  EXPECT_EQ(GAS_OP2STR[A_NONE], "none");
  EXPECT_EQ(GAS_OP2STR[A_LDR], "ldr");
  EXPECT_EQ(GAS_OP2STR[A_MOV], "mov");
  EXPECT_EQ(GAS_OP2STR[A_FMOV], "fmov");
  EXPECT_EQ(GAS_OP2STR[135], "aesmc");
  EXPECT_EQ(GAS_OP2STR[387], "xtn");
  EXPECT_EQ(GAS_OP2STR[A_INS], "ins");
  // The first mnemonic of every row of ten.
  const std::string_view firsts[] = {
      "none",   "brk",    "dc",     "ldur", "stxr",  "sub",   "movk",      "sbc",    "smsubl", "rev",
      "mvn",    "cneg",   "ubfiz",  "addp", "cmge",  "fabd",  "fcmle",     "fcvtms", "fdiv",   "fminnmp",
      "fneg",   "frintn", "ld2",    "pmul", "saba",  "scvtf", "sha256su1", "smaxp",  "smull",  "sqdmull2",
      "sqshrn", "sri",    "ssubl2", "tbx",  "uaddl", "umaxp", "uqadd",     "urhadd", "usubl",  "zip2"};
  // Opcodes index the table directly, so a missing or added name moves all names after it.
  // Sampling each tenth entry up to 390 shows such a shift and narrows it to ten rows.
  for (size_t i = 0; i < std::size(firsts); ++i) EXPECT_EQ(GAS_OP2STR[i * 10], firsts[i]) << i * 10;
  for (std::string_view m : GAS_OP2STR) EXPECT_LE(m.size(), 11u);
  EXPECT_EQ(OPPOSTFIX2STR[PF_SW], "sw");
  EXPECT_EQ(GAS_SHIFTMODE2STR[SM_SXTX], "sxtx");
  EXPECT_EQ(GAS_SHIFTMODE2STR[SM_None], "");
}

}  // namespace
}  // namespace zrk
