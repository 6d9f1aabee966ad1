// Shared helpers of the object-file tests: outside tools started with an
// argument vector, files as byte vectors, and a started compiler whose
// messages and internal errors are recorded, with an object reader.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/verbose.h"
#include "objfiles/ogbase.h"
#include "objfiles/owbase.h"
#include "support/internalerrors.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"

extern char** environ;

namespace zrk::objtest {

struct toolrun {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs argv[0] found on PATH with the arguments, no shell in between.
inline toolrun run_tool(const std::vector<std::string>& argv) {
  toolrun r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return r;
  }
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.output.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

inline bool have_tool(const std::string& name) { return run_tool({name, "--version"}).status == 0; }

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void put_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void put_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A started compiler with recorded messages and internal errors and a
// fresh directory for the test's files.
class ObjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::internal_errors.clear();
    do_internalerror = testsupport::capture_internalerror;
    dir_ = testsupport::make_temp_dir("objfiles");
  }
  void TearDown() override { do_internalerror = def_internalerror; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  testsupport::StartedCompiler started_{"verbose"};
  std::filesystem::path dir_;
};

// The lines of a text (a tool's output).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

// An ObjTest that reads object files with the format's input class; the
// reader, the input and the object data read are kept by the test.
template <class TInput>
class ObjReadTest : public ObjTest {
 protected:
  bool read(const std::string& file) {
    reader_ = std::make_unique<tobjectreader>();
    if (!reader_->openfile(file)) return false;
    input_ = std::make_unique<TInput>();
    TObjData* d = nullptr;
    const bool ok = input_->readobjdata(reader_.get(), d);
    data_.reset(d);
    return ok;
  }

  std::unique_ptr<tobjectreader> reader_;
  std::unique_ptr<TInput> input_;
  std::unique_ptr<TObjData> data_;
};

}  // namespace zrk::objtest
