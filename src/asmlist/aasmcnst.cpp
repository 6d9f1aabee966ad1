/*
 * Builds the data items of typed constants together with their type layout. Callers open
 * aggregates, emit values and close them again. A stack of aggregate states tracks the current
 * field, so that padding bytes go in front of fields and at the end of records. An address
 * expression is opened by queue_init, gathers a byte offset in queue_offset and is closed by one
 * of the queue_emit methods. Finishing puts section, alignment and start symbol before the
 * gathered items and an end symbol after them. String constants go through nested builders whose
 * lists join the internal data of the outer builder.
 */
#include "asmlist/aasmcnst.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

taasmcnstclasses aasmcnstclasses;
// Makes the state pushed for a new aggregate. It is null until aasmcnst_initialization has run,
// and begin_aggregate_internal calls it without a test.
taggregateinformationclass ttai_typedconstbuilder::CAGGREGATEINFORMATION = nullptr;

// The default ignores the symbol. Code that has to record external symbols installs its own
// procedure in do_add_extern_asmsym.
void def_add_extern_asmsym(std::string_view, tasmsymbind, tasmsymtype) {}
taddexternasmsymproc do_add_extern_asmsym = def_add_extern_asmsym;

namespace {

bool is_record_or_object(const tdef* def) { return is_record(def) || is_object(def); }

// A record or object whose fields are padded (not bit-packed).
bool padded_struct(const tdef* def) { return is_record_or_object(def) && !is_packed_record_or_object(def); }

// The definition must be a record or an object, since the cast relies on it; callers test with
// padded_struct or an equivalent check first.
tabstractrecordsymtable* struct_table(const tdef* def) {
  return cast<tabstractrecorddef>(def)->symtable.get();
}

// Truncates the value to the item's width, so -1 with size 1 becomes the byte 255. A size other
// than 1, 2, 4 or 8 is an internal error, which rules out ordinals without a matching item.
tai_const* ord_const_of_size(int64_t value, int64_t size) {
  switch (size) {
    case 1: return tai_const::create_8bit(static_cast<uint8_t>(value));
    case 2: return tai_const::create_16bit(static_cast<uint16_t>(value));
    case 4: return tai_const::create_32bit(static_cast<int32_t>(value));
    case 8: return tai_const::create_64bit(value);
    default: internalerror(2014100501);
  }
}

// Names are looked up as the table stores them; the callers here pass upper-case names such as
// "DATA1".
tfieldvarsym* field_named(const trecorddef* def, std::string_view name) {
  // The entries of a member table are all symbols.
  return cast<tfieldvarsym>(def->symtable->find(name));
}

// True when the data is one piece of a start, items and end group, which has to be finished by the
// vectorized path.
bool any_vectorized_bit(ttcasmlistoptions o) {
  return o.contains(tco_vectorized_dead_strip_start) || o.contains(tco_vectorized_dead_strip_item) ||
         o.contains(tco_vectorized_dead_strip_end);
}

// The items that open the finished data: object-file cut, section and
// alignment as the options ask.
void add_section_prefix(TAsmList& prefix, tasmsectiontype section, const std::string& secname,
                        int32_t alignment, ttcasmlistoptions options) {
  // Dead stripping works on separate units, so both options ask for a possible new object file and
  // then a section. With tco_new_section alone the section is opened in the same object file.
  if (options.contains(tco_make_dead_strippable) || options.contains(tco_no_dead_strip)) {
    maybe_new_object_file(prefix);
    new_section(prefix, section, secname, static_cast<uint8_t>(alignment), secorder_default);
  } else if (options.contains(tco_new_section)) {
    new_section(prefix, section, secname, static_cast<uint8_t>(alignment), secorder_default);
  } else {
    // Without a new section the data continues in the section in force, and the alignment has to
    // be given as an item of its own.
    prefix.concat(aiclasses.cai_align->create(alignment));
  }
}

// Keeps the symbol from being stripped. Darwin gets a reference directive, except for Objective-C
// sections, where nothing is added. Elsewhere nothing is emitted either, and sec_zrk is the one
// section kind accepted.
void add_keep_directive(TAsmList& prefix, TAsmSymbol* sym, tasmsectiontype section) {
  if (is_darwin_family(target_info.system)) {
    if (!is_objc_section(section)) prefix.concat(new tai_directive(asd_reference, sym->getname()));
  } else if (section != sec_zrk) {
    internalerror(2015101402);
  }
}

// With tco_start_label the symbol must really be a TAsmLabel, because the cast is unchecked.
// Otherwise the binding decides: AB_LOCAL gives a local symbol and the other bindings a global
// one.
void add_start_item(TAsmList& prefix, TAsmSymbol* sym, ttcasmlistoptions options) {
  if (options.contains(tco_start_label))
    prefix.concat(new tai_label(static_cast<TAsmLabel*>(sym)));
  else if (sym->binding == AB_LOCAL)
    prefix.concat(tai_symbol::create(sym, 0));
  else
    prefix.concat(tai_symbol::create_global(sym, 0));
}

}  // namespace

// ---------------------------------------------------------------------------
// Aggregate states.

taggregateinformation::taggregateinformation(tdef* def, ttypedconstkind kind)
    : agg_def(def), agg_kind(kind) {}

// The offset just behind the current field, or 0 before the first one. A field at offset 4 with a
// 2-byte type gives 6.
int64_t taggregateinformation::getcuroffset() const {
  return cur_field ? cur_field->fieldoffset + cur_field->vardef->size() : 0;
}

// Moves on to the field that the next value fills and returns the number of padding bytes needed
// before it. Example: after a 1-byte field at offset 0, with the next field at offset 4, it
// returns 4 - 1 = 3. Callers loop while the number is above 0, so zero or a negative number emits
// nothing.
int64_t taggregateinformation::prepare_next_field(tdef* nextfielddef) {
  if (next_field) {
    // The distance must be taken before cur_field changes, because getcuroffset reads cur_field.
    const int64_t pad = next_field->fieldoffset - getcuroffset();
    cur_field = next_field;
    return pad;
  }
  // Declaration order does not tell which union member or object field is meant, so for these the
  // field must have been chosen with set_next_field.
  if ((isa<trecorddef>(agg_def) && cast<trecorddef>(agg_def)->is_union) || is_object(agg_def))
    internalerror(2014091202);
  // An anonymous record grows with its values: the new field is added here, with the offset its
  // table gives it, and the search below then finds it like a declared field. The name is used up,
  // so that the following field needs a new one.
  if (anon_record) {
    cast<trecorddef>(agg_def)->add_field_by_def(next_field_name, nextfielddef);
    next_field_name.clear();
  } else if (!next_field_name.empty()) {
    // A field name can be given to a record under construction, not to one whose fields are
    // already declared.
    internalerror(2015071501);
  }
  // Taken before the search below replaces cur_field.
  const int64_t curend = getcuroffset();
  const TJXHashObjectList& syms = struct_table(agg_def)->symbols;
  for (int32_t i = cur_index + 1; i < syms.count(); ++i) {
    auto* field = dyn_cast<tfieldvarsym>(syms.at<tsym>(i));
    // Methods and other non-field members share the table, and static fields take no room in the
    // instance, so both are skipped.
    if (!field || field->symoptions.contains(sp_static)) continue;
    cur_field = field;
    cur_index = i;
    return cur_field->fieldoffset - curend;
  }
  // No further field: the current one stays in place and no padding is asked for.
  return 0;
}

