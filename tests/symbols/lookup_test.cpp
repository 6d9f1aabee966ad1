// Name lookup through the table stack: the visibility matrix of members
// across units and classes, object and with tables on the stack, unit
// qualification and namespaces, internal names, use counting and the
// type search.
#include <algorithm>
#include <vector>

#include "core/globals.h"
#include "lookupfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Classes of the visibility matrix.
//   OTHER:  TBase (a member of each visibility), TOtherChild = class(TBase)
//           TGeneric (a generic)
//   MAIN:   TLocal (a member of each visibility) with TLocal.TNested,
//           TLocalChild = class(TLocal), TMainChild = class(TBase),
//           TStranger, THelper = class helper for TMainChild,
//           TSpecOther (specializes TGeneric), TSpecMain (specializes a
//           generic of MAIN)
enum Def { none, base, otherchild, local, nested, localchild, mainchild, stranger, helper, specother, specmain };

class Visibility : public LookupFixture {
 protected:
  void SetUp() override {
    LookupFixture::SetUp();
    made_in(other, [&] {
      defs_[base] = make_class(intf(other), "TBase");
      defs_[otherchild] = make_class(intf(other), "TOtherChild", cls(base));
      generic_other_ = make_class(intf(other), "TGeneric");
      return 0;
    });
    defs_[local] = make_class(intf(main), "TLocal");
    defs_[nested] = make_class(*cls(local)->symtable, "TNested");
    defs_[localchild] = make_class(intf(main), "TLocalChild", cls(local));
    defs_[mainchild] = make_class(intf(main), "TMainChild", cls(base));
    defs_[stranger] = make_class(impl(main), "TStranger");
    defs_[helper] = make_helper(impl(main), "THelper", cls(mainchild));
    generic_main_ = make_class(impl(main), "TGenericMain");
    defs_[specother] = specialization(impl(main), "TSpecOther", generic_other_);
    defs_[specmain] = specialization(impl(main), "TSpecMain", generic_main_);
    for (Def owner : {base, local})
      for (tvisibility v : kVisibilities) members_[owner][v] = add_field(cls(owner), member_name(v), v);
  }

  static constexpr tvisibility kVisibilities[] = {vis_strictprivate, vis_private,  vis_strictprotected,
                                                  vis_protected,     vis_public,   vis_published};

  static std::string member_name(tvisibility v) { return "F" + std::to_string(static_cast<int>(v)); }

  tobjectdef* specialization(TSymtable& owner, const std::string& n, tobjectdef* generic) {
    tobjectdef* spec = make_class(owner, n);
    spec->defoptions.include(df_specialization);
    spec->genericdef = generic;
    return spec;
  }

  tobjectdef* cls(Def d) const { return defs_[d]; }
  tsym* member(Def owner, tvisibility v) const { return members_[owner][v]; }

  tobjectdef* defs_[specmain + 1] = {};
  tsym* members_[specmain + 1][vis_none] = {};
  tobjectdef* generic_other_ = nullptr;
  tobjectdef* generic_main_ = nullptr;
};

struct VisibilityCase {
  Def owner;  // the class declaring the member
  tvisibility vis;
  Def structdef;  // current_structdef
  Def context;    // the type the member is reached through
  bool visible;
};

std::ostream& operator<<(std::ostream& os, const VisibilityCase& c) {
  return os << "member of " << c.owner << " vis " << int(c.vis) << " in " << c.structdef << " through "
            << c.context;
}

