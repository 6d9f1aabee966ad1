/*
 * Checks a numbered message table at three levels: small text blocks built in memory, message
 * files loaded from disk, and the built-in catalogue itself. A number is a group times 1000 plus
 * an index, and the table keeps a text and a state byte per number. Tests create a table with
 * init, fill it through loadintern or loadextern, then read it back with get, getstatebyte,
 * codepage and internal_text. The file tests also compare what loading prints, and expect a
 * rejected file to leave the earlier texts and code page in place. The catalogue tests split the
 * raw block by hand, so that a fault in the table's own index cannot hide one in the text.
 */
#include "support/testsupport.h"
#include "core/cmsgs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "core/cutils.h"

using namespace zrk;
namespace fs = std::filesystem;

namespace {

// Copies msggroupcount values out of the array, because init returns null unless it gets exactly
// one maximum per group.
std::vector<int32_t> builtin_maxima() { return std::vector<int32_t>(msgidxmax, msgidxmax + msggroupcount); }

// init only sets up groups and states; before loadintern has indexed a text block, get answers
// "msg nr N" for any number.
std::unique_ptr<TMessage> builtin_table() {
  auto m = TMessage::init(msggroupcount, builtin_maxima());
  m->loadintern(msgtxt, msgtxtsize, msgtxtcodepage);
  return m;
}

// A table over a text block of the test's own, in which "|" stands for NUL.
struct OwnText {
  // Declared before table, so the table is destroyed first and never outlives the block it was
  // loaded from.
  std::string text;
  std::unique_ptr<TMessage> table;
  explicit OwnText(std::string t) : text(std::move(t)) {
    // Must run before loadintern, which finds entries by their NUL. The size passed below counts
    // the embedded NULs, so a last entry written without "|" reaches the table unterminated.
    for (char& c : text)
      if (c == '|') c = '\0';
    table = TMessage::init(msggroupcount, builtin_maxima());
    table->loadintern(text.data(), text.size(), 0);
  }
};

// Message files are written to a directory of their own per test.
class MessageFile : public ::testing::Test {
 protected:
  // Each test starts with the built-in texts loaded, so a file is read on top of them and a failed
  // load has something to fall back on.
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("cmsgs");
    table_ = builtin_table();
  }
  void TearDown() override {
    // With an error_code, remove_all reports failure without throwing, so a directory that cannot
    // be removed does not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& contents) {
    std::string path = (dir_ / name).string();
    // Binary mode keeps "\r\n" and single bytes such as E9 exactly as given. The temporary stream
    // is closed at the end of this statement, so the file is complete before its path is handed
    // out.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // Runs loadextern and returns what it printed on standard output.
  std::string load(const std::string& path, bool& ok) {
    std::ostringstream captured;
    // Swaps the buffer behind std::cout. The old one has to be put back before captured goes out
    // of scope, or std::cout would keep writing to a destroyed buffer.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    ok = table_->loadextern(path);
    std::cout.rdbuf(old);
    return captured.str();
  }
  fs::path dir_;
  std::unique_ptr<TMessage> table_;
};

}  // namespace

TEST(MessageTable, InitNeedsOneMaximumPerGroup) {
  EXPECT_EQ(TMessage::init(20, std::vector<int32_t>(19, 10)), nullptr);
  EXPECT_EQ(TMessage::init(2, std::vector<int32_t>(3, 10)), nullptr);
  auto m = TMessage::init(2, {5, 7});
  ASSERT_NE(m, nullptr);
  // A maximum is a count, not the last index: with 5 for group 1 the indexes run from 0 to 4, so
  // 1004 has a state and 1005 has none. The 7 of group 2 makes 2006 its last number.
  EXPECT_EQ(m->getstatebyte(1004), 0x11);
  EXPECT_EQ(m->getstatebyte(1005), 0);
  EXPECT_EQ(m->getstatebyte(2006), 0x11);
  EXPECT_EQ(m->get(1000, {}), "msg nr 1000");
}