// Puts the real item where the marker stands. Padding and the step to the field were done when the
// marker was emitted, so the item must have the type promised then; another type is an internal
// error.
void tlowleveltypedconstplaceholder::replace(tai* item, tdef* def) {
  std::unique_ptr<tai> owned(item);  // freed when the check fails
  if (def != agg_def) internalerror(2015091007);
  // The item goes in while the marker is still in the list, since the marker is what holds the
  // position. After that the marker can be removed and freed.
  marker_list->insertafter(owned.release(), marker_item);
  marker_list->remove(marker_item);
  delete marker_item;
  marker_item = nullptr;
}

// ---------------------------------------------------------------------------
// Creation and layout.

ttai_typedconstbuilder::ttai_typedconstbuilder(ttcasmlistoptions options)
    : items_list(std::make_unique<TAsmList>()), option_set(options) {}

// An address expression begun with queue_init must have been ended by a queue_emit call before the
// builder goes.
ttai_typedconstbuilder::~ttai_typedconstbuilder() {
  if (address_expression_open()) internalerror(2014062901);
}

// Tells whether a type's value is built from parts (record or array) or is one item. Method
// pointers count as records, since they hold more than an address. Dynamic arrays, class-like
// objects and strings other than short strings are simple, because their value is a pointer. Small
// sets are simple as well, while larger sets are arrays.
ttypedconstkind ttai_typedconstbuilder::aggregate_kind(tdef* def) const {
  switch (def->typ) {
    case recorddef:
    case filedef:
    case variantdef: return tcak_record;
    case objectdef: return is_object(def) ? tcak_record : tcak_simple;
    case procvardef:
      return !cast<tprocvardef>(def)->is_addressonly() && !is_block(def) ? tcak_record : tcak_simple;
    case arraydef: return is_dynamic_array(def) ? tcak_simple : tcak_array;
    case setdef: return is_smallset(def) ? tcak_simple : tcak_array;
    case stringdef: return is_shortstring(def) ? tcak_array : tcak_simple;
    default: return tcak_simple;
  }
}

// The innermost open aggregate, or null at the outermost level.
taggregateinformation* ttai_typedconstbuilder::getcurragginfo() const {
  return aggregate_stack.empty() ? nullptr : aggregate_stack.back().get();
}

// Appends without padding, checks or a step to the next field. Code that calls it directly, as for
// labels inside a record, relies on that. The type is unused here.
void ttai_typedconstbuilder::do_emit_tai(tai* item, tdef* /*def*/) { items_list->concat(item); }

// Steps to the next field of the innermost aggregate, which must exist, and fills the gap before
// it with zero bytes. They go through do_emit_tai, because emit_tai would step to a field again.
void ttai_typedconstbuilder::pad_next_field(tdef* nextfielddef) {
  for (int64_t n = getcurragginfo()->prepare_next_field(nextfielddef); n > 0; --n)
    do_emit_tai(tai_const::create_8bit(0), u8inttype);
}

// The normal way to add one value. An item of a record or array type, such as a string item for a
// character array, is accepted only inside an open aggregate of the same kind.
void ttai_typedconstbuilder::emit_tai(tai* item, tdef* def) {
  std::unique_ptr<tai> owned(item);  // freed when a check fails
  const ttypedconstkind kind = aggregate_kind(def);
  taggregateinformation* info = getcurragginfo();
  if (kind != tcak_simple && (!info || info->agg_kind != kind)) internalerror(2014091001);
  // While an address expression is open, queue_init has already stepped to the field. A second
  // step here would skip a field.
  if (info && !address_expression_open() && padded_struct(info->agg_def)) pad_next_field(def);
  do_emit_tai(owned.release(), def);
}

// Fills the innermost record up to its full size. If def has size 8 and its last field ends at 6,
// two zero bytes follow. Arrays and packed records get none.
void ttai_typedconstbuilder::maybe_emit_tail_padding(tdef* def) {
  taggregateinformation* info = getcurragginfo();
  if (!info) internalerror(2014091002);
  if (info->agg_def != def) internalerror(2014091205);
  if (!padded_struct(def)) return;
  for (int64_t n = def->size() - info->getcuroffset(); n > 0; --n)
    do_emit_tai(tai_const::create_8bit(0), u8inttype);
}

// Opens an aggregate; for simple types it does nothing, and end_aggregate_internal skips them in
// the same way. The padding before a nested aggregate belongs to the outer one, so it is dealt
// with before the new state is pushed.
void ttai_typedconstbuilder::begin_aggregate_internal(tdef* def, bool anonymous) {
  const ttypedconstkind kind = aggregate_kind(def);
  if (kind == tcak_simple) return;
  if (taggregateinformation* info = getcurragginfo()) {
    if (!anonymous || !is_record_or_object(def)) {
      if (padded_struct(info->agg_def)) {
        // Padding would put bytes in the middle of an address that is still being put together.
        if (address_expression_open()) internalerror(2015073001);
        pad_next_field(def);
      }
    } else if (is_record(info->agg_def)) {
      // The alignment of an anonymous record is unknown until its fields have been added. Its
      // place is therefore marked now, and end_anonymous_record has the padding inserted there.
      mark_anon_aggregate_alignment();
    }
  }
  aggregate_stack.push_back(CAGGREGATEINFORMATION(def, kind));
}

// The tail padding reads the innermost state, so it must come before the pop. Aggregates must be
// closed in reverse order of opening; another type at the top of the stack is an internal error.
void ttai_typedconstbuilder::end_aggregate_internal(tdef* def, bool /*anonymous*/) {
  if (aggregate_kind(def) == tcak_simple) return;
  maybe_emit_tail_padding(def);
  aggregate_stack.pop_back();
}

// Opens a record whose fields are either made up from the values emitted into it or taken over
// from an earlier record. A non-empty name allows reuse: if the current module already has a
// record of that name, its layout is followed and no fields are added. The caller must then emit
// values of the same types in the same order.
trecorddef* ttai_typedconstbuilder::begin_anonymous_record(const std::string& name, int8_t packrecords,
                                                           int8_t recordalign, int8_t recordalignmin) {
  if (!name.empty()) {
    if (ttypesym* ts = try_search_current_module_type(name)) {
      if (ts->typedef_->typ != recorddef) internalerror(2015071401);
      auto* rec = cast<trecorddef>(ts->typedef_);
      // The layout is already known, so this is an ordinary aggregate. Its state is not marked as
      // anonymous, which end_anonymous_record relies on.
      maybe_begin_aggregate(rec);
      return rec;
    }
  }
  trecorddef* rec = crecorddef.create_global_internal(name, packrecords, recordalignmin);
  rec->symtable->record_alignment = recordalign;
  begin_aggregate_internal(rec, true);
  // Set after the push, so that it marks the new record's state and not the outer one. From here
  // on prepare_next_field adds a field for each value.
  getcurragginfo()->anon_record = true;
  return rec;
}