// TBase is declared in OTHER, TLocal in MAIN (the unit being compiled).
constexpr VisibilityCase kMatrix[] = {
    // Strict private: only inside the class and the types nested in it.
    {base, vis_strictprivate, none, mainchild, false},
    {base, vis_strictprivate, mainchild, mainchild, false},
    {base, vis_strictprivate, base, base, true},
    {local, vis_strictprivate, none, local, false},
    {local, vis_strictprivate, local, local, true},
    {local, vis_strictprivate, nested, local, true},
    {local, vis_strictprivate, localchild, localchild, false},
    {local, vis_strictprivate, stranger, local, false},
    // Private: the whole declaring unit, inside and outside its classes.
    {base, vis_private, none, base, false},
    {base, vis_private, none, mainchild, false},
    {base, vis_private, mainchild, mainchild, false},
    {local, vis_private, none, local, true},
    {local, vis_private, stranger, local, true},
    {local, vis_private, localchild, localchild, true},
    // Strict protected: the class, its descendants through a related
    // instance, and helpers of descendants.
    {base, vis_strictprotected, none, mainchild, false},
    {base, vis_strictprotected, mainchild, mainchild, true},
    {base, vis_strictprotected, stranger, mainchild, false},
    {base, vis_strictprotected, none, helper, true},
    {base, vis_strictprotected, helper, none, true},
    {local, vis_strictprotected, stranger, local, false},
    {local, vis_strictprotected, localchild, localchild, true},
    {local, vis_strictprotected, none, localchild, false},
    {local, vis_strictprotected, nested, local, true},
    // Protected: the declaring unit, descendants, and instances of a
    // descendant declared in the current unit.
    {base, vis_protected, none, base, false},
    {base, vis_protected, none, otherchild, false},
    {base, vis_protected, none, mainchild, true},
    {base, vis_protected, stranger, mainchild, true},
    {base, vis_protected, mainchild, mainchild, true},
    {base, vis_protected, stranger, otherchild, false},
    {base, vis_protected, none, helper, true},
    {local, vis_protected, stranger, local, true},
    {local, vis_protected, none, local, true},
    // Public and published: everywhere.
    {base, vis_public, none, none, true},
    {base, vis_public, stranger, otherchild, true},
    {base, vis_published, none, none, true},
    {local, vis_published, stranger, local, true},
    // A specialization of a generic of OTHER sees OTHER's private members.
    {base, vis_private, specother, specother, true},
    {base, vis_private, specmain, specmain, false},
    {base, vis_protected, specother, specother, true},
};

}  // namespace

TEST_F(Visibility, MatrixAcrossUnitsAndClasses) {
  for (const VisibilityCase& c : kMatrix) {
    current_structdef = cls(c.structdef);
    EXPECT_EQ(is_visible_for_object(member(c.owner, c.vis), cls(c.context)), c.visible) << c;
  }
}

TEST_F(Visibility, SearchInTheClassFollowsTheMatrix) {
  // The same rules decide what a member search of a class finds.
  for (const VisibilityCase& c : kMatrix) {
    if (c.context == none || c.context == helper || c.structdef == helper ||
        !def_is_related(cls(c.context), cls(c.owner)))
      continue;
    current_structdef = cls(c.structdef);
    tsym* sym;
    TSymtable* st;
    const bool hit =
        searchsym_in_class(cls(c.context), cls(c.context), member_name(c.vis), sym, st, {sf_no_use_count});
    EXPECT_EQ(hit && sym == member(c.owner, c.vis), c.visible) << c;
  }
}

TEST_F(Visibility, ARoutineIsVisibleWhenOneOfItsOwnOverloadsIs) {
  tprocdef* hidden = add_method(cls(base), "Run", vis_strictprivate);
  tsym* run = hidden->procsym;
  current_structdef = cls(mainchild);
  EXPECT_FALSE(is_visible_for_object(hidden, cls(mainchild)));
  EXPECT_FALSE(is_visible_for_object(run, cls(mainchild)));
  tprocdef* open = add_method(cls(base), "Run", vis_public);
  EXPECT_TRUE(is_visible_for_object(open, cls(mainchild)));
  EXPECT_TRUE(is_visible_for_object(run, cls(mainchild)));
  // An overload that lives in another table does not count for the symbol.
  static_cast<tprocsym*>(run)->procdeflist.Delete(1);
  tprocdef* elsewhere = add_method(cls(local), "Other", vis_public);
  static_cast<tprocsym*>(run)->procdeflist.add(elsewhere);
  EXPECT_FALSE(is_visible_for_object(run, cls(mainchild)));
}

