// GNU-syntax assembler writers for AArch64: the descriptions of GNU `as`
// and of `clang` for the Darwin family and for Windows, the writer class
// of each, and the instruction printer that turns one AArch64 instruction
// item into one line of text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmout/aggas.h"
#include "core/systems.h"

namespace zrk {

extern const tasminfo as_aarch64_gas_info;
extern const tasminfo as_aarch64_clang_darwin_info;
extern const tasminfo as_aarch64_clang_gas_info;

// Prints an instruction: a tab, the mnemonic with its postfix and
// condition ("b.eq"), a tab and the operands separated by commas.
// Shifts and extensions always name their amount, a pre-indexed reference
// always its offset ("[x1, #0]!"), and a post-indexed reference its
// increment after the bracket ("[sp], #16").  A symbol whose quoted name
// holds escapes cannot stand inside brackets (the assembler reads such a
// name wrongly there), so such a reference names a local label set to the
// symbol on the line before.
class TAArch64InstrWriter : public TCPUInstrWriter {
 public:
  explicit TAArch64InstrWriter(TGNUAssembler* aowner);
  void writeinstruction(const tai_cpu_abstract_sym& hp) override;

 private:
  // The names of the registers written lately, by a hash of the code (its
  // lowest superregister bits and subregister bits), so that a register
  // written again is named without the table's lookups.  A slot is filled
  // from the register table on a miss; at first every slot holds REG_NONE
  // with the table's name of it, so a slot never gives another name than
  // the table.
  struct alignas(32) tregistertext {
    TRegister code;
    uint8_t len;
    char text[16];
  };
  static constexpr size_t register_texts = 1024;
  static constexpr size_t register_slot(TRegister r) {
    const auto code = static_cast<uint32_t>(r);
    return ((code >> 10) & 0x3C0u) | (code & 0x3Fu);
  }
  // The register's name written at `at` (16 bytes may be written); nullptr
  // for a register without a name of at most 16 bytes in the table.
  char* direct_register(char* at, TRegister r);
  std::array<tregistertext, register_texts> registertexts_;

  // Whether a symbol inside brackets needs a ".set" line (see above);
  // the other lines go straight into the output buffer.
  bool needs_equates(const taicpu& p);
  // The line of a common shape written at `at` (with room for
  // direct_line_room bytes), without its line end; nullptr, with nothing
  // counted, for any other line.
  char* direct_line(char* at, const taicpu& p);
  // Any line: in place with checks, or through a string when it needs
  // ".set" lines.
  void writeline(const taicpu& p);

  std::string line_;                  // a line that needs ".set" lines
  std::vector<std::string> equates_;  // those lines
  std::string spare_;
};

// Assembler 1 (GNU as, Linux and Android).
class TAArch64Assembler : public TGNUAssembler {
 public:
  TAArch64Assembler(const tasminfo& info, bool smart);
};

// Assembler 44 (clang, Darwin and iOS).
class TAArch64AppleAssembler : public TAppleGNUAssembler {
 public:
  TAArch64AppleAssembler(const tasminfo& info, bool smart);
};

// Assembler 51 (clang, Windows on Arm): read-only sections get the flag r,
// and the routines' SEH items become their .pdata and .xdata data before
// the lists are written (asmout/sehunwind.h).  The module is written whole,
// as the unwind data of a routine goes before the next section item.
class TAArch64ClangGASAssembler : public TAArch64Assembler {
 public:
  using TAArch64Assembler::TAArch64Assembler;
  std::string sectionflags(TSectionFlags flags) override;
  bool canstream() override;
  void writeasmlist() override;
};

// Unit initialisation: registers the three assemblers with their writers,
// in this order, and empties the source-listing marks of the run.
void agcpugas_initialization();

}  // namespace zrk
