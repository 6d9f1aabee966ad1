// The checked casts of nodes, definitions and symbols: the kind tests of
// the classes of several kinds, the null forms, and a wrong cast caught in
// the builds that check them.
#include "core/casts.h"

#include "nodes/nodefixture.h"

namespace zrk::nodetest {
namespace {

class CastTest : public NodeTest {};

TEST_F(CastTest, KindTestsOfNodeClasses) {
  tnodeptr sum = add(ord(1), ord(2));
  tnodeptr quot = cmoddivnode.create(divn, ord(7), ord(2));
  tnodeptr one = ord(1);
  const tnode* c = one.get();

  EXPECT_TRUE(isa<taddnode>(sum));
  EXPECT_TRUE(isa<tbinopnode>(sum));
  EXPECT_TRUE(isa<tbinarynode>(sum));
  EXPECT_TRUE(isa<tunarynode>(sum));
  EXPECT_FALSE(isa<ttertiarynode>(sum));
  EXPECT_FALSE(isa<taddnode>(quot));
  EXPECT_TRUE(isa<tbinopnode>(quot));
  EXPECT_TRUE(isa<tmoddivnode>(quot));
  EXPECT_TRUE(isa<tconstnode>(c));
  EXPECT_TRUE(isa<tordconstnode>(*c));
  EXPECT_FALSE(isa<tunarynode>(c));

  // The children of the shape classes, whatever the kind.
  EXPECT_EQ(cast<tbinarynode>(sum)->right->nodetype, ordconstn);
  EXPECT_EQ(cast<tordconstnode>(c)->value, Tconstexprint(int64_t{1}));
  EXPECT_EQ(&node_as<tordconstnode>(one), cast<tordconstnode>(one));
  static_assert(std::is_same_v<decltype(cast<tordconstnode>(c)), const tordconstnode*>);

  EXPECT_EQ(dyn_cast<tordconstnode>(sum), nullptr);
  EXPECT_NE(dyn_cast<taddnode>(sum), nullptr);
  EXPECT_EQ(dyn_cast_or_null<taddnode>(static_cast<tnode*>(nullptr)), nullptr);
  EXPECT_EQ(cast_or_null<taddnode>(static_cast<tnode*>(nullptr)), nullptr);
  EXPECT_FALSE(isa_and_nonnull<taddnode>(static_cast<tnode*>(nullptr)));
}

TEST_F(CastTest, KindTestsOfDefinitionsAndSymbols) {
  tdef* d = s32;
  EXPECT_TRUE(isa<torddef>(d));
  EXPECT_TRUE(isa<tstoreddef>(d));
  EXPECT_FALSE(isa<tfloatdef>(d));
  EXPECT_EQ(dyn_cast<tfloatdef>(static_cast<tdef*>(real)), real);
  EXPECT_EQ(cast<torddef>(d)->ordtype, s32bit);

  tsym* v = local("v", s32);
  EXPECT_TRUE(isa<tlocalvarsym>(v));
  EXPECT_TRUE(isa<tabstractnormalvarsym>(v));
  EXPECT_TRUE(isa<tabstractvarsym>(v));
  EXPECT_TRUE(isa<tstoredsym>(v));
  EXPECT_FALSE(isa<tparavarsym>(v));
  EXPECT_FALSE(isa<tfieldvarsym>(v));
  EXPECT_EQ(dyn_cast<tconstsym>(v), nullptr);

  // Tables hand out their entries as the entry classes: the kind tests take them.
  TSymEntry* entry = v;
  TDefEntry* dentry = s32;
  EXPECT_EQ(cast_or_null<tsym>(entry), v);
  EXPECT_EQ(dyn_cast_or_null<tlocalvarsym>(entry), v);
  EXPECT_EQ(dyn_cast_or_null<tparavarsym>(entry), nullptr);
  EXPECT_EQ(dyn_cast_or_null<torddef>(dentry), s32);
  EXPECT_EQ(dyn_cast_or_null<tprocdef>(dentry), nullptr);
  EXPECT_EQ(cast_or_null<tdef>(static_cast<TDefEntry*>(nullptr)), nullptr);
}

#if ZRK_CHECKED_CASTS
TEST_F(CastTest, AWrongCastIsAnInternalError) {
  tnodeptr one = ord(1);
  tdef* d = s32;
  expect_internalerror(2026122980, [&] { (void)cast<taddnode>(one); });
  expect_internalerror(2026122980, [&] { (void)cast<tfloatdef>(d); });
  // A node of the kind but not of the class (the probe passes as a nothing node).
  tprobenode probe;
  expect_internalerror(2026122980, [&] { (void)cast<tnothingnode>(static_cast<tnode*>(&probe)); });
}
#endif

}  // namespace
}  // namespace zrk::nodetest
