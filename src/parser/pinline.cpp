/*
 * Parses the built-in routines that need syntax or type rules of their own, from New and Dispose
 * to Initialize and Finalize, and turns them into node trees. The entry points start at the
 * opening bracket, read through the closing one, check the arguments and return a call of a zrk_
 * run-time helper, an inline node, or a block of statements. Blocks follow one pattern: a temp
 * node is created, its raw pointer is kept, ownership moves into the block, and later statements
 * refer to the temp through that pointer. The parse depends on shared state: the scanner's current
 * token, the mode switches, codegenerror and the current routine. Failures are answered with an
 * error node, while types still undefined inside a generic can give an empty statement.
 */
#include "parser/pinline.h"

#include "core/cutils.h"

#include <algorithm>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pexpr.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// Tests for undefineddef alone; null gives false. Callers use it to accept an operand whose type
// is settled when the generic is specialised.
bool is_generic_or_undefined(const tdef* d) { return d && (d->typ == undefineddef); }

// Reads the rest of the argument list after an error and gives an error
// node.
tnodeptr skip_to_rparen() {
  // The closing bracket is consumed here as well, so a caller returns this result at once and must
  // not consume the bracket again. After a failed object_new_dispose_call it is the other way
  // round: there the bracket is still waiting.
  consume_all_until(tok_rparen);
  consume(tok_rparen);
  return cerrornode.create();
}

// `, tag, tag ...` after the pointer in the ISO modes: each tag selects a
// branch of the record's variant part; New sets the branch's tag field.
void read_variant_tags(const tpointerdef* pd, bool is_new, ttempcreatenode* temp, tstatementnode*& last) {
  // Outside the ISO modes nothing is read, so a comma left here makes the caller's consume of the
  // closing bracket report the error.
  if (!mode(m_iso) && !mode(m_extendedpascal)) return;
  const auto* rd = dyn_cast_or_null<trecorddef>(pd->pointeddef);
  if (!rd) return;
  const tvariantrecdesc* desc = rd->variant_desc.get();
  // Each round goes one level deeper into the variant part. For New(p, 1, 2), tag 1 picks the
  // branch whose values contain 1, and tag 2 is then looked up in that branch's nested_desc. A
  // branch without a nested variant part leaves desc null and ends the loop, even if more commas
  // follow.
  while (desc && token == tok_comma) {
    consume(tok_comma);
    tnodeptr tag = factor(false, {});
    typecheckpass(tag);
    const tvariantrecdesc* next = nullptr;
    bool found = false;
    // Only an ordinal constant can match, since the branch has to be known while parsing; anything
    // else leaves found false and is reported below.
    if (tag->nodetype == ordconstn) {
      const Tconstexprint v = node_as<tordconstnode>(tag).value;
      for (const tvariantrecbranch& b : desc->branches) {
        for (const Tconstexprint& bv : b.values)
          if (bv == v) {
            found = true;
            break;
          }
        if (found) {
          next = b.nested_desc.get();
          break;
        }
      }
    }
    if (!found) {
      messagepos(tag->fileinfo, parser_e_illegalexpression);
      return;
    }
    // Dispose passes no temp, so its tags are checked against the branches but produce no code. A
    // variant part without a selector field has nothing to store either.
    if (is_new && temp && desc->variantselector) {
      // The field is reached through the temp holding the new address, not through the operand, so
      // the operand's expression is not evaluated again for each tag.
      tnodeptr field =
          csubscriptnode.create(desc->variantselector, cderefnode.create(ctemprefnode.create(temp)));
      addstatement(last, cassignmentnode.create(std::move(field), std::move(tag)));
    }
    desc = next;
  }
}

// New(p) of a typed pointer: memory of the pointed-to size, initialised
// when the type needs it, then the tags.
tnodeptr plain_new(tnodeptr operand, tpointerdef* pd) {
  // The statements run in this order: get the memory into a temp, initialise it, store the address
  // in the operand, set the tag fields, drop the temp. Working through the temp means the operand
  // is evaluated just once.
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(pd, pd->size(), tt_persistent, true);
  // The raw pointer has to be taken before the node is moved into the block; the block owns the
  // node from then on and temp is empty.
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  // The full size of the pointed-to type is requested, whatever variant tags follow, because the
  // tags are read only after this node is built.
  tnodeptr size = cordconstnode.create(Tconstexprint(pd->pointeddef->size()), ptruinttype, true);
  addstatement(last, cassignmentnode.create(ctemprefnode.create(t),
                                            ccallnode.createintern("zrk_getmem", ccallparanode.create(std::move(size), nullptr))));
  // In ISO I/O mode a file variable is initialised even if its type would not otherwise ask for
  // it.
  if (pd->pointeddef->needs_inittable() || (mode(m_isoio) && pd->pointeddef->typ == filedef))
    addstatement(last, cnodeutils->initialize_data_node(cderefnode.create(ctemprefnode.create(t)), false));
  addstatement(last, cassignmentnode.create(std::move(operand), ctemprefnode.create(t)));
  read_variant_tags(pd, true, t, last);
  addstatement(last, ctempdeletenode.create(t));
  consume(tok_rparen);
  return block;
}

