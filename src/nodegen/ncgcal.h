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

class tcgcallparanode : public tcallparanode {
 public:
  using tcallparanode::tcallparanode;
  // Generates the values of this parameter and the following ones.
  void secondcallparan() override;
  void pass_generate_code() override;

 protected:
  tcgcallparanode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgcallparanode()); }
};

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

 protected:
  tcgcallnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgcallnode()); }

 private:
  void reserve_volatile_registers();
  void release_volatile_registers();
  void freeparas();
  void io_check();
  void safecall_check();

  TCGPara call_result_para;
  tcpuregisterset regs_int, regs_addr, regs_fpu, regs_mm;
};

void ncgcal_initialization();

}  // namespace zrk
