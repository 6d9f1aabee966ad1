// The option reader: the option object of a run, the readers of the command
// line, command strings, environment variables, configuration and response
// files, the option interpreter with all option families, the target
// dependent set-up and the help, logo and information pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/cclasses.h"
#include "core/cfileutl.h"
#include "core/globals.h"
#include "core/systems.h"

namespace zrk {

class TOption {
 public:
  TOption();
  virtual ~TOption();
  TOption(const TOption&) = delete;
  TOption& operator=(const TOption&) = delete;

  // One option word; ispara is true for words of the command line and of
  // environment variables, false for words from files.
  virtual void interpret_option(const std::string& opt, bool ispara);
  // Reads the options held in an environment variable.
  void interpret_envvar(const std::string& envname);
  // Reads a configuration or response file (nested files recurse).
  void interpret_file(const std::string& filename);
  // Reads the process arguments 1 to paramcount().
  void read_parameters();
  // Splits a command string into words and handles each.
  void parsecmd(std::string cmd);

  // Looks at the character after position pos (0-based, -1 for the start)
  // of opts: "+" or "-" is removed and the result is true only for "-".
  // Any other character is illegal when a suffix is required.
  bool unsetbool(std::string& opts, int pos, const std::string& fullpara, bool requirebool);
  [[noreturn]] void illegalpara(const std::string& opt);
  [[noreturn]] void unsupportedpara(const std::string& opt);
  void ignoredpara(const std::string& opt);
  // Prints the facts collected from -i options and ends the run.
  void writequickinfo();

  // Target-dependent set-up and checks.
  void targetoptions(bool def);
  void checkoptionscompatibility();
  void verifytargetprocessor();
  void forcestaticlinking();
  // Static linking as the default, without marking the choice explicit.
  void selectstaticlinking();
  // The processor, floating-point and ABI symbols.
  void define_processor_symbols();
  // Turns a minimum macOS or iOS version into version (x.y.z) and the
  // numeric compile-time symbol; other is cleared.  False for a bad value.
  bool parsemacversionmin(std::string& version, std::string& other, const std::string& symbol,
                          const std::string& value, bool ios);
  void maybesetdefaultmacversionmacro();

  // Pages.
  void writelogo();
  [[noreturn]] void writehelppages();
  [[noreturn]] void writeinfo(const std::string& letters);

  bool in_firstpass = false;
  bool show_logo = false;
  bool help_no_wait = false;
  bool help_lines_mode = false;
  bool logo_written = false;
  int32_t file_level = 0;
  std::string quickinfo;         // at most 255 characters
  std::string help_binary_path;  // at most 255 characters
  TSearchPathList config_include_path;
  TSearchPathList cmdline_include_path;
  TSearchPathList cmdline_unit_path;
  TSearchPathList cmdline_object_path;
  TSearchPathList cmdline_library_path;
  TSearchPathList cmdline_framework_path;
  TSearchPathList cmdline_package_path;
  TCmdStrList cmdline_namespaces;
  talignmentinfo cmdline_alignment;
  tsystem chosen_target = system_none;
  tasm chosen_asm = as_none;
  tdbg chosen_dbg = dbg_none;
  bool link_type_set = false;
  bool mac_version_set = false;
  std::string chosen_processor;

 private:
  // A word of the command line or of a command string: response files and
  // environment arguments in the second pass, everything else to the
  // interpreter.
  void handle_word(const std::string& word);
  void interpret_codegen(const std::string& opt, std::string more);
  void interpret_heap(const std::string& opt, const std::string& value);
  void interpret_packing(const std::string& opt, const std::string& value);
  void interpret_optimize(const std::string& opt, std::string more);
  void interpret_syntax(const std::string& opt, std::string more);
  void interpret_debug(const std::string& opt, std::string more);
  void interpret_asmlist(const std::string& opt, std::string more);
  void interpret_browser(const std::string& opt, std::string more);
  void interpret_profile(const std::string& opt, std::string more);
  void interpret_files(const std::string& opt, const std::string& more, bool ispara);
  void interpret_link(const std::string& opt, std::string more);
  void interpret_script(const std::string& opt, std::string more);
  void interpret_deffile(const std::string& opt, std::string more);
  void interpret_target(const std::string& opt, std::string more);
  void interpret_units(const std::string& opt, std::string more);
  void interpret_define(const std::string& opt, const std::string& more, bool define);
  void interpret_targetsystem(const std::string& opt, const std::string& more);
};

// Creates the option object of a run; TOption unless a unit rebinds it.
using TOptionClass = std::unique_ptr<TOption> (*)();
extern TOptionClass coption;
// The option object while the arguments are read, otherwise null.
extern std::unique_ptr<TOption> current_option;

extern std::string config_name;  // at most 255 characters; "zrk.cfg"
extern bool read_configfile;
extern bool disable_configfile;  // -n
extern std::string source_param;  // at most 255 characters
extern std::string install_dir;   // at most 255 characters

// Reads all options (the whole command line when cmd is empty, else cmd),
// the configuration file, and settles the source file and the paths.
void read_arguments(const std::string& cmd);
// Ends the option reading: raises ECompilerAbortSilent, upon which
// read_arguments frees the option object.  The code has no effect.
[[noreturn]] void stop_options(int err);

// Looks for the configuration file: unchanged, as $HOME/.<name>, in the
// configuration directory, in /etc/.
bool check_configfile(const std::string& name, std::string& foundfile);
// Removes and returns the leading run of letters, digits, "_" and "-".
std::string get_name(std::string& s);
// Trims blanks, tabs and commas at both ends.
void remove_sep(std::string& s);

}  // namespace zrk
