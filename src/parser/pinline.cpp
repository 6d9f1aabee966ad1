#include "parser/pinline.h"

#include <string>

#include "core/globals.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncon.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pexpr.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

bool is_generic_or_undefined(const tdef* d) { return d && (d->typ == undefineddef); }

// Reads the rest of the argument list after an error and gives an error
// node.
tnodeptr skip_to_rparen() {
  consume_all_until(tok_rparen);
  consume(tok_rparen);
  return cerrornode.create();
}

// `, tag, tag ...` after the pointer in the ISO modes: each tag selects a
// branch of the record's variant part; New sets the branch's tag field.
void read_variant_tags(const tpointerdef* pd, bool is_new, ttempcreatenode* temp, tstatementnode*& last) {
  if (!mode(m_iso) && !mode(m_extendedpascal)) return;
  if (!pd->pointeddef || pd->pointeddef->typ != recorddef) return;
  const tvariantrecdesc* desc = static_cast<const trecorddef*>(pd->pointeddef)->variant_desc.get();
  while (desc && token == tok_comma) {
    consume(tok_comma);
    tnodeptr tag = factor(false, {});
    typecheckpass(tag);
    const tvariantrecdesc* next = nullptr;
    bool found = false;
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
    if (is_new && temp && desc->variantselector) {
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
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(pd, pd->size(), tt_persistent, true);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  tnodeptr size = cordconstnode.create(Tconstexprint(pd->pointeddef->size()), ptruinttype, true);
  addstatement(last, cassignmentnode.create(ctemprefnode.create(t),
                                            ccallnode.createintern("zrk_getmem", ccallparanode.create(std::move(size), nullptr))));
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
  if (pd->pointeddef->needs_inittable()) {
    tnodeptr target;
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
  tnodeptr value = t ? tnodeptr(ctemprefnode.create(t)) : std::move(operand);
  addstatement(last, ccallnode.createintern("zrk_freemem", ccallparanode.create(std::move(value), nullptr)));
  if (t) addstatement(last, ctempdeletenode.create(t));
  consume(tok_rparen);
  return block;
}

}  // namespace

tnodeptr new_dispose_statement(bool is_new) {
  consume(tok_lparen);
  tnodeptr operand = comp_expr(allow_equal);
  if (is_new) {
    set_varstate(operand.get(), vs_written, {});
    valid_for_var(operand.get(), true);
  } else {
    set_varstate(operand.get(), vu_readwritten, {vuf_needs_value});
  }
  tdef* def = operand->resultdef;
  // completed with class work: New and Dispose of classes in the Mac
  // Pascal mode (Create and Free)
  if (!mode(m_macpas) && !mode(m_iso) && !mode(m_extendedpascal) && token == tok_comma) {
    // The extended syntax: a constructor or destructor of an object.
    consume(tok_comma);
    if (is_generic_or_undefined(def)) {
      factor(false, {});
      consume(tok_rparen);
      return cnothingnode.create();
    }
    if (def->typ != pointerdef) {
      message1(type_e_pointertypeexpectedgot, def->Typename());
      return skip_to_rparen();
    }
    const tdef* pointee = static_cast<tpointerdef*>(def)->pointeddef;
    if (pointee && pointee->typ == objectdef) {
      // completed with object work: constructors and destructors named in
      // New and Dispose
      messagepos1(current_tokenpos, parser_f_useunsupportedfeature, "objects");
    }
    message(parser_e_pointerobjectexpected);
    return skip_to_rparen();
  }
  if (def->typ == pointerdef) {
    auto* pd = static_cast<tpointerdef*>(def);
    if (pd->pointeddef && pd->pointeddef->typ == objectdef) message(parser_w_useextendedsyntaxnew);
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
  if (is_generic_or_undefined(def) || def->typ == errordef) {
    consume(tok_rparen);
    if (def->typ == errordef) return cerrornode.create();
    return cnothingnode.create();
  }
  message1(type_e_pointertypeexpectedgot, def->Typename());
  consume(tok_rparen);
  return cerrornode.create();
}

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
    const tdef* pointee = static_cast<tpointerdef*>(def)->pointeddef;
    if (pointee && pointee->typ == objectdef) message(parser_w_useextendedsyntaxnew);
    node_as<ttypenode>(p).allowed = true;
    return geninlinenode(in_new_x, false, std::move(p));
  }
  consume(tok_comma);
  // completed with object work: New(PObject, Constructor)
  message(parser_e_pointerobjectexpected);
  return skip_to_rparen();
}

}  // namespace zrk
