// The scanner of one module: the stack of input files, the token reader,
// recording and replay of token streams, conditional compilation with its
// compile-time expressions, and the dispatch of compiler directives with
// the directives the scanner handles itself (include, macros, output names
// and the conditionals).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/constexp.h"
#include "core/finput.h"
#include "core/globals.h"
#include "core/globtype.h"
#include "core/widestr.h"
#include "scanner/tokens.h"

namespace zrk {

class tdef;
class tsym;
class TSymtable;
struct tmessagestaterecord;

// ---------------------------------------------------------------------------
// Directive registry.

using tdirectiveproc = void (*)();

enum tdirectivemode : uint8_t { dirmode_all = 0, dirmode_nonmac = 1, dirmode_mac = 2 };

// A named directive with its handler, owned by its directive table.
class tdirectiveitem : public TJXHashObject {
 public:
  tdirectiveitem(TJXHashObjectList* list, std::string_view name, tdirectiveproc proc);
  static tdirectiveitem* createcond(TJXHashObjectList* list, std::string_view name, tdirectiveproc proc);

  bool is_conditional = false;
  tdirectiveproc handler = nullptr;
};

void adddirective(const std::string& name, tdirectivemode mode, tdirectiveproc proc);
void addconditional(const std::string& name, tdirectivemode mode, tdirectiveproc proc);

// Resets the scanner's state and sets up the wide pattern and both
// directive tables with the directives of the scanner itself; donescanner
// frees them.
void initscanner();
void donescanner();

// Unit initialisation: the definitions of compile-time expression values,
// and the hooks of the module records and the symbol layer.
void scanner_initialization();
// Installs the scanner's hooks: the hand-over of the scanner when the
// current module changes, and the rule that uses of symbols are not
// counted while a preprocessor condition is evaluated.
void installscannerhooks();
void scanner_finalization();

// ---------------------------------------------------------------------------
// Current token.

enum tcommentstyle : uint8_t { comment_none = 0, comment_tp = 1, comment_oldtp = 2, comment_delphi = 3 };

class tscannerfile;

// The token just read with the current character; a nested compilation
// saves and restores it whole.
struct ttokenstate {
  ttoken token = tok_none;
  // Keyword of a word even when inactive; tok_id / tok_noid otherwise.
  ttoken idtoken = tok_none;
  std::string pattern;     // upper-case word, number text, or the one character
  std::string orgpattern;  // the word as written
  char c = 0;              // current character: 26 end of input, 0 end of a buffer
};

// The scanner's state of a run; initscanner resets it by assigning a fresh
// record.
struct tscannerstate {
  ttokenstate current;
  std::string cstringpattern;    // bytes of a string literal
  pcompilerwidestring patternw;  // units of a wide string literal
  tcommentstyle current_commentstyle = comment_none;
  tscannerfile* current_scanner = nullptr;
  // Directives of every mode but MACPAS, and those of MACPAS.
  std::unique_ptr<TJXHashObjectList> directive_table;
  std::unique_ptr<TJXHashObjectList> mac_directive_table;
};

extern tscannerstate scannerstate;

inline ttoken& token = scannerstate.current.token;
inline ttoken& idtoken = scannerstate.current.idtoken;
inline std::string& pattern = scannerstate.current.pattern;
inline std::string& orgpattern = scannerstate.current.orgpattern;
inline char& c = scannerstate.current.c;
inline std::string& cstringpattern = scannerstate.cstringpattern;
inline pcompilerwidestring& patternw = scannerstate.patternw;
inline tcommentstyle& current_commentstyle = scannerstate.current_commentstyle;
inline tscannerfile*& current_scanner = scannerstate.current_scanner;
inline std::unique_ptr<TJXHashObjectList>& directive_table = scannerstate.directive_table;
inline std::unique_ptr<TJXHashObjectList>& mac_directive_table = scannerstate.mac_directive_table;

// ---------------------------------------------------------------------------
// Conditional compilation.

enum tpreprocstacktype : uint8_t { pp_ifdef = 0, pp_ifndef, pp_if, pp_ifopt, pp_else, pp_elseif };
extern const std::array<const char*, 6> preproc_kind_names;

// One open conditional; next is the enclosing one.
struct tpreprocstack {
  tpreprocstacktype typ = pp_ifdef;
  bool accept = false;
  std::unique_ptr<tpreprocstack> next;
  std::string name;  // at most 127 characters
  int32_t line_nb = 0;
  int32_t fileindex = 0;
};

// Reads the argument of a conditional directive, gives its text, returns
// the condition.
using tcompile_time_predicate = bool (*)(std::string& valuedescr);

// ---------------------------------------------------------------------------
// Recording and replay.

// State of the enclosing replay, saved when a replay starts.
struct treplaystack {
  ttoken saved_token = tok_none;
  ttoken saved_idtoken = tok_none;
  std::string saved_orgpattern;
  std::string saved_pattern;
  std::string saved_cstringpattern;
  tcompilerwidestring saved_patternw;
  tsettings saved_settings;
  tdynamicarray* saved_buffer = nullptr;
  bool saved_swap = false;
  char saved_c = 0;  // the current character, read on after the replay
  std::unique_ptr<treplaystack> next;
};

// Kinds of the state records of a recorded token stream.
enum tspecialgenerictoken : uint8_t {
  ST_LOADSETTINGS = 0,
  ST_LINE = 1,
  ST_COLUMN = 2,
  ST_FILEINDEX = 3,
  ST_LOADMESSAGES = 4
};

// Size of the settings block of a recorded token stream.
constexpr int64_t tokensettings_blocksize = 105;

// ---------------------------------------------------------------------------
// Compile-time expression values.

// Constant kinds of expression values (the constant-symbol kinds).
enum texprkind : uint8_t {
  ek_none = 0,  // an error value
  ek_ord = 1,
  ek_str = 2,
  ek_real = 3,
  ek_set = 4,
  ek_ptr = 5,
  ek_nil = 6,
  ek_resstr = 7,
  ek_widestr = 8,
  ek_guid = 9
};

using texprset = std::array<uint8_t, 32>;

class texprvalue {
 public:
  static std::unique_ptr<texprvalue> create_error();
  static std::unique_ptr<texprvalue> create_ord(const Tconstexprint& v);
  static std::unique_ptr<texprvalue> create_int(int64_t i);
  static std::unique_ptr<texprvalue> create_uint(uint64_t u);
  static std::unique_ptr<texprvalue> create_bool(bool b);
  static std::unique_ptr<texprvalue> create_str(const std::string& s);
  static std::unique_ptr<texprvalue> create_set(const texprset& s);
  static std::unique_ptr<texprvalue> create_real(double d);
  // A number with the prefixes of the token reader, else a real; nullptr.
  static std::unique_ptr<texprvalue> try_parse_number(const std::string& s);
  static std::unique_ptr<texprvalue> try_parse_real(const std::string& s);

