// The AArch64 peephole patterns over small hand-built routines: what each
// rewrite makes of the instructions, and the cases it must leave alone.
// The register allocator's markers say where values die, as they do in
// compiled code.
#include <gtest/gtest.h>

#include <functional>

#include "optimize/aoptcpu.h"
#include "peephole_fixture.h"

using namespace zrk;
using namespace zrk::peeptest;

namespace {

// Feeds short AArch64 instruction sequences to the peephole optimiser and compares the text that
// is left with the expected text. Most tests are tables: each row has a builder that appends
// instructions and life-time markers to the fixture's list and returns the lines it expects. The
// shared runner starts the fixture afresh for a row, sets its optimiser level, calls the builder
// and only then optimises. Expected text is made inside the builder because label names exist only
// once the labels do. One test goes without the table and asks the optimiser directly about single
// instructions.
struct Case {
  const char* what;
  // Builds the routine and gives the text expected after the optimiser.
  std::function<Lines()> build;
  // A value of 1 leaves the switches as the test found them; 2 adds level2(), and 3 adds both
  // level2() and level3().
  int level = 1;
};

class Patterns : public PeepholeTest {
 protected:
  // Rows are independent: the list is restarted and the switches are put back to the saved set
  // before each one, so a level 3 row does not change what a following level 1 row sees.
  // SCOPED_TRACE adds the row's description to a failure.
  void run(const std::vector<Case>& cases) {
    const toptimizerswitches saved = current_settings.optimizerswitches;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      restart();
      current_settings.optimizerswitches = saved;
      if (c.level >= 2) level2();
      if (c.level >= 3) level3();
      // The build has to finish before optimized() runs. Were both calls written as arguments of
      // EXPECT_EQ, C++ would leave their order open and an empty list might be optimised.
      const Lines expected = c.build();
      EXPECT_EQ(optimized(), expected);
    }
  }
  static std::string name(const TAsmLabel* l) { return std::string(l->plainname()); }
};

// A post-indexed access uses the plain base as its address and then adds a signed nine-bit offset,
// -256 to 255, to the base. The add or sub after an access folds into it only if the access has no
// offset of its own, the amount fits and the base is not the register being loaded.
TEST_F(Patterns, PostIndexedAddressing) {
  run({
      {"a load and the increment of its base",
       [&] {
         mem(A_LDR, NR_X0, ref(NR_X1));
         rri(A_ADD, NR_X1, NR_X1, 8);
         op(A_RET);
         return Lines{"ldr x0,[x1], #8", "ret"};
       }},
      {"a store and a decrement by 255",
       [&] {
         // PF_B turns the str into strb. The subtraction becomes a negative offset, so 255 gives
         // #-255, still inside the range.
         mem(A_STR, NR_W0, ref(NR_X1), PF_B);
         rri(A_SUB, NR_X1, NR_X1, 255);
         op(A_RET);
         return Lines{"strb w0,[x1], #-255", "ret"};
       }},
      {"an increment of 256 does not fit",
       [&] {
         mem(A_LDR, NR_X0, ref(NR_X1));
         // One more than the largest positive offset, 255, so the add has to remain.
         rri(A_ADD, NR_X1, NR_X1, 256);
         op(A_RET);
         return Lines{"ldr x0,[x1]", "add x1,x1,#256", "ret"};
       }},
      {"a load into its own base",
       [&] {
         // Here the add works on the value just loaded and not on the old address. A post-indexed
         // load would also write x1 twice, which AArch64 does not define.
         mem(A_LDR, NR_X1, ref(NR_X1));
         rri(A_ADD, NR_X1, NR_X1, 8);
         op(A_RET);
         return Lines{"ldr x1,[x1]", "add x1,x1,#8", "ret"};
       }},
      {"a reference with an offset",
       [&] {
         // The access is at x1+8, while a post-indexed one would read at x1 itself.
         mem(A_LDR, NR_X0, ref(NR_X1, 8));
         rri(A_ADD, NR_X1, NR_X1, 8);
         op(A_RET);
         return Lines{"ldr x0,[x1, #8]", "add x1,x1,#8", "ret"};
       }},
  });
}

