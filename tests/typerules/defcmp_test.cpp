// The type comparisons that the symbol layer's searches rate with: the
// comparer's prologue and ordinal rules, parameter lists, and routines
// against routine-variable types.
#include "typerules/defcmp.h"

#include <memory>
#include <ostream>
#include <vector>

#include "symbols/symfixture.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {
// Levels and conversions print as numbers.
inline std::ostream& operator<<(std::ostream& os, tequaltype e) { return os << static_cast<int>(e); }
inline std::ostream& operator<<(std::ostream& os, tconverttype c) { return os << static_cast<int>(c); }
}  // namespace zrk

using namespace zrk;
using namespace zrk::symtest;

namespace {

class DefcmpTest : public SymbolTest {
 protected:
  // Routines without a result return the void type, which the system unit
  // makes in a run.
  void SetUp() override {
    SymbolTest::SetUp();
    voidtype = ord(uvoid, 0, 0);
  }
  void TearDown() override {
    voidtype = nullptr;
    SymbolTest::TearDown();
  }

  // Definitions made outside any table, freed with the test.
  template <class D>
  D* keep(D* d) {
    defs_.emplace_back(d);
    return d;
  }
  torddef* ord(tordtype t, int64_t lo, int64_t hi) { return keep(corddef.create(t, lo, hi, false)); }
  torddef* ord_u64() { return keep(corddef.create(u64bit, 0, Tconstexprint(~uint64_t{0}, false), false)); }

  // A routine with value parameters of those types, numbered 10, 20, ...
  template <class P>
  P* with_paras(P* pd, std::vector<tdef*> types, tvarspez vsp = vs_value) {
    uint16_t nr = 10;
    for (tdef* t : types) {
      pd->param_table->insert(cparavarsym.create("P" + std::to_string(nr), nr, vsp, t, tvaroptions{}));
      nr += 10;
    }
    pd->calcparas();
    return pd;
  }
  // Routines live in a table: one without an owner is never address-only.
  tprocdef* routine(std::vector<tdef*> types, tvarspez vsp = vs_value, uint8_t level = 2) {
    auto* pd = cprocdef.create(level, false);
    routines_.insertdef(pd);
    return with_paras(pd, std::move(types), vsp);
  }
  tprocvardef* procvar(std::vector<tdef*> types) { return with_paras(keep(cprocvardef.create(2)), std::move(types)); }

  static tequaltype ext(tdef* from, tdef* to, tcompare_defs_options opts = {}, tconverttype* conv = nullptr) {
    tconverttype c = tc_none;
    tprocdef* pd = nullptr;
    const tequaltype eq = compare_defs_ext(from, to, nothingn, c, pd, opts);
    if (conv) *conv = c;
    return eq;
  }

 private:
  std::vector<std::unique_ptr<tdef>> defs_;
  tstaticsymtable routines_{"ROUTINES", 0};
};

}  // namespace

TEST_F(DefcmpTest, PrologueAndEpilogue) {
  auto* i32 = ord(s32bit, -2147483648LL, 2147483647);
  tconverttype conv = tc_none;
  EXPECT_EQ(ext(i32, i32, {cdo_strict_undefined}, &conv), te_exact);
  EXPECT_EQ(conv, tc_equal);
  EXPECT_EQ(ext(nullptr, i32, {}, &conv), te_incompatible);
  EXPECT_EQ(conv, tc_not_possible);
  EXPECT_EQ(ext(i32, nullptr), te_incompatible);
  auto* undef = keep(cundefineddef.create(false));
  EXPECT_EQ(ext(undef, i32), te_exact);
  EXPECT_EQ(ext(i32, undef, {cdo_strict_undefined}), te_incompatible);
  // A result of te_equal never carries tc_not_possible.
  EXPECT_EQ(ext(ord(pasbool1, 0, 1), ord(pasbool1, 0, 1), {}, &conv), te_equal);
  EXPECT_EQ(conv, tc_equal);
}

TEST_F(DefcmpTest, ConstrainedParameterTypes) {
  auto* i32 = ord(s32bit, -2147483648LL, 2147483647);
  auto* constrained = keep(cundefineddef.create(false));
  // An undefined definition is always exact; a constrained ordinal shows
  // the rule for constrained types of another kind.
  auto* t = ord(u8bit, 0, 255);
  t->genconstraintdata = std::make_unique<tgenericconstraintdata>();
  auto* str = keep(cstringdef.createshort(20, false));
  tconverttype conv;
  tprocdef* pd = nullptr;
  EXPECT_EQ(compare_defs_ext(t, str, nothingn, conv, pd, {}), te_incompatible) << "another kind";
  EXPECT_EQ(compare_defs_ext(t, str, ordconstn, conv, pd, {}), te_exact) << "a constant source";
  EXPECT_EQ(compare_defs_ext(t, i32, nothingn, conv, pd, {}), te_exact) << "the same kind";
  EXPECT_EQ(compare_defs_ext(t, i32, nothingn, conv, pd, {cdo_strict_undefined}), te_incompatible);
  (void)constrained;
}