  // self op v; v is not used for NOT.
  std::unique_ptr<texprvalue> evaluate(const texprvalue* v, ttoken op) const;
  // Error 02072 with the expected kind, the value's type name and the place.
  void error(const std::string& expected, const std::string& place) const;
  bool isboolean() const;
  bool isint() const;
  bool asbool() const;
  int32_t asint() const;
  int64_t asint64() const;
  std::string asstr() const;

  texprkind expr_kind = ek_none;
  Tconstexprint ordvalue;
  std::string strvalue;  // strings and resource strings
  double realvalue = 0.0;
  texprset setvalue{};
  tcompilerwidestring widestrvalue;
  std::array<uint8_t, 16> guidvalue{};
  std::array<uint8_t, 16> rawvalue{};  // other kinds
  tdef* expr_def = nullptr;
};

// The definitions of expression values (not registered in a table).
extern tdef* expr_sint_def;
extern tdef* expr_uint_def;
extern tdef* expr_bool_def;
extern tdef* expr_str_def;
extern tdef* expr_set_def;
extern tdef* expr_real_def;

bool if_expression_pred(std::string& valuedescr);

// Whether the include file path + name exists along the include search
// order (the including file's directory first); the full name in foundfile.
bool find_include_file(const std::string& includer_dir, const std::string& path, const std::string& name,
                       std::string& foundfile);

// The name as written of the routine being compiled ({$I %CURRENTROUTINE%});
// bound by the parser, empty by default.
extern std::string (*current_routine_name)();

// What a compile-time expression asks of a symbol of the source: the
// value of a constant, the size of a type or variable, the high bound of
// an ordinal, array or string type or variable.
enum tpreprocquery : uint8_t { ppq_value = 0, ppq_sizeof, ppq_high };
// The parser's answer, nullptr when the symbol has none; bound by the
// parser, no answers by default.
extern std::unique_ptr<texprvalue> (*preproc_symbol_value)(tpreprocquery query, tsym* sym);

// ---------------------------------------------------------------------------
// The scanner.

class tscannerfile : public TObject {
 public:
  // Limits of nested macro expansion: expansions entered while the first
  // token of an enclosing expansion is read, and macro texts open on the
  // input stack at any one time.
  static constexpr int32_t max_macro_depth = 16;
  static constexpr int32_t max_macro_files = 256;
  // Limit of the text one word of a source file expands to, the texts of
  // all expansions made while it is read counted together.
  static constexpr int64_t max_expansion_text = int64_t{1} << 20;
  static constexpr int32_t max_include_depth = 16;
  static constexpr int32_t macro_buffer_size = 16384;