// Closes the record begun by begin_anonymous_record and returns its type, which the caller needs
// for the finished symbol.
trecorddef* ttai_typedconstbuilder::end_anonymous_record() {
  taggregateinformation* info = getcurragginfo();
  if (!info || !is_record(info->agg_def)) internalerror(2014080201);
  auto* rec = cast<trecorddef>(info->agg_def);
  const bool anonymous = info->anon_record;
  // This fixes the record's final size and must come first, because the tail padding is worked out
  // from def->size().
  if (anonymous) rec->symtable->addalignmentpadding();
  end_aggregate_internal(rec, true);
  if (anonymous) {
    // After the pop the outer aggregate is the innermost again. It holds the marker set when this
    // record began, and the finished type now tells how much padding belongs there. The condition
    // matches the one under which the marker was set.
    taggregateinformation* outer = getcurragginfo();
    if (outer && is_record(outer->agg_def)) insert_marked_aggregate_alignment(rec);
  }
  return rec;
}

// Chooses the field for the next value explicitly, as unions and objects require.
void ttai_typedconstbuilder::set_next_field(tfieldvarsym* field) {
  taggregateinformation* info = getcurragginfo();
  if (!info) internalerror(2014091206);
  info->next_field = field;
}

// Allowed for a record under construction, and not while an earlier name still waits for its
// field. The leading "$" is part of the stored name: "len" becomes "$len".
void ttai_typedconstbuilder::setnextfieldname(taggregateinformation& info, const std::string& name) {
  if (!info.next_field_name.empty() || !info.anon_record) internalerror(2015071503);
  info.next_field_name = "$" + name;
}

void ttai_typedconstbuilder::set_next_field_name(const std::string& name) {
  taggregateinformation* info = getcurragginfo();
  if (!info) internalerror(2015071502);
  setnextfieldname(*info, name);
}

// A placeholder stands for one simple value inside an open aggregate. An aggregate type would need
// several items, and an open address expression already has its own value to come.
void ttai_typedconstbuilder::check_add_placeholder(tdef* def) {
  if (!getcurragginfo() || address_expression_open() || aggregate_kind(def) != tcak_simple)
    internalerror(2015091001);
}

// ---------------------------------------------------------------------------
// Values.

void ttai_typedconstbuilder::emit_ord_const(int64_t value, tdef* def) {
  emit_tai(ord_const_of_size(value, def->size()), def);
}

// The fields are chosen by name, so the padding follows the record's own layout. DATA4 is a nested
// array: it is selected before its aggregate opens, and its bytes then follow without further
// field steps.
void ttai_typedconstbuilder::emit_guid_const(const tguid& guid) {
  maybe_begin_aggregate(rec_tguid);
  set_next_field(field_named(rec_tguid, "DATA1"));
  emit_tai(tai_const::create_32bit(static_cast<int32_t>(guid.D1)), u32inttype);
  set_next_field(field_named(rec_tguid, "DATA2"));
  emit_tai(tai_const::create_16bit(guid.D2), u16inttype);
  set_next_field(field_named(rec_tguid, "DATA3"));
  emit_tai(tai_const::create_16bit(guid.D3), u16inttype);
  // Kept in a variable because its type is needed both to open and to close the nested array.
  tfieldvarsym* data4 = field_named(rec_tguid, "DATA4");
  set_next_field(data4);
  maybe_begin_aggregate(data4->vardef);
  for (uint8_t b : guid.D4) emit_tai(tai_const::create_8bit(b), u8inttype);
  maybe_end_aggregate(data4->vardef);
  maybe_end_aggregate(rec_tguid);
}

void ttai_typedconstbuilder::emit_procdef_const(tprocdef* pd) {
  emit_tai(tai_const::createname(pd->mangledname(), AT_FUNCTION, 0),
           tprocvardef::getreusableprocaddr(pd, tcacheableproccopytyp::address_only));
}

// Emits a length byte followed by the characters and returns the array type used. "abc" gives an
// array of 4 elements: 3, 'a', 'b', 'c'.
tdef* ttai_typedconstbuilder::emit_shortstring_const(const std::string& s) {
  tdef* strdef = tarraydef::getreusable(cansichartype, static_cast<int64_t>(s.size()) + 1);
  maybe_begin_aggregate(strdef);
  emit_tai(tai_const::create_8bit(static_cast<uint8_t>(s.size())), u8inttype);
  // An empty string consists of the length byte alone; an array type of zero characters is not
  // asked for.
  if (!s.empty())
    emit_tai(tai_string::create(s), tarraydef::getreusable(cansichartype, static_cast<int64_t>(s.size())));
  maybe_end_aggregate(strdef);
  return strdef;
}

// Emits len characters and a terminating zero as an array of len + 1. With copypchar the
// terminator is read from the source, so str must then have len + 1 readable bytes. A null str
// gives zero bytes.
tdef* ttai_typedconstbuilder::emit_pchar_const(const char* str, int64_t len, bool copypchar) {
  tdef* strdef = tarraydef::getreusable(cansichartype, len + 1);
  maybe_begin_aggregate(strdef);
  // One zero byte is the whole constant here, and str is not read.
  if (len == 0 && (!str || copypchar)) {
    emit_tai(tai_const::create_8bit(0), cansichartype);
  } else {
    // The item's buffer holds the characters and the terminating zero.
    std::string buffer(static_cast<size_t>(len + 1), '\0');
    if (str) std::memcpy(buffer.data(), str, static_cast<size_t>(copypchar ? len + 1 : len));
    emit_tai(tai_string::create_pchar(std::move(buffer)), strdef);
  }
  maybe_end_aggregate(strdef);
  return strdef;
}

// ---------------------------------------------------------------------------
// Finishing.

void ttai_typedconstbuilder::finalize_asmlist_prepare(ttcasmlistoptions options, int32_t& alignment) {
  // The alignment is passed by reference, so the adapted value is the one the section items get
  // afterwards.
  if (options.contains(tco_apply_constalign)) alignment = const_align(alignment);
  // After a reported error a caller may have stopped halfway, so open aggregates are an internal
  // error only when nothing was reported.
  if (!aggregate_stack.empty() && errorcount() == 0) internalerror(2015072301);
  // The flag is set by finalize_vectorized_dead_strip_asmlist; finishing such data through plain
  // get_final_asmlist would lack the right symbol and section names.
  if (any_vectorized_bit(options) && !vectorized) internalerror(2015110602);
}

