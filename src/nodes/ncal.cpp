#include "nodes/ncal.h"

#include <cmath>
#include <vector>

#include "codegen/parabase.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/comphook.h"
#include "modules/fmodule.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/ndisp.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nobjc.h"
#include "nodes/nset.h"
#include "nodes/nshortlist.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/objcdef.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Whether the type is a type parameter's placeholder, or an array of one.
bool contains_undefined_type(const tdef* d) {
  while (const auto* a = dyn_cast_or_null<tarraydef>(d)) d = a->elementdef();
  return d && d->typ == undefineddef;
}


bool is_type_node(const tnode* n) { return n && n->nodetype == typen; }

// Whether the method pointer stands for a class itself: a class-reference
// value or a class type.
bool is_class_value(const tnode* mp) {
  if (!mp || !mp->resultdef) return false;
  if (mp->resultdef->typ == classrefdef) return true;
  return is_type_node(mp) && is_class(mp->resultdef);
}

bool in_constructor() {
  return current_procinfo && current_procinfo->procdef && current_procinfo->procdef->routine_kind == potype_constructor;
}

bool is_self_load(const tnode* n) { return n && is_self_node(n); }

tnodeptr untyped_pointer(int64_t value) {
  return cpointerconstnode.create(static_cast<uint64_t>(value), voidpointertype);
}

// The class record of a value: an instance, a class reference or a type.
const tabstractrecorddef* as_record_like(const tdef* d) { return dyn_cast_or_null<tabstractrecorddef>(d); }

tnodeptr class_record_of(tnodeptr n) {
  if (n->resultdef && n->resultdef->typ == classrefdef) return n;
  return cloadvmtaddrnode.create(std::move(n));
}

}  // namespace

tcallparanodeclass ccallparanode;
tcallnodeclass ccallnode;

void ncal_initialization() {
  ccallparanode = tcallparanodeclass::class_of<tcallparanode>();
  ccallnode = tcallnodeclass::class_of<tcallnode>();
}

namespace {

void print_labelled(std::ostream& t, const char* label, const tnode* n) {
  t << printnodeindention << label << '\n';
  printnodeindent();
  printnode(t, n);
  printnodeunindent();
}

void build_if_present(const tnodeptr& n) {
  if (n) n->buildderefimpl();
}

void deref_if_present(const tnodeptr& n) {
  if (n) n->derefimpl();
}

// Appends n to the block in place (made on demand) and gives the new
// statement its first pass.
void add_statement_to(tnodeptr& block, tnodeptr n) {
  if (!n) return;
  if (!block) {
    tstatementnode* last = nullptr;
    auto b = internalstatements(last);
    last->left = std::move(n);
    block = std::move(b);
    firstpass(block);
    return;
  }
  auto& b = node_as<tblocknode>(block);
  tstatementnode* last = laststatement(&b);
  addstatement(last, std::move(n));
  tnodeptr& stmt = last->left;
  firstpass(stmt);
  last->expectloc = stmt->expectloc;
  b.expectloc = last->expectloc;
}

// aktcallnode is this call while its check or first pass runs.
class call_scope {
 public:
  explicit call_scope(tcallnode* n) : saved_(aktcallnode) { aktcallnode = n; }
  ~call_scope() { aktcallnode = saved_; }
  call_scope(const call_scope&) = delete;
  call_scope& operator=(const call_scope&) = delete;

 private:
  tcallnode* saved_;
};

tprocsym* as_procsym(tsym* s) { return dyn_cast_or_null<tprocsym>(s); }

}  // namespace

tcompilerproc find_compilerproc(const std::string& name) {
  tsym* s = systemunit ? cast_or_null<tsym>(systemunit->find(name)) : nullptr;
  if (!s && systemunit && current_settings.module_switches.contains(ms_compilesystem))
    s = cast_or_null<tsym>(systemunit->find(upper(name)));
  tprocsym* ps = as_procsym(s);
  if (!ps) {
    message1(cg_f_unknowncompilerproccheck, name);
    throw ECompilerAbort();
  }
  return {ps, ps->owner};
}

tcompilerproc find_unit_compilerproc(const std::string& unitname, const std::string& name) {
  tsym* s = nullptr;
  TSymtable* st = nullptr;
  if (loaded_units) {
    for (tmodule* m : items<tmodule>(*loaded_units))
      if (m->upper_name == upper(unitname) && searchsym_in_module(m, upper(name), s, st)) break;
  }
  tprocsym* ps = as_procsym(s);
  if (!ps) {
    message1(cg_f_unknowncompilerproccheck, unitname + "." + name);
    throw ECompilerAbort();
  }
  return {ps, st};
}

// ---------------------------------------------------------------------------
// tcallparanode

tcallparanode::tcallparanode(tnodeptr expr, tnodeptr next)
    : ttertiarynode(callparan, std::move(expr), std::move(next), nullptr) {
  if (!left) internalerror(200305091);
  left->fileinfo = fileinfo;
  if (auto* conv = dyn_cast<ttypeconvnode>(left)) conv->signedptrwarn = false;
}

tcallparanode::tcallparanode(tnodetype t, Tcompilerqmufile& f) : ttertiarynode(t, f) {
  f.getsmallset(paraflags);
  parainit = qmuloadnode(f);
  fparacopyback = qmuloadnode(f);
}

void tcallparanode::qmuwrite(Tcompilerqmufile& f) {
  ttertiarynode::qmuwrite(f);
  f.putsmallset(paraflags);
  qmuwritenode(f, parainit.get());
  qmuwritenode(f, fparacopyback.get());
}

void tcallparanode::buildderefimpl() {
  ttertiarynode::buildderefimpl();
  build_if_present(parainit);
  build_if_present(fparacopyback);
}

void tcallparanode::derefimpl() {
  ttertiarynode::derefimpl();
  deref_if_present(parainit);
  deref_if_present(fparacopyback);
}

tnodeptr tcallparanode::pass_1() { internalerror(200709252); }

tnodeptr tcallparanode::pass_typecheck() { internalerror(200709251); }

bool tcallparanode::docompare(const tnode* p) const {
  const auto* o = cast<tcallparanode>(p);
  return ttertiarynode::docompare(p) && equal_nodes(parainit.get(), o->parainit.get()) &&
         equal_nodes(fparacopyback.get(), o->fparacopyback.get()) && paraflags == o->paraflags;
}

tnodeptr tcallparanode::dogetcopy() const {
  // The set-up is copied before the value: it creates the temporary the
  // value refers to (a copy of a value argument), so the copied value must
  // find the copied temporary, not the original's.
  tnodeptr init = copy_of_child(parainit.get());
  tnodeptr p = ttertiarynode::dogetcopy();
  auto& n = node_as<tcallparanode>(p);
  n.parainit = std::move(init);
  n.fparacopyback = copy_of_child(fparacopyback.get());
  n.paraflags = paraflags;
  n.formalpara = formalpara;
  return p;
}

void tcallparanode::printnodetree(std::ostream& t) const {
  for (const tcallparanode* hp = this; hp; hp = hp->nextpara()) {
    t << printnodeindention << '(';
    hp->printnodeinfo(t);
    t << '\n';
    printnodeindent();
    if (hp->parainit) {
      print_labelled(t, "(parainit =", hp->parainit.get());
      t << printnodeindention << ")\n";
    }
    if (hp->fparacopyback) {
      print_labelled(t, "(fparacopyback =", hp->fparacopyback.get());
      t << printnodeindention << ")\n";
    }
    printnode(t, hp->left.get());
    printnodeunindent();
    t << printnodeindention << ")\n";
  }
}

void tcallparanode::handlemanagedbyrefpara(tdef* /*orgparadef*/) {
  // The callee releases what a managed out argument held (init_paras); var arguments need nothing.
}

void tcallparanode::secondcallparan() { internalerror(2026122810); }

tnodeptr tcallparanode::createforcopy() const { return tnodeptr(new tcallparanode()); }

// ---------------------------------------------------------------------------
// tcallnode

tcallnode::tcallnode(tnodeptr params, tprocsym* v, TSymtable* st, tnodeptr mp, tcallnodeflags callflags_,
                     std::unique_ptr<TObject> sc)
    : tbinarynode(calln, std::move(params), nullptr),
      callsym(v),
      callsymtable(st),
      methodpointer(std::move(mp)),
      callflags(callflags_),
      speccontext(std::move(sc)) {
  callflags.include(cf_result_used);
}

tcallnode::tstoredtrees tcallnode::load_stored_trees(Tcompilerqmufile& f) {
  tstoredtrees t;
  t.callinitblock = qmuloadnode(f);
  t.methodpointer = qmuloadnode(f);
  t.callselfnode = qmuloadnode(f);
  t.callvmtnode = qmuloadnode(f);
  t.callcleanupblock = qmuloadnode(f);
  t.funcretnode = qmuloadnode(f);
  return t;
}

// The trees come first in the stream, before the common record that the
// base constructors read.
tcallnode::tcallnode(tnodetype t, Tcompilerqmufile& f) : tcallnode(t, f, load_stored_trees(f)) {}

tcallnode::tcallnode(tnodetype t, Tcompilerqmufile& f, tstoredtrees trees)
    : tbinarynode(t, f),
      methodpointer(std::move(trees.methodpointer)),
      callselfnode(std::move(trees.callselfnode)),
      callvmtnode(std::move(trees.callvmtnode)),
      callinitblock(std::move(trees.callinitblock)),
      callcleanupblock(std::move(trees.callcleanupblock)),
      funcretnode(std::move(trees.funcretnode)) {
  f.getderef(callsymderef);
  f.getderef(calldefderef);
  f.getsmallset(callflags);
}

tcallnode::~tcallnode() = default;

void tcallnode::qmuwrite(Tcompilerqmufile& f) {
  qmuwritenode(f, callinitblock.get());
  qmuwritenode(f, methodpointer.get());
  qmuwritenode(f, callselfnode.get());
  qmuwritenode(f, callvmtnode.get());
  qmuwritenode(f, callcleanupblock.get());
  qmuwritenode(f, funcretnode.get());
  tbinarynode::qmuwrite(f);
  f.putderef(callsymderef);
  f.putderef(calldefderef);
  f.putsmallset(callflags);
}

void tcallnode::buildderefimpl() {
  tbinarynode::buildderefimpl();
  callsymderef.build(callsym);
  calldefderef.build(calldef);
  build_if_present(methodpointer);
  build_if_present(callselfnode);
  build_if_present(callvmtnode);
  build_if_present(callinitblock);
  build_if_present(callcleanupblock);
  build_if_present(funcretnode);
}

void tcallnode::derefimpl() {
  tbinarynode::derefimpl();
  callsym = callsymderef.resolve_sym<tprocsym>(procsym);
  callsymtable = callsym ? callsym->owner : nullptr;
  calldef = cast_or_null<tabstractprocdef>(calldefderef.resolve_def());
  deref_if_present(methodpointer);
  deref_if_present(callselfnode);
  deref_if_present(callvmtnode);
  deref_if_present(callinitblock);
  deref_if_present(callcleanupblock);
  deref_if_present(funcretnode);
  rebind_formals();
}

// The formals of a loaded call, bound again from the routine's list after
// the variable arguments at the head of the chain.
void tcallnode::rebind_formals() {
  if (!calldef || !calldef->params) return;
  tcallparanode* p = parameters();
  // The parameter symbols of the variable arguments are not stored.
  std::vector<tcallparanode*> varargs;
  for (; p && p->paraflags.contains(pf_varargs); p = p->nextpara()) varargs.push_back(p);
  create_varargs_list(varargs);
  const TJXObjectList& formals = *calldef->params;
  for (int32_t i = formals.count() - 1; i >= 0; --i) {
    if (!p) internalerror(200311077);
    p->formalpara = formals.at<tparavarsym>(i);
    p = p->nextpara();
  }
  if (p) internalerror(200311078);
}

namespace {

// The parameter nodes of a chain, head (last source parameter) first, as
// they stand when it is made.
class tparachain : public tshortlist<tcallparanode*, 8> {
 public:
  explicit tparachain(tcallparanode* head) {
    for (tcallparanode* p = head; p; p = p->nextpara()) push_back(p);
  }
};

size_t chain_length(const tcallparanode* head) {
  size_t n = 0;
  for (const tcallparanode* p = head; p; p = p->nextpara()) ++n;
  return n;
}

// The parameters of a routine in declaration order, read in place from
// its parameter list (which the call's checks do not change).
class tformals {
 public:
  explicit tformals(const tabstractprocdef* pd)
      : list_(pd && pd->params ? &static_cast<const TJXObjectList&>(*pd->params) : nullptr) {}
  size_t size() const { return list_ ? static_cast<size_t>(list_->count()) : 0; }
  tparavarsym* operator[](size_t i) const { return list_->at<tparavarsym>(static_cast<int32_t>(i)); }

 private:
  const TJXObjectList* list_;
};

bool is_hidden(const tparavarsym* f) { return f->varoptions.contains(vo_is_hidden_para); }

// Types every parameter of the chain, the first source parameter first.
void get_paratypes(tcallparanode* head) {
  const tparachain chain(head);
  for (size_t i = chain.size(); i-- > 0;) {
    tcallparanode* p = chain[i];
    if (p->parainit) typecheckpass(p->parainit);
    typecheckpass(p->left);
    if (p->third) typecheckpass(p->third);
    if (p->fparacopyback) typecheckpass(p->fparacopyback);
    p->resultdef = codegenerror ? generrordef.get() : p->left->resultdef;
  }
}

bool is_procvar_type(const tdef* d) { return d && d->typ == procvardef; }

// Whether the calling convention of the call being checked passes the
// parameter by address (the parameter manager's answer).
bool passed_by_address(const tparavarsym* f) {
  if (!aktcallnode || !aktcallnode->calldef) return is_shortstring(f->vardef) || f->vardef->size() > 16;
  return paramanager->push_addr_param(f->varspez, f->vardef, aktcallnode->calldef->calling_convention);
}

// A routine of a C convention whose last parameter is an array of const:
// its elements are passed as C variable arguments.
bool takes_c_array_of_const(const tabstractprocdef* pd) {
  if (!cdecl_pocalls.contains(pd->calling_convention)) return false;
  const tformals formals(pd);
  for (size_t i = formals.size(); i-- > 0;)
    if (!is_hidden(formals[i])) return is_array_of_const(formals[i]->vardef);
  return false;
}

bool in_constant_block() {
  return block_type == bt_type || block_type == bt_const || block_type == bt_const_type ||
         block_type == bt_var_type;
}

bool is_ord_or_real_const(const tnode* n) {
  return n && (n->nodetype == ordconstn || n->nodetype == realconstn);
}

}  // namespace

void tcallparanode::get_paratype() { get_paratypes(this); }

void tcallparanode::insert_typeconv() {
  for (tcallparanode* p = this; p; p = p->nextpara()) p->insert_typeconv_one();
}

