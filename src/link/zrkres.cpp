#include "link/zrkres.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

#include "core/lebytes.h"
#include "core/widestr.h"
#include "objfiles/coffbase.h"
#include "objfiles/machobase.h"

namespace zrk::res {

namespace {

// Bounds-checked little-endian reads over the bytes of one file.
class treader {
 public:
  explicit treader(const std::string& b) : b_(b) {}
  bool has(uint64_t pos, uint64_t n) const { return pos <= b_.size() && n <= b_.size() - pos; }
  uint16_t u16(uint64_t pos) const { return get_le16(b_.data() + pos); }
  uint32_t u32(uint64_t pos) const { return get_le32(b_.data() + pos); }

 private:
  const std::string& b_;
};

std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// A type or name field of an entry header between pos and end: 0xFFFF and
// a number, or a zero-terminated UTF-16 text.  pos moves past the field.
bool read_id(const treader& r, uint64_t& pos, uint64_t end, tresid& id, const char* what, std::string& error) {
  if (pos + 2 > end) {
    error = std::string("the ") + what + " at offset " + hex(pos) + " runs past the entry header";
    return false;
  }
  if (r.u16(pos) == 0xFFFF) {
    if (pos + 4 > end) {
      error = std::string("the ") + what + " number at offset " + hex(pos) + " runs past the entry header";
      return false;
    }
    id.is_number = true;
    id.number = r.u16(pos + 2);
    pos += 4;
    return true;
  }
  id.is_number = false;
  id.text.clear();
  const uint64_t start = pos;
  for (;;) {
    if (pos + 2 > end) {
      error = std::string("the ") + what + " text at offset " + hex(start) + " has no end in the entry header";
      return false;
    }
    uint32_t c = r.u16(pos);
    pos += 2;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && pos + 2 <= end && r.u16(pos) >= 0xDC00 && r.u16(pos) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (r.u16(pos) - 0xDC00);
      pos += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    appendutf8(id.text, c);
  }
  if (id.text.empty()) {
    error = std::string("the ") + what + " text at offset " + hex(start) + " is empty";
    return false;
  }
  return true;
}

void align(std::string& s, size_t a) {
  while (s.size() % a != 0) s += '\0';
}

std::string id_text(const tresid& id) { return id.is_number ? std::to_string(id.number) : id.text; }

// No two entries of the same type, name and language; else false and a
// message naming the second one.
bool all_distinct(const std::vector<tresentry>& entries, std::string& error) {
  std::set<std::tuple<bool, uint16_t, std::string, bool, uint16_t, std::string, uint16_t>> seen;
  for (const tresentry& e : entries)
    if (!seen.emplace(e.type.is_number, e.type.number, e.type.text, e.name.is_number, e.name.number, e.name.text,
                      e.language)
             .second) {
      error = "duplicate resource: type " + id_text(e.type) + ", name " + id_text(e.name) + ", language " +
              std::to_string(e.language);
      return false;
    }
  return true;
}

bool read_file(const std::string& name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  bytes = s.str();
  return true;
}

}  // namespace

bool read_res(const std::string& bytes, std::vector<tresentry>& entries, std::string& error) {
  const treader r(bytes);
  uint64_t pos = 0;
  while (pos < bytes.size()) {
    if (!r.has(pos, 8)) {
      error = "truncated entry header at offset " + hex(pos);
      return false;
    }
    const uint64_t datasize = r.u32(pos);
    const uint64_t headersize = r.u32(pos + 4);
    // Sizes, type and name (at least 4 bytes each), then 16 bytes of
    // versions, flags and language.
    if (headersize < 32 || headersize % 4 != 0) {
      error = "bad entry header size " + std::to_string(headersize) + " at offset " + hex(pos);
      return false;
    }
    if (!r.has(pos, headersize)) {
      error = "truncated entry header at offset " + hex(pos);
      return false;
    }
    const uint64_t headerend = pos + headersize;
    uint64_t p = pos + 8;
    tresentry e;
    if (!read_id(r, p, headerend, e.type, "type", error) || !read_id(r, p, headerend, e.name, "name", error))
      return false;
    p = (p + 3) & ~uint64_t{3};
    if (p + 16 > headerend) {
      error = "the entry header at offset " + hex(pos) + " is too short for its fields";
      return false;
    }
    e.memory_flags = r.u16(p + 4);
    e.language = r.u16(p + 6);
    if (!r.has(headerend, datasize)) {
      error = "the data of the entry at offset " + hex(pos) + " (" + std::to_string(datasize) +
              " bytes) runs past the end of the file";
      return false;
    }
    e.data = bytes.substr(headerend, datasize);
    const bool empty_entry = datasize == 0 && e.type.is_number && e.type.number == 0;
    if (!empty_entry) entries.push_back(std::move(e));
    pos = (headerend + datasize + 3) & ~uint64_t{3};
  }
  return true;
}

bool build_table(const std::vector<tresentry>& entries, std::string& table, std::string& error) {
  if (!all_distinct(entries, error)) return false;
  // Names first, then the data, so that every offset is known before the
  // entries are written.
  const uint64_t names_start = table_header_size + table_entry_size * entries.size();
  std::string names;
  std::vector<uint32_t> type_offsets, name_offsets, data_offsets;
  auto add_name = [&](const tresid& id) -> uint32_t {
    if (id.is_number) return 0;
    const uint64_t off = names_start + names.size();
    names += id.text;
    names += '\0';
    return static_cast<uint32_t>(off);
  };
  for (const tresentry& e : entries) {
    type_offsets.push_back(add_name(e.type));
    name_offsets.push_back(add_name(e.name));
  }
  std::string data;
  uint64_t data_start = names_start + names.size();
  data_start = (data_start + 7) & ~uint64_t{7};
  for (const tresentry& e : entries) {
    align(data, 8);
    data_offsets.push_back(static_cast<uint32_t>(data_start + data.size()));
    data += e.data;
  }
  if (data_start + data.size() > UINT32_MAX) {
    error = "the resources are larger than 4 GB";
    return false;
  }
  table.clear();
  append_le32(table, table_magic);
  append_le32(table, table_version);
  append_le32(table, static_cast<uint32_t>(entries.size()));
  append_le32(table, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const tresentry& e = entries[i];
    append_le32(table, type_offsets[i]);
    append_le32(table, e.type.is_number ? e.type.number : 0);
    append_le32(table, name_offsets[i]);
    append_le32(table, e.name.is_number ? e.name.number : 0);
    append_le32(table, data_offsets[i]);
    append_le32(table, static_cast<uint32_t>(e.data.size()));
    append_le16(table, e.language);
    append_le16(table, e.memory_flags);
    append_le32(table, 0);
  }
  table += names;
  align(table, 8);
  table += data;
  return true;
}

std::string elf_object(const std::string& table) {
  // Sections: 0 null, 1 .zrkres, 2 .note.GNU-stack, 3 .symtab, 4 .strtab,
  // 5 .shstrtab.
  static const char shnames[] = "\0.zrkres\0.note.GNU-stack\0.symtab\0.strtab\0.shstrtab";
  const std::string shstrtab(shnames, sizeof shnames);
  const uint32_t n_zrkres = 1, n_note = 9, n_symtab = 25, n_strtab = 33, n_shstrtab = 41;
  static const char symnames[] = "\0ZRK_RESSYMBOL";
  const std::string strtab(symnames, sizeof symnames);
  std::string symtab(24, '\0');  // the null symbol
  // The section symbol of .zrkres (local).
  append_le32(symtab, 0);
  symtab += static_cast<char>(3);  // STB_LOCAL, STT_SECTION
  symtab += '\0';
  append_le16(symtab, 1);
  append_le64(symtab, 0);
  append_le64(symtab, 0);
  // ZRK_RESSYMBOL: global data object over the whole table.
  append_le32(symtab, 1);
  symtab += static_cast<char>(0x11);  // STB_GLOBAL, STT_OBJECT
  symtab += '\0';
  append_le16(symtab, 1);
  append_le64(symtab, 0);
  append_le64(symtab, table.size());

  std::string f(64, '\0');
  const uint64_t off_table = f.size();
  f += table;
  align(f, 8);
  const uint64_t off_symtab = f.size();
  f += symtab;
  const uint64_t off_strtab = f.size();
  f += strtab;
  const uint64_t off_shstrtab = f.size();
  f += shstrtab;
  align(f, 8);
  const uint64_t off_sh = f.size();

  auto section = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t offset, uint64_t size, uint32_t link,
                     uint32_t info, uint64_t addralign, uint64_t entsize) {
    append_le32(f, name);
    append_le32(f, type);
    append_le64(f, flags);
    append_le64(f, 0);
    append_le64(f, offset);
    append_le64(f, size);
    append_le32(f, link);
    append_le32(f, info);
    append_le64(f, addralign);
    append_le64(f, entsize);
  };
  f.append(64, '\0');
  section(n_zrkres, 1 /*PROGBITS*/, 2 /*ALLOC*/, off_table, table.size(), 0, 0, 8, 0);
  section(n_note, 1, 0, off_table, 0, 0, 0, 1, 0);
  section(n_symtab, 2 /*SYMTAB*/, 0, off_symtab, symtab.size(), 4, 2 /*first global*/, 8, 24);
  section(n_strtab, 3 /*STRTAB*/, 0, off_strtab, strtab.size(), 0, 0, 1, 0);
  section(n_shstrtab, 3, 0, off_shstrtab, shstrtab.size(), 0, 0, 1, 0);

