// The type-aware code generator: value and parameter loads, range checks,
// location forcing, jump booleans and the code around a routine body,
// checked as instruction text, assembled with GNU as and run under qemu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/hlcg2ll.h"
#include "codegen/procinfo.h"
#include "hlcgfixture.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"

namespace zrk::cgtest {
namespace {

using lines = std::vector<std::string>;

tlocation reg_loc(TRegister r, TCgSize size) {
  tlocation l;
  location_reset(l, LOC_REGISTER, size);
  l.reg = r;
  return l;
}

// The fixture has already built a generator, so it is taken down first: hlcg is dropped, then cg
// gives up its register allocators while it still exists, then the low-level generators are
// destroyed. The new cg starts without the test's allocators, hence the install_allocators() at
// the end.
TEST_F(HlcgTest, TheAArch64ClassIsTheOneBoundAtStartUp) {
  hlcg.reset();
  ASSERT_NE(create_hlcodegen, nullptr);
  cg->done_register_allocators();
  destroy_codegen();
  create_hlcodegen();
  EXPECT_NE(dynamic_cast<thlcgaarch64*>(hlcg.get()), nullptr);
  EXPECT_NE(cg, nullptr);
  EXPECT_NE(cg128, nullptr);
  install_allocators();
}

TEST_F(HlcgTest, RegisterTypesOfDefinitions) {
  EXPECT_EQ(hlcg->def2regtyp(s32), RT_INT);
  EXPECT_EQ(hlcg->def2regtyp(record("R", 8, 8)), RT_INT);
  EXPECT_EQ(hlcg->def2regtyp(pointer), RT_ADDRESS);
  EXPECT_EQ(hlcg->def2regtyp(shortstr10), RT_ADDRESS);
  EXPECT_EQ(hlcg->def2regtyp(dbl), RT_MM);
  EXPECT_EQ(hlcg->def2regtyp(array(s32, 0, 1)), RT_INT);
  EXPECT_EQ(hlcg->def2regtyp(array(s32, 0, 9)), RT_ADDRESS);
  // Software floating point does not move values out of vector registers.
  current_settings.module_switches.include(ms_fpu_emulation);
  EXPECT_EQ(hlcg->def2regtyp(single), RT_MM);
  expect_internalerror(2010122901, [&] { hlcg->getregisterfordef(list, cundefineddef.create(true)); });
}

TEST_F(HlcgTest, LoadsBetweenIdenticalReferencesEmitNothing) {
  const treference r = ref(NR_X1, 8);
  hlcg->a_load_ref_ref(list, s64, s64, r, r);
  EXPECT_EQ(take(), lines{});
  // Here the offsets differ (8 against 16), so the value does travel through a register. The s32
  // source is sign-extended by ldrsw before all 8 bytes of the s64 destination are written.
  hlcg->a_load_ref_ref(list, s32, s64, r, ref(NR_X1, 16));
  EXPECT_EQ(take(), (lines{"ldrsw x9,[x1, #8]", "str x9,[x1, #16]"}));
}

TEST_F(HlcgTest, RegisterLoadsIntoLocationsTakeTheirSizeFromTypesOrLocation) {
  // Equal types: the location's own size; different types: the width of
  // the source type.
  const tlocation l = reg_loc(NR_X4, OS_64);
  hlcg->a_load_reg_loc(list, s32, s32, NR_X3, l);
  hlcg->a_load_reg_loc(list, s32, s64, NR_W3, l);
  EXPECT_EQ(take(), (lines{"mov x4,x3", "mov w4,w3"}));
}

TEST_F(HlcgTest, UndefinedParametersAreZeroedOnlyInMemory) {
  tprocdef* pd = procedure();
  // The AArch64 calling convention passes the first eight integer arguments in x0 to x7, so nine
  // parameters are the fewest that put one on the stack. Positions count from 1: number 1 is in a
  // register, number 9 in the first stack slot, [sp].
  for (int i = 0; i < 9; ++i) para(pd, "a" + std::to_string(i), s64);
  pd->calcparas();
  TCGPara inreg, onstack;
  paramanager->getcgtempparaloc(list, pd, 1, inreg);
  paramanager->getcgtempparaloc(list, pd, 9, onstack);
  hlcg->a_load_undefined_cgpara(list, s64, inreg);
  EXPECT_EQ(take(), lines{});
  hlcg->a_load_undefined_cgpara(list, s64, onstack);
  EXPECT_EQ(take(), lines{"str xzr,[sp]"});
}

// The generic load of a record into a register piece: tails of 3, 5, 6
// and 7 bytes are assembled from narrower loads.
TEST_F(HlcgTest, OddSizedRecordsAreAssembledLittleEndianInARegisterPiece) {
  struct row {
    int64_t size;
    lines text;
  };
  // A piece read at byte offset n is shifted left by 8 * n bits before it is merged. For 7 bytes
  // that means 4 bytes at offset 0 unshifted, 2 bytes at offset 4 shifted by 32 and 1 byte at
  // offset 6 shifted by 48. No load reaches past the end of the record, whose neighbours may be
  // unrelated data.
  const std::vector<row> rows = {
      {3, {"ldrh w9,[x1]", "mov w0,w9", "ldrb w10,[x1, #2]", "lsl w10,w10,#16", "orr w0,w0,w10"}},
      {5, {"ldr w0,[x1]", "ldrb w9,[x1, #4]", "lsl x9,x9,#32", "orr x0,x0,x9"}},
      {6, {"ldr w0,[x1]", "ldrh w9,[x1, #4]", "lsl x9,x9,#32", "orr x0,x0,x9"}},
      {7,
       {"ldr w0,[x1]", "ldrh w9,[x1, #4]", "lsl x9,x9,#32", "orr x0,x0,x9", "ldrb w10,[x1, #6]",
        "lsl x10,x10,#48", "orr x0,x0,x10"}},
  };
  for (const row& r : rows) {
    // Temporaries are handed out in rising order from register 9, and the expected texts name
    // them. Fresh allocators restart the numbering for each row; without them the 5-byte row would
    // not begin at w9 again, as the 3-byte row has used w9 and w10.
    install_allocators();
    tprocdef* pd = procedure();
    trecorddef* rec = record("R" + std::to_string(r.size), r.size, 1);
    para(pd, "r", rec);
    pd->calcparas();
    TCGPara p;
    paramanager->getcgtempparaloc(list, pd, 1, p);
    // The class-qualified call bypasses virtual dispatch, so the generic thlcgobj form runs even
    // if the AArch64 generator overrides it.
    hlcg->thlcgobj::a_load_ref_cgpara(list, rec, ref(NR_X1, 0), p);
    const lines got = take();
    EXPECT_EQ(got, r.text) << r.size << " bytes";
    expect_assembles(got);
  }
}

TEST_F(HlcgTest, TheReturnValueIsLoadedOnlyWhenTheResultIsUsed) {
  tprocdef* pd = procedure(s64);
  // The symbol is not put into a symbol table here, so the test itself deletes it. Its reference
  // count starts at zero, which makes the first gen_load_return_value emit nothing; raising refs
  // to 1 is the sole change before the second call.
  auto* res = new tlocalvarsym("result", vs_value, s64, tvaroptions{});
  pd->funcret_sym = res;
  enter_routine(pd);
  give_local(res, 8, OS_S64);
  hlcg->gen_load_return_value(list);
  EXPECT_EQ(take(), lines{}) << "never referenced";
  res->refs = 1;
  hlcg->gen_load_return_value(list);
  EXPECT_EQ(take(), lines{"ldr x0,[sp]"});
  delete res;
}

TEST_F(HlcgTest, ASixteenByteRecordInTwoRegistersGoesIntoARegisterPair) {
  trecorddef* rec = record("R16", 16, 8);
  tprocdef* pd = procedure();
  tparavarsym* r = para(pd, "r", rec);
  enter_routine(pd);
  const TCGPara& incoming = r->paraloc[paraloc_side_index(calleeside)];
  ASSERT_EQ(incoming.location_count(), 2);
  // A parameter kept in registers lives in a register variable's location.
  tlocation dest;
  // OS_128 makes the destination a register pair: reg receives the first 8 bytes of the record
  // (from x0) and reg_high the second 8 (from x1). The registers are not chosen beforehand;
  // gen_load_cgpara_loc allocates them and fills both fields in.
  location_reset(dest, LOC_CREGISTER, OS_128);
  hlcg->gen_load_cgpara_loc(list, rec, incoming, dest, false);
  EXPECT_EQ(take(), (lines{"mov x9,x0", "mov x10,x1"}));
  EXPECT_EQ(dest.reg, NR_X9);
  EXPECT_EQ(dest.reg_high, NR_X10);
}

// Range checks: x - low is compared unsigned with high - low.
struct trangecase {
  const char* name;
  std::function<tdef*(HlcgTest&)> from;
  std::function<tdef*(HlcgTest&)> to;
  lines text;
};

// Each check returns its text with label names blanked out for comparison, while the unaltered
// text gathers in emitted. That lets one assembler run at the end of the test cover the whole
// series.
class RangeCheckTest : public HlcgTest {
 protected:
  // Emits one range check of register r from type from to type to. Allocators are renewed so that
  // the temporaries are w9 and w10 in each case, and the range-check switch is turned on here, so
  // a caller that wants it off has to bypass this method.
  lines check(tdef* from, tdef* to, TRegister r = NR_W0) {
    install_allocators();
    current_settings.localswitches.include(ls_check_range);
    hlcg->g_rangecheck(list, reg_loc(r, def_cgsize(from)), from, to);
    lines t = take();
    // The raw text must be saved before the loop below rewrites it. With the blanked names the
    // assembler would meet the same label defined many times over.
    emitted.insert(emitted.end(), t.begin(), t.end());
    // The label names differ from run to run: keep the shape.
    for (std::string& s : t) {
      if (s.back() == ':') s = "label:";
      if (s.rfind("b.ls ", 0) == 0) s = "b.ls label";
    }
    return t;
  }
  torddef* sub(tordtype t, int64_t lo, int64_t hi) { return corddef.create(t, lo, hi, true); }
  lines emitted;
};

TEST_F(RangeCheckTest, CasesOfSignsSizesAndRanges) {
  // One unsigned comparison covers both ends of the range. With low = 0 no subtraction is needed:
  // 10 passes, 11 fails, and -1 read as unsigned is 4294967295, which is above 10 and fails too.
  const lines subrange0_10 = {"mov w9,w0", "cmp w9,#10", "b.ls label", "bl zrk_rangeerror", "label:"};
  EXPECT_EQ(check(u8, u16), lines{}) << "byte into word";
  EXPECT_EQ(check(s32, sub(s32bit, 0, 10)), subrange0_10) << "longint into 0..10";
  // Longint and cardinal share the values 0..2147483647. That limit does not fit the immediate
  // field of cmp, so it is built in w10 first. A negative longint has its top bit set and
  // therefore compares higher as unsigned.
  EXPECT_EQ(check(s32, u32), (lines{"mov w9,w0", "orr w10,wzr,#2147483647", "cmp w9,w10", "b.ls label",
                                    "bl zrk_rangeerror", "label:"}))
      << "longint into cardinal";
  // The opposite direction yields the same code: a cardinal above 2147483647 has no longint
  // counterpart, and the unsigned comparison rejects it.
  EXPECT_EQ(check(u32, s32), (lines{"mov w9,w0", "orr w10,wzr,#2147483647", "cmp w9,w10", "b.ls label",
                                    "bl zrk_rangeerror", "label:"}))
      << "cardinal into longint";
  // The ranges -10..-1 and 0..255 have no value in common, so nothing is left to compare and the
  // error call is unconditional.
  EXPECT_EQ(check(sub(s8bit, -10, -1), u8), lines{"bl zrk_rangeerror"}) << "negative subrange into byte";
  EXPECT_EQ(check(s64, s64, NR_X0), lines{}) << "int64 into int64";
  torddef* qword = corddef.create(u64bit, Tconstexprint(uint64_t{0}), Tconstexprint(UINT64_MAX), true);
  // The bounds are given explicitly as 0 and UINT64_MAX because a type spanning the full 64 bits
  // cannot be exceeded. The fixture's u64 in the next case has a lower upper bound, so even a load
  // from u64 to u64 gets the six-line check.
  EXPECT_EQ(check(qword, qword, NR_X0), lines{}) << "qword into qword";
  EXPECT_EQ(check(u64, u64, NR_X0).size(), 6u) << "a 64-bit subrange below high(qword) is checked";
  EXPECT_EQ(check(s64, u64, NR_X0), (lines{"mov x9,x0", "orr x10,xzr,#9223372036854775807", "cmp x9,x10",
                                           "b.ls label", "bl zrk_rangeerror", "label:"}))
      << "int64 into qword";
  // A low bound other than zero is subtracted first, here as an addition of 5, and the limit
  // becomes 5 - (-5) = 10. So -5 gives 0 and 5 gives 10, which pass; 6 gives 11 and -6 wraps round
  // to 4294967295, which fail.
  EXPECT_EQ(check(s32, sub(s32bit, -5, 5)),
            (lines{"mov w9,w0", "add w9,w9,#5", "cmp w9,#10", "b.ls label", "bl zrk_rangeerror", "label:"}))
      << "longint into -5..5";
  EXPECT_EQ(check(s32, corddef.create(bool8bit, 0, 1, true)), lines{}) << "C boolean destination";
  current_settings.localswitches.exclude(ls_check_range);
  // Calls the generator directly, since check() would switch range checking back on.
  hlcg->g_rangecheck(list, reg_loc(NR_W0, OS_S32), s32, sub(s32bit, 0, 10));
  EXPECT_EQ(take(), lines{}) << "range checks off";
  expect_assembles(emitted);
}

// A jump location has no value yet, just two labels that the condition branches to. Forcing it
// into a register builds the value: the true path loads 1 and branches over the false path, which
// loads 0 into the same w9. The lines not compared here carry label names that vary from run to
// run.
TEST_F(HlcgTest, ForcingAJumpLocationIntoARegister) {
  TAsmLabel *t = nullptr, *f = nullptr;
  current_asmdata->getjumplabel(t);
  current_asmdata->getjumplabel(f);
  tlocation l;
  location_reset_jump(l, t, f);
  hlcg->location_force_reg(list, l, boolean, boolean, false);
  const lines text = take();
  ASSERT_EQ(text.size(), 6u);
  EXPECT_EQ(text[1], "movz w9,#1");
  EXPECT_EQ(text[2].substr(0, 2), "b ");
  EXPECT_EQ(text[4], "movz w9,#0");
  EXPECT_EQ(l.loc, LOC_REGISTER);
  EXPECT_EQ(l.reg, NR_W9);
}

TEST_F(HlcgTest, ForcingAConstantRegisterKeepsItOnlyForTheSameSize) {
  tlocation l = reg_loc(NR_W3, OS_32);
  l.loc = LOC_CREGISTER;
  hlcg->location_force_reg(list, l, u32, u32, true);
  EXPECT_EQ(l.loc, LOC_CREGISTER);
  EXPECT_EQ(l.reg, NR_W3);
  take();
  l = reg_loc(NR_W3, OS_32);
  l.loc = LOC_CREGISTER;
  // u32 and s32 are equally wide, yet the change of type is enough: the value is copied to a new
  // register and the location becomes an ordinary LOC_REGISTER. The variable's own w3 is thereby
  // left untouched by later changes to the result.
  hlcg->location_force_reg(list, l, u32, s32, true);
  EXPECT_EQ(l.loc, LOC_REGISTER);
  EXPECT_EQ(take(), lines{"mov w9,w3"});
}

TEST_F(HlcgTest, ForcingAReferenceTemporaryIntoARegisterReleasesIt) {
  tlocation l;
  location_reset_ref(l, LOC_REFERENCE, OS_64, 8, {});
  tg->gettemp(list, 8, 8, tt_normal, l.reference);
  const treference temp = l.reference;
  // Narrowing from 8 to 4 bytes needs no shift or offset, because on this little-endian target the
  // low half lies at the temporary's own address. The force also gives the temporary back, which
  // the second gettemp shows by receiving the same position.
  hlcg->location_force_reg(list, l, s64, s32, false);
  treference again;
  tg->gettemp(list, 8, 8, tt_normal, again);
  EXPECT_EQ(again.temp_position, temp.temp_position) << "the temporary was free again";
  EXPECT_EQ(take(), lines{"ldr w9,[sp]"}) << "the low half is read in place";
}

TEST_F(HlcgTest, ForcingARegisterIntoMemory) {
  tlocation l = reg_loc(NR_X4, OS_64);
  hlcg->location_force_mem(list, l, s64);
  EXPECT_EQ(l.loc, LOC_REFERENCE);
  EXPECT_EQ(tg->gettypeoftemp(l.reference), tt_normal);
  EXPECT_EQ(take(), lines{"str x4,[sp]"});
}

TEST_F(HlcgTest, ReferencesOfLocationsKeepOnlyTheFrameBases) {
  tlocation from;
  location_reset_ref(from, LOC_REFERENCE, OS_64, 8, {});
  from.reference = ref(NR_SP, 8);
  tlocation to;
  hlcg->g_reference_loc(list, s64, from, to);
  EXPECT_EQ(to.reference.base, NR_SP);
  // An ordinary base register such as x3 may be given another value later, so it is copied to a
  // fresh register and the new location refers to the copy. The stack pointer, by contrast, is
  // used as it is.
  from.reference = ref(NR_X3, 8);
  hlcg->g_reference_loc(list, s64, from, to);
  EXPECT_EQ(to.reference.base, NR_X9);
  EXPECT_EQ(take(), lines{"mov x9,x3"});
  expect_internalerror(2012012702, [&] { hlcg->g_reference_loc(list, s64, reg_loc(NR_X1, OS_64), to); });
}

TEST_F(HlcgTest, JumpBooleansOfAValueInMemory) {
  // The generator needs a node whose value is already placed. A constant node is relabelled as a
  // load and given a location by hand, so that it is treated as a boolean in memory at [x1] and
  // not folded as a constant.
  tordconstnode dummy(Tconstexprint(int64_t{0}), boolean, false);
  dummy.nodetype = loadn;
  dummy.resultdef = boolean;
  location_reset_ref(dummy.location, LOC_REFERENCE, OS_8, 1, {});
  dummy.location.reference = ref(NR_X1, 0, 1);
  TAsmLabel *t = nullptr, *f = nullptr;
  current_asmdata->getjumplabel(t);
  current_asmdata->getjumplabel(f);
  hlcg->maketojumpboollabels(list, &dummy, t, f);
  const lines text = take();
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0], "ldrb w9,[x1]");
  EXPECT_EQ(text[1], "cmp w9,#0");
  EXPECT_EQ(text[2], "b.ne " + asmtest::symbol_text(t));
  // Both outcomes get an explicit branch. The generator does not assume that the false label
  // follows directly, so control never falls through.
  EXPECT_EQ(text[3], "b " + asmtest::symbol_text(f));
  EXPECT_EQ(dummy.location.loc, LOC_JUMP);
  // Already a jump location with these labels: no code.
  hlcg->maketojumpbool(list, &dummy);
  EXPECT_EQ(take(), lines{});
}

