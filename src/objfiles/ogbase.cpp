#include "objfiles/ogbase.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/systems.h"
#include "core/verbose.h"

namespace zrk {

namespace {

constexpr TObjSectionOptions opts(uint64_t bits) { return TObjSectionOptions::from_bits(bits); }

// Options and default alignment of one section kind.
struct tsectiontyperow {
  TObjSectionOptions options;
  int32_t align;
};

constexpr tsectiontyperow none_row{opts(0), 8};
constexpr tsectiontyperow rwdata{opts(0x07), 8};  // data, load, write
constexpr tsectiontyperow rodata{opts(0x03), 8};  // data, load
constexpr tsectiontyperow code8{opts(0x0B), 8};   // data, load, exec
constexpr tsectiontyperow idata{opts(0x07), 4};
constexpr tsectiontyperow dwarf{opts(0x41), 1};  // data, debug
constexpr tsectiontyperow objc{opts(0x03), 8};

// By kind number: 0 none, 1 user, 2 .text, 3 .data, 4 and 5 read-only data,
// 6 .bss, 7 .threadvar, 8 .pdata, 9 stubs, 10 and 11 Darwin pointers, 12 and
// 13 Darwin init and term pointers, 14 .stab, 15 .stabstr, 16 to 20 the
// import sections, 21 .edata, 22 .eh_frame, 23 .debug_frame, 24 to 28 the
// DWARF sections, 29 .zrk, 30 .toc, 31 .init, 32 .fini, 33 to 66 the
// Objective-C sections, 67 .stack, 68 .heap, 69 .gcc_except_table, 70
// .ARM.attributes.
constexpr std::array<tsectiontyperow, objsectiontype_count> sectiontypes = [] {
  std::array<tsectiontyperow, objsectiontype_count> t{};
  t.fill(objc);
  t[0] = none_row;
  t[1] = t[4] = t[10] = t[11] = t[29] = rwdata;
  t[2] = {opts(0x0B), 16};
  t[3] = {opts(0x07), 16};
  t[5] = rodata;
  t[6] = {opts(0x06), 16};
  t[7] = {opts(0x1006), 8};
  t[8] = {opts(0x03), 4};
  t[9] = t[31] = t[32] = code8;
  t[14] = {opts(0x41), 8};
  t[15] = {opts(0xC1), 1};
  for (int k = 16; k <= 20; ++k) t[k] = idata;
  t[23] = {opts(0x41), 8};
  for (int k = 24; k <= 28; ++k) t[k] = dwarf;
  t[67] = t[68] = {opts(0x06), 8};
  t[70] = {opts(0x01), 1};
  // 12, 13, 21, 22, 30, 33 to 66 and 69 keep the read-only row of the fill.
  return t;
}();

const tsectiontyperow& sectiontyperow(uint8_t atype, int32_t error) {
  if (atype >= sectiontypes.size()) internalerror(error);
  return sectiontypes[atype];
}

// The COFF assemblers, whose read-only data kinds follow the target.
constexpr uint8_t coff_assemblers[] = {12, 13, 15, 21, 22, 23};

bool coff_assembler(tasm id) {
  return std::find(std::begin(coff_assemblers), std::end(coff_assemblers), id) != std::end(coff_assemblers);
}

static_assert(sec_data == 3 && sec_rodata == 4 && sec_rodata_norel == 5, "section kind numbers");

}  // namespace

TObjSectionOptions TObjData::sectiontype2options(uint8_t atype) {
  if (coff_assembler(target_asm.id) && (atype == sec_rodata || atype == sec_rodata_norel))
    atype = system_in(target_info.system, windows_systems) ? sec_rodata_norel : sec_data;
  return sectiontyperow(atype, 2026122801).options;
}

int32_t TObjData::sectiontype2align(uint8_t atype) { return sectiontyperow(atype, 2026122802).align; }

void TObjData::sectiontype2progbitsandflags(uint8_t atype, tsectionprogbits& progbits, tsectionflags& flags) {
  const TObjSectionOptions options = sectiontype2options(atype);
  flags.clear();
  flags.set(SF_A, options.contains(secopt_load));
  flags.set(SF_W, options.contains(secopt_write));
  flags.set(SF_X, options.contains(secopt_exec));
  if (!options.contains(secopt_data))
    progbits = SPB_NOBITS;
  else if (options.contains(secopt_note))
    progbits = SPB_NOTE;
  else if (options.contains(secopt_armattributes))
    progbits = SPB_ARM_ATTRIBUTES;
  else
    progbits = SPB_NONE;
}

void TObjData::install_section_rules() {
  do_sectiontype2progbitsandflags = [](tasmsectiontype atype, TSectionProgbits& progbits, TSectionFlags& flags) {
    sectiontype2progbitsandflags(static_cast<uint8_t>(atype), progbits, flags);
  };
}

uint64_t align_objsecofs(uint64_t value, uint64_t alignment) {
  if (alignment < 2) return value;
  return (value + alignment - 1) / alignment * alignment;
}

int64_t align_aword(int64_t value, int64_t alignment) {
  if (alignment < 2) return value;
  return (value + alignment - 1) / alignment * alignment;
}

int64_t align_qword(int64_t value, int64_t alignment) { return align_aword(value, alignment); }

}  // namespace zrk
