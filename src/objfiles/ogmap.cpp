/*
 * Formats the map listing of a link as text lines and writes them to one file stream that the
 * constructor opens. Each formatting method builds its line from padded columns and hands it to
 * add, the single place that writes and checks. addmemorymapheader stores the image base that
 * later section and symbol lines use for their addresses, so it has to come before them.
 */
#include "objfiles/ogmap.h"

#include <cerrno>
#include <cstring>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globtype.h"

namespace zrk {

namespace {

std::string padright(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string padleft(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// "0x" and the value in lower-case hexadecimal without leading zeros.
std::string shorthex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  // Digits come out lowest first and go in at the front: 416 gives 0, a, 1 and so 0x1a0. The test
  // at the end lets zero still yield 0x0.
  do {
    r.insert(r.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return "0x" + r;
}

}  // namespace

texemap::texemap(const std::string& s) {
  const std::string fn = fixfilename(s);
  CStreamError = 0;
  mapfile = CFileStreamClass(fn, fmCreate);
  if (CStreamError != 0) {
    // Saved before the reset, since closing a stream can set CStreamError again.
    const int code = CStreamError;
    mapfile.reset();
    throw EInOutError(fn + ": " + std::strerror(code), code);
  }
}

texemap::~texemap() {
  // Closing may fail too; a destructor cannot raise, and the writes before
  // were checked.
  mapfile.reset();
}

void texemap::add(std::string_view s) {
  std::string line(s);
  line += '\n';
  const auto n = static_cast<int32_t>(line.size());
  if (mapfile->write(line.data(), n) != n) throw EInOutError(mapfile->filename() + ": write failed", 101);
}

void texemap::addheader(std::string_view s) {
  add("");
  add(s);
}

void texemap::addcommonsymbolsheader() {
  addheader("Allocating common symbols");
  add("Common symbol       size              file");
  add("");
}

void texemap::addcommonsymbol(TObjSymbol* p) {
  std::string name = p->getname();
  // A name wider than its column gets a line of its own, and the blank name then keeps size and
  // file in their columns.
  if (name.size() > 20) {
    add(name);
    name.clear();
  }
  const TObjData* d = p->objdata();
  add(padright(name, 20) + padright(shorthex(p->size), 16) + (d ? d->name : std::string()));
}

void texemap::addmemorymapheader(uint64_t abase) {
  imagebase = abase;
  std::string s = "Memory map";
  if (abase != 0) s += " (ImageBase=0x" + hexstr(abase, 16) + ")";
  addheader(s);
  add("");
}

void texemap::addmemorymapexesection(std::string_view name, uint64_t mempos, uint64_t size) {
  add(padright(std::string(name), 15) + padright(" 0x" + hexstr(mempos + imagebase, 16), 12) + " " +
      padleft(shorthex(size), 9));
}

void texemap::addmemorymapobjectsection(TObjSection* p) {
  std::string name = p->getname();
  if (name.size() > 14) {
    add(" " + name);
    name.clear();
  }
  // Built up in place: the same text as one chain of + (which GCC 12
  // warns about without cause, -Wrestrict).
  std::string line(1, ' ');
  line += padright(name, 14);
  line += padright(std::string(1, ' ').append(p->memposstr(imagebase)), 12);
  line += ' ';
  line += padleft(shorthex(p->size), 9);
  line += ' ';
  if (p->objdata) line += p->objdata->name;
  add(line);
}

void texemap::addmemorymapsymbol(TObjSymbol* p) {
  // Sixteen blanks put the address under the one in the section lines, which follows 15 characters
  // of name and a blank.
  add(std::string(16, ' ') + padright(p->addressstr(imagebase), 25) + " " + p->getname());
}

}  // namespace zrk
