// GNU ld scripts met where the internal linker expects a library: the
// lexer's tokens, and the libraries of their GROUP lists; damaged scripts
// are errors that name the place, never a crash or a loop.
#include "link/ldscript.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/t_win.h"
#include "linktest.h"
#include "objfiles/ogbase.h"
#include "objfiles/owbase.h"
#include "core/verbose.h"

using namespace zrk;

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

class LdScriptTest : public testsupport::TargetLinkTest<TInternalLinkerWin> {
 protected:
  Tokens lex(const std::string& text) {
    write("script.txt", text);
    tobjectreader reader;
    EXPECT_TRUE(reader.openfile(path("script.txt")));
    TScriptLexer l(reader);
    Tokens r;
    for (int n = 0; n < 100 && l.token != ldtok::eof && l.token != ldtok::invalid; ++n) {
      r.emplace_back(l.token, l.tokentext);
      l.nexttoken();
    }
    r.emplace_back(l.token, l.tokentext);
    return r;
  }
};

constexpr int ident = ldtok::ident, number = ldtok::number, string = ldtok::string, eof = ldtok::eof,
              invalid = ldtok::invalid;

TEST_F(LdScriptTest, Tokens) {
  struct row {
    std::string text;
    Tokens want;
  };
  const std::vector<row> rows = {
      {"GROUP ( /lib/libc.so.6 AS_NEEDED(x) )",
       {{ident, "GROUP"}, {'(', ""}, {ident, "/lib/libc.so.6"}, {ident, "AS_NEEDED"}, {'(', ""}, {ident, "x"},
        {')', ""}, {')', ""}, {eof, ""}}},
      // A comment ends at the first star and slash, not at an inner star.
      {"/* a*b */ X /**/Y", {{ident, "X"}, {ident, "Y"}, {eof, ""}}},
      {"# to the end of the line ( \n\tZ\r\n", {{ident, "Z"}, {eof, ""}}},
      {"0x1f 12 0Xag 0xg", {{number, "0x1f"}, {number, "12"}, {number, "0Xa"}, {ident, "g"}, {number, "0"},
                            {ident, "xg"}, {eof, ""}}},
      {"\"a b.a\";\"\"", {{string, "a b.a"}, {';', ""}, {string, ""}, {eof, ""}}},
      {"<< <= >> >= && &= || |= /= *= -= += != == >>= <<=",
       {{5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {10, ""}, {11, ""}, {12, ""}, {13, ""}, {14, ""},
        {15, ""}, {16, ""}, {17, ""}, {18, ""}, {19, ""}, {20, ""}, {eof, ""}}},
      {"-lc a,b , c", {{'-', ""}, {ident, "lc"}, {ident, "a,b"}, {',', ""}, {ident, "c"}, {eof, ""}}},
      {"/usr/lib / {}[]", {{ident, "/usr/lib"}, {'/', ""}, {'{', ""}, {'}', ""}, {'[', ""}, {']', ""}, {eof, ""}}},
      {"$x .y \\z _w=1+2", {{ident, "$x"}, {ident, ".y"}, {ident, "\\z"}, {ident, "_w=1+2"}, {eof, ""}}},
      // A zero byte ends the text.
      {std::string("a\0b", 3), {{ident, "a"}, {eof, ""}}},
      {"", {{eof, ""}}},
      // Damage: an open comment, a string broken by a line end or the end,
      // a character no token begins with.
      {"A /* open", {{ident, "A"}, {invalid, ""}}},
      {"\"open\nx\"", {{invalid, ""}}},
      {"\"open", {{invalid, ""}}},
      {"B @", {{ident, "B"}, {invalid, ""}}},
      {"~x", {{invalid, ""}}},
  };
  for (const row& r : rows) EXPECT_EQ(lex(r.text), r.want) << r.text;
}

TEST_F(LdScriptTest, CheckForAndExpect) {
  write("s.txt", "GROUP ( x ) ;");
  tobjectreader reader;
  ASSERT_TRUE(reader.openfile(path("s.txt")));
  TScriptLexer l(reader);
  EXPECT_FALSE(l.checkforident("group"));  // letter case counts
  EXPECT_FALSE(l.checkfor('('));
  EXPECT_TRUE(l.checkforident("GROUP"));
  l.expect(';');  // not there: nothing happens
  EXPECT_EQ(l.token, '(');
  l.expect('(');
  EXPECT_EQ(l.tokentext, "x");
  EXPECT_EQ(l.tokenpos, 9u);
  EXPECT_FALSE(l.checkfor('x'));
  l.nexttoken();
  EXPECT_TRUE(l.checkfor(')'));
  EXPECT_TRUE(l.checkfor(';'));
  EXPECT_EQ(l.token, ldtok::eof);
  l.nexttoken();
  EXPECT_EQ(l.token, ldtok::eof);
}

// A linker whose script reads one library; its bad number then stops the
// link after the load pass, so that the libraries read stay in the list.
class TOneLibraryLinker : public TInternalLinkerWin {
 public:
  explicit TOneLibraryLinker(std::string lib) : lib_(std::move(lib)) {}
  void defaultlinkscript() override {
    scriptlines.concat("READSTATICLIBRARY " + maybequoted(lib_));
    scriptlines.concat("IMAGEBASE stop");
  }

 private:
  std::string lib_;
};

// An ar archive of an empty symbol table only, and a COFF object without
// sections for ARM64.
std::string pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }
const std::string emptyarchive = "!<arch>\n" + pad("/", 16) + pad("0", 12) + pad("0", 6) + pad("0", 6) + pad("0", 8) +
                                 pad("4", 10) + "`\n" + std::string(4, '\0');