// Dispose(p): finalised when the type needs it, then the memory is freed.
tnodeptr plain_dispose(tnodeptr operand, tpointerdef* pd) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* t = nullptr;
  // Finalising and freeing both need the pointer. When no finalisation is needed, the operand is
  // used once, in the zrk_freemem call, and no temp is made.
  if (pd->pointeddef->needs_inittable()) {
    tnodeptr target;
    // An operand such as a function call must not run twice, so its value goes into a temp that
    // both steps read. A plain variable can simply be copied as a node, which leaves the operand
    // itself for the freeing call.
    if (might_have_sideeffects(operand.get())) {
      auto temp = ctempcreatenode.create_value(pd, pd->size(), tt_persistent, true, std::move(operand));
      t = temp.get();
      addstatement(last, std::move(temp));
      target = ctemprefnode.create(t);
    } else {
      target = operand->getcopy();
    }
    addstatement(last, cnodeutils->finalize_data_node(cderefnode.create(std::move(target))));
  }
  read_variant_tags(pd, false, nullptr, last);
  // With a temp, operand has already been moved away and is empty, so the pointer must come from
  // the temp.
  tnodeptr value = t ? tnodeptr(ctemprefnode.create(t)) : std::move(operand);
  addstatement(last, ccallnode.createintern("zrk_freemem", ccallparanode.create(std::move(value), nullptr)));
  if (t) addstatement(last, ctempdeletenode.create(t));
  consume(tok_rparen);
  return block;
}

}  // namespace

namespace {

// New(p, Init(...)): the constructor called without an instance, which
// makes one and gives back its address; Dispose(p, Done): the destructor
// called on p^, which releases it.
tnodeptr object_new_dispose_call(tobjectdef* od, tdef* ptrdef, bool is_new, const tnodeptr& operand) {
  // The name is looked up only when the current token is an identifier, because pattern is
  // meaningful only then. The first overload decides whether the symbol counts as a constructor or
  // destructor.
  auto* ps = token == tok_id ? dyn_cast_or_null<tprocsym>(search_struct_member(od, pattern)) : nullptr;
  const bool fits =
      ps && ps->procdeflist.count() > 0 &&
      ps->procdeflist.at<tprocdef>(0)->routine_kind == (is_new ? potype_constructor : potype_destructor);
  if (!fits) {
    message(is_new ? parser_e_expressionmust : parser_e_expressionmustdestructor);
    // Stops in front of the closing bracket without consuming it. Callers consume that bracket
    // first and test for null afterwards, so success and failure leave the scanner at the same
    // place.
    consume_all_until(tok_rparen);
    return nullptr;
  }
  consume(tok_id);
  tnodeptr params;
  if (try_to_consume(tok_lparen)) {
    // An empty pair of brackets is accepted in this mode: Dispose(p, Done()) passes, while
    // Dispose(p, Done(1)) is reported and its arguments are skipped.
    if (!is_new && mode(m_zrk) && token != tok_rparen) {
      // Dispose calls the destructor without arguments here.
      message(parser_e_destructorscannot);
      consume_all_until(tok_rparen);
    } else {
      params = parse_paras(false, false, tok_rparen);
    }
    consume(tok_rparen);
  }
  // New passes the object type itself as the instance, so operand is not touched and may be null.
  // Dispose dereferences a copy of it and therefore needs a real operand.
  tnodeptr instance = is_new ? tnodeptr(ctypenode.create(od)) : tnodeptr(cderefnode.create(operand->getcopy()));
  tcallnodeflags flags{is_new ? cf_from_new : cf_from_dispose};
  auto call = ccallnode.create(std::move(params), ps, ps->owner, std::move(instance), flags, nullptr);
  if (is_new) {
    // The constructor's value is the new instance's address.
    call->callflags.include(cf_restype_given);
    call->restype = ptrdef;
  }
  return call;
}

// Mac Pascal: New(c) of a class is c := its class's Create, Dispose(c) is
// c.Free, both searched in the root class of the hierarchy.
tnodeptr macpas_class_new_dispose(tobjectdef* cls, bool is_new, tnodeptr operand) {
  // Climbs to the topmost ancestor, where the lookup of both names takes place. The class itself
  // is still used below for the class reference, so a constructor found in the root is called for
  // cls and not for the root.
  tobjectdef* root = cls;
  while (root->parent) root = root->parent;
  tsym* sym = search_struct_member(root, is_new ? "CREATE" : "FREE");
  if (!sym) return skip_to_rparen();
  // For Dispose the operand becomes the instance of the call and is empty afterwards; for New it
  // is kept as the target of the assignment further down.
  tnodeptr call = is_new ? tnodeptr(cloadvmtaddrnode.create(ctypenode.create(cls))) : std::move(operand);
  bool again = false;
  do_member_read(root, false, sym, call, again, {});
  typecheckpass(call);
  auto* c = dyn_cast<tcallnode>(call.get());
  // The member read has to end in a resolved call, since calldef is used below to check the
  // routine's kind.
  if (!c || !c->calldef) internalerror(2005061202);
  consume(tok_rparen);
  if (!is_new) return call;
  if (c->calldef->routine_kind != potype_constructor) message(parser_e_expressionmust);
  // The constructor may belong to an ancestor, so the call is given the type of the class asked
  // for before it is assigned to the operand.
  c->resultdef = cls;
  tnodeptr assign = cassignmentnode.create(std::move(operand), std::move(call));
  typecheckpass(assign);
  return assign;
}

}  // namespace

