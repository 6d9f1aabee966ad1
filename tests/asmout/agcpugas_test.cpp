// The AArch64 instruction printer and the assemblers bound for AArch64:
// the text of every operand form, that GNU as takes it and encodes what
// was meant, names from the source that cannot break the text, and a
// program written, assembled, linked and run.
#include "asmout/agcpugas.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/itcpugas.h"
#include "asmout/gasfixture.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "link/link.h"
#include "modules/fqmu.h"

namespace zrk {
namespace {

using gastest::Lines;

// The reset call is given offset 0, and the offset and index mode are set on the result
// afterwards, so one helper serves the plain, pre-indexed and post-indexed forms. For example
// base_ref(NR_SP, -16, AM_PREINDEXED) is written as [sp, #-16]!, and the same call with 16 and
// AM_POSTINDEXED as [sp], #16.
treference base_ref(TRegister base, int64_t offset, taddressmode mode = AM_OFFSET) {
  treference r;
  reference_reset_base(r, base, 0, ctempposinvalid, 8, {});
  r.offset = offset;
  r.index_mode = mode;
  return r;
}

// The offset stays 0 because the printer refuses an index together with an offset; the test of
// malformed operands sets one by hand to show that. SM_None goes with amount 0 and prints the bare
// index, as in [x0, x1].
treference index_ref(TRegister base, TRegister index, tshiftmode sm, uint8_t amount) {
  treference r = base_ref(base, 0);
  r.index = index;
  r.shift_kind = sm;
  r.shift_amount = amount;
  return r;
}

// Without a base the symbol is the whole operand, as adrp and add take it; with a base it is
// written inside brackets. The offset belongs to the symbol, not to the base: symbol_ref(s,
// addr_pageoffset, NR_X0, 8) gives [x0, :lo12:name+8].
treference symbol_ref(TAsmSymbol* sym, trefaddr kind, TRegister base = REG_NONE, int64_t offset = 0) {
  treference r;
  reference_reset_symbol(r, sym, 0, 8, {});
  r.address_kind = kind;
  r.base = base;
  r.offset = offset;
  return r;
}

// The instruction is made without operands, so the operand count is set by hand to match the two
// slots filled. Register numbers in the set wrap after 31: first v31 with count 3 names v31, v0
// and v1.
taicpu* with_regset(tasmop op, TRegister first, uint8_t count, const treference& ref) {
  taicpu* p = taicpu::op_none(op);
  p->ops = 2;
  p->loadregset(0, first, count, 0);
  p->loadref(1, ref);
  return p;
}

// A reference before a register (no form the code generator makes).
taicpu* symbol_first(tasmop op, const treference& ref, TRegister r) {
  // With the reference in slot 0 the symbol is not the last operand, which makes the printer's
  // direct path give up after it has already met the symbol.
  taicpu* p = taicpu::op_none(op);
  p->ops = 2;
  p->loadref(0, ref);
  p->loadreg(1, r);
  return p;
}

// Serves instructions whose single operand is a constant, here svc #0.
taicpu* with_const(tasmop op, int64_t c) {
  taicpu* p = taicpu::op_none(op);
  p->ops = 1;
  p->loadconst(0, c);
  return p;
}

// Turns instructions built by hand into lines of assembler text through the real writer, so that
// tests compare strings. Symbols and labels come from the module's assembler data, so a test has
// to call start_module before it uses sym or label, and before it builds operands that name them.
class InstrTest : public gastest::GasWriterTest {
 protected:
  // The lines written for the instructions.
  Lines lines_of(std::vector<taicpu*> instrs) {
    TAsmList l;
    for (taicpu* p : instrs) l.concat(p);
    return tree_lines(l);
  }
  std::string line_of(taicpu* p) {
    // An instruction can give more than one line, for instance when a .set line has to come before
    // it. Then the count is returned as text, so a comparison fails with a readable message, and
    // an empty result is never indexed.
    const Lines l = lines_of({p});
    return l.size() == 1 ? l[0] : "(" + std::to_string(l.size()) + " lines)";
  }
  TAsmSymbol* sym(const std::string& name) { return data_->refasmsymbol(name, AT_DATA, false); }
  // Labels are numbered in the order they are made: the first one after start_module is written as
  // .Lj1, and the expected texts rely on that. Making another label earlier in such a test changes
  // its texts.
  TAsmLabel* label() {
    TAsmLabel* l;
    data_->getjumplabel(l);
    return l;
  }
  // The instruction written after every fill of the output buffer from
  // `from` to `to` characters comes out whole, and counts what it wrote.
  void expect_whole_after_fill(tai* instr, const std::string& text, size_t from, size_t to) {
    // One list is written again for every fill size, each time by a new writer, so no buffer
    // position or other writer state is carried from one round to the next.
    TAsmList l;
    l.concat(instr);
    for (size_t before = from; before <= to; ++before) {
      SCOPED_TRACE(text + " after " + std::to_string(before));
      std::unique_ptr<TGNUAssembler> w = make_writer();
      w->writer->asmcreate(cut_normal);
      // The filler has no line end, so the instruction starts exactly `before` characters into the
      // output and its text follows the last 'a' directly in the file.
      w->writer->asmwrite(std::string(before, 'a'));
      w->writetree(l);
      w->writer->asmclose();
      // The file is read after asmclose, when whatever was still buffered has to be on disk.
      // Comparing the whole content catches a character that is lost, doubled or out of place
      // where the buffer was emptied.
      EXPECT_EQ(read_file(w->asmfilename), std::string(before, 'a') + text + "\n");
      // The 1 is the line end. After 100 filler characters the 13 characters of the add x0,x1,x2
      // line must bring the count to 114.
      EXPECT_EQ(w->writer->writtensize(), static_cast<int32_t>(before + text.size() + 1));
    }
  }
};

// ---------------------------------------------------------------------------
// Text.

TEST_F(InstrTest, OperandFormsAsText) {
  start_module();
  // A name with dollar signs is expected without quotes, both as a bare operand and inside
  // brackets.
  TAsmSymbol* s = sym("U_$P$PROG_$$_V");
  TAsmLabel* l = label();
  struct row {
    taicpu* instr;
    const char* text;
  };
  // Some rows differ only in a detail the printer has to keep apart. An extension by 0 loses its
  // amount inside a reference (uxtw) but keeps it as an operand of its own (uxtw #0), while lsl
  // names its amount in both places. Constants from 0 up are decimal, so 0x1234 becomes #4660, and
  // negative ones are the 16 hexadecimal digits of their 64-bit pattern.
  const row rows[] = {
      {taicpu::op_none(A_RET), "\tret"},
      {taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2), "\tadd\tx0,x1,x2"},
      {taicpu::op_reg_reg_reg(A_ADD, NR_W0, NR_WZR, NR_WSP), "\tadd\tw0,wzr,wsp"},
      {taicpu::op_reg_reg(A_MOV, NR_SP, NR_X29), "\tmov\tsp,x29"},
      {taicpu::op_cond_sym(A_B, C_EQ, l), "\tb.eq\t.Lj1"},
      {taicpu::op_reg_sym_ofs(A_CBZ, NR_X0, l, 0), "\tcbz\tx0,.Lj1"},
      {setoppostfix(taicpu::op_reg_reg_const(A_SUB, NR_X3, NR_X3, 1), PF_S), "\tsubs\tx3,x3,#1"},
      {setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, base_ref(NR_X1, 8)), PF_SB), "\tldrsb\tw0,[x1, #8]"},
      {taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 0)), "\tldr\tx0,[x1]"},
      {taicpu::op_reg_ref(A_LDUR, NR_X0, base_ref(NR_X29, -8)), "\tldur\tx0,[x29, #-8]"},
      {taicpu::op_reg_reg_ref(A_STP, NR_X29, NR_X30, base_ref(NR_SP, -16, AM_PREINDEXED)),
       "\tstp\tx29,x30,[sp, #-16]!"},
      {taicpu::op_reg_ref(A_STR, NR_X0, base_ref(NR_X1, 0, AM_PREINDEXED)), "\tstr\tx0,[x1, #0]!"},
      {taicpu::op_reg_reg_ref(A_LDP, NR_X29, NR_X30, base_ref(NR_SP, 16, AM_POSTINDEXED)),
       "\tldp\tx29,x30,[sp], #16"},
      {taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X2, -8, AM_POSTINDEXED)), "\tldr\tx0,[x2], #-8"},
      {taicpu::op_reg_ref(A_LDR, NR_X0, index_ref(NR_X0, NR_X1, SM_None, 0)), "\tldr\tx0,[x0, x1]"},
      {taicpu::op_reg_ref(A_LDR, NR_X0, index_ref(NR_X0, NR_X1, SM_LSL, 3)), "\tldr\tx0,[x0, x1, lsl #3]"},
      {setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X0, NR_X1, SM_LSL, 0)), PF_B),
       "\tldrb\tw0,[x0, x1, lsl #0]"},
      {taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X0, NR_W1, SM_UXTW, 0)), "\tldr\tw0,[x0, w1, uxtw]"},
      {taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X0, NR_W1, SM_SXTW, 2)), "\tldr\tw0,[x0, w1, sxtw #2]"},
      {taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_page)), "\tadrp\tx0,U_$P$PROG_$$_V"},
      {taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_page, REG_NONE, 8)), "\tadrp\tx0,U_$P$PROG_$$_V+8"},
      {taicpu::op_reg_reg_ref(A_ADD, NR_X0, NR_X0, symbol_ref(s, addr_pageoffset)),
       "\tadd\tx0,x0,:lo12:U_$P$PROG_$$_V"},
      {taicpu::op_reg_ref(A_LDR, NR_X1, symbol_ref(s, addr_pageoffset, NR_X0)),
       "\tldr\tx1,[x0, :lo12:U_$P$PROG_$$_V]"},
      {taicpu::op_reg_ref(A_LDR, NR_X1, symbol_ref(s, addr_pageoffset, NR_X0, 8)),
       "\tldr\tx1,[x0, :lo12:U_$P$PROG_$$_V+8]"},
      {taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_gotpage)), "\tadrp\tx0,:got:U_$P$PROG_$$_V"},
      {taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(s, addr_gotpageoffset, NR_X0)),
       "\tldr\tx0,[x0, :got_lo12:U_$P$PROG_$$_V]"},
      {taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(s, addr_pic)), "\tldr\tx0,U_$P$PROG_$$_V"},
      {taicpu::op_reg_sym_ofs(A_ADR, NR_X0, s, 4), "\tadr\tx0,U_$P$PROG_$$_V+4"},
      {taicpu::op_reg_const(A_MOV, NR_X0, -1), "\tmov\tx0,#0xFFFFFFFFFFFFFFFF"},
      {taicpu::op_reg_const(A_MOV, NR_X0, 0), "\tmov\tx0,#0"},
      {taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_X2, {SM_LSL, 0}), "\tadd\tx0,x1,x2,lsl #0"},
      {taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_W2, {SM_UXTW, 0}), "\tadd\tx0,x1,w2,uxtw #0"},
      {taicpu::op_reg_const_shifterop(A_MOVK, NR_W0, 0x1234, {SM_LSL, 16}), "\tmovk\tw0,#4660,lsl #16"},
      {taicpu::op_reg_reg_reg_cond(A_CSEL, NR_X0, NR_X1, NR_X2, C_LT), "\tcsel\tx0,x1,x2,lt"},
      {with_regset(A_LD1, newreg(RT_MM, 31, R_SUBMM16B), 3, base_ref(NR_X0, 0)),
       "\tld1\t{v31.16b, v0.16b, v1.16b},[x0]"},
      {with_regset(A_LD1, newreg(RT_MM, 0, R_SUBMM16B), 1, base_ref(NR_X0, 16, AM_POSTINDEXED)),
       "\tld1\t{v0.16b},[x0], #16"},
      {taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, 1, R_SUBMMB1), 15), "\tumov\tw0,v1.b[15]"},
      {taicpu::op_reg_realconst(A_FMOV, dreg(0), 1.5), "\tfmov\td0,#1.5000000000000000E+00"},
      {with_const(A_SVC, 0), "\tsvc\t#0"},
  };
  // The check does not stop at a failure, so one wrong form does not hide the results of the rows
  // after it.
  for (const row& r : rows) EXPECT_EQ(line_of(r.instr), r.text);
}

