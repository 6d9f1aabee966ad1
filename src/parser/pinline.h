// The built-ins with a syntax or a lowering of their own: New and Dispose,
// Default and the string, array and managed-data routines.
#pragma once

#include "nodes/node.h"

namespace zrk {

// New(p) or Dispose(p) as a statement, with the tags of a variant record
// in the ISO modes; the current token is the '(' after the name.
tnodeptr new_dispose_statement(bool is_new);
// New(PType) used as a value.
tnodeptr new_function();
// Default(T).
tnodeptr inline_default();
// SetLength, Copy, Insert, Delete and Concat of strings and dynamic
// arrays, read with their argument list.
tnodeptr inline_setlength();
tnodeptr inline_copy();
tnodeptr inline_insert();
tnodeptr inline_delete();
tnodeptr inline_concat();
// SetString(s, chars, length): the run-time routine for the string kind
// and the character kind.
tnodeptr inline_setstring();
// Initialize(v [, count]) and Finalize(v [, count]) of managed data.
tnodeptr inline_initialize();
tnodeptr inline_finalize();

}  // namespace zrk