// Reads the operand, then picks the form by mode, next token and operand type: the Mac Pascal
// class form, the extended form with a constructor or destructor, or the plain pointer form. The
// order matters, because a comma means a constructor or destructor in most modes but variant tags
// in the ISO modes, where plain_new and plain_dispose must find it still unread.
tnodeptr new_dispose_statement(bool is_new) {
  consume(tok_lparen);
  tnodeptr operand = comp_expr(allow_equal);
  if (is_new) {
    // New overwrites the operand, so it need not hold a value before but must be assignable.
    // Dispose uses the old value, so it is marked as read with a value required.
    set_varstate(operand.get(), vs_written, {});
    valid_for_var(operand.get(), true);
  } else {
    set_varstate(operand.get(), vu_readwritten, {vuf_needs_value});
  }
  tdef* def = operand->resultdef;
  if (mode(m_macpas) && is_class(def)) return macpas_class_new_dispose(cast<tobjectdef>(def), is_new, std::move(operand));
  if (!mode(m_macpas) && !mode(m_iso) && !mode(m_extendedpascal) && token == tok_comma) {
    // The extended syntax: a constructor or destructor of an object.
    consume(tok_comma);
    if (is_generic_or_undefined(def)) {
      // The second argument is parsed only to move past it and its node is dropped. With the
      // pointer type still unknown, there is no object in which to look up the name.
      factor(false, {});
      consume(tok_rparen);
      return cnothingnode.create();
    }
    if (def->typ != pointerdef) {
      message1(type_e_pointertypeexpectedgot, def->Typename());
      return skip_to_rparen();
    }
    tdef* pointee = cast<tpointerdef>(def)->pointeddef;
    if (pointee && is_object(pointee)) {
      tnodeptr call = object_new_dispose_call(cast<tobjectdef>(pointee), def, is_new, operand);
      // Consumed before the null test because object_new_dispose_call stops in front of this
      // bracket in both outcomes.
      consume(tok_rparen);
      if (!call) return cerrornode.create();
      // New becomes an assignment of the constructor call's result to the operand. For Dispose the
      // destructor call is the whole statement, since it was built on a copy of the operand.
      return is_new ? tnodeptr(cassignmentnode.create(std::move(operand), std::move(call))) : std::move(call);
    }
    message(pointee && is_class(pointee) ? parser_e_extendedsyntaxnewdispose : parser_e_pointerobjectexpected);
    return skip_to_rparen();
  }
  if (auto* pd = dyn_cast<tpointerdef>(def)) {
    if (pd->pointeddef && pd->pointeddef->typ == objectdef) message(parser_w_useextendedsyntaxnew);
    // A pointer without a type gives no size and nothing to initialise. The Turbo Pascal and
    // Delphi modes only warn and go on; other modes stop with an error.
    if (is_voidpointer(pd)) {
      if (mode(m_tp) || mode(m_delphi)) {
        message(parser_w_usenewdisposeuntyped);
      } else {
        message(parser_e_usenewdisposenotpossible);
        return skip_to_rparen();
      }
    }
    return is_new ? plain_new(std::move(operand), pd) : plain_dispose(std::move(operand), pd);
  }
  // An operand with the error type gives an error node with no further message here, while an
  // undefined type gives an empty statement.
  if (is_generic_or_undefined(def) || def->typ == errordef) {
    consume(tok_rparen);
    if (def->typ == errordef) return cerrornode.create();
    return cnothingnode.create();
  }
  message1(type_e_pointertypeexpectedgot, def->Typename());
  consume(tok_rparen);
  return cerrornode.create();
}

// New used as a function: the first argument must be a pointer type, not a variable. New(PT)
// becomes an in_new_x inline node, and New(PT, Init(...)) becomes the constructor call itself,
// typed as that pointer, with no assignment around it.
tnodeptr new_function() {
  consume(tok_lparen);
  tnodeptr p = factor(false, {});
  if (p->nodetype != typen) {
    message(type_e_typeidentifierexpected);
    return skip_to_rparen();
  }
  tdef* def = p->resultdef;
  if (def->typ != pointerdef) {
    message1(type_e_pointertypeexpectedgot, def->Typename());
    return skip_to_rparen();
  }
  if (try_to_consume(tok_rparen)) {
    const tdef* pointee = cast<tpointerdef>(def)->pointeddef;
    if (pointee && pointee->typ == objectdef) message(parser_w_useextendedsyntaxnew);
    // Marks the bare type name as permitted here before it goes into the inline node as its
    // argument.
    node_as<ttypenode>(p).allowed = true;
    return geninlinenode(in_new_x, false, std::move(p));
  }
  consume(tok_comma);
  tdef* pointee = cast<tpointerdef>(def)->pointeddef;
  if (pointee && is_object(pointee)) {
    // No variable exists to dereference in this form; the helper ignores the operand when is_new
    // is true, so an empty node is enough.
    tnodeptr none;
    tnodeptr call = object_new_dispose_call(cast<tobjectdef>(pointee), def, true, none);
    consume(tok_rparen);
    return call ? std::move(call) : tnodeptr(cerrornode.create());
  }
  message(parser_e_pointerobjectexpected);
  return skip_to_rparen();
}

// Default(T): the argument is a type, read as one (a class type named in
// an expression would be its class reference).
tnodeptr inline_default() {
  consume(tok_lparen);
  tdef* def = nullptr;
  single_type(def, tsingletypeoptions{stoAllowSpecialization});
  consume(tok_rparen);
  // Types with the error kind end here without another message, and a forward type is refused
  // because its contents are not yet known.
  if (def->typ == errordef) return cerrornode.create();
  if (def->typ == forwarddef) {
    message1(type_e_typenotcompletelydefined, def->typesymbolprettyname());
    return cerrornode.create();
  }
  // The value of a structured type is a hidden variable of the routine,
  // made once per type with the zero storage of uninitialised data.
  if (needs_default_variable(def) && (mode(m_delphi) || is_valid_for_default(def)) && current_procinfo &&
      current_procinfo->procdef && current_procinfo->procdef->local_table && !find_default_variable(def)) {
    // The variable goes into the routine's local table under a name derived from the type. A
    // second Default of the same type finds it through find_default_variable and makes no new one.
    // Outside a routine no variable is created here.
    tstaticvarsym* vs = cstaticvarsym.create(default_variable_name(def), vs_const, def,
                                             tvaroptions{vo_is_typed_const, vo_is_default_var});
    vs->varstate = vs_initialised;
    vs->varregable = vr_none;
    current_procinfo->procdef->local_table->insert(vs);
    // While a generic is being parsed, only the symbol is entered and no storage is reserved.
    if (current_asmdata && !parse_generic) cnodeutils->insertbssdata(vs);
  }
  return geninlinenode(in_default_x, false, ctypenode.create(def));
}

// ---------------------------------------------------------------------------
// Strings and dynamic arrays

