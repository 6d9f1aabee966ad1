#include "asmout/aggas.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "asmlist/cpubase.h"
#include "asmlist/itcpugas.h"
#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/finput.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "debuginfo/aasmcfi.h"
#include "modules/fmodule.h"
#include "symbols/symtype.h"

namespace zrk {

tgaswriterstate gaswriterstate;

namespace {

// ---------------------------------------------------------------------------
// Targets.

bool on_windows() { return target_info.system == system_aarch64_win64; }
bool on_darwin() { return is_darwin_family(target_info.system); }
bool on_linux_family() {
  return target_info.system == system_aarch64_linux || target_info.system == system_aarch64_android;
}
bool pic_switch() { return current_settings.module_switches.contains(ms_create_pic); }
const tglobalswitches& gs() { return current_settings.global_switches; }

// ---------------------------------------------------------------------------
// Section names.

// The GNU names by section kind.
constexpr std::array<std::string_view, tasmsectiontype_count> section_names = {
    "",
    "",
    ".text",
    ".data",
    ".data",
    ".rodata",
    ".bss",
    ".threadvar",
    ".pdata",
    "",
    "__DATA,__nl_symbol_ptr",
    "__DATA,__la_symbol_ptr",
    "__DATA,__mod_init_func",
    "__DATA,__mod_term_func",
    ".stab",
    ".stabstr",
    ".idata$2",
    ".idata$4",
    ".idata$5",
    ".idata$6",
    ".idata$7",
    ".edata",
    ".eh_frame",
    ".debug_frame",
    ".debug_info",
    ".debug_line",
    ".debug_abbrev",
    ".debug_aranges",
    ".debug_ranges",
    ".zrk",
    ".toc",
    ".init",
    ".fini",
    ".objc_class",
    ".objc_meta_class",
    ".objc_cat_cls_meth",
    ".objc_cat_inst_meth",
    ".objc_protocol",
    ".objc_string_object",
    ".objc_cls_meth",
    ".objc_inst_meth",
    ".objc_cls_refs",
    ".objc_message_refs",
    ".objc_symbols",
    ".objc_category",
    ".objc_class_vars",
    ".objc_instance_vars",
    ".objc_module_info",
    ".objc_class_names",
    ".objc_meth_var_types",
    ".objc_meth_var_names",
    ".objc_selector_strs",
    ".objc_protocol_ext",
    ".objc_class_ext",
    ".objc_property",
    ".objc_image_info",
    ".objc_cstring_object",
    ".objc_sel_fixup",
    "__DATA,__objc_data",
    "__DATA,__objc_const",
    ".objc_superrefs",
    "__DATA, __datacoal_nt,coalesced",
    ".objc_classlist",
    ".objc_nlclasslist",
    ".objc_catlist",
    ".obcj_nlcatlist",
    ".objc_protolist",
    ".stack",
    ".heap",
    ".gcc_except_table",
    ".ARM.attributes"};

struct tsectionoverride {
  tasmsectiontype kind;
  std::string_view name;
};

// Where the names for position-independent code differ (outside Darwin).
constexpr tsectionoverride pic_section_names[] = {{sec_data, ".data.rel"},
                                                  {sec_rodata, ".data.rel"},
                                                  {sec_rodata_norel, ".data.rel"},
                                                  {sec_objc_data, "__DATA, __objc_data"},
                                                  {sec_objc_const, "__DATA, __objc_const"},
                                                  {sec_arm_attribute, "..ARM.attributes"}};

std::string_view base_section_name(tasmsectiontype atype) {
  if (pic_switch() && !on_darwin())
    for (const tsectionoverride& o : pic_section_names)
      if (o.kind == atype) return o.name;
  return section_names[atype];
}

// The COFF attribute letters by section kind (empty for kinds 0, 12, 13
// and 33 on).
constexpr std::string_view coff_letters = "dxdrrbbrxdd";  // kinds 1 to 11

std::string_view coff_letter(tasmsectiontype k) {
  if (k >= 1 && k <= 11) return coff_letters.substr(k - 1, 1);
  if (k == 12 || k == 13 || k >= sec_objc_class) return "";
  if (k <= sec_stabstr) return "n";
  if (k <= sec_idata7) return "d";
  if (k <= sec_eh_frame) return "r";
  if (k <= sec_debug_ranges) return "n";
  constexpr std::string_view rest = "drxx";  // kinds 29 to 32
  return rest.substr(k - sec_zrk, 1);
}

bool is_bare_section_char(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
         ch == '.' || ch == '$';
}

// A section name that holds a name from the source: as it is when it is
// made of name characters only, else as a quoted name, so that a quote, a
// comma or a line break in it ends nothing.  Control characters become "$"
// and two hexadecimal digits, as they do in symbol names.
std::string quoted_section_name(std::string_view name) {
  // The usual name: made of name characters only.
  if (std::all_of(name.begin(), name.end(),
                  [](char ch) { return is_bare_section_char(static_cast<unsigned char>(ch)); }))
    return std::string(name);
  std::string s;
  bool bare = true;
  for (unsigned char ch : name) {
    if (ch < 32 || ch == 127) {
      s += '$' + hexstr(ch, 2);
      continue;
    }
    bare = bare && is_bare_section_char(ch);
    s += static_cast<char>(ch);
  }
  return bare ? s : asm_string_literal(s);
}

// Section names on Darwin cannot be quoted: characters other than name
// characters, comma and blank become "_".
std::string checked_darwin_section_name(std::string_view name) {
  std::string s(name);
  for (char& ch : s)
    if (!is_bare_section_char(static_cast<unsigned char>(ch)) && ch != ',' && ch != ' ') ch = '_';
  return s;
}

// The Darwin names of the kinds whose name differs from the GNU name.
constexpr tsectionoverride darwin_section_names[] = {
    {sec_rodata, ".const_data"},
    {sec_rodata_norel, ".const"},
    {sec_data_nonlazy, ".section __DATA, __nl_symbol_ptr,non_lazy_symbol_pointers"},
    {sec_data_lazy, ".section __DATA, __la_symbol_ptr,lazy_symbol_pointers"},
    {sec_init_func, ".section __DATA, __mod_init_func, mod_init_funcs"},
    {sec_term_func, ".section __DATA, __mod_term_func, mod_term_funcs"},
    {sec_eh_frame, ".section __DWARF,__debug_info,regular,debug"},
    {sec_debug_frame, ".section __DWARF,__debug_info,regular,debug"},
    {sec_debug_info, ".section __DWARF,__debug_info,regular,debug"},
    {sec_debug_line, ".section __DWARF,__debug_line,regular,debug"},
    {sec_debug_abbrev, ".section __DWARF,__debug_abbrev,regular,debug"},
    {sec_debug_aranges, ".section __DWARF,__debug_aranges,regular,debug"},
    {sec_debug_ranges, ".section __DWARF,__debug_ranges,regular,debug"},
    {sec_zrk, ".section __TEXT, .zrk, regular, no_dead_strip"}};

// Objective-C sections of the non-fragile ABI; a name of 0 length stands
// for the internal error of the row.
struct tobjcsection {
  std::string_view name;
  int64_t error;
};
constexpr std::array<tobjcsection, sec_objc_protolist - sec_objc_class + 1> objc_sections = {{
    {"__DATA, __objc_const", 0},
    {"__DATA, __objc_const", 0},
    {"__DATA, __objc_const", 0},
    {"__DATA, __objc_const", 0},
    {"", 2015010605},
    {"", 2016010101},
    {"__DATA, __objc_const", 0},
    {"__DATA, __objc_const", 0},
    {"__DATA, __objc_classrefs, regular, no_dead_strip", 0},  // the name the run time reads
    {"__DATA, __objc_selrefs, literal_pointers, no_dead_strip", 0},
    {"", 2016010603},
    {"", 2015010606},
    {"", 2016010101},
    {"__DATA, __objc_const", 0},
    {"", 2016010601},
    {"__TEXT, __objc_classname, cstring_literals", 0},
    {"__TEXT, __objc_methtype, cstring_literals", 0},
    {"__TEXT, __objc_methname, cstring_literals", 0},
    {"", 2016010101},
    {"__OBJC, __protocol_ext, regular, no_dead_strip", 0},
    {"__OBJC, __class_ext, regular, no_dead_strip", 0},
    {"__OBJC, __property, regular, no_dead_strip", 0},
    {"__DATA, __objc_imageinfo, regular, no_dead_strip", 0},
    {"__OBJC, __cstring_object, regular, no_dead_strip", 0},
    {"__OBJC, __sel_fixup, regular, no_dead_strip", 0},
    {"__DATA, __objc_data", 0},
    {"__DATA, __objc_const", 0},
    {"__DATA, __objc_superrefs, regular, no_dead_strip", 0},
    {"__DATA, __datacoal_nt, coalesced", 0},
    {"__DATA, __objc_classlist, regular, no_dead_strip", 0},
    {"__DATA, __objc_nlclslist, regular, no_dead_strip", 0},  // Mach-O section names have at most 16 characters
    {"__DATA, __objc_catlist, regular, no_dead_strip", 0},
    {"__DATA, __objc_nlcatlist, regular, no_dead_strip", 0},
    {"__DATA, __objc_protolist, coalesced, no_dead_strip", 0},
}};

// ---------------------------------------------------------------------------
// Constants.

struct tconstform {
  std::string_view directive;  // empty: internal error `error`
  std::string_view before;     // around the operand
  std::string_view after;
  int64_t error = 0;
};

// By constant kind.  The 128-bit kind is written as .octa, which the
// assembler knows, and the image- and section-relative forms are COFF
// directives.
// clang-format off
constexpr std::array<tconstform, taiconst_type_count> const_forms = {{
    {".octa", "", ""},                 // 0: 128 bits
    {".quad", "", ""},
    {".long", "", ""},
    {".short", "", ""},
    {".byte", "", ""},
    {".sleb128", "", ""},              // 5
    {".uleb128", "", ""},
    {".rva", "", ""},
    {".secrel32", "", ""},
    {".quad", "", ""},                 // 9, 10: through a set label
    {".long", "", ""},
    {".short", "(", ")/2"},
    {".short", "gs(", ")"},
    {".short", "", ""},                // 13 to 15: unaligned
    {".long", "", ""},
    {".quad", "", ""},
    {"", "", "", 200704251},           // 16 to 19: other processors
    {"", "", "", 200704251},
    {"", "", "", 200704251},
    {"", "", "", 200704251},
    {".word", "", ""},                 // 20: written by its own rule
    {"", "", "", 2014022602},
    {"", "", ""},                      // 22: nothing
    {"", "", "", 200704251},
    {"", "", "", 200704251},
    {"", "", "", 200704251},
    {"", "", "", 200704251},
}};
// clang-format on

bool is_data_section(uint8_t sectype) {
  return sectype == sec_data || sectype == sec_rodata || sectype == sec_rodata_norel;
}

// Whether the item after a plain value of kind t goes on its line: a plain
// value of the same kind.
bool continues_line(const tai* next, taiconst_type t) {
  if (!next || next->kind != ait_const) return false;
  const auto& c = cast<tai_const>(*next);
  return c.consttype == t && !c.sym && !c.endsym;
}

bool is_set_delta(taiconst_type t) {
  return t == aitconst_darwin_dwarf_delta64 || t == aitconst_darwin_dwarf_delta32;
}

// ---------------------------------------------------------------------------
// Text helpers.

// Line breaks and other control characters (the tab aside) become full
// stops, so that a text cannot leave its comment.
std::string one_line(std::string_view text) {
  std::string s(text);
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 32 && ch != '\t') ch = '.';
  return s;
}

void append_octal_escape(std::string& out, unsigned char ch) {
  out += '\\';
  out += static_cast<char>('0' + ch / 64);
  out += static_cast<char>('0' + (ch % 64) / 8);
  out += static_cast<char>('0' + ch % 8);
}

// One character of an .ascii string.
void append_string_char(std::string& out, unsigned char ch) {
  if (ch == '"' || ch == '\\') {
    out += '\\';
    out += static_cast<char>(ch);
  } else if (ch < 32 || ch > 127) {
    append_octal_escape(out, ch);
  } else {
    out += static_cast<char>(ch);
  }
}

std::string signed_text(int64_t v) { return tostr(v); }

// "+v" or "-v" after a symbol, nothing for 0.
void append_addend(std::string& out, int64_t v) {
  if (v == 0) return;
  if (v > 0) out += '+';
  out += signed_text(v);
}

// The listing text of a source line: trimmed, other characters than
// printable ASCII shown as full stops.
std::string clean_listing_line(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  std::string s(text.substr(first, last - first + 1));
  for (char& ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) ch = '.';
  }
  return s;
}

