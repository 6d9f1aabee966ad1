// The scanner: input-file stack, token reader, comments, the directive
// dispatcher with the conditional-compilation stack, and the include, macro
// and output-name directives.  Recording and replay of token streams are in
// scanner_record.cpp, compile-time expressions in scanner_expr.cpp.
#include "scanner/scanner.h"

#include <algorithm>
#include <optional>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "core/version.h"
#include "modules/fmodule.h"
#include "scanner/switches.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

// initscanner and donescanner both replace this record as a whole, so nothing kept in it survives
// from one run to the next.
tscannerstate scannerstate;

// checkpreprocstack indexes this list with the kind of a stack entry, so the order must follow the
// enumerators of tpreprocstacktype.
const std::array<const char*, 6> preproc_kind_names = {"$IFDEF", "$IFNDEF", "$IF", "$IFOPT", "$ELSE", "$ELSEIF"};

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
// As a value of c this marks the end of the text being read. A byte 26 inside a source file has
// the same effect: reload sees it in c and leaves the file, whatever follows it in the buffer.
constexpr char EOFCHAR = 26;
// The limit shared by the words, digit runs, quoted strings and comment texts read below. What
// goes beyond it is still consumed, so the reader ends at the same place in the source whether or
// not the text was cut.
constexpr size_t maxpatternlen = maxshortstringlength;

// Character classes of the token reader.
struct tcharclasses {
  bool ident[256] = {};
  bool identstart[256] = {};
  // The upper-case form of an identifier character, 0 for any other.
  char upident[256] = {};
  // Characters skip_to_token reads past: blanks, line breaks, the end of
  // the input, and the brace of a comment.
  bool skipped[256] = {};
  // Filled at compile time. Bytes from 128 up are in none of the classes, so they cannot start or
  // continue an identifier.
  constexpr tcharclasses() {
    for (int i = 'A'; i <= 'Z'; ++i) ident[i] = identstart[i] = true;
    for (int i = 'a'; i <= 'z'; ++i) ident[i] = identstart[i] = true;
    ident['_'] = identstart['_'] = true;
    for (int i = '0'; i <= '9'; ++i) ident[i] = true;
    // The value 0 for other characters doubles as the stop mark of the loop in read_buffered_word,
    // which therefore looks each character up once. Example: 'a' is 97 and gives 65, 'A'; ';'
    // gives 0 and ends the word.
    for (int i = 0; i < 256; ++i)
      if (ident[i]) upident[i] = static_cast<char>(i >= 'a' && i <= 'z' ? i - 32 : i);
    for (char ch : {'\t', '\n', '\v', '\f', '\r', '\x1a', ' ', '{'}) skipped[static_cast<uint8_t>(ch)] = true;
  }
};
constexpr tcharclasses charclasses;

