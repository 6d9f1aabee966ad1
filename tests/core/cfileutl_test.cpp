/*
 * Checks the file name, search path, directory cache, quoting and process launching routines
 * against real files in a temporary directory. The fixture saves the global host and target
 * descriptions and the current directory, lets a test change them, and puts them back afterwards.
 * The library keeps the current directory and cached listings between calls, so the order in which
 * a test makes files, changes directory and calls initfileutils decides what it sees. Messages are
 * captured, so many tests check what was tried as well as the answer.
 */
#include "support/testsupport.h"
#include "core/cfileutl.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"

using namespace zrk;
using zrk::testsupport::ScopedEnv;
namespace fs = std::filesystem;

namespace {

// Both flags are cleared first because filecasemode answers case sensitive when both are set:
// going from sensitive to aware without the clearing would change nothing. fcm_lower_case has no
// flag of its own and is expressed by neither being set.
void setcasemode(tsysteminfo& sys, tfilecasemode mode) {
  sys.flags.exclude(tf_files_case_sensitive);
  sys.flags.exclude(tf_files_case_aware);
  if (mode == fcm_case_sensitive) sys.flags.include(tf_files_case_sensitive);
  if (mode == fcm_case_aware) sys.flags.include(tf_files_case_aware);
}

// Keeps the order of the list, so comparisons with the result also check the order of search. The
// cast is unchecked: the list must hold TCmdStrListItem nodes.
std::vector<std::string> items(const TCmdStrList& l) {
  std::vector<std::string> r;
  for (auto* p = l.first(); p; p = p->next) r.push_back(static_cast<TCmdStrListItem*>(p)->str);
  return r;
}


// A fresh directory for the test's files; the host and target descriptions,
// the current directory and the message hook are restored afterwards.
class FileUtl : public ::testing::Test {
 protected:
  // The saved copies must be taken before a test touches the globals, since TearDown writes them
  // back whole.
  void SetUp() override {
    current_settings = default_settings;
    saved_source_ = source_info;
    saved_target_ = target_info;
    saved_exepath_ = exepath;
    // Tests compare the messages of these two levels; with a level's bit missing from the mask its
    // lines are not reported at all.
    status.verbosity_mask |= level_tried | level_executable;
    base_ = testsupport::make_temp_dir("cfileutl").string();
    oldcwd_ = fs::current_path().string();
    // A current directory that lies outside the test's files, so that their
    // absolute names stay absolute in search paths; it is read afresh.
    ASSERT_EQ(chdir(mkdir("elsewhere").c_str()), 0);
    // Has to follow the chdir, because getcurrentdir goes on giving its kept answer until this
    // call.
    initfileutils();
  }
  // The process leaves the test directory before that directory is deleted, so the next test does
  // not start from a current directory that no longer exists.
  void TearDown() override {
    ASSERT_EQ(chdir(oldcwd_.c_str()), 0);
    source_info = saved_source_;
    target_info = saved_target_;
    exepath = saved_exepath_;
    current_settings = default_settings;
    // The overload with an error code reports a failed removal through ec instead of throwing out
    // of TearDown.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Joins without normalising: a rel that ends in a slash keeps it, and one without stays without,
  // which several path tests depend on.
  std::string p(const std::string& rel) const { return base_ + "/" + rel; }
  // Makes missing parents too, so "units/x/lib" needs one call. The trailing slash is the form in
  // which search path lists store directories, and lets a test append a file name directly.
  std::string mkdir(const std::string& rel) const {
    fs::create_directories(p(rel));
    return p(rel) + "/";
  }
  // The stream is a temporary, closed at the end of the statement, so the file is complete on disk
  // before the next line runs. Its directory must already exist.
  void touch(const std::string& rel) const { std::ofstream(p(rel)) << "x"; }
  // Works inside the test directory; the current directory is read afresh.
  void enterbase() {
    ASSERT_EQ(chdir(base_.c_str()), 0);
    // Without this the library would still answer with the directory that was current before the
    // chdir.
    initfileutils();
  }

  std::vector<std::string> lines_at(uint32_t level) const { return captured.texts_at(level); }

  // Members are constructed in the order of declaration and destroyed in reverse, so the started
  // compiler exists before the message capture and outlives it.
  testsupport::StartedCompiler started_{"verbose"};
  testsupport::MessageCapture captured;
  std::string base_;
  std::string oldcwd_;
  // Full copies rather than pointers, so a test may overwrite any field of the live descriptions.
  tsysteminfo saved_source_, saved_target_;
  std::string saved_exepath_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Names and paths

TEST_F(FileUtl, CaseModesComeFromTheSystemFlags) {
  EXPECT_EQ(filecasemode(source_info), fcm_case_sensitive);  // Linux
  // A description built by default has neither case flag, which reads as lower case, and uses the
  // slash as separator.
  tsysteminfo s;
  EXPECT_EQ(filecasemode(s), fcm_lower_case);
  s.flags.include(tf_files_case_aware);
  EXPECT_EQ(filecasemode(s), fcm_case_aware);
  // The aware flag is still set here, so this also shows that the sensitive flag wins when both
  // are present.
  s.flags.include(tf_files_case_sensitive);
  EXPECT_EQ(filecasemode(s), fcm_case_sensitive);
  EXPECT_EQ(dirseparator(s), '/');
  s.dir_separator = '\\';
  EXPECT_EQ(dirseparator(s), '\\');
}

TEST_F(FileUtl, FixPathAndFixFileName) {
  struct Case {
    std::string in;
    bool allowdot;
    std::string out;
  };
  // Either separator is turned into the host's, and a missing one is added at the end. A lone dot,
  // with or without separator, becomes empty unless allowdot is set, while ".." is kept. An empty
  // text stays empty in both modes; adding a separator to it would turn it into the root.
  for (const Case& c : std::vector<Case>{{"a/b", false, "a/b/"},
                                          {"a\\B\\", false, "a/B/"},
                                          {"/usr/lib/", false, "/usr/lib/"},
                                          {"./", false, ""},
                                          {".", false, ""},
                                          {".\\", false, ""},
                                          {"./", true, "./"},
                                          {".", true, "./"},
                                          {"../", false, "../"},
                                          {"", false, ""},
                                          {"", true, ""}})
    EXPECT_EQ(fixpath(c.in, c.allowdot), c.out) << c.in;
  // A file name gets its separators changed but none added at the end, unlike a path.
  EXPECT_EQ(fixfilename("A\\b/C.Pas"), "A/b/C.Pas");

  // Lower case mode folds the directory parts along with the file name, whereas case aware mode
  // below keeps the spelling.
  setcasemode(source_info, fcm_lower_case);
  EXPECT_EQ(fixpath("Src\\Units", false), "src/units/");
  EXPECT_EQ(fixfilename("A\\b/C.Pas"), "a/b/c.pas");
  setcasemode(source_info, fcm_case_aware);
  EXPECT_EQ(fixpath("Src/Units", false), "Src/Units/");
}

TEST_F(FileUtl, TargetFormsUseTheTargetDescription) {
  // Changes the target alone, so a routine that wrongly consulted source_info would still give
  // slashes and fail here.
  target_info.dir_separator = '\\';
  setcasemode(target_info, fcm_case_aware);
  EXPECT_EQ(targetfixfilename("Lib/Sub\\X.o"), "Lib\\Sub\\X.o");
  EXPECT_EQ(targetfixpath("Lib/Sub", false), "Lib\\Sub\\");
  setcasemode(target_info, fcm_lower_case);
  EXPECT_EQ(targetfixfilename("Lib/X.O"), "lib\\x.o");
  // The host is unaffected.
  EXPECT_EQ(fixfilename("Lib\\X.O"), "Lib/X.O");
}

TEST_F(FileUtl, ClassicMacNamesUseColons) {
  // The test changes nothing else in the target description; the colon forms come out although
  // dir_separator is left as it was.
  target_info.system = static_cast<tsystem>(14);
  struct Case {
    std::string in, out;
  };
  // An absolute name loses its leading slash or drive and gets the "{Boot}" prefix. A relative
  // name with directories starts with a colon, and a parent step shows as a doubled one: in
  // "a/../b", ":a" is followed by "::" and "b", giving ":a::b". A bare file name is left as it is.
  for (const Case& c : std::vector<Case>{{"/usr/lib/x.o", "{Boot}usr:lib:x.o"},
                                          {"C:\\dev\\x", "{Boot}dev:x"},
                                          {"a/b", ":a:b"},
                                          {"a/b/", ":a:b:"},
                                          {"./a", ":a"},
                                          {"../a", "::a"},
                                          {"a/../b", ":a::b"},
                                          {"x.pas", "x.pas"},
                                          {".", ":"},
                                          {"..", "::"}})
    EXPECT_EQ(targetfixfilename(c.in), c.out) << c.in;
  EXPECT_EQ(curdirrelpath(target_info), ":");
  EXPECT_EQ(curdirrelpath(source_info), "./");
  EXPECT_EQ(fixfilename("a/b"), "a/b");  // the host is no Classic Mac
}

TEST_F(FileUtl, NameParts) {
  struct Case {
    std::string in, path, name, ext;
  };
  // Both separators end the path part, whatever the host uses. The extension starts at the last
  // dot of the file name, so the dot in "a\b.d\c" does not count, "x.tar.gz" yields ".gz", and
  // ".hidden" is extension from its first character. Path and name together always give back the
  // input.
  for (const Case& c : std::vector<Case>{{"/a/b/c.pas", "/a/b/", "c.pas", ".pas"},
                                          {"c.pas", "", "c.pas", ".pas"},
                                          {"a\\b.d\\c", "a\\b.d\\", "c", ""},
                                          {"dir/", "dir/", "", ""},
                                          {"x.tar.gz", "", "x.tar.gz", ".gz"},
                                          {".hidden", "", ".hidden", ".hidden"},
                                          {"", "", "", ""}}) {
    EXPECT_EQ(extractfilepath(c.in), c.path) << c.in;
    EXPECT_EQ(extractfilename(c.in), c.name) << c.in;
    EXPECT_EQ(extractfileext(c.in), c.ext) << c.in;
  }
  // The dot in the directory "a.b" must not be taken for an extension. A name without an extension
  // gets the new one appended, and an empty new extension strips the old one.
  EXPECT_EQ(changefileext("a.b/c.pas", ".qmu"), "a.b/c.qmu");
  EXPECT_EQ(changefileext("a.b/c", ".qmu"), "a.b/c.qmu");
  EXPECT_EQ(changefileext("ld.exe", ""), "ld");
  EXPECT_TRUE(path_absolute("/x"));
  EXPECT_TRUE(path_absolute("\\x"));
  EXPECT_FALSE(path_absolute("x/y"));
  EXPECT_FALSE(path_absolute(""));
  EXPECT_EQ(bstoslash("a\\b\\c/d"), "a/b/c/d");

  std::string bin, params;
  splitbincmd("ld -o x", bin, params);
  EXPECT_EQ(bin, "ld");
  EXPECT_EQ(params, "-o x");
  // The same variables are passed again on purpose: params still holds "-o x" and has to be
  // emptied when the command has no parameters.
  splitbincmd("ld", bin, params);
  EXPECT_EQ(bin, "ld");
  EXPECT_EQ(params, "");
}

TEST_F(FileUtl, ExpandFileNameResolvesDotsAgainstTheCurrentDirectory) {
  enterbase();
  const std::string cur = getcurrentdir();
  EXPECT_EQ(cur, fixpath(fs::current_path().string(), false));
  EXPECT_EQ(expandfilename("sub/x.pas"), cur + "sub/x.pas");
  // The single dot is dropped and ".." cancels the "b" before it, leaving "/a/c". No such
  // directory needs to exist, since the result comes from the text.
  EXPECT_EQ(expandfilename("/a/./b/../c"), "/a/c");
  EXPECT_EQ(expandfilename("/a/b/"), "/a/b/");
  // Doubled separators collapse to one, at the start as well as inside the name.
  EXPECT_EQ(expandfilename("//a//b"), "/a/b");
  // Parent steps at the root stay at the root.
  EXPECT_EQ(expandfilename("/../.."), "/");
  EXPECT_EQ(expandfilename("/"), "/");
}

TEST_F(FileUtl, CurrentDirectoryIsReadOncePerRun) {
  enterbase();
  const std::string first = getcurrentdir();
  // The process moves, but getcurrentdir answers from its kept value until initfileutils runs.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(getcurrentdir(), first);
  initfileutils();
  EXPECT_EQ(getcurrentdir(), "/");
}

TEST_F(FileUtl, ReadCurrentDirIsLiveAndUnfixed) {
  enterbase();
  const std::string cached = getcurrentdir();
  // The live form comes without a trailing separator, whereas the kept one has been through
  // fixpath, hence the added slash. The root is the exception: its name is already just the slash.
  EXPECT_EQ(readcurrentdir() + "/", cached);
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(readcurrentdir(), "/");
  EXPECT_EQ(getcurrentdir(), cached);
}

// ---------------------------------------------------------------------------
// Existence tests

TEST_F(FileUtl, FileExistsReportsWhatWasTried) {
  touch("here.pas");
  mkdir("adir");
  for (bool cache : {false, true}) {
    // Messages pile up, so each pass starts empty; both passes must then report the same lines,
    // whether the file system or the cache gave the answer.
    captured.clear();
    EXPECT_TRUE(fileexists(p("here.pas"), cache));
    EXPECT_FALSE(fileexists(p("gone.pas"), cache));
    EXPECT_FALSE(fileexists(p("adir"), cache));  // a directory is no file
    EXPECT_EQ(lines_at(level_tried),
              (std::vector<std::string>{"Searching file " + p("here.pas") + "... found",
                                        "Searching file " + p("gone.pas") + "... not found",
                                        "Searching file " + p("adir") + "... not found"}));
  }
  // Turning the level off must silence the report without changing the answer, which is still
  // checked below.
  status.verbosity_mask &= ~static_cast<int32_t>(level_tried);
  captured.clear();
  EXPECT_TRUE(fileexists(p("here.pas"), true));
  EXPECT_TRUE(captured.empty());
}

TEST_F(FileUtl, CaseSensitiveHostTriesLowerThenUpperCase) {
  const std::string dir = mkdir("cs");
  touch("cs/unit.pas");
  touch("cs/OTHER.PAS");
  for (bool cache : {false, true}) {
    captured.clear();
    std::string found;
    // The name is tried as given, then in lower case, then in upper case, and the search stops at
    // the first hit. "Unit.pas" therefore ends at its second try, while "Other.pas" below needs
    // the third. The spelling that matched is returned with the directory in front.
    EXPECT_TRUE(fileexistsnoncase(dir, "Unit.pas", cache, found));
    EXPECT_EQ(found, dir + "unit.pas");
    EXPECT_EQ(lines_at(level_tried), (std::vector<std::string>{"Searching file " + dir + "Unit.pas... not found",
                                                               "Searching file " + dir + "unit.pas... found"}));
    EXPECT_TRUE(fileexistsnoncase(dir, "Other.pas", cache, found));
    EXPECT_EQ(found, dir + "OTHER.PAS");
    captured.clear();
    // On failure found receives the bare name without the directory, so a caller must look at the
    // result before using it as a path.
    EXPECT_FALSE(fileexistsnoncase(dir, "none.pas", cache, found));
    EXPECT_EQ(found, "none.pas");
    // The lower-case form equals the name, so only the upper case is tried.
    EXPECT_EQ(lines_at(level_tried).size(), 2u);
  }
}

TEST_F(FileUtl, CaseAwareHostAnswersWithTheNameAsStored) {
  setcasemode(source_info, fcm_case_aware);
  const std::string dir = mkdir("ca");
  touch("ca/Unit.pas");
  mkdir("ca/Sub");
  std::string found;
  // The cache compares without regard to case and returns the spelling on disk rather than the one
  // asked for.
  EXPECT_TRUE(fileexistsnoncase(dir, "UNIT.PAS", true, found));
  EXPECT_EQ(found, dir + "Unit.pas");
  EXPECT_TRUE(DirCache->fileexists(dir + "uNiT.pAs"));
  // A match on the name is not enough: the entry must also be a file. pathexists accepts the same
  // entry below because it asks for a directory.
  EXPECT_FALSE(fileexistsnoncase(dir, "SUB", true, found));  // a directory
  EXPECT_EQ(found, "SUB");
  EXPECT_TRUE(pathexists(dir + "SUB", true));
  // Without the cache the name is tried as given (this file system is not
  // case-aware).
  EXPECT_FALSE(fileexistsnoncase(dir, "UNIT.PAS", false, found));
  EXPECT_TRUE(fileexistsnoncase(dir, "Unit.pas", false, found));
  EXPECT_EQ(found, dir + "Unit.pas");
}

TEST_F(FileUtl, LowerCaseHostLowersTheName) {
  setcasemode(source_info, fcm_lower_case);
  const std::string dir = mkdir("lc");
  touch("lc/unit.pas");
  touch("lc/Mixed.pas");
  for (bool cache : {false, true}) {
    std::string found;
    // The name is lowered before the lookup, so this succeeds without the cache too: "UNIT.PAS" is
    // looked for as "unit.pas", which is what is on disk.
    EXPECT_TRUE(fileexistsnoncase(dir, "UNIT.PAS", cache, found));
    EXPECT_EQ(found, dir + "unit.pas");
  }
  // The cache keys its entries in lower case, as such a file system would
  // answer; this file system itself keeps the case.
  std::string found;
  EXPECT_TRUE(fileexistsnoncase(dir, "Mixed.pas", true, found));
  EXPECT_EQ(found, dir + "mixed.pas");
  EXPECT_FALSE(fileexistsnoncase(dir, "Mixed.pas", false, found));
  TCachedSearchRec rec;
  std::vector<std::string> names;
  // findfirst fills rec with the first match and findnext moves the same record on, so the name
  // has to be copied out before each step. The names are sorted afterwards because the order of
  // the listing is not relied on.
  for (bool ok = DirCache->findfirst(dir + "*", rec); ok; ok = DirCache->findnext(rec)) names.push_back(rec.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"mixed.pas", "unit.pas"}));
}

TEST_F(FileUtl, ChangingTheCaseModeReindexesACachedDirectory) {
  const std::string dir = mkdir("mode");
  touch("mode/Unit.pas");
  EXPECT_TRUE(DirCache->fileexists(dir + "Unit.pas"));
  EXPECT_FALSE(DirCache->fileexists(dir + "UNIT.PAS"));
  setcasemode(source_info, fcm_case_aware);
  // The directory was listed under the case sensitive mode. Unless the listing is keyed again for
  // the mode now in force, this lookup would still miss.
  EXPECT_TRUE(DirCache->fileexists(dir + "UNIT.PAS"));
  setcasemode(source_info, fcm_case_sensitive);
  EXPECT_FALSE(DirCache->fileexists(dir + "UNIT.PAS"));
}

TEST_F(FileUtl, CachedDirectoryIsListedOnceAndNeverRefreshed) {
  const std::string dir = mkdir("stale");
  touch("stale/old.pas");
  // This first cached question lists the directory, which fixes its contents for later cached
  // questions: new.pas, made afterwards, stays unseen until the reload.
  EXPECT_TRUE(fileexists(dir + "old.pas", true));
  touch("stale/new.pas");
  EXPECT_FALSE(fileexists(dir + "new.pas", true));
  EXPECT_TRUE(fileexists(dir + "new.pas", false));
  TCachedDirectory* d = DirCache->getdirectory(dir);
  // Repeated requests must give the same object; otherwise the reload through d would not reach
  // the listing that fileexists consults below.
  EXPECT_EQ(d, DirCache->getdirectory(dir));
  EXPECT_TRUE(d->loaded());
  d->reload();
  EXPECT_TRUE(fileexists(dir + "new.pas", true));
}

TEST_F(FileUtl, DisabledCacheAsksTheFileSystemButFindFirstStillLists) {
  current_settings.disabledircache = true;
  const std::string dir = mkdir("nocache");
  // With the cache enabled this miss would have listed the directory, and late.pas would then stay
  // invisible to the second question.
  EXPECT_FALSE(fileexists(dir + "late.pas", true));
  touch("nocache/late.pas");
  EXPECT_TRUE(fileexists(dir + "late.pas", true));
  // The directory object exists, but the questions above went past it, so nothing has been listed
  // yet.
  EXPECT_FALSE(DirCache->getdirectory(dir)->loaded());
  TCachedSearchRec rec;
  // A search by pattern needs a listing to walk through, so it works from one even while the cache
  // is disabled.
  ASSERT_TRUE(DirCache->findfirst(dir + "*.pas", rec));
  EXPECT_EQ(rec.name, "late.pas");
  EXPECT_EQ(rec.pattern, "*.pas");
  EXPECT_FALSE(DirCache->findnext(rec));
  EXPECT_TRUE(DirCache->findclose(rec));
}

TEST_F(FileUtl, ListingGivesAttributesAndSkipsDotEntries) {
  const std::string dir = mkdir("attrs");
  touch("attrs/file.o");
  touch("attrs/.hidden");
  mkdir("attrs/sub");
  // The three links cover a directory, a file and a target that does not exist.
  fs::create_symlink(p("attrs/sub"), p("attrs/linkdir"));
  fs::create_symlink(p("attrs/file.o"), p("attrs/linkfile"));
  fs::create_symlink(p("attrs/nowhere"), p("attrs/broken"));
  TCachedSearchRec rec;
  std::vector<std::pair<std::string, int32_t>> found;
  for (bool ok = DirCache->findfirst(dir + "*", rec); ok; ok = DirCache->findnext(rec))
    found.emplace_back(rec.name, rec.attr);
  std::sort(found.begin(), found.end());
  // A link carries the kind of its target plus the symlink bit, so "linkdir" counts as a
  // directory. The link without a target is left out of the listing altogether, as are the dot
  // entries.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int32_t>>{
                       {".hidden", fa_present | fa_hidden},
                       {"file.o", fa_present},
                       {"linkdir", fa_present | fa_directory | fa_symlink},
                       {"linkfile", fa_present | fa_symlink},
                       {"sub", fa_present | fa_directory}}));
  TCachedDirectory* d = DirCache->getdirectory(dir);
  // Zero means there is no such entry. That is why a plain file needs fa_present: without it,
  // "file.o" would look the same as a missing one.
  EXPECT_EQ(d->getitemattr("broken"), 0);
  EXPECT_EQ(d->getitemattr("."), 0);
  EXPECT_TRUE(d->directoryexists("linkdir"));
  EXPECT_TRUE(d->fileexists("linkfile"));
  EXPECT_FALSE(d->fileexists("sub"));
}