void tcallparanode::insert_typeconv_one() {
  if (!left->resultdef) typecheckpass(left);
  if (left->nodetype == nothingn) return;
  tparavarsym* f = formalpara;
  if (!f) return;
  if (is_procvar_type(left->resultdef) && !f->varoptions.contains(vo_is_parentfp) && f->vardef &&
      f->vardef->typ != formaldef && !is_procvar_type(f->vardef))
    if (maybe_call_procvar(left, false)) resultdef = left->resultdef;
  if (paraflags.contains(pf_varargs)) {
    set_varstate(left.get(), vs_read, {vuf_needs_value});
    // The promotions of C: small integers to int, single to double,
    // strings to PChar.
    insert_varargstypeconv(left, true);
    resultdef = left->resultdef;
    f->setvardef_and_regable(left->resultdef);
    return;
  }
  if (is_hidden(f)) {
    set_varstate(left.get(), vs_read, {vuf_needs_value});
    resultdef = left->resultdef;
    return;
  }
  convert_to_formal(f);
}

void tcallparanode::convert_to_formal(tparavarsym* f) {
  tdef* formal = f->vardef;
  const bool untyped = formal->typ == formaldef;
  if (is_array_of_const(formal) && left->nodetype == arrayconstructn && aktcallnode) {
    std::vector<tnodeptr> done;
    left = node_as<tarrayconstructornode>(left).make_varrec_array(done);
    for (tnodeptr& d : done) aktcallnode->add_done_statement(std::move(d));
    if (codegenerror) return;
  }
  if (!(is_shortstring(left->resultdef) && is_shortstring(formal)) && !untyped && !f->univpara) {
    check_ranges(left->fileinfo, left.get(), formal);
    inserttypeconv(left, formal);
    if (codegenerror) return;
  }
  if (is_shortstring(left->resultdef) && is_shortstring(formal)) copy_shortstring_value(f);
  const bool byref = f->varspez == vs_var || f->varspez == vs_out || f->varspez == vs_constref;
  if (byref && localswitches.contains(ls_strict_var_strings) && is_shortstring(left->resultdef) &&
      is_shortstring(formal) && !is_open_string(formal) && !equal_defs(left->resultdef, formal))
    messagepos(left->fileinfo, type_e_stringtypesmatchexactlyv);
  if (f->univpara) {
    load_routine_value();
    inserttypeconv_explicit(left, formal);
  }
  if (untyped)
    check_untyped(f);
  else if (f->varspez == vs_var || f->varspez == vs_out)
    valid_for_var(left.get(), true);
  if (byref) set_unique(left.get());
  mark_varstate(f);
  resultdef = formal;
}

// A short string passed by value is copied to a temporary of the formal's
// type when the formal is shorter than the value can be.
void tcallparanode::copy_shortstring_value(tparavarsym* f) {
  if (f->varspez != vs_value || passed_by_address(f)) return;
  auto* formal = cast<tstringdef>(f->vardef);
  const tdef* vd = left->resultdef;
  int64_t valuelen = cast<tstringdef>(vd)->len;
  if (const auto* s = dyn_cast<tstringconstnode>(left)) valuelen = s->len;
  const bool copy = is_open_string(vd) ? formal->len < 255 : formal->len < valuelen;
  if (!copy) return;
  left = value_in_temp(formal, std::move(left));
  typecheckpass(left);
}

// In the modes of classic and Mac Pascal routine variables, a procedure
// named without arguments where an untyped or univ parameter takes it is
// the procedure itself, not its call.
void tcallparanode::load_routine_value() {
  const tmodeswitches& ms = current_settings.modeswitches;
  if (!ms.contains(m_macprocvars) && !ms.contains(m_classicprocvars)) return;
  const auto* call = dyn_cast<tcallnode>(left.get());
  if (!call || call->left || call->right || !call->calldef || !is_void(call->resultdef)) return;
  load_procvar_from_calln(left);
  left = ctypeconvnode.create_proc_to_procvar(std::move(left));
  typecheckpass(left);
}

void tcallparanode::check_untyped(tparavarsym* f) {
  load_routine_value();
  bool ok = true;
  switch (f->varspez) {
    case vs_const: ok = valid_for_formal_const(left.get(), true); break;
    case vs_var:
    case vs_out: ok = valid_for_formal_var(left.get(), true); break;
    case vs_constref: ok = valid_for_formal_constref(left.get(), true); break;
    default: break;
  }
  if (!ok) messagepos(left->fileinfo, parser_e_illegalparameterlist);
}

void tcallparanode::mark_varstate(tparavarsym* f) {
  const bool helper =
      aktcallnode && aktcallnode->calldef && aktcallnode->calldef->routine_options.contains(po_compilerproc);
  switch (f->varspez) {
    case vs_var:
    case vs_constref: set_varstate(left.get(), vs_readwritten, {vuf_needs_value, vuf_as_hint}); break;
    case vs_out:
      set_varstate(left.get(), vs_written, {});
      set_varstate(left.get(), vs_readwritten, {});
      break;
    default: set_varstate(left.get(), vs_read, {vuf_needs_value}); return;
  }
  make_not_regable(left.get(), helper ? tregableinfoflags{rgi_addr_regable}
                                      : tregableinfoflags{rgi_addr_regable, rgi_addr_taken});
}

void tcallparanode::firstcallparan() {
  const tparachain chain(this);
  for (size_t i = chain.size(); i-- > 0;) chain[i]->firstcallparan_one();
}

namespace {

// The AArch64 convention of Linux, Darwin and iOS: a value parameter passed
// by address points to a copy the caller made, so the callee may change it.
bool needs_caller_copy(const tcallparanode& p) {
  const tparavarsym* f = p.formalpara;
  if (!f || !aktcallnode || !aktcallnode->calldef || p.left->nodetype == nothingn) return false;
  const tsystem sys = target_info.system;
  if (sys != system_aarch64_linux && sys != system_aarch64_darwin && sys != system_aarch64_ios) return false;
  // Variable arguments are value parameters too.
  if (f->varspez != vs_value) return false;
  if (f->varoptions.contains(vo_has_local_copy)) return false;
  const tproccalloption cc = aktcallnode->calldef->calling_convention;
  if (!paramanager->push_addr_param(f->varspez, f->vardef, cc)) return false;
  if ((is_open_array(f->vardef) || is_array_of_const(f->vardef)) && cdecl_pocalls.contains(cc)) return false;
  return true;
}

// The copy goes into a temporary before the call and the parameter passes
// the temporary; the temporary is released after the call.
void copy_value_by_ref_para(tcallparanode& p) {
  if (p.parainit || p.left->nodetype == arrayconstructn) return;
  tdef* formal = p.formalpara->vardef;
  // Open arrays and arrays of const are copied by the callee.  A managed
  // value is copied by a managed assignment, so the copy holds references
  // of its own.
  if (is_open_array(formal) || is_array_of_const(formal)) return;
  if (formal->typ == variantdef) {
    // A variant's copy holds its own references and is released by the
    // callee, so the temporary is a plain record.
    tdef* vardata = search_system_type("TVARDATA")->typedef_;
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    auto temp = ctempcreatenode.create(vardata, vardata->size(), tt_persistent, false);
    ttempcreatenode* t = temp.get();
    addstatement(last, std::move(temp));
    addstatement(last, ccallnode.createintern(
                           "zrk_variant_copy_overwrite",
                           ccallparanode.create(ctypeconvnode.create_explicit(ctemprefnode.create(t), vardata),
                                                ccallparanode.create(ctypeconvnode.create_explicit(std::move(p.left), vardata),
                                                                     nullptr))));
    p.parainit = std::move(block);
    p.left = ctypeconvnode.create_explicit(ctemprefnode.create(t), formal);
    aktcallnode->add_done_statement(ctempdeletenode.create(t));
    typecheckpass(p.parainit);
    typecheckpass(p.left);
    return;
  }
  tdef* tempdef = is_shortstring(formal) ? formal : p.left->resultdef;
  // A managed value's bytes are copied without taking references: the
  // callee takes its own and releases them at its exit, also when it has
  // given the parameter another value.
  tdef* valuedef = p.left->resultdef;
  const bool managed = !is_shortstring(formal) && valuedef->needs_inittable();
  if (managed) tempdef = tarraydef::getreusable(u8inttype, valuedef->size());
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(tempdef, tempdef->size(), tt_persistent, false);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  tnodeptr value = std::move(p.left);
  if (managed) value = ctypeconvnode.create_internal(std::move(value), tempdef);
  addstatement(last, cassignmentnode.create(ctemprefnode.create(t), std::move(value)));
  p.parainit = std::move(block);
  p.left = ctemprefnode.create(t);
  if (managed) p.left = ctypeconvnode.create_explicit(std::move(p.left), valuedef);
  aktcallnode->add_done_statement(ctempdeletenode.create(t));
  typecheckpass(p.parainit);
  typecheckpass(p.left);
}

}  // namespace

void tcallparanode::firstcallparan_one() {
  if (!left->resultdef) get_paratypes(this);
  if (formalpara && left->nodetype != nothingn &&
      (formalpara->varspez == vs_var || formalpara->varspez == vs_out || formalpara->varspez == vs_constref))
    handlemanagedbyrefpara(left->resultdef);
  if (needs_caller_copy(*this)) copy_value_by_ref_para(*this);
  if (parainit) firstpass(parainit);
  firstpass(left);
  if (fparacopyback) firstpass(fparacopyback);
  if (third) firstpass(third);
  expectloc = left->expectloc;
}

// ---------------------------------------------------------------------------
// The type check of a call

tnodeptr tcallnode::pass_typecheck() {
  call_scope scope(this);
  actualcount = static_cast<int16_t>(chain_length(parameters()));
  if (left) get_paratypes(parameters());
  if (codegenerror) return nullptr;
  if (methodpointer) typecheckpass(methodpointer);
  // A helper names no instance to call on.
  if (methodpointer && methodpointer->nodetype == typen && is_objectpascal_helper(methodpointer->resultdef) &&
      !node_as<ttypenode>(methodpointer).helperallowed) {
    cgmessage(parser_e_objectiveccategories);
    return cerrornode.create();
  }
  if (right) {
    set_varstate(right.get(), vs_read, {vuf_needs_value});
    typecheckpass(right);
    if (codegenerror) return nullptr;
    if (!is_procvar_type(right->resultdef)) {
      cgmessagepos(right->fileinfo, parser_e_illegalexpression);
      return nullptr;
    }
    calldef = cast<tabstractprocdef>(right->resultdef);
    if (!check_procvar_paras()) return nullptr;
  } else if (!calldef) {
    tnodeptr replacement;
    if (!choose_routine(replacement)) return replacement;
  }
  if (calldef->typ == procdef && callsym && !flags.contains(nf_internal)) {
    // The hint directives belong to the routine chosen, not to the symbol
    // its overloads share.
    const auto* pd = cast<tprocdef>(calldef);
    check_hints(callsym, pd->symoptions, pd->deprecated_msg);
    addsymref(callsym);
  }
  add_default_parameters();
  if (tnodeptr intrinsic = hand_to_intrinsic()) return intrinsic;
  set_result_type();
  if (methodpointer && !is_type_node(methodpointer.get())) mark_receiver_used();
  // A method is always called on something; a routine nested in a method
  // carries the method's structure but no instance of its own, so it is
  // told apart by the table that holds it.
  if (!methodpointer && !right && isa<tprocdef>(calldef) && cast<tprocdef>(calldef)->is_methodpointer())
    internalerror(200305061);
  // An inherited call cannot reach an abstract method (its body only ends
  // the program); a bare inherited call of one is dropped in Delphi mode.
  if (methodpointer && callflags.contains(cf_inherited) && calldef->routine_options.contains(po_abstract)) {
    if (current_settings.modeswitches.contains(m_delphi) && callflags.contains(cf_bare_inherited)) {
      cgmessage(cg_h_inheritedcallabstract);
      return cnothingnode.create();
    }
    cgmessage(cg_e_abstractmethodscannot);
  }
  if (methodpointer && is_type_node(methodpointer.get())) check_class_of_method_pointer();
  if (methodpointer) check_object_structor_call();
  if (methodpointer && !is_type_node(methodpointer.get())) check_instance_of_method_pointer();
  if (methodpointer && calldef->routine_kind == potype_constructor && !callflags.contains(cf_inherited) &&
      !callflags.contains(cf_on_instance))
    verifyabstractcalls();
  if (calldef->routine_options.contains(po_variable_args)) callflags.include(cf_varargs);
  if (calldef->routine_options.contains(po_noreturn)) callflags.include(cf_noreturn);
  if (left && takes_c_array_of_const(calldef)) convert_carg_array_of_const();
  bind_parasym();
  if (left) parameters()->insert_typeconv();
  // A method of a dispatch interface is called through the object's
  // IDispatch by its dispatch id.
  if (methodpointer && methodpointer->resultdef && is_dispinterface(methodpointer->resultdef) &&
      calldef->typ == procdef)
    return translate_dispinterface_call();
  maybe_gen_call_self_node();
  if (callselfnode) typecheckpass(callselfnode);
  if (callvmtnode) typecheckpass(callvmtnode);
  return nullptr;
}

// The call of a dispatch interface's method: the dispatcher's result
// variant converted to the method's result when that is used.
tnodeptr tcallnode::translate_dispinterface_call() {
  const auto* pd = cast<tprocdef>(calldef);
  tdispcallkind kind = dck_method;
  if (pd->routine_kind == potype_property_getter) kind = dck_property_get;
  if (pd->routine_kind == potype_property_setter) kind = dck_property_put;
  tdef* res = pd->result_def;
  if (!callflags.contains(cf_result_used) || !res || is_void(res))
    return translate_disp_call(std::move(methodpointer), std::move(left), kind, "", pd->dispid, voidtype);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(res, res->size(), tt_persistent, true);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  addstatement(last, cassignmentnode.create(
                         ctemprefnode.create(t),
                         ctypeconvnode.create_internal(
                             translate_disp_call(std::move(methodpointer), std::move(left), kind, "", pd->dispid, res),
                             res)));
  addstatement(last, ctempdeletenode.create_normal_temp(t));
  addstatement(last, ctemprefnode.create(t));
  return block;
}

void tcallnode::check_class_of_method_pointer() const {
  // Only a class has a class record to send or call to: not an interface
  // (outside a helper's own calls), an Objective-C protocol or category.
  tdef* d = methodpointer->resultdef;
  const auto* pd = dyn_cast<tprocdef>(calldef);
  const bool helper_routine = pd && pd->struct_ && is_objectpascal_helper(pd->struct_);
  if ((is_interface(d) && !helper_routine) || is_objcprotocol(d) || is_objccategory(d))
    cgmessage1(type_e_classtypeexpectedgot, d->Typename());
}

// An inherited constructor or destructor of an object called outside a
// constructor or destructor (warning 06016).
void tcallnode::check_object_structor_call() const {
  const auto* pd = dyn_cast<tprocdef>(calldef);
  if (!pd || !callflags.contains(cf_inherited) || !pd->struct_ || !is_object(pd->struct_)) return;
  if (pd->routine_kind != potype_constructor && pd->routine_kind != potype_destructor) return;
  const tprocdef* current = current_procinfo ? current_procinfo->procdef : nullptr;
  if (current && (current->routine_kind == potype_constructor || current->routine_kind == potype_destructor)) return;
  cgmessage(cg_w_possibleillegalcall);
}

