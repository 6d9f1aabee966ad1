// The GNU writer's text of sections, data, symbols, directives, comments
// and the file frame, item kind by item kind.
#include "asmout/aggas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmout/gasfixture.h"
#include "core/finput.h"
#include "core/verbose.h"

namespace zrk {
namespace {

using gastest::Lines;

// The tests build items by hand, have the fixture's tree_lines or tree_text turn them into
// assembler text, and compare it character for character, so tabs, spaces and line order count.
// The target and the switches come from the option string given to start_module or restart_module,
// which runs before the items are made because the expected text depends on it.
class GasItemTest : public gastest::GasWriterTest {
 protected:
  // The lines of a list holding the items, in a data section unless
  // another section kind is given.
  Lines data_lines(std::vector<tai*> items, tasmsectiontype sec = sec_data) {
    TAsmList l;
    // Alignment 1 writes no line of its own, so the section opening is exactly the two lines
    // erased below. With 8 a line "\t.balign 8" would follow, as in the module file test, and
    // would be left at the front of the result.
    new_section(l, sec, "", 1);
    for (tai* p : items) l.concat(p);
    Lines r = tree_lines(l);
    // The empty line and the section line.
    r.erase(r.begin(), r.begin() + 2);
    return r;
  }
};

// ---------------------------------------------------------------------------
// Sections.

struct section_case {
  const char* options;
  tasmsectiontype kind;
  const char* name;
  tasmsectionorder order;
  TSectionFlags flags;
  TSectionProgbits contents;
  const char* line;
};

// Flag sets shared by the table and by the error test: code is allocated and executable, data
// allocated and writable, constants allocated.
const TSectionFlags ax = {SF_A, SF_X}, aw = {SF_A, SF_W}, a = {SF_A};

// A row gives the options, the fields of one section item and the line it must produce. On ELF the
// order picks the letter before the name: "f" in sec_code becomes .text.b_f for secorder_begin,
// .text.z_f for secorder_end and .text.n_f by default. An empty name adds no suffix, SPB_NONE
// leaves out the third operand, and sec_user uses its name as it stands. Some kinds, such as
// sec_bss here, drop the name.
const section_case section_cases[] = {
    {"", sec_code, "P$PROG_$$_MAIN", secorder_default, ax, SPB_PROGBITS,
     ".section .text.n_P$PROG_$$_MAIN,\"ax\",%progbits"},
    {"", sec_code, "", secorder_default, ax, SPB_NONE, ".section .text,\"ax\""},
    {"", sec_code, "f", secorder_begin, ax, SPB_NONE, ".section .text.b_f,\"ax\""},
    {"", sec_code, "f", secorder_end, ax, SPB_NONE, ".section .text.z_f,\"ax\""},
    // Data sections take their flags from their names.
    {"", sec_data, "v", secorder_default, aw, SPB_NONE, ".section .data.n_v"},
    {"", sec_rodata_norel, "", secorder_default, a, SPB_NONE, ".section .rodata"},
    {"", sec_bss, "v", secorder_default, aw, SPB_NOBITS, ".section .bss,\"aw\",%nobits"},
    {"", sec_threadvar, "", secorder_default, aw, SPB_NOBITS, ".section .tbss,\"aw\",%nobits"},
    {"-TAndroid", sec_threadvar, "", secorder_default, aw, SPB_NOBITS, ".section .threadvar,\"aw\",%nobits"},
    {"-TWin64", sec_threadvar, "", secorder_default, aw, SPB_NOBITS, ".section .tls,\"aw\""},
    {"-Cg", sec_rodata, "", secorder_default, aw, SPB_NONE, ".section .data.rel"},
    {"-Cg", sec_rodata_norel, "", secorder_default, a, SPB_NONE, ".section .data.rel"},
    {"-TAndroid -Cg", sec_rodata, "", secorder_default, aw, SPB_NONE, ".section .data.rel.ro"},
    {"-TAndroid -Cg", sec_rodata_norel, "", secorder_default, a, SPB_NONE, ".section .rodata"},
    {"-TWin64", sec_rodata, "name", secorder_default, {}, SPB_NONE, ".section .rodata.n_name,\"r\""},
    {"-TWin64", sec_rodata, "name", secorder_default, a, SPB_NONE, ".section .rodata.n_name,\"ar\""},
    {"-TWin64", sec_code, "f", secorder_default, {}, SPB_NONE, ".section .text.n_f,\"x\""},
    {"-TDarwin", sec_data, "", secorder_default, aw, SPB_NONE, ".data"},
    {"-TDarwin", sec_code, "f", secorder_default, ax, SPB_NONE, ".text"},
    {"-TDarwin", sec_rodata_norel, "", secorder_default, a, SPB_NONE, ".const"},
    {"", sec_zrk, "resptrs", secorder_default, {}, SPB_NONE, ".section .zrk.resptrs, \"a\", @progbits"},
    {"", sec_zrk, "", secorder_default, aw, SPB_NONE, ".section .zrk,\"aw\""},
    {"", sec_user, "mysec", secorder_default, aw, SPB_NONE, ".section mysec,\"aw\""},
    // Names from the source cannot break the line.
    {"", sec_user, "a\"b\n.globl evil", secorder_default, a, SPB_NONE,
     ".section \"a\\\"b$0A.globl evil\",\"a\""},
    {"", sec_code, "x y", secorder_default, ax, SPB_NONE, ".section \".text.n_x y\",\"ax\""},
    {"-TDarwin", sec_user, "__DATA,my\"sec\n", secorder_default, aw, SPB_NONE, ".section __DATA,my_sec_"},
};

TEST_F(GasItemTest, SectionDirectivesByTarget) {
  for (const section_case& c : section_cases) {
    // All rows share one expectation, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string(c.options) + " kind " + std::to_string(c.kind) + " " + c.name);
    // The options differ from row to row, and the module is set up anew so that the target of one
    // row does not carry over to the next.
    restart_module(c.options);
    TAsmList l;
    // The alignment of 8 leaves no trace in the expected text: a section item writes its switch,
    // while the .balign line seen elsewhere after new_section comes from a separate alignment
    // item.
    auto* s = new tai_section(c.kind, c.name, 8, c.order);
    // Flags and contents are set on the finished item, so the row decides them whatever the
    // constructor chose for the kind.
    s->secflags = c.flags;
    s->secprogbits = c.contents;
    l.concat(s);
    EXPECT_EQ(tree_text(l), std::string("\n") + c.line + "\n");
  }
}

TEST_F(GasItemTest, SectionItemsRememberTheirKindAndNoneWritesNothing) {
  start_module();
  TAsmList l;
  l.concat(new tai_section(sec_none, "", 0, secorder_default));
  EXPECT_EQ(tree_text(l), "");
  std::unique_ptr<TGNUAssembler> w = make_writer();
  // Calling writesection directly goes round tree_text, so the test has to open the output first
  // and close it afterwards itself.
  w->writer->asmcreate(cut_normal);
  w->writesection(sec_rodata_norel, "", secorder_default, 1, {}, SPB_NONE);
  // The writer keeps the kind of the last section it switched to. Later items depend on such
  // state: constants, for instance, are merged in data sections but not in code.
  EXPECT_EQ(w->lastsectype, sec_rodata_norel);
  w->writer->asmclose();
}

// Each refusal has its own number, so a test that names it also proves which check was hit. An
// unfit contents type for code, a section kind without a name on this target and an Objective-C
// name asked for outside Darwin give three different numbers.
TEST_F(GasItemTest, SectionErrors) {
  start_module();
  std::unique_ptr<TGNUAssembler> w = make_writer();
  w->writer->asmcreate(cut_normal);
  expect_internalerror(2019100801,
                       [&] { w->writesection(sec_code, "", secorder_default, 1, ax, SPB_ARM_ATTRIBUTES); });
  expect_internalerror(2006031101, [&] { w->writesection(sec_stub, "", secorder_default, 1, {}, SPB_NONE); });
  expect_internalerror(2016010102, [&] { objc_section_name(sec_objc_class); });
  w->writer->asmclose();
}

TEST_F(GasItemTest, DarwinObjectiveCSectionsAndTheirGaps) {
  // Objective-C kinds have names here, but with gaps: sec_objc_protocol has a number of its own,
  // while sec_objc_selector_strs and the unrelated sec_code share one.
  start_module("-TDarwin");
  EXPECT_EQ(objc_section_name(sec_objc_cls_refs), "__DATA, __objc_classrefs, regular, no_dead_strip");
  EXPECT_EQ(objc_section_name(sec_objc_protolist), "__DATA, __objc_protolist, coalesced, no_dead_strip");
  expect_internalerror(2015010605, [] { objc_section_name(sec_objc_protocol); });
  expect_internalerror(2016010101, [] { objc_section_name(sec_objc_selector_strs); });
  expect_internalerror(2016010101, [] { objc_section_name(sec_code); });
  std::unique_ptr<TGNUAssembler> w = make_writer();
  EXPECT_EQ(w->sectionname(sec_objc_data, "", secorder_default), ".section __DATA, __objc_data");
  // Darwin has no directive for sec_bss, and the empty string says so without an error.
  // Uninitialised data is written there with .zerofill and .lcomm, which need no open bss section.
  EXPECT_EQ(w->sectionname(sec_bss, "v", secorder_default), "");
  EXPECT_EQ(w->sectionname(sec_debug_line, "", secorder_default),
            ".section __DWARF,__debug_line,regular,debug");
}

// ---------------------------------------------------------------------------
// Alignment.

TEST_F(GasItemTest, Alignments) {
  // Alignment to 1 is always met and writes nothing. A fill byte appears in decimal, so 0x90 comes
  // out as 144.
  start_module();
  EXPECT_EQ(data_lines({cai_align->create(1)}), Lines{});
  EXPECT_EQ(data_lines({cai_align->create(16)}), Lines{"\t.balign 16"});
  // With a limit on the padding two lines are needed. 16 is 2^4, so the first line asks for 16 but
  // skips at most 10 bytes. At offset 3 the gap is 13, the assembler pads nothing for it, and the
  // second line still moves on 5 bytes to a multiple of 8.
  EXPECT_EQ(data_lines({cai_align->create_max(16, 10)}), (Lines{"\t.p2align 4,,10", "\t.p2align 3"}));
  EXPECT_EQ(data_lines({cai_align->create_op(4, 0x90)}), Lines{"\t.balign 4,144"});
  EXPECT_EQ(data_lines({new tai_align(16, 10, 0x90, true)}),
            (Lines{"\t.p2align 4,144,10", "\t.p2align 3,144"}));
}

TEST_F(GasItemTest, DarwinAlignsByExponent) {
  // Darwin's .align takes the exponent, so 8 is written as 3. A value such as 12 has no whole
  // exponent and must end in an internal error, not in a rounded alignment.
  start_module("-TDarwin");
  TAsmList l;
  l.concat(cai_align->create(8));
  EXPECT_EQ(tree_text(l), "\t.align 3\n");
  TAsmList bad;
  bad.concat(new tai_align(12, 12, 0, false));
  expect_internalerror(2003010305, [&] { tree_text(bad); });
}

// ---------------------------------------------------------------------------
// Strings.

TEST_F(GasItemTest, StringsAreEscapedAndCutIntoChunks) {
  // Bytes outside printable ASCII become a backslash and three octal digits. The fixed width
  // matters: a digit following in the text cannot be taken as part of the escape. Byte \310 is 200
  // and must not be treated as a negative char.
  start_module();
  EXPECT_EQ(data_lines({tai_string::create("A\nB")}), Lines{"\t.ascii\t\"A\\012B\""});
  // The length 4 is given because the text begins with a zero byte; without it the std::string
  // would end there and be empty.
  EXPECT_EQ(data_lines({tai_string::create_pchar(std::string("\0\310\"\\", 4))}),
            Lines{"\t.ascii\t\"\\000\\310\\\"\\\\\""});
  EXPECT_EQ(data_lines({tai_string::create("")}), Lines{});
  // 100 characters become chunks of 51 and 49. Since .ascii adds no terminating zero, the split
  // leaves the bytes in the object unchanged.
  const std::string hundred(100, 'x');
  EXPECT_EQ(data_lines({tai_string::create(hundred)}), (Lines{"\t.ascii\t\"" + std::string(51, 'x') + "\"",
                                                              "\t.ascii\t\"" + std::string(49, 'x') + "\""}));
}

// ---------------------------------------------------------------------------
// Constants.

TEST_F(GasItemTest, ConstantsOfEveryWidthAndTheirMerging) {
  start_module();
  // Neighbours of the same width share one directive, and signed values keep their sign in
  // decimal.
  EXPECT_EQ(data_lines({tai_const::create_32bit(1), tai_const::create_32bit(2), tai_const::create_32bit(3),
                        tai_const::create_32bit(-4)}),
            Lines{"\t.long\t1,2,3,-4"});
  // A change of width ends the line. The two 64-bit limits check that the extreme values pass
  // through the number formatting unharmed.
  EXPECT_EQ(
      data_lines({tai_const::create_8bit(1), tai_const::create_8bit(255), tai_const::create_16bit(65535),
                  tai_const::create_64bit(INT64_MIN), tai_const::create_64bit(INT64_MAX)},
                 sec_rodata_norel),
      (Lines{"\t.byte\t1,255", "\t.short\t65535", "\t.quad\t-9223372036854775808,9223372036854775807"}));
  // In a code section every constant has its line.
  EXPECT_EQ(data_lines({tai_const::create_8bit(1), tai_const::create_8bit(2)}, sec_code),
            (Lines{"\t.byte\t1", "\t.byte\t2"}));
  // A line takes operands while they total at most 70 characters.
  std::vector<tai*> many;
  // Each value has 6 digits and the commas are not counted. After 11 operands the total is 66, so
  // a twelfth is still taken; it makes 72 and closes the line. 40 values thus give lines of 12,
  // 12, 12 and 4.
  for (int i = 0; i < 40; ++i) many.push_back(tai_const::create_32bit(100000 + i));
  const Lines merged = data_lines(many);
  ASSERT_EQ(merged.size(), 4u);
  // The count of four lines alone would not settle the rule, because 11 operands to a line would
  // also make four. The exact first line does.
  EXPECT_EQ(merged[0],
            "\t.long\t100000,100001,100002,100003,100004,100005,100006,100007,100008,100009,"
            "100010,100011");
  EXPECT_EQ(data_lines({tai_const::create_sleb128bit(-1), tai_const::create_uleb128bit(300)}),
            (Lines{"\t.sleb128\t-1", "\t.uleb128\t300"}));
  EXPECT_EQ(data_lines({tai_const::create(aitconst_128bit, -1)}), Lines{"\t.octa\t-1"});
  EXPECT_EQ(data_lines({tai_const::create(aitconst_nothing, 1)}), Lines{});
  // Unaligned constants use the same directives as aligned ones on this target. They stand on
  // three lines because their widths differ.
  EXPECT_EQ(data_lines({tai_const::create_16bit_unaligned(1), tai_const::create_32bit_unaligned(2),
                        tai_const::create_64bit_unaligned(3)}),
            (Lines{"\t.short\t1", "\t.long\t2", "\t.quad\t3"}));
}

TEST_F(GasItemTest, SymbolConstants) {
  start_module();
  // One symbol is a reference and the other a local definition; in the text of a constant both
  // appear simply by name.
  TAsmSymbol* s = data_->refasmsymbol("TC_$P$PROG_$$_T", AT_DATA, false);
  TAsmSymbol* e = data_->defineasmsymbol("TC_END", AB_LOCAL, AT_DATA, nullptr);
  EXPECT_EQ(
      data_lines({tai_const::create_sym(s), tai_const::create_sym_offset(s, 8),
                  tai_const::create_sym_offset(s, -8), tai_const::create_8bit(1), tai_const::create_8bit(2)}),
      (Lines{"\t.quad\tTC_$P$PROG_$$_T", "\t.quad\tTC_$P$PROG_$$_T+8", "\t.quad\tTC_$P$PROG_$$_T-8",
             "\t.byte\t1,2"}));
  // The arguments are start, then end, and the text is end minus start, with an extra offset added
  // last. The Darwin DWARF kinds give the same difference a numbered name through .set first, and
  // the number goes on from item to item, hence 1 and 2.
  EXPECT_EQ(data_lines({tai_const::create_rel_sym(aitconst_32bit, s, e),
                        tai_const::create_rel_sym_offset(aitconst_64bit, s, e, 4)}),
            (Lines{"\t.long\tTC_END-TC_$P$PROG_$$_T", "\t.quad\tTC_END-TC_$P$PROG_$$_T+4"}));
  // The symbol differences through a set label.
  EXPECT_EQ(data_lines({tai_const::create_rel_sym(aitconst_darwin_dwarf_delta32, s, e),
                        tai_const::create_rel_sym(aitconst_darwin_dwarf_delta64, s, e)}),
            (Lines{"\t.long\t.L$set$1", "\t.set .L$set$1,TC_END-TC_$P$PROG_$$_T", "\t.quad\t.L$set$2",
                   "\t.set .L$set$2,TC_END-TC_$P$PROG_$$_T"}));
  // The value is the address halved, so the symbol is put in parentheses before the division.
  EXPECT_EQ(data_lines({tai_const::create_type_sym(aitconst_half16bit, s)}),
            Lines{"\t.short\t(TC_$P$PROG_$$_T)/2"});
}

TEST_F(GasItemTest, ConstantErrors) {
  start_module();
  TAsmSymbol* s = data_->refasmsymbol("S", AT_DATA, false);
  expect_internalerror(200704251, [&] { data_lines({tai_const::create(aitconst_kind16, 1)}); });
  // The same constant kind fails with a different number depending on whether it carries a plain
  // value or a symbol.
  expect_internalerror(2014022601, [&] { data_lines({tai_const::create(aitconst_gotoff_symbol, 1)}); });
  expect_internalerror(2014022602,
                       [&] { data_lines({tai_const::create_type_sym(aitconst_gotoff_symbol, s)}); });
}

TEST_F(GasItemTest, DarwinWritesLeb128AsBytes) {
  // The writer encodes LEB128 itself here, seven bits to a byte, low bits first, with 128 added
  // while more follow. 300 gives 44 + 128 = 172, then 2. -129 gives 127 + 128 = 255, then -2 in
  // seven bits, 126, whose sign bit is set and ends the number. Zero still takes one byte.
  start_module("-TDarwin");
  TAsmList l;
  l.concat(tai_const::create_uleb128bit(0));
  l.concat(tai_const::create_sleb128bit(-1));
  l.concat(tai_const::create_uleb128bit(300));
  l.concat(tai_const::create_sleb128bit(-129));
  EXPECT_EQ(tree_lines(l), (Lines{"\t.byte\t0", "\t.byte\t127", "\t.byte\t172,2", "\t.byte\t255,126"}));
}

TEST_F(GasItemTest, RealConstantsAsBytes) {
  start_module();
  // The bytes go out in little-endian order: 1.0 is 3FF0000000000000 in hexadecimal, so the last
  // two are 240 and 63. In the next lines -2.0 as a single is C0000000, and the integer 258 is 2 +
  // 1 * 256.
  EXPECT_EQ(data_lines({tai_realconst::create_s64real(1.0)}), Lines{"\t.byte\t0,0,0,0,0,0,240,63"});
  EXPECT_EQ(data_lines({tai_realconst::create_s32real(-2.0f)}), Lines{"\t.byte\t0,0,0,192"});
  EXPECT_EQ(data_lines({tai_realconst::create_s64compreal(258)}), Lines{"\t.byte\t2,1,0,0,0,0,0,0"});
  // An 80-bit real has no form on this target and is refused, not shortened to 64 bits.
  expect_internalerror(2014051001, [&] { data_lines({tai_realconst::create_s80real(1.0, 10)}); });
  // The padded size adds zero bytes.
  tai_realconst* padded = tai_realconst::create_s64real(1.0);
  // The value has 8 bytes and the item claims 10, so two zero bytes follow. Without them the data
  // after it would start too early.
  padded->savesize = 10;
  EXPECT_EQ(data_lines({padded}), Lines{"\t.byte\t0,0,0,0,0,0,240,63,0,0"});
}

TEST_F(GasItemTest, WithSourceListingRealConstantsGetTheirValue) {
  // The listing switch puts a comment with the decimal value before the bytes. The test compares
  // its beginning alone and leaves the number of digits open, while the bytes must match exactly.
  start_module("-al");
  const Lines l = data_lines({tai_realconst::create_s64real(1.5)});
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(l[0].starts_with("// value: 0d+1.5")) << l[0];
  EXPECT_EQ(l[1], "\t.byte\t0,0,0,0,0,0,248,63");
}

// ---------------------------------------------------------------------------
// Symbols, labels, directives.

TEST_F(GasItemTest, SymbolDefinitionsWithTypesAndSizes) {
  start_module();
  tai_symbol* f = tai_symbol::createname_global("PASCALMAIN", AT_FUNCTION, 0, nullptr);
  tai_symbol* d = tai_symbol::createname("U_$P$PROG_$$_V", AT_DATA, 0, nullptr);
  tai_symbol* h = tai_symbol::createname_hidden("HIDDEN", AT_FUNCTION, 0, nullptr);
  tai_symbol* v = tai_symbol::createname_global_value("ABSVALUE", AT_DATA, 0, 12, nullptr);
  // An end item is tied to its start through the symbol, not by position. It writes a numbered
  // local label, and the size is that label minus the symbol.
  tai_symbol_end* fe = tai_symbol_end::create(f->sym);
  tai_symbol_end* de = tai_symbol_end::create(d->sym);
  // The function's end follows its label at once, which makes its size 0, while the .quad puts
  // .Le1 8 bytes after the data symbol. A symbol with a value is written as an assignment and gets
  // no label, so it marks no place in the section.
  EXPECT_EQ(data_lines({f, fe, d, tai_const::create_64bit(0), de, h, v}, sec_code),
            (Lines{".globl\tPASCALMAIN", "\t.type\tPASCALMAIN,@function", "PASCALMAIN:", ".Le0:",
                   "\t.size\tPASCALMAIN, .Le0 - PASCALMAIN", "\t.type\tU_$P$PROG_$$_V,@object",
                   "U_$P$PROG_$$_V:", "\t.quad\t0", ".Le1:", "\t.size\tU_$P$PROG_$$_V, .Le1 - U_$P$PROG_$$_V",
                   ".globl\tHIDDEN", "\t.hidden HIDDEN", "\t.type\tHIDDEN,@function",
                   "HIDDEN:", ".globl\tABSVALUE", "\t.type\tABSVALUE,@object", "ABSVALUE=12"}));
}

TEST_F(GasItemTest, AFunctionSymbolBeforeDataIsAnObject) {
  start_module();
  // The symbol is made as AT_FUNCTION and yet typed @object, because a constant follows it. In the
  // previous test the same symbol type stays @function.
  tai_symbol* f = tai_symbol::createname("TABLE", AT_FUNCTION, 0, nullptr);
  EXPECT_EQ(data_lines({f, tai_const::create_8bit(1)}),
            (Lines{"\t.type\tTABLE,@object", "TABLE:", "\t.byte\t1"}));
}

TEST_F(GasItemTest, UninitialisedData) {
  // The spelling differs from that of symbol items: here .globl comes after a tab and before a
  // space, and .hidden precedes it. The size is known from the block, so .size takes a number and
  // needs no end label.
  start_module();
  EXPECT_EQ(
      data_lines({tai_datablock::create_global("U_$P$PROG_$$_G", 16, nullptr, AT_DATA),
                  tai_datablock::create("U_$P$PROG_$$_L", 4, nullptr, AT_DATA),
                  tai_datablock::create_hidden("U_$P$PROG_$$_H", 8, nullptr, AT_DATA)},
                 sec_bss),
      (Lines{"\t.globl U_$P$PROG_$$_G", "\t.type U_$P$PROG_$$_G,@object", "\t.size U_$P$PROG_$$_G,16",
             "U_$P$PROG_$$_G:", "\t.zero 16", "\t.type U_$P$PROG_$$_L,@object", "\t.size U_$P$PROG_$$_L,4",
             "U_$P$PROG_$$_L:", "\t.zero 4", "\t.hidden U_$P$PROG_$$_H", "\t.globl U_$P$PROG_$$_H",
             "\t.type U_$P$PROG_$$_H,@object", "\t.size U_$P$PROG_$$_H,8", "U_$P$PROG_$$_H:", "\t.zero 8"}));
}

TEST_F(GasItemTest, DarwinUninitialisedDataIsZeroFilledAndTheSectionComesBack) {
  // The exported block is written from .data with .zerofill, and the writer then repeats the blank
  // line and .text; otherwise what follows would land in the wrong section. The local block uses
  // .lcomm and needs no switch. Both end in 3, the exponent of 8, although L has a size of 4.
  start_module("-TDarwin");
  TAsmList l;
  new_section(l, sec_code, "", 1);
  l.concat(cai_align->create(8));
  l.concat(tai_datablock::create_global("G", 16, nullptr, AT_DATA));
  l.concat(tai_datablock::create("L", 4, nullptr, AT_DATA));
  EXPECT_EQ(tree_lines(l), (Lines{"", ".text", "\t.align 3", ".globl G", ".data",
                                  ".zerofill __DATA, __common, G, 16,3", "", ".text", "\t.lcomm\tL,4,3"}));
}

TEST_F(GasItemTest, OnlyUsedLabelsAreWritten) {
  start_module();
  TAsmLabel* unused;
  TAsmLabel* used;
  TAsmLabel* global;
  // Jump labels are numbered as they are made, so the unused one takes 1 and the used one is .Lj2.
  // The label of global data counts separately and begins at 1.
  data_->getjumplabel(unused);
  data_->getjumplabel(used);
  data_->getglobaldatalabel(global);
  TAsmList l;
  l.concat(new tai_label(unused));
  // The branch refers to the label, and that is what gets it written. The global label is written
  // although no instruction here refers to it, since other modules may do so.
  l.concat(taicpu::op_sym(A_B, used));
  l.concat(new tai_label(used));
  l.concat(new tai_label(global));
  EXPECT_EQ(tree_lines(l), (Lines{"\tb\t.Lj2", ".Lj2:", ".globl\t_$PROG$_Ld1", "_$PROG$_Ld1:"}));
}

TEST_F(GasItemTest, DirectivesAndSymbolPairs) {
  start_module();
  // Names are made fit for one line in different ways. A weak symbol or a symbol pair is put in
  // quotes, with a quote mark escaped and a newline turned into $0A. An option is not quoted, and
  // its newline becomes a dot. In either case text after a newline cannot start a directive of its
  // own. The CPU directive is a mere comment, and the global pair adds .globl after its .set.
  EXPECT_EQ(data_lines({new tai_directive(asd_weak_reference, "WEAKREF"), new tai_directive(asd_cpu, "ARMV8"),
                        new tai_directive(asd_weak_definition, "a b"),
                        new tai_directive(asd_option, "x\n.globl evil"),
                        new tai_symbolpair(spk_set, "ALIAS", "TARGET"),
                        new tai_symbolpair(spk_set_global, "GALIAS", "TARGET"),
                        new tai_symbolpair(spk_set, "x\"y", "a\nb")}),
            (Lines{".weak WEAKREF", "//  CPU ARMV8", ".weak \"a b\"", ".option x..globl evil",
                   "\t.set ALIAS, TARGET", "\t.set GALIAS, TARGET", "\t.globl GALIAS",
                   "\t.set \"x\\\"y\", \"a$0Ab\""}));
}

TEST_F(GasItemTest, DarwinDirectiveNames) {
  // Darwin has its own words for weak references and weak definitions, where the default target
  // writes .weak for both, and its comments begin with # instead of //.
  start_module("-TDarwin");
  TAsmList l;
  l.concat(new tai_directive(asd_weak_reference, "W"));
  l.concat(new tai_directive(asd_weak_definition, "D"));
  l.concat(new tai_directive(asd_cpu, "ARMV8"));
  EXPECT_EQ(tree_lines(l), (Lines{".weak_reference W", ".weak_definition D", "#  CPU ARMV8"}));
}

TEST_F(GasItemTest, MarkersFunctionNamesAndForcedLinesWriteNothing) {
  // These items carry information for other steps and must leave no line behind, not even an empty
  // one.
  start_module();
  EXPECT_EQ(data_lines({new tai_marker(mark_NoLineInfoStart), new tai_marker(mark_NoLineInfoEnd),
                        new tai_function_name("f"), new tai_force_line()}),
            Lines{});
}

TEST_F(GasItemTest, SehDirectives) {
  start_module("-TWin64");
  TAsmList l;
  l.concat(cai_seh_directive->create_name(ash_proc, "P$PROG_$$_F"));
  tai_seh_directive* h = cai_seh_directive->create_name(ash_handler, "__ZRK_specific_handler");
  // 3 sets the two lowest bits, and the handler line then names both @except and @unwind.
  h->flags = 3;
  l.concat(h);
  l.concat(cai_seh_directive->create_reg_offset(ash_savereg, NR_X19, 16));
  l.concat(cai_seh_directive->create_offset(ash_stackalloc, 32));
  l.concat(cai_seh_directive->create(ash_endprologue));
  const Lines lines = tree_lines(l);
  // The size is asserted before the lines are indexed, so a missing line ends the test here and is
  // not read past the end.
  ASSERT_EQ(lines.size(), 5u);
  // The directive words are taken from the writer's own table, so these lines check the operands
  // and their order but not the spelling of the words.
  EXPECT_EQ(lines[0], std::string(SEHDIRECTIVESTR[ash_proc]) + " P$PROG_$$_F");
  EXPECT_EQ(lines[1], std::string(SEHDIRECTIVESTR[ash_handler]) + " __ZRK_specific_handler,@except,@unwind");
  EXPECT_EQ(lines[2], std::string(SEHDIRECTIVESTR[ash_savereg]) + " x19, 16");
  EXPECT_EQ(lines[3], std::string(SEHDIRECTIVESTR[ash_stackalloc]) + " 32");
  EXPECT_EQ(lines[4], std::string(SEHDIRECTIVESTR[ash_endprologue]));
}

// ---------------------------------------------------------------------------
// Comments and listing.

TEST_F(GasItemTest, CommentsCannotLeaveTheirLine) {
  // Newline and carriage return each become one dot, which keeps the whole text behind the comment
  // sign.
  start_module();
  EXPECT_EQ(data_lines({new tai_comment("Begin\n.globl evil\r")}), Lines{"// Begin..globl evil."});
}

TEST_F(GasItemTest, RegisterAndTemporaryNotesOnlyWhenAsked) {
  start_module();
  EXPECT_EQ(data_lines({tai_regalloc::alloc(NR_X0, nullptr), tai_tempalloc::alloc(-8, 8)}, sec_code),
            Lines{});
  // The two switches turn on the register and the temporary notes. Neighbouring register notes of
  // one direction are joined, so x0 and x1 share a line and the release starts a new one.
  // Temporaries keep a line each.
  restart_module("-ar -at");
  EXPECT_EQ(data_lines({tai_regalloc::alloc(NR_X0, nullptr), tai_regalloc::alloc(NR_X1, nullptr),
                        tai_regalloc::dealloc(NR_X1, nullptr), tai_tempalloc::alloc(-8, 8),
                        tai_tempalloc::dealloc(-8, 8)},
                       sec_code),
            (Lines{"\t// Register x0,x1 allocated", "\t// Register x1 released", "// Temp -8,8 allocated",
                   "// Temp -8,8 released"}));
}

TEST_F(GasItemTest, AMarkerOfASetIsListedAsTheRunOfMarkersItStandsFor) {
  restart_module("-ar");
  // Bit n stands for register n of the bank, so bits 0, 2 and 30 are x0, x2 and x30. The
  // subregister given with the set chooses the name: R_SUBQ gives x0, R_SUBD gives w0, and
  // R_SUBMMD in the other bank gives d1.
  const uint64_t x0_x2_x30 = (uint64_t{1} << 0) | (uint64_t{1} << 2) | (uint64_t{1} << 30);
  const uint64_t d1_d3 = (uint64_t{1} << 1) | (uint64_t{1} << 3);
  // Sets and single markers join in one run, even across register banks, until the direction
  // changes. The set is opened from the lowest bit up, which fixes the order of the names.
  EXPECT_EQ(data_lines({tai_regalloc::alloc(NR_X5, nullptr), tai_regalloc::alloc_set(RT_INT, R_SUBQ, x0_x2_x30),
                        tai_regalloc::alloc_set(RT_MM, R_SUBMMD, d1_d3), tai_regalloc::dealloc(NR_X5, nullptr),
                        tai_regalloc::dealloc_set(RT_INT, R_SUBD, x0_x2_x30), tai_regalloc::alloc(NR_X1, nullptr)},
                       sec_code),
            (Lines{"\t// Register x5,x0,x2,x30,d1,d3 allocated", "\t// Register x5,w0,w2,w30 released",
                   "\t// Register x1 allocated"}));
}

TEST_F(GasItemTest, SourceLinesAreListedOncePerRun) {
  write("prog.pas", "program prog;\n  begin\t\n\twriteln('\310');\nend.\n");
  start_module("-al");
  auto* f = new tdosinputfile(path("prog.pas"));
  module_->input_files->register_file(f);
  const int32_t starts[] = {0, 0, 14, 23, 38};
  for (int line = 1; line <= 4; ++line) f->setline(line, starts[line]);
  auto at_line = [&](int line) {
    tai* p = taicpu::op_none(A_NOP);
    // A position needs the file and module indexes besides the line; together they lead the writer
    // to the source file whose text it lists.
    auto* li = static_cast<tailineinfo*>(p);
    li->fileinfo.line = line;
    li->fileinfo.fileindex = static_cast<uint16_t>(f->ref_index);
    li->fileinfo.moduleindex = static_cast<uint16_t>(module_->creation_number);
    return p;
  };
  EXPECT_EQ(
      data_lines({at_line(2), at_line(2), at_line(3), at_line(2)}, sec_code),
      (Lines{"// [prog.pas]", "// [2] begin", "\tnop", "\tnop", "// [3] writeln('.');", "\tnop", "\tnop"}));
  // Written again (as for an inlined routine), a line is not listed twice.
  EXPECT_EQ(data_lines({at_line(3), at_line(4)}, sec_code),
            (Lines{"// [prog.pas]", "\tnop", "// [4] end.", "\tnop"}));
}

// ---------------------------------------------------------------------------
// What GNU as makes of the data.

class GasDataTest : public GasItemTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the fixture is complete even when the test is skipped. A skip
    // during set-up keeps the test body from running without the tools.
    GasItemTest::SetUp();
    if (!gastest::have_cross_tools()) GTEST_SKIP() << "the aarch64-linux-gnu binutils are not installed";
  }
  // The bytes of a section of t.o in hexadecimal, as readelf dumps them.
  std::string section_hex(const std::string& name) {
    std::string hex;
    for (const std::string& l : gastest::split_lines(readelf({"-x", name})))
      if (l.starts_with("  0x") && l.size() > 13) {
        // A dump line has two blanks, an address of 10 characters and another blank, so the bytes
        // begin at column 13. Four groups of 8 digits with 3 blanks between them make 35
        // characters, and the cut leaves out the text column behind them.
        for (char ch : l.substr(13, 35))
          if (ch != ' ') hex += ch;
      }
    return hex;
  }
  // The lines of readelf's section table that name the section: its type
  // and flags.
  std::string section_line(const std::string& name) {
    // The blanks around the name keep .data from matching .data.n_T. If nothing matches, the text
    // returned instead fails the caller's pattern and shows up in its message.
    for (const std::string& l : gastest::split_lines(readelf({"-S"})))
      if (l.find(" " + name + " ") != std::string::npos) return l;
    return "(no section " + name + ")";
  }
};

