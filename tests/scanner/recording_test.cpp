// Recording of token streams and their replay.
#include <cstring>

#include "scanfixture.h"
#include "support/internalerrors.h"

using namespace zrk;
using namespace zrk::scantest;

namespace {

using zrk::testsupport::capture_internalerror;
using zrk::testsupport::internal_errors;

// A token with the local switches in force for it.
struct Rec {
  Tok tok;
  uint64_t localswitches = 0;
  int8_t packrecords = 0;
};

// Compares the text field that the token kind uses, so leftover text in another field cannot make
// two tokens differ. Identifiers need both the original and the converted spelling to match. For
// kinds outside the switch, only token numbers, position and settings count.
bool same(const Rec& a, const Rec& b) {
  const Tok& x = a.tok;
  const Tok& y = b.tok;
  bool patterns = true;
  switch (x.token) {
    case tok_id: patterns = x.orgpattern == y.orgpattern && x.pattern == y.pattern; break;
    case tok_ordconst:
    case tok_realconst:
    case tok_charconst: patterns = x.pattern == y.pattern; break;
    case tok_strconst: patterns = x.cstring == y.cstring; break;
    case tok_wstrconst:
    case tok_wcharconst: patterns = x.wide == y.wide; break;
    default: break;
  }
  return x.token == y.token && x.idtoken == y.idtoken && patterns && x.line == y.line && x.column == y.column &&
         x.fileindex == y.fileindex && a.localswitches == b.localswitches && a.packrecords == b.packrecords;
}

std::string describe(const Rec& r) {
  return "token " + std::to_string(r.tok.token) + " '" + r.tok.pattern + "' at " + std::to_string(r.tok.line) + ":" +
         std::to_string(r.tok.column) + " file " + std::to_string(r.tok.fileindex);
}

Rec current_rec() {
  return {current_tok(), current_settings.localswitches.bits(), current_settings.packrecords};
}

// Reads from the start whatever the current position is, then puts that position back, so a buffer
// can be dumped between recording and replay. An empty buffer skips the read and gives an empty
// vector.
std::vector<uint8_t> bytes_of(tdynamicarray& buf) {
  std::vector<uint8_t> r(buf.size());
  uint32_t pos = buf.pos();
  buf.seek(0);
  if (!r.empty()) buf.read(r.data(), static_cast<uint32_t>(r.size()));
  buf.seek(pos);
  return r;
}

class RecordingTest : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    internal_errors.clear();
    // The hook goes in after the base set-up and comes out before the base tear-down, so the
    // fixture below it runs with the default handler.
    do_internalerror = capture_internalerror;
  }
  void TearDown() override {
    do_internalerror = def_internalerror;
    ScannerTest::TearDown();
  }

  // Reads the source to its end while recording every token from the first
  // on; gives the tokens with the settings they were recorded with.
  std::vector<Rec> record(const std::string& src, tdynamicarray& buf, bool swapped) {
    // A fresh module and the initial settings give each recording the same start; without them,
    // two recordings of one text could not be compared.
    new_module();
    current_settings = init_settings;
    tscannerfile& s = open(src);
    s.record_swap = swapped;
    // Recording writes the current token when the next one is read. The first token must therefore
    // be current before recording starts, or it would be missing from the stream.
    s.readtoken(true);
    std::vector<Rec> recs{current_rec()};
    s.startrecordtokens(&buf);
    for (;;) {
      // The token is recorded when the next one is read, after the pending
      // switches are applied and before the directives in front of the
      // next token change anything at once.
      recs.back().packrecords = current_settings.packrecords;
      s.readtoken(true);
      recs.back().localswitches = current_settings.localswitches.bits();
      // The read that meets the end has already written the last real token, and the end itself
      // gets no entry.
      if (token == tok_eof) break;
      recs.push_back(current_rec());
    }
    s.stoprecordtokens();
    return recs;
  }

  // Replays the buffer to its end; the settings are those before the
  // replay again afterwards.
  std::vector<Rec> replay(tdynamicarray& buf, bool swap) {
    tscannerfile& s = *current_scanner;
    std::vector<Rec> recs;
    s.startreplaytokens(&buf, swap);
    // Starting the replay makes its first token current, hence the entry is taken before the read.
    // The read past the last token lowers the depth to 0 and brings back the token from before the
    // replay, which must not be added.
    while (s.replay_stack_depth() > 0) {
      recs.push_back(current_rec());
      s.readtoken(false);
    }
    return recs;
  }

  void expect_same(const std::vector<Rec>& a, const std::vector<Rec>& b) {
    // A size mismatch leaves only this helper; the calling test carries on. The check keeps the
    // loop from indexing past the end of b.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(same(a[i], b[i])) << i << ": " << describe(a[i]) << " / " << describe(b[i]);
  }

  std::string sample() {
    write("part.inc", "inc_token 'from include'\n");
    // On its line x stands in column 1 and far_column in column 1 + 1 + 200 = 202. That is more
    // than 127, so it does not fit the short column record of 128 plus the column.
    std::string longline = "x" + std::string(200, ' ') + "far_column";
    return "program operator; {$R+} a := 1 + 2.5e3; {$A-} s := 'str' + #$20AC + 'x'#$1F600 + ''; "
           "c := 'c';\n{$R-} {$I part} nil^ <> @b\n" +
           longline + " 12..34";
  }
};

