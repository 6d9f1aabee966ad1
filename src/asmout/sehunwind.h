// Windows on Arm unwind data.  The code generator describes each routine's
// prologue with SEH directive items (.seh_proc, .seh_savefplr_x, ...,
// .seh_endprologue, .seh_endproc, and .seh_handler/.seh_handlerdata with
// the routine's scope records).  The clang writer does not hand these to
// the assembler: before the lists are written they are turned into the
// routine's ".pdata" entry (image-relative start and unwind-data address)
// and its ".xdata" unwind data (header word, unwind codes of the ARM64
// encoding, and the handler with its scope records), as plain data items.
#pragma once

#include <cstdint>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"

namespace zrk {

// Rewrites one list in place; a nil list is left alone.  The table of a
// routine goes before the next section item after it, or at the end.
void transformsehdirectives(TAsmList* list);

// The unwind codes of a routine's prologue directives (in prologue order),
// encoded last to first, without the end code.
std::vector<uint8_t> build_unwind_codes(const std::vector<const tai_seh_directive*>& collected);

}  // namespace zrk
