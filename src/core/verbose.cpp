/*
 * Turns message numbers and free comments into counted, filtered and printed output. The numbered
 * forms lead to show_message, which reads the kind letters at the head of the text, updates the
 * counters in status and passes visible text to do_comment; comment takes its level from the
 * caller instead. Stopping messages, a true result from do_comment and the error limit raise
 * ECompilerAbort. The position travels in the global current_filepos. initverbose has to run
 * first, as it creates msg and loads the built-in texts.
 */
#include "core/verbose.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/casts.h"
#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"

namespace zrk {

// Default hook: false makes update_status leave the source directory and its cache as they are.
bool def_modulestatus(const tfileposinfo&, TCompilerStatusInfo&) { return false; }
void def_recordmessagestate(int32_t, tmsgstate) {}
tmodulestatusproc do_modulestatus = def_modulestatus;
tmessagestateproc do_recordmessagestate = def_recordmessagestate;

tverbosestate verbosestate;

namespace {

// These are aliases, not copies, so resetting verbosestate in initverbose also resets the cache
// that update_status compares with.
int32_t& cached_module = verbosestate.cached_module;
int32_t& cached_file = verbosestate.cached_file;

void load_kind_prefixes() {
  std::string* prefixes[] = {&fatalstr, &errorstr, &warningstr, &notestr, &hintstr};
  // Relies on five consecutive message numbers in the order fatal, error, warning, note, hint.
  // Each text loses its kind letters up to the first '_' and is cut to 20 characters.
  for (int i = 0; i < 5; ++i) {
    std::string t = messagestr(general_i_fatal + i);
    size_t u = t.find('_');
    if (u != std::string::npos) t.erase(0, u + 1);
    *prefixes[i] = t.substr(0, 20);
  }
}

void load_builtin() { msg->loadintern(msgtxt, msgtxtsize, msgtxtcodepage); }

// Loads the message file named by msgfilename, falling back to the built-in
// catalogue when it can't be used.
void load_message_file() {
  std::string name = msgfilename;
  // Cleared before any loading, because load_kind_prefixes calls messagestr, which would otherwise
  // see the name and start loading again without end.
  msgfilename.clear();
  if (!msg->internal_text()) load_builtin();
  if (!msg->loadextern(name)) load_builtin();
  // The prefixes are copies of message texts, so they have to be read again after the catalogue
  // changes.
  load_kind_prefixes();
}

void update_status() {
  status.line = current_filepos.line;
  status.column = current_filepos.column;
  // Line and column are refreshed on each call, but the module is asked for its names only when
  // the module or file index has changed.
  if (current_filepos.moduleindex == cached_module && current_filepos.fileindex == cached_file) return;
  // On failure the cache stays untouched, so the next call asks again.
  if (!do_modulestatus(current_filepos, status)) return;
  // An empty directory is the current one as well.
  if (status.source_dir.empty() || status.source_dir[0] != '/') {
    const std::string cwd = readcurrentdir();
    // Makes the directory absolute: with "/work" as current directory, "src/" becomes "/work/src/"
    // and an empty one becomes "/work/".
    if (!cwd.empty()) status.source_dir = cwd + "/" + status.source_dir;
  }
  cached_module = current_filepos.moduleindex;
  // Without a source name the file counts as 0, so a later call with a nonzero file index asks the
  // hook again.
  cached_file = status.source_name.empty() ? 0 : current_filepos.fileindex;
}

// Raises the abort once the error limit is reached.
void check_error_limit() {
  if (status.error_count >= status.max_errors && !status.error_limit_reported) {
    // Set first: a message file may make 10026 a plain error, which would
    // come back here.
    status.error_limit_reported = true;
    // If this text is of a fatal kind, the call itself throws. The throw below covers a text that
    // doesn't stop.
    message1(unit_f_therewereerrorscompiling, tostr(status.error_count));
    throw ECompilerAbort();
  }
}

// Counts a warning, note or hint that is shown at `level`.
void count_shown(uint32_t level, bool as_error, int32_t& counter) {
  // A hidden message is not counted at all, even when its kind is treated as an error.
  if (!checkverbosity(level)) return;
  if (as_error)
    status.error_count++;
  else
    counter++;
}

// Arguments are put into the message text only after the kind letters are
// read and the replacement variables are expanded, so that their own text is
// never taken for either: the table first fills in markers (1 + index + 2).
std::vector<std::string> argument_markers(size_t count) {
  std::vector<std::string> marks;
  // Index 0 gives the character '1' between the two control characters. fill_arguments subtracts
  // '1' again, so an index above 8 also survives, as ':' and so on.
  for (size_t i = 0; i < count; ++i) marks.push_back(std::string{'\x01', static_cast<char>('1' + i), '\x02'});
  return marks;
}

// Copies in a single pass, so a marker that happens to occur inside an argument is not expanded
// again.
std::string fill_arguments(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x01' && i + 2 < text.size() && text[i + 2] == '\x02') {
      // A character below '1' turns into a huge index and fails the range test; the bytes are then
      // copied unchanged.
      size_t a = static_cast<size_t>(text[i + 1] - '1');
      if (a < args.size()) {
        out += args[a];
        // Skips two characters, and the loop step skips the third of the marker.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The text of a message or a comment as shown: the replacement variables
// expanded, then the arguments put in for their markers; the error class
// adds the line information to level.
std::string shown_text(std::string text, const std::vector<std::string>& args, uint32_t& level) {
  // level is changed for the caller too, so do_comment or the queue handler sees the added bit.
  // The visibility test has been made before this.
  if (level & level_errorclass) level |= level_lineinfo;
  update_status();
  defaultreplacements(text);
  return fill_arguments(text, args);
}

// Debug builds check that a call gives a message as many arguments as the
// built-in text takes; a mismatch is a compiler defect.
void check_argument_count([[maybe_unused]] int32_t nr, [[maybe_unused]] size_t given) {
#ifndef NDEBUG
  int wanted = builtin_msg_argcount(nr);
  // A negative count means there is nothing to compare with, so the call passes.
  if (wanted >= 0 && static_cast<size_t>(wanted) != given) internalerror(2026122601);
#endif
}

// The level of a kind letter that neither counts nor stops; 0 for any
// other letter.
uint32_t plain_kind_level(char k) {
  // message_hidden depends on the 0 to notice letters that count or stop.
  switch (k) {
    case 'C': return level_conditional;
    case 'D': return level_debug;
    case 'I': return level_info;
    case 'L': return level_lineinfo;
    case 'O': return level_option;
    case 'T': return level_tried;
    case 'U': return level_unitinfo;
    case 'X': return level_executable;
    default: return 0;
  }
}

// The kind letters that begin a message text: the one to five characters
// before its first '_', or none.
std::string_view kind_letters(std::string_view text) {
  const size_t u = text.find('_');
  // "W_text" gives "W". A text starting with '_' gives none, and so does one whose first '_' comes
  // after six or more characters.
  if (u == std::string_view::npos || u < 1 || u > 5) return {};
  return text.substr(0, u);
}

// Counting takes place while the letters are read, before the visibility test, so a hidden error
// still raises error_count. Several letters may combine, each adding its own level bit.
void show_message(int32_t nr, const std::vector<std::string>& args, const tmsgqueueevent& onqueue) {
  check_argument_count(nr, args.size());
  // A message file is loaded at the first message that needs a text after its name was set.
  if (!msgfilename.empty()) load_message_file();
  std::string text = msg->get(nr, argument_markers(args.size()));
  uint32_t level = 0;
  bool stopping = false;
  const size_t u = text.find('_');
  for (const char letter : kind_letters(text)) {
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    switch (k) {
      case 'F':
        level |= level_fatal;
        status.error_count++;
        stopping = true;
        break;
      case 'S': stopping = true; break;
      case 'W':
      case 'N':
      case 'H':
      case 'E': {
        // E is fixed as an error, while W, N and H take the state set for this number. With ms_off
        // the letter adds neither a level nor a count.
        uint8_t state = k == 'E' ? static_cast<uint8_t>(ms_error) : msg->getstate(nr);
        // A warning, note or hint raised to an error here gets level_error and counts even when
        // hidden. The warnings_as_errors family works differently: the level stays, and just the
        // counter changes, in count_shown.
        if (state == ms_error) {
          level |= level_error;
          status.error_count++;
        } else if (state != ms_off) {
          if (k == 'W') {
            level |= level_warning;
            count_shown(level_warning, status.warnings_as_errors, status.warning_count);
          } else if (k == 'N') {
            level |= level_note;
            count_shown(level_note, status.notes_as_errors, status.note_count);
          } else {
            level |= level_hint;
            count_shown(level_hint, status.hints_as_errors, status.hint_count);
          }
        }
        break;
      }
      default: level |= plain_kind_level(k); break;
    }
  }
  if (u != std::string::npos) text.erase(0, u + 1);
  // Tested before the text is completed, which saves the expansion for messages that nobody will
  // see.
  bool hidden = !checkverbosity(level);
  if (hidden && !onqueue) return;
  text = shown_text(std::move(text), args, level);
  // Message 1026 then starts with "(1026) ".
  if (status.show_numbers) text = "(" + tostr(nr) + ") " + text;
  if (hidden) {
    // The handler receives the finished text in place of do_comment. This path returns without
    // stopping or checking the error limit.
    onqueue(text, level, nr);
    return;
  }
  if (do_comment(level, text) || stopping) throw ECompilerAbort();
  // Comes after the output, so the error that reaches the limit is still printed before the limit
  // message.
  check_error_limit();
}

// Issues a message at a given position: current_filepos is that position
// while the message is made.
void show_message_at(const tfileposinfo& pos, int32_t nr, const std::vector<std::string>& args,
                     const tmsgqueueevent& onqueue) {
  tfileposinfo saved = current_filepos;
  // update_status reads the global position, so it has to be switched rather than passed along.
  current_filepos = pos;
  try {
    show_message(nr, args, onqueue);
  } catch (...) {
    // ECompilerAbort passes through here regularly. Without this the caller would go on with the
    // position of the message.
    current_filepos = saved;
    throw;
  }
  current_filepos = saved;
}

template <typename F>
void cg_guarded(F&& issue) {
  // Once an error has been reported, further messages are suppressed until codegenerror is reset,
  // which avoids follow-up errors.
  if (codegenerror) return;
  int32_t before = errorcount();
  issue();
  // Compares the counts, so a warning leaves the flag false unless it was counted as an error. If
  // issue throws, the flag is not set.
  codegenerror = errorcount() != before;
}

}  // namespace

void message(int32_t nr, const tmsgqueueevent& q) { show_message(nr, {}, q); }

// Lets a caller find out beforehand that a message would have no effect, and skip preparing its
// arguments. False is the cautious answer: the message must be issued.
bool message_hidden(int32_t nr) {
  if (!msg) return false;
  // As show_message reads the text (its kind letters come first).
  if (!msgfilename.empty()) load_message_file();
  // No arguments are needed, since the letters alone decide.
  const std::string text = msg->get(nr, {});
  uint32_t level = 0;
  for (const char letter : kind_letters(text)) {
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const uint32_t l = plain_kind_level(k);
    // F, S, W, N, H and E count or stop even when not shown.
    if (l == 0 && std::strchr("FSWNHE", k) != nullptr) return false;
    level |= l;
  }
  // Tests the combined level of all letters, as show_message does.
  return !checkverbosity(level);
}
void message1(int32_t nr, const std::string& s1, const tmsgqueueevent& q) { show_message(nr, {s1}, q); }
void message2(int32_t nr, const std::string& s1, const std::string& s2, const tmsgqueueevent& q) {
  show_message(nr, {s1, s2}, q);
}
void message3(int32_t nr, const std::string& s1, const std::string& s2, const std::string& s3,
              const tmsgqueueevent& q) {
  show_message(nr, {s1, s2, s3}, q);
}
void message4(int32_t nr, const std::string& s1, const std::string& s2, const std::string& s3,
              const std::string& s4, const tmsgqueueevent& q) {
  show_message(nr, {s1, s2, s3, s4}, q);
}
void messagepos(const tfileposinfo& pos, int32_t nr, const tmsgqueueevent& q) {
  show_message_at(pos, nr, {}, q);
}
void messagepos1(const tfileposinfo& pos, int32_t nr, const std::string& s1, const tmsgqueueevent& q) {
  show_message_at(pos, nr, {s1}, q);
}
void messagepos2(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                 const tmsgqueueevent& q) {
  show_message_at(pos, nr, {s1, s2}, q);
}
void messagepos3(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                 const std::string& s3, const tmsgqueueevent& q) {
  show_message_at(pos, nr, {s1, s2, s3}, q);
}
void messagepos4(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                 const std::string& s3, const std::string& s4, const tmsgqueueevent& q) {
  show_message_at(pos, nr, {s1, s2, s3, s4}, q);
}

// The cgmessage forms wrap their message counterparts in cg_guarded, so they share its suppression
// and its setting of codegenerror.
void cgmessage(int32_t nr) { cg_guarded([&] { message(nr); }); }
void cgmessage1(int32_t nr, const std::string& s1) { cg_guarded([&] { message1(nr, s1); }); }
void cgmessage2(int32_t nr, const std::string& s1, const std::string& s2) {
  cg_guarded([&] { message2(nr, s1, s2); });
}
void cgmessage3(int32_t nr, const std::string& s1, const std::string& s2, const std::string& s3) {
  cg_guarded([&] { message3(nr, s1, s2, s3); });
}
void cgmessagepos(const tfileposinfo& pos, int32_t nr) { cg_guarded([&] { messagepos(pos, nr); }); }
void cgmessagepos1(const tfileposinfo& pos, int32_t nr, const std::string& s1) {
  cg_guarded([&] { messagepos1(pos, nr, s1); });
}
void cgmessagepos2(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2) {
  cg_guarded([&] { messagepos2(pos, nr, s1, s2); });
}
void cgmessagepos3(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                   const std::string& s3) {
  cg_guarded([&] { messagepos3(pos, nr, s1, s2, s3); });
}

void comment(uint32_t level, const std::string& text) { comment(level, text, {}); }

void comment(uint32_t level, const std::string& text, const std::vector<std::string>& args) {
  // Counts before the verbosity test, so hidden comments count too, unlike numbered warnings. One
  // counter at most is raised: a level with both the warning and note bits adds one warning.
  if ((level & (level_error | level_fatal)) || ((level & level_warning) && status.warnings_as_errors) ||
      ((level & level_note) && status.notes_as_errors) || ((level & level_hint) && status.hints_as_errors))
    status.error_count++;
  else if (level & level_warning)
    status.warning_count++;
  else if (level & level_note)
    status.note_count++;
  else if (level & level_hint)
    status.hint_count++;
  if (!checkverbosity(level)) return;
  // Placeholders become markers first and receive the arguments last, so a variable name inside an
  // argument stays as written.
  const std::string t =
      shown_text(replace_placeholders(text, argument_markers(args.size()), true), args, level);
  if (do_comment(level, t) || (level & level_fatal)) throw ECompilerAbort();
  check_error_limit();
}

// Returns the raw text, still with its kind letters and '_'; a caller that shows it has to strip
// them, as load_kind_prefixes does.
std::string messagestr(int32_t nr) {
  if (!msgfilename.empty()) load_message_file();
  return msg->get(nr, {});
}

void internalerror(int64_t nr) {
  // Brings the line, column and source names up to date before the report is made. The function
  // never returns normally.
  update_status();
  do_internalerror(nr);
  status.error_count++;
  throw ECompilerAbort();
}

void cast_failed() { internalerror(2026122980); }

int32_t errorcount() { return status.error_count; }
// Counts an error without printing or checking the limit. The limit takes effect at the next
// message that reaches check_error_limit.
void generateerror() { status.error_count++; }

void showstatus() {
  update_status();
  if (do_status()) throw ECompilerAbort();
}

bool checkverbosity(uint32_t level) { return do_checkverbosity(level); }

void flushoutput() {
  if (status.to_stderr) return;
  // The redirect file takes precedence; the console is flushed only without one.
  if (status.to_redirect)
    status.flush_redirect();
  else
    flushconsole(stdout);
}

void printnodeindent() { printnodeindention += "   "; }
// One level is three blanks. Erasing from an empty string does nothing, so an extra unindent does
// no harm.
void printnodeunindent() { printnodeindention.erase(0, 3); }

// A number replaces the whole mask; other text is read letter by letter, each with an optional
// sign. "w+n-" turns warnings on and notes off, and "wn" turns both on. False comes only from a
// bad list after M; unknown letters are skipped.
bool setverbosity(const std::string& s) {
  bool ok = true;
  int64_t number;
  if (!s.empty() && val(s, number)) {
    status.verbosity_mask = static_cast<int32_t>(number);
  } else {
    size_t i = 0;
    while (i < s.size()) {
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
      bool on = true;
      if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
        on = s[i + 1] == '+';
        // The sign is consumed here except after M, whose list is parsed by changemessageverbosity
        // from the original text.
        if (letter != 'M') ++i;
      }
      auto flag = [&](bool& b) { b = on; };
      auto lvl = [&](uint32_t l) {
        if (on)
          status.verbosity_mask |= static_cast<int32_t>(l);
        else
          status.verbosity_mask &= ~static_cast<int32_t>(l);
      };
      switch (letter) {
        // Replaces the mask whatever the sign, so the order matters: "0w" shows warnings, while
        // "w0" does not.
        case '0': status.verbosity_mask = level_fatal | level_error | level_option; break;
        case 'A': status.verbosity_mask = static_cast<int32_t>(level_all); break;
        case 'B': flag(status.full_path); break;
        case 'C': lvl(level_conditional); break;
        case 'D': lvl(level_debug); break;
        case 'E': lvl(level_error); break;
        case 'H': lvl(level_hint); break;
        case 'I': lvl(level_info); break;
        case 'L': lvl(level_status); break;
        case 'M': {
          // The sign after M selects the state; the rest of the text is the list.
          uint8_t state = on ? 0x22 : 0x11;
          size_t pos = i;
          std::string rest = s;
          if (!changemessageverbosity(rest, pos, state)) ok = false;
          // The list takes up the rest of the text, so no letter after M is read as an option.
          i = s.size();
          continue;
        }
        case 'N': lvl(level_note); break;
        case 'P': flag(paraprintnodetree); break;
        case 'Q': flag(status.show_numbers); break;
        case 'R':
          // One sign drives both settings, so "R-" also cancels an earlier "Z".
          flag(status.alt_style);
          flag(status.to_stderr);
          break;
        case 'S': lvl(level_timestamps); break;
        case 'T': lvl(level_tried); break;
        case 'U': lvl(level_unitinfo); break;
        case 'V': preparereport(); break;
        case 'W': lvl(level_warning); break;
        case 'X': lvl(level_executable); break;
        case 'Z': flag(status.to_stderr); break;
        default: break;
      }
      ++i;
    }
  }
  // An empty mask would hide errors as well, so it falls back to the same set as '0'.
  if (status.verbosity_mask == 0) status.verbosity_mask = level_fatal | level_error | level_option;
  return ok;
}

// Reads numbers as the error limit and W, N, H as kinds that count as errors. "10wn-" sets the
// limit to 10, makes warnings errors and stops notes from being errors. Other characters are
// skipped.
void seterrorflags(const std::string& s) {
  if (s.empty()) {
    status.max_errors = 1;
    return;
  }
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      size_t j = i;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      int64_t n;
      // A number that can't be read or exceeds INT32_MAX gives the strictest limit, 1.
      status.max_errors = val(s.substr(i, j - i), n) && n <= INT32_MAX ? static_cast<int32_t>(n) : 1;
      i = j;
      continue;
    }
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bool* flag = nullptr;
    uint32_t level = 0;
    if (up == 'W') {
      flag = &status.warnings_as_errors;
      level = level_warning;
    } else if (up == 'N') {
      flag = &status.notes_as_errors;
      level = level_note;
    } else if (up == 'H') {
      flag = &status.hints_as_errors;
      level = level_hint;
    }
    if (flag != nullptr) {
      if (i + 1 < s.size() && s[i + 1] == '-') {
        *flag = false;
        ++i;
      } else {
        *flag = true;
        // The kind is also made visible, because count_shown ignores hidden messages and the
        // setting would have no effect on them. Switching it off with '-' leaves the visibility
        // alone.
        status.verbosity_mask |= static_cast<int32_t>(level);
      }
    }
    ++i;
  }
}

