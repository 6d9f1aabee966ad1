// The expression reader: the operator levels, operands (factors) and what
// follows them, identifiers by symbol kind, calls and their arguments,
// members, type references and the built-in routines with their own
// argument syntax.  Every node is type-checked as soon as it is built,
// because the next operator's meaning depends on the operand's type.
#pragma once

#include <cstdint>
#include <string>

#include "core/constexp.h"
#include "core/globtype.h"
#include "nodes/node.h"
#include "nodes/ncal.h"
#include "scanner/tokens.h"

namespace zrk {

class tdef;
class tsym;
class tprocsym;
class tprocvardef;
class tabstractrecorddef;
class TSymtable;

enum texprflag : uint8_t {
  exf_allow_equal = 0,       // `=` is the equality operator
  exf_types_only = 1,        // identifiers are looked up among types only
  exf_specialized_name = 2,  // the generic's `specialize` was already read
  exf_attribute_name = 3
};
using texprflags = tset<texprflag, 1>;

inline constexpr texprflags allow_equal{exf_allow_equal};

// One expression at the level (higher binds tighter); factornode, when
// given, is the leftmost operand already read.
tnodeptr parse_operator_level(toperator_precedence level, texprflags flags, tnodeptr factornode);
// A whole expression, type-checked.
tnodeptr comp_expr(texprflags flags);
// An expression with at most one of := .. += -= *= /= after it.
tnodeptr expr(bool dotypecheck);
// An operand with its postfix operators (never none: an error node stands in).
tnodeptr factor(bool getaddr, texprflags flags);

// Constant expressions read for their value (error 03203 and 0 or "").
Tconstexprint get_intconst();
std::string get_stringconst();

// The argument list up to (not including) end_token, last argument first.
tnodeptr parse_paras(bool colon_args, bool named_args, ttoken end_token);
// `string` or `string[n]`.
void string_dec(tdef*& def, bool allow_typedef);

// What may follow an operand: ^, [..], .member, call arguments.  True when
// the node was built or changed here.
bool parse_postfix_chain(tnodeptr& p, bool& again, bool getaddr);
// Skips postfix operators after an error.
void skip_postfix_chain();

// The node a member symbol of structdef becomes, with node as instance.
void do_member_read(tabstractrecorddef* structdef, bool getaddr, tsym* sym, tnodeptr& p, bool& again,
                    tcallnodeflags callflags, std::unique_ptr<TObject> speccontext = nullptr);
// After `:=` with a routine variable on the left: in the classic modes a
// call without arguments there stands for the routine's address.
void convert_call_to_procvar_load(tprocvardef* procvardef, tnodeptr& p);
// A call of the routine symbol (or its address with getaddr); a
// specialisation context names the type arguments of generic routines.
void build_routine_reference(tprocsym* sym, TSymtable* st, tabstractrecorddef* inherited_def, bool getaddr,
                             bool& again, tnodeptr& p, tcallnodeflags callflags,
                             std::unique_ptr<TObject> speccontext = nullptr);
// A type used in an expression: a typecast, a static member, or a type node.
tnodeptr build_type_reference(tdef* def, bool getaddr, bool& again, tsym* typesym, bool typeonly);
// The rest of a specialisation written in an expression (Delphi mode) and
// what follows it: node names the generic (a specialise node), firsttype
// is the first type argument when the `<` and it were read already.
tnodeptr specialize_in_expression(tnodeptr node, const tfileposinfo& pos, tdef* firsttype, tsym* gensym,
                                  const tfileposinfo& firstpos);
// A call of a built-in routine, read with its own argument syntax; the
// current token is the one after the routine's name.
tnodeptr parse_system_routine_call(int32_t number);

}  // namespace zrk
