/*
 * Turns compiler directives into changes of the settings records. A one-letter switch is looked up
 * in a 26-entry table and takes effect at once or, for the local kind, is written into the shared
 * pendingstate. flushpendingswitchesstate later moves what was recorded there into
 * current_settings, before the next token is read. Choosing a compile mode replaces the whole
 * mode-switch set, flushes what is pending, and then derives other settings and the system macros
 * from the new set; a single mode switch goes through the same derivation for its own part.
 */
#include "scanner/switches.h"

#include <type_traits>

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/dirparse.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "modules/fmodule.h"
#include "scanner/tokens.h"
#include "symbols/symtable.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Letter switches.

constexpr tswitchtable switchtable = {{
    {alignsw, 0},                        // A
    {localsw, ls_full_boolean_eval},     // B
    {localsw, ls_do_assertion},          // C
    {modulesw, ms_debuginfo},            // D
    {modulesw, ms_fpu_emulation},        // E
    {ignoredsw, 0},                      // F
    {localsw, ls_imported_data},         // G
    {localsw, ls_refcounted_strings},    // H
    {localsw, ls_check_io},              // I
    {localsw, ls_typed_const_writable},  // J
    {unsupportedsw, 0},                  // K
    {unsupportedsw, 0},                  // L
    {localsw, ls_generate_rtti},         // M
    {unsupportedsw, 0},                  // N
    {optimizersw, 0},                    // O
    {modulesw, ms_openstrings},          // P
    {localsw, ls_check_overflow},        // Q
    {localsw, ls_check_range},           // R
    {localsw, ls_check_stack},           // S
    {localsw, ls_typed_addresses},       // T
    {unsupportedonsw, 0},                // U
    {localsw, ls_strict_var_strings},    // V
    {localsw, ls_generate_stackframes},  // W
    {modulesw, ms_extended_syntax},      // X
    {unsupportedsw, 0},                  // Y
    {packenumsw, 0},                     // Z
}};

namespace {

// The Macintosh dialect's letters: those of the other modes but for A, G, J,
// U and Z.
constexpr tswitchtable with_mac_letters(tswitchtable t) {
  // The index is the distance from 'A', so 'J' gives 9 and 'Z' gives 25, the last of the 26
  // entries.
  t['A' - 'A'] = {unsupportedsw, 0};
  t['G' - 'A'] = {ignoredsw, 0};
  // J is a local switch in both tables but selects another bit: ls_mac_external_cvar here,
  // ls_typed_const_writable in the other modes.
  t['J' - 'A'] = {localsw, ls_mac_external_cvar};
  t['U' - 'A'] = {illegalsw, 0};
  t['Z' - 'A'] = {localsw, ls_mac_public};
  return t;
}

}  // namespace

// Derived at compile time from a by-value copy, so switchtable keeps its own entries. The extern
// declaration in the header gives this constexpr definition external linkage.
constexpr tswitchtable macswitchtable = with_mac_letters(switchtable);

namespace {

// The optimiser switches of {$O+}.
constexpr toptimizerswitches letter_o_optimizations = {
    cs_opt_level1,        cs_opt_level2,  cs_opt_regvar,            cs_opt_stackframe, cs_opt_peephole,
    cs_opt_tailrecursion, cs_opt_nodecse, cs_opt_remove_empty_proc, cs_opt_unused_para};

// The calling conventions that this processor supports.
constexpr bool supported_calling_convention(tproccalloption pc) {
  // A convention outside this list, pocall_none included, makes apply_pending_switches warn and
  // keep the default convention it had.
  switch (pc) {
    case pocall_cdecl:
    case pocall_cppdecl:
    case pocall_internproc:
    case pocall_safecall:
    case pocall_stdcall:
    case pocall_softfloat:
    case pocall_mwpascal:
    case pocall_interrupt: return true;
    default: return false;
  }
}

// The entry of an upper-case letter A to Z in the table of the mode in force.
const tswitchentry& switchentry(char letter) {
  // The table is chosen on each call, so a change of mode counts from the next switch on. The
  // index is not checked: validswitch must have accepted the letter first.
  const tswitchtable& table = current_settings.modeswitches.contains(m_macpas) ? macswitchtable : switchtable;
  return table[letter - 'A'];
}

// Upper-cases the letter; false (with warning 02009) when the letter or the
// state is not valid.
bool validswitch(char& letter, char state) {
  // letter is a reference, so the callers go on with the upper-case letter that switchentry needs.
  letter = upper(letter);
  if (letter < 'A' || letter > 'Z' || (state != '+' && state != '-')) {
    std::string text = std::string("$") + letter;
    // Only a printable state goes into the message: letter '1' with '+' gives "$1+", while a line
    // end or a blank as state gives just "$1".
    if (state > ' ' && state < '\x7f') text += state;
    message1(scan_w_illegalcompilerswitch, text);
    return false;
  }
  return true;
}

// With no current module the answer is false, so a module switch given that early draws the
// misplaced-switch warning instead of being stored.
bool module_accepts_global_switches() { return current_module != nullptr && current_module->global_switches_allowed; }

}  // namespace

