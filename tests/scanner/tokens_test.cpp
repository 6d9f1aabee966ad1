/*
 * Checks the fixed token table, the index that speeds up keyword lookup, and the rules for which
 * keywords are active in a mode. A word passes through findkeyword, which uses the index to find
 * its row, then through keyword_active, which weighs that row against the mode switches; the scan
 * helper joins the two steps. The index has to be built by inittokens before a lookup and is
 * released by donetokens, which the last test exercises without the fixture.
 */
#include "scanner/tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cutils.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

// For tests that need the index already built. TokensLifecycle does without it, because it calls
// inittokens and donetokens itself.
class TokensTest : public ::testing::Test {
 protected:
  testsupport::StartedCompiler started_{"tokens"};
};

// The mode-switch sets in which the keyword tests run (language member and
// the named switches that keywords depend on).
const tmodeswitches zrkmode = zrkmodeswitches;
// Contains m_zrk next to m_objzrk, which is why OPERATOR is a keyword here too, while Delphi,
// lacking m_zrk, reads it as an identifier.
const tmodeswitches objzrkmode = {m_zrk, m_objzrk, m_class, m_initfinal, m_properties, m_exceptions};
const tmodeswitches delphimode = {m_delphi, m_class, m_initfinal, m_properties, m_exceptions};
const tmodeswitches tpmode = {m_tp};
const tmodeswitches macpasmode = {m_macpas};
const tmodeswitches isomode = {m_iso};
const tmodeswitches extpasmode = {m_extendedpascal};

// The token a word gives in a mode: the keyword's op or number when active,
// else an identifier.
ttoken scan(const std::string& word, const tmodeswitches& modes) {
  // The lookup matches upper-case text alone, so the word is converted first.
  const ttoken kw = findkeyword(upper(word));
  if (kw == tok_none || !keyword_active(kw, modes)) return tok_id;
  // For "and" the row is tok_kw_and, whose op is tok_op_and, and the operator is returned. The row
  // of "begin" has no op, so its own number is returned.
  return ARRAYTOKENINFO[kw].op != tok_none ? ARRAYTOKENINFO[kw].op : kw;
}

}  // namespace

TEST_F(TokensTest, TableHoldsTheFixedNumbering) {
  EXPECT_EQ(tokeninfo, &ARRAYTOKENINFO);
  // Rows run from 0 to 281: 69 special ones, 0 to 68, and then 213 keywords starting with C at 69.
  EXPECT_EQ(tok_count, 282);
  EXPECT_EQ(ARRAYTOKENINFO[tok_kw_c].str, "C");
  EXPECT_EQ(tok_kw_c, 69);
  EXPECT_EQ(tok_kw_begin, 121);
  EXPECT_EQ(tok_kw_finalize, 196);
  EXPECT_EQ(ARRAYTOKENINFO[196].str, "FINALIZE");
  EXPECT_EQ(ARRAYTOKENINFO[281].str, "GREATERTHANOREQUAL");
  EXPECT_EQ(ARRAYTOKENINFO[tok_id].str, "identifier");
  EXPECT_EQ(ARRAYTOKENINFO[tok_eof].str, "end of file");
  EXPECT_EQ(ARRAYTOKENINFO[tok_pipe].str, "|");
  EXPECT_EQ(ARRAYTOKENINFO[tok_orassign].str, "|=");
  EXPECT_EQ(ARRAYTOKENINFO[tok_statemarker].str, "gen. spec.");
  EXPECT_EQ(ARRAYTOKENINFO[tok_op_and].str, "and");

  int never = 0;
  for (int t = 0; t < tok_count; ++t) {
    const ttokenentry& e = ARRAYTOKENINFO[t];
    SCOPED_TRACE(t);
    EXPECT_EQ(e.special, t <= 68);
    if (e.special) {
      EXPECT_TRUE(e.keyword.empty());
      EXPECT_EQ(e.op, tok_none);
      // Special rows are not bound by the keyword rules below; their texts may be lower case or
      // hold spaces, as "end of file" does.
      continue;
    }
    ASSERT_GE(e.str.size(), 1u);
    // 18 is the longest word the index has a place for.
    ASSERT_LE(e.str.size(), 18u);
    EXPECT_EQ(upper(e.str), e.str);
    if (e.keyword == tmodeswitches{m_none}) ++never;
    // Sorted by length, then byte-wise by text.
    if (t > tok_first_keyword) {
      const std::string_view prev = ARRAYTOKENINFO[t - 1].str;
      // The strict comparison rules out duplicates as well. The order matters because an index
      // entry can describe its words by a first and a last row only if they stand together.
      EXPECT_TRUE(prev.size() < e.str.size() || (prev.size() == e.str.size() && prev < e.str));
    }
  }
  EXPECT_EQ(never, 141);
}

