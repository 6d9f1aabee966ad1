// The named compiler directives other than the conditionals and includes:
// their registration, the routines most handlers are built from, and the
// PUSH/POP stack of scope-level settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/globals.h"
#include "core/globtype.h"
#include "core/verbose.h"
#include "modules/fmodule.h"

namespace zrk {

// Registers the 128 named directives with their handlers.  Run once at
// start-up, after the scanner has registered its own directives.
void initscannerdirectives();

// Hooks into the back end, installed at its start-up.  The defaults know no
// inline-assembler mode and have no linker object to restart.
//
// Looks an inline-assembler reading mode up by name; on a match stores it
// in mode and returns true.  Installed by the inline-assembler registry.
using tsetasmreadmodeproc = bool (*)(const std::string& name, tasmmode& mode);
extern tsetasmreadmodeproc do_setasmreadmode;
// Frees and recreates the linker object after the kind of linking changed.
// Installed by the linker.
using trestartlinkerproc = void (*)();
extern trestartlinkerproc do_restartlinker;

// Routines shared by the handlers; each reads from the current scanner.

// A long name of a one-letter switch: ON/OFF/+/- applied as {$<letter>+/-}.
void letter_switch_directive(char letter);
// ON/OFF/+/- recorded as a pending verbosity change of the letter.
void verbosity_switch_directive(char letter);
// ON/OFF/+/- applied to a module switch at once.
void module_switch_directive(tmoduleswitch sw);
// ON/OFF/+/- recorded as a pending local-switch change.
void local_switch_directive(tlocalswitch sw);
// As local_switch_directive, also accepting DEFAULT (the command-line
// value); returns the state read ('+', '-', '*' or the wrong toggle).
char local_switch_default_directive(tlocalswitch sw);
// Sets or clears a flag of the current module; with optional, a directive
// without a state means on.
void module_flag_directive(tmoduleflag flag, bool optional);
// Reports message nr with the rest of the comment (at most 255 characters).
void user_message_directive(int32_t nr);
// Reads major[.minor[.revision]] (each 0..65535).  A bad number gives
// warning 02049 and leaves isset false; text is the version as written
// back ("1.2", or "1,2,3" with a revision).
void read_version_numbers(uint16_t& major, uint16_t& minor, uint16_t& revision, std::string& text,
                          bool allowrevision, bool& isset);

// The PUSH/POP stack.

// An owned list of message-state records; copies are deep.
class tmessagestatelist {
 public:
  tmessagestatelist() = default;
  explicit tmessagestatelist(tmessagestaterecord* head) : head_(head) {}
  tmessagestatelist(const tmessagestatelist& other) : head_(copy(other.head_)) {}
  tmessagestatelist(tmessagestatelist&& other) noexcept : head_(other.release()) {}
  tmessagestatelist& operator=(const tmessagestatelist& other);
  tmessagestatelist& operator=(tmessagestatelist&& other) noexcept;
  ~tmessagestatelist() { reset(); }

  tmessagestaterecord* get() const { return head_; }
  // Hands the list over to the caller.
  tmessagestaterecord* release();
  // Frees the list and takes head instead.
  void reset(tmessagestaterecord* head = nullptr);

 private:
  static tmessagestaterecord* copy(const tmessagestaterecord* head);
  tmessagestaterecord* head_ = nullptr;
};

struct tsavedswitchesstate {
  tlocalswitches localsw;
  int32_t verbosity = 0;
  // The message states in force at PUSH (each number once), owned.
  tmessagestatelist pmessage;
  talignmentinfo alignment;
  int8_t setalloc = 0;
  int8_t packenum = 0;
  int8_t packrecords = 0;
};

constexpr int switchesstatestackmax = 20;
// Copyable: the global compilation state keeps a full copy around nested
// compilations.
using tswitchesstatestack = std::array<tsavedswitchesstate, switchesstatestackmax + 1>;

// The directives' state of a run: the stack of PUSH and POP.  A nested
// compilation saves and restores it whole; initscannerdirectives resets it
// by assigning a fresh record.
struct tdirectivestate {
  tswitchesstatestack switchesstatestack{};
  int32_t switchesstatestackpos = 0;
};

extern tdirectivestate directivestate;

inline tswitchesstatestack& switchesstatestack = directivestate.switchesstatestack;
inline int32_t& switchesstatestackpos = directivestate.switchesstatestackpos;

}  // namespace zrk
