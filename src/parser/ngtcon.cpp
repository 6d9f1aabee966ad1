/*
 * Parses the value of a typed constant straight into assembler data, with no tree of the whole
 * value in between. read_typed_const_data picks a parser by type: simple types read one expression
 * and hand its node to a tc_emit_ method, while arrays, records and objects read their own
 * punctuation and call read_typed_const_data again for their parts. The constant's own bytes go
 * through data_builder; text and dynamic array elements it merely points to end up in side_list.
 * constsym and field_offset travel with the recursion, because start-up items for resource strings
 * are made from them. get_final_asmlists must come after parsing, as it picks the section from
 * options that parsing sets.
 */
#include "parser/ngtcon.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "core/cutils.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodegen/ncgcon.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pexpr.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// The function that makes builders is put in by ngtcon_initialization, so that has to run before a
// builder is asked for through this variable.
ttypedconstbuilderclass ctypedconstbuilder;

// Makes tasmlisttypedconstbuilder the builder in use. A call of the lambda gives a new builder
// tied to one symbol and owned by the caller.
void ngtcon_initialization() {
  ctypedconstbuilder = {[](tstaticvarsym* sym) { return std::make_unique<tasmlisttypedconstbuilder>(sym); }};
}

namespace {

// The caller owns the node and may swap it for another one when it converts the value.
tnodeptr read_value() { return comp_expr(allow_equal); }

bool mode_is(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// v & (v - 1) clears the lowest set bit, so it gives 0 for a single bit: 4 & 3 is 0, but 6 & 5 is
// 4. The test v > 0 keeps out 0, which the mask alone would let through.
bool is_power_of_two_bytes(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

bool range_checking() { return current_settings.localswitches.contains(ls_check_range); }

// The message for a value of the wrong kind: the types of a constant, or an
// illegal expression.
void report_bad_const(const tnode* node, tdef* def) {
  // A node that is not constant passes without a message while parse_generic is set, so silence
  // does not mean success: callers return without emitting data either way.
  if (is_constnode(node))
    incompatibletypes(node->resultdef, def);
  else if (!parse_generic)
    message(parser_e_illegalexpression);
}

bool is_ordconst(const tnode* n) { return n->nodetype == ordconstn; }

// The cast needs an ordconstn node, so the kind of the node has to be tested before this is
// called.
Tconstexprint ordvalue(const tnode* n) { return cast<tordconstnode>(n)->value; }

// Ordinals and enumerations in a bit-packed record count with their packed width, perhaps 3 bits.
// Other fields count in whole bytes, so a getsize of 4 gives 32.
int64_t field_bits(const tfieldvarsym* f, bool bitpacked) {
  return bitpacked && (is_ordinal(f->vardef) || f->vardef->typ == enumdef) ? f->getpackedbitsize()
                                                                            : 8 * f->getsize();
}

// After a bad field: the tokens up to the next ';' or the closing ')' of
// the record, whatever is nested in parentheses.
void skip_field_value() {
  // In "(1; 2); b: 3" the first ';' stands at depth 1 and is passed over, and the one after the
  // ')' ends the loop. The token that ends it is not consumed, because the caller still tests for
  // its separator. End of file stops the loop when a parenthesis is never closed.
  int depth = 0;
  while (token != tok_eof) {
    // Tested before depth is changed, so a ')' at depth 0 is seen as the record's own and not
    // counted.
    if (depth == 0 && (token == tok_semicolon || token == tok_rparen)) return;
    if (token == tok_lparen) ++depth;
    if (token == tok_rparen) --depth;
    consume(token);
  }
}

// Static fields are not stored in the record itself, so they have no place in its data and cannot
// be given a value there.
bool is_layout_field(const tsym* s) {
  return s->typ == fieldvarsym && !s->symoptions.contains(sp_static);
}

}  // namespace

// ---------------------------------------------------------------------------
// ttypedconstbuilder

void ttypedconstbuilder::read_typed_const_data(tdef* def) {
  // saved_block_type is restored by hand at the end, block_type by its guard. During the call the
  // former tells in which kind of block the constant stands, which tc_emit_stringdef asks for,
  // while expressions are parsed under bt_const. In a nested call block_type is already bt_const,
  // so saved_block_type becomes bt_const too.
  const tblock_type oldsaved = saved_block_type;
  saved_block_type = block_type;
  tsaved<tblock_type> saved(block_type, bt_const);
  switch (def->typ) {
    case arraydef: parse_arraydef(cast<tarraydef>(def)); break;
    case recorddef: parse_recorddef(cast<trecorddef>(def)); break;
    case pointerdef: parse_pointerdef(cast<tpointerdef>(def)); break;
    case orddef: parse_orddef(cast<torddef>(def)); break;
    case stringdef: parse_stringdef(cast<tstringdef>(def)); break;
    case enumdef: parse_enumdef(cast<tenumdef>(def)); break;
    case objectdef: parse_objectdef(cast<tobjectdef>(def)); break;
    // A type that has failed gives no layout to read by. Its value is skipped up to ')' if it
    // starts with a parenthesis, else up to ';'.
    case errordef: consume_all_until(token == tok_lparen ? tok_rparen : tok_semicolon); break;
    case setdef: parse_setdef(cast<tsetdef>(def)); break;
    case procvardef: parse_procvardef(cast<tprocvardef>(def)); break;
    case floatdef: parse_floatdef(cast<tfloatdef>(def)); break;
    case classrefdef: parse_classrefdef(cast<tclassrefdef>(def)); break;
    default: message(parser_e_typedconstantsclasses); break;
  }
  saved_block_type = oldsaved;
}

void ttypedconstbuilder::parse_orddef(torddef* def) {
  tnodeptr n = read_value();
  // Converted before emitting, since tc_emit_orddef takes nothing but a constant boolean node for
  // a boolean type.
  if (is_cbool(def)) inserttypeconv(n, def);
  tc_emit_orddef(def, n);
}

void ttypedconstbuilder::parse_floatdef(tfloatdef* def) {
  tnodeptr n = read_value();
  tc_emit_floatdef(def, n);
}

void ttypedconstbuilder::parse_classrefdef(tclassrefdef* def) {
  tnodeptr n = read_value();
  // A class record held in a constant: objects of the class may be made
  // from it.
  if (n && n->nodetype == loadvmtaddrn && wpo_current_routine_live())
    if (auto* od = dyn_cast_or_null<tobjectdef>(cast<tunarynode>(n.get())->left->resultdef))
      od->register_maybe_created_object_type();
  tc_emit_classrefdef(def, n);
}

// The node stays owned here and goes on by reference, because the emit method may strip its outer
// layers or replace it by its conversion.
void ttypedconstbuilder::parse_pointerdef(tpointerdef* def) {
  tnodeptr n = read_value();
  tc_emit_pointerdef(def, n);
}

void ttypedconstbuilder::parse_setdef(tsetdef* def) {
  tnodeptr n = read_value();
  tc_emit_setdef(def, n);
}

void ttypedconstbuilder::parse_enumdef(tenumdef* def) {
  tnodeptr n = read_value();
  tc_emit_enumdef(def, n);
}

void ttypedconstbuilder::parse_stringdef(tstringdef* def) {
  tnodeptr n = read_value();
  tc_emit_stringdef(def, n);
}

// ---------------------------------------------------------------------------
// tasmlisttypedconstbuilder

tasmlisttypedconstbuilder::tasmlisttypedconstbuilder(tstaticvarsym* sym)
    : ttypedconstbuilder(sym),
      field_owner_sym(sym),
      data_builder(CTAI_TYPEDCONSTBUILDER({tco_make_dead_strippable, tco_apply_constalign})),
      side_list(std::make_unique<TAsmList>()) {}

tasmlisttypedconstbuilder::~tasmlisttypedconstbuilder() = default;

void tasmlisttypedconstbuilder::parse_into_asmlist() { read_typed_const_data(constsym->vardef); }

// Defines the symbol of the constant and closes its data under it. The side list remains owned by
// this builder, so the caller has to be done with it before the builder is destroyed.
void tasmlisttypedconstbuilder::get_final_asmlists(TAsmList*& result, TAsmList*& sidelist) {
  tstaticvarsym* sym = constsym;
  const tasmsymbind bind = sym->globalasmsym() ? AB_GLOBAL : AB_LOCAL;
  TAsmSymbol* asym = current_asmdata->defineasmsymbol(sym->mangledname(), bind, AT_DATA, sym->vardef);
  tasmsectiontype section = sec_data;
  std::string secname = asym->getname();
  // A section named in the declaration wins over the choice by constness below.
  if (sym->varoptions.contains(vo_has_section)) {
    section = sec_user;
    secname = sym->section;
  } else if (sym->varspez == vs_const && !sym->varoptions.contains(vo_has_resstr_init)) {
    // Constants with resource strings do not get here: start-up code writes to them, so they have
    // to stay in writable data.
    section = sec_rodata;
  }
  result = &data_builder->get_final_asmlist(asym, sym->vardef, section, secname, sym->vardef->alignment());
  sidelist = side_list.get();
}

// --- scalars

void tasmlisttypedconstbuilder::tc_emit_orddef(torddef* def, tnodeptr& node) {
  // The character and currency cases finish inside the switch. Types that reach the default case
  // share the integer and boolean check below it.
  switch (def->ordtype) {
    case uchar:
      // A wide character is first converted to the single-byte type. If it is still a wide
      // constant afterwards, Delphi mode takes it when its value is at most 255, and other modes
      // report it.
      if (is_constwidecharnode(node.get())) inserttypeconv(node, cansichartype);
      if (is_constcharnode(node.get()) ||
          (mode_is(m_delphi) && is_constwidecharnode(node.get()) && ordvalue(node.get()).uvalue <= 255)) {
        data_builder->emit_ord_const(static_cast<int64_t>(ordvalue(node.get()).uvalue & 0xff), def);
        return;
      }
      report_bad_const(node.get(), def);
      return;
    case uwidechar:
      // The reverse of the case above: a single-byte character is widened first, so both kinds of
      // literal are accepted.
      if (is_constcharnode(node.get())) inserttypeconv(node, cwidechartype);
      if (is_constwidecharnode(node.get())) {
        data_builder->emit_ord_const(static_cast<int64_t>(ordvalue(node.get()).uvalue & 0xffff), def);
        return;
      }
      report_bad_const(node.get(), def);
      return;
    case scurrency:
      if (is_constintnode(node.get())) {
        // Currency is an integer count of ten-thousandths, so the constant 12 is written as
        // 120000. A real constant already carries its currency form, which is emitted without
        // scaling.
        data_builder->emit_ord_const(ordvalue(node.get()).svalue() * 10000, def);
      } else if (auto* rc = dyn_cast<trealconstnode>(node)) {
        data_builder->emit_ord_const(rc->value_currency, def);
      } else {
        incompatibletypes(node->resultdef, def);
        // A 0 takes the place of the bad value.
        data_builder->emit_ord_const(0, def);
      }
      return;
    case u128bit:
    case s128bit:
    case customint: internalerror(200611052);
    default: break;
  }
  // The two kinds do not mix: a boolean type wants a boolean constant and other types want an
  // integer one, so True is refused for a byte.
  const bool ok = is_boolean(def) ? is_constboolnode(node.get()) : is_constintnode(node.get());
  if (!ok) {
    report_bad_const(node.get(), def);
    return;
  }
  Tconstexprint v = ordvalue(node.get());
  // Works on a copy, so the node keeps its original value. The range-check switch in force at this
  // point of the source is handed along.
  adaptrange(def, v, false, false, range_checking());
  data_builder->emit_ord_const(v.svalue(), def);
}

void tasmlisttypedconstbuilder::tc_emit_floatdef(tfloatdef* def, tnodeptr& node) {
  // Remains 0 after an error. An item is emitted even then, so the data around it keeps its
  // layout.
  double v = 0;
  if (auto* rc = dyn_cast<trealconstnode>(node)) {
    v = rc->value;
  } else if (is_constintnode(node.get())) {
    const Tconstexprint iv = ordvalue(node.get());
    // Values from 2^63 up fit only the unsigned view and would turn negative through svalue, so
    // the sign decides which view is converted.
    v = iv.isnegative() ? static_cast<double>(iv.svalue()) : static_cast<double>(iv.uvalue);
  } else if (is_constnode(node.get())) {
    incompatibletypes(node->resultdef, def);
  } else {
    message(parser_e_illegalexpression);
  }
  tai_realconst* item = nullptr;
  switch (def->floattype) {
    case s32real: item = tai_realconst::create_s32real(static_cast<float>(v)); break;
    case s64real: item = tai_realconst::create_s64real(v); break;
    case s80real:
    // The size of the type goes along because an 80-bit value may occupy more than its ten bytes.
    case sc80real: item = tai_realconst::create_s80real(v, static_cast<uint8_t>(def->size())); break;
    // This type holds whole numbers in a 64-bit integer, so the fraction is rounded and not cut
    // off: 2.7 becomes 3.
    case s64comp: item = tai_realconst::create_s64compreal(static_cast<int64_t>(std::nearbyint(v))); break;
    case s64currency:
      // Scaled like currency in tc_emit_orddef: 1.25 becomes 12500. The product can fall just
      // below a whole number in binary, and plain truncation would then lose one unit. The result
      // is an integer item, hence the return before emit_tai.
      data_builder->emit_ord_const(static_cast<int64_t>(std::nearbyint(v * 10000)), def);
      return;
    case s128real: item = tai_realconst::create_s128real(v); break;
  }
  data_builder->emit_tai(item, def);
}

void tasmlisttypedconstbuilder::tc_emit_enumdef(tenumdef* def, tnodeptr& node) {
  if (!is_ordconst(node.get())) {
    message(parser_e_illegalexpression);
    return;
  }
  // Being an ordinal constant is not enough, as the integer 1 is one too. The type has to be this
  // enumeration or a subrange match for it.
  if (!equal_defs(node->resultdef, def) && !is_subequal(node->resultdef, def)) {
    incompatibletypes(node->resultdef, def);
    return;
  }
  Tconstexprint v = ordvalue(node.get());
  adaptrange(def, v, false, false, range_checking());
  switch (node->resultdef->size()) {
    case 1: data_builder->emit_ord_const(v.svalue(), u8inttype); break;
    case 2: data_builder->emit_ord_const(v.svalue(), u16inttype); break;
    default: data_builder->emit_ord_const(v.svalue(), u32inttype); break;
  }
}

void tasmlisttypedconstbuilder::tc_emit_setdef(tsetdef* def, tnodeptr& node) {
  if (node->nodetype != setconstn) {
    message(parser_e_illegalexpression);
    return;
  }
  // The conversion may replace the node, so its kind is looked up again before it is used as a set
  // constant.
  inserttypeconv(node, def);
  auto* sc = dyn_cast<tsetconstnode>(node);
  // A left operand means that there are elements still to be worked out at run time, and such a
  // set has no fixed bytes.
  if (!sc || sc->left) {
    message(parser_e_illegalexpression);
    return;
  }
  sc->adjustforsetbase();
  // The bytes of a large set form one aggregate.
  data_builder->maybe_begin_aggregate(def);
  sc->emit_data(*data_builder);
  data_builder->maybe_end_aggregate(def);
}

// Works in stages: a resource string becomes a plain string constant, the constant is converted to
// the declared type, and then either a pointer to the text or the short string's own bytes are
// written.
void tasmlisttypedconstbuilder::tc_emit_stringdef(tstringdef* def, tnodeptr& node) {
  std::string text;
  if (is_constresourcestringnode(node.get())) {
    // The resource string's default text is the constant's data; the
    // start-up code copies its current value in.
    auto* rs = cast<tconstsym>(cast<tloadnode>(node)->symtableentry);
    const std::string value(rs->value.valueptr.begin(), rs->value.valueptr.begin() + rs->value.len);
    // A short string has no pointer for start-up code to fill, so it keeps the default text. The
    // same goes for elements of a dynamic array, because parse_dynarray_const clears constsym
    // while it reads them.
    if (!is_shortstring(def) && constsym &&
        ((rs->owner && rs->owner->level < 2) || saved_block_type == bt_const)) {
      TAsmSymbol* rec = current_asmdata->refasmsymbol(resourcestring_entryname(*rs), AT_DATA, false);
      // field_offset tells start-up code where to store the string. The record and object parsers
      // set it just before they read a field's value, so it must be right at this moment.
      current_asmdata->resstrinits->concat(new TTCInitItem(constsym, field_offset, rec, charpointertype));
      // Besides marking the constant, this keeps it out of sec_rodata in get_final_asmlists.
      constsym->varoptions.include(vo_has_resstr_init);
      if (rs->owner && !rs->owner->iscurrentunit()) current_module->addimportedsym(rs);
    }
    tnodeptr text_node = cstringconstnode.createstr(value);
    // The new node takes over the source position, so later messages still point to the place
    // where the resource string was named.
    text_node->fileinfo = node->fileinfo;
    node = std::move(text_node);
    // A node made by hand has no result type yet, and the conversion below needs one.
    typecheckpass(node);
  }
  if (node->nodetype == stringconstn || is_constcharnode(node.get()) || is_constwidecharnode(node.get())) {
    inserttypeconv(node, def);
    // The conversion can fail or give something other than a string. A message is added only if no
    // error is on record, so one mistake is not reported twice.
    if (codegenerror || !isa<tstringconstnode>(node)) {
      if (!codegenerror) message(parser_e_unicodecharstring);
      return;
    }
    const auto& sc = node_as<tstringconstnode>(node);
    text = sc.strdata.substr(0, static_cast<size_t>(sc.len));
  } else {
    message(parser_e_illegalexpression);
    return;
  }
  if (!is_shortstring(def)) {
    // A dynamic string: the address of constant data that is never freed,
    // nil for the empty string.
    const auto& sc = node_as<tstringconstnode>(node);
    if (def->stringtype == st_longstring) {
      messagepos1(node->fileinfo, parser_f_useunsupportedfeature, "typed constants of long strings");
      return;
    }
    // An empty string needs no character data, so nothing is added to side_list for it.
    if (sc.len == 0) {
      data_builder->emit_tai(tai_const::create_nil_dataptr(), def);
      return;
    }
    const tasmlabofs chars = emit_dynstring_const(*data_builder, side_list.get(), sc);
    data_builder->emit_string_offset(chars, sc.len, def->stringtype,
                                     def->stringtype == st_widestring && winlike_widestrings(), nullptr);
    // A writable constant may get a value of its own, released with the
    // unit.
    if (constsym) constsym->varoptions.include(vo_force_finalize);
    return;
  }
  // One byte of the type holds the length: a string[5] has size 6 and room for 5 characters.
  const int64_t maxlen = def->size() - 1;
  if (static_cast<int64_t>(text.size()) > maxlen) {
    message2(parser_w_stringlonger, text, tostr(maxlen));
    text.resize(static_cast<size_t>(maxlen));
  }
  // A length byte, the text, a 0 after it and blanks up to the declared
  // length.
  std::string body = text;
  // With maxlen 5, 'abc' becomes a, b, c, 0 and one blank, after a length byte of 3. A text that
  // fills all 5 places gets no 0.
  if (static_cast<int64_t>(body.size()) < maxlen) body.push_back('\0');
  body.resize(static_cast<size_t>(maxlen), ' ');
  data_builder->maybe_begin_aggregate(def);
  data_builder->emit_tai(tai_const::create_8bit(static_cast<uint8_t>(text.size())), cansichartype);
  // With no room for characters the length byte is the whole value, and an array of zero elements
  // is not described.
  if (maxlen > 0)
    data_builder->emit_tai(tai_string::create(body), tarraydef::getreusable(cansichartype, maxlen));
  data_builder->maybe_end_aggregate(def);
}

// Puts the text into internal read-only data and writes a pointer to its first character. The
// inner data is finished first, because the pointer needs both its label and its array type.
void tasmlisttypedconstbuilder::emit_pchar_pointer(tpointerdef* def, const std::string& text) {
  std::unique_ptr<ttai_typedconstbuilder> tcb;
  TAsmLabel* label = nullptr;
  data_builder->start_internal_data_builder(side_list.get(), sec_rodata_norel, "", tcb, label);
  tdef* arr = tcb->emit_pchar_const(text.data(), static_cast<int64_t>(text.size()), true);
  // The + 1 counts the closing zero, so 'abc' is aligned like an object of 4 bytes.
  data_builder->finish_internal_data_builder(tcb, label, arr, const_align(size_2_align(text.size() + 1)));
  data_builder->queue_init(def);
  data_builder->queue_vecn(arr, Tconstexprint(int64_t{0}));
  data_builder->queue_emit_asmsym(label, arr);
}

// Turns an address expression into a symbol plus constant steps. For @r.a[2] the path holds the
// address node, the index and the field; the index 2 and the field a are queued in that order, and
// the symbol r comes last to close the queue.
void tasmlisttypedconstbuilder::emit_address(tpointerdef* def, tnodeptr& node) {
  inserttypeconv(node, def);
  // The path from the outside in, down to the load of the symbol.
  std::vector<const tnode*> path;
  const tnode* p = node.get();
  while (p && (p->nodetype == subscriptn || p->nodetype == addrn || p->nodetype == typeconvn ||
               p->nodetype == vecn)) {
    path.push_back(p);
    p = cast<tunarynode>(p)->left.get();
  }
  const auto* load = dyn_cast_or_null<tloadnode>(p);
  // A path that ends in something other than a symbol, such as a call, has no address known at
  // compile time. The queue is not open yet, so returning here leaves nothing unfinished.
  if (!load) {
    message(parser_e_illegalexpression);
    return;
  }
  // From here on the queue is open and each way out must end it with a queue_emit_ call. The error
  // paths emit a 0 for that purpose.
  data_builder->queue_init(def);
  for (const tnode* n : path) {
    switch (n->nodetype) {
      case vecn: {
        const auto* v = cast<tvecnode>(n);
        tdef* ad = v->left->resultdef;
        const tnode* idx = v->right.get();
        // The offset has to be fixed, so the index must be constant. The elements of an implicit
        // array pointer lie elsewhere in memory, reachable only by loading that pointer at run
        // time.
        if (!is_ordconst(idx) || is_implicit_array_pointer(ad)) {
          message(parser_e_illegalexpression);
          data_builder->queue_emit_ordconst(0, def);
          return;
        }
        data_builder->queue_vecn(ad, ordvalue(idx));
        break;
      }
      case subscriptn: {
        const auto* s = cast<tsubscriptnode>(n);
        data_builder->queue_subscriptn(s->left->resultdef, s->fieldsym);
        break;
      }
      case typeconvn: {
        const auto* conv = cast<ttypeconvnode>(n);
        // Just these two conversions are accepted, as the queue can only describe an address and
        // not compute a changed value.
        if (conv->convtype != tc_equal && conv->convtype != tc_proc_2_procvar) {
          message(parser_e_illegalexpression);
          data_builder->queue_emit_ordconst(0, def);
          return;
        }
        data_builder->queue_typeconvn(conv->left->resultdef, conv->resultdef);
        break;
      }
      default: break;
    }
  }
  tsym* sym = load->symtableentry;
  switch (sym->typ) {
    case staticvarsym: data_builder->queue_emit_staticvar(cast<tstaticvarsym>(sym)); return;
    case procsym: {
      auto* ps = cast<tprocsym>(sym);
      // With several overloads the name alone does not tell which routine is meant. After the
      // message the routine stored in the node, or else the first one, is used, so the queue still
      // gets closed.
      if (ps->procdeflist.count() > 1) message(parser_e_functionvariables);
      auto* pd = load->procdef ? load->procdef : ps->procdeflist.at<tprocdef>(0);
      if (pd->routine_options.contains(po_abstract)) message(type_e_addressabstractmethod);
      data_builder->queue_emit_proc(pd);
      return;
    }
    case labelsym: data_builder->queue_emit_label(cast<tlabelsym>(sym)); return;
    case zrk::constsym:  // (qualified: the builder has a member of that name)
      // Among constants only a resource string is accepted as a symbol with an address. The others
      // fall through to the error.
      if (cast<tconstsym>(sym)->consttyp == constresourcestring) {
        data_builder->queue_emit_const(cast<tconstsym>(sym));
        return;
      }
      [[fallthrough]];
    default:
      message(type_e_variableidentifier);
      data_builder->queue_emit_ordconst(0, def);
      return;
  }
}

// Tries the forms from simplest to most general: fixed number, nil, text for character pointers,
// and finally the address of a symbol. Outer layers are stripped first so that these tests see the
// node that matters.
void tasmlisttypedconstbuilder::tc_emit_pointerdef(tpointerdef* def, tnodeptr& node) {
  // @x converted to the pointer type is the address itself, and @p^ is p.
  if (isa<ttypeconvnode>(node) && node->resultdef == def) {
    tnodeptr& inner = cast<ttypeconvnode>(node)->left;
    if (inner->nodetype == addrn || inner->nodetype == niln) node = std::move(inner);
  }
  if (auto* a = dyn_cast<taddrnode>(node); a && isa<tderefnode>(a->left))
    node = std::move(cast<tderefnode>(a->left)->left);
  if (auto* pc = dyn_cast<tpointerconstnode>(node)) {
    data_builder->emit_ord_const(static_cast<int64_t>(pc->value), def);
    return;
  }
  if (node->nodetype == niln) {
    data_builder->emit_tai(tai_const::create_nil_dataptr(), def);
    return;
  }
  tdef* pointee = def->pointeddef;
  // For a character pointer a literal means new text to point to, while an @ expression means an
  // existing address and goes on to emit_address.
  if (is_char(pointee) && node->nodetype != addrn) {
    std::string text;
    if (const auto* sc = dyn_cast<tstringconstnode>(node)) {
      text = sc->strdata.substr(0, static_cast<size_t>(sc->len));
      // Turbo Pascal mode limits strings to 255 characters, so the rest is dropped here.
      if (mode_is(m_tp) && text.size() > 255) text.resize(255);
    } else if (is_constcharnode(node.get())) {
      text.assign(1, static_cast<char>(ordvalue(node.get()).uvalue & 0xff));
    } else {
      // The text stays empty after this error, and a pointer to an empty string is still written.
      message(parser_e_illegalexpression);
    }
    emit_pchar_pointer(def, text);
    return;
  }
  if (is_widechar(pointee) && node->nodetype != addrn) {
    // The UTF-16 units and a zero unit, read-only internal data.
    if (node->nodetype == ordconstn || node->nodetype == stringconstn) inserttypeconv(node, cunicodestringtype);
    const auto* sc = dyn_cast<tstringconstnode>(node);
    if (!sc || !sc->wstrdata) {
      // An error node has been reported where it arose, so it gets no second message.
      if (node->nodetype != errorn) message(parser_e_illegalexpression);
      return;
    }
    const tcompilerwidestring& ws = *sc->wstrdata;
    const int64_t len = ws.length();
    std::unique_ptr<ttai_typedconstbuilder> tcb;
    TAsmLabel* label = nullptr;
    data_builder->start_internal_data_builder(side_list.get(), sec_rodata, "", tcb, label);
    // One element more than the text for the zero at the end: 'ab' takes 3 units.
    tdef* arr = tarraydef::getreusable(cwidechartype, len + 1);
    tcb->maybe_begin_aggregate(arr);
    for (int64_t i = 0; i < len; ++i)
      tcb->emit_tai(tai_const::create_16bit(static_cast<uint16_t>(ws.data()[i])), cwidechartype);
    tcb->emit_tai(tai_const::create_16bit(0), cwidechartype);
    tcb->maybe_end_aggregate(arr);
    data_builder->finish_internal_data_builder(tcb, label, arr, const_align(8));
    data_builder->queue_init(def);
    data_builder->queue_vecn(arr, Tconstexprint(int64_t{0}));
    data_builder->queue_emit_asmsym(label, arr);
    return;
  }
  // A routine's address comes as its conversion to a routine variable.
  if (node->nodetype != addrn && node->nodetype != loadn && node->nodetype != typeconvn) {
    // The kinds let through are those that can lead down to a symbol, which emit_address then
    // looks for.
    message(parser_e_illegalexpression);
    return;
  }
  emit_address(def, node);
}

void tasmlisttypedconstbuilder::tc_emit_classrefdef(tclassrefdef* def, tnodeptr& node) {
  if (node->nodetype == niln) {
    data_builder->emit_tai(tai_const::create_nil_dataptr(), def);
    return;
  }
  auto* cr = isa<tloadvmtaddrnode>(node) ? dyn_cast<tclassrefdef>(node->resultdef) : nullptr;
  if (cr && is_class(cr->pointeddef)) {
    // A class names its class record.
    auto* od = cast<tobjectdef>(cr->pointeddef);
    // The named class has to be the declared one or a descendant. After the message the symbol is
    // emitted anyway, which keeps the pointer's place filled.
    if (!def_is_related(od, def->pointeddef)) incompatibletypes(node->resultdef, def);
    TAsmSymbol* sym = current_asmdata->refasmsymbol(od->vmt_mangledname(), AT_DATA, false);
    // The class record of another unit is not defined in this one, so its symbol has to be listed
    // as external.
    if (od->owner && !od->owner->iscurrentunit()) do_add_extern_asmsym(sym->getname(), AB_EXTERNAL, AT_DATA);
    data_builder->emit_tai(tai_const::create_sym(sym), def);
    return;
  }
  report_bad_const(node.get(), def);
}

// Writes a code pointer and, unless the type is address-only, a second pointer that is nil. nil is
// handled before anything else, so it is also accepted for method pointers.
void tasmlisttypedconstbuilder::parse_procvardef(tprocvardef* def) {
  const bool addressonly = def->is_addressonly();
  if (token == tok_kw_nil) {
    consume(tok_kw_nil);
    data_builder->maybe_begin_aggregate(def);
    data_builder->emit_tai_procvar2procdef(tai_const::create_nil_codeptr(), def);
    if (!addressonly) data_builder->emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
    data_builder->maybe_end_aggregate(def);
    return;
  }
  // A method pointer needs an object as its second half, and no object is known at compile time.
  if (def->is_methodpointer()) message(parser_e_typedconstantstype);
  tnodeptr n;
  {
    // The expression parser can see the wanted routine type while this one value is read. The
    // guard puts the previous type back before the conversion below.
    tsaved<tprocvardef*> saved(getprocvardef, def);
    n = read_value();
  }
  // Left before the aggregate is begun, so there is nothing to close.
  if (codegenerror) return;
  inserttypeconv(n, def);
  data_builder->maybe_begin_aggregate(def);
  // The code pointer is only the first part of the value, so it gets an address-only copy of the
  // type. A block is described by its own type.
  tdef* addrdef =
      is_block(def) ? def : tprocvardef::getreusableprocaddr(def, tcacheableproccopytyp::address_only);
  const bool nested = def->parast_level() > 2;
  tnode* p = n.get();
  if (auto* pc = dyn_cast<tpointerconstnode>(p)) {
    data_builder->emit_ord_const(static_cast<int64_t>(pc->value), addrdef);
  } else {
    data_builder->queue_init(addrdef);
    // Peels conversions and address operators down to the loaded symbol. Only the conversions are
    // queued, since taking the address adds no step of its own.
    while (p->nodetype == typeconvn || p->nodetype == addrn) {
      if (isa<ttypeconvnode>(p))
        data_builder->queue_typeconvn(cast<ttypeconvnode>(p)->left->resultdef, p->resultdef);
      p = cast<tunarynode>(p)->left.get();
    }
    const auto* load = dyn_cast<tloadnode>(p);
    tsym* sym = load ? load->symtableentry : nullptr;
    if (sym && sym->typ == procsym && load->procdef) {
      // A nested routine reaches its parent's variables through a frame pointer, and the constant
      // has only nil to offer for that second part.
      if (nested && load->procdef->parast_level() > 2) message(parser_e_typedconstantstype2);
      data_builder->queue_emit_proc(load->procdef);
    } else if (isa_and_nonnull<tstaticvarsym>(sym) && sym->symoptions.contains(sp_internal)) {
      if (nested) message(parser_e_typedconstantstype2);
      data_builder->queue_emit_staticvar(cast<tstaticvarsym>(sym));
    } else {
      message(parser_e_illegalexpression);
      data_builder->queue_emit_ordconst(0, addrdef);
    }
  }
  if (!addressonly) data_builder->emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
  data_builder->maybe_end_aggregate(def);
}

// Reads "(field: value; ...)" for an object, or nil for class and interface types. The refusals at
// the top skip to ';' and return before the aggregate is begun.
void tasmlisttypedconstbuilder::parse_objectdef(tobjectdef* def) {
  auto* st = cast<tabstractrecordsymtable>(def->symtable.get());
  if (st->is_packed()) {
    message(type_e_constantpackedrecords);
    consume_all_until(tok_semicolon);
    return;
  }
  if (is_implicit_pointer_object_type(def)) {
    // A class or interface constant can only be nil.
    if (token == tok_kw_nil) {
      consume(tok_kw_nil);
      data_builder->emit_tai(tai_const::create_nil_dataptr(), def);
    } else {
      message(parser_e_typedconstantsclasses);
      consume_all_until(tok_semicolon);
    }
    return;
  }
  const bool has_vmt = def->object_options.contains(oo_has_vmt);
  if (has_vmt && mode_is(m_zrk)) {
    message(parser_e_constantsobjects);
    consume_all_until(tok_semicolon);
    return;
  }
  data_builder->maybe_begin_aggregate(def);
  consume(tok_lparen);
  // Offsets of fields count from the start of this object, so the object's own offset is kept as
  // their base and put back after the loop.
  const int64_t savedoffset = field_offset;
  // End of the last field read, in bytes from the start of the object. A field that starts before
  // it is out of order.
  int64_t fieldend = 0;
  bool vmt_written = false;
  // The class-record pointer of an object with virtual methods, in its
  // place among the fields.
  const auto write_vmt = [&]() {
    tfieldvarsym* vf = def->vmt_field;
    if (!vf) return;
    // The builder has to be told the field first, as it places the next item by it.
    data_builder->set_next_field(vf);
    TAsmSymbol* sym = current_asmdata->refasmsymbol(def->vmt_mangledname(), AT_DATA, false);
    if (def->owner && !def->owner->iscurrentunit()) do_add_extern_asmsym(sym->getname(), AB_EXTERNAL, AT_DATA);
    data_builder->emit_tai(tai_const::create_sym(sym), vf->vardef);
    vmt_written = true;
  };
  while (token != tok_rparen) {
    const std::string name = pattern;
    const std::string orgname = orgpattern;
    consume(tok_id);
    consume(tok_colon);
    tsym* found = search_struct_member(def, name);
    auto* field = dyn_cast_or_null<tfieldvarsym>(found);
    if (!found || !field || found->symoptions.contains(sp_static)) {
      if (!found)
        message1(sym_e_identifiernotfound, orgname);
      else
        message1(sym_e_unknownrecordfield, orgname);
      consume_all_until(tok_rparen);
      break;
    }
    if (field->fieldoffset < fieldend) message(parser_e_illegalorderrecord);
    // Data is written front to back, so the pointer must go out just before the first field behind
    // it. With fields at 0 and 16 and the pointer at 8, it is written when the field at 16 is
    // named.
    if (has_vmt && !vmt_written && def->vmt_field && def->vmt_field->fieldoffset < field->fieldoffset) write_vmt();
    data_builder->set_next_field(field);
    fieldend = field->fieldoffset + field->getsize();
    field_offset = savedoffset + field->fieldoffset;
    read_typed_const_data(field->vardef);
    if (!try_to_consume(tok_semicolon)) break;
  }
  field_offset = savedoffset;
  // Covers the case where no field behind the pointer was given, or no field at all: it is then
  // written after the last value.
  if (has_vmt && !vmt_written && def->vmt_field && def->vmt_field->fieldoffset >= fieldend) write_vmt();
  data_builder->maybe_end_aggregate(def);
  consume(tok_rparen);
}

// --- bit-packed values

void tasmlisttypedconstbuilder::init_packed_value(tbitpackedval& packed, uint8_t width) {
  // Clears both words and the bit position, so bits left over from an earlier value cannot leak
  // in.
  packed = tbitpackedval{};
  packed.bit_width = width;
}

// Expects a value with no bits above bit_width, since it is merged with OR and stray bits would
// spoil the values that follow.
void tasmlisttypedconstbuilder::pack_value(uint64_t value, tbitpackedval& packed) {
  // All targets are little-endian: the first value takes the lowest bits.
  if (packed.bit_position < 64) packed.current_word |= value << packed.bit_position;
  // Bits that do not fit go to next_word. At position 60 with width 8, 0xAB leaves 0xB in the top
  // four bits of current_word and 0xA in next_word, and the position becomes 68. Position 0 is
  // singled out because shifting a 64-bit value by 64 is undefined.
  if (packed.bit_width + packed.bit_position > 64)
    packed.next_word = packed.bit_position == 0 ? 0 : value >> (64 - packed.bit_position);
  packed.bit_position = static_cast<int16_t>(packed.bit_position + packed.bit_width);
}

// Writes the collected bits as bytes, lowest first. A full word gives 8 bytes and keeps the
// overflow, so position 68 becomes 4. A partial word is rounded up to whole bytes, which is right
// only at the end of a run of packed values.
void tasmlisttypedconstbuilder::flush_packed_value(tbitpackedval& packed) {
  int bits;
  if (packed.bit_position < 64) {
    // Position 11 gives 16 bits, so two bytes are written and the top five bits are zero. Position
    // 0 writes nothing.
    bits = (packed.bit_position + 7) / 8 * 8;
    packed.bit_position = 0;
  } else {
    bits = 64;
    packed.bit_position = static_cast<int16_t>(packed.bit_position - 64);
  }
  for (int i = 0; i < bits; i += 8) {
    data_builder->emit_tai(tai_const::create_8bit(static_cast<uint8_t>(packed.current_word & 0xff)), u8inttype);
    packed.current_word >>= 8;
  }
  packed.current_word = packed.next_word;
  packed.next_word = 0;
}

// Returns false after an error, with the tokens skipped up to ';' and nothing packed.
bool tasmlisttypedconstbuilder::parse_single_packed_const(tdef* def, tbitpackedval& packed) {
  tnodeptr n = read_value();
  if (!is_ordconst(n.get()) || (!equal_defs(n->resultdef, def) && !is_subequal(n->resultdef, def))) {
    incompatibletypes(n->resultdef, def);
    consume_all_until(tok_semicolon);
    return false;
  }
  Tconstexprint v = ordvalue(n.get());
  adaptrange(def, v, false, false, range_checking());
  // A negative value of a signed element is packed as its bits in the
  // element's width.
  uint64_t bits = v.uvalue;
  // For width 3, -1 is cut down to binary 111. Width 64 needs no mask, and the shift that builds
  // it would be undefined there.
  if (packed.bit_width < 64) bits &= (uint64_t{1} << packed.bit_width) - 1;
  pack_value(bits, packed);
  // Emptied as soon as a word is full, so the next value starts at a position below 64.
  if (packed.bit_position >= 64) flush_packed_value(packed);
  return true;
}

void tasmlisttypedconstbuilder::parse_packed_array_def(tarraydef* def) {
  tdef* e = def->elementdef();
  if (!is_ordinal(e) && e->typ != enumdef) internalerror(2007022010);
  data_builder->maybe_begin_aggregate(def);
  consume(tok_lparen);
  tbitpackedval packed;
  init_packed_value(packed, static_cast<uint8_t>(def->elepackedbitsize()));
  for (int64_t i = def->low_range; i <= def->high_range; ++i) {
    if (!parse_single_packed_const(e, packed)) return;
    if (i != def->high_range) consume(tok_comma);
  }
  // Writes what is left of the last word: ten elements of 3 bits fill 30 bits, which go out as 4
  // bytes.
  if (packed.bit_position != 0) flush_packed_value(packed);
  data_builder->maybe_end_aggregate(def);
  consume(tok_rparen);
}

// --- arrays

void tasmlisttypedconstbuilder::parse_chararray(tarraydef* def) {
  const int64_t elesize = def->elementdef()->size();
  if (elesize != 1 && elesize != 2) internalerror(2010033001);
  tnodeptr n = read_value();
  std::string text;
  if (const auto* sc = dyn_cast<tstringconstnode>(n)) {
    text = sc->strdata.substr(0, static_cast<size_t>(sc->len));
    if (mode_is(m_tp) && text.size() > 255) text.resize(255);
  } else if (is_constcharnode(n.get())) {
    text.assign(1, static_cast<char>(ordvalue(n.get()).uvalue & 0xff));
  } else {
    message(parser_e_illegalexpression);
  }
  const int64_t count = def->high_range - def->low_range + 1;
  // Text longer than the array is an error and is cut to fit, so exactly count elements are
  // written in any case.
  if (static_cast<int64_t>(text.size()) > count) {
    message(parser_e_stringlengthlargerarray);
    text.resize(static_cast<size_t>(count));
  }
  data_builder->maybe_begin_aggregate(def);
  for (int64_t i = 0; i < count; ++i) {
    // Missing characters become 0: 'abc' in an array of five gives two zeros at the end. The cast
    // to an unsigned byte keeps characters above 127 from turning negative.
    const uint8_t ch = i < static_cast<int64_t>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(i)]) : 0;
    data_builder->emit_tai(tai_const::create_char(static_cast<int32_t>(elesize), ch), def->elementdef());
  }
  data_builder->maybe_end_aggregate(def);
}

