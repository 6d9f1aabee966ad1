/*
 * Drives the type check and the first pass over one node held in a tnodeptr, replacing the node by
 * whatever its pass returns until one keeps itself. The drivers share global state: codegenerror
 * collects errors, and the position, local switches and verbosity are set from the node before its
 * pass runs. The outer functions save that context and any pending error, run the loop and put
 * them back, so a pass over a child leaves the parent's context as it was. The first pass
 * type-checks an untyped node on its way.
 */
#include "nodes/pass_1.h"

#include "codegen/procinfo.h"
#include "core/comphook.h"
#include "core/globals.h"
#include "core/settings.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// The position, local switches and verbosity in force, saved around a
// node and put back afterwards.
struct tnodecontext {
  tfileposinfo filepos;
  tlocalswitches localswitches;
  int32_t verbosity;

  static tnodecontext current() {
    return {current_filepos, current_settings.localswitches, status.verbosity_mask};
  }
  void restore() const {
    current_filepos = filepos;
    current_settings.localswitches = localswitches;
    status.verbosity_mask = verbosity;
  }
};

// Messages and switch tests inside a pass see the node's own values.
void enter_node(const tnode& n) {
  current_filepos = n.fileinfo;
  current_settings.localswitches = n.localswitches;
  status.verbosity_mask = n.verbosity;
}

// The driver's replacement of a node: the old one is freed with what it
// still owns.
void replace_node(tnodeptr& p, tnodeptr replacement) { p = std::move(replacement); }

// The replacement loop of the type check.
void typecheck_loop(tnodeptr& p, bool& changed) {
  codegenerror = false;
  for (;;) {
    enter_node(*p);
    // Asked before the pass, because replace_node frees the old node and its operands can no
    // longer be looked at; the answer is carried over to the replacement.
    const bool propagated = has_propagated_operand(p.get());
    tnodeptr hp = p->pass_typecheck();
    if (!hp) break;
    changed = true;
    const bool generic = p->flags.contains(nf_generic_para);
    replace_node(p, std::move(hp));
    if (generic) p->flags.include(nf_generic_para);
    if (propagated) mark_propagated(p.get());
    // A replacement that arrives with a type is finished; one without goes round again and is
    // checked as a node of its own.
    if (p->resultdef) break;
  }
  if (codegenerror) {
    p->flags.include(nf_error);
    if (!p->resultdef) p->resultdef = generrordef.get();
  }
}

void typecheck_keep_state(tnodeptr& p, bool& changed) {
  check_stack();
  changed = false;
  if (p->resultdef) {
    if (p->flags.contains(nf_error)) codegenerror = true;
    return;
  }
  // typecheck_loop clears codegenerror at its start, so an error pending from before is kept here
  // and joined in again at the end.
  const bool olderror = codegenerror;
  const tnodecontext saved = tnodecontext::current();
  typecheck_loop(p, changed);
  saved.restore();
  codegenerror = codegenerror || olderror;
}

// Checking code calls helpers of the run-time library.
void note_checking_switches() {
  const tlocalswitches& ls = current_settings.localswitches;
  if (current_procinfo &&
      (ls.contains(ls_check_overflow) || ls.contains(ls_check_range) || ls.contains(ls_check_stack)))
    current_procinfo->flags.include(pi_do_call);
}

// One iteration of the first pass; true when the node was replaced.
bool firstpass_step(tnodeptr& p) {
  note_checking_switches();
  if (!p->resultdef) {
    bool changed = false;
    typecheck_loop(p, changed);
  }
  if (p->flags.contains(nf_error)) return false;
  enter_node(*p);
  const bool propagated = has_propagated_operand(p.get());
  tnodeptr hp = p->pass_1();
  // simplify is asked only when pass_1 gives nothing. A node from either one makes firstpass go
  // round again, unless that node already carries nf_pass1_done.
  if (!hp) hp = p->simplify(true);
  const bool replaced = hp != nullptr;
  if (replaced) replace_node(p, std::move(hp));
  if (replaced && propagated) mark_propagated(p.get());
  if (codegenerror) p->flags.include(nf_error);
  return replaced;
}

}  // namespace

void typecheckpass_untyped(tnodeptr& p) {
  bool changed = false;
  typecheck_keep_state(p, changed);
}

bool do_typecheckpass_changed(tnodeptr& p, bool& changed) {
  codegenerror = false;
  typecheck_keep_state(p, changed);
  return codegenerror;
}

bool do_typecheckpass(tnodeptr& p) {
  bool changed = false;
  return do_typecheckpass_changed(p, changed);
}

void firstpass(tnodeptr& p) {
  check_stack();
  if (p->flags.contains(nf_pass1_done)) return;
  // The failed node is not passed again, but its error is raised anew, so every caller that asks
  // for it learns of the failure.
  if (p->flags.contains(nf_error)) {
    codegenerror = true;
    return;
  }
  const bool olderror = codegenerror;
  const tnodecontext saved = tnodecontext::current();
  codegenerror = false;
  while (firstpass_step(p) && !p->flags.contains(nf_pass1_done)) {
  }
  p->flags.include(nf_pass1_done);
  codegenerror = codegenerror || olderror;
  saved.restore();
}

bool do_firstpass(tnodeptr& p) {
  codegenerror = false;
  firstpass(p);
  return codegenerror;
}

tnodescope::tnodescope(const tnode& n)
    : filepos(current_filepos), localswitches(current_settings.localswitches), verbosity(status.verbosity_mask) {
  // The members have taken the old values by now; entering the node any earlier would save the
  // node's own values instead.
  enter_node(n);
}

tnodescope::~tnodescope() {
  current_filepos = filepos;
  current_settings.localswitches = localswitches;
  status.verbosity_mask = verbosity;
}

}  // namespace zrk