// Of the kinds handled here only localsw goes through pendingstate; the others that change a
// setting write it directly, before the next token.
void handleswitch(char letter, char state) {
  if (!validswitch(letter, state)) return;
  const tswitchentry& entry = switchentry(letter);
  const std::string name = std::string("$") + letter;
  const bool on = state == '+';
  switch (entry.typesw) {
    case ignoredsw:
      message1(scan_n_ignoredcompilerswitch, name);
      break;
    case localsw:
      // current_settings stays as it is here; the new value arrives with the next
      // apply_pending_switches.
      recordpendinglocalswitch(static_cast<tlocalswitch>(entry.setsw), state);
      break;
    case modulesw: {
      const auto sw = static_cast<tmoduleswitch>(entry.setsw);
      if (!module_accepts_global_switches()) {
        message(scan_w_misplacedglobalcompiler);
      } else if (sw == ms_fpu_emulation) {
        // The placement test comes first, so a misplaced E switch is reported as misplaced. In the
        // right place, both {$E+} and {$E-} end in this warning and leave the set alone.
        message1(scan_w_switchnotsupported, name);
      } else if (on) {
        current_settings.module_switches.include(sw);
      } else if (!(sw == ms_debuginfo && current_settings.global_switches.contains(gs_use_lineinfo))) {
        // Line information (-gl) needs the debug information.
        current_settings.module_switches.exclude(sw);
      }
      break;
    }
    case globalsw:
      if (!module_accepts_global_switches() || current_module != main_module)
        message(scan_w_misplacedglobalcompiler);
      else
        current_settings.global_switches.set(static_cast<tglobalswitch>(entry.setsw), on);
      break;
    case illegalsw:
      message1(scan_w_illegalcompilerswitch, name);
      break;
    case unsupportedsw:
      message1(scan_w_unsupportedswitch, name);
      break;
    case alignsw:
      current_settings.packrecords = on ? 4 : 1;
      break;
    case optimizersw:
      // The whole set is replaced, not merged: on leaves exactly the listed optimisations, and off
      // leaves none, even those that were switched on by other means.
      current_settings.optimizerswitches = on ? letter_o_optimizations : toptimizerswitches{};
      break;
    case packenumsw:
      current_settings.packenum = on ? 4 : 1;
      break;
    case unsupportedonsw:
      // {$U-} asks for what already holds, so it passes in silence.
      if (on) message1(scan_w_unsupportedswitch, name);
      break;
    case targetsw: {
      // The target-switch parser switches off by a trailing minus only.
      std::string item(targetswitchstr[entry.setsw].name);
      if (!on) item += '-';
      if (!updatetargetswitchstr(item, current_settings.targetswitches, module_accepts_global_switches()))
        message1(scan_w_illegalcompilerswitch, name);
      break;
    }
  }
}

// Compares with the settings in force. A local change that is still in pendingstate does not show
// until it has been flushed.
bool checkswitch(char letter, char state) {
  if (!validswitch(letter, state)) return false;
  const tswitchentry& entry = switchentry(letter);
  const bool plus = state == '+';
  switch (entry.typesw) {
    case localsw:
      // Comparing membership with plus covers both questions: a switch that is off gives false ==
      // false, hence true, for '-'.
      return current_settings.localswitches.contains(static_cast<tlocalswitch>(entry.setsw)) == plus;
    case modulesw:
      return current_settings.module_switches.contains(static_cast<tmoduleswitch>(entry.setsw)) == plus;
    case globalsw:
      return current_settings.global_switches.contains(static_cast<tglobalswitch>(entry.setsw)) == plus;
    case packenumsw:
      // Only size 4 counts as on; sizes 1 and 2 both answer true to '-'.
      return (current_settings.packenum == 4) == plus;
    default:
      // The remaining kinds are reported as off: false for '+', true for '-'.
      return !plus;
  }
}

