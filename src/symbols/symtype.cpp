#include "symbols/symtype.h"

#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

tsym::tsym(tsymtyp atyp, const std::string& aname) : TSymEntry(atyp, aname), fileinfo(current_tokenpos) {}

tsym::~tsym() = default;

void tsym::increfcount() {
  ++refs;
  if (current_settings.module_switches.contains(ms_browser)) {
    if (!reflist) reflist = std::make_unique<TRefLinkedList>();
    reflist->concat(new TrefItem(current_tokenpos));
  }
}

std::string tdef::gettypename() const { return "<unknown type>"; }

std::string tdef::ownerhierarchyname() const { return {}; }

TSymtable* tdef::getsymtable(int32_t /*selector*/) const { return nullptr; }

std::string tdef::Typename() const {
  std::string result = ownerhierarchyname();
  if (typesym && typ != procdef && typ != procvardef) {
    const std::string& n = typesym->getrealname();
    if (n.empty() || n[0] != '$') return result + n;
  }
  return result + gettypename();
}

int32_t tdef::deflist_index() const {
  if (defid >= 0) return defid;
  if (defid < id_new) return -defid - 3;
  internalerror(2015102502);
}

TSymtable* findunitsymtable(TSymtable* st) {
  while (st) {
    switch (st->kind) {
      case global_table:
      case static_table:
      case exported_macro_table:
      case local_macro_table:
        return st;
      case object_table:
      case record_table:
      case local_table:
      case para_table:
      case enum_table:
      case array_table:
        st = st->owner_def ? st->owner_def->owner : nullptr;
        break;
      default:
        internalerror(200602035);
    }
  }
  internalerror(200602034);
}

}  // namespace zrk
