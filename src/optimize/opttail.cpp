#include "optimize/opttail.h"

#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

#include <vector>

namespace zrk {

namespace {

// Whether the formal is reached through an address that the caller passes.
bool formal_by_address(const tparavarsym& para, const tprocdef& p) {
  switch (para.varspez) {
    case vs_var:
    case vs_constref: return true;
    case vs_const: return paramanager && paramanager->push_addr_param(vs_const, para.vardef, p.calling_convention);
    case vs_value: return is_open_array(para.vardef);
    default: return false;
  }
}

const tnode* strip_equal_conversions(const tnode* n) {
  while (const auto* c = dyn_cast_or_null<ttypeconvnode>(n)) {
    if (c->convtype != tc_equal) break;
    n = c->left.get();
  }
  return n;
}

// Whether the storage that an argument passed by address names outlives
// the activation that is reused: a parameter of the routine that itself
// came by address, or a global variable.  Anything else could be a local
// or a value parameter of this activation, which the next round would
// overwrite while the parameter still points at it.
bool outlives_activation(const tnode* arg, const tprocdef& p) {
  const auto* load = dyn_cast_or_null<tloadnode>(strip_equal_conversions(arg));
  if (!load || load->left) return false;
  if (isa<tstaticvarsym>(load->symtableentry)) return true;
  const auto* para = dyn_cast<tparavarsym>(load->symtableentry);
  return para && para->owner == p.param_table.get() && formal_by_address(*para, p);
}

bool is_self_para(const tparavarsym& para) { return para.varoptions.contains(vo_is_self); }

// Whether the value is p's own self, unchanged: a method called on its own
// instance (or class) keeps self across the jump.
bool is_own_self(const tnode* n, const tprocdef& p) {
  const auto* load = dyn_cast_or_null<tloadnode>(strip_equal_conversions(n));
  if (!load || load->left) return false;
  const auto* para = dyn_cast<tparavarsym>(load->symtableentry);
  return para && is_self_para(*para) && para->owner == p.param_table.get();
}

// A call of p that can become a jump: p called directly (no routine
// variable, no dispatch through the class record, a method only on its own
// self), no parameter with copy-back code, and every argument passed by
// address naming storage that outlives the activation.
tcallnode* recursive_call(tnode* n, const tprocdef& p) {
  auto* c = dyn_cast_or_null<tcallnode>(n);
  if (!c || c->calldef != &p || c->methodpointer || c->right || c->vmtentry || c->forceddef) return nullptr;
  for (tcallparanode* para = c->parameters(); para; para = para->nextpara()) {
    if (para->fparacopyback || !para->formalpara) return nullptr;
    if (is_self_para(*para->formalpara)) {
      if (para->parainit || !is_own_self(para->left.get(), p)) return nullptr;
      continue;
    }
    if (formal_by_address(*para->formalpara, p) && !outlives_activation(para->left.get(), p)) return nullptr;
  }
  return c;
}

tcallnode* recursive_call_converted(tnode* n, const tprocdef& p) {
  if (auto* c = dyn_cast_or_null<ttypeconvnode>(n); c && c->convtype == tc_equal) n = c->left.get();
  return recursive_call(n, p);
}

bool is_recursive_result(const tnode* n, const tprocdef& p) {
  if (const auto* c = dyn_cast_or_null<ttypeconvnode>(n); c && c->convtype == tc_equal) n = c->left.get();
  const auto* load = dyn_cast_or_null<tloadnode>(n);
  return load && p.funcret_sym && load->symtableentry == p.funcret_sym;
}

foreachnoderesult find_load_of(tnodeptr& n, void* arg) {
  const auto* load = dyn_cast<tloadnode>(n.get());
  return load && load->symtableentry == arg ? walk_true_skip_children : walk_continue;
}

bool reads_formal(const tnode* n, const tparavarsym& formal) {
  return foreachnodestatic(pm_node_first, const_cast<tnode*>(n), find_load_of,
                           const_cast<tparavarsym*>(&formal));
}

class ttailrewriter {
 public:
  ttailrewriter(tprocdef& p, tlabelsym& label) : p_(p), label_(label) {}

  bool replacetailcall(tnodeptr& n) {
    check_stack();
    if (!n) return false;
    switch (n->nodetype) {
      case blockn: return replacetailcall(cast<tblocknode>(*n).left);
      case statementn: {
        tnode* s = n.get();
        while (cast<tstatementnode>(*s).right) s = cast<tstatementnode>(*s).right.get();
        return replacetailcall(cast<tstatementnode>(*s).left);
      }
      case ifn: {
        auto& i = cast<tifnode>(*n);
        const bool inthen = replacetailcall(i.right);
        const bool inelse = replacetailcall(i.third);
        return inthen || inelse;
      }
      case calln:
      case typeconvn:
        if (tcallnode* c = recursive_call_converted(n.get(), p_)) {
          rewrite(n, *c);
          return true;
        }
        return false;
      case assignn: {
        auto& a = cast<tassignmentnode>(*n);
        if (!is_recursive_result(a.left.get(), p_)) return false;
        tcallnode* c = recursive_call_converted(a.right.get(), p_);
        if (!c) return false;
        rewrite(n, *c);
        return true;
      }
      default: return false;
    }
  }

