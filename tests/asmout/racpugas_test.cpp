// The AArch64 inline assembler reader's Windows on Arm unwind directives:
// which words are directives where, the items they become, and the
// register and offset checks.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "codegen/procinfo.h"
#include "core/systems.h"
#include "nodes/nbas.h"
#include "parser/parserfixture.h"
#include "parser/pstatmnt.h"

using namespace zrk;

namespace {

// An unwind directive item as the tests compare it.
struct Seh {
  tasmsehdirective kind;
  TRegister reg;
  uint32_t offset;
  std::string name;
  uint8_t flags;
  bool operator==(const Seh&) const = default;
};

Seh plain(tasmsehdirective k) { return {k, REG_NONE, 0, "", 0}; }
Seh off(tasmsehdirective k, uint32_t offset) { return {k, REG_NONE, offset, "", 0}; }
Seh regoff(tasmsehdirective k, TRegister r, uint32_t offset) { return {k, r, offset, "", 0}; }
Seh handler(const std::string& name, uint8_t flags) { return {ash_handler, REG_NONE, 0, name, flags}; }

std::ostream& operator<<(std::ostream& os, const Seh& s) {
  os << SEHDIRECTIVESTR[s.kind];
  if (s.reg != REG_NONE) os << " " << std_regname(s.reg);
  if (!s.name.empty()) os << " " << s.name << " flags " << int(s.flags);
  return os << " offset " << s.offset;
}

class SehDirectives : public parsertest::ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    saved_target_ = target_info.system;
    ASSERT_TRUE(set_target(system_aarch64_win64));
  }
  void TearDown() override {
    node_.reset();
    set_target(saved_target_);
    ParserTest::TearDown();
  }

  // Reads the lines as the asm block of a new routine: its whole body when
  // pure, else a statement of a Pascal body.  Returns the block's unwind
  // directive items.
  std::vector<Seh> read(const std::string& lines, bool pure = true) {
    captured_.clear();
    node_.reset();
    open("asm\n" + lines + "\nend;\n");
    start_routine(cprocdef.create(2, true), "P" + std::to_string(++routines_), potype_procedure);
    try {
      node_ = pure ? assembler_block() : asm_statement();
    } catch (const ECompilerAbort&) {
      aborted_ = true;
    }
    current_procinfo = nullptr;
    std::vector<Seh> items;
    const tasmnode* block = asm_block();
    if (!block || !block->asmcode) return items;
    for (auto* p = static_cast<tai*>(block->asmcode->first()); p; p = p->next_tai())
      if (p->kind == ait_seh_directive) {
        const auto& d = static_cast<const tai_seh_directive&>(*p);
        items.push_back({d.sehtype, d.reg, d.offset, d.name, d.flags});
      }
    return items;
  }
  // The asm node read last; a pure assembler body wraps it in a block.
  const tasmnode* asm_block() const {
    const tnode* n = node_.get();
    if (const auto* b = n ? dyn_cast<tblocknode>(n) : nullptr) n = b->left.get();
    if (const auto* st = n ? dyn_cast<tstatementnode>(n) : nullptr) n = st->left.get();
    return n ? dyn_cast<tasmnode>(n) : nullptr;
  }
  // The numbers and texts of the problems shown.
  std::vector<std::pair<int32_t, std::string>> reported() const {
    std::vector<std::pair<int32_t, std::string>> r;
    for (const parsertest::Shown& m : problems()) r.emplace_back(m.nr, m.text);
    return r;
  }
  bool supplies_own_unwind_info() const { return main_ && main_->flags.contains(pi_has_unwind_info); }

  tnodeptr node_;
  bool aborted_ = false;
  int routines_ = 0;
  tsystem saved_target_ = system_none;
};

using Reported = std::vector<std::pair<int32_t, std::string>>;

constexpr TRegister x(int n) { return xreg(TSuperRegister(n)); }
constexpr TRegister d(int n) { return dreg(TSuperRegister(n)); }

}  // namespace

