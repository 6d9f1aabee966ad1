// Static arrays indexed by constants and by variables of every index
// width, record fields, record copies, addresses and dereferences, run
// under qemu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ngfixture.h"

namespace zrk::ngtest {
namespace {

// Each builder moves its operand nodes into the new node and sets the result type and expected
// location itself. Elements, fields and dereferences are memory places, so they can stand on the
// left of an assign; an address is a value in a register.
class MemoryRun : public NodegenRunTest {
 protected:
  tnodeptr index(tnodeptr arr, tnodeptr idx) {
    // The element type has to be read first, since the next line moves arr into the new node.
    tdef* element = static_cast<tarraydef*>(arr->resultdef)->element_def;
    auto n = cvecnode.create(std::move(arr), std::move(idx));
    n->resultdef = element;
    n->expectloc = LOC_REFERENCE;
    return n;
  }
  tnodeptr field_of(tnodeptr rec, tfieldvarsym* f) {
    auto n = csubscriptnode.create(f, std::move(rec));
    n->resultdef = f->vardef;
    n->expectloc = LOC_REFERENCE;
    return n;
  }
  tnodeptr address(tnodeptr v, tdef* ptrdef) {
    auto n = caddrnode.create(std::move(v));
    n->resultdef = ptrdef;
    n->expectloc = LOC_REGISTER;
    return n;
  }
  tnodeptr deref(tnodeptr p, tdef* def) {
    auto n = cderefnode.create(std::move(p));
    n->resultdef = def;
    n->expectloc = LOC_REFERENCE;
    return n;
  }
};

// a: array[-2..7] of int32 at sp+0; i at sp+48.
// i := -2; while i <= 7 do begin a[i] := i * i - 3; i := i + 1 end;
// result a[p0] * 1000 + a[5] (p0 of each index width)
TEST_F(MemoryRun, ArraysByConstantAndVariableIndexes) {
  // Ten 4-byte elements fill sp+0 to sp+39, clear of i at sp+48. Index -2 is the element at offset
  // 0, so a[5] lies at (5 + 2) * 4 = sp+28.
  tarraydef* arr = array(s32, -2, 7);
  const auto make = [&](tdef* itype) {
    tlocalvarsym* a = stack_local(0, arr);
    tlocalvarsym* i = stack_local(48, s64);
    std::vector<tnodeptr> body;
    body.push_back(
        assign(index(load(a), load(i)),
               conv(binop(subn, binop(muln, load(i), load(i)), ordconst(3, s64)), s32, tc_int_2_int)));
    body.push_back(assign(load(i), binop(addn, load(i), ordconst(1, s64))));
    std::vector<tnodeptr> stmts;
    stmts.push_back(assign(load(i), ordconst(-2, s64)));
    stmts.push_back(while_loop(binop(lten, load(i), ordconst(7, s64)), block(std::move(body))));
    tnodeptr value = binop(addn, binop(muln, index(load(a), load(reg_param(0, itype))), ordconst(1000, s32)),
                           index(load(a), ordconst(5, s64)));
    return routine(std::move(stmts), std::move(value));
  };
  struct tcase {
    tdef* itype;
    std::vector<int64_t> indexes;
  };
  // Each signed row has a negative index, which needs sign extension when the type is narrower
  // than an address; the unsigned rows stay within 0 to 7.
  const std::vector<tcase> cases = {{s64, {-2, 0, 7}}, {s32, {-1, 3}}, {s16, {-2, 6}},
                                    {s8, {-2, 2}},     {u8, {0, 7}},   {u32, {1, 4}}};
  std::vector<std::pair<size_t, int64_t>> expect;
  for (const tcase& c : cases) {
    const std::string r = make(c.itype);
    // The number from call is given to result after run, so it is kept beside its expected value.
    // As a[5] is 25 - 3 = 22, index -2 must give (4 - 3) * 1000 + 22 = 1022 and index 0 must give
    // -2978.
    for (int64_t x : c.indexes) expect.push_back({call(r, {uint64_t(x)}), (x * x - 3) * 1000 + 22});
  }
  run("arrays");
  for (size_t k = 0; k < expect.size(); ++k)
    EXPECT_EQ(int64_t(result(expect[k].first)), expect[k].second) << k;
}

// r1.a := p0; r1.b := p1; r1.c := p2; r2 := r1; result r2.a + r2.b + r2.c,
// the record copy included; an array of records indexed by a variable.
TEST_F(MemoryRun, RecordFieldsAndCopies) {
  trecorddef* rec = record("R", 24, 8);
  tfieldvarsym* fa = field(rec, "a", s8, 0);
  tfieldvarsym* fb = field(rec, "b", s64, 8);
  tfieldvarsym* fc = field(rec, "c", s16, 16);
  tlocalvarsym* r1 = stack_local(0, rec);
  tlocalvarsym* r2 = stack_local(24, rec);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign(field_of(load(r1), fa), load(reg_param(0, s8))));
  stmts.push_back(assign(field_of(load(r1), fb), load(reg_param(1, s64))));
  stmts.push_back(assign(field_of(load(r1), fc), load(reg_param(2, s16))));
  stmts.push_back(assign(load(r2), load(r1)));
  // Clearing r1.b after the copy shows that r2 has bytes of its own: were the sum read from r1, p1
  // would be missing from it.
  stmts.push_back(assign(field_of(load(r1), fb), ordconst(0, s64)));
  tnodeptr value =
      binop(addn, binop(addn, conv(field_of(load(r2), fa), s64, tc_int_2_int), field_of(load(r2), fb)),
            conv(field_of(load(r2), fc), s64, tc_int_2_int));
  const std::string r = routine(std::move(stmts), std::move(value));