// Lines are written in place in the output buffer: at every position near
// its end (where the pieces stop fitting, a name longer than a piece among
// them) the text is the same as anywhere else.
TEST_F(InstrTest, LinesNearTheBuffersEndAreWrittenWhole) {
  start_module();
  const std::string longname(70, 'N');
  TAsmLabel* used = label();
  // No instruction in this test names the label, so its reference is counted by hand.
  used->increfs();
  TAsmLabel* global;
  // This label is expected as two lines, a .globl directive and the label itself. The line end
  // between them is part of the expected text, and expect_whole_after_fill adds just the last one.
  data_->getglobaldatalabel(global);
  struct row {
    tai* instr;
    std::string text;
  };
  // The offset -9223372036854775807 has 19 digits and a sign, as long as a 64-bit decimal gets.
  // One less could not be written as a plain negated literal, because 9223372036854775808 does not
  // fit a signed 64-bit type.
  const row rows[] = {
      {taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2), "\tadd\tx0,x1,x2"},
      {taicpu::op_reg_const_shifterop(A_MOVK, NR_W0, 0x1234, {SM_LSL, 16}), "\tmovk\tw0,#4660,lsl #16"},
      {taicpu::op_reg_const(A_MOV, NR_X0, -1), "\tmov\tx0,#0xFFFFFFFFFFFFFFFF"},
      {setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, base_ref(NR_X29, -9223372036854775807)), PF_SB),
       "\tldrsb\tw0,[x29, #-9223372036854775807]"},
      {taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(sym(longname), addr_page)), "\tadrp\tx0," + longname},
      // Label lines are written in place too.
      {new tai_label(used), std::string(used->plainname()) + ":"},
      {new tai_label(global), ".globl\t" + std::string(global->plainname()) + "\n" +
                                  std::string(global->plainname()) + ":"},
  };
  // The fills run from 100 characters of room down to none. The longest instruction line, the adrp
  // with the 70-character name, has 79 characters and a line end, so it fits whole at the first
  // fill, has no room at the last, and is cut at each place in between.
  for (const row& r : rows) expect_whole_after_fill(r.instr, r.text, asmoutbuffersize - 100, asmoutbuffersize);
}

