// The compiler's resource tool: reads compiled 32-bit Windows resource
// files (.res) and writes the resource object that the target links.  For
// ELF targets that is one read-only section ".zrkres" whose table the
// run-time library walks from the global symbol ZRK_RESSYMBOL, for Darwin
// and iOS the same table in a Mach-O object (-of mach-o); for Windows
// an ARM64 COFF object with the resource directory of a PE image in its
// section ".rsrc".  With "-of external" (-a littleendian) it writes the
// table alone into a file of its own, which the unit jxextres reads when
// the program starts.  The tool runs as its own program (zrkres next to the
// compiler); the compiler only knows its command line.
//
// Layout of the table (little-endian, offsets from its start):
//   header, 16 bytes: magic "ZRKR" (0x524B525A), version 1, entry count,
//     0;
//   entries, 32 bytes each: type name offset (0: the type is a number),
//     type number, name offset (0: the name is a number), name number,
//     data offset, data size, language (16 bits), memory flags (16 bits),
//     0;
//   the names, zero-terminated UTF-8 with ASCII letters in upper case;
//   the data of every entry, each aligned to 8.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zrk::res {

constexpr uint32_t table_magic = 0x524B525A;
constexpr uint32_t table_version = 1;
constexpr size_t table_header_size = 16;
constexpr size_t table_entry_size = 32;

// A resource type or name: a number, or a text (UTF-8, upper case).
struct tresid {
  bool is_number = true;
  uint16_t number = 0;
  std::string text;
  bool operator==(const tresid&) const = default;
};

struct tresentry {
  tresid type;
  tresid name;
  uint16_t language = 0;
  uint16_t memory_flags = 0;
  std::string data;
};

// Reads the entries of a .res file's bytes, in file order, without the
// empty entries (the header that starts every .res file).  A truncated or
// damaged file gives false and a message naming the offset of the fault.
bool read_res(const std::string& bytes, std::vector<tresentry>& entries, std::string& error);

// The resource table of the entries (layout above).  Two entries of the
// same type, name and language give false and a message.
bool build_table(const std::vector<tresentry>& entries, std::string& table, std::string& error);

// An ELF-64 AArch64 relocatable object holding the table in ".zrkres" with
// the global symbol ZRK_RESSYMBOL at its start.
std::string elf_object(const std::string& table);

// A Mach-O arm64 relocatable object holding the table in the section
// "__TEXT,__zrkres" with the external symbol ZRK_RESSYMBOL at its start
// (the compiler's tables name it without the leading underscore of
// Darwin's C names).
std::string macho_object(const std::string& table);

// An ARM64 COFF object with the entries as a PE resource directory in one
// read-only section ".rsrc": the type, name and language tables (named
// entries first, in the order of their UTF-16 texts, then numbers in
// ascending order), the data entries, the names (a 16-bit length and the
// UTF-16 text) and the data of every entry, each aligned to 8.  Each data
// entry's address is a relocation (image-relative 32-bit) against the
// section.  Duplicates are refused as by build_table.
bool coff_object(const std::vector<tresentry>& entries, std::string& object, std::string& error);

// The names of a list file: one per line, a name in double quotes with \"
// for an embedded double quote, or unquoted.  Empty lines are skipped.
std::vector<std::string> read_list(const std::string& text);

// A .res file of the entries, starting with the empty entry.
std::string write_res(const std::vector<tresentry>& entries);

// Compiles a resource script of the supported subset into entries:
//   LANGUAGE primary, sub
//   name type [memory options] "file"       the file's bytes
//   name type [memory options] { items }    strings ("..." bytes, L"..."
//                                           UTF-16; C escapes) and numbers
//                                           (16 bits, 32 with an L suffix)
//   STRINGTABLE [memory options] { id "text" ... }
// with BEGIN/END for the braces and // and /* */ comments.  A name or type
// is a number or a word (kept in upper case); RCDATA, BITMAP, HTML,
// MANIFEST and the other plain types by their words.  Files are looked
// for in the script's directory, then in incdirs.  Preprocessor lines
// and other statements are refused with the line number.
bool compile_rc(const std::string& text, const std::string& rcdir, const std::vector<std::string>& incdirs,
                std::vector<tresentry>& entries, std::string& error);

// The tool: "-o OBJ -a ARCH -of elf|coff [-v] INPUT", the input a .res
// file or an at sign and a list file; or "--include DIR -of res -D NAME -o RES RC"
// to compile a resource script (-D is accepted and has no effect).  Problems go to err, each line starting with
// "zrkres: "; the result is the exit code (0 success, 1 failure).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zrk::res