bool changemessageverbosity(std::string& s, size_t& pos, uint8_t state) {
  // Cut everything up to and including the letter M (and its sign).
  size_t m = s.find_first_of("mM", 0);
  // From "wm-10,20" this leaves "-10,20", and the next step drops the sign. The sign has already
  // been turned into state by the caller.
  std::string list = m == std::string::npos ? s : s.substr(m + 1);
  if (!list.empty() && (list[0] == '+' || list[0] == '-')) list.erase(0, 1);
  // Tells the caller that the whole text is used up, even if a number fails below.
  pos = s.size();
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty item ends the list with success: "10," works like "10", and "10,,20" changes just
    // 10.
    if (item.empty()) return true;
    int64_t nr;
    if (!val(item, nr) || nr < 0 || nr > INT32_MAX) return false;
    // Stops at the first refused number; the numbers before it keep their new state.
    if (!setmessageverbosity(static_cast<int32_t>(nr), state)) return false;
    // Recorded only after msg has accepted the number, so the record never lists a refused one.
    do_recordmessagestate(static_cast<int32_t>(nr), static_cast<tmsgstate>(state & 0x0F));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

bool setmessageverbosity(int32_t nr, uint8_t state) {
  return msg->setverbosity(nr, state);
}

void restorelocalverbosity(pmessagestaterecord list) {
  // Starts from the reset states and replays the list from its head, so a later record for the
  // same number is applied last. The list itself is left to its owner.
  msg->resetstates();
  for (pmessagestaterecord p = list; p != nullptr; p = p->next) msg->setverbosity(p->value, p->state);
}

void freelocalverbosity(pmessagestaterecord& list) {
  while (list != nullptr) {
    // Read before the delete, since the record is gone afterwards. The caller's pointer ends up
    // null, so a second call does nothing.
    pmessagestaterecord next = list->next;
    delete list;
    list = next;
  }
}

bool setredirectfile(const std::string& filename) {
  // The old file is closed even if the new one can't be opened. In that case to_redirect becomes
  // false and flushoutput returns to the console.
  status.close_redirect();
  status.to_redirect = status.redirect_file.open_append(filename);
  return status.to_redirect;
}

void preparereport() {
  // A repeated V option keeps the open file and writes no second heading.
  if (status.report_file.is_open()) return;
  status.report_open = status.report_file.open_append("zrkdebug.txt");
  if (status.report_open) status.write_report("ZRK bug report file");
}

void initverbose() {
  verbosestate = {};
  msg = TMessage::init(msggroupcount, std::vector<int32_t>(msgidxmax, msgidxmax + msggroupcount));
  // No catalogue exists yet at this point, so the failure is written directly and ends the
  // program.
  if (!msg) {
    std::fputs("Fatal: MsgIdx Wrong\n", stdout);
    std::exit(3);
  }
  load_builtin();
  // Has to precede the defaults below, which it would otherwise wipe out.
  status.clear();
  status.verbosity_mask = level_fatal | level_error | level_option;
  status.max_errors = 50;
  status.code_size = -1;
  status.data_size = -1;
  // Needs the catalogue loaded above, as the prefixes are read from its texts.
  load_kind_prefixes();
  status.module_name.clear();
  status.module_unit_file.clear();
  status.source_dir.clear();
  status.source_name.clear();
  // Routes internal errors raised through the hook to the version here, which reports the
  // position, counts the error and aborts.
  internalerrorproc = [](int32_t nr) { internalerror(nr); };
}

void doneverbose() {
  // Output that could not be written is an I/O error; the files are closed
  // and the console flushed while the messages can still report it.
  status.close_redirect();
  status.close_report();
  flushconsole(stdout);
  flushconsole(stderr);
  // The default handler returns before msg is freed, so a later internal error raised through the
  // hook no longer enters this code.
  internalerrorproc = defaultinternalerror;
  // From here message_hidden answers false, but the calls that fetch a text need initverbose
  // again.
  msg.reset();
  status.to_redirect = false;
  status.report_open = false;
}

}  // namespace zrk
