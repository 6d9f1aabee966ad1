// Loads, assignments, array constructors and type nodes: their types,
// locations, conversions, messages and lowerings to run-time helper calls.
#include "exprfixture.h"

namespace zrk::exprtest {
namespace {

// Holds the routines a test enters: infos_ owns the tprocinfo objects, while the global
// current_procinfo only points at the one entered last. Tests about nesting enter the outer
// routine first and the inner one second, so the inner one is current when the load is checked.
class LoadTest : public ExprTest {
 protected:
  // The global pointer is reset before the objects it may point at are destroyed, so
  // current_procinfo never refers to a freed tprocinfo while the base class tears down.
  void TearDown() override {
    current_procinfo = nullptr;
    infos_.clear();
    ExprTest::TearDown();
  }

  // A routine of the level with a local table, made the current one.
  tprocdef* enter_routine(uint8_t level) {
    tprocdef* pd = own(cprocdef.create(level, false));
    // Only the local table gets its level here. A test that puts parameters into the routine sets
    // param_table->level itself.
    pd->local_table->level = level;
    // The vector holds pointers, so entering a further routine may move the owners but not the
    // tprocinfo objects; the outer one keeps its address.
    infos_.push_back(std::make_unique<tprocinfo>(pd));
    current_procinfo = infos_.back().get();
    return pd;
  }
  tlocalvarsym* local_of(tprocdef* pd, const std::string& name, tdef* def, tvarspez vsp = vs_value) {
    auto* v = clocalvarsym.create(name, vsp, def, {});
    pd->local_table->insert(v);
    return v;
  }

