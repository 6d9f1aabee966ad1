// Operator overloading checks, assignability checks and the usage state of
// variables, as the node type checks ask for them.
#pragma once

#include <cstdint>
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

}  // namespace zrk
