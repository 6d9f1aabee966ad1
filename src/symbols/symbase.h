// Base of the symbol layer: the kinds of symbols, definitions and tables,
// the entry numbers of their compiled-unit entries, hashed identifiers,
// the entry bases of symbols and definitions, symbol tables with their
// sharing count, and the stack of open tables through which names are
// resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

// Kind of a symbol; the comment names the class.
enum tsymtyp : uint8_t {
  abstractsym = 0,
  staticvarsym,    // tstaticvarsym
  localvarsym,     // tlocalvarsym
  paravarsym,      // tparavarsym
  fieldvarsym,     // tfieldvarsym
  typesym,         // ttypesym
  procsym,         // tprocsym
  unitsym,         // tunitsym
  constsym,        // tconstsym
  enumsym,         // tenumsym
  errorsym,        // terrorsym
  syssym,          // tsyssym
  labelsym,        // tlabelsym
  absolutevarsym,  // tabsolutevarsym
  propertysym,     // tpropertysym
  macrosym,        // tmacro
  namespacesym,    // tnamespacesym
  undefinedsym,    // a plain tstoredsym named "$undefinedsym"
  programparasym   // tprogramparasym
};
constexpr int tsymtyp_count = programparasym + 1;

// Names of the symbol kinds in messages ("Local $1 ... is not used").
extern const char* const symtypename[tsymtyp_count];

// Kind of a definition; the comment names the class.
enum tdeftyp : uint8_t {
  abstractdef = 0,
  arraydef,      // tarraydef
  recorddef,     // trecorddef
  pointerdef,    // tpointerdef
  orddef,        // torddef
  stringdef,     // tstringdef
  enumdef,       // tenumdef
  procdef,       // tprocdef
  objectdef,     // tobjectdef
  errordef,      // terrordef
  filedef,       // tfiledef
  formaldef,     // tformaldef
  setdef,        // tsetdef
  procvardef,    // tprocvardef
  floatdef,      // tfloatdef
  classrefdef,   // tclassrefdef
  forwarddef,    // tforwarddef
  variantdef,    // tvariantdef
  undefineddef   // tundefineddef
};
constexpr int tdeftyp_count = undefineddef + 1;

enum tvisibility : uint8_t {
  vis_hidden = 0,
  vis_strictprivate,
  vis_private,
  vis_strictprotected,
  vis_protected,
  vis_public,
  vis_published,
  vis_none
};

enum tsymtablekind : uint8_t {
  abstract_table = 0,
  global_table,          // a unit's interface
  static_table,          // a unit's implementation, or a program's only table
  object_table,          // members of an object, class, interface or helper
  record_table,          // members of a record (also a variant part being read)
  local_table,           // a routine's locals
  para_table,            // a routine's or routine type's parameters
  with_table,
  except_table,
  exported_macro_table,
  local_macro_table,
  enum_table,            // an enumeration type's values
  array_table            // definitions local to an array type
};

enum tsymtableoption : uint8_t {
  opt_has_helpers = 0,
  opt_has_generics = 1,
  opt_has_operators = 2,
  opt_needs_init_final = 3,
  opt_has_non_trivial_init = 4
};
using tsymtableoptions = tset<tsymtableoption, 1>;

// ---------------------------------------------------------------------------
// Entry numbers of symbols, definitions and tables in compiled-unit files.
// Each class closes its entry with its own number.

constexpr uint8_t ibtypesym = 20;
constexpr uint8_t ibprocsym = 21;
constexpr uint8_t ibstaticvarsym = 22;
constexpr uint8_t ibconstsym = 23;
constexpr uint8_t ibenumsym = 24;
// 25 has no class; a reader reports it as an invalid entry.
constexpr uint8_t ibabsolutevarsym = 26;
constexpr uint8_t ibpropertysym = 27;
constexpr uint8_t ibfieldvarsym = 28;
constexpr uint8_t ibunitsym = 29;
constexpr uint8_t iblabelsym = 30;
constexpr uint8_t ibsyssym = 31;
constexpr uint8_t ibnamespacesym = 32;
constexpr uint8_t iblocalvarsym = 33;
constexpr uint8_t ibparavarsym = 34;
constexpr uint8_t ibmacrosym = 35;