// Where the callee copies them (Android, Windows), an open-array value
// parameter of int64 elements with high value in x1 gets (x1 + 1) * 8
// bytes of heap and the elements moved there; the copy's address ends in
// the register asked for.
TEST_F(HlcgTest, AnOpenArrayValueParameterIsCopiedToTheHeap) {
  add_system_proc("zrk_getmem", {s64});
  add_system_proc("zrk_freemem", {pointer});
  auto* open = new tarraydef(tarraydef::openarray_t{});
  open->element_def = s64;
  // Allocated before the copy code is made, so the destination is x9 and the generator's own
  // temporaries start at x10.
  const TRegister dest = hlcg->getaddressregister(list, pointer);
  hlcg->g_copyvaluepara_openarray(list, ref(NR_X2, 0), reg_loc(NR_X1, OS_S64), open, dest);
  EXPECT_TRUE(current_procinfo->flags.contains(pi_uses_open_array_heap_copy));
  const lines text = take();
  // The parameter holds the highest index, not the count: a high value of 3 means 4 elements and
  // (3 + 1) << 3 = 32 bytes. The block's address has to leave x0 for x9 before x0 is reloaded with
  // the source for MOVE, which takes source, destination and byte count in x0, x1 and x2.
  const lines want = {"add x10,x1,#1", "lsl x10,x10,#3", "mov x11,x2", "mov x0,x10", "bl zrk_getmem",
                      "mov x9,x0",     "mov x2,x10",     "mov x1,x9",  "mov x0,x11", "bl MOVE"};
  EXPECT_EQ(text, want);
  expect_assembles(text);
}

