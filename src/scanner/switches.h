// One-letter switches, the switch changes that wait for the next token, and
// the compile modes with their mode switches.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/cmsgs.h"
#include "core/globals.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Letter switches.

// What a letter does; the setting of its entry is the switch number for the
// local, module, global and target kinds.
enum tswitchtype : uint8_t {
  ignoredsw = 0,
  localsw = 1,
  modulesw = 2,
  globalsw = 3,
  illegalsw = 4,
  unsupportedsw = 5,
  alignsw = 6,           // record packing
  optimizersw = 7,
  packenumsw = 8,
  unsupportedonsw = 9,   // unsupported when switched on
  targetsw = 10
};

struct tswitchentry {
  tswitchtype typesw;
  uint8_t setsw;
};
using tswitchtable = std::array<tswitchentry, 26>;

// Letters A to Z in the Macintosh dialect and in every other mode.
extern const tswitchtable macswitchtable;
extern const tswitchtable switchtable;

// Applies {$<letter><state>}; state is '+' or '-'.
void handleswitch(char letter, char state);
// True when the switch of the letter currently has the state ('+' or '-').
bool checkswitch(char letter, char state);

// ---------------------------------------------------------------------------
// Pending switch changes, applied when the next token is read.

// state '+' on, '-' off, '*' back to the initial settings' value.
void recordpendinglocalswitch(tlocalswitch sw, char state);
void recordpendinglocalfullswitch(const tlocalswitches& switches);
void recordpendingalignmentfullswitch(const talignmentinfo& alignment);
// Also drops the pending verbosity letters.
void recordpendingverbosityfullswitch(uint32_t verbosity);
void recordpendingpackenum(int8_t size);
void recordpendingpackrecords(int8_t size);
void recordpendingsetalloc(int8_t size);
// Appends a letter and its state to the pending verbosity letters; pairs
// beyond 255 characters are lost.
void recordpendingverbosityswitch(char letter, char state);
// Queues a message-state change (newest first) for the next token.
void recordpendingmessagestate(int32_t nr, tmsgstate state);
// Start-up: the message front end queues its message-state changes here.
void switches_initialization();
// The name of the default calling convention to take at the next token.
void recordpendingcallingswitch(const std::string& name);
// Applies and clears everything pending (called before every token, so the
// check for nothing pending is inline).
void apply_pending_switches();
inline void flushpendingswitchesstate() {
  if (pendingstate.anything) apply_pending_switches();
}

// ---------------------------------------------------------------------------
// Compile modes.

constexpr tmodeswitches objzrkmodeswitches = {
    m_zrk,           m_objzrk,         m_class,          m_objpas,         m_result,
    m_pchartostring, m_cvar,           m_nestedcomments, m_repeatforward,  m_initfinal,
    m_out,           m_defaultparameters, m_hintdirective, m_properties,   m_allowinline,
    m_exceptions};
constexpr tmodeswitches delphimodeswitches = {
    m_delphi,          m_class,            m_objpas,          m_result,          m_pchartostring,
    m_classicprocvars, m_pointertoprocvar, m_autoderef,       m_initfinal,       m_ansistrings,
    m_out,             m_defaultparameters, m_hintdirective,  m_duplicatelocals, m_properties,
    m_allowinline,     m_exceptions,       m_advancedrecords, m_arrayoperators,  m_prefixedattributes};
constexpr tmodeswitches delphiunicodemodeswitches =
    delphimodeswitches + tmodeswitches{m_systemcodepage, m_unicodestrings};
constexpr tmodeswitches tpmodeswitches = {m_tp, m_classicprocvars, m_duplicatelocals};
constexpr tmodeswitches macmodeswitches = {m_macpas,         m_cvar,         m_macprocvars,  m_allowinline,
                                           m_nestedprocvars, m_nonlocalgoto, m_isounaryminus};
constexpr tmodeswitches isomodeswitches = {m_iso,          m_classicprocvars, m_duplicatelocals,
                                           m_nestedprocvars, m_nonlocalgoto,  m_isounaryminus,
                                           m_isoio,        m_isoprogramparas, m_isomod};
constexpr tmodeswitches extpasmodeswitches = (isomodeswitches - tmodeswitches{m_iso}) + tmodeswitches{m_extendedpascal};

// Sets the mode by its upper-case name (DEFAULT, ZRK, OBJZRK, DELPHI,
// DELPHIUNICODE, TP, MACPAS, ISO, EXTENDEDPASCAL); with changeinit the
// initial settings follow.  False and no change for another name.
bool setcompilemode(const std::string& name, bool changeinit);
// Switches one mode switch by name; a trailing '+' or '-' gives the
// direction (none: on).  False for a name that is no mode-switch name.
bool setcompilemodeswitch(const std::string& name, bool changeinit);
// The settings and macros that follow from one mode switch; m_none stands
// for all of them.
void apply_modeswitch_effects(tmodeswitch member, bool changeinit);
// Sets the application type of the run and keeps the CONSOLE macro in step.
void setapptype(tapptype newapptype);
// True when the upper-case identifier is a keyword active in the current
// mode switches.
bool is_active_keyword(const std::string& name);

}  // namespace zrk