// The symbol type word of a symbol item: data when the next item is data.
bool symbol_is_object(const tai_symbol& hp) {
  const tai* next = hp.next_tai();
  if (next && (next->kind == ait_datablock || next->kind == ait_const || next->kind == ait_realconst))
    return true;
  return hp.sym->symtype == AT_DATA || hp.sym->symtype == AT_METADATA;
}

// The directives whose operand is a symbol name; the others take a text.
bool directive_takes_symbol(tasmdirective d) {
  switch (d) {
    case asd_indirect_symbol:
    case asd_extern:
    case asd_nasm_import:
    case asd_reference:
    case asd_no_dead_strip:
    case asd_weak_reference:
    case asd_lazy_reference:
    case asd_weak_definition:
    case asd_ent:
    case asd_thumb_func: return true;
    default: return false;
  }
}

}  // namespace

std::string asm_string_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == 127)
      append_octal_escape(out, ch);
    else
      append_string_char(out, ch);
  }
  return out + '"';
}

std::string objc_section_name(tasmsectiontype atype) {
  if (!on_darwin()) internalerror(2016010102);
  if (!is_objc_section(atype)) internalerror(2016010101);
  const tobjcsection& row = objc_sections[atype - sec_objc_class];
  if (row.name.empty()) internalerror(row.error);
  return std::string(row.name);
}

