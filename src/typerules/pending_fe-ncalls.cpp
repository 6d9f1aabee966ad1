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
[[gnu::weak]] void check_ranges(const tfileposinfo& /*location*/, tnode* /*source*/, tdef* /*destdef*/) {}

// completed with htypechk work: the full candidate search and rating; this
// stand-in takes the routines of the symbol whose visible parameter count
// fits, rates each by its worst parameter, and keeps the best.
struct tcallcandidates::tcandidatesstate {
  struct candidate {
    tabstractprocdef* def;
    tequaltype worst;
  };
  std::vector<candidate> list;
  std::vector<tnode*> actuals;  // in source order
};

namespace {

std::vector<tparavarsym*> visible_paras(tabstractprocdef* pd) {
  std::vector<tparavarsym*> r;
  for (tparavarsym* p : items<tparavarsym>(static_cast<TJXObjectList&>(*pd->params)))
    if (!p->varoptions.contains(vo_is_hidden_para)) r.push_back(p);
  return r;
}

}  // namespace

[[gnu::weak]] tcallcandidates::tcallcandidates(tprocsym* sym, TSymtable* /*st*/, tnode* params,
                                               bool /*ignorevisibility*/, bool allowdefaultparas,
                                               bool /*objcidcall*/, bool /*explicitunit*/,
                                               bool /*searchhelpers*/, bool /*anoninherited*/,
                                               TObject* /*spezcontext*/)
    : state_(std::make_unique<tcandidatesstate>()) {
  for (auto* p = static_cast<tcallparanode*>(params); p; p = p->nextpara())
    state_->actuals.insert(state_->actuals.begin(), p->left.get());
  if (!sym) return;
  const size_t n = state_->actuals.size();
  for (tprocdef* pd : items<tprocdef>(sym->procdeflist)) {
    const std::vector<tparavarsym*> formals = visible_paras(pd);
    size_t required = 0;
    for (tparavarsym* f : formals)
      if (!allowdefaultparas || !f->defaultconstsym) ++required;
    if (n > formals.size() || n < required) continue;
    state_->list.push_back({pd, te_exact});
  }
}

[[gnu::weak]] tcallcandidates::~tcallcandidates() = default;

[[gnu::weak]] int32_t tcallcandidates::count() const { return static_cast<int32_t>(state_->list.size()); }

[[gnu::weak]] void tcallcandidates::get_information() {
  for (auto& c : state_->list) {
    const std::vector<tparavarsym*> formals = visible_paras(c.def);
    for (size_t i = 0; i < state_->actuals.size(); ++i) {
      tnode* a = state_->actuals[i];
      tparavarsym* f = formals[i];
      tequaltype eq = te_exact;
      if (a->resultdef && f->vardef && f->vardef->typ != formaldef)
        eq = compare_defs(a->resultdef, f->vardef, a->nodetype);
      if (f->varspez == vs_var || f->varspez == vs_out)
        if (eq < te_equal) eq = te_incompatible;
      if (eq < c.worst) c.worst = eq;
    }
  }
}

[[gnu::weak]] int32_t tcallcandidates::choose_best(tabstractprocdef*& bestpd, bool /*singlevariant*/) {
  bestpd = nullptr;
  tequaltype best = te_incompatible;
  int32_t n = 0;
  for (const auto& c : state_->list) {
    if (c.worst == te_incompatible) continue;
    if (!bestpd || c.worst > best) {
      bestpd = c.def;
      best = c.worst;
      n = 1;
    } else if (c.worst == best) {
      ++n;
    }
  }
  return n;
}

[[gnu::weak]] void tcallcandidates::list(bool /*all*/) {}

[[gnu::weak]] void tcallcandidates::find_wrong_para() {
  if (state_->list.empty()) return;
  const auto& c = state_->list.front();
  const std::vector<tparavarsym*> formals = visible_paras(c.def);
  for (size_t i = 0; i < state_->actuals.size(); ++i) {
    tnode* a = state_->actuals[i];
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
[[gnu::weak]] bool isunaryoverloaded(tnode* /*node*/, toverload_check_flags /*flags*/,
                                     tnodeptr& /*replacement*/) {
  return false;
}

}  // namespace zrk