// Every directive kind with its operands, at the limits of its offsets.
TEST_F(SehDirectives, EachDirectiveBecomesItsItem) {
  struct tcase {
    const char* line;
    Seh item;
  };
  const tcase cases[] = {
      {".seh_endprologue", plain(ash_endprologue)},
      {".seh_handlerdata", plain(ash_handlerdata)},
      {".seh_setfp", plain(ash_setfp)},
      {".seh_nop", plain(ash_nop)},
      {".seh_handler zrk_handler", handler("ZRK_HANDLER", 0)},
      {".seh_handler zrk_handler, @except", handler("ZRK_HANDLER", 1)},
      {".seh_handler zrk_handler, @Unwind", handler("ZRK_HANDLER", 2)},
      {".seh_handler zrk_handler, @unwind, @except", handler("ZRK_HANDLER", 3)},
      {".seh_stackalloc 0", off(ash_stackalloc, 0)},
      {".seh_stackalloc 16", off(ash_stackalloc, 16)},
      {".seh_stackalloc 4*8", off(ash_stackalloc, 32)},
      {".seh_stackalloc 0xFFFFF0", off(ash_stackalloc, 0xFFFFF0)},
      {".seh_savereg x19, 0", regoff(ash_savereg, x(19), 0)},
      {".seh_savereg lr, 504", regoff(ash_savereg, x(30), 504)},
      {".seh_savereg_x x19, -16", regoff(ash_savereg_x, x(19), 16)},
      {".seh_savereg_x x28, -256", regoff(ash_savereg_x, x(28), 256)},
      {".seh_saveregp x19, x20, 504", regoff(ash_saveregp, x(19), 504)},
      {".seh_saveregp fp, lr, 16", regoff(ash_saveregp, x(29), 16)},
      {".seh_saveregp_x x21, x22, -8", regoff(ash_saveregp_x, x(21), 8)},
      {".seh_saveregp_x x27, x28, -512", regoff(ash_saveregp_x, x(27), 512)},
      {".seh_savefreg d8, 504", regoff(ash_savefreg, d(8), 504)},
      {".seh_savefreg_x d15, -256", regoff(ash_savefreg_x, d(15), 256)},
      {".seh_savefregp d14, d15, 0", regoff(ash_savefregp, d(14), 0)},
      {".seh_savefregp_x d8, d9, -512", regoff(ash_savefregp_x, d(8), 512)},
      {".seh_addfp 0", off(ash_addfp, 0)},
      {".seh_addfp 2040", off(ash_addfp, 2040)},
      {".seh_savefplr 504", off(ash_savefplr, 504)},
      {".seh_savefplr_x -16", off(ash_savefplr_x, 16)},
      {".seh_savefplr_x -512", off(ash_savefplr_x, 512)},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read(c.line), std::vector<Seh>{c.item});
    EXPECT_TRUE(problems().empty()) << ::testing::PrintToString(problems());
    EXPECT_TRUE(supplies_own_unwind_info());
  }
}

// A prologue written out: the directives come in order among the
// instructions, and a routine without any does not supply its own.
TEST_F(SehDirectives, APrologueKeepsItsOrder) {
  EXPECT_EQ(read("  stp x29, x30, [sp, #-16]!\n"
                 "  .seh_savefplr_x -16\n"
                 "  mov x29, sp\n"
                 "  .seh_setfp\n"
                 "  sub sp, sp, #32\n"
                 "  .seh_stackalloc 32; .seh_endprologue\n"
                 "  ret"),
            (std::vector<Seh>{off(ash_savefplr_x, 16), plain(ash_setfp), off(ash_stackalloc, 32),
                              plain(ash_endprologue)}));
  EXPECT_TRUE(problems().empty()) << ::testing::PrintToString(problems());
  ASSERT_TRUE(asm_block());
  size_t instructions = 0;
  for (auto* p = static_cast<tai*>(asm_block()->asmcode->first()); p; p = p->next_tai())
    if (p->kind == ait_instruction) ++instructions;
  EXPECT_EQ(instructions, 4u);
  EXPECT_TRUE(supplies_own_unwind_info());

  read("  ret");
  EXPECT_FALSE(supplies_own_unwind_info());
}

// Offsets out of a directive's range or not a multiple of its unit: 07112
// naming the directive, and no item.
TEST_F(SehDirectives, OffsetsOutOfRangeGiveNoItem) {
  struct tcase {
    const char* line;
    const char* directive;
  };
  const tcase cases[] = {
      {".seh_stackalloc 12", ".seh_stackalloc"},
      {".seh_stackalloc 8", ".seh_stackalloc"},  // the unwind codes count 16-byte units
      {".seh_stackalloc -16", ".seh_stackalloc"},
      {".seh_stackalloc 0x1000000", ".seh_stackalloc"},
      {".seh_savereg x19, 512", ".seh_savereg"},
      {".seh_savereg x19, 4", ".seh_savereg"},
      {".seh_savereg x19, -8", ".seh_savereg"},
      {".seh_savereg_x x19, 16", ".seh_savereg_x"},
      {".seh_savereg_x x19, -264", ".seh_savereg_x"},
      {".seh_savereg_x x19, 0", ".seh_savereg_x"},
      {".seh_saveregp x19, x20, 508", ".seh_saveregp"},
      {".seh_saveregp_x x19, x20, -520", ".seh_saveregp_x"},
      {".seh_savefreg d8, 505", ".seh_savefreg"},
      {".seh_savefreg_x d8, -260", ".seh_savefreg_x"},
      {".seh_savefregp d8, d9, 512", ".seh_savefregp"},
      {".seh_savefregp_x d8, d9, 16", ".seh_savefregp_x"},
      {".seh_addfp 2048", ".seh_addfp"},
      {".seh_addfp -8", ".seh_addfp"},
      {".seh_savefplr 512", ".seh_savefplr"},
      {".seh_savefplr_x 0", ".seh_savefplr_x"},
      {".seh_savefplr_x -520", ".seh_savefplr_x"},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(read(c.line).empty());
    EXPECT_EQ(reported(), (Reported{{7112, std::string("Invalid offset value for ") + c.directive}}));
  }
}

