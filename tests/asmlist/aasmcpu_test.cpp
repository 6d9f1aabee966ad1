/*
 * Exercises the AArch64 instruction item and the free functions that judge and repair it. Most
 * cases build a taicpu through one of its static factories, which return a raw pointer that the
 * test then wraps in a unique_ptr, and read the operand records back. The later cases pass tables
 * of opcodes, references or list items to query functions and compare the answers. The register
 * hook, the current file position and the module switches are global state, so the order of
 * setting, building and clearing matters.
 */
#include "asmlist/aasmcpu.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "asmlist/asmfixture.h"
#include "asmlist/itcpugas.h"

namespace zrk {
namespace {

// Names the opcode in failure messages, so that a failing table row can be found.
std::string_view mnemonic(tasmop op) { return GAS_OP2STR[op]; }

// Installs a register hook around each test that writes down the instruction and register it is
// told of. The hook is a global, so it also sees instructions built in cases that do not look at
// the record.
class InstructionTest : public asmtest::AsmListTest {
 protected:
  void SetUp() override {
    asmtest::AsmListTest::SetUp();
    hooked.clear();
    // The lambda captures nothing, because the hook pairs a plain function with a context pointer.
    // The fixture travels as that pointer and is cast back inside.
    add_reg_instruction_hook =
        tregisterhook([](void* test, tai_cpu_abstract* instr,
                         TRegister r) { static_cast<InstructionTest*>(test)->hooked.emplace_back(instr, r); },
                      this);
  }
  void TearDown() override {
    // The hook keeps a pointer to this fixture, and googletest destroys the fixture after its
    // test. Left in place, the hook would write into a dead object when the next instruction is
    // built.
    add_reg_instruction_hook = nullptr;
    asmtest::AsmListTest::TearDown();
  }

  // Builds a reference of base register plus offset. The reset comes first, and the offset and
  // index mode are set after it so that it cannot overwrite them.
  static treference base_ref(TRegister base, int64_t offset, taddressmode mode = AM_OFFSET) {
    treference r;
    reference_reset_base(r, base, 0, ctempposinvalid, 8, {});
    r.offset = offset;
    r.index_mode = mode;
    return r;
  }
  // Adds an index register and its shift to a plain base reference, so the index mode stays
  // AM_OFFSET. The tables also pass REG_NONE as base or as index to get incomplete forms.
  static treference index_ref(TRegister base, TRegister index, tshiftmode sm, uint8_t amount,
                              int64_t offset = 0) {
    treference r = base_ref(base, offset);
    r.index = index;
    r.shift_kind = sm;
    r.shift_amount = amount;
    return r;
  }

  // Hook calls in the order they came. The instruction pointers do not own anything; they serve
  // for comparing identity, and the tests compare whole vectors, so the order of the reports
  // counts too.
  std::vector<std::pair<tai_cpu_abstract*, TRegister>> hooked;
};

// Checks that each factory puts its arguments into operands of the right kind and in the order
// given, and that a plain instruction starts with no condition, no postfix and no jump flag.
TEST_F(InstructionTest, OperandFormsOfTheConstructors) {
  std::unique_ptr<taicpu> rrr(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2));
  EXPECT_EQ(rrr->kind, ait_instruction);
  EXPECT_EQ(rrr->opcode, A_ADD);
  ASSERT_EQ(rrr->ops, 3);
  EXPECT_EQ(rrr->oper[2]->typ, top_reg);
  EXPECT_EQ(rrr->oper[2]->reg, NR_X2);
  EXPECT_EQ(rrr->condition, C_None);
  EXPECT_EQ(rrr->oppostfix, PF_None);
  EXPECT_FALSE(rrr->is_jmp);

  // The shift is an operand of its own: add x0, x1, #3, lsl #12 has four operands, with 3 left
  // unshifted in the third and the shift of 12 in the fourth.
  tshifterop so{SM_LSL, 12};
  std::unique_ptr<taicpu> imm(taicpu::op_reg_reg_const_shifterop(A_ADD, NR_X0, NR_X1, 3, so));
  ASSERT_EQ(imm->ops, 4);
  EXPECT_EQ(imm->oper[2]->typ, top_const);
  EXPECT_EQ(imm->oper[2]->val, 3);
  ASSERT_EQ(imm->oper[3]->typ, top_shifterop);
  EXPECT_EQ(*imm->oper[3]->shifterop, so);

  // csel and cset carry their condition as an operand. A conditional branch keeps it in the
  // instruction's condition field instead, as the symbol test below shows.
  std::unique_ptr<taicpu> csel(taicpu::op_reg_reg_reg_cond(A_CSEL, NR_W0, NR_W1, NR_W2, C_GT));
  ASSERT_EQ(csel->oper[3]->typ, top_conditioncode);
  EXPECT_EQ(csel->oper[3]->cc, C_GT);
  std::unique_ptr<taicpu> cset(taicpu::op_reg_cond(A_CSET, NR_W0, C_EQ));
  EXPECT_EQ(cset->oper[1]->cc, C_EQ);

