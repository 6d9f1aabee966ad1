/*
 * Builds a module-definition file from the collected exports and the global settings. addexport
 * gathers lines and clears noexports, empty tells whether there is anything to write, and
 * writefile puts the target's header before the exports. The destructor goes by the link switch as
 * it stands at that moment.
 */
#include "link/gendef.h"

#include <cstdio>
#include <fstream>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"

namespace zrk {

std::unique_ptr<tdeffile> deffile;

namespace {

// Systems 4 and 28 (no target of this compiler) and the Windows systems
// below have a header.
bool os2_like(tsystem s) { return s == 4 || s == 28; }
constexpr uint8_t deffile_windows_systems[] = {5, 21, 37, 38, 39, 40, system_aarch64_win64};

// A target in neither group gets no header lines.
void write_header(std::ostream& out, const std::string& lineend) {
  const tsystem system = target_info.system;
  if (os2_like(system)) {
    out << "NAME " << changefileext(inputfilename, "");
    if (usewindowapi) out << " WINDOWAPI";
    out << lineend << "PROTMODE" << lineend << "DESCRIPTION '" << description << "'" << lineend
        << "DATA\tMULTIPLE" << lineend << "STACKSIZE\t" << stacksize << lineend << "\tHEAPSIZE\t" << heapsize
        << lineend;
  } else if (system_in(system, deffile_windows_systems)) {
    if (descriptionsetexplicity) out << "DESCRIPTION '" << description << "'" << lineend;
    if (!dllversion.empty()) out << "VERSION " << dllversion << lineend;
  }
}

}  // namespace

tdeffile::~tdeffile() {
  if (written && !current_settings.global_switches.contains(gs_link_nolink)) std::remove(defname.c_str());
}

void tdeffile::addexport(const std::string& line) {
  exportlines.insert(line);
  noexports = false;
}

bool tdeffile::empty() const { return noexports && !descriptionsetexplicity; }

void tdeffile::writefile() {
  // Writing takes the lines out of the list, so a second pass would cut the file down to its
  // header.
  if (written) return;
  std::ofstream out(defname, std::ios::binary | std::ios::trunc);
  if (!out) return;
  const std::string lineend = source_info.line_end.empty() ? std::string("\n") : source_info.line_end;
  write_header(out, lineend);
  if (!exportlines.empty()) {
    out << lineend << "EXPORTS" << lineend;
    while (!exportlines.empty()) out << "\t" << exportlines.getfirst() << lineend;
  }
  out.close();
  // Closing flushes the buffer, so a full disk may show only now; the stream is tested after it,
  // and written stays false when this throws.
  if (!out) throw EInOutError("Error while writing file " + defname, 101);
  written = true;
}

}  // namespace zrk