// The lines of the common shapes (a symbol only as the last operand) are
// written without checks while the buffer has room for the longest of
// them (1024 bytes and the line end's slack), and with checks nearer its
// end: around where the one way gives way to the other the text is the
// same.
TEST_F(InstrTest, LinesWhereTheUncheckedWritingStopsAreWrittenWhole) {
  start_module();
  // One character shorter than the name in the next test, where the length is meant to be too much
  // for the direct path.
  const std::string name64(64, 'S');
  struct row {
    std::function<taicpu*()> instr;  // a new one for each fill range
    std::string text;
  };
  const row rows[] = {
      {[] {
         return setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, base_ref(NR_X29, -9223372036854775807)), PF_SB);
       },
       "\tldrsb\tw0,[x29, #-9223372036854775807]"},
      {[] {
         return taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_W2, {SM_UXTW, 4});
       },
       "\tadd\tx0,x1,w2,uxtw #4"},
      {[] { return taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X0, NR_W1, SM_SXTW, 2)); },
       "\tldr\tw0,[x0, w1, sxtw #2]"},
      {[] { return taicpu::op_reg_const(A_MOV, NR_X0, 999); }, "\tmov\tx0,#999"},
      {[] { return taicpu::op_reg_const(A_MOV, NR_X0, -2); }, "\tmov\tx0,#0xFFFFFFFFFFFFFFFE"},
      {[&] { return taicpu::op_reg_sym_ofs(A_ADR, NR_X0, sym(name64), -8); }, "\tadr\tx0," + name64 + "-8"},
      {[&] { return taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(sym(name64), addr_gotpage)); },
       "\tadrp\tx0,:got:" + name64},
  };
  // Each range calls the row's function anew, because expect_whole_after_fill puts the instruction
  // it gets into a list of its own.
  for (const row& r : rows) {
    // The room left goes from 1100 characters, more than the 1024 the unchecked way asks for, to
    // 1020, which is less. The change from one way to the other therefore falls inside the range,
    // with its slack. If that limit in the printer changes, this range has to move with it.
    expect_whole_after_fill(r.instr(), r.text, asmoutbuffersize - 1100, asmoutbuffersize - 1020);
    // A second range well below that limit, with 640 down to 480 characters of room, where the
    // same shapes have to go through the checked way.
    expect_whole_after_fill(r.instr(), r.text, asmoutbuffersize - 640, asmoutbuffersize - 480);
  }
}

// The direct path and the checked one give the same text for the shapes
// the direct path gives up on part way (a symbol before the last operand,
// a symbol name longer than it takes, a register set after a register),
// and a label named on such a line is counted once.
TEST_F(InstrTest, LinesTheDirectPathGivesUpOnAreWrittenOnceTheLongWay) {
  start_module();
  // Long enough that the direct path must leave the line after it has already dealt with the
  // mnemonic and the first register; nothing of that first attempt may remain in the text.
  const std::string name65(65, 'L');
  TAsmLabel* l = label();
  struct row {
    taicpu* instr;
    std::string text;
  };
  const row rows[] = {
      {taicpu::op_reg_sym_ofs(A_ADR, NR_X0, sym(name65), 4), "\tadr\tx0," + name65 + "+4"},
      {taicpu::op_reg_sym_ofs(A_CBNZ, NR_W3, l, 0), "\tcbnz\tw3,.Lj1"},
      {symbol_first(A_B, symbol_ref(l, addr_full), NR_X1), "\tb\t.Lj1,x1"},
      {with_regset(A_ST1, newreg(RT_MM, 2, R_SUBMM16B), 2, base_ref(NR_X1, 32, AM_POSTINDEXED)),
       "\tst1\t{v2.16b, v3.16b},[x1], #32"},
  };
  for (const row& r : rows) {
    // The count is read after all rows have been built, so whatever building the instructions did
    // to it stays out of the difference, which then shows the writing alone.
    const int32_t before = l->getrefs();
    EXPECT_EQ(line_of(r.instr), r.text);
    // A row that names the label must raise its count by exactly 1. If the direct path counted it,
    // gave up, and the checked path counted it again, the difference would be 2. The row with the
    // long symbol name does not mention the label and must leave the count as it was.
    const int32_t counted = r.text.find(".Lj1") != std::string::npos ? 1 : 0;
    EXPECT_EQ(l->getrefs(), before + counted) << r.text;
  }
}

// The printer keeps the names of the registers it wrote in slots by a
// hash of their code.  Registers that share a slot, a register without a
// name in the table and REG_NONE, written in turns by one writer, each
// keep the table's name (or the generic one).
TEST_F(InstrTest, RegistersSharingANameSlotKeepTheirOwnNames) {
  start_module();
  // The pairs are picked to collide under the printer's present hash. With another hash or number
  // of slots the test would still pass but no longer exercise a collision, so the pairs would have
  // to be chosen again.
  const TRegister pairs[][2] = {
      {NR_X0, newreg(RT_INT, 64, R_SUBQ)},                           // no name in the table
      {dreg(0), newreg(RT_MM, 0, R_SUBMM4H)},                        // d0 and v0.4h
      {newreg(RT_MM, 0, R_SUBMMS), newreg(RT_MM, 0, R_SUBMM16B)},    // s0 and v0.16b
      {REG_NONE, newreg(RT_MM, 0, R_SUBNONE)},                       // REG_NONE's own slot
      {newreg(RT_INT, 1, R_SUBD), newreg(RT_INT, 65, R_SUBD)},       // w1 and a generic w view
  };
  std::vector<taicpu*> instrs;
  Lines expected;
  // Each pair is written in both orders, so a slot sees a, b, b, a: it is filled, taken over, used
  // again and taken back. Three rounds over five pairs give 30 lines, and the later rounds return
  // to slots that are already filled.
  for (int round = 0; round < 3; ++round)
    for (const auto& pair : pairs)
      for (const auto& [a, b] : {std::pair{pair[0], pair[1]}, std::pair{pair[1], pair[0]}}) {
        instrs.push_back(taicpu::op_reg_reg(A_MOV, a, b));
        expected.push_back("\tmov\t" + gas_regname(a) + "," + gas_regname(b));
      }
  // All instructions go through one lines_of call, since the slots belong to a writer and a new
  // writer for every line could not show a stale name. The expected names come from gas_regname,
  // which is looked up apart from those slots.
  EXPECT_EQ(lines_of(instrs), expected);
}

