// The start-up table: every part of the compiler that has to be started and
// stopped is one row, in build order.  The table is run forwards on the way
// up and backwards on the way down.  Together with the program entry this is
// the one place that knows every subsystem.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zrk {

// One row: how a part starts and stops; either routine may be absent.
struct tstartuprow {
  std::string_view name;
  void (*init)();
  void (*done)();
};

// Runs a table of rows and remembers which of them are started.  A row
// counts as started once its init has returned, so a row whose init threw
// is not stopped.
class tstartup {
 public:
  explicit tstartup(std::span<const tstartuprow> rows) : rows_(rows) {}

  // Starts, in table order, every row up to and including `last` (every
  // row when empty) that is not started yet, passing over the rows named in
  // `skipped`.  When an init throws, the rows started before it stay
  // started.
  void start(std::string_view last = {}, std::initializer_list<std::string_view> skipped = {});
  // Stops the started rows that come after `kept` in the table (every
  // started row when empty), the last started first.
  void stop(std::string_view kept = {});
  bool started(std::string_view name) const;
  bool anystarted() const { return !started_.empty(); }
  std::span<const tstartuprow> rows() const { return rows_; }

 private:
  // Position of the row; internal error for a name the table doesn't have.
  size_t index_of(std::string_view name) const;

  std::span<const tstartuprow> rows_;
  std::vector<size_t> started_;  // positions, in the order they started
};

// Rows that mark where the phases of the compiler's table end.
//   Registrations: what each part contributes once per process (target,
//   assembler and debug-format records, ...), up to and including the row
//   "registrations".  The program entry starts them before the driver and
//   stops them after it.
//   The run: the driver starts the rows after "registrations" for each
//   compilation; the options are read at the row "arguments", between the
//   rows needed to read them and the rows that depend on them.  At its end
//   it stops the rows after "verbose" first, reports how the run ended, and
//   then stops the message system and the rows below it.
inline constexpr std::string_view registrations_row = "registrations";
inline constexpr std::string_view arguments_row = "arguments";
inline constexpr std::string_view verbose_row = "verbose";

// The compiler's table.
tstartup& compiler_startup();

// The process the compiler runs in.
struct tprocessstate {
  // Set by the program entry: the process exits once its run has ended.  A
  // test or tool that runs the compiler in its own process leaves it unset.
  bool exits_after_run = false;
};
extern tprocessstate processstate;

// Whether the end of the run may leave what the run loaded (the modules with
// their tables and definitions) to the operating system instead of freeing
// it piece by piece: only when the process exits right after, and never in
// a sanitizer build, whose leak check is to see the whole teardown.
bool run_end_leaves_memory_to_exit();

// Keeps an object until the process exits, without destroying it (so its
// destructor does nothing either); it stays reachable, so a leak check
// does not count it.
void keep_until_exit(const void* object);
template <class T, class D>
void keep_until_exit(std::unique_ptr<T, D>& owner) {
  if (owner) keep_until_exit(static_cast<const void*>(owner.release()));
}

}  // namespace zrk
