#include "nodes/ncal.h"

#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nbas.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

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

tprocsym* as_procsym(tsym* s) { return s && s->typ == procsym ? static_cast<tprocsym*>(s) : nullptr; }

}  // namespace

tcompilerproc find_compilerproc(const std::string& name) {
  tsym* s = systemunit ? static_cast<tsym*>(systemunit->find(name)) : nullptr;
  if (!s && systemunit && current_settings.module_switches.contains(ms_compilesystem))
    s = static_cast<tsym*>(systemunit->find(upper(name)));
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
  const auto* o = static_cast<const tcallparanode*>(p);
  return ttertiarynode::docompare(p) && equal_nodes(parainit.get(), o->parainit.get()) &&
         equal_nodes(fparacopyback.get(), o->fparacopyback.get()) && paraflags == o->paraflags;
}

tnodeptr tcallparanode::dogetcopy() const {
  tnodeptr p = ttertiarynode::dogetcopy();
  auto& n = node_as<tcallparanode>(p);
  n.parainit = copy_of_child(parainit.get());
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
  // filled in with calls work: var and out parameters of managed types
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
  // filled in with calls work: the class-record value of a failing
  // constructor (cf_ctor_failure)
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
  calldef = static_cast<tabstractprocdef*>(calldefderef.resolve_def());
  deref_if_present(methodpointer);
  deref_if_present(callselfnode);
  deref_if_present(callvmtnode);
  deref_if_present(callinitblock);
  deref_if_present(callcleanupblock);
  deref_if_present(funcretnode);
  // filled in with calls work: the formal parameters bound again from the
  // routine's parameter list (internal errors 200311077 and 200311078)
}

tnodeptr tcallnode::pass_typecheck() {
  // filled in with calls work: the candidates, the overload choice, the
  // binding of the parameters and their conversions, intrinsics
  call_scope scope(this);
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    typecheckpass(p->left);
    p->resultdef = p->left->resultdef;
  }
  if (right) typecheckpass(right);
  if (methodpointer) typecheckpass(methodpointer);
  if (!calldef && callsym && callsym->procdeflist.count() == 1)
    calldef = callsym->procdeflist.at<tprocdef>(0);
  if (callflags.contains(cf_restype_given))
    resultdef = restype;
  else
    resultdef = calldef && calldef->result_def ? calldef->result_def : voidtype;
  return nullptr;
}

tnodeptr tcallnode::pass_1() {
  // filled in with calls work: hidden parameters, the result location,
  // the parameter order and inlining
  call_scope scope(this);
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    firstpass(p->left);
    p->expectloc = p->left->expectloc;
  }
  if (right) firstpass(right);
  if (methodpointer) firstpass(methodpointer);
  if (current_procinfo) current_procinfo->flags.include(pi_do_call);
  expectloc = resultdef && resultdef != voidtype ? LOC_REGISTER : LOC_VOID;
  return nullptr;
}

bool tcallnode::docompare(const tnode* p) const {
  const auto* o = static_cast<const tcallnode*>(p);
  if (!tbinarynode::docompare(p) || callsym != o->callsym || calldef != o->calldef ||
      !equal_nodes(methodpointer.get(), o->methodpointer.get()))
    return false;
  const bool given = callflags.contains(cf_restype_given);
  if (given != o->callflags.contains(cf_restype_given)) return false;
  // filled in with type rules work: equal_defs of the result types
  return !given || restype == o->restype;
}

tnodeptr tcallnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  auto& n = node_as<tcallnode>(p);
  n.callsym = callsym;
  n.callsymtable = callsymtable;
  n.calldef = calldef;
  n.restype = restype;
  n.callflags = callflags;
  n.paraareasize = paraareasize;
  n.forceddef = forceddef;
  n.actualcount = actualcount;
  n.callinitblock = copy_of_child(callinitblock.get());
  n.methodpointer = copy_of_child(methodpointer.get());
  n.callselfnode = copy_of_child(callselfnode.get());
  n.callvmtnode = copy_of_child(callvmtnode.get());
  n.vmtentry = copy_of_child(vmtentry.get());
  n.callcleanupblock = copy_of_child(callcleanupblock.get());
  n.funcretnode = copy_of_child(funcretnode.get());
  // filled in with calls work: own parameter symbols for the variable
  // arguments of the copy
  return p;
}

void tcallnode::printnodedata(std::ostream& t) const {
  // filled in with routine definition work: fullprocname of a routine
  t << printnodeindention << "proc = ";
  if (callsym)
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
  // filled in with calls work
  return nullptr;
}

void tcallnode::gen_syscall_para(tcallparanode* /*para*/) { internalerror(2014040101); }

void tcallnode::objc_convert_to_message_send() {
  // filled in with calls work
}

bool tcallnode::paraneedsinlinetemp(tparavarsym* /*para*/, bool /*complexpara*/) const {
  // filled in with calls work
  return true;
}

void tcallnode::wrapcomplexinlinepara(tcallparanode* /*para*/) {
  // filled in with calls work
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

}  // namespace zrk