  std::vector<std::unique_ptr<tprocinfo>> infos_;
};

TEST_F(LoadTest, AVariableLoadHasTheVariablesTypeAndCountsAUse) {
  tstaticvarsym* v = global("G", s32inttype);
  tnodeptr n = load(v);
  EXPECT_FALSE(check(n));
  EXPECT_EQ(n->resultdef, s32inttype);
  EXPECT_EQ(v->refs, 1);
  // The expected location is read only after the first pass; the type check before it settles the
  // type and counts the use.
  do_firstpass(n);
  EXPECT_EQ(n->expectloc, LOC_REFERENCE);
}

TEST_F(LoadTest, ALoadOfTheAddressIsATypedPointer) {
  tnodeptr n = load(global("G", s32inttype));
  node_as<tloadnode>(n).loadflags.include(loadnf_load_addr);
  tprocdef* pd = enter_routine(2);
  (void)pd;
  tnodeptr l = load(local_of(pd, "L", s16inttype));
  // The flag has to be set before the check, because the check derives the type from it: here a
  // pointer to the 16-bit integer instead of the integer itself.
  node_as<tloadnode>(l).loadflags.include(loadnf_load_addr);
  check(l);
  ASSERT_EQ(l->resultdef->typ, pointerdef);
  EXPECT_EQ(static_cast<tpointerdef*>(l->resultdef)->pointeddef, s16inttype);
}

TEST_F(LoadTest, AVariableOfAnEnclosingRoutineIsReachedThroughItsFrame) {
  tprocdef* outer = enter_routine(2);
  tlocalvarsym* v = local_of(outer, "X", s32inttype);
  // Starting from vr_intreg makes the later vr_none meaningful: it can only come from the check of
  // the load.
  v->varregable = vr_intreg;
  outer->param_table->level = 2;
  // The current routine is now at level 3 while X belongs to level 2. This difference makes the
  // load go through a parent frame.
  tprocdef* inner = enter_routine(3);
  inner->param_table->level = 3;
  // The inner routine receives its parent's frame through this hidden parameter. It must be in the
  // parameter table before the check, which marks it as used.
  auto* fp = cparavarsym.create("$parentfp", 1, vs_value, voidpointertype, {vo_is_parentfp, vo_is_hidden_para});
  inner->param_table->insert(fp);
  tnodeptr n = load(v);
  check(n);
  const auto& l = node_as<tloadnode>(n);
  ASSERT_NE(l.left, nullptr);
  EXPECT_EQ(l.left->nodetype, loadparentfpn);
  // The frame asked for is that of the routine that declares X, not that of the current one.
  EXPECT_EQ(static_cast<const tloadparentfpnode&>(*l.left).parentpd, outer);
  EXPECT_EQ(v->varregable, vr_none) << "never a register variable";
  EXPECT_TRUE(v->get_different_scope());
  EXPECT_TRUE(fp->is_used()) << "the frame parameter is kept";
}

TEST_F(LoadTest, AConstParameterIsAConstantReferenceAndAVarParameterAnAddressLoad) {
  tprocdef* pd = enter_routine(2);
  auto* c = cparavarsym.create("C", 10, vs_const, s32inttype, {});
  auto* r = cparavarsym.create("R", 20, vs_var, s32inttype, {});
  pd->param_table->insert(c);
  pd->param_table->insert(r);
  pd->param_table->level = 2;
  tnodeptr lc = load(c);
  pass(lc);
  // A 32-bit const parameter is passed by value, so its load is a read-only reference and no
  // address is followed. The var parameter below has the same type, so the difference comes from
  // the parameter kind alone.
  EXPECT_EQ(lc->expectloc, LOC_CREFERENCE);
  EXPECT_FALSE(node_as<tloadnode>(lc).is_addr_param_load());
  tnodeptr lr = load(r);
  pass(lr);
  EXPECT_TRUE(node_as<tloadnode>(lr).is_addr_param_load());
}

// A parameter the caller passes by address is loaded through that address
// in the callee: const and value parameters too when their type goes by
// address (a short string, a large record).
TEST_F(LoadTest, AParameterPassedByAddressIsLoadedThroughIt) {
  tprocdef* pd = enter_routine(2);
  pd->param_table->level = 2;
  struct tcase {
    const char* name;
    tvarspez spez;
    tdef* def;
    bool byaddr;
  };
  // For const and value parameters the type decides: the short string goes by address, the 64-bit
  // integer does not. An out parameter goes by address even with that same integer type.
  const tcase cases[] = {{"CS", vs_const, cshortstringtype, true},
                         {"VS", vs_value, cshortstringtype, true},
                         {"CI", vs_const, s64inttype, false},
                         {"VI", vs_value, s64inttype, false},
                         {"OI", vs_out, s64inttype, true}};
  uint16_t nr = 10;
  for (const tcase& c : cases) {
    auto* p = cparavarsym.create(c.name, nr, c.spez, c.def, {});
    // The parameters are numbered 10, 20, 30, 40 and 50, so no two in the table share a number.
    nr += 10;
    pd->param_table->insert(p);
    tnodeptr l = load(p);
    pass(l);
    EXPECT_EQ(node_as<tloadnode>(l).is_addr_param_load(), c.byaddr) << c.name;
  }
}

TEST_F(LoadTest, AGlobalUsedInAUnitFinalizationLeavesTheRegisters) {
  tstaticsymtable statics("STATICS", 0);
  auto* v = cstaticvarsym.create("S", vs_value, s32inttype, {});
  statics.insert(v);
  tprocdef* pd = enter_routine(1);
  pd->local_table->level = 1;
  // The routine and the symbol table both stand at level 1 for both checks, so routine_kind is the
  // only thing that differs between them.
  statics.level = 1;
  v->varregable = vr_intreg;
  tnodeptr n = cloadnode.create(v, &statics);
  check(n);
  EXPECT_EQ(v->varregable, vr_intreg) << "the main block may keep it in a register";
  pd->routine_kind = potype_unit_final;
  // A second node is needed, since the first was already checked under the old routine kind. Both
  // share the symbol v, and the change is seen there.
  tnodeptr m = cloadnode.create(v, &statics);
  check(m);
  EXPECT_EQ(v->varregable, vr_none);
}

TEST_F(LoadTest, LoadingANestedRoutineNeedsNestedRoutineVariables) {
  tprocdef* pd = add_routine("NESTED");
  pd->param_table->level = 3;
  tnodeptr n = cloadnode.create_procvar(pd->procsym, pd, &table());
  // The message comes from setprocdef itself, without a type check: the routine is at level 3 and
  // m_nestedprocvars is not switched on.
  node_as<tloadnode>(n).setprocdef(pd);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4076});
}