TEST_F(FileUtl, EmptyDirectoryPartIsTheCurrentDirectory) {
  enterbase();
  touch("top.pas");
  EXPECT_TRUE(fileexists("top.pas", true));
  // Both spellings must lead to one object; two would mean two listings of the same directory that
  // could disagree.
  EXPECT_EQ(DirCache->getdirectory(""), DirCache->getdirectory("./"));
  EXPECT_EQ(DirCache->getdirectory("")->dirname(), "./");
}

TEST_F(FileUtl, LongPathsAndNamesAreNotCut) {
  // Two directories whose paths agree in their first 255 characters and
  // more: each answers for itself.
  const std::string stem = std::string(200, 'a') + "/" + std::string(100, 'b');
  // The stem has 200 + 1 + 100 = 301 characters and the distinguishing digit follows it. A key cut
  // at 255 would give both directories one listing, and only1.pas would seem to exist in the
  // second as well.
  const std::string d1 = mkdir(stem + "1"), d2 = mkdir(stem + "2");
  touch(stem + "1/only1.pas");
  EXPECT_TRUE(fileexists(d1 + "only1.pas", true));
  EXPECT_FALSE(fileexists(d2 + "only1.pas", true));
  // A name longer than any entry can be is absent, even when its first 255
  // characters name an entry.
  const std::string longname(255, 'n');
  touch(longname);
  EXPECT_TRUE(fileexists(p(longname), true));
  // This asks for 255 + 4 = 259 characters; cut to 255, it would match the file just made.
  EXPECT_FALSE(fileexists(p(longname + "tail"), true));
}