TEST_F(Visibility, ASpecializedMethodOfTheStructSeesPrivateMembers) {
  tprocdef* method = add_method(cls(stranger), "Go");
  tprocinfo pi(method);
  current_procinfo = &pi;
  current_structdef = cls(stranger);
  EXPECT_FALSE(is_visible_for_object(member(base, vis_private), cls(stranger)));
  method->defoptions.include(df_specialization);
  EXPECT_TRUE(is_visible_for_object(member(base, vis_private), cls(stranger)));
  // Only for the struct the method belongs to.
  current_structdef = cls(localchild);
  EXPECT_FALSE(is_visible_for_object(member(base, vis_private), cls(localchild)));
}

TEST_F(Visibility, ASpecializationInARoutineIsDeclaredInTheRoutinesUnit) {
  // Private members of a specialization made in a routine's local table
  // are visible in the whole unit of that routine, also from its classes.
  enter(other);
  tprocdef* routine = add_routine(impl(other), "Make");
  tobjectdef* spec = make_class(*routine->local_table, "TSpecInRoutine");
  tsym* priv = add_field(spec, "P", vis_private);
  tobjectdef* plain = make_class(*routine->local_table, "TPlainInRoutine");
  tsym* plainpriv = add_field(plain, "P", vis_private);
  current_structdef = make_class(impl(other), "TUser");
  EXPECT_FALSE(is_visible_for_object(plainpriv, current_structdef));
  EXPECT_FALSE(is_visible_for_object(priv, current_structdef));
  spec->defoptions.include(df_specialization);
  EXPECT_TRUE(is_visible_for_object(priv, current_structdef));
}

TEST_F(Visibility, OnlyRecordAndObjectMembersHaveVisibility) {
  expect_internalerror(200810285, [&] { is_visible_for_object(&intf(main), vis_private, nullptr); });
  expect_internalerror(2019050702, [&] { is_visible_for_object(cls(local)->symtable.get(), vis_hidden, nullptr); });
  expect_internalerror(2019050702, [&] { is_visible_for_object(cls(local)->symtable.get(), vis_none, nullptr); });
}

// ---------------------------------------------------------------------------
// The table stack

TEST_F(Visibility, AnObjectTableOnTheStackHidesUnitLevelNames) {
  open_unit_scopes();
  add_const(impl(main), "F" + std::to_string(int(vis_protected)));
  tsym* unit_level = add_const(impl(main), "HM");
  tsym* unit_level_x = add_const(impl(main), "X");
  tobjectdef* local_helper = make_helper(impl(main), "TLocalHelper", cls(local));
  tsym* helper_member = add_field(local_helper, "HM");
  stack_.pop(&impl(main));
  stack_.push(&impl(main));  // registers the helpers now in the table
  // A method of TLocalChild is compiled: its members, its ancestors' and
  // their helpers' hide the unit's names.
  stack_.push(cls(localchild)->symtable.get());
  current_structdef = cls(localchild);
  TSymtable* where;
  EXPECT_EQ(lookup(member_name(vis_protected), &where), member(local, vis_protected));
  EXPECT_EQ(where, cls(local)->symtable.get());
  EXPECT_EQ(lookup("HM", &where), helper_member);
  EXPECT_EQ(where, local_helper->symtable.get());
  EXPECT_EQ(lookup("X"), unit_level_x);
  // A member the method may not see does not hide anything.
  EXPECT_EQ(lookup(member_name(vis_strictprivate)), nullptr);
  stack_.pop(cls(localchild)->symtable.get());
  EXPECT_EQ(lookup("HM"), unit_level);
}

TEST_F(Visibility, TheOptionSearchEndsAtAnObjectTable) {
  tsym* marked = add_const(impl(main), "T");
  marked->symoptions.include(sp_generic_dummy);
  open_unit_scopes();
  tsym* sym;
  TSymtable* st;
  ASSERT_TRUE(searchsym_with_symoption("T", sym, st, sp_generic_dummy));
  EXPECT_EQ(sym, marked);
  stack_.push(cls(local)->symtable.get());
  current_structdef = cls(local);
  EXPECT_FALSE(searchsym_with_symoption("T", sym, st, sp_generic_dummy));
  EXPECT_EQ(sym, nullptr);
  EXPECT_EQ(st, nullptr);
  // The general search goes on past it.
  EXPECT_EQ(lookup("T"), marked);
}

