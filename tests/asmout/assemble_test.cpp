/*
 * Checks how assembler text is buffered, written to disk and handed to an external assembler, and
 * what is left behind when a step fails. Most tests go through AssembleTest: start_with begins a
 * run and makes a module current, assemble puts a fixed-text writer into the registry slot of the
 * selected target and calls generateasm. The tests then look at the files in their directory, the
 * captured messages, the error count and the recorded script. Others build a ttextwriter
 * themselves and drive its output file by hand. In both cases the run has to be started first,
 * because target_asm and the file names come from it.
 */
#include "asmout/assemble.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "asmlist/aasmdata.h"
#include "core/globals.h"
#include "link/cscript.h"
#include "modules/fmodule.h"
#include "support/startedcompiler.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {
// Stands for a writer class; only its address is used.
std::unique_ptr<TAssembler> fake_writer(const tasminfo&, bool) { std::abort(); }
}  // namespace

TEST(AssemblerRegistry, DuplicateRegistrationWarnsAndKeepsTheLaterRecordAndClass) {
  testsupport::StartedCompiler started("registrations");
  // Copies the registered record and changes just asmbin, so the registration meets the same slot
  // and the new record can be told from the old one.
  tasminfo info = *asminfos[as_gas];
  info.asmbin = "other-as";
  testing::internal::CaptureStdout();
  registerassembler(info, fake_writer);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Assembler is already registered!\n");
  EXPECT_EQ(asminfos[as_gas]->asmbin, "other-as");
  EXPECT_EQ(CAssembler[as_gas], &fake_writer);
}

// ---------------------------------------------------------------------------
// The assembler output file and the external assembler.

