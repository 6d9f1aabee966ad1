// Shared set-up of the code generator tests: an AArch64 Linux target, the
// assembler data of a module "CGTEST" with its interface table current, a
// system unit that declares MOVE, a routine state, captured internal
// errors, and the low-level generator cg with stand-in register allocators.
//
// The stand-in allocators hand out physical registers directly (integer
// x9-x15 and x19-x28 in that order, vector v16-v31) and record them as
// used, so that the generated list is final and assembles as it is, and
// the prologue sees the callee-saved registers the code used.  Parameters
// and results of hand-made routines live in x0-x7, which no stand-in ever
// hands out.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "asmlist/gasprinter.h"
#include "codegen/cgcpu.h"
#include "codegen/cpupara.h"
#include "codegen/procinfo.h"
#include "codegen/rgobj.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "modules/fmodule.h"
#include "support/internalerrors.h"
#include "support/startedcompiler.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk::cgtest {

using testsupport::capture_internalerror;
using testsupport::internal_errors;

// An allocator that hands out the physical registers of its pool in order.
class StandInAllocator : public trgobj {
 public:
  // The base class gets copies of pool before std::move empties it into pool_, because bases are
  // initialized before members. The pool must not be empty, since getregister falls back on its
  // last element.
  StandInAllocator(tregistertype rt, tsubregister sub, std::vector<TSuperRegister> pool, TSuperRegister first)
      : trgobj(rt, sub, pool, first, {}), rt_(rt), sub_(sub), pool_(std::move(pool)) {}

  TRegister getregister(TAsmList& /*list*/, tsubregister subreg) override {
    // Running out does not stop the generator: the flag is set and the last pool register is
    // handed out once more. The integer pool holds 7 + 10 = 17 registers, so an 18th request gives
    // x28 again and two values share it.
    if (next_ >= pool_.size()) {
      exhausted = true;
      return newreg(rt_, pool_.back(), subreg);
    }
    // next_ only grows and nothing gives a register back, so a value keeps its register for the
    // rest of the test and the names in the expected texts can be predicted.
    const TSuperRegister r = pool_[next_++];
    used_physical_regs.include(r);
    return newreg(rt_, r, subreg);
  }
  // Marks a fixed register as used and puts an allocation marker in the list. next_ does not move,
  // so the order in which getregister hands out registers stays the same.
  void getcpuregister(TAsmList& list, TRegister r) override {
    used_physical_regs.include(getsupreg(r));
    list.concat(tai_regalloc::alloc(r, nullptr));
  }
  void ungetcpuregister(TAsmList& list, TRegister r) override { list.concat(tai_regalloc::dealloc(r, nullptr)); }
  // Emits markers for the members of the set only; unlike getcpuregister it leaves
  // used_physical_regs as it was, so a set reserved around a call does not count as used by the
  // routine.
  void alloccpuregisters(TAsmList& list, tcpuregisterset set) override {
    for (TSuperRegister r = 0; r <= 32; ++r)
      if (set.contains(r)) list.concat(tai_regalloc::alloc(newreg(rt_, r, sub_), nullptr));
  }
  void dealloccpuregisters(TAsmList& list, tcpuregisterset set) override {
    for (TSuperRegister r = 0; r <= 32; ++r)
      if (set.contains(r)) list.concat(tai_regalloc::dealloc(newreg(rt_, r, sub_), nullptr));
  }
  // True even before the first getregister, so it tells nothing about whether a register was
  // really taken.
  bool uses_registers() const override { return true; }

  bool exhausted = false;

 private:
  tregistertype rt_;
  tsubregister sub_;
  std::vector<TSuperRegister> pool_;
  size_t next_ = 0;
};

