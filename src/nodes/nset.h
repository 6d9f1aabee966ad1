// Sets and case statements: the set element, in and range nodes, and the
// case node with its label tree and branches.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/cclasses.h"
#include "core/constexp.h"
#include "nodes/node.h"

namespace zrk {

class TAsmLabel;
class tstringconstnode;
class tstatementnode;

// An element (left) or a range of elements (left..right) of a set constructor.
class tsetelementnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == setelementn; }
  tsetelementnode(tnodeptr l, tnodeptr r);
  tsetelementnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  tsetelementnode() = default;
  tnodeptr createforcopy() const override;
};

// left in right.
class tinnode : public tbinopnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == inn; }
  tinnode(tnodeptr l, tnodeptr r);
  tinnode(tnodetype t, Tcompilerqmufile& f) : tbinopnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  tnodeptr simplify(bool forinline) override;

 protected:
  tinnode() = default;
  tnodeptr createforcopy() const override;

 private:
  // The element adapted to the set's element type.
  void convert_element();
  bool is_single_element_set_of_left() const;
};

// A subrange left..right.
class trangenode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == rangen; }
  trangenode(tnodeptr l, tnodeptr r);
  trangenode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  trangenode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Case statements

// One label of the tree: the ranges of a tree do not overlap, every label
// of less lies below its parent's range and every label of greater above.
struct tcaselabel {
  int32_t blockid = 0;
  std::unique_ptr<tcaselabel> less;
  std::unique_ptr<tcaselabel> greater;
  TAsmLabel* jumplabel = nullptr;  // the code generator's; never stored or compared
  uint8_t labelkind = 0;           // 0 ordinal, 1 string
  Tconstexprint low;
  Tconstexprint high;
  std::unique_ptr<tstringconstnode> lowstr;
  std::unique_ptr<tstringconstnode> highstr;
};
using pcaselabel = tcaselabel*;

// A list item carrying one label (the string lowering lists the labels of
// each branch).
class TLinkedListCaseLabelItem : public TLinkedListItem {
 public:
  explicit TLinkedListCaseLabelItem(pcaselabel l) : caselabel(l) {}
  pcaselabel caselabel;
};

// One branch: three words of the code generator (zero when made) and the
// branch's statement.
struct tcaseblock {
  std::array<void*, 3> cgwords{};
  tnodeptr statement;
};

// left: the selector.
class tcasenode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == casen; }
  explicit tcasenode(tnodeptr selector);
  tcasenode(tnodetype t, Tcompilerqmufile& f);
  ~tcasenode() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodetree(std::ostream& t) const override;

  // A branch at the index (the list grows to hold it).
  void addblock(int32_t index, tnodeptr statement);
  void addelseblock(tnodeptr n) { elseblock = std::move(n); }
  // Labels of a branch: an ordinal range (merged with a neighbour of the
  // same branch), or a string range of copies of the two nodes.  A label
  // that overlaps one of the tree is error 03037 and not added; an inverted
  // ordinal range, which the parser reports, is not added either.
  void addlabel(int32_t blockid, const Tconstexprint& l, const Tconstexprint& h);
  void addlabel(int32_t blockid, const tstringconstnode* l, const tstringconstnode* h);
  // The number of label records, and the ordinal values they cover minus
  // one, brought up to date first.
  uint32_t getlabelcnt();
  uint64_t getlabelcoverage();
  void updatecoverage();
  // The coverage warnings of an ordinal selector (and the range-error else
  // branch of the ISO modes).
  void checkordinalcoverage();

  uint32_t labelcnt = 0;
  uint64_t labelcoverage = 0;  // covered ordinal values minus one
  bool coverage_valid = false;
  std::vector<std::unique_ptr<tcaseblock>> blocks;  // by block number; slots may be empty
  tnodeptr elseblock;
  std::unique_ptr<tcaselabel> labels;

 protected:
  tcasenode() = default;
  tnodeptr createforcopy() const override;

 private:
  // The steps of the first pass.
  bool selector_needs_temp(bool stringlabels) const;
  tnodeptr selector_to_temp(tstatementnode*& last, tnodeptr& deletenode);
  tnodeptr lower_boolean();
  tnodeptr lower_single_label();
  tnodeptr lower_strings();

  // The ordinal labels by their low bound, with their depth in the tree:
  // finds where a new label goes in logarithmic time.  Made on the first
  // addlabel from the tree as it is, dropped when the tree changes in
  // another way (it is never copied or stored).
  struct tlabelindex;
  struct tlabelindexfree {
    void operator()(tlabelindex* p) const;
  };
  std::unique_ptr<tlabelindex, tlabelindexfree> labelindex_;
  tlabelindex& label_index();
};

// The lowest and the highest value of a non-empty ordinal label tree.
Tconstexprint case_get_min(const tcaselabel* root);
Tconstexprint case_get_max(const tcaselabel* root);

// ---------------------------------------------------------------------------
// Class variables

struct tsetelementnodeclass {
  std::unique_ptr<tsetelementnode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tsetelementnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tsetelementnode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct tinnodeclass {
  std::unique_ptr<tinnode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tinnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tinnode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct trangenodeclass {
  std::unique_ptr<trangenode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr trangenodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<trangenode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct tcasenodeclass {
  std::unique_ptr<tcasenode> (*create)(tnodeptr selector);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tcasenodeclass class_of() {
    return {[](tnodeptr s) -> std::unique_ptr<tcasenode> { return std::make_unique<D>(std::move(s)); },
            qmuload_of<D>};
  }
};

extern tsetelementnodeclass csetelementnode;
extern tinnodeclass cinnode;
extern trangenodeclass crangenode;
extern tcasenodeclass ccasenode;

// Binds the class variables of these nodes to their front-end classes.
void nset_initialization();

}  // namespace zrk
