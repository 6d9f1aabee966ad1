// The readers of variable declarations and of the field lists of records.
#pragma once

#include <memory>

#include <cstdint>

#include "core/globtype.h"

namespace zrk {

struct tvariantrecdesc;

class TJXObjectList;
class tdef;
class tabstractvarsym;

enum tvar_dec_option : uint8_t {
  vdo_record = 0,       // fields of a record; a variant part may follow
  vdo_object = 1,       // fields of an object or class
  vdo_threadvar = 2,    // thread variables
  vdo_class = 3,        // class fields (static variables)
  vdo_final = 4,        // final fields
  vdo_reorder = 5,      // the fields go to the caller's list instead of being laid out
  vdo_genericcheck = 6  // `generic` may start a generic routine
};
using tvar_dec_options = tset<tvar_dec_option, 1>;

// Variable declarations `a, b: type;` until the token is no identifier;
// had_generic is set when `generic procedure` (or function, class) ends
// the section.
void read_var_decls(tvar_dec_options options, bool& had_generic);
// The words that start the external and public directives of a variable
// (cvar, export, external, public, weakexternal) are next, and the mode
// reads them after the ';' of a declaration.
bool public_or_external_directive_follows();
// The external and public directives of one variable, up to and with the
// ';' (cvar, external ['lib'] [name 'n'], weakexternal, public/export
// [name 'n']).  value_laid_out: an initial value of the variable is laid
// out already, under the name the variable had then.
void read_public_and_external(tabstractvarsym* v, bool value_laid_out);
// Field declarations into the table on top of the symbol-table stack.
// The variant part of a record goes to variantdesc (the record's own
// descriptor when none is given).
void read_record_fields(tvar_dec_options options, TJXObjectList* reorderlist,
                        std::unique_ptr<tvariantrecdesc>* variantdesc, bool& had_generic);
// The directives after a routine type written in a declaration (it has no
// type symbol); true when some were read.
bool parse_anonymous_procvar_directives(tdef* def);
// The same, then the calling convention and hidden parameters of such a
// type, once its directives are read.
void finish_anonymous_procvar(tdef* def);

}  // namespace zrk
