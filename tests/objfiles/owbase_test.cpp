/*
 * Checks the buffered object writer and the reader that works from a copy in memory. The writer
 * tests follow bytes from write through the buffer to the file, and look at what closefile leaves
 * on disk after success, after no output and after a failed write. Two helper classes step in: one
 * records the lengths passed to write, the other replaces the file stream through the global
 * CFileStreamClass. The reader tests cover reads that run past the end and a missing file.
 */
#include "objfiles/owbase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "core/globtype.h"
#include "objtools.h"

using namespace zrk;
using namespace zrk::objtest;

namespace {

// A writer that records the lengths its virtual write is given.
class CountingWriter : public tobjectwriter {
 public:
  std::vector<uint32_t> writes;
  void write(const void* b, uint32_t len) override {
    // Recorded first and then passed on, so the file still gets its bytes and can be compared.
    writes.push_back(len);
    tobjectwriter::write(b, len);
  }
};

using WriterTest = ObjTest;

TEST_F(WriterTest, FlushesFullBuffersAndKeepsTheRestUntilClose) {
  tobjectwriter w;
  ASSERT_TRUE(w.createfile(path("a.bin")));
  std::vector<uint8_t> data(40000);
  // The values wrap at 256, so each byte is its index modulo 256.
  std::iota(data.begin(), data.end(), 0);
  w.write(data.data(), 40000);
  // 40000 bytes fill the 32768-byte buffer once and leave 7232 in it; size counts both parts.
  EXPECT_EQ(w.bufidx, 7232u);
  EXPECT_EQ(std::filesystem::file_size(path("a.bin")), 32768u);
  EXPECT_EQ(w.size, 40000u);
  EXPECT_TRUE(w.closefile());
  EXPECT_EQ(file_bytes(path("a.bin")), data);
}

TEST_F(WriterTest, AnEmptyFileIsNotLeftBehind) {
  tobjectwriter w;
  ASSERT_TRUE(w.createfile(path("empty.o")));
  EXPECT_TRUE(w.closefile());
  EXPECT_FALSE(std::filesystem::exists(path("empty.o")));
}

TEST_F(WriterTest, ZerosGoInPiecesOfAtMost1024) {
  CountingWriter w;
  ASSERT_TRUE(w.createfile(path("z.bin")));
  w.writezeros(2500);
  // 1024 + 1024 + 452 = 2500. The pieces are seen here because writezeros goes through the virtual
  // write.
  EXPECT_EQ(w.writes, (std::vector<uint32_t>{1024, 1024, 452}));
  EXPECT_TRUE(w.closefile());
  EXPECT_EQ(file_bytes(path("z.bin")), std::vector<uint8_t>(2500, 0));
}

TEST_F(WriterTest, AFileThatCannotBeCreatedIsMessage9003) {
  testsupport::MessageCapture capture;
  tobjectwriter w;
  EXPECT_FALSE(w.createfile(path("nodir/x.o")));
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_NE(capture[0].text.find("Can't create object file: " + path("nodir/x.o")), std::string::npos);
  EXPECT_FALSE(w.opened);
}

// A file stream whose writes fail as a full disk makes them fail.
class FullDiskStream : public TCCustomFileStream {
 public:
  // The base is initialised before real_, so the file name is read while real still owns the
  // stream.
  explicit FullDiskStream(std::unique_ptr<TCCustomFileStream> real)
      : TCCustomFileStream(real->filename()), real_(std::move(real)) {}
  int32_t read(void* b, int32_t n) override { return real_->read(b, n); }
  int32_t write(const void* b, int32_t n) override {
    // Half of the bytes reach the file, then the disk is full.
    real_->write(b, n / 2);
    throw EInOutError("Disk full", 101);
  }
  int32_t seek(int32_t o, uint16_t origin) override { return real_->seek(o, origin); }
  bool eof() override { return real_->eof(); }

 private:
  std::unique_ptr<TCCustomFileStream> real_;
};

TEST_F(WriterTest, AFailedWriteIsAnErrorAndLeavesNoFile) {
  // The stream class is global, so it is put back once the writer is gone; otherwise later tests
  // would also write to a full disk.
  const TCFileStreamClass saved = CFileStreamClass;
  CFileStreamClass = [](const std::string& fn, uint16_t mode) -> std::unique_ptr<TCCustomFileStream> {
    return std::make_unique<FullDiskStream>(TCFileStream::create(fn, mode));
  };
  testsupport::MessageCapture capture;
  {
    tobjectwriter w;
    ASSERT_TRUE(w.createfile(path("full.o")));
    std::vector<uint8_t> data(50000, 7);
    // More than one buffer, so the stream already fails inside this call. closefile then returns
    // false, and the failure is reported once in all.
    w.write(data.data(), 50000);
    EXPECT_FALSE(w.closefile());
  }
  CFileStreamClass = saved;
  EXPECT_FALSE(std::filesystem::exists(path("full.o")));
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_NE(capture[0].text.find("Can't write file \"" + path("full.o") + "\": Disk full"), std::string::npos);
}

using ReaderTest = ObjTest;

TEST_F(ReaderTest, ReadsAreCutAtTheEndOfTheFile) {
  put_file(path("r.bin"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  tobjectreader r;
  ASSERT_TRUE(r.openfile(path("r.bin")));
  // The copy in memory is what is read: the file may go.
  std::filesystem::remove(path("r.bin"));
  EXPECT_EQ(r.getsize(), 10);
  uint8_t b[8] = {};
  r.seek(6);
  // Four bytes are left from position 6: they are delivered, but the result is false because eight
  // were asked for.
  EXPECT_FALSE(r.read(b, 8));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{7, 8, 9, 10}));
  EXPECT_EQ(r.getpos(), 10);
  // Beyond the end (and before the start): nothing, false, back at the end.
  for (int32_t pos : {50, -3}) {
    r.seek(pos);
    // A marker value that shows the failed read leaves the buffer untouched.
    b[0] = 0xEE;
    EXPECT_FALSE(r.read(b, 1));
    EXPECT_EQ(b[0], 0xEE);
    EXPECT_EQ(r.getpos(), 10);
  }
  r.seek(0);
  EXPECT_TRUE(r.read(b, 2));
  tdynamicarray a(16);
  // Two of the ten bytes are read, so the remaining 8 are appended and the result is false; the
  // next call finds nothing and adds nothing.
  EXPECT_FALSE(r.readarray(a, 100));
  EXPECT_EQ(a.size(), 8u);
  EXPECT_FALSE(r.readarray(a, 1));
  EXPECT_EQ(a.size(), 8u);
}

TEST_F(ReaderTest, AMissingFileIsAnError) {
  testsupport::MessageCapture capture;
  tobjectreader r;
  EXPECT_FALSE(r.openfile(path("missing.o")));
  EXPECT_EQ(capture.texts(), std::vector<std::string>{"Can't open object file: " + path("missing.o")});
}

}  // namespace
