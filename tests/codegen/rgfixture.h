// Shared set-up of the register allocator's tests: assembler data, an
// AArch64 routine state with its temporary allocator, the integer and
// vector allocators with the instruction hook installed as the code
// generator installs it, helpers that append instructions to the
// routine's list, and the checks every allocated list must pass: only
// physical registers, and text that GNU as accepts.  A list can also be
// linked into a static program and run under qemu.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/asmfixture.h"
#include "asmlist/gasprinter.h"
#include "codegen/a64sim.h"
#include "codegen/cpupi.h"
#include "codegen/gasrun.h"
#include "codegen/rgcpu.h"
#include "codegen/tgobj.h"
#include "support/toolrun.h"

namespace zrk::rgtest {

// The registers a call may destroy.
inline const tcpuregisterset volatile_int_regs = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                  10, 11, 12, 13, 14, 15, 16, 17, 18, 30};

class RegallocTest : public asmtest::AsmListTest {
 protected:
  void SetUp() override {
    asmtest::AsmListTest::SetUp();
    procinfo = std::make_unique<tcpuprocinfo>(nullptr);
    current_procinfo = procinfo.get();
    tgowner = tgobjclass.create();
    tg = tgowner.get();
    procinfo->set_first_temp_offset();
    intregs = std::make_unique<trgintcpu>(RT_INT, R_SUBQ, aarch64_usable_int_regs, 33, tcpuregisterset{});
    mmregs = std::make_unique<trgcpu>(RT_MM, R_SUBMMD, aarch64_usable_mm_regs, 32, tcpuregisterset{});
    mmregs->address_allocator = intregs.get();
    add_reg_instruction_hook = tregisterhook(
        [](void* test, tai_cpu_abstract* instr, TRegister r) {
          auto* t = static_cast<RegallocTest*>(test);
          if (getregtype(r) == RT_INT) t->intregs->add_reg_instruction(instr, r, t->weight);
          if (getregtype(r) == RT_MM) t->mmregs->add_reg_instruction(instr, r, t->weight);
        },
        this);
  }
  void TearDown() override {
    add_reg_instruction_hook = nullptr;
    intregs.reset();
    mmregs.reset();
    tg = nullptr;
    tgowner.reset();
    current_procinfo = nullptr;
    procinfo.reset();
    asmtest::AsmListTest::TearDown();
  }

  TAsmList& list() { return *procinfo->code_list; }

  // New virtual registers.
  TRegister x() { return intregs->getregister(list(), R_SUBQ); }
  TRegister w() { return intregs->getregister(list(), R_SUBD); }
  TRegister d() { return mmregs->getregister(list(), R_SUBMMD); }

  taicpu* emit(taicpu* p) {
    list().concat(p);
    return p;
  }
  // A 64-bit constant through movz and movk.
  void constant(TRegister r, uint64_t v) {
    emit(taicpu::op_reg_const(A_MOVZ, r, static_cast<int64_t>(v & 0xFFFF)));
    for (uint8_t s = 16; s < (getsubreg(r) == R_SUBD ? 32 : 64); s = static_cast<uint8_t>(s + 16))
      if ((v >> s) & 0xFFFF)
        emit(taicpu::op_reg_const_shifterop(A_MOVK, r, static_cast<int64_t>((v >> s) & 0xFFFF), {SM_LSL, s}));
  }
  taicpu* op3(tasmop op, TRegister dst, TRegister a, TRegister b) {
    return emit(taicpu::op_reg_reg_reg(op, dst, a, b));
  }
  taicpu* opc(tasmop op, TRegister dst, TRegister a, int64_t c) {
    return emit(taicpu::op_reg_reg_const(op, dst, a, c));
  }
  // A move reported for coalescing, as the code generator reports it.
  taicpu* move(TRegister dst, TRegister src) {
    taicpu* p = emit(
        taicpu::op_reg_reg(getregtype(dst) == RT_MM || getregtype(src) == RT_MM ? A_FMOV : A_MOV, dst, src));
    if (getregtype(dst) == getregtype(src))
      (getregtype(dst) == RT_MM ? *mmregs : *intregs).add_move_instruction(p);
    return p;
  }
  // A call of the routine "clobber", which destroys x0-x18 and x30.
  void call_clobber() {
    intregs->alloccpuregisters(list(), volatile_int_regs);
    emit(taicpu::op_sym(A_BL, asmdata->refasmsymbol("clobber", AT_FUNCTION, false)));
    intregs->dealloccpuregisters(list(), volatile_int_regs);
  }
  // The result in x0, as a routine returns it.
  void result(TRegister r) {
    intregs->getcpuregister(list(), NR_X0);
    emit(taicpu::op_reg_reg(A_MOV, NR_X0, r));
  }

  void allocate() {
    mmregs->do_register_allocation(list(), nullptr);
    intregs->do_register_allocation(list(), nullptr);
  }

  // Runs the list in the simulator and returns x0.
  uint64_t simulate() {
    A64Sim sim;
    EXPECT_TRUE(sim.run(list())) << sim.error;
    return sim.get(NR_X0);
  }

