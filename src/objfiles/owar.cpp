/*
 * Builds an ar archive in memory and writes it in one go, and reads one back by symbol. Each
 * member written runs through createfile, write and closefile, with writesym noting symbols for
 * the member begun last; the destructor then has writear put index, long names and members behind
 * the magic. The reader's constructor loads the file and its symbol index, openfile moves to the
 * member that defines a symbol, and positions count from that member's start until closefile.
 */
#include "objfiles/owar.h"

#include <cstring>
#include <ctime>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cstreams.h"
#include "core/verbose.h"

namespace zrk {

namespace {

// Puts text left-aligned into a header field of len bytes (cut to fit).
void putfield(char* field, size_t len, const std::string& text) {
  std::memcpy(field, text.data(), text.size() < len ? text.size() : len);
}

// Seconds since 1970 of the local wall-clock time, as the date field holds
// it (no time-zone adjustment).
std::string ardate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const int64_t secs = static_cast<int64_t>(now) + local.tm_gmtoff;
  return std::to_string(static_cast<int32_t>(secs));
}

uint32_t getbe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void putbe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Writes a buffer's filled blocks to a stream.
void writeall(TCStream& s, const tdynamicarray& a) {
  for (const tdynamicblock* b = a.firstblock(); b; b = b->next)
    if (b->used > 0) s.write(b->data.get(), static_cast<int32_t>(b->used));
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer

tarobjectwriter::tarobjectwriter(const std::string& aarname) : arname(aarname.substr(0, 255)), datestr(ardate()) {
  std::memset(arhdr, ' ', sizeof arhdr);
}

tarobjectwriter::~tarobjectwriter() {
  if (errorcount() == 0) writear();
}

bool tarobjectwriter::createfile(const std::string& fn) {
  membername = fn.substr(0, 255);
  memberstart = ardata.size();
  // Leaves 60 bytes for the header, which closefile fills in once the size is known. memberstart
  // is even, because closefile pads each member.
  ardata.seek(memberstart + arhdrsize);
  objsize = 0;
  opened = true;
  return true;
}

void tarobjectwriter::write(const void* b, uint32_t len) {
  // Goes straight into ardata; the base class's buffer and filestream stay unused here.
  ardata.write(b, len);
  size += len;
  objsize += len;
}

bool tarobjectwriter::closefile() {
  // Taken before the padding, which the header's size does not count. A first member of 101 bytes
  // makes ardata 161 bytes long: msize is 101 and the line feed brings ardata to 162.
  const uint32_t msize = ardata.size() - memberstart - arhdrsize;
  if (ardata.size() & 1) {
    const char lf = '\n';
    ardata.write(&lf, 1);
  }
  createarhdr(membername, msize, "42", "42", "644");
  const uint32_t end = ardata.size();
  ardata.seek(memberstart);
  ardata.write(arhdr, arhdrsize);
  ardata.seek(end);
  objsize = 0;
  opened = false;
  return true;
}

void tarobjectwriter::writesym(const std::string& sym) {
  // The position counts from the start of ardata and is in host byte order; writear turns it into
  // a file position with the highest byte first.
  symreloc.write(&memberstart, 4);
  symstr.write(sym.data(), static_cast<uint32_t>(sym.size()));
  const char zero = 0;
  symstr.write(&zero, 1);
}

void tarobjectwriter::createarhdr(const std::string& fn, uint32_t asize, const std::string& agid,
                                  const std::string& auid, const std::string& amode) {
  std::memset(arhdr, ' ', sizeof arhdr);
  std::string n = extractfilename(fn);
  if (n.empty()) n = fn;
  n += '/';
  // With its slash a name of 15 characters just fills the field, while one of 16 goes to the
  // long-name table. The field then holds a slash and the name's offset there, taken before the
  // append, so the first long name gets /0.
  if (n.size() > 16) {
    putfield(arhdr, 16, "/" + std::to_string(lfnstr.size()));
    n += '\n';
    lfnstr.write(n.data(), static_cast<uint32_t>(n.size()));
  } else {
    putfield(arhdr, 16, n);
  }
  if (!agid.empty()) putfield(arhdr + 16, 12, datestr);
  // At most 9 digits of the size.
  std::string sz = std::to_string(asize);
  if (sz.size() > 9) sz = sz.substr(sz.size() - 9);
  putfield(arhdr + 48, 10, sz);
  putfield(arhdr + 34, 6, agid);
  putfield(arhdr + 28, 6, auid);
  putfield(arhdr + 40, 8, amode);
  arhdr[58] = '`';
  arhdr[59] = '\n';
}

void tarobjectwriter::writear() {
  CStreamError = 0;
  std::unique_ptr<TCCustomFileStream> f = CFileStreamClass(arname, fmCreate);
  if (CStreamError != 0) {
    message1(exec_e_cantcreatearchivefile, arname);
    return;
  }
  const char zero = 0;
  bool ok = true;
  try {
    f->write(armagic, 8);
    // The padding of both tables must come before first is computed, as their sizes enter into it.
    if (lfnstr.size() & 1) lfnstr.write(&zero, 1);
    if (symreloc.size() > 0) {
      if (symstr.size() & 1) symstr.write(&zero, 1);
      // 72 is the 8 bytes of magic, the 60 of the index header and the 4 of the count. Two symbols
      // with 10 bytes of names give 72 + 8 + 10 = 90, the file position of a member at 0 in
      // ardata; a long-name table of 20 bytes moves it to 170.
      uint32_t first = 72 + symreloc.size() + symstr.size();
      if (lfnstr.size() > 0) first += arhdrsize + lfnstr.size();
      const uint32_t count = symreloc.size() / 4;
      std::vector<uint8_t> index(symreloc.size());
      symreloc.seek(0);
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t pos = 0;
        symreloc.read(&pos, 4);
        putbe32(&index[4 * i], pos + first);
      }
      createarhdr("/", symreloc.size() + symstr.size() + 4, "0", "0", "0");
      // The index is named by a single slash: no slash is added after it.
      std::memset(arhdr, ' ', 16);
      arhdr[0] = '/';
      f->write(arhdr, arhdrsize);
      uint8_t cnt[4];
      putbe32(cnt, count);
      f->write(cnt, 4);
      f->write(index.data(), static_cast<int32_t>(index.size()));
      writeall(*f, symstr);
    }
    if (lfnstr.size() > 0) {
      std::memset(arhdr, ' ', sizeof arhdr);
      putfield(arhdr, 16, "//");
      putfield(arhdr + 48, 10, std::to_string(lfnstr.size()));
      arhdr[58] = '`';
      arhdr[59] = '\n';
      f->write(arhdr, arhdrsize);
      writeall(*f, lfnstr);
    }
    writeall(*f, ardata);
    // Closing can fail on the last flush and tells so only through CStreamError, hence the
    // clearing before and the test after.
    CStreamError = 0;
    f.reset();
    if (CStreamError != 0) ok = false;
  } catch (const EInOutError&) {
    ok = false;
  }
  if (!ok) {
    // A half-written archive is not left behind.
    f.reset();
    removeoutput(arname);
    message2(exec_e_cantwritefile, arname, "write failed");
  }
}

// ---------------------------------------------------------------------------
// Reader

tarobjectreader::tarobjectreader(const std::string& aarname, bool allowfail) : arfilename(aarname) {
  // The base methods are named outright because this class's openfile expects a symbol and its
  // seek counts from a member.
  if (!tobjectreader::openfile(aarname)) return;
  char magic[8];
  isarchive = tobjectreader::read(magic, 8) && std::memcmp(magic, armagic, 8) == 0;
  if (isarchive)
    readarchive();
  else if (!allowfail)
    comment(level_error, "Not a ar file, illegal magic: " + aarname);
  tobjectreader::seek(0);
}

tarobjectreader::~tarobjectreader() { tobjectreader::closefile(); }

std::string tarobjectreader::getfilename() const {
  std::string n = filename;
  if (memberoffset != 0) n += "(" + membername + ")";
  return n;
}

bool tarobjectreader::readheader(uint32_t pos, char* hdr) {
  // pos counts from the start of the archive even while a member is open. One above 0x7FFFFFFF
  // turns negative, which the base reader treats as outside the file, so the read fails.
  tobjectreader::seek(static_cast<int32_t>(pos));
  return tobjectreader::read(hdr, arhdrsize);
}

std::string tarobjectreader::decodemembername(const char* hdr) {
  size_t n = 0;
  while (n < 16 && hdr[n] != ' ') ++n;
  std::string name(hdr, n);
  // A slash and digits are an offset into the long-name table: /18 takes the text from byte 18 up
  // to the line feed. A lone slash or two slashes skip this and lose their last slash below,
  // becoming an empty name and a single slash.
  if (name.size() >= 2 && name[0] == '/' && name[1] >= '0' && name[1] <= '9') {
    int64_t ofs = 0;
    bool good = true;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') {
        good = false;
        break;
      }
      ofs = ofs * 10 + (name[i] - '0');
      if (ofs > 0x7FFFFFFF) good = false;
    }
    if (!good || ofs < 0 || ofs >= lfnsize) {
      comment(level_error, "Invalid ar member lfn name index in " + arfilename);
      return {};
    }
    // Up to the next line feed, never past the table.
    size_t e = static_cast<size_t>(ofs);
    while (e < lfnsize && lfnbuf[e] != '\n') ++e;
    name.assign(reinterpret_cast<const char*>(lfnbuf.data()) + ofs, e - static_cast<size_t>(ofs));
    if (name.size() > 255) name.resize(255);
  }
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