  // Two constants keep their order, lowest bit first and width second: 3 and 5 select bits 3 to 7.
  std::unique_ptr<taicpu> bf(taicpu::op_reg_reg_const_const(A_UBFX, NR_W0, NR_W1, 3, 5));
  EXPECT_EQ(bf->oper[3]->val, 5);
  std::unique_ptr<taicpu> fm(taicpu::op_reg_realconst(A_FMOV, dreg(0), 1.5));
  ASSERT_EQ(fm->oper[1]->typ, top_realconst);
  EXPECT_EQ(fm->oper[1]->val_real, 1.5);
  // A vector element is one operand that holds both register and index, so the 1 is found in
  // operand 0 and the general register follows as operand 1.
  std::unique_ptr<taicpu> ins(taicpu::op_indexedreg_reg(A_INS, newreg(RT_MM, 0, R_SUBMMS1), 1, NR_W0));
  ASSERT_EQ(ins->oper[0]->typ, top_indexedreg);
  EXPECT_EQ(ins->oper[0]->indexedreg.index, 1);
  std::unique_ptr<taicpu> umov(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, 0, R_SUBMMS1), 2));
  EXPECT_EQ(umov->oper[1]->indexedreg.index, 2);

  // This is ldp x29, x30, [sp], #16. The write-back mode belongs to the reference and has to
  // survive its copying into the operand.
  std::unique_ptr<taicpu> ldp(
      taicpu::op_reg_reg_ref(A_LDP, NR_X29, NR_X30, base_ref(NR_SP, 16, AM_POSTINDEXED)));
  ASSERT_EQ(ldp->oper[2]->typ, top_ref);
  EXPECT_EQ(ldp->oper[2]->ref->index_mode, AM_POSTINDEXED);
  std::unique_ptr<taicpu> prfm(taicpu::op_const_ref(A_PRFM, 0, base_ref(NR_X0, 0)));
  EXPECT_EQ(prfm->oper[0]->typ, top_const);
  std::unique_ptr<taicpu> none(taicpu::op_none(A_RET));
  EXPECT_EQ(none->ops, 0);

  std::unique_ptr<taicpu> set(taicpu::op_none(A_LD1));
  // A register list is stored as first register and count, not as first and last. That lets a list
  // start at v31, where the architecture goes on with v0 and v1.
  set->loadregset(0, vreg(31), 3, 2);
  ASSERT_EQ(set->oper[0]->typ, top_regset);
  EXPECT_EQ(set->oper[0]->regset.firstreg, vreg(31));
  EXPECT_EQ(set->oper[0]->regset.count, 3);
  EXPECT_EQ(set->oper[0]->regset.elementsize, 2);
}

// A symbol operand becomes a reference of kind addr_full, and loading it adds one to the symbol's
// reference count.
TEST_F(InstructionTest, SymbolsAreReferencesWithTheFullAddressKind) {
  TAsmLabel* l;
  asmdata->getjumplabel(l);
  std::unique_ptr<taicpu> b(taicpu::op_cond_sym(A_B, C_NE, l));
  // The condition goes into the instruction's field, so the branch has a single operand, its
  // target.
  EXPECT_EQ(b->condition, C_NE);
  ASSERT_EQ(b->ops, 1);
  ASSERT_EQ(b->oper[0]->typ, top_ref);
  EXPECT_EQ(b->oper[0]->ref->symbol, l);
  EXPECT_EQ(b->oper[0]->ref->address_kind, addr_full);
  EXPECT_EQ(b->oper[0]->ref->offset, 0);
  EXPECT_EQ(l->getrefs(), 1);

  TAsmSymbol* g = asmdata->refasmsymbol("g", AT_DATA, false);
  // The offset stays in the reference beside the symbol, which gives adrp x0, g+24.
  std::unique_ptr<taicpu> adr(taicpu::op_reg_sym_ofs(A_ADRP, NR_X0, g, 24));
  EXPECT_EQ(adr->oper[1]->ref->offset, 24);
  EXPECT_EQ(g->getrefs(), 1);
  std::unique_ptr<taicpu> bl(taicpu::op_sym(A_BL, g));
  // One count came from the adrp and one from the bl.
  EXPECT_EQ(g->getrefs(), 2);
  // Copying counts nothing.
  std::unique_ptr<taicpu> copy(bl->getcopy());
  EXPECT_EQ(g->getrefs(), 2);
  EXPECT_EQ(copy->oper[0]->ref->symbol, g);
}

// The hook runs while operands are being loaded, in operand order, and gets the instruction that
// receives the operand.
TEST_F(InstructionTest, RegistersAreReportedToTheHookAsTheyEnter) {
  std::unique_ptr<taicpu> ldr(taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8)));
  // A reference reports its base and then its index, even when there is no index. The load from
  // [x1, #8] therefore gives x0, x1 and REG_NONE, and a hook has to cope with REG_NONE.
  EXPECT_EQ(hooked, (std::vector<std::pair<tai_cpu_abstract*, TRegister>>{
                        {ldr.get(), NR_X0}, {ldr.get(), NR_X1}, {ldr.get(), REG_NONE}}));
  hooked.clear();
  // Constants, shifts and condition codes report nothing, so movz adds one call and csel three.
  std::unique_ptr<taicpu> movz(taicpu::op_reg_const_shifterop(A_MOVZ, NR_X2, 1, tshifterop{SM_LSL, 16}));
  std::unique_ptr<taicpu> csel(taicpu::op_reg_reg_reg_cond(A_CSEL, NR_X3, NR_X4, NR_X5, C_EQ));
  EXPECT_EQ(hooked.size(), 4u);  // x2, x3, x4, x5
  hooked.clear();
  // Copying an operand from another instruction reports its registers again, this time for the
  // instruction that receives it: movz, not ldr.
  movz->loadoper(1, *ldr->oper[1]);
  EXPECT_EQ(hooked, (std::vector<std::pair<tai_cpu_abstract*, TRegister>>{{movz.get(), NR_X1},
                                                                          {movz.get(), REG_NONE}}));
  add_reg_instruction_hook = nullptr;
  std::unique_ptr<taicpu> quiet(taicpu::op_reg(A_BR, NR_X16));  // no hook: nothing happens
  EXPECT_EQ(quiet->oper[0]->reg, NR_X16);
}