namespace {

using Lines = std::vector<std::string>;

// Prints a fixed text as the module's lists.
class ttextwriter : public TExternalAssembler {
 public:
  using TExternalAssembler::TExternalAssembler;
  // Adds nothing to the text, not even a line end, so a test can compare the assembler file byte
  // for byte.
  void writeasmlist() override { writer->asmwrite(text); }
  std::string text = "\t.text\n";
};

// Passes the text to make_textwriter, whose signature is fixed by the CAssembler table and has no
// room for it. It must be set before generateasm creates the writer, which takes its own copy.
std::string text_for_next_writer;
std::unique_ptr<TAssembler> make_textwriter(const tasminfo& info, bool smart) {
  auto w = std::make_unique<ttextwriter>(info, smart);
  w->text = text_for_next_writer;
  return w;
}

class AssembleTest : public testsupport::StartedRunTest {
 protected:
  // Starts the run with the fake assembler x-as in the tools directory and
  // makes a module current.
  void start_with(const std::string& options, int asexit = 0) {
    // The fake tool notes its arguments in x-as.args and ends with asexit, so a missing x-as.args
    // means that no assembler was run.
    fake_tool("x-as", asexit);
    // The prefix x- and the tools directory together lead the assembler search to tools/x-as. A
    // test may call start_with again for other options; module_ then points to the newest module.
    start("-XPx- -FD" + tooldir() + " " + options);
    module_ = new tmodule(nullptr, "Mod", path("mod.pas"), true);
    module_->setmodulename("Mod");
    module_->output_stem = "mod";
    addloadedunit(module_);
    set_current_module(module_);
  }
  // Writes and assembles the current module with a text writer.
  void assemble(const std::string& text = "\t.text\n") {
    text_for_next_writer = text;
    // The slot depends on target_asm, which the options select, so this works only after the run
    // has started.
    CAssembler[target_asm.id] = make_textwriter;
    generateasm(false);
  }
  // Copies the recorded script into plain strings, so that a test can compare it whole or pick a
  // line by index.
  Lines script_lines() const {
    Lines r;
    for (const std::string& l : strings(ASMRES->lines)) r.push_back(l);
    return r;
  }
  tmodule* module_ = nullptr;
};

TEST_F(AssembleTest, TheBufferIsFlushedAsTheTextDemands) {
  start_with("");
  ttextwriter a(target_asm, false);
  TExternalAssemblerOutputFile& w = *a.writer;
  w.asmcreate(cut_normal);
  // One byte less than 131072 is the most the buffer holds without a flush; the single character
  // that follows no longer fits.
  w.asmwrite(std::string(131071, 'a'));
  EXPECT_EQ(w.bufferfill(), 131071u);
  w.asmwrite('b');  // flushes first
  EXPECT_EQ(w.bufferfill(), 1u);
  const std::string big(300000, 'c');
  w.asmwrite(big);  // flushes, then two chunks of 131072 and the rest
  // 300000 - 262144 leaves 37856 bytes waiting in the buffer.
  EXPECT_EQ(w.bufferfill(), 300000u - 2 * 131072u);
  // Empty text in its three forms, including a view with a null pointer, must change neither the
  // buffer nor the count. The written size covers flushed and buffered bytes alike: 131071 + 1 +
  // 300000 = 431072.
  w.asmwrite("");
  w.asmwrite(std::string_view());
  w.asmwritepchar("");
  EXPECT_EQ(w.writtensize(), 131071 + 1 + 300000);
  w.asmwriteln("x");
  w.asmclose();
  EXPECT_FALSE(w.ioerror());
  EXPECT_EQ(read("mod.s"), std::string(131071, 'a') + "b" + big + "x\n");
}

// The writers' inline appends near the buffer's end: each gives the bytes
// of asmwrite and flushes where asmwrite would (the padded copy reads 16
// bytes but adds only the name's).
TEST_F(AssembleTest, TheInlineAppendsFlushWhereAsmwriteWould) {
  start_with("");
  // The array needs its full 16 bytes because the padded copy reads that many, whatever the length
  // of the name.
  char padded[16] = "ldr";
  struct tcase {
    const char* name;
    std::string text;  // what the append adds
    void (*append)(TExternalAssemblerOutputFile&);
  };
  // The entries are lambdas without captures, as a plain function pointer requires. The padded
  // case needs the local array, so its pointer is null and the loop makes that call itself.
  const tcase cases[] = {
      {"text", "stp", [](TExternalAssemblerOutputFile& w) { w.put(std::string_view("stp")); }},
      {"character", ",", [](TExternalAssemblerOutputFile& w) { w.put(','); }},
      {"number", "-9223372036854775808",
       [](TExternalAssemblerOutputFile& w) { w.putint(std::numeric_limits<int64_t>::min()); }},
      {"unsigned", "18446744073709551615",
       [](TExternalAssemblerOutputFile& w) { w.putint(std::numeric_limits<uint64_t>::max()); }},
      {"padded", "ldr", nullptr},
  };
  for (const tcase& c : cases) {
    // The longest text has 20 characters, so 24 fill levels show both outcomes for each case. With
    // "stp", 4 free bytes give a fill of asmoutbuffersize - 1 and no flush; with 3 free bytes the
    // old content is flushed and 3 bytes remain.
    for (size_t before = asmoutbuffersize - 24; before < asmoutbuffersize; ++before) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before));
      ttextwriter a(target_asm, false);
      TExternalAssemblerOutputFile& w = *a.writer;
      w.asmcreate(cut_normal);
      w.asmwrite(std::string(before, 'a'));
      // What asmwrite leaves in the buffer for the same text.
      const size_t expected = before + c.text.size() > asmoutbuffersize - 1 ? c.text.size() : before + c.text.size();
      if (c.append)
        c.append(w);
      else
        w.putpadded(padded, "ldr");
      EXPECT_EQ(w.bufferfill(), expected);
      // Comes after the fill check, since the line end would itself add to the buffer.
      w.asmln();
      w.asmclose();
      // Comparing the whole file also catches bytes lost at the flush and padding that slipped in
      // after the name.
      EXPECT_EQ(read("mod.s"), std::string(before, 'a') + c.text + "\n");
    }
  }
}