// Two accesses of one size through the same base become ldp or stp when their offsets differ by
// exactly that size. The pair carries the lower offset, and its first register is the one that
// belongs to the lower address, whatever the order of the original instructions.
TEST_F(Patterns, LoadAndStorePairs) {
  run({
      {"two loads from neighbouring offsets",
       [&] {
         mem(A_LDR, NR_X2, ref(NR_X3, 8));
         mem(A_LDR, NR_X4, ref(NR_X3, 16));
         op(A_RET);
         return Lines{"ldp x2,x4,[x3, #8]", "ret"};
       }},
      {"the same in the other order",
       [&] {
         // Offset 8 is the lower one, so x2 is named first although x4 was loaded first.
         mem(A_LDR, NR_X4, ref(NR_X3, 16));
         mem(A_LDR, NR_X2, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"ldp x2,x4,[x3, #8]", "ret"};
       }},
      {"64-bit loads at 496 and 504",
       [&] {
         mem(A_LDR, NR_X2, ref(NR_X3, 496));
         mem(A_LDR, NR_X4, ref(NR_X3, 504));
         op(A_RET);
         return Lines{"ldp x2,x4,[x3, #496]", "ret"};
       }},
      {"64-bit loads at 504 and 512 do not pair",
       [&] {
         // The lower offset is 504, one step of eight above the 496 that pairs in the previous
         // row, and both loads are expected to stay.
         mem(A_LDR, NR_X2, ref(NR_X3, 504));
         mem(A_LDR, NR_X4, ref(NR_X3, 512));
         op(A_RET);
         return Lines{"ldr x2,[x3, #504]", "ldr x4,[x3, #512]", "ret"};
       }},
      {"32-bit loads at 248 and 252",
       [&] {
         // W registers take four bytes each, so neighbours are 4 apart: 248 + 4 = 252.
         mem(A_LDR, NR_W2, ref(NR_X3, 248));
         mem(A_LDR, NR_W4, ref(NR_X3, 252));
         op(A_RET);
         return Lines{"ldp w2,w4,[x3, #248]", "ret"};
       }},
      {"double loads pair by eight bytes",
       [&] {
         mem(A_LDR, dreg(0), ref(NR_X3, 0));
         mem(A_LDR, dreg(1), ref(NR_X3, 8));
         op(A_RET);
         return Lines{"ldp d0,d1,[x3]", "ret"};
       }},
      {"two loads into one register",
       [&] {
         // An ldp with the same register twice has no defined result in AArch64. Two separate
         // loads leave the value from offset 8 in x2.
         mem(A_LDR, NR_X2, ref(NR_X3));
         mem(A_LDR, NR_X2, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"ldr x2,[x3]", "ldr x2,[x3, #8]", "ret"};
       }},
      {"two stores of one register",
       [&] {
         // Unlike a load, a pair store may name one register twice, since it only reads it.
         mem(A_STR, NR_X2, ref(NR_X3));
         mem(A_STR, NR_X2, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"stp x2,x2,[x3]", "ret"};
       }},
      {"a load whose base the first one loads",
       [&] {
         // The second address depends on the value the first load puts in x3. A pair would form
         // both addresses from the old x3.
         mem(A_LDR, NR_X3, ref(NR_X3));
         mem(A_LDR, NR_X4, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"ldr x3,[x3]", "ldr x4,[x3, #8]", "ret"};
       }},
      {"the first of two stores to one place pairs",
       [&] {
         // The place at offset 8 must end up holding x2. Pairing the first two stores keeps the
         // third one last; pairing x1 with x2 ahead of the middle store would leave x5 there.
         mem(A_STR, NR_X1, ref(NR_X3));
         mem(A_STR, NR_X5, ref(NR_X3, 8));
         mem(A_STR, NR_X2, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"stp x1,x5,[x3]", "str x2,[x3, #8]", "ret"};
       }},
      {"a store is not moved up over a store through another base",
       [&] {
         // x4 may equal x3+8. In that case the last store has to win, and moving it above the
         // middle one would leave x5 in memory instead of x2.
         mem(A_STR, NR_X1, ref(NR_X3));
         mem(A_STR, NR_X5, ref(NR_X4));
         mem(A_STR, NR_X2, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"str x1,[x3]", "str x5,[x4]", "str x2,[x3, #8]", "ret"};
       }},
      {"a load is moved up over other loads",
       [&] {
         // Loads do not change memory, and the middle one writes neither x3 nor x2, so the third
         // can join the first.
         mem(A_LDR, NR_X1, ref(NR_X3));
         mem(A_LDR, NR_X5, ref(NR_X4));
         mem(A_LDR, NR_X2, ref(NR_X3, 8));
         op(A_RET);
         return Lines{"ldp x1,x2,[x3]", "ldr x5,[x4]", "ret"};
       }},
  });
}