// `(a, b, c)` or (Delphi) `[a, b, c]` of a dynamic array: the elements are
// constant data of their own (reference count -1, so never freed), laid
// out by a builder of the internal data; `nil` or `()` is no array.
void tasmlisttypedconstbuilder::parse_dynarray_const(tarraydef* def) {
  if (token == tok_kw_nil) {
    consume(tok_kw_nil);
    data_builder->emit_tai(tai_const::create_nil_dataptr(), def);
    return;
  }
  const bool brackets = mode_is(m_delphi) && token == tok_lbracket;
  // The closing token follows the opening one, so the two styles cannot be mixed.
  const ttoken closing = brackets ? tok_rbracket : tok_rparen;
  consume(brackets ? tok_lbracket : tok_lparen);
  if (token == closing) {
    consume(closing);
    data_builder->emit_tai(tai_const::create_nil_dataptr(), def);
    return;
  }
  std::unique_ptr<ttai_typedconstbuilder> tcb;
  TAsmLabel* startlab = nullptr;
  // The elements are as writable as the constant itself. In an inner dynamic array constsym is
  // null, so its elements go to sec_data.
  const bool readonly = constsym && constsym->varspez == vs_const;
  data_builder->start_internal_data_builder(side_list.get(), readonly ? sec_rodata : sec_data, "", tcb,
                                            startlab);
  // The length stands in front of the elements but is known only after the last one, so a
  // placeholder is kept and handed to end_dynarray_const with the count.
  std::unique_ptr<ttypedconstplaceholder> length;
  const tasmlabofs where = tcb->begin_dynarray_const(def, startlab, length);
  // Makes data_builder the builder of the elements, so the ordinary parse methods write into the
  // internal data. The builder of the constant waits in tcb until the second swap.
  std::swap(data_builder, tcb);
  // Elements are not parts of the constant itself: nothing of theirs is
  // set at start-up.
  tstaticvarsym* const saved_sym = constsym;
  const int64_t saved_offset = field_offset;
  constsym = nullptr;
  int64_t count = 0;
  tdef* e = def->elementdef();
  for (;;) {
    // There is at least one element here, as the empty list has returned above.
    read_typed_const_data(e);
    ++count;
    if (token != tok_comma) break;
    consume(tok_comma);
  }
  constsym = saved_sym;
  field_offset = saved_offset;
  // The builders must be back in place before the internal data is finished, because finishing is
  // a task of the outer one.
  std::swap(data_builder, tcb);
  consume(closing);
  // The type of the data depends on the number of elements, so it is available only at this point.
  trecorddef* payload = tcb->end_dynarray_const(def, count, length);
  data_builder->finish_internal_data_builder(tcb, startlab, payload, 8);
  data_builder->emit_dynarray_offset(where, count, def, payload);
  // A writable constant may get a value of its own, released with the
  // unit.
  if (constsym) constsym->varoptions.include(vo_force_finalize);
}

