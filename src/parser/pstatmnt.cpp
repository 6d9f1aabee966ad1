#include "parser/pstatmnt.h"

#include "metadata/ngenutil.h"

#include <array>
#include <string>

#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "asmout/rabase.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pexpr.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// These tokens can follow an empty statement. The test lets THEN and a label stand without a
// statement and RAISE without an operand.
bool is_statement_end(ttoken t) {
  return t == tok_semicolon || t == tok_kw_end || t == tok_kw_else || t == tok_kw_until || t == tok_kw_except ||
         t == tok_kw_finally;
}

bool at_statement_end() { return is_statement_end(token); }

// The body of a loop, read with the loop depth raised (break, continue).
tnodeptr read_loop_body() {
  ++parserstate.loop_depth;
  tnodeptr body = read_statement();
  --parserstate.loop_depth;
  return body;
}

// The body of a for loop, read while its variable (when it is one) is marked as
// the loop's counter, so that the body may not assign to it.
tnodeptr read_counted_loop_body(tabstractvarsym* marked) {
  // A nested loop may use a variable that an outer loop has already marked. The old state is
  // remembered so that the end of the inner loop does not lift the outer loop's protection.
  const bool was_marked = marked && marked->varoptions.contains(vo_is_loop_counter);
  if (marked) marked->varoptions.include(vo_is_loop_counter);
  tnodeptr body = read_loop_body();
  if (marked && !was_marked) marked->varoptions.exclude(vo_is_loop_counter);
  return body;
}

// Statements separated by ';' up to a token that at_end accepts, which
// is left for the caller.
template <class AtEnd>
tnodeptr statements_until(AtEnd at_end) {
  // The chain is owned from first through the right links; last is a borrowed pointer to its tail,
  // so that appending needs no walk. With no statements first stays null and the block is empty.
  tstatementnode* last = nullptr;
  tnodeptr first;
  const tfileposinfo startpos = current_tokenpos;
  for (;;) {
    consume_emptystats();
    if (at_end()) break;
    auto s = cstatementnode.create(read_statement(), nullptr);
    tstatementnode* sp = s.get();
    if (last)
      last->right = std::move(s);
    else
      first = std::move(s);
    last = sp;
    // Without a semicolon the list is over, even if at_end does not hold. The caller's consume of
    // its closing token then reports what is wrong.
    if (!try_to_consume(tok_semicolon)) break;
  }
  tnodeptr block = cblocknode.create(std::move(first));
  block->fileinfo = startpos;
  return block;
}

// Statements separated by ';' up to the end token, which is consumed.
tnodeptr statement_list_until(ttoken endtoken) {
  tnodeptr block = statements_until([endtoken] { return token_is(endtoken); });
  consume(endtoken);
  return block;
}

// The condition, the THEN part and the ELSE part are read in source order. An empty THEN part
// becomes a null pointer, as in "if c then else x", while an empty ELSE part becomes the nothing
// node that read_statement gives. ELSE is taken by the innermost open IF, because the nested call
// sees it first.
tnodeptr if_statement() {
  consume(tok_kw_if);
  tnodeptr condition = comp_expr(allow_equal);
  consume(tok_kw_then);
  tnodeptr thenpart = at_statement_end() ? nullptr : read_statement();
  tnodeptr elsepart;
  if (try_to_consume(tok_kw_else)) elsepart = read_statement();
  return cifnode.create(std::move(condition), std::move(thenpart), std::move(elsepart));
}

tnodeptr while_statement() {
  consume(tok_kw_while);
  tnodeptr condition = comp_expr(allow_equal);
  consume(tok_kw_do);
  tnodeptr body = read_loop_body();
  return cwhilerepeatnode.create(std::move(condition), std::move(body), true, false);
}

tnodeptr repeat_statement() {
  consume(tok_kw_repeat);
  // The body is a statement list up to UNTIL, so read_loop_body cannot be used and the depth is
  // raised by hand. It drops again before the condition, which is no longer part of the body.
  ++parserstate.loop_depth;
  tnodeptr body = statement_list_until(tok_kw_until);
  --parserstate.loop_depth;
  tnodeptr condition = comp_expr(allow_equal);
  return cwhilerepeatnode.create(std::move(condition), std::move(body), false, true);
}

// ---------------------------------------------------------------------------
// case

struct tcasestate {
  tcasenode* node = nullptr;
  tdef* selectordef = nullptr;
  bool selector_replaced = false;
  bool stringlabels = false;
};

// Gives the value of an ordinal constant. For null or another kind of node the result is false and
// v is left as it was.
bool ordinal_label_value(const tnode* p, Tconstexprint& v) {
  const auto* c = dyn_cast_or_null<tordconstnode>(p);
  if (!c) return false;
  v = c->value;
  return true;
}

void fit_label(const tcasestate& cs, Tconstexprint& v) {
  if (!cs.selector_replaced)
    adaptrange(cs.selectordef, v, false, false, current_settings.localswitches.contains(ls_check_range));
}

// With a replaced selector a label of another type passes, so that one bad selector does not cause
// a type error at each label. The label still needs a node with a known type.
bool label_type_fits(const tcasestate& cs, const tnode* p) {
  return p && p->resultdef && (cs.selector_replaced || is_subequal(p->resultdef, cs.selectordef));
}

// A literal of one character is a character constant and not a string constant, so 'a' has to be
// accepted next to 'abc'.
bool is_string_label(const tnode* p) {
  return p && (p->nodetype == stringconstn || is_constcharnode(p) || is_constwidecharnode(p));
}

