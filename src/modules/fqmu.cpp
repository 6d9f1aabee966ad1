/*
 * Adds the compiled-unit header and its checksums to the general entry file. While entries are
 * written, putdata keeps up to three running checksums; writeheader then completes the header with
 * a checksum over the finished file, which data_checksum_ok can compare after reading.
 */
#include "modules/fqmu.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/crc.h"

namespace zrk {

tqmufile::tqmufile(const std::string& fn) : tentryfile(fn) { tqmufile::newheader(); }

tqmufile::~tqmufile() { closefile(); }

void tqmufile::newheader() {
  std::memset(&header, 0, sizeof(header));
  std::memcpy(header.id, QMUid, 3);
  // Three decimal digits, zero-padded on the left.
  int32_t v = CurrentQMUversion;
  // Filled from the last digit: 45 gives "045". Beyond 999 the leading digits would be lost.
  for (int i = 2; i >= 0; --i) {
    header.ver[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

bool tqmufile::checkqmuid() const { return std::memcmp(header.id, QMUid, 3) == 0; }

// Covers the header up to the data_checksum field, then everything after the header as it lies in
// the stream. Buffered data must be flushed first, and the stream position is restored.
uint32_t tqmufile::compute_data_checksum() {
  uint32_t sum = updatecrc32(0, &header, offsetof(tqmuheader, data_checksum));
  const int32_t pos = stream->seek(0, soFromCurrent);
  stream->seek(getheadersize(), soFromBeginning);
  std::vector<uint8_t> piece(entryfilebufsize);
  for (;;) {
    const int32_t n = stream->read(piece.data(), static_cast<int32_t>(piece.size()));
    if (n <= 0) break;
    sum = updatecrc32(sum, piece.data(), static_cast<size_t>(n));
  }
  stream->seek(pos, soFromBeginning);
  return sum;
}

bool tqmufile::data_checksum_ok() {
  if (!stream) return false;
  // The header is kept as stored, so only the stored sum needs swapping; the computed one runs
  // over raw bytes.
  const uint32_t stored = swapbytes ? swapendian(header.data_checksum) : header.data_checksum;
  return compute_data_checksum() == stored;
}

int32_t tqmufile::readheader() {
  if (filesize < static_cast<int32_t>(sizeof(header))) return 0;
  if (stream->read(&header, sizeof(header)) < static_cast<int32_t>(sizeof(header))) return 0;
  // The header's own fields stay as stored; only the byte order of the
  // data is taken from the flags, whichever order they were written in.
  const uint32_t f = header.flags;
  const bool big = (f & uflag_big_endian) != 0 || (swapendian(f) & uflag_big_endian) != 0;
  swapbytes = big != (std::endian::native == std::endian::big);
  return sizeof(header);
}

bool tqmufile::outputallowed() { return !checksum_only; }

void tqmufile::resetfile() {
  crc = 0;
  interface_crc = 0;
  indirect_crc = 0;
  full_crc_on = true;
  interface_crc_on = true;
  indirect_crc_on = false;
}

bool tqmufile::createfile() { return tentryfile::createfile(); }

void tqmufile::putdata(const void* data, int32_t len) {
  // The switches are nested: the interface sum grows only while the full one is on, and the
  // indirect sum only while both are.
  if (full_crc_on) {
    crc = updatecrc32(crc, data, static_cast<size_t>(len));
    if (interface_crc_on) {
      interface_crc = updatecrc32(interface_crc, data, static_cast<size_t>(len));
      if (indirect_crc_on) indirect_crc = updatecrc32(indirect_crc, data, static_cast<size_t>(len));
    }
  }
  tentryfile::putdata(data, len);
}

void tqmufile::writeheader() {
  if (checksum_only || !stream) return;
  writebuf();
  header.size = static_cast<uint32_t>(bufferpos - static_cast<int32_t>(sizeof(header)));
  header.flags |= uflag_little_endian;
  if (std::endian::native == std::endian::big) header.flags |= uflag_big_endian;
  // Size and flags must be final by now, as header fields ahead of data_checksum enter the sum.
  header.data_checksum = compute_data_checksum();
  const int32_t pos = stream->seek(0, soFromCurrent);
  stream->seek(0, soFromBeginning);
  stream->write(&header, sizeof(header));
  stream->seek(pos, soFromBeginning);
}

}  // namespace zrk