TEST_F(DefcmpTest, OrdinalRules) {
  auto* i8 = ord(s8bit, -128, 127);
  auto* i16 = ord(s16bit, -32768, 32767);
  auto* u8 = ord(u8bit, 0, 255);
  auto* sub = ord(s16bit, 0, 10);
  auto* b = ord(pasbool1, 0, 1);
  auto* bb = ord(bool8bit, -128, 127);
  auto* c = ord(uchar, 0, 255);
  auto* cur = ord(scurrency, -922337203685477LL, 922337203685477LL);
  struct Case {
    const char* what;
    tdef* from;
    tdef* to;
    bool isexplicit;
    tequaltype eq;
    tconverttype conv;
  };
  const Case cases[] = {
      {"subrange into its base", sub, i16, false, te_equal, tc_equal},
      {"base into a subrange", i16, sub, false, te_convert_l1, tc_int_2_int},
      {"widening", i8, i16, false, te_convert_l1, tc_int_2_int},
      {"narrowing", i16, i8, false, te_convert_l3, tc_int_2_int},
      {"sign change within range", u8, i16, false, te_convert_l1, tc_int_2_int},
      {"booleans of two kinds", b, bb, false, te_convert_l1, tc_bool_2_bool},
      {"booleans of two kinds, narrowing", bb, b, false, te_convert_l3, tc_bool_2_bool},
      {"boolean to integer", b, i16, false, te_incompatible, tc_not_possible},
      {"boolean to integer, explicit", b, i16, true, te_convert_l1, tc_bool_2_int},
      {"character to integer, explicit", c, u8, true, te_convert_l1, tc_int_2_int},
      {"integer to boolean, explicit", u8, b, true, te_convert_l3, tc_int_2_bool},
      {"integer to character", u8, c, false, te_incompatible, tc_not_possible},
      {"currency to integer", cur, i16, false, te_incompatible, tc_not_possible},
      {"currency to integer, explicit", cur, i16, true, te_convert_l3, tc_int_2_int},
      {"two booleans of one kind", b, ord(pasbool1, 0, 1), false, te_equal, tc_equal},
      {"a boolean of one kind over a wider range", bb, ord(bool8bit, 0, 1), false, te_equal, tc_equal},
      {"two currency types", cur, ord(scurrency, 0, 1), false, te_equal, tc_equal},
      {"the same size, another kind", u8, c, true, te_convert_l1, tc_int_2_int},
      {"the same type", i16, i16, false, te_exact, tc_equal},
  };
  for (const Case& k : cases) {
    tconverttype conv = tc_none;
    EXPECT_EQ(ext(k.from, k.to, k.isexplicit ? tcompare_defs_options{cdo_explicit} : tcompare_defs_options{}, &conv),
              k.eq)
        << k.what;
    EXPECT_EQ(conv, k.conv) << k.what;
    // The same without the prologue, as conversions between them ask it.
    tconverttype direct = tc_none;
    EXPECT_EQ(compare_plain_orddefs(k.from, k.to, k.isexplicit, direct), k.eq) << k.what;
    EXPECT_EQ(direct, k.conv) << k.what;
    // Two ordinal types are equal where the implicit level says so; the
    // explicit rules never give an equal level the implicit ones do not.
    EXPECT_EQ(equal_defs(k.from, k.to), k.eq >= te_equal) << k.what;
  }
  EXPECT_EQ(compare_defs(sub, i16, nothingn), te_equal);
  EXPECT_TRUE(equal_defs(sub, i16));
  EXPECT_FALSE(equal_defs(i8, i16));
  EXPECT_EQ(ext(ord_u64(), ord_u64()), te_equal) << "the same kind over the whole range";
}

