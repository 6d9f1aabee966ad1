// Generics: the parameter lists of generic declarations with their
// constraints, the names of generics and their specialisations, the check
// of a specialisation's arguments against the constraints, and the
// specialisation itself (reading the argument list, building an instance by
// replaying the generic's recorded tokens in the generic's own scope, and
// generating the bodies of specialised routines).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

class tdef;
class tstoreddef;
class tsym;
class tconstsym;
class ttypesym;
class tnode;
class TSymtable;
class TSymtablestack;

// The state of one specialisation between its two phases: the argument
// list read in phase 1, the names made of it, and the generic found.
class tspecializationcontext : public TObject {
 public:
  tspecializationcontext() = default;
  // Frees the constants made for constant arguments that no instance took.
  ~tspecializationcontext() override;
  tspecializationcontext(const tspecializationcontext&) = delete;
  tspecializationcontext& operator=(const tspecializationcontext&) = delete;

  // The type symbols of type arguments; constant symbols made for constant
  // arguments (not owned: they are inserted into the instance's tables).
  TJXObjectList arguments{false};
  std::vector<tfileposinfo> positions;
  // The arguments as shown in messages, separated by ",".
  std::string display_name;
  // The specialisation key: "$" and a piece per argument.
  std::string key;
  // The generic's name with "$" and the argument count.
  std::string generic_name;
  tsym* found_sym = nullptr;
  TSymtable* found_table = nullptr;
  // The constant symbols made for constant arguments.
  std::vector<tconstsym*> constants;
};

// What specialization_init saves and specialization_done gives back; a
// state left by an error that ends the compilation gives it back when it
// goes.
struct tspecializationstate {
  tspecializationstate() = default;
  ~tspecializationstate();
  tspecializationstate(const tspecializationstate&) = delete;
  tspecializationstate& operator=(const tspecializationstate&) = delete;

  TSymtablestack* saved_symtablestack = nullptr;
  std::unique_ptr<TJXHashObjectList> saved_helpers;
  std::unique_ptr<TJXHashObjectList> saved_dummies;
  std::unique_ptr<TSymtablestack> own_stack;
};

// --- brackets

// `<` before generic parameters or arguments: the less-than token, or the
// bracket the scanner gives in type context.
bool generic_open_follows();
void consume_generic_open();
bool try_consume_generic_open();
// `>` after them, in either form.
bool generic_close_follows();
void consume_generic_close();

// --- the generic state of a definition being declared

// Saves what a definition with its own table changes while its parts are
// read (the generic and specialisation being declared, whether a generic
// is parsed) and puts it back when the scope ends.
class tgenericdefscope {
 public:
  tgenericdefscope();
  ~tgenericdefscope();
  tgenericdefscope(const tgenericdefscope&) = delete;
  tgenericdefscope& operator=(const tgenericdefscope&) = delete;

  // Makes def the specialisation being generated (genericdef given) or the
  // generic being declared (list given), attaches the parameters or
  // arguments to it, and marks it generic inside a generic.  A structure
  // starts afresh (the outer generic and specialisation no longer
  // current) and is the generic being parsed when it is generic; an array
  // or routine type keeps the outer ones.
  void enter(tstoreddef* def, tstoreddef* genericdef, TJXHashObjectList* list, bool is_struct);

 private:
  tstoreddef* saved_genericdef_;
  tstoreddef* saved_specializedef_;
  bool saved_parse_generic_;
};

// --- parameters, names and constraints

// Reads the parameters of a generic up to (not including) the closing
// `>`: type parameters with their constraints (class, record, constructor,
// a class and interfaces) and `const` parameters with their types.  The
// list holds the parameter symbols under their names as written, in order
// (not owned).
std::unique_ptr<TJXHashObjectList> parse_generic_parameters(bool allowconstraints);
// Frees the parameter symbols of a list that were never inserted.
void free_generic_parameters(std::unique_ptr<TJXHashObjectList>& list);
// Attaches the parameters (or a specialisation's arguments) of list to def:
// def's generic counterpart becomes genericdef; the parameter symbols go
// into def's own table (array, record or object members, routine
// parameters).
void insert_generic_parameter_types(tstoreddef* def, tstoreddef* genericdef, TJXHashObjectList* list);
// Inside a generic record or class (or a specialisation of one) outside
// Delphi mode, the bare name (before the first "$") names the type being
// declared.
void maybe_insert_generic_rename_symbol(const std::string& name, TJXHashObjectList* list);
// The final name of a specialisation: the generic's name, "$crc" and the
// CRC-32 of the key in 8 upper-case hex digits, and the same for the
// owner hierarchy when there is one; at most 127 characters.
std::string generate_generic_name(const std::string& name, const std::string& key, const std::string& owner_hierarchy);
// The key piece of one type argument: "_$", the declaring module's number
// and "$$" and the type's unique id.  False when the type belongs to no
// module.
bool specialization_key_piece(tdef* def, std::string& piece);
// The display text of a type argument.
std::string generic_argument_display_name(tdef* def);
// Checks a specialisation's arguments (type symbols, or constant symbols)
// against the generic's parameters; each failure is reported at its
// argument's position.
bool check_generic_constraints(tstoreddef* genericdef, const TJXObjectList& arguments,
                               const std::vector<tfileposinfo>& positions);
// The constant symbol for a constant node given as an argument, with its
// display text.
tconstsym* make_generic_const_argument(tdef* def, tnode* node, std::string& text);
// Whether a constant argument of the type fits a constant parameter.
bool const_argument_fits(tdef* argtype, tdef* paratype, tsym* argument);

// --- specialisation

// Phase 1: reads the argument list (the opening bracket first unless
// parsedtype, an argument already read, is given) and finds the generic.
// genericdef is the generic the caller knows, or none; symname a name to
// look up instead of the generic's own.  The result is the generic found,
// or the error definition with no context.
tdef* generate_specialization_phase1(std::unique_ptr<tspecializationcontext>& context, tdef* genericdef,
                                     tdef* parsedtype, const std::string& symname, const tfileposinfo& parsedpos);
tdef* generate_specialization_phase1(std::unique_ptr<tspecializationcontext>& context, tdef* genericdef);
// Phase 2: checks the constraints, reuses an instance of the final name or
// builds one; the specialised type or routine definition, or the error
// definition.
tdef* generate_specialization_phase2(tspecializationcontext* context, tstoreddef* genericdef, bool parse_class_parent,
                                     const std::string& symname);
// The symbol-table stack of the generic's module (its used units, its
// global and static tables) replaces the current one.
void specialization_init(tstoreddef* genericdef, tspecializationstate& state);
void specialization_done(tspecializationstate& state);
// Generates the bodies of the current module's pending specialisations.
void generate_specialization_procs();
// The same at the end of a module, again while bodies specialise more.
void generate_all_specialization_procs();
// Queues a specialised routine or structure whose bodies are still to be
// generated.
void maybe_add_pending_specialization(tdef* def);
// The current module waits for the module of a generic it specialises.
void add_generic_module_dependency(tdef* def);

// Binds the specialisation of generic call candidates and the queueing of
// the specialised routines that calls choose (the type rules' hooks).
void install_generic_hooks();

}  // namespace zrk