void ttai_typedconstbuilder::finalize_asmlist(TAsmSymbol* sym, tdef* /*def*/, tasmsectiontype section,
                                              const std::string& secname, int32_t alignment,
                                              ttcasmlistoptions options) {
  // The opening items are gathered in a list of their own, because the data is already in
  // items_list. The order matters: the section comes first, and the start symbol stands directly
  // before the data apart from a weak directive.
  finalize_asmlist_prepare(options, alignment);
  TAsmList prefix;
  add_section_prefix(prefix, section, secname, alignment, options);
  if (options.contains(tco_no_dead_strip)) add_keep_directive(prefix, sym, section);
  add_start_item(prefix, sym, options);
  if (options.contains(tco_weak)) prefix.concat(new tai_directive(asd_weak_definition, sym->getname()));
  items_list->insertlist(prefix);
  items_list->concat(tai_symbol_end::createname(sym->getname()));
}

// For a common or global data symbol this makes a pointer-sized constant that holds the symbol's
// address, under the indirect form of the name. Other symbols get none.
void ttai_typedconstbuilder::finalize_asmlist_add_indirect_sym(TAsmSymbol* sym, tdef* def,
                                                               tasmsectiontype section,
                                                               const std::string& secname,
                                                               int32_t /*alignment*/,
                                                               ttcasmlistoptions options) {
  if (!options.contains(tco_indirect)) return;
  if ((sym->binding != AB_COMMON && sym->binding != AB_GLOBAL) || sym->symtype != AT_DATA) return;
  tpointerdef* ptrdef = tpointerdef::getreusable(def);
  TAsmSymbol* indsym = current_asmdata->defineasmsymbol(sym->getname(), AB_INDIRECT, AT_DATA, ptrdef);
  // A constant in sec_rodata shares its section name with the pointer; otherwise the pointer's
  // section is named after the indirect symbol in lower case.
  std::string indsecname = section == sec_rodata ? secname : lower(indsym->getname());
  // These options leave out tco_indirect, so finishing this builder does not make a pointer to the
  // pointer.
  std::unique_ptr<ttai_typedconstbuilder> tcb =
      CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_make_dead_strippable});
  tcb->emit_tai(tai_const::create_sym(sym), ptrdef);
  current_asmdata->list(al_indirectglobals)
      .concatlist(tcb->get_final_asmlist(indsym, ptrdef, sec_rodata, indsecname, ptrdef->alignment()));
  if (target_info.system != system_aarch64_win64)
    do_add_public_asmsym(indsym->getname(), AB_INDIRECT, AT_DATA);
}

TAsmList& ttai_typedconstbuilder::get_final_asmlist(TAsmSymbol* sym, tdef* def, tasmsectiontype section,
                                                    const std::string& secname, int32_t alignment) {
  // The list is finished once. Later calls return the same list and ignore their arguments, so
  // opening items and end symbol are not added twice.
  if (!finished) {
    finalize_asmlist(sym, def, section, secname, alignment, option_set);
    finalize_asmlist_add_indirect_sym(sym, def, section, secname, alignment, option_set);
    finished = true;
  }
  return *items_list;
}

TAsmList& ttai_typedconstbuilder::get_final_asmlist_vectorized_dead_strip(tdef* def,
                                                                          const std::string& basename,
                                                                          const std::string& itemname,
                                                                          TSymtable* st, int32_t alignment) {
  if (!finished) {
    finalize_vectorized_dead_strip_asmlist(def, basename, itemname, st, alignment, option_set);
    finished = true;
  }
  return *items_list;
}

// Names are recorded in call order, so the order in which the pieces are finished is the order the
// module keeps.
void ttai_typedconstbuilder::add_link_ordered_symbol(TAsmSymbol* sym, const std::string& /*secname*/) {
  current_module->link_ordered_symbols.concat(sym->getname());
}

// Finishes one piece of a group: the start, the end or, by default, an item. It picks the symbol
// and section name for the piece, then hands over to finalize_asmlist. Start and end pieces take
// no item name.
void ttai_typedconstbuilder::finalize_vectorized_dead_strip_asmlist(tdef* def, const std::string& basename,
                                                                    const std::string& itemname,
                                                                    TSymtable* st, int32_t alignment,
                                                                    ttcasmlistoptions options) {
  // Must be set before finalize_asmlist is called, since its preparation checks it.
  vectorized = true;
  std::string secname;
  const bool custom = get_vectorized_dead_strip_custom_section_name(basename, st, options, secname);
  const tasmsectiontype sectype = custom ? sec_user : sec_data;
  tvectorizedsymoptions symoptions{vso_define};
  if (options.contains(tco_register_asmsym)) symoptions.include(vso_register);
  if (options.contains(tco_indirect)) symoptions.include(vso_use_indirect);
  TAsmSymbol* sym;
  const bool start = options.contains(tco_vectorized_dead_strip_start);
  if (start) {
    if (!itemname.empty()) internalerror(2015110801);
    sym = get_vectorized_dead_strip_section_symbol_start(basename, st, symoptions);
    // The digits in "1_START", "2_" and "3_END" make the section names sort as start, items, end.
    // A custom section name replaces this scheme.
    if (!custom) secname = make_mangledname(basename, st, "1_START");
  } else if (options.contains(tco_vectorized_dead_strip_end)) {
    if (!itemname.empty()) internalerror(2015110802);
    sym = get_vectorized_dead_strip_section_symbol_end(basename, st, symoptions);
    if (!custom) secname = make_mangledname(basename, st, "3_END");
  } else {
    const tasmsymtype symtype = options.contains(tco_indirect) ? AT_DATA_FORCEINDIRECT : AT_DATA;
    sym = current_asmdata->defineasmsymbol(make_mangledname(basename, st, itemname), AB_GLOBAL, symtype, def);
    if (options.contains(tco_register_asmsym)) do_add_public_asmsym(sym->getname(), AB_GLOBAL, symtype);
    if (!custom) secname = make_mangledname(basename, st, "2_" + itemname);
    options.exclude(tco_vectorized_dead_strip_item);
  }
  add_link_ordered_symbol(sym, secname);
  // With section smart linking each piece gets a strippable section of its own. Without it the
  // start alone opens a section, and items and end follow in the section in force with just an
  // alignment, so the pieces must be written one after another.
  if (is_smartlink_vectorized_dead_strip()) {
    options.include(tco_new_section);
    options.include(tco_make_dead_strippable);
  } else {
    options.exclude(tco_new_section);
    options.exclude(tco_make_dead_strippable);
    if (start) options.include(tco_new_section);
  }
  finalize_asmlist(sym, def, sectype, secname, alignment, options);
}

// Defines the start or end symbol of a group or, without vso_define, refers to one defined
// elsewhere. Both ways build the name from the same parts, "START" or "END", which is how they
// meet. These names have no digit, unlike the section names.
TAsmSymbol* ttai_typedconstbuilder::get_vectorized_dead_strip_section_symbol(const std::string& basename,
                                                                             TSymtable* st,
                                                                             tvectorizedsymoptions symoptions,
                                                                             bool start) {
  const std::string name = make_mangledname(basename, st, start ? "START" : "END");
  const bool indirect = symoptions.contains(vso_use_indirect);
  if (symoptions.contains(vso_define)) {
    const tasmsymtype symtype = indirect ? AT_DATA_FORCEINDIRECT : AT_DATA;
    TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, symtype, voidpointertype);
    if (symoptions.contains(vso_register)) do_add_public_asmsym(name, AB_GLOBAL, symtype);
    return sym;
  }
  TAsmSymbol* sym = current_asmdata->refasmsymbol(name, AT_DATA, indirect);
  if (symoptions.contains(vso_register)) do_add_extern_asmsym(sym->getname(), sym->binding, AT_DATA);
  return sym;
}

