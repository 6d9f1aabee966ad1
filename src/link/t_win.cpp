#include "link/t_win.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/i_win.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/verbose.h"
#include "link/comprsrc.h"
#include "link/cscript.h"
#include "link/t_linux.h"
#include "link/gendef.h"
#include "modules/fmodule.h"
#include "objfiles/ogcoff.h"
#include "objfiles/owar.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

std::unique_ptr<TExeOutput> new_pecoffexeoutput() { return std::make_unique<TPECoffexeoutput>(); }

std::unique_ptr<tobjectreader> new_arreader(const std::string& fn, bool allowfail) {
  return std::make_unique<tarobjectreader>(fn, allowfail);
}

}  // namespace

void TInternalLinkerWin::create() {
  TInternalLinker::create();
  archivereaderclass = new_arreader;
  exeoutputclass = new_pecoffexeoutput;
  objinputclass = TPECoffObjInput::create;
}

void TInternalLinkerWin::initsysinitunitname() { sysinitunitname = "sysinit"; }

void TInternalLinkerWin::concatentryname() {
  const bool gui = apptype == app_gui;
  if (makingsharedlib) {
    scriptlines.concat("ISSHAREDLIBRARY");
    scriptlines.concat(gui ? "ENTRYNAME _DLLWinMainCRTStartup" : "ENTRYNAME _DLLMainCRTStartup");
  } else {
    scriptlines.concat(gui ? "ENTRYNAME _WinMainCRTStartup" : "ENTRYNAME _mainCRTStartup");
  }
}

void TInternalLinkerWin::defaultlinkscript() {
  // A program or a DLL starts in the run-time library's start-up object.
  scriptlines.concat("READOBJECT " + maybequoted(findobjectfile(makingsharedlib ? "dllprt0" : "prt0", "", false)));
  scriptaddsourcestatements(true);
  if (makingsharedlib) scriptlines.concat("ISSHAREDLIBRARY");
  concatentryname();
  if (!imagebasesetexplicity) imagebase = makingsharedlib ? 0x110000000ull : 0x100000000ull;
  scriptlines.concat("IMAGEBASE $" + hexstr(imagebase, 16));
  static const char* const fixed[] = {
      "HEADER",
      "EXESECTION .text",
      "  SYMBOL __text_start__",
      "  OBJSECTION .text*",
      "  SYMBOL ___CTOR_LIST__",
      "  SYMBOL __CTOR_LIST__",
      "  LONG -1",
      "  OBJSECTION .ctor*",
      "  LONG 0",
      "  SYMBOL ___DTOR_LIST__",
      "  SYMBOL __DTOR_LIST__",
      "  LONG -1",
      "  OBJSECTION .dtor*",
      "  LONG 0",
      "  SYMBOL etext",
      "ENDEXESECTION",
      "EXESECTION .data",
      "  SYMBOL __data_start__",
      "  OBJSECTION .data*",
      "  OBJSECTION .zrk*",
      nullptr,  // the TLS index, with the C symbol prefix
      "  LONG 0",
      "  SYMBOL edata",
      "  SYMBOL __data_end__",
      "ENDEXESECTION",
      "EXESECTION .rdata",
      "  SYMBOL ___RUNTIME_PSEUDO_RELOC_LIST__",
      "  SYMBOL __RUNTIME_PSEUDO_RELOC_LIST__",
      "  OBJSECTION .rdata_runtime_pseudo_reloc",
      "  SYMBOL ___RUNTIME_PSEUDO_RELOC_LIST_END__",
      "  SYMBOL __RUNTIME_PSEUDO_RELOC_LIST_END__",
      "  OBJSECTION .rdata*",
      "  OBJSECTION .rodata*",
      "  OBJSECTION .xdata*",
      "ENDEXESECTION",
      "EXESECTION .pdata",
      "  OBJSECTION .pdata*",
      "ENDEXESECTION",
      "EXESECTION .bss",
      "  SYMBOL __bss_start__",
      "  OBJSECTION .bss*",
      "  SYMBOL __bss_end__",
      "ENDEXESECTION",
      "EXESECTION .tls",
      "  SYMBOL ___tls_start__",
      "  OBJSECTION .tls*",
      "  SYMBOL ___tls_end__",
      "ENDEXESECTION",
      "EXESECTION .CRT",
      "  SYMBOL ___crt_xc_start__",
      "  OBJSECTION .CRT$XC*",
      "  SYMBOL ___crt_xc_end__",
      "  SYMBOL ___crt_xi_start__",
      "  OBJSECTION .CRT$XI*",
      "  SYMBOL ___crt_xi_end__",
      "  SYMBOL ___crt_xl_start__",
      "  OBJSECTION .CRT$XL*",
      "  PROVIDE ___crt_xl_end__",
      "  LONG 0",
      "  SYMBOL ___crt_xp_start__",
      "  OBJSECTION .CRT$XP*",
      "  SYMBOL ___crt_xp_end__",
      "  SYMBOL ___crt_xt_start__",
      "  OBJSECTION .CRT$XT*",
      "  SYMBOL ___crt_xt_end__",
      "ENDEXESECTION",
      "EXESECTION .idata",
      "  OBJSECTION .idata$2*",
      "  OBJSECTION .idata$3*",
      "  ZEROS 20",
      "  OBJSECTION .idata$4*",
      "  SYMBOL __IAT_start__",
      "  OBJSECTION .idata$5*",
      "  SYMBOL __IAT_end__",
      "  OBJSECTION .idata$6*",
      "  OBJSECTION .idata$7*",
      "ENDEXESECTION",
  };
  for (const char* line : fixed)
    scriptlines.concat(line ? std::string(line) : "  PROVIDE " + target_info.c_symbol_prefix + "_tls_index");
  scriptaddgenericsections(
      ".edata,.rsrc,.reloc,.gnu_debuglink,.debug_aranges,.debug_pubnames,.debug_info,.debug_abbrev,"
      ".debug_line,.debug_frame,.debug_str,.debug_loc,.debug_macinfo,.debug_weaknames,.debug_funcnames,"
      ".debug_typenames,.debug_varnames,.debug_ranges");
  for (const char* line : {"EXESECTION .stab", "  OBJSECTION .stab", "ENDEXESECTION", "EXESECTION .stabstr",
                           "  OBJSECTION .stabstr", "ENDEXESECTION", "STABS", "SYMBOLS"})
    scriptlines.concat(line);
}