TEST_F(DefcmpTest, ParameterLists) {
  auto* i16 = ord(s16bit, -32768, 32767);
  auto* i8 = ord(s8bit, -128, 127);
  auto* i32 = ord(s32bit, -2147483648LL, 2147483647);
  EXPECT_EQ(compare_paras(routine({})->params.get(), routine({})->params.get(), cp_all, {}), te_exact);
  EXPECT_EQ(compare_paras(nullptr, routine({})->params.get(), cp_all, {}), te_exact) << "no list is empty";
  // The lowest level of the pairs.
  EXPECT_EQ(compare_paras(routine({i16, i8})->params.get(), routine({i16, i32})->params.get(), cp_all, {}),
            te_convert_l1);
  EXPECT_EQ(compare_paras(routine({i16, i32})->params.get(), routine({i16, i8})->params.get(), cp_all, {}),
            te_convert_l3);
  // A shorter list matches only with a default value and cpo_allowdefaults.
  tprocdef* withdefault = routine({i16, i16});
  auto* two = withdefault->params->at<tparavarsym>(1);
  std::unique_ptr<tconstsym> five(cconstsym.create_ord("Five", constord, 5, i16));
  two->defaultconstsym = five.get();
  const tparalist* one = routine({i16})->params.get();
  EXPECT_EQ(compare_paras(one, withdefault->params.get(), cp_value_equal_const, {cpo_allowdefaults}), te_exact);
  EXPECT_EQ(compare_paras(one, withdefault->params.get(), cp_value_equal_const, {}), te_incompatible);
  // Kinds of passing: var against value is incompatible; const against
  // value is the types' level for cp_value_equal_const only.
  const tparalist* byvalue = routine({i16})->params.get();
  EXPECT_EQ(compare_paras(routine({i16}, vs_var)->params.get(), byvalue, cp_value_equal_const, {}), te_incompatible);
  EXPECT_EQ(compare_paras(routine({i16}, vs_const)->params.get(), byvalue, cp_value_equal_const, {}), te_exact);
  EXPECT_EQ(compare_paras(routine({i16}, vs_const)->params.get(), byvalue, cp_all, {}), te_incompatible);
  EXPECT_EQ(compare_paras(routine({i16}, vs_var)->params.get(), byvalue, cp_all, {cpo_ignorevarspez}), te_exact);
  // cp_procvar accepts only equal types.
  EXPECT_EQ(compare_paras(routine({i8})->params.get(), routine({i16})->params.get(), cp_procvar, {}),
            te_incompatible);
}

TEST_F(DefcmpTest, HiddenParametersAndDistinctTypes) {
  auto* i16 = ord(s16bit, -32768, 32767);
  tprocdef* plain = routine({i16});
  tprocdef* hidden = routine({i16, i16});
  hidden->params->at<tparavarsym>(0)->varoptions.include(vo_is_hidden_para);
  EXPECT_EQ(compare_paras(hidden->params.get(), plain->params.get(), cp_all, {}), te_incompatible);
  EXPECT_EQ(compare_paras(hidden->params.get(), plain->params.get(), cp_all, {cpo_ignorehidden}), te_exact);
  // Two hidden Self parameters match; Self against a class-record parameter does not.
  tprocdef* self1 = routine({i16});
  tprocdef* self2 = routine({i16});
  tprocdef* vmt = routine({i16});
  for (tprocdef* pd : {self1, self2, vmt}) pd->params->at<tparavarsym>(0)->varoptions.include(vo_is_hidden_para);
  self1->params->at<tparavarsym>(0)->varoptions.include(vo_is_self);
  self2->params->at<tparavarsym>(0)->varoptions.include(vo_is_self);
  vmt->params->at<tparavarsym>(0)->varoptions.include(vo_is_vmt);
  EXPECT_EQ(compare_paras(self1->params.get(), self2->params.get(), cp_all, {}), te_exact);
  EXPECT_EQ(compare_paras(self1->params.get(), vmt->params.get(), cp_all, {}), te_incompatible);
  // A distinct copy of a type matches only itself.
  auto* unique = ord(s16bit, -32768, 32767);
  unique->defoptions.include(df_unique);
  EXPECT_EQ(compare_paras(routine({unique})->params.get(), plain->params.get(), cp_all, {}), te_incompatible);
  EXPECT_EQ(compare_paras(routine({unique})->params.get(), routine({unique})->params.get(), cp_all, {}), te_exact);
}

TEST_F(DefcmpTest, RoutinesAgainstRoutineVariables) {
  auto* i16 = ord(s16bit, -32768, 32767);
  auto* i8 = ord(s8bit, -128, 127);
  EXPECT_EQ(proc_to_procvar_equal(nullptr, procvar({}), false), te_incompatible);
  EXPECT_EQ(proc_to_procvar_equal(routine({i16}), procvar({i16}), false), te_equal) << "exact becomes equal";
  EXPECT_EQ(proc_to_procvar_equal(routine({i8}), procvar({i16}), false), te_incompatible);
  // Calling conventions and the compared routine options must agree.
  tprocdef* cdecl = routine({i16});
  cdecl->calling_convention = pocall_cdecl;
  EXPECT_EQ(proc_to_procvar_equal(cdecl, procvar({i16}), false), te_incompatible);
  tprocdef* iocheck = routine({i16});
  iocheck->routine_options.include(po_iocheck);
  EXPECT_EQ(proc_to_procvar_equal(iocheck, procvar({i16}), false), te_incompatible);
  // A method pointer type does not take a plain routine.
  tprocvardef* method = procvar({i16});
  method->routine_options.include(po_method_pointer);
  EXPECT_EQ(proc_to_procvar_equal(routine({i16}), method, false), te_incompatible);
  // A global routine goes into a nested routine variable at a lower level;
  // a nested routine does not go into a global routine variable.
  tprocvardef* nested = with_paras(keep(cprocvardef.create(3)), {i16});
  EXPECT_EQ(proc_to_procvar_equal(routine({i16}), nested, false), te_convert_l1);
  tprocdef* inner = routine({i16}, vs_value, 3);
  EXPECT_EQ(proc_to_procvar_equal(inner, procvar({i16}), false), te_incompatible);
}
