/* The parts of the 64-bit Mach-O format the runner reads: the header, the
   load commands of an arm64 executable or dynamic library as LLVM's
   Mach-O linker writes them, and the opcodes of dyld's rebase and bind
   tables and its export trie.  All little-endian. */
#ifndef MACHORUN_MACHO_H
#define MACHORUN_MACHO_H

#include <stdint.h>

enum {
  MH_MAGIC_64 = 0xfeedfacf,
  CPU_TYPE_ARM64 = 0x0100000c,
  MH_EXECUTE = 2,
  MH_DYLIB = 6,
  MH_BUNDLE = 8,
};

struct mh_header64 {
  uint32_t magic;
  int32_t cputype;
  int32_t cpusubtype;
  uint32_t filetype;
  uint32_t ncmds;
  uint32_t sizeofcmds;
  uint32_t flags;
  uint32_t reserved;
};

/* Load commands; a command with the bit LC_REQ_DYLD must be understood. */
enum {
  LC_REQ_DYLD = 0x80000000u,
  LC_SYMTAB = 0x2,
  LC_DYSYMTAB = 0xb,
  LC_LOAD_DYLIB = 0xc,
  LC_ID_DYLIB = 0xd,
  LC_LOAD_DYLINKER = 0xe,
  LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD,
  LC_SEGMENT_64 = 0x19,
  LC_RPATH = 0x1c | LC_REQ_DYLD,
  LC_REEXPORT_DYLIB = 0x1f | LC_REQ_DYLD,
  LC_DYLD_INFO = 0x22,
  LC_DYLD_INFO_ONLY = 0x22 | LC_REQ_DYLD,
  LC_LOAD_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD,
  LC_MAIN = 0x28 | LC_REQ_DYLD,
  LC_DYLD_EXPORTS_TRIE = 0x33 | LC_REQ_DYLD,
  LC_DYLD_CHAINED_FIXUPS = 0x34 | LC_REQ_DYLD,
};

struct mh_load_command {
  uint32_t cmd;
  uint32_t cmdsize;
};

struct mh_segment64 {
  uint32_t cmd;
  uint32_t cmdsize;
  char segname[16];
  uint64_t vmaddr;
  uint64_t vmsize;
  uint64_t fileoff;
  uint64_t filesize;
  int32_t maxprot;
  int32_t initprot;
  uint32_t nsects;
  uint32_t flags;
};

/* A segment that dyld makes read-only once it is bound. */
enum { SG_READ_ONLY = 0x10 };

struct mh_section64 {
  char sectname[16];
  char segname[16];
  uint64_t addr;
  uint64_t size;
  uint32_t offset;
  uint32_t align;
  uint32_t reloff;
  uint32_t nreloc;
  uint32_t flags;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t reserved3;
};

/* Section types (the low byte of the flags). */
enum {
  S_TYPE_MASK = 0xff,
  S_ZEROFILL = 0x1,
  S_MOD_INIT_FUNC_POINTERS = 0x9,
  S_MOD_TERM_FUNC_POINTERS = 0xa,
  S_THREAD_LOCAL_REGULAR = 0x11,
  S_THREAD_LOCAL_ZEROFILL = 0x12,
  S_THREAD_LOCAL_VARIABLES = 0x13,
  S_INIT_FUNC_OFFSETS = 0x16,
};

/* Memory protections of a segment, as mmap's. */
enum { VM_PROT_READ = 1, VM_PROT_WRITE = 2, VM_PROT_EXECUTE = 4 };

struct mh_dyld_info {
  uint32_t cmd;
  uint32_t cmdsize;
  uint32_t rebase_off, rebase_size;
  uint32_t bind_off, bind_size;
  uint32_t weak_bind_off, weak_bind_size;
  uint32_t lazy_bind_off, lazy_bind_size;
  uint32_t export_off, export_size;
};

struct mh_linkedit_data {
  uint32_t cmd;
  uint32_t cmdsize;
  uint32_t dataoff;
  uint32_t datasize;
};

struct mh_entry_point {
  uint32_t cmd;
  uint32_t cmdsize;
  uint64_t entryoff; /* from the start of __TEXT */
  uint64_t stacksize;
};

struct mh_dylib_command {
  uint32_t cmd;
  uint32_t cmdsize;
  uint32_t name_offset; /* from the start of the command */
  uint32_t timestamp;
  uint32_t current_version;
  uint32_t compatibility_version;
};

struct mh_rpath_command {
  uint32_t cmd;
  uint32_t cmdsize;
  uint32_t path_offset;
};

/* Rebase table: opcode in the high nibble, immediate in the low one. */
enum {
  REBASE_OPCODE_MASK = 0xf0,
  REBASE_IMMEDIATE_MASK = 0x0f,
  REBASE_OPCODE_DONE = 0x00,
  REBASE_OPCODE_SET_TYPE_IMM = 0x10,
  REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB = 0x20,
  REBASE_OPCODE_ADD_ADDR_ULEB = 0x30,
  REBASE_OPCODE_ADD_ADDR_IMM_SCALED = 0x40,
  REBASE_OPCODE_DO_REBASE_IMM_TIMES = 0x50,
  REBASE_OPCODE_DO_REBASE_ULEB_TIMES = 0x60,
  REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB = 0x70,
  REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB = 0x80,
  REBASE_TYPE_POINTER = 1,
  REBASE_TYPE_TEXT_ABSOLUTE32 = 2,
};

/* Bind tables (normal, lazy and weak). */
enum {
  BIND_OPCODE_MASK = 0xf0,
  BIND_IMMEDIATE_MASK = 0x0f,
  BIND_OPCODE_DONE = 0x00,
  BIND_OPCODE_SET_DYLIB_ORDINAL_IMM = 0x10,
  BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB = 0x20,
  BIND_OPCODE_SET_DYLIB_SPECIAL_IMM = 0x30,
  BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM = 0x40,
  BIND_OPCODE_SET_TYPE_IMM = 0x50,
  BIND_OPCODE_SET_ADDEND_SLEB = 0x60,
  BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB = 0x70,
  BIND_OPCODE_ADD_ADDR_ULEB = 0x80,
  BIND_OPCODE_DO_BIND = 0x90,
  BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB = 0xa0,
  BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED = 0xb0,
  BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB = 0xc0,
  BIND_TYPE_POINTER = 1,
  BIND_SYMBOL_FLAGS_WEAK_IMPORT = 0x1,
  /* Special library ordinals (negative, in the immediate's sign). */
  BIND_SPECIAL_DYLIB_SELF = 0,
  BIND_SPECIAL_DYLIB_MAIN_EXECUTABLE = -1,
  BIND_SPECIAL_DYLIB_FLAT_LOOKUP = -2,
  BIND_SPECIAL_DYLIB_WEAK_LOOKUP = -3,
};

/* Export trie entries. */
enum {
  EXPORT_SYMBOL_FLAGS_KIND_MASK = 0x03,
  EXPORT_SYMBOL_FLAGS_KIND_REGULAR = 0x00,
  EXPORT_SYMBOL_FLAGS_KIND_THREAD_LOCAL = 0x01,
  EXPORT_SYMBOL_FLAGS_KIND_ABSOLUTE = 0x02,
  EXPORT_SYMBOL_FLAGS_REEXPORT = 0x08,
  EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER = 0x10,
};

#endif