TEST_F(Visibility, WithTablesFindMembersSeenFromTheExpressionsType) {
  open_unit_scopes();
  const std::string prot = member_name(vis_protected);
  // with MainChildInstance do: TBase's protected member is visible because
  // TMainChild is declared in this unit.
  twithsymtable through_mainchild(cls(mainchild), &cls(base)->symtable->symbols, nullptr);
  stack_.push(&through_mainchild);
  TSymtable* where;
  EXPECT_EQ(lookup(prot, &where), member(base, vis_protected));
  EXPECT_EQ(where, &through_mainchild) << "the table found in is the with table";
  EXPECT_EQ(lookup(member_name(vis_private)), nullptr);
  stack_.pop(&through_mainchild);
  // with OtherChildInstance do: from outside any class of this unit.
  twithsymtable through_otherchild(cls(otherchild), &cls(base)->symtable->symbols, nullptr);
  stack_.push(&through_otherchild);
  EXPECT_EQ(lookup(prot), nullptr);
  EXPECT_EQ(lookup(member_name(vis_public)), member(base, vis_public));
  stack_.pop(&through_otherchild);
}

TEST_F(Visibility, AWithTableOfAnUndefinedTypeIsPassedOver) {
  open_unit_scopes();
  tsym* outer = add_const(impl(main), member_name(vis_public));
  std::unique_ptr<tundefineddef> undefined(cundefineddef.create(false));
  twithsymtable with(undefined.get(), &cls(local)->symtable->symbols, nullptr);
  stack_.push(&with);
  EXPECT_EQ(lookup(member_name(vis_public)), outer);
  stack_.pop(&with);
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(Visibility, DollarNamesAreUnreachableFromUserIdentifiers) {
  open_unit_scopes();
  tsym* internal = add_const(impl(main), "$self");
  EXPECT_EQ(lookup("SELF"), nullptr);
  EXPECT_EQ(lookup("Self"), nullptr);
  EXPECT_EQ(lookup("self"), internal);
  tsym* user = add_const(intf(main), "Self");
  EXPECT_EQ(lookup("SELF"), user);
  EXPECT_EQ(lookup("self"), internal);
}

TEST_F(Visibility, TheNewestDuplicateIsFoundFirst) {
  open_unit_scopes();
  tsym* older = add_const(impl(main), "Dup");
  tsym* newer = add_const(impl(main), "DUP");
  EXPECT_EQ(lookup("DUP"), newer);
  impl(main).Delete(newer);
  EXPECT_EQ(lookup("DUP"), older);
  // Across tables the innermost one wins.
  tsym* outer = add_const(intf(other), "Dup");
  EXPECT_EQ(lookup("DUP"), older);
  impl(main).Delete(older);
  EXPECT_EQ(lookup("DUP"), outer);
}

// ---------------------------------------------------------------------------
// Units and namespaces

class Units : public LookupFixture {
 protected:
  void SetUp() override {
    LookupFixture::SetUp();
    classes = new_unit("System.Classes");
    deep = new_unit("Deep");
    for (tmodule* m : {other, main, classes, deep}) m->updatemaps();
    other_x = add_const(intf(other), "X");
    other_hidden = add_const(impl(other), "Secret");
    list = add_const(intf(classes), "TList");
    // OTHER uses DEEP in its interface; MAIN uses OTHER and System.Classes.
    static_cast<tabstractunitsymtable&>(intf(other)).insertunit(cunitsym.create("Deep", deep));
    other_unit = cunitsym.create("Other", other);
    classes_unit = cunitsym.create("System.Classes", classes);
    auto& own = static_cast<tabstractunitsymtable&>(impl(main));
    own.insertunit(other_unit);
    own.insertunit(classes_unit);
    open_unit_scopes();
  }

  // The symbol of a qualified name looked up in a unit's module.
  static tsym* in_unit(tsym* unit, const std::string& key) {
    tsym* sym;
    TSymtable* st;
    return searchsym_in_module(static_cast<tunitsym*>(unit)->module, key, sym, st) ? sym : nullptr;
  }

  static tsym* in_module(tmodule* m, const std::string& key) {
    tsym* sym;
    TSymtable* st;
    return searchsym_in_module(m, key, sym, st) ? sym : nullptr;
  }

  tmodule* classes = nullptr;
  tmodule* deep = nullptr;
  tsym* other_x = nullptr;
  tsym* other_hidden = nullptr;
  tsym* list = nullptr;
  tunitsym* other_unit = nullptr;
  tunitsym* classes_unit = nullptr;
};

TEST_F(Units, AUnitNameIsReachedOnlyThroughTheCurrentModulesTables) {
  EXPECT_EQ(lookup("OTHER"), other_unit);
  EXPECT_EQ(lookup("DEEP"), nullptr) << "a unit that OTHER uses is no name here";
  EXPECT_EQ(in_module(other, "DEEP")->typ, unitsym) << "but it is in OTHER's table";
}

TEST_F(Units, UnitQualificationLooksInTheUnitsInterfaceOnly) {
  // Other.X and Other.Secret
  tsym* unit = lookup("OTHER");
  ASSERT_EQ(unit, other_unit);
  EXPECT_EQ(in_unit(unit, "X"), other_x);
  EXPECT_EQ(in_unit(unit, "SECRET"), nullptr);
  // The module being compiled also shows its implementation to itself.
  tsym* own_secret = add_const(impl(main), "Secret");
  EXPECT_EQ(in_module(main, "SECRET"), own_secret);
  EXPECT_EQ(other_x->refs, 1) << "a qualified hit is counted";
}

TEST_F(Units, DottedUnitNamesGoThroughNamespaceSymbols) {
  // System.Classes.TList
  tsym* ns = lookup("SYSTEM");
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->typ, namespacesym);
  EXPECT_EQ(ns->getrealname(), "System");
  EXPECT_EQ(in_module(main, "SYSTEM.CLASSES"), classes_unit);
  EXPECT_EQ(in_unit(classes_unit, "TLIST"), list);
  EXPECT_EQ(lookup("CLASSES"), nullptr) << "only the full dotted name names the unit";
  // A unit named like the namespace hides behind it and is reached
  // through the namespace symbol.
  auto* system = cunitsym.create("System", other);
  static_cast<tabstractunitsymtable&>(impl(main)).insertunit(system);
  EXPECT_EQ(lookup("SYSTEM"), ns);
  EXPECT_EQ(static_cast<tnamespacesym*>(ns)->unitsym, system);
}

