// Type checks on nodes that the node passes and the parser share: the
// candidate list of a call or an operator use with its collection of
// overloads, their rating and the choice of the best one; the checks
// whether an operator may be or is overloaded and the replacement of an
// operator node by the call of its user operator; the checks whether a
// node may be written, passed by reference, used as a loop counter or have
// its address taken; the usage state of variables with the reports of
// uninitialised reads and the marks that keep variables out of registers;
// the size-mismatch check of stores and the default-value test of types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/globtype.h"
#include "nodes/node.h"
#include "scanner/tokens.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defcmp.h"

namespace zrk {

class tdef;
class tprocsym;
class tprocdef;
class tprocvardef;
class tcallparanode;
class tabstractrecorddef;
class TSymtable;

// ---------------------------------------------------------------------------
// Variable usage state

// The usage states under the names the type rules use (the symbol layer
// keeps them in tvarstate).
inline constexpr tvarstate vu_none = vs_none;
inline constexpr tvarstate vu_declared = vs_declared;
inline constexpr tvarstate vu_initialised = vs_initialised;
inline constexpr tvarstate vu_read = vs_read;
// Read where an uninitialised read is not reported.
inline constexpr tvarstate vu_read_nowarn = vs_read_not_warned;
// Referred to without its value being needed.
inline constexpr tvarstate vu_referred = vs_referred_not_inited;
inline constexpr tvarstate vu_written = vs_written;
inline constexpr tvarstate vu_readwritten = vs_readwritten;

enum tvarstateflag : uint8_t {
  vuf_needs_value = 0,        // the use needs the value
  vuf_as_hint = 1,            // an uninitialised read is a hint, not a warning
  vuf_string_result_hint = 2  // keep the hint for a function result of a string type
};
using tvarstateflags = tset<tvarstateflag, 1>;

enum tregableinfoflag : uint8_t {
  rgi_addr_regable = 0,    // a parameter may still live in an address register
  rgi_addr_taken = 1,      // the address escapes
  rgi_different_scope = 2  // used from a nested routine
};
using tregableinfoflags = tset<tregableinfoflag, 1>;

// Records how the node uses the variable it denotes and reports reads of
// the current routine's locals and result that may not be initialised.
void set_varstate(tnode* p, tvarstate newstate, tvarstateflags varstateflags);
// The uninitialised-read message for (warning, local, managed), at pos.
void uninitializedvariablemessage(const tfileposinfo& pos, bool warning, bool local, bool managed,
                                  const std::string& name);
// Marks the indexing under subscripts, dereferences and conversions: its
// string is made unique before it is written.
void set_unique(tnode* p);
// Keeps the variables whose address escapes out of registers.
void make_not_regable(tnode* p, tregableinfoflags how);
// A routine converted to a routine variable (procdef: the routine's type).
bool is_proc2procvar_load(const tnode* p, tprocdef*& realprocdef);
// A load of a function result that could also mean a call of the function.
bool is_ambiguous_funcret_load(const tnode* p, tprocdef*& owningprocdef);
// Error 04030 when a nested routine is assigned to a routine variable
// (unless nested routine variables are allowed).
void test_local_to_procvar(tprocvardef* from, tdef* to);

// ---------------------------------------------------------------------------
// Assignability

enum tvalidforflag : uint8_t {
  vf_property = 0,  // an assignment target: a property with a writer is accepted
  vf_void = 1,      // a node of the void type is accepted
  vf_const = 2,     // constants and read-only places are accepted
  vf_addr = 3,      // the address is taken
  vf_packed = 4,    // bit-packed fields and elements are accepted
  vf_range = 5      // an index that is a range (an array slice) is accepted
};
using tvalidforflags = tset<tvalidforflag, 1>;

// Whether the node may be used that way; with report the first reason why
// not is reported (code-generation messages).
bool valid_for_var(tnode* p, bool report);
bool valid_for_formal_var(tnode* p, bool report);
bool valid_for_formal_constref(tnode* p, bool report);
bool valid_for_formal_const(tnode* p, bool report);
bool valid_for_assignment(tnode* p, bool report);
bool valid_for_loopvar(tnode* p, bool report);
bool valid_for_addr(tnode* p, bool report);

// ---------------------------------------------------------------------------
// Call candidates

// How a formal parameter type ranks for a single variant argument.
enum tvariantmatch : uint8_t {
  vmk_incompatible = 0,
  vmk_char_int64,
  vmk_shortstring,
  vmk_ansistring,
  vmk_widestring,
  vmk_unicodestring,
  vmk_boolean_formal,
  vmk_extended,
  vmk_double,
  vmk_single,
  vmk_dword,
  vmk_longint,
  vmk_smallint,
  vmk_word,
  vmk_shortint,
  vmk_byte
};

// The rating of one candidate routine against the actual parameters.
struct tcandidate {
  std::unique_ptr<tcandidate> next;
  tprocdef* procdef = nullptr;  // the candidate routine
  int32_t badparaindex = 0;     // formal index of the parameter that did not fit
  int32_t lastparaindex = 0;    // formal index of the last parameter that gets an argument
  int32_t count_exact = 0;
  int32_t count_equal = 0;
  int32_t count_l1 = 0;
  int32_t count_l2 = 0;
  int32_t count_l3 = 0;
  int32_t count_l4 = 0;
  int32_t count_l5 = 0;
  int32_t count_l6 = 0;
  int32_t count_operator = 0;
  double distance = 0.0;  // ordinal distance; smaller is better
  bool invalid = false;
  bool invalid_saved = false;
  uint8_t badparanr = 0;  // 1-based number, from the first argument, of the argument that did not fit
};
using pcandidate = tcandidate*;

// The parser's specialisation of generic routines, installed with its
// hooks (none without the parser): a generic call candidate specialised for
// the arguments of a specialisation context (the error definition when
// they do not fit), and the routine chosen for a call, whose body a
// specialisation may still owe.
using tspecializecandidateproc = tdef* (*)(tprocdef* genericpd, TObject* context);
using tchosenspecializationproc = void (*)(tprocdef* pd);
extern tspecializecandidateproc specialize_call_candidate;
extern tchosenspecializationproc chosen_specialization;


// The candidates of one call or operator use: collected when made, then
// rated (get_information), chosen from (choose_best) and, for messages,
// listed or explained (find_wrong_para).  A call's type check makes the
// list; when candcount is not 0 it rates and chooses; more than one equally
// good is error 04057 followed by list(false), none is find_wrong_para
// followed by list(true).  Rating and choice report nothing themselves.
class tcallcandidates : public TObject {
 public:
  // The overloads of routinesym visible from routinesymtable that fit the
  // number of parameters of paralist (the chain starts at the last
  // argument; not owned).  Internal error 200411015 without a symbol.
  tcallcandidates(tprocsym* routinesym, TSymtable* routinesymtable, tcallparanode* paralist,
                  bool skipvisibility, bool usedefaults, bool objcid, bool unitqualified, bool withhelpers,
                  bool inheritedcall, TObject* specctx);
  // The operator routines for optoken that take exactly the parameters.
  static std::unique_ptr<tcallcandidates> create_operator(ttoken optoken, tcallparanode* paralist);
  ~tcallcandidates() override;

