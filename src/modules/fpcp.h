// The package file (.pcp): a 32-byte header, the entries naming the
// package, its library, the packages it requires and the units it
// contains, the table of where each unit's copy lies, then the copies of
// the contained units' compiled-unit files, each at a multiple of 16.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modules/entfile.h"
#include "modules/fpkg.h"

namespace zrk {

class tmodule;

struct tpcpheader {
  char id[3];        // "PCP"
  char ver[3];       // "003"
  uint16_t compiler;
  uint16_t cpu;
  uint16_t target;
  uint32_t flags;     // 0x1000: little-endian data; 0x4 big-endian
  uint32_t size;      // bytes from offset 32 to the end of the table's look-ahead
  uint32_t checksum;  // over the bodies of the naming entries
  uint32_t requiredpackages;
  uint32_t units;
};
static_assert(sizeof(tpcpheader) == 32, "the package-file header is 32 bytes");

constexpr const char* PCPid = "PCP";
constexpr int32_t CurrentPCPversion = 3;
constexpr uint32_t pcpflag_big_endian = 0x4;
constexpr uint32_t pcpflag_little_endian = 0x1000;

// Entry numbers of package files.
constexpr uint8_t ibpackagename = 93;
constexpr uint8_t ibpackagefiles = 92;
constexpr uint8_t ibstartrequireds = 244;
constexpr uint8_t ibendrequireds = 245;
constexpr uint8_t ibstartcontained = 246;
constexpr uint8_t ibendcontained = 247;
constexpr uint8_t ibpputable = 243;

class tpcpfile : public tentryfile {
 public:
  explicit tpcpfile(const std::string& fn);
  ~tpcpfile() override;

  void newheader() override;
  int32_t readheader() override;
  void resetfile() override;
  int32_t getheadersize() override { return sizeof(tpcpheader); }
  void* getheaderaddr() override { return &header; }
  void writeheader() override;
  // Adds the bytes to the checksum while it is on, then writes them.
  void putdata(const void* data, int32_t len) override;

  bool checkpcpid() const;
  // Writes raw bytes at the stream's position, past the entry buffer
  // (which must be flushed): padding, copies and the final header.
  void writeraw(const void* data, int32_t len);
  TCStream* rawstream() { return stream; }

  tpcpheader header;
  uint32_t crc = 0;
  bool full_crc_on = true;
};

// Copies the compiled-unit file into the stream for the package being
// built (the current module): the header with its checksums unchanged and
// flagged as in a package, the unit's objects turned into a link with the
// package's library.  False, with an error-level comment, when the file is
// no compiled unit that can go into a package.
bool rewriteqmu(const std::string& qmufilename, TCStream& stream);

class tpcppackage : public tpackage {
 public:
  // The package file is the name with ".pcp", in the output folder.
  explicit tpcppackage(const std::string& name);
  ~tpcppackage() override;

  // The folder of the name (the unit or executable output folder with
  // output), its file name without extension, then ".pcp".
  void setfilename(const std::string& name, bool output);
  // Looks on the package search path under the upper-case name, then under
  // its first 8 characters.
  bool search_package_file();
  bool search_package(bool shortened);
  // Opens the file and checks its header (13013 to 13017); the file stays
  // open after its header.
  bool openpcp();
  // Finds and reads the package file: its names, required packages,
  // contained units and their table (fatal 13001, 13007, 13020).  The file
  // stays open for getmodulestream.
  void loadpcp();
  // Writes the package file with the contained units' copies (fatal 13006
  // when it can't be created).
  void savepcp();
  // The window of the open package file that holds the module's copy; none
  // when the module is not contained.
  std::unique_ptr<TCRangeStream> getmodulestream(const tmodule* module);
  void initmoduleinfo(const tmodule& module);
  void addunit(tmodule* module);
  // Internal error 2015112302 when another package of that name is listed.
  void add_required_package(tpackage* package);

  std::unique_ptr<tpcpfile> packagefile;

 private:
  void fatal_read(int32_t internal);
  void read_table();
};

}  // namespace zrk
