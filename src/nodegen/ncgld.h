// The code generator's classes of loads and assignments: a load names the
// location of a variable, parameter, routine or label (dereferencing a
// parameter passed by address, reaching an enclosing routine's frame); an
// assignment moves a value of any location kind into its target.
#pragma once

#include "codegen/cgbase.h"
#include "nodes/nld.h"

namespace zrk {

class TAsmList;
class tabstractnormalvarsym;
class tabsolutevarsym;
class tconstsym;
class tstaticvarsym;

class tcgloadnode : public tloadnode {
 public:
  using tloadnode::tloadnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  // The variable in the frame of an enclosing routine, reached through the
  // frame pointer the left child yields.
  virtual void generate_nested_access(tabstractnormalvarsym* vs);
  virtual void generate_absaddr_access(tabsolutevarsym* vs);
  virtual void generate_threadvar_access(tstaticvarsym* vs);

  // Moves the variable's stack temporary to ref (the assignment's reuse).
  void changereflocation(const treference& ref);
  // Whether the variable is reached through an import pointer cell (never
  // on the targets of this build).
  bool use_indirect_symbol(tstaticvarsym* vs) const;

 protected:
  tcgloadnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgloadnode()); }

 private:
  void load_staticvar(tstaticvarsym* vs);
  void load_localvar(tabstractnormalvarsym* vs);
  void load_procsym();
  void load_labelsym();
  void load_absolutevar(tabsolutevarsym* vs);
  void load_resourcestring(tconstsym* cs);
  void dereference_addr_param();
};

// The location of a type-information record or of an enumeration's
// name tables.
class tcgrttinode : public trttinode {
 public:
  using trttinode::trttinode;
  void pass_generate_code() override;

 protected:
  tcgrttinode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgrttinode()); }
};

class tcgassignmentnode : public tassignmentnode {
 public:
  using tassignmentnode::tassignmentnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  // At -O2: whether the target, a variable or temporary that fills a stack
  // slot of the source's size, now lives in the source's stack temporary
  // (no copy is made).
  virtual bool maybechangetemp(TAsmList& list, tnodeptr& target, const treference& ref);

 protected:
  tcgassignmentnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgassignmentnode()); }

 private:
  void generate_operands();
  void assign_shortstring();
  void assign_value();
  void assign_jump();
  void assign_flags();
  void assign_memory();
};

void ncgld_initialization();

}  // namespace zrk