// ---------------------------------------------------------------------------
// Pending switch changes.

namespace {

// A change recorded for the next token.
void mark_pending(tpendingstateflag flag) {
  // The flag tells which value is waiting; anything is the one test that flushpendingswitchesstate
  // makes, so a flag set without it would stay unapplied until some other change is recorded.
  pendingstate.flags.include(flag);
  pendingstate.anything = true;
}

// The recorded value of a change of that flag put in force.
template <class T>
void apply_pending(tpendingstateflag flag, T& setting, const std::type_identity_t<T>& next) {
  // T is deduced from setting alone; type_identity_t keeps next out of the deduction, so its value
  // may convert to the type of the setting.
  if (!pendingstate.flags.contains(flag)) return;
  setting = next;
  pendingstate.flags.exclude(flag);
}

}  // namespace

void recordpendinglocalswitch(tlocalswitch sw, char state) {
  // The first change since the last flush starts from the switches in force, and later ones build
  // on that copy. After {$R+} and {$Q-} in a row, the copy holds both changes; copying again for Q
  // would lose R.
  if (!pendingstate.flags.contains(psf_local_switches_changed))
    pendingstate.nextlocalswitches = current_settings.localswitches;
  const bool on = state == '+' || (state != '-' && init_settings.localswitches.contains(sw));
  pendingstate.nextlocalswitches.set(sw, on);
  mark_pending(psf_local_switches_changed);
}

void recordpendinglocalfullswitch(const tlocalswitches& switches) {
  // Replaces single changes recorded earlier. As the flag is now set, a later
  // recordpendinglocalswitch edits this set and does not start again from current_settings.
  pendingstate.nextlocalswitches = switches;
  mark_pending(psf_local_switches_changed);
}

void recordpendingalignmentfullswitch(const talignmentinfo& alignment) {
  pendingstate.nextalignment = alignment;
  mark_pending(psf_alignment_changed);
}

void recordpendingverbosityfullswitch(uint32_t verbosity) {
  // Letters are applied after the full mask, so older ones left here would alter the mask that is
  // meant to replace them.
  pendingstate.nextverbositystr.clear();
  pendingstate.nextverbosityfullswitch = verbosity;
  mark_pending(psf_verbosity_full_switched);
}

void recordpendingpackenum(int8_t size) {
  pendingstate.nextpackenum = size;
  mark_pending(psf_packenum_changed);
}

void recordpendingpackrecords(int8_t size) {
  pendingstate.nextpackrecords = size;
  mark_pending(psf_packrecords_changed);
}

void recordpendingsetalloc(int8_t size) {
  pendingstate.nextsetalloc = size;
  mark_pending(psf_setalloc_changed);
}

void recordpendingverbosityswitch(char letter, char state) {
  // A pair is stored whole or not at all. With the limit of 255, 127 pairs take 254 characters and
  // the next would need 256, so it is dropped. No flag is set for letters: a non-empty string
  // marks them as pending.
  if (pendingstate.nextverbositystr.size() + 2 > maxshortstringlength) return;
  pendingstate.nextverbositystr += letter;
  pendingstate.nextverbositystr += state;
  pendingstate.anything = true;
}

void recordpendingmessagestate(int32_t nr, tmsgstate state) {
  auto* rec = new tmessagestaterecord;
  rec->value = nr;
  rec->state = state;
  // The record is linked at the head, and the list belongs to pendingstate until
  // apply_pending_switches hands it to current_settings.pmessage.
  rec->next = pendingstate.nextmessagerecord;
  pendingstate.nextmessagerecord = rec;
  pendingstate.anything = true;
}

void switches_initialization() { do_recordmessagestate = recordpendingmessagestate; }