// ---------------------------------------------------------------------------
// TImportLibWin

namespace {

// The ordinal of an import as the import tables see it: an import by
// ordinal gives its number, an import by name its hint negated (or 0).
int32_t import_ordinal(const timportsymbol& sym) {
  const int32_t nr = sym.ordnr < 0 ? -sym.ordnr : sym.ordnr;
  return sym.importbyordinal ? nr : -nr;
}

// The name the DLL exports, empty for an import by ordinal only.
std::string import_name(const timportsymbol& sym) { return sym.importbyordinal ? std::string() : sym.name; }

// The symbol of a routine import's jump stub.
std::string stub_name(const timportsymbol& sym, const std::string& dllname) {
  return sym.mangledname.empty() ? dllname + "_index_" + tostr(import_ordinal(sym)) : sym.mangledname;
}

void write32(TObjData& d, uint32_t v) {
  tle32 b;
  b = v;
  d.writebytes(&b, sizeof b);
}

void writezeros(TObjData& d, uint64_t n) {
  static const uint8_t zeros[8] = {};
  while (n > 0) {
    const uint64_t k = n < sizeof zeros ? n : sizeof zeros;
    d.writebytes(zeros, k);
    n -= k;
  }
}

// The 8-byte lookup or address entry of an import.
void write_entry(TObjData& d, int32_t ordinal, TObjSymbol* hintname) {
  if (ordinal < 1) {
    d.writereloc(0, 4, hintname, RELOC_RVA);
    write32(d, 0);
  } else {
    write32(d, static_cast<uint32_t>(ordinal));
    write32(d, 0x80000000u);
  }
}

// Writes the members of one import-library archive.
class timportlibwriter {
 public:
  timportlibwriter(TObjOutput& out, const std::string& prefix) : out_(out), prefix_(prefix) {}

  void head(const std::string& dllname);
  void symbol(const std::string& dllname, const timportsymbol& sym);
  void tail(const std::string& dllname);

 private:
  // A new member: counters raised, object made and started.
  TObjData* start(char letter);
  void finish(TObjData* d);