namespace {

// A temporary that holds the expression of a `with` statement.
bool is_with_temp(const tnode* n) {
  if (const auto* d = dyn_cast<tderefnode>(n)) n = d->left.get();
  const auto* t = dyn_cast_or_null<ttemprefnode>(n);
  return t && t->tempinfo && t->tempinfo->withnode;
}

}  // namespace

// The abstract methods left in the class a constructor call makes: those
// its own and its ancestors' members declare abstract and no descendant
// overrides (warning 04046, each with hint 05062 at its declaration).
void tcallnode::verifyabstractcalls() const {
  tdef* t = methodpointer->resultdef;
  if (is_self_node(methodpointer.get())) return;
  if ((is_type_node(methodpointer.get()) || isa<tloadvmtaddrnode>(methodpointer)) && t &&
      t->typ == classrefdef)
    t = cast<tclassrefdef>(t)->pointeddef;
  auto* od = dyn_cast_or_null<tobjectdef>(t);
  if (!od || od->abstract_count == 0) return;
  std::vector<tobjectdef*> chain;
  for (tobjectdef* c = od; c; c = c->parent) chain.push_back(c);
  // Keyed by name and parameters: a descendant's definition replaces its
  // ancestor's in place.
  std::vector<std::pair<std::string, tprocdef*>> found;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (tsym* s : items<tsym>((*it)->symtable->symbols)) {
      auto* ps = dyn_cast<tprocsym>(s);
      if (!ps) continue;
      for (tprocdef* pd : items<tprocdef>(ps->procdeflist)) {
        const std::string key = ps->getname() + pd->typename_paras(tprocnameoptions{});
        auto slot = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == key; });
        if (slot != found.end())
          slot->second = pd;
        else
          found.emplace_back(key, pd);
      }
    }
  }
  for (const auto& [key, pd] : found) {
    if (!pd->routine_options.contains(po_abstract)) continue;
    message2(type_w_constructingclass, od->declared_name, pd->procsym->getrealname());
    messagepos1(pd->fileinfo, sym_h_foundabstractmethod, pd->fullprocname(false));
  }
}

void tcallnode::check_instance_of_method_pointer() const {
  if (calldef->routine_kind == potype_constructor && is_with_temp(methodpointer.get()))
    cgmessage(cg_e_constructorsdestructors);
  const tprocoptions& po = calldef->routine_options;
  if (calldef->routine_kind == potype_constructor || po.contains(po_class) || po.contains(po_static)) return;
  // The value under the field accesses and indexing, or the method
  // pointer itself, holds a class rather than an instance.
  const tnode* base = methodpointer.get();
  for (;;) {
    if (const auto* s = dyn_cast<tsubscriptnode>(base))
      base = s->left.get();
    else if (const auto* v = dyn_cast<tvecnode>(base))
      base = v->left.get();
    else
      break;
  }
  auto is_class_value = [](const tnode* n) {
    return isa<tloadvmtaddrnode>(n) || (n->resultdef && n->resultdef->typ == classrefdef);
  };
  if (is_class_value(base) || is_class_value(methodpointer.get())) cgmessage(parser_e_onlyclassmethodsclass2);
}

// The parameter count of a call through a routine variable; error 03026
// when it does not fit.
bool tcallnode::check_procvar_paras() {
  const tformals formals(calldef);
  const bool varargs = calldef->routine_options.contains(po_variable_args);
  int32_t i = static_cast<int32_t>(formals.size()) - 1;
  auto skip_hidden = [&] {
    while (i >= 0 && is_hidden(formals[i])) --i;
  };
  if (!varargs) {
    skip_hidden();
    for (int32_t missing = calldef->max_param_count - actualcount; missing > 0; --missing) {
      if (i < 0) internalerror(200402265);
      if (!formals[i]->defaultconstsym) {
        cgmessage1(parser_e_wrongnumberparameters, "<Procedure Variable>");
        return false;
      }
      --i;
      skip_hidden();
    }
  }
  skip_hidden();
  int32_t remaining = actualcount;
  tcallparanode* unmatched = nullptr;
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    if (i < 0) {
      unmatched = p;
      break;
    }
    // The parameters beyond the declared ones (the first in the chain)
    // are variable arguments and take no formal.
    const bool vararg = varargs && remaining > calldef->max_param_count;
    --remaining;
    if (!vararg) {
      --i;
      skip_hidden();
    }
  }
  if (!unmatched && (i < 0 || formals[i]->defaultconstsym)) return true;
  if (unmatched)
    cgmessagepos1(unmatched->left->fileinfo, parser_e_wrongnumberparameters, "<Procedure Variable>");
  else
    cgmessage1(parser_e_wrongnumberparameters, "<Procedure Variable>");
  return false;
}

// The overload choice of a named call.  False when the check ends here,
// with the replacement (if any) in r.
bool tcallnode::choose_routine(tnodeptr& r) {
  const bool delphi = current_settings.modeswitches.contains(m_delphi);
  const bool property = flags.contains(nf_isproperty);
  const bool ignorevis = property || (callflags.contains(cf_bare_inherited) && delphi) ||
                         callflags.contains(cf_ignore_visibility);
  const bool searchhelpers = !callflags.contains(cf_inherited) && !callflags.contains(cf_bare_inherited);
  tcallcandidates candidates(callsym, callsymtable, parameters(), ignorevis, !property,
                             callflags.contains(cf_objc_id), callflags.contains(cf_unit_qualified),
                             searchhelpers, callflags.contains(cf_bare_inherited), speccontext.get());
  if (candidates.candcount == 0) {
    r = no_candidate();
    return false;
  }
  candidates.get_information();
  tprocdef* best = nullptr;
  const int32_t n = candidates.choose_best(best, actualcount == 1 && parameters()->left->resultdef &&
                                                     parameters()->left->resultdef->typ == variantdef);
  if (n > 1) {
    // Inside a generic body an argument of a type parameter's type fits
    // several overloads until the generic is specialised.
    const bool generic_body = current_procinfo && current_procinfo->procdef &&
                              current_procinfo->procdef->defoptions.contains(df_generic);
    bool open_argument = false;
    for (tcallparanode* p = parameters(); generic_body && p && !open_argument; p = p->nextpara())
      open_argument = p->left && contains_undefined_type(p->left->resultdef);
    if (!open_argument) {
      cgmessage(type_e_cantdetermineoverloaded);
      candidates.list(false);
    }
  } else if (n == 0) {
    candidates.find_wrong_para();
    candidates.list(true);
    codegenerror = true;
    return false;
  }
  calldef = best;
  if (!callsymtable && calldef->owner) callsymtable = calldef->owner;
  calldef->register_def();
  if (chosen_specialization && best->defoptions.contains(df_specialization)) chosen_specialization(best);
  return true;
}

// No routine of the symbol takes the parameters.
tnodeptr tcallnode::no_candidate() {
  const tmodeswitches& ms = current_settings.modeswitches;
  if (!left && !callflags.contains(cf_inherited) &&
      (ms.contains(m_classicprocvars) || ms.contains(m_macprocvars)) &&
      !(methodpointer && methodpointer->nodetype == typen)) {
    auto load = cloadnode.create(callsym, callsymtable);
    if (methodpointer) load->set_mp(methodpointer->getcopy());
    tnodeptr n = std::move(load);
    typecheckpass(n);
    return n;
  }
  cgmessagepos1(fileinfo, parser_e_wrongnumberparameters, callsym->getrealname());
  callsym->write_parameter_lists(nullptr);
  return nullptr;
}

// Appends the default values of the formals after the written parameters.
void tcallnode::add_default_parameters() {
  if (actualcount >= calldef->max_param_count) return;
  const tformals formals(calldef);
  size_t i = 0;
  int32_t visible = 0;
  while (visible < actualcount) {
    if (i >= formals.size()) internalerror(200306181);
    if (!is_hidden(formals[i])) ++visible;
    ++i;
  }
  for (; i < formals.size(); ++i) {
    if (is_hidden(formals[i])) continue;
    auto* def = cast_or_null<tconstsym>(formals[i]->defaultconstsym);
    if (!def) internalerror(200212142);
    left = ccallparanode.create(genconstsymtree(def), std::move(left));
    typecheckpass(parameters()->left);
    parameters()->resultdef = parameters()->left->resultdef;
  }
}

// A routine of the internal calling convention, or an internal constant
// function with constant arguments, becomes its intrinsic node.
tnodeptr tcallnode::hand_to_intrinsic() {
  auto* pd = dyn_cast<tprocdef>(calldef);
  if (!pd) return nullptr;
  bool isconst = false;
  if (pd->routine_options.contains(po_internconst)) {
    const tcallparanode* head = parameters();
    isconst =
        in_constant_block() || (head && is_ord_or_real_const(head->left.get()) &&
                                (!head->nextpara() || is_ord_or_real_const(head->nextpara()->left.get())));
  }
  if (pd->calling_convention != pocall_internproc && !isconst) return nullptr;
  const auto nr = static_cast<tinlinenumber>(pd->extnumber);
  if (nr != in_reset_typedfile && nr != in_rewrite_typedfile && nr != in_reset_typedfile_name &&
      nr != in_rewrite_typedfile_name) {
    bind_parasym();
    if (left) parameters()->insert_typeconv();
  }
  tnodeptr operand;
  if (left && parameters()->nextpara())
    operand = std::move(left);
  else if (left)
    operand = std::move(parameters()->left);
  return geninlinenode(nr, isconst, std::move(operand));
}

void tcallnode::set_result_type() {
  // not built: the related result type of Objective-C methods (no declaration sets po_objc_related_result_type)
  if (callflags.contains(cf_restype_given)) {
    resultdef = restype;
    return;
  }
  resultdef = calldef->result_def ? calldef->result_def : voidtype;
  // A record's constructor called on an instance fills that instance; only
  // one called on the type gives a value (the new record).
  if (calldef->routine_kind == potype_constructor && is_record(resultdef) &&
      !(methodpointer && is_type_node(methodpointer.get()) && !callflags.contains(cf_inherited)))
    resultdef = voidtype;
  // A class's constructor called through a class or a class reference
  // gives back an instance of that class.
  if (calldef->routine_kind == potype_constructor && is_class(resultdef) && methodpointer &&
      !callflags.contains(cf_inherited) && !callflags.contains(cf_on_instance)) {
    tdef* d = methodpointer->resultdef;
    if (auto* ref = dyn_cast_or_null<tclassrefdef>(d)) d = ref->pointeddef;
    if (is_class(d) && (is_type_node(methodpointer.get()) || methodpointer->resultdef->typ == classrefdef))
      resultdef = d;
  }
}

// The array constructor passed to a C array of const becomes the variable
// arguments, one parameter node per element in front of the chain; the
// array of const itself passes nothing.
void tcallnode::convert_carg_array_of_const() {
  tcallparanode* head = parameters();
  if (head->left->nodetype != arrayconstructn) {
    cgmessagepos1(head->left->fileinfo, type_e_wrongtypearray, head->left->resultdef->Typename());
    return;
  }
  callflags.include(cf_varargs);
  tnodeptr ctor = std::move(head->left);
  head->left = cnothingnode.create();
  typecheckpass(head->left);
  head->resultdef = head->left->resultdef;
  for (auto* elem = cast<tarrayconstructornode>(ctor.get()); elem;
       elem = cast_or_null<tarrayconstructornode>(elem->right.get())) {
    if (!elem->left) continue;
    tnodeptr value = std::move(elem->left);
    tdef* def = value->resultdef;
    left = ccallparanode.create(std::move(value), std::move(left));
    parameters()->resultdef = def;
    parameters()->paraflags.include(pf_varargs);
  }
}

// Binds the chain to the formals, hidden ones included (placeholders the
// first pass fills), after the variable arguments at the head.
void tcallnode::bind_parasym() {
  const tformals formals(calldef);
  tnodeptr* pt = &left;
  // The elements of a C array of const came first as variable arguments.
  std::vector<tcallparanode*> varargs;
  while (*pt && node_as<tcallparanode>(*pt).paraflags.contains(pf_varargs)) {
    varargs.push_back(&node_as<tcallparanode>(*pt));
    pt = &node_as<tcallparanode>(*pt).right;
  }
  int32_t count = actualcount;
  while (*pt && count > calldef->max_param_count) {
    node_as<tcallparanode>(*pt).paraflags.include(pf_varargs);
    varargs.push_back(&node_as<tcallparanode>(*pt));
    pt = &node_as<tcallparanode>(*pt).right;
    --count;
  }
  for (size_t i = formals.size(); i-- > 0;) {
    tparavarsym* f = formals[i];
    if (is_hidden(f)) {
      tnodeptr value = hidden_para_value(f, *pt, i > 0 ? formals[i - 1] : nullptr);
      typecheckpass(value);
      *pt = ccallparanode.create(std::move(value), std::move(*pt));
    }
    if (!*pt) internalerror(200310052);
    auto& node = node_as<tcallparanode>(*pt);
    node.formalpara = f;
    if (is_hidden(f)) node.resultdef = node.left->resultdef;
    pt = &node.right;
  }
  create_varargs_list(varargs);
}

// Each variable argument (varargs holds them in chain order) gets a value
// parameter of its own type, "va1" the first in the source; the list is in
// that order.
void tcallnode::create_varargs_list(const std::vector<tcallparanode*>& varargs) {
  if (varargs.empty()) return;
  varargslist = std::make_unique<TJXObjectList>(true);
  for (size_t i = varargs.size(); i-- > 0;) {
    const auto nr = static_cast<uint16_t>(varargs.size() - i);
    tparavarsym* va = cparavarsym.create("va" + tostr(static_cast<int64_t>(nr)), nr, vs_value, varargs[i]->resultdef, {});
    varargs[i]->formalpara = va;
    varargslist->add(va);
  }
}

// The value of a hidden formal: the high bound of the open parameter
// before it (next is that formal's node), or a placeholder.
tnodeptr tcallnode::hidden_para_value(tparavarsym* f, tnodeptr& next, tparavarsym* previous) {
  if (f->varoptions.contains(vo_is_high_para)) {
    if (!next || !previous) internalerror(200304081);
    return gen_high_tree(node_as<tcallparanode>(next).left, previous->vardef);
  }
  if (f->varoptions.contains(vo_is_parentfp)) return parent_frame_value();
  if (f->varoptions.contains(vo_is_typinfo_para)) {
    // The full type information of the value passed to the typed formal.
    if (!next) internalerror(200304082);
    tdef* d = node_as<tcallparanode>(next).left->resultdef;
    return caddrnode.create_internal(crttinode.create(cast<tstoreddef>(d), fullrtti, 0));
  }
  return cnothingnode.create();
}

