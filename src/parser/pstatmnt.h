// The statement reader: one statement of any kind, and the statement
// blocks of routine bodies, programs and unit sections.
#pragma once

#include "nodes/node.h"
#include "scanner/tokens.h"

namespace zrk {

class tlabelsym;

// One statement, type-checked, with the position of its first token.
tnodeptr read_statement();
// An asm statement (ASM current) and the body of an assembler routine.
tnodeptr asm_statement();
tnodeptr assembler_block();
// `begin ... end` (or an initialization/finalization section) as a block
// node positioned at the start token.
tnodeptr statement_block(ttoken starttoken);
// The label node of a label definition `l:` (its statement follows).
tnodeptr define_label(tlabelsym* l);

}  // namespace zrk