// Interface wrappers: self (x0) goes back by the interface's offset, then
// the method is reached directly or through its class-record slot.
TEST_F(HlcgTest, InterfaceWrappersAdjustSelfAndBranchToTheMethod) {
  // voidcodepointertype is global, so it is saved here and put back at the end; otherwise later
  // tests would see this test's pointer type.
  tdef* savedcodeptr = voidcodepointertype;
  voidcodepointertype = pointer;
  tobjectdef* cls = cobjectdef.create(odt_class, "TC", nullptr, true);
  tprocdef* m = cprocdef.create(3, false);
  cls->symtable->insertdef(m);
  m->struct_ = cls;
  m->routine_kind = potype_procedure;
  m->result_def = voidtype;
  m->calling_convention = pocall_register;
  para(m, "self", cls, vs_value, tvaroptions{vo_is_self});
  m->calcparas();
  m->setmangledname("CGTEST$_$TC_$__$$_M");
  // Emits one wrapper and checks its frame before returning the text. The list has to be walked
  // before take(), which empties it. Register allocation markers are skipped, so that the first
  // and last entries are the wrapper's symbol and its end.
  const auto wrapper = [&](int32_t ioffset) {
    hlcg->g_intf_wrapper(list, m, "WRAP", ioffset);
    std::vector<taitype> kinds;
    for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai())
      if (p->kind != ait_regalloc) kinds.push_back(p->kind);
    EXPECT_EQ(kinds.front(), ait_symbol);
    EXPECT_EQ(kinds.back(), ait_symbol_end);
    return take();
  };
  EXPECT_EQ(wrapper(16), (lines{"sub x0,x0,#16", "b CGTEST$_$TC_$__$$_M"}));
  m->routine_options.include(po_virtual);
  m->extnumber = 3;
  const lines virt = wrapper(16);
  // self must be adjusted first, because the class record is read through the object's start at
  // [x0]. With 8-byte slots, method number 3 lies 3 * 8 = 24 bytes into the method table, so the
  // offset 120 places the table's start at 96. x16 serves for both loads and leaves the argument
  // registers alone.
  EXPECT_EQ(virt, (lines{"sub x0,x0,#16", "ldr x16,[x0]", "ldr x16,[x16, #120]", "br x16"}));
  expect_assembles(virt);
  // A virtual method with this number cannot be reached through a slot, and the wrapper raises an
  // internal error. The list is cleared afterwards because part of the wrapper may already have
  // been emitted.
  m->extnumber = 65535;
  expect_internalerror(2000061302, [&] { hlcg->g_intf_wrapper(list, m, "WRAP2", 16); });
  list.clear();
  voidcodepointertype = savedcodeptr;
}

