/*
 * Implements the tree nodes that load symbols, assign, build array constructors, name types and
 * refer to type information. The type check gives a node its resultdef and inserts conversions;
 * the first pass then sets expectloc or returns a replacement tree, such as a call to a run-time
 * helper. While an assignment processes its right side, it is published in the global
 * aktassignmentnode, and a flag set on it meanwhile lets the right side take its place. Array
 * constructors are chains that become a set, a typed array or a temporary of TVarRec records.
 * Nodes are created through the class variables, so nld_initialization has to run first.
 */
#include "nodes/nld.h"

#include <algorithm>
#include <vector>

#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

tloadnodeclass cloadnode;
tassignmentnodeclass cassignmentnode;
tarrayconstructorrangenodeclass carrayconstructorrangenode;
tarrayconstructornodeclass carrayconstructornode;
ttypenodeclass ctypenode;
trttinodeclass crttinode;

// Each variable is overwritten unconditionally, so a back end that installs its own node classes
// has to do so after this call. Code such as create_operator_assignment reaches its nodes through
// these variables.
void nld_initialization() {
  cloadnode = tloadnodeclass::class_of<tloadnode>();
  cassignmentnode = tassignmentnodeclass::class_of<tassignmentnode>();
  carrayconstructorrangenode = tarrayconstructorrangenodeclass::class_of<tarrayconstructorrangenode>();
  carrayconstructornode = tarrayconstructornodeclass::class_of<tarrayconstructornode>();
  ctypenode = ttypenodeclass::class_of<ttypenode>();
  crttinode = trttinodeclass::class_of<trttinode>();
}

namespace {

// Absolute variables are left out on purpose: they have their own case in both passes of tloadnode
// and are neither considered for registers nor counted as references here.
bool is_variable_sym(const tsym* s) {
  return s->typ == staticvarsym || s->typ == localvarsym || s->typ == paravarsym;
}

// Routines of the unit level have parameter tables of level 2.
constexpr uint8_t normal_function_level = 2;

// No routine counts as not nested. A routine declared inside a unit-level one has a parameter
// table of level 3, and 3 > 2 makes it nested.
bool is_nested_routine(const tprocdef* pd) { return pd && pd->parast_level() > normal_function_level; }

// The routine whose table holds the symbol.
tprocdef* owning_routine(const TSymtable* st) {
  // Gives none for a missing table and also for a table that belongs to something other than a
  // routine, such as a record, so callers have to test the result.
  return st ? dyn_cast_or_null<tprocdef>(st->owner_def) : nullptr;
}

// The register-held location of a variable by its register kind.
constexpr std::array<TCGLoc, tvarregable_count> varregable2loc = {LOC_VOID, LOC_CREGISTER, LOC_CFPUREGISTER,
                                                                  LOC_CMMREGISTER, LOC_CREGISTER};

// Restores aktassignmentnode when the right side's pass ends, also by an
// exception.
class assignment_scope {
 public:
  // The previous value is saved, not assumed to be null, because the right side may itself contain
  // assignments whose scopes nest inside this one.
  explicit assignment_scope(tassignmentnode* n) : saved_(aktassignmentnode) { aktassignmentnode = n; }
  ~assignment_scope() { aktassignmentnode = saved_; }
  assignment_scope(const assignment_scope&) = delete;
  assignment_scope& operator=(const assignment_scope&) = delete;

 private:
  tassignmentnode* saved_;
};

}  // namespace

// ---------------------------------------------------------------------------
// tloadnode

tloadnode::tloadnode(tsym* v, TSymtable* st) : tunarynode(loadn, nullptr), symtableentry(v), symtable(st) {
  plainfree = true;
  if (!v) internalerror(200108121);
}

// The form for a routine already picked from its overloads. With the other constructor procdef
// stays empty and typecheck_procsym takes the first overload.
tloadnode::tloadnode(procvar_t, tsym* v, tprocdef* d, TSymtable* st)
    : tunarynode(loadn, nullptr), procdef(d), symtableentry(v), symtable(st) {
  plainfree = true;
  if (!v) internalerror(200108122);
}

// The fields have to be read in the order in which qmuwrite puts them. The symbol and the routine
// are only references at this point; symtableentry and procdef become usable after derefimpl.
tloadnode::tloadnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  plainfree = true;
  f.getderef(symtableentryderef);
  f.getderef(procdefderef);
  f.getsmallset(loadflags);
}

void tloadnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(symtableentryderef);
  f.putderef(procdefderef);
  f.putsmallset(loadflags);
}

void tloadnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  symtableentryderef.build(symtableentry);
  procdefderef.build(procdef);
}

// The symbol table is not stored in the stream; it is taken again from the owner of the resolved
// symbol, and is none when there is no symbol.
void tloadnode::derefimpl() {
  tunarynode::derefimpl();
  symtableentry = symtableentryderef.resolve_sym();
  symtable = symtableentry ? symtableentry->owner : nullptr;
  procdef = procdefderef.resolve_def<tprocdef>(zrk::procdef);
}

// Returning none keeps the load node as it is; its resultdef has already been set by
// typecheck_staticvar when this is called.
tnodeptr tloadnode::handle_threadvar_access() { return nullptr; }

// Puts the object half of a method pointer into left. A bare type has no instance to load, so it
// is refused here; copy_mp_of_call turns types into a class address first.
void tloadnode::set_mp(tnodeptr p) {
  if (p && p->nodetype == typen) internalerror(200301042);
  left = std::move(p);
}

