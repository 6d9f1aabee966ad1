// Routine heads: the name, the parameter list, the result type, the
// directives, and the merge with an earlier (forward or interface)
// declaration of the same routine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/globtype.h"

namespace zrk {

class tabstractrecorddef;
class tabstractprocdef;
class tprocdef;
class tprocsym;
class tsym;
class tstoreddef;
class TSymtable;
class TJXHashObjectList;

// Where a directive may stand: a caller passes the flags of the place
// being read, a row of the directive table those of the places where the
// directive is allowed.
enum tpdflag : uint8_t {
  pd_body = 0,         // a body may follow (a directive without it removes it)
  pd_implementation,   // in the implementation part of a unit or a program
  pd_interface,        // in the interface part of a unit
  pd_object,           // in an object or class body; only for methods
  pd_record,           // in a record body; only for methods
  pd_procvar,          // the type of a routine variable
  pd_notobject,        // no directive inside an object or class body
  pd_notrecord,        // no directive inside a record body
  pd_notobjintf,       // ignored on methods of interfaces
  pd_unused,           // set in no row
  pd_dispinterface,    // allowed on methods of dispatch interfaces
  pd_cppclass,         // allowed in C++ class bodies despite pd_notobject
  pd_objcclass,        // allowed on Objective-C class methods
  pd_objcprotocol,     // allowed on Objective-C protocol methods
  pd_nothelper,        // ignored on methods of helpers
  pd_javaclass,        // allowed in Java class bodies
  pd_javainterface     // allowed in Java interface bodies
};
using tpdflags = tset<tpdflag, 4>;

// Reads the routine keyword and the head up to and including its ';'.
tprocdef* parse_proc_dec(bool isclassmethod, tabstractrecorddef* astruct, bool isgeneric);
// The name and the parameters after the routine keyword; false after an
// error in the name (a definition is made in any case).  isgeneric: the
// word `generic` came first.  With genericdef the head of a specialisation
// of that generic routine is read from its replayed tokens, without a
// name; generictypelist holds the arguments by parameter name.
bool parse_proc_head(tabstractrecorddef* astruct, uint8_t potype, tprocdef*& pd, bool isgeneric = false,
                     tprocdef* genericdef = nullptr, TJXHashObjectList* generictypelist = nullptr);
// The result type after the parameter list (per routine kind) and the
// `;` or the directive that follows.
void parse_proc_dec_finish(tprocdef* pd, bool isclassmethod, tabstractrecorddef* astruct);
// The member tables a method sees, outermost first: those of the types
// its structure is declared in, then its ancestors' and its own.
std::vector<TSymtable*> nested_hierarchy_tables(tabstractrecorddef* st);

// While a routine head is read: the tables of the structure of a method
// implemented outside its body, the generic (or specialisation) it
// belongs to, and the routine's own parameter table with its type
// parameters.
class tgenericheadscope {
 public:
  tgenericheadscope() = default;
  ~tgenericheadscope();
  tgenericheadscope(const tgenericheadscope&) = delete;
  tgenericheadscope& operator=(const tgenericheadscope&) = delete;
  void push(tprocdef* pd);

 private:
  std::vector<TSymtable*> tables_;
  bool struct_set_ = false;
  tabstractrecorddef* saved_struct_ = nullptr;
  bool generic_set_ = false;
  tstoreddef* saved_genericdef_ = nullptr;
  tstoreddef* saved_specializedef_ = nullptr;
  bool saved_parse_generic_ = false;
};
// `( ... )` of a routine head or routine type.
void parse_parameter_dec(tabstractprocdef* pd);
// Whether the current identifier is a directive that may be read here
// (with isprocvar: one allowed on routine-variable types).
bool check_proc_directive(bool isprocvar);
// The directives after a head or a routine type (forward, overload,
// external, calling conventions, ...); pdflags loses pd_body after a
// directive that leaves no body.
void parse_proc_directives(tabstractprocdef* pd, tpdflags& pdflags);
// The directives of the routine-variable type of a variable, field,
// parameter or type symbol.
void parse_var_proc_directives(tsym* sym);
// A method of a structure declared in another module (not a
// specialisation): it cannot be implemented here.
bool is_method_of_other_module(const tprocdef* pd);
// Merges the definition with an earlier declaration of the same routine;
// true when one was found (pd then is the earlier definition).
bool proc_add_definition(tprocdef*& pd);
// The assembler name an external routine is imported under.
std::string proc_get_importname(tprocdef* pd);
// The assembler name of the routine.
void proc_set_mangledname(tprocdef* pd);

}  // namespace zrk
