// Shared set-up of the call, intrinsic and loop tests: a system unit whose
// built-in types exist, a routine being compiled with locals of those
// types, helpers that build and check small trees, and the node-tree log
// without memory addresses.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "typerules/systemunit.h"

namespace zrk::calltest {

using typerulestest::Shown;

class CallTest : public typerulestest::SystemUnitTest {
 protected:
  void SetUp() override {
    SystemUnitTest::SetUp();
    current_settings.localswitches = {};
    codegenerror = false;
    // Uses are counted as outside a compile-time expression (no scanner).
    saved_countsymuse_ = do_countsymuse;
    do_countsymuse = [] { return true; };
    routine = add_routine("TESTED");
    procinfo = std::make_unique<tprocinfo>(routine);
    current_procinfo = procinfo.get();
  }
  void TearDown() override {
    current_procinfo = nullptr;
    do_countsymuse = saved_countsymuse_;
    SystemUnitTest::TearDown();
  }

 public:
  // A local variable of the routine being compiled, set already (so that
  // reading it gives no warning).
  tlocalvarsym* local(const std::string& name, tdef* def) {
    auto* s = clocalvarsym.create(name, vs_value, def, tvaroptions{});
    s->varstate = vs_initialised;
    routine->local_table->insert(s);
    return s;
  }
  tnodeptr load(tsym* s) const { return cloadnode.create(s, s->owner); }
  tnodeptr ord(int64_t v, tdef* d) const { return cordconstnode.create(Tconstexprint(v), d, false); }
  // A short-string constant with its type already given.
  tnodeptr strconst(const std::string& text) const {
    tnodeptr n = cstringconstnode.createstr(text);
    n->resultdef = cshortstringtype;
    return n;
  }
  tnodeptr para(tnodeptr v, tnodeptr next = nullptr) const {
    return ccallparanode.create(std::move(v), std::move(next));
  }
  tnodeptr intrinsic(tinlinenumber nr, tnodeptr operand, bool isconst = false) const {
    return cinlinenode.create(nr, isconst, std::move(operand));
  }
  // An enumeration of the names with the given values.
  tenumdef* enumeration_with(std::initializer_list<std::pair<const char*, int32_t>> elements) {
    tenumdef* e = own(cenumdef.create());
    int32_t lo = 0, hi = 0, expected = 0;
    bool first = true;
    for (const auto& [name, v] : elements) {
      e->symtable->insert(cenumsym.create(name, e, v));
      if (v != expected) e->has_jumps = true;
      expected = v + 1;
      lo = first ? v : std::min(lo, v);
      hi = first ? v : std::max(hi, v);
      first = false;
    }
    e->setmin(lo);
    e->setmax(hi);
    return e;
  }
  // A routine of the system unit with the parameters and result.
  struct tparaspec {
    const char* name;
    tdef* def;
    tvarspez spez = vs_value;
    tvaroptions options = {};
  };
  tprocdef* declare(const std::string& name, std::initializer_list<tparaspec> paras, tdef* result = nullptr) {
    tprocdef* pd = add_routine(name);
    uint16_t nr = 10;
    for (const tparaspec& p : paras) {
      auto* ps = cparavarsym.create(p.name, nr, p.spez, p.def, p.options);
      nr += 10;
      pd->param_table->insert(ps);
    }
    pd->result_def = result ? result : voidtype;
    pd->calcparas();
    return pd;
  }
  tnodeptr call(tprocdef* pd, tnodeptr params) const {
    return ccallnode.create(std::move(params), pd->procsym, pd->procsym->owner, nullptr, tcallnodeflags{},
                            nullptr);
  }

  // The node-tree log with stable ids.
  static std::string log_of(const tnode* n) {
    std::ostringstream t;
    printnode(t, n);
    return t.str();
  }
  // The routine names of the calls in the log, in order.
  static std::vector<std::string> called(const tnode* n) {
    std::vector<std::string> r;
    std::istringstream in(log_of(n));
    std::string line;
    while (std::getline(in, line)) {
      const auto at = line.find("proc = ");
      if (at == std::string::npos) continue;
      std::string name = line.substr(at + 7);
      if (!name.empty() && name[0] == '$') name.erase(0, 1);
      // Only the name of "name(parameters):result".
      name = name.substr(0, name.find_first_of("(:;"));
      r.push_back(name);
    }
    return r;
  }
  static int64_t value_of(const tnode* n) {
    EXPECT_EQ(n->nodetype, ordconstn);
    if (n->nodetype != ordconstn) return -999999;
    return static_cast<const tordconstnode*>(n)->value.svalue();
  }

  tprocdef* routine = nullptr;
  std::unique_ptr<tprocinfo> procinfo;

 private:
  tcountsymuseproc saved_countsymuse_ = nullptr;
};

}  // namespace zrk::calltest