TEST(MessageTable, UnknownNumbersGiveMsgNr) {
  auto m = builtin_table();
  // Group 4 exists, but index 711 lies beyond its maximum of 130.
  EXPECT_EQ(m->get(4711, {}), "msg nr 4711");
  // Groups are counted from 1, so 0 belongs to no group; negative numbers must be turned away as
  // well and not used as an index.
  EXPECT_EQ(m->get(0, {}), "msg nr 0");
  EXPECT_EQ(m->get(-3, {}), "msg nr -3");
  EXPECT_EQ(m->get(21000, {}), "msg nr 21000");
  EXPECT_EQ(m->get(14000, {}), "msg nr 14000");  // in range, but without an entry
}

TEST(MessageTable, GetKeepsKindLettersAndReplacesArguments) {
  auto m = builtin_table();
  // The kind letters stay in front; the message front end strips them.
  EXPECT_EQ(m->get(1000, {"x"}), "T_Compiler: x");
  // The stored text is "I_$1 lines compiled, $2 sec$3"; the empty third argument leaves nothing
  // after "sec".
  EXPECT_EQ(m->get(1008, {"12", "0.3", ""}), "I_12 lines compiled, 0.3 sec");
  EXPECT_TRUE(m->internal_text());
  EXPECT_EQ(m->codepage(), 20127);
}

TEST(MessageTable, ArgumentReplacementRules) {
  OwnText t("01001_E_a$1b|01002_E_$0 $$1 $a $|01003_E_$2$1$9|01004_E_[$1]|");
  TMessage& m = *t.table;
  EXPECT_EQ(m.get(1001, {"X"}), "E_aXb");
  // In "$$1" the first "$" is followed by no digit and stays, then "$1" becomes X, which gives
  // "$X". A "$" at the very end of the text also stays.
  EXPECT_EQ(m.get(1002, {"X"}), "E_$0 $X $a $");            // only $1..$9 are placeholders
  EXPECT_EQ(m.get(1003, {"one", "two"}), "E_twoone");       // a missing argument is empty
  EXPECT_EQ(m.get(1004, {"$2 and $1"}), "E_[$2 and $1]");   // replacements are not rescanned
}

TEST(MessageTable, IndexSkipsForeignEntriesAndLaterEntriesWin) {
  // Group 0 and group 99 are outside the table, and "0100" is too short to hold a five-digit
  // number and its underscore. Such entries are passed over without stopping the scan, so the
  // second 01001 is still reached and replaces the first.
  OwnText t("01001_E_first|00005_E_group zero|99999_E_far away|01001_W_second|0100|01002_E_unterminated");
  TMessage& m = *t.table;
  EXPECT_EQ(m.get(1001, {}), "W_second");
  EXPECT_EQ(m.get(5, {}), "msg nr 5");
  EXPECT_EQ(m.get(99999, {}), "msg nr 99999");
  EXPECT_EQ(m.get(1002, {}), "msg nr 1002");  // an entry without its NUL is ignored
}

TEST(MessageTable, HyphenEntriesStartOffByDefault) {
  auto m = builtin_table();
  for (int nr : {4106, 4107, 4116}) {
    // The low four bits hold the current state and the high four bits the default. A hyphen after
    // the number switches both off, giving 0x22 where an ordinary entry has 0x11.
    EXPECT_EQ(m->getstatebyte(nr), 0x22) << nr;
    EXPECT_EQ(m->get(nr, {"a", "b"}).substr(0, 2), "W_") << nr;  // the hyphen is consumed
  }
  EXPECT_EQ(m->getstatebyte(4105), 0x11);
  ASSERT_TRUE(m->setverbosity(4106, ms_on));
  EXPECT_EQ(m->getstate(4106), ms_on);
  // The default of 4106 is off, so a reset undoes the switch to ms_on made above.
  m->resetstates();
  EXPECT_EQ(m->getstate(4106), ms_off);
  // Building the index again never turns a state back on.
  m->loadintern(msgtxt, msgtxtsize, msgtxtcodepage);
  EXPECT_EQ(m->getstatebyte(4106), 0x22);
}

