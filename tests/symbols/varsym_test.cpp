// Variable symbols: creation, register kinds and register use, sizes,
// global assembler symbols, assembler names of static, field and absolute
// variables, parameter finalisation and use, and the compiled-unit entry of
// every variable class.
#include <limits>

#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// The code under test reads several globals: the settings, the cdecl set, the parameter manager
// and the current routine. Tests change these freely, and TearDown puts them back or clears them,
// so that one test does not affect the next.
class VarsymTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings_ = current_settings;
    saved_cdecl_ = cdecl_pocalls;
    // Lookups count uses without a scanner.
    saved_countsymuse_ = do_countsymuse;
    do_countsymuse = [] { return true; };
    byte = corddef.create(u8bit, 0, 255, true);
    dbl = cfloatdef.create(s64real, true);
  }
  void TearDown() override {
    current_procinfo = nullptr;
    procinfo.reset();
    paramanager = nullptr;
    cdecl_pocalls = saved_cdecl_;
    do_countsymuse = saved_countsymuse_;
    sizesinttype = nullptr;
    current_settings = saved_settings_;
    target_info.c_symbol_prefix.clear();
    RoundTripTest::TearDown();
  }

  // Makes pd's routine the current one.
  tprocinfo& enter_routine(tprocdef* pd) {
    // pd may be null, as in the register-use test, which needs only the flags. The returned
    // reference stays valid until the next call or TearDown.
    procinfo = std::make_unique<tprocinfo>(pd);
    current_procinfo = procinfo.get();
    return *procinfo;
  }

  tdef* byte = nullptr;
  tdef* dbl = nullptr;
  std::unique_ptr<tprocinfo> procinfo;

 private:
  tsettings saved_settings_;
  tproccalloptions saved_cdecl_;
  tcountsymuseproc saved_countsymuse_ = nullptr;
};

}  // namespace

TEST_F(VarsymTest, CreationSetsTheDocumentedState) {
  std::unique_ptr<tfieldvarsym> field(cfieldvarsym.create("F", vs_value, byte, tvaroptions{}));
  EXPECT_EQ(field->fieldoffset, -1);
  EXPECT_EQ(field->varstate, vs_declared);
  // A field made on its own refuses the call with this internal error; FieldEntry writes the
  // externalname member directly.
  expect_internalerror(2014033001, [&] { field->set_externalname("x"); });
  // Parameters arrive set, except out parameters and the function result.
  struct Case {
    tvarspez vsp;
    tvaroptions opts;
    tvarstate want;
  };
  // The state follows from the mode and the options together: a value parameter starts as
  // initialised, since the caller has filled it, but with vo_is_funcret the same mode starts as
  // declared.
  for (const Case& c : {Case{vs_value, {}, vs_initialised}, Case{vs_var, {}, vs_initialised},
                        Case{vs_out, {}, vs_declared}, Case{vs_value, {vo_is_funcret}, vs_declared}}) {
    std::unique_ptr<tparavarsym> p(cparavarsym.create("P", 7, c.vsp, byte, c.opts));
    EXPECT_EQ(p->varstate, c.want) << int(c.vsp);
    EXPECT_EQ(p->paranr, 7);
  }
  std::unique_ptr<tstaticvarsym> dll(cstaticvarsym.create_dll("D", vs_value, byte));
  EXPECT_EQ(dll->varoptions, tvaroptions{vo_is_dll_var});
  // The field stays owned by its own unique_ptr; the new variable takes its type and only points
  // back at it. The prefix keeps the two names apart.
  std::unique_ptr<tstaticvarsym> fromfield(cstaticvarsym.create_from_fieldvar("F", field.get()));
  EXPECT_EQ(fromfield->getrealname(), "$_static_F");
  EXPECT_EQ(internal_static_field_name("F"), "$_static_F");
  EXPECT_EQ(fromfield->fieldvarsym, field.get());
  EXPECT_EQ(fromfield->vardef, byte);
  EXPECT_TRUE(fromfield->varoptions.empty());
  std::unique_ptr<tabsolutevarsym> abs(cabsolutevarsym.create("A", byte));
  EXPECT_EQ(abs->varspez, vs_value);
  EXPECT_EQ(abs->ref, nullptr);
}

