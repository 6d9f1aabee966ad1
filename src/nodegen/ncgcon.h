// The code generator's classes of the constants that live in no data:
// ordinal, pointer and nil constants become constant locations that their
// consumer folds into instructions.
#pragma once

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmdata.h"
#include "nodes/ncon.h"

namespace zrk {

class tcgordconstnode : public tordconstnode {
 public:
  using tordconstnode::tordconstnode;
  void pass_generate_code() override;

 protected:
  tcgordconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgordconstnode()); }
};

class tcgpointerconstnode : public tpointerconstnode {
 public:
  using tpointerconstnode::tpointerconstnode;
  void pass_generate_code() override;

 protected:
  tcgpointerconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgpointerconstnode()); }
};

class tcgnilnode : public tnilnode {
 public:
  using tnilnode::tnilnode;
  void pass_generate_code() override;

 protected:
  tnodeptr createforcopy() const override { return std::make_unique<tcgnilnode>(); }
};

// Floating-point constants: read-only data emitted once per module (the
// float pool, keyed by value and kind) and referenced by every use.
class tcgrealconstnode : public trealconstnode {
 public:
  using trealconstnode::trealconstnode;
  void pass_generate_code() override;

 protected:
  tcgrealconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgrealconstnode()); }
};

// Constant and short strings: read-only data emitted once per module (the
// string pools) and referenced by every use; an empty dynamic string is nil.
class tcgstringconstnode : public tstringconstnode {
 public:
  using tstringconstnode::tstringconstnode;
  void pass_generate_code() override;

 protected:
  tcgstringconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgstringconstnode()); }

 private:
  // The pooled datum's label, emitting the datum on first use.
  TAsmSymbol* pooled_label();
  // The cell holding the address of a dynamic-string constant's characters.
  TAsmSymbol* pooled_dynstring_cell();
};

// Set constants: small sets as constant locations, others as pooled data.
class tcgsetconstnode : public tsetconstnode {
 public:
  using tsetconstnode::tsetconstnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  // Emits the datum of a set that is not small; answers its label.
  virtual TAsmSymbol* emitvarsetconst();

  void handlevarsetconst();

 protected:
  tcgsetconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgsetconstnode()); }
};

// GUID constants: 16 bytes of read-only data emitted once per module (the
// GUID pool) and referenced by every use.
class tcgguidconstnode : public tguidconstnode {
 public:
  using tguidconstnode::tguidconstnode;
  void pass_generate_code() override;

 protected:
  tcgguidconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgguidconstnode()); }
};

void ncgcon_initialization();

// The string type of a dynamic-string constant node, and whether wide
// strings are Windows-like on the target.
tstringtype dynstring_type(const tstringconstnode& n);
bool winlike_widestrings();
// The datum of a dynamic-string constant node (header, characters, 0),
// laid out as internal data of tcb into list; the result is where the
// string's value points.
tasmlabofs emit_dynstring_const(ttai_typedconstbuilder& tcb, TAsmList* list, const tstringconstnode& n);

}  // namespace zrk
