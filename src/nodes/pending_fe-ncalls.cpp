// Stand-ins for the conversion and constant services of the expression
// nodes that the call, intrinsic and loop nodes use, until their own bodies
// land.  They are weak, so that the real bodies replace them as soon as
// they are linked in.
#include "nodes/nbas.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/pass_1.h"
#include "symbols/symsym.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

using tconvcreate = std::unique_ptr<ttypeconvnode> (*)(tnodeptr node, tdef* def);

void convert_with(tnodeptr& p, tdef* def, tconvcreate create) {
  if (!p->resultdef) typecheckpass(p);
  if (p->resultdef && equal_defs(p->resultdef, def)) return;
  p = create(std::move(p), def);
  typecheckpass(p);
}

}  // namespace

// completed with conversions work
[[gnu::weak]] void inserttypeconv(tnodeptr& p, tdef* def) { convert_with(p, def, ctypeconvnode.create); }

// completed with conversions work
[[gnu::weak]] void inserttypeconv_internal(tnodeptr& p, tdef* def) {
  convert_with(p, def, ctypeconvnode.create_internal);
}

// completed with conversions work
[[gnu::weak]] void inserttypeconv_explicit(tnodeptr& p, tdef* def) {
  convert_with(p, def, ctypeconvnode.create_explicit);
}

// completed with expressions work
[[gnu::weak]] tnodeptr genintconstnode(const Tconstexprint& v) {
  return cordconstnode.create(v, int_to_type(v), true);
}

// completed with expressions work: the constants of the other kinds
[[gnu::weak]] tnodeptr genconstsymtree(tconstsym* p) {
  switch (p->consttyp) {
    case constord: return cordconstnode.create(p->value.valueord, p->constdef, true);
    case conststring: {
      std::string chars(p->value.valueptr.begin(), p->value.valueptr.begin() + p->value.len);
      return cstringconstnode.createpchar(std::move(chars), p->constdef);
    }
    case constnil: return cnilnode.create();
    default: return cerrornode.create();
  }
}

}  // namespace zrk