TEST_F(Units, TheNamespaceListQualifiesPlainUnitNames) {
  // -FNSystem: "Classes" stands for System.Classes.
  namespacelist->insert("System");
  EXPECT_EQ(lookup("CLASSES"), nullptr);
  namespacelist->concat("Other.Namespace");
  tsym* hit = nullptr;
  for (const TCmdStrListItem* ns : items<TCmdStrListItem>(*namespacelist))
    if ((hit = in_module(main, upper(ns->str) + ".CLASSES"))) break;
  EXPECT_EQ(hit, classes_unit);
}

TEST_F(Units, ASpecializationReachesTheUnitNamesOfItsGenericsModule) {
  auto* generic = made_in(other, [&] { return make_class(intf(other), "TGen"); });
  auto* spec = make_class(impl(main), "TGen$Integer");
  spec->genericdef = generic;
  current_specializedef = spec;
  EXPECT_EQ(lookup("DEEP")->typ, unitsym);
  current_specializedef = nullptr;
  EXPECT_EQ(lookup("DEEP"), nullptr);
  // So does a specialized routine.
  tprocdef* routine = add_routine(impl(main), "Gen$Integer");
  routine->genericdef = add_routine(intf(other), "Gen");
  tprocinfo pi(routine);
  current_procinfo = &pi;
  EXPECT_EQ(lookup("DEEP"), nullptr) << "not marked as a specialization";
  routine->defoptions.include(df_specialization);
  EXPECT_EQ(lookup("DEEP")->typ, unitsym);
}

