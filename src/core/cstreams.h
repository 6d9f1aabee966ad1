// The stream layer: an abstract byte stream, file streams created through a
// replaceable class reference, and range streams that show a window of
// another stream.  Errors of opening, seeking, resizing and closing are left
// in CStreamError; read, write and end-of-file failures of file streams
// raise EInOutError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/cclasses.h"

namespace zrk {

// Code of the last stream error, 0 for none.  Besides the run-time I/O
// result codes: 103 invalid seek origin of a file stream, 155 range stream
// without a base stream, 156 range outside the base stream or the window.
extern int32_t CStreamError;

// Seek origins; from the end the offset counts backwards (target = size - offset).
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

// File stream modes: fmCreate creates (truncates) the file; otherwise the
// low bits choose read only, write only or read and write access to an
// existing file.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0;
constexpr uint16_t fmOpenWrite = 1;
constexpr uint16_t fmOpenReadWrite = 2;
constexpr uint16_t fmShareDenyNone = 0x40;

class TCStream : public TObject {
 public:
  virtual void setsize(int32_t newsize);
  // Return the number of bytes moved.
  virtual int32_t read(void* buffer, int32_t count) = 0;
  virtual int32_t write(const void* buffer, int32_t count) = 0;
  // Returns the new position.
  virtual int32_t seek(int32_t offset, uint16_t origin) = 0;

  // Size of the stream; the position is kept.
  int32_t getsize();
  // Copies up to count bytes from source in steps of at most 1024 bytes;
  // returns the number written.
  int32_t copyfrom(TCStream& source, int32_t count);
};

class TCCustomFileStream : public TCStream {
 public:
  const std::string& filename() const { return filename_; }
  virtual bool eof() = 0;

 protected:
  explicit TCCustomFileStream(std::string filename) : filename_(std::move(filename)) {}

  std::string filename_;
};

// Class reference of file streams: creates a stream of the bound class.
// The object exists even when the open failed (CStreamError tells).
using TCFileStreamClass = std::unique_ptr<TCCustomFileStream> (*)(const std::string& filename,
                                                                  uint16_t mode);
// Initially TCFileStream::create.
extern TCFileStreamClass CFileStreamClass;

class TCFileStream : public TCCustomFileStream {
 public:
  TCFileStream(const std::string& filename, uint16_t mode);
  // Closes the file; CStreamError receives the result.
  ~TCFileStream() override;
  TCFileStream(const TCFileStream&) = delete;
  TCFileStream& operator=(const TCFileStream&) = delete;

  static std::unique_ptr<TCCustomFileStream> create(const std::string& filename, uint16_t mode);

  int32_t read(void* buffer, int32_t count) override;
  int32_t write(const void* buffer, int32_t count) override;
  int32_t seek(int32_t offset, uint16_t origin) override;
  // Truncates (or extends) the file at newsize, moving there.
  void setsize(int32_t newsize) override;
  bool eof() override;

 private:
  int fd_ = -1;
};

// The bytes start .. start + length - 1 of a base stream (not owned).
class TCRangeStream : public TCStream {
 public:
  // A negative length makes the window reach to 2147483647.
  TCRangeStream(TCStream* base, int32_t start, int32_t length);

  TCStream* base() const { return base_; }
  int32_t start() const { return start_; }
  int32_t last() const { return last_; }
  int32_t length() const { return length_; }
  int32_t position() const { return position_; }

  int32_t read(void* buffer, int32_t count) override;
  int32_t write(const void* buffer, int32_t count) override;
  int32_t seek(int32_t offset, uint16_t origin) override;

 private:
  TCStream* base_ = nullptr;
  int32_t start_ = 0;
  int32_t last_ = 0;
  int32_t length_ = 0;
  int32_t position_ = 0;  // relative to start
};

}  // namespace zrk
