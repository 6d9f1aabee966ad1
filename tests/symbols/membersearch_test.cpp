// Searches that start from a type: class and record members with their
// ancestors and helpers, helper registries, default properties, message
// handlers, Objective-C categories, protocols and formal classes, the
// operator-overload searches and the system unit's types and routines.
#include <string>

#include "lookupfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Fixture shared by the suites below, here and through the ObjC and Operators fixtures derived
// from it. A test declares its types in MAIN's tables, calls register_helpers once its helpers
// exist, then searches through the in_ wrappers. The wrappers turn the out-parameters of a search
// into a plain return value. Which helpers a search may use also hangs on two globals that tests
// set in between: current_structdef and the multihelpers mode switch.
class Members : public LookupFixture {
 protected:
  void SetUp() override {
    // The base fixture runs first because the unit scopes are opened on the stack and modules it
    // holds. Derived fixtures chain to this method for the same reason.
    LookupFixture::SetUp();
    open_unit_scopes();
  }

  // Puts the helpers now declared in MAIN's tables into its registry, as
  // opening the implementation does.
  void register_helpers() {
    // Only a push reads the helpers, so a helper made after the last call stays unknown until the
    // next one. The table was already innermost, and popping it first puts it back in the same
    // place instead of stacking it twice.
    stack_.pop(&impl(main));
    stack_.push(&impl(main));
  }

  // Runs a search that reports its symbol and table; its result must say
  // whether it found a symbol.
  template <class D>
  static tsym* checked_search(bool (*search)(D*, const std::string&, tsym*&, TSymtable*&), D* def,
                              const std::string& key, TSymtable** where) {
    // Both variables go in without a value. The search must therefore write null to sym on a miss
    // as well, or the comparison below would read garbage.
    tsym* sym;
    TSymtable* st;
    const bool hit = search(def, key, sym, st);
    EXPECT_EQ(hit, sym != nullptr);
    if (where) *where = st;
    return sym;
  }

  static tsym* in_record(tabstractrecorddef* rec, const std::string& key, TSymtable** where = nullptr) {
    return checked_search(searchsym_in_record, rec, key, where);
  }

  static tsym* in_class(tobjectdef* cls, tabstractrecorddef* context, const std::string& key,
                        TSYMBOL_SEARCH_FLAGS flags = {}, TSymtable** where = nullptr) {
    // This repeats the steps of checked_search, because the class search also takes a context and
    // flags and so does not fit that function pointer type.
    tsym* sym;
    TSymtable* st;
    const bool hit = searchsym_in_class(cls, context, key, sym, st, flags);
    EXPECT_EQ(hit, sym != nullptr);
    if (where) *where = st;
    return sym;
  }

  static tsym* in_helper(tobjectdef* helper, tabstractrecorddef* context, const std::string& key,
                         TSYMBOL_SEARCH_FLAGS flags = {}) {
    tsym* sym;
    TSymtable* st;
    // The symbol is read only after a hit, so unlike the other wrappers this one does not check
    // that the result and the symbol agree.
    return searchsym_in_helper(helper, context, key, sym, st, flags) ? sym : nullptr;
  }

  // The switch lives in the global settings and stays as set for the searches that follow, so a
  // test that compares both modes sets it before each group.
  static void set_multihelpers(bool on) { current_settings.modeswitches.set(m_multihelpers, on); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

TEST_F(Members, WithoutMultihelpersOnlyTheLastVisibleHelperIsSearched) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tsym* own = add_field(rec, "Own");
  tobjectdef* first = make_helper(impl(main), "TFirst", rec);
  tobjectdef* last = make_helper(impl(main), "TLast", rec);
  tsym* first_a = add_field(first, "A");
  tsym* first_b = add_field(first, "B");
  // Own exists in the record and in TFirst but not in TLast. That makes it show whether the older
  // helper was searched: the record's field comes back if not, the helper's if so.
  tsym* first_own = add_field(first, "Own");
  tsym* last_a = add_field(last, "A");
  register_helpers();

  set_multihelpers(false);
  TSymtable* where;
  EXPECT_EQ(in_record(rec, "A", &where), last_a);
  EXPECT_EQ(where, last->symtable.get());
  // TLast has no B. The search goes on to the record itself and never looks at TFirst, although
  // TFirst declares one.
  EXPECT_EQ(in_record(rec, "B"), nullptr);
  EXPECT_EQ(in_record(rec, "OWN"), own);
  tobjectdef* found_helper;
  ASSERT_TRUE(search_last_objectpascal_helper(rec, nullptr, found_helper));
  EXPECT_EQ(found_helper, last);

  // All visible helpers, from the last registered to the first.
  set_multihelpers(true);
  EXPECT_EQ(in_record(rec, "A"), last_a);
  EXPECT_EQ(in_record(rec, "B"), first_b);
  EXPECT_EQ(in_record(rec, "OWN"), first_own) << "a helper's member hides the record's";
  // B was looked up twice, but the first lookup missed it. Only the hit with multihelpers on is
  // counted, hence 1.
  EXPECT_EQ(first_b->refs, 1);
  (void)first_a;
}

TEST_F(Members, AHelperNestedInAClassIsUsedWhereItIsVisible) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tobjectdef* outer_helper = make_helper(impl(main), "TOuterHelper", rec);
  tsym* outer_x = add_field(outer_helper, "X");
  tobjectdef* owner = make_class(impl(main), "TOwner");
  tobjectdef* inner_helper = make_helper(*owner->symtable, "TInnerHelper", rec);
  // The visibility sits on the helper's type symbol, not on its member. Strict private limits the
  // whole helper to code inside TOwner.
  inner_helper->typesym->visibility = vis_strictprivate;
  tsym* inner_x = add_field(inner_helper, "X");
  register_helpers();
  // The registry lists helpers without regard to visibility, so both are there. Visibility is
  // judged later, when a search picks one.
  ASSERT_EQ(get_objectpascal_helpers(rec)->count(), 2);
  EXPECT_EQ(get_objectpascal_helpers(rec)->at<tobjectdef>(1), inner_helper) << "registered last";
  // Outside TOwner the newer helper is skipped and the next older visible one is used. This works
  // without multihelpers, so "last" means the last visible helper, not the last registered.
  EXPECT_EQ(in_record(rec, "X"), outer_x);
  // Makes TOwner the structure being compiled, which brings its strict private helper into view.
  current_structdef = owner;
  EXPECT_EQ(in_record(rec, "X"), inner_x);
}

