/*
 * Turns the command line, environment variables and configuration files into the compiler's global
 * settings. read_arguments() drives it: it creates the option object, reads the arguments once for
 * the options that must be known early, defines the symbols of target and version, reads the
 * configuration file, then reads the arguments again in full. Option words from these sources end
 * in TOption::interpret_option(), which picks a handler by the option's letter. The later steps
 * derive search paths, assembler, linking and macros from the collected values, so their order
 * matters. stop_options() leaves by exception, after help or information output too.
 */
#include "core/options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "asmout/rabase.h"
#include "core/cfileutl.h"
#include "core/cmsgs.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/version.h"
#include "core/widestr.h"
#include "scanner/switches.h"
#include "symbols/symtable.h"

namespace zrk {

// Factory that read_arguments() calls for the option object. Assigning another one lets a class
// derived from TOption take part in the reading.
TOptionClass coption = [] { return std::make_unique<TOption>(); };
std::unique_ptr<TOption> current_option;

// First the name to look for, which a command string can replace in square brackets; once
// read_configuration_file() has found the file, the path it was found under.
std::string config_name = "zrk.cfg";
bool read_configfile = false;
bool disable_configfile = false;
std::string source_param;
std::string install_dir;

// Both sets stay empty until read_arguments() fills them as its last step.
tproccalloptions clearstack_pocalls;
tproccalloptions cdecl_pocalls;

namespace {

// Nesting limit of configuration, response and included files, and of the
// conditionals within one file.
constexpr int32_t max_file_level = 15;
// Deepest conditional nesting in one file. cfg_reader::skip has one element more, since index 0 is
// the state outside any conditional.
constexpr int max_cfg_level = 15;

// Accepts ASCII letters, digits and the underscore, with no digit in front; an empty text is no
// identifier. interpret_define() uses it to check the names of -d and -u.
bool is_identifier(const std::string& s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// Pending output is flushed first, so that this line comes after the messages issued before it.
void write_stdout_line(const std::string& s) {
  flushoutput();
  writeconsole(stdout, s + "\n");
  flushconsole(stdout);
}

// Walks the lines of a raw message text.
template <class F>
void for_each_msgline(const std::string& text, F&& f) {
  // getmsgline() moves p on to the next line and leaves it null after the last. When f returns
  // false the walk ends early, which is how Q leaves the help pages.
  const char* p = text.c_str();
  while (p != nullptr) {
    if (!f(getmsgline(p))) break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The option object.

TOption::TOption() = default;
TOption::~TOption() = default;

// Does not return: the exception unwinds through the readers, up to and out of read_arguments().
// Callers rely on this and put no return or break behind the call.
[[noreturn]] void stop_options(int) { throw ECompilerAbortSilent(); }

// Reads an optional sign behind position pos and returns true when it is a minus. The sign is
// removed from opts, so that a caller walking through several letters does not meet it again. For
// -B- the caller passes "-" and pos -1: index 0 holds the minus, the result is true and do_build
// becomes false. With nothing behind pos the result is false, which leaves the option switched on.
bool TOption::unsetbool(std::string& opts, int pos, const std::string& fullpara, bool requirebool) {
  const size_t next = static_cast<size_t>(pos + 1);
  if (next >= opts.size()) return false;
  const char c = opts[next];
  if (c == '+' || c == '-') {
    opts.erase(next, 1);
    return c == '-';
  }
  // Some other character follows: an error if the option takes nothing but a sign, otherwise it is
  // left in opts for the caller.
  if (requirebool) illegalpara(fullpara);
  return false;
}

// Does not return, since it ends in stop_options(). Handlers use it as the last step of a check
// and then go on as if the value were good.
void TOption::illegalpara(const std::string& opt) {
  message1(option_e_illegalparameter, opt);
  message(option_h_writeshelppages);
  stop_options(1);
}

void TOption::unsupportedpara(const std::string& opt) {
  message1(option_f_optionnotnotyetsupported, opt);
  stop_options(1);
}

// Unlike the two methods above, this one returns, and reading goes on with the next option.
void TOption::ignoredpara(const std::string& opt) {
  message1(option_w_optionignoredcurrent, opt);
}

// ---------------------------------------------------------------------------
// Readers of words.

void TOption::handle_word(const std::string& word) {
  if (word.empty()) return;
  if (word[0] == '@') {
    // The first pass passes over response files and environment variables. Their options are read
    // once, in the second pass, so a target or define in them comes too late for the configuration
    // file.
    if (!in_firstpass) {
      message1(option_t_readingfurtheroptions, word.substr(1));
      interpret_file(word.substr(1));
    }
    return;
  }
  if (word[0] == '!') {
    if (!in_firstpass) {
      message1(option_t_readingfurtheroptions, "(env) " + word.substr(1));
      interpret_envvar(word.substr(1));
    }
    return;
  }
  // Words given directly count as command-line parameters. Those from a response file go through
  // interpret_file() and do not, which decides, for example, which include path list -I extends.
  interpret_option(word, true);
}

void TOption::read_parameters() {
  for (int i = 1; i <= paramcount(); ++i) handle_word(paramstr(i));
}

// Splits a command string at blanks and hands the words to handle_word(). It works on its own
// copy, cutting each word off the front.
void TOption::parsecmd(std::string cmd) {
  while (!cmd.empty()) {
    size_t start = cmd.find_first_not_of(' ');
    if (start == std::string::npos) break;
    cmd.erase(0, start);
    size_t blank = cmd.find(' ');
    std::string word = cmd.substr(0, blank);
    // The blank goes with the word; without a blank the word was the last one and the whole rest
    // is erased.
    cmd.erase(0, blank == std::string::npos ? std::string::npos : blank + 1);
    if (!word.empty() && word[0] == '"') {
      word.erase(0, 1);
      size_t quote = cmd.find('"');
      if (quote != std::string::npos) {
        // The word was cut at the first blank inside the quotes, so the part up to the closing
        // quote is added again with that blank. From "-Fumy dir" the first cut leaves -Fumy, and
        // adding the rest gives -Fumy dir as one word.
        word += ' ' + cmd.substr(0, quote);
        cmd.erase(0, quote + 1);
      }
    }
    handle_word(word);
  }
}

// Takes options from an environment variable, split at blanks, tabs and carriage returns. The
// words go straight to interpret_option() and not through handle_word(), so one that begins with @
// is refused as a nested response file.
void TOption::interpret_envvar(const std::string& envname) {
  message1(option_t_readingoptions, envname);
  const char* value = getenvpchar(envname);
  if (value == nullptr) {
    message1(option_n_nooptioninsideconfigfile, "(env) " + envname);
    return;
  }
  // The text is copied before the variable's buffer is given back; the loop below must not use
  // value any more.
  const std::string text = value;
  freeenvpchar(value);
  auto blank = [](char c) { return c == '\t' || c == '\r' || c == ' '; };
  size_t i = 0;
  while (true) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    // A quote counts only at the start of a word and ends at the next quote of the same kind, so
    // '-Fumy dir' is one word. Without a closing quote the word runs to the end of the text.
    bool quoted = text[i] == '"' || text[i] == '\'';
    char quote = text[i];
    if (quoted) {
      start = ++i;
      while (i < text.size() && text[i] != quote) ++i;
    } else {
      while (i < text.size() && !blank(text[i])) ++i;
    }
    interpret_option(cut255(text.substr(start, i - start)), true);
    // Steps over the closing quote or the blank that ended the word. At the end of the text there
    // is nothing to step over.
    if (i < text.size() && (quoted ? text[i] == quote : blank(text[i]))) ++i;
  }
}

// ---------------------------------------------------------------------------
// Configuration and response files.

std::string get_name(std::string& s) {
  // Cuts the leading run of letters, digits, underscores and minus signs off s and returns it.
  // From "IFDEF CPU64" it returns IFDEF and leaves " CPU64" in s, with the blank still in front.
  // If s begins with another character, the result is empty and s stays as it was.
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    bool namechar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
    if (!namechar) break;
    ++i;
  }
  std::string name = s.substr(0, i);
  s.erase(0, i);
  return name;
}

// Trims blanks, tabs and commas at both ends; those inside the text stay. A text of separators
// alone becomes empty.
void remove_sep(std::string& s) {
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  size_t b = 0;
  while (b < s.size() && sep(s[b])) ++b;
  size_t e = s.size();
  while (e > b && sep(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

// Looks for the configuration file and puts the first hit into foundfile, which stays untouched
// when nothing is found. The order is the name as given, then the name with a dot in front in the
// home directory, then the configuration directory, then /etc.
bool check_configfile(const std::string& name, std::string& foundfile) {
  std::string configpath;
  if (const char* env = getenvpchar("QMC_CONFIG_PATH")) configpath = fixpath(env, false);
  // Without a usable QMC_CONFIG_PATH the configuration directory is the etc folder next to the one
  // that holds the executable.
  if (configpath.empty()) configpath = fixpath(expandfilename(exepath + "../etc/"), false);
  if (fileexists(name, false)) {
    foundfile = name;
    return true;
  }
  auto tryname = [&](const std::string& candidate) {
    comment(level_tried, "Configfile search: " + candidate);
    if (!fileexists(candidate, false)) return false;
    foundfile = candidate;
    return true;
  };
  if (const char* home = getenvpchar("HOME")) {
    if (tryname(fixpath(home, false) + "." + name)) return true;
  }
  if (tryname(configpath + name)) return true;
  return tryname("/etc/" + name);
}

namespace {

// One configuration or response file while it is read: its conditional
// state and line count.  An included file has a state of its own.
struct cfg_reader {
  // The reader refers to the option object and the file name without owning them, so both must
  // outlive it; it lives inside one interpret_file() call.
  TOption& o;
  const std::string& filename;
  // skip[n] tells whether lines at nesting depth n are passed over. It includes the state of the
  // enclosing levels, so testing skip[level] is enough.
  bool skip[max_cfg_level + 1] = {};
  int level = 0;
  int32_t line = 0;
  // Decides which closing message interpret_file() gives: the end of the file, or that it held no
  // option.
  bool option_read = false;

  [[noreturn]] void stop_at_line(int32_t nr) const {
    message2(nr, filename, tostr(line));
    stop_options(1);
  }
};

// The argument of a directive: the first name of what follows it.
std::string directive_argument(std::string rest) {
  // The separators go first, because get_name() stops at once at a leading blank: " CPU64" would
  // give an empty name.
  remove_sep(rest);
  return get_name(rest);
}

// The text of a directive: what follows it but the separating blank, with
// the replacement variables expanded.
std::string directive_text(const std::string& rest) {
  // Exactly one character is dropped, so " other.cfg" becomes other.cfg, and further leading
  // blanks would stay in the text.
  std::string t = rest.empty() ? std::string() : rest.substr(1);
  defaultreplacements(t);
  return t;
}

void cfg_section(cfg_reader& r, const std::string& rest) {
  if (r.level != 0) return;
  const std::string a = upper(directive_argument(rest));
  r.skip[0] = !defined_macro(a) || a == "COMMON";
}

// #IFDEF (wanted true) and #IFNDEF (wanted false).
void cfg_ifdef_test(cfg_reader& r, const std::string& rest, bool wanted) {
  // Checked before the level is raised: level 15 is the last valid index of skip, and a sixteenth
  // nested conditional stops the run with the file and line.
  if (r.level >= max_cfg_level) r.stop_at_line(option_f_optionsfilelinetoomanyif);
  ++r.level;
  const bool defined = defined_macro(upper(directive_argument(rest)));
  // A conditional inside a skipped part is skipped whatever its own test says. Otherwise the lines
  // are skipped when the test differs from what was wanted, as with #IFDEF of an undefined name.
  r.skip[r.level] = r.skip[r.level - 1] || defined != wanted;
}

void cfg_ifdef(cfg_reader& r, const std::string& rest) { cfg_ifdef_test(r, rest, true); }
void cfg_ifndef(cfg_reader& r, const std::string& rest) { cfg_ifdef_test(r, rest, false); }

void cfg_else(cfg_reader& r, const std::string&) {
  if (r.level == 0) r.stop_at_line(option_f_optionsfilelineelse);
  // Turns the state of this level round, but only if the enclosing level is active. After a failed
  // #IFDEF in an active part skip goes from true to false, so the lines behind #ELSE are read.
  r.skip[r.level] = r.skip[r.level - 1] || !r.skip[r.level];
}

// Closes the innermost conditional and falls back to the state of the level around it, which has
// stayed in skip. An #ENDIF without an open conditional stops the run.
void cfg_endif(cfg_reader& r, const std::string&) {
  if (r.level == 0) r.stop_at_line(option_f_optionsfileline);
  r.skip[r.level] = false;
  --r.level;
}

void cfg_define(cfg_reader&, const std::string& rest) {
  const std::string a = directive_argument(rest);
  // A directive without a name is passed over silently, here and in #UNDEF.
  if (!a.empty()) def_system_macro(a);
}

void cfg_undef(cfg_reader&, const std::string& rest) {
  const std::string a = directive_argument(rest);
  if (!a.empty()) undef_system_macro(a);
}

void cfg_write(cfg_reader&, const std::string& rest) { write_stdout_line(directive_text(rest)); }
// The included file gets its own cfg_reader in a nested interpret_file() call, so its conditionals
// must be closed within it and cannot close those of this file.
void cfg_include(cfg_reader& r, const std::string& rest) { r.o.interpret_file(directive_text(rest)); }
void cfg_cfgdir(cfg_reader& r, const std::string& rest) {
  r.o.config_include_path.addpath(directive_text(rest), false);
}

struct cfg_directive {
  std::string_view name;
  // Conditionals are followed in skipped parts too; the others count as an
  // option read.
  bool conditional;
  void (*handle)(cfg_reader& r, const std::string& rest);
};

// The names are compared with the upper-case form of the word in the file, so they must be written
// in capitals here.
constexpr cfg_directive cfg_directives[] = {
    {"SECTION", true, cfg_section}, {"IFDEF", true, cfg_ifdef},       {"IFNDEF", true, cfg_ifndef},
    {"ELSE", true, cfg_else},       {"ENDIF", true, cfg_endif},       {"DEFINE", false, cfg_define},
    {"UNDEF", false, cfg_undef},    {"WRITE", false, cfg_write},      {"INCLUDE", false, cfg_include},
    {"CFGDIR", false, cfg_cfgdir},
};

// A line beginning with "#"; unknown directives are ignored.
void cfg_directive_line(cfg_reader& r, const std::string& s) {
  message1(option_d_interpretingfileoption, s);
  std::string rest = s.substr(1);
  const std::string name = upper(get_name(rest));
  for (const cfg_directive& d : cfg_directives) {
    if (d.name != name) continue;
    // Conditionals run in skipped parts too, since otherwise the #ENDIF of a nested block would be
    // taken for that of the outer one.
    if (d.conditional || !r.skip[r.level]) {
      d.handle(r, rest);
      if (!d.conditional) r.option_read = true;
    }
    return;
  }
}

// Handles one line: empty lines and those beginning with a semicolon are comments, # starts a
// directive and - an option. Anything else gives an error message, and reading goes on with the
// next line.
void cfg_line(cfg_reader& r, std::string s) {
  remove_sep(s);
  if (s.empty() || s[0] == ';') return;
  if (s[0] == '#') {
    cfg_directive_line(r, s);
  } else if (s[0] == '-' || s[0] == '@') {
    // The false marks the option as one from a file. A line beginning with @ also goes this way
    // and is refused in is_option_for_pass() with the message on nested response files.
    if (!r.skip[r.level]) r.o.interpret_option(s, false);
    r.option_read = true;
  } else {
    message1(option_e_illegalparameter, s);
  }
}

void cfg_lines(cfg_reader& r, std::istream& f) {
  std::string s;
  for (;;) {
    const tlineresult got = read_text_line(f, s);
    if (got == tlineresult::end) return;
    // Counted before the line is judged, so the messages number the lines from 1.
    ++r.line;
    if (got == tlineresult::too_long) {
      message3(option_f_optionsfilelinetoolong, r.filename, tostr(r.line), tostr(max_text_line));
      stop_options(1);
    }
    cfg_line(r, s);
  }
}

// Opens a configuration or response file, found in the configuration
// include path or else taken from the current directory.
void open_options_file(const TOption& o, const std::string& filename, std::ifstream& f) {
  std::string path;
  if (!o.config_include_path.findfile(filename, true, path)) path = expandfilename(filename);
  // A directory is turned away by name before the open, with a message of its own.
  if (pathexists(path, false)) {
    message1(option_f_configfiledirectory, filename);
    stop_options(1);
  }
  message1(option_t_readingoptionsfile, filename);
  f.open(path, std::ios::in | std::ios::binary);
  if (!f.is_open()) {
    message1(option_f_unableopenfile, filename);
    stop_options(1);
  }
}

}  // namespace

// Reads one configuration or response file to its end. It is entered again for each #INCLUDE, and
// file_level counts the files open at the same time.
void TOption::interpret_file(const std::string& filename) {
  ++file_level;
  // This also ends a file that includes itself: the sixteenth open file stops the run.
  if (file_level > max_file_level) {
    message(option_f_toomanyconfigfilesnested);
    stop_options(1);
  }
  std::ifstream f;
  open_options_file(*this, filename, f);
  message1(option_h_startreadingconfigfile, filename);
  cfg_reader r{*this, filename};
  cfg_lines(r, f);
  // A conditional still open at the end of the file is an error, even if its lines were all read.
  if (r.level > 0) {
    message(option_f_openconditionalend);
    stop_options(1);
  }
  if (r.option_read)
    message1(option_h_endreadingconfigfile, filename);
  else
    message1(option_n_nooptioninsideconfigfile, filename);
  --file_level;
}

// ---------------------------------------------------------------------------
// The interpreter: dispatch and general options.

namespace {

// The options the first pass reads: one-letter ones, and a few with a
// two-letter prefix and a value.
bool is_firstpass_option(const std::string& opt) {
  // The second character decides, so -Tandroid, -dDEBUG and -vw are taken in the first pass, while
  // -O2 waits for the second.
  if (opt.size() >= 2 && opt[0] == '-' && std::string_view("TUXdilnuv").find(opt[1]) != std::string_view::npos)
    return true;
  // At least one character must follow the three-letter prefixes below, so -Fe alone is not taken
  // in the first pass.
  if (opt.size() <= 3) return false;
  for (std::string_view prefix : {"-Fe", "-Cp", "-Wm", "-Wp"})
    if (opt.starts_with(prefix)) return true;
  return false;
}

// A word that is no option names the source file; the last one wins.
void take_source_file(const std::string& word) {
  if (!source_param.empty()) message2(option_w_onlyonesourcefile, source_param, word);
  source_param = cut255(word);
  message1(option_d_foundsourcefilename, source_param);
}

// -h, -?: the help pages (-hF: as lines, for the named binary); ends the run.
[[noreturn]] void show_help_pages(TOption& o, char letter, const std::string& more) {
  // With -h the pages run through without a stop; with -? writehelppages() waits for a key press
  // after each screenful.
  if (letter == 'h') o.help_no_wait = true;
  if (!more.empty() && more[0] == 'F') {
    o.help_lines_mode = true;
    o.help_binary_path = cut255(more.substr(1));
  }
  o.writehelppages();
}

// -A: the assembler, or the target's own with DEFAULT.
void option_assembler(TOption& o, const std::string& opt, const std::string& more) {
  if (upper(more) == "DEFAULT")
    o.chosen_asm = target_info.asm_id;
  else
    o.chosen_asm = find_asm_by_string(more);
  // find_asm_by_string() gives as_none for a name it does not know. The same value means "no -A
  // given" in choose_assembler(), so it must not pass here as a choice.
  if (o.chosen_asm == as_none) o.illegalpara(opt);
}

// -I: an include directory, of the command line or of the files.
void option_include_path(TOption& o, const std::string& more, bool ispara) {
  // Command-line directories are collected apart and joined in front by add_command_line_paths(),
  // because the configuration file is read before the full pass over the command line.
  if (ispara)
    o.cmdline_include_path.addpath(more, false);
  else
    includesearchpath->addpath(more, false);
}

// -M: a compiler mode or a mode switch.
void option_mode(TOption& o, const std::string& opt, const std::string& more) {
  const std::string m = upper(more);
  // The word is tried as a mode first and then as a mode switch; it is an error only if both
  // refuse it.
  if (!setcompilemode(m, true) && !setcompilemodeswitch(m, true)) o.illegalpara(opt);
}

// -fPIC: position-independent code where the target has it.
void option_pic(TOption& o, const std::string& opt, const std::string& more) {
  if (more != "PIC") o.illegalpara(opt);
  // A target without position-independent code gets a message and not an error, so the same
  // options can serve several targets.
  if (target_info.flags.contains(tf_no_pic_supported))
    message(scan_w_picdirectiveswitch);
  else
    init_settings.module_switches.include(ms_create_pic);
}

// -i: the information pages, or facts collected for the end of the run.
void take_info_option(TOption& o, const std::string& more) {
  // The first letter decides: a lower-case list letter or none at all prints a page, and
  // writeinfo() does not come back. Other letters, as in -iTO, are gathered in quickinfo, and
  // writequickinfo() prints them together after the pass.
  if (more.empty() || std::string_view("abcfimortuw").find(more[0]) != std::string_view::npos)
    o.writeinfo(more);
  o.quickinfo = cut255(o.quickinfo + more);
}

// -k: an option passed to the linker.
void option_linker_option(TOption& o, const std::string& opt, const std::string& more) {
  if (more.empty()) o.illegalpara(opt);
  // The leading blank separates the entries, as the options of several -k are strung together in
  // one text.
  paralinkoptions += ' ' + more;
}

// -n: no configuration file.
void option_no_configfile(TOption& o, const std::string& opt, const std::string& more) {
  if (!more.empty()) o.illegalpara(opt);
  // -n belongs to the first pass, so this is set before read_configuration_file() tests it.
  disable_configfile = true;
}

// -o: the output file, with its directory.
void option_output(TOption& o, const std::string& opt, std::string more) {
  if (more.empty()) o.illegalpara(opt);
  defaultreplacements(more);
  // -obin/app sets outputfiledir to the bin directory and outputfilename to app. Without a
  // directory part, outputfiledir keeps the value an earlier option gave it.
  const std::string dir = extractfilepath(more);
  if (!dir.empty()) outputfiledir = fixpath(dir, true);
  outputfilename = extractfilename(more);
}

// Whether the word is an option for this pass; a word that is no option
// names the source file.
bool is_option_for_pass(bool firstpass, const std::string& opt) {
  // The first-pass filter comes before any message. It also drops words without a leading minus,
  // so the source file is taken in the second pass alone and does not trigger the warning about a
  // second source.
  if (opt.empty()) return false;
  if (firstpass && !is_firstpass_option(opt)) return false;
  message1(option_d_handlingoption, opt);
  if (opt[0] == '@') {
    message(option_e_nestedresponsefilesnot);
    stop_options(1);
  }
  if (opt[0] != '-') {
    take_source_file(opt);
    return false;
  }
  message1(firstpass ? option_d_interpretingfirstpass : option_d_interpretingoption, opt);
  return true;
}

}  // namespace

// Carries out one option word in the current pass. more is what follows the letter, "2" for -O2,
// and opt is kept whole for the error messages. Options of the first pass come here again in the
// second, so their handlers must bear being run twice with the same value.
void TOption::interpret_option(const std::string& opt, bool ispara) {
  if (!is_option_for_pass(in_firstpass, opt)) return;
  std::string more = opt.size() > 2 ? opt.substr(2) : std::string();
  // A single minus has no letter; the zero character leads it to the default case, which refuses
  // it.
  const char letter = opt.size() > 1 ? opt[1] : '\0';
  switch (letter) {
    case '?':
    // No break is needed, as show_help_pages() does not return.
    case 'h': show_help_pages(*this, letter, more);
    case 'A': option_assembler(*this, opt, more); break;
    // In the plain on/off options more holds nothing but the sign, so the position -1 makes
    // unsetbool() look at its first character: -B switches on, -B- switches off and -Bx is
    // refused.
    case 'B': do_build = !unsetbool(more, -1, opt, true); break;
    case 'C': interpret_codegen(opt, more); break;
    case 'D': interpret_deffile(opt, more); break;
    case 'E': init_settings.global_switches.set(gs_link_nolink, !unsetbool(more, -1, opt, true)); break;
    case 'F': interpret_files(opt, more, ispara); break;
    case 'I': option_include_path(*this, more, ispara); break;
    case 'M': option_mode(*this, opt, more); break;
    case 'O': interpret_optimize(opt, more); break;
    case 'P': chosen_processor = more; break;
    case 'R':
      if (!setasmreadmode(more, init_settings.asmmode)) illegalpara(opt);
      break;
    case 'S': interpret_syntax(opt, more); break;
    case 'T': interpret_targetsystem(opt, more); break;
    case 'U': interpret_units(opt, more); break;
    case 'V': break;
    case 'W': interpret_target(opt, more); break;
    case 'X': interpret_link(opt, more); break;
    case 'a': interpret_asmlist(opt, more); break;
    case 'b': interpret_browser(opt, more); break;
    case 'd': interpret_define(opt, more, true); break;
    case 'e': exepath = fixpath(more, true); break;
    case 'f': option_pic(*this, opt, more); break;
    case 'g': interpret_debug(opt, more); break;
    case 'i': take_info_option(*this, more); break;
    case 'k': option_linker_option(*this, opt, more); break;
    case 'l': show_logo = !unsetbool(more, -1, opt, true); break;
    case 'n': option_no_configfile(*this, opt, more); break;
    case 'o': option_output(*this, opt, more); break;
    case 'p': interpret_profile(opt, more); break;
    case 's': interpret_script(opt, more); break;
    case 'u': interpret_define(opt, more, false); break;
    case 'v':
      if (!setverbosity(more)) illegalpara(opt);
      break;
    default: illegalpara(opt);
  }
}

// Handles -d and -u. For -dSIZE:=5 the name is SIZE and the value 5. The := is looked for only
// when defining, so -uSIZE:=5 fails the identifier test and is reported as malformed.
void TOption::interpret_define(const std::string& opt, const std::string& more, bool define) {
  std::string name = more, value;
  bool hasvalue = false;
  if (define) {
    size_t p = more.find(":=");
    if (p != std::string::npos) {
      name = more.substr(0, p);
      value = more.substr(p + 2);
      hasvalue = true;
    }
  }
  if (!is_identifier(name)) {
    if (name.empty())
      message1(option_e_argumentmissing, define ? "-d" : "-u");
    else
      message1(option_e_malformedparameter, opt);
    stop_options(1);
  }
  if (!define)
    undef_system_macro(name);
  else if (!hasvalue)
    def_system_macro(name);
  else if (init_settings.module_switches.contains(ms_support_macro))
    set_system_macro(name, value);
  else
    set_system_compvar(name, value);
}

// The first -T wins. The command line's -T is met twice, and the second time it names the same
// target and is passed over quietly. A different name, for example from the configuration file,
// gives a warning and changes nothing.
void TOption::interpret_targetsystem(const std::string& opt, const std::string& more) {
  const std::string wanted = upper(more);
  if (chosen_target != system_none) {
    if (wanted != upper(target_info.shortname)) message1(option_w_targetalreadyset, target_info.shortname);
    return;
  }
  // The old target's symbols must go before set_target(), because targetoptions() takes their
  // names from target_info. Afterwards the same method defines those of the new target.
  targetoptions(false);
  chosen_target = find_system_by_string(wanted);
  if (chosen_target == system_none) illegalpara(opt);
  set_target(chosen_target);
  targetoptions(true);
}

// Prints the facts collected by -i on one line, separated by blanks, and ends the run. S and T
// need a second letter, O or P, for the host and the target: TPTO gives the target's processor and
// then its system, android for the Android target.
void TOption::writequickinfo() {
  std::string out;
  auto add = [&](std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
  };
  auto illegal = [&] { illegalpara("-i" + quickinfo); };
  for (size_t i = 0; i < quickinfo.size(); ++i) {
    switch (quickinfo[i]) {
      case 'D': add(date_str); break;
      case 'S':
      case 'T': {
        const bool host = quickinfo[i] == 'S';
        // If the text ends after S or T, the zero character matches neither O nor P and the option
        // is refused.
        const char what = i + 1 < quickinfo.size() ? quickinfo[i + 1] : '\0';
        const tsysteminfo& info = host ? source_info : target_info;
        if (what == 'O')
          add(lower(info.shortname));
        else if (what == 'P')
          add(cpu2str[host ? source_info.cpu : target_cpu]);
        else
          illegal();
        // Steps over the second letter, so that the loop does not read it as a request of its own.
        ++i;
        break;
      }
      case 'V': add(version_string()); break;
      case 'W': add(full_version_string()); break;
      case '_': break;
      default: illegal();
    }
  }
  // With no letters, or underscores alone, there is nothing to print and the run goes on.
  if (!out.empty()) {
    write_stdout_line(out);
    stop_options(0);
  }
}

// ---------------------------------------------------------------------------
// Target-dependent set-up.

void TOption::targetoptions(bool def) {
  auto apply = [def](const std::string& s) {
    // An empty piece, as from an empty list or two semicolons in a row, defines nothing.
    if (s.empty()) return;
    if (def)
      def_system_macro(s);
    else
      undef_system_macro(s);
  };
  apply(target_info.shortname);
  const std::string& defines = target_info.target_defines;
  size_t start = 0;
  // Splits the list at the semicolons: for "UNIX;HASUNIX" the first piece ends at position 4, the
  // next starts at 5 and runs to the end.
  while (start <= defines.size()) {
    size_t semi = defines.find(';', start);
    apply(defines.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  const tsystemflags& f = target_info.flags;
  if (f.contains(tf_winlikewidestring)) apply("ZRK_WINLIKEWIDESTRING");
  if (f.contains(tf_requires_proper_alignment)) apply("ZRK_REQUIRES_PROPER_ALIGNMENT");
  if (f.contains(tf_init_final_units_by_calls)) apply("ZRK_INIT_FINAL_UNITS_BY_CALLS");
  if (target_info.system != source_info.system) apply("ZRK_CROSSCOMPILING");
  if (f.contains(tf_no_generic_stackcheck)) apply("ZRK_NO_GENERIC_STACK_CHECK");
  if (f.contains(tf_section_threadvars)) apply("ZRK_SECTION_THREADVARS");
  if (f.contains(tf_use_psabieh)) apply("ZRK_USE_PSABIEH");
  if (f.contains(tf_pic_default)) init_settings.module_switches.set(ms_create_pic, def);
  if (f.contains(tf_has_winlike_resources)) apply("ZRK_HAS_WINLIKERESOURCES");
}

// Resolves combinations of switches that do not go together by changing the settings and saying
// so. The result depends on target_asm, so it is called again whenever the assembler may have
// changed; a repeated call finds the conflicts already settled.
void TOption::checkoptionscompatibility() {
  tglobalswitches& gs = init_settings.global_switches;
  const bool darwinlike = is_darwin_family(target_info.system);
  const bool dwarf23 = chosen_dbg == dbg_dwarf2 || chosen_dbg == dbg_dwarf3;
  if (dwarf23 && !darwinlike) {
    // Smart linking of units gives way to DWARF only if the assembler writes source; one that
    // writes objects directly keeps it.
    if (init_settings.module_switches.contains(ms_create_smart) && !target_asm.flags.contains(af_outputbinary)) {
      message(option_n_dwarfdebuginformation2);
      init_settings.module_switches.exclude(ms_create_smart);
    }
    if (gs.contains(gs_link_smart)) {
      message(option_n_dwarfdebuginformation);
      forcestaticlinking();
    }
  }
  if (darwinlike && gs.contains(gs_link_separate_dbg_file) && !dwarf23) {
    message(option_w_disablingexternaldebug);
    gs.exclude(gs_link_separate_dbg_file);
  }
  // Smart linking with an assembler that needs ar is moved to the external linker, but only where
  // an internal one would have been used and linking takes place at all.
  if ((gs.contains(gs_link_smart) || init_settings.module_switches.contains(ms_create_smart)) &&
      target_asm.flags.contains(af_needar) && !gs.contains(gs_link_extern) && target_info.linker_id != ld_none &&
      !gs.contains(gs_link_nolink)) {
    message(option_w_smartlinkingrequires);
    gs.include(gs_link_extern);
  }
}

// Reports a processor other than AARCH64 but does not stop. check_option_errors() looks at the
// error count straight after this call. An empty name means that -P was not given and passes.
void TOption::verifytargetprocessor() {
  if (!chosen_processor.empty() && upper(chosen_processor) != "AARCH64")
    message1(option_e_unsupportedtarget, chosen_processor);
}

// Sets static linking and clears the other two link types, switches and symbols together, so that
// just one of them holds. link_type_set stays as it is, which keeps the default apart from a
// forced choice.
void TOption::selectstaticlinking() {
  undef_system_macro("ZRK_LINK_SMART");
  undef_system_macro("ZRK_LINK_DYNAMIC");
  def_system_macro("ZRK_LINK_STATIC");
  init_settings.global_switches.include(gs_link_static);
  init_settings.global_switches.exclude(gs_link_smart);
  init_settings.global_switches.exclude(gs_link_shared);
}

void TOption::forcestaticlinking() {
  selectstaticlinking();
  // Marks the link type as decided, so that read_arguments() does not apply its default.
  link_type_set = true;
}

bool TOption::parsemacversionmin(std::string& version, std::string& other, const std::string& symbol,
                                 const std::string& value, bool ios) {
  // At most two decimal digits; a longer run of digits is no number.
  auto readdigits = [&value](size_t& pos) -> std::string {
    size_t end = pos;
    while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
    // An empty result tells the caller that there is no usable number here. The limit of two
    // digits also keeps the std::stoi call below within range.
    if (end == pos || end - pos > 2) return {};
    std::string digits = value.substr(pos, end - pos);
    pos = end;
    return digits;
  };
  version = value.substr(0, 15);
  other.clear();
  // Cleared first, so a value refused further down leaves it false and
  // maybesetdefaultmacversionmacro() still supplies a version.
  mac_version_set = false;
  if (value.empty()) {
    undef_system_macro(symbol);
    return true;
  }
  size_t pos = 0;
  const std::string major = readdigits(pos);
  // The minor number is required: after the dot at least one more character must follow, so 11 and
  // 11. are both refused.
  if (major.empty() || pos + 1 >= value.size() || value[pos] != '.') return false;
  ++pos;
  std::string minor = readdigits(pos);
  if (minor.empty()) return false;
  // macOS values come in two forms. Below 11 with a one-digit minor, 10.9 gives 1090, with one
  // digit each for minor and patch. From a two-digit minor or major 11 on, both take two digits:
  // 10.15.4 gives 101504 and 11.0 gives 110000. iOS uses two digits throughout, so 9.0 gives
  // 90000.
  const bool newformat = !ios && (minor.size() == 2 || std::stoi(major) >= 11);
  const bool twodigits = ios || newformat;
  if (twodigits && minor.size() == 1) minor = "0" + minor;
  std::string number = major + minor;
  if (pos == value.size()) {
    // A missing patch counts as zero, both in the number and in the version text, where 10.9
    // becomes 10.9.0.
    number += twodigits ? "00" : "0";
    version = (version + ".0").substr(0, 15);
  } else {
    if (value[pos] != '.') return false;
    ++pos;
    std::string patch = readdigits(pos);
    if (patch.empty()) return false;
    // In the short form the patch has room for one digit, so a two-digit patch is held at 9:
    // 10.9.12 gives 1099.
    if (twodigits && patch.size() == 1)
      patch = "0" + patch;
    else if (!twodigits && patch.size() == 2)
      patch = "9";
    number += patch;
    // Anything behind the patch number, such as a fourth part, makes the value invalid before the
    // symbol is set.
    if (pos != value.size()) return false;
  }
  set_system_compvar(symbol, number.substr(0, 15));
  mac_version_set = true;
  return true;
}

// Supplies the minimum system version for the Darwin family when no option has set one: from the
// deployment variable of the environment, or else a fixed default. On other targets it does
// nothing.
void TOption::maybesetdefaultmacversionmacro() {
  if (!is_darwin_family(target_info.system) || mac_version_set) return;
  const bool ios = target_info.system == system_aarch64_ios;
  const char* env = getenvpchar(ios ? "IPHONEOS_DEPLOYMENT_TARGET" : "MACOSX_DEPLOYMENT_TARGET");
  if (env != nullptr && *env != '\0') {
    // The copy is needed because the buffer is given back on the next line, while the value is
    // still parsed and shown in the message.
    const std::string value = env;
    freeenvpchar(env);
    const bool ok = ios ? parsemacversionmin(iphoneosversionmin, macosxversionmin,
                                             "IPHONE_OS_VERSION_MIN_REQUIRED", value, true)
                        : parsemacversionmin(macosxversionmin, iphoneosversionmin,
                                             "MAC_OS_X_VERSION_MIN_REQUIRED", value, false);
    if (ok) return;
    // Invalid value for IPHONEOS_DEPLOYMENT_TARGET / MACOSX_DEPLOYMENT_TARGET environment variable: $1
    message1(ios ? option_e_invalidvalueiphoneos : option_e_invalidvaluemacosx, value);
  }
  // Reached with no variable set and also after an invalid one. The numbers follow the two-digit
  // form: 9.0.0 is 90000 and 11.0.0 is 110000.
  if (ios) {
    set_system_compvar("IPHONE_OS_VERSION_MIN_REQUIRED", "90000");
    iphoneosversionmin = "9.0.0";
  } else {
    set_system_compvar("MAC_OS_X_VERSION_MIN_REQUIRED", "110000");
    macosxversionmin = "11.0.0";
  }
}

// Runs once before the configuration file and again when the options are settled. The symbols of
// all processor, FPU and ABI types are therefore removed first; otherwise a choice changed in
// between would leave two of them defined.
void TOption::define_processor_symbols() {
  for (std::string_view name : cputypestr)
    if (!name.empty()) undef_system_macro("CPU" + std::string(name));
  if (!cputypestr[init_settings.cputype].empty())
    def_system_macro("CPU" + std::string(cputypestr[init_settings.cputype]));
  for (std::string_view name : fputypestr)
    if (!name.empty()) undef_system_macro("FPU" + std::string(name));
  if (!fputypestr[init_settings.fputype].empty())
    def_system_macro("FPU" + std::string(fputypestr[init_settings.fputype]));
  for (const tabiinfo& abi : abiinfo) undef_system_macro("ZRK_ABI_" + std::string(abi.name));
  def_system_macro("ZRK_ABI_" + std::string(abiinfo[target_info.abi].name));
  if (target_info.abi == abi_eabihf) def_system_macro("ZRK_ABI_EABI");
  for (const char* s : {"CPUAARCH64", "CPU64", "ZRK_CURRENCY_IS_INT64", "ZRK_COMP_IS_INT64", "CPUINT64",
                        "ZRK_HAS_INTERNAL_ABS_LONG", "ZRK_HAS_INTERNAL_ABS_INT64"})
    def_system_macro(s);
  for (const char* s : {"ZRK_HAS_UNICODESTRING", "ZRK_RTTI_PACKSET1", "ZRK_HAS_CPSTRING", "ZRK_HAS_CEXTENDED",
                        "ZRK_HAS_RESSTRINITS", "ZRK_HAS_INTERNAL_ROX", "ZRK_HAS_INTERNAL_SAR",
                        "INTERNAL_BACKTRACE", "STR_CONCAT_PROCS"})
    def_system_macro(s);
}

// ---------------------------------------------------------------------------
// The argument reader.

namespace {

// The message file named by QMC_ERROR_FILE; it is loaded before the next
// message is looked up.
void take_message_file_from_environment() {
  const char* env = getenvpchar("QMC_ERROR_FILE");
  msgfilename = env ? cut255(env) : std::string();
}

// A command string may begin with the configuration file's name in square
// brackets.  Sets config_name and returns the rest of the command string.
std::string take_config_name(std::string cmd) {
  config_name = "zrk.cfg";
  if (cmd.empty() || cmd[0] != '[') return cmd;
  const size_t close = cmd.find(']');
  // Without a closing bracket the text is taken as ordinary options. With one, "[my.cfg] -O2" sets
  // the name my.cfg and returns " -O2"; empty brackets give an empty name, and then no
  // configuration file is read.
  if (close == std::string::npos) return cmd;
  config_name = cut255(cmd.substr(1, close - 1));
  cmd.erase(0, close + 1);
  return cmd;
}

// The first pass reads only the options that decide how the rest is read:
// target, defines, verbosity, logo, information and -n.
void read_first_pass(TOption& o, const std::string& cmd) {
  // The flag makes is_option_for_pass() filter the options and handle_word() skip files and
  // variables. It must be off again before the configuration file is read, whose options would
  // otherwise be filtered too.
  o.in_firstpass = true;
  if (!cmd.empty())
    o.parsecmd(cmd);
  else
    o.read_parameters();
  // Facts asked for with -i are printed here, and the run ends before any configuration file is
  // looked for.
  if (!o.quickinfo.empty()) o.writequickinfo();
  o.in_firstpass = false;
}

constexpr const char* version_symbols[] = {
    "ZRK", "VER3", "VER3_3", "VER3_3_1", "ZRK_HAS_OPERATOR_ENUMERATOR", "ZRK_HAS_CONSTREF", "ZRK_STATICRIPFIXED",
    "ZRK_VARIANTCOPY_FIXED", "ZRK_DYNARRAYCOPY_FIXED", "ZRK_HAS_MEMBAR", "ZRK_SETBASE_USED",
    "ZRK_ALIGNED_THREADVARTABLES", "ZRK_HAS_FEATURE_SUPPORT"};

// The symbols a configuration file can test: the target's, the compiler
// version's and the processor's.
void define_startup_symbols(TOption& o) {
  // The target may have changed in the first pass; interpret_targetsystem() has then defined these
  // symbols already, and defining them again keeps the set complete.
  o.targetoptions(true);
  setapptype(app_cui);
  def_system_macro(target_info.shortname);
  for (const char* s : version_symbols) def_system_macro(s);
  o.define_processor_symbols();
}

// Cross tools carry the target's prefix; -XP replaces it.
void set_cross_tool_prefix() {
  if (target_info.system == system_aarch64_android && target_info.system != source_info.system) {
    // Without the NDK's tools the GNU cross tools of AArch64 Linux make
    // Android images as well.
    std::string found;
    // The search only tells whether the Android linker is there; found is not used further. This
    // runs between the two passes, so a prefix given by an option of the second pass is set later
    // and stays.
    utilsprefix = findexe("aarch64-linux-android-ld", false, found) ? "aarch64-linux-android-" : "aarch64-linux-gnu-";
  }
#if !defined(__aarch64__)
  if (target_info.system == system_aarch64_linux) utilsprefix = "aarch64-linux-gnu-";
#endif
}

void read_configuration_file(TOption& o) {
  read_configfile = false;
  if (!disable_configfile && !config_name.empty()) {
    std::string found;
    read_configfile = check_configfile(config_name, found);
    // From here on the name holds the place where the file was found.
    if (read_configfile) config_name = cut255(found);
  }
  // The source name is a global and is emptied for the full pass, so that a name from an earlier
  // call does not count as a first source file.
  source_param.clear();
  if (read_configfile) o.interpret_file(config_name);
}

// The second pass reads everything; a run without any argument prints the
// help pages.
void read_second_pass(TOption& o, const std::string& cmd) {
  if (!cmd.empty()) {
    o.parsecmd(cmd);
    return;
  }
  // writehelppages() does not return, so the reading below runs with at least one argument.
  if (paramcount() == 0) o.writehelppages();
  o.read_parameters();
  if (!o.quickinfo.empty()) o.writequickinfo();
}

// Every error counted while the options were read ends the reading here.
void check_option_errors(TOption& o) {
  // The compatibility check comes first because it may force static linking, and this has to be
  // known before the default link type is chosen.
  o.checkoptionscompatibility();
  o.verifytargetprocessor();
  if (errorcount() > 0) stop_options(1);
}

void define_endian_symbols() {
  if (target_info.byte_order == endian_little) {
    def_system_macro("ENDIAN_LITTLE");
    def_system_macro("ZRK_LITTLE_ENDIAN");
  } else {
    def_system_macro("ENDIAN_BIG");
    def_system_macro("ZRK_BIG_ENDIAN");
  }
}

// The first of the default extensions under which base exists, or "".
std::string default_extension(const std::string& base) {
  struct extension_row {
    const char* ext;
    bool allowed;
  };
  // The extension .p is tried only in the macpas mode or on targets with tf_p_ext_support, such as
  // the two Darwin ones.
  const bool p_ext = current_settings.modeswitches.contains(m_macpas) || target_info.flags.contains(tf_p_ext_support);
  const extension_row rows[] = {{".qm", true}, {".pas", true}, {".p", p_ext}};
  for (const extension_row& row : rows)
    if (row.allowed && fileexists(base + row.ext, true)) return row.ext;
  return {};
}

// Splits the source named on the command line into inputfilepath and
// inputfilename, completing a name without extension.
void settle_source_file() {
  if (source_param.empty()) {
    message(option_f_nosourcefilenamecommand);
    stop_options(1);
  }
  inputfilepath = extractfilepath(source_param);
  inputfilename = extractfilename(source_param);
  // If no candidate exists the extension is empty and the name stays as typed.
  if (extractfileext(inputfilename).empty()) inputfilename += default_extension(inputfilepath + inputfilename);
}

void check_output_directory() {
  // Directories that were not given are passed over; the first one that was given but does not
  // exist ends the run.
  for (const std::string* dir : {&outputexedir, &outputfiledir}) {
    if (dir->empty() || pathexists(*dir, true)) continue;
    message1(general_e_pathdoesnotexist, *dir);
    stop_options(1);
  }
}

// Command-line directories go in front of those of the configuration file,
// list by list.
void add_command_line_paths(TOption& o) {
  struct path_row {
    TSearchPathList* global;
    const TSearchPathList& cmdline;
  };
  // Each row pairs a global list with the command line's own. A new path option needs a row here,
  // or its directories are collected without being searched.
  const path_row rows[] = {{unitsearchpath.get(), o.cmdline_unit_path},
                           {objectsearchpath.get(), o.cmdline_object_path},
                           {includesearchpath.get(), o.cmdline_include_path},
                           {librarysearchpath.get(), o.cmdline_library_path},
                           {frameworksearchpath.get(), o.cmdline_framework_path},
                           {packagesearchpath.get(), o.cmdline_package_path}};
  for (const path_row& row : rows) row.global->addlist(row.cmdline, true);
}

// Each entry is a ";"-separated list; the namespaces keep the order in which
// they were given.
void add_namespaces(TOption& o) {
  for (const std::string& entry : strings(o.cmdline_namespaces)) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= entry.size()) {
      size_t semi = entry.find(';', start);
      parts.push_back(entry.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    // The parts go in from last to first: for "a;b" first b and then a is inserted, which leaves a
    // in front of b.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) namespacelist->insert(*part);
  }
}

// The target's unit path variable (for example LINUXUNITS).
void add_unit_path_variable() {
  if (target_info.unit_path_env.empty()) return;
  if (const char* env = getenvpchar(target_info.unit_path_env)) {
    const std::string value = env;
    freeenvpchar(env);
    unitsearchpath->addpath(value, false);
  }
}

// The library folder that belongs to the compiler's executable: lib/zrk/
// and the version, next to the executable's bin/ (in an installation and
// in the build tree alike); "" when there is none.
std::string own_library_dir() {
  if (exepath.empty()) return std::string();
  // With the executable in /opt/zrk/bin/, this is /opt/zrk/lib/zrk/ and the version. exepath has
  // to end in a separator for the text to join up.
  const std::string dir = fixpath(expandfilename(exepath + "../lib/zrk/" + version_string()), false);
  return pathexists(dir, true) ? dir : std::string();
}

// $ZRKDIR, else the compiler's own library folder, else the versioned
// directory below /usr/local/lib or /usr/lib.
std::string find_install_dir() {
  const char* env = getenvpchar("ZRKDIR");
  const std::string dir = env ? cut255(fixpath(env, false)) : std::string();
  if (!dir.empty()) return dir;
  if (std::string own = own_library_dir(); !own.empty()) return own;
  const std::string local = "/usr/local/lib/zrk/" + version_string();
  return pathexists(local, true) ? local + "/" : "/usr/lib/zrk/" + version_string() + "/";
}

void add_installed_units() {
  // Two layouts are supported: a folder rtl with one folder per target inside, or units with the
  // target's folder and rtl below it. The presence of rtl decides.
  if (pathexists(install_dir + "rtl", true))
    unitsearchpath->addpath(install_dir + "rtl/" + target_full_string, false);
  else
    unitsearchpath->addpath(install_dir + "units/" + target_full_string + "/rtl", false);
}

// The run-time library of the source tree the compiler was built from: the
// target's own folder, then the shared one.
void add_built_in_rtl() {
  const std::string rtl = ZRK_RTL_DIR;
  const std::string target_dir = rtl + lower(target_info.shortname);
  // Folders that do not exist are left out of the path, so a compiler moved away from its source
  // tree still works with the other entries.
  if (pathexists(target_dir, true)) unitsearchpath->addpath(target_dir, false);
  if (pathexists(rtl + "inc", true)) unitsearchpath->addpath(rtl + "inc", false);
}

// The compiled run-time library of the compiler's own library folder, so
// that the compiler finds its library with no options.
void add_own_library() {
  const std::string own = own_library_dir();
  if (own.empty()) return;
  const std::string units = own + "units/" + target_full_string + "/rtl";
  if (pathexists(units, true)) unitsearchpath->addpath(units, false);
}

// After the command line's: the source's directory first, then the unit path
// variable, the installed units, the compiler's own directory and the run-time
// library of its own library folder and of its source tree at the end. -n
// leaves out every default path but the source's and the compiler's
// directories.
void add_default_unit_paths() {
  // The true puts the source's directory in front of what is already in the list; the entries
  // below are appended, so earlier ones take precedence.
  if (!inputfilepath.empty()) unitsearchpath->addpath(inputfilepath, true);
  if (!disable_configfile) add_unit_path_variable();
  // Found even with -n, since install_dir is a global of its own; just the units below it are left
  // out then.
  install_dir = find_install_dir();
  if (!disable_configfile) add_installed_units();
  // The compiler's directory is skipped when it is the current one and when linking is left to the
  // target machine.
  if (exepath != getcurrentdir() && !init_settings.global_switches.contains(gs_link_on_target))
    unitsearchpath->addpath(exepath, false);
  if (disable_configfile) return;
  add_own_library();
  add_built_in_rtl();
}

void assemble_search_paths(TOption& o) {
  add_command_line_paths(o);
  add_namespaces(o);
  add_default_unit_paths();
  // Objects and libraries are also looked for along the unit path. This has to come last, when the
  // unit path is complete.
  objectsearchpath->addlist(*unitsearchpath, false);
  librarysearchpath->addlist(*unitsearchpath, false);
}

// The assembler of -A, or the target's default when the target does not
// take it; no debug information, or DWARF for Stabs, when the chosen one
// cannot write it.
void choose_assembler(TOption& o) {
  // Without -A the assembler that came with the target stays.
  if (o.chosen_asm == as_none) return;
  // Null for an assembler that this compiler does not have. The name for the messages and the flag
  // tests below allow for that.
  const tasminfo* chosen = asminfos[o.chosen_asm].get();
  const std::string id = chosen ? chosen->idtxt : "<invalid assembler>";
  if (!set_target_asm(o.chosen_asm)) {
    message2(option_w_assembleroutputselected, id, target_info.name);
    set_target_asm(target_info.asm_id);
    message1(option_w_assembleruseforced, target_asm.idtxt);
  }
  if (chosen && chosen->flags.contains(af_no_debug) && o.chosen_dbg != dbg_none) {
    message1(option_w_assembleroutputselected2, id);
    o.chosen_dbg = dbg_none;
    init_settings.module_switches.exclude(ms_debuginfo);
  }
  if (o.chosen_dbg == dbg_stabs && chosen && chosen->flags.contains(af_no_stabs)) o.chosen_dbg = dbg_dwarf2;
}

void choose_debug_format(TOption& o) {
  // A format the target does not take gives a warning only, and the format in force stays.
  if (o.chosen_dbg != dbg_none && !set_target_dbg(o.chosen_dbg)) message(option_w_selecteddebugformatnot);
}

// Keeping the assembler files, or an external assembler, needs an assembler
// that writes source.
void force_source_writing_assembler(TOption& o) {
  const tglobalswitches& gs = init_settings.global_switches;
  // Applies when the assembler files are to be kept but the current one writes objects directly,
  // and whenever an external assembler is asked for. The compatibility check then runs again,
  // because its result depends on the flags of target_asm.
  if ((gs.contains(gs_asm_leave) && target_asm.flags.contains(af_outputbinary)) || gs.contains(gs_asm_extern)) {
    message(option_n_switchingassembler);
    set_target_asm(target_info.asm_id);
    o.checkoptionscompatibility();
  }
}

void choose_assembler_and_debug(TOption& o) {
  choose_assembler(o);
  o.checkoptionscompatibility();
  choose_debug_format(o);
  force_source_writing_assembler(o);
}

// External linking without an internal linker or without linking; debug
// information and profiling keep the symbols unless they go to a file of
// their own.
void settle_linking() {
  tglobalswitches& gs = init_settings.global_switches;
  // Android and Darwin name no internal linker and so always come out with gs_link_extern set.
  // With linking suppressed it is set as well.
  if (!gs.contains(gs_link_extern) && (target_info.linker_id == ld_none || gs.contains(gs_link_nolink)))
    gs.include(gs_link_extern);
  if ((init_settings.module_switches.contains(ms_debuginfo) || init_settings.module_switches.contains(ms_profile)) &&
      !gs.contains(gs_link_separate_dbg_file))
    gs.exclude(gs_link_strip);
}

// The symbols of the settings as they stand after the options.
void define_settings_symbols(TOption& o) {
  // Both calls use the settings as the options left them; at the first call of
  // define_processor_symbols() the processor options had not been read yet.
  o.maybesetdefaultmacversionmacro();
  o.define_processor_symbols();
  // The processor for assembler code follows the one for generated code unless an option chose it.
  if (init_settings.asm_cputype == cpu_none) init_settings.asm_cputype = init_settings.cputype;
  if (init_settings.fputype != fpu_none) {
    def_system_macro("ZRK_HAS_TYPE_SINGLE");
    def_system_macro("ZRK_HAS_TYPE_DOUBLE");
  }
  if (is_windows_system(target_info.system)) def_system_macro("ZRK_USE_TLS_DIRECTORY");
  def_system_macro("ZRK_HAS_INTERNAL_BSF");
  def_system_macro("ZRK_HAS_INTERNAL_BSR");
  if (generateimportsection && is_windows_system(target_info.system))
    target_info.flags.exclude(tf_smartlink_sections);
}

// The target's alignments, the size optimisation's, then -Oa's.
void apply_alignments(TOption& o) {
  // Later steps override earlier ones. On Android the procedure alignment starts at 8, size
  // optimisation lowers it to 1, and an alignment from the command line has the last word.
  updatealignment(init_settings.alignment, target_info.alignment);
  if (init_settings.optimizerswitches.contains(cs_opt_size)) {
    init_settings.alignment.proc_align = 1;
    init_settings.alignment.loop_align = 1;
    init_settings.alignment.jump_align = 1;
    init_settings.alignment.join_align = 1;
  }
  updatealignment(init_settings.alignment, o.cmdline_alignment);
}

void define_version_macros() {
  for (const tversionmacro& m : version_macros()) set_system_macro(m.name, m.value);
}

bool target_is_win64() { return is_windows_system(target_info.system); }

// Symbols defined when the target has the property.
struct target_symbol_row {
  // The test is a function rather than a value because the table is built before main() runs, when
  // the target has not been chosen yet.
  const char* name;
  bool (*applies)();
};

const target_symbol_row target_symbols[] = {
    {"ZRK_HAS_INDIRECT_ENTRY_INFORMATION",
     [] {
       return target_is_win64() || is_darwin_family(target_info.system);
     }},
    {"ZRK_WIDESTRING_EQUAL_UNICODESTRING", [] { return !target_info.flags.contains(tf_winlikewidestring); }},
    {"ZRK_HAS_DYNAMIC_PACKAGES", [] { return target_info.flags.contains(tf_supports_packages); }},
    {"ZRK_HAS_INDIRECT_VAR_ACCESS", target_is_win64},
};

// The target's symbols, the features of a system unit compilation (-Us) and
// the stack alignment.
void define_target_macros() {
  for (const target_symbol_row& row : target_symbols)
    if (row.applies()) def_system_macro(row.name);
  // The feature symbols are defined only while the system unit itself is compiled: one for each
  // feature in the set, with its name behind the prefix.
  if (init_settings.module_switches.contains(ms_compilesystem)) {
    for (int i = 0; i < tfeature_count; ++i)
      if (features.contains(static_cast<tfeature>(i)))
        def_system_macro("ZRK_HAS_FEATURE_" + std::string(featurestr[i]));
  }
  set_system_macro("ZRK_STACKALIGNMENT", tostr(target_info.stackalign));
}

// The two sets differ in pocall_syscall, which is in the first but not in the second.
void set_calling_convention_sets() {
  clearstack_pocalls = {pocall_cdecl, pocall_cppdecl, pocall_syscall, pocall_mwpascal, pocall_sysv_abi_cdecl,
                        pocall_ms_abi_cdecl};
  cdecl_pocalls = {pocall_cdecl, pocall_cppdecl, pocall_mwpascal, pocall_sysv_abi_cdecl, pocall_ms_abi_cdecl};
}

}  // namespace

void read_arguments(const std::string& cmdline) {
  // Every way out of the reader frees the option object.
  struct option_guard {
    ~option_guard() { current_option.reset(); }
  } guard;
  // The object is reachable through the global while the options are read; o is just a shorter
  // name for it.
  current_option = coption();
  TOption& o = *current_option;
  disable_configfile = false;
  // Defines the symbols of the preset target, so that a -T in the first pass has a matching set to
  // take away.
  o.targetoptions(true);
  take_message_file_from_environment();
  const std::string cmd = take_config_name(cmdline);

  read_first_pass(o, cmd);
  define_startup_symbols(o);
  set_cross_tool_prefix();
  read_configuration_file(o);
  read_second_pass(o, cmd);
  check_option_errors(o);
  define_endian_symbols();
  if (o.show_logo) o.writelogo();

  // From here on the options are complete, and the steps derive values from each other. The
  // source's directory must be known for the unit path, and the assembler must be settled before
  // the linking switches and the symbols.
  settle_source_file();
  check_output_directory();
  assemble_search_paths(o);
  choose_assembler_and_debug(o);
  settle_linking();
  define_settings_symbols(o);
  // Static linking is the default. By now the compatibility checks have run, and a choice they
  // forced is kept.
  if (!o.link_type_set) o.selectstaticlinking();
  apply_alignments(o);
  define_version_macros();
  define_target_macros();

  // Ends the life of the object that o refers to, so nothing below may use o. The guard's own
  // reset then finds an empty pointer and does nothing.
  current_option.reset();
  set_calling_convention_sets();
}

// ---------------------------------------------------------------------------
// Logo, help and information pages.

void TOption::writelogo() {
  // Both the help pages and read_arguments() may ask for the logo; the flag lets it appear once.
  if (logo_written) return;
  for_each_msgline(messagestr(option_logo), [](const std::string& line) {
    comment(level_option, line);
    return true;
  });
  logo_written = true;
}

// Formats the help text and ends the run. Each raw line starts with a processor mark, a target
// mark and a level digit, followed by the option, an underscore and the explanation. "**1B_Build"
// becomes -B, filled up to 7 columns and indented by 2, with Build behind it.
void TOption::writehelppages() {
  writelogo();
  int lines = 4;
  message1(option_o_optionsinputfileoptions, fixfilename(help_lines_mode ? help_binary_path : paramstr(0)));
  int lastident = 0;
  for_each_msgline(messagestr(option_help), [&](const std::string& s) {
    if (s.size() < 3) return true;
    const char cpumark = s[0], targetmark = s[1];
    // A line is shown if both marks fit. Those with the processor mark F appear only in the lines
    // mode of -hF.
    const bool show = (cpumark == '*' || cpumark == 'a' || (cpumark == 'F' && help_lines_mode)) &&
                      (targetmark == '*' || targetmark == 'L' || targetmark == 'g');
    if (!show) return true;
    int ident = 0;
    size_t width = 0;
    switch (s[2]) {
      case '0': ident = 0; width = 0; break;
      case '1': ident = 2; width = 7; break;
      case '2': ident = 6; width = 11; break;
      case '3': ident = 9; width = 11; break;
      default: internalerror(2013112906);
    }
    const size_t underscore = s.find('_', 3);
    std::string opt = s.substr(3, underscore == std::string::npos ? std::string::npos : underscore - 3);
    if (opt.size() > 32) opt.resize(32);
    const std::string explanation = underscore == std::string::npos ? std::string() : s.substr(underscore + 1);
    // A star stands for a row without an option name, for example a continued explanation. Names
    // beginning with @ are shown without a minus.
    if (opt == "*")
      opt.clear();
    else if (opt != " " && (opt.empty() || opt[0] != '@'))
      opt = "-" + opt;
    if (opt.size() < width)
      opt.append(width - opt.size(), ' ');
    else
      opt += ' ';
    // Cut a second time, since the minus and the blank may have made a 32-character name longer.
    if (opt.size() > 32) opt.resize(32);
    // A blank line separates a new top-level row from the indented rows before it.
    if (ident == 0 && lastident != 0) {
      comment(level_option, "");
      ++lines;
    }
    const std::string row = cut255(std::string(static_cast<size_t>(ident), ' ') + opt + explanation);
    // Counts the screen lines a row takes at 80 columns: 79 characters give 1, 80 give 2.
    const int height = static_cast<int>(charlength(row) / 80) + 1;
    if (lines + height > 22) {
      if (!help_no_wait) {
        message(option_o_pressenter);
        flushoutput();
        flushconsole(stdout);
        char buf[256];
        std::string answer;
        if (std::fgets(buf, sizeof buf, stdin) != nullptr) answer = buf;
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        // Q ends the walk through the text, and the run stops below; any other answer, and also
        // the end of the input, goes on to the next page.
        if (upper(answer) == "Q") return false;
      }
      lines = 0;
    }
    comment(level_option, row);
    lastident = ident;
    lines += height;
    return true;
  });
  stop_options(0);
}

namespace {

// The lists of the information page, by -i letter.
enum class infoform { perline, joined, targets, controllers, backend };

// One row ties an -i letter to the placeholder in the information text. wraplimit matters for the
// joined form alone; the other rows leave it at 0.
struct infolist {
  char letter;
  std::string_view placeholder;
  infoform form;
  size_t wraplimit;
};

// writeinfo() accepts exactly the letters of this table, and writeinfoline() takes the first row
// whose placeholder occurs in the line. take_info_option() has the same letters in a string of its
// own, so a new row needs a change there as well.
constexpr infolist infolists[] = {
    {'t', "$OSTARGETS", infoform::targets, 0},
    {'c', "$INSTRUCTIONSETS", infoform::joined, 70},
    {'f', "$FPUINSTRUCTIONSETS", infoform::joined, 70},
    {'a', "$ABITARGETS", infoform::perline, 0},
    {'o', "$OPTIMIZATIONS", infoform::perline, 0},
    {'w', "$WPOPTIMIZATIONS", infoform::perline, 0},
    {'m', "$MODESWITCHES", infoform::joined, 60},
    {'i', "$ASMMODES", infoform::perline, 0},
    {'u', "$CONTROLLERTYPES", infoform::controllers, 0},
    {'r', "$FEATURELIST", infoform::joined, 70},
    {'b', "$CODEGENERATIONBACKEND", infoform::backend, 0},
};

// The optimisations this processor supports.
constexpr uint32_t supported_optimizerswitches = 0x0CD83E20;

// The items of a list; targets by their short names (the page adds the
// target names itself).
std::vector<std::string> infoitems(char letter) {
  std::vector<std::string> items;
  // Name tables may have empty entries for values without a name; they are left out.
  auto table = [&items](const auto& names) {
    for (std::string_view n : names)
      if (!n.empty()) items.emplace_back(n);
  };
  switch (letter) {
    case 't':
      for (const auto& info : targetinfos)
        if (info) items.push_back(info->shortname);
      break;
    case 'c': table(cputypestr); break;
    case 'f': table(fputypestr); break;
    case 'a':
      for (const tabiinfo& abi : abiinfo)
        if (abi.supported) items.emplace_back(abi.name);
      break;
    case 'o':
      // Bit i of the mask stands for the switch numbered i, so the mask has to follow the order of
      // the enumeration.
      for (int i = 0; i < toptimizerswitch_count; ++i)
        if ((supported_optimizerswitches >> i) & 1u) items.emplace_back(optimizerswitchstr[i]);
      break;
    case 'w': table(wpoptimizerswitchstr); break;
    case 'm': table(modeswitchstr); break;
    case 'i':
      for (const auto& mode : asmmodeinfos)
        if (mode) items.push_back(mode->idtxt);
      break;
    case 'r': table(featurestr); break;
    case 'b': items.emplace_back(cgbackend2str[cgbackend]); break;
    default: break;
  }
  return items;
}

// templ is a copy, so the caller can fill the same line again with the next item.
void printinfo(std::string templ, std::string_view placeholder, const std::string& value) {
  replace(templ, placeholder, value);
  comment(level_option, templ);
}

// Prints one line of the information text. A line without a placeholder goes out unchanged;
// otherwise it serves as a pattern that is repeated for the items of its list, one by one or
// several joined by commas.
void writeinfoline(const std::string& line) {
  const infolist* list = nullptr;
  for (const infolist& l : infolists)
    if (line.find(l.placeholder) != std::string::npos) {
      list = &l;
      break;
    }
  if (list == nullptr) {
    comment(level_option, line);
    return;
  }
  if (list->form == infoform::controllers) return;
  // Sub-lines before the one with the placeholder are printed as they are.
  std::string templ = line;
  // Three characters, a dollar sign, a backslash and an n, as they stand in the text; this is not
  // a line feed.
  static constexpr std::string_view separator = "$\\n";
  if (line.find(separator) != std::string::npos) {
    size_t start = 0;
    while (true) {
      size_t end = line.find(separator, start);
      std::string sub = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (sub.find(list->placeholder) != std::string::npos) {
        templ = sub;
        break;
      }
      comment(level_option, sub);
      if (end == std::string::npos) break;
      start = end + separator.size();
    }
  }
  const std::vector<std::string> items = infoitems(list->letter);
  switch (list->form) {
    case infoform::targets:
      for (const auto& info : targetinfos) {
        if (!info) continue;
        std::string item = info->shortname + ": " + info->name;
        if (info->flags.contains(tf_under_development)) item += " {*}";
        printinfo(templ, list->placeholder, item);
      }
      break;
    case infoform::joined: {
      std::string gathered;
      for (const std::string& item : items) {
        // The row is printed before an item that would take it past the limit, with a comma at its
        // end to show that the list goes on. With a limit of 60, a row of 55 characters and an
        // item of 8 make 63, so the item starts the next row.
        if (gathered.size() + item.size() > list->wraplimit) {
          gathered += ',';
          printinfo(templ, list->placeholder, gathered);
          gathered.clear();
        } else if (!gathered.empty()) {
          gathered += ',';
        }
        gathered += item;
      }
      // Prints the last row, which ends without a comma. A list without items prints nothing.
      if (!gathered.empty()) printinfo(templ, list->placeholder, gathered);
      break;
    }
    default:
      for (const std::string& item : items) printinfo(templ, list->placeholder, item);
      break;
  }
}

}  // namespace

// Without letters it prints the whole information page, with letters the bare lists, separated by
// blank lines. Either way the run ends here.
void TOption::writeinfo(const std::string& letters) {
  if (letters.empty()) {
    for_each_msgline(messagestr(option_info), [](const std::string& line) {
      writeinfoline(line);
      return true;
    });
  } else {
    for (size_t i = 0; i < letters.size(); ++i) {
      if (i > 0) comment(level_option, "");
      bool known = false;
      for (const infolist& l : infolists) known = known || l.letter == letters[i];
      // Each letter is checked when its turn comes, so the lists before an unknown letter have
      // already been printed.
      if (!known) illegalpara("-i" + letters);
      for (const std::string& item : infoitems(letters[i])) comment(level_option, item);
    }
  }
  stop_options(0);
}

}  // namespace zrk
