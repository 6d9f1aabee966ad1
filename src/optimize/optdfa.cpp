/*
 * Works out which variables and temporaries are live at the statement-level nodes of a routine,
 * and uses that to warn of reads before the first write and to serve the loop optimisations.
 * TDFABuilder links the nodes by successor, numbers the variables, collects what a node reads and
 * writes, and repeats a backward pass until no life set changes. The warnings then walk forward
 * along the same links from the user code, one variable at a time. Both use nf_processing as their
 * visited mark and must clear it when done. dataflow_analysable has to accept a routine before
 * build_dataflow runs, since an unexpected node kind is an internal error.
 */
#include "optimize/optdfa.h"

#include <algorithm>
#include <utility>

#include "codegen/procinfo.h"
#include "core/constexp.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"
#include "optimize/optloop.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"

namespace zrk {

namespace {

tprocdef* current_routine() { return current_procinfo ? current_procinfo->procdef : nullptr; }

// Makes the info when the node has none, so a node not yet computed counts as having nothing live;
// n must not be null.
const tdfaset& life_of(tnode* n) { return n->allocoptinfo()->life; }

// The base of a partial access: the node under subscripts and indexing.
tnode* partial_base(tnode* n) {
  while (n && (n->nodetype == subscriptn || n->nodetype == vecn)) n = cast<tunarynode>(n)->left.get();
  return n;
}

// The walk that collects what a subtree reads and writes.  A write of a
// field or an element of a variable leaves the rest of the variable as it
// was, so it reads and writes the variable (the first-pass flags say only
// that it writes it).
struct tdefusewalk {
  // The sets belong to the caller and are added to, never emptied, so several subtrees can be
  // collected into one pair.
  tdfaset* uses;
  tdfaset* defs;
  TIndexedNodeSet* nodeset;
  // Bases of partial writes met so far, compared by address: another load of the same variable
  // elsewhere in the subtree is judged by its own flags.
  std::vector<const tnode*> partial;
};

// Relies on parents being visited before children: the subscript or index node puts its base in
// partial before the walk reaches the base's load.
foreachnoderesult collectdefuse(tnodeptr& p, void* arg) {
  auto& w = *static_cast<tdefusewalk*>(arg);
  tnode* n = p.get();
  switch (n->nodetype) {
    case subscriptn:
    case vecn: {
      tnode* base = partial_base(n);
      // In r.a[1] := 2 the index node and the subscript node under it lead to the same base r;
      // comparing with the last entry keeps it from being added twice.
      if (base && (base->nodetype == loadn || base->nodetype == temprefn) && base->flags.contains(nf_write) &&
          (w.partial.empty() || w.partial.back() != base))
        w.partial.push_back(base);
      break;
    }
    case loadn:
    case temprefn: {
      // Adding comes first, because the index read next is the node's place in this numbering.
      w.nodeset->add(n);
      const auto e = static_cast<int32_t>(n->optinfo->index);
      const bool partial = std::find(w.partial.begin(), w.partial.end(), n) != w.partial.end();
      // An access that both reads and writes, or a write of a part, needs the old value, so the
      // variable must stay live before the node.
      if (n->flags.contains(nf_modify) || partial) {
        dfasetinclude(*w.uses, e);
        dfasetinclude(*w.defs, e);
      } else if (n->flags.contains(nf_write)) {
        dfasetinclude(*w.defs, e);
      } else {
        dfasetinclude(*w.uses, e);
      }
      break;
    }
    // A temporary made without initial code is not written here, so it gets no entry in defs.
    case tempcreaten: {
      auto* c = cast<ttempcreatenode>(n);
      if (c->tempinfo && c->tempinfo->tempinitcode) {
        w.nodeset->add(n);
        dfasetinclude(*w.defs, static_cast<int32_t>(n->optinfo->index));
      }
      break;
    }
    default: break;
  }
  return walk_continue;
}

// A null subtree, such as a missing condition or exit value, adds nothing.
void collect(tnode* subtree, tdfaset& uses, tdfaset& defs, TIndexedNodeSet& nodeset) {
  if (!subtree) return;
  tdefusewalk w{&uses, &defs, &nodeset, {}};
  foreachnodestatic(pm_node_first, subtree, collectdefuse, &w);
}

// A mark left behind would make the next pass stop at that node and skip its chain.
void clearnodes(std::vector<tnode*>& marked) {
  for (tnode* n : marked) n->flags.exclude(nf_processing);
  marked.clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// The builder

TDFABuilder::~TDFABuilder() = default;

// The exit point stands for what the caller takes from the routine: self for a constructor,
// otherwise the result, or an empty node when there is no result. The successor links must be set
// before the life sets are computed, because computeinfo follows them.
void TDFABuilder::createdfainfo(tnode* root) {
  if (!numbering) numbering = std::make_unique<TIndexedNodeSet>();
  tprocdef* pd = current_routine();
  if (!pd || !pd->result_def || is_void(pd->result_def)) {
    exitpoint = cnothingnode.create();
    exitpoint->allocoptinfo();
  } else {
    exitpoint = pd->routine_kind == potype_constructor ? load_self_node() : load_result_node();
    toptinfo* info = exitpoint->allocoptinfo();
    collect(exitpoint.get(), info->uses, info->defs, *numbering);
    // Whatever is handed back is live at the end, and from here that spreads backward to the
    // statements that lead here.
    info->life = info->uses;
  }
  // The reads at the routine's end are reported at its end.
  if (current_procinfo) exitpoint->fileinfo = current_procinfo->exit_position;
  setnodesucessors(root, exitpoint.get());
  createlifeinfo(root, *numbering);
}

// A rebuild starts a new numbering, so the old sets would hold numbers that now mean other
// variables. They must be emptied, as fillsets leaves filled sets alone and plainlife adds to the
// previous life.
void TDFABuilder::resetdfainfo(tnode* root) {
  numbering.reset();
  exitpoint.reset();
  if (!root) return;
  foreachnodestatic(
      pm_node_first, root,
      [](tnodeptr& n, void*) {
        if (toptinfo* info = n->optinfo.get()) {
          info->life.clear();
          info->defs.clear();
          info->uses.clear();
          info->defsum.clear();
        }
        return walk_continue;
      },
      nullptr);
}

// One backward pass is not enough for loops, since a body can be computed before the life at the
// loop's start is complete. The whole tree is therefore passed over again until a pass changes
// nothing.
void TDFABuilder::createlifeinfo(tnode* root, TIndexedNodeSet& nodeset) {
  nodeset_ = &nodeset;
  do {
    changed_ = false;
    computeinfo(root);
    clearnodes(marked_);
    if (exitpoint) exitpoint->flags.exclude(nf_processing);
  } while (changed_);
  nodeset_ = nullptr;
}

// The contents of l are moved out, so the caller must not use l afterwards. A difference from the
// stored set asks for another pass.
void TDFABuilder::updatelife(tnode* n, tdfaset& l) {
  toptinfo* info = n->allocoptinfo();
  if (dfasetnotequal(l, info->life)) changed_ = true;
  info->life = std::move(l);
}

// Live before a node is what is live after it, less what it writes, plus what it reads. With {1,2}
// live at the successor, defs {1} and uses {3}, the result is {2,3}. Reads are added last, so x :=
// x + 1 keeps x live before it.
void TDFABuilder::plainlife(tnode* n) {
  toptinfo* info = n->allocoptinfo();
  tdfaset l;
  if (n->successor) {
    dfasetdiff(l, life_of(n->successor), info->defs);
    dfasetincludeset(l, info->uses);
  } else {
    l = info->uses;
  }
  // The earlier life is kept, so the set can only grow from pass to pass, which is what lets the
  // repetition end.
  dfasetincludeset(l, info->life);
  updatelife(n, l);
}

// The reads and writes do not change between passes, so they are collected once. For a compound
// statement the caller passes just the controlling expression, so that the accesses of the
// branches stay with their own nodes.
void TDFABuilder::fillsets(tnode* n, tnode* subtree) {
  toptinfo* info = n->allocoptinfo();
  if (info->defs.empty() && info->uses.empty()) collect(subtree, info->uses, info->defs, *nodeset_);
}

// A node is computed after the nodes that follow it.  The chain of
// successors is followed in a loop (not one call per statement), marking
// each node as the recursive order would, and the nodes are then computed
// from the last back to the first.
void TDFABuilder::computeinfo(tnode* n) {
  check_stack();
  std::vector<tnode*> chain;
  while (n) {
    n->allocoptinfo();
    // A marked node has been computed in this pass or is being computed further up. The end of a
    // loop body meets its own loop this way; the life stored there is used as it stands, and a
    // later pass picks up any change.
    if (n->flags.contains(nf_processing)) break;
    n->flags.include(nf_processing);
    marked_.push_back(n);
    chain.push_back(n);
    n = n->successor;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) computeaction(*it);
}

void TDFABuilder::computeaction(tnode* n) {
  switch (n->nodetype) {
    case assignn:
    case loadn:
    case derefn:
    case typeconvn:
    case temprefn:
    case calln:
    case inlinen:
    case asn:
      fillsets(n, n);
      plainlife(n);
      break;
    case tempcreaten:
      // The initial value of a temporary is read where it is made.
      if (cast<ttempcreatenode>(n)->tempinfo && cast<ttempcreatenode>(n)->tempinfo->tempinitcode) fillsets(n, n);
      plainlife(n);
      break;
    case breakn:
    case continuen:
    case goton:
    case tempdeleten:
    case nothingn:
    case labeln:
      plainlife(n);
      break;
    case blockn: {
      computeinfo(cast<tblocknode>(n)->left.get());
      // A block reads and writes nothing itself, so what its successor needs is passed on
      // unchanged.
      tdfaset l = n->optinfo->life;
      if (n->successor) dfasetincludeset(l, life_of(n->successor));
      updatelife(n, l);
      break;
    }
    case statementn: {
      tnode* inner = cast<tstatementnode>(n)->left.get();
      computeinfo(inner);
      // Copied without setting changed_, because a change of the inner node's life has already
      // been noted there.
      if (inner) n->optinfo->life = inner->optinfo->life;
      break;
    }
    case ifn: {
      auto* i = cast<tifnode>(n);
      fillsets(n, i->left.get());
      computeinfo(i->right.get());
      computeinfo(i->third.get());
      // Without an else branch a false condition goes straight on to the successor, so the life
      // there counts as well. With one, the successor's needs arrive through the branch's own
      // chain.
      tdfaset l = n->optinfo->life;
      if (i->right) dfasetincludeset(l, life_of(i->right.get()));
      if (i->third)
        dfasetincludeset(l, life_of(i->third.get()));
      else if (n->successor)
        dfasetincludeset(l, life_of(n->successor));
      // Writes go out before reads come in, so a variable that the condition both reads and writes
      // is live before the statement.
      dfasetexcludeset(l, n->optinfo->defs);
      dfasetincludeset(l, n->optinfo->uses);
      updatelife(n, l);
      break;
    }
    case whilerepeatn: computeloop(n); break;
    case forn: computefor(n); break;
    case exitn: computeexit(n); break;
    case casen: computecase(n); break;
    default: internalerror(2007050502);
  }
}

void TDFABuilder::computeloop(tnode* n) {
  auto* w = cast<twhilerepeatnode>(n);
  fillsets(n, w->left.get());
  toptinfo* info = n->optinfo.get();
  // l becomes what is live at the test. A loop with nothing after it ends the routine, so the exit
  // point stands in for the successor.
  tdfaset l;
  if (n->successor)
    dfasetdiff(l, life_of(n->successor), info->defs);
  else if (exitpoint)
    dfasetdiff(l, life_of(exitpoint.get()), info->defs);
  if (!w->loopflags.contains(lf_test_at_begin)) dfasetincludeset(l, info->uses);
  dfasetincludeset(l, info->life);
  // The body ends at the loop's test, where l is live.
  tdfaset saved = std::move(info->life);
  // The body's last node has this loop as successor and reads its life, so l is put there while
  // the body is computed. In repeat s := s + 1 until s > 9 the test reads s; with s in l, the
  // assignment sees that its value is still needed. The saved set is put back so that updatelife
  // compares with the real earlier life.
  info->life = std::move(l);
  computeinfo(w->right.get());
  info->life = std::move(saved);
  tdfaset body = w->right ? life_of(w->right.get()) : tdfaset();
  if (w->loopflags.contains(lf_test_at_begin)) dfasetincludeset(body, info->uses);
  updatelife(n, body);
}

namespace {

// The loop variable's final value may be left undefined only when no
// other routine can see it: a local or a value parameter of this routine,
// its address never taken and no nested routine reaching it.
bool loopvar_private(const tnode* loopvar) {
  const auto* ld = dyn_cast_or_null<tloadnode>(loopvar);
  if (!ld || !ld->symtableentry) return false;
  const auto* vs = dyn_cast<tabstractvarsym>(ld->symtableentry);
  const tprocdef* pd = current_routine();
  if (!vs || !pd || vs->get_addr_taken() || vs->get_different_scope()) return false;
  if (vs->owner == pd->local_table && isa<tlocalvarsym>(vs)) return true;
  return vs->owner == pd->param_table.get() && isa<tparavarsym>(vs) && vs->varspez == vs_value;
}

}  // namespace

void TDFABuilder::computefor(tnode* n) {
  auto* f = cast<tfornode>(n);
  toptinfo* info = n->allocoptinfo();
  tnode* iteration = f->loopiteration.get();
  // Made before the body is computed, as the body may lead to this node. Its life is filled in
  // below, after the body, and reaches the body on the next pass.
  if (iteration) iteration->allocoptinfo();
  // The loop variable and both bounds belong to the loop node itself; the accesses of the body are
  // left to the body's nodes.
  if (info->defs.empty() && info->uses.empty()) {
    collect(f->left.get(), info->uses, info->defs, *nodeset_);
    collect(f->right.get(), info->uses, info->defs, *nodeset_);
    collect(f->third.get(), info->uses, info->defs, *nodeset_);
  }
  computeinfo(f->fourth.get());
  tnode* var = f->left.get();
  const bool numbered = var && var->optinfo;
  const auto varnr = numbered ? static_cast<int32_t>(var->optinfo->index) : 0;
  const bool needed = numbered && n->successor && dfasetin(life_of(n->successor), varnr);
  if (!needed && loopvar_private(var)) f->loopflags.include(lf_loopvar_free_after);
  const tdfaset empty;
  const tdfaset& body = f->fourth ? life_of(f->fourth.get()) : empty;
  if (iteration) {
    // From the end of one round control goes to the next round or out of the loop, and stepping
    // the variable reads it, so all three needs are joined.
    tdfaset l = body;
    if (n->successor) dfasetincludeset(l, life_of(n->successor));
    if (numbered) dfasetinclude(l, varnr);
    updatelife(iteration, l);
  }
  tdfaset l = body;
  const bool constbounds = f->right && f->third && f->right->nodetype == ordconstn && f->third->nodetype == ordconstn;
  // With bounds known only at run time the body may run zero times, so whatever the successor
  // reads must be live before the loop too.
  if (!constbounds && n->successor) dfasetincludeset(l, life_of(n->successor));
  // The loop sets its variable before the body reads it, so the need for it ends here. It comes
  // back with the uses when a bound reads it: in for i := i to 10 the old i is live before the
  // loop.
  if (numbered) dfasetexclude(l, varnr);
  dfasetincludeset(l, info->uses);
  updatelife(n, l);
}

void TDFABuilder::computeexit(tnode* n) {
  tprocdef* pd = current_routine();
  if (!pd || !pd->result_def || is_void(pd->result_def)) return;
  toptinfo* info = n->allocoptinfo();
  // Once the sets are filled, later passes leave the exit's life as it is.
  if (!info->defs.empty() || !info->uses.empty()) return;
  auto* e = cast<texitnode>(n);
  if (e->left) {
    info->defs = exitpoint->allocoptinfo()->defs;
    collect(e->left.get(), info->uses, info->defs, *nodeset_);
    plainlife(n);
  } else {
    // A bare exit hands back the result as it stands, so it reads what the exit point reads, and
    // nothing else is live there. exitaction depends on that.
    info->uses = exitpoint->allocoptinfo()->uses;
    info->life = info->uses;
    // The life is set here without updatelife, so the further pass has to be asked for by hand.
    changed_ = true;
  }
}

void TDFABuilder::computecase(tnode* n) {
  auto* c = cast<tcasenode>(n);
  fillsets(n, c->left.get());
  for (auto& b : c->blocks)
    if (b) computeinfo(b->statement.get());
  computeinfo(c->elseblock.get());
  tdfaset l = n->optinfo->life;
  for (auto& b : c->blocks)
    if (b && b->statement) dfasetincludeset(l, life_of(b->statement.get()));
  // An else block takes the values that no label matches, so the successor is then reached through
  // the chains of the blocks.
  if (c->elseblock) {
    dfasetincludeset(l, life_of(c->elseblock.get()));
  } else if (n->successor) {
    const tdef* sel = c->left ? c->left->resultdef : nullptr;
    bool partial = true;
    if (sel && is_ordinal(sel)) {
      Tconstexprint lo, hi;
      getrange(sel, lo, hi);
      partial = c->getlabelcoverage() < (hi - lo).uvalue;
    }
    if (partial) dfasetincludeset(l, life_of(n->successor));
  }
  dfasetincludeset(l, n->optinfo->uses);
  updatelife(n, l);
}

// ---------------------------------------------------------------------------
// Uninitialised-use warnings

namespace {

// The state of the search for one target. warned keeps a source position from being reported
// twice, and marked remembers the nodes whose nf_processing flag must be cleared afterwards.
struct TSearchNodeInfo {
  tnode* target = nullptr;
  int32_t targetnr = 0;
  std::vector<tfileposinfo> warned;
  // A write of a part of the variable was met in the expression searched.
  bool partwritten = false;
  std::vector<tnode*> marked;

  bool iswarned(const tfileposinfo& p) const {
    return std::find(warned.begin(), warned.end(), p) != warned.end();
  }
};

// Whether reads of the symbol before its first write are reported: the
// routine's own locals, out parameters and result.  A variable that a
// nested routine reaches may be set where the analysis does not see it,
// and is not reported.
bool iswarncandidate(const tsym* sym) {
  const auto* vs = dyn_cast_or_null<tabstractvarsym>(sym);
  const tprocdef* pd = current_routine();
  if (!vs || !pd || !vs->owner || vs->varoptions.contains(vo_is_external)) return false;
  // Hidden variables of the compiler other than the result are never
  // reported.
  if (!vs->varoptions.contains(vo_is_funcret) && !vs->getrealname().empty() && vs->getrealname()[0] == '$')
    return false;
  if (vs->get_different_scope()) return false;
  // A static variable of the routine keeps its value from call to call.
  if (vs->typ == staticvarsym) return false;
  const TSymtable* para = pd->param_table.get();
  if (vs->owner == pd->local_table) return true;
  if (vs->owner == para && isa<tparavarsym>(vs) && vs->varspez == vs_out) return true;
  // The level comparison keeps out the result of an enclosing routine.
  return vs->varoptions.contains(vo_is_funcret) && para && vs->owner->level == para->level;
}

// A modify access such as x += 1 counts as a read even when the write flag is set as well.
bool reads(const tnode* n) { return n->flags.contains(nf_modify) || !n->flags.contains(nf_write); }

bool has_initial_value(const tsym* sym) {
  const auto* nv = dyn_cast<tabstractnormalvarsym>(sym);
  return nv && nv->defaultconstsym;
}

bool managed(const tdef* d) { return d && d->needs_inittable(); }

void report_result(const tfileposinfo& pos, const tdef* def) {
  messagepos(pos, managed(def) ? sym_w_functionresultvariable2 : sym_w_functionresultvariable);
}

foreachnoderesult findread(tnodeptr& p, void* arg);

// True means that the path needs no further search, not that a message was given: an out argument
// also ends it, without a warning.
bool walkread(tnode* n, TSearchNodeInfo& info) {
  if (!n) return false;
  return foreachnodestatic(pm_node_first, n, findread, &info);
}

foreachnoderesult findread_load(tloadnode* ld, TSearchNodeInfo& info) {
  tsym* sym = ld->symtableentry;
  if (!sym || (sym->typ != staticvarsym && sym->typ != localvarsym && sym->typ != paravarsym)) return walk_continue;
  if (!ld->isequal(info.target) || !reads(ld) || !iswarncandidate(sym)) return walk_continue;
  const auto* vs = cast<tabstractvarsym>(sym);
  // The result has its own messages and is tested before the initial-value check. One already
  // reported at this position falls through and is turned away by the next condition.
  if (vs->varoptions.contains(vo_is_funcret) && !info.iswarned(ld->fileinfo)) {
    report_result(ld->fileinfo, vs->vardef);
    info.warned.push_back(ld->fileinfo);
    return walk_true_skip_children;
  }
  if (has_initial_value(sym) || info.iswarned(ld->fileinfo)) return walk_continue;
  uninitializedvariablemessage(ld->fileinfo, true, sym->typ == localvarsym, managed(vs->vardef),
                               sym->getrealname());
  info.warned.push_back(ld->fileinfo);
  return walk_true_skip_children;
}

tnode* strip_access(tnode* t, bool typeconvs) {
  while (t && (t->nodetype == subscriptn || t->nodetype == vecn || (typeconvs && t->nodetype == typeconvn)))
    t = cast<tunarynode>(t)->left.get();
  return t;
}

bool object_without_virtuals_or_record(const tdef* d) {
  if (!d) return false;
  if (d->typ == recorddef) return true;
  const auto* od = dyn_cast<tobjectdef>(d);
  return od && is_object(od) && !od->object_options.contains(oo_has_virtual_methods);
}

foreachnoderesult findread_call(tcallnode* c, TSearchNodeInfo& info) {
  tnode* mp = c->methodpointer.get();
  // A method called through a type name has no instance variable that could be uninitialised.
  if (!mp || mp->nodetype == typen) return walk_continue;
  tnodeptr* tp = &c->methodpointer;
  while (*tp && ((*tp)->nodetype == subscriptn || (*tp)->nodetype == vecn)) tp = &cast<tunarynode>(tp->get())->left;
  if (!*tp) return walk_continue;
  tnode* t = actualtargetnode(*tp).get();
  const auto* pd = dyn_cast_or_null<tprocdef>(c->calldef);
  const bool ctor = pd && pd->routine_kind == potype_constructor;
  if (!ctor && !(t && t->isequal(info.target) && object_without_virtuals_or_record(mp->resultdef)))
    return walk_continue;
  // The call sets the variable up.
  if (t) info.warned.push_back(t->fileinfo);
  // The walk will not enter the call's children, so the arguments are searched here; the second
  // list is searched when the first gave no hit. The instance is left out, because its load would
  // otherwise be taken for a read of an unset variable.
  if (!walkread(c->left.get(), info)) walkread(c->right.get(), info);
  return walk_true_skip_children;
}

// Passing the target by var is reported, as the routine called may read it. Passing it by out
// gives no message, since it hands over no value. Either way the variable counts as set afterwards
// and the search ends. Other parameter modes fall through, and the load inside is judged as an
// ordinary read.
foreachnoderesult findread_para(tcallparanode* cp, TSearchNodeInfo& info) {
  const tparavarsym* formal = cp->formalpara;
  if (!formal || (formal->varspez != vs_var && formal->varspez != vs_out)) return walk_continue;
  tnode* t = strip_access(cp->left.get(), true);
  auto* ld = dyn_cast_or_null<tloadnode>(t);
  if (!ld || info.iswarned(ld->fileinfo) || !iswarncandidate(ld->symtableentry) || !ld->isequal(info.target))
    return walk_continue;
  if (formal->varspez == vs_var)
    uninitializedvariablemessage(ld->fileinfo, false, ld->symtable && ld->symtable->kind == local_table,
                                 managed(ld->resultdef), ld->symtableentry->getrealname());
  info.warned.push_back(ld->fileinfo);
  return walk_true_skip_children;
}

foreachnoderesult findread(tnodeptr& p, void* arg) {
  auto& info = *static_cast<TSearchNodeInfo*>(arg);
  tnode* n = p.get();
  switch (n->nodetype) {
    case loadn: return findread_load(cast<tloadnode>(n), info);
    case subscriptn:
    case vecn: {
      // A write of a part sets the variable as far as the search goes.
      tnode* base = partial_base(n);
      if (base && base->nodetype == loadn && !reads(base) && base->isequal(info.target)) info.partwritten = true;
      return walk_continue;
    }
    case addrn: {
      // Taking the address reads nothing.
      tnode* t = strip_access(cast<tunarynode>(n)->left.get(), true);
      return t && t->nodetype == loadn && t->isequal(info.target) ? walk_skip_children : walk_continue;
    }
    case andn:
    case orn: {
      auto* b = cast<tbinarynode>(n);
      // The operands are searched here, left before right, and a hit in the left one hides the
      // right one. Skipping the children then keeps them from being walked again.
      if (walkread(b->left.get(), info) || walkread(b->right.get(), info)) return walk_true_skip_children;
      return walk_skip_children;
    }
    case calln: return findread_call(cast<tcallnode>(n), info);
    case callparan: return findread_para(cast<tcallparanode>(n), info);
    default: return walk_continue;
  }
}

class tsearch {
 public:
  explicit tsearch(TSearchNodeInfo& info) : info_(info) {}
  bool checkpath(tnode* n);

 private:
  // The walk is skipped when the node's own sets do not mention the target. partwritten is cleared
  // on both sides of the walk so that one expression's result cannot leak into another's. A
  // partial write ends the path just as a reported read does.
  bool searchexpression(tnode* e, bool touches) {
    if (!touches || !e) return false;
    info_.partwritten = false;
    const bool found = walkread(e, info_);
    const bool written = info_.partwritten;
    info_.partwritten = false;
    return found || written;
  }
  bool exitaction(texitnode* e, bool touches);
  TSearchNodeInfo& info_;
};

// Reaching a bare exit here means that the target is the result: checkpath goes no further than
// nodes where the target is live, and at a bare exit nothing but the result is. An exit with a
// value sets the result, so it gets no report. The answer is false so that other paths are still
// searched.
bool tsearch::exitaction(texitnode* e, bool touches) {
  if (searchexpression(e->left.get(), touches)) return true;
  const tprocdef* pd = current_routine();
  if (!pd || !pd->result_def || is_void(pd->result_def) || e->left) return false;
  if (pd->routine_kind == potype_constructor || pd->routine_kind == potype_class_constructor) return false;
  report_result(e->fileinfo, pd->result_def);
  info_.warned.push_back(e->fileinfo);
  return false;
}

// The path from n, along the successors, to the first read of the target;
// a block, a statement and a label go on to their first node, which is
// also their successor, in the same loop.
bool tsearch::checkpath(tnode* n) {
  check_stack();
  for (;;) {
    // The mark is not removed between branches, so code where two branches meet is searched once,
    // and a loop cannot be followed for ever.
    if (!n || n->flags.contains(nf_processing)) return false;
    n->flags.include(nf_processing);
    info_.marked.push_back(n);
    // Where the target is not live, it is written in full before any read, or never read again.
    // After x := 1, for instance, the path is dropped before the assignment if nothing earlier
    // needs x.
    if (!n->optinfo || !dfasetin(n->optinfo->life, info_.targetnr)) return false;
    const bool touches = n->nodetype != blockn && n->nodetype != statementn &&
                         (dfasetin(n->optinfo->uses, info_.targetnr) || dfasetin(n->optinfo->defs, info_.targetnr));
    bool found = false;
    tnode* first = nullptr;  // the child that the node goes on with
    switch (n->nodetype) {
      case assignn:
      case loadn:
      case typeconvn:
      case calln:
      case inlinen:
      case tempcreaten:
      case temprefn:
      case tempdeleten:
        found = searchexpression(n, touches);
        break;
      case blockn: first = cast<tblocknode>(n)->left.get(); break;
      case statementn: first = cast<tstatementnode>(n)->left.get(); break;
      case labeln: first = cast<tlabelnode>(n)->left.get(); break;
      case ifn: {
        auto* i = cast<tifnode>(n);
        // The || chain follows the order of execution and stops at the first hit: a read in the
        // condition leaves both branches unsearched.
        found = searchexpression(i->left.get(), touches) || checkpath(i->right.get()) || checkpath(i->third.get());
        break;
      }
      case whilerepeatn: {
        auto* w = cast<twhilerepeatnode>(n);
        found = searchexpression(w->left.get(), touches) || checkpath(w->right.get());
        break;
      }
      // The loop variable itself is not searched, since the loop writes it; the bounds are
      // evaluated before the body, so they come first.
      case forn: {
        auto* f = cast<tfornode>(n);
        found = searchexpression(f->right.get(), touches);
        found = found || searchexpression(f->third.get(), touches);
        found = found || checkpath(f->fourth.get());
        break;
      }
      case casen: {
        auto* c = cast<tcasenode>(n);
        found = searchexpression(c->left.get(), touches);
        for (auto& b : c->blocks)
          if (!found && b) found = checkpath(b->statement.get());
        found = found || checkpath(c->elseblock.get());
        break;
      }
      case exitn: found = exitaction(cast<texitnode>(n), touches); break;
      case breakn:
      case continuen:
      case goton:
      case nothingn:
        break;
      default: internalerror(2013111301);
    }
    if (found) return true;
    if (first) {
      // When the successor is not the first child, the child's chain is searched by a call of its
      // own, and the path then goes on at the successor.
      if (n->successor != first) {
        if (checkpath(first)) return true;
      } else {
        n = first;
        continue;
      }
    }
    n = n->successor;
  }
}

// Starting at the marked node leaves out nodes that come before it; without a mark the whole body
// is searched.
tnode* find_usercode(tnode* code) {
  tnode* found = nullptr;
  foreachnodestatic(
      pm_node_first, code,
      [](tnodeptr& n, void* arg) {
        if (!n->flags.contains(nf_usercode_entry)) return walk_continue;
        *static_cast<tnode**>(arg) = n.get();
        return walk_true_skip_children;
      },
      &found);
  return found ? found : code;
}

// Parameters that are set on entry: var parameters (other than the
// result), self, the parent frame, high bounds and the result alias.
bool set_on_entry(const tnode* n) {
  const auto* ld = dyn_cast<tloadnode>(n);
  if (!ld) return false;
  const auto* ps = dyn_cast_or_null<tparavarsym>(ld->symtableentry);
  if (!ps) return false;
  if (ps->varspez == vs_var && !ps->varoptions.contains(vo_is_funcret)) return true;
  return ps->varoptions.contains(vo_is_self) || ps->varoptions.contains(vo_is_parentfp) ||
         ps->varoptions.contains(vo_is_high_para) || ps->varoptions.contains(vo_is_result);
}

// Only the routine's own locals, out parameters and result can be
// reported; the others need no search.
bool may_report(const tnode* n) {
  const auto* ld = dyn_cast<tloadnode>(n);
  return ld && iswarncandidate(ld->symtableentry);
}

// A variable live where the user code starts is read on some path before it is fully written. Just
// those numbers are searched, which spares a walk of the routine for the others. The walk itself
// finds the position to report.
void warn_uninitialised(tnode* code, TDFABuilder& dfa) {
  tnode* usercode = find_usercode(code);
  if (!usercode->optinfo || !dfa.numbering) return;
  const tdfaset life = usercode->optinfo->life;
  for (int32_t i = 0; i < dfa.numbering->count(); ++i) {
    if (!dfasetin(life, i)) continue;
    tnode* target = dfa.numbering->at<tnode>(i);
    if (set_on_entry(target) || !may_report(target)) continue;
    checkandwarn(usercode, target);
  }
}

// The statement-level kinds the analysis handles; a routine with any
// other (exception blocks, raise, assembler) is not analysed.  For a
// statement whose node gets no successor of its own the life sets would
// not reach past it, so such kinds keep the routine away too.
bool analysable(tnode* n) {
  // An empty branch or body is accepted: the loop ends on null and the answer is true.
  check_stack();
  while (n) {
    switch (n->nodetype) {
      case assignn: case loadn: case inlinen: case calln: case tempcreaten: case tempdeleten: case nothingn:
      case breakn: case continuen: case exitn:
        return true;
      // Without its label node the jump has no known place to go on, so no successor could be
      // given.
      case goton: return cast<tgotonode>(n)->labelnode != nullptr;
      case blockn: n = cast<tblocknode>(n)->left.get(); break;
      case labeln: n = cast<tlabelnode>(n)->left.get(); break;
      case statementn:
        // The statement list is followed in a loop, so a long routine does not need one nested
        // call per statement.
        for (auto* s = cast<tstatementnode>(n); s; s = cast_or_null<tstatementnode>(s->right.get()))
          if (s->left && !analysable(s->left.get())) return false;
        return true;
      case ifn: {
        auto* i = cast<tifnode>(n);
        return analysable(i->right.get()) && analysable(i->third.get());
      }
      case whilerepeatn: n = cast<twhilerepeatnode>(n)->right.get(); break;
      case forn: n = cast<tfornode>(n)->fourth.get(); break;
      case casen: {
        auto* c = cast<tcasenode>(n);
        for (auto& b : c->blocks)
          if (b && !analysable(b->statement.get())) return false;
        return analysable(c->elseblock.get());
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

// A target without info has no number to look up. The flags are cleared at the end because the
// next target's search, and any later rebuild of the sets, would otherwise stop at them.
void checkandwarn(tnode* code, tnode* target) {
  if (!target->optinfo) return;
  TSearchNodeInfo info;
  info.target = target;
  info.targetnr = static_cast<int32_t>(target->optinfo->index);
  tsearch search(info);
  search.checkpath(code);
  for (tnode* n : info.marked) n->flags.exclude(nf_processing);
}

bool dataflow_analysable(const tcgprocinfo& pi) {
  return pi.code && !pi.flags.contains(pi_has_assembler_block) && !pi.flags.contains(pi_uses_exceptions) &&
         analysable(pi.code.get());
}

// The nodes must not hold sets from another numbering, as the new builder would keep them. The
// builder is handed over when its sets are complete, and the flag then tells other passes, such as
// dead-store elimination, that they may rely on them.
void build_dataflow(tcgprocinfo& pi) {
  auto builder = std::make_unique<TDFABuilder>();
  builder->createdfainfo(pi.code.get());
  pi.dfabuilder = std::move(builder);
  pi.flags.include(pi_dfa_available);
}

namespace {

// Null when the routine has no builder, or one of another type; the callers then do nothing.
TDFABuilder* dataflow_of(tcgprocinfo& pi) { return dynamic_cast<TDFABuilder*>(pi.dfabuilder.get()); }

}  // namespace

void optimize_dataflow_loops(tcgprocinfo& pi) {
  TDFABuilder* b = dataflow_of(pi);
  if (!b) return;
  // The loop optimisations read the sets of the for loops here; the sets
  // are made again for the while form.
  const bool counted = optimizeforloop(pi.code);
  // The conversion stands first so that it runs even when counted is already true; the other way
  // round, || would skip it. After either change the sets no longer fit the tree, and the reset
  // must come before the rebuild so that no old numbers survive.
  if (convertforloops(pi.code) || counted) {
    b->resetdfainfo(pi.code.get());
    b->createdfainfo(pi.code.get());
  }
}

void report_uninitialised(tcgprocinfo& pi) {
  if (TDFABuilder* b = dataflow_of(pi)) warn_uninitialised(pi.code.get(), *b);
}

}  // namespace zrk