// One operand index goes through several kinds in turn. Every load has to replace both the kind
// and the value left by the load before it.
TEST_F(InstructionTest, LoadingAnOperandIndexAgainReplacesItsValue) {
  std::unique_ptr<taicpu> p(taicpu::op_none(A_ADD));
  TAsmSymbol* s = asmdata->refasmsymbol("s", AT_DATA, false);
  p->loadreg(0, NR_X1);
  treference r = base_ref(NR_X2, 4);
  r.symbol = s;
  r.address_kind = addr_pageoffset;
  p->loadref(0, r);
  // Loading counts the symbol each time. The second load of the same reference brings the count to
  // 2, so replacing an operand does not give back the count taken earlier.
  EXPECT_EQ(s->getrefs(), 1);
  p->loadref(0, r);  // the reference storage is reused
  EXPECT_EQ(s->getrefs(), 2);
  p->loadconst(0, 7);
  // Four loads went to index 0, and there is still a single operand record.
  EXPECT_EQ(p->opercnt, 1);
  EXPECT_EQ(p->oper[0]->typ, top_const);
  EXPECT_EQ(p->oper[0]->val, 7);
  // Two shifts in a row cover the case where the kind stays the same and the value alone changes
  // from asr #3 to lsr #4.
  p->loadshifterop(0, tshifterop{SM_ASR, 3});
  p->loadshifterop(0, tshifterop{SM_LSR, 4});
  EXPECT_EQ(p->oper[0]->shifterop->shiftmode, SM_LSR);
  p->loadlocal(0, reinterpret_cast<tsym*>(s), 8, NR_X3, 2, true, false);
  ASSERT_EQ(p->oper[0]->typ, top_local);
  EXPECT_EQ(p->oper[0]->localoper->localsymofs, 8);
  EXPECT_EQ(p->oper[0]->localoper->localindexreg, NR_X3);
  EXPECT_TRUE(p->oper[0]->localoper->localgetoffset);
  // Clearing empties the operand but leaves its record in place, with kind top_none.
  p->clearop(0);
  EXPECT_EQ(p->oper[0]->typ, top_none);
  // Loading a higher index allocates the records up to it.
  p->loadconst(4, 1);
  // The record count is the highest index loaded plus one, here 4 + 1. The records skipped on the
  // way are empty, not uninitialised.
  EXPECT_EQ(p->opercnt, 5);
  EXPECT_EQ(p->oper[3]->typ, top_none);
  // A local operand without a symbol is refused with an internal error.
  expect_internalerror(200204251, [&] { p->loadlocal(1, nullptr, 0, REG_NONE, 0, false, false); });
}

// Changes made through a copy must not reach the original, while the postfix, condition and
// operand count come along.
TEST_F(InstructionTest, CopiesOwnTheirOperandStorage) {
  std::unique_ptr<taicpu> p(taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_X2, {SM_LSL, 3}));
  setoppostfix(p.get(), PF_S);
  p->setcondition(C_AL);
  std::unique_ptr<taicpu> copy(p->getcopy());
  // The shift lives in storage behind a pointer. Had the copy taken over the pointer, writing 4
  // here would change the original's 3 as well.
  copy->oper[3]->shifterop->shiftimm = 4;
  EXPECT_EQ(p->oper[3]->shifterop->shiftimm, 3);
  EXPECT_EQ(copy->oppostfix, PF_S);
  EXPECT_EQ(copy->condition, C_AL);
  EXPECT_EQ(copy->ops, 4);
  EXPECT_NE(copy->oper[3].get(), p->oper[3].get());

  std::unique_ptr<taicpu> ld(taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8)));
  std::unique_ptr<taicpu> ldcopy(ld->getcopy());
  // The same check for a reference, which is held separately from shifts.
  ldcopy->oper[1]->ref->offset = 16;
  EXPECT_EQ(ld->oper[1]->ref->offset, 8);
}

// The first operand with storage of its own (reference, local variable or
// shifter value) is kept in the instruction; any further one, and one loaded
// after its kind changed, takes a block of the arena.  No two operands share
// storage, and destroying the instruction gives every block back.
TEST_F(InstructionTest, OnlyTheFirstOperandStorageIsKeptInTheInstruction) {
  // The scope makes this arena the one that instructions and operand blocks are taken from. Both
  // are declared before the instructions, so they are destroyed after them, even when the test
  // ends early.
  TArenaPtr arena = TArena::create();
  TArena::tscope in(*arena);
  std::unique_ptr<taicpu> ld(taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8)));
  EXPECT_EQ(arena->live(), 1u);  // the instruction alone
  std::unique_ptr<taicpu> p(taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8)));
  p->loadshifterop(2, tshifterop{SM_LSL, 3});
  p->loadref(3, base_ref(NR_X2, 16));
  // Two instructions and two blocks. The reference at operand 1 of p sits in the instruction,
  // while the shift at 2 and the reference at 3 take a block apiece.
  EXPECT_EQ(arena->live(), 4u);
  EXPECT_EQ(p->oper[1]->ref->offset, 8);
  EXPECT_EQ(p->oper[2]->shifterop->shiftimm, 3);
  EXPECT_EQ(p->oper[3]->ref->offset, 16);
  // The slot's operand becomes a register, then a reference again.
  p->loadreg(1, NR_X5);
  p->loadref(1, base_ref(NR_X3, 24));
  p->loadlocal(4, reinterpret_cast<tsym*>(asmdata->refasmsymbol("v", AT_DATA, false)), 4, REG_NONE, 0, false,
               false);
  // Two more blocks than before: one for the local variable and one for the reference loaded again
  // at operand 1, which does not get its old place in the instruction back.
  EXPECT_EQ(arena->live(), 6u);
  // Writing to two of the references and then reading all the operands back would expose any two
  // that share storage.
  p->oper[1]->ref->offset = 32;
  p->oper[3]->ref->offset = 40;
  EXPECT_EQ(p->oper[1]->ref->offset, 32);
  EXPECT_EQ(p->oper[2]->shifterop->shiftimm, 3);
  EXPECT_EQ(p->oper[3]->ref->offset, 40);
  EXPECT_EQ(p->oper[4]->localoper->localsymofs, 4);
  EXPECT_EQ(ld->oper[1]->ref->offset, 8);
  // A copy (of the operands in use) keeps them in storage of its own.
  std::unique_ptr<taicpu> copy(ld->getcopy());
  // The copy adds two, the instruction and a block for its reference. Unlike in a freshly built
  // instruction, the copied reference is not kept inside.
  EXPECT_EQ(arena->live(), 8u);
  copy->oper[1]->ref->offset = 48;
  EXPECT_EQ(ld->oper[1]->ref->offset, 8);
  p.reset();
  // Destroying p gives back five: the instruction and its blocks for operands 1, 2, 3 and 4. What
  // is left is ld, its copy and the copy's block.
  EXPECT_EQ(arena->live(), 3u);
  EXPECT_EQ(copy->oper[1]->ref->offset, 48);
  // An operand loaded from another one gets a block of its own.
  std::unique_ptr<taicpu> mov(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1));
  mov->loadoper(1, *ld->oper[1]);
  // mov and the block for the loaded reference bring the count from 3 to 5.
  EXPECT_EQ(arena->live(), 5u);
  ld.reset();
  // ld is gone by now, so reading 8 shows that mov does not point into it.
  EXPECT_EQ(mov->oper[1]->ref->offset, 8);
  copy.reset();
  mov.reset();
  EXPECT_EQ(arena->live(), 0u);
}

