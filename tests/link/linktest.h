// The fixture of the target linkers' tests: a started run, its linker as
// the target's class, the program module as the program road leaves it and
// the response file the linker writes for it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/globals.h"
#include "link/link.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"
#include "support/startedrun.h"

namespace zrk::testsupport {

using Lines = std::vector<std::string>;

// The lines of a followed by those of b.
inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <class TTargetLinker>
class TargetLinkTest : public StartedRunTest {
 protected:
  TTargetLinker& ld() { return *dynamic_cast<TTargetLinker*>(linker.get()); }
  // The program module, current as the program road leaves it.
  tmodule& program() {
    auto* m = new tmodule(nullptr, "prog", path("prog.pas"), false);
    m->setmodulename("prog");
    // As the program road registers its object file.
    m->unit_file_flags = uflag_static_object;
    addloadedunit(m);
    main_module = m;
    set_current_module(m);
    return *m;
  }
  // The response file for the program after its files went to the linker,
  // without the lines that start with one of skip (the search directories
  // of the run).
  Lines response_lines(tmodule& m, std::initializer_list<std::string_view> skip) {
    ld().initsysinitunitname();
    ld().addmodulefiles(m);
    EXPECT_TRUE(ld().writeresponsefile(false));
    Lines lines;
    for (const std::string& l : read_lines(ld().templates.responsefilename)) {
      bool keep = true;
      for (std::string_view s : skip)
        if (l.starts_with(s)) keep = false;
      if (keep) lines.push_back(l);
    }
    return lines;
  }
};

}  // namespace zrk::testsupport