TEST_F(Members, TypesWithoutHelpers) {
  trecorddef* rec = make_record(impl(main), "TRec");
  make_helper(impl(main), "THelp", rec);
  register_helpers();
  // Shows that the registry is filled, so the null results below come from the kind of type asked
  // for and not from an empty registry.
  ASSERT_NE(get_objectpascal_helpers(rec), nullptr);
  // A nameless record, a type of a routine, a type without a name.
  trecorddef* nameless = make_record(impl(main), "");
  EXPECT_EQ(get_objectpascal_helpers(nameless), nullptr);
  // Types of a routine (also inside its records) are not looked for (their
  // helper key would name the routine's scope).
  tprocdef* routine = add_routine(impl(main), "Work");
  trecorddef* local_rec = make_record(*routine->local_table, "TLocalRec");
  trecorddef* nested_rec = make_record(*local_rec->symtable, "TNestedRec");
  EXPECT_EQ(get_objectpascal_helpers(local_rec), nullptr);
  EXPECT_EQ(get_objectpascal_helpers(nested_rec), nullptr);
  // No table receives this definition, so the unique_ptr frees it at the end of the test.
  std::unique_ptr<tstoreddef> anonymous(cundefineddef.create(false));
  EXPECT_EQ(get_objectpascal_helpers(anonymous.get()), nullptr);
  // A constrained generic parameter stands for its class.
  tobjectdef* cls = make_class(impl(main), "TCls");
  tobjectdef* cls_helper = make_helper(impl(main), "TClsHelper", cls);
  // TClsHelper was declared after the first registration and needs a second one to become known.
  register_helpers();
  tobjectdef* param = make_class(impl(main), "T", cls);
  // T has no helper of its own. With this flag the lookup goes to the parent TCls and returns the
  // helper registered there.
  param->defoptions.include(df_genconstraint);
  ASSERT_NE(get_objectpascal_helpers(param), nullptr);
  EXPECT_EQ(get_objectpascal_helpers(param)->at<tobjectdef>(0), cls_helper);
  // Nothing is registered in another module.
  enter(other);
  EXPECT_EQ(get_objectpascal_helpers(rec), nullptr);
}

TEST_F(Members, AHelperSearchCoversTheExtendedClassParentsAndTheirHelpers) {
  tobjectdef* parent = make_class(impl(main), "TParent");
  tobjectdef* child = make_class(impl(main), "TChild", parent);
  tobjectdef* base_helper = make_helper(impl(main), "TBaseHelper", child);
  // TChildHelper extends TChild and inherits from TBaseHelper. Each member below has its own name
  // and sits in one place only, so each lookup proves that one particular step of the search is
  // taken.
  tobjectdef* helper = make_helper(impl(main), "TChildHelper", child, base_helper);
  tobjectdef* parent_helper = make_helper(impl(main), "TParentHelper", parent);
  tsym* h = add_field(helper, "H");
  tsym* c = add_field(child, "C");
  tsym* p = add_field(base_helper, "P");
  tsym* q = add_field(parent, "Q");
  tsym* ph = add_field(parent_helper, "PH");
  register_helpers();
  EXPECT_EQ(in_helper(helper, helper, "H"), h);
  EXPECT_EQ(in_helper(helper, helper, "H", {sf_inherited}), nullptr) << "inherited skips the helper's own";
  EXPECT_EQ(in_helper(helper, helper, "C"), c);
  EXPECT_EQ(in_helper(helper, helper, "P"), p);
  EXPECT_EQ(in_helper(helper, helper, "Q"), q);
  EXPECT_EQ(in_helper(helper, helper, "PH"), ph) << "the parents of the extended class with their helpers";
  // The class search hands a helper to the helper search.
  EXPECT_EQ(in_class(helper, helper, "C"), c);
  // Two counted hits so far: one through the helper search and one through the class search. The
  // lookup with sf_no_use_count that follows finds the same field and leaves the count at 2.
  EXPECT_EQ(c->refs, 2);
  EXPECT_EQ(in_class(helper, helper, "C", {sf_no_use_count}), c);
  EXPECT_EQ(c->refs, 2);
  expect_internalerror(2026122928, [&] { in_helper(nullptr, helper, "H"); });
  // A plain class is refused just like a null helper, but under its own error number. The helper
  // search works only on helper types.
  expect_internalerror(2011030101, [&] { in_helper(child, child, "H"); });
}

