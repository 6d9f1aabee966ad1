/*
 * Implements streams over POSIX file descriptors and windows onto other streams. System errors are
 * translated to run-time I/O codes, which are either left in the shared CStreamError or thrown. A
 * file that failed to open keeps a negative descriptor: reading, writing and testing for the end
 * then raise, while seeking and resizing only set the code. Range streams keep their own position
 * and move the base stream before each transfer.
 */
#include "core/cstreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/globtype.h"

namespace zrk {

// One variable serves all streams, so a later call may overwrite the code; read it right after the
// operation concerned.
int32_t CStreamError = 0;

TCFileStreamClass CFileStreamClass = &TCFileStream::create;

namespace {

constexpr int kFileNotOpen = 103;
constexpr int kInvalidOrigin = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;

// Run-time I/O result code of an operating-system error.
int ioresult(int err, int fallback) {
  // The fallback lets the caller say which kind of operation failed when the error has no code of
  // its own.
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOSPC:
    case EFBIG:
      return kWriteError;
    default:
      return fallback;
  }
}

std::string ioresulttext(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case kReadError: return "Disk read error";
    case kWriteError: return "Disk write error";
    case kFileNotOpen: return "File not open";
    case kNotOpenForInput: return "File not open for input";
    case kNotOpenForOutput: return "File not open for output";
    default: return "I/O error " + std::to_string(code);
  }
}

[[noreturn]] void raiseinout(int code) { throw EInOutError(ioresulttext(code), code); }

}  // namespace

// ---------------------------------------------------------------------------
// TCStream

void TCStream::setsize(int32_t) {}

// Measures by seeking to the end and back, so CStreamError is overwritten on the way.
int32_t TCStream::getsize() {
  int32_t p = seek(0, soFromCurrent);
  int32_t size = seek(0, soFromEnd);
  seek(p, soFromBeginning);
  return size;
}

int32_t TCStream::copyfrom(TCStream& source, int32_t count) {
  CStreamError = 0;
  char buffer[1024];
  int32_t total = 0;
  while (count > 0) {
    int32_t n = source.read(buffer, std::min<int32_t>(count, sizeof(buffer)));
    int32_t written = write(buffer, n);
    count -= written;
    total += written;
    // Ends the copy when the source is exhausted or the target accepts nothing; otherwise count
    // would never fall and the loop would not stop.
    if (written == 0) break;
  }
  return total;
}

// ---------------------------------------------------------------------------
// TCFileStream

TCFileStream::TCFileStream(const std::string& filename, uint16_t mode) : TCCustomFileStream(filename) {
  int flags;
  // Must be tested before masking, because fmCreate & 3 is 3 and would select read only.
  if (mode == fmCreate) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // The mask drops the sharing bits: 0x42 gives 2, read and write.
    switch (mode & 3) {
      case fmOpenWrite: flags = O_WRONLY; break;
      case fmOpenReadWrite: flags = O_RDWR; break;
      default: flags = O_RDONLY; break;
    }
  }
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started later; the process umask reduces the
    // 0666 permissions.
    fd = ::open(filename.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    CStreamError = ioresult(errno, 5);
    return;
  }
  // A directory opens for reading on POSIX, but it is not a file.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    CStreamError = 5;
    return;
  }
  // Set only after every check has passed, so a negative fd_ marks a failed open.
  fd_ = fd;
  CStreamError = 0;
}

TCFileStream::~TCFileStream() {
  // Destroying a stream that never opened replaces the code of the failed open with 103, so that
  // code has to be read earlier.
  if (fd_ < 0) {
    CStreamError = kFileNotOpen;
    return;
  }
  CStreamError = ::close(fd_) == 0 ? 0 : ioresult(errno, kWriteError);
}

std::unique_ptr<TCCustomFileStream> TCFileStream::create(const std::string& filename, uint16_t mode) {
  return std::make_unique<TCFileStream>(filename, mode);
}

