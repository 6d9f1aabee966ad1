// The directives the scanner handles itself besides the conditionals:
// include files and built-in texts, macro definitions and compile-time
// variables, and the names of the output files.
#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "core/version.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

std::string no_current_routine() { return {}; }
std::string (*current_routine_name)() = no_current_routine;

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr char EOFCHAR = 26;

// The local macro table of the current module (the initial table while no
// module is current).
TSymtable* local_macro_table() {
  if (current_module != nullptr && current_module->local_macros) return current_module->local_macros.get();
  return initialmacrosymtable.get();
}

// The macro of that name in the local table, reused with its value freed,
// or a new one inserted there.
tmacro* local_macro(const std::string& name) {
  TSymtable* st = local_macro_table();
  if (st == nullptr) internalerror(2026122202);
  if (TSymEntry* sym = st->find(name); sym != nullptr && static_cast<tsym*>(sym)->typ == macrosym) {
    auto* mac = static_cast<tmacro*>(sym);
    mac->buftext.reset();
    return mac;
  }
  auto mac = std::make_unique<tmacro>(name);
  mac->fileinfo = current_filepos;
  st->insert(mac.get());
  return mac.release();
}

}  // namespace

bool find_include_file(const std::string& includer_dir, const std::string& path, const std::string& name,
                       std::string& foundfile) {
  const std::string fn = path + name;
  if (path_absolute(path)) return findfile(name, path, true, foundfile);
  // Next to the including file, then in the current directory.
  std::string dirs = includer_dir;
  dirs += ";.";
  if (findfile(fn, dirs, true, foundfile)) return true;
  return includesearchpath && includesearchpath->findfile(fn, true, foundfile);
}

void handle_include_directive() {
  tscannerfile& s = *current_scanner;
  // Reading the rest of the comment may already leave a file that ends
  // with the directive: the including file is the one holding it.
  tinputfile* includer = s.cur_file;
  while (includer->is_macro && includer->next != nullptr) includer = includer->next;
  const std::string includer_dir = includer->path;
  std::string includer_name = includer->name;
  const int32_t line = s.line_number;
  const int32_t fileindex = s.cur_file->ref_index;
  s.skipspace();
  std::string rest = s.readcomment();
  std::string args = gettoken(rest, ' ');
  if (args.empty()) return;

  if (args[0] == '%') {
    std::string name = upper(args.substr(1));
    if (!name.empty() && name.back() == '%') name.pop_back();
    std::string text;
    bool quoted = true;
    const tsystemtime& st = startsystime;
    if (name == "TIME") {
      text = !timestr.empty() ? timestr : gettimestr();
    } else if (name == "DATE") {
      text = !datestr.empty() ? datestr : getdatestr();
    } else if (name == "DATEYEAR") {
      text = tostr(st.year);
      quoted = false;
    } else if (name == "DATEMONTH") {
      text = tostr(st.month);
      quoted = false;
    } else if (name == "DATEDAY") {
      text = tostr(st.day);
      quoted = false;
    } else if (name == "TIMEHOUR") {
      text = tostr(st.hour);
      quoted = false;
    } else if (name == "TIMEMINUTE") {
      text = tostr(st.minute);
      quoted = false;
    } else if (name == "TIMESECOND") {
      text = tostr(st.second);
      quoted = false;
    } else if (name == "FILE") {
      if (current_module != nullptr) text = current_module->input_files->get_file_name(current_filepos.fileindex);
    } else if (name == "LINE") {
      text = tostr(line);
    } else if (name == "LINENUM") {
      text = tostr(line);
      quoted = false;
    } else if (name == "ZRKVERSION") {
      text = version_string();
    } else if (name == "ZRKDATE") {
      text = date_str;
    } else if (name == "ZRKTARGET" || name == "ZRKTARGETCPU") {
      text = "aarch64";
    } else if (name == "ZRKTARGETOS") {
      text = target_info.shortname;
    } else if (name == "CURRENTROUTINE") {
      text = current_routine_name();
    } else {
      const char* env = getenvpchar(name);
      if (env != nullptr) text = env;
    }
    if (text.empty()) message1(2054, name);  // W: Include environment "$1" not found in environment
    if (quoted) text = "'" + text + "'";
    s.substitutemacro(name, text.data(), static_cast<int32_t>(text.size()), line, fileindex);
    return;
  }

  args = fixfilename(args);
  std::string path = extractfilepath(args);
  std::string name = extractfilename(args);
  if (!name.empty() && name[0] == '*') {
    size_t dot = includer_name.find_last_of('.');
    if (dot != std::string::npos) includer_name.erase(dot);
    name = includer_name + name.substr(1);
  }
  std::string foundfile;
  bool found = find_include_file(includer_dir, path, name, foundfile);
  if (!found && extractfileext(name).empty()) {
    for (const char* ext : {".inc", ".qm", ".pas"}) {
      if (find_include_file(includer_dir, path, name + ext, foundfile)) {
        found = true;
        break;
      }
    }
  }
  if (!found && extractfileext(name) == ".")
    found = find_include_file(includer_dir, path, name.substr(0, name.size() - 1), foundfile);

  if (s.include_depth >= tscannerfile::max_include_depth) {
    message(2062);  // F: Including include files exceeds a depth of 16.
    throw ECompilerAbort();
  }
  ++s.include_depth;
  // The including file goes on with the character after the directive.
  if (s.buf_cursor != nullptr && s.buf_cursor > s.buf_begin) --s.buf_cursor;
  c = 0;
  s.tempcloseinputfile();
  tinputfile* f = s.adopt_file(do_openinputfile(found ? foundfile : args), true);
  s.addfile(f);
  if (!found || !s.openinputfile()) {
    message1(2013, args);  // F: Cannot open include file "$1"
    throw ECompilerAbort();
  }
  message1(2004, f->path + f->name);  // TL: Start reading includefile $1
  s.reload();
}

