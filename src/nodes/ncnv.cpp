#include "nodes/ncnv.h"

#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "typerules/psystem.h"

namespace zrk {

ttypeconvnodeclass ctypeconvnode;
tisnodeclass cisnode;
tasnodeclass casnode;

void ncnv_initialization() {
  ctypeconvnode = ttypeconvnodeclass::class_of<ttypeconvnode>();
  cisnode = tisnodeclass::class_of<tisnode>();
  casnode = tasnodeclass::class_of<tasnode>();
}

namespace {

constexpr std::array<const char*, ttypeconvnodeflag_count> typeconvnodeflag2str = {
    "tcnf_proc_2_procvar_2_voidpointer", "tcnf_proc_2_procvar_get_offset_only"};

bool is_void_or_formal(const tdef* d) {
  return d->typ == formaldef || (d->typ == orddef && static_cast<const torddef*>(d)->ordtype == uvoid);
}

}  // namespace

// ---------------------------------------------------------------------------
// ttypeconvnode

ttypeconvnode::ttypeconvnode(tnodeptr node, tdef* def)
    : tunarynode(typeconvn, std::move(node)), targetdef(def) {
  if (!def) internalerror(200103281);
  if (left) fileinfo = left->fileinfo;
  // filled in with conversions work: hints 04015 and 04079 to 04081
}

ttypeconvnode::ttypeconvnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  f.getderef(targetdefderef);
  convtype = static_cast<tconverttype>(f.getenumbyte(tconverttype_count));
  f.getsmallset(convnodeflags);
}

void ttypeconvnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(targetdefderef);
  f.putbyte(convtype);
  f.putsmallset(convnodeflags);
}

void ttypeconvnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  targetdefderef.build(targetdef);
}

void ttypeconvnode::derefimpl() {
  tunarynode::derefimpl();
  targetdef = targetdefderef.resolve_def();
}

tnodeptr ttypeconvnode::pass_typecheck() {
  // filled in with conversions work: the conversion kind from the type
  // comparer, the type checks of the kinds, operator calls and messages
  resultdef = targetdef;
  typecheckpass(left);
  if (convtype == tc_none && left->resultdef == targetdef) convtype = tc_equal;
  return nullptr;
}

tnodeptr ttypeconvnode::simplify(bool /*forinline*/) {
  // filled in with conversions work: folding of constant operands
  return nullptr;
}

tnodeptr ttypeconvnode::pass_1() {
  // filled in with conversions work: the first-pass table
  firstpass(left);
  if (codegenerror) return nullptr;
  expectloc = left->expectloc;
  return nullptr;
}

void ttypeconvnode::mark_write() {
  if (left) left->mark_write();
}

bool ttypeconvnode::docompare(const tnode* p) const {
  const auto* o = static_cast<const ttypeconvnode*>(p);
  // filled in with type rules work: equal_defs of the target types
  return tunarynode::docompare(p) && convtype == o->convtype && convnodeflags == o->convnodeflags &&
         targetdef == o->targetdef;
}

tnodeptr ttypeconvnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<ttypeconvnode>(p);
  n.convtype = convtype;
  n.convnodeflags = convnodeflags;
  n.targetdef = targetdef;
  return p;
}

void ttypeconvnode::printnodeinfo(std::ostream& t) const {
  tunarynode::printnodeinfo(t);
  t << ", convtype = " << converttype2str[convtype] << ", convnodeflags = [";
  bool first = true;
  for (int i = 0; i < ttypeconvnodeflag_count; ++i) {
    if (!convnodeflags.contains(static_cast<ttypeconvnodeflag>(i))) continue;
    if (!first) t << ',';
    t << typeconvnodeflag2str[static_cast<size_t>(i)];
    first = false;
  }
  t << ']';
}

bool ttypeconvnode::retains_value_location() const {
  const tdef* from = left ? left->resultdef : nullptr;
  if (!from) return false;
  if (convtype == tc_equal || is_void_or_formal(from)) return true;
  const tdef* to = resultdef ? resultdef : targetdef;
  switch (convtype) {
    case tc_int_2_int:
      if (!is_bitpacked_access(left.get()) && to->size() == from->size()) return true;
      return current_settings.modeswitches.contains(m_tp) && to->size() < from->size();
    case tc_int_2_bool:
    case tc_bool_2_bool:
    case tc_bool_2_int: return flags.contains(nf_explicit) && to->size() == from->size();
    case tc_elem_2_openarray: return true;
    default: return false;
  }
}

tnodeptr ttypeconvnode::createforcopy() const { return tnodeptr(new ttypeconvnode()); }

// ---------------------------------------------------------------------------
// is and as

tnodeptr tasisnode::pass_typecheck() {
  // filled in with conversions work: class and interface operands, the
  // interface constant of the right side
  if (target_specific_typecheck()) return nullptr;
  typecheckpass(left);
  typecheckpass(right);
  if (!codegenerror) resultdef = nodetype == isn ? nullptr : right->resultdef;
  return nullptr;
}

tnodeptr tisnode::pass_1() {
  // filled in with conversions work: the run-time helper call
  firstpass(left);
  firstpass(right);
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr tisnode::createforcopy() const { return tnodeptr(new tisnode()); }

tnodeptr tasnode::pass_1() {
  // filled in with conversions work: the run-time helper call in helpercall
  firstpass(left);
  firstpass(right);
  expectloc = LOC_REGISTER;
  return nullptr;
}

bool tasnode::docompare(const tnode* p) const {
  return tasisnode::docompare(p) &&
         equal_nodes(helpercall.get(), static_cast<const tasnode*>(p)->helpercall.get());
}

tnodeptr tasnode::dogetcopy() const {
  tnodeptr p = tasisnode::dogetcopy();
  node_as<tasnode>(p).helpercall = helpercall ? helpercall->getcopy() : nullptr;
  return p;
}

tnodeptr tasnode::createforcopy() const { return tnodeptr(new tasnode()); }

}  // namespace zrk