// On Darwin the relocation is a suffix of the symbol instead of a prefix such as :lo12:, and the
// page itself is marked too, with @PAGE, where the ELF form shows the bare name. An offset follows
// the suffix: _V@PAGE+8, not _V+8@PAGE.
TEST_F(InstrTest, DarwinRelocationsFollowTheSymbol) {
  start_module("-TDarwin");
  TAsmSymbol* s = sym("_V");
  EXPECT_EQ(line_of(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_page))), "\tadrp\tx0,_V@PAGE");
  EXPECT_EQ(line_of(taicpu::op_reg_ref(A_LDR, NR_X1, symbol_ref(s, addr_pageoffset, NR_X0))),
            "\tldr\tx1,[x0, _V@PAGEOFF]");
  EXPECT_EQ(line_of(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_gotpage))), "\tadrp\tx0,_V@GOTPAGE");
  EXPECT_EQ(line_of(taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(s, addr_gotpageoffset, NR_X0))),
            "\tldr\tx0,[x0, _V@GOTPAGEOFF]");
  // The page of an address past the symbol (inline assembler).
  EXPECT_EQ(line_of(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_page, REG_NONE, 8))),
            "\tadrp\tx0,_V@PAGE+8");
}

// A name whose quoted form holds escapes is not read right inside brackets,
// so the reference names a label set to it.
TEST_F(InstrTest, EscapedNamesInsideBracketsGoThroughASetLabel) {
  start_module();
  TAsmSymbol* s = sym("a\"b");
  // Two instructions give three lines. The ldr has the name inside brackets, so a .set line comes
  // first and the reference names .L$set$1; the add has it outside brackets and uses the quoted
  // name directly.
  EXPECT_EQ(lines_of({taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(s, addr_pageoffset, NR_X0)),
                      taicpu::op_reg_reg_ref(A_ADD, NR_X0, NR_X0, symbol_ref(s, addr_pageoffset))}),
            (Lines{"\t.set\t.L$set$1, \"a\\\"b\"", "\tldr\tx0,[x0, :lo12:.L$set$1]",
                   "\tadd\tx0,x0,:lo12:\"a\\\"b\""}));
}

TEST_F(InstrTest, MalformedOperandsAreInternalErrors) {
  start_module();
  TAsmSymbol* s = sym("S");
  TAsmLabel* l = label();
  // The error has to come from writing, since line_of runs inside the checked call. The
  // instruction is an argument and is built before that, so an error raised while building it
  // would not be caught here. The number tells which check fired, so a row that fails for another
  // reason does not pass.
  auto fails = [&](int64_t nr, taicpu* p) { expect_internalerror(nr, [&] { line_of(p); }); };
  fails(2014122220, taicpu::op_reg_ref(A_B, NR_X0, symbol_ref(s, addr_pic)));
  // The same cbz with offset 0 is a valid row in the text test; the offset 4 on the branch target
  // is what is refused.
  fails(2014122221, taicpu::op_reg_sym_ofs(A_CBZ, NR_X0, l, 4));
  treference indexed = index_ref(NR_X0, NR_X1, SM_LSL, 3);
  // The offset is set after index_ref, which leaves it at 0. With 0 this reference is the valid
  // [x0, x1, lsl #3].
  indexed.offset = 8;
  fails(2014121504, taicpu::op_reg_ref(A_LDR, NR_X0, indexed));
  // An index register in an address can be shifted left or extended, but AArch64 has no right
  // shift there.
  fails(2014121505, taicpu::op_reg_ref(A_LDR, NR_X0, index_ref(NR_X0, NR_X1, SM_LSR, 3)));
  // Beside a base register the symbol needs a relocation that gives the low part of its address,
  // such as addr_pageoffset; a full address has no such form.
  fails(2014121506, taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(s, addr_full, NR_X0)));
  treference paged = base_ref(NR_X0, 0);
  // A page relocation needs a symbol to refer to, and this reference has just a base register.
  paged.address_kind = addr_page;
  fails(2014121502, taicpu::op_reg_ref(A_LDR, NR_X0, paged));
  treference pageindexed = symbol_ref(s, addr_page, REG_NONE);
  // The page of a symbol is an operand by itself, so an index register beside it has no meaning.
  pageindexed.index = NR_X1;
  fails(2014121501, taicpu::op_reg_ref(A_ADRP, NR_X0, pageindexed));
  fails(2015022302, taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(s, addr_pic_no_got)));
  // A shifter operand without a shift mode has nothing to print; a plain register operand is the
  // form for an unshifted register.
  fails(2026122936, taicpu::op_reg_reg_shifterop(A_CMP, NR_X0, NR_X1, {SM_None, 0}));
}

TEST_F(InstrTest, EachAssemblerHasItsWriter) {
  start_module();
  const struct {
    tasm id;
    std::function<bool(TAssembler*)> is;
  } bound[] = {
      {as_gas, [](TAssembler* a) { return dynamic_cast<TAArch64Assembler*>(a) != nullptr; }},
      {as_darwin, [](TAssembler* a) { return dynamic_cast<TAArch64AppleAssembler*>(a) != nullptr; }},
      {as_clang_gas, [](TAssembler* a) { return dynamic_cast<TAArch64ClangGASAssembler*>(a) != nullptr; }}};
  for (const auto& b : bound) {
    // This stops the test before the call in the next statement would go through an empty entry.
    ASSERT_NE(CAssembler[b.id], nullptr);
    std::unique_ptr<TAssembler> a = CAssembler[b.id](*asminfos[b.id], false);
    EXPECT_TRUE(b.is(a.get())) << int(b.id);
    // The cast is to a reference, so a writer that is not a TGNUAssembler makes it throw and fails
    // the test, instead of giving a null pointer that is then used.
    EXPECT_NE(dynamic_cast<TGNUAssembler&>(*a).instrwriter, nullptr);
  }
}

// ---------------------------------------------------------------------------
// What GNU as makes of it.

