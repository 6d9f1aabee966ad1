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
  // A closed file is opened again to read a line.
  f.close();
  EXPECT_EQ(f.getlinestr(2), "second");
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
