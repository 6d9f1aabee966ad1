#include "metadata/ncgrtti.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/paramgr.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symtype.h"
#include "symbols/symutil.h"
#include "nodes/ncon.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

std::unique_ptr<TRTTIWriter> rttiwriter;

namespace {

constexpr int8_t c_record_min = 0;

bool is_objc_class_or_protocol_def(const tdef* d) {
  const auto* od = dyn_cast_or_null<tobjectdef>(d);
  if (!od) return false;
  const auto t = od->objecttype;
  return t == odt_objcclass || t == odt_objcprotocol || t == odt_objccategory;
}

bool is_static_field(const tsym* s) { return s->symoptions.contains(sp_static); }

// The ordinal kind of an enumeration or a set of that many bytes.
trttiordtype unsigned_ordtype(int64_t size) { return size == 2 ? ot_uword : size == 4 ? ot_ulong : ot_ubyte; }

const std::string& module_realname() { return current_module->written_name; }

}  // namespace

bool type_information_aligned() {
  return target_info.flags.contains(tf_requires_proper_alignment) || target_info.cpu == cpu_aarch64;
}

TRTTIWriter::TRTTIWriter() {
  if (type_information_aligned()) {
    reqalign = 8;
    defaultpacking = -1;
  } else {
    reqalign = 1;
    defaultpacking = 1;
  }
}

void TRTTIWriter::begin_rec(ttai_typedconstbuilder& tcb, const std::string& name) {
  tcb.begin_anonymous_record(name, defaultpacking, static_cast<int8_t>(reqalign), c_record_min);
}

void TRTTIWriter::end_rec(ttai_typedconstbuilder& tcb) { tcb.end_anonymous_record(); }

void TRTTIWriter::emit_nil(ttai_typedconstbuilder& tcb) {
  tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
}

TAsmSymbol* TRTTIWriter::ref_rtti(tdef* def, trttitype rt, bool indirect, const std::string& suffix) {
  const std::string name = def->rtti_mangledname(rt) + suffix;
  TAsmSymbol* sym = current_asmdata->refasmsymbol(name, AT_DATA, indirect);
  TSymtable* unit = findunitsymtable(def->owner);
  if (unit && !unit->iscurrentunit()) current_module->add_extern_asmsym(name, AB_EXTERNAL, AT_DATA);
  return sym;
}

void TRTTIWriter::write_rtti_reference(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt) {
  if (!def || def == voidtype || is_void(def) || (rt == fullrtti && is_objc_class_or_protocol_def(def))) {
    emit_nil(tcb);
    return;
  }
  tcb.emit_tai(tai_const::create_sym(ref_rtti(def, rt, true, "")), voidpointertype);
}

void TRTTIWriter::emit_direct_ref(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt) {
  tcb.emit_tai(tai_const::create_sym(ref_rtti(def, rt, false, "")), voidpointertype);
}

namespace {

// A specialisation's symbol has a made-up name: it is shown by the name
// its class record has (TList<System.LongInt>), or for other kinds of
// type by its display name.
std::string type_name_of(tdef* def) {
  if (!def->typesym) return {};
  if (const auto* sd = dyn_cast<tstoreddef>(def); sd && sd->is_specialization()) {
    if (auto* rd = dyn_cast<tabstractrecorddef>(def)) return rd->rttiname();
    return def->typesym->prettyname();
  }
  return def->typesym->getrealname();
}

}  // namespace

void TRTTIWriter::write_rtti_name(ttai_typedconstbuilder& tcb, tdef* def) {
  if (is_open_array(def)) def = cast<tarraydef>(def)->elementdef();
  tcb.emit_shortstring_const(type_name_of(def));
}

void TRTTIWriter::write_header(ttai_typedconstbuilder& tcb, tdef* def, ttypekind typekind) {
  if (def->typ == arraydef) internalerror(201012211);
  const std::string name = type_name_of(def);
  tcb.begin_anonymous_record("$rtti_header$" + std::to_string(name.size()), 1, 1, c_record_min);
  tcb.emit_ord_const(typekind, u8inttype);
  tcb.emit_shortstring_const(name);
  tcb.end_anonymous_record();
}

void TRTTIWriter::write_common_rtti_data(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt) {
  // Initialisation records have no attributes.
  write_attribute_data(tcb, rt == fullrtti ? cast<tstoreddef>(def)->rtti_attribute_list.get() : nullptr);
}

namespace {

// One constant argument of an attribute, laid out as typed-constant data.
void emit_attribute_argument(ttai_typedconstbuilder& tcb, tnodeptr& n) {
  switch (n->nodetype) {
    case ordconstn: tcb.emit_ord_const(node_as<tordconstnode>(n).value.svalue(), n->resultdef); return;
    case pointerconstn:
      tcb.emit_tai(tai_const::create_64bit(static_cast<int64_t>(node_as<tpointerconstnode>(n).value)), voidpointertype);
      return;
    case niln: tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype); return;
    case guidconstn: tcb.emit_guid_const(node_as<tguidconstnode>(n).value); return;
    case setconstn: node_as<tsetconstnode>(n).emit_data(tcb); return;
    case realconstn: {
      const auto& r = node_as<trealconstnode>(n);
      const auto* fd = dyn_cast_or_null<tfloatdef>(n->resultdef);
      const tfloattype ft = fd ? fd->floattype : s64real;
      switch (ft) {
        case s32real: tcb.emit_tai(tai_realconst::create_s32real(static_cast<float>(r.value)), n->resultdef); return;
        case s64currency: tcb.emit_ord_const(r.value_currency, n->resultdef); return;
        case s64comp:
          tcb.emit_tai(tai_realconst::create_s64compreal(static_cast<int64_t>(r.value)), n->resultdef);
          return;
        default: tcb.emit_tai(tai_realconst::create_s64real(r.value), s64floattype); return;
      }
    }
    case stringconstn: {
      const auto& sc = node_as<tstringconstnode>(n);
      if (n->resultdef && is_shortstring(n->resultdef)) {
        tcb.emit_shortstring_const(sc.strdata);
        return;
      }
      // Other strings: the address of their characters.
      if (sc.is_wide() && sc.wstrdata) {
        std::string bytes;
        for (int64_t i = 0; i < sc.wstrdata->length(); ++i) {
          const auto u = static_cast<uint16_t>(sc.wstrdata->data()[i]);
          bytes += static_cast<char>(u & 0xFF);
          bytes += static_cast<char>(u >> 8);
        }
        bytes += '\0';
        tcb.emit_pchar_const(bytes.data(), static_cast<int64_t>(bytes.size()), true);
      } else {
        tcb.emit_pchar_const(sc.strdata.data(), sc.len, true);
      }
      return;
    }
    default: internalerror(2019070803);
  }
}

}  // namespace

