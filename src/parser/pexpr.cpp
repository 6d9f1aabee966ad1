#include "parser/pexpr.h"
#include "parser/pdecobj.h"

#include <algorithm>
#include <array>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/ndisp.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nobjc.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pgenutil.h"
#include "parser/pdecl.h"
#include "parser/pinline.h"
#include "parser/pstatmnt.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// Where the name of the built-in routine being read stood.
tfileposinfo sysroutine_pos;

tnodeptr error_node() { return cerrornode.create(); }

// The node in the place type-checked unless it has a type already.
void typecheck_untyped(tnodeptr& p) {
  if (p && !p->resultdef) typecheckpass(p);
}

// ---------------------------------------------------------------------------
// Binary operators

enum class topbuild : uint8_t { add, moddiv, shlshr, in, is, as };

struct toperatorrow {
  ttoken tok;
  tnodetype kind;
  topbuild build;
  bool short_bool;
};

constexpr toperatorrow operator_rows[] = {
    {tok_equal, equaln, topbuild::add, false},      {tok_unequal, unequaln, topbuild::add, false},
    {tok_lt, ltn, topbuild::add, false},            {tok_gt, gtn, topbuild::add, false},
    {tok_lte, lten, topbuild::add, false},          {tok_gte, gten, topbuild::add, false},
    {tok_op_in, inn, topbuild::in, false},          {tok_op_is, isn, topbuild::is, false},
    {tok_plus, addn, topbuild::add, false},         {tok_minus, subn, topbuild::add, false},
    {tok_op_or, orn, topbuild::add, false},         {tok_pipe, orn, topbuild::add, true},
    {tok_op_xor, xorn, topbuild::add, false},       {tok_star, muln, topbuild::add, false},
    {tok_slash, slashn, topbuild::add, false},      {tok_symdif, symdifn, topbuild::add, false},
    {tok_op_div, divn, topbuild::moddiv, false},    {tok_op_mod, modn, topbuild::moddiv, false},
    {tok_op_and, andn, topbuild::add, false},       {tok_ampersand, andn, topbuild::add, true},
    {tok_op_shl, shln, topbuild::shlshr, false},    {tok_op_shr, shrn, topbuild::shlshr, false},
    {tok_op_as, asn, topbuild::as, false},          {tok_starstar, starstarn, topbuild::add, false},
};

// The row of each operator token (tokens 0 to 68 are the operators), 0
// for none, else the row's index + 1.
constexpr std::array<uint8_t, 69> operator_row_of = [] {
  std::array<uint8_t, 69> t{};
  for (uint8_t i = 0; i < std::size(operator_rows); ++i)
    if (t[operator_rows[i].tok] == 0) t[operator_rows[i].tok] = static_cast<uint8_t>(i + 1);
  return t;
}();

const toperatorrow* find_operator(ttoken t) {
  if (t >= operator_row_of.size() || operator_row_of[t] == 0) return nullptr;
  return &operator_rows[operator_row_of[t] - 1];
}

tnodeptr build_binary(const toperatorrow& row, tnodeptr l, tnodeptr r) {
  tnodeptr n;
  switch (row.build) {
    case topbuild::add: n = caddnode.create(row.kind, std::move(l), std::move(r)); break;
    case topbuild::moddiv:
      n = cmoddivnode.create(row.kind, std::move(l), std::move(r));
      if (row.kind == modn && mode(m_isomod)) n->flags.include(nf_isomod);
      break;
    case topbuild::shlshr: n = cshlshrnode.create(row.kind, std::move(l), std::move(r)); break;
    case topbuild::in: n = cinnode.create(std::move(l), std::move(r)); break;
    case topbuild::is: n = cisnode.create(std::move(l), std::move(r)); break;
    case topbuild::as: n = casnode.create(std::move(l), std::move(r)); break;
  }
  if (row.short_bool) n->flags.include(nf_short_bool);
  return n;
}

// The operators of every level together.
const ttokenset any_level_operator = [] {
  ttokenset all;
  for (const ttokenset& level : OPERATOR_LEVELS)
    for (int t = 0; t < ttokenset::size; ++t)
      if (level.contains(static_cast<ttoken>(t))) all.include(static_cast<ttoken>(t));
  return all;
}();

bool continues_level(toperator_precedence level, texprflags flags) {
  if (token >= 69 || !OPERATOR_LEVELS[level].contains(token)) return false;
  return token != tok_equal || flags.contains(exf_allow_equal);
}

// ---------------------------------------------------------------------------
// Operator assignments (+= and the like)

tnodeptr build_operator_assignment(tnodetype op, tnodeptr target, tnodeptr value) {
  if (target->flags.contains(nf_isproperty)) message(type_e_variableidentifier);
  const tnode* base = target.get();
  while (base && (base->nodetype == subscriptn || base->nodetype == derefn || base->nodetype == typeconvn ||
                  base->nodetype == vecn))
    base = cast<tunarynode>(base)->left.get();
  if (!base) internalerror(200410121);
  if (base->nodetype != calln) {
    tnodeptr copy = target->getcopy();
    return cassignmentnode.create(std::move(target), caddnode.create(op, std::move(copy), std::move(value)));
  }
  // The target's address is computed once, through a pointer temporary.
  typecheckpass(target);
  tdef* ptrdef = cpointerdef.create(target->resultdef);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(ptrdef, 8, tt_persistent, false);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  addstatement(last, cassignmentnode.create(ctemprefnode.create(t), caddrnode.create(std::move(target))));
  tnodeptr deref1 = cderefnode.create(ctemprefnode.create(t));
  tnodeptr deref2 = cderefnode.create(ctemprefnode.create(t));
  addstatement(last, cassignmentnode.create(std::move(deref1), caddnode.create(op, std::move(deref2), std::move(value))));
  addstatement(last, ctempdeletenode.create(t));
  return block;
}

}  // namespace

namespace {

// The generic that an operand before `<` names in Delphi mode: a
// specialise node's symbol, or the type symbol of a type node.
tsym* find_generic_symbol(const tnode* n) {
  if (!n) return nullptr;
  if (const auto* sn = dyn_cast<tspecializenode>(n)) return sn->specsym;
  const tnode* t = n;
  if (const auto* lv = dyn_cast<tloadvmtaddrnode>(n)) t = lv->left.get();
  if (const auto* tn = dyn_cast_or_null<ttypenode>(t))
    if (tsym* ts = tn->typedef_ ? tn->typedef_->typesym : nullptr)
      if (ts->symoptions.contains(sp_generic_dummy)) return ts;
  if (const auto* ld = dyn_cast<tloadnode>(n)) {
    tsym* s = nullptr;
    TSymtable* st = nullptr;
    if (ld->symtableentry && searchsym_with_symoption(upper(ld->symtableentry->getrealname()), s, st, sp_generic_dummy))
      return s;
  }
  return nullptr;
}

bool is_type_operand(const tnode* n) {
  if (!n) return false;
  if (n->nodetype == typen) return true;
  const auto* lv = dyn_cast<tloadvmtaddrnode>(n);
  return lv && lv->left && lv->left->nodetype == typen;
}

tdef* type_of_operand(const tnode* n) {
  if (const auto* lv = dyn_cast<tloadvmtaddrnode>(n)) return lv->left->resultdef;
  return n->resultdef;
}

// The type symbol of the instance of a generic type that the context gives,
// none after errors.
tsym* specialized_type_sym(tspecializationcontext* context, tdef* gen) {
  tdef* def = generate_specialization_phase2(context, cast<tstoreddef>(gen), false, "");
  return def->typ == errordef ? nullptr : def->typesym;
}

}  // namespace

tnodeptr specialize_in_expression(tnodeptr node, const tfileposinfo& pos, tdef* firsttype, tsym* gensym,
                                  const tfileposinfo& firstpos) {
  tsym* sym = nullptr;
  if (auto* sn = dyn_cast<tspecializenode>(node.get())) sym = sn->specsym;
  if (!sym) sym = find_generic_symbol(node.get());
  if (!sym) sym = gensym;
  const bool getaddr = isa<tspecializenode>(node.get()) && cast<tspecializenode>(node.get())->specflag;
  std::unique_ptr<tspecializationcontext> context;
  const std::string name = sym ? sym->getrealname() : std::string();
  tdef* gen = generate_specialization_phase1(context, nullptr, firsttype, name, firstpos);
  tsym* result = generrorsym.get();
  if (gen->typ != errordef && context) {
    switch (gen->typ) {
      case arraydef:
      case recorddef:
      case objectdef:
      case procvardef:
        if (tsym* ts = specialized_type_sym(context.get(), gen)) result = ts;
        break;
      case procdef:
        if (block_type == bt_body || block_type == bt_except)
          result = context->found_sym;
        else
          messagepos(pos, parser_e_illegalexpression);
        break;
      default: internalerror(2015092702);
    }
  }
  bool again = true;
  tnodeptr p;
  if (auto* ps = dyn_cast<tprocsym>(result)) {
    TSymtable* st = context && context->found_table ? context->found_table : ps->owner;
    const bool wantaddr = getaddr && token != tok_caret && token != tok_lbracket && token != tok_point;
    build_routine_reference(ps, st, nullptr, wantaddr, again, p, tcallnodeflags{}, std::move(context));
  } else if (auto* ts = dyn_cast<ttypesym>(result)) {
    p = build_type_reference(ts->typedef_, getaddr, again, ts, false);
  } else {
    p = error_node();
    again = false;
  }
  if (!p) p = error_node();
  if (!p->resultdef) typecheckpass(p);
  if (again && parse_postfix_chain(p, again, getaddr)) p->fileinfo = pos;
  if (!p) p = error_node();
  return p;
}

tnodeptr parse_operator_level(toperator_precedence level, texprflags flags, tnodeptr factornode) {
  check_stack();
  // The levels from `level` to oppower, each level's operands read at the
  // next one, in one frame: the first operand is read for all of them, then
  // each level, innermost first, takes its operators (a level left is not
  // come back to).  The levels below `level` read with equal allowed.
  texprflags inner = flags;
  inner.include(exf_allow_equal);
  tnodeptr left = factornode ? std::move(factornode) : factor(false, level < oppower ? inner : flags);
  // Most operands are followed by no operator: no level takes one.
  if (token >= 69 || !any_level_operator.contains(token)) return left;
  for (int lv = oppower; lv >= level; --lv) {
    const auto at = static_cast<toperator_precedence>(lv);
    const texprflags atflags = lv == level ? flags : inner;
    while (continues_level(at, atflags)) {
      const ttoken op = token;
      const tfileposinfo oppos = current_tokenpos;
      consume(op);
      tnodeptr right = at == oppower ? factor(false, {})
                                     : parse_operator_level(static_cast<toperator_precedence>(lv + 1), inner,
                                                            nullptr);
      const toperatorrow* row = find_operator(op);
      if (!row) {
        // `^` left after an operand that reads no postfix operators.
        message(parser_e_illegalexpression);
        left = error_node();
        continue;
      }
      if (op == tok_lt && mode(m_delphi)) {
        // `Generic<Type, ...>`: the comparison was the start of a
        // specialisation; what follows it continues the expression.  A
        // generic argument, `Outer<Inner<T>>`, is completed first.
        if (isa<tspecializenode>(right.get()) && generic_open_follows() && find_generic_symbol(left.get()))
          right = specialize_in_expression(std::move(right), current_tokenpos, nullptr, nullptr, tfileposinfo{});
        if (tsym* gensym = find_generic_symbol(left.get()); gensym && is_type_operand(right.get()) &&
                                                               (token == tok_gt || token == tok_comma ||
                                                                token == tok_rsharp)) {
          tdef* firsttype = type_of_operand(right.get());
          check_hints(firsttype->typesym ? firsttype->typesym : gensym,
                      firsttype->typesym ? firsttype->typesym->symoptions : tsymoptions{},
                      firsttype->typesym ? firsttype->typesym->deprecatedmsg : std::optional<std::string>{},
                      left->fileinfo);
          tnodeptr spec = specialize_in_expression(std::move(left), oppos, firsttype, gensym, right->fileinfo);
          return parse_operator_level(level, flags, std::move(spec));
        }
      }
      if ((op == tok_kw_is || op == tok_kw_as) && mode(m_delphi) && generic_open_follows()) {
        if (find_generic_symbol(right.get()))
          right = specialize_in_expression(std::move(right), oppos, nullptr, nullptr, tfileposinfo{});
      }
      left = build_binary(*row, std::move(left), std::move(right));
      left->fileinfo = oppos;
    }
  }
  return left;
}

tnodeptr comp_expr(texprflags flags) {
  tsaved<bool> saved(afterassignment, true);
  tnodeptr p = parse_operator_level(opcompare, flags, nullptr);
  typecheck_untyped(p);
  return p;
}

tnodeptr expr(bool dotypecheck) {
  tsaved<bool> saved(afterassignment);
  tnodeptr left = parse_operator_level(opcompare, allow_equal, nullptr);
  if (dotypecheck) typecheck_untyped(left);
  const tfileposinfo oppos = current_tokenpos;
  const bool had_generic_para = left->flags.contains(nf_generic_para);
  if (token == tok_assign || token == tok_plusassign || token == tok_minusassign || token == tok_starassign ||
      token == tok_slashassign)
    afterassignment = true;
  tnodeptr result;
  auto right_side = [] { return parse_operator_level(opcompare, allow_equal, nullptr); };
  switch (token) {
    case tok_assign: {
      consume(tok_assign);
      // A routine variable on the left: a routine on the right may stand
      // for its address.
      tprocvardef* target = dyn_cast_or_null<tprocvardef>(left->resultdef);
      tsaved<tprocvardef*> savedpv(getprocvardef, target);
      tnodeptr right = right_side();
      if (target) convert_call_to_procvar_load(target, right);
      result = cassignmentnode.create(std::move(left), std::move(right));
      break;
    }
    case tok_pointpoint: {
      consume(tok_pointpoint);
      tnodeptr right = right_side();
      result = crangenode.create(std::move(left), std::move(right));
      break;
    }
    case tok_plusassign:
    case tok_minusassign:
    case tok_starassign:
    case tok_slashassign: {
      constexpr struct {
        ttoken tok;
        tnodetype op;
      } ops[] = {{tok_plusassign, addn}, {tok_minusassign, subn}, {tok_starassign, muln}, {tok_slashassign, slashn}};
      tnodetype op = addn;
      for (const auto& o : ops)
        if (o.tok == token) op = o.op;
      consume(token);
      tnodeptr right = right_side();
      result = build_operator_assignment(op, std::move(left), std::move(right));
      break;
    }
    default: return left;
  }
  if (dotypecheck) typecheck_untyped(result);
  if (had_generic_para) result->flags.include(nf_generic_para);
  result->fileinfo = oppos;
  return result;
}

