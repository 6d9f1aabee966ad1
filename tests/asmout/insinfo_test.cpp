// The AArch64 instruction facts (asmlist/cpubase.h) against themselves and
// against the inline-assembler reader: for every opcode, the facts agree
// with each other, the writer's mnemonic reads back as the opcode, and the
// operand forms the facts name are the ones the reader accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "asmlist/itcpugas.h"
#include "core/cutils.h"
#include "nodes/nbas.h"
#include "parser/parserfixture.h"
#include "parser/pstatmnt.h"

using namespace zrk;

namespace {

constexpr int invalid_operand_type = 7021;

std::string mnemonic(tasmop op) { return std::string(GAS_OP2STR[op]); }

bool jumps_to_label(tbranchkind k) { return k == bk_jump || k == bk_compare_zero || k == bk_test_bit; }

// Each opcode's facts, one opcode at a time.
TEST(InsInfoTest, FactsAgreeForEveryOpcode) {
  for (int n = 0; n < tasmop_count; ++n) {
    const auto op = tasmop(n);
    const tinsinfo& i = insinfo_of(op);
    const tinsfacts f = i.facts;
    SCOPED_TRACE(mnemonic(op));
    // A branch to a label or routine names its target operand; one
    // through a register has none.
    const bool labelled = jumps_to_label(i.branch) || i.branch == bk_call;
    EXPECT_EQ(i.target >= 0, labelled);
    if (i.branch == bk_jump || i.branch == bk_call) {
      EXPECT_EQ(i.target, 0);
    }
    if (i.branch == bk_compare_zero) {
      EXPECT_EQ(i.target, 1);
    }
    if (i.branch == bk_test_bit) {
      EXPECT_EQ(i.target, 2);
    }
    EXPECT_EQ(jump_target_operand(op) >= 0, jumps_to_label(i.branch));
    // The conditional jumps to a label have a reach and an inverse of the
    // same kind that leads back.
    EXPECT_EQ(i.reach > 0, jumps_to_label(i.branch));
    EXPECT_EQ(i.inverse != A_NONE, jumps_to_label(i.branch));
    if (i.inverse != A_NONE) {
      const tinsinfo& inv = insinfo_of(i.inverse);
      EXPECT_EQ(inv.inverse, op);
      EXPECT_EQ(inv.branch, i.branch);
      EXPECT_EQ(inv.reach, i.reach);
    }
    // A branch writes no register and no memory.
    if (i.branch != bk_none) {
      EXPECT_TRUE(f.contains(if_reads_only));
      EXPECT_EQ(i.memory, mf_none);
      EXPECT_FALSE(f.contains(if_condition_operand));
    }
    // Every access has a memory form; only prefetches have one without
    // reading or writing memory.
    const bool access = f.contains(if_load) || f.contains(if_store);
    EXPECT_FALSE(f.contains(if_load) && f.contains(if_store));
    const bool prefetch = mnemonic(op).starts_with("prf");
    EXPECT_EQ(i.memory != mf_none, access || prefetch);
    // A store writes no register but the status of an exclusive store; a
    // load writes its first operand, a pair load its first two.
    if (f.contains(if_store)) {
      EXPECT_NE(f.contains(if_reads_only), f.contains(if_status_result));
    }
    if (f.contains(if_load)) {
      EXPECT_FALSE(f.contains(if_reads_only));
    }
    if (f.contains(if_writes_pair)) {
      EXPECT_TRUE(f.contains(if_load));
    }
    if (f.contains(if_status_result)) {
      EXPECT_TRUE(f.contains(if_store));
    }
    if (f.contains(if_keeps_bits)) {
      EXPECT_FALSE(f.contains(if_reads_only));
      EXPECT_FALSE(access);
    }
    // What sets the flags and writes a register: only msr, by the system
    // register it names.
    if (f.contains(if_sets_flags) && !f.contains(if_reads_only)) {
      EXPECT_TRUE(f.contains(if_system_write));
    }
    // The structure accesses are the vector structure loads and stores.
    const bool structure = (op >= A_LD1 && op <= A_LD4R) || (op >= A_ST1 && op <= A_ST4);
    EXPECT_EQ(i.memory == mf_structure, structure);
    EXPECT_EQ(is_vector_structure_op(op), structure);
  }
}

// The register operands of an opcode's line up to its memory or last
// operand, by its facts.
std::string leading_registers(tasmop op) {
  const tinsinfo& i = insinfo_of(op);
  if (i.memory == mf_structure) return "{v0.16b}";
  if (mnemonic(op).starts_with("prf")) return "#0";
  if (i.facts.contains(if_status_result)) return "w3, x0";
  if (i.facts.contains(if_writes_pair) || op == A_STP || op == A_STNP) return "x0, x1";
  return "x0";
}

// An instruction as the reader left it, and the problems it reported.
struct Read {
  std::vector<const taicpu*> instructions;
  std::vector<int32_t> problems;
};

class InsInfoReaderTest : public parsertest::ParserTest {
 protected:
  void TearDown() override {
    node_.reset();
    ParserTest::TearDown();
  }

