// ar archives in the System V (GNU) form: a symbol index as the first
// member, a long-name table when a member name does not fit its header,
// then the members.  The writer builds the archive in memory while object
// files are written into it one after another and writes the file when it
// is freed; the reader loads an archive with its index and opens the member
// that defines a symbol.  Both keep the interface of the plain writer and
// reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "objfiles/owbase.h"

namespace zrk {

constexpr char armagic[] = "!<arch>\n";
constexpr uint32_t arhdrsize = 60;

class tarobjectwriter : public tobjectwriter {
 public:
  explicit tarobjectwriter(const std::string& aarname);
  // Writes the archive unless an error was counted.
  ~tarobjectwriter() override;

  std::string arname;
  char arhdr[arhdrsize];
  tdynamicarray symreloc{4096};
  tdynamicarray symstr{8192};
  tdynamicarray lfnstr{4096};
  tdynamicarray ardata{65536};
  uint32_t memberstart = 0;
  std::string membername;
  std::string datestr;

  bool createfile(const std::string& fn) override;
  bool closefile() override;
  void writesym(const std::string& sym) override;
  void write(const void* b, uint32_t len) override;

  void createarhdr(const std::string& fn, uint32_t asize, const std::string& agid, const std::string& auid,
                   const std::string& amode);
  void writear();
};

class TArSymbol : public TJXHashObject {
 public:
  TArSymbol(TJXHashObjectList* list, std::string_view name, uint32_t amemberpos)
      : TJXHashObject(list, name), memberpos(amemberpos) {}
  uint32_t memberpos;
};

class tarobjectreader : public tobjectreader {
 public:
  // Loads the archive; a file that is not one is an error unless
  // allowfail is set (getisarchive tells).
  tarobjectreader(const std::string& aarname, bool allowfail = false);
  ~tarobjectreader() override;

  TJXHashObjectList symbols{true};
  std::vector<uint8_t> lfnbuf;
  uint32_t lfnsize = 0;
  uint32_t memberoffset = 0;
  uint32_t membersize = 0;
  std::string membername;
  bool isarchive = false;

  std::string getfilename() const override;
  int32_t getsize() const override { return static_cast<int32_t>(membersize); }
  int32_t getpos() const override { return tobjectreader::getpos() - static_cast<int32_t>(memberoffset); }
  bool getisarchive() const override { return isarchive; }
  // Opens the member that defines the symbol.
  bool openfile(const std::string& sym) override;
  void closefile() override;
  void seek(int32_t len) override;

 private:
  void readarchive();
  std::string decodemembername(const char* hdr);
  int32_t decodemembersize(const char* hdr);
  bool readheader(uint32_t pos, char* hdr);
  std::string arfilename;
};

}  // namespace zrk