constexpr uint8_t iborddef = 40;
constexpr uint8_t ibpointerdef = 41;
constexpr uint8_t ibarraydef = 42;
constexpr uint8_t ibprocdef = 43;
constexpr uint8_t ibshortstringdef = 44;
constexpr uint8_t ibrecorddef = 45;
constexpr uint8_t ibfiledef = 46;
constexpr uint8_t ibformaldef = 47;
constexpr uint8_t ibobjectdef = 48;
constexpr uint8_t ibenumdef = 49;
constexpr uint8_t ibsetdef = 50;
constexpr uint8_t ibprocvardef = 51;
constexpr uint8_t ibfloatdef = 52;
constexpr uint8_t ibclassrefdef = 53;
constexpr uint8_t iblongstringdef = 54;
constexpr uint8_t ibansistringdef = 55;
constexpr uint8_t ibwidestringdef = 56;
constexpr uint8_t ibvariantdef = 57;
constexpr uint8_t ibundefineddef = 58;
constexpr uint8_t ibunicodestringdef = 59;

// Table markers.
constexpr uint8_t ibsymtableoptions = 91;
constexpr uint8_t ibrecsymtableoptions = 94;
constexpr uint8_t ibstartdefs = 248;
constexpr uint8_t ibenddefs = 249;
constexpr uint8_t ibstartsyms = 250;
constexpr uint8_t ibendsyms = 251;

// ---------------------------------------------------------------------------

// Longest identifier used in lookups: the scanner's longest name, which is
// also the longest key a table stores, so that every declared name is found.
constexpr size_t maxidlen = 255;

// An identifier with its hash, computed once for lookups through many tables.
class THashedIDString {
 public:
  // Marks the constructor that refers to the caller's text instead of
  // copying it.
  struct tborrowed {};

  THashedIDString() = default;
  // The identifier is copied.
  explicit THashedIDString(std::string_view s) { setid(s); }
  // The identifier is not copied: s must outlive the object (a lookup
  // with the caller's name).
  THashedIDString(std::string_view s, tborrowed) : id_(s.substr(0, maxidlen)), hash_(JXHash(id_)) {}
  THashedIDString(const THashedIDString& other) { *this = other; }
  THashedIDString& operator=(const THashedIDString& other);

  // Sets the identifier (cut to maxidlen characters, copied) and its hash.
  void setid(std::string_view s);
  std::string_view id() const { return id_; }
  uint32_t hash() const { return hash_; }

 private:
  std::string own_;     // the copied identifier
  std::string_view id_;  // own_, or the borrowed text
  uint32_t hash_ = JXHashSeed;
};

// The key under which a symbol of that name is kept in a table: a name that
// begins with '$' (a compiler-made name) without the '$' and with its case
// kept, any other name upper-cased.
std::string symbol_key(std::string_view realname);

class TSymtable;

// Base of every symbol: lives in the symbol list of its table under the
// key of its name as written.  The key and its hash come from the list
// (getname, gethash).
class TSymEntry : public TJXHashObject {
 public:
  TSymEntry(tsymtyp atyp, const std::string& arealname) : realname(arealname), typ(atyp) {}

  // The name as written; internal error 200611011 when none is set.
  const std::string& getrealname() const;
  // Replaces the name; an entry that is in a table is re-keyed there.
  void setrealname(const std::string& s);
  // Makes list the entry's owning list, adding the entry under key.
  void addtolist(TJXHashObjectList& list, std::string_view key);
  // The same with the key's hash (JXHash of key, not longer than maxidlen).
  void addtolist(TJXHashObjectList& list, std::string_view key, uint32_t hash);

  std::optional<std::string> realname;
  tsymtyp typ;
  TSymtable* owner = nullptr;
};

// Base of every definition: the fields that tables touch.
class TDefEntry : public TObject {
 public:
  explicit TDefEntry(tdeftyp atyp) : typ(atyp) {}

  tdeftyp typ;
  TSymtable* owner = nullptr;
};