  // Reads the line as the body of a pure assembler routine with a local
  // label .L1 after it.
  Read read(const std::string& line) {
    captured_.clear();
    node_.reset();
    open("asm\n  " + line + "\n.L1:\nend;\n");
    start_routine(cprocdef.create(2, true), "P" + std::to_string(++routines_), potype_procedure);
    try {
      node_ = assembler_block();
    } catch (const ECompilerAbort&) {
    }
    current_procinfo = nullptr;
    Read r;
    r.problems = problem_numbers();
    const tnode* n = node_.get();
    if (const auto* b = n ? dyn_cast<tblocknode>(n) : nullptr) n = b->left.get();
    if (const auto* st = n ? dyn_cast<tstatementnode>(n) : nullptr) n = st->left.get();
    const auto* block = n ? dyn_cast<tasmnode>(n) : nullptr;
    if (block && block->asmcode)
      for (auto* p = static_cast<tai*>(block->asmcode->first()); p; p = p->next_tai())
        if (p->kind == ait_instruction) r.instructions.push_back(static_cast<const taicpu*>(p));
    return r;
  }
  // Whether the reader takes the line as one instruction without a problem.
  bool accepts(const std::string& line) {
    const Read r = read(line);
    return r.problems.empty() && r.instructions.size() == 1;
  }
  bool rejects_operand(const std::string& line) {
    const Read r = read(line);
    return std::find(r.problems.begin(), r.problems.end(), invalid_operand_type) != r.problems.end();
  }

  tnodeptr node_;
  int routines_ = 0;
};

TEST_F(InsInfoReaderTest, EveryMnemonicReadsBackAsItsOpcode) {
  for (int n = 1; n < tasmop_count; ++n) {
    const auto op = tasmop(n);
    SCOPED_TRACE(mnemonic(op));
    const Read r = read(mnemonic(op));
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.instructions.size(), 1u);
    EXPECT_EQ(r.instructions[0]->opcode, op);
    EXPECT_EQ(r.instructions[0]->oppostfix, PF_None);
    EXPECT_EQ(r.instructions[0]->condition, C_None);
  }
}

TEST_F(InsInfoReaderTest, BranchesTakeTheTargetTheirKindNames) {
  for (int n = 1; n < tasmop_count; ++n) {
    const auto op = tasmop(n);
    const tinsinfo& i = insinfo_of(op);
    if (i.branch == bk_none) continue;
    SCOPED_TRACE(mnemonic(op));
    if (i.target >= 0) {
      // The label at the target operand, the registers before it.
      std::string line = mnemonic(op) + " ";
      if (i.target >= 1) line += "x0, ";
      if (i.target >= 2) line += "#1, ";
      EXPECT_TRUE(accepts(line + ".L1"));
      const Read r = read(line + ".L1");
      ASSERT_EQ(r.instructions.size(), 1u);
      const toper& t = *r.instructions[0]->oper[static_cast<size_t>(i.target)];
      EXPECT_EQ(t.typ, top_ref);
      EXPECT_EQ(r.instructions[0]->ops, i.target + 1);
      // One operand too many, and a register for the label.
      EXPECT_TRUE(rejects_operand(line + "x1, .L1"));
      EXPECT_TRUE(rejects_operand(line + "x1"));
    } else {
      EXPECT_TRUE(accepts(mnemonic(op) + " x1"));
      EXPECT_TRUE(rejects_operand(mnemonic(op) + " .L1"));
    }
  }
  EXPECT_TRUE(accepts("ret"));
}

TEST_F(InsInfoReaderTest, AccessesTakeTheMemoryFormTheirFactsName) {
  for (int n = 1; n < tasmop_count; ++n) {
    const auto op = tasmop(n);
    const tinsinfo& i = insinfo_of(op);
    if (i.memory == mf_none) continue;
    SCOPED_TRACE(mnemonic(op));
    const std::string line = mnemonic(op) + " " + leading_registers(op) + ", ";
    // The addressing check gives the unprivileged accesses no reference
    // form (the code generator never uses them), so the reader takes none.
    if (op == A_LDTR || op == A_STTR) {
      EXPECT_FALSE(accepts(line + "[x2]"));
      continue;
    }
    EXPECT_TRUE(accepts(line + "[x2]"));
    // An offset where the form is not a base register alone (a structure
    // access is only post-indexed).
    if (i.memory != mf_structure) {
      EXPECT_EQ(accepts(line + "[x2, #16]"), i.memory != mf_base_only);
    }
    if (i.memory == mf_based_or_literal) {
      EXPECT_TRUE(accepts(line + ".L1"));
    } else {
      EXPECT_FALSE(accepts(line + ".L1"));
    }
  }
  // Post-indexed structure accesses, by a constant and by a register.
  EXPECT_TRUE(accepts("ld1 {v0.16b}, [x0], #16"));
  EXPECT_TRUE(accepts("st1 {v0.16b}, [x0], x1"));
}

TEST_F(InsInfoReaderTest, ConditionOperandsWhereTheFactsSay) {
  for (int n = 1; n < tasmop_count; ++n) {
    const auto op = tasmop(n);
    if (insinfo_of(op).branch != bk_none || insinfo_of(op).memory != mf_none) continue;
    SCOPED_TRACE(mnemonic(op));
    const Read r = read(mnemonic(op) + " x0, x1, x2, ne");
    const bool condition = r.instructions.size() == 1 && r.instructions[0]->ops == 4 &&
                           r.instructions[0]->oper[3]->typ == top_conditioncode;
    EXPECT_EQ(condition, has_insfact(op, if_condition_operand));
  }
}

}  // namespace
