// Symbol classes: the storable symbol base and the conditional-compilation
// macros.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "symbols/symtype.h"

namespace zrk {

// Base of every symbol that can be stored in a compiled-unit file.
class tstoredsym : public tsym {
 public:
  using tsym::tsym;

  // Appends the symbol to the current module's symbol list (its id is the
  // index); with no current module the id becomes -1.
  void register_sym() override;
};

// A conditional-compilation macro or compile-time variable.  Its value is
// kept as raw bytes: no buftext means "no value", which differs from an
// empty value.
class tmacro : public tstoredsym {
 public:
  explicit tmacro(const std::string& aname) : tstoredsym(macrosym, aname) {}

  // A new macro of the same name with the same flags and a copy of the value.
  std::unique_ptr<tmacro> getcopy() const;
  uint32_t buflen() const { return buftext ? static_cast<uint32_t>(buftext->size()) : 0; }

  bool defined = false;
  bool is_compiler_var = false;
  bool is_used = false;
  std::optional<std::string> buftext;
};

}  // namespace zrk