TEST_F(LoadTest, WithNestedRoutineVariablesANestedRoutineCarriesItsParentsFrame) {
  current_settings.modeswitches.include(m_nestedprocvars);
  tprocdef* outer = enter_routine(2);
  tprocdef* pd = cprocdef.create(3, false);
  // The nested routine is put in the outer routine's local table, both as a definition and, below,
  // as a symbol; the symbol is then linked to its definition through procdeflist.
  outer->local_table->insertdef(pd);
  pd->param_table->level = 3;
  auto* ps = cprocsym.create("INNER");
  outer->local_table->insert(ps);
  ps->procdeflist.add(pd);
  tnodeptr n = cloadnode.create_procvar(ps, pd, outer->local_table);
  node_as<tloadnode>(n).setprocdef(pd);
  EXPECT_TRUE(numbered.empty());
  const auto& l = node_as<tloadnode>(n);
  ASSERT_NE(l.left, nullptr);
  ASSERT_EQ(l.left->nodetype, loadparentfpn);
  // The frame belongs to the routine in which INNER is declared, because INNER needs that frame
  // whenever it is called through the variable.
  EXPECT_EQ(static_cast<const tloadparentfpnode&>(*l.left).parentpd, outer);
  EXPECT_EQ(static_cast<const tloadparentfpnode&>(*l.left).kind, lpk_for_para);
}

TEST_F(LoadTest, ACopiedBodyTakesTheAddressOfItsOwnCopiedLabel) {
  tlabelsym* ls = clabelsym.create("L1");  // no table: dies with its node
  tstatementnode* last = nullptr;
  auto body = internalstatements(last);
  last->left = clabelnode.create(cnothingnode.create(), ls);
  addstatement(last, cloadnode.create(ls, nullptr));
  // The whole block is copied at once, so the label and the load that names it are copied together
  // and the load can be redirected to the new label.
  tnodeptr copy = body->getcopy();
  auto& b = node_as<tblocknode>(copy);
  auto* labelcopy = static_cast<tlabelnode*>(b.first()->left.get());
  const auto& l = static_cast<const tloadnode&>(*b.first()->next()->left);
  ASSERT_NE(labelcopy->labsym, nullptr);
  EXPECT_EQ(labelcopy->labsym->getrealname(), "$copiedlabelfrom$L1");
  EXPECT_EQ(l.symtableentry, labelcopy->labsym);
  // The link runs both ways: the copied node names the new symbol, and the symbol's code points
  // back at the copied node, not at the source's.
  EXPECT_EQ(labelcopy->labsym->code, labelcopy);
  // The source keeps its own label.
  EXPECT_EQ(static_cast<tloadnode&>(*body->first()->next()->left).symtableentry, ls);
}

TEST_F(LoadTest, OtherSymbolKindsAreInternalErrors) {
  auto* ts = name_type("T", s32inttype);
  tnodeptr n = cloadnode.create(ts, &table());
  // A type symbol is accepted when the node is built and rejected by the type check, whereas a
  // null symbol is already rejected by create.
  expect_internalerror(200104141, [&] { check(n); });
  expect_internalerror(200108121, [&] { cloadnode.create(nullptr, nullptr); });
}

// ---------------------------------------------------------------------------
// Assignments

using AssignTest = ExprTest;

TEST_F(AssignTest, TheValueIsConvertedToTheTargetType) {
  tstaticvarsym* v = global("V", s64inttype);
  tstaticvarsym* w = global("W", s32inttype);
  tnodeptr n = cassignmentnode.create(load(v), load(w));
  EXPECT_FALSE(check(n));
  const auto& a = node_as<tassignmentnode>(n);
  EXPECT_EQ(n->resultdef, voidtype);
  // The conversion is a new node around the load of W, so the right side becomes typeconvn. The
  // assignment itself has no value, hence the void type.
  EXPECT_EQ(a.right->nodetype, typeconvn);
  EXPECT_EQ(a.right->resultdef, s64inttype);
  EXPECT_TRUE(a.left->flags.contains(nf_write));
  // The same type needs no conversion.
  tnodeptr m = cassignmentnode.create(load(global("X", s32inttype)), load(w));
  check(m);
  EXPECT_EQ(node_as<tassignmentnode>(m).right->nodetype, loadn);
}