const std::string emptyobject = std::string("\x64\xAA", 2) + std::string(6, '\0') + std::string("\x14", 1) +
                                std::string(11, '\0') + std::string("\x04\0\0\0", 4);

// The names of the entries of a list: archives by name, "obj" for an
// object ("obj*" when as-needed), groups as "(" members ")".
std::string entries(TJXObjectList* list) {
  std::string r;
  for (int32_t i = 0; i < list->count(); ++i) {
    auto* lib = list->at<TStaticLibrary>(i);
    if (!r.empty()) r += ' ';
    if (lib->kind == 2)
      r.append(1, '(').append(entries(lib->getgroupmembers())).append(1, ')');
    else if (lib->kind == 1)
      r += lib->asneeded ? "obj*" : "obj";
    else
      r += extractfilename(lib->name);
  }
  return r;
}

TEST_F(LdScriptTest, GroupsLoadTheirLibraries) {
  start("-Twin64 -vt");
  program();
  write("a.a", emptyarchive);
  write("b b.a", emptyarchive);
  write("c.o", emptyobject);
  write("d.o", emptyobject);
  write("inner.so", "GROUP(" + path("a.a") + ")");
  write("libc.so",
        "/* GNU ld script */\nOUTPUT_FORMAT(elf64-littleaarch64)\nSEARCH_DIR(\"=/x\");\n"
        "GROUP ( " + path("a.a") + ", \"" + path("b b.a") + "\" AS_NEEDED ( " + path("c.o") + " ) -lc " +
            path("d.o") + "," + path("a.a") + " )\nINPUT(" + path("inner.so") + ")\nGROUP(" + path("inner.so") + ")\n");
  TOneLibraryLinker l(path("libc.so"));
  l.create();
  l.runlinkscript(path("w.exe"));
  EXPECT_TRUE(said("Interpreting " + path("libc.so") + " as ld script"));
  EXPECT_TRUE(said("Opening library " + path("c.o")));
  EXPECT_EQ(entries(&l.libloadlist), "(a.a b b.a obj* obj a.a) ((a.a))");
  EXPECT_TRUE(said("Invalid number stop"));
  EXPECT_EQ(errorcount(), 1);
}

TEST_F(LdScriptTest, DamagedScriptsAreErrors) {
  struct row {
    std::string text;
    std::string error;
    std::string loaded;  // what was read before the damage
  };
  std::string deep = "GROUP(";
  for (int i = 0; i < 40; ++i) deep += "AS_NEEDED(";
  const std::vector<row> rows = {
      {"GROUP ( a.a /* never closed", "at position 13: comment not closed", "(a.a)"},
      {"GROUP ( \"a.a\n\" )", "at position 9: string not closed", "()"},
      {"GROUP ( a.a @ )", "at position 13: unexpected character", "(a.a)"},
      {"GROUP ( a.a", "at position 12: \")\" expected", "(a.a)"},
      {"GROUP ( a.a ; )", "at position 13: \")\" expected", "(a.a)"},
      {"\x7f" "ELF", "at position 1: unexpected character", ""},
      {deep, "at position 166: lists nested too deeply", "()"},
  };
  write("a.a", emptyarchive);
  for (const row& r : rows) {
    start("-Twin64");
    program();
    write("bad.so", r.text);
    TOneLibraryLinker l("bad.so");
    l.create();
    l.runlinkscript(path("w.exe"));
    EXPECT_TRUE(said("Invalid ld script bad.so " + r.error)) << r.text;
    EXPECT_EQ(entries(&l.libloadlist), r.loaded) << r.text;
    compiler_startup().stop();
  }
}

// A script that reads itself, directly or through another, is an error
// once, not an endless descent.
TEST_F(LdScriptTest, AScriptThatReadsItselfIsAnError) {
  start("-Twin64");
  program();
  write("one.so", "GROUP ( two.so )");
  write("two.so", "GROUP ( one.so )");
  TOneLibraryLinker l("one.so");
  l.create();
  l.runlinkscript(path("w.exe"));
  EXPECT_TRUE(said("ld script one.so reads itself"));
  EXPECT_EQ(entries(&l.libloadlist), "(())");
}

}  // namespace