TEST_F(Members, WithMultihelpersAHelperSearchEndsInTheOtherHelpers) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tobjectdef* one = make_helper(impl(main), "TOne", rec);
  tobjectdef* two = make_helper(impl(main), "TTwo", rec);
  tsym* in_two = add_field(two, "Y");
  register_helpers();
  // TOne has no Y, and with multihelpers off its sibling TTwo is not consulted, although both
  // extend TRec.
  EXPECT_EQ(in_helper(one, one, "Y"), nullptr);
  set_multihelpers(true);
  EXPECT_EQ(in_helper(one, one, "Y"), in_two);
  // A helper without an extended type can't look for its siblings.
  tobjectdef* lost = make_helper(impl(main), "TLost", nullptr);
  expect_internalerror(2019110101, [&] { in_helper(lost, lost, "Y"); });
  // While the helper is the structure being compiled, its extended type may still be unset. The
  // same search then ends as a plain miss instead of an internal error.
  current_structdef = lost;
  EXPECT_EQ(in_helper(lost, lost, "Y"), nullptr) << "not while the helper itself is declared";
}

TEST_F(Members, AHelperMemberOfAnotherKindIsAnInternalError) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tobjectdef* helper = make_helper(impl(main), "THelp", rec);
  // The variable is entered straight into the helper's table, since add_field and add_method would
  // make a member of a kind the record search accepts.
  helper->symtable->insert(cstaticvarsym.create("V", vs_value, nullptr, {}), false);
  register_helpers();
  expect_internalerror(2014041101, [&] { in_record(rec, "V"); });
}

TEST_F(Members, AHelperRoutineCountsWhenAnOverloadIsVisible) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tobjectdef* helper = make_helper(impl(main), "THelp", rec);
  tprocdef* hidden = add_method(helper, "Go", vis_strictprivate);
  register_helpers();
  // The only overload of Go is strict private and the search runs outside the helper, so the
  // symbol is passed over although its name matches.
  EXPECT_EQ(in_record(rec, "GO"), nullptr);
  add_method(helper, "Go", vis_public);
  // Both overloads hang on one routine symbol. Adding a public one makes that symbol count, and
  // the symbol returned is the one first created for the hidden overload.
  EXPECT_EQ(in_record(rec, "GO"), hidden->procsym);
}

// ---------------------------------------------------------------------------
// Classes

TEST_F(Members, AClassSearchTakesItsHelpersOnlyWhenAsked) {
  tobjectdef* parent = make_class(impl(main), "TParent");
  tobjectdef* child = make_class(impl(main), "TChild", parent);
  tobjectdef* helper = make_helper(impl(main), "TParentHelper", parent);
  tsym* own = add_field(parent, "Name");
  tsym* helped = add_field(helper, "Name");
  register_helpers();
  // The helper belongs to the parent, not to TChild. The plain search walks up to TParent and
  // takes its field; with sf_with_helpers the helper is tried at that ancestor before the field.
  EXPECT_EQ(in_class(child, child, "NAME"), own);
  EXPECT_EQ(in_class(child, child, "NAME", {sf_with_helpers}), helped) << "a class's helper hides its member";
  // The context must be the class or a descendant.
  tobjectdef* stranger = make_class(impl(main), "TStranger");
  // TStranger is not related to TChild, and a null context fails in the same way. The reverse case
  // passes: TChild is a valid context for a search in TParent because it descends from it.
  expect_internalerror(200811161, [&] { in_class(child, stranger, "NAME"); });
  expect_internalerror(200811161, [&] { in_class(child, nullptr, "NAME"); });
  EXPECT_EQ(in_class(parent, child, "NAME"), own);
}

TEST_F(Members, AProtocolSearchCoversTheProtocolsItInherits) {
  tobjectdef* base_proto = make_class(impl(main), "PBase", nullptr, odt_objcprotocol);
  tobjectdef* proto = make_class(impl(main), "PDerived", nullptr, odt_objcprotocol);
  // A protocol has no parent class here. The protocols it inherits are listed among its
  // implemented interfaces, and the search has to follow that list.
  proto->implemented_interfaces->add(cimplementedinterface.create(base_proto));
  tsym* inherited = add_field(base_proto, "M");
  TSymtable* where;
  EXPECT_EQ(in_class(proto, proto, "M", {}, &where), inherited);
  // The table reported is the one that holds the member, not the table of the protocol the search
  // began with.
  EXPECT_EQ(where, base_proto->symtable.get());
  EXPECT_EQ(in_class(proto, proto, "N"), nullptr);
}

