/*
 * Feeds short Pascal sources to the started scanner and checks what it publishes: tokens,
 * spellings, string units, positions and messages. A test usually writes its text as main.pas
 * through scan(), which reads to the end of the file and copies the scanner's globals into a Tok
 * after each token; tests that must look at settings or files between two tokens call open() and
 * drive readtoken themselves. Modes and switches are set in current_settings before the scan and
 * stay in force for later scans of the same test. Captured messages also pile up over a test, so
 * captured.clear() separates one part from the next.
 */
#include "scanner/scanner.h"

#include <cstdlib>

#include "scanfixture.h"

using namespace zrk;
using namespace zrk::scantest;

namespace {

struct Exp {
  ttoken token;
  const char* pattern = nullptr;  // checked when given
};

class ScannerReaderTest : public ScannerTest {
 protected:
  // Compares the token count first, because the loop indexes got with the positions of want. A
  // failed ASSERT leaves just this helper, not the calling test, so later calls in the same test
  // still run; SCOPED_TRACE adds the source text to any failure so that the call can be told
  // apart.
  void expect_tokens(const std::string& src, const std::vector<Exp>& want) {
    SCOPED_TRACE(src);
    std::vector<Tok> got = scan(src);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].token, want[i].token) << "token " << i;
      if (want[i].pattern != nullptr) {
        EXPECT_EQ(got[i].pattern, want[i].pattern) << "token " << i;
      }
    }
  }
  // Lets a list of units stand inside an EXPECT_EQ: the preprocessor splits macro arguments at
  // commas that only braces enclose, but the parentheses of units({...}) hold them together.
  static std::vector<uint16_t> units(std::initializer_list<uint16_t> u) { return u; }
};

// ---------------------------------------------------------------------------
// Numbers, words and punctuation.

TEST_F(ScannerReaderTest, InitscannerLeavesNothingOfTheLastRun) {
  // This scan fills the globals with values first; on a fresh start most of the checks after
  // initscanner() could pass without it clearing a thing.
  scan("Abc 'x'");
  EXPECT_NE(current_scanner, nullptr);
  current_commentstyle = comment_delphi;
  initscanner();
  EXPECT_EQ(token, tok_none);
  EXPECT_EQ(idtoken, tok_none);
  EXPECT_TRUE(pattern.empty());
  EXPECT_TRUE(orgpattern.empty());
  EXPECT_TRUE(cstringpattern.empty());
  EXPECT_EQ(c, 0);
  EXPECT_EQ(current_commentstyle, comment_none);
  EXPECT_EQ(current_scanner, nullptr);
  ASSERT_NE(patternw, nullptr);
  EXPECT_EQ(patternw->length(), 0);
  ASSERT_NE(directive_table, nullptr);
  EXPECT_NE(directive_table->find("IFDEF"), nullptr);
}

TEST_F(ScannerReaderTest, NumbersAndTheirReadAheadToken) {
  // A point after digits may begin a fraction, a range or a closing bracket, so the scanner has to
  // look past it before the number is complete. In 1..9 the second point makes the number end at 1
  // and the range token follows; in 1.) the point belongs to the other spelling of ].
  expect_tokens("1..9", {{tok_ordconst, "1"}, {tok_pointpoint}, {tok_ordconst, "9"}});
  expect_tokens("1.)", {{tok_ordconst, "1"}, {tok_rbracket}});
  expect_tokens("1.x", {{tok_ordconst, "1"}, {tok_point}, {tok_id, "X"}});
  // Real constants come back with the exponent letter in upper case, 1e5 as 1E5, while the
  // hexadecimal digits below keep the case of the source, $ff as $ff.
  expect_tokens("1.5 1e5 1.5E+3 2.5e-3", {{tok_realconst, "1.5"},
                                          {tok_realconst, "1E5"},
                                          {tok_realconst, "1.5E+3"},
                                          {tok_realconst, "2.5E-3"}});
  expect_tokens("$1F $ff &17 %101", {{tok_ordconst, "$1F"},
                                     {tok_ordconst, "$ff"},
                                     {tok_ordconst, "&17"},
                                     {tok_ordconst, "%101"}});
  EXPECT_TRUE(problems().empty());
}

TEST_F(ScannerReaderTest, ReadAheadTokenKeepsItsOwnPosition) {
  // Counted from column 1, the digits of 12 stand at 6 and 7, the two points at 8 and 9, and 345
  // begins at 10. The range token is found while the number is being read, and must still report 8
  // and not the place where the number began.
  std::vector<Tok> t = scan("x := 12..345;");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[2].column, 6);  // 12
  EXPECT_EQ(t[3].token, tok_pointpoint);
  EXPECT_EQ(t[3].column, 8);
  EXPECT_EQ(t[4].column, 10);  // 345
}

TEST_F(ScannerReaderTest, MissingExponentDigitIsIllegal) {
  // The blank is needed: it is the character found where the exponent's first digit should be, and
  // so the one named in the message, with its code $20.
  scan_fatal("1e ");
  ASSERT_NE(find_msg(2002), nullptr);
  EXPECT_EQ(find_msg(2002)->text, "Illegal character \"' '\" ($20)");
}

TEST_F(ScannerReaderTest, OperatorsAndPunctuation) {
  // The digraphs (. and .) give the same tokens as [ and ], so tok_lbracket and tok_rbracket
  // appear twice in the expected list. Both < and > are comparison tokens here because the block
  // type is bt_general; in a type block they differ.
  expect_tokens("+ - * / = > < >= <= <> >< ** := [ ] . , ( ) : ; @ .. ... (. .) << >>",
                {{tok_plus},     {tok_minus},   {tok_star},     {tok_slash},   {tok_equal},   {tok_gt},
                 {tok_lt},       {tok_gte},     {tok_lte},      {tok_unequal}, {tok_symdif},  {tok_starstar},
                 {tok_assign},   {tok_lbracket}, {tok_rbracket}, {tok_point},  {tok_comma},   {tok_lparen},
                 {tok_rparen},   {tok_colon},   {tok_semicolon}, {tok_at},     {tok_pointpoint}, {tok_ellipsis},
                 {tok_lbracket}, {tok_rbracket}, {tok_op_shl},  {tok_op_shr}});
}

TEST_F(ScannerReaderTest, CStyleAssignmentsOnlyWithTheSwitch) {
  expect_tokens("a += 1 -= 2",
                {{tok_id}, {tok_plus}, {tok_equal}, {tok_ordconst}, {tok_minus}, {tok_equal}, {tok_ordconst}});
  // Nothing resets current_settings between two scans of a test, so the switch holds for the next
  // source. Before it += is read as two tokens, after it as one.
  current_settings.module_switches.include(ms_support_c_operators);
  expect_tokens("a += 1 -= *= /=",
                {{tok_id}, {tok_plusassign}, {tok_ordconst}, {tok_minusassign}, {tok_starassign}, {tok_slashassign}});
}

TEST_F(ScannerReaderTest, KeywordsByMode) {
  // token is what the parser acts on, idtoken the keyword the word would be. For an active keyword
  // both name it, possibly by different values (tok_op_and and tok_kw_and); for an inactive one
  // such as on, token falls back to tok_id while idtoken still tells which word it was.
  std::vector<Tok> t = scan("and AnD begin on at Program _begin");
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0].token, tok_op_and);
  EXPECT_EQ(t[0].idtoken, tok_kw_and);
  EXPECT_EQ(t[1].token, tok_op_and);
  EXPECT_EQ(t[2].token, tok_kw_begin);
  EXPECT_EQ(t[3].token, tok_id);  // ON is never active
  EXPECT_EQ(t[3].idtoken, tok_kw_on);
  EXPECT_EQ(t[4].idtoken, tok_kw_at);
  EXPECT_EQ(t[5].token, tok_kw_program);
  EXPECT_EQ(t[5].orgpattern, "Program");
  EXPECT_EQ(t[6].token, tok_id);
  EXPECT_EQ(t[6].idtoken, tok_id);
  // Punctuation has no word.
  EXPECT_EQ(scan(";")[0].idtoken, tok_noid);

  // The mode decides which keywords are active: under the ISO switches shl is an ordinary
  // identifier, but its idtoken still names the keyword.
  current_settings.modeswitches = isomodeswitches;
  t = scan("shl uses");
  EXPECT_EQ(t[0].token, tok_id);
  EXPECT_EQ(t[0].idtoken, tok_kw_shl);
  EXPECT_EQ(t[1].token, tok_id);
}