// The writers' decimal numbers: the bytes of std::to_chars, also at the
// edges of the short way for small values.
TEST(DecimalText, GivesTheBytesOfToChars) {
  // decimal_text returns the end of what it wrote, and the length comes from that, so no
  // terminator is needed. The longest results, the int64_t minimum and the uint64_t maximum, take
  // 20 of the 21 characters.
  const auto check = [](auto v) {
    char ours[21];
    char theirs[21];
    const std::string_view a(ours, static_cast<size_t>(decimal_text(ours, v) - ours));
    const std::string_view b(theirs, static_cast<size_t>(std::to_chars(theirs, theirs + 21, v).ptr - theirs));
    EXPECT_EQ(a, b) << b;
  };
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{9}, int64_t{10}, int64_t{99}, int64_t{100}, int64_t{101},
                    int64_t{999}, int64_t{1000}, int64_t{12345}, int64_t{-1}, int64_t{-10}, int64_t{-999},
                    std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
    check(v);
  for (uint64_t v :
       {uint64_t{0}, uint64_t{7}, uint64_t{999}, uint64_t{1000}, std::numeric_limits<uint64_t>::max()})
    check(v);
  // The lambda is instantiated per argument type, so 32-bit values are checked apart from the
  // 64-bit ones. 4294967295 must not come out as -1.
  for (unsigned v : {0u, 42u, 255u, 999u, 1000u, 4294967295u}) check(v);
  // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int.
  for (int32_t v : {int32_t{-2147483647 - 1}, int32_t{-5}, int32_t{5}, int32_t{500}, int32_t{2147483647}})
    check(v);
}

TEST_F(AssembleTest, APartThatGotNothingSinceItsMarkIsCleared) {
  start_with("");
  ttextwriter a(target_asm, false);
  TExternalAssemblerOutputFile& w = *a.writer;
  w.asmcreate(cut_normal);
  w.asmwrite("header");
  w.markempty();
  // Nothing since the mark: the buffer (the header with it) is dropped.
  EXPECT_TRUE(w.clearifempty());
  EXPECT_EQ(w.bufferfill(), 0u);
  w.asmwrite("body");
  // No new mark was set, yet the text written after the clearing counts as content: the call
  // returns false and drops nothing.
  EXPECT_FALSE(w.clearifempty());
  w.asmclose();
  EXPECT_EQ(read("mod.s"), "body");
}

TEST_F(AssembleTest, OnTheTargetLinesEndAsTheTargetEndsThem) {
  start_with("-Twin64 -st");
  ttextwriter a(target_asm, false);
  a.writer->asmcreate(cut_normal);
  a.writer->asmwriteln("x");
  a.writer->asmclose();
  EXPECT_EQ(read("mod.s"), "x\r\n");
}

TEST_F(AssembleTest, SmartLinkPartsAreNumberedInTheirDirectory) {
  // Left-overs of an earlier run. Constructing the smart writer must find the .o and .s files
  // gone, while a file of another kind survives.
  write("mod.sl/stale.o", "");
  write("mod.sl/stale.s", "");
  write("mod.sl/keep.txt", "");
  start_with("");
  ttextwriter a(target_asm, true);
  EXPECT_EQ(a.outputpath, path("mod.sl") + "/");
  EXPECT_FALSE(exists("mod.sl/stale.o"));
  EXPECT_FALSE(exists("mod.sl/stale.s"));
  EXPECT_TRUE(exists("mod.sl/keep.txt"));
  // The letter follows the place of the part (h for begin, s for normal, t for end), and one
  // counter runs through all three kinds, hence 1, 2, 3.
  a.nextsmartname(cut_begin);
  EXPECT_EQ(a.asmfilename, path("mod.sl/mod1h1.s"));
  a.nextsmartname(cut_normal);
  EXPECT_EQ(a.objfilename, path("mod.sl/mod1s2.o"));
  a.nextsmartname(cut_end);
  EXPECT_EQ(a.asmfilename, path("mod.sl/mod1t3.s"));
  // Each part's object is listed for the linker in the order in which the names were made.
  Lines objects;
  for (const std::string& s : strings(*smartlinkofiles)) objects.push_back(s);
  EXPECT_EQ(objects, (Lines{path("mod.sl/mod1h1.o"), path("mod.sl/mod1s2.o"), path("mod.sl/mod1t3.o")}));
  // Jumps close to the limit instead of making a million names: part 999999 is still accepted, the
  // next one aborts the compilation.
  a.partcount = 999998;
  a.nextsmartname(cut_normal);
  EXPECT_EQ(a.partcount, 999999);
  EXPECT_THROW(a.nextsmartname(cut_normal), ECompilerAbort);
  EXPECT_TRUE(said("Too many assembler files"));
}