TEST_F(Units, TheNamedModuleSearchLooksInOneUnitAndCountsNothing) {
  tsym* sym;
  TSymtable* st;
  ASSERT_TRUE(searchsym_in_named_module("OTHER", "X", sym, st));
  EXPECT_EQ(sym, other_x);
  EXPECT_EQ(st, &intf(other));
  EXPECT_EQ(other_x->refs, 0);
  EXPECT_FALSE(searchsym_in_named_module("OTHER", "SECRET", sym, st));
  EXPECT_EQ(sym, nullptr);
  EXPECT_EQ(st, nullptr);
  // A table of that name further down is not tried.
  tglobalsymtable second("OTHER", other->load_index);
  add_const(second, "Y");
  stack_.pop(&impl(main));
  stack_.pop(&intf(main));
  stack_.pop(&intf(other));
  stack_.push(&second);
  stack_.push(&intf(other));
  stack_.push(&intf(main));
  stack_.push(&impl(main));
  EXPECT_FALSE(searchsym_in_named_module("OTHER", "Y", sym, st));
  // The module's own implementation answers for its name.
  tsym* own = add_const(impl(main), "Own");
  ASSERT_TRUE(searchsym_in_named_module("MAIN", "OWN", sym, st));
  EXPECT_EQ(sym, own);
  EXPECT_EQ(st, &impl(main));
  stack_.clear();
}

TEST_F(Units, ATypeOfANamedUnit) {
  auto* rec = made_in(other, [&] { return make_record(intf(other), "TGuid"); });
  EXPECT_EQ(search_named_unit_globaltype("OTHER", "TGUID", true), rec->typesym);
  EXPECT_EQ(search_named_unit_globaltype("OTHER", "X", false), nullptr) << "a constant is no type";
  EXPECT_TRUE(captured.empty());
  EXPECT_THROW(search_named_unit_globaltype("OTHER", "TMISSING", true), ECompilerAbort);
  EXPECT_EQ(captured.back().text,
            "Cannot find type \"TMISSING\" in unit \"OTHER\". Check if you use the correct run time library.");
}

// ---------------------------------------------------------------------------
// Use counting

TEST_F(Units, AUseCountsForTheSymbolItsUnitAndTheImportedSymbols) {
  tsym* own = add_const(intf(main), "Own");
  std::vector<tunitmapentry>& map = main->unit_map;
  ASSERT_EQ(lookup("X"), other_x);
  ASSERT_EQ(lookup("X"), other_x);
  EXPECT_EQ(other_x->refs, 2);
  EXPECT_EQ(map[size_t(other->load_index)].refs, 2);
  EXPECT_EQ(main->foreign_symbol_refs.count(), 1) << "an imported symbol is recorded once";
  EXPECT_EQ(main->foreign_symbol_refs.indexof(other_x), 0);
  ASSERT_EQ(lookup("OWN"), own);
  EXPECT_EQ(map[size_t(main->load_index)].refs, 1);
  EXPECT_EQ(main->foreign_symbol_refs.count(), 1) << "the module's own symbols are not imported";
  // A field of a record of OTHER counts for OTHER.
  auto* rec = made_in(other, [&] { return make_record(intf(other), "TRec"); });
  tsym* field = add_field(rec, "F");
  addsymref(field);
  EXPECT_EQ(map[size_t(other->load_index)].refs, 3);
  EXPECT_EQ(main->foreign_symbol_refs.count(), 2);
  // The implementation of a unit is no unit-level use.
  addsymref(other_hidden);
  EXPECT_EQ(other_hidden->refs, 1);
  EXPECT_EQ(map[size_t(other->load_index)].refs, 3);
}

TEST_F(Units, UsesAreNotCountedOnRequestOrInAPreprocessorCondition) {
  tsym* sym;
  TSymtable* st;
  ASSERT_TRUE(searchsym_with_flags("X", sym, st, {sf_no_use_count}));
  EXPECT_EQ(other_x->refs, 0);
  current_scanner->in_compile_time_expr = true;
  ASSERT_TRUE(searchsym("X", sym, st));
  ASSERT_TRUE(searchsym_type("X", sym, st));
  EXPECT_EQ(other_x->refs, 0);
  EXPECT_EQ(main->unit_map[size_t(other->load_index)].refs, 0);
  EXPECT_EQ(main->foreign_symbol_refs.count(), 0);
  current_scanner->in_compile_time_expr = false;
  ASSERT_TRUE(searchsym("X", sym, st));
  EXPECT_EQ(other_x->refs, 1);
}