// One label (a value or a range) of a string selector.
void read_string_case_label(tcasestate& cs, int32_t blockid, const tnode* p) {
  // The cast holds because stringlabels is set only when is_string accepts the selector's type.
  auto* def = cast<tstringdef>(cs.selectordef);
  if (const auto* r = dyn_cast<trangenode>(p)) {
    if (!is_string_label(r->left.get()) || !is_string_label(r->right.get())) {
      message(parser_e_constantcasetypesdonot);
      return;
    }
    auto lo = get_string_value(r->left.get(), def);
    auto hi = get_string_value(r->right.get(), def);
    // Bounds are compared as whole strings: 'a'..'c' passes, while 'c'..'a' compares greater than
    // zero and is refused without adding a label.
    if (lo->fullcompare(*hi) > 0) {
      message(parser_e_upperboundcaserangeless);
      return;
    }
    cs.node->addlabel(blockid, lo.get(), hi.get());
    return;
  }
  if (!is_string_label(p)) {
    message(parser_e_constantcasetypesdonot);
    return;
  }
  auto v = get_string_value(p, def);
  // A single string is stored as a range whose two bounds are the same value.
  cs.node->addlabel(blockid, v.get(), v.get());
}

// A character label takes the selector's width: every label of a
// wide-character selector, a wide-character constant of a one-byte one.
void adjust_char_label(const tcasestate& cs, tnodeptr& p) {
  tdef* to = nullptr;
  if (is_widechar(cs.selectordef))
    to = cwidechartype;
  else if (is_char(cs.selectordef) && is_constwidecharnode(p.get()))
    to = cansichartype;
  if (!to || !p) return;
  p = ctypeconvnode.create(std::move(p), to);
  // The conversion node has to get its result type here, since the caller checks that type against
  // the selector right afterwards.
  typecheckpass(p);
}

// One label (a value or a range) of the block.
void read_case_label(tcasestate& cs, int32_t blockid) {
  tnodeptr p = expr(true);
  if (cs.stringlabels) {
    read_string_case_label(cs, blockid, p.get());
    return;
  }
  Tconstexprint lo;
  Tconstexprint hi;
  if (auto* r = dyn_cast<trangenode>(p)) {
    // Both bounds are converted in place before the type test; a wide-character bound of a
    // one-byte selector would otherwise be tested with its old type.
    adjust_char_label(cs, r->left);
    adjust_char_label(cs, r->right);
    if (!label_type_fits(cs, r->left.get()) || !label_type_fits(cs, r->right.get()) ||
        !ordinal_label_value(r->left.get(), lo) || !ordinal_label_value(r->right.get(), hi)) {
      message(parser_e_constantcasetypesdonot);
      return;
    }
    // The bounds are compared as the numbers they are: 0..High(QWord) is no
    // inverted range.
    if (lo > hi) {
      message(parser_e_upperboundcaserangeless);
      return;
    }
    // Fitting comes after the order check because it may change a value, and the check is meant
    // for the values as written.
    fit_label(cs, lo);
    fit_label(cs, hi);
  } else {
    adjust_char_label(cs, p);
    if (!label_type_fits(cs, p.get()) || !ordinal_label_value(p.get(), lo)) {
      message(parser_e_constantcasetypesdonot);
      return;
    }
    fit_label(cs, lo);
    // A single label is a range of one value: 5 is added as 5..5.
    hi = lo;
  }
  cs.node->addlabel(blockid, lo, hi);
}

// Reads the selector, then groups of labels with one statement each, then an optional ELSE or
// OTHERWISE list. Blocks are numbered from 0 and labels refer to them by number. In "1, 3..5: a;
// 7: b" the labels 1..1 and 3..5 are added for block 0 and 7..7 for block 1.
tnodeptr case_statement() {
  consume(tok_kw_case);
  tnodeptr selector = comp_expr(allow_equal);
  typecheckpass(selector);
  set_varstate(selector.get(), vs_read, {vuf_needs_value});
  // A variant selector is taken as an integer.
  if (selector->resultdef && selector->resultdef->typ == variantdef) {
    selector = ctypeconvnode.create_internal(std::move(selector), sinttype);
    typecheckpass(selector);
  }
  tcasestate cs;
  cs.selectordef = selector->resultdef;
  // In the Delphi, TP and MacPas modes a string selector is not accepted, so it ends in the error
  // branch below like any other type that is not ordinal.
  cs.stringlabels = !mode(m_delphi) && !mode(m_tp) && !mode(m_macpas) && is_string(cs.selectordef);
  if (!cs.selectordef || (!is_ordinal(cs.selectordef) && !cs.stringlabels)) {
    message(type_e_ordinalstringexpression);
    // A constant takes the selector's place so that the labels and blocks can still be read up to
    // END.
    selector = cordconstnode.create(Tconstexprint(uint64_t{0}), u32inttype, false);
    // The stand-in carries the error, so that the case node reports no
    // coverage of a value that was never the program's.
    selector->flags.include(nf_error);
    cs.selectordef = u32inttype;
    cs.selector_replaced = true;
  }
  auto node = ccasenode.create(std::move(selector));
  cs.node = node.get();
  consume(tok_kw_of);
  int32_t blockid = 0;
  for (;;) {
    read_case_label(cs, blockid);
    // After a comma the next label belongs to the same block, so blockid stays unchanged.
    if (try_to_consume(tok_comma)) continue;
    consume(tok_colon);
    cs.node->addblock(blockid, read_statement());
    ++blockid;
    // The semicolon before END or ELSE is optional, hence the two tests. In "1: a; end" the
    // semicolon is consumed first and the second test then sees END; in "1: a end" the first test
    // already skips the consume.
    if (token != tok_kw_end && token != tok_kw_else && token != tok_kw_otherwise) consume(tok_semicolon);
    if (token == tok_kw_end || token == tok_kw_else || token == tok_kw_otherwise) break;
  }
  if (token == tok_kw_else || token == tok_kw_otherwise) {
    consume(token == tok_kw_else ? tok_kw_else : tok_kw_otherwise);
    cs.node->addelseblock(statement_list_until(tok_kw_end));
  } else {
    consume(tok_kw_end);
  }
  return node;
}

// ---------------------------------------------------------------------------
// for