TEST_F(AssignTest, WithOverflowChecksANarrowerTargetIsReported) {
  struct Row {
    const char* what;
    bool rangecheck;
    bool constant;
    std::vector<int32_t> messages;
  };
  // A 32-bit variable may not fit a byte: this gives hint 4049, or warning 4048 once range
  // checking is on. The constant 30 lies within 0 to 255, so nothing is reported even though its
  // type could be wider.
  const Row rows[] = {{"hint", false, false, {4049}}, {"warning", true, false, {4048}}, {"constant", false, true, {}}};
  for (const Row& r : rows) {
    numbered.clear();
    // The switches are assigned afresh in each turn; otherwise the range check of the second row
    // would carry over into the third.
    current_settings.localswitches = {ls_check_possible_overflow};
    if (r.rangecheck) current_settings.localswitches.include(ls_check_range);
    tnodeptr value = r.constant ? intconst(30) : load(global(std::string("L") + r.what, s32inttype));
    tnodeptr n = cassignmentnode.create(load(global(std::string("B") + r.what, u8inttype)), std::move(value));
    // The node carries its own switches, so they are set to those of the row before the check.
    n->localswitches = current_settings.localswitches;
    check(n);
    EXPECT_EQ(numbers(), r.messages) << r.what;
  }
}

TEST_F(AssignTest, AssignmentsRecordTheUseOfBothSides) {
  tstaticvarsym* v = global("V", s32inttype);
  tstaticvarsym* w = global("W", s32inttype);
  tnodeptr n = cassignmentnode.create(load(v), load(w));
  check(n);
  EXPECT_EQ(v->varstate, vs_written);
  // A global read before it is written is not warned about (it is not
  // the current routine's own), so it keeps that mark.
  EXPECT_EQ(w->varstate, vs_read_not_warned);
}

TEST_F(AssignTest, ConstantsAndFormalTargetsAreRefused) {
  tnodeptr n = cassignmentnode.create(intconst(1), intconst(2));
  EXPECT_TRUE(check(n));
  EXPECT_EQ(numbers(), std::vector<int32_t>{4004});
  numbered.clear();
  tnodeptr f = cassignmentnode.create(load(global("F", cformaltype)), intconst(2));
  check(f);
  // Only the first message is fixed here; the test leaves open whether others follow.
  EXPECT_EQ(numbers().front(), 4051);
  // An internal assignment passes the assignability check.
  numbered.clear();
  auto* c = global("K", s32inttype);
  c->varspez = vs_const;
  // K is const, so an ordinary assignment to it would have to pass the check that refused the
  // constant above. The internal form skips that check.
  tnodeptr k = cassignmentnode.create_internal(load(c), intconst(3));
  EXPECT_FALSE(check(k));
  EXPECT_TRUE(numbered.empty());
}

TEST_F(AssignTest, AShortStringLiteralLongerThanTheTargetWarns) {
  tstaticvarsym* s = global("S", shortstr(4));
  // The target holds 4 characters: the literal of 6 gives the warning, while the one of exactly 4
  // below fits and gives none.
  tnodeptr n = cassignmentnode.create(load(s), shortconst("abcdef"));
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4043});
  numbered.clear();
  tnodeptr m = cassignmentnode.create(load(s), shortconst("abcd"));
  check(m);
  EXPECT_TRUE(numbered.empty());
}

TEST_F(AssignTest, AShortStringAssignmentBecomesItsHelperCall) {
  tstaticvarsym* s = global("S", cshortstringtype);
  tstaticvarsym* t = global("T", cshortstringtype);
  tnodeptr n = lowered(cassignmentnode.create(load(s), load(t)));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*n).callsym->getrealname(), "zrk_shortstr_to_shortstr");
  // Parameters in declaration order target, value: the value at the head.
  const auto* head = static_cast<const tbinarynode*>(static_cast<tcallnode&>(*n).left.get());
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(static_cast<const tloadnode&>(*head->left).symtableentry, t);
  const auto* second = static_cast<const tbinarynode*>(head->right.get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<const tloadnode&>(*second->left).symtableentry, s);
}