// Derives the object half from the owner expression of a call, which keeps its own tree since a
// copy is taken. An instance is copied as it stands. For a type name, left is set just for a
// non-static class method of an object type, where the class address serves as Self; otherwise
// left is not touched.
void tloadnode::copy_mp_of_call(const tnode* owner) {
  if (!owner) return;
  if (owner->nodetype != typen) {
    set_mp(owner->getcopy());
    return;
  }
  if (procdef && procdef->routine_options.contains(po_class) && !procdef->routine_options.contains(po_static) &&
      owner->resultdef && owner->resultdef->typ == objectdef)
    set_mp(cloadvmtaddrnode.create(owner->getcopy()));
}

// Selects the routine and makes it the node's type. A nested routine also needs the frame of the
// routine that declares it, which goes into left; this requires nested procedure variables to be
// enabled, otherwise taking the address is an error.
void tloadnode::setprocdef(tprocdef* pd) {
  procdef = pd;
  resultdef = pd;
  if (is_nested_routine(pd)) {
    if (current_settings.modeswitches.contains(m_nestedprocvars)) {
      tprocdef* parent = owning_routine(pd->owner);
      if (parent) left = cloadparentfpnode.create(parent, lpk_for_para);
    } else {
      cgmessage(type_e_canttakeaddress);
    }
  } else if (left && left->nodetype == loadparentfpn) {
    // A frame pointer left over from an earlier nested choice would be wrong for a routine that is
    // not nested, so this change of routine is an internal error.
    internalerror(2010072201);
  }
}

// The symbol must be a parameter, as the cast demands. A parameter with a local copy is read from
// that copy, so the calling convention no longer matters and the parameter manager is not asked.
bool tloadnode::passed_by_address() const {
  const auto* p = cast<tparavarsym>(symtableentry);
  if (p->varoptions.contains(vo_has_local_copy)) return false;
  // The callee holds the address exactly when the caller passes one: the
  // parameter manager decides for value and const parameters too (a const
  // short string comes by address).
  const auto* routine = p->owner ? dyn_cast_or_null<tabstractprocdef>(p->owner->owner_def) : nullptr;
  // The convention of the routine that owns the parameter decides, not that of the routine being
  // compiled, since a nested routine may be loading a parameter of its parent.
  const tproccalloption convention = routine ? routine->calling_convention : current_settings.default_proccall;
  if (!paramanager) internalerror(2026122691);
  return paramanager->push_addr_param(p->varspez, p->vardef, convention);
}

// A static variable used by another routine level, or in a unit
// finalisation, stays in memory.
void tloadnode::typecheck_staticvar() {
  auto* v = cast<tabstractvarsym>(symtableentry);
  v->increfcount();
  if (current_procinfo && symtable && symtable->kind == static_table) {
    const tprocdef* cur = current_procinfo->procdef;
    const uint8_t curlevel = cur && cur->local_table ? cur->local_table->level : 0;
    if (cur && (curlevel != symtable->level || cur->routine_kind == potype_unit_final))
      make_not_regable(this, {rgi_different_scope});
  }
  resultdef = v->vardef;
}

// A local or parameter of an enclosing routine is reached through that
// routine's frame.
void tloadnode::typecheck_localvar() {
  auto* v = cast<tabstractvarsym>(symtableentry);
  v->increfcount();
  // The levels differ when the variable belongs to an enclosing routine. For example, a variable
  // at level 2 used in a nested routine at level 3 gets the frame pointer of its owner in left,
  // and is kept out of registers because the nested code reaches it through memory.
  if (current_procinfo && current_procinfo->procdef && symtable &&
      (symtable->kind == local_table || symtable->kind == para_table) &&
      symtable->level != current_procinfo->procdef->parast_level()) {
    // left is about to take the frame pointer, so it must still be empty.
    if (left) internalerror(200309289);
    if (tprocdef* owner = owning_routine(symtable)) left = cloadparentfpnode.create(owner, lpk_for_load);
    // Tells the current routine down to which level it needs the frames of its parents.
    if (current_procinfo->level() > 2) current_procinfo->set_needs_parentfp(symtable->level);
    make_not_regable(this, {rgi_different_scope});
  }
  resultdef = v->vardef;
  // With this flag the load yields the address of the variable, so the type becomes a pointer to
  // the declared type.
  if (loadflags.contains(loadnf_load_addr)) resultdef = tpointerdef::getreusable(v->vardef);
  // Self of an Objective-C class method holds the class: a class
  // reference to the method's class.
  if (v->varoptions.contains(vo_is_self) && resultdef == objc_idtype && symtable)
    if (const auto* pd = dyn_cast_or_null<tprocdef>(symtable->owner_def);
        pd && pd->routine_options.contains(po_class) && pd->struct_ && is_objcclass(pd->struct_))
      resultdef = cclassrefdef.create(pd->struct_);
}

// Types the node as the routine itself. Without left this is a plain routine and the work ends
// there; with left it is a method pointer, whose object half is checked and adapted below.
void tloadnode::typecheck_procsym() {
  auto* ps = cast<tprocsym>(symtableentry);
  if (!procdef) {
    if (ps->procdeflist.count() > 0) procdef = ps->procdeflist.at<tprocdef>(0);
  } else if (procdef->routine_options.contains(po_kylixlocal)) {
    cgmessage(type_e_canttakeaddress);
  }
  resultdef = procdef;
  if (!left) return;
  // left needs its resultdef before the tests that follow, and the class address node that may
  // replace it is new, so that one is checked again.
  typecheckpass(left);
  // A class method reached through an instance works on its class.
  if (procdef && procdef->routine_options.contains(po_class) && is_class(left->resultdef) &&
      left->nodetype != niln) {
    left = cloadvmtaddrnode.create(std::move(left));
    typecheckpass(left);
  }
  // The object half of a method pointer on a record or object is its address.
  const tdef* owner = left->resultdef;
  // The variable must stay in memory because its address becomes part of the method pointer.
  // Classes are exempt: their variables already hold a pointer.
  if ((owner->typ == recorddef || owner->typ == objectdef) && !is_implicit_pointer_object_type(owner))
    make_not_regable(left.get(), {rgi_addr_taken});
}

