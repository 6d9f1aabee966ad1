// Module start-up tables, the main routine and its stubs, and the implicit
// code of routine bodies.
//
// The run-time library walks tables that the compiler lays out in the
// program's data before the main block runs: INITFINAL (the unit
// initialisation and finalisation routines), the thread-variable lists,
// the wide-string and resource-string initialisation lists, the resource
// location and the memory sizes.  The module driver calls the table
// writers once per module after its routines are generated; for a program
// also the tables of tables, which read the flags every unit set.
//
// Everything is reached through cnodeutils, bound at start-up and not
// rebound by any back end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"

namespace zrk {

class tnode;
class tblocknode;
class tstatementnode;
class tprocsym;
class tstaticvarsym;
class tsym;
class TSymtable;

// One module's routines for INITFINAL; the names are empty when the module
// has none.  With a routine definition set, the definition is used
// instead of the name.
struct tinitfinalentry {
  std::string initfunc;
  std::string finifunc;
  tprocdef* initpd = nullptr;
  tprocdef* finipd = nullptr;
  tmodule* module = nullptr;
};
using tinitfinallist = std::vector<tinitfinalentry>;

class tnodeutils : public TObject {
 public:
  // --- implicit code of routine bodies
  // The statements that set a variable to a known state / release it.
  virtual std::unique_ptr<tnode> initialize_data_node(std::unique_ptr<tnode> p, bool force) const;
  virtual std::unique_ptr<tnode> finalize_data_node(std::unique_ptr<tnode> p) const;
  // `Fail` in a constructor: the instance is released (a class's through
  // FreeInstance, an object's by the run-time library when the constructor
  // made it), self becomes nil and the constructor ends.
  virtual std::unique_ptr<tnode> call_fail_node(tprocdef* pd) const;
  // Calls of the class constructors (or destructors) of the module's types.
  virtual void append_struct_initfinis(tmodule* u, tproctypeoption initfini, tstatementnode*& stat) const;
  // Whether a unit or program needs an initialisation / finalisation
  // routine even when nothing else asks for one; never on these targets.
  virtual bool force_init() const { return false; }
  virtual bool force_final() const { return false; }
  virtual std::unique_ptr<tnode> wrap_proc_body(tprocdef* pd, std::unique_ptr<tnode> code) const;
  // Trashing of locals (-gt): the parameters and locals a routine must
  // set before it reads them get a fixed pattern at its start, so that a
  // read before the first write shows.
  virtual bool check_insert_trashing(tprocdef* pd) const;
  virtual bool trashable_sym(const tsym* sym) const;
  // Appends the statements that trash the variable (node is a load of sym).
  virtual void maybe_trash_variable(tstatementnode*& stat, const tsym* sym,
                                    std::unique_ptr<tnode> node) const;
  virtual void trash_small(tstatementnode*& stat, std::unique_ptr<tnode> target,
                           std::unique_ptr<tnode> value) const;
  virtual void trash_large(tstatementnode*& stat, std::unique_ptr<tnode> target, std::unique_ptr<tnode> size,
                           int64_t trashvalue) const;
  // Uninitialised storage of a static variable and its data block.
  virtual void insertbsssym(TAsmList& list, tstaticvarsym* sym, int64_t size, int32_t varalign,
                            tasmsymtype symtype) const;
  virtual void insertbssdata(tstaticvarsym* sym) const;

  // --- the main routine and its stubs
  virtual tprocdef* create_main_procdef(const std::string& name, tproctypeoption potype, tprocsym* ps) const;
  virtual void add_main_procdef_paras(tprocdef* pd) const;

  // --- per-module tables
  virtual void insertruntimeinits(const std::string& prefix, TLinkedList& items, tmoduleflag flag) const;
  virtual void insertthreadvars() const;
  virtual void insertwideinits() const;
  virtual void insertresstrinits() const;
  virtual void insertobjectinfo() const {}
  virtual void registerusedasmsym(TAsmSymbol* /*sym*/, tdef* /*def*/, bool /*local*/) const {}
  virtual void registermoduleinitfunction(tprocdef* pd) const;
  virtual void registermodulefinifunction(tprocdef* pd) const;
  virtual void generateobjcimageinfo() const;

  // --- the tables of tables of a program, library or package
  virtual void insert_init_final_table(const tinitfinallist& entries) const;
  virtual void insertruntimeinitstablestable(const std::string& prefix, const std::string& tablename,
                                             tmoduleflag flag) const;
  virtual void insertthreadvartablestable() const;
  virtual void insertwideinitstablestable() const;
  virtual void insertresstrtablestable() const;
  virtual void insertresourcetablestable() const;
  virtual void insertresourceinfo(bool hasresources) const;
  virtual void insertmemorysizes() const;

  // The entries of every used unit (in initialisation order) and of the
  // module being compiled that has an initialisation or finalisation.
  std::unique_ptr<tinitfinallist> get_init_final_list() const;
  // Internal error 2017051901 for a nil list.
  void release_init_final_list(std::unique_ptr<tinitfinallist> list) const;
  void insertinitfinaltable() const;

  // The implicit initialisation / finalisation statements of a routine.
  void procdef_block_add_implicit_initialize_nodes(tprocdef* pd, tstatementnode*& stat) const;
  void procdef_block_add_implicit_finalize_nodes(tprocdef* pd, tstatementnode*& stat) const;
  std::unique_ptr<tnode> maybe_insert_trashing(tprocdef* pd, std::unique_ptr<tnode> code) const;

  // Symbol-table walks, one symbol at a time.
  void sym_maybe_initialize(tsym* sym, tstatementnode*& stat) const;
  void local_varsyms_finalize(tsym* sym, tstatementnode*& stat) const;
  void static_syms_finalize(tsym* sym, tstatementnode*& stat) const;
  void sym_maybe_finalize(tstatementnode*& stat, tsym* sym) const;
  void initialize_filerecs(tsym* sym, tstatementnode*& stat) const;
  void finalize_filerecs(tsym* sym, tstatementnode*& stat) const;
};

// The class every caller goes through, bound by the start-up row
// "module tables".
struct tngenutilstate {
  const tnodeutils* cnodeutils = nullptr;
};
extern tngenutilstate ngenutilstate;
inline const tnodeutils*& cnodeutils = ngenutilstate.cnodeutils;

// Registers the name of the module's initialisation / finalisation routine
// with the export table.  Installed by the module road; the default does
// nothing.
using tsetinitnameproc = void (*)(TAsmList& list, const std::string& name);
void def_setinitname(TAsmList& list, const std::string& name);
extern tsetinitnameproc do_setinitname;
extern tsetinitnameproc do_setfininame;

void ngenutil_initialization();
void ngenutil_finalization();

}  // namespace zrk