class GasInstrTest : public InstrTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the tools are looked for. A skip raised here in SetUp
    // keeps the test body from running.
    InstrTest::SetUp();
    if (!gastest::have_cross_tools()) GTEST_SKIP() << "the aarch64-linux-gnu binutils are not installed";
  }
  // The instructions and relocations objdump shows for the code section,
  // blanks collapsed and comments dropped: "ldr x0, [x1, #8]!",
  // "R_AARCH64_CALL26 PASCALMAIN".
  Lines disassembly(const std::string& name = "t") {
    Lines out;
    // Matches an indented address with a colon, which begins both the instruction lines and the
    // relocation lines below them. Section and function headings start in the first column and are
    // passed over.
    static const std::regex insn(R"(^\s+[0-9a-f]+:\s+(.*)$)");
    for (const std::string& line : gastest::split_lines(objdump({"-dr", "--no-show-raw-insn"}, name))) {
      std::smatch m;
      if (!std::regex_match(line, m, insn)) continue;
      // What follows // is objdump's own note, such as other names of a condition, and is cut so
      // that the expectations hold just the instruction.
      std::string t = m[1].str();
      if (const size_t c = t.find("//"); c != std::string::npos) t.erase(c);
      // Targets show as an address and the nearest symbol: keep the address.
      t = std::regex_replace(t, std::regex(R"(([0-9a-f]+) <[^>]*>)"), "$1");
      // Runs after the note has been cut, so the blanks left in front of it shrink to one, which
      // the loop below then removes.
      t = std::regex_replace(t, std::regex(R"(\s+)"), " ");
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  // Writes the module with the instructions in its code list and a data
  // symbol V, and assembles it; the assembler must say nothing.
  void assemble_module(const std::vector<tai*>& items) {
    TAsmList& code = data_->list(al_procedures);
    // The section has to be opened first, so that the instructions land in code and the first of
    // them is at address 0, on which the branch targets in the tests depend.
    new_section(code, sec_code, "", 4);
    for (tai* p : items) code.concat(p);
    TAsmList& globals = data_->list(al_globals);
    new_section(globals, sec_data, "", 8);
    // V is global so that relocations keep its name; against a local symbol the assembler may use
    // the section and an offset instead.
    globals.concat(tai_symbol::createname_global("V", AT_DATA, 0, nullptr));
    globals.concat(tai_const::create_64bit(0));
    // A warning fails this as well as an error, since the assembler's messages must be empty. The
    // method goes on after a failure, so a caller can still compare what was assembled.
    EXPECT_EQ(assemble(module_text()), "");
  }
};

// Every operand form, the encoding objdump reads back, and the relocations
// of the symbol forms.
TEST_F(GasInstrTest, OperandFormsAssembleToWhatWasMeant) {
  start_module();
  TAsmSymbol* v = data_->refasmsymbol("V", AT_DATA, false);
  TAsmSymbol* ext = data_->refasmsymbol("EXTERNAL_PROC", AT_FUNCTION, false);
  TAsmLabel* l = label();
  struct row {
    taicpu* instr;
    Lines disassembly;
  };
  // Expected is what objdump prints, which can differ from what was written. lsl #0 disappears, hs
  // is shown as cs, and cmp with -1 comes back as cmn with 1. The constant -2 is written with 64
  // bits but ends up as 0xfffffffe in w0. Fields the linker fills read as 0, and an offset shows
  // in the relocation, as in V+0x3.
  std::vector<row> rows = {
      {taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8, AM_PREINDEXED)), {"ldr x0, [x1, #8]!"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 0, AM_PREINDEXED)), {"ldr x0, [x1, #0]!"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, 8, AM_POSTINDEXED)), {"ldr x0, [x1], #8"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, base_ref(NR_X1, -256, AM_POSTINDEXED)), {"ldr x0, [x1], #-256"}},
      {taicpu::op_reg_reg_ref(A_STP, NR_X29, NR_X30, base_ref(NR_SP, -16, AM_PREINDEXED)),
       {"stp x29, x30, [sp, #-16]!"}},
      {taicpu::op_reg_reg_ref(A_LDP, NR_X29, NR_X30, base_ref(NR_SP, 16, AM_POSTINDEXED)),
       {"ldp x29, x30, [sp], #16"}},
      {taicpu::op_reg_ref(A_STR, NR_W0, base_ref(NR_SP, 12)), {"str w0, [sp, #12]"}},
      {setoppostfix(taicpu::op_reg_ref(A_LDUR, NR_X0, base_ref(NR_X29, -1)), PF_SH),
       {"ldursh x0, [x29, #-1]"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, index_ref(NR_X1, NR_X2, SM_None, 0)), {"ldr x0, [x1, x2]"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, index_ref(NR_X1, NR_X2, SM_LSL, 3)), {"ldr x0, [x1, x2, lsl #3]"}},
      {setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X1, NR_X2, SM_LSL, 0)), PF_B),
       {"ldrb w0, [x1, x2, lsl #0]"}},
      {taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X1, NR_W2, SM_UXTW, 2)), {"ldr w0, [x1, w2, uxtw #2]"}},
      {taicpu::op_reg_ref(A_STR, NR_X0, index_ref(NR_X1, NR_W2, SM_SXTW, 0)), {"str x0, [x1, w2, sxtw]"}},
      {taicpu::op_reg_ref(A_STR, NR_X0, index_ref(NR_X1, NR_X2, SM_SXTX, 3)), {"str x0, [x1, x2, sxtx #3]"}},
      {taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_X2, {SM_LSL, 3}), {"add x0, x1, x2, lsl #3"}},
      {taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_X2, {SM_LSL, 0}), {"add x0, x1, x2"}},
      {taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_W2, {SM_UXTW, 0}), {"add x0, x1, w2, uxtw"}},
      {taicpu::op_reg_reg_reg_shifterop(A_SUB, NR_SP, NR_SP, NR_X2, {SM_LSL, 4}), {"sub sp, sp, x2, lsl #4"}},
      {taicpu::op_reg_reg_shifterop(A_CMP, NR_W0, NR_W1, {SM_ASR, 31}), {"cmp w0, w1, asr #31"}},
      {taicpu::op_reg_reg_shifterop(A_MVN, NR_X0, NR_X1, {SM_ROR, 5}), {"mvn x0, x1, ror #5"}},
      {taicpu::op_reg_const_shifterop(A_MOVK, NR_X0, 0x1234, {SM_LSL, 48}), {"movk x0, #0x1234, lsl #48"}},
      {taicpu::op_reg_reg_const_shifterop(A_SUB, NR_SP, NR_SP, 0xFFF, {SM_LSL, 12}),
       {"sub sp, sp, #0xfff, lsl #12"}},
      {taicpu::op_reg_const(A_MOV, NR_X0, -1), {"mov x0, #0xffffffffffffffff"}},
      {taicpu::op_reg_const(A_MOV, NR_W0, -2), {"mov w0, #0xfffffffe"}},
      {taicpu::op_reg_reg_const(A_AND, NR_X0, NR_X1, static_cast<int64_t>(0xFFFFFFFFFFFFFF00)),
       {"and x0, x1, #0xffffffffffffff00"}},
      {taicpu::op_reg_const(A_CMP, NR_X0, -1), {"cmn x0, #0x1"}},
      {taicpu::op_reg_reg_reg_cond(A_CSEL, NR_X0, NR_X1, NR_X2, C_LT), {"csel x0, x1, x2, lt"}},
      {taicpu::op_reg_cond(A_CSET, NR_W0, C_HS), {"cset w0, cs"}},
      {taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(v, addr_page)),
       {"adrp x0, 0", "R_AARCH64_ADR_PREL_PG_HI21 V"}},
      {taicpu::op_reg_reg_ref(A_ADD, NR_X0, NR_X0, symbol_ref(v, addr_pageoffset)),
       {"add x0, x0, #0x0", "R_AARCH64_ADD_ABS_LO12_NC V"}},
      {taicpu::op_reg_ref(A_LDR, NR_X1, symbol_ref(v, addr_pageoffset, NR_X0)),
       {"ldr x1, [x0]", "R_AARCH64_LDST64_ABS_LO12_NC V"}},
      {setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W1, symbol_ref(v, addr_pageoffset, NR_X0, 3)), PF_B),
       {"ldrb w1, [x0]", "R_AARCH64_LDST8_ABS_LO12_NC V+0x3"}},
      {taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(ext, addr_gotpage)),
       {"adrp x0, 0", "R_AARCH64_ADR_GOT_PAGE EXTERNAL_PROC"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(ext, addr_gotpageoffset, NR_X0)),
       {"ldr x0, [x0]", "R_AARCH64_LD64_GOT_LO12_NC EXTERNAL_PROC"}},
      {taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(v, addr_pic)), {"ldr x0, 0", "R_AARCH64_LD_PREL_LO19 V"}},
      {taicpu::op_sym(A_BL, ext), {"bl 0", "R_AARCH64_CALL26 EXTERNAL_PROC"}},
      {taicpu::op_cond_sym(A_B, C_NE, l), {"b.ne END"}},
      {taicpu::op_reg_sym_ofs(A_CBNZ, NR_W3, l, 0), {"cbnz w3, END"}},
      {with_regset(A_LD1, newreg(RT_MM, 31, R_SUBMM16B), 2, base_ref(NR_X0, 32, AM_POSTINDEXED)),
       {"ld1 {v31.16b, v0.16b}, [x0], #32"}},
      {taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, 1, R_SUBMMB1), 15), {"umov w0, v1.b[15]"}},
      {taicpu::op_reg_realconst(A_FMOV, dreg(0), 1.5), {"fmov d0, #1.500000000000000000e+00"}},
      {taicpu::op_reg_realconst(A_FMOV, sreg(1), -0.125), {"fmov s1, #-1.250000000000000000e-01"}},
      {taicpu::op_none(A_RET), {"ret"}},
  };
  std::vector<tai*> items;
  Lines expected;
  // The branches go to END, the label after the last instruction.
  char end[24];
  // Every row is one instruction of 4 bytes, so the label lies at rows times 4, printed as objdump
  // does, in hexadecimal without 0x: 43 rows give 172, which is ac. Relocation lines take no space
  // in the code and are not counted.
  std::snprintf(end, sizeof end, "%zx", rows.size() * 4);
  for (row& r : rows) {
    items.push_back(r.instr);
    for (const std::string& d : r.disassembly)
      expected.push_back(std::regex_replace(d, std::regex("END"), end));
  }
  // Binds the label the two branch rows refer to. It has to stay behind the last row, or the
  // address computed above no longer fits.
  items.push_back(new tai_label(l));
  assemble_module(items);
  const Lines got = disassembly();
  EXPECT_EQ(got.size(), expected.size());
  // The shorter length is the bound, so a missing or extra line is reported by the size check and
  // the lines that do exist are still compared without reading past the end.
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) EXPECT_EQ(got[i], expected[i]);
}