namespace {

// The arguments of "(...)", type-checked, first first.
std::vector<tnodeptr> read_arguments() {
  std::vector<tnodeptr> args;
  // A call written without brackets gives an empty list, which the callers' count checks then
  // report.
  if (!try_to_consume(tok_lparen)) return args;
  tnodeptr chain = parse_paras(false, false, tok_rparen);
  consume(tok_rparen);
  // The parameter chain runs from the last argument to the first, so the collected list is
  // reversed below. Moving left out takes the expression and leaves the chain's own nodes in place
  // until the function returns.
  for (auto* p = cast_or_null<tcallparanode>(chain.get()); p; p = p->nextpara())
    args.push_back(std::move(p->left));
  std::reverse(args.begin(), args.end());
  for (auto& a : args) typecheckpass(a);
  return args;
}

// Converts an index, count or length to the signed size type used for such helper arguments,
// taking ownership of the node and handing back the converted one.
tnodeptr sizeint_arg(tnodeptr n) {
  inserttypeconv(n, sizesinttype);
  return n;
}

// Address of the type's initrtti data, passed to the dynamic array helpers. The definition must be
// a tstoreddef, as the cast requires.
tnodeptr rtti_address(tdef* def) {
  return caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), initrtti, 0));
}

// The encoding of a string type as a 16-bit constant; the cast limits it to string definitions.
tnodeptr codepage_of(tdef* def) {
  return cordconstnode.create(Tconstexprint(uint64_t{cast<tstringdef>(def)->encoding}), u16inttype, true);
}

// Tells whether the caller should give up, with lo and hi both allowed counts. An error already
// raised while reading the arguments returns true without a count message, which avoids a
// follow-up error; so true does not always mean that the count was wrong.
bool wrong_count(const std::vector<tnodeptr>& args, size_t lo, size_t hi, const char* name) {
  if (codegenerror) return true;
  if (args.size() < lo || args.size() > hi) {
    message1(parser_e_wrongnumberparameters, name);
    return true;
  }
  return false;
}

// The value of a call into a fresh temporary of type def.
tnodeptr call_into(tdef* def, const std::string& name, std::vector<tnodeptr> rest) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // The temp's address goes to the helper as first argument, followed by the values in rest. The
  // helper fills the temp, and the block's last statement reads it as the value of the whole
  // expression.
  auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, true);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  std::vector<tnodeptr> args;
  args.push_back(ctypeconvnode.create_internal(ctemprefnode.create(t), voidpointertype));
  for (auto& a : rest) args.push_back(std::move(a));
  addstatement(last, ccallnode.createintern(name, paras_in_order(std::move(args))));
  // The last statement still reads the temp after this one, so it is released as a normal temp and
  // not with a plain delete.
  addstatement(last, ctempdeletenode.create_normal_temp(t));
  addstatement(last, ctemprefnode.create(t));
  return block;
}

}  // namespace

// A wide string has helpers of its own where it is not a unicode string
// (as on Windows).
namespace {
bool separate_widestring(tdef* def) {
  return is_widestring(def) && target_info.flags.contains(tf_winlikewidestring);
}
}  // namespace

tnodeptr inline_setlength() {
  std::vector<tnodeptr> args = read_arguments();
  if (wrong_count(args, 2, 64, "SetLength")) return cerrornode.create();
  valid_for_var(args[0].get(), true);
  set_varstate(args[0].get(), vs_written, {});
  tdef* def = args[0]->resultdef;
  const bool string =
      is_ansistring(def) || is_unicodestring(def) || is_widestring(def) || is_shortstring(def);
  if (!string && !is_dynamic_array(def)) {
    // A type only known when a generic is specialised is checked then.
    if (def->typ == undefineddef) return cnothingnode.create();
    messagepos(args[0]->fileinfo, type_e_typemismatch);
    return cerrornode.create();
  }
  // A string has one length.
  if (string && args.size() != 2) {
    // The third argument is sure to exist: wrong_count has ruled out fewer than two, and the count
    // here is not two.
    messagepos(args[2]->fileinfo, type_e_typemismatch);
    return cerrornode.create();
  }
  std::vector<tnodeptr> call;
  // These string kinds share one argument order, variable then length; only the ansistring helper
  // also receives the code page.
  if (is_ansistring(def) || is_unicodestring(def) || is_widestring(def)) {
    const bool ansi = is_ansistring(def);
    call.push_back(std::move(args[0]));
    call.push_back(sizeint_arg(std::move(args[1])));
    if (ansi) call.push_back(codepage_of(def));
    return ccallnode.createintern(ansi                        ? "zrk_ansistr_setlength"
                                  : separate_widestring(def) ? "zrk_widestr_setlength"
                                                             : "zrk_unicodestr_setlength",
                                  paras_in_order(std::move(call)));
  }
  if (is_shortstring(def)) {
    call.push_back(std::move(args[0]));
    call.push_back(sizeint_arg(std::move(args[1])));
    return ccallnode.createintern("zrk_shortstr_setlength", paras_in_order(std::move(call)));
  }
  // The lengths of all dimensions go in an array of SizeInt.
  const auto dims = static_cast<int64_t>(args.size() - 1);
  tdef* inner = def;
  // Checks that the type has as many dynamic levels as lengths given. For SetLength(a, 3, 4) dims
  // is 2, so the loop runs once and requires a's element type to be a dynamic array too; the first
  // level was already checked above.
  for (int64_t d = 1; d < dims; ++d) {
    inner = cast<tarraydef>(inner)->elementdef();
    if (!is_dynamic_array(inner)) {
      message1(parser_e_wrongnumberparameters, "SetLength");
      return cerrornode.create();
    }
  }
  // An array with bounds 0 to dims - 1, indexed by 32-bit integers. With two lengths it is 0..1,
  // and element d receives argument d + 1 because argument 0 is the array variable.
  tarraydef* dimdef = carraydef.create(0, dims - 1, s32inttype);
  dimdef->setelementdef(sizesinttype);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(dimdef, dimdef->size(), tt_persistent, false);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  for (int64_t d = 0; d < dims; ++d)
    addstatement(last, cassignmentnode.create(
                           cvecnode.create(ctemprefnode.create(t), cordconstnode.create(Tconstexprint(d), s32inttype, true)),
                           sizeint_arg(std::move(args[static_cast<size_t>(d + 1)]))));
  call.push_back(ctypeconvnode.create_internal(std::move(args[0]), voidpointertype));
  call.push_back(rtti_address(def));
  // The helper receives the array, its type data, the number of dimensions and the address of the
  // lengths, so the lengths must be stored before this call is added to the block.
  call.push_back(cordconstnode.create(Tconstexprint(dims), sizesinttype, true));
  call.push_back(ctypeconvnode.create_internal(caddrnode.create_internal(ctemprefnode.create(t)), voidpointertype));
  addstatement(last, ccallnode.createintern("zrk_dynarray_setlength", paras_in_order(std::move(call))));
  addstatement(last, ctempdeletenode.create(t));
  return block;
}