TEST_F(ScannerReaderTest, AmpersandPercentAndBarPerMode) {
  // An ampersand before a letter takes the keyword meaning away: both token and idtoken become
  // tok_id and the pattern loses the ampersand. Before a digit it starts an octal number instead.
  std::vector<Tok> t = scan("&begin &17");
  EXPECT_EQ(t[0].token, tok_id);
  EXPECT_EQ(t[0].idtoken, tok_id);
  EXPECT_EQ(t[0].pattern, "BEGIN");
  EXPECT_EQ(t[1].token, tok_ordconst);

  current_settings.modeswitches = macmodeswitches;
  expect_tokens("a & b | c", {{tok_id}, {tok_ampersand}, {tok_id}, {tok_pipe}, {tok_id}});

  current_settings.modeswitches = tpmodeswitches;
  scan_fatal("&17");
  EXPECT_EQ(find_msg(2002)->text, "Illegal character \"'&'\" ($26)");

  // find_msg returns the first captured message of a number, so the 2002 of the scan above would
  // satisfy the check below if it were left in place.
  captured.clear();
  current_settings.modeswitches = delphimodeswitches;
  expect_tokens("&17", {{tok_ordconst, "&17"}});
  scan_fatal("%101");
  EXPECT_NE(find_msg(2002), nullptr);

  captured.clear();
  current_settings.modeswitches = zrkmodeswitches;
  // In this mode an ampersand must be followed directly by a word or an octal digit; the blank
  // after it is a syntax error that names the blank, not an illegal character.
  scan_fatal("& 1");
  ASSERT_NE(find_msg(2003), nullptr);
  EXPECT_EQ(find_msg(2003)->text, "Syntax error, \"identifier\" expected but \" \" found");
  scan_fatal("a | b");
}

TEST_F(ScannerReaderTest, IllegalCharacterTexts) {
  scan_fatal("a ~");
  EXPECT_EQ(find_msg(2002)->text, "Illegal character \"'~'\" ($7E)");
  // Both halves look for message 2002 and find_msg gives the earliest one, so without this the
  // second text would be compared with the message about the tilde.
  captured.clear();
  scan_fatal(std::string("a \x01"));
  EXPECT_EQ(find_msg(2002)->text, "Illegal character \"#1\" ($01)");
}

TEST_F(ScannerReaderTest, IdentifierOf256CharactersIsCut) {
  std::string id(256, 'q');
  std::vector<Tok> t = scan(id + " x");
  // The blank and x show that the surplus character is consumed with the word: had the 256th q
  // been left in the input, it would come out as a token of its own. The cut is reported once, and
  // a word of exactly 255 characters passes without a message.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].orgpattern, std::string(255, 'q'));
  EXPECT_EQ(t[0].pattern, std::string(255, 'Q'));
  EXPECT_EQ(problems(), std::vector<int32_t>{2061});
  captured.clear();
  scan(std::string(255, 'q'));
  EXPECT_TRUE(problems().empty());
}

// ---------------------------------------------------------------------------
// String literals.

TEST_F(ScannerReaderTest, StringLiteralForms) {
  // Quoted pieces and # codes that touch form one constant, and a blank ends it, so this line
  // holds seven. A result of one character is a tok_charconst however it was written; the empty
  // literal has no character and stays a tok_strconst.
  std::vector<Tok> t = scan("'abc'#13#10'def' 'a' '' 'it''s' #65 #$41 #%1");
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0].token, tok_strconst);
  EXPECT_EQ(t[0].cstring, "abc\r\ndef");
  EXPECT_EQ(t[1].token, tok_charconst);
  EXPECT_EQ(t[1].pattern, "a");
  EXPECT_EQ(t[2].token, tok_strconst);
  EXPECT_EQ(t[2].cstring, "");
  EXPECT_EQ(t[3].cstring, "it's");
  EXPECT_EQ(t[4].token, tok_charconst);
  EXPECT_EQ(t[4].cstring, "A");
  EXPECT_EQ(t[5].cstring, "A");
  EXPECT_EQ(t[6].cstring, "\x01");
  EXPECT_TRUE(problems().empty());
}

TEST_F(ScannerReaderTest, CharacterCodesOfFourCharactersAreWide) {
  // The width follows from how the code is written, not from its value: #0065 has four characters
  // after the # and is wide, while #65 gives a plain character. The radix sign counts too, so
  // #&101 (octal, 65) is wide as well.
  std::vector<Tok> t = scan("#0065 #$0041 #&101 #$20AC 'x'#$1F600 'ab'#$100");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].token, tok_wcharconst);
  EXPECT_EQ(t[0].wide, units({65}));
  EXPECT_EQ(t[1].wide, units({65}));
  EXPECT_EQ(t[2].wide, units({65}));
  EXPECT_EQ(t[3].token, tok_wcharconst);
  EXPECT_EQ(t[3].wide, units({0x20AC}));
  EXPECT_EQ(t[4].token, tok_wstrconst);
  // One wide code makes the whole constant wide. U+1F600 lies above FFFF and takes two units: less
  // 10000 it is F600, whose upper ten bits 3D give D83D and whose lower ten bits 200 give DE00.
  EXPECT_EQ(t[4].wide, units({'x', 0xD83D, 0xDE00}));
  EXPECT_EQ(t[5].wide, units({'a', 'b', 0x100}));
}

TEST_F(ScannerReaderTest, BadCharacterCodes) {
  // Neither mistake stops the scan. A code above U+10FFFF and a # without digits are reported with
  // the same number, and each still yields a constant, so the token count stays at two.
  std::vector<Tok> t = scan("#$110000 'a'#");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].token, tok_strconst);
  EXPECT_EQ(t[1].token, tok_charconst);
  EXPECT_EQ(problems(), (std::vector<int32_t>{2011, 2011}));
}

TEST_F(ScannerReaderTest, BytesOfTheSourceCodePageBecomeUnits) {
  // Code page 28591 (the default): byte E4 is U+00E4.
  std::vector<Tok> t = scan("'\xE4' '\xE4'#$20AC");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].token, tok_charconst);
  EXPECT_EQ(t[0].cstring, "\xE4");
  EXPECT_EQ(t[1].token, tok_wstrconst);
  // In a constant of plain characters the byte E4 is kept as it is; joined with a wide code it has
  // to be converted through the source code page, here to the unit of equal value.
  EXPECT_EQ(t[1].wide, units({0xE4, 0x20AC}));
}