  // The instructions and allocation markers whose registers are not
  // physical after allocation.
  std::vector<std::string> virtual_leftovers() {
    std::vector<std::string> found;
    const auto check = [&found](TRegister r, const std::string& where) {
      if (r == REG_NONE) return;
      const TSuperRegister limit = getregtype(r) == RT_MM ? 32 : 33;
      if (getsupreg(r) >= limit) found.push_back(where + ": " + std_regname(r));
    };
    for (tai* p : items<tai>(list())) {
      if (p->kind == ait_regalloc) check(static_cast<tai_regalloc*>(p)->reg, "marker");
      if (p->kind != ait_instruction) continue;
      const auto* instr = static_cast<taicpu*>(p);
      const std::string text = asmtest::instruction_text(*instr);
      for (int i = 0; i < instr->ops; ++i) {
        const toper& o = *instr->oper[i];
        if (o.typ == top_reg) check(o.reg, text);
        if (o.typ == top_ref) {
          check(o.ref->base, text);
          check(o.ref->index, text);
        }
      }
    }
    return found;
  }

  // The list's instructions as assembler lines.
  std::vector<std::string> lines() {
    std::vector<std::string> l;
    for (tai* p : items<tai>(list()))
      if (p->kind == ait_instruction) l.push_back(asmtest::instruction_text(*static_cast<taicpu*>(p)));
    return l;
  }
  std::vector<std::string> instructions() {
    std::vector<std::string> l;
    for (const std::string& s : lines()) {
      std::string t = s.substr(1);
      const size_t tab = t.find('\t');
      if (tab != std::string::npos) t[tab] = ' ';
      l.push_back(t);
    }
    return l;
  }

  // The lines GNU as refused, with their text; empty when it is missing.
  std::vector<std::string> refused_by_gas(const std::string& tag) {
    if (!testsupport::have_tool("aarch64-linux-gnu-as")) return {};
    const std::vector<std::string> l = lines();
    std::vector<std::string> texts;
    for (int nr : asmtest::refused_lines(l, tag))
      texts.push_back(nr == 0 ? "(the assembler did not run)" : std::to_string(nr) + ":" + l[nr - 1]);
    return texts;
  }

  // Every check an allocated list must pass.
  void expect_allocated(const std::string& tag) {
    EXPECT_EQ(virtual_leftovers(), std::vector<std::string>{});
    EXPECT_EQ(refused_by_gas(tag), std::vector<std::string>{});
  }

  // The number of instructions with that opcode.
  int count(tasmop op) {
    int n = 0;
    for (tai* p : items<tai>(list()))
      if (p->kind == ait_instruction && static_cast<taicpu*>(p)->opcode == op) ++n;
    return n;
  }

  std::unique_ptr<tcpuprocinfo> procinfo;
  std::unique_ptr<ttgobj> tgowner;
  std::unique_ptr<trgintcpu> intregs;
  std::unique_ptr<trgcpu> mmregs;
  int32_t weight = 100;
};

// ---------------------------------------------------------------------------
// Static programs run under qemu.

using cgtest::can_run_programs;

// The body in a _start that reserves frame bytes of stack, runs it, writes
// the 8 bytes of x0 to standard output and exits with 0; with a routine
// "clobber" that destroys x0-x18.  Returns what the program wrote, or none
// when it could not be built or did not end with 0.
inline std::optional<uint64_t> run_program(const std::vector<std::string>& body, int64_t frame,
                                           const std::string& tag) {
  const std::filesystem::path dir = testsupport::make_temp_dir("run-" + tag);
  const std::filesystem::path src = dir / "p.s", obj = dir / "p.o", exe = dir / "p";
  {
    std::ofstream f(src);
    f << "\t.text\n\t.globl _start\n_start:\n";
    f << "\tmovz\tx16,#" << (frame & 0xFFFF) << "\n\tmovk\tx16,#" << ((frame >> 16) & 0xFFFF)
      << ",lsl #16\n\tsub\tsp,sp,x16\n";
    for (const std::string& l : body) f << l << "\n";
    f << "\tstr\tx0,[sp, #-16]!\n\tmov\tx0,#1\n\tmov\tx1,sp\n\tmov\tx2,#8\n\tmov\tx8,#64\n\tsvc\t#0\n";
    f << "\tmov\tx0,#0\n\tmov\tx8,#93\n\tsvc\t#0\n";
    f << "clobber:\n";
    for (int i = 0; i <= 18; ++i) f << "\tmovz\tx" << i << ",#" << (0xBAD0 + i) << "\n";
    f << "\tret\n";
  }
  std::optional<uint64_t> result;
  if (testsupport::run_tool({"aarch64-linux-gnu-as", "-o", obj.string(), src.string()}).status == 0 &&
      testsupport::run_tool(
          {"aarch64-linux-gnu-ld", "-static", "-e", "_start", "-o", exe.string(), obj.string()})
              .status == 0) {
    const testsupport::toolrun run =
        testsupport::run_tool({"qemu-aarch64", exe.string()}, testsupport::toolerrors::apart);
    uint64_t v = 0;
    if (run.status == 0 && run.output.size() >= sizeof v) {
      std::memcpy(&v, run.output.data(), sizeof v);
      result = v;
    }
  }
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace zrk::rgtest
