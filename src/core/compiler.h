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

// Starts every row of the start-up table, reading the options of cmd at
// the row "arguments" (a run left started is stopped first).  donecompiler
// stops the rows above the message system, which stays for the report of
// how the run ended; the driver stops it and the rows below it afterwards.
void initcompiler(const std::string& cmd);
void donecompiler();
// The row "arguments": no module is current while the options of the
// command given to initcompiler are read.
void read_compiler_arguments();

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