// cbz, cbnz, tbz and tbnz test a register without setting flags, so the cmp can go only if nothing
// reads its flags afterwards, on the fall-through path or at the target. The nop before the label
// keeps the branch from being a jump to the next instruction, which would be removed altogether.
TEST_F(Patterns, CompareWithZeroAndBranch) {
  run({
      {"b.eq becomes cbz",
       [&] {
         TAsmLabel* l = label();
         ri(A_CMP, NR_W0, 0);
         bc(C_EQ, l);
         op(A_NOP);
         at(l);
         op(A_RET);
         return Lines{"cbz w0," + name(l), "nop", name(l) + ":", "ret"};
       }},
      {"b.ne becomes cbnz",
       [&] {
         TAsmLabel* l = label();
         ri(A_CMP, NR_X3, 0);
         bc(C_NE, l);
         op(A_NOP);
         at(l);
         op(A_RET);
         return Lines{"cbnz x3," + name(l), "nop", name(l) + ":", "ret"};
       }},
      {"b.lt becomes tbnz of the sign bit",
       [&] {
         // Comparing with zero cannot overflow, so "less than" is simply the sign bit, bit 31 of a
         // W register.
         TAsmLabel* l = label();
         ri(A_CMP, NR_W0, 0);
         bc(C_LT, l);
         op(A_NOP);
         at(l);
         op(A_RET);
         return Lines{"tbnz w0,#31," + name(l), "nop", name(l) + ":", "ret"};
       }},
      {"b.ge of a 64-bit register becomes tbz of bit 63",
       [&] {
         TAsmLabel* l = label();
         ri(A_CMP, NR_X3, 0);
         bc(C_GE, l);
         op(A_NOP);
         at(l);
         op(A_RET);
         return Lines{"tbz x3,#63," + name(l), "nop", name(l) + ":", "ret"};
       }},
      {"b.gt stays",
       [&] {
         // Greater than zero needs the sign bit clear and the value not zero, two conditions that
         // no single test-and-branch covers.
         TAsmLabel* l = label();
         ri(A_CMP, NR_W0, 0);
         bc(C_GT, l);
         op(A_NOP);
         at(l);
         op(A_RET);
         return Lines{"cmp w0,#0", "b.gt " + name(l), "nop", name(l) + ":", "ret"};
       }},
      {"flags read after the branch keep the compare",
       [&] {
         // When b.eq is not taken, b.lt still reads the flags of the cmp. A cbz in place of the
         // pair would leave it with older flags.
         TAsmLabel* l = label();
         TAsmLabel* m = label();
         ri(A_CMP, NR_W0, 0);
         bc(C_EQ, l);
         bc(C_LT, m);
         op(A_NOP);
         at(l);
         op(A_NOP);
         at(m);
         op(A_RET);
         return Lines{"cmp w0,#0", "b.eq " + name(l), "b.lt " + name(m), "nop", name(l) + ":", "nop",
                      name(m) + ":", "ret"};
       }},
      {"flags read at the target keep the compare",
       [&] {
         // The cset stands behind the label, so both the jump and the fall-through reach it with
         // the flags still needed.
         TAsmLabel* l = label();
         ri(A_CMP, NR_W0, 0);
         bc(C_EQ, l);
         op(A_NOP);
         at(l);
         add(taicpu::op_reg_cond(A_CSET, NR_W1, C_GT));
         op(A_RET);
         return Lines{"cmp w0,#0", "b.eq " + name(l), "nop", name(l) + ":", "cset w1,gt", "ret"};
       }},
  });
}