TEST_F(Members, StructMembersAreFoundWhateverTheirVisibility) {
  tobjectdef* parent = make_class(impl(main), "TParent");
  tobjectdef* child = make_class(impl(main), "TChild", parent);
  tsym* secret = add_field(parent, "Secret", vis_strictprivate);
  // This search takes no context, so there is nothing to judge visibility against: a strict
  // private field of the parent is returned for the child.
  EXPECT_EQ(search_struct_member(child, "SECRET"), secret);
  EXPECT_EQ(search_struct_member_no_helper(child, "SECRET"), secret);
  EXPECT_EQ(secret->refs, 0) << "nothing is counted";
  trecorddef* rec = make_record(impl(main), "TRec");
  tsym* field = add_field(rec, "F");
  tobjectdef* helper = make_helper(impl(main), "TRecHelper", rec);
  tsym* helped = add_field(helper, "F");
  register_helpers();
  // The helper's F hides the record's field here too. The variant without helpers goes straight to
  // the record's own table.
  EXPECT_EQ(search_struct_member(rec, "F"), helped);
  EXPECT_EQ(search_struct_member_no_helper(rec, "F"), field);
  EXPECT_EQ(helped->refs, 0);
  EXPECT_EQ(search_struct_member(rec, "G"), nullptr);
}

TEST_F(Members, TheDefaultPropertyOfHelpersTypesAndAncestors) {
  auto make_default = [](tabstractrecorddef* def, const std::string& n) {
    auto* p = cpropertysym.create(n);
    // The option marks a property as default; its name plays no part. That is why Plain, inserted
    // without the option, is passed over below.
    p->propoptions.include(ppo_defaultproperty);
    def->symtable->insert(p, false);
    return p;
  };
  tobjectdef* parent = make_class(impl(main), "TParent");
  tobjectdef* child = make_class(impl(main), "TChild", parent);
  tpropertysym* inherited = make_default(parent, "Items");
  EXPECT_EQ(search_default_property(child), inherited);
  child->symtable->insert(cpropertysym.create("Plain"), false);
  make_default(child, "First");
  tpropertysym* second = make_default(child, "Second");
  // TChild now holds Plain, First and Second, and its parent holds Items. Two are marked in the
  // child itself, so the later one wins and the parent is no longer asked.
  EXPECT_EQ(search_default_property(child), second) << "the last declared";
  tobjectdef* helper = make_helper(impl(main), "TChildHelper", child);
  tpropertysym* helped = make_default(helper, "Helped");
  register_helpers();
  EXPECT_EQ(search_default_property(child), helped);
  EXPECT_EQ(search_default_property(make_class(impl(main), "TNone")), nullptr);
}

TEST_F(Members, MessageHandlersOfAClassAndItsAncestors) {
  tobjectdef* parent = make_class(impl(main), "TParent");
  tobjectdef* child = make_class(impl(main), "TChild", parent);
  tprocdef* by_number = add_method(parent, "WMPaint");
  // The option says which kind of message the routine handles, and the number or text is stored
  // beside it. The search compares that stored value, not the routine's name.
  by_number->routine_options.include(po_message_int);
  by_number->messageinf_i = 15;
  tprocdef* by_text = add_method(parent, "OnClick");
  by_text->routine_options.include(po_message_string);
  by_text->messageinf_str = "Click";
  tprocdef* pd;
  tsym* sym;
  TSymtable* st;
  // TChild declares no handler, so the hit must come from walking up. The symbol and table
  // returned are those of TParent.
  ASSERT_TRUE(searchsym_in_class_by_msgint(child, 15, pd, sym, st));
  EXPECT_EQ(pd, by_number);
  EXPECT_EQ(sym, by_number->procsym);
  EXPECT_EQ(st, parent->symtable.get());
  EXPECT_EQ(sym->refs, 1);
  EXPECT_FALSE(searchsym_in_class_by_msgint(child, 16, pd, sym, st));
  // A miss clears the routine left over from the successful search before it, so callers cannot
  // pick up a stale one.
  EXPECT_EQ(pd, nullptr);
  ASSERT_TRUE(searchsym_in_class_by_msgstr(child, "Click", sym, st));
  EXPECT_EQ(sym, by_text->procsym);
  EXPECT_FALSE(searchsym_in_class_by_msgstr(child, "CLICK", sym, st)) << "texts compare exactly";
}

// ---------------------------------------------------------------------------
// Objective-C

namespace {

// Builds a chain of three classes, NSBase, NSMid and NSDerived, so that tests can place categories
// at different distances from the class searched. Every category method is entered twice: in its
// category and, under a CH$ name, in a unit table where the category search finds it.
class ObjC : public Members {
 protected:
  void SetUp() override {
    Members::SetUp();
    nsbase = make_class(intf(main), "NSBase", nullptr, odt_objcclass);
    nsmid = make_class(intf(main), "NSMid", nsbase, odt_objcclass);
    nsderived = make_class(intf(main), "NSDerived", nsmid, odt_objcclass);
  }

