// A run started as the driver starts it, with options read from a command
// text, in a fresh directory that is the current directory for the test;
// with helpers for the files and fake tools of assembling and linking.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/compiler.h"
#include "core/startup.h"
#include "support/messagecapture.h"
#include "support/testsupport.h"

namespace zrk::testsupport {

class StartedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("run");
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    compiler_startup().stop();
    std::filesystem::current_path(cwd_);
    std::filesystem::remove_all(dir_);
  }

  // Starts every row of the start-up table, reading the options and the
  // main source prog.pas of the test's directory; every message kind but
  // debug and conditionals is shown.
  void start(const std::string& options = "") {
    initcompiler(options + " " + path("prog.pas"));
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug & ~level_conditional);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  std::vector<std::string> read_lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(path(name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // An executable shell script that writes each of its arguments on a line
  // of <name>.args (in the test's directory) and exits with the code.
  std::string fake_tool(const std::string& name, int exitcode = 0) {
    const std::string p =
        write("tools/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path(name + ".args") + "'\nexit " +
                                   std::to_string(exitcode) + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  std::string tooldir() const { return path("tools"); }
  bool said(const std::string& text) const { return captured.shown(text); }

  MessageCapture captured;
  std::filesystem::path dir_;
  std::filesystem::path cwd_;
};

}  // namespace zrk::testsupport