// With ms_create_pic set, loading a reference that names a symbol directly is an internal error,
// while one that goes through the global offset table is accepted.
TEST_F(InstructionTest, PositionIndependentCodeRefusesAbsoluteSymbolReferences) {
  current_settings.module_switches.include(ms_create_pic);
  TAsmSymbol* s = asmdata->refasmsymbol("s", AT_DATA, false);
  treference r;
  reference_reset_symbol(r, s, 0, 8, {});
  expect_internalerror(200502052, [&] { std::unique_ptr<taicpu>(taicpu::op_reg_ref(A_LDR, NR_X0, r)); });
  // The same reference becomes acceptable once it is a page offset into the table and has a base
  // register holding the page.
  r.address_kind = addr_gotpageoffset;
  r.base = NR_X0;
  std::unique_ptr<taicpu> ok(taicpu::op_reg_ref(A_LDR, NR_X0, r));
  EXPECT_EQ(ok->ops, 2);
}

// A move counts as redundant when both operands are the same register of the type asked about and
// nothing else makes the instruction matter. The false rows change one condition at a time.
TEST_F(InstructionTest, SameRegisterMoves) {
  auto check = [](taicpu* p, tregistertype rt) {
    // Takes ownership of the instruction so that the rows can build it inline. The answer is
    // computed before keep is destroyed.
    std::unique_ptr<taicpu> keep(p);
    return p->is_same_reg_move(rt);
  };
  EXPECT_TRUE(check(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X0), RT_INT));
  EXPECT_FALSE(check(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X0), RT_MM));
  EXPECT_FALSE(check(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1), RT_INT));
  // x0 and w0 share a number but differ in width, which is enough to make them different registers
  // here.
  EXPECT_FALSE(check(taicpu::op_reg_reg(A_MOV, NR_X0, NR_W0), RT_INT));
  // With the S postfix the instruction is more than a plain move, so it must not be dropped as
  // redundant.
  EXPECT_FALSE(check(setoppostfix(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X0), PF_S), RT_INT));
  // The cast is needed because setcondition returns a base class pointer.
  EXPECT_FALSE(
      check(static_cast<taicpu*>(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X0)->setcondition(C_EQ)), RT_INT));
  EXPECT_TRUE(check(taicpu::op_reg_reg(A_FMOV, dreg(1), dreg(1)), RT_MM));
  // A third operand disqualifies the move, even a shift by zero that changes nothing.
  EXPECT_FALSE(check(taicpu::op_reg_reg_shifterop(A_MOV, NR_X0, NR_X0, {SM_LSL, 0}), RT_INT));
}

// Spilling must know whether an operand is read, written or both: a wrong answer would leave out
// the reload before the instruction or the store after it.
TEST_F(InstructionTest, HowInstructionsUseTheirOperands) {
  struct row {
    tasmop op;
    topertype first, second, third;
  };
  // The stores and compares read their first operand. stxr and stlxr are different because their
  // first operand receives the status result, and ldp and ldxp are different because they fill two
  // registers.
  const row rows[] = {
      {A_STR, operand_read, operand_read, operand_read},
      {A_STP, operand_read, operand_read, operand_read},
      {A_CMP, operand_read, operand_read, operand_read},
      {A_CBZ, operand_read, operand_read, operand_read},
      {A_BLR, operand_read, operand_read, operand_read},
      {A_CCMP, operand_read, operand_read, operand_read},
      {A_LDP, operand_write, operand_write, operand_read},
      {A_LDXP, operand_write, operand_write, operand_read},
      {A_LDR, operand_write, operand_read, operand_read},
      {A_ADD, operand_write, operand_read, operand_read},
      {A_STXR, operand_write, operand_read, operand_read},
      {A_STLXR, operand_write, operand_read, operand_read},
      // The test branches read the register they test; the ordered,
      // unprivileged and pair stores read what they store.
      {A_TBZ, operand_read, operand_read, operand_read},
      {A_TBNZ, operand_read, operand_read, operand_read},
      {A_STLR, operand_read, operand_read, operand_read},
      {A_STTR, operand_read, operand_read, operand_read},
      {A_STNP, operand_read, operand_read, operand_read},
      // movk and the bit-field inserts keep the rest of their destination.
      {A_MOVK, operand_readwrite, operand_read, operand_read},
      {A_BFI, operand_readwrite, operand_read, operand_read},
      {A_BFXIL, operand_readwrite, operand_read, operand_read},
      {A_BFM, operand_readwrite, operand_read, operand_read},
      {A_UBFX, operand_write, operand_read, operand_read},
  };
  for (const row& r : rows) {
    // Three registers are used for every opcode, also for those that take fewer operands, such as
    // cbz. The instruction is only queried, so it need not be one that could be assembled.
    std::unique_ptr<taicpu> p(taicpu::op_reg_reg_reg(r.op, NR_X0, NR_X1, NR_X2));
    EXPECT_EQ(p->spilling_get_operation_type(0), r.first) << mnemonic(r.op);
    EXPECT_EQ(p->spilling_get_operation_type(1), r.second) << mnemonic(r.op);
    EXPECT_EQ(p->spilling_get_operation_type(2), r.third) << mnemonic(r.op);
  }
}

