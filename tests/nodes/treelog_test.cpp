// The node-tree log: the bracketed form of a tree, the information line
// of a node, the statement lists, and the stable ids of the temporaries.
#include "nodefixture.h"

namespace zrk::nodetest {
namespace {

class TreeLog : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    longint = keep(ctypesym.create("LongInt", s32));
    s32->typesym = longint;
  }
  void TearDown() override {
    s32->typesym = nullptr;
    NodeTest::TearDown();
  }
  tsym* longint = nullptr;
};

TEST_F(TreeLog, ANodeWithoutTypeAndANilChild) {
  current_filepos = {3, 9, 0, 0};
  tnodeptr n = cderefnode.create(nullptr);
  n->flags = {nf_write, nf_internal};
  EXPECT_EQ(log_of(n.get()),
            "(derefn, resultdef = <nil>, pos = (3,9), loc = LOC_INVALID, expectloc = LOC_INVALID, "
            "flags = [nf_write,nf_internal], cmplx = 1\n"
            "   nil\n"
            ")\n");
  EXPECT_EQ(log_of(nullptr), "nil\n");
}

TEST_F(TreeLog, AStatementListPrintsAsAFlatRunOfStatements) {
  current_filepos = {1, 1, 0, 0};
  tnodeptr list = cstatementnode.create(
      cbreaknode.create(),
      cstatementnode.create(ccontinuenode.create(), cstatementnode.create(cnothingnode.create(), nullptr)));
  const std::string head =
      ", resultdef = <nil>, pos = (1,1), loc = LOC_INVALID, expectloc = LOC_INVALID, flags = [], cmplx = ";
  // A statement's cost is that of the rest of its list.
  auto statement = [&](const char* kind, const char* cmplx) {
    return std::string("(statementn") + head + cmplx + "\n" + "   (" + kind + head + cmplx + "\n   )\n\n)\n";
  };
  EXPECT_EQ(log_of(list.get()),
            statement("breakn", "255") + statement("continuen", "255") + statement("nothingn", "0"));
}

// A small routine body: i := i + 1 and a temporary's value, type-checked
// and first-passed.
TEST_F(TreeLog, ACheckedBodyAsGoldenText) {
  tabstractvarsym* i = local("i", s32);
  i->varregable = vr_none;  // in memory: its loads cost 1
  current_filepos = {5, 3, 0, 0};
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  last->left = cassignmentnode.create(load(i), add(load(i), ord(1)));
  current_filepos = {6, 3, 0, 0};
  auto temp = ctempcreatenode.create_value(s32, 4, tt_persistent, true, ord(7));
  auto* tp = temp.get();
  addstatement(last, std::move(temp));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  tnodeptr body = std::move(block);
  ASSERT_FALSE(do_typecheckpass(body));
  ASSERT_FALSE(do_firstpass(body));
  // The temporary's record is named by a stable id, not by an address.  The
  // type check widens the sum to the native integer; stored into a LongInt
  // with no overflow or range check it is narrowed back to 32 bits, the
  // conversions go and the constant, converted internally, is explicit.
  const std::string expected =
      R"((blockn, resultdef = LongInt = "LongInt", pos = (5,3), loc = LOC_INVALID, expectloc = LOC_CREG, flags = [nf_pass1_done], cmplx = 5
   (statementn, resultdef = <nil>, pos = (5,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [], cmplx = 5
      (assignn, resultdef = <no type symbol> = "untyped", pos = (5,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [nf_pass1_done], cmplx = 4
         (loadn, resultdef = LongInt = "LongInt", pos = (5,3), loc = LOC_INVALID, expectloc = LOC_REF, flags = [nf_pass1_done,nf_write], cmplx = 1
            nil
            symbol = i
         )
         (addn, resultdef = LongInt = "LongInt", pos = (5,3), loc = LOC_INVALID, expectloc = LOC_REG, flags = [nf_pass1_done], cmplx = 2
            (loadn, resultdef = LongInt = "LongInt", pos = (5,3), loc = LOC_INVALID, expectloc = LOC_REF, flags = [nf_pass1_done], cmplx = 1
               nil
               symbol = i
            )
            (ordconstn, resultdef = LongInt = "LongInt", pos = (5,3), loc = LOC_INVALID, expectloc = LOC_CONST, flags = [nf_pass1_done,nf_explicit], cmplx = 0
               typedef = "LongInt"
               value = 1
            )
         )
      )

   )
   (statementn, resultdef = <nil>, pos = (6,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [], cmplx = 1
      (tempcreaten, resultdef = <no type symbol> = "untyped", pos = (6,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [nf_pass1_done], cmplx = 0
         size = 4, temptypedef = LongInt = "LongInt", tempinfo = $0000000000000001
         [ti_may_be_in_reg]
         tempinit =
         (assignn, resultdef = <no type symbol> = "untyped", pos = (6,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [nf_pass1_done], cmplx = 2
            (temprefn, resultdef = LongInt = "LongInt", pos = (6,3), loc = LOC_INVALID, expectloc = LOC_CREG, flags = [nf_pass1_done,nf_write], cmplx = 1
               temptypedef = LongInt = "LongInt", (tempinfo = $0000000000000001 flags = [ti_may_be_in_reg])
            )
            (ordconstn, resultdef = LongInt = "LongInt", pos = (6,3), loc = LOC_INVALID, expectloc = LOC_CONST, flags = [nf_pass1_done], cmplx = 0
               typedef = "LongInt"
               value = 7
            )
         )
      )

   )
   (statementn, resultdef = <nil>, pos = (6,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [], cmplx = 1
      (tempdeleten, resultdef = <no type symbol> = "untyped", pos = (6,3), loc = LOC_INVALID, expectloc = LOC_VOID, flags = [nf_pass1_done], cmplx = 0
         release_to_normal: TRUE, temptypedef = LongInt = "LongInt", temptype = tt_persistent, tempinfo = $0000000000000001
      )

   )
   (statementn, resultdef = <nil>, pos = (6,3), loc = LOC_INVALID, expectloc = LOC_CREG, flags = [], cmplx = 1
      (temprefn, resultdef = LongInt = "LongInt", pos = (6,3), loc = LOC_INVALID, expectloc = LOC_CREG, flags = [nf_pass1_done], cmplx = 1
         temptypedef = LongInt = "LongInt", (tempinfo = $0000000000000001 flags = [ti_may_be_in_reg])
      )

   )
)
)";
  const std::string log = log_of(body.get());
  EXPECT_EQ(log, expected) << log;
  // Printed again (after the first pass, before code generation) the tree
  // reads the same; another temporary gets the next id.
  EXPECT_EQ(log_of(body.get()), log);
  auto other = ctempcreatenode.create(s32, 4, tt_normal, false);
  EXPECT_NE(log_of(other.get()).find("tempinfo = $0000000000000002\n"), std::string::npos);
}

}  // namespace
}  // namespace zrk::nodetest
