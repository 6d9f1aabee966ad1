/*
 * Checks how messages are filtered by the verbosity mask, counted, expanded and written out. The
 * base fixture starts the compiler up to its message system and then captures what reaches the
 * output hook, so most tests look at text and level without any real output. A derived fixture
 * puts the default hook back and reads the finished lines from a redirect file. Mask, counters,
 * error limit and output files all live in the global status, which is why tests set the parts
 * they depend on first.
 */
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"
#include "core/verbose.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/globals.h"

using namespace zrk;

namespace {

class VerboseTest : public ::testing::Test {
 protected:
  // The order of these two members matters. Members are constructed from top to bottom and
  // destroyed in reverse, so the capture replaces the hook after start-up and gives it back before
  // shutdown.
  testsupport::StartedCompiler started_{"verbose"};
  testsupport::MessageCapture captured;
};

// Returns an empty string for a file that cannot be opened, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

TEST_F(VerboseTest, KindLettersDecideLevelAndCounting) {
  status.verbosity_mask = static_cast<int32_t>(level_all);
  message1(11006, "-x");  // E: Illegal parameter: $1
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "Illegal parameter: -x");
  EXPECT_EQ(captured[0].level, level_error | level_lineinfo);
  EXPECT_EQ(status.error_count, 1);
  message2(11001, "a", "b");  // W
  EXPECT_EQ(captured.back().level, level_warning | level_lineinfo);
  EXPECT_EQ(status.warning_count, 1);
  message1(11010, "f");  // T
  // Unlike errors and warnings, this kind carries no level_lineinfo, so the level is compared as a
  // whole and not by a single bit.
  EXPECT_EQ(captured.back().level, level_tried);
}

TEST_F(VerboseTest, HiddenWarningsAreNotCountedButFreeTextIs) {
  status.verbosity_mask = level_fatal | level_error;
  message2(11001, "a", "b");
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(status.warning_count, 0);
  // Free text has a level but no message number, and it is counted even though the mask hides it.
  // The numbered warning above was hidden by the same mask and left the counter at 0.
  comment(level_warning, "free text");
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(status.warning_count, 1);
}

TEST_F(VerboseTest, WarningsAsErrorsCountShownWarningsAsErrors) {
  seterrorflags("w");
  EXPECT_TRUE(status.warnings_as_errors);
  EXPECT_TRUE(status.verbosity_mask & level_warning);
  message2(11001, "a", "b");
  EXPECT_EQ(status.error_count, 1);
  EXPECT_EQ(status.warning_count, 0);
  // The warning moves to the error counter but still reaches the hook with its warning level.
  // Setting the state of a single message to ms_error, as in the next test, changes the level
  // itself.
  EXPECT_EQ(captured.back().level & level_warning, level_warning);
}