// ---------------------------------------------------------------------------
// Constant values

Tconstexprint get_intconst() {
  tnodeptr p = comp_expr(allow_equal);
  if (codegenerror) return Tconstexprint(int64_t{0});
  if (isa<tordconstnode>(p) && is_integer(p->resultdef)) return cast<tordconstnode>(p)->value;
  message(parser_e_illegalexpression);
  return Tconstexprint(int64_t{0});
}

std::string get_stringconst() {
  tnodeptr p = comp_expr(allow_equal);
  if (auto* sc = dyn_cast<tstringconstnode>(p)) {
    const std::string& s = sc->strdata;
    std::string text = s.substr(0, s.find('\0'));
    return text.substr(0, 255);
  }
  if (isa<tordconstnode>(p) && is_char(p->resultdef))
    return std::string(1, static_cast<char>(cast<tordconstnode>(p)->value.uvalue));
  message(parser_e_illegalexpression);
  return {};
}

// ---------------------------------------------------------------------------
// Argument lists and string types

tnodeptr parse_paras(bool colon_args, bool named_args, ttoken end_token) {
  if (token == end_token) return nullptr;
  tsaved<bool> saved_args(in_args, true);
  tsaved<bool> saved_named(named_args_allowed, false);
  tnodeptr chain;
  do {
    tnodeptr value;
    tnodeptr name;
    if (named_args && (token == tok_comma || token == end_token)) {
      value = cnothingnode.create();
    } else {
      // `name := value` in a late-bound call: the name as a string
      // constant of its upper-case spelling.
      const bool starts_with_id = named_args && token == tok_id;
      const std::string firstname = pattern;
      named_args_allowed = named_args;
      found_arg_name = false;
      value = comp_expr(allow_equal);
      named_args_allowed = false;
      if (named_args && (found_arg_name || (starts_with_id && token == tok_assign))) {
        name = found_arg_name ? std::move(value) : tnodeptr(cstringconstnode.createstr(firstname));
        found_arg_name = false;
        consume(tok_assign);
        value = comp_expr(allow_equal);
      }
    }
    auto para = ccallparanode.create(std::move(value), std::move(chain));
    if (name) para->third = std::move(name);
    chain = std::move(para);
    if (!colon_args) continue;
    for (int i = 0; i < 2 && try_to_consume(tok_colon); ++i) {
      auto formatted = ccallparanode.create(comp_expr(allow_equal), std::move(chain));
      formatted->paraflags.include(pf_formatted);
      chain = std::move(formatted);
    }
  } while (try_to_consume(tok_comma));
  return chain;
}

void string_dec(tdef*& def, bool allow_typedef) {
  consume(tok_kw_string);
  if (token != tok_lbracket) {
    const bool h = current_settings.localswitches.contains(ls_refcounted_strings);
    if (h && mode(m_unicodestrings))
      def = cunicodestringtype;
    else if (h)
      def = cansistringtype;
    else
      def = cshortstringtype;
    return;
  }
  if (!allow_typedef) message(parser_e_parametersresulttypes);
  consume(tok_lbracket);
  tnodeptr p = comp_expr(allow_equal);
  def = cshortstringtype;
  if (isa<tordconstnode>(p) && is_integer(p->resultdef)) {
    const Tconstexprint& v = cast<tordconstnode>(p)->value;
    int64_t len = v.isnegative() ? -1 : (v.uvalue > 255 ? 256 : static_cast<int64_t>(v.uvalue));
    if (parse_generic && p->flags.contains(nf_generic_para)) len = 255;
    if (len <= 0) {
      message(parser_e_stringlengthmustvalue1);
    } else if (len > 255) {
      message(parser_e_stringlengthmustvalue1);
      def = cstringdef.createshort(255, true);
    } else if (len != 255) {
      def = cstringdef.createshort(static_cast<uint8_t>(len), true);
    }
  } else {
    message(parser_e_illegalexpression);
  }
  consume(tok_rbracket);
}

// ---------------------------------------------------------------------------
// Members, routines and types

namespace {

// For members of records and objects: the instance the member is read
// through when none is written (self inside methods).
bool supply_implicit_self(TSymtable* st, tnodeptr& instance) {
  if (instance || !st) return false;
  if (st->kind == with_table) {
    // A member of a with-statement's record or class (or of its helpers):
    // reached through a copy of the with-expression, an instance written
    // out, not self.
    if (auto* wt = cast<twithsymtable>(st); wt->withrefnode) instance = wt->withrefnode->getcopy();
    return false;
  }
  if (st->kind != record_table && st->kind != object_table) return false;
  // A static method has no self: its own type stands for it (the class
  // record for a class or object).
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  while (pd && pd->parast_level() > 2 && pd->owner && isa_and_nonnull<tprocdef>(owner_def_of(pd->owner)))
    pd = cast<tprocdef>(owner_def_of(pd->owner));
  if (pd && pd->struct_ && !pd->param_table->find("self")) {
    tnodeptr t = ctypenode.create(pd->struct_);
    if (pd->struct_->typ == objectdef && !is_objectpascal_helper(pd->struct_))
      t = cloadvmtaddrnode.create(std::move(t));
    else
      node_as<ttypenode>(t).helperallowed = true;
    instance = std::move(t);
    return true;
  }
  instance = load_self_node();
  return true;
}

}  // namespace

void convert_call_to_procvar_load(tprocvardef* procvardef, tnodeptr& p) {
  if (!procvardef) internalerror(200301121);
  if (!mode(m_classicprocvars) && !mode(m_macprocvars)) return;
  tnodeptr* place = &p;
  while ((*place)->nodetype == typeconvn) place = &node_as<ttypeconvnode>(*place).left;
  if ((*place)->nodetype != calln) return;
  auto& call = node_as<tcallnode>(*place);
  if (call.left || call.right || !call.callsym) return;
  tprocdef* pd = call.callsym->find_procdef_byprocvardef(procvardef);
  if (!pd) return;
  auto load = cloadnode.create_procvar(call.callsym, pd, call.callsymtable);
  if (procvardef->is_methodpointer() && call.methodpointer)
    load->copy_mp_of_call(call.methodpointer.get());
  *place = std::move(load);
}

void build_routine_reference(tprocsym* sym, TSymtable* st, tabstractrecorddef* inherited_def, bool getaddr,
                             bool& again, tnodeptr& p, tcallnodeflags callflags,
                             std::unique_ptr<TObject> speccontext) {
  tsaved<bool> saved(afterassignment, false);
  if (speccontext && getaddr && token != tok_lparen) {
    // The address of a routine named with type arguments.
    comment(level_error, "Pointers to generics functions not implemented");
    p = error_node();
    again = false;
    return;
  }
  const bool supplied = supply_implicit_self(st, p);
  // The overload that matches the routine variable being assigned.
  tprocdef* overload = nullptr;
  if (getprocvardef) {
    if (block_type == bt_const || block_type == bt_const_type || getaddr) {
      overload = sym->find_procdef_byprocvardef(getprocvardef);
      getaddr = true;
    } else if ((mode(m_classicprocvars) || mode(m_macprocvars)) && token != tok_caret && token != tok_point &&
               token != tok_lparen) {
      overload = sym->find_procdef_byprocvardef(getprocvardef);
      if (overload) getaddr = true;
    }
  }
  if (getaddr && token != tok_lparen) {
    if (!overload && getprocvardef) overload = sym->find_procdef_byprocvardef(getprocvardef);
    tnodeptr instance = std::move(p);
    if (instance && callflags.contains(cf_inherited)) instance = load_self_node();
    tnodeptr classnode;
    if (instance && instance->nodetype == typen) {
      typecheckpass(instance);
      tdef* td = instance->resultdef;
      if (auto* rd = dyn_cast_or_null<tabstractrecorddef>(td)) st = rd->symtable.get();
      classnode = std::move(instance);
    }
    auto load = cloadnode.create_procvar(sym, overload, st);
    if (callflags.contains(cf_inherited)) load->loadflags.include(loadnf_inherited);
    if (instance) load->set_mp(std::move(instance));
    // A class method named through its class works on that class.
    if (classnode) load->copy_mp_of_call(classnode.get());
    p = std::move(load);
    again = false;
    return;
  }
  tnodeptr params;
  if (try_to_consume(tok_lparen)) {
    params = parse_paras(false, false, tok_rparen);
    consume(tok_rparen);
  }
  if (inherited_def) {
    // Methods of Objective-C categories are found through the class-helper
    // routine symbols of the unit that declares them.
    if (st->kind != object_table && st->kind != record_table && !is_objcclass(inherited_def))
      internalerror(200310031);
  }
  if (supplied) callflags.include(cf_on_instance);
  p = ccallnode.create(std::move(params), sym, st, std::move(p), callflags, std::move(speccontext));
}

// A property read, or (followed by :=) written: through its field or its
// accessor method on the instance in the place, with the index
// parameters and the index constant.
void handle_propertysym(tpropertysym* ps, TSymtable* st, tnodeptr& p, bool& again) {
  again = false;
  tnodeptr params;
  if (ps->propoptions.contains(ppo_hasparameters)) {
    consume(tok_lbracket);
    params = parse_paras(false, false, tok_rbracket);
    consume(tok_rbracket);
  }
  if (ps->propoptions.contains(ppo_indexed))
    params = ccallparanode.create(cordconstnode.create(Tconstexprint(ps->index), ps->indexdef, true), std::move(params));
  const bool writing = token == tok_assign && !afterassignment;
  tpropaccesslist* list = nullptr;
  if (!ps->getpropaccesslist(writing ? palt_write : palt_read, list) || !list->firstsym) {
    message(parser_e_nomemberprovidedaccess);
    if (writing) {
      consume(tok_assign);
      comp_expr(allow_equal);
    }
    p = error_node();
    return;
  }
  tsym* accessor = list->firstsym->sym;
  tnodeptr value;
  if (writing) {
    consume(tok_assign);
    tsaved<bool> saved(afterassignment, true);
    value = comp_expr(allow_equal);
  }
  if (auto* method = dyn_cast<tprocsym>(accessor)) {
    if (writing) params = ccallparanode.create(std::move(value), std::move(params));
    // The accessor may be hidden from here (a private getter of a type of
    // another unit): the property's visibility is what counts.
    p = ccallnode.create(std::move(params), method, accessor->owner, std::move(p),
                         tcallnodeflags{cf_ignore_visibility}, nullptr);
    if (!writing) again = true;
    return;
  }
  propaccesslist_to_node(p, st, *list);
  if (writing) {
    p = cassignmentnode.create(std::move(p), std::move(value));
  } else {
    again = true;
  }
}

namespace {

// What the instance of a member names: a class (a class-reference value,
// or a class's type node outside the methods of the class and its
// relatives, where it names an ancestor's method on self), or the type
// of a record or object.
struct tmemberinstance {
  bool class_value = false;
  bool record_type = false;
  bool object_type = false;
  // A class named by its type or its class-reference value: its
  // constructors make instances of it.
  tobjectdef* constructed = nullptr;
};

bool related_to_current_struct(const tabstractrecorddef* structdef) {
  return current_structdef && structdef && def_is_related(current_structdef, structdef);
}

tmemberinstance member_instance(const tnode* p, const tabstractrecorddef* structdef) {
  tmemberinstance r;
  if (!p || !p->resultdef) return r;
  tdef* d = p->resultdef;
  const bool typenode = p->nodetype == typen;
  if (d->typ == classrefdef) {
    r.class_value = true;
    if (isa<tloadvmtaddrnode>(p)) r.constructed = dyn_cast_or_null<tobjectdef>(cast<tclassrefdef>(d)->pointeddef);
  } else if (typenode && (is_class(d) || is_objcclass(d))) {
    r.class_value = !related_to_current_struct(structdef);
    r.constructed = cast<tobjectdef>(d);
  } else if (typenode && is_record(d)) {
    r.record_type = true;
  } else if (typenode && is_object(d)) {
    r.object_type = true;
  }
  return r;
}

// A class or static method of structdef is being compiled: it has no
// instance.
bool routine_without_self_of(const tabstractrecorddef* structdef) {
  const tprocdef* pd = current_procinfo ? current_procinfo->get_normal_proc()->procdef : nullptr;
  return pd && pd->no_self_node() && pd->struct_ && pd->struct_ == structdef;
}

// The call of a method named through a class, a record type or an object
// type needs a method that works without an instance (03053, 03349); a
// constructor of an abstract class is warned about (04122).
void check_member_call(const tmemberinstance& inst, const tabstractrecorddef* structdef, tcallnodeflags callflags,
                       tnodeptr& p) {
  const auto* call = dyn_cast_or_null<tcallnode>(p.get());
  const tabstractprocdef* pd = call ? call->calldef : nullptr;
  // A call whose check failed was reported there (03054 for a class value).
  if (!pd || call->flags.contains(nf_error)) return;
  const bool constructor = pd->routine_kind == potype_constructor;
  if (constructor && inst.constructed && inst.constructed->object_options.contains(oo_is_abstract))
    message1(type_w_creatinginstanceabstract, inst.constructed->declared_name);
  if (!inst.class_value && callflags.contains(cf_inherited)) return;
  if (inst.class_value || inst.record_type) {
    if (!constructor && !pd->routine_options.contains(po_class)) {
      message(parser_e_onlyclassmethodsclass);
      p = error_node();
    }
  } else if (inst.object_type) {
    if (!constructor && !pd->routine_options.contains(po_static) && !related_to_current_struct(structdef)) {
      message(parser_e_onlystaticmethodsstatic);
      p = error_node();
    }
  }
}

}  // namespace