TEST_F(AssignTest, TheLogShowsTheHelperCallWithTheValueFirst) {
  tnodeptr n = lowered(cassignmentnode.create(load(global("S", cshortstringtype)), shortconst("abc")));
  const std::string shape = shape_of(log_of(n.get()));
  EXPECT_EQ(shape.substr(0, shape.find('\n')), "(calln");
  EXPECT_NE(log_of(n.get()).find("symbol = S"), std::string::npos);
  EXPECT_EQ(count_kind(n.get(), stringconstn), 1);
  // One callparan stands for each argument, the target and the value, and the single string
  // constant shows that the literal is not duplicated.
  EXPECT_EQ(count_kind(n.get(), callparan), 2);
}

TEST_F(AssignTest, AnEmptyStringConstantAndACharacterStayPlainAssignments) {
  tstaticvarsym* s = global("S", cshortstringtype);
  // With a short string target, a non-empty literal is lowered to a helper call. The empty one is
  // the exception and remains an assignment after both passes.
  tnodeptr n = cassignmentnode.create(load(s), shortconst(""));
  pass(n);
  EXPECT_EQ(n->nodetype, assignn);
  tnodeptr c = cassignmentnode.create(load(s), cordconstnode.create(Tconstexprint('c'), cansichartype, false));
  pass(c);
  EXPECT_EQ(c->nodetype, assignn);
  EXPECT_EQ(node_as<tassignmentnode>(c).right->nodetype, ordconstn) << "no conversion for a character";
}

TEST_F(AssignTest, AnAnsistringValueOfAShortStringTargetIsConvertedByItsHelper) {
  tnodeptr n = cassignmentnode.create(load(global("S", cshortstringtype)), load(global("A", cansistringtype)));
  check(n);
  // The check leaves the value as an ansistring, so the lowering still sees its real type and can
  // choose the helper that converts and stores in one call.
  EXPECT_EQ(node_as<tassignmentnode>(n).right->nodetype, loadn) << "no conversion in the type check";
  n = lowered(std::move(n));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*n).callsym->getrealname(), "zrk_ansistr_to_shortstr");
}

TEST_F(AssignTest, AWideStringValueOfAShortStringTargetWarns) {
  tnodeptr n = cassignmentnode.create(load(global("S", cshortstringtype)), load(global("U", cunicodestringtype)));
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4105});
}

TEST_F(AssignTest, AnAnsistringTargetGoesThroughItsAssignHelper) {
  tnodeptr n =
      lowered(cassignmentnode.create(load(global("A", cansistringtype)), load(global("B", cansistringtype))));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*n).callsym->getrealname(), "zrk_ansistr_assign");
}

TEST_F(AssignTest, EachManagedTargetKindTakesItsHelperAndNoOtherKindTakesOne) {
  for (const char* h : {"zrk_unicodestr_assign", "zrk_dynarray_assign"}) add_routine(h);
  // The bounds 0 to -1 give an array without elements, and arr_dynamic marks it as dynamic. The
  // fixed array below has the same element type but no such mark, and takes no helper.
  tarraydef* dyn = carraydef.create(0, -1, sizesinttype);
  dyn->setelementdef(s32inttype);
  dyn->array_options.include(arr_dynamic);
  tarraydef* fixed = carraydef.create(0, 3, s32inttype);
  fixed->setelementdef(s32inttype);
  struct tcase {
    tdef* type;
    const char* helper;  // none: a plain assignment stays
  };
  const tcase cases[] = {
      {cansistringtype, "zrk_ansistr_assign"},
      {cunicodestringtype, "zrk_unicodestr_assign"},
      {dyn, "zrk_dynarray_assign"},
      {record_of("MANAGEDREC", {s32inttype, cunicodestringtype}), "zrk_copy_proc"},
      {s32inttype, nullptr},
      {s64floattype, nullptr},
      {voidpointertype, nullptr},
      {fixed, nullptr},
      {record_of("PLAINREC", {s32inttype, s64floattype}), nullptr},
  };
  int i = 0;
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.type->Typename());
    const std::string n = std::to_string(i++);
    tnodeptr a = lowered(cassignmentnode.create(load(global("T" + n, c.type)), load(global("V" + n, c.type))));
    // Rows without a helper stop here, because their node is still an assignment and must not be
    // cast to a call.
    if (!c.helper) {
      EXPECT_EQ(a->nodetype, assignn);
      continue;
    }
    ASSERT_EQ(a->nodetype, calln);
    EXPECT_EQ(static_cast<tcallnode&>(*a).callsym->getrealname(), c.helper);
  }
}