// The frame of the routine a nested routine is declared in.
tnodeptr tcallnode::parent_frame_value() {
  if (right) {
    // The frame half of a nested routine variable, which is read once.
    load_in_temp_unless_simple(right);
    // A code block is its own context: the pointer to its literal.
    if (is_block(right->resultdef)) return ctypeconvnode.create_internal(right->getcopy(), voidpointertype);
    return genloadfield(ctypeconvnode.create_internal(right->getcopy(), nestedprocpointertype), "$parentfp");
  }
  auto* pd = dyn_cast<tprocdef>(calldef);
  const TSymtable* st = pd ? pd->owner : nullptr;
  tdef* parent =
      st && (st->kind == local_table || st->kind == para_table) ? cast_or_null<tdef>(st->owner_def) : nullptr;
  if (auto* parentpd = dyn_cast_or_null<tprocdef>(parent)) {
    // not built: a nil frame where the unused parent frame is dropped (the call code then passes none anyway)
    if (current_procinfo && current_procinfo->procdef && current_procinfo->procdef->parast_level() > 2)
      current_procinfo->set_needs_parentfp(parentpd->parast_level());
    return cloadparentfpnode.create(parentpd, lpk_for_para);
  }
  // A method of a structure declared in a routine (which is refused with
  // 03021 or 03329): no code is made for it, so no frame is passed.
  if (st && (st->kind == object_table || st->kind == record_table))
    return cpointerconstnode.create(0, voidpointertype);
  internalerror(200309287);
}

tnodeptr tcallnode::gen_high_tree(tnodeptr& p, tdef* paradef) {
  tnodeptr high;
  const tdef* vd = p->resultdef;
  if (isa<tstringconstnode>(p) && is_string(paradef)) {
    const int32_t len = cast<tstringconstnode>(*p).len;
    high = cordconstnode.create(Tconstexprint(len > 0 ? len - 1 : 0), sizesinttype, true);
  } else if (vd && vd->typ == arraydef) {
    if (paradef->typ != arraydef) internalerror(200405241);
    const auto* conv = dyn_cast<ttypeconvnode>(p.get());
    if ((conv && conv->convtype == tc_elem_2_openarray) ||
        equal_defs(const_cast<tdef*>(vd), cast<tarraydef>(paradef)->elementdef())) {
      // A single element is an open array of one element.
      high = cordconstnode.create(Tconstexprint(0), sizesinttype, true);
    } else if (auto* slice = dyn_cast<tinlinenode>(p.get()); slice && slice->inlinenumber == in_slice_x) {
      // Slice(a, n): a itself, of which n elements are passed.
      auto& chain = node_as<tcallparanode>(slice->left);
      tnodeptr count = std::move(chain.nextpara()->left);
      tnodeptr array = std::move(chain.left);
      p = std::move(array);
      inserttypeconv_internal(count, sizesinttype);
      high = caddnode.create(subn, std::move(count),
                             cordconstnode.create(Tconstexprint(1), sizesinttype, false));
    } else if (auto* range = as_slice(p.get())) {
      // a[x..y]: the elements from a[x] on, y - x + 1 of them.
      high = range->slice_high();
      tnodeptr first = std::move(node_as<trangenode>(range->right).left);
      range->right = std::move(first);
      range->resultdef = nullptr;
      typecheckpass(p);
    } else if ((is_open_array(vd) || is_array_of_const(vd)) && loaded_paravarsym(p.get())) {
      // An open array passed on passes its own high bound.
      high = load_high_value_node(loaded_paravarsym(p.get()));
    } else if (is_dynamic_array(vd)) {
      high = cinlinenode.create(in_high_x, false, p->getcopy());
    } else {
      const auto* a = cast<tarraydef>(vd);
      high = cordconstnode.create(Tconstexprint(a->high_range - a->low_range), sizesinttype, true);
    }
  } else if (vd && vd->typ == stringdef) {
    if (is_open_string(paradef)) {
      // An open string parameter passed on passes its own high bound.
      if (const tparavarsym* para = is_open_string(vd) ? loaded_paravarsym(p.get()) : nullptr)
        high = load_high_value_node(para);
      if (!high) high = cordconstnode.create(Tconstexprint(cast<tstringdef>(vd)->len), sizesinttype, true);
    } else {
      // not built: the high bound of a dynamic string for an open array (the type rules accept no string there)
      high = cordconstnode.create(Tconstexprint(0), sizesinttype, true);
    }
  } else {
    high = cordconstnode.create(Tconstexprint(0), sizesinttype, true);
  }
  typecheckpass(high);
  return high;
}


bool tcallnode::use_caller_self(bool check) const {
  if (check && !calldef_has_self()) return false;
  if (callflags.contains(cf_inherited)) return true;
  const tproctypeoption kind = calldef->routine_kind;
  if (kind == potype_constructor && is_type_node(methodpointer.get()) && is_object(methodpointer->resultdef) &&
      !callflags.contains(cf_from_new))
    return true;
  return is_type_node(methodpointer.get()) && kind != potype_constructor &&
         !calldef->routine_options.contains(po_class) && !calldef->routine_options.contains(po_static);
}

bool tcallnode::calldef_has_self() const {
  const tformals formals(calldef);
  for (size_t i = 0; i < formals.size(); ++i)
    if (formals[i]->varoptions.contains(vo_is_self)) return true;
  return false;
}

void tcallnode::maybe_gen_call_self_node() {
  if (callflags.contains(cf_self_done)) return;
  callflags.include(cf_self_done);
  // Without a self here (a method named through its type outside the
  // methods) the reader reports the call; the first pass would otherwise.
  if (use_caller_self(true) && get_local_or_para_sym("self")) callselfnode = load_self_node();
}

tnodeptr tcallnode::safe_call_self_node() {
  if (callselfnode) return callselfnode->getcopy();
  cgmessage(parser_e_illegalexpression);
  return cerrornode.create();
}

// The object half of a method-pointer value, which is read once.
tnodeptr tcallnode::gen_procvar_context_tree_self() {
  load_in_temp_unless_simple(right);
  return genloadfield(ctypeconvnode.create_internal(right->getcopy(), methodpointertype), "$self");
}

// A method call uses what it is called on: a class instance's reference is
// read; a record or object is passed by reference, as a var parameter
// (the hidden self parameter is filled only after the unused-variable
// check of the routine); a record's constructor only fills it.
void tcallnode::mark_receiver_used() {
  tdef* d = methodpointer->resultdef;
  if (!is_record(d) && !is_object(d))
    set_varstate(methodpointer.get(), vs_read, {vuf_needs_value});
  else if (calldef->routine_kind == potype_constructor && is_record(d))
    set_varstate(methodpointer.get(), vs_written, {});
  else
    set_varstate(methodpointer.get(), vs_readwritten, {});
}

tnodeptr tcallnode::gen_self_tree() {
  if (methodpointer && methodpointer->nodetype == calln) internalerror(200405121);
  const tprocoptions& po = calldef->routine_options;
  const bool classmethod = po.contains(po_class) || po.contains(po_static);
  // An Objective-C message goes to what the method pointer holds (for a
  // message to the superclass the record of receiver and class).
  if (po.contains(po_objc) && methodpointer) return methodpointer->getcopy();
  if (callflags.contains(cf_inherited)) {
    tnodeptr s = safe_call_self_node();
    if (classmethod) s = class_record_of(std::move(s));
    return s;
  }
  if (calldef->routine_kind == potype_constructor) {
    if (callflags.contains(cf_from_new)) {
      // No instance yet: an object's self, passed by reference, is the
      // address nil.
      const auto* routine = dyn_cast<tprocdef>(calldef);
      const tabstractrecorddef* st = routine ? routine->struct_ : nullptr;
      if (is_object(st))
        return cderefnode.create(ctypeconvnode.create_internal(
            cnilnode.create(), tpointerdef::getreusable(const_cast<tabstractrecorddef*>(st))));
      return cnilnode.create();
    }
    if (is_class_value(methodpointer.get())) return class_record_of(methodpointer->getcopy());
    if (methodpointer && !is_type_node(methodpointer.get())) return methodpointer->getcopy();
    if (methodpointer && is_record(methodpointer->resultdef)) {
      // A record's constructor called on the type fills a new temporary,
      // which is the value of the call.
      tdef* rd = methodpointer->resultdef;
      auto temp = ctempcreatenode.create(rd, rd->size(), tt_persistent, false);
      ttempcreatenode* t = temp.get();
      add_init_statement(std::move(temp));
      add_done_statement(ctempdeletenode.create_normal_temp(t));
      funcretnode = ctemprefnode.create(t);
      typecheckpass(funcretnode);
      return ctemprefnode.create(t);
    }
    if (methodpointer && is_object(methodpointer->resultdef)) return safe_call_self_node();
  }
  if (classmethod) {
    if (calldef->typ != procdef) internalerror(200305062);
    const tabstractrecorddef* t = cast<tprocdef>(calldef)->struct_;
    // A class helper's class method works on the extended class.
    if (is_objectpascal_helper(t)) t = as_record_like(cast<tobjectdef>(t)->extended_def);
    if (is_class_or_object(t) && methodpointer) return class_record_of(methodpointer->getcopy());
    // An Objective-C class method: the receiver is the class record.
    if (is_objcclass(t) && methodpointer) return methodpointer->getcopy();
    return cnilnode.create();
  }
  if (is_type_node(methodpointer.get())) return safe_call_self_node();
  if (!methodpointer) return safe_call_self_node();
  return methodpointer->getcopy();
}

tnodeptr tcallnode::gen_vmt_tree() {
  const tproctypeoption kind = calldef->routine_kind;
  if (kind != potype_constructor && kind != potype_destructor) internalerror(200305051);
  if (methodpointer && methodpointer->nodetype == calln) internalerror(200405122);
  if (methodpointer && methodpointer->resultdef && methodpointer->resultdef->typ == classrefdef) {
    if (kind != potype_constructor) internalerror(2014020601);
    return untyped_pointer(1);
  }
  if (calldef->typ != procdef) internalerror(2026122913);
  const tabstractrecorddef* st = cast<tprocdef>(calldef)->struct_;
  if (is_object(st)) {
    if (callflags.contains(cf_from_new)) return cloadvmtaddrnode.create(ctypenode.create(methodpointer->resultdef));
    if (callflags.contains(cf_from_dispose)) return untyped_pointer(-1);
    // A failed constructor hands on its own class-record parameter: -1
    // when it made the instance (the destructor then releases it).
    if (callflags.contains(cf_ctor_failure))
      return ctypeconvnode.create_internal(load_vmt_pointer_node(), voidpointertype);
    if (kind == potype_constructor && !callflags.contains(cf_inherited) && !callflags.contains(cf_on_instance) &&
        methodpointer && !is_type_node(methodpointer.get()))
      return cloadvmtaddrnode.create(ctypenode.create(methodpointer->resultdef));
    return untyped_pointer(0);
  }
  if (callflags.contains(cf_inherited)) return untyped_pointer(0);
  if (kind == potype_constructor && is_class_value(methodpointer.get())) return untyped_pointer(1);
  if (callflags.contains(cf_on_instance)) {
    if (kind == potype_destructor) return untyped_pointer(in_constructor() ? 0 : 1);
    return untyped_pointer(in_constructor() ? 0 : -1);
  }
  if (kind == potype_destructor) return untyped_pointer(callflags.contains(cf_ctor_failure) ? -1 : 1);
  if (in_constructor() && is_self_load(methodpointer.get())) return untyped_pointer(0);
  return untyped_pointer(-1);
}

// ---------------------------------------------------------------------------
// The first pass of a call

tnodeptr tcallnode::pass_1() {
  call_scope scope(this);
  if (tnodeptr removed = remove_empty_call()) return removed;
  if (callflags.contains(cf_empty_deferred)) return nullptr;
  if (calldef && calldef->routine_options.contains(po_objc)) {
    if (!callflags.contains(cf_objc_converted)) objc_convert_to_message_send();
  } else {
    check_inlining();
    register_created_object_types();
  }
  maybe_load_in_temp(methodpointer);
  if (right && right->resultdef && right->resultdef->typ == procvardef &&
      !cast<tabstractprocdef>(right->resultdef)->is_addressonly())
    maybe_load_in_temp(right);
  maybe_create_funcret_node();
  gen_hidden_parameters();
  if (callinitblock) {
    typecheckpass(callinitblock);
    doinlinesimplify(callinitblock);
  }
  if (callcleanupblock) {
    typecheckpass(callcleanupblock);
    doinlinesimplify(callcleanupblock);
  }
  if (callflags.contains(cf_inline)) return pass1_inline();
  note_not_inlined();
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) typecheckpass(p->left);
  pass1_normal();
  return nullptr;
}

// The class a constructor call creates, for whole-program information.
void tcallnode::register_created_object_types() {
  if (!methodpointer || !methodpointer->resultdef || !wpo_current_routine_live()) return;
  tdef* mpdef = methodpointer->resultdef;
  const auto* pd = dyn_cast_or_null<tprocdef>(calldef);
  const bool constructor = pd && pd->routine_kind == potype_constructor;
  if (auto* cr = dyn_cast<tclassrefdef>(mpdef)) {
    // Objective-C and other foreign classes are not recorded.
    if (!constructor || !is_class_or_object(cr->pointeddef)) return;
    tnode* mp = methodpointer.get();
    if (mp->nodetype == typen ||
        (mp->nodetype == loadvmtaddrn && cast<tloadvmtaddrnode>(mp)->left->nodetype == typen)) {
      cr->pointeddef->register_created_object_type();
      return;
    }
    // ClassType of an instance of a class stands for that class.
    if (auto* call = dyn_cast<tcallnode>(mp))
      if (auto* cpd = dyn_cast_or_null<tprocdef>(call->calldef))
        if (!call->right && cpd->procsym && upper(cpd->procsym->getrealname()) == "CLASSTYPE" &&
            cpd->struct_ == class_tobject && call->methodpointer && call->methodpointer->resultdef &&
            is_class(call->methodpointer->resultdef) && call->methodpointer->resultdef != class_tobject) {
          cast<tobjectdef>(call->methodpointer->resultdef)->register_created_classref_type();
          return;
        }
    cr->register_created_object_type();
    return;
  }
  // A class named by its type: TFoo.Create.
  if (is_class(mpdef)) {
    if (constructor && is_type_node(methodpointer.get()) && !callflags.contains(cf_inherited))
      mpdef->register_created_object_type();
    return;
  }
  if (!is_object(mpdef)) return;
  if (callflags.contains(cf_from_new) ||
      (constructor && !callflags.contains(cf_from_dispose) && !callflags.contains(cf_inherited) &&
       !callflags.contains(cf_on_instance) && !is_type_node(methodpointer.get())))
    mpdef->register_created_object_type();
}

// Note 06058 for a call of a routine marked inline that is kept as a call.
void tcallnode::note_not_inlined() const {
  const auto* pd = dyn_cast_or_null<tprocdef>(calldef);
  if (!pd) return;
  const tprocoptions& po = pd->routine_options;
  if (!po.contains(po_inline) || po.contains(po_compilerproc) || po.contains(po_noinline) ||
      pd->impl_options.contains(pio_inline_not_possible))
    return;
  cgmessage1(cg_n_callsubroutinemarked,
             pd->customprocname({name_kind_keyword, name_param_names, name_owner, name_no_class_marker}));
}