void do_member_read(tabstractrecorddef* structdef, bool getaddr, tsym* sym, tnodeptr& p, bool& again,
                    tcallnodeflags callflags, std::unique_ptr<TObject> speccontext) {
  if (!sym) {
    message1(sym_e_identifieridentsnomember, orgpattern);
    p = error_node();
    again = false;
    return;
  }
  if (p) typecheckpass(p);
  const tmemberinstance inst = member_instance(p.get(), structdef);
  switch (sym->typ) {
    case staticvarsym:
      p = cloadnode.create(sym, sym->owner);
      break;
    case fieldvarsym:
      if (inst.class_value) {
        // A field needs an instance; in a class method self is the class.
        const bool in_class_method = is_self_node(p.get()) || routine_without_self_of(structdef);
        message(in_class_method ? parser_e_onlyclassmethodsclass2 : parser_e_onlyclassmethodsclass);
      }
      p = csubscriptnode.create(sym, std::move(p));
      break;
    case typesym:
      p.reset();
      if (try_to_consume(tok_lparen)) {
        tnodeptr e = comp_expr(allow_equal);
        consume(tok_rparen);
        p = ctypeconvnode.create_explicit(std::move(e), cast<ttypesym>(sym)->typedef_);
      } else {
        p = ctypenode.create(cast<ttypesym>(sym)->typedef_);
      }
      break;
    case procsym:
      build_routine_reference(cast<tprocsym>(sym), sym->owner, structdef,
                              getaddr && token != tok_caret && token != tok_point, again, p, callflags,
                              std::move(speccontext));
      typecheckpass(p);
      check_member_call(inst, structdef, callflags, p);
      break;
    case constsym: p = genconstsymtree(cast<tconstsym>(sym)); break;
    case enumsym:
      // A value of an enumeration declared inside the structure.
      p = genenumnode(cast<tenumsym>(sym));
      break;
    case propertysym:
      if (inst.class_value && !sym->symoptions.contains(sp_static)) message(parser_e_onlyclassmethodsclass);
      handle_propertysym(cast<tpropertysym>(sym), sym->owner, p, again);
      break;
    case absolutevarsym:
      // A structure has no absolute members (its fields take no absolute).
      message(parser_e_illegalexpression);
      p = error_node();
      break;
    default: internalerror(16);
  }
}

namespace {

// `specialize` before a member's name (outside Delphi mode).
bool consume_member_specialize() {
  if (mode(m_delphi) || token != tok_id || idtoken != tok_kw_specialize) return false;
  consume(tok_id);
  return true;
}

// A generic member named with its type arguments, `obj.Method<T>(...)` in
// Delphi mode (a generic's bare name with `<` after it) or
// `obj.specialize Method<T>(...)`: the specialised type, or the call with
// the arguments for the generic methods of that name.  False when the
// member is read as usual.
bool read_generic_member(tabstractrecorddef* structdef, bool specialize, tsym* member, tnodeptr& p, bool& again,
                         bool getaddr, tcallnodeflags callflags = {}) {
  if (!specialize && !(mode(m_delphi) && member->symoptions.contains(sp_generic_dummy) && generic_open_follows()))
    return false;
  tdef* generic = nullptr;
  if (auto* ts = dyn_cast<ttypesym>(member))
    generic = ts->typedef_;
  else if (auto* ps = dyn_cast<tprocsym>(member); ps && ps->procdeflist.count() > 0)
    generic = ps->procdeflist.at<tprocdef>(0);
  std::unique_ptr<tspecializationcontext> context;
  tdef* gen = generate_specialization_phase1(context, generic, nullptr, member->getrealname(), current_tokenpos);
  again = false;
  if (gen->typ == errordef || !context) {
    p = error_node();
    return true;
  }
  if (gen->typ == procdef) {
    tsym* found = context->found_sym;
    do_member_read(structdef, getaddr, found, p, again, callflags, std::move(context));
    if (p && p->nodetype == calln) again = true;
    return true;
  }
  tdef* def = generate_specialization_phase2(context.get(), cast<tstoreddef>(gen), false, "");
  if (def->typ == errordef || !def->typesym) {
    p = error_node();
    return true;
  }
  do_member_read(structdef, getaddr, def->typesym, p, again, {});
  return true;
}

}  // namespace

tnodeptr build_type_reference(tdef* def, bool getaddr, bool& again, tsym* typesym, bool typeonly) {
  // not built: the type symbol recorded in class-reference nodes (no later pass reads it)
  (void)typesym;
  if ((!typeonly || is_ordinal(def)) && token == tok_lparen) {
    consume(tok_lparen);
    tnodeptr e = comp_expr(allow_equal);
    consume(tok_rparen);
    return ctypeconvnode.create_explicit(std::move(e), def);
  }
  if (is_class_or_object(def) && token == tok_point) {
    // A member reached through the type: constructors and class methods,
    // or an ancestor's method called on self.
    consume(tok_point);
    const bool specialize = consume_member_specialize();
    tnodeptr p = ctypenode.create(def);
    auto* cls = cast<tobjectdef>(def);
    tsym* member = nullptr;
    TSymtable* st = nullptr;
    if (token != tok_id || !searchsym_in_class(cls, cls, pattern, member, st, {sf_with_helpers})) {
      message1(sym_e_identifieridentsnomember, orgpattern);
      consume(tok_id);
      return error_node();
    }
    check_hints(member, member->symoptions, member->deprecatedmsg);
    consume(tok_id);
    if (read_generic_member(cls, specialize, member, p, again, getaddr)) return p;
    do_member_read(cls, getaddr, member, p, again, {});
    return p;
  }
  if (isa<trecorddef>(def) && token == tok_point) {
    consume(tok_point);
    const bool specialize = consume_member_specialize();
    tnodeptr p = ctypenode.create(def);
    tsym* member = search_struct_member(cast<trecorddef>(def), pattern);
    if (!member) {
      message1(sym_e_identifieridentsnomember, orgpattern);
      consume(tok_id);
      return error_node();
    }
    check_hints(member, member->symoptions, member->deprecatedmsg);
    consume(tok_id);
    if (read_generic_member(cast<trecorddef>(def), specialize, member, p, again, getaddr)) return p;
    do_member_read(cast<trecorddef>(def), getaddr, member, p, again, {});
    return p;
  }
  // A class named as a value is its class reference; an Objective-C class
  // followed by a member is reached through its type node.
  if (!typeonly && (is_class(def) || (is_objcclass(def) && token != tok_point)))
    return cloadvmtaddrnode.create(ctypenode.create(def));
  return ctypenode.create(def);
}

// ---------------------------------------------------------------------------
// Postfix operators

void skip_postfix_chain() {
  for (;;) {
    if (try_to_consume(tok_caret)) continue;
    if (try_to_consume(tok_point)) {
      if (token == tok_id) consume(tok_id);
      continue;
    }
    const ttoken open = token;
    if (open != tok_lbracket && open != tok_lparen) return;
    consume(open);
    const ttoken close = open == tok_lbracket ? tok_rbracket : tok_rparen;
    if (token != close) {
      do {
        comp_expr(allow_equal);
      } while (try_to_consume(tok_comma));
    }
    consume(close);
  }
}

