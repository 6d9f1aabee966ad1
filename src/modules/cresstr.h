// Resource strings: the resource-string constants of a module, collected
// when the module is finished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cclasses.h"

namespace zrk {

class tconstsym;
class TSymtable;

class TResourceStringItem : public TLinkedListItem {
 public:
  explicit TResourceStringItem(tconstsym* asym);
  // The ELF-style hash of the value; 0xFFFFFFFF for one that comes out 0.
  static uint32_t calchash(const std::vector<uint8_t>& value);

  tconstsym* rs_sym;
  // The owner table's name in lower case, a full stop, the symbol's name
  // in lower case (myunit.hello).
  std::string rs_name;
  std::vector<uint8_t> rs_value;
  int32_t rs_length = 0;
  uint32_t rs_hash = 0;
};

class Tresourcestrings : public TObject {
 public:
  // Every resource string of the current module's interface, then of its
  // implementation, in table order.
  void registerresourcestrings();
  void createresourcestringdata();
  void writersjfile();

  TLinkedList rs_list;

 private:
  void register_table(const TSymtable& st);
};

// Collects the current module's resource strings; a module that has any
// gets modflag_resourcestrings, its table for the run-time library in
// al_resourcestrings and its ".rsj" file next to the compiled unit.
void generateresourcestrings();


}  // namespace zrk
