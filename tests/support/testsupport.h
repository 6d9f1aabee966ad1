// Helpers shared by the unit tests: an environment variable set for the
// lifetime of an object, and a fresh directory for a test's files.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zrk::testsupport {

// Sets (or with nullptr unsets) an environment variable and restores the
// earlier state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Creates a new empty directory below $ZRK_TEST_TMP (or the system's
// temporary directory) and returns its canonical path.
inline std::filesystem::path make_temp_dir(const std::string& prefix) {
  const char* env = std::getenv("ZRK_TEST_TMP");
  std::filesystem::path root = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(root);
  std::string templ = (root / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + templ);
  return std::filesystem::canonical(templ);
}

}  // namespace zrk::testsupport
