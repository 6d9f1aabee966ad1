/*
 * Builds Objective-C type encoding strings from type definitions, checks beforehand whether a type
 * can be encoded, and makes the nodes and exports that Objective-C classes need. The encoder is
 * recursive: one switch on the type kind appends to a shared string, records recurse through their
 * fields, and a trecordinfostate passed down decides whether a record is written with its fields
 * or by name. The checker walks types in a similar way but builds no text. Both hand back the
 * offending part in founderror. Method signatures combine the encoder's output with callee-side
 * parameter sizes, and treat a type that cannot be encoded as an internal error. Superclass lookup
 * and exports branch on whether the target run time is non-fragile.
 */
#include "typerules/objcdef.h"

#include <vector>

#include "codegen/paramgr.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "modules/export.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

// Following a pointer: records behind it are written with their fields
// once, then by name only.
trecordinfostate raised(trecordinfostate s) { return s == ris_initial ? ris_initial_ptr : ris_dont_need; }

// A type without a symbol is anonymous and gets "?", the name Objective-C encodings use for an
// unnamed structure, as in "{?=ii}".
std::string type_name_or_unknown(const tdef* def) {
  return def->typesym ? def->typesym->getrealname() : std::string("?");
}

// Prefers the name the class has for the Objective-C run time; the declared type name serves only
// when no external name was given.
std::string external_name_of(const tobjectdef* od) {
  return od->external_name ? *od->external_name : type_name_or_unknown(od);
}

// The fields of a member table in declaration order.
std::vector<tfieldvarsym*> fields_of(TSymtable& st) {
  std::vector<tfieldvarsym*> r;
  for (int32_t i = 0; i < st.symbols.count(); ++i)
    if (auto* f = dyn_cast<tfieldvarsym>(st.symbols.at<tsym>(i))) r.push_back(f);
  return r;
}

// "{name=" + fields + "}", with the variant parts as C unions of
// anonymous structures.
bool encoderecord(const std::string& name, tabstractrecordsymtable& st, std::string& encodedstr, tdef*& founderror) {
  // In a bit-packed table the flag reaches each field, so an ordinal field is written by its bit
  // count, such as "b3", instead of by a size letter.
  const bool bpacked = st.is_packed();
  const std::vector<tfieldvarsym*> fields = fields_of(st);
  // The first field opens a variant only when another first field of a
  // variant lies at its offset.
  bool first_opens = false;
  if (!fields.empty() && fields[0]->varoptions.contains(vo_is_first_field)) {
    for (size_t i = 1; i < fields.size() && !first_opens; ++i)
      first_opens = fields[i]->varoptions.contains(vo_is_first_field) &&
                    fields[i]->fieldoffset == fields[0]->fieldoffset;
  }
  encodedstr += "{" + name + "=";
  // A stack of the variant parts still open, innermost last; each entry is the field that opened
  // the part, and its offset identifies the part. With a longint at offset 0 and two alternatives
  // at offset 4, a longint and a single, the result is "{name=i(?={?=i}{?=f})}".
  std::vector<tfieldvarsym*> variants;
  for (size_t i = 0; i < fields.size(); ++i) {
    tfieldvarsym* f = fields[i];
    const bool opens = f->varoptions.contains(vo_is_first_field) && (i > 0 || first_opens);
    if (opens) {
      // A first field at a higher offset than the innermost open part begins a variant nested in
      // the current alternative. The text opens the union and, inside it, the structure of its
      // first alternative.
      if (variants.empty() || variants.back()->fieldoffset < f->fieldoffset) {
        encodedstr += "(?={?=";
        variants.push_back(f);
      } else {
        // A lower offset means that nested parts have ended. With first fields at offsets 4, 8 and
        // 4, the third one closes the part at 8 and then continues the part at 4.
        while (!variants.empty() && f->fieldoffset < variants.back()->fieldoffset) {
          encodedstr += "})";
          variants.pop_back();
        }
        // After the unwinding, an open part must start at exactly this offset. An empty stack or
        // another offset means that the field layout contradicts the variant flags.
        if (variants.empty()) internalerror(2009081805);
        if (variants.back()->fieldoffset != f->fieldoffset) internalerror(2009081804);
        // Same offset as the open part: ends the structure of the previous alternative and starts
        // the next one within the same union.
        encodedstr += "}{?=";
      }
    }
    // Fields start one level up, so a record held by value is still written out while one behind a
    // pointer is only named. A record node whose single field points to node gives
    // "{node=^{node}}". On failure the braces opened so far stay unclosed in the string.
    if (!objcaddencodedtype(f->vardef, ris_initial_ptr, bpacked, encodedstr, founderror)) return false;
  }
  // Variant parts have no end marker in the field list, so those still on the stack end with the
  // record; each needs its structure and its union closed.
  for (size_t i = 0; i < variants.size(); ++i) encodedstr += "})";
  encodedstr += "}";
  return true;
}