// ---------------------------------------------------------------------------
// TGNUAssembler: sections and directives.

TGNUAssembler::TGNUAssembler(const tasminfo& info, bool smart) : TExternalAssembler(info, smart) {}

TGNUAssembler::~TGNUAssembler() = default;

bool TGNUAssembler::darwin() const { return on_darwin(); }

std::string TGNUAssembler::symbolname(const TAsmSymbol& sym) {
  std::string spare;
  return std::string(symbolname(sym, spare));
}

std::string_view TGNUAssembler::symbolname(const TAsmSymbol& sym, std::string& spare) {
  return asmsymboltext(sym, spare);
}

namespace {

// Whether each symbol gets a section of its own for smart linking.
bool use_unique_section_names(const tasminfo& info, tasmsectiontype atype) {
  if (on_darwin()) return false;
  if (!info.flags.contains(af_smartlink_sections) || !target_info.flags.contains(tf_smartlink_sections))
    return false;
  // The code of .init and .fini runs only from the sections of exactly
  // these names, which the linker joins in link order.
  return atype != sec_user && atype != sec_toc && atype != sec_bss && atype != sec_init && atype != sec_fini;
}

// The kinds whose name the target replaces.
std::string_view target_section_name(tasmsectiontype atype, std::string_view base) {
  const bool android = target_info.system == system_aarch64_android;
  if (atype == sec_threadvar) {
    if (on_windows()) return ".tls";
    if (target_info.system == system_aarch64_linux) return ".tbss";
  }
  if (atype == sec_rodata && on_windows()) return ".rodata";
  if (android && pic_switch()) {
    if (atype == sec_rodata) return ".data.rel.ro";
    if (atype == sec_rodata_norel) return ".rodata";
  }
  return base;
}

std::string_view order_separator(tasmsectionorder aorder) {
  switch (aorder) {
    case secorder_begin: return ".b_";
    case secorder_end: return ".z_";
    default: return ".n_";
  }
}

}  // namespace

std::string TGNUAssembler::sectionname(tasmsectiontype atype, std::string_view aname,
                                       tasmsectionorder aorder) {
  const std::string_view base = base_section_name(atype);
  if (atype == sec_zrk && aname.substr(0, 3) == "res")
    return quoted_section_name(std::string(base) + "." + std::string(aname));
  if (atype == sec_user) return quoted_section_name(aname);
  const std::string_view name = target_section_name(atype, base);
  if (!use_unique_section_names(*asminfo, atype) || aname.empty()) return std::string(name);
  std::string full;
  const std::string_view separator = order_separator(aorder);
  full.reserve(name.size() + separator.size() + aname.size());
  full.append(name).append(separator).append(aname);
  return quoted_section_name(full);
}

std::string TGNUAssembler::sectionattrs(tasmsectiontype atype) {
  return on_windows() ? sectionattrs_coff(atype) : std::string();
}

std::string TGNUAssembler::sectionattrs_coff(tasmsectiontype atype) {
  return std::string(coff_letter(atype));
}

std::string TGNUAssembler::sectionflags(TSectionFlags flags) {
  std::string s;
  if (flags.contains(SF_A)) s += 'a';
  if (flags.contains(SF_W)) s += 'w';
  if (flags.contains(SF_X)) s += 'x';
  return s;
}

namespace {

// What a section directive holds on the target: ".section " before the
// name, the flags, the contents kind.
struct tsectionform {
  bool head = false;
  bool attrs = false;
  bool progbits = false;
};

tsectionform section_form(tasmsectiontype atype) {
  if (on_darwin()) return {atype == sec_stub, false, false};
  // The data sections of ELF take their flags from their names.
  if (on_linux_family()) return {true, !is_data_section(atype), !is_data_section(atype)};
  return {true, true, false};
}

std::string_view contents_text(TSectionProgbits contents) {
  switch (contents) {
    case SPB_NONE: return "";
    case SPB_PROGBITS: return ",%progbits";
    case SPB_NOBITS: return ",%nobits";
    case SPB_NOTE: return ",%note";
    default: internalerror(2019100801);
  }
}

}  // namespace