  TObjOutput& out_;
  std::string prefix_;
  int32_t dllcount_ = 0, objcount_ = 0, labelcount_ = 0;
};

TObjData* timportlibwriter::start(char letter) {
  if (letter == 'h') ++dllcount_;
  ++objcount_;
  const std::string fn =
      fixfilename(prefix_ + tostr(dllcount_) + letter + tostr(objcount_) + target_info.ext_obj);
  TObjData* d = out_.newobjdata(fn);
  out_.startobjectfile(fn);
  return d;
}

void timportlibwriter::finish(TObjData* d) {
  out_.writeobjectfile(d);
  delete d;
}

void timportlibwriter::head(const std::string& dllname) {
  TObjData* d = start('h');
  TObjSection* idata2 = d->createsection(sec_idata2, "", secorder_default);
  TObjSection* idata4 = d->createsection(sec_idata4, "", secorder_default);
  TObjSection* idata5 = d->createsection(sec_idata5, "", secorder_default);
  d->setsection(idata4);
  TObjSymbol* names = d->symboldefine(prefix_ + "_names_" + dllname, AB_GLOBAL, AT_DATA);
  d->setsection(idata5);
  TObjSymbol* fixup = d->symboldefine(prefix_ + "_fixup_" + dllname, AB_GLOBAL, AT_DATA);
  d->setsection(idata2);
  out_.exportsymbol(d->symboldefine(prefix_ + "_head_" + dllname, AB_GLOBAL, AT_DATA));
  d->writereloc(0, 4, names, RELOC_RVA);
  write32(*d, 0);
  write32(*d, 0);
  d->writereloc(0, 4, d->symbolref(prefix_ + "_dll_" + dllname), RELOC_RVA);
  d->writereloc(0, 4, fixup, RELOC_RVA);
  finish(d);
}

void timportlibwriter::symbol(const std::string& dllname, const timportsymbol& sym) {
  TObjData* d = start('s');
  TObjSection* text = sym.isvar ? nullptr : d->createsection(sec_code, "", secorder_default);
  TObjSection* idata4 = d->createsection(sec_idata4, "", secorder_default);
  TObjSection* idata5 = d->createsection(sec_idata5, "", secorder_default);
  TObjSection* idata6 = d->createsection(sec_idata6, "", secorder_default);
  TObjSection* idata7 = d->createsection(sec_idata7, "", secorder_default);
  const int32_t ordinal = import_ordinal(sym);
  // Taking this member takes the DLL's head object as well.
  d->setsection(idata7);
  d->writereloc(0, 4, d->symbolref(prefix_ + "_head_" + dllname), RELOC_RVA);
  // The hint and the name.
  d->setsection(idata6);
  ++labelcount_;
  TObjSymbol* hintname = d->symboldefine(prefix_ + "_" + tostr(labelcount_), AB_LOCAL, AT_DATA);
  const uint32_t hint = ordinal < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(ordinal)) : ordinal;
  tle16 hintbytes;
  hintbytes = static_cast<uint16_t>(hint);
  d->writebytes(&hintbytes, sizeof hintbytes);
  if (ordinal < 1) {
    const std::string name = import_name(sym);
    d->writebytes(name.data(), name.size());
  }
  writezeros(*d, 1);
  if (idata6->size & 1) writezeros(*d, 1);
  d->setsection(idata4);
  write_entry(*d, ordinal, hintname);
  d->setsection(idata5);
  TObjSymbol* global = nullptr;
  TObjSymbol* address;
  if (sym.isvar) {
    address = global = d->symboldefine(sym.mangledname, AB_GLOBAL, AT_DATA);
  } else {
    address = d->symboldefine(prefix_ + "_" + sym.mangledname, AB_LOCAL, AT_DATA);
  }
  write_entry(*d, ordinal, hintname);
  if (text) {
    d->setsection(text);
    global = d->symboldefine(stub_name(sym, dllname), AB_GLOBAL, AT_FUNCTION);
    for (uint32_t w : pe_import_thunk) write32(*d, w);
    d->writereloc(0, 8, address, RELOC_ABSOLUTE);
    if (text->size & 1) writezeros(*d, 1);
  }
  out_.exportsymbol(global);
  finish(d);
}

void timportlibwriter::tail(const std::string& dllname) {
  TObjData* d = start('t');
  TObjSection* idata4 = d->createsection(sec_idata4, "", secorder_default);
  TObjSection* idata5 = d->createsection(sec_idata5, "", secorder_default);
  TObjSection* idata7 = d->createsection(sec_idata7, "", secorder_default);
  // The ends of the lookup and the address table.
  d->setsection(idata4);
  writezeros(*d, 8);
  d->setsection(idata5);
  writezeros(*d, 8);
  d->setsection(idata7);
  out_.exportsymbol(d->symboldefine(prefix_ + "_dll_" + dllname, AB_GLOBAL, AT_DATA));
  d->writebytes(dllname.c_str(), dllname.size() + 1);
  finish(d);
}

}  // namespace

void TImportLibWin::generatelib() {
  if (generateimportsection)
    generateidatasection();
  else
    generateimportlib();
}

void TImportLibWin::generateimportlib() {
  tmodule& m = *current_module;
  const std::string prefix = "imp" + lower(m.written_name);
  m.other_static_libs.add(m.import_library_file, lm_always);
  auto ar = std::make_unique<tarobjectwriter>(m.import_library_file);
  {
    auto out = std::make_unique<TPECoffObjOutput>(ar.get());
    out->sourcefile = extractfilename(m.main_source_file);
    timportlibwriter w(*out, prefix);
    for (const timportlibrary& lib : m.import_libraries) {
      const std::string dllname = extractfilename(lib.name);
      w.head(dllname);
      for (const timportsymbol& sym : lib.symbols) w.symbol(dllname, sym);
      w.tail(dllname);
    }
  }
  ar.reset();
}