// Every register of every view and every condition, as operands.
TEST_F(GasInstrTest, EveryRegisterViewAndConditionAssembles) {
  start_module();
  std::vector<tai*> items;
  // Number 31 is left out, because in these views it means the stack pointer or the zero register
  // depending on the instruction. The two additions after the loop cover both meanings in both
  // widths.
  for (TSuperRegister n = 0; n <= 30; ++n) {
    items.push_back(taicpu::op_reg_reg(A_MOV, xreg(n), xreg(n)));
    items.push_back(taicpu::op_reg_reg(A_MOV, wreg(n), wreg(n)));
  }
  items.push_back(taicpu::op_reg_reg_reg(A_ADD, NR_SP, NR_SP, NR_XZR));
  items.push_back(taicpu::op_reg_reg_reg(A_ADD, NR_WSP, NR_WSP, NR_WZR));
  for (TSuperRegister n = 0; n < 32; ++n) {
    for (TRegister r : {breg(n), hreg(n), sreg(n), dreg(n), qreg(n)})
      items.push_back(taicpu::op_reg_ref(A_LDR, r, base_ref(NR_X0, 0)));
    // The 1D arrangement is not in the list, since the vector add has no such form.
    for (tsubregister arr : {R_SUBMM8B, R_SUBMM16B, R_SUBMM4H, R_SUBMM8H, R_SUBMM2S, R_SUBMM4S, R_SUBMM2D}) {
      const TRegister v = newreg(RT_MM, n, arr);
      items.push_back(taicpu::op_reg_reg_reg(A_ADD, v, v, v));
    }
    // Each view is read at its highest lane: a 128-bit register holds 16 bytes, 8 halves, 4 words
    // or 2 doubles, hence 15, 7, 3 and 1. The 64-bit lane needs an x register as its target.
    items.push_back(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, n, R_SUBMMB1), 15));
    items.push_back(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, n, R_SUBMMH1), 7));
    items.push_back(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, n, R_SUBMMS1), 3));
    items.push_back(taicpu::op_reg_indexedreg(A_UMOV, NR_X0, newreg(RT_MM, n, R_SUBMMD1), 1));
    items.push_back(taicpu::op_indexedreg_reg(A_INS, newreg(RT_MM, n, R_SUBMMS1), 2, NR_W1));
  }
  // System registers are written by name in both directions, read with mrs and set with msr.
  for (TRegister r : {NR_NZCV, NR_FPCR, NR_FPSR, NR_TPIDR_EL0}) {
    items.push_back(taicpu::op_reg_reg(A_MRS, NR_X0, r));
    items.push_back(taicpu::op_reg_reg(A_MSR, r, NR_X0));
  }
  TAsmLabel* l = label();
  for (int c = C_EQ; c <= C_NV; ++c) {
    items.push_back(taicpu::op_cond_sym(A_B, tasmcond(c), l));
    items.push_back(taicpu::op_reg_reg_reg_cond(A_CSEL, NR_X0, NR_X1, NR_X2, tasmcond(c)));
  }
  // Ends at C_LE, unlike the loop above: cset works by inverting its condition, so it does not
  // accept al and nv.
  for (int c = C_EQ; c <= C_LE; ++c) items.push_back(taicpu::op_reg_cond(A_CSET, NR_W0, tasmcond(c)));
  items.push_back(new tai_label(l));
  // The check here is that the assembler accepts every line without a message; the encodings are
  // not compared.
  assemble_module(items);
}

// ---------------------------------------------------------------------------
// Names from the source.