// `(a, b, c)` of a static array: one value per element; fewer are an error.
void tasmlisttypedconstbuilder::parse_array_elements(tarraydef* def) {
  tdef* e = def->elementdef();
  data_builder->maybe_begin_aggregate(def);
  consume(tok_lparen);
  const int64_t saved = field_offset;
  field_offset = 0;
  // Packed ordinals get here only with whole-byte widths, as parse_arraydef sends the others away,
  // so their division is exact: 16 bits give 2.
  const int64_t elesize = is_packed_array(def) ? def->elepackedbitsize() / 8 : def->elesize();
  for (int64_t i = def->low_range; i <= def->high_range; ++i) {
    read_typed_const_data(e);
    field_offset += elesize;
    if (i == def->high_range) {
      consume(tok_rparen);
    } else if (token == tok_rparen) {
      // Reports how many values are missing: in an array [0..4] closed after three values, i is 2
      // and the message says 2. Leaving by break still closes the aggregate below.
      message1(parser_e_expectedanotherarray, tostr(def->high_range - i));
      consume(tok_rparen);
      break;
    } else {
      consume(tok_comma);
    }
  }
  field_offset = saved;
  data_builder->maybe_end_aggregate(def);
}

// The order of the tests matters: dynamic arrays first, then true bit packing, then a list in
// parentheses, and text for character arrays last. A character array can thus be given as a list
// or as a string.
void tasmlisttypedconstbuilder::parse_arraydef(tarraydef* def) {
  if (is_dynamic_array(def)) {
    parse_dynarray_const(def);
    return;
  }
  tdef* e = def->elementdef();
  if (is_packed_array(def) && (is_ordinal(e) || e->typ == enumdef)) {
    const int64_t bits = def->elepackedbitsize();
    // Elements of 8, 16, 32 or 64 bits lie as in an ordinary array and need no packing. A width of
    // 3 bits, or of 24 with its three bytes, goes to the packing parser.
    if (bits % 8 != 0 || !is_power_of_two_bytes(bits / 8)) {
      parse_packed_array_def(def);
      return;
    }
  }
  if (token == tok_lparen) {
    parse_array_elements(def);
    return;
  }
  if (is_char(e) || is_widechar(e)) {
    parse_chararray(def);
    return;
  }
  // The token is known not to be '(' here, so this call serves to report that one was expected.
  consume(tok_lparen);
}