TEST_F(ScannerReaderTest, ControlCharactersAndPointerCarets) {
  // A caret is either a pointer sign or the start of a control character, and the token before it
  // decides. After := it gives a character, the letter's code with bit 64 flipped: M is 77 and
  // becomes 13. After an identifier, nil, a closing bracket or parenthesis, or another caret it is
  // tok_caret.
  std::vector<Tok> t = scan("x := ^M; y := ^m^j^@; p^.f := nil^; a[1]^; f()^; x^^");
  ASSERT_EQ(t.size(), 30u);
  EXPECT_EQ(t[2].token, tok_charconst);
  EXPECT_EQ(t[2].cstring, "\r");
  EXPECT_EQ(t[6].token, tok_strconst);
  // The length must be given: built from the pointer alone, the string would end before the zero
  // byte that ^@ stands for.
  EXPECT_EQ(t[6].cstring, std::string("\r\n\0", 3));
  EXPECT_EQ(t[9].token, tok_caret);  // after an identifier
  EXPECT_EQ(t[14].token, tok_caret);  // after NIL
  EXPECT_EQ(t[20].token, tok_caret);  // after ]
  EXPECT_EQ(t[25].token, tok_caret);  // after )
  EXPECT_EQ(t[28].token, tok_caret);
  EXPECT_EQ(t[29].token, tok_caret);  // after ^

  // open() and a loop of its own take the place of scan(), so that block_type is set after the
  // scanner has started and before the first token. In a type block the caret at the start is a
  // pointer sign although no operand precedes it, and < and > become tok_lsharp and tok_rsharp.
  tscannerfile& s = open("^integer; t<x>");
  block_type = bt_type;
  t.clear();
  for (s.readtoken(true); token != tok_eof; s.readtoken(true)) t.push_back(current_tok());
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0].token, tok_caret);
  // The first letter is expected in upper case although the source has integer: the character
  // right behind a pointer caret comes back capitalised in orgpattern.
  EXPECT_EQ(t[1].orgpattern, "Integer");
  EXPECT_EQ(t[4].token, tok_lsharp);
  EXPECT_EQ(t[6].token, tok_rsharp);
}

// A caret right before a line break takes the break as its character, and
// the break still counts: the lines after it keep their numbers.
TEST_F(ScannerReaderTest, CaretBeforeALineBreakKeepsTheLineCount) {
  for (const char* src : {"x := ^\ny", "x := ^\r\ny", "x := 'a'^\ny", "x := 'a'^\r\ny", "p^\ny"}) {
    SCOPED_TRACE(src);
    std::vector<Tok> t = scan(src);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().pattern, "Y");
    EXPECT_EQ(t.back().line, 2);
    EXPECT_EQ(t.back().column, 1);
  }
  std::vector<Tok> t = scan("x := ^\ny");
  ASSERT_EQ(t.size(), 4u);
  // The line feed has code 10, and flipping bit 64 gives 74, the letter J.
  EXPECT_EQ(t[2].cstring, "J");
}

TEST_F(ScannerReaderTest, StringsMustEndOnTheirLine) {
  // A line break inside a literal and the end of the file inside one are different fatal errors,
  // 2001 and 2000. The second source has no line break at all, so it reaches the end of the file
  // first.
  scan_fatal("x := 'abc\n';");
  EXPECT_EQ(problems(), std::vector<int32_t>{2001});
  captured.clear();
  scan_fatal("x := 'abc");
  EXPECT_EQ(problems(), std::vector<int32_t>{2000});
}

class Utf8LiteralTest : public ScannerReaderTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first: it copies init_settings over current_settings and would
    // undo a code page set before it.
    ScannerReaderTest::SetUp();
    current_settings.sourcecodepage = cp_utf8;
  }
};

TEST_F(Utf8LiteralTest, WellFormedSequencesGiveTheirUnits) {
  // The sequences have two, three and four bytes: C3 A4 carries the bits of E4, E2 82 AC those of
  // 20AC, and F0 9F 98 80 is U+1F600, a surrogate pair. The last literal is U+10FFFF, the highest
  // code point, with the units DBFF and DFFF.
  std::vector<Tok> t = scan("'\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80' '\xC3\xA4' '\xF4\x8F\xBF\xBF'");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].token, tok_wstrconst);
  EXPECT_EQ(t[0].wide, units({0xE4, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(t[1].token, tok_wcharconst);
  EXPECT_EQ(t[1].wide, units({0xE4}));
  EXPECT_EQ(t[2].wide, units({0xDBFF, 0xDFFF}));
  EXPECT_TRUE(problems().empty());
}

TEST_F(Utf8LiteralTest, MalformedSequencesAreReported) {
  // result holds the units expected after the bad bytes are replaced by FFFD. A sequence of the
  // right shape with a forbidden value collapses to one replacement, while bytes that cannot start
  // a sequence are replaced one by one.
  struct Bad {
    const char* bytes;
    std::vector<uint16_t> result;
  };
  const Bad bad[] = {
      {"\xC0\x80", {0xFFFD, 0xFFFD}},          // overlong lead: each byte on its own
      {"\xE0\x80\x80", {0xFFFD}},              // overlong three-byte form
      {"\xF0\x80\x80\x80", {0xFFFD}},          // overlong four-byte form
      {"\xED\xA0\x80", {0xFFFD}},              // surrogate
      {"\xF4\x90\x80\x80", {0xFFFD}},          // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\x80", {0xFFFD}},                      // stray continuation byte
      {"a\xC3(b", {'a', 0xFFFD, '(', 'b'}},    // truncated sequence
      {"\xE2\x82", {0xFFFD}},                  // truncated by the closing quote
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.bytes);
    captured.clear();
    // The single token shows that a cut-off sequence takes neither the character behind it, as in
    // the case with the parenthesis, nor the closing quote.
    std::vector<Tok> t = scan(std::string("'") + b.bytes + "'");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].wide, b.result);
    // There is one message for the literal, not one for each replacement: the five-byte case gives
    // five FFFD units and still a single 2070.
    EXPECT_EQ(problems(), std::vector<int32_t>{2070});
  }
}

TEST_F(ScannerReaderTest, Utf8SignatureSwitchesTheCodePage) {
  // The three signature bytes take up no column, so x still stands at column 1. The switch to
  // UTF-8 is in force for the rest of the file, which is why C3 A4 comes out as the one unit E4.
  std::vector<Tok> t = scan("\xEF\xBB\xBFx := '\xC3\xA4';");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].column, 1);
  EXPECT_EQ(t[2].wide, units({0xE4}));
  EXPECT_EQ(current_settings.sourcecodepage, cp_utf8);
  EXPECT_TRUE(current_settings.module_switches.contains(ms_explicit_codepage));
  EXPECT_NE(find_msg(2071), nullptr);
}

// ---------------------------------------------------------------------------
// Comments.

TEST_F(ScannerReaderTest, BraceCommentsNestOnlyWithNestedComments) {
  // With nesting the first } closes only the inner comment, and e is the next token. The message
  // points at the inner brace, the seventh character. In the mode set below, the first } ends the
  // whole comment, so d is already a token.
  expect_tokens("a { b { c } d } e", {{tok_id, "A"}, {tok_id, "E"}});
  ASSERT_EQ(problems(), std::vector<int32_t>{2005});
  EXPECT_EQ(find_msg(2005)->text, "Comment level 2 found");
  EXPECT_EQ(find_msg(2005)->pos.column, 7);

  captured.clear();
  current_settings.modeswitches = tpmodeswitches;
  expect_tokens("a { b { c } d", {{tok_id, "A"}, {tok_id, "D"}});
  EXPECT_TRUE(problems().empty());
}

TEST_F(ScannerReaderTest, ParenStarCommentsNest) {
  expect_tokens("a (* b (* c *) d *) e", {{tok_id, "A"}, {tok_id, "E"}});
  EXPECT_EQ(problems(), std::vector<int32_t>{2005});
  captured.clear();
  // The star in (*) belongs to the closing sign: the parenthesis before it opens no inner comment,
  // otherwise b would still be inside the comment.
  expect_tokens("a (* x (*) b", {{tok_id, "A"}, {tok_id, "B"}});
  current_settings.modeswitches = tpmodeswitches;
  expect_tokens("a (* b (* c *) d", {{tok_id, "A"}, {tok_id, "D"}});
}

TEST_F(ScannerReaderTest, DoubleSlashCommentsEndAtTheLine) {
  // Opening signs inside a line comment do nothing, so b on the next line is read. A directive
  // written after // is reported but not carried out, which the untouched pendingstate shows.
  std::vector<Tok> t = scan("a // comment { (*\n b //$R+\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(problems(), std::vector<int32_t>{2031});
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
}

TEST_F(ScannerReaderTest, LongRunsOfCommentsAreRead) {
  std::string src;
  for (int i = 0; i < 200000; ++i) src += i % 2 ? "// line\n" : "(* c *)";
  std::vector<Tok> t = scan(src + " x");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].line, 100001);
}

