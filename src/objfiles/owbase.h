// The binary file writer and reader under every binary output and input of
// the object-file classes: the writer buffers its output in 32 KiB and
// counts what it wrote, the reader loads the whole file into memory and
// serves reads from there.  The ar archive writer and reader subclass them,
// so that object writers and readers do not know whether they work on a
// plain file or on an archive member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/cstreams.h"

namespace zrk {

// Removes a file a writer made; a device or anything but a regular file
// named as the output stays.
void removeoutput(const std::string& fn);

class tobjectwriter : public TObject {
 public:
  static constexpr uint32_t bufsize = 32768;

  tobjectwriter();
  ~tobjectwriter() override;
  tobjectwriter(const tobjectwriter&) = delete;
  tobjectwriter& operator=(const tobjectwriter&) = delete;

  std::unique_ptr<TCCustomFileStream> filestream;
  bool opened = false;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t bufidx = 0;
  uint32_t size = 0;
  uint32_t objsize = 0;
  // A write the stream refused since createfile; closefile then deletes
  // the file and reports it.
  bool writefailed = false;
  std::string writeerror;

  virtual bool createfile(const std::string& fn);
  // True when everything was written; a failed write is message 9041 and
  // leaves no file.
  virtual bool closefile();
  virtual void writesym(const std::string& sym);
  virtual void write(const void* b, uint32_t len);

  void writezeros(uint32_t len);
  void writearray(const tdynamicarray& a);

 protected:
  void writebuf();
};

class tobjectreader : public TObject {
 public:
  tobjectreader() = default;
  ~tobjectreader() override;
  tobjectreader(const tobjectreader&) = delete;
  tobjectreader& operator=(const tobjectreader&) = delete;

  bool opened = false;
  std::vector<uint8_t> buffer;
  std::string filename;
  int32_t bufpos = 0;
  int32_t bufmax = 0;

  virtual std::string getfilename() const { return filename; }
  virtual int32_t getsize() const { return bufmax; }
  virtual int32_t getpos() const { return bufpos; }
  virtual bool getisarchive() const { return false; }
  virtual bool openfile(const std::string& fn);
  virtual void closefile();
  virtual void seek(int32_t len);
  virtual bool read(void* b, int32_t len);

  // The same rule as read; the bytes are appended to a.
  bool readarray(tdynamicarray& a, int32_t len);
 private:
  bool take(int32_t len, int64_t& pos, int64_t& n) const;
};

}  // namespace zrk
