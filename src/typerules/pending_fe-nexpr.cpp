// Stand-in bodies of assignability and variable usage, for the node tree
// until the type rules' own land.
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"

namespace zrk {

namespace {

bool is_var_sym(const tsym* s) {
  return s->typ == staticvarsym || s->typ == localvarsym || s->typ == paravarsym || s->typ == absolutevarsym;
}

// The load node at the bottom of field, index, conversion and
// dereference accesses, or none.
tloadnode* base_load(tnode* p) {
  while (p) {
    switch (p->nodetype) {
      case subscriptn:
      case vecn:
      case typeconvn: p = static_cast<tunarynode*>(p)->left.get(); break;
      case loadn: return static_cast<tloadnode*>(p);
      default: return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

void set_varstate(tnode* p, tvarstate newstate, tvarstateflags varstateflags) {
  // completed with htypechk work: the walk through the access kinds, the
  // transition table and the uninitialised-read reports
  if (newstate == vs_read && !varstateflags.contains(vuf_needs_value)) newstate = vs_referred_not_inited;
  tloadnode* l = base_load(p);
  if (!l || !is_var_sym(l->symtableentry) || l->symtableentry->typ == absolutevarsym) return;
  auto* v = static_cast<tabstractvarsym*>(l->symtableentry);
  if (newstate == vs_written && (v->varstate == vs_read || v->varstate == vs_readwritten))
    v->varstate = vs_readwritten;
  else if (newstate == vs_read && (v->varstate == vs_written || v->varstate == vs_readwritten))
    v->varstate = vs_readwritten;
  else if (v->varstate < newstate)
    v->varstate = newstate;
}

void make_not_regable(tnode* p, tregableinfoflags how) {
  // completed with htypechk work: the rules per node kind and register kind
  tloadnode* l = base_load(p);
  if (!l || !is_var_sym(l->symtableentry) || l->symtableentry->typ == absolutevarsym) return;
  auto* v = static_cast<tabstractvarsym*>(l->symtableentry);
  v->varregable = vr_none;
  if (how.contains(rgi_different_scope)) v->set_different_scope(true);
  if (how.contains(rgi_addr_taken)) v->set_addr_taken(true);
}

void set_unique(tnode* p) {
  // completed with htypechk work: the unique mark through conversions
  if (p && p->nodetype == vecn) p->flags.include(nf_callunique);
}

bool valid_for_assignment(tnode* p, bool report) {
  // completed with htypechk work: properties, constants, loop counters and
  // the messages of each refused target
  tnode* hp = p;
  while (hp) {
    switch (hp->nodetype) {
      case subscriptn:
      case vecn:
      case typeconvn: hp = static_cast<tunarynode*>(hp)->left.get(); continue;
      case derefn:
      case temprefn: return true;
      case loadn: {
        auto* l = static_cast<tloadnode*>(hp);
        if (is_var_sym(l->symtableentry)) {
          auto* v = static_cast<tabstractvarsym*>(l->symtableentry);
          if (v->varspez != vs_const || l->loadflags.contains(loadnf_isinternal_ignoreconst)) return true;
        }
        break;
      }
      default: break;
    }
    break;
  }
  if (report) cgmessage(type_e_variableidentifier);
  return false;
}

bool valid_for_var(tnode* p, bool report) { return valid_for_assignment(p, report); }

bool valid_for_addr(tnode* p, bool report) {
  // completed with htypechk work: constants and routines
  tnode* hp = p;
  while (hp && (hp->nodetype == subscriptn || hp->nodetype == vecn || hp->nodetype == typeconvn))
    hp = static_cast<tunarynode*>(hp)->left.get();
  const bool ok = hp && (hp->nodetype == loadn || hp->nodetype == derefn || hp->nodetype == temprefn);
  if (!ok && report) cgmessage(type_e_variableidentifier);
  return ok;
}

namespace {

bool is_range_checked_kind(const tdef* d) { return (is_ordinal(d) || is_fpu(d)) && !is_boolean(d); }

}  // namespace

void check_ranges(const tfileposinfo& location, tnode* source, tdef* todef) {
  // completed with htypechk work
  if (!current_settings.localswitches.contains(ls_check_possible_overflow) || !todef) return;
  tdef* fromdef = source->resultdef;
  if (!is_range_checked_kind(todef) || !is_range_checked_kind(fromdef)) return;
  if (source->nodetype == realconstn || source->nodetype == ordconstn) return;
  const bool bothextended = is_extended(todef) && is_extended(fromdef);
  const bool smaller = todef->size() < fromdef->size() && !bothextended;
  const bool outside = !is_fpu(todef) && !is_fpu(fromdef) && !is_in_limit(fromdef, todef);
  if (!smaller && !outside) return;
  messagepos(location, current_settings.localswitches.contains(ls_check_range) ? type_w_typesizemismatchpossible
                                                                               : type_h_typesizemismatchpossible);
}

}  // namespace zrk