// Returns a replacement node or none to keep this one. Of the constants only resource strings are
// loaded through this node, and a symbol kind without a case is an internal error.
tnodeptr tloadnode::pass_typecheck() {
  switch (symtableentry->typ) {
    case staticvarsym:
      typecheck_staticvar();
      if (cast<tabstractvarsym>(symtableentry)->varoptions.contains(vo_is_thread_var))
        return handle_threadvar_access();
      break;
    case localvarsym:
    case paravarsym: typecheck_localvar(); break;
    case absolutevarsym: resultdef = cast<tabstractvarsym>(symtableentry)->vardef; break;
    case procsym: typecheck_procsym(); break;
    case constsym: {
      if (cast<tconstsym>(symtableentry)->consttyp != constresourcestring) internalerror(22799);
      resultdef = cansistringtype;
      break;
    }
    case labelsym:
      // Loading the label counts as a use of it, even before the label itself has been placed.
      cast<tlabelsym>(symtableentry)->used = true;
      resultdef = voidtype;
      break;
    default: internalerror(200104141);
  }
  return nullptr;
}

// Sets the location the code generator should expect. Memory is the starting assumption, and the
// cases below narrow it to a register or a read-only reference.
tnodeptr tloadnode::pass_1() {
  expectloc = LOC_REFERENCE;
  if (is_variable_sym(symtableentry)) {
    if (left) firstpass(left);
    auto* v = cast<tabstractvarsym>(symtableentry);
    // A parameter that holds an address is kept away from the register location, since the value
    // lies in the memory it points to. For other variables the register kind chosen for the symbol
    // indexes varregable2loc, whose entries therefore have to stay in the order of that
    // enumeration.
    if (!is_addr_param_load() && v->is_regvar(false))
      expectloc = varregable2loc[v->varregable];
    else if (v->varspez == vs_const)
      expectloc = LOC_CREFERENCE;
    if (v->varoptions.contains(vo_is_thread_var) && current_procinfo) {
      // A thread variable is reached through a call.
      current_procinfo->flags.include(pi_do_call);
    }
    return nullptr;
  }
  switch (symtableentry->typ) {
    case absolutevarsym: break;
    case procsym:
      // Applies setprocdef again, so a nested routine has its frame pointer in left before left is
      // passed below.
      if (current_settings.modeswitches.contains(m_nestedprocvars) && procdef) setprocdef(procdef);
      if (left) {
        expectloc = LOC_CREGISTER;
        firstpass(left);
      }
      break;
    case constsym: expectloc = LOC_CREFERENCE; break;
    case labelsym: {
      auto* l = cast<tlabelsym>(symtableentry);
      // A label with neither a node nor an assembler label behind it has no place in the code
      // whose address could be taken.
      if (!l->code && !l->asmblocklabel) message(parser_e_takingaddresslabels);
      break;
    }
    default: internalerror(200104143);
  }
  return nullptr;
}

bool tloadnode::docompare(const tnode* p) const {
  const auto* o = cast<tloadnode>(p);
  return tunarynode::docompare(p) && symtableentry == o->symtableentry && procdef == o->procdef &&
         symtable == o->symtable;
}

// The base class copies the common part and left; the fields of this class are added here, so a
// new field needs a line here as well. A label is switched to the symbol of the copied label,
// because otherwise the copied tree would refer to the label in the source tree.
tnodeptr tloadnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tloadnode>(p);
  n.symtable = symtable;
  n.symtableentry = symtableentry;
  n.procdef = procdef;
  n.loadflags = loadflags;
  if (symtableentry->typ == labelsym) n.symtableentry = copied_label_sym();
  return p;
}

// The label symbol of the copy of the label's node (made now when the
// label node has not been copied yet; the copied tree takes it over when
// it reaches the label).  A copy without symbol gets one named after the
// source label.  A label without node keeps its symbol.
tsym* tloadnode::copied_label_sym() const {
  auto* ls = cast<tlabelsym>(symtableentry);
  auto* ln = dyn_cast_or_null<tlabelnode>(ls->code);
  if (!ln) return symtableentry;
  if (!ln->labsym) internalerror(2019091301);
  tlabelnode* copy = ln->copiedto;
  if (!copy) copy = cast<tlabelnode>(ln->dogetcopy().release());
  if (!copy->labsym) {
    copy->labsym = clabelsym.create("$copiedlabelfrom$" + ln->labsym->getrealname());
    copy->labsym->code = copy;
  }
  return copy->labsym;
}

void tloadnode::printnodedata(std::ostream& t) const {
  tunarynode::printnodedata(t);
  t << printnodeindention << "symbol = " << symtableentry->getrealname();
  if (symtableentry->typ == procsym && procdef)
    t << printnodeindention << "procdef = " << procdef->mangled_name.value_or(std::string());
  t << '\n';
}

tnodeptr tloadnode::createforcopy() const { return tnodeptr(new tloadnode()); }

// ---------------------------------------------------------------------------
// tassignmentnode

tassignmentnode::tassignmentnode(tnodeptr l, tnodeptr r) : tbinarynode(assignn, std::move(l), std::move(r)) {
  plainfree = true;
  // A conversion standing directly on the right side has its signed-pointer warning switched off.
  if (auto* conv = dyn_cast_or_null<ttypeconvnode>(right.get())) conv->signedptrwarn = false;
}

tassignmentnode::tassignmentnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {
  plainfree = true;
  assignkind = f.getbyte();
}

void tassignmentnode::qmuwrite(Tcompilerqmufile& f) {
  tbinarynode::qmuwrite(f);
  f.putbyte(assignkind);
}

