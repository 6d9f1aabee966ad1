// Shared set-up of the node code generation tests: the code generator
// fixture (codegen/cgfixture.h) with stack temporaries, a routine state
// with an exit label, and helpers that build typed trees by hand.
//
// Leaves of the trees are parameters living in x0-x5 (read-only register
// locations, as the routine frame gives register parameters) and locals
// in stack slots of the routine's local area.  A routine made by
// add_routine runs the second pass over its body and leaves the value of
// the body's last expression in x0, sign- or zero-extended to 64 bits.
//
// The programs (codegen/gasrun.h) get stand-ins of the run-time routines
// the generated code calls: ZRK_DIVBYZERO ends the program with exit
// status 200, ZRK_OVERFLOW with 215.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codegen/cgfixture.h"
#include "codegen/gasrun.h"
#include "codegen/tgobj.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "typerules/defutil.h"

namespace zrk::ngtest {

using cgtest::CodegenTest;

inline const char* const runtime_stubs =
    "\t.globl ZRK_DIVBYZERO\nZRK_DIVBYZERO:\n\tmov x0, #200\n\tmov x8, #93\n\tsvc #0\n"
    "\t.globl ZRK_OVERFLOW\nZRK_OVERFLOW:\n\tmov x0, #215\n\tmov x8, #93\n\tsvc #0\n";

// A stand-in allocator that hands out its physical registers round and
// round: for routines with many short-lived values (one per case branch),
// where no value lives longer than the pool's length of allocations.
class CyclingAllocator : public cgtest::StandInAllocator {
 public:
  CyclingAllocator(std::vector<TSuperRegister> pool, TSuperRegister first)
      : cgtest::StandInAllocator(RT_INT, R_SUBQ, pool, first), pool_(std::move(pool)) {}
  TRegister getregister(TAsmList& /*list*/, tsubregister subreg) override {
    const TSuperRegister r = pool_[next_++ % pool_.size()];
    used_physical_regs.include(r);
    return newreg(RT_INT, r, subreg);
  }

