/*
 * Reads and writes files of numbered, size-prefixed entries through one buffer that serves both
 * directions. bufferpos is the file offset of the buffer's first byte, so bufferpos + bufferindex
 * is the current file position, while entryindex counts the body bytes handled in the current
 * entry. A reader opens a stream, calls readentry and then the typed getters, which check the
 * entry's bounds before they take bytes from the buffer. A writer creates a stream, puts values
 * and calls writeentry, which fills in the header reserved earlier and begins the next entry.
 */
#include "modules/entfile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace zrk {

uint16_t swapendian(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint32_t swapendian(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint64_t swapendian(uint64_t v) {
  // The halves change places as well as their bytes: 0x0102030405060708 becomes
  // 0x0807060504030201.
  return (uint64_t{swapendian(static_cast<uint32_t>(v))} << 32) | swapendian(static_cast<uint32_t>(v >> 32));
}

double swapdouble(double d) {
  uint8_t in[8], out[8];
  std::memcpy(in, &d, 8);
  for (int i = 0; i < 8; ++i) out[i] = in[7 - i];
  double r;
  std::memcpy(&r, out, 8);
  return r;
}

uint8_t reverse_byte_bits(uint8_t b) {
  uint8_t r = 0;
  // For example, 0x06 has bits 1 and 2 set and becomes 0x60, with bits 6 and 5.
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
  return r;
}

namespace {

void reverse_bytes(uint8_t* p, int32_t n) { std::reverse(p, p + n); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and files

tentryfile::tentryfile(const std::string& fn)
    : filename(fn.size() > 255 ? fn.substr(0, 255) : fn),
      buffer(std::make_unique<uint8_t[]>(entryfilebufsize)) {}

// The subclass part is already destroyed here, so only the closing work of this class runs; an
// override of closefile has to be called earlier.
tentryfile::~tentryfile() { tentryfile::closefile(); }

bool tentryfile::outputallowed() { return true; }

void tentryfile::raiseassertion(int32_t /*code*/) { error = true; }

bool tentryfile::openfile() {
  std::unique_ptr<TCCustomFileStream> f;
  try {
    // The status is global, so it is cleared first; otherwise an earlier failure would be taken
    // for one of this open.
    CStreamError = 0;
    f = CFileStreamClass(filename, fmOpenRead);
  } catch (const Exception&) {
    return false;
  }
  if (!f || CStreamError != 0) return false;
  if (!openstream(f.get())) return false;
  // Ownership is taken only after openstream succeeds, and ownsstream is set afterwards because
  // openstream clears it. On failure f frees the stream, and openstream has already reset the
  // pointer to it.
  ownedstream_ = std::move(f);
  ownsstream = true;
  return true;
}

bool tentryfile::openstream(TCStream* strm) {
  stream = strm;
  ownsstream = false;
  filesize = stream->getsize();
  int32_t headersize = readheader();
  if (headersize == 0) {
    stream = nullptr;
    return false;
  }
  // The buffer starts empty just behind the header, so the first read reloads it from there.
  bufferpos = headersize;
  bufferfill = 0;
  bufferindex = 0;
  mode = entrymode_read;
  entryheader = tentryheader{};
  entryindex = 0;
  entrypos = 0;
  entrybufferpos = 0;
  error = false;
  return true;
}

bool tentryfile::createfile() {
  std::unique_ptr<TCCustomFileStream> f;
  if (outputallowed()) {
    try {
      CStreamError = 0;
      f = CFileStreamClass(filename, fmCreate);
    } catch (const Exception&) {
      return false;
    }
    if (!f || CStreamError != 0) return false;
  }
  createstream(f.get());
  ownedstream_ = std::move(f);
  ownsstream = ownedstream_ != nullptr;
  return true;
}

bool tentryfile::createstream(TCStream* strm) {
  ownsstream = false;
  if (outputallowed()) {
    stream = strm;
    mode = entrymode_write;
    // Puts the header down as it stands to reserve its bytes; writeheader later replaces it at
    // offset 0.
    stream->write(getheaderaddr(), getheadersize());
  }
  // When writing, bufferfill is the capacity of the buffer; when reading, it is the number of
  // valid bytes. newentry below relies on these positions and on nextentrykind, so they are set
  // first.
  bufferfill = entryfilebufsize;
  bufferpos = getheadersize();
  bufferindex = 0;
  resetfile();
  error = false;
  nextentrykind = mainentryid;
  newentry();
  return true;
}

void tentryfile::closefile() {
  if (mode == entrymode_closed) return;
  // The last bytes must be flushed while the stream still exists.
  if (mode == entrymode_write) writebuf();
  ownedstream_.reset();
  ownsstream = false;
  stream = nullptr;
  mode = entrymode_closed;
}

int32_t tentryfile::getposition() { return stream ? stream->seek(0, soFromCurrent) : 0; }

void tentryfile::setposition(int32_t pos) {
  if (stream) stream->seek(pos, soFromBeginning);
}

std::unique_ptr<TCRangeStream> tentryfile::substream(int32_t offset, int32_t length) {
  if (!stream) return nullptr;
  return std::make_unique<TCRangeStream>(stream, offset, length);
}

int32_t tentryfile::getversion() {
  const auto* h = static_cast<const uint8_t*>(getheaderaddr());
  int32_t v = 0;
  // The digits "207" at these offsets give 207.
  for (int i = 3; i < 6; ++i) {
    if (h[i] < '0' || h[i] > '9') return 0;
    v = v * 10 + (h[i] - '0');
  }
  return v;
}

// ---------------------------------------------------------------------------
// Raw reading

void tentryfile::reloadbuf() {
  // Moves past the block just consumed, whose length is still in bufferfill, before the next read
  // replaces it.
  bufferpos += bufferfill;
  bufferfill = stream ? stream->read(buffer.get(), entryfilebufsize) : 0;
  bufferindex = 0;
}

int32_t tentryfile::readdata(void* buf, int32_t len) {
  auto* p = static_cast<uint8_t*>(buf);
  int32_t done = 0;
  while (done < len) {
    if (bufferindex >= bufferfill) {
      reloadbuf();
      if (bufferfill <= 0) break;
    }
    // A request may span several blocks: 20000 bytes with 100 left in the buffer are copied as
    // 100, 16384 and 3516, if each reload fills the buffer.
    int32_t n = std::min(len - done, bufferfill - bufferindex);
    std::memcpy(p + done, buffer.get() + bufferindex, static_cast<size_t>(n));
    bufferindex += n;
    done += n;
  }
  return done;
}

void tentryfile::skipdata(int32_t len) {
  while (len > 0) {
    if (bufferindex >= bufferfill) {
      reloadbuf();
      if (bufferfill <= 0) break;
    }
    int32_t n = std::min(len, bufferfill - bufferindex);
    bufferindex += n;
    len -= n;
  }
}

// ---------------------------------------------------------------------------
// Entries when reading

uint8_t tentryfile::readentry() {
  // A caller may leave an entry half read; the unread rest is skipped so that the next header is
  // found.
  if (entryindex < entryheader.size) skipdata(entryheader.size - entryindex);
  uint8_t raw[entryheadersize];
  const int32_t got = readdata(raw, entryheadersize);
  entryindex = 0;
  // When reading, entrypos is the start of the body; when writing, newentry sets it to the start
  // of the header.
  entrypos = bufferpos + bufferindex;
  tentryheader h;
  if (got < entryheadersize) {
    // The file ends inside an entry header: end reading in an orderly way.
    entryheader = tentryheader{};
    error = true;
    return 0;
  }
  uint32_t size;
  std::memcpy(&size, raw, 4);
  if (swapbytes) size = swapendian(size);
  h.size = static_cast<int32_t>(size);
  h.id = raw[4];
  h.nr = raw[5];
  // A body longer than the rest of the file can only be damage.
  const int64_t left = int64_t{filesize} - entrypos;
  if ((h.id != mainentryid && h.id != subentryid) || h.size < 0 || h.size > left) {
    // With an empty header in place, later typed reads fail the bounds check. A valid entry may
    // also be numbered 0, so callers tell the two apart by error.
    entryheader = tentryheader{};
    error = true;
    return 0;
  }
  entryheader = h;
  return h.nr;
}

bool tentryfile::checkread(int32_t width) {
  // The sum is taken in 64 bits so that a huge width from the file cannot overflow and pass the
  // test.
  if (width < 0 || int64_t{entryindex} + width > entryheader.size) {
    error = true;
    return false;
  }
  return true;
}

bool tentryfile::getvalue(void* dest, int32_t width, bool swap) {
  if (width == 0) return checkread(0);
  if (!checkread(width)) {
    std::memset(dest, 0, static_cast<size_t>(width));
    return false;
  }
  auto* p = static_cast<uint8_t*>(dest);
  if (bufferindex + width <= bufferfill) {
    std::memcpy(p, buffer.get() + bufferindex, static_cast<size_t>(width));
    bufferindex += width;
  } else {
    // Cleared first because readdata leaves the bytes it cannot supply untouched.
    std::memset(p, 0, static_cast<size_t>(width));
    readdata(p, width);
  }
  entryindex += width;
  if (swap && swapbytes) reverse_bytes(p, width);
  return true;
}

double tentryfile::getrealsize(int32_t size) {
  if (size == 4) {
    float f;
    getvalue(&f, 4, true);
    return f;
  }
  if (size == 8) {
    // An 8-byte real is reversed as a whole (swapdouble).
    double d;
    if (!getvalue(&d, 8, false)) return 0;
    return swapbytes ? swapdouble(d) : d;
  }
  error = true;
  return 0;
}

std::string tentryfile::getstring() {
  const uint8_t len = getbyte();
  if (!checkread(len)) return std::string();
  std::string s(len, '\0');
  getdata(s.data(), len);
  return s;
}

std::optional<std::string> tentryfile::getpshortstring() {
  // Since error is sticky, it is cleared for this one read to learn whether the read itself
  // failed, and the earlier state is merged back afterwards.
  const bool before = error;
  error = false;
  std::string s = getstring();
  const bool failed = error;
  error = error || before;
  if (failed) return std::nullopt;
  return s;
}

std::string tentryfile::getansistring() {
  const int32_t len = getlongint();
  if (len <= 0) {
    if (len < 0) error = true;
    return std::string();
  }
  // The length is checked against the entry before anything is allocated.
  if (!checkread(len)) return std::string();
  std::string s(static_cast<size_t>(len), '\0');
  getdata(s.data(), len);
  return s;
}

void tentryfile::getset(uint8_t* set, int32_t len) {
  if (!getvalue(set, len, false)) return;
  if (swapbytes)
    for (int32_t i = 0; i < len; ++i) set[i] = reverse_byte_bits(set[i]);
}

void tentryfile::getdata(void* buf, int32_t len) { getvalue(buf, len, false); }

int32_t tentryfile::getdatabuf(void* buf, int32_t len) {
  const int32_t n = std::max(0, std::min(len, entryleft()));
  const int32_t got = readdata(buf, n);
  entryindex += got;
  return got;
}

// ---------------------------------------------------------------------------
// Entries when writing

void tentryfile::newentry() {
  // Size 0 and ibend are provisional. writeentry replaces them, except in the entry begun last,
  // which thereby becomes the file's end mark.
  entryheader = tentryheader{0, nextentrykind, ibend};
  entryindex = 0;
  entrybufferpos = bufferpos;
  entrypos = bufferpos + bufferindex;
  uint8_t raw[entryheadersize]{};
  raw[4] = entryheader.id;
  raw[5] = entryheader.nr;
  // Goes through writedata and not putdata, so the header bytes are not counted in entryindex,
  // which becomes the body size.
  writedata(raw, entryheadersize);
}

void tentryfile::putdata(const void* data, int32_t len) {
  if (outputallowed()) writedata(data, len);
  // Counted even when output is suppressed, so entry sizes come out the same.
  entryindex += len;
}

void tentryfile::putstring(const std::string& s) {
  const auto len = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
  putbyte(len);
  putdata(s.data(), len);
}

void tentryfile::putansistring(const std::string& s) {
  const auto len = static_cast<int32_t>(s.size());
  putlongint(len);
  if (len > 0) putdata(s.data(), len);
}

void tentryfile::writeentry(uint8_t nr) {
  entryheader = tentryheader{entryindex, nextentrykind, nr};
  uint8_t raw[entryheadersize];
  std::memcpy(raw, &entryheader.size, 4);
  raw[4] = entryheader.id;
  raw[5] = entryheader.nr;
  if (entrybufferpos == bufferpos) {
    // The placeholder is still in the buffer.
    if (outputallowed()) std::memcpy(buffer.get() + (entrypos - bufferpos), raw, entryheadersize);
  } else if (outputallowed()) {
    // Flushing comes first because part of the placeholder may still be in the buffer, and a later
    // flush would overwrite the finished header with it. The old position is then restored for
    // appending.
    writebuf();
    const int32_t pos = stream->seek(0, soFromCurrent);
    stream->seek(entrypos, soFromBeginning);
    stream->write(raw, entryheadersize);
    stream->seek(pos, soFromBeginning);
    entrybufferpos = bufferpos;
  }
  newentry();
}

void tentryfile::writedata(const void* data, int32_t len) {
  if (!outputallowed()) return;
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    // n is at least 1, because a full buffer is flushed at the end of each pass.
    const int32_t n = std::min(len, bufferfill - bufferindex);
    std::memcpy(buffer.get() + bufferindex, p, static_cast<size_t>(n));
    bufferindex += n;
    p += n;
    len -= n;
    if (bufferindex >= bufferfill) writebuf();
  }
}

void tentryfile::writebuf() {
  if (outputallowed() && bufferindex > 0 && stream) stream->write(buffer.get(), bufferindex);
  bufferpos += bufferindex;
  bufferindex = 0;
}

}  // namespace zrk