void recordpendingcallingswitch(const std::string& name) {
  // Only the latest name is kept. An empty name amounts to no change, because the string itself
  // serves as the marker.
  pendingstate.nextcallingstr = cut255(name);
  pendingstate.anything = true;
}

void apply_pending_switches() {
  // What the changes applied here record waits for the next token.
  pendingstate.anything = false;
  apply_pending(psf_local_switches_changed, current_settings.localswitches, pendingstate.nextlocalswitches);
  // The full mask goes in before the letters below, so that letters recorded after it modify the
  // new mask.
  apply_pending(psf_verbosity_full_switched, status.verbosity_mask,
                static_cast<int32_t>(pendingstate.nextverbosityfullswitch));
  apply_pending(psf_alignment_changed, current_settings.alignment, pendingstate.nextalignment);
  apply_pending(psf_packenum_changed, current_settings.packenum, pendingstate.nextpackenum);
  apply_pending(psf_packrecords_changed, current_settings.packrecords, pendingstate.nextpackrecords);
  apply_pending(psf_setalloc_changed, current_settings.setalloc, pendingstate.nextsetalloc);
  if (!pendingstate.nextverbositystr.empty()) {
    // The letters are taken out and the pending string emptied before setverbosity runs, so
    // nothing recorded during that call is wiped afterwards. The explicit clear is needed because
    // a moved-from string has no guaranteed content.
    const std::string letters = std::move(pendingstate.nextverbositystr);
    pendingstate.nextverbositystr.clear();
    setverbosity(letters);
  }
  if (tmessagestaterecord* head = pendingstate.nextmessagerecord) {
    // Newest first; the applied records go in front of the scope's list.
    pendingstate.nextmessagerecord = nullptr;
    // The loop leaves last on the final record, where the scope's existing list is attached.
    // Pending C, B in front of scope list A becomes C, B, A without copying, and the settings now
    // hold the records.
    tmessagestaterecord* last = head;
    for (tmessagestaterecord* p = head; p != nullptr; p = p->next) {
      setmessageverbosity(p->value, p->state);
      last = p;
    }
    last->next = current_settings.pmessage;
    current_settings.pmessage = head;
  }
  if (!pendingstate.nextcallingstr.empty()) {
    const std::string name = std::move(pendingstate.nextcallingstr);
    pendingstate.nextcallingstr.clear();
    tproccalloption pc = pocall_none;
    // Both warnings leave default_proccall unchanged: one for a name that setaktproccall rejects,
    // one for a known convention that this processor lacks.
    if (!setaktproccall(name, pc))
      message1(parser_w_unknownprocedure, name);
    else if (!supported_calling_convention(pc))
      message1(parser_w_callingconvention, name);
    else
      current_settings.default_proccall = pc;
  }
}

// ---------------------------------------------------------------------------
// Compile modes.

namespace {

struct tmodeentry {
  std::string_view name;
  tmodeswitches switches;
};

// In the order in which the names are compared.
constexpr std::array<tmodeentry, 9> compilemodes = {{
    {"DEFAULT", zrkmodeswitches},
    {"DELPHI", delphimodeswitches},
    {"DELPHIUNICODE", delphiunicodemodeswitches},
    {"TP", tpmodeswitches},
    {"ZRK", zrkmodeswitches},
    {"OBJZRK", objzrkmodeswitches},
    {"MACPAS", macmodeswitches},
    {"ISO", isomodeswitches},
    {"EXTENDEDPASCAL", extpasmodeswitches},
}};

// The macro that names the dialect of a mode-switch set; empty for the
// default dialect.
std::string_view modemacro(const tmodeswitches& s) {
  // m_zrk itself is not tested. The OBJZRK set holds both m_zrk and m_objzrk and therefore yields
  // ZRK_OBJZRK.
  if (s.contains(m_delphi)) return "ZRK_DELPHI";
  if (s.contains(m_tp)) return "ZRK_TP";
  if (s.contains(m_objzrk)) return "ZRK_OBJZRK";
  if (s.contains(m_macpas)) return "ZRK_MACPAS";
  if (s.contains(m_iso)) return "ZRK_ISO";
  if (s.contains(m_extendedpascal)) return "ZRK_EXTENDEDPASCAL";
  return {};
}

// Runs f on the current settings and, with changeinit, on the initial ones.
template <typename F>
void both(bool changeinit, F f) {
  f(current_settings);
  if (changeinit) f(init_settings);
}

}  // namespace

