// The AArch64 register allocators: trgcpu for the vector and
// floating-point registers (spilled with their own view, slots out of
// reach of the load and store encodings addressed through an index
// register) and trgintcpu for the integer registers (the stack pointer
// and written-back base registers constrain which registers may share).
//
//   std::make_unique<trgintcpu>(RT_INT, R_SUBQ, aarch64_usable_int_regs, 33, tcpuregisterset{})
//   std::make_unique<trgcpu>(RT_MM, R_SUBMMD, aarch64_usable_mm_regs, 32, tcpuregisterset{})
//
// The vector allocator takes the address registers of its far spill
// slots from the integer allocator (address_allocator, set by the code
// generator that makes both); that one allocates after it.
#pragma once

#include <array>

#include "asmlist/cpubase.h"
#include "codegen/rgobj.h"

namespace zrk {

// x0-x17 and x19-x28: x18 (platform), x29 (frame), x30 (link), xzr and sp
// are never handed out.
extern const std::array<TSuperRegister, 28> aarch64_usable_int_regs;
// v0-v31.
extern const std::array<TSuperRegister, 32> aarch64_usable_mm_regs;

class trgcpu : public trgobj {
 public:
  using trgobj::trgobj;

  // Vector registers are spilled with their own view, others with the
  // default one.
  tsubregister get_spill_subreg(TRegister r) override;
  void do_spill_read(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                     TSuperRegister orgsupreg) override;
  void do_spill_written(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                        TSuperRegister orgsupreg) override;

  // Where the address registers of far spill slots come from when this is
  // not the integer allocator.
  trgobj* address_allocator = nullptr;

 protected:
  // A load (ldr) or store (str) of tempreg; through an index register
  // holding the slot's offset when the slot is out of the encoding's reach.
  void do_spill_op(TAsmList& list, tasmop op, tai* pos, const treference& spilltemp, TRegister tempreg,
                   TSuperRegister orgsupreg);

 private:
  TRegister spill_index_register(TAsmList& list, tasmop op, TRegister tempreg, bool& inline_reg);
};

class trgintcpu : public trgcpu {
 public:
  // The stack pointer is the flagged register (trgobj::flagged_reg).
  trgintcpu(tregistertype aregtype, tsubregister adefaultsub, std::span<const TSuperRegister> usable,
            TSuperRegister afirst_virtual, tcpuregisterset preserved);

  // add, sub, cmp and cmn may take the stack pointer where no shift stops
  // them; logical operations with an immediate and mov never constrain;
  // everything else keeps its integer registers off the stack pointer, and
  // the registers before a written-back base off that base.
  void add_cpu_interferences(tai* p) override;

 private:
  bool add_sub_interferences(const taicpu& instr);
  void general_interferences(const taicpu& instr);
};

}  // namespace zrk
