// Type comparison.  For now only the relation of object types that the
// symbol layer's visibility rules need; the comparison levels come with
// the type rules work.
#pragma once

namespace zrk {

class tdef;

// Whether def1 is def2 or descends from it (object definitions; false for
// every other kind).  Internal error 2013102303 when def1 is none.
bool def_is_related(const tdef* def1, const tdef* def2);

}  // namespace zrk