TEST_F(ScannerReaderTest, SwitchInParenStarCommentHoldsForTheTokenAfterIt) {
  // The two comment forms differ in timing. $R+ in the parenthesis form is already in force when b
  // has been read, but $R- in braces is not yet in force at c and shows after one more token. The
  // state must therefore be looked at between the calls, which scan() does not allow.
  tscannerfile& s = open("a (*$R+*) b {$R-} c");
  s.readtoken(true);
  s.readtoken(true);
  EXPECT_EQ(pattern, "B");
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_range));
  s.readtoken(true);
  EXPECT_EQ(pattern, "C");
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_range));
  s.readtoken(true);
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
}

TEST_F(ScannerReaderTest, MixedCommentEndsOnlyInIsoMode) {
  current_settings.modeswitches = isomodeswitches;
  // Under the ISO switches either closing sign ends either kind of comment, so b lies between two
  // finished comments. In the other mode *) is plain text inside braces, and the comment runs to
  // the end of the file, which is fatal.
  expect_tokens("a { x *) b (* y } c", {{tok_id, "A"}, {tok_id, "B"}, {tok_id, "C"}});
  current_settings.modeswitches = zrkmodeswitches;
  scan_fatal("a { x *) b");
  EXPECT_EQ(problems(), std::vector<int32_t>{2000});
}

// ---------------------------------------------------------------------------
// Lines, columns and buffers.

TEST_F(ScannerReaderTest, LineBreaksOfEveryKindCountOnce) {
  // The breaks are CR LF, LF CR, CR alone and LF alone, one before each of b, c, d and e, so the
  // token with index i belongs on line i + 1. Counting a pair twice would shift every later line.
  std::vector<Tok> t = scan("a\r\nb\n\rc\rd\ne  f");
  ASSERT_EQ(t.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t[i].line, i + 1);
    EXPECT_EQ(t[i].column, 1);
  }
  EXPECT_EQ(t[5].line, 5);
  EXPECT_EQ(t[5].column, 4);
  EXPECT_EQ(t[0].fileindex, 1);
}

TEST_F(ScannerReaderTest, ZeroByteReadsAsBlank) {
  // The explicit length of 6 keeps the zero byte and what follows it. The byte separates two words
  // as a blank does and fills a column: a and b stand at 1 and 2, the zero at 3, cd at 4.
  std::vector<Tok> t = scan(std::string("ab\0cd;", 6));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].pattern, "AB");
  EXPECT_EQ(t[1].pattern, "CD");
  EXPECT_EQ(t[1].column, 4);
}

TEST_F(ScannerReaderTest, LastTokenKeepsItsPositionAtTheEnd) {
  write("tail.inc", "q r");
  // R is the last word of the included file, so its end is noticed only where that file runs out.
  // Its position must be the one where the word began, column 3 of file 2, and not a place in the
  // file that reading returns to.
  std::vector<Tok> t = scan("a {$I tail}\nlast");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[2].pattern, "R");
  EXPECT_EQ(t[2].column, 3);
  EXPECT_EQ(t[2].fileindex, 2);
  EXPECT_EQ(t[3].line, 2);
  EXPECT_EQ(t[3].column, 1);
  // The end of the file has its own position.
  EXPECT_EQ(token, tok_eof);
  EXPECT_EQ(current_tokenpos.line, 2);
  EXPECT_EQ(current_tokenpos.column, 4);
}

TEST_F(ScannerReaderTest, LineBreakSplitAcrossBuffersIsOneBreak) {
  // The first buffer holds 32768 bytes and ends with the CR.
  std::string src = "a" + std::string(32766, ' ') + "\r\nb\nc";
  std::vector<Tok> t = scan(src);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(t[2].line, 3);
}

TEST_F(ScannerReaderTest, WordsAndStringsCrossBufferBoundaries) {
  // Three letters of abcdef fall into the first buffer and three into the second. The literal is
  // longer than a whole buffer, so its text has to be gathered over several refills; the limit of
  // 255 characters for words does not apply to it.
  std::string src = std::string(32765, ' ') + "abcdef 'xy" + std::string(40000, 'z') + "' q";
  std::vector<Tok> t = scan(src);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].pattern, "ABCDEF");
  EXPECT_EQ(t[1].cstring.size(), 40002u);
  EXPECT_EQ(t[2].pattern, "Q");
}

TEST_F(ScannerReaderTest, WordsAndNumbersSplitAtEveryPointOfABufferEnd) {
  // The first buffer holds 32768 bytes; each text is put so that the end
  // of the buffer falls before each of its characters in turn.
  struct Case {
    std::string text;
    ttoken token;
    std::string pattern;
  };
  const Case cases[] = {
      {"MixedCase_9", tok_id, "MIXEDCASE_9"},
      {"1234567", tok_ordconst, "1234567"},
      {"$1Fa0", tok_ordconst, "$1Fa0"},
      {"%1011", tok_ordconst, "%1011"},
      {"12.375e+12", tok_realconst, "12.375E+12"},
  };
  // The loop variable hides the scanner's global c. With 32768 - k blanks in front, k characters
  // of the text lie in the first buffer: at k = 0 the text starts the second buffer, at k = size()
  // it ends exactly with the first.
  for (const Case& c : cases) {
    for (size_t k = 0; k <= c.text.size(); ++k) {
      SCOPED_TRACE(c.text + " split after " + std::to_string(k));
      std::vector<Tok> t = scan(std::string(32768 - k, ' ') + c.text + " q");
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(t[0].token, c.token);
      EXPECT_EQ(t[0].pattern, c.pattern);
      if (c.token == tok_id) {
        EXPECT_EQ(t[0].orgpattern, c.text);
      }
      EXPECT_EQ(t[1].pattern, "Q");
    }
  }
  // A word too long for the pattern across the buffer end is cut once.
  captured.clear();
  // 68 letters lie in the first buffer and 232 in the second. The limit counts the whole word, so
  // neither part may be measured alone, and the cut is reported once.
  std::vector<Tok> t = scan(std::string(32700, ' ') + std::string(300, 'w') + " q");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].orgpattern, std::string(255, 'w'));
  EXPECT_EQ(t[0].pattern, std::string(255, 'W'));
  EXPECT_EQ(problems(), std::vector<int32_t>{2061});
}

TEST_F(ScannerReaderTest, EndOfFileStaysEndOfFile) {
  tscannerfile& s = open("x");
  s.readtoken(true);
  EXPECT_EQ(token, tok_id);
  for (int i = 0; i < 3; ++i) {
    s.readtoken(true);
    EXPECT_EQ(token, tok_eof);
    EXPECT_EQ(c, 26);
  }
}

TEST_F(ScannerReaderTest, AssemblerReaderGetsCharacters) {
  write("asm.inc", "bc");
  tscannerfile& s = open("a{$I asm}");
  // Starting the scanner has already read the first character, so c holds the a. readchar() moves
  // to the brace, skipcomment(true) carries out the include and leaves c on the b of asm.inc, and
  // asmgetchar() then gives the c. The next call leaves both files behind and aborts.
  std::string got(1, c);
  s.readchar();
  s.skipcomment(true);  // the include directive
  got += c;
  got += s.asmgetchar();
  EXPECT_EQ(got, "abc");
  // The end of the main file ends the reading.
  EXPECT_THROW(s.asmgetchar(), ECompilerAbort);
  EXPECT_EQ(problems(), std::vector<int32_t>{2000});
}

TEST_F(ScannerReaderTest, LinesAreCounted) {
  // The count runs on over all that was compiled, so the test compares it with the value before
  // its own scan.
  int before = status.compiled_lines;
  scan("a\nb\nc\n");
  EXPECT_EQ(status.compiled_lines - before, 3);
}

