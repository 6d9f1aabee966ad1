// The state of a routine being compiled (`current_procinfo`): its
// definition, code and local-data lists, frame register, exit, break and
// continue labels, argument-area sizes, the flags the tree passes and the
// code generator collect, and the tree of nested routines.
//
// Three levels: tprocinfo (here), tcgprocinfo (the routine driver's level;
// the parser's part of a routine's compile adds the node tree, parse_body
// and generate_code to it) and tcpuprocinfo (codegen/cpupi.h, AArch64).
// States are made only through the class reference cprocinfo, which the
// AArch64 start-up binds to tcpuprocinfo:
//
//   tprocinfo* pi = cprocinfo.create(parent);
//
// A state whose parent is an ordinary or nested routine (parameter table
// level 2 or more) is put into the parent's nested_routines, which owns it;
// the outermost state belongs to the driver, which frees the whole tree
// with destroy_tree.  A routine nested in the main program level (1) joins
// its parent only through force_nested.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "codegen/cgbase.h"
#include "core/carena.h"
#include "core/cclasses.h"
#include "core/globtype.h"
#include "core/settings.h"
#include "nodes/node.h"

namespace zrk {

class TAsmLabel;
class tai;
class tprocdef;
class tasmnode;
class tsym;
class tlabelsym;
class tdef;
class tabstractrecorddef;
enum tproctypeoption : uint8_t;

// Facts about a routine (bit numbers of the 32-bit flag set).  The code
// generator sets and reads the ones with a comment; the others belong to
// the tree passes and the symbol layer.
enum tprocinfoflag : uint8_t {
  pi_has_assembler_block = 0,        // the routine contains an assembler block
  pi_do_call = 1,                    // a short-string or variant value parameter was copied
  pi_uses_exceptions = 2,            // try-except or try-finally; read by the epilogue
  pi_uses_static_symtable = 3,       // it uses symbols of its unit's implementation table
  pi_needs_implicit_finally = 4,     // a managed parameter or temporary is finalised
  pi_has_implicit_finally = 5,       // the driver wrapped the body in a try-finally; read by the epilogue
  pi_uses_explicit_exceptions = 6,   // try-except or an explicit try-finally (not only implicit frames)
  pi_is_recursive = 7,               // the body calls the routine itself
  pi_has_saved_regs = 13,            // the saved-register area exists
  pi_has_interproclabel = 15,        // it defines a label declared at another level
  // Set by the Windows prologue (the epilogue then writes the scope table
  // and .seh_endproc), or before it by an unwind directive of a pure
  // assembler routine, which supplies its own: the prologue adds no
  // .seh_endprologue.
  pi_has_unwind_info = 16,
  pi_uses_open_array_heap_copy = 23, // an open-array value parameter is copied to the heap
  pi_dfa_available = 24,             // the tree carries the sets of the data-flow analysis
  pi_tree_optimised = 28,            // the tree optimisers have run on the body
  pi_has_deferred_empty_calls = 29   // calls of empty routines wait for drop_deferred_empty_calls
};
using tprocinfoflags = tset<tprocinfoflag, 4>;
// The flags of an inlined body that pass on to the routine it is inlined
// into.
inline constexpr tprocinfoflags inherited_inlining_flags{pi_do_call, pi_uses_exceptions, pi_uses_static_symtable,
                                                         pi_needs_implicit_finally, pi_uses_explicit_exceptions,
                                                         pi_uses_open_array_heap_copy};

class tprocinfo : public TLinkedListItem {
 public:
  // create: parent (or none); frame register x29, fresh exit and auxiliary
  // labels (when assembler data exists), empty code and local-data lists;
  // joins a parent that is a routine (level 2 or more).
  explicit tprocinfo(tprocinfo* aparent);
  // A state without a parent for pd (the symbol layer's lookups are tried
  // with one).
  explicit tprocinfo(tprocdef* pd);
  // Frees the nested states and the lists.
  ~tprocinfo() override;
  tprocinfo(const tprocinfo&) = delete;
  tprocinfo& operator=(const tprocinfo&) = delete;