// AArch64 data operations can shift their second source only. The shift's own instruction may
// vanish if its result dies in the operation, which the dealloc marker after it tells.
TEST_F(Patterns, ShiftsFoldIntoTheNextOperation) {
  run({
      {"a shifted second source",
       [&] {
         rri(A_LSL, NR_X1, NR_X2, 3);
         rrr(A_ADD, NR_X0, NR_X3, NR_X1);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"add x0,x3,x2,lsl #3", "ret"};
       }},
      {"a shifted first source of a commutative operation",
       [&] {
         // The shifted value is the first source, so the operands are swapped to bring it into
         // second place; eor gives the same result either way.
         rri(A_LSR, NR_X1, NR_X2, 4);
         rrr(A_EOR, NR_X0, NR_X1, NR_X3);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"eor x0,x3,x2,lsr #4", "ret"};
       }},
      {"the subtrahend of sub",
       [&] {
         rri(A_ASR, NR_X1, NR_X2, 2);
         rrr(A_SUB, NR_X0, NR_X3, NR_X1);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"sub x0,x3,x2,asr #2", "ret"};
       }},
      {"the minuend of sub stays",
       [&] {
         // Swapping is not possible here: it would compute x3 - (x2 << 3) instead of (x2 << 3) -
         // x3.
         rri(A_LSL, NR_X1, NR_X2, 3);
         rrr(A_SUB, NR_X0, NR_X1, NR_X3);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"lsl x1,x2,#3", "sub x0,x1,x3", "ret"};
       }},
      {"the first source of bic stays",
       [&] {
         // bic computes x1 AND NOT x3, so swapping the sources would invert the wrong one.
         rri(A_LSL, NR_X1, NR_X2, 3);
         rrr(A_BIC, NR_X0, NR_X1, NR_X3);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"lsl x1,x2,#3", "bic x0,x1,x3", "ret"};
       }},
      {"a compare",
       [&] {
         rri(A_LSL, NR_W1, NR_W2, 1);
         rr(A_CMP, NR_W0, NR_W1);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"cmp w0,w2,lsl #1", "ret"};
       }},
      {"a shift still read later stays",
       [&] {
         // No dealloc marker follows, so x1 counts as live after the add and the lsl must still
         // produce it.
         rri(A_LSL, NR_X1, NR_X2, 3);
         rrr(A_ADD, NR_X0, NR_X3, NR_X1);
         op(A_RET);
         return Lines{"lsl x1,x2,#3", "add x0,x3,x1", "ret"};
       }},
  });
}

// Two directions are covered: a result written straight to the place it is moved to, and a copy
// whose readers take the source register instead. Either way a mov disappears only if its register
// is dead or overwritten, or if the move changes nothing.
TEST_F(Patterns, ResultsAndCopies) {
  run({
      {"a move to itself goes",
       [&] {
         rr(A_MOV, NR_X1, NR_X1);
         op(A_RET);
         return Lines{"ret"};
       }},
      {"a result only moved on is computed in place",
       [&] {
         // w3 is both a source and the new destination. That works because an instruction reads
         // its sources before it writes its result.
         rrr(A_ADD, NR_W1, NR_W3, NR_W2);
         rr(A_MOV, NR_W3, NR_W1);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"add w3,w3,w2", "ret"};
       }},
      {"a result read after the move stays",
       [&] {
         rrr(A_ADD, NR_W1, NR_W3, NR_W2);
         rr(A_MOV, NR_W3, NR_W1);
         op(A_RET);
         return Lines{"add w1,w3,w2", "mov w3,w1", "ret"};
       }},
      {"a move into the stack pointer stays",
       [&] {
         rri(A_ADD, NR_X1, NR_X29, 16);
         rr(A_MOV, NR_SP, NR_X1);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"add x1,x29,#16", "mov sp,x1", "ret"};
       }},
      {"a copy into the operation that overwrites it",
       [&] {
         // No marker is needed, because the add itself overwrites x1 and so ends the life of the
         // copy. Only the source changes to x2; the destination remains x1.
         rr(A_MOV, NR_X1, NR_X2);
         rrr(A_ADD, NR_X1, NR_X1, NR_X3);
         op(A_RET);
         return Lines{"add x1,x2,x3", "ret"};
       }},
      {"a copy whose destination a load reads",
       [&] {
         alloc(NR_X1);
         rr(A_MOV, NR_X1, NR_X2);
         mem(A_LDR, NR_X3, ref(NR_X1, 8));
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"ldr x3,[x2, #8]", "ret"};
       }},
      {"a copy still read after the load stays",
       [&] {
         // The load already reads through x2, yet the mov has to stay for the add, which still
         // reads x1.
         alloc(NR_X1);
         rr(A_MOV, NR_X1, NR_X2);
         mem(A_LDR, NR_X3, ref(NR_X1, 8));
         rrr(A_ADD, NR_X0, NR_X1, NR_X3);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"mov x1,x2", "ldr x3,[x2, #8]", "add x0,x1,x3", "ret"};
       }},
      {"a copy that is copied back",
       [&] {
         // After the first move x0 still holds the value, so copying it back does nothing. x19 is
         // not released, so the first move stays.
         alloc(NR_X19);
         rr(A_MOV, NR_X19, NR_X0);
         rr(A_MOV, NR_X0, NR_X19);
         op(A_RET);
         return Lines{"mov x19,x0", "ret"};
       }},
      {"a floating-point result only moved on",
       [&] {
         rrr(A_FADD, dreg(2), dreg(0), dreg(1));
         rr(A_FMOV, dreg(0), dreg(2));
         dealloc(dreg(2));
         op(A_RET);
         return Lines{"fadd d0,d0,d1", "ret"};
       }},
      {"a floating-point copy that is copied back",
       [&] {
         rr(A_FMOV, dreg(8), dreg(0));
         rr(A_FMOV, dreg(0), dreg(8));
         op(A_RET);
         return Lines{"fmov d8,d0", "ret"};
       }},
  });
}