// The system unit's TVARDATA, the layout of a variant.
tdef* tvardata_def() {
  ttypesym* ts = try_search_system_type("TVARDATA");
  return ts ? ts->typedef_ : nullptr;
}

bool encode_ordinal(tdef* def, bool bpacked, std::string& encodedstr) {
  // The bit-field form comes first because it overrides the size letters, even for booleans. Void
  // has no bit width to write and is kept out of it.
  if (bpacked && !is_void(def)) {
    encodedstr += "b" + std::to_string(def->packedbitsize());
    return true;
  }
  if (is_void(def)) {
    encodedstr += "v";
    return true;
  }
  // Only one-byte Pascal booleans get "B"; wider ones fall through to the letter for their size.
  if (is_pasbool(def) && def->size() == 1) {
    encodedstr += "B";
    return true;
  }
  char c;
  switch (def->size()) {
    case 1: c = 'c'; break;
    case 2: c = 's'; break;
    case 4: c = 'i'; break;
    case 8: c = 'q'; break;
    default: internalerror(2009081502);
  }
  // Unsigned types use the capital of the signed letter: a signed two-byte type is "s", an
  // unsigned one "S".
  if (!is_signed(def)) c = static_cast<char>(c - 'a' + 'A');
  encodedstr += c;
  return true;
}

bool encode_object(tobjectdef* od, trecordinfostate state, std::string& encodedstr, tdef*& founderror) {
  switch (od->objecttype) {
    case odt_class:
    case odt_helper:
      encodedstr += "^";
      if (state == ris_dont_need) encodedstr += "{" + type_name_or_unknown(od) + "}";
      // A class is encoded as a pointer to its named structure, without fields.
      return true;
    case odt_object:
    case odt_cppclass:
      if (state == ris_dont_need) {
        encodedstr += "{" + type_name_or_unknown(od) + "}";
        return true;
      }
      return encoderecord(type_name_or_unknown(od), *od->symtable, encodedstr, founderror);
    case odt_interfacecorba:
      encodedstr += "^{" + type_name_or_unknown(od) + "=}";
      return true;
    case odt_objcclass:
    case odt_objcprotocol:
      encodedstr += "@";
      return true;
    case odt_interfacecom:
    case odt_interfacekind4:
    case odt_interfacekind5:
    case odt_dispinterface:
      // These interface kinds have no encoding; the object itself is reported, even when it was
      // reached through a record or a pointer.
      founderror = od;
      return false;
    default:
      internalerror(2009081509);
  }
}

}  // namespace

