// The register allocator: one object per register type and routine,
// created by the low-level code generator, which hands out its virtual
// registers and reports every register use to it.
//
// completed with register allocator work: for now only the interface the
// low-level code generator calls, with placeholder bodies.
#pragma once

#include <cstdint>
#include <vector>

#include "codegen/cgbase.h"
#include "core/cclasses.h"

namespace zrk {

class TAsmList;
class tai;
class taicpu;

// How live ranges are recorded while code is generated: forward, backward
// (code emitted in reverse order), or backward starting a new phase.
enum tliverangedirection : uint8_t { rad_forward = 0, rad_backwards = 1, rad_backwards_reinit = 2 };

class trgobj : public TObject {
 public:
  // completed with register allocator work
  trgobj(tregistertype regtype, tsubregister defaultsub, const std::vector<TSuperRegister>& usable,
         TSuperRegister first_virtual, tcpuregisterset preserved)
      : regtype_(regtype),
        default_subreg_(defaultsub),
        first_virtual_(first_virtual),
        usable_regs_(usable),
        preserved_by_proc(preserved) {}

  // completed with register allocator work: the placeholders do nothing.
  virtual TRegister getregister(TAsmList& /*list*/, tsubregister /*subreg*/) { return REG_NONE; }
  virtual void getcpuregister(TAsmList& /*list*/, TRegister /*r*/) {}
  virtual void ungetcpuregister(TAsmList& /*list*/, TRegister /*r*/) {}
  virtual void alloccpuregisters(TAsmList& /*list*/, const tcpuregisterset& /*r*/) {}
  virtual void dealloccpuregisters(TAsmList& /*list*/, const tcpuregisterset& /*r*/) {}
  virtual bool uses_registers() { return false; }
  virtual void do_register_allocation(TAsmList& /*list*/, tai* /*headertai*/) {}
  void add_reg_instruction(tai* /*instr*/, TRegister /*r*/, int32_t /*weight*/) {}
  void add_move_instruction(taicpu* /*instr*/) {}
  void set_live_range_direction(tliverangedirection /*dir*/) {}
  void translate_register(TRegister& /*reg*/) {}

  // The physical registers of this type the routine uses.
  tcpuregisterset used_physical_regs;

 private:
  tregistertype regtype_;
  tsubregister default_subreg_;
  TSuperRegister first_virtual_;
  std::vector<TSuperRegister> usable_regs_;

 public:
  // The registers the routine saves itself (given at creation; the
  // allocator does not consult them).
  tcpuregisterset preserved_by_proc;
};

}  // namespace zrk