TEST_F(Units, AUnitOutsideTheUnitMapIsAnInternalError) {
  tmodule* late = new_unit("Late");
  tsym* sym = add_const(intf(late), "Z");
  expect_internalerror(200501152, [&] { addsymref(sym); });
}

TEST_F(Units, RoutinesUsingTheImplementationAreMarked) {
  tprocdef* routine = add_routine(impl(main), "Work");
  tprocinfo pi(routine);
  current_procinfo = &pi;
  add_const(intf(main), "Pub");
  add_const(impl(main), "Priv");
  ASSERT_NE(lookup("PUB"), nullptr);
  EXPECT_FALSE(pi.flags.contains(pi_uses_static_symtable));
  ASSERT_NE(lookup("PRIV"), nullptr);
  EXPECT_TRUE(pi.flags.contains(pi_uses_static_symtable));
}

TEST_F(Units, AGlobalRoutineRecordsTheUnitPrivateSymbolsItUses) {
  target_info.flags.include(tf_supports_packages);
  target_info.flags.include(tf_supports_hidden_symbols);
  auto* hidden = cstaticvarsym.create("Hidden", vs_value, nullptr, {});
  auto* exported = cstaticvarsym.create("Exported", vs_value, nullptr, {vo_is_public});
  impl(main).insert(hidden);
  impl(main).insert(exported);
  auto* withdefault = clocalvarsym.create("L", vs_value, nullptr, {});
  withdefault->defaultconstsym = hidden;
  tprocdef* helperproc = add_routine(impl(main), "Helper");
  tprocdef* publicproc = add_routine(impl(main), "Published");
  publicproc->routine_options.include(po_public);

  tprocdef* global = add_routine(intf(main), "Api");
  tprocinfo pi(global);
  current_procinfo = &pi;
  addsymref(hidden);
  addsymref(exported);
  addsymref(helperproc->procsym, helperproc);
  addsymref(publicproc->procsym, publicproc);
  addsymref(helperproc->procsym, helperproc);
  ASSERT_NE(pi.local_ref_syms, nullptr);
  EXPECT_EQ(pi.local_ref_syms->count(), 1);
  EXPECT_EQ(pi.local_ref_syms->indexof(hidden), 0);
  ASSERT_NE(pi.local_ref_defs, nullptr);
  EXPECT_EQ(pi.local_ref_defs->count(), 1);
  EXPECT_EQ(pi.local_ref_defs->indexof(helperproc), 0);
  // A local variable of the unit's table (the main routine's) whose
  // default value is such a variable records that variable.
  pi.local_ref_syms.reset();
  impl(main).insert(withdefault);
  addsymref(withdefault);
  ASSERT_NE(pi.local_ref_syms, nullptr);
  EXPECT_EQ(pi.local_ref_syms->indexof(hidden), 0);

  // A routine of the implementation is not visible outside: it records
  // nothing.
  tprocinfo inner(helperproc);
  current_procinfo = &inner;
  addsymref(hidden);
  EXPECT_EQ(inner.local_ref_syms, nullptr);
  // Nor on targets without hidden symbols.
  current_procinfo = &pi;
  pi.local_ref_syms.reset();
  target_info.flags.exclude(tf_supports_hidden_symbols);
  addsymref(hidden);
  EXPECT_EQ(pi.local_ref_syms, nullptr);
}

// ---------------------------------------------------------------------------
// The type search