void TImportLibWin::generateidatasection() {
  tmodule& m = *current_module;
  if (!m.asm_data) internalerror(2026123041);
  auto& slot = m.asm_data->asmlists[al_imports];
  if (!slot) slot = std::make_unique<TAsmList>();
  TAsmList& list = *slot;
  for (const timportlibrary& lib : m.import_libraries) {
    new_section(list, sec_code, "", 8, secorder_default);
    TAsmLabel *namelabel, *lookuplabel, *addresslabel;
    m.asm_data->getjumplabel(namelabel);
    m.asm_data->getjumplabel(lookuplabel);
    m.asm_data->getjumplabel(addresslabel);
    // The import directory entry.
    new_section(list, sec_idata2, "", 0, secorder_default);
    list.concat(tai_const::create_rva_sym(lookuplabel));
    list.concat(tai_const::create_32bit(0));
    list.concat(tai_const::create_32bit(0));
    list.concat(tai_const::create_rva_sym(namelabel));
    list.concat(tai_const::create_rva_sym(addresslabel));
    // The lookup table.
    new_section(list, sec_idata4, "", 0, secorder_default);
    list.concat(new tai_label(lookuplabel));
    std::vector<TAsmLabel*> labels;
    labels.reserve(lib.symbols.size());
    for (const timportsymbol& sym : lib.symbols) {
      TAsmLabel* l;
      m.asm_data->getjumplabel(l);
      labels.push_back(l);
      if (!import_name(sym).empty()) {
        list.concat(tai_const::create_rva_sym(l));
        list.concat(tai_const::create_32bit(0));
      } else {
        list.concat(tai_const::create_64bit(
            static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(import_ordinal(sym))) |
                                 0x8000000000000000ull)));
      }
    }
    list.concat(tai_const::create_32bit(0));
    list.concat(tai_const::create_32bit(0));
    // The address table: a variable's symbol is its entry; a routine's
    // entry has a label of its own, which its jump stub loads.
    new_section(list, sec_idata5, "", 0, secorder_default);
    list.concat(new tai_label(addresslabel));
    std::vector<TAsmLabel*> entries(lib.symbols.size(), nullptr);
    for (size_t i = 0; i < lib.symbols.size(); ++i) {
      const timportsymbol& sym = lib.symbols[i];
      if (sym.isvar) {
        list.concat(tai_symbol::createname_global(sym.mangledname, AT_DATA, 0, voidpointertype));
      } else {
        m.asm_data->getjumplabel(entries[i]);
        list.concat(new tai_label(entries[i]));
      }
      if (!import_name(sym).empty()) {
        list.concat(tai_const::create_rva_sym(labels[i]));
        list.concat(tai_const::create_32bit(0));
      } else {
        list.concat(tai_const::create_64bit(
            static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(import_ordinal(sym))) |
                                 0x8000000000000000ull)));
      }
    }
    list.concat(tai_const::create_32bit(0));
    list.concat(tai_const::create_32bit(0));
    // The routines' jump stubs, as in the import library.
    for (size_t i = 0; i < lib.symbols.size(); ++i) {
      if (!entries[i]) continue;
      new_section(list, sec_code, "", 8, secorder_default);
      list.concat(tai_symbol::createname_global(stub_name(lib.symbols[i], extractfilename(lib.name)), AT_FUNCTION,
                                                0, voidpointertype));
      for (uint32_t w : pe_import_thunk) list.concat(tai_const::create_32bit(static_cast<int32_t>(w)));
      list.concat(tai_const::create_sym(entries[i]));
    }
    // The hints and names.
    new_section(list, sec_idata6, "", 0, secorder_default);
    for (size_t i = 0; i < lib.symbols.size(); ++i) {
      const timportsymbol& sym = lib.symbols[i];
      const int32_t ordinal = import_ordinal(sym);
      list.concat(new tai_label(labels[i]));
      list.concat(tai_const::create_16bit(static_cast<uint16_t>(ordinal < 0 ? -ordinal : ordinal)));
      list.concat(tai_string::create(import_name(sym) + std::string(1, '\0')));
      list.concat(cai_align->create_op(2, 0));
    }
    // The DLL name.
    new_section(list, sec_idata7, "", 0, secorder_default);
    list.concat(new tai_label(namelabel));
    list.concat(tai_string::create(lib.name + std::string(1, '\0')));
  }
}

// ---------------------------------------------------------------------------
// TExternalLinkerWin