void TGNUAssembler::writesection(tasmsectiontype atype, std::string_view aname, tasmsectionorder aorder,
                                 int32_t /*alignment*/, TSectionFlags flags, TSectionProgbits contents) {
  const tsectionform form = section_form(atype);
  writer->asmln();
  if (form.head) writer->asmwrite(".section ");
  writer->asmwrite(sectionname(atype, aname, aorder));
  writer->asmwrite(section_attributes(atype, aname, flags, contents, form.attrs, form.progbits));
  writer->asmln();
  lastsectype = atype;
}

std::string TGNUAssembler::section_attributes(tasmsectiontype atype, std::string_view aname,
                                              TSectionFlags flags, TSectionProgbits contents, bool attrs,
                                              bool progbits) {
  if ((attrs || progbits) && (!flags.empty() || contents != SPB_NONE)) {
    std::string s = attrs ? ",\"" + sectionflags(flags) + "\"" : std::string();
    if (progbits) s += contents_text(contents);
    return s;
  }
  if (atype == sec_stub) internalerror(2006031101);
  if (atype == sec_zrk && aname == "resptrs") return ", \"a\", @progbits";
  if (use_unique_section_names(*asminfo, atype) && !aname.empty() && !sectionattrs(atype).empty())
    return ",\"" + sectionattrs(atype) + "\"";
  return {};
}

void TGNUAssembler::writeweaksymbolref(const TAsmSymbol& sym) {
  writer->asmwriteln("\t.weak " + symbolname(sym));
}

void TGNUAssembler::writedirectivename(tasmdirective directive) {
  if (directive == asd_cpu) {
    writer->asmwrite(asminfo->comment + " CPU ");
    return;
  }
  writer->asmwrite('.');
  writer->asmwrite(DIRECTIVESTR[directive]);
  writer->asmwrite(' ');
}

void TGNUAssembler::writehiddensymbol(const TAsmSymbol& sym) {
  if (on_windows()) return;
  writer->asmwriteln((on_darwin() ? "\t.private_extern " : "\t.hidden ") + symbolname(sym));
}

std::string TGNUAssembler::nextsetlabel() {
  ++setcount;
  return asminfo->labelprefix + "$set$" + tostr(setcount);
}

namespace {

std::string decoded_leb128(const uint8_t* bytes, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += ',';
    s += tostr(static_cast<unsigned>(bytes[i]));
  }
  return s;
}

}  // namespace

void TGNUAssembler::writedecodeduleb128(uint64_t value) {
  uint8_t buf[16];
  writer->asmwrite(decoded_leb128(buf, encodeuleb128(value, buf)));
}

void TGNUAssembler::writedecodedsleb128(int64_t value) {
  uint8_t buf[16];
  writer->asmwrite(decoded_leb128(buf, encodesleb128(value, buf)));
}

void TGNUAssembler::writeinstruction(const tai_cpu_abstract_sym& hp) {
  if (!instrwriter) internalerror(2026122901);
  instrwriter->writeinstruction(hp);
}

void TGNUAssembler::writecomment(std::string_view text) {
  writer->asmwrite(asminfo->comment);
  writer->asmwriteln(one_line(text));
}

// ---------------------------------------------------------------------------
// The items of a list.

TGNUAssembler::ttreestate TGNUAssembler::treestate(TAsmList& list) {
  ttreestate st;
  st.sourcelines = gs().contains(gs_asm_source) || (gs().contains(gs_use_lineinfo) && current_asmdata &&
                                                    &list == &current_asmdata->list(al_procedures));
  return st;
}

void TGNUAssembler::writetree(TAsmList& list) {
  ttreestate st = treestate(list);
  writeitems(list, st, nullptr, false);
}

void TGNUAssembler::writeitems(TAsmList& list, ttreestate& st, tai* stop, bool release) {
  tai* hp = first_tai(list);
  if (!release) {
    while (hp && hp != stop) {
      write_position(hp, st);
      hp = write_item(hp, st)->next_tai();
    }
    return;
  }
  // The items written go at once, up to the last one each line used; the
  // list forgets them with one cut when the walk ends, or fails part way
  // (nothing reads the items before the one being written).
  struct tforget {
    TAsmList& list;
    tai* rest;
    int32_t freed = 0;
    ~tforget() { list.removefront(rest, freed); }
  } forget{list, hp};
  while (hp && hp != stop) {
    write_position(hp, st);
    if (hp->kind == ait_instruction) {
      // The most frequent item: one line of its own.
      tai* next = hp->next_tai();
      writeinstruction(cast<tai_cpu_abstract_sym>(*hp));
      delete hp;
      ++forget.freed;
      hp = next;
      forget.rest = hp;
      continue;
    }
    tai* last = write_item(hp, st);
    tai* next = last->next_tai();
    for (tai* p = hp;;) {
      tai* following = p->next_tai();
      delete p;
      ++forget.freed;
      if (p == last) break;
      p = following;
    }
    hp = next;
    forget.rest = hp;
  }
}

namespace {

// The kinds that carry a position, by bit (kinds 0 and 13 have no items).
constexpr uint32_t positioned_kinds = [] {
  uint32_t mask = 0;
  for (int k = 0; k < taitype_count; ++k)
    if (SkipLineInfo.contains(static_cast<taitype>(k)) && k != ait_none && k != ait_unused13) mask |= 1u << k;
  return mask;
}();
static_assert(taitype_count <= 32);

}  // namespace

void TGNUAssembler::write_position(tai* hp, const ttreestate& st) {
  if (!((positioned_kinds >> hp->kind) & 1u)) return;
  const auto& li = cast<tailineinfo>(*hp);
  current_filepos = li.fileinfo;
  if (st.sourcelines && st.nolineinfolevel == 0) writesourceline(li);
}