// Sub-second times decide within a second, unless the later file's time was
// cut to whole seconds by a copy (an installed compiled unit).
TEST_F(FileUtl, ModifiedAfterWithinASecond) {
  touch("src.pas");
  touch("unit.qmu");
  enterbase();
  auto settime = [](const std::string& name, long nsec) {
    // Access and modification time get the same value, and the whole second is fixed, so the files
    // differ by their nanoseconds alone.
    const timespec times[2] = {{1700000000, nsec}, {1700000000, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  };
  settime("src.pas", 500000000);
  // The source is at .5 and the unit at .7 of the same second, so the source is not newer.
  settime("unit.qmu", 700000000);
  EXPECT_FALSE(filemodifiedafter("src.pas", "unit.qmu"));
  // Now the unit is at .3, and the source at .5 counts as modified after it. Comparing whole
  // seconds would miss this.
  settime("unit.qmu", 300000000);
  EXPECT_TRUE(filemodifiedafter("src.pas", "unit.qmu"));
  // A fraction of exactly zero is taken as a time that was cut, so the .5 of the source proves
  // nothing within that second.
  settime("unit.qmu", 0);
  EXPECT_FALSE(filemodifiedafter("src.pas", "unit.qmu"));
  // A missing first file gives false rather than an error.
  EXPECT_FALSE(filemodifiedafter("missing.pas", "unit.qmu"));
}

TEST_F(FileUtl, PathExists) {
  mkdir("d/e");
  touch("d/f.txt");
  enterbase();
  for (bool cache : {false, true}) {
    // The empty text stands for the current directory and therefore exists. The cases below add
    // the root, names with and without a trailing slash, parent steps and relative names, while a
    // plain file does not count as a path.
    EXPECT_TRUE(pathexists("", cache));
    EXPECT_TRUE(pathexists("/", cache));
    EXPECT_TRUE(pathexists(p("d/"), cache));
    EXPECT_TRUE(pathexists(p("d"), cache));
    EXPECT_TRUE(pathexists(p("d/e/../e/"), cache));
    EXPECT_TRUE(pathexists("d/e", cache));
    EXPECT_TRUE(pathexists("./d", cache));
    EXPECT_FALSE(pathexists(p("d/f.txt"), cache));
    EXPECT_FALSE(pathexists(p("missing/"), cache));
  }
}

TEST_F(FileUtl, RemoveDir) {
  const std::string dir = mkdir("gone");
  EXPECT_TRUE(removedir(dir));
  EXPECT_FALSE(fs::exists(p("gone")));
  // Removing what is no longer there answers false instead of raising an error, and so does an
  // empty name.
  EXPECT_FALSE(removedir(dir));
  EXPECT_FALSE(removedir(""));
}

// ---------------------------------------------------------------------------
// Search paths

TEST_F(FileUtl, AddPathKeepsTheOrderAtTheFrontAndAtTheEnd) {
  const std::string a = mkdir("a"), b = mkdir("b"), x = mkdir("x");
  TSearchPathList l;
  l.addpath(p("x"), false);
  // The pair goes to the front as a block: a and b come before x in their given order. Inserting
  // them one by one at the head would give b, a, x.
  l.addpath(p("a") + ";" + p("b"), true);
  EXPECT_EQ(items(l), (std::vector<std::string>{a, b, x}));
  TSearchPathList m;
  m.addpath(p("x"), false);
  // A colon separates entries just as the semicolon does above.
  m.addpath(p("a") + ":" + p("b"), false);
  EXPECT_EQ(items(m), (std::vector<std::string>{x, a, b}));
}

TEST_F(FileUtl, AddPathAvoidsDuplicates) {
  const std::string lo = mkdir("dup"), up = mkdir("DUP"), other = mkdir("other");
  TSearchPathList l;
  // Both spellings exist as directories, so an entry left out below is due to the comparison and
  // not to a missing directory.
  l.addpath(p("dup"), false);
  l.addpath(p("DUP"), false);  // equal without regard to case: not added
  l.addpath(p("dup/"), false);
  EXPECT_EQ(items(l), (std::vector<std::string>{lo}));
  l.addpath(p("other"), false);
  l.addpath(p("other"), true);  // an exactly equal entry moves to the front
  EXPECT_EQ(items(l), (std::vector<std::string>{other, lo}));
  l.addpath(p("DUP"), true);  // another spelling stays beside it
  EXPECT_EQ(items(l), (std::vector<std::string>{up, other, lo}));
}

TEST_F(FileUtl, MissingDirectoriesAreReportedAndSkipped) {
  TSearchPathList l;
  captured.clear();
  l.addpath(p("nothere"), false);
  EXPECT_TRUE(l.empty());
  // The message shows the path after fixing, hence the slash that the given text did not have.
  EXPECT_EQ(lines_at(level_tried), (std::vector<std::string>{"Path \"" + p("nothere") + "/\" not found"}));
  l.addpath("", false);  // an empty text adds nothing
  EXPECT_TRUE(l.empty());
}

TEST_F(FileUtl, WildcardStandsForEverySubdirectory) {
  const std::string xl = mkdir("units/x/lib"), yl = mkdir("units/y/lib");
  mkdir("units/z");
  touch("units/file.txt");
  mkdir("empty");
  // A component with a wildcard stands for any subdirectory whatever letters surround the star:
  // "q*" finds x and y too. "units/z" has no lib below it and drops out, and file.txt is no
  // directory.
  for (const std::string pattern : {"units/*/lib", "units/q*/lib"}) {
    TSearchPathList l;
    l.addpath(p(pattern), false);
    std::vector<std::string> got = items(l);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{xl, yl})) << pattern;
  }
  TSearchPathList all;
  all.addpath(p("units/*"), false);
  // Counts x, y and z; file.txt lies beside them but is passed over.
  EXPECT_EQ(all.count(), 3);
  captured.clear();
  TSearchPathList none;
  none.addpath(p("empty/*/lib"), false);
  EXPECT_TRUE(none.empty());
  // With no subdirectory to put in place of the star, the pattern itself is reported, in a single
  // message.
  EXPECT_EQ(lines_at(level_tried), (std::vector<std::string>{"Path \"" + p("empty/*/lib") + "/\" not found"}));
}