bool objcaddencodedtype(tdef* def, trecordinfostate recordinfostate, bool bpacked, std::string& encodedstr,
                        tdef*& founderror) {
  switch (def->typ) {
    case orddef:
    case enumdef:
      return encode_ordinal(def, bpacked, encodedstr);
    case floatdef:
      if (is_single(def)) {
        encodedstr += "f";
      } else if (is_double(def)) {
        encodedstr += "d";
      } else {
        // The marker is appended although the call fails, so the string must not be used after a
        // false result.
        encodedstr += "!";
        founderror = def;
        return false;
      }
      return true;
    case stringdef: {
      auto* s = cast<tstringdef>(def);
      if (s->stringtype != st_shortstring) break;
      // One byte more than the maximum length, for the length byte in front: a string of at most
      // 255 characters gives "[256C]".
      encodedstr += "[" + std::to_string(s->len + 1) + "C]";
      return true;
    }
    case arraydef: {
      auto* a = cast<tarraydef>(def);
      // Nothing is appended here, yet the call succeeds.
      if (is_array_of_const(a)) return true;
      if (is_special_array(a)) break;
      if (is_packed_array(a)) {
        encodedstr += "[" + std::to_string((a->elecount() + 7) / 8) + "C]";
        return true;
      }
      encodedstr += "[" + std::to_string(a->elecount());
      if (!objcaddencodedtype(a->elementdef(), ris_initial, false, encodedstr, founderror)) return false;
      encodedstr += "]";
      return true;
    }
    case recorddef: {
      auto* r = cast<trecorddef>(def);
      const std::string name = type_name_or_unknown(r);
      if (recordinfostate == ris_dont_need) {
        encodedstr += "{" + name + "}";
        return true;
      }
      return encoderecord(name, *r->symtable, encodedstr, founderror);
    }
    case pointerdef: {
      // The special pointers must be tested before the general case. The three run-time types are
      // recognised by identity of the definition, so a different pointer type to the same target
      // is written as "^" and its target.
      if (is_pchar(def)) {
        encodedstr += "*";
      } else if (def == objc_idtype) {
        encodedstr += "@";
      } else if (def == objc_seltype) {
        encodedstr += ":";
      } else if (def == objc_metaclasstype) {
        encodedstr += "#";
      } else {
        encodedstr += "^";
        // Each pointer raises the state by one step. From the top level, a pointer to a record
        // gives "^{rec=" with the fields, whereas a pointer to a pointer to it gives "^^{rec}".
        return objcaddencodedtype(cast<tpointerdef>(def)->pointeddef, raised(recordinfostate), false, encodedstr,
                                  founderror);
      }
      return true;
    }
    case formaldef:
      encodedstr += "^v";
      return true;
    case setdef: {
      // The form follows how cdecl passes the set. Passed by value, a four-byte set is wrapped in
      // an anonymous structure, "{?=[4C]}", since C hands over a bare array by address; otherwise
      // the plain byte array is written.
      const std::string bytes = "[" + std::to_string(def->size()) + "C]";
      if (!paramanager->push_addr_param(vs_value, def, pocall_cdecl))
        encodedstr += "{?=" + bytes + "}";
      else
        encodedstr += bytes;
      return true;
    }
    case procvardef:
      encodedstr += is_block(def) ? "@?" : "^?";
      return true;
    case classrefdef: {
      encodedstr += "^";
      const trecordinfostate state = raised(recordinfostate);
      tdef* pointed = cast<tclassrefdef>(def)->pointeddef;
      if (is_objcclass(pointed)) {
        auto* od = cast<tobjectdef>(pointed);
        if (state == ris_dont_need) {
          encodedstr += "{" + external_name_of(od) + "}";
          return true;
        }
        // Unlike the record cases, a field that cannot be encoded is an internal error here and is
        // not handed back to the caller.
        if (!encoderecord(external_name_of(od), *od->symtable, encodedstr, founderror)) internalerror(2009081702);
        return true;
      }
      encodedstr += "{" + type_name_or_unknown(pointed) + (state == ris_dont_need ? "" : "=") + "}";
      return true;
    }
    case variantdef: {
      // A variant is described by the record that lays it out. Without that record in the system
      // unit, the variant type itself is reported as the part that failed.
      tdef* vd = tvardata_def();
      if (!vd) break;
      if (recordinfostate == ris_dont_need) {
        encodedstr += "{" + type_name_or_unknown(vd) + "}";
        return true;
      }
      return encoderecord(type_name_or_unknown(vd), *cast<trecorddef>(vd)->symtable, encodedstr, founderror);
    }
    case objectdef:
      return encode_object(cast<tobjectdef>(def), recordinfostate, encodedstr, founderror);
    case filedef:
    case errordef:
    case undefineddef:
      break;
    case procdef:
      // A bare routine type is not expected here at all, whereas checktype refuses it in the
      // ordinary way.
      internalerror(2009081511);
    default:
      internalerror(2009150812);
  }
  // Common exit of the cases that break out of the switch: the type at this level is the one
  // reported.
  founderror = def;
  return false;
}