 private:
  // The new argument values go into temporaries before any parameter is
  // written, so that an argument that reads a parameter sees its old value.
  void rewrite(tnodeptr& n, tcallnode& c) {
    if (rewrite_ordered(n, c)) return;
    tstatementnode* calclast = nullptr;
    auto calc = internalstatements(calclast);
    tstatementnode* copylast = nullptr;
    auto copy = internalstatements(copylast);
    for (tcallparanode* para = c.parameters(); para; para = para->nextpara()) {
      tparavarsym& formal = *para->formalpara;
      // self stays what it is (recursive_call made sure).
      if (is_self_para(formal)) continue;
      if (para->parainit) addstatement(calclast, std::move(para->parainit));
      const bool byaddr = formal_by_address(formal, p_);
      std::unique_ptr<ttempcreatenode> temp;
      if (byaddr) {
        temp = ctempcreatenode.create(voidpointertype, voidpointertype->size(), tt_persistent, true);
        ttempcreatenode* t = temp.get();
        addstatement(calclast, std::move(temp));
        addstatement(calclast, cassignmentnode.create(ctemprefnode.create(t),
                                                      caddrnode.create_internal(std::move(para->left))));
        copy_back(copylast, formal, t, true);
      } else {
        tdef* def = para->left->resultdef;
        temp = ctempcreatenode.create(def, def->size(), tt_persistent, true);
        ttempcreatenode* t = temp.get();
        addstatement(calclast, std::move(temp));
        addstatement(calclast, cassignmentnode.create_internal(ctemprefnode.create(t), std::move(para->left)));
        copy_back(copylast, formal, t, false);
      }
      // The chain must stay well formed until the call is freed.
      para->left = cnothingnode.create();
    }
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    if (c.callinitblock) addstatement(last, std::move(c.callinitblock));
    addstatement(last, std::move(calc));
    addstatement(last, std::move(copy));
    jump_back(n, c, last, std::move(block));
  }

  // The end of a rewritten call: the jump back to the routine's start, the
  // call's clean-up (temporaries only), and the block in the call's place.
  void jump_back(tnodeptr& n, tcallnode& c, tstatementnode*& last, tnodeptr block) {
    addstatement(last, cgotonode.create(&label_));
    if (c.callcleanupblock) {
      tnodetypeset kinds;
      for (tnodetype k : {blockn, statementn, temprefn, tempdeleten, nothingn}) kinds.set(k);
      checktreenodetypes(c.callcleanupblock, kinds);
      addstatement(last, std::move(c.callcleanupblock));
    }
    n = std::move(block);
    do_firstpass(n);
  }

  // When every argument is a value that can be computed at any time (no
  // side effect, no run-time error) and passed by value, the parameters
  // are written in an order in which no argument still to be computed
  // reads one already written: an argument that is its own parameter
  // unchanged is no write at all, and only a cycle (parameters swapped)
  // takes a temporary.
  bool rewrite_ordered(tnodeptr& n, tcallnode& c) {
    struct tmove {
      tparavarsym* formal;
      tcallparanode* para;
      bool done;
    };
    constexpr size_t most = 32;
    std::vector<tmove> moves;
    for (tcallparanode* para = c.parameters(); para; para = para->nextpara()) {
      tparavarsym& formal = *para->formalpara;
      if (is_self_para(formal)) continue;
      if (para->parainit || formal_by_address(formal, p_) || !para->left ||
          might_have_sideeffects(para->left.get(), tmhs_flags{mhs_may_raise}) || moves.size() == most)
        return false;
      const auto* same = dyn_cast<tloadnode>(strip_equal_conversions(para->left.get()));
      if (same && !same->left && same->symtableentry == &formal) continue;
      moves.push_back({&formal, para, false});
    }
    // reads[j] bit i: the argument of move j reads the parameter of move i.
    std::vector<uint32_t> reads(moves.size(), 0);
    for (size_t j = 0; j < moves.size(); ++j)
      for (size_t i = 0; i < moves.size(); ++i)
        if (i != j && reads_formal(moves[j].para->left.get(), *moves[i].formal)) reads[j] |= uint32_t{1} << i;
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    if (c.callinitblock) addstatement(last, std::move(c.callinitblock));
    tstatementnode* copylast = nullptr;
    auto copy = internalstatements(copylast);
    uint32_t pending = 0;
    for (size_t left = moves.size(); left > 0; --left) {
      uint32_t readers = 0;
      for (size_t j = 0; j < moves.size(); ++j)
        if (!moves[j].done) readers |= reads[j];
      size_t pick = moves.size();
      for (size_t i = 0; i < moves.size() && pick == moves.size(); ++i)
        if (!moves[i].done && !((readers >> i) & 1u)) pick = i;
      tmove* m = nullptr;
      if (pick < moves.size()) {
        m = &moves[pick];
        addstatement(last, cassignmentnode.create_internal(formal_target(*m->formal), std::move(m->para->left)));
      } else {
        // A cycle: the first open argument waits in a temporary.
        for (tmove& o : moves)
          if (!o.done && !m) m = &o;
        tdef* def = m->para->left->resultdef;
        auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, true);
        ttempcreatenode* t = temp.get();
        addstatement(last, std::move(temp));
        addstatement(last, cassignmentnode.create_internal(ctemprefnode.create(t), std::move(m->para->left)));
        copy_back(copylast, *m->formal, t, false);
        ++pending;
      }
      m->para->left = cnothingnode.create();
      m->done = true;
    }
    for (tcallparanode* para = c.parameters(); para; para = para->nextpara())
      if (!is_self_para(*para->formalpara)) para->left = cnothingnode.create();
    if (pending) addstatement(last, std::move(copy));
    jump_back(n, c, last, std::move(block));
    return true;
  }

