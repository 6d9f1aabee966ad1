// Basic types shared by every unit of the compiler: source positions, the
// exception classes of the run-time layer, the process arguments and the
// stack guard.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zrk {

// Source position: line, column, file index within the module, module index.
struct tfileposinfo {
  int32_t line = 0;
  uint16_t column = 0;
  uint16_t fileindex = 0;
  uint16_t moduleindex = 0;
  bool operator==(const tfileposinfo&) const = default;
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

// Stack guard for deep recursion (nested unit compiles, the parser): the
// program entry records the stack base; check_stack() raises EStackOverflow
// when the recursion comes near the end of the stack.
void init_stack_guard();
void check_stack();

}  // namespace zrk
