// msg2inc: turns the message file of the compiler into the C++ source of the
// built-in catalogue (zrk::msgtxt, zrk::msgtxtsize, zrk::msgidxmax and the
// placeholder counts) and a header naming every message after its entry.
//
//   msg2inc <message file> <output .cpp> [<output .h>]
//
// The file is read with the grammar of the message-file reader
// (TMessage::loadextern): comment lines begin with '#', '%' or ';' or are
// empty; an entry is  name=nnnnn<body>;  an entry whose body begins with "_["
// continues on the following lines up to a line "]".  For the built-in
// catalogue the file must also be plain ASCII (code page 20127), have lines
// of at most 255 characters, and hold each message number once, within the
// group maxima below.  Any fault stops the build with a line-numbered error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One more than the highest index of each of the 20 groups.
constexpr int32_t groupmaxima[20] = {28, 108, 363, 130, 99, 63, 145, 36, 223, 70,
                                     63, 20,  30,  1,   1,  1,  1,   1,  1,   1};
constexpr size_t maxline = 255;
constexpr const char* codepage_prefix = "# CodePage ";

struct Entry {
  int number;
  std::string name;  // the entry's name, the constant of the header
  std::string text;  // "nnnnn_[-]KIND_text", without the NUL
};

int errors = 0;
std::string srcname;

void error(size_t line, const std::string& reason) {
  std::cerr << srcname << ':' << line << ": error: " << reason << '\n';
  ++errors;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

bool valid_name(const std::string& name) {
  if (name.empty() || isdigit(name[0])) return false;
  for (char c : name)
    if (!(isdigit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// The number of arguments a text takes: its highest placeholder $1..$9.
int placeholders(const std::string& text) {
  int most = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '$' && text[i + 1] >= '1' && text[i + 1] <= '9') most = std::max(most, text[i + 1] - '0');
  return most;
}

std::vector<std::string> readlines(const std::string& data) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    size_t next = end == std::string::npos ? data.size() : end + 1;
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = next;
  }
  return lines;
}

void check_number(const Entry& e, size_t line, std::set<int>& seen) {
  int group = e.number / 1000, index = e.number % 1000;
  if (group < 1 || group > 20 || index >= groupmaxima[group - 1]) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "message number %05d is outside the group maxima", e.number);
    error(line, buf);
  } else if (!seen.insert(e.number).second) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "message number %05d is defined twice", e.number);
    error(line, buf);
  }
}

std::vector<Entry> parse(const std::vector<std::string>& lines) {
  std::vector<Entry> entries;
  std::set<int> seen;
  bool multiline = false, first_text_line = false;
  size_t start = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t no = i + 1;
    if (line.size() > maxline) error(no, "line longer than 255 characters");
    for (char c : line)
      if (static_cast<unsigned char>(c) >= 128 || (c < 32 && c != '\t')) {
        error(no, "character outside printable ASCII (code page 20127)");
        break;
      }
    if (multiline) {
      if (line == "]") {
        multiline = false;
        if (!first_text_line) entries.back().text.pop_back();  // the last line feed
      } else {
        entries.back().text += line + '\n';
        first_text_line = false;
      }
      continue;
    }
    if (line.empty() || line[0] == '#' || line[0] == '%' || line[0] == ';') {
      if (line.size() > 11 && line.compare(0, 11, codepage_prefix) == 0 && line.substr(11) != "20127")
        error(no, "the catalogue must be tagged \"# CodePage 20127\"");
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error(no, "no = found");
      continue;
    }
    std::string body = line.substr(eq + 1);
    size_t digits = 0;
    while (digits < body.size() && isdigit(body[digits])) ++digits;
    if (digits == 0) {
      error(no, "no number found");
      continue;
    }
    if (digits != 5) {
      error(no, "number length is not 5");
      continue;
    }
    Entry e{std::stoi(body.substr(0, 5)), line.substr(0, eq), std::string()};
    if (!valid_name(e.name)) error(no, "the entry's name is not a C++ identifier");
    if (body.size() > 6 && body[6] == '[') {
      if (body[5] != '_') error(no, "expected \"_\" behind the message number");
      e.text = body.substr(0, 6);
      multiline = true;
      first_text_line = true;
      start = no;
    } else {
      if (body.size() < 6 || body[5] != '_') error(no, "expected \"_\" behind the message number");
      e.text = body;
    }
    check_number(e, no, seen);
    entries.push_back(e);
  }
  if (multiline) error(start, "still in multiline mode (no closing \"]\" line)");
  return entries;
}

// The entry as the text of a C++ string literal, broken at its line feeds.
std::string literal(const std::string& s) {
  std::string out = "    \"";
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n\"\n    \""; break;
      default: out += c;
    }
  }
  out += "\\0\"\n";
  return out;
}

// Writes to a temporary file first, so that a failed run never leaves a
// half-written file behind.
bool write_atomically(const std::string& outname, const std::string& text) {
  std::string tmpname = outname + ".tmp";
  {
    std::ofstream o(tmpname, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o.flush()) {
      std::cerr << tmpname << ": error: cannot write the output\n";
      return false;
    }
  }
  if (std::rename(tmpname.c_str(), outname.c_str()) != 0) {
    std::cerr << outname << ": error: cannot write the output\n";
    std::remove(tmpname.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: msg2inc <message file> <output .cpp> [<output .h>]\n";
    return 2;
  }
  srcname = argv[1];
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << srcname << ": error: cannot open the message file\n";
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Entry> entries = parse(readlines(data));
  if (errors) return 1;

  std::set<std::string> names;
  for (const Entry& e : entries)
    if (!names.insert(e.name).second) {
      std::cerr << srcname << ": error: the name " << e.name << " is used twice\n";
      return 1;
    }

  std::ostringstream out;
  out << "// Generated by msg2inc from the message file; do not edit.\n"
         "#include \"core/cmsgs.h\"\n\nnamespace zrk {\n\nconst char msgtxt[] =\n";
  if (entries.empty()) out << "    \"\"\n";
  for (const Entry& e : entries) out << literal(e.text);
  out << "    ;\nconst size_t msgtxtsize = sizeof(msgtxt) - 1;\n"
         "const int32_t msgidxmax[msggroupcount] = {";
  for (int g = 0; g < 20; ++g) out << (g ? ", " : "") << groupmaxima[g];
  out << "};\n\n";
  std::vector<const Entry*> sorted;
  for (const Entry& e : entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->number < b->number; });
  out << "const tmsgargcount msgargcounts[] = {\n";
  for (const Entry* e : sorted) out << "    {" << e->number << ", " << placeholders(e->text) << "},\n";
  out << "};\nconst size_t msgargcountsize = " << sorted.size() << ";\n\n}  // namespace zrk\n";

  std::ostringstream hdr;
  hdr << "// Generated by msg2inc from the message file; do not edit.\n"
         "// The number of every message of the built-in catalogue, named after its entry.\n"
         "#pragma once\n\n#include <cstdint>\n\nnamespace zrk {\n\n";
  for (const Entry& e : entries) {
    char num[16];
    std::snprintf(num, sizeof num, "%d", e.number);
    hdr << "constexpr int32_t " << e.name << " = " << num << ";\n";
  }
  hdr << "\n}  // namespace zrk\n";

  if (!write_atomically(argv[2], out.str())) return 1;
  if (argc == 4 && !write_atomically(argv[3], hdr.str())) return 1;
  return 0;
}
