// The exports clause of a library (or of a program on the systems whose
// programs export): each entry names a routine or variable, with an index,
// a name or the resident mark, and goes to the export generator and, with
// -WD, to the module-definition file.
#pragma once

namespace zrk {

// Reads an exports clause; the current token is EXPORTS.
void read_exports();

// Start-up: the parser reads exports clauses through read_exports.
void pexports_initialization();

}  // namespace zrk