// Characters and strings of each kind can go to a short string without a conversion node; other
// values have to be converted first.
bool tassignmentnode::direct_shortstring_assignment() const {
  return is_char(right->resultdef) || is_string(right->resultdef);
}

// Checks the target first and then the value. It returns the right side itself when that has done
// the assignment, as told by nf_assign_done_in_right; the flag can be set on this node through
// aktassignmentnode while the right side is checked.
tnodeptr tassignmentnode::pass_typecheck() {
  resultdef = voidtype;
  set_unique(left.get());
  typecheckpass(left);
  left->mark_write();
  {
    assignment_scope scope(this);
    typecheckpass(right);
  }
  // The value is marked as read before the target is marked as written. In x := x + 1 the read of
  // x is thus judged by the state x had before this assignment.
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  set_varstate(left.get(), vs_written, {});
  if (codegenerror) return nullptr;
  if (flags.contains(nf_assign_done_in_right)) return std::move(right);
  tdef* target = left->resultdef;
  // A procedure variable on the right is normally called for its value. For a procedural target it
  // is left alone, since there the variable itself may be the value.
  if (target->typ != procvardef) maybe_call_procvar(right, true);
  if (is_open_array(target) || target->typ == formaldef) cgmessage(type_e_assignmentsformal);
  // Assignments made by the compiler skip this test and the range checks below, and use the
  // internal conversion, so they may write targets that source code may not.
  if (!flags.contains(nf_internal) && !valid_for_assignment(left.get(), true)) return nullptr;
  if (is_shortstring(target)) {
    if (!convert_to_shortstring()) return nullptr;
  } else if (is_fpu(target) && is_fpu(right->resultdef) && right->nodetype != realconstn) {
    // The assignment itself converts between floating-point sizes.
    if (!flags.contains(nf_internal)) check_ranges(fileinfo, right.get(), target);
  } else {
    if (!flags.contains(nf_internal)) check_ranges(fileinfo, right.get(), target);
    // A procedure without a result gives no value to assign. The test is skipped for procedural
    // targets, where the right side may name the routine.
    if (target->typ != procvardef && right->nodetype == calln && is_void(right->resultdef)) {
      cgmessage(type_e_invalidassignment);
      return nullptr;
    }
    if (flags.contains(nf_internal))
      inserttypeconv_internal(right, target);
    else
      inserttypeconv(right, target);
  }
  return nullptr;
}

// The value of a short-string target; false when the assignment is done
// with (no further conversion).
bool tassignmentnode::convert_to_shortstring() {
  tdef* target = left->resultdef;
  if (!direct_shortstring_assignment()) inserttypeconv(right, target);
  if (!is_string(right->resultdef)) return true;
  if (isa<tstringconstnode>(right)) {
    const auto& sc = cast<tstringconstnode>(*right);
    // An open string has no declared length to compare with. For other targets a longer literal
    // gives a warning, not an error: a seven-character literal assigned to a string[5] warns,
    // since 5 < 7.
    if (!is_open_string(target) && cast<tstringdef>(target)->len < sc.len)
      cgmessage(type_w_stringliteralmore);
    inserttypeconv(right, target);
    return isa<tstringconstnode>(right) && cast<tstringconstnode>(*right).len == 0;
  }
  if (is_wide_or_unicode_string(right->resultdef))
    cgmessage2(type_w_implicitstringtype2, right->resultdef->Typename(), target->Typename());
  return false;
}

namespace {

// A node converted internally to the untyped pointer.
tnodeptr as_voidpointer(tnodeptr n) { return ctypeconvnode.create_internal(std::move(n), voidpointertype); }

// The address of a type's initialisation information.
tnodeptr initrtti_addr(tdef* def) {
  return caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), initrtti, 0));
}

// Parameters in declaration order, chained last first.
tnodeptr params_of(std::vector<tnodeptr> args) {
  // Each argument becomes the new head with the earlier ones behind it. For {target, value} the
  // chain is value, then target. Ownership of the nodes moves into the chain.
  tnodeptr chain;
  for (auto& a : args) chain = ccallparanode.create(std::move(a), std::move(chain));
  return chain;
}

bool is_interfacecom_or_dispinterface_def(const tdef* d) {
  return d && d->typ == objectdef && is_interfacecom_or_dispinterface(d);
}

}  // namespace

// Passes both sides and then tries to replace the node by a helper call. When none is returned the
// node stays and the code generator does the copy itself.
tnodeptr tassignmentnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  {
    assignment_scope scope(this);
    firstpass(right);
  }
  if (flags.contains(nf_assign_done_in_right)) return std::move(right);
  if (codegenerror) return nullptr;
  tdef* target = left->resultdef;
  if (target->needs_inittable() && current_procinfo) current_procinfo->flags.include(pi_do_call);
  if (is_shortstring(target)) {
    // A character or an empty string constant is simple enough to be stored without a helper, so
    // the node is kept for both.
    if (!is_string(right->resultdef)) return nullptr;
    if (isa<tstringconstnode>(right) && cast<tstringconstnode>(*right).len == 0) return nullptr;
    // The helper is named after the type of the value, not the target, so each string type that
    // can reach this line needs a run-time routine with the matching name.
    const std::string name =
        std::string("zrk_") + cast<tstringdef>(right->resultdef)->stringtypname() + "_to_shortstr";
    // The target becomes an argument here and must no longer be treated as a property access.
    left->flags.exclude(nf_isproperty);
    std::vector<tnodeptr> args;
    args.push_back(std::move(left));
    args.push_back(std::move(right));
    return ccallnode.createintern(name, params_of(std::move(args)));
  }
  return managed_assignment_call();
}

