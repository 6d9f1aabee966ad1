// The AArch64 calling convention (the procedure call standard and its
// Darwin variant): x0-x7 and v0-v7 for arguments, x8 for the address of a
// result returned through memory, homogeneous floating-point aggregates in
// consecutive vector registers, the rest on the stack.  A parameter never
// straddles registers and the stack; once it does not fit, every later
// parameter of that register class goes on the stack too.
//
// Stack arguments lie from offset 0 of the outgoing area: the caller
// addresses them from sp, the callee from x29 + 16 (above its frame
// record).  Outside the Darwin ABI every stack slot is rounded up to 8
// bytes; under it scalars and floating-point aggregates take their natural
// size and alignment, other composites whole 8-byte units, and variadic
// arguments always go on the stack.
#pragma once

#include <cstdint>

#include "codegen/armpara.h"

namespace zrk {

class tparalist;

class tcpuparamanager : public tarmgenparamanager {
 public:
  bool param_use_paraloc(const TCGPara& cgpara) override;
  bool ret_in_param(tdef* def, tabstractprocdef* pd) override;
  bool push_addr_param(tvarspez varspez, tdef* def, tproccalloption calloption) override;
  tcpuregisterset get_volatile_registers_int(tproccalloption calloption) override;
  tcpuregisterset get_volatile_registers_fpu(tproccalloption calloption) override;
  tcpuregisterset get_volatile_registers_mm(tproccalloption calloption) override;
  tcpuregisterarray get_saved_registers_int(tproccalloption calloption) override;
  tcpuregisterarray get_saved_registers_mm(tproccalloption calloption) override;
  int32_t create_paraloc_info(tabstractprocdef* pd, tcallercallee side) override;
  void get_funcretloc(tabstractprocdef* pd, tcallercallee side, tdef* forcetempdef, TCGPara& result) override;
  int32_t create_varargs_paraloc_info(tabstractprocdef* pd, tcallercallee side, TJXList* varargs) override;
  // Outside the Darwin ABI every slot takes a multiple of 8 bytes.
  int64_t stack_slot_size(const TCGPara& cgpara, tproccalloption calloption) override;

  // The kind of location a value of def starts from.
  TCGLoc getparaloc(tproccalloption calloption, tdef* def);
  void init_para_alloc_values();
  // Places every parameter symbol of paras (in order) for side.
  void create_paraloc_info_intern(tabstractprocdef* pd, tcallercallee side, TJXList& paras, bool isvariadic);
  // Places one parameter or result of type paradef.
  void alloc_para(TCGPara& cgpara, tabstractprocdef* pd, tvarspez varspez, tcallercallee side, tdef* paradef,
                  bool isvariadic, bool nested_frame);

  // Under the Darwin ABI a composite that is not a floating-point aggregate
  // travels as 8-byte units, on the stack as well: its slot is rounded up
  // to 8 bytes and aligned to at least 8, as the platform's C compilers
  // place it (a 12-byte record followed by a byte puts the byte at offset
  // 16, not 12).  def is the type of the memory piece.
  bool darwin_composite(tdef* def);
  // Bytes of the stack slot of a len-byte argument whose memory piece has
  // type def.
  int64_t stack_slot_bytes(int64_t len, tdef* def, bool isvariadic);

  // The allocation state of one location computation.
  uint16_t next_int_reg = 0;  // x0 = 0; 8: none left
  uint16_t next_mm_reg = 0;   // v0 = 0; 8: none left
  int64_t next_stack_offset = 0;
};

// The start-up row "parameter manager": makes paramanager a tcpuparamanager.
void cpupara_initialization();
void cpupara_finalization();

}  // namespace zrk