// Public, external, alias and section names with quotes, line breaks and
// backslashes reach the object file as the names they are (control
// characters as $ and two hexadecimal digits), and no directive hides in
// them.
TEST_F(GasInstrTest, HostileNamesStayNames) {
  start_module();
  // Entry i here has to match entry i of `shown`. A line break and a tab are the two characters
  // that change, to $0A and $09; quotes, backslashes, blanks and a leading digit come through as
  // they are.
  const std::string names[] = {"a\"b",       "x\n\t.globl evil", "p\\q",  "1st",
                               "with space", "semi;colon",       "q\\\"z"};
  const std::string shown[] = {"a\"b",       "x$0A$09.globl evil", "p\\q",  "1st",
                               "with space", "semi;colon",         "q\\\"z"};
  TAsmList& code = data_->list(al_procedures);
  TAsmList& globals = data_->list(al_globals);
  new_section(globals, sec_data, "", 8);
  int n = 0;
  for (const std::string& name : names) {
    // The round's number goes into the variable, alias, block and user section names, which ties
    // each of them to its row when the output is searched.
    const std::string nr = std::to_string(n++);
    // A public routine in a section of its own, with its size.
    new_section(code, sec_code, name, 4);
    tai_symbol* f = tai_symbol::createname_global(name, AT_FUNCTION, 0, nullptr);
    code.concat(f);
    TAsmSymbol* ext = data_->refasmsymbol("ext " + name, AT_FUNCTION, false);
    TAsmSymbol* var = data_->refasmsymbol("var" + nr + " " + name, AT_DATA, false);
    code.concat(taicpu::op_sym(A_BL, ext));
    code.concat(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(var, addr_page)));
    // Here the name stands inside brackets and in the add below outside them. Names with escapes
    // take the .set label in the first case, yet the relocation checked later still has to name
    // the real symbol.
    code.concat(taicpu::op_reg_ref(A_LDR, NR_X1, symbol_ref(var, addr_pageoffset, NR_X0)));
    code.concat(taicpu::op_reg_reg_ref(A_ADD, NR_X1, NR_X0, symbol_ref(var, addr_pageoffset)));
    code.concat(taicpu::op_none(A_RET));
    code.concat(tai_symbol_end::create(f->sym));
    // An alias and data pointing at the routine; a user section.
    code.concat(new tai_symbolpair(spk_set_global, "alias" + nr + " " + name, name));
    globals.concat(tai_const::create_sym(f->sym));
    new_section(globals, sec_user, "sec" + nr + " " + name, 1);
    globals.concat(tai_datablock::create_global("blk" + nr + name, 8, nullptr, AT_DATA));
  }
  // Without an object file the readelf and objdump calls below would have nothing to read, so the
  // test ends here on any message.
  ASSERT_EQ(assemble(module_text()), "");
  const Lines symbols = gastest::split_lines(readelf({"-s"}));
  // Blanks are collapsed because objdump pads the column between the relocation type and the name,
  // while the searches below expect a single blank.
  const std::string relocs = std::regex_replace(objdump({"-r"}), std::regex("[ \t]+"), " ");
  const std::string sections = readelf({"-S"});
  // The name field of readelf's symbol lines: after number, value, size,
  // type, binding, visibility and section.
  static const std::regex symline(R"(^\s*\d+:\s+\S+\s+\d+\s+\S+\s+\S+\s+\S+\s+\S+\s(.*)$)");
  // The whole name field has to be equal. A search for a part would not do, because "evil" also
  // occurs inside the harmless name x$0A$09.globl evil and the last check of the test could then
  // never hold.
  auto has_symbol = [&](const std::string& s) {
    std::smatch m;
    for (const std::string& l : symbols)
      if (std::regex_match(l, m, symline) && m[1].str() == s) return true;
    return false;
  };
  for (int i = 0; i < n; ++i) {
    const std::string& s = shown[i];
    const std::string nr = std::to_string(i);
    EXPECT_TRUE(has_symbol(s)) << s;
    EXPECT_TRUE(has_symbol("alias" + nr + " " + s)) << s;
    EXPECT_TRUE(has_symbol("blk" + nr + s)) << s;
    EXPECT_NE(relocs.find("R_AARCH64_CALL26 ext " + s), std::string::npos) << s;
    EXPECT_NE(relocs.find("R_AARCH64_LDST64_ABS_LO12_NC var" + nr + " " + s), std::string::npos) << s;
    EXPECT_NE(relocs.find("R_AARCH64_ADD_ABS_LO12_NC var" + nr + " " + s), std::string::npos) << s;
    // A code section gets its name from .text.n_ and the name passed to new_section, so the
    // hostile text has to come through section directives too.
    EXPECT_NE(sections.find(".text.n_" + s), std::string::npos) << s;
    EXPECT_NE(sections.find("sec" + nr + " " + s), std::string::npos) << s;
  }
  // Had the line break in the second name reached the assembler as it is, the rest of that name
  // would have been read as a directive about a symbol called evil.
  EXPECT_FALSE(has_symbol("evil"));
}

// ---------------------------------------------------------------------------
// A program: written, assembled by the external-assembler path, linked by
// the Linux linker and run.

class ProgramTest : public GasInstrTest {
 protected:
  void SetUp() override {
    // A skip in the inherited SetUp returns from that call only, so the checks below still run;
    // the test stays marked as skipped whichever of them found a tool missing.
    GasInstrTest::SetUp();
    if (!gastest::have_tool("aarch64-linux-gnu-ld") || !gastest::have_tool("qemu-aarch64"))
      GTEST_SKIP() << "aarch64-linux-gnu-ld or qemu-aarch64 is not installed";
  }
  // A module of the run with assembler data of its own, current.
  tmodule* add_module(const std::string& name, bool unit) {
    auto* m = new tmodule(nullptr, name, path(lower(name) + ".pas"), unit);
    m->setmodulename(name);
    m->output_stem = lower(name);
    addloadedunit(m);
    set_current_module(m);
    // The assembler data is given the address of a name inside the module, so the module has to
    // live at least as long as the data.
    datas_.push_back(casmdata(&m->upper_name));
    current_asmdata = datas_.back().get();
    return m;
  }
  void TearDown() override {
    // The global pointer is cleared before the data it points to is destroyed, and the data goes
    // before the base class takes down the rest.
    current_asmdata = nullptr;
    datas_.clear();
    GasInstrTest::TearDown();
  }
  // Refers to the module added last, and code, emit and ref all build on it. One module therefore
  // has to be finished with generateasm before add_module is called for the next.
  TAsmData& data() { return *current_asmdata; }
  TAsmList& code() { return data().list(al_procedures); }
  void emit(taicpu* p) { code().concat(p); }
  TAsmSymbol* ref(const std::string& name, tasmsymtype t) { return data().refasmsymbol(name, t, false); }

