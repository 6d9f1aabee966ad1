// Shared set-up of the peephole tests: a started run with a module and its
// assembler data, a routine's code list built item by item (instructions,
// labels and the register allocator's markers) and the list as the
// assembler writer prints it after the optimiser ran.
#pragma once

#include <string>
#include <vector>

#include "asmout/gasfixture.h"
#include "optimize/aopt.h"

namespace zrk::peeptest {

using gastest::Lines;

class PeepholeTest : public gastest::GasWriterTest {
 protected:
  void SetUp() override {
    GasWriterTest::SetUp();
    start_module();
    current_settings.optimizerswitches = {cs_opt_level1, cs_opt_peephole};
    restart();
  }
  // An empty routine: only the item that names it, as a routine's code
  // starts after its symbol.
  void restart() {
    list_.clear();
    list_.concat(new tai_function_name("routine"));
  }
  void TearDown() override {
    list_.clear();
    GasWriterTest::TearDown();
  }

  void level2() { current_settings.optimizerswitches += {cs_opt_level2}; }
  void level3() { current_settings.optimizerswitches += {cs_opt_level2, cs_opt_level3}; }

  TAsmLabel* label() {
    TAsmLabel* l = nullptr;
    current_asmdata->getjumplabel(l);
    return l;
  }
  static treference ref(TRegister base, int64_t offset = 0, taddressmode mode = AM_OFFSET) {
    treference r;
    reference_reset_base(r, base, 0, ctempposinvalid, 8, {});
    r.offset = offset;
    r.index_mode = mode;
    return r;
  }

  // Items appended to the routine's list.
  TAsmList& add(tai* p) {
    list_.concat(p);
    return list_;
  }
  void rr(tasmop op, TRegister a, TRegister b) { add(taicpu::op_reg_reg(op, a, b)); }
  void rrr(tasmop op, TRegister a, TRegister b, TRegister c) { add(taicpu::op_reg_reg_reg(op, a, b, c)); }
  void rri(tasmop op, TRegister a, TRegister b, int64_t c) { add(taicpu::op_reg_reg_const(op, a, b, c)); }
  void ri(tasmop op, TRegister a, int64_t c) { add(taicpu::op_reg_const(op, a, c)); }
  void mem(tasmop op, TRegister r, const treference& m, toppostfix pf = PF_None) {
    add(setoppostfix(taicpu::op_reg_ref(op, r, m), pf));
  }
  void b(TAsmLabel* l) { add(taicpu::op_sym(A_B, l)); }
  void bc(tasmcond c, TAsmLabel* l) { add(taicpu::op_cond_sym(A_B, c, l)); }
  void cbz(tasmop op, TRegister r, TAsmLabel* l) { add(taicpu::op_reg_sym_ofs(op, r, l, 0)); }
  void at(TAsmLabel* l) { add(new tai_label(l)); }
  void alloc(TRegister r) { add(tai_regalloc::alloc(r, nullptr)); }
  void dealloc(TRegister r) { add(tai_regalloc::dealloc(r, nullptr)); }
  void op(tasmop o) { add(taicpu::op_none(o)); }

  // The list after the optimiser: its instructions and labels as the
  // writer prints them, blanks for the tabs.
  Lines optimized() {
    optimize(list_);
    return text();
  }
  Lines text() {
    Lines r;
    for (std::string l : tree_lines(list_)) {
      if (l.empty() || l[0] == '.' || l.rfind("\t.", 0) == 0 || l.rfind("\t//", 0) == 0) {
        if (!(l.size() > 1 && l[0] == '.' && l.back() == ':')) continue;
      }
      if (!l.empty() && l[0] == '\t') l.erase(0, 1);
      for (char& c : l)
        if (c == '\t') c = ' ';
      r.push_back(l);
    }
    return r;
  }

  TAsmList list_;
};

}  // namespace zrk::peeptest