// By default there is no custom section, and the caller then makes up a name and uses sec_data. An
// override that returns true must fill secname, which is then used with sec_user.
bool ttai_typedconstbuilder::get_vectorized_dead_strip_custom_section_name(const std::string& /*basename*/,
                                                                           TSymtable* /*st*/,
                                                                           ttcasmlistoptions /*options*/,
                                                                           std::string& /*secname*/) {
  return false;
}

TAsmSymbol* ttai_typedconstbuilder::get_vectorized_dead_strip_section_symbol_start(
    const std::string& basename, TSymtable* st, tvectorizedsymoptions symoptions) {
  return get_vectorized_dead_strip_section_symbol(basename, st, symoptions, true);
}

TAsmSymbol* ttai_typedconstbuilder::get_vectorized_dead_strip_section_symbol_end(
    const std::string& basename, TSymtable* st, tvectorizedsymoptions symoptions) {
  return get_vectorized_dead_strip_section_symbol(basename, st, symoptions, false);
}

bool ttai_typedconstbuilder::is_smartlink_vectorized_dead_strip() {
  return target_info.flags.contains(tf_smartlink_sections);
}

// ---------------------------------------------------------------------------
// The low-level builder.

void ttai_lowleveltypedconstbuilder::finalize_asmlist(TAsmSymbol* sym, tdef* def, tasmsectiontype section,
                                                      const std::string& secname, int32_t alignment,
                                                      ttcasmlistoptions options) {
  ttai_typedconstbuilder::finalize_asmlist(sym, def, section, secname, alignment, options);
  // On Darwin the end symbol is followed by a pointer to itself, so the end piece has contents
  // even when the caller emitted no data.
  if (options.contains(tco_vectorized_dead_strip_end) && is_darwin_family(target_info.system))
    items_list->concat(tai_const::create_sym(sym));
}

// Called before the anonymous record's state is pushed, so the marker is stored in the outer
// aggregate's state. The cast needs CAGGREGATEINFORMATION to make low-level states, as
// aasmcnst_initialization arranges.
void ttai_lowleveltypedconstbuilder::mark_anon_aggregate_alignment() {
  auto* marker = new tai_marker(mark_Position);
  items_list->concat(marker);
  static_cast<tlowlevelaggregateinformation*>(getcurragginfo())->anon_marker = marker;
}

// Called once the inner record is complete and its state popped. The step to the outer field
// happens now, with the final type, and the zero bytes go in at the marker, which stands before
// the inner record's items. Clearing the marker lets the outer aggregate hold another anonymous
// record later.
void ttai_lowleveltypedconstbuilder::insert_marked_aggregate_alignment(tdef* def) {
  auto* info = static_cast<tlowlevelaggregateinformation*>(getcurragginfo());
  if (!info->anon_marker) internalerror(2014091401);
  for (int64_t n = info->prepare_next_field(def); n > 0; --n)
    items_list->insertafter(tai_const::create_8bit(0), info->anon_marker);
  items_list->remove(info->anon_marker);
  delete info->anon_marker;
  info->anon_marker = nullptr;
}

