// The in-memory object-file model: what the assembler lists need of it,
// the option bits and default alignment of every section kind, and the data
// kind and flags a section item records.  Object files are made by the
// external assembler, so there are no sections, symbols or relocations of
// an object file here.
#pragma once

#include <cstdint>

#include "asmlist/aasmbase.h"
#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

// Option bits of an object section.  Bit 5 has no meaning.
enum TObjSectionOption : uint8_t {
  secopt_data = 0,            // has contents in the file (owns a byte buffer)
  secopt_load = 1,            // occupies memory when the image runs
  secopt_write = 2,           // writable at run time
  secopt_exec = 3,            // holds code
  secopt_keep = 4,            // a root for unused-section removal
  secopt_debug = 6,           // debug information
  secopt_strings = 7,         // a string table
  secopt_debugcompanion = 8,  // goes into the separate debug file too
  secopt_addends = 9,         // relocations carry explicit addends
  secopt_zerofill = 10,       // alloc writes zero bytes
  secopt_comdat = 11,         // duplicates resolved by selection mode
  secopt_threadlocal = 12,    // thread-local data
  secopt_note = 13,           // a note section
  secopt_armattributes = 14   // an ARM attributes section
};
using TObjSectionOptions = tset<TObjSectionOption, 2>;

// Contents kind and flags of a section item are the assembler lists' own.
using tsectionprogbits = TSectionProgbits;
using tsectionflags = TSectionFlags;

// Section kinds are the numbers of the assembler lists' section type
// (0 to 70); the tables take the kind as that number, so the lists' enum
// converts by itself.
constexpr int objsectiontype_count = 71;

class TObjData : public TLinkedListItem {
 public:
  // The option bits of a kind.  On targets whose assembler is one of the
  // COFF kinds (ids 12, 13, 15, 21, 22, 23) both read-only data kinds take
  // the options of read-only data without relocations on the Windows
  // systems and those of plain data elsewhere.  Internal error 2026122801
  // for a kind outside the table.
  static TObjSectionOptions sectiontype2options(uint8_t atype);
  // The default alignment of a kind (internal error 2026122802 outside the
  // table).
  static int32_t sectiontype2align(uint8_t atype);
  // The contents kind and flags that a section item of the kind records.
  static void sectiontype2progbitsandflags(uint8_t atype, tsectionprogbits& progbits, tsectionflags& flags);
  // Installs the rules above for the section items of the assembler lists.
  static void install_section_rules();
};

// value rounded up to the next multiple of alignment (not only powers of
// two); alignments below 2 leave it unchanged.
uint64_t align_objsecofs(uint64_t value, uint64_t alignment);
int64_t align_aword(int64_t value, int64_t alignment);
int64_t align_qword(int64_t value, int64_t alignment);

}  // namespace zrk
