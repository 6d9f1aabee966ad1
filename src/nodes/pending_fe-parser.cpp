// Node services the parser calls, until the node work gives them.
#include "nodes/nbas.h"
#include "nodes/ncon.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/psystem.h"
#include "core/verbose.h"

namespace zrk {

// completed with expressions work
tnodeptr genconstsymtree(tconstsym* p) {
  switch (p->consttyp) {
    case constord: return cordconstnode.create(p->value.valueord, p->constdef, true);
    case conststring: {
      std::string chars(p->value.valueptr.begin(), p->value.valueptr.end());
      chars.resize(static_cast<size_t>(p->value.len));
      return cstringconstnode.createstr(chars);
    }
    case constnil: return cnilnode.create();
    case constpointer: return cpointerconstnode.create(p->value.valueordptr, p->constdef);
    default:
      // completed with floating-point, set and wide-string work
      message(parser_e_illegalexpression);
      return cerrornode.create();
  }
}

// completed with expressions work
tnodeptr genenumnode(tenumsym* v) {
  tdef* def = v->definition;
  return cordconstnode.create(Tconstexprint(int64_t{v->value}), def, true);
}

}  // namespace zrk