tai* TGNUAssembler::write_item(tai* hp, ttreestate& st) {
  switch (hp->kind) {
    case ait_none:
    case ait_comment:
    case ait_unused13:
    case ait_regalloc:
    case ait_tempalloc:
    case ait_varloc:
      if (!writecomments(hp)) internalerror(2006012201);
      break;
    case ait_align: write_align(cast<tai_align_abstract>(*hp), st); break;
    case ait_section: write_section_item(cast<tai_section>(*hp)); break;
    case ait_string: write_string(cast<tai_string>(*hp)); break;
    case ait_instruction: writeinstruction(cast<tai_cpu_abstract_sym>(*hp)); break;
    case ait_datablock: write_datablock(cast<tai_datablock>(*hp), st); break;
    case ait_symbol: write_symbol(cast<tai_symbol>(*hp)); break;
    case ait_symbol_end: write_symbol_end(cast<tai_symbol_end>(*hp)); break;
    case ait_directive: write_directive(cast<tai_directive>(*hp)); break;
    case ait_label: write_label(cast<tai_label>(*hp)); break;
    case ait_const: return write_const(cast<tai_const>(hp));
    case ait_realconst:
      writerealconstasbytes(cast<tai_realconst>(*hp), "\t.byte\t", st.sourcelines);
      break;
    case ait_stab: write_stab(cast<tai_stab>(*hp)); break;
    case ait_force_line:
    case ait_function_name: break;
    case ait_symbolpair: write_symbolpair(cast<tai_symbolpair>(*hp)); break;
    case ait_cutobject: return write_cut(cast<tai_cutobject>(hp), st);
    case ait_marker: write_marker(cast<tai_marker>(*hp), st); break;
    case ait_seh_directive: write_seh(cast<tai_seh_directive>(*hp)); break;
    case ait_cfi: writer->asmwriteln(cast<tai_cfi_base>(*hp).directive_line()); break;
    // not built: processor attribute items (AArch64 has none)
    case ait_attribute:
    default: internalerror(2026122924);
  }
  return hp;
}

void TGNUAssembler::write_align(const tai_align_abstract& hp, ttreestate& st) {
  const int32_t a = hp.aligntype;
  st.lastsecalign = a;
  if (a <= 1) return;
  int e = 0;
  const bool pow2 = ispowerof2(a, e);
  if (on_darwin()) {
    if (!pow2) internalerror(2003010305);
    writer->asmwriteln("\t.align " + tostr(e));
    st.lastsecalign = e;
    return;
  }
  const std::string fill = hp.use_op ? "," + tostr(static_cast<unsigned>(hp.fillop)) : std::string();
  if (hp.maxbytes != hp.aligntype && pow2) {
    const std::string max = tostr(static_cast<unsigned>(hp.maxbytes));
    writer->asmwriteln("\t.p2align " + tostr(e) + (hp.use_op ? fill + "," : std::string(",,")) + max);
    writer->asmwriteln("\t.p2align " + tostr(e - 1) + fill);
    return;
  }
  writer->asmwriteln("\t.balign " + tostr(a) + fill);
}

void TGNUAssembler::write_section_item(const tai_section& hp) {
  if (hp.sectype == sec_none) return;
  writesection(hp.sectype, hp.name, hp.secorder, hp.secalign, hp.secflags, hp.secprogbits);
}

void TGNUAssembler::write_string(const tai_string& hp) {
  const auto* p = reinterpret_cast<const unsigned char*>(hp.str.data());
  const int32_t len = std::min<int32_t>(hp.len, static_cast<int32_t>(hp.str.size()));
  std::string chunk;
  int32_t column = 0;
  for (int32_t i = 0; i < len; ++i) {
    if (chunk.empty()) {
      chunk = "\t.ascii\t\"";
      column = 20;
    }
    const size_t before = chunk.size();
    append_string_char(chunk, p[i]);
    column += static_cast<int32_t>(chunk.size() - before);
    if (column > 70 || i == len - 1) {
      chunk += '"';
      writer->asmwriteln(chunk);
      chunk.clear();
    }
  }
}

void TGNUAssembler::write_datablock(const tai_datablock& hp, const ttreestate& st) {
  const std::string name = symbolname(*hp.sym);
  const std::string size = tostr(hp.size);
  if (on_darwin()) {
    if (!hp.is_global) {
      writer->asmwriteln("\t.lcomm\t" + name + "," + size + "," + tostr(st.lastsecalign));
      return;
    }
    if (hp.sym->binding == AB_PRIVATE_EXTERN) writehiddensymbol(*hp.sym);
    writer->asmwriteln(".globl " + name);
    writer->asmwriteln(".data");
    writer->asmwriteln(".zerofill __DATA, __common, " + name + ", " + size + "," + tostr(st.lastsecalign));
    if (lastsectype != sec_none && lastsectype != sec_data)
      writesection(static_cast<tasmsectiontype>(lastsectype), "", secorder_default, 1 << st.lastsecalign, {},
                   SPB_NONE);
    return;
  }
  if (hp.is_global) {
    if (hp.sym->binding == AB_PRIVATE_EXTERN) writehiddensymbol(*hp.sym);
    writer->asmwriteln("\t.globl " + name);
  }
  if (target_info.flags.contains(tf_needs_symbol_type)) writer->asmwriteln("\t.type " + name + ",@object");
  if (target_info.flags.contains(tf_needs_symbol_size) && hp.size > 0)
    writer->asmwriteln("\t.size " + name + "," + size);
  writer->asmwriteln(name + ":");
  writer->asmwriteln("\t.zero " + size);
}

void TGNUAssembler::write_symbol(const tai_symbol& hp) {
  std::string spare;
  const std::string_view name = symbolname(*hp.sym, spare);
  TExternalAssemblerOutputFile& w = *writer;
  if (hp.is_global) {
    w.put(".globl\t");
    w.put(name);
    w.asmln();
    if (hp.sym->binding == AB_PRIVATE_EXTERN) writehiddensymbol(*hp.sym);
  }
  if (target_info.flags.contains(tf_needs_symbol_type)) {
    w.put("\t.type\t");
    w.put(name);
    w.put(symbol_is_object(hp) ? ",@object" : ",@function");
    w.asmln();
  }
  w.put(name);
  if (hp.has_value) {
    w.put('=');
    w.put(tostr(static_cast<uint64_t>(hp.value)));
  } else {
    w.put(':');
  }
  w.asmln();
}

