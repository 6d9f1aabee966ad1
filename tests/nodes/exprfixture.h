// Shared set-up of the expression-node tests: a system unit being compiled
// (so the built-in types exist and new types have a table to live in),
// variables in its table, messages recorded with their numbers, and
// helpers that build and check small trees.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "typerules/defutil.h"
#include "typerules/systemunit.h"

namespace zrk::exprtest {

class ExprTest : public typerulestest::SystemUnitTest {
 protected:
  void SetUp() override {
    SystemUnitTest::SetUp();
    current_settings.localswitches = {};
    current_settings.modeswitches = zrkmodeswitches;
    current_settings.sourcecodepage = 28591;
    current_settings.fputype = fpu_vfp;
    codegenerror = false;
    // The run-time helpers the lowerings call, in the system unit being
    // compiled.
    current_settings.module_switches.include(ms_compilesystem);
    for (const char* h : {"zrk_rangeerror", "zrk_shortstr_to_shortstr", "zrk_ansistr_to_shortstr",
                          "zrk_ansistr_assign", "zrk_ansistr_unique", "zrk_copy_proc"})
      add_routine(h);
  }
  void TearDown() override {
    current_procinfo = nullptr;
    codegenerror = false;
    SystemUnitTest::TearDown();
  }

  // A global variable of the system unit's table.
  tstaticvarsym* global(const std::string& name, tdef* def, tvaroptions opts = {}) {
    auto* v = cstaticvarsym.create(name, vs_value, def, opts);
    table().insert(v);
    return v;
  }
  tnodeptr load(tsym* s) { return cloadnode.create(s, s->owner); }
  tnodeptr intconst(int64_t v, tdef* def = nullptr) {
    return cordconstnode.create(Tconstexprint(v), def ? def : s32inttype, false);
  }
  // A string constant of the short-string type.
  tnodeptr shortconst(const std::string& s) {
    auto n = cstringconstnode.createstr(s);
    n->changestringtype(cshortstringtype);
    return n;
  }

  // The type check from a cleared error flag; whether it failed.
  static bool check(tnodeptr& n) { return do_typecheckpass(n); }
  // The type check and the first pass; whether either failed.
  static bool pass(tnodeptr& n) { return do_typecheckpass(n) || do_firstpass(n); }

  // The type check, then the node's own first pass alone: its replacement
  // as it made it (the driver would go on with the replacement's passes,
  // which other nodes decide), or the node itself.
  static tnodeptr lowered(tnodeptr n) {
    check(n);
    codegenerror = false;
    tnodeptr r = n->pass_1();
    return r ? std::move(r) : std::move(n);
  }

  // The numbers of the messages shown.
  std::vector<int32_t> numbers() const {
    std::vector<int32_t> r;
    for (const auto& m : numbered) r.push_back(m.nr);
    return r;
  }
  static std::string log_of(const tnode* n) {
    std::ostringstream t;
    printnode(t, n);
    return t.str();
  }
  // The shape of a node-tree log: the indentation and kind of every node,
  // without the node's own lines (which other nodes' passes decide).
  static std::string shape_of(const std::string& log) {
    std::istringstream in(log);
    std::string line, r;
    while (std::getline(in, line)) {
      const size_t at = line.find_first_not_of(' ');
      if (at == std::string::npos || line[at] != '(') continue;
      const size_t end = line.find_first_of(", ", at);
      r += line.substr(0, end) + '\n';
    }
    return r;
  }
  // How often a node of the kind occurs in the tree.
  static int count_kind(tnode* n, tnodetype k) {
    struct arg_t {
      tnodetype k;
      int count = 0;
    } a{k};
    foreachnodestatic(pm_node_first, n,
                      [](tnodeptr& p, void* arg) {
                        auto* x = static_cast<arg_t*>(arg);
                        if (p->nodetype == x->k) ++x->count;
                        return walk_continue;
                      },
                      &a);
    return a.count;
  }
};

}  // namespace zrk::exprtest
