// The generic code generators of addresses, dereferences, field access,
// indexing and the frame pointers of enclosing routines.  Field offsets
// and constant indexes are folded into the reference; only the address
// arithmetic that cannot be folded is emitted.
#pragma once

#include "codegen/cgbase.h"
#include "nodes/nmem.h"

namespace zrk {

class tcgloadvmtaddrnode : public tloadvmtaddrnode {
 public:
  using tloadvmtaddrnode::tloadvmtaddrnode;
  void pass_generate_code() override;

 protected:
  tcgloadvmtaddrnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgloadvmtaddrnode()); }
};

class tcgloadparentfpnode : public tloadparentfpnode {
 public:
  using tloadparentfpnode::tloadparentfpnode;
  void pass_generate_code() override;

 protected:
  tcgloadparentfpnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgloadparentfpnode()); }
};

class tcgaddrnode : public taddrnode {
 public:
  using taddrnode::taddrnode;
  void pass_generate_code() override;

 protected:
  tcgaddrnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgaddrnode()); }
};

class tcgderefnode : public tderefnode {
 public:
  using tderefnode::tderefnode;
  void pass_generate_code() override;

 protected:
  tcgderefnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgderefnode()); }
};

class tcgsubscriptnode : public tsubscriptnode {
 public:
  using tsubscriptnode::tsubscriptnode;
  void pass_generate_code() override;
  // A target's own field access (true: done); none here.
  virtual bool handle_platform_subscript() { return false; }

 protected:
  tcgsubscriptnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgsubscriptnode()); }

 private:
  void implicit_pointer_field();
  void register_field();
};

class tcgvecnode : public tvecnode {
 public:
  using tvecnode::tvecnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  // The element size in bytes (bits for a bit-packed array).
  virtual int64_t get_mul_size();
  // Whether an index register of the size can be used as it is.
  virtual bool valid_index_size(TCgSize size) { return size == OS_64 || size == OS_S64; }
  // The reference indexed by reg (of type indexdef) times l.
  virtual void update_reference_reg_mul(TRegister reg, tdef* indexdef, int64_t l);
  // The bit field of a bit-packed array indexed by reg: scale in bits.
  virtual void update_reference_reg_packed(TRegister reg, tdef* indexdef, int64_t scale);

 protected:
  tcgvecnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgvecnode()); }

 private:
  void prepare_operand();
  // Whether the operand is an array in an integer register whose element
  // at a constant index is the whole register.
  bool in_register_array_element() const;
  void constant_index(int64_t scale);
  void variable_index(int64_t scale);
  tnode* narrow_index();
  void rangecheck_dynamic();
  // Whether the elements of a bit-packed array are bit fields rather than
  // bytes at a power-of-two distance.
  bool packed_subset(int64_t bitscale) const;
};

void ncgmem_initialization();

}  // namespace zrk