  std::string h;
  h += "\x7F" "ELF";
  h += static_cast<char>(2);  // 64-bit
  h += static_cast<char>(1);  // little-endian
  h += static_cast<char>(1);  // version
  h.append(9, '\0');
  append_le16(h, 1);    // ET_REL
  append_le16(h, 183);  // EM_AARCH64
  append_le32(h, 1);
  append_le64(h, 0);  // entry
  append_le64(h, 0);  // program headers
  append_le64(h, off_sh);
  append_le32(h, 0);   // flags
  append_le16(h, 64);  // header size
  append_le16(h, 0);
  append_le16(h, 0);
  append_le16(h, 64);  // section header size
  append_le16(h, 6);   // section count
  append_le16(h, 5);   // .shstrtab
  f.replace(0, 64, h);
  return f;
}

std::string macho_object(const std::string& table) {
  // The header, then the load commands: one segment with the one section,
  // the symbol table and its dynamic-linking summary.
  struct tcommands {
    tmachsegmentcommand64 segment;
    tmachsection64 section;
    tmachsymtabcommand symtab;
    tmachdysymtabcommand dysymtab;
  };
  static_assert(sizeof(tcommands) == 72 + 80 + 24 + 80);
  const uint64_t off_table = (sizeof(tmachheader64) + sizeof(tcommands) + 7) / 8 * 8;
  const uint64_t off_symtab = (off_table + table.size() + 7) / 8 * 8;
  static const char symnames[] = "\0ZRK_RESSYMBOL";
  const std::string strtab(symnames, sizeof symnames);
  const uint64_t off_strtab = off_symtab + sizeof(tmachnlist64);

  tmachheader64 h{};
  h.magic = MH_MAGIC_64;
  h.cputype = CPU_TYPE_ARM64;
  h.cpusubtype = 0;  // CPU_SUBTYPE_ARM64_ALL
  h.filetype = MH_OBJECT;
  h.ncmds = 3;
  h.sizeofcmds = sizeof(tcommands);
  tcommands c{};
  c.segment.cmd = LC_SEGMENT_64;
  c.segment.cmdsize = sizeof c.segment + sizeof c.section;
  c.segment.vmsize = table.size();
  c.segment.fileoff = off_table;
  c.segment.filesize = table.size();
  c.segment.maxprot = 7;
  c.segment.initprot = 7;
  c.segment.nsects = 1;
  std::memcpy(c.section.sectname, "__zrkres", 8);
  std::memcpy(c.section.segname, "__TEXT", 6);
  c.section.size = table.size();
  c.section.offset = static_cast<uint32_t>(off_table);
  c.section.align = 3;  // aligned to 8; no relocations, S_REGULAR
  c.symtab.cmd = LC_SYMTAB;
  c.symtab.cmdsize = sizeof c.symtab;
  c.symtab.symoff = static_cast<uint32_t>(off_symtab);
  c.symtab.nsyms = 1;
  c.symtab.stroff = static_cast<uint32_t>(off_strtab);
  c.symtab.strsize = static_cast<uint32_t>(strtab.size());
  // No locals, one defined external symbol.
  c.dysymtab.cmd = LC_DYSYMTAB;
  c.dysymtab.cmdsize = sizeof c.dysymtab;
  c.dysymtab.iextdefsym = 0;
  c.dysymtab.nextdefsym = 1;
  c.dysymtab.iundefsym = 1;
  tmachnlist64 sym{};
  sym.strx = 1;  // "ZRK_RESSYMBOL"
  sym.type = N_SECT | N_EXT;
  sym.sect = 1;

  std::string f;
  f.append(reinterpret_cast<const char*>(&h), sizeof h);
  f.append(reinterpret_cast<const char*>(&c), sizeof c);
  f.resize(off_table, '\0');
  f += table;
  f.resize(off_symtab, '\0');
  f.append(reinterpret_cast<const char*>(&sym), sizeof sym);
  f += strtab;
  align(f, 8);
  return f;
}