void TRTTIWriter::write_attribute_data(ttai_typedconstbuilder& tcb, trtti_attribute_list* attrs) {
  const int32_t count = attrs ? attrs->get_attribute_count() : 0;
  if (count == 0) {
    emit_nil(tcb);
    return;
  }
  TAsmLabel* lab = nullptr;
  current_asmdata->getglobaldatalabel(lab);
  auto list = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  begin_rec(*list, "$rtti_attr_list$" + std::to_string(count));
  list->emit_ord_const(count, u16inttype);
  for (int32_t i = 0; i < count; ++i) {
    trtti_attribute* a = attrs->attribute(i);
    begin_rec(*list, "$rtti_attr_entry$");
    const auto* ts = dyn_cast_or_null<ttypesym>(a->typesym);
    write_rtti_reference(*list, ts ? ts->typedef_ : nullptr, fullrtti);
    auto* ctor = cast<tprocdef>(a->constructordef);
    if (ctor->owner && !ctor->owner->iscurrentunit())
      current_module->add_extern_asmsym(ctor->mangledname(), AB_EXTERNAL, AT_FUNCTION);
    list->emit_procdef_const(ctor);
    if (!a->constructorpd) internalerror(2019071004);
    list->emit_procdef_const(a->constructorpd);
    if (a->paras.empty()) {
      list->emit_ord_const(0, u16inttype);
      emit_nil(*list);
    } else {
      TAsmLabel* argslab = nullptr;
      current_asmdata->getglobaldatalabel(argslab);
      auto args = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
      begin_rec(*args, "");
      for (auto& p : a->paras) emit_attribute_argument(*args, p);
      trecorddef* argsrec = args->end_anonymous_record();
      current_asmdata->list(al_rtti).concatlist(
          args->get_final_asmlist(argslab, argsrec, sec_rodata, argslab->getname(), const_align(8)));
      list->emit_ord_const(argsrec->size(), u16inttype);
      list->emit_tai(tai_const::create_sym(argslab), voidpointertype);
    }
    end_rec(*list);
  }
  trecorddef* rec = list->end_anonymous_record();
  current_asmdata->list(al_rtti).concatlist(list->get_final_asmlist(lab, rec, sec_rodata, lab->getname(), const_align(8)));
  tcb.emit_tai(tai_const::create_sym(lab), voidpointertype);
}

// --- ordinals and floating point

void TRTTIWriter::ord_body(ttai_typedconstbuilder& tcb, torddef* def, trttitype rt, ttypekind kind,
                           trttiordtype ordkind, int64_t lo, int64_t hi, bool wide, bool unsigned64) {
  const std::string w = wide ? "8" : "4";
  write_header(tcb, def, kind);
  begin_rec(tcb, "$rtti_ord_outer$" + w);
  write_common_rtti_data(tcb, def, rt);
  begin_rec(tcb, "$rtti_ord_middle$" + w);
  tcb.emit_ord_const(ordkind, u8inttype);
  begin_rec(tcb, "$rtti_ord_inner$" + w);
  tdef* bt = wide ? (unsigned64 ? u64inttype : s64inttype) : s32inttype;
  tcb.emit_ord_const(wide ? lo : static_cast<int32_t>(lo), bt);
  tcb.emit_ord_const(wide ? hi : static_cast<int32_t>(hi), bt);
  end_rec(tcb);
  end_rec(tcb);
  end_rec(tcb);
}

namespace {

// The bounds an ordinal's type information records: its own, or the whole
// range of a 32- or 64-bit value (the Booleans whose every non-zero value
// is true).
enum class tordbounds : uint8_t { own, full32, full64 };

// What the type information of one ordinal type says: its type kind, its
// ordinal kind (size and sign), its bounds and whether they are 64-bit
// (and unsigned).
struct tordrtti {
  ttypekind kind;
  trttiordtype ordkind;
  tordbounds bounds;
  bool wide;
  bool unsigned64;
};

// Indexed by tordtype; Currency and custom ranges are written apart.
constexpr std::array<tordrtti, tordtype_count> ordrtti = [] {
  std::array<tordrtti, tordtype_count> r{};
  r.fill({tk_integer, ot_ubyte, tordbounds::own, false, false});
  r[u64bit] = {tk_qword, ot_uqword, tordbounds::own, true, true};
  r[s64bit] = {tk_int64, ot_sqword, tordbounds::own, true, false};
  r[u16bit] = {tk_integer, ot_uword, tordbounds::own, false, false};
  r[u32bit] = {tk_integer, ot_ulong, tordbounds::own, false, false};
  r[s8bit] = {tk_integer, ot_sbyte, tordbounds::own, false, false};
  r[s16bit] = {tk_integer, ot_sword, tordbounds::own, false, false};
  r[s32bit] = {tk_integer, ot_slong, tordbounds::own, false, false};
  r[pasbool1] = {tk_bool, ot_ubyte, tordbounds::own, false, false};
  r[pasbool8] = {tk_bool, ot_ubyte, tordbounds::own, false, false};
  r[pasbool16] = {tk_bool, ot_uword, tordbounds::own, false, false};
  r[pasbool32] = {tk_bool, ot_ulong, tordbounds::own, false, false};
  r[pasbool64] = {tk_bool, ot_uqword, tordbounds::own, true, true};
  r[bool8bit] = {tk_bool, ot_sbyte, tordbounds::full32, false, false};
  r[bool16bit] = {tk_bool, ot_sword, tordbounds::full32, false, false};
  r[bool32bit] = {tk_bool, ot_slong, tordbounds::full32, false, false};
  r[bool64bit] = {tk_bool, ot_sqword, tordbounds::full64, true, false};
  r[uchar] = {tk_char, ot_ubyte, tordbounds::own, false, false};
  r[uwidechar] = {tk_wchar, ot_uword, tordbounds::own, false, false};
  return r;
}();

}  // namespace

void TRTTIWriter::orddef_rtti(ttai_typedconstbuilder& tcb, torddef* def, trttitype rt) {
  int64_t lo = def->low.svalue();
  int64_t hi = def->high.svalue();
  if (def->ordtype == scurrency) {
    write_header(tcb, def, tk_float);
    begin_rec(tcb, "$1byte$");
    write_common_rtti_data(tcb, def, rt);
    tcb.emit_ord_const(rf_curr, u8inttype);
    end_rec(tcb);
    return;
  }
  if (def->ordtype == customint) {
    const bool small = def->packedbitsize() <= 32;
    ord_body(tcb, def, rt, tk_integer, ot_custom, lo, hi, !small, !small && lo >= 0);
    return;
  }
  const tordrtti& o = ordrtti[def->ordtype];
  switch (o.bounds) {
    case tordbounds::own: break;
    case tordbounds::full32: lo = INT32_MIN, hi = INT32_MAX; break;
    case tordbounds::full64: lo = INT64_MIN, hi = INT64_MAX; break;
  }
  ord_body(tcb, def, rt, o.kind, o.ordkind, lo, hi, o.wide, o.unsigned64);
}

// --- enumerations

void TRTTIWriter::enumdef_rtti(ttai_typedconstbuilder& tcb, tenumdef* def, trttitype rt) {
  const std::string id = def->unique_id_str();
  write_header(tcb, def, tk_enumeration);
  tcb.set_next_field_name("size_start_rec");
  begin_rec(tcb, "$rtti_enum_size_start_rec$" + id);
  write_common_rtti_data(tcb, def, rt);
  tcb.set_next_field_name("typ_union_rec");
  begin_rec(tcb, "$rtti_enum_size_start_rec2$" + id);
  const int64_t sz = def->size();
  tcb.emit_ord_const(unsigned_ordtype(sz), u8inttype);
  tcb.set_next_field_name("min_max_rec");
  begin_rec(tcb, "$rtti_enum_min_max_rec$" + id);
  tcb.emit_ord_const(def->min(), s32inttype);
  tcb.emit_ord_const(def->max(), s32inttype);
  tcb.set_next_field_name("basetype_array_rec");
  tcb.begin_anonymous_record("$rtti_enum_basetype_array_rec$" + id, 1, static_cast<int8_t>(reqalign),
                             c_record_min);
  write_rtti_reference(tcb, def->basedef, rt);
  if (TSymtable* st = def->getbasedef()->symtable.get()) {
    for (tsym* s : items<tsym>(st->symbols)) {
      auto* es = dyn_cast<tenumsym>(s);
      if (!es) continue;
      if (es->value > def->max()) break;
      if (es->value < def->min()) continue;
      tcb.set_next_field_name(upper(s->getrealname()));
      tcb.emit_shortstring_const(s->getrealname());
    }
  }
  tcb.emit_shortstring_const(module_realname());
  tcb.emit_ord_const(0, u8inttype);
  end_rec(tcb);
  end_rec(tcb);
  end_rec(tcb);
  end_rec(tcb);
}

