// Tests of the type checks on nodes: the overload choice of calls with its
// distance rules, the operator overloading checks, assignability, the
// usage state of variables with the uninitialised-read reports, register
// marks, size-mismatch reports and default values.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "systemunit.h"
#include "typerules/htypechk.h"

namespace zrk::typerulestest {
namespace {

// Fixture that gives each test a compiled routine with its own procinfo, helpers to build symbols
// and already typed nodes, and short ways to run the overload choice. The type checks are called
// directly on these nodes, so a test sees the returned value, the changed node or symbol, and the
// numbered messages, without a parser in between.
class HtypechkTest : public SystemUnitTest {
 protected:
  // The base fixture goes first because the routine, the tables and the predefined types used here
  // come from it. The settings are saved before a test can alter them, and current_procinfo is set
  // last, once the routine it describes exists.
  void SetUp() override {
    SystemUnitTest::SetUp();
    nodes_initialization();
    saved_settings_ = current_settings;
    codegenerror = false;
    routine_ = add_routine("Current");
    procinfo_ = std::make_unique<tprocinfo>(routine_);
    current_procinfo = procinfo_.get();
    // Uses are counted without a scanner.
    saved_countsymuse_ = do_countsymuse;
    // Saved beforehand and put back in TearDown, since this hook is a global that outlives the
    // test. A lambda without captures converts to the plain function pointer that is needed here.
    do_countsymuse = [] { return true; };
  }
  // The globals are restored before the base fixture takes its own state down. current_procinfo is
  // cleared first because procinfo_ owns the object and frees it when the fixture is destroyed,
  // which would leave the global dangling.
  void TearDown() override {
    current_procinfo = nullptr;
    do_countsymuse = saved_countsymuse_;
    codegenerror = false;
    current_settings = saved_settings_;
    SystemUnitTest::TearDown();
  }

  // Variables: locals and parameters of the routine being compiled, and
  // globals of the unit.
  tabstractvarsym* local(const std::string& name, tdef* def, tvaroptions opts = {}) {
    tlocalvarsym* s = clocalvarsym.create(name, vs_value, def, opts);
    routine_->local_table->insert(s);
    return s;
  }
  // The numbers rise in steps of ten over the whole test: the first parameter gets 10, the second
  // 20. The symbol joins the routine held in routine_, which is what makes it a parameter of the
  // routine being compiled for the usage checks.
  tabstractvarsym* para(const std::string& name, tdef* def, tvarspez vsp) {
    tparavarsym* s = cparavarsym.create(name, next_paranr_ += 10, vsp, def, {});
    routine_->param_table->insert(s);
    return s;
  }
  tabstractvarsym* global(const std::string& name, tdef* def) {
    tstaticvarsym* s = cstaticvarsym.create(name, vs_value, def, {});
    table().insert(s);
    return s;
  }

  // Typed nodes (the node types are set as the type checks would).
  static tnodeptr typed(tnodeptr n, tdef* def) {
    n->resultdef = def;
    return n;
  }
  // Without an explicit type the symbol must be a variable, because it is cast to read its vardef.
  // For a constant symbol the type has to be given. A type other than the declared one makes the
  // load look like a reinterpreted variable, which the register test uses.
  static tnodeptr load(tsym* s, tdef* def = nullptr) {
    tdef* t = def ? def : static_cast<tabstractvarsym*>(s)->vardef;
    return typed(cloadnode.create(s, s->owner), t);
  }
  static tnodeptr ordconst(int64_t v, tdef* def) {
    return typed(cordconstnode.create(Tconstexprint(v), def, false), def);
  }
  static tloadnode& as_load(tnodeptr& n) { return node_as<tloadnode>(n); }

  // The parameter chain of arguments of the types, given first to last;
  // the chain starts at the last one.  Each is a load of a global.
  tnodeptr args(std::vector<tdef*> types) {
    tnodeptr chain;
    for (tdef* t : types) {
      tnodeptr p = ccallparanode.create(load(global("A" + std::to_string(++argnr_), t)), std::move(chain));
      p->resultdef = t;
      chain = std::move(p);
    }
    return chain;
  }

  // A routine with parameters of the types, declared with overload.
  tprocdef* routine(const std::string& name, std::vector<tdef*> types, tvarspez vsp = vs_value) {
    tprocdef* pd = add_routine(name);
    pd->routine_options.include(po_overload);
    uint16_t nr = 10;
    for (tdef* t : types) {
      pd->param_table->insert(cparavarsym.create("P" + std::to_string(nr), nr, vsp, t, {}));
      nr += 10;
    }
    // Runs after the last insertion, since it derives the parameter list and the counts from the
    // table. Whoever adds or changes a parameter later has to call it again.
    pd->calcparas();
    return pd;
  }
  tprocsym* symbol(const std::string& name) { return static_cast<tprocsym*>(table().find(upper(name))); }

  // Result of one choice: candidates is the number gathered by name and parameter count, count the
  // number left as equally good by choose_best, and best the routine it picked.
  struct tchoice {
    int32_t candidates;
    int32_t count;
    tprocdef* best;
  };
  // Runs the three steps in their needed order: gather the candidates, compute their distances,
  // pick the best. With no candidate the last two steps are skipped and count stays 0 with a null
  // best. The returned routine belongs to the symbol tables, so it stays valid after the candidate
  // list is gone.
  tchoice choose(const std::string& name, tnodeptr& paras, bool usedefaults = true) {
    tcallcandidates cands(symbol(name), &table(), static_cast<tcallparanode*>(paras.get()), false,
                          usedefaults, false, false, false, false, nullptr);
    tchoice c{cands.candcount, 0, nullptr};
    // candcount was read before any ranking, so a routine with the right number of parameters but
    // unfitting types is still counted in it.
    if (!cands.candcount) return c;
    cands.get_information();
    c.count = cands.choose_best(c.best, false);
    return c;
  }

  // A record type with the operators of the unit's table enabled.
  trecorddef* operand_record(const std::string& name) {
    trecorddef* r = record_of(name, {s32inttype});
    name_type(name, r);
    table().includeoption(opt_has_operators);
    return r;
  }
  // The symbol is named with a dollar sign before the key, as in $plus. The key must match the one
  // used for the operator's token, or the lookup finds no routine. The kind and the result type
  // are filled in after the routine has been declared.
  tprocdef* op(const std::string& key, std::vector<tdef*> types, tdef* result) {
    tprocdef* pd = routine("$" + key, types);
    pd->routine_kind = potype_operator;
    pd->result_def = result;
    return pd;
  }