void TGNUAssembler::write_symbol_end(const tai_symbol_end& hp) {
  if (!target_info.flags.contains(tf_needs_symbol_size)) return;
  const int32_t number = symendcount++;
  std::string spare;
  const std::string_view name = symbolname(*hp.sym, spare);
  TExternalAssemblerOutputFile& w = *writer;
  const auto label = [&] {
    w.put(asminfo->labelprefix);
    w.put('e');
    w.putint(number);
  };
  label();
  w.put(':');
  w.asmln();
  w.put("\t.size\t");
  w.put(name);
  w.put(", ");
  label();
  w.put(" - ");
  w.put(name);
  w.asmln();
}

void TGNUAssembler::write_directive(const tai_directive& hp) {
  writedirectivename(hp.directive);
  if (!hp.name.empty())
    writer->asmwrite(directive_takes_symbol(hp.directive) ? applyasmsymbolrestrictions(hp.name)
                                                          : one_line(hp.name));
  writer->asmln();
}

void TGNUAssembler::write_label(const tai_label& hp) {
  if (streamlabels_) streamlabels_->push_back(hp.labsym);
  // Unused labels are left out; asking a label for its name counts a use,
  // so the count is read first.
  if (!hp.labsym->is_used()) return;
  const tasmsymbind b = hp.labsym->binding;
  std::string spare;
  const std::string_view name = symbolname(*hp.labsym, spare);
  // A module-private label is hidden the target's way; ".private_extern"
  // is a Darwin directive.
  if (b == AB_PRIVATE_EXTERN) writehiddensymbol(*hp.labsym);
  if (b == AB_GLOBAL || b == AB_PRIVATE_EXTERN) {
    writer->put(".globl\t");
    writer->put(name);
    writer->asmln();
  }
  // The label line itself in place when the buffer has room for it.
  TExternalAssemblerOutputFile& w = *writer;
  if (w.hasroom(name.size() + 1)) {
    char* at = w.place();
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = ':';
    w.endline(at);
    return;
  }
  w.put(name);
  w.put(':');
  w.asmln();
}

void TGNUAssembler::write_const_operand(const tai_const& hp, std::string& out, std::string& setline) {
  const tconstform& form = const_forms[hp.consttype];
  out += form.before;
  if (hp.sym && hp.endsym) {
    const std::string diff = symbolname(*hp.endsym) + "-" + symbolname(*hp.sym);
    if (is_set_delta(hp.consttype)) {
      const std::string l = nextsetlabel();
      setline = "\t.set " + l + "," + diff;
      out += l;
    } else {
      out += diff;
    }
    append_addend(out, hp.value);
  } else if (hp.sym) {
    out += symbolname(*hp.sym);
    append_addend(out, hp.value);
  } else {
    out += signed_text(hp.value);
  }
  out += form.after;
}

tai* TGNUAssembler::write_const(tai_const* hp) {
  const taiconst_type t = hp->consttype;
  if (t >= taiconst_type_count) internalerror(200704251);
  if (darwin() && (t == aitconst_sleb128bit || t == aitconst_uleb128bit)) {
    write_leb128_bytes(*hp);
    return hp;
  }
  if (t == aitconst_got) {
    write_got_const(*hp);
    return hp;
  }
  if (t == aitconst_gotoff_symbol && !hp->sym) internalerror(2014022601);
  if (t == aitconst_nothing) return hp;
  if (const_forms[t].directive.empty()) internalerror(const_forms[t].error);
  return write_const_line(hp);
}

void TGNUAssembler::write_leb128_bytes(const tai_const& hp) {
  writer->asmwrite("\t.byte\t");
  if (hp.consttype == aitconst_sleb128bit)
    writedecodedsleb128(hp.value);
  else
    writedecodeduleb128(static_cast<uint64_t>(hp.value));
  writer->asmln();
}

void TGNUAssembler::write_got_const(const tai_const& hp) {
  if (hp.value != 0) internalerror(2015091401);
  if (!hp.sym) internalerror(2026122934);
  writer->asmwriteln("\t.word\t" + symbolname(*hp.sym) + "(GOT)");
}

tai* TGNUAssembler::write_const_line(tai_const* hp) {
  const taiconst_type t = hp->consttype;
  std::string line = "\t" + std::string(const_forms[t].directive) + "\t";
  std::string setline;
  size_t operands = 0;
  tai* last = hp;
  for (;;) {
    const size_t before = line.size();
    write_const_operand(cast<tai_const>(*last), line, setline);
    operands += line.size() - before;
    // Plain values in data sections share a line while it stays short.
    const bool merge = !cast<tai_const>(*last).sym && is_data_section(lastsectype) &&
                       operands <= 70 && continues_line(last->next_tai(), t);
    if (!merge) break;
    line += ',';
    last = last->next_tai();
  }
  writer->asmwriteln(line);
  if (!setline.empty()) writer->asmwriteln(setline);
  return last;
}

void TGNUAssembler::write_stab(const tai_stab& hp) {
  if (hp.str.empty()) return;
  writer->asmwriteln("\t." + std::string(STABTYPESTR[hp.stabtype]) + " " + one_line(hp.str));
}

void TGNUAssembler::write_symbolpair(const tai_symbolpair& hp) {
  const std::string first = applyasmsymbolrestrictions(hp.sym);
  const std::string second = applyasmsymbolrestrictions(hp.value);
  const std::string sep = hp.pairkind == spk_localentry ? ", .-" : ", ";
  writer->asmwriteln("\t" + std::string(SYMBOLPAIRKINDSTR[hp.pairkind]) + " " + first + sep + second);
  if (hp.pairkind == spk_set_global) writer->asmwriteln("\t.globl " + first);
}