TEST_F(FileUtl, RootPrefixAndQuotingAndVariables) {
  const std::string root = p("sysroot");
  const std::string lib = mkdir("sysroot/usr/lib");
  const std::string spaced = mkdir("with blank");
  TSearchPathList l;
  // The leading equals sign is replaced by the root prefix, so "=/usr/lib" becomes the usr/lib
  // directory below sysroot.
  l.addlibrarypath(root, "=/usr/lib", false);
  EXPECT_EQ(items(l), (std::vector<std::string>{lib}));
  l.addlibrarypath(root, "=/usr/none", false);
  EXPECT_EQ(l.count(), 1);
  // Blanks and tabs around the entry and the quotes themselves are removed, while the blank inside
  // the quotes belongs to the name.
  l.addpath("  '" + p("with blank") + "'\t", false);
  EXPECT_EQ(items(l), (std::vector<std::string>{lib, spaced}));
  ScopedEnv env("ZRK_TEST_SYSROOT", root.c_str());
  TSearchPathList v;
  // A name between dollar signs is replaced by the value of that environment variable before the
  // directory is looked up.
  v.addpath("$ZRK_TEST_SYSROOT$/usr/lib", false);
  EXPECT_EQ(items(v), (std::vector<std::string>{lib}));
}

TEST_F(FileUtl, DirectoriesBelowTheCurrentOneStayRelative) {
  mkdir("sub/deeper");
  enterbase();
  TSearchPathList l;
  l.addpath("sub", false);
  // An absolute name below the current directory is turned into the "./" form, so it compares
  // equal to the same directory given relatively. The root lies outside and stays absolute.
  l.addpath(p("sub/deeper"), false);
  l.addpath(base_, false);
  l.addpath(";", false);  // an empty entry is the current directory
  l.addpath("/", false);
  EXPECT_EQ(items(l), (std::vector<std::string>{"./sub/", "./sub/deeper/", "./", "/"}));
}

