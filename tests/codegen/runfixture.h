// Code generator tests that run what they generate: routines made by the
// low-level generator (entry code, body, exit code) are put into a small
// static program (gasrun.h) and run under qemu-aarch64.  Skipped when the
// cross tools are missing.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cgfixture.h"
#include "gasrun.h"

namespace zrk::cgtest {

class RunTest : public CodegenTest {
 protected:
  void SetUp() override {
    if (!can_run_programs()) GTEST_SKIP() << "the AArch64 cross assembler, linker or qemu is missing";
    CodegenTest::SetUp();
  }

  // Generates a routine: its body (appended to `list` by body) between
  // the entry code for localsize bytes of locals and the exit code, with
  // fresh allocators.  Returns its name.
  std::string add_routine(int32_t localsize, const std::function<void()>& body) {
    const std::string name = "cg_routine" + std::to_string(routines_.size());
    install_allocators();
    procinfo->local_area_size = 0;
    list.clear();
    body();
    if (int_allocator().exhausted) ADD_FAILURE() << name << " needs more registers than the stand-in has";
    TAsmList entry, exit;
    cg->g_proc_entry(entry, localsize, false);
    cg->g_proc_exit(exit, 0, false);
    std::string text = name + ":\n";
    for (const TAsmList* l : {&entry, &list, &exit})
      for (const std::string& line : list_text(*l)) text += (line.back() == ':' ? "" : "\t") + line + "\n";
    routines_.push_back(text);
    list.clear();
    return name;
  }

  // Calls a routine with the arguments; returns the index of its result.
  size_t call(const std::string& name, std::vector<uint64_t> args = {}, bool dump = false) {
    calls_.push_back({name, std::move(args), dump});
    return calls_.size() - 1;
  }

  // Runs the program; then result(i, k) is the xk of call i and dump(i)
  // the data area after it.
  void run(const std::string& tag) {
    const tprogramresult r = run_program(program_text(calls_, routines_), tag);
    ASSERT_EQ(r.error, "") << program_text(calls_, routines_);
    ASSERT_EQ(r.status, 0) << "a routine did not keep x19-x28 or sp";
    size_t pos = 0;
    for (const tprogramcall& c : calls_) {
      ASSERT_LE(pos + 32, r.output.size()) << "the program stopped early";
      std::array<uint64_t, 4> regs{};
      for (size_t k = 0; k < 4; ++k) {
        for (int i = 7; i >= 0; --i) regs[k] = (regs[k] << 8) | r.output[pos + 8 * k + static_cast<size_t>(i)];
      }
      results_.push_back(regs);
      pos += 32;
      std::vector<uint8_t> d;
      if (c.dump) {
        ASSERT_LE(pos + data_area_size, r.output.size());
        d.assign(r.output.begin() + static_cast<std::ptrdiff_t>(pos),
                 r.output.begin() + static_cast<std::ptrdiff_t>(pos + data_area_size));
        pos += data_area_size;
      }
      dumps_.push_back(std::move(d));
    }
  }

  uint64_t result(size_t i, size_t k = 0) const { return results_.at(i).at(k); }
  const std::vector<uint8_t>& dump(size_t i) const { return dumps_.at(i); }
  // The program's text (for failure messages).
  std::string text() const { return program_text(calls_, routines_); }

 private:
  std::vector<std::string> routines_;
  std::vector<tprogramcall> calls_;
  std::vector<std::array<uint64_t, 4>> results_;
  std::vector<std::vector<uint8_t>> dumps_;
};

}  // namespace zrk::cgtest