 private:
  std::vector<TSuperRegister> pool_;
  size_t next_ = 0;
};

class NodegenTest : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    tgowner_ = tgobjclass.create();
    tg = tgowner_.get();
    tg->setfirsttemp(0);
    flowcontrol = {};
    if (!procinfo->exit_label) current_asmdata->getjumplabel(procinfo->exit_label);
    bool_def = boolean;
  }
  void TearDown() override {
    tg = nullptr;
    tgowner_.reset();
    CodegenTest::TearDown();
  }

  // --- leaves

  // A parameter in register xn (its 32-bit view for types up to 4 bytes).
  tparavarsym* reg_param(int n, tdef* def) {
    auto* p = cparavarsym.create("p" + std::to_string(n), static_cast<uint16_t>(n + 1), vs_value, def, {});
    params_.emplace_back(p);
    const TCgSize size = def_size(def);
    location_reset(p->localloc, LOC_CREGISTER, size);
    p->localloc.reg =
        newreg(RT_INT, static_cast<TSuperRegister>(n), tcgsize2size[size] == 8 ? R_SUBQ : R_SUBD);
    return p;
  }
  // A local in the stack slot at offset of the local area.
  tlocalvarsym* stack_local(int64_t offset, tdef* def) {
    auto* v = clocalvarsym.create("l" + std::to_string(offset), vs_value, def, {});
    locals_.emplace_back(v);
    location_reset_ref(v->localloc, LOC_REFERENCE, def_size(def), def->alignment(), {});
    reference_reset_base(v->localloc.reference, NR_SP, static_cast<int32_t>(offset), ctempposinvalid,
                         def->alignment(), {});
    return v;
  }

  // The trees given as a list, in order (an initializer list cannot hand
  // over owners).
  template <class... T>
  static std::vector<tnodeptr> nodes(T&&... trees) {
    std::vector<tnodeptr> list;
    list.reserve(sizeof...(trees));
    (list.push_back(std::forward<T>(trees)), ...);
    return list;
  }
  tnodeptr load(tabstractnormalvarsym* v) {
    auto n = cloadnode.create(v, nullptr);
    n->resultdef = v->vardef;
    n->expectloc = v->localloc.loc;
    return n;
  }
  tnodeptr ordconst(int64_t v, tdef* def) {
    auto n = cordconstnode.create(Tconstexprint(v), def, false);
    n->resultdef = def;
    n->expectloc = LOC_CONSTANT;
    return n;
  }
  tnodeptr uordconst(uint64_t v, tdef* def) {
    auto n = cordconstnode.create(Tconstexprint(v, false), def, false);
    n->resultdef = def;
    n->expectloc = LOC_CONSTANT;
    return n;
  }
  // An operator node of caddnode: comparisons give booleans (flags),
  // short-circuit and/or of booleans jump.
  tnodeptr binop(tnodetype k, tnodeptr l, tnodeptr r) {
    tdef* def = l->resultdef;
    const bool cmp = k >= ltn && k <= unequaln;
    auto n = caddnode.create(k, std::move(l), std::move(r));
    n->resultdef = cmp ? bool_def : def;
    n->expectloc = cmp ? LOC_FLAGS : LOC_REGISTER;
    if ((k == andn || k == orn) && def == bool_def) n->expectloc = LOC_JUMP;
    return n;
  }
  tnodeptr moddiv(tnodetype k, tnodeptr l, tnodeptr r) {
    tdef* def = l->resultdef;
    auto n = cmoddivnode.create(k, std::move(l), std::move(r));
    n->resultdef = def;
    n->expectloc = LOC_REGISTER;
    return n;
  }
  tnodeptr shift(tnodetype k, tnodeptr l, tnodeptr r) {
    tdef* def = l->resultdef;
    auto n = cshlshrnode.create(k, std::move(l), std::move(r));
    n->resultdef = def;
    n->expectloc = LOC_REGISTER;
    return n;
  }
  tnodeptr negate(tnodeptr l) {
    tdef* def = l->resultdef;
    auto n = cunaryminusnode.create(std::move(l));
    n->resultdef = def;
    n->expectloc = LOC_REGISTER;
    return n;
  }
  tnodeptr notop(tnodeptr l) {
    tdef* def = l->resultdef;
    const TCGLoc el = def == bool_def ? LOC_FLAGS : LOC_REGISTER;
    auto n = cnotnode.create(std::move(l));
    n->resultdef = def;
    n->expectloc = el;
    return n;
  }
  tnodeptr conv(tnodeptr l, tdef* def, tconverttype ct, bool explicit_ = false) {
    auto n = ctypeconvnode.create(std::move(l), def);
    n->resultdef = def;
    n->convtype = ct;
    n->expectloc = LOC_REGISTER;
    if (explicit_) n->flags.include(nf_explicit);
    return n;
  }
  tnodeptr assign(tnodeptr target, tnodeptr source) {
    auto n = cassignmentnode.create(std::move(target), std::move(source));
    n->resultdef = void_def;
    n->expectloc = LOC_VOID;
    return n;
  }
  // A block of the statements, in order.
  tnodeptr block(std::vector<tnodeptr> statements) {
    tnodeptr chain;
    for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
      auto s = cstatementnode.create(std::move(*it), std::move(chain));
      s->resultdef = void_def;
      chain = std::move(s);
    }
    auto b = cblocknode.create(std::move(chain));
    b->resultdef = void_def;
    return b;
  }
  tnodeptr while_loop(tnodeptr cond, tnodeptr body, bool test_at_begin = true, bool negate_test = false) {
    auto n = cwhilerepeatnode.create(std::move(cond), std::move(body), test_at_begin, negate_test);
    n->resultdef = void_def;
    return n;
  }
  tnodeptr if_node(tnodeptr cond, tnodeptr thenpart, tnodeptr elsepart = nullptr) {
    auto n = cifnode.create(std::move(cond), std::move(thenpart), std::move(elsepart));
    n->resultdef = void_def;
    return n;
  }
  tnodeptr break_node() {
    auto n = cbreaknode.create();
    n->resultdef = void_def;
    return n;
  }
  tnodeptr continue_node() {
    auto n = ccontinuenode.create();
    n->resultdef = void_def;
    return n;
  }

  // --- generating and running

  // The second pass over body; then value (when given) into x0, extended
  // from its type to 64 bits.  The list holds the code afterwards.
  void generate(tnode* body, tnode* value) {
    TAsmList& code = *current_asmdata->currasmlist;
    code.clear();
    if (body) {
      ASSERT_FALSE(do_secondpass(body));
      // Exits land after the body, as the routine driver places the label.
      cg->a_label(code, current_procinfo->exit_label);
    }
    if (value) {
      if (value != body) secondpass(value);
      tlocation l = value->location;
      if (l.loc == LOC_FLAGS || l.loc == LOC_JUMP) location_force_reg_size(code, l, OS_8, OS_8, false);
      const bool sgn = is_signed(value->resultdef);
      cg->a_load_loc_reg(code, sgn ? OS_S64 : OS_64, l, NR_X0);
    }
    list.concatlist(code);
  }

  // A routine of the statements whose result is value (kept alive here).
  std::string routine(std::vector<tnodeptr> stmts, tnodeptr value) {
    tnode* v = value.get();
    trees_.push_back(std::move(value));
    return add_routine(block(std::move(stmts)), v);
  }
  // A routine that generates body and leaves value in x0; returns its name.
  std::string add_routine(tnodeptr body, tnode* value) {
    trees_.push_back(std::move(body));
    tnode* b = trees_.back().get();
    return add_code([&] { generate(b, value); });
  }
  // A routine computing one expression.
  std::string add_expression(tnodeptr expr) {
    trees_.push_back(std::move(expr));
    tnode* e = trees_.back().get();
    return add_code([&] { generate(nullptr, e); });
  }

  // A routine from the code body appends to `list`, between entry and exit
  // code with a 64-byte local area.
  std::string add_code(const std::function<void()>& body) {
    const std::string name = "ng_routine" + std::to_string(routines_.size());
    install_allocators();
    if (cycling_registers) {
      std::vector<TSuperRegister> ints;
      for (TSuperRegister r = 9; r <= 15; ++r) ints.push_back(r);
      cg->allocators[RT_INT] = std::make_unique<CyclingAllocator>(ints, first_int_imreg);
    }
    list.clear();
    current_asmdata->getjumplabel(procinfo->exit_label);
    body();
    if (int_allocator().exhausted) ADD_FAILURE() << name << " needs more registers than the stand-in has";
    TAsmList entry, exit;
    cg->g_proc_entry(entry, 64, false);
    cg->g_proc_exit(exit, 0, false);
    std::string text = name + ":\n";
    for (const TAsmList* l : {&entry, &list, &exit})
      for (const std::string& line : cgtest::list_text(*l))
        text += (line.back() == ':' ? "" : "\t") + line + "\n";
    text += data_text(*procinfo->local_data_list);
    procinfo->local_data_list->clear();
    routines_.push_back(text);
    list.clear();
    return name;
  }

  // The routine's local data (jump tables): labels and 32-bit label
  // differences, in the read-only data section.
  static std::string data_text(const TAsmList& data) {
    std::string text;
    for (const tai* p = static_cast<const tai*>(data.first()); p; p = p->next_tai()) {
      if (p->kind == ait_label) {
        text += asmtest::symbol_text(static_cast<const tai_label*>(p)->labsym) + ":\n";
      } else if (p->kind == ait_const) {
        const auto* c = static_cast<const tai_const*>(p);
        text += "\t.word " + asmtest::symbol_text(c->endsym) + " - " + asmtest::symbol_text(c->sym) + "\n";
      }
    }
    return text.empty() ? text : "\t.section .rodata\n\t.balign 4\n" + text + "\t.text\n";
  }

  // The x0 a call must leave, and which case it is.
  struct texpected {
    size_t call;
    uint64_t value;
    std::string what;
  };
  // After run: every call left its expected x0.
  void expect_results(const std::vector<texpected>& expect) {
    for (const texpected& e : expect) EXPECT_EQ(result(e.call), e.value) << e.what;
  }

  // Hand-written assembler text added to the program (callees).
  void add_text(const std::string& text) { routines_.push_back(text); }

  // A compiler routine of the system unit under key (keyed as written, as
  // the system unit keys them), a procedure without parameters whose
  // stand-in mangled ends the program with status.
  void add_exiting_system_routine(const std::string& key, const std::string& mangled, int status) {
    auto* pd = cprocdef.create(2, false);
    system_table->insertdef(pd);
    pd->routine_kind = potype_procedure;
    pd->result_def = voidtype;
    pd->calcparas();
    pd->setmangledname(mangled);
    auto* ps = cprocsym.create(key);
    ps->procdeflist.add(pd);
    pd->procsym = ps;
    system_table->insert(ps);
    add_text(mangled + ":\n\tmov x0, #" + std::to_string(status) + "\n\tmov x8, #93\n\tsvc #0\n");
  }

  size_t call(const std::string& name, std::vector<uint64_t> args = {}) {
    calls_.push_back({name, std::move(args), false});
    return calls_.size() - 1;
  }

  // Runs the program; the x0 of call i is result(i).  expected_status is
  // the exit status the program must end with (0: all calls return).
  void run(const std::string& tag, int expected_status = 0) {
    std::vector<std::string> texts = routines_;
    texts.push_back(runtime_stubs);
    const std::string program = cgtest::program_text(calls_, texts);
    const cgtest::tprogramresult r = cgtest::run_program(program, tag);
    ASSERT_EQ(r.error, "") << program;
    ASSERT_EQ(r.status, expected_status) << program;
    for (size_t pos = 0; pos + 32 <= r.output.size(); pos += 32) {
      uint64_t x0 = 0;
      for (int i = 7; i >= 0; --i) x0 = (x0 << 8) | r.output[pos + static_cast<size_t>(i)];
      results_.push_back(x0);
    }
    if (expected_status == 0) {
      ASSERT_EQ(results_.size(), calls_.size()) << program;
    }
  }
  uint64_t result(size_t i) const { return results_.at(i); }
  size_t results_count() const { return results_.size(); }
  std::string program() const {
    std::vector<std::string> texts = routines_;
    texts.push_back(runtime_stubs);
    return cgtest::program_text(calls_, texts);
  }

  static TCgSize def_size(tdef* def) {
    switch (def->size()) {
      case 1: return is_signed(def) ? OS_S8 : OS_8;
      case 2: return is_signed(def) ? OS_S16 : OS_16;
      case 4: return is_signed(def) ? OS_S32 : OS_32;
      default: return is_signed(def) ? OS_S64 : OS_64;
    }
  }

  tdef* bool_def = nullptr;
  std::vector<tnodeptr> trees_;
  // Routines get a CyclingAllocator.
  bool cycling_registers = false;

 private:
  std::unique_ptr<ttgobj> tgowner_;
  std::vector<std::unique_ptr<tparavarsym>> params_;
  std::vector<std::unique_ptr<tlocalvarsym>> locals_;
  std::vector<std::string> routines_;
  std::vector<cgtest::tprogramcall> calls_;
  std::vector<uint64_t> results_;
};

// The same, skipped when the cross tools are missing.
class NodegenRunTest : public NodegenTest {
 protected:
  void SetUp() override {
    if (!cgtest::can_run_programs()) GTEST_SKIP() << "the AArch64 cross assembler, linker or qemu is missing";
    NodegenTest::SetUp();
  }
};

}  // namespace zrk::ngtest