// The variable a for loop counts with, through conversions that change
// nothing (and in TP mode record fields and constant indexes).
tnode* loop_variable_base(tnode* p, tsym*& firstfield) {
  firstfield = nullptr;
  for (;;) {
    if (auto* tc = dyn_cast<ttypeconvnode>(p); tc && tc->convtype == tc_equal) {
      p = tc->left.get();
    } else if (mode(m_tp) && isa<tsubscriptnode>(p)) {
      auto* sub = cast<tsubscriptnode>(p);
      // The walk goes from the outside in, so the first field met is the last one written: for
      // r.a.b it is b, while the base found is r.
      if (!firstfield) firstfield = sub->fieldsym;
      p = sub->left.get();
    } else if (mode(m_tp) && isa<tvecnode>(p) && isa<tordconstnode>(cast<tvecnode>(p)->right)) {
      p = cast<tvecnode>(p)->left.get();
    } else {
      return p;
    }
  }
}

// Whether the counter is legal; the symbol that gets the loop-counter mark.
tabstractvarsym* check_counter(tnode* base, tsym* firstfield) {
  // Null means that no variable is to be marked. That is so after an error and also for a legal
  // counter in the TP and MacPas modes, so the caller must not take null as a sign of failure.
  auto* ld = dyn_cast<tloadnode>(base);
  if (!ld) {
    messagepos(base->fileinfo, type_e_illegalcountervariable);
    return nullptr;
  }
  tsym* sym = ld->symtableentry;
  // A static, local or parameter variable.
  auto* v = dyn_cast<tabstractnormalvarsym>(sym);
  if (!v) {
    messagepos(base->fileinfo, type_e_illegalcountervariable);
    return nullptr;
  }
  const bool global = sym->typ == staticvarsym && v->owner &&
                      (v->owner->kind == global_table || v->owner->kind == static_table);
  // A variable of an enclosing routine is in neither of these tables and is refused as a counter,
  // though it is visible here.
  const bool own_local = current_procinfo && current_procinfo->procdef &&
                         (v->owner == current_procinfo->procdef->local_table ||
                          v->owner == current_procinfo->procdef->param_table.get());
  const bool typed_const = v->varoptions.contains(vo_is_typed_const);
  // A parameter may count only when passed by value, a thread variable may not count at all, and a
  // typed constant may in TP mode alone.
  if ((!global && !own_local) || (sym->typ == paravarsym && v->varspez != vs_value) ||
      v->varoptions.contains(vo_is_thread_var) || (typed_const && !mode(m_tp))) {
    messagepos(base->fileinfo, type_e_illegalcountervariable);
    return nullptr;
  }
  if (mode(m_tp) || mode(m_macpas)) return nullptr;
  if (auto* field = dyn_cast_or_null<tfieldvarsym>(firstfield)) return field;
  return v;
}

void fit_bound(tnodeptr& bound, tdef* vardef) {
  // Only constants have a value to adapt now. A bound that carries the generic parameter flag is
  // left alone, and after a type error there is no range to fit to.
  if (vardef == generrordef.get() || !isa<tordconstnode>(bound) || bound->flags.contains(nf_generic_para))
    return;
  adaptrange(vardef, cast<tordconstnode>(bound)->value, false, false, true);
}

// for loopvar in collection do body: the variable is marked as a loop
// counter while the body is read, then the loop is expanded by the kind of
// the collection.
tnodeptr for_in_statement(tnodeptr loopvar) {
  consume(tok_op_in);
  tsym* firstfield = nullptr;
  tnode* base = loop_variable_base(loopvar.get(), firstfield);
  tabstractvarsym* marked = nullptr;
  // A static, local or parameter variable.
  if (auto* ld = dyn_cast<tloadnode>(base)) marked = dyn_cast<tabstractnormalvarsym>(ld->symtableentry);
  tnodeptr collection;
  {
    // Brackets may be an array here, as in arguments; the expansion makes a
    // set of them when the loop variable is ordinal.
    tsaved<bool> saved(in_args, in_args || token == tok_lbracket);
    collection = comp_expr(allow_equal);
  }
  consume(tok_kw_do);
  typecheckpass(collection);
  maybe_call_procvar(collection, true);
  typecheckpass(loopvar);
  set_varstate(loopvar.get(), vs_written, {});
  set_varstate(loopvar.get(), vs_read, {vuf_needs_value});
  tnodeptr body = read_counted_loop_body(marked);
  // The test waits until the body has been read, so that the parser stands after the whole
  // statement even when the collection or the variable has an error.
  if (collection->resultdef->typ == errordef || !loopvar->resultdef || loopvar->resultdef->typ == errordef)
    return cerrornode.create();
  // The variable and the body are handed over, but the collection is only lent: it is freed when
  // this function returns.
  return create_for_in_loop(std::move(loopvar), std::move(body), collection.get());
}

// Reads both forms of FOR; the token after the variable decides which. In the counted form the
// counter is checked before the bounds are read, and the body is read last, with the counter
// marked and both bounds and the variable already type-checked.
tnodeptr for_statement() {
  consume(tok_kw_for);
  // Only a factor is read. A full expression would take "x in s" as a set membership test and
  // swallow the IN that tells the two forms apart.
  tnodeptr loopvar = factor(false, {});
  valid_for_loopvar(loopvar.get(), true);
  if (token == tok_op_in) return for_in_statement(std::move(loopvar));
  if (token != tok_assign) {
    // The token is known to differ, so this call serves to report the missing assignment sign.
    consume(tok_assign);
    return cerrornode.create();
  }
  tdef* vardef = loopvar->resultdef;
  if (vardef && !is_ordinal(vardef) && vardef->typ != undefineddef) {
    messagepos(loopvar->fileinfo, type_e_ordinalexpression);
    // The error type keeps the parse going and makes fit_bound return at once, so the bounds cause
    // no further range messages.
    vardef = generrordef.get();
  }
  tsym* firstfield = nullptr;
  tnode* base = loop_variable_base(loopvar.get(), firstfield);
  tabstractvarsym* marked = check_counter(base, firstfield);
  consume(tok_assign);
  tnodeptr start = comp_expr(allow_equal);
  const bool backward = try_to_consume(tok_kw_downto);
  if (!backward) consume(tok_kw_to);
  tnodeptr finish = comp_expr(allow_equal);
  consume(tok_kw_do);
  if (vardef && !for_bounds_unchecked(start.get(), finish.get(), backward)) {
    fit_bound(start, vardef);
    fit_bound(finish, vardef);
  }
  // The bounds are read; the variable is set before the body reads it.
  typecheckpass(start);
  set_varstate(start.get(), vs_read, {vuf_needs_value});
  typecheckpass(finish);
  set_varstate(finish.get(), vs_read, {vuf_needs_value});
  typecheckpass(loopvar);
  set_varstate(loopvar.get(), vs_written, {});
  set_varstate(loopvar.get(), vs_read, {vuf_needs_value});
  tnodeptr body = read_counted_loop_body(marked);
  auto node = cfornode.create(std::move(loopvar), std::move(start), std::move(finish), std::move(body), backward);
  if (mode(m_zrk) || mode(m_objzrk) || mode(m_delphi)) node->loopflags.include(lf_loopvar_free_after);
  return node;
}