TEST_F(VarsymTest, RegisterKindFromTypeTableAndOptions) {
  auto* ansi = cstringdef.createansi(0, true);
  tlocalsymtable locals(nullptr, 3);
  tparasymtable paras(nullptr, 3);
  tstaticsymtable statics("S", 0);
  struct Case {
    const char* what;
    TSymtable* st;  // none: no table
    tsymtyp kind;
    tdef* def;
    tvarspez vsp;
    tvaroptions opts;
    bool pic;
    bool softfpu;
    tvarregable want;
  };
  // The rows are best read in pairs that differ in one thing. The float row gives vr_mmreg and
  // turns to vr_none with software floating point; a static variable loses its register when the
  // code is position-independent. For the string, only const together with the parameter table
  // gives a register: a parameter by value gets none, and neither does a const local.
  const Case cases[] = {
      {"an ordinal without a table", nullptr, localvarsym, byte, vs_value, {}, false, false, vr_intreg},
      {"an ordinal local", &locals, localvarsym, byte, vs_value, {}, false, false, vr_intreg},
      {"a float goes to a vector register", &locals, localvarsym, dbl, vs_value, {}, false, false, vr_mmreg},
      {"no float register with software floating point", &locals, localvarsym, dbl, vs_value, {}, false, true,
       vr_none},
      {"a volatile variable", &locals, localvarsym, byte, vs_value, {vo_volatile}, false, false, vr_none},
      {"a variable of a unit's interface", &table(), staticvarsym, byte, vs_value, {}, false, false, vr_none},
      {"a static variable", &statics, staticvarsym, byte, vs_value, {}, false, false, vr_intreg},
      {"a static variable in position-independent code", &statics, staticvarsym, byte, vs_value, {}, true, false,
       vr_none},
      {"a const string parameter", &paras, paravarsym, ansi, vs_const, {}, false, false, vr_intreg},
      {"a string parameter by value", &paras, paravarsym, ansi, vs_value, {}, false, false, vr_none},
      {"a const string local", &locals, localvarsym, ansi, vs_const, {}, false, false, vr_none},
  };
  for (const Case& c : cases) {
    current_settings.module_switches.set(ms_create_pic, c.pic);
    current_settings.module_switches.set(ms_fpu_emulation, c.softfpu);
    // The variable is made without a type because the kind also depends on the table: the type is
    // handed over only after the insertion, and setvardef_and_regable then decides with both
    // known.
    tabstractvarsym* v = c.kind == paravarsym    ? static_cast<tabstractvarsym*>(cparavarsym.create("V", 1, c.vsp, nullptr, c.opts))
                         : c.kind == staticvarsym ? static_cast<tabstractvarsym*>(cstaticvarsym.create("V", c.vsp, nullptr, c.opts))
                                                  : clocalvarsym.create("V", c.vsp, nullptr, c.opts);
    std::unique_ptr<tabstractvarsym> owned;
    if (c.st)
      c.st->insert(v, false);
    else
      owned.reset(v);
    v->setvardef_and_regable(c.def);
    EXPECT_EQ(v->varregable, c.want) << c.what;
    // Taken out again so that the next row can insert its own V in the same table.
    if (c.st) c.st->Delete(v);
  }
}

