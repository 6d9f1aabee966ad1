// Shared set-up of the operator and conversion node tests: the built-in
// types of a system unit being compiled, variables and constants of them,
// and the checks and passes run on small trees.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include <memory>
#include <string>
#include <vector>

#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "typerules/defutil.h"
#include "typerules/systemunit.h"

namespace zrk::nodetest {

class OpsTest : public typerulestest::SystemUnitTest {
 protected:
  void SetUp() override {
    SystemUnitTest::SetUp();
    current_settings.localswitches = {};
    current_settings.optimizerswitches = {};
    current_settings.fputype = fpu_vfp;
    // Helper routines are found by their names as written.
    current_settings.module_switches.include(ms_compilesystem);
    codegenerror = false;
    block_type = bt_general;
    status.error_count = 0;
  }
  // Folding stops once an error was counted: each case starts afresh.
  void fresh() {
    numbered.clear();
    status.error_count = 0;
    codegenerror = false;
  }

  // An ordinal constant of the type (not range-checked).
  static tnodeptr cnst(int64_t v, tdef* def) { return cordconstnode.create(Tconstexprint(v), def, false); }
  static tnodeptr ucnst(uint64_t v, tdef* def) { return cordconstnode.create(Tconstexprint(v), def, false); }
  // The load of a new local variable of the type.
  tnodeptr var(tdef* def, const std::string& name = "v") {
    auto* s = own_sym(clocalvarsym.create(name + std::to_string(++counter_), vs_value, def, tvaroptions{}));
    return cloadnode.create(s, nullptr);
  }
  // A call of a helper routine of the system unit with that result type:
  // an operand with side effects.
  tnodeptr call(tdef* res) {
    const std::string name = "zrk_sideeffect" + std::to_string(++counter_);
    add_routine(name)->result_def = res;
    return ccallnode.createintern(name, nullptr);
  }
  static tnodeptr bin(tnodetype t, tnodeptr l, tnodeptr r) {
    switch (t) {
      case divn:
      case modn: return cmoddivnode.create(t, std::move(l), std::move(r));
      case shln:
      case shrn: return cshlshrnode.create(t, std::move(l), std::move(r));
      default: return caddnode.create(t, std::move(l), std::move(r));
    }
  }
  // The node after its type check (and after the first pass).
  static tnodeptr checked(tnodeptr n) {
    typecheckpass(n);
    return n;
  }
  static tnodeptr passed(tnodeptr n) {
    firstpass(n);
    return n;
  }

  static bool is_const(const tnodeptr& n, int64_t v) {
    return n->nodetype == ordconstn &&
           node_as<tordconstnode>(const_cast<tnodeptr&>(n)).value == Tconstexprint(v);
  }
  static const Tconstexprint& value(const tnodeptr& n) {
    return node_as<tordconstnode>(const_cast<tnodeptr&>(n)).value;
  }
  static const tnodeptr& operand(const tnodeptr& n, bool right = false) {
    return right ? static_cast<tbinarynode&>(*n).right : static_cast<tunarynode&>(*n).left;
  }
  static tconverttype convtype(const tnodeptr& n) { return static_cast<ttypeconvnode&>(*n).convtype; }
  std::vector<int32_t> numbers() const {
    std::vector<int32_t> r;
    for (const auto& m : numbered) r.push_back(m.nr);
    return r;
  }

 private:
  int counter_ = 0;
};

}  // namespace zrk::nodetest