  // A category of extended with a method of selector sel entered in unit
  // table st.
  tprocdef* category_method(TSymtable& st, tobjectdef* extended, const std::string& sel) {
    // The counter gives each category its own name, so one test can make several without a clash.
    // The extended class is passed as the category's parent.
    tobjectdef* cat = make_class(st, "Cat" + std::to_string(++categories_), extended, odt_objccategory);
    tprocdef* pd = add_method(cat, sel);
    // Methods with the same selector in one unit table share a single entry, so an existing one is
    // reused. The key is upper-cased for the lookup, while the new symbol is created with the
    // selector as given.
    auto* entry = static_cast<tsym*>(st.find("CH$" + upper(sel)));
    if (!entry) {
      entry = cprocsym.create("CH$" + sel);
      st.insert(entry, false);
    }
    // The method is listed under the shared entry but keeps its own routine symbol in the
    // category. The two symbols differ, which is why the searches below can return one or the
    // other.
    static_cast<tprocsym*>(entry)->procdeflist.add(pd);
    return pd;
  }

  static tsym* category(tobjectdef* cls, const std::string& sel, TSymtable** where = nullptr) {
    return checked_search(search_objc_helper, cls, sel, where);
  }

  tobjectdef* nsbase = nullptr;
  tobjectdef* nsmid = nullptr;
  tobjectdef* nsderived = nullptr;
  int categories_ = 0;
};

}  // namespace

TEST_F(ObjC, ACategoryOfTheClassWinsOverCategoriesOfAncestors) {
  // The ancestor's category is met first (innermost table).
  category_method(impl(main), nsbase, "doIt");
  category_method(intf(main), nsderived, "doIt");
  TSymtable* where;
  tsym* hit = category(nsderived, "DOIT", &where);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(where, &intf(main));
  EXPECT_EQ(hit->refs, 1);
  // For NSBase the entry in the interface does not count, because its category extends a
  // descendant. The one in the implementation is taken.
  EXPECT_EQ(category(nsbase, "DOIT", &where)->owner, &impl(main));
  EXPECT_EQ(category(nsbase, "OTHER"), nullptr);
}

TEST_F(ObjC, ANearerAncestorsCategoryWins) {
  category_method(impl(main), nsbase, "run");
  category_method(intf(main), nsmid, "run");
  TSymtable* where;
  // NSDerived has no category of its own for this selector. NSMid is one step up and NSBase two,
  // so the category of NSMid wins although its table lies further out.
  ASSERT_NE(category(nsderived, "RUN", &where), nullptr);
  EXPECT_EQ(where, &intf(main));
  // A category of a descendant does not serve its ancestor.
  category_method(intf(other), nsderived, "stop");
  EXPECT_EQ(category(nsmid, "STOP"), nullptr);
}

TEST_F(ObjC, TheClassSearchEndsInTheCategories) {
  tprocdef* method = category_method(impl(main), nsmid, "draw");
  // None of the three classes declares DRAW. Only after the ancestors are exhausted does the
  // search turn to the unit tables, and it returns the CH$ entry found there.
  EXPECT_EQ(in_class(nsderived, nsderived, "DRAW")->owner, &impl(main));
  EXPECT_EQ(search_struct_member(nsderived, "DRAW"), impl(main).find("CH$DRAW"));
  tsym* sym;
  TSymtable* st;
  ASSERT_TRUE(search_objc_method("DRAW", sym, st));
  EXPECT_EQ(sym, method->procsym) << "the routine symbol of the first overload";
  EXPECT_EQ(st, &impl(main));
  EXPECT_FALSE(search_objc_method("NONE", sym, st));
}

TEST_F(ObjC, CategoryEntriesOutsideUnitTablesAreInternalErrors) {
  // The class table goes on the stack so that the walk over the tables meets an entry that does
  // not belong to a unit. Without the push the entry would not be reached.
  stack_.push(nsbase->symtable.get());
  nsbase->symtable->insert(cprocsym.create("CH$misplaced"), false);
  expect_internalerror(2009111505, [&] { category(nsbase, "MISPLACED"); });
  tsym* sym;
  TSymtable* st;
  expect_internalerror(2009112005, [&] { search_objc_method("MISPLACED", sym, st); });
  // Takes the misplaced entry out of reach, so the next error can only come from the constant
  // entered under a CH$ name.
  stack_.pop(nsbase->symtable.get());
  add_const(impl(main), "CH$notaroutine");
  expect_internalerror(2009111505, [&] { category(nsbase, "NOTAROUTINE"); });
}

