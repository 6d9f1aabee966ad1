// Call nodes: parameter counts, default parameters, binding with hidden
// parameters, conversions, intrinsic hand-over and the hidden result.
#include "callfixture.h"

namespace zrk::calltest {
namespace {

class Calls : public CallTest {
 protected:
  // The values of a call's chain in source order.
  static std::vector<const tnode*> values(const tnode* call) {
    // parameters() starts at the last source parameter, so each value is inserted at the front to
    // restore source order. The cast is unchecked: the caller must know that the node is still a
    // call, as a type check may have put another node in its place.
    std::vector<const tnode*> r;
    for (auto* p = static_cast<const tcallnode*>(call)->parameters(); p; p = p->nextpara())
      r.insert(r.begin(), p->left.get());
    return r;
  }
  tprocvardef* procvar_type(std::initializer_list<tparaspec> paras) {
    tprocvardef* pv = own(cprocvardef.create(2));
    // The numbers go up in steps of ten, which leaves room for hidden parameters such as those
    // that tests below insert with number 5.
    uint16_t nr = 10;
    for (const tparaspec& p : paras) {
      pv->param_table->insert(cparavarsym.create(p.name, nr, p.spez, p.def, p.options));
      nr += 10;
    }
    pv->result_def = voidtype;
    pv->calcparas();
    return pv;
  }
  tconstsym* constant(const std::string& name, int64_t v, tdef* d) {
    auto* c = cconstsym.create_ord(name, constord, Tconstexprint(v), d);
    table().insert(c);
    return c;
  }
};

TEST(InlineBudget, ShrinksWithTheInliningDepth) {
  // The wanted values follow 10^(12 / (level + 3)), rounded: level 0 gives 10^4 = 10000, level 2
  // gives 10^2.4, about 251, and level 5 gives 10^1.5, about 32.
  const int64_t want[] = {10000, 1000, 251, 100, 52, 32, 22};
  for (int32_t level = 0; level < 7; ++level) EXPECT_EQ(inline_node_budget(level), want[level]) << level;
}

TEST_F(Calls, AWrongNumberOfParametersNamesTheRoutineAndListsItsDeclarations) {
  tprocdef* f = declare("FOO", {{"A", s32inttype}});
  tnodeptr n = call(f, para(ord(1, s32inttype), para(ord(2, s32inttype))));
  EXPECT_TRUE(do_typecheckpass(n));
  ASSERT_FALSE(shown().empty());
  EXPECT_EQ(shown()[0], (Shown{3026, "Wrong number of parameters specified for call to \"FOO\""}));
  EXPECT_EQ(shown().back().nr, 5088);
  // The messages gathered so far are dropped, so that index 0 below is the first message of the
  // call without parameters.
  numbered.clear();
  tnodeptr none = call(f, nullptr);
  EXPECT_TRUE(do_typecheckpass(none));
  EXPECT_EQ(shown()[0].nr, 3026);
}

TEST_F(Calls, MissingParametersTakeTheirDefaultValues) {
  tprocdef* f = declare("WITHDEFAULT", {{"A", s32inttype}, {"B", s32inttype}});
  // The default is attached after declare has set up the formals, so calcparas runs once more
  // before the call is checked.
  static_cast<tparavarsym*>(f->param_table->find("B"))->defaultconstsym = constant("FIVE", 5, s32inttype);
  f->calcparas();
  tnodeptr n = call(f, para(ord(1, s32inttype)));
  EXPECT_FALSE(do_typecheckpass(n));
  ASSERT_EQ(n->nodetype, calln);
  const std::vector<const tnode*> v = values(n.get());
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(value_of(v[0]), 1);
  EXPECT_EQ(value_of(v[1]), 5);
  // actualcount stays at the one parameter written in the source, although the chain has grown to
  // two values.
  EXPECT_EQ(node_as<tcallnode>(n).actualcount, 1);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, ACallThroughARoutineVariableChecksItsParameterCount) {
  tprocvardef* pv = procvar_type({{"A", s32inttype}, {"B", s32inttype}});
  static_cast<tparavarsym*>(pv->param_table->find("B"))->defaultconstsym = constant("FIVE", 5, s32inttype);
  pv->calcparas();
  tlocalvarsym* p = local("P", pv);
  tnodeptr one = ccallnode.create_procvar(para(ord(1, s32inttype)), load(p));
  EXPECT_FALSE(do_typecheckpass(one));
  EXPECT_EQ(values(one.get()).size(), 2u);
  EXPECT_EQ(shown(), std::vector<Shown>{});
  // Chains are built with the last parameter outermost, so this is the source call P(1, 2, 3). The
  // message carries a fixed text in place of a routine name, and no list of declarations follows
  // it.
  tnodeptr three = ccallnode.create_procvar(
      para(ord(3, s32inttype), para(ord(2, s32inttype), para(ord(1, s32inttype)))), load(p));
  EXPECT_TRUE(do_typecheckpass(three));
  EXPECT_EQ(shown(),
            (std::vector<Shown>{
                {3026, "Wrong number of parameters specified for call to \"<Procedure Variable>\""}}));
}

TEST_F(Calls, ValuesAreConvertedToTheirFormalsAndTheBestOverloadIsChosen) {
  tprocdef* bytes = declare("OVL", {{"A", u8inttype}});
  tprocdef* strings = declare("OVL", {{"A", cshortstringtype}});
  tlocalvarsym* i = local("I", s32inttype);
  // The call is built from one definition, but both routines named OVL are candidates. The s32
  // value can be converted to u8, so bytes is chosen and a conversion node is put above the load.
  tnodeptr n = call(bytes, para(load(i)));
  EXPECT_FALSE(do_typecheckpass(n));
  auto& c = node_as<tcallnode>(n);
  EXPECT_EQ(c.calldef, bytes);
  ASSERT_NE(c.parameters(), nullptr);
  EXPECT_EQ(c.parameters()->formalpara, bytes->params->at<tparavarsym>(0));
  EXPECT_EQ(c.parameters()->left->nodetype, typeconvn);
  EXPECT_EQ(c.parameters()->resultdef, u8inttype);
  EXPECT_NE(strings, nullptr);
  // Two routines that fit equally well.
  tlocalvarsym* b = local("B", u8inttype);
  declare("TWICE", {{"A", s32inttype}, {"B", u8inttype}});
  tprocdef* second = declare("TWICE", {{"A", u8inttype}, {"B", s32inttype}});
  // Both arguments are u8. The first TWICE converts A and takes B as it is, the second does the
  // opposite. One exact match and one conversion on each side leave nothing to choose by.
  tnodeptr both = call(second, para(load(b), para(load(b))));
  EXPECT_TRUE(do_typecheckpass(both));
  ASSERT_FALSE(shown().empty());
  EXPECT_EQ(shown()[0], (Shown{4057, "Can't determine which overloaded function to call"}));
}

// The chain is read into a short list before its parameters are checked
// and first-passed from the first source parameter on; a long chain goes
// beyond the list's own room.
TEST_F(Calls, EveryParameterOfAShortOrLongChainIsBoundConvertedAndFirstPassed) {
  for (const int count : {1, 8, 9, 12}) {
    SCOPED_TRACE(count);
    tprocdef* pd = add_routine("MANY" + std::to_string(count));
    tnodeptr chain;
    for (int k = 0; k < count; ++k) {
      const std::string name = "P" + std::to_string(k);
      // The formals alternate between u8 and s64 while the arguments are s32. Each argument thus
      // needs a conversion, and one bound to its neighbour's formal would show the wrong type.
      pd->param_table->insert(cparavarsym.create(name, static_cast<uint16_t>(10 * (k + 1)), vs_value,
                                                 k % 2 == 0 ? u8inttype : s64inttype, tvaroptions{}));
      // Putting each new parameter in front leaves the last one at the head. The count in the name
      // keeps the locals of the rounds apart, such as A8_0 and A9_0.
      chain = para(load(local("A" + std::to_string(count) + "_" + std::to_string(k), s32inttype)),
                   std::move(chain));
    }
    pd->result_def = voidtype;
    pd->calcparas();
    tnodeptr n = call(pd, std::move(chain));
    EXPECT_FALSE(do_typecheckpass(n));
    ASSERT_EQ(n->nodetype, calln);
    auto& c = node_as<tcallnode>(n);
    EXPECT_EQ(c.calldef, pd);
    EXPECT_EQ(c.actualcount, count);
    EXPECT_FALSE(do_firstpass(n));
    // The walk runs from the last parameter to the first, so k counts down: with nine parameters
    // the head is k = 8, a u8 formal. The guard on k stops a chain that is too long before k is
    // used as an index, and the zero after the loop rules out one that is too short.
    int k = count;
    for (tcallparanode* p = c.parameters(); p; p = p->nextpara()) {
      --k;
      ASSERT_GE(k, 0);
      tdef* formal = k % 2 == 0 ? u8inttype : s64inttype;
      EXPECT_EQ(p->formalpara, pd->params->at<tparavarsym>(k)) << k;
      EXPECT_EQ(p->resultdef, formal) << k;
      EXPECT_EQ(p->left->resultdef, formal) << k;
      EXPECT_TRUE(p->left->flags.contains(nf_pass1_done)) << k;
      EXPECT_NE(p->expectloc, LOC_INVALID) << k;
    }
    EXPECT_EQ(k, 0);
  }
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, RoutinesOfTheInternalConventionBecomeTheirIntrinsics) {
  tprocdef* ordproc = declare("INTERNORD", {{"X", s32inttype}}, s32inttype);
  // Convention and number together select the intrinsic. The type check replaces the call in n, so
  // the value 7 is read from the new node and not from a call.
  ordproc->calling_convention = pocall_internproc;
  ordproc->extnumber = in_ord_x;
  tnodeptr n = call(ordproc, para(ord(7, s32inttype)));
  EXPECT_FALSE(do_typecheckpass(n));
  EXPECT_EQ(value_of(n.get()), 7);
  // An internal constant function is folded only for constant arguments.
  tprocdef* odd = declare("CONSTODD", {{"X", s32inttype}}, pasbool1type);
  odd->routine_options.include(po_internconst);
  odd->extnumber = in_const_odd;
  tnodeptr folded = call(odd, para(ord(3, s32inttype)));
  EXPECT_FALSE(do_typecheckpass(folded));
  EXPECT_EQ(value_of(folded.get()), 1);
  EXPECT_EQ(folded->resultdef, pasbool1type);
  tlocalvarsym* i = local("I", s32inttype);
  tnodeptr kept = call(odd, para(load(i)));
  EXPECT_FALSE(do_typecheckpass(kept));
  EXPECT_EQ(kept->nodetype, calln);
  EXPECT_EQ(kept->resultdef, pasbool1type);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, TheHighBoundOfAnOpenParameterComesFromTheValue) {
  tarraydef* open = open_array_of(u8inttype);
  tprocdef* f = declare("SUM", {{"A", open, vs_const}});
  tnodeptr c = call(f, nullptr);
  struct Row {
    const char* what;
    std::function<tnodeptr(Calls&)> value;
    int64_t high;
  };
  // An open parameter counts from zero, so the array 1..10 has the high bound 10 - 1 = 9. A single
  // element is seen as an array of one, with the high bound 0.
  tlocalvarsym* a = local("ARR", array_of(1, 10, u8inttype, s32inttype));
  tlocalvarsym* e = local("ELEMENT", u8inttype);
  const Row rows[] = {
      {"a static array", [&](Calls& t) { return t.load(a); }, 9},
      {"a single element", [&](Calls& t) { return t.load(e); }, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr v = r.value(*this);
    typecheckpass(v);
    tnodeptr high = node_as<tcallnode>(c).gen_high_tree(v, open);
    EXPECT_EQ(value_of(high.get()), r.high);
    EXPECT_EQ(high->resultdef, sizesinttype);
  }
}

TEST_F(Calls, ANestedRoutineGetsTheFrameOfTheRoutineItIsDeclaredIn) {
  auto* sym = cprocsym.create("INNER");
  routine->local_table->insert(sym);
  tprocdef* inner = cprocdef.create(3, false);
  routine->local_table->insertdef(inner);
  // Symbol and definition have to be linked in both directions: the call starts from the symbol
  // and finds the definition in its list.
  inner->procsym = sym;
  sym->procdeflist.add(inner);
  inner->param_table->insert(cparavarsym.create("A", 10, vs_value, s32inttype, tvaroptions{}));
  // Number 5 puts the hidden frame parameter before A although it is inserted later, so it comes
  // out as the first value below. The source passes just the 1.
  inner->param_table->insert(cparavarsym.create("$parentfp", 5, vs_value, parentfpvoidpointertype,
                                                tvaroptions{vo_is_parentfp, vo_is_hidden_para}));
  inner->result_def = voidtype;
  inner->calcparas();
  tnodeptr n = ccallnode.create(para(ord(1, s32inttype)), sym, routine->local_table, nullptr,
                                tcallnodeflags{}, nullptr);
  // The call stands in the body of the outer routine, whose locals are open.
  symtablestack->push(routine->local_table);
  // With EXPECT the test runs on to the pop even when the check fails; an ASSERT would return and
  // leave the local table on the stack.
  EXPECT_FALSE(do_typecheckpass(n)) << ::testing::PrintToString(shown());
  symtablestack->pop(routine->local_table);
  const std::vector<const tnode*> v = values(n.get());
  ASSERT_EQ(v.size(), 2u);
  ASSERT_EQ(v[0]->nodetype, loadparentfpn);
  EXPECT_EQ(static_cast<const tloadparentfpnode*>(v[0])->parentpd, routine);
  EXPECT_EQ(value_of(v[1]), 1);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, AResultReturnedThroughAHiddenParameterGoesToATemporaryThatStaysTheCallsValue) {
  tstringdef* s = shortstr(255);
  tprocdef* f = declare("NAME", {}, s);
  // The hidden result joins the table after declare, so calcparas has to run again before the call
  // is built.
  f->param_table->insert(
      cparavarsym.create("$result", 5, vs_out, s, tvaroptions{vo_is_funcret, vo_is_hidden_para}));
  f->calcparas();
  tnodeptr n = call(f, nullptr);
  EXPECT_FALSE(do_firstpass(n));
  auto& c = node_as<tcallnode>(n);
  EXPECT_EQ(c.expectloc, LOC_REFERENCE);
  ASSERT_NE(c.parameters(), nullptr);
  EXPECT_EQ(c.parameters()->left->nodetype, temprefn);
  ASSERT_NE(c.callinitblock, nullptr);
  // The init block creates the temporary. The cleanup block releases it to normal instead of
  // ending it, because the call's value is still read from it after the call.
  ASSERT_NE(c.callcleanupblock, nullptr);
  EXPECT_NE(log_of(c.callinitblock.get()).find("(tempcreaten"), std::string::npos);
  EXPECT_NE(log_of(c.callcleanupblock.get()).find("release_to_normal: TRUE"), std::string::npos)
      << log_of(c.callcleanupblock.get());
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, ACopyOfACallWithAResultTemporaryRefersToItsOwnTemporary) {
  tstringdef* s = shortstr(255);
  tprocdef* f = declare("NAME", {}, s);
  f->param_table->insert(
      cparavarsym.create("$result", 5, vs_out, s, tvaroptions{vo_is_funcret, vo_is_hidden_para}));
  f->calcparas();
  tnodeptr n = call(f, nullptr);
  EXPECT_FALSE(do_firstpass(n));
  tnodeptr copy = n->getcopy();
  auto& c = node_as<tcallnode>(copy);
  ASSERT_NE(c.callinitblock, nullptr);
  const ttempinfo* made = nullptr;
  // The callback captures nothing, so the record it finds is written through the untyped argument.
  // With several create nodes the last one visited would remain in made.
  foreachnodestatic(
      pm_node_first, c.callinitblock.get(),
      [](tnodeptr& p, void* arg) {
        if (p->nodetype == tempcreaten)
          *static_cast<const ttempinfo**>(arg) = node_as<ttempcreatenode>(p).tempinfo;
        return walk_continue;
      },
      &made);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, node_as<ttemprefnode>(node_as<tcallnode>(n).parameters()->left).tempinfo);
  // The hidden result argument and the call's value are the copy's own
  // temporary, which stays when the original goes.
  ASSERT_EQ(c.parameters()->left->nodetype, temprefn);
  EXPECT_EQ(node_as<ttemprefnode>(c.parameters()->left).tempinfo, made);
  ASSERT_NE(c.funcretnode, nullptr);
  EXPECT_EQ(node_as<ttemprefnode>(c.funcretnode).tempinfo, made);
  // From here on a copy that still pointed at the original's record would read one that is gone.
  n.reset();
  EXPECT_EQ(node_as<ttemprefnode>(c.parameters()->left).tempinfo->typedef_, s);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, ARoutineMarkedInlineThatStaysACallGivesItsNote) {
  tprocdef* f = declare("QUICK", {{"A", s32inttype}});
  f->routine_options.include(po_inline);
  tnodeptr n = call(f, para(ord(1, s32inttype)));
  EXPECT_FALSE(do_firstpass(n));
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].nr, 6058);
  EXPECT_NE(shown()[0].text.find("QUICK"), std::string::npos) << shown()[0].text;
  numbered.clear();
  // po_inline is still set. The second option takes away the note, since the routine is no longer
  // expected to be inlined.
  f->routine_options.include(po_noinline);
  tnodeptr again = call(f, para(ord(1, s32inttype)));
  EXPECT_FALSE(do_firstpass(again));
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Calls, AnExpressionEvaluatedOnceGoesToATemporaryBeforeTheCall) {
  trecorddef* rec = record_of("PAIR", {s32inttype, s32inttype});
  tprocdef* make = declare("MAKEPAIR", {}, rec);
  tprocdef* user = declare("USER", {});
  tnodeptr c = call(user, nullptr);
  typecheckpass(c);
  // outer is the call whose callinitblock collects the temporaries; the expressions handed to it
  // below need not be its own parameters.
  auto& outer = node_as<tcallnode>(c);
  // A record: through a pointer temporary; the value is the dereference.
  tnodeptr record = call(make, nullptr);
  typecheckpass(record);
  // The node is replaced through the reference. The call of MAKEPAIR moves into the init block,
  // where the address of its result is stored, so the dereference can be used more than once while
  // the routine runs once.
  outer.maybe_load_in_temp(record);
  EXPECT_EQ(record->nodetype, derefn);
  EXPECT_EQ(record->resultdef, rec);
  ASSERT_NE(outer.callinitblock, nullptr);
  EXPECT_EQ(called(outer.callinitblock.get()), std::vector<std::string>{"MAKEPAIR"});
  EXPECT_NE(log_of(outer.callinitblock.get()).find("(addrn"), std::string::npos);
  // An ordinal: the temporary itself; a plain load stays as it is.
  tnodeptr number = call(declare("COUNT", {}, s32inttype), nullptr);
  typecheckpass(number);
  outer.maybe_load_in_temp(number);
  EXPECT_EQ(number->nodetype, temprefn);
  tlocalvarsym* i = local("I", s32inttype);
  tnodeptr plain = load(i);
  typecheckpass(plain);
  outer.maybe_load_in_temp(plain);
  EXPECT_EQ(plain->nodetype, loadn);
  EXPECT_TRUE(is_simple_para_load(plain.get(), true));
  EXPECT_TRUE(is_simple_para_load(number.get(), true));
  // A reference to a temporary counts as simple when the second argument is true and not when it
  // is false, so the caller's choice decides whether it is accepted.
  EXPECT_FALSE(is_simple_para_load(number.get(), false));
}