int32_t TCFileStream::read(void* buffer, int32_t count) {
  CStreamError = 0;
  if (fd_ < 0) raiseinout(kFileNotOpen);
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  // A system read may deliver less than requested, so it is repeated until count is reached or the
  // file ends. An interrupted call is simply retried.
  while (done < count) {
    ssize_t r = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      // The descriptor is known to be open here, so EBADF means that it does not permit reading.
      raiseinout(errno == EBADF ? kNotOpenForInput : kReadError);
    }
    if (r == 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

int32_t TCFileStream::write(const void* buffer, int32_t count) {
  CStreamError = 0;
  if (fd_ < 0) raiseinout(kFileNotOpen);
  const auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t r = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      raiseinout(errno == EBADF ? kNotOpenForOutput : kWriteError);
    }
    // Leaves the loop when no progress is made; the caller sees a count smaller than requested.
    if (r == 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

bool TCFileStream::eof() {
  if (fd_ < 0) raiseinout(kFileNotOpen);
  off_t cur = ::lseek(fd_, 0, SEEK_CUR);
  struct stat st;
  if (cur < 0 || ::fstat(fd_, &st) != 0) raiseinout(kReadError);
  // Uses >= because a seek may have placed the position beyond the end.
  return cur >= st.st_size;
}

int32_t TCFileStream::seek(int32_t offset, uint16_t origin) {
  // A bad origin hands the offset back unchanged and does not move the file.
  if (origin > soFromEnd) {
    CStreamError = kInvalidOrigin;
    return offset;
  }
  if (fd_ < 0) {
    CStreamError = kFileNotOpen;
    return 0;
  }
  int64_t target = offset;
  if (origin == soFromCurrent) {
    off_t cur = ::lseek(fd_, 0, SEEK_CUR);
    if (cur < 0) {
      CStreamError = ioresult(errno, kReadError);
      return 0;
    }
    // Added in 64 bits so that a large position plus the offset cannot overflow.
    target = cur + int64_t{offset};
  } else if (origin == soFromEnd) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      CStreamError = ioresult(errno, kReadError);
      return 0;
    }
    // With a size of 100, offset 10 gives 90, while offset 150 is held at 0. A negative offset
    // lands beyond the end.
    target = std::max<int64_t>(st.st_size - int64_t{offset}, 0);
  }
  off_t r = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  if (r < 0) {
    CStreamError = ioresult(errno, kReadError);
    // After a failed move the actual position is returned, or 0 if that cannot be found either.
    return static_cast<int32_t>(std::max<off_t>(::lseek(fd_, 0, SEEK_CUR), 0));
  }
  CStreamError = 0;
  return static_cast<int32_t>(r);
}

void TCFileStream::setsize(int32_t newsize) {
  if (fd_ < 0) {
    CStreamError = kFileNotOpen;
    return;
  }
  // The explicit seek is needed because ftruncate leaves the file position alone.
  if (::lseek(fd_, newsize, SEEK_SET) < 0 || ::ftruncate(fd_, newsize) != 0) {
    CStreamError = ioresult(errno, kWriteError);
    return;
  }
  CStreamError = 0;
}

// ---------------------------------------------------------------------------
// TCRangeStream

TCRangeStream::TCRangeStream(TCStream* base, int32_t start, int32_t length) {
  // Both early returns leave base_ null and length_ 0, so later reads and writes move nothing and
  // seeks report 156.
  if (!base) {
    CStreamError = 155;
    return;
  }
  // A start equal to the size is accepted, so a window may begin right at the end of the base.
  if (start < 0 || start > base->getsize()) {
    CStreamError = 156;
    return;
  }
  base_ = base;
  start_ = start;
  // For start 1000 the length becomes 2147482647, which keeps start_ + length_ within 32 bits.
  length_ = length < 0 ? 2147483647 - start : length;
  last_ = start_ + length_ - 1;
  position_ = 0;
}

int32_t TCRangeStream::read(void* buffer, int32_t count) {
  // Clips the request to the window. After a failed construction this gives at most 0, so the null
  // base_ is never used.
  count = std::min(count, length_ - position_);
  if (count <= 0) return 0;
  // Other users of the base may have moved it since the last call, so its position is set again.
  base_->seek(start_ + position_, soFromBeginning);
  int32_t n = base_->read(buffer, count);
  position_ += n;
  return n;
}

int32_t TCRangeStream::write(const void* buffer, int32_t count) {
  // Writing stops at the window's edge, and the shortened count is returned.
  count = std::min(count, length_ - position_);
  if (count <= 0) return 0;
  base_->seek(start_ + position_, soFromBeginning);
  int32_t n = base_->write(buffer, count);
  position_ += n;
  return n;
}

int32_t TCRangeStream::seek(int32_t offset, uint16_t origin) {
  int64_t target;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = int64_t{position_} + offset; break;
    case soFromEnd: target = int64_t{length_} - offset; break;
    // An unknown origin becomes -1, so the range check below rejects it.
    default: target = -1; break;
  }
  // The target may equal length_, the position just after the last byte.
  if (target < 0 || target > length_ || !base_) {
    CStreamError = 156;
    return position_;
  }
  // Derived from where the base really landed: start 100 and target 40 seek to 140 and give 40.
  position_ = base_->seek(static_cast<int32_t>(start_ + target), soFromBeginning) - start_;
  return position_;
}

}  // namespace zrk
