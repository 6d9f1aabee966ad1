// The tests' runner of outside tools: arguments arrive as given, with no
// shell reading them; the output, the standard error and the exit status
// come back as asked.
#include "support/toolrun.h"

#include <gtest/gtest.h>

#include <string>

namespace zrk::testsupport {
namespace {

TEST(ToolRunTest, ArgumentsArriveUnreadByAShell) {
  if (!have_tool("printf")) GTEST_SKIP() << "no printf";
  const std::string hostile = "it's a \"name\"; `false` $(false) \\ $HOME * |";
  const toolrun r = run_tool({"printf", "[%s]", hostile, ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "[" + hostile + "][]");
}

TEST(ToolRunTest, StandardErrorIsMergedOrKeptApart) {
  if (!have_tool("sh")) GTEST_SKIP() << "no sh";
  const std::vector<std::string> argv = {"sh", "-c", "printf out; printf err >&2; exit 3"};
  const toolrun merged = run_tool(argv);
  EXPECT_EQ(merged.status, 3);
  EXPECT_EQ(merged.output.size(), 6U);
  EXPECT_NE(merged.output.find("err"), std::string::npos);
  EXPECT_EQ(merged.errors, "");
  const toolrun apart = run_tool(argv, toolerrors::apart);
  EXPECT_EQ(apart.status, 3);
  EXPECT_EQ(apart.output, "out");
  EXPECT_EQ(apart.errors, "err");
}

// Both pipes are drained together: a tool that fills standard error before
// it writes its output does not wait for the test forever.
TEST(ToolRunTest, MuchOnBothStreamsIsReadWhole) {
  if (!have_tool("sh")) GTEST_SKIP() << "no sh";
  const toolrun r = run_tool(
      {"sh", "-c", "i=0; while [ $i -lt 20000 ]; do echo errorline >&2; i=$((i+1)); done; echo done"},
      toolerrors::apart);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "done\n");
  EXPECT_EQ(r.errors.size(), 20000U * 10U);
}

TEST(ToolRunTest, AMissingToolIsNotRunAndNotFound) {
  EXPECT_FALSE(have_tool("zrk-no-such-tool"));
  EXPECT_EQ(find_tool("zrk-no-such-tool"), "");
  const toolrun r = run_tool({"zrk-no-such-tool", "x"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(run_tool({}).status, -1);
  EXPECT_NE(find_tool("sh"), "");
}

TEST(ToolRunTest, ASignalEndingTheToolIsTold) {
  if (!have_tool("sh")) GTEST_SKIP() << "no sh";
  EXPECT_EQ(run_tool({"sh", "-c", "kill -9 $$"}).status, 128 + 9);
}

}  // namespace
}  // namespace zrk::testsupport
