// The debug-information writer base and the registry of formats.
//
// TDebugInfo decides, for every format, which definitions and symbols are
// written, that each is written once and in which order; a format writer
// overrides the per-kind operations.  TDebugInfo itself writes nothing: it
// is the writer of the format NONE, the one selected by default.
#pragma once

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cclasses.h"
#include "core/systems.h"

namespace zrk {

class TAsmList;
class TSymtable;
class tdef;
class tsym;
class tmodule;
class tparalist;
class tprocdef;

// How far a definition's entry has come during one module's output.
enum tdefdbgstatus : uint8_t { dbg_state_unused = 0, dbg_state_used, dbg_state_writing, dbg_state_written };

class TDebugInfo : public TObject {
 public:
  TDebugInfo() = default;

  // --- per-kind operations: nothing here
  virtual void beforeappenddef(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void afterappenddef(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_ord(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_float(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_file(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_enum(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_array(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_record(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_object(TAsmList& /*list*/, tdef* /*def*/) {}
  // A class reference is described as the pointer-to-VMT type.
  virtual void appenddef_classref(TAsmList& list, tdef* def);
  virtual void appenddef_pointer(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_string(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_procvar(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_variant(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_set(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_formal(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appenddef_undefined(TAsmList& /*list*/, tdef* /*def*/) {}
  virtual void appendprocdef(TAsmList& /*list*/, tprocdef* /*def*/) {}
  virtual void beforeappendsym(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void afterappendsym(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_staticvar(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_paravar(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_localvar(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_fieldvar(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_unit(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_const(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_type(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_label(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_absolute(TAsmList& /*list*/, tsym* /*sym*/) {}
  virtual void appendsym_property(TAsmList& /*list*/, tsym* /*sym*/) {}

  // --- what the rest of the compiler calls
  virtual void inserttypeinfo() {}
  virtual void insertmoduleinfo() {}
  virtual void insertlineinfo(TAsmList& /*list*/) {}
  virtual void referencesections(TAsmList& /*list*/) {}

  // Writes a definition / symbol once (internal errors 200601281 and
  // 200601242 for kinds without an operation).
  void appenddef(TAsmList& list, tdef* def);
  void appendsym(TAsmList& list, tsym* sym);
  // Marks a definition as referenced: it is written by the next pass.
  void markused(tdef* def);
  void write_remaining_defs_to_write(TAsmList& list);
  void write_symtable_defs(TAsmList& list, TSymtable* st);
  void write_symtable_syms(TAsmList& list, TSymtable* st);
  void write_symtable_parasyms(TAsmList& list, tparalist& paras);
  void write_symtable_procdefs(TAsmList& list, TSymtable* st);
  void reset_unit_type_info();
  void write_used_unit_type_info(TAsmList& list, tmodule* module);

  tdefdbgstatus debugstate(const tdef* def) const;
  bool debugwritten(const tsym* sym) const { return written_syms_.count(sym) != 0; }

  // Definitions given their labels during this module's output, in the
  // order of first reference, and those referenced but not yet written.
  std::vector<tdef*> labelled_defs;
  std::vector<tdef*> defs_to_write;

 private:
  void dispatch_def(TAsmList& list, tdef* def);
  void dispatch_sym(TAsmList& list, tsym* sym);

  std::unordered_map<const tdef*, tdefdbgstatus> def_states_;
  std::unordered_set<const tsym*> written_syms_;
};

// Creates the writer of a debug format.
using TDebugInfoClass = std::unique_ptr<TDebugInfo> (*)();

template <class W>
constexpr TDebugInfoClass debuginfoclass() {
  return []() -> std::unique_ptr<TDebugInfo> { return std::make_unique<W>(); };
}

// Writer class per format number, parallel to dbginfos.
extern std::array<TDebugInfoClass, tdbg_count> CDebugInfo;

// The debug-information writer of the current module (not owned).
extern TDebugInfo* current_debuginfo;

// Stores a copy of the record in dbginfos and the class in CDebugInfo; a
// taken slot prints a warning line on standard output and is overwritten.
void registerdebuginfo(const tdbginfo& info, TDebugInfoClass cls);

// Creates the module's writer of the selected format target_dbg (fatal
// when the format has no writer); with ascurrent it also becomes
// current_debuginfo (internal error 2012032101 when one is current).
void initdebuginfo(tmodule* module, bool ascurrent);
// Frees the module's writer; wascurrent tells whether it was current.
void donedebuginfo(tmodule* module, bool& wascurrent);
// The writer of the module being compiled, or nil before it has one.
TDebugInfo* module_debuginfo();

// Unit initialisation: registers the format NONE.
void dbgbase_initialization();

}  // namespace zrk