bool setcompilemode(const std::string& name, bool changeinit) {
  // Kept because the assignment below overwrites the only record of which dialect macro is
  // defined.
  const tmodeswitches old = current_settings.modeswitches;
  const tmodeentry* mode = nullptr;
  for (const tmodeentry& m : compilemodes)
    if (m.name == name) {
      mode = &m;
      break;
    }
  if (mode == nullptr) return false;
  // The mode switches are replaced first, since apply_modeswitch_effects reads them from
  // current_settings.
  both(changeinit, [mode](tsettings& s) { s.modeswitches = mode->switches; });
  // A pending local-switch set is a complete copy taken under the old mode. Applied later, it
  // would overwrite the local switches that the steps below set.
  flushpendingswitchesstate();
  apply_modeswitch_effects(m_none, changeinit);

  // Decisions below rest on the table's own set, not on current_settings, which may gain further
  // members on the way.
  const tmodeswitches ms = mode->switches;
  const bool mac = ms.contains(m_macpas);
  const bool iso = ms.contains(m_iso) || ms.contains(m_extendedpascal);
  const bool tpdelphi = ms.contains(m_tp) || ms.contains(m_delphi);
  both(changeinit, [&](tsettings& s) {
    if (mac || iso) {
      s.localswitches.include(ls_bitpacking);
      s.localswitches.include(ls_check_case_coverage);
    }
    if (tpdelphi || mac || iso) s.module_switches.include(ms_support_goto);
    s.localswitches.set(ls_pointermath, ms.contains(m_zrk) || ms.contains(m_objzrk));
  });
  if (tpdelphi) {
    current_settings.packenum = 1;
    current_settings.setalloc = 1;
  } else if (mac) {
    current_settings.packenum = 2;
  } else {
    current_settings.packenum = 4;
  }
  if (changeinit) {
    init_settings.packenum = current_settings.packenum;
    init_settings.setalloc = current_settings.setalloc;
  }
  // This can make the current set larger than the mode's table entry: TP lists no m_exceptions but
  // gains it here, which makes TRY, EXCEPT, FINALLY and RAISE keywords.
  if (current_settings.global_switches.contains(gs_support_exceptions))
    current_settings.modeswitches.include(m_exceptions);
  both(changeinit, [&](tsettings& s) {
    if (tpdelphi) s.localswitches.include(ls_strict_var_strings);
    if (ms.contains(m_delphi)) s.localswitches.include(ls_excess_precision);
  });

  // Undefining comes before defining. From DELPHI to DELPHIUNICODE both steps name ZRK_DELPHI, and
  // the reverse order would leave it undefined.
  if (const std::string_view m = modemacro(old); !m.empty()) undef_system_macro(std::string(m));
  if (const std::string_view m = modemacro(ms); !m.empty()) def_system_macro(std::string(m));
  return true;
}

bool setcompilemodeswitch(const std::string& name, bool changeinit) {
  std::string s = upper(name);
  bool on = true;
  if (!s.empty() && (s.back() == '+' || s.back() == '-')) {
    on = s.back() == '+';
    s.pop_back();
  }
  int found = -1;
  // The search starts at m_class, so members numbered below it cannot be switched by name.
  for (int i = m_class; i < tmodeswitch_count; ++i)
    if (modeswitchstr[i] == s) {
      found = i;
      break;
    }
  if (found < 0) return false;
  const auto member = static_cast<tmodeswitch>(found);
  const bool objc = member == m_objectivec1 || member == m_objectivec2;
  if (on && objc && !is_darwin_family(target_info.system))
    message1(option_f_featurenotnotyet, "Objective-C");
  if (on && member == m_cblocks && !is_darwin_family(target_info.system))
    message1(option_f_featurenotnotyet, "Blocks");

  // With changeinit the edit starts from the initial set, so differences that the current set had
  // are dropped before both become equal again below.
  if (changeinit) current_settings.modeswitches = init_settings.modeswitches;
  tmodeswitches& ms = current_settings.modeswitches;
  if (on) {
    ms.include(member);
    if (member == m_objectivec2) ms.include(m_objectivec1);
    if (objc) ms.include(m_class);
  } else {
    ms.exclude(member);
    if (member == m_objectivec2) ms.exclude(m_objectivec1);
    // m_class came in with Objective-C unless the mode brings it itself. Under MACPAS it is
    // removed here; under OBJZRK or DELPHI classes stay available.
    if (objc && !ms.contains(m_objzrk) && !ms.contains(m_delphi)) ms.exclude(m_class);
  }
  apply_modeswitch_effects(member, changeinit);
  // Copied back only after the effects, which may themselves remove a member, as m_ansistrings
  // removes m_unicodestrings.
  if (changeinit) init_settings.modeswitches = current_settings.modeswitches;
  return true;
}

