// The token layer under the recursive-descent readers: expecting, trying
// and skipping tokens, identifiers qualified by unit names, hint
// directives, the unknown-identifier report, and the parser's context
// flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/globtype.h"
#include "core/settings.h"
#include "scanner/tokens.h"
#include "symbols/symtype.h"

namespace zrk {

class tsym;
class tprogramparasym;
class TSymtable;
class tprocvardef;
class tpointerdef;
class tobjectdef;

// The parser's flags of a run: in which context the expression being read
// stands.  Reset by assigning a fresh record (initparserstate).
struct tparserstate {
  bool afterassignment = false;     // a value is read (right of :=, whole expressions)
  bool in_args = false;             // call arguments are read
  bool named_args_allowed = false;  // `name := value` is an argument here
  bool found_arg_name = false;      // the expression reader met such a name
  bool got_addrn = false;           // the operand of @ is read
  tprocvardef* getprocvardef = nullptr;
  bool parse_only = false;          // heads without bodies (unit interfaces)
  bool parse_generic = false;
  ttoken optoken = tok_none;        // operator of the operator declaration being read
  tfileposinfo last_endtoken_filepos;
  // Depth of loops around the statement being read (break and continue).
  int32_t loop_depth = 0;
  // Pointers to forward types of the type section being read.
  std::vector<tpointerdef*> forward_pointers;
  // Classes and objects declared forward in the type section being read.
  std::vector<tobjectdef*> forward_objects;
  // Nesting depth of the variant branches of records being read.
  int32_t variant_level = 0;
};

extern tparserstate parserstate;

// What the parser keeps for the whole run, not saved and restored around
// the compilation of a used unit.  Reset by initparserstate.
struct tparserrunstate {
  // Calling conventions of directives this processor does not support:
  // reported once, StdCall from then on.
  tproccalloptions replaced_conventions;
};

extern tparserrunstate parserrunstate;

inline bool& afterassignment = parserstate.afterassignment;
inline bool& in_args = parserstate.in_args;
inline bool& named_args_allowed = parserstate.named_args_allowed;
inline bool& found_arg_name = parserstate.found_arg_name;
inline bool& got_addrn = parserstate.got_addrn;
inline tprocvardef*& getprocvardef = parserstate.getprocvardef;
inline bool& parse_only = parserstate.parse_only;
inline bool& parse_generic = parserstate.parse_generic;
inline ttoken& optoken = parserstate.optoken;
inline tfileposinfo& last_endtoken_filepos = parserstate.last_endtoken_filepos;

// A fresh record of the flags.
void initparserstate();

// The definition that owns a table (a record's, an object's, a routine's),
// or null.
inline tdef* owner_def_of(const TSymtable* st) { return cast_or_null<tdef>(st->owner_def); }
// The symbol of the table under the key, or null.
inline tsym* find_sym(const TSymtable* st, std::string_view key) { return cast_or_null<tsym>(st->find(key)); }

// Sets a flag for the lifetime of the object and restores it after.
template <class T>
class tsaved {
 public:
  tsaved(T& place, T value) : place_(place), old_(place) { place_ = value; }
  explicit tsaved(T& place) : place_(place), old_(place) {}
  ~tsaved() { place_ = old_; }
  tsaved(const tsaved&) = delete;
  tsaved& operator=(const tsaved&) = delete;

 private:
  T& place_;
  T old_;
};

// Whether the current token (or the keyword the identifier spells) is t.
bool token_is(ttoken t);

// Reads past the expected token; on a mismatch fatal 02003.
void consume(ttoken i);
// Reads past the token when it is current.
bool try_to_consume(ttoken i);
// Skips tokens up to (not past) the token; at the end of the file fatal.
void consume_all_until(ttoken atoken);
// Skips any number of ';'.
void consume_emptystats();

// Looks the current identifier up (unit-qualified names included) and
// consumes it; an unknown one is error 05000 and the error symbol.
bool consume_sym(tsym*& srsym, TSymtable*& srsymtable);
bool consume_sym_orgid(tsym*& srsym, TSymtable*& srsymtable, std::string& s);

enum tconsume_unitsym_flag : uint8_t { cuf_consume_id = 0, cuf_allow_specialize = 1, cuf_check_attr_suffix = 2 };
using tconsume_unitsym_flags = tset<tconsume_unitsym_flag, 1>;

// Handles `unit.name` (and namespaces): true when the identifier was such a
// qualifier, with srsym the symbol found behind it (or none).
bool try_consume_unitsym(tsym*& srsym, TSymtable*& srsymtable, ttoken& tokentoconsume,
                         tconsume_unitsym_flags flags, bool& is_specialize, const std::string& sympattern);
bool try_consume_unitsym_no_specialize(tsym*& srsym, TSymtable*& srsymtable, ttoken& tokentoconsume,
                                       tconsume_unitsym_flags flags, const std::string& sympattern);

// Reads hint directives (platform, deprecated 'msg', ...) into the options.
bool try_consume_hintdirective(tsymoptions& symopt, std::optional<std::string>& deprecatedmsg);

// Error 05000 for the name, and fatal 03162 when it is a keyword of the
// class modes used outside them.
void identifier_not_found(const std::string& s);
void identifier_not_found(const std::string& s, const tfileposinfo& filepos);
// A program parameter that no variable declaration took over: error 05000
// at its place in the program heading, once.
void program_parameter_not_declared(tprogramparasym* sym);

// Binds the parser's answers to the scanner's questions: the symbols of
// compile-time expressions ($IF with constants, SIZEOF, HIGH) and the
// name of the routine being compiled.
void install_parser_hooks();
// Puts the scanner's own answers back.
void uninstall_parser_hooks();

// Creates (or empties) the node-tree log "tree.log"; when it can't be
// created, says so and goes on.
void printnode_reset();

}  // namespace zrk