  // --- virtual operations, in slot order after the constructor
  // The frame size; abstract here (run-time error 211), tcgprocinfo
  // supplies it.
  virtual int32_t calc_stackframe_size();
  // Sets the temporary allocator's first offset; nothing here.
  virtual void set_first_temp_offset() {}
  // Callee-side parameter locations; copies the routine's callee-side
  // stack argument size into incoming_args_size.
  virtual void generate_parameter_info();
  virtual void allocate_got_register(TAsmList& /*list*/) {}
  virtual void allocate_tls_register(TAsmList& /*list*/) {}
  virtual void init_framepointer() {}
  virtual void postprocess_code() {}
  virtual void set_eh_info() {}
  virtual void setup_eh() {}
  virtual void finish_eh() {}
  virtual void start_eh(TAsmList& /*list*/) {}
  virtual void end_eh(TAsmList& /*list*/) {}
  // Whether routines were read inside this one by the routine driver (it
  // keeps them in its own list); none here.
  virtual bool has_driver_nestedprocs() const { return false; }

  // --- the other operations
  // Frees the outermost state reached through parent, and so the whole
  // tree with this one.
  void destroy_tree();
  // Joins a parent of level 1 (the main program) too.
  void force_nested();
  // The most recently added nested state, or none.
  tprocinfo* get_first_nestedproc() const;
  bool has_nestedprocs() const;
  // The outermost ordinary routine (level 2) enclosing this one, or this.
  tprocinfo* get_normal_proc();
  void updatestackalignment(int32_t alignment);
  void allocate_push_parasize(int32_t size);
  // Record, without duplicates, a static variable or a routine that code
  // outside the routine refers to, and mark them exported from it.
  void add_local_ref_sym(tsym* sym);
  void add_local_ref_def(tprocdef* pd);
  void export_local_ref_syms();
  void export_local_ref_defs();
  // This nested routine reaches the frame of the enclosing one at level:
  // marks the parent-frame parameters and the enclosing routines on the
  // way (internal error 2020050302 for a routine that is not nested).
  void set_needs_parentfp(uint8_t parentfp_level);
  // The nesting level: the parameter table's level (0 without routine).
  uint8_t level() const;

  std::unique_ptr<TLinkedList> nested_routines;  // made on first use; owns the states
  int32_t stack_alignment = 0;
  tprocinfo* parent = nullptr;
  tprocdef* procdef = nullptr;
  tprocinfo* finalizer_state = nullptr;  // the split-out finally routine (not owned)
  // How far x29 lies above sp once the prologue ran, when the frame's
  // locals were rebased to x29 for the routines nested in it.
  int64_t frame_rebase_offset = 0;
  tfileposinfo entry_position;
  tfileposinfo exit_position;
  tlocalswitches entry_switches;
  tlocalswitches exit_switches;
  int64_t incoming_args_size = 0;
  int32_t temp_area_start = 0;
  tprocinfoflags flags;
  TRegister frame_register = REG_NONE;
  TRegister auxreg = REG_NONE;
  TAsmLabel* auxlabel = nullptr;
  treference register_save_ref;
  tai* prologue_end_item = nullptr;
  int32_t local_area_size = 0;
  bool frame_left_out = false;  // the prologue built no frame record (a leaf that needs none)
  TAsmLabel* break_label = nullptr;
  TAsmLabel* continue_label = nullptr;
  TAsmLabel* exit_label = nullptr;
  // The label before the routine's exit code that Exit(name) of a nested
  // routine (Mac Pascal) jumps to, made on first use; in the routine's
  // local table.
  tlabelsym* nestedexit_label = nullptr;
  std::unique_ptr<TAsmList> code_list;
  std::unique_ptr<TAsmList> local_data_list;
  // Where the routine's instructions and optimiser records come from while
  // its code is generated; given up when the code is done.
  TArenaPtr arena;
  int64_t max_outgoing_args_size = 0;
  int32_t estimated_temp_size = 0;
  // The nodes of the bodies inlined into the routine so far (their stored
  // sizes), against the routine's inlining budget.
  int64_t inlined_nodes = 0;
  bool fpu_check_pending = false;
  std::unique_ptr<TJXObjectList> local_ref_syms;  // made on first use, not owning
  std::unique_ptr<TJXObjectList> local_ref_defs;

 private:
  void addnestedproc(tprocinfo* child);
};

// The routine driver's level: the routine's node tree from the parsing of
// its body until the tree is handed to the code generator.  Its operations
// are the parser's routine compile (parser/psub.cpp); the back end's state
// (tcpuprocinfo) derives from it.
class tcgprocinfo : public tprocinfo {
 public:
  using tprocinfo::tprocinfo;
  ~tcgprocinfo() override;
  // The end of the temporary area (tg), aligned to the largest alignment
  // of locals.
  int32_t calc_stackframe_size() override;
  bool has_driver_nestedprocs() const override { return !nestedprocs.empty() || released_nestedprocs > 0; }

