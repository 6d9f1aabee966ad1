// The AArch64 routine state: locals and temporaries are addressed from sp
// (the temporary area grows upwards above the outgoing argument area), and
// on Windows the routine keeps its exception scope table.
#pragma once

#include <cstdint>
#include <memory>

#include "codegen/procinfo.h"

namespace zrk {

class TAsmLabel;
class TAsmSymbol;

class tcpuprocinfo : public tcgprocinfo {
 public:
  // The inherited state with sp as frame register.
  explicit tcpuprocinfo(tprocinfo* aparent);
  ~tcpuprocinfo() override;

  // The first temporary lies right above the outgoing argument area,
  // rounded up to 16 bytes.
  void set_first_temp_offset() override;
  // Conditional branches out of their reach go over an unconditional jump.
  void postprocess_code() override;

  // Windows exception scopes.  A finally scope: handler flags 2, and 1 too
  // when it also catches; the entry is (kind 2 or 0, start, end, handler).
  void add_finally_scope(TAsmLabel* startlabel, TAsmLabel* endlabel, TAsmSymbol* handler, bool alsocatches);
  // An except scope: handler flags 3; the entry is (filter or 1, start,
  // end, handler), 1 standing for "catch everything".
  void add_except_scope(TAsmLabel* startlabel, TAsmLabel* endlabel, TAsmSymbol* handler, TAsmSymbol* filter);
  // The handler directives, the count and the scope entries (moved out of
  // scopes), then the routine's code section again; nothing without scopes.
  void dump_scopes(TAsmList& list);

  std::unique_ptr<TAsmList> scopes;  // made on first use
  int32_t scope_count = 0;
  uint8_t scope_flags = 0;

 private:
  TAsmList& scope_list();
};

// The start-up row "cpu routine state": cprocinfo := tcpuprocinfo.
void cpupi_initialization();
void cpupi_finalization();

}  // namespace zrk
