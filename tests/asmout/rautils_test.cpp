/*
 * Exercises the text helpers of the assembler readers: a 64-bit expression evaluator, number
 * parsing in a given base and escape decoding. Bad input raises the global error count and a value
 * still comes back, so the tests compare the count before and after a call. Standard output is
 * captured meanwhile to keep the messages out of the test log.
 */
#include "asmout/rautils.h"

#include <gtest/gtest.h>

#include <string>

#include "core/verbose.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {
class AsmExpressions : public ::testing::Test {
 protected:
  testsupport::StartedCompiler started_{"verbose"};
};

struct texprcase {
  const char* text;
  int64_t value;
  bool error;
};
}  // namespace

TEST_F(AsmExpressions, EvaluatorPrecedenceShiftsAndErrors) {
  // Here < and > are shifts, and > fills with zeros: -1>60 leaves the top four bits, 15. The ~
  // applies to the whole sum after it, so ~1+1 is ~2, which is -3.
  const texprcase cases[] = {
      {"1+2*3", 7, false},  {"(1+2)*3", 9, false}, {"2*-3", -6, false}, {"1-2-3", -4, false},
      {"~0", -1, false},    {"~1+1", -3, false},   {"1<4", 16, false},  {"-1>60", 15, false},
      {"(1|2)", 3, false},  {"(6^3)", 5, false},   {"7%-1", 0, false},  {"", 0, false},
      {"7/0", 1, true},     {"1+", 1, true},       {"(1", 1, true},    {"1)", 1, true},
  };
  for (const texprcase& c : cases) {
    testing::internal::CaptureStdout();
    const int32_t before = errorcount();
    EXPECT_EQ(calculateexpression(c.text), c.value) << c.text;
    EXPECT_EQ(errorcount() != before, c.error) << c.text;
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(AsmExpressions, ElevenWaitingValuesOverflowTheStack) {
  std::string text;
  for (int i = 0; i < 11; ++i) text += "1+(";
  text += "1";
  testing::internal::CaptureStdout();
  const int32_t before = errorcount();
  calculateexpression(text);
  testing::internal::GetCapturedStdout();
  EXPECT_GT(errorcount(), before);
}

TEST_F(AsmExpressions, NumbersInEveryBase) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(parseval("1F", 16), 31);
  EXPECT_EQ(parseval("101", 2), 5);
  EXPECT_EQ(parseval("17", 8), 15);
  EXPECT_EQ(parseval("9223372036854775807", 10), INT64_MAX);
  // One past INT64_MAX and a digit outside the base each add one error and give 0.
  const int32_t before = errorcount();
  EXPECT_EQ(parseval("9223372036854775808", 10), 0);
  EXPECT_EQ(parseval("12", 2), 0);
  EXPECT_EQ(errorcount(), before + 2);
  testing::internal::GetCapturedStdout();
}

TEST_F(AsmExpressions, Escapes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(escapetopascal("a\\x41b"), "aAb");
  EXPECT_EQ(escapetopascal("\\101"), "A");
  EXPECT_EQ(escapetopascal("\\n\\t\\\\\\\""), "\n\t\\\"");
  EXPECT_EQ(escapetopascal("end\\"), "end\\");
  // An escape cut short by the end of the text reads only what is there.
  EXPECT_EQ(escapetopascal("\\x4"), "\x04");
  const int32_t before = errorcount();
  EXPECT_EQ(escapetopascal("\\q"), "q");
  EXPECT_EQ(errorcount(), before + 1);
  testing::internal::GetCapturedStdout();
}