// Every integer width, LEB128, strings with escapes, real constants,
// symbol-relative values and differences, alignment and uninitialised data
// assemble into the bytes and symbols they stand for.
TEST_F(GasDataTest, DataAssemblesIntoItsBytes) {
  start_module();
  TAsmList& g = data_->list(al_globals);
  new_section(g, sec_data, "", 8);
  tai_symbol* d = tai_symbol::createname_global("DATA1", AT_DATA, 0, nullptr);
  g.concat(d);
  g.concat(tai_const::create_8bit(1));
  g.concat(tai_const::create_8bit(255));
  g.concat(tai_const::create_16bit(0x1234));
  g.concat(tai_const::create_32bit(-2));
  g.concat(tai_const::create_64bit(INT64_MIN));
  g.concat(tai_const::create_uleb128bit(300));
  g.concat(tai_const::create_sleb128bit(-129));
  // The length 6 is needed because a zero byte stands inside the string; it would otherwise end
  // after four characters.
  g.concat(tai_string::create_pchar(std::string("A\n\"\\\0\310", 6)));
  g.concat(tai_const::create_16bit_unaligned(0xBEEF));
  g.concat(tai_const::create_32bit_unaligned(0x01020304));
  g.concat(tai_const::create_64bit_unaligned(-1));
  g.concat(tai_const::create(aitconst_128bit, -1));
  g.concat(tai_realconst::create_s64real(1.0));
  g.concat(tai_realconst::create_s32real(-2.0f));
  // The end symbol is made before its place is reached, since the two differences below already
  // refer to it. Its label is put down further on, after the addresses.
  TAsmSymbol* end = data_->defineasmsymbol("DATA1_END", AB_LOCAL, AT_DATA, nullptr);
  g.concat(tai_const::create_rel_sym(aitconst_32bit, d->sym, end));
  g.concat(tai_const::create_rel_sym(aitconst_darwin_dwarf_delta32, d->sym, end));
  // The items so far take 16 + 4 + 6 + 14 + 16 + 12 + 8 = 76 bytes, so this adds 4 to reach 80.
  // The two addresses then stand at 80 and 88, which are the relocation offsets 50 and 58 in
  // hexadecimal, and the end is at 96.
  g.concat(cai_align->create(8));
  g.concat(tai_const::create_sym_offset(d->sym, 8));
  // EXT is not defined in this module, so the object must carry a relocation against its name. On
  // AArch64 ELF the offset is kept in the relocation entry, which is why the bytes of both
  // addresses are zero.
  g.concat(tai_const::create_sym_offset(data_->refasmsymbol("EXT", AT_DATA, false), -8));
  g.concat(tai_symbol::create(end, 0));
  g.concat(tai_symbol_end::create(d->sym));
  // This is the same list as above: the block is appended after the data, and the new section item
  // moves it to .bss.
  TAsmList& b = data_->list(al_globals);
  new_section(b, sec_bss, "", 16);
  b.concat(tai_datablock::create_global("BLOCK", 24, nullptr, AT_DATA));
  ASSERT_EQ(assemble(module_text()), "");
  const std::string bytes =
      "01ff3412feffffff0000000000000080"   // 8, 16, 32 and 64 bits
      "ac02ff7e"                           // LEB128 300 and -129
      "410a225c00c8"                       // the string
      "efbe04030201ffffffffffffffff"       // unaligned 16, 32 and 64 bits
      "ffffffffffffffffffffffffffffffff"   // 128 bits
      "000000000000f03f000000c0"           // 1.0 and -2.0
      "6000000060000000"                   // DATA1_END - DATA1 (96), directly and through a set label
      "00000000"                           // to the alignment of 8
      "00000000000000000000000000000000";  // the addresses, filled by their relocations
  EXPECT_EQ(section_hex(".data"), bytes);
  // Runs of blanks are squeezed to one, so the search does not depend on the column widths of
  // objdump.
  const std::string relocs = std::regex_replace(objdump({"-r", "-j", ".data"}), std::regex("[ \t]+"), " ");
  EXPECT_NE(relocs.find("0000000000000050 R_AARCH64_ABS64 DATA1+0x0000000000000008"), std::string::npos)
      << relocs;
  EXPECT_NE(relocs.find("0000000000000058 R_AARCH64_ABS64 EXT-0x0000000000000008"), std::string::npos)
      << relocs;
  const std::string symbols = readelf({"-s"});
  // The size 96 comes from the end item of DATA1 and agrees with the difference stored in the
  // data. BLOCK gets its 24 from the block itself.
  EXPECT_TRUE(std::regex_search(symbols, std::regex(" 96 OBJECT +GLOBAL +DEFAULT +[0-9]+ DATA1\n")))
      << symbols;
  EXPECT_TRUE(std::regex_search(symbols, std::regex(" 24 OBJECT +GLOBAL +DEFAULT +[0-9]+ BLOCK\n")))
      << symbols;
  EXPECT_NE(section_line(".bss").find("NOBITS"), std::string::npos);
}