// --- arrays

void TRTTIWriter::arraydef_rtti(ttai_typedconstbuilder& tcb, tarraydef* def, trttitype rt) {
  const bool dynamic = is_dynamic_array(def);
  tcb.emit_ord_const(dynamic ? tk_dynarray : tk_array, u8inttype);
  write_rtti_name(tcb, def);
  tdef* el = def->elementdef();
  if (dynamic) {
    begin_rec(tcb, "$rtti_dyn_array$");
    write_common_rtti_data(tcb, def, rt);
    begin_rec(tcb, "$rtti_dyn_array_inner$");
    tcb.emit_ord_const(el->size(), sizeuinttype);
    write_rtti_reference(tcb, el, rt);
    tcb.emit_ord_const(el->getvardef(), s32inttype);
    if (el->needs_inittable())
      write_rtti_reference(tcb, el, rt);
    else
      emit_nil(tcb);
    tcb.emit_shortstring_const(module_realname());
    end_rec(tcb);
    end_rec(tcb);
    return;
  }
  std::vector<tarraydef*> dims{def};
  uint64_t count = def->elecount();
  tdef* inner = el;
  while (auto* a = dyn_cast_or_null<tarraydef>(inner)) {
    if (is_dynamic_array(a) || a->array_options.contains(arr_bitpacked) || is_open_array(a)) break;
    dims.push_back(a);
    count *= a->elecount();
    inner = a->elementdef();
  }
  const std::string d = std::to_string(dims.size());
  begin_rec(tcb, "$rtti_normal_array$" + d);
  write_common_rtti_data(tcb, def, rt);
  begin_rec(tcb, "$rtti_normal_array_inner$" + d);
  tcb.emit_ord_const(static_cast<int64_t>(def->elecount()) * el->size(), sizeuinttype);
  tcb.emit_ord_const(static_cast<int64_t>(count), sizeuinttype);
  tcb.emit_tai(tai_const::create_sym(ref_rtti(inner, rt, true, "")), voidpointertype);
  tcb.emit_ord_const(static_cast<int64_t>(dims.size()), u8inttype);
  for (tarraydef* a : dims) write_rtti_reference(tcb, a->range_def, rt);
  end_rec(tcb);
  end_rec(tcb);
}

// --- records and objects

void TRTTIWriter::fields_write_rtti(TSymtable* st, trttitype rt) {
  if (!st) return;
  for (tsym* s : items<tsym>(st->symbols)) {
    if (!isa<tfieldvarsym>(s) || is_static_field(s)) continue;
    tdef* t = cast<tfieldvarsym>(s)->vardef;
    if (rt == initrtti && !t->needs_inittable()) continue;
    write_rtti(t, rt);
  }
}

void TRTTIWriter::fields_write_rtti_data(ttai_typedconstbuilder& tcb, tabstractrecorddef* def, trttitype rt) {
  tdef* parent = nullptr;
  if (isa<tobjectdef>(def) && is_object(def)) {
    tobjectdef* p = cast<tobjectdef>(def)->parent;
    if (p && (rt == fullrtti || p->needs_inittable())) parent = p;
  }
  std::vector<tfieldvarsym*> fields;
  for (tsym* s : items<tsym>(def->symtable->symbols)) {
    auto* f = dyn_cast<tfieldvarsym>(s);
    if (!f || is_static_field(f)) continue;
    if (is_objc_class_or_protocol_def(f->vardef)) continue;
    if (rt == initrtti && !f->vardef->needs_inittable()) continue;
    fields.push_back(f);
  }
  tcb.emit_ord_const(static_cast<int64_t>(fields.size()) + (parent ? 1 : 0), u32inttype);
  if (parent) {
    write_rtti_reference(tcb, parent, rt);
    tcb.emit_ord_const(0, sizeuinttype);
  }
  for (tfieldvarsym* f : fields) {
    write_rtti_reference(tcb, f->vardef, rt);
    tcb.emit_ord_const(f->fieldoffset, sizeuinttype);
  }
}

namespace {

bool has_record_operators(const tabstractrecorddef* def) {
  return def->typ == recorddef && !cast<trecordsymtable>(def->symtable.get())->declared_operators.empty();
}

std::string record_operators_name(tabstractrecorddef* def) {
  return "$init_record_operators$" + def->rtti_mangledname(initrtti);
}

}  // namespace

void TRTTIWriter::write_record_operators(trecorddef* def) {
  std::unique_ptr<ttai_typedconstbuilder> tcb =
      CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_make_dead_strippable});
  const std::string name = record_operators_name(def);
  begin_rec(*tcb, "");
  const auto* st = cast<trecordsymtable>(def->symtable.get());
  for (tmanagementoperator op : {mop_initialize, mop_finalize, mop_addref, mop_copy}) {
    if (!st->declared_operators.contains(op)) {
      tcb->emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
      continue;
    }
    tprocdef* pd = search_management_operator(op, def);
    if (!pd) internalerror(201603021);
    tcb->emit_tai(tai_const::createname(pd->mangledname(), AT_FUNCTION, 0), voidcodepointertype);
  }
  trecorddef* rec = tcb->end_anonymous_record();
  TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA_NOINDIRECT, rec);
  current_asmdata->list(al_rtti).concatlist(tcb->get_final_asmlist(sym, rec, sec_rodata, name, 8));
  current_module->add_public_asmsym(name, AB_GLOBAL, AT_DATA);
}

void TRTTIWriter::recorddef_rtti(ttai_typedconstbuilder& tcb, trecorddef* def, trttitype rt) {
  write_header(tcb, def, tk_record);
  begin_rec(tcb, "");
  write_common_rtti_data(tcb, def, rt);
  record_body_rtti(tcb, def, rt);
  end_rec(tcb);
}

// The field part of a record's or object's type information: the other
// kind's reference, the size, and the managed fields.
void TRTTIWriter::record_body_rtti(ttai_typedconstbuilder& tcb, tabstractrecorddef* def, trttitype rt) {
  begin_rec(tcb, "");
  if (rt == fullrtti)
    emit_direct_ref(tcb, def, initrtti);
  else
    emit_nil(tcb);
  // An object type's size is that of its instances (a class's own size is
  // that of a reference).
  tcb.emit_ord_const(def->typ == objectdef ? def->symtable->data_size : def->size(), u32inttype);
  if (rt == initrtti) {
    // A class's table of the Initialize operators of its record fields,
    // then a record's table of its management operators.
    if (auto* od = dyn_cast<tobjectdef>(def); od && od->objecttype == odt_class)
      write_mop_offset_table(tcb, od, mop_initialize);
    else
      emit_nil(tcb);
    if (has_record_operators(def))
      tcb.emit_tai(tai_const::create_sym(current_asmdata->refasmsymbol(record_operators_name(def), AT_DATA, false)),
                   voidpointertype);
    else
      emit_nil(tcb);
  }
  fields_write_rtti_data(tcb, def, rt);
  end_rec(tcb);
}

