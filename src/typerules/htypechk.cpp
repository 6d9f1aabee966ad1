/*
 * Answers two kinds of question for the type check of expression nodes: what a node may be used
 * for, and which routine a call or operator means. Walks from a node down to its variable record
 * reads and writes, take away register use, or decide whether it can be assigned, passed by
 * reference or have its address taken. Calls build a tcallcandidates list in its constructor;
 * get_information must then rate it before choose_best narrows it to one routine. Operator nodes
 * are first tested for a built-in meaning, then mapped to a token and resolved through the same
 * candidate list, and the result is handed back as a replacement node. The compiler state in
 * current_settings, current_procinfo, current_structdef and symtablestack steers all of it.
 */
#include "typerules/htypechk.h"

#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nshortlist.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"

namespace zrk {

// Null until a hook is assigned. maybe_specialize tests it before the call, and while it is null
// each candidate that comes with a specialization context is dropped.
tspecializecandidateproc specialize_call_candidate = nullptr;
tchosenspecializationproc chosen_specialization = nullptr;

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// Null while current_procinfo is null, so the callers here test the result before they use it.
tprocdef* current_procdef() { return current_procinfo ? current_procinfo->procdef : nullptr; }

// A true result makes the cast to tabstractvarsym valid for the callers. Absolute variables are
// left out, so they get no usage state and no register marking from the walks below; load_step
// lists them on its own.
bool is_var_sym(const tsym* s) {
  return s->typ == staticvarsym || s->typ == localvarsym || s->typ == paravarsym;
}

// Relies on the six comparison kinds standing together in tnodetype, with ltn first and unequaln
// last.
bool is_comparison(tnodetype nt) { return nt >= ltn && nt <= unequaln; }

// Clearing the lowest set bit leaves 0 only for a power of two: 4 & 3 is 0, 6 & 5 is 4. Zero
// counts as no power, which matters to callers that divide a bit size by 8: a 5-bit value gives 0
// bytes and so fails.
bool is_power_of_two(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// ===========================================================================
// Variable usage state

namespace {

// New state by [old state][requested state].
constexpr tvarstate varstatetransition[8][8] = {
    {vu_none, vu_declared, vu_initialised, vu_read, vu_read_nowarn, vu_referred, vu_written, vu_readwritten},
    {vu_none, vu_declared, vu_initialised, vu_read, vu_read_nowarn, vu_referred, vu_written, vu_readwritten},
    {vu_none, vu_initialised, vu_initialised, vu_read, vu_read, vu_read, vu_written, vu_readwritten},
    {vu_none, vu_read, vu_read, vu_read, vu_read, vu_read, vu_readwritten, vu_readwritten},
    {vu_none, vu_read_nowarn, vu_read, vu_read, vu_read_nowarn, vu_read_nowarn, vu_readwritten,
     vu_readwritten},
    {vu_none, vu_referred, vu_read, vu_read, vu_read_nowarn, vu_referred, vu_written, vu_readwritten},
    {vu_none, vu_written, vu_written, vu_readwritten, vu_readwritten, vu_written, vu_written, vu_readwritten},
    {vu_none, vu_readwritten, vu_readwritten, vu_readwritten, vu_readwritten, vu_readwritten, vu_readwritten,
     vu_readwritten}};

// Messages of uninitialised reads by [warning][local][managed].
constexpr int32_t uninitializedmessages[2][2][2] = {
    {{sym_h_variabledoesnotseem, sym_h_variablemanagedtypedoes},
     {sym_h_localvariabledoesnotseem, sym_h_localvariablemanagedtype}},
    {{sym_w_variabledoesnotseem, sym_w_variablemanagedtypedoes},
     {sym_w_localvariabledoesnotseem, sym_w_localvariablemanagedtype}}};

// Whether a read of the variable before it is set is reported: only the
// locals and parameters of the routine being compiled are.
bool reports_uninitialised(const tabstractvarsym* vs) {
  // A variable without an owning table, an external one, or one in another kind of table is not
  // reported. A static table passes the kind test, yet its variables are reported only when it is
  // also the local table of the routine being compiled.
  const TSymtable* st = vs->owner;
  if (!st || vs->varoptions.contains(vo_is_external)) return false;
  if (st->kind != static_table && st->kind != local_table && st->kind != para_table) return false;
  const tprocdef* pd = current_procdef();
  return pd && (st == pd->local_table || st == pd->param_table.get());
}

// For a managed result type the hint form needs three things at once: a hint was asked for, the
// type is a string, and vuf_string_result_hint is set. Without one of them the warning is given
// even though a hint was requested. For other types vuf_as_hint alone decides.
void report_funcret_uninitialised(const tloadnode* ld, const tabstractvarsym* vs, tvarstateflags flags) {
  const bool as_hint = flags.contains(vuf_as_hint);
  if (vs->vardef && vs->vardef->needs_inittable()) {
    const bool hint = as_hint && is_string(vs->vardef) && flags.contains(vuf_string_result_hint);
    cgmessagepos(ld->fileinfo, hint ? sym_h_functionresultvariable2 : sym_w_functionresultvariable2);
  } else {
    cgmessagepos(ld->fileinfo, as_hint ? sym_h_functionresultvariable : sym_w_functionresultvariable);
  }
}

void report_uninitialised(tloadnode* ld, const tabstractvarsym* vs, tvarstateflags flags) {
  // Recorded before the early return below, so that the node carries the wish for a mere hint also
  // when data-flow analysis does the reporting.
  if (flags.contains(vuf_as_hint)) ld->loadflags.include(loadnf_only_uninitialized_hint);
  // Data-flow analysis reports these reads itself.
  if (current_settings.optimizerswitches.contains(cs_opt_nodedfa)) return;
  if (vs->varoptions.contains(vo_is_funcret)) {
    report_funcret_uninitialised(ld, vs, flags);
    return;
  }
  // The type of the load comes first and that of the variable is the fallback; it picks between
  // the managed and the plain wording.
  const tdef* def = ld->resultdef ? ld->resultdef : vs->vardef;
  uninitializedvariablemessage(ld->fileinfo, !flags.contains(vuf_as_hint),
                               ld->symtable && ld->symtable->kind == local_table,
                               def && def->needs_inittable(), vs->getrealname());
}

// Ends a set_varstate walk at a variable: reports a read before a write, moves the state of the
// variable on and marks the node as written or modified. A load may have an operand of its own in
// left, which is read with its value whatever happens to the variable.
void set_load_varstate(tloadnode* ld, tvarstate newstate, tvarstateflags flags) {
  if (ld->left) set_varstate(ld->left.get(), vu_read, {vuf_needs_value});
  if (ld->symtableentry && is_var_sym(ld->symtableentry)) {
    auto* vs = cast<tabstractvarsym>(ld->symtableentry);
    // These three states mean that no value has been stored so far. A read that needs only the
    // reference, without vuf_needs_value, reports nothing.
    if (flags.contains(vuf_needs_value) &&
        (vs->varstate == vu_declared || vs->varstate == vu_read_nowarn || vs->varstate == vu_referred)) {
      if (!reports_uninitialised(vs)) {
        // A variable that is not reported, such as one of another routine, gets the weaker state,
        // so that the table does not treat the read as an ordinary one. A declared variable thus
        // becomes vu_read_nowarn and not vu_read.
        if (newstate == vu_read) newstate = vu_read_nowarn;
      } else {
        report_uninitialised(ld, vs, flags);
      }
    }
    // The old state picks the row and the request the column. A declared variable that is written
    // becomes vu_written; a later read finds vu_read in that row and gives vu_readwritten, while a
    // mere reference leaves it at vu_written.
    vs->varstate = varstatetransition[vs->varstate][newstate];
  }
  // The node flags follow the request and not the state of the variable. nf_modify is withheld
  // from a node that already has nf_write.
  if (newstate == vu_written)
    ld->flags.include(nf_write);
  else if (newstate == vu_readwritten && !ld->flags.contains(nf_write))
    ld->flags.include(nf_modify);
}

bool is_array_or_string(const tdef* def) { return def && (def->typ == arraydef || def->typ == stringdef); }

}  // namespace

void uninitializedvariablemessage(const tfileposinfo& pos, bool warning, bool local, bool managed,
                                  const std::string& name) {
  // The three flags serve directly as indexes, warning first: true, false, true selects
  // sym_w_variablemanagedtypedoes.
  cgmessagepos1(pos, uninitializedmessages[warning][local][managed], name);
}

// Walks from an access down to the variable behind it, and adjusts the request on the way to what
// the access means for that variable. It ends at the first load, or without effect at a node that
// leads to no variable.
void set_varstate(tnode* p, tvarstate newstate, tvarstateflags varstateflags) {
  check_stack();
  // Done once, on entry. The steps below may set vu_read themselves, and that read is then not
  // weakened to vu_referred even when vuf_needs_value is absent.
  if (newstate == vu_read && !varstateflags.contains(vuf_needs_value)) newstate = vu_referred;
  while (p) {
    switch (p->nodetype) {
      case subscriptn: {
        tnode* rec = cast<tsubscriptnode>(p)->left.get();
        // Of a class instance only the reference is read.
        if (rec && is_implicit_pointer_object_type(rec->resultdef)) newstate = vu_read;
        p = rec;
        break;
      }
      case derefn: {
        // What lies behind a pointer belongs to no known variable, so the walk ends here. The
        // exception is a temporary that holds the address for a with statement: the walk goes on
        // in the expression kept in withnode.
        tnode* l = cast<tderefnode>(p)->left.get();
        auto* tr = dyn_cast_or_null<ttemprefnode>(l);
        if (!tr) return;
        ttempinfo* info = tr->tempinfo;
        if (!info || !info->withnode) return;
        p = info->withnode.get();
        break;
      }
      case typeconvn: {
        auto* tc = cast<ttypeconvnode>(p);
        switch (tc->convtype) {
          case tc_pchar_2_string:
          case tc_pointer_2_array:
            // The pointer variable itself is read to reach the characters or elements. A write to
            // an element of such an array is therefore a read of the pointer, which must have a
            // value.
            varstateflags.include(vuf_needs_value);
            newstate = vu_read;
            break;
          case tc_cchar_2_pchar:
          case tc_cstring_2_pchar:
          // Only the address of the array or constant is taken, so its contents need not be set
          // before.
          case tc_array_2_pointer: varstateflags.exclude(vuf_needs_value); break;
          default: break;
        }
        p = tc->left.get();
        break;
      }
      // A caller passes the value of an argument and not the parameter node around it.
      case callparan: internalerror(200310081);
      case vecn: {
        auto* v = cast<tvecnode>(p);
        // The index is read with its value in any case, even when the element is written. This is
        // the recursion that check_stack guards.
        set_varstate(v->right.get(), vu_read, {vuf_needs_value});
        const tdef* arr = v->left ? v->left->resultdef : nullptr;
        // The variable of such an array holds a reference to the elements, so even a write to an
        // element reads the variable.
        if (is_implicit_array_pointer(arr)) newstate = vu_read;
        // Reading or changing an element needs earlier contents, and so does indexing something
        // that is neither an array nor a string. The exclusion comes second, so a pure write needs
        // no earlier value in any case: for a static array a, a[1] := 0 gives no message about a.
        if (newstate == vu_read || newstate == vu_readwritten || !is_array_or_string(arr))
          varstateflags.include(vuf_needs_value);
        if (newstate == vu_written) varstateflags.exclude(vuf_needs_value);
        p = v->left.get();
        break;
      }
      case loadn: set_load_varstate(cast<tloadnode>(p), newstate, varstateflags); return;
      default: return;
    }
  }
}

// Marks the first index node met on the way down and stops there: for s[i].f the walk passes the
// field access and flags the index. A chain without an index is left as it is.
void set_unique(tnode* p) {
  while (p) {
    switch (p->nodetype) {
      case subscriptn:
      case derefn:
      case typeconvn: p = cast<tunarynode>(p)->left.get(); break;
      case vecn: p->flags.include(nf_callunique); return;
      // The flag goes on the outermost index only; in a[i][j] the inner a[i] is not marked by this
      // call.
      default: return;
    }
  }
}

namespace {

// The address and scope marks are set first, because they must be recorded also for a variable
// that has already lost its register.
void not_regable_load(tloadnode* ld, tregableinfoflags how, bool records_only) {
  if (!ld->symtableentry || !is_var_sym(ld->symtableentry)) return;
  auto* vs = cast<tabstractvarsym>(ld->symtableentry);
  if (how.contains(rgi_addr_taken)) vs->set_addr_taken(true);
  if (how.contains(rgi_different_scope)) vs->set_different_scope(true);
  if (vs->varregable == vr_none) return;
  // After a field access only a variable that is itself a record is affected. A class instance or
  // pointer variable holds just a reference, so its own register does not get in the way of the
  // field.
  if (records_only && (!vs->vardef || vs->vardef->typ != recorddef)) return;
  // A parameter may keep vr_addr when the caller sent rgi_addr_regable; the other variables fall
  // to vr_none.
  vs->varregable = vs->typ == paravarsym && how.contains(rgi_addr_regable) ? vr_addr : vr_none;
}

// The same rules for a temporary, with flags in place of the variable's fields: the address mark
// comes first, and a temporary that already lost ti_may_be_in_reg is left alone.
void not_regable_temp(ttemprefnode* tr, tregableinfoflags how, bool records_only) {
  if (!tr->tempinfo) return;
  if (how.contains(rgi_addr_taken)) tr->includetempflag(ti_addr_taken);
  if (!tr->gettempinfoflags().contains(ti_may_be_in_reg)) return;
  if (records_only && (!tr->tempinfo->typedef_ || tr->tempinfo->typedef_->typ != recorddef)) return;
  tr->excludetempflag(ti_may_be_in_reg);
}

}  // namespace

// Walks down to the variable or temporary that holds the storage of the node and takes its
// register away. It stops without effect where the storage lies elsewhere, as behind a pointer.
void make_not_regable(tnode* p, tregableinfoflags how) {
  if (!p) return;
  // Only the node passed in is marked; the nodes below it on the way to the variable are not.
  if (how.contains(rgi_addr_taken)) p->flags.include(nf_address_taken);
  bool records_only = false;
  while (p) {
    switch (p->nodetype) {
      case subscriptn:
        records_only = true;
        p = cast<tunarynode>(p)->left.get();
        break;
      case typeconvn: {
        auto* tc = cast<ttypeconvnode>(p);
        // The elements lie behind the pointer, so the pointer variable may stay in a register.
        if (tc->convtype == tc_pointer_2_array) return;
        // A cast to a record lets fields be picked out of a value of another type, so the limit to
        // record variables is lifted. In trec(x).f with an integer x, the field access sets the
        // limit, this cast clears it, and x loses its register.
        if (tc->resultdef && tc->resultdef->typ == recorddef) records_only = false;
        p = tc->left.get();
        break;
      }
      case vecn: {
        tnode* arr = cast<tvecnode>(p)->left.get();
        const tdef* d = arr ? arr->resultdef : nullptr;
        // Only arrays and strings whose elements lie in the variable itself pass. For the others,
        // dynamic arrays among them, the variable is a reference and may stay in a register.
        if (!(is_normal_array(d) || is_shortstring(d) || is_longstring(d))) return;
        p = arr;
        break;
      }
      case loadn: not_regable_load(cast<tloadnode>(p), how, records_only); return;
      case temprefn: not_regable_temp(cast<ttemprefnode>(p), how, records_only); return;
      default: return;
    }
  }
}

// Says whether a node is a routine turned into a routine variable, and which routine. The answer
// can be true while realprocdef is null, when the operand has no routine type; procvar_value_level
// tests both.
bool is_proc2procvar_load(const tnode* p, tprocdef*& realprocdef) {
  realprocdef = nullptr;
  // In the classic modes such a value may sit under a further conversion to an untyped pointer,
  // which is looked through first.
  if ((mode(m_classicprocvars) || mode(m_macprocvars)) && p->nodetype == typeconvn &&
      is_voidpointer(p->resultdef))
    p = cast<ttypeconvnode>(p)->left.get();
  const auto* tc = dyn_cast_or_null<ttypeconvnode>(p);
  if (!tc || tc->convtype != tc_proc_2_procvar) return false;
  const tnode* operand = tc->left.get();
  if (operand) realprocdef = dyn_cast_or_null<tprocdef>(operand->resultdef);
  return true;
}

// Inside a function its own name can mean the result variable or a call of the function. A load of
// the result variable gives true; a load through the variable marked vo_is_result gives false,
// because that one cannot mean a call.
bool is_ambiguous_funcret_load(const tnode* p, tprocdef*& owningprocdef) {
  owningprocdef = nullptr;
  if (const auto* tc = dyn_cast<ttypeconvnode>(p)) {
    const tnode* operand = tc->left.get();
    // A conversion that does not change the type is looked through; with another type the node
    // stays a conversion and the answer is false.
    if (operand && operand->resultdef == p->resultdef) p = operand;
  }
  const auto* ld = dyn_cast<tloadnode>(p);
  if (!ld) return false;
  const tsym* s = ld->symtableentry;
  if (!s || (s->typ != localvarsym && s->typ != paravarsym && s->typ != absolutevarsym)) return false;
  const auto* vs = cast<tabstractvarsym>(s);
  if (!vs->varoptions.contains(vo_is_funcret) || vs->varoptions.contains(vo_is_result)) return false;
  // Stays null when the table of the variable has no routine as owner, so a caller tests it
  // besides the answer.
  if (vs->owner) owningprocdef = dyn_cast_or_null<tprocdef>(vs->owner->owner_def);
  return true;
}

// With nested routine variables allowed nothing is checked. Otherwise a routine from a level above
// 2 may not go to a routine variable. Nothing is returned, so the caller carries on after the
// message.
void test_local_to_procvar(tprocvardef* from, tdef* to) {
  if (mode(m_nestedprocvars)) return;
  if (from->parast_level() > 2 && to && to->typ == procvardef) cgmessage(type_e_cantassignlocalprocedure);
}

// ===========================================================================
// Size mismatches and default values

namespace {

// Booleans are left out although they are ordinals. A missing type gives false, so check_ranges
// can pass the source's type unchecked.
bool is_range_checked_kind(const tdef* d) {
  return d && (d->typ == orddef || d->typ == enumdef || d->typ == floatdef) && !is_boolean(d);
}

// Two of the floating-point kinds count as extended. They may differ in storage size, so
// may_lose_data does not take a smaller size between them as a loss.
bool is_extended_kind(const tdef* d) {
  const auto* fd = dyn_cast<tfloatdef>(d);
  if (!fd) return false;
  const tfloattype ft = fd->floattype;
  return ft == s80real || ft == sc80real;
}

// Two tests: a smaller target, or a range that does not fit. LongInt to Byte fails the first, 1
// byte against 4. SmallInt to Word passes it with 2 bytes each, but fails the second because
// -32768 lies below 0. With a floating-point type on either side only the sizes count.
bool may_lose_data(const tdef* from, const tdef* to) {
  if (to->size() < from->size() && !(is_extended_kind(from) && is_extended_kind(to))) return true;
  return from->typ != floatdef && to->typ != floatdef && !is_in_limit(from, to);
}

}  // namespace

void check_ranges(const tfileposinfo& pos, tnode* source, tdef* destdef) {
  if (!current_settings.localswitches.contains(ls_check_possible_overflow) || !destdef) return;
  const tdef* from = source->resultdef;
  if (!is_range_checked_kind(destdef) || !is_range_checked_kind(from)) return;
  // The value of a constant is known, so what its type could hold says nothing about a loss.
  if (source->nodetype == realconstn || source->nodetype == ordconstn) return;
  if (!may_lose_data(from, destdef)) return;
  // With range checking on, the mismatch can stop the program at run time and is a warning;
  // otherwise it is a hint.
  messagepos(pos, current_settings.localswitches.contains(ls_check_range) ? type_w_typesizemismatchpossible
                                                                          : type_h_typesizemismatchpossible);
}

namespace {

// The first field whose type has no default value decides. Static fields are not part of a value
// and are skipped, and a record without a symbol table passes.
bool fields_valid_for_default(const tabstractrecorddef* rec) {
  if (!rec->symtable) return true;
  for (const tsym* s : items<tsym>(rec->symtable->symbols)) {
    const auto* f = dyn_cast<tfieldvarsym>(s);
    if (!f || f->symoptions.contains(sp_static)) continue;
    if (!is_valid_for_default(f->vardef)) return false;
  }
  return true;
}

}  // namespace

// Goes through element and field types: a static array of records with one file field is refused,
// since the file type is refused at the bottom. Each level of nesting is one more recursion, hence
// the stack check.
bool is_valid_for_default(tdef* def) {
  check_stack();
  if (!def) return false;
  switch (def->typ) {
    case abstractdef:
    case filedef:
    case formaldef: return false;
    case arraydef:
      // The variable is a reference that can be nil, so the element type is not looked at. The
      // same holds for class instances below.
      if (is_dynamic_array(def)) return true;
      return is_valid_for_default(cast<tarraydef>(def)->elementdef());
    case recorddef: return fields_valid_for_default(cast<tabstractrecorddef>(def));
    case objectdef: {
      if (is_implicit_pointer_object_type(def)) return true;
      auto* od = cast<tobjectdef>(def);
      return od->objecttype == odt_object && fields_valid_for_default(od);
    }
    default: return true;
  }
}

// ===========================================================================
// Assignability

namespace {

// One walk of check_valid_target from a node down to what it denotes.
class tvalidtarget {
 public:
  tvalidtarget(tvalidforflags opts, bool report) : opts_(opts), report_(report) {}

  bool run(tnode* p);

 private:
  // The outcome of one step: an answer, or the node the walk goes on with.
  struct tstep {
    // When done is set, answer is the result of the whole walk and next is null; otherwise answer
    // means nothing and the walk moves to next.
    bool done;
    bool answer;
    tnode* next;
  };
  static tstep answer(bool b) { return {true, b, nullptr}; }
  static tstep go_on(tnode* p) { return {false, false, p}; }

  bool has(tvalidforflag f) const { return opts_.contains(f); }
  // The first matching purpose picks the text: constants before properties, and the address
  // message when neither flag is set.
  int32_t general_message() const {
    if (has(vf_const)) return type_e_variableidentifier;
    if (has(vf_property)) return type_e_argumentcannotassigned;
    return type_e_canttakeaddressconstant;
  }
  // The message depends on report_, the answer does not: with report_ off a caller can try out a
  // use without any output.
  tstep fail(const tnode* at, int32_t msg) const {
    if (report_) cgmessagepos(at->fileinfo, msg);
    return answer(false);
  }
  tstep fail_general(const tnode* at) const { return fail(at, general_message()); }
  tstep fail_loopvar(const tsym* s) const {
    if (report_) cgmessage1(parser_e_illegalassignmentloop, s->getrealname());
    return answer(false);
  }
  tstep fail_bitpacked(const tnode* at) const {
    return fail(at, has(vf_property) ? parser_e_bitpackedarrayelements : parser_e_addresscannottakenbit);
  }

  tstep step(tnode* p);
  tstep property_step(const tnode* p) const;
  tstep operator_step(const tnode* p) const;
  tstep load_step(tnode* p) const;
  tstep constant_rule(const tnode* p, const tabstractvarsym* sym) const;
  tstep subscript_step(tnode* p);
  tstep vec_step(tnode* p);
  tstep typeconv_step(tnode* p);
  tstep call_step(const tnode* p) const;
  tstep block_step(tnode* p) const;
  tstep inline_step(const tnode* p) const;

  tvalidforflags opts_;
  bool report_;
  // These three record what the walk has passed above the current node. In a[i].f the step for
  // a[i] finds gotsubscript_ set, so a rule meant for the outermost access is not applied again
  // further down.
  bool gotsubscript_ = false;
  bool gotvec_ = false;
  bool gottypeconv_ = false;
};

bool tvalidtarget::run(tnode* p) {
  if (!p) return false;
  // An expression without a value can be used only for a formal parameter or an address, whose
  // option sets contain vf_void.
  if (is_void(p->resultdef) && !has(vf_void)) return fail_general(p).answer;
  while (p) {
    // A node flagged as a property is judged by property_step whatever its kind, because a getter
    // or setter may stand behind it. A step that goes on to a missing node ends the loop with
    // false.
    const tstep s = p->flags.contains(nf_isproperty) ? property_step(p) : step(p);
    if (s.done) return s.answer;
    p = s.next;
  }
  return false;
}

tvalidtarget::tstep tvalidtarget::property_step(const tnode* p) const {
  const bool record_type = p->resultdef && p->resultdef->typ == recorddef;
  const bool string_type = is_string(p->resultdef);
  // An assignment to the property itself is fine. Writing to a field of its record, to a character
  // of its string or through a cast would change only the value the property returned, so these
  // are refused unless the value is merely read, as vf_const says.
  if (has(vf_property)) {
    if (!has(vf_const) && (gottypeconv_ || (gotsubscript_ && record_type) || (gotvec_ && string_type) ||
                           p->flags.contains(nf_no_lvalue)))
      return fail_general(p);
    return answer(true);
  }
  if (gotvec_ && string_type) return answer(true);
  if (has(vf_addr) && (p->nodetype == subscriptn || p->nodetype == vecn)) return answer(true);
  return fail_general(p);
}

// Chooses the rule for the node kind. Kinds that are not listed fall to the default and cannot be
// used as a variable.
tvalidtarget::tstep tvalidtarget::step(tnode* p) {
  switch (p->nodetype) {
    case addn:
    case muln:
    case subn:
    case divn:
    case orn:
    case xorn:
    case andn:
    case notn: return operator_step(p);
    case loadn: return load_step(p);
    case subscriptn: return subscript_step(p);
    // What a pointer points to can be written whatever kind of expression gave the pointer, so the
    // walk need not look below.
    case derefn: return answer(true);
    case addrn:
    case pointerconstn:
    case niln: return fail(p, type_e_cantassignvaluesaddress);
    case ordconstn:
    case realconstn:
    case rangen:
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln:
    case inn: return fail(p, type_e_variableidentifier);
    case stringconstn:
    case setconstn:
    case arrayconstructn:
    case guidconstn: return has(vf_const) ? answer(true) : fail(p, type_e_variableidentifier);
    case inlinen: return inline_step(p);
    case typeconvn: return typeconv_step(p);
    case calln: return call_step(p);
    case blockn: return p->flags.contains(nf_no_lvalue) ? call_step(p) : block_step(p);
    case vecn: return vec_step(p);
    case asn:
      // The result of an "as" cast is no variable, but a field or element reached through it can
      // be one. The walk then goes on in the operand.
      if (gotsubscript_ || gotvec_) return go_on(cast<tunarynode>(p)->left.get());
      return fail_general(p);
    // A temporary acts like a variable unless it was made read-only.
    case temprefn: return answer(!cast<ttemprefnode>(p)->gettempinfoflags().contains(ti_readonly));
    case nothingn: {
      const tprocdef* pd = current_procdef();
      // Accepted only while a generic routine is being compiled; elsewhere an empty node is an
      // error.
      return pd && pd->defoptions.contains(df_generic) ? answer(true) : fail(p, type_e_variableidentifier);
    }
    default: return fail(p, type_e_variableidentifier);
  }
}

// Strings made by an operator may have their address taken in Delphi mode.
tvalidtarget::tstep tvalidtarget::operator_step(const tnode* p) const {
  if (mode(m_delphi) && (has(vf_const) || has(vf_addr)) && is_string(p->resultdef)) return answer(true);
  return fail(p, type_e_variableidentifier);
}

tvalidtarget::tstep tvalidtarget::load_step(tnode* p) const {
  const tsym* s = cast<tloadnode>(p)->symtableentry;
  if (!s) return fail(p, type_e_variableidentifier);
  switch (s->typ) {
    case staticvarsym:
    case localvarsym:
    case paravarsym:
    case absolutevarsym: {
      // Comes before the loop counter and const tests on purpose: a use that only reads the value
      // may take a loop variable or a const parameter.
      if (has(vf_const)) return answer(true);
      const auto* vs = cast<tabstractvarsym>(s);
      if (vs->varoptions.contains(vo_is_loop_counter)) return fail_loopvar(s);
      if (vs->varspez == vs_const || vs->varspez == vs_constref || vs->varspez == vs_final)
        return constant_rule(p, vs);
      return answer(true);
    }
    case procsym: return has(vf_const) ? answer(true) : fail(p, type_e_variableidentifier);
    case constsym:
      // A resource string is a constant, yet its address can be taken; other constants are
      // refused.
      if (cast<tconstsym>(s)->consttyp == constresourcestring && has(vf_addr)) return answer(true);
      return fail(p, type_e_variableidentifier);
    case labelsym: return has(vf_addr) ? answer(true) : fail(p, type_e_variableidentifier);
    default: return fail(p, type_e_variableidentifier);
  }
}

// A variable passed or declared const (or constref) is written only by
// compiler-made loads allowed to.
tvalidtarget::tstep tvalidtarget::constant_rule(const tnode* p, const tabstractvarsym* sym) const {
  // load_step has already answered for vf_const by the time it calls this; the test serves
  // subscript_step, which does not ask before.
  if (has(vf_const)) return answer(true);
  if (const auto* ld = dyn_cast<tloadnode>(p); ld && ld->loadflags.contains(loadnf_isinternal_ignoreconst))
    return answer(true);
  if (sym->varspez != vs_final) return fail(p, type_e_cantassignvaluesconst);
  // A final field is written by a constructor of its own structure (a
  // class constructor for a class field).
  const tprocdef* pd = current_procdef();
  const bool classfield = sym->typ == staticvarsym || sym->symoptions.contains(sp_static);
  // The owner must be the same structure, so a constructor of a descendant cannot write a final
  // field of its ancestor. An ordinary field needs a constructor, a static one a class
  // constructor.
  if (pd && pd->owner == sym->owner &&
      pd->routine_kind == (classfield ? potype_class_constructor : potype_constructor))
    return answer(true);
  return fail(p, type_e_finalclassfieldsonly);
}

tvalidtarget::tstep tvalidtarget::subscript_step(tnode* p) {
  auto* sub = cast<tsubscriptnode>(p);
  tfieldvarsym* field = sub->fieldsym;
  tnode* rec = sub->left.get();
  // Applies to the outermost field only, and not to assignments, whose options contain vf_packed.
  if (field && rec && !gotsubscript_ && !has(vf_packed) && is_packed_record_or_object(rec->resultdef)) {
    // Offsets in a packed record count bits: a field at bit 12 leaves remainder 4 and has no byte
    // address. An ordinal of 24 bits gives 3 bytes and one of 5 bits gives 0, and neither is a
    // size that can be reached through a reference.
    const bool unaligned = field->fieldoffset % 8 != 0;
    const bool odd_size = is_ordinal(field->vardef) && !is_power_of_two(field->vardef->packedbitsize() / 8);
    if (unaligned || odd_size) return fail_bitpacked(p);
  }
  if (field && field->varspez == vs_final) {
    // A refusal ends the walk. Permission does not: the record that contains the field must still
    // be valid itself, so the steps below go on.
    const tstep s = constant_rule(p, field);
    if (!s.answer) return s;
  }
  // A field that cannot be held in an integer register forces the variable around it into memory.
  // Only the outermost access counts, since it decides what is really loaded.
  if (field && field->vardef && !gotsubscript_ && !gotvec_ && field->vardef->typ != errordef &&
      !cast<tstoreddef>(field->vardef)->is_intregable())
    make_not_regable(p, {rgi_addr_regable});
  // Set only after the tests above, which ask whether an outer field access was passed before this
  // one.
  gotsubscript_ = true;
  if (field && !has(vf_const) && field->varoptions.contains(vo_is_loop_counter)) return fail_loopvar(field);
  // A field of a class instance lives on the heap.
  if (rec && (is_implicit_pointer_object_type(rec->resultdef) ||
              (rec->resultdef && rec->resultdef->typ == classrefdef)))
    return answer(true);
  return go_on(rec);
}

tvalidtarget::tstep tvalidtarget::vec_step(tnode* p) {
  auto* v = cast<tvecnode>(p);
  // A range as index denotes a slice of the array. It is accepted when passed as an argument,
  // where vf_range is set, but not for an assignment or an address.
  if (v->right && v->right->nodetype == rangen && !has(vf_range))
    return fail(v->right.get(), parser_e_illegalexpression);
  const tdef* arr = v->left ? v->left->resultdef : nullptr;
  if (!gotvec_ && !has(vf_packed) && is_packed_array(arr)) {
    const auto* ad = cast<tarraydef>(arr);
    const int64_t bits = ad->elepackedbitsize();
    // The same rule as for packed fields: elements of 4 bits have no byte address, and ordinals of
    // 24 bits make 3 bytes, which is no power of two.
    if (bits % 8 != 0 || (is_ordinal(ad->elementdef()) && !is_power_of_two(bits / 8)))
      return fail_bitpacked(p);
  }
  gotvec_ = true;
  // The elements live on the heap, so it does not matter whether the variable that refers to them
  // could be written.
  if (is_dynamic_array(arr)) return answer(true);
  return go_on(v->left.get());
}

tvalidtarget::tstep tvalidtarget::typeconv_step(tnode* p) {
  auto* tc = cast<ttypeconvnode>(p);
  gottypeconv_ = true;
  const tdef* from = tc->left ? tc->left->resultdef : nullptr;
  const tdef* to = tc->resultdef;
  // Conversions marked absolute and those the target handles on its own are exempt from the size
  // test.
  const bool checked = !tc->flags.contains(nf_absolute) && !tc->target_specific_general_typeconv() &&
                       !(tc->flags.contains(nf_explicit) && tc->target_specific_explicit_typeconv());
  // Types without a fixed size of their own, a pointer used as an array and related types are left
  // out. What remains is a cast that looks at the same storage as another type, which works only
  // within the size of that storage.
  if (checked && from && to && from->typ != formaldef && !is_void(from) && !is_open_array(from) &&
      !is_open_array(to) && !(from->typ == pointerdef && to->typ == arraydef) && !def_is_related(from, to) &&
      from->size() != to->size()) {
    // A narrower view, such as an Int64 seen as a Byte, needs the operand in memory. A wider one,
    // Byte seen as Int64, is reported with the sizes 1 and 8 unless Turbo Pascal mode is on. The
    // message does not end the walk.
    if (mode(m_tp) || to->size() < from->size())
      make_not_regable(tc->left.get(), {rgi_addr_regable});
    else if (report_)
      cgmessagepos2(p->fileinfo, type_e_typecastdifferentsize, tostr(from->size()), tostr(to->size()));
  }
  // Asked only when no field or element was picked above the conversion; below one, the conversion
  // merely leads to the storage.
  if (!gotsubscript_ && !gotvec_ && !tc->assign_allowed()) return fail_general(p);
  // The elements lie behind the pointer, so the pointer expression itself need not be a variable.
  if (to && to->typ == arraydef && tc->convtype == tc_pointer_2_array) return answer(true);
  return go_on(tc->left.get());
}

// The result of a call is a value and not a variable: it can be passed as const, but neither
// assigned nor have its address taken, except for strings in Delphi mode. Blocks flagged
// nf_no_lvalue are judged here too.
tvalidtarget::tstep tvalidtarget::call_step(const tnode* p) const {
  if (mode(m_delphi) && has(vf_addr) && is_string(p->resultdef)) return answer(true);
  if (has(vf_const) && !has(vf_addr)) return answer(true);
  return fail_general(p);
}

tvalidtarget::tstep tvalidtarget::block_step(tnode* p) const {
  auto* b = cast<tblocknode>(p);
  // A block holds a chain of statement nodes, and laststatement depends on that.
  if (b->left && b->left->nodetype != statementn) internalerror(2006110801);
  tstatementnode* last = laststatement(b);
  if (!last || !last->left) return fail(p, type_e_variableidentifier);
  // The value of a block is that of its last statement, so this expression decides. An empty
  // block, or one whose last statement is empty, was refused above.
  return go_on(last->left.get());
}

tvalidtarget::tstep tvalidtarget::inline_step(const tnode* p) const {
  const int32_t nr = cast<tinlinenode>(p)->inlinenumber;
  // The alignment intrinsics only describe how their operand is accessed and pass in every use;
  // typeof gives a value and is accepted only for reading.
  if ((nr == in_typeof_x && has(vf_const)) || nr == in_unaligned_x || nr == in_aligned_x) return answer(true);
  return fail(p, type_e_variableidentifier);
}

// Each check builds a new walker, so nothing noted about one expression reaches the next.
bool check_valid_target(tnode* p, tvalidforflags opts, bool report) {
  check_stack();
  return tvalidtarget(opts, report).run(p);
}

bool is_formal_node(const tnode* p) { return p && p->resultdef && p->resultdef->typ == formaldef; }

}  // namespace

// Without vf_property and vf_packed, a property or a bit-packed field is refused as a var
// argument: the routine gets an address and could neither call a setter nor mask bits.
bool valid_for_var(tnode* p, bool report) { return check_valid_target(p, {vf_range}, report); }

bool valid_for_formal_var(tnode* p, bool report) {
  return check_valid_target(p, {vf_void, vf_range}, report);
}

bool valid_for_formal_constref(tnode* p, bool report) {
  // An argument that is itself of formal type has no known kind or size to check and passes at
  // once, before the walk.
  return is_formal_node(p) || check_valid_target(p, {vf_void, vf_range}, report);
}

bool valid_for_formal_const(tnode* p, bool report) {
  return is_formal_node(p) || check_valid_target(p, {vf_property, vf_void, vf_const, vf_range}, report);
}

bool valid_for_assignment(tnode* p, bool report) {
  // The compiler writes the value itself here, so it can call a property's setter and store into
  // packed bits. Slices are refused because vf_range is missing.
  return check_valid_target(p, {vf_property, vf_packed}, report);
}

// Differs from an assignment in lacking vf_packed, so a bit-packed field cannot be a loop
// variable.
bool valid_for_loopvar(tnode* p, bool report) { return check_valid_target(p, {vf_property}, report); }

bool valid_for_addr(tnode* p, bool report) {
  // vf_const lets the address of const parameters and loop variables be taken, while bit-packed
  // fields stay refused because they have no byte address.
  return check_valid_target(p, {vf_void, vf_const, vf_addr}, report);
}

// ===========================================================================
// Call candidates: collection

namespace {

bool is_record_or_classlike(const tdef* d) {
  return d && (d->typ == recorddef || is_class_or_interface_or_dispinterface(d));
}

tparavarsym* para_at(const tprocdef* pd, int32_t i) { return pd->params->at<tparavarsym>(i); }

bool is_hidden(const tparavarsym* p) { return p->varoptions.contains(vo_is_hidden_para); }

// The next lower index of a non-hidden parameter, -1 when there is none.
int32_t lower_visible_para(const tprocdef* pd, int32_t i) {
  // Steps down once before it looks, so the parameter at i itself is not returned. A caller that
  // wants to start at i has to test that one on its own, as rate_candidate does.
  --i;
  while (i >= 0 && is_hidden(para_at(pd, i))) --i;
  return i;
}

// An inherited call without name in a message method takes only a method
// for the same message; any other inherited call one with equal parameters.
bool matches_inherited_call(const tprocdef* pd) {
  const tprocdef* cur = current_procdef();
  if (!cur) return false;
  if (cur->routine_options.contains(po_message_int))
    return pd->routine_options.contains(po_message_int) && pd->messageinf_i == cur->messageinf_i;
  if (cur->routine_options.contains(po_message_string))
    return pd->routine_options.contains(po_message_string) && pd->messageinf_str == cur->messageinf_str;
  // Hidden parameters are ignored in the comparison. Parameters that would merely convert fall
  // below te_equal and do not match.
  return compare_paras(cur->params.get(), pd->params.get(), cp_all, {cpo_ignorehidden}) >= te_equal;
}

// A generic candidate specialised for explicitly given generic arguments.
bool maybe_specialize(tprocdef*& pd, TObject* specctx) {
  // Without a context pd is accepted as it is. With one, pd is replaced by the specialized
  // routine, so the caller goes on with that and not with the generic.
  if (!specctx) return true;
  if (!pd->is_generic()) internalerror(2015060301);
  if (!specialize_call_candidate) return false;
  tdef* def = specialize_call_candidate(pd, specctx);
  if (!def) return false;
  if (auto* spd = dyn_cast<tprocdef>(def)) {
    pd = spd;
    return true;
  }
  if (def->typ == errordef) return false;
  internalerror(2015070303);
}

// The structure whose members the visibility of the candidates is tested from.
const tabstractrecorddef* visibility_struct(const TSymtable* st) {
  if (st && st->owner_def) {
    const auto* owner = cast<tdef>(st->owner_def);
    const bool table_of_struct =
        is_struct_table(st) || (st->kind == with_table && isa<tabstractrecorddef>(owner));
    // A structure declared in the unit being compiled, directly or inside another structure, is
    // its own viewpoint, so its members are judged as from within. Any other table gives the
    // structure being compiled, which may be null.
    const TSymtable* declared_in = owner->owner;
    if (table_of_struct && declared_in && declared_in->iscurrentunit() &&
        (declared_in->kind == global_table || declared_in->kind == static_table ||
         is_struct_table(declared_in)))
      return cast<tabstractrecorddef>(owner);
  }
  return current_structdef;
}

// A specialization made for this call only is dropped again.
void free_unregistered_specialization(tprocdef* pd) {
  // A routine without a symbol is left alone. It is taken out of the symbol's list first, since
  // that list would otherwise keep a pointer to a deleted routine. Its owning table then deletes
  // it; one without an owner is deleted here.
  if (!pd->procsym) return;
  if (pd->procsym->procdeflist.remove(pd) < 0) internalerror(20150828);
  if (pd->owner)
    pd->owner->deletedef(pd);
  else
    delete pd;
}

}  // namespace

// The definitions collected for one list, each once, in collection order.
struct tcallcandidates::tcollect {
  tcallcandidates& cands;
  bool inheritedcall;
  TObject* specctx;
  tshortlist<tprocdef*, 8> list;
  // The definitions of a long list, made when the list grows beyond
  // linear_limit; a shorter list is searched.
  std::unordered_set<const tprocdef*> collected;
  static constexpr size_t linear_limit = 16;

  void add(tprocdef* pd) {
    // The first 16 routines are compared one by one. When another is added to a list of 16, the
    // set is filled with those 16, and from then on the set alone tells whether a routine is new.
    if (list.size() < linear_limit) {
      for (const tprocdef* p : list)
        if (p == pd) return;
      list.push_back(pd);
      return;
    }
    if (collected.empty()) collected.insert(list.begin(), list.end());
    if (collected.insert(pd).second) list.push_back(pd);
  }
  // A lookup in one member table; true when the search ends there.
  bool search_table(const TSymtable* st, const THashedIDString& id);
  // The walk along a helper and its parents; true when the search ends.
  bool walk_helper(tobjectdef* helper, const THashedIDString& id);
  // The helpers of a record or class; true when the search ends.
  bool search_helpers(tabstractrecorddef* def, const THashedIDString& id);
};

tcallcandidates::tcallcandidates(tprocsym* sym, TSymtable* st, tcallparanode* paras, bool skipvisibility,
                                 bool usedefaults, bool objcid, bool unitqualified, bool withhelpers,
                                 bool inheritedcall, TObject* specctx)
    : routinesym(sym), routinesymtable(st), paralist(paras) {
  // The symbol is used without a test from here on; a list without one is made through
  // create_operator.
  if (!sym) internalerror(200411015);
  create_candidate_list(skipvisibility, usedefaults, objcid, unitqualified, withhelpers, inheritedcall,
                        specctx);
}

// An operator list starts without a symbol: the first routine found supplies it. Visibility is
// tested, and the operand count must match exactly, as defaults are off.
tcallcandidates::tcallcandidates(operator_t, ttoken op, tcallparanode* paras) : optoken(op), paralist(paras) {
  create_candidate_list(false, false, false, false, false, false, nullptr);
}

std::unique_ptr<tcallcandidates> tcallcandidates::create_operator(ttoken op, tcallparanode* paras) {
  return std::unique_ptr<tcallcandidates>(new tcallcandidates(operator_t{}, op, paras));
}

tcallcandidates::~tcallcandidates() {
  // Unlinks the candidates one at a time, so a long list does not destroy itself through nested
  // destructors. A specialization that was not registered goes with the list, so a chosen one has
  // to be registered before this runs.
  std::unique_ptr<tcandidate> c = std::move(candlist);
  while (c) {
    tprocdef* pd = c->procdef;
    if (pd && pd->is_specialization() && !pd->registered()) free_unregistered_specialization(pd);
    c = std::move(c->next);
  }
}

void tcallcandidates::create_candidate_list(bool skipvisibility, bool usedefaults, bool objcid,
                                            bool unitqualified, bool withhelpers, bool inheritedcall,
                                            TObject* specctx) {
  tcollect c{*this, inheritedcall, specctx, {}, {}};
  // Members are searched through their structure and its ancestors. Other routines, and those
  // looked up by objcid, are searched through the units on the symbol table stack.
  if (optoken == tok_none && !objcid && is_struct_table(routinesym->owner)) {
    collect_overloads_in_struct(cast<tabstractrecorddef>(routinesym->owner->owner_def), c, withhelpers);
  } else if (optoken == tok_none) {
    collect_overloads_in_units(c, objcid, unitqualified);
  } else {
    // The operators declared in the operands' record types come first.
    for (tcallparanode* p = paralist; p; p = p->nextpara()) {
      auto* rd = dyn_cast_or_null<trecorddef>(p->resultdef);
      if (rd && rd->symtable && rd->symtable->options.contains(opt_has_operators))
        collect_overloads_in_struct(rd, c, false);
    }
    collect_overloads_in_units(c, false, false);
  }
  // Counted before the loop below, because admitted and proc_add compare each routine with
  // paracount.
  paracount = 0;
  // Calls accept conversions from and to variants. For an operator they count only when an operand
  // is a variant itself; otherwise the variant operators would fit nearly any operands.
  variantsallowed = optoken == tok_none;
  for (tcallparanode* p = paralist; p; p = p->nextpara()) {
    ++paracount;
    if (p->resultdef && p->resultdef->typ == variantdef) variantsallowed = true;
  }
  const tabstractrecorddef* visstruct = visibility_struct(routinesymtable);
  for (tprocdef* pd : c.list) {
    // A refused specialization is freed here, as it does not enter candlist and the destructor
    // would not see it.
    if (admitted(pd, skipvisibility, usedefaults, visstruct))
      proc_add(pd);
    else if (specctx && !pd->registered())
      free_unregistered_specialization(pd);
  }
  // Needs the finished list, since the reference table is looked for among the candidates. An
  // operator that was not found has no symbol and hence no table.
  calc_distance(routinesym ? routinesym->owner : nullptr, objcid);
}

bool tcallcandidates::admitted(tprocdef* pd, bool skipvisibility, bool usedefaults,
                               const tabstractrecorddef* visstruct) const {
  // With defaults on, a routine of 3 parameters of which 1 is required takes 1 to 3 arguments, and
  // more only with po_variable_args. With defaults off it takes exactly 3.
  if (pd->min_param_count > paracount) return false;
  if (usedefaults) {
    if (paracount > pd->max_param_count && !pd->routine_options.contains(po_variable_args)) return false;
  } else if (paracount != pd->max_param_count) {
    return false;
  }
  if (skipvisibility) return true;
  // A fresh specialization may not belong to a table yet, so the visibility of its generic
  // decides.
  if (pd->is_specialization() && !pd->owner) {
    const auto* generic = cast_or_null<tprocdef>(pd->genericdef);
    return !generic || !is_struct_table(generic->owner) || is_visible_for_object(generic, visstruct);
  }
  return pd->owner && (!is_struct_table(pd->owner) || is_visible_for_object(pd, visstruct));
}

// Adds the fitting routines of one symbol. The result says whether one was added, and has_overload
// whether one of those carries the overload directive; callers use the pair to decide if the
// search goes on outward.
bool tcallcandidates::process_procsym(tprocsym* sym, tcollect& c, bool inheritedcall, bool& has_overload) {
  bool found = false;
  has_overload = false;
  for (tprocdef* pd : items<tprocdef>(sym->procdeflist)) {
    if (!maybe_specialize(pd, c.specctx)) continue;
    if (pd->routine_options.contains(po_ignore_for_overload_resolution)) {
      // Set aside for overriding_routine. It does not count as found, so the search continues to
      // the ancestor that declares the method being overridden.
      ignoredprocs.push_back(pd);
      continue;
    }
    if (inheritedcall && !matches_inherited_call(pd)) continue;
    found = true;
    // Only an operator list gets here without a symbol; the first hit becomes its symbol.
    if (!routinesym) routinesym = sym;
    if (pd->routine_options.contains(po_overload)) has_overload = true;
    c.add(pd);
  }
  return found;
}

namespace {

std::string lookup_name(ttoken optoken, const tprocsym* routinesym, bool objcid) {
  // An operator is found under the name kept for its token. A lookup by objcid puts a prefix
  // before the routine's name.
  if (optoken != tok_none) return std::string(overloaded_names[optoken]);
  return objcid ? "CH$" + routinesym->getname() : routinesym->getname();
}

tprocsym* find_procsym(const TSymtable* st, const THashedIDString& id, bool& anything) {
  TSymEntry* e = st ? st->findwithhash(id) : nullptr;
  // Tells a name used by something other than a routine apart from a name that is absent; both
  // give a null result.
  anything = e != nullptr;
  return dyn_cast_or_null<tprocsym>(e);
}

}  // namespace

bool tcallcandidates::tcollect::search_table(const TSymtable* st, const THashedIDString& id) {
  bool anything = false;
  tprocsym* ps = find_procsym(st, id, anything);
  if (!ps) return false;
  bool has_overload = false;
  // The search ends only at a routine that was taken and has no overload directive. With the
  // directive, or when nothing was taken, outer tables are searched as well.
  return cands.process_procsym(ps, *this, inheritedcall, has_overload) && !has_overload;
}

bool tcallcandidates::tcollect::walk_helper(tobjectdef* helper, const THashedIDString& id) {
  bool last_found = false;
  bool last_without_overload = true;
  for (tobjectdef* h = helper; h; h = h->parent) {
    bool anything = false;
    tprocsym* ps = find_procsym(h->symtable.get(), id, anything);
    // Describes the helper visited last and not the whole walk. When a helper has the name with
    // overload but its topmost parent lacks it, this ends as false and the extended type is
    // searched too.
    last_found = anything;
    if (!ps) continue;
    bool has_overload = false;
    const bool found = cands.process_procsym(ps, *this, inheritedcall, has_overload);
    last_without_overload = !has_overload;
    if (found && !has_overload) break;
  }
  return last_found && last_without_overload;
}

bool tcallcandidates::tcollect::search_helpers(tabstractrecorddef* def, const THashedIDString& id) {
  if (!mode(m_multihelpers)) {
    tobjectdef* helper = nullptr;
    // Without multiple helpers only the last one in scope counts; its parents are still searched
    // by walk_helper.
    return search_last_objectpascal_helper(def, current_structdef, helper) && walk_helper(helper, id);
  }
  TJXObjectList* helpers = get_objectpascal_helpers(def);
  if (!helpers) return false;
  // The helper declared last first.
  for (int32_t i = helpers->count() - 1; i >= 0; --i) {
    auto* helper = helpers->at<tobjectdef>(i);
    const TSymtable* declared = helper->owner;
    // A helper declared at unit level is usable as it stands; one nested in a structure must be
    // visible from the structure being compiled.
    const bool usable = (declared && (declared->kind == global_table || declared->kind == static_table)) ||
                        (helper->typesym && is_visible_for_object(helper->typesym, current_structdef));
    if (usable && walk_helper(helper, id)) return true;
  }
  return false;
}

void tcallcandidates::collect_overloads_in_struct(tabstractrecorddef* structdef, tcollect& c,
                                                  bool withhelpers) {
  const THashedIDString id(lookup_name(optoken, routinesym, false));
  // The type a helper extends is searched again after the helper's parents.
  tabstractrecorddef* pending = nullptr;
  for (tabstractrecorddef* cur = structdef; cur;) {
    // Helpers come before the type's own members, so a helper's routine without overload hides the
    // type's routine of that name.
    if (withhelpers && is_record_or_classlike(cur) && c.search_helpers(cur, id)) return;
    if (c.search_table(cur->symtable.get(), id)) return;
    if (is_objectpascal_helper(cur)) {
      tdef* extended = cast<tobjectdef>(cur)->extended_def;
      if (is_record_or_classlike(extended)) {
        auto* ext = cast<tabstractrecorddef>(extended);
        if (!pending) pending = ext;
        // Only the extended type's own table is searched at this point. Its helpers and ancestors
        // follow when it is taken up as pending, and tcollect::add drops what was already found.
        if (c.search_table(ext->symtable.get(), id)) return;
      }
    }
    auto* cls = dyn_cast<tobjectdef>(cur);
    tabstractrecorddef* next = cls ? cls->parent : nullptr;
    // At the top of the parent chain the pending type becomes the next one and pending becomes
    // null. The second round therefore happens once, and the loop ends when its chain ends as
    // well.
    if (!next) std::swap(next, pending);
    cur = next;
  }
}

void tcallcandidates::collect_overloads_in_units(tcollect& c, bool objcid, bool unitqualified) {
  if (!symtablestack) return;
  const THashedIDString id(lookup_name(optoken, routinesym, objcid));
  psymtablestackitem item = symtablestack->stack();
  // The search starts at the table where the symbol was found, so nearer scopes are not
  // considered. When that table is not on the stack, nothing is collected.
  if (routinesymtable)
    while (item && item->symtable != routinesymtable) item = item->next.get();
  const bool unit_table =
      routinesymtable && (routinesymtable->kind == global_table || routinesymtable->kind == static_table);
  for (; item; item = item->next.get()) {
    const TSymtable* st = item->symtable;
    // A call qualified with a unit name sees only that unit's tables; the first table of another
    // module ends the search.
    if (unitqualified && unit_table && st->module_id != routinesymtable->module_id) break;
    if (st->kind != global_table && st->kind != static_table && st->kind != local_table) continue;
    if (optoken != tok_none && !st->options.contains(opt_has_operators)) continue;
    bool anything = false;
    tprocsym* ps = find_procsym(st, id, anything);
    if (!ps) continue;
    bool has_overload = false;
    process_procsym(ps, c, false, has_overload);
    // The nearest declaration without overload hides the units further out. A lookup by objcid
    // collects from all of the remaining tables.
    if (!has_overload && !objcid) break;
  }
}

pcandidate tcallcandidates::proc_add(tprocdef* pd) {
  auto c = std::make_unique<tcandidate>();
  c->procdef = pd;
  // Becomes the index of the last parameter that gets an argument, or -1 for a routine without
  // parameters.
  int32_t last = pd->params ? pd->params->count() - 1 : -1;
  if (!pd->routine_options.contains(po_variable_args)) {
    while (last >= 0 && is_hidden(para_at(pd, last))) --last;
    // Defaulted parameters get no argument.
    const int32_t defaulted = pd->max_param_count - paracount;
    // With 3 visible parameters and 1 argument, defaulted is 2 and last goes from 2 to 0, so
    // rating starts at the first parameter.
    if (defaulted > 0) {
      if (last + 1 < defaulted) internalerror(200401141);
      last -= defaulted;
    }
  }
  c->lastparaindex = last;
  // Put in front, so the list runs against the order of collection and a routine from a nearer
  // scope stands after one from farther out. choose_round and drop_hidden need this: only a later
  // candidate can hide an earlier one.
  c->next = std::move(candlist);
  candlist = std::move(c);
  ++candcount;
  return candlist.get();
}

namespace {

// Compares the owning tables only, so refused routines, which are not in the list, do not count.
bool table_has_candidate(const TSymtable* st, const tcandidate* c) {
  for (; c; c = c->next.get())
    if (c->procdef->owner == st) return true;
  return false;
}

// The nearest table of the class chain that holds a candidate, else the
// topmost ancestor's table.
const TSymtable* class_reference_table(const TSymtable* st, const tcandidate* cands) {
  const TSymtable* last = st;
  while (st) {
    if (!st->owner_def) internalerror(201605301);
    // The class itself is tested before its ancestors, so an inherited routine counts as near when
    // the descendant adds none.
    if (table_has_candidate(st, cands)) return st;
    last = st;
    const auto* od = cast<tobjectdef>(st->owner_def);
    st = od->parent ? od->parent->symtable.get() : nullptr;
  }
  return last;
}

}  // namespace

// Adds 1 to the distance of candidates from outside the reference table. Since compare_plain looks
// at the distance last, this only decides between routines whose conversions are equal.
void tcallcandidates::calc_distance(TSymtable* st, bool objcid) {
  const TSymtable* ref = st;
  if (st && !objcid && st->kind == object_table && isa_and_nonnull<tobjectdef>(st->owner_def))
    ref = class_reference_table(st, candlist.get());
  else if (st && objcid && st->owner_def)
    ref = st->owner_def->owner;
  for (pcandidate c = candlist.get(); c; c = c->next.get())
    if (c->procdef->owner != ref) c->distance += 1.0;
}

// Names the candidates to the user; without all, those that choose_best has ruled out are left
// out.
void tcallcandidates::list(bool all) {
  for (pcandidate c = candlist.get(); c; c = c->next.get())
    if (all || !c->invalid)
      messagepos1(c->procdef->fileinfo, sym_h_founddeclaration, c->procdef->fullprocname(false));
}

// ===========================================================================
// Call candidates: rating and choice

namespace {

// A constref parameter is not counted here: its argument need not be a variable.
bool is_byref(const tparavarsym* p) { return p->varspez == vs_var || p->varspez == vs_out; }

// The weight of a floating-point kind in the distance of two of them.
int32_t real_weight(const tdef* d) {
  // Relative widths and not sizes. Kinds that are not listed weigh as much as Single.
  switch (cast<tfloatdef>(d)->floattype) {
    case s80real:
    case sc80real: return 4;
    case s64real: return 2;
    default: return 1;
  }
}

double integer_distance(const tdef* actual, const tdef* formal) {
  // Adds up how far the two bounds move. Byte to Word gives 0 + 65280, and Byte to SmallInt gives
  // 32768 + 32512, which is 65280 too. The step to the next larger double puts SmallInt behind
  // Word, as Byte is unsigned like Word.
  const double d = std::fabs(double(get_min_value(actual)) - double(get_min_value(formal))) +
                   std::fabs(double(get_max_value(formal)) - double(get_max_value(actual)));
  // Of two equally wide targets the one of the same signedness is nearer.
  if (is_signed(actual) != is_signed(formal))
    return std::nextafter(d, std::numeric_limits<double>::infinity());
  return d;
}

double real_distance(const tdef* actual, const tdef* formal) {
  // With weights 1, 2 and 4, Single to Extended costs 3, while Extended to Single costs 3 * 16 =
  // 48. The dearest widening thus stays below the cheapest narrowing of 16.
  const int32_t wa = real_weight(actual);
  const int32_t wf = real_weight(formal);
  // Narrowing costs far more than widening.
  return wf < wa ? (wa - wf) * 16.0 : double(wf - wa);
}

double class_distance(tdef* actual, const tdef* formal) {
  double d = 0;
  // Counts the steps up to the formal class: 2 for a grandchild. The caller has checked that the
  // types are related, else the count would run to the top of the chain.
  for (tobjectdef* od = find_real_class_definition(cast<tobjectdef>(actual), false); od && od != formal;
       od = od->parent)
    d += 1;
  return d;
}

// The level of an argument for a var or out parameter that is not equal.
tequaltype var_para_level(const tnode* value, tdef* actual, tdef* formal) {
  // A reference allows no conversion of the value, so only types with a matching layout get a
  // level. The rest are incompatible.
  switch (formal->typ) {
    case arraydef:
      if (!is_open_array(formal)) return te_incompatible;
      // A dynamic array ranks before a single element that is passed as an open array of one, with
      // levels 2 and 3.
      if (is_dynamic_array(actual) &&
          equal_defs(cast<tarraydef>(actual)->elementdef(), cast<tarraydef>(formal)->elementdef()))
        return te_convert_l2;
      if (equal_defs(actual, cast<tarraydef>(formal)->elementdef())) return te_convert_l3;
      return te_incompatible;
    case pointerdef: return actual->typ == pointerdef ? te_convert_l1 : te_incompatible;
    case orddef:
      return mode(m_tp) && actual->typ == orddef && actual->size() == formal->size() ? te_convert_l1
                                                                                     : te_incompatible;
    case stringdef: return is_shortstring(actual) && is_shortstring(formal) ? te_equal : te_incompatible;
    case objectdef:
      return is_object(actual) && is_object(formal) && def_is_related(actual, formal) ? te_convert_l1
                                                                                      : te_incompatible;
    case filedef:
      return isa<tfiledef>(actual) && cast<tfiledef>(actual)->filetyp == ft_typed &&
                     cast<tfiledef>(formal)->filetyp == ft_untyped
                 ? te_convert_l1
                 : te_incompatible;
    // An untyped parameter takes any variable but no constant. Level 6 is the worst below a
    // conversion operator, so an overload with a typed parameter wins.
    case formaldef: return is_constnode(value) ? te_incompatible : te_convert_l6;
    default: return te_incompatible;
  }
}

// The level of a routine-variable argument in the modes that allow calls
// and nested routines in its place; te_incompatible when none applies.
tequaltype procvar_value_level(tnode* value, tprocvardef* formal) {
  tequaltype eq = te_incompatible;
  if (auto* call = dyn_cast<tcallnode>(value);
      (mode(m_classicprocvars) || mode(m_macprocvars)) && call && call->calldef)
    eq = proc_to_procvar_equal(call->calldef, formal, false);
  tprocdef* pd = nullptr;
  // Tried only while the earlier rule found nothing, so the first rule that fits decides the
  // level.
  if (eq == te_incompatible && mode(m_nestedprocvars) && is_proc2procvar_load(value, pd) && pd)
    eq = proc_to_procvar_equal(pd, formal, false);
  if (eq == te_incompatible && mode(m_macpas) && is_ambiguous_funcret_load(value, pd) && pd)
    eq = proc_to_procvar_equal(pd, formal, false);
  return eq;
}

// The level of an argument for a value parameter that is not equal.
tequaltype value_para_level(tnode* value, tdef* actual, tdef* formal, tequaltype eq) {
  switch (formal->typ) {
    case arraydef: {
      // In the classic modes the routines named in a constructor for an
      // array of routine variables are calls: each is rated as the
      // routine itself.
      auto* ev = dyn_cast_or_null<tprocvardef>(cast<tarraydef>(formal)->elementdef());
      if (!ev || (!mode(m_classicprocvars) && !mode(m_macprocvars))) return eq;
      const auto* ac = dyn_cast<tarrayconstructornode>(value);
      if (!ac || ac->isempty() || is_variant_array(actual)) return eq;
      // Starts at the best level, and min pulls it down, since a worse level has a smaller value.
      // One incompatible element ends the loop and makes the whole constructor incompatible.
      tequaltype worst = te_exact;
      for (const tnode* e = ac; e && worst != te_incompatible; e = cast<tbinarynode>(e)->right.get()) {
        const tnode* el = cast<tbinarynode>(e)->left.get();
        if (!el) continue;
        const tequaltype one = isa<tcallnode>(el) && cast<tcallnode>(el)->calldef
                                   ? proc_to_procvar_equal(cast<tcallnode>(el)->calldef, ev, false)
                                   : compare_defs(el->resultdef, ev, el->nodetype);
        worst = std::min(worst, one);
      }
      return worst;
    }
    case stringdef:
      // Two definitions of the same string kind and code page count as equal, whatever other
      // differences the comparison found.
      if (const auto* as = dyn_cast<tstringdef>(actual);
          as && as->stringtype == cast<tstringdef>(formal)->stringtype &&
          as->encoding == cast<tstringdef>(formal)->encoding)
        return te_equal;
      return eq;
    case formaldef:
    case setdef: return value->nodetype == arrayconstructn && !is_variant_array(actual) ? te_equal : eq;
    case procvardef: {
      // The level from the general comparison stays in force when none of the mode rules applies.
      const tequaltype pv = procvar_value_level(value, cast<tprocvardef>(formal));
      return pv != te_incompatible ? pv : eq;
    }
    default: return eq;
  }
}

bool is_compiler_or_rtl_routine(const tprocdef* pd) {
  return pd->routine_options.contains(po_compilerproc) || pd->routine_options.contains(po_rtl_procedure);
}

// Each argument raises exactly one counter or makes the candidate invalid. The counters, and not
// the levels, are what compare_plain looks at later.
void count_level(tcandidate& c, tequaltype eq) {
  switch (eq) {
    case te_incompatible: c.invalid = true; break;
    case te_convert_operator: ++c.count_operator; break;
    case te_convert_l6: ++c.count_l6; break;
    case te_convert_l5: ++c.count_l5; break;
    case te_convert_l4: ++c.count_l4; break;
    case te_convert_l3: ++c.count_l3; break;
    case te_convert_l2: ++c.count_l2; break;
    case te_convert_l1: ++c.count_l1; break;
    case te_equal: ++c.count_equal; break;
    case te_exact: ++c.count_exact; break;
  }
}

}  // namespace

namespace {

// One argument against one formal parameter of a candidate.
class tparameterrating {
 public:
  tparameterrating(tcallparanode* pt, tparavarsym* formal, const tprocdef* pd, int32_t paranr,
                   bool only_candidate, tcompare_defs_options cdoptions)
      : pt_(pt),
        formal_(formal),
        pd_(pd),
        paranr_(paranr),
        only_candidate_(only_candidate),
        cdoptions_(cdoptions) {}

  tequaltype rate();

 private:
  // The argument's value: the copy's when one was made.
  tnode* value() const { return copy_ ? copy_->left.get() : pt_->left.get(); }
  void procvar_call(tdef*& actual, const tdef* ftype);
  void bind_routine(tdef*& actual, tdef* ftype);
  tequaltype level(tdef* actual, tdef* ftype, bool& general);

  tcallparanode* pt_;
  tparavarsym* formal_;
  const tprocdef* pd_;
  int32_t paranr_;
  bool only_candidate_;
  tcompare_defs_options cdoptions_;
  std::unique_ptr<tcallparanode> copy_;

 public:
  double distance = 0;
};

// A routine variable without parameters passed where its result fits is
// rated as the call of it (on a copy of the argument).
void tparameterrating::procvar_call(tdef*& actual, const tdef* ftype) {
  // Applies only where the formal type is no routine type and no untyped parameter, since these
  // would take the routine variable itself. A variable whose routine needs arguments cannot be
  // called this way.
  auto* pv = dyn_cast<tprocvardef>(actual);
  if (!pv || !ftype || ftype->typ == formaldef || ftype->typ == procvardef) return;
  if (pv->min_param_count != 0) return;
  // With several candidates the result must already have the formal type, so that calls do not
  // blur the choice. A single candidate may also need a conversion of the result.
  if (!only_candidate_ && !equal_defs(pv->result_def, const_cast<tdef*>(ftype))) return;
  // Turning the argument into a call changes its nodes, and the other candidates must still be
  // rated against the original.
  copy_.reset(cast<tcallparanode>(pt_->getcopy().release()));
  // In the classic modes the routine variable stands for its call.
  if (maybe_call_procvar(copy_->left, true)) {
    copy_->resultdef = copy_->left->resultdef;
    actual = copy_->resultdef;
  }
}

// A routine passed for a routine-variable parameter is bound to its
// overload that fits the parameter's type.
void tparameterrating::bind_routine(tdef*& actual, tdef* ftype) {
  auto* pvtype = dyn_cast_or_null<tprocvardef>(ftype);
  if (!pvtype) return;
  auto* ld = dyn_cast<tloadnode>(value());
  if (!ld) return;
  auto* ps = dyn_cast_or_null<tprocsym>(ld->symtableentry);
  if (!ps) return;
  tprocdef* pd = ps->find_procdef_byprocvardef(pvtype);
  if (!pd) return;
  // Written into the node itself, which is the caller's argument when no copy was made. A later
  // candidate with a routine-variable parameter binds the load again for its own type.
  ld->setprocdef(pd);
  actual = ld->resultdef;
}

tequaltype tparameterrating::level(tdef* actual, tdef* ftype, bool& general) {
  // Tells rate() whether the level came from the general comparison and may be improved or
  // replaced by the special rules. Levels from the shortcuts below are final.
  general = false;
  const bool byref = is_byref(formal_);
  // The surplus arguments of a variable argument list have no type to meet and count as equal.
  // Array constructors are left out and go through the comparison.
  if (pd_->routine_options.contains(po_variable_args) && paranr_ > pd_->min_param_count &&
      !is_array_of_const(actual) && !is_array_constructor(actual))
    return te_equal;
  if (actual == ftype) return te_exact;
  // An integer that fits the wider range needs no real conversion; the distance tells the nearest
  // fitting type. One that does not fit goes on to the general comparison, as does one passed by
  // reference.
  if (!byref && is_integer(actual) && is_integer(ftype) && is_in_limit(actual, ftype)) {
    distance += integer_distance(actual, ftype);
    return te_equal;
  }
  if (!byref && is_real_or_cextended(actual) && is_real_or_cextended(ftype)) {
    distance += real_distance(actual, ftype);
    return te_equal;
  }
  if (!byref && isa<tobjectdef>(actual) && isa<tobjectdef>(ftype) &&
      cast<tobjectdef>(actual)->objecttype == cast<tobjectdef>(ftype)->objecttype &&
      def_is_related(actual, ftype)) {
    // The level is the same for each ancestor class, so the distance makes the nearest one win.
    distance += class_distance(actual, ftype);
    return te_convert_l1;
  }
  if (ftype->typ == setdef && value()->nodetype == arrayconstructn) {
    // The constructor is rated as the set it becomes.
    tnodeptr set = arrayconstructor_to_set(value()->getcopy(), true);
    tconverttype conv = tc_none;
    tprocdef* operatorpd = nullptr;
    return compare_defs_ext(set->resultdef, ftype, set->nodetype, conv, operatorpd, cdoptions_);
  }
  if (is_open_array(ftype) && is_class_or_interface_or_objc(cast<tarraydef>(ftype)->elementdef()) &&
      value()->nodetype == arrayconstructn && !cast<tarrayconstructornode>(value())->isempty()) {
    // The worst element of the constructor against the element type.
    tdef* el = cast<tarraydef>(ftype)->elementdef();
    tequaltype worst = te_exact;
    for (const tnode* e = value(); e && worst != te_incompatible; e = cast<tbinarynode>(e)->right.get()) {
      const tnode* item = cast<tbinarynode>(e)->left.get();
      if (!item) continue;
      // A range cannot stand for class instances, so the whole constructor is refused.
      if (item->nodetype == arrayconstructrangen) return te_incompatible;
      tconverttype conv = tc_none;
      tprocdef* operatorpd = nullptr;
      worst = std::min(worst,
                       compare_defs_ext(item->resultdef, el, item->nodetype, conv, operatorpd, cdoptions_));
    }
    return worst;
  } else if (!is_compiler_or_rtl_routine(pd_) && is_ansistring(actual) && is_ansistring(ftype) &&
             cast<tstringdef>(actual)->encoding != cast<tstringdef>(ftype)->encoding && byref) {
    // This level only has to lie below te_equal: rate() then asks var_para_level, which accepts
    // strings by reference only when both are short strings. The argument is thus refused, as the
    // routine would store text of the wrong code page.
    general = true;
    return te_convert_l1;
  }
  general = true;
  tconverttype conv = tc_none;
  tprocdef* operatorpd = nullptr;
  return compare_defs_ext(actual, ftype, value()->nodetype, conv, operatorpd, cdoptions_);
}

tequaltype tparameterrating::rate() {
  tdef* actual = pt_->resultdef;
  tdef* ftype = formal_->vardef;
  if (!actual) internalerror(200212091);
  if (!ftype) {
    // A parameter without a type is allowed only for the surplus arguments of a variable argument
    // list.
    if (!(pd_->routine_options.contains(po_variable_args) && paranr_ > pd_->min_param_count))
      internalerror(200212092);
    return te_equal;
  }
  // Must come before bind_routine, since it can change both the type and the node that value()
  // returns.
  procvar_call(actual, ftype);
  bind_routine(actual, ftype);
  bool general = false;
  tequaltype eq = level(actual, ftype, general);
  if (general && eq < te_equal)
    eq = is_byref(formal_) ? var_para_level(value(), actual, ftype)
                           : value_para_level(value(), actual, ftype, eq);
  // A universal parameter takes any allowed type of the same size when nothing else fits. At level
  // 5 it ranks before an untyped parameter and behind ordinary conversions.
  if (formal_->univpara && eq == te_incompatible && is_valid_univ_para_type(actual) &&
      actual->size() == ftype->size())
    eq = te_convert_l5;
  // A called routine variable is not an exact match, so an overload that takes the routine
  // variable itself can win.
  if (copy_ && eq == te_exact) eq = te_equal;
  return eq;
}

}  // namespace

void tcallcandidates::get_information() {
  // Operators declared for conversions count as a last resort. The counters are added to and not
  // cleared, so the rating is made once per list and before choose_best.
  tcompare_defs_options cdoptions{cdo_check_operator};
  if (variantsallowed) cdoptions.include(cdo_allow_variant);
  for (pcandidate c = candlist.get(); c; c = c->next.get()) rate_candidate(*c, cdoptions);
}

void tcallcandidates::rate_candidate(tcandidate& c, tcompare_defs_options cdoptions) {
  const tprocdef* pd = c.procdef;
  // Arguments and parameters are both walked from the last to the first, because the argument list
  // begins with the last argument.
  int32_t i = c.lastparaindex;
  while (i >= 0 && is_hidden(para_at(pd, i))) --i;
  int32_t paranr = paracount;
  tcallparanode* pt = paralist;
  while (pt && i >= 0) {
    tparameterrating rating(pt, para_at(pd, i), pd, paranr, candcount == 1, cdoptions);
    const tequaltype eq = rating.rate();
    c.distance += rating.distance;
    count_level(c, eq);
    // Stops at the first argument that fails, counted from the end, and keeps its index and number
    // for find_wrong_para. The counters of such a candidate are incomplete, but an invalid one is
    // not compared by them.
    if (c.invalid) {
      c.badparaindex = i;
      c.badparanr = static_cast<uint8_t>(paranr);
      return;
    }
    // With 2 parameters and 5 arguments, arguments 5, 4 and 3 leave the index where it is;
    // argument 2 meets the last parameter as well and only then moves it down to the first for
    // argument 1.
    pt = pt->nextpara();
    // The surplus arguments of a variable argument list all meet the last parameter.
    if (!(pd->routine_options.contains(po_variable_args) && paranr > pd->max_param_count))
      i = lower_visible_para(pd, i);
    --paranr;
  }
  // Arguments and parameters must run out together; admitted and proc_add have made the counts
  // agree.
  if (pt || i >= 0 || paranr != 0) internalerror(200212141);
}

namespace {

// The kinds of formal parameter types for a single variant argument.
tvariantmatch variant_match(const tdef* def) {
  // Indexed by the kind, so the entries must follow the order of the enumeration. A kind added
  // there needs an entry at the same place: missing ones at the end would silently become zero.
  static constexpr std::array<tvariantmatch, tordtype_count> ordinal_match = {
      vmk_incompatible,   vmk_byte,           vmk_word,           vmk_dword,          vmk_char_int64,
      vmk_incompatible,   vmk_shortint,       vmk_smallint,       vmk_longint,        vmk_char_int64,
      vmk_incompatible,   vmk_boolean_formal, vmk_boolean_formal, vmk_boolean_formal, vmk_boolean_formal,
      vmk_boolean_formal, vmk_boolean_formal, vmk_boolean_formal, vmk_boolean_formal, vmk_boolean_formal,
      vmk_char_int64,     vmk_char_int64,     vmk_double,         vmk_incompatible};
  static constexpr std::array<tvariantmatch, tfloattype_count> float_match = {
      vmk_single, vmk_double, vmk_extended, vmk_extended, vmk_double, vmk_double, vmk_extended};
  static constexpr std::array<tvariantmatch, tstringtype_count> string_match = {
      vmk_shortstring, vmk_ansistring, vmk_ansistring, vmk_widestring, vmk_unicodestring};
  switch (def->typ) {
    case orddef: return ordinal_match[cast<torddef>(def)->ordtype];
    case floatdef: return float_match[cast<tfloatdef>(def)->floattype];
    case stringdef: return string_match[cast<tstringdef>(def)->stringtype];
    case formaldef: return vmk_boolean_formal;
    default: return vmk_incompatible;
  }
}

// Relies on the order of tvariantmatch, in which the character and 64-bit class and the string
// classes stand side by side.
bool is_string_or_char_class(tvariantmatch m) { return m >= vmk_char_int64 && m <= vmk_unicodestring; }

// A preferred integer class and the classes that conflict with it.
struct tvariantpreference {
  tvariantmatch preferred;
  tvariantmatch conflict1;
  tvariantmatch conflict2;
};
// The rows are tried from the top, and the first one whose preferred class is among the two
// decides. The order of the rows is therefore part of the rule.
constexpr tvariantpreference variantpreferences[] = {{vmk_byte, vmk_shortint, vmk_shortint},
                                                     {vmk_shortint, vmk_dword, vmk_word},
                                                     {vmk_word, vmk_smallint, vmk_smallint},
                                                     {vmk_smallint, vmk_dword, vmk_dword},
                                                     {vmk_dword, vmk_longint, vmk_longint}};
constexpr tvariantmatch variantwinners[] = {vmk_longint,    vmk_single,     vmk_double,
                                            vmk_extended,   vmk_widestring, vmk_unicodestring,
                                            vmk_ansistring, vmk_shortstring};

int32_t compare_variant_classes(tvariantmatch ca, tvariantmatch cb) {
  // A positive result means that ca is better, a negative one cb, and 0 leaves the call ambiguous.
  if (ca == cb) return 0;
  if (cb == vmk_incompatible) return 1;
  if (ca == vmk_incompatible) return -1;
  if (ca == vmk_boolean_formal) return is_string_or_char_class(cb) ? 1 : 0;
  if (cb == vmk_boolean_formal) return is_string_or_char_class(ca) ? -1 : 0;
  for (const tvariantpreference& p : variantpreferences) {
    if (ca != p.preferred && cb != p.preferred) continue;
    // The preferred class wins unless the other one conflicts with it. Byte against Word gives 1;
    // Byte against ShortInt starts at 1 and falls back to 0, as ShortInt is a conflict of Byte.
    int32_t res = cb == p.preferred ? -1 : 1;
    if (ca == p.conflict1 || ca == p.conflict2) ++res;
    if (cb == p.conflict1 || cb == p.conflict2) --res;
    return res;
  }
  // Reached when neither class has a row above; the class that comes first in the list wins. A
  // class in neither table loses to one that is listed.
  for (tvariantmatch w : variantwinners)
    if (ca == w || cb == w) return cb == w ? -1 : 1;
  internalerror(2006122805);
}

// The formal parameter that receives the single argument.
const tparavarsym* single_argument_para(const tcandidate& c) {
  int32_t i = c.lastparaindex;
  while (i >= 0 && is_hidden(para_at(c.procdef, i))) --i;
  // A candidate for a call with one argument has at least one visible parameter.
  if (i < 0) internalerror(2006122803);
  return para_at(c.procdef, i);
}

// Fewer worse conversions, then more exact and fewer equal parameters,
// then the smaller distance.
int32_t compare_plain(const tcandidate& a, const tcandidate& b) {
  // An invalid candidate loses to a valid one, and two invalid ones are equal.
  if (b.invalid) return a.invalid ? 0 : 1;
  if (a.invalid) return -1;
  const std::array<int32_t, 7> worse_a = {a.count_operator, a.count_l6, a.count_l5, a.count_l4,
                                          a.count_l3,       a.count_l2, a.count_l1};
  const std::array<int32_t, 7> worse_b = {b.count_operator, b.count_l6, b.count_l5, b.count_l4,
                                          b.count_l3,       b.count_l2, b.count_l1};
  // The first differing counter decides, worst conversions first. A routine with three level 1
  // conversions beats one with a single level 2 conversion, because level 2 is looked at before.
  for (size_t k = 0; k < worse_a.size(); ++k)
    if (worse_a[k] != worse_b[k]) return worse_a[k] < worse_b[k] ? 1 : -1;
  if (a.count_exact != b.count_exact) return a.count_exact > b.count_exact ? 1 : -1;
  if (a.count_equal != b.count_equal) return a.count_equal < b.count_equal ? 1 : -1;
  if (a.distance != b.distance) return a.distance < b.distance ? 1 : -1;
  return 0;
}

}  // namespace

int32_t tcallcandidates::compare_candidates(const tcandidate& a, const tcandidate& b,
                                            bool singlevariant) const {
  if (!singlevariant) return compare_plain(a, b);
  const tdef* fa = single_argument_para(a)->vardef;
  const tdef* fb = single_argument_para(b)->vardef;
  // A parameter that is itself a variant needs no guess about the contents, so the ordinary rules
  // apply.
  if (fa->typ == variantdef || fb->typ == variantdef) return compare_plain(a, b);
  return compare_variant_classes(variant_match(fa), variant_match(fb));
}

// Whether a hides b: b is valid and a has the same parameters.
bool tcallcandidates::hides(const tcandidate& a, const tcandidate& b) const {
  // An invalid b is not hidden again. This lets the repeated rounds of choose_best come to an end.
  if (b.invalid) return false;
  tcompare_paras_options opts{cpo_ignorehidden};
  // For routines of the compiler and the run-time library a differing code page makes the
  // parameters differ, so such versions stay side by side.
  if (b.procdef->routine_options.contains(po_compilerproc)) opts.include(cpo_keepcodepage);
  if (b.procdef->routine_options.contains(po_rtl_procedure)) opts.include(cpo_keepcodepage2);
  if (compare_paras(a.procdef->params.get(), b.procdef->params.get(), cp_value_equal_const, opts) < te_equal)
    return false;
  // Objective-C methods of different message names stay apart.
  return !(b.procdef->routine_options.contains(po_objc) &&
           b.procdef->messageinf_str != a.procdef->messageinf_str);
}

namespace {

int32_t count_valid(const tcandidate* c) {
  int32_t n = 0;
  for (; c; c = c->next.get())
    if (!c->invalid) ++n;
  return n;
}

// An overriding method hidden from the overload choice replaces the best
// when it has exactly its parameters.
tprocdef* overriding_routine(const std::vector<tprocdef*>& ignored, tprocdef* best) {
  for (tprocdef* pd : ignored) {
    // The routines were set aside from the descendant towards its ancestors. Once one belongs to
    // an ancestor of the structure of best, it cannot override best, and neither can those after
    // it.
    if (pd->struct_ != best->struct_ && best->struct_ && pd->struct_ &&
        def_is_related(best->struct_, pd->struct_))
      break;
    // Constructors, class methods and plain methods with the same parameters are different
    // routines and do not replace one another.
    if (pd->routine_kind != best->routine_kind ||
        pd->routine_options.contains(po_class) != best->routine_options.contains(po_class) ||
        pd->routine_options.contains(po_method_pointer) != best->routine_options.contains(po_method_pointer))
      continue;
    if (compare_paras(pd->params.get(), best->params.get(), cp_all,
                      {cpo_ignorehidden, cpo_openequalisexact, cpo_ignoreuniv}) == te_exact)
      return pd;
  }
  return best;
}

}  // namespace

// One round of the choice: each candidate against the best so far.  False
// when a candidate hid the best, which makes the round start again.
bool tcallcandidates::choose_round(tprocdef*& bestpd, int32_t& cntpd, bool singlevariant) {
  pcandidate best = candlist.get();
  bestpd = best->procdef;
  cntpd = best->invalid ? 0 : 1;
  for (pcandidate a = best->next.get(); a; a = a->next.get()) {
    if (hides(*a, *best)) {
      // Marked in the saved state, so that the candidate stays out when choose_best restores the
      // flags for the next round.
      best->invalid_saved = true;
      return false;
    }
    int32_t res = 0;
    if (best->invalid)
      res = 1;
    else if (a->invalid)
      res = -1;
    else
      res = compare_candidates(*a, *best, singlevariant);
    if (res > 0) {
      // The new best beats all that stood level with the old one, so the whole stretch from the
      // old best up to it drops out. Two equal candidates followed by a better one take the count
      // from 1 to 2 and back to 1.
      for (pcandidate k = best; k != a; k = k->next.get()) k->invalid = true;
      best = a;
      bestpd = a->procdef;
      cntpd = a->invalid ? 0 : 1;
    } else if (res < 0) {
      a->invalid = true;
    } else if (!a->invalid) {
      // A tie leaves both valid and raises the count; the earlier one stays the best.
      ++cntpd;
    }
  }
  return true;
}

// Every valid candidate that a later one hides drops out.
void tcallcandidates::drop_hidden() {
  // A round compares only with the best so far, so a candidate level with it may still be hidden
  // by another one. Here each valid candidate is tested against all that follow it.
  for (pcandidate b = candlist.get(); b; b = b->next.get())
    for (pcandidate a = b->next.get(); a && !b->invalid; a = a->next.get())
      if (hides(*a, *b)) b->invalid = true;
}

// Returns the number of equally good candidates: 0 when none fits, 1 for a clear choice, more for
// an ambiguous call. For a list that is not empty bestpd is set in each of these cases, so callers
// look at the count; for an empty list it is left alone.
int32_t tcallcandidates::choose_best(tprocdef*& bestpd, bool singlevariant) {
  if (!candlist) return 0;
  bestpd = candlist->procdef;
  int32_t cntpd = candlist->invalid ? 0 : 1;
  if (candlist->next) {
    // The rounds overwrite invalid, so the state after rating is kept for a restart. Each restart
    // shuts out one more candidate for good, which bounds the number of rounds.
    for (pcandidate c = candlist.get(); c; c = c->next.get()) c->invalid_saved = c->invalid;
    while (!choose_round(bestpd, cntpd, singlevariant))
      for (pcandidate c = candlist.get(); c; c = c->next.get()) c->invalid = c->invalid_saved;
    if (count_valid(candlist.get()) != cntpd) internalerror(202002161);
    drop_hidden();
    cntpd = count_valid(candlist.get());
    pcandidate firstvalid = candlist.get();
    while (firstvalid && firstvalid->invalid) firstvalid = firstvalid->next.get();
    // The best must be the first valid candidate that remains, or hiding has removed it after the
    // choice.
    if (firstvalid && firstvalid->procdef != bestpd) internalerror(202002162);
  }
  // Only a clear choice is exchanged for its overriding method; an ambiguous one stays as it is
  // for the message.
  if (cntpd == 1) bestpd = overriding_routine(ignoredprocs, bestpd);
  return cntpd;
}

void tcallcandidates::find_wrong_para() {
  // Explains the failure of the first candidate in the list, so it is called when the rating has
  // made that one invalid; otherwise there is no recorded parameter and the search below ends in
  // an internal error.
  const pcandidate c = candlist.get();
  if (!c) return;
  tcallparanode* pt = paralist;
  int32_t paranr = paracount;
  // The first argument node has the highest number. With 3 arguments and badparanr 1, two steps
  // lead to the argument in question.
  while (pt && paranr > c->badparanr) {
    pt = pt->nextpara();
    --paranr;
  }
  if (!pt || paranr != c->badparanr) internalerror(200212094);
  tparavarsym* formal = para_at(c->procdef, c->badparaindex);
  tdef* actual = pt->resultdef;
  tnode* value = pt->left.get();
  // The types would do, so the fault is that the argument is no variable. valid_for_var reports
  // its own reason first.
  if (is_byref(formal) && compare_defs(actual, formal->vardef, value->nodetype) > te_incompatible &&
      !valid_for_var(value, true)) {
    cgmessagepos(value->fileinfo, type_e_variableidentifier);
    return;
  }
  cgmessagepos3(value->fileinfo,
                is_byref(formal) ? parser_e_callvarargnomatchexactly : type_e_incompatibletypeargnogot,
                tostr(paranr), fulltypename(actual, formal->vardef), fulltypename(formal->vardef, actual));
}

// ===========================================================================
// Operator overloading

namespace {

// Ties an operator token to its node kind and to the number of operands an overload may have. For
// the inline kinds inlinenr names the intrinsic; -1 means none.
struct ttok2nodeentry {
  ttoken token;
  tnodetype nodekind;
  int32_t inlinenr;
  bool overloadable;
  int32_t minoperands;
  int32_t maxoperands;
};

// Node kinds can occur twice, as assignn and inlinen do, and a search by kind takes the first row.
// Plus and minus serve as unary operators through their binary kinds, with 1 as the least number
// of operands.
constexpr ttok2nodeentry tok2node[] = {{tok_plus, addn, -1, true, 1, 2},
                                       {tok_minus, subn, -1, true, 1, 2},
                                       {tok_star, muln, -1, true, 2, 2},
                                       {tok_slash, slashn, -1, true, 2, 2},
                                       {tok_equal, equaln, -1, true, 2, 2},
                                       {tok_gt, gtn, -1, true, 2, 2},
                                       {tok_lt, ltn, -1, true, 2, 2},
                                       {tok_gte, gten, -1, true, 2, 2},
                                       {tok_lte, lten, -1, true, 2, 2},
                                       {tok_symdif, symdifn, -1, true, 2, 2},
                                       {tok_starstar, starstarn, -1, true, 2, 2},
                                       {tok_op_as, asn, -1, false, 0, 0},
                                       {tok_op_in, inn, -1, true, 2, 2},
                                       {tok_op_is, isn, -1, false, 0, 0},
                                       {tok_op_or, orn, -1, true, 2, 2},
                                       {tok_op_and, andn, -1, true, 2, 2},
                                       {tok_op_div, divn, -1, true, 2, 2},
                                       {tok_op_not, notn, -1, true, 1, 1},
                                       {tok_op_mod, modn, -1, true, 2, 2},
                                       {tok_op_shl, shln, -1, true, 2, 2},
                                       {tok_op_shr, shrn, -1, true, 2, 2},
                                       {tok_op_xor, xorn, -1, true, 2, 2},
                                       {tok_assign, assignn, -1, true, 1, 1},
                                       {tok_op_explicit, assignn, -1, true, 1, 1},
                                       {tok_unequal, unequaln, -1, true, 2, 2},
                                       {tok_op_inc, inlinen, in_inc_x, true, 1, 1},
                                       {tok_op_dec, inlinen, in_dec_x, true, 1, 1}};

struct ttok2opentry {
  ttoken token;
  tmanagementoperator managementoperator;
};

constexpr ttok2opentry tok2op[] = {{tok_op_initialize, mop_initialize},
                                   {tok_op_finalize, mop_finalize},
                                   {tok_op_addref, mop_addref},
                                   {tok_op_copy, mop_copy}};

// Null for a token without a node kind, such as the enumerator operator; the callers test for it.
const ttok2nodeentry* tok2node_row(ttoken t) {
  for (const ttok2nodeentry& r : tok2node)
    if (r.token == t) return &r;
  return nullptr;
}

std::string tokenstr(ttoken t) { return std::string(ARRAYTOKENINFO[t].str); }

// Whether nt is one of the kinds K: a test of one bit (every kind is below 128).
template <tnodetype... K>
bool any_of_kinds(tnodetype nt) {
  // Two 64-bit masks cover the kinds: kind 70 is bit 6 of the high one. The conditions around the
  // shifts matter, since shifting a 64-bit value by 64 or more, or by a negative count, is
  // undefined.
  static_assert(tnodetype_count <= 128);
  constexpr uint64_t low = ((K < 64 ? uint64_t{1} << K : 0) | ...);
  constexpr uint64_t high = ((K >= 64 ? uint64_t{1} << (K - 64) : 0) | ...);
  return nt < 64 ? (low >> nt) & 1 : (high >> (nt - 64)) & 1;
}

bool is_addsub(tnodetype nt) { return nt == addn || nt == subn; }
bool is_equality(tnodetype nt) { return nt == equaln || nt == unequaln; }
bool is_anychararray(const tdef* d) {
  return is_chararray(d) || is_widechararray(d) || is_open_chararray(d) || is_open_widechararray(d);
}
bool is_intorcurr(const tdef* d) { return is_integer(d) || is_currency(d); }

// Whether an operand of type ld with the other operand of type rd (node
// kind rt) is left to a built-in rule.
enum texamination : uint8_t { ex_silent, ex_builtin, ex_overloadable };

texamination verdict(bool builtin) { return builtin ? ex_builtin : ex_overloadable; }

// True when the language gives the operator a meaning for an array on the left, so that it cannot
// be overloaded. rt is needed because nil is recognised by its node and not by its type.
bool builtin_array(tnodetype nt, const tdef* ld, const tdef* rd, tnodetype rt) {
  if (is_vector(ld) && current_settings.global_switches.contains(gs_support_vectors)) return true;
  if (is_anychararray(ld)) {
    if ((is_stringlike(rd) || rt == niln) && (nt == addn || is_comparison(nt))) return true;
    // A four-character code compared with an ordinal, the mirror of the
    // ordinal's rule.
    if (mode(m_macpas) && rd->typ == orddef && is_comparison(nt)) return true;
    // A character array acts as a pointer to its first character, so integers may be added to it
    // or subtracted from it.
    if (is_integer(rd) && is_addsub(nt)) return true;
    if ((is_pchar(rd) || is_pwidechar(rd)) && is_addsub(nt) &&
        cast<tpointerdef>(rd)->pointeddef == cast<tarraydef>(ld)->elementdef())
      return true;
  }
  if (is_dynamic_array(ld) && (is_dynamic_array(rd) || rt == niln) && is_equality(nt)) return true;
  return mode(m_arrayoperators) && nt == addn && (is_dynamic_array(ld) || is_dynamic_array(rd));
}

bool builtin_pointer(tnodetype nt, const tdef* ld, tnodetype lt, const tdef* rd) {
  const bool rd_pointer = rd->typ == pointerdef;
  // For a character pointer this answer is final: the rules for other pointers below are not
  // tried.
  if (is_stringlike(ld))
    return (is_stringlike(rd) && (is_addsub(nt) || is_comparison(nt))) ||
           (rd_pointer && (nt == subn || is_comparison(nt))) || (is_integer(rd) && is_addsub(nt));
  if (is_integer(rd) && is_addsub(nt)) return true;
  if (rd_pointer && (nt == subn || is_comparison(nt))) return true;
  // nil on the left may be compared with routines and class references, which are no pointer types
  // themselves.
  if (lt == niln && (rd->typ == procdef || rd->typ == procvardef || rd->typ == classrefdef) &&
      is_equality(nt))
    return true;
  return is_implicit_pointer_object_type(rd) && is_equality(nt);
}

bool builtin_ordinal_or_float(tnodetype nt, const tdef* ld, const tdef* rd) {
  // Enumerations are added through is_ordinal, since their kind is not orddef.
  const bool rd_number = rd->typ == orddef || rd->typ == floatdef || is_ordinal(rd);
  if (rd_number && is_comparison(nt)) return true;
  // Two integers in arithmetic, the most frequent case, before the others.
  if (is_intorcurr(ld) && is_intorcurr(rd) &&
      any_of_kinds<addn, muln, subn, divn, modn, orn, xorn, shrn, shln, slashn, andn>(nt))
    return true;
  if (ld->typ == orddef) {
    if (mode(m_macpas) && is_stringlike(rd) && is_comparison(nt)) return true;
    if (rd->typ == setdef && nt == inn) return true;
  }
  if (is_anychar(ld) && is_stringlike(rd) && (nt == addn || is_comparison(nt))) return true;
  if (is_boolean(ld) && is_boolean(rd) && any_of_kinds<orn, xorn, andn>(nt)) return true;
  if (is_intorcurr(ld) && rd->typ == floatdef && any_of_kinds<addn, muln, subn, slashn>(nt)) return true;
  // Only a sum: an integer minus a pointer has no built-in meaning and may be overloaded.
  if (is_integer(ld) && rd->typ == pointerdef && nt == addn) return true;
  // The mirror of the rule for an integer on the left, so mixed arithmetic is built in whichever
  // side the floating-point value is on.
  return ld->typ == floatdef && (rd->typ == floatdef || is_intorcurr(rd)) &&
         any_of_kinds<addn, muln, subn, slashn>(nt);
}

bool builtin_enum(tnodetype nt, const tdef* rd) {
  if (rd->typ == setdef && nt == inn) return true;
  if (rd->typ == enumdef && (is_addsub(nt) || is_comparison(nt))) return true;
  // An enumeration with an integer has the integer operators, except for "/", which is not in this
  // list.
  return is_integer(rd) &&
         (is_comparison(nt) || any_of_kinds<addn, muln, subn, divn, modn, orn, xorn, shrn, shln, andn>(nt));
}

bool builtin_set(tnodetype nt, const tdef* rd) {
  if (rd->typ == setdef && (any_of_kinds<addn, muln, subn, symdifn>(nt) || is_comparison(nt))) return true;
  // Adding a single element to a set is built in; removing one with "-" is not.
  return is_ordinal(rd) && nt == addn;
}

// Judges by the type of ld alone which rule applies. ex_silent means that no rule exists for this
// type, and binary_operator_overloadable may then ask again with the operands exchanged.
texamination examine_operand(tnodetype nt, const tdef* ld, tnodetype lt, const tdef* rd, tnodetype rt) {
  switch (ld->typ) {
    case arraydef: return verdict(builtin_array(nt, ld, rd, rt));
    case recorddef:
    case formaldef:
    case variantdef: return ex_overloadable;
    case pointerdef: return verdict(builtin_pointer(nt, ld, lt, rd));
    case orddef:
    case floatdef: return verdict(builtin_ordinal_or_float(nt, ld, rd));
    case stringdef: return verdict(is_stringlike(rd) && (nt == addn || is_comparison(nt)));
    case enumdef: return verdict(builtin_enum(nt, rd));
    case objectdef:
      // Only class-like objects, whose variables are references, have built-in comparisons, and
      // just "=" and "<>".
      return verdict(is_implicit_pointer_object_type(ld) &&
                     (is_implicit_pointer_object_type(rd) || rd->typ == pointerdef || rt == niln) &&
                     is_equality(nt));
    case setdef: return verdict(builtin_set(nt, rd));
    case procvardef: return verdict(rd->typ == pointerdef || rd->typ == procdef || rd->typ == procvardef);
    default: return ex_silent;
  }
}

// Tells whether the type of the right operand may decide in place of the left one's; for these
// kinds the sides have different roles.
bool is_commutative_node(tnodetype nt) { return !any_of_kinds<subn, divn, modn, shrn, shln, slashn>(nt); }

bool unary_overloadable(tnodetype nt, const tdef* ld) {
  if (!ld) return false;
  switch (nt) {
    case addn:
    case subn:
    case unaryminusn:
    case unaryplusn:
    // Ordinals, enumerations and floating-point types have these operators built in, while "not"
    // below is left open for the last two.
    case inlinen: return ld->typ != orddef && ld->typ != enumdef && ld->typ != floatdef;
    case notn: return ld->typ != orddef;
    default: return false;
  }
}

// A trailing Boolean RangeCheck or OverflowCheck parameter of an operator
// is hidden; the result is the number of operands.
int32_t operator_operand_count(tprocdef* pf) {
  const TJXHashObjectList& syms = pf->param_table->symbols;
  // Walks back over the trailing check parameters. For (a, b, RangeCheck) it hides index 2, stops
  // at index 1 and gives 2 operands. A parameter of that name before an ordinary one is not
  // reached and counts as an operand.
  int32_t stop = -1;
  for (int32_t i = syms.count() - 1; i >= 0; --i) {
    auto* ps = dyn_cast<tparavarsym>(syms.at<tsym>(i));
    if (!ps) continue;
    const std::string key = ps->getname();
    if (is_boolean(ps->vardef) && (key == "RANGECHECK" || key == "OVERFLOWCHECK")) {
      // The caller passes whether its range or overflow checks are on.
      ps->varoptions.include(vo_is_hidden_para);
      ps->varoptions.include(key == "RANGECHECK" ? vo_is_range_check : vo_is_overflow_check);
      continue;
    }
    stop = i;
    break;
  }
  const int32_t count = stop + 1;
  // The parameter list and its counts must be worked out again after a parameter was hidden, or
  // for the first time if there is no list yet.
  if (count != syms.count() || !pf->params) pf->calcparas();
  return count;
}

bool acceptable_conversion_operator(tprocdef* pf, ttoken optoken) {
  // The parameter is the source type and the result the target; the two are compared as if no
  // operator existed, as cdo_check_operator is not set.
  tdef* ld = para_at(pf, 0)->vardef;
  tconverttype conv = tc_none;
  tprocdef* operatorpd = nullptr;
  tcompare_defs_options opts;
  if (optoken == tok_op_explicit) opts.include(cdo_explicit);
  const tequaltype eq = compare_defs_ext(ld, pf->result_def, nothingn, conv, operatorpd, opts);
  // Any other level means the language converts the types already.
  return eq == te_exact || eq == te_incompatible;
}

bool acceptable_enumerator_operator(tprocdef* pf) {
  tdef* res = pf->result_def;
  auto* rec = dyn_cast_or_null<tabstractrecorddef>(res);
  if (!rec) return false;
  // Unlike most refusals here, a missing member is reported on the spot with the name of the
  // result type.
  if (!rec->search_enumerator_move()) {
    message1(sym_e_cannotfindmovenextmethod, res->Typename());
    return false;
  }
  if (!rec->search_enumerator_current()) {
    message1(sym_e_cannotfindcurrent, res->Typename());
    return false;
  }
  return true;
}

bool acceptable_unary_operator(tprocdef* pf, ttoken optoken) {
  if (optoken == tok_assign || optoken == tok_op_explicit) return acceptable_conversion_operator(pf, optoken);
  if (optoken == tok_op_enumerator) return acceptable_enumerator_operator(pf);
  const ttok2nodeentry* row = tok2node_row(optoken);
  tdef* ld = para_at(pf, 0)->vardef;
  // An operator that needs two operands, such as "*", is refused with one.
  if (!row || !row->overloadable || row->minoperands > 1 || row->maxoperands < 1) return false;
  if (!unary_overloadable(row->nodekind, ld)) return false;
  // Inc and Dec store the result back into their operand, so both must be the very same type
  // definition.
  return (optoken != tok_op_inc && optoken != tok_op_dec) || pf->result_def == ld;
}

bool acceptable_binary_operator(tprocdef* pf, ttoken optoken) {
  const ttok2nodeentry* row = tok2node_row(optoken);
  // Refuses tokens that take one operand only, "not" among them. The operand nodes are unknown in
  // a declaration, so nothingn stands for both and the rules for nil do not apply.
  if (!row || !row->overloadable || row->minoperands >= 3 || row->maxoperands <= 1) return false;
  return isbinaryoperatoroverloadable(row->nodekind, para_at(pf, 0)->vardef, nothingn, para_at(pf, 1)->vardef,
                                      nothingn);
}

// Stands in for an operator that could not be resolved, so that the compiler can go on at the same
// source position after the error.
tnodeptr make_nothing(const tnode* old) {
  tnodeptr n = cnothingnode.create();
  n->fileinfo = old->fileinfo;
  return n;
}

// The call of the chosen operator routine with the parameter list.
tnodeptr make_operator_call(tprocdef* best, tnodeptr list, const tnode* old) {
  // The use is recorded here, and the routine is fixed through calldef below, so the call keeps
  // the overload already chosen.
  addsymref(best->procsym, best);
  std::unique_ptr<tcallnode> call =
      ccallnode.create(std::move(list), best->procsym, best->procsym->owner, nullptr, {}, nullptr);
  call->calldef = best;
  call->fileinfo = old->fileinfo;
  // The checks in force where the operator was written.
  call->localswitches = old->localswitches;
  return call;
}

// The chosen operator routine of a list, with the ambiguity error.
tprocdef* choose_operator(tcallcandidates& cands, bool report_ambiguity) {
  if (cands.candcount == 0) return nullptr;
  cands.get_information();
  tprocdef* best = nullptr;
  // Follows get_information, without which all candidates would look alike. In an ambiguous case
  // the best one is still returned, so the caller has a node to go on with.
  const int32_t count = cands.choose_best(best, false);
  if (count > 1 && report_ambiguity) {
    cgmessage(type_e_cantdetermineoverloaded);
    cands.list(false);
  }
  return count > 0 ? best : nullptr;
}

ttoken unary_token(const tnode* t) {
  switch (t->nodetype) {
    case unaryminusn: return tok_minus;
    case unaryplusn: return tok_plus;
    case notn: return tok_op_not;
    case inlinen: {
      const int32_t nr = cast<tinlinenode>(t)->inlinenumber;
      // Other intrinsics have no operator token and give tok_none, which isunaryoverloaded treats
      // as not overloadable.
      return nr == in_inc_x ? tok_op_inc : nr == in_dec_x ? tok_op_dec : tok_none;
    }
    default: return tok_none;
  }
}

const tdef* unary_operand_type(const tnode* t) {
  const tnode* l = cast<tunarynode>(t)->left.get();
  // Inc and Dec carry their operand inside a parameter node, and the type wanted is that of the
  // value in it.
  if (const auto* para = dyn_cast_or_null<tcallparanode>(l)) l = para->left.get();
  return l ? l->resultdef : nullptr;
}

struct tbinaryopentry {
  tnodetype nodekind;
  ttoken token;
};
constexpr tbinaryopentry binaryoptokens[] = {
    {addn, tok_plus},      {subn, tok_minus},   {muln, tok_star},    {divn, tok_op_div},
    {symdifn, tok_symdif}, {modn, tok_op_mod},  {ltn, tok_lt},       {lten, tok_lte},
    {gtn, tok_gt},         {gten, tok_gte},     {equaln, tok_equal}, {unequaln, tok_unequal},
    {inn, tok_op_in},      {orn, tok_op_or},    {xorn, tok_op_xor},  {shrn, tok_op_shr},
    {shln, tok_op_shl},    {slashn, tok_slash}, {andn, tok_op_and},  {starstarn, tok_starstar}};

ttoken binary_token(tnodetype nt) {
  for (const tbinaryopentry& e : binaryoptokens)
    if (e.nodekind == nt) return e.token;
  return tok_none;
}

// Tells whether the search may be repeated with the operands exchanged. "**" is among the
// exceptions, since its operands have different roles.
bool is_commutative_token(ttoken t) {
  return t != tok_minus && t != tok_slash && t != tok_starstar && t != tok_op_div && t != tok_op_mod &&
         t != tok_op_shl && t != tok_op_shr;
}

// Exchanging the operands turns a comparison round: a > b becomes b < a. Tokens such as "=" and
// "+" stay as they are.
ttoken mirrored_token(ttoken t) {
  switch (t) {
    case tok_gt: return tok_lt;
    case tok_lt: return tok_gt;
    case tok_gte: return tok_lte;
    case tok_lte: return tok_gte;
    default: return t;
  }
}

// The operator routine for a binary node: the list of both operands (the
// right one first), exchanged for a commutative token when no operator
// takes them in order.  An operator of the token for other types (the
// system unit's variant operators are always there) does not keep the
// exchanged search from running: a record's "<" still stands in for ">".
tprocdef* binary_operator_search(tbinarynode& b, ttoken tok, bool report, tnodeptr& list) {
  // Built from copies, so the operator node stays whole when no routine is found. get_paratype
  // must run before the candidates are collected, because they read the types from the parameter
  // nodes.
  list = ccallparanode.create(b.right->getcopy(), ccallparanode.create(b.left->getcopy(), nullptr));
  cast<tcallparanode>(list.get())->get_paratype();
  std::unique_ptr<tcallcandidates> cands =
      tcallcandidates::create_operator(tok, cast<tcallparanode>(list.get()));
  bool any = cands->candcount != 0;
  tprocdef* best = choose_operator(*cands, true);
  if (!best && is_commutative_token(tok)) {
    // For r1 > r2 with only "<" declared, the first search fails, the list is turned into that of
    // r2, r1, and "<" takes it.
    reverseparameters(list);
    cands = tcallcandidates::create_operator(mirrored_token(tok), cast<tcallparanode>(list.get()));
    any = any || cands->candcount != 0;
    best = choose_operator(*cands, true);
  }
  if (!best) {
    // Two messages: one when no routine exists for the token at all, and one with both operand
    // types when there are routines but none fits.
    if (report && !any)
      cgmessage(parser_e_operatornotoverloaded);
    else if (report)
      cgmessage3(parser_e_operatornotoverloaded3, b.left->resultdef->Typename(), tokenstr(tok),
                 b.right->resultdef->Typename());
    // A null result comes with an empty list; otherwise the list is in the order the chosen
    // routine expects.
    list.reset();
  }
  return best;
}

}  // namespace

std::string node2opstr(tnodetype nt) {
  // The first row of a kind decides, so assignn gives the token of the assignment and inlinen that
  // of Inc, whatever intrinsic is meant.
  for (const ttok2nodeentry& r : tok2node)
    if (r.nodekind == nt) return tokenstr(r.token);
  return "<unknown>";
}

tmanagementoperator token2managementoperator(ttoken optoken) {
  for (const ttok2opentry& r : tok2op)
    if (r.token == optoken) return r.managementoperator;
  return mop_none;
}

namespace {

// isbinaryoperatoroverloadable, inline in the operator search of every
// binary node.
inline bool binary_operator_overloadable(tnodetype treetyp, const tdef* ld, tnodetype lt, const tdef* rd,
                                         tnodetype rt) {
  // "**" has no built-in meaning for any types, so they are not even looked at.
  if (treetyp == starstarn) return true;
  if (!ld || !rd) return false;
  texamination e = examine_operand(treetyp, ld, lt, rd, rt);
  // A left type without a rule leaves the decision to the right one, but only where the sides may
  // be exchanged. When both are silent the operator cannot be overloaded.
  if (e == ex_silent && is_commutative_node(treetyp)) e = examine_operand(treetyp, rd, rt, ld, lt);
  return e == ex_overloadable;
}

}  // namespace

bool isbinaryoperatoroverloadable(tnodetype treetyp, tdef* ld, tnodetype lt, tdef* rd, tnodetype rt) {
  return binary_operator_overloadable(treetyp, ld, lt, rd, rt);
}

bool isoperatoracceptable(tprocdef* pf, ttoken optoken) {
  // The count comes first because it also hides the check parameters, which must not be taken for
  // operands by the tests that follow.
  switch (operator_operand_count(pf)) {
    case 1: return acceptable_unary_operator(pf, optoken);
    case 2: return acceptable_binary_operator(pf, optoken);
    default: return false;
  }
}

// True means that the node was dealt with: repl holds the operator call, or an empty node after a
// reported error. False leaves the node to the built-in rules. With ovc_check_only nothing is
// reported and repl stays empty.
bool isunaryoverloaded(tnode* t, toverload_check_flags ocf, tnodeptr& repl) {
  const tdef* ld = unary_operand_type(t);
  if (!ocf.contains(ovc_skip_overloadable_test) && !unary_overloadable(t->nodetype, ld)) return false;
  const bool check_only = ocf.contains(ovc_check_only);
  const ttoken tok = unary_token(t);
  if (tok == tok_none) {
    if (check_only) return false;
    cgmessage(parser_e_operatornotoverloaded);
    repl = make_nothing(t);
    return true;
  }
  tnode* operand = cast<tunarynode>(t)->left.get();
  // Inc and Dec bring their own parameter node, which is copied; the operand of another operator
  // is wrapped in a new one.
  tnodeptr list = operand->nodetype == callparan
                      ? operand->getcopy()
                      : tnodeptr(ccallparanode.create(operand->getcopy(), nullptr));
  auto* paras = cast<tcallparanode>(list.get());
  paras->get_paratype();
  std::unique_ptr<tcallcandidates> cands = tcallcandidates::create_operator(tok, paras);
  tprocdef* best = choose_operator(*cands, !check_only);
  if (!best) {
    if (check_only) return false;
    // Reached only after the types were found overloadable, or that test was skipped, so no
    // built-in meaning is left to try.
    cgmessage2(parser_e_operatornotoverloaded2, ld ? ld->Typename() : std::string(), tokenstr(tok));
    repl = make_nothing(t);
    return true;
  }
  if (check_only) return true;
  repl = make_operator_call(best, std::move(list), t);
  return true;
}

bool isbinaryoverloaded(tnode* t, toverload_check_flags ocf, tnodeptr& repl) {
  auto& b = *cast<tbinarynode>(t);
  if (!b.left || !b.right) return false;
  // The cheap test on types and node kinds comes first, as it runs for nearly each binary node;
  // the candidate search behind it copies both operands.
  if (!ocf.contains(ovc_skip_overloadable_test) &&
      !binary_operator_overloadable(b.nodetype, b.left->resultdef, b.left->nodetype, b.right->resultdef,
                                    b.right->nodetype))
    return false;
  const bool check_only = ocf.contains(ovc_check_only);
  const ttoken tok = binary_token(b.nodetype);
  if (tok == tok_none) {
    if (check_only) return false;
    cgmessage(parser_e_operatornotoverloaded);
    repl = make_nothing(t);
    return true;
  }
  tnodeptr list;
  bool negate = false;
  // For "<>" a failure is kept silent at this point, because "=" may still stand in for it.
  // Messages then come from the second search.
  tprocdef* best = binary_operator_search(b, tok, tok != tok_unequal && !check_only, list);
  if (!best && tok == tok_unequal && !check_only) {
    // a <> b as not (a = b) when only "=" is declared.
    best = binary_operator_search(b, tok_equal, true, list);
    negate = best != nullptr;
  }
  if (!best) {
    if (check_only) return false;
    // The error has been reported by the search, so the node is replaced and counts as dealt with.
    repl = make_nothing(t);
    return true;
  }
  if (check_only) return true;
  // Takes over the list, which the search may have turned round, so the operands arrive in the
  // order of the chosen routine.
  tnodeptr call = make_operator_call(best, std::move(list), t);
  if (negate) {
    tnodeptr n = cnotnode.create(std::move(call));
    n->fileinfo = t->fileinfo;
    call = std::move(n);
  }
  repl = std::move(call);
  return true;
}

bool isunaryoverloaded(tnodeptr& t, toverload_check_flags ocf) {
  tnodeptr repl;
  if (!isunaryoverloaded(t.get(), ocf, repl)) return false;
  // The old node is destroyed here, so a caller must not keep a plain pointer to it. With
  // ovc_check_only repl is empty and the node stays.
  if (repl) t = std::move(repl);
  return true;
}

bool isbinaryoverloaded(tnodeptr& t, toverload_check_flags ocf) {
  tnodeptr repl;
  if (!isbinaryoverloaded(t.get(), ocf, repl)) return false;
  // The overload that fills repl works on the plain node and leaves it alive; the exchange is made
  // only after it has returned.
  if (repl) t = std::move(repl);
  return true;
}

bool allowenumop(tnodetype nt) {
  // Comparisons of enumerations are allowed everywhere; other arithmetic on them, such as
  // products, is not allowed even with the switch on.
  if (is_comparison(nt)) return true;
  // Sums and differences while an enumeration element's value is read.
  return (nt == addn || nt == subn) && current_settings.localswitches.contains(ls_allow_enum_calc);
}

}  // namespace zrk