  // Reads the declaration part and the statement part of the body; the
  // tree becomes code.
  void parse_body();
  // Compiles this routine, then its nested routines in declaration order,
  // then frees the tree.
  void generate_code_tree();
  // The first pass, the entry and exit code and the hand-over.
  void generate_code();
  // The tree optimisations after the first pass (for loops into their
  // while form).
  void optimizenodetree();
  // The inline eligibility check: false (with note 03123 naming the
  // reason and hint 03124, and the definition marked so that its calls
  // stay calls) when the body cannot be copied into its callers; a
  // generic routine is refused silently.
  bool inlining_possible();
  // Stores a copy of the type-checked body with the routine's flags as
  // the definition's inlining information.
  void createinlineinfo();
  // Automatic inlining of small routines (AUTOINLINE).
  void maybe_autoinline();
  void resetprocdef();
  // Appends the tree with a title to "tree.log".
  void printproc(const std::string& title);
  // The routine's tables on the symbol-table stack while its body is read.
  void add_to_symtablestack();
  void remove_from_symtablestack();
  // Builds the complete routine tree around the body.
  void add_entry_exit_code();
  // The state of a routine split out of this one (a finally block the
  // unwinder runs): made through cprocinfo as a nested state of this one,
  // also when this is the main program, with a new outline definition
  // (create_outline_procdef); it begins where entry begins and ends at the
  // current position.
  tcgprocinfo* create_for_outlining(const std::string& basesymname, tabstractrecorddef* astruct,
                                    tproctypeoption potype, tdef* resultdef, const tnode* entry);
  tcgprocinfo* parent_state() const { return static_cast<tcgprocinfo*>(parent); }
  // The temporaries this split-out routine's tree uses but does not
  // create (its parent's), each once, with their flags as they are now:
  // called while the parent's code reaches the split-out block (internal
  // error 2020040601 on a second call).
  void store_tempflags();
  // Put the recorded flags in force for the split-out routine's code, and
  // the parent's back afterwards (internal errors 2020040602, 2020040603
  // out of turn).  Parent temporaries addressed from sp are addressed
  // from the parent's frame (x29) meanwhile.
  void apply_tempflags();
  void reset_tempflags();

  // The routines read inside this one, in declaration order.  They are
  // made without joining nested_routines, so these are their owners.
  std::vector<std::unique_ptr<tcgprocinfo>> nestedprocs;
  // Routines read inside this one whose state went once their code was
  // made (they count as nested routines all the same).
  int32_t released_nestedprocs = 0;
  // Where the routine's nodes come from, from the reading of its body to
  // the freeing of its tree (declared before code: the tree goes first).
  TArenaPtr node_arena;
  tnodeptr code;
  // The data-flow analysis of the tree (optimize/optdfa.h), from its first
  // run until the tree goes.
  std::unique_ptr<TObject> dfabuilder;
  // The records of store_tempflags (made by it).
  std::unique_ptr<TObject> tempflags;
  // Places the code generator inserts code at (not owned: in code).
  tasmnode* entry_asmnode = nullptr;
  tasmnode* loadpara_asmnode = nullptr;
  tasmnode* exitlabel_asmnode = nullptr;
  tasmnode* stackcheck_asmnode = nullptr;
  tasmnode* init_asmnode = nullptr;
  bool final_asmnode_done = false;
  // While postprocess_code runs: code_item_bytes summed over the code
  // list's items by the walk just before it, or -1 when not known.
  int64_t code_bytes = -1;
};

// The class reference through which states are made; bound at start-up.
struct tprocinfoclass {
  tprocinfo* (*create)(tprocinfo* parent) = nullptr;
  template <class D>
  static constexpr tprocinfoclass class_of() {
    return {[](tprocinfo* parent) -> tprocinfo* { return new D(parent); }};
  }
};

// The routine being compiled (not owned), and the class reference.
struct tprocinfostate {
  tprocinfo* current_procinfo = nullptr;
  tprocinfoclass cprocinfo;
};
extern tprocinfostate procinfostate;
inline tprocinfo*& current_procinfo = procinfostate.current_procinfo;
inline tprocinfoclass& cprocinfo = procinfostate.cprocinfo;

}  // namespace zrk