TEST_F(Visibility, TheTypeSearchPassesOverNamesOfOtherKinds) {
  open_unit_scopes();
  tsym* type = ctypesym.create("T", nullptr);
  impl(main).insert(type, false);
  tprocdef* routine = add_routine(impl(main), "Work");
  tprocinfo pi(routine);
  current_procinfo = &pi;
  TSymtable* paras = routine->param_table.get();
  stack_.push(paras);
  paras->insert(cparavarsym.create("T", 1, vs_value, nullptr, {}), false);
  tsym* sym;
  TSymtable* st;
  EXPECT_EQ(lookup("T")->typ, paravarsym) << "the general search takes the parameter";
  ASSERT_TRUE(searchsym_type("T", sym, st));
  EXPECT_EQ(sym, type);
  EXPECT_EQ(st, &impl(main));
  EXPECT_EQ(type->refs, 1);
  EXPECT_TRUE(pi.flags.contains(pi_uses_static_symtable));
  stack_.pop(paras);

  // In a method: the class's types, not its fields; an invisible type of
  // an ancestor is passed over.
  tsym* nested_type = cls(nested)->typesym;
  add_field(cls(localchild), "TNESTED");
  stack_.push(cls(localchild)->symtable.get());
  current_structdef = cls(localchild);
  ASSERT_TRUE(searchsym_type("TNESTED", sym, st));
  EXPECT_EQ(sym, nested_type);
  EXPECT_EQ(st, cls(local)->symtable.get());
  nested_type->visibility = vis_strictprivate;
  EXPECT_FALSE(searchsym_type("TNESTED", sym, st));
  stack_.pop(cls(localchild)->symtable.get());
}

// ---------------------------------------------------------------------------
// Ownership and generics

TEST_F(Visibility, OwnershipThroughNestedTypes) {
  EXPECT_TRUE(is_owned_by(cls(nested), cls(local)));
  EXPECT_TRUE(is_owned_by(cls(local), cls(local)));
  EXPECT_FALSE(is_owned_by(cls(local), cls(nested)));
  EXPECT_FALSE(is_owned_by(cls(localchild), cls(local))) << "a descendant is not nested";
  tsym* deep = add_field(cls(nested), "Deep");
  EXPECT_TRUE(sym_is_owned_by(deep, cls(nested)->symtable.get()));
  EXPECT_TRUE(sym_is_owned_by(deep, cls(local)->symtable.get()));
  EXPECT_TRUE(sym_is_owned_by(deep, &intf(main)));
  EXPECT_FALSE(sym_is_owned_by(deep, &impl(main)));
  // A type declared in a routine is not nested in the routine's class.
  tprocdef* method = add_method(cls(local), "M");
  tobjectdef* in_method = make_class(*method->local_table, "TInMethod");
  EXPECT_FALSE(is_owned_by(in_method, cls(local)));
}

TEST_F(Visibility, GenericsOfAHierarchy) {
  tobjectdef* outer = make_class(impl(main), "TOuter$2");
  outer->defoptions.include(df_generic);
  tobjectdef* inner = make_class(*outer->symtable, "TInner");
  tobjectdef* innermost = make_class(*inner->symtable, "TInnermost");
  inner->defoptions.include(df_generic);
  EXPECT_TRUE(defs_belong_to_same_generic(innermost, inner));
  EXPECT_TRUE(defs_belong_to_same_generic(innermost, outer));
  EXPECT_FALSE(defs_belong_to_same_generic(innermost, cls(local)));
  EXPECT_FALSE(defs_belong_to_same_generic(innermost, nullptr));

  // The generic's dummy symbol carries the name without the '$' part.
  std::unique_ptr<tsym> outer_name(ctypesym.create("touter", nullptr));
  std::unique_ptr<tsym> inner_name(ctypesym.create("TInner", nullptr));
  EXPECT_EQ(get_generic_in_hierarchy_by_name(outer_name.get(), innermost), outer);
  EXPECT_EQ(get_generic_in_hierarchy_by_name(inner_name.get(), innermost), inner);
  EXPECT_EQ(get_generic_in_hierarchy_by_name(cls(local)->typesym, innermost), nullptr);
  std::unique_ptr<tundefineddef> undefined(cundefineddef.create(false));
  expect_internalerror(2012051501, [&] { get_generic_in_hierarchy_by_name(outer_name.get(), undefined.get()); });

  tobjectdef* spec = make_class(impl(main), "TOuter$Integer");
  spec->genericdef = outer;
  tobjectdef* spec_inner = make_class(*spec->symtable, "TInner");
  tdef* found_def = nullptr;
  EXPECT_TRUE(return_specialization_of_generic(spec_inner, outer, found_def));
  EXPECT_EQ(found_def, spec);
  EXPECT_FALSE(return_specialization_of_generic(spec_inner, inner, found_def));
  EXPECT_EQ(found_def, nullptr);
}