  tprocdef* routine_ = nullptr;
  std::unique_ptr<tprocinfo> procinfo_;
  tsettings saved_settings_;
  tcountsymuseproc saved_countsymuse_ = nullptr;
  // Two separate counters: this one numbers the parameters of routine_, while argnr_ only makes
  // names unique.
  uint16_t next_paranr_ = 0;
  int argnr_ = 0;
};

// ---------------------------------------------------------------------------
// Overload choice

struct ChoiceCase {
  const char* name;
  std::vector<tdef*> overloads;  // one parameter each
  tdef* argument;
  size_t expected;  // index into overloads
};

TEST_F(HtypechkTest, OverloadChoiceFollowsLevelsThenDistance) {
  // Built inside the body so that the type pointers are read after SetUp has run.
  const ChoiceCase cases[] = {
      // The same definition beats one of equal range.
      {"Exact", {u16inttype, u8inttype}, u8inttype, 1},
      // A target holding the range beats a narrowing conversion.
      {"EqualOverConvert", {u8inttype, s64inttype}, s32inttype, 1},
      // The nearer range wins: Byte to Word, not to LongInt.
      {"NearerRange", {s32inttype, u16inttype}, u8inttype, 1},
      // Equal distances; the other signedness moves LongInt's up.
      {"Signedness", {s32inttype, u32inttype}, u16inttype, 1},
      // An integer is convertible to Int64, never equal to a character.
      {"OnlyOneFits", {cansichartype, s64inttype}, s8inttype, 1},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tprocdef*> defs;
    // The row's name doubles as the routine's name, which keeps the overload sets of different
    // rows apart in the shared table.
    for (tdef* t : c.overloads) defs.push_back(routine(c.name, {t}));
    tnodeptr paras = args({c.argument});
    const tchoice got = choose(c.name, paras);
    // Both overloads are candidates in each row because only the number of parameters decides
    // that. Those that do not fit are sorted out later, which is why the count below is still 1.
    EXPECT_EQ(got.candidates, int32_t(c.overloads.size()));
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.best, defs[c.expected]);
  }
}

// The distance adds up how far the formal type's bounds lie outside those of the argument's type.
// A Word (0 to 65535) passed to a Cardinal gives 4294967295 - 65535 = 4294901760. For LongInt the
// lower bound adds 2147483648 and the upper one 2147418112, the same sum, so a further amount for
// the changed signedness has to break the tie.
TEST_F(HtypechkTest, DistanceCountsTheRangeAndTheSignedness) {
  tprocdef* word = routine("Dist", {u16inttype});
  tprocdef* longint = routine("Dist", {s32inttype});
  tprocdef* cardinal = routine("Dist", {u32inttype});
  tnodeptr paras = args({u16inttype});
  tcallcandidates cands(symbol("Dist"), &table(), static_cast<tcallparanode*>(paras.get()), false, true,
                        false, false, false, false, nullptr);
  cands.get_information();
  // Must run after get_information, which fills in the distances. The -1.0 marks a routine that is
  // not in the list, a value none of the expectations below accepts.
  auto distance_of = [&](tprocdef* pd) {
    for (pcandidate c = cands.first(); c; c = c->next.get())
      if (c->procdef == pd) return c->distance;
    return -1.0;
  };
  EXPECT_EQ(distance_of(word), 0.0);
  EXPECT_EQ(distance_of(cardinal), 4294901760.0);
  // The penalty for the signedness lies strictly between 0 and 1. It decides between equal ranges
  // but cannot outweigh a difference of even one in the range itself.
  EXPECT_GT(distance_of(longint), 4294901760.0);
  EXPECT_LT(distance_of(longint), 4294901761.0);
}

// A LongInt variable fits the var parameter exactly, which beats the widening to Int64. For a Word
// variable the same overload drops out altogether, though a LongInt could hold each Word value,
// because the routine could write back through the reference.
TEST_F(HtypechkTest, VarParametersTakeOnlyTheirOwnType) {
  tprocdef* byvar = routine("ByVar", {s32inttype}, vs_var);
  tprocdef* byvalue = routine("ByVar", {s64inttype});
  tnodeptr same = args({s32inttype});
  EXPECT_EQ(choose("ByVar", same).best, byvar);
  // A Word variable cannot be passed to the var LongInt: the value one wins.
  tnodeptr other = args({u16inttype});
  const tchoice c = choose("ByVar", other);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.best, byvalue);
}

TEST_F(HtypechkTest, DefaultParametersAdmitShorterCallsOnlyWithDefaults) {
  tprocdef* pd = routine("WithDefault", {s32inttype, s32inttype});
  // The second parameter gets its default after the routine was declared, so calcparas runs once
  // more below. Without that the minimum number of arguments would still be 2 and the short call
  // would find no candidate.
  pd->params->at<tparavarsym>(1)->defaultconstsym =
      own_sym(cconstsym.create_ord("$def", constord, Tconstexprint(5), s32inttype));
  pd->calcparas();
  tnodeptr one = args({s32inttype});
  // With defaults switched off one argument is too few for two parameters, so the routine is not
  // even gathered.
  EXPECT_EQ(choose("WithDefault", one, false).candidates, 0);
  const tchoice c = choose("WithDefault", one, true);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.best, pd);
  tnodeptr three = args({s32inttype, s32inttype, s32inttype});
  // A default lowers the least number of arguments but does not raise the greatest: three
  // arguments for two parameters leave no candidate.
  EXPECT_EQ(choose("WithDefault", three).candidates, 0);
}

// For two Byte arguments each overload needs one step to Word and one to Int64, only in exchanged
// places, so the sums are equal and neither wins. The test then checks that the list shows both,
// the one declared last first.
TEST_F(HtypechkTest, EquallyGoodCandidatesAreCountedAndListed) {
  routine("Twice", {u16inttype, s64inttype});
  routine("Twice", {s64inttype, u16inttype});
  tnodeptr paras = args({u8inttype, u8inttype});
  tcallcandidates cands(symbol("Twice"), &table(), static_cast<tcallparanode*>(paras.get()), false, true,
                        false, false, false, false, nullptr);
  cands.get_information();
  tprocdef* best = nullptr;
  EXPECT_EQ(cands.choose_best(best, false), 2);
  // Dropped here so that the comparison below sees just the lines written by list.
  numbered.clear();
  cands.list(false);
  EXPECT_EQ(shown(), (std::vector<Shown>{{5039, "Found declaration: Twice(Int64;Word);"},
                                         {5039, "Found declaration: Twice(Word;Int64);"}}));
}

// Both tables sit on the symbol table stack and both routines carry the overload directive, so
// both become candidates with an equal fit. The extra distance for the outer one turns what would
// be an ambiguity into a choice of the inner one.
TEST_F(HtypechkTest, NearerDeclarationHidesTheSameParametersFarther) {
  tprocdef* outer = routine("Hidden", {s32inttype});
  // It shares the module number of the unit's table, so it counts as another scope of the same
  // unit. A different number is used where a test needs a second unit.
  tstaticsymtable inner("INNER", table().module_id);
  tprocsym* innersym = cprocsym.create("Hidden");
  inner.insert(innersym, false);
  tprocdef* innerdef = cprocdef.create(2, false);
  inner.insertdef(innerdef);
  // The helpers insert into the unit's table only, so a routine in another table is linked by
  // hand. The definition needs its symbol and the symbol needs the definition in its list, since
  // the search goes from the symbol to the routines.
  innerdef->procsym = innersym;
  innerdef->routine_options.include(po_overload);
  innerdef->param_table->insert(cparavarsym.create("P", 10, vs_value, s32inttype, {}));
  innerdef->calcparas();
  innersym->procdeflist.add(innerdef);
  // Pushed last, so the search meets this table first and the unit's table counts as farther out.
  symtablestack->push(&inner);
  tnodeptr paras = args({s32inttype});
  {
    tcallcandidates cands(innersym, &inner, static_cast<tcallparanode*>(paras.get()), false, true, false,
                          false, false, false, nullptr);
    EXPECT_EQ(cands.candcount, 2);
    cands.get_information();
    tprocdef* best = nullptr;
    EXPECT_EQ(cands.choose_best(best, false), 1);
    EXPECT_EQ(best, innerdef);
    // The farther one counts one unit of distance more.
    for (pcandidate c = cands.first(); c; c = c->next.get())
      EXPECT_EQ(c->distance, c->procdef == outer ? 1.0 : 0.0);
  }
  symtablestack->pop(&inner);
}