// --- records

void tasmlisttypedconstbuilder::emit_zero_bytes(int64_t n) {
  // A count of 0 or less writes nothing, so callers need not test whether there is a gap.
  for (; n > 0; --n) data_builder->emit_tai(tai_const::create_8bit(0), u8inttype);
}

namespace {

// A GUID written as its text, or an expression giving a GUID (the name
// of an interface that has one).
bool parse_guid_value(ttai_typedconstbuilder& data, trecorddef* def) {
  // False means that no token was consumed, and parse_recorddef then reads the value as a normal
  // record in parentheses.
  if (def != rec_tguid) return false;
  const bool literal = token == tok_strconst || token == tok_charconst;
  if (token != tok_id && !literal) return false;
  tnodeptr n = read_value();
  // A text of one character arrives as a character constant; the conversion makes it a string, so
  // it gets the same syntax check.
  if (literal) inserttypeconv(n, cshortstringtype);
  // Also reached by the name of a string constant, whose text is then read as a GUID.
  if (n->nodetype == stringconstn) {
    tguid g{};
    // Data is emitted after bad text as well, so the record keeps its size.
    if (!string2guid(node_as<tstringconstnode>(n).strdata, g)) message(parser_e_improperguidsyntax);
    data.emit_guid_const(g);
    return true;
  }
  if (!literal) inserttypeconv(n, rec_tguid);
  if (n->nodetype == guidconstn)
    data.emit_guid_const(node_as<tguidconstnode>(n).value);
  else
    message(parser_e_illegalexpression);
  return true;
}

// The field that `name:` names in a record constant; none (after the
// error) when the record has no such field.
tfieldvarsym* find_record_const_field(TSymtable* st, const std::string& name, const std::string& orgname) {
  tsym* found = find_sym(st, name);
  if (!found || !is_layout_field(found)) {
    message1(sym_e_unknownrecordfield, orgname);
    return nullptr;
  }
  return cast<tfieldvarsym>(found);
}

// Fields are given in their order; one that comes before the current
// offset is an error, one that skips fields an error (a warning in Delphi
// mode).  True for the error that makes the field's value be skipped.
bool record_const_field_misplaced(tfieldvarsym* field, tfieldvarsym* exp, int64_t curoffset,
                                  const std::string& orgname) {
  // Decides by offset, not by position in the symbol list, since fields of different variant parts
  // may share an offset.
  if (field == exp) return false;
  const int64_t expofs = exp ? exp->fieldoffset : -1;
  // With two variant fields at offset 4 and the first of them expected, naming the second is fine.
  // So is a field that starts right where the data written so far ends. The -1 for no expected
  // field matches no real offset.
  if (field->fieldoffset == expofs || field->fieldoffset == curoffset) return false;
  if (field->fieldoffset < curoffset) {
    message(parser_e_illegalorderrecord);
    return true;
  }
  // Skipping fields is reported but does not stop the value from being read, hence the false
  // below.
  if (mode_is(m_delphi))
    message1(parser_w_somefieldscomingbefore, orgname);
  else
    message1(parser_e_somefieldscomingbefore, orgname);
  return false;
}

}  // namespace