  static std::unique_ptr<tnode> formal_target(tparavarsym& formal) {
    auto target = cloadnode.create(&formal, formal.owner);
    target->loadflags.include(loadnf_isinternal_ignoreconst);
    return target;
  }

  void copy_back(tstatementnode*& last, tparavarsym& formal, ttempcreatenode* t, bool byaddr) {
    auto target = cloadnode.create(&formal, formal.owner);
    target->loadflags.include(loadnf_isinternal_ignoreconst);
    if (byaddr) target->loadflags.include(loadnf_load_addr);
    addstatement(last, cassignmentnode.create_internal(std::move(target), ctemprefnode.create(t)));
    addstatement(last, ctempdeletenode.create_normal_temp(t));
  }

  tprocdef& p_;
  tlabelsym& label_;
};

// What the jump back to the start would get wrong, beyond what the call
// shapes exclude: a parameter or local whose address is taken may be read
// through a pointer after the next round has overwritten it; a nested
// routine may have been handed the frame; managed locals are initialised
// once, in the entry code, not at the label; hidden parameters (the
// class record of a constructor, the parent frame, a result passed by
// reference, the high bound of an open array) are not the caller's
// arguments; a value parameter copied by the callee lives in a copy that
// the entry code makes.  self is passed on unchanged.
bool frame_can_be_reused(const tprocdef& p) {
  if (!p.params) return false;
  for (int32_t i = 0; i < p.params->count(); ++i) {
    const auto* para = p.params->at<tparavarsym>(i);
    if (is_self_para(*para)) continue;
    if (para->varspez == vs_out || para->vardef->needs_inittable()) return false;
    if (para->varoptions.contains(vo_is_hidden_para) || para->varoptions.contains(vo_has_local_copy)) return false;
    // The address of a parameter that came by address is the caller's
    // storage, not a slot of this activation.
    if ((para->get_addr_taken() && !formal_by_address(*para, p)) || para->get_different_scope()) return false;
  }
  if (p.result_def && p.result_def->needs_inittable()) return false;
  if (p.local_table)
    for (int32_t i = 0; i < p.local_table->symlist().count(); ++i) {
      const auto* v = dyn_cast<tabstractvarsym>(p.local_table->symlist().at<tsym>(i));
      if (!v) continue;
      if (v->get_addr_taken() || v->get_different_scope()) return false;
      if (v->vardef && v->vardef->needs_inittable()) return false;
    }
  return true;
}

}  // namespace

void do_opttail(tnodeptr& n, tprocdef* p) {
  if (!n || !p || !current_procinfo) return;
  // Nested routines (level 3 and deeper) get the parent frame; constructors
  // and destructors make and release the instance in their entry and exit
  // code; a message send reaches its method through the run time.
  if (p->parast_level() > 2 || p->routine_options.contains(po_objc)) return;
  if (p->struct_ && (p->routine_kind == potype_constructor || p->routine_kind == potype_destructor ||
                     p->routine_kind == potype_class_constructor || p->routine_kind == potype_class_destructor))
    return;
  if (current_procinfo->has_nestedprocs() || current_procinfo->has_driver_nestedprocs()) return;
  if (!frame_can_be_reused(*p)) return;
  // A compiler-made label symbol without owner table dies with its node.
  tlabelsym* label = clabelsym.create("$opttail");
  label->used = true;
  label->defined = true;
  label->keeps_params = true;
  auto labelnode = clabelnode.create(cnothingnode.create(), label);
  ttailrewriter rewriter(*p, *label);
  if (!rewriter.replacetailcall(n)) return;
  tnodeptr labeled = std::move(labelnode);
  do_firstpass(labeled);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  addstatement(last, std::move(labeled));
  addstatement(last, std::move(n));
  n = std::move(block);
  do_firstpass(n);
}

}  // namespace zrk
