// The records of 64-bit Mach-O files as they lie in the file (little-endian
// arm64): the header, the load commands the resource objects carry, their
// sections and symbols; each a struct of little-endian fields whose size
// is checked against the format.
#pragma once

#include <cstdint>

#include "core/lebytes.h"

namespace zrk {

constexpr uint32_t MH_MAGIC_64 = 0xFEEDFACF;
constexpr uint32_t CPU_TYPE_ARM64 = 0x0100000C;
constexpr uint32_t MH_OBJECT = 1;
constexpr uint32_t LC_SYMTAB = 0x2, LC_DYSYMTAB = 0xB, LC_SEGMENT_64 = 0x19;
constexpr uint8_t N_SECT = 0x0E, N_EXT = 0x01;

struct tmachheader64 {
  tle32 magic;
  tle32 cputype;
  tle32 cpusubtype;
  tle32 filetype;
  tle32 ncmds;
  tle32 sizeofcmds;
  tle32 flags;
  tle32 reserved;
};
static_assert(sizeof(tmachheader64) == 32);

// The start of every load command.
struct tmachloadcommand {
  tle32 cmd;
  tle32 cmdsize;
};
static_assert(sizeof(tmachloadcommand) == 8);

struct tmachsegmentcommand64 {
  tle32 cmd;
  tle32 cmdsize;
  char segname[16];
  tle64 vmaddr;
  tle64 vmsize;
  tle64 fileoff;
  tle64 filesize;
  tle32 maxprot;
  tle32 initprot;
  tle32 nsects;
  tle32 flags;
};
static_assert(sizeof(tmachsegmentcommand64) == 72);

struct tmachsection64 {
  char sectname[16];
  char segname[16];
  tle64 addr;
  tle64 size;
  tle32 offset;
  tle32 align;  // a power of two
  tle32 reloff;
  tle32 nreloc;
  tle32 flags;
  tle32 reserved1;
  tle32 reserved2;
  tle32 reserved3;
};
static_assert(sizeof(tmachsection64) == 80);

struct tmachsymtabcommand {
  tle32 cmd;
  tle32 cmdsize;
  tle32 symoff;
  tle32 nsyms;
  tle32 stroff;
  tle32 strsize;
};
static_assert(sizeof(tmachsymtabcommand) == 24);

struct tmachdysymtabcommand {
  tle32 cmd;
  tle32 cmdsize;
  tle32 ilocalsym;
  tle32 nlocalsym;
  tle32 iextdefsym;
  tle32 nextdefsym;
  tle32 iundefsym;
  tle32 nundefsym;
  tle32 tocoff;
  tle32 ntoc;
  tle32 modtaboff;
  tle32 nmodtab;
  tle32 extrefsymoff;
  tle32 nextrefsyms;
  tle32 indirectsymoff;
  tle32 nindirectsyms;
  tle32 extreloff;
  tle32 nextrel;
  tle32 locreloff;
  tle32 nlocrel;
};
static_assert(sizeof(tmachdysymtabcommand) == 80);

struct tmachnlist64 {
  tle32 strx;
  uint8_t type;
  uint8_t sect;
  tle16 desc;
  tle64 value;
};
static_assert(sizeof(tmachnlist64) == 16);

}  // namespace zrk