// The value of one field of a record constant, after the padding up to
// it; false after an error in a bit-packed value.
bool tasmlisttypedconstbuilder::parse_record_field_value(tfieldvarsym* field, bool bitpacked,
                                                         tbitpackedval& packed, int64_t& curoffset,
                                                         int64_t savedoffset) {
  // Closes a gap in front of a bit-packed field. At bit 11 with the field at bit 32, the flush
  // writes 2 bytes, curoffset rounds up to 16, and (32 - 16) / 8 = 2 zero bytes follow.
  if (bitpacked && curoffset < field->fieldoffset) {
    flush_packed_value(packed);
    curoffset = (curoffset + 7) / 8 * 8;
    emit_zero_bytes((field->fieldoffset - curoffset) / 8);
    curoffset = field->fieldoffset;
  }
  // Moved past the field before its value is read, in bits for a bit-packed record and otherwise
  // in bytes: a 4-byte field at 8 gives 8 + 32 / 8 = 12.
  curoffset = field->fieldoffset + field_bits(field, bitpacked) / (bitpacked ? 1 : 8);
  data_builder->set_next_field(field);
  if (bitpacked && (is_ordinal(field->vardef) || field->vardef->typ == enumdef)) {
    // The width changes from field to field while the collected bits stay, so neighbouring fields
    // can share a byte.
    packed.bit_width = static_cast<uint8_t>(field->getpackedbitsize());
    return parse_single_packed_const(field->vardef, packed);
  }
  if (bitpacked) {
    // The value that follows is written as whole items, so the bits collected before it have to go
    // out first.
    if (packed.bit_position != 0) flush_packed_value(packed);
  }
  // field_offset is in bytes, while fieldoffset counts bits in a bit-packed record.
  field_offset = savedoffset + (bitpacked ? field->fieldoffset / 8 : field->fieldoffset);
  read_typed_const_data(field->vardef);
  return true;
}