// ---------------------------------------------------------------------------
// goto, raise and the statements of other subsystems

tnodeptr goto_statement() {
  if (!current_settings.module_switches.contains(ms_support_goto)) message(sym_e_gotolabelnotsupporteduse);
  consume(tok_kw_goto);
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (token == tok_id) {
    consume_sym(sym, st);
  } else if (token == tok_ordconst) {
    // The text is copied before the token is consumed, since reading on replaces pattern.
    std::string name = pattern;
    // In the ISO modes a numeric label counts by its value: 007 becomes 7 and 000 becomes 0.
    // numeric_label makes the same name from the constant's value, so a goto and its label meet.
    // In other modes the digits are used as written.
    if (mode(m_iso) || mode(m_extendedpascal)) {
      const size_t nz = name.find_first_not_of('0');
      name = nz == std::string::npos ? "0" : name.substr(nz);
    }
    if (!searchsym(name, sym, st)) {
      identifier_not_found(name);
      // The error symbol leads to the quiet return below, without a second message that it is no
      // label.
      sym = generrorsym.get();
    }
    consume(tok_ordconst);
  } else {
    message(sym_e_labelnotfound);
    return cerrornode.create();
  }
  if (sym->typ != labelsym) {
    if (sym->typ != errorsym) message(sym_e_identifierisntlabel);
    return cerrornode.create();
  }
  auto* l = cast<tlabelsym>(sym);
  if (current_procinfo && l->owner && l->owner != current_procinfo->procdef->local_table) {
    if (!mode(m_nonlocalgoto)) message(parser_e_gotostatementsnotallowed);
    // The frame of the label's routine is kept for the jump back.
    if (current_procinfo->procdef->parast_level() > 2 && l->owner->level >= 2)
      current_procinfo->set_needs_parentfp(l->owner->level);
  }
  l->used = true;
  return cgotonode.create(l);
}

// Reads RAISE with an optional object, an address after AT and a frame after a comma; a frame is
// possible only after an address. Parts that are not given stay null. RAISE alone raises the
// current exception again and depends on block_type, which try_statement sets to bt_except for
// handlers.
tnodeptr raise_statement() {
  consume(tok_kw_raise);
  tnodeptr object;
  tnodeptr address;
  tnodeptr frame;
  if (!at_statement_end()) {
    object = comp_expr(allow_equal);
    if (try_to_consume(tok_kw_at)) {
      address = comp_expr(allow_equal);
      if (try_to_consume(tok_comma)) frame = comp_expr(allow_equal);
    }
  } else if (block_type != bt_except) {
    message(parser_e_reraiseisntpossiblethere);
  }
  return craisenode.create(std::move(object), std::move(address), std::move(frame));
}

// ---------------------------------------------------------------------------
// with

namespace {

// A type still unknown is accepted only while a generic is parsed; the members can then not be
// checked yet.
bool is_with_type(const tdef* d) {
  switch (d->typ) {
    case recorddef:
    case objectdef:
    case classrefdef: return true;
    case undefineddef: return parse_generic;
    default: return false;
  }
}

// The expression is used directly when it denotes a variable of this
// routine or a global variable, reached through conversions that keep the
// value and constant indexes.
bool with_expression_is_simple(const tnode* p) {
  for (;;) {
    if (const auto* tc = dyn_cast<ttypeconvnode>(p); tc && tc->convtype == tc_equal) {
      p = tc->left.get();
    } else if (const auto* v = dyn_cast<tvecnode>(p); v && isa<tordconstnode>(v->right)) {
      // The reference is copied into each member table, so it must mean the same variable
      // throughout the body. That holds for a[3] but not for a[i], whose index the body could
      // change; a[i] is therefore evaluated once into a temporary.
      p = v->left.get();
    } else {
      break;
    }
  }
  const auto* ld = dyn_cast<tloadnode>(p);
  if (!ld) return false;
  const tsym* sym = ld->symtableentry;
  const TSymtable* st = sym->owner;
  if (!st) return false;
  const TSymtable* local = current_procinfo ? current_procinfo->procdef->local_table : nullptr;
  const TSymtable* para = current_procinfo ? current_procinfo->procdef->param_table.get() : nullptr;
  const bool ours = st == local || st == para || st->kind == global_table || st->kind == static_table;
  if (!ours) return false;
  return !(mode(m_macpas) && is_class(p->resultdef));
}

// The member tables pushed for a type, searched last pushed first: the
// ancestors of an object type from the root down, then the type itself.
void push_with_tables(tdef* def, const tnode* ref, std::vector<std::unique_ptr<twithsymtable>>& tables) {
  const auto push = [&](tabstractrecorddef* rd) {
    // Each table gets its own copy of the reference. The vector owns the tables and the symbol
    // table stack merely points to them, so they must outlive their time on the stack.
    auto t = std::make_unique<twithsymtable>(rd, const_cast<TJXHashObjectList*>(&rd->symtable->symlist()),
                                             ref->getcopy());
    symtablestack->push(t.get());
    tables.push_back(std::move(t));
  };
  if (auto* cr = dyn_cast<tclassrefdef>(def)) def = cr->pointeddef;
  switch (def->typ) {
    case recorddef: push(cast<trecorddef>(def)); break;
    case objectdef: {
      std::vector<tobjectdef*> chain;
      for (auto* o = cast<tobjectdef>(def); o; o = o->parent) chain.push_back(o);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) push(*it);
      break;
    }
    case undefineddef: {
      if (!current_procinfo || !current_procinfo->procdef->defoptions.contains(df_generic))
        internalerror(2012122802);
      auto t = std::make_unique<twithsymtable>(def, nullptr, ref->getcopy());
      symtablestack->push(t.get());
      tables.push_back(std::move(t));
      break;
    }
    default: internalerror(200601271);
  }
}

