/*
 * Carries out the compiler directives written in source comments. Each handler reads its argument
 * from current_scanner and then takes one of three ways: it changes current_settings at once,
 * records a pending change that takes effect with a later token, or writes to the current module
 * or to link-related globals. PUSH and POP save and bring back such settings on a stack, looking
 * at pending changes before the applied ones. The table near the end ties directive names to
 * handlers, and initscannerdirectives must run before any of them can be found.
 */
#include "scanner/scandir.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/dirparse.h"
#include "core/systems.h"
#include "core/triplet.h"
#include "core/widestr.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symtable.h"

namespace zrk {

tdirectivestate directivestate;

// The other list is copied before the own records are freed, and afterwards each list owns its own
// records.
tmessagestatelist& tmessagestatelist::operator=(const tmessagestatelist& other) {
  if (this != &other) reset(copy(other.head_));
  return *this;
}

tmessagestatelist& tmessagestatelist::operator=(tmessagestatelist&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

// Gives up ownership: the list is empty afterwards, and the caller must free the records or hand
// them to another owner.
tmessagestaterecord* tmessagestatelist::release() {
  tmessagestaterecord* head = head_;
  head_ = nullptr;
  return head;
}

// Frees the records held so far and takes ownership of head, which must not belong to any other
// list.
void tmessagestatelist::reset(tmessagestaterecord* head) {
  freelocalverbosity(head_);
  head_ = head;
}

tmessagestaterecord* tmessagestatelist::copy(const tmessagestaterecord* head) {
  tmessagestaterecord* result = nullptr;
  // tail points at the link to fill next, first result itself and then the next field of the last
  // copy. This keeps the order of the records without a special case for the first one; an empty
  // list gives null.
  tmessagestaterecord** tail = &result;
  for (const tmessagestaterecord* p = head; p != nullptr; p = p->next) {
    *tail = new tmessagestaterecord{nullptr, p->value, p->state};
    tail = &(*tail)->next;
  }
  return result;
}

// Until another routine is installed, each assembler mode name is refused, so ASMMODE accepts only
// DEFAULT.
tsetasmreadmodeproc do_setasmreadmode = [](const std::string&, tasmmode&) { return false; };
// Does nothing until replaced, so SMARTLINK may call it without a check.
trestartlinkerproc do_restartlinker = [] {};

namespace {

// ---------------------------------------------------------------------------
// Helpers

tscannerfile& scanner() { return *current_scanner; }

bool on_target(std::span<const uint8_t> group) { return system_in(target_info.system, group); }

bool is_darwin_target() { return is_darwin_family(target_info.system); }
bool is_windows_target() { return is_windows_system(target_info.system); }
// Systems with pointer checks.
bool is_pointer_check_system() { return target_info.system == system_aarch64_linux; }
bool is_netware_system() { return on_target(netware_systems); }
// Systems whose executables carry a description and a version.
bool is_description_system() { return is_windows_target() || is_netware_system(); }
// Systems with application types.
bool is_apptype_system() { return is_windows_target() || on_target(apptype_systems); }
bool is_i8086_system() { return on_target(i8086_systems); }
bool is_copyout_check_system() { return on_target(jvm_systems); }

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Global directives are taken only in a module's header part; elsewhere
// warning 02010.  Without a module (generated text) they are taken.
bool global_directive_allowed() {
  // Callers return at once on false, having changed nothing; the warning has been given here.
  if (current_module == nullptr || current_module->global_switches_allowed) return true;
  message(scan_w_misplacedglobalcompiler);
  return false;
}

// The rest of the comment from the first non-blank character.
std::string read_rest(bool include_braces = false) {
  scanner().skipspace();
  return scanner().readcomment(include_braces);
}

// The rest of the comment without surrounding blanks.
std::string read_rest_trimmed() { return trimspace(read_rest()); }

// A file name: a quoted string (the rest of the comment is dropped) or the
// rest of the comment without surrounding blanks.
std::string read_file_name() {
  // Quotes allow blanks at the ends of a name and text after it: 'a b.o' followed by a remark
  // gives a b.o, the remark being read and dropped so that the comment is used up.
  scanner().skipspace();
  if (c == '\'') {
    std::string s = scanner().readquotedstring();
    scanner().readcomment(false);
    return s;
  }
  return trimspace(scanner().readcomment(false));
}

// The extension of the file-name part of name ("" when none).
std::string_view file_extension(std::string_view name) {
  // The dot counts only inside the file name and not as its first character. "unit.pas" gives
  // ".pas" with its dot, while "dir.x/unit" and ".hidden" give an empty result.
  size_t start = name.find_last_of("/\\");
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot < start || dot == start) return {};
  return name.substr(dot);
}

// The file-name part of name without directory and extension.
std::string file_stem(std::string_view name) {
  // Only the last extension goes: "src/main.pp" gives "main", and "a.b.pp" gives "a.b".
  size_t start = name.find_last_of("/\\");
  std::string_view n = start == std::string_view::npos ? name : name.substr(start + 1);
  std::string_view ext = file_extension(n);
  return std::string(n.substr(0, n.size() - ext.size()));
}

// A number argument of the full width of the setting it feeds.  Text that
// is no number, or a value above hi, gives error 04109 with the text read
// and false; the text of an item of a list ends at the next comma.
bool read_unsigned(uint64_t hi, uint64_t& value, bool list_item = false) {
  scanner().skipspace();
  uint64_t v = 0;
  // Both a failed conversion and a value above hi end up as false, and value is then left as it
  // was.
  bool ok = scanner().readvalqword(v) && v <= hi;
  std::string text = pattern;
  // No digits were read, so the offending text is still in the comment and is fetched for the
  // message. That uses up the whole comment, later list items included, so a caller cannot go on
  // after a failure. For the list text "x,5" the part kept is "x".
  if (text.empty()) {
    text = scanner().readcomment(false);
    if (list_item) text.erase(std::min(text.find(','), text.size()));
    text = trimspace(text);
  }
  if (!ok) {
    // Range check error while evaluating constants ($1 must be between $2 and $3)
    message3(type_e_rangecheckerrorwhile, text, "0", tostr(hi));
    return false;
  }
  value = v;
  return true;
}

// A number read for a value setting: its text in digits, its value as the
// result (nullopt when the text is no number or does not fit).
std::optional<int64_t> read_number_value(std::string& digits) {
  // The digits come back even when the result is nullopt, so that the caller can quote them in its
  // error message.
  scanner().readnumber();
  digits = pattern;
  int64_t v = 0;
  if (!val(digits, v)) return std::nullopt;
  return v;
}

// One number of a version: true with the value when it converts and lies in
// 0..65535.
bool read_version_part(uint16_t& value, std::string& digits) {
  scanner().readnumber();
  digits = pattern;
  // The 16-bit type sets the limit: 65535 converts and 65536 fails. On failure value keeps its old
  // content, while digits always holds the text read.
  uint16_t v = 0;
  if (!val(digits, v)) return false;
  value = v;
  return true;
}

// ---------------------------------------------------------------------------
// Switch directives

template <char Letter>
void dir_letter() {
  letter_switch_directive(Letter);
}

// Handlers in the table take no arguments, so the switch is made part of the function itself; the
// same holds for the letter and module variants.
template <tlocalswitch Switch>
void dir_local() {
  local_switch_directive(Switch);
}

template <tmoduleswitch Switch>
void dir_module() {
  module_switch_directive(Switch);
}

void dir_checklowaddrloads() { local_switch_default_directive(ls_check_nil_pointer); }

void dir_checkpointer() {
  // The returned state is looked at because only an explicit "+" is an error on systems without
  // pointer checks. Sources with "-" or the default state are accepted on each target.
  char state = local_switch_default_directive(ls_check_pointer);
  if (state == '+' && !is_pointer_check_system())
    message1(scan_e_directivenotsupported, "CHECKPOINTER+");
}

void dir_varparacopyoutcheck() {
  if (!is_copyout_check_system()) {
    message1(scan_w_illegalcompilerswitch, "VARPARACOPYOUTCHECK");
    return;
  }
  local_switch_directive(ls_check_var_copyout);
}

void dir_f() {
  if (!is_i8086_system()) {
    message1(scan_n_ignoredcompilerswitch, "F");
    return;
  }
  local_switch_directive(ls_force_far_calls);
}

template <tlocalswitch Switch>
void dir_hugepointer_local(const char* name) {
  if (!is_i8086_system()) {
    message1(scan_w_directiveignoredcurrent, name);
    return;
  }
  local_switch_directive(Switch);
}

void dir_hugepointerarithmeticnormalization() {
  dir_hugepointer_local<ls_hugeptr_arithmetic_normalization>("HUGEPOINTERARITHMETICNORMALIZATION");
}

void dir_hugepointercomparisonnormalization() {
  dir_hugepointer_local<ls_hugeptr_comparison_normalization>("HUGEPOINTERCOMPARISONNORMALIZATION");
}

void dir_hugepointernormalization() {
  if (!is_i8086_system()) {
    message1(scan_w_directiveignoredcurrent, "HUGEPOINTERNORMALIZATION");
    return;
  }
  scanner().skipspace();
  std::string word = scanner().readid();
  // Left unset on purpose: each known word sets both, and an unknown one returns before they are
  // used. Both switches are recorded each time, so WATCOMC after BORLANDC turns the arithmetic
  // switch off again and leaves the comparison switch on.
  char arithmetic, comparison;
  if (word == "BORLANDC") {
    arithmetic = '+';
    comparison = '+';
  } else if (word == "MICROSOFTC") {
    arithmetic = '-';
    comparison = '-';
  } else if (word == "WATCOMC") {
    arithmetic = '-';
    comparison = '+';
  } else {
    message(scan_e_illegalargument3);
    return;
  }
  recordpendinglocalswitch(ls_hugeptr_arithmetic_normalization, arithmetic);
  recordpendinglocalswitch(ls_hugeptr_comparison_normalization, comparison);
}

void dir_hugecode() {
  if (!is_i8086_system()) {
    message1(scan_n_ignoredcompilerswitch, "HUGECODE");
    return;
  }
  module_switch_directive(ms_huge_code);
}

void dir_profile() {
  module_switch_directive(ms_profile);
  // Looks at the resulting setting and not at the state read, so the macro agrees with the switch
  // even when the directive had no usable state.
  if (current_settings.module_switches.contains(ms_profile))
    def_system_macro("ZRK_PROFILE");
  else
    undef_system_macro("ZRK_PROFILE");
}

void dir_pic() {
  if (target_info.flags.contains(tf_no_pic_supported)) {
    message(scan_w_picdirectiveswitch);
    return;
  }
  module_switch_directive(ms_create_pic);
}

// The switch is first set as asked and then checked against the target. With DWARF 2 or 3 outside
// Darwin, and an assembler that does not write binary output itself, it is taken back. What
// remains, or a global request for smart linking, may force the external linker when the assembler
// needs archives and has no smart-link sections. The order matters: a switch taken back no longer
// counts in the second test.
void dir_smartlink() {
  module_switch_directive(ms_create_smart);
  if ((target_dbg.id == dbg_dwarf2 || target_dbg.id == dbg_dwarf3) && !is_darwin_target() &&
      current_settings.module_switches.contains(ms_create_smart) &&
      !target_asm.flags.contains(af_outputbinary)) {
    // DWARF debug information cannot be used with smart linking on this target, switching to static linking
    message(option_n_dwarfdebuginformation);
    current_settings.module_switches.exclude(ms_create_smart);
  }
  if ((current_settings.global_switches.contains(gs_link_smart) ||
       current_settings.module_switches.contains(ms_create_smart)) &&
      target_asm.flags.contains(af_needar) && !target_asm.flags.contains(af_smartlink_sections) &&
      !current_settings.global_switches.contains(gs_link_extern)) {
    message(option_w_smartlinkingrequires);
    // The choice of linker depends on this switch, so the linker is set up again right after it
    // changes.
    current_settings.global_switches.include(gs_link_extern);
    do_restartlinker();
  }
}

// Message states in force: each number of the applied and the pending lists
// once, with the state it has (or will have once the pending list is
// applied, which gives the oldest pending change of a number the last word).
tmessagestatelist snapshot_message_states() {
  std::unordered_map<int32_t, tmsgstate> states;
  // Later records in the list overwrite earlier ones. If message 5 appears first as off and
  // further on as error, error is kept.
  for (tmessagestaterecord* p = pendingstate.nextmessagerecord; p != nullptr; p = p->next)
    states[p->value] = p->state;
  // Applied records add only numbers without a pending change, and their state is asked of the
  // message system instead of being taken from the record.
  for (tmessagestaterecord* p = current_settings.pmessage; p != nullptr; p = p->next)
    states.try_emplace(p->value, static_cast<tmsgstate>(msg->getstate(p->value)));
  tmessagestaterecord* head = nullptr;
  // The map yields the records in no fixed order, which does not matter as each number occurs
  // once.
  for (const auto& [nr, state] : states) {
    auto* rec = new tmessagestaterecord;
    rec->value = nr;
    rec->state = state;
    rec->next = head;
    head = rec;
  }
  return tmessagestatelist(head);
}

void dir_push() {
  // The position is the index of the next free entry. A position equal to switchesstatestackmax
  // still passes, so the stack needs one entry more than that number.
  if (switchesstatestackpos > switchesstatestackmax) {
    message(scan_f_toomanylevelspush);
    return;
  }
  // Changes still pending must win over current_settings, which does not show them yet. With POP
  // directly followed by PUSH, the popped record packing is only pending; saving the current value
  // would lose it.
  const tpendingstateflags& pending = pendingstate.flags;
  tsavedswitchesstate& entry = switchesstatestack[switchesstatestackpos];
  entry.alignment =
      pending.contains(psf_alignment_changed) ? pendingstate.nextalignment : current_settings.alignment;
  entry.verbosity = pending.contains(psf_verbosity_full_switched)
                        ? static_cast<int32_t>(pendingstate.nextverbosityfullswitch)
                        : status.verbosity_mask;
  if (!pendingstate.nextverbositystr.empty()) {
    // Pending HINTS, NOTES and WARNINGS count as well: the mask they give.
    int32_t mask = status.verbosity_mask;
    // setverbosity works on the global mask, so the mask to be saved is put there for the moment,
    // changed by the pending text and read back. The real mask is then restored, since PUSH itself
    // must change nothing.
    status.verbosity_mask = entry.verbosity;
    setverbosity(pendingstate.nextverbositystr);
    entry.verbosity = status.verbosity_mask;
    status.verbosity_mask = mask;
  }
  entry.localsw = pending.contains(psf_local_switches_changed) ? pendingstate.nextlocalswitches
                                                               : current_settings.localswitches;
  entry.packenum =
      pending.contains(psf_packenum_changed) ? pendingstate.nextpackenum : current_settings.packenum;
  entry.packrecords =
      pending.contains(psf_packrecords_changed) ? pendingstate.nextpackrecords : current_settings.packrecords;
  entry.setalloc =
      pending.contains(psf_setalloc_changed) ? pendingstate.nextsetalloc : current_settings.setalloc;
  entry.pmessage = snapshot_message_states();
  ++switchesstatestackpos;
}

void dir_pop() {
  if (switchesstatestackpos < 1) {
    message(scan_e_popwithoutprecedingpush);
    return;
  }
  // Goes down first, because the position names the free entry above the last saved one.
  --switchesstatestackpos;
  tsavedswitchesstate& entry = switchesstatestack[switchesstatestackpos];
  // The values are recorded as pending and not written to current_settings, so they replace other
  // changes waiting for the next token instead of being overwritten by them.
  recordpendinglocalfullswitch(entry.localsw);
  recordpendingverbosityfullswitch(static_cast<uint32_t>(entry.verbosity));
  recordpendingalignmentfullswitch(entry.alignment);
  recordpendingpackenum(entry.packenum);
  recordpendingpackrecords(entry.packrecords);
  recordpendingsetalloc(entry.setalloc);
  // The saved states replace everything set since: back to the defaults,
  // then the saved list is applied with the next token.
  freelocalverbosity(pendingstate.nextmessagerecord);
  // The saved list moves into the pending state and the stack entry is left empty, so the records
  // keep a single owner. The flag after it makes sure that the pending state is looked at.
  pendingstate.nextmessagerecord = entry.pmessage.release();
  pendingstate.anything = true;
  restorelocalverbosity(nullptr);
  freelocalverbosity(current_settings.pmessage);
}

// ---------------------------------------------------------------------------
// Packing, alignment, processor, optimisation, mode and code-page directives

void set_packrecords(int8_t v) { current_settings.packrecords = v; }
void set_packenum(int8_t v) { current_settings.packenum = v; }

bool is_record_packing(int64_t v) { return v == 1 || v == 2 || v == 4 || v == 8 || v == 16 || v == 32; }

// Record packing given as a number: 1, 2, 4, 8, 16 or 32.
void read_packrecords_number() {
  std::string digits;
  // Text that is no number becomes 0, which is not a valid packing, so both cases share one error
  // with the text as read.
  const int64_t v = read_number_value(digits).value_or(0);
  if (is_record_packing(v))
    set_packrecords(static_cast<int8_t>(v));
  else
    message1(scan_e_illegalrecordalignment, digits);
}

// The number of ALIGN is kept as a byte: 257 acts as 1.
void read_align_number() {
  // The cut to a byte comes before the check, so the message too shows the byte: 259 is reported
  // as 3.
  const auto v = static_cast<uint8_t>(scanner().readval());
  if (is_record_packing(v))
    set_packrecords(static_cast<int8_t>(v));
  else
    message1(scan_e_illegalrecordalignment, tostr(v));
}

void dir_align() {
  scanner().skipspace();
  if (is_digit(c)) {
    read_align_number();
    return;
  }
  std::string word = scanner().readid();
  // The words MAC68K, POWER, POWERPC and RESET are known in MacPas mode only; elsewhere they are
  // illegal alignments like any unknown word. POWER stores the same value as PACKRECORDS C.
  bool mac = current_settings.modeswitches.contains(m_macpas);
  if (word == "ON")
    set_packrecords(4);
  else if (word == "OFF")
    set_packrecords(1);
  else if (mac && word == "MAC68K")
    set_packrecords(-3);
  else if (mac && (word == "POWER" || word == "POWERPC"))
    set_packrecords(-1);
  else if (mac && word == "RESET")
    set_packrecords(default_settings.packrecords);
  else
    message1(scan_e_illegalrecordalignment, word);
}

template <int8_t Value>
void dir_a() {
  set_packrecords(Value);
}

template <int8_t Value>
void dir_z() {
  set_packenum(Value);
}

void dir_packrecords() {
  // Only a warning: the argument is still read and stored on these targets.
  if (is_copyout_check_system())
    message1(scan_w_directiveignoredcurrent, "PACKRECORDS");
  scanner().skipspace();
  if (is_digit(c)) {
    read_packrecords_number();
    return;
  }
  std::string word = scanner().readid();
  if (word == "C")
    set_packrecords(-1);
  else if (word == "NORMAL" || word == "DEFAULT")
    set_packrecords(default_settings.packrecords);
  else
    message1(scan_e_illegalrecordalignment, word);
}

void dir_packenum() {
  scanner().skipspace();
  if (is_digit(c)) {
    std::string digits;
    // 0 stands for text that is no number and falls into the default case, just like a number such
    // as 3.
    const int64_t v = read_number_value(digits).value_or(0);
    switch (v) {
      case 1: case 2: case 4: set_packenum(static_cast<int8_t>(v)); break;
      default: message1(scan_e_illegalenumminimumsize, digits);
    }
    return;
  }
  std::string word = scanner().readid();
  if (word == "NORMAL" || word == "DEFAULT")
    set_packenum(4);
  else
    message1(scan_e_illegalenumminimumsize, word);
}

void dir_packset() {
  scanner().skipspace();
  // The first character decides between number and word. "16" is read as a number and refused by
  // the switch, while "3" is tried as a word; both end in the same error.
  if (c == '1' || c == '2' || c == '4' || c == '8') {
    std::string digits;
    const int64_t v = read_number_value(digits).value_or(0);
    switch (v) {
      case 1: case 2: case 4: case 8: current_settings.setalloc = static_cast<int8_t>(v); break;
      default: message(scan_e_illegalsetpackingvalue);
    }
    return;
  }
  std::string word = scanner().readid();
  if (word == "FIXED" || word == "DEFAULT" || word == "NORMAL")
    current_settings.setalloc = 0;
  else
    message(scan_e_illegalsetpackingvalue);
}

void dir_codealign() {
  std::string s = read_rest_trimmed();
  if (!updatealignmentstr(s, current_settings.alignment)) message(scan_e_illegalalignment);
}

void dir_maxfpuregisters() {
  scanner().skipspace();
  if (is_digit(c)) {
    std::string digits;
    // 0 is a legal register count, so a failed conversion cannot be turned into 0 as for the
    // packings; the optional keeps the two apart. The legal range is 0 to 8, and -1 stands for
    // NORMAL and DEFAULT.
    const std::optional<int64_t> v = read_number_value(digits);
    if (v && *v >= 0 && *v <= 8)
      current_settings.maxfpuregisters = static_cast<int8_t>(*v);
    else
      message(scan_e_illegalvaluefpuregister);
    return;
  }
  std::string word = scanner().readid();
  if (word == "NORMAL" || word == "DEFAULT")
    current_settings.maxfpuregisters = -1;
  else
    message(scan_e_illegalvaluefpuregister);
}

void dir_asmcpu() {
  scanner().skipspace();
  std::string word = scanner().readid();
  // ASM reader switch is not possible inside asm statement, "$1" will be effective only for next
  if (inside_asm_statement) message1(scan_w_asmreaderswitchnot, word);
  if (word == "ANY") {
    current_settings.asm_cputype = cpu_none;
  } else if (word == "CURRENT") {
    current_settings.asm_cputype = current_settings.cputype;
  } else {
    // Starts at 1, so the name in entry 0 is not accepted; "no particular processor" is asked for
    // with ANY.
    for (int i = 1; i < tcputype_count; ++i)
      if (cputypestr[i] == word) {
        current_settings.asm_cputype = static_cast<tcputype>(i);
        return;
      }
    message1(scan_e_illegalassemblercpu, word);
  }
}

void dir_asmmode() {
  scanner().skipspace();
  std::string word = scanner().readid();
  // ASM reader switch is not possible inside asm statement, "$1" will be effective only for next
  if (inside_asm_statement) message1(scan_w_asmreaderswitchnot, word);
  // DEFAULT goes back to the initial setting without asking the installed routine, which decides
  // about all other names.
  if (word == "DEFAULT")
    current_settings.asmmode = init_settings.asmmode;
  else if (!do_setasmreadmode(word, current_settings.asmmode))
    message1(scan_e_illegalassemblerstyle, word);
}

void dir_fputype() {
  // The macro named after the old type has to go before the setting changes, as its name is built
  // from the setting. The new one is defined from whatever the setting holds afterwards, so the
  // old macro returns if the type stayed the same.
  undef_system_macro("FPU" + std::string(fputypestr[current_settings.fputype]));
  std::string s = upper(read_rest_trimmed());
  if (!setfputype(s, current_settings.fputype)) comment(level_error, "Illegal FPU type");
  def_system_macro("FPU" + std::string(fputypestr[current_settings.fputype]));
}

void dir_minfpconstprec() {
  scanner().skipspace();
  std::string word = scanner().readid();
  if (!setminzrkonstprec(word, current_settings.min_float_const_precision))
    message1(scan_e_illegalminimalfloating, word);
}

void dir_optimization() {
  scanner().skipspace();
  std::string word = scanner().readid();
  if (word == "ON" || word == "OFF") {
    handleswitch('O', word == "ON" ? '+' : '-');  // as {$O+} and {$O-}
  } else if (word == "DEFAULT") {
    current_settings.optimizerswitches = init_settings.optimizerswitches;
  } else if (!updateoptimizerstr(word, current_settings.optimizerswitches)) {
    message1(scan_e_illegaloptimization, word);
  }
}

void dir_interfaces() {
  scanner().skipspace();
  std::string word = scanner().readid();
  if (word == "COM")
    current_settings.interface_style = it_interfacecom;
  else if (word == "CORBA")
    current_settings.interface_style = it_interfacecorba;
  else if (word == "DEFAULT")
    current_settings.interface_style = init_settings.interface_style;
  else
    message(scan_e_illegalinterfacetype);
}

void dir_calling() {
  scanner().skipspace();
  std::string word = scanner().readid();
  if (word.empty()) {
    message(parser_e_proceduredirective);
    return;
  }
  // The convention is recorded by name without being checked here; only a missing word is an error
  // at this point.
  recordpendingcallingswitch(word);
}

void dir_syscall() {
  scanner().skipspace();
  std::string word = scanner().readid();
  const tsyscallinfo* info = get_syscall_by_name(word);
  if (info == nullptr)
    message(scan_w_invalidsyscallconvention);
  else if (!info->validon.contains(target_info.system))
    message(scan_w_specifiedsyscall);
  else
    set_default_syscall(info->procoption);
}

void dir_targetswitch() {
  scanner().skipspace();
  std::string name = scanner().readid();
  // Puts the argument into the one form that updatetargetswitchstr takes: "name = value" becomes
  // "NAME=value", and "name-" stays a name with a minus.
  std::string text = name;
  scanner().skipspace();
  if (c == '=') {
    scanner().readchar();
    scanner().skipspace();
    text += '=' + trimspace(scanner().readcomment(false));
  } else if (c == '-') {
    text += '-';
  }
  // Asked directly and not through global_directive_allowed, since a target switch outside the
  // header is no mistake in itself; the answer is passed on instead of giving a warning.
  bool global = current_module == nullptr || current_module->global_switches_allowed;
  updatetargetswitchstr(text, current_settings.targetswitches, global);
}

void dir_mode() {
  if (global_directive_allowed()) {
    scanner().skipspace();
    std::string name = scanner().readid();
    // After the first MODE of a module another one is an error, except for repeating MACPAS while
    // that mode is in force.
    bool mode_change = current_module == nullptr || current_module->mode_change_allowed;
    if (mode_change || (current_settings.modeswitches.contains(m_macpas) && name == "MACPAS")) {
      if (!setcompilemode(name, false)) message1(scan_w_illegalcompilerswitch, name);
    } else {
      message1(scan_e_modeswitchnotallowedhere, name);
    }
  }
  // Cleared even if the directive was misplaced or its mode unknown, so a module gets one attempt.
  if (current_module != nullptr) current_module->mode_change_allowed = false;
}

void dir_modeswitch() {
  if (!global_directive_allowed()) return;
  scanner().skipspace();
  std::string name = scanner().readid();
  // A missing state counts as "+". The state is joined to the name, so setcompilemodeswitch
  // receives a text such as NAME- or NAME+.
  char state = scanner().readoptionalstate('+');
  if (!setcompilemodeswitch(name + state, false)) message1(scan_w_illegalcompilerswitch, name);
}

void dir_codepage() {
  if (!global_directive_allowed()) return;
  std::string s = read_rest_trimmed();
  if (!sourcecodepagebyname(s, current_settings.sourcecodepage))
    message1(option_e_unknowncodepage, s);
  // A code page named in the source excludes following the system's, so both marks of the latter
  // are cleared when the explicit one is set.
  current_settings.modeswitches.exclude(m_systemcodepage);
  current_settings.module_switches.exclude(ms_system_codepage);
  current_settings.module_switches.include(ms_explicit_codepage);
}

// ---------------------------------------------------------------------------
// Message, warning-state and verbosity directives

template <int32_t Nr>
void dir_user_message() {
  user_message_directive(Nr);
}

template <char Letter>
void dir_verbosity() {
  verbosity_switch_directive(Letter);
}

// Lets the names registered with it be accepted as known directives while nothing happens.
void dir_noeffect() {}

void dir_message() {
  scanner().skipspace();
  // A note is the default: MESSAGE 'text' gives a note, MESSAGE WARN 'text' a warning. The kind
  // word is looked for only when the argument does not start with a quote, so unquoted text needs
  // a kind in front of it.
  int32_t nr = scan_n_userdefined;
  if (c != '\'') {
    std::string word = scanner().readid();
    if (word == "WARN" || word == "WARNING")
      nr = scan_w_userdefined;
    else if (word == "ERROR")
      nr = scan_e_userdefined;
    else if (word == "FATAL")
      nr = scan_f_userdefined;
    else if (word == "HINT")
      nr = scan_h_userdefined;
    else if (word == "NOTE")
      nr = scan_n_userdefined;
    else if (word == "INFO")
      nr = scan_i_userdefined;
    else {
      message1(scan_w_illegalcompilerdirective, word);
      scanner().readcomment(false);
      return;
    }
    scanner().skipspace();
  }
  std::string text;
  if (c == '\'')
    text = scanner().readquotedstring();
  else
    text = scanner().readcomment(true);
  message1(nr, text);
}

// Connects a warning name with the messages it controls. Some names cover two messages, as
// SYMBOL_DEPRECATED does, and dir_warn then gives both the same state.
struct twarnname {
  std::string_view name;
  int32_t first;
  int32_t second;  // 0 when the name sets one message
};

constexpr twarnname warn_names[] = {
    {"CONSTRUCTING_ABSTRACT", type_w_constructingclass, type_w_creatinginstanceabstract}, {"IMPLICIT_VARIANTS", parser_w_implicitusesvariantsunit, 0},
    {"NO_RETVAL", sym_w_functionresultdoesnot, 0},                {"SYMBOL_DEPRECATED", sym_w_symboldeprecated, sym_w_symboldeprecated2},
    {"SYMBOL_EXPERIMENTAL", sym_w_symbolexperimental, 0},      {"SYMBOL_LIBRARY", sym_w_symbolbelongslibrary, 0},
    {"SYMBOL_PLATFORM", sym_w_symbolnotportable, 0},          {"SYMBOL_UNIMPLEMENTED", sym_w_symbolnotimplemented, 0},
    {"UNIT_DEPRECATED", sym_w_unitdeprecated, sym_w_unitdeprecated2},       {"UNIT_EXPERIMENTAL", sym_w_unitexperimental, 0},
    {"UNIT_LIBRARY", sym_w_unitbelongslibrary, 0},             {"UNIT_PLATFORM", sym_w_unitnotportable, 0},
    {"UNIT_UNIMPLEMENTED", sym_w_unitnotimplemented, 0},       {"ZERO_NIL_COMPAT", type_w_converting0nil, 0},
    {"IMPLICIT_STRING_CAST", type_w_implicitstringtype, 0},     {"IMPLICIT_STRING_CAST_LOSS", type_w_implicitstringtype2, 0},
    {"EXPLICIT_STRING_CAST", type_w_explicitstringtypecast, 0},     {"EXPLICIT_STRING_CAST_LOSS", type_w_explicitstringtypecast2, 0},
    {"CVT_NARROWING_STRING_LOST", type_w_unicodeconstantcast, 0}, {"INTF_RAISE_VISIBILITY", type_w_interfacemethodraises, 0},
};

void dir_warn() {
  scanner().skipspace();
  std::string name = scanner().readid();
  scanner().skipspace();
  std::string word;
  // The sign is not an identifier, so it is taken as a single character. WARN NAME- and WARN NAME
  // OFF thus reach the same state.
  if (c == '+' || c == '-') {
    word = std::string(1, c);
    scanner().readchar();
  } else {
    word = scanner().readid();
  }
  tmsgstate state;
  if (word == "ON" || word == "+")
    state = ms_on;
  else if (word == "OFF" || word == "-")
    state = ms_off;
  else if (word == "ERROR")
    state = ms_error;
  else {
    message1(scan_e_illegalstatewarn, word);
    return;
  }
  for (const twarnname& w : warn_names)
    if (w.name == name) {
      recordpendingmessagestate(w.first, state);
      if (w.second != 0) recordpendingmessagestate(w.second, state);
      return;
    }
  // Otherwise a message number.
  bool number = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  // Reached when the name is not in the table. Only a name made up of digits is tried as a message
  // number; anything else, or a number that changemessageverbosity refuses, gives the warning with
  // the name.
  size_t pos = 0;
  std::string text = name;
  if (!number || !changemessageverbosity(text, pos, state))
    message1(scan_w_illegalidentifierwarn, name);
}

void dir_wait() {
  // The prompt is an info message, so that level is switched on for it; otherwise the compiler
  // could wait without telling why. It is switched off again only if it was off before.
  bool had_info = (status.verbosity_mask & static_cast<int32_t>(level_info)) != 0;
  status.verbosity_mask |= static_cast<int32_t>(level_info);
  message(scan_i_pressreturncontinue);
  int ch;
  // The test for the end of input keeps the loop from running forever when standard input is
  // closed or exhausted.
  do ch = std::getchar();
  while (ch != '\n' && ch != EOF);
  if (!had_info) status.verbosity_mask &= ~static_cast<int32_t>(level_info);
}

// ---------------------------------------------------------------------------
// Search paths, linking, resources, application type and module data

void dir_unitpath() {
  if (!global_directive_allowed()) return;
  std::string s = read_rest_trimmed();
  if (current_module == nullptr || s.empty()) return;
  // A relative unit path is meant from the directory of the module's source. A separator is added
  // only if the directory does not end in one, so "src" and "units" give "src", one separator and
  // "units". An absolute path, or a module without a source directory, leaves the text as written.
  if (!path_absolute(s) && !current_module->source_dir.empty()) {
    std::string dir = current_module->source_dir;
    if (dir.back() != source_info.dir_separator && dir.back() != '/') dir += source_info.dir_separator;
    s = dir + s;
  }
  current_module->unit_path.addpath(s, false);
}

// One handler for the include, library and object paths, chosen by a member pointer. Unlike
// UNITPATH it hands the path on as written, without the module's source directory in front.
template <TSearchPathList tmodule::*Path>
void dir_searchpath() {
  if (!global_directive_allowed()) return;
  std::string s = read_rest_trimmed();
  if (current_module != nullptr) (current_module->*Path).addpath(s, false);
}

void dir_frameworkpath() {
  if (!global_directive_allowed()) return;
  std::string s = read_rest_trimmed();
  if (!is_darwin_target()) {
    message(scan_w_frameworkrelatedoptions);
    return;
  }
  if (current_module != nullptr) current_module->framework_path.addpath(s, false);
}

void dir_link() {
  std::string s = fixfilename(read_file_name());
  if (s.empty() || current_module == nullptr) return;
  // A name without an extension is taken as an object file of the target; one with an extension
  // stays as it is.
  if (file_extension(s).empty()) s += target_info.ext_obj;
  current_module->other_objects.add(s, lm_always);
}

void dir_linkframework() {
  std::string s = fixfilename(read_file_name());
  if (!is_darwin_target()) {
    message(scan_w_frameworkrelatedoptions);
    return;
  }
  if (!s.empty() && current_module != nullptr) current_module->other_frameworks.add(s, lm_always);
}

void dir_linklib() {
  scanner().skipspace();
  std::string libname;
  std::string rest;
  // Quoting must be noted before anything is read. For a quoted name the rest holds only the link
  // mode, as in 'my,lib', static, where the comma inside the name does no splitting. Unquoted, the
  // text is cut at its first comma: "foo, static" gives foo and STATIC.
  bool quoted = c == '\'';
  if (quoted) libname = scanner().readquotedstring();
  rest = scanner().readcomment(false);
  std::string mode;
  size_t comma = rest.find(',');
  if (!quoted) libname = trimspace(rest.substr(0, comma));
  if (comma != std::string::npos) mode = upper(trimspace(rest.substr(comma + 1)));
  if (libname.empty() || libname == "''" || libname == "\"\"") return;
  // Handles names in double quotes, which were read as plain text. The opening quote and the next
  // one like it are removed.
  if (libname[0] == '\'' || libname[0] == '"') {
    char q = libname[0];
    libname.erase(0, 1);
    size_t close = libname.find(q);
    if (close != std::string::npos) libname.erase(close, 1);
  }
  libname = fixfilename(libname);
  bool is_static = false;
  // Without a mode the extension decides: the target's static library extension means static,
  // everything else shared.
  if (mode.empty())
    is_static = file_extension(libname) == target_info.ext_staticlib;
  else if (mode == "STATIC")
    is_static = true;
  else if (mode != "SHARED")
    comment(level_error, "Wrong link mode specified: \"" + mode + "\"");
  if (current_module == nullptr) return;
  if (is_static)
    current_module->other_static_libs.add(libname, lm_always);
  else
    current_module->other_shared_libs.add(libname, lm_always);
}

void dir_resource() {
  std::string s = read_file_name();
  if (s.empty()) return;
  // The star stands for the name of the module's main source file: *.res in main.pp gives
  // main.res. This happens before the extension is looked at, so a lone star gives main and then
  // gets the target's resource extension.
  if (s[0] == '*' && current_module != nullptr)
    s = file_stem(current_module->main_source_file) + s.substr(1);
  s = fixfilename(s);
  if (file_extension(s).empty()) s += target_info.ext_res;
  if (target_info.res_id == res_none) {
    message(scan_e_resourcefilesnot);
    return;
  }
  if (current_module == nullptr) return;
  current_module->module_flags |= uint32_t{1} << modflag_resourcefiles;
  current_module->resource_files.insert(s);
}

void dir_apptype() {
  if (!is_apptype_system()) {
    if (current_settings.modeswitches.contains(m_macpas))
      message(scan_n_apptypenotsupported);
    else
      message(scan_w_apptypenotsupported);
    return;
  }
  if (!global_directive_allowed()) return;
  scanner().skipspace();
  std::string word = scanner().readid();
  // app_none doubles as "no match": a word that is unknown, or known but not offered by this
  // target, leaves it in place and ends in the warning. EXE on i8086 gives the same type as
  // CONSOLE on the other systems.
  tapptype type = app_none;
  if (word == "GUI" && !is_i8086_system())
    type = app_gui;
  else if (word == "CONSOLE" && !is_i8086_system())
    type = app_cui;
  else if (word == "NATIVE" && on_target(apptype_native_systems))
    type = app_native;
  else if (word == "FS" && on_target(apptype_fs_systems))
    type = app_fs;
  else if (word == "TOOL" && on_target(apptype_tool_systems))
    type = app_tool;
  else if (word == "ARM9" && on_target(apptype_arm_systems))
    type = app_arm9;
  else if (word == "ARM7" && on_target(apptype_arm_systems))
    type = app_arm7;
  else if (word == "COM" && is_i8086_system())
    type = app_com;
  else if (word == "EXE" && is_i8086_system())
    type = app_cui;
  if (type == app_none) {
    message1(scan_w_unsupportedapplication, word);
    return;
  }
  setapptype(type);
}

void dir_description() {
  if (!is_description_system()) message(scan_w_descriptionnotsupported);
  // Stored even after the warning, and with the blanks at its end, because the text is not trimmed
  // here.
  description = read_rest();
  descriptionsetexplicity = true;
}

void dir_version() {
  if (!is_description_system()) {
    message(scan_n_versionnotsupported);
    return;
  }
  // Only the module at compile level 1 may set the version; in units compiled on its behalf the
  // directive is just noted.
  if (compile_level != 1) {
    message(scan_n_versiononlyexesdlls);
    return;
  }
  scanner().skipspace();
  uint16_t major = 0, minor = 0, revision = 0;
  std::string digits;
  if (!read_version_part(major, digits)) {
    message1(scan_w_wrongformatversion, digits);
    return;
  }
  if (c != '.') {
    dllversion = tostr(major);
    return;
  }
  scanner().readchar();
  if (!read_version_part(minor, digits)) {
    message1(scan_w_wrongformatversion, tostr(major) + '.' + digits);
    return;
  }
  // A third number is read for NetWare only and changes the separator: 1.2.3 gives "1,2,3". On the
  // other systems the same text gives "1.2", the ".3" being left unread.
  if (c == '.' && is_netware_system()) {
    scanner().readchar();
    if (!read_version_part(revision, digits)) {
      // Wrong format for VERSION directive "$1"
      message1(scan_w_wrongformatversion, tostr(major) + '.' + tostr(minor) + '.' + digits);
      return;
    }
    dllmajor = major;
    dllminor = minor;
    dllrevision = revision;
    dllversion = tostr(major) + ',' + tostr(minor) + ',' + tostr(revision);
    return;
  }
  dllmajor = major;
  dllminor = minor;
  dllversion = tostr(major) + '.' + tostr(minor);
}

template <std::string* Text>
void dir_netware_text(const char* warning) {
  if (!is_netware_system()) comment(level_warning, warning);
  *Text = read_rest();
}

void dir_copyright() { dir_netware_text<&nwcopyright>("Copyright only supported for target netware"); }
void dir_screenname() { dir_netware_text<&nwscreenname>("Screenname only supported for target netware"); }
void dir_threadname() { dir_netware_text<&nwthreadname>("Threadname only supported for target netware"); }

// IMAGEBASE, MINSTACKSIZE, MAXSTACKSIZE: a 64-bit value stored whatever the
// target.
void read_image_value(int32_t unsupported, uint64_t& value, bool& setexplicitly) {
  // The warning does not end the routine, so a value is read on each target. With the largest
  // 64-bit number as the limit, only text that does not convert is refused, and then neither value
  // nor flag changes.
  if (!on_target(pe_image_systems)) message(unsupported);
  uint64_t v;
  if (!read_unsigned(std::numeric_limits<uint64_t>::max(), v)) return;
  value = v;
  setexplicitly = true;
}

void dir_imagebase() {
  // IMAGEBASE is not supported by the target OS
  read_image_value(scan_w_imagebasenotsupported, imagebase, imagebasesetexplicity);
}
void dir_minstacksize() {
  // MINSTACKSIZE is not supported by the target OS
  read_image_value(scan_w_minstacksizenotsupported, minstacksize, minstacksizesetexplicity);
}
void dir_maxstacksize() {
  // MAXSTACKSIZE is not supported by the target OS
  read_image_value(scan_w_maxstacksizenotsupported, maxstacksize, maxstacksizesetexplicity);
}

void dir_memory() {
  constexpr uint64_t int32max = std::numeric_limits<int32_t>::max();
  scanner().skipspace();
  std::string digits;
  // 0 for unreadable text lies outside the range below and so gives the same message as a wrong
  // size. The heap sizes are read even if the stack size was ignored.
  const int64_t stack = read_number_value(digits).value_or(0);
  if (stack >= 1024 && stack <= 67107839)
    stacksize = static_cast<int32_t>(stack);
  else
    // The specified stack size is not within the valid range for the platform. Setting the stack size
    // ignored.
    message(scan_w_specifiedstacksizenot);
  scanner().skipspace();
  if (c != ',') return;
  scanner().readchar();
  uint64_t heap;
  // The limit makes the later casts to 32 bits exact. List mode keeps the error text to this one
  // item.
  if (!read_unsigned(int32max, heap, true)) return;
  if (heap >= 1024) heapsize = static_cast<int32_t>(heap);
  scanner().skipspace();
  if (c != ',') return;
  scanner().readchar();
  uint64_t maxheap;
  if (!read_unsigned(int32max, maxheap, true)) return;
  // Compared with the heap size as it stands now, including one set just above. In
  // "65536,2048,1024" the stack and the heap are taken, but 1024 is below 2048, so the maximum is
  // ignored with a message.
  if (static_cast<int64_t>(maxheap) < heapsize)
    // The specified HeapMax value is smaller than the HeapMin value. Setting HeapMax ignored.
    message(scan_w_specifiedheapmaxvalue);
  else
    maxheapsize = static_cast<int32_t>(maxheap);
}

void read_pe_flags(int32_t unsupported, int32_t illegal, const char* place, int32_t& flags,
                   bool& setexplicitly) {
  if (!is_windows_target()) message(unsupported);
  int64_t v;
  // Values must fit in 16 bits. They are added to the flags already set, so two directives with 1
  // and 4 together give 5; a bit once set cannot be cleared by a later directive.
  if (scanner().readpreprocint(v, place)) {
    if (v < 0 || v > 0xFFFF)
      message(illegal);
    else
      flags |= static_cast<int32_t>(v);
  }
  setexplicitly = true;
}

void dir_setpeflags() {
  // SETPEFLAGS is not supported by the target OS / Illegal argument for SETPEFLAGS
  read_pe_flags(scan_w_setpeflagsnotsupported, scan_e_illegalargument, "SETPEFLAGS", peflags, setpeflagssetexplicity);
}

void dir_setpeoptflags() {
  // SETPEOPTFLAGS is not supported by the target OS / Illegal argument for SETPEOPTFLAGS
  read_pe_flags(scan_w_setpeoptflagsnot, scan_e_illegalargument2, "SETPEOPTFLAGS", peoptflags, setpeoptflagssetexplicity);
}

void read_pe_version(int32_t unsupported, uint16_t& major, uint16_t& minor, bool& setexplicitly) {
  if (!is_windows_target()) message(unsupported);
  if (compile_level != 1) {
    message(scan_n_versiononlyexesdlls);
    return;
  }
  uint16_t ma, mi, revision;
  std::string text;
  bool isset;
  // The numbers go to locals first, so a malformed version leaves the earlier one in force. A
  // third number is not accepted here.
  read_version_numbers(ma, mi, revision, text, false, isset);
  if (!isset) return;
  major = ma;
  minor = mi;
  setexplicitly = true;
}

void dir_setpeuserversion() {
  // SETPEUSERVERSION is not supported by the target OS
  read_pe_version(scan_w_setpeuserversionnot, peuserversionmajor, peuserversionminor, peuserversionsetexplicitly);
}
void dir_setpeosversion() {
  // SETPEOSVERSION is not supported by the target OS
  read_pe_version(scan_w_setpeosversionnot, peosversionmajor, peosversionminor, peosversionsetexplicitly);
}
void dir_setpesubsysversion() {
  // SETPESUBSYSVERSION is not supported by the target OS
  read_pe_version(scan_w_setpesubsysversionnot, pesubsysversionmajor, pesubsysversionminor, pesubsysversionsetexplicitly);
}

void dir_pascalmainname() {
  std::string s = read_rest_trimmed();
  // The name set by this module is checked first, and only if it gives no conflict the global one,
  // so a change is reported once. Setting the same name again is silent.
  if (current_module != nullptr && !current_module->main_alias.empty() && current_module->main_alias != s) {
    // Overriding name of "main" procedure multiple times, was previously set to "$1"
    message1(scan_w_overridingnamemain, current_module->main_alias);
    current_module->main_alias.clear();
  } else if (mainaliasname != "main" && mainaliasname != s) {
    // Overriding name of "main" procedure multiple times, was previously set to "$1"
    message1(scan_w_overridingnamemain, mainaliasname);
  }
  // The last directive wins. The name "main" means no alias: it is stored globally, but the
  // module's own alias stays empty.
  mainaliasname = s;
  if (current_module != nullptr && mainaliasname != "main") current_module->main_alias = mainaliasname;
}

void dir_namespace() {
  if (!global_directive_allowed()) return;
  scanner().skipspace();
  scanner().readid();
  // orgpattern keeps the spelling of the source, so Foo.Bar is stored as "Foo.Bar" and not in
  // upper case. It must be taken after each readid, as the next one overwrites it.
  std::string s = orgpattern;
  while (c == '.') {
    scanner().readchar();
    scanner().readid();
    s += '.' + orgpattern;
  }
  if (current_module != nullptr) current_module->namespace_name = s;
}

void dir_denypackageunit() { module_flag_directive(modflag_no_package, true); }
void dir_weakpackageunit() { module_flag_directive(modflag_weak_package, true); }

}  // namespace

// ---------------------------------------------------------------------------
// Shared routines

void letter_switch_directive(char letter) {
  char state = scanner().readstate();
  // Any other state changes nothing, and the same holds for the switch routines below.
  if (state == '+' || state == '-') handleswitch(letter, state);
}

void verbosity_switch_directive(char letter) {
  char state = scanner().readstate();
  if (state == '+' || state == '-') recordpendingverbosityswitch(letter, state);
}

// Module switches change at once, so a caller can look at the result right afterwards, as PROFILE
// and SMARTLINK do. Local switches are only recorded and would not show yet.
void module_switch_directive(tmoduleswitch sw) {
  char state = scanner().readstate();
  if (state == '+')
    current_settings.module_switches.include(sw);
  else if (state == '-')
    current_settings.module_switches.exclude(sw);
}

void local_switch_directive(tlocalswitch sw) {
  char state = scanner().readstate();
  if (state == '+' || state == '-') recordpendinglocalswitch(sw, state);
}

char local_switch_default_directive(tlocalswitch sw) {
  char state = scanner().readstatedefault();
  // Besides on and off, "*" is recorded as a state of its own. The state is returned for callers
  // that have to check it against the target.
  if (state == '+' || state == '-' || state == '*') recordpendinglocalswitch(sw, state);
  return state;
}

void module_flag_directive(tmoduleflag flag, bool optional) {
  // Read before the module is checked, so that the argument is consumed even when there is no
  // module to mark. With optional set, a missing state means "+".
  char state = optional ? scanner().readoptionalstate('+') : scanner().readstate();
  if (current_module == nullptr) return;
  uint32_t bit = uint32_t{1} << flag;
  if (state == '-')
    current_module->module_flags &= ~bit;
  else
    current_module->module_flags |= bit;
}

void user_message_directive(int32_t nr) {
  // Braces inside the text are kept, and the message is cut to 255 characters.
  message1(nr, cut255(read_rest(true)));
}

void read_version_numbers(uint16_t& major, uint16_t& minor, uint16_t& revision, std::string& text,
                          bool allowrevision, bool& isset) {
  // The results are cleared first and filled only when the whole version was read, so after an
  // error they are 0 and empty with isset false. "3" gives 3.0 with the text "3"; "3.10.2" gives
  // the text "3,10,2" with allowrevision and "3.10" without it.
  major = 0;
  minor = 0;
  revision = 0;
  text.clear();
  isset = false;
  scanner().skipspace();
  uint16_t ma, mi, re;
  std::string digits;
  if (!read_version_part(ma, digits)) {
    message1(scan_w_wrongformatversion, digits);
    return;
  }
  if (c != '.') {
    major = ma;
    text = tostr(ma);
    isset = true;
    return;
  }
  scanner().readchar();
  if (!read_version_part(mi, digits)) {
    message1(scan_w_wrongformatversion, tostr(ma) + '.' + digits);
    return;
  }
  if (c == '.' && allowrevision) {
    scanner().readchar();
    if (!read_version_part(re, digits)) {
      // Wrong format for VERSION directive "$1"
      message1(scan_w_wrongformatversion, tostr(ma) + '.' + tostr(mi) + '.' + digits);
      return;
    }
    major = ma;
    minor = mi;
    revision = re;
    text = tostr(ma) + ',' + tostr(mi) + ',' + tostr(re);
    isset = true;
    return;
  }
  major = ma;
  minor = mi;
  text = tostr(ma) + '.' + tostr(mi);
  isset = true;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// A directive of the scanner: its name, the modes that know it and its handler.
struct tdirectiveentry {
  const char* name;
  tdirectivemode mode;
  tdirectiveproc proc;
};

// Some names share a handler, as M and MEMORY or MINENUMSIZE and PACKENUM do, so a change to one
// changes the other. Entries marked dirmode_mac are registered for that mode only.
constexpr tdirectiveentry scannerdirectives[] = {
    // Switch directives, PUSH and POP.
    {"ASSERTIONS", dirmode_all, dir_letter<'C'>},
    {"BITPACKING", dirmode_all, dir_local<ls_bitpacking>},
    {"BOOLEVAL", dirmode_all, dir_letter<'B'>},
    {"CHECKCASECOVERAGE", dirmode_all, dir_local<ls_check_case_coverage>},
    {"CHECKFPUEXCEPTIONS", dirmode_all, dir_local<ls_fpu_exceptions>},
    {"CHECKLOWADDRLOADS", dirmode_all, dir_checklowaddrloads},
    {"CHECKPOINTER", dirmode_all, dir_checkpointer},
    {"COPERATORS", dirmode_all, dir_module<ms_support_c_operators>},
    {"DEBUGINFO", dirmode_all, dir_letter<'D'>},
    {"EXCESSPRECISION", dirmode_all, dir_local<ls_excess_precision>},
    {"EXTENDEDSYNTAX", dirmode_all, dir_letter<'X'>},
    {"F", dirmode_all, dir_f},
    {"GOTO", dirmode_all, dir_module<ms_support_goto>},
    {"HUGECODE", dirmode_all, dir_hugecode},
    {"HUGEPOINTERARITHMETICNORMALIZATION", dirmode_all, dir_hugepointerarithmeticnormalization},
    {"HUGEPOINTERCOMPARISONNORMALIZATION", dirmode_all, dir_hugepointercomparisonnormalization},
    {"HUGEPOINTERNORMALIZATION", dirmode_all, dir_hugepointernormalization},
    {"IEEEERRORS", dirmode_all, dir_local<ls_ieee_errors>},
    {"IMPLICITEXCEPTIONS", dirmode_all, dir_module<ms_implicit_exceptions>},
    {"IMPORTEDDATA", dirmode_all, dir_letter<'G'>},
    {"INLINE", dirmode_all, dir_local<ls_do_inline>},
    {"IOCHECKS", dirmode_all, dir_letter<'I'>},
    {"LOCALSYMBOLS", dirmode_all, dir_letter<'L'>},
    {"LONGSTRINGS", dirmode_all, dir_letter<'H'>},
    {"MACRO", dirmode_all, dir_module<ms_support_macro>},
    {"MMX", dirmode_all, dir_local<ls_mmx>},
    {"OBJECTCHECKS", dirmode_all, dir_local<ls_check_object>},
    {"OPENSTRINGS", dirmode_all, dir_letter<'P'>},
    {"OV", dirmode_mac, dir_letter<'Q'>},
    {"OVERFLOWCHECKS", dirmode_all, dir_letter<'Q'>},
    {"PIC", dirmode_all, dir_pic},
    {"POINTERMATH", dirmode_all, dir_local<ls_pointermath>},
    {"POP", dirmode_all, dir_pop},
    {"PROFILE", dirmode_all, dir_profile},
    {"PUSH", dirmode_all, dir_push},
    {"RANGECHECKS", dirmode_all, dir_letter<'R'>},
    {"REFERENCEINFO", dirmode_all, dir_letter<'Y'>},
    {"SAFEFPUEXCEPTIONS", dirmode_all, dir_local<ls_safefpu_exceptions>},
    {"SATURATION", dirmode_all, dir_local<ls_mmx_saturation>},
    {"SCOPEDENUMS", dirmode_all, dir_local<ls_scopedenums>},
    {"SMARTLINK", dirmode_all, dir_smartlink},
    {"STACKFRAMES", dirmode_all, dir_letter<'W'>},
    {"TYPEDADDRESS", dirmode_all, dir_letter<'T'>},
    {"TYPEINFO", dirmode_all, dir_letter<'M'>},
    {"VARPARACOPYOUTCHECK", dirmode_all, dir_varparacopyoutcheck},
    {"VARPROPSETTER", dirmode_all, dir_local<ls_varpropsetter>},
    {"VARSTRINGCHECKS", dirmode_all, dir_letter<'V'>},
    {"WRITEABLECONST", dirmode_all, dir_letter<'J'>},
    {"ZEROBASEDSTRINGS", dirmode_all, dir_local<ls_zerobasedstrings>},
    // Packing, alignment, processor, optimisation, mode and code page.
    {"A1", dirmode_all, dir_a<1>},
    {"A2", dirmode_all, dir_a<2>},
    {"A4", dirmode_all, dir_a<4>},
    {"A8", dirmode_all, dir_a<8>},
    {"ALIGN", dirmode_all, dir_align},
    {"ASMCPU", dirmode_all, dir_asmcpu},
    {"ASMMODE", dirmode_all, dir_asmmode},
    {"CALLING", dirmode_all, dir_calling},
    {"CODEALIGN", dirmode_all, dir_codealign},
    {"CODEPAGE", dirmode_all, dir_codepage},
    {"FPUTYPE", dirmode_all, dir_fputype},
    {"INTERFACES", dirmode_all, dir_interfaces},
    {"MAXFPUREGISTERS", dirmode_all, dir_maxfpuregisters},
    {"MINENUMSIZE", dirmode_all, dir_packenum},
    {"MINFPCONSTPREC", dirmode_all, dir_minfpconstprec},
    {"MODE", dirmode_all, dir_mode},
    {"MODESWITCH", dirmode_all, dir_modeswitch},
    {"OPTIMIZATION", dirmode_all, dir_optimization},
    {"PACKENUM", dirmode_all, dir_packenum},
    {"PACKRECORDS", dirmode_all, dir_packrecords},
    {"PACKSET", dirmode_all, dir_packset},
    {"SYSCALL", dirmode_all, dir_syscall},
    {"TARGETSWITCH", dirmode_all, dir_targetswitch},
    {"Z1", dirmode_all, dir_z<1>},
    {"Z2", dirmode_all, dir_z<2>},
    {"Z4", dirmode_all, dir_z<4>},
    // Messages, warning states and verbosity.
    {"ENDREGION", dirmode_all, dir_noeffect},
    {"ERROR", dirmode_all, dir_user_message<scan_e_userdefined>},
    {"ERRORC", dirmode_mac, dir_user_message<scan_e_userdefined>},
    {"EXTERNALSYM", dirmode_all, dir_noeffect},
    {"FATAL", dirmode_all, dir_user_message<scan_f_userdefined>},
    {"HINT", dirmode_all, dir_user_message<scan_h_userdefined>},
    {"HINTS", dirmode_all, dir_verbosity<'H'>},
    {"HPPEMIT", dirmode_all, dir_noeffect},
    {"INFO", dirmode_all, dir_user_message<scan_i_userdefined>},
    {"LIBEXPORT", dirmode_mac, dir_noeffect},
    {"MESSAGE", dirmode_all, dir_message},
    {"NODEFINE", dirmode_all, dir_noeffect},
    {"NOTE", dirmode_all, dir_user_message<scan_n_userdefined>},
    {"NOTES", dirmode_all, dir_verbosity<'N'>},
    {"REGION", dirmode_all, dir_noeffect},
    {"STOP", dirmode_all, dir_user_message<scan_f_userdefined>},
    {"STRINGCHECKS", dirmode_all, dir_noeffect},
    {"WAIT", dirmode_all, dir_wait},
    {"WARN", dirmode_all, dir_warn},
    {"WARNING", dirmode_all, dir_user_message<scan_w_userdefined>},
    {"WARNINGS", dirmode_all, dir_verbosity<'W'>},
    // Search paths, linking, resources, application type and module data.
    {"APPTYPE", dirmode_all, dir_apptype},
    {"COPYRIGHT", dirmode_all, dir_copyright},
    {"D", dirmode_all, dir_description},
    {"DENYPACKAGEUNIT", dirmode_all, dir_denypackageunit},
    {"DESCRIPTION", dirmode_all, dir_description},
    {"FRAMEWORKPATH", dirmode_all, dir_frameworkpath},
    {"IMAGEBASE", dirmode_all, dir_imagebase},
    {"INCLUDEPATH", dirmode_all, dir_searchpath<&tmodule::include_path>},
    {"L", dirmode_all, dir_link},
    {"LIBRARYPATH", dirmode_all, dir_searchpath<&tmodule::library_path>},
    {"LINK", dirmode_all, dir_link},
    {"LINKFRAMEWORK", dirmode_all, dir_linkframework},
    {"LINKLIB", dirmode_all, dir_linklib},
    {"M", dirmode_all, dir_memory},
    {"MAXSTACKSIZE", dirmode_all, dir_maxstacksize},
    {"MEMORY", dirmode_all, dir_memory},
    {"MINSTACKSIZE", dirmode_all, dir_minstacksize},
    {"NAMESPACE", dirmode_all, dir_namespace},
    {"OBJECTPATH", dirmode_all, dir_searchpath<&tmodule::object_path>},
    {"PASCALMAINNAME", dirmode_all, dir_pascalmainname},
    {"R", dirmode_all, dir_resource},
    {"RESOURCE", dirmode_all, dir_resource},
    {"SCREENNAME", dirmode_all, dir_screenname},
    {"SETPEFLAGS", dirmode_all, dir_setpeflags},
    {"SETPEOPTFLAGS", dirmode_all, dir_setpeoptflags},
    {"SETPEOSVERSION", dirmode_all, dir_setpeosversion},
    {"SETPESUBSYSVERSION", dirmode_all, dir_setpesubsysversion},
    {"SETPEUSERVERSION", dirmode_all, dir_setpeuserversion},
    {"THREADNAME", dirmode_all, dir_threadname},
    {"UNITPATH", dirmode_all, dir_unitpath},
    {"VERSION", dirmode_all, dir_version},
    {"WEAKPACKAGEUNIT", dirmode_all, dir_weakpackageunit},
};
// Has to be changed together with the table, so that an entry lost or added by accident stops the
// build.
static_assert(std::size(scannerdirectives) == 128);

}  // namespace

void initscannerdirectives() {
  // Starts from an empty state, so that nothing pending or pushed from before carries over into
  // the new registration.
  directivestate = {};
  for (const tdirectiveentry& e : scannerdirectives) adddirective(e.name, e.mode, e.proc);
}

}  // namespace zrk