// A statement call of a routine marked empty whose parameters do nothing.
tnodeptr tcallnode::remove_empty_call() {
  if (!current_settings.optimizerswitches.contains(cs_opt_remove_empty_proc) ||
      callflags.contains(cf_result_used) || !calldef || !isa<tprocdef>(calldef) ||
      !cast<tprocdef>(calldef)->getisempty())
    return nullptr;
  // Only these options leave the call removable: a virtual, variadic or
  // explicitly called-convention routine, for example, keeps it.
  static constexpr tprocoptions removable = {
      po_none,          po_class,         po_static,           po_interrupt,      po_iocheck,
      po_assembler,     po_message_string, po_message_int,     po_export,         po_external,
      po_overload,      po_nostackframe,  po_has_mangledname,  po_has_public_name, po_forward,
      po_global,        po_inline,        po_compilerproc,     po_has_importdll,  po_has_importname,
      po_kylixlocal,    po_dispid,        po_delphi_nested_cc, po_rtl_procedure,
      po_ignore_for_overload_resolution,  po_auto_raised_visibility};
  if (!(cast<tprocdef>(calldef)->routine_options - removable).empty()) return nullptr;
  // What the call is made on and what it passes are evaluated at every
  // level: an instance got from a call, or a value whose reading can stop
  // the program (a range check, a division, a dereference), keeps the call.
  if (methodpointer && might_have_sideeffects(methodpointer.get(), {mhs_may_raise})) return nullptr;
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    const tparavarsym* f = p->formalpara;
    if (!f) continue;
    // An out parameter is finalised on entry (or trashed), even by a
    // routine whose body is empty.
    if (f->refs > 0 || f->varspez == vs_out || is_array_of_const(f->vardef) ||
        !current_settings.optimizerswitches.contains(cs_opt_dead_values) ||
        might_have_sideeffects(p->left.get(), {mhs_may_raise}))
      return nullptr;
  }
  // The checks and messages of the first pass of its parts are given as
  // for a call that is kept (a slice passed to a fixed array, hints and
  // warnings of the arguments); only then is the call dropped.
  if (methodpointer && methodpointer->nodetype != typen) firstpass(methodpointer);
  for (tcallparanode* p = parameters(); p; p = p->nextpara())
    if (p->left) firstpass(p->left);
  // Under the data-flow analysis a read of an uninitialised variable is
  // reported by the analysis: the call stays (not lowered) until it has
  // run on the body.
  if (current_settings.optimizerswitches.contains(cs_opt_nodedfa) && current_procinfo &&
      !current_procinfo->flags.contains(pi_tree_optimised)) {
    callflags.include(cf_empty_deferred);
    current_procinfo->flags.include(pi_has_deferred_empty_calls);
    expectloc = LOC_VOID;
    return nullptr;
  }
  return cnothingnode.create();
}

void drop_deferred_empty_calls(tnodeptr& root) {
  if (!root) return;
  foreachnodestatic(
      pm_node_first, root,
      [](tnodeptr& n, void*) {
        auto* call = dyn_cast<tcallnode>(n.get());
        if (!call || !call->callflags.contains(cf_empty_deferred)) return walk_continue;
        tnodeptr nothing = cnothingnode.create();
        nothing->fileinfo = call->fileinfo;
        n = std::move(nothing);
        typecheckpass(n);
        firstpass(n);
        return walk_skip_children;
      },
      nullptr);
}

// The function result goes through a hidden parameter, or the call is
// inlined: a temporary receives it, released to a normal temporary that is
// the call's value (a plain release for an inlined call whose value is
// not used).
void tcallnode::maybe_create_funcret_node() {
  if (funcretnode || !calldef || calldef->routine_kind == potype_constructor) return;
  if (!resultdef || is_void(resultdef)) return;
  const bool inlined = callflags.contains(cf_inline);
  if (!result_in_param() && !inlined) return;
  if (funcret_can_be_reused()) {
    // The result is written straight into the assignment's target, so a
    // managed value it replaces goes at once (no temporary keeps it).
    funcretnode = aktassignmentnode->left->getcopy();
    funcretnode->flags.include(nf_is_funcret);
    aktassignmentnode->flags.include(nf_assign_done_in_right);
    return;
  }
  // In a register only for an inlined body whose result could live in one
  // and which has no exception frame: the unwinding gives the registers
  // back as they were when the frame was entered, and the result set in
  // the frame would be lost.
  const auto* pd = dyn_cast<tprocdef>(calldef);
  const auto* resvar = pd ? dyn_cast_or_null<tabstractvarsym>(pd->funcret_sym) : nullptr;
  const bool frames = pd && pd->inlining_info &&
                      tprocinfoflags::from_bits(pd->inlining_info->flags).contains(pi_uses_exceptions);
  const bool inreg = inlined && resvar && resvar->is_regvar(false) && !frames;
  auto temp = ctempcreatenode.create(resultdef, resultdef->size(), tt_persistent, inreg);
  temp->flags.include(nf_is_funcret);
  if (result_in_param()) temp->includetempflag(ti_nofini);
  ttempcreatenode* t = temp.get();
  add_init_statement(std::move(temp));
  if (inlined && !callflags.contains(cf_result_used))
    add_done_statement(ctempdeletenode.create(t));
  else
    add_done_statement(ctempdeletenode.create_normal_temp(t));
  funcretnode = ctemprefnode.create(t);
  funcretnode->flags.include(nf_is_funcret);
}

namespace {

// The walk's finding: a load of the symbol or a reference to the temporary
// that arg points to.
foreachnoderesult refers_to_target(tnodeptr& n, void* arg) {
  const tnode* target = static_cast<const tnode*>(arg);  // the walk's untyped argument: no kind to test
  if (isa<tloadnode>(n) && isa<tloadnode>(target) &&
      node_as<tloadnode>(n).symtableentry == cast<tloadnode>(target)->symtableentry)
    return walk_true_skip_children;
  if (isa<ttemprefnode>(n) && isa<ttemprefnode>(target) &&
      node_as<ttemprefnode>(n).tempinfo == cast<ttemprefnode>(target)->tempinfo)
    return walk_true_skip_children;
  return walk_continue;
}

// Whether a value of this type may hold an address by which the callee
// reaches the target's old value, or what only that value keeps alive.
// Releasing a string frees its characters alone, so for a string target
// only an address of characters counts (an untyped pointer, a pointer to
// ordinals, arrays or pointers); any other target (a dynamic array, an
// interface, a variant) may free whatever it holds, so every pointer,
// instance and method value counts.  Managed values count their data and
// are the walk's concern.
bool may_hold_address(const tdef* def, bool strtarget, int depth = 0) {
  if (!def || depth > 8) return true;
  switch (def->typ) {
    case orddef:
    case floatdef:
    case enumdef:
    case setdef:
    case classrefdef:
    case stringdef:
    case variantdef: return false;
    case pointerdef: {
      if (!strtarget) return true;
      const tdef* to = cast<tpointerdef>(def)->pointeddef;
      return !to || to->typ == orddef || to->typ == arraydef || to->typ == stringdef || to->typ == pointerdef ||
             to->typ == formaldef || to->typ == undefineddef;
    }
    case procvardef: return !strtarget;
    case arraydef:
      return !def->needs_inittable() && may_hold_address(cast<tarraydef>(def)->elementdef(), strtarget, depth + 1);
    case recorddef: {
      const auto* st = cast<trecorddef>(def)->symtable.get();
      if (!st) return true;
      for (int32_t i = 0; i < st->symbols.count(); ++i) {
        const auto* f = dyn_cast<tfieldvarsym>(st->symbols.at<tsym>(i));
        if (f && !f->symoptions.contains(sp_static) && may_hold_address(f->vardef, strtarget, depth + 1))
          return true;
      }
      return false;
    }
    case objectdef:
      if (def->needs_inittable()) return false;
      return !(strtarget && is_implicit_pointer_object_type(def));
    default: return true;
  }
}

// The target of a call's managed result and what may reach it.  A var or
// out parameter of the current routine is a variable of its caller, which
// counts the value it holds, and it cannot be a variable of the routine
// itself (a local, a value parameter), nor its result (the caller checked
// that no argument is its target).  Such parameters are then safe to read.
struct treachtarget {
  tnode* target;
  const TSymtable* vetted_params;  // the routine's parameter table, or none
};

// The walk's finding for an argument of a call whose managed result goes
// straight into the target: the callee releases the target's old value
// before it reads its arguments, so an argument must not reach that value
// without a counted reference of its own.  Found: the target itself, a
// dereference (explicit, or an index into a pointer), an absolute
// variable, a parameter passed by reference (it may be the target; a
// const one holds its value uncounted, and the variable that counted it
// may have let it go since) and the elements of an open array (the array
// may have been built from the target).  Plain values are
// computed before the call, and so are the managed results of calls and
// concatenations (they count their data).
foreachnoderesult may_reach_target(tnodeptr& n, void* arg) {
  const auto* ctx = static_cast<const treachtarget*>(arg);  // the walk's untyped argument: no kind to test
  if (refers_to_target(n, ctx->target) != walk_continue) return walk_true_skip_children;
  if (is_constnode(n.get()) || n->nodetype == rttin || n->nodetype == loadvmtaddrn) return walk_skip_children;
  const tdef* def = n->resultdef;
  if (def && (def->typ == orddef || def->typ == floatdef || def->typ == enumdef || def->typ == setdef))
    return walk_skip_children;
  switch (n->nodetype) {
    case derefn: return walk_true_skip_children;
    case vecn: {
      const tdef* base = node_as<tvecnode>(n).left->resultdef;
      return base && base->typ == pointerdef ? walk_true_skip_children : walk_continue;
    }
    case loadn: {
      const tsym* sym = node_as<tloadnode>(n).symtableentry;
      if (sym->typ == absolutevarsym) return walk_true_skip_children;
      if (const auto* ps = dyn_cast<tparavarsym>(sym)) {
        const bool byref = ps->varspez == vs_var || ps->varspez == vs_out;
        if (is_open_array(ps->vardef) || is_array_of_const(ps->vardef) ||
            (ps->varspez != vs_value && !(byref && ps->owner == ctx->vetted_params)))
          return walk_true_skip_children;
      }
      return walk_continue;
    }
    case calln:
    case addn:
      if (def && def->needs_inittable()) return walk_skip_children;
      return walk_continue;
    default: return walk_continue;
  }
}

bool walk_may_reach(tnodeptr& n, treachtarget& t) { return foreachnodestatic(n, may_reach_target, &t); }

// Whether an address passed to the callee may lead it to the target's old
// value.  An address taken in the argument itself is as safe as what it
// is taken of: the characters of a managed value (PChar(t)), a variable
// (@buf[i]), with an offset added; an address read from memory or made
// from a number may point anywhere.
bool address_may_reach(tnodeptr& n, treachtarget& target, bool strtarget) {
  if (is_constnode(n.get()) || n->nodetype == rttin || n->nodetype == loadvmtaddrn) return false;
  switch (n->nodetype) {
    case typeconvn: {
      tnodeptr& from = node_as<ttypeconvnode>(n).left;
      if (!from || !from->resultdef) return true;
      if (from->resultdef->needs_inittable()) return walk_may_reach(from, target);
      if (may_hold_address(from->resultdef, strtarget)) return address_may_reach(from, target, strtarget);
      return from->resultdef->typ == orddef;
    }
    case addrn: return walk_may_reach(node_as<taddrnode>(n).left, target);
    case addn:
    case subn: {
      auto& b = node_as<tbinarynode>(n);
      for (tnodeptr* op : {&b.left, &b.right}) {
        if (!*op || !(*op)->resultdef) return true;
        if (may_hold_address((*op)->resultdef, strtarget) ? address_may_reach(*op, target, strtarget)
                                                           : walk_may_reach(*op, target))
          return true;
      }
      return false;
    }
    default: return true;
  }
}

// Whether the value passed as an argument may lead the callee to the
// target's storage or to its old managed value (every element of an
// array constructor is such a value).
bool argument_may_reach_target(tnodeptr& value, treachtarget& target, bool strtarget) {
  if (auto* ac = dyn_cast<tarrayconstructornode>(value.get())) {
    for (; ac; ac = dyn_cast_or_null<tarrayconstructornode>(ac->right.get()))
      if (ac->left && argument_may_reach_target(ac->left, target, strtarget)) return true;
    return false;
  }
  if (may_hold_address(value->resultdef, strtarget)) return address_may_reach(value, target, strtarget);
  return walk_may_reach(value, target);
}

}  // namespace

// Whether the assignment whose right side this call is may hand its
// target to the call as the hidden result: a local variable, value
// parameter, function result or temporary that nothing else can reach
// while the callee runs (no parameter, no self, no nested routine, no
// address taken).  A managed result is released by the callee before it
// reads its arguments, so then no argument may reach the target's value
// at all, through a pointer or a reference that does not count it.
bool tcallnode::funcret_can_be_reused() {
  tassignmentnode* asn = aktassignmentnode;
  if (!asn || asn->right.get() != this || !asn->left || asn->left->resultdef != resultdef) return false;
  // The routine lets the old value go by its own result type: a helper
  // declared with a stand-in dynamic array type would do it without the
  // target's element types.
  if (is_dynamic_array(resultdef) && calldef->result_def && calldef->result_def != resultdef &&
      !equal_defs(calldef->result_def, resultdef))
    return false;
  if (!valid_for_var(asn->left.get(), false)) return false;
  if (!is_simple_para_load(asn->left.get(), false)) return false;
  // A result in registers: a call writes the target after it returns.  An
  // inlined body writes it while it runs, so the target must be one that
  // nothing in the body reaches (the checks below).
  if (!result_in_param()) {
    if (!callflags.contains(cf_inline)) return true;
    if (node_complexity(asn->left.get()) > 1) return false;
  }
  tnodeptr& target = actualtargetnode(asn->left);
  if (methodpointer && equal_nodes(actualtargetnode(methodpointer).get(), target.get())) return false;
  // A managed value in a variable may be reached through what the
  // arguments hold; a temporary only through itself.
  const bool managed = resultdef->needs_inittable() && target->nodetype != temprefn;
  const bool strtarget = is_dynamicstring(resultdef);
  treachtarget reach{target.get(), nullptr};
  if (const auto* l = dyn_cast<tloadnode>(target.get()); l && current_procinfo) {
    const tprocdef* pd = current_procinfo->procdef;
    const tsym* sym = l->symtableentry;
    const auto* ps = dyn_cast<tparavarsym>(sym);
    if ((sym->typ == localvarsym && sym->owner == pd->local_table) ||
        (ps && ps->owner == pd->param_table.get() &&
         (ps->varspez == vs_value || ps->varoptions.contains(vo_is_funcret))))
      reach.vetted_params = pd->param_table.get();
  }
  const auto referenced_by_parameter = [&]() {
    for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
      if (!p->left || p->left->nodetype == nothingn) continue;
      if (managed ? argument_may_reach_target(p->left, reach, strtarget)
                  : foreachnodestatic(p->left, refers_to_target, target.get()))
        return true;
    }
    return false;
  };
  if (target->nodetype == temprefn) {
    const ttempinfoflags f = node_as<ttemprefnode>(target).gettempinfoflags();
    if (f.contains(ti_addr_taken) || f.contains(ti_may_be_in_reg)) return false;
    return !referenced_by_parameter();
  }
  if (target->nodetype != loadn || calldef->parast_level() != 2) return false;
  const tsym* sym = node_as<tloadnode>(target).symtableentry;
  const auto* var = dyn_cast<tabstractnormalvarsym>(sym);
  if (!var) return false;
  // A parameter passed by reference may be the very variable an argument
  // reads.
  if (const auto* ps = dyn_cast<tparavarsym>(sym);
      ps && ps->varspez != vs_value && !ps->varoptions.contains(vo_is_funcret))
    return false;
  if (!calldef->routine_options.contains(po_compilerproc)) {
    const bool local = sym->typ == localvarsym && current_procinfo && sym->owner == current_procinfo->procdef->local_table;
    const bool valuepara = sym->typ == paravarsym && var->varspez == vs_value;
    const bool funcret = sym->typ == paravarsym && var->varoptions.contains(vo_is_funcret);
    if (!local && !valuepara && !funcret) return false;
  }
  if (var->get_addr_taken() || (var->varregable != vr_none && var->varregable != vr_addr)) return false;
  return !referenced_by_parameter();
}

