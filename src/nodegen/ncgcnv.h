// The generic code generator of type conversions: each conversion kind
// reaches one operation through a table; the kinds that need no code
// reinterpret the operand's location.
#pragma once

#include "nodes/ncnv.h"

namespace zrk {

class tcgtypeconvnode : public ttypeconvnode {
 public:
  using ttypeconvnode::ttypeconvnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order (the conversions reached here)
  virtual void second_int_to_int();
  virtual void second_int_to_bool();
  virtual void second_bool_to_int();
  virtual void second_bool_to_bool();
  virtual void second_int_to_real();
  virtual void second_real_to_real();
  virtual void second_array_to_pointer();
  virtual void second_pointer_to_array();
  virtual void second_cord_to_pointer();
  virtual void second_char_to_char();
  virtual void second_nothing();
  virtual void second_char_to_string();
  virtual void second_cstring_to_pchar();
  virtual void second_ansistring_to_pchar();
  virtual void second_dynarray_to_openarray();
  virtual void second_elem_to_openarray();
  virtual void second_string_to_chararray();
  virtual void second_proc_to_procvar();
  virtual void second_nil_to_methodprocvar();
  virtual void second_class_to_intf();

 protected:
  tcgtypeconvnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgtypeconvnode()); }
  // The generic integer-to-boolean step of explicit casts (no normalising).
  void explicit_int_to_bool();
  // The common start of second_int_to_bool: an explicit cast of a value
  // (neither jumps nor flags) is done whole by explicit_int_to_bool, else
  // left is generated.  True when the caller goes on with left's location.
  bool int_to_bool_left();
};

// The as operator: its lowered conversion, made by the first pass.
class tcgasnode : public tasnode {
 public:
  using tasnode::tasnode;
  void pass_generate_code() override;

 protected:
  tcgasnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgasnode()); }
};

void ncgcnv_initialization();

}  // namespace zrk
