/*
 * Writes ar archives with tarobjectwriter and checks them from three sides: byte by byte, through
 * tarobjectreader, and with outside tools where these are installed. Most tests share the sample
 * members, so the offsets worked out by hand depend on their names, sizes and symbols. The reader
 * finds a member by a symbol it defines, not by its name, and sizes and positions then count
 * within that member until closefile. The last tests feed it a plain file and damaged copies of a
 * good archive.
 */
#include "objfiles/owar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "objtools.h"

using namespace zrk;
using namespace zrk::objtest;

namespace {

using ArTest = ObjTest;

struct Member {
  std::string name;
  std::string bytes;
  std::vector<std::string> syms;
};

// A failed ASSERT_TRUE returns from this helper only; the calling test goes on. The symbols have
// to be given while their member is open, since that ties them to it in the index.
void write_archive(const std::string& fn, const std::vector<Member>& members) {
  tarobjectwriter w(fn);
  for (const Member& m : members) {
    ASSERT_TRUE(w.createfile(m.name));
    w.write(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
    for (const std::string& s : m.syms) w.writesym(s);
    w.closefile();
  }
}

// The bytes a member of the archive gives through the reader.
std::string member_bytes(tarobjectreader& r) {
  std::string b(static_cast<size_t>(r.getsize()), '\0');
  r.seek(0);
  EXPECT_TRUE(r.read(b.data(), r.getsize()));
  return b;
}

// The members differ on purpose: an odd size in front of another member, a name of 23 characters
// that does not fit the 16-byte name field, two symbols in one member, and a member with none.
// Changing one shifts the offsets in the layout and damage tests.
const std::vector<Member> sample = {
    {"dir/a.o", "odd", {"alpha"}},
    {"averyveryverylongname.o", "even", {"beta", "gamma"}},
    {"c.o", "x", {}},
};

TEST_F(ArTest, LayoutOfNamesIndexAndPadding) {
  write_archive(path("lib.a"), sample);
  const std::vector<uint8_t> f = file_bytes(path("lib.a"));
  const std::string s(f.begin(), f.end());
  ASSERT_EQ(s.substr(0, 8), "!<arch>\n");
  // Index: three entries, names padded to an even length.
  EXPECT_EQ(s.substr(8, 16), "/               ");
  EXPECT_EQ(s.substr(8 + 48, 10), "34        ");  // 4 + 12 + 18 (the names and one padding zero)
  EXPECT_EQ(s.substr(8 + 28, 12), "0     0     ");
  EXPECT_EQ(s.substr(8 + 40, 8), "0       ");
  // The index data starts at 68, after the 8-byte magic and a 60-byte header.
  const size_t idx = 8 + 60;
  // The count is a big-endian 32-bit number, so a small value sits in its last byte.
  EXPECT_EQ(f[idx + 3], 3);
  // The names follow the count and three offsets, 4 + 12 bytes; with their zeros they take 6 + 5 +
  // 6 = 17 bytes, and one more zero makes 18.
  const std::string names = s.substr(idx + 16, 18);
  EXPECT_EQ(names, std::string("alpha\0beta\0gamma\0\0", 18));
  // The long-name table follows the index.
  const size_t lfn = idx + 34;
  EXPECT_EQ(s.substr(lfn, 16), "//              ");
  EXPECT_EQ(s.substr(lfn + 60, 26), std::string("averyveryverylongname.o/\n\0", 26));
  // 102 + 60 + 26 = 188. The 26 bytes are the 23-character name, a slash, a line feed and one zero
  // that makes the length even.
  const size_t first = lfn + 60 + 26;
  EXPECT_EQ(s.substr(first, 16), "a.o/            ");
  EXPECT_EQ(s.substr(first + 28, 20), "42    42    644     ");
  EXPECT_EQ(s.substr(first + 48, 12), "3         `\n");
  // A member of odd size is followed by one line feed.
  EXPECT_EQ(s.substr(first + 60, 4), "odd\n");
  // Header 60, data 3 and padding 1 put the next header at 188 + 64 = 252. The size field still
  // says 3, without the padding.
  const size_t second = first + 64;
  // A slash and a number stand for a long name: the number is its offset in the long-name table,
  // here 0.
  EXPECT_EQ(s.substr(second, 16), "/0              ");
  // The index names the header offsets of the defining members.
  auto be32 = [&](size_t at) { return (f[at] << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3]; };
  EXPECT_EQ(be32(idx + 4), static_cast<int>(first));
  EXPECT_EQ(be32(idx + 8), static_cast<int>(second));
  // beta and gamma share a member, so 252 appears twice, once for each symbol.
  EXPECT_EQ(be32(idx + 12), static_cast<int>(second));
}

// The name is short as well, so neither an index nor a long-name table comes before the first
// member, and its header follows the magic directly.
TEST_F(ArTest, WithoutExportedSymbolsThereIsNoIndex) {
  write_archive(path("noidx.a"), {{"a.o", "ab", {}}});
  const std::vector<uint8_t> f = file_bytes(path("noidx.a"));
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "a.o/");
}

TEST_F(ArTest, RoundTripOpensTheDefiningMember) {
  write_archive(path("lib.a"), sample);
  tarobjectreader r(path("lib.a"));
  ASSERT_TRUE(r.getisarchive());
  EXPECT_FALSE(r.openfile("delta"));
  ASSERT_TRUE(r.openfile("gamma"));
  EXPECT_EQ(r.getfilename(), path("lib.a") + "(averyveryverylongname.o)");
  EXPECT_EQ(member_bytes(r), "even");
  // Counted from the start of the member, not of the archive: 4 is the whole of "even".
  EXPECT_EQ(r.getpos(), 4);
  r.closefile();
  EXPECT_EQ(r.getfilename(), path("lib.a"));
  // Opening a member that lies before the previous one works too; the order of the calls need not
  // follow the file.
  ASSERT_TRUE(r.openfile("alpha"));
  EXPECT_EQ(r.membername, "a.o");
  EXPECT_EQ(member_bytes(r), "odd");
}

TEST_F(ArTest, OurArchivesAreListedByAr) {
  if (!have_tool("ar")) GTEST_SKIP() << "no ar";
  write_archive(path("lib.a"), sample);
  toolrun t = run_tool({"ar", "t", path("lib.a")});
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_EQ(t.output, "a.o\naveryveryverylongname.o\nc.o\n");
  toolrun p = run_tool({"ar", "p", path("lib.a"), "averyveryverylongname.o"});
  EXPECT_EQ(p.output, "even");
  if (have_tool("nm")) {
    // The index as the GNU tools see it.
    toolrun s = run_tool({"nm", "--print-armap", path("lib.a")});
    EXPECT_NE(s.output.find("alpha in a.o"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("gamma in averyveryverylongname.o"), std::string::npos) << s.output;
  }
}

// Archives made by the GNU and LLVM archivers from objects with symbols.
TEST_F(ArTest, ArchivesOfTheOutsideArchiversAreRead) {
  if (!have_tool("aarch64-linux-gnu-as")) GTEST_SKIP() << "no aarch64-linux-gnu-as";
  put_text(path("one.s"), ".globl first\nfirst: ret\n");
  put_text(path("a_member_with_a_long_name.s"), ".data\n.globl second\nsecond: .byte 1,2,3\n");
  for (const char* n : {"one", "a_member_with_a_long_name"}) {
    toolrun a = run_tool({"aarch64-linux-gnu-as", path(std::string(n) + ".s"), "-o", path(std::string(n) + ".o")});
    ASSERT_EQ(a.status, 0) << a.output;
  }
  for (const char* ar : {"aarch64-linux-gnu-ar", "llvm-ar-14"}) {
    if (!have_tool(ar)) continue;
    SCOPED_TRACE(ar);
    const std::string lib = path(std::string(ar) + ".a");
    toolrun t = run_tool({ar, "rcs", lib, path("one.o"), path("a_member_with_a_long_name.o")});
    ASSERT_EQ(t.status, 0) << t.output;
    testsupport::MessageCapture capture;
    tarobjectreader r(lib);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(capture.empty()) << capture.texts().front();
    ASSERT_TRUE(r.openfile("second"));
    EXPECT_EQ(r.membername, "a_member_with_a_long_name.o");
    EXPECT_EQ(member_bytes(r), std::string(reinterpret_cast<const char*>(file_bytes(path("a_member_with_a_long_name.o")).data()),
                                           file_bytes(path("a_member_with_a_long_name.o")).size()));
    r.closefile();
    ASSERT_TRUE(r.openfile("first"));
    EXPECT_EQ(r.membername, "one.o");
    EXPECT_EQ(r.getsize(), static_cast<int32_t>(std::filesystem::file_size(path("one.o"))));
  }
}

TEST_F(ArTest, AFileThatIsNoArchive) {
  put_text(path("plain.o"), "not an archive at all");
  {
    testsupport::MessageCapture capture;
    tarobjectreader r(path("plain.o"), true);
    EXPECT_FALSE(r.getisarchive());
    EXPECT_TRUE(capture.empty());
    // The qualified call asks the base class for the position in the file itself; 0 means that
    // looking for the magic has not moved it, and the file can be read from its start.
    EXPECT_EQ(r.tobjectreader::getpos(), 0);
  }
  testsupport::MessageCapture capture;
  tarobjectreader r(path("plain.o"));
  EXPECT_EQ(capture.texts(), std::vector<std::string>{"Not a ar file, illegal magic: " + path("plain.o")});
}

// Damaged archives: each gives its message and never reads past the file.
TEST_F(ArTest, DamagedArchivesAreReported) {
  write_archive(path("good.a"), sample);
  const std::vector<uint8_t> good = file_bytes(path("good.a"));
  // Here idx is the header of the index, not its data as in the layout test. The values are 8,
  // 102, 188 and 252.
  const size_t idx = 8, lfn = idx + 60 + 34, first = lfn + 60 + 26, second = first + 64;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // the first message
    const char* opens;    // a symbol that must still open, or nullptr
  };
  // Overwrites in place and does not grow the file, so the text has to fit the field it is put
  // into.
  auto put = [](std::vector<uint8_t>& f, size_t at, const std::string& s) { std::memcpy(&f[at], s.data(), s.size()); };
  const std::string lib = path("bad.a");
  // Offsets count from idx + 60, where the index data begins. Setting byte idx + 64 + 1 to 0x40
  // turns alpha's offset from 188 into 0x4000BC, far past the end, while gamma's entry stays
  // whole. The case of the missing zero overwrites both the end of gamma and the padding, so alpha
  // can still be opened.
  const std::vector<Case> cases = {
      {"cut in the index header", [](auto& f) { f.resize(30); }, "Illegal symtable in ar file ", nullptr},
      {"entry count beyond the index", [](auto& f) { f[idx + 60] = 0x7F; }, "Illegal symtable in ar file ", nullptr},
      {"index size beyond the file", [&](auto& f) { put(f, idx + 48, "999999999"); }, "Illegal symtable in ar file ",
       nullptr},
      {"index size not a number", [&](auto& f) { put(f, idx + 48, "x5"); }, "Invalid ar member size in ", nullptr},
      {"names without their last zero", [&](auto& f) { f[idx + 60 + 16 + 16] = 'x'; f[idx + 60 + 16 + 17] = 'y'; },
       "Illegal symtable in ar file ", "alpha"},
      {"long name index outside the table", [&](auto& f) { put(f, second, "/9999"); },
       "Invalid ar member lfn name index in ", "alpha"},
      {"member size past the end", [&](auto& f) { put(f, first + 48, "99999     "); }, "Invalid ar member size in ",
       "gamma"},
      {"member offset past the end", [&](auto& f) { f[idx + 64 + 1] = 0x40; }, "Invalid ar member size in ", "gamma"},
      {"long names cut", [&](auto& f) { f.resize(lfn + 70); }, "Invalid ar member size in ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy, so that the damage of one case does not reach the next.
    std::vector<uint8_t> f = good;
    c.damage(f);
    put_file(lib, f);
    status.error_count = 0;
    // Has to exist before the reader, because opening the archive can already report a message.
    testsupport::MessageCapture capture;
    tarobjectreader r(lib);
    if (c.opens) {
      EXPECT_TRUE(r.openfile(c.opens));
      r.closefile();
    }
    // Every symbol the reader kept opens inside the file.
    for (const char* s : {"alpha", "beta", "gamma"}) {
      if (!r.openfile(s)) continue;
      // Widened to 64 bits before adding, so a damaged offset and size cannot overflow the sum and
      // slip under the limit.
      EXPECT_LE(int64_t{r.memberoffset} + r.getsize(), static_cast<int64_t>(f.size()));
      r.closefile();
    }
    ASSERT_FALSE(capture.empty());
    // Only the first message is compared; the opens above may add others.
    EXPECT_EQ(capture[0].text, c.message + lib);
  }
}

}  // namespace
