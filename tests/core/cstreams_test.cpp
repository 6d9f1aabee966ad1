/*
 * Exercises file streams on disk, the copy loop on an in-memory stream, and range streams over
 * both. Outcomes show up in return values and in the global CStreamError, which opening, seeking,
 * copying and closing set, so it has to be read right after the call of interest. Transfers that a
 * file stream cannot do raise EInOutError, which inout_code turns into a plain number.
 */
#include "support/testsupport.h"
#include "core/cstreams.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/globtype.h"

using namespace zrk;
namespace fs = std::filesystem;

namespace {

// A fresh directory under $ZRK_TEST_TMP (or the system temporary directory),
// removed at the end of the test.
class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("cstreams");
  }
  void TearDown() override {
    // With an error_code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    // The temporary stream ends with the statement, so the bytes are flushed and the file closed
    // before a test opens it.
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// In-memory stream; writes and seeks as a file stream does.  Records the
// size of every write; maxwrite limits how much one write takes.
class MemStream : public TCStream {
 public:
  std::vector<char> bytes;
  int32_t pos = 0;
  std::vector<int32_t> writes;
  int32_t maxwrite = 1 << 30;

  int32_t read(void* b, int32_t n) override {
    // Cut at both ends: a request beyond the end gets what is left, and a position past the end
    // gives 0 instead of a negative count.
    n = std::max(0, std::min<int32_t>(n, static_cast<int32_t>(bytes.size()) - pos));
    std::copy_n(bytes.begin() + pos, n, static_cast<char*>(b));
    pos += n;
    return n;
  }
  int32_t write(const void* b, int32_t n) override {
    // Logged before maxwrite cuts it, so the list shows what the caller asked for, including
    // requests of 0 bytes.
    writes.push_back(n);
    n = std::min(n, maxwrite);
    // Writing past the end grows the buffer; a gap left by seeking ahead is filled with zero
    // bytes.
    if (pos + n > static_cast<int32_t>(bytes.size())) bytes.resize(pos + n);
    std::copy_n(static_cast<const char*>(b), n, bytes.begin() + pos);
    pos += n;
    return n;
  }
  int32_t seek(int32_t off, uint16_t origin) override {
    int32_t size = static_cast<int32_t>(bytes.size());
    // From the end, off counts backwards and stops at 0: with 10 bytes, an offset of 3 gives 7.
    pos = origin == soFromBeginning ? off : origin == soFromCurrent ? pos + off : std::max(size - off, 0);
    return pos;
  }
};

// Returns the code of the EInOutError that fn throws, or 0 if it throws nothing; other exceptions
// pass through.
template <class F>
int inout_code(F fn) {
  try {
    fn();
  } catch (const EInOutError& e) {
    EXPECT_FALSE(e.message().empty());
    return e.errorcode;
  }
  return 0;
}

}  // namespace

TEST_F(StreamFiles, WriteAndReadBackRoundTrip) {
  std::string data(5000, '\0');
  // Since 13 is odd, the pattern runs through all 256 byte values, zero and line ends included.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  {
    // The inner scope destroys the stream and thereby closes the file, which sets CStreamError
    // once more and has to happen before the contents are compared.
    auto s = CFileStreamClass(file("a.bin"), fmCreate);
    EXPECT_EQ(CStreamError, 0);
    EXPECT_EQ(s->filename(), file("a.bin"));
    EXPECT_EQ(s->write(data.data(), 5000), 5000);
    EXPECT_EQ(CStreamError, 0);
  }
  EXPECT_EQ(CStreamError, 0);  // close result
  EXPECT_EQ(contents("a.bin"), data);

  auto s = CFileStreamClass(file("a.bin"), fmOpenRead | fmShareDenyNone);
  ASSERT_EQ(CStreamError, 0);
  EXPECT_FALSE(s->eof());
  std::string back(6000, 'x');
  // Asking for more than the file holds is no error: the count tells how much came, and a read at
  // the end gives 0.
  EXPECT_EQ(s->read(back.data(), 6000), 5000);
  back.resize(5000);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(s->eof());
  EXPECT_EQ(s->read(back.data(), 10), 0);
}

TEST_F(StreamFiles, CreateTruncatesAnExistingFile) {
  put("t.bin", "old contents");
  { auto s = CFileStreamClass(file("t.bin"), fmCreate); s->write("new", 3); }
  EXPECT_EQ(contents("t.bin"), "new");
}

