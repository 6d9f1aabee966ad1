/*
 * Drives the pass that turns the Windows on Arm unwind directives of an assembler list into
 * function entries and unwind tables, and the encoder that turns directives into unwind code
 * bytes. Most tests build a list with routine(), close it with an end directive and call text(),
 * which transforms the list in place and then renders it. Bad input ends in one of three ways: a
 * numbered internal error, a reported error after which the pass goes on, or an abort.
 * start_module comes first, to select the Win64 target.
 */
#include "asmout/sehunwind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmout/gasfixture.h"

namespace zrk {
namespace {

class SehUnwindTest : public gastest::GasWriterTest {
 protected:
  // A routine F in its own code section: the frame record, the frame
  // pointer, 32 bytes of locals, then body instructions and the return.
  void routine(TAsmList& l, const std::string& name, int body, bool endprologue = true) {
    new_section(l, sec_code, name, 8, secorder_default);
    TAsmSymbol* s = data_->defineasmsymbol(name, AB_GLOBAL, AT_FUNCTION, nullptr);
    l.concat(tai_symbol::create_global(s, 0));
    l.concat(cai_seh_directive->create_name(ash_proc, name));
    // Each nop stands for one prologue instruction, and the directive after it describes that
    // instruction. With these three and the return, a routine has body + 4 instructions, which the
    // expected lengths in the tests count on.
    l.concat(taicpu::op_none(A_NOP));
    l.concat(cai_seh_directive->create_offset(ash_savefplr_x, 16));
    l.concat(taicpu::op_none(A_NOP));
    l.concat(cai_seh_directive->create(ash_setfp));
    l.concat(taicpu::op_none(A_NOP));
    l.concat(cai_seh_directive->create_offset(ash_stackalloc, 32));
    if (endprologue) l.concat(cai_seh_directive->create(ash_endprologue));
    for (int i = 0; i < body; ++i) l.concat(taicpu::op_none(A_NOP));
    l.concat(taicpu::op_none(A_RET));
  }
  std::string text(TAsmList& l) {
    transformsehdirectives(&l);
    return tree_text(l);
  }
};

TEST_F(SehUnwindTest, UnwindCodesOfEveryDirective) {
  start_module("-TWin64");
  struct tcase {
    tai_seh_directive* d;
    std::vector<uint8_t> bytes;
  };
  // Stack sizes are stored in 16-byte units in the shortest of three forms: 496 gives 31 in one
  // byte, 512 gives 32 in two, 32768 gives 0x800 in four, high byte first. Save offsets are in
  // units of 8, and registers count from x19 or d8. Pre-indexed forms store the offset less one
  // unit: x22 with 16 gives 3 << 5 | 1, or 0x61. A register can reach into the first byte: d12
  // counts as 4, and 4 << 6 sets bit 8, which turns 0xDA into 0xDB.
  const tcase cases[] = {
      {cai_seh_directive->create_offset(ash_stackalloc, 496), {0x1F}},
      {cai_seh_directive->create_offset(ash_stackalloc, 512), {0xC0, 0x20}},
      {cai_seh_directive->create_offset(ash_stackalloc, 32768), {0xE0, 0x00, 0x08, 0x00}},
      {cai_seh_directive->create_reg_offset(ash_savereg, NR_X19, 504), {0xD0, 0x3F}},
      {cai_seh_directive->create_reg_offset(ash_savereg_x, xreg(22), 16), {0xD4, 0x61}},
      {cai_seh_directive->create_reg_offset(ash_saveregp, xreg(21), 16), {0xC8, 0x82}},
      {cai_seh_directive->create_reg_offset(ash_saveregp_x, NR_X19, 16), {0xCC, 0x01}},
      {cai_seh_directive->create_reg_offset(ash_savefreg, dreg(9), 8), {0xDC, 0x41}},
      {cai_seh_directive->create_reg_offset(ash_savefreg_x, dreg(10), 16), {0xDE, 0x41}},
      {cai_seh_directive->create_reg_offset(ash_savefregp, dreg(8), 16), {0xD8, 0x02}},
      {cai_seh_directive->create_reg_offset(ash_savefregp_x, dreg(12), 32), {0xDB, 0x03}},
      {cai_seh_directive->create(ash_setfp), {0xE1}},
      {cai_seh_directive->create_offset(ash_addfp, 16), {0xE2, 0x02}},
      {cai_seh_directive->create_offset(ash_addfp, 2040), {0xE2, 0xFF}},
      {cai_seh_directive->create_offset(ash_savefplr, 16), {0x42}},
      {cai_seh_directive->create_offset(ash_savefplr_x, 16), {0x81}},
      {cai_seh_directive->create(ash_nop), {0xE3}},
  };
  for (const tcase& c : cases) {
    // The encoder gives the codes alone; the 0xE4 that ends a table is added by the pass.
    EXPECT_EQ(build_unwind_codes({c.d}), c.bytes) << SEHDIRECTIVESTR[c.d->sehtype];
    delete c.d;
  }
  // Last to first.
  tai_seh_directive* a = cai_seh_directive->create_offset(ash_savefplr_x, 16);
  // An unwinder undoes the prologue backwards, so the later step, setting the frame pointer, must
  // come out first.
  tai_seh_directive* b = cai_seh_directive->create(ash_setfp);
  EXPECT_EQ(build_unwind_codes({a, b}), (std::vector<uint8_t>{0xE1, 0x81}));
  delete a;
  delete b;
}

TEST_F(SehUnwindTest, BadOperandsAreInternalErrors) {
  start_module("-TWin64");
  struct tcase {
    tai_seh_directive* d;
    int64_t nr;
  };
  // 24 is no multiple of 16, and 12 none of 8. 264 is one step past the pre-indexed limit: 264 / 8
  // - 1 is 32, too large for a five-bit field. x18 lies below x19, where the saved registers
  // start, and x19 is no floating-point register. The prologue end has no code in this encoder.
  const tcase cases[] = {
      {cai_seh_directive->create_offset(ash_stackalloc, 24), 2020041207},
      {cai_seh_directive->create_reg_offset(ash_savereg, NR_X19, 12), 2020041210},
      {cai_seh_directive->create_reg_offset(ash_savereg_x, NR_X19, 264), 2020041210},
      {cai_seh_directive->create_reg_offset(ash_savereg, xreg(18), 8), 2020041211},
      {cai_seh_directive->create_reg_offset(ash_savefreg, NR_X19, 8), 2020041211},
      {cai_seh_directive->create(ash_endprologue), 2020041503},
  };
  for (const tcase& c : cases) {
    expect_internalerror(c.nr, [&] { build_unwind_codes({c.d}); });
    delete c.d;
  }
}

// The table goes before the next section: its .pdata entry in the .pdata
// section of the routine's name, the header word (11 words long, one code
// word, bit 21) and the codes in memory order (alloc 32, set_fp, save
// fp/lr pre-indexed, end).
TEST_F(SehUnwindTest, RoutineTableBeforeTheNextSection) {
  start_module("-TWin64");
  TAsmList l;
  routine(l, "F", 4);
  l.concat(cai_seh_directive->create(ash_endproc));
  new_section(l, sec_data, "d", 8, secorder_default);
  // Three prologue nops, four body nops and the return make 8 instructions. The header is 1 << 27
  // for the one code word, plus 1 << 21, plus 8: 0x08200008, or 136314888. The code bytes 02 E1 81
  // E4 form the little-endian word 0xE481E102, printed signed as -461250302.
  const gastest::Lines lines = gastest::split_lines(text(l));
  // Both tables 4-aligned: a function entry whose unwind word has low bits
  // set is read as packed unwind data.
  const gastest::Lines want = {".section .pdata.n_F,\"ar\"",
                               "\t.balign 4",
                               "\t.rva\tF",
                               "\t.rva\txdata_F",
                               "",
                               ".section .rodata.n_xdata_F,\"aw\"",
                               "\t.balign 4",
                               "xdata_F:",
                               "// instr: 8, data: 0, unwind: 4",
                               "\t.long\t136314888,-461250302",
                               "",
                               ".section .data.n_d,\"aw\""};
  auto at = std::find(lines.begin(), lines.end(), want[0]);
  ASSERT_NE(at, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_EQ(gastest::Lines(at, std::min(lines.end(), at + static_cast<long>(want.size()))), want);
  // Searches the whole output, since a directive left among the instructions would not show in the
  // comparison above.
  for (const std::string& s : lines) EXPECT_EQ(s.find(".seh_"), std::string::npos) << s;
}

// With a handler: bit 20, the handler's address and the scope records
// after the codes; with -al each word has its hexadecimal comment.
TEST_F(SehUnwindTest, HandlerAndScopeRecords) {
  start_module("-TWin64 -al");
  TAsmList l;
  routine(l, "G", 1);
  tai_seh_directive* h = cai_seh_directive->create_name(ash_handler, "__ZRK_specific_handler");
  h->flags = 3;
  l.concat(h);
  l.concat(cai_seh_directive->create(ash_handlerdata));
  // The first 1 is the number of scope records and the second is the first word of the only
  // record; the three addresses complete its four words.
  l.concat(tai_const::create_32bit(1));
  l.concat(tai_const::create_32bit(1));
  for (int i = 0; i < 3; ++i) l.concat(tai_const::create_rva_sym(data_->refasmsymbol("G", AT_FUNCTION, false)));
  new_section(l, sec_code, "G", 0, secorder_default);
  l.concat(cai_seh_directive->create(ash_endproc));
  const std::string t = text(l);
  // Three prologue nops, one body nop and the return give 5, and bit 20 joins bit 21: 0x08000000 +
  // 0x300000 + 5 is 137363461.
  EXPECT_NE(t.find("// instr: 5, data: 0, unwind: 4\n\t.long\t137363461\n// 08300005\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\t.rva\t__ZRK_specific_handler\n\t.long\t1,1\n\t.rva\tG\n\t.rva\tG\n\t.rva\tG\n"), std::string::npos) << t;
}

TEST_F(SehUnwindTest, MissingEndPrologueAndHandlerDataWithoutHandler) {
  start_module("-TWin64");
  TAsmList l;
  routine(l, "F", 0, false);
  l.concat(cai_seh_directive->create(ash_handlerdata));
  // A count of zero needs no records after it, so the data itself is complete and only its handler
  // is absent.
  l.concat(tai_const::create_32bit(0));
  l.concat(cai_seh_directive->create(ash_endproc));
  transformsehdirectives(&l);
  EXPECT_TRUE(said("Missing .seh_endprologue directive")) << ::testing::PrintToString(captured.texts());
  EXPECT_TRUE(said(".seh_handlerdata directive without preceding .seh_handler"));
}

// An assembler routine's own directives can be out of order or its
// handler data short: errors, and the table is still written.
TEST_F(SehUnwindTest, LateCodesAndShortHandlerDataAreErrors) {
  struct tcase {
    const char* name;
    std::function<void(TAsmList&)> body;
    const char* said;
  };
  const char* records_error =
      ".seh_handlerdata must be followed by the number of scope records and four 32-bit words for each";
  const std::vector<tcase> cases = {
      {"a code after the prologue", [](TAsmList& l) { l.concat(cai_seh_directive->create_offset(ash_stackalloc, 16)); },
       "Unwind directive after .seh_endprologue"},
      {"handler data without its count",
       [](TAsmList& l) {
         l.concat(cai_seh_directive->create_name(ash_handler, "H"));
         l.concat(cai_seh_directive->create(ash_handlerdata));
       },
       records_error},
      {"fewer records than counted",
       [](TAsmList& l) {
         l.concat(cai_seh_directive->create_name(ash_handler, "H"));
         l.concat(cai_seh_directive->create(ash_handlerdata));
         // Two records need eight words, and only four follow.
         l.concat(tai_const::create_32bit(2));
         for (int i = 0; i < 4; ++i) l.concat(tai_const::create_32bit(0));
       },
       records_error},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.name);
    start_module("-TWin64");
    TAsmList l;
    routine(l, "B", 0);
    c.body(l);
    l.concat(cai_seh_directive->create(ash_endproc));
    const auto count = [&] {
      const std::vector<std::string> all = captured.texts();
      return std::count(all.begin(), all.end(), std::string(c.said));
    };
    // Counted before and after, because two cases expect the same text and a message from an
    // earlier case must not satisfy a later one.
    const auto before = count();
    const std::string t = text(l);
    EXPECT_EQ(count(), before + 1) << ::testing::PrintToString(captured.texts());
    EXPECT_NE(t.find("xdata_B:"), std::string::npos) << t;
  }
}

TEST_F(SehUnwindTest, MalformedSequencesAreInternalErrors) {
  start_module("-TWin64");
  {
    TAsmList l;
    routine(l, "A", 0);  // never ended
    expect_internalerror(2020041205, [&] { transformsehdirectives(&l); });
  }
  {
    TAsmList l;
    l.concat(cai_seh_directive->create(ash_endprologue));
    expect_internalerror(2020041208, [&] { transformsehdirectives(&l); });
  }
  {
    TAsmList l;
    l.concat(cai_seh_directive->create_name(ash_proc, "C"));
    expect_internalerror(2020041203, [&] { transformsehdirectives(&l); });
  }
  {
    TAsmList l;
    routine(l, "D", 0);
    // The section change is met before the list runs out, so it decides the outcome although D is
    // never ended either.
    new_section(l, sec_code, "other", 0, secorder_default);
    // Inline assembler can do this: the unsupported-feature message.
    EXPECT_THROW(transformsehdirectives(&l), ECompilerAbort);
    EXPECT_TRUE(said("Use of unsupported feature: \"section change inside a routine with unwind data\"."))
        << ::testing::PrintToString(captured.texts());
  }
}

// clang makes a COFF object of the text whose unwind data the LLVM reader
// decodes as the prologue it describes.
TEST_F(SehUnwindTest, ClangAssemblesTheTableIntoUnwindData) {
  if (!gastest::have_tool("clang") || !gastest::have_tool("llvm-readobj-14")) GTEST_SKIP() << "no clang";
  start_module("-TWin64");
  TAsmList l;
  // Three prologue nops, two body nops and the return are 6 instructions of 4 bytes, the 24 of
  // FunctionLength.
  routine(l, "F", 2);
  l.concat(cai_seh_directive->create(ash_endproc));
  write("w.s", text(l));
  const gastest::toolrun as = gastest::run_tool(
      {"clang", "-target", "aarch64-windows", "-c", "-x", "assembler", "-o", path("w.o"), path("w.s")});
  ASSERT_EQ(as.status, 0) << as.output;
  const std::string u = gastest::run_tool({"llvm-readobj-14", "--unwind", path("w.o")}).output;
  EXPECT_NE(u.find("FunctionLength: 24"), std::string::npos) << u;
  // The routine's prologue is only nops, so these instructions can come only from the unwind
  // codes. They are expected in stored order, which is the prologue backwards: the stack
  // allocation, the frame pointer, then the saved pair.
  const size_t sub = u.find("sub sp, #32");
  const size_t fp = u.find("mov fp, sp");
  const size_t stp = u.find("stp x29, x30, [sp, #-16]!");
  ASSERT_NE(sub, std::string::npos) << u;
  EXPECT_LT(sub, fp);
  EXPECT_LT(fp, stp);
  EXPECT_NE(u.find("; end"), std::string::npos) << u;
}

}  // namespace
}  // namespace zrk
