// Source input files: a buffered view of one source file with a table of
// line starts, temporary close and reopen while another module is compiled,
// and an in-memory form for macro bodies and generated text; plus the
// numbering of the input files of one module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/cstreams.h"

namespace zrk {

class tinputfile : public TObject {
 public:
  static constexpr int32_t maxbufsize_file = 32769;

  explicit tinputfile(const std::string& filename);
  ~tinputfile() override;
  tinputfile(const tinputfile&) = delete;
  tinputfile& operator=(const tinputfile&) = delete;

  bool open();
  void close();
  void readbuf();
  void seekbuf(int32_t pos);
  void setpos(int32_t pos) { bufstart = pos; }
  void tempclose();
  bool tempopen();
  void setmacro(const char* text, int32_t len);
  void setline(int32_t line, int32_t linepos);
  std::string getlinestr(int32_t line);
  int32_t getfiletime();

  std::string path;  // directory part with its trailing separator
  std::string name;  // file name part
  tinputfile* next = nullptr;  // the file that included this one (owned by the scanner)
  bool is_macro = false;
  bool endoffile = false;
  bool closed = true;
  // The buffer: bufsize bytes of the file from bufstart on, then a zero byte.
  std::unique_ptr<char[]> buf;
  int32_t bufstart = 0;
  int32_t bufsize = 0;
  int32_t maxbufsize = maxbufsize_file;
  // Scanner state kept while another file is on top of this one.
  int32_t savebufptr = 0;  // offset of the read pointer in buf
  int32_t savelastlinepos = 0;
  int32_t saveline_no = 0;
  // File number within the module (0 until registered) and the next
  // registered file of the manager's list.
  int32_t ref_index = 0;
  tinputfile* ref_next = nullptr;

 protected:
  virtual bool fileopen(const std::string& filename) = 0;
  virtual bool fileseek(int32_t pos) = 0;
  virtual int32_t fileread(char* buffer, int32_t count) = 0;
  virtual bool fileeof() = 0;
  virtual bool fileclose() = 0;
  virtual void filegettime() = 0;

  int32_t filetime_ = -1;

 private:
  void allocbuf();
  std::string read_line_at(int32_t pos, size_t count);
  std::vector<int32_t> linebuf_;
};

// An input file read from disk through a file stream.
class tdosinputfile : public tinputfile {
 public:
  using tinputfile::tinputfile;
  ~tdosinputfile() override;

 protected:
  bool fileopen(const std::string& filename) override;
  bool fileseek(int32_t pos) override;
  int32_t fileread(char* buffer, int32_t count) override;
  bool fileeof() override;
  bool fileclose() override;
  void filegettime() override;

 private:
  std::unique_ptr<TCCustomFileStream> stream_;
};

// Numbers the input files of one module; owns the registered files.
class tinputfilemanager : public TObject {
 public:
  tinputfilemanager() = default;
  ~tinputfilemanager() override;
  tinputfilemanager(const tinputfilemanager&) = delete;
  tinputfilemanager& operator=(const tinputfilemanager&) = delete;

  // Takes ownership of a registered file; a macro text is not registered
  // (and stays with the caller).
  void register_file(tinputfile* f);
  tinputfile* get_file(int32_t n);
  std::string get_file_name(int32_t n);
  std::string get_file_path(int32_t n);
  int32_t last_ref_index() const { return last_ref_index_; }

 private:
  tinputfile* files_ = nullptr;  // newest first
  int32_t last_ref_index_ = 0;
  int32_t cacheindex_ = 0;
  tinputfile* cacheinputfile_ = nullptr;
};

// The file's time stamp through the file-time hook (-1 when it does not exist).
int32_t getnamedfiletime(const std::string& filename);

}  // namespace zrk