// The run-time helper that assigns a managed value, or none.
namespace {

// A managed array, record or object copied as a whole.
bool is_copyproc_target(const tdef* d) {
  return d->needs_inittable() && (d->typ == arraydef || d->typ == recorddef || d->typ == objectdef) &&
         !is_interfacecom_or_dispinterface_def(d) && !is_dynamic_array(d);
}

bool is_variant_target(const tdef* d) { return d->typ == variantdef; }

// How a managed-assignment helper takes target and value.
enum class helper_args : uint8_t {
  value_and_target_addresses_and_rtti,  // @value, @target, type information
  target_and_value,                     // target, value as untyped pointers
  target_value_and_rtti,                // the same and the type information
  target_and_value_as_tvardata          // both seen as the system unit's TVarData
};

struct tmanagedassignhelper {
  bool (*applies)(const tdef* d);
  const char* name;  // none: the helper comes later
  helper_args args;
};

// In the order of the checks.
constexpr tmanagedassignhelper managed_assign_helpers[] = {
    {is_copyproc_target, "zrk_copy_proc", helper_args::value_and_target_addresses_and_rtti},
    {is_variant_target, "zrk_variant_copy", helper_args::target_and_value_as_tvardata},
    {is_widestring, "zrk_widestr_assign", helper_args::target_and_value},
    {is_ansistring, "zrk_ansistr_assign", helper_args::target_and_value},
    {is_unicodestring, "zrk_unicodestr_assign", helper_args::target_and_value},
    {is_interfacecom_or_dispinterface_def, "zrk_intf_assign", helper_args::target_and_value},
    {is_dynamic_array, "zrk_dynarray_assign", helper_args::target_value_and_rtti},
};

}  // namespace

// Returns the call that replaces this node, or none when a plain copy will do, as for a record
// without managed fields. Once a row matches, left and right are moved into the call and this node
// is left without operands.
tnodeptr tassignmentnode::managed_assignment_call() {
  // Fetched before left is moved away, because the type information argument is built from it at
  // the end.
  tdef* target = left->resultdef;
  // Each helper is for an array, record, object, variant or string type.
  switch (target->typ) {
    case arraydef:
    case recorddef:
    case objectdef:
    case variantdef:
    case stringdef: break;
    default: return nullptr;
  }
  if (is_const(left.get())) return nullptr;
  for (const tmanagedassignhelper& h : managed_assign_helpers) {
    if (!h.applies(target)) continue;
    if (!h.name) return nullptr;
    left->flags.exclude(nf_isproperty);
    std::vector<tnodeptr> args;
    if (h.args == helper_args::value_and_target_addresses_and_rtti) {
      // The value comes first here, unlike in the other forms, and both sides are passed by
      // address because the helper copies the whole aggregate with the help of its type
      // information.
      args.push_back(as_voidpointer(caddrnode.create_internal(std::move(right))));
      args.push_back(as_voidpointer(caddrnode.create_internal(std::move(left))));
    } else if (h.args == helper_args::target_and_value_as_tvardata) {
      tdef* vardata = search_system_type("TVARDATA")->typedef_;
      args.push_back(ctypeconvnode.create_internal(std::move(left), vardata));
      args.push_back(ctypeconvnode.create_internal(std::move(right), vardata));
    } else {
      args.push_back(as_voidpointer(std::move(left)));
      args.push_back(as_voidpointer(std::move(right)));
    }
    if (h.args == helper_args::value_and_target_addresses_and_rtti || h.args == helper_args::target_value_and_rtti)
      args.push_back(initrtti_addr(target));
    return ccallnode.createintern(h.name, params_of(std::move(args)));
  }
  return nullptr;
}

// The right side may become a real constant only after the type check, for instance by folding. It
// is then converted to the target's type; once the types are equal nothing more is inserted, so
// repeated calls do no harm.
tnodeptr tassignmentnode::simplify(bool /*forinline*/) {
  if (is_fpu(left->resultdef) && is_fpu(right->resultdef) && right->nodetype == realconstn &&
      !equal_defs(right->resultdef, left->resultdef))
    inserttypeconv(right, left->resultdef);
  return nullptr;
}

// Builds target := target op value while evaluating the target once. It takes ownership of both
// trees and returns an assignment or a statement block.
tnodeptr create_operator_assignment(tnodetype op, tnodeptr target, tnodeptr value) {
  if (!target->resultdef) typecheckpass(target);
  // Without side effects the target can simply be duplicated: x with 1 gives x := x op 1. A target
  // without a usable type also goes this way, since no pointer type could be made for it. The copy
  // has to be taken before the target is moved.
  if (!might_have_sideeffects(target.get()) || !target->resultdef || target->resultdef->typ == errordef) {
    tnodeptr copy = target->getcopy();
    return cassignmentnode.create(std::move(target), caddnode.create(op, std::move(copy), std::move(value)));
  }
  // For a target such as a[f(x)] a copy would call f twice. Its address is stored in a temporary p
  // instead, and the block runs p := @target, p^ := p^ op value, and then releases p.
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(tpointerdef::getreusable(target->resultdef), 8, tt_persistent, false);
  // The raw pointer stays valid after the move, because the block then owns the same node; the
  // later references and the delete node need it.
  ttempcreatenode* tempnode = temp.get();
  last->left = std::move(temp);  // in the place of the block's nothing node
  addstatement(last, cassignmentnode.create_internal(ctemprefnode.create(tempnode), caddrnode.create(std::move(target))));
  addstatement(last, cassignmentnode.create(cderefnode.create(ctemprefnode.create(tempnode)),
                                            caddnode.create(op, cderefnode.create(ctemprefnode.create(tempnode)),
                                                            std::move(value))));
  addstatement(last, ctempdeletenode.create(tempnode));
  return block;
}