TEST_F(HlcgTest, CommentedOutputNamesWhereALocalLives) {
  current_settings.global_switches.include(gs_asm_source);
  auto* v = new tlocalvarsym("Count", vs_value, s32, tvaroptions{});
  module->interface_table->insert(v);
  // One offset on each side of the frame pointer: the comment must print the sign once, as x29+16
  // and x29-8. The location is also copied from initialloc to localloc, whatever its offset.
  for (const int64_t offset : {int64_t{16}, int64_t{-8}}) {
    location_reset_ref(v->initialloc, LOC_REFERENCE, OS_32, 4, {});
    v->initialloc.reference = ref(NR_X29, offset, 4);
    hlcg->varsym_set_localloc(list, v);
    EXPECT_EQ(v->localloc, v->initialloc);
  }
  std::vector<std::string> comments;
  for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai())
    if (p->kind == ait_comment) comments.push_back(static_cast<const tai_comment*>(p)->str);
  EXPECT_EQ(comments, (std::vector<std::string>{"Var Count located at x29+16, size=OS_32",
                                                "Var Count located at x29-8, size=OS_32"}));
  list.clear();
}

TEST_F(HlcgTest, AnExternalWrapperIsAStubThatJumps) {
  tprocdef* pd = procedure();
  hlcg->g_external_wrapper(list, pd, "WRAPPED", "real_name", true);
  std::vector<taitype> kinds;
  for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai()) kinds.push_back(p->kind);
  EXPECT_EQ(kinds,
            (std::vector<taitype>{ait_section, ait_align, ait_symbol, ait_instruction, ait_symbol_end}));
  const lines text = take();
  EXPECT_EQ(text, lines{"b real_name"});
}

