// The whole-program manager of a run: the empty entry and its default
// answers, the checks of the feedback-file options and the end of the run
// they force; the sections of the devirtualisation and live-symbol
// components, and the reading of nm listings.
#include "optimize/wpo.h"

#include <gtest/gtest.h>

#include "optimize/optdead.h"
#include "optimize/optvirt.h"

#include "core/globals.h"
#include "core/settings.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

// The fixture writes its input files but starts no run, so each test chooses its own options and
// calls start() itself.
class WpoTest : public testsupport::StartedRunTest {
 protected:
  void SetUp() override {
    StartedRunTest::SetUp();
    write("prog.pas", "begin end.\n");
    // An input file that exists, so that the option checks come to it.
    write("feedback.wpo", "");
  }
};

// With no feedback options the manager still exists and gives the cautious answers: a symbol
// counts as live, and a refused devirtualisation leaves the name passed by reference as it was.
// Callers may therefore ask without first checking whether any feedback was loaded.
TEST_F(WpoTest, WithoutFeedbackEverySymbolIsLiveAndNothingChanges) {
  start();
  ASSERT_NE(wpoinfomanager, nullptr);
  std::string name = "unchanged";
  EXPECT_TRUE(wpoinfomanager->symbol_live("P$PROG_$$_ANYTHING"));
  EXPECT_FALSE(wpoinfomanager->can_be_devirtualized(nullptr, nullptr, name));
  EXPECT_FALSE(wpoinfomanager->optimized_name_for_vmt(nullptr, nullptr, name));
  EXPECT_EQ(name, "unchanged");
  // The components are registered, in the order their sections are written.
  ASSERT_EQ(wpoinfomanager->component_classes.size(), 2u);
  EXPECT_EQ(wpoinfomanager->component_classes[0].sectionname, "contextinsensitive_devirtualization");
  EXPECT_EQ(wpoinfomanager->component_classes[1].sectionname, "live_symbols");
  EXPECT_EQ(wpoinfomanager->gethandlerforsection("live_symbols "), nullptr);
  wpoinfomanager->extractwpoinfofromprogram();  // no writer: nothing happens
}

// The options form two pairs: -Fw names the input that the optimisations chosen with -Ow need, and
// -FW names the output for the information gathered with -OW. Each row gives one half of a pair
// without the other and expects the message for the missing half.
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
    // Messages of the previous row must go, or said() could find an old one and hide a missing
    // message.
    captured.clear();
    EXPECT_ANY_THROW(start(c.options));
    EXPECT_TRUE(said(c.message)) << (captured.lines().empty() ? std::string("(none)")
                                                              : captured.lines().back().text);
    // The start has thrown, yet the run still has to be stopped before the next row starts
    // another. A feedback name left over from the first row could supply the input file whose
    // absence the second row tests, so both names must be empty again.
    compiler_startup().stop();
    EXPECT_EQ(wpoinfomanager, nullptr);
    EXPECT_TRUE(wpofeedbackinput.empty());
    EXPECT_TRUE(wpofeedbackoutput.empty());
  }
}

// Lines of a section, as the feedback reader hands them out.
class LinesReader : public twposectionreaderintf {
 public:
  explicit LinesReader(std::vector<std::string> l) : lines(std::move(l)) {}
  // An empty line is handed out as data with result true; only running past the last line gives
  // false, and s then keeps its old value.
  bool sectiongetnextline(std::string& s) override {
    if (next >= lines.size()) return false;
    s = lines[next++];
    return true;
  }
  std::vector<std::string> lines;
  size_t next = 0;
};

// Records a section as plain lines, the header marked with "% ", so that a test can compare the
// whole output with one vector.
class LinesWriter : public twposectionwriterintf {
 public:
  void startsection(const std::string& name) override { lines.push_back("% " + name); }
  void sectionputline(const std::string& s) override { lines.push_back(s); }
  std::vector<std::string> lines;
};