TEST_F(RecordingTest, ReplayGivesTheSameTokensPositionsAndSettings) {
  tdynamicarray buf(1024);
  const bool range_before = current_settings.localswitches.contains(ls_check_range);
  std::vector<Rec> orig = record(sample(), buf, false);
  ASSERT_GT(orig.size(), 30u);
  // Taken after recording, because the replay has to return to the settings in force when it
  // started.
  tsettings before = current_settings;
  std::vector<Rec> again = replay(buf, false);
  expect_same(orig, again);
  // After the replay the token and settings of its start are back.
  EXPECT_EQ(token, tok_eof);
  EXPECT_EQ(current_settings.localswitches, before.localswitches);
  EXPECT_EQ(current_settings.localswitches.contains(ls_check_range), range_before);
  // The stream holds the settings change of {$R+}.
  bool some_with_range = false;
  // Looks at the replayed entries, since the settings outside the replay end with range checks off
  // again after {$R-}.
  for (const Rec& r : again)
    some_with_range |= tlocalswitches::from_bits(r.localswitches).contains(ls_check_range);
  EXPECT_TRUE(some_with_range);
}

TEST_F(RecordingTest, StreamOfTheOtherByteOrderReplaysWithSwap) {
  tdynamicarray native(1024);
  std::vector<Rec> orig = record(sample(), native, false);
  tdynamicarray swapped(1024);
  std::vector<Rec> orig2 = record(sample(), swapped, true);
  expect_same(orig, orig2);
  // Swapping may change the order of bytes but not their number, and it must change something, or
  // the swapped replay below would prove nothing.
  EXPECT_EQ(native.size(), swapped.size());
  EXPECT_NE(bytes_of(native), bytes_of(swapped));
  expect_same(orig, replay(swapped, true));
  expect_same(orig, replay(native, false));
}

TEST_F(RecordingTest, FirstTokenCarriesTheStateRecords) {
  tdynamicarray buf(256);
  // Lives on the stack of this test, so current_settings must let go of it before the test
  // returns.
  tmessagestaterecord state{nullptr, 5024, ms_off};
  tscannerfile& s = open("\n\n    alpha beta" + std::string(200, ' ') + "gamma");
  s.readtoken(true);
  current_settings.pmessage = &state;
  s.startrecordtokens(&buf);
  s.readtoken(true);  // records ALPHA
  s.readtoken(true);  // records BETA
  s.readtoken(true);  // records GAMMA
  s.stoprecordtokens();
  current_settings.pmessage = nullptr;
  std::vector<uint8_t> b = bytes_of(buf);
  size_t i = 0;
  // Each call moves i on, so the checks must run in stream order. There is no bounds check: n must
  // not exceed what is left in b.
  auto take = [&](size_t n) {
    std::vector<uint8_t> r(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + n));
    i += n;
    return r;
  };
  // The parentheses of this call keep the commas of the list away from the EXPECT_EQ macro, which
  // bare braces would not.
  auto le = [](std::initializer_list<uint8_t> l) { return std::vector<uint8_t>(l); };
  EXPECT_EQ(take(2), le({68, 0}));  // settings
  int64_t size;
  std::vector<uint8_t> sz = take(8);
  // The recording was made without swapping, so the eight bytes can be copied straight into a
  // native integer.
  std::memcpy(&size, sz.data(), 8);
  EXPECT_EQ(size, 105);
  // The records that follow, in stream order, each after the bytes it skips.
  struct Piece {
    // Bytes to pass over before comparing. The first piece jumps the 105 bytes of the settings
    // block; the one for GAMMA jumps the rest of BETA, 2 token bytes plus 1 length byte and 4
    // letters.
    size_t skip;
    std::vector<uint8_t> bytes;
    const char* what;
  } pieces[] = {
      {105, {68, 4}, "message states"},
      {0, {1}, "one message state"},
      {7 + 8, {68, 3, 1, 0}, "file index 1"},
      {0, {68, 1, 3, 0, 0, 0}, "line 3"},
      {0, {68, 128 + 5}, "column 5"},
      {0, {tok_id, tok_id}, "token of ALPHA"},
      {0, {5}, "length of ALPHA"},
      {0, {'a', 'l', 'p', 'h', 'a'}, "text of ALPHA"},
      // BETA: only the column changes.
      {0, {68, 128 + 11}, "column 11"},
      {2 + 5, {68, 2, 215, 0}, "GAMMA at column 211"},
      {0, {tok_id, tok_id}, "token of GAMMA"},
  };
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.what);
    i += p.skip;
    EXPECT_EQ(take(p.bytes.size()), p.bytes);
  }
}