tnodeptr read_with_statement();

// The statement after the with-expressions.
tnodeptr with_body() {
  // "with a, b do s" is read as "with a do with b do s". The recursion runs while the tables of a
  // are pushed, so b may be a member of a.
  if (try_to_consume(tok_comma)) return read_with_statement();
  consume(tok_kw_do);
  if (token == tok_semicolon) return cnothingnode.create();
  return read_statement();
}

// Reads one expression, makes its members visible and reads the rest of the statement through
// with_body. A simple expression serves as the reference itself and the body is returned alone.
// Otherwise the result is a block that creates the temporaries, runs the body and deletes them
// again.
tnodeptr read_with_statement() {
  tnodeptr p = comp_expr(allow_equal);
  typecheckpass(p);
  if (p->nodetype == vecn && p->flags.contains(nf_memseg)) message(parser_e_cannotusedvariables);
  maybe_call_procvar(p, true);
  if (!is_with_type(p->resultdef)) {
    // An error type has been reported before, so it gets no second message. The rest of the
    // statement is read without member tables and its body dropped.
    if (p->resultdef->typ != errordef) message1(parser_e_expressiontypemustclass, p->resultdef->Typename());
    p.reset();
    if (try_to_consume(tok_comma)) return read_with_statement();
    consume(tok_kw_do);
    if (token != tok_semicolon) read_statement();
    return cnothingnode.create();
  }
  tnodeptr block;
  tstatementnode* last = nullptr;
  ttempcreatenode* valuetemp = nullptr;
  ttempcreatenode* reftemp = nullptr;
  tnodeptr ref;
  if (with_expression_is_simple(p.get())) {
    ref = std::move(p);
  } else {
    block = internalstatements(last);
    tdef* def = p->resultdef;
    // A value without an address, such as a function result, is first stored in a temporary of its
    // own, so that the code below can take an address.
    if (!valid_for_addr(p.get(), false)) {
      auto t = ctempcreatenode.create(def, def->size(), tt_persistent, true);
      valuetemp = t.get();
      addstatement(last, std::move(t));
      addstatement(last, cassignmentnode.create(ctemprefnode.create(valuetemp), std::move(p)));
      p = ctemprefnode.create(valuetemp);
    }
    // Class instances and class references are pointers already, so their value is kept. For a
    // record or an object the temporary holds its typed address, and the reference is a
    // dereference of it; changes in the body thus reach the original variable.
    const bool byvalue = is_implicit_pointer_object_type(def) || def->typ == classrefdef;
    tdef* tempdef = byvalue ? def : tpointerdef::getreusable(def);
    auto t = ctempcreatenode.create_withnode(tempdef, voidpointertype->size(), tt_persistent, true, p.get());
    reftemp = t.get();
    addstatement(last, std::move(t));
    tnodeptr value;
    if (byvalue) {
      value = std::move(p);
    } else {
      auto a = caddrnode.create_internal(std::move(p));
      a->addrnodeflags.include(anf_typedaddr);
      value = std::move(a);
    }
    addstatement(last, cassignmentnode.create(ctemprefnode.create(reftemp), std::move(value)));
    ref = ctemprefnode.create(reftemp);
    if (!byvalue) ref = cderefnode.create(std::move(ref));
    ref->fileinfo = {};
    // push_with_tables chooses the members by the reference's result type, which the new nodes get
    // only here.
    typecheckpass(ref);
  }
  std::vector<std::unique_ptr<twithsymtable>> tables;
  push_with_tables(ref->resultdef, ref.get(), tables);
  tnodeptr body = with_body();
  // The tables are popped in reverse order of pushing, and before the vector frees them.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) symtablestack->pop(it->get());
  tables.clear();
  if (!block) return body;
  addstatement(last, std::move(body));
  // The reference goes first, as it may point into the value temporary deleted after it.
  addstatement(last, ctempdeletenode.create(reftemp));
  if (valuetemp) addstatement(last, ctempdeletenode.create(valuetemp));
  return block;
}

tnodeptr with_statement() {
  consume(tok_kw_with);
  return read_with_statement();
}

// ---------------------------------------------------------------------------
// try

// The statements of a try part, separated by ';', up to FINALLY, EXCEPT or
// END (not consumed).
tnodeptr try_part_statements() {
  return statements_until(
      [] { return token == tok_kw_finally || token == tok_kw_except || token == tok_kw_end; });
}

// The next number of a protected, except or finally part.
void new_exceptblock() {
  // The counter only goes up, while try_statement restores current_exceptblock. A part read after
  // a nested TRY thus cannot receive a number already given out here.
  ++exceptblockcounter;
  current_exceptblock = exceptblockcounter;
}

// The class an on handler names: after `:` a type, otherwise the
// identifier already read (name), which may be a unit qualifier.
tdef* on_handler_class(const std::string& name, const std::string& orgname, tsym* sym, TSymtable* st,
                       const tfileposinfo& pos, bool named) {
  // A failure is reported here and gives the error type, which on_handlers recognises. The
  // position is passed in because the scanner has already moved past the name.
  tdef* def = nullptr;
  if (named) {
    single_type(def, {});
  } else {
    ttoken tokentoconsume = tok_id;
    // The name may turn out to be a unit; then the symbol after the dot replaces sym, and its
    // token is still to be consumed.
    const bool qualified = try_consume_unitsym_no_specialize(sym, st, tokentoconsume, {}, name);
    if (qualified && sym) consume(tokentoconsume);
    if (!sym) {
      identifier_not_found(orgname, pos);
      return generrordef.get();
    }
    auto* ts = dyn_cast<ttypesym>(sym);
    if (!ts || !ts->typedef_) {
      if (sym->typ != errorsym) messagepos(pos, type_e_typeidentifierexpected);
      return generrordef.get();
    }
    def = ts->typedef_;
  }
  if (def->typ != errordef && !is_class(def) && !is_javaclass(def)) {
    messagepos1(pos, type_e_classtypeexpectedgot, def->Typename());
    def = generrordef.get();
  }
  return def;
}