  tscannerfile(const std::string& fn, bool is_macro = false);
  ~tscannerfile() override;
  tscannerfile(const tscannerfile&) = delete;
  tscannerfile& operator=(const tscannerfile&) = delete;

  // Input-file stack.
  void firstfile();
  bool openinputfile();
  void closeinputfile();
  void tempcloseinputfile();
  bool tempopeninputfile();
  void saveinputfile();
  void restoreinputfile();
  // Pushes f on the input stack; the scanner or the module's file list
  // must own it (see adopt_file).
  void addfile(tinputfile* f);
  bool nextfile();
  void reload();
  // Inline everywhere: the token reader calls it for most characters.
  [[gnu::always_inline]] void readchar() {
    if (buf_cursor == nullptr) {
      c = 26;
      return;
    }
    c = *buf_cursor;
    if (c == 0)
      reload();
    else
      ++buf_cursor;
  }
  // Steps buf_cursor (not nil) over the blanks it points at; the cursor is
  // stored once, not at every blank.
  void skip_blank_run() {
    char* p = buf_cursor;
    while (*p == ' ') ++p;
    buf_cursor = p;
  }
  // Reads on past ch when it is the current character.
  bool accept_char(char ch) {
    if (c != ch) return false;
    readchar();
    return true;
  }
  char asmgetchar();
  void substitutemacro(const std::string& macname, const char* text, int32_t len, int32_t line,
                       int32_t fileindex);
  void linebreak();
  void do_gettokenpos(int32_t& pos, tfileposinfo& filepos);
  void gettokenpos();
  // The position of the token starting at c; the end of the main file
  // once that is closed.
  void take_token_position();
  void cachenexttokenpos();
  void setnexttoken();
  void savetokenpos();
  void restoretokenpos();
  [[noreturn]] void end_of_file();
  // At character 26 inside a comment, a string or a directive: reload, the
  // end of the main file being fatal there.
  void reload_or_end_of_file() {
    reload();
    if (c == 26 && cur_file->next == nullptr) end_of_file();
  }
  [[noreturn]] void illegal_char(char ch);