namespace {

// The forms of Copy after a wrong call: those of the helper that the
// source's type chose, or, with none, all of them.
void list_copy_declarations(const char* helper) {
  const auto list = [](const std::string& name) {
    // Run-time helpers are entered under their names as written.
    auto* ps = systemunit ? dyn_cast_or_null<tprocsym>(systemunit->find(name)) : nullptr;
    if (!ps && systemunit) ps = dyn_cast_or_null<tprocsym>(systemunit->find(upper(name)));
    if (ps) ps->write_parameter_lists(nullptr);
  };
  const std::string sizeint = sizesinttype->typesymbolprettyname();
  const auto dynarray = [&] {
    message1(sym_e_founddeclaration, "Copy(Dynamic Array;" + sizeint + "=`<low>`;" + sizeint + "=`<length>`);");
  };
  if (helper) {
    // Compared as std::string because helper is a plain character pointer, and == on two of those
    // would compare addresses. The dynamic array form is printed as fixed text and is not looked
    // up in the system unit.
    if (std::string(helper) == "zrk_array_to_dynarray_copy")
      dynarray();
    else
      list(helper);
    return;
  }
  list("zrk_shortstr_copy");
  list("zrk_char_copy");
  list("zrk_unicodestr_copy");
  if (target_info.flags.contains(tf_winlikewidestring)) list("zrk_widestr_copy");
  list("zrk_ansistr_copy");
  dynarray();
}

// The helper that copies a value of def, or none.
const char* copy_helper(tdef* def) {
  if (!def) return nullptr;
  // The order of these tests decides the result. A character array of 300 elements must be caught
  // by the ansistring test, since the later short string test accepts character arrays of any
  // size; one of 200 falls through to it. Likewise a wide string with separate helpers must be
  // caught before the unicode test.
  if (is_dynamic_array(def) || (is_open_array(def) && !is_array_of_const(def))) return "zrk_array_to_dynarray_copy";
  if (is_ansistring(def) || (is_chararray(def) && def->size() > 255) ||
      (is_pchar(def) && current_settings.localswitches.contains(ls_refcounted_strings)))
    return "zrk_ansistr_copy";
  if (separate_widestring(def)) return "zrk_widestr_copy";
  if (is_widestring(def) || is_unicodestring(def) || is_widechararray(def) || is_pwidechar(def))
    return "zrk_unicodestr_copy";
  if (is_char(def)) return "zrk_char_copy";
  if (is_string(def) || is_chararray(def) || is_pchar(def)) return "zrk_shortstr_copy";
  return nullptr;
}

}  // namespace

tnodeptr inline_copy() {
  std::vector<tnodeptr> args = read_arguments();
  if (codegenerror) return cerrornode.create();
  if (args.empty() || args.size() > 3) {
    message1(parser_e_wrongnumberparameters, "Copy");
    list_copy_declarations(args.empty() ? nullptr : copy_helper(args[0]->resultdef));
    return cerrornode.create();
  }
  tdef* def = args[0]->resultdef;
  // Arrays: from an index (0 by default) a count of elements (all by
  // default), into a new dynamic array.
  const bool open = is_open_array(def) && !is_array_of_const(def);
  if (is_dynamic_array(def) || open) {
    tdef* resdef = def;
    if (open) {
      // The result for an open array is a new array type with the same element type, marked
      // dynamic. Its bounds 0 to -1 describe an empty range, as the length is not part of the
      // type.
      tarraydef* d = carraydef.create(0, -1, cast<tarraydef>(def)->range_def);
      d->array_options.include(arr_dynamic);
      d->setelementdef(cast<tarraydef>(def)->elementdef());
      resdef = d;
    }
    std::vector<tnodeptr> rest;
    if (open) {
      // The open array's elements with their number.
      tnodeptr high = cinlinenode.create(in_high_x, false, args[0]->getcopy());
      rest.push_back(
          ctypeconvnode.create_internal(caddrnode.create_internal(std::move(args[0])), voidpointertype));
      rest.push_back(rtti_address(resdef));
      rest.push_back(sizeint_arg(caddnode.create(
          addn, std::move(high), cordconstnode.create(Tconstexprint(int64_t{1}), sizesinttype, true))));
    } else {
      rest.push_back(ctypeconvnode.create_internal(std::move(args[0]), voidpointertype));
      rest.push_back(rtti_address(def));
    }
    // The index defaults to 0, the first element, and the count to the largest 64-bit value, which
    // stands for everything up to the end.
    rest.push_back(args.size() > 1 ? sizeint_arg(std::move(args[1]))
                                   : cordconstnode.create(Tconstexprint(int64_t{0}), sizesinttype, true));
    rest.push_back(args.size() > 2 ? sizeint_arg(std::move(args[2]))
                                   : cordconstnode.create(Tconstexprint(INT64_MAX), sizesinttype, true));
    return call_into(resdef, open ? "zrk_array_to_dynarray_copy" : "zrk_dynarray_copy", std::move(rest));
  }
  // Strings: from an index a count of characters (all the rest by default).
  const bool stringlike = is_string(def) || is_char(def) || is_chararray(def) || is_widechararray(def) ||
                          is_pchar(def) || is_pwidechar(def);
  // Arrays have returned above, so one argument is too few here. A source that could be copied as
  // a string gets the list of valid forms; any other source is a type mismatch.
  if (args.size() == 1) {
    if (stringlike) {
      message1(parser_e_wrongnumberparameters, "Copy");
      list_copy_declarations(copy_helper(def));
    } else {
      messagepos(args[0]->fileinfo, type_e_typemismatch);
    }
    return cerrornode.create();
  }
  if (!is_string(def)) {
    // The string type the source is copied as.
    tdef* as = cshortstringtype;
    if (is_widechararray(def) || is_pwidechar(def))
      as = cunicodestringtype;
    else if ((is_chararray(def) && def->size() > 255) ||
             (is_pchar(def) && current_settings.localswitches.contains(ls_refcounted_strings)))
      as = getansistringdef();
    inserttypeconv(args[0], as);
    if (codegenerror) return cerrornode.create();
    // The type is read again after the conversion because the choice of helper below depends on
    // the converted string type.
    def = args[0]->resultdef;
  }
  std::vector<tnodeptr> call;
  call.push_back(std::move(args[0]));
  call.push_back(sizeint_arg(std::move(args[1])));
  call.push_back(args.size() > 2 ? sizeint_arg(std::move(args[2]))
                                 : cordconstnode.create(Tconstexprint(INT64_MAX), sizesinttype, true));
  // A short string copy has the general short string type as its result, whatever length the
  // source type declares. The other kinds return the source's own string type.
  if (is_shortstring(def)) return ccallnode.createinternres("zrk_shortstr_copy", paras_in_order(std::move(call)), cshortstringtype);
  if (is_ansistring(def))
    return ccallnode.createinternres("zrk_ansistr_copy", paras_in_order(std::move(call)), def);
  return ccallnode.createinternres(separate_widestring(def) ? "zrk_widestr_copy" : "zrk_unicodestr_copy",
                                   paras_in_order(std::move(call)), def);
}