TEST_F(VarsymTest, RegisterUseInTheCurrentRoutine) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  rec->symtable->insert(cfieldvarsym.create("A", vs_value, byte, tvaroptions{}));
  rec->symtable->insert(cfieldvarsym.create("B", vs_value, byte, tvaroptions{}));
  auto* single = crecorddef.create("TOne", new trecordsymtable("TOne", 0, 1));
  single->symtable->insert(cfieldvarsym.create("A", vs_value, byte, tvaroptions{}));
  // One field that holds a record: the nested record's fields count.
  auto* wrapsrec = crecorddef.create("TWrap", new trecordsymtable("TWrap", 0, 1));
  wrapsrec->symtable->insert(cfieldvarsym.create("R", vs_value, rec, tvaroptions{}));
  // TWrap has one field of its own but two inside it, TWrapOne one field at both levels. The pair
  // tells counting the outer fields alone from looking into the nested record.
  auto* wrapssingle = crecorddef.create("TWrapOne", new trecordsymtable("TWrapOne", 0, 1));
  wrapssingle->symtable->insert(cfieldvarsym.create("R", vs_value, single, tvaroptions{}));
  tprocinfo& pi = enter_routine(nullptr);
  struct Case {
    const char* what;
    bool regvar_opt;
    tprocinfoflag flag;  // pi_uses_static_symtable: none of the three
    tdef* def;
    tvarregable kind;
    tvarstate state;
    bool refpara;
    bool want;
  };
  const tprocinfoflag none = pi_uses_static_symtable;
  // The plain refusals are the optimisation being off, no register kind, vr_addr without a
  // reference, and each of three routine flags. The record rows add a rule: a two-field record
  // that is written is refused an integer register, while the same record merely read is allowed.
  // With vr_addr the register holds the address, so the last row allows a written two-field
  // record.
  const Case cases[] = {
      {"without the optimisation", false, none, byte, vr_intreg, vs_read, false, false},
      {"an integer register", true, none, byte, vr_intreg, vs_read, false, true},
      {"no register kind", true, none, byte, vr_none, vs_read, true, false},
      {"kind 4 only for references", true, none, byte, vr_addr, vs_read, false, false},
      {"kind 4 for a reference", true, none, byte, vr_addr, vs_read, true, true},
      {"an assembler block", true, pi_has_assembler_block, byte, vr_intreg, vs_read, false, false},
      {"exception handling", true, pi_uses_exceptions, byte, vr_intreg, vs_read, false, false},
      {"a label of another level", true, pi_has_interproclabel, byte, vr_intreg, vs_read, false, false},
      {"a written record of two fields", true, none, rec, vr_intreg, vs_written, false, false},
      {"a loaded record of two fields", true, none, rec, vr_intreg, vs_readwritten, false, false},
      {"a read record of two fields", true, none, rec, vr_intreg, vs_read, false, true},
      {"a written record of one field", true, none, single, vr_intreg, vs_written, false, true},
      {"one field holding a record of two", true, none, wrapsrec, vr_intreg, vs_written, false, false},
      {"one field holding a record of one", true, none, wrapssingle, vr_intreg, vs_written, false, true},
      {"a written record by reference", true, none, rec, vr_addr, vs_written, true, true},
  };
  for (const Case& c : cases) {
    current_settings.optimizerswitches.set(cs_opt_regvar, c.regvar_opt);
    pi.flags.clear();
    if (c.flag != none) pi.flags.include(c.flag);
    std::unique_ptr<tlocalvarsym> v(clocalvarsym.create("V", vs_value, c.def, tvaroptions{}));
    v->varregable = c.kind;
    v->varstate = c.state;
    EXPECT_EQ(v->is_regvar(c.refpara), c.want) << c.what;
  }
}

TEST_F(VarsymTest, Sizes) {
  // Bounds 5 to 4: 4 - 5 + 1 gives no elements, so the size is 0 and not negative.
  auto* empty = carraydef.create(5, 4, byte);
  auto* word = corddef.create(u16bit, 0, 65535, true);
  std::unique_ptr<tfieldvarsym> f(cfieldvarsym.create("F", vs_value, empty, tvaroptions{}));
  EXPECT_EQ(f->getsize(), 0) << "an empty array";
  std::unique_ptr<tfieldvarsym> none(cfieldvarsym.create("N", vs_value, nullptr, tvaroptions{}));
  EXPECT_EQ(none->getsize(), 0);
  std::unique_ptr<tlocalvarsym> w(clocalvarsym.create("W", vs_value, word, tvaroptions{}));
  EXPECT_EQ(w->getsize(), 2);
  EXPECT_EQ(w->getpackedbitsize(), word->packedbitsize());
  std::unique_ptr<tlocalvarsym> d(clocalvarsym.create("D", vs_value, dbl, tvaroptions{}));
  expect_internalerror(2006082010, [&] { d->getpackedbitsize(); });
  // Not an ordinal either: the 128-bit integers and currency.
  auto* cur = corddef.create(scurrency, -922337203685477LL, 922337203685477LL, true);
  std::unique_ptr<tlocalvarsym> c(clocalvarsym.create("C", vs_value, cur, tvaroptions{}));
  expect_internalerror(2006082010, [&] { c->getpackedbitsize(); });
}

