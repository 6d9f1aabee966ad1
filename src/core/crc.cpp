/*
 * Computes CRC-32 one byte at a time from a table built at compile time, so no set-up call is
 * needed.
 */
#include "core/crc.h"

#include <array>

namespace zrk {

namespace {

constexpr std::array<uint32_t, 256> makecrctable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> crctable = makecrctable();

}  // namespace

uint32_t updatecrc32(uint32_t crc, const void* buffer, size_t len) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  uint32_t c = ~crc;
  // The low byte mixed with the input selects an entry that replaces eight single-bit steps.
  for (size_t i = 0; i < len; ++i) c = (c >> 8) ^ crctable[(c ^ p[i]) & 255];
  return ~c;
}

uint32_t updatecrc32(uint32_t crc, std::string_view bytes) { return updatecrc32(crc, bytes.data(), bytes.size()); }

}  // namespace zrk