namespace {

const tglobalswitches& gs() { return current_settings.global_switches; }

constexpr const char* ld_emulation = "ld -b pei-i386 -m i386pe";

bool gcsections() {
  return gs().contains(gs_link_smart) && target_info.flags.contains(tf_smartlink_sections) &&
         target_asm.flags.contains(af_smartlink_sections);
}

// The fixed part of the ld script after the inputs.
const char* const ld_script_sections[] = {
    "OUTPUT_FORMAT(pei-i386)",
    "ENTRY(_mainCRTStartup)",
    "SECTIONS",
    "{",
    "  . = SIZEOF_HEADERS;",
    "  . = ALIGN(__section_alignment__);",
    "  .text  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :",
    "  {",
    "    __text_start__ = . ;",
    "    *(.init)",
    "    *(.text .stub .text.* .gnu.linkonce.t.*)",
    "    *(SORT(.text$*))",
    "    *(.glue_7t)",
    "    *(.glue_7)",
    "    . = ALIGN(8);",
    "     ___CTOR_LIST__ = .; __CTOR_LIST__ = . ;",
    "    LONG (-1);",
    "    *(.ctors); *(.ctor); *(SORT(.ctors.*));  LONG (0);",
    "     ___DTOR_LIST__ = .; __DTOR_LIST__ = . ;",
    "    LONG (-1);",
    "    *(.dtors); *(.dtor); *(SORT(.dtors.*));  LONG (0);",
    "     *(.fini)",
    "    PROVIDE (etext = .);",
    "    *(.gcc_except_table)",
    "  }",
    "  .data BLOCK(__section_alignment__) :",
    "  {",
    "    __data_start__ = . ;",
    "    *(.data .data.* .gnu.linkonce.d.* .zrk*)",
    "    *(.data2)",
    "    *(SORT(.data$*))",
    "    *(.jcr)",
    nullptr,  // the TLS index, with the C symbol prefix
    "    LONG (0);",
    "    __data_end__ = . ;",
    "    *(.data_cygwin_nocopy)",
    "  }",
    "  .rdata BLOCK(__section_alignment__) :",
    "  {",
    "    *(.rdata)",
    "    *(.rdata.*)",
    "    *(.rodata .rodata.* .gnu.linkonce.r.*)",
    "    *(SORT(.rdata$*))",
    "    *(.eh_frame)",
    "    ___RUNTIME_PSEUDO_RELOC_LIST__ = .;",
    "    __RUNTIME_PSEUDO_RELOC_LIST__ = .;",
    "    *(.rdata_runtime_pseudo_reloc)",
    "    ___RUNTIME_PSEUDO_RELOC_LIST_END__ = .;",
    "    __RUNTIME_PSEUDO_RELOC_LIST_END__ = .;",
    "  }",
    "  .pdata BLOCK(__section_alignment__) : { *(.pdata) }",
    "  .bss BLOCK(__section_alignment__) :",
    "  {",
    "    __bss_start__ = . ;",
    "    *(.bss .bss.* .gnu.linkonce.b.*)",
    "    *(SORT(.bss$*))",
    "    *(COMMON)",
    "    __bss_end__ = . ;",
    "  }",
    "  .edata BLOCK(__section_alignment__) : { *(.edata) }",
    "  .idata BLOCK(__section_alignment__) :",
    "  {",
    "    SORT(*)(.idata$2)",
    "    SORT(*)(.idata$3)",
    "    /* These zeroes mark the end of the import list.  */",
    "    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);",
    "    SORT(*)(.idata$4)",
    "    SORT(*)(.idata$5)",
    "    SORT(*)(.idata$6)",
    "    SORT(*)(.idata$7)",
    "  }",
    "  .CRT BLOCK(__section_alignment__) :",
    "  {",
    "    ___crt_xc_start__ = . ;",
    "    *(SORT(.CRT$XC*))  /* C initialization */",
    "    ___crt_xc_end__ = . ;",
    "    ___crt_xi_start__ = . ;",
    "    *(SORT(.CRT$XI*))  /* C++ initialization */",
    "    ___crt_xi_end__ = . ;",
    "    ___crt_xl_start__ = . ;",
    "    *(SORT(.CRT$XL*))  /* TLS callbacks */",
    "    /* ___crt_xl_end__ is defined in the TLS Directory support code */",
    "    PROVIDE (___crt_xl_end__ = .);",
    "    ___crt_xp_start__ = . ;",
    "    *(SORT(.CRT$XP*))  /* Pre-termination */",
    "    ___crt_xp_end__ = . ;",
    "    ___crt_xt_start__ = . ;",
    "    *(SORT(.CRT$XT*))  /* Termination */",
    "    ___crt_xt_end__ = . ;",
    "  }",
    "  .tls BLOCK(__section_alignment__) :",
    "  {",
    "    ___tls_start__ = . ;",
    "    *(.tls .tls.*)",
    "    *(.tls$)",
    "    *(SORT(.tls$*))",
    "    ___tls_end__ = . ;",
    "  }",
    "  .rsrc BLOCK(__section_alignment__) :",
    "  {",
    "    *(.rsrc)",
    "    *(SORT(.rsrc$*))",
    "  }",
    "  .reloc BLOCK(__section_alignment__) : { *(.reloc) }",
    "  .stab BLOCK(__section_alignment__) (NOLOAD) : { *(.stab) }",
    "  .stabstr BLOCK(__section_alignment__) (NOLOAD) : { *(.stabstr) }",
};

const char* const ld_debug_sections[] = {
    ".debug_aranges", ".debug_pubnames", ".debug_info",      ".debug_abbrev",   ".debug_line",
    ".debug_frame",   ".debug_str",      ".debug_loc",       ".debug_macinfo",  ".debug_weaknames",
    ".debug_funcnames", ".debug_typenames", ".debug_varnames", ".debug_ranges"};

// The delete-on-success temporaries of the three-command form.
const char* const link_temporaries[] = {"base.$$$", "exp.$$$", "deffile.$$$"};

}  // namespace