// Pre- and post-indexed forms change the base register, so the base is read and written even in a
// store. The answer depends on the register asked about: x2 is not the base of the post-indexed
// load and counts as read.
TEST_F(InstructionTest, WrittenBackBasesAreReadAndWritten) {
  std::unique_ptr<taicpu> pre(taicpu::op_reg_ref(A_STR, NR_X0, base_ref(NR_SP, -16, AM_PREINDEXED)));
  std::unique_ptr<taicpu> post(taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8, AM_POSTINDEXED)));
  std::unique_ptr<taicpu> plain(taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8)));
  EXPECT_EQ(pre->spilling_get_operation_type_ref(1, NR_SP), operand_readwrite);
  EXPECT_EQ(post->spilling_get_operation_type_ref(1, NR_X1), operand_readwrite);
  EXPECT_EQ(post->spilling_get_operation_type_ref(1, NR_X2), operand_read);
  EXPECT_EQ(plain->spilling_get_operation_type_ref(1, NR_X1), operand_read);
}

// The offset picks the instruction. From -256 to 255 the unscaled ldur or stur is used, and beyond
// that ldr or str, which needs a positive multiple of the register size.
TEST_F(InstructionTest, SpillLoadsAndStores) {
  std::unique_ptr<taicpu> far(spilling_create_load(base_ref(NR_X29, 304), NR_X0));
  EXPECT_EQ(far->opcode, A_LDR);
  std::unique_ptr<taicpu> near(spilling_create_load(base_ref(NR_X29, -16), NR_X0));
  EXPECT_EQ(near->opcode, A_LDUR);
  // Offset 8 would also suit a scaled str of four bytes, yet stur is expected: the unscaled form
  // goes first when the offset fits it.
  std::unique_ptr<taicpu> st(spilling_create_store(NR_W3, base_ref(NR_SP, 8)));
  EXPECT_EQ(st->opcode, A_STUR);
  EXPECT_EQ(st->oper[0]->reg, NR_W3);
  // 4 * 4095 = 16380 is the largest scaled offset for a four-byte register.
  std::unique_ptr<taicpu> st4(spilling_create_store(NR_W3, base_ref(NR_SP, 4 * 4095)));
  EXPECT_EQ(st4->opcode, A_STR);
  std::unique_ptr<taicpu> q(spilling_create_store(qreg(8), base_ref(NR_SP, 512)));
  EXPECT_EQ(q->opcode, A_STR);
  // A reference with an index has no unscaled form, so it goes to ldr although its offset is 0.
  std::unique_ptr<taicpu> indexed(spilling_create_load(index_ref(NR_X29, NR_X9, SM_None, 0), NR_X0));
  EXPECT_EQ(indexed->opcode, A_LDR);

  // Offsets that neither form can hold: 300 is above 255 and not a multiple of 8, -264 is below
  // -256, and 8 * 4096 is one step past the scaled limit.
  expect_internalerror(2014120302, [&] { spilling_create_load(base_ref(NR_X29, 300), NR_X0); });
  expect_internalerror(2014120302, [&] { spilling_create_load(base_ref(NR_X29, -264), NR_X0); });
  expect_internalerror(2014120302, [&] { spilling_create_load(base_ref(NR_X29, 8 * 4096), NR_X0); });
  // Here the register is refused, not the offset, which is 0 and would fit. The special register
  // further down fails with a different error number.
  expect_internalerror(2014120301, [&] { spilling_create_load(base_ref(NR_X29, 0), breg(0)); });
  expect_internalerror(2014120301, [&] { spilling_create_load(base_ref(NR_X29, 0), NR_NZCV); });
  expect_internalerror(2004010407,
                       [&] { spilling_create_load(base_ref(NR_X29, 0), newreg(RT_SPECIAL, 0, R_SUBQ)); });
}