std::vector<std::string> read_list(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() != '"') {
      names.push_back(line);
      continue;
    }
    std::string name;
    for (size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') ++i;
      name += line[i];
    }
    names.push_back(name);
  }
  return names;
}


namespace {

// UTF-8 text to UTF-16 code units (a bad sequence gives U+FFFD).
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      cp = c & (0x3F >> (n - 1));
      bool ok = i + n <= s.size();
      for (size_t k = 1; ok && k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        ok = (d >> 6) == 2;
        cp = (cp << 6) | (d & 0x3F);
      }
      if (!ok) {
        cp = 0xFFFD;
        n = 1;
      }
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void put_id(std::string& s, const tresid& id) {
  if (id.is_number) {
    append_le16(s, 0xFFFF);
    append_le16(s, id.number);
    return;
  }
  for (char16_t c : utf16(id.text)) append_le16(s, c);
  append_le16(s, 0);
}

struct ttoken {
  enum kind_t { end, word, number, string, wstring, punct } kind = end;
  std::string text;  // words in upper case; string bytes; the punctuation
  uint32_t value = 0;
  bool long_number = false;
  int line = 0;
};

class trcscanner {
 public:
  explicit trcscanner(const std::string& t) : t_(t) {}
  // The next token; false with the error for a bad one.
  bool next(ttoken& tok, std::string& error) {
    skip();
    tok = ttoken{};
    tok.line = line_;
    if (p_ >= t_.size()) return true;
    const char c = t_[p_];
    if (c == '#' && at_line_start_) {
      error = "preprocessor lines are not supported";
      return false;
    }
    at_line_start_ = false;
    if ((c == 'L' || c == 'l') && p_ + 1 < t_.size() && t_[p_ + 1] == '"') {
      ++p_;
      tok.kind = ttoken::wstring;
      return quoted(tok, error);
    }
    if (c == '"') {
      tok.kind = ttoken::string;
      return quoted(tok, error);
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      tok.kind = ttoken::number;
      uint64_t v = 0;
      const bool hexa = c == '0' && p_ + 1 < t_.size() && (t_[p_ + 1] == 'x' || t_[p_ + 1] == 'X');
      if (hexa) p_ += 2;
      while (p_ < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[p_])) &&
             (hexa || std::isdigit(static_cast<unsigned char>(t_[p_])))) {
        const char d = t_[p_++];
        v = v * (hexa ? 16 : 10) + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                                           : (std::toupper(static_cast<unsigned char>(d)) - 'A' + 10));
        if (v > UINT32_MAX) {
          error = "number too large";
          return false;
        }
      }
      while (p_ < t_.size() && std::strchr("lLuU", t_[p_]) != nullptr) tok.long_number |= std::toupper(t_[p_++]) == 'L';
      tok.value = static_cast<uint32_t>(v);
      return true;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      tok.kind = ttoken::word;
      while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_' || t_[p_] == '.'))
        tok.text += static_cast<char>(std::toupper(static_cast<unsigned char>(t_[p_++])));
      return true;
    }
    if (c == '{' || c == '}' || c == ',') {
      tok.kind = ttoken::punct;
      tok.text = std::string(1, c);
      ++p_;
      return true;
    }
    error = std::string("unexpected character '") + c + "'";
    return false;
  }
  int line() const { return line_; }

 private:
  void skip() {
    for (;;) {
      if (p_ >= t_.size()) return;
      const char c = t_[p_];
      if (c == '\n') {
        ++line_;
        ++p_;
        at_line_start_ = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++p_;
      } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '/') {
        while (p_ < t_.size() && t_[p_] != '\n') ++p_;
      } else if (c == '/' && p_ + 1 < t_.size() && t_[p_ + 1] == '*') {
        p_ += 2;
        while (p_ < t_.size() && !(t_[p_] == '*' && p_ + 1 < t_.size() && t_[p_ + 1] == '/')) {
          if (t_[p_] == '\n') ++line_;
          ++p_;
        }
        p_ = std::min(p_ + 2, t_.size());
      } else {
        return;
      }
    }
  }
  bool quoted(ttoken& tok, std::string& error) {
    ++p_;  // the opening quote
    for (;;) {
      if (p_ >= t_.size() || t_[p_] == '\n') {
        error = "string without its closing quote";
        return false;
      }
      char c = t_[p_++];
      if (c == '"') {
        if (p_ < t_.size() && t_[p_] == '"') {
          tok.text += '"';
          ++p_;
          continue;
        }
        return true;
      }
      if (c == '\\' && p_ < t_.size()) {
        c = t_[p_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'a': c = '\a'; break;
          case '0': c = '\0'; break;
          case 'x': {
            unsigned v = 0;
            int digits = 0;
            while (digits < 2 && p_ < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[p_]))) {
              const char d = t_[p_++];
              v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                                  : std::toupper(static_cast<unsigned char>(d)) - 'A' + 10);
              ++digits;
            }
            if (digits == 0) {
              error = "\\x without hexadecimal digits";
              return false;
            }
            c = static_cast<char>(v);
            break;
          }
          default: break;  // \\, \" and any other character stand for themselves
        }
      }
      tok.text += c;
    }
  }
  const std::string& t_;
  size_t p_ = 0;
  int line_ = 1;
  bool at_line_start_ = true;
};