void TRTTIWriter::write_mop_offset_table(ttai_typedconstbuilder& tcb, tobjectdef* def, tmanagementoperator op) {
  tmanagementoperatoroffsetlist list;
  for (tobjectdef* d = def; d; d = d->parent) d->symtable->get_managementoperator_offset_list(op, &list);
  std::stable_sort(list.begin(), list.end(),
                   [](const tmanagementoperatoroffsetentry& a, const tmanagementoperatoroffsetentry& b) {
                     return a.offset < b.offset;
                   });
  if (list.empty()) {
    emit_nil(tcb);
    return;
  }
  TJXObjectList fields(false);
  fields.add(voidcodepointertype);
  fields.add(sizeuinttype);
  trecorddef* entry = get_recorddef(itp_init_mop_offset_entry, fields, defaultpacking);
  std::unique_ptr<ttai_typedconstbuilder> data;
  TAsmLabel* label = nullptr;
  tcb.start_internal_data_builder(&current_asmdata->list(al_rtti), sec_rodata, "", data, label);
  begin_rec(*data, "");
  data->emit_ord_const(static_cast<int64_t>(list.size()), u32inttype);
  for (const tmanagementoperatoroffsetentry& e : list) {
    data->maybe_begin_aggregate(entry);
    data->emit_tai(tai_const::createname(e.pd->mangledname(), AT_FUNCTION, 0), voidcodepointertype);
    data->emit_ord_const(e.offset, sizeuinttype);
    data->maybe_end_aggregate(entry);
  }
  trecorddef* table = data->end_anonymous_record();
  tcb.finish_internal_data_builder(data, label, table, 8);
  tcb.emit_tai(tai_const::create_sym(label), voidpointertype);
}

void TRTTIWriter::objectdef_rtti(ttai_typedconstbuilder& tcb, tobjectdef* def, trttitype rt) {
  ttypekind kind;
  switch (def->objecttype) {
    case odt_class: kind = tk_class; break;
    case odt_object: kind = tk_object; break;
    case odt_interfacecom:
    case odt_dispinterface: kind = tk_interface; break;
    case odt_interfacecorba: kind = tk_interfaceraw; break;
    case odt_helper: kind = tk_helper; break;
    default: internalerror(200611034);
  }
  tcb.emit_ord_const(kind, u8inttype);
  tcb.emit_shortstring_const(type_name_of(def));
  begin_rec(tcb, "");
  write_common_rtti_data(tcb, def, rt);
  const bool fields_body = rt == initrtti || def->objecttype == odt_object;
  if (fields_body && (def->objecttype == odt_object || def->objecttype == odt_class ||
                      def->objecttype == odt_helper))
    record_body_rtti(tcb, def, rt);
  else if (rt == fullrtti && (def->objecttype == odt_class || def->objecttype == odt_helper))
    class_body_rtti(tcb, def);
  else if (rt == fullrtti && is_interface(def))
    interface_body_rtti(tcb, def);
  end_rec(tcb);
}

// The parent interface, the flags (GUID, dispatch interface, CORBA
// identifier), the GUID, the unit name, then the CORBA identifier, the
// published properties and the published methods.
void TRTTIWriter::interface_body_rtti(ttai_typedconstbuilder& tcb, tobjectdef* def) {
  tpropnamelist names;
  collect_propnamelist(names, def);
  begin_rec(tcb, "");
  write_rtti_reference(tcb, def->parent, fullrtti);
  const bool corba = def->objecttype == odt_interfacecorba;
  uint8_t flags = def->iid_guid ? rtti_intf_hasguid : 0;
  if (def->objecttype == odt_dispinterface) flags |= rtti_intf_dispinterface;
  if (corba && def->iid_str && !def->iid_str->empty()) flags |= rtti_intf_hasstrguid;
  tcb.emit_ord_const(flags, u8inttype);
  tcb.emit_guid_const(def->iid_guid ? *def->iid_guid : tguid{});
  tcb.emit_shortstring_const(module_realname());
  begin_rec(tcb, "");
  if (corba) {
    if (!def->iid_str) internalerror(2016021901);
    tcb.emit_shortstring_const(*def->iid_str);
  }
  published_properties_write_rtti_data(tcb, names, def->symtable.get());
  // The method table: the published methods ({$M+} interfaces) with
  // their parameters' locations.
  write_methods(tcb, def->symtable.get());
  end_rec(tcb);
  end_rec(tcb);
}

// The class record, the parent, the number of published property names of
// the class and its ancestors, the unit name and the published properties.
void TRTTIWriter::class_body_rtti(ttai_typedconstbuilder& tcb, tobjectdef* def) {
  tpropnamelist names;
  collect_propnamelist(names, def);
  begin_rec(tcb, "");
  if (def->objecttype == odt_class) {
    if (def->object_options.contains(oo_has_vmt)) {
      TAsmSymbol* vmt = current_asmdata->refasmsymbol(def->vmt_mangledname(), AT_DATA, false);
      if (def->owner && !def->owner->iscurrentunit())
        current_module->add_extern_asmsym(vmt->getname(), AB_EXTERNAL, AT_DATA);
      tcb.emit_tai(tai_const::create_sym(vmt), voidpointertype);
    } else {
      emit_nil(tcb);
    }
  }
  write_rtti_reference(tcb, def->parent, fullrtti);
  if (def->objecttype == odt_helper) {
    if (!def->extended_def) internalerror(2011033001);
    write_rtti_reference(tcb, def->extended_def, fullrtti);
  }
  tcb.emit_ord_const(static_cast<int64_t>(names.size()), u16inttype);
  tcb.emit_shortstring_const(module_realname());
  published_properties_write_rtti_data(tcb, names, def->symtable.get());
  end_rec(tcb);
}

namespace {

bool is_published_property(const tsym* s) { return s->typ == propertysym && s->visibility == vis_published; }

}  // namespace