TEST_F(AssignTest, AManagedRecordIsCopiedWithTheValuesAddressFirst) {
  trecorddef* rec = record_of("MANAGED", {cansistringtype});
  ASSERT_TRUE(rec->needs_inittable());
  tstaticvarsym* target = global("T", rec);
  tstaticvarsym* value = global("V", rec);
  tnodeptr n = lowered(cassignmentnode.create(load(target), load(value)));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*n).callsym->getrealname(), "zrk_copy_proc");
  // Chained last parameter first: type information, @target, @value.
  std::vector<const tnode*> paras;
  // The chain is followed through the right links, and each link's left holds the argument, so
  // paras[0] is the last declared parameter.
  for (const tnode* p = static_cast<tcallnode&>(*n).left.get(); p; p = static_cast<const tbinarynode*>(p)->right.get())
    paras.push_back(static_cast<const tbinarynode*>(p)->left.get());
  ASSERT_EQ(paras.size(), 3u);
  EXPECT_EQ(paras[0]->nodetype, addrn);
  EXPECT_EQ(static_cast<const tunarynode&>(*paras[0]).left->nodetype, rttin);
  // The address arguments are nested as conversion, address node, load. The lambda peels off the
  // first two to reach the symbol; the type information in paras[0] has no conversion around it
  // and is checked separately.
  auto loaded_sym = [](const tnode* p) {
    const tnode* a = static_cast<const tunarynode&>(*p).left.get();  // the conversion's operand
    return static_cast<const tloadnode&>(*static_cast<const tunarynode&>(*a).left).symtableentry;
  };
  // Read backwards, the declared order is value, target, type information. This is the opposite of
  // the short string helper, which takes the target first.
  EXPECT_EQ(loaded_sym(paras[1]), target);
  EXPECT_EQ(loaded_sym(paras[2]), value);
}

TEST_F(AssignTest, AnAssignmentDoneInItsRightSideIsReplacedByIt) {
  tnodeptr n = cassignmentnode.create(load(global("V", s32inttype)), intconst(1));
  // The flag says that the right side already does the storing, so the check drops the assignment
  // and puts the right node, here the constant 1, in its place.
  n->flags.include(nf_assign_done_in_right);
  check(n);
  EXPECT_EQ(n->nodetype, ordconstn);
}

TEST_F(AssignTest, ACallWithoutValueCannotBeAssigned) {
  tprocdef* pd = add_routine("PROC");
  tnodeptr call = ccallnode.create(nullptr, pd->procsym, &table(), nullptr, {}, nullptr);
  // The call's type is set by hand to void, the case under test: there is no value to store.
  call->resultdef = voidtype;
  tnodeptr n = cassignmentnode.create(load(global("V", s32inttype)), std::move(call));
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4103});
}

