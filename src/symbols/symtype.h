// Symbols and definitions: the base classes tsym and tdef with their
// options, ids and use counts, and the walk from a table to its unit table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/crefs.h"
#include "core/globtype.h"
#include "symbols/symbase.h"

namespace zrk {

// Symbol options with a meaning in the symbol layer (bit numbers).  Bits 0,
// 6, 13 and 15 belong to the parser and are kept as they are.
enum tsymoption : uint8_t {
  sp_static = 1,              // static member of a record or class
  sp_hint_deprecated = 2,
  sp_hint_platform = 3,
  sp_hint_library = 4,
  sp_hint_unimplemented = 5,
  sp_internal = 7,            // made by the compiler
  sp_implicitrename = 8,      // the identifier was replaced by the compiler
  sp_hint_experimental = 9,
  sp_generic_para = 10,       // parameter of a generic declaration
  sp_has_deprecated_msg = 11,
  sp_generic_dummy = 12,      // placeholder under which a generic is declared
  sp_generic_const = 14       // value of a constant generic parameter
};
using tsymoptions = tset<tsymoption, 2>;

// Definition options with a meaning in the symbol layer (bit numbers).
enum tdefoption : uint8_t {
  df_unique = 1,                  // declared as a distinct copy of another type
  df_generic = 2,
  df_specialization = 3,
  df_copied_def = 4,              // made by getcopy
  df_genconstraint = 5,           // has generic constraint data
  df_not_registered_no_free = 6,  // made for reuse, not yet registered
  df_internal_record = 8          // compiler-made internal record
};
using tdefoptions = tset<tdefoption, 2>;

// Definition states (bit numbers).
enum tdefstate : uint8_t {
  ds_rtti_table_used = 2,
  ds_init_table_used = 3,
  ds_rtti_table_written = 4,
  ds_init_table_written = 5
};
using tdefstates = tset<tdefstate, 1>;

// Ids of symbols and definitions: -2 new, -1 registered while no module was
// current, >= 0 the index in the current module's list; for definitions an
// id below -2 reserves slot -id-3 of that list.
constexpr int32_t id_new = -2;
constexpr int32_t id_no_module = -1;

class tsym : public TSymEntry {
 public:
  tsym(tsymtyp atyp, const std::string& aname);
  ~tsym() override;

  // Gives the symbol its id in the module being compiled.
  virtual void register_sym() = 0;

  bool registered() const { return symid >= id_no_module; }
  // One more reference; with the browser switch its position is recorded.
  void increfcount();
  void increfcountby(int32_t n) { refs += n; }

  int32_t symid = id_new;
  tfileposinfo fileinfo;  // of the declaration
  tvisibility visibility = vis_public;
  bool isdbgwritten = false;
  tsymoptions symoptions;
  int32_t refs = 0;
  std::unique_ptr<TRefLinkedList> reflist;  // created on first need
  std::optional<std::string> deprecatedmsg;
};

class tdef : public TDefEntry {
 public:
  explicit tdef(tdeftyp atyp) : TDefEntry(atyp) {}

  // Name of the kind of type, used when the type has no name of its own.
  virtual std::string gettypename() const;
  // Dotted names of the records and objects the definition is declared in.
  virtual std::string ownerhierarchyname() const;
  virtual int64_t size() const = 0;
  virtual int64_t packedbitsize() const { return size() * 8; }
  virtual int32_t alignment() const = 0;
  // The tables a definition owns, by selector 0..3; none in the base.
  virtual TSymtable* getsymtable(int32_t selector) const;
  // Gives the definition its id in the module being compiled.
  virtual void register_def() = 0;

  // The name of the type in messages.
  std::string Typename() const;
  bool registered() const { return defid >= id_no_module; }
  // The index in the module's definition list of a registered or reserved
  // definition; internal error 2015102502 for the others.
  int32_t deflist_index() const;

  int32_t defid = id_new;
  tsym* typesym = nullptr;  // the type symbol naming the definition
  tdefoptions defoptions;
  tdefstates defstates;
};

// The unit-level table (global, static or macro table) a table belongs to.
// Internal error 200602035 for a table kind that has none, 200602034 when
// the walk runs out of tables.
TSymtable* findunitsymtable(TSymtable* st);

}  // namespace zrk
