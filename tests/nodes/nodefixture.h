// Shared set-up of the node tests: a run started up to the node state with
// captured messages and internal errors, a few built-in types, a probe
// node whose passes a test scripts, and helpers that build small trees.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/comphook.h"
#include "core/globals.h"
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
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "support/internalerrors.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk::nodetest {

using testsupport::capture_internalerror;
using testsupport::internal_errors;

// A node whose type check and first pass a test scripts: each may return a
// replacement, set the type or report an error.  It counts its calls.
class tprobenode : public tunarynode {
 public:
  using pass = std::function<tnodeptr(tprobenode&)>;

  explicit tprobenode(tnodeptr l = nullptr) : tunarynode(nothingn, std::move(l)) {}

  tnodeptr pass_typecheck() override {
    ++typechecks;
    if (ontypecheck) return ontypecheck(*this);
    resultdef = voidtype;
    return nullptr;
  }
  tnodeptr pass_1() override {
    ++firstpasses;
    if (onfirstpass) return onfirstpass(*this);
    expectloc = LOC_VOID;
    return nullptr;
  }

  pass ontypecheck;
  pass onfirstpass;
  int typechecks = 0;
  int firstpasses = 0;

 protected:
  tnodeptr createforcopy() const override { return tnodeptr(new tprobenode()); }
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug);
    internal_errors.clear();
    do_internalerror = capture_internalerror;
    current_filepos = {};
    current_settings.localswitches = {};
    codegenerror = false;
    s32 = adopt(make_ord(s32bit, -2147483648LL, 2147483647LL));
    u8 = adopt(make_ord(u8bit, 0, 255));
    boolean = adopt(make_ord(pasbool1, 0, 1));
    voidtype = adopt(make_ord(uvoid, 0, 0));
    real = adopt(std::unique_ptr<tfloatdef>(cfloatdef.create(s64real, false)));
    // The native integers in which arithmetic on smaller integers is done.
    sinttype = adopt(make_ord(s64bit, INT64_MIN, INT64_MAX));
    uinttype = adopt(std::unique_ptr<torddef>(
        corddef.create(u64bit, Tconstexprint(uint64_t{0}), Tconstexprint(UINT64_MAX), false)));
    // The 32-bit integers into which native-integer arithmetic converted to
    // a type of at most 4 bytes is narrowed.
    s32inttype = s32;
    u32inttype = adopt(make_ord(u32bit, 0, 4294967295LL));
  }
  void TearDown() override {
    voidtype = nullptr;
    sinttype = nullptr;
    uinttype = nullptr;
    s32inttype = nullptr;
    u32inttype = nullptr;
    current_procinfo = nullptr;
    do_internalerror = def_internalerror;
  }

  static std::unique_ptr<torddef> make_ord(tordtype t, int64_t low, int64_t high) {
    return std::unique_ptr<torddef>(corddef.create(t, Tconstexprint(low), Tconstexprint(high), false));
  }
  // A definition the fixture owns (or hands to a table).
  template <class T>
  T* adopt(std::unique_ptr<T> d) {
    T* p = d.get();
    defs.push_back(std::move(d));
    return p;
  }

  // Small trees.
  tnodeptr ord(int64_t v) const { return cordconstnode.create(Tconstexprint(v), s32, false); }
  tnodeptr add(tnodeptr l, tnodeptr r) const { return caddnode.create(addn, std::move(l), std::move(r)); }
  tnodeptr load(tsym* s) const { return cloadnode.create(s, nullptr); }
  // A local variable of the type, owned by the fixture.
  tabstractvarsym* local(const std::string& name, tdef* def, tvaroptions opts = {}) {
    syms.emplace_back(clocalvarsym.create(name, vs_value, def, opts));
    return static_cast<tabstractvarsym*>(syms.back().get());
  }
  tsym* keep(tsym* s) {
    syms.emplace_back(s);
    return s;
  }

  // The node-tree log of a tree.
  static std::string log_of(const tnode* n) {
    std::ostringstream t;
    printnode(t, n);
    return t.str();
  }

  // testsupport::expect_internalerror, as a member so that the tests find
  // it from their own namespaces.
  template <class F>
  static void expect_internalerror(int64_t nr, F f) {
    testsupport::expect_internalerror(nr, f);
  }

  testsupport::StartedCompiler started_{"nodes"};
  testsupport::MessageCapture captured{true};
  std::vector<std::unique_ptr<tdef>> defs;
  torddef* s32 = nullptr;
  torddef* u8 = nullptr;
  torddef* boolean = nullptr;
  tfloatdef* real = nullptr;
  std::vector<std::unique_ptr<tsym>> syms;
};

}  // namespace zrk::nodetest