int32_t tarobjectreader::decodemembersize(const char* hdr) {
  int64_t v = 0;
  bool any = false;
  for (size_t i = 48; i < 58 && hdr[i] != ' '; ++i) {
    if (hdr[i] < '0' || hdr[i] > '9') {
      any = false;
      break;
    }
    v = v * 10 + (hdr[i] - '0');
    any = true;
  }
  // A blank field, a stray character and a size of zero are all reported and give 0, so callers
  // never see a negative size.
  if (!any || v <= 0 || v > 0x7FFFFFFF) {
    comment(level_error, "Invalid ar member size in " + arfilename);
    return any && v <= 0x7FFFFFFF ? static_cast<int32_t>(v) : 0;
  }
  return static_cast<int32_t>(v);
}

void tarobjectreader::readarchive() {
  char hdr[arhdrsize];
  uint8_t cnt[4];
  if (!tobjectreader::read(hdr, arhdrsize) || !tobjectreader::read(cnt, 4)) {
    comment(level_error, "Illegal symtable in ar file " + arfilename);
    return;
  }
  const int64_t count = getbe32(cnt);
  const int64_t tablesize = decodemembersize(hdr);
  // The content is the count, 4 bytes for each symbol and the names: a size of 22 with 2 symbols
  // leaves 10 bytes of names. A count too large for the member makes this negative, so the test
  // below stops it before anything is allocated.
  const int64_t namesize = tablesize - 4 * count - 4;
  const int64_t left = static_cast<int64_t>(bufmax) - bufpos;
  if (namesize < 0 || 4 * count + namesize > left) {
    comment(level_error, "Illegal symtable in ar file " + arfilename);
    return;
  }
  std::vector<uint8_t> offsets(static_cast<size_t>(4 * count));
  std::vector<uint8_t> names(static_cast<size_t>(namesize) + 1, 0);
  tobjectreader::read(offsets.data(), static_cast<int32_t>(offsets.size()));
  tobjectreader::read(names.data(), static_cast<int32_t>(namesize));
  size_t p = 0;
  for (int64_t i = 0; i < count; ++i) {
    size_t e = p;
    while (e < static_cast<size_t>(namesize) && names[e] != 0) ++e;
    if (e >= static_cast<size_t>(namesize)) {
      comment(level_error, "Illegal symtable in ar file " + arfilename);
      break;
    }
    const std::string_view sym(reinterpret_cast<const char*>(names.data()) + p, e - p);
    new TArSymbol(&symbols, sym, getbe32(&offsets[static_cast<size_t>(4 * i)]));
    p = e + 1;
  }
  // The index member is padded to an even size.
  uint32_t next = 8 + arhdrsize + static_cast<uint32_t>(tablesize);
  if (next & 1) ++next;
  if (!readheader(next, hdr)) return;
  // The long-name table is stored as two slashes, of which decodemembername drops one.
  if (decodemembername(hdr) == "/") {
    const int32_t sz = decodemembersize(hdr);
    if (sz > 0 && sz <= bufmax - bufpos) {
      lfnbuf.assign(buffer.begin() + bufpos, buffer.begin() + bufpos + sz);
      lfnsize = static_cast<uint32_t>(sz);
    } else if (sz > 0) {
      comment(level_error, "Invalid ar member size in " + arfilename);
    }
  }
}