// The plain resource types by their words; the others are refused.
bool type_word(const std::string& w, tresid& id, bool& refused) {
  static const std::map<std::string, uint16_t> plain = {
      {"RCDATA", 10}, {"BITMAP", 2}, {"HTML", 23}, {"MANIFEST", 24}, {"MESSAGETABLE", 11}, {"FONT", 8}};
  static const char* const compound[] = {"ICON", "CURSOR", "DIALOG", "DIALOGEX", "MENU", "MENUEX",
                                         "ACCELERATORS", "VERSIONINFO", "TOOLBAR", "DLGINIT"};
  refused = false;
  for (const char* c : compound)
    if (w == c) {
      refused = true;
      return false;
    }
  const auto it = plain.find(w);
  if (it == plain.end()) return false;
  id = tresid{true, it->second, ""};
  return true;
}

bool memory_option(const std::string& w) {
  static const char* const words[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE",
                                      "PURE",    "IMPURE",     "SHARED", "NONSHARED"};
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

bool is_open(const ttoken& t) { return (t.kind == ttoken::punct && t.text == "{") || (t.kind == ttoken::word && t.text == "BEGIN"); }
bool is_close(const ttoken& t) { return (t.kind == ttoken::punct && t.text == "}") || (t.kind == ttoken::word && t.text == "END"); }

}  // namespace