// The parameters beyond a C routine's own get value parameters of their
// promoted types, "va1" the first in the source; a copy of the call owns
// symbols of its own, which outlive the original.
TEST_F(Calls, VariableArgumentsGetParameterSymbolsOfTheirPromotedTypesAndACopyItsOwn) {
  tprocdef* pd = declare("PRINTF", {{"FMT", charpointertype}}, s32inttype);
  pd->routine_options.include(po_variable_args);
  pd->calling_convention = pocall_cdecl;
  tlocalvarsym* fmt = local("FMT", charpointertype);
  tlocalvarsym* b = local("B", u8inttype);
  tlocalvarsym* s = local("S", s32floattype);
  // In source order the call is PRINTF(FMT, B, S). FMT binds to the routine's own formal. B and S
  // are left over and are promoted as in C: u8 to s32, and the 32-bit float to the 64-bit one.
  tnodeptr n = call(pd, para(load(s), para(load(b), para(load(fmt)))));
  EXPECT_FALSE(do_typecheckpass(n));
  EXPECT_EQ(shown(), std::vector<Shown>{});
  auto& c = node_as<tcallnode>(n);
  EXPECT_TRUE(c.callflags.contains(cf_varargs));
  ASSERT_NE(c.varargslist, nullptr);
  ASSERT_EQ(c.varargslist->count(), 2);
  const auto* va1 = c.varargslist->at<tparavarsym>(0);
  const auto* va2 = c.varargslist->at<tparavarsym>(1);
  EXPECT_EQ(va1->getrealname(), "va1");
  EXPECT_EQ(va1->paranr, 1);
  EXPECT_EQ(va1->vardef, s32inttype);
  EXPECT_EQ(va2->vardef, s64floattype);
  tcallparanode* head = c.parameters();
  EXPECT_TRUE(head->paraflags.contains(pf_varargs));
  // The chain runs against varargslist: its head is S, the last argument, and so belongs to va2.
  EXPECT_EQ(head->formalpara, va2);
  EXPECT_EQ(head->nextpara()->formalpara, va1);
  EXPECT_EQ(head->nextpara()->nextpara()->formalpara, pd->params->at<tparavarsym>(0));
  tnodeptr copy = n->getcopy();
  n.reset();
  auto& cc = node_as<tcallnode>(copy);
  ASSERT_NE(cc.varargslist, nullptr);
  ASSERT_EQ(cc.varargslist->count(), 2);
  // formalpara is a plain link into a list of symbols, so copying the call has to point it at the
  // matching entry of the copy's list. A link into the original's list would dangle after the
  // reset.
  EXPECT_EQ(cc.parameters()->formalpara, cc.varargslist->at<tparavarsym>(1));
  EXPECT_EQ(cc.parameters()->formalpara->vardef, s64floattype);
  EXPECT_EQ(cc.parameters()->nextpara()->formalpara->getrealname(), "va1");
}