void TExternalLinkerWin::create() {
  TExternalLinker::create();
  sharedliblist.setallowdoubles(true);
  staticliblist.setallowdoubles(true);
}

void TExternalLinkerWin::setdefaultinfo() {
  const std::string ld = ld_emulation;
  templates.exetemplates = {
      ld + " $OPT $GCSECTIONS $MAP $STRIP $APPTYPE $ENTRY  $IMAGEBASE $RELOC -o $EXE $RES",
      "dlltool -S $ASBIN -D $EXE -e exp.$$$ $RELOC $DEF",
      ld + " $OPT $STRIP $APPTYPE $ENTRY $IMAGEBASE -o $EXE $RES exp.$$$"};
  templates.libtemplates = {
      ld + " $OPT $GCSECTIONS $MAP $STRIP --dll $APPTYPE $ENTRY  $IMAGEBASE $RELOC -o $EXE $RES",
      "dlltool -S $ASBIN -D $EXE -e exp.$$$ $RELOC $DEF",
      ld + " $OPT $STRIP --dll $APPTYPE $ENTRY  $IMAGEBASE -o $EXE $RES exp.$$$"};
}

void TExternalLinkerWin::initsysinitunitname() { sysinitunitname = "sysinit"; }

bool TExternalLinkerWin::writeresponsefile(bool) {
  TLinkRes linkres(outputexedir + templates.responsefilename, true);
  if (current_settings.module_switches.contains(ms_profile))
    for (const char* lib : {"gmon", "c", "gcc", "kernel32"}) sharedliblist.concat(lib);
  write_searchdirs(linkres);
  if (!objectfilelist.empty()) {
    linkres.add("INPUT(");
    while (!objectfilelist.empty()) {
      const std::string s = objectfilelist.getfirst();
      if (!s.empty()) linkres.addfilename(maybequoted(s));
    }
    linkres.add(")");
  }
  if (!staticliblist.empty()) {
    linkres.add("GROUP(");
    while (!staticliblist.empty()) linkres.addfilename(maybequoted(staticliblist.getfirst()));
    linkres.add(")");
  }
  if (!sharedliblist.empty()) {
    linkres.add("INPUT(");
    while (!sharedliblist.empty()) {
      const std::string s = sharedliblist.getfirst();
      std::string found;
      if (findlibraryfile(s, target_info.prefix_static_clib, target_info.ext_static_clib, found)) {
        linkres.addfilename(maybequoted(found));
      } else {
        // Written unquoted after -l: a name ld would read otherwise is
        // refused (error 09043).
        const std::string lib = s.substr(0, s.find(".dll"));
        if (fits_bare(lib)) linkres.add("-l" + lib);
      }
    }
    linkres.add(")");
  }
  std::string dirs;
  for (const char* dir : {"/usr/i686-pc-cygwin/lib", "/usr/lib", "/usr/lib/w32api"})
    dirs += std::string(dirs.empty() ? "" : " ") + "SEARCH_DIR(\"" + dir + "\");";
  linkres.add(dirs);
  for (const char* line : ld_script_sections)
    linkres.add(line ? std::string(line) : "    PROVIDE (" + target_info.c_symbol_prefix + "_tls_index = .);");
  for (const char* sec : ld_debug_sections) {
    const std::string extra = std::strcmp(sec, ".debug_info") == 0 ? " *(.gnu.linkonce.wi.*)" : "";
    linkres.add(std::string("  ") + sec + " BLOCK(__section_alignment__) (NOLOAD) : { *(" + sec + ")" + extra +
                " }");
  }
  linkres.add("}");
  linkres.writetodisk();
  return true;
}

bool TExternalLinkerWin::makeexecutable() { return make(false); }

bool TExternalLinkerWin::makesharedlibrary() { return make(true); }

