// Recording of the tokens the scanner hands to the parser into a byte
// buffer, and their replay, with the positions, settings and message states
// in force when they were recorded.
#include <algorithm>

#include "core/cutils.h"
#include "core/verbose.h"
#include "scanner/scanner.h"

namespace zrk {

namespace {

// Message-state lists installed by replays; settings copied during a
// replay may point at them, so they live until the scanner unit is done.
std::vector<tmessagestaterecord*> replayed_msgstates;

// Reverses the bytes of a plain integer by copying through byte pointers. For a 16-bit value, 1
// (bytes 00 01 in big-endian order) comes out as 256. Applying it twice gives the old value back,
// which is why the writers and the readers can share it. T must be a type that may be copied byte
// by byte.
template <typename T>
T byteswapped(T v) {
  T r;
  auto* src = reinterpret_cast<const uint8_t*>(&v);
  auto* dst = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof(T); ++i) dst[i] = src[sizeof(T) - 1 - i];
  return r;
}

// Field-by-field comparison that decides in recordtoken whether a new settings block is needed.
// The pmessage list is left out on purpose of the block as well: message states travel in a record
// of their own. A field added to tokenwritesettings has to be compared here too, or a change in
// that field alone would never reach the stream.
bool same_settings(const tsettings& a, const tsettings& b) {
  return a.alignment == b.alignment && a.global_switches == b.global_switches &&
         a.targetswitches == b.targetswitches && a.module_switches == b.module_switches &&
         a.localswitches == b.localswitches && a.modeswitches == b.modeswitches &&
         a.optimizerswitches == b.optimizerswitches && a.wpo_generate_switches == b.wpo_generate_switches &&
         a.wpo_perform_switches == b.wpo_perform_switches && a.debugswitches == b.debugswitches &&
         a.setalloc == b.setalloc && a.packenum == b.packenum && a.packrecords == b.packrecords &&
         a.maxfpuregisters == b.maxfpuregisters && a.cputype == b.cputype &&
         a.optimizecputype == b.optimizecputype && a.asm_cputype == b.asm_cputype && a.fputype == b.fputype &&
         a.asmmode == b.asmmode && a.interface_style == b.interface_style &&
         a.default_proccall == b.default_proccall && a.sourcecodepage == b.sourcecodepage &&
         a.min_float_const_precision == b.min_float_const_precision &&
         a.disabledircache == b.disabledircache && a.threadvar_model == b.threadvar_model;
}

}  // namespace

// Frees the lists that replay_read_messagestates collected. Settings copied during a replay may
// still hold these pointers in pmessage, so call this only when no such settings are used any
// more.
void free_replayed_msgstates() {
  for (tmessagestaterecord*& list : replayed_msgstates) freelocalverbosity(list);
  // Dropping the pointers keeps a second call from freeing the same lists again.
  replayed_msgstates.clear();
}

// ---------------------------------------------------------------------------
// Writing.

void tscannerfile::writetoken(ttoken t) {
  uint8_t b[2];
  if (t < 128) {
    b[0] = static_cast<uint8_t>(t);
    record_buffer->write(b, 1);
  } else {
    b[0] = static_cast<uint8_t>((t >> 8) | 128);
    b[1] = static_cast<uint8_t>(t & 255);
    record_buffer->write(b, 2);
  }
}

// The multi-byte writers swap their by-value parameter first when record_swap is set, so the
// caller's variable is untouched. The width written is that of the parameter type, here 8 bytes,
// and the matching reader must consume the same number.
void tscannerfile::tokenwritesizeint(int64_t v) {
  if (record_swap) v = byteswapped(v);
  record_buffer->write(&v, sizeof v);
}

void tscannerfile::tokenwritelongint(int32_t v) {
  if (record_swap) v = byteswapped(v);
  record_buffer->write(&v, sizeof v);
}

void tscannerfile::tokenwriteshortint(int8_t v) { record_buffer->write(&v, 1); }

void tscannerfile::tokenwriteword(uint16_t v) {
  if (record_swap) v = byteswapped(v);
  record_buffer->write(&v, sizeof v);
}