TEST_F(AssembleTest, TheCommandLineFillsTheTemplate) {
  start_with("");
  ttextwriter a(target_asm, false);
  // The two spaces surround the place of the extra options, which is empty here.
  EXPECT_EQ(a.makecmdline(), "-o " + path("mod.o") + "  " + path("mod.s"));
  a.asmfilename = path("a b;'c'.s");
  a.objfilename = path("$OBJ.o");
  // Names with shell characters are put in single quotes, and a quote inside becomes '\'' (close,
  // escaped quote, reopen). The $OBJ within the file name must survive as it is and not be filled
  // in like a part of the template.
  EXPECT_EQ(a.makecmdline(), "-o '" + path("$OBJ.o") + "'  '" + path("a b;'\\''c'\\''.s") + "'");
  // An option text is never shortened.
  const std::string longopt = "--defsym=" + std::string(300, 'x') + "=1";
  start_with("-ao" + longopt);
  EXPECT_EQ(ttextwriter(target_asm, false).makecmdline(),
            "-o " + path("mod.o") + " " + longopt + " " + path("mod.s"));
  start_with("-ao--gdwarf-5 -ap");
  ttextwriter p(target_asm, false);
  EXPECT_TRUE(p.dopipe());
  // When piping, the source name is left out and the line ends after the options, as the assembler
  // reads its standard input.
  EXPECT_EQ(p.makecmdline(), "-o " + path("mod.o") + " --gdwarf-5 ");
}

// A COFF module with more than 32766 section directives in its lists gets
// the big object form, unless -a5 forbids it; other targets never do.
TEST_F(AssembleTest, ManySectionsOnWindowsAskForTheBigObjectForm) {
  struct tcase {
    std::string options;
    int32_t sections;
    std::string want;
  };
  const tcase cases[] = {{"-TWin64", 32767, "-mbig-obj"},
                         {"-TWin64", 32766, ""},
                         {"-TWin64 -a5", 40000, ""},
                         {"", 40000, ""}};
  for (const tcase& c : cases) {
    start_with(c.options);
    std::unique_ptr<TAsmData> data = casmdata(&module_->upper_name);
    current_asmdata = data.get();
    // The count is split over two lists so that only their sum passes the limit: 32667 + 100 =
    // 32767, while neither list alone would.
    data->list(al_procedures).section_count = c.sections - 100;
    data->list(al_globals).section_count = 100;
    tasminfo info = target_asm;
    // Cuts the template of a local copy down to the one placeholder, so the result is
    // "[-mbig-obj]" or "[]".
    info.asmcmd = "[$BIGOBJ]";
    EXPECT_EQ(ttextwriter(info, false).makecmdline(), "[" + c.want + "]") << c.options << " " << c.sections;
    // data is destroyed at the end of this pass, so the global pointer must not outlive it.
    current_asmdata = nullptr;
  }
}

TEST_F(AssembleTest, PipingNeedsAnAssemblerThatReadsItsInputAndNoScript) {
  // -ap asks for a pipe in all three runs, and one obstacle at a time refuses it: a script, a text
  // file to be kept, and the assembler chosen for Darwin.
  start_with("-ap -s");
  EXPECT_FALSE(ttextwriter(target_asm, false).dopipe());
  start_with("-ap -a");
  EXPECT_FALSE(ttextwriter(target_asm, false).dopipe());
  start_with("-ap -Tdarwin");
  EXPECT_FALSE(ttextwriter(target_asm, false).dopipe());
}