bool TExternalLinkerWin::make(bool isdll) {
  if (current_module == nullptr) internalerror(2026123042);
  const tmodule& m = *current_module;
  const std::string& out = isdll ? m.shared_library_file : m.executable_file;
  if (!startoutput(m, out)) return false;
  const bool gui = apptype == app_gui;
  std::string entry;
  if (isdll)
    entry = gui ? "--entry _DLLWinMainCRTStartup" : "--entry _DLLMainCRTStartup";
  else
    entry = gui ? "--entry=_WinMainCRTStartup" : "--entry=_mainCRTStartup";
  const bool hasdef = deffile && !deffile->empty();
  std::vector<tplaceholder> values = {
      {"$EXE", maybequoted(out)},
      {"$OPT", templates.userlinkoptions},
      {"$RES", maybequoted(outputexedir + templates.responsefilename)},
      {"$APPTYPE", gui ? "--subsystem windows" : ""},
      {"$ENTRY", entry},
      {"$ASBIN", ""},
      {"$RELOC", relocsection ? "--base-file base.$$$" : ""},
      {"$IMAGEBASE", imagebasesetexplicity ? "--image-base=0x" + hexstr(imagebase, 16) : ""},
      {"$GCSECTIONS", gcsections() ? "--gc-sections" : ""},
      {"$STRIP", gs().contains(gs_link_strip) ? "-s" : ""},
      {"$MAP", gs().contains(gs_link_map) ? "-Map " + maybequoted(changefileext(m.executable_file, ".map")) : ""},
      {"$DEF", hasdef ? "-d " + maybequoted(deffile->defname) : ""}};
  writeresponsefile(isdll);
  const int commands = relocsection || hasdef ? 3 : 1;
  const auto& templ = isdll ? templates.libtemplates : templates.exetemplates;
  bool success = true;
  for (int i = 0; i < commands && success; ++i) {
    std::string cmd, para;
    splitbincmd(templ[static_cast<size_t>(i)], cmd, para);
    if (cmd.empty()) continue;
    // The assembler is looked up only for the command that names it.
    if (para.find("$ASBIN") != std::string::npos && values[5].value.empty())
      values[5].value = findutil(utilsprefix + "as").substr(0, 80);
    if (hasdef && para.find("$DEF") != std::string::npos) deffile->writefile();
    success = doexec(findutil(utilsprefix + cmd), substitute(para, values), i == 0, false);
  }
  if (success) success = postprocessexecutable(out, isdll);
  if (success && linking_on()) {
    remove_regular_file(outputexedir + templates.responsefilename);
    for (const char* f : link_temporaries) remove_regular_file(f);
  }
  return success;
}

namespace {

// The headers after the signature, patched in place.
struct tpeimageheaders {
  tcoffheader coff;
  tpeoptionalheader64 opt;
};
static_assert(sizeof(tpeimageheaders) == 260);

}  // namespace