tai* TGNUAssembler::write_cut(tai_cutobject* hp, const ttreestate& st) {
  if (!smartlink) return hp;
  if (!writer->clearifempty()) {
    writer->asmclose();
    doassemble();
    writer->asmcreate(static_cast<tcutplace>(hp->place));
  }
  // The sections, comments and cuts that follow belong to the new part.
  tai* last = hp;
  for (tai* n = last->next_tai();
       n && (n->kind == ait_section || n->kind == ait_comment || n->kind == ait_cutobject);
       n = n->next_tai()) {
    if (n->kind == ait_section) lastsectype = cast<tai_section>(n)->sectype;
    last = n;
  }
  if (lastsectype != sec_none)
    writesection(static_cast<tasmsectiontype>(lastsectype), "", secorder_default, st.lastsecalign, {},
                 SPB_NONE);
  writer->markempty();
  return last;
}

void TGNUAssembler::write_marker(const tai_marker& hp, ttreestate& st) {
  if (hp.markertype == mark_NoLineInfoStart) ++st.nolineinfolevel;
  if (hp.markertype == mark_NoLineInfoEnd) --st.nolineinfolevel;
}

void TGNUAssembler::write_seh(const tai_seh_directive& hp) {
  std::string s(SEHDIRECTIVESTR[hp.sehtype]);
  switch (hp.optype) {
    case sd_string:
      s += " " + applyasmsymbolrestrictions(hp.name);
      if (hp.flags & 1) s += ",@except";
      if (hp.flags & 2) s += ",@unwind";
      break;
    case sd_reg: s += " " + gas_regname(hp.reg); break;
    case sd_offset: s += " " + tostr(hp.offset); break;
    case sd_regoffset: s += " " + gas_regname(hp.reg) + ", " + tostr(hp.offset); break;
    default: break;
  }
  writer->asmwriteln(s);
}

// ---------------------------------------------------------------------------
// Listing comments.

bool TGNUAssembler::writecomments(tai*& hp) {
  switch (hp->kind) {
    case ait_comment: writecomment(cast<tai_comment>(*hp).str); return true;
    case ait_regalloc: write_regalloc(hp); return true;
    case ait_tempalloc:
      if (gs().contains(gs_asm_tempalloc)) writetempalloc(cast<tai_tempalloc>(*hp));
      return true;
    case ait_varloc: write_varloc(cast<tai_varloc>(*hp)); return true;
    default: return false;
  }
}

void TGNUAssembler::write_regalloc(tai*& hp) {
  if (!gs().contains(gs_asm_regalloc)) return;
  const auto& first = cast<tai_regalloc>(*hp);
  // A marker of a set shows as the run of markers it stands for.
  std::string s = "\t" + asminfo->comment + "Register ";
  const char* sep = "";
  const auto add = [&](TRegister r) {
    s += sep;
    s += std_regname(r);
    sep = ",";
  };
  first.for_each_reg(add);
  for (tai* n = hp->next_tai();
       n && n->kind == ait_regalloc && cast<tai_regalloc>(n)->ratype == first.ratype;
       n = n->next_tai()) {
    cast<tai_regalloc>(n)->for_each_reg(add);
    hp = n;
  }
  writer->asmwriteln(s + " " + std::string(REGALLOCSTR[first.ratype]));
}

void TGNUAssembler::writetempalloc(const tai_tempalloc& hp) {
  writecomment("Temp " + tostr(hp.temppos) + "," + tostr(hp.tempsize) + " " +
               std::string(TEMPALLOCSTR[hp.allocation ? 1 : 0]));
}

void TGNUAssembler::write_varloc(const tai_varloc& hp) {
  const std::string where = hp.newlocationhi != REG_NONE
                                ? std_regname(hp.newlocationhi) + ":" + std_regname(hp.newlocation)
                                : std_regname(hp.newlocation);
  const std::string name = hp.varsym ? hp.varsym->getrealname() : std::string();
  writecomment("Var " + name + " located in register " + where);
}

void TGNUAssembler::writerealconstasbytes(const tai_realconst& hp, std::string_view directive,
                                          bool withcomment) {
  int bytes;
  switch (hp.realtyp) {
    case aitrealconst_s32bit: bytes = 4; break;
    case aitrealconst_s64bit:
    case aitrealconst_s64comp: bytes = 8; break;
    default: internalerror(withcomment ? 2014050604 : 2014051001);
  }
  if (withcomment) {
    std::string value;
    switch (hp.realtyp) {
      case aitrealconst_s32bit: value = single2str(hp.value.s32val); break;
      case aitrealconst_s64bit: value = double2str(hp.value.s64val); break;
      default: value = extended2str(static_cast<double>(hp.value.s64compval)); break;
    }
    writecomment("value: " + value);
  }
  uint8_t raw[8];
  std::memcpy(raw, &hp.value, sizeof raw);
  const bool reversed = source_info.byte_order != target_info.byte_order;
  std::string s(directive);
  for (int i = 0; i < bytes; ++i) {
    if (i > 0) s += ',';
    s += tostr(static_cast<unsigned>(raw[reversed ? bytes - 1 - i : i]));
  }
  for (int i = bytes; i < hp.savesize; ++i) s += ",0";
  writer->asmwriteln(s);
}

void TGNUAssembler::select_listing_file(const tfileposinfo& pos) {
  if (pos.moduleindex == lastinfo.moduleindex && pos.fileindex == lastinfo.fileindex && lastinfo.line != -1)
    return;
  tmodule* m = current_module && current_module->creation_number == pos.moduleindex
                   ? current_module
                   : get_module(pos.moduleindex);
  tinputfile* f = m && m->input_files ? m->input_files->get_file(pos.fileindex) : nullptr;
  // The input file reads its lines beside the scanner and leaves a closed
  // file closed: there is nothing to open or close here.
  lastinfile = f;
  lastinfo.moduleindex = pos.moduleindex;
  lastinfo.fileindex = pos.fileindex;
  lastinfo.line = -1;
}

