/*
 * Keeps the run's list of packages and owns the packages loaded into it. initpackages must come
 * first, as add_package needs the list; load_packages then reads the package files and links the
 * packages to each other. As units are taken from a package its use count rises, and
 * add_package_libs passes on the libraries of packages with a count above zero.
 */
#include "modules/fpkg.h"

#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "link/link.h"
#include "modules/fpcp.h"

namespace zrk {

tpackagestate packagestate;

tpackage::tpackage(const std::string& name) : writtenname(name), uppername(upper(name)) {}

// The hash list holds plain pointers, so the records are deleted here. The packages in
// requiredlist belong to the package list and are left alone.
tpackage::~tpackage() {
  for (int32_t i = 0; i < containedunits.count(); ++i) delete containedunit(i);
}

// Stores a heap copy, so the caller may pass a local record; the returned pointer is valid as long
// as the package.
tcontainedunit* tpackage::addcontainedunit(const std::string& unitname, const tcontainedunit& unit) {
  auto* u = new tcontainedunit(unit);
  containedunits.add(unitname, u);
  return u;
}

namespace {

// Entries not yet loaded have a null package, which delete accepts. The list object itself remains
// and can be filled again.
void free_entries() {
  if (!packagelist) return;
  for (int32_t i = 0; i < packagelist->count(); ++i) {
    auto* e = packagelist->at<tpackageentry>(i);
    delete e->entrypackage;
    delete e;
  }
  packagelist->clear();
}

// The systems whose packages are linked through import libraries, with
// their variables imported indirectly.
constexpr uint8_t indirect_import_systems[] = {5, 37, 38, 40, 68, 89, 107};

}  // namespace

void initpackages() {
  // Entries of an earlier list must go first, since replacing the list would lose the only
  // pointers to them.
  free_entries();
  packagelist = std::make_unique<TJXHashList>();
  for (const std::string& name : packagestate.option_packages) add_package(name, true, true);
}

void donepackages() {
  free_entries();
  packagelist.reset();
  packagestate.option_packages.clear();
}

void clear_packages() { free_entries(); }

void add_package(const std::string& name, bool ignoreduplicate, bool direct) {
  if (!packagelist) internalerror(2026122967);
  // The upper-case key makes "Foo" and "FOO" the same package.
  if (packagelist->find(upper(name))) {
    if (!ignoreduplicate) message1(package_e_duplicatepackage, name);
    return;
  }
  packagelist->add(upper(name), new tpackageentry{nullptr, name, 0, direct});
}

// Two passes are needed, because a package may require one that stands later in the list.
void load_packages() {
  if (!packagelist || !target_info.flags.contains(tf_supports_packages)) return;
  // The list grows while it is read.
  for (int32_t i = 0; i < packagelist->count(); ++i) {
    auto* e = packagelist->at<tpackageentry>(i);
    if (e->entrypackage) internalerror(2013053104);
    comment(level_info, "Loading package: " + e->entryname);
    auto p = std::make_unique<tpcppackage>(e->entryname);
    p->loadpcp();
    e->entrypackage = p.release();
    const TJXHashList& required = e->entrypackage->requiredlist;
    // If A requires B, B is appended and loaded in a later round. If B requires A in turn, A is
    // found in the list, so circular requirements come to an end.
    for (int32_t r = 0; r < required.count(); ++r)
      if (!packagelist->find(required.nameofindex(r))) add_package(required.nameofindex(r), false, false);
  }
  for (int32_t i = 0; i < packagelist->count(); ++i) {
    tpackage* p = packagelist->at<tpackageentry>(i)->entrypackage;
    if (!p) internalerror(2015111301);
    for (int32_t r = 0; r < p->requiredlist.count(); ++r) {
      if (p->requiredlist.get(r)) internalerror(2015111303);
      auto* req = static_cast<tpackageentry*>(packagelist->find(p->requiredlist.nameofindex(r)));
      if (!req) internalerror(2015111302);
      p->requiredlist.put(r, req->entrypackage);
    }
  }
}

void add_package_unit_ref(const tpackage& package) {
  auto* e = packagelist ? static_cast<tpackageentry*>(packagelist->find(package.uppername)) : nullptr;
  if (!e) internalerror(2015100302);
  ++e->unitsused;
}

void add_package_libs(TLinker& l) {
  if (!packagelist || system_in(target_info.system, indirect_import_systems)) return;
  for (int32_t i = 0; i < packagelist->count(); ++i) {
    const auto* e = packagelist->at<tpackageentry>(i);
    if (e->unitsused <= 0 || !e->entrypackage) continue;
    // Without the target's library prefix and extension.
    l.addsharedlibrary(e->entrypackage->libraryfilename);
  }
}

}  // namespace zrk
