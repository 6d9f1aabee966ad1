/*
 * Reads and writes package files and makes the unit copies stored in them. loadpcp finds and opens
 * a file, then reads its entries in the order savepcp writes them, so the two must change
 * together. savepcp writes the naming entries, a table of zeros, the header and the copies, and
 * then goes back to fill in the table. rewriteqmu makes a unit's copy and, on the way, adds what
 * the unit links to the lists of the current module. The open file is kept in packagefile, from
 * which getmodulestream cuts the window of one unit.
 */
#include "modules/fpcp.h"

#include <bit>
#include <cstring>
#include <vector>

#include "core/cfileutl.h"
#include "core/crc.h"
#include "core/cutils.h"
#include "core/finput.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"

namespace zrk {

// ---------------------------------------------------------------------------
// tpcpfile

tpcpfile::tpcpfile(const std::string& fn) : tentryfile(fn) { tpcpfile::newheader(); }

// Closing here, not just in the base destructor, lets any virtual call made by closefile still
// reach this class.
tpcpfile::~tpcpfile() { closefile(); }

void tpcpfile::newheader() {
  std::memset(&header, 0, sizeof(header));
  std::memcpy(header.id, PCPid, 3);
  std::memcpy(header.ver, "003", 3);
}

bool tpcpfile::checkpcpid() const { return std::memcmp(header.id, PCPid, 3) == 0; }

// Returns the header size, or 0 when the file is too short to hold a header. The fields stay in
// their stored byte order; swapbytes is set for the data that follows.
int32_t tpcpfile::readheader() {
  if (filesize < static_cast<int32_t>(sizeof(header))) return 0;
  if (stream->read(&header, sizeof(header)) < static_cast<int32_t>(sizeof(header))) return 0;
  const uint32_t f = header.flags;
  // The flags may themselves be in the other byte order, so the bit is tested both ways. Flags of
  // 0x1004 from a big-endian file read as 0x04100000 on a little-endian host; only the swapped
  // value shows 0x4, and swapbytes becomes true.
  const bool big = (f & pcpflag_big_endian) != 0 || (swapendian(f) & pcpflag_big_endian) != 0;
  swapbytes = big != (std::endian::native == std::endian::big);
  return sizeof(header);
}

void tpcpfile::resetfile() {
  crc = 0;
  full_crc_on = true;
}

void tpcpfile::putdata(const void* data, int32_t len) {
  if (full_crc_on) crc = updatecrc32(crc, data, static_cast<size_t>(len));
  tentryfile::putdata(data, len);
}

// The buffer is flushed first, so that size counts everything put so far, less the header's own 32
// bytes.
void tpcpfile::writeheader() {
  if (!stream) return;
  writebuf();
  header.size = static_cast<uint32_t>(bufferpos - static_cast<int32_t>(sizeof(header)));
  header.flags |= pcpflag_little_endian;
  if (std::endian::native == std::endian::big) header.flags |= pcpflag_big_endian;
  // The position is saved and restored because the caller goes on writing after the data: savepcp
  // appends the unit copies from there.
  const int32_t pos = stream->seek(0, soFromCurrent);
  stream->seek(0, soFromBeginning);
  stream->write(&header, sizeof(header));
  stream->seek(pos, soFromBeginning);
}

void tpcpfile::writeraw(const void* data, int32_t len) {
  if (stream) stream->write(data, len);
}

// ---------------------------------------------------------------------------
// tpcppackage

// The file is written under the lower-case name, which the search (by the
// upper-case name, also tried in lower case) finds on any file system.
tpcppackage::tpcppackage(const std::string& name) : tpackage(name) { setfilename(lower(name) + ".qmk", true); }

tpcppackage::~tpcppackage() = default;

// The extension of the name is dropped, which is why the constructor adds one: a package called
// "a.b" would otherwise lose its ".b". With output, the unit folder wins over the executable
// folder, and the name's own folder is used when neither is set.
void tpcppackage::setfilename(const std::string& name, bool output) {
  std::string dir = fixpath(extractfilepath(name), false);
  const std::string file = fixfilename(changefileext(extractfilename(name), ""));
  if (output) {
    if (!outputunitdir.empty())
      dir = outputunitdir;
    else if (!outputexedir.empty())
      dir = outputexedir;
  }
  packagefilename = dir + file + ".pcp";
}

bool tpcppackage::search_package_file() {
  if (search_package(false)) return true;
  return uppername.size() > 8 && search_package(true);
}

// With shortened, a nine-letter name such as MYPACKAGE is looked for as MYPACKAG.pcp. A file that
// is found but turned down by openpcp does not end the search; the next folder is tried.
bool tpcppackage::search_package(bool shortened) {
  if (!packagesearchpath) return false;
  const std::string name = (shortened ? uppername.substr(0, 8) : uppername) + ".pcp";
  for (const std::string& dir : strings(*packagesearchpath)) {
    message1(package_t_packagesearch, dir + name);
    std::string found;
    if (findfile(name, dir, false, found)) {
      setfilename(found, false);
      if (openpcp()) return true;
    }
  }
  return false;
}

// The checks run from general to specific, since the version, cpu and target mean nothing until
// the id has matched. A failure returns false and leaves packagefile as it was, because the new
// file is handed over only at the end.
bool tpcppackage::openpcp() {
  message1(package_u_pcploading, packagefilename);
  const int32_t time = getnamedfiletime(packagefilename);
  if (time == -1) return false;
  message1(package_u_pcpname, writtenname);
  auto f = std::make_unique<tpcpfile>(packagefilename);
  bool ok = false;
  if (!f->openfile()) {
    message(package_u_pcpfiletooshort);
  } else if (!f->checkpcpid()) {
    message(package_u_pcpinvalidheadernopcp);
  } else if (f->getversion() != CurrentPCPversion) {
    message1(package_u_pcpinvalidversion, tostr(f->getversion()));
  } else if ((f->header.cpu & 0xff) != target_info.cpu) {
    message(package_u_pcpcompiledanother);
  } else if ((f->header.target & 0xff) != target_info.system) {
    message(package_u_pcpcompiledanothertarget);
  } else {
    ok = true;
  }
  if (!ok) return false;
  message1(package_u_pcptime, filetimestring(time));
  message1(package_u_pcpflags, tostr(f->header.flags));
  message1(package_u_pcpcrc, hexstr(f->header.checksum, 8));
  packagefile = std::move(f);
  return true;
}

void tpcppackage::fatal_read(int32_t internal) {
  message(package_f_errorreadingpcpfile);
  internalerror(internal);
}

// The entry numbers are checked strictly in sequence. Each list takes two entries: the "start"
// entry holds just the count, and the "end" entry holds the items themselves.
void tpcppackage::loadpcp() {
  if (!search_package_file()) message1(package_f_cantfindpackage, writtenname);
  message1(package_u_pcpfilepackagefound, writtenname);
  if (!packagefile) internalerror(2013053101);
  tpcpfile& f = *packagefile;
  if (f.readentry() != ibpackagename) message1(package_f_failedreadpcpfilepackage, writtenname);
  const std::string stored = f.getstring();
  // A differing stored name is reported at error level, but reading goes on under the name that
  // was asked for.
  if (upper(stored) != uppername) comment(level_error, "Package was renamed: " + writtenname);
  if (f.readentry() != ibpackagefiles) fatal_read(2020100818);
  libraryfilename = f.getstring();
  message1(package_u_qmlfilename, libraryfilename);
  if (f.readentry() != ibstartrequireds) fatal_read(2014110901);
  const uint32_t required = f.getdword();
  if (f.readentry() != ibendrequireds) fatal_read(2014110902);
  for (uint32_t i = 0; i < required && !f.atentryend(); ++i) {
    const std::string name = f.getstring();
    if (f.error) break;
    // The package pointer stays null here; load_packages binds it once every package has been
    // read, and treats a pointer already set as an internal error.
    requiredlist.add(upper(name), nullptr);
    message1(package_u_requiredpackage, name);
  }
  if (f.readentry() != ibstartcontained) fatal_read(2020100819);
  const uint32_t units = f.getdword();
  if (f.readentry() != ibendcontained) fatal_read(2020100820);
  for (uint32_t i = 0; i < units && !f.atentryend(); ++i) {
    const std::string name = f.getstring();
    tcontainedunit u;
    u.unitfilename = f.getstring();
    if (f.error) break;
    addcontainedunit(name, u);
    message1(package_u_containedunit, name);
  }
  // A read error inside a loop only breaks out of it, so it has to be caught before the table is
  // read.
  if (f.error) fatal_read(2026122949);
  read_table();
}

// Every copy must lie inside the file: a damaged table is the read error,
// never a window onto something else.
void tpcppackage::read_table() {
  tpcpfile& f = *packagefile;
  if (f.readentry() != ibpputable) fatal_read(2015103001);
  for (int32_t i = 0; i < containedunits.count(); ++i) {
    tcontainedunit* u = containedunit(i);
    u->dataoffset = f.getlongint();
    u->datasize = f.getlongint();
    // The sum is taken in 64 bits because two valid int32 values can overflow: 2000000000 +
    // 1000000000 would wrap to a negative number and pass the test against the file size.
    if (f.error || u->dataoffset < 0 || u->datasize < 0 ||
        int64_t{u->dataoffset} + u->datasize > f.getfilesize())
      fatal_read(2026122939);
  }
}

namespace {

// 1 to 16 zero bytes, so that the next byte starts at a multiple of 16.
void pad16(tpcpfile& f) {
  static const uint8_t zeros[16] = {};
  const int32_t pos = f.getposition();
  // At position 40 this writes 8 bytes; at 48, already a multiple of 16, it writes a full 16. The
  // buffer must be flushed before, as writeraw goes straight to the stream.
  f.writeraw(zeros, 16 - pos % 16);
}

void put_table(tpcpfile& f, const tpackage& p) {
  for (int32_t i = 0; i < p.containedunits.count(); ++i) {
    f.putlongint(p.containedunit(i)->dataoffset);
    f.putlongint(p.containedunit(i)->datasize);
  }
}

}  // namespace

// The offsets of the copies are known only after the copies are written, yet the table stands
// before them. So the table is first written with its final size, and its contents are overwritten
// at the end. libraryfilename, the required packages and the contained units must be set before
// the call.
void tpcppackage::savepcp() {
  packagefile = std::make_unique<tpcpfile>(packagefilename);
  tpcpfile& f = *packagefile;
  if (!f.createfile()) message2(package_f_failedcreatepcpfile, writtenname, packagefilename);
  f.putstring(writtenname);
  f.writeentry(ibpackagename);
  f.putstring(libraryfilename);
  f.writeentry(ibpackagefiles);
  f.putdword(static_cast<uint32_t>(requiredlist.count()));
  f.writeentry(ibstartrequireds);
  for (int32_t i = 0; i < requiredlist.count(); ++i) f.putstring(requiredlist.nameofindex(i));
  f.writeentry(ibendrequireds);
  f.putdword(static_cast<uint32_t>(containedunits.count()));
  f.writeentry(ibstartcontained);
  for (int32_t i = 0; i < containedunits.count(); ++i) {
    const tcontainedunit* u = containedunit(i);
    f.putstring(u->unitmodule ? u->unitmodule->upper_name : containedunits.nameofindex(i));
    f.putstring(u->unitfilename);
  }
  f.writeentry(ibendcontained);
  // The table, zeros until patched below, outside the checksum; the six bytes that
  // follow it repeat its header.
  f.full_crc_on = false;
  f.writebuf();
  // After the flush the position is already past the header reserved for the next entry, so the
  // table's entry starts one entry header earlier.
  const int32_t tablepos = f.getposition() - entryheadersize;
  put_table(f, *this);
  f.writeentry(ibpputable);
  f.writebuf();
  const int32_t afterlookahead = f.getposition();
  uint8_t tableheader[entryheadersize];
  // Each unit takes two 32-bit values, offset and size: three units give 24 bytes.
  const int32_t tablesize = 8 * containedunits.count();
  std::memcpy(tableheader, &tablesize, 4);
  tableheader[4] = mainentryid;
  tableheader[5] = ibpputable;
  f.setposition(afterlookahead - entryheadersize);
  f.writeraw(tableheader, entryheadersize);
  f.full_crc_on = true;
  // The crc covers the naming entries alone, since the table's contents still change after this
  // value is stored.
  f.header.checksum = f.crc;
  f.header.compiler = QMUcompilerword;
  f.header.cpu = target_info.cpu;
  f.header.target = target_info.system;
  f.header.requiredpackages = static_cast<uint32_t>(requiredlist.count());
  f.header.units = static_cast<uint32_t>(containedunits.count());
  // Nothing in the header depends on the copies, so it can be written now; the stream then stands
  // at the end of the table again, where the first padding goes.
  f.writeheader();
  // The copies of the units.
  for (int32_t i = 0; i < containedunits.count(); ++i) {
    tcontainedunit* u = containedunit(i);
    pad16(f);
    // If the table ends at 200, 8 zeros put the first copy at 208; with 100 bytes it ends at 308,
    // and 12 zeros put the next one at 320.
    u->dataoffset = f.getposition();
    auto range = f.substream(u->dataoffset, -1);
    if (u->unitmodule && range) rewriteqmu(u->unitmodule->unit_file, *range);
    // rewriteqmu leaves the window's position at the end of the copy, so the position is its
    // length. A unit without a module gets no copy and a size of 0.
    u->datasize = range ? range->position() : 0;
    f.setposition(u->dataoffset + u->datasize);
  }
  pad16(f);
  const uint8_t endentry[entryheadersize] = {0, 0, 0, 0, mainentryid, ibend};
  f.writeraw(endentry, entryheadersize);
  // The table again, with the copies' places.
  const int32_t end = f.getposition();
  f.setposition(tablepos);
  f.writeraw(tableheader, entryheadersize);
  for (int32_t i = 0; i < containedunits.count(); ++i) {
    const int32_t place[2] = {containedunit(i)->dataoffset, containedunit(i)->datasize};
    f.writeraw(place, sizeof(place));
  }
  f.setposition(end);
  f.closefile();
}

// ---------------------------------------------------------------------------
// Copies of compiled units

namespace {

bool refused(const std::string& why, const std::string& fn) {
  comment(level_error, why + fn);
  return false;
}

// The rest of the input entry, in pieces, into the output entry.
void copy_body(tqmufile& in, tqmufile& out) {
  // The bytes pass through as stored, in pieces of at most 8192: an entry of 20000 bytes goes as
  // 8192, 8192 and 3616.
  std::vector<uint8_t> piece(8192);
  for (int32_t n = in.getdatabuf(piece.data(), 8192); n > 0; n = in.getdatabuf(piece.data(), 8192))
    out.putdata(piece.data(), n);
}

// Ends the output entry with the kind and number of the input entry. The kind is set back
// afterwards, so that entries rewriteqmu composes itself go out as main entries.
void close_like(tqmufile& in, tqmufile& out, uint8_t nr) {
  out.nextentrykind = in.entryheader.id;
  out.writeentry(nr);
  out.nextentrykind = mainentryid;
}

// The items of a link container entry: a name and a use mask each.
template <class F>
void each_link_item(tqmufile& in, F&& f) {
  // An item cut off by a read error is not passed on; rewriteqmu sees the error after its loop and
  // refuses the file.
  while (!in.atentryend() && !in.error) {
    const std::string name = in.getstring();
    const uint32_t mask = in.getdword();
    if (!in.error) f(name, mask);
  }
}

std::string without_lib_and_extension(std::string s) {
  if (s.starts_with("lib")) s.erase(0, 3);
  return changefileext(s, "");
}

}  // namespace

// Works entry by entry: the two link entries handled below are taken apart and rebuilt, the others
// are copied unchanged. The current module may be null; the copy is then made without adding to
// any link lists, and the library name is just "imp".
bool rewriteqmu(const std::string& qmufilename, TCStream& stream) {
  tqmufile in(qmufilename);
  if (!in.openfile()) return refused("Could not open : ", qmufilename);
  if (!in.checkqmuid()) return refused("Not a QMU File : ", qmufilename);
  if (in.getversion() != CurrentQMUversion)
    return refused("Wrong QMU Version " + tostr(in.getversion()) + " in ", qmufilename);
  if (in.header.flags & uflag_in_package) return refused("QMU is already in a library : ", qmufilename);
  if (!(in.header.flags & (uflag_static_object | uflag_no_code)))
    return refused("QMU is not static linked : ", qmufilename);
  const bool staticform = in.header.target == 2;
  if (staticform) comment(level_error, "Shared library not supported for qmu target, switching to static library");
  tqmufile out("");
  out.createstream(&stream);
  out.header = in.header;
  out.header.flags |= uflag_in_package | (staticform ? uflag_static_object : uflag_shared_form);
  tmodule* package = current_module;
  const std::string packagelib = "imp" + (package ? package->written_name : std::string());
  bool objects_seen = false;
  for (uint8_t nr = in.readentry(); nr != ibend && nr != 0 && !in.error; nr = in.readentry()) {
    // The objects entry has to come before the end of the interface. An empty one is enough, as
    // the flag is set by the entry and not by its items.
    if (nr == ibendinterface && !objects_seen) return refused("No files to be linked found : ", qmufilename);
    if (nr == iblinkunitofiles) {
      objects_seen = true;
      std::vector<std::pair<std::string, uint32_t>> objects;
      each_link_item(in, [&](const std::string& name, uint32_t mask) {
        objects.emplace_back(name, mask);
        if (package) package->other_objects.add(name, lm_always);
      });
      // The shared form keeps the objects entry and adds one naming the package library; the
      // static form replaces it by the library entry alone.
      if (!staticform) {
        for (const auto& [name, mask] : objects) {
          out.putstring(name);
          out.putdword(mask);
        }
        close_like(in, out, nr);
      }
      out.putstring(packagelib);
      out.putdword(staticform ? lm_static : lm_shared);
      out.writeentry(staticform ? iblinkunitstaticlibs : iblinkunitsharedlibs);
      continue;
    }
    if (nr == iblinkothersharedlibs) {
      each_link_item(in, [&](const std::string& name, uint32_t mask) {
        out.putstring(name);
        out.putdword(mask);
        // The copy keeps the full name, while the package's own list gets the bare one:
        // "libfoo.so" becomes "foo".
        if (package) package->other_shared_libs.add(without_lib_and_extension(name), lm_always);
      });
      close_like(in, out, nr);
      continue;
    }
    copy_body(in, out);
    close_like(in, out, nr);
  }
  if (in.error) return refused("Not a QMU File : ", qmufilename);
  out.writebuf();
  // Works out the size and data checksum anew for the changed contents, and puts the position back
  // at the end of the copy, which savepcp relies on for the length.
  out.writeheader();
  return true;
}

// Units are matched by module pointer, so a unit read by loadpcp is found only once its unitmodule
// has been set.
std::unique_ptr<TCRangeStream> tpcppackage::getmodulestream(const tmodule* module) {
  if (!packagefile) return nullptr;
  for (int32_t i = 0; i < containedunits.count(); ++i) {
    const tcontainedunit* u = containedunit(i);
    if (u->unitmodule == module) return packagefile->substream(u->dataoffset, u->datasize);
  }
  return nullptr;
}

void tpcppackage::initmoduleinfo(const tmodule& module) {
  libraryfilename = extractfilename(module.shared_library_file);
}

// The offset and size stay 0 until savepcp has placed the copy.
void tpcppackage::addunit(tmodule* module) {
  tcontainedunit u;
  u.unitmodule = module;
  u.unitfilename = extractfilename(module->unit_file);
  addcontainedunit(module->upper_name, u);
}

// Adding the same package again changes nothing.
void tpcppackage::add_required_package(tpackage* package) {
  const int32_t i = requiredlist.findindexof(package->uppername);
  if (i < 0) {
    requiredlist.add(package->uppername, package);
    return;
  }
  if (requiredlist.get(i) != package) internalerror(2015112302);
}

}  // namespace zrk