TEST(MessageTable, SetVerbosityCurrentStateVersusDefault) {
  auto m = builtin_table();
  ASSERT_TRUE(m->setverbosity(5024, ms_off));
  // A plain state changes the low half alone: 0x11 becomes 0x12, and resetstates copies the
  // untouched default back to give 0x11 again.
  EXPECT_EQ(m->getstatebyte(5024), 0x12);
  m->resetstates();
  EXPECT_EQ(m->getstatebyte(5024), 0x11);

  // A value with its high half filled sets the default too, so this one survives a reset, unlike
  // the plain ms_off above.
  ASSERT_TRUE(m->setverbosity(5024, 0x22));
  m->resetstates();
  EXPECT_EQ(m->getstatebyte(5024), 0x22);
  ASSERT_TRUE(m->setverbosity(5024, ms_error));
  // The low half takes the error state while the default stays off, so the next reset leads to
  // 0x22 and not to 0x11.
  EXPECT_EQ(m->getstatebyte(5024), 0x23);
  m->resetstates();
  EXPECT_EQ(m->getstatebyte(5024), 0x22);
}

TEST(MessageTable, SetVerbosityChecksTheBounds) {
  auto m = builtin_table();
  // 1028 and 14001 lie one past the last index of their groups, while 0, 999 and -1000 have no
  // valid group. A refused number returns false.
  for (int nr : {0, 999, -1000, 4711, 1028, 21000, 14001}) EXPECT_FALSE(m->setverbosity(nr, ms_off)) << nr;
  EXPECT_TRUE(m->setverbosity(1027, ms_off));   // the last index of group 1
  EXPECT_TRUE(m->setverbosity(14000, ms_off));  // in range, though without text
  EXPECT_EQ(m->getstate(14000), ms_off);
}

TEST(GetMsgLine, WalksTheLinesOfAText) {
  const char* text = "one\n\ntwo\nthree";
  // getmsgline takes the cursor by reference, moves it past the line it returns and sets it to
  // null once the text is used up. Null is therefore the end mark, as an empty string may just be
  // an empty line.
  const char* p = text;
  EXPECT_EQ(getmsgline(p), "one");
  EXPECT_EQ(getmsgline(p), "");
  EXPECT_EQ(getmsgline(p), "two");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(getmsgline(p), "three");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(getmsgline(p), "");  // a finished cursor stays finished
  EXPECT_EQ(p, nullptr);

  // A final newline ends the last line and does not start another, so the cursor is null right
  // after "last".
  const char* trailing = "last\n";
  p = trailing;
  EXPECT_EQ(getmsgline(p), "last");
  EXPECT_EQ(p, nullptr);

  // An empty text still yields one empty line before the cursor turns null.
  const char* empty = "";
  p = empty;
  EXPECT_EQ(getmsgline(p), "");
  EXPECT_EQ(p, nullptr);
}

TEST(GetMsgLine, LongLinesComeInPiecesOf255) {
  // Of the 300 characters the first call returns 255 and the second the other 45, so nothing is
  // lost here. The message file reader differs: it drops what goes beyond 255.
  std::string text = std::string(300, 'x') + "\nend";
  const char* p = text.c_str();
  EXPECT_EQ(getmsgline(p), std::string(255, 'x'));
  EXPECT_EQ(getmsgline(p), std::string(45, 'x'));
  EXPECT_EQ(getmsgline(p), "end");
  EXPECT_EQ(p, nullptr);
}

TEST_F(MessageFile, FileWithOneEntryKeepsTheOtherBuiltInTexts) {
  // Empty lines and lines starting with "#", "%" or ";" are skipped. The number picks the entry to
  // replace; other tests use names such as "x" for the same 01000.
  std::string path = write("one.msg", "# a translation\n\n% more comment\n; and more\ngeneral_t_compiler=01000_T_Kompilierer: $1\n");
  bool ok;
  EXPECT_EQ(load(path, ok), "");
  ASSERT_TRUE(ok);
  // Turns false as soon as a file is loaded, even though most texts still come from the built-in
  // block.
  EXPECT_FALSE(table_->internal_text());
  EXPECT_EQ(table_->codepage(), 0);  // no code-page line: the default code page
  EXPECT_EQ(table_->get(1000, {"x"}), "T_Kompilierer: x");
  // 1008 is not in the file, so its built-in text shows through.
  EXPECT_EQ(table_->get(1008, {"1", "2", ""}), "I_1 lines compiled, 2 sec");
  EXPECT_EQ(table_->getstatebyte(4106), 0x22);
}

