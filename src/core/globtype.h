// Basic types shared by every unit of the compiler: source positions, the
// exception classes of the run-time layer, the process arguments and the
// stack guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace zrk {

// The longest short string: names, option values and the other texts that
// a length byte holds.
constexpr size_t maxshortstringlength = 255;

// Source position: line, column, file index within the module, module index.
struct tfileposinfo {
  int32_t line = 0;
  uint16_t column = 0;
  uint16_t fileindex = 0;
  uint16_t moduleindex = 0;
  bool operator==(const tfileposinfo&) const = default;
};

// Alignment rules: code alignments, then minimum and maximum alignments of
// constants, variables, locals and record fields, and the largest alignment
// of a C-compatible record field.  0 means "not set".
struct talignmentinfo {
  int32_t proc_align = 0;
  int32_t loop_align = 0;
  int32_t jump_align = 0;
  int32_t jump_skip_max = 0;
  int32_t join_align = 0;
  int32_t join_skip_max = 0;
  int32_t const_min = 0;
  int32_t const_max = 0;
  int32_t var_min = 0;
  int32_t var_max = 0;
  int32_t local_min = 0;
  int32_t local_max = 0;
  int32_t record_min = 0;
  int32_t record_max = 0;
  int32_t c_record_max = 0;
  bool operator==(const talignmentinfo&) const = default;
};

// A set of up to 64 elements of an enumeration (the counterpart of a Pascal
// set): element n is bit n.  `nbytes` is the size of the set in stored form
// (compiled-unit files, recorded token streams), least significant byte first.
template <typename E, unsigned NBytes = 8>
class tset {
  static_assert(std::is_enum_v<E>);
  static_assert(NBytes >= 1 && NBytes <= 8);

 public:
  static constexpr unsigned nbytes = NBytes;
  constexpr tset() = default;
  constexpr tset(std::initializer_list<E> elems) {
    for (E e : elems) include(e);
  }
  static constexpr tset from_bits(uint64_t b) {
    tset s;
    s.bits_ = b & mask();
    return s;
  }
  constexpr uint64_t bits() const { return bits_; }
  constexpr bool contains(E e) const { return (bits_ >> bit(e)) & 1u; }
  constexpr void include(E e) { bits_ |= uint64_t{1} << bit(e); }
  constexpr void exclude(E e) { bits_ &= ~(uint64_t{1} << bit(e)); }
  constexpr void set(E e, bool on) { on ? include(e) : exclude(e); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void clear() { bits_ = 0; }
  constexpr tset operator+(tset o) const { return from_bits(bits_ | o.bits_); }
  constexpr tset operator-(tset o) const { return from_bits(bits_ & ~o.bits_); }
  constexpr tset operator*(tset o) const { return from_bits(bits_ & o.bits_); }
  constexpr tset& operator+=(tset o) { bits_ |= o.bits_; return *this; }
  constexpr tset& operator-=(tset o) { bits_ &= ~o.bits_; return *this; }
  constexpr bool operator==(const tset&) const = default;
  // Byte i of the stored form.
  constexpr uint8_t byte(unsigned i) const { return static_cast<uint8_t>(bits_ >> (8 * i)); }
  constexpr void setbyte(unsigned i, uint8_t v) {
    bits_ = (bits_ & ~(uint64_t{0xFF} << (8 * i))) | (uint64_t{v} << (8 * i));
  }

 private:
  static constexpr unsigned bit(E e) { return static_cast<unsigned>(e); }
  static constexpr uint64_t mask() { return NBytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * NBytes)) - 1; }
  uint64_t bits_ = 0;
};

// Base class of all exceptions raised by the compiler (the run-time
// library's base exception).  Carries a message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string msg) : message_(std::move(msg)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Input/output error (a failed read, write or open of a file stream).
class EInOutError : public Exception {
 public:
  EInOutError(std::string msg, int code) : Exception(std::move(msg)), errorcode(code) {}
  int errorcode;
};

// Operating-system error.
class EOSError : public Exception {
 public:
  EOSError(std::string msg, int code) : Exception(std::move(msg)), errorcode(code) {}
  int errorcode;
};

// Conversion of a text to a number failed.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A run-time error with its number (100 read error, 101 write error,
// 202 stack overflow, 203 out of memory, 255 internal stop, ...).  When it
// leaves the driver the program entry reports it and ends the process.
class ERunError : public Exception {
 public:
  ERunError(int code, std::string msg) : Exception(std::move(msg)), errorcode(code) {}
  int errorcode;
};

class EStackOverflow : public ERunError {
 public:
  EStackOverflow() : ERunError(202, "Stack overflow") {}
};

// Process arguments, as given to main().  paramstr(0) is the program path.
void set_program_arguments(int argc, char** argv);
int paramcount();
std::string paramstr(int index);

// The stack guard: the one defence of every recursive routine of the
// compiler (nested unit compiles, the compile-time expression reader, the
// parser, the tree walkers) against input nested deeper than the stack
// allows.  The program entry calls init_stack_guard() once, near the base of
// the stack; each recursive routine calls check_stack() on entry.  Once the
// stack comes within a reserve of its end, check_stack() raises
// EStackOverflow, which leaves the driver as run-time error 202: "Error:
// Stack Overflow", then "Compilation aborted file:line", exit status 1.
// The check is one comparison of the frame address with a bound, cheap
// enough for the hottest recursion; before init_stack_guard() it never fires.
extern uintptr_t stack_guard_floor;  // lowest frame address allowed, 0 for none
void init_stack_guard();
[[noreturn]] void raise_stack_overflow();
inline void check_stack() {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_guard_floor) [[unlikely]]
    raise_stack_overflow();
}

}  // namespace zrk