TEST_F(ScannerReaderTest, MainFileThatCannotBeOpenedIsFatal) {
  // Set up by hand because open() would write the file first.
  module->module_scanner = std::make_unique<tscannerfile>((tmpdir / "missing.pas").string());
  current_scanner = module->module_scanner.get();
  EXPECT_THROW(current_scanner->firstfile(), ECompilerAbort);
  ASSERT_NE(find_msg(2012), nullptr);
  EXPECT_EQ(find_msg(2012)->text, "Cannot open file \"" + (tmpdir / "missing.pas").string() + "\"");
}

// ---------------------------------------------------------------------------
// Macros.

class MacroTest : public ScannerReaderTest {
 protected:
  void SetUp() override {
    // Called before the switch is included, since the base set-up replaces current_settings as a
    // whole.
    ScannerReaderTest::SetUp();
    current_settings.module_switches.include(ms_support_macro);
  }
  // Gives null when no macro of that name is in the module's table. The lookup uses the upper-case
  // name, whatever the case in the source.
  tmacro* macro(const std::string& name) {
    return static_cast<tmacro*>(module->local_macros->find(name));
  }
};

TEST_F(MacroTest, MacroBodyReplacesTheWord) {
  std::vector<Tok> t = scan("{$DEFINE X:=1+ Y}\n\n x; begin");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].token, tok_ordconst);
  EXPECT_EQ(t[1].token, tok_plus);
  EXPECT_EQ(t[2].pattern, "Y");
  // Positions inside the body are those of the definition.
  EXPECT_EQ(t[0].line, 1);
  EXPECT_EQ(t[3].token, tok_semicolon);
  EXPECT_EQ(t[3].line, 3);
  EXPECT_EQ(t[4].token, tok_kw_begin);
  ASSERT_NE(macro("X"), nullptr);
  EXPECT_TRUE(macro("X")->is_used);
}

TEST_F(MacroTest, ValueKeepsMatchedBracesAndLineBreaks) {
  // A brace pair inside the value does not end the directive, and a line break becomes part of the
  // text. Z has no := and so no text at all, which buftext tells apart from an empty one by
  // holding no value.
  scan("{$DEFINE X:=a{b}c}{$DEFINE Y := p\nq} {$DEFINE Z}");
  ASSERT_NE(macro("X"), nullptr);
  EXPECT_EQ(*macro("X")->buftext, "a{b}c");
  EXPECT_EQ(*macro("Y")->buftext, "p\nq");
  EXPECT_TRUE(macro("Z")->defined);
  EXPECT_FALSE(macro("Z")->buftext.has_value());
}

TEST_F(MacroTest, DefineInParenStarCommentEndsWithTheComment) {
  std::vector<Tok> t = scan("(*$DEFINE X:=7*) X");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].pattern, "7");
  EXPECT_EQ(*macro("X")->buftext, "7");
}

TEST_F(MacroTest, DefineErrors) {
  // A missing name and a keyword as name are reported and reading goes on, so all three messages
  // come from one scan. A text of 16384 characters, below, is fatal.
  scan("{$DEFINE}{$DEFINE begin:=x}{$UNDEF}");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2106, 2028, 2106}));
  captured.clear();
  scan_fatal("{$DEFINE X:=" + std::string(16384, 'a') + "}");
  EXPECT_EQ(problems(), std::vector<int32_t>{2029});
}

TEST_F(MacroTest, WithoutMacroSupportOnlyTheNameIsDefined) {
  current_settings.module_switches.exclude(ms_support_macro);
  // Without the switch the text after := is dropped with a message. X counts as defined for
  // conditionals but is not replaced, so the word itself is read.
  std::vector<Tok> t = scan("{$DEFINE X:=Y} X");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].pattern, "X");
  EXPECT_EQ(problems(), std::vector<int32_t>{2057});
  EXPECT_TRUE(macro("X")->defined);
}

TEST_F(MacroTest, UndefHidesAnOuterMacro) {
  auto outer = std::make_unique<tmacrosymtable>(false);
  auto m = std::make_unique<tmacro>("OTHER");
  m->defined = true;
  // The table takes over the macro here. The table itself stays with the test and is only lent to
  // the stack, so it must be popped before outer goes out of scope.
  outer->insert(m.release());
  macrosymtablestack->push(outer.get());
  scan("{$UNDEF OTHER}");
  // $UNDEF does not touch the outer entry: the name is undefined as seen from the module, while
  // the outer table still has its macro marked as defined.
  EXPECT_FALSE(defined_macro("OTHER"));
  EXPECT_TRUE(static_cast<tmacro*>(outer->find("OTHER"))->defined);
  macrosymtablestack->pop(outer.get());
}

TEST_F(MacroTest, FirstTokenRecursionStopsAtDepth16) {
  // The text begins with the macro's own name, so expanding it never gets to a finished token.
  // After the limit the word is given as a plain identifier with one error, and the semicolon
  // behind it is read as usual.
  std::vector<Tok> t = scan("{$DEFINE X:=X} X;");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].pattern, "X");
  EXPECT_EQ(problems(), std::vector<int32_t>{2030});

  captured.clear();
  t = scan("{$DEFINE A:=B}{$DEFINE B:=A} A");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(problems(), std::vector<int32_t>{2030});
}

TEST_F(MacroTest, RecursionAfterTheFirstTokenIsStopped) {
  // Here every level gives an a before it reaches X again, so the expansion makes progress and a
  // different limit stops it. The 256 levels give 256 tokens A, then X is left as a word and the
  // semicolon follows: 258 tokens.
  std::vector<Tok> t = scan("{$DEFINE X:=a X} X;");
  ASSERT_EQ(t.size(), 258u);
  EXPECT_EQ(t[0].pattern, "A");
  EXPECT_EQ(t[255].pattern, "A");
  EXPECT_EQ(t[256].pattern, "X");
  EXPECT_EQ(t[257].token, tok_semicolon);
  ASSERT_EQ(problems(), std::vector<int32_t>{2105});
  EXPECT_EQ(find_msg(2105)->text, "Macro expansion exceeds a depth of 256, probably a recursive macro");
}

TEST_F(MacroTest, BranchingRecursionEnds) {
  // Each level starts two more, so a depth limit alone would allow an enormous number of tokens.
  // The test wants one error for each of the two outer words, a bounded token count, and y still
  // read at the end.
  std::vector<Tok> t = scan("{$DEFINE X:=X X} X; {$DEFINE A:=(B)}{$DEFINE B:=A+A} A; y");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().pattern, "Y");
  EXPECT_LT(t.size(), 20000u);
  EXPECT_EQ(count_msg(2105), 2);
}

// Each macro using the one before twice: the text of one word doubles with
// every level.  Up to the limit it is read in full; beyond it the word ends
// with an error and reading goes on after it.
TEST_F(MacroTest, TextOfOneWordIsBounded) {
  std::string defs = "{$DEFINE A0:=x}";
  for (int i = 1; i <= 40; ++i)
    defs += "{$DEFINE A" + tostr(i) + ":=A" + tostr(i - 1) + " A" + tostr(i - 1) + "}";
  std::vector<Tok> t = scan(defs + " A15 y");
  // A0 gives one x and each macro doubles the one before, so A15 gives 2 to the power 15, 32768
  // words, and y is one more. That is below the 100000 tokens at which scan() stops.
  ASSERT_EQ(t.size(), (1u << 15) + 1);
  EXPECT_EQ(t[0].pattern, "X");
  EXPECT_EQ(t.back().pattern, "Y");
  EXPECT_TRUE(problems().empty());

  tscannerfile& s = open(defs + " A40 y A15");
  std::vector<std::string> words;
  // scan() would stop at 100000 tokens, too early for the cut text of A40, so this loop gathers
  // the patterns with a higher bound of its own.
  for (s.readtoken(true); token != tok_eof && words.size() < 10000000; s.readtoken(true)) words.push_back(pattern);
  ASSERT_EQ(count_msg(2107), 1);
  EXPECT_EQ(find_msg(2107)->text, "Macro expansion of one word exceeds 1048576 characters, probably a recursive macro");
  ASSERT_GT(words.size(), (1u << 15) + 1);
  EXPECT_LT(words.size(), 1000000u);
  // A15 at the end of the source must again give all its 32768 words. Counting back over them from
  // the end lands on the y, which shows that the limit holds for one word and starts afresh with
  // the next.
  EXPECT_EQ(words[words.size() - (1u << 15) - 1], "Y");
  EXPECT_EQ(words.back(), "X");
}