void TRTTIWriter::collect_propnamelist(tpropnamelist& list, tobjectdef* od) {
  if (od->parent) collect_propnamelist(list, od->parent);
  for (tsym* s : items<tsym>(od->symtable->symbols)) {
    if (!is_published_property(s)) continue;
    const std::string name = upper(s->getrealname());
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
}

int32_t TRTTIWriter::published_properties_count(TSymtable* st) {
  int32_t n = 0;
  for (tsym* s : items<tsym>(st->symbols))
    if (is_published_property(s)) ++n;
  return n;
}

trttipropaccess TRTTIWriter::write_property_access(ttai_typedconstbuilder& tcb, tpropertysym* ps,
                                                   tpropaccesslisttypes which, int64_t constant) {
  tpropaccesslist* list = nullptr;
  if (!ps->getpropaccesslist(which, list) || !list || list->empty()) {
    tcb.emit_tai(tai_const::create_int_codeptr(constant), voidcodepointertype);
    return pt_const;
  }
  const tpropaccesslistitem* item = list->firstsym.get();
  if (item->sltype == sl_load && item->sym && item->sym->typ == fieldvarsym) {
    // A field path: the offsets of the fields and elements summed.
    int64_t offset = 0;
    tdef* def = nullptr;
    for (; item; item = item->next.get()) {
      switch (item->sltype) {
        case sl_load:
          // The path starts at a field (tested above).
          offset += cast<tfieldvarsym>(item->sym)->fieldoffset;
          def = cast<tfieldvarsym>(item->sym)->vardef;
          break;
        case sl_subscript:
          if (!def || (def->typ != recorddef && def->typ != objectdef)) internalerror(200402171);
          offset += cast<tfieldvarsym>(item->sym)->fieldoffset;
          def = cast<tfieldvarsym>(item->sym)->vardef;
          break;
        case sl_vec: {
          if (!def || def->typ != arraydef) internalerror(200402172);
          auto* ad = cast<tarraydef>(def);
          def = ad->elementdef();
          const int64_t esize = def->size();
          const int64_t index = item->value.svalue() - ad->low_range;
          if (esize > 0) {
            if (index > (INT32_MAX - offset) / esize) internalerror(200706101);
            offset += esize * index;
          }
          break;
        }
        default: internalerror(2019050523);
      }
    }
    tcb.emit_tai(tai_const::create_int_codeptr(offset), voidcodepointertype);
    return pt_field;
  }
  auto* pd = dyn_cast_or_null<tprocdef>(list->procdef);
  if (!pd) internalerror(2026122946);
  auto* od = dyn_cast_or_null<tobjectdef>(pd->struct_);
  const bool helper = od && od->objecttype == odt_helper;
  if (pd->routine_options.contains(po_virtual) && !helper && od) {
    // The run time calls the accessor through the slot.
    od->register_vmt_call(pd->extnumber);
    tcb.emit_tai(tai_const::create_int_codeptr(od->vmtmethodoffset(pd->extnumber)), voidcodepointertype);
    return pt_virtual;
  }
  if (pd->owner && !pd->owner->iscurrentunit())
    current_module->add_extern_asmsym(pd->mangledname(), AB_EXTERNAL, AT_FUNCTION);
  tcb.emit_procdef_const(pd);
  return pt_static;
}

// The count, then per published property its type, read, write and stored
// accesses, index, default value, name index, access kinds, attributes and
// name, packed.
void TRTTIWriter::published_properties_write_rtti_data(ttai_typedconstbuilder& tcb, const tpropnamelist& list,
                                                       TSymtable* st) {
  tcb.begin_anonymous_record("", defaultpacking, static_cast<int8_t>(std::min<uint8_t>(reqalign, 8)),
                             c_record_min);
  tcb.emit_ord_const(published_properties_count(st), u16inttype);
  for (tsym* s : items<tsym>(st->symbols)) {
    if (!is_published_property(s)) continue;
    auto* ps = cast<tpropertysym>(s);
    const bool stored_set = ps->propoptions.contains(ppo_stored);
    const std::string& name = ps->getrealname();
    tcb.begin_anonymous_record(stored_set ? std::string() : "$rtti_prop$" + std::to_string(name.size()), 1,
                               static_cast<int8_t>(std::min<uint8_t>(reqalign, 8)), c_record_min);
    write_rtti_reference(tcb, ps->propdef, fullrtti);
    auto kinds = static_cast<uint8_t>(write_property_access(tcb, ps, palt_read, 0) << rtti_prop_read_shift);
    kinds |= static_cast<uint8_t>(write_property_access(tcb, ps, palt_write, 0) << rtti_prop_write_shift);
    if (stored_set) {
      kinds |= static_cast<uint8_t>(write_property_access(tcb, ps, palt_stored, 1) << rtti_prop_stored_shift);
    } else {
      tcb.emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
      kinds |= pt_const << rtti_prop_stored_shift;
    }
    tcb.emit_ord_const(static_cast<uint32_t>(ps->index), u32inttype);
    tcb.emit_ord_const(static_cast<uint32_t>(ps->default_value), u32inttype);
    const auto at = std::find(list.begin(), list.end(), upper(name));
    if (at == list.end()) internalerror(200512201);
    tcb.emit_ord_const(at - list.begin(), u16inttype);
    if (ps->propoptions.contains(ppo_indexed)) kinds |= rtti_prop_indexed;
    tcb.emit_ord_const(kinds, u8inttype);
    write_attribute_data(tcb, ps->rtti_attribute_list.get());
    tcb.emit_shortstring_const(name);
    end_rec(tcb);
  }
  end_rec(tcb);
}

void TRTTIWriter::methods_write_rtti(TSymtable* st, trttitype rt) {
  for (tsym* s : items<tsym>(st->symbols)) {
    auto* ps = dyn_cast<tprocsym>(s);
    if (!ps) continue;
    for (tprocdef* pd : items<tprocdef>(ps->procdeflist)) {
      if (pd->result_def && !is_void(pd->result_def)) write_rtti(pd->result_def, rt);
      if (!pd->params) pd->calcparas();
      for (int32_t i = 0; i < pd->params->count(); ++i)
        if (tdef* t = pd->params->at<tparavarsym>(i)->vardef; t && t->typ != formaldef)
          write_rtti(is_open_array(t) || is_array_of_const(t) ? cast<tarraydef>(t)->elementdef() : t, rt);
    }
  }
}

void TRTTIWriter::published_write_rtti(TSymtable* st, trttitype rt) {
  for (tsym* s : items<tsym>(st->symbols)) {
    if (s->visibility != vis_published) continue;
    if (auto* f = dyn_cast<tfieldvarsym>(s))
      write_rtti(f->vardef, rt);
    else if (auto* ps = dyn_cast<tpropertysym>(s); ps && ps->propdef)
      write_rtti(ps->propdef, rt);
  }
}

namespace {

// The method-kind code of a routine.
trttimethodkind methodkind_code(const tabstractprocdef* pd) {
  switch (pd->routine_kind) {
    case potype_procedure: return mk_procedure;
    case potype_function: return mk_function;
    case potype_constructor: return mk_constructor;
    case potype_destructor: return mk_destructor;
    case potype_class_constructor: return mk_classconstructor;
    case potype_class_destructor: return mk_classdestructor;
    case potype_operator: return mk_operatoroverload;
    default: break;
  }
  const bool func = pd->result_def && !is_void(pd->result_def);
  if (pd->routine_options.contains(po_class)) return func ? mk_classfunction : mk_classprocedure;
  return func ? mk_function : mk_procedure;
}

trtticallconv callconv_code(tproccalloption c) {
  switch (c) {
    case pocall_cdecl: return cc_cdecl;
    case pocall_pascal: return cc_pascal;
    case pocall_stdcall: return cc_stdcall;
    case pocall_safecall: return cc_safecall;
    case pocall_cppdecl: return cc_cppdecl;
    case pocall_far16: return cc_far16;
    case pocall_oldzrkcall: return cc_oldzrkcall;
    case pocall_internproc: return cc_internproc;
    case pocall_syscall: return cc_syscall;
    case pocall_softfloat: return cc_softfloat;
    case pocall_mwpascal: return cc_mwpascal;
    case pocall_interrupt: return cc_interrupt;
    case pocall_hardfloat: return cc_hardfloat;
    case pocall_sysv_abi_default: return cc_sysv_abi_default;
    case pocall_sysv_abi_cdecl: return cc_sysv_abi_cdecl;
    case pocall_ms_abi_default: return cc_ms_abi_default;
    case pocall_ms_abi_cdecl: return cc_ms_abi_cdecl;
    case pocall_vectorcall: return cc_vectorcall;
    default: return cc_register;
  }
}

uint16_t param_flags(const tparavarsym* p) {
  uint16_t f = 0;
  switch (p->varspez) {
    case vs_value: break;
    case vs_var: f = pfl_var; break;
    case vs_const: f = pfl_const; break;
    case vs_out: f = pfl_out; break;
    case vs_constref: f = pfl_constref; break;
    default: internalerror(2013112904);
  }
  if (is_open_array(p->vardef) || is_array_of_const(p->vardef)) f |= pfl_array | pfl_reference;
  if (is_class_or_interface(p->vardef)) f |= pfl_address;
  if (p->varoptions.contains(vo_is_hidden_para)) f |= pfl_hidden;
  if (p->varoptions.contains(vo_is_high_para)) f |= pfl_high;
  if (p->varoptions.contains(vo_is_self)) f |= pfl_self;
  if (p->varoptions.contains(vo_is_vmt)) f |= pfl_vmt;
  if (p->varoptions.contains(vo_is_funcret)) f |= pfl_result;
  return f;
}

// The type a parameter's description names: an open array's or array of
// const's element type, none for an untyped parameter.
tdef* param_rtti_type(const tparavarsym* p) {
  tdef* t = p->vardef;
  if (!t || t->typ == formaldef) return nullptr;
  if (is_open_array(t) || is_array_of_const(t)) return cast<tarraydef>(t)->elementdef();
  return t;
}

std::vector<tparavarsym*> routine_params(tabstractprocdef* pd) {
  if (!pd->params) pd->calcparas();
  std::vector<tparavarsym*> list;
  for (int32_t i = 0; i < pd->params->count(); ++i) list.push_back(pd->params->at<tparavarsym>(i));
  return list;
}

}  // namespace

namespace {

// The caller-side locations of a parameter or result as 16-byte records.
trttiparalocs rtti_locations(const TCGPara& para) {
  trttiparalocs locs = paramanager->cgparalocs_to_rttiparalocs(para.location.get());
  if (locs.size() > 255) internalerror(2017010601);
  return locs;
}

}  // namespace

void TRTTIWriter::write_paralocs(ttai_typedconstbuilder& tcb, const TCGPara& para) {
  const trttiparalocs locs = rtti_locations(para);
  if (locs.empty()) {
    emit_nil(tcb);
    return;
  }
  // One list per distinct contents in the module.
  std::string key;
  for (const trttiparaloc& l : locs) {
    const int64_t off = l.offset;
    key += static_cast<char>(l.loctype);
    key += static_cast<char>(l.regsub);
    key += static_cast<char>(l.regindex & 0xFF);
    key += static_cast<char>(l.regindex >> 8);
    for (int i = 0; i < 8; ++i) key += static_cast<char>((static_cast<uint64_t>(off) >> (8 * i)) & 0xFF);
    key.append(4, '\0');
  }
  THashSet* pool = current_asmdata->getconstpools(sp_paraloc);
  bool found = false;
  THashSetItem* entry = pool->findoradd(key.data(), static_cast<int32_t>(key.size()), found);
  if (!found || !entry->data) {
    TAsmLabel* lab = nullptr;
    current_asmdata->getglobaldatalabel(lab);
    auto list = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
    begin_rec(*list, "");
    list->emit_ord_const(static_cast<int64_t>(locs.size()), u8inttype);
    for (const trttiparaloc& l : locs) {
      begin_rec(*list, "");
      list->emit_ord_const(l.loctype, u8inttype);
      list->emit_ord_const(l.regsub, u8inttype);
      list->emit_ord_const(l.regindex, u16inttype);
      list->emit_ord_const(l.offset, s64inttype);
      end_rec(*list);
    }
    trecorddef* rec = list->end_anonymous_record();
    current_asmdata->list(al_typedconsts)
        .concatlist(list->get_final_asmlist(lab, rec, sec_rodata_norel, lab->getname(), const_align(8)));
    entry->data = lab;
  }
  tcb.emit_tai(tai_const::create_sym(static_cast<TAsmSymbol*>(entry->data)), voidpointertype);
}

void TRTTIWriter::write_methods(ttai_typedconstbuilder& tcb, TSymtable* st) {
  tcb.begin_anonymous_record("", defaultpacking, static_cast<int8_t>(std::min<uint8_t>(reqalign, 8)), c_record_min);
  int64_t total = 0;
  std::vector<tprocdef*> selected;
  for (tsym* s : items<tsym>(st->symbols)) {
    auto* ps = dyn_cast<tprocsym>(s);
    if (!ps) continue;
    for (tprocdef* pd : items<tprocdef>(ps->procdeflist)) {
      ++total;
      if (pd->visibility == vis_published) selected.push_back(pd);
    }
  }
  tcb.emit_ord_const(total, u16inttype);
  tcb.emit_ord_const(selected.empty() ? 65535 : static_cast<int64_t>(selected.size()), u16inttype);
  const int8_t align = static_cast<int8_t>(std::min<uint8_t>(reqalign, 8));
  for (tprocdef* pd : selected) {
    pd->init_paraloc_info(callerside);
    const std::vector<tparavarsym*> params = routine_params(pd);
    tcb.begin_anonymous_record("", defaultpacking, align, c_record_min);
    write_rtti_reference(tcb, pd->result_def, fullrtti);
    tcb.emit_ord_const(callconv_code(pd->calling_convention), u8inttype);
    tcb.emit_ord_const(methodkind_code(pd), u8inttype);
    tcb.emit_ord_const(static_cast<int64_t>(params.size()), u16inttype);
    tcb.emit_ord_const(pd->caller_arg_area_size, s64inttype);
    tcb.emit_pooled_shortstring_const_ref(pd->procsym->getrealname());
    for (tparavarsym* p : params) {
      tcb.begin_anonymous_record("", defaultpacking, align, c_record_min);
      write_rtti_reference(tcb, param_rtti_type(p), fullrtti);
      tcb.emit_ord_const(param_flags(p), u16inttype);
      tcb.emit_pooled_shortstring_const_ref(p->getrealname());
      write_paralocs(tcb, p->paraloc[paraloc_side_index(callerside)]);
      end_rec(tcb);
    }
    if (!is_void(pd->result_def)) write_paralocs(tcb, pd->result_location[paraloc_side_index(callerside)]);
    end_rec(tcb);
  }
  end_rec(tcb);
}

void TRTTIWriter::procvardef_rtti(ttai_typedconstbuilder& tcb, tprocvardef* def, trttitype rt) {
  const std::vector<tparavarsym*> params = routine_params(def);
  if (def->is_methodpointer()) {
    // The kind and the parameters by flags and names, the result, the
    // convention, then the parameters' types.
    write_header(tcb, def, tk_method);
    begin_rec(tcb, "");
    write_common_rtti_data(tcb, def, rt);
    begin_rec(tcb, "");
    const trttimethodkind kind = methodkind_code(def);
    tcb.emit_ord_const(kind, u8inttype);
    tcb.emit_ord_const(static_cast<int64_t>(params.size()), u8inttype);
    for (tparavarsym* p : params) {
      tcb.emit_ord_const(param_flags(p), u16inttype);
      tcb.emit_shortstring_const(p->getrealname());
      write_rtti_name(tcb, p->vardef);
    }
    if (kind == mk_function || kind == mk_classfunction) {
      write_rtti_name(tcb, def->result_def);
      write_rtti_reference(tcb, def->result_def, fullrtti);
    }
    tcb.emit_ord_const(callconv_code(def->calling_convention), u8inttype);
    for (tparavarsym* p : params) write_rtti_reference(tcb, param_rtti_type(p), fullrtti);
    end_rec(tcb);
    end_rec(tcb);
    return;
  }
  write_header(tcb, def, tk_procvar);
  begin_rec(tcb, "");
  write_common_rtti_data(tcb, def, rt);
  begin_rec(tcb, "");
  tcb.emit_ord_const(0, u8inttype);
  tcb.emit_ord_const(callconv_code(def->calling_convention), u8inttype);
  write_rtti_reference(tcb, def->result_def, fullrtti);
  tcb.emit_ord_const(static_cast<int64_t>(params.size()), u8inttype);
  for (tparavarsym* p : params) {
    const std::string& name = p->getrealname();
    begin_rec(tcb, "$rtti_proc_param$" + std::to_string(name.size()));
    tcb.emit_ord_const(param_flags(p), u16inttype);
    write_rtti_reference(tcb, param_rtti_type(p), fullrtti);
    tcb.emit_shortstring_const(name);
    end_rec(tcb);
  }
  end_rec(tcb);
  end_rec(tcb);
}

void TRTTIWriter::unknown_rtti(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt) {
  tcb.emit_ord_const(tk_unknown, u8inttype);
  write_rtti_name(tcb, def);
  write_common_rtti_data(tcb, def, rt);
}

void TRTTIWriter::write_rtti_data(ttai_typedconstbuilder& tcb, tdef* def, trttitype rt) {
  switch (def->typ) {
    case arraydef:
      if (cast<tarraydef>(def)->array_options.contains(arr_bitpacked))
        unknown_rtti(tcb, def, rt);
      else
        arraydef_rtti(tcb, cast<tarraydef>(def), rt);
      return;
    case recorddef:
      if (cast<trecorddef>(def)->is_packed())
        unknown_rtti(tcb, def, rt);
      else
        recorddef_rtti(tcb, cast<trecorddef>(def), rt);
      return;
    case pointerdef:
    case classrefdef: {
      const bool ptr = def->typ == pointerdef;
      write_header(tcb, def, ptr ? tk_pointer : tk_classref);
      begin_rec(tcb, "$rtti_ref$");
      write_common_rtti_data(tcb, def, rt);
      begin_rec(tcb, ptr ? "$rtti_dyn_pointer$" : "$rtti_dyn_classref$");
      write_rtti_reference(tcb, cast<tabstractpointerdef>(def)->pointeddef, rt);
      end_rec(tcb);
      end_rec(tcb);
      return;
    }
    case orddef: orddef_rtti(tcb, cast<torddef>(def), rt); return;
    case stringdef: {
      auto* sd = cast<tstringdef>(def);
      write_header(tcb, def, get_typekind(def));
      begin_rec(tcb, "$rtti_outer$" + std::to_string(static_cast<int>(sd->stringtype)));
      write_common_rtti_data(tcb, def, rt);
      if (sd->stringtype == st_shortstring) {
        begin_rec(tcb, "$rtti_case$0");
        tcb.emit_ord_const(sd->len, u8inttype);
        end_rec(tcb);
      } else if (sd->stringtype == st_ansistring) {
        begin_rec(tcb, "$rtti_case$2");
        tcb.emit_ord_const(sd->encoding, u16inttype);
        end_rec(tcb);
      }
      end_rec(tcb);
      return;
    }
    case enumdef: enumdef_rtti(tcb, cast<tenumdef>(def), rt); return;
    case objectdef: objectdef_rtti(tcb, cast<tobjectdef>(def), rt); return;
    case setdef: {
      auto* sd = cast<tsetdef>(def);
      write_header(tcb, def, tk_set);
      begin_rec(tcb, "$rtti_set_outer$");
      write_common_rtti_data(tcb, def, rt);
      begin_rec(tcb, "$rtti_set_middle$");
      const int64_t sz = sd->size();
      tcb.emit_ord_const(unsigned_ordtype(sz), u8inttype);
      begin_rec(tcb, "$rtti_set_inner$");
      tcb.emit_ord_const(sz, sizesinttype);
      write_rtti_reference(tcb, sd->elementdef, rt);
      // The element that bit 0 stands for: packed sets start at the byte
      // of their lowest element, which their size alone does not tell.
      tcb.emit_ord_const(sd->setbase, sizesinttype);
      end_rec(tcb);
      end_rec(tcb);
      end_rec(tcb);
      return;
    }
    case procvardef: procvardef_rtti(tcb, cast<tprocvardef>(def), rt); return;
    case floatdef: {
      static constexpr trttifloattype kinds[] = {rf_single, rf_double, rf_extended, rf_extended,
                                                 rf_comp,   rf_curr,   rf_float128};
      auto* fd = cast<tfloatdef>(def);
      write_header(tcb, def, tk_float);
      begin_rec(tcb, "$1byte$");
      write_common_rtti_data(tcb, def, rt);
      if (fd->floattype == s64currency) {
        tcb.emit_ord_const(rf_curr, u8inttype);
      } else {
        begin_rec(tcb, "$rtti_dyn_float$");
        tcb.emit_ord_const(kinds[fd->floattype], u8inttype);
        end_rec(tcb);
      }
      end_rec(tcb);
      return;
    }
    case variantdef:
      write_header(tcb, def, tk_variant);
      write_common_rtti_data(tcb, def, rt);
      return;
    default: unknown_rtti(tcb, def, rt); return;
  }
}

void TRTTIWriter::write_child_rtti_data(tdef* def, trttitype rt) {
  switch (def->typ) {
    case arraydef: {
      auto* a = cast<tarraydef>(def);
      if (a->range_def) write_rtti(a->range_def, rt);
      if (a->elementdef()) write_rtti(a->elementdef(), rt);
      return;
    }
    case setdef:
      if (tdef* el = cast<tsetdef>(def)->elementdef) write_rtti(el, rt);
      return;
    case recorddef: {
      auto* r = cast<trecorddef>(def);
      if (rt == fullrtti) {
        r->defstates.include(ds_init_table_used);
        write_rtti(r, initrtti);
      }
      fields_write_rtti(r->symtable.get(), rt);
      return;
    }
    case pointerdef:
    case classrefdef: {
      tdef* p = cast<tabstractpointerdef>(def)->pointeddef;
      if (p && !is_objc_class_or_protocol_def(p)) write_rtti(p, rt);
      return;
    }
    case enumdef:
      if (auto* b = cast<tenumdef>(def)->basedef) write_rtti(b, rt);
      return;
    case objectdef: {
      auto* o = cast<tobjectdef>(def);
      if (o->parent) write_rtti(o->parent, rt);
      if (rt == initrtti || o->objecttype == odt_object)
        fields_write_rtti(o->symtable.get(), rt);
      else
        published_write_rtti(o->symtable.get(), rt);
      if (rt == fullrtti && is_interface(o) && o->object_options.contains(oo_can_have_published))
        methods_write_rtti(o->symtable.get(), rt);
      if (rt == fullrtti && o->objecttype == odt_object) {
        o->defstates.include(ds_init_table_used);
        write_rtti(o, initrtti);
      }
      return;
    }
    case procvardef: {
      auto* pv = cast<tprocvardef>(def);
      if (pv->result_def && !is_void(pv->result_def)) write_rtti(pv->result_def, fullrtti);
      for (tparavarsym* p : routine_params(pv))
        if (tdef* t = param_rtti_type(p); t && !p->varoptions.contains(vo_is_hidden_para)) write_rtti(t, fullrtti);
      return;
    }
    default: return;
  }
}

void TRTTIWriter::write_rtti(tdef* def, trttitype rt) {
  auto* sd = cast<tstoreddef>(def);
  TSymtable* unit = findunitsymtable(sd->owner);
  if (!unit || !unit->iscurrentunit()) return;
  if (rt == initrtti && !sd->needs_separate_initrtti()) rt = fullrtti;
  const tdefstate written = rt == fullrtti ? ds_rtti_table_written : ds_init_table_written;
  if (sd->defstates.contains(written)) return;
  sd->defstates.include(written);
  write_child_rtti_data(def, rt);
  std::unique_ptr<ttai_typedconstbuilder> tcb =
      CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_make_dead_strippable, tco_indirect});
  const std::string name = sd->rtti_mangledname(rt);
  begin_rec(*tcb, "$rttidef$" + name);
  write_rtti_data(*tcb, def, rt);
  trecorddef* rec = tcb->end_anonymous_record();
  TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA_NOINDIRECT, rec);
  const int32_t align = std::min<int32_t>(8, target_info.alignment.c_record_max);
  current_asmdata->list(al_rtti).concatlist(tcb->get_final_asmlist(sym, rec, sec_rodata, name, align));
  current_module->add_public_asmsym(name, AB_GLOBAL, AT_DATA);
  if (auto* ed = dyn_cast<tenumdef>(def); ed && rt == fullrtti) write_enum_tables(ed, sym, rec);
  if (auto* rd = dyn_cast<trecorddef>(def); rd && rt == initrtti && has_record_operators(rd))
    write_record_operators(rd);
}

