// The message front end: numbered messages with their kind letters, states
// and verbosity, free-text comments, internal errors, and the interpreters
// of the verbosity options (-v, -Se, -vm) and message-state directives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cmsgs.h"
#include "core/comphook.h"
#include "core/globtype.h"
#include "core/msgnames.h"

namespace zrk {

// One local change of a message state (a directive inside a scope).
struct tmessagestaterecord {
  tmessagestaterecord* next = nullptr;
  int32_t value = 0;
  tmsgstate state = ms_on;
};
using pmessagestaterecord = tmessagestaterecord*;

// Receives messages that are not shown instead of dropping them.
using tmsgqueueevent = std::function<void(const std::string& text, uint32_t level, int32_t nr)>;

// Hooks into the layers above.  The message front end stays below the
// subsystems: they install these at start-up; the defaults do nothing.
//
// Fills the module and source fields of the status record (module name,
// compiled-unit file, load state, source name and directory, sources
// available) for the position's module and file; false, leaving them as
// they are, when the module is not known.  Installed by the module records.
using tmodulestatusproc = bool (*)(const tfileposinfo& pos, TCompilerStatusInfo& info);
bool def_modulestatus(const tfileposinfo& pos, TCompilerStatusInfo& info);
extern tmodulestatusproc do_modulestatus;
// Notes a message state changed by -vm or a directive, to be applied as a
// pending switch of the scope.  Installed by the switch state.
using tmessagestateproc = void (*)(int32_t nr, tmsgstate state);
void def_recordmessagestate(int32_t nr, tmsgstate state);
extern tmessagestateproc do_recordmessagestate;

// The state of the message front end; initverbose resets it by assigning a
// fresh record.
struct tverbosestate {
  std::unique_ptr<TMessage> msg;
  std::string msgfilename;  // a message file to load before the next message
  bool paraprintnodetree = false;
  std::string printnodeindention;
  // Module and file index for which the name fields of status were filled.
  int32_t cached_module = -1;
  int32_t cached_file = -1;
};

extern tverbosestate verbosestate;

inline std::unique_ptr<TMessage>& msg = verbosestate.msg;
inline std::string& msgfilename = verbosestate.msgfilename;
inline bool& paraprintnodetree = verbosestate.paraprintnodetree;
inline std::string& printnodeindention = verbosestate.printnodeindention;

void message(int32_t nr, const tmsgqueueevent& onqueue = nullptr);
void message1(int32_t nr, const std::string& s1, const tmsgqueueevent& onqueue = nullptr);
void message2(int32_t nr, const std::string& s1, const std::string& s2,
              const tmsgqueueevent& onqueue = nullptr);
void message3(int32_t nr, const std::string& s1, const std::string& s2, const std::string& s3,
              const tmsgqueueevent& onqueue = nullptr);
void message4(int32_t nr, const std::string& s1, const std::string& s2, const std::string& s3,
              const std::string& s4, const tmsgqueueevent& onqueue = nullptr);
void messagepos(const tfileposinfo& pos, int32_t nr, const tmsgqueueevent& onqueue = nullptr);
void messagepos1(const tfileposinfo& pos, int32_t nr, const std::string& s1,
                 const tmsgqueueevent& onqueue = nullptr);
void messagepos2(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                 const tmsgqueueevent& onqueue = nullptr);
void messagepos3(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                 const std::string& s3, const tmsgqueueevent& onqueue = nullptr);
void messagepos4(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                 const std::string& s3, const std::string& s4, const tmsgqueueevent& onqueue = nullptr);
// Whether the message would now be dropped unseen, with nothing counted:
// its kind letters name no error, warning, note, hint, fatal or stop, and
// the verbosity hides its level.  A caller may then skip making its
// arguments and the message.  False when in doubt.
bool message_hidden(int32_t nr);

// Code-generation forms: silent while a code-generation error is pending.
void cgmessage(int32_t nr);
void cgmessage1(int32_t nr, const std::string& s1);
void cgmessage2(int32_t nr, const std::string& s1, const std::string& s2);
void cgmessage3(int32_t nr, const std::string& s1, const std::string& s2, const std::string& s3);
void cgmessagepos(const tfileposinfo& pos, int32_t nr);
void cgmessagepos1(const tfileposinfo& pos, int32_t nr, const std::string& s1);
void cgmessagepos2(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2);
void cgmessagepos3(const tfileposinfo& pos, int32_t nr, const std::string& s1, const std::string& s2,
                   const std::string& s3);

// A free text with explicit level bits.  In the second form the text holds
// the placeholders $1..$9 for args, which are put in after the replacement
// variables are expanded (so a file name is shown as written).
void comment(uint32_t level, const std::string& text);
void comment(uint32_t level, const std::string& text, const std::vector<std::string>& args);
// The raw text of a message: kind letters included, nothing replaced.
std::string messagestr(int32_t nr);
[[noreturn]] void internalerror(int64_t nr);

int32_t errorcount();
void generateerror();
void showstatus();
bool checkverbosity(uint32_t level);
void flushoutput();
void printnodeindent();
void printnodeunindent();

bool setverbosity(const std::string& s);
void seterrorflags(const std::string& s);
// Applies a comma-separated list of message numbers from position pos on
// (the text up to and including the letter M is cut away first).
bool changemessageverbosity(std::string& s, size_t& pos, uint8_t state);
bool setmessageverbosity(int32_t nr, uint8_t state);
void restorelocalverbosity(pmessagestaterecord list);
void freelocalverbosity(pmessagestaterecord& list);
bool setredirectfile(const std::string& filename);
void preparereport();

void initverbose();
void doneverbose();

}  // namespace zrk