// A table met twice on the way out gives each of its overloads once, in
// declaration order, in short lists (searched) and in long ones (hashed).
TEST_F(HtypechkTest, AnOverloadMetTwiceIsACandidateOnce) {
  for (const int count : {1, 3, 16, 17, 24}) {
    SCOPED_TRACE(count);
    const std::string name = "Twice" + std::to_string(count);
    std::vector<tprocdef*> defs;
    for (int k = 0; k < count; ++k) defs.push_back(routine(name, {s32inttype}));
    // The unit's table is on the stack already; this second push makes the walk meet the same
    // symbol again. Without the check for duplicates each overload would be counted twice.
    symtablestack->push(&table());
    tnodeptr paras = args({s32inttype});
    {
      tcallcandidates cands(symbol(name), &table(), static_cast<tcallparanode*>(paras.get()), false, true,
                            false, false, false, false, nullptr);
      EXPECT_EQ(cands.candcount, count);
      // The list holds the candidate added last first.
      std::vector<tprocdef*> got;
      // Inserting at the front reverses the list, which turns last-added-first back into the order
      // of declaration.
      for (pcandidate c = cands.first(); c; c = c->next.get()) got.insert(got.begin(), c->procdef);
      EXPECT_EQ(got, defs);
    }
    symtablestack->pop(&table());
  }
}

// The outer routine would match the Int64 argument exactly, while the inner one takes a Byte. The
// inner one is still the sole candidate, because hiding is settled while gathering, before any
// types are compared. Unlike in the tests above, the inner definition gets no po_overload, and
// that stops the walk outwards.
TEST_F(HtypechkTest, WithoutOverloadDirectiveTheInnerSymbolHidesOuterOnes) {
  routine("Shadow", {s64inttype});
  tstaticsymtable inner("INNER", table().module_id);
  tprocsym* innersym = cprocsym.create("Shadow");
  inner.insert(innersym, false);
  tprocdef* innerdef = cprocdef.create(2, false);
  inner.insertdef(innerdef);
  innerdef->procsym = innersym;
  innerdef->param_table->insert(cparavarsym.create("P", 10, vs_value, u8inttype, {}));
  innerdef->calcparas();
  innersym->procdeflist.add(innerdef);
  symtablestack->push(&inner);
  tnodeptr paras = args({s64inttype});
  {
    tcallcandidates cands(innersym, &inner, static_cast<tcallparanode*>(paras.get()), false, true, false,
                          false, false, false, nullptr);
    EXPECT_EQ(cands.candcount, 1);
    EXPECT_EQ(cands.first()->procdef, innerdef);
  }
  symtablestack->pop(&inner);
}

