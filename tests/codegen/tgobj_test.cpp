// The stack temporary allocator: offsets, alignment, reuse by size and
// kind, splitting and merging of released blocks, the markers, the frame
// limit, and references that are no temporaries.
#include "codegen/tgobj.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asmlist/asmfixture.h"
#include "codegen/cpupi.h"
#include "core/globals.h"
#include "core/startup.h"
#include "support/messagecapture.h"
#include "symbols/symdef.h"

namespace zrk {
namespace {

// Gives each test a fresh allocator and routine state. The code under test reaches them through
// the globals tg and current_procinfo, while the fixture owns the objects; the markers of
// allocations and releases collect in list.
class TempTest : public asmtest::AsmListTest {
 protected:
  void SetUp() override {
    asmtest::AsmListTest::SetUp();
    // Locals aligned to at most 16 bytes.
    current_settings.alignment.local_min = 0;
    // gettemp clamps requests to this bound, so a request for alignment 64 comes back as 16.
    // alloctemp is not held to it, as SizesAndOffsetsFollowTheAlignment shows with 32.
    current_settings.alignment.local_max = 16;
    procinfo = std::make_unique<tcpuprocinfo>(nullptr);
    current_procinfo = procinfo.get();
    owner = tgobjclass.create();
    tg = owner.get();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order. Each global is cleared before the object behind it is
    // destroyed, so it does not point at freed memory, and the base fixture is taken down last.
    tg = nullptr;
    owner.reset();
    current_procinfo = nullptr;
    procinfo.reset();
    asmtest::AsmListTest::TearDown();
  }

  treference get(int64_t size, int32_t alignment, ttemptype kind = tt_normal) {
    treference ref;
    tg->gettemp(list, size, alignment, kind, ref);
    return ref;
  }
  // Takes size and alignment from the definition. With fini set the block is managed: once
  // released it goes to requests for the same definition object and to no others.
  treference typed(tdef* def, bool fini, ttemptype kind = tt_normal) {
    treference ref;
    tg->alloctemp(list, def->size(), def->alignment(), kind, def, fini, ref);
    return ref;
  }
  // Reads the position of the temporary and not the offset of the reference, because the offset
  // may be moved to a place inside the block while the position goes on naming the block.
  static int64_t pos(const treference& ref) { return ref.temp_position.val; }

  // The markers of the list as (allocated, pos, size).
  std::vector<std::tuple<bool, int32_t, int32_t>> markers() {
    std::vector<std::tuple<bool, int32_t, int32_t>> m;
    for (tai* p : items<tai>(list))
      if (p->kind == ait_tempalloc) {
        // The cast relies on the kind tested just before; other items of the list are passed over.
        // The result keeps list order, so an allocation comes before its release.
        const auto* t = static_cast<tai_tempalloc*>(p);
        m.emplace_back(t->allocation, t->temppos, t->tempsize);
      }
    return m;
  }