TEST_F(VarsymTest, GlobalAssemblerSymbols) {
  tstaticsymtable statics("RT", 0);
  auto* intf = cstaticvarsym.create("I", vs_value, byte, tvaroptions{});
  table().insert(intf);
  auto* hidden = cstaticvarsym.create("H", vs_value, byte, tvaroptions{});
  statics.insert(hidden);
  auto* pub = cstaticvarsym.create("P", vs_value, byte, tvaroptions{vo_is_public});
  statics.insert(pub);
  EXPECT_TRUE(intf->globalasmsym());
  EXPECT_TRUE(hidden->globalasmsym()) << "every variable of a unit";
  unit->module_is_unit = false;  // a program
  EXPECT_TRUE(intf->globalasmsym());
  EXPECT_FALSE(hidden->globalasmsym());
  EXPECT_TRUE(pub->globalasmsym());
  // In a routine that can be inlined elsewhere.
  auto* pd = cprocdef.create(2, true);
  enter_routine(pd);
  EXPECT_FALSE(hidden->globalasmsym());
  // The module is still a program, so from here the routine decides about H. With po_inline its
  // body may end up in another module and must still reach H there. Autoinlining has the same
  // effect on a routine without the option, and po_noinline overrules it.
  pd->routine_options.include(po_inline);
  EXPECT_TRUE(hidden->globalasmsym());
  pd->routine_options.exclude(po_inline);
  current_settings.optimizerswitches.include(cs_opt_autoinline);
  EXPECT_TRUE(hidden->globalasmsym());
  pd->routine_options.include(po_noinline);
  EXPECT_FALSE(hidden->globalasmsym());
  // The flag belongs to the module and is not among the values this fixture's TearDown puts back.
  unit->module_is_unit = true;
}

TEST_F(VarsymTest, StaticVariableNames) {
  auto* plain = cstaticvarsym.create("Counter", vs_value, byte, tvaroptions{});
  table().insert(plain);
  // The default name is built from a prefix (U, or TC for a typed constant), the module name RT
  // and the upper-cased variable name.
  EXPECT_EQ(plain->mangledname(), "U_$RT_$$_COUNTER");
  auto* typed = cstaticvarsym.create("Table", vs_value, byte, tvaroptions{vo_is_typed_const});
  table().insert(typed);
  EXPECT_EQ(typed->mangledname(), "TC_$RT_$$_TABLE");
  auto* based = cstaticvarsym.create("Based", vs_value, byte, tvaroptions{});
  table().insert(based);
  // Replaces only the last part of the name and keeps its case; set_mangledname below replaces the
  // whole name, prefix included.
  based->set_mangledbasename("base");
  EXPECT_TRUE(based->varoptions.contains(vo_has_mangledname));
  EXPECT_EQ(based->mangledname(), "U_$RT_$$_base");
  auto* named = cstaticvarsym.create("Named", vs_value, byte, tvaroptions{});
  table().insert(named);
  named->set_mangledname("my_name");
  EXPECT_EQ(named->mangledname(), "my_name");
  roundtrip();
  EXPECT_EQ(loaded_sym<tstaticvarsym>("NAMED")->mangledname(), "my_name");
  EXPECT_EQ(loaded_sym<tstaticvarsym>("BASED")->mangledname(), "U_$RT_$$_base")
      << "the whole name is stored and kept";
  EXPECT_EQ(loaded_sym<tstaticvarsym>("COUNTER")->mangledname(), "U_$RT_$$_COUNTER");
}

