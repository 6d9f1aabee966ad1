// The declaration sections: constants, types, variables, thread variables
// and labels.
#pragma once

#include <memory>
#include <string>

#include "core/globtype.h"
#include "nodes/node.h"

namespace zrk {

class tconstsym;
class tlabelsym;
class TSymtable;
class trtti_attribute_list;

// `const` and its declarations; had_generic: the section ended at
// `generic` followed by a routine.
void const_dec(bool& had_generic);
void resourcestring_dec(bool& had_generic);
void consts_dec(bool in_structure, bool allow_typed_const, bool& had_generic);
// The constant symbol of an untyped constant's expression, or none after
// an error; nodetype is the kind of the folded node.
tconstsym* readconstant(const std::string& orgname, const tfileposinfo& filepos, tnodetype& nodetype);
void label_dec();
// The jump buffer through which a goto of a nested routine reaches the
// label, inserted into the label's table st: a local of the routine, or a
// static variable at unit level.
void add_jump_buffer(tlabelsym* label, TSymtable* st);
// `type` and its declarations.
void type_dec(bool& had_generic);
void types_dec(bool in_structure, bool& had_generic);
void var_dec(bool& had_generic);

// One `[...]` list of custom attributes, appended to list (made on first
// use).
void parse_rttiattributes(std::unique_ptr<trtti_attribute_list>& list);
// Error 03351 for attributes nothing took, which are then dropped.
void check_unbound_attributes(std::unique_ptr<trtti_attribute_list>& list);
void check_unbound_attributes(std::unique_ptr<trtti_attribute_list>& list, const tfileposinfo& pos);
void threadvar_dec(bool& had_generic);

}  // namespace zrk