// Whether the routine returns its result through a hidden parameter.
bool tcallnode::result_in_param() const {
  const tformals formals(calldef);
  for (size_t i = 0; i < formals.size(); ++i)
    if (formals[i]->varoptions.contains(vo_is_funcret)) return true;
  return false;
}

void tcallnode::gen_hidden_parameters() {
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    const tparavarsym* f = p->formalpara;
    if (!f || !is_hidden(f) || p->left->nodetype != nothingn) continue;
    if (f->varoptions.contains(vo_is_funcret)) {
      if (!funcretnode) internalerror(200709083);
      if (funcretnode->nodetype != temprefn)
        p->left = std::move(funcretnode);
      else
        p->left = funcretnode->getcopy();
    } else if (f->varoptions.contains(vo_is_self)) {
      p->left = right ? gen_procvar_context_tree_self() : gen_self_tree();
      if (f->varspez == vs_var) {
        // A record's or object's self is the instance itself, passed by
        // reference: it lives in memory, and the method may set it.
        typecheckpass(p->left);
        // A record's constructor only fills its instance.
        const bool fills = calldef->routine_kind == potype_constructor && is_record(p->left->resultdef);
        set_varstate(p->left.get(), fills ? vs_written : vs_readwritten, {});
        make_not_regable(p->left.get(), tregableinfoflags{rgi_addr_regable, rgi_addr_taken});
      }
    } else if (f->varoptions.contains(vo_is_vmt)) {
      p->left = gen_vmt_tree();
    } else if (f->varoptions.contains(vo_is_range_check) || f->varoptions.contains(vo_is_overflow_check)) {
      const tlocalswitch sw = f->varoptions.contains(vo_is_range_check) ? ls_check_range : ls_check_overflow;
      p->left = cordconstnode.create(Tconstexprint(localswitches.contains(sw) ? 1 : 0),
                                     pasbool1type, false);
    } else if (f->varoptions.contains(vo_is_msgsel)) {
      // The selector of the message sent.
      const auto* pd = dyn_cast<tprocdef>(calldef);
      p->left = cobjcselectornode.create(cstringconstnode.createstr(pd ? pd->messageinf_str.value_or("") : ""));
    } else {
      continue;
    }
    typecheckpass(p->left);
    p->resultdef = p->left->resultdef;
  }
  for (tcallparanode* p = parameters(); p; p = p->nextpara())
    if (p->formalpara && is_hidden(p->formalpara) && p->left->nodetype == nothingn &&
        (p->formalpara->varoptions.contains(vo_is_funcret)))
      internalerror(200709084);
}

void tcallnode::pass1_normal() {
  // The caller-side parameter locations and the outgoing argument area;
  // variable arguments are placed after the declared parameters.
  if (calldef) {
    calldef->init_paraloc_info(callerside);
    paraareasize = varargslist ? paramanager->create_varargs_paraloc_info(calldef, callerside, &varargslist->list())
                               : static_cast<int32_t>(calldef->caller_arg_area_size);
    if (current_procinfo) current_procinfo->allocate_push_parasize(paraareasize);
  }
  if (callinitblock) firstpass(callinitblock);
  if (funcretnode) firstpass(funcretnode);
  if (left) parameters()->firstcallparan();
  if (right) firstpass(right);
  if (methodpointer && methodpointer->nodetype != typen) firstpass(methodpointer);
  if (callcleanupblock) firstpass(callcleanupblock);
  if (!in_constant_block() && current_procinfo) current_procinfo->flags.include(pi_do_call);
  if (current_procinfo && calldef && calldef == current_procinfo->procdef)
    current_procinfo->flags.include(pi_is_recursive);
  expectloc = result_location();
  gen_vmt_entry_load();
  // The instance now travels in the self parameter (and the slot load).
  if (methodpointer && methodpointer->nodetype != typen) methodpointer.reset();
}

TCGLoc tcallnode::result_location() const {
  if (!resultdef || is_void(resultdef)) return LOC_VOID;
  if (result_in_param() || is_ansistring(resultdef) || is_widestring(resultdef) ||
      is_unicodestring(resultdef))
    return LOC_REFERENCE;
  if (!callflags.contains(cf_result_used)) return LOC_VOID;
  return get_expect_loc();
}

TCGLoc tcallnode::get_expect_loc() const {
  const tdef* d = callflags.contains(cf_restype_given) ? restype : resultdef;
  const bool isfloat = d->typ == floatdef;
  if (!isfloat && cast<tstoreddef>(d)->is_intregable()) return LOC_REGISTER;
  if (!isfloat || current_settings.module_switches.contains(ms_fpu_emulation)) return LOC_REFERENCE;
  return LOC_MMREGISTER;
}

// The call through a node of routine-variable type (with classiconly: only
// in the CLASSICPROCVARS mode) when the expression under it is a load, a
// call or a temporary; whether it was made.
bool call_procvar_of(tnodeptr& node, bool classiconly) {
  if (!is_procvar_type(node->resultdef)) return false;
  if (classiconly && !current_settings.modeswitches.contains(m_classicprocvars)) return false;
  const tnode* inner = node.get();
  for (;;) {
    // The address of a routine (@f outside the classic modes) is a value
    // of routine-variable type, not a routine variable to call.
    if (const auto* conv = dyn_cast<ttypeconvnode>(inner); conv && conv->convtype == tc_proc_2_procvar)
      return false;
    if (inner->nodetype == vecn || inner->nodetype == derefn || inner->nodetype == typeconvn ||
        inner->nodetype == subscriptn) {
      inner = cast<tunarynode>(inner)->left.get();
    } else if (const auto* block = dyn_cast<tblocknode>(inner)) {
      const tstatementnode* last = laststatement(block);
      inner = last ? last->left.get() : nullptr;
    } else {
      break;
    }
    if (!inner) return false;
  }
  if (inner->nodetype != loadn && inner->nodetype != calln && inner->nodetype != temprefn) return false;
  tnodeptr call = ccallnode.create_procvar(nullptr, std::move(node));
  node = std::move(call);
  typecheckpass(node);
  return true;
}

void load_procvar_from_calln(tnodeptr& p) {
  if (p->nodetype != calln) internalerror(200212251);
  auto& c = node_as<tcallnode>(p);
  tnodeptr n;
  if (c.right) {
    n = std::move(c.right);
  } else {
    auto l = cloadnode.create_procvar(c.callsym, cast<tprocdef>(c.calldef), c.callsymtable);
    if (c.methodpointer && c.methodpointer->nodetype != typen) l->set_mp(c.methodpointer->getcopy());
    n = std::move(l);
  }
  typecheckpass(n);
  p = std::move(n);
}

bool tcallnode::docompare(const tnode* p) const {
  const auto* o = cast<tcallnode>(p);
  if (!tbinarynode::docompare(p) || callsym != o->callsym || calldef != o->calldef ||
      !equal_nodes(methodpointer.get(), o->methodpointer.get()))
    return false;
  const bool given = callflags.contains(cf_restype_given);
  if (given != o->callflags.contains(cf_restype_given)) return false;
  return !given || equal_defs(restype, o->restype);
}

tnodeptr tcallnode::dogetcopy() const {
  // The init block is copied before the arguments: it creates the result's
  // temporary, to which the hidden result argument refers, so the copy's
  // argument must find the copied temporary.
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tcallnode>(p);
  n.callinitblock = copy_of_child(callinitblock.get());
  n.left = copy_of_child(left.get());
  n.right = copy_of_child(right.get());
  n.callsym = callsym;
  n.callsymtable = callsymtable;
  n.calldef = calldef;
  n.restype = restype;
  n.callflags = callflags;
  n.paraareasize = paraareasize;
  n.forceddef = forceddef;
  n.actualcount = actualcount;
  n.methodpointer = copy_of_child(methodpointer.get());
  n.callselfnode = copy_of_child(callselfnode.get());
  n.callvmtnode = copy_of_child(callvmtnode.get());
  n.vmtentry = copy_of_child(vmtentry.get());
  n.vmtcall_def = vmtcall_def;
  n.callcleanupblock = copy_of_child(callcleanupblock.get());
  n.funcretnode = copy_of_child(funcretnode.get());
  // The copy's variable arguments get parameter symbols of their own, so
  // that either call may go first.
  if (varargslist) {
    n.varargslist = std::make_unique<TJXObjectList>(true);
    for (int32_t i = 0; i < varargslist->count(); ++i) {
      const auto* old = varargslist->at<tparavarsym>(i);
      tparavarsym* va = cparavarsym.create(old->getrealname(), old->paranr, old->varspez, old->vardef, {});
      n.varargslist->add(va);
      for (tcallparanode* q = n.parameters(); q; q = q->nextpara())
        if (q->formalpara == old) q->formalpara = va;
    }
    // A copy made after the first pass is placed like the original.
    if (varargslist->count() > 0 && varargslist->at<tparavarsym>(0)->paraloc[0].location)
      paramanager->create_varargs_paraloc_info(calldef, callerside, &n.varargslist->list());
  }
  return p;
}

void tcallnode::printnodedata(std::ostream& t) const {
  t << printnodeindention << "proc = ";
  if (const auto* pd = dyn_cast_or_null<tprocdef>(calldef))
    t << pd->fullprocname(false);
  else if (callsym)
    t << callsym->getrealname();
  else
    t << "<nil>";
  t << '\n';
  print_labelled(t, "methodpointer =", methodpointer.get());
  print_labelled(t, "funcretnode =", funcretnode.get());
  print_labelled(t, "callinitblock =", callinitblock.get());
  print_labelled(t, "callcleanupblock =", callcleanupblock.get());
  print_labelled(t, "right =", right.get());
  if (left) print_labelled(t, "left =", left.get());
}

tnodeptr tcallnode::gen_vmt_entry_load() {
  auto* pd = dyn_cast_or_null<tprocdef>(calldef);
  if (right || forceddef || !pd) return nullptr;
  if (!pd->routine_options.contains(po_virtual) || is_objectpascal_helper(pd->struct_)) return nullptr;
  if (!methodpointer || is_type_node(methodpointer.get()) || callflags.contains(cf_inherited)) return nullptr;
  const bool intf = is_interface(pd->struct_);
  if (!is_class_or_object(pd->struct_) && !intf) return nullptr;
  auto* od = cast<tobjectdef>(pd->struct_);
  // The slot of the class record the instance (or class reference) points
  // to: a code address at the slot's offset.  An interface pointer points
  // to the interface's method table.
  tnodeptr vmt = intf ? tnodeptr(cderefnode.create(ctypeconvnode.create_internal(
                            methodpointer->getcopy(), tpointerdef::getreusable(voidpointertype))))
                      : class_record_of(methodpointer->getcopy());
  tnodeptr addr = caddnode.create(addn, ctypeconvnode.create_internal(std::move(vmt), ptruinttype),
                                  cordconstnode.create(Tconstexprint(od->vmtmethodoffset(pd->extnumber)),
                                                       ptruinttype, false));
  tdef* slotdef = tprocvardef::getreusableprocaddr(pd, tcacheableproccopytyp::address_only);
  if (!intf) {
    if (wpo_current_routine_live()) od->register_vmt_call(pd->extnumber);
    vmtcall_def = methodpointer->resultdef;
  }
  vmtentry = cderefnode.create(ctypeconvnode.create_internal(std::move(addr), tpointerdef::getreusable(slotdef)));
  typecheckpass(vmtentry);
  firstpass(vmtentry);
  return nullptr;
}

void tcallnode::gen_syscall_para(tcallparanode* /*para*/) { internalerror(2014040101); }

void tcallnode::objc_convert_to_message_send() {
  if (!current_settings.modeswitches.contains(m_objectivec1)) message(parser_f_constructrequires);
  callflags.include(cf_objc_converted);
  const bool inherited = callflags.contains(cf_inherited);
  if (auto* v = dyn_cast_or_null<tloadvmtaddrnode>(methodpointer.get())) v->objcrawclass = true;
  // The run time's message send finds the method of the receiver's class;
  // it is called with the method's own parameters, self (for a message to
  // the superclass the address of the receiver and class record) and the
  // selector first.
  const std::string sendname =
      !inherited ? "OBJC_MSGSEND"
                 : (is_darwin_family(target_info.system) ? "OBJC_MSGSENDSUPER2" : "OBJC_MSGSENDSUPER");
  tcompilerproc send = find_unit_compilerproc("OBJC", sendname);
  if (send.sym->procdeflist.count() != 1) {
    message1(cg_f_unknowncompilerproccheck, "objc." + sendname);
    throw ECompilerAbort();
  }
  forceddef = send.sym->procdeflist.at<tprocdef>(0);
  if (inherited) {
    objc_build_super_record();
    return;
  }
  // A class method is sent to the class itself.  The self of a class
  // method (an id) already holds the class.
  const bool class_self = methodpointer && objc_idtype && methodpointer->resultdef == objc_idtype &&
                          is_self_node(methodpointer.get());
  if (calldef->routine_options.contains(po_class) && methodpointer && !class_self &&
      (is_type_node(methodpointer.get()) || !methodpointer->resultdef ||
       methodpointer->resultdef->typ != classrefdef)) {
    auto v = cloadvmtaddrnode.create(std::move(methodpointer));
    v->objcrawclass = true;
    methodpointer = std::move(v);
    typecheckpass(methodpointer);
    firstpass(methodpointer);
  }
}

