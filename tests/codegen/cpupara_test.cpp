// The AArch64 calling convention: where parameters and results live on
// the caller's and on the callee's side, what is passed by address, and
// the generic answers of the parameter manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmlist/itcpugas.h"
#include "cgfixture.h"
#include "codegen/paramgr.h"

namespace zrk {
namespace {

using namespace cgtest;

// A location as text: pieces separated by blanks, each "reg" (its view
// naming the size), "sp+N"/"x29+N" for stack pieces (with the piece
// size), "void".
std::string describe(const TCGPara& p) {
  // Pieces are written in chain order, so the text also pins the order of the registers. An empty
  // chain gives an empty string, which differs from "void".
  std::string s;
  for (const TCGParaLocation* l = p.location.get(); l; l = l->next.get()) {
    if (!s.empty()) s += " ";
    switch (l->loc) {
      case LOC_VOID: s += "void"; break;
      case LOC_REGISTER:
      // The register name alone shows the width: a 12-byte record reads "x0 w1", 8 bytes and then
      // 4. The piece's size field is not printed here, so tests that care about signedness or
      // widening read location->size directly.
      case LOC_MMREGISTER: s += gas_regname(l->reg); break;
      case LOC_REFERENCE:
        s += gas_regname(l->reference_index) + "+" + std::to_string(l->reference_offset) + ":" + std::string(
             tcgsize2str(l->size));
        break;
      // An unexpected kind of location becomes "?", so the comparison fails with readable text
      // instead of the piece being dropped.
      default: s += "?"; break;
    }
  }
  return s;
}

// Fixture for the layout tests. A test builds a routine with procedure() and para(), calls place()
// to compute the locations of both sides, then compares them as text through where(). Asking
// where() before place() would read locations that the test has not yet had computed.
class CallingConvention : public CodegenTest {
 protected:
  // Parameter i of pd on side (0 caller, 1 callee).
  static std::string where(tprocdef* pd, int32_t i, int side) {
    return describe(pd->params->at<tparavarsym>(i)->paraloc[side]);
  }
  // The locations of pd on both sides; the caller's argument area size.
  int32_t place(tprocdef* pd) {
    // calcparas comes first because where() and the layout both work on pd->params. The caller's
    // side is then laid out before the callee's, and the two areas must agree, since the callee
    // addresses the very bytes the caller stored.
    pd->calcparas();
    const int32_t area = paramanager->create_paraloc_info(pd, callerside);
    EXPECT_EQ(paramanager->create_paraloc_info(pd, calleeside), area) << "both sides need the same area";
    return area;
  }
  // The cast gives access to the members used through the CPU-specific class: push_addr_param,
  // push_size, is_hfa and stack_slot_size. It is unchecked, so paramanager must hold a
  // tcpuparamanager.
  tcpuparamanager& pm() { return static_cast<tcpuparamanager&>(*paramanager); }
  // A record of n fields of type t.
  trecorddef* record_of(const std::string& n, tdef* t, int count) {
    // Fields lie back to back at i * size with no padding, so record_of("RD3", dbl, 3) is 24 bytes
    // with fields at 0, 8 and 16.
    trecorddef* r = record(n, count * t->size(), static_cast<int8_t>(t->alignment()));
    for (int i = 0; i < count; ++i) field(r, "f" + std::to_string(i), t, i * t->size());
    return r;
  }
};

TEST_F(CallingConvention, NineIntegersUseX0ToX7AndTheFirstStackSlot) {
  tprocdef* pd = procedure();
  for (int i = 0; i < 9; ++i) para(pd, "p" + std::to_string(i), s64);
  EXPECT_EQ(place(pd), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(where(pd, i, 0), "x" + std::to_string(i));
    EXPECT_EQ(where(pd, i, 1), "x" + std::to_string(i));
  }
  EXPECT_EQ(where(pd, 8, 0), "sp+0:OS_S64");
  // The frame record is the saved x29 and x30, 16 bytes, so the caller's sp+N is the callee's
  // x29+16+N.
  EXPECT_EQ(where(pd, 8, 1), "x29+16:OS_S64") << "above the callee's frame record";
}

// Seven integers fill x0 to x6, and the 16-byte record would need two registers where one is left.
// The stack then holds the record at 0 to 15, the s32 at 16 and the u8 at 24, which makes 32
// bytes. The callee sees the last one at 16 + 24 = 40.
TEST_F(CallingConvention, NoParameterStraddlesRegistersAndTheStack) {
  tprocdef* pd = procedure();
  for (int i = 0; i < 7; ++i) para(pd, "p" + std::to_string(i), s64);
  para(pd, "r", record("R16", 16, 8));
  para(pd, "after", s32);
  para(pd, "b", u8);
  EXPECT_EQ(place(pd), 32);
  EXPECT_EQ(where(pd, 6, 0), "x6");
  EXPECT_EQ(where(pd, 7, 0), "sp+0:OS_128") << "the record does not fit in x7 alone";
  EXPECT_EQ(where(pd, 8, 0), "sp+16:OS_S32") << "and x7 stays unused";
  EXPECT_EQ(where(pd, 9, 0), "sp+24:OS_8") << "every stack slot takes 8 bytes outside Darwin";
  EXPECT_EQ(where(pd, 9, 1), "x29+40:OS_8");
}

TEST_F(CallingConvention, SmallRecordsTravelInRegistersBiggerOnesByAddress) {
  struct Case {
    int64_t size;
    std::string want;
  };
  // Up to 4 bytes take a w view and 5 to 8 an x view, so odd sizes such as 3 round up to the next
  // view. 16 bytes is the last size passed by value; at 17 the single x0 holds an address.
  const Case cases[] = {{1, "w0"}, {2, "w0"}, {3, "w0"},      {4, "w0"},     {5, "x0"},
                        {6, "x0"}, {8, "x0"}, {12, "x0 w1"}, {16, "x0 x1"}, {17, "x0"}};
  // A new routine for each size makes the allocation start again at x0.
  for (const Case& c : cases) {
    tprocdef* pd = procedure();
    trecorddef* r = record("R" + std::to_string(c.size), c.size, 1);
    para(pd, "r", r);
    place(pd);
    EXPECT_EQ(where(pd, 0, 0), c.want) << c.size << " bytes";
    // Once the record goes by address, value_size is that of the pointer, 8, and no longer that of
    // the record.
    EXPECT_EQ(pd->params->at<tparavarsym>(0)->paraloc[0].value_size, c.size > 16 ? 8 : c.size);
  }
}

TEST_F(CallingConvention, VarConstAndOutParametersPassAnAddress) {
  tprocdef* pd = procedure();
  para(pd, "a", s32, vs_var);
  para(pd, "b", record("RBIG", 40, 8), vs_const);
  para(pd, "c", u8, vs_out);
  para(pd, "d", record("RSMALL", 8, 8), vs_const);
  place(pd);
  EXPECT_EQ(where(pd, 0, 0), "x0");
  EXPECT_EQ(where(pd, 1, 0), "x1");
  EXPECT_EQ(where(pd, 2, 0), "x2");
  EXPECT_EQ(where(pd, 3, 0), "x3") << "a small const record travels by value";
  // The location describes what is really passed, so its type is a pointer and not the declared
  // s32.
  EXPECT_EQ(pd->params->at<tparavarsym>(0)->paraloc[0].def->typ, pointerdef);
  EXPECT_FALSE(pm().push_addr_param(vs_const, record("R8", 8, 8), pocall_register));
  EXPECT_TRUE(pm().push_addr_param(vs_const, array(s32, 0, 1), pocall_register))
      << "a const array goes by address whatever its size";
  // Bounds are inclusive: 0..3 is four elements, 16 bytes, which still fits two registers, while
  // 0..4 is 20 bytes and goes by address.
  EXPECT_FALSE(pm().push_addr_param(vs_value, array(s32, 0, 3), pocall_register));
  EXPECT_TRUE(pm().push_addr_param(vs_value, array(s32, 0, 4), pocall_register));
  EXPECT_TRUE(pm().push_addr_param(vs_value, array(s32, 0, 1), pocall_cdecl)) << "C passes arrays by address";
  EXPECT_EQ(pm().push_size(vs_var, s64, pocall_register), 8);
  EXPECT_EQ(pm().push_size(vs_value, u16, pocall_register), 2);
}

// Integer and vector registers are counted separately. The first two aggregates use v0 to v6, the
// two records passed by address use x0 and x1, and the final double therefore gets d7. The 32-byte
// record stays in registers because the 16-byte limit does not apply to aggregates of up to four
// equal floating-point members.
TEST_F(CallingConvention, FloatingPointAggregatesUseVectorRegisters) {
  tprocdef* pd = procedure();
  para(pd, "four", record_of("RD4", dbl, 4));
  para(pd, "three", array(single, 0, 2));
  para(pd, "five", record_of("RD5", dbl, 5));
  trecorddef* mixed = record("RMIX", 24, 8);
  field(mixed, "a", dbl, 0);
  field(mixed, "b", dbl, 8);
  field(mixed, "c", s32, 16);
  para(pd, "mixed", mixed);
  para(pd, "d", dbl);
  place(pd);
  EXPECT_EQ(where(pd, 0, 0), "d0 d1 d2 d3");
  EXPECT_EQ(where(pd, 1, 0), "s4 s5 s6");
  EXPECT_EQ(where(pd, 2, 0), "x0") << "five members are no aggregate: by address";
  EXPECT_EQ(where(pd, 3, 0), "x1") << "a mixed record of 24 bytes goes by address";
  EXPECT_EQ(where(pd, 4, 0), "d7");
  tdef* base = nullptr;
  EXPECT_TRUE(pm().is_hfa(record_of("RS2", single, 2), base));
  EXPECT_EQ(base, single);
  trecorddef* two_kinds = record("RSD", 16, 8);
  field(two_kinds, "a", single, 0);
  field(two_kinds, "b", dbl, 8);
  EXPECT_FALSE(pm().is_hfa(two_kinds, base));
  // base still held single from the successful call above, so this shows that a failed is_hfa
  // clears it.
  EXPECT_EQ(base, nullptr);
}

// Six doubles take v0 to v5, leaving two registers for three members. The whole 24-byte record
// goes to sp+0, so the next double lands at sp+24 and the area is 32 bytes. The record's stack
// piece has size OS_NO, as no scalar size covers 24 bytes.
TEST_F(CallingConvention, AnAggregateThatDoesNotFitGoesOnTheStackWithItsMembers) {
  tprocdef* pd = procedure();
  for (int i = 0; i < 6; ++i) para(pd, "d" + std::to_string(i), dbl);
  para(pd, "three", record_of("RD3", dbl, 3));
  para(pd, "last", dbl);
  EXPECT_EQ(place(pd), 32);
  EXPECT_EQ(where(pd, 6, 0), "sp+0:OS_NO");
  EXPECT_EQ(where(pd, 7, 0), "sp+24:OS_F64") << "v6 and v7 stay unused once an aggregate went on the stack";
}

// Side 0 keeps the parameter's own size and side 1 has 32 bits, OS_32 even for the signed s16. The
// register name alone would not show this, hence the checks of location->size.
TEST_F(CallingConvention, SmallOrdinalsAreWidenedByTheCalleeOutsideDarwin) {
  tprocdef* pd = procedure();
  para(pd, "b", u8);
  para(pd, "w", s16);
  place(pd);
  EXPECT_EQ(where(pd, 0, 0), "w0");
  EXPECT_EQ(pd->params->at<tparavarsym>(0)->paraloc[0].location->size, OS_8);
  EXPECT_EQ(pd->params->at<tparavarsym>(0)->paraloc[1].location->size, OS_32);
  EXPECT_EQ(pd->params->at<tparavarsym>(1)->paraloc[0].location->size, OS_S16);
  EXPECT_EQ(pd->params->at<tparavarsym>(1)->paraloc[1].location->size, OS_32);
}

TEST_F(CallingConvention, DarwinPacksStackArgumentsAndWidensInTheCaller) {
  // The target must be set before the routine is laid out, because place() computes the locations
  // for the target in force.
  ASSERT_TRUE(set_target(system_aarch64_darwin));
  tprocdef* pd = procedure();
  for (int i = 0; i < 8; ++i) para(pd, "p" + std::to_string(i), s64);
  para(pd, "b", u8);
  para(pd, "c", u8);
  para(pd, "i", s32);
  para(pd, "w", u16);
  // The two bytes sit at 0 and 1, the s32 is aligned from 2 up to 4, and the u16 takes 8 and 9.
  // The area is the exact 10 bytes, not rounded up to a slot or to the stack alignment.
  EXPECT_EQ(place(pd), 10);
  EXPECT_EQ(where(pd, 8, 0), "sp+0:OS_8");
  EXPECT_EQ(where(pd, 9, 0), "sp+1:OS_8");
  EXPECT_EQ(where(pd, 10, 0), "sp+4:OS_S32") << "natural alignment";
  EXPECT_EQ(where(pd, 11, 0), "sp+8:OS_16");

  // In a register the roles are the reverse of the other targets: 32 bits on the caller's side,
  // the type's own size on the callee's. The stack pieces above keep their narrow sizes even for
  // the caller.
  tprocdef* small = procedure();
  para(small, "b", u8);
  place(small);
  EXPECT_EQ(small->params->at<tparavarsym>(0)->paraloc[0].location->size, OS_32) << "the caller widens";
  EXPECT_EQ(small->params->at<tparavarsym>(0)->paraloc[1].location->size, OS_8);
}

TEST_F(CallingConvention, DarwinStackSlotsOfScalarsCompositesAndAggregates) {
  // After x0-x7 and v0-v7: scalars and floating-point aggregates packed at
  // their natural size and alignment, other composites in whole 8-byte
  // units at least 8-aligned (the layout of the platform's C compiler).
  struct Row {
    const char* name;
    int64_t darwin_offset, darwin_slot, linux_offset, linux_slot;
  };
  // Darwin: r1 moves from 2 to 8 and fills a whole unit, w follows at 16, r3 moves from 18 to 24.
  // f3 needs just 4-byte alignment, so it starts at 36 right after l, and s ends the area at 52.
  // On Linux every slot is a multiple of 8: f3's 12 bytes become 16, and s at 64 ends the area at
  // 72.
  const Row rows[] = {
      {"b", 0, 1, 0, 8},     {"c", 1, 1, 8, 8},    {"r1", 8, 8, 16, 8}, {"w", 16, 2, 24, 8},
      {"r3", 24, 8, 32, 8}, {"l", 32, 4, 40, 8},  {"f3", 36, 12, 48, 16}, {"s", 48, 4, 64, 8},
  };
  for (tsystem system : {system_aarch64_darwin, system_aarch64_linux}) {
    ASSERT_TRUE(set_target(system));
    const bool darwin = system == system_aarch64_darwin;
    tprocdef* pd = procedure();
    // Sixteen fillers use up x0 to x7 and v0 to v7, so that both integer and floating-point
    // parameters after them must go to the stack.
    for (int i = 0; i < 8; ++i) para(pd, "x" + std::to_string(i), s64);
    for (int i = 0; i < 8; ++i) para(pd, "d" + std::to_string(i), dbl);
    para(pd, "b", u8);
    para(pd, "c", u8);
    para(pd, "r1", record_of("R1", u8, 1));
    para(pd, "w", u16);
    para(pd, "r3", record_of("R3", u8, 3));
    para(pd, "l", s32);
    para(pd, "f3", record_of("F3", single, 3));
    para(pd, "s", single);
    EXPECT_EQ(place(pd), darwin ? 52 : 72);
    // A stack piece's place without its size.
    const auto place_of = [&](int32_t i, int side) {
      const std::string w = where(pd, i, side);
      // The text is cut at the colon because the size names of composite pieces are not the point
      // here.
      return w.substr(0, w.find(':'));
    };
    for (int i = 0; i < 8; ++i) {
      const Row& r = rows[i];
      const int64_t offset = darwin ? r.darwin_offset : r.linux_offset;
      const char* on = darwin ? " on Darwin" : " on Linux";
      // Row i describes parameter 16 + i, after the fillers. A parameter added before them would
      // shift this index.
      EXPECT_EQ(place_of(16 + i, 0), "sp+" + std::to_string(offset)) << r.name << on;
      EXPECT_EQ(place_of(16 + i, 1), "x29+" + std::to_string(16 + offset)) << r.name << on;
      EXPECT_EQ(pm().stack_slot_size(pd->params->at<tparavarsym>(16 + i)->paraloc[1], pocall_register),
                darwin ? r.darwin_slot : r.linux_slot)
          << r.name << on;
    }
  }
}

// The same call is laid out for both systems. The fixed parameter takes x0 on either; on Linux the
// variable ones continue with x1 and w2 and need no stack, while on Darwin they skip the free
// registers and take two slots, 16 bytes.
TEST_F(CallingConvention, VariableArgumentsOnDarwinAlwaysGoOnTheStack) {
  for (tsystem system : {system_aarch64_linux, system_aarch64_darwin}) {
    ASSERT_TRUE(set_target(system));
    tprocdef* pd = procedure(nullptr, pocall_cdecl);
    para(pd, "fmt", pointer);
    pd->calcparas();
    TJXList varargs;
    tparavarsym* v1 = cparavarsym.create("v1", 10, vs_value, s64, tvaroptions{});
    tparavarsym* v2 = cparavarsym.create("v2", 20, vs_value, s32, tvaroptions{});
    varargs.add(v1);
    varargs.add(v2);
    const int32_t area = paramanager->create_varargs_paraloc_info(pd, callerside, &varargs);
    EXPECT_EQ(where(pd, 0, 0), "x0");
    if (system == system_aarch64_darwin) {
      EXPECT_EQ(area, 16);
      EXPECT_EQ(describe(v1->paraloc[0]), "sp+0:OS_S64");
      EXPECT_EQ(describe(v2->paraloc[0]), "sp+8:OS_S32") << "variadic arguments take 8-byte slots";
    } else {
      EXPECT_EQ(area, 0);
      EXPECT_EQ(describe(v1->paraloc[0]), "x1");
      EXPECT_EQ(describe(v2->paraloc[0]), "w2");
    }
    // The two symbols were created by hand and added to no routine, so the test frees them itself,
    // after the last look at their locations.
    delete v1;
    delete v2;
  }
  // Variable arguments need a suitable calling convention. This routine is made without
  // pocall_cdecl, and asking for its variable part is an internal error rather than a layout.
  tprocdef* pascal = procedure();
  pascal->calcparas();
  expect_internalerror(2004102303, [&] { paramanager->create_varargs_paraloc_info(pascal, callerside, nullptr); });
}

TEST_F(CallingConvention, ResultsInX0OrThroughX8) {
  tprocdef* word_fn = procedure(u16);
  place(word_fn);
  EXPECT_EQ(describe(word_fn->result_location[0]), "x0") << "the caller reads x0 whole";
  // The callee sets just the 32-bit view for a u16 result, although the caller's location names
  // all of x0.
  EXPECT_EQ(describe(word_fn->result_location[1]), "w0");

  tprocdef* int_fn = procedure(s64);
  place(int_fn);
  EXPECT_EQ(describe(int_fn->result_location[0]), "x0");

  tprocdef* hfa_fn = procedure(record_of("RD2", dbl, 2));
  place(hfa_fn);
  EXPECT_EQ(describe(hfa_fn->result_location[0]), "d0 d1");

  // A big record comes back through memory whose address the caller
  // passes in x8, beside the ordinary parameters.
  trecorddef* big = record("RRET", 24, 8);
  tprocdef* rec_fn = procedure(big);
  para(rec_fn, "a", s64);
  // The result address is declared as a hidden parameter after "a", yet it takes x8 and not x1, so
  // it uses up none of the argument registers. The vo_is_funcret option marks it as the result.
  para(rec_fn, "result", big, vs_out, tvaroptions{vo_is_funcret, vo_is_hidden_para});
  place(rec_fn);
  EXPECT_TRUE(paramanager->ret_in_param(big, rec_fn));
  EXPECT_EQ(where(rec_fn, 0, 0), "x0");
  EXPECT_EQ(where(rec_fn, 1, 0), "x8");
  EXPECT_EQ(where(rec_fn, 1, 1), "x8");
  EXPECT_EQ(rec_fn->result_location[0].location->loc, LOC_REFERENCE);

  tprocdef* void_fn = procedure();
  place(void_fn);
  EXPECT_EQ(describe(void_fn->result_location[0]), "void");
}

// x29 is in neither list: it is not volatile, but the saved registers end at x28. In the vector
// file v8 to v15 are the preserved ones, so the volatile set has a gap there.
TEST_F(CallingConvention, RegisterSetsOfTheStandard) {
  const tcpuregisterset vol = paramanager->get_volatile_registers_int(pocall_register);
  for (TSuperRegister r = 0; r <= 18; ++r) EXPECT_TRUE(vol.contains(r)) << r;
  EXPECT_TRUE(vol.contains(RS_LR));
  for (TSuperRegister r = 19; r <= 29; ++r) EXPECT_FALSE(vol.contains(r)) << r;
  const tcpuregisterset volmm = paramanager->get_volatile_registers_mm(pocall_register);
  for (TSuperRegister r = 0; r < 32; ++r) EXPECT_EQ(volmm.contains(r), r < 8 || r >= 16) << r;
  EXPECT_EQ(paramanager->get_saved_registers_int(pocall_register),
            (tcpuregisterarray{19, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(paramanager->get_saved_registers_mm(pocall_register), (tcpuregisterarray{8, 9, 10, 11, 12, 13, 14, 15}));
  // The list for the separate floating-point class is not empty but holds the single entry
  // RS_INVALID, so code walking it must expect that marker.
  EXPECT_EQ(paramanager->get_saved_registers_fpu(pocall_register), (tcpuregisterarray{RS_INVALID}));
}

TEST_F(CallingConvention, ExplicitLocationsAndRunTimeTypeInformation) {
  tprocdef* pd = procedure();
  tparavarsym* p = para(pd, "p", s32);
  // The name is accepted in upper case. The register keeps the named 64-bit view even for an s32,
  // so the width has to be read from the piece's size.
  EXPECT_TRUE(paramanager->parseparaloc(p, "X3"));
  EXPECT_EQ(describe(p->paraloc[0]), "x3") << "the register as named";
  EXPECT_EQ(describe(p->paraloc[1]), "x3");
  EXPECT_EQ(p->paraloc[0].location->size, OS_S32) << "the size of the parameter's type";
  tparavarsym* q = para(pd, "q", s32);
  // An unusable register name is reported by returning false, not by an internal error.
  EXPECT_FALSE(paramanager->parseparaloc(q, "sp"));

  TCGParaLocation stack;
  stack.loc = LOC_REFERENCE;
  stack.reference_index = NR_SP;
  stack.reference_offset = 24;
  const trttiparaloc r = paramanager->cgparaloc_to_rttiparaloc(stack);
  // Adding 128 to the register type marks a memory location; regindex is then the base register
  // and offset the displacement.
  EXPECT_EQ(r.loctype, 128 + RT_INT);
  EXPECT_EQ(r.regindex, RS_SP);
  EXPECT_EQ(r.offset, 24);
  TCGParaLocation reg;
  reg.loc = LOC_REGISTER;
  reg.reg = NR_X2;
  reg.shiftval = -32;
  const trttiparaloc rr = paramanager->cgparaloc_to_rttiparaloc(reg);
  EXPECT_EQ(rr.loctype, RT_INT);
  EXPECT_EQ(rr.regindex, 2);
  EXPECT_EQ(rr.regsub, R_SUBQ);
  // For a register piece the offset field carries the shift instead, keeping its sign: -32 means
  // the value sits 32 bits to the left.
  EXPECT_EQ(rr.offset, -32);
}

// Parameter numbers count from 1 here, unlike the index from 0 that where() takes. With one
// parameter, 1 is valid, while 0 and 2 are the nearest numbers outside the range on either side.
TEST_F(CallingConvention, TemporaryCopiesOfParameterNumbersOutOfRangeAreDefects) {
  tprocdef* pd = procedure();
  para(pd, "a", s64);
  pd->calcparas();
  TCGPara p;
  paramanager->getcgtempparaloc(list, pd, 1, p);
  EXPECT_EQ(describe(p), "x0");
  expect_internalerror(2013060101, [&] { paramanager->getcgtempparaloc(list, pd, 2, p); });
  expect_internalerror(2013060101, [&] { paramanager->getcgtempparaloc(list, pd, 0, p); });
}

}  // namespace
}  // namespace zrk