TEST_F(ObjC, AFormalClassStandsForItsFullDefinitionInScope) {
  // The formal class is made as part of the other module, and the full one below in MAIN's
  // implementation. The search has to cross from one to the other by name.
  tobjectdef* formal = made_in(other, [&] { return make_class(intf(other), "NSView", nullptr, odt_objcclass); });
  formal->object_options.include(oo_is_formal);
  formal->external_name = "NSView";
  tobjectdef* full = make_class(impl(main), "NSView", nullptr, odt_objcclass);
  // The same external name on both sides keeps the search quiet; the next test shows the messages
  // a difference brings.
  full->external_name = "NSView";
  tsym* member = add_field(full, "Frame");
  EXPECT_EQ(find_real_class_definition(formal, true), full);
  EXPECT_EQ(full->typesym->refs, 1);
  // A unique copy of the formal class leads to it as well.
  tobjectdef* copy = make_class(impl(main), "TMyView", formal, odt_objcclass);
  copy->defoptions.include(df_unique);
  EXPECT_EQ(find_real_class_definition(copy, true), full);
  // The member search of a formal class searches the full one.
  EXPECT_EQ(in_class(formal, full, "FRAME"), member);
  EXPECT_TRUE(captured.empty());
}

TEST_F(ObjC, AFullDefinitionMustNameTheSameExternalClass) {
  tobjectdef* formal = made_in(other, [&] { return make_class(intf(other), "NSView", nullptr, odt_objcclass); });
  formal->object_options.include(oo_is_formal);
  formal->external_name = "NSView";
  formal->import_library = "AppKit";
  tobjectdef* full = make_class(impl(main), "NSView", nullptr, odt_objcclass);
  full->external_name = "NSView";
  // A mismatch is reported but does not change the result: the full class is still returned, with
  // one message for each of the two definitions.
  EXPECT_EQ(find_real_class_definition(formal, true), full);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Invalid external name \"AppKit.NSView\" for formal class \"NSView\"",
                                               "Complete class definition with external name \".NSView\" here"}));
  // A forward declaration is taken without the comparison.
  captured.clear();
  full->object_options.include(oo_is_forward);
  EXPECT_EQ(find_real_class_definition(formal, true), full);
  EXPECT_TRUE(captured.empty());
}

TEST_F(ObjC, NoFullDefinitionInScope) {
  tobjectdef* formal = made_in(other, [&] { return make_class(intf(other), "NSWindow", nullptr, odt_objcclass); });
  formal->object_options.include(oo_is_formal);
  // A class of another kind of the name does not count.
  make_class(impl(main), "NSWindow", nullptr, odt_class);
  // With false the search gives back the formal class itself and stays silent. With true it
  // returns the same class but reports the error, so only the second call raises the error count.
  EXPECT_EQ(find_real_class_definition(formal, false), formal);
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(find_real_class_definition(formal, true), formal);
  EXPECT_EQ(texts(), std::vector<std::string>{"No full definition of the formally declared class \"NSWindow\" is in "
                                              "scope. Add the unit containing its full definition to the uses clause."});
  EXPECT_EQ(status.error_count, 1);
}

// ---------------------------------------------------------------------------
// Operators

namespace {

class Operators : public Members {
 protected:
  // An operator routine from -> result under the operator's name.
  static tprocdef* add_operator(TSymtable& owner, ttoken op, tdef* from, tdef* result) {
    // The leading $ is not part of the stored key: an operator added as $explicit is found later
    // as explicit.
    tprocdef* pd = add_routine(owner, "$" + std::string(overloaded_names[op]));
    pd->routine_kind = potype_operator;
    pd->result_def = result;
    pd->param_table->insert(cparavarsym.create("Value", 1, vs_value, from, {}), false);
    // A real operator routine can carry hidden parameters. This one checks that matching looks at
    // the visible parameter alone.
    pd->param_table->insert(cparavarsym.create("$hidden", 2, vs_value, from, {vo_is_hidden_para}), false);
    // Runs after both parameters are in the table, so that the parameter list it works out covers
    // them.
    pd->calcparas();
    return pd;
  }

  tdef* ord(const std::string& n) {
    // Types made here share the same base type and the range 0 to 9. Operators for them can be
    // told apart only by the definition itself, which is what the exact match tests rely on.
    auto* d = corddef.create(s32bit, Tconstexprint(int64_t{0}), Tconstexprint(int64_t{9}), false);
    name_type(impl(main), n, d);
    return d;
  }

  tdef* shortstring(uint8_t len) {
    auto* d = cstringdef.createshort(len, false);
    impl(main).insertdef(d);
    return d;
  }
};

// A record with an enumerator whose current element is of type element.
class enumerable_record : public trecorddef {
 public:
  // The property goes into the record's own table and is also kept in a member, so the override
  // below can hand it out without a search.
  enumerable_record(const std::string& n, tdef* element)
      : trecorddef(n, new trecordsymtable(n, 0, 1)), current(cpropertysym.create("Current")) {
    current->propdef = element;
    symtable->insert(current, false);
  }
  tpropertysym* search_enumerator_current() override { return current; }

  tpropertysym* current;
};

}  // namespace

TEST_F(Operators, AConversionOperatorInsideARecordIsFound) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tdef* target = ord("TTarget");
  tprocdef* op = add_operator(*rec->symtable, tok_assign, rec, target);
  // The operator is declared in the record's table, which the search has to open for a while. The
  // saved stack item shows afterwards that the stack is back exactly as it was.
  const psymtablestackitem top = stack_.stack();
  EXPECT_EQ(search_assignment_operator(rec, target, false), op);
  EXPECT_EQ(stack_.stack(), top) << "the record's table is closed again";
  EXPECT_EQ(stack_.top(), &impl(main));
  EXPECT_EQ(search_assignment_operator(target, rec, false), nullptr);
}

