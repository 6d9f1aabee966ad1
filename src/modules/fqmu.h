// The compiled-unit file (.qmu): an entry file behind a 44-byte header,
// with three CRC-32 checksums kept up to date while the unit is written.
// The interface checksum covers what users of the unit compile against,
// the indirect checksum the layout of object and class types, the full
// checksum the whole public part.  A fourth, the data checksum, covers the
// whole file, so that a file damaged after it was written is known before
// anything of it is used.  In checksum-only mode nothing reaches a file and
// only the checksums are computed.  Also the entry numbers of compiled-unit
// files.
#pragma once

#include <cstdint>
#include <string>

#include "modules/entfile.h"

namespace zrk {

// Header, stored at offset 0 in the writer's byte order.
struct tqmuheader {
  char id[3];                   // "QMU"
  char ver[3];                  // "208"
  uint16_t compiler;            // version word of the writing compiler
  uint16_t cpu;                 // processor number of the target registry
  uint16_t target;              // system number of the target registry
  uint32_t flags;               // uflag_...
  uint32_t size;                // bytes after the header
  uint32_t checksum;            // full checksum
  uint32_t interface_checksum;
  uint32_t deflistsize;         // registered definitions of the unit
  uint32_t symlistsize;         // registered symbols of the unit
  uint32_t indirect_checksum;
  // CRC-32 of the 40 bytes before this field, then of every byte after
  // the header, to the end of the file.
  uint32_t data_checksum;
};
static_assert(sizeof(tqmuheader) == 44, "the compiled-unit header is 44 bytes");

constexpr const char* QMUid = "QMU";
// 209: the header carries the data checksum; files of 208 and before are
// refused by their version and compiled again.
constexpr int32_t CurrentQMUversion = 209;
constexpr uint16_t QMUcompilerword = 49537;
// The value of the extra header entry.
constexpr int32_t qmu_extra_header_version = 12;

// Header flags.
constexpr uint32_t uflag_big_endian = 0x4;
constexpr uint32_t uflag_in_package = 0x20;
constexpr uint32_t uflag_smart_library = 0x40;
constexpr uint32_t uflag_static_object = 0x80;
constexpr uint32_t uflag_shared_form = 0x100;
constexpr uint32_t uflag_lto_object = 0x200;
constexpr uint32_t uflag_no_code = 0x400;
constexpr uint32_t uflag_little_endian = 0x1000;

// Entry numbers of compiled-unit files: the module's own entries.
constexpr uint8_t ibmodulename = 1;
constexpr uint8_t ibsourcefiles = 2;
constexpr uint8_t ibloadunit = 3;
constexpr uint8_t ibinitunit = 4;
constexpr uint8_t iblinkunitofiles = 5;
constexpr uint8_t iblinkunitstaticlibs = 6;
constexpr uint8_t iblinkunitsharedlibs = 7;
constexpr uint8_t iblinkotherofiles = 8;
constexpr uint8_t iblinkotherstaticlibs = 9;
constexpr uint8_t iblinkothersharedlibs = 10;
constexpr uint8_t ibImportSymbols = 11;
constexpr uint8_t ibfeatures = 14;
constexpr uint8_t ibderefdata = 17;
constexpr uint8_t ibmacrodefined = 18;
constexpr uint8_t ibderefmap = 19;
constexpr uint8_t ibnodetree = 80;
constexpr uint8_t ibasmsymbols = 81;
constexpr uint8_t ibwpoinfo = 83;
constexpr uint8_t ibresources = 82;
constexpr uint8_t ibwpofile = 84;
constexpr uint8_t ibmoduleoptions = 85;
constexpr uint8_t ibunitimportsyms = 86;
constexpr uint8_t iborderedsymbols = 87;
constexpr uint8_t ibmainname = 90;
constexpr uint8_t iblinkotherframeworks = 100;
constexpr uint8_t ibmodulenamespace = 101;
constexpr uint8_t ibextraheader = 242;
constexpr uint8_t ibendinterface = 252;
constexpr uint8_t ibendimplementation = 253;

class tqmufile : public tentryfile {
 public:
  explicit tqmufile(const std::string& fn);
  ~tqmufile() override;

  void newheader() override;
  int32_t readheader() override;
  bool outputallowed() override;
  void resetfile() override;
  int32_t getheadersize() override { return sizeof(tqmuheader); }
  void* getheaderaddr() override { return &header; }
  bool createfile() override;
  void writeheader() override;
  // Counts the bytes in the checksums that are switched on, then writes them.
  void putdata(const void* data, int32_t len) override;

  // The magic of the header read is "QMU".
  bool checkqmuid() const;
  // The data checksum of the file open for reading is the one its header
  // holds; the stream is left where it was.
  bool data_checksum_ok();

  tqmuheader header;
  uint32_t crc = 0;
  uint32_t interface_crc = 0;
  uint32_t indirect_crc = 0;
  // Which checksums the bytes written now enter; nested: the interface
  // checksum only with the full one, the indirect one only with both.
  bool full_crc_on = true;
  bool interface_crc_on = true;
  bool indirect_crc_on = false;
  // Nothing reaches a file; the checksums are read from the object.
  bool checksum_only = false;

 private:
  // The data checksum of the header as it is in memory and of the stream's
  // bytes after the header; the stream is left where it was.
  uint32_t compute_data_checksum();
};

}  // namespace zrk
