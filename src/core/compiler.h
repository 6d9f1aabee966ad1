// The compile driver: initialises the compiler around the reading of the
// options, compiles the main source file, prints the summary and turns
// every abort into its message.
#pragma once

#include <cstdint>
#include <string>

namespace zrk {

// Compiles with the options of cmd, or of the process arguments when cmd is
// empty.  Returns 1 when an error was counted, else 0.  Aborts are reported
// and end here; any other exception is reported and passed on.
int compile(const std::string& cmd);

// The two initialisation groups with the reading of the options between
// them, and their undoing (nothing when not initialised).
void initcompiler(const std::string& cmd);
void donecompiler();

// Self-timing hooks of the peephole optimiser; they do nothing.
void resumetimer(int timer);
void stoptimer();

// The summary of a run without errors: lines, time and sizes (01008), then
// the counts of warnings, hints and notes when shown and not zero.
void writesummary();

// The time text of the summary: seconds with one decimal, the tenths rounded
// to the nearest (ties to even), 9.96 giving 10.0; a negative difference
// (midnight passed) counts from the day before.
std::string summary_time_text(double elapsed);
// ", <code> bytes code, <data> bytes data", empty when the code size is
// unknown (-1); at most 64 characters.
std::string summary_size_text(int64_t codesize, int64_t datasize);

}  // namespace zrk