namespace {

// The library routine of a string operation for the string kind of def
// (zrk_ansistr_insert, zrk_shortstr_insert, ...); empty for other types.
std::string string_helper(tdef* def, const char* op) {
  // Windows-like wide strings are tested before the unicode branch, which would otherwise take
  // them as well. A unicode string with the operation delete gives zrk_unicodestr_delete.
  const char* kind = is_ansistring(def)                            ? "ansistr"
                     : is_shortstring(def)                         ? "shortstr"
                     : separate_widestring(def)                    ? "widestr"
                     : is_unicodestring(def) || is_widestring(def) ? "unicodestr"
                                                                   : nullptr;
  return kind ? std::string("zrk_") + kind + "_" + op : std::string();
}

}  // namespace

namespace {

// Insert(source, d, index) of a dynamic array d: an array of d's elements
// (also an array constructor) or one element, passed by address with its
// element count.
tnodeptr dynarray_insert(std::vector<tnodeptr>& args) {
  tdef* ddef = args[1]->resultdef;
  tdef* eldef = cast<tarraydef>(ddef)->elementdef();
  tdef* sdef = args[0]->resultdef;
  enum { same, constructor, element, none } how = none;
  // An array with equal elements is tried first, then an array constructor, then a single value.
  // The last test accepts any degree of compatibility with the element type, so inserting a byte
  // into an array of integers counts as one element.
  if (isa<tarraydef>(sdef) && !is_array_constructor(sdef) &&
      equal_defs(cast<tarraydef>(sdef)->elementdef(), eldef))
    how = same;
  else if (is_array_constructor(sdef))
    how = constructor;
  else if (compare_defs(sdef, eldef, args[0]->nodetype) > te_incompatible)
    how = element;
  if (how == none) {
    message(type_e_arraytyperequired);
    return cerrornode.create();
  }
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  tnodeptr source, count;
  ttempcreatenode* t = nullptr;
  if (how == element) {
    inserttypeconv(args[0], eldef);
    // The value is stored in a temp since the helper takes an address, and an expression such as x
    // + 1 has none. The count is then the constant 1.
    auto temp = ctempcreatenode.create_value(eldef, eldef->size(), tt_persistent, false, std::move(args[0]));
    t = temp.get();
    addstatement(last, std::move(temp));
    source = ctypeconvnode.create_internal(caddrnode.create_internal(ctemprefnode.create(t)), voidpointertype);
    count = cordconstnode.create(Tconstexprint(int64_t{1}), sizesinttype, true);
  } else {
    if (how == constructor) {
      // After this conversion the constructor is a dynamic array of the target's type, so sdef has
      // to change with it; the choice between pointer and element address below depends on it.
      inserttypeconv(args[0], ddef);
      sdef = ddef;
    }
    // Both the source address and the length refer to this temp, so the source expression is
    // evaluated once.
    auto temp = ctempcreatenode.create_value(sdef, sdef->size(), tt_persistent, false, std::move(args[0]));
    t = temp.get();
    addstatement(last, std::move(temp));
    // A dynamic array variable already is a pointer to its data and is passed as it is. For other
    // arrays the address of the first element is taken at the low bound: for array[5..7] that is
    // element 5, with a count of 3.
    if (is_dynamic_array(sdef))
      source = ctypeconvnode.create_internal(ctemprefnode.create(t), voidpointertype);
    else
      source = ctypeconvnode.create_internal(
          caddrnode.create_internal(cvecnode.create(
              ctemprefnode.create(t), cordconstnode.create(Tconstexprint(cast<tarraydef>(sdef)->low_range),
                                                           cast<tarraydef>(sdef)->range_def, false))),
          voidpointertype);
    count = sizeint_arg(cinlinenode.create(in_length_x, false, ctemprefnode.create(t)));
  }
  std::vector<tnodeptr> call;
  call.push_back(ctypeconvnode.create_internal(std::move(args[1]), voidpointertype));
  call.push_back(sizeint_arg(std::move(args[2])));
  call.push_back(std::move(source));
  call.push_back(std::move(count));
  call.push_back(rtti_address(ddef));
  addstatement(last, ccallnode.createintern("zrk_dynarray_insert", paras_in_order(std::move(call))));
  addstatement(last, ctempdeletenode.create(t));
  return block;
}

}  // namespace