void apply_modeswitch_effects(tmodeswitch member, bool changeinit) {
  if (member == m_none || member == m_ansistrings || member == m_unicodestrings) {
    const tmodeswitches& ms = current_settings.modeswitches;
    if (!ms.contains(m_ansistrings) && !ms.contains(m_unicodestrings)) {
      both(changeinit, [](tsettings& s) { s.localswitches.exclude(ls_refcounted_strings); });
      undef_system_macro("ZRK_UNICODESTRINGS");
      undef_system_macro("UNICODE");
    } else {
      // Only a direct request for one string kind removes the other. A whole mode arrives as
      // m_none, so DELPHIUNICODE, whose set holds both, keeps both and gets the Unicode macros
      // below.
      both(changeinit, [member](tsettings& s) {
        if (member == m_ansistrings) s.modeswitches.exclude(m_unicodestrings);
        if (member == m_unicodestrings) s.modeswitches.exclude(m_ansistrings);
        s.localswitches.include(ls_refcounted_strings);
      });
      if (current_settings.modeswitches.contains(m_unicodestrings)) {
        def_system_macro("ZRK_UNICODESTRINGS");
        def_system_macro("UNICODE");
      }
    }
  }
  if (member == m_none || member == m_allowinline) {
    const bool inl = current_settings.modeswitches.contains(m_allowinline);
    both(changeinit, [inl](tsettings& s) { s.localswitches.set(ls_do_inline, inl); });
  }
  if (member == m_none || member == m_systemcodepage) {
    if (current_settings.modeswitches.contains(m_systemcodepage)) {
      uint16_t cp = defaultsystemcodepage;
      // UTF-8 is accepted without asking cpavailable; another code page that is unavailable is
      // replaced by the default source code page after the warning.
      if (cp != cp_utf8 && !cpavailable(cp)) {
        // W: Current system codepage "$1" is not available for the compiler. Switching default codepage back to "$2".
        message2(scan_w_currentsystemcodepagenot, tostr(cp), tostr(default_settings.sourcecodepage));
        cp = default_settings.sourcecodepage;
      }
      both(changeinit, [cp](tsettings& s) {
        s.sourcecodepage = cp;
        s.module_switches.exclude(ms_explicit_codepage);
        s.module_switches.include(ms_system_codepage);
      });
    } else {
      both(changeinit, [](tsettings& s) {
        s.module_switches.exclude(ms_system_codepage);
        // A code page that was chosen explicitly survives; otherwise the source code page returns
        // to the default.
        if (!s.module_switches.contains(ms_explicit_codepage)) s.sourcecodepage = default_settings.sourcecodepage;
      });
    }
  }
}

// The macro is removed for the old type and defined for the new one, so going from app_cui to
// app_com leaves CONSOLE defined, and a type that is neither leaves it undefined.
void setapptype(tapptype newapptype) {
  auto console = [](tapptype t) { return t == app_cui || t == app_com; };
  if (console(apptype)) undef_system_macro("CONSOLE");
  apptype = newapptype;
  if (console(apptype)) def_system_macro("CONSOLE");
}

bool is_active_keyword(const std::string& name) {
  // Names that cannot be keywords, by length or by first character, are turned away before the
  // lookup.
  if (name.empty() || name.size() > static_cast<size_t>(tokenlenmax) || name[0] < 'A' || name[0] > 'Z')
    return false;
  // A hit alone is not enough: words such as FORWARD have a table row but are not reserved, so the
  // mode switches decide.
  const ttoken kw = findkeyword(name);
  return kw != tok_none && keyword_active(kw, current_settings.modeswitches);
}

}  // namespace zrk
