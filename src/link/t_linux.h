// Linux target unit for AArch64: the target, its archiver and resource tool,
// and the linker driver that links with GNU ld through a generated linker
// script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/systems.h"
#include "link/cscript.h"
#include "link/link.h"

namespace zrk {

// The GNU archiver, the one archiver all targets name.
extern const tarinfo ar_gnu_ar_info;

// The C library the dynamic linker belongs to.
enum tlibctype : uint8_t { libc_glibc = 1, libc_uclibc = 3 };

class tlinkerlinux : public TExternalLinker {
 public:
  // The outside-tool driver, then the system library directories unless
  // -Xd.
  void create() override;
  void setdefaultinfo() override;
  // Chooses the start-up object and unit from the kind of output, the C
  // library and profiling; decides whether the shared libraries are
  // reordered.
  void initsysinitunitname() override;
  void loadpredefinedlibraryorder() override;
  // Writes the linker script and runs ld on it (then the separate debug
  // file steps with -Xg).  A script that can't be written is an error:
  // nothing is linked and no executable of an earlier run stays.
  bool makeexecutable() override;
  // The same for a library: ld with the library template, which names the
  // library's start and exit routines and its soname; then strip with -Xs.
  bool makesharedlibrary() override;

  // The linker script `templates.responsefilename` in the executable output
  // directory: search directories, start-up and object files, static and
  // shared libraries, the sections of the compiler's own data.  False when
  // a name can't be written into it or it can't be written.
  bool writeresponsefile(bool isdll);
  bool postprocessexecutable(const std::string& fn, bool isdll) {
    return postprocesselfexecutable(fn, isdll);
  }

  tlibctype libctype = libc_glibc;
  std::string prtobj;  // at most 80 characters
  bool reorder = false;
  bool linklibc = false;

 private:
  bool prepare_output(bool isdll);
  bool run_template(const std::string& templ, const std::vector<tplaceholder>& values,
                    const std::string& extra);
  // The parts of the linker script; each answers false when a name can't
  // be written into it.
  bool write_objects(TLinkRes& linkres);
  bool write_static_libraries(TLinkRes& linkres);
  bool write_shared_libraries(TLinkRes& linkres);
  bool write_crt_end(TLinkRes& linkres);
};

// Pieces of the linker script shared by the Linux and Android drivers.
// A name ld reads in double quotes (error 09043 when it can't be).
bool fits_quoted(const std::string& s);
// A library name written unquoted after -l (error 09043 when it can't be).
bool fits_bare(const std::string& s);
// "-l" and the name cut at the shared-library extension.
std::string library_option(const std::string& s);
// SEARCH_DIR lines: the module's library path, then -Fl's.
bool write_searchdirs(TLinkRes& linkres);
// The version script: the exported names global (the list is emptied),
// everything else local.
void write_version_block(TLinkRes& linkres);

// Unit initialisation: registers the archiver, the Linux linker, the Linux
// target and the ELF resource tool.
void t_linux_initialization();

}  // namespace zrk