bool tassignmentnode::docompare(const tnode* p) const {
  return tbinarynode::docompare(p) && assignkind == cast<tassignmentnode>(p)->assignkind;
}

tnodeptr tassignmentnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  node_as<tassignmentnode>(p).assignkind = assignkind;
  return p;
}

tnodeptr tassignmentnode::createforcopy() const { return tnodeptr(new tassignmentnode()); }

// ---------------------------------------------------------------------------
// Array constructors

tarrayconstructorrangenode::tarrayconstructorrangenode(tnodeptr l, tnodeptr r)
    : tbinarynode(arrayconstructrangen, std::move(l), std::move(r)) {}

// The type comes from the lower bound alone. After an error resultdef is left unset.
tnodeptr tarrayconstructorrangenode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  if (!codegenerror) resultdef = left->resultdef;
  return nullptr;
}

tnodeptr tarrayconstructorrangenode::pass_1() {
  // A range is valid only in a set constructor, which the array
  // constructor's type check has turned into a set.
  cgmessage(parser_e_illegalexpression);
  return nullptr;
}

tnodeptr tarrayconstructorrangenode::createforcopy() const {
  return tnodeptr(new tarrayconstructorrangenode());
}

tarrayconstructornode::tarrayconstructornode(tnodeptr l, tnodeptr r)
    : tbinarynode(arrayconstructn, std::move(l), std::move(r)) {}

// The list is a chain: left holds one element and right the next constructor node. An empty list
// is a single node without left.
bool tarrayconstructornode::has_range_node() const {
  for (const tnode* hp = this; hp; hp = cast<tbinarynode>(hp)->right.get()) {
    const tnode* e = cast<tbinarynode>(hp)->left.get();
    if (e && e->nodetype == arrayconstructrangen) return true;
  }
  return false;
}

namespace {

tarrayconstructornode* next_element(tnode* n) {
  return cast_or_null<tarrayconstructornode>(cast<tbinarynode>(n)->right.get());
}

}  // namespace

// Finds a common element type and describes the list as an array. The conversion of the elements
// is left to force_type or insert_typeconvs.
tnodeptr tarrayconstructornode::pass_typecheck() {
  // Without arrayallowed, or with a range element, the brackets are a set.
  if (!arrayallowed || has_range_node()) return arrayconstructor_to_set(getcopy(), true);
  tdef* candidate = nullptr;
  tnodetype candidatekind = emptynode;
  bool mixed = false;
  int64_t count = 0;
  if (left) {
    for (tarrayconstructornode* hp = this; hp; hp = next_element(hp)) {
      typecheckpass(hp->left);
      set_varstate(hp->left.get(), vs_read, {vuf_needs_value});
      tdef* d = hp->left->resultdef;
      ++count;
      if (!candidate) {
        candidate = d;
        candidatekind = hp->left->nodetype;
        continue;
      }
      tequaltype eq;
      // A leading nil says little about the element type, so a later element that nil is
      // compatible with takes over: [nil, p] gets the type of p.
      if (candidatekind == niln) {
        eq = compare_defs(d, candidate, niln);
        if (eq != te_incompatible) {
          candidate = d;
          candidatekind = hp->left->nodetype;
        }
      } else {
        eq = compare_defs(candidate, d, hp->left->nodetype);
      }
      // Integers widen to the larger range instead of counting as mixed. A byte followed by a
      // longint makes the candidate longint; in the opposite order it stays longint, as that range
      // does not fit in a byte.
      if (!mixed && eq < te_equal) {
        if (is_integer(candidate) && is_integer(d)) {
          if (is_in_limit(candidate, d)) candidate = d;
        } else if (flags.contains(nf_novariaallowed)) {
          mixed = true;
        }
      }
    }
  }
  // An empty list, a mixed one and one whose elements are open arrays have no usable element type,
  // and void stands for that.
  if (!candidate || mixed || is_array_of_const(candidate) || is_open_array(candidate)) candidate = voidtype;
  // Three elements give the bounds 0..2, and an empty list gives 0..-1.
  tarraydef* ad = carraydef.create(0, count - 1, s32inttype);
  ad->array_options.include(arr_constructor);
  if (mixed) ad->array_options.include(arr_variant);
  ad->setelementdef(candidate);
  resultdef = ad;
  return nullptr;
}

// Converts the elements to one known type. Dropping arr_variant matters: with it still set,
// insert_typeconvs and pass_1 would go on to treat the list as an array of const.
void tarrayconstructornode::force_type(tdef* def) {
  auto* ad = cast<tarraydef>(resultdef);
  ad->setelementdef(def);
  ad->array_options.include(arr_constructor);
  ad->array_options.exclude(arr_variant);
  for (tarrayconstructornode* hp = this; hp; hp = next_element(hp))
    if (hp->left) inserttypeconv(hp->left, def);
}

// Elements are checked again here because a conversion may have replaced them. The conversion for
// variable arguments is applied just to lists that will become TVarRec records.
void tarrayconstructornode::insert_typeconvs() {
  const bool varia = flags.contains(nf_forcevaria) || is_array_of_const_constructor();
  for (tarrayconstructornode* hp = this; hp; hp = next_element(hp)) {
    if (!hp->left) continue;
    typecheckpass(hp->left);
    if (varia) insert_varargstypeconv(hp->left, false);
  }
}

