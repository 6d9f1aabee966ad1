#include "modules/cresstr.h"

#include <algorithm>

#include "core/cutils.h"
#include "modules/fmodule.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

TResourceStringItem::TResourceStringItem(tconstsym* asym) : rs_sym(asym) {
  rs_name = lower(asym->owner->name + "." + asym->getname());
  if (rs_name.size() > 255) rs_name.resize(255);
  rs_length = asym->value.len;
  const std::vector<uint8_t>& bytes = asym->value.valueptr;
  rs_value.assign(bytes.begin(),
                  bytes.begin() + std::min<size_t>(bytes.size(), static_cast<size_t>(rs_length)));
  rs_hash = calchash(rs_value);
}

uint32_t TResourceStringItem::calchash(const std::vector<uint8_t>& value) {
  uint32_t h = 0;
  for (uint8_t b : value) {
    h = (h << 4) + b;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h == 0 ? 0xFFFFFFFFu : h;
}

void Tresourcestrings::register_table(const TSymtable& st) {
  for (const tsym* csym : items<tsym>(st.symlist())) {
    auto* sym = const_cast<tsym*>(csym);
    if (sym->typ == constsym && static_cast<tconstsym*>(sym)->consttyp == constresourcestring)
      rs_list.concat(new TResourceStringItem(static_cast<tconstsym*>(sym)));
  }
}

void Tresourcestrings::registerresourcestrings() {
  if (current_module->interface_table) register_table(*current_module->interface_table);
  if (current_module->implementation_table) register_table(*current_module->implementation_table);
}

void generateresourcestrings() {
  TSymtable* intf = current_module->interface_table.get();
  TSymtable* impl = current_module->implementation_table.get();
  if (intf) symtablestack->push(intf);
  if (impl) symtablestack->push(impl);
  Tresourcestrings rs;
  rs.registerresourcestrings();
  // The table for the run-time library (al_resourcestrings) and the
  // ".rsj" file are completed with metadata work.
  if (!rs.rs_list.empty()) current_module->module_flags |= 1u << modflag_resourcestrings;
  if (impl) symtablestack->pop(impl);
  if (intf) symtablestack->pop(intf);
}

}  // namespace zrk
