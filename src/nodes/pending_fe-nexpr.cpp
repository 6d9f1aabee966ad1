// Stand-in bodies of conversion insertion, for the load, assignment,
// indexing, set and case nodes until the conversions' own land.
#include "core/verbose.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

enum class conv_flavour { implicit, explicit_, internal };

void do_inserttypeconv(tnodeptr& p, tdef* def, conv_flavour flavour) {
  // completed with conversions work: the target-specific equal conversion
  if (!p->resultdef) {
    typecheckpass(p);
    if (codegenerror) return;
  }
  const bool needed = !equal_defs(p->resultdef, def) || p->resultdef->typ != def->typ || is_bitpacked_access(p.get());
  if (!needed) {
    // A string constant keeps its own type for the raw-byte string type.
    if (!(is_rawbytestring(def) && p->nodetype == stringconstn)) p->resultdef = def;
    return;
  }
  const tfileposinfo pos = p->fileinfo;
  switch (flavour) {
    case conv_flavour::implicit: p = ctypeconvnode.create(std::move(p), def); break;
    case conv_flavour::explicit_: p = ctypeconvnode.create_explicit(std::move(p), def); break;
    case conv_flavour::internal: p = ctypeconvnode.create_internal(std::move(p), def); break;
  }
  p->fileinfo = pos;
  typecheckpass(p);
}

}  // namespace

void inserttypeconv(tnodeptr& p, tdef* def) { do_inserttypeconv(p, def, conv_flavour::implicit); }
void inserttypeconv_explicit(tnodeptr& p, tdef* def) { do_inserttypeconv(p, def, conv_flavour::explicit_); }
void inserttypeconv_internal(tnodeptr& p, tdef* def) { do_inserttypeconv(p, def, conv_flavour::internal); }

bool maybe_call_procvar(tnodeptr& /*p*/, bool /*classiconly*/) {
  // completed with calls work: the call through the routine variable
  return false;
}

}  // namespace zrk