TEST_F(Operators, AnExplicitConversionTriesTheExplicitOperatorFirst) {
  tdef* a = ord("TA");
  tdef* b = ord("TB");
  tprocdef* assign = add_operator(intf(main), tok_assign, a, b);
  tprocdef* explicit_op = add_operator(impl(main), tok_op_explicit, a, b);
  EXPECT_EQ(search_assignment_operator(a, b, true), explicit_op);
  EXPECT_EQ(search_assignment_operator(a, b, false), assign);
  // With the explicit operator gone, an explicit conversion falls back to the assignment operator
  // one table further out.
  impl(main).Delete(impl(main).find("explicit"));
  EXPECT_EQ(search_assignment_operator(a, b, true), assign);
}

TEST_F(Operators, TheInnermostExactOperatorEndsTheWalk) {
  tdef* a = ord("TA");
  tdef* b = ord("TB");
  tdef* c = ord("TC");
  add_operator(intf(main), tok_assign, a, b);
  tprocdef* inner = add_operator(impl(main), tok_assign, a, b);
  tprocdef* from_c = add_operator(impl(main), tok_assign, c, b);
  EXPECT_EQ(search_assignment_operator(a, b, false), inner);
  EXPECT_EQ(search_assignment_operator(c, b, false), from_c);
  // A symbol that is no routine under the operator's name, reached only
  // when no exact match comes first.
  add_const(intf(other), "$assign");
  EXPECT_EQ(search_assignment_operator(a, b, false), inner);
  expect_internalerror(200402031, [&] { search_assignment_operator(b, a, false); });
}

TEST_F(Operators, ShortStringResultsForADeclaredLengthAreAmbiguous) {
  // var s: string[40] := a, with operators returning string[30] and
  // string[50] in two tables.
  tdef* a = ord("TA");
  tdef* target = shortstring(40);
  tprocdef* thirty = add_operator(intf(main), tok_assign, a, shortstring(30));
  tprocdef* fifty = add_operator(impl(main), tok_assign, a, shortstring(50));
  // Neither length equals 40, so there are two candidates of equal standing and none is chosen.
  // The order of the tables does not break the tie.
  EXPECT_EQ(search_assignment_operator(a, target, false), nullptr);
  // One of them alone is taken.
  impl(main).Delete(impl(main).find("assign"));
  EXPECT_EQ(search_assignment_operator(a, target, false), thirty);
  // A string[255] result in the innermost table is taken at once.
  tprocdef* full = add_operator(impl(main), tok_assign, a, shortstring(255));
  // Nearer lengths such as 30 and 60 wait further out, but the walk has already ended at the
  // string[255] result.
  add_operator(intf(other), tok_assign, a, shortstring(60));
  EXPECT_EQ(search_assignment_operator(a, target, false), full);
  // Met after two others it does not lift the ambiguity.
  impl(main).Delete(impl(main).find("assign"));
  add_operator(impl(main), tok_assign, a, shortstring(50));
  tglobalsymtable outermost("OUTER", main->load_index);
  add_operator(outermost, tok_assign, a, shortstring(255));
  // The extra table must lie below the unit scopes, so the stack is emptied and rebuilt from the
  // outside in. The walk now meets the results in the order 50, 30, 60, 255.
  stack_.clear();
  stack_.push(&outermost);
  open_unit_scopes();
  EXPECT_EQ(search_assignment_operator(a, target, false), nullptr);
  // The extra table is a local variable of this test and must not stay on the stack once the test
  // ends.
  stack_.clear();
  // A string[255] target has no such rule: the innermost exact one.
  open_unit_scopes();
  // The innermost operator returns string[50]. For a string[255] target it is taken at once,
  // although operators with lengths 30 and 60 also lie in scope.
  auto* innermost = static_cast<tprocsym*>(impl(main).find("assign"))->procdeflist.at<tprocdef>(0);
  EXPECT_EQ(search_assignment_operator(a, shortstring(255), false), innermost);
  (void)fifty;
}

TEST_F(Operators, TheEnumeratorOperatorMatchesTheElementType) {
  // A character element and an integer list: under the type rules neither
  // is equal to or converts implicitly into the other.
  tdef* element = corddef.create(uchar, Tconstexprint(int64_t{0}), Tconstexprint(int64_t{255}), false);
  name_type(impl(main), "TElement", element);
  tdef* list = corddef.create(u8bit, Tconstexprint(int64_t{0}), Tconstexprint(int64_t{9}), false);
  name_type(impl(main), "TList", list);
  auto* enumerator = unplaced([&] { return new enumerable_record("TEnumerator", element); });
  name_type(impl(main), "TEnumerator", enumerator);
  trecorddef* plain = make_record(impl(main), "TPlain");
  // An operator for the same list whose result has no enumerator. It must not be returned, since
  // there is no current element to compare.
  add_operator(intf(main), tok_op_enumerator, list, plain);
  tprocdef* op = add_operator(impl(main), tok_op_enumerator, list, enumerator);
  EXPECT_EQ(search_enumerator_operator(list, element), op);
  // The operator accepts the list, but its current element is the character type and not the list
  // type. The line after fails on the other side: no operator takes an element as its operand.
  EXPECT_EQ(search_enumerator_operator(list, list), nullptr);
  EXPECT_EQ(search_enumerator_operator(element, element), nullptr);
  add_const(intf(main), "$enumerator");
  expect_internalerror(200910241, [&] { search_enumerator_operator(element, list); });
}

