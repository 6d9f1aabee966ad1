/*
 * Tests the compiler driver from its small text helpers up to whole runs of compile. Messages are
 * gathered by a MessageCapture in the fixture, while output written straight to standard output is
 * captured separately. The driver works on globals such as status, exception_raised and
 * current_filepos, so tests set the fields they depend on, and some put them back for the tests
 * that follow.
 */
#include "core/compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "core/zrk.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"

namespace zrk {
namespace {

TEST(SummaryTimeText, TenthsRoundToNearestEven) {
  struct row {
    double elapsed;
    const char* text;
  };
  // 2.25 and 2.75 are exact in binary and so true ties, which go to the even tenth: 2.2 and 2.8.
  // 123.45 is stored slightly above its written value, is therefore no tie, and rounds up to
  // 123.5.
  const row rows[] = {{2.96, "3.0"}, {2.94, "2.9"}, {2.25, "2.2"}, {2.75, "2.8"}, {0.0, "0.0"},
                      {0.04, "0.0"}, {9.96, "10.0"}, {59.99, "60.0"}, {123.45, "123.5"}};
  for (const row& r : rows) EXPECT_EQ(summary_time_text(r.elapsed), r.text) << r.elapsed;
}

TEST(SummaryTimeText, MidnightCountsFromTheDayBefore) {
  // Started at 23:59:59.5, ended at 00:00:01.
  EXPECT_EQ(summary_time_text(1.0 - 86399.5), "1.5");
}

class DriverTest : public ::testing::Test {
 protected:
  // Members are built in this order, so the compiler is started before capturing begins, and
  // capturing ends before the compiler is torn down.
  testsupport::StartedCompiler started_{"verbose"};
  testsupport::MessageCapture lines;
};

TEST_F(DriverTest, SizeTextOnlyWhenKnown) {
  // A code size of -1 means unknown and suppresses the data size too, although 100 is given for
  // it.
  EXPECT_EQ(summary_size_text(-1, 100), "");
  EXPECT_EQ(summary_size_text(1234, 56), ", 1234 bytes code, 56 bytes data");
}

TEST_F(DriverTest, SummaryCountsInOrderWhenShown) {
  status.verbosity_mask = static_cast<int32_t>(level_fatal | level_error | level_info | level_warning |
                                               level_note | level_hint);
  status.compiled_lines = 42;
  // With no known size the first line ends in " sec"; the next test sets sizes and expects them
  // after it.
  status.code_size = -1;
  status.warning_count = 2;
  status.hint_count = 3;
  status.note_count = 4;
  writesummary();
  // Stops the test here on a wrong count, because the checks below index into lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].text.starts_with("42 lines compiled, "));
  EXPECT_TRUE(lines[0].text.ends_with(" sec")) << lines[0];
  EXPECT_EQ(lines[1], "2 warning(s) issued");
  EXPECT_EQ(lines[2], "3 hint(s) issued");
  EXPECT_EQ(lines[3], "4 note(s) issued");
}

TEST_F(DriverTest, SummaryLeavesOutHiddenAndZeroCounts) {
  // The warning and note levels are missing from the mask, which hides their counts of 2 and 4.
  // Hints are enabled but their count is 0, so the compiled-lines message is all that remains.
  status.verbosity_mask = static_cast<int32_t>(level_fatal | level_error | level_info | level_hint);
  status.code_size = 10;
  status.data_size = 20;
  status.warning_count = 2;
  status.hint_count = 0;
  status.note_count = 4;
  writesummary();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.ends_with(" sec, 10 bytes code, 20 bytes data")) << lines[0];
}

TEST_F(DriverTest, CompileReturnsTheErrorState) {
  // The version goes to standard output and not through the message capture, so it has to be
  // caught here.
  testing::internal::CaptureStdout();
  EXPECT_EQ(compile("-iV"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3.3.1\n");
  EXPECT_EQ(compile("-n -Z x.pas"), 1);
  EXPECT_EQ(lines.back(), "Illegal parameter: -Z");
  // A fatal message ends in "Compilation aborted".
  lines.clear();
  EXPECT_EQ(compile("-n"), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "No source file name in command line");
  EXPECT_EQ(lines[1], "Compilation aborted");
  // Each run starts afresh: the errors of the last one are gone.
  testing::internal::CaptureStdout();
  EXPECT_EQ(compile("-iW"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "3.3.1-r47710\n");
}

// A stack overflow deep inside a compilation (here a condition nested far
// deeper than the stack allows) is reported once as an internal exception
// and leaves the driver as the run-time error it is.
TEST_F(DriverTest, StackOverflowLeavesTheDriverAfterItsReport) {
  init_stack_guard();
  const std::filesystem::path dir = testsupport::make_temp_dir("driver");
  const std::string deep = (dir / "deep.pas").string();
  {
    // The inner block closes the stream, so the whole source is on disk before compile opens it.
    std::ofstream f(deep);
    f << "{$IF ";
    // Each NOT adds one level of nesting to the condition, 500000 in all.
    for (int i = 0; i < 500000; ++i) f << "NOT ";
    f << "1}{$ENDIF}\nprogram deep;\nbegin end.\n";
  }
  // The flag outlives a run. It must be false for the first overflow to be reported as internal;
  // that run leaves it set, which is why the second reports just the abort.
  exception_raised = false;
  EXPECT_THROW(compile("-n " + deep), EStackOverflow);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Compilation raised exception internally"), lines.end());
  // A later run reports it as an abort only.
  lines.clear();
  EXPECT_THROW(compile("-n " + deep), EStackOverflow);
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Compilation raised exception internally"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Compilation aborted"), lines.end());
  // Cleared again so that a later test in this process gets the full report.
  exception_raised = false;
  std::filesystem::remove_all(dir);
}

TEST(RuntimeErrorReport, KnownCodesAndThePosition) {
  // The report takes its position from these globals and not from arguments, hence "prog.pas:12"
  // in each result.
  parser_current_file = "prog.pas";
  current_filepos.line = 12;
  EXPECT_EQ(runtime_error_report(203, "x"), "Error: Out of memory\nCompilation aborted prog.pas:12\n");
  EXPECT_EQ(runtime_error_report(202, "x"), "Error: Stack Overflow\nCompilation aborted prog.pas:12\n");
  EXPECT_EQ(runtime_error_report(100, "x"), "Error while reading file\nCompilation aborted prog.pas:12\n");
  EXPECT_EQ(runtime_error_report(101, "x"), "Error while writing file\nCompilation aborted prog.pas:12\n");
  // The codes above have fixed wording and ignore the "x" passed with them; 217 has none, so its
  // number and the given text are used.
  EXPECT_EQ(runtime_error_report(217, "Access violation"),
            "Runtime error 217: Access violation\nCompilation aborted prog.pas:12\n");
  parser_current_file.clear();
  current_filepos = tfileposinfo{};
}

}  // namespace
}  // namespace zrk
