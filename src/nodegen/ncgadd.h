// The generic code generator of the two-operand operators: arithmetic,
// logic, comparisons, booleans (complete and short-circuit) and small sets.
// The target subclass supplies the comparisons and floating point.
#pragma once

#include "nodes/nadd.h"

namespace zrk {

class tcgaddnode : public taddnode {
 public:
  using taddnode::taddnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  // Generates both operands (the more demanding first, a constant on the
  // right); jumps and flags are turned into registers.
  virtual void pass_left_right();
  // Brings the operands into registers; with constant_allowed one may stay
  // a constant (or a read-only register), and with swap_allowed a constant
  // left operand is moved to the right.
  virtual void force_reg_left_right(bool swap_allowed, bool constant_allowed);
  virtual void second_addstring();
  virtual void second_addfloat() = 0;
  virtual void second_addboolean();
  virtual void second_addsmallset();
  virtual void second_addsmallsetelement();
  virtual void second_vectorop();
  virtual void second_add64bit();
  virtual void second_addordinal();
  virtual void second_cmpfloat() = 0;
  virtual void second_cmpboolean();
  virtual void second_cmpsmallset() = 0;
  virtual void second_cmp64bit() = 0;
  virtual void second_cmpordinal() = 0;

  // The location becomes a new register of the result type.
  void set_result_location_reg();
  // Overflow checking applies to the operation.
  bool needoverflowcheck() const;

 protected:
  tcgaddnode() = default;
  void second_opfloat();
  void second_opboolean();
  void second_opsmallset();
  void second_op64bit();
  void second_opordinal();
  bool is_comparison() const { return nodetype >= ltn && nodetype <= unequaln; }
  // Both operand types are signed.
  bool signed_operands() const;
};

void ncgadd_initialization();

}  // namespace zrk