bool objctryencodetype(tdef* def, std::string& encodedtype, tdef*& founderror) {
  // Starts from an empty string and a null founderror, so nothing from an earlier call remains.
  // After a failure the string holds the part written before it.
  encodedtype.clear();
  founderror = nullptr;
  return objcaddencodedtype(def, ris_initial, false, encodedtype, founderror);
}

namespace {

bool checkrecordtypes(TSymtable& st, trecordinfostate state, tdef*& founderror);

// Answers for a type without producing text. A change in which kinds the encoder accepts has to be
// made here as well, because objcencodemethod turns an encoder failure into an internal error.
bool checktype(tdef* def, trecordinfostate state, tdef*& founderror) {
  bool ok = true;
  switch (def->typ) {
    case orddef:
    case enumdef:
    case formaldef:
    case setdef:
    case procvardef:
      return true;
    case arraydef: {
      auto* a = cast<tarraydef>(def);
      if (is_array_of_const(a)) return true;
      if (is_special_array(a)) {
        ok = false;
        break;
      }
      if (is_packed_array(a)) return true;
      return checktype(a->elementdef(), ris_initial, founderror);
    }
    case stringdef:
      ok = cast<tstringdef>(def)->stringtype == st_shortstring;
      break;
    case floatdef:
      ok = is_single(def) || is_double(def);
      break;
    case pointerdef:
      return checktype(cast<tpointerdef>(def)->pointeddef, raised(state), founderror);
    case recorddef:
      if (state == ris_dont_need) return true;
      return checkrecordtypes(*cast<trecorddef>(def)->symtable, state, founderror);
    case objectdef: {
      auto* od = cast<tobjectdef>(def);
      switch (od->objecttype) {
        case odt_object:
        case odt_cppclass:
          if (state == ris_dont_need) return true;
          return checkrecordtypes(*od->symtable, state, founderror);
        case odt_class:
        case odt_helper:
        case odt_interfacecorba:
        case odt_objcclass:
        case odt_objcprotocol:
          return true;
        case odt_interfacecom:
        case odt_interfacekind4:
        case odt_interfacekind5:
        case odt_dispinterface:
          ok = false;
          break;
        default:
          internalerror(2009081709);
      }
      break;
    }
    case classrefdef: {
      tdef* pointed = cast<tclassrefdef>(def)->pointeddef;
      const trecordinfostate r = raised(state);
      // Only an Objective-C class has its fields written by the encoder, and only while the state
      // still asks for them; other class references are just named, so there is nothing to check.
      if (is_objcclass(pointed) && r != ris_dont_need)
        return checkrecordtypes(*cast<tobjectdef>(pointed)->symtable, r, founderror);
      return true;
    }
    case variantdef: {
      if (state == ris_dont_need) return true;
      tdef* vd = tvardata_def();
      if (!vd) {
        ok = false;
        break;
      }
      return checkrecordtypes(*cast<trecorddef>(vd)->symtable, state, founderror);
    }
    case procdef:
    case filedef:
    case errordef:
    case undefineddef:
      ok = false;
      break;
    default:
      internalerror(2009170812);
  }
  if (!ok) founderror = def;
  return ok;
}

// The fields of a record; inside a record, records are looked at once more.
bool checkrecordtypes(TSymtable& st, trecordinfostate state, tdef*& founderror) {
  // The raised state ends the walk through a record that points to itself: its fields are visited,
  // the pointer leads to the same record once more, and at the next pointer the record is accepted
  // without being entered.
  const trecordinfostate inner = state == ris_initial_ptr ? ris_dont_need : state;
  for (tfieldvarsym* f : fields_of(st))
    if (!checktype(f->vardef, inner, founderror)) return false;
  return true;
}

}  // namespace