tnodeptr inline_insert() {
  std::vector<tnodeptr> args = read_arguments();
  if (wrong_count(args, 3, 3, "Insert")) return cerrornode.create();
  tdef* def = args[1]->resultdef;
  // Dispatches on the second argument, the one inserted into. Arrays are taken first because
  // string_helper knows only string types and returns an empty name for the rest.
  if (is_dynamic_array(def)) return dynarray_insert(args);
  const std::string name = string_helper(def, "insert");
  if (name.empty()) {
    message(parser_e_illegalparameterlist);
    return cerrornode.create();
  }
  // Source strings for a short string target are brought to the general short string type. For the
  // other kinds the source goes to the helper unconverted.
  if (is_shortstring(def)) inserttypeconv(args[0], cshortstringtype);
  std::vector<tnodeptr> call;
  call.push_back(std::move(args[0]));
  call.push_back(std::move(args[1]));
  call.push_back(sizeint_arg(std::move(args[2])));
  return ccallnode.createintern(name, paras_in_order(std::move(call)));
}

// The variable comes first here, unlike in Insert. Arrays and strings both pass index and count as
// sizes; the array helper also needs the element type data, which goes last.
tnodeptr inline_delete() {
  std::vector<tnodeptr> args = read_arguments();
  if (wrong_count(args, 3, 3, "Delete")) return cerrornode.create();
  tdef* def = args[0]->resultdef;
  std::vector<tnodeptr> call;
  if (is_dynamic_array(def)) {
    call.push_back(ctypeconvnode.create_internal(std::move(args[0]), voidpointertype));
    call.push_back(sizeint_arg(std::move(args[1])));
    call.push_back(sizeint_arg(std::move(args[2])));
    call.push_back(rtti_address(def));
    return ccallnode.createintern("zrk_dynarray_delete", paras_in_order(std::move(call)));
  }
  const std::string name = string_helper(def, "delete");
  if (name.empty()) {
    message(parser_e_illegalparameterlist);
    return cerrornode.create();
  }
  call.push_back(std::move(args[0]));
  call.push_back(sizeint_arg(std::move(args[1])));
  call.push_back(sizeint_arg(std::move(args[2])));
  return ccallnode.createintern(name, paras_in_order(std::move(call)));
}

namespace {

// Concat of dynamic arrays (the first argument one, or an array
// constructor): adjacent constructors merged, then one call over the
// arguments' addresses, each converted to the type of the first dynamic
// array among them.
tnodeptr dynarray_concat(std::vector<tnodeptr>& args) {
  std::vector<tnodeptr> parts;
  for (auto& a : args) {
    // Only neighbouring constructors that both have a first element are joined; an empty one stays
    // a part of its own. Concat(a, [1, 2], [3]) thus has two parts, a and [1, 2, 3].
    if (!parts.empty() && is_array_constructor(a->resultdef) && is_array_constructor(parts.back()->resultdef) &&
        a->nodetype == arrayconstructn && parts.back()->nodetype == arrayconstructn &&
        node_as<tarrayconstructornode>(a).left && node_as<tarrayconstructornode>(parts.back()).left) {
      // Append a's elements to the previous constructor's chain.
      tnodeptr* tail = &parts.back();
      while (node_as<tarrayconstructornode>(*tail).right) tail = &node_as<tarrayconstructornode>(*tail).right;
      node_as<tarrayconstructornode>(*tail).right = std::move(a);
      // The stored type describes the shorter constructor, so it is cleared before the check to
      // have the joined one typed afresh.
      parts.back()->resultdef = nullptr;
      typecheckpass(parts.back());
      continue;
    }
    parts.push_back(std::move(a));
  }
  tdef* model = nullptr;
  for (auto& p : parts)
    if (is_dynamic_array(p->resultdef)) {
      model = p->resultdef;
      break;
    }
  // inline_concat calls this only after finding a dynamic array among the arguments, and joining
  // constructors does not remove it.
  if (!model) internalerror(2017101001);
  // A single part is the dynamic array itself, so its node is returned with no copy or helper
  // call.
  if (parts.size() == 1) return std::move(parts[0]);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  tnodeptr pointers;
  // tail points at the empty slot where the next list node belongs, first the head and then the
  // right link of the node just added. This keeps the pointers in argument order without walking
  // the list again.
  tnodeptr* tail = &pointers;
  std::vector<ttempcreatenode*> temps;
  for (auto& p : parts) {
    inserttypeconv(p, model);
    // Every converted part is held in a temp before the call, so parts are evaluated in written
    // order and stay available while the helper reads them through the pointer list.
    auto temp = ctempcreatenode.create_value(model, model->size(), tt_persistent, false, std::move(p));
    temps.push_back(temp.get());
    addstatement(last, std::move(temp));
    *tail = carrayconstructornode.create(ctypeconvnode.create_internal(ctemprefnode.create(temps.back()), voidpointertype),
                                         nullptr);
    tail = &node_as<tarrayconstructornode>(*tail).right;
  }
  node_as<tarrayconstructornode>(pointers).arrayallowed = true;
  typecheckpass(pointers);
  auto result = ctempcreatenode.create(model, model->size(), tt_persistent, true);
  ttempcreatenode* rt = result.get();
  addstatement(last, std::move(result));
  std::vector<tnodeptr> call;
  call.push_back(ctypeconvnode.create_internal(ctemprefnode.create(rt), voidpointertype));
  call.push_back(rtti_address(model));
  call.push_back(std::move(pointers));
  addstatement(last, ccallnode.createintern("zrk_dynarray_concat_multi", paras_in_order(std::move(call))));
  // The parts' temps can go once the helper has run. The result temp is released as a normal temp
  // because the following statement still reads it as the block's value.
  for (ttempcreatenode* t : temps) addstatement(last, ctempdeletenode.create(t));
  addstatement(last, ctempdeletenode.create_normal_temp(rt));
  addstatement(last, ctemprefnode.create(rt));
  return block;
}

}  // namespace