  // Token reader.
  void readtoken(bool allowrecord);
  void skipspace();
  // An identifier into orgpattern and, upper-case, pattern; returns the
  // hash of pattern (JXHash).
  uint32_t readstring();
  std::string readid();
  void readnumber();
  int32_t readval();
  // A number of up to 64 bits; false (v unchanged) when the text is no
  // number or does not fit.
  bool readvalqword(uint64_t& v);
  std::string readquotedstring();
  std::string readcomment(bool include_braces = false);
  char readstate();
  char readoptionalstate(char default_state);
  char readstatedefault();
  // The state of a switch directive: its character, or after a blank a word
  // (ON and OFF as + and -, with allowdefault DEFAULT as *); default_state
  // (0 for none) when the directive ends there (* or }).
  char read_state_or_word(bool allowdefault, char default_state);
  void skipcomment(bool read_first_char);
  void skipoldtpcomment(bool read_first_char);
  void skipdelphicomment();
  void inc_comment_level();
  void dec_comment_level();

  // Recording and replay.
  void startrecordtokens(tdynamicarray* buf);
  void stoprecordtokens();
  bool is_recording_tokens() const { return record_buffer != nullptr; }
  void recordtoken();
  void startreplaytokens(tdynamicarray* buf, bool swap);
  void replaytoken();
  int32_t replay_stack_depth() const;
  void popreplaystack();
  void writetoken(ttoken t);
  void tokenwritesizeint(int64_t v);
  void tokenwritelongint(int32_t v);
  void tokenwriteshortint(int8_t v);
  void tokenwriteword(uint16_t v);
  void tokenwriteenum(uint32_t value, int32_t size);
  void tokenwriteset(const uint8_t* value, int32_t size);
  int64_t tokenreadsizeint();
  int32_t tokenreadlongint();
  uint32_t tokenreadlongword();
  uint16_t tokenreadword();
  int8_t tokenreadshortint();
  uint8_t tokenreadbyte();
  uint32_t tokenreadenum(int32_t size);
  void tokenreadset(uint8_t* value, int32_t size);
  void tokenwritesettings(const tsettings& settings, int64_t& size);
  void tokenreadsettings(tsettings& settings, int64_t expected_size);

  // Conditional compilation.
  void ifpreprocstack(tpreprocstacktype typ, tcompile_time_predicate pred, int32_t msgnr);
  void elsepreprocstack();
  void elseifpreprocstack(tcompile_time_predicate pred);
  void poppreprocstack();
  void checkpreprocstack();
  void handleconditional(tdirectiveitem* p);
  void skipuntildirective();
  void handledirectives();

  // Compile-time expressions.
  void readpreproc();
  void preproc_consume(ttoken t);
  std::unique_ptr<texprvalue> parse_compile_time_expr();
  // Parses an expression; an integer value goes to value (true), anything
  // else is error 02072 with the place (false).
  bool readpreprocint(int64_t& value, const std::string& place);

  // The files the scanner owns: files not registered in a module's file
  // list (macro texts, and every file while no module is current).
  tinputfile* adopt_file(std::unique_ptr<tinputfile> f, bool register_in_module);

  tinputfile* cur_file = nullptr;
  int32_t include_depth = 0;
  char* buf_begin = nullptr;
  char* buf_cursor = nullptr;
  int32_t buf_filepos = 0;
  int32_t line_number = 0;
  int32_t line_startpos = 0;
  int32_t token_startpos = 0;
  int32_t next_startpos = 0;
  ttoken prev_token = tok_none;
  ttoken cached_token = tok_none;
  struct {
    int32_t token_startpos = 0;
    tfileposinfo filepos;
    tfileposinfo tokenpos;
  } saved_positions;
  // The positions of the current token while another module's scanner is
  // current (kept when the scanner is switched away from).
  struct {
    bool valid = false;
    tfileposinfo filepos;
    tfileposinfo tokenpos;
  } switched_positions;
  tdynamicarray* replay_buffer = nullptr;
  tdynamicarray* record_buffer = nullptr;
  tsettings recorded_settings;
  tmessagestaterecord* recorded_msgstates = nullptr;
  struct {
    int32_t line = 0;
    uint16_t column = 0;
    uint16_t fileindex = 0;
  } recorded_pos;
  tfileposinfo next_tokenpos;
  int32_t comment_depth = 0;
  int32_t macro_depth = 0;
  std::unique_ptr<TJXHashList> ignored_directives;
  std::unique_ptr<tpreprocstack> preproc_stack;
  std::unique_ptr<treplaystack> replay_stack;
  std::string preproc_text;
  ttoken preproc_tok = tok_none;
  bool in_compile_time_expr = false;
  bool replay_swap = false;
  // The end of a (*$...*) comment was read by the expression reader.
  bool preproc_ended = false;
  // Write the recorded stream in the other byte order, as a host of that
  // order would (streams of either order can then be made on any host).
  bool record_swap = false;
  // Macro texts on the input stack (substitutemacro), and whether the main
  // file has been read to its end and closed.
  int32_t macro_files_open = 0;
  // The text of the expansions of the source word last expanded.
  int64_t expansion_text = 0;
  bool main_file_ended = false;
  // Position of the end of the main file.
  int32_t eof_startpos = 0;
  tfileposinfo eof_tokenpos;