TEST_F(VerboseTest, MessageStateErrorTurnsAWarningIntoAnError) {
  ASSERT_TRUE(setmessageverbosity(11001, ms_error));
  message2(11001, "a", "b");
  EXPECT_EQ(captured.back().level, level_error | level_lineinfo);
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(VerboseTest, FatalMessagesAbort) {
  EXPECT_THROW(message(11004), ECompilerAbort);  // No source file name in command line
  // The error is counted before the exception leaves, so whoever catches it finds the count up to
  // date.
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(VerboseTest, ErrorLimitStopsWithItsMessage) {
  seterrorflags("3");
  EXPECT_EQ(status.max_errors, 3);
  message1(11006, "a");
  message1(11006, "b");
  // With a limit of 3 the first two errors return normally. The third brings the count to the
  // limit, so the closing message is sent and the call throws.
  EXPECT_THROW(message1(11006, "c"), ECompilerAbort);
  EXPECT_TRUE(status.error_limit_reported);
  EXPECT_EQ(captured.back().text, "There were 3 errors compiling module, stopping");
}

TEST_F(VerboseTest, InitverboseLeavesNothingOfTheLastRun) {
  // Leftovers such as an earlier run in the same process could leave behind. Each must be
  // non-empty or true here, or the checks after initverbose would prove nothing.
  msgfilename = "last.msg";
  paraprintnodetree = true;
  printnodeindention = "   ";
  initverbose();
  EXPECT_TRUE(msgfilename.empty());
  EXPECT_FALSE(paraprintnodetree);
  EXPECT_TRUE(printnodeindention.empty());
  EXPECT_NE(msg, nullptr);
}

TEST_F(VerboseTest, CapturesNestAndPutThePreviousHookBack) {
  {
    // While the inner capture lives it takes the messages alone. Its destructor restores the outer
    // hook at the closing brace, so the outer capture sees just "-b".
    testsupport::MessageCapture inner;
    message1(option_e_illegalparameter, "-a");
    EXPECT_EQ(inner.texts(), std::vector<std::string>{"Illegal parameter: -a"});
  }
  message1(option_e_illegalparameter, "-b");
  EXPECT_EQ(captured.texts(), std::vector<std::string>{"Illegal parameter: -b"});
}

TEST_F(VerboseTest, ShowNumbersPutsTheNumberInFront) {
  ASSERT_TRUE(setverbosity("q"));
  message1(11006, "x");
  EXPECT_EQ(captured.back().text, "(11006) Illegal parameter: x");
}

TEST_F(VerboseTest, CodeGenerationMessagesStaySilentAfterAnError) {
  codegenerror = false;
  cgmessage1(11006, "first");
  EXPECT_TRUE(codegenerror);
  // The first error sets codegenerror, and that flag silences later code generation messages. An
  // unchanged size shows that the second one never reached the hook.
  size_t n = captured.size();
  cgmessage1(11006, "second");
  EXPECT_EQ(captured.size(), n);
  // The flag is global and would silence such messages in later tests.
  codegenerror = false;
}

TEST_F(VerboseTest, SetverbosityLetters) {
  struct Case {
    const char* value;
    int32_t mask;
  } cases[] = {
      {"0", 7},
      {"", 7},
      {"12", 12},
      {"wn-", 7 | static_cast<int32_t>(level_warning)},
      {"a-", static_cast<int32_t>(level_all)},
      {"e-", 5},  // fatal and option only: the mask stays non-zero
  };
  for (const Case& c : cases) {
    // Each case starts from 7, so its effect is visible against the same bits. A minus applies to
    // the letter before it: "wn-" adds warnings and removes notes, and "e-" takes the error bit,
    // 2, out of 7 and leaves 5.
    status.verbosity_mask = 7;
    EXPECT_TRUE(setverbosity(c.value)) << c.value;
    EXPECT_EQ(status.verbosity_mask, c.mask) << c.value;
  }
}

TEST_F(VerboseTest, MessageListHidesAndShowsMessages) {
  status.verbosity_mask = static_cast<int32_t>(level_all);
  ASSERT_TRUE(setverbosity("m11001"));
  message2(11001, "a", "b");
  EXPECT_TRUE(captured.empty());
  // Off by default too: resetting the states keeps it off.
  msg->resetstates();
  message2(11001, "a", "b");
  EXPECT_TRUE(captured.empty());
  ASSERT_TRUE(setverbosity("m-11001"));
  message2(11001, "a", "b");
  EXPECT_EQ(captured.size(), 1u);
  // One bad entry makes the whole option fail, even after a valid number. A number that belongs to
  // no message fails too.
  EXPECT_FALSE(setverbosity("m11001,abc"));
  EXPECT_FALSE(setverbosity("m99999"));
  // Changes of message states are chained in the global pendingstate; the list is released here so
  // that it does not reach the next test.
  freelocalverbosity(pendingstate.nextmessagerecord);
}

TEST_F(VerboseTest, InternalErrorAbortsWithItsNumber) {
  EXPECT_THROW(internalerror(200811121), ECompilerAbort);
  EXPECT_EQ(captured.back().text, "Internal error 200811121");
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(VerboseTest, ArgumentsAreNotExpandedButTemplatesAre) {
  setenv("ZRK_VERBOSE_TEST_VAR", "expanded", 1);
  status.verbosity_mask = static_cast<int32_t>(level_all);
  // The argument holds a reference that must print as written.
  message1(11006, "$ZRK_VERBOSE_TEST_VAR$");
  EXPECT_EQ(captured.back().text, "Illegal parameter: $ZRK_VERBOSE_TEST_VAR$");
  comment(level_info, "v$ZRKVERSION");
  EXPECT_EQ(captured.back().text, "v3.3.1");
  unsetenv("ZRK_VERBOSE_TEST_VAR");
}

// The default output hook: prefixes, positions and styles.
class MessageLineTest : public VerboseTest {
 protected:
  void SetUp() override {
    VerboseTest::SetUp();
    // The capture in the base class has already replaced the hook, so the default one has to be
    // put back before lines can reach the file. The capture stays alive but receives nothing in
    // these tests.
    do_comment = def_comment;
    status.source_name = "hello.pas";
    status.line = 3;
    status.column = 5;
    dir_ = testsupport::make_temp_dir("msgline");
    out_ = (dir_ / "out.txt").string();
    ASSERT_TRUE(setredirectfile(out_));
  }
  void TearDown() override {
    VerboseTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string output() {
    // The file is read through a second stream, which would miss whatever still sits in the buffer
    // of the first.
    status.redirect_file.flush();
    return read_file(out_);
  }
  std::filesystem::path dir_;
  std::string out_;
};

TEST_F(MessageLineTest, NormalAndAlternativeStyles) {
  def_comment(level_error | level_lineinfo, "Parser - Syntax Error");
  status.alt_style = true;
  def_comment(level_error | level_lineinfo, "Parser - Syntax Error");
  // Notes are added to the mask because a hidden one would print no line. The alternative style
  // has no word for notes and shows them as "warning:".
  status.verbosity_mask |= level_note;
  def_comment(level_note | level_lineinfo, "a note");
  status.alt_style = false;
  // Column 0 means that the column is unknown, so the position shrinks from (3,5) to (3).
  status.column = 0;
  def_comment(level_error | level_lineinfo, "no column");
  EXPECT_EQ(output(),
            "hello.pas(3,5) Error: Parser - Syntax Error\n"
            "hello.pas:3:5: error: Parser - Syntax Error\n"
            "hello.pas:3:5: warning: a note\n"
            "hello.pas(3) Error: no column\n");
}

TEST_F(MessageLineTest, UnitInfoIsPaddedAndFullPathUsesTheUnitFile) {
  status.verbosity_mask |= level_unitinfo;
  status.module_name = "SYSTEM";
  def_comment(level_unitinfo, "Loading");
  status.full_path = true;
  // Without sources the full path cannot be that of the source file, so the unit file is printed
  // in front of the source name instead.
  status.sources_available = false;
  status.module_unit_file = "/u/system.qmu";
  def_comment(level_error | level_lineinfo, "x");
  EXPECT_EQ(output(), "(SYSTEM)   Loading\n/u/system.qmu:hello.pas(3,5) Error: x\n");
}

TEST_F(MessageLineTest, ReportFileGetsHiddenLinesWithTheirLevel) {
  std::filesystem::path cwd = std::filesystem::current_path();
  // The report file is created in the current directory, so the test moves into its temporary one.
  // It moves back before the directory is removed.
  std::filesystem::current_path(dir_);
  preparereport();
  ASSERT_TRUE(status.report_open);
  // Hidden by the mask, but the report file takes every message.
  message2(11001, "a", "b");
  status.report_file.flush();
  std::string report = read_file((dir_ / "zrkdebug.txt").string());
  std::filesystem::current_path(cwd);
  EXPECT_NE(report.find("ZRK bug report file\n"), std::string::npos);
  EXPECT_NE(report.find("10000008:"), std::string::npos);
}

// Output that cannot be written raises the write error instead of being
// lost: at once when unbuffered, at the latest when the stream is flushed.
TEST(ConsoleOutput, FailedWritesAndFlushesRaiseTheWriteError) {
  // On Linux /dev/full can be opened for writing, but every write to it fails as if the disk were
  // full.
  FILE* f = std::fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  // This call succeeds because the text just goes into the stream's buffer; the device refuses it
  // at the flush below.
  writeconsole(f, "buffered\n");
  try {
    flushconsole(f);
    ADD_FAILURE() << "no I/O error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.errorcode, 101);
    EXPECT_EQ(e.message(), "Disk Full");
  }
  // The failure sticks to the stream.
  EXPECT_THROW(flushconsole(f), EInOutError);
  std::setvbuf(f, nullptr, _IONBF, 0);
  // Without a buffer the text goes to the device during the call, so writeconsole itself has to
  // throw.
  EXPECT_THROW(writeconsole(f, "unbuffered\n"), EInOutError);
  std::fclose(f);
}

TEST_F(VerboseTest, ARedirectFileThatCannotBeWrittenIsGivenUp) {
  do_comment = def_comment;
  ASSERT_TRUE(setredirectfile("/dev/full"));
  def_comment(level_error, "held in the buffer");
  EXPECT_THROW(flushoutput(), EInOutError);
  // The file is closed and redirection switched off along with the exception, so later messages do
  // not run into the same error again.
  EXPECT_FALSE(status.to_redirect);
  EXPECT_FALSE(status.redirect_file.is_open());

  // The close at the end finds it too, while the messages are still there to
  // report it.
  ASSERT_TRUE(setredirectfile("/dev/full"));
  def_comment(level_error, "held in the buffer");
  EXPECT_THROW(doneverbose(), EInOutError);
  EXPECT_NE(msg, nullptr);
  EXPECT_FALSE(status.to_redirect);
}

TEST_F(VerboseTest, FreeTextArgumentsAreShownAsWritten) {
  setenv("ZRK_VERBOSE_TEST_VAR", "expanded", 1);
  status.verbosity_mask = static_cast<int32_t>(level_all);
  // Arguments are inserted after the template has been expanded and are not scanned again. The
  // first one therefore keeps its variable reference, and the second, itself the text "$2", is not
  // replaced once more.
  comment(level_tried, "Searching $ZRKVERSION file $1 in $2", {"$ZRK_VERBOSE_TEST_VAR$", "$2"});
  EXPECT_EQ(captured.back().text, "Searching 3.3.1 file $ZRK_VERBOSE_TEST_VAR$ in $2");
  // A placeholder beyond the arguments stays as written; one without
  // arguments too.
  comment(level_tried, "$1 and $3", {"one", "two"});
  EXPECT_EQ(captured.back().text, "one and $3");
  comment(level_tried, "cost $1");
  EXPECT_EQ(captured.back().text, "cost $1");
  unsetenv("ZRK_VERBOSE_TEST_VAR");
}

TEST_F(VerboseTest, NamedMessagesCarryTheirNumbersAndArgumentCounts) {
  EXPECT_EQ(option_e_illegalparameter, 11006);
  EXPECT_EQ(builtin_msg_argcount(option_e_illegalparameter), 1);
  EXPECT_EQ(builtin_msg_argcount(general_i_linescompiledsec), 3);
  EXPECT_EQ(builtin_msg_argcount(scan_f_unexpectedendfile), 0);
  // An unknown number gives -1, which keeps it apart from a known message without arguments, which
  // gives 0.
  EXPECT_EQ(builtin_msg_argcount(99999), -1);
}

#ifndef NDEBUG
TEST_F(VerboseTest, DebugBuildsRejectAWrongArgumentCount) {
  // The message takes one argument. Sending none and sending two are both refused with an internal
  // error; the argument count is checked just in builds without NDEBUG.
  EXPECT_THROW(message(option_e_illegalparameter), ECompilerAbort);
  EXPECT_EQ(captured.back().text, "Internal error 2026122601");
  EXPECT_THROW(message2(option_e_illegalparameter, "a", "b"), ECompilerAbort);
  captured.clear();
  message1(option_e_illegalparameter, "-x");
  EXPECT_EQ(captured.back().text, "Illegal parameter: -x");
}
#endif

// A message counts as hidden only when sending it would show and count
// nothing; messages whose kind counts (errors, warnings) never do.
TEST_F(VerboseTest, HiddenMessagesWouldShowAndCountNothing) {
  struct tcase {
    int32_t nr;
    // Selects the sending call below. It must match the message's own argument count, or a debug
    // build would stop with an internal error.
    int args;
    uint32_t mask;
    bool hidden;
  };
  const tcase cases[] = {
      {parser_d_procedurefunction, 1, level_fatal | level_error, true},
      {parser_d_procedurefunction, 1, level_all, false},
      {parser_d_procedurefunction, 1, level_debug, false},
      {11010, 1, level_fatal | level_error, true},  // T
      {11010, 1, level_tried, false},
      {11001, 2, level_fatal | level_error, false},  // W: hidden, but counted when shown
      {11006, 1, 0, false},                          // E: always counted
  };
  for (const tcase& c : cases) {
    status.verbosity_mask = static_cast<int32_t>(c.mask);
    status.error_count = 0;
    status.warning_count = 0;
    captured.clear();
    // Asked before the message is sent, since callers use the answer to decide whether to send it
    // at all.
    EXPECT_EQ(message_hidden(c.nr), c.hidden) << c.nr << " mask " << c.mask;
    if (c.args == 1)
      message1(c.nr, "x");
    else
      message2(c.nr, "x", "y");
    // A hidden verdict is tested against what sending really does: nothing captured, nothing
    // counted. The opposite verdict does not promise output, since a masked warning is not
    // "hidden" either, so output is demanded just where the mask includes debug messages.
    if (c.hidden) {
      EXPECT_TRUE(captured.empty()) << c.nr;
      EXPECT_EQ(status.error_count + status.warning_count, 0) << c.nr;
    } else if (c.mask & level_debug) {
      EXPECT_FALSE(captured.empty()) << c.nr;
    }
  }
  status.error_count = 0;
  status.warning_count = 0;
}