namespace {

void define_macro(bool macstyle) {
  tscannerfile& s = *current_scanner;
  s.skipspace();
  std::string hs = s.readid();
  if (hs.empty()) {
    message(2106);  // E: A macro/compiler variable name cannot be empty
    return;
  }
  tmacro* mac = local_macro(hs);
  mac->defined = true;
  mac->is_compiler_var = false;
  message1(3101, hs);  // CL: Macro defined: $1
  mac->is_used = true;
  if (!current_settings.module_switches.contains(ms_support_macro)) {
    s.skipspace();
    if (c == ':') {
      s.readchar();
      if (c == '=') message(2057);  // W: Macro support has been turned off
    }
    return;
  }
  s.skipspace();
  if (!macstyle) {
    if (c != ':') return;
    s.readchar();
    if (c != '=') return;
    s.readchar();
    s.skipspace();
  }
  if (is_active_keyword(hs)) message(2028);  // E: Keyword redefined as macro has no effect
  std::string value;
  int32_t depth = 0;
  auto keep = [&value](char ch) {
    if (value.size() >= tscannerfile::macro_buffer_size - 1) {
      message(2029);  // F: Macro buffer overflow while reading or expanding a macro
      throw ECompilerAbort();
    }
    value += ch;
  };
  for (;;) {
    if (c == '}') {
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
      s.reload();
      if (c == EOFCHAR && s.cur_file->next == nullptr) s.end_of_file();
      continue;
    }
    keep(c);
    s.readchar();
  }
  mac->buftext = std::move(value);
}

void handle_undef_directive_impl() {
  tscannerfile& s = *current_scanner;
  s.skipspace();
  std::string hs = s.readid();
  tmacro* mac = local_macro(hs);
  mac->defined = false;
  mac->is_compiler_var = false;
  message1(3102, hs);  // CL: Macro undefined: $1
  mac->is_used = true;
}

// The quoted argument of the output-name directives.
std::string read_output_name() {
  tscannerfile& s = *current_scanner;
  s.skipspace();
  if (c != '\'') {
    message2(2003, "'", std::string(1, c));  // F: Syntax error, "$1" expected but "$2" found
    throw ECompilerAbort();
  }
  return s.readquotedstring();
}

void recompute_file_names() {
  if (current_module != nullptr)
    current_module->setfilename(current_module->main_source_file, current_module->output_allowed);
}

}  // namespace

void handle_define_directive() { define_macro(false); }
void handle_definec_directive() { define_macro(true); }
void handle_undef_directive() { handle_undef_directive_impl(); }

void handle_setc_directive() {
  tscannerfile& s = *current_scanner;
  s.skipspace();
  std::string hs = s.readid();
  tmacro* mac = local_macro(hs);
  mac->defined = true;
  mac->is_compiler_var = true;
  message1(3101, hs);  // CL: Macro defined: $1
  mac->is_used = true;
  if (is_active_keyword(hs)) message(2028);  // E: Keyword redefined as macro has no effect
  s.skipspace();
  if (c == ':') s.readchar();
  if (c != '=') {
    message(2018);  // E: Syntax error while parsing a conditional compiling expression
    return;
  }
  s.readchar();
  std::unique_ptr<texprvalue> exprvalue = s.parse_compile_time_expr();
  if (!exprvalue->isboolean() && !exprvalue->isint())
    exprvalue->error("Boolean, Integer", "SETC");
  std::string text = exprvalue->asstr();
  if (text.empty()) {
    message(2018);  // E: Syntax error while parsing a conditional compiling expression
    return;
  }
  if (exprvalue->isboolean()) text = exprvalue->asbool() ? "TRUE" : "FALSE";
  message2(3103, hs, text);  // CL: Macro $1 set to $2
  mac->buftext = text;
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
  outputfilename = changefileext(outputfilename, "." + ext);
  recompute_file_names();
}

}  // namespace zrk