// A source file that counts how often it is opened.
class tcountingfile : public tdosinputfile {
 public:
  using tdosinputfile::tdosinputfile;
  // Static because the scanner creates and owns the file objects, so the test has none to ask. The
  // test sets it to 0 before use.
  static inline int opens = 0;

 protected:
  bool fileopen(const std::string& filename) override {
    ++opens;
    return tdosinputfile::fileopen(filename);
  }
};

// An expansion reads the macro text from memory: the source file under it
// stays open, and reading goes on where the word ended, also where the
// words cross the ends of the file's buffers.
TEST_F(MacroTest, ExpansionKeepsTheSourceFileOpen) {
  do_openinputfile = [](const std::string& fn) -> std::unique_ptr<tinputfile> {
    return std::make_unique<tcountingfile>(fn);
  };
  tcountingfile::opens = 0;
  std::string src = "{$DEFINE M:=x}\n";
  // Two lines take 7 + 4 bytes, 5.5 on average, so the source comes to about 2.4 times
  // maxbufsize_file and macro words fall on buffer ends.
  const int lines = 3 * tinputfile::maxbufsize_file / 7;
  for (int i = 0; i < lines; ++i) src += i % 2 ? "M y\n" : "y MM M\n";
  std::vector<Tok> t = scan(src);
  // Put back before the first check, so that no failing ASSERT can leave the counting hook in
  // place for later tests.
  do_openinputfile = def_openinputfile;
  EXPECT_EQ(tcountingfile::opens, 1);
  EXPECT_TRUE(problems().empty());
  int line = 2;
  size_t i = 0;
  for (; i < t.size() && line < lines + 2; ++line) {
    SCOPED_TRACE(line);
    const bool odd = line % 2 == 1;
    const std::vector<std::string> want = odd ? std::vector<std::string>{"X", "Y"}
                                              : std::vector<std::string>{"Y", "MM", "X"};
    for (const std::string& w : want) {
      ASSERT_LT(i, t.size());
      EXPECT_EQ(t[i].pattern, w);
      if (w != "X") {
        EXPECT_EQ(t[i].line, line);  // the text of M counts as line 1
      }
      ++i;
    }
    // The last token of an odd line is y, with its own line. On an even line it is the x from the
    // macro text, which carries the line of the definition.
    EXPECT_EQ(t[i - 1].line, odd ? line : 1);
  }
  // Together with the line count this catches tokens left over at the end as well as lines that
  // gave none.
  EXPECT_EQ(i, t.size());
  EXPECT_EQ(line, lines + 2);
}

// A scanner suspended inside a macro text (a unit used from a macro is
// compiled) holds no open file; the source file is reopened at its place.
TEST_F(MacroTest, SuspendedInsideAMacroTheSourceIsClosed) {
  tscannerfile& s = open("{$DEFINE U:=a b} U c d");
  s.readtoken(true);
  EXPECT_EQ(pattern, "A");
  // While the macro text is being read it is the current file, and next leads to the source file
  // under it.
  tinputfile* source = s.cur_file->next;
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->closed);
  tmodule other(nullptr, "other", "other.pas", true);
  // Making another module current suspends this scanner, which must close the file under the macro
  // as well, not just the text in front.
  set_current_module(&other);
  EXPECT_TRUE(source->closed);
  set_current_module(module.get());
  s.readtoken(true);
  EXPECT_EQ(pattern, "B");
  s.readtoken(true);
  EXPECT_EQ(pattern, "C");
  // The reopened file has to go on right behind the U at column 18; the c stands at column 20.
  EXPECT_EQ(current_tokenpos.column, 20);
  EXPECT_FALSE(source->closed);
  s.readtoken(true);
  EXPECT_EQ(pattern, "D");
}

TEST_F(MacroTest, MacrosInsideMacrosAndActiveKeywords) {
  // A refers to B before B is defined, and still gives 2 + 2: names in a macro text are looked up
  // when the macro is used. A macro named like an active keyword does not replace it, so begin
  // stays a keyword.
  std::vector<Tok> t = scan("{$DEFINE A:=B + B}{$DEFINE B:=2}{$DEFINE begin:=x} A begin");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].pattern, "2");
  EXPECT_EQ(t[2].pattern, "2");
  EXPECT_EQ(t[3].token, tok_kw_begin);
}

// ---------------------------------------------------------------------------
// Directives read by the scanner.

TEST_F(ScannerReaderTest, UnknownDirectiveIsReportedOnce) {
  expect_tokens("{$FOO} {$FOO bar} x", {{tok_id, "X"}});
  ASSERT_EQ(count_msg(2042), 1);
  EXPECT_EQ(find_msg(2042)->text, "Illegal compiler directive \"$FOO\"");
}

TEST_F(ScannerReaderTest, EmptyDirectiveName) {
  expect_tokens("{$} x", {{tok_id, "X"}});
  ASSERT_EQ(problems(), std::vector<int32_t>{2009});
  EXPECT_EQ(find_msg(2009)->text, "Illegal compiler switch \"$\"");
}

TEST_F(ScannerReaderTest, LetterSwitchLists) {
  // A switch takes effect from the token after the directive on.
  tscannerfile& s = open("a {$R+,Q+} b {$R-,$Q-} c {$I-,} d");
  // Kept because $I- must not show yet when d has been read: the state is then compared with this
  // starting value, and the change is seen one token later.
  const bool io = current_settings.localswitches.contains(ls_check_io);
  s.readtoken(true);
  s.readtoken(true);
  EXPECT_EQ(pattern, "B");
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
  s.readtoken(true);
  EXPECT_EQ(pattern, "C");
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_range));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_overflow));
  s.readtoken(true);
  EXPECT_EQ(pattern, "D");
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_overflow));
  EXPECT_EQ(current_settings.localswitches.contains(ls_check_io), io);
  ASSERT_EQ(problems(), std::vector<int32_t>{2042});
  // The comma promises another switch, so the closing brace is taken for its letter and named in
  // the message. The $I- before the comma still counts.
  EXPECT_EQ(find_msg(2042)->text, "Illegal compiler directive \"$}\"");
  s.readtoken(true);
  EXPECT_EQ(token, tok_eof);
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_io));
}

TEST_F(ScannerReaderTest, DirectiveTablesPerMode) {
  expect_tokens("{$IFC} {$ELSEC} x", {{tok_id, "X"}});
  EXPECT_EQ(count_msg(2042), 2);
  captured.clear();
  current_settings.modeswitches = macmodeswitches;
  // The tables differ both ways: $IFC is known here and unknown in the mode above, while $INCLUDE
  // is unknown here. That gives the single message, and the file foo is never looked for.
  expect_tokens("{$INCLUDE foo} {$IFC TRUE} x {$ENDC}", {{tok_id, "X"}});
  EXPECT_EQ(problems(), std::vector<int32_t>{2042});
}

// Directive handlers of the tests, reaching the readers through the
// current scanner.
struct ReaderResults {
  bool ok = false;
  uint64_t qword = 0;
  int32_t val = 0;
  char state = 0;
  std::string text;
};
ReaderResults results;