bool objcchecktype(tdef* def, tdef*& founderror) {
  founderror = nullptr;
  // No type at all counts as acceptable, so callers need not test for null.
  if (!def) return true;
  return checktype(def, ris_initial, founderror);
}

std::string objcencodemethod(tprocdef* pd) {
  // The loop below reads the callee-side location of each parameter, so these must be set up
  // first.
  pd->init_paraloc_info(calleeside);
  if (!pd->params) pd->calcparas();
  std::string encoded;
  tdef* founderror = nullptr;
  int64_t total = 0;
  for (int32_t i = 0; i < pd->params->count(); ++i) {
    auto* p = pd->params->at<tparavarsym>(i);
    // The hidden result parameter is no argument of the method: it gets neither a type nor an
    // offset, and adds nothing to the total.
    if (p->varoptions.contains(vo_is_funcret)) continue;
    // A by-reference parameter is marked as a pointer only if its type would otherwise be passed
    // by value; a type that cdecl already passes by address gets no extra "^".
    if ((p->varspez == vs_var || p->varspez == vs_out || p->varspez == vs_constref) &&
        !paramanager->push_addr_param(vs_value, p->vardef, pocall_cdecl))
      encoded += "^";
    // In a C block the parent frame pointer parameter stands for the block itself, so it takes the
    // block encoding instead of that of its declared type.
    if (p->varoptions.contains(vo_is_parentfp) && pd->routine_options.contains(po_c_block)) {
      encoded += "@?";
    } else if (!objcaddencodedtype(p->vardef, ris_initial, false, encoded, founderror)) {
      internalerror(2009081701);
    }
    // The offset is written before the parameter's own size is added, so the first one is 0.
    encoded += std::to_string(total);
    const TCGPara& loc = p->paraloc[paraloc_side_index(calleeside)];
    int64_t size = loc.value_size;
    // Small ordinals take a full four-byte slot, in line with C's promotion to int. With 8-byte
    // pointers, parameters of type id, selector and byte have offsets 0, 8 and 16 and a total of
    // 20.
    if (is_ordinal(p->vardef) && size < 4) size = 4;
    total += size;
  }
  std::string result;
  if (!objcaddencodedtype(pd->result_def, ris_initial, false, result, founderror)) internalerror(2009081801);
  // The total stands in front of the parameters but is known only after the loop, hence the
  // separate strings. A void method with those three parameters gives "v20@0:8C16".
  return result + std::to_string(total) + encoded;
}

bool objcvalidselectorname(const char* value_str, size_t len) {
  if (len == 0) return false;
  // A name that starts with a colon has only unnamed parts, so nothing but colons may follow: "::"
  // is valid, ":a" is not.
  if (value_str[0] == ':') {
    for (size_t i = 0; i < len; ++i)
      if (value_str[i] != ':') return false;
    return true;
  }
  bool has_colon = false;
  for (size_t i = 0; i < len; ++i) {
    const char c = value_str[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '_' && c != ':') return false;
    has_colon = has_colon || c == ':';
  }
  // A selector with parameters must end in a colon: "count" and "setX:y:" pass, "setX:y" does not.
  return !has_colon || value_str[len - 1] == ':';
}