void tcallnode::objc_build_super_record() {
  ttypesym* ts = search_named_unit_globaltype("OBJC", "OBJC_SUPER", true);
  tdef* superdef = ts ? ts->typedef_ : nullptr;
  if (!superdef || superdef->typ != recorddef) internalerror(2009032901);
  // The record lives through the call: it is made before the parameters
  // are evaluated and released after the call.
  auto temp = ctempcreatenode.create(superdef, superdef->size(), tt_persistent, false);
  ttempcreatenode* t = temp.get();
  add_init_statement(std::move(temp));
  add_done_statement(ctempdeletenode.create_normal_temp(t));
  tnodeptr receiver = safe_call_self_node();
  typecheckpass(receiver);
  // A class method sent from an instance method goes to the instance's
  // class.
  if (calldef->routine_options.contains(po_class) && is_objcclass(receiver->resultdef)) {
    receiver = cloadvmtaddrnode.create(std::move(receiver));
    typecheckpass(receiver);
  }
  tdef* receiverdef = receiver->resultdef;
  // The self of a class method is an id that holds the class: the search
  // starts from the metaclass of the method's own class.
  tdef* classdef = receiverdef;
  if (!is_objcclass(classdef) && !is_objcclassref(classdef)) {
    tprocinfo* normal = current_procinfo ? current_procinfo->get_normal_proc() : nullptr;
    tabstractrecorddef* own = normal ? normal->procdef->struct_ : nullptr;
    if (!is_objcclass(own)) internalerror(2026123097);
    classdef = cclassrefdef.create(own);
  }
  TSymtable* st = superdef->getsymtable(gst_record);
  auto* receiverfield = dyn_cast_or_null<tfieldvarsym>(cast_or_null<tsym>(st->find("RECEIVER")));
  if (!receiverfield) internalerror(2009032902);
  auto* classfield = dyn_cast_or_null<tfieldvarsym>(cast_or_null<tsym>(st->find("_CLASS")));
  if (!classfield) internalerror(2009032903);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  addstatement(last, cassignmentnode.create(csubscriptnode.create(receiverfield, ctemprefnode.create(t)),
                                            ctypeconvnode.create_internal(std::move(receiver), receiverfield->vardef)));
  addstatement(last,
               cassignmentnode.create(csubscriptnode.create(classfield, ctemprefnode.create(t)),
                                      ctypeconvnode.create_internal(objcsuperclassnode(classdef), classfield->vardef)));
  addstatement(last, ctypeconvnode.create_internal(caddrnode.create_internal(ctemprefnode.create(t)), receiverdef));
  methodpointer = std::move(block);
  typecheckpass(methodpointer);
}

// ---------------------------------------------------------------------------
// Inlining

namespace {

// Raises the inlining depth while an inlined body is lowered.
class inline_level_scope {
 public:
  inline_level_scope() { ++inlinelevel; }
  ~inline_level_scope() { --inlinelevel; }
  inline_level_scope(const inline_level_scope&) = delete;
  inline_level_scope& operator=(const inline_level_scope&) = delete;
};

// The table of the unit level a routine belongs to, out of its records
// and classes.
const TSymtable* routine_unit_table(const tprocdef* pd) {
  const TSymtable* st = pd->owner;
  while (st && (st->kind == object_table || st->kind == record_table) && st->owner_def) st = st->owner_def->owner;
  return st;
}

bool never_written(const tabstractvarsym* v) { return v->varstate != vs_written && v->varstate != vs_readwritten; }

bool is_memory_loc(TCGLoc l) { return l == LOC_REFERENCE || l == LOC_CREFERENCE; }

bool is_untyped_formal(const tparavarsym* f) { return f->vardef && f->vardef->typ == formaldef; }

// The walk's finding: the value reads memory that the inlined body could
// change through other names (a dereference, a variable of a unit, class
// or record table, a variable whose address is taken or that a nested
// routine uses, a parameter passed by reference, a field of an object).
foreachnoderesult unsafe_para_value_callback(tnodeptr& n, void* /*arg*/) {
  switch (n->nodetype) {
    case derefn: return walk_true_skip_children;
    case loadn: {
      const auto& l = node_as<tloadnode>(n);
      const TSymtable* st = l.symtable;
      if (st && (st->kind == global_table || st->kind == static_table || st->kind == object_table ||
                 st->kind == record_table))
        return walk_true_skip_children;
      // A variable whose address is taken, or that a nested routine
      // reaches through the frame (the body may be, or call, one).
      if (const auto* v = dyn_cast<tabstractvarsym>(l.symtableentry);
          v && (v->get_addr_taken() || v->get_different_scope()))
        return walk_true_skip_children;
      // A parameter passed by reference names the caller's variable, which
      // the body may change under another name (a global passed to it).
      if (const auto* p = dyn_cast<tparavarsym>(l.symtableentry);
          p && !l.loadflags.contains(loadnf_load_addr) &&
          (p->varspez == vs_var || p->varspez == vs_out || p->varspez == vs_constref ||
           (p->varspez == vs_const && l.passed_by_address())))
        return walk_true_skip_children;
      return walk_continue;
    }
    case subscriptn: {
      const tnode* rec = cast<tunarynode>(n.get())->left.get();
      if (rec && rec->resultdef && rec->resultdef->typ == objectdef) return walk_true_skip_children;
      return walk_continue;
    }
    default: return walk_continue;
  }
}

// What the rewriting walk of an inlined body needs.
struct treplacecontext {
  tcallnode* call;
  const tprocdef* callee;
  tfileposinfo pos;
};

// The first node that carries the user-code mark loses it: the copy is no
// routine's entry.
foreachnoderesult clear_usercode_entry(tnodeptr& n, void* /*arg*/) {
  if (!n->flags.contains(nf_usercode_entry)) return walk_continue;
  n->flags.exclude(nf_usercode_entry);
  return walk_true_skip_children;
}

// Symbols of another unit that the copied body uses directly become
// imported symbols of the module.
void import_if_foreign(tsym* sym) {
  if (sym && sym->owner && current_module && !sym->owner->iscurrentunit()) current_module->addimportedsym(sym);
}

foreachnoderesult import_foreign_symbols(tnodeptr& n, void* /*arg*/) {
  if (n->nodetype == loadn) {
    tsym* sym = node_as<tloadnode>(n).symtableentry;
    if (sym->typ == staticvarsym) import_if_foreign(sym);
    if (const auto* c = dyn_cast<tconstsym>(sym); c && c->consttyp == constresourcestring) import_if_foreign(sym);
  } else if (n->nodetype == calln) {
    import_if_foreign(node_as<tcallnode>(n).callsym);
  }
  return walk_continue;
}

// A call of the run-time library's initialisation or finalisation helper
// on the managed value at place (of any managed type: the helper reads
// its type information).
tnodeptr managed_helper_call(const char* helper, tnodeptr place) {
  if (!place->resultdef) typecheckpass(place);
  auto* def = cast<tstoreddef>(place->resultdef);
  tnodeptr paras = ccallparanode.create(caddrnode.create_internal(crttinode.create(def, initrtti, 0)),
                                        ccallparanode.create(caddrnode.create_internal(std::move(place)), nullptr));
  return ccallnode.createintern(helper, std::move(paras));
}

// One node of the copied body: it takes the call's position; a load of a
// local or parameter of the callee becomes a copy of what stands for it.
// An Assert keeps its own position, which its failure reports as a call's
// would.
foreachnoderesult replaceparaload(tnodeptr& n, void* arg) {
  auto& ctx = *static_cast<treplacecontext*>(arg);  // the walk's untyped argument: no kind to test
  if (!is_inlinefunction(n.get(), in_assert_x_y)) n->fileinfo = ctx.pos;
  if (n->nodetype != loadn) return walk_continue;
  const auto& load = node_as<tloadnode>(n);
  const tsym* sym = load.symtableentry;
  tnodeptr replacement;
  if (sym->typ == localvarsym && sym->owner == ctx.callee->local_table) {
    auto it = ctx.call->inlinelocals.find(sym);
    if (it == ctx.call->inlinelocals.end() || !it->second) internalerror(20040720);
    replacement = it->second->getcopy();
  } else if (sym->typ == paravarsym && sym->owner == ctx.callee->param_table.get()) {
    for (tcallparanode* p = ctx.call->parameters(); p; p = p->nextpara())
      if (p->formalpara == sym) {
        replacement = p->left->getcopy();
        break;
      }
    if (!replacement) internalerror(2026123001);
  } else {
    return walk_continue;
  }
  for (tnodeflag fl : {nf_write, nf_modify, nf_address_taken})
    if (n->flags.contains(fl)) replacement->flags.include(fl);
  replacement->fileinfo = ctx.pos;
  n = std::move(replacement);
  typecheckpass(n);
  return walk_continue;
}

}  // namespace

// ln 10000: the budget is 10000 at depth 0 and shrinks geometrically.
constexpr double ln_inline_budget = 9.210340371976184;

// The nodes that the bodies inlined into one routine may have together.
constexpr int64_t inline_routine_budget = 20000;

int64_t inline_node_budget(int32_t level) {
  const float f = 1.0f / (static_cast<float>(level) / 3.0f + 1.0f);
  return static_cast<int64_t>(std::nearbyint(std::exp(static_cast<double>(f) * ln_inline_budget)));
}

bool tcallparanode::can_be_inlined() const {
  const tnode* n = left.get();
  while (n && n->nodetype == typeconvn) {
    const tnode* inner = cast<ttypeconvnode>(n)->left.get();
    if (inner && inner->resultdef && inner->resultdef->needs_inittable() && n->resultdef &&
        !n->resultdef->needs_inittable())
      return false;
    n = inner;
  }
  if (n && n->nodetype == derefn) {
    n = cast<tderefnode>(n)->left.get();
    while (n && n->nodetype == typeconvn) n = cast<ttypeconvnode>(n)->left.get();
    if (n && (n->nodetype == pointerconstn || n->nodetype == niln)) return false;
  }
  return true;
}

// A call of a routine with a stored body within the node budget of the
// current inlining depth is inlined, unless the body refers to symbols
// that the current unit cannot reach or a parameter value forbids it.
void tcallnode::check_inlining() {
  auto* pd = dyn_cast_or_null<tprocdef>(calldef);
  if (!pd || right || !pd->routine_options.contains(po_inline) || !pd->gethasinlininginfo() ||
      !pd->inlining_info || !pd->inlining_info->code)
    return;
  // A call dispatched through the class record reaches whatever override
  // the instance has.
  if (pd->routine_options.contains(po_virtual) && !callflags.contains(cf_inherited)) return;
  const auto nodes = static_cast<int64_t>(node_count(pd->inlining_info->code));
  if (nodes >= inline_node_budget(inlinelevel)) return;
  // The copies inlined into one routine stay within its budget, however
  // they nest: an inline routine that calls itself (or another) several
  // times is copied a power of that many times at the depths the depth's
  // budget allows.
  if (current_procinfo && current_procinfo->inlined_nodes + nodes > inline_routine_budget) return;
  callflags.include(cf_inline);
  const tprocinfoflags stored = tprocinfoflags::from_bits(pd->inlining_info->flags);
  const TSymtable* home = routine_unit_table(pd);
  if (!target_info.flags.contains(tf_supports_hidden_symbols) && stored.contains(pi_uses_static_symtable) && home &&
      !home->iscurrentunit()) {
    comment(level_debug | level_lineinfo,
            "Not inlining \"" + pd->procsym->getrealname() + "\", references private symbols from other unit");
    callflags.exclude(cf_inline);
    return;
  }
  for (const tcallparanode* p = parameters(); p; p = p->nextpara()) {
    if (p->can_be_inlined()) continue;
    comment(level_debug | level_lineinfo,
            "Not inlining \"" + pd->procsym->getrealname() +
                "\", invocation parameter contains an unsafe/unsupported construct");
    callflags.exclude(cf_inline);
    return;
  }
  if (current_procinfo) current_procinfo->inlined_nodes += nodes;
}

// The call becomes a block: the set-up of parameters and locals, a copy of
// the stored body with their loads replaced, the clean-up, and the
// result's value last.
tnodeptr tcallnode::pass1_inline() {
  inline_level_scope level;
  auto* pd = cast<tprocdef>(calldef);
  if (!pd->inlining_info || !pd->inlining_info->code) internalerror(200412021);
  inlinelocals.clear();
  if (current_procinfo)
    current_procinfo->flags += tprocinfoflags::from_bits(pd->inlining_info->flags) * inherited_inlining_flags;
  tstatementnode* initstat = nullptr;
  tnodeptr initblock = internalstatements(initstat);
  initblock->flags.include(nf_no_lvalue);
  tstatementnode* donestat = nullptr;
  tnodeptr doneblock = internalstatements(donestat);
  tstatementnode* finalstat = nullptr;
  tnodeptr finalblock = internalstatements(finalstat);
  // The call's own set-up (the result's temporary) comes first; its
  // clean-up after the body's.
  if (callinitblock) addstatement(initstat, std::move(callinitblock));
  inlineinitstat = initstat;
  inlinedonestat = donestat;
  inlinefinalstat = finalstat;
  createinlineparas();
  tnodeptr body = pd->inlining_info->code->getcopy();
  foreachnodestatic(pm_node_first, body, clear_usercode_entry, nullptr);
  foreachnodestatic(pm_node_first, body, import_foreign_symbols, nullptr);
  treplacecontext ctx{this, pd, fileinfo};
  foreachnodestatic(pm_children_first, body, replaceparaload, &ctx);
  if (inlinefinalstat != finalstat) {
    // Managed locals are released at the end of every run of the body, as
    // the callee's exit code does, and on the way of an exception through
    // it.
    if (implicit_exception_frames()) {
      body = ctryfinallynode.create(std::move(body), std::move(finalblock));
    } else {
      addstatement(inlineinitstat, std::move(body));
      body = std::move(finalblock);
    }
  }
  addstatement(inlineinitstat, std::move(body));
  addstatement(inlineinitstat, std::move(doneblock));
  if (callcleanupblock) addstatement(inlineinitstat, std::move(callcleanupblock));
  if (resultdef && !is_void(resultdef) && callflags.contains(cf_result_used)) {
    if (funcretnode) {
      addstatement(inlineinitstat, funcretnode->getcopy());
    } else {
      for (tcallparanode* p = parameters(); p; p = p->nextpara())
        if (p->formalpara && p->formalpara->varoptions.contains(vo_is_funcret)) {
          addstatement(inlineinitstat, p->left->getcopy());
          break;
        }
    }
  }
  tnodeptr block = std::move(initblock);
  typecheckpass(block);
  doinlinesimplify(block);
  node_reset_flags(block, {nf_pass1_done});
  firstpass(block);
  if (callflags.contains(cf_result_used) && resultdef && !is_void(resultdef) && block->resultdef != resultdef)
    internalerror(200709171);
  inlinelocals.clear();
  inlineinitstat = nullptr;
  inlinedonestat = nullptr;
  inlinefinalstat = nullptr;
  if (tnodeptr simple = optimize_funcret_assignment(block)) return simple;
  return block;
}