TEST_F(MessageFile, BadLinesAreAllReportedAndRejectTheWholeFile) {
  std::string path = write("bad.msg",
                           "general_t_compiler=01000_T_replaced\n"
                           "# fine\n"
                           "four=0100_T_four digits\n"
                           "six=010000_T_six digits\n"
                           "letters=T_no number\n"
                           "there is no equals sign\n"
                           "last=01001_T_fine\n");
  bool ok;
  std::string out = load(path, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "*** QMC, file " + path + ", error in line 3: number length is not 5\n"
            "*** QMC, file " + path + ", error in line 4: number length is not 5\n"
            "*** QMC, file " + path + ", error in line 5: no number found\n"
            "*** QMC, file " + path + ", error in line 6: no = found\n");
  EXPECT_TRUE(table_->internal_text());
  EXPECT_EQ(table_->get(1000, {"x"}), "T_Compiler: x");
}

TEST_F(MessageFile, UnclosedMultiLineEntry) {
  std::string path = write("open.msg", "help=11025_[\n**0*_first row\n**1a_second row\n");
  bool ok;
  EXPECT_EQ(load(path, ok), "*** QMC, file " + path + ", error in line 3: still in multiline mode\n");
  EXPECT_FALSE(ok);
}

TEST_F(MessageFile, MultiLineEntries) {
  // "[" after the number opens an entry and a line with just "]" closes it. Lines between are
  // taken as they are, including comments, empty lines and lines that look like entries.
  std::string path = write("multi.msg",
                           "help=11025_[\n"
                           "**0*_first row\n"
                           "# not a comment here\n"
                           "\n"
                           "x=01000_not an entry either\n"
                           "]\n"
                           "empty=11024_[\n"
                           "]\n"
                           "after=01001_T_after: $1\n");
  bool ok;
  EXPECT_EQ(load(path, ok), "");
  ASSERT_TRUE(ok);
  // Lines are joined by newlines with none after the last, so the closing "]" leaves no trace in
  // the text.
  EXPECT_EQ(table_->get(11025, {}), "**0*_first row\n# not a comment here\n\nx=01000_not an entry either");
  EXPECT_EQ(table_->get(11024, {}), "");
  EXPECT_EQ(table_->get(1001, {"y"}), "T_after: y");
  // The "x=01000_" line inside the help entry was text, so number 1000 keeps its built-in wording.
  EXPECT_EQ(table_->get(1000, {"x"}), "T_Compiler: x");
}