TEST_F(Patterns, CopiesLookFurtherOnlyWithLevel3) {
  // Shared by the first two rows, so that they differ only in level. The add between the copy and
  // the load touches neither x1 nor x2, which is what makes forwarding past it correct.
  const auto build = [&] {
    alloc(NR_X1);
    rr(A_MOV, NR_X1, NR_X2);
    rri(A_ADD, NR_X5, NR_X6, 1);
    mem(A_LDR, NR_X3, ref(NR_X1, 8));
    dealloc(NR_X1);
    op(A_RET);
  };
  run({
      {"without level 3 the load is not seen",
       [&] {
         build();
         return Lines{"mov x1,x2", "add x5,x6,#1", "ldr x3,[x1, #8]", "ret"};
       },
       2},
      {"with level 3 the copy is forwarded over the unrelated instruction",
       [&] {
         build();
         return Lines{"add x5,x6,#1", "ldr x3,[x2, #8]", "ret"};
       },
       3},
      {"never over a call",
       [&] {
         // A called routine may overwrite x2 under the AArch64 calling convention, so x2 need not
         // hold the copied address after the bl, even with level 3.
         alloc(NR_X1);
         rr(A_MOV, NR_X1, NR_X2);
         add(taicpu::op_sym(A_BL, current_asmdata->refasmsymbol("callee", AT_FUNCTION, false)));
         mem(A_LDR, NR_X3, ref(NR_X1, 8));
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"mov x1,x2", "bl callee", "ldr x3,[x1, #8]", "ret"};
       },
       3},
  });
}