TEST_F(VarsymTest, FieldNames) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  auto* stat = cfieldvarsym.create("Count", vs_value, byte, tvaroptions{});
  stat->symoptions.include(sp_static);
  rec->symtable->insert(stat);
  auto* other = cfieldvarsym.create("Other", vs_value, byte, tvaroptions{});
  other->symoptions.include(sp_static);
  rec->symtable->insert(other);
  auto* plain = cfieldvarsym.create("Plain", vs_value, byte, tvaroptions{});
  rec->symtable->insert(plain);
  // The static variable a static field stands for is found by the
  // lower-cased table name and the field's key.
  auto* backing = cstaticvarsym.create("$trec_COUNT", vs_value, byte, tvaroptions{});
  table().insert(backing);
  // This name cannot be derived from the record or the field, so finding it on stat proves that it
  // came from backing.
  backing->set_mangledname("TREC_COUNT_STORAGE");
  EXPECT_EQ(stat->mangledname(), "TREC_COUNT_STORAGE");
  // Other is static but has no variable behind it, so the lookup of trec_OTHER fails. Plain is not
  // static and has no symbol of its own in a record, which ends in a different error.
  expect_internalerror(2007012501, [&] { other->mangledname(); });
  expect_internalerror(200204171, [&] { plain->mangledname(); });
  // A field of an Objective-C class is its instance-variable symbol.
  auto* cls = cobjectdef.create(odt_objcclass, "NSThing", nullptr, true);
  cls->external_name = "NSThing";
  auto* ivar = cfieldvarsym.create("count", vs_value, byte, tvaroptions{});
  cls->symtable->insert(ivar);
  // Must be set before the first call, which builds the name and keeps it: prefix, OBJC_IVAR_$_,
  // the class's external name, a dot and the field name. Once the prefix is cleared a rebuilt name
  // would lack the leading underscore, so the second check shows that the kept one is returned.
  target_info.c_symbol_prefix = "_";
  EXPECT_EQ(ivar->mangledname(), "_OBJC_IVAR_$_NSThing.count");
  target_info.c_symbol_prefix.clear();
  EXPECT_EQ(ivar->mangledname(), "_OBJC_IVAR_$_NSThing.count") << "built once";
}

TEST_F(VarsymTest, AbsoluteVariableNames) {
  std::unique_ptr<tabsolutevarsym> at_addr(cabsolutevarsym.create("A", byte));
  at_addr->abstyp = toaddr;
  at_addr->addroffset = 4096;
  EXPECT_EQ(at_addr->mangledname(), "$4096");
  // All 64 bits are set, which is 2^64 - 1; treated as signed it would come out as $-1.
  at_addr->addroffset = ~uint64_t{0};
  EXPECT_EQ(at_addr->mangledname(), "$18446744073709551615") << "unsigned";
  std::unique_ptr<tabsolutevarsym> at_asm(cabsolutevarsym.create("B", byte));
  at_asm->abstyp = toasm;
  at_asm->asmname = "label_b";
  EXPECT_EQ(at_asm->mangledname(), "label_b");
  // create_ref takes over the path, empty here. A variable laid over another one has no name of
  // its own to give, so asking for it ends in an internal error.
  std::unique_ptr<tabsolutevarsym> at_var(cabsolutevarsym.create_ref("C", byte, std::make_unique<tpropaccesslist>()));
  expect_internalerror(200411062, [&] { at_var->mangledname(); });
}

namespace {

// Only use_stackalloc matters to the test. The other two do nothing and return 0, as no parameter
// locations are computed here.
struct StackParamanager : tparamanager {
  bool use_stackalloc() const override { return true; }
  int32_t create_paraloc_info(tabstractprocdef*, tcallercallee) override { return 0; }
  int32_t create_varargs_paraloc_info(tabstractprocdef*, tcallercallee, TJXList*) override { return 0; }
};

}  // namespace