  // The start-up module: _start calls PASCALMAIN, adds its own constant
  // and exits with the sum (system call 93).
  void write_startup() {
    add_module("PRT0", true);
    new_section(code(), sec_code, "", 4);
    tai_symbol* start = tai_symbol::createname_global("_start", AT_FUNCTION, 0, nullptr);
    code().concat(start);
    // PASCALMAIN leaves its sum in x0. The constant is loaded into x1 after the call, because the
    // program uses x1 for itself.
    emit(taicpu::op_sym(A_BL, ref("PASCALMAIN", AT_FUNCTION)));
    TAsmSymbol* addend = data().defineasmsymbol("ADDEND", AB_LOCAL, AT_DATA, nullptr);
    emit(taicpu::op_reg_ref(A_ADRP, NR_X1, symbol_ref(addend, addr_page)));
    emit(taicpu::op_reg_ref(A_LDR, NR_X1, symbol_ref(addend, addr_pageoffset, NR_X1)));
    emit(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X0, NR_X1));
    emit(taicpu::op_reg_const(A_MOV, NR_X8, 93));
    emit(with_const(A_SVC, 0));
    code().concat(tai_symbol_end::create(start->sym));
    TAsmList& globals = data().list(al_globals);
    new_section(globals, sec_data, "", 8);
    globals.concat(tai_symbol::create(addend, 0));
    // The constant has 64 bits because the start-up code loads it into a whole x register; with 32
    // bits the load would take in the bytes after it.
    globals.concat(tai_const::create_64bit(7));
    globals.concat(tai_symbol_end::create(addend));
    generateasm(false);
  }

  // The program: sums a table of four 32-bit numbers in a loop with
  // post-indexed loads, adds a character of a string and one table entry
  // read with a scaled index, in a frame of its own.
  tmodule* write_program() {
    tmodule* m = add_module("PROG", false);
    main_module = m;
    TAsmLabel* loop;
    data().getjumplabel(loop);
    TAsmSymbol* table = data().defineasmsymbol("TABLE", AB_LOCAL, AT_DATA, nullptr);
    TAsmSymbol* msg = data().defineasmsymbol("MSG", AB_LOCAL, AT_DATA, nullptr);
    new_section(code(), sec_code, "PASCALMAIN", 4);
    // Global, because the call comes from the other object file and is resolved by the linker.
    // TABLE and MSG are used within this module alone and stay local.
    tai_symbol* main = tai_symbol::createname_global("PASCALMAIN", AT_FUNCTION, 0, nullptr);
    code().concat(main);
    emit(taicpu::op_reg_reg_ref(A_STP, NR_X29, NR_X30, base_ref(NR_SP, -16, AM_PREINDEXED)));
    emit(taicpu::op_reg_reg(A_MOV, NR_X29, NR_SP));
    emit(taicpu::op_reg_ref(A_ADRP, NR_X1, symbol_ref(table, addr_page)));
    emit(taicpu::op_reg_reg_ref(A_ADD, NR_X1, NR_X1, symbol_ref(table, addr_pageoffset)));
    emit(taicpu::op_reg_const(A_MOV, NR_X0, 0));
    emit(taicpu::op_reg_const(A_MOV, NR_X3, 4));
    code().concat(new tai_label(loop));
    // Loads an entry and then moves x1 on by 4. After four rounds x0 is 1 + 2 + 3 + 4 = 10 and x1
    // points 16 bytes past the start of the table.
    emit(taicpu::op_reg_ref(A_LDR, NR_W2, base_ref(NR_X1, 4, AM_POSTINDEXED)));
    emit(taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X0, NR_W2, {SM_UXTW, 0}));
    // The flag-setting form is needed: the branch below tests whether x3 has reached 0, and a
    // plain sub would leave the flags alone.
    emit(setoppostfix(taicpu::op_reg_reg_const(A_SUB, NR_X3, NR_X3, 1), PF_S));
    emit(taicpu::op_cond_sym(A_B, C_NE, loop));
    emit(taicpu::op_reg_ref(A_ADRP, NR_X4, symbol_ref(msg, addr_page)));
    // Offset 1 into "AB\n" is 'B', which is 66. The load into w5 clears the upper half of x5, so
    // the whole register can be added.
    emit(setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W5, symbol_ref(msg, addr_pageoffset, NR_X4, 1)), PF_B));
    emit(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X0, NR_X5));
    // Takes back the four steps of 4 bytes made in the loop, so x1 is the start of the table
    // again. Index 3 shifted left by 2 is then byte 12, the fourth entry, with the value 4.
    emit(taicpu::op_reg_reg_const(A_SUB, NR_X1, NR_X1, 16));
    emit(taicpu::op_reg_const(A_MOV, NR_X7, 3));
    emit(taicpu::op_reg_ref(A_LDR, NR_W6, index_ref(NR_X1, NR_X7, SM_LSL, 2)));
    emit(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X0, NR_X6));
    emit(taicpu::op_reg_reg_ref(A_LDP, NR_X29, NR_X30, base_ref(NR_SP, 16, AM_POSTINDEXED)));
    emit(taicpu::op_none(A_RET));
    code().concat(tai_symbol_end::create(main->sym));
    TAsmList& consts = data().list(al_typedconsts);
    // Aligned to 4 for the 32-bit entries of the table. The string follows directly after them and
    // is read by bytes, so it needs no alignment of its own.
    new_section(consts, sec_rodata_norel, "", 4);
    consts.concat(tai_symbol::create(table, 0));
    for (int v : {1, 2, 3, 4}) consts.concat(tai_const::create_32bit(v));
    consts.concat(tai_symbol_end::create(table));
    consts.concat(tai_symbol::create(msg, 0));
    consts.concat(tai_string::create("AB\n"));
    consts.concat(tai_symbol_end::create(msg));
    generateasm(false);
    // The object file made by generateasm is entered in the module's link list by hand, together
    // with the flag for a static object, so that addmodulefiles can find it.
    m->unit_objects.add(m->object_file, lm_static);
    m->unit_file_flags |= uflag_static_object;
    return m;
  }

  // Owns the assembler data of all modules of a test, while current_asmdata merely points at one.
  // Adding a module may move the owning pointers but not the data, so addresses already handed out
  // stay valid.
  std::vector<std::unique_ptr<TAsmData>> datas_;
};

TEST_F(ProgramTest, AHandMadeProgramRunsUnderQemu) {
  start("-a");
  write_startup();
  ASSERT_EQ(errorcount(), 0);
  EXPECT_TRUE(exists("prt0.o"));
  // Follows the start-up module, and so leaves the program as the current module with its
  // assembler data in place for the link.
  tmodule* prog = write_program();
  ASSERT_EQ(errorcount(), 0);
  EXPECT_TRUE(said("Assembling prog"));
  // The assembler file was kept (-a) and is the writer's.
  EXPECT_NE(read("prog.s").find("// Begin asmlist al_procedures"), std::string::npos);
  set_current_module(prog);
  linker->initsysinitunitname();
  // The program is the one module passed in here; the start-up object has to come in through the
  // linker's own set-up, and the exit status below can contain the 7 only if it did.
  linker->addmodulefiles(*prog);
  ASSERT_TRUE(linker->makeexecutable());
  ASSERT_EQ(errorcount(), 0);
  const gastest::toolrun r = gastest::run_tool({"qemu-aarch64", path("prog")});
  // 1 + 2 + 3 + 4, then 'B', then the fourth entry, then the start-up's 7.
  EXPECT_EQ(r.status, 10 + 66 + 4 + 7) << r.output;
}

}  // namespace
}  // namespace zrk