// `on [E:] T do statement` handlers separated by ';', then `else` with the
// statements for every other exception, then END.
tnodeptr on_handlers(tnodeptr& elsepart) {
  tnodeptr first;
  tonnode* lastnode = nullptr;
  for (;;) {
    consume(tok_id);  // ON
    std::string name, orgname;
    tdef* def = generrordef.get();
    tsymtableref<TSymtable> table(new tstt_exceptsymtable());
    bool pushed = false;
    // The handler's table takes the level of its surroundings. define_label compares the level of
    // the top table with that of the label's table, so a new level would make a label in a handler
    // look like one of another routine.
    table->level = symtablestack->top() ? symtablestack->top()->level : 0;
    if (token == tok_id) {
      name = pattern;
      orgname = orgpattern;
      const tfileposinfo pos = current_tokenpos;
      tsym* sym = nullptr;
      TSymtable* st = nullptr;
      searchsym(name, sym, st);
      consume(tok_id);
      const bool named = try_to_consume(tok_colon);
      def = on_handler_class(name, orgname, sym, st, pos, named);
      // The symbol is added after the class has been looked up, so that the exception variable
      // cannot hide the name of its own class. Without a variable the symbol gets a name that
      // source text cannot spell.
      table->insert(clocalvarsym.create(named ? orgname : "$exceptsym", vs_value, def, tvaroptions{}));
      symtablestack->push(table.get());
      pushed = true;
    } else {
      consume(tok_id);
    }
    consume(tok_kw_do);
    tnodeptr statement = read_statement();
    if (pushed) symtablestack->pop(table.get());
    tnodeptr handler;
    if (def->typ == errordef) {
      // The statement is freed first, while the table whose symbols it may use still exists.
      statement.reset();
      handler = cerrornode.create();
    } else {
      auto on = connode.create(nullptr, std::move(statement));
      on->excepttype = def;
      // The node takes over the table, as the variable is needed for as long as the handler is.
      on->excepTSymtable = table.release();
      handler = std::move(on);
    }
    // Handlers are linked through left in source order. An error node is no tonnode and is
    // dropped, so first can be null even though handlers were read.
    if (auto* h = dyn_cast<tonnode>(handler)) {
      if (lastnode)
        lastnode->left = std::move(handler);
      else
        first = std::move(handler);
      lastnode = h;
    }
    if (!try_to_consume(tok_semicolon)) break;
    consume_emptystats();
    if (token == tok_kw_end || token == tok_kw_else) break;
    // Anything but another ON ends the handlers, and the consume of END below reports it.
    if (!(token == tok_id && idtoken == tok_kw_on)) break;
  }
  if (try_to_consume(tok_kw_else)) {
    elsepart = statement_list_until(tok_kw_end);
  } else {
    consume(tok_kw_end);
  }
  return first;
}

// Reads the protected part and then either a FINALLY or an EXCEPT part, each under an exception
// block number of its own. The old block number and block type are restored at the end, so that a
// handler around this statement can go on as before.
tnodeptr try_statement() {
  consume(tok_kw_try);
  const tfileposinfo filepos = current_filepos;
  const int32_t oldexceptblock = current_exceptblock;
  const tblock_type oldblock_type = block_type;
  new_exceptblock();
  // A protected part inside a handler is ordinary code again, so RAISE without an operand is
  // refused there. The type also stays in force for a FINALLY part.
  block_type = bt_body;
  tnodeptr protectedpart = try_part_statements();
  tnodeptr result;
  if (try_to_consume(tok_kw_finally)) {
    new_exceptblock();
    tnodeptr finallypart = statement_list_until(tok_kw_end);
    result = ctryfinallynode.create(std::move(protectedpart), std::move(finallypart));
    result->fileinfo = filepos;
  } else {
    consume(tok_kw_except);
    block_type = bt_except;
    new_exceptblock();
    tnodeptr handlers;
    tnodeptr elsepart;
    // ON is an identifier to the scanner and is known by idtoken. Without it the whole part is one
    // list for every exception and is passed as the ELSE part.
    if (token == tok_id && idtoken == tok_kw_on)
      handlers = on_handlers(elsepart);
    else
      elsepart = statement_list_until(tok_kw_end);
    result = ctryexceptnode.create(std::move(protectedpart), std::move(handlers), std::move(elsepart));
  }
  block_type = oldblock_type;
  current_exceptblock = oldexceptblock;
  return result;
}

}  // namespace

tnodeptr fail_statement() {
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  // Only instances of classes and objects can be given up; a record's
  // constructor fills a value that always exists.
  const bool allowed = pd && pd->routine_kind == potype_constructor && (is_class(pd->struct_) || is_object(pd->struct_));
  if (!allowed) message(parser_e_failusedconstructorsonly);
  // A keyword only inside constructors (the scanner gives an identifier).
  consume(token);
  // The word has been consumed even after the error, so the parser moves on.
  if (!allowed) return cnothingnode.create();
  return cnodeutils->call_fail_node(pd);
}

tnodeptr begin_statement() { return statement_block(tok_kw_begin); }

// The node kinds that may stand as a statement. Error and nothing nodes belong here because their
// cause has already been reported, for instance by numeric_label for an undefined label.
bool is_statement_kind(tnodetype t) {
  switch (t) {
    case assignn:
    case calln:
    case inlinen:
    case errorn:
    case blockn:
    case ifn:
    case breakn:
    case continuen:
    case exitn:
    case labeln:
    case goton:
    case nothingn: return true;
    default: return false;
  }
}