TEST_F(VarsymTest, ParameterFinalization) {
  sizesinttype = corddef.create(s64bit, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), true);
  auto* open = carraydef.create_openarray();
  open->setelementdef(byte);
  auto* ansi = cstringdef.createansi(0, true);
  auto* pd = cprocdef.create(2, true);
  auto para = [&](const char* n, tvarspez vsp, tdef* def) {
    auto* p = cparavarsym.create(n, 10, vsp, def, tvaroptions{});
    pd->param_table->insert(p);
    return p;
  };
  // There are two separate reasons to finalize: S because of its type, O because the callee makes
  // its own copy. SV has the type of S but refers to the caller's variable, and B has neither
  // reason.
  tparavarsym* s = para("S", vs_value, ansi);
  tparavarsym* sv = para("SV", vs_var, ansi);
  tparavarsym* o = para("O", vs_value, open);
  tparavarsym* b = para("B", vs_value, byte);
  EXPECT_TRUE(s->needs_finalization()) << "a type with an initialisation table";
  EXPECT_FALSE(sv->needs_finalization());
  EXPECT_FALSE(b->needs_finalization());
  EXPECT_TRUE(o->needs_finalization()) << "an open array copied by the callee";
  // A calling convention in this set removes the reason for O but not the one for S, whose type
  // still needs it.
  cdecl_pocalls = {pocall_cdecl, pocall_cppdecl};
  pd->calling_convention = pocall_cdecl;
  EXPECT_FALSE(o->needs_finalization());
  EXPECT_TRUE(s->needs_finalization());
  // Back to a convention outside the set, so that the next result can only come from the parameter
  // manager: with stack allocation the copy of O leaves nothing to finalize.
  pd->calling_convention = pocall_none;
  StackParamanager pm;
  paramanager = &pm;
  EXPECT_FALSE(o->needs_finalization());
}

TEST_F(VarsymTest, ParameterUseAndTheHighParameter) {
  auto* pd = cprocdef.create(2, true);
  auto* a = cparavarsym.create("A", 10, vs_value, byte, tvaroptions{});
  pd->param_table->insert(a);
  // The hidden parameter is found by "high" and the parameter's key.
  auto* high = cparavarsym.create("$highA", 11, vs_value, byte, tvaroptions{vo_is_high_para, vo_is_hidden_para});
  pd->param_table->insert(high);
  auto* b = cparavarsym.create("B", 20, vs_value, byte, tvaroptions{});
  pd->param_table->insert(b);
  // For A the lookup is for highA, since the leading $ of the name is not part of the key. B has
  // no such partner, so null is a normal answer that a caller must expect.
  EXPECT_EQ(get_high_value_sym(a), high);
  EXPECT_EQ(get_high_value_sym(b), nullptr);
  auto* fp = cparavarsym.create("parentfp", 5, vs_value, byte, tvaroptions{vo_is_parentfp, vo_is_hidden_para});
  pd->param_table->insert(fp);
  // Only the state is changed between the two calls, not refs, so is_used goes by varstate for a
  // frame parameter. An ordinary parameter like A counts as used without being touched.
  EXPECT_FALSE(fp->is_used());
  fp->varstate = vs_read;
  EXPECT_TRUE(fp->is_used());
  EXPECT_TRUE(a->is_used());
}

// ---------------------------------------------------------------------------
// Compiled-unit entries

TEST_F(VarsymTest, FieldEntry) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  table().insert(ctypesym.create("TRec", rec));
  table().insert(ctypesym.create("TB", byte));
  auto* f = cfieldvarsym.create("F", vs_const, byte, tvaroptions{vo_has_mangledname, vo_is_public});
  // Needs more than 32 bits, so an offset stored in a narrower form would show.
  f->fieldoffset = int64_t{1} << 40;
  f->externalname = "f_ext";
  f->varregable = vr_intreg;
  f->set_addr_taken(true);
  f->set_different_scope(true);
  f->visibility = vis_private;
  rec->symtable->insert(f);
  auto* g = cfieldvarsym.create("G", vs_value, byte, tvaroptions{});
  g->fieldoffset = 8;
  g->externalname = "ignored";  // without option 17 no external name is stored
  rec->symtable->insert(g);
  roundtrip();
  auto* lrec = loaded_type<trecorddef>("TREC");
  auto* lf = static_cast<tfieldvarsym*>(lrec->symtable->find("F"));
  ASSERT_NE(lf, nullptr);
  expect_same_sym(*f, *lf);
  EXPECT_EQ(lf->fieldoffset, int64_t{1} << 40);
  EXPECT_EQ(lf->externalname, std::optional<std::string>("f_ext"));
  EXPECT_EQ(lf->varspez, vs_const);
  EXPECT_EQ(lf->varregable, vr_intreg);
  EXPECT_TRUE(lf->get_addr_taken());
  EXPECT_TRUE(lf->get_different_scope());
  EXPECT_EQ(lf->varoptions, f->varoptions);
  EXPECT_EQ(lf->vardef, loaded_type("TB"));
  // The state is not carried over: f was still vs_declared when written, and the loaded field
  // counts as read and written.
  EXPECT_EQ(lf->varstate, vs_readwritten);
  auto* lg = static_cast<tfieldvarsym*>(lrec->symtable->find("G"));
  EXPECT_EQ(lg->fieldoffset, 8);
  EXPECT_FALSE(lg->externalname.has_value());
  EXPECT_FALSE(lg->get_addr_taken());
}

