/*
 * Buffers output on its way to a file and loads input whole, so that reads are copies out of
 * memory. A failed write is not raised: writebuf remembers it in writefailed, and closefile
 * reports it and deletes the file. On the reading side seek sets a position unchecked, and take
 * clips each read to the loaded bytes.
 */
#include "objfiles/owbase.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/comphook.h"
#include "core/globtype.h"
#include "core/verbose.h"

namespace zrk {

void removeoutput(const std::string& fn) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is not followed and stays as well.
  if (!fn.empty() && ::lstat(fn.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(fn.c_str());
}

// ---------------------------------------------------------------------------
// Writer

tobjectwriter::tobjectwriter() : buffer(std::make_unique<uint8_t[]>(bufsize)) {}

tobjectwriter::~tobjectwriter() {
  // In a destructor this runs the base closefile, never an override, so a subclass has to finish
  // its own output first.
  if (opened) closefile();
}

bool tobjectwriter::createfile(const std::string& fn) {
  CStreamError = 0;
  filestream = CFileStreamClass(fn, fmCreate);
  if (CStreamError != 0) {
    message2(exec_e_cantcreateobjectfile, fn, std::to_string(CStreamError));
    filestream.reset();
    return false;
  }
  bufidx = 0;
  size = 0;
  objsize = 0;
  writefailed = false;
  writeerror.clear();
  opened = true;
  return true;
}

void tobjectwriter::writebuf() {
  if (bufidx == 0) return;
  if (filestream && !writefailed) {
    try {
      if (filestream->write(buffer.get(), static_cast<int32_t>(bufidx)) != static_cast<int32_t>(bufidx)) {
        writefailed = true;
        writeerror = "short write";
      }
    } catch (const EInOutError& e) {
      writefailed = true;
      writeerror = e.what();
    }
  }
  // Emptied after a failure too: with a full buffer write would get n = 0 and never finish.
  bufidx = 0;
}

void tobjectwriter::write(const void* b, uint32_t len) {
  size += len;
  objsize += len;
  const auto* p = static_cast<const uint8_t*>(b);
  while (len > 0) {
    // With 32000 bytes buffered, a write of 1000 copies 768, empties the full buffer and then
    // copies the other 232.
    uint32_t n = bufsize - bufidx;
    if (n > len) n = len;
    std::memcpy(buffer.get() + bufidx, p, n);
    bufidx += n;
    p += n;
    len -= n;
    if (bufidx == bufsize) writebuf();
  }
}

void tobjectwriter::writezeros(uint32_t len) {
  static const uint8_t zeros[1024] = {};
  while (len > 0) {
    const uint32_t n = len < sizeof zeros ? len : static_cast<uint32_t>(sizeof zeros);
    // write is virtual, so the zeros reach an archive member the same way.
    write(zeros, n);
    len -= n;
  }
}

void tobjectwriter::writearray(const tdynamicarray& a) {
  for (const tdynamicblock* b = a.firstblock(); b; b = b->next)
    if (b->used > 0) write(b->data.get(), b->used);
}

void tobjectwriter::writesym(const std::string&) {}

bool tobjectwriter::closefile() {
  writebuf();
  std::string fn;
  if (filestream) {
    // The name has to be fetched while the stream still exists; the removal below needs it.
    fn = filestream->filename();
    // Closing flushes the file; a failure then is a failed write as well.
    CStreamError = 0;
    filestream.reset();
    if (CStreamError != 0 && !writefailed) {
      writefailed = true;
      writeerror = std::strerror(CStreamError);
    }
  }
  const bool failed = writefailed;
  if (failed) {
    message2(exec_e_cantwritefile, fn, writeerror);
    removeoutput(fn);
  } else if (size == 0) {
    // A file that got no bytes is removed, yet closing counts as a success.
    removeoutput(fn);
  }
  opened = false;
  size = 0;
  objsize = 0;
  writefailed = false;
  writeerror.clear();
  return !failed;
}

// ---------------------------------------------------------------------------
// Reader

tobjectreader::~tobjectreader() {
  if (opened) tobjectreader::closefile();
}

bool tobjectreader::openfile(const std::string& fn) {
  CStreamError = 0;
  std::unique_ptr<TCCustomFileStream> f = CFileStreamClass(fn, fmOpenRead);
  if (CStreamError != 0) {
    comment(level_error, "Can't open object file: " + fn);
    return false;
  }
  filename = fn.substr(0, 255);
  const int32_t sz = f->getsize();
  if (sz < 0) {
    comment(level_error, "Can't open object file: " + fn);
    return false;
  }
  buffer.assign(static_cast<size_t>(sz), 0);
  int32_t got = 0;
  try {
    // An empty file is not read and passes the test below, as got and sz are both 0.
    got = sz > 0 ? f->read(buffer.data(), sz) : 0;
  } catch (const EInOutError&) {
    got = -1;
  }
  if (got != sz) {
    buffer.clear();
    comment(level_error, "Can't open object file: " + fn);
    return false;
  }
  bufmax = sz;
  bufpos = 0;
  opened = true;
  return true;
}

void tobjectreader::closefile() {
  opened = false;
  bufpos = 0;
  bufmax = 0;
  buffer.clear();
  buffer.shrink_to_fit();
}

void tobjectreader::seek(int32_t len) { bufpos = len; }

// The part of the next len bytes that lies in the file: its start (pos)
// and length (n); false when less than len bytes are left.  A position
// outside the file (a seek anywhere) leaves nothing to read.
bool tobjectreader::take(int32_t len, int64_t& pos, int64_t& n) const {
  // At position 90 of 100 bytes, a request for 20 gives pos 90, n 10 and false; at 120, pos is 100
  // and n is 0.
  pos = bufpos < 0 || bufpos > bufmax ? bufmax : bufpos;
  const int64_t left = pos >= bufmax ? 0 : bufmax - pos;
  n = len < 0 ? 0 : len;
  if (n <= left) return true;
  n = left;
  return false;
}

bool tobjectreader::read(void* b, int32_t len) {
  int64_t pos = 0, n = 0;
  const bool ok = take(len, pos, n);
  // A short read still delivers what is left and moves the position to the end; the rest of b
  // keeps its old content.
  if (n > 0) std::memcpy(b, buffer.data() + pos, static_cast<size_t>(n));
  bufpos = static_cast<int32_t>(pos + n);
  return ok;
}

bool tobjectreader::readarray(tdynamicarray& a, int32_t len) {
  int64_t pos = 0, n = 0;
  const bool ok = take(len, pos, n);
  if (n > 0) a.write(buffer.data() + pos, static_cast<uint32_t>(n));
  bufpos = static_cast<int32_t>(pos + n);
  return ok;
}

}  // namespace zrk
