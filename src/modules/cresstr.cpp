/*
 * Collects the resource-string constants of the current module and writes them in two forms: typed
 * records in an assembler list and a JSON text file beside the unit. generateresourcestrings
 * drives the work: registration fills rs_list from the symbol tables, then the record writer and
 * the file writer walk that same list, so both outputs keep one order. Name, bytes and hash are
 * fixed when an item is built. The current module and its assembler data must be set beforehand.
 */
#include "modules/cresstr.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/psystem.h"

namespace zrk {

TResourceStringItem::TResourceStringItem(tconstsym* asym) : rs_sym(asym) {
  rs_name = lower(asym->owner->name + "." + asym->getname());
  if (rs_name.size() > 255) rs_name.resize(255);
  rs_length = asym->value.len;
  const std::vector<uint8_t>& bytes = asym->value.valueptr;
  // Copies the smaller of the stored byte count and the declared length: surplus bytes are
  // dropped, and a short buffer is not read past its end. The hash below needs rs_value filled
  // first.
  rs_value.assign(bytes.begin(),
                  bytes.begin() + std::min<size_t>(bytes.size(), static_cast<size_t>(rs_length)));
  rs_hash = calchash(rs_value);
}

uint32_t TResourceStringItem::calchash(const std::vector<uint8_t>& value) {
  uint32_t h = 0;
  for (uint8_t b : value) {
    // Each byte is added after a shift by four bits: for "Hi", 0x48 becomes 0x480 + 0x69 = 0x4E9.
    // Bits that reach the top four positions are folded into bits 4 to 7 and then cleared, so the
    // next shift loses nothing.
    h = (h << 4) + b;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  // An empty value also arrives here with 0. The opening record of the table is written with hash
  // 0, so no string shares that hash.
  return h == 0 ? 0xFFFFFFFFu : h;
}

void Tresourcestrings::register_table(const TSymtable& st) {
  for (const tsym* csym : items<tsym>(st.symlist())) {
    auto* sym = const_cast<tsym*>(csym);
    if (auto* cs = dyn_cast<tconstsym>(sym); cs && cs->consttyp == constresourcestring)
      rs_list.concat(new TResourceStringItem(cs));
  }
}

void Tresourcestrings::registerresourcestrings() {
  if (current_module->interface_table) register_table(*current_module->interface_table);
  if (current_module->implementation_table) register_table(*current_module->implementation_table);
}

namespace {

const ttcasmlistoptions table_start{tco_vectorized_dead_strip_start, tco_register_asmsym, tco_indirect};
const ttcasmlistoptions table_item{tco_vectorized_dead_strip_item, tco_indirect};
const ttcasmlistoptions table_end{tco_vectorized_dead_strip_end, tco_register_asmsym, tco_indirect};

// An ansistring constant of text in the current ansistring code page, as
// internal data of tcb into al_const.
tasmlabofs ansistring_const(ttai_typedconstbuilder& tcb, const std::string& text) {
  return tcb.emit_ansistring_const(&current_asmdata->list(al_const), text.data(),
                                   static_cast<int64_t>(text.size()), getansistringcodepage());
}

void emit_string_ref(ttai_typedconstbuilder& tcb, const tasmlabofs* chars) {
  // A null chars still writes a nil pointer typed as an ansistring, so the record keeps all its
  // fields.
  if (chars)
    tcb.emit_string_offset(*chars, 0, st_ansistring, false, nullptr);
  else
    tcb.emit_tai(tai_const::create_nil_dataptr(), cansistringtype);
}

// One record of the table: name, current value, default value, hash.
void emit_record(ttai_typedconstbuilder& tcb, trecorddef* rec, const tasmlabofs& name, const tasmlabofs* value,
                 uint32_t hash) {
  tcb.maybe_begin_aggregate(rec);
  emit_string_ref(tcb, &name);
  // The current and the default value refer to the same constant, so the table starts with both
  // equal.
  emit_string_ref(tcb, value);
  emit_string_ref(tcb, value);
  tcb.emit_ord_const(hash, u32inttype);
  tcb.maybe_end_aggregate(rec);
}

// The value as a JSON string: the source bytes as UTF-16 units, escaped.
std::string json_value(const std::vector<uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  tcompilerwidestring units;
  const uint16_t cp = currentsourcecodepage();
  // Bytes that do not decode in the source code page stand for the units
  // of the same value, so that nothing of the value is lost.
  if (!(cp == cp_utf8 || cpavailable(cp)) || !ascii2unicode(text, cp, units)) {
    // Starts again from an empty string so that no units of the failed strict attempt stay in
    // front of the second result.
    units = tcompilerwidestring{};
    ascii2unicode(text, cp, units, false);
  }
  std::string out;
  for (int64_t i = 0; i < units.length(); ++i) {
    const auto u = static_cast<uint16_t>(units.data()[i]);
    switch (u) {
      case 8: out += "\\b"; continue;
      case 9: out += "\\t"; continue;
      case 10: out += "\\n"; continue;
      case 12: out += "\\f"; continue;
      case 13: out += "\\r"; continue;
      case '"':
      case '/':
      case '\\':
        out += '\\';
        out += static_cast<char>(u);
        continue;
      default: break;
    }
    if (u < 32 || u >= 128) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
      out += buf;
    } else {
      out += static_cast<char>(u);
    }
  }
  return out;
}

}  // namespace

void Tresourcestrings::createresourcestringdata() {
  trecorddef* rec = resourcestring_recorddef();
  TSymtable* impl = current_module->implementation_table.get();
  TAsmList& consts = current_asmdata->list(al_const);
  TAsmList& tables = current_asmdata->list(al_resourcestrings);
  {
    auto tcb = CTAI_TYPEDCONSTBUILDER(table_start);
    emit_record(*tcb, rec, ansistring_const(*tcb, impl->name), nullptr, 0);
    tables.concatlist(tcb->get_final_asmlist_vectorized_dead_strip(rec, "RESSTR", "", impl, 8));
  }
  for (auto* item : items<TResourceStringItem>(rs_list)) {
    auto tcb = CTAI_TYPEDCONSTBUILDER(table_item);
    tasmlabofs value;
    // An empty string gets no constant of its own; the null passed to emit_record below turns both
    // value fields into nil.
    if (item->rs_length > 0)
      value = ansistring_const(*tcb, std::string(item->rs_value.begin(), item->rs_value.end()));
    consts.concat(tai_align_abstract::create_zeros(8));
    const tasmlabofs name = ansistring_const(*tcb, item->rs_name);
    emit_record(*tcb, rec, name, item->rs_length > 0 ? &value : nullptr, item->rs_hash);
    tables.concatlist(tcb->get_final_asmlist_vectorized_dead_strip(rec, "RESSTR", item->rs_sym->getname(),
                                                                   item->rs_sym->owner, 8));
  }
  {
    auto tcb = CTAI_TYPEDCONSTBUILDER(table_end);
    // No field is emitted between begin and end, so this last piece adds no string record and only
    // closes the table.
    tcb->begin_anonymous_record("$emptyrec", init_settings.packrecords, 8, static_cast<int8_t>(target_info.alignment.record_min));
    trecorddef* empty = tcb->end_anonymous_record();
    tables.concatlist(tcb->get_final_asmlist_vectorized_dead_strip(empty, "RESSTR", "", impl, 8));
  }
}

void Tresourcestrings::writersjfile() {
  std::string name = changefileext(current_module->unit_file, ".rsj");
  if (name.size() > 255) name.resize(255);
  message1(general_i_writingresourcestring, extractfilename(name));
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out) {
    message1(general_e_writingresourcestring, name);
    return;
  }
  const std::string lineend = source_info.line_end.empty() ? std::string("\n") : source_info.line_end;
  out << "{\"version\":1,\"strings\":[" << lineend;
  for (auto* item : items<TResourceStringItem>(rs_list)) {
    // A string myunit.hello with the value "Hi" gives hash 1257, sourcebytes 72,105 and value Hi.
    // The bytes are cast to unsigned below because a uint8_t would be printed as a character.
    out << "{\"hash\":" << item->rs_hash << ",\"name\":\"" << item->rs_name << "\",\"sourcebytes\":[";
    for (size_t i = 0; i < item->rs_value.size(); ++i) {
      if (i) out << ',';
      out << static_cast<unsigned>(item->rs_value[i]);
    }
    out << "],\"value\":\"" << json_value(item->rs_value) << "\"}";
    if (item->next) out << ',';
    out << lineend;
  }
  out << "]}" << lineend;
  // Closing flushes what the stream still buffers, so a failed write may show only afterwards; the
  // test has to follow the close. Unlike a failed open, which is reported and returns, this
  // failure throws.
  out.close();
  if (!out) throw EInOutError("Error while writing file " + name, 101);
}

void generateresourcestrings() {
  TSymtable* intf = current_module->interface_table.get();
  TSymtable* impl = current_module->implementation_table.get();
  if (intf) symtablestack->push(intf);
  if (impl) symtablestack->push(impl);
  Tresourcestrings rs;
  rs.registerresourcestrings();
  if (!rs.rs_list.empty()) {
    current_module->module_flags |= 1u << modflag_resourcestrings;
    rs.createresourcestringdata();
    rs.writersjfile();
  }
  // The tables leave the stack in the reverse of the order in which they were pushed.
  if (impl) symtablestack->pop(impl);
  if (intf) symtablestack->pop(intf);
}

}  // namespace zrk