void test_qword_directive() {
  // The reader starts right behind the directive's name, so the blank before the argument has to
  // be skipped first.
  current_scanner->skipspace();
  results.ok = current_scanner->readvalqword(results.qword);
}
void test_val_directive() {
  current_scanner->skipspace();
  results.val = current_scanner->readval();
}
// The state handlers do not skip spaces themselves, because the separator is part of what is
// tested: $ZSTATE+ and $ZSTATE ON are accepted, but a tab in place of the blank is an error.
void test_state_directive() { results.state = current_scanner->readstate(); }
void test_statedefault_directive() { results.state = current_scanner->readstatedefault(); }
void test_optionalstate_directive() { results.state = current_scanner->readoptionalstate('+'); }
void test_comment_directive() {
  current_scanner->skipspace();
  results.text = current_scanner->readcomment(false);
}
void test_commentbraces_directive() {
  current_scanner->skipspace();
  results.text = current_scanner->readcomment(true);
}
void test_quoted_directive() {
  current_scanner->skipspace();
  results.text = current_scanner->readquotedstring();
}

class DirectiveReaderTest : public ScannerReaderTest {
 protected:
  void SetUp() override {
    ScannerReaderTest::SetUp();
    adddirective("ZQWORD", dirmode_all, test_qword_directive);
    adddirective("ZVAL", dirmode_all, test_val_directive);
    adddirective("ZSTATE", dirmode_all, test_state_directive);
    adddirective("ZSTATEDEFAULT", dirmode_all, test_statedefault_directive);
    adddirective("ZOPTSTATE", dirmode_all, test_optionalstate_directive);
    adddirective("ZCOMMENT", dirmode_all, test_comment_directive);
    adddirective("ZBRACES", dirmode_all, test_commentbraces_directive);
    adddirective("ZQUOTED", dirmode_all, test_quoted_directive);
    results = ReaderResults{};
  }
};

TEST_F(DirectiveReaderTest, LaterRegistrationReplacesTheDirective) {
  // Replaces the entry for the modes outside dirmode_nonmac's exception only: the same source
  // gives the rest of the comment first, and the quoted text alone under the Mac switches.
  adddirective("ZQUOTED", dirmode_nonmac, test_comment_directive);
  scan("{$ZQUOTED 'x' y}");
  EXPECT_EQ(results.text, "'x' y");
  current_settings.modeswitches = macmodeswitches;
  scan("{$ZQUOTED 'x' y}");
  EXPECT_EQ(results.text, "x");
}

TEST_F(DirectiveReaderTest, SixtyFourBitNumbersKeepTheirWidth) {
  // The highest 64-bit value is read in full; one more, below, does not fit and makes the reader
  // return false, as text that is no number does.
  scan("{$ZQWORD 18446744073709551615}");
  EXPECT_TRUE(results.ok);
  EXPECT_EQ(results.qword, UINT64_MAX);
  scan("{$ZQWORD $FFFF000012345678}");
  EXPECT_TRUE(results.ok);
  EXPECT_EQ(results.qword, 0xFFFF000012345678u);
  scan("{$ZQWORD 18446744073709551616}");
  EXPECT_FALSE(results.ok);
  scan("{$ZQWORD x}");
  EXPECT_FALSE(results.ok);
}

TEST_F(DirectiveReaderTest, ThirtyTwoBitReaderTakesTheLowBits) {
  // The number is read with 64 bits and the low 32 are kept: 4294967297 is 2 to the power 32 plus
  // 1 and gives 1, and $FFFFFFFF becomes -1 as a signed value. A number too long for 64 bits gives
  // 0.
  scan("{$ZVAL $FFFFFFFF}");
  EXPECT_EQ(results.val, -1);
  scan("{$ZVAL 4294967297}");
  EXPECT_EQ(results.val, 1);
  scan("{$ZVAL 99999999999999999999}");
  EXPECT_EQ(results.val, 0);
  scan("{$ZVAL %101}");
  EXPECT_EQ(results.val, 5);
}

TEST_F(DirectiveReaderTest, SwitchStates) {
  struct Case {
    const char* src;
    char state;
    int32_t error;
  };
  // An error of 0 means that no message is expected. The optional reader returns the '+' its
  // handler passes in when nothing but blanks follows the name, yet it rejects an unknown word
  // like the others.
  const Case cases[] = {
      {"{$ZSTATE ON}", '+', 0},          {"{$ZSTATE off}", '-', 0},
      {"{$ZSTATE+}", '+', 0},            {"{$ZSTATE MAYBE}", ' ', 2052},
      {"{$ZSTATE\tON}", '\t', 2052},     {"{$ZSTATEDEFAULT DEFAULT}", '*', 0},
      {"{$ZSTATEDEFAULT*}", '*', 0},     {"{$ZSTATEDEFAULT MAYBE}", ' ', 2066},
      {"{$ZOPTSTATE}", '+', 0},          {"{$ZOPTSTATE OFF}", '-', 0},
      {"{$ZOPTSTATE  }", '+', 0},        {"{$ZOPTSTATE x}", ' ', 2052},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.src);
    captured.clear();
    scan(k.src);
    EXPECT_EQ(results.state, k.state);
    EXPECT_EQ(problems(), k.error ? std::vector<int32_t>{k.error} : std::vector<int32_t>{});
  }
}

TEST_F(DirectiveReaderTest, RestOfTheComment) {
  std::vector<Tok> t = scan("{$ZCOMMENT some {nested}\n text} x");
  EXPECT_EQ(results.text, "some nested text");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].line, 2);
  scan("{$ZBRACES a {b} c} x");
  EXPECT_EQ(results.text, "a {b} c");
  scan("(*$ZCOMMENT a * b } c*) x");
  EXPECT_EQ(results.text, "a * b  c");
  scan("{$ZCOMMENT " + std::string(300, 'w') + "}");
  EXPECT_EQ(results.text, std::string(255, 'w'));
}

TEST_F(DirectiveReaderTest, QuotedArguments) {
  scan("{$ZQUOTED 'it''s'}");
  EXPECT_EQ(results.text, "it's");
  scan("{$ZQUOTED x}");
  EXPECT_EQ(results.text, "");
  captured.clear();
  // The doubled quote above counts as one character. Here 256 characters are cut to 255 with a
  // message, while an argument without a quote gives an empty text.
  scan("{$ZQUOTED '" + std::string(256, 'q') + "'}");
  EXPECT_EQ(results.text.size(), 255u);
  EXPECT_EQ(problems(), std::vector<int32_t>{2061});
}

// ---------------------------------------------------------------------------
// Include files and built-in texts.

TEST_F(ScannerReaderTest, IncludeFileIsReadInPlace) {
  write("part.inc", "b\n c");
  // The file's tokens come between a and d with file index 2 and lines of their own. Afterwards
  // index, line and column go on in main.pas as if the directive were a comment: its closing brace
  // is at 11, so d is at 13.
  std::vector<Tok> t = scan("a {$I part} d\ne");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].pattern, "B");
  EXPECT_EQ(t[1].fileindex, 2);
  EXPECT_EQ(t[1].line, 1);
  EXPECT_EQ(t[2].line, 2);
  EXPECT_EQ(t[3].pattern, "D");
  EXPECT_EQ(t[3].fileindex, 1);
  EXPECT_EQ(t[3].line, 1);
  EXPECT_EQ(t[3].column, 13);
  EXPECT_EQ(t[4].line, 2);
  EXPECT_NE(find_msg(2004), nullptr);
  ASSERT_NE(find_msg(2043), nullptr);
  EXPECT_EQ(find_msg(2043)->text, "Back in main.pas");
  EXPECT_EQ(module->input_files->get_file_name(2), "part.inc");
}