// The cast matters wherever a table is indexed by a character: plain char may be signed, and a
// byte such as 0xE9 would then index before the array.
inline bool isidentchar(char ch) { return charclasses.ident[static_cast<uint8_t>(ch)]; }
inline bool isidentstart(char ch) { return charclasses.identstart[static_cast<uint8_t>(ch)]; }
inline bool isdigit10(char ch) { return ch >= '0' && ch <= '9'; }
inline bool isdigit16(char ch) {
  return isdigit10(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}
// A base other than 2, 8 or 16 is read as decimal.
inline bool isdigitbase(char ch, int base) {
  switch (base) {
    case 2: return ch == '0' || ch == '1';
    case 8: return ch >= '0' && ch <= '7';
    case 16: return isdigit16(ch);
    default: return isdigit10(ch);
  }
}
inline char upcase(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }

bool in_type_block() {
  return block_type == bt_type || block_type == bt_const_type || block_type == bt_var_type;
}

bool modeswitch(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// Appends a code point as one or two UTF-16 units.
void append_codepoint(tcompilerwidestring& w, uint32_t v) {
  // Values above 0xFFFF become a surrogate pair. Example: 0x1F600 less 0x10000 is 0xF600; its
  // upper bits, 0x3D, give 0xD83D and its lower ten bits, 0x200, give 0xDE00. Callers must keep v
  // at or below 0x10FFFF, or the first unit would leave the surrogate range.
  if (v < 0x10000) {
    w.append(static_cast<tcompilerwidechar>(v));
  } else {
    v -= 0x10000;
    w.append(static_cast<tcompilerwidechar>(0xD800 + (v >> 10)));
    w.append(static_cast<tcompilerwidechar>(0xDC00 + (v & 1023)));
  }
}

// Whether the bytes of a literal are translated through the map of the
// source code page (with UTF-8 or without a map each byte is its own code).
bool translate_source_bytes() {
  uint16_t cp = current_settings.sourcecodepage;
  return cp != cp_utf8 && cpavailable(cp);
}

// The table is chosen at each lookup, so a change of mode in the source changes which names are
// known from the next directive on. Names arrive in upper case from readid. Null means an unknown
// name, or that initscanner has not made the tables yet.
tdirectiveitem* find_directive(const std::string& name) {
  TJXHashObjectList* table = modeswitch(m_macpas) ? mac_directive_table.get() : directive_table.get();
  if (table == nullptr) return nullptr;
  return static_cast<tdirectiveitem*>(table->find(name));
}

}  // namespace

// ---------------------------------------------------------------------------
// Directive registry.

tdirectiveitem::tdirectiveitem(TJXHashObjectList* list, std::string_view name, tdirectiveproc proc)
    : TJXHashObject(list, name), handler(proc) {}

tdirectiveitem* tdirectiveitem::createcond(TJXHashObjectList* list, std::string_view name, tdirectiveproc proc) {
  // The plain new leaks nothing: constructing the item with a list enters it there, and the list
  // owns it.
  auto* p = new tdirectiveitem(list, name, proc);
  p->is_conditional = true;
  return p;
}

namespace {

// Enters a directive in a table; a later registration of a name replaces
// the earlier one.
void enter_directive(TJXHashObjectList* table, const std::string& name, tdirectiveproc proc, bool cond) {
  int32_t old = table->findindexof(name);
  if (old >= 0) {
    table->Delete(old);
    table->list().pack();
  }
  if (cond)
    tdirectiveitem::createcond(table, name, proc);
  else
    new tdirectiveitem(table, name, proc);  // owned by the table
}

void register_directive(const std::string& name, tdirectivemode mode, tdirectiveproc proc, bool cond) {
  // Both tables must exist, so initscanner has to run before any other unit registers directives.
  // With dirmode_all two separate items are made, one in each table; replacing the name in one
  // table leaves the other as it was.
  if (!directive_table || !mac_directive_table) internalerror(2026122201);
  if (mode == dirmode_all || mode == dirmode_nonmac) enter_directive(directive_table.get(), name, proc, cond);
  if (mode == dirmode_all || mode == dirmode_mac) enter_directive(mac_directive_table.get(), name, proc, cond);
}

}  // namespace

void adddirective(const std::string& name, tdirectivemode mode, tdirectiveproc proc) {
  register_directive(name, mode, proc, false);
}

void addconditional(const std::string& name, tdirectivemode mode, tdirectiveproc proc) {
  register_directive(name, mode, proc, true);
}

// ---------------------------------------------------------------------------
// Creation and the input-file stack.

tscannerfile::tscannerfile(const std::string& fn, bool is_macro) {
  // The constructor opens and reads nothing yet; firstfile does that. The macro flag has to be set
  // before adopt_file, which uses it to decide who owns the file.
  std::unique_ptr<tinputfile> f = do_openinputfile(fn);
  if (is_macro) f->is_macro = true;
  cur_file = adopt_file(std::move(f), true);
  // c is shared by all scanners and may still hold EOFCHAR from one that has finished. Without the
  // reset, reload would take the new main file as already read to its end and return at once.
  c = 0;
  block_type = bt_general;
  ignored_directives = std::make_unique<TJXHashList>();
}

tscannerfile::~tscannerfile() {
  // Reporting may raise the abort exception, which must not leave a destructor.
  try {
    // Conditionals left open are reported here just for a module that compiled without errors. In
    // other cases the stack is dropped silently below.
    if (current_module != nullptr && current_module->load_state == TModuleLoadState::Compiled &&
        errorcount() == 0)
      checkpreprocstack();
  } catch (const Exception&) {
  }
  preproc_stack.reset();
  replay_stack.reset();
  if (cur_file != nullptr && !cur_file->closed) closeinputfile();
  if (current_scanner == this) current_scanner = nullptr;
}

void tscannerfiledelete::operator()(tscannerfile* scanner) const {
  // Cleared before the delete, so that whatever the destructor calls already finds no current
  // scanner. The destructor repeats the test for a scanner destroyed in another way.
  if (current_scanner == scanner) current_scanner = nullptr;
  delete scanner;
}

namespace {

// Leaves the current scanner with its file closed and its positions noted, then makes the module's
// scanner current and reopens its file. The positions are globals shared by all scanners, so they
// must be noted before current_scanner changes. A null module, or one without a scanner, leaves no
// scanner current.
void switch_module_scanner(tmodule* module) {
  if (current_scanner != nullptr) {
    current_scanner->tempcloseinputfile();
    current_scanner->switched_positions = {true, current_filepos, current_tokenpos};
  }
  current_scanner = module != nullptr ? module->module_scanner.get() : nullptr;
  if (current_scanner == nullptr) return;
  // A main file read to its end stays closed: its end is the position.
  if (!current_scanner->tempopeninputfile() && current_scanner->main_file_ended) {
    current_scanner->take_token_position();
  } else if (current_scanner->switched_positions.valid) {
    // Back to a scanner that stopped at a token: that token's position.
    current_filepos = current_scanner->switched_positions.filepos;
    current_tokenpos = current_scanner->switched_positions.tokenpos;
  } else {
    current_scanner->gettokenpos();
  }
  parser_current_file = current_scanner->cur_file->path + current_scanner->cur_file->name;
}

// Identifiers looked up while a compile-time expression is evaluated do not count as uses of their
// symbols.
bool symbol_uses_counted() {
  if (current_scanner == nullptr) internalerror(2017050601);
  return !current_scanner->in_compile_time_expr;
}

}  // namespace

void installscannerhooks() {
  do_switchscanner = switch_module_scanner;
  do_countsymuse = symbol_uses_counted;
}

// Takes ownership in one of two ways. A registered file goes to the module's file list and
// outlives its reading, so later messages can still find its name by index. Macro texts, and files
// read while no module is current, stay with the scanner until release_file drops them. The plain
// pointer is taken first because f is empty after either move.
tinputfile* tscannerfile::adopt_file(std::unique_ptr<tinputfile> f, bool register_in_module) {
  tinputfile* p = f.get();
  if (register_in_module && current_module != nullptr && !p->is_macro) {
    current_module->input_files->register_file(f.release());
  } else {
    owned_files_.push_back({std::move(f), 0});
  }
  return p;
}

// Searched from the end, since the file being left is usually the newest. A reverse iterator's
// base() points one element further on, so std::next(it).base() is the forward iterator of the
// element found. A file registered in the module is not in this list and is left alone.
void tscannerfile::release_file(tinputfile* f) {
  for (auto it = owned_files_.rbegin(); it != owned_files_.rend(); ++it) {
    if (it->file.get() == f) {
      owned_files_.erase(std::next(it).base());
      return;
    }
  }
}

// How many substituted texts are nested at f: 0 for a real file, 1 for a text substituted while
// reading a file, 2 for one substituted inside that text, and so on. expand_macro bounds its
// nesting with it.
int32_t tscannerfile::expansion_level(const tinputfile* f) const {
  if (f == nullptr || !f->is_macro) return 0;
  for (auto it = owned_files_.rbegin(); it != owned_files_.rend(); ++it)
    if (it->file.get() == f) return it->expansion_level;
  return 0;
}

void tscannerfile::firstfile() {
  if (!openinputfile()) {
    message1(scan_f_cannotopenfile, cur_file->path + cur_file->name);
    throw ECompilerAbort();
  }
  // Fills the first buffer and puts the first character in c, which the token reader expects to
  // find there.
  reload();
}

bool tscannerfile::openinputfile() {
  bool ok = cur_file->open();
  buf_begin = ok ? cur_file->buf.get() : nullptr;
  buf_cursor = buf_begin;
  buf_filepos = ok ? cur_file->bufstart : 0;
  line_number = 0;
  line_startpos = 0;
  token_startpos = 0;
  next_startpos = 0;
  return ok;
}

// Closes the file and clears the scanner's position, but leaves the file on the stack; nextfile
// takes it off. A caller that still needs the end position must read it beforehand, as reload
// does.
void tscannerfile::closeinputfile() {
  cur_file->close();
  buf_begin = nullptr;
  buf_cursor = nullptr;
  buf_filepos = 0;
  line_number = 0;
  line_startpos = 0;
  token_startpos = 0;
  next_startpos = 0;
}

void tscannerfile::tempcloseinputfile() {
  // The buffer of a macro text stays in memory and the scanner keeps pointing into it. What gets
  // closed is the real file below it.
  if (cur_file->is_macro) {
    close_file_under_macros();
    return;
  }
  if (cur_file->closed) return;
  // The absolute offset of the next unread character, worked out while the buffer pointers are
  // still set. Example: a buffer that starts at file offset 4096 and is read up to its byte 100
  // gives 4196, where reading resumes after tempopeninputfile.
  cur_file->setpos(buf_filepos + static_cast<int32_t>(buf_cursor - buf_begin));
  cur_file->tempclose();
  buf_begin = nullptr;
  buf_cursor = nullptr;
  buf_filepos = 0;
}

void tscannerfile::close_file_under_macros() {
  tinputfile* f = cur_file;
  while (f != nullptr && f->is_macro) f = f->next;
  if (f == nullptr || f->closed) return;
  // Its read position is the one saved when the first macro text was pushed.
  f->setpos(f->bufstart + f->savebufptr);
  f->tempclose();
}

// Reopens the top file after tempcloseinputfile. Reading starts at the beginning of the new
// buffer, since the file was positioned at the next unread character before it was closed. On
// false the buffer pointers stay as they were, which reload relies on after restoreinputfile has
// set them.
bool tscannerfile::tempopeninputfile() {
  if (cur_file->is_macro) return false;
  // The main file read to its end stays closed.
  if (main_file_ended && cur_file->next == nullptr) return false;
  if (!cur_file->tempopen()) return false;
  buf_begin = cur_file->buf.get();
  buf_cursor = buf_begin;
  buf_filepos = cur_file->bufstart;
  return true;
}

void tscannerfile::saveinputfile() {
  // Kept as an offset into the buffer, not as a pointer, because the file may get another buffer
  // before it is resumed. After a temporary close the cursor is null and 0 is stored; the line
  // number and line start are still right and are kept.
  cur_file->savebufptr = buf_cursor != nullptr ? static_cast<int32_t>(buf_cursor - buf_begin) : 0;
  cur_file->savelastlinepos = line_startpos;
  cur_file->saveline_no = line_number;
}

// Makes the scanner's working fields those of cur_file. If the file has no buffer, being
// temporarily closed, the cursor becomes null and tempopeninputfile must set it before reading
// goes on.
void tscannerfile::restoreinputfile() {
  buf_begin = cur_file->buf.get();
  buf_cursor = buf_begin != nullptr ? buf_begin + cur_file->savebufptr : nullptr;
  buf_filepos = cur_file->bufstart;
  line_startpos = cur_file->savelastlinepos;
  line_number = cur_file->saveline_no;
  if (!cur_file->is_macro) parser_current_file = cur_file->name;
}

// Pushes f on top of the input stack. The fields of the old file must be saved before cur_file
// changes. The caller then sets up the new file's buffer itself, as substitute_text and
// open_include_file do.
void tscannerfile::addfile(tinputfile* f) {
  saveinputfile();
  f->next = cur_file;
  cur_file = f;
  restoreinputfile();
}

// Pops the top file and resumes the one below; false if there is none. The count taken back is the
// one raised when the file was pushed. left->next has to be read before release_file, which frees
// the object if it is a macro text.
bool tscannerfile::nextfile() {
  if (cur_file->next == nullptr) return false;
  tinputfile* left = cur_file;
  if (left->is_macro) {
    if (macro_files_open > 0) --macro_files_open;
  } else {
    --include_depth;
  }
  left->close();
  cur_file = left->next;
  left->next = nullptr;
  release_file(left);
  restoreinputfile();
  return true;
}

// Called when c is 0 or EOFCHAR, or when a line break ends the buffer. It refills the buffer or,
// at the end of a file, goes back to the file below, and repeats until c holds a real character.
// At the end of the main file c becomes EOFCHAR and further calls change nothing.
void tscannerfile::reload() {
  if (c == EOFCHAR && cur_file->next == nullptr) return;
  for (;;) {
    // A zero byte inside the data of a file reads as a blank.
    if (c == 0 && buf_cursor != nullptr && cur_file->bufsize > 0 && !cur_file->is_macro &&
        buf_cursor - buf_begin < cur_file->bufsize) {
      // The distance from the start of the buffer tells the two kinds of zero apart. With 100
      // bytes loaded, a zero at offset 40 is data and becomes a blank, while the one at offset 100
      // is the terminator and leads to a refill. In a macro text any zero ends the text.
      c = ' ';
      ++buf_cursor;
      return;
    }
    if (c == EOFCHAR || cur_file->endoffile || !cur_file->buf) {
      // Leave the file.  Its end position is kept apart: the token just
      // read keeps its own position.
      int32_t endstart;
      tfileposinfo endpos;
      // Must come before closeinputfile, which clears the line number and offsets this position is
      // made from.
      do_gettokenpos(endstart, endpos);
      closeinputfile();
      if (cur_file->next == nullptr) {
        c = EOFCHAR;
        main_file_ended = true;
        eof_startpos = endstart;
        eof_tokenpos = endpos;
        return;
      }
      nextfile();
      tempopeninputfile();
      messagepos1(endpos, scan_tl_back, cur_file->name);
      // The file below could not be resumed. EOFCHAR makes the next round leave that file too,
      // unless it is the main file.
      if (buf_cursor == nullptr) {
        c = EOFCHAR;
        if (cur_file->next == nullptr) return;
        continue;
      }
    } else {
      cur_file->readbuf();
      buf_begin = cur_file->buf.get();
      buf_cursor = buf_begin;
      buf_filepos = cur_file->bufstart;
      if (line_number == 0) {
        if (cur_file->bufsize >= 3 && static_cast<uint8_t>(buf_begin[0]) == 0xEF &&
            static_cast<uint8_t>(buf_begin[1]) == 0xBB && static_cast<uint8_t>(buf_begin[2]) == 0xBF) {
          // A byte-order mark changes the source code page to UTF-8. Once the module no longer
          // allows global switches that is too late, so a marked include file is then fatal unless
          // UTF-8 is already in force.
          if (current_settings.sourcecodepage != cp_utf8 && current_module != nullptr &&
              !current_module->global_switches_allowed) {
            message(scan_f_notpossibleincludefile);
            throw ECompilerAbort();
          }
          buf_cursor += 3;
          // Columns are counted from behind the mark. The read position is one past the current
          // character, so for the first visible character it is offset 4, and 4 - 3 gives column
          // 1.
          line_startpos = buf_filepos + 3;
          message(scan_c_utf8signaturefoundusing);
          current_settings.sourcecodepage = cp_utf8;
          // The code page is now an explicit one, so the switch for the system code page must not
          // stay on beside it.
          current_settings.module_switches.exclude(ms_system_codepage);
          current_settings.module_switches.include(ms_explicit_codepage);
        }
        line_number = 1;
        if (current_settings.global_switches.contains(gs_asm_source))
          cur_file->setline(line_number, buf_filepos + static_cast<int32_t>(buf_cursor - buf_begin));
      }
    }
    c = *buf_cursor;
    if (c != 0) {
      ++buf_cursor;
      return;
    }
  }
}

// The next raw character for a reader that does not go through readtoken. Ends of include files
// and macro texts are passed over, so the caller does not see EOFCHAR.
char tscannerfile::asmgetchar() {
  readchar();
  while (c == EOFCHAR) reload_or_end_of_file();
  return c;
}

void tscannerfile::substitutemacro(const std::string& macname, const char* text, int32_t len, int32_t line,
                                   int32_t fileindex) {
  substitute_text(macname, text, len, line, fileindex, expansion_level(cur_file) + 1);
}

// Pushes a piece of text as if it were a file, so that the following characters come from it. line
// and fileindex are what positions inside the text report; for a macro they are those of its
// definition. An empty text leaves c at 0, and the caller must then call reload, as expand_macro
// does.
void tscannerfile::substitute_text(const std::string& macname, const char* text, int32_t len, int32_t line,
                                   int32_t fileindex, int32_t level) {
  // The character in c is read again when the text is left.  The file
  // under the text stays open with its buffer: expansions are far too
  // frequent to close and reopen it each time.
  if (buf_cursor != nullptr && buf_cursor > buf_begin) --buf_cursor;
  std::unique_ptr<tinputfile> f = do_openinputfile("_Macro_." + macname);
  f->setmacro(text, len);
  tinputfile* hp = adopt_file(std::move(f), false);
  // Relies on adopt_file having just appended the text: with false for register_in_module it goes
  // to the end of owned_files_.
  owned_files_.back().expansion_level = level;
  addfile(hp);
  hp->ref_index = fileindex;
  buf_begin = hp->buf.get();
  buf_cursor = buf_begin;
  buf_filepos = 0;
  line_number = line;
  line_startpos = 0;
  token_startpos = 0;
  next_startpos = 0;
  ++macro_files_open;
  c = *buf_cursor;
  if (c != 0) ++buf_cursor;
}

// Recovery for expansions that nest too deeply or grow too long. It pops the stack until no macro
// text is left on it, include files opened from inside such a text among them, and reads on in the
// file below.
void tscannerfile::abandon_macro_expansions() {
  if (macro_files_open == 0) return;
  while (macro_files_open > 0 && cur_file->next != nullptr) {
    closeinputfile();
    nextfile();
  }
  tempopeninputfile();
  if (buf_cursor == nullptr) {
    c = EOFCHAR;
    return;
  }
  // The cursor was set back by one when the first text was pushed, so this reads again the
  // character that followed the macro name.
  c = 0;
  readchar();
}

namespace {

// The file offset and position of the scanner's read position (one past
// the current character).
inline void read_position(const tscannerfile& s, int32_t& pos, tfileposinfo& filepos) {
  // Because the position is one past the current character, columns come out counted from 1: the
  // first character of a line that starts at offset 200 is read with the cursor at 201, giving
  // column 1.
  pos = s.buf_filepos + (s.buf_cursor != nullptr ? static_cast<int32_t>(s.buf_cursor - s.buf_begin) : 0);
  filepos.line = s.line_number;
  filepos.column = static_cast<uint16_t>(pos - s.line_startpos);
  filepos.fileindex = static_cast<uint16_t>(s.cur_file->ref_index);
  filepos.moduleindex = current_module != nullptr ? static_cast<uint16_t>(current_module->creation_number) : 0;
}

}  // namespace

void tscannerfile::linebreak() {
  // Called with CR or LF in c. CR LF and LF CR count as one break: as cur is 13 or 10, the sum 23
  // can come only from the other of the two. Afterwards c is LF and the cursor is on the first
  // character of the next line, so the caller still has to read that character.
  char cur = c;
  if (buf_cursor != nullptr && *buf_cursor == 0 && !cur_file->endoffile &&
      buf_cursor - buf_begin >= cur_file->bufsize) {
    // The buffer ends right after the line-break character.
    reload();
    // reload has already taken the first character of the next buffer. If it is the partner of the
    // break it stays consumed. Otherwise it is put back: CR followed by 'a' gives 13 + 97, not 23,
    // and 'a' must be read again as the start of the new line.
    if (cur + c != CR + LF && buf_cursor != nullptr && buf_cursor > buf_begin) --buf_cursor;
  } else if (buf_cursor != nullptr && cur + *buf_cursor == CR + LF) {
    ++buf_cursor;
  }
  // Each kind of line break looks the same to callers from here on; a macro value that spans lines
  // therefore holds a single LF per break.
  c = LF;
  line_startpos = buf_filepos + (buf_cursor != nullptr ? static_cast<int32_t>(buf_cursor - buf_begin) : 0);
  ++line_number;
  if (current_settings.global_switches.contains(gs_asm_source)) cur_file->setline(line_number, line_startpos);
  // The status shows the new line's position: only current_filepos, which
  // it reads, is set for it.
  const tfileposinfo saved_filepos = current_filepos;
  int32_t pos;
  read_position(*this, pos, current_filepos);
  ++status.compiled_lines;
  showstatus();
  current_filepos = saved_filepos;
}

void tscannerfile::do_gettokenpos(int32_t& pos, tfileposinfo& filepos) { read_position(*this, pos, filepos); }

void tscannerfile::gettokenpos() {
  do_gettokenpos(token_startpos, current_tokenpos);
  current_filepos = current_tokenpos;
}

// Notes where the second of two tokens read in one go begins. It must be called before the first
// character of that token is consumed; setnexttoken later makes the position current.
void tscannerfile::cachenexttokenpos() { do_gettokenpos(next_startpos, next_tokenpos); }

// Delivers the token that read_fraction had to read ahead, with its own position rather than that
// of the number before it.
void tscannerfile::setnexttoken() {
  token = cached_token;
  cached_token = tok_none;
  token_startpos = next_startpos;
  current_tokenpos = next_tokenpos;
  current_filepos = next_tokenpos;
  next_startpos = 0;
}

// There is one slot, not a stack: a second save before the restore replaces the first.
void tscannerfile::savetokenpos() {
  saved_positions.token_startpos = token_startpos;
  saved_positions.filepos = current_filepos;
  saved_positions.tokenpos = current_tokenpos;
}

void tscannerfile::restoretokenpos() {
  token_startpos = saved_positions.token_startpos;
  current_filepos = saved_positions.filepos;
  current_tokenpos = saved_positions.tokenpos;
}

// Reports the end of input where more text was required. Open conditionals are listed first, as
// they are often the cause, and at the kept end position, since the scanner's own position was
// cleared when the main file closed. It does not return.
void tscannerfile::end_of_file() {
  if (main_file_ended) current_filepos = eof_tokenpos;
  checkpreprocstack();
  message(scan_f_unexpectedendfile);
  throw ECompilerAbort();
}

// Names the character in quotes, or by number if it is a control character, followed by its
// hexadecimal code: '%' is shown as '%' and $25. It does not return, so callers need no path for a
// rejected character.
void tscannerfile::illegal_char(char ch) {
  auto code = static_cast<uint8_t>(ch);
  std::string s = code >= 32 ? std::string("'") + ch + "'" : "#" + tostr(code);
  message2(scan_f_illegalcharacter, s, "$" + hexstr(code, 2));
  throw ECompilerAbort();
}

// ---------------------------------------------------------------------------
// Small readers.

void tscannerfile::skipspace() {
  // Stops with c on the first character that is not blank, counting lines on the way. Ends of
  // include files and macro texts are crossed as if they were blanks; at the end of the main file
  // it returns with c equal to EOFCHAR.
  for (;;) {
    switch (c) {
      case EOFCHAR:
        reload();
        if (c == EOFCHAR && cur_file->next == nullptr) return;
        break;
      case CR:
      case LF:
        linebreak();
        readchar();
        break;
      case ' ':
        // A run of blanks (indentation) straight from the buffer.
        if (buf_cursor != nullptr) skip_blank_run();
        readchar();
        break;
      case 9:
      case 11:
      case 12:
        readchar();
        break;
      default:
        return;
    }
  }
}

// Takes a whole run of characters from the buffer without copying; the view is valid while that
// buffer is. An empty result means nothing was consumed and the caller must read character by
// character. For "123;" with c on '1' it returns "123" and leaves ';' in c.
template <class InClass>
std::string_view tscannerfile::take_buffered_run(InClass in_class, size_t maxlen) {
  // The comparison of c with the byte before the cursor catches a c that was changed after it was
  // read, as read_caret does when it converts it to upper case.
  if (buf_cursor == nullptr || buf_cursor == buf_begin || buf_cursor[-1] != c || !in_class(c)) return {};
  const char* start = buf_cursor - 1;
  char* end = buf_cursor;
  while (in_class(*end)) ++end;
  const auto n = static_cast<size_t>(end - start);
  // The zero byte at the buffer's end belongs to no class: the run may go
  // on in the next buffer.
  if (*end == 0 || n > maxlen) return {};
  c = *end;
  buf_cursor = end + 1;
  return {start, n};
}

// The fast path for words: on success orgpattern holds the word as written, pattern its upper-case
// form, and hash the value findkeyword needs. On false nothing has been changed or consumed, and
// read_unbuffered_word must do the work. The two must compute the hash alike, or keywords would be
// missed at buffer ends.
bool tscannerfile::read_buffered_word(uint32_t& hash) {
  // Its upper-case form and hash made in the pass that finds its end.
  if (buf_cursor == nullptr || buf_cursor == buf_begin || buf_cursor[-1] != c || !isidentchar(c)) return false;
  const char* start = buf_cursor - 1;
  char* end = buf_cursor - 1;
  char upper_word[maxpatternlen];
  uint32_t h = JXHashSeed;
  size_t n = 0;
  for (char u; (u = charclasses.upident[static_cast<uint8_t>(*end)]) != 0; ++end) {
    if (n == maxpatternlen) break;
    upper_word[n++] = u;
    h = JXHashStep(h, u);
  }
  // The zero byte at the buffer's end belongs to no class: the word may
  // go on in the next buffer, as may one too long for the pattern.
  if (*end == 0 || isidentchar(*end)) return false;
  // (clear and append copy without the overlap checks of assign)
  orgpattern.clear();
  orgpattern.append(start, n);
  pattern.clear();
  pattern.append(upper_word, n);
  c = *end;
  buf_cursor = end + 1;
  hash = h;
  return true;
}

// Reads an identifier into orgpattern and pattern and returns the hash of the upper-case form. If
// c is no identifier character both strings end up empty and c stays where it is.
uint32_t tscannerfile::readstring() {
  uint32_t hash;
  if (read_buffered_word(hash)) return hash;
  return read_unbuffered_word();
}

uint32_t tscannerfile::read_unbuffered_word() {
  orgpattern.clear();
  bool toolong = false;
  // An overlong word is reported once and cut, but read to its end; otherwise its tail would come
  // back as a second word.
  while (isidentchar(c)) {
    if (orgpattern.size() < maxpatternlen) {
      orgpattern += c;
    } else if (!toolong) {
      toolong = true;
      message(scan_e_constantstringscannot);
    }
    // Straight from the buffer; the zero byte at its end reloads.
    c = *buf_cursor;
    if (c == 0)
      reload();
    else
      ++buf_cursor;
  }
  // The upper-case word and its hash in one pass.
  pattern.clear();
  pattern.append(orgpattern);
  uint32_t hash = JXHashSeed;
  for (char& ch : pattern) {
    ch = upcase(ch);
    hash = JXHashStep(hash, ch);
  }
  return hash;
}

// Returns the word in upper case, or an empty string if there is none; callers use the empty
// result to detect a missing name.
std::string tscannerfile::readid() {
  readstring();
  return pattern;
}

// The prefix stays in pattern, because val needs it to know the base. A prefix without digits
// leaves a pattern of length one, by which read_ampersand tells &17 from &word.
void tscannerfile::readnumber() {
  int base = 10;
  pattern.clear();
  switch (c) {
    case '$': base = 16; break;
    case '%': base = 2; break;
    case '&': base = 8; break;
    default: break;
  }
  if (base != 10) {
    pattern += c;
    readchar();
  }
  read_digit_run([base](char ch) { return isdigitbase(ch, base); });
}

// The low 32 bits of the number read. Decimal numbers go through a signed and prefixed ones
// through an unsigned 64-bit value, so $FFFFFFFF gives -1. A number that cannot be converted gives
// 0, which the caller cannot tell from a written 0.
int32_t tscannerfile::readval() {
  readnumber();
  if (!pattern.empty() && isdigit10(pattern[0])) {
    int64_t v = 0;
    if (val(pattern, v)) return static_cast<int32_t>(static_cast<uint32_t>(v));
  } else {
    uint64_t u = 0;
    if (val(pattern, u)) return static_cast<int32_t>(static_cast<uint32_t>(u));
  }
  return 0;
}

bool tscannerfile::readvalqword(uint64_t& v) {
  readnumber();
  return val(pattern, v);
}

// Tells whether c is a character of the quoted text. For two quotes in a row it returns true with
// c on the second, which stands for one quote. For a single quote it returns false with c already
// behind the literal. The caller must read on after each character it takes. A line break before
// the closing quote is fatal.
bool tscannerfile::next_quoted_char() {
  for (;;) {
    if (c == '\'') {
      readchar();
      return c == '\'';
    }
    if (c == CR || c == LF) {
      message(scan_f_stringexceedsline);
      throw ECompilerAbort();
    }
    if (c != EOFCHAR) return true;
    reload_or_end_of_file();
  }
}

// An empty result means either an empty literal or that c was not a quote; in the second case
// nothing was consumed.
std::string tscannerfile::readquotedstring() {
  if (c != '\'') return {};
  std::string s;
  bool toolong = false;
  readchar();
  while (next_quoted_char()) {
    if (s.size() < maxpatternlen) {
      s += c;
    } else if (!toolong) {
      toolong = true;
      message(scan_e_constantstringscannot);
    }
    readchar();
  }
  return s;
}

// Reads the rest of the current comment, closing mark included, and returns its text. Line breaks
// are counted but not put in the text, so words on two lines run together unless a blank separates
// them. Text beyond the limit is dropped without a message.
std::string tscannerfile::readcomment(bool include_braces) {
  std::string s;
  auto add = [&s](char ch) {
    if (s.size() < maxpatternlen) s += ch;
  };
  for (;;) {
    switch (c) {
      case EOFCHAR:
        reload_or_end_of_file();
        continue;
      case CR:
      case LF:
        linebreak();
        readchar();
        continue;
      case '{':
        if (current_commentstyle == comment_tp) inc_comment_level();
        if (include_braces) add(c);
        break;
      case '}':
        if (current_commentstyle == comment_tp) {
          dec_comment_level();
          if (comment_depth == 0) {
            readchar();
            return s;
          }
        }
        if (include_braces) add(c);
        break;
      case '*':
        if (current_commentstyle == comment_oldtp) {
          // Looks one character ahead for the end of the comment. If it is not there, the loop
          // continues without reading, because the new c has not been examined: "a**)" gives "a*",
          // the second star being the one that closes.
          readchar();
          if (c == ')') {
            dec_comment_level();
            readchar();
            return s;
          }
          add('*');
          continue;
        }
        add(c);
        break;
      default:
        add(c);
        break;
    }
    readchar();
  }
}

namespace {

char state_of_word(const std::string& w, bool allowdefault) {
  if (w == "ON") return '+';
  if (w == "OFF") return '-';
  if (allowdefault && w == "DEFAULT") return '*';
  return ' ';
}

// The state, after error scan_e_wrongswitchtoggleuseoff unless it is + or -.
char plus_or_minus(char state) {
  if (state != '+' && state != '-') message(scan_e_wrongswitchtoggleuseoff);
  return state;
}

}  // namespace

// After a blank the state is a word. Without one, c itself is the state and is not consumed. With
// a default, a comment that ends here means that default; '*' counts as an end because it begins
// the closing mark of an old-style comment.
char tscannerfile::read_state_or_word(bool allowdefault, char default_state) {
  const bool word = c == ' ';
  if (word) skipspace();
  if (default_state != 0 && (c == '*' || c == '}')) return default_state;
  return word ? state_of_word(readid(), allowdefault) : c;
}

// A wrong state is returned as it was read, after the message, so callers that act on the result
// must still test for '+' and '-'.
char tscannerfile::readstate() { return plus_or_minus(read_state_or_word(false, 0)); }

char tscannerfile::readoptionalstate(char default_state) {
  return plus_or_minus(read_state_or_word(false, default_state));
}

char tscannerfile::readstatedefault() {
  const char state = read_state_or_word(true, 0);
  if (state != '*' && state != '+' && state != '-')
    message(scan_e_wrongswitchtoggleuseoff2);
  return state;
}

// ---------------------------------------------------------------------------
// Comments.

void tscannerfile::inc_comment_level() {
  // Without nested comments the depth is held at 1, so that any number of opening braces is ended
  // by one closing brace. With them each opening needs its own closing.
  if (modeswitch(m_nestedcomments))
    ++comment_depth;
  else
    comment_depth = 1;
  // The warning is to point at the inner comment, so the scanner's position is moved there for the
  // message and put back afterwards.
  if (comment_depth > 1) {
    savetokenpos();
    gettokenpos();
    message1(scan_w_commentlevelfound, tostr(comment_depth));
    restoretokenpos();
  }
}

void tscannerfile::dec_comment_level() {
  if (modeswitch(m_nestedcomments))
    --comment_depth;
  else
    comment_depth = 0;
}

// Skips a brace comment and carries out a directive at its start. read_first_char is true while c
// is still on the brace. On return c is the character behind the comment.
void tscannerfile::skipcomment(bool read_first_char) {
  current_commentstyle = comment_tp;
  if (read_first_char) readchar();
  inc_comment_level();
  if (c == '$') handledirectives();
  // A directive has normally consumed the comment already and the depth is 0. After an include, c
  // then belongs to the new file, and one more read here would lose its first character.
  while (comment_depth > 0) {
    switch (c) {
      case CR:
      case LF:
        linebreak();
        break;
      case '{':
        inc_comment_level();
        break;
      case '}':
        dec_comment_level();
        break;
      case '*':
        if (modeswitch(m_iso)) {
          readchar();
          if (c == ')') {
            dec_comment_level();
            break;
          }
          continue;
        }
        break;
      case EOFCHAR:
        reload_or_end_of_file();
        continue;
      default:
        break;
    }
    readchar();
  }
  current_commentstyle = comment_none;
}

// The counterpart of skipcomment for (* *). read_first_char is true while c is still on the star.
// The branches that look one character ahead continue without reading, so that the character found
// is examined in its turn, as the second star of "**)" must be.
void tscannerfile::skipoldtpcomment(bool read_first_char) {
  current_commentstyle = comment_oldtp;
  if (read_first_char) readchar();
  inc_comment_level();
  if (c == '$') handledirectives();
  while (comment_depth > 0) {
    switch (c) {
      case '*':
        readchar();
        if (c == ')') {
          dec_comment_level();
          break;
        }
        continue;
      case '(':
        readchar();
        if (c == '*') {
          readchar();
          if (c == ')') {
            // (*) inside a comment closes it.
            dec_comment_level();
            break;
          }
          inc_comment_level();
        }
        continue;
      case '}':
        if (modeswitch(m_iso)) dec_comment_level();
        break;
      case CR:
      case LF:
        linebreak();
        break;
      case EOFCHAR:
        reload_or_end_of_file();
        continue;
      default:
        break;
    }
    readchar();
  }
  current_commentstyle = comment_none;
}

// The line break is left in c: the skipper of blanks must see it to count the line. A directive in
// such a comment just gets a warning.
void tscannerfile::skipdelphicomment() {
  current_commentstyle = comment_delphi;
  inc_comment_level();
  readchar();  // past the second slash
  if (c == '$') message(scan_w_compilerswitchesnot);
  while (c != CR && c != LF && c != EOFCHAR) readchar();
  dec_comment_level();
  current_commentstyle = comment_none;
}

// ---------------------------------------------------------------------------
// The token reader.

namespace {

void add_to_pattern(char ch) {
  if (pattern.size() < maxpatternlen) pattern += ch;
}

// The control character of ^M, ^@ and the like.
char control_char(char ch) {
  // Flips the code by 64: ^M is 77 - 64 = 13, ^@ is 64 - 64 = 0, and ^1 is 49 + 64 = 113.
  // Upper-casing first makes ^m the same as ^M.
  const auto code = static_cast<uint8_t>(upcase(ch));
  return static_cast<char>(code < 64 ? code + 64 : code - 64);
}

// Whether a caret after the token prev is the pointer sign rather than a
// control character.
bool caret_is_pointer(ttoken prev) {
  // After something that yields a value, as in p^, f()^, a[i]^ or p^^, and anywhere in a type
  // block, the caret is the pointer sign. Elsewhere, as after := or a comma, it starts a control
  // character.
  return in_type_block() || prev == tok_id || prev == tok_kw_nil || prev == tok_kw_operator || prev == tok_rparen ||
         prev == tok_rbracket || prev == tok_caret;
}

// Operators and punctuation of one character.
struct tonechar_row {
  char ch;
  ttoken token;
};
constexpr tonechar_row one_char_rows[] = {
    {'(', tok_lparen}, {')', tok_rparen}, {'*', tok_star},      {'+', tok_plus},      {',', tok_comma},
    {'-', tok_minus},  {'.', tok_point},  {'/', tok_slash},     {':', tok_colon},     {';', tok_semicolon},
    {'<', tok_lt},     {'=', tok_equal},  {'>', tok_gt},        {'@', tok_at},        {'[', tok_lbracket},
    {']', tok_rbracket}, {'|', tok_pipe},  // the bar only in MACPAS
};

// The rows above by character; tok_none for a character that starts no
// operator.
constexpr std::array<ttoken, 256> one_char_tokens = [] {
  std::array<ttoken, 256> t{};
  for (const tonechar_row& row : one_char_rows) t[static_cast<uint8_t>(row.ch)] = row.token;
  return t;
}();

// Operators and punctuation of two characters; a C-style row holds only
// while the C-style operators are switched on.
struct ttwochar_row {
  char first;
  char second;
  ttoken token;
  bool c_style = false;
};
// Rows with the same first character belong together so that their range stays short. The search
// compares the first character as well, so a row placed apart would cost time but not match
// wrongly.
constexpr ttwochar_row two_char_rows[] = {
    {'(', '.', tok_lbracket},
    {'*', '=', tok_starassign, true},
    {'*', '*', tok_starstar},
    {'+', '=', tok_plusassign, true},
    {'-', '=', tok_minusassign, true},
    {'.', ')', tok_rbracket},
    {'.', '.', tok_pointpoint},
    {'/', '=', tok_slashassign, true},
    {':', '=', tok_assign},
    {'<', '<', tok_op_shl},
    {'<', '=', tok_lte},
    {'<', '>', tok_unequal},
    {'>', '<', tok_symdif},
    {'>', '=', tok_gte},
    {'>', '>', tok_op_shr},
};

// The rows of each first character: [begin, end) in two_char_rows.
struct ttwochar_range {
  uint8_t begin = 0;
  uint8_t end = 0;
};
constexpr std::array<ttwochar_range, 256> two_char_ranges = [] {
  std::array<ttwochar_range, 256> t{};
  for (uint8_t i = 0; i < std::size(two_char_rows); ++i) {
    ttwochar_range& r = t[static_cast<uint8_t>(two_char_rows[i].first)];
    // begin equal to end marks a character without rows; the first row met sets the start, and
    // each further one extends the end.
    if (r.begin == r.end) r.begin = i;
    r.end = static_cast<uint8_t>(i + 1);
  }
  return t;
}();

// The operator characters that begin no longer operator and no comment:
// their token is known without looking further.
constexpr std::array<bool, 256> one_char_only = [] {
  // This leaves the characters ) , ; = @ [ and ]. Those with only C-style rows are ruled out too,
  // since the switch can change while the source is read.
  std::array<bool, 256> t{};
  for (const tonechar_row& row : one_char_rows) {
    const auto i = static_cast<uint8_t>(row.ch);
    t[i] = row.token != tok_pipe && row.ch != '(' && row.ch != '/' && row.ch != '<' && row.ch != '>' &&
           two_char_ranges[i].begin == two_char_ranges[i].end;
  }
  return t;
}();

const ttwochar_row* find_two_char_row(char first, char second) {
  const ttwochar_range r = two_char_ranges[static_cast<uint8_t>(first)];
  if (r.begin == r.end) return nullptr;
  // With the C operators off, "*=" finds no row and is read as a star followed by an equal sign.
  const bool c_style = current_settings.module_switches.contains(ms_support_c_operators);
  for (uint8_t i = r.begin; i < r.end; ++i) {
    const ttwochar_row& row = two_char_rows[i];
    if (row.first == first && row.second == second && (c_style || !row.c_style)) return &row;
  }
  return nullptr;
}

// The prefix, base and most digits of the number of a character code.
struct tcharcode_base {
  char prefix;
  int base;
  int maxdigits;
};
// Each limit is one digit more than 0x10FFFF needs in that base (six hexadecimal, seven octal, 21
// binary digits). A value that is too large can thus still be seen and rejected, while the number
// fits in 32 bits.
constexpr tcharcode_base charcode_bases[] = {{'$', 16, 7}, {'&', 8, 8}, {'%', 2, 22}};
constexpr tcharcode_base decimal_charcode = {0, 10, 9};

// The lead bytes of strict UTF-8: the byte range, the continuation bytes
// that follow, the bits of the lead kept, and the least value of the form.
struct tutf8_lead {
  uint8_t lo;
  uint8_t hi;
  int more;
  uint8_t mask;
  uint32_t minvalue;
};
// 0xC0 and 0xC1 are missing because they could only encode values below 0x80, and 0xF5 upwards
// because they lie beyond 0x10FFFF. The least values catch the longer overlong forms: E0 80 80
// decodes to 0, which is below 0x800.
constexpr tutf8_lead utf8_leads[] = {
    {0xC2, 0xDF, 1, 0x1F, 0x80}, {0xE0, 0xEF, 2, 0x0F, 0x800}, {0xF0, 0xF4, 3, 0x07, 0x10000}};

const tutf8_lead* find_utf8_lead(uint8_t b) {
  for (const tutf8_lead& lead : utf8_leads)
    if (b >= lead.lo && b <= lead.hi) return &lead;
  return nullptr;
}

}  // namespace

// The text of a string literal while it is read: bytes in cstringpattern,
// until the first wide character moves them to patternw.
struct tscannerfile::tliteral {
  // The buffers are globals shared by all literals, so one must be finished and its text used
  // before the next is begun.
  tliteral() { cstringpattern.clear(); }

  void become_wide() {
    // Converts what was read so far, once. The choice of translation is kept, so that bytes added
    // later are treated like those already converted.
    if (wide) return;
    translate = translate_source_bytes();
    patternw->setlength(0);
    ascii2unicode(cstringpattern, current_settings.sourcecodepage, *patternw, translate);
    wide = true;
  }
  void add_byte(char ch) {
    if (!wide)
      cstringpattern += ch;
    else if (translate)
      patternw->append(asciichar2unicode(ch));
    else
      patternw->append(static_cast<uint8_t>(ch));
  }
  void add_codepoint(uint32_t v) {
    become_wide();
    append_codepoint(*patternw, v);
  }
  // A malformed UTF-8 sequence: the replacement character, reported once.
  void add_malformed() {
    // Appends straight to patternw, so the literal must be wide before this is called;
    // read_utf8_char sees to that first.
    if (!utf8error) {
      utf8error = true;
      message(scan_e_malformedutf8string);
    }
    patternw->append(static_cast<tcompilerwidechar>(0xFFFD));
  }
  // The token of the literal read; a one-byte literal is also put in pattern.
  ttoken finish() const {
    // The length counts UTF-16 units, so a single character beyond 0xFFFF is two units long and
    // yields a string token, not a character. An empty literal is a string as well.
    if (wide) return patternw->length() == 1 ? tok_wcharconst : tok_wstrconst;
    if (cstringpattern.size() != 1) return tok_strconst;
    pattern = cstringpattern;
    return tok_charconst;
  }

  const bool utf8 = current_settings.sourcecodepage == cp_utf8;
  bool wide = false;
  bool translate = false;
  bool utf8error = false;
};

// Reads one token from the text. False means that just a (* *) or // comment was passed, perhaps
// with a directive in it, and the caller must call again; brace comments are skipped inside. Cheap
// and frequent cases come first: words, then characters that are a token by themselves, then
// numbers.
bool tscannerfile::read_next_token() {
  // Blanks straight from the buffer; line breaks, comments and the ends of
  // buffers and files through skip_to_token.
  if (c == ' ' && buf_cursor != nullptr) {
    skip_blank_run();
    readchar();
  }
  if (charclasses.skipped[static_cast<uint8_t>(c)]) skip_to_token();
  if (c != EOFCHAR) {
    read_position(*this, token_startpos, current_tokenpos);
    current_filepos = current_tokenpos;
  } else {
    take_token_position();
  }
  idtoken = tok_noid;
  if (isidentstart(c)) {
    read_word();
    return true;
  }
  if (one_char_only[static_cast<uint8_t>(c)]) {
    token = one_char_tokens[static_cast<uint8_t>(c)];
    readchar();
    return true;
  }
  if (isdigit10(c)) {
    read_decimal_number();
    return true;
  }
  switch (c) {
    case '$':
    case '%':
      read_prefixed_number();
      return true;
    case '&':
      read_ampersand();
      return true;
    case '\'':
    case '#':
      read_string_literal();
      return true;
    case '^':
      read_caret();
      return true;
    case EOFCHAR:
      // Unclosed conditionals are reported before the end token is handed out; reporting also
      // empties the stack, so the destructor does not repeat it.
      checkpreprocstack();
      token = tok_eof;
      return true;
    // The commonest of the characters that may begin two-character tokens,
    // read here as read_punctuation would.
    case '(':
      readchar();
      if (c == '*') {
        skipoldtpcomment(true);
        return false;
      }
      token = one_char_tokens[static_cast<uint8_t>('(')];
      take_second('.', tok_lbracket);
      return true;
    case ':':
      readchar();
      token = one_char_tokens[static_cast<uint8_t>(':')];
      take_second('=', tok_assign);
      return true;
    case '.':
      readchar();
      token = one_char_tokens[static_cast<uint8_t>('.')];
      // ".)" is tried first and stops there. Otherwise a second point gives the range sign and a
      // third one the ellipsis.
      if (!take_second(')', tok_rbracket) && take_second('.', tok_pointpoint)) take_second('.', tok_ellipsis);
      return true;
    case '+':
    case '-':
      return read_additive_operator();
    default:
      return read_punctuation();
  }
}

bool tscannerfile::take_second(char second, ttoken two) {
  if (c != second) return false;
  readchar();
  token = two;
  return true;
}

bool tscannerfile::read_additive_operator() {
  const char first = c;
  readchar();
  token = one_char_tokens[static_cast<uint8_t>(first)];
  // += and -= with the C operators only.
  if (current_settings.module_switches.contains(ms_support_c_operators))
    take_second('=', first == '+' ? tok_plusassign : tok_minusassign);
  return true;
}

void tscannerfile::readtoken(bool allowrecord) {
  // Switch changes are held back until the next token is asked for, so a directive takes effect
  // from the token after it.
  flushpendingswitchesstate();
  // Runs before the next token is read, while the token variables still hold the previous one.
  // expand_macro passes false for its nested call, so a macro use does not record twice.
  if (allowrecord && record_buffer != nullptr) recordtoken();
  if (replay_buffer != nullptr) {
    replaytoken();
  } else if (cached_token != tok_none) {
    setnexttoken();
  } else {
    // After a (* *) or // comment the token is read afresh, as by a nested
    // readtoken(false); a loop keeps long runs of comments off the stack.
    while (!read_next_token()) flushpendingswitchesstate();
  }
  // Kept for caret_is_pointer, which needs the token before the caret.
  prev_token = token;
}

void tscannerfile::skip_to_token() {
  for (;;) {
    skipspace();
    if (c != '{') return;
    skipcomment(true);
  }
}

// At the end of the main file the scanner's position has been cleared by closing it, so the
// position kept by reload is used instead.
void tscannerfile::take_token_position() {
  if (c != EOFCHAR) {
    gettokenpos();
  } else if (main_file_ended) {
    token_startpos = eof_startpos;
    current_tokenpos = eof_tokenpos;
    current_filepos = eof_tokenpos;
  }
}

void tscannerfile::read_word() {
  // The level of the text the word starts in: reading it may leave that
  // text.  Only a macro expansion needs it, and reading a word changes no
  // switch.
  const bool macros = current_settings.module_switches.contains(ms_support_macro);
  const int32_t level = macros ? expansion_level(cur_file) : 0;
  uint32_t hash;
  if (!read_buffered_word(hash)) hash = read_unbuffered_word();
  token = tok_id;
  idtoken = tok_id;
  // token and idtoken can differ: a keyword not active in the current mode is an ordinary
  // identifier in token but still shows its keyword in idtoken. Operator words get the token of
  // the operator.
  ttoken kw = findkeyword(pattern, hash);
  if (kw != tok_none) {
    idtoken = kw;
    if (keyword_active(kw, current_settings.modeswitches)) {
      ttoken op = ARRAYTOKENINFO[kw].op;
      token = op != tok_none ? op : kw;
    }
  }
  if (token == tok_id && macros) expand_macro(level);
}

// Called with the word in pattern and token already tok_id. If the macro has a text, the nested
// readtoken replaces that token with the first one of the text; on each early return the word
// stays an identifier.
void tscannerfile::expand_macro(int32_t level) {
  auto* mac = dyn_cast_or_null<tmacro>(search_macro(pattern));
  if (mac == nullptr) return;
  if (mac->is_compiler_var || !mac->buftext) return;
  // macro_depth counts nested calls of this function and falls again once a first token is found.
  // level counts the texts still open, which lasts until each is read to its end, so both limits
  // are needed.
  if (macro_depth >= max_macro_depth) {
    message(scan_w_expandingmacrosexceeds);
    return;
  }
  // A macro that uses itself, directly or through others, nests deeper and
  // deeper; one that uses another several times, as A1:=A0 A0 ... A40:=A39
  // A39, grows its text without bound.  Either way the expansions still
  // open are abandoned and the word stays an identifier.
  if (level >= max_macro_files) {
    message1(scan_e_macroexpansiondepth, tostr(max_macro_files));
    abandon_macro_expansions();
    return;
  }
  // A word read from a real file starts a new budget. Words inside substituted texts add to it, so
  // the sum covers everything that grows out of one use in the source.
  if (level == 0) expansion_text = 0;
  expansion_text += mac->buflen();
  if (expansion_text > max_expansion_text) {
    message1(scan_e_macroexpansionlength, tostr(max_expansion_text));
    abandon_macro_expansions();
    return;
  }
  mac->is_used = true;
  ++macro_depth;
  substitute_text(pattern, mac->buftext->data(), static_cast<int32_t>(mac->buflen()), mac->fileinfo.line,
                  mac->fileinfo.fileindex, level + 1);
  if (c == 0) reload();
  readtoken(false);
  --macro_depth;
}

void tscannerfile::read_decimal_number() {
  readnumber();
  token = tok_ordconst;
  // "1..5" and "1.)" stop here as integers, with the second token already cached. "1e5" has no
  // fraction but goes on to the exponent.
  if (c == '.' && !read_fraction()) return;
  if (c == 'e' || c == 'E') read_exponent();
}

// The point after a number may belong to another token, which can be decided only after reading
// one more character. For "1..5" the point's position is noted, the second point is read, the
// range sign is cached for the next readtoken, and the number stays the integer 1. For "1.x" a
// single point is cached and 'x' stays in c.
bool tscannerfile::read_fraction() {
  cachenexttokenpos();
  readchar();
  if (c == ')' || c == '.') {
    cached_token = c == ')' ? tok_rbracket : tok_pointpoint;
    readchar();
    return false;
  }
  if (!isdigit10(c)) {
    cached_token = tok_point;
    return false;
  }
  add_to_pattern('.');
  read_digits();
  token = tok_realconst;
  return true;
}

void tscannerfile::read_exponent() {
  add_to_pattern('E');
  readchar();
  if (c == '+' || c == '-') {
    add_to_pattern(c);
    readchar();
  }
  // An exponent without a digit is fatal, since the letter already read cannot be given back.
  if (!isdigit10(c)) illegal_char(c);
  read_digits();
  token = tok_realconst;
}

void tscannerfile::read_digits() {
  read_digit_run([](char ch) { return isdigit10(ch); });
}

template <class InClass>
void tscannerfile::read_digit_run(InClass in_class) {
  // Digits beyond the room left in pattern are consumed but not stored. The fast path takes the
  // run in one piece when it fits and ends inside the buffer.
  const size_t room = pattern.size() < maxpatternlen ? maxpatternlen - pattern.size() : 0;
  const std::string_view run = take_buffered_run(in_class, room);
  if (!run.empty()) {
    pattern.append(run);
    return;
  }
  while (in_class(c)) {
    add_to_pattern(c);
    readchar();
  }
}

void tscannerfile::read_prefixed_number() {
  if (c == '%' && !modeswitch(m_zrk)) illegal_char(c);
  readnumber();
  token = tok_ordconst;
}

// Three meanings by mode and what follows: an operator in MACPAS, an octal number as in &17, or an
// identifier that would otherwise be a keyword, as in &begin. In the last case keyword lookup and
// macro expansion are both skipped. "&8" is neither, 8 not being an octal digit, and is fatal.
void tscannerfile::read_ampersand() {
  if (!modeswitch(m_zrk) && !modeswitch(m_delphi)) {
    if (!modeswitch(m_macpas)) illegal_char(c);
    readchar();
    token = tok_ampersand;
    return;
  }
  readnumber();
  if (pattern.size() > 1) {
    token = tok_ordconst;
    return;
  }
  // &word: the word as an identifier, even a keyword.
  if (!isidentstart(c)) {
    message2(scan_f_syntaxerrorexpectedfound, std::string(ARRAYTOKENINFO[tok_id].str), std::string(1, c));
    throw ECompilerAbort();
  }
  readstring();
  token = tok_id;
  idtoken = tok_id;
}

void tscannerfile::read_caret() {
  readchar();
  // c may now differ from the byte in the buffer, so a word that starts here is read by
  // read_unbuffered_word.
  c = upcase(c);
  if (caret_is_pointer(prev_token)) {
    token = tok_caret;
    return;
  }
  tliteral lit;
  read_control_char_after_caret(lit);
  read_literal_parts(lit);
}

void tscannerfile::read_string_literal() {
  tliteral lit;
  read_literal_parts(lit);
}

// Parts that touch form one literal: 'a'#13'b' is three bytes, 97, 13 and 98. The first character
// that begins no further part, a blank included, ends it.
void tscannerfile::read_literal_parts(tliteral& lit) {
  for (;;) {
    switch (c) {
      case '#':
        read_char_code(lit);
        break;
      case '\'':
        read_quoted_part(lit);
        break;
      case '^':
        read_control_char(lit);
        break;
      default:
        token = lit.finish();
        return;
    }
  }
}

void tscannerfile::read_char_code(tliteral& lit) {
  readchar();
  tcharcode_base kind = decimal_charcode;
  for (const tcharcode_base& b : charcode_bases)
    if (c == b.prefix) kind = b;
  std::string num;
  if (kind.prefix != 0) {
    num += c;
    readchar();
  }
  int digits = 0;
  for (; digits < kind.maxdigits && isdigitbase(c, kind.base); ++digits) {
    num += c;
    readchar();
  }
  int32_t v = 0;
  // The way a code is written decides its width: a value up to 255 written with at most three
  // characters, prefix included, is a byte, so #$41 is a byte and #$0041 a wide character. A bad
  // code is reported and adds nothing, and the literal goes on.
  if (digits == 0 || !val(num, v) || v < 0 || v > 0x10FFFF)
    message(scan_e_illegalcharconstant);
  else if (v <= 255 && num.size() <= 3)
    lit.add_byte(static_cast<char>(v));
  else
    lit.add_codepoint(static_cast<uint32_t>(v));
}

void tscannerfile::read_quoted_part(tliteral& lit) {
  readchar();
  while (next_quoted_char()) {
    // Bytes from 128 up are decoded just when the source is UTF-8. In other code pages they are
    // stored one by one and translated if the literal turns wide.
    if (lit.utf8 && static_cast<uint8_t>(c) >= 128) {
      read_utf8_char(lit);
    } else {
      lit.add_byte(c);
      readchar();
    }
  }
}

void tscannerfile::read_utf8_char(tliteral& lit) {
  lit.become_wide();
  const tutf8_lead* lead = find_utf8_lead(static_cast<uint8_t>(c));
  if (lead == nullptr) {
    // A stray continuation byte, an overlong lead or no lead at all.
    lit.add_malformed();
    readchar();
    return;
  }
  // Collects six bits from each continuation byte. Example E2 82 AC: the lead gives 2, then 2 * 64
  // + 2 = 0x82, then 0x82 * 64 + 0x2C = 0x20AC. A byte that is no continuation is not consumed, so
  // a closing quote after a truncated sequence still ends the literal.
  uint32_t value = static_cast<uint8_t>(c) & lead->mask;
  readchar();
  for (int i = 0; i < lead->more; ++i) {
    const auto cb = static_cast<uint8_t>(c);
    if ((cb & 0xC0) != 0x80) {
      lit.add_malformed();  // the character is read on its own
      return;
    }
    value = (value << 6) | (cb & 0x3F);
    readchar();
  }
  // Overlong forms, values past 0x10FFFF and surrogates are rejected even though their bytes have
  // the right shape; ED A0 80, for instance, decodes to 0xD800.
  if (value < lead->minvalue || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    lit.add_malformed();
  else
    lit.add_codepoint(value);
}

void tscannerfile::read_control_char(tliteral& lit) {
  readchar();
  read_control_char_after_caret(lit);
}

void tscannerfile::read_control_char_after_caret(tliteral& lit) {
  // A line break after the caret is still counted.
  if (c == CR || c == LF) linebreak();
  lit.add_byte(control_char(c));
  readchar();
}

// (the characters of one_char_only are read by read_next_token itself)
bool tscannerfile::read_punctuation() {
  const char first = c;
  // What reaches this point is * / < > and the bar, plus characters that begin no token; for the
  // latter, and for the bar outside MACPAS, illegal_char ends the run.
  const ttoken single = one_char_tokens[static_cast<uint8_t>(first)];
  if (single == tok_none || (single == tok_pipe && !modeswitch(m_macpas))) illegal_char(first);
  readchar();
  if (first == '(' && c == '*') {
    skipoldtpcomment(true);
    return false;
  }
  if (first == '/' && c == '/') {
    skipdelphicomment();
    return false;
  }
  token = single;
  // In a type block ">>" must close two parameter lists, as in TList<TList<T>>, so it may not be
  // joined into the shift operator.
  if ((first == '<' || first == '>') && in_type_block()) {
    // Type-parameter brackets; the next character is not examined.
    token = first == '<' ? tok_lsharp : tok_rsharp;
    return true;
  }
  if (const ttwochar_row* row = find_two_char_row(first, c)) {
    readchar();
    token = row->token;
  }
  if (token == tok_pointpoint) take_second('.', tok_ellipsis);
  return true;
}

// ---------------------------------------------------------------------------
// Conditional compilation.

void tscannerfile::ifpreprocstack(tpreprocstacktype typ, tcompile_time_predicate pred, int32_t msgnr) {
  bool condition = false;
  std::string valuedescr;
  // Inside rejected text the predicate is not run: it would read and report on source that is to
  // be skipped. The entry is still pushed, as rejected, so that its $ENDIF finds its partner.
  if (!preproc_stack || preproc_stack->accept) condition = pred(valuedescr);
  auto p = std::make_unique<tpreprocstack>();
  p->typ = typ;
  p->accept = condition;
  p->next = std::move(preproc_stack);
  p->name = valuedescr.substr(0, 127);
  p->line_nb = line_number;
  p->fileindex = current_filepos.fileindex;
  preproc_stack = std::move(p);
  message2(msgnr, preproc_stack->name, condition ? "accepted" : "rejected");
}

void tscannerfile::elsepreprocstack() {
  if (!preproc_stack || preproc_stack->typ == pp_else) {
    message(scan_e_endifwithoutifndef);
    return;
  }
  tpreprocstack& p = *preproc_stack;
  // An entry of kind pp_elseif has already had an accepted branch, so $ELSE is rejected. Otherwise
  // the state is inverted, but just when the enclosing conditional is accepted; inside rejected
  // text it stays rejected. The kind becomes pp_else, which makes a second $ELSE an error.
  if (p.typ == pp_elseif)
    p.accept = false;
  else if (!p.next || p.next->accept)
    p.accept = !p.accept;
  p.typ = pp_else;
  p.line_nb = line_number;
  p.fileindex = current_filepos.fileindex;
  message2(scan_cl_elsefound, p.name, p.accept ? "accepted" : "rejected");
}

void tscannerfile::elseifpreprocstack(tcompile_time_predicate pred) {
  if (!preproc_stack || preproc_stack->typ == pp_ifopt || preproc_stack->typ == pp_else) {
    message(scan_e_endifwithoutifndef);
    return;
  }
  tpreprocstack& p = *preproc_stack;
  // The kind records whether a branch has been taken. With A false and B and C true, $IF A is
  // rejected, $ELSEIF B is accepted and sets pp_elseif, $ELSEIF C is rejected without evaluating
  // C, and $ELSE is rejected too. While no branch has been accepted the original kind is kept, so
  // $ELSE can still be.
  if (p.typ == pp_elseif) {
    p.accept = false;
  } else if (p.accept) {
    p.accept = false;
    p.typ = pp_elseif;
  } else if (!p.next || p.next->accept) {
    std::string valuedescr;
    if (pred(valuedescr)) {
      p.name = valuedescr.substr(0, 127);
      p.accept = true;
      p.typ = pp_elseif;
    }
  }
  p.line_nb = line_number;
  p.fileindex = current_filepos.fileindex;
  message2(scan_cl_elsefound, p.name, p.accept ? "accepted" : "rejected");
}

void tscannerfile::poppreprocstack() {
  if (!preproc_stack) {
    message(scan_e_endifwithoutifndef);
    return;
  }
  message1(scan_cl_endiffound, preproc_stack->name);
  // The move takes the rest of the stack out of the top entry before that entry is destroyed.
  preproc_stack = std::move(preproc_stack->next);
}

// Reports open conditionals from the innermost outwards and leaves the stack empty, so a later
// call finds nothing to report again.
void tscannerfile::checkpreprocstack() {
  while (preproc_stack) {
    std::string fname;
    if (current_module != nullptr) fname = current_module->input_files->get_file_name(preproc_stack->fileindex);
    // E: $ENDIF expected for $1 $2 defined in $3 line $4
    message4(scan_e_endifexpecteddefinedline, preproc_kind_names[preproc_stack->typ], preproc_stack->name, fname,
             tostr(preproc_stack->line_nb));
    poppreprocstack();
  }
}

// Runs conditional directives until one leaves the text accepted. If X is undefined, {$IFDEF X} a
// {$ELSE} b {$ENDIF} is rejected at once, skips over a to $ELSE, is accepted there and returns, so
// b is read normally. A conditional nested in skipped text pushes its own rejected entry, and its
// $ENDIF pops it again.
void tscannerfile::handleconditional(tdirectiveitem* p) {
  savetokenpos();
  for (;;) {
    current_scanner->gettokenpos();
    message1(scan_dl_handlingswitch, "$" + p->getname());
    p->handler();
    // An empty stack after the last $ENDIF means that the text is accepted.
    if (!preproc_stack || preproc_stack->accept) break;
    gettokenpos();
    message(scan_cl_skippinguntil);
    do {
      skipuntildirective();
      p = find_directive(readid());
    } while (p == nullptr || !p->is_conditional);
    gettokenpos();
  }
  restoretokenpos();
}

// Moves through rejected text to the next comment that begins with a dollar sign and stops on the
// first character of the name, with the comment's style and level set as if it had been entered
// normally. found is 1 directly after an opening brace and 2 once the dollar sign follows. It
// starts inside the comment of the directive just rejected.
void tscannerfile::skipuntildirective() {
  int found = 0;
  for (;;) {
    switch (c) {
      case CR:
      case LF:
        linebreak();
        break;
      case EOFCHAR:
        reload_or_end_of_file();
        continue;
      case '{':
        if (current_commentstyle == comment_none || current_commentstyle == comment_tp) {
          current_commentstyle = comment_tp;
          if (comment_depth == 0) found = 1;
          inc_comment_level();
        } else {
          found = 0;
        }
        break;
      case '$':
        found = found == 1 ? 2 : 0;
        break;
      case '*':
        if (current_commentstyle == comment_oldtp) {
          readchar();
          if (c == ')') {
            dec_comment_level();
            found = 0;
            current_commentstyle = comment_none;
            break;
          }
          continue;
        }
        found = 0;
        break;
      case '}':
        if (current_commentstyle == comment_tp) {
          dec_comment_level();
          if (comment_depth == 0) current_commentstyle = comment_none;
        }
        found = 0;
        break;
      case '\'':
        // Strings are stepped over because one may contain text that looks like a directive, such
        // as '{$ENDIF}'. The character after the string has not been examined yet, so the loop
        // goes on without reading.
        if (current_commentstyle == comment_none) {
          // A quoted string ends at its closing quote or at the line end.
          readchar();
          for (;;) {
            if (c == '\'') {
              readchar();
              if (c != '\'') break;
            } else if (c == CR || c == LF) {
              break;
            } else if (c == EOFCHAR) {
              reload_or_end_of_file();
              continue;
            }
            readchar();
          }
          found = 0;
          continue;
        }
        found = 0;
        break;
      case '(':
        if (current_commentstyle == comment_none) {
          readchar();
          if (c == '*') {
            // An old-style comment that begins with a dollar sign counts as a directive at once.
            // Any other is skipped whole, with false because c is already behind the star.
            readchar();
            if (c == '$') {
              found = 2;
              inc_comment_level();
              current_commentstyle = comment_oldtp;
              break;
            }
            skipoldtpcomment(false);
          }
          found = 0;
          continue;
        }
        found = 0;
        break;
      case '/':
        if (current_commentstyle == comment_none) {
          readchar();
          if (c == '/') skipdelphicomment();
          found = 0;
          continue;
        }
        found = 0;
        break;
      default:
        found = 0;
        break;
    }
    readchar();
    if (found == 2) return;
  }
}

// Entered with c on the dollar sign, inside a comment whose level has been counted. It handles a
// list of letter switches, or one named directive, and then reads the rest of the comment unless
// the handler has done so.
void tscannerfile::handledirectives() {
  gettokenpos();
  readchar();  // the dollar sign
  std::string hs = readid();
  if (hs.empty()) {
    message1(scan_w_illegalcompilerswitch, "$");
    return;
  }
  // An unknown name is reported the first time; afterwards this scanner skips it silently.
  if (ignored_directives->findindexof(hs) >= 0) {
    if (comment_depth > 0) readcomment();
    current_commentstyle = comment_none;
    return;
  }
  // One-letter switches, possibly a comma-separated list.
  while (hs.size() == 1 && (c == '+' || c == '-')) {
    message1(scan_dl_handlingswitch, "$" + hs + c);
    handleswitch(hs[0], c);
    readchar();
    if (c == ',') {
      readchar();
      hs = readid();
      if (hs.empty() && c == '$' && modeswitch(m_zrk)) {
        readchar();
        hs = readid();
      }
      if (hs.empty()) message1(scan_w_illegalcompilerdirective, std::string("$") + c);
    } else {
      hs.clear();
    }
  }
  if (!hs.empty()) {
    tdirectiveitem* p = find_directive(hs);
    if (p == nullptr) {
      ignored_directives->add(hs, this);
      message1(scan_w_illegalcompilerdirective, "$" + hs);
    } else if (p->is_conditional) {
      handleconditional(p);
    } else {
      message1(scan_dl_handlingswitch, "$" + hs);
      p->handler();
    }
  }
  // The depth is already 0 if the handler read the comment to its end, as the include directive
  // does; reading on would then consume source text.
  if (comment_depth > 0) {
    readcomment();
    current_commentstyle = comment_none;
  }
}

// ---------------------------------------------------------------------------
// Conditional directives.

namespace {

// The identifier after blanks into name; false, after message nr, when
// there is none.
bool read_directive_name(std::string& name, int32_t nr) {
  current_scanner->skipspace();
  name = current_scanner->readid();
  if (!name.empty()) return true;
  message(nr);
  return false;
}

// The name is returned through valuedescr even if the result is false, so the messages about the
// branch can show it.
bool macro_defined_pred(std::string& valuedescr) {
  return read_directive_name(valuedescr, scan_e_evaluatingconditional) && defined_macro(valuedescr);
}

bool macro_undefined_pred(std::string& valuedescr) {
  return read_directive_name(valuedescr, scan_e_evaluatingconditional) && !defined_macro(valuedescr);
}

// The condition of $IFOPT, such as R+. It needs a single letter and a valid state; anything else
// is reported and counts as false.
bool switch_state_pred(std::string& valuedescr) {
  current_scanner->skipspace();
  valuedescr = current_scanner->readid();
  if (valuedescr.size() > 1) {
    message1(scan_w_illegalcompilerswitch, valuedescr);
    return false;
  }
  char state = current_scanner->readstate();
  if (valuedescr.size() == 1 && (state == '+' || state == '-')) return checkswitch(valuedescr[0], state);
  message(scan_e_evaluatingconditional);
  return false;
}

void handle_ifdef_directive() {
  current_scanner->ifpreprocstack(pp_ifdef, macro_defined_pred, scan_cl_ifdeffound);
}

void handle_ifndef_directive() {
  current_scanner->ifpreprocstack(pp_ifndef, macro_undefined_pred, scan_cl_ifndeffound);
}

void handle_ifopt_directive() {
  // A switch set just before is still pending, as no token has been read since. Without the flush
  // {$R+}{$IFOPT R+} would test the old state.
  flushpendingswitchesstate();
  current_scanner->ifpreprocstack(pp_ifopt, switch_state_pred, scan_cl_ifoptfound);
}

void handle_if_directive() {
  current_scanner->ifpreprocstack(pp_if, if_expression_pred, scan_cl_iffound);
}

void handle_elseif_directive() { current_scanner->elseifpreprocstack(if_expression_pred); }

void handle_else_directive() { current_scanner->elsepreprocstack(); }

void handle_endif_directive() { current_scanner->poppreprocstack(); }

}  // namespace

// ---------------------------------------------------------------------------
// Include files, macros and output names.

std::string (*current_routine_name)() = [] { return std::string(); };

namespace {

// The local macro table of the current module (the initial table while no
// module is current).
TSymtable* local_macro_table() {
  if (current_module != nullptr && current_module->local_macros) return current_module->local_macros.get();
  return initialmacrosymtable.get();
}

// The macro of that name in the local table, reused with its value freed,
// or a new one inserted there; its position becomes that of the directive.
tmacro* local_macro(const std::string& name) {
  // Looks in the local table alone, so a macro of the same name in another table is not changed.
  // As the old value is freed, a caller that still needs it must copy it first, as
  // handle_setc_directive does.
  TSymtable* st = local_macro_table();
  if (st == nullptr) internalerror(2026122202);
  if (auto* mac = dyn_cast_or_null<tmacro>(st->find(name))) {
    mac->buftext.reset();
    mac->fileinfo = current_filepos;
    return mac;
  }
  auto mac = std::make_unique<tmacro>(name);
  mac->fileinfo = current_filepos;
  st->insert(mac.get());
  return mac.release();
}

}  // namespace

// An absolute path is searched just there. Otherwise the order is the including file's directory,
// the current directory, the module's include path and the general one, and the first hit wins.
bool find_include_file(const std::string& includer_dir, const std::string& path, const std::string& name,
                       std::string& foundfile) {
  const std::string fn = path + name;
  if (path_absolute(path)) return findfile(name, path, true, foundfile);
  // Next to the including file, then in the current directory.
  std::string dirs = includer_dir;
  dirs += ";.";
  if (findfile(fn, dirs, true, foundfile)) return true;
  if (current_module != nullptr && current_module->include_path.findfile(fn, true, foundfile)) return true;
  return includesearchpath && includesearchpath->findfile(fn, true, foundfile);
}

namespace {

// A text that {$I %NAME%} reads: its name, how it is made from the line
// of the directive, and whether it reads as a string literal (else as a
// number).
struct tbuiltintext {
  std::string_view name;
  std::string (*text)(int32_t line);
  bool quoted;
};

constexpr tbuiltintext builtin_texts[] = {
    {"TIME", [](int32_t) { return !timestr.empty() ? timestr : gettimestr(); }, true},
    {"DATE", [](int32_t) { return !datestr.empty() ? datestr : getdatestr(); }, true},
    {"DATEYEAR", [](int32_t) { return tostr(startsystime.year); }, false},
    {"DATEMONTH", [](int32_t) { return tostr(startsystime.month); }, false},
    {"DATEDAY", [](int32_t) { return tostr(startsystime.day); }, false},
    {"TIMEHOUR", [](int32_t) { return tostr(startsystime.hour); }, false},
    {"TIMEMINUTE", [](int32_t) { return tostr(startsystime.minute); }, false},
    {"TIMESECOND", [](int32_t) { return tostr(startsystime.second); }, false},
    {"FILE",
     [](int32_t) {
       return current_module != nullptr
                  ? current_module->input_files->get_file_name(current_filepos.fileindex)
                  : std::string();
     },
     true},
    {"LINE", [](int32_t line) { return tostr(line); }, true},
    {"LINENUM", [](int32_t line) { return tostr(line); }, false},
    {"ZRKVERSION", [](int32_t) { return version_string(); }, true},
    {"ZRKDATE", [](int32_t) { return std::string(date_str); }, true},
    {"ZRKTARGET", [](int32_t) { return std::string("aarch64"); }, true},
    {"ZRKTARGETCPU", [](int32_t) { return std::string("aarch64"); }, true},
    {"ZRKTARGETOS", [](int32_t) { return std::string(target_info.shortname); }, true},
    {"CURRENTROUTINE", [](int32_t) { return current_routine_name(); }, true},
};

// {$I %NAME%}: the built-in text of that name, else the environment
// variable's value, read in place of the directive.
void include_builtin_text(tscannerfile& s, const std::string& arg, int32_t line, int32_t fileindex) {
  // "%date%" loses its first sign, is converted to upper case and then loses the last, giving
  // DATE. Built-in names are tried first, so they hide an environment variable of the same name.
  // An empty text gets a warning and still yields an empty string literal.
  std::string name = upper(arg.substr(1));
  if (!name.empty() && name.back() == '%') name.pop_back();
  std::string text;
  bool quoted = true;
  const auto row = std::find_if(std::begin(builtin_texts), std::end(builtin_texts),
                                [&](const tbuiltintext& t) { return t.name == name; });
  if (row != std::end(builtin_texts)) {
    text = row->text(line);
    quoted = row->quoted;
  } else if (const char* env = getenvpchar(name); env != nullptr) {
    text = env;
  }
  if (text.empty()) message1(scan_w_includeenvironmentnot, name);
  if (quoted) text = "'" + text + "'";
  s.substitutemacro(name, text.data(), static_cast<int32_t>(text.size()), line, fileindex);
}

// The include file named by the argument, found along the include search
// order; a name without an extension is tried with the usual ones, a name
// ending in a point without it.  A name starting with a star takes the
// including file's name.
bool search_include_file(const std::string& args, const std::string& includer_dir, std::string includer_name,
                         std::string& foundfile) {
  const std::string path = extractfilepath(args);
  std::string name = extractfilename(args);
  if (!name.empty() && name[0] == '*') {
    size_t dot = includer_name.find_last_of('.');
    if (dot != std::string::npos) includer_name.erase(dot);
    // With the including file main.pas, "*.inc" becomes main.inc.
    name = includer_name + name.substr(1);
  }
  if (find_include_file(includer_dir, path, name, foundfile)) return true;
  if (extractfileext(name).empty()) {
    for (const char* ext : {".inc", ".qm", ".pas"})
      if (find_include_file(includer_dir, path, name + ext, foundfile)) return true;
  }
  if (extractfileext(name) == ".")
    return find_include_file(includer_dir, path, name.substr(0, name.size() - 1), foundfile);
  return false;
}

// Reading goes on in the include file; the including file resumes with
// the character after the directive when it ends.
void open_include_file(tscannerfile& s, const std::string& args, bool found, const std::string& foundfile) {
  if (s.include_depth >= tscannerfile::max_include_depth) {
    message(scan_f_includingincludefiles);
    throw ECompilerAbort();
  }
  ++s.include_depth;
  // c holds the character behind the directive. Setting the cursor back before the position is
  // saved makes it the first one read when the include file ends.
  if (s.buf_cursor != nullptr && s.buf_cursor > s.buf_begin) --s.buf_cursor;
  // reload must not find EOFCHAR here, or it would leave the new file before reading from it.
  c = 0;
  s.tempcloseinputfile();
  tinputfile* f = s.adopt_file(do_openinputfile(found ? foundfile : args), true);
  s.addfile(f);
  if (!found || !s.openinputfile()) {
    message1(scan_f_cannotopenincludefile, args);
    throw ECompilerAbort();
  }
  message1(scan_tl_startreadingincludefile, f->path + f->name);
  s.reload();
}

void handle_include_directive() {
  tscannerfile& s = *current_scanner;
  // Reading the rest of the comment may already leave a file that ends
  // with the directive: the including file is the one holding it.
  tinputfile* includer = s.cur_file;
  while (includer->is_macro && includer->next != nullptr) includer = includer->next;
  const std::string includer_dir = includer->path;
  const std::string includer_name = includer->name;
  // Taken before the comment is read, so a directive that spans several lines reports its first
  // line.
  const int32_t line = s.line_number;
  const int32_t fileindex = s.cur_file->ref_index;
  s.skipspace();
  std::string rest = s.readcomment();
  std::string args = gettoken(rest, ' ');
  if (args.empty()) return;
  if (args[0] == '%') {
    include_builtin_text(s, args, line, fileindex);
    return;
  }
  args = fixfilename(args);
  std::string foundfile;
  const bool found = search_include_file(args, includer_dir, includer_name, foundfile);
  open_include_file(s, args, found, foundfile);
}

void define_macro(bool macstyle) {
  tscannerfile& s = *current_scanner;
  std::string hs;
  if (!read_directive_name(hs, scan_e_macrocompilervariable)) return;
  // The name counts as defined from here on, even if no value follows. Without a text,
  // expand_macro leaves the word as an identifier.
  tmacro* mac = local_macro(hs);
  mac->defined = true;
  mac->is_compiler_var = false;
  message1(parser_cl_macrodefined, hs);
  mac->is_used = true;
  if (!current_settings.module_switches.contains(ms_support_macro)) {
    s.skipspace();
    if (c == ':') {
      s.readchar();
      if (c == '=') message(scan_w_macrosupportturnedoff);
    }
    return;
  }
  s.skipspace();
  if (!macstyle) {
    // Without ":=" the directive just defines the name for conditionals. In the MAC style the
    // value follows the name directly.
    if (!s.accept_char(':') || !s.accept_char('=')) return;
    s.skipspace();
  }
  // read_word expands just those words that are still identifiers after the keyword test, so a
  // macro named like an active keyword is defined but not expanded.
  if (is_active_keyword(hs)) message(scan_e_keywordredefinedmacrono);
  std::string value;
  int32_t depth = 0;
  auto keep = [&value](char ch) {
    if (value.size() >= tscannerfile::macro_buffer_size - 1) {
      message(scan_f_macrobufferoverflowwhile);
      throw ECompilerAbort();
    }
    value += ch;
  };
  for (;;) {
    if (c == '}') {
      // Braces inside the value are counted apart from the comment level and kept in the text. The
      // closing brace of the directive stays in c for handledirectives to consume.
      if (depth == 0) break;
      --depth;
    } else if (c == '{') {
      ++depth;
    } else if (c == '*' && current_commentstyle == comment_oldtp) {
      // In a (*$DEFINE ...*) comment the value ends with the comment.
      s.readchar();
      if (c == ')') {
        s.dec_comment_level();
        s.readchar();
        break;
      }
      keep('*');
      continue;
    } else if (c == CR || c == LF) {
      s.linebreak();
    } else if (c == EOFCHAR) {
      s.reload_or_end_of_file();
      continue;
    }
    keep(c);
    s.readchar();
  }
  mac->buftext = std::move(value);
}

void handle_undef_directive() {
  std::string hs;
  if (!read_directive_name(hs, scan_e_macrocompilervariable)) return;
  // The name is kept in the local table as an entry marked undefined, even if it was not known
  // before, rather than being removed.
  tmacro* mac = local_macro(hs);
  mac->defined = false;
  mac->is_compiler_var = false;
  message1(parser_cl_macroundefined, hs);
  mac->is_used = true;
}

// The quoted argument of the output-name directives.
std::string read_output_name() {
  tscannerfile& s = *current_scanner;
  s.skipspace();
  // A missing quote is fatal, so the handlers below do not go on with an empty name.
  if (c != '\'') {
    message2(scan_f_syntaxerrorexpectedfound, "'", std::string(1, c));
    throw ECompilerAbort();
  }
  return s.readquotedstring();
}

void recompute_file_names() {
  if (current_module != nullptr)
    current_module->setfilename(current_module->main_source_file, current_module->output_allowed);
}

void handle_define_directive() { define_macro(false); }
void handle_definec_directive() { define_macro(true); }

// The value of the macro of that name now in sight, in any table.
std::optional<std::string> visible_macro_value(const std::string& name) {
  auto* mac = dyn_cast_or_null<tmacro>(search_macro(name));
  if (mac == nullptr) return std::nullopt;
  return mac->buftext;
}

// What follows the name of SETC: ":=" or "=" and a Boolean or integer
// expression, as the text of the value; nullopt after an error.
std::optional<std::string> read_setc_value(tscannerfile& s) {
  s.skipspace();
  // The colon may be missing, so the result is not tested; the equal sign is required.
  s.accept_char(':');
  if (!s.accept_char('=')) {
    message(scan_e_syntaxerrorwhileparsing);
    return std::nullopt;
  }
  std::unique_ptr<texprvalue> v = s.parse_compile_time_expr();
  if (!v->isboolean() && !v->isint()) v->error("Boolean, Integer", "SETC");
  if (v->asstr().empty()) {
    message(scan_e_syntaxerrorwhileparsing);
    return std::nullopt;
  }
  if (v->isboolean()) return v->asbool() ? "TRUE" : "FALSE";
  return v->asstr();
}

void handle_setc_directive() {
  tscannerfile& s = *current_scanner;
  std::string hs;
  if (!read_directive_name(hs, scan_e_macrocompilervariable)) return;
  // The expression reads the old value, as in {$SETC X := X + 1}.
  std::optional<std::string> old_value = visible_macro_value(hs);
  tmacro* mac = local_macro(hs);
  mac->defined = true;
  mac->is_compiler_var = true;
  // The old value is put back because local_macro has freed it. With X holding 3, X + 1 reads this
  // text, and the result 4 replaces it at the end. After an error the macro stays defined but has
  // no text.
  mac->buftext = std::move(old_value);
  message1(parser_cl_macrodefined, hs);
  mac->is_used = true;
  if (is_active_keyword(hs)) message(scan_e_keywordredefinedmacrono);
  std::optional<std::string> value = read_setc_value(s);
  if (value) message2(parser_cl_macroset, hs, *value);
  mac->buftext = std::move(value);
}

void handle_libprefix_directive() {
  outputprefix = read_output_name();
  recompute_file_names();
}

void handle_libsuffix_directive() {
  outputsuffix = read_output_name();
  recompute_file_names();
}

void handle_extension_directive() {
  std::string ext = read_output_name();
  if (outputfilename.empty()) outputfilename = inputfilename;
  // The point is supplied here, so the argument is given without one: 'bin' turns prog.pas into
  // prog.bin.
  outputfilename = changefileext(outputfilename, "." + ext);
  recompute_file_names();
}

}  // namespace

void initscanner() {
  // The reset comes first, as everything below fills the fresh state, and the tables must exist
  // before the first registration, or register_directive raises an internal error.
  scannerstate = {};
  initwidestring(patternw);
  directive_table = std::make_unique<TJXHashObjectList>(true);
  mac_directive_table = std::make_unique<TJXHashObjectList>(true);

  adddirective("I", dirmode_all, handle_include_directive);
  adddirective("DEFINE", dirmode_all, handle_define_directive);
  adddirective("UNDEF", dirmode_all, handle_undef_directive);
  addconditional("IF", dirmode_all, handle_if_directive);
  addconditional("IFDEF", dirmode_all, handle_ifdef_directive);
  addconditional("IFNDEF", dirmode_all, handle_ifndef_directive);
  addconditional("ELSE", dirmode_all, handle_else_directive);
  addconditional("ELSEIF", dirmode_all, handle_elseif_directive);
  addconditional("ENDIF", dirmode_all, handle_endif_directive);

  adddirective("INCLUDE", dirmode_nonmac, handle_include_directive);
  adddirective("LIBPREFIX", dirmode_nonmac, handle_libprefix_directive);
  adddirective("LIBSUFFIX", dirmode_nonmac, handle_libsuffix_directive);
  adddirective("EXTENSION", dirmode_nonmac, handle_extension_directive);
  addconditional("IFEND", dirmode_nonmac, handle_endif_directive);
  addconditional("IFOPT", dirmode_nonmac, handle_ifopt_directive);

  // MACPAS has its own names for the same conditional handlers. Conditionals must go through
  // addconditional: in rejected text handleconditional looks just for items marked so, and an
  // unmarked $ENDC would be passed over.
  adddirective("SETC", dirmode_mac, handle_setc_directive);
  adddirective("DEFINEC", dirmode_mac, handle_definec_directive);
  adddirective("UNDEFC", dirmode_mac, handle_undef_directive);
  addconditional("IFC", dirmode_mac, handle_if_directive);
  addconditional("ELSEC", dirmode_mac, handle_else_directive);
  addconditional("ELIFC", dirmode_mac, handle_elseif_directive);
  addconditional("ENDC", dirmode_mac, handle_endif_directive);
}

void donescanner() {
  scannerstate = {};
  free_replayed_msgstates();
}

}  // namespace zrk
