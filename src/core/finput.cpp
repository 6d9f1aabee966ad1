#include "core/finput.h"

#include <algorithm>
#include <cstring>

#include "core/cfileutl.h"
#include "core/comphook.h"

namespace zrk {

tinputfile::tinputfile(const std::string& filename)
    : path(extractfilepath(filename)), name(extractfilename(filename)) {}

// A file input closes itself in its derived destructor (the file
// operations are gone here); macro texts are closed by the scanner.
tinputfile::~tinputfile() = default;

void tinputfile::allocbuf() {
  buf = std::make_unique<char[]>(static_cast<size_t>(maxbufsize));
  buf[0] = 0;
}

bool tinputfile::open() {
  if (!closed) close();
  if (!fileopen(path + name)) return false;
  endoffile = false;
  closed = false;
  allocbuf();
  bufstart = 0;
  bufsize = 0;
  return true;
}

void tinputfile::close() {
  if (is_macro) {
    buf.reset();
    name.clear();
    path.clear();
    closed = true;
    return;
  }
  if (!closed) fileclose();
  closed = true;
  buf.reset();
  bufstart = 0;
}

void tinputfile::readbuf() {
  if (is_macro) {
    endoffile = true;
    return;
  }
  if (closed) return;
  bufstart += bufsize;
  bufsize = fileread(buf.get(), maxbufsize - 1);
  if (bufsize < 0) bufsize = 0;
  buf[bufsize] = 0;
  endoffile = fileeof();
}

void tinputfile::seekbuf(int32_t pos) {
  if (closed) return;
  fileseek(pos);
  bufstart = pos;
  bufsize = 0;
}

void tinputfile::tempclose() {
  if (closed || is_macro) return;
  fileclose();
  buf.reset();
  closed = true;
}

bool tinputfile::tempopen() {
  if (is_macro) {
    // Move the unread rest (and its terminating zero) to the front.
    if (bufstart > 0 && buf) {
      std::memmove(buf.get(), buf.get() + bufstart, static_cast<size_t>(bufsize - bufstart + 1));
      bufsize -= bufstart;
      bufstart = 0;
    }
    return true;
  }
  if (!closed) return false;
  if (!fileopen(path + name)) return false;
  closed = false;
  allocbuf();
  fileseek(bufstart);
  bufsize = 0;
  // readbuf adds bufsize to bufstart, which is 0 here: the buffer starts at
  // the recorded position.
  readbuf();
  return true;
}

void tinputfile::setmacro(const char* text, int32_t len) {
  maxbufsize = len + 1;
  allocbuf();
  if (len > 0) std::memcpy(buf.get(), text, static_cast<size_t>(len));
  buf[len] = 0;
  bufstart = 0;
  bufsize = len;
  is_macro = true;
  endoffile = true;
  closed = true;
}

void tinputfile::setline(int32_t line, int32_t linepos) {
  if (line < 1) return;
  while (static_cast<size_t>(line) >= linebuf_.size()) linebuf_.resize(linebuf_.size() + 512, 0);
  linebuf_[static_cast<size_t>(line)] = linepos;
}

// The scanner may still be reading the file (a routine's code is written
// while the rest of its source is scanned): the buffer and the stream's
// position stay as it has them. The part of the line the buffer holds is
// copied from it; the rest is read beside it.
std::string tinputfile::getlinestr(int32_t line) {
  if (line < 0 || static_cast<size_t>(line) >= linebuf_.size()) return {};
  const int32_t pos = linebuf_[static_cast<size_t>(line)];
  std::string result;
  if (!closed && buf && pos >= bufstart && pos <= bufstart + bufsize) {
    // Zero bytes inside the file belong to the line.
    for (int32_t i = pos - bufstart; i < bufsize && result.size() < maxshortstringlength; ++i) {
      const char ch = buf[i];
      if (ch == '\r' || ch == '\n') return result;
      result += ch;
    }
    if (result.size() >= maxshortstringlength || endoffile) return result;
  }
  return result + read_line_at(pos + static_cast<int32_t>(result.size()), maxshortstringlength - result.size());
}

// Up to count characters of a line from the file offset pos on. A closed
// file is opened for the read and closed again, so that a temporary close
// keeps its recorded position; an open one is sought back to where its
// buffer ends.
std::string tinputfile::read_line_at(int32_t pos, size_t count) {
  if (is_macro) return {};
  const bool was_closed = closed;
  if (was_closed && !fileopen(path + name)) return {};
  std::string text(count, '\0');
  int32_t n = fileseek(pos) ? fileread(text.data(), static_cast<int32_t>(count)) : 0;
  text.resize(static_cast<size_t>(std::max(n, 0)));
  if (was_closed)
    fileclose();
  else
    fileseek(bufstart + bufsize);
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

int32_t tinputfile::getfiletime() {
  if (filetime_ == -1) filegettime();
  return filetime_;
}

tdosinputfile::~tdosinputfile() {
  if (!is_macro) close();
}

bool tdosinputfile::fileopen(const std::string& filename) {
  if (!fileexists(filename, false)) return false;
  try {
    CStreamError = 0;
    stream_ = CFileStreamClass(filename, fmOpenRead);
    if (CStreamError != 0) {
      stream_.reset();
      return false;
    }
    return true;
  } catch (const Exception&) {
    stream_.reset();
    return false;
  }
}

bool tdosinputfile::fileseek(int32_t pos) {
  if (!stream_) return false;
  try {
    stream_->seek(pos, soFromBeginning);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

int32_t tdosinputfile::fileread(char* buffer, int32_t count) {
  if (!stream_) return 0;
  return stream_->read(buffer, count);
}

bool tdosinputfile::fileeof() { return !stream_ || stream_->eof(); }

bool tdosinputfile::fileclose() {
  try {
    stream_.reset();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void tdosinputfile::filegettime() { filetime_ = getnamedfiletime(path + name); }

tinputfilemanager::~tinputfilemanager() {
  while (files_ != nullptr) {
    tinputfile* next = files_->ref_next;
    delete files_;
    files_ = next;
  }
}

void tinputfilemanager::register_file(tinputfile* f) {
  if (f == nullptr || f->is_macro) return;
  ++last_ref_index_;
  f->ref_index = last_ref_index_;
  f->ref_next = files_;
  files_ = f;
  cacheindex_ = f->ref_index;
  cacheinputfile_ = f;
}

tinputfile* tinputfilemanager::get_file(int32_t n) {
  if (n == cacheindex_ && cacheinputfile_ != nullptr) return cacheinputfile_;
  for (tinputfile* f = files_; f != nullptr; f = f->ref_next) {
    if (f->ref_index == n) {
      cacheindex_ = n;
      cacheinputfile_ = f;
      return f;
    }
  }
  return nullptr;
}

std::string tinputfilemanager::get_file_name(int32_t n) {
  tinputfile* f = get_file(n);
  return f != nullptr ? f->name : std::string();
}

std::string tinputfilemanager::get_file_path(int32_t n) {
  tinputfile* f = get_file(n);
  return f != nullptr ? f->path : std::string();
}

int32_t getnamedfiletime(const std::string& filename) { return do_getnamedfiletime(filename); }

}  // namespace zrk
