// The records of COFF objects and PE images as they lie in the file: each
// a struct of little-endian fields (core/lebytes.h) whose size is checked
// against the format, read, written and patched through its named fields.
// Also the numbers the records carry (machine, storage classes, section
// characteristics, data-directory slots); the COMDAT selections are the
// object model's TComdatSelection (objfiles/ogbase.h).
#pragma once

#include <cstdint>

#include "core/lebytes.h"

namespace zrk {

constexpr uint16_t COFF_MACHINE_ARM64 = 0xAA64;

// The file header of a COFF object, and the one after "PE\0\0" in an image.
struct tcoffheader {
  tle16 machine;
  tle16 numberofsections;
  tle32 timedatestamp;
  tle32 pointertosymboltable;
  tle32 numberofsymbols;
  tle16 sizeofoptionalheader;
  tle16 characteristics;
};
static_assert(sizeof(tcoffheader) == 20);

// The header of a big object: sig1 0, sig2 0xFFFF, version 2, the class id
// of big objects.
struct tcoffbigobjheader {
  tle16 sig1;
  tle16 sig2;
  tle16 version;
  tle16 machine;
  tle32 timedatestamp;
  uint8_t classid[16];
  tle32 sizeofdata;
  tle32 flags;
  tle32 metadatasize;
  tle32 metadataoffset;
  tle32 numberofsections;
  tle32 pointertosymboltable;
  tle32 numberofsymbols;
};
static_assert(sizeof(tcoffbigobjheader) == 56);

struct tcoffsectionheader {
  uint8_t name[8];
  tle32 virtualsize;
  tle32 virtualaddress;
  tle32 sizeofrawdata;
  tle32 pointertorawdata;
  tle32 pointertorelocations;
  tle32 pointertolinenumbers;
  tle16 numberofrelocations;
  tle16 numberoflinenumbers;
  tle32 characteristics;
};
static_assert(sizeof(tcoffsectionheader) == 40);

struct tcoffrelocation {
  tle32 virtualaddress;
  tle32 symboltableindex;
  tle16 type;
};
static_assert(sizeof(tcoffrelocation) == 10);

// A symbol record; the name is inline, or 4 zero bytes and the offset of
// the name in the string table.
struct tcoffsymbol {
  uint8_t name[8];
  tle32 value;
  tle16 sectionnumber;  // signed: -1 absolute, -2 debug
  tle16 type;
  uint8_t storageclass;
  uint8_t numberofauxsymbols;
};
static_assert(sizeof(tcoffsymbol) == 18);

// The symbol record of a big object: 32-bit section numbers.
struct tcoffbigobjsymbol {
  uint8_t name[8];
  tle32 value;
  tle32 sectionnumber;
  tle16 type;
  uint8_t storageclass;
  uint8_t numberofauxsymbols;
};
static_assert(sizeof(tcoffbigobjsymbol) == 20);

// The auxiliary record of a section symbol.
struct tcoffsectionaux {
  tle32 length;
  tle16 numberofrelocations;
  tle16 numberoflinenumbers;
  tle32 checksum;
  tle16 number;  // the associated section of an associative COMDAT
  uint8_t selection;
  uint8_t reserved;
  tle16 highnumber;
};
static_assert(sizeof(tcoffsectionaux) == 18);

// Storage classes.
constexpr uint8_t IMAGE_SYM_CLASS_EXTERNAL = 2, IMAGE_SYM_CLASS_STATIC = 3, IMAGE_SYM_CLASS_LABEL = 6,
                  IMAGE_SYM_CLASS_FUNCTION = 101, IMAGE_SYM_CLASS_FILE = 103, IMAGE_SYM_CLASS_SECTION = 104;

// Section characteristics.
constexpr uint32_t IMAGE_SCN_CNT_CODE = 0x20, IMAGE_SCN_CNT_INITIALIZED_DATA = 0x40,
                   IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x80, IMAGE_SCN_LNK_INFO = 0x200,
                   IMAGE_SCN_LNK_REMOVE = 0x800, IMAGE_SCN_LNK_COMDAT = 0x1000, IMAGE_SCN_ALIGN_8BYTES = 0x00400000,
                   IMAGE_SCN_ALIGN_MASK = 0x00F00000, IMAGE_SCN_LNK_NRELOC_OVFL = 0x01000000,
                   IMAGE_SCN_MEM_DISCARDABLE = 0x02000000, IMAGE_SCN_MEM_EXECUTE = 0x20000000,
                   IMAGE_SCN_MEM_READ = 0x40000000, IMAGE_SCN_MEM_WRITE = 0x80000000;

// The ARM64 relocation types the formats here use.
constexpr uint16_t IMAGE_REL_ARM64_ADDR32NB = 2;

// The jump stub of an imported routine; the address of its import-address
// entry follows as an absolute 64-bit value.
constexpr uint32_t pe_import_thunk[3] = {
    0x58000070,  // ldr x16, <literal 12 bytes ahead>
    0xF9400210,  // ldr x16, [x16]
    0xD61F0200   // br x16
};

// ---------------------------------------------------------------------------
// PE images

struct tdosheader {
  tle16 e_magic;  // "MZ"
  tle16 e_cblp;
  tle16 e_cp;
  tle16 e_crlc;
  tle16 e_cparhdr;
  tle16 e_minalloc;
  tle16 e_maxalloc;
  tle16 e_ss;
  tle16 e_sp;
  tle16 e_csum;
  tle16 e_ip;
  tle16 e_cs;
  tle16 e_lfarlc;
  tle16 e_ovno;
  tle16 e_res[4];
  tle16 e_oemid;
  tle16 e_oeminfo;
  tle16 e_res2[10];
  tle32 e_lfanew;  // where "PE\0\0" lies
};
static_assert(sizeof(tdosheader) == 64);

struct tpedatadirectory {
  tle32 virtualaddress;
  tle32 size;
};
static_assert(sizeof(tpedatadirectory) == 8);

// Data-directory slots.
enum : int {
  IMAGE_DIRECTORY_ENTRY_EXPORT = 0,
  IMAGE_DIRECTORY_ENTRY_IMPORT = 1,
  IMAGE_DIRECTORY_ENTRY_RESOURCE = 2,
  IMAGE_DIRECTORY_ENTRY_EXCEPTION = 3,
  IMAGE_DIRECTORY_ENTRY_BASERELOC = 5,
  IMAGE_DIRECTORY_ENTRY_TLS = 9,
  IMAGE_DIRECTORY_ENTRY_IAT = 12,
  IMAGE_NUMBEROF_DIRECTORY_ENTRIES = 16
};

// The PE32+ optional header with its 16 data directories.
struct tpeoptionalheader64 {
  tle16 magic;
  uint8_t majorlinkerversion;
  uint8_t minorlinkerversion;
  tle32 sizeofcode;
  tle32 sizeofinitializeddata;
  tle32 sizeofuninitializeddata;
  tle32 addressofentrypoint;
  tle32 baseofcode;
  tle64 imagebase;
  tle32 sectionalignment;
  tle32 filealignment;
  tle16 majoroperatingsystemversion;
  tle16 minoroperatingsystemversion;
  tle16 majorimageversion;
  tle16 minorimageversion;
  tle16 majorsubsystemversion;
  tle16 minorsubsystemversion;
  tle32 win32versionvalue;
  tle32 sizeofimage;
  tle32 sizeofheaders;
  tle32 checksum;
  tle16 subsystem;
  tle16 dllcharacteristics;
  tle64 sizeofstackreserve;
  tle64 sizeofstackcommit;
  tle64 sizeofheapreserve;
  tle64 sizeofheapcommit;
  tle32 loaderflags;
  tle32 numberofrvaandsizes;
  tpedatadirectory datadirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(tpeoptionalheader64) == 240);

constexpr uint16_t PE32PLUS_MAGIC = 0x20B;

// The headers of an image up to the section table: the DOS header, the DOS
// program and its message, the signature, the COFF and the optional header.
struct tpeheaders {
  tdosheader dos;
  uint8_t dosstub[64];
  uint8_t signature[4];  // "PE\0\0"
  tcoffheader coff;
  tpeoptionalheader64 opt;
};
static_assert(sizeof(tpeheaders) == 392);

// The export directory (data directory 0).
struct tpeexportdirectory {
  tle32 characteristics;
  tle32 timedatestamp;
  tle16 majorversion;
  tle16 minorversion;
  tle32 name;
  tle32 base;
  tle32 numberoffunctions;
  tle32 numberofnames;
  tle32 addressoffunctions;
  tle32 addressofnames;
  tle32 addressofnameordinals;
};
static_assert(sizeof(tpeexportdirectory) == 40);

// The resource directory of ".rsrc": tables of entries and data entries.
struct tperesourcetable {
  tle32 characteristics;
  tle32 timedatestamp;
  tle16 majorversion;
  tle16 minorversion;
  tle16 numberofnamedentries;
  tle16 numberofidentries;
};
static_assert(sizeof(tperesourcetable) == 16);

struct tperesourceentry {
  tle32 name;    // a number, or the high bit and the offset of a name
  tle32 offset;  // a data entry, or the high bit and the offset of a table
};
static_assert(sizeof(tperesourceentry) == 8);

struct tperesourcedataentry {
  tle32 datarva;
  tle32 size;
  tle32 codepage;
  tle32 reserved;
};
static_assert(sizeof(tperesourcedataentry) == 16);

}  // namespace zrk
