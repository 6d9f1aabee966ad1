// The code generator's classes of calls: parameters evaluated in order and
// then loaded into their caller-side locations (memory pieces first, so no
// register parameter is overwritten), the volatile registers reserved
// around the call, the result taken from its location, the I/O check after
// routines that need it.  Direct calls by name, calls through routine
// variables (their code half) and through the slots of class records.
#pragma once

#include <vector>

#include "codegen/parabase.h"
#include "nodes/ncal.h"

namespace zrk {

// A parameter is evaluated into a staging location the parameter manager
// hands out (fresh registers, a temporary or, when no later parameter
// makes a call that uses the outgoing area, its final stack slot); the
// call moves every staged value to its real place only once all are
// evaluated, so that a call inside a later parameter destroys nothing.
class tcgcallparanode : public tcallparanode {
 public:
  using tcallparanode::tcallparanode;
  // Generates the values of this parameter and the following ones.
  void secondcallparan() override;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  virtual void push_value_para();
  virtual void push_formal_para();
  // Copy-out passing, which the parameter manager never asks for.
  virtual void push_copyout_para();
  // Whether the parameter is unused and has been dealt with.
  virtual bool maybe_push_unused_para();

  void push_addr_para();

  TCGPara staging_cgpara;
  // The value is a constant or the address of a frame slot, loaded straight
  // into its argument register when the arguments are moved into place
  // (pushparas): it then lives across none of the calls that later
  // parameters make, which would ask for a callee-saved register.
  bool load_at_push = false;

 protected:
  tcgcallparanode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgcallparanode()); }

 private:
  void push_addr_value();
  // How the value goes to the callee (the passing rules of the formal).
  enum class tpushkind : uint8_t { value, addr_value, formal, copyout, addr };
  tpushkind push_kind(tproccalloption cc) const;
  bool loads_at_push(tpushkind kind) const;
};

// Whether an unused parameter needs nothing loaded at all (the callee
// reads neither its register nor its slot).
bool para_can_be_omitted(tparavarsym* parasym);

class tcgcallnode : public tcallnode {
 public:
  using tcallnode::tcallnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order (hooks, empty here)
  virtual void pop_parasize(int32_t /*pop_size*/) {}
  virtual void extra_interrupt_code() {}
  virtual void extra_pre_call_code() {}
  virtual void extra_call_code() {}
  virtual void extra_post_call_code() {}
  // The node's location for a result of def.
  virtual void set_result_location(tdef* def);
  virtual void do_release_unused_return_value();
  // Loads the parameters into their caller-side locations.
  virtual void pushparas();

  void handle_return_value();
  void release_unused_return_value();
  // The code address of a call through a routine variable, in a new
  // address register.
  TRegister load_procvar_codeptr();
  // The code address of a virtual call read through the instance (or class
  // record) already staged for the self argument, in a new address
  // register; REG_NONE when the slot's address needs its own evaluation.
  TRegister load_vmt_slot_through_self();

 protected:
  tcgcallnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgcallnode()); }

 private:
  void reserve_volatile_registers();
  void release_volatile_registers();
  // Stack parameters first, then the register parameters, the last first.
  void reorder_parameters();
  void freeparas();
  void copy_back_paras();
  void release_para_temps();
  void io_check();
  void safecall_check();

  TCGPara call_result_para;
  // The caller-side locations of the called routine's parameters, from
  // the final moves to the release of the parameters' temporaries.
  std::vector<const TCGPara*> caller_para_locations;
  tcpuregisterset regs_int, regs_addr, regs_fpu, regs_mm;
};

void ncgcal_initialization();

}  // namespace zrk
