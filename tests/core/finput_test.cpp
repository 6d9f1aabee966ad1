/*
 * Exercises the source file reader on real temporary files: loading in blocks of 32768 bytes,
 * closing and reopening in mid-file, and fetching single lines through the line table. Line
 * fetches must not disturb the scanner's buffer or its next load position. Macro texts use the
 * same class without a file on disk. The manager hands out file numbers, which macro texts do not
 * get.
 */
#include "support/testsupport.h"
#include "core/finput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/verbose.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

// Content is written in binary mode, so the byte offsets the tests pass to setline can be counted
// straight from the strings.
class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir("finput"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  testsupport::StartedCompiler started_{"verbose"};
  std::filesystem::path dir_;
};

}  // namespace

// 100000 is 3 * 32768 + 1696, hence four loads. The letter at every 97th byte would expose a block
// read twice or out of order, and a zero byte follows the data of each load.
TEST_F(InputFileTest, ReadsAFileInBufferLoads) {
  std::string content(100000, 'x');
  for (size_t i = 0; i < content.size(); i += 97) content[i] = static_cast<char>('a' + i % 26);
  tdosinputfile f(write("big.pas", content));
  ASSERT_TRUE(f.open());
  std::vector<int32_t> loads;
  std::string read;
  while (!f.endoffile) {
    f.readbuf();
    loads.push_back(f.bufsize);
    EXPECT_EQ(f.buf[f.bufsize], 0);
    read.append(f.buf.get(), static_cast<size_t>(f.bufsize));
  }
  EXPECT_EQ(loads, (std::vector<int32_t>{32768, 32768, 32768, 1696}));
  EXPECT_EQ(read, content);
}

// The end is known after the first load, so a file of exactly 32768 bytes needs no second, empty
// one.
TEST_F(InputFileTest, AFileOfOneBufferIsReadInOneLoad) {
  tdosinputfile f(write("exact.pas", std::string(32768, 'y')));
  ASSERT_TRUE(f.open());
  f.readbuf();
  EXPECT_EQ(f.bufsize, 32768);
  EXPECT_EQ(f.buf[32768], 0);
  EXPECT_TRUE(f.endoffile);
}

TEST_F(InputFileTest, MissingFileDoesNotOpen) {
  tdosinputfile f((dir_ / "nosuch.pas").string());
  EXPECT_FALSE(f.open());
  EXPECT_TRUE(f.closed);
  EXPECT_EQ(f.name, "nosuch.pas");
  EXPECT_EQ(f.path, dir_.string() + "/");
}

// tempopen loads the buffer itself, starting at byte 10, which leaves the six bytes "abcdef".
TEST_F(InputFileTest, TemporaryCloseReopensAtTheRecordedPosition) {
  tdosinputfile f(write("t.pas", "0123456789abcdef"));
  ASSERT_TRUE(f.open());
  f.readbuf();
  f.setpos(10);
  f.tempclose();
  EXPECT_TRUE(f.closed);
  ASSERT_TRUE(f.tempopen());
  EXPECT_EQ(f.bufstart, 10);
  EXPECT_EQ(std::string(f.buf.get(), static_cast<size_t>(f.bufsize)), "abcdef");
}

TEST_F(InputFileTest, LineTableGrowsAndGivesLinesCutAt255) {
  std::string longline(300, 'L');
  std::string content = "first\r\nsecond\n" + longline + "\nlast";
  tdosinputfile f(write("lines.pas", content));
  ASSERT_TRUE(f.open());
  f.readbuf();
  f.setline(1, 0);
  f.setline(2, 7);
  f.setline(3, 14);
  f.setline(4, 14 + 301);
  f.setline(1000, 0);
  EXPECT_EQ(f.getlinestr(1), "first");
  EXPECT_EQ(f.getlinestr(2), "second");
  EXPECT_EQ(f.getlinestr(3), std::string(255, 'L'));
  EXPECT_EQ(f.getlinestr(4), "last");
  EXPECT_EQ(f.getlinestr(5000), "");
  // A closed file is opened for the read and stays closed.
  f.close();
  EXPECT_EQ(f.getlinestr(2), "second");
  EXPECT_TRUE(f.closed);
}

// The listing reads lines while the scanner still reads the file: its
// buffer, and where the next load starts, stay as they were.
TEST_F(InputFileTest, LinesBesideTheBufferLeaveItAlone) {
  std::string content = "first\nsecond line\n" + std::string(40000, 'x') + "\ntail";
  tdosinputfile f(write("beside.pas", content));
  ASSERT_TRUE(f.open());
  f.readbuf();
  f.setpos(6);
  f.tempclose();
  ASSERT_TRUE(f.tempopen());
  f.setline(1, 0);
  f.setline(2, 6);
  f.setline(3, 18);
  const std::string before(f.buf.get(), static_cast<size_t>(f.bufsize));
  EXPECT_EQ(f.getlinestr(1), "first");
  // Line 3 runs past the buffer's end.
  EXPECT_EQ(f.getlinestr(3), std::string(255, 'x'));
  EXPECT_EQ(f.getlinestr(2), "second line");
  EXPECT_EQ(f.bufstart, 6);
  EXPECT_EQ(std::string(f.buf.get(), static_cast<size_t>(f.bufsize)), before);
  f.readbuf();
  EXPECT_EQ(f.bufstart, 6 + 32768);
  EXPECT_EQ(std::string(f.buf.get(), static_cast<size_t>(f.bufsize)), content.substr(6 + 32768));
  // A temporarily closed file keeps the position it reopens at.
  f.setpos(18);
  // The buffer now starts at 32774, so the 18 must count from the start of the file, not of the
  // buffer.
  f.tempclose();
  EXPECT_EQ(f.getlinestr(2), "second line");
  ASSERT_TRUE(f.tempopen());
  EXPECT_EQ(f.bufstart, 18);
}

TEST_F(InputFileTest, MacroTextsLiveInMemory) {
  tdosinputfile f("_Macro_.X");
  f.setmacro("abc", 3);
  EXPECT_TRUE(f.is_macro);
  EXPECT_TRUE(f.endoffile);
  EXPECT_EQ(f.bufsize, 3);
  EXPECT_EQ(f.buf[3], 0);
  EXPECT_TRUE(f.tempopen());
}

// The macro text registered between a and b keeps ref_index 0 and uses up no number, so b gets 2.
// Index 3 was not given out and yields null or an empty name.
TEST_F(InputFileTest, ManagerNumbersFilesAndSkipsMacroTexts) {
  tinputfilemanager m;
  auto* a = new tdosinputfile("/src/a.pas");
  auto* b = new tdosinputfile("/src/inc/b.inc");
  tdosinputfile macro("_Macro_.M");
  macro.setmacro("x", 1);
  m.register_file(a);
  m.register_file(&macro);
  m.register_file(b);
  EXPECT_EQ(a->ref_index, 1);
  EXPECT_EQ(b->ref_index, 2);
  EXPECT_EQ(macro.ref_index, 0);
  EXPECT_EQ(m.get_file(1), a);
  EXPECT_EQ(m.get_file_name(2), "b.inc");
  EXPECT_EQ(m.get_file_path(2), "/src/inc/");
  EXPECT_EQ(m.get_file(3), nullptr);
  EXPECT_EQ(m.get_file_name(3), "");
}
