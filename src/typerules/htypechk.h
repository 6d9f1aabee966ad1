// Operator overloading checks, assignability checks and the usage state of
// variables, as the node type checks ask for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/globtype.h"
#include "nodes/node.h"
#include "symbols/symsym.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Operator overloading

enum toverload_check_flag : uint8_t {
  ovc_skip_overloadable_test = 0,  // do not ask whether the operand types allow overloading
  ovc_check_only = 1               // only tell whether an overload exists
};
using toverload_check_flags = tset<toverload_check_flag, 1>;

// Whether a user operator applies to the operator node; without
// ovc_check_only the call of the chosen operator (or a nothing node after
// an error) is put in replacement, which takes the operands out of node.
bool isunaryoverloaded(tnode* node, toverload_check_flags flags, tnodeptr& replacement);
bool isbinaryoverloaded(tnode* node, toverload_check_flags flags, tnodeptr& replacement);
// The comparisons, and + and - while enumeration arithmetic is allowed.
bool allowenumop(tnodetype nt);
// The operator's source text ("<unknown>" for a kind without one).
std::string node2opstr(tnodetype nt);

// ---------------------------------------------------------------------------
// Assignability

// Whether the expression may be passed as a var parameter.
bool valid_for_var(tnode* p, bool report_errors);
// Whether the expression may be passed to an untyped var, const or
// constref parameter.
bool valid_for_formal_var(tnode* p, bool report_errors);
bool valid_for_formal_const(tnode* p, bool report_errors);
bool valid_for_formal_constref(tnode* p, bool report_errors);
// Whether the expression may be assigned to.
bool valid_for_assignment(tnode* p, bool report_errors);

// ---------------------------------------------------------------------------
// Variable usage state

enum tvarstateflag : uint8_t { vuf_needs_value = 0, vuf_as_hint, vuf_string_result_hint };
using tvarstateflags = tset<tvarstateflag, 1>;

// Notes the use of the variables the expression reads or writes.
void set_varstate(tnode* p, tvarstate newstate, tvarstateflags varstateflags);

enum tregableinfoflag : uint8_t { rgi_addr_regable = 0, rgi_addr_taken, rgi_different_scope };
using tregableinfoflags = tset<tregableinfoflag, 1>;

// Keeps the variables under the expression out of registers.
void make_not_regable(tnode* p, tregableinfoflags how);

// Marks the string under an indexing as to be made unique before a write.
void set_unique(tnode* p);

// Warns when a constant or a conversion of source may not fit destdef.
void check_ranges(const tfileposinfo& location, tnode* source, tdef* destdef);

// ---------------------------------------------------------------------------
// Overload choice

class tcallparanode;
class tabstractprocdef;
class tprocsym;

// The routines of a routine symbol (and of the symbols it hides) that can
// take a call's actual parameters, rated against them.
class tcallcandidates {
 public:
  tcallcandidates(tprocsym* sym, TSymtable* st, tnode* params, bool ignorevisibility, bool allowdefaultparas,
                  bool objcidcall, bool explicitunit, bool searchhelpers, bool anoninherited,
                  TObject* spezcontext);
  ~tcallcandidates();
  tcallcandidates(const tcallcandidates&) = delete;
  tcallcandidates& operator=(const tcallcandidates&) = delete;

  // The number of candidates.
  int32_t count() const;
  // Rates every candidate against the actual parameters.
  void get_information();
  // The number of equally best candidates; bestpd is the first of them.
  int32_t choose_best(tabstractprocdef*& bestpd, bool singlevariant);
  // Reports the candidates as hints (all, or only those that fit).
  void list(bool all);
  // Reports the first actual parameter that fits no candidate.
  void find_wrong_para();

 private:
  struct tcandidatesstate;
  std::unique_ptr<tcandidatesstate> state_;
};

}  // namespace zrk