TEST_F(StreamFiles, SeekOriginsAndGetSize) {
  put("s.bin", "abcdefghij");
  auto s = CFileStreamClass(file("s.bin"), fmOpenRead);
  ASSERT_EQ(CStreamError, 0);
  EXPECT_EQ(s->seek(4, soFromBeginning), 4);
  EXPECT_EQ(s->getsize(), 10);
  EXPECT_EQ(s->seek(0, soFromCurrent), 4);  // getsize kept the position
  EXPECT_EQ(s->seek(2, soFromCurrent), 6);
  // The offset from the end is positive and counts back: 10 - 3 = 7, the index of 'h'.
  EXPECT_EQ(s->seek(3, soFromEnd), 7);
  char c;
  s->read(&c, 1);
  EXPECT_EQ(c, 'h');
  EXPECT_EQ(s->seek(50, soFromEnd), 0);
  EXPECT_EQ(CStreamError, 0);
  // The refused seek returns the offset it was given, not the position. The next seek shows that
  // the position is still 0 and that a good seek clears the error.
  EXPECT_EQ(s->seek(5, 3), 5);  // invalid origin: no move
  EXPECT_EQ(CStreamError, 103);
  EXPECT_EQ(s->seek(0, soFromCurrent), 0);
  EXPECT_EQ(CStreamError, 0);
}

TEST_F(StreamFiles, SeekFromTheEndOfAShortFileStopsAtZero) {
  put("3.bin", "xyz");
  auto s = CFileStreamClass(file("3.bin"), fmOpenRead);
  EXPECT_EQ(s->seek(5, soFromEnd), 0);
  EXPECT_EQ(CStreamError, 0);
}

TEST_F(StreamFiles, SetSizeTruncatesAndWritesGoThere) {
  put("r.bin", "0123456789");
  {
    auto s = CFileStreamClass(file("r.bin"), fmOpenReadWrite);
    ASSERT_EQ(CStreamError, 0);
    // Besides cutting the file, setsize moves the position to the new end, so the X written next
    // lands at index 4.
    s->setsize(4);
    EXPECT_EQ(CStreamError, 0);
    EXPECT_EQ(s->getsize(), 4);
    s->write("X", 1);
  }
  EXPECT_EQ(contents("r.bin"), "0123X");
}

TEST_F(StreamFiles, MissingFileLeavesAnErrorAndAnObject) {
  auto s = CFileStreamClass(file("missing.bin"), fmOpenRead);
  EXPECT_NE(CStreamError, 0);
  // A failed open still yields an object, so CStreamError and not the pointer tells whether the
  // file is usable.
  ASSERT_NE(s, nullptr);
  char c;
  EXPECT_EQ(inout_code([&] { s->read(&c, 1); }), 103);
  EXPECT_EQ(inout_code([&] { s->write(&c, 1); }), 103);
  EXPECT_EQ(inout_code([&] { s->eof(); }), 103);
  // Unlike the transfers, seek does not raise on the unopened stream but reports through
  // CStreamError.
  s->seek(0, soFromBeginning);
  EXPECT_NE(CStreamError, 0);
  s.reset();
  EXPECT_NE(CStreamError, 0);

  // The error is global and still set, so without this the next check would pass by itself.
  CStreamError = 0;
  auto d = CFileStreamClass(dir_.string(), fmOpenRead);  // a directory is no file
  EXPECT_NE(CStreamError, 0);
  auto n = CFileStreamClass(file("no/such/dir.bin"), fmCreate);
  EXPECT_NE(CStreamError, 0);
}

TEST_F(StreamFiles, TransfersAgainstTheOpenModeRaise) {
  put("m.bin", "abc");
  char c = 'q';
  {
    auto s = CFileStreamClass(file("m.bin"), fmOpenRead);
    ASSERT_EQ(CStreamError, 0);
    // Writing to a stream opened for reading gives 105; reading from one opened for writing gives
    // 104.
    EXPECT_EQ(inout_code([&] { s->write(&c, 1); }), 105);
  }
  {
    auto s = CFileStreamClass(file("m.bin"), fmOpenWrite);
    ASSERT_EQ(CStreamError, 0);
    EXPECT_EQ(inout_code([&] { s->read(&c, 1); }), 104);
    // fmOpenWrite keeps the existing contents, so one byte turns abc into qbc.
    EXPECT_EQ(s->write(&c, 1), 1);
  }
  EXPECT_EQ(contents("m.bin"), "qbc");
}

TEST_F(StreamFiles, FileStreamClassCanBeReplaced) {
  // Static so that the lambda below can count without a capture.
  static int created = 0;
  struct Counting : TCFileStream {
    using TCFileStream::TCFileStream;
  };
  TCFileStreamClass saved = CFileStreamClass;
  CFileStreamClass = [](const std::string& name, uint16_t mode) -> std::unique_ptr<TCCustomFileStream> {
    ++created;
    return std::make_unique<Counting>(name, mode);
  };
  { auto s = CFileStreamClass(file("c.bin"), fmCreate); EXPECT_NE(dynamic_cast<Counting*>(s.get()), nullptr); }
  // The creator is a global; left in place, it would hand Counting objects to later tests.
  CFileStreamClass = saved;
  EXPECT_EQ(created, 1);
}

TEST(Stream, CopyFromMovesInStepsOf1024) {
  MemStream src, dst;
  src.bytes.assign(3000, 'a');
  src.bytes[2999] = 'z';
  // A leftover error that the copy has to clear.
  CStreamError = 7;
  EXPECT_EQ(dst.copyfrom(src, 3000), 3000);
  EXPECT_EQ(CStreamError, 0);
  // 3000 = 1024 + 1024 + 952.
  EXPECT_EQ(dst.writes, (std::vector<int32_t>{1024, 1024, 952}));
  EXPECT_EQ(dst.bytes, src.bytes);
}