TEST_F(MessageFile, CodePageLine) {
  bool ok;
  EXPECT_EQ(load(write("cp.msg", "# CodePage 1252\nx=01000_T_a\n"), ok), "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(table_->codepage(), 1252);
  // "# CodePage " alone is a plain comment.
  EXPECT_EQ(load(write("short.msg", "# CodePage \nx=01000_T_a\n"), ok), "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(table_->codepage(), 0);

  // Brings back the built-in texts and code page 20127, so the checks in the loop can tell that a
  // rejected file changed neither.
  table_->loadintern(msgtxt, msgtxtsize, msgtxtcodepage);
  // Covers letters, a trailing letter, a number that is too large and a negative one. The line is
  // placed after an entry to show that it is recognised there too.
  for (const char* bad : {"# CodePage abc", "# CodePage 12x", "# CodePage 70000", "# CodePage -1"}) {
    std::string path = write("badcp.msg", std::string("x=01000_T_a\n") + bad + "\n");
    EXPECT_EQ(load(path, ok), "*** QMC, file " + path + ", error in line 2: invalid code page\n") << bad;
    EXPECT_FALSE(ok);
    EXPECT_EQ(table_->codepage(), 20127);
    EXPECT_EQ(table_->get(1000, {"x"}), "T_Compiler: x");
  }
}

TEST_F(MessageFile, TextsOfAnotherCodePageAreShownInTheCodePageOfTheRun) {
  bool ok;
  // A Latin-1 file: e with acute accent is the byte E9.
  load(write("latin1.msg", "# CodePage 28591\nx=01000_T_caf\xE9 $1\n"), ok);
  ASSERT_TRUE(ok);
  // The single byte E9 comes back as C3 A9, the UTF-8 form of the same letter, and the argument is
  // put in after it as usual.
  EXPECT_EQ(table_->get(1000, {"x"}), "T_caf\xC3\xA9 x");
}

TEST_F(MessageFile, HyphenInFileAndSecondFileReplacesTheFirst) {
  bool ok;
  load(write("first.msg", "a=01000_-T_first\nb=01001_T_only in first\n"), ok);
  ASSERT_TRUE(ok);
  // The hyphen works in a file as in the built-in block: state and default are both off, and the
  // text is returned without it.
  EXPECT_EQ(table_->getstatebyte(1000), 0x22);
  EXPECT_EQ(table_->get(1000, {}), "T_first");
  // A file after a file: the index starts empty, so numbers that only the
  // first file defined are gone.
  load(write("second.msg", "a=01000_T_second\n"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(table_->get(1000, {}), "T_second");
  EXPECT_EQ(table_->get(1001, {}), "msg nr 1001");
  // The built-in texts are gone as well. They show through the first file loaded over them, but
  // not through a file that follows another file.
  EXPECT_EQ(table_->get(1008, {}), "msg nr 1008");
}

TEST_F(MessageFile, LineEndsAndLongLines) {
  bool ok;
  std::string longtext(300, 'y');
  // Covers three line ends: "\r\n", whose "\r" must not end up in the text, an overlong line, and
  // a last line with no newline at all.
  load(write("crlf.msg", "a=01000_T_crlf\r\nb=01001_T_" + longtext + "\r\nc=01002_T_no final line end"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(table_->get(1000, {}), "T_crlf");
  // A line keeps at most 255 characters: "b=01001_T_" and 245 of the y's.
  EXPECT_EQ(table_->get(1001, {}), "T_" + std::string(245, 'y'));
  EXPECT_EQ(table_->get(1002, {}), "T_no final line end");
}

TEST_F(MessageFile, LinesBeyondTheReadersBoundRejectTheFile) {
  bool ok;
  // A line just at the bound is cut to 255 characters like any long one.
  const std::string atbound = "b=01001_T_" + std::string(max_text_line - 10, 'y');
  load(write("bound.msg", "a=01000_T_first\n" + atbound + "\n"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(table_->get(1001, {}), "T_" + std::string(245, 'y'));
  // The load above replaced the built-in texts, so a new table is needed for the internal_text
  // check after the failure.
  table_ = builtin_table();
  const std::string path = write("over.msg", "a=01000_T_first\n" + atbound + "z\nc=01002_T_x\n");
  EXPECT_EQ(load(path, ok), "*** QMC, file " + path + ", error in line 2: line longer than 65536 characters\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(table_->internal_text());
  EXPECT_EQ(table_->get(1000, {"x"}), "T_Compiler: x");
}

TEST_F(MessageFile, MissingFileOrDirectory) {
  bool ok;
  std::string missing = (dir_ / "none.msg").string();
  EXPECT_EQ(load(missing, ok), "*** QMC, can not open message file " + missing + "\n");
  EXPECT_FALSE(ok);
  // A directory must be refused with the same message as a missing file, not read as an empty one.
  EXPECT_EQ(load(dir_.string(), ok), "*** QMC, can not open message file " + dir_.string() + "\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(table_->internal_text());
}

// ---- The built-in catalogue -------------------------------------------------

namespace {

// One entry taken apart: off is set by a leading hyphen, and kind stays empty when no underscore
// follows closely enough to end it.
struct CatalogueEntry {
  int number;
  bool off;
  std::string kind;
  std::string text;
};

// Splits msgtxt into its entries; reports malformed ones as failures.
std::vector<CatalogueEntry> catalogue_entries() {
  std::vector<CatalogueEntry> v;
  const char* p = msgtxt;
  const char* end = msgtxt + msgtxtsize;
  while (p < end) {
    // Reads up to the next NUL and then steps over it, so this relies on the block ending in NUL,
    // which EntriesAreWellFormed checks.
    std::string e(p);
    p += e.size() + 1;
    // Requires five digits and then an underscore. The length is tested first, so e[5] is read
    // only when it exists.
    if (e.size() < 6 || e[5] != '_' || e.find_first_not_of("0123456789") != 5) {
      ADD_FAILURE() << "malformed entry: " << e;
      continue;
    }
    CatalogueEntry c{std::stoi(e.substr(0, 5)), false, "", e.substr(6)};
    if (!c.text.empty() && c.text[0] == '-') {
      c.off = true;
      c.text.erase(0, 1);
    }
    size_t us = c.text.find('_');
    // A later underscore belongs to the text. "F_Compilation aborted" splits into kind "F" and its
    // text, while the help entry 11025 begins with "F*0*_" and would give "F*0*" as its kind.
    if (us != std::string::npos && us <= 5) {
      c.kind = c.text.substr(0, us);
      c.text.erase(0, us + 1);
    }
    v.push_back(c);
  }
  return v;
}

}  // namespace

TEST(BuiltinCatalogue, EntriesAreWellFormed) {
  ASSERT_GT(msgtxtsize, 0u);
  EXPECT_EQ(msgtxt[msgtxtsize - 1], '\0');
  const std::set<std::string> kinds = {"E", "W", "F", "U", "H", "N", "I", "D",
                                       "T", "X", "O", "C", "CL", "DL", "UL", "TL"};
  // These hold plain text without kind letters, such as "bytes code" for 1019 and the logo for
  // 11023.
  const std::set<int> nokind = {1019, 1020, 11023, 11024};
  std::set<int> seen;
  int last = 0;
  for (const CatalogueEntry& e : catalogue_entries()) {
    int group = e.number / 1000, index = e.number % 1000;
    // The group is checked before it is used as an index into msgidxmax, which starts with group 1
    // at position 0.
    EXPECT_TRUE(group >= 1 && group <= msggroupcount && index < msgidxmax[group - 1]) << e.number;
    EXPECT_TRUE(seen.insert(e.number).second) << "twice: " << e.number;
    EXPECT_GT(e.number, last) << "out of order: " << e.number;
    last = e.number;
    if (nokind.count(e.number)) {
      EXPECT_EQ(e.kind, "") << e.number;
    } else if (e.number != 11025) {
      EXPECT_TRUE(kinds.count(e.kind)) << e.number << " has kind letters \"" << e.kind << "\"";
      EXPECT_FALSE(e.text.empty()) << e.number;
    }
    EXPECT_EQ(e.off, e.number == 4106 || e.number == 4107 || e.number == 4116) << e.number;
    if (e.off) {
      EXPECT_EQ(e.kind, "W") << e.number;
    }
  }
  // A floor on the number of entries; without it an almost empty catalogue would pass the loop
  // above.
  EXPECT_GT(seen.size(), 900u);
}

TEST(BuiltinCatalogue, ImportantTexts) {
  auto m = builtin_table();
  // Replacements are not scanned again, so passing "$1", "$2" and "$3" returns the stored text
  // with its placeholders visible.
  EXPECT_EQ(m->get(1008, {"$1", "$2", "$3"}), "I_$1 lines compiled, $2 sec$3");
  EXPECT_EQ(m->get(1018, {}), "F_Compilation aborted");
  EXPECT_EQ(m->get(1019, {}), "bytes code");
  EXPECT_EQ(m->get(1020, {}), "bytes data");
  EXPECT_EQ(m->get(1026, {}), "E_Compilation raised exception internally");
  EXPECT_EQ(m->get(10026, {"3"}), "F_There were 3 errors compiling module, stopping");
  EXPECT_EQ(m->get(11000, {"zrk"}), "O_zrk [options] <inputfile> [options]");
  EXPECT_EQ(m->get(11006, {"-ix"}), "E_Illegal parameter: -ix");
  EXPECT_EQ(m->get(11029, {}), "O_*** press enter ***");
  const char* prefixes[] = {"I_Fatal:", "I_Error:", "I_Warning:", "I_Note:", "I_Hint:"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m->get(1012 + i, {}), prefixes[i]);

  // The text is kept in a named string because the cursor p points into it.
  std::string logo = m->get(11023, {});
  const char* p = logo.c_str();
  EXPECT_EQ(getmsgline(p), "Kelvane Compiler version $ZRKFULLVERSION [$ZRKDATE] for $ZRKCPU");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(getmsgline(p).empty());
  EXPECT_EQ(p, nullptr);  // two lines

  std::string info = m->get(11024, {});
  p = info.c_str();
  EXPECT_EQ(getmsgline(p), "Kelvane Compiler version $ZRKVERSION");
  EXPECT_NE(info.find("\n  $OSTARGETS\n"), std::string::npos);
  // "$\\n" is a dollar sign, a backslash and the letter n in the text itself, not a line break.
  // get leaves it alone, as it does "$OSTARGETS", because no digit from 1 to 9 follows the "$".
  EXPECT_NE(info.find("\nSupported Microcontroller types:$\\n  $CONTROLLERTYPES$\\n\n"), std::string::npos);
}

TEST(BuiltinCatalogue, HelpRows) {
  auto m = builtin_table();
  std::string help = m->get(11025, {});
  const char* p = help.c_str();
  EXPECT_EQ(getmsgline(p), "F*0*_Only options valid for the default or selected platform are listed.");
  EXPECT_EQ(getmsgline(p), "**0*_Put + after a boolean switch option to enable it, - to disable it.");
  int shown = 0, fmarked = 0;
  std::map<std::string, int> options;
  while (p) {
    std::string row = getmsgline(p);
    // A row is two marker characters, a digit from 0 to 3, the option and an underscore. In
    // "**2Ch<n>[,m]_<n> bytes" the option starts at position 3 and is "Ch<n>[,m]". The underscore
    // at 4 or later means the option has at least one character.
    ASSERT_GE(row.size(), 5u) << row;
    ASSERT_TRUE(row[2] >= '0' && row[2] <= '3') << row;
    size_t us = row.find('_');
    ASSERT_NE(us, std::string::npos) << row;
    ASSERT_GE(us, 4u) << row;
    bool target_shown = row[1] == '*' || row[1] == 'L' || row[1] == 'g';
    if ((row[0] == '*' || row[0] == 'a') && target_shown) ++shown;
    if (row[0] == 'F' && target_shown) ++fmarked;
    ++options[row.substr(3, us - 3)];
  }
  // The two rows read above: one "F" row and one shown row.
  EXPECT_EQ(shown + 1, 232);
  EXPECT_EQ(fmarked + 1, 7);
  // Looking up a missing option creates it with count 0, so this fails both for an option that is
  // absent and for one listed twice.
  for (const char* opt : {"@<x>", "a5", "Ch<n>[,m]", "CPPACKSET=<y>", "Fr<x>", "godwarfsets", "iTP", "Mdelphiunicode",
                          "Se<x>", "SIcorba", "sT", "Twin64", "v<x>", "WP<x>", "XX", "?", "h"})
    EXPECT_EQ(options[opt], 1) << opt;
  EXPECT_NE(help.find("\n**2Ch<n>[,m]_<n> bytes min heap size (between 1023 and 67107840) and optionally [m] max heap size\n"),
            std::string::npos);
  EXPECT_NE(help.find("\n**2*_e : Show errors (default)       0 : Show nothing (except errors)\n"), std::string::npos);
  EXPECT_NE(help.find("\n*L2ap_"), std::string::npos);
  EXPECT_NE(help.find("\na*2Tlinux_"), std::string::npos);
  EXPECT_EQ(help.substr(help.rfind('\n') + 1), "**1h_Shows this help without waiting");
}

TEST(BuiltinCatalogue, MessageFileReaderAgreesWithTheGenerator) {
  // The catalogue's source read as a message file gives the same table.
  std::string path = std::string(ZRK_TEST_SOURCE_DIR) + "/../src/core/msg/zrkmsg.msg";
  auto builtin = builtin_table();
  // Left without built-in texts on purpose: a number missing from the file then gives "msg nr N"
  // and cannot borrow the text it is compared with.
  auto fromfile = TMessage::init(msggroupcount, builtin_maxima());
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  bool ok = fromfile->loadextern(path);
  std::cout.rdbuf(old);
  ASSERT_TRUE(ok) << captured.str();
  // This value has to come from a code page line in the file, since a file without one reports 0.
  EXPECT_EQ(fromfile->codepage(), 20127);
  for (const CatalogueEntry& e : catalogue_entries())
    EXPECT_EQ(fromfile->get(e.number, {}), builtin->get(e.number, {})) << e.number;
}
