// The declaration sections: constants, types, variables, thread variables
// and labels.
#pragma once

#include <string>

#include "core/globtype.h"
#include "nodes/node.h"

namespace zrk {

class tconstsym;

// `const` and its declarations; had_generic: the section ended at
// `generic` followed by a routine.
void const_dec(bool& had_generic);
void resourcestring_dec(bool& had_generic);
void consts_dec(bool in_structure, bool allow_typed_const, bool& had_generic);
// The constant symbol of an untyped constant's expression, or none after
// an error; nodetype is the kind of the folded node.
tconstsym* readconstant(const std::string& orgname, const tfileposinfo& filepos, tnodetype& nodetype);
void label_dec();
// `type` and its declarations.
void type_dec(bool& had_generic);
void types_dec(bool in_structure, bool& had_generic);
void var_dec(bool& had_generic);
void threadvar_dec(bool& had_generic);

}  // namespace zrk