TEST_F(RecordingTest, TokenNumbersAndEmptyStrings) {
  tdynamicarray buf(256);
  tscannerfile& s = open("operator ''");
  s.readtoken(true);
  s.startrecordtokens(&buf);
  s.readtoken(true);
  // Reaches the end of the source and thereby writes the empty string, the second and last token
  // of the stream.
  s.readtoken(true);
  s.stoprecordtokens();
  std::vector<uint8_t> b = bytes_of(buf);
  // OPERATOR (207) is written as 128, 207 for the token and the idtoken.
  std::vector<uint8_t> op = {128, 207, 128, 207};
  // Searching spares the test from knowing how long the state records in front of the first token
  // are.
  auto at = std::search(b.begin(), b.end(), op.begin(), op.end());
  ASSERT_NE(at, b.end());
  // The empty string: its token, idtoken 49, an 8-byte length of 0, at the end.
  std::vector<uint8_t> tail(b.end() - 10, b.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{tok_strconst, tok_noid, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<Rec> again = replay(buf, false);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].tok.token, tok_kw_operator);
  EXPECT_EQ(again[1].tok.token, tok_strconst);
  EXPECT_EQ(again[1].tok.cstring, "");
}

TEST_F(RecordingTest, MessageStatesAreReplayed) {
  tdynamicarray buf(256);
  tmessagestaterecord second{nullptr, 6018, ms_error};
  tmessagestaterecord first{&second, 5024, ms_off};
  tscannerfile& s = open("a b");
  s.readtoken(true);
  current_settings.pmessage = &first;
  s.startrecordtokens(&buf);
  s.readtoken(true);
  s.readtoken(true);
  s.stoprecordtokens();
  // Cleared before the replay, so that the states checked below can only come from the stream.
  current_settings.pmessage = nullptr;
  s.startreplaytokens(&buf, false);
  ASSERT_NE(current_settings.pmessage, nullptr);
  EXPECT_EQ(current_settings.pmessage->value, 5024);
  EXPECT_EQ(current_settings.pmessage->state, ms_off);
  ASSERT_NE(current_settings.pmessage->next, nullptr);
  EXPECT_EQ(current_settings.pmessage->next->value, 6018);
  EXPECT_EQ(current_settings.pmessage->next->state, ms_error);
  // The first read moves on to B, the second runs off the stream and restores the settings of
  // before, with no message states.
  s.readtoken(false);
  s.readtoken(false);
  EXPECT_EQ(s.replay_stack_depth(), 0);
  EXPECT_EQ(current_settings.pmessage, nullptr);
}

TEST_F(RecordingTest, ReplaysNest) {
  tdynamicarray outer(256);
  tdynamicarray inner(256);
  tscannerfile& s = open("a b c ; x y ; rest");
  s.readtoken(true);
  s.startrecordtokens(&outer);
  // Four reads write the four tokens and leave X current, which is why the second recording can
  // start at once with X.
  for (int i = 0; i < 4; ++i) s.readtoken(true);  // records A B C ;
  s.stoprecordtokens();
  s.startrecordtokens(&inner);
  for (int i = 0; i < 3; ++i) s.readtoken(true);  // records X Y ;
  s.stoprecordtokens();
  EXPECT_EQ(pattern, "REST");

  std::vector<std::string> seen;
  // A semicolon is told by its token, not by pattern, which need not describe it.
  auto note = [&] { seen.push_back(token == tok_semicolon ? ";" : pattern); };
  s.startreplaytokens(&outer, false);
  note();  // A
  s.readtoken(false);
  note();  // B
  s.startreplaytokens(&inner, false);
  // The depth is 2 here, so the loop runs through both levels. When the inner stream ends, B is
  // current again and is noted a second time; when the outer one ends, REST is back.
  while (s.replay_stack_depth() > 0) {
    note();
    s.readtoken(false);
  }
  note();
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "X", "Y", ";", "B", "C", ";", "REST"}));
  // Reading goes on in the source after the replay.
  s.readtoken(true);
  EXPECT_EQ(token, tok_eof);
}