namespace {

void illegal_qualifier(tnodeptr& p, bool& again) {
  message(parser_e_illegalqualifier);
  p = error_node();
  again = false;
}

void postfix_deref(tnodeptr& p, bool& again) {
  consume(tok_caret);
  // A routine variable returning a pointer is called first.
  const auto* pv = dyn_cast_or_null<tprocvardef>(p->resultdef);
  if ((mode(m_classicprocvars) || mode(m_macprocvars)) && pv && pv->result_def &&
      pv->result_def->typ == pointerdef) {
    p = ccallnode.create_procvar(nullptr, std::move(p));
    typecheckpass(p);
  }
  tdef* def = p->resultdef;
  if (auto* fd = dyn_cast_or_null<tfiledef>(def); fd && mode(m_isoio)) {
    // The buffer variable of a file.
    if (fd->filetyp == ft_untyped) internalerror(2019050530);
    if (fd->filetyp == ft_text) {
      p = cderefnode.create(ccallnode.createintern("zrk_getbuf_text", ccallparanode.create(std::move(p), nullptr)));
    } else {
      tnodeptr buf = ccallnode.createintern("zrk_getbuf_typedfile", ccallparanode.create(std::move(p), nullptr));
      p = cderefnode.create(ctypeconvnode.create_internal(std::move(buf), tpointerdef::getreusable(fd->typedfiledef)));
    }
    typecheckpass(p);
    return;
  }
  if (def && (def->typ == pointerdef || def->typ == undefineddef)) {
    p = cderefnode.create(std::move(p));
    return;
  }
  message(parser_e_illegalqualifier);
  skip_postfix_chain();
  p = error_node();
  again = false;
}

// One index of [ ], with `..` making it a range.
tnodeptr read_index() {
  tnodeptr index = comp_expr(allow_equal);
  if (try_to_consume(tok_pointpoint)) index = crangenode.create(std::move(index), comp_expr(allow_equal));
  return index;
}

// v[i, j] on a variant (the token after `[`): the indices go into a
// temporary array of LongInt; a following `:=` stores the value through
// zrk_vararray_put, otherwise zrk_vararray_get reads the element into a
// variant temporary that is the block's value.
void build_variant_array_access(tnodeptr& p) {
  std::vector<tnodeptr> indices;
  do {
    indices.push_back(comp_expr(allow_equal));
  } while (try_to_consume(tok_comma));
  consume(tok_rbracket);
  const auto count = static_cast<int64_t>(indices.size());
  tarraydef* index_def = tarraydef::getreusable(s32inttype, count);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto index_temp = ctempcreatenode.create(index_def, index_def->size(), tt_persistent, false);
  ttempcreatenode* it = index_temp.get();
  addstatement(last, std::move(index_temp));
  for (int64_t i = 0; i < count; ++i) {
    tnodeptr element =
        cvecnode.create(ctemprefnode.create(it), cordconstnode.create(Tconstexprint(i), index_def->range_def, false));
    addstatement(last, cassignmentnode.create(std::move(element), std::move(indices[static_cast<size_t>(i)])));
  }
  auto index_address = [&] {
    return caddrnode.create_internal(
        cvecnode.create(ctemprefnode.create(it), cordconstnode.create(Tconstexprint(0), index_def->range_def, false)));
  };
  auto count_node = [&] { return cordconstnode.create(Tconstexprint(count), s32inttype, false); };
  if (try_to_consume(tok_assign)) {
    tnodeptr value = comp_expr(allow_equal);
    typecheckpass(value);
    inserttypeconv(value, cvarianttype);
    tnodeptr params = ccallparanode.create(
        count_node(),
        ccallparanode.create(index_address(),
                             ccallparanode.create(std::move(value),
                                                  ccallparanode.create(ctypeconvnode.create_internal(std::move(p), cvarianttype),
                                                                       nullptr))));
    addstatement(last, ccallnode.createintern("zrk_vararray_put", std::move(params)));
    addstatement(last, ctempdeletenode.create(it));
  } else {
    auto result = ctempcreatenode.create(cvarianttype, cvarianttype->size(), tt_persistent, true);
    ttempcreatenode* rt = result.get();
    addstatement(last, std::move(result));
    tnodeptr params = ccallparanode.create(
        count_node(),
        ccallparanode.create(index_address(),
                             ccallparanode.create(std::move(p), ccallparanode.create(ctemprefnode.create(rt), nullptr))));
    addstatement(last, ccallnode.createintern("zrk_vararray_get", std::move(params)));
    addstatement(last, ctempdeletenode.create(it));
    addstatement(last, ctempdeletenode.create_normal_temp(rt));
    addstatement(last, ctemprefnode.create(rt));
  }
  p = std::move(block);
  typecheckpass(p);
}

void postfix_index(tnodeptr& p, bool& again) {
  tdef* def = p->resultdef;
  if (auto* rd = dyn_cast_or_null<tabstractrecorddef>(def)) {
    tpropertysym* ps = search_default_property(rd);
    if (!ps) {
      message(parser_e_nodefaultproperty);
      consume(tok_lbracket);
      parse_paras(false, false, tok_rbracket);
      consume(tok_rbracket);
      p = error_node();
      again = false;
      return;
    }
    handle_propertysym(ps, ps->owner, p, again);
    return;
  }
  consume(tok_lbracket);
  for (;;) {
    def = p->resultdef;
    const bool indexable = def && (def->typ == arraydef || def->typ == stringdef || def->typ == pointerdef);
    if (isa_and_nonnull<tpointerdef>(def) && mode(m_autoderef) &&
        cast<tpointerdef>(def)->pointeddef->typ == arraydef) {
      p = cderefnode.create(std::move(p));
      typecheckpass(p);
    }
    if (def && def->typ == variantdef) {
      build_variant_array_access(p);
      return;
    }
    if (!indexable) {
      if (!def || def->typ != undefineddef) message(parser_e_illegalqualifier);
      p = error_node();
      read_index();
      again = false;
    } else {
      p = cvecnode.create(std::move(p), read_index());
      typecheckpass(p);
    }
    if (!try_to_consume(tok_comma)) break;
  }
  consume(tok_rbracket);
}

// The class of an instance or of a class reference.
tobjectdef* class_of_value(tdef* def) {
  if (auto* od = dyn_cast<tobjectdef>(def)) return od;
  if (auto* cr = dyn_cast<tclassrefdef>(def)) return dyn_cast_or_null<tobjectdef>(cr->pointeddef);
  return nullptr;
}

// A member of a type helper of def, read on the value p; a constant is
// first stored in a temporary (the helper's methods take it by reference).
bool try_type_helper_member(tnodeptr& p, tdef* def, bool getaddr, bool& again) {
  if (token != tok_id) return false;
  if (block_type != bt_general && block_type != bt_const && block_type != bt_except && block_type != bt_body)
    return false;
  tsym* member = nullptr;
  TSymtable* st = nullptr;
  if (!search_objectpascal_helper(def, nullptr, pattern, member, st)) return false;
  if (!st || !st->owner_def || !is_objectpascal_helper(owner_def_of(st))) internalerror(2013011401);
  // A constant or an address has no storage for the helper's Self: it is held in a temporary.
  if (p->nodetype == addrn || is_constnode(p.get())) {
    tdef* ext = cast<tobjectdef>(owner_def_of(st))->extended_def;
    p = value_in_temp(ext, std::move(p));
    typecheckpass(p);
  }
  check_hints(member, member->symoptions, member->deprecatedmsg, current_tokenpos);
  consume(tok_id);
  do_member_read(nullptr, getaddr, member, p, again, {});
  return true;
}

// The type whose helpers a string constant reaches: its own string kind;
// a plain literal's by the string settings.
tdef* string_constant_helper_type(const tstringconstnode& c) {
  switch (c.strkind) {
    case sck_short: return cshortstringtype;
    case sck_ansi: return c.resultdef;
    case sck_wide: return cwidestringtype;
    case sck_unicode: return cunicodestringtype;
    case sck_long: internalerror(201301111);
    default: break;
  }
  if (!current_settings.localswitches.contains(ls_refcounted_strings)) return cshortstringtype;
  return mode(m_unicodestrings) ? cunicodestringtype : cansistringtype;
}

tnodeptr make_real_constant(const std::string& text);

// An integer constant followed by a point: a helper member of its type,
// else the point was the decimal point of a real literal (`1.`, `1.E5`,
// `1.e-3`).
void integer_constant_point(tnodeptr& p, bool& again, bool getaddr) {
  if (try_type_helper_member(p, p->resultdef, getaddr, again)) return;
  const Tconstexprint v = node_as<tordconstnode>(p).value;
  const bool negative = v.is_signed && v.svalue() < 0;
  std::string text = negative ? std::to_string(v.svalue()) : std::to_string(v.uvalue);
  again = false;
  if (token != tok_id) {
    const double value = negative ? static_cast<double>(v.svalue()) : static_cast<double>(v.uvalue);
    p = crealconstnode.create(value, *pbestrealtype);
    return;
  }
  bool legal = pattern[0] == 'E';
  const std::string digits = pattern.substr(1);
  for (char ch : digits) legal = legal && ch >= '0' && ch <= '9';
  consume(tok_id);
  text += ".0E";
  if (legal && !digits.empty()) {
    text += digits;
  } else if (legal) {
    if (token == tok_plus || token == tok_minus) {
      if (token == tok_minus) text += '-';
      consume(token);
      legal = token == tok_ordconst;
    } else {
      legal = token == tok_ordconst;
    }
    if (legal) {
      text += pattern;
      consume(tok_ordconst);
    }
  }
  if (!legal) {
    message(parser_e_illegalfloatingpoint);
    p = error_node();
    return;
  }
  p = make_real_constant(text);
}

// `.name` that names no member of the structure: 05045 and an error node.
void unknown_member(tnodeptr& p, bool& again) {
  message1(sym_e_identifieridentsnomember, orgpattern);
  consume(tok_id);
  p = error_node();
  again = false;
}

// The member found in a record or class read from p.
void read_found_member(tabstractrecorddef* owner, tsym* member, tnodeptr& p, bool& again, bool getaddr,
                       bool specialize) {
  check_hints(member, member->symoptions, member->deprecatedmsg, current_tokenpos);
  consume(tok_id);
  if (read_generic_member(owner, specialize, member, p, again, getaddr)) return;
  do_member_read(owner, getaddr, member, p, again, {});
}

void record_member(trecorddef* rec, tnodeptr& p, bool& again, bool getaddr, bool specialize) {
  if (token != tok_id) {
    consume(tok_id);
    return;
  }
  tsym* member = nullptr;
  TSymtable* st = nullptr;
  searchsym_in_record(rec, pattern, member, st);
  if (!member) {
    unknown_member(p, again);
    return;
  }
  read_found_member(rec, member, p, again, getaddr, specialize);
}

// `TEnum.Value`: a value of an enumeration type named by its type.
void enum_member(tenumdef* e, tnodeptr& p, bool& again) {
  auto* value = token == tok_id && p->nodetype == typen
                    ? dyn_cast_or_null<tenumsym>(find_sym(e->getbasedef()->symtable.get(), pattern))
                    : nullptr;
  if (value) {
    check_hints(value, value->symoptions, value->deprecatedmsg);
    consume(tok_id);
    p = genenumnode(value);
    return;
  }
  message1(sym_e_identifieridentsnomember, orgpattern);
  if (token == tok_id) consume(tok_id);
  p = error_node();
  again = false;
}

// A member of an object, a class instance or a class reference, its
// helpers' included.
void class_member(tdef* def, tnodeptr& p, bool& again, bool getaddr, bool specialize) {
  if (token != tok_id) {
    consume(tok_id);
    return;
  }
  tobjectdef* cls = class_of_value(def);
  tsym* member = nullptr;
  TSymtable* st = nullptr;
  if (!cls || !searchsym_in_class(cls, cls, pattern, member, st, {sf_with_helpers})) member = nullptr;
  if (!member) {
    unknown_member(p, again);
    return;
  }
  read_found_member(cls, member, p, again, getaddr, specialize);
}

// A pointer has members through its helpers only; a pointer to a
// structure was probably meant to be dereferenced.
void pointer_member(tpointerdef* def, tnodeptr& p, bool& again, bool getaddr) {
  if (def == objc_idtype && token == tok_id) {
    // A message to an id: a method of any Objective-C class.
    tsym* method = nullptr;
    TSymtable* st = nullptr;
    if (search_objc_method(pattern, method, st) && isa<tprocsym>(method)) {
      consume(tok_id);
      const bool wantaddr = getaddr && token != tok_caret && token != tok_point;
      build_routine_reference(cast<tprocsym>(method), st, nullptr, wantaddr, again, p,
                              tcallnodeflags{cf_objc_id}, nullptr);
      typecheckpass(p);
      return;
    }
    const tfileposinfo at = current_tokenpos;
    consume(tok_id);
    messagepos(at, parser_e_methodidentifierexpected);
    p = error_node();
    again = false;
    return;
  }
  if (try_type_helper_member(p, def, getaddr, again)) return;
  message(parser_e_illegalqualifier);
  tdef* to = def->pointeddef;
  if (to && (to->typ == recorddef || to->typ == objectdef || to->typ == classrefdef))
    message(parser_h_maybepointerdereference);
  again = false;
}

// A member of a variant is a call bound at run time by its name through
// the IDispatch the variant holds.
void variant_member(tdef* def, tnodeptr& p, bool& again, bool getaddr) {
  if (try_type_helper_member(p, def, getaddr, again)) return;
  const std::string name = orgpattern;
  consume(tok_id);
  tnodeptr args;
  bool brackets = false;
  if (try_to_consume(tok_lparen)) {
    args = parse_paras(false, true, tok_rparen);
    consume(tok_rparen);
  } else if (try_to_consume(tok_lbracket)) {
    args = parse_paras(false, true, tok_rbracket);
    consume(tok_rbracket);
    brackets = true;
  }
  if (token == tok_assign && !afterassignment) {
    consume(tok_assign);
    tnodeptr value = comp_expr(allow_equal);
    args = ccallparanode.create(std::move(value), std::move(args));
    p = translate_disp_call(std::move(p), std::move(args), dck_property_put, name, 0, voidtype);
    again = false;
  } else if (afterassignment || in_args || token != tok_semicolon) {
    p = translate_disp_call(std::move(p), std::move(args), brackets ? dck_property_get : dck_method, name, 0,
                            cvarianttype);
  } else {
    p = translate_disp_call(std::move(p), std::move(args), dck_method, name, 0, voidtype);
    again = false;
  }
  typecheckpass(p);
}

// TArr.Create(a, b, ...) of a dynamic-array type: a new array of the
// arguments (none without parentheses).
tnodeptr build_dynarray_create(tarraydef* def) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto arr = ctempcreatenode.create(def, def->size(), tt_persistent, true);
  ttempcreatenode* a = arr.get();
  addstatement(last, std::move(arr));
  tstatementnode* elemlast = nullptr;
  auto elements = internalstatements(elemlast);
  int64_t count = 0;
  if (try_to_consume(tok_lparen)) {
    if (token != tok_rparen) {
      do {
        tnodeptr value = comp_expr(allow_equal);
        tnodeptr index = cordconstnode.create(Tconstexprint(count), def->range_def, false);
        addstatement(elemlast,
                     cassignmentnode.create(cvecnode.create(ctemprefnode.create(a), std::move(index)),
                                            std::move(value)));
        ++count;
      } while (try_to_consume(tok_comma));
    }
    consume(tok_rparen);
  }
  auto len = ctempcreatenode.create(sizesinttype, sizesinttype->size(), tt_persistent, false);
  ttempcreatenode* l = len.get();
  addstatement(last, std::move(len));
  addstatement(last, cassignmentnode.create(ctemprefnode.create(l),
                                            cordconstnode.create(Tconstexprint(count), sizesinttype, true)));
  std::vector<tnodeptr> call;
  call.push_back(ctypeconvnode.create_internal(ctemprefnode.create(a), voidpointertype));
  call.push_back(caddrnode.create_internal(crttinode.create(def, fullrtti, 0)));
  call.push_back(cordconstnode.create(Tconstexprint(int64_t{1}), sizesinttype, true));
  call.push_back(caddrnode.create_internal(ctemprefnode.create(l)));
  addstatement(last, ccallnode.createintern("zrk_dynarray_setlength", paras_in_order(std::move(call))));
  addstatement(last, ctempdeletenode.create(l));
  addstatement(last, std::move(elements));
  addstatement(last, ctempdeletenode.create_normal_temp(a));
  addstatement(last, ctemprefnode.create(a));
  return block;
}

// A member of a dynamic array: of its helpers, or Create on the type.
void dynarray_member(tarraydef* def, tnodeptr& p, bool& again, bool getaddr) {
  if (token != tok_id) {
    message(parser_e_illegalqualifier);
    p = error_node();
    again = false;
    consume(tok_id);
    return;
  }
  if (try_type_helper_member(p, def, getaddr, again)) return;
  if (p->nodetype != typen) {
    message(parser_e_illegalqualifier);
    p = error_node();
    again = false;
    consume(tok_id);
    return;
  }
  if (pattern != "CREATE") {
    message2(scan_f_syntaxerrorexpectedfound, "CREATE", orgpattern);
    p = error_node();
    again = false;
    return;
  }
  consume(tok_id);
  p = build_dynarray_create(def);
}

// Any other type has members through its helpers only.
void other_member(tdef* def, tnodeptr& p, bool& again, bool getaddr) {
  if (try_type_helper_member(p, def, getaddr, again)) return;
  // On a type parameter nothing is known yet: the rest of the chain (the
  // arguments of a method call among it) is skipped once the error node
  // is checked, and the specialisation reads it with the real type.
  if (def->typ != undefineddef) message(parser_e_illegalqualifier);
  p = error_node();
  consume(tok_id);
}

void postfix_member(tnodeptr& p, bool& again, bool getaddr) {
  consume(tok_point);
  const bool specialize = consume_member_specialize();
  if (p->nodetype == ordconstn && p->resultdef && is_integer(p->resultdef)) {
    integer_constant_point(p, again, getaddr);
    return;
  }
  if (p->nodetype == stringconstn && token == tok_id &&
      try_type_helper_member(p, string_constant_helper_type(node_as<tstringconstnode>(p)), getaddr, again))
    return;
  tdef* def = p->resultdef;
  if (mode(m_autoderef) && def && def->typ == pointerdef && def != objc_idtype) {
    p = cderefnode.create(std::move(p));
    typecheckpass(p);
    def = p->resultdef;
  }
  if (!def) {
    illegal_qualifier(p, again);
    consume(tok_id);
    return;
  }
  switch (def->typ) {
    case recorddef: record_member(cast<trecorddef>(def), p, again, getaddr, specialize); return;
    case enumdef: enum_member(cast<tenumdef>(def), p, again); return;
    case objectdef:
    case classrefdef: class_member(def, p, again, getaddr, specialize); return;
    case pointerdef: pointer_member(cast<tpointerdef>(def), p, again, getaddr); return;
    case variantdef: variant_member(def, p, again, getaddr); return;
    case arraydef:
      if (is_dynamic_array(def)) {
        dynarray_member(cast<tarraydef>(def), p, again, getaddr);
        return;
      }
      other_member(def, p, again, getaddr);
      return;
    default: other_member(def, p, again, getaddr); return;
  }
}

}  // namespace