// Sorts references into those the instruction can use as they stand (sr_simple), those that must
// first be brought into another form (sr_complex) and those that do not go with the instruction
// (sr_internal_illegal).
TEST_F(InstructionTest, AddressingFormsOfLoadsAndStores) {
  struct row {
    // Printed when the row fails.
    const char* what;
    tasmop op;
    TCgSize size;
    toppostfix pf;
    treference ref;
    tsimplereftype expected;
  };
  // Limits are checked from both sides. For an eight-byte ldr, 32752 = 8 * 4094 is simple and
  // 32760 = 8 * 4095 is already complex. An eight-byte ldp takes -512 to 504, so 512 is complex,
  // while 4, not a multiple of 8, is illegal. An index may be shifted by the access size: lsl 2
  // suits four bytes and lsl 3 does not, and an index together with an offset is complex.
  const row rows[] = {
      {"scaled", A_LDR, OS_64, PF_None, base_ref(NR_X1, 32752), sr_simple},
      {"4095 x 8", A_LDR, OS_64, PF_None, base_ref(NR_X1, 32760), sr_complex},
      {"unscaled", A_LDR, OS_64, PF_None, base_ref(NR_X1, 12), sr_complex},
      {"negative", A_LDR, OS_64, PF_None, base_ref(NR_X1, -8), sr_complex},
      {"post", A_LDR, OS_64, PF_None, base_ref(NR_X1, -8, AM_POSTINDEXED), sr_simple},
      {"pre", A_STR, OS_64, PF_None, base_ref(NR_SP, -16, AM_PREINDEXED), sr_simple},
      {"pre far", A_STR, OS_64, PF_None, base_ref(NR_SP, -272, AM_PREINDEXED), sr_complex},
      {"byte", A_LDR, OS_8, PF_B, base_ref(NR_X1, 4093), sr_simple},
      {"ldur", A_LDUR, OS_32, PF_None, base_ref(NR_X1, -256), sr_simple},
      {"ldur far", A_LDUR, OS_32, PF_None, base_ref(NR_X1, 256), sr_complex},
      {"ldur pre", A_LDUR, OS_32, PF_None, base_ref(NR_X1, 4, AM_PREINDEXED), sr_internal_illegal},
      {"ldp", A_LDP, OS_64, PF_None, base_ref(NR_X1, 504), sr_simple},
      {"ldp far", A_LDP, OS_64, PF_None, base_ref(NR_X1, 512), sr_complex},
      {"ldp odd", A_LDP, OS_64, PF_None, base_ref(NR_X1, 4), sr_internal_illegal},
      {"ldp low", A_LDP, OS_64, PF_None, base_ref(NR_X1, -512), sr_simple},
      {"ldp post", A_LDP, OS_64, PF_None, base_ref(NR_SP, 16, AM_POSTINDEXED), sr_simple},
      {"ldpsw", A_LDP, OS_32, PF_SW, base_ref(NR_X1, 8), sr_simple},
      {"ldp b", A_LDP, OS_8, PF_B, base_ref(NR_X1, 0), sr_internal_illegal},
      {"ldur post", A_LDUR, OS_64, PF_None, base_ref(NR_X1, 8, AM_POSTINDEXED), sr_internal_illegal},
      {"lsl 2", A_LDR, OS_32, PF_None, index_ref(NR_X1, NR_X2, SM_LSL, 2), sr_simple},
      {"lsl 3", A_LDR, OS_32, PF_None, index_ref(NR_X1, NR_X2, SM_LSL, 3), sr_complex},
      {"lsl 2 + 8", A_LDR, OS_32, PF_None, index_ref(NR_X1, NR_X2, SM_LSL, 2, 8), sr_complex},
      {"plain index", A_LDR, OS_32, PF_None, index_ref(NR_X1, NR_X2, SM_None, 0), sr_simple},
      {"uxtw 3", A_STR, OS_64, PF_None, index_ref(NR_X1, NR_W2, SM_UXTW, 3), sr_simple},
      {"sxtx", A_STR, OS_64, PF_None, index_ref(NR_X1, NR_X2, SM_SXTX, 3), sr_complex},
      {"ldp index", A_LDP, OS_64, PF_None, index_ref(NR_X1, NR_X2, SM_None, 0), sr_complex},
      {"add index", A_ADD, OS_64, PF_None, index_ref(NR_X1, NR_X2, SM_None, 0), sr_internal_illegal},
      {"sp index", A_LDR, OS_64, PF_None, index_ref(NR_X1, NR_SP, SM_None, 0), sr_internal_illegal},
      {"index only", A_LDR, OS_64, PF_None, index_ref(REG_NONE, NR_X2, SM_None, 0), sr_complex},
      {"shift no index", A_LDR, OS_64, PF_None, index_ref(NR_X1, REG_NONE, SM_LSL, 3), sr_internal_illegal},
      {"absolute", A_LDR, OS_64, PF_None, base_ref(REG_NONE, 0x1000), sr_complex},
      {"ldnp", A_LDNP, OS_64, PF_None, base_ref(NR_X1, 16), sr_simple},
      {"ldnp pre", A_LDNP, OS_64, PF_None, base_ref(NR_X1, 16, AM_PREINDEXED), sr_internal_illegal},
      {"ldxr", A_LDXR, OS_64, PF_None, base_ref(NR_X1, 0), sr_simple},
      {"ldxr 8", A_LDXR, OS_64, PF_None, base_ref(NR_X1, 8), sr_internal_illegal},
      {"ldtr", A_LDTR, OS_64, PF_None, base_ref(NR_X1, 0), sr_internal_illegal},
      {"add base", A_ADD, OS_64, PF_None, base_ref(NR_X1, 0), sr_internal_illegal},
  };
  for (const row& r : rows) EXPECT_EQ(simple_ref_type(r.op, r.size, r.pf, r.ref), r.expected) << r.what;
}

