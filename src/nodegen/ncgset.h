// The generic code generator of case statements on ordinal expressions:
// the dispatch (a subtract-and-branch list, a compare list, a balanced
// compare tree; jump tables are the target's, nodegen/ncpuset), the
// branch blocks, the else block and the end label.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "codegen/cgbase.h"
#include "core/constexp.h"
#include "nodes/ncon.h"
#include "nodes/nset.h"

namespace zrk {

class TAsmLabel;

// A set element reaches code generation only without an upper bound.
class tcgsetelementnode : public tsetelementnode {
 public:
  using tsetelementnode::tsetelementnode;
  void pass_generate_code() override;

 protected:
  tcgsetelementnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgsetelementnode()); }
};

// Membership: a constant set of few runs becomes compare-and-branch
// instructions (a jump location); otherwise the element's bit is tested.
class tcginnode : public tinnode {
 public:
  using tinnode::tinnode;
  tnodeptr pass_1() override;
  void pass_generate_code() override;

  // A part of a constant set: one element (stop) or a run start..stop.
  struct tsetpart {
    bool range = false;
    uint8_t start = 0;
    uint8_t stop = 0;
  };
  using tsetparts = std::array<tsetpart, 8>;

  // --- virtual operations added, in slot order
  virtual void in_smallset(tdef* opdef, int64_t setbase);
  virtual bool checkgenjumps(tsetparts& setparts, int& numparts, bool& use_small);
  virtual bool analizeset(const tconstset& set, tsetparts& setparts, int& numparts, bool is_small);

 protected:
  tcginnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcginnode()); }

 private:
  void gen_jumps(const tsetparts& setparts, int numparts, tdef* opdef);
  void gen_general(tdef* opdef);
};

class tcgcasenode : public tcasenode {
 public:
  using tcasenode::tcasenode;
  void pass_generate_code() override;

  // The label a dispatch branch to the statement jumps to; shortcut is set
  // when the statement needs no code of its own (none, empty, a goto).
  bool getbranchlabel(tnode* stat, TAsmLabel*& lab);
  // The chosen label of a block (internal error 200411301 without one).
  TAsmLabel* blocklabel(int32_t id);

  // --- virtual operations added, in slot order
  virtual void optimizevalues(int64_t& max_linear_list, uint64_t& max_dist) {
    (void)max_linear_list;
    (void)max_dist;
  }
  virtual bool has_jumptable() { return false; }
  virtual void genjumptable(pcaselabel hp, const Tconstexprint& min_, const Tconstexprint& max_);
  virtual void genlinearlist(pcaselabel hp);
  virtual void genlinearcmplist(pcaselabel hp);
  virtual void genjmptreeentry(pcaselabel p, pcaselabel parent);
  virtual void genjmptree(pcaselabel root);

 protected:
  tcgcasenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgcasenode()); }

  // The labels in ascending order.
  static std::vector<pcaselabel> sorted_labels(pcaselabel root);
  void choose_dispatch();
  void generate_blocks();
  // Subtracts k from the case register and branches to l when the value
  // before compared with k as cmp says (no branch without l).
  using tsubbranch = std::function<void(uint64_t k, topcmp cmp, TAsmLabel* l)>;
  // The subtract-and-branch list over the labels in ascending order;
  // target_form leaves out the gap test between adjacent ranges and the
  // subtraction of a first bound that is the type's lowest value 0.
  void linear_walk(const std::vector<pcaselabel>& sorted, const tsubbranch& sub_branch, bool target_form);
  // a > b in the signedness of the case expression.
  bool above(const Tconstexprint& a, const Tconstexprint& b) const;
  // Branch to l when the case register compares with v (through
  // dispatch_scratch when it is set).
  void cmp_branch(topcmp cmp, const Tconstexprint& v, TAsmLabel* l);

  // Working state of one code generation.
  bool with_sign = false;
  topcmp opcmp_gt = CMPOP_UGT, opcmp_lt = CMPOP_ULT, opcmp_le = CMPOP_ULE;
  tdef* opsize = nullptr;
  TCgSize opcgsize = OS_NO;
  TRegister hregister = REG_NONE;
  TAsmLabel* endlabel = nullptr;
  TAsmLabel* elselabel = nullptr;
  bool jumptable_no_range = false;
  Tconstexprint min_label;
  // A compare list or tree over this many labels or more loads every bound
  // that is no immediate into one register: a register per bound would run
  // out of registers.
  static constexpr size_t big_dispatch = 4096;
  TRegister dispatch_scratch = REG_NONE;
};

void ncgset_initialization();

}  // namespace zrk