namespace {

// The field of an anonymous record of the writer named by set_next_field_name.
tfieldvarsym* named_field(tdef* rec, const std::string& name) {
  if (!rec || rec->typ != recorddef) internalerror(2015071402);
  const std::string wanted = upper("$" + name);
  for (tsym* s : items<tsym>(cast<trecorddef>(rec)->symtable->symbols))
    if (auto* f = dyn_cast<tfieldvarsym>(s); f && upper(s->getrealname()) == wanted) return f;
  internalerror(2026122938);
}

struct tenumelement {
  tenumsym* sym;
  std::string upname;
};

}  // namespace

void TRTTIWriter::write_enum_tables(tenumdef* def, TAsmSymbol* sym, trecorddef* rec) {
  std::vector<tenumelement> elements;
  if (TSymtable* st = def->getbasedef()->symtable.get()) {
    for (tsym* s : items<tsym>(st->symbols)) {
      auto* es = dyn_cast<tenumsym>(s);
      if (!es) continue;
      if (es->value > def->max()) break;
      if (es->value < def->min()) continue;
      elements.push_back({es, upper(s->getrealname())});
    }
  }
  // The name of an element inside the record: symbol plus the offsets of
  // the fields down to it.
  const char* const path[] = {"size_start_rec", "typ_union_rec", "min_max_rec", "basetype_array_rec"};
  auto emit_name = [&](ttai_typedconstbuilder& tcb, const tenumelement& e) {
    tcb.queue_init(voidpointertype);
    tdef* r = rec;
    for (const char* f : path) {
      tfieldvarsym* field = named_field(r, f);
      tcb.queue_subscriptn(r, field);
      r = field->vardef;
    }
    tcb.queue_subscriptn(r, named_field(r, e.upname));
    tcb.queue_emit_asmsym(sym, cshortstringtype);
  };
  auto finish = [&](std::unique_ptr<ttai_typedconstbuilder>& tcb, const std::string& suffix) {
    trecorddef* table = tcb->end_anonymous_record();
    const std::string name = sym->getname() + suffix;
    TAsmSymbol* tsym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA_NOINDIRECT, table);
    current_asmdata->list(al_rtti).concatlist(tcb->get_final_asmlist(tsym, table, sec_rodata, name, 8));
    current_module->add_public_asmsym(name, AB_GLOBAL, AT_DATA);
  };
  // Name to ordinal: sorted by upper-case name.
  std::vector<tenumelement> byname = elements;
  std::stable_sort(byname.begin(), byname.end(),
                   [](const tenumelement& a, const tenumelement& b) { return a.upname < b.upname; });
  {
    auto tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_indirect});
    begin_rec(*tcb, "");
    tcb->emit_ord_const(static_cast<int64_t>(byname.size()), s32inttype);
    begin_rec(*tcb, "");
    for (const tenumelement& e : byname) {
      tcb->emit_ord_const(e.sym->value, s32inttype);
      emit_name(*tcb, e);
    }
    end_rec(*tcb);
    finish(tcb, "_s2o");
  }
  // Ordinal to name: sorted by value, dense unless values repeat or the
  // gaps together outnumber the elements.
  std::vector<tenumelement> byvalue = elements;
  std::stable_sort(byvalue.begin(), byvalue.end(),
                   [](const tenumelement& a, const tenumelement& b) { return a.sym->value < b.sym->value; });
  bool sparse = false;
  float gaps = 0;
  for (size_t i = 1; i < byvalue.size(); ++i) {
    const int64_t d = int64_t{byvalue[i].sym->value} - byvalue[i - 1].sym->value;
    if (d == 0) sparse = true;
    gaps += static_cast<float>(d - 1);
  }
  if (gaps > static_cast<float>(byvalue.size())) sparse = true;
  auto tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_indirect});
  begin_rec(*tcb, "");
  tcb->emit_ord_const(sparse ? 1 : 0, u32inttype);
  begin_rec(*tcb, "");
  if (sparse) {
    tcb->emit_ord_const(static_cast<int64_t>(byvalue.size()), u32inttype);
    begin_rec(*tcb, "");
    for (const tenumelement& e : byvalue) {
      tcb->emit_ord_const(e.sym->value, s32inttype);
      emit_name(*tcb, e);
    }
    end_rec(*tcb);
  } else if (!byvalue.empty()) {
    int64_t running = byvalue.front().sym->value;
    for (const tenumelement& e : byvalue) {
      for (; running < e.sym->value; ++running) emit_nil(*tcb);
      emit_name(*tcb, e);
      ++running;
    }
  }
  end_rec(*tcb);
  finish(tcb, "_o2s");
}