void TGNUAssembler::writesourceline(const tailineinfo& hp) {
  const tfileposinfo& pos = hp.fileinfo;
  select_listing_file(pos);
  if (gs().contains(gs_asm_source) && lastinfile) {
    if (lastinfile != previnfile) writecomment("[" + lastinfile->name + "]");
    if (pos.line != lastinfo.line && pos.line > 0) {
      std::vector<bool>& listed = gaswriterstate.listedlines[lastinfile->path + lastinfile->name];
      if (static_cast<size_t>(pos.line) >= listed.size()) listed.resize(static_cast<size_t>(pos.line) + 1);
      if (!listed[static_cast<size_t>(pos.line)]) {
        listed[static_cast<size_t>(pos.line)] = true;
        // Lines the file does not hold (or blank ones) give no comment.
        const std::string text = clean_listing_line(lastinfile->getlinestr(pos.line));
        if (!text.empty()) writecomment("[" + tostr(pos.line) + "] " + text);
      }
    }
  }
  lastinfo = pos;
  previnfile = lastinfile;
}

// ---------------------------------------------------------------------------
// The file.

void TGNUAssembler::write_file_header() {
  if (darwin()) return;
  const std::string name = current_module && !current_module->main_source_file.empty()
                               ? extractfilename(current_module->main_source_file)
                               : inputfilename;
  writer->asmwriteln("\t.file " + asm_string_literal(fixfilename(name)));
}

void TGNUAssembler::write_module_list(TAsmList& list, tasmlisttype t) {
  if (list.empty()) return;
  writecomment("Begin asmlist " + std::string(ASMLISTTYPESTR[t]));
  writetree(list);
  writecomment("End asmlist " + std::string(ASMLISTTYPESTR[t]));
}

void TGNUAssembler::write_file_trailer() {
  if (asminfo->flags.contains(af_smartlink_sections) && target_info.flags.contains(tf_smartlink_sections) &&
      darwin())
    writer->asmwriteln("\t.subsections_via_symbols");
  if (on_linux_family() && !current_settings.module_switches.contains(ms_executable_stack))
    writer->asmwriteln(".section .note.GNU-stack,\"\",%progbits");
  writer->asmln();
}

void TGNUAssembler::begin_text() {
  write_file_header();
  writeextraheader();
  writer->markempty();
  symendcount = 0;
}

void TGNUAssembler::writeasmlist() {
  if (!current_asmdata) internalerror(2026122902);
  TAsmData& data = *current_asmdata;
  begin_text();
  for (int t = 0; t < tasmlisttype_count; ++t)
    write_module_list(data.list(static_cast<tasmlisttype>(t)), static_cast<tasmlisttype>(t));
  for (TAsmSymbol* sym : items<TAsmSymbol>(*data.asmsymboldict))
    if (sym && sym->binding == AB_WEAK_EXTERNAL) writeweaksymbolref(*sym);
  write_file_trailer();
  writeextrafooter();
}

void TGNUAssembler::writestreamhead() {
  if (!current_asmdata) internalerror(2026122872);
  TAsmData& data = *current_asmdata;
  begin_text();
  for (int t = 0; t < al_procedures; ++t) {
    write_module_list(data.list(static_cast<tasmlisttype>(t)), static_cast<tasmlisttype>(t));
    data.list(static_cast<tasmlisttype>(t)).clear();
  }
  writecomment("Begin asmlist " + std::string(ASMLISTTYPESTR[al_procedures]));
  streamstate_ = treestate(data.list(al_procedures));
}

void TGNUAssembler::streamroutines(TAsmList& list, std::vector<TAsmLabel*>& labels) {
  streamlabels_ = &labels;
  writeitems(list, streamstate_, last_tai(list), true);
  streamlabels_ = nullptr;
}

void TGNUAssembler::writestreamtail() {
  if (!current_asmdata) internalerror(2026122873);
  TAsmData& data = *current_asmdata;
  TAsmList& procedures = data.list(al_procedures);
  writeitems(procedures, streamstate_, nullptr, true);
  writecomment("End asmlist " + std::string(ASMLISTTYPESTR[al_procedures]));
  for (int t = 0; t < tasmlisttype_count; ++t)
    if (t != al_procedures)
      write_module_list(data.list(static_cast<tasmlisttype>(t)), static_cast<tasmlisttype>(t));
  for (TAsmSymbol* sym : items<TAsmSymbol>(*data.asmsymboldict))
    if (sym && sym->binding == AB_WEAK_EXTERNAL) writeweaksymbolref(*sym);
  write_file_trailer();
  writeextrafooter();
}

// ---------------------------------------------------------------------------
// TAppleGNUAssembler.

std::string TAppleGNUAssembler::sectionname(tasmsectiontype atype, std::string_view aname,
                                            tasmsectionorder aorder) {
  if (!on_darwin()) return TGNUAssembler::sectionname(atype, aname, aorder);
  if (atype == sec_bss) return TGNUAssembler::sectionname(sec_none, aname, aorder);
  if (atype == sec_user) return ".section " + checked_darwin_section_name(aname);
  if (atype == sec_code && (aname == "zrk_geteipasebx" || aname == "zrk_geteipasecx"))
    return ".section __TEXT,__textcoal_nt,coalesced,pure_instructions\n.weak_definition " +
           std::string(aname) + "\n.private_extern " + std::string(aname);
  if (is_objc_section(atype)) return ".section " + objc_section_name(atype);
  for (const tsectionoverride& o : darwin_section_names)
    if (o.kind == atype) return std::string(o.name);
  return TGNUAssembler::sectionname(atype, aname, aorder);
}

void TAppleGNUAssembler::writeweaksymbolref(const TAsmSymbol& sym) {
  writer->asmwriteln("\t.weak_reference " + symbolname(sym));
}

void TAppleGNUAssembler::writedirectivename(tasmdirective directive) {
  if (directive == asd_weak_reference) {
    writer->asmwrite(".weak_reference ");
    return;
  }
  if (directive == asd_weak_definition) {
    writer->asmwrite(".weak_definition ");
    return;
  }
  TGNUAssembler::writedirectivename(directive);
}

}  // namespace zrk