  std::unique_ptr<tcpuprocinfo> procinfo;
  std::unique_ptr<ttgobj> owner;
  TAsmList list;
};

TEST_F(TempTest, TemporariesAreAddressedFromTheFrameRegisterAndMarked) {
  tg->setfirsttemp(16);
  const treference a = get(8, 8);
  EXPECT_EQ(a.base, NR_SP);
  EXPECT_EQ(a.offset, 16);
  EXPECT_EQ(pos(a), 16);
  EXPECT_EQ(a.alignment, 8);
  EXPECT_TRUE(tg->istemp(a));
  tg->ungettemp(list, a);
  EXPECT_EQ(markers(), (std::vector<std::tuple<bool, int32_t, int32_t>>{{true, 16, 8}, {false, 16, 8}}));
}

TEST_F(TempTest, ReleasedBlocksAreReusedAndMergedWithReleasedNeighbours) {
  tg->setfirsttemp(16);
  const treference a = get(8, 8), b = get(8, 8), c = get(8, 8);
  EXPECT_EQ(std::vector<int64_t>({pos(a), pos(b), pos(c)}), std::vector<int64_t>({16, 24, 32}));
  tg->ungettemp(list, b);
  const treference again = get(8, 8);
  EXPECT_EQ(pos(again), 24);
  tg->ungettemp(list, again);
  tg->ungettemp(list, c);
  // Releasing the last block does not shrink the area: its end stays at 32 + 8 = 40. The free
  // neighbours at 24 and 32 have become one block of 16 bytes at 24.
  EXPECT_EQ(tg->last_temp_offset, 40);
  ASSERT_NE(tg->free_list, nullptr);
  EXPECT_EQ(tg->free_list->pos, 24);
  EXPECT_EQ(tg->free_list->size, 16);
  EXPECT_EQ(tg->free_list->next_free, nullptr);
  // The merged block fits at either end; the tie goes to its start.
  const treference d = get(8, 8);
  EXPECT_EQ(pos(d), 24);
  EXPECT_EQ(tg->free_list->pos, 32);
  EXPECT_EQ(tg->free_list->size, 8);
  // The 8 bytes left over from the split are handed out before the area is extended, which is why
  // its end is still 40 afterwards.
  EXPECT_EQ(pos(get(8, 8)), 32);
  EXPECT_EQ(tg->last_temp_offset, 40);
}

TEST_F(TempTest, SizesAndOffsetsFollowTheAlignment) {
  EXPECT_EQ(tg->sizeoftemp(list, get(0, 1)), 4);  // a size of 0 takes 4 bytes
  EXPECT_EQ(pos(get(1, 1)), 4);
  EXPECT_EQ(pos(get(8, 8)), 8);
  const treference odd = get(3, 4);
  EXPECT_EQ(pos(odd), 16);
  EXPECT_EQ(tg->sizeoftemp(list, odd), 4);
  // The request for 3 bytes at 16 took 4, so the area ended at 20. Alignment 16 moves this block
  // up to 32, and the end becomes 48.
  EXPECT_EQ(pos(get(16, 16)), 32);
  EXPECT_EQ(tg->last_temp_offset, 48);
  // Requests are clamped to the alignment of locals; the stack alignment
  // of the routine follows the largest temporary.
  EXPECT_EQ(get(8, 64).alignment, 16);
  EXPECT_EQ(procinfo->stack_alignment, 16);
  treference ref;
  tg->alloctemp(list, 8, 32, tt_normal, nullptr, false, ref);
  // The clamped request before it took 48 to 56. The next multiple of 32 is 64, and the stack
  // alignment of the routine rises from 16 to 32 with it.
  EXPECT_EQ(pos(ref), 64);
  EXPECT_EQ(procinfo->stack_alignment, 32);
}

TEST_F(TempTest, TheFirstOffsetIsEvenAndOnTheSideOfGrowth) {
  tg->setfirsttemp(5);
  EXPECT_EQ(tg->first_temp_offset, 6);
  EXPECT_EQ(pos(get(2, 1)), 6);
  expect_internalerror(200204221, [this] { tg->setfirsttemp(-8); });
  // The routine state puts the area above the outgoing arguments.
  procinfo->set_first_temp_offset();
  EXPECT_EQ(tg->first_temp_offset, 0);
  procinfo->allocate_push_parasize(24);
  procinfo->allocate_push_parasize(8);
  procinfo->set_first_temp_offset();
  EXPECT_EQ(tg->first_temp_offset, 32);
}

TEST_F(TempTest, NoReuseBlocksAlwaysExtendTheAreaAndAreNeverHandedOutAgain) {
  const treference a = get(8, 8, tt_noreuse);
  tg->ungettemp(list, a);
  // The released block at 0 has the right size but is passed over, both here and by the ordinary
  // request that follows, so the area grows to 8 and then to 16.
  EXPECT_EQ(pos(get(8, 8, tt_noreuse)), 8);
  EXPECT_EQ(pos(get(8, 8)), 16);
  EXPECT_EQ(tg->gettypeoftemp(a), tt_freenoreuse);
  // Only ungettemp releases it; ungetiftemp releases ordinary ones only.
  const treference b = get(8, 8, tt_noreuse);
  tg->ungetiftemp(list, b);
  EXPECT_EQ(tg->gettypeoftemp(b), tt_noreuse);
}

TEST_F(TempTest, RegisterAllocatorBlocksAreReusedOnlyByTheRegisterAllocator) {
  const treference a = get(8, 8, tt_regallocator);
  const treference n = get(8, 8);
  tg->ungettemp(list, a);
  tg->ungettemp(list, n);
  // The ordinary block at 8 comes back first. The next ordinary request leaves the free register
  // allocator block at 0 alone and extends the area to 16, and the last request, of the matching
  // kind, then gets 0.
  EXPECT_EQ(pos(get(8, 8)), 8);
  EXPECT_EQ(pos(get(8, 8)), 16);
  EXPECT_EQ(pos(get(8, 8, tt_regallocator)), 0);
}

TEST_F(TempTest, PersistentTemporariesSurviveUngetiftemp) {
  const treference p = get(8, 8, tt_persistent);
  tg->ungetiftemp(list, p);
  EXPECT_EQ(tg->gettypeoftemp(p), tt_persistent);
  tg->ungettemp(list, p);
  EXPECT_EQ(tg->free_list->pos, 0);
  treference local;
  // getlocal takes the block just released at 0 and makes it persistent. That is why ungetiftemp
  // leaves it alone and ungetlocal is needed to give it back.
  tg->getlocal(list, 8, 8, nullptr, local);
  EXPECT_EQ(pos(local), 0);
  EXPECT_EQ(tg->gettypeoftemp(local), tt_persistent);
  tg->ungetiftemp(list, local);
  EXPECT_EQ(tg->gettypeoftemp(local), tt_persistent);
  tg->ungetlocal(list, local);
  EXPECT_EQ(tg->free_list->pos, 0);
}

TEST_F(TempTest, ManagedTemporariesAreReusedOnlyForTheirTypeAndNeverMerged) {
  std::unique_ptr<tdef> i32(corddef.create(u32bit, 0, 0xFFFFFFFF, false));
  std::unique_ptr<tdef> other(corddef.create(u32bit, 0, 0xFFFFFFFF, false));
  const treference a = typed(i32.get(), true), b = typed(i32.get(), true);
  tg->ungettemp(list, a);
  tg->ungettemp(list, b);
  // Two typed free blocks stay apart.
  EXPECT_EQ(tg->free_list->size, 4);
  EXPECT_EQ(tg->free_list->next_free->size, 4);
  // An untyped request passes over both free blocks although they fit. So does the request for
  // other, which equals i32 in kind and range but is a different object: the definition itself is
  // compared, not its properties.
  EXPECT_EQ(pos(get(4, 4)), 8);
  EXPECT_EQ(pos(typed(other.get(), true)), 12);
  EXPECT_EQ(pos(typed(i32.get(), true)), 4);
  treference managed;
  tg->gettempmanaged(list, i32.get(), tt_normal, managed);
  EXPECT_EQ(pos(managed), 0);
}

TEST_F(TempTest, ChangingTheKindOfATemporary) {
  const treference a = get(8, 8);
  EXPECT_TRUE(tg->changetemptype(list, a, tt_persistent));
  tg->ungetiftemp(list, a);
  EXPECT_EQ(tg->gettypeoftemp(a), tt_persistent);
  tg->ungettemp(list, a);
  EXPECT_FALSE(tg->changetemptype(list, a, tt_normal));
  // The block at this position has been released and is free now. Asking for its type is an
  // internal error, unlike the tt_none answer for a reference that has no temporary position at
  // all.
  expect_internalerror(2007020810, [this, &a] { tg->gettypeoftemp(a); });
  expect_internalerror(200208201, [this] { get(8, 8, tt_free); });
  // Made ordinary, a persistent block is released after use, also when it
  // is the only ordinary block; made persistent again, it stays.
  const treference b = get(8, 8, tt_persistent);
  const treference c = get(8, 8, tt_persistent);
  EXPECT_TRUE(tg->changetemptype(list, b, tt_normal));
  EXPECT_TRUE(tg->changetemptype(list, c, tt_normal));
  EXPECT_TRUE(tg->changetemptype(list, c, tt_persistent));
  tg->ungetiftemp(list, c);
  EXPECT_EQ(tg->gettypeoftemp(c), tt_persistent);
  tg->ungetiftemp(list, b);
  expect_internalerror(2007020810, [this, &b] { tg->gettypeoftemp(b); });
}

// No temporary at offset 0 is ever taken for a reference that is none.
TEST_F(TempTest, ReferencesThatAreNoTemporariesNeverAliasTheFirstTemporary) {
  procinfo->set_first_temp_offset();
  const treference first = get(8, 8);
  ASSERT_EQ(pos(first), 0);
  treference at_sp;
  // Has the same base and offset as the first temporary and differs from it in the invalid
  // position alone, so the allocator must decide by the position and not by the address.
  reference_reset_base(at_sp, NR_SP, 0, ctempposinvalid, 8, {});
  for (const treference& r : {at_sp, treference{}}) {
    EXPECT_FALSE(tg->istemp(r));
    EXPECT_EQ(tg->sizeoftemp(list, r), -1);
    EXPECT_EQ(tg->gettypeoftemp(r), tt_none);
    EXPECT_FALSE(tg->isstartoftemp(r));
    EXPECT_FALSE(tg->changetemptype(list, r, tt_persistent));
    tg->ungetiftemp(list, r);
    tg->ungettemp(list, r);
    tlocation l;
    location_reset_ref(l, LOC_REFERENCE, OS_64, 8, {});
    l.reference = r;
    location_freetemp(list, l);
  }
  EXPECT_EQ(tg->gettypeoftemp(first), tt_normal);
  // None of the releasing calls in the loop may have touched the real temporary at 0.
  EXPECT_EQ(tg->free_list, nullptr);
}

TEST_F(TempTest, OnlyTheExactStartIsTheStartOfATemporary) {
  const treference a = get(16, 8);
  EXPECT_TRUE(tg->isstartoftemp(a));
  treference inside = a;
  // The position still names the block, so the answer has to come from comparing the offset as
  // well.
  inside.offset += 4;
  EXPECT_FALSE(tg->isstartoftemp(inside));
  treference unknown = a;
  // A position at which no block begins is an internal error and not a plain false.
  unknown.temp_position = treftemppos{1000};
  expect_internalerror(2018042601, [this, &unknown] { tg->isstartoftemp(unknown); });
}

TEST_F(TempTest, FreeingMemoryLocationsReleasesTheirTemporaries) {
  tlocation l;
  location_reset_ref(l, LOC_CREFERENCE, OS_64, 8, {});
  l.reference = get(8, 8);
  location_freetemp(list, l);
  EXPECT_EQ(tg->free_list->pos, 0);
  tlocation r;
  location_reset(r, LOC_REGISTER, OS_64);
  location_freetemp(list, r);
}

TEST_F(TempTest, TooLargeTemporariesAreAnErrorAndTakeNoRoom) {
  compiler_startup().start(verbose_row, {arguments_row});
  testsupport::MessageCapture captured;
  const treference big = get(int64_t{1} << 32, 8);
  EXPECT_EQ(tg->sizeoftemp(list, big), 0);
  EXPECT_EQ(tg->last_temp_offset, 0);
  // The end of the area after the new block beyond the limit (a new
  // code-generation error: the first one silences those that follow).
  codegenerror = false;
  get(0x7FFFFF00, 8);
  get(0x100, 8);
  // The first request ends at 0x7FFFFF00 and fits. Another 0x100 would end at 0x80000000, one more
  // than a signed 32-bit offset can hold, so it is refused and the end stays where it was.
  EXPECT_EQ(tg->last_temp_offset, 0x7FFFFF00);
  int errors = 0;
  for (const std::string& t : captured.texts())
    if (t.find("Local variables size exceeds supported limit") != std::string::npos) ++errors;
  // One error comes from the request for 4 GiB and one from the last 0x100 bytes; the request
  // between them fits and reports nothing.
  EXPECT_EQ(errors, 2) << testing::PrintToString(captured.texts());
}

TEST_F(TempTest, TheFrameSizeIsTheEndOfTheTemporaries) {
  get(8, 8);
  get(4, 4);
  // The temporaries end at 8 + 4 = 12, and the frame size is rounded up to 16.
  EXPECT_EQ(procinfo->calc_stackframe_size(), 16);
  tg->resettempgen();
  EXPECT_EQ(tg->temp_list, nullptr);
  EXPECT_EQ(tg->last_temp_offset, 0);
  EXPECT_EQ(procinfo->calc_stackframe_size(), 0);
}

}  // namespace
}  // namespace zrk