bool tarobjectreader::openfile(const std::string& sym) {
  auto* s = static_cast<TArSymbol*>(symbols.find(sym));
  if (!s) return false;
  char hdr[arhdrsize];
  if (!readheader(s->memberpos, hdr)) {
    comment(level_error, "Invalid ar member size in " + arfilename);
    return false;
  }
  const std::string n = decodemembername(hdr);
  const int32_t sz = decodemembersize(hdr);
  // A member reaching past the archive is cut at its end.
  const int64_t start = int64_t{s->memberpos} + arhdrsize;
  int64_t msize = sz < 0 ? 0 : sz;
  // The header was read in full, so start is no further than bufmax and the cut size is not
  // negative: at start 500 in a file of 600 bytes, a size of 150 becomes 100.
  if (msize > bufmax - start) {
    comment(level_error, "Invalid ar member size in " + arfilename);
    msize = bufmax - start;
  }
  membername = n;
  membersize = static_cast<uint32_t>(msize);
  memberoffset = static_cast<uint32_t>(start);
  tobjectreader::seek(static_cast<int32_t>(start));
  return true;
}

void tarobjectreader::closefile() {
  // The archive itself stays loaded, so openfile can go on to another symbol.
  memberoffset = 0;
  membersize = 0;
  membername.clear();
}

void tarobjectreader::seek(int32_t len) { tobjectreader::seek(len + static_cast<int32_t>(memberoffset)); }

}  // namespace zrk
