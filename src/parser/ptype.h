// The type reader: type denoters (enumerations, subranges, arrays,
// records, pointers, strings), type references with forward types, and
// the completion of forward pointers at the end of a type section.
#pragma once

#include <cstdint>
#include <string>

#include "core/globtype.h"

namespace zrk {

class tdef;
class tstoreddef;
class ttypesym;
class TJXHashObjectList;
class trecorddef;

enum tsingletypeoption : uint8_t {
  stoIsForwardDef = 0,         // an unknown name is a forward type (pointers in type sections)
  stoAllowTypeDef = 1,         // `string[n]` and the like may define a type here
  stoAllowSpecialization = 2,  // `specialize` may follow
  stoParseClassParent = 3
};
using tsingletypeoptions = tset<tsingletypeoption, 1>;

// A type reference: a type name (unit-qualified), `string`, `string[n]`.
void single_type(tdef*& def, tsingletypeoptions options);
// After the name of a structure type def: the names of the types nested
// in it, Outer.Inner.Deeper, def becoming the innermost; false after an
// error (reported, def the error type).
bool read_nested_type_names(tdef*& def);
// One type denoter; newsym is the type symbol being declared (its name
// names records).  The result is never none (the error type stands in).
// genericdef is the generic whose specialisation is read (its recorded
// declaration replayed), genericlist the parameters of a generic being
// declared or, with genericdef, the arguments by parameter name.
void read_named_type(tdef*& def, ttypesym* newsym, tstoreddef* genericdef, TJXHashObjectList* genericlist);
// The same without a symbol.
void read_anon_type(tdef*& def, bool parseprocvardir);
// Completes the pointers to forward types of the type section just read,
// those from the index `first` of the list on (a type section nested in a
// structure leaves the pointers of the enclosing section alone); an
// unresolved one is error 05009.
void resolve_forward_types(size_t first);
// Whether the record being read (its table on the stack) is anonymous or
// declared in a routine or a parameter list: such a record has fields
// only.
bool is_local_or_anonymous_record(const trecorddef* rd);

}  // namespace zrk