TEST_F(AssembleTest, TheAssemblerIsSearchedOncePerRun) {
  start_with("");
  ttextwriter a(target_asm, false);
  EXPECT_EQ(a.findassembler(), path("tools/x-as"));
  EXPECT_EQ(a.findassembler(), path("tools/x-as"));
  // The same answer twice would not prove that the search ran once; the single message does.
  EXPECT_EQ(std::count(captured.begin(), captured.end(), "Using assembler: " + path("tools/x-as")), 1);
}

TEST_F(AssembleTest, AModuleIsAssembledDirectlyAndItsTextRemoved) {
  start_with("");
  write("mod.o", "stale");
  assemble("\tnop\n");
  // The empty options place in the command line must not turn into an empty argument, so exactly
  // three words arrive.
  EXPECT_EQ(read_lines("x-as.args"), (Lines{"-o", path("mod.o"), path("mod.s")}));
  EXPECT_FALSE(exists("mod.s"));
  // The fake assembler makes no object: the stale one is gone.
  EXPECT_FALSE(exists("mod.o"));
  EXPECT_TRUE(said("Assembling mod"));
  EXPECT_EQ(status.error_count, 0);
}

TEST_F(AssembleTest, KeptTextStays) {
  start_with("-a");
  assemble("\tnop\n");
  EXPECT_EQ(read("mod.s"), "\tnop\n");
}

TEST_F(AssembleTest, InScriptModeTheCommandIsRecorded) {
  start_with("-s");
  assemble();
  EXPECT_FALSE(exists("x-as.args"));
  EXPECT_TRUE(exists("mod.s"));
  // The text file has to stay for the script, which removes it itself once its assembler call has
  // passed the exit status check.
  EXPECT_EQ(script_lines(),
            (Lines{"echo Assembling 'mod'",
                   "'" + path("tools/x-as") + "' '-o' '" + path("mod.o") + "' '" + path("mod.s") + "'",
                   "if [ $? != 0 ]; then DoExitAsm 'mod'; fi", "rm '" + path("mod.s") + "'"}));
}

TEST_F(AssembleTest, AFailingAssemblerIsAnErrorAndLeavesNoObject) {
  start_with("", 1);
  write("mod.o", "stale");
  assemble();
  EXPECT_TRUE(said("Error while assembling exitcode 1"));
  EXPECT_FALSE(exists("mod.o"));
  // The text is kept after a failure, though a successful run without -a removes it.
  EXPECT_TRUE(exists("mod.s"));
  EXPECT_GE(status.error_count, 1);
}