TEST(Stream, CopyFromStopsAtTheSourceEndAndAtAShortWrite) {
  MemStream src, dst;
  src.bytes.assign(100, 'b');
  EXPECT_EQ(dst.copyfrom(src, 500), 100);
  // The first step moves the 100 bytes there are; the second reads none, passes on a write of 0
  // and ends the copy.
  EXPECT_EQ(dst.writes, (std::vector<int32_t>{100, 0}));

  MemStream src2, full;
  src2.bytes.assign(3000, 'c');
  full.maxwrite = 600;
  // Bytes a short write leaves out are not written again; the source runs dry.
  EXPECT_EQ(full.copyfrom(src2, 3000), 1800);
  // Each of the three filled writes takes 600 bytes, so the 1800 returned counts bytes stored, not
  // bytes read.
  EXPECT_EQ(full.writes, (std::vector<int32_t>{1024, 1024, 952, 0}));
  full.maxwrite = 0;
  src2.pos = 0;
  EXPECT_EQ(full.copyfrom(src2, 3000), 0);
}

TEST(RangeStream, WindowOfABaseStream) {
  MemStream base;
  for (int i = 0; i < 1000; ++i) base.bytes.push_back(static_cast<char>(i));
  CStreamError = 0;
  // The window covers base bytes 100 to 149, while positions in r count from 0.
  TCRangeStream r(&base, 100, 50);
  EXPECT_EQ(CStreamError, 0);
  EXPECT_EQ(r.last(), 149);
  EXPECT_EQ(r.getsize(), 50);
  EXPECT_EQ(r.position(), 0);
  char buf[100];
  EXPECT_EQ(r.read(buf, 100), 50);
  EXPECT_EQ(buf[0], static_cast<char>(100));
  EXPECT_EQ(buf[49], static_cast<char>(149));
  EXPECT_EQ(r.read(buf, 1), 0);
  EXPECT_EQ(r.seek(10, soFromBeginning), 10);
  // Position 50, just behind the last byte, is allowed, but 51 is not. A refused seek keeps and
  // returns the old position and sets 156.
  EXPECT_EQ(r.seek(51, soFromBeginning), 10);
  EXPECT_EQ(CStreamError, 156);
  EXPECT_EQ(r.seek(-11, soFromCurrent), 10);
  EXPECT_EQ(r.seek(5, 7), 10);
  EXPECT_EQ(r.seek(-5, soFromCurrent), 5);
  EXPECT_EQ(r.seek(0, soFromEnd), 50);
  EXPECT_EQ(r.seek(50, soFromEnd), 0);
  EXPECT_EQ(r.seek(48, soFromBeginning), 48);
  EXPECT_EQ(r.write("XYZ", 3), 2);  // cut at the end of the window
  EXPECT_EQ(base.bytes[148], 'X');
  EXPECT_EQ(base.bytes[149], 'Y');
  EXPECT_EQ(base.bytes[150], static_cast<char>(150));
}

TEST(RangeStream, CreationErrors) {
  MemStream base;
  base.bytes.assign(10, 'x');
  CStreamError = 0;
  TCRangeStream none(nullptr, 0, 5);
  EXPECT_EQ(CStreamError, 155);
  char c;
  EXPECT_EQ(none.read(&c, 1), 0);
  EXPECT_EQ(none.seek(0, soFromBeginning), 0);
  EXPECT_EQ(CStreamError, 156);

  CStreamError = 0;
  // Start 11 lies past the 10 bytes of the base and leaves an empty window; start 10, exactly at
  // the end, is accepted further down.
  TCRangeStream past(&base, 11, 5);
  EXPECT_EQ(CStreamError, 156);
  EXPECT_EQ(past.length(), 0);
  CStreamError = 0;
  TCRangeStream neg(&base, -1, 5);
  EXPECT_EQ(CStreamError, 156);

  CStreamError = 0;
  TCRangeStream atend(&base, 10, 5);
  EXPECT_EQ(CStreamError, 0);
  // A size of -1 leaves the window open-ended. Its length is the largest int32_t less the start,
  // so start plus length cannot overflow.
  TCRangeStream open(&base, 4, -1);
  EXPECT_EQ(open.length(), 2147483647 - 4);
  EXPECT_EQ(open.read(&c, 1), 1);
}

TEST_F(StreamFiles, RangeStreamOverAFile) {
  std::string data(1000, '\0');
  for (int i = 0; i < 1000; ++i) data[i] = static_cast<char>(i % 251);
  put("p.bin", data);
  auto f = CFileStreamClass(file("p.bin"), fmOpenRead);
  TCRangeStream r(f.get(), 100, 50);
  EXPECT_EQ(r.getsize(), 50);
  std::string buf(80, '\0');
  EXPECT_EQ(r.read(buf.data(), 80), 50);
  EXPECT_EQ(buf.substr(0, 50), data.substr(100, 50));
}
