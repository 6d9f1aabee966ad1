// Set-up of the type-aware generator tests: the low-level fixture
// (cgfixture.h) plus hlcg as the AArch64 type-aware generator, a stack
// temporary allocator, the predefined types the generator reads, and the
// run-time routines it calls declared in the system unit under their
// plain names.  Routines made here can be put into the small static
// program of gasrun.h, with assembler stand-ins of the run-time routines.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cgfixture.h"
#include "codegen/hlcgcpu.h"
#include "codegen/tgobj.h"
#include "gasrun.h"
#include "symbols/symdef.h"

namespace zrk::cgtest {

// The run-time routines the generated code calls, for the test programs:
// zrk_shortstr_to_shortstr(x0 dest, w1 maximal length, x2 source) copies
// the string truncated to the maximal length; zrk_rangeerror ends the
// program with status 201; the unit start and end routines count their
// calls in cg_dst[200] and cg_dst[201].
inline const char* const runtime_stand_ins =
    "zrk_shortstr_to_shortstr:\n\tldrb w3, [x2]\n\tcmp w3, w1\n\tcsel w3, w3, w1, ls\n\tstrb w3, [x0]\n"
    "\tcbz w3, 2f\n1:\tldrb w4, [x2, #1]!\n\tstrb w4, [x0, #1]!\n\tsubs w3, w3, #1\n\tb.ne 1b\n2:\tret\n"
    "zrk_rangeerror:\n\tmov x0, #201\n\tmov x8, #93\n\tsvc #0\n"
    "zrk_initializeunits:\n\tadrp x9, cg_dst\n\tadd x9, x9, :lo12:cg_dst\n\tldrb w10, [x9, #200]\n"
    "\tadd w10, w10, #1\n\tstrb w10, [x9, #200]\n\tret\n"
    "zrk_do_exit:\n\tadrp x9, cg_dst\n\tadd x9, x9, :lo12:cg_dst\n\tldrb w10, [x9, #201]\n"
    "\tadd w10, w10, #1\n\tstrb w10, [x9, #201]\n\tret\n";

class HlcgTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    saved_hl_types_ = {voidstackpointertype, s32inttype, sinttype};
    voidstackpointertype = pointer;
    s32inttype = s32;
    sinttype = s64;
    hlcg = std::make_unique<thlcgaarch64>();
    tg_owner_ = tgobjclass.create();
    tg = tg_owner_.get();
    tg->setfirsttemp(0);
    shortstr10 = new tstringdef(st_shortstring, 10, 0, true);
    add_system_proc("zrk_shortstr_to_shortstr", {pointer, s32, pointer});
    add_system_proc("zrk_rangeerror", {});
    add_system_proc("zrk_initializeunits", {});
    add_system_proc("zrk_do_exit", {});
    search_system_proc("MOVE")->setmangledname("MOVE");
    saved_switches_ = current_settings.localswitches;
  }

  void TearDown() override {
    current_settings.localswitches = saved_switches_;
    tg = nullptr;
    tg_owner_.reset();
    hlcg.reset();
    voidstackpointertype = saved_hl_types_[0];
    s32inttype = saved_hl_types_[1];
    sinttype = saved_hl_types_[2];
    CodegenTest::TearDown();
  }

  // A routine of the system unit with value parameters of the types.
  tprocdef* add_system_proc(const std::string& name, const std::vector<tdef*>& paras) {
    auto* pd = cprocdef.create(2, false);
    system_table->insertdef(pd);
    pd->routine_kind = potype_procedure;
    pd->result_def = voidtype;
    pd->calling_convention = pocall_register;
    for (size_t i = 0; i < paras.size(); ++i) para(pd, "p" + std::to_string(i), paras[i]);
    pd->calcparas();
    pd->setmangledname(name);
    auto* ps = cprocsym.create("$" + name);  // compiler routines are kept under their plain names
    ps->procdeflist.add(pd);
    pd->procsym = ps;
    system_table->insert(ps);
    return pd;
  }

  // A routine state for pd, current while the test runs.
  void enter_routine(tprocdef* pd) {
    pd->calcparas();
    pd->init_paraloc_info(callbothsides);
    procinfo->procdef = pd;
  }

  // A persistent local slot of bytes as the initial location of a
  // parameter or variable.
  void give_local(tabstractnormalvarsym* vs, int64_t bytes, TCgSize size, int32_t alignment = 8) {
    location_reset_ref(vs->initialloc, LOC_REFERENCE, size, alignment, {});
    tg->getlocal(list, bytes, alignment, vs->vardef, vs->initialloc.reference);
    vs->localloc = vs->initialloc;
  }

  // The lines of a generated routine: entry code for the temporaries used,
  // the body already in `list`, exit code.
  std::string routine_text(const std::string& name) {
    TAsmList entry, exit;
    const int32_t localsize = static_cast<int32_t>((tg->last_temp_offset + 15) / 16 * 16);
    hlcg->g_proc_entry(entry, localsize, false);
    hlcg->g_proc_exit(exit, 0, false);
    std::string text = name + ":\n";
    for (const TAsmList* l : {&entry, &list, &exit})
      for (const std::string& line : list_text(*l)) text += (line.back() == ':' ? "" : "\t") + line + "\n";
    list.clear();
    return text;
  }

  // Starts a new routine: fresh allocators and temporaries.
  void fresh_routine() {
    install_allocators();
    tg->resettempgen();
    tg->setfirsttemp(0);
    list.clear();
  }

  static tprogramresult run(const std::vector<tprogramcall>& calls, std::vector<std::string> routines,
                            const std::string& tag) {
    routines.emplace_back(runtime_stand_ins);
    return run_program(program_text(calls, routines), tag);
  }

  // The 64-bit value of result register k of call i in a program's output
  // (each call writes x0-x3, then the data area when it dumps).
  static uint64_t output_word(const tprogramresult& r, size_t offset) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | r.output.at(offset + static_cast<size_t>(i));
    return v;
  }

  // Assembles the lines (labels end with a colon) with GNU as; nothing
  // when it is missing.
  static void expect_assembles(const std::vector<std::string>& lines) {
    cgtest::expect_assembles(lines, "hlcgshapes");
  }

  tstringdef* shortstr10 = nullptr;

 private:
  std::unique_ptr<ttgobj> tg_owner_;
  std::vector<tdef*> saved_hl_types_;
  tlocalswitches saved_switches_;
};

}  // namespace zrk::cgtest