TEST_F(VarsymTest, StaticAndLocalEntries) {
  table().insert(ctypesym.create("TB", byte));
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  table().insert(ctypesym.create("TRec", rec));
  auto* field = cfieldvarsym.create("F", vs_value, byte, tvaroptions{});
  rec->symtable->insert(field);
  auto* dflt = cconstsym.create_ord("Dflt", constord, 3, byte);
  table().insert(dflt);
  auto* sv = cstaticvarsym.create_from_fieldvar("F", field);
  sv->varoptions.include(vo_has_section);
  // More than the 255 characters a one-byte length can express, so a short-string format would cut
  // it.
  sv->section = std::string(300, 's');
  sv->defaultconstsym = dflt;
  table().insert(sv);
  auto* lv = clocalvarsym.create("L", vs_var, byte, tvaroptions{vo_is_funcret, vo_is_msgsel});
  lv->defaultconstsym = dflt;
  lv->varregable = vr_fpureg;
  // The local variable is put straight into the interface table, so that it can be found by name
  // after loading without a routine around it.
  table().insert(lv);
  roundtrip();
  auto* lsv = loaded_sym<tstaticvarsym>("_static_F");
  ASSERT_NE(lsv, nullptr);
  expect_same_sym(*sv, *lsv);
  EXPECT_EQ(lsv->section, std::string(300, 's')) << "a long string";
  // Both references must lead to objects of the loaded unit: the constant here, and below it the
  // field inside the loaded record.
  EXPECT_EQ(lsv->defaultconstsym, loaded_sym("DFLT"));
  auto* lrec = loaded_type<trecorddef>("TREC");
  EXPECT_EQ(lsv->fieldvarsym, lrec->symtable->find("F"));
  EXPECT_EQ(lsv->vardef, loaded_type("TB"));
  auto* llv = loaded_sym<tlocalvarsym>("L");
  expect_same_sym(*lv, *llv);
  EXPECT_EQ(llv->varspez, vs_var);
  EXPECT_EQ(llv->varoptions, lv->varoptions);
  EXPECT_EQ(llv->varregable, vr_fpureg);
  EXPECT_EQ(llv->defaultconstsym, loaded_sym("DFLT"));
  EXPECT_EQ(llv->varstate, vs_readwritten);
}