// A numeric label definition `10:`.
tnodeptr numeric_label(tnodeptr p, const std::string& text) {
  std::string name = text;
  if (mode(m_iso) || mode(m_extendedpascal))
    name = tostr(static_cast<int64_t>(cast<tordconstnode>(p)->value.svalue()));
  p.reset();
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (!searchsym(name, sym, st) || sym->typ != labelsym) {
    message1(sym_e_labelusednotdefined, name);
    return cnothingnode.create();
  }
  return define_label(cast<tlabelsym>(sym));
}

// A constructor called through an instance of an object type (obj.Init,
// inherited Create): a statement even without extended syntax.
bool constructor_through_instance(const tcallnode& call) {
  const tnode* mp = call.methodpointer.get();
  return call.calldef->routine_kind == potype_constructor && mp && mp->nodetype != typen && mp->resultdef &&
         mp->resultdef->typ == objectdef;
}

// An expression used as a statement: assignments, calls, labels.
tnodeptr expression_statement() {
  tnodeptr p = expr(false);
  // The digits are copied before the colon is consumed, because reading on may change pattern.
  const std::string text = pattern.substr(0, 127);
  if (p->nodetype == ordconstn && try_to_consume(tok_colon)) p = numeric_label(std::move(p), text);
  if (auto* l = dyn_cast<tlabelnode>(p)) {
    if (!at_statement_end()) {
      // The statement after a label becomes the label node's child, so "L: x := 1" counts as one
      // statement to the caller.
      l->left = read_statement();
    } else {
      l->left = cnothingnode.create();
    }
    l->labsym->code = l;
    typecheckpass(l->left);
  }
  // A routine variable standing alone is called.
  switch (p->nodetype) {
    case loadn:
    case subscriptn:
    case derefn:
    case typeconvn:
    case vecn: maybe_call_procvar(p, false); break;
    default: break;
  }
  if (!is_statement_kind(p->nodetype) ||
      (p->nodetype == inlinen && p->resultdef && !is_void(p->resultdef))) {
    message(parser_e_illegalexpression);
  }
  if (!p->resultdef) typecheckpass(p);
  if (auto* call = dyn_cast<tcallnode>(p)) {
    // A call standing as a statement drops its result. Without extended syntax, dropping the
    // result of a function is an error.
    call->callflags.exclude(cf_result_used);
    if (!current_settings.module_switches.contains(ms_extended_syntax) && call->calldef &&
        call->calldef->result_def && !is_void(call->calldef->result_def) && !constructor_through_instance(*call)) {
      message(parser_e_illegalexpression);
    }
  }
  return p;
}

using tstatementreader = tnodeptr (*)();

struct tstatementrow {
  ttoken tok;
  tstatementreader read;
};

// The order of the rows has no effect, as they are looked up by token. A token without a row keeps
// the null entry of the array, and read_statement then tries an expression.
constexpr tstatementrow statement_rows[] = {
    {tok_kw_if, if_statement},         {tok_kw_for, for_statement},
    {tok_kw_case, case_statement},     {tok_kw_goto, goto_statement},
    {tok_kw_begin, begin_statement},   {tok_kw_raise, raise_statement},
    {tok_kw_while, while_statement},   {tok_kw_repeat, repeat_statement},
    {tok_kw_with, with_statement},     {tok_kw_try, try_statement},
    {tok_kw_asm, asm_statement},  {tok_kw_fail, fail_statement},
};

// The rows by token, for a lookup without a search per statement.
constexpr std::array<tstatementreader, tok_count> statement_readers = [] {
  std::array<tstatementreader, tok_count> t{};
  for (const tstatementrow& r : statement_rows) t[r.tok] = r.read;
  return t;
}();

tstatementreader find_statement(ttoken t) {
  return static_cast<size_t>(t) < statement_readers.size() ? statement_readers[t] : nullptr;
}

}  // namespace

// Marks the label as defined and gives its node, still without a statement; expression_statement
// adds that. A second definition is reported, but a node is made all the same.
tnodeptr define_label(tlabelsym* l) {
  if (l->defined) message(sym_e_labelalreadydefined);
  // A label of another nesting level is a target of non-local gotos.
  if (l->owner && symtablestack->top()->level != l->owner->level && current_procinfo) {
    current_procinfo->flags.include(pi_has_interproclabel);
    const tproctypeoption kind = current_procinfo->procdef->routine_kind;
    if (kind == potype_unit_init || kind == potype_unit_final) message(sym_e_gotosintoinitialization);
  }
  l->defined = true;
  return clabelnode.create(nullptr, l);
}

// Reads one statement and leaves the token after it for the caller. Except at the end of the
// source, the result is a type-checked node that is not null; an empty statement gives a nothing
// node and consumes no token.
tnodeptr read_statement() {
  // Nested statements are nested calls of this function, so deeply nested source uses up the
  // stack.
  check_stack();
  const tfileposinfo filepos = current_tokenpos;
  tnodeptr p;
  if (token == tok_plus) {
    message(parser_e_parsersyntaxerror);
    // The sign is consumed so that the caller's loop makes progress after the error.
    consume(tok_plus);
    p = cnothingnode.create();
  } else if (token == tok_semicolon || token == tok_kw_end || token == tok_kw_else || token == tok_kw_until) {
    p = cnothingnode.create();
  } else if (token == tok_eof) {
    message(scan_f_unexpectedendfile);
    return nullptr;
  } else if (token == tok_id && idtoken == tok_kw_fail && current_procinfo &&
             current_procinfo->procdef->routine_kind == potype_constructor) {
    p = fail_statement();
  } else if (tstatementreader read = find_statement(token)) {
    if (token == tok_kw_asm && parse_generic) message(parser_e_assemblerblocksnot);
    p = read();
  } else {
    p = expression_statement();
  }
  if (!p) p = cerrornode.create();
  typecheckpass(p);
  // The position is set last, since the type check may put another node in p. It is that of the
  // statement's first token.
  p->fileinfo = filepos;
  return p;
}

