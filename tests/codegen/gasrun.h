// Tiny static AArch64 programs around generated routines: assembled with
// aarch64-linux-gnu-as, linked with aarch64-linux-gnu-ld -static and run
// under qemu-aarch64.
//
// The program's _start calls each routine in turn with its arguments in
// x0-x5, the address of the data area "cg_src" in x6 and of "cg_dst" in x7
// (cg_dst is cleared before the calls that dump it).  Around every call it
// checks that x19-x28 and sp come back unchanged (exit status 99
// otherwise), then writes x0-x3 -- and, when asked, the 256 bytes of
// cg_dst -- to standard output.  It ends with exit status 0 through the
// exit system call.
// cg_src holds the bytes (7 * i + 3) mod 256.  ZRK_MOVE (x0 source, x1
// destination, x2 count) copies bytes forward.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "support/toolrun.h"

namespace zrk::cgtest {

constexpr int data_area_size = 256;

inline uint8_t source_byte(int i) { return static_cast<uint8_t>(7 * i + 3); }

inline bool can_run_programs() {
  return testsupport::have_tool("aarch64-linux-gnu-as") && testsupport::have_tool("aarch64-linux-gnu-ld") &&
         testsupport::have_tool("qemu-aarch64");
}

// One call of the program.
struct tprogramcall {
  std::string routine;
  std::vector<uint64_t> args;  // x0, x1, ...
  bool dump = false;           // also write cg_dst
};

// The program's text: the generated routines' lines come in `routines`,
// each routine's lines starting with its label.
inline std::string program_text(const std::vector<tprogramcall>& calls, const std::vector<std::string>& routines) {
  std::ostringstream s;
  s << "\t.text\n\t.globl _start\n_start:\n";
  for (const tprogramcall& c : calls) {
    if (c.dump)
      s << "\tadrp x9, cg_dst\n\tadd x9, x9, :lo12:cg_dst\n\tmov x10, #" << data_area_size
      << "\n1:\tstrb wzr, [x9], #1\n\tsubs x10, x10, #1\n\tb.ne 1b\n";
    for (int r = 19; r <= 28; ++r) s << "\tmov x" << r << ", #" << r << "\n";
    s << "\tmov x27, sp\n";
    for (size_t i = 0; i < c.args.size(); ++i) {
      s << "\tmovz x" << i << ", #" << (c.args[i] & 0xFFFF) << "\n";
      for (int h = 1; h < 4; ++h)
        s << "\tmovk x" << i << ", #" << ((c.args[i] >> (16 * h)) & 0xFFFF) << ", lsl #" << 16 * h << "\n";
    }
    s << "\tadrp x6, cg_src\n\tadd x6, x6, :lo12:cg_src\n\tadrp x7, cg_dst\n\tadd x7, x7, :lo12:cg_dst\n";
    s << "\tbl " << c.routine << "\n";
    for (int r = 19; r <= 26; ++r) s << "\tcmp x" << r << ", #" << r << "\n\tb.ne cg_bad\n";
    s << "\tcmp x28, #28\n\tb.ne cg_bad\n\tmov x9, sp\n\tcmp x9, x27\n\tb.ne cg_bad\n";
    s << "\tbl cg_emit_x0_x3\n";
    if (c.dump) s << "\tbl cg_emit_dst\n";
  }
  s << "\tmov x0, #0\n\tmov x8, #93\n\tsvc #0\n"
       "cg_bad:\n\tmov x0, #99\n\tmov x8, #93\n\tsvc #0\n"
       "cg_emit_x0_x3:\n\tstp x0, x1, [sp, #-32]!\n\tstp x2, x3, [sp, #16]\n\tmov x0, #1\n\tmov x1, sp\n"
       "\tmov x2, #32\n\tmov x8, #64\n\tsvc #0\n\tadd sp, sp, #32\n\tret\n"
       "cg_emit_dst:\n\tmov x0, #1\n\tadrp x1, cg_dst\n\tadd x1, x1, :lo12:cg_dst\n\tmov x2, #"
    << data_area_size
    << "\n\tmov x8, #64\n\tsvc #0\n\tret\n"
       "\t.globl ZRK_MOVE\nZRK_MOVE:\n\tcbz x2, 2f\n1:\tldrb w3, [x0], #1\n\tstrb w3, [x1], #1\n"
       "\tsubs x2, x2, #1\n\tb.ne 1b\n2:\tret\n";
  for (const std::string& r : routines) s << r;
  s << "\t.data\n\t.balign 16\n\t.globl cg_src\ncg_local:\ncg_src:\n";
  for (int i = 0; i < data_area_size; ++i) s << "\t.byte " << int{source_byte(i)} << "\n";
  s << "\t.balign 16\n\t.globl cg_dst\ncg_dst:\n\t.zero " << data_area_size << "\n\t.balign 16\n\t.zero 64\n";
  return s.str();
}

struct tprogramresult {
  std::string error;  // assembling or linking failed (with the tools' output)
  int status = -1;    // exit status of the program
  std::vector<uint8_t> output;
};

// Assembles the lines (labels end with a colon) with GNU as, in a
// temporary folder named after tag; nothing when as is missing.
inline void expect_assembles(const std::vector<std::string>& lines, const std::string& tag) {
  if (!testsupport::have_tool("aarch64-linux-gnu-as")) return;
  const std::filesystem::path dir = testsupport::make_temp_dir(tag);
  {
    std::ofstream f(dir / "t.s");
    f << "\t.text\n";
    for (const std::string& l : lines) f << (l.back() == ':' ? "" : "\t") << l << "\n";
  }
  const testsupport::toolrun as =
      testsupport::run_tool({"aarch64-linux-gnu-as", "-o", (dir / "t.o").string(), (dir / "t.s").string()});
  EXPECT_EQ(as.status, 0) << as.output;
  std::filesystem::remove_all(dir);
}

inline tprogramresult run_program(const std::string& text, const std::string& tag) {
  tprogramresult r;
  const std::filesystem::path dir = testsupport::make_temp_dir("cgrun-" + tag);
  const std::filesystem::path src = dir / "p.s", obj = dir / "p.o", exe = dir / "p";
  {
    std::ofstream f(src);
    f << text;
  }
  const testsupport::toolrun as =
      testsupport::run_tool({"aarch64-linux-gnu-as", "-o", obj.string(), src.string()});
  if (as.status != 0) {
    r.error = "as: " + as.output;
    return r;
  }
  const testsupport::toolrun ld = testsupport::run_tool(
      {"aarch64-linux-gnu-ld", "-static", "-e", "_start", "-o", exe.string(), obj.string()});
  if (ld.status != 0) {
    r.error = "ld: " + ld.output;
    return r;
  }
  // The program's output is data: its standard error stays apart.
  const testsupport::toolrun run =
      testsupport::run_tool({"qemu-aarch64", exe.string()}, testsupport::toolerrors::apart);
  r.status = run.status;
  r.output.assign(run.output.begin(), run.output.end());
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace zrk::cgtest
