// Stand-ins for the assignability checks, the variable states and the
// overload choice that the call, intrinsic and loop nodes use, until their
// own bodies land.
#include <vector>

#include "nodes/ncal.h"
#include "nodes/node.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/htypechk.h"

// The stand-ins are weak, so that the real bodies replace them as soon as
// they are linked in.
namespace zrk {

namespace {

bool is_lvalue_kind(const tnode* p) {
  return p && (p->nodetype == loadn || p->nodetype == temprefn || p->nodetype == derefn ||
               p->nodetype == vecn || p->nodetype == subscriptn || p->nodetype == typeconvn);
}

}  // namespace

// completed with htypechk work: the rules of the expression kinds
[[gnu::weak]] bool valid_for_formal_var(tnode* p, bool /*report_errors*/) { return is_lvalue_kind(p); }

// completed with htypechk work: the rules of the expression kinds
[[gnu::weak]] bool valid_for_formal_const(tnode* p, bool /*report_errors*/) { return p != nullptr; }

// completed with htypechk work: the rules of the expression kinds
[[gnu::weak]] bool valid_for_formal_constref(tnode* p, bool /*report_errors*/) { return p != nullptr; }

// completed with htypechk work: the rules of the expression kinds
[[gnu::weak]] bool valid_for_assignment(tnode* p, bool /*report_errors*/) { return is_lvalue_kind(p); }

// completed with htypechk work: copy-on-write strings
[[gnu::weak]] void set_unique(tnode* /*p*/) {}

// completed with htypechk work: the range and sign warnings
[[gnu::weak]] void check_ranges(const tfileposinfo& /*pos*/, tnode* /*source*/, tdef* /*destdef*/) {}

// completed with htypechk work: the full candidate search and rating; this
// stand-in takes the routines of the symbol whose visible parameter count
// fits, rates each by its worst parameter, and keeps the best.
namespace {

std::vector<tparavarsym*> visible_paras(tabstractprocdef* pd) {
  std::vector<tparavarsym*> r;
  for (tparavarsym* p : items<tparavarsym>(static_cast<TJXObjectList&>(*pd->params)))
    if (!p->varoptions.contains(vo_is_hidden_para)) r.push_back(p);
  return r;
}

std::vector<tnode*> actuals_of(tcallparanode* head) {
  std::vector<tnode*> r;
  for (tcallparanode* p = head; p; p = p->nextpara()) r.insert(r.begin(), p->left.get());
  return r;
}

// The worst level of the candidate's parameters, kept in count_exact.
tequaltype worst_of(const tcandidate& c) { return static_cast<tequaltype>(c.count_exact); }

}  // namespace

[[gnu::weak]] tcallcandidates::tcallcandidates(tprocsym* sym, TSymtable* st, tcallparanode* params,
                                               bool /*skipvisibility*/, bool usedefaults, bool /*objcid*/,
                                               bool /*unitqualified*/, bool /*withhelpers*/,
                                               bool /*inheritedcall*/, TObject* /*specctx*/)
    : routinesym(sym), routinesymtable(st), paralist(params) {
  const size_t n = actuals_of(params).size();
  paracount = static_cast<int16_t>(n);
  if (!sym) return;
  for (tprocdef* pd : items<tprocdef>(sym->procdeflist)) {
    const std::vector<tparavarsym*> formals = visible_paras(pd);
    size_t required = 0;
    for (tparavarsym* f : formals)
      if (!usedefaults || !f->defaultconstsym) ++required;
    if (n > formals.size() || n < required) continue;
    auto c = std::make_unique<tcandidate>();
    c->procdef = pd;
    c->count_exact = te_exact;
    c->next = std::move(candlist);
    candlist = std::move(c);
    ++candcount;
  }
}

[[gnu::weak]] tcallcandidates::~tcallcandidates() = default;

[[gnu::weak]] void tcallcandidates::get_information() {
  const std::vector<tnode*> actuals = actuals_of(paralist);
  for (tcandidate* c = candlist.get(); c; c = c->next.get()) {
    const std::vector<tparavarsym*> formals = visible_paras(c->procdef);
    for (size_t i = 0; i < actuals.size(); ++i) {
      tnode* a = actuals[i];
      tparavarsym* f = formals[i];
      tequaltype eq = te_exact;
      if (a->resultdef && f->vardef && f->vardef->typ != formaldef)
        eq = compare_defs(a->resultdef, f->vardef, a->nodetype);
      if ((f->varspez == vs_var || f->varspez == vs_out) && eq < te_equal) eq = te_incompatible;
      if (eq < worst_of(*c)) c->count_exact = eq;
    }
    c->invalid = worst_of(*c) == te_incompatible;
  }
}

[[gnu::weak]] int32_t tcallcandidates::choose_best(tprocdef*& bestpd, bool /*singlevariant*/) {
  bestpd = nullptr;
  tequaltype best = te_incompatible;
  int32_t n = 0;
  for (const tcandidate* c = candlist.get(); c; c = c->next.get()) {
    if (c->invalid) continue;
    if (!bestpd || worst_of(*c) > best) {
      bestpd = c->procdef;
      best = worst_of(*c);
      n = 1;
    } else if (worst_of(*c) == best) {
      ++n;
    }
  }
  return n;
}

[[gnu::weak]] void tcallcandidates::list(bool /*all*/) {}

[[gnu::weak]] void tcallcandidates::find_wrong_para() {
  const tcandidate* c = candlist.get();
  if (!c) return;
  const std::vector<tnode*> actuals = actuals_of(paralist);
  const std::vector<tparavarsym*> formals = visible_paras(c->procdef);
  for (size_t i = 0; i < actuals.size(); ++i) {
    tnode* a = actuals[i];
    if (a->resultdef && formals[i]->vardef && formals[i]->vardef->typ != formaldef &&
        compare_defs(a->resultdef, formals[i]->vardef, a->nodetype) == te_incompatible) {
      incompatibletypes(a->resultdef, formals[i]->vardef);
      return;
    }
  }
}

// completed with htypechk work
[[gnu::weak]] bool valid_for_var(tnode* p, bool /*report_errors*/) { return is_lvalue_kind(p); }

// completed with htypechk work: the usage state and the uninitialised-read messages
[[gnu::weak]] void set_varstate(tnode* /*p*/, tvarstate /*newstate*/, tvarstateflags /*varstateflags*/) {}

// completed with htypechk work
[[gnu::weak]] void make_not_regable(tnode* /*p*/, tregableinfoflags /*how*/) {}

// completed with htypechk work: the search of user operators
[[gnu::weak]] bool isunaryoverloaded(tnodeptr& /*t*/, toverload_check_flags /*ocf*/) { return false; }

}  // namespace zrk