// Empty lines stay in the result because they are part of the section: one closes the entry of
// each class.
std::vector<std::string> without_comments(const std::vector<std::string>& l) {
  std::vector<std::string> r;
  for (const std::string& s : l)
    if (s.empty() || s[0] != '#') r.push_back(s);
  return r;
}

// In the section "U^" opens a unit and "TA&" a class, followed by its instantiated line. An
// optional "basevmt" introduces pairs of slot number and routine name, and an empty line ends the
// class. TB has no pairs, so its empty line follows the flag directly.
TEST(DevirtSection, ReadsUnitsClassesAndSlotsAndWritesThemBack) {
  const std::vector<std::string> section = {
      "U^",     "TA&", "0", "basevmt", "3", "U$_$TB_$__$$_M", "40", "ZRK_ABSTRACTERROR", "",
      "TB&",    "1",   "",  "V^",      "OUTER.INNER&",      "01", "",
  };
  tprogdevirtinfo info;
  LinesReader reader(section);
  info.loadfromwpofilesection(reader);
  ASSERT_EQ(info.units.size(), 2u);
  tclassdevirtinfo* a = info.findunit("U")->findclass("TA");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->instantiated);
  // Slot 3 grows the list to 13 elements, slot 40 to 50.
  EXPECT_EQ(a->static_names.size(), 50u);
  std::string name;
  EXPECT_TRUE(a->isstaticvmtentry(3, name));
  EXPECT_EQ(name, "U$_$TB_$__$$_M");
  EXPECT_TRUE(a->isstaticvmtentry(40, name));
  EXPECT_EQ(name, "ZRK_ABSTRACTERROR");
  // Slot 4 lies inside the list of 50 but was never given a name, and slot 60 lies beyond its end;
  // both must answer false.
  EXPECT_FALSE(a->isstaticvmtentry(4, name));
  EXPECT_FALSE(a->isstaticvmtentry(60, name));
  EXPECT_TRUE(info.findunit("U")->findclass("TB")->instantiated);
  // Only the exact line 1 means instantiated.
  EXPECT_FALSE(info.findunit("V")->findclass("OUTER.INNER")->instantiated);

  LinesWriter writer;
  info.storewpofilesection(writer);
  // The size is asserted first because the fixed indices up to 30 are read below.
  ASSERT_GT(writer.lines.size(), 31u);
  EXPECT_EQ(writer.lines[0], "% contextinsensitive_devirtualization");
  EXPECT_EQ(writer.lines[1], "# section format:");
  EXPECT_EQ(writer.lines[30], "#");
  std::vector<std::string> expected = {"% contextinsensitive_devirtualization"};
  expected.insert(expected.end(), section.begin(), section.end());
  // The header and 16 section lines make 17, so this is index 15, the "01" of OUTER.INNER. It is
  // the one line that does not come back as it was read.
  expected[expected.size() - 2] = "0";  // written as read: not instantiated
  EXPECT_EQ(without_comments(writer.lines), expected);
}

// An empty store leaves out even the format comments that otherwise follow the header.
TEST(DevirtSection, WithoutUnitsOnlyTheHeaderIsWritten) {
  tprogdevirtinfo info;
  LinesWriter writer;
  info.storewpofilesection(writer);
  EXPECT_EQ(writer.lines, std::vector<std::string>{"% contextinsensitive_devirtualization"});
  std::string name = "kept";
  EXPECT_FALSE(info.staticnameforcallingvirtualmethod(nullptr, nullptr, name));
  EXPECT_EQ(name, "kept");
}

