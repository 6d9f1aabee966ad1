// Little-endian integers in bytes, the same on every host: reading and
// writing 2, 4 and 8 bytes at a pointer, appending them to a byte string or
// vector, and the field type of on-disk records (tle<T>: T's bytes in
// little-endian order, aligned to 1), so that a record struct has exactly
// the file's layout and is read, written and patched through its named
// fields.  The object-file formats, the linkers and the resource tool all
// use these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zrk {

template <class T>
constexpr T get_le(const void* p) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  const auto* b = static_cast<const uint8_t*>(p);
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | static_cast<U>(U{b[i]} << (8 * i)));
  return static_cast<T>(v);
}

template <class T>
constexpr void put_le(void* p, T v) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  auto* b = static_cast<uint8_t*>(p);
  const auto u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
}

inline uint16_t get_le16(const void* p) { return get_le<uint16_t>(p); }
inline uint32_t get_le32(const void* p) { return get_le<uint32_t>(p); }
inline uint64_t get_le64(const void* p) { return get_le<uint64_t>(p); }
inline void put_le16(void* p, uint16_t v) { put_le(p, v); }
inline void put_le32(void* p, uint32_t v) { put_le(p, v); }
inline void put_le64(void* p, uint64_t v) { put_le(p, v); }

// Appends v's bytes to a std::string or a std::vector of bytes.
template <class Bytes, class T>
void append_le(Bytes& out, T v) {
  uint8_t b[sizeof(T)];
  put_le(b, v);
  for (uint8_t c : b) out.push_back(static_cast<typename Bytes::value_type>(c));
}
template <class Bytes>
void append_le16(Bytes& out, uint16_t v) { append_le(out, v); }
template <class Bytes>
void append_le32(Bytes& out, uint32_t v) { append_le(out, v); }
template <class Bytes>
void append_le64(Bytes& out, uint64_t v) { append_le(out, v); }

// A little-endian field of an on-disk record: reads as T, assigns from T.
// A record of these fields is zeroed by value initialisation ({}).
template <class T>
struct tle {
  uint8_t bytes[sizeof(T)];

  constexpr operator T() const { return get_le<T>(bytes); }
  constexpr tle& operator=(T v) {
    put_le(bytes, v);
    return *this;
  }
};
using tle16 = tle<uint16_t>;
using tle32 = tle<uint32_t>;
using tle64 = tle<uint64_t>;
static_assert(sizeof(tle16) == 2 && sizeof(tle32) == 4 && sizeof(tle64) == 8 && alignof(tle64) == 1);
static_assert(std::is_trivially_copyable_v<tle64> && std::is_standard_layout_v<tle64>);

}  // namespace zrk