namespace {

// A routine-variable value followed by its arguments becomes a call
// through it; false when the chain ends here.
bool postfix_procvar_call(tnodeptr& p, bool& again) {
  again = false;
  if (!p->resultdef || p->resultdef->typ != procvardef || token != tok_lparen) return false;
  if (p->nodetype == typen || p->resultdef == getprocvardef) {
    // A type cast written with a routine type, or a parenthesised value of
    // the type being assigned.
    consume(tok_lparen);
    tnodeptr e = comp_expr(allow_equal);
    consume(tok_rparen);
    tdef* def = e->resultdef;
    p = ctypeconvnode.create_explicit(std::move(e), def ? def : p->resultdef);
    return true;
  }
  consume(tok_lparen);
  tnodeptr params = parse_paras(false, false, tok_rparen);
  consume(tok_rparen);
  p = ccallnode.create_procvar(std::move(params), std::move(p));
  if (token == tok_assign) {
    message(parser_e_illegalexpression);
    p = error_node();
    return false;
  }
  again = true;
  return true;
}

}  // namespace

bool parse_postfix_chain(tnodeptr& p, bool& again, bool getaddr) {
  check_stack();
  bool changed = false;
  again = true;
  while (again) {
    bool tc_changed = false;
    do_typecheckpass_changed(p, tc_changed);
    changed = changed || tc_changed;
    if (codegenerror) {
      skip_postfix_chain();
      again = false;
      break;
    }
    switch (token) {
      case tok_caret: postfix_deref(p, again); break;
      case tok_lbracket: postfix_index(p, again); break;
      case tok_point: postfix_member(p, again, getaddr); break;
      default:
        if (!postfix_procvar_call(p, again)) return changed;
        break;
    }
    changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Identifiers

namespace {

// A function result named after its function means the function itself
// where a call is meant.
bool means_function_call(const tsym* sym) {
  if (sym->typ != localvarsym && sym->typ != paravarsym && sym->typ != absolutevarsym) return false;
  const auto* v = cast<tabstractvarsym>(sym);
  if (!v->varoptions.contains(vo_is_funcret) || v->varoptions.contains(vo_is_result)) return false;
  if (token == tok_lparen) return true;
  const bool call_modes = mode(m_delphi) || mode(m_tp) || mode(m_macpas) || mode(m_iso) || mode(m_extendedpascal);
  return call_modes && (afterassignment || in_args);
}

tsym* owning_routine_symbol(tsym* sym) {
  TSymtable* st = sym->owner;
  auto* pd = st ? dyn_cast_or_null<tprocdef>(owner_def_of(st)) : nullptr;
  if (!pd || !pd->procsym) {
    message(parser_e_illegalexpression);
    return generrorsym.get();
  }
  return pd->procsym;
}

tnodeptr read_variable(tsym* sym, TSymtable* st, bool getaddr, bool& again) {
  if (st && (st->kind == record_table || st->kind == object_table)) {
    tnodeptr instance;
    supply_implicit_self(st, instance);
    tnodeptr p = std::move(instance);
    do_member_read(cast<tabstractrecorddef>(owner_def_of(st)), getaddr, sym, p, again, {});
    return p;
  }
  if (st && st->kind == with_table) {
    // A member of a with-statement's record or object: reached through a
    // copy of the with-expression.
    tnodeptr p = cast<twithsymtable>(st)->withrefnode->getcopy();
    do_member_read(cast<tabstractrecorddef>(owner_def_of(st)), getaddr, sym, p, again, {});
    return p;
  }
  return cloadnode.create(sym, st);
}

tnodeptr read_error_symbol() {
  if (try_to_consume(tok_lparen)) {
    parse_paras(false, false, tok_rparen);
    consume(tok_rparen);
  }
  return error_node();
}

tnodeptr read_label(tsym* sym, TSymtable* st, bool getaddr) {
  auto* l = cast<tlabelsym>(sym);
  if (getaddr) {
    if (current_procinfo && l->owner && l->owner != current_procinfo->procdef->local_table)
      message(parser_e_takingaddresslabels);
    return cloadnode.create(sym, st);
  }
  consume(tok_colon);
  return define_label(l);
}

// The routine symbol's call or address; the address only when getaddr and
// no [ . (or ^ without classic routine variables) follows.
tnodeptr read_routine(tsym* sym, TSymtable* st, bool getaddr, bool& again, bool unit_qualified,
                      std::unique_ptr<tspecializationcontext> speccontext) {
  if (st && (st->kind == record_table || st->kind == object_table)) {
    tnodeptr instance;
    supply_implicit_self(st, instance);
    tnodeptr p = std::move(instance);
    do_member_read(cast<tabstractrecorddef>(owner_def_of(st)), getaddr, sym, p, again, {});
    return p;
  }
  bool wantaddr = getaddr && token != tok_lbracket && token != tok_point;
  if (!mode(m_classicprocvars)) wantaddr = wantaddr && token != tok_caret;
  tcallnodeflags cf;
  if (unit_qualified) cf.include(cf_unit_qualified);
  tnodeptr p;
  build_routine_reference(cast<tprocsym>(sym), st, nullptr, wantaddr, again, p, cf, std::move(speccontext));
  return p;
}

tnodeptr node_of_symbol(tsym* sym, TSymtable* st, bool getaddr, bool& again, texprflags flags,
                        bool unit_qualified, std::unique_ptr<tspecializationcontext> speccontext) {
  switch (sym->typ) {
    case staticvarsym:
    case localvarsym:
    case paravarsym:
    case fieldvarsym: return read_variable(sym, st, getaddr, again);
    case typesym: {
      tdef* def = cast<ttypesym>(sym)->typedef_;
      if (!def) {
        again = false;
        return nullptr;
      }
      // Naming a variant type makes the module use variants (the unit
      // variants is loaded for it); the system unit does not count.
      if (def->typ == variantdef && current_module && !current_settings.module_switches.contains(ms_compilesystem))
        current_module->module_flags |= 1u << modflag_uses_variants;
      return build_type_reference(def, getaddr, again, sym, flags.contains(exf_types_only));
    }
    case procsym: return read_routine(sym, st, getaddr, again, unit_qualified, std::move(speccontext));
    case constsym: {
      auto* cs = cast<tconstsym>(sym);
      if (cs->consttyp == constresourcestring) {
        tnodeptr p = cloadnode.create(sym, st);
        typecheckpass(p);
        p->resultdef = cansistringtype;
        return p;
      }
      return genconstsymtree(cs);
    }
    case enumsym: return genenumnode(cast<tenumsym>(sym));
    case errorsym: return read_error_symbol();
    case programparasym:
      // Reported at the program heading; the use itself says nothing more.
      program_parameter_not_declared(cast<tprogramparasym>(sym));
      return error_node();
    case syssym: return parse_system_routine_call(cast<tsyssym>(sym)->number);
    case labelsym: return read_label(sym, st, getaddr);
    case absolutevarsym: {
      // A variable over another variable is the load of that one (the
      // function's name and RESULT over "$result").
      auto* a = cast<tabsolutevarsym>(sym);
      const tpropaccesslistitem* item = a->ref ? a->ref->firstsym.get() : nullptr;
      if (item && item->sltype == sl_load && !item->next && item->sym &&
          cast<tabstractvarsym>(item->sym)->vardef == a->vardef)
        return cloadnode.create(item->sym, item->sym->owner);
      if (a->abstyp != tovar || !a->ref) return cloadnode.create(sym, st);
      // The access path of the variable it lies over, seen as its own type.
      tnodeptr p;
      propaccesslist_to_node(p, st, *a->ref);
      auto c = ctypeconvnode.create(std::move(p), a->vardef);
      c->flags.include(nf_absolute);
      return c;
    }
    case propertysym: {
      // A property of the class of the method being compiled.
      tnodeptr p;
      supply_implicit_self(st, p);
      handle_propertysym(cast<tpropertysym>(sym), st, p, again);
      return p;
    }
    default:
      message(parser_e_illegalexpression);
      return error_node();
  }
}

}  // namespace

namespace {

// The symbol a specialisation of the generic named by the identifier just
// read stands for: the type symbol of the specialised type, or in a body
// the generic routine's symbol with the specialisation context that its
// call specialises its generic candidates for; the error symbol after
// errors.
tsym* specialize_symbol(TSymtable*& st, const std::string& orgname, const tfileposinfo& pos,
                        std::unique_ptr<tspecializationcontext>& speccontext) {
  std::unique_ptr<tspecializationcontext> context;
  tdef* gen = generate_specialization_phase1(context, nullptr, nullptr, orgname, pos);
  if (gen->typ == errordef || !context) return generrorsym.get();
  switch (gen->typ) {
    case arraydef:
    case recorddef:
    case objectdef:
    case procvardef: {
      tsym* ts = specialized_type_sym(context.get(), gen);
      if (!ts) return generrorsym.get();
      st = ts->owner;
      return ts;
    }
    case procdef: {
      // The call chooses among the generic routines of that name and
      // specialises them for the arguments.
      if (block_type != bt_body && block_type != bt_except) {
        messagepos(pos, parser_e_illegalexpression);
        return generrorsym.get();
      }
      tsym* found = context->found_sym;
      st = context->found_table ? context->found_table : found->owner;
      speccontext = std::move(context);
      return found;
    }
    default: internalerror(2015061204);
  }
}

// The name of an identifier factor: the scanner's until the identifier is
// consumed; the paths that consume it before they are done with the name
// keep a copy.
// Whether a generic body is read inside a with-statement over a value of
// a type parameter's type.
bool open_generic_with_table() {
  if (!current_procinfo || !current_procinfo->procdef ||
      !current_procinfo->procdef->defoptions.contains(df_generic))
    return false;
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get())
    if (item->symtable->kind == with_table && item->symtable->owner_def &&
        cast<tdef>(item->symtable->owner_def)->typ == undefineddef)
      return true;
  return false;
}

struct tfactorname {
  const std::string* upname = &pattern;
  const std::string* orgname = &orgpattern;
  std::string kept_upname;
  std::string kept_orgname;
  void keep() {
    kept_upname = pattern;
    kept_orgname = orgpattern;
    upname = &kept_upname;
    orgname = &kept_orgname;
  }
};

// The symbol the name finds (a type only, where only types may follow);
// an attribute Name is the class NameAttribute when there is one.
void search_factor_symbol(tfactorname& name, texprflags flags, tconsume_unitsym_flags& uflags, bool& consumed,
                          tsym*& sym, TSymtable*& st) {
  if (flags.contains(exf_attribute_name)) {
    if (!flags.contains(exf_types_only)) internalerror(2019063001);
    name.keep();
    consume(tok_id);
    consumed = true;
    uflags.include(cuf_check_attr_suffix);
    if (token != tok_point) searchsym_type(*name.upname + "ATTRIBUTE", sym, st);
  } else {
    uflags.include(cuf_consume_id);
  }
  if (sym) return;
  if (flags.contains(exf_types_only))
    searchsym_type(*name.upname, sym, st);
  else
    searchsym(*name.upname, sym, st);
}

// The hints of the symbol found, or the error symbol for a name not found.
void check_factor_symbol(tsym*& sym, TSymtable*& st, const tfileposinfo& idpos) {
  if (sym) {
    // Most symbols carry no hint: the report is not entered for them.
    constexpr tsymoptions hint_options = {sp_hint_deprecated, sp_hint_platform, sp_hint_library,
                                          sp_hint_unimplemented, sp_hint_experimental};
    if (!(sym->symoptions * hint_options).empty())
      check_hints(sym, sym->symoptions, sym->deprecatedmsg, idpos);
  } else {
    sym = generrorsym.get();
    st = nullptr;
  }
  if (means_function_call(sym)) {
    sym = owning_routine_symbol(sym);
    st = sym->owner;
  }
}

tnodeptr read_identifier_factor(bool getaddr, bool& again, texprflags flags) {
  again = true;
  const tfileposinfo idpos = current_filepos;
  // `specialize Name<...>`: the name is a generic to specialise.
  bool specialize = false;
  if (!mode(m_delphi) && !flags.contains(exf_specialized_name) && idtoken == tok_kw_specialize && token == tok_id &&
      (block_type == bt_type || block_type == bt_const_type || block_type == bt_var_type || block_type == bt_body ||
       block_type == bt_except)) {
    consume(tok_id);
    if (token != tok_id) {
      message(type_e_typeidentifierexpected);
      return error_node();
    }
    specialize = true;
  }
  if (flags.contains(exf_specialized_name)) specialize = true;
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  tfactorname name;
  tconsume_unitsym_flags uflags;
  bool consumed = false;
  // The generic's name is wanted after its identifier is read.
  if (specialize || (mode(m_delphi) && !flags.contains(exf_attribute_name))) name.keep();
  search_factor_symbol(name, flags, uflags, consumed, sym, st);
  ttoken tokentoconsume = tok_id;
  const bool unit_qualified =
      try_consume_unitsym_no_specialize(sym, st, tokentoconsume, uflags, *name.upname);
  if (unit_qualified && sym && sym->typ == unitsym) sym = nullptr;
  // An unknown name followed by `:=` in the arguments of a late-bound
  // call names its argument.
  if (!sym && !unit_qualified && named_args_allowed && !consumed) {
    name.keep();
    consume(tok_id);
    consumed = true;
    if (token == tok_assign) {
      found_arg_name = true;
      again = false;
      return cstringconstnode.createstr(*name.upname);
    }
  }
  // Inside a generic body, a name that a with-statement over a value of a
  // type parameter's type may give stands for a value of an open type.
  if (!sym && !unit_qualified && !specialize && open_generic_with_table()) {
    if (!consumed) consume(tok_id);
    tnodeptr p = cnothingnode.create();
    p->resultdef = cundefineddef.create(true);
    p->fileinfo = idpos;
    again = false;
    return p;
  }
  // Reported while the identifier is current, so that a keyword of other
  // modes can be named.
  if (!sym && !unit_qualified) identifier_not_found(*name.orgname, idpos);
  if (!sym && unit_qualified) {
    // `unit.name` with a name the unit lacks.
    identifier_not_found(orgpattern, current_filepos);
    if (token == tok_id) consume(tok_id);
  }
  if (unit_qualified ? sym != nullptr : !consumed) consume(unit_qualified ? tokentoconsume : tok_id);
  std::unique_ptr<tspecializationcontext> speccontext;
  if (specialize && sym) {
    sym = specialize_symbol(st, *name.orgname, idpos, speccontext);
  } else if (sym && mode(m_delphi) && sym->symoptions.contains(sp_generic_dummy) && generic_open_follows() &&
             (sym->typ == typesym || sym->typ == procsym)) {
    // Delphi mode: a generic named with its type arguments, which are
    // read at once (a name of a generic followed by `<` is never a
    // comparison), so that the specialisation may stand anywhere in an
    // expression, also after another operator.
    sym = specialize_symbol(st, sym->getrealname(), idpos, speccontext);
  }
  if (sym && sym->typ == errorsym && (specialize || speccontext)) {
    again = false;
    return error_node();
  }
  check_factor_symbol(sym, st, idpos);
  sysroutine_pos = idpos;
  tnodeptr p = node_of_symbol(sym, st, getaddr, again, flags, unit_qualified, std::move(speccontext));
  if (p && p->nodetype != errorn) p->fileinfo = idpos;
  return p;
}

// ---------------------------------------------------------------------------
// Factors by token

// An integer literal as the smallest type that holds it.
tnodeptr read_integer_literal(const std::string& text) {
  int64_t sv = 0;
  uint64_t uv = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  tnodeptr p;
  auto parse_signed = [&](int64_t& v) {
    auto [ptr, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && ptr == e;
  };
  auto parse_unsigned = [&](uint64_t& v) {
    auto [ptr, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && ptr == e;
  };
  if (text.size() > 1 && (text[0] == '$' || text[0] == '%' || text[0] == '&')) {
    // The scanner gives numbers in other bases with their prefix.
    int base = text[0] == '$' ? 16 : text[0] == '%' ? 2 : 8;
    auto [ptr, ec] = std::from_chars(b + 1, e, uv, base);
    if (ec == std::errc() && ptr == e) {
      Tconstexprint v(uv, uv <= static_cast<uint64_t>(INT64_MAX));
      p = cordconstnode.create(v, int_to_type(v), true);
    }
  } else if (parse_signed(sv)) {
    Tconstexprint v(sv);
    p = cordconstnode.create(v, int_to_type(v), true);
  } else if (parse_unsigned(uv)) {
    Tconstexprint v(uv);
    p = cordconstnode.create(v, int_to_type(v), true);
  } else if (text.find_first_not_of("-0123456789") == std::string::npos && current_settings.fputype != fpu_none) {
    // Too large for 64 bits: a real constant.
    return crealconstnode.create(std::strtod(text.c_str(), nullptr), *pbestrealtype);
  }
  if (!p) {
    message(parser_e_invalidintegerexpression);
    p = cordconstnode.create(Tconstexprint(int64_t{1}), sinttype, true);
  }
  cast<tordconstnode>(p)->rangecheck = false;
  return p;
}

tnodeptr read_unary_minus() {
  consume(tok_minus);
  if (token == tok_ordconst && !mode(m_isounaryminus)) {
    pattern = "-" + pattern;
    tnodeptr p = parse_operator_level(oppower, {}, nullptr);
    if (p->nodetype == starstarn) {
      auto* pw = cast<tbinarynode>(p);
      if (pw->left->nodetype != ordconstn) internalerror(20021029);
      auto& oc = node_as<tordconstnode>(pw->left);
      oc.value = Tconstexprint(-oc.value.svalue());
      return cunaryminusnode.create(std::move(p));
    }
    return p;
  }
  const toperator_precedence level = mode(m_isounaryminus) ? opmultiply : oppower;
  return cunaryminusnode.create(parse_operator_level(level, {}, nullptr));
}

// A real literal; its type by the constant-precision setting.
tnodeptr make_real_constant(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') {
    message(parser_e_illegalfloatingpoint);
    value = 1.0;
  }
  if (current_settings.fputype == fpu_none) {
    message(parser_e_floatingpointnot);
    return error_node();
  }
  tdef* def = *pbestrealtype;
  const tfloattype minprec = current_settings.min_float_const_precision;
  if (minprec == s32real && !(std::fabs(value) > 3.4028234663852886e38) &&
      static_cast<double>(static_cast<float>(value)) == value)
    def = s32floattype;
  else if (minprec == s64real && !std::isnan(value))
    def = s64floattype;
  auto p = crealconstnode.create(value, def);
  // The exact currency value of the text, free of the double's rounding.
  int64_t currency = 0;
  if (text_to_currency(text, currency)) p->value_currency = currency;
  return p;
}

bool starts_postfix() { return token == tok_caret || token == tok_lbracket || token == tok_point; }

tnodeptr read_address(bool& again) {
  consume(tok_at);
  tsaved<bool> saved(got_addrn, true);
  tnodeptr operand;
  if (try_to_consume(tok_lparen)) {
    operand = factor(true, {});
    if (token != tok_rparen) operand = parse_operator_level(opcompare, allow_equal, std::move(operand));
    consume(tok_rparen);
  } else {
    operand = factor(true, {});
  }
  if (starts_postfix()) parse_postfix_chain(operand, again, true);
  got_addrn = false;
  const bool load = operand->nodetype == loadn;
  auto a = caddrnode.create(std::move(operand));
  if (current_settings.localswitches.contains(ls_typed_addresses)) a->addrnodeflags.include(anf_typedaddr);
  if (getprocvardef && load) a->expectedprocvar = getprocvardef;
  tnodeptr p = std::move(a);
  if (starts_postfix()) parse_postfix_chain(p, again, false);
  return p;
}

tnodeptr read_set_constructor() {
  consume(tok_lbracket);
  tnodeptr result;
  if (token != tok_rbracket) {
    // Elements chained through right in source order.
    tnodeptr* tail = &result;
    do {
      tnodeptr e = comp_expr(allow_equal);
      if (try_to_consume(tok_pointpoint))
        e = carrayconstructorrangenode.create(std::move(e), comp_expr(allow_equal));
      *tail = carrayconstructornode.create(std::move(e), nullptr);
      tail = &cast<tarrayconstructornode>(*tail)->right;
    } while (try_to_consume(tok_comma));
  } else {
    result = carrayconstructornode.create(nullptr, nullptr);
  }
  consume(tok_rbracket);
  // In statements the brackets are an array constructor (an open array, an
  // array of const, a dynamic array); the conversions make it a set where
  // a set is expected.  In declarations they are a set.
  if (in_args || block_type == bt_body || block_type == bt_except)
    cast<tarrayconstructornode>(result)->arrayallowed = true;
  return result;
}

tnodeptr read_string_literal() {
  std::string s = cstringpattern;
  consume(tok_strconst);
  return cstringconstnode.createstr(s);
}

tnodeptr read_char_literal() {
  auto v = static_cast<uint8_t>(cstringpattern.empty() ? 0 : cstringpattern[0]);
  consume(tok_charconst);
  return cordconstnode.create(Tconstexprint(uint64_t{v}), cansichartype, true);
}

tnodeptr read_string_keyword(bool& again) {
  tdef* def = nullptr;
  string_dec(def, true);
  if (try_to_consume(tok_lparen)) {
    tnodeptr e = comp_expr(allow_equal);
    consume(tok_rparen);
    tnodeptr p = ctypeconvnode.create_explicit(std::move(e), def);
    parse_postfix_chain(p, again, false);
    return p;
  }
  tnodeptr p = ctypenode.create(def);
  if (token == tok_point) parse_postfix_chain(p, again, false);
  return p;
}

// Factors that are not identifiers; updatefpos is left set.
// The written parameters of the routine being compiled, passed on by a
// bare `inherited`.
tnodeptr own_parameters(const tprocdef* pd) {
  tnodeptr params;
  for (tsym* s : items<tsym>(pd->param_table->symbols)) {
    auto* ps = dyn_cast<tparavarsym>(s);
    if (!ps || ps->varoptions.contains(vo_is_hidden_para)) continue;
    params = ccallparanode.create(cloadnode.create(ps, ps->owner), std::move(params));
  }
  return params;
}

// The type and instance through which `inherited` reaches a member found
// from a helper: a parent helper's member through the parent helper, any
// other through self seen as the member's type (the extended type for the
// members of other helpers).
void inherited_helper_target(tobjectdef* helper, const tsym* member, tabstractrecorddef*& type, tnodeptr& instance) {
  tdef* owner = owner_def_of(member->owner);
  tdef* target = owner;
  if (is_objectpascal_helper(owner)) {
    bool ancestor = false;
    for (tobjectdef* h = helper->parent; h && !ancestor; h = h->parent) ancestor = h == owner;
    if (ancestor) {
      type = helper->parent;
      tnodeptr t = ctypenode.create(helper->parent);
      node_as<ttypenode>(t).helperallowed = true;
      instance = std::move(t);
      return;
    }
    target = cast<tobjectdef>(owner)->extended_def;
  }
  auto* rd = dyn_cast<tabstractrecorddef>(target);
  type = rd ? rd : helper;
  const tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  const bool classlevel = pd && (pd->routine_options.contains(po_class) || pd->routine_options.contains(po_static));
  if (classlevel && target->typ == objectdef) target = cclassrefdef.create(target);
  instance = ctypeconvnode.create_internal(load_self_node(), target);
}

// The routine whose structure `inherited` refers to: the outermost one
// around the current (nested routines are not methods).
tprocdef* inherited_routine() {
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  while (pd && pd->parast_level() > 2) pd = enclosing_routine(pd);
  return pd;
}

// `inherited` outside a method of a class, an object or a helper (other
// than a Delphi record helper): the error and an error node.
bool inherited_allowed(tabstractrecorddef* structdef, bool in_helper) {
  const bool record_helper =
      in_helper && mode(m_delphi) && cast<tobjectdef>(structdef)->helper_kind == helper_kind_record;
  if (structdef && (structdef->typ == objectdef || in_helper) && !record_helper) return true;
  if (structdef && (structdef->typ == recorddef || record_helper))
    message(parser_e_useinheritednotallowed);
  else
    message(parser_e_methodsonlyothermethods);
  if (token == tok_id) consume(tok_id);
  return false;
}

// The routine a bare `inherited` repeats when it handles a message (first
// is its first overload), and which kind of message.
struct tinheritedmessage {
  const tprocdef* first;
  bool msgint;
  bool msgstr;
};

// The structure `inherited` searches: the parent, for an Objective-C
// category the parent of the class it extends.
tobjectdef* inherited_parent(const tobjectdef* cls) {
  tobjectdef* p = cls->parent;
  if (p && is_objccategory(cls)) p = p->parent;
  return p;
}

// The member that `inherited` names: in a helper the member of the
// extended type or of a parent helper; in a message method the ancestors'
// method for the same message; else the parent's member of that name.
tsym* find_inherited_member(tobjectdef* cls, bool in_helper, const std::string& name,
                            const tinheritedmessage& msg) {
  tsym* member = nullptr;
  TSymtable* st = nullptr;
  if (in_helper) {
    if (!searchsym_in_helper(cls, cls, name, member, st, {sf_inherited})) member = nullptr;
  } else if (!inherited_parent(cls)) {
    member = nullptr;
  } else if (msg.msgint) {
    tprocdef* target = nullptr;
    if (!searchsym_in_class_by_msgint(inherited_parent(cls), msg.first->messageinf_i, target, member, st))
      member = nullptr;
  } else if (msg.msgstr) {
    if (!searchsym_in_class_by_msgstr(inherited_parent(cls), msg.first->messageinf_str.value_or(std::string()), member,
                                      st))
      member = nullptr;
  } else if (!searchsym_in_class(inherited_parent(cls), cls, name, member, st, {})) {
    member = nullptr;
  }
  return member;
}

// The member found, read or called on self without dispatch.
tnodeptr read_inherited_member(tobjectdef* cls, bool in_helper, tsym* member, bool bare, tprocdef* pd,
                               bool getaddr, bool& again, bool specialize) {
  tabstractrecorddef* type = in_helper ? nullptr : inherited_parent(cls);
  tnodeptr p;
  if (in_helper && (member->typ == procsym || member->typ == typesym))
    inherited_helper_target(cls, member, type, p);
  else if (member->typ != propertysym || !in_helper)
    p = load_self_node();
  else
    p = ctypeconvnode.create_internal(load_self_node(), cls->extended_def);
  if (!type) type = cls;
  if (member->typ != procsym) {
    do_member_read(type, getaddr, member, p, again, {});
    again = true;
    return p;
  }
  tcallnodeflags cf{cf_inherited};
  if (!bare) {
    if (!in_helper && read_generic_member(type, specialize, member, p, again, getaddr, cf)) return p;
    // Called with written arguments, or (after @) its address.
    do_member_read(type, getaddr, member, p, again, cf);
    if (p->nodetype == calln) again = true;
    return p;
  }
  cf.include(cf_bare_inherited);
  p = ccallnode.create(own_parameters(pd), cast<tprocsym>(member), member->owner, std::move(p), cf, nullptr);
  again = true;
  return p;
}

tnodeptr read_return();

// `inherited Name ...` or a bare `inherited`: the parent's member, called
// on self without dispatch; in a helper the member of the extended type
// or of a parent helper.
tnodeptr read_inherited(bool getaddr, bool& again) {
  consume(tok_kw_inherited);
  again = false;
  // `inherited specialize Method<T>(...)`.
  const bool specialize = consume_member_specialize();
  if (specialize && token != tok_id) {
    message(parser_e_methodidentifierexpected);
    return error_node();
  }
  tprocdef* pd = inherited_routine();
  tabstractrecorddef* structdef = pd ? pd->struct_ : nullptr;
  const bool in_helper = is_objectpascal_helper(structdef);
  if (!inherited_allowed(structdef, in_helper)) return error_node();
  auto* cls = cast<tobjectdef>(structdef);
  const bool bare = token != tok_id;
  const std::string name = bare ? (pd->procsym ? pd->procsym->getname() : std::string()) : pattern;
  const std::string orgname = bare ? name : orgpattern;
  tinheritedmessage msg{bare && pd->procsym && pd->procsym->procdeflist.count() > 0
                            ? pd->procsym->procdeflist.at<tprocdef>(0)
                            : nullptr,
                        false, false};
  msg.msgint = !in_helper && msg.first && msg.first->routine_options.contains(po_message_int);
  msg.msgstr = !in_helper && msg.first && msg.first->routine_options.contains(po_message_string);
  tsym* member = find_inherited_member(cls, in_helper, name, msg);
  if (!bare) consume(tok_id);
  // A message the ancestors do not handle goes to DefaultHandler.
  TSymtable* st = nullptr;
  if (!member && (msg.msgint || msg.msgstr) && cls->parent &&
      searchsym_in_class(cls->parent, cls, "DEFAULTHANDLER", member, st, {})) {
    if (member->typ != procsym) internalerror(200303171);
    tnodeptr params = own_parameters(pd);
    again = true;
    return ccallnode.create(std::move(params), cast<tprocsym>(member), member->owner, load_self_node(),
                            tcallnodeflags{cf_inherited}, nullptr);
  }
  if (!member) {
    // A bare inherited call of a method the ancestors lack does nothing.
    if (bare) return cnothingnode.create();
    message1(sym_e_identifieridentsnomember, orgname);
    return error_node();
  }
  // A generic method of an ancestor, named with its type arguments.
  if (!bare && !in_helper && cls->parent && member->typ == typesym) {
    tnodeptr self = load_self_node();
    if (read_generic_member(cls->parent, specialize, member, self, again, getaddr, tcallnodeflags{cf_inherited}))
      return self;
  }
  // Variables, fields and types cannot follow inherited.
  if (member->typ == staticvarsym || member->typ == localvarsym || member->typ == paravarsym ||
      member->typ == fieldvarsym || member->typ == typesym) {
    message(parser_e_methodidentifierexpected);
    return error_node();
  }
  return read_inherited_member(cls, in_helper, member, bare, pd, getaddr, again, specialize);
}

// `(expression)`, with a postfix chain after it.
tnodeptr read_parenthesized_factor(bool getaddr, bool& again, bool& postfix_allowed) {
  consume(tok_lparen);
  tnodeptr p = comp_expr(allow_equal);
  consume(tok_rparen);
  if (starts_postfix()) {
    postfix_allowed = true;
    parse_postfix_chain(p, again, getaddr);
  }
  return p;
}

// An integer or real literal; a point after it reaches a helper of its
// type.
tnodeptr read_number_factor(bool getaddr, bool& again) {
  const ttoken kind = token;
  tnodeptr p = kind == tok_ordconst ? read_integer_literal(pattern) : make_real_constant(pattern);
  consume(kind);
  if (token == tok_point) {
    typecheckpass(p);
    parse_postfix_chain(p, again, getaddr);
  }
  return p;
}

// A string literal, with a postfix chain after it.
tnodeptr with_literal_postfix(tnodeptr p, bool getaddr, bool& again) {
  if (starts_postfix()) parse_postfix_chain(p, again, getaddr);
  return p;
}

// A literal with characters beyond 8 bits: a Unicode string constant.
tnodeptr read_widestring_factor() {
  tnodeptr p = cstringconstnode.createunistr(*patternw);
  consume(tok_wstrconst);
  return p;
}

tnodeptr read_widechar_factor() {
  const uint64_t v = patternw && patternw->length() > 0 ? getcharwidestring(*patternw, 0) : 0;
  consume(tok_wcharconst);
  return cordconstnode.create(Tconstexprint(v), cwidechartype, true);
}

tnodeptr read_nil_factor(bool getaddr, bool& again) {
  consume(tok_kw_nil);
  tnodeptr p = cnilnode.create();
  if (token == tok_caret || token == tok_point) parse_postfix_chain(p, again, getaddr);
  return p;
}

tnodeptr read_inherited_factor(bool getaddr, bool& again, bool& postfix_allowed) {
  postfix_allowed = true;
  tnodeptr p = read_inherited(getaddr, again);
  if (again && starts_postfix()) parse_postfix_chain(p, again, getaddr);
  return p;
}

tnodeptr read_objc(int32_t number);

tnodeptr read_token_factor(bool getaddr, bool& again, bool& postfix_allowed) {
  postfix_allowed = false;
  switch (token) {
    case tok_plus: consume(tok_plus); return cunaryplusnode.create(factor(false, {}));
    case tok_minus: return read_unary_minus();
    case tok_op_not: consume(tok_op_not); return cnotnode.create(factor(false, {}));
    case tok_lbracket: return read_set_constructor();
    case tok_lparen: return read_parenthesized_factor(getaddr, again, postfix_allowed);
    case tok_at: return read_address(again);
    case tok_ordconst:
    case tok_realconst: return read_number_factor(getaddr, again);
    case tok_strconst: return with_literal_postfix(read_string_literal(), getaddr, again);
    case tok_charconst: return read_char_literal();
    case tok_wstrconst: return with_literal_postfix(read_widestring_factor(), getaddr, again);
    case tok_wcharconst: return read_widechar_factor();
    case tok_kw_nil: return read_nil_factor(getaddr, again);
    case tok_kw_string: return read_string_keyword(again);
    case tok_kw_return: return read_return();
    case tok_kw_inherited: return read_inherited_factor(getaddr, again, postfix_allowed);
    case tok_kw_objcprotocol:
      // objcprotocol(P): the protocol object of P.
      sysroutine_pos = current_tokenpos;
      consume(tok_kw_objcprotocol);
      return read_objc(in_objc_protocol_x);
    default:
      // No other token starts a factor.
      message(parser_e_illegalexpression);
      if (token != tok_eof) consume(token);
      return error_node();
  }
}

}  // namespace

tnodeptr factor(bool getaddr, texprflags flags) {
  check_stack();
  bool again = true;
  bool updatefpos = false;
  bool postfix_allowed = true;
  tfileposinfo startpos = current_tokenpos;
  tnodeptr p;
  if (token == tok_id) {
    if (idtoken == tok_kw_self && current_procinfo && current_structdef) {
      consume(tok_id);
      p = load_self_node();
    } else {
      p = read_identifier_factor(getaddr, again, flags);
    }
    if (p) {
      p->fileinfo = startpos;
      startpos = current_tokenpos;
    }
    if (p && p->nodetype != specializen && !flags.contains(exf_specialized_name) && again)
      updatefpos = parse_postfix_chain(p, again, getaddr);
  } else {
    updatefpos = true;
    p = read_token_factor(getaddr, again, postfix_allowed);
  }
  if (!p) {
    p = error_node();
    updatefpos = true;
  }
  if (!p->resultdef && postfix_allowed) {
    bool changed = false;
    do_typecheckpass_changed(p, changed);
    updatefpos = updatefpos || changed;
  } else if (!p->resultdef) {
    typecheckpass(p);
  }
  if (updatefpos) p->fileinfo = startpos;
  return p;
}

// ---------------------------------------------------------------------------
// Built-in routines

namespace {

// ( x ) with in_args set.
tnodeptr read_parenthesised() {
  consume(tok_lparen);
  in_args = true;
  tnodeptr x = comp_expr(allow_equal);
  consume(tok_rparen);
  return x;
}

tnodeptr read_simple(int32_t number) {
  return geninlinenode(static_cast<tinlinenumber>(number), false, read_parenthesised());
}

// TypeInfo, GetTypeKind and IsManagedType of a type (a class named in an
// expression stands for the class, not for its class record's load).
tnodeptr read_typeinfo(int32_t number) {
  tnodeptr x = read_parenthesised();
  if (auto* v = dyn_cast<tloadvmtaddrnode>(x.get()); v && isa_and_nonnull<ttypenode>(v->left.get())) {
    tnodeptr t = std::move(v->left);
    t->fileinfo = v->fileinfo;  // the name's position
    x = std::move(t);
  }
  if (auto* t = dyn_cast<ttypenode>(x.get())) {
    t->allowed = true;
    t->helperallowed = true;
  }
  return geninlinenode(static_cast<tinlinenumber>(number), false, std::move(x));
}

tnodeptr read_write(int32_t number) {
  tnodeptr args;
  if (try_to_consume(tok_lparen)) {
    in_args = true;
    args = parse_paras(number != in_read_x && number != in_readln_x && number != in_readstr_x, false, tok_rparen);
    consume(tok_rparen);
  }
  return geninlinenode(static_cast<tinlinenumber>(number), false, std::move(args));
}

// ( x [, y [, z]] ) with at least min and at most max arguments.
// The arguments of an intrinsic as a parameter chain, in written order
// (the value intrinsics) or last argument first (the call-like ones).
tnodeptr read_argument_chain(int32_t number, int min, int max, bool written_order = true) {
  consume(tok_lparen);
  in_args = true;
  std::vector<tnode*> args;
  args.push_back(comp_expr(allow_equal).release());
  while (static_cast<int>(args.size()) < max && (static_cast<int>(args.size()) < min || token == tok_comma)) {
    consume(tok_comma);
    args.push_back(comp_expr(allow_equal).release());
  }
  consume(tok_rparen);
  if (written_order) std::reverse(args.begin(), args.end());
  tnodeptr chain;
  for (tnode* a : args) chain = ccallparanode.create(tnodeptr(a), std::move(chain));
  return geninlinenode(static_cast<tinlinenumber>(number), false, std::move(chain));
}

// An element of a bit-packed array or a field of a bit-packed record or
// object: BitSizeOf gives the bits it takes there.
bool is_bitpacked_member(const tnode* x) {
  if (const auto* v = dyn_cast<tvecnode>(x)) {
    const tnode* arr = v->left.get();
    return arr && is_packed_array(arr->resultdef);
  }
  if (const auto* s = dyn_cast<tsubscriptnode>(x)) {
    const tnode* rec = s->left.get();
    return rec && is_packed_record_or_object(rec->resultdef);
  }
  return false;
}

tnodeptr read_sizeof(int32_t number) {
  tnodeptr x = read_parenthesised();
  tdef* def = x->resultdef;
  // The size of a generic's type parameter is known only in its
  // specialisations; a slice a[x..y] is measured by the intrinsic (its type
  // is the array's).
  const bool generic_type = !def || def->typ == undefineddef || def->defoptions.contains(df_genconstraint);
  const bool runtime_size =
      def && (is_open_array(def) || is_open_string(def) || is_array_of_const(def) || as_slice(x.get()));
  if ((x->nodetype == typen || !runtime_size) && !generic_type) {
    if (def->typ == forwarddef) message1(type_e_typenotcompletelydefined, def->typesymbolprettyname());
    tnodeptr sizec;
    if (number == in_bitsizeof_x && is_bitpacked_member(x.get())) {
      sizec = cordconstnode.create(Tconstexprint(def->packedbitsize()), sizesinttype, true);
    } else {
      sizec = cordconstnode.create(Tconstexprint(static_cast<int64_t>(def->size())), sizesinttype, true);
      if (number == in_bitsizeof_x)
        sizec = caddnode.create(muln, std::move(sizec),
                                cordconstnode.create(Tconstexprint(int64_t{8}), sizesinttype, true));
    }
    if (def->defoptions.contains(df_generic)) sizec->flags.include(nf_generic_para);
    return sizec;
  }
  const bool generic_para = def && def->typesym && def->typesym->symoptions.contains(sp_generic_para);
  tnodeptr p = geninlinenode(in_sizeof_x, false, std::move(x));
  if (number == in_bitsizeof_x)
    p = caddnode.create(muln, std::move(p), cordconstnode.create(Tconstexprint(int64_t{8}), sizesinttype, true));
  if (generic_para) p->flags.include(nf_generic_para);
  return p;
}

// Exit with a value (Exit(x), Mac Pascal's return x): error 03080 drops the
// value where there is no function result to take it.
tnodeptr exit_with_value(tnodeptr value) {
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  if (!pd || pd->routine_kind == potype_constructor || pd->routine_kind == potype_destructor ||
      !pd->result_def || is_void(pd->result_def)) {
    messagepos(value->fileinfo, parser_e_procedurescannotreturn);
    value.reset();
  }
  return cexitnode.create(std::move(value));
}

bool has_routine_name(const tprocinfo* pi, const std::string& name) {
  return pi && pi->procdef && pi->procdef->procsym && pi->procdef->procsym->getname() == name;
}

// The label at the end of the enclosing routine's body that Exit(name) of a
// nested routine reaches through its jump buffer; made on first use.
tlabelsym* nested_exit_label(tprocinfo* outer) {
  if (outer->nestedexit_label) return outer->nestedexit_label;
  auto* label = clabelsym.create("$nestedexit");
  label->used = true;
  label->defined = true;
  label->fileinfo = current_tokenpos;
  outer->procdef->local_table->insert(label);
  add_jump_buffer(label, outer->procdef->local_table);
  outer->nestedexit_label = label;
  return label;
}

// Mac Pascal: Exit(name) leaves the routine of that name, the current one
// or one that encloses it.  The name is the current token.
tnodeptr read_mac_exit() {
  const tfileposinfo pos = current_tokenpos;
  tprocinfo* outer = nullptr;
  if (token == tok_id && !has_routine_name(current_procinfo, pattern))
    for (tprocinfo* pi = current_procinfo ? current_procinfo->parent : nullptr; pi && pi->procdef; pi = pi->parent)
      if (pi->procdef->parast_level() >= 2 && has_routine_name(pi, pattern)) {
        outer = pi;
        break;
      }
  if (token != tok_id || (!outer && !has_routine_name(current_procinfo, pattern))) {
    messagepos(pos, parser_e_exitsparametermustname);
    // The argument is skipped unread: it may be any name (the program's, a
    // unit's) that reading as an expression would report again.
    for (int32_t depth = 0; token != tok_eof; consume(token)) {
      if (token == tok_lparen) {
        ++depth;
      } else if (token == tok_rparen) {
        if (depth == 0) break;
        --depth;
      } else if (depth == 0 && (token == tok_semicolon || token == tok_kw_end)) {
        break;
      }
    }
    consume(tok_rparen);
    return error_node();
  }
  consume(tok_id);
  consume(tok_rparen);
  if (!outer) return cexitnode.create(nullptr);
  tlabelsym* label = nested_exit_label(outer);
  // The jump leaves this routine through the enclosing routine's frame.
  current_procinfo->procdef->routine_options.exclude(po_inline);
  current_procinfo->set_needs_parentfp(outer->procdef->parast_level());
  return cgotonode.create(label);
}

tnodeptr read_exit(int32_t) {
  if (!try_to_consume(tok_lparen)) return cexitnode.create(nullptr);
  if (try_to_consume(tok_rparen)) return cexitnode.create(nullptr);
  if (mode(m_macpas)) return read_mac_exit();
  tnodeptr value = comp_expr(allow_equal);
  consume(tok_rparen);
  return exit_with_value(std::move(value));
}

// Mac Pascal: `return` and `return x`.
tnodeptr read_return() {
  consume(tok_kw_return);
  if (token == tok_semicolon || token == tok_kw_end || token == tok_kw_else || token == tok_kw_until)
    return cexitnode.create(nullptr);
  return exit_with_value(comp_expr(allow_equal));
}

// Mac Pascal: Ord4(x), the ordinal value of x as a LongInt; a pointer gives
// its address whole (a pointer-sized integer).
tnodeptr read_ord4(int32_t) {
  if (!mode(m_macpas)) {
    identifier_not_found("Ord4", sysroutine_pos);
    return error_node();
  }
  consume(tok_lparen);
  tsaved<bool> saved(in_args, true);
  tnodeptr x = comp_expr(allow_equal);
  consume(tok_rparen);
  typecheckpass(x);
  if (x->nodetype == errorn) return x;
  if (x->resultdef->typ == pointerdef || x->resultdef->typ == classrefdef || is_class(x->resultdef))
    return ctypeconvnode.create_internal(std::move(x), ptrsinttype);
  return ctypeconvnode.create_explicit(geninlinenode(in_ord_x, false, std::move(x)), s32inttype);
}

// Break and continue stand inside a loop of the routine being read.
tnodeptr read_break(int32_t) {
  if (parserstate.loop_depth == 0) messagepos(sysroutine_pos, cg_e_breaknotallowed);
  return cbreaknode.create();
}
tnodeptr read_continue(int32_t) {
  if (parserstate.loop_depth == 0) messagepos(sysroutine_pos, cg_e_continuenotallowed);
  return ccontinuenode.create();
}

tnodeptr read_mac_loop_exit(int32_t number) {
  if (mode(m_macpas)) return number == in_leave ? tnodeptr(cbreaknode.create()) : tnodeptr(ccontinuenode.create());
  identifier_not_found(orgpattern);
  return error_node();
}

// Addr, Ofs and Seg: (factor [rest of an expression]).
tnodeptr read_address_operand() {
  consume(tok_lparen);
  tsaved<bool> saved(got_addrn, true);
  tnodeptr x = factor(true, {});
  if (token != tok_rparen) x = parse_operator_level(opcompare, allow_equal, std::move(x));
  got_addrn = false;
  consume(tok_rparen);
  return x;
}

tnodeptr read_addr(int32_t) { return caddrnode.create(read_address_operand()); }

// Ofs(x): the address of x as an unsigned integer.
tnodeptr read_ofs(int32_t) {
  auto a = caddrnode.create(read_address_operand());
  a->addrnodeflags.include(anf_ofs);
  tnodeptr p = std::move(a);
  inserttypeconv_internal(p, uinttype);
  return p;
}

// Seg(x): there are no segments, the type check makes it 0.
tnodeptr read_seg(int32_t) { return geninlinenode(in_seg_x, false, read_address_operand()); }

// TypeOf(x): the class record of an object or class, given as a type or
// an instance; inside a class method also of a class reference.
tnodeptr read_typeof(int32_t) {
  tnodeptr x = read_parenthesised();
  if (x->nodetype == typen) node_as<ttypenode>(x).allowed = true;
  const tdef* d = x->resultdef;
  const tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  const bool classmethod =
      pd && (pd->routine_options.contains(po_class) || pd->routine_options.contains(po_static));
  // A class named in an expression is the load of its class record.
  const bool classtype =
      x->nodetype == loadvmtaddrn && isa_and_nonnull<ttypenode>(node_as<tloadvmtaddrnode>(x).left.get());
  if (d && !is_objc_class_or_protocol(d) && !is_java_class_or_interface(d) &&
      (d->typ == objectdef || (d->typ == classrefdef && (classmethod || classtype))))
    return geninlinenode(in_typeof_x, false, std::move(x));
  if (!codegenerror) messagepos(x->fileinfo, parser_e_classidentifierexpected);
  return error_node();
}

// Slice(a, n): the first n elements of a, only as an argument.
tnodeptr read_slice(int32_t) {
  const bool allowed = in_args;
  if (!allowed) messagepos(sysroutine_pos, parser_e_slicecannotusedoutside);
  consume(tok_lparen);
  in_args = true;
  // The parameter nodes are made as their arguments end, which gives the
  // arguments their positions.
  auto chain = ccallparanode.create(comp_expr(allow_equal), nullptr);
  if (allowed) {
    consume(tok_comma);
    tnodeptr y = comp_expr(allow_equal);
    if (codegenerror) y = error_node();
    chain->right = ccallparanode.create(std::move(y), nullptr);
  } else if (try_to_consume(tok_comma)) {
    comp_expr(allow_equal);
  }
  consume(tok_rparen);
  if (!allowed) return error_node();
  return geninlinenode(in_slice_x, false, std::move(chain));
}

tnodeptr read_assigned(int32_t) {
  tnodeptr x = read_parenthesised();
  if (codegenerror) return error_node();
  tdef* def = x->resultdef;
  // Classes and interfaces are pointers too.
  const bool ok = def && (def->typ == pointerdef || def->typ == procdef || def->typ == procvardef ||
                          def->typ == classrefdef || def->typ == undefineddef || is_dynamic_array(def) ||
                          is_implicit_pointer_object_type(def));
  if (!ok) {
    message(parser_e_illegalparameterlist);
    return error_node();
  }
  return geninlinenode(in_assigned_x, false, ccallparanode.create(std::move(x), nullptr));
}

using tsysreader = tnodeptr (*)(int32_t number);

struct tsysroutinerow {
  tinlinenumber number;
  tsysreader read;
};

tnodeptr read_inc_dec(int32_t n) { return read_argument_chain(n, 1, 2); }
tnodeptr read_two(int32_t n) { return read_argument_chain(n, 2, 2); }
tnodeptr read_val(int32_t n) { return read_argument_chain(n, 2, 3, false); }
tnodeptr read_three(int32_t n) { return read_argument_chain(n, 3, 3); }
tnodeptr read_one_chain(int32_t n) { return read_argument_chain(n, 1, 1); }
tnodeptr read_str(int32_t) {
  consume(tok_lparen);
  in_args = true;
  tnodeptr args = parse_paras(true, false, tok_rparen);
  consume(tok_rparen);
  return geninlinenode(in_str_x_string, false, std::move(args));
}
tnodeptr read_get_frame(int32_t) { return geninlinenode(in_get_frame, false, nullptr); }
// New as a statement or as a value (on the right of := or as an argument).
tnodeptr read_new(int32_t) { return afterassignment || in_args ? new_function() : new_dispose_statement(true); }
tnodeptr read_dispose(int32_t) { return new_dispose_statement(false); }
tnodeptr read_const_intrinsic(int32_t n) {
  return geninlinenode(static_cast<tinlinenumber>(n), true, read_parenthesised());
}
// ObjCSelector, ObjCProtocol and ObjCEncode exist only with Objective-C on.
tnodeptr read_objc(int32_t number) {
  if (!mode(m_objectivec1)) {
    const tsyssym* ss = tsyssym::find_by_number(number);
    identifier_not_found(ss ? ss->getrealname() : std::string("built-in"), sysroutine_pos);
    if (try_to_consume(tok_lparen)) {
      consume_all_until(tok_rparen);
      consume(tok_rparen);
    }
    return error_node();
  }
  if (number == in_objc_selector_x) {
    // A method is named, not called; a one-character name is a name too.
    tnodeptr x = read_address_operand();
    if (auto* c = dyn_cast<tordconstnode>(x.get()); c && is_char(c->resultdef))
      x = cstringconstnode.createstr(std::string(1, static_cast<char>(c->value.uvalue)));
    return cobjcselectornode.create(std::move(x));
  }
  tnodeptr x = read_parenthesised();
  // ObjCEncode(T), ObjCProtocol(T): read as TypeInfo, a type name standing
  // for itself.
  if (auto* v = dyn_cast<tloadvmtaddrnode>(x.get()); v && isa_and_nonnull<ttypenode>(v->left.get())) {
    tnodeptr t = std::move(v->left);
    t->fileinfo = v->fileinfo;  // the name's position
    x = std::move(t);
  }
  if (auto* t = dyn_cast<ttypenode>(x.get())) t->allowed = true;
  if (number == in_objc_protocol_x) return cobjcprotocolnode.create(std::move(x));
  return geninlinenode(in_objc_encode_x, false, std::move(x));
}
tnodeptr read_assert(int32_t) {
  consume(tok_lparen);
  in_args = true;
  tnodeptr x = comp_expr(allow_equal);
  tnodeptr msg = try_to_consume(tok_comma) ? comp_expr(allow_equal) : tnodeptr(cstringconstnode.createstr(""));
  consume(tok_rparen);
  tnodeptr chain = ccallparanode.create(std::move(msg), nullptr);
  chain = ccallparanode.create(std::move(x), std::move(chain));
  return geninlinenode(in_assert_x_y, false, std::move(chain));
}

constexpr tsysroutinerow sysroutine_rows[] = {
    {in_ord_x, read_simple},
    {in_chr_byte, read_simple},
    {in_length_x, read_simple},
    {in_low_x, read_simple},
    {in_high_x, read_simple},
    {in_pred_x, read_simple},
    {in_succ_x, read_simple},
    {in_isconstvalue_x, read_simple},
    {in_typeinfo_x, read_typeinfo},
    {in_gettypekind_x, read_typeinfo},
    {in_ismanagedtype_x, read_typeinfo},
    {in_const_eh_return_data_regno, read_const_intrinsic},
    {in_write_x, read_write},
    {in_writeln_x, read_write},
    {in_writestr_x, read_write},
    {in_read_x, read_write},
    {in_readln_x, read_write},
    {in_readstr_x, read_write},
    {in_str_x_string, read_str},
    {in_sizeof_x, read_sizeof},
    {in_bitsizeof_x, read_sizeof},
    {in_assigned_x, read_assigned},
    {in_val_x, read_val},
    {in_inc_x, read_inc_dec},
    {in_dec_x, read_inc_dec},
    {in_include_x_y, read_two},
    {in_exclude_x_y, read_two},
    {in_pack_x_y_z, read_three},
    {in_unpack_x_y_z, read_three},
    {in_assert_x_y, read_assert},
    {in_unaligned_x, read_one_chain},
    {in_aligned_x, read_one_chain},
    {in_volatile_x, read_one_chain},
    {in_addr_x, read_addr},
    {in_ofs_x, read_ofs},
    {in_seg_x, read_seg},
    {in_typeof_x, read_typeof},
    {in_slice_x, read_slice},
    {in_break, read_break},
    {in_continue, read_continue},
    {in_leave, read_mac_loop_exit},
    {in_cycle, read_mac_loop_exit},
    {in_exit, read_exit},
    {in_ord4_x, read_ord4},
    {in_get_frame, read_get_frame},
    {in_new_x, read_new},
    {in_dispose_x, read_dispose},
    {in_default_x, [](int32_t) { return inline_default(); }},
    {in_setlength_x, [](int32_t) { return inline_setlength(); }},
    {in_copy_x, [](int32_t) { return inline_copy(); }},
    {in_insert_x_y_z, [](int32_t) { return inline_insert(); }},
    {in_delete_x_y_z, [](int32_t) { return inline_delete(); }},
    {in_concat_x, [](int32_t) { return inline_concat(); }},
    {in_setstring_x_y_z, [](int32_t) { return inline_setstring(); }},
    {in_initialize_x, [](int32_t) { return inline_initialize(); }},
    {in_finalize_x, [](int32_t) { return inline_finalize(); }},
    {in_objc_selector_x, read_objc},
    {in_objc_encode_x, read_objc},
};

}  // namespace

tnodeptr parse_system_routine_call(int32_t number) {
  tsaved<bool> saved(in_args);
  for (const tsysroutinerow& row : sysroutine_rows)
    if (row.number == number) return row.read(number);
  // Every built-in of the system unit has a reader above; one added
  // without a reader gives the unsupported-feature message.
  const tsyssym* ss = tsyssym::find_by_number(number);
  messagepos1(sysroutine_pos, parser_f_useunsupportedfeature, ss ? ss->getrealname() : std::string("built-in"));
  return error_node();
}

}  // namespace zrk
