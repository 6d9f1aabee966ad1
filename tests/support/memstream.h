// A stream over a byte vector, for tests that write and read files of the
// compiler in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cstreams.h"

namespace zrk::testsupport {

// Reads, writes and seeks share one position. A seek may leave it past the end: a read there gives
// 0 bytes, and a write there grows the vector, which fills the gap with zeros.
class MemoryStream : public TCStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

  int32_t read(void* buffer, int32_t count) override {
    // The bytes left are negative when the position lies past the end; without the lower bound of
    // 0, pos would move backwards.
    const int32_t n = std::max(0, std::min<int32_t>(count, static_cast<int32_t>(data.size()) - pos));
    if (n > 0) std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
    pos += n;
    return n;
  }
  int32_t write(const void* buffer, int32_t count) override {
    if (pos + count > static_cast<int32_t>(data.size())) data.resize(static_cast<size_t>(pos + count));
    std::memcpy(data.data() + pos, buffer, static_cast<size_t>(count));
    pos += count;
    return count;
  }
  int32_t seek(int32_t offset, uint16_t origin) override {
    const auto size = static_cast<int32_t>(data.size());
    // From the end the offset counts backwards: with 10 bytes, an offset of 3 gives position 7.
    int32_t target = origin == soFromBeginning ? offset : origin == soFromCurrent ? pos + offset : size - offset;
    pos = std::max(0, target);
    return pos;
  }

  std::vector<uint8_t> data;
  int32_t pos = 0;
};

}  // namespace zrk::testsupport