// The array constructor passed to a C array of const becomes variable
// arguments; the array of const itself passes nothing.  Anything else
// than an array constructor is error 04024.
TEST_F(Calls, TheElementsOfACArrayOfConstBecomeVariableArguments) {
  // The option reader fills the C-like conventions.
  struct tconventions {
    // The old set is saved by the member initialiser before the constructor body replaces it. The
    // destructor puts it back on each way out of the test, also when an ASSERT returns early, so
    // other tests see the global unchanged.
    tproccalloptions saved = cdecl_pocalls;
    tconventions() { cdecl_pocalls = {pocall_cdecl}; }
    ~tconventions() { cdecl_pocalls = saved; }
  } conventions;
  tarraydef* aoc = own(carraydef.create_openarray());
  aoc->setelementdef(u8inttype);
  aoc->array_options.include(arr_array_of_const);
  tprocdef* pd = declare("FMTC", {{"FMT", charpointertype}, {"ARGS", aoc}});
  pd->calling_convention = pocall_cdecl;
  tlocalvarsym* fmt = local("FMT", charpointertype);
  tlocalvarsym* d = local("D", s64floattype);
  // Elements are linked from first to last, unlike parameters: this is the constructor with 7,
  // then D. Their symbols get the promoted types, s32 for the u8 constant and the 64-bit float for
  // D.
  tnodeptr elems = carrayconstructornode.create(ord(7, u8inttype), carrayconstructornode.create(load(d), nullptr));
  node_as<tarrayconstructornode>(elems).arrayallowed = true;
  tnodeptr n = call(pd, para(std::move(elems), para(load(fmt))));
  EXPECT_FALSE(do_typecheckpass(n));
  EXPECT_EQ(shown(), std::vector<Shown>{});
  auto& c = node_as<tcallnode>(n);
  EXPECT_TRUE(c.callflags.contains(cf_varargs));
  ASSERT_NE(c.varargslist, nullptr);
  ASSERT_EQ(c.varargslist->count(), 2);
  EXPECT_EQ(c.varargslist->at<tparavarsym>(0)->vardef, s32inttype);
  EXPECT_EQ(c.varargslist->at<tparavarsym>(1)->vardef, s64floattype);
  const std::vector<const tnode*> v = values(n.get());
  // The four values in source order are FMT, a nothing node that stands for the array formal, and
  // the two elements.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[1]->nodetype, nothingn);
  tlocalvarsym* arr = local("ARR", aoc);
  // ARR has the type of the formal but is a variable, so there are no written elements to pass one
  // by one.
  tnodeptr wrong = call(pd, para(load(arr), para(load(fmt))));
  EXPECT_TRUE(do_typecheckpass(wrong));
  ASSERT_FALSE(shown().empty());
  EXPECT_EQ(shown()[0].nr, 4024);
}

TEST_F(Calls, AnUnknownHelperStopsTheCompilationWithItsName) {
  // The message is reported before the exception leaves createintern, so it can still be read
  // after the throw.
  EXPECT_THROW(ccallnode.createintern("zrk_not_there", nullptr), ECompilerAbort);
  EXPECT_EQ(shown(), (std::vector<Shown>{{6046,
                                          "Unknown compilerproc \"zrk_not_there\". Check if you use the "
                                          "correct run time library."}}));
}

}  // namespace
}  // namespace zrk::calltest