TEST_F(TokensTest, OperatorColumn) {
  const std::pair<ttoken, ttoken> ops[] = {
      {tok_kw_as, tok_op_as},   {tok_kw_in, tok_op_in},   {tok_kw_is, tok_op_is},
      {tok_kw_or, tok_op_or},   {tok_kw_and, tok_op_and}, {tok_kw_div, tok_op_div},
      {tok_kw_mod, tok_op_mod}, {tok_kw_not, tok_op_not}, {tok_kw_shl, tok_op_shl},
      {tok_kw_shr, tok_op_shr}, {tok_kw_xor, tok_op_xor}, {tok_kw_enumerator, tok_op_enumerator}};
  // Counting first makes the list below complete: with exactly 12 operator rows and 12 pairs
  // checked, no other keyword can carry an operator.
  int withop = 0;
  for (int t = tok_first_keyword; t <= tok_last_keyword; ++t)
    if (ARRAYTOKENINFO[t].op != tok_none) ++withop;
  EXPECT_EQ(withop, 12);
  for (auto [kw, op] : ops) EXPECT_EQ(ARRAYTOKENINFO[kw].op, op) << ARRAYTOKENINFO[kw].str;
}

// The index is addressed by length minus one and then by first letter. AS and AT have length 2 and
// letter A, so they share entry [1][0], which spans rows 70 to 71. An entry without words holds
// tok_none.
TEST_F(TokensTest, IndexBucketsCoverContiguousRuns) {
  EXPECT_EQ((*tokenidx)[0]['C' - 'A'].first, tok_kw_c);
  EXPECT_EQ((*tokenidx)[0]['C' - 'A'].last, tok_kw_c);
  EXPECT_EQ((*tokenidx)[0]['A' - 'A'].first, tok_none);
  EXPECT_EQ((*tokenidx)[1]['A' - 'A'].first, tok_kw_as);
  EXPECT_EQ((*tokenidx)[1]['A' - 'A'].last, tok_kw_at);
  EXPECT_EQ((*tokenidx)[17]['G' - 'A'].first, tok_kw_greaterthanorequal);
  EXPECT_EQ((*tokenidx)[17]['G' - 'A'].last, tok_kw_greaterthanorequal);
  EXPECT_EQ((*tokenidx)[17]['A' - 'A'].first, tok_none);
}

TEST_F(TokensTest, EveryKeywordIsFoundAndNearMissesAreNot) {
  // A found row always has the word as its text.
  auto check = [](const std::string& w) {
    const ttoken t = findkeyword(w);
    if (t != tok_none) {
      EXPECT_EQ(ARRAYTOKENINFO[t].str, w);
    }
  };
  for (int t = tok_first_keyword; t <= tok_last_keyword; ++t) {
    const std::string w(ARRAYTOKENINFO[t].str);
    EXPECT_EQ(findkeyword(w), t) << w;
    std::string changed = w;
    changed.back() = changed.back() == 'Z' ? 'A' : static_cast<char>(changed.back() + 1);
    check(changed);
    check(w + "A");
    // For the one-letter keyword C this leaves the empty word, which must also be handled.
    check(w.substr(0, w.size() - 1));
  }
}

TEST_F(TokensTest, LookupLimits) {
  EXPECT_EQ(findkeyword("GREATERTHANOREQUAL"), tok_kw_greaterthanorequal);
  // One character more than the longest row of the index, so the length has to be checked before
  // it is used as a position.
  EXPECT_EQ(findkeyword("GREATERTHANOREQUALX"), tok_none);  // 19 characters
  EXPECT_EQ(findkeyword("_BEGIN"), tok_none);
  // A first character outside A to Z has no column in the index and must be refused before the
  // lookup. Underscores and digits are fine further on, as MS_ABI_CDECL and FAR16 show.
  EXPECT_EQ(findkeyword("_"), tok_none);
  EXPECT_EQ(findkeyword(""), tok_none);
  EXPECT_EQ(findkeyword("1A"), tok_none);
  EXPECT_EQ(findkeyword("begin"), tok_none);  // the reader upper-cases first
  EXPECT_EQ(findkeyword("BEGIN"), tok_kw_begin);
  EXPECT_EQ(findkeyword("BEGI"), tok_none);
  EXPECT_EQ(findkeyword("MS_ABI_CDECL"), tok_kw_ms_abi_cdecl);
  EXPECT_EQ(findkeyword("FAR16"), tok_kw_far16);
  EXPECT_EQ(findkeyword("R12BASE"), tok_kw_r12base);
}