// Writes the low bytes of the value in the given width and swaps the two wider forms through the
// other writers. The value must fit the width, since higher bits are cut off without notice; any
// width but 1, 2 or 4 is an internal error.
void tscannerfile::tokenwriteenum(uint32_t value, int32_t size) {
  switch (size) {
    case 1: {
      auto b = static_cast<uint8_t>(value);
      record_buffer->write(&b, 1);
      break;
    }
    case 2: tokenwriteword(static_cast<uint16_t>(value)); break;
    case 4: tokenwritelongint(static_cast<int32_t>(value)); break;
    default: internalerror(2026122931);
  }
}

// Sets go out byte by byte in unchanged byte order. With record_swap each byte passes through
// reverse_byte instead of the whole set being byte-swapped, and tokenreadset does the same under
// replay_swap.
void tscannerfile::tokenwriteset(const uint8_t* value, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    uint8_t b = record_swap ? reverse_byte(value[i]) : value[i];
    record_buffer->write(&b, 1);
  }
}

namespace {

template <typename S>
void write_set(tscannerfile& s, const S& set) {
  // The buffer limits this helper, and read_set below, to sets of at most 8 bytes.
  uint8_t b[8];
  for (unsigned i = 0; i < S::nbytes; ++i) b[i] = set.byte(i);
  s.tokenwriteset(b, S::nbytes);
}

template <typename S>
void read_set(tscannerfile& s, S& set) {
  uint8_t b[8];
  s.tokenreadset(b, S::nbytes);
  for (unsigned i = 0; i < S::nbytes; ++i) set.setbyte(i, b[i]);
}

}  // namespace

// Writes a size field followed by the settings in a fixed order of fields. tokenreadsettings reads
// them back by position alone, without tags, so both lists must be changed together. Besides the
// sets the block holds 15 alignment values of 4 bytes and 15 bytes of small fields, 75 bytes in
// all.
void tscannerfile::tokenwritesettings(const tsettings& settings, int64_t& size) {
  uint32_t sizepos = record_buffer->pos();
  // Placeholder: the size is known only after the fields are written, so its 8 bytes are reserved
  // here and filled in at the end.
  tokenwritesizeint(0);
  uint32_t start = record_buffer->pos();
  const talignmentinfo& a = settings.alignment;
  for (int32_t v : {a.proc_align, a.loop_align, a.jump_align, a.jump_skip_max, a.join_align, a.join_skip_max,
                    a.const_min, a.const_max, a.var_min, a.var_max, a.local_min, a.local_max, a.record_min,
                    a.record_max, a.c_record_max})
    tokenwritelongint(v);
  write_set(*this, settings.global_switches);
  write_set(*this, settings.targetswitches);
  write_set(*this, settings.module_switches);
  write_set(*this, settings.localswitches);
  write_set(*this, settings.modeswitches);
  write_set(*this, settings.optimizerswitches);
  write_set(*this, settings.wpo_generate_switches);
  write_set(*this, settings.wpo_perform_switches);
  write_set(*this, settings.debugswitches);
  tokenwriteshortint(settings.setalloc);
  tokenwriteshortint(settings.packenum);
  tokenwriteshortint(settings.packrecords);
  tokenwriteshortint(settings.maxfpuregisters);
  tokenwriteenum(settings.cputype, 1);
  tokenwriteenum(settings.optimizecputype, 1);
  tokenwriteenum(settings.fputype, 1);
  tokenwriteenum(settings.asmmode, 1);
  tokenwriteenum(settings.interface_style, 1);
  tokenwriteenum(settings.default_proccall, 1);
  tokenwriteword(settings.sourcecodepage);
  tokenwriteenum(settings.min_float_const_precision, 1);
  tokenwriteenum(settings.disabledircache ? 1 : 0, 1);
  tokenwriteenum(settings.threadvar_model, 1);
  uint32_t endpos = record_buffer->pos();
  // The size counts the fields only, as start lies behind the size field; the reader takes its own
  // start at the same point.
  size = endpos - start;
  record_buffer->seek(sizepos);
  tokenwritesizeint(size);
  // Back to the end, or the next write would overwrite the settings just stored.
  record_buffer->seek(endpos);
}

// The buffer stays the caller's; only the pointer is kept. Recordings cannot be nested: a second
// start before stoprecordtokens is an internal error.
void tscannerfile::startrecordtokens(tdynamicarray* buf) {
  if (buf == nullptr) internalerror(200511172);
  if (record_buffer != nullptr) internalerror(200511173);
  record_buffer = buf;
  // The recorded_ members hold what the stream has already told its reader. They go back to blank
  // here so that state written to an earlier buffer does not suppress records this one needs.
  recorded_settings = tsettings{};
  recorded_msgstates = nullptr;
  recorded_pos.line = 0;
  recorded_pos.column = 0;
  recorded_pos.fileindex = 0;
}