// Installed as the callback through which the generator asks for the pending control flow; the
// single bit set here forbids moving a variable to another register.
uint32_t blocking_flowcontrol() { return 1u << fc_block_rename_1; }

TEST_F(HlcgTest, AVariableInARegisterMovesToAFreshOne) {
  tprocdef* pd = procedure();
  enter_routine(pd);
  auto* v = new tlocalvarsym("v", vs_value, s64, tvaroptions{});
  module->interface_table->insert(v);
  location_reset(v->localloc, LOC_CREGISTER, OS_64);
  v->localloc.reg = NR_X19;
  tnodeptr n = std::make_unique<tloadnode>(v, module->interface_table.get());
  n->location = v->localloc;
  current_asmdata->currasmlist = std::make_unique<TAsmList>();
  hlcgstate.nodegen.flowcontrol = blocking_flowcontrol;
  hlcg->maybe_change_load_node_reg(list, n, true);
  EXPECT_EQ(v->localloc.reg, NR_X19) << "not after a pending goto or exit";
  // Without a callback nothing blocks the move. The variable then gets x9, and both the symbol's
  // location and the node's copy of it must change together, or code made from the node would
  // still read x19.
  hlcgstate.nodegen.flowcontrol = nullptr;
  hlcg->maybe_change_load_node_reg(list, n, true);
  EXPECT_EQ(v->localloc.reg, NR_X9);
  EXPECT_EQ(n->location.reg, NR_X9);
  std::vector<taitype> kinds;
  for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai())
    if (p->kind != ait_regalloc) kinds.push_back(p->kind);
  // The move comes first and the variable-location entry after it, so the new register is
  // announced from the point where it holds the value.
  EXPECT_EQ(kinds, (std::vector<taitype>{ait_instruction, ait_varloc}));
  EXPECT_EQ(take(), lines{"mov x9,x19"});
  current_asmdata->currasmlist.reset();
}

