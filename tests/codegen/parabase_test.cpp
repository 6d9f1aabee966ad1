// Parameter location descriptions: copies, resets, the location record of
// the first piece, the compiled-unit form and the parameter order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cgfixture.h"
#include "modules/entfile.h"
#include "modules/fqmu.h"
#include "support/memstream.h"

namespace zrk {
namespace {

using namespace cgtest;
using Bytes = std::vector<uint8_t>;

// Builds parameter descriptions piece by piece and checks what survives copying, resetting,
// storing, sorting and the conversion to a location record. Two helpers mirror each other: one
// writes a description to an in-memory unit file and cuts out the entry's body, the other wraps
// such a body in new headers and loads it. A test can thus check the byte layout and then feed the
// same bytes back. Pieces belong to their description, so a pointer to one ends with its reset.
class ParaLocations : public CodegenTest {
 protected:
  // The body of an entry holding p's compiled-unit form.
  static Bytes written(const TCGPara& p) {
    testsupport::MemoryStream s;
    Tcompilerqmufile f{"t.qmu"};
    f.createstream(&s);
    p.qmuwrite(f);
    f.writeentry(1);
    f.writeheader();
    f.closefile();
    int32_t size;
    // The entry header is six bytes: a four-byte body length, then the entry's kind and number.
    // The length ends the slice, so nothing the file holds after the body gets in.
    std::memcpy(&size, s.data.data() + sizeof(tqmuheader), 4);
    auto first = s.data.begin() + sizeof(tqmuheader) + 6;
    return Bytes(first, first + size);
  }
  // p read back from an entry body.
  static bool read(const Bytes& body, TCGPara& p) {
    testsupport::MemoryStream s;
    tqmuheader h{};
    std::memcpy(h.id, "QMU", 3);
    std::memcpy(h.ver, "208", 3);
    h.flags = uflag_little_endian;
    h.symlistsize = 4;
    h.deflistsize = 4;
    s.data.resize(sizeof(h));
    std::memcpy(s.data.data(), &h, sizeof(h));
    const auto size = static_cast<int32_t>(body.size());
    s.data.insert(s.data.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    s.data.push_back(mainentryid);
    s.data.push_back(1);
    s.data.insert(s.data.end(), body.begin(), body.end());
    Tcompilerqmufile f{"t.qmu"};
    EXPECT_TRUE(f.openstream(&s));
    EXPECT_EQ(f.readentry(), 1);
    p.qmuload(f);
    return !f.error;
  }
  static TCGParaLocation* piece(TCGPara& p, TCGLoc loc, TCgSize size) {
    TCGParaLocation* l = p.add_location();
    l->loc = loc;
    l->size = size;
    return l;
  }
};

TEST_F(ParaLocations, AVoidPieceTakesTwoBytesAfterTheHeader) {
  TCGPara p;
  p.alignment = 8;
  piece(p, LOC_VOID, OS_NO);
  p.buildderef();
  const Bytes b = written(p);
  // Bytes 0 to 13 hold the description itself, alignment first, and byte 14 the count. The piece
  // is then bytes 15 and 16, with its kind in the second.
  ASSERT_EQ(b.size(), 14u + 1u + 2u);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(b[14], 1) << "the piece count";
  EXPECT_EQ(b[16], LOC_VOID);
  TCGPara q;
  ASSERT_TRUE(read(b, q));
  ASSERT_EQ(q.location_count(), 1);
  EXPECT_EQ(q.location->loc, LOC_VOID);
  EXPECT_EQ(q.alignment, 8);
}

TEST_F(ParaLocations, RegisterAndStackPiecesRoundTrip) {
  TCGPara p;
  p.alignment = 8;
  p.size = OS_128;
  p.value_size = 16;
  TCGParaLocation* a = piece(p, LOC_REGISTER, OS_64);
  a->reg = NR_X0;
  // Filled so that the null type after loading shows a dropped field, not one that was never set.
  a->def = u64;
  TCGParaLocation* b = piece(p, LOC_REGISTER, OS_64);
  b->reg = NR_X1;
  b->shiftval = -32;
  TCGParaLocation* c = piece(p, LOC_REFERENCE, OS_32);
  c->reference_index = NR_SP;
  // Needs more than 32 bits, so a narrower stored field would change it.
  c->reference_offset = -0x123456789;
  p.buildderef();
  const Bytes bytes = written(p);
  // A register piece takes 7 bytes and the stack piece 14, so the body is 15 + 14 + 14 = 43 bytes.
  EXPECT_EQ(bytes.size(), 14u + 1u + 2 * 7u + 14u);
  EXPECT_EQ(bytes[14], 3);
  TCGPara q;
  ASSERT_TRUE(read(bytes, q));
  EXPECT_EQ(q.size, OS_128);
  EXPECT_EQ(q.value_size, 16);
  ASSERT_EQ(q.location_count(), 3);
  const TCGParaLocation* l = q.location.get();
  EXPECT_EQ(l->reg, NR_X0);
  EXPECT_EQ(l->def, nullptr) << "piece types are not stored";
  l = l->next.get();
  EXPECT_EQ(l->reg, NR_X1);
  EXPECT_EQ(l->shiftval, -32);
  l = l->next.get();
  EXPECT_EQ(l->reference_index, NR_SP);
  EXPECT_EQ(l->reference_offset, -0x123456789);
  EXPECT_EQ(l->size, OS_32);

  TCGPara odd;
  piece(odd, LOC_CONSTANT, OS_32);
  odd.buildderef();
  expect_internalerror(2010053115, [&] { written(odd); });
}

TEST_F(ParaLocations, CopiesOwnTheirChain) {
  TCGPara p;
  p.def = s32;
  p.temporary = true;
  // Different register numbers let the comparison below notice pieces copied in the wrong order.
  for (int i = 0; i < 3; ++i) piece(p, LOC_REGISTER, OS_32)->reg = newreg(RT_INT, static_cast<TSuperRegister>(i), R_SUBD);
  const std::unique_ptr<TCGPara> c = p.getcopy();
  ASSERT_EQ(c->location_count(), 3);
  const TCGParaLocation* o = p.location.get();
  for (const TCGParaLocation* l = c->location.get(); l; l = l->next.get(), o = o->next.get()) {
    EXPECT_NE(l, o);
    EXPECT_EQ(l->reg, o->reg);
  }
  EXPECT_EQ(c->def, s32);
  EXPECT_TRUE(c->temporary);
  p.reset();
  EXPECT_EQ(p.location_count(), 0);
  EXPECT_EQ(p.def, s32) << "reset keeps the type";
  p.reset();  // harmless without pieces
  // Runs after the original has dropped its pieces: a shared chain would already be gone here. The
  // copied temporary flag lets the copy drop its own.
  c->resetiftemp();
  EXPECT_EQ(c->location_count(), 0);
}

TEST_F(ParaLocations, TheFirstPieceAsALocation) {
  TCGPara p;
  p.size = OS_S32;
  p.alignment = 4;
  TCGParaLocation* l = piece(p, LOC_REFERENCE, OS_64);
  l->reference_index = NR_FP;
  l->reference_offset = 24;
  tlocation loc;
  p.get_location(loc);
  EXPECT_EQ(loc.loc, LOC_REFERENCE);
  EXPECT_EQ(loc.size, OS_S32) << "the description's size, not the piece's";
  EXPECT_EQ(loc.reference.base, NR_FP);
  EXPECT_EQ(loc.reference.offset, 24);
  EXPECT_EQ(loc.reference.alignment, 4);
  EXPECT_EQ(loc.reference.temp_position, ctempposinvalid) << "never the first stack temporary";

  TCGPara r;
  r.size = OS_64;
  piece(r, LOC_MMREGISTER, OS_F64)->reg = newreg(RT_MM, 3, R_SUBMMD);
  // The record still holds the stack reference from above, so the call must replace the old kind
  // as well as fill in the register.
  r.get_location(loc);
  EXPECT_EQ(loc.loc, LOC_MMREGISTER);
  EXPECT_EQ(loc.reg, newreg(RT_MM, 3, R_SUBMMD));

  TCGPara none;
  expect_internalerror(200408205, [&] { none.get_location(loc); });
  expect_internalerror(200408161, [&] { none.check_simple_location(); });
  TCGPara creg;
  piece(creg, LOC_CREGISTER, OS_32);
  expect_internalerror(2019050705, [&] { creg.get_location(loc); });
  // The simple check refused an empty chain above; this second piece gives it a chain that is too
  // long.
  piece(creg, LOC_REGISTER, OS_32);
  expect_internalerror(200408162, [&] { creg.check_simple_location(); });
}

TEST_F(ParaLocations, ParametersSortByTheirNumbers) {
  tparalist l;
  std::vector<std::unique_ptr<tparavarsym>> syms;
  for (uint16_t nr : {30, 10, 20}) {
    // The vector owns the symbols and the list borrows them. Growing the vector moves the owners,
    // not the symbols, so the borrowed pointers stay valid.
    syms.emplace_back(cparavarsym.create("p" + std::to_string(nr), nr, vs_value, s32, tvaroptions{}));
    l.add(syms.back().get());
  }
  l.sortparas();
  ASSERT_EQ(l.count(), 3);
  EXPECT_EQ(l.at<tparavarsym>(0)->paranr, 10);
  EXPECT_EQ(l.at<tparavarsym>(1)->paranr, 20);
  EXPECT_EQ(l.at<tparavarsym>(2)->paranr, 30);
}

}  // namespace
}  // namespace zrk