// The address kind decides which instructions may name a symbol and whether a base register has to
// go with it.
TEST_F(InstructionTest, AddressingFormsWithSymbols) {
  TAsmSymbol* s = asmdata->refasmsymbol("s", AT_DATA, false);
  // Builds a reference to s of the given kind. Base and offset are set after the reset, which
  // would otherwise clear them.
  auto sym = [&](trefaddr kind, TRegister base = REG_NONE, int64_t ofs = 0) {
    treference r;
    reference_reset_symbol(r, s, 0, 8, {});
    r.address_kind = kind;
    r.base = base;
    r.offset = ofs;
    return r;
  };
  // A load needs a base that holds the page and takes no further offset beside the symbol. For add
  // the reference must stand without a base, since the page register is an operand of its own.
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, sym(addr_pageoffset, NR_X0)), sr_simple);
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, sym(addr_pageoffset)), sr_internal_illegal);
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, sym(addr_pageoffset, NR_X0, 8)), sr_internal_illegal);
  EXPECT_EQ(simple_ref_type(A_ADD, OS_64, PF_None, sym(addr_pageoffset)), sr_simple);
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, sym(addr_gotpageoffset, NR_X0)), sr_simple);
  // adrp produces the page address itself, so a base register makes no sense for it.
  EXPECT_EQ(simple_ref_type(A_ADRP, OS_64, PF_None, sym(addr_page)), sr_simple);
  EXPECT_EQ(simple_ref_type(A_ADRP, OS_64, PF_None, sym(addr_gotpage, NR_X0)), sr_internal_illegal);
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, sym(addr_no, NR_X0)), sr_complex);
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, sym(addr_full)), sr_complex);
  EXPECT_EQ(simple_ref_type(A_BL, OS_64, PF_None, sym(addr_pic)), sr_simple);
  // addr_pic on a load means a pc-relative literal. The architecture has that form for words and
  // sign-extended words, but not for bytes or stores, so those rows are complex.
  EXPECT_EQ(simple_ref_type(A_LDR, OS_32, PF_SW, sym(addr_pic)), sr_simple);
  EXPECT_EQ(simple_ref_type(A_LDR, OS_8, PF_B, sym(addr_pic)), sr_complex);
  EXPECT_EQ(simple_ref_type(A_STR, OS_64, PF_None, sym(addr_pic)), sr_complex);
  treference pre = sym(addr_pageoffset, NR_X0);
  // The reference that was simple above becomes complex once its base is to be written back.
  pre.index_mode = AM_PREINDEXED;
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None, pre), sr_complex);
  // A page kind without a symbol can never be used.
  EXPECT_EQ(simple_ref_type(A_LDR, OS_64, PF_None,
                            [&] {
                              treference r = base_ref(NR_X0, 0);
                              r.address_kind = addr_pageoffset;
                              return r;
                            }()),
            sr_internal_illegal);
}

// The shift follows the last register: index 3 for operations with a destination and two sources,
// index 2 for those with two operands. The neighbouring index must be refused for both groups.
TEST_F(InstructionTest, WhereShifterOperandsMayFollow) {
  for (tasmop op : {A_ADD, A_SUB, A_AND, A_EOR, A_ORR, A_ORN, A_EON, A_BIC}) {
    EXPECT_TRUE(can_be_shifter_operand(op, 3)) << mnemonic(op);
    EXPECT_FALSE(can_be_shifter_operand(op, 2)) << mnemonic(op);
  }
  for (tasmop op : {A_CMP, A_CMN, A_TST, A_MOVZ, A_MOVN, A_MOVK, A_MVN, A_NEG}) {
    EXPECT_TRUE(can_be_shifter_operand(op, 2)) << mnemonic(op);
    EXPECT_FALSE(can_be_shifter_operand(op, 3)) << mnemonic(op);
  }
  EXPECT_FALSE(can_be_shifter_operand(A_MOV, 2));
  EXPECT_FALSE(can_be_shifter_operand(A_LDR, 2));
}

