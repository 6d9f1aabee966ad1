// Type comparison.  For now only what the symbol layer needs: the relation
// of object types for the visibility rules and category matching, and the
// comparison levels with the least comparison that the operator searches
// can rate with; the conversion rules come with the type rules work.
#pragma once

#include <cstdint>

namespace zrk {

class tdef;

// How well a value of one type fits where another is expected; a larger
// value is a better match.
enum tequaltype : uint8_t {
  te_incompatible = 0,
  te_convert_operator,  // only through a user-written assignment operator
  te_convert_l6,        // automatic conversion, worst level
  te_convert_l5,
  te_convert_l4,
  te_convert_l3,
  te_convert_l2,
  te_convert_l1,        // automatic conversion, best level
  te_equal,             // equal types
  te_exact
};

// Whether def1 is def2 or descends from it; an Objective-C protocol is
// also related to the protocols it inherits.  False for every kind but
// object definitions.  Internal error 2013102303 when def1 is none.
bool def_is_related(const tdef* def1, const tdef* def2);

// Whether both are the same type.  For now: the same definition.
// filled in with the type rules work
bool equal_defs(const tdef* def1, const tdef* def2);
// The level at which a value of fromdef can be used where todef is
// expected (callers without an expression).  For now exact for the same
// definition and incompatible otherwise.  filled in with the type rules
// work: the node kind of the source, the conversion kind and the rules by
// target kind
tequaltype compare_defs(const tdef* fromdef, const tdef* todef);

}  // namespace zrk