TEST_F(HlcgTest, TheMainProgramStartsTheUnitsAndEndsThroughDoExit) {
  tprocdef* pd = procedure();
  pd->routine_kind = potype_program_init;
  enter_routine(pd);
  hlcg->gen_entry_code(list);
  hlcg->gen_exit_code(list);
  EXPECT_EQ(take(), (lines{"bl zrk_initializeunits", "bl zrk_do_exit"}));
  // The same routine is relabelled as an ordinary procedure: the calls depend on the routine kind
  // alone, and neither entry nor exit code adds anything for it.
  pd->routine_kind = potype_procedure;
  hlcg->gen_entry_code(list);
  hlcg->gen_exit_code(list);
  EXPECT_EQ(take(), lines{});
}

TEST_F(HlcgTest, RoutineSymbolsAreGlobalOrHidden) {
  tprocdef* pd = procedure();
  pd->setmangledname("P$CGTEST_$$_WORK");
  enter_routine(pd);
  hlcg->gen_proc_symbol(list);
  hlcg->gen_proc_symbol_end(list);
  std::vector<taitype> kinds;
  for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai()) kinds.push_back(p->kind);
  EXPECT_EQ(kinds, (std::vector<taitype>{ait_symbol, ait_function_name, ait_symbol_end}));
  // The end symbol is also remembered in the procedure definition, so later steps can find the end
  // of the routine in the list.
  EXPECT_EQ(pd->getprocendtai(), list.last());
  list.clear();
}