TEST_F(FileUtl, AddList) {
  TSearchPathList l, other;
  // concat takes the texts as they are, so these directories need not exist.
  for (const char* d : {"/a/", "/b/", "/c/"}) l.concat(d);
  for (const char* d : {"/C/", "/b/", "/d/"}) other.concat(d);
  TSearchPathList front, back;
  front.addlist(l, false);
  // At the front, entries are compared exactly: "/b/" moves up from its old place, while "/C/" is
  // new and stands beside "/c/".
  front.addlist(other, true);
  EXPECT_EQ(items(front), (std::vector<std::string>{"/C/", "/b/", "/d/", "/a/", "/c/"}));
  back.addlist(l, false);
  // At the end, the comparison ignores case: "/C/" is dropped because "/c/" is there, "/b/" is
  // already present, and "/d/" alone is added.
  back.addlist(other, false);
  EXPECT_EQ(items(back), (std::vector<std::string>{"/a/", "/b/", "/c/", "/d/"}));
  back.addlist(back, true);  // with itself: nothing lost, nothing doubled
  EXPECT_EQ(items(back), (std::vector<std::string>{"/a/", "/b/", "/c/", "/d/"}));
  EXPECT_EQ(items(other), (std::vector<std::string>{"/C/", "/b/", "/d/"}));
}