TEST_F(RecordingTest, ReplayedTokensAreRecordedAgain) {
  tdynamicarray first(256);
  tdynamicarray second(256);
  tscannerfile& s = open("a b c d");
  s.readtoken(true);
  s.startrecordtokens(&first);
  s.readtoken(true);
  s.readtoken(true);  // A B recorded
  s.stoprecordtokens();
  s.startreplaytokens(&first, false);  // A current
  s.startrecordtokens(&second);
  s.readtoken(true);  // records A, B current
  s.readtoken(true);  // records B, C (the token before the replay) current
  s.stoprecordtokens();
  EXPECT_EQ(pattern, "C");
  // The second recording starts afresh with its own state records, so equal tokens, positions and
  // settings must give equal bytes.
  EXPECT_EQ(bytes_of(first), bytes_of(second));
}

TEST_F(RecordingTest, MisuseIsAnInternalError) {
  tdynamicarray buf(64);
  tscannerfile& s = open("a");
  s.readtoken(true);
  EXPECT_THROW(s.startrecordtokens(nullptr), ECompilerAbort);
  s.startrecordtokens(&buf);
  // The refused second start leaves the first recording running, so the stop below still succeeds,
  // and only the stop after it is an error.
  EXPECT_THROW(s.startrecordtokens(&buf), ECompilerAbort);
  s.stoprecordtokens();
  EXPECT_THROW(s.stoprecordtokens(), ECompilerAbort);
  EXPECT_THROW(s.recordtoken(), ECompilerAbort);
  EXPECT_THROW(s.startreplaytokens(nullptr, false), ECompilerAbort);
  EXPECT_THROW(s.replaytoken(), ECompilerAbort);
  EXPECT_EQ(internal_errors, (std::vector<int64_t>{200511172, 200511173, 200511174, 200511176, 200511175, 200511177}));
  internal_errors.clear();
  // Set by hand to reach the check of the enum size, for which 3 is refused, without a real
  // replay. It is cleared again because buf is local.
  s.replay_buffer = &buf;
  EXPECT_THROW(s.tokenreadenum(3), ECompilerAbort);
  s.replay_buffer = nullptr;
  EXPECT_EQ(internal_errors, std::vector<int64_t>{2013112901});
}

TEST_F(RecordingTest, SettingsBlockOfTheWrongSizeIsReported) {
  // A stream with a settings block that claims 100 bytes, then the
  // identifier Z.
  tdynamicarray buf(256);
  tscannerfile& s = open("q");
  s.readtoken(true);
  // Set directly instead of through startrecordtokens, so the buffer holds nothing but what is
  // written here.
  s.record_buffer = &buf;
  s.writetoken(tok_statemarker);
  s.tokenwriteenum(ST_LOADSETTINGS, 1);
  // The recorder itself writes 105 here, so 100 is a mismatch. Exactly 100 bytes must follow for
  // the reader to find the identifier behind them.
  s.tokenwritesizeint(100);
  for (int i = 0; i < 100; ++i) s.tokenwriteshortint(0);
  s.writetoken(tok_id);
  s.writetoken(tok_id);
  s.tokenwriteenum(1, 1);
  s.tokenwriteenum('Z', 1);
  s.record_buffer = nullptr;
  tsettings before = current_settings;
  s.startreplaytokens(&buf, false);
  bool reported = false;
  for (const Msg& m : captured) reported |= m.text == "Wrong size of Settings read-in";
  EXPECT_TRUE(reported);
  // The reading stayed in step with the stream.
  EXPECT_EQ(token, tok_id);
  EXPECT_EQ(pattern, "Z");
  // Z was the only token, so this read ends the replay and brings back Q.
  s.readtoken(false);
  EXPECT_EQ(pattern, "Q");
  EXPECT_EQ(current_settings.localswitches, before.localswitches);
}

}  // namespace