// ---------------------------------------------------------------------------
// Running what the generator makes.

class HlcgRunTest : public HlcgTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base fixture is not set up and the test body does not
    // run. Googletest still calls TearDown afterwards.
    if (!can_run_programs()) GTEST_SKIP() << "the AArch64 cross assembler, linker or qemu is missing";
    HlcgTest::SetUp();
  }
};

// f(a: longint; r: record of 12 bytes; b: int64): int64 = a + r.f8 + b,
// with every parameter moved into a local slot on entry.
TEST_F(HlcgRunTest, ParametersMovedIntoLocalsAndAResult) {
  fresh_routine();
  trecorddef* rec = record("R12", 12, 4);
  field(rec, "f8", s32, 8);
  tprocdef* pd = procedure(s64);
  tparavarsym* a = para(pd, "a", s32);
  tparavarsym* r = para(pd, "r", rec);
  tparavarsym* b = para(pd, "b", s64);
  enter_routine(pd);
  // The slots must exist before gen_load_para_value, which stores the incoming registers into
  // them. The record's slot is 12 bytes although its two registers carry 16, so the last store
  // must be a narrow one.
  give_local(a, 4, OS_S32, 4);
  give_local(r, 12, OS_NO, 4);
  give_local(b, 8, OS_S64);
  hlcg->gen_load_para_value(list);
  const TRegister sum = hlcg->getintregister(list, s64);
  const TRegister t = hlcg->getintregister(list, s64);
  // The load widens from s32 to s64 with sign extension; without it a = -5 would enter the sum as
  // 4294967291.
  hlcg->a_load_loc_reg(list, s32, s64, a->localloc, sum);
  hlcg->g_load_field_reg_by_name(list, rec, s64, "F8", r->localloc.reference, t);
  hlcg->a_op_reg_reg(list, OPCG_ADD, s64, t, sum);
  hlcg->a_op_ref_reg(list, OPCG_ADD, s64, b->localloc.reference, sum);
  tlocation res = reg_loc(sum, OS_S64);
  hlcg->gen_load_loc_function_result(list, s64, res);
  const std::string text = routine_text("hl_params");
  // a is in x0, the record in x1 and x2, b in x3. Field f8 is the low half of x2, 0x64 = 100; the
  // 0x22222222 above it is filler beyond the 12 bytes and must not leak into the sum: -5 + 100 +
  // 1000 = 1095.
  const tprogramresult run_result = run(
      {{"hl_params", {uint64_t(-5), 0x1111111111111111, 0x2222222200000064, 1000}, false}}, {text}, "params");
  ASSERT_EQ(run_result.error, "") << text;
  ASSERT_EQ(run_result.status, 0) << text;
  EXPECT_EQ(output_word(run_result, 0), 1095u) << text;
}

// A 24-byte record copied between the data areas, and a 7-byte record
// passed in a register piece.
TEST_F(HlcgRunTest, RecordCopiesAndOddSizedRecordsInRegisters) {
  fresh_routine();
  trecorddef* rec24 = record("R24", 24, 8);
  // The odd offsets 3 and 5 with alignment 1 make both sides misaligned, and by different amounts,
  // so the copy cannot rely on aligned accesses.
  hlcg->g_concatcopy(list, rec24, ref(NR_X6, 3, 1), ref(NR_X7, 5, 1));
  const std::string copy = routine_text("hl_copy");
  fresh_routine();
  trecorddef* rec7 = record("R7", 7, 1);
  tprocdef* pd = procedure();
  para(pd, "r", rec7);
  pd->calcparas();
  TCGPara p;
  paramanager->getcgtempparaloc(list, pd, 1, p);
  hlcg->thlcgobj::a_load_ref_cgpara(list, rec7, ref(NR_X6, 10, 1), p);
  const std::string odd = routine_text("hl_odd");
  const tprogramresult r = run({{"hl_copy", {}, true}, {"hl_odd", {}, false}}, {copy, odd}, "records");
  ASSERT_EQ(r.error, "") << copy << odd;
  ASSERT_EQ(r.status, 0);
  for (int i = 0; i < data_area_size; ++i) {
    // The 24 bytes land at 5..28: byte 5 comes from source byte 3 and byte 28 from source byte 26.
    // The bytes around them must still be zero, which catches a copy that writes too far.
    const uint8_t want = i >= 5 && i < 29 ? source_byte(i - 5 + 3) : 0;
    ASSERT_EQ(r.output.at(32 + static_cast<size_t>(i)), want) << "byte " << i << "\n" << copy;
  }
  uint64_t want7 = 0;
  // Runs from byte 6 down to byte 0 so that byte 0 ends up lowest, as in a little-endian register.
  // The top byte of the expected word stays zero.
  for (int i = 6; i >= 0; --i) want7 = (want7 << 8) | source_byte(10 + i);
  // The first call's output is 32 bytes followed by the data area, so the second call's result
  // starts at 32 + data_area_size.
  EXPECT_EQ(output_word(r, 32 + data_area_size), want7) << odd;
}