// The register operands limit the choice as well as the opcode. In the extended form of add and
// sub register 31 means sp, in the shifted form it means the zero register, so a zero register
// rules out uxtw and sp rules out lsr.
TEST_F(InstructionTest, ShifterOperandRules) {
  // (opcode, zero register, stack pointer, 64-bit, mode, amount) -> valid
  struct row {
    tasmop op;
    // Whether the zero register or the stack pointer is among the operands, and whether the
    // operation is 64 bits wide.
    bool zr, sp, wide;
    tshiftmode sm;
    uint32_t amount;
    bool valid;
  };
  // Wide moves shift by multiples of 16 within the register: 48 suits x but not w, and 8 suits
  // neither. Plain shifts stop at the width less one, so lsl 63 passes for x and lsl 32 fails for
  // w. Extensions in add and sub shift by at most 4, which also bounds lsl beside sp: 4 passes and
  // 12 fails. ror is for the logical operations, which in turn take no extension.
  const row rows[] = {
      {A_MOVK, false, false, true, SM_LSL, 48, true},  {A_MOVK, false, false, false, SM_LSL, 48, false},
      {A_MOVZ, false, false, false, SM_LSL, 16, true}, {A_MOVN, false, false, true, SM_LSL, 8, false},
      {A_ADD, false, false, true, SM_LSL, 63, true},   {A_ADD, false, false, false, SM_LSL, 32, false},
      {A_ADD, false, false, true, SM_LSR, 40, true},   {A_ADD, false, false, true, SM_ROR, 1, false},
      {A_ADD, false, false, true, SM_UXTW, 4, true},   {A_ADD, false, false, true, SM_UXTW, 5, false},
      {A_ADD, true, false, true, SM_UXTW, 0, false},   {A_ADD, true, false, true, SM_LSL, 10, true},
      {A_ADD, false, true, true, SM_LSL, 4, true},     {A_ADD, false, true, true, SM_LSL, 12, false},
      {A_ADD, false, true, true, SM_LSR, 0, false},    {A_CMP, false, true, true, SM_LSL, 2, true},
      {A_SUB, false, true, false, SM_SXTH, 1, true},   {A_NEG, false, false, true, SM_ASR, 63, true},
      {A_NEG, false, false, true, SM_UXTW, 0, false},  {A_AND, false, false, true, SM_ROR, 3, true},
      {A_AND, false, false, true, SM_UXTW, 0, false},  {A_ORR, false, false, false, SM_LSL, 31, true},
      {A_ORR, false, false, false, SM_LSL, 32, false}, {A_EOR, false, true, true, SM_LSL, 1, false},
      {A_MVN, false, false, true, SM_LSR, 7, true},    {A_TST, false, false, true, SM_ASR, 2, true},
      {A_ADD, false, false, true, SM_None, 0, false},  {A_MUL, false, false, true, SM_LSL, 0, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(valid_shifter_operand(r.op, r.zr, r.sp, r.wide, r.sm, r.amount), r.valid)
        << mnemonic(r.op) << " zr " << r.zr << " sp " << r.sp << " 64 " << r.wide << " mode "
        << static_cast<int>(r.sm) << " #" << r.amount;
}

// An instruction remembers the file position that was current when it was built, and pass2 makes
// it current again.
TEST_F(InstructionTest, ThePositionPassMakesTheInstructionsPositionCurrent) {
  current_filepos = tfileposinfo{12, 3, 1, 0};
  std::unique_ptr<taicpu> p(taicpu::op_none(A_NOP));
  // Cleared so that the 12 found after pass2 must come from the instruction and not from the
  // assignment above.
  current_filepos = {};
  EXPECT_EQ(p->pass1(nullptr), 0);
  p->pass2(nullptr);
  EXPECT_EQ(current_filepos.line, 12);
  current_filepos = {};
}

// The sizes are upper bounds, not exact counts: a 32-bit constant has four bytes but is counted as
// 16. Labels and register allocation marks put nothing in the section.
TEST_F(InstructionTest, CodeItemBytesAreTheMostAnItemPutsInTheCodeSection) {
  TAsmLabel* l = nullptr;
  asmdata->getjumplabel(l);
  struct row {
    tai* item;
    int64_t bytes;
  };
  // The table holds raw pointers, and the loop below deletes each item after its checks.
  const row rows[] = {
      {taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1), 4},
      {taicpu::op_cond_sym(A_B, C_NE, l), 4},
      {new tai_align(16, 16, 0, false), 16},
      {new tai_align(64, 0, 0, false), 64},
      {tai_const::create_32bit(1), 16},
      {tai_realconst::create_s32real(1.5f), 16},
      {tai_string::create_pchar(std::string(40000, 'x')), 40000},
      {new tai_label(l), 0},
      {tai_regalloc::alloc(NR_X0, nullptr), 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(code_item_bytes(r.item), r.bytes) << "kind " << static_cast<int>(r.item->kind);
    // Both functions have to give the same size for every kind of item in the table.
    EXPECT_EQ(code_item_bytes_other(r.item), r.bytes) << "kind " << static_cast<int>(r.item->kind);
    delete r.item;
  }
}

// A routine of a conditional branch, a string of filler bytes and the
// branch's label: the fix sums the bytes itself, or takes the sum it is
// given without walking.
TEST_F(InstructionTest, BranchRangesAreFixedBySizeTheWalkSumsOrTheCallerGives) {
  constexpr int32_t near_filler = 100;
  // A conditional branch reaches 1 MiB either way, so the string alone, 1048676 bytes, puts the
  // label out of range.
  constexpr int32_t far_filler = (1 << 20) + 100;  // beyond the reach of b.cond
  struct row {
    int32_t filler;
    // Passed on as the size of the code. The true value is filler plus 4, since the branch takes
    // four bytes and the label none: 104 for the near row.
    int64_t known;  // -1: walked
    bool fixed;
  };
  const row rows[] = {
      {near_filler, -1, false},
      {near_filler, near_filler + 4, false},
      {far_filler, -1, true},
      {far_filler, far_filler + 4, true},
      // A size given below the shortest reach is trusted: no walk, no fix.
      {far_filler, 0, false},
      // One above it only starts the position walk, which finds no branch
      // out of reach.
      {near_filler, int64_t{1} << 21, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "filler " << r.filler << " known " << r.known);
    TAsmList list;
    TAsmLabel* target = nullptr;
    asmdata->getjumplabel(target);
    target->increfs();
    // Kept in a variable because the fix changes this very instruction in place, and the checks
    // below look at it again.
    auto* branch = taicpu::op_cond_sym(A_B, C_NE, target);
    list.concat(branch);
    list.concat(tai_string::create_pchar(std::string(static_cast<size_t>(r.filler), 'x')));
    list.concat(new tai_label(target));
    std::vector<TAsmLabel*> made;
    // The fix asks the callback for a label whenever it needs one to skip to. Noting them in made
    // shows how many were requested and lets the test recognise the label in the list.
    const bool changed = fix_branch_ranges(
        list,
        [&] {
          TAsmLabel* skip = nullptr;
          asmdata->getjumplabel(skip);
          made.push_back(skip);
          return skip;
        },
        r.known);
    EXPECT_EQ(changed, r.fixed);
    // Without a fix the list must be untouched: the same three items, the condition as built and
    // no label requested.
    if (!r.fixed) {
      EXPECT_EQ(list.count(), 3);
      EXPECT_EQ(branch->condition, C_NE);
      EXPECT_TRUE(made.empty());
      continue;
    }
    // b.eq skip; b target; skip: ...
    ASSERT_EQ(made.size(), 1u);
    // The fix adds two items, an unconditional branch and the skip label, to the three that were
    // there.
    ASSERT_EQ(list.count(), 5);
    // The condition is inverted, so the short branch now hops over the new one when the original
    // would not have been taken. The unconditional b reaches 128 MiB and carries the old target.
    EXPECT_EQ(branch->condition, C_EQ);
    EXPECT_EQ(branch->oper[0]->ref->symbol, made[0]);
    auto* jump = static_cast<tai*>(branch->next);
    ASSERT_EQ(jump->kind, ait_instruction);
    EXPECT_EQ(static_cast<taicpu*>(jump)->opcode, A_B);
    EXPECT_EQ(static_cast<taicpu*>(jump)->condition, C_None);
    EXPECT_EQ(static_cast<taicpu*>(jump)->oper[0]->ref->symbol, target);
    // The label must come directly after the jump. Any further on, the inverted branch would skip
    // code that has to run.
    auto* skip = static_cast<tai*>(jump->next);
    ASSERT_EQ(skip->kind, ait_label);
    EXPECT_EQ(static_cast<tai_label*>(skip)->labsym, made[0]);
  }
}

}  // namespace
}  // namespace zrk