namespace {

void write_def_rtti(tdef* def, bool is_global);

void walk_table(TSymtable* st, bool is_global) {
  if (!st) return;
  // Writing may add definitions (the anonymous records of the bodies) to
  // the tables; only those there at the start are walked.
  std::vector<tdef*> defs;
  for (tdef* d : items<tdef>(st->defs)) defs.push_back(d);
  for (tdef* d : defs) write_def_rtti(d, is_global);
}

void write_def_rtti(tdef* def, bool is_global) {
  auto* sd = cast<tstoreddef>(def);
  if (sd->defoptions.contains(df_generic) || sd->defoptions.contains(df_genconstraint)) return;
  switch (def->typ) {
    case recorddef:
      // Internal records of the builder (the bodies' own layouts) have no
      // type information.
      if (sd->defoptions.contains(df_internal_record)) return;
      walk_table(cast<trecorddef>(def)->symtable.get(), is_global);
      break;
    case procdef: {
      auto* pd = cast<tprocdef>(def);
      if (pd->local_table && pd->local_table->kind == local_table) walk_table(pd->local_table, false);
      walk_table(pd->param_table.get(), false);
      break;
    }
    case objectdef: {
      auto* od = cast<tobjectdef>(def);
      if (od->object_options.contains(oo_is_forward)) return;
      // A distinct copy of a class or interface shares the type
      // information and member table of its source.
      if (od->is_unique_objpasdef()) return;
      walk_table(od->symtable.get(), is_global);
      break;
    }
    case errordef: internalerror(2017010701);
    case undefineddef: return;
    default: break;
  }
  const bool named_global = sd->typesym && is_global && !is_objc_class_or_protocol_def(def);
  if (named_global || sd->needs_inittable() || sd->defstates.contains(ds_init_table_used))
    rttiwriter->write_rtti(def, initrtti);
  if (named_global || sd->defstates.contains(ds_rtti_table_used)) rttiwriter->write_rtti(def, fullrtti);
}

}  // namespace

void write_persistent_type_info(TSymtable* st, bool is_global) { walk_table(st, is_global); }

}  // namespace zrk