TEST_F(FileUtl, SearchPathListFindFile) {
  const std::string d1 = mkdir("s1"), d2 = mkdir("s2");
  touch("s2/unit.pas");
  touch("s1/both.pas");
  touch("s2/both.pas");
  TSearchPathList l;
  l.addpath(p("s1") + ";" + p("s2"), false);
  for (bool cache : {false, true}) {
    std::string found;
    // Nothing in s1 matches, and in s2 the lower case spelling does, so the fallback on case works
    // for each directory in turn.
    EXPECT_TRUE(l.findfile("Unit.pas", cache, found));
    EXPECT_EQ(found, d2 + "unit.pas");
    // The file is in both directories, and the earlier one in the list wins.
    EXPECT_TRUE(l.findfile("both.pas", cache, found));
    EXPECT_EQ(found, d1 + "both.pas");
    EXPECT_FALSE(l.findfile("none.pas", cache, found));
    EXPECT_EQ(found, "none.pas");
  }
}

TEST_F(FileUtl, FindFileAlongAPathText) {
  const std::string d1 = mkdir("f1"), d3 = mkdir("f3");
  touch("f3/tool");
  touch("cur.pas");
  enterbase();
  std::string found;
  // "f2" was never created and is passed over. The text mixes both separators to show that they
  // may stand side by side.
  EXPECT_TRUE(findfile("tool", p("f1") + ":" + p("f2") + ";" + p("f3"), true, found));
  EXPECT_EQ(found, d3 + "tool");
  EXPECT_TRUE(findfile("cur.pas", "", true, found));  // the current directory
  EXPECT_EQ(found, "cur.pas");
  // The trailing colon leaves an empty entry, which again means the current directory; the result
  // then carries no directory part.
  EXPECT_TRUE(findfile("cur.pas", p("f1") + ":", true, found));
  EXPECT_EQ(found, "cur.pas");
  EXPECT_TRUE(findfile(d3 + "tool", p("f1"), true, found));  // absolute
  EXPECT_EQ(found, d3 + "tool");
  // An absolute name is looked up as it stands. The path names f3, which does hold a "tool", yet
  // that must not be offered instead.
  EXPECT_FALSE(findfile(d1 + "tool", p("f3"), true, found));
  EXPECT_EQ(found, d1 + "tool");
  EXPECT_FALSE(findfile("none", p("f1"), true, found));
  EXPECT_EQ(found, "none");
}