// A symbol table: owns its symbols (hashed, in insertion order) and the
// definitions declared in its scope.  A table may be shared: getcopy hands
// out the same table with a higher count, and every holder releases it
// (release_symtable) when done; the last release frees it.
class TSymtable : public TObject {
 public:
  // name may be empty (no table name).
  explicit TSymtable(const std::string& aname);
  ~TSymtable() override;
  TSymtable(const TSymtable&) = delete;
  TSymtable& operator=(const TSymtable&) = delete;

  // --- virtual operations, in slot order
  // Frees the symbols, then detaches and frees the definitions.
  virtual void clear();
  // Whether the identifier is already taken here; the table kinds decide
  // what counts as a duplicate, report it and may change the identifier.
  // A table that renames the new symbol returns true.
  virtual bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym);
  // Takes the symbol over under the key of its name.  A duplicate is
  // inserted as well; a later lookup finds the newest entry of a key.
  virtual void insert(TSymEntry* sym, bool checkdup = true);
  // Removes and frees a symbol of this table.
  virtual void Delete(TSymEntry* sym);
  virtual TSymEntry* findwithhash(const THashedIDString& hashedid) const;
  // Takes the definition over.
  virtual void insertdef(TDefEntry* def);
  // Whether the table belongs to the module being compiled.
  virtual bool iscurrentunit() const;
  // The list that lookups search (a with table sees its type's list).
  virtual const TJXHashObjectList& symlist() const { return symbols; }

  // The same table, one more holder.
  TSymtable* getcopy();
  // Detaches, removes and frees a definition of this table.
  void deletedef(TDefEntry* def);
  // Looks a key up (no visibility check, no use counting).
  TSymEntry* find(std::string_view key) const;
  // Sets an option here and in the enclosing tables (through the owning
  // definitions) up to the first one that has it already.
  void includeoption(tsymtableoption opt);

  std::string name;      // upper case; empty for a table without a name
  std::string realname;  // as given
  TJXObjectList defs{true};
  TJXHashObjectList symbols{true};
  // The definition whose members the table holds (none for unit, exception
  // and macro tables).
  TDefEntry* owner_def = nullptr;
  int32_t module_id = 0;
  // Holders of the table; 1 at creation.
  int16_t ref_count = 1;
  tvisibility default_visibility = vis_public;
  // Set by the parser while it reads the optional part of a protocol.
  bool currently_optional = false;
  tsymtableoptions options;
  uint8_t level = 0;
  tsymtablekind kind = abstract_table;
};

// Releases one holder's share of a table: frees it when this was the last.
void release_symtable(TSymtable* st);

// Owner of a share of a table (the deleter releases instead of deleting).
template <class T>
struct symtable_release {
  void operator()(T* st) const { release_symtable(st); }
};
template <class T>
using tsymtableref = std::unique_ptr<T, symtable_release<T>>;

// One item of the table stack.
struct TSymtablestackitem {
  TSymtable* symtable = nullptr;
  std::unique_ptr<TSymtablestackitem> next;
};
using psymtablestackitem = TSymtablestackitem*;

// The stack of open tables, searched from the top (the innermost table).
// It never owns the tables.
class TSymtablestack : public TObject {
 public:
  TSymtablestack() = default;
  ~TSymtablestack() override;
  TSymtablestack(const TSymtablestack&) = delete;
  TSymtablestack& operator=(const TSymtablestack&) = delete;

  virtual void push(TSymtable* st);
  // Puts st right below the item of after, so that it is searched right
  // after that table.  Internal error 200601233 on an empty stack,
  // 201309171 when after is not on it.
  virtual void pushafter(TSymtable* st, TSymtable* after);
  // Internal error 200601231 on an empty stack, 200601232 when st is not on top.
  virtual void pop(TSymtable* st);
  // Internal error 2006012304 on an empty stack.
  TSymtable* top() const;
  // Drops all items (not the tables).
  void clear();
  // A new plain stack of the items from the bottom up to and including the
  // one of st (the whole stack when st is not on it).
  std::unique_ptr<TSymtablestack> getcopyuntil(TSymtable* st) const;
  // The top item; follow next to walk the stack.
  psymtablestackitem stack() const { return stack_.get(); }

 private:
  std::unique_ptr<TSymtablestackitem> stack_;
};

}  // namespace zrk
