#include "link/zrkres.h"

#include <fstream>
#include <ostream>
#include <sstream>

namespace zrk::res {

namespace {

// Bounds-checked little-endian reads over the bytes of one file.
class treader {
 public:
  explicit treader(const std::string& b) : b_(b) {}
  bool has(uint64_t pos, uint64_t n) const { return pos <= b_.size() && n <= b_.size() - pos; }
  uint16_t u16(uint64_t pos) const {
    return static_cast<uint16_t>(byte(pos) | (byte(pos + 1) << 8));
  }
  uint32_t u32(uint64_t pos) const { return u16(pos) | (static_cast<uint32_t>(u16(pos + 2)) << 16); }

 private:
  uint32_t byte(uint64_t pos) const { return static_cast<unsigned char>(b_[pos]); }
  const std::string& b_;
};

void put_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
    put_utf8(id.text, c);
  }
  if (id.text.empty()) {
    error = std::string("the ") + what + " text at offset " + hex(start) + " is empty";
    return false;
  }
  return true;
}

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v));
  put16(s, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}
void align(std::string& s, size_t a) {
  while (s.size() % a != 0) s += '\0';
}

std::string id_text(const tresid& id) { return id.is_number ? std::to_string(id.number) : id.text; }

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
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (entries[i].type == entries[j].type && entries[i].name == entries[j].name &&
          entries[i].language == entries[j].language) {
        error = "duplicate resource: type " + id_text(entries[i].type) + ", name " + id_text(entries[i].name) +
                ", language " + std::to_string(entries[i].language);
        return false;
      }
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
  put32(table, table_magic);
  put32(table, table_version);
  put32(table, static_cast<uint32_t>(entries.size()));
  put32(table, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const tresentry& e = entries[i];
    put32(table, type_offsets[i]);
    put32(table, e.type.is_number ? e.type.number : 0);
    put32(table, name_offsets[i]);
    put32(table, e.name.is_number ? e.name.number : 0);
    put32(table, data_offsets[i]);
    put32(table, static_cast<uint32_t>(e.data.size()));
    put16(table, e.language);
    put16(table, e.memory_flags);
    put32(table, 0);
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
  put32(symtab, 0);
  symtab += static_cast<char>(3);  // STB_LOCAL, STT_SECTION
  symtab += '\0';
  put16(symtab, 1);
  put64(symtab, 0);
  put64(symtab, 0);
  // ZRK_RESSYMBOL: global data object over the whole table.
  put32(symtab, 1);
  symtab += static_cast<char>(0x11);  // STB_GLOBAL, STT_OBJECT
  symtab += '\0';
  put16(symtab, 1);
  put64(symtab, 0);
  put64(symtab, table.size());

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
    put32(f, name);
    put32(f, type);
    put64(f, flags);
    put64(f, 0);
    put64(f, offset);
    put64(f, size);
    put32(f, link);
    put32(f, info);
    put64(f, addralign);
    put64(f, entsize);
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
  put16(h, 1);    // ET_REL
  put16(h, 183);  // EM_AARCH64
  put32(h, 1);
  put64(h, 0);  // entry
  put64(h, 0);  // program headers
  put64(h, off_sh);
  put32(h, 0);   // flags
  put16(h, 64);  // header size
  put16(h, 0);
  put16(h, 0);
  put16(h, 64);  // section header size
  put16(h, 6);   // section count
  put16(h, 5);   // .shstrtab
  f.replace(0, 64, h);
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

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string output, arch, format, input;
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
    if (a == "-o" || a == "-a" || a == "-of") {
      if (!value(a == "-o" ? output : a == "-a" ? arch : format)) return fail("option " + a + " needs a value");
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
  if (!arch.empty() && arch != "aarch64") return fail("architecture " + arch + " is not supported");
  if (format != "elf") return fail("output format " + (format.empty() ? std::string("(none)") : format) +
                                   " is not supported");
  std::vector<std::string> files;
  if (input[0] == '@') {
    std::string text;
    if (!read_file(input.substr(1), text)) return fail("can't read list file " + input.substr(1));
    files = read_list(text);
  } else {
    files.push_back(input);
  }
  std::vector<tresentry> entries;
  for (const std::string& name : files) {
    std::string bytes, error;
    if (!read_file(name, bytes)) return fail("can't read " + name);
    const size_t before = entries.size();
    if (!read_res(bytes, entries, error)) return fail(name + ": " + error);
    if (verbose) out << "zrkres: " << name << ": " << entries.size() - before << " resources\n";
  }
  std::string table, error;
  if (!build_table(entries, table, error)) return fail(error);
  std::ofstream o(output, std::ios::binary | std::ios::trunc);
  if (!o) return fail("can't create " + output);
  const std::string obj = elf_object(table);
  o.write(obj.data(), static_cast<std::streamsize>(obj.size()));
  o.close();
  if (!o) return fail("can't write " + output);
  return 0;
}

}  // namespace zrk::res