TEST_F(AssignTest, AnOperatorAssignmentEvaluatesATargetWithSideEffectsOnce) {
  tarraydef* a = array_of(0, 9, s32inttype, s32inttype);
  tstaticvarsym* arr = global("ARR", a);
  // The volatile index makes each read count as a side effect, so evaluating a[idx] twice would
  // read idx twice.
  tstaticvarsym* idx = global("IDX", s32inttype, {vo_volatile});
  // a[idx] += 1, where reading idx has a side effect.
  tnodeptr n = create_operator_assignment(addn, cvecnode.create(load(arr), load(idx)), intconst(1));
  ASSERT_EQ(n->nodetype, blockn);
  EXPECT_EQ(count_kind(n.get(), vecn), 1);
  EXPECT_EQ(count_kind(n.get(), tempcreaten), 1);
  EXPECT_EQ(count_kind(n.get(), tempdeleten), 1);
  // The element is indexed once and its address kept in the temporary. The two dereferences are
  // the read of the old value and the write of the new one.
  EXPECT_EQ(count_kind(n.get(), derefn), 2);
  EXPECT_FALSE(check(n));
  // Without side effects the target is read through a copy.
  tnodeptr m = create_operator_assignment(addn, cvecnode.create(load(arr), intconst(3)), intconst(1));
  ASSERT_EQ(m->nodetype, assignn);
  // With the constant index 3 a second evaluation is harmless, so the target appears both as the
  // left side and inside the sum.
  EXPECT_EQ(count_kind(m.get(), vecn), 2);
}

// ---------------------------------------------------------------------------
// Array constructors, type and RTTI nodes

using ConstructorTest = ExprTest;

// A constructor chain of the elements, allowed to be an array.
tnodeptr chain(std::vector<tnodeptr> elements) {
  tnodeptr head;
  // Built from the last element to the first, since each node takes the rest of the chain as its
  // second argument. For elements a and b, the node of b is made first and then handed to the node
  // of a.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    head = carrayconstructornode.create(std::move(*it), std::move(head));
  // No elements still need one node, with neither an element nor a successor; isempty() is true
  // for it.
  if (!head) head = carrayconstructornode.create(nullptr, nullptr);
  node_as<tarrayconstructornode>(head).arrayallowed = true;
  return head;
}

TEST_F(ConstructorTest, TheElementTypeIsTheWidestInteger) {
  std::vector<tnodeptr> e;
  e.push_back(cordconstnode.create(Tconstexprint(1), s8inttype, false));
  e.push_back(cordconstnode.create(Tconstexprint(2), s64inttype, false));
  tnodeptr n = chain(std::move(e));
  check(n);
  ASSERT_EQ(n->resultdef->typ, arraydef);
  const auto* a = static_cast<const tarraydef*>(n->resultdef);
  // The 8-bit and the 64-bit constants share the wider type, even though both values would fit in
  // 8 bits. Two elements give the bounds 0 and 1.
  EXPECT_EQ(a->elementdef(), s64inttype);
  EXPECT_EQ(a->low_range, 0);
  EXPECT_EQ(a->high_range, 1);
  EXPECT_TRUE(a->array_options.contains(arr_constructor));
}

TEST_F(ConstructorTest, AnEmptyConstructorIsAnArrayOfNothing) {
  tnodeptr n = chain({});
  check(n);
  EXPECT_TRUE(node_as<tarrayconstructornode>(n).isempty());
  const auto* a = static_cast<const tarraydef*>(n->resultdef);
  // The high bound is the element count less one, so no elements give -1 with the low bound at 0.
  EXPECT_EQ(a->high_range, -1);
  EXPECT_EQ(a->elementdef(), voidtype);
}

TEST_F(ConstructorTest, ARangeElementReachingTheFirstPassIsAnError) {
  tnodeptr r = carrayconstructorrangenode.create(intconst(1), intconst(2));
  pass(r);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3203});
}

TEST_F(ConstructorTest, ATypeNodeIsRefusedInTheFirstPassWhereNoTypeMayStand) {
  tnodeptr t = ctypenode.create(s32inttype);
  check(t);
  EXPECT_TRUE(numbered.empty());
  // The type check passes a bare type node silently, and only the first pass reports it. Setting
  // allowed, as done below, suppresses the message.
  do_firstpass(t);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3046});
  tnodeptr ok = ctypenode.create(s32inttype);
  node_as<ttypenode>(ok).allowed = true;
  pass(ok);
  // The list was not cleared, so it still holds the one message of the first node; a second 3046
  // would show here.
  EXPECT_EQ(numbers(), std::vector<int32_t>{3046});
}

}  // namespace
}  // namespace zrk::exprtest
