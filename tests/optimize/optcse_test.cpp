// Common subexpression elimination over small trees: where the deletions
// of its temporaries go (after the innermost statement that holds the
// shared expression, never after the value statement of a block nor in a
// branch), and that the destination of an assignment is never shared.
#include "optimize/optcse.h"

#include <gtest/gtest.h>

#include "nodes/callfixture.h"

namespace zrk::calltest {
namespace {

class Cse : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    x_ = local("X", s32inttype);
    y_ = local("Y", s32inttype);
    i_ = local("I", s32inttype);
  }
  // (y * i) + (y * i): one product to share.
  tnodeptr twice() const {
    return caddnode.create(addn, caddnode.create(muln, load(y_), load(i_)),
                           caddnode.create(muln, load(y_), load(i_)));
  }
  static tnodeptr list(std::vector<tnodeptr> nodes) {
    tstatementnode* last = nullptr;
    tnodeptr b = internalstatements(last);
    for (auto& n : nodes) addstatement(last, std::move(n));
    return b;
  }
  tnodeptr body(std::vector<tnodeptr> nodes) {
    tnodeptr b = list(std::move(nodes));
    EXPECT_FALSE(do_firstpass(b));
    return b;
  }
  static int count(tnodeptr& n, tnodetype kind) {
    struct tcount {
      tnodetype kind;
      int found = 0;
    } c{kind};
    foreachnodestatic(
        pm_node_first, n,
        [](tnodeptr& p, void* arg) {
          auto& counted = *static_cast<tcount*>(arg);
          if (p->nodetype == counted.kind) ++counted.found;
          return walk_continue;
        },
        &c);
    return c.found;
  }
  // The statements of a block, without the empty one that starts a list.
  static std::vector<tstatementnode*> statements(tnode* b) {
    std::vector<tstatementnode*> r;
    for (auto* s = cast<tstatementnode>(cast<tblocknode>(b)->left.get())->next(); s;
         s = cast_or_null<tstatementnode>(s->right.get()))
      r.push_back(s);
    return r;
  }
  // The routine's own statements after the walk: the rewritten body is
  // the first statement of the new block.
  static std::vector<tstatementnode*> own_statements(tnodeptr& root) {
    auto outer = statements(root.get());
    EXPECT_EQ(outer.size(), 2u);
    return statements(outer.front()->left.get());
  }

  tlocalvarsym* x_ = nullptr;
  tlocalvarsym* y_ = nullptr;
  tlocalvarsym* i_ = nullptr;
};

TEST_F(Cse, ATemporaryInTheValueOfABlockIsReleasedAfterTheStatementThatHoldsTheBlock) {
  // x := begin y := 1; (y * i) + (y * i) end: the block's value is its
  // last statement, which a deletion after it would replace.
  std::vector<tnodeptr> value;
  value.push_back(cassignmentnode.create(load(y_), ord(1, s32inttype)));
  value.push_back(twice());
  std::vector<tnodeptr> nodes;
  nodes.push_back(cassignmentnode.create(load(x_), list(std::move(value))));
  tnodeptr b = body(std::move(nodes));
  do_optcse(b);
  auto st = own_statements(b);
  ASSERT_EQ(st.size(), 2u);
  tnode* block = cast<tbinarynode>(st[0]->left.get())->right.get();
  while (block->nodetype == typeconvn) block = cast<tunarynode>(block)->left.get();
  ASSERT_EQ(block->nodetype, blockn);
  EXPECT_NE(block->resultdef, voidtype);
  tnodeptr& value_place = statements(block).back()->left;
  EXPECT_EQ(count(value_place, tempcreaten), 1) << "the temporary is made in the block";
  EXPECT_EQ(count(st[0]->left, tempdeleten), 0) << "and not released inside the assignment";
  EXPECT_EQ(count(st[1]->left, tempdeleten), 1) << "but after it";
}

TEST_F(Cse, ATemporaryOfAConditionIsReleasedAfterTheIfNotInABranch) {
  // if (y * i) + (y * i) > 0 then x := 1 else begin x := 2; x := 3 end: the
  // walk meets the else branch before the condition.
  std::vector<tnodeptr> branch;
  branch.push_back(cassignmentnode.create(load(x_), ord(2, s32inttype)));
  branch.push_back(cassignmentnode.create(load(x_), ord(3, s32inttype)));
  std::vector<tnodeptr> nodes;
  nodes.push_back(cifnode.create(caddnode.create(gtn, twice(), ord(0, s32inttype)),
                                 cassignmentnode.create(load(x_), ord(1, s32inttype)), list(std::move(branch))));
  tnodeptr b = body(std::move(nodes));
  do_optcse(b);
  auto st = own_statements(b);
  ASSERT_EQ(st.size(), 2u);
  auto& ifn_ = node_as<tifnode>(st[0]->left);
  EXPECT_EQ(count(ifn_.left, tempcreaten), 1);
  EXPECT_EQ(count(ifn_.right, tempdeleten) + count(ifn_.third, tempdeleten), 0);
  EXPECT_EQ(count(st[1]->left, tempdeleten), 1);
}

TEST_F(Cse, TheDestinationOfAnAssignmentIsNotSharedEvenWithoutItsWriteFlag) {
  // a[i] := a[i] + a[i], the destination's write flag lost by an earlier
  // rewrite: the two reads share one load, the store stays a store.
  tarraydef* arr = own(carraydef.create(0, 9, s32inttype));
  arr->setelementdef(s32inttype);
  tlocalvarsym* a = local("A", arr);
  auto elem = [&] { return cvecnode.create(load(a), load(i_)); };
  std::vector<tnodeptr> nodes;
  nodes.push_back(cassignmentnode.create(elem(), caddnode.create(addn, elem(), elem())));
  tnodeptr b = body(std::move(nodes));
  auto& assign = node_as<tassignmentnode>(statements(b.get()).front()->left);
  node_reset_flags(assign.left, {nf_write});
  do_optcse(b);
  int stores = 0;
  foreachnodestatic(
      pm_node_first, b,
      [](tnodeptr& p, void* arg) {
        if (auto* as = dyn_cast<tassignmentnode>(p.get()); as && as->right && as->right->nodetype == addn) {
          EXPECT_EQ(actualtargetnode(as->left)->nodetype, vecn);
          EXPECT_EQ(actualtargetnode(cast<tbinarynode>(as->right.get())->left)->nodetype, temprefn);
          ++*static_cast<int*>(arg);
        }
        return walk_continue;
      },
      &stores);
  EXPECT_EQ(stores, 1);
}

}  // namespace
}  // namespace zrk::calltest