bool TExternalLinkerWin::postprocessexecutable(const std::string& fn, bool) {
  if (!linking_on()) return true;
  std::fstream f(fn, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) message1(exec_f_cantopenexecutable, fn);
  f.seekg(0, std::ios::end);
  const uint64_t filesize = static_cast<uint64_t>(f.tellg());
  f.seekg(0);
  tdosheader dos;
  uint8_t sig[4];
  tpeimageheaders hdr;
  // Anything but a PE32+ image is not patched: its fields would be other
  // data.
  const auto readheaders = [&](uint64_t pos) {
    f.clear();
    f.seekg(static_cast<std::streamoff>(pos));
    return static_cast<bool>(f.read(reinterpret_cast<char*>(&hdr), sizeof hdr));
  };
  if (!f.read(reinterpret_cast<char*>(&dos), sizeof dos)) message1(exec_f_cantpostprocess, fn);
  const uint64_t sigpos = dos.e_lfanew;
  f.seekg(static_cast<std::streamoff>(sigpos));
  if (!f.read(reinterpret_cast<char*>(sig), 4) || std::memcmp(sig, "PE\0\0", 4) != 0 ||
      !readheaders(sigpos + 4) || hdr.opt.magic != PE32PLUS_MAGIC ||
      hdr.coff.sizeofoptionalheader < sizeof(tpeoptionalheader64))
    message1(exec_f_cantpostprocess, fn);
  tpeoptionalheader64& opt = hdr.opt;
  message1(exec_x_sizecodebytes, tostr(uint32_t{opt.sizeofcode}));
  message1(exec_x_sizeinitializeddatabytes, tostr(uint32_t{opt.sizeofinitializeddata}));
  message1(exec_x_sizeuninitializeddata, tostr(uint32_t{opt.sizeofuninitializeddata}));
  opt.sizeofstackreserve = maxstacksizesetexplicity ? maxstacksize : static_cast<uint64_t>(stacksize);
  if (setpeflagssetexplicity) opt.loaderflags = static_cast<uint32_t>(peflags);
  if (imagebasesetexplicity) opt.imagebase = imagebase;
  if (minstacksizesetexplicity) opt.sizeofstackcommit = minstacksize;
  if (apptype == app_native || apptype == app_gui || apptype == app_cui) opt.subsystem = static_cast<uint16_t>(apptype);
  if (!dllversion.empty()) {
    opt.majorimageversion = static_cast<uint16_t>(dllmajor);
    opt.minorimageversion = static_cast<uint16_t>(dllminor);
  }
  hdr.coff.timedatestamp = 0;
  f.clear();
  f.seekp(static_cast<std::streamoff>(sigpos + 4));
  if (!f.write(reinterpret_cast<const char*>(&hdr), sizeof hdr) || !f.flush()) message1(exec_f_cantpostprocess, fn);
  if (!readheaders(sigpos + 4)) message1(exec_f_cantpostprocess, fn);
  message1(exec_x_stackspacereservedbytes, tostr(uint64_t{opt.sizeofstackreserve}));
  message1(exec_x_stackspacecommittedbytes, tostr(uint64_t{opt.sizeofstackcommit}));
  // The file bytes past each section's contents are zeroed, and those
  // between the section table and the first section's data.
  const uint64_t sectable = sigpos + 4 + sizeof(tcoffheader) + hdr.coff.sizeofoptionalheader;
  const uint16_t nsections = hdr.coff.numberofsections;
  std::vector<std::pair<uint64_t, uint64_t>> slack;
  uint64_t datastart = 0;
  f.clear();
  f.seekg(static_cast<std::streamoff>(sectable));
  for (uint16_t i = 0; i < nsections; ++i) {
    tcoffsectionheader sec;
    if (!f.read(reinterpret_cast<char*>(&sec), sizeof sec)) message1(exec_f_cantpostprocess, fn);
    const uint64_t vsize = sec.virtualsize, rawsize = sec.sizeofrawdata, rawpos = sec.pointertorawdata;
    if (rawpos == 0) continue;
    if (datastart == 0) datastart = rawpos;
    // A section whose contents fill its file data has no slack.
    if (rawsize > vsize) slack.emplace_back(rawpos + vsize, rawsize - vsize);
  }
  const uint64_t tableend = sectable + sizeof(tcoffsectionheader) * static_cast<uint64_t>(nsections);
  if (datastart > tableend) slack.emplace_back(tableend, datastart - tableend);
  f.clear();
  const std::vector<char> zeros(4096, 0);
  for (auto [pos, len] : slack) {
    // Nothing is written beyond the end of the file.
    if (pos >= filesize) continue;
    if (len > filesize - pos) len = filesize - pos;
    f.seekp(static_cast<std::streamoff>(pos));
    while (len > 0) {
      const uint64_t n = len < zeros.size() ? len : zeros.size();
      if (!f.write(zeros.data(), static_cast<std::streamsize>(n))) message1(exec_f_cantpostprocess, fn);
      len -= n;
    }
  }
  f.close();
  if (f.fail()) message1(exec_f_cantpostprocess, fn);
  return true;
}

// ---------------------------------------------------------------------------
// TDLLScannerWin

bool TDLLScannerWin::scan(const std::string& binname) {
  std::string found;
  if (findlibraryfile(binname, target_info.prefix_static_clib, target_info.ext_static_clib, found)) return false;
  std::string name = binname;
  if (extractfileext(name).empty()) name += target_info.ext_sharedlib;
  if (!finddll(name, found)) return false;
  importfound = false;
  readdllimports(found, [this](const std::string& dll, const std::string& func) { checkdllfunc(dll, func); });
  return importfound;
}

void TDLLScannerWin::checkdllfunc(const std::string& dllname, const std::string& funcname) {
  auto& list = current_module->dllscannerinputlist;
  auto it = std::find_if(list.begin(), list.end(), [&](const tdllscannerentry& e) { return e.name == funcname; });
  if (it == list.end()) return;
  current_module->addexternalimport(dllname, funcname, funcname, 0, false, false);
  importfound = true;
  list.erase(it);
}

void t_win_initialization() {
  registerlinker(ld_int_windows, linkerclass<TInternalLinkerWin>);
  registerlinker(ld_windows, linkerclass<TExternalLinkerWin>);
  registerimport(system_aarch64_win64, []() -> std::unique_ptr<timportlib> { return std::make_unique<TImportLibWin>(); });
  registerdllscanner(system_aarch64_win64,
                     []() -> std::unique_ptr<TDLLScanner> { return std::make_unique<TDLLScannerWin>(); });
  registerres(res_win64_coff_info, create_winlike_resourcefile);
  registertarget(system_aarch64_win64_info);
}

}  // namespace zrk
