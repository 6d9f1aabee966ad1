#include "link/t_win.h"

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/i_win.h"
#include "link/comprsrc.h"
#include "objfiles/ogcoff.h"
#include "objfiles/owar.h"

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

void t_win_initialization() {
  registerlinker(ld_int_windows, linkerclass<TInternalLinkerWin>);
  registerres(res_win64_coff_info, create_winlike_resourcefile);
  registertarget(system_aarch64_win64_info);
}

}  // namespace zrk