TEST_F(VarsymTest, ParameterEntry) {
  table().insert(ctypesym.create("TB", byte));
  auto* pd = cprocdef.create(2, true);
  auto* ps = cprocsym.create("Run");
  // The link is set in both directions, and the loaded routine is reached through Run's list
  // below.
  ps->procdeflist.add(pd);
  pd->procsym = ps;
  table().insert(ps);
  auto* used = cparavarsym.create("Used", 10, vs_constref, byte, tvaroptions{vo_has_explicit_paraloc});
  // A count of 5 comes back as 1: the entry keeps only whether the parameter was used.
  used->refs = 5;
  used->univpara = true;
  // Unlike the fields and locals tested above, a parameter gets its stored state back.
  used->varstate = vs_read;
  TCGParaLocation* loc = used->paraloc[0].add_location();
  loc->size = OS_8;
  loc->loc = LOC_REGISTER;
  // Four different bytes, so a swapped or dropped byte would show.
  loc->reg = static_cast<TRegister>(0x01020304);
  used->paraloc[0].size = OS_8;
  used->paraloc[0].def = byte;
  pd->param_table->insert(used);
  // The number is the largest that 16 bits can hold. As an out parameter it starts as vs_declared,
  // and without uses or locations it covers the empty side of the entry.
  auto* unused = cparavarsym.create("Unused", 65535, vs_out, byte, tvaroptions{});
  pd->param_table->insert(unused);
  roundtrip();
  auto* lpd = loaded_sym<tprocsym>("RUN")->procdeflist.at<tprocdef>(0);
  auto* lused = static_cast<tparavarsym*>(lpd->param_table->find("USED"));
  ASSERT_NE(lused, nullptr);
  expect_same_sym(*used, *lused);
  EXPECT_EQ(lused->paranr, 10);
  EXPECT_TRUE(lused->univpara);
  EXPECT_EQ(lused->varspez, vs_constref);
  EXPECT_EQ(lused->varstate, vs_read) << "the stored state replaces 7";
  EXPECT_EQ(lused->refs, 1) << "the used byte";
  ASSERT_EQ(lused->paraloc[0].location_count(), 1);
  EXPECT_EQ(lused->paraloc[0].location->loc, LOC_REGISTER);
  EXPECT_EQ(lused->paraloc[0].location->reg, 0x01020304u);
  EXPECT_EQ(lused->paraloc[0].def, loaded_type("TB")) << "the location's type is resolved";
  auto* lunused = static_cast<tparavarsym*>(lpd->param_table->find("UNUSED"));
  EXPECT_EQ(lunused->paranr, 65535);
  EXPECT_EQ(lunused->refs, 0);
  EXPECT_EQ(lunused->varstate, vs_declared);
  EXPECT_EQ(lunused->paraloc[0].location_count(), 0);
}

TEST_F(VarsymTest, AbsoluteEntries) {
  table().insert(ctypesym.create("TB", byte));
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  table().insert(ctypesym.create("TRec", rec));
  auto* field = cfieldvarsym.create("F", vs_value, byte, tvaroptions{});
  rec->symtable->insert(field);
  auto* target = cstaticvarsym.create("Target", vs_value, rec, tvaroptions{});
  table().insert(target);
  // Describes Target.F converted to byte: load the variable, select the field, convert. The steps
  // mix symbols and types, so both kinds of reference go through the entry.
  auto path = std::make_unique<tpropaccesslist>();
  path->addsym(sl_load, target);
  path->addsym(sl_subscript, field);
  path->addtype(sl_typeconv, byte);
  table().insert(cabsolutevarsym.create_ref("AtVar", byte, std::move(path)));
  auto* at_addr = cabsolutevarsym.create("AtAddr", byte);
  at_addr->abstyp = toaddr;
  // Bits at both ends of the 64 are set, so losing either half would show.
  at_addr->addroffset = 0xFFFF000000000001ULL;
  table().insert(at_addr);
  auto* at_asm = cabsolutevarsym.create("AtAsm", byte);
  at_asm->abstyp = toasm;
  at_asm->asmname = "the_label";
  table().insert(at_asm);
  roundtrip();
  auto* lvar = loaded_sym<tabsolutevarsym>("ATVAR");
  EXPECT_EQ(lvar->abstyp, tovar);
  ASSERT_NE(lvar->ref, nullptr);
  // The list is followed by hand in the order it was built. Each link is asserted before it is
  // used, and the third item's next must be null, which shows that nothing was added.
  const tpropaccesslistitem* p = lvar->ref->firstsym.get();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sym, loaded_sym("TARGET"));
  ASSERT_NE(p->next, nullptr);
  EXPECT_EQ(p->next->sltype, sl_subscript);
  EXPECT_EQ(p->next->sym, loaded_type<trecorddef>("TREC")->symtable->find("F"));
  ASSERT_NE(p->next->next, nullptr);
  EXPECT_EQ(p->next->next->def, loaded_type("TB"));
  EXPECT_EQ(p->next->next->next, nullptr);
  EXPECT_EQ(loaded_sym<tabsolutevarsym>("ATADDR")->addroffset, 0xFFFF000000000001ULL);
  EXPECT_EQ(loaded_sym<tabsolutevarsym>("ATASM")->asmname, "the_label");
  EXPECT_EQ(loaded_sym<tabsolutevarsym>("ATASM")->vardef, loaded_type("TB"));
}
