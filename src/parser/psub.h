// The road of a routine through the parser: its declaration, its body
// (declaration part and statement part), the checks at its end, and the
// compilation of its tree up to the hand-over to the code generator.  The
// module road calls read_interface_declarations, read_declarations and,
// for the main program and unit sections, tcgprocinfo::parse_body and
// generate_code_tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/globtype.h"
#include "nodes/node.h"

namespace zrk {

class tprocdef;
class tasmnode;

// The state of one routine from the parsing of its body until its tree is
// handed to the code generator.
class tcgprocinfo : public tprocinfo {
 public:
  tcgprocinfo(tcgprocinfo* aparent, tprocdef* pd);
  ~tcgprocinfo() override;

  // Reads the declaration part and the statement part of the body; the
  // tree becomes code.
  void parse_body();
  // Compiles this routine, then its nested routines in declaration order,
  // then frees the tree.
  void generate_code_tree();
  // The first pass, the entry and exit code and the hand-over.
  void generate_code();
  void resetprocdef();
  // Appends the tree with a title to "tree.log".
  void printproc(const std::string& title);
  // The routine's tables on the symbol-table stack while its body is read.
  void add_to_symtablestack();
  void remove_from_symtablestack();
  // Builds the complete routine tree around the body.
  void add_entry_exit_code();

  tcgprocinfo* parent = nullptr;
  std::vector<std::unique_ptr<tcgprocinfo>> nestedprocs;  // in declaration order
  tnodeptr code;
  tfileposinfo entrypos;
  tfileposinfo exitpos;
  tlocalswitches entryswitches;
  tlocalswitches exitswitches;
  // Places the code generator inserts code at (not owned: in code).
  tasmnode* entry_asmnode = nullptr;
  tasmnode* loadpara_asmnode = nullptr;
  tasmnode* exitlabel_asmnode = nullptr;
  tasmnode* stackcheck_asmnode = nullptr;
  tasmnode* init_asmnode = nullptr;
  bool final_asmnode_done = false;
};

// The class the routine states are made of (a back end binds its own).
struct tcgprocinfoclass {
  tcgprocinfo* (*create)(tcgprocinfo* parent, tprocdef* pd);
};
extern tcgprocinfoclass cprocinfo;

// The code generator's part of generate_code (none: the tree is checked
// and first-passed only).
using tgeneratecodeproc = void (*)(tcgprocinfo& pi);
extern tgeneratecodeproc do_generate_code;

// One routine declaration with its body, external import or forward
// declaration.
void read_proc(bool isclassmethod, tprocdef* usefwpd, bool isgeneric);
// Registers an external routine: an import of its library when it names one.
void import_external_proc(tprocdef* pd);
// The body of a routine whose head exists, as a top-level routine.
void read_proc_body(tprocdef* pd);
// The declaration part of a routine, program or unit implementation.
void read_declarations(bool islibrary);
// The interface part of a unit.
void read_interface_declarations();

}  // namespace zrk