TEST_F(TokensTest, KeywordsInModes) {
  // ON and AT are found but never active.
  EXPECT_EQ(findkeyword("ON"), tok_kw_on);
  EXPECT_EQ(tok_kw_on, 77);
  EXPECT_EQ(findkeyword("AT"), tok_kw_at);
  EXPECT_EQ(tok_kw_at, 71);
  EXPECT_EQ(findkeyword("AND"), 81);
  // Has all bits set but the lowest. ON and AT remain identifiers even with this set, so no choice
  // of modes used here turns them on.
  const tmodeswitches everything = tmodeswitches::from_bits(~uint64_t{0} & ~uint64_t{1});
  // Delphi without the properties switch, to show that PROPERTY depends on that switch and not on
  // the dialect.
  tmodeswitches noprops = delphimode;
  noprops.exclude(m_properties);
  struct Case {
    const char* word;
    tmodeswitches modes;
    ttoken token;
  } cases[] = {
      // BEGIN in any case.
      {"begin", zrkmode, tok_kw_begin},
      {"BeGiN", isomode, tok_kw_begin},
      // ON and AT are never active.
      {"on", everything, tok_id},
      {"at", everything, tok_id},
      // OPERATOR: default dialect only; PROPERTY needs the switch.
      {"operator", zrkmode, tok_kw_operator},
      {"operator", objzrkmode, tok_kw_operator},
      {"operator", delphimode, tok_id},
      {"property", delphimode, tok_kw_property},
      {"property", noprops, tok_id},
      // EXTENDEDPASCAL keeps ASM, which ISO lacks.
      {"asm", extpasmode, tok_kw_asm},
      {"shl", extpasmode, tok_id},
      {"shl", tpmode, tok_op_shl},
      // Mode-dependent words.
      {"class", tpmode, tok_id},
      {"class", delphimode, tok_kw_class},
      {"is", delphimode, tok_op_is},
      {"is", zrkmode, tok_id},
      {"try", zrkmode, tok_id},
      {"try", objzrkmode, tok_kw_try},
      {"return", macpasmode, tok_kw_return},
      {"return", zrkmode, tok_id},
      {"objcclass", tmodeswitches{m_zrk, m_objectivec1}, tok_kw_objcclass},
      {"initialization", tpmode, tok_id},
      {"initialization", zrkmode, tok_kw_initialization},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word << " in modes 0x" << std::hex << c.modes.bits());
    EXPECT_EQ(scan(c.word, c.modes), c.token);
  }
  // AND gives the operator token in every language mode.
  for (const tmodeswitches& m : {zrkmode, objzrkmode, delphimode, tpmode, macpasmode, isomode, extpasmode})
    EXPECT_EQ(scan("and", m), tok_op_and);
  // ISO lacks SHL, SHR, UNIT, USES and ASM.
  for (const char* w : {"shl", "shr", "unit", "uses", "asm", "otherwise"})
    EXPECT_EQ(scan(w, isomode), tok_id) << w;
  // Directive words stay identifiers.
  for (const char* w : {"cdecl", "overload", "private", "absolute", "result", "self", "exit", "break", "equal"})
    EXPECT_EQ(scan(w, objzrkmode), tok_id) << w;
}

TEST_F(TokensTest, OperatorLevels) {
  EXPECT_TRUE(OPERATOR_LEVELS[opcompare].contains(tok_op_in));
  EXPECT_TRUE(OPERATOR_LEVELS[opcompare].contains(tok_unequal));
  EXPECT_FALSE(OPERATOR_LEVELS[opcompare].contains(tok_plus));
  EXPECT_TRUE(OPERATOR_LEVELS[opaddition].contains(tok_pipe));
  EXPECT_TRUE(OPERATOR_LEVELS[opaddition].contains(tok_op_xor));
  EXPECT_TRUE(OPERATOR_LEVELS[opmultiply].contains(tok_ampersand));
  EXPECT_TRUE(OPERATOR_LEVELS[opmultiply].contains(tok_caret));
  EXPECT_TRUE(OPERATOR_LEVELS[opmultiply].contains(tok_starstar));
  EXPECT_FALSE(OPERATOR_LEVELS[opmultiply].contains(tok_kw_and));  // keyword number, not the operator
  EXPECT_EQ(OPERATOR_LEVELS[oppower], ttokenset{tok_starstar});
  // Adds up the sizes of all levels, 26 in total, to catch members that the single checks above do
  // not mention. tok_starstar belongs to both the multiply and the power level and is counted
  // twice.
  int members = 0;
  for (const ttokenset& s : OPERATOR_LEVELS)
    for (int t = 0; t < ttokenset::size; ++t) members += s.contains(static_cast<ttoken>(t));
  EXPECT_EQ(members, 8 + 5 + 12 + 1);
}

TEST(TokensLifecycle, InitIsIdempotentAndDoneClears) {
  inittokens();
  // Remembered to show that a second inittokens keeps the existing index instead of building
  // another, which would leave pointers to the old one invalid.
  ttokenidx* idx = tokenidx.get();
  inittokens();
  EXPECT_EQ(tokenidx.get(), idx);
  donetokens();
  EXPECT_EQ(tokenidx, nullptr);
  EXPECT_EQ(tokeninfo, nullptr);
  // Now both pointers are already null, and a repeated call has to cope with that. The index must
  // also be usable again after a new inittokens.
  donetokens();
  inittokens();
  EXPECT_EQ(findkeyword("WITH"), tok_kw_with);
  donetokens();
}