TEST_F(AssembleTest, AMissingAssemblerSwitchesToTheScript) {
  // start_with is not used, as it would provide a fake tool and its prefix. No zrk-none-as exists,
  // so the search fails.
  start("-XPzrk-none- -FD" + tooldir());
  module_ = new tmodule(nullptr, "Mod", path("mod.pas"), true);
  addloadedunit(module_);
  set_current_module(module_);
  assemble();
  EXPECT_TRUE(said("Assembler zrk-none-as not found, switching to external assembling"));
  EXPECT_TRUE(asm_script_mode());
  // Index 1 is the command after the echo line. It holds the bare tool name, since no path was
  // found.
  EXPECT_EQ(script_lines()[1], "'zrk-none-as' '-o' '" + path("mod.o") + "' '" + path("mod.s") + "'");
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(AssembleTest, AnAssemblerThatCannotBeStartedSwitchesToTheScript) {
  start_with("");
  ::chmod(path("tools/x-as").c_str(), 0644);
  assemble();
  // The tool is found but its mode 0644 forbids execution; 13 is the Linux error number for
  // permission denied.
  EXPECT_TRUE(said("Can't call the assembler, error 13 switching to external assembling"));
  EXPECT_TRUE(asm_script_mode());
  EXPECT_GE(status.error_count, 1);
}

TEST_F(AssembleTest, AFailedWriteAssemblesNothingAndLeavesNoStaleFiles) {
  start_with("");
  write("mod.o", "stale");
  // /dev/full can be opened, but writing to it fails for lack of space. The short text stays in
  // the buffer at first, so the error appears when the buffer is written out, not at creation.
  std::filesystem::create_symlink("/dev/full", path("mod.s"));
  assemble("\tnop\n");
  EXPECT_TRUE(said("Can't write assembler file: " + path("mod.s") + " (No space left on device)"));
  EXPECT_FALSE(exists("x-as.args"));
  // Asks about the link itself; a check that follows links would see the device instead.
  EXPECT_FALSE(std::filesystem::is_symlink(path("mod.s")));
  EXPECT_FALSE(exists("mod.o"));
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(AssembleTest, AnAssemblerFileThatCannotBeCreatedIsNotAssembled) {
  start_with("");
  // Replaces the name the module got at its creation, so it must come after start_with and before
  // the writer is made. The directory nodir does not exist, and creation fails.
  module_->assembler_file = path("nodir/mod.s");
  assemble();
  EXPECT_TRUE(said("Can't create assembler file: " + path("nodir/mod.s")));
  EXPECT_FALSE(exists("x-as.args"));
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(AssembleTest, PipedTextReachesTheAssemblersInput) {
  // The fake assembler copies its input to mod.piped.
  const std::string p = write("tools/x-as", "#!/bin/sh\ncat > '" + path("mod.piped") + "'\n");
  ::chmod(p.c_str(), 0755);
  // Starts the run directly because start_with would put its own x-as in place of the script just
  // written.
  start("-XPx- -FD" + tooldir() + " -ap");
  module_ = new tmodule(nullptr, "Mod", path("mod.pas"), true);
  addloadedunit(module_);
  set_current_module(module_);
  assemble("\tnop\n\tret\n");
  EXPECT_EQ(read("mod.piped"), "\tnop\n\tret\n");
  EXPECT_FALSE(exists("mod.s"));
  EXPECT_TRUE(said("Assembling (pipe) " + path("mod.s")));
  EXPECT_EQ(status.error_count, 0);
}

TEST_F(AssembleTest, AFailingPipedAssemblerIsAnError) {
  const std::string p = write("tools/x-as", "#!/bin/sh\ncat > /dev/null\nexit 2\n");
  ::chmod(p.c_str(), 0755);
  start("-XPx- -FD" + tooldir() + " -ap");
  module_ = new tmodule(nullptr, "Mod", path("mod.pas"), true);
  addloadedunit(module_);
  set_current_module(module_);
  // The text is larger than the buffer, so it reaches the pipe in several pieces. The script reads
  // all of it before it exits with 2, which makes the exit code the cause of the error and not a
  // broken pipe.
  assemble(std::string(500000, '#') + "\n");
  EXPECT_TRUE(said("Error while assembling exitcode 2"));
  EXPECT_GE(status.error_count, 1);
}

TEST_F(AssembleTest, WithoutAWriterClassTheOutputIsNotSupported) {
  start_with("");
  // Empties the slot after the start; generateasm then has no class to create and must abort with
  // a message.
  CAssembler[target_asm.id] = nullptr;
  EXPECT_THROW(generateasm(false), ECompilerAbort);
  EXPECT_TRUE(said("Selected assembler output not supported"));
}

TEST_F(AssembleTest, RealConstantsAreWrittenWithTheirSign) {
  start_with("");
  ttextwriter a(target_asm, false);
  // The sign is written for positive values too. Only the start is compared, which leaves the
  // number of digits and the exponent open.
  EXPECT_TRUE(a.single2str(1.5f).starts_with("0d+1.5")) << a.single2str(1.5f);
  EXPECT_TRUE(a.double2str(-2.0).starts_with("0d-2.0")) << a.double2str(-2.0);
}

}  // namespace
