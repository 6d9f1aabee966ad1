/*
 * Turns the value after a typed constant's `=` into assembler data, then reads the directives
 * around the ';' and registers the symbol if they make it public.
 */
#include "parser/ptconst.h"

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/globals.h"
#include "modules/fmodule.h"
#include "parser/ngtcon.h"
#include "parser/pbase.h"
#include "parser/pdecvar.h"
#include "scanner/scanner.h"
#include "symbols/symsym.h"

namespace zrk {

void read_typed_const(TAsmList& list, tstaticvarsym* sym, bool in_structure) {
  sym->varoptions.include(vo_is_typed_const);
  sym->varstate = vs_initialised;
  sym->varregable = vr_none;
  const tfileposinfo saved = current_filepos;
  current_filepos = sym->fileinfo;
  maybe_new_object_file(list);
  std::unique_ptr<tasmlisttypedconstbuilder> builder = ctypedconstbuilder.create(sym);
  builder->parse_into_asmlist();
  try_consume_hintdirective(sym->symoptions, sym->deprecatedmsg);
  // Hint directives stand before this ';' and public or external ones after it, as in `= 5
  // deprecated; public;`, so the order of these reads is fixed.
  consume(tok_semicolon);
  // The data takes the name the directives give.
  if (!in_structure && public_or_external_directive_follows()) read_public_and_external(sym, false);
  if (!parse_generic && current_module && sym->varoptions.contains(vo_is_public))
    current_module->add_public_asmsym(sym->mangledname(), AB_GLOBAL, AT_DATA);
  // In a generic, or with no assembler data open, the value has still been parsed and its tokens
  // consumed, but nothing is added to list.
  if (!parse_generic && current_asmdata) {
    TAsmList* data = nullptr;
    TAsmList* side = nullptr;
    builder->get_final_asmlists(data, side);
    list.concatlist(*data);
    current_asmdata->list(al_const).concatlist(*side);
  }
  current_filepos = saved;
}

}  // namespace zrk