std::string write_res(const std::vector<tresentry>& entries) {
  std::string out;
  auto one = [&out](const tresentry& e) {
    std::string ids;
    put_id(ids, e.type);
    put_id(ids, e.name);
    align(ids, 4);
    append_le32(out, static_cast<uint32_t>(e.data.size()));
    append_le32(out, static_cast<uint32_t>(8 + ids.size() + 16));
    out += ids;
    append_le32(out, 0);
    append_le16(out, e.memory_flags);
    append_le16(out, e.language);
    append_le32(out, 0);
    append_le32(out, 0);
    out += e.data;
    align(out, 4);
  };
  tresentry empty;
  empty.type = tresid{true, 0, ""};
  empty.name = tresid{true, 0, ""};
  one(empty);
  for (const tresentry& e : entries) one(e);
  return out;
}

bool compile_rc(const std::string& text, const std::string& rcdir, const std::vector<std::string>& incdirs,
                std::vector<tresentry>& entries, std::string& error) {
  trcscanner sc(text);
  ttoken tok;
  int line = 1;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  auto next = [&]() {
    std::string e;
    if (!sc.next(tok, e)) {
      line = sc.line();
      return fail(e);
    }
    line = tok.line;
    return true;
  };
  uint16_t language = 0x409;
  std::map<uint32_t, std::u16string> strings;  // STRINGTABLE entries by id
  std::map<uint32_t, uint16_t> string_language;
  if (!next()) return false;
  while (tok.kind != ttoken::end) {
    if (tok.kind == ttoken::word && tok.text == "LANGUAGE") {
      ttoken primary;
      if (!next() || tok.kind != ttoken::number) return fail("LANGUAGE needs two numbers");
      primary = tok;
      if (!next() || tok.kind != ttoken::punct || tok.text != ",") return fail("LANGUAGE needs two numbers");
      if (!next() || tok.kind != ttoken::number) return fail("LANGUAGE needs two numbers");
      language = static_cast<uint16_t>((tok.value << 10) | (primary.value & 0x3FF));
      if (!next()) return false;
      continue;
    }
    if (tok.kind == ttoken::word && tok.text == "STRINGTABLE") {
      if (!next()) return false;
      while (tok.kind == ttoken::word && memory_option(tok.text))
        if (!next()) return false;
      if (!is_open(tok)) return fail("STRINGTABLE without its {");
      if (!next()) return false;
      while (!is_close(tok)) {
        if (tok.kind != ttoken::number || tok.value > 0xFFFF) return fail("a string table entry needs a number");
        const uint32_t id = tok.value;
        if (!next()) return false;
        if (tok.kind == ttoken::punct && tok.text == ",")
          if (!next()) return false;
        if (tok.kind != ttoken::string && tok.kind != ttoken::wstring) return fail("a string table entry needs a string");
        if (strings.count(id) != 0) return fail("string " + std::to_string(id) + " given twice");
        strings[id] = utf16(tok.text);
        string_language[id / 16] = language;
        if (!next()) return false;
      }
      if (!next()) return false;
      continue;
    }
    tresentry e;
    e.language = language;
    e.memory_flags = 0x0030;
    if (tok.kind == ttoken::number) {
      if (tok.value > 0xFFFF) return fail("resource number above 65535");
      e.name = tresid{true, static_cast<uint16_t>(tok.value), ""};
    } else if (tok.kind == ttoken::word || tok.kind == ttoken::string) {
      if (tok.text.empty()) return fail("empty resource name");
      e.name = tresid{false, 0, tok.text};
      for (char& c : e.name.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      return fail("a resource name expected");
    }
    if (!next()) return false;
    if (tok.kind == ttoken::number) {
      if (tok.value > 0xFFFF) return fail("resource type above 65535");
      e.type = tresid{true, static_cast<uint16_t>(tok.value), ""};
    } else if (tok.kind == ttoken::word || tok.kind == ttoken::string) {
      bool refused = false;
      if (!type_word(tok.text, e.type, refused)) {
        if (refused) return fail("resource type " + tok.text + " is not supported");
        e.type = tresid{false, 0, tok.text};
        for (char& c : e.type.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    } else {
      return fail("a resource type expected");
    }
    if (!next()) return false;
    while (tok.kind == ttoken::word && memory_option(tok.text))
      if (!next()) return false;
    if (tok.kind == ttoken::string) {
      std::string found;
      for (const std::string& dir : [&] {
             std::vector<std::string> dirs{rcdir};
             dirs.insert(dirs.end(), incdirs.begin(), incdirs.end());
             return dirs;
           }()) {
        const bool absolute = !tok.text.empty() && tok.text[0] == '/';
        const std::string f = absolute || dir.empty() ? tok.text : dir + (dir.back() == '/' ? "" : "/") + tok.text;
        if (read_file(f, e.data)) {
          found = f;
          break;
        }
      }
      if (found.empty()) return fail("can't read " + tok.text);
    } else if (is_open(tok)) {
      if (!next()) return false;
      while (!is_close(tok)) {
        if (tok.kind == ttoken::string) {
          e.data += tok.text;
        } else if (tok.kind == ttoken::wstring) {
          for (char16_t c : utf16(tok.text)) append_le16(e.data, c);
        } else if (tok.kind == ttoken::number) {
          if (tok.long_number)
            append_le32(e.data, tok.value);
          else if (tok.value > 0xFFFF)
            return fail("number above 65535 without L");
          else
            append_le16(e.data, static_cast<uint16_t>(tok.value));
        } else if (!(tok.kind == ttoken::punct && tok.text == ",")) {
          return fail(tok.kind == ttoken::end ? "data without its }" : "strings or numbers expected");
        }
        if (!next()) return false;
      }
    } else {
      return fail("a file name or { expected");
    }
    entries.push_back(std::move(e));
    if (!next()) return false;
  }
  // The string table: blocks of 16 strings, each with its length in front.
  std::map<uint32_t, std::string> blocks;
  for (uint32_t block = 0; block <= 0xFFFF / 16; ++block) {
    const auto from = strings.lower_bound(block * 16);
    if (from == strings.end() || from->first >= block * 16 + 16) continue;
    std::string data;
    for (uint32_t id = block * 16; id < block * 16 + 16; ++id) {
      const auto it = strings.find(id);
      const std::u16string str = it == strings.end() ? std::u16string() : it->second;
      append_le16(data, static_cast<uint16_t>(str.size()));
      for (char16_t c : str) append_le16(data, c);
    }
    tresentry e;
    e.type = tresid{true, 6, ""};
    e.name = tresid{true, static_cast<uint16_t>(block + 1), ""};
    e.language = string_language[block];
    e.memory_flags = 0x1030;
    e.data = data;
    entries.push_back(std::move(e));
  }
  return true;
}

namespace {

// A type or name as the PE resource directory orders them: texts, by
// their UTF-16 code units, before numbers, in ascending order.
struct tdirkey {
  bool is_number = true;
  uint16_t number = 0;
  std::u16string text;
  bool operator<(const tdirkey& o) const {
    if (is_number != o.is_number) return !is_number;
    return is_number ? number < o.number : text < o.text;
  }
};

tdirkey dir_key(const tresid& id) {
  return id.is_number ? tdirkey{true, id.number, {}} : tdirkey{false, 0, utf16(id.text)};
}

uint64_t align8(uint64_t v) { return (v + 7) & ~uint64_t{7}; }

// A directory entry's offset with this bit names a subdirectory; a name
// field with it names a text.
constexpr uint32_t dir_high_bit = 0x80000000;

using tlanguages = std::map<uint16_t, const tresentry*>;
using tnames = std::map<tdirkey, tlanguages>;

// The resource directory of a set of entries and where its parts lie in
// the section: the root table, the name tables of every type, the language
// tables of every name, the data entries, the texts, the data.
struct tresdirectory {
  std::map<tdirkey, tnames> types;
  std::vector<uint64_t> name_tables, language_tables, data_offsets;
  uint64_t data_entries = 0;
  std::map<std::u16string, uint64_t> text_offsets;
  std::vector<const std::u16string*> texts;  // in the order of their offsets
};

// A table counts its texts and its numbers in 16 bits each (only the
// 65536 number names of one type and language can exceed that).
bool check_table_counts(const tresdirectory& d, std::string& error) {
  for (const auto& t : d.types) {
    size_t numbers = 0;
    for (const auto& n : t.second) numbers += n.first.is_number ? 1 : 0;
    if (numbers > 0xFFFF || t.second.size() - numbers > 0xFFFF) {
      error = "more than 65535 resource names of type " + id_text(t.second.begin()->second.begin()->second->type);
      return false;
    }
  }
  return true;
}

bool layout_directory(const std::vector<tresentry>& entries, tresdirectory& d, std::string& error) {
  for (const tresentry& e : entries) d.types[dir_key(e.type)][dir_key(e.name)][e.language] = &e;
  if (!check_table_counts(d, error)) return false;
  auto table_size = [](size_t n) { return sizeof(tperesourcetable) + sizeof(tperesourceentry) * uint64_t{n}; };
  uint64_t size = table_size(d.types.size());
  for (const auto& t : d.types) {
    d.name_tables.push_back(size);
    size += table_size(t.second.size());
  }
  for (const auto& t : d.types)
    for (const auto& n : t.second) {
      d.language_tables.push_back(size);
      size += table_size(n.second.size());
    }
  d.data_entries = size;
  size += sizeof(tperesourcedataentry) * entries.size();
  auto add_text = [&](const tdirkey& k) {
    if (k.is_number || d.text_offsets.count(k.text) != 0) return true;
    if (k.text.size() > 0xFFFF) {
      error = "a resource name or type of more than 65535 characters";
      return false;
    }
    const auto it = d.text_offsets.emplace(k.text, size).first;
    d.texts.push_back(&it->first);
    size += 2 + 2 * k.text.size();
    return true;
  };
  for (const auto& t : d.types) {
    if (!add_text(t.first)) return false;
    for (const auto& n : t.second)
      if (!add_text(n.first)) return false;
  }
  // Directory offsets carry a flag in their top bit.
  if (size >= dir_high_bit) {
    error = "the resource directory is larger than 2 GB";
    return false;
  }
  for (const auto& t : d.types)
    for (const auto& n : t.second)
      for (const auto& l : n.second) {
        size = align8(size);
        d.data_offsets.push_back(size);
        size += l.second->data.size();
      }
  if (size > UINT32_MAX) {
    error = "the resources are larger than 4 GB";
    return false;
  }
  return true;
}

template <class T>
void append_record(std::string& out, const T& rec) {
  out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// The bytes of ".rsrc": the tables, the data entries (each data address
// the data's offset, relocated), the texts (a 16-bit length and the UTF-16
// text) and the data of every entry, each aligned to 8.
std::string directory_bytes(const tresdirectory& d) {
  std::string sec;
  // A table header with the counts of its texts and numbers.
  auto put_table = [&sec](size_t count, size_t named) {
    tperesourcetable t{};
    t.numberofnamedentries = static_cast<uint16_t>(named);
    t.numberofidentries = static_cast<uint16_t>(count - named);
    append_record(sec, t);
  };
  auto named = [](const auto& m) {
    size_t n = 0;
    for (const auto& k : m) n += k.first.is_number ? 0 : 1;
    return n;
  };
  auto put_entry = [&](const tdirkey& k, uint64_t offset, bool subdirectory) {
    tperesourceentry e;
    e.name = k.is_number ? k.number : static_cast<uint32_t>(dir_high_bit | d.text_offsets.at(k.text));
    e.offset = static_cast<uint32_t>(subdirectory ? dir_high_bit | offset : offset);
    append_record(sec, e);
  };
  put_table(d.types.size(), named(d.types));
  size_t i = 0;
  for (const auto& t : d.types) put_entry(t.first, d.name_tables[i++], true);
  i = 0;
  for (const auto& t : d.types) {
    put_table(t.second.size(), named(t.second));
    for (const auto& n : t.second) put_entry(n.first, d.language_tables[i++], true);
  }
  size_t leaf = 0;
  for (const auto& t : d.types)
    for (const auto& n : t.second) {
      put_table(n.second.size(), 0);
      for (const auto& l : n.second)
        put_entry(tdirkey{true, l.first, {}}, d.data_entries + sizeof(tperesourcedataentry) * leaf++, false);
    }
  leaf = 0;
  for (const auto& t : d.types)
    for (const auto& n : t.second)
      for (const auto& l : n.second) {
        tperesourcedataentry e{};
        e.datarva = static_cast<uint32_t>(d.data_offsets[leaf++]);  // relocated: image-relative
        e.size = static_cast<uint32_t>(l.second->data.size());
        append_record(sec, e);
      }
  for (const std::u16string* t : d.texts) {
    append_le16(sec, static_cast<uint16_t>(t->size()));
    for (char16_t c : *t) append_le16(sec, c);
  }
  for (const auto& t : d.types)
    for (const auto& n : t.second)
      for (const auto& l : n.second) {
        align(sec, 8);
        sec += l.second->data;
      }
  return sec;
}

// The object around the section bytes: one relocation per data entry
// against the section symbol, the data's offset in place; more than 65535
// are counted in a first relocation.
bool coff_file(const std::string& sec, uint64_t nrelocs, uint64_t data_entries, std::string& o, std::string& error) {
  const bool overflow = nrelocs > 0xFFFF;
  std::string relocs;
  if (overflow) {
    tcoffrelocation count{};
    count.virtualaddress = static_cast<uint32_t>(nrelocs + 1);
    append_record(relocs, count);
  }
  for (uint64_t k = 0; k < nrelocs; ++k) {
    tcoffrelocation r{};
    r.virtualaddress = static_cast<uint32_t>(data_entries + sizeof(tperesourcedataentry) * k);
    r.symboltableindex = 0;  // the symbol of .rsrc
    r.type = IMAGE_REL_ARM64_ADDR32NB;
    append_record(relocs, r);
  }
  const uint16_t reloc_field = overflow ? uint16_t{0xFFFF} : static_cast<uint16_t>(nrelocs);

  // After the file and section headers, aligned.
  constexpr uint64_t raw_data = (sizeof(tcoffheader) + sizeof(tcoffsectionheader) + 7) & ~uint64_t{7};
  const uint64_t reloc_ptr = (raw_data + sec.size() + 3) & ~uint64_t{3};
  const uint64_t symbol_ptr = reloc_ptr + relocs.size();
  if (symbol_ptr + 2 * sizeof(tcoffsymbol) + 4 > UINT32_MAX) {
    error = "the resources are larger than 4 GB";
    return false;
  }
  tcoffheader fh{};
  fh.machine = COFF_MACHINE_ARM64;
  fh.numberofsections = 1;
  fh.pointertosymboltable = static_cast<uint32_t>(symbol_ptr);
  fh.numberofsymbols = 2;  // the section's and its auxiliary record
  tcoffsectionheader sh{};
  std::memcpy(sh.name, ".rsrc", 5);
  sh.sizeofrawdata = static_cast<uint32_t>(sec.size());
  sh.pointertorawdata = static_cast<uint32_t>(raw_data);
  sh.pointertorelocations = nrelocs == 0 ? 0 : static_cast<uint32_t>(reloc_ptr);
  sh.numberofrelocations = reloc_field;
  sh.characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_ALIGN_8BYTES | IMAGE_SCN_MEM_READ |
                       (overflow ? IMAGE_SCN_LNK_NRELOC_OVFL : 0);
  tcoffsymbol sym{};
  std::memcpy(sym.name, ".rsrc", 5);
  sym.sectionnumber = 1;
  sym.storageclass = IMAGE_SYM_CLASS_STATIC;
  sym.numberofauxsymbols = 1;
  tcoffsectionaux aux{};
  aux.length = static_cast<uint32_t>(sec.size());
  aux.numberofrelocations = reloc_field;
  o.clear();
  append_record(o, fh);
  append_record(o, sh);
  o.resize(raw_data, '\0');
  o += sec;
  o.resize(reloc_ptr, '\0');
  o += relocs;
  append_record(o, sym);
  append_record(o, aux);
  append_le32(o, 4);  // the empty string table
  return true;
}

}  // namespace

bool coff_object(const std::vector<tresentry>& entries, std::string& object, std::string& error) {
  if (!all_distinct(entries, error)) return false;
  tresdirectory d;
  if (!layout_directory(entries, d, error)) return false;
  return coff_file(directory_bytes(d), entries.size(), d.data_entries, object, error);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string output, arch, subarch, format, input, define;
  std::vector<std::string> incdirs;
  bool verbose = false;
  auto fail = [&](const std::string& text) {
    err << "zrkres: " << text << '\n';
    return 1;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& to) {
      if (i + 1 >= args.size()) return false;
      to = args[++i];
      return true;
    };
    if (a == "-o" || a == "-a" || a == "-s" || a == "-of" || a == "-D" || a == "--include") {
      std::string v;
      if (!value(v)) return fail("option " + a + " needs a value");
      if (a == "-o")
        output = v;
      else if (a == "-a")
        arch = v;
      else if (a == "-s")
        subarch = v;
      else if (a == "-of")
        format = v;
      else if (a == "--include")
        incdirs.push_back(v);
    } else if (a == "-v") {
      verbose = true;
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option " + a);
    } else if (!input.empty()) {
      return fail("more than one input: " + input + " and " + a);
    } else {
      input = a;
    }
  }
  if (output.empty()) return fail("no output file (-o)");
  if (input.empty()) return fail("no input file");
  // The external resource file names the byte order where the objects
  // name the architecture.
  if (format == "external") {
    if (!arch.empty() && arch != "littleendian") return fail("byte order " + arch + " is not supported");
  } else if (!arch.empty() && arch != "aarch64") {
    return fail("architecture " + arch + " is not supported");
  }
  // Every arm64 processor runs the one object.
  if (!subarch.empty() && subarch != "all") return fail("subarchitecture " + subarch + " is not supported");
  if (format != "elf" && format != "coff" && format != "res" && format != "external" && format != "mach-o")
    return fail("output format " + (format.empty() ? std::string("(none)") : format) + " is not supported");
  std::vector<tresentry> entries;
  std::string result;
  if (format == "res") {
    // A resource script into a .res file.
    std::string text, error;
    if (!read_file(input, text)) return fail("can't read " + input);
    const size_t slash = input.find_last_of('/');
    const std::string rcdir = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    if (!compile_rc(text, rcdir, incdirs, entries, error)) return fail(input + ": " + error);
    if (verbose) out << "zrkres: " << input << ": " << entries.size() << " resources\n";
    result = write_res(entries);
  } else {
    std::vector<std::string> files;
    if (input[0] == '@') {
      std::string text;
      if (!read_file(input.substr(1), text)) return fail("can't read list file " + input.substr(1));
      files = read_list(text);
    } else {
      files.push_back(input);
    }
    for (const std::string& name : files) {
      std::string bytes, error;
      if (!read_file(name, bytes)) return fail("can't read " + name);
      const size_t before = entries.size();
      if (!read_res(bytes, entries, error)) return fail(name + ": " + error);
      if (verbose) out << "zrkres: " << name << ": " << entries.size() - before << " resources\n";
    }
    std::string error;
    if (format == "coff") {
      if (!coff_object(entries, result, error)) return fail(error);
    } else if (format == "external") {
      // The table alone, in a file the program reads when it starts.
      if (!build_table(entries, result, error)) return fail(error);
    } else if (format == "mach-o") {
      std::string table;
      if (!build_table(entries, table, error)) return fail(error);
      result = macho_object(table);
    } else {
      std::string table;
      if (!build_table(entries, table, error)) return fail(error);
      result = elf_object(table);
    }
  }
  std::ofstream o(output, std::ios::binary | std::ios::trunc);
  if (!o) return fail("can't create " + output);
  o.write(result.data(), static_cast<std::streamsize>(result.size()));
  o.close();
  if (!o) return fail("can't write " + output);
  return 0;
}

}  // namespace zrk::res