// Unlike in the devirtualisation section, an empty line ends nothing here: it is stored as a name,
// can be found again and is written back in its place.
TEST(LiveSymbols, EveryLineIsANameAndTheSectionKeepsTheOrder) {
  twpodeadcodeinfo info;
  LinesReader reader({"P$P_$$_main", "", "_start"});
  info.loadfromwpofilesection(reader);
  EXPECT_TRUE(info.symbolinfinalbinary("P$P_$$_main"));
  EXPECT_TRUE(info.symbolinfinalbinary(""));
  EXPECT_FALSE(info.symbolinfinalbinary("P$P_$$_UNUSED"));
  LinesWriter writer;
  info.storewpofilesection(writer);
  const std::vector<std::string> expected = {"% live_symbols",
                                             "# section format:",
                                             "# symbol1_that_is_live",
                                             "# symbol2_that_is_live",
                                             "# ...",
                                             "#",
                                             "P$P_$$_main",
                                             "",
                                             "_start"};
  EXPECT_EQ(writer.lines, expected);
}

class NmListing : public WpoTest {};

TEST_F(NmListing, CodeSymbolsAreTakenFromTheNameColumn) {
  start();
  twpodeadcodeinfofromexternallinker info;
  // The columns a first line "0000000000401000 T _main" gives.
  info.typecolumn = 18;
  info.namecolumn = 20;
  EXPECT_TRUE(info.parselinenm("0000000000401000 T _main"));
  EXPECT_TRUE(info.parselinenm("0000000000401010 t local_code"));
  // The result tells whether the line could be read, not whether it gave a name: the data symbol
  // returns true but is absent from names.
  EXPECT_TRUE(info.parselinenm("0000000000402000 D data_symbol"));
  EXPECT_EQ(info.names, (std::vector<std::string>{"_main", "local_code"}));
  // This line has only 10 characters and ends before the type column at 18, so it is an error
  // rather than a symbol to skip.
  EXPECT_FALSE(info.parselinenm("00000000 T"));
  EXPECT_TRUE(said("Error during reading symbol liveness information produced by \"nm\""));
}

TEST_F(NmListing, ObjdumpLinesNameFunctionsInText) {
  start();
  twpodeadcodeinfofromexternallinker info;
  const std::string first = "0000000000401000 g     F .text\t0000000000000010 main";
  // find() gives the 0-based index of the blank before the F, here 22. One step reaches the letter
  // and another turns the index into a column counted from 1, giving 24; the name column comes out
  // as 49 in the same way.
  info.typecolumn = static_cast<int32_t>(first.find(" F .text")) + 2;
  info.namecolumn = static_cast<int32_t>(first.rfind(' ')) + 2;
  EXPECT_TRUE(info.parselineobjdump(first));
  EXPECT_TRUE(info.parselineobjdump(""));
  EXPECT_TRUE(info.parselineobjdump("0000000000402000 g     O .data\t0000000000000008 value"));
  EXPECT_EQ(info.names, std::vector<std::string>{"main"});
}

TEST_F(WpoTest, LiveSymbolsAnswerOnlyWhenLivenessIsPerformed) {
  // The header has no blank after the percent sign here, while the second file below has one; both
  // forms are used as input.
  write("fb.wpo", "%live_symbols\n# a comment inside the section\nP$PROG_$$_main\n\n");
  start("-Owsymbolliveness -Fw" + path("fb.wpo"));
  // The queries read the settings a compilation starts from.
  current_settings = init_settings;
  EXPECT_TRUE(wpoinfomanager->symbol_live("P$PROG_$$_main"));
  EXPECT_FALSE(wpoinfomanager->symbol_live("P$PROG_$$_GONE"));
  std::string name;
  EXPECT_FALSE(wpoinfomanager->can_be_devirtualized(nullptr, nullptr, name));
  // The first run must end before the second start, which reads another feedback file with other
  // options.
  compiler_startup().stop();
  // Not performed: the section is skipped and everything counts as live.
  write("both.wpo", "% contextinsensitive_devirtualization\n% live_symbols\nP$PROG_$$_main\n");
  start("-Owdevirtcalls -Fw" + path("both.wpo"));
  current_settings = init_settings;
  // The file lists only the main symbol, and the same question was answered false in the first
  // run. True here shows that the list was not consulted.
  EXPECT_TRUE(wpoinfomanager->symbol_live("P$PROG_$$_GONE"));
}

}  // namespace