  // Hint 05039 for every candidate (all) or every valid one.
  void list(bool all);
  // Rates every candidate parameter by parameter.
  void get_information();
  // The number of candidates that remain equally good, the best in bestpd.
  int32_t choose_best(tprocdef*& bestpd, bool singlevariant);
  // Reports why the first candidate does not fit its argument.
  void find_wrong_para();

  pcandidate first() const { return candlist.get(); }

  tprocsym* routinesym = nullptr;
  TSymtable* routinesymtable = nullptr;
  ttoken optoken = tok_none;
  std::unique_ptr<tcandidate> candlist;  // the candidate added last first
  std::vector<tprocdef*> ignoredprocs;   // met with po_ignore_for_overload_resolution
  int32_t candcount = 0;
  tcallparanode* paralist = nullptr;
  int16_t paracount = 0;
  bool variantsallowed = false;

 private:
  struct operator_t {};
  tcallcandidates(operator_t, ttoken optoken, tcallparanode* paralist);

  struct tcollect;
  void create_candidate_list(bool skipvisibility, bool usedefaults, bool objcid, bool unitqualified,
                             bool withhelpers, bool inheritedcall, TObject* specctx);
  void collect_overloads_in_struct(tabstractrecorddef* structdef, tcollect& c, bool withhelpers);
  void collect_overloads_in_units(tcollect& c, bool objcid, bool unitqualified);
  bool process_procsym(tprocsym* sym, tcollect& c, bool inheritedcall, bool& has_overload);
  bool admitted(tprocdef* pd, bool skipvisibility, bool usedefaults,
                const tabstractrecorddef* visstruct) const;
  pcandidate proc_add(tprocdef* pd);
  void calc_distance(TSymtable* st, bool objcid);
  void rate_candidate(tcandidate& c, tcompare_defs_options cdoptions);
  int32_t compare_candidates(const tcandidate& a, const tcandidate& b, bool singlevariant) const;
  bool hides(const tcandidate& a, const tcandidate& b) const;
  bool choose_round(tprocdef*& bestpd, int32_t& cntpd, bool singlevariant);
  void drop_hidden();
};

// ---------------------------------------------------------------------------
// Operator overloading

enum toverload_check_flag : uint8_t {
  ovc_skip_overloadable_test = 0,  // do not ask whether the operand types allow overloading
  ovc_check_only = 1               // only tell whether an overload exists
};
using toverload_check_flags = tset<toverload_check_flag, 1>;

// The text of the first operator token of the node kind, else "<unknown>".
std::string node2opstr(tnodetype nt);
// The management operator of the token, else mop_none.
tmanagementoperator token2managementoperator(ttoken optoken);
// Whether the operand types are left to user operators rather than to a
// built-in rule (ld, rd the operand types, lt, rt their node kinds).
bool isbinaryoperatoroverloadable(tnodetype treetyp, tdef* ld, tnodetype lt, tdef* rd, tnodetype rt);
// Whether an operator declaration is acceptable for the token.
bool isoperatoracceptable(tprocdef* pf, ttoken optoken);
// Whether a user operator was found: the node is replaced by its call
// (without ovc_check_only), or by a nothing node after an error.
bool isunaryoverloaded(tnodeptr& t, toverload_check_flags ocf);
bool isbinaryoverloaded(tnodeptr& t, toverload_check_flags ocf);
// The same for a node that is checking itself (it is not freed): the
// replacement, when one is made, is put into repl.
bool isunaryoverloaded(tnode* t, toverload_check_flags ocf, tnodeptr& repl);
bool isbinaryoverloaded(tnode* t, toverload_check_flags ocf, tnodeptr& repl);
// The comparisons, and + and - while enumeration arithmetic is allowed.
bool allowenumop(tnodetype nt);

// ---------------------------------------------------------------------------
// Size mismatches and default values

// Warning 04048 (range checks on) or hint 04049 at pos when a store of the
// node's value into todef may lose data (only with -CO).
void check_ranges(const tfileposinfo& pos, tnode* source, tdef* destdef);
// Whether the type has a well-defined default (zero) value.
bool is_valid_for_default(tdef* def);

}  // namespace zrk
