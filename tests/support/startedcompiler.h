// A compiler started through its start-up table for the lifetime of an
// object, as the driver starts it but without reading options.
#pragma once

#include <string_view>

#include "core/startup.h"

namespace zrk::testsupport {

// Stops whatever is left started, then starts the rows of the start-up
// table up to and including `last`, passing over the reading of the
// options (tests give their own).  So every test begins with fresh
// registrations.  On destruction every started row is stopped, the last
// started first.  As a member of a test fixture it is constructed before
// SetUp and destroyed after TearDown.
class StartedCompiler {
 public:
  explicit StartedCompiler(std::string_view last) {
    compiler_startup().stop();
    compiler_startup().start(last, {arguments_row});
  }
  ~StartedCompiler() { compiler_startup().stop(); }
  StartedCompiler(const StartedCompiler&) = delete;
  StartedCompiler& operator=(const StartedCompiler&) = delete;
};

}  // namespace zrk::testsupport
