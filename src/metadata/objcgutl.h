// The Objective-C run-time data of a module: pooled name strings, the
// selector reference slots, and the classes, categories and protocols it
// implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"

namespace zrk {

class TSymtable;
class TAsmLabel;
class TAsmList;
class TAsmSymbol;
class TJXObjectList;
struct THashSetItem;
class tdef;
class tobjectdef;
class tprocdef;

// The label of the module's one copy of a zero-terminated name string in
// the pool of that kind, written into a section of that kind on first use;
// def gets the string's type (length + 1 characters).
TAsmLabel* objcpoolstring(const char* name, int32_t len, tconstpooltype pool, tasmsectiontype section,
                          tdef*& def);
TAsmLabel* objcpoolstring(const std::string& name, tconstpooltype pool, tasmsectiontype section, tdef*& def);

// Completes an entry of a reference pool keyed by a name: the pooled name
// string and, once, a pointer slot to it whose label becomes the entry's
// data.
void objcfinishstringrefpoolentry(THashSetItem* entry, tconstpooltype stringpool, tasmsectiontype refsection,
                                  tasmsectiontype stringsection);

// Completes an entry of the class-reference pool: once, a pointer slot
// holding the address of the class's record, whose label becomes the
// entry's data.
void objcfinishclassrefnfpoolentry(THashSetItem* entry, tobjectdef* def);
// The label of the module's class reference slot of an Objective-C class.
TAsmLabel* objcclassrefslot(tobjectdef* def);

// Writes the Objective-C metadata of one module: classes, categories and
// the protocols they adopt, then the module's class and category lists.
// The records of the run time come from the subclass bound to
// cobjcrttiwriter.
class tobjcrttiwriter {
 public:
  explicit tobjcrttiwriter(uint8_t abi) : abi_(abi) {}
  virtual ~tobjcrttiwriter() = default;

  virtual void gen_objc_protocol(TAsmList& list, tobjectdef* protocol, TAsmSymbol*& sym) = 0;
  virtual void gen_objc_category_sections(TAsmList& list, tobjectdef* cat, TAsmSymbol*& sym, tdef*& def) = 0;
  virtual void gen_objc_classes_sections(TAsmList& list, tobjectdef* cls, TAsmSymbol*& sym, tdef*& def) = 0;
  virtual void gen_objc_info_sections(TAsmList& list) = 0;

  // The method list of one kind of the methods d declares itself.
  void gen_objc_methods(TAsmList& list, tobjectdef* d, TAsmSymbol*& sym, bool classmethods, bool iscategory);

  // A protocol's method list: names and encodings, no implementations.
  void gen_objc_cat_methods(TAsmList& list, const std::vector<tprocdef*>& procs, tasmsectiontype section,
                            const std::string& secname, TAsmLabel*& label);

  void gen_objc_protocol_elements(TAsmList& list, tobjectdef* p, TAsmLabel*& reqinst, TAsmLabel*& optinst,
                                  TAsmLabel*& reqcls, TAsmLabel*& optcls);

  // Writes every adopted protocol not written yet, then the list of them.
  void gen_objc_protocol_list(TAsmList& list, TJXObjectList* intfs, TAsmLabel*& label);

  void gen_objc_rtti_sections(TAsmList& list, TSymtable* st);

 protected:
  uint8_t abi_;
  std::vector<tobjectdef*> classdefs;  // not owned
  std::vector<tobjectdef*> catdefs;    // not owned
  TAsmSymbol* emptycache = nullptr;
};

// Creates the metadata writer of a module.
using TObjcRTTIWriterClass = std::unique_ptr<tobjcrttiwriter> (*)();

template <class W>
constexpr TObjcRTTIWriterClass objcrttiwriterclass() {
  return []() -> std::unique_ptr<tobjcrttiwriter> { return std::make_unique<W>(); };
}

// The writer class, bound by the start-up row "objective-c metadata".
struct tobjcgutlstate {
  TObjcRTTIWriterClass cobjcrttiwriter = nullptr;
};
extern tobjcgutlstate objcgutlstate;
inline TObjcRTTIWriterClass& cobjcrttiwriter = objcgutlstate.cobjcrttiwriter;

// Called once per module after its routines are generated (a program
// passes no global table): checks the Objective-C types the tables
// declare and writes the metadata of the classes they implement.
void maybegenerateobjectivecimageinfo(TSymtable* globalst, TSymtable* localst);

void objcgutl_initialization();
void objcgutl_finalization();

}  // namespace zrk
