// The shapes the AArch64 low-level generator gives its instructions:
// constants, references, loads and stores, arithmetic, comparisons, the
// routine frame and block copies, as the GNU writer prints them.  Every
// golden sequence is also assembled with aarch64-linux-gnu-as (when it
// is installed), and the generator's defects stop with their internal
// errors.  (What the code computes is checked by running it,
// cgrun_test.cpp.)
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cgfixture.h"
#include "cgvalues.h"
#include "gasrun.h"

namespace zrk {
namespace {

using namespace cgtest;

using Lines = std::vector<std::string>;

struct Golden {
  std::string name;
  std::function<void()> emit;
  Lines want;
};

class Shapes : public CodegenTest {
 protected:
  // Runs each case with fresh allocators (the first new integer register
  // is x9) and compares its lines; then assembles all of them.
  void check(const std::vector<Golden>& cases) {
    Lines all;
    for (const Golden& c : cases) {
      install_allocators();
      list.clear();
      c.emit();
      const Lines got = take();
      EXPECT_EQ(got, c.want) << c.name;
      all.insert(all.end(), got.begin(), got.end());
    }
    expect_assembles(all);
  }

  static void expect_assembles(const Lines& lines) { cgtest::expect_assembles(lines, "cgshapes"); }

  TAsmLabel* label() {
    TAsmLabel* l = nullptr;
    current_asmdata->getjumplabel(l);
    return l;
  }
  void uses(std::initializer_list<TSuperRegister> regs) {
    int_allocator().used_physical_regs = {};
    for (TSuperRegister r : regs) int_allocator().used_physical_regs.include(r);
  }
};

TEST_F(Shapes, ConstantsTakeTheShortestForm) {
  const auto c64 = [&](int64_t v) { return [this, v] { cg->a_load_const_reg(list, OS_64, v, NR_X0); }; };
  check({
      {"0", c64(0), {"movz x0,#0"}},
      {"0x1234", c64(0x1234), {"movz x0,#4660"}},
      {"-1", c64(-1), {"movn x0,#0"}},
      {"-0x10000", c64(-0x10000), {"movn x0,#65535"}},
      {"0xFFFFFFFF", c64(0xFFFFFFFF), {"movn w0,#0"}},
      {"0x12345678", c64(0x12345678), {"movz x0,#22136", "movk x0,#4660,lsl #16"}},
      {"logical immediate", c64(0x00FF00FF00FF00FF), {"orr x0,xzr,#71777214294589695"}},
      {"ones below 48", c64(0x1234FFFFFFFFFFFF), {"movn x0,#60875,lsl #48"}},
      {"-0x12345", c64(-0x12345), {"movn x0,#9028", "movk x0,#65534,lsl #16"}},
      {"pattern below 48", c64(0x0000555555555555), {"orr x0,xzr,#6148914691236517205", "movk x0,#0,lsl #48"}},
      {"32-bit size", [&] { cg->a_load_const_reg(list, OS_32, 0x12345678, NR_W0); },
       {"movz w0,#22136", "movk w0,#4660,lsl #16"}},
  });
}

TEST_F(Shapes, ReferencesAreMadeEncodable) {
  const auto load = [&](TCgSize size, treference r) {
    return [this, size, r] { cg->a_load_ref_reg(list, size, size, r, intreg(0, size)); };
  };
  TAsmSymbol* local = current_asmdata->defineasmsymbol("cg_localdata", AB_LOCAL, AT_DATA, nullptr);
  TAsmSymbol* external = current_asmdata->refasmsymbol("cg_external", AT_DATA, false);
  treference absolute;
  reference_reset(absolute, 8, {});
  absolute.offset = 0x10000;
  check({
      {"largest scaled", load(OS_64, ref(NR_X1, 32760)), {"ldr x0,[x1, #32760]"}},
      {"beyond scaled", load(OS_64, ref(NR_X1, 32768)), {"add x9,x1,#8,lsl #12", "ldr x0,[x9]"}},
      {"negative", load(OS_64, ref(NR_X1, -8)), {"ldur x0,[x1, #-8]"}},
      {"unscaled", load(OS_64, ref(NR_X1, 12)), {"ldur x0,[x1, #12]"}},
      {"scaled 32-bit", load(OS_32, ref(NR_X1, 4100)), {"ldr w0,[x1, #4100]"}},
      {"far and odd", load(OS_64, ref(NR_X1, 0x1000003)), {"movz x10,#3", "movk x10,#256,lsl #16",
                                                            "add x9,x1,x10", "ldr x0,[x9]"}},
      {"index scaled", load(OS_64, indexed(NR_X1, NR_X2, SM_LSL, 3)), {"ldr x0,[x1, x2, lsl #3]"}},
      {"index and offset", load(OS_64, indexed(NR_X1, NR_X2, SM_LSL, 3, 16)),
       {"add x9,x1,x2,lsl #3", "ldur x0,[x9, #16]"}},
      {"local symbol", load(OS_64, symbol(local, 8)),
       {"adrp x9,cg_localdata", "add x9,x9,:lo12:cg_localdata", "ldur x0,[x9, #8]"}},
      {"external symbol", load(OS_64, symbol(external)),
       {"adrp x9,:got:cg_external", "ldr x9,[x9, :got_lo12:cg_external]", "ldur x0,[x9]"}},
      {"absolute", load(OS_64, absolute), {"orr x9,xzr,#65536", "ldr x0,[x9]"}},
  });
}

TEST_F(Shapes, LoadsAndStoresExtendAsTheirSizesSay) {
  check({
      {"signed byte to 16 bits", [&] { cg->a_load_ref_reg(list, OS_S8, OS_16, ref(NR_X1, 0), NR_W0); },
       {"ldrsb w0,[x1]", "uxth w0,w0"}},
      {"signed 32 into w", [&] { cg->a_load_ref_reg(list, OS_S32, OS_32, ref(NR_X1, 0), NR_W0); },
       {"ldr w0,[x1]"}},
      {"signed 32 into x", [&] { cg->a_load_ref_reg(list, OS_S32, OS_64, ref(NR_X1, 0), NR_X0); },
       {"ldrsw x0,[x1]"}},
      {"zero to 1-aligned", [&] { cg->a_load_const_ref(list, OS_32, 0, ref(NR_X1, 0, 1)); },
       {"strb wzr,[x1]", "strb wzr,[x1, #1]", "strb wzr,[x1, #2]", "strb wzr,[x1, #3]"}},
      {"zero to 4-aligned", [&] { cg->a_load_const_ref(list, OS_32, 0, ref(NR_X1, 0, 4)); }, {"str wzr,[x1]"}},
      {"64 bits from 4-aligned", [&] { cg->a_load_ref_reg(list, OS_64, OS_64, ref(NR_X1, 8, 4), NR_X0); },
       {"ldp w9,w10,[x1, #8]", "mov w0,w9", "bfi x0,x10,#32,#32"}},
      {"32 to 64 zero-extends", [&] { cg->a_load_reg_reg(list, OS_32, OS_64, NR_W1, NR_X0); }, {"mov w0,w1"}},
      {"signed 32 to 64", [&] { cg->a_load_reg_reg(list, OS_S32, OS_64, NR_W1, NR_X0); }, {"sxtw x0,w1"}},
      {"64 to 32", [&] { cg->a_load_reg_reg(list, OS_64, OS_32, NR_X1, NR_W0); }, {"ubfiz x0,x1,#0,#32"}},
      // The 32-bit view already holds the sign extension of a 16-bit value.
      {"signed 16 widened store", [&] { cg->a_load_reg_ref(list, OS_S16, OS_64, NR_W1, ref(NR_X2, 0)); },
       {"sxtw x9,w1", "str x9,[x2]"}},
  });
}

TEST_F(Shapes, ArithmeticPicksImmediatesAndNormalisesSmallResults) {
  const auto op = [&](topcg o, TCgSize size, int64_t a) {
    return [this, o, size, a] { cg->a_op_const_reg_reg(list, o, size, a, intreg(1, size), intreg(0, size)); };
  };
  check({
      {"add -5", op(OPCG_ADD, OS_64, -5), {"sub x0,x1,#5"}},
      {"add 0x1000", op(OPCG_ADD, OS_64, 0x1000), {"add x0,x1,#1,lsl #12"}},
      {"add 0x1001", op(OPCG_ADD, OS_64, 0x1001), {"movz x9,#4097", "add x0,x1,x9"}},
      {"and 0xFF00", op(OPCG_AND, OS_32, 0xFF00), {"and w0,w1,#65280"}},
      {"and 0x1234", op(OPCG_AND, OS_32, 0x1234), {"movz w9,#4660", "and w0,w1,w9"}},
      {"shift by 0", op(OPCG_SHL, OS_64, 0), {"mov x0,x1"}},
      {"rotate left 8", op(OPCG_ROL, OS_32, 8), {"ror w0,w1,#24"}},
      {"multiply by 8", op(OPCG_UMUL, OS_64, 8), {"lsl x0,x1,#3"}},
      {"unsigned byte add", [&] { cg->a_op_reg_reg(list, OPCG_ADD, OS_8, NR_W1, NR_W0); },
       {"add w0,w0,w1", "uxtb w0,w0"}},
      {"signed byte add", [&] { cg->a_op_reg_reg(list, OPCG_ADD, OS_S8, NR_W1, NR_W0); },
       {"add w0,w0,w1", "sxtb w0,w0"}},
      {"rotate left by register", [&] { cg->a_op_reg_reg_reg(list, OPCG_ROL, OS_64, NR_X1, NR_X2, NR_X0); },
       {"movz x9,#64", "sub x9,x9,x1", "rorv x0,x2,x9"}},
      {"signed multiply with overflow",
       [&] {
         tlocation ov;
         current_settings.localswitches.include(ls_check_overflow);
         cg->a_op_reg_reg_reg_checkoverflow(list, OPCG_SMUL, OS_S64, NR_X1, NR_X2, NR_X0, true, ov);
         cg->g_overflowcheck_loc(list, tlocation{}, nullptr, ov);
         current_settings.localswitches.exclude(ls_check_overflow);
       },
       {"smulh x9,x2,x1", "mul x0,x2,x1", "asr x10,x0,#63", "cmp x9,x10", "b.eq .Lj3", "bl ZRK_OVERFLOW", ".Lj3:"}},
  });
}

TEST_F(Shapes, ComparisonsAgainstConstants) {
  const auto cmp = [&](TCgSize size, topcmp c, int64_t a) {
    return [this, size, c, a] {
      TAsmLabel* l = label();
      cg->a_cmp_const_reg_label(list, size, c, a, intreg(0, size), l);
      cg->a_label(list, l);
    };
  };
  // Labels are numbered from the module's first jump label on; the routine
  // state takes the first two (its exit and auxiliary labels).
  check({
      {"-1 by addition", cmp(OS_64, CMPOP_LT, -1), {"cmn x0,#1", "b.lt .Lj3", ".Lj3:"}},
      {"4096 shifted", cmp(OS_64, CMPOP_EQ, 4096), {"cmp x0,#1,lsl #12", "b.eq .Lj4", ".Lj4:"}},
      // The lowest value has no magnitude of its width: it is compared as
      // it is, in a register.
      {"lowest 64-bit", cmp(OS_S64, CMPOP_LT, INT64_MIN),
       {"orr x9,xzr,#0x8000000000000000", "cmp x0,x9", "b.lt .Lj5", ".Lj5:"}},
      {"lowest 32-bit", cmp(OS_S32, CMPOP_GE, INT32_MIN),
       {"movz w9,#32768,lsl #16", "cmp w0,w9", "b.ge .Lj6", ".Lj6:"}},
      {"unsigned 32-bit all ones", cmp(OS_32, CMPOP_UGE, 0xFFFFFFFF), {"cmn w0,#1", "b.hs .Lj7", ".Lj7:"}},
  });
}

// An unconditional jump to a label of the module's symbol dictionary
// refers to the label itself and counts one reference on it, its operand,
// as a conditional jump does (so that the peephole optimiser sees the
// label unused once the jump is gone); a label of another dictionary is
// looked up by name, which gives the module's own symbol of that name.
TEST_F(Shapes, UnconditionalJumpsReferToTheSymbolOfTheLabelsName) {
  const auto jump_symbol = [&](TAsmLabel* l) {
    cg->a_jmp_always(list, l);
    const auto* b = static_cast<const taicpu*>(list.last());
    EXPECT_EQ(b->opcode, A_B);
    EXPECT_TRUE(b->is_jmp);
    return b->oper[0]->ref->symbol;
  };
  TAsmLabel* own = label();
  const int32_t before = own->getrefs();
  EXPECT_EQ(jump_symbol(own), own);
  EXPECT_EQ(own->getrefs(), before + 1);
  EXPECT_EQ(current_asmdata->getasmsymbol(std::string(own->plainname())), own);

  TJXHashObjectList other;
  TAsmLabel* foreign = TAsmLabel::createlocal(&other, 999, alt_jump);
  TAsmSymbol* sym = jump_symbol(foreign);
  EXPECT_NE(sym, foreign);
  const std::string name(foreign->nameview());
  EXPECT_EQ(sym, current_asmdata->getasmsymbol(name));
  EXPECT_EQ(sym->nameview(), name);
  EXPECT_EQ(foreign->getrefs(), 1);  // the name only
  list.clear();
}

TEST_F(Shapes, FramesPushUsedRegistersInPairs) {
  check({
      {"x19, x20, x22 and 20 bytes of locals",
       [&] {
         uses({19, 20, 22});
         cg->g_proc_entry(list, 20, false);
         EXPECT_EQ(current_procinfo->local_area_size, 32);
         cg->g_proc_exit(list, 0, false);
       },
       {"stp x29,x30,[sp, #-16]!", "mov x29,sp", "stp x19,x20,[sp, #-16]!", "stp x22,x22,[sp, #-16]!",
        "sub sp,sp,#32", "add sp,sp,#32", "ldr x22,[sp], #16", "ldp x19,x20,[sp], #16", "ldp x29,x30,[sp], #16",
        "ret"}},
      {"no locals, no saved registers",
       [&] {
         uses({});
         cg->g_proc_entry(list, 0, false);
         cg->g_proc_exit(list, 0, false);
       },
       {"stp x29,x30,[sp, #-16]!", "mov x29,sp", "ldp x29,x30,[sp], #16", "ret"}},
      {"locals only; parameter space is never popped",
       [&] {
         uses({});
         cg->g_proc_entry(list, 40, false);
         cg->g_proc_exit(list, 64, false);
       },
       {"stp x29,x30,[sp, #-16]!", "mov x29,sp", "sub sp,sp,#48", "mov sp,x29", "ldp x29,x30,[sp], #16", "ret"}},
      {"a large local area goes through x16",
       [&] {
         uses({19});
         cg->g_proc_entry(list, 0x12340, false);
         cg->g_proc_exit(list, 0, false);
       },
       {"stp x29,x30,[sp, #-16]!", "mov x29,sp", "stp x19,x19,[sp, #-16]!", "movz x16,#9024",
        "movk x16,#1,lsl #16", "sub sp,sp,x16", "movz x16,#9024", "movk x16,#1,lsl #16", "add sp,sp,x16",
        "ldr x19,[sp], #16", "ldp x29,x30,[sp], #16", "ret"}},
      // The main routine's frame is torn down too, so that its exit stays
      // right should the run-time exit routine ever return.
      {"the main routine",
       [&] {
         uses({19});
         routine_def->routine_kind = potype_program_init;
         cg->g_proc_entry(list, 16, false);
         cg->g_proc_exit(list, 0, false);
       },
       {"stp x29,x30,[sp, #-16]!", "mov x29,sp", "stp x19,x19,[sp, #-16]!", "sub sp,sp,#16", "add sp,sp,#16",
        "ldr x19,[sp], #16", "ldp x29,x30,[sp], #16", "ret"}},
      {"no stack frame", [&] {
         uses({19});
         cg->g_proc_entry(list, 32, true);
         cg->g_proc_exit(list, 0, true);
       },
       {"ret"}},
  });
}

TEST_F(Shapes, BlockCopiesByLengthAndAlignment) {
  const auto copy = [&](int64_t len, int align) {
    return [this, len, align] { cg->g_concatcopy(list, ref(NR_X6, 0, align), ref(NR_X7, 0, align), len); };
  };
  check({
      {"8 aligned", copy(8, 8), {"ldr x9,[x6]", "str x9,[x7]"}},
      {"24 aligned", copy(24, 8), {"ldp x9,x10,[x6]", "stp x9,x10,[x7]", "ldr x11,[x6, #16]", "str x11,[x7, #16]"}},
      {"4 bytewise", copy(4, 1),
       {"ldrb w9,[x6]", "ldrb w10,[x6, #1]", "ldrb w11,[x6, #2]", "ldrb w12,[x6, #3]", "strb w9,[x7]",
        "strb w10,[x7, #1]", "strb w11,[x7, #2]", "strb w12,[x7, #3]"}},
      {"7 in a byte loop", copy(7, 1),
       {"mov x9,x6", "mov x10,x7", "movz w11,#7", ".Lj3:", "sub w11,w11,#1", "ldrb w12,[x9], #1",
        "strb w12,[x10], #1", "cbnz w11,.Lj3"}},
      {"9 bytewise through the run-time library", copy(9, 1),
       {"movz x2,#9", "mov x1,x7", "mov x0,x6", "bl ZRK_MOVE"}},
      {"200 aligned through the run-time library", copy(200, 8),
       {"movz x2,#200", "mov x1,x7", "mov x0,x6", "bl ZRK_MOVE"}},
      {"48 for size in a pair loop",
       [&] {
         current_settings.optimizerswitches.include(cs_opt_size);
         cg->g_concatcopy(list, ref(NR_X6, 0, 8), ref(NR_X7, 0, 8), 48);
         current_settings.optimizerswitches.exclude(cs_opt_size);
       },
       {"mov x9,x6", "mov x10,x7", "movz w11,#3", ".Lj4:", "sub w11,w11,#1", "ldp x12,x13,[x9], #16",
        "stp x12,x13,[x10], #16", "cbnz w11,.Lj4"}},
  });
}

// Generated parameter loads of records that take one register.
TEST_F(Shapes, OddRecordsAreComposedFromSmallerLoads) {
  const auto piece = [&](int64_t n) {
    return [this, n] {
      TCGPara p;
      set_register_para(p, {.size = OS_NO,
                            .value_size = n,
                            .alignment = 1,
                            .piece_size = n > 4 ? OS_64 : OS_32,
                            .reg = n > 4 ? NR_X0 : NR_W0});
      cg->a_load_ref_cgpara(list, OS_NO, ref(NR_X6, 0, 1), p);
    };
  };
  check({
      {"3 bytes", piece(3),
       {"ldrb w9,[x6]", "ldrb w10,[x6, #1]", "bfi w9,w10,#8,#8", "mov w0,w9", "ldrb w11,[x6, #2]",
        "lsl w11,w11,#16", "orr w0,w0,w11"}},
  });
}

TEST_F(Shapes, DefectsStopWithTheirInternalErrors) {
  expect_internalerror(2014122110, [&] { cg->getfpuregister(list, OS_F64); });
  expect_internalerror(2014102701, [&] { cg->getmmregister(list, OS_32); });
  expect_internalerror(200306011, [&] { cg->a_op_const_reg(list, OPCG_NEG, OS_32, 1, NR_W0); });
  expect_internalerror(2014112101, [&] { cg->a_op_const_reg_reg(list, OPCG_SHL, OS_64, 65, NR_X1, NR_X0); });
  expect_internalerror(2014112104, [&] { cg->a_op_const_reg_reg(list, OPCG_ROR, OS_16, 3, NR_W1, NR_W0); });
  expect_internalerror(2014111005, [&] { cg->a_op_reg_reg_reg(list, OPCG_ROL, OS_16, NR_W1, NR_W2, NR_W0); });
  expect_internalerror(200308299, [&] { cg->a_load_reg_ref(list, OS_128, OS_128, NR_X0, ref(NR_X1, 0)); });
  expect_internalerror(2014112303, [&] { cg->g_overflowcheck(list, tlocation{}, nullptr); });
  expect_internalerror(2013020102, [&] { cg->g_adjust_self_value(list, routine_def, 8); });
  treference post = ref(NR_X1, 512);
  post.index_mode = AM_POSTINDEXED;
  expect_internalerror(2014110909, [&] { cg->a_load_ref_reg(list, OS_64, OS_64, post, NR_X0); });
  treference shifted;
  reference_reset(shifted, 8, {});
  shifted.index = NR_X2;
  shifted.shift_kind = SM_LSL;
  shifted.shift_amount = 3;
  expect_internalerror(2014110701, [&] { cg->a_load_ref_reg(list, OS_64, OS_64, shifted, NR_X0); });
}

}  // namespace
}  // namespace zrk
