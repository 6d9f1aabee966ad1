// The whole-program manager of a run: the empty entry and its default
// answers, the checks of the feedback-file options and the end of the run
// they force.
#include "optimize/wpo.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/settings.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

class WpoTest : public testsupport::StartedRunTest {
 protected:
  void SetUp() override {
    StartedRunTest::SetUp();
    write("prog.pas", "begin end.\n");
  }
};

TEST_F(WpoTest, WithoutFeedbackEverySymbolIsLiveAndNothingChanges) {
  start();
  ASSERT_NE(wpoinfomanager, nullptr);
  std::string name = "unchanged";
  EXPECT_TRUE(wpoinfomanager->symbol_live("P$PROG_$$_ANYTHING"));
  EXPECT_FALSE(wpoinfomanager->can_be_devirtualized(nullptr, nullptr, name));
  EXPECT_FALSE(wpoinfomanager->optimized_name_for_vmt(nullptr, nullptr, name));
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(wpoinfomanager->gethandlerforsection("live_symbols"), nullptr);
  wpoinfomanager->extractwpoinfofromprogram();  // no writer: nothing happens
}

TEST_F(WpoTest, FeedbackFileOptionsMustMatchWhatIsGatheredAndPerformed) {
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"-Fwfeedback.wpo",
       "Not performing any whole program optimizations, yet an input feedback file was specified (using "
       "-Fw)"},
      {"-Owsymbolliveness",
       "The selected whole program optimizations require a previously generated feedback file (use -Fw to "
       "specify)"},
      {"-OWsymbolliveness",
       "Specify a whole program optimization feedback file to store the generated info in (using -FW)"},
      {"-FWfeedback.wpo",
       "Not generating any whole program optimization information, yet a feedback file was specified (using "
       "-FW)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    captured.clear();
    EXPECT_ANY_THROW(start(c.options));
    EXPECT_TRUE(said(c.message)) << (captured.lines().empty() ? std::string("(none)")
                                                              : captured.lines().back().text);
    compiler_startup().stop();
    EXPECT_EQ(wpoinfomanager, nullptr);
    EXPECT_TRUE(wpofeedbackinput.empty());
    EXPECT_TRUE(wpofeedbackoutput.empty());
  }
}

}  // namespace