TEST_F(FileUtl, ExecutablesAreFoundBesideTheCompilerThenOnThePath) {
  const std::string own = mkdir("bin"), sys = mkdir("sysbin");
  touch("bin/as");
  touch("sysbin/as");
  touch("sysbin/ld");
  touch("sysbin/ld.exe");
  exepath = own;
  // Replaces the real PATH, so tools installed on the machine cannot answer; "strip" would
  // otherwise probably be found.
  ScopedEnv path("PATH", sys.c_str());
  std::string found;
  // Both directories hold "as", and the one beside the compiler is taken first.
  EXPECT_TRUE(findexe("as", true, found));
  EXPECT_EQ(found, own + "as");
  EXPECT_TRUE(findexe("ld", true, found));
  EXPECT_EQ(found, sys + "ld");
  EXPECT_TRUE(findfileinexelocations("ld.exe", true, found));
  EXPECT_EQ(found, sys + "ld.exe");
  EXPECT_FALSE(findexe("strip", true, found));
  EXPECT_EQ(found, "strip");
  // findexe puts the host's extension in place of the one given, so "ld.sh" is looked for as
  // "ld.exe".
  source_info.ext_exe = ".exe";
  EXPECT_TRUE(findexe("ld.sh", true, found));
  EXPECT_EQ(found, sys + "ld.exe");
}

// ---------------------------------------------------------------------------
// Quoting

TEST_F(FileUtl, MaybeQuotedForScript) {
  struct Case {
    std::string in, dos, unix, other;
  };
  // The columns are the three script kinds. Unix uses single quotes, and a single quote inside is
  // written by closing, adding an escaped quote and reopening: "it's" becomes 'it'\''s'. The
  // others use double quotes with a backslash before an inner double quote. What counts as plain
  // differs too: a backslash or colon needs no quotes for DOS, and a semicolon needs them for Unix
  // alone. An empty text stays empty.
  for (const Case& c : std::vector<Case>{
           {"plain/dir-1_x.o", "plain/dir-1_x.o", "plain/dir-1_x.o", "plain/dir-1_x.o"},
           {"", "", "", ""},
           {"a b", "\"a b\"", "'a b'", "\"a b\""},
           {"a\"b", "\"a\\\"b\"", "'a\"b'", "\"a\\\"b\""},
           {"it's", "\"it's\"", "'it'\\''s'", "\"it's\""},
           {"a\\b", "a\\b", "'a\\b'", "\"a\\b\""},
           {"c:x", "c:x", "'c:x'", "\"c:x\""},
           {"$x", "\"$x\"", "'$x'", "\"$x\""},
           {"a;b", "a;b", "'a;b'", "a;b"},
           {"\xC3\xA4", "\"\xC3\xA4\"", "'\xC3\xA4'", "\"\xC3\xA4\""}}) {
    EXPECT_EQ(maybequoted_for_script(c.in, script_dos), c.dos) << c.in;
    EXPECT_EQ(maybequoted_for_script(c.in, script_unix), c.unix) << c.in;
    EXPECT_EQ(maybequoted_for_script(c.in, script_none), c.other) << c.in;
  }
}

TEST_F(FileUtl, MaybeQuotedUsesTheTargetsScriptKindWhenLinkingOnTheTarget) {
  target_info.script_kind = script_dos;
  // The target already asks for DOS scripts here, but without the switch its kind is not
  // consulted.
  EXPECT_EQ(maybequoted("a b"), "'a b'");
  current_settings.global_switches.include(gs_link_on_target);
  EXPECT_EQ(scriptkind_in_force(), script_dos);
  EXPECT_EQ(maybequoted("a b"), "\"a b\"");
}

namespace {

// Names that a shell would split, expand or run if they were not quoted properly. Some would
// create a file called "pwned" when run, which the tests then look for.
const std::vector<std::string> hostile_names = {
    "with blank",    "it's",        "two''quotes'", "dq\"x",       "; touch pwned", "$(touch pwned)",
    "`touch pwned`", "new\nline",   "-leading",     "back\\slash", "tab\tx",        "$HOME",
    "*",             "~root",       "a=b",          "\xC3\xBC",    "!bang",         "{a,b}",
    "x|y&z>w<v",     "trailing\\",  "'",            "\"",          "\\'",           "a\\\"b"};

// Reads the exact bytes, including newlines and NULs. A file that cannot be opened reads as empty.
std::string readfile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(FileUtl, UnixShellQuotingSurvivesTheShell) {
  // The shell runs in the test directory, so a name that was executed would leave "pwned" where
  // the last check looks.
  enterbase();
  const std::string out = p("out.txt");
  for (const std::string& name : hostile_names) {
    // The name is an argument to %s and not the format, so its percent signs or backslashes are
    // not interpreted, and printf adds no newline that would spoil the comparison.
    const std::string cmd =
        "printf %s " + maybequoted_for_script(name, script_unix) + " > " + maybequoted_for_script(out, script_unix);
    const int st = shell(cmd);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << name;
    EXPECT_EQ(readfile(out), name);
  }
  EXPECT_FALSE(fs::exists(p("pwned")));
}

TEST_F(FileUtl, ShellReportsAndReturnsTheRawStatus) {
  captured.clear();
  // The result is a wait status and not an exit code, so it has to be taken apart with the
  // WIFEXITED and WEXITSTATUS macros.
  const int st = shell("exit 3");
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 3);
  EXPECT_EQ(lines_at(level_executable), (std::vector<std::string>{"Executing \"exit 3\" with jxSystem call"}));
}