// procedure p(s: string[10]) with a local copy made on entry; the copy is
// then written to cg_dst.  The caller passes cg_src + 2, whose length byte
// (17) exceeds the maximal length.
TEST_F(HlcgRunTest, AShortStringValueParameterIsCopiedTruncated) {
  fresh_routine();
  tprocdef* pd = procedure();
  tparavarsym* s = para(pd, "s", shortstr10, vs_value, tvaroptions{vo_has_local_copy});
  enter_routine(pd);
  give_local(s, 8, OS_64);
  hlcg->gen_load_para_value(list);
  // A call overwrites the return address in x30, so the routine has to be marked as calling for
  // its frame to preserve it.
  EXPECT_TRUE(current_procinfo->flags.contains(pi_do_call));
  EXPECT_EQ(tg->gettypeoftemp(s->localloc.reference), tt_persistent);
  const treference dst = symbol(current_asmdata->refasmsymbol("cg_dst", AT_DATA, false), 0, 1);
  hlcg->g_concatcopy(list, shortstr10, s->localloc.reference, dst);
  // The small caller ends with b instead of bl: x30 is left as it was, and hl_shortstr returns
  // straight to whoever called the stub.
  const std::string text =
      routine_text("hl_shortstr") + "hl_shortstr_caller:\n\tadd x0, x6, #2\n\tb hl_shortstr\n";
  const tprogramresult r = run({{"hl_shortstr_caller", {}, true}}, {text}, "shortstr");
  ASSERT_EQ(r.error, "") << text;
  ASSERT_EQ(r.status, 0) << text;
  EXPECT_EQ(r.output.at(32), 10) << "the length is cut to 10\n" << text;
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(r.output.at(32 + static_cast<size_t>(i)), source_byte(2 + i)) << i;
  EXPECT_EQ(r.output.at(32 + 11), 0) << "no byte beyond the string's 11";
}

// g(x: longint): x0 := 1 after checking x against 0..10.
TEST_F(HlcgRunTest, RangeChecksPassOrEndTheProgram) {
  current_settings.localswitches.include(ls_check_range);
  fresh_routine();
  hlcg->g_rangecheck(list, reg_loc(NR_W0, OS_S32), s32, corddef.create(s32bit, 0, 10, true));
  // Overwrites the checked value, so an output of 1 shows that execution went on past the check.
  hlcg->a_load_const_reg(list, s64, 1, NR_X0);
  const std::string text = routine_text("hl_range");
  // Both bounds, the first value above the range, and -1, which lies below it and is caught by the
  // same unsigned comparison.
  for (const uint64_t v : {uint64_t{0}, uint64_t{10}, uint64_t{11}, uint64_t(-1)}) {
    const tprogramresult r = run({{"hl_range", {v}, false}}, {text}, "range");
    ASSERT_EQ(r.error, "") << text;
    const bool inrange = v <= 10;
    EXPECT_EQ(r.status, inrange ? 0 : 201) << int64_t(v) << "\n" << text;
    if (inrange) {
      EXPECT_EQ(output_word(r, 0), 1u);
    }
  }
}

// The main routine's epilogue holds even when zrk_do_exit comes back (the
// stand-in does): the program goes on with x19-x28 and sp intact.
TEST_F(HlcgRunTest, TheMainRoutinesExitIsSoundIfDoExitReturns) {
  fresh_routine();
  tprocdef* pd = procedure();
  pd->routine_kind = potype_program_init;
  enter_routine(pd);
  hlcg->gen_entry_code(list);
  hlcg->gen_exit_code(list);
  // Loaded after the exit code, so 42 can reach the output only if control came back from
  // zrk_do_exit and the epilogue returned properly.
  hlcg->a_load_const_reg(list, s64, 42, NR_X0);
  const std::string text = routine_text("hl_main");
  const tprogramresult r = run({{"hl_main", {}, true}}, {text}, "main");
  ASSERT_EQ(r.error, "") << text;
  ASSERT_EQ(r.status, 0) << text;
  EXPECT_EQ(output_word(r, 0), 42u);
  // The runtime routines linked into the program count their calls in bytes 200 and 201 of the
  // data area, which follows the 32 bytes of results.
  EXPECT_EQ(r.output.at(32 + 200), 1) << "zrk_initializeunits ran once";
  EXPECT_EQ(r.output.at(32 + 201), 1) << "zrk_do_exit ran once";
}

}  // namespace
}  // namespace zrk::cgtest