TEST_F(Operators, ManagementOperatorsOfARecord) {
  trecorddef* rec = make_record(impl(main), "TRec");
  tprocdef* init = add_routine(*rec->symtable, "$initialize");
  init->routine_kind = potype_operator;
  // It has the right name but is an ordinary procedure. The search checks the kind of routine as
  // well, so this one does not count.
  add_routine(*rec->symtable, "$finalize")->routine_kind = potype_procedure;
  EXPECT_EQ(search_management_operator(mop_initialize, rec), init);
  EXPECT_EQ(search_management_operator(mop_finalize, rec), nullptr) << "only an operator routine";
  EXPECT_EQ(search_management_operator(mop_copy, rec), nullptr);
  add_const(*rec->symtable, "$addref");
  // The three internal errors keep the causes apart: a symbol that is no routine, an operator
  // value that names no operator, and a type that is not a record.
  expect_internalerror(201602282, [&] { search_management_operator(mop_addref, rec); });
  expect_internalerror(201602280, [&] { search_management_operator(mop_none, rec); });
  tobjectdef* cls = make_class(impl(main), "TCls");
  expect_internalerror(201602281, [&] { search_management_operator(mop_initialize, cls); });
  // The names follow the operator tokens.
  EXPECT_EQ(overloaded_names[managementoperator2tok[mop_copy]], "copy");
  EXPECT_EQ(overloaded_names[tok_op_explicit], "explicit");
  EXPECT_EQ(overloaded_names[33], "");
}

// ---------------------------------------------------------------------------
// The system unit

TEST_F(Members, SystemTypesAndRoutines) {
  // The other unit plays the system unit, so what the test declares there is what the system
  // searches see.
  systemunit = &intf(other);
  tobjectdef* tobj = made_in(other, [&] { return make_class(intf(other), "TObject"); });
  add_const(intf(other), "NotAType");
  EXPECT_EQ(search_system_type("TOBJECT"), tobj->typesym);
  EXPECT_EQ(try_search_system_type("TOBJECT"), tobj->typesym);
  EXPECT_EQ(try_search_system_type("TMISSING"), nullptr);
  EXPECT_TRUE(captured.empty());
  EXPECT_THROW(search_system_type("TMISSING"), ECompilerAbort);
  EXPECT_EQ(captured.back().text,
            "Cannot find system type \"TMISSING\". Check if you use the correct run time library.");
  // The trying variant forgives only a missing name. A symbol that exists but is no type aborts
  // here too.
  EXPECT_THROW(try_search_system_type("NOTATYPE"), ECompilerAbort);

  tprocdef* internal = add_routine(intf(other), "$zrk_copy");
  // Without the leading $ the name is stored in upper case. The lookup by the lower-case name
  // therefore misses it, while zrk_copy, declared with the $, keeps its spelling and is found.
  tprocdef* written = add_routine(intf(other), "zrk_move");
  EXPECT_EQ(search_system_proc("zrk_copy"), internal);
  EXPECT_THROW(search_system_proc("zrk_move"), ECompilerAbort);
  EXPECT_EQ(captured.back().text, "Unknown compilerproc \"zrk_move\". Check if you use the correct run time library.");
  // While the system unit itself is compiled its routines are found
  // under their upper-cased names too.
  current_settings.module_switches.include(ms_compilesystem);
  EXPECT_EQ(search_system_proc("zrk_move"), written);
  current_settings.module_switches.exclude(ms_compilesystem);

  // Drops the messages of the aborted searches above, so the count below covers only the parameter
  // lists. The routine has one overload, which gives one message.
  captured.clear();
  write_system_parameter_lists("zrk_copy");
  EXPECT_EQ(captured.size(), 1u);
  expect_internalerror(2016060302, [&] { write_system_parameter_lists("NOTATYPE"); });
}

TEST_F(Members, TypesOfTheCurrentModule) {
  trecorddef* rec = make_record(impl(main), "$internalrec");
  EXPECT_EQ(try_search_current_module_type("$internalrec"), rec->typesym);
  // The $ only marks the name to be kept as written. Both spellings lead to the same lower-case
  // key and the same type symbol.
  EXPECT_EQ(try_search_current_module_type("internalrec"), rec->typesym);
  EXPECT_EQ(try_search_current_module_type("$missing"), nullptr);
  add_const(impl(main), "$notatype");
  // A missing name gives null, but a name that belongs to a constant is an internal error.
  expect_internalerror(2014091207, [&] { try_search_current_module_type("$notatype"); });
}