// Every section kind a Linux module has: its name, type and flags, each
// section starting where the next switch goes on.
TEST_F(GasDataTest, LinuxSectionsAssembleWithTheirFlags) {
  start_module();
  const struct {
    tasmsectiontype kind;
    const char* name;
    const char* section;
    const char* type_and_flags;
  } kinds[] = {{sec_code, "", ".text", "PROGBITS.* AX "},
               {sec_code, "P$PROG_$$_F", ".text.n_P$PROG_$$_F", "PROGBITS.* AX "},
               {sec_data, "", ".data", "PROGBITS.* WA "},
               {sec_rodata, "T", ".data.n_T", "PROGBITS.* WA "},
               {sec_rodata_norel, "", ".rodata", "PROGBITS.* A "},
               {sec_bss, "", ".bss", "NOBITS.* WA "},
               {sec_threadvar, "", ".tbss", "NOBITS.* WAT "},
               {sec_zrk, "", ".zrk", "PROGBITS.* WA "},
               {sec_zrk, "resstr", ".zrk.resstr", "PROGBITS.* WA "},
               {sec_init, "", ".init", "PROGBITS.* AX "},
               {sec_fini, "", ".fini", "PROGBITS.* AX "},
               {sec_user, "my section", "my section", "PROGBITS"},
               {sec_debug_info, "", ".debug_info", "PROGBITS.*  0 "},
               {sec_debug_line, "", ".debug_line", "PROGBITS"},
               {sec_debug_abbrev, "", ".debug_abbrev", "PROGBITS"},
               {sec_eh_frame, "", ".eh_frame", "PROGBITS.* A "},
               {sec_gcc_except_table, "", ".gcc_except_table", "PROGBITS.* A "}};
  TAsmList& l = data_->list(al_globals);
  for (const auto& k : kinds) {
    new_section(l, k.kind, k.name, 1);
    // .bss and .tbss have no contents in the file, so they get a block of one byte instead of a
    // constant. The kind number in the name keeps the two symbols apart; equal names in one object
    // would clash.
    if (k.kind != sec_bss && k.kind != sec_threadvar)
      l.concat(tai_const::create_8bit(1));
    else
      l.concat(tai_datablock::create("BSS" + std::to_string(k.kind), 1, nullptr, AT_DATA));
  }
  ASSERT_EQ(assemble(module_text()), "");
  // All sections sit in one object and are checked after it is assembled, so a wrong switch
  // between two kinds would show as well.
  for (const auto& k : kinds)
    EXPECT_TRUE(std::regex_search(section_line(k.section), std::regex(k.type_and_flags)))
        << k.section << ": " << section_line(k.section);
}