TEST_F(ScannerReaderTest, IncludeExtensionsAndNames) {
  write("unit1.inc", "fromInc");
  write("unit1.qm", "fromQm");
  write("unit1.pas", "fromPas");
  write("two.qm", "fromTwo");
  write("plain", "fromPlain");
  write("main.inc", "fromStar");
  // Without an extension .inc is tried before the others, and two is found as two.qm. A point at
  // the end asks for the name without extension, the star stands for the name of the main file,
  // and a quoted name is taken as written.
  std::vector<Tok> t = scan("{$I unit1} {$INCLUDE two} {$I plain.} {$I *.inc} {$I 'unit1.pas'}");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].orgpattern, "fromInc");
  EXPECT_EQ(t[1].orgpattern, "fromTwo");
  EXPECT_EQ(t[2].orgpattern, "fromPlain");
  EXPECT_EQ(t[3].orgpattern, "fromStar");
  EXPECT_EQ(t[4].orgpattern, "fromPas");
}

TEST_F(ScannerReaderTest, IncludeNextToTheIncludingFileFirst) {
  write("sub/x.inc", "fromSub");
  write("x.inc", "fromTop");
  write("sub/y.inc", "{$I x.inc}");
  // x.inc is named inside sub/y.inc and exists in both directories. The one beside the including
  // file wins over the one beside main.pas.
  std::vector<Tok> t = scan("{$I sub/y.inc}");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].orgpattern, "fromSub");
}

TEST_F(ScannerReaderTest, IncludeThroughTheIncludePath) {
  write("incdir/lib.inc", "fromPath");
  write("incdir/sub/deep.inc", "fromDeep");
  includesearchpath->addpath((tmpdir / "incdir").string(), false);
  std::vector<Tok> t = scan("{$I lib} {$I sub/deep}");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].orgpattern, "fromPath");
  EXPECT_EQ(t[1].orgpattern, "fromDeep");
  // An absolute directory is searched alone.
  write("abs/a.inc", "fromAbs");
  t = scan("{$I " + (tmpdir / "abs" / "a").string() + "}");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].orgpattern, "fromAbs");
}

TEST_F(ScannerReaderTest, ModuleIncludePathComesBeforeTheGlobalOne) {
  write("global/x.inc", "fromGlobal");
  write("local/x.inc", "fromLocal");
  includesearchpath->addpath((tmpdir / "global").string(), false);
  // The first scan shows that the global path is really searched; otherwise fromLocal below would
  // not prove which path comes first.
  std::vector<Tok> t = scan("{$I x}");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].orgpattern, "fromGlobal");
  module->include_path.addpath((tmpdir / "local").string(), false);
  t = scan("{$I x}");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].orgpattern, "fromLocal");
}

TEST_F(ScannerReaderTest, MissingIncludeFileIsFatal) {
  scan_fatal("{$I nosuch}");
  ASSERT_EQ(problems(), std::vector<int32_t>{2013});
  EXPECT_EQ(find_msg(2013)->text, "Cannot open include file \"nosuch\"");
}

TEST_F(ScannerReaderTest, IncludeDepthIsLimited) {
  // inc1 includes inc2 and so on: sixteen open files are allowed.
  for (int i = 1; i <= 17; ++i)
    write("inc" + std::to_string(i) + ".inc", i < 17 ? "{$I inc" + std::to_string(i + 1) + "}\n" : "deep");
  // last.inc and inc3 to inc17 make sixteen include files under main.pas, which is still allowed.
  // Starting at inc1 makes seventeen and is fatal.
  write("last.inc", "{$I inc3}\n");
  std::vector<Tok> t = scan("{$I last}");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].pattern, "DEEP");
  EXPECT_TRUE(problems().empty());
  scan_fatal("{$I inc1}");
  EXPECT_EQ(problems(), std::vector<int32_t>{2062});
}

TEST_F(ScannerReaderTest, BuiltInIncludeTexts) {
  ::setenv("ZRK_SCANNER_TEST_VAR", "hello", 1);
  ::unsetenv("ZRK_SCANNER_NO_SUCH_VAR");
  std::vector<Tok> t = scan(
      "\n\n\n\n\n\n\n\n\n\n\n{$I %LINENUM%} {$I %LINE%} {$I %DATEYEAR%} {$I %ZRK_SCANNER_TEST_VAR%}\n"
      "{$I %ZRKTARGETCPU%} {$I %ZRK_SCANNER_NO_SUCH_VAR%} {$I %FILE%} {$I %DATE%} x");
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0].token, tok_ordconst);
  EXPECT_EQ(t[0].pattern, "12");
  EXPECT_EQ(t[0].line, 12);
  EXPECT_EQ(t[1].token, tok_strconst);
  EXPECT_EQ(t[1].cstring, "12");
  EXPECT_EQ(t[2].token, tok_ordconst);
  EXPECT_EQ(t[2].pattern, std::to_string(startsystime.year));
  EXPECT_EQ(t[3].cstring, "hello");
  EXPECT_EQ(t[4].cstring, "aarch64");
  EXPECT_EQ(t[5].cstring, "");
  EXPECT_EQ(t[6].cstring, "main.pas");
  // A date set in datestr is used when there is one, so the test asks for the current date only if
  // it is empty.
  EXPECT_EQ(t[7].cstring, datestr.empty() ? getdatestr() : datestr);
  EXPECT_EQ(t[8].pattern, "X");
  EXPECT_EQ(t[8].line, 13);
  ASSERT_EQ(problems(), std::vector<int32_t>{2054});
  EXPECT_EQ(find_msg(2054)->text, "Include environment \"ZRK_SCANNER_NO_SUCH_VAR\" not found in environment");
}

// ---------------------------------------------------------------------------
// Output names.

TEST_F(ScannerReaderTest, OutputNameDirectives) {
  scan("{$LIBPREFIX 'my'} {$LIBSUFFIX '-1'} {$EXTENSION 'bin'}");
  ASSERT_TRUE(outputprefix.has_value());
  EXPECT_EQ(*outputprefix, "my");
  EXPECT_EQ(*outputsuffix, "-1");
  // Prefix and suffix go around the module's name: my, main and -1 make mymain-1. The check looks
  // for a part of the file name, leaving directory and extension open.
  EXPECT_NE(module->shared_library_file.find("mymain-1"), std::string::npos);
  // The name must be quoted; the message gives the first character found in place of the quote.
  scan_fatal("{$LIBPREFIX my}");
  ASSERT_NE(find_msg(2003), nullptr);
  EXPECT_EQ(find_msg(2003)->text, "Syntax error, \"'\" expected but \"m\" found");
}

TEST_F(ScannerReaderTest, ExtensionDirectiveSetsTheOutputExtension) {
  // The output name is built from this one by changing the extension, so it has to be set before
  // the directive is read.
  inputfilename = "prog.pas";
  scan("{$EXTENSION 'cgi'}");
  EXPECT_EQ(outputfilename, "prog.cgi");
}

// ---------------------------------------------------------------------------
// The module and the scanner.

TEST_F(ScannerReaderTest, SwitchingModulesClosesAndReopensTheInput) {
  tscannerfile& s = open("first second third");
  s.readtoken(true);
  EXPECT_EQ(pattern, "FIRST");
  tmodule other(nullptr, "other", "other.pas", true);
  // The other module has no scanner, so current_scanner becomes null and the input is closed. s
  // stays valid because the first module still owns it, and on return reading continues at column
  // 7, without repeating or losing a word.
  set_current_module(&other);
  EXPECT_EQ(current_scanner, nullptr);
  EXPECT_TRUE(s.cur_file->closed);
  set_current_module(module.get());
  EXPECT_EQ(current_scanner, &s);
  EXPECT_FALSE(s.cur_file->closed);
  // The file as it was opened, directory included (the exit report names it).
  EXPECT_EQ(parser_current_file, s.cur_file->path + "main.pas");
  s.readtoken(true);
  EXPECT_EQ(pattern, "SECOND");
  EXPECT_EQ(current_tokenpos.column, 7);
}

}  // namespace
