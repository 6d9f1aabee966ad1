// The internal errors raised while a test runs: a hook that records their
// numbers in place of showing them, and the check that a step ends the
// compilation with exactly one given internal error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/comphook.h"

namespace zrk::testsupport {

// The numbers recorded by capture_internalerror, oldest first.
inline std::vector<int64_t> internal_errors;

// The internal-error hook of the tests: records the number; the error
// still ends the compilation.
inline bool capture_internalerror(int64_t nr) {
  internal_errors.push_back(nr);
  return true;
}

// f must end the compilation with the internal error nr and no other
// (the hook must be capture_internalerror).
template <class F>
void expect_internalerror(int64_t nr, F f) {
  internal_errors.clear();
  EXPECT_THROW(f(), ECompilerAbort);
  EXPECT_EQ(internal_errors, std::vector<int64_t>{nr});
}

}  // namespace zrk::testsupport