// Binds the parameters to their values (or to temporaries holding them)
// and makes a temporary for each local of the callee.
void tcallnode::createinlineparas() {
  const bool deadvalues = current_settings.optimizerswitches.contains(cs_opt_dead_values);
  std::vector<tcallparanode*> managedout;
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    const tparavarsym* f = p->formalpara;
    if (!f) continue;
    // A call first compiled as a real call (an argument kept it from being
    // inlined until an enclosing inlined body replaced that argument) has
    // copied some arguments into temporaries already: the copies come
    // first, and the call's clean-up releases them.
    if (p->parainit) addstatement(inlineinitstat, std::move(p->parainit));
    const bool cleared = f->varspez == vs_out && p->left->resultdef && p->left->resultdef->needs_inittable();
    // A value the body never reads and that does nothing is dropped: its
    // loads do not occur in the body.  A managed out argument is emptied
    // even so.
    if (f->refs == 0 && deadvalues && !cleared && !might_have_sideeffects(p->left.get())) continue;
    firstpass(p->left);
    bool complexpara = false;
    if (!maybecreateinlineparatemp(p, complexpara) && complexpara) wrapcomplexinlinepara(p);
    if (cleared) managedout.push_back(p);
  }
  // A managed out argument starts empty, as the callee's entry code leaves
  // it: once every argument is evaluated, its old value is released, in
  // the order of the parameter list (the chain runs backwards).
  for (auto it = managedout.rbegin(); it != managedout.rend(); ++it) {
    addstatement(inlineinitstat, managed_helper_call("zrk_finalize", (*it)->left->getcopy()));
    addstatement(inlineinitstat, managed_helper_call("zrk_initialize", (*it)->left->getcopy()));
  }
  const auto* pd = cast<tprocdef>(calldef);
  if (!pd->local_table) return;
  for (tsym* s : items<tsym>(pd->local_table->symbols)) createlocaltemps(s);
}

bool tcallnode::maybecreateinlineparatemp(tcallparanode* para, bool& complexpara) {
  tparavarsym* f = para->formalpara;
  const uint32_t c = node_complexity(para->left.get());
  const bool constbyaddress =
      f->varspez == vs_const && paramanager->push_addr_param(f->varspez, f->vardef, calldef->calling_convention);
  const tnode* v = actualtargetnode(para->left).get();
  const bool byref = f->varspez == vs_var || f->varspez == vs_out || f->varspez == vs_constref;
  const bool simple = v->flags.contains(nf_is_funcret) || c < 2 ||
                      (c == 2 && ((v->nodetype == derefn && byref) ||
                                  (v->nodetype == loadn && cast<tloadnode>(v)->is_addr_param_load()) ||
                                  v->nodetype == realconstn));
  complexpara = !simple;
  if (!paraneedsinlinetemp(para, constbyaddress, complexpara)) {
    if (is_untyped_formal(f) && !f->is_regvar(false)) make_not_regable(para->left.get(), {rgi_addr_regable});
    return false;
  }
  auto temp = ctempcreatenode.create(f->vardef, f->vardef->size(), tt_persistent, f->is_regvar(false));
  ttempcreatenode* t = temp.get();
  if (f->get_addr_taken()) temp->includetempflag(ti_addr_taken);
  if (f->varspez == vs_const) {
    // A constant value is copied as it is: the copy takes no references.
    temp->includetempflag(ti_const);
    if (f->is_regvar(false)) temp->includetempflag(ti_may_be_in_reg);
  }
  addstatement(inlineinitstat, std::move(temp));
  addstatement(inlineinitstat, cassignmentnode.create(ctemprefnode.create(t), std::move(para->left)));
  addstatement(inlinedonestat, ctempdeletenode.create(t));
  para->left = ctemprefnode.create(t);
  typecheckpass(para->left);
  return true;
}

bool tcallnode::paraneedsinlinetemp(tcallparanode* para, bool constbyaddress, bool complexpara) const {
  const tparavarsym* f = para->formalpara;
  tnode* value = para->left.get();
  // Passed by reference: the body works on the variable itself.
  if (f->varspez == vs_var || f->varspez == vs_out || is_untyped_formal(f)) return false;
  // A temporary stands for itself only when the body never writes the
  // formal: the temporary is another's (a parameter or local of an
  // enclosing inlined body), which a write would change behind its back.
  if (const auto* ref = dyn_cast<ttemprefnode>(value)) {
    const ttempinfoflags tf = ref->gettempinfoflags();
    if ((!tf.contains(ti_may_be_in_reg) || f->is_regvar(false)) && never_written(f)) return false;
  }
  const bool memoryvalue = is_memory_loc(value->expectloc);
  // A constant goes through a temporary too: put into the body, it would be
  // folded into code the body guards at run time (a division by it).
  if ((f->varregable == vr_none || f->varregable == vr_addr || is_constnode(value)) && !memoryvalue) return true;
  if (complexpara && !memoryvalue) return true;
  if (complexpara && (!valid_for_addr(value, false) || value->nodetype == calln || is_constnode(value))) return true;
  const bool constbyvalue = f->varspez == vs_const && !constbyaddress;
  if (((f->varspez == vs_value && never_written(f)) || constbyvalue) &&
      foreachnodestatic(pm_node_first, para->left, unsafe_para_value_callback, nullptr))
    return true;
  const bool nottemp = (f->varspez != vs_value || never_written(f)) &&
                       !(constbyvalue && f->varstate == vs_readwritten) &&
                       (!constbyaddress || valid_for_addr(value, false));
  return !nottemp;
}

void tcallnode::wrapcomplexinlinepara(tcallparanode* para) {
  const tparavarsym* f = para->formalpara;
  const bool funcret = para->left->flags.contains(nf_is_funcret);
  tdef* ptrdef = tpointerdef::getreusable(para->left->resultdef);
  auto temp = ctempcreatenode.create(ptrdef, ptrdef->size(), tt_persistent, true);
  ttempcreatenode* t = temp.get();
  if (f->get_addr_taken()) temp->includetempflag(ti_addr_taken);
  if (f->varspez == vs_const) temp->includetempflag(ti_const);
  addstatement(inlineinitstat, std::move(temp));
  if (funcret)
    addstatement(inlinedonestat, ctempdeletenode.create_normal_temp(t));
  else
    addstatement(inlinedonestat, ctempdeletenode.create(t));
  auto addr = caddrnode.create_internal(std::move(para->left));
  addr->addrnodeflags.include(anf_typedaddr);
  addstatement(inlineinitstat, cassignmentnode.create(ctemprefnode.create(t), std::move(addr)));
  para->left = cderefnode.create(ctemprefnode.create(t));
  if (funcret) para->left->flags.include(nf_is_funcret);
  typecheckpass(para->left);
}

void tcallnode::createlocaltemps(tsym* sym) {
  auto* local = dyn_cast<tlocalvarsym>(sym);
  if (!local) return;
  if (local->varoptions.contains(vo_is_funcret)) {
    if (!funcretnode) internalerror(200709081);
    inlinelocals[local] = funcretnode->getcopy();
    return;
  }
  tdef* def = local->vardef;
  if (def->needs_inittable()) {
    createmanagedlocaltemp(local);
    return;
  }
  auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, local->is_regvar(false));
  ttempcreatenode* t = temp.get();
  if (local->get_addr_taken()) temp->includetempflag(ti_addr_taken);
  addstatement(inlineinitstat, std::move(temp));
  addstatement(inlinedonestat, ctempdeletenode.create(t));
  inlinelocals[local] = ctemprefnode.create(t);
}

namespace {

// Storage of a managed type's size and alignment whose type is not
// managed.
tdef* unmanaged_storage_def(const tdef* def) {
  const int64_t size = def->size();
  for (auto [align, element] : {std::pair{8, u64inttype}, {4, u32inttype}, {2, u16inttype}})
    if (def->alignment() >= align && size % align == 0) return tarraydef::getreusable(element, size / align);
  return tarraydef::getreusable(u8inttype, size);
}

}  // namespace

// A managed local lives and dies with every run of the body, as in a call:
// initialised first (a record's Initialize operator runs), finalised at
// the end (its Finalize operator runs, a string or interface is
// released).  Its storage is a temporary of a type the routine's own
// management of temporaries leaves alone: that would initialise it once
// at the routine's entry and finalise it once at its exit, a second time
// and out of order.
void tcallnode::createmanagedlocaltemp(tlocalvarsym* local) {
  tdef* def = local->vardef;
  tdef* storage = unmanaged_storage_def(def);
  auto temp = ctempcreatenode.create(storage, storage->size(), tt_persistent, false);
  ttempcreatenode* t = temp.get();
  // Its value is reached through its address only.
  temp->includetempflag(ti_addr_taken);
  addstatement(inlineinitstat, std::move(temp));
  addstatement(inlinedonestat, ctempdeletenode.create(t));
  tnodeptr ref = ctypeconvnode.create_internal(ctemprefnode.create(t), def);
  typecheckpass(ref);
  // A local the body never names is not initialised or finalised in the
  // callee either.  (Its reference count is not kept in a unit's file:
  // the stored body tells.)
  const auto names_local = [](tnodeptr& n, void* a) -> foreachnoderesult {
    const auto* l = dyn_cast<tloadnode>(n.get());
    return l && l->symtableentry == a ? walk_true_skip_children : walk_continue;
  };
  auto* pd = cast<tprocdef>(calldef);
  if (!local->varoptions.contains(vo_is_default_var) && !local->varoptions.contains(vo_is_external) &&
      foreachnodestatic(pm_node_first, pd->inlining_info->code, names_local, local)) {
    addstatement(inlineinitstat, managed_helper_call("zrk_initialize", ref->getcopy()));
    addstatement(inlinefinalstat, managed_helper_call("zrk_finalize", ref->getcopy()));
  }
  inlinelocals[local] = std::move(ref);
}

// A block that only creates the result's temporary, assigns it and yields
// it becomes the assigned value itself.
tnodeptr tcallnode::optimize_funcret_assignment(tnodeptr& block) {
  if (!funcretnode || !callflags.contains(cf_result_used) || block->nodetype != blockn) return nullptr;
  tstatementnode* s1 = cast<tblocknode>(block.get())->first();
  tstatementnode* s2 = s1 ? s1->next() : nullptr;
  tstatementnode* s3 = s2 ? s2->next() : nullptr;
  tstatementnode* s4 = s3 ? s3->next() : nullptr;
  if (!s4 || s4->next()) return nullptr;
  if (!s1->left || s1->left->nodetype != tempcreaten || !s1->left->flags.contains(nf_is_funcret)) return nullptr;
  if (!s2->left || s2->left->nodetype != assignn) return nullptr;
  if (!s3->left || s3->left->nodetype != tempdeleten) return nullptr;
  if (!s4->left || s4->left->nodetype != temprefn || !s4->left->flags.contains(nf_is_funcret)) return nullptr;
  auto& assign = node_as<tassignmentnode>(s2->left);
  tnode* target = assign.left.get();
  if (const auto* c = dyn_cast<ttypeconvnode>(target); c && c->convtype == tc_equal) target = c->left.get();
  const auto* ref = dyn_cast<ttemprefnode>(target);
  if (!ref || !ref->flags.contains(nf_is_funcret)) return nullptr;
  const ttempinfo* info = ref->tempinfo;
  if (info != cast<ttempcreatenode>(s1->left.get())->tempinfo) return nullptr;
  const auto refers_to_temp = [](tnodeptr& n, void* a) -> foreachnoderesult {
    return isa<ttemprefnode>(n) && node_as<ttemprefnode>(n).tempinfo == a ? walk_true_skip_children : walk_continue;
  };
  if (foreachnode(assign.right, refers_to_temp, const_cast<ttempinfo*>(info))) return nullptr;
  tnodeptr value = ctypeconvnode.create_internal(std::move(assign.right), resultdef);
  typecheckpass(value);
  firstpass(value);
  return value;
}

namespace {

foreachnoderesult find_call_or_as(tnodeptr& n, void* /*arg*/) {
  switch (n->nodetype) {
    case calln:
    case asn: return walk_true_skip_children;
    case loadn:
    case typen:
    case arrayconstructn:
    case temprefn:
    case loadvmtaddrn: return walk_skip_children;
    default: return walk_continue;
  }
}

bool by_address_in_temp(const tdef* d) {
  return d->typ == arraydef || d->typ == recorddef || is_shortstring(d) ||
         (d->typ == objectdef && !is_implicit_pointer_object_type(d));
}

}  // namespace

void tcallnode::load_in_temp(tnodeptr& p) {
  tdef* d = p->resultdef;
  const bool byaddress = by_address_in_temp(d);
  tdef* tempdef = byaddress ? tpointerdef::getreusable(d) : d;
  auto temp = ctempcreatenode.create(tempdef, tempdef->size(), tt_persistent, true);
  ttempcreatenode* t = temp.get();
  add_init_statement(std::move(temp));
  tnodeptr value = byaddress ? tnodeptr(caddrnode.create_internal(std::move(p))) : std::move(p);
  add_init_statement(cassignmentnode.create(ctemprefnode.create(t), std::move(value)));
  add_done_statement(ctempdeletenode.create(t));
  p = byaddress ? tnodeptr(cderefnode.create(ctemprefnode.create(t))) : tnodeptr(ctemprefnode.create(t));
  typecheckpass(p);
}

void tcallnode::load_in_temp_unless_simple(tnodeptr& p) {
  if (p && !is_simple_para_load(p.get(), true)) load_in_temp(p);
}

void tcallnode::maybe_load_in_temp(tnodeptr& p) {
  if (p && foreachnodestatic(pm_node_first, p, find_call_or_as, nullptr)) load_in_temp(p);
}

bool is_simple_para_load(const tnode* p, bool mayberegister) {
  while (isa<ttypeconvnode>(p) && cast<ttypeconvnode>(p)->convtype == tc_equal)
    p = cast<ttypeconvnode>(p)->left.get();
  switch (p->nodetype) {
    case loadn: {
      if (mayberegister) return true;
      const tsym* s = cast<tloadnode>(p)->symtableentry;
      const auto* var = dyn_cast<tabstractnormalvarsym>(s);
      const tvarregable r = var ? var->varregable : vr_none;
      return r == vr_none || r == vr_addr;
    }
    case temprefn:
      return mayberegister || !cast<ttemprefnode>(p)->gettempinfoflags().contains(ti_may_be_in_reg);
    case addrn:
    case typen:
    case arrayconstructn:
    case loadvmtaddrn: return true;
    default: return false;
  }
}

void tcallnode::add_init_statement(tnodeptr n) { add_statement_to(callinitblock, std::move(n)); }

void tcallnode::add_done_statement(tnodeptr n) { add_statement_to(callcleanupblock, std::move(n)); }

int32_t tcallnode::required_para_count() const {
  int32_t n = 0;
  for (const tcallparanode* p = parameters(); p; p = p->nextpara()) {
    const tparavarsym* f = p->formalpara;
    if (!f || (!f->varoptions.contains(vo_is_hidden_para) && !f->defaultconstsym)) ++n;
  }
  return n;
}

tnodeptr tcallnode::createforcopy() const { return tnodeptr(new tcallnode()); }

void reverseparameters(tnodeptr& p) {
  tnodeptr reversed;
  while (p) {
    tnodeptr next = std::move(node_as<tcallparanode>(p).right);
    node_as<tcallparanode>(p).right = std::move(reversed);
    reversed = std::move(p);
    p = std::move(next);
  }
  p = std::move(reversed);
}

tnodeptr paras_in_order(std::vector<tnodeptr> args) {
  tnodeptr chain;
  for (auto& a : args) chain = ccallparanode.create(std::move(a), std::move(chain));
  return chain;
}

tnodeptr call_into_temp(tdef* def, const std::string& name, const std::function<tnodeptr(tnodeptr dest)>& params,
                        bool allowreg) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, allowreg);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  addstatement(last, ccallnode.createintern(name, params(ctemprefnode.create(tp))));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  return block;
}

}  // namespace zrk