 private:
  struct tliteral;

  // The token reader: read_next_token dispatches on the first character of
  // the token to the reader of its kind.  It returns false after a (* *) or
  // // comment, which ends the reading before a token is found.
  [[gnu::always_inline]] inline bool read_next_token();
  void skip_to_token();        // blanks, line breaks and brace comments
  // Identifier or keyword, expanded when a macro; its own frame keeps the
  // dispatcher's small.
  [[gnu::noinline]] void read_word();
  // A word that lies whole in the buffer, read as readstring does; false
  // (nothing read) when it may go on past the buffer's end.
  [[gnu::always_inline]] inline bool read_buffered_word(uint32_t& hash);
  uint32_t read_unbuffered_word();  // readstring's path for all other words
  void expand_macro(int32_t level);
  void read_decimal_number();  // 12, 1.5, 1e5; 1..9 and 1.) read ahead
  bool read_additive_operator();  // + - += -=
  bool read_fraction();        // after the point; false when it starts another token
  void read_exponent();
  void read_digits();
  // The characters of the class from c on, when they lie whole in the
  // buffer, c read from it, and are at most maxlen: their text, read past.
  // Else empty, and nothing is read.
  template <class InClass>
  std::string_view take_buffered_run(InClass in_class, size_t maxlen);
  // The digits of the class from c on to pattern (as far as it holds them).
  template <class InClass>
  void read_digit_run(InClass in_class);
  void read_prefixed_number();  // $1F, %101
  void read_ampersand();        // &17, &word, or the MACPAS operator
  void read_caret();            // pointer sign or a control character
  void read_string_literal();   // from a quote or a number sign
  void read_literal_parts(tliteral& lit);
  void read_char_code(tliteral& lit);     // #65, #$41
  void read_quoted_part(tliteral& lit);   // 'text'
  // In a quoted string: whether c is one of its characters (a doubled quote
  // stands for one, of which c is the second), reloading at the end of a
  // buffer; false after the closing quote.  A line end in it is fatal.
  bool next_quoted_char();
  void read_utf8_char(tliteral& lit);     // a character of a UTF-8 source
  void read_control_char(tliteral& lit);  // ^M
  void read_control_char_after_caret(tliteral& lit);
  bool read_punctuation();  // operators and punctuation, (* and // comments
  // The two-character token two (read) when c is its second character.
  bool take_second(char second, ttoken two);
  void substitute_text(const std::string& macname, const char* text, int32_t len, int32_t line,
                       int32_t fileindex, int32_t level);
  void abandon_macro_expansions();
  // The source file under the macro texts on top of the input stack, which
  // stay open while they are read, is closed while the scanner is
  // suspended; leaving the texts reopens it.
  void close_file_under_macros();
  void release_file(tinputfile* f);
  // Nesting level of the expansion whose text f is: 0 for a source file,
  // else one more than the level of the text its name was read from.
  int32_t expansion_level(const tinputfile* f) const;

  struct towned_file {
    std::unique_ptr<tinputfile> file;
    int32_t expansion_level = 0;
  };
  std::vector<towned_file> owned_files_;
};

// Frees the message-state lists that replayed token streams installed.
void free_replayed_msgstates();

}  // namespace zrk