TEST_F(FileUtl, RequoteToTheLaunchersForm) {
  struct Case {
    std::string in, out;
  };
  // Converts shell quoting into the double quotes that splitcommandline understands. Quotes are
  // dropped where nothing needs them, as in 'ab', but kept for an empty argument, which would
  // otherwise vanish. A backslash in single quotes is literal and is doubled in the result. In
  // 'it'\''s' the escaped quote gets its own pair of double quotes between "it" and "s".
  for (const Case& c : std::vector<Case>{{"-o 'a b' c", "-o \"a b\" c"},
                                          {"'ab'", "ab"},
                                          {"'it'\\''s'", "it\"'\"s"},
                                          {"a\\ b", "a\" \"b"},
                                          {"\"x y\"", "\"x y\""},
                                          {"\"a\\\"b\\\\\"", "\"a\\\"b\\\\\""},
                                          {"''", "\"\""},
                                          {"'a\\b'", "\"a\\\\b\""},
                                          {"plain \\", "plain \\"}})
    EXPECT_EQ(unixrequotewithdoublequotes(c.in), c.out) << c.in;
  // In the last case the closing quote is escaped by the backslash before it, so the text is still
  // open at its end.
  for (const std::string bad : {"'open", "x 'open", "\"open", "\"a\\\""}) {
    try {
      unixrequotewithdoublequotes(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.message(), "Unclosed quote in command line \"" + bad + "\"");
    }
  }
}

TEST_F(FileUtl, SplitCommandLine) {
  using V = std::vector<std::string>;
  struct Case {
    std::string in;
    V out;
  };
  // Quoted and unquoted pieces without a blank between them form one argument, so x"a b"y gives
  // "xa by". Inside quotes a backslash escapes a quote or another backslash and is otherwise
  // literal. Outside it is always literal, so in a\"b" the quote opens a quoted piece and the
  // result is a\b. Single quotes have no meaning here, which is why shell quoting must be
  // converted first.
  for (const Case& c : std::vector<Case>{{"a b  c", V{"a", "b", "c"}},
                                          {"  \t a\n", V{"a"}},
                                          {"", V{}},
                                          {"\"a b\" c", V{"a b", "c"}},
                                          {"x\"a b\"y", V{"xa by"}},
                                          {"\"\" x", V{"", "x"}},
                                          {"\"a\\\"b\"", V{"a\"b"}},
                                          {"\"a\\\\\"", V{"a\\"}},
                                          {"\"\\x\"", V{"\\x"}},
                                          {"a\\b a\\\"b\"", V{"a\\b", "a\\b"}},
                                          {"'single quotes' mean nothing", V{"'single", "quotes'", "mean", "nothing"}}})
    EXPECT_EQ(splitcommandline(c.in), c.out) << c.in;
  EXPECT_THROW(splitcommandline("\"open"), EOSError);
}

TEST_F(FileUtl, HostileArgumentsReachTheProgramUnchanged) {
  enterbase();
  const std::string out = p("args.bin");
  // Writes a NUL after each argument. An argument cannot contain one, so the boundaries stay clear
  // even for names with newlines.
  const std::string script = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + maybequoted(out);
  // The word after the script becomes $0, so the names start at $1 and "$@" yields the whole set.
  std::string cmdline = "-c " + maybequoted(script) + " sh";
  std::string expected;
  for (const std::string& name : hostile_names) {
    cmdline += " " + maybequoted(name);
    // Appends the NUL as a character; added as a C string it would contribute nothing.
    expected += name + '\0';
  }
  captured.clear();
  EXPECT_EQ(requotedexecuteprocess("/bin/sh", cmdline), 0);
  EXPECT_EQ(readfile(out), expected);
  EXPECT_FALSE(fs::exists(p("pwned")));
  // The message shows the command line as it was passed in, before the quotes are converted.
  EXPECT_EQ(lines_at(level_executable),
            (std::vector<std::string>{"Executing \"/bin/sh\" with command line \"" + cmdline + "\""}));
}

TEST_F(FileUtl, ExitCodesArePassedOn) {
  EXPECT_EQ(requotedexecuteprocess("/bin/sh", "-c 'exit 0'"), 0);
  EXPECT_EQ(requotedexecuteprocess("/bin/sh", "-c 'exit 3'"), 3);
  EXPECT_EQ(requotedexecuteprocess("/bin/sh", "-c 'exit 127'"), 127);  // ran, and said 127
  // A program ended by a signal gives 128 plus the signal number, here 137, as shells report it.
  // $$ is the shell's own process id, so it kills itself.
  EXPECT_EQ(executeprocess("/bin/sh", {"-c", "kill -9 $$"}), 128 + 9);
  // An unclosed quote is raised as an error and is not turned into an exit code.
  EXPECT_THROW(requotedexecuteprocess("/bin/sh", "-c 'exit 1"), EOSError);
}

TEST_F(FileUtl, ProgramsRunInTheCLocaleWithTheRestOfTheEnvironment) {
  // The caller's own LC_ALL gives way; every other variable is passed on.
  const char* old_lc_all = std::getenv("LC_ALL");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old_lc_all ? old_lc_all : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("ZRK_TEST_PASSED_ON", "kept value", 1);
  const std::string out = p("env.txt");
  // The order of variables in the environment is not fixed, so the output is sorted before it is
  // compared.
  EXPECT_EQ(executeprocess("/bin/sh", {"-c", "env | grep -E '^(LC_ALL|ZRK_TEST_PASSED_ON)=' | sort > " + out}), 0);
  EXPECT_EQ(readfile(out), "LC_ALL=C\nZRK_TEST_PASSED_ON=kept value\n");
  unsetenv("ZRK_TEST_PASSED_ON");
  // A variable that was not set before must be removed again, since an empty LC_ALL is not the
  // same as none.
  if (old_lc_all)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST_F(FileUtl, ProgramsThatCannotStartRaiseAnOperatingSystemError) {
  touch("notexec");
  // Takes away the execute permission, so the file is found but cannot be started.
  chmod(p("notexec").c_str(), 0644);
  enterbase();
  struct Case {
    std::string program;
    int code;
  };
  // A program that could not be started raises an error carrying the system's error code, which
  // keeps it apart from one that ran and returned 127 itself.
  for (const Case& c : std::vector<Case>{{p("missing/tool"), ENOENT},
                                          {p("notexec"), EACCES},
                                          {"sh", ENOENT},  // no search along PATH
                                          {"", ENOENT}}) {
    try {
      executeprocess(c.program, {"-c", "exit 0"});
      ADD_FAILURE() << "no error for " << c.program;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.errorcode, c.code) << c.program;
      EXPECT_EQ(e.message(), "Failed to execute \"" + c.program + "\", error code: " + tostr(c.code));
    }
  }
}
