// The back end's part of a routine's compile, driven by the parser: the
// routines of a program are parsed, generated into the module's code list,
// written by the GNU writer, assembled, linked with a small start-up and
// run under qemu-aarch64.  The run steps are skipped without the tools.
#include <cstdio>
#include <memory>
#include <string>

#include "asmlist/aasmdata.h"
#include "asmout/aggas.h"
#include "asmout/assemble.h"
#include "asmout/gasfixture.h"
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

class PipelineTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    module_->setmodulename("Prog");
    module_->output_stem = (tmpdir_ / "prog").string();
    data_ = casmdata(&module_->upper_name);
    current_asmdata = data_.get();
  }
  void TearDown() override {
    current_asmdata = nullptr;
    data_.reset();
    ParserTest::TearDown();
  }

  // The module's lists as the GNU writer writes them.
  std::string module_text() {
    std::unique_ptr<TAssembler> a = CAssembler[target_asm.id](target_asm, false);
    auto* w = dynamic_cast<TGNUAssembler*>(a.get());
    if (!w) return "";
    w->writer->asmcreate(cut_normal);
    w->writeasmlist();
    w->writer->asmclose();
    std::ifstream in(w->asmfilename, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
  }

  std::string path(const std::string& name) const { return (tmpdir_ / name).string(); }

  std::unique_ptr<TAsmData> data_;
};

const char* const program_source =
    "function add3(a, b, c: longint): longint;\n"
    "begin add3 := a + b * c end;\n"
    "function sumto(n: longint): longint;\n"
    "var i, s: longint;\n"
    "begin s := 0; i := 1; while i <= n do begin s := s + i; i := i + 1 end; sumto := s end;\n"
    "function outer(x: longint): longint;\n"
    "  function inner(y: longint): longint;\n"
    "  begin inner := y * 3 + x end;\n"
    "begin outer := inner(x) + x end;\n"
    "function fib(n: longint): longint;\n"
    "begin if n < 2 then fib := n else fib := fib(n - 1) + fib(n - 2) end;\n"
    "function compute: longint;\n"
    "begin compute := add3(1, 2, 3) + sumto(10) + outer(5) + fib(10) end;\n"
    "begin end.\n";

TEST_F(PipelineTest, RoutinesOfAProgramAssembleLinkAndRun) {
  ASSERT_TRUE(parse_program(program_source)) << testing::PrintToString(captured_.texts()) << " "
                                             << testing::PrintToString(internal_errors);
  ASSERT_EQ(problems(), std::vector<Shown>{});
  ASSERT_EQ(internal_errors, std::vector<int64_t>{});
  auto* compute = sym<tprocsym>("COMPUTE");
  ASSERT_NE(compute, nullptr);
  const std::string entry = compute->procdeflist.at<tprocdef>(0)->mangledname();
  const std::string text = module_text();
  // Every routine's code reached the module's lists, the nested one too.
  for (const char* name : {"ADD3", "SUMTO", "OUTER", "INNER", "FIB", "COMPUTE"})
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  if (!gastest::have_tool("aarch64-linux-gnu-as") || !gastest::have_tool("aarch64-linux-gnu-ld") ||
      !gastest::have_tool("qemu-aarch64"))
    GTEST_SKIP() << "the AArch64 cross assembler, linker or qemu is missing";
  std::ofstream(path("prog.s")) << text;
  std::ofstream(path("start.s")) << "\t.text\n\t.globl _start\n_start:\n\tbl " << entry
                                 << "\n\tmov x8, #93\n\tsvc #0\n";
  gastest::toolrun r = gastest::run_tool({"aarch64-linux-gnu-as", "-o", path("prog.o"), path("prog.s")});
  ASSERT_EQ(r.status, 0) << r.output << "\n" << text;
  r = gastest::run_tool({"aarch64-linux-gnu-as", "-o", path("start.o"), path("start.s")});
  ASSERT_EQ(r.status, 0) << r.output;
  r = gastest::run_tool({"aarch64-linux-gnu-ld", "-static", "-e", "_start", "-o", path("prog"),
                         path("start.o"), path("prog.o")});
  ASSERT_EQ(r.status, 0) << r.output << "\n" << text;
  r = gastest::run_tool({"qemu-aarch64", path("prog")});
  // 1 + 2*3, 1 + ... + 10, 5*3 + 5 + 5, the tenth Fibonacci number
  EXPECT_EQ(r.status, 7 + 55 + 25 + 55) << r.output << "\n" << text;
}

}  // namespace
}  // namespace zrk::parsertest