  // recs: array[0..1] of R at sp+0; recs[p0].c := p1; result recs[p0].c
  tarraydef* recs = array(rec, 0, 1);
  tlocalvarsym* ra = stack_local(0, recs);
  std::vector<tnodeptr> stmts2;
  // Both elements start at -1, so a store through the variable index that hits the wrong element,
  // or both, shows in the result.
  stmts2.push_back(assign(field_of(index(load(ra), ordconst(0, s64)), fc), ordconst(-1, s16)));
  stmts2.push_back(assign(field_of(index(load(ra), ordconst(1, s64)), fc), ordconst(-1, s16)));
  stmts2.push_back(assign(field_of(index(load(ra), load(reg_param(0, s64))), fc), load(reg_param(1, s16))));
  // The factor keeps the two elements apart in one number: p0 = 0 and p1 = 77 give 77 - 100000,
  // while p0 = 1 and p1 = -2 give -1 - 200000.
  tnodeptr value2 =
      binop(addn, conv(field_of(index(load(ra), ordconst(0, s64)), fc), s64, tc_int_2_int),
            binop(muln, conv(field_of(index(load(ra), ordconst(1, s64)), fc), s64, tc_int_2_int),
                  ordconst(100000, s64)));
  const std::string ra_routine = routine(std::move(stmts2), std::move(value2));

  // Negative arguments are passed as 64-bit patterns, but a keeps 8 bits and c 16, so the sum is
  // right only if both are sign-extended when read back.
  const size_t c0 = call(r, {uint64_t(-5), 1000000000000, uint64_t(-300)});
  const size_t c1 = call(r, {127, 0, 32767});
  const size_t c2 = call(ra_routine, {0, 77});
  const size_t c3 = call(ra_routine, {1, uint64_t(-2)});
  run("records");
  EXPECT_EQ(int64_t(result(c0)), -5 + 1000000000000 - 300);
  EXPECT_EQ(int64_t(result(c1)), 127 + 32767);
  EXPECT_EQ(int64_t(result(c2)), 77 - 100000);
  EXPECT_EQ(int64_t(result(c3)), -1 - 200000);
}

// p := @v; p^ := p0; result v, and a dereference of pointer plus constant.
TEST_F(MemoryRun, AddressesAndDereferences) {
  tpointerdef* ps64 = cpointerdef.create(s64);
  tlocalvarsym* v = stack_local(0, s64);
  tlocalvarsym* w = stack_local(8, s64);
  tlocalvarsym* p = stack_local(16, ps64);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign(load(p), address(load(v), ps64)));
  stmts.push_back(assign(deref(load(p), s64), load(reg_param(0, s64))));
  stmts.push_back(assign(load(w), ordconst(0, s64)));
  // The 8 counts bytes and is not scaled by the size of the target. w lies 8 bytes above v, so the
  // sum points at w; a store that missed w would leave it 0 and give 42 instead of 42 - 2 = 40.
  tnodeptr plus8 = binop(addn, load(p), ordconst(8, s64));
  plus8->resultdef = ps64;
  stmts.push_back(assign(deref(std::move(plus8), s64), load(reg_param(1, s64))));
  tnodeptr value = binop(subn, load(v), load(w));
  const std::string r = routine(std::move(stmts), std::move(value));
  const size_t c0 = call(r, {42, 2});
  run("pointers");
  EXPECT_EQ(result(c0), 40u);
}

}  // namespace
}  // namespace zrk::ngtest