namespace {

// How one element of an array of const is kept: its type code, the
// record's field and whether the field holds the value's address.
struct tvarrecform {
  // A negative code marks a type that such a list cannot hold; make_varrec_array tests for it.
  int code = -1;
  const char* field = nullptr;
  bool address = false;
};

// Maps the type of an element to its record form. Values such as int64, floats, short strings and
// variants are held by address, while small ordinals, pointers and references sit in the field
// itself. Characters, booleans and integers share VINTEGER, so the type code is what tells them
// apart.
tvarrecform varrec_form(const tdef* d) {
  switch (d->typ) {
    case orddef:
      switch (cast<torddef>(d)->ordtype) {
        case s64bit: return {vtype_int64, "VINT64", true};
        case u64bit: return {vtype_qword, "VQWORD", true};
        case uchar: return {vtype_char, "VINTEGER", false};
        case uwidechar: return {vtype_widechar, "VINTEGER", false};
        case scurrency: return {vtype_currency, "VCURRENCY", true};
        case uvoid: return {};
        default: return {is_boolean(d) ? vtype_boolean : vtype_integer, "VINTEGER", false};
      }
    case enumdef: return {vtype_integer, "VINTEGER", false};
    case floatdef:
      if (is_currency(d)) return {vtype_currency, "VCURRENCY", true};
      return {vtype_extended, "VEXTENDED", true};
    case stringdef:
      if (is_shortstring(d)) return {vtype_string, "VSTRING", true};
      if (is_widestring(d)) return {vtype_widestring, "VWIDESTRING", false};
      if (is_unicodestring(d)) return {vtype_unicodestring, "VUNICODESTRING", false};
      return {vtype_ansistring, "VANSISTRING", false};
    case pointerdef:
      if (is_pchar(d)) return {vtype_pchar, "VPCHAR", false};
      if (is_pwidechar(d)) return {vtype_pwidechar, "VPWIDECHAR", false};
      return {vtype_pointer, "VPOINTER", false};
    case procvardef: return {vtype_pointer, "VPOINTER", false};
    case objectdef:
      if (is_interface(d)) return {vtype_interface, "VINTERFACE", false};
      if (is_class(d)) return {vtype_object, "VOBJECT", false};
      internalerror(200505171);
    case classrefdef: return {vtype_class, "VCLASS", false};
    case variantdef: return {vtype_variant, "VVARIANT", true};
    default: return {};
  }
}

// A variable the record may point at, or whose value it may take, as it is.
bool is_plain_variable(const tnode* n) {
  const auto* load = dyn_cast<tloadnode>(n);
  return load && isa<tabstractnormalvarsym>(load->symtableentry);
}

}  // namespace

// Turns the list into a block that fills a temporary array of TVarRec and yields it. The elements
// are moved out, so the constructor cannot be used again afterwards. The nodes added to done
// release the element temporaries; the caller has to place them after the call that reads the
// array.
tnodeptr tarrayconstructornode::make_varrec_array(std::vector<tnodeptr>& done) {
  flags.include(nf_forcevaria);
  if (left) insert_typeconvs();
  int64_t count = 0;
  for (tarrayconstructornode* hp = this; hp && hp->left; hp = next_element(hp)) ++count;
  tdef* recdef = search_system_type("TVARREC")->typedef_;
  // An empty list still passes a valid address; its high bound is -1.
  tarraydef* arr = carraydef.create(0, std::max<int64_t>(count, 1) - 1, s32inttype);
  arr->setelementdef(recdef);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(arr, arr->size(), tt_persistent, false);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  int64_t i = 0;
  for (tarrayconstructornode* hp = this; hp && hp->left; hp = next_element(hp), ++i) {
    tnodeptr element = std::move(hp->left);
    // Elements in error are skipped, but the loop still advances i, so the remaining ones keep
    // their own slots.
    if (codegenerror || !element->resultdef || element->resultdef->typ == errordef) continue;
    const tvarrecform form = varrec_form(element->resultdef);
    if (form.code < 0) {
      // The element's check has reported its wrong type already.
      if (errorcount() == 0) internalerror(14357);
      continue;
    }
    // Builds a new tree at each use, because a node has one owner and the field and the type code
    // each need their own access to record i.
    auto record = [&] {
      return cvecnode.create(ctemprefnode.create(tp), cordconstnode.create(Tconstexprint(i), s32inttype, false));
    };
    // A value that is not a plain variable is kept in a temporary of its
    // own until the call is done (its address, or its reference, is what
    // the record holds).
    const bool keep = !is_plain_variable(element.get()) &&
                      (form.address || element->resultdef->needs_inittable());
    // An int64 sum a + b has no address of its own and gets a temporary, as does an ansistring
    // returned by a function, whose reference must live on. The integer a + 1 is stored directly,
    // being neither held by address nor managed.
    if (keep) {
      tdef* vd = element->resultdef;
      auto vtemp = ctempcreatenode.create(vd, vd->size(), tt_persistent, false);
      ttempcreatenode* vp = vtemp.get();
      addstatement(last, std::move(vtemp));
      addstatement(last, cassignmentnode.create(ctemprefnode.create(vp), std::move(element)));
      element = ctemprefnode.create(vp);
      done.push_back(ctempdeletenode.create(vp));
    }
    if (form.address) element = caddrnode.create_internal(std::move(element));
    // The field is checked at once because its type is needed for the conversion of the element.
    tnodeptr field = genloadfield(record(), form.field);
    typecheckpass(field);
    tdef* fielddef = field->resultdef;
    addstatement(last, cassignmentnode.create(std::move(field), ctypeconvnode.create_internal(std::move(element), fielddef)));
    tnodeptr vtype = genloadfield(record(), "VTYPE");
    typecheckpass(vtype);
    tdef* vtypedef = vtype->resultdef;
    addstatement(last, cassignmentnode.create(std::move(vtype), cordconstnode.create(Tconstexprint(form.code), vtypedef, false)));
  }
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  // The last statement names the array, which makes it the value of the whole block.
  addstatement(last, ctemprefnode.create(tp));
  tnodeptr result = std::move(block);
  typecheckpass(result);
  return result;
}