// Reads the statements between the start token and END. Unlike statements_until, it reports a
// missing semicolon through consume and then continues with the next statement.
tnodeptr statement_block(ttoken starttoken) {
  const tfileposinfo filepos = current_tokenpos;
  consume(starttoken);
  tstatementnode* last = nullptr;
  tnodeptr first;
  while (token != tok_kw_end && token != tok_kw_finalization) {
    auto s = cstatementnode.create(read_statement(), nullptr);
    tstatementnode* sp = s.get();
    if (last)
      last->right = std::move(s);
    else
      first = std::move(s);
    last = sp;
    // No semicolon is needed before the end: both "begin a end" and "begin a; end" are accepted.
    if (token == tok_kw_end || token == tok_kw_finalization) break;
    consume(tok_semicolon);
    consume_emptystats();
  }
  // FINALIZATION after an initialization part is left for the caller, which has to read that part
  // next. In other cases END is required.
  if (!(starttoken == tok_kw_initialization && token == tok_kw_finalization)) consume(tok_kw_end);
  tnodeptr block = cblocknode.create(std::move(first));
  block->fileinfo = filepos;
  return block;
}

// Hands the block's text to the reader of the selected assembler mode, wraps the resulting list in
// markers and reads the optional register list after the block. The result is not type-checked
// here; read_statement and assembler_block do that.
tnodeptr asm_statement() {
  inside_asm_statement = true;
  const auto& info = asmmodeinfos[current_settings.asmmode];
  if (!info || !info->casmreader) message(parser_f_selectedassemblerreader);
  const tfileposinfo filepos = current_tokenpos;
  std::unique_ptr<TAsmList> list;
  {
    std::unique_ptr<tbaseasmreader> reader = info->casmreader();
    list = reader->assemble();
  }
  if (!list->empty()) {
    list->insert(new tai_marker(mark_AsmBlockStart));
    list->concat(new tai_marker(mark_AsmBlockEnd));
  }
  if (current_procinfo) current_procinfo->flags.include(pi_has_assembler_block);
  // The reader took the block's text from the scanner; the token after
  // the block follows.
  consume(tok_kw_asm);
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  const bool pure = pd && pd->routine_options.contains(po_assembler);
  // An assembler routine counts as having its registers given. A list written there is still
  // parsed, but it is ignored with a warning.
  bool regsgiven = pure;
  if (token == tok_lbracket) {
    consume(tok_lbracket);
    if (token != tok_rbracket && pure) message(parser_w_registerlistignoredpure);
    std::vector<TRegister> regs;
    while (token == tok_strconst || token == tok_charconst) {
      const TRegister r = std_regnum_search(lower(cstringpattern));
      if (r == REG_NONE)
        message(asmr_e_invalidregistername);
      else if (!pure)
        regs.push_back(r);
      consume(token);
      if (token != tok_comma) break;
      consume(tok_comma);
    }
    // The registers named are changed by the block: the allocator saves
    // the callee-saved ones and keeps variables out of them.
    for (auto it = regs.rbegin(); it != regs.rend(); ++it) {
      list->insert(tai_regalloc::markused(*it));
      list->insert(tai_regalloc::alloc(*it, nullptr));
    }
    for (TRegister r : regs) list->concat(tai_regalloc::dealloc(r, nullptr));
    // An empty list counts too: "[]" says that no registers are changed, which differs from giving
    // no list.
    regsgiven = true;
    consume(tok_rbracket);
  }
  auto node = casmnode.create(std::move(list));
  node->regsgiven = regsgiven;
  node->fileinfo = filepos;
  inside_asm_statement = false;
  return node;
}

namespace {

// In an assembler function its name means the function (a call of
// itself), not its result.
void hide_result_alias(tprocdef* pd) {
  // A function without a result, or a routine without a symbol or local table, has no alias to
  // hide. The alias is renamed and not removed, so its symbol remains in the table.
  if (!pd || !pd->procsym || is_void(pd->result_def) || !pd->local_table) return;
  auto* alias = dyn_cast_or_null<tabsolutevarsym>(find_sym(pd->local_table, pd->procsym->getname()));
  if (alias) alias->setrealname("$hiddenresult");
}

// An assembler routine with no parameters or locals, whose result (used
// at most once) stays in its register, addresses no frame of its own: the
// stack pointer stands for the frame register.
void maybe_leave_out_asm_frame(tprocdef* pd) {
  if (!pd || !pd->routine_options.contains(po_assembler) || !current_procinfo) return;
  // Parameters and locals are counted together, and one of either is enough to keep the frame.
  // Methods, generics and functions whose result is returned through a parameter keep it too.
  int32_t locals = pd->param_table ? pd->param_table->count_locals() : 0;
  if (auto* lt = dyn_cast_or_null<tabstractlocalsymtable>(pd->local_table); lt && lt->kind == local_table)
    locals += lt->count_locals();
  const bool method = pd->owner && (pd->owner->kind == object_table || pd->owner->kind == record_table);
  const auto* res = dyn_cast_or_null<tabstractvarsym>(pd->funcret_sym);
  const bool result_in_param = paramanager && paramanager->ret_in_param(pd->result_def, pd);
  if (locals == 0 && !method && (!res || res->refs <= 1) && !pd->is_generic() && !result_in_param)
    current_procinfo->frame_register = NR_SP;
}

}  // namespace

// Reads the body of a routine written wholly in assembler. The alias has to be hidden and the
// routine marked before the block is read, because asm_statement looks at the mark; the frame is
// decided afterwards, when the uses of the result have been counted.
tnodeptr assembler_block() {
  if (parse_generic) message(parser_e_assemblerblocksnot);
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  hide_result_alias(pd);
  // ASM is checked but not consumed, as asm_statement consumes it after the reader has taken the
  // text.
  if (token != tok_kw_asm) consume(tok_kw_asm);
  if (pd) pd->routine_options.include(po_assembler);
  tnodeptr p = asm_statement();
  typecheckpass(p);
  maybe_leave_out_asm_frame(pd);
  // The block sets the result in its register: no warning that it is not.
  if (pd && pd->local_table)
    for (tsym* s : items<tsym>(pd->local_table->symbols))
      if (auto* vs = dyn_cast<tabstractvarsym>(s); vs && vs->varoptions.contains(vo_is_funcret))
        vs->varstate = vs_initialised;
  return cblocknode.create(cstatementnode.create(std::move(p), nullptr));
}

}  // namespace zrk
