// Exports: the exported-item record, the export generator of the selected
// target and the registries from which the target units bind theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/systems.h"

namespace zrk {

class tsym;
class tprocdef;
class TAsmList;

// Bits of texported_item::export_options.
enum texportoption : uint8_t { export_resident = 1, export_by_index = 2, export_by_name = 3 };
using texportoptions = tset<texportoption, 1>;

class texported_item : public TLinkedListItem {
 public:
  tsym* export_sym = nullptr;
  int32_t export_index = -1;
  std::string export_name;
  texportoptions export_options;
  bool export_is_var = false;
};

// The export generator.  The base supports no exports: each of its
// operations reports 09019, once per run.
class texportlib : public TObject {
 public:
  virtual void preparelib(const std::string& s);
  virtual void exportprocedure(std::unique_ptr<texported_item> hp);
  virtual void exportvar(std::unique_ptr<texported_item> hp);
  virtual void generatelib();
  virtual void setinitname(TAsmList* list, const std::string& s);
  virtual void setfininame(TAsmList* list, const std::string& s);
  // The names the linker is to export, when the generator collects them.
  virtual TCmdStrList* exported_names() { return nullptr; }
  // Whether an item of that export name was collected (the writers of
  // records a library exports bind their symbols global).
  virtual bool exports_name(const std::string& /*name*/) const { return false; }
  // The assembler name of the library's own JNI_OnLoad routine, which the
  // Android linker script hands to the run-time library; empty elsewhere.
  virtual std::string jni_onload_routine() const { return {}; }

  // Error 09019 unless reported already.
  void notsupported();
  // Error 03008 unless duplicates are ignored.
  void duplicatesymbol(const std::string& s);
  // Into list, kept sorted by name (bytes compared, letter case counts); a
  // name that is there already is reported and the item dropped.
  void insert_by_name(TLinkedList& list, std::unique_ptr<texported_item> hp);

  bool unsupported_reported = false;
  bool ignore_duplicates = false;
  std::string init_name;
  std::string fini_name;
};

// The exports of a Unix-like target.  The items are kept sorted by name
// (bytes compared, letter case counts); once the module's code exists,
// every exported routine gets a global symbol of its export name, and the
// names go to exportednames for the linker's export list.
class texportlibunix : public texportlib {
 public:
  void preparelib(const std::string& s) override;
  // Error 03163 for an index; a name exported twice is reported and
  // dropped.
  void exportprocedure(std::unique_ptr<texported_item> hp) override;
  void exportvar(std::unique_ptr<texported_item> hp) override;
  // A wrapper of the export name for each exported routine none of whose
  // definitions carries that name already; error 03247 for a variable
  // exported under another name than its assembler name.
  void generatelib() override;
  TCmdStrList* exported_names() override { return &exportednames; }
  bool exports_name(const std::string& name) const override;

  TLinkedList exported_items;
  // Newest first: the reverse of the export list.
  TCmdStrList exportednames{false};
};

// Linux: the library's finalisation routine is kept alive through a
// section the linker script keeps.
class texportliblinux : public texportlibunix {
 public:
  void setfininame(TAsmList* list, const std::string& s) override;
};

// Android: as Linux, but a routine exported as "JNI_OnLoad" is not exported
// itself; the library exports a JNI_OnLoad of its own that continues in
// the run-time library's proxy, which calls the routine.
class texportlibandroid : public texportliblinux {
 public:
  void exportprocedure(std::unique_ptr<texported_item> hp) override;
  void generatelib() override;
  std::string jni_onload_routine() const override { return jni_routine; }

  std::string jni_routine;
  tprocdef* jni_def = nullptr;
};

// Darwin and iOS: the library's initialisation and finalisation routines go
// into the Mach-O initialiser and terminator lists, which dyld runs.
class texportlibdarwin : public texportlibunix {
 public:
  void setinitname(TAsmList* list, const std::string& s) override;
  void setfininame(TAsmList* list, const std::string& s) override;
};

// Windows on Arm: every export gets an ordinal (the index given, else the
// lowest free one) and the library's .edata section is written from them:
// the export directory, the DLL name, the address, name pointer and
// ordinal tables and the names, which the PE linker makes the image's
// export directory of.
class TExportLibWin : public texportlib {
 public:
  void preparelib(const std::string& s) override;
  // Error 03010 for an index below 1 or above 65535: the export is dropped.
  void exportprocedure(std::unique_ptr<texported_item> hp) override;
  void exportvar(std::unique_ptr<texported_item> hp) override;
  // Error 03009 for an index given twice, and then no .edata at all.
  void generatelib() override;
  // Into exported_items, kept sorted by name (bytes compared); a name that
  // is there already is reported and the item dropped.
  void exportfromlist(std::unique_ptr<texported_item> hp);

  // Exports given an index, and those given none in the order they came.
  std::vector<std::unique_ptr<texported_item>> indexedlist;
  std::vector<std::unique_ptr<texported_item>> nonindexedlist;
  // The exports numbered; in index order once .edata is written.
  TLinkedList exported_items;

 private:
  // Numbers the exports and moves them into exported_items; false after
  // an index given twice.
  bool number_exports();
  // Writes .edata into al_exports; exported_items is then in index order.
  void write_edata();
  void order_by_index();
};

using texportlibclass = std::unique_ptr<texportlib> (*)();

// Binds a target's export generator class.
void registerexport(tsystem t, texportlibclass c);
// The generator of the run: the class registered for the target, else the
// base.
extern std::unique_ptr<texportlib> exportlib;

void initexport();
void doneexport();

// Hand one exported routine or variable (none for a bare name) to the
// generator.
void exportprocsym(tsym* sym, const std::string& s, int32_t index, texportoptions options);
void exportvarsym(tsym* sym, const std::string& s, int32_t index, texportoptions options);
void exportname(const std::string& s, texportoptions options);
// A routine definition under its mangled name and every other alias name;
// each routine definition of a routine symbol so.
void exportallprocdefnames(tsym* sym, tprocdef* pd, texportoptions options);
void exportallprocsymnames(tsym* sym, texportoptions options);

// Start-up: the export classes of the targets.
void export_initialization();

}  // namespace zrk