// Registers the directive cannot name: 07113, and the item is still
// appended with the first register.
TEST_F(SehDirectives, BadRegistersAreReportedAndTheItemKept) {
  struct tcase {
    const char* line;
    Seh item;
  };
  const tcase cases[] = {
      {".seh_savereg x18, 8", regoff(ash_savereg, x(18), 8)},
      {".seh_savereg w19, 8", regoff(ash_savereg, wreg(19), 8)},
      {".seh_savereg xzr, 8", regoff(ash_savereg, NR_XZR, 8)},
      {".seh_savereg sp, 8", regoff(ash_savereg, NR_SP, 8)},
      {".seh_savereg_x d19, -16", regoff(ash_savereg_x, d(19), 16)},
      {".seh_saveregp x19, x21, 16", regoff(ash_saveregp, x(19), 16)},  // not consecutive
      {".seh_saveregp x20, x19, 16", regoff(ash_saveregp, x(20), 16)},
      {".seh_saveregp_x x30, xzr, -16", regoff(ash_saveregp_x, x(30), 16)},
      {".seh_savefreg d7, 8", regoff(ash_savefreg, d(7), 8)},
      {".seh_savefreg d16, 8", regoff(ash_savefreg, d(16), 8)},
      {".seh_savefreg_x x8, -16", regoff(ash_savefreg_x, x(8), 16)},
      {".seh_savefregp d8, x9, 16", regoff(ash_savefregp, d(8), 16)},
      {".seh_savefregp_x d9, d9, -16", regoff(ash_savefregp_x, d(9), 16)},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read(c.line), std::vector<Seh>{c.item});
    const std::string directive(SEHDIRECTIVESTR[c.item.kind]);
    EXPECT_EQ(reported(), (Reported{{7113, "Invalid register for " + directive}}));
  }
  // The message points at the register at fault.
  read(".seh_saveregp x19, x21, 16");
  EXPECT_EQ(problems(), (std::vector<parsertest::Shown>{{7113, "Invalid register for .seh_saveregp", 2, 20}}));
  read(".seh_savereg x18, 8");
  EXPECT_EQ(problems(), (std::vector<parsertest::Shown>{{7113, "Invalid register for .seh_savereg", 2, 14}}));
  // A bad register and a bad offset: both are reported, and no item.
  EXPECT_TRUE(read(".seh_savereg x18, 12").empty());
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{7113, 7112}));
}

// A handler's events other than @except and @unwind: 07047, no item, and
// the rest of the statement is passed over; the next one is read.
TEST_F(SehDirectives, AMalformedHandlerGivesASyntaxError) {
  for (const char* line : {".seh_handler h, @catch, @except", ".seh_handler h, except", ".seh_handler h,",
                           ".seh_handler h, @except, 1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(read(std::string(line) + "\n.seh_nop"), std::vector<Seh>{plain(ash_nop)});
    EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{7047}));
  }
}

// Where a word is no unwind directive: the tokeniser's fallbacks report
// it (07076, then 07053), after 07114 in a routine with a Pascal body.
TEST_F(SehDirectives, WhereTheDirectivesAreUnknown) {
  const Reported unknown = {{7076, "Not a directive or local symbol .seh_nop"},
                            {7053, "Unrecognized opcode .seh_nop"}};
  EXPECT_TRUE(read(".seh_nop", false).empty());
  Reported pascal = {{7114, "SEH directives are allowed only in pure assembler procedures"}};
  pascal.insert(pascal.end(), unknown.begin(), unknown.end());
  EXPECT_EQ(reported(), pascal);
  EXPECT_FALSE(supplies_own_unwind_info());

  // Exact spelling only.
  for (const char* word : {".SEH_NOP", ".Seh_nop", ".seh_savefplr_X"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(read(word).empty());
    EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{7076, 7053}));
    EXPECT_FALSE(supplies_own_unwind_info());
  }
  // Directives the compiler's own code gives but a block may not.
  for (const char* word : {".seh_proc", ".seh_endproc", ".seh_pushreg"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(read(word).empty());
    EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{7076, 7053}));
  }

  ASSERT_TRUE(set_target(system_aarch64_linux));
  EXPECT_TRUE(read(".seh_nop").empty());
  EXPECT_EQ(reported(), unknown);
  EXPECT_FALSE(supplies_own_unwind_info());
}