// An extension or mask can go when the instruction after it ignores the bits it changes, or when
// two of them combine into one. A combined mask must be a logical immediate, a rotated run of ones
// repeated across the register, or be zero, which becomes a mov.
TEST_F(Patterns, ExtensionsAndMasks) {
  run({
      {"a byte extension only stored",
       [&] {
         rr(A_UXTB, NR_W1, NR_W2);
         mem(A_STR, NR_W1, ref(NR_X0), PF_B);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"strb w2,[x0]", "ret"};
       }},
      {"a halfword extension only stored",
       [&] {
         // Sign extension changes only bits 16 and up, and strh stores bits 0 to 15.
         rr(A_SXTH, NR_W1, NR_W2);
         mem(A_STR, NR_W1, ref(NR_X0), PF_H);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"strh w2,[x0]", "ret"};
       }},
      {"a byte extension extended again",
       [&] {
         rr(A_UXTB, NR_W1, NR_W2);
         rr(A_UXTH, NR_W3, NR_W1);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"uxtb w3,w2", "ret"};
       }},
      {"a byte extension masked with 0xff",
       [&] {
         rr(A_UXTB, NR_W1, NR_W2);
         // The mask here is 0x1ff, wider than a byte. After uxtb the bits from 8 up are zero
         // already, so the and changes nothing.
         rri(A_AND, NR_W3, NR_W1, 0x1ff);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"uxtb w3,w2", "ret"};
       }},
      {"a sign-extended byte masked with 0xff is the zero-extended byte",
       [&] {
         rr(A_SXTB, NR_W1, NR_W2);
         // The mask removes all the copies of the sign bit: 0x80 becomes 0xffffff80 and then 0x80,
         // just as uxtb gives.
         rri(A_AND, NR_W3, NR_W1, 0xff);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"uxtb w3,w2", "ret"};
       }},
      {"a sign-extended byte masked with 0x1ff stays",
       [&] {
         rr(A_SXTB, NR_W1, NR_W2);
         // Bit 8 is a copy of the sign and survives this mask. A byte of 0x80 gives 0x180, where
         // uxtb would give 0x80.
         rri(A_AND, NR_W3, NR_W1, 0x1ff);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"sxtb w1,w2", "and w3,w1,#511", "ret"};
       }},
      {"a mask and a halfword extension",
       [&] {
         rri(A_AND, NR_W1, NR_W2, 0xff);
         rr(A_UXTH, NR_W3, NR_W1);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"and w3,w2,#255", "ret"};
       }},
      {"two masks",
       [&] {
         rri(A_AND, NR_X1, NR_X2, 0xf0);
         // 0xf0 AND 0x3c is 0x30, the 48 in the expected text.
         rri(A_AND, NR_X3, NR_X1, 0x3c);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"and x3,x2,#48", "ret"};
       }},
      {"two masks with nothing in common",
       [&] {
         rri(A_AND, NR_X1, NR_X2, 0xf0);
         // The masks share no bit, so the result is 0 whatever x2 holds. Zero cannot be encoded as
         // a logical immediate, hence the mov.
         rri(A_AND, NR_X3, NR_X1, 0x0f);
         dealloc(NR_X1);
         op(A_RET);
         return Lines{"mov x3,#0", "ret"};
       }},
      {"two 32-bit masks whose combination is no logical immediate",
       [&] {
         rri(A_AND, NR_W1, NR_W2, 0xff00ff00);
         // The combination is 0x3f00ff00, with one run of six ones and one of eight. That is no
         // repeated pattern, so both instructions stay.
         rri(A_AND, NR_W3, NR_W1, 0x3ffffff0);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"and w1,w2,#4278255360", "and w3,w1,#1073741808", "ret"};
       }},
      {"two 32-bit masks whose combination is one",
       [&] {
         rri(A_AND, NR_W1, NR_W2, 0xff00ff00);
         // Together the masks leave 0x0f000f00, four ones repeated every 16 bits, which can be
         // encoded; in decimal it is 251662080.
         rri(A_AND, NR_W3, NR_W1, 0x0ff00ff0);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"and w3,w2,#251662080", "ret"};
       }},
      {"a mask of low bits shifted left and back",
       [&] {
         // 0xff shifted left by 4 is 0xff0, which loses no bit of a W register, so shifting right
         // by 4 restores the masked value. Both shifts go, and the mask writes w4 directly.
         rri(A_AND, NR_W1, NR_W2, 0xff);
         add(taicpu::op_reg_reg_shifterop(A_MOV, NR_W3, NR_W1, tshifterop{SM_LSL, 4}));
         dealloc(NR_W1);
         add(taicpu::op_reg_reg_shifterop(A_MOV, NR_W4, NR_W3, tshifterop{SM_LSR, 4}));
         dealloc(NR_W3);
         op(A_RET);
         return Lines{"and w4,w2,#255", "ret"};
       }},
      {"a mask of low bits that the shift pushes out anyway",
       [&] {
         // A left shift by 16 keeps only bits 0 to 15 of the source. The mask clears bits 24 and
         // up, all of which are shifted out anyway.
         rri(A_AND, NR_W1, NR_W2, 0xffffff);
         add(taicpu::op_reg_reg_shifterop(A_MOV, NR_W3, NR_W1, tshifterop{SM_LSL, 16}));
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"mov w3,w2,lsl #16", "ret"};
       }},
      {"a mask that keeps the stored byte",
       [&] {
         rri(A_AND, NR_W1, NR_W2, 0xff);
         mem(A_STR, NR_W1, ref(NR_X0), PF_B);
         dealloc(NR_W1);
         op(A_RET);
         return Lines{"strb w2,[x0]", "ret"};
       }},
  });
}

