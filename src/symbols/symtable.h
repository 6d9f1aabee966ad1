// Symbol tables of the compiler: the stored table base, the macro tables,
// the global table stacks, name lookup through the stack, the
// conditional-compilation macros and the start and end of the symbol layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/globtype.h"
#include "symbols/symbase.h"
#include "symbols/symsym.h"
#include "symbols/symtype.h"

namespace zrk {

class tmodule;

// A table whose contents can be stored in a compiled-unit file.
class tstoredsymtable : public TSymtable {
 public:
  // The table carries the current module's id (0, with a debug note, when
  // no module is current).
  explicit tstoredsymtable(const std::string& aname);

  // A symbol already under the key is reported as a duplicate (05002).
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
  void insert(TSymEntry* sym, bool checkdup = true) override;
  void Delete(TSymEntry* sym) override;

  // Registers every symbol, then every definition, in the current module.
  void register_children();

  // The init/final options reflect the current symbols.
  bool init_final_checked = false;
};

// A table of conditional-compilation macros: the module's own (local) or
// the one exported with a unit.
class tmacrosymtable : public tstoredsymtable {
 public:
  explicit tmacrosymtable(bool exported);
};

// Reports newsym (may be none) as a duplicate of earlier: warning 05095 when
// warn, else error 05002, then where earlier was declared (hint 05003); the
// identifier is made unique and newsym marked as renamed.
void duplicatesym(THashedIDString& hashedid, tsym* newsym, tsym* earlier, bool warn);

// The table stack of all name lookup and the stack of macro tables.  They
// are not owned here: the per-module compile routine installs fresh ones
// for each module and the module frees them when it is finished; the macro
// stack made by initsymtable is freed by donesymtable.
extern TSymtablestack* symtablestack;
extern TSymtablestack* macrosymtablestack;
// The macros defined before any module exists (command line, target set-up).
extern std::unique_ptr<tmacrosymtable> initialmacrosymtable;
// The system unit's interface table, once loaded (not owned).
extern TSymtable* systemunit;

// Creates the initial macro table and the macro stack holding it; frees
// them.  Both do nothing when the layer is already in that state.
void initsymtable();
void donesymtable();
// Unit initialisation: the target-switch parser defines its macros here.
void symtable_initialization();

// ---------------------------------------------------------------------------
// Name lookup.

enum tsymbol_search_flag : uint8_t {
  sf_by_option = 0,     // accept only symbols with a given symbol option
  sf_with_helpers = 1,  // in a class, also search its helpers
  sf_inherited = 2,     // search for an inherited member
  sf_no_use_count = 3   // do not count the symbol found as used
};
using TSYMBOL_SEARCH_FLAGS = tset<tsymbol_search_flag, 1>;

// The general search through symtablestack, from the top; s is the key
// (upper case for user identifiers).  On a hit returns true with the
// symbol and the table holding it, else false with both none.
bool searchsym(const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
bool searchsym_with_flags(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                          TSYMBOL_SEARCH_FLAGS flags);
bool searchsym_with_symoption(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                              tsymoption option);
// The module's interface table, then (for the current module only) its
// implementation table; s is the key as given.  A hit is counted.
bool searchsym_in_module(tmodule* pm, const std::string& s, tsym*& srsym, TSymtable*& srsymtable);

// Whether a use of a symbol is counted now.  Installed by the scanner,
// which counts nothing while it evaluates a preprocessor condition; the
// default counts every use.
using tcountsymuseproc = bool (*)();
extern tcountsymuseproc do_countsymuse;
// Counts a use of a symbol (and of a definition of it).
void addsymref(tsym* sym);
void addsymref(tsym* sym, tdef* def);

// ---------------------------------------------------------------------------
// Macros.

// The current module's local macro table first, then the tables of
// macrosymtablestack from the top; s is the upper-cased name.  None when
// absent.
tsym* search_macro(const std::string& s);
// Whether the macro exists and is defined; a found macro is marked used.
bool defined_macro(const std::string& s);

// Define, set, make a compile-time variable of, and undefine a macro of
// the upper-cased name.  A missing macro is created in the current
// module's local macro table, or in initialmacrosymtable with no module.
void def_system_macro(const std::string& name);
void set_system_macro(const std::string& name, const std::string& value);
void set_system_compvar(const std::string& name, const std::string& value);
void undef_system_macro(const std::string& name);

}  // namespace zrk