bool tarrayconstructornode::is_array_of_const_constructor() const {
  return resultdef && isa<tarraydef>(resultdef) &&
         cast<tarraydef>(resultdef)->array_options.contains(arr_variant);
}

// Converts and passes the elements. For an array of const the element type is switched to TVarRec
// afterwards, so the elements are handled under their own types first.
tnodeptr tarrayconstructornode::pass_1() {
  const bool varia = flags.contains(nf_forcevaria) || is_array_of_const_constructor();
  if (left) {
    insert_typeconvs();
    for (tarrayconstructornode* hp = this; hp; hp = next_element(hp)) {
      if (!hp->left) continue;
      if (!varia && current_procinfo) current_procinfo->flags.include(pi_do_call);
      firstpass(hp->left);
    }
  }
  if (varia) cast<tarraydef>(resultdef)->setelementdef(search_system_type("TVARREC")->typedef_);
  expectloc = LOC_CREFERENCE;
  // not built: the routine's running total of temporary sizes (nothing reads it)
  return nullptr;
}

tnodeptr tarrayconstructornode::createforcopy() const { return tnodeptr(new tarrayconstructornode()); }

// ---------------------------------------------------------------------------
// ttypenode

ttypenode::ttypenode(tdef* def) : tnode(typen), typedef_(def), typesym(def ? def->typesym : nullptr) {}

// The order of the fields is that of qmuwrite, and both references are resolved later in
// derefimpl.
ttypenode::ttypenode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  f.getderef(typedefderef);
  f.getderef(typesymderef);
  allowed = f.getboolean();
  helperallowed = f.getboolean();
}

void ttypenode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(typedefderef);
  f.putderef(typesymderef);
  f.putboolean(allowed);
  f.putboolean(helperallowed);
}

void ttypenode::buildderefimpl() {
  tnode::buildderefimpl();
  typedefderef.build(typedef_);
  typesymderef.build(typesym);
}

void ttypenode::derefimpl() {
  tnode::derefimpl();
  typedef_ = typedefderef.resolve_def();
  typesym = typesymderef.resolve_sym();
}

// Reports nothing for a valid type name, even where one is not allowed. That is left to pass_1, so
// a parent that takes up the name between the two passes causes no error.
tnodeptr ttypenode::pass_typecheck() {
  resultdef = typedef_;
  if (typedef_ && typedef_->typ == errordef) cgmessage(parser_e_illegalexpression);
  return nullptr;
}

tnodeptr ttypenode::pass_1() {
  expectloc = LOC_VOID;
  if (!allowed) cgmessage(parser_e_typeidentifiernotallowed);
  if (!helperallowed && is_objectpascal_helper(typedef_)) cgmessage(parser_e_objectiveccategories);
  return nullptr;
}

bool ttypenode::docompare(const tnode* p) const {
  const auto* o = cast<ttypenode>(p);
  return tnode::docompare(p) && typedef_ == o->typedef_ && allowed == o->allowed &&
         helperallowed == o->helperallowed;
}

tnodeptr ttypenode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<ttypenode>(p);
  n.allowed = allowed;
  n.typedef_ = typedef_;
  n.helperallowed = helperallowed;
  return p;
}

void ttypenode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "typedef = \"" << (typedef_ ? typedef_->gettypename() : std::string("<nil>"))
    << "\"\n";
}

tnodeptr ttypenode::createforcopy() const { return tnodeptr(new ttypenode()); }

// ---------------------------------------------------------------------------
// trttinode

trttinode::trttinode(tstoreddef* def, trttitype rt, uint8_t datatype)
    : tnode(rttin), rttitype(rt), rttidef(def), rttidatatype(datatype) {}

trttinode::trttinode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  f.getderef(rttidefderef);
  // The bound is one above objcclassrortti, so a kind added after that one in the enumeration
  // needs a new bound here.
  rttitype = static_cast<trttitype>(f.getenumbyte(objcclassrortti + 1));
  rttidatatype = f.getbyte();
}

void trttinode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(rttidefderef);
  f.putbyte(rttitype);
  f.putbyte(rttidatatype);
}

void trttinode::buildderefimpl() {
  tnode::buildderefimpl();
  rttidefderef.build(rttidef);
}

void trttinode::derefimpl() {
  tnode::derefimpl();
  rttidef = rttidefderef.resolve_def<tstoreddef>();
}

tnodeptr trttinode::pass_typecheck() {
  resultdef = voidpointertype;
  return nullptr;
}

// The type information is constant data in memory, so the node is a read-only reference. Code that
// needs a pointer to it wraps the node in an address node, as initrtti_addr does.
tnodeptr trttinode::pass_1() {
  expectloc = LOC_CREFERENCE;
  return nullptr;
}

// Two nodes are equal only when type, kind of information and datatype all agree, since one type
// can have several kinds of information.
bool trttinode::docompare(const tnode* p) const {
  const auto* o = cast<trttinode>(p);
  return tnode::docompare(p) && rttidef == o->rttidef && rttitype == o->rttitype &&
         rttidatatype == o->rttidatatype;
}

// The three fields are copied on top of the base part. The type definition is shared with the
// source node, not duplicated.
tnodeptr trttinode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<trttinode>(p);
  n.rttidef = rttidef;
  n.rttitype = rttitype;
  n.rttidatatype = rttidatatype;
  return p;
}

void trttinode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "rttidef = \"" << (rttidef ? rttidef->gettypename() : std::string("<nil>"))
    << "\", rttitype = " << static_cast<int>(rttitype)
    << ", rttidatatype = " << static_cast<int>(rttidatatype) << '\n';
}

tnodeptr trttinode::createforcopy() const { return tnodeptr(new trttinode()); }

}  // namespace zrk