// The two register questions the patterns ask of AArch64 instructions.
TEST_F(Patterns, WhatInstructionsReadAndLoad) {
  TCpuAsmOptimizer o(list_);
  // Each row owns its instruction, which is never put into a list; the loop below frees it.
  struct Q {
    const char* what;
    taicpu* p;
    TRegister reg;
    bool loads;  // regloadedwithnewvalue
    bool reads;  // instructionloadsfromreg
  };
  // Reading is matched across widths: an add of x2 counts as reading w2. Loading wants the exact
  // register code, so an add into w0 does not count as loading x0. movk replaces only 16 bits, so
  // its destination counts as read and not as newly loaded.
  const Q qs[] = {
      {"add writes its destination", taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2), NR_X0, true, false},
      {"add reads its sources", taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2), NR_W2, false, true},
      {"an accumulating add reads its destination", taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X0, NR_X2), NR_X0,
       true, true},
      {"the 32-bit view is another register code", taicpu::op_reg_reg_reg(A_ADD, NR_W0, NR_W1, NR_W2), NR_X0,
       false, false},
      {"movk keeps the other bits", taicpu::op_reg_const(A_MOVK, NR_X0, 1), NR_X0, false, true},
      {"a store reads what it stores", taicpu::op_reg_ref(A_STR, NR_X0, ref(NR_X1)), NR_X0, false, true},
      {"a store reads its base", taicpu::op_reg_ref(A_STR, NR_X0, ref(NR_X1)), NR_X1, false, true},
      {"a load writes its destination", taicpu::op_reg_ref(A_LDR, NR_X0, ref(NR_X1, 8)), NR_X0, true, false},
      {"cmp writes nothing", taicpu::op_reg_const(A_CMP, NR_X0, 0), NR_X0, false, true},
      {"a pair load writes both", taicpu::op_reg_reg_ref(A_LDP, NR_X0, NR_X3, ref(NR_X1)), NR_X3, false, false},
  };
  for (const Q& q : qs) {
    SCOPED_TRACE(q.what);
    EXPECT_EQ(o.regloadedwithnewvalue(q.reg, q.p), q.loads);
    EXPECT_EQ(o.instructionloadsfromreg(q.reg, q.p), q.reads);
    delete q.p;
  }
}

TEST_F(Patterns, CallOnlyFrames) {
  TAsmSymbol* callee = nullptr;
  // Builds a routine that saves the frame pointer and link register, makes one call and returns.
  // The pre-indexed -16 and the post-indexed 16 cancel out, so sp at the ret equals sp on entry.
  // The optional store addresses memory through sp while the frame exists.
  const auto frame = [&](bool store) {
    callee = current_asmdata->refasmsymbol("callee", AT_FUNCTION, false);
    add(taicpu::op_reg_reg_ref(A_STP, NR_FP, NR_LR, ref(NR_SP, -16, AM_PREINDEXED)));
    rr(A_MOV, NR_FP, NR_SP);
    if (store) mem(A_STR, NR_X0, ref(NR_SP, 8));
    add(taicpu::op_sym(A_BL, callee));
    add(taicpu::op_reg_reg_ref(A_LDP, NR_FP, NR_LR, ref(NR_SP, 16, AM_POSTINDEXED)));
    op(A_RET);
  };
  run({
      {"the frame around a single call becomes a jump",
       [&] {
         // With the frame gone, the link register still holds the caller's return address, so
         // after a plain b the callee returns straight to that caller.
         frame(false);
         return Lines{"b callee"};
       }},
      {"a frame with a store stays",
       [&] {
         // The store depends on the sp that the stp has lowered, so the frame cannot be taken away
         // around it.
         frame(true);
         return Lines{"stp x29,x30,[sp, #-16]!", "mov x29,sp", "str x0,[sp, #8]", "bl callee",
                      "ldp x29,x30,[sp], #16", "ret"};
       }},
  });
}

}  // namespace