void tscannerfile::stoprecordtokens() {
  if (record_buffer == nullptr) internalerror(200511174);
  record_buffer = nullptr;
}

// Appends the current token, preceded by records for whatever changed since the previous one. Each
// change is written as tok_statemarker, a kind byte and its data, and then remembered, so a run of
// tokens under the same settings on one line costs at most a column record each.
void tscannerfile::recordtoken() {
  if (record_buffer == nullptr) internalerror(200511176);
  if (!same_settings(current_settings, recorded_settings)) {
    writetoken(tok_statemarker);
    tokenwriteenum(ST_LOADSETTINGS, 1);
    int64_t size = 0;
    tokenwritesettings(current_settings, size);
    recorded_settings = current_settings;
  }
  // Lists are compared by the address of their head, not by content, so an equal list at another
  // address is written again.
  if (current_settings.pmessage != recorded_msgstates) {
    writetoken(tok_statemarker);
    tokenwriteenum(ST_LOADMESSAGES, 1);
    int64_t count = 0;
    // The count goes in front of the entries, so the list is walked twice.
    for (tmessagestaterecord* p = current_settings.pmessage; p != nullptr; p = p->next) ++count;
    tokenwritesizeint(count);
    for (tmessagestaterecord* p = current_settings.pmessage; p != nullptr; p = p->next) {
      tokenwritelongint(p->value);
      tokenwritelongint(static_cast<int32_t>(p->state));
    }
    recorded_msgstates = current_settings.pmessage;
  }
  if (current_tokenpos.fileindex != recorded_pos.fileindex) {
    writetoken(tok_statemarker);
    tokenwriteenum(ST_FILEINDEX, 1);
    tokenwriteword(current_tokenpos.fileindex);
    recorded_pos.fileindex = current_tokenpos.fileindex;
    // A new file makes the old line meaningless; setting it to 0 makes the check below write the
    // line even if its number is the same in both files.
    recorded_pos.line = 0;
  }
  if (current_tokenpos.line != recorded_pos.line) {
    writetoken(tok_statemarker);
    tokenwriteenum(ST_LINE, 1);
    tokenwritelongint(current_tokenpos.line);
    recorded_pos.line = current_tokenpos.line;
    recorded_pos.column = 0;
  }
  if (current_tokenpos.column != recorded_pos.column) {
    writetoken(tok_statemarker);
    if (current_tokenpos.column < 128) {
      // Small columns share the kind byte: column 5 is stored as 133, and the reader takes 133 &
      // 127. This needs the ST_ kinds to stay below 128, since the top bit tells the two apart.
      tokenwriteenum(128u + current_tokenpos.column, 1);
    } else {
      tokenwriteenum(ST_COLUMN, 1);
      tokenwriteword(current_tokenpos.column);
    }
    recorded_pos.column = current_tokenpos.column;
  }
  writetoken(token);
  // The reader leaves out idtoken under the same condition; the two tests must agree or everything
  // after this point is misread.
  if (token != tok_statemarker) writetoken(idtoken);
  auto write_short = [this](std::string_view s) {
    // Cut to the limit because the length goes into a single byte.
    s = s.substr(0, maxshortstringlength);
    tokenwriteenum(static_cast<uint32_t>(s.size()), 1);
    record_buffer->write(s.data(), static_cast<uint32_t>(s.size()));
  };
  switch (token) {
    case tok_id:
      // Only the spelling as written is stored; the replay derives pattern from it with upper.
      write_short(orgpattern);
      break;
    case tok_ordconst:
      // A leading minus is not stored: "-12" is written as length 2 and the characters 12.
      write_short(!pattern.empty() && pattern[0] == '-' ? std::string_view(pattern).substr(1)
                                                         : std::string_view(pattern));
      break;
    case tok_realconst:
    case tok_charconst:
      write_short(pattern);
      break;
    case tok_strconst:
      // String literals may be longer than a length byte can tell, so they get an 8-byte length
      // and are not cut.
      tokenwritesizeint(static_cast<int64_t>(cstringpattern.size()));
      if (!cstringpattern.empty())
        record_buffer->write(cstringpattern.data(), static_cast<uint32_t>(cstringpattern.size()));
      break;
    case tok_wstrconst:
    case tok_wcharconst: {
      int64_t len = patternw->length();
      // The length counts 16-bit units, not bytes: three units take 8 + 6 = 14 bytes. Each unit is
      // written separately so that record_swap applies to it.
      tokenwritesizeint(len);
      for (int64_t i = 0; i < len; ++i) tokenwriteword(patternw->data()[i]);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Reading.

int64_t tscannerfile::tokenreadsizeint() {
  // The readers start from zero so that the result is defined even when the buffer has fewer bytes
  // left than asked for.
  int64_t v = 0;
  replay_buffer->read(&v, sizeof v);
  return replay_swap ? byteswapped(v) : v;
}

int32_t tscannerfile::tokenreadlongint() {
  int32_t v = 0;
  replay_buffer->read(&v, sizeof v);
  return replay_swap ? byteswapped(v) : v;
}

uint32_t tscannerfile::tokenreadlongword() {
  uint32_t v = 0;
  replay_buffer->read(&v, sizeof v);
  return replay_swap ? byteswapped(v) : v;
}

uint16_t tscannerfile::tokenreadword() {
  uint16_t v = 0;
  replay_buffer->read(&v, sizeof v);
  return replay_swap ? byteswapped(v) : v;
}

int8_t tscannerfile::tokenreadshortint() {
  int8_t v = 0;
  replay_buffer->read(&v, 1);
  return v;
}

uint8_t tscannerfile::tokenreadbyte() {
  uint8_t v = 0;
  replay_buffer->read(&v, 1);
  return v;
}

uint32_t tscannerfile::tokenreadenum(int32_t size) {
  switch (size) {
    case 1: return tokenreadbyte();
    case 2: return tokenreadword();
    case 4: return tokenreadlongword();
    default: internalerror(2013112901);
  }
}

// Counterpart of tokenwriteset, with replay_swap deciding about reverse_byte.
void tscannerfile::tokenreadset(uint8_t* value, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    uint8_t b = tokenreadbyte();
    value[i] = replay_swap ? reverse_byte(b) : b;
  }
}

// Reads the fields straight into the given settings, in the order tokenwritesettings wrote them.
// expected_size is the size field, already consumed by the caller. On a mismatch an error is
// reported, but the values read so far stay in place. Fields that are not part of the block, such
// as pmessage, keep what they had.
void tscannerfile::tokenreadsettings(tsettings& settings, int64_t expected_size) {
  uint32_t start = replay_buffer->pos();
  talignmentinfo& a = settings.alignment;
  for (int32_t* p : {&a.proc_align, &a.loop_align, &a.jump_align, &a.jump_skip_max, &a.join_align,
                     &a.join_skip_max, &a.const_min, &a.const_max, &a.var_min, &a.var_max, &a.local_min,
                     &a.local_max, &a.record_min, &a.record_max, &a.c_record_max})
    *p = tokenreadlongint();
  read_set(*this, settings.global_switches);
  read_set(*this, settings.targetswitches);
  read_set(*this, settings.module_switches);
  read_set(*this, settings.localswitches);
  read_set(*this, settings.modeswitches);
  read_set(*this, settings.optimizerswitches);
  read_set(*this, settings.wpo_generate_switches);
  read_set(*this, settings.wpo_perform_switches);
  read_set(*this, settings.debugswitches);
  settings.setalloc = tokenreadshortint();
  settings.packenum = tokenreadshortint();
  settings.packrecords = tokenreadshortint();
  settings.maxfpuregisters = tokenreadshortint();
  settings.cputype = static_cast<tcputype>(tokenreadenum(1));
  settings.optimizecputype = static_cast<tcputype>(tokenreadenum(1));
  settings.fputype = static_cast<tfputype>(tokenreadenum(1));
  settings.asmmode = static_cast<tasmmode>(tokenreadenum(1));
  settings.interface_style = static_cast<tinterfacetypes>(tokenreadenum(1));
  settings.default_proccall = static_cast<tproccalloption>(tokenreadenum(1));
  settings.sourcecodepage = tokenreadword();
  settings.min_float_const_precision = static_cast<tfloattype>(tokenreadenum(1));
  // Stored as 0 or 1; any other nonzero byte also counts as true.
  settings.disabledircache = tokenreadenum(1) != 0;
  settings.threadvar_model = static_cast<tthreadvarmodel>(tokenreadenum(1));
  uint32_t consumed = replay_buffer->pos() - start;
  if (consumed != expected_size) {
    comment(level_error, "Wrong size of Settings read-in");
    // Stay in step with the stream: the next item follows the block.
    if (expected_size >= 0 && start + static_cast<uint64_t>(expected_size) <= replay_buffer->size())
      replay_buffer->seek(start + static_cast<uint32_t>(expected_size));
  }
}

// Pushes the scanner's token state, settings and any replay under way onto replay_stack, then
// replays buf from its beginning. Replays can therefore nest. The first token is already loaded on
// return; with an empty buffer the replay ends at once and the saved state is back.
void tscannerfile::startreplaytokens(tdynamicarray* buf, bool swap) {
  if (buf == nullptr) internalerror(200511175);
  auto st = std::make_unique<treplaystack>();
  st->saved_token = token;
  st->saved_idtoken = idtoken;
  st->saved_orgpattern = orgpattern;
  st->saved_pattern = pattern;
  st->saved_cstringpattern = cstringpattern;
  st->saved_patternw = *patternw;
  st->saved_settings = current_settings;
  // The outer buffer keeps its own read position, so saving the pointer is enough to go on with it
  // later.
  st->saved_buffer = replay_buffer;
  st->saved_swap = replay_swap;
  st->saved_c = c;
  st->next = std::move(replay_stack);
  replay_stack = std::move(st);
  replay_buffer = buf;
  replay_swap = swap;
  buf->seek(0);
  // Must come last: it overwrites token and the patterns and needs the new buffer and stack entry
  // in place.
  replaytoken();
}

int32_t tscannerfile::replay_stack_depth() const {
  int32_t n = 0;
  for (const treplaystack* p = replay_stack.get(); p != nullptr; p = p->next.get()) ++n;
  return n;
}

void tscannerfile::popreplaystack() {
  // The move detaches the next entry before the old top is destroyed, so the rest of the stack
  // survives.
  if (replay_stack) replay_stack = std::move(replay_stack->next);
}

namespace {

// The end of the replayed stream: the scanner state saved when the replay
// started comes back, and the replay before it goes on.
void end_replay(tscannerfile& s) {
  // A reference into the top entry, valid only until popreplaystack destroys it; all copying has
  // to be done before that call.
  treplaystack& st = *s.replay_stack;
  token = st.saved_token;
  idtoken = st.saved_idtoken;
  pattern = st.saved_pattern;
  orgpattern = st.saved_orgpattern;
  *patternw = st.saved_patternw;
  cstringpattern = st.saved_cstringpattern;
  s.replay_buffer = st.saved_buffer;
  s.replay_swap = st.saved_swap;
  // This also brings back the former pmessage, so the list installed by the replay is no longer in
  // force.
  current_settings = st.saved_settings;
  c = st.saved_c;
  s.popreplaystack();
}

int64_t replay_remaining(const tscannerfile& s) {
  return int64_t{s.replay_buffer->size()} - s.replay_buffer->pos();
}

// A token in one byte, or in two with the high bit of the first set.
ttoken replay_read_token(tscannerfile& s) {
  uint8_t b = s.tokenreadbyte();
  if ((b & 128) == 0) return static_cast<ttoken>(b);
  uint8_t b2 = s.tokenreadbyte();
  // Undoes the two-byte form of writetoken: for 129, 44 the shift gives 33024, the mask removes
  // the marker bit and leaves 256, and the second byte makes it 300.
  return static_cast<ttoken>(((b << 8) & 32767) | b2);
}

// A text of at most 255 characters after its length byte.
std::string replay_read_shortstring(tscannerfile& s) {
  uint8_t len = s.tokenreadbyte();
  std::string text(len, '\0');
  // The text shrinks to what the buffer delivered, so a stream that ends early gives a shorter
  // text instead of trailing zero characters.
  if (len > 0) text.resize(s.replay_buffer->read(text.data(), len));
  return text;
}

// The bytes of a string literal.
void replay_read_string(tscannerfile& s) {
  int64_t len = std::min(s.tokenreadsizeint(), replay_remaining(s));
  // A negative length gives an empty string.
  cstringpattern.assign(static_cast<size_t>(std::max<int64_t>(len, 0)), '\0');
  if (len > 0) s.replay_buffer->read(cstringpattern.data(), static_cast<uint32_t>(len));
  orgpattern.clear();
  pattern.clear();
}

// The units of a wide string or wide character literal, in the writer's
// byte order.
void replay_read_widestring(tscannerfile& s) {
  int64_t len = std::min(s.tokenreadsizeint(), replay_remaining(s) / 2);
  if (len < 0) len = 0;
  patternw->setlength(len);
  for (int64_t i = 0; i < len; ++i) patternw->data()[i] = s.tokenreadword();
  orgpattern.clear();
  pattern.clear();
  cstringpattern.clear();
}

// The message states in force when the tokens were recorded; they stay
// alive until the scanner unit is done.
void replay_read_messagestates(tscannerfile& s) {
  int64_t count = s.tokenreadsizeint();
  tmessagestaterecord* head = nullptr;
  tmessagestaterecord** tail = &head;
  // Each entry takes two 4-byte values, so the loop stops when fewer than 8 bytes are left,
  // whatever the count says.
  for (int64_t i = 0; i < count && replay_remaining(s) >= 8; ++i) {
    auto* rec = new tmessagestaterecord;
    rec->value = s.tokenreadlongint();
    rec->state = static_cast<tmsgstate>(s.tokenreadlongint() & 0xFF);
    *tail = rec;
    // tail points at the link to be filled next, which keeps the entries in recorded order without
    // a special case for the first.
    tail = &rec->next;
  }
  // Registered here because the list has no other owner; free_replayed_msgstates releases it.
  replayed_msgstates.push_back(head);
  current_settings.pmessage = head;
}

// A state record between tokens: a position change, the settings or the
// message states.
void replay_state_record(tscannerfile& s) {
  uint8_t kind = s.tokenreadbyte();
  bool poschanged = true;
  if (kind & 128) {
    current_tokenpos.column = kind & 127;
  } else {
    switch (kind) {
      case ST_LOADSETTINGS: {
        int64_t size = s.tokenreadsizeint();
        s.tokenreadsettings(current_settings, size);
        poschanged = false;
        break;
      }
      case ST_LINE: current_tokenpos.line = s.tokenreadlongint(); break;
      case ST_COLUMN: current_tokenpos.column = s.tokenreadword(); break;
      case ST_FILEINDEX: current_tokenpos.fileindex = s.tokenreadword(); break;
      case ST_LOADMESSAGES:
        replay_read_messagestates(s);
        poschanged = false;
        break;
      default: poschanged = false; break;
    }
  }
  if (poschanged) current_filepos = current_tokenpos;
}

}  // namespace

// Loads the next recorded token into the scanner's globals, applying the state records in front of
// it on the way. At the end of the buffer the state saved by startreplaytokens returns instead, so
// the token current before the replay becomes current again.
void tscannerfile::replaytoken() {
  if (replay_buffer == nullptr || !replay_stack) internalerror(200511177);
  if (replay_buffer->pos() >= replay_buffer->size()) {
    end_replay(*this);
    return;
  }
  // Goes round only after a state record; every token item leaves the loop with a return.
  for (;;) {
    token = replay_read_token(*this);
    idtoken = token == tok_statemarker ? tok_noid : replay_read_token(*this);
    switch (token) {
      case tok_id:
        orgpattern = replay_read_shortstring(*this);
        pattern = upper(orgpattern);
        return;
      case tok_realconst:
      case tok_ordconst:
        pattern = replay_read_shortstring(*this);
        orgpattern.clear();
        return;
      case tok_charconst:
        // The parser reads a character literal from the string pattern,
        // as the scanner leaves it.
        pattern = replay_read_shortstring(*this);
        cstringpattern = pattern;
        orgpattern.clear();
        return;
      case tok_strconst: replay_read_string(*this); return;
      case tok_wstrconst:
      case tok_wcharconst: replay_read_widestring(*this); return;
      case tok_statemarker:
        replay_state_record(*this);
        // A state record is always followed by a token item; a stream cut
        // short ends with no token.
        if (replay_remaining(*this) <= 0) {
          // The position is now at the end, so the next call ends the replay and restores the
          // saved state.
          token = tok_none;
          return;
        }
        continue;
      default: return;
    }
  }
}

}  // namespace zrk