// With smart linking each cut starts a part file of its own, assembled
// when the next begins; cuts in a row (with comments between them) make
// one part, and a new part goes on in the section of the last.
TEST_F(GasDataTest, SmartLinkCutsMakeOnePartEachAndNoEmptyOnes) {
  start_module("-a");
  TAsmList& code = data_->list(al_procedures);
  new_section(code, sec_code, "", 4);
  code.concat(tai_symbol::createname_global("F1", AT_FUNCTION, 0, nullptr));
  code.concat(taicpu::op_none(A_RET));
  code.concat(new tai_cutobject());
  code.concat(new tai_comment("between"));
  // The second cut finds nothing but a comment since the first, so it must not open a third part.
  // The file list below, which ends at s2, proves it.
  code.concat(new tai_cutobject());
  code.concat(tai_symbol::createname_global("F2", AT_FUNCTION, 0, nullptr));
  code.concat(taicpu::op_none(A_RET));
  make_writer(true)->makeobject();
  EXPECT_EQ(errorcount(), 0);
  Lines parts;
  for (const auto& e : std::filesystem::directory_iterator(path("prog.sl")))
    parts.push_back(e.path().filename().string());
  // The order in which a directory is read is not defined, so the names are sorted before they are
  // compared.
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (Lines{"prog0s1.o", "prog0s1.s", "prog0s2.o", "prog0s2.s"}));
  // The cut came in the code section, so the second part has to open .text itself, or F2 would
  // depend on the assembler's default. Every part is a full file and carries its own stack note.
  EXPECT_EQ(gastest::split_lines(read("prog.sl/prog0s2.s")),
            (Lines{"", ".section .text", ".globl\tF2", "\t.type\tF2,@function", "F2:", "\tret",
                   "// End asmlist al_procedures", ".section .note.GNU-stack,\"\",%progbits", ""}));
  EXPECT_NE(readelf({"-s"}, "prog.sl/prog0s1").find(" F1\n"), std::string::npos);
  EXPECT_EQ(readelf({"-s"}, "prog.sl/prog0s1").find(" F2\n"), std::string::npos);
  EXPECT_NE(readelf({"-s"}, "prog.sl/prog0s2").find(" F2\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The file.

TEST_F(GasItemTest, TheModuleFileIsFramedListByList) {
  start_module();
  TAsmList& code = data_->list(al_procedures);
  new_section(code, sec_code, "", 4);
  code.concat(tai_symbol::createname_global("PASCALMAIN", AT_FUNCTION, 0, nullptr));
  code.concat(taicpu::op_none(A_RET));
  TAsmList& globals = data_->list(al_globals);
  new_section(globals, sec_data, "", 8);
  globals.concat(tai_const::create_64bit(7));
  // A weak reference must be declared, and its line comes after all the lists. The plain reference
  // on the next line writes nothing, since GNU as takes an undefined name as external.
  data_->weakrefasmsymbol("WEAKONE", AT_FUNCTION);
  data_->refasmsymbol("EXTERNALONE", AT_FUNCTION, false);
  EXPECT_EQ(module_text(),
            "\t.file \"prog.pas\"\n"
            "// Begin asmlist al_procedures\n"
            "\n"
            ".section .text,\"ax\"\n"
            "\t.balign 4\n"
            ".globl\tPASCALMAIN\n"
            "\t.type\tPASCALMAIN,@function\n"
            "PASCALMAIN:\n"
            "\tret\n"
            "// End asmlist al_procedures\n"
            "// Begin asmlist al_globals\n"
            "\n"
            ".section .data\n"
            "\t.balign 8\n"
            "\t.quad\t7\n"
            "// End asmlist al_globals\n"
            "\t.weak WEAKONE\n"
            ".section .note.GNU-stack,\"\",%progbits\n"
            "\n");
}

TEST_F(GasItemTest, AnExecutableStackLeavesTheNoteOutAndDarwinHasNoFileLine) {
  // The stack note is what tells the linker that the stack need not be executable, so -WX has to
  // leave it out. Win64 has no such note either but keeps the .file line, while Darwin writes
  // .subsections_via_symbols in place of both.
  start_module("-WX");
  EXPECT_EQ(module_text(), "\t.file \"prog.pas\"\n\n");
  restart_module("-TDarwin");
  EXPECT_EQ(module_text(), "\t.subsections_via_symbols\n\n");
  restart_module("-TWin64");
  EXPECT_EQ(module_text(), "\t.file \"prog.pas\"\n\n");
}

TEST_F(GasItemTest, TheFileNameIsAnEscapedString) {
  start_module();
  // The directory part of the path does not reach the text. The name is escaped like a string,
  // with the newline as \012, so the directive stays on the first line.
  module_->main_source_file = path("we\"ird\nname.pas");
  EXPECT_EQ(gastest::split_lines(module_text())[0], "\t.file \"we\\\"ird\\012name.pas\"");
}

}  // namespace
}  // namespace zrk