// Concat(a, b, ...) is a + b + ...
tnodeptr inline_concat() {
  std::vector<tnodeptr> args = read_arguments();
  if (wrong_count(args, 1, 1000, "Concat")) return cerrornode.create();
  // Only a dynamic array or constructor in first place leads to the array form, and then only if
  // some argument is a dynamic array. Constructors alone fall through to the additions below.
  if (is_dynamic_array(args[0]->resultdef) || is_array_constructor(args[0]->resultdef)) {
    for (auto& a : args)
      if (is_dynamic_array(a->resultdef)) return dynarray_concat(args);
  }
  tnodeptr sum = std::move(args[0]);
  // Builds the sum from the left: Concat(a, b, c) becomes (a + b) + c. A single argument is
  // returned unchanged.
  for (size_t i = 1; i < args.size(); ++i) sum = caddnode.create(addn, std::move(sum), std::move(args[i]));
  return sum;
}

tnodeptr inline_setstring() {
  consume(tok_lparen);
  tnodeptr paras = parse_paras(false, false, tok_rparen);
  consume(tok_rparen);
  std::vector<tcallparanode*> args;  // in written order
  // Unlike read_arguments, this keeps the parameter chain whole, as it is handed to the call as it
  // stands. The vector holds only borrowed pointers into it, and inserting at the front turns the
  // last-to-first chain into written order.
  for (auto* p = cast_or_null<tcallparanode>(paras.get()); p; p = p->nextpara()) args.insert(args.begin(), p);
  std::string name;
  if (args.size() >= 3) {
    typecheckpass(args[0]->left);
    typecheckpass(args[1]->left);
    tdef* def = args[0]->left->resultdef;
    if (auto* sd = dyn_cast<tstringdef>(def)) {
      if (is_ansistring(sd)) {
        // The code page of the string type goes last; -1 counts as 0.
        const int64_t cp = sd->encoding == 0xffff ? 0 : sd->encoding;
        // The chain starts with the last argument, so a node put at its head becomes the new last
        // argument. The pointers in args stay valid, because only ownership of the old head moves.
        paras =
            ccallparanode.create(cordconstnode.create(Tconstexprint(cp), u16inttype, true), std::move(paras));
      }
      name = std::string("zrk_setstring_") + sd->stringtypname();
      // The short string routine has no suffix. For the other kinds the suffix follows the type of
      // the second argument: a wide character source gives _pwidechar, and everything else
      // _pansichar.
      if (!is_shortstring(sd)) {
        const tdef* chars = args[1]->left->resultdef;
        name += is_pwidechar(chars) || is_widechar(chars) || is_widechararray(chars) ? "_pwidechar"
                                                                                     : "_pansichar";
      }
    }
  }
  // Otherwise the routine of the default string type, whose own parameter
  // check reports the mismatch.
  if (name.empty())
    name = mode(m_unicodestrings) ? "zrk_setstring_unicodestr_pwidechar"
           : mode(m_ansistrings)  ? "zrk_setstring_ansistr_pansichar"
                                  : "zrk_setstring_shortstr";
  return ccallnode.createintern(name, std::move(paras));
}

namespace {

// Initialize or Finalize with one argument (the data) or two (an array of
// count such data from the variable on).
tnodeptr initialize_finalize(bool is_initialize) {
  const char* name = is_initialize ? "Initialize" : "Finalize";
  consume(tok_lparen);
  tnodeptr paras = parse_paras(false, false, tok_rparen);
  consume(tok_rparen);
  std::vector<tnodeptr> args;  // in written order
  for (auto* p = cast_or_null<tcallparanode>(paras.get()); p; p = p->nextpara())
    args.push_back(std::move(p->left));
  std::reverse(args.begin(), args.end());
  if (args.empty() || args.size() > 2) {
    message1(parser_e_wrongnumberparameters, name);
    return cerrornode.create();
  }
  // Only the data argument needs its type here, because its definition selects the type
  // information; the count is converted to a 32-bit integer below.
  typecheckpass(args[0]);
  if (codegenerror) return cerrornode.create();
  if (args.size() == 1) {
    if (is_initialize) return cnodeutils->initialize_data_node(std::move(args[0]), true);
    return cnodeutils->finalize_data_node(std::move(args[0]));
  }
  // Taken before args[0] is moved into the address node, since the type information in the second
  // argument is built from it.
  tdef* def = args[0]->resultdef;
  tnodeptr count = std::move(args[1]);
  inserttypeconv(count, s32inttype);
  std::vector<tnodeptr> call;
  call.push_back(caddrnode.create_internal(std::move(args[0])));
  // This pair of helpers receives the fullrtti data, whereas rtti_address supplies initrtti, so
  // that function cannot stand in here.
  call.push_back(caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), fullrtti, 0)));
  call.push_back(std::move(count));
  return ccallnode.createintern(is_initialize ? "zrk_initialize_array" : "zrk_finalize_array",
                                paras_in_order(std::move(call)));
}

}  // namespace

tnodeptr inline_initialize() { return initialize_finalize(true); }

tnodeptr inline_finalize() { return initialize_finalize(false); }

}  // namespace zrk