void tasmlisttypedconstbuilder::parse_recorddef(trecorddef* def) {
  if (parse_guid_value(*data_builder, def)) return;
  auto* st = cast<tabstractrecordsymtable>(def->symtable.get());
  const bool bitpacked = st->is_packed();
  const TJXHashObjectList& syms = st->symlist();
  data_builder->maybe_begin_aggregate(def);
  // One buffer serves the whole record, because packed fields next to each other run on without a
  // break.
  tbitpackedval packed;
  init_packed_value(packed, 0);
  consume(tok_lparen);
  int64_t curoffset = 0;  // bits in a bit-packed record, else bytes
  // Gives the index of the next field with a place in the data, passing over static fields and
  // symbols of other kinds; -1 when there is none.
  const auto next_field = [&](int32_t from) {
    for (int32_t i = from; i < syms.count(); ++i)
      if (is_layout_field(syms.at<tsym>(i))) return i;
    return int32_t{-1};
  };
  int32_t expected = next_field(0);
  const int64_t savedoffset = field_offset;
  tfieldvarsym* lastfield = nullptr;
  bool error = false;
  while (token != tok_rparen) {
    const std::string name = pattern;
    const std::string orgname = orgpattern;
    consume(tok_id);
    consume(tok_colon);
    tfieldvarsym* field = find_record_const_field(st, name, orgname);
    error =
        !field || record_const_field_misplaced(
                      field, expected >= 0 ? syms.at<tfieldvarsym>(expected) : nullptr, curoffset, orgname);
    if (error) {
      // Leaves the separator or the closing parenthesis in place, so the loop can go on with the
      // next field.
      skip_field_value();
    } else {
      if (!parse_record_field_value(field, bitpacked, packed, curoffset, savedoffset)) error = true;
      lastfield = field;
      // Counted from the field actually given, so after a skipped field or a switch to another
      // variant the order check goes on from there.
      expected = next_field(syms.indexof(field) + 1);
    }
    // A separator before ')' is allowed, since the loop condition then ends the list.
    if (mode_is(m_macpas) ? !try_to_consume(tok_comma) : !try_to_consume(tok_semicolon)) break;
  }
  field_offset = savedoffset;
  // Warns only when the next field lies behind the last one given. A field at the same offset
  // belongs to another variant and is rightly left out.
  if (expected >= 0 && lastfield && lastfield->fieldoffset < syms.at<tfieldvarsym>(expected)->fieldoffset)
    message1(parser_w_somefieldscomingafter, lastfield->getrealname());
  if (!error) {
    if (bitpacked) {
      if (packed.bit_position != 0) flush_packed_value(packed);
      // Turns bits into bytes to fill the record up to its size: after 11 bits in a 4-byte record
      // the flush has written 2 bytes, curoffset becomes 2, and 2 zero bytes follow.
      curoffset = (curoffset + 7) / 8;
      emit_zero_bytes(def->size() - curoffset);
    }
    data_builder->maybe_end_aggregate(def);
  }
  consume(tok_rparen);
}

}  // namespace zrk
