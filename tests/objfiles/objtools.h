// Shared helpers of the object-file tests: outside tools (support/toolrun.h),
// files as byte vectors, and a started compiler whose messages and internal
// errors are recorded, with an object reader.
#pragma once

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
#include "support/toolrun.h"

namespace zrk::objtest {

using testsupport::have_tool;
using testsupport::run_tool;
using testsupport::toolrun;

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
    TObjReadResult read = input_->readobjdata(reader_.get());
    data_ = std::move(read.objdata);
    return read.ok;
  }

  std::unique_ptr<tobjectreader> reader_;
  std::unique_ptr<TInput> input_;
  std::unique_ptr<TObjData> data_;
};

}  // namespace zrk::objtest