// Passing true to choose_best turns the rule on. Byte is preferred to Word, giving a count of 1,
// but Byte and ShortInt, or ShortInt and Word, have no order between them and leave both
// candidates standing.
TEST_F(HtypechkTest, TheSingleVariantRulePrefersTheSmallestInteger) {
  struct Row {
    const char* name;
    tdef* first;
    tdef* second;
    int32_t count;
  };
  const Row rows[] = {{"ByteOverWord", u8inttype, u16inttype, 1},
                      {"ByteAndShortInt", u8inttype, s8inttype, 2},
                      {"ShortIntAndWord", s8inttype, u16inttype, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tprocdef* first = routine(r.name, {r.first});
    routine(r.name, {r.second});
    // The rule ranks the formal types only; the argument just has to fit
    // them all (the variant conversions come with the variant rules).
    tnodeptr paras = args({u8inttype});
    tcallcandidates cands(symbol(r.name), &table(), static_cast<tcallparanode*>(paras.get()), false, true,
                          false, false, false, false, nullptr);
    cands.get_information();
    tprocdef* best = nullptr;
    // With the ordinary distances a Byte argument would pick the Byte overload in the second row,
    // so the expected 2 there shows that the rule replaces the distance comparison.
    EXPECT_EQ(cands.choose_best(best, true), r.count);
    if (r.count == 1) {
      EXPECT_EQ(best, first);
    }
  }
}

TEST_F(HtypechkTest, AUnitQualifiedCallStaysInItsUnit) {
  routine("Qualified", {s64inttype});
  // The module number differs from that of the unit's table, which makes this a second unit and
  // not an inner scope.
  tstaticsymtable other("OTHER", table().module_id + 1);
  tprocsym* othersym = cprocsym.create("Qualified");
  other.insert(othersym, false);
  tprocdef* otherdef = cprocdef.create(2, false);
  other.insertdef(otherdef);
  otherdef->procsym = othersym;
  otherdef->routine_options.include(po_overload);
  otherdef->param_table->insert(cparavarsym.create("P", 10, vs_value, u8inttype, {}));
  otherdef->calcparas();
  othersym->procdeflist.add(otherdef);
  symtablestack->push(&other);
  tnodeptr paras = args({u8inttype});
  // The same call is gathered twice. Unqualified, the walk goes on from the other unit to the
  // outer overload and finds 2 candidates; qualified, it stays with the unit named and finds 1.
  for (bool unitqualified : {false, true}) {
    SCOPED_TRACE(unitqualified);
    tcallcandidates cands(othersym, &other, static_cast<tcallparanode*>(paras.get()), false, true, false,
                          unitqualified, false, false, nullptr);
    EXPECT_EQ(cands.candcount, unitqualified ? 1 : 2);
  }
  symtablestack->pop(&other);
}

// create_operator gets just a token and the operands and has to find the symbol itself by walking
// the stack. The record fits exactly and adds 0, and Byte to Word adds 65535 - 255 = 65280. The
// operator from the outer table gets one more, 65281, so the inner one wins.
TEST_F(HtypechkTest, OperatorsOfOtherTablesAreFarther) {
  trecorddef* rec = operand_record("TRec");
  tprocdef* outer = op("plus", {rec, u16inttype}, rec);
  tstaticsymtable inner("INNER", table().module_id);
  // The flag belongs to the table, so the inner one needs it too; operand_record set it for the
  // unit's table only.
  inner.includeoption(opt_has_operators);
  tprocsym* innersym = cprocsym.create("$plus");
  inner.insert(innersym, false);
  tprocdef* innerdef = cprocdef.create(2, false);
  inner.insertdef(innerdef);
  innerdef->procsym = innersym;
  innerdef->routine_kind = potype_operator;
  innerdef->routine_options.include(po_overload);
  innerdef->param_table->insert(cparavarsym.create("A", 10, vs_value, rec, {}));
  innerdef->param_table->insert(cparavarsym.create("B", 20, vs_value, u16inttype, {}));
  innerdef->calcparas();
  innersym->procdeflist.add(innerdef);
  symtablestack->push(&inner);
  // The second operand is a Byte on purpose: the conversion to Word makes a distance above 0,
  // which shows that the extra unit is added to the range distance and does not replace it.
  tnodeptr paras = args({rec, u8inttype});
  {
    std::unique_ptr<tcallcandidates> cands =
        tcallcandidates::create_operator(tok_plus, static_cast<tcallparanode*>(paras.get()));
    ASSERT_EQ(cands->candcount, 2);
    EXPECT_EQ(cands->routinesym, innersym);
    // The table of the first operator symbol met is the near one.
    cands->get_information();
    for (pcandidate c = cands->first(); c; c = c->next.get())
      EXPECT_EQ(c->distance, c->procdef == outer ? 65281.0 : 65280.0);
    tprocdef* best = nullptr;
    EXPECT_EQ(cands->choose_best(best, false), 1);
    EXPECT_EQ(best, innerdef);
  }
  symtablestack->pop(&inner);
}

// The list is built from a routine symbol, or from an operator token through create_operator. The
// plain constructor with a null symbol is a mistake inside the compiler, so it raises an internal
// error and gives no message to the user.
TEST_F(HtypechkTest, ACandidateListNeedsARoutine) {
  tnodeptr paras = args({s32inttype});
  expect_internalerror(200411015, [&] {
    tcallcandidates cands(nullptr, &table(), static_cast<tcallparanode*>(paras.get()), false, true, false,
                          false, false, false, nullptr);
  });
}

// One row has a fitting first argument and a second one that does not fit, together with the exact
// message wanted for it.
struct WrongParaCase {
  const char* name;
  tvarspez vsp;
  tdef* formal;
  tdef* argument;
  Shown expected;
};

TEST_F(HtypechkTest, TheWrongArgumentIsNamedByItsNumber) {
  const WrongParaCase cases[] = {
      {"ByValue",
       vs_value,
       s32inttype,
       cshortstringtype,
       {4025, "Incompatible type for arg no. 2: Got \"ShortString\", expected \"LongInt\""}},
      {"ByReference",
       vs_var,
       s32inttype,
       u8inttype,
       {3069, "Call by var for arg no. 2 has to match exactly: Got \"Byte\" expected \"LongInt\""}},
  };
  for (const WrongParaCase& c : cases) {
    SCOPED_TRACE(c.name);
    tprocdef* pd = routine(c.name, {s32inttype, c.formal}, c.vsp);
    // The helper gave both parameters the kind of the row. The first one is set back to a value
    // parameter so that only the second can be at fault and the message has to name argument 2.
    pd->params->at<tparavarsym>(0)->varspez = vs_value;
    tnodeptr paras = args({s32inttype, c.argument});
    tcallcandidates cands(symbol(c.name), &table(), static_cast<tcallparanode*>(paras.get()), false, true,
                          false, false, false, false, nullptr);
    cands.get_information();
    tprocdef* best = nullptr;
    // find_wrong_para explains a failed choice, so the test first makes sure that no candidate was
    // left.
    ASSERT_EQ(cands.choose_best(best, false), 0);
    numbered.clear();
    codegenerror = false;
    cands.find_wrong_para();
    EXPECT_EQ(shown(), (std::vector<Shown>{c.expected}));
  }
}

// A value of a convertible type that is no variable.
TEST_F(HtypechkTest, AConstantForAVarParameterIsNoVariable) {
  routine("NeedsVar", {s32inttype}, vs_var);
  // Both this constant and the Byte variable of the table above have the wrong type for a var
  // LongInt. For the constant the report is about the missing variable, as an exact type would not
  // help it, and so the number is 4004 and not 3069.
  tnodeptr paras = ccallparanode.create(ordconst(3, u8inttype), nullptr);
  paras->resultdef = u8inttype;
  tcallcandidates cands(symbol("NeedsVar"), &table(), static_cast<tcallparanode*>(paras.get()), false, true,
                        false, false, false, false, nullptr);
  cands.get_information();
  tprocdef* best = nullptr;
  ASSERT_EQ(cands.choose_best(best, false), 0);
  numbered.clear();
  cands.find_wrong_para();
  EXPECT_EQ(shown(), (std::vector<Shown>{{4004, "Variable identifier expected"}}));
}

// ---------------------------------------------------------------------------
// Operator overloading

TEST_F(HtypechkTest, BuiltInOperandsAreNeverLookedUp) {
  trecorddef* rec = record_of("TRec", {s32inttype});
  tenumdef* en = enumeration({"RED", "GREEN"});
  struct Row {
    tnodetype op;
    tdef* ld;
    tdef* rd;
    bool overloadable;
  };
  const Row rows[] = {
      {addn, s32inttype, s32inttype, false},
      {addn, s32inttype, rec, true},
      {addn, rec, s32inttype, true},
      {equaln, rec, rec, true},
      {addn, cshortstringtype, cansichartype, false},
      {ltn, cansichartype, cshortstringtype, false},
      {starstarn, s32inttype, s32inttype, true},
      {andn, pasbool1type, pasbool1type, false},
      {ltn, en, en, false},
      {muln, en, s32inttype, false},
      {subn, s32inttype, rec, true},
      {subn, pointer_to(s32inttype), s32inttype, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(nodetype2str[r.op]) + " " + r.ld->Typename() + " " + r.rd->Typename());
    // Both operands are passed with loadn as their node type, that is as plain variables, so the
    // answer rests on the types alone.
    EXPECT_EQ(isbinaryoperatoroverloadable(r.op, r.ld, loadn, r.rd, loadn), r.overloadable);
  }
}

// A declaration is refused where it would replace a built-in meaning, like plus on two LongInts,
// and also where its shape is wrong: a star with one operand, or a dec whose result differs from
// its operand. For an assignment operator the result type plays the part of the target.
TEST_F(HtypechkTest, OperatorDeclarationsAreAcceptableWhereNoBuiltInRuleApplies) {
  trecorddef* rec = record_of("TRec", {s32inttype});
  EXPECT_TRUE(isoperatoracceptable(op("assign", {s32inttype}, rec), tok_assign));
  EXPECT_FALSE(isoperatoracceptable(op("assign", {u8inttype}, s32inttype), tok_assign));
  EXPECT_TRUE(isoperatoracceptable(op("assign", {rec}, rec), tok_assign));
  EXPECT_TRUE(isoperatoracceptable(op("inc", {rec}, rec), tok_op_inc));
  EXPECT_FALSE(isoperatoracceptable(op("dec", {rec}, s32inttype), tok_op_dec));
  EXPECT_FALSE(isoperatoracceptable(op("plus", {s32inttype, s32inttype}, s32inttype), tok_plus));
  EXPECT_TRUE(isoperatoracceptable(op("plus", {rec, s32inttype}, rec), tok_plus));
  EXPECT_FALSE(isoperatoracceptable(op("star", {rec}, rec), tok_star));
  // A trailing RangeCheck: Boolean is hidden and no operand.
  tprocdef* checked = op("minus", {rec, rec}, rec);
  // The number 30 places it behind the two operands numbered 10 and 20. calcparas has to run again
  // to take it in, and the count of visible parameters checked below must remain 2.
  tparavarsym* flag = cparavarsym.create("RangeCheck", 30, vs_value, pasbool1type, {});
  checked->param_table->insert(flag);
  checked->calcparas();
  EXPECT_TRUE(isoperatoracceptable(checked, tok_minus));
  EXPECT_EQ(checked->max_param_count, 2);
  // The call fills it with the state of the range checks.
  EXPECT_TRUE(flag->varoptions.contains(vo_is_range_check));
  EXPECT_FALSE(flag->varoptions.contains(vo_is_overflow_check));
}

// With no operator for <> the check falls back on the one for = and wraps its call in a not. X <>
// Y becomes not (X = Y), and the node passed in is replaced by the new tree.
TEST_F(HtypechkTest, UnequalWithOnlyEqualBecomesTheNegatedCall) {
  trecorddef* rec = operand_record("TRec");
  tprocdef* eq = op("equal", {rec, rec}, pasbool1type);
  tnodeptr n = caddnode.create(unequaln, load(global("X", rec)), load(global("Y", rec)));
  // The node is passed by reference and may be replaced, so n has to be read again after the call.
  // True means that the operator was handled here; it does not by itself mean that a call was
  // made, as the failing cases further down show.
  ASSERT_TRUE(isbinaryoverloaded(n, {}));
  ASSERT_EQ(n->nodetype, notn);
  tnode* call = static_cast<tunarynode*>(n.get())->left.get();
  ASSERT_EQ(call->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode*>(call)->calldef, eq);
  EXPECT_TRUE(shown().empty());
}

// When both operators are declared the direct one is taken, so the result is a bare call with no
// negation around it.
TEST_F(HtypechkTest, AnUnequalOperatorIsCalledDirectly) {
  trecorddef* rec = operand_record("TRec");
  op("equal", {rec, rec}, pasbool1type);
  tprocdef* ne = op("not_equal", {rec, rec}, pasbool1type);
  tnodeptr n = caddnode.create(unequaln, load(global("X", rec)), load(global("Y", rec)));
  ASSERT_TRUE(isbinaryoverloaded(n, {}));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(node_as<tcallnode>(n).calldef, ne);
}

// X > Y with operands TA and TB has no operator of its own, but it means the same as Y < X, for
// which (TB, TA) is declared. Z - W gets no such help from a minus on (TB, TA), since exchanging
// the operands would change the result.
TEST_F(HtypechkTest, ComparisonsTryTheMirroredOperatorButSubtractionNeverExchanges) {
  trecorddef* a = operand_record("TA");
  trecorddef* b = record_of("TB", {u8inttype});
  name_type("TB", b);
  tprocdef* lower = op("lower", {b, a}, pasbool1type);
  op("minus", {b, a}, a);
  tnodeptr gt = caddnode.create(gtn, load(global("X", a)), load(global("Y", b)));
  ASSERT_TRUE(isbinaryoverloaded(gt, {}));
  ASSERT_EQ(gt->nodetype, calln);
  EXPECT_EQ(node_as<tcallnode>(gt).calldef, lower);
  // The operands were exchanged: the first argument (last in the chain) is Y.
  tcallparanode* last = node_as<tcallnode>(gt).parameters();
  EXPECT_EQ(static_cast<tloadnode*>(last->left.get())->symtableentry->getname(), "X");

  tnodeptr sub = caddnode.create(subn, load(global("Z", a)), load(global("W", b)));
  ASSERT_TRUE(isbinaryoverloaded(sub, {}));
  // The failed operator is replaced by an empty node and the function still returns true, so the
  // caller does not go on to apply a built-in rule to the operands.
  EXPECT_EQ(sub->nodetype, nothingn);
  EXPECT_EQ(shown(), (std::vector<Shown>{{3284, "Operator is not overloaded: \"TA\" - \"TB\""}}));
}

// A plus operator exists but none takes a ShortString, so the message can name both types. This is
// report 3284.
TEST_F(HtypechkTest, NoFittingOperatorNamesBothOperandTypes) {
  trecorddef* rec = operand_record("TRec");
  op("plus", {rec, rec}, rec);
  tnodeptr n = caddnode.create(addn, load(global("X", rec)), load(global("I", cshortstringtype)));
  ASSERT_TRUE(isbinaryoverloaded(n, {}));
  EXPECT_EQ(n->nodetype, nothingn);
  EXPECT_EQ(shown(), (std::vector<Shown>{{3284, "Operator is not overloaded: \"TRec\" + \"ShortString\""}}));
}

// No operator for the multiplication is declared at all, so the lookup ends before any operand is
// compared and the shorter report 3082 results.
TEST_F(HtypechkTest, AnOperatorWithoutAnyDeclarationIsNotOverloaded) {
  trecorddef* rec = operand_record("TRec");
  tnodeptr n = caddnode.create(muln, load(global("X", rec)), load(global("Y", rec)));
  ASSERT_TRUE(isbinaryoverloaded(n, {}));
  EXPECT_EQ(n->nodetype, nothingn);
  EXPECT_EQ(shown(), (std::vector<Shown>{{3082, "Operator is not overloaded"}}));
}

// In this mode the return value tells whether an operator was found: true for the declared plus,
// false for the missing multiplication. In both cases the node keeps its type and no message
// appears.
TEST_F(HtypechkTest, CheckOnlyChangesNothingButStillReportsAmbiguity) {
  trecorddef* rec = operand_record("TRec");
  op("plus", {rec, rec}, rec);
  tnodeptr fits = caddnode.create(addn, load(global("X", rec)), load(global("Y", rec)));
  EXPECT_TRUE(isbinaryoverloaded(fits, {ovc_check_only}));
  EXPECT_EQ(fits->nodetype, addn);
  tnodeptr none = caddnode.create(muln, load(global("Z", rec)), load(global("W", rec)));
  EXPECT_FALSE(isbinaryoverloaded(none, {ovc_check_only}));
  EXPECT_EQ(none->nodetype, muln);
  EXPECT_TRUE(shown().empty());

  // Two operators as good as each other for Byte + Byte.
  op("plus", {u16inttype, s64inttype}, rec);
  op("plus", {s64inttype, u16inttype}, rec);
  tnodeptr twice = caddnode.create(addn, load(global("B1", u8inttype)), load(global("B2", u8inttype)));
  // Two integers have a built-in plus and would be turned away before the lookup. The second flag
  // skips that test so that the ambiguity can be reached. The result is still true, as fitting
  // operators do exist.
  EXPECT_TRUE(isbinaryoverloaded(twice, {ovc_check_only, ovc_skip_overloadable_test}));
  EXPECT_EQ(twice->nodetype, addn);
  const std::vector<Shown> got = shown();
  // One line for the ambiguity and one for each of the two equal candidates.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Shown{4057, "Can't determine which overloaded function to call"}));
  EXPECT_EQ(got[1].nr, 5039);
  EXPECT_EQ(got[2].nr, 5039);
}

// Covers the three outcomes for one operand. A fitting operator turns the node into a call, a
// built-in type returns false and leaves the work to the ordinary rules, and a record without an
// operator is reported and becomes an empty node.
TEST_F(HtypechkTest, UnaryOperatorsOfRecordsAreCalled) {
  trecorddef* rec = operand_record("TRec");
  tprocdef* neg = op("minus", {rec}, rec);
  tnodeptr n = cunaryminusnode.create(load(global("X", rec)));
  ASSERT_TRUE(isunaryoverloaded(n, {}));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(node_as<tcallnode>(n).calldef, neg);
  // Integers keep their built-in rule; "not" of a record has no operator.
  tnodeptr i = cunaryminusnode.create(load(global("I", s32inttype)));
  EXPECT_FALSE(isunaryoverloaded(i, {}));
  tnodeptr nt = cnotnode.create(load(global("Y", rec)));
  ASSERT_TRUE(isunaryoverloaded(nt, {}));
  EXPECT_EQ(nt->nodetype, nothingn);
  EXPECT_EQ(shown(), (std::vector<Shown>{{3283, "Operator is not overloaded: not \"TRec\""}}));
}

// Node types or tokens outside the tables do not fail: an operator text falls back to <unknown>,
// and a token that is no management operator gives mop_none. Enumerations allow comparisons but no
// arithmetic.
TEST_F(HtypechkTest, OperatorTextsAndManagementOperators) {
  EXPECT_EQ(node2opstr(addn), "+");
  EXPECT_EQ(node2opstr(assignn), ":=");
  EXPECT_EQ(node2opstr(inlinen), "inc");
  EXPECT_EQ(node2opstr(unequaln), "<>");
  EXPECT_EQ(node2opstr(loadn), "<unknown>");
  EXPECT_EQ(token2managementoperator(tok_op_copy), mop_copy);
  EXPECT_EQ(token2managementoperator(tok_op_initialize), mop_initialize);
  EXPECT_EQ(token2managementoperator(tok_plus), mop_none);
  EXPECT_TRUE(allowenumop(ltn));
  EXPECT_TRUE(allowenumop(unequaln));
  EXPECT_FALSE(allowenumop(muln));
}

// ---------------------------------------------------------------------------
// Assignability

TEST_F(HtypechkTest, AssignmentTargets) {
  tabstractvarsym* var = local("V", s32inttype);
  tabstractvarsym* counter = local("I", s32inttype, {vo_is_loop_counter});
  tabstractvarsym* constpara = para("C", s32inttype, vs_const);
  // A constant symbol is not a variable symbol, so the rows load it with an explicit type and do
  // not rely on the cast in load.
  tconstsym* constant = cconstsym.create_ord("Limit", constord, Tconstexprint(10), s32inttype);
  table().insert(constant);
  trecorddef* rec = record_of("TRec", {s32inttype});
  tprocdef* fn = routine("GetRec", {});
  fn->result_def = rec;
  // record_of names its fields F0, F1 and so on; this is the first one.
  auto* field = static_cast<tsym*>(rec->symtable->find("F0"));

  // The node is made by a function so that it is built when its row runs. A row calls its maker
  // once, which also lets a maker declare a local variable of its own without a clash of names.
  struct Row {
    const char* name;
    std::function<tnodeptr()> make;
    bool (*check)(tnode*, bool);
    bool valid;
    std::vector<Shown> messages;
  };
  // Builds GetRec().F0. The call leaves its record in a temporary, so a write to the field would
  // be lost, whereas reading it for a const parameter is fine.
  auto call_result_field = [&] {
    tnodeptr call = typed(ccallnode.create(nullptr, fn->procsym, &table(), nullptr, {}, nullptr), rec);
    return typed(csubscriptnode.create(field, std::move(call)), s32inttype);
  };
  const Row rows[] = {
      {"Variable", [&] { return load(var); }, valid_for_assignment, true, {}},
      {"LoopCounter",
       [&] { return load(counter); },
       valid_for_assignment,
       false,
       {{3208, "Illegal assignment to for-loop variable \"I\""}}},
      {"LoopCounterAsConst", [&] { return load(counter); }, valid_for_formal_const, true, {}},
      {"ConstParameter",
       [&] { return load(constpara); },
       valid_for_assignment,
       false,
       {{4032, "Can't assign values to const variable"}}},
      {"ConstParameterForVar",
       [&] { return load(constpara); },
       valid_for_var,
       false,
       {{4032, "Can't assign values to const variable"}}},
      {"Constant",
       [&] { return load(constant, s32inttype); },
       valid_for_assignment,
       false,
       {{4004, "Variable identifier expected"}}},
      {"Literal",
       [&] { return ordconst(1, s32inttype); },
       valid_for_assignment,
       false,
       {{4004, "Variable identifier expected"}}},
      {"FieldOfCallResult",
       call_result_field,
       valid_for_assignment,
       false,
       {{4029, "Argument cannot be assigned to"}}},
      {"FieldOfCallResultAsConst", call_result_field, valid_for_formal_const, true, {}},
      {"Address",
       [&] { return typed(caddrnode.create(load(var)), voidpointertype); },
       valid_for_assignment,
       false,
       {{4031, "Can't assign values to an address"}}},
      {"AddressOfLiteral",
       [&] { return ordconst(1, s32inttype); },
       valid_for_addr,
       false,
       {{4004, "Variable identifier expected"}}},
      {"Dereference",
       [&] { return typed(cderefnode.create(load(local("P", pointer_to(s32inttype)))), s32inttype); },
       valid_for_assignment,
       true,
       {}},
      {"VoidValue",
       [&] { return typed(cnothingnode.create(), voidtype); },
       valid_for_var,
       false,
       {{4028, "Can't take the address of constant expressions"}}},
      {"VoidValueForUntyped",
       [&] { return typed(cnothingnode.create(), voidtype); },
       valid_for_formal_var,
       false,
       {{4004, "Variable identifier expected"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    numbered.clear();
    codegenerror = false;
    tnodeptr n = r.make();
    // The same node is checked twice, first with reports and then without. The verdict must be
    // equal in both runs; the second argument may affect the messages only.
    EXPECT_EQ(r.check(n.get(), true), r.valid);
    EXPECT_EQ(shown(), r.messages);
    numbered.clear();
    codegenerror = false;
    EXPECT_EQ(r.check(n.get(), false), r.valid);
    EXPECT_TRUE(shown().empty()) << "without report nothing is shown";
  }
}

TEST_F(HtypechkTest, ArraySlicesArePassedButNotAssigned) {
  tarraydef* arr = array_of(0, 9, s32inttype);
  // Builds A[2..4] on a fresh array variable of ten elements. A slice is an index node whose right
  // side is a range, and it keeps the type of the whole array here.
  auto slice = [&] {
    tnodeptr range = typed(crangenode.create(ordconst(2, s64inttype), ordconst(4, s64inttype)), s64inttype);
    return typed(cvecnode.create(load(local("A" + std::to_string(++argnr_), arr)), std::move(range)), arr);
  };
  // Run first and with reports on, so the single message expected at the end also proves that
  // passing the slice wrote nothing.
  tnodeptr passed = slice();
  EXPECT_TRUE(valid_for_var(passed.get(), true));
  tnodeptr assigned = slice();
  EXPECT_FALSE(valid_for_assignment(assigned.get(), true));
  EXPECT_EQ(shown(), (std::vector<Shown>{{3203, "Illegal expression"}}));
}

// The sum of two short strings is a temporary value and normally has no address to take. In Delphi
// mode the same expression is accepted. A new pair of variables is made for each sum because local
// names must be unique.
TEST_F(HtypechkTest, StringSumsHaveAnAddressOnlyInDelphiMode) {
  auto sum = [&] {
    const std::string nr = std::to_string(++argnr_);
    tnodeptr l = load(local("S" + nr, cshortstringtype));
    tnodeptr r = load(local("T" + nr, cshortstringtype));
    return typed(caddnode.create(addn, std::move(l), std::move(r)), cshortstringtype);
  };
  tnodeptr plain = sum();
  EXPECT_FALSE(valid_for_addr(plain.get(), false));
  // The switch is global; TearDown puts the saved settings back.
  current_settings.modeswitches.include(m_delphi);
  tnodeptr delphi = sum();
  EXPECT_TRUE(valid_for_addr(delphi.get(), false));
}

TEST_F(HtypechkTest, UnalignedBitPackedFieldsAreAssignedButNeitherCountersNorAddressed) {
  auto* st = new trecordsymtable("TBits", -2, 1);
  trecorddef* bits = own(crecorddef.create("TBits", st));
  tfieldvarsym* flag = cfieldvarsym.create("Flag", vs_value, pasbool1type, {});
  st->insert(flag);
  flag->fieldoffset = 0;
  tfieldvarsym* value = cfieldvarsym.create("Value", vs_value, u8inttype, {});
  st->insert(value);
  // The offset is set by hand after the insertion. As 3 is no multiple of 8, Value does not begin
  // on a byte boundary, and that is what the refusals below depend on.
  value->fieldoffset = 3;
  tabstractvarsym* r = local("R", bits);
  auto field = [&] { return typed(csubscriptnode.create(value, load(r)), u8inttype); };
  // A plain assignment can be compiled for such a field. A loop counter or a pointer would need
  // the field to have an ordinary address, so those two uses are refused, with different messages.
  tnodeptr assigned = field();
  EXPECT_TRUE(valid_for_assignment(assigned.get(), true));
  EXPECT_TRUE(shown().empty());
  tnodeptr counter = field();
  EXPECT_FALSE(valid_for_loopvar(counter.get(), true));
  EXPECT_EQ(shown(),
            (std::vector<Shown>{
                {3223, "Bit packed array elements and record fields cannot be used as loop variables"}}));
  numbered.clear();
  codegenerror = false;
  tnodeptr addressed = field();
  EXPECT_FALSE(valid_for_addr(addressed.get(), true));
  EXPECT_EQ(shown(),
            (std::vector<Shown>{
                {3221, "The address cannot be taken of bit packed array elements and record fields"}}));
}

TEST_F(HtypechkTest, WideningTypecastOfAVariableIsASizeError) {
  tabstractvarsym* b = local("B", u8inttype);
  tnodeptr n = ctypeconvnode.create_explicit(load(b), s32inttype);
  n->resultdef = s32inttype;
  // The conversion kind is normally worked out by the type check of the cast, which does not run
  // here, so it is set by hand. Assigning through the cast would write 4 bytes into a variable of
  // 1 byte, and the message gives both sizes.
  node_as<ttypeconvnode>(n).convtype = tc_int_2_int;
  EXPECT_FALSE(valid_for_assignment(n.get(), true));
  EXPECT_EQ(shown(), (std::vector<Shown>{{4037, "Typecast has different size (1 -> 4) in assignment"}}));
}

// ---------------------------------------------------------------------------
// Variable usage state

TEST_F(HtypechkTest, ReadsBeforeAssignmentAreReported) {
  struct Row {
    const char* name;
    tvarstateflags flags;
    bool dfa;
    std::vector<Shown> messages;
    bool hint_mark;
  };
  const Row rows[] = {
      {"Warning",
       {vuf_needs_value},
       false,
       {{5036, "Local variable \"X\" does not seem to be initialized"}},
       false},
      {"Hint",
       {vuf_needs_value, vuf_as_hint},
       false,
       {{5057, "Local variable \"X\" does not seem to be initialized"}},
       true},
      {"DataFlowAnalysisReportsItself", {vuf_needs_value}, true, {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    numbered.clear();
    codegenerror = false;
    // Cleared in each round so that the switch of one row does not carry over to the next.
    current_settings.optimizerswitches = {};
    if (r.dfa) current_settings.optimizerswitches.include(cs_opt_nodedfa);
    tabstractvarsym* x = local("X", s32inttype);
    tnodeptr n = load(x);
    set_varstate(n.get(), vu_read, r.flags);
    EXPECT_EQ(shown(), r.messages);
    // The state moves on to read in each row, also where no message was given.
    EXPECT_EQ(x->varstate, vu_read);
    EXPECT_EQ(as_load(n).loadflags.contains(loadnf_only_uninitialized_hint), r.hint_mark);
    // Removes the symbol so that the next row can declare X afresh, with its state back at
    // declared. The name must stay X because the expected messages contain it.
    routine_->local_table->Delete(x);
  }
}

// A global can have been written by another routine, so reading it cannot be judged from here. Its
// state becomes vu_read_nowarn and not vu_read, which keeps that fact for later.
TEST_F(HtypechkTest, GlobalsAndParametersOfOtherRoutinesAreNotReported) {
  tabstractvarsym* g = global("G", s32inttype);
  tnodeptr n = load(g);
  set_varstate(n.get(), vu_read, {vuf_needs_value});
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(g->varstate, vu_read_nowarn);
  // An out parameter of the routine being compiled is reported, but not as
  // a local; a value parameter arrives set.
  tabstractvarsym* v = para("V", s32inttype, vs_value);
  tnodeptr vn = load(v);
  set_varstate(vn.get(), vu_read, {vuf_needs_value});
  EXPECT_TRUE(shown().empty());
  // An out parameter brings no value from the caller, so it is treated as unset, and report 5037
  // speaks of a variable and not of a local one.
  tabstractvarsym* p = para("P", s32inttype, vs_out);
  tnodeptr pn = load(p);
  set_varstate(pn.get(), vu_read, {vuf_needs_value});
  EXPECT_EQ(shown(), (std::vector<Shown>{{5037, "Variable \"P\" does not seem to be initialized"}}));
}

// Function results have their own messages. A managed result is given the stronger report 5093
// even when a hint was asked for; the additional flag for strings is needed to bring it down to
// the hint 5094.
TEST_F(HtypechkTest, FunctionResultReadBeforeItIsSet) {
  struct Row {
    const char* name;
    tdef* type;
    tvarstateflags flags;
    Shown expected;
  };
  const Row rows[] = {
      {"Warning",
       s32inttype,
       {vuf_needs_value},
       {5059, "Function result variable does not seem to be initialized"}},
      {"Hint",
       s32inttype,
       {vuf_needs_value, vuf_as_hint},
       {5060, "Function result variable does not seem to be initialized"}},
      {"ManagedWarnsDespiteHint",
       cansistringtype,
       {vuf_needs_value, vuf_as_hint},
       {5093, "Function result variable of a managed type does not seem to be initialized"}},
      {"ManagedStringHint",
       cansistringtype,
       {vuf_needs_value, vuf_as_hint, vuf_string_result_hint},
       {5094, "Function result variable of a managed type does not seem to be initialized"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    numbered.clear();
    codegenerror = false;
    // The name of the row is part of the variable's name, so the rows do not clash in the local
    // table. The messages leave the name out.
    tabstractvarsym* res = local("Result" + std::string(r.name), r.type, {vo_is_funcret});
    tnodeptr n = load(res);
    set_varstate(n.get(), vu_read, r.flags);
    EXPECT_EQ(shown(), (std::vector<Shown>{r.expected}));
  }
  // Once written, a read is no longer reported.
  numbered.clear();
  tabstractvarsym* res = local("Written", s32inttype, {vo_is_funcret});
  tnodeptr target = load(res);
  // A write marks the node with nf_write and moves the variable to written. The later read then
  // finds a value, stays silent, and the two states combine to vu_readwritten.
  set_varstate(target.get(), vu_written, {});
  EXPECT_TRUE(target->flags.contains(nf_write));
  EXPECT_EQ(res->varstate, vu_written);
  tnodeptr read = load(res);
  set_varstate(read.get(), vu_read, {vuf_needs_value});
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(res->varstate, vu_readwritten);
}

// Without vuf_needs_value a requested read counts as a mere reference, such as when no value is
// fetched. The variable must not pass as read after that, or the first real read would go
// unreported.
TEST_F(HtypechkTest, AVariableOnlyReferredToIsStillReportedWhenRead) {
  tabstractvarsym* x = local("X", s32inttype);
  tnodeptr referred = load(x);
  set_varstate(referred.get(), vu_read, {});
  EXPECT_EQ(x->varstate, vu_referred);
  EXPECT_TRUE(shown().empty());
  tnodeptr read = load(x);
  set_varstate(read.get(), vu_read, {vuf_needs_value});
  EXPECT_EQ(shown(), (std::vector<Shown>{{5036, "Local variable \"X\" does not seem to be initialized"}}));
}

// The new state depends on the old one as well as on the request. For example, a read after a
// write gives vu_readwritten, and a request for vu_declared leaves a variable that was already
// read at vu_read. The state is forced directly, so a row needs no history of earlier accesses.
TEST_F(HtypechkTest, StateTransitions) {
  struct Row {
    tvarstate from, requested, to;
  };
  const Row rows[] = {
      {vu_declared, vu_written, vu_written},  {vu_written, vu_read, vu_readwritten},
      {vu_initialised, vu_referred, vu_read}, {vu_read_nowarn, vu_initialised, vu_read},
      {vu_referred, vu_written, vu_written},  {vu_read, vu_declared, vu_read},
      {vu_readwritten, vu_none, vu_none},     {vu_referred, vu_read_nowarn, vu_read_nowarn},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " " + std::to_string(r.requested));
    tabstractvarsym* g = global("T" + std::to_string(++argnr_), s32inttype);
    g->varstate = r.from;
    tnodeptr n = load(g);
    set_varstate(n.get(), r.requested, {vuf_needs_value});
    EXPECT_EQ(g->varstate, r.to);
  }
}

TEST_F(HtypechkTest, WritingAnElementReadsTheIndex) {
  tarraydef* arr = array_of(0, 9, s32inttype);
  tabstractvarsym* a = local("A", arr);
  tabstractvarsym* i = local("I", s64inttype);
  tnodeptr n = typed(cvecnode.create(load(a), load(i)), s32inttype);
  set_varstate(n.get(), vu_written, {vuf_needs_value});
  EXPECT_EQ(shown(), (std::vector<Shown>{{5036, "Local variable \"I\" does not seem to be initialized"}}));
  EXPECT_EQ(a->varstate, vu_written);
  EXPECT_EQ(i->varstate, vu_read);
}

// The walk through a node expects an expression. A parameter node around one is a mistake of the
// caller and raises an internal error.
TEST_F(HtypechkTest, CallParametersAreNoVariables) {
  tnodeptr p = ccallparanode.create(ordconst(1, s32inttype), nullptr);
  expect_internalerror(200310081, [&] { set_varstate(p.get(), vu_read, {vuf_needs_value}); });
}

// Tests how far the mark travels from the node to the variable behind it. Taking the address of
// A[1] forces the whole array into memory and marks the index node as well. A parameter marked
// with rgi_addr_regable gets vr_addr instead and does not count as having its address taken.
TEST_F(HtypechkTest, EscapingAddressesLeaveRegisters) {
  tarraydef* arr = array_of(0, 3, s32inttype);
  tabstractvarsym* a = local("A", arr);
  // The register choice is set first, so that the change to vr_none or vr_addr can be seen.
  a->varregable = vr_intreg;
  tnodeptr elem = typed(cvecnode.create(load(a), ordconst(1, s64inttype)), s32inttype);
  make_not_regable(elem.get(), {rgi_addr_taken});
  EXPECT_EQ(a->varregable, vr_none);
  EXPECT_TRUE(a->get_addr_taken());
  EXPECT_TRUE(elem->flags.contains(nf_address_taken));

  tabstractvarsym* p = para("P", s32inttype, vs_value);
  p->varregable = vr_intreg;
  tnodeptr pn = load(p);
  make_not_regable(pn.get(), {rgi_addr_regable});
  EXPECT_EQ(p->varregable, vr_addr);
  EXPECT_FALSE(p->get_addr_taken());

  // Through a field only a record leaves its register.
  trecorddef* rec = record_of("TRec", {s32inttype});
  tabstractvarsym* r = local("R", rec);
  r->varregable = vr_intreg;
  tabstractvarsym* x = local("X", s32inttype);
  x->varregable = vr_intreg;
  tnodeptr f =
      typed(csubscriptnode.create(static_cast<tsym*>(rec->symtable->find("F0")), load(r)), s32inttype);
  make_not_regable(f.get(), {});
  EXPECT_EQ(r->varregable, vr_none);
  // Here X is loaded as if it were a record while its declared type is LongInt. The node type
  // equals that of the case above, so the different outcome comes from the declared type of the
  // variable: X keeps its register.
  tnodeptr cast =
      typed(csubscriptnode.create(static_cast<tsym*>(rec->symtable->find("F0")), load(x, rec)), s32inttype);
  make_not_regable(cast.get(), {});
  EXPECT_EQ(x->varregable, vr_intreg);
}

// The request is made on a conversion and has to pass through it down to the index node beneath,
// which is where the flag belongs.
TEST_F(HtypechkTest, UniqueStringsAreAskedForTheIndexing) {
  tnodeptr elem =
      typed(cvecnode.create(load(local("S", cshortstringtype)), ordconst(1, s64inttype)), cansichartype);
  // Taken before the node is moved into the conversion, which then owns it. The pointer stays
  // valid because the conversion lives to the end of the test.
  tnode* vec = elem.get();
  tnodeptr conv = typed(ctypeconvnode.create_internal(std::move(elem), u8inttype), u8inttype);
  set_unique(conv.get());
  EXPECT_TRUE(vec->flags.contains(nf_callunique));
}

// ---------------------------------------------------------------------------
// Size mismatches and default values

TEST_F(HtypechkTest, PossibleLossOfDataIsReportedWithOverflowChecks) {
  tdef* ext = own(cfloatdef.create(s80real, false));
  tdef* cext = own(cfloatdef.create(sc80real, false));
  struct Row {
    const char* name;
    tdef* from;
    tdef* to;
    bool constant;
    bool reported;
  };
  const Row rows[] = {
      {"LongIntToByte", s32inttype, u8inttype, false, true},
      {"ConstantToByte", s32inttype, u8inttype, true, false},
      {"ByteToLongInt", u8inttype, s32inttype, false, false},
      {"ShortIntToByte", s8inttype, u8inttype, false, true},
      {"Int64ToDouble", s64inttype, s64floattype, false, false},
      {"DoubleToSingle", s64floattype, s32floattype, false, true},
      {"ExtendedToCExtended", ext, cext, false, false},
      {"BooleanToByte", pasbool1type, u8inttype, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The constant 300 does not fit into a Byte either, yet this check is silent about it, as
    // constants are outside what it reports.
    tnodeptr n = r.constant ? ordconst(300, r.from) : load(local("V" + std::to_string(++argnr_), r.from));
    // The range check switch does not decide whether there is a report, only which: 4048 with the
    // checks on and 4049 with them off, both with the same text.
    for (bool rangecheck : {false, true}) {
      numbered.clear();
      current_settings.localswitches = {ls_check_possible_overflow};
      if (rangecheck) current_settings.localswitches.include(ls_check_range);
      check_ranges(n->fileinfo, n.get(), r.to);
      std::vector<Shown> expected;
      if (r.reported && rangecheck)
        expected = {{4048, "Type size mismatch, possible loss of data / range check error"}};
      if (r.reported && !rangecheck)
        expected = {{4049, "Type size mismatch, possible loss of data / range check error"}};
      EXPECT_EQ(shown(), expected);
    }
    numbered.clear();
    current_settings.localswitches = {};
    check_ranges(n->fileinfo, n.get(), r.to);
    EXPECT_TRUE(shown().empty()) << "only with -CO";
  }
}

// A text file has no default value, and the answer for a compound type follows from its parts: a
// record with a file field or an array of files is refused too. An untyped parameter's type is
// refused as well, having no known size to fill.
TEST_F(HtypechkTest, DefaultValues) {
  name_type("TextRec", record_of("TTextRec", {s64inttype}));
  tdef* textfile = own(cfiledef.createtext());
  trecorddef* withfile = record_of("TWithFile", {s32inttype, textfile});
  trecorddef* staticfile = record_of("TStaticFile", {s32inttype, textfile});
  // A static field is not stored in the instances of the record, so its file type does not stand
  // in the way of a default value for the rest.
  static_cast<tsym*>(staticfile->symtable->find("F1"))->symoptions.include(sp_static);
  EXPECT_TRUE(is_valid_for_default(s32inttype));
  EXPECT_TRUE(is_valid_for_default(cshortstringtype));
  EXPECT_FALSE(is_valid_for_default(textfile));
  EXPECT_FALSE(is_valid_for_default(cformaltype));
  EXPECT_FALSE(is_valid_for_default(withfile));
  EXPECT_TRUE(is_valid_for_default(staticfile));
  EXPECT_FALSE(is_valid_for_default(array_of(0, 1, textfile)));
  EXPECT_TRUE(is_valid_for_default(array_of(0, 1, record_of("TPlain", {u8inttype}))));
}

}  // namespace
}  // namespace zrk::typerulestest
