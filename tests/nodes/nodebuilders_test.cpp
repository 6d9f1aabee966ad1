// Node builders: access paths to trees and back, fields by name, simplified
// constants, and calls of routine variables.
#include "callfixture.h"

namespace zrk::calltest {
namespace {

// The tests turn an access path into a node tree and back, look up a record field by name, shrink
// ordinal constants, and swap the load of a routine variable for a call and back. Each builds its
// input from the fixture's records and locals, then inspects node kinds, symbols and result types.
// Several builders take the node by reference and leave its replacement in the same variable.
class Builders : public CallTest {};

TEST_F(Builders, AnAccessPathBecomesItsTreeAndTheTreeTheSamePath) {
  trecorddef* rec = record_of("PAIR", {s32inttype, u8inttype});
  tlocalvarsym* r = local("R", rec);
  auto* second = static_cast<tsym*>(rec->symtable->find("F1"));
  ASSERT_NE(second, nullptr);
  tpropaccesslist path;
  path.addsym(sl_load, r);
  path.addsym(sl_subscript, second);
  path.addtype(sl_typeconv, s8inttype);
  tnodeptr n;
  propaccesslist_to_node(n, nullptr, path);
  // Path items nest from the inside out: load, subscript, typeconv gives a conversion over a field
  // over the load, so the last item added is the root.
  ASSERT_EQ(n->nodetype, typeconvn);
  EXPECT_TRUE(n->flags.contains(nf_explicit));
  const auto& field = node_as<tsubscriptnode>(node_as<ttypeconvnode>(n).left);
  EXPECT_EQ(field.left->nodetype, loadn);
  typecheckpass(n);
  std::unique_ptr<tpropaccesslist> back = node_to_propaccesslist(n.get());
  std::vector<tsltype> kinds;
  for (const tpropaccesslistitem* e = back->firstsym.get(); e; e = e->next.get()) kinds.push_back(e->sltype);
  EXPECT_EQ(kinds, (std::vector<tsltype>{sl_load, sl_subscript, sl_typeconv}));
  EXPECT_EQ(back->firstsym->sym, r);
  // A static variable at the start drops any instance in the place.
  auto* global = cstaticvarsym.create("G", vs_value, s32inttype, tvaroptions{});
  table().insert(global);
  tpropaccesslist staticpath;
  staticpath.addsym(sl_load, global);
  tnodeptr instance = load(r);
  propaccesslist_to_node(instance, nullptr, staticpath);
  ASSERT_EQ(instance->nodetype, loadn);
  EXPECT_EQ(node_as<tloadnode>(instance).symtableentry, global);
}

TEST_F(Builders, AFieldIsFoundByNameAndAMissingOneIsAnInternalError) {
  trecorddef* rec = record_of("PAIR", {s32inttype, u8inttype});
  tlocalvarsym* r = local("R", rec);
  // The lower-case name still finds the field whose real name is F1.
  tnodeptr f = genloadfield(load(r), "f1");
  ASSERT_EQ(f->nodetype, subscriptn);
  EXPECT_EQ(node_as<tsubscriptnode>(f).fieldsym->getrealname(), "F1");
  expect_internalerror(2010061902, [&] { genloadfield(load(r), "nothere"); });
}

TEST_F(Builders, SimplifiedConstantsKeepTheirTypeOnlyWhenAskedTo) {
  tnodeptr kept = create_simplified_ord_const(Tconstexprint(300), s32inttype, true, false);
  EXPECT_EQ(node_as<tordconstnode>(kept).typedef_, s32inttype);
  // 300 lies above the 8-bit limits 127 and 255, so the constant gets s16inttype, the smallest
  // type that holds it.
  tnodeptr smallest = create_simplified_ord_const(Tconstexprint(300), s32inttype, false, false);
  EXPECT_EQ(node_as<tordconstnode>(smallest).typedef_, s16inttype);
}

TEST_F(Builders, ARoutineVariableIsCalledOnlyWhereTheModeAsks) {
  tprocvardef* pv = own(cprocvardef.create(2));
  pv->result_def = s32inttype;
  pv->calcparas();
  tlocalvarsym* p = local("P", pv);
  tnodeptr classic = load(p);
  typecheckpass(classic);
  // Until m_classicprocvars is set the function returns false and leaves the load in place;
  // afterwards the same call rewrites it into a calln typed by result_def.
  EXPECT_FALSE(maybe_call_procvar(classic, true));
  EXPECT_EQ(classic->nodetype, loadn);
  current_settings.modeswitches.include(m_classicprocvars);
  EXPECT_TRUE(maybe_call_procvar(classic, true));
  ASSERT_EQ(classic->nodetype, calln);
  EXPECT_EQ(classic->resultdef, s32inttype);
  // And back: the value the call goes through.
  load_procvar_from_calln(classic);
  EXPECT_EQ(classic->nodetype, loadn);
  // Only a call node can be turned back; an ordinal constant raises the internal error.
  tnodeptr notacall = ord(1, s32inttype);
  expect_internalerror(200212251, [&] { load_procvar_from_calln(notacall); });
}

}  // namespace
}  // namespace zrk::calltest