// Takes over n and returns a new tree around it that is not yet type-checked; that is left to the
// caller. The field must exist in the base object record even for ISA, whose result takes its type
// from it.
tnodeptr objcloadbasefield(tnodeptr n, const std::string& fieldname) {
  TSymtable* st = objc_objecttype ? objc_objecttype->getsymtable(gst_record) : nullptr;
  auto* field = st ? dyn_cast_or_null<tfieldvarsym>(cast_or_null<tsym>(st->find(upper(fieldname)))) : nullptr;
  if (!field) internalerror(200911301);
  if (upper(fieldname) == "ISA") {
    // The class pointer is the first word of every object.
    tdef* pp = tpointerdef::getreusable(tpointerdef::getreusable(voidpointertype));
    return ctypeconvnode.create_internal(cderefnode.create(ctypeconvnode.create_internal(std::move(n), pp)),
                                         field->vardef);
  }
  return csubscriptnode.create(field, cderefnode.create(ctypeconvnode.create_internal(std::move(n), objc_idtype)));
}

tnodeptr objcsuperclassnode(tdef* def) {
  // Other types have no Objective-C superclass, so calling this with one is an internal error.
  if (!is_objcclass(def) && !is_objcclassref(def)) internalerror(2009090901);
  const bool nonfragile = target_objc_nonfragile();
  tnodeptr result;
  if (auto* cr = dyn_cast<tclassrefdef>(def)) {
    auto* cls = cast<tobjectdef>(cr->pointeddef);
    if (is_objccategory(cls)) {
      // The metaclass of the class the category extends (or of its parent
      // on the fragile run time), from that class's own record.
      tobjectdef* target = nonfragile ? cls->parent : cls->parent->parent;
      auto raw = cloadvmtaddrnode.create(ctypenode.create(target));
      raw->objcrawclass = true;
      // The inner node yields the class record itself, and the outer load goes on from there to
      // the metaclass.
      result = cloadvmtaddrnode.create(std::move(raw));
      typecheckpass(result);
      // Returns early because the fragile case has already moved up to the parent; the SUPERCLASS
      // step below would go one class too far.
      return result;
    }
    // The metaclass, which the run time finds by the class's name.
    result = ccallnode.createinternfromunit("OBJC", "OBJC_GETMETACLASS",
                                            ccallparanode.create(cstringconstnode.createstr(cls->external_name.value_or(cls->declared_name)),
                                                                 nullptr));
  } else {
    auto* cls = cast<tobjectdef>(def);
    // A category has no class record to search from, so the class it extends, kept in parent, is
    // used.
    auto raw = cloadvmtaddrnode.create(ctypenode.create(is_objccategory(cls) ? cls->parent : cls));
    raw->objcrawclass = true;
    result = std::move(raw);
  }
  // At this point the node yields the class or metaclass itself. The fragile run time expects the
  // search to start at the superclass, so one step up is added.
  if (!nonfragile) result = objcloadbasefield(std::move(result), "SUPERCLASS");
  typecheckpass(result);
  return result;
}

// ---------------------------------------------------------------------------
// Exports of a class

void exportobjcclass(tobjectdef* def) {
  const std::string ext = def->external_name.value_or(def->declared_name);
  if (!target_objc_nonfragile()) {
    // The fragile run time needs just this one symbol, built from the external name, and no field
    // offsets.
    exportname(".objc_class_name_" + ext, {});
    return;
  }
  // The class and metaclass records, then the offset variable of every
  // field that code of another image may reach: those the metadata writer
  // binds global (public and protected ones; a published or hidden field's
  // is private to the image, as a private one's).
  exportname(def->rtti_mangledname(objcclassrtti), {});
  exportname(def->rtti_mangledname(objcmetartti), {});
  const TJXHashObjectList& syms = def->symtable->symlist();
  for (int32_t i = 0; i < syms.count(); ++i) {
    auto* f = dyn_cast<tfieldvarsym>(syms.at<TSymEntry>(i));
    // The table also holds symbols that are not fields, which the cast turns into null and the
    // loop passes over.
    if (!f || (f->visibility != vis_public && f->visibility != vis_protected && f->visibility != vis_strictprotected))
      continue;
    // For a field bar of a class with the external name Foo, the symbol is the target's C prefix
    // followed by "OBJC_IVAR_$_Foo.bar".
    exportname(target_info.c_symbol_prefix + "OBJC_IVAR_$_" + ext + "." + f->getrealname(), {});
  }
}

}  // namespace zrk