// Reserves the place of a value that is not known yet. The marker goes through emit_tai, so the
// padding before it and the step to its field happen now. The placeholder points into this
// builder's list and must be replaced while the builder exists.
std::unique_ptr<ttypedconstplaceholder> ttai_lowleveltypedconstbuilder::emit_placeholder(tdef* def) {
  check_add_placeholder(def);
  auto* marker = new tai_marker(mark_Position);
  emit_tai(marker, def);
  return std::make_unique<tlowleveltypedconstplaceholder>(items_list.get(), marker, def);
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Address expressions

void ttai_typedconstbuilder::queue_init(tdef* todef) {
  if (address_expression_open()) internalerror(2014062101);
  // The padding is emitted here, because emit_tai leaves it out as long as the expression is open.
  if (taggregateinformation* info = getcurragginfo(); info && padded_struct(info->agg_def)) pad_next_field(todef);
  queue_offset = 0;
  queue_def = todef;
}

// Adds the offset of an array or string element: (index - low) * element size. For an array from 5
// with 4-byte elements, index 7 adds 2 * 4 = 8. Strings count in bytes from 0. The checks guard
// the offset arithmetic, not the upper bound of the array. Failures are reported as messages, not
// as internal errors.
void ttai_typedconstbuilder::queue_vecn(tdef* def, const Tconstexprint& index) {
  int64_t elesize = 1;
  int64_t low = 0;
  if (auto* ad = dyn_cast<tarraydef>(def)) {
    if (is_packed_array(def)) {
      // Elements of a bit-packed array need not start at a byte, so they have no address to offer;
      // the offset stays as it was.
      message(parser_e_dynamicarrayscannot);
      return;
    }
    elesize = ad->elesize();
    low = ad->low_range;
  } else if (def->typ != stringdef) {
    message(parser_e_illegalexpression);
    return;
  }
  const Tconstexprint d = index - Tconstexprint(low);
  if (d.overflow || (!d.isnegative() && d.uvalue > static_cast<uint64_t>(INT64_MAX))) {
    message3(type_e_rangecheckerrorwhile, tostr(d), "-9223372036854775808", "9223372036854775807");
    return;
  }
  const int64_t dv = d.svalue();
  // Elements without size share one address. Leaving here also keeps the division below from
  // dividing by zero.
  if (elesize == 0) return;
  const int64_t limit = INT64_MAX - queue_offset / elesize;
  int64_t step = 0;
  if (limit > dv && !__builtin_mul_overflow(dv, elesize, &step) &&
      !__builtin_add_overflow(queue_offset, step, &queue_offset))
    return;
  message3(type_e_rangecheckerrorwhile, tostr(index), tostr(low), tostr(limit + low));
}

void ttai_typedconstbuilder::queue_subscriptn(tdef* /*def*/, tfieldvarsym* field) {
  queue_offset += field->fieldoffset;
}

// Follows a path of field names from def, adds up their offsets and returns the type of the last
// field. A field at offset 8 that holds one at offset 4 adds 12.
tdef* ttai_typedconstbuilder::queue_subscriptn_multiple_by_name(tabstractrecorddef* def,
                                                                const std::vector<std::string>& fieldnames) {
  if (fieldnames.empty()) internalerror(2015071601);
  std::vector<std::pair<tabstractrecorddef*, tfieldvarsym*>> steps;
  tabstractrecorddef* rec = def;
  tdef* result = nullptr;
  for (size_t i = 0; i < fieldnames.size(); ++i) {
    auto* field = dyn_cast_or_null<tfieldvarsym>(search_struct_member_no_helper(rec, fieldnames[i]));
    // Every name but the last leads into a record or object.
    const bool inner = i + 1 < fieldnames.size();
    // Static fields have no offset within the record, and an inner step has to lead into something
    // with fields; otherwise the path is an internal error.
    if (!field || field->symoptions.contains(sp_static) ||
        (inner && !is_record(field->vardef) && !is_object(field->vardef)))
      internalerror(2015071505);
    steps.emplace_back(rec, field);
    result = field->vardef;
    if (inner) rec = cast<tabstractrecorddef>(result);
  }
  // The path is resolved from the outside in and queued from the inside out. For the plain sum of
  // offsets the direction makes no difference.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) queue_subscriptn(it->first, it->second);
  return result;
}

// A procedure's address is emitted without an offset, so a queued one would be lost; it is an
// internal error instead.
void ttai_typedconstbuilder::queue_emit_proc(tprocdef* pd) {
  if (queue_offset != 0) internalerror(2014092101);
  emit_procdef_const(pd);
  queue_offset = no_queue;
}

// The item is emitted before queue_offset is reset, because emit_tai must still see an open
// expression and leave out the padding that queue_init has done. The other queue_emit methods keep
// the same order.
void ttai_typedconstbuilder::queue_emit_staticvar(tstaticvarsym* vs) {
  emit_tai(tai_const::createname(vs->mangledname(), AT_DATA, queue_offset), tpointerdef::getreusable(vs->vardef));
  queue_offset = no_queue;
}

void ttai_typedconstbuilder::queue_emit_label(tlabelsym* l) {
  emit_tai(tai_const::createname(l->mangledname(), queue_offset), voidcodepointertype);
  queue_offset = no_queue;
}

// Handles resource strings; other constants have no address to refer to. The offset must still be
// 0, since the offset of CURRENTVALUE is added here, so that the reference leads to that field of
// the string's record.
void ttai_typedconstbuilder::queue_emit_const(tconstsym* cs) {
  if (cs->consttyp != constresourcestring) internalerror(2014062102);
  if (queue_offset != 0) internalerror(2014062103);
  trecorddef* rec = resourcestring_recorddef();
  queue_subscriptn_multiple_by_name(rec, {"CURRENTVALUE"});
  // A string owned by another unit has to be recorded as imported by this module.
  if (cs->owner && !cs->owner->iscurrentunit()) current_module->addimportedsym(cs);
  queue_emit_asmsym(current_asmdata->refasmsymbol(resourcestring_entryname(*cs), AT_DATA, false), rec);
}

void ttai_typedconstbuilder::queue_emit_asmsym(TAsmSymbol* sym, tdef* def) {
  emit_tai(tai_const::create_sym_offset(sym, queue_offset), tpointerdef::getreusable(def));
  queue_offset = no_queue;
}

// Ends the expression with a plain number. The queued offset does not enter the value.
void ttai_typedconstbuilder::queue_emit_ordconst(int64_t value, tdef* def) {
  emit_ord_const(value, def);
  queue_offset = no_queue;
}

// ---------------------------------------------------------------------------
// Internal data

namespace {

// The assembler writer makes one section per symbol and the target links
// by sections.
bool section_smartlinking() {
  return target_asm.flags.contains(af_smartlink_sections) && target_info.flags.contains(tf_smartlink_sections);
}

bool smartlink_switch() { return current_settings.module_switches.contains(ms_create_smart); }

}  // namespace

// The label that starts an internal section. With separate object files it is global, because
// references may come from another object file, which a local label cannot serve. Darwin is tested
// first and gets a static label.
TAsmLabel* ttai_typedconstbuilder::get_internal_data_section_start_label() {
  TAsmLabel* label = nullptr;
  if (is_darwin_family(target_info.system))
    current_asmdata->getstaticdatalabel(label);
  else if (smartlink_into_separate_objects())
    current_asmdata->getglobaldatalabel(label);
  else
    current_asmdata->getlocaldatalabel(label);
  return label;
}

// For data that does not start a section of its own; Darwin has no special case here.
TAsmLabel* ttai_typedconstbuilder::get_internal_data_section_internal_label() {
  TAsmLabel* label = nullptr;
  if (smartlink_into_separate_objects())
    current_asmdata->getglobaldatalabel(label);
  else
    current_asmdata->getlocaldatalabel(label);
  return label;
}

// The position of the section type in internal_sections, or -1 when this builder has not used it
// yet.
int32_t ttai_typedconstbuilder::get_internal_data_section_index(tasmsectiontype sectype) const {
  for (size_t i = 0; i < internal_sections.size(); ++i)
    if (internal_sections[i].sectype == sectype) return static_cast<int32_t>(i);
  return -1;
}

// Starts a nested builder for data that the current constant refers to, such as the characters of
// a string. It returns the builder in tcb and the label for its start in label.
// finish_internal_data_builder must follow before another one is started. The same list must be
// passed for as long as this builder lives.
void ttai_typedconstbuilder::start_internal_data_builder(TAsmList* list, tasmsectiontype sectype,
                                                         const std::string& secname,
                                                         std::unique_ptr<ttai_typedconstbuilder>& tcb,
                                                         TAsmLabel*& label) {
  if (open_internal_section != 0) internalerror(2016082801);
  ttcasmlistoptions options{tco_start_label, tco_new_section};
  // Doubles as the mark that a nested builder is open; 0, the value of sec_none, means none is.
  open_internal_section = static_cast<uint8_t>(sectype);
  label = nullptr;
  int32_t index = get_internal_data_section_index(sectype);
  if (index < 0) {
    if (section_smartlinking() || (smartlink_switch() && target_info.flags.contains(tf_smartlink_library))) {
      // Under library smart linking only the first internal section of
      // this builder starts an object file of its own.
      if (!smartlink_into_separate_objects() || internal_sections.empty())
        options.include(tco_make_dead_strippable);
      if (is_darwin_family(target_info.system)) label = get_internal_data_section_start_label();
    }
    internal_sections.push_back({std::string(), sectype});
    index = static_cast<int32_t>(internal_sections.size()) - 1;
  }
  // The first internal data under smart linking gets a section start label, and the list must be
  // given by then. Later calls end up in the other branch or keep the owner already set.
  if (!internal_data_owner && smartlink_switch()) {
    label = get_internal_data_section_start_label();
    if (!list) internalerror(2015032101);
  } else if (!list || (internal_data_owner && internal_data_owner != list)) {
    internalerror(2015032102);
  }
  internal_data_owner = list;
  if (!label) label = get_internal_data_section_internal_label();
  // All internal data of one section type share one section.
  tinternalsection& entry = internal_sections[static_cast<size_t>(index)];
  // The first user of a section type settles its name: the given one or, without one, the name of
  // its label. Later data joins that section, and a differing explicit name is an internal error.
  if (entry.secname.empty())
    entry.secname = secname.empty() ? std::string(label->getname()) : secname;
  else if (!secname.empty() && secname != entry.secname)
    internalerror(2015032401);
  tcb = CTAI_TYPEDCONSTBUILDER(options);
}

// Finishes the nested builder and moves its items to the owner list.
void ttai_typedconstbuilder::finish_internal_data_builder(std::unique_ptr<ttai_typedconstbuilder>& tcb,
                                                          TAsmLabel* label, tdef* def, int32_t alignment) {
  std::string secname;
  for (const tinternalsection& e : internal_sections)
    if (e.sectype == open_internal_section) secname = e.secname;
  // The returned list belongs to tcb, so it has to be joined to the owner list before tcb is
  // reset. The section mark is cleared last, as it is still needed for the section type.
  TAsmList& l = tcb->get_final_asmlist(label, def, static_cast<tasmsectiontype>(open_internal_section), secname,
                                       alignment);
  internal_data_owner->concatlist(l);
  tcb.reset();
  open_internal_section = 0;
}

int64_t ttai_typedconstbuilder::get_dynarray_header_size() { return ptrsinttype->size() + sizesinttype->size(); }

// The offset from the label to the first array element. On Darwin and 64-bit ARM Windows the label
// stands at the header, so this is the header's size, 16 with 8-byte integers. Elsewhere the label
// stands directly at the first element and the offset is 0.
int64_t ttai_typedconstbuilder::get_dynarray_symofs() {
  return is_darwin_family(target_info.system) || target_info.system == system_aarch64_win64
             ? get_dynarray_header_size()
             : 0;
}

// Emits the header of a dynamic array constant: a word with -1, then a place for the highest
// index, filled by end_dynarray_const. The result tells where the array value points. startlab may
// be replaced, and afterwards it names the start of the record, so the caller must finish with the
// new value.
tasmlabofs ttai_typedconstbuilder::begin_dynarray_const(tdef* arrdef, TAsmLabel*& startlab,
                                                        std::unique_ptr<ttypedconstplaceholder>& lengthplaceholder) {
  tasmlabofs result{startlab, 0};
  begin_anonymous_record("", 1, 8, 1);
  const int64_t symofs = get_dynarray_symofs();
  emit_tai(tai_const::create_sizeint(-1), ptrsinttype);
  lengthplaceholder = emit_placeholder(sizesinttype);
  int64_t offset = ptrsinttype->size() + sizesinttype->size();
  if (symofs == 0) {
    // Not a field of the record: only the place the value points at.
    do_emit_tai(new tai_label(startlab), arrdef);
    offset = 0;
    // The original label now stands behind the header, so the record's start needs a second name,
    // derived from the first.
    startlab = TAsmLabel::createnamed(current_asmdata->asmsymboldict.get(), startlab->getname() + "$dynarrlab",
                                      *startlab);
  }
  // Guards against the emitted header and get_dynarray_symofs drifting apart.
  if (offset != symofs) internalerror(2018020601);
  result.ofs = offset;
  return result;
}

// Stores the highest index, not the length: 3 elements give 2 and an empty array gives -1. The
// placeholder must be filled before the record is closed.
trecorddef* ttai_typedconstbuilder::end_dynarray_const(tdef* /*arrdef*/, int64_t arrlength,
                                                       std::unique_ptr<ttypedconstplaceholder>& lengthplaceholder) {
  lengthplaceholder->replace(tai_const::create_sizeint(arrlength - 1), sizesinttype);
  lengthplaceholder.reset();
  return end_anonymous_record();
}

void ttai_typedconstbuilder::emit_dynarray_offset(const tasmlabofs& labofs, int64_t /*arrlength*/, tdef* arrdef,
                                                  tdef* /*arrconstdatadef*/) {
  emit_tai(tai_const::create_sym_offset(labofs.lab, labofs.ofs), arrdef);
}

// ---------------------------------------------------------------------------
// Reference-counted strings

int64_t ttai_typedconstbuilder::get_string_header_size(tstringtype stringtype, bool winlikewidestring) {
  // Two size words plus 8 bytes for encoding, element size and a 32-bit filler, as
  // emit_string_const_common writes them: 2 * 8 + 8 = 24 with 8-byte sizes. A change there must be
  // made here too.
  const int64_t common = 2 * sizesinttype->size() + 8;
  switch (stringtype) {
    case st_ansistring:
    case st_unicodestring: return common;
    case st_widestring: return winlikewidestring ? 0 : common;
    default: return 0;
  }
}

// The offset from the label to the first character, by the same rule as get_dynarray_symofs.
int64_t ttai_typedconstbuilder::get_string_symofs(tstringtype stringtype, bool winlikewidestring) {
  return is_darwin_family(target_info.system) || target_info.system == system_aarch64_win64
             ? get_string_header_size(stringtype, winlikewidestring)
             : 0;
}

// The length is part of the name, as in "ansistrrec5", because the character array's size is part
// of the layout. Strings of equal kind and length can thus share one record type through
// begin_anonymous_record.
std::string ttai_typedconstbuilder::get_dynstring_rec_name(tstringtype stringtype, bool winlike, int64_t length) {
  std::string name;
  switch (stringtype) {
    case st_ansistring: name = "ansistrrec"; break;
    case st_widestring:
    case st_unicodestring:
      name = stringtype == st_widestring && winlike ? "widestrrec" : "unicodestrrec";
      break;
    default: internalerror(2014080402);
  }
  return name + tostr(length);
}

tdef* ttai_typedconstbuilder::get_dynstring_def_for_type(tstringtype stringtype, bool winlikewidestring) {
  switch (stringtype) {
    case st_ansistring: return cansistringtype;
    case st_unicodestring: return cunicodestringtype;
    case st_widestring: return winlikewidestring ? cwidestringtype : cunicodestringtype;
    default: internalerror(2015122101);
  }
}

// Emits the header of a reference-counted string and leaves the record open for the characters. As
// in begin_dynarray_const, the result is what references use, and startlab may change to the name
// of the record's start. Wide strings have to be passed as st_unicodestring.
tasmlabofs ttai_typedconstbuilder::emit_string_const_common(tstringtype stringtype, int64_t len, uint16_t encoding,
                                                            TAsmLabel*& startlab) {
  tasmlabofs result{startlab, 0};
  begin_anonymous_record("$" + get_dynstring_rec_name(stringtype, false, len), 1, 8, 1);
  const int64_t symofs = get_string_symofs(stringtype, false);
  tdef* charptr;
  uint16_t elesize;
  switch (stringtype) {
    case st_ansistring:
      elesize = 1;
      charptr = charpointertype;
      break;
    case st_unicodestring:
      elesize = 2;
      charptr = widecharpointertype;
      break;
    default: internalerror(2014080401);
  }
  emit_tai(tai_const::create_16bit(encoding), u16inttype);
  emit_tai(tai_const::create_16bit(elesize), u16inttype);
  emit_tai(tai_const::create_32bit(0), u32inttype);
  emit_tai(tai_const::create_sizeint(-1), sizesinttype);
  emit_tai(tai_const::create_sizeint(len), sizesinttype);
  int64_t offset = 2 + 2 + 4 + 2 * sizesinttype->size();
  if (symofs == 0) {
    // References point at the characters; the record's start gets a name
    // of its own.
    do_emit_tai(new tai_label(startlab), charptr);
    offset = 0;
    startlab =
        TAsmLabel::createnamed(current_asmdata->asmsymboldict.get(), startlab->getname() + "$strlab", *startlab);
  }
  // The sum 2 + 2 + 4 plus two size words has to agree with get_string_header_size on targets
  // where the label stays at the header.
  if (offset != symofs) internalerror(2012051701);
  result.ofs = offset;
  return result;
}

// Writes the string as internal data of this builder and returns the place of its characters; the
// reference itself is emitted separately with emit_string_offset. data is not read when len is 0.
tasmlabofs ttai_typedconstbuilder::emit_ansistring_const(TAsmList* list, const char* data, int64_t len,
                                                         uint16_t encoding) {
  std::unique_ptr<ttai_typedconstbuilder> tcb;
  TAsmLabel* startlab = nullptr;
  start_internal_data_builder(list, sec_rodata_norel, "", tcb, startlab);
  const tasmlabofs result = tcb->emit_string_const_common(st_ansistring, len, encoding, startlab);
  // One byte longer than the text and filled with zeros, which supplies the terminator.
  std::string buffer(static_cast<size_t>(len + 1), '\0');
  if (len > 0) std::memcpy(buffer.data(), data, static_cast<size_t>(len));
  tdef* chars = tarraydef::getreusable(cansichartype, len + 1);
  tcb->maybe_begin_aggregate(chars);
  tcb->emit_tai(tai_string::create_pchar(std::move(buffer)), chars);
  tcb->maybe_end_aggregate(chars);
  trecorddef* def = tcb->end_anonymous_record();
  finish_internal_data_builder(tcb, startlab, def, const_align(voidpointertype->alignment()));
  return result;
}

// As emit_ansistring_const, for 16-bit characters. With winlike the header is just a 32-bit length
// in bytes, so 5 characters store 10, and encoding is not used.
tasmlabofs ttai_typedconstbuilder::emit_unicodestring_const(TAsmList* list, const tcompilerwidestring& data,
                                                            uint16_t encoding, bool winlike) {
  std::unique_ptr<ttai_typedconstbuilder> tcb;
  TAsmLabel* startlab = nullptr;
  start_internal_data_builder(list, sec_rodata_norel, "", tcb, startlab);
  const int64_t len = data.length();
  tasmlabofs result;
  if (winlike) {
    result.lab = startlab;
    tcb->begin_anonymous_record("$" + get_dynstring_rec_name(st_widestring, true, len), 4, 4,
                                static_cast<int8_t>(target_info.alignment.record_min));
    tcb->emit_tai(tai_const::create_32bit(static_cast<int32_t>(len * cwidechartype->size())), s32inttype);
    // The label is placed straight at the characters below, which fits only an offset of 0 on
    // every target.
    if (get_string_symofs(st_widestring, true) != 0) internalerror(2015031502);
    tcb->do_emit_tai(new tai_label(startlab), widecharpointertype);
    startlab =
        TAsmLabel::createnamed(current_asmdata->asmsymboldict.get(), startlab->getname() + "$strlab", *startlab);
    result.ofs = 0;
  } else {
    result = tcb->emit_string_const_common(st_unicodestring, len, encoding, startlab);
  }
  // The characters are emitted as 16-bit items, so a character type of another size would break
  // the layout.
  if (cwidechartype->size() != 2) internalerror(200904271);
  tdef* chars = tarraydef::getreusable(cwidechartype, len + 1);
  tcb->maybe_begin_aggregate(chars);
  for (int64_t i = 0; i < len; ++i)
    tcb->emit_tai(tai_const::create_16bit(static_cast<uint16_t>(data.data()[i])), cwidechartype);
  tcb->emit_tai(tai_const::create_16bit(0), cwidechartype);
  tcb->maybe_end_aggregate(chars);
  trecorddef* def = tcb->end_anonymous_record();
  finish_internal_data_builder(tcb, startlab, def, const_align(voidpointertype->alignment()));
  return result;
}

// Emits the pointer to a string made earlier. labofs must come from the method that emitted it,
// since its offset depends on the target.
void ttai_typedconstbuilder::emit_string_offset(const tasmlabofs& labofs, int64_t /*strlength*/,
                                                tstringtype stringtype, bool winlike, tdef* /*charptrdef*/) {
  emit_tai(tai_const::create_sym_offset(labofs.lab, labofs.ofs), get_dynstring_def_for_type(stringtype, winlike));
}

// Emits a pointer to a short string that is shared by equal texts: the first use creates the data,
// later ones find its label in the pool. The text is cut to 255 characters, so that its length
// fits the length byte.
void ttai_typedconstbuilder::emit_pooled_shortstring_const_ref(const std::string& s) {
  const std::string text = s.substr(0, 255);
  THashSet* pool = current_asmdata->getconstpools(sp_shortstr);
  bool found = false;
  THashSetItem* entry = pool->findoradd(text.data(), static_cast<int32_t>(text.size()), found);
  if (!found || !entry->data) {
    TAsmLabel* label = nullptr;
    // The pool belongs to the whole assembler data, so users may end up in different object files;
    // hence a global label.
    current_asmdata->getglobaldatalabel(label);
    // Length byte, text and a closing zero: "ab" becomes 2, 'a', 'b', 0, which is why the array
    // type has size + 2 elements.
    std::string buffer(1, static_cast<char>(text.size()));
    buffer += text;
    buffer.push_back('\0');
    std::unique_ptr<ttai_typedconstbuilder> tcb =
        CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_make_dead_strippable, tco_apply_constalign});
    tdef* arr = tarraydef::getreusable(cansichartype, static_cast<int64_t>(text.size()) + 2);
    tcb->maybe_begin_aggregate(arr);
    tcb->emit_tai(tai_string::create_pchar(std::move(buffer)), arr);
    tcb->maybe_end_aggregate(arr);
    current_asmdata->list(al_typedconsts)
        .concatlist(tcb->get_final_asmlist(label, arr, sec_rodata_norel, label->getname(), const_align(8)));
    // Stored after the data has been made; from now on equal texts take the label from here.
    entry->data = label;
  }
  emit_tai(tai_const::create_sym(static_cast<TAsmSymbol*>(entry->data)), charpointertype);
}

// Installs the low-level builder and its aggregate state as a pair. They belong together, because
// the low-level builder casts the states to tlowlevelaggregateinformation without a check.
void aasmcnst_initialization() {
  CTAI_TYPEDCONSTBUILDER = typedconstbuilderclass<ttai_lowleveltypedconstbuilder>();
  ttai_typedconstbuilder::CAGGREGATEINFORMATION =
      [](tdef* def, ttypedconstkind kind) -> std::unique_ptr<taggregateinformation> {
    return std::make_unique<tlowlevelaggregateinformation>(def, kind);
  };
}

// Back to the state before initialisation; a builder can open aggregates again after another
// aasmcnst_initialization.
void aasmcnst_finalization() {
  aasmcnstclasses = taasmcnstclasses{};
  ttai_typedconstbuilder::CAGGREGATEINFORMATION = nullptr;
}

}  // namespace zrk
