// CRC-32 of IEEE 802.3 (reflected polynomial EDB88320), used for the
// checksums of compiled-unit files and other fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrk {

// Continues the CRC-32 crc over len bytes: the value is inverted before and
// after the update, so starting from 0 gives the usual CRC-32 of the bytes
// and feeding a buffer in pieces gives the same value as one call.
uint32_t updatecrc32(uint32_t crc, const void* buffer, size_t len);
uint32_t updatecrc32(uint32_t crc, std::string_view bytes);

}  // namespace zrk