// The text of a list: instructions as the GNU writer prints them (without
// the leading tab, one blank after the mnemonic), labels as "name:";
// markers are left out.
inline std::vector<std::string> list_text(const TAsmList& list) {
  std::vector<std::string> lines;
  for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai()) {
    if (p->kind == ait_label) {
      lines.push_back(asmtest::symbol_text(static_cast<const tai_label*>(p)->labsym) + ":");
    } else if (p->kind == ait_instruction) {
      // The printed text starts with a tab, which substr(1) drops, and the first tab left
      // separates mnemonic and operands: "\tmov\tx9,x2" becomes "mov x9,x2". An instruction
      // without operands has no second tab and stays as it is.
      std::string s = asmtest::instruction_text(*static_cast<const taicpu*>(p)).substr(1);
      const size_t tab = s.find('\t');
      if (tab != std::string::npos) s[tab] = ' ';
      lines.push_back(s);
    }
  }
  return lines;
}

// Base of the generator tests. The compiler keeps its state in globals, so SetUp saves what it
// overwrites and TearDown puts it back; a new global changed in SetUp needs a line in both. Tests
// call cg with the shared list and read the result with take().
class CodegenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_target_ = target_info;
    saved_asm_ = target_asm;
    saved_settings_ = current_settings;
    saved_systemunit_ = systemunit;
    // The order here is the order in which TearDown reads the elements back by index, so a type
    // added in one place must be added at the same position in the other.
    saved_types_ = {voidtype, voidpointertype, sizesinttype, u8inttype, u16inttype, u32inttype, u64inttype};
    internal_errors.clear();
    // Hooked in before the target and the tables are set up, so an internal error raised during
    // set-up is captured as well.
    do_internalerror = capture_internalerror;
    ASSERT_TRUE(set_target(system_aarch64_linux));
    asmdata = casmdata(&modulename);
    current_asmdata = asmdata.get();
    // The steps build on each other: the routine is inserted into the interface table made here,
    // and make_system_unit uses voidtype, formal and s64 from make_types.
    enter_module();
    make_types();
    make_system_unit();
    routine_def = cprocdef.create(2, false);
    module->interface_table->insertdef(routine_def);
    procinfo = std::make_unique<tprocinfo>(routine_def);
    procinfo->frame_register = NR_SP;
    current_procinfo = procinfo.get();
    // Creates the generator that install_allocators then works on through cg, so the two calls
    // cannot be swapped.
    create_codegen();
    install_allocators();
  }

  void TearDown() override {
    // Needs cg, so it comes before destroy_codegen.
    cg->done_register_allocators();
    destroy_codegen();
    // From here on each global pointer is cleared or restored before the object it pointed to is
    // freed, so no global is left dangling between the two steps.
    current_procinfo = nullptr;
    procinfo.reset();
    systemunit = saved_systemunit_;
    system_table.reset();
    symtablestack = nullptr;
    set_current_module(nullptr);
    module.reset();
    current_asmdata = nullptr;
    asmdata.reset();
    voidtype = saved_types_[0];
    voidpointertype = saved_types_[1];
    sizesinttype = saved_types_[2];
    u8inttype = saved_types_[3];
    u16inttype = saved_types_[4];
    u32inttype = saved_types_[5];
    u64inttype = saved_types_[6];
    do_internalerror = def_internalerror;
    target_info = saved_target_;
    target_asm = saved_asm_;
    current_settings = saved_settings_;
  }

  // The AArch64 allocators replaced by stand-ins.
  void install_allocators() {
    // The target's own set-up runs first; then only the integer and vector slots are overwritten,
    // and assigning the unique_ptr frees whatever was in them.
    cg->init_register_allocators();
    std::vector<TSuperRegister> ints;
    // Between the two ranges x16 and x17 are left out, which the AArch64 procedure call standard
    // lets the linker's call veneers change, and x18, its platform register. x29 and x30 are the
    // frame pointer and the link register.
    for (TSuperRegister r = 9; r <= 15; ++r) ints.push_back(r);
    for (TSuperRegister r = 19; r <= 28; ++r) ints.push_back(r);
    std::vector<TSuperRegister> mms;
    // The call standard makes v8-v15 partly callee-saved, while v16-v31 may be changed freely, so
    // vector code in these tests gives the prologue nothing to save.
    for (TSuperRegister r = 16; r <= 31; ++r) mms.push_back(r);
    cg->allocators[RT_INT] = std::make_unique<StandInAllocator>(RT_INT, R_SUBQ, ints, first_int_imreg);
    cg->allocators[RT_MM] = std::make_unique<StandInAllocator>(RT_MM, R_SUBMMD, mms, first_mm_imreg);
  }

  StandInAllocator& int_allocator() { return static_cast<StandInAllocator&>(*cg->allocators[RT_INT]); }
  tcgaarch64& a64() { return static_cast<tcgaarch64&>(*cg); }

  // The text of `list`, then the list emptied.
  std::vector<std::string> take() {
    // The text is copied out before the list is cleared, so each call returns just what was
    // generated since the last one.
    std::vector<std::string> t = list_text(list);
    list.clear();
    return t;
  }

  // testsupport::expect_internalerror, as a member so that the tests find
  // it from their own namespaces.
  template <class F>
  static void expect_internalerror(int64_t nr, F f) {
    testsupport::expect_internalerror(nr, f);
  }

  static treference ref(TRegister base, int64_t offset, int32_t alignment = 8) {
    treference r;
    reference_reset_base(r, base, 0, ctempposinvalid, alignment, {});
    r.offset = offset;
    return r;
  }
  // The address is base + (index extended or shifted by sm and amount) + offset. With 3 in the
  // index, SM_LSL, amount 3 and offset 16 it is base + 24 + 16 = base + 40. The alignment stays at
  // the default 8.
  static treference indexed(TRegister base, TRegister index, tshiftmode sm, uint8_t amount, int64_t offset = 0) {
    treference r = ref(base, offset);
    r.index = index;
    r.shift_kind = sm;
    r.shift_amount = amount;
    return r;
  }
  // The offset is narrowed to 32 bits, so it must fit in int32_t.
  static treference symbol(TAsmSymbol* sym, int64_t offset = 0, int32_t alignment = 8) {
    treference r;
    reference_reset_symbol(r, sym, static_cast<int32_t>(offset), alignment, {});
    return r;
  }

  // Definitions.
  trecorddef* record(const std::string& n, int64_t size, int8_t align) {
    auto* rec = crecorddef.create(n, new trecordsymtable(n, 0, 1));
    rec->symtable->setdatasize(size);
    rec->symtable->record_alignment = align;
    return rec;
  }
  tfieldvarsym* field(trecorddef* rec, const std::string& n, tdef* type, int64_t offset) {
    auto* f = cfieldvarsym.create(n, vs_value, type, tvaroptions{});
    f->fieldoffset = offset;
    rec->symtable->insert(f);
    return f;
  }
  // A static array low..high of element.
  tarraydef* array(tdef* element, int64_t low, int64_t high) {
    auto* a = new tarraydef(low, high, s64);
    a->element_def = element;
    a->savesize = (high - low + 1) * element->size();
    return a;
  }
  tparavarsym* para(tabstractprocdef* pd, const std::string& n, tdef* def, tvarspez vsp = vs_value,
                    tvaroptions vo = {}) {
    // The number passed is 10 for the first parameter, then 20, 30 and so on. It is taken from the
    // table's count, so it has to be computed before the insert.
    auto* p = cparavarsym.create(n, static_cast<uint16_t>(10 * (pd->param_table->symbols.count() + 1)), vsp, def, vo);
    pd->param_table->insert(p);
    return p;
  }
  // The caller adds the parameters with para() and must then call calcparas() itself. Without a
  // result type the routine is a procedure and returns voidtype, which make_types must have set.
  tprocdef* procedure(tdef* result = nullptr, tproccalloption cc = pocall_register) {
    auto* pd = cprocdef.create(2, true);
    pd->routine_kind = result ? potype_function : potype_procedure;
    pd->result_def = result ? result : voidtype;
    pd->calling_convention = cc;
    return pd;
  }

  // Declared ahead of the other fields, so it is constructed before them and destroyed after them.
  testsupport::StartedCompiler started_{"symtable"};
  // casmdata is given the address of this string, so it has to stay in place for as long as
  // asmdata lives.
  std::string modulename = "CGTEST";
  std::unique_ptr<TAsmData> asmdata;
  std::unique_ptr<tmodule> module;
  std::unique_ptr<tglobalsymtable> system_table;
  std::unique_ptr<tprocinfo> procinfo;
  tprocdef* routine_def = nullptr;  // the routine of current_procinfo
  TAsmList list;

  torddef *u8 = nullptr, *s8 = nullptr, *u16 = nullptr, *s16 = nullptr, *u32 = nullptr, *s32 = nullptr,
          *u64 = nullptr, *s64 = nullptr, *boolean = nullptr, *void_def = nullptr;
  tpointerdef* pointer = nullptr;
  tfloatdef *single = nullptr, *dbl = nullptr;
  tformaldef* formal = nullptr;

 private:
  void enter_module() {
    module = std::make_unique<tmodule>(nullptr, "cgtest", "cgtest.pas", true);
    module->interface_table = std::make_unique<tglobalsymtable>("CGTEST", 0);
    set_current_module(module.get());
    stack_ = std::make_unique<TSymtablestack>();
    stack_->push(module->interface_table.get());
    symtablestack = stack_.get();
  }
  void make_types() {
    void_def = corddef.create(uvoid, 0, 0, true);
    u8 = corddef.create(u8bit, 0, 255, true);
    s8 = corddef.create(s8bit, -128, 127, true);
    u16 = corddef.create(u16bit, 0, 65535, true);
    s16 = corddef.create(s16bit, -32768, 32767, true);
    u32 = corddef.create(u32bit, 0, int64_t{UINT32_MAX}, true);
    s32 = corddef.create(s32bit, INT32_MIN, INT32_MAX, true);
    // The bounds are int64_t values, which cannot hold 2^64 - 1, so the upper bound of the
    // unsigned type is INT64_MAX.
    u64 = corddef.create(u64bit, 0, int64_t{INT64_MAX}, true);
    s64 = corddef.create(s64bit, INT64_MIN, INT64_MAX, true);
    boolean = corddef.create(pasbool1, 0, 1, true);
    pointer = cpointerdef.create(void_def);
    single = cfloatdef.create(s32real, true);
    dbl = cfloatdef.create(s64real, true);
    formal = cformaldef.create(false);
    voidtype = void_def;
    voidpointertype = pointer;
    sizesinttype = s64;
    u8inttype = u8;
    u16inttype = u16;
    u32inttype = u32;
    u64inttype = u64;
  }
  // The system unit declares MOVE(const source; var dest; count: SizeInt).
  void make_system_unit() {
    system_table = std::make_unique<tglobalsymtable>("SYSTEM", 0);
    auto* move = cprocdef.create(2, false);
    system_table->insertdef(move);
    move->routine_kind = potype_procedure;
    move->result_def = voidtype;
    move->calling_convention = pocall_register;
    para(move, "source", formal, vs_const);
    para(move, "dest", formal, vs_var);
    para(move, "count", s64);
    // Called after all three parameters are in the table.
    move->calcparas();
    auto* ps = cprocsym.create("MOVE");
    ps->procdeflist.add(move);
    // The link is set in both directions: the symbol lists the definition and the definition names
    // its symbol.
    move->procsym = ps;
    system_table->insert(ps);
    systemunit = system_table.get();
  }

  std::unique_ptr<TSymtablestack> stack_;
  tsysteminfo saved_target_;
  tasminfo saved_asm_;
  tsettings saved_settings_;
  TSymtable* saved_systemunit_ = nullptr;
  std::vector<tdef*> saved_types_;
};

}  // namespace zrk::cgtest
