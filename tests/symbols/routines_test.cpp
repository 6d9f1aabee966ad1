// Routine definitions and routine-variable types: the parameter list and
// its counts, the mangled parameter suffix, the parameter list and names
// for messages, assembler, C++ and Objective-C names, parameter locations,
// the implementation record, copies, shared routine-address types, and
// the compiled-unit entries with the tables and the inline body that
// follow them.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "codegen/paramgr.h"
#include "core/systems.h"
#include "roundtrip.h"
#include "scanner/tokens.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// A parameter manager that records its calls and gives every parameter one
// location piece: a register, or memory when in_memory is set.
class RecordingParaManager : public tparamanager {
 public:
  // This override and the variadic one below both end in place() and differ in the flag they
  // record, so a test can read from calls which of the two entries init_paraloc_info() chose.
  int32_t create_paraloc_info(tabstractprocdef* pd, tcallercallee side) override {
    return place(pd, side, false);
  }
  int32_t create_varargs_paraloc_info(tabstractprocdef* pd, tcallercallee side,
                                      TJXList* /*varargs*/) override {
    return place(pd, side, true);
  }

  // The defaulted comparison lets a test compare the whole list of calls at once, which checks the
  // order of the sides as well as their number.
  struct Call {
    tcallercallee side;
    bool varargs;
    bool operator==(const Call&) const = default;
  };
  // Grows for as long as the manager lives and is not cleared, so a test that reuses a manager
  // looks at the size or at the last element.
  std::vector<Call> calls;
  // Read while place() runs. A change therefore affects the locations computed afterwards and
  // leaves the ones a routine already has.
  bool in_memory = false;

 private:
  // Walks the parameter table and not the params list, so it works whether or not calcparas() has
  // run on the routine.
  int32_t place(tabstractprocdef* pd, tcallercallee side, bool varargs) {
    calls.push_back({side, varargs});
    // Index 0 of paraloc is the caller's side and 1 the callee's. Any value other than calleeside
    // lands in slot 0, so a request for both sides has to arrive here as two calls.
    const int i = side == calleeside ? 1 : 0;
    for (int32_t n = 0; n < pd->param_table->symbols.count(); ++n) {
      auto* s = pd->param_table->symbols.at<tsym>(n);
      // The table can also hold the constants of default values, and for those the cast to
      // tparavarsym would be wrong.
      if (s->typ == paravarsym)
        static_cast<tparavarsym*>(s)->paraloc[i].add_location()->loc =
            in_memory ? LOC_REFERENCE : LOC_REGISTER;
    }
    // The result ends up as the argument area size of the side. The two values differ so that a
    // mix-up of the sides shows, and the negative one shows whether the sign survives the widening
    // into callee_arg_area_size.
    return side == calleeside ? -32 : 16;
  }
};

// Fixture for routine tests. It supplies built-in types in a second unit, builders for routines,
// methods and parameters, and puts back the globals that tests change. The builders only link
// objects together; a test calls calcparas() itself once the last parameter is in, because params
// and the counts are not updated by para().
class Routines : public RoundTripTest {
 protected:
  // The base set-up has to come first, because it creates the writing unit that enter() and
  // table() use afterwards.
  void SetUp() override {
    RoundTripTest::SetUp();
    // The built-in types live in a unit of their own, so that references
    // to them resolve to the same definitions after loading.
    system_unit = new_unit("SYSTEM");
    // named() inserts into whatever table is on top of the stack, so the system unit must be the
    // entered one while the built-in types are made.
    enter(system_unit);
    void_def = named("$void", corddef.create(uvoid, 0, 0, true));
    longint = named("LongInt", corddef.create(s32bit, INT32_MIN, INT32_MAX, true));
    byte = named("Byte", corddef.create(u8bit, 0, 255, true));
    boolean = named("Boolean", corddef.create(pasbool1, 0, 1, true));
    chr = named("Char", corddef.create(uchar, 0, 255, true));
    dbl = named("Double", cfloatdef.create(s64real, true));
    // Entering the writing unit builds a new stack that holds just its own table. The built-in
    // types are then out of reach by name through the stack, and tests use the pointers below or
    // look in system_unit's table directly.
    enter(unit);
    saved_voidtype = voidtype;
    // The global now points to a definition that goes away with the loaded units, which is why
    // TearDown() has to put the old value back.
    voidtype = void_def;
    // Saved here although it is not changed here: tests store the address of a manager on their
    // own stack in this global.
    saved_paramanager = paramanager;
    saved_modes = current_settings.modeswitches;
  }
  // Runs after the test body has returned, when a manager local to the test no longer exists, so
  // the saved pointers go back first and the units are released after that.
  void TearDown() override {
    voidtype = saved_voidtype;
    paramanager = saved_paramanager;
    current_settings.modeswitches = saved_modes;
    RoundTripTest::TearDown();
  }

  // Returns the definition with its own type, so a caller can keep a torddef or tobjectdef pointer
  // without a cast. A symbol table must be open, since the new type symbol goes into the top one.
  template <class D>
  static D* named(const std::string& n, D* def) {
    symtablestack->top()->insert(ctypesym.create(n, def));
    return def;
  }

  // A routine of kind k with its routine symbol in table st (the unit's
  // interface table by default).
  tprocdef* routine(const std::string& n, tproctypeoption k = potype_procedure, TSymtable* st = nullptr) {
    // From here on st is never null, and the comparisons with table() below tell the default case
    // from the others.
    if (!st) st = &table();
    // A nested routine lies one level deeper than the local table that holds it: a table of level
    // 2 gives a routine of level 3. Unit-level routines and methods both get level 2.
    const uint8_t level = st->kind == local_table ? static_cast<uint8_t>(st->level + 1) : 2;
    // The definition must be filed in one table. For the unit's own table the flag leaves that to
    // the creation; for any other table the flag is false and insertdef() on the next line does
    // it.
    auto* pd = cprocdef.create(level, st == &table());
    if (st != &table()) st->insertdef(pd);
    pd->routine_kind = k;
    auto* ps = cprocsym.create(n);
    // Symbol and definition point at each other, and both directions are needed: names are read
    // through procsym, overloads through procdeflist. Each call makes a new symbol, so a second
    // overload has to be added to an existing list by hand.
    ps->procdeflist.add(pd);
    pd->procsym = ps;
    st->insert(ps);
    return pd;
  }
  // Works in the unit's interface table only. A method that is a function is made with method()
  // and gets its result_def from the test.
  tprocdef* function(const std::string& n, tdef* result) {
    tprocdef* pd = routine(n, potype_function);
    pd->result_def = result;
    return pd;
  }
  // A method of a class (its symbol and definition in the class's table).
  tprocdef* method(tobjectdef* cls, const std::string& n, tproctypeoption k = potype_procedure) {
    // The class's table is neither a local table nor the unit's, so routine() gives the method
    // level 2 and files its definition with insertdef().
    return routine(n, k, cls->symtable.get());
  }
  // The same text serves as the name of the object type and of its type symbol, and the symbol
  // goes into the table that is on top of the stack.
  tobjectdef* make_class(const std::string& n, tobjecttyp ot = odt_class, tobjectdef* parent = nullptr) {
    return named(n, cobjectdef.create(ot, n, parent, true));
  }

  // The position of a parameter comes from nr, not from the order of the calls. Tests number
  // visible parameters in steps of ten, which leaves room for a hidden one such as a high
  // parameter at 11 behind its array at 10.
  static tparavarsym* para(tabstractprocdef* pd, const std::string& n, uint16_t nr, tdef* def,
                           tvarspez vsp = vs_value, tvaroptions vo = {}) {
    auto* p = cparavarsym.create(n, nr, vsp, def, vo);
    pd->param_table->insert(p);
    return p;
  }
  // Sets two options together: the one that marks the parameter as hidden and the one that tells
  // its role. Lookups of a result, self or parent frame parameter go by the role, while the counts
  // go by the hidden mark.
  static tparavarsym* hidden(tabstractprocdef* pd, const std::string& n, uint16_t nr, tdef* def,
                             tvaroption what) {
    return para(pd, n, nr, def, vs_value, tvaroptions{vo_is_hidden_para, what});
  }

  tmodule* system_unit = nullptr;
  torddef* void_def = nullptr;
  torddef* longint = nullptr;
  torddef* byte = nullptr;
  torddef* boolean = nullptr;
  torddef* chr = nullptr;
  tfloatdef* dbl = nullptr;

 private:
  // Values of globals from before the test, written in SetUp() and put back in TearDown(). Other
  // globals that a test changes, such as target_info, are restored by that test.
  tdef* saved_voidtype = nullptr;
  tparamanager* saved_paramanager = nullptr;
  tmodeswitches saved_modes;
};

}  // namespace

// ---------------------------------------------------------------------------
// Keyword tables

TEST(RoutineKeywords, EveryKindAndOptionHasItsText) {
  // An option or kind without a text shows up as an empty string, and the index in the message
  // tells which one it is.
  for (size_t i = 0; i < proctypeoptionkeywords.size(); ++i)
    EXPECT_FALSE(proctypeoptionkeywords[i].empty()) << i;
  for (size_t i = 0; i < procoptionkeywords.size(); ++i) EXPECT_FALSE(procoptionkeywords[i].empty()) << i;
  // The quotation marks belong to the texts. Some entries are quoted as a whole, some in part and
  // some not at all, so code that prints them must not add its own.
  EXPECT_EQ(proctypeoptionkeywords[potype_class_constructor], "\"CLASS CONSTRUCTOR\"");
  EXPECT_EQ(proctypeoptionkeywords[potype_main_stub], "\"main\" stub");
  EXPECT_EQ(proctypeoptionkeywords[potype_library_main_stub], "lib \"main\" stub");
  // The system call options share one text, so a text cannot be turned back into the option it
  // came from.
  EXPECT_EQ(procoptionkeywords[po_syscall_0], "\"SYSCALL\"");
  EXPECT_EQ(procoptionkeywords[po_syscall_7], "\"SYSCALL\"");
  EXPECT_EQ(procoptionkeywords[po_inline], "\"INLINE\"");
  EXPECT_EQ(procoptionkeywords[po_far], "\"FAR\"");
  EXPECT_EQ(procoptionkeywords[po_objc_related_result_type], "objc-related-result-type");
}

// The choice goes by the number of the option, not by the order in which the set was written:
// inline, overload and abstract together give the text of abstract.
TEST_F(Routines, FirstOptionNamesTheLowestNumberedOne) {
  EXPECT_EQ(get_first_proc_str(tprocoptions{po_virtual}), "\"VIRTUAL\"");
  EXPECT_EQ(get_first_proc_str(tprocoptions{po_inline, po_overload, po_abstract}), "\"ABSTRACT\"");
  EXPECT_EQ(get_first_proc_str(tprocoptions{po_none}), "po_none") << "option 0 counts";
  EXPECT_EQ(get_first_proc_str(tprocoptions{po_objc_related_result_type}), "objc-related-result-type");
  // An empty set has no first option, so the caller must make sure that at least one is in it.
  expect_internalerror(2018051700, [] { get_first_proc_str(tprocoptions{}); });
}

// ---------------------------------------------------------------------------
// The parameter list and its counts

TEST_F(Routines, ParametersComeInParameterOrderWithTheirCounts) {
  // The parameters go in as C, A, $highA, B with the numbers 30, 10, 11 and 20. Sorting by number
  // has to give 10, 11, 20, 30, that is A, $highA, B, C.
  tprocdef* pd = routine("P");
  auto* dflt = cconstsym.create_ord("$dflt", constord, 1, longint);
  // The constant lies in the same table as the parameters, so calcparas() has to tell the two
  // apart by the kind of symbol.
  pd->param_table->insert(dflt);
  para(pd, "C", 30, byte)->defaultconstsym = dflt;
  para(pd, "A", 10, longint);
  hidden(pd, "$highA", 11, longint, vo_is_high_para);
  para(pd, "B", 20, byte);
  pd->calcparas();
  ASSERT_EQ(pd->params->count(), 4) << "hidden parameters are in the list, other symbols are not";
  std::vector<std::string> order;
  for (int32_t i = 0; i < pd->params->count(); ++i)
    order.push_back(pd->params->at<tparavarsym>(i)->getrealname());
  EXPECT_EQ(order, (std::vector<std::string>{"A", "$highA", "B", "C"}));
  // Four parameters less the hidden one leave 3 that a call can pass, and less C, which has a
  // default, 2 that it must pass.
  EXPECT_EQ(pd->max_param_count, 3) << "neither the hidden one";
  EXPECT_EQ(pd->min_param_count, 2) << "nor the one with a default value";
}

TEST_F(Routines, MoreThan255ParametersAreCountedAndTooManyAreAnError) {
  tprocdef* pd = routine("Wide");
  // 300 does not fit in a byte, so a count kept in eight bits would come out as 44.
  for (int i = 1; i <= 300; ++i) para(pd, "P" + std::to_string(i), static_cast<uint16_t>(10 * i), byte);
  pd->calcparas();
  EXPECT_EQ(pd->max_param_count, 300);
  EXPECT_EQ(pd->min_param_count, 300);
  EXPECT_TRUE(texts().empty());

  tprocdef* many = routine("TooWide");
  // All of them get the number 10, because steps of ten would not fit: parameter 6554 would need
  // 65540, and the number is a 16-bit value that ends at 65535. Equal numbers do not merge
  // parameters.
  for (int i = 1; i <= max_routine_parameters + 1; ++i) para(many, "P" + std::to_string(i), 10, byte);
  many->calcparas();
  EXPECT_EQ(many->max_param_count, max_routine_parameters + 1) << "counted, not wrapped";
  ASSERT_FALSE(texts().empty());
  EXPECT_EQ(texts().back(), "Too many parameters, a routine can have at most 6553");
  // The number of messages is taken before the second calcparas() and the copy, since a repeated
  // report would show only as growth.
  const size_t shown = texts().size();
  many->calcparas();
  auto* copy = static_cast<tprocdef*>(many->getcopy());
  EXPECT_EQ(copy->max_param_count, max_routine_parameters + 1);
  EXPECT_EQ(texts().size(), shown) << "reported once, not again for the same list or a copy";
}

// ---------------------------------------------------------------------------
// Mangled parameter suffix

namespace {

// One call of mangledprocparanames(). The type names must be those of built-in types in the system
// unit, because the test looks them up there.
struct SuffixCase {
  const char* what;
  std::vector<const char*> params;  // type names, in order
  const char* result;               // none for a procedure
  // Length of the part of the assembler name that comes before the suffix. It is not in the
  // result, but it helps decide whether the suffix is written out.
  size_t oldlen;
  const char* expected;
};

}  // namespace

// A suffix of up to 12 characters is kept whatever comes before it. A longer one is replaced by
// "$crc" and eight hex digits when it has more than 64 characters or when it and oldlen together
// exceed 100. "$LONGINT$DOUBLE$BYTE" has 20: with 80 it reaches 100 and stays, with 95 it reaches
// 115 and is replaced. Seven times "$LONGINT" and "$$BOOLEAN" make 56 + 9 = 65, one too many even
// with nothing before it.
TEST_F(Routines, MangledParameterSuffix) {
  const std::vector<SuffixCase> cases = {
      {"plain", {"LongInt", "Byte"}, nullptr, 10, "$LONGINT$BYTE"},
      {"function", {"LongInt"}, "Byte", 10, "$LONGINT$$BYTE"},
      {"no parameters", {}, nullptr, 10, ""},
      {"12 characters are always kept", {"Char", "Double"}, nullptr, 200, "$CHAR$DOUBLE"},
      {"within 100 with what precedes", {"LongInt", "Double", "Byte"}, nullptr, 80, "$LONGINT$DOUBLE$BYTE"},
      {"beyond 100", {"LongInt", "Double", "Byte"}, nullptr, 95, "$crcB34445FC"},
      {"64 characters",
       {"LongInt", "LongInt", "LongInt", "LongInt", "LongInt", "LongInt", "LongInt", "LongInt"},
       nullptr,
       36,
       "$LONGINT$LONGINT$LONGINT$LONGINT$LONGINT$LONGINT$LONGINT$LONGINT"},
      {"65 characters",
       {"LongInt", "LongInt", "LongInt", "LongInt", "LongInt", "LongInt", "LongInt"},
       "Boolean",
       0,
       "$crcEF5AEE3F"},
  };
  for (const SuffixCase& c : cases) {
    tprocdef* pd = routine(c.what);
    uint16_t nr = 10;
    for (const char* t : c.params) {
      para(pd, "P" + std::to_string(nr), nr,
           static_cast<ttypesym*>(system_unit->interface_table->find(upper(t)))->typedef_);
      nr += 10;
    }
    // A hidden parameter is never part of the suffix.
    hidden(pd, "$self", 1, byte, vo_is_self);
    // A result is set off by two dollar signs where a parameter has one, so a function with one
    // parameter and a procedure with two cannot get the same suffix.
    if (c.result)
      pd->result_def = static_cast<ttypesym*>(system_unit->interface_table->find(upper(c.result)))->typedef_;
    pd->calcparas();
    EXPECT_EQ(pd->mangledprocparanames(c.oldlen), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The parameter list for messages

TEST_F(Routines, ParameterListForMessages) {
  tprocdef* none = routine("None");
  none->calcparas();
  // An empty list gives no text at all, not an empty pair of brackets, and the mark for variable
  // arguments then stands alone behind its semicolon.
  EXPECT_EQ(none->typename_paras({}), "");
  none->routine_options.include(po_variable_args);
  EXPECT_EQ(none->typename_paras({}), ";VarArgs");

  tprocdef* pd = routine("Kinds");
  para(pd, "A", 10, longint, vs_const);
  hidden(pd, "$highA", 11, longint, vo_is_high_para);
  para(pd, "B", 20, byte, vs_var);
  para(pd, "C", 30, chr, vs_out);
  para(pd, "D", 40, dbl, vs_constref);
  // The word univ stands before the type, while const, var, out and constref stand before the
  // name. The difference shows only when names are asked for: "E:univ Boolean" but "var B:Byte".
  para(pd, "E", 50, boolean)->univpara = true;
  pd->calcparas();
  EXPECT_EQ(pd->typename_paras({}), "(const LongInt;var Byte;out Char;constref Double;univ Boolean)");
  EXPECT_EQ(pd->typename_paras({name_param_names}),
            "(const A:LongInt;var B:Byte;out C:Char;constref D:Double;E:univ Boolean)");
  // Hidden parameters appear in angle brackets, at their place in the order, and only when they
  // are asked for.
  EXPECT_EQ(pd->typename_paras({name_show_hidden}),
            "(const LongInt;<LongInt>;var Byte;out Char;constref Double;univ Boolean)");
}

// Three types that cannot be shown by a plain symbol name: one whose symbol starts with a dollar
// sign, one without a symbol, and one declared inside a record. The first two fall back to
// gettypename(); the third is shown with its owner in front.
TEST_F(Routines, ParameterTypesForMessages) {
  auto* internal = named("$internal", corddef.create(s16bit, -5, 5, true));
  auto* anonymous = cpointerdef.create(byte);
  auto* outer = named("TOuter", crecorddef.create("TOuter", new trecordsymtable("TOuter", 0, 1)));
  // Created with the flag off and then filed in the record's table by hand, so that the record and
  // not the unit owns it. The name TOuter in the expected text depends on that owner.
  auto* inner = corddef.create(s8bit, 0, 1, false);
  outer->symtable->insertdef(inner);
  outer->symtable->insert(ctypesym.create("TInner", inner));
  tprocdef* pd = routine("Types");
  para(pd, "A", 10, internal);
  para(pd, "B", 20, anonymous);
  para(pd, "C", 30, inner);
  pd->calcparas();
  EXPECT_EQ(pd->typename_paras({}),
            "(" + internal->gettypename() + ";" + anonymous->gettypename() + ";TOuter.TInner)");
}

namespace {

// One constant and the parameter list expected when it is a default value. make is a function so
// that the constant is created inside the loop, one for each routine, since it goes into that
// routine's parameter table.
struct DefaultCase {
  const char* what;
  std::function<tconstsym*()> make;
  const char* shown;  // the parameter list
};

// Two of the four characters, 200 and 10, are outside printable ASCII. Each of them is shown as a
// dot, which gives "A..z" with the length unchanged.
tconstsym* wide_constant() {
  pcompilerwidestring ws;
  initwidestring(ws);
  for (tcompilerwidechar c :
       {tcompilerwidechar{'A'}, tcompilerwidechar{200}, tcompilerwidechar{10}, tcompilerwidechar{'z'}})
    concatwidestringchar(*ws, c);
  // The string is handed over to the constant, and ws must not be used after this line.
  return cconstsym.create_wstring("$d", constwstring, std::move(ws));
}

// create_ptr() takes the value of a constant as raw bytes, here the eight bytes of a double in the
// layout of the machine that runs the test.
std::vector<uint8_t> real_bytes(double d) {
  std::vector<uint8_t> b(sizeof d);
  std::memcpy(b.data(), &d, sizeof d);
  return b;
}

}  // namespace

TEST_F(Routines, DefaultValuesInParameterLists) {
  // The type shown is that of the parameter, LongInt, whatever the type of the constant. Booleans
  // are told from numbers by the constant's own type. The strings are built with an explicit
  // length, because "x\0y" without the 3 would end at the zero. An empty string is shown as if
  // there were no default value.
  const std::vector<DefaultCase> cases = {
      {"ordinal", [] { return cconstsym.create_ord("$d", constord, -7, nullptr); }, "(LongInt=`-7`)"},
      {"true", [this] { return cconstsym.create_ord("$d", constord, 1, boolean); }, "(LongInt=`TRUE`)"},
      {"false", [this] { return cconstsym.create_ord("$d", constord, 0, boolean); }, "(LongInt=`FALSE`)"},
      {"string with line breaks",
       [] { return cconstsym.create_string("$d", conststring, std::string("a\nb\rc", 5), nullptr); },
       "(LongInt=`a.b.c`)"},
      {"resource string with a zero",
       [] { return cconstsym.create_string("$d", constresourcestring, std::string("x\0y", 3), nullptr); },
       "(LongInt=`x.y`)"},
      {"empty string", [] { return cconstsym.create_string("$d", conststring, "", nullptr); }, "(LongInt)"},
      {"real", [] { return cconstsym.create_ptr("$d", constreal, real_bytes(1.5), nullptr); },
       "(LongInt=`1.5000000000000000E+000`)"},
      {"set", [] { return cconstsym.create_ptr("$d", constset, std::vector<uint8_t>(32), nullptr); },
       "(LongInt=`<set>`)"},
      {"pointer", [] { return cconstsym.create_ordptr("$d", constpointer, UINT64_MAX, nullptr); },
       "(LongInt=`18446744073709551615`)"},
      {"nil", [] { return cconstsym.create_ordptr("$d", constnil, 0, nullptr); }, "(LongInt=`nil`)"},
      {"wide string", [] { return wide_constant(); }, "(LongInt=`A..z`)"},
      {"guid",
       [] {
         // The first three fields are stored with the low byte first: 78 56 34 12 is shown as
         // 12345678, BC 9A as 9ABC and F0 DE as DEF0. The last eight bytes are shown in stored
         // order.
         return cconstsym.create_ptr("$d", constguid,
                                     {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8},
                                     nullptr);
       },
       "(LongInt=`{12345678-9ABC-DEF0-0102-030405060708}`)"},
  };
  for (const DefaultCase& c : cases) {
    tprocdef* pd = routine(c.what);
    tconstsym* v = c.make();
    pd->param_table->insert(v);
    para(pd, "A", 10, longint)->defaultconstsym = v;
    pd->calcparas();
    EXPECT_EQ(pd->typename_paras({}), c.shown) << c.what;
  }
  // An undefined constant has no value that could be printed, so asking for the text is an
  // internal error. calcparas() still accepts it.
  tprocdef* pd = routine("NoKind");
  tconstsym* v = cconstsym.create_undefined("$d", longint);
  pd->param_table->insert(v);
  para(pd, "A", 10, longint)->defaultconstsym = v;
  pd->calcparas();
  expect_internalerror(2019050704, [&] { pd->typename_paras({}); });
}

// ---------------------------------------------------------------------------
// Names for messages

TEST_F(Routines, RoutineNamesForMessages) {
  // The text is built from a head (class marker, kind, owner), the name, the parameters, the
  // result and a tail of directives. The flags switch parts of the head and the parameters; the
  // directives stay even when the parameters are left out.
  tobjectdef* cls = make_class("TFoo");
  tprocdef* get = method(cls, "Get", potype_function);
  get->result_def = byte;
  para(get, "A", 10, longint, vs_const);
  para(get, "B", 20, byte, vs_var);
  get->routine_options = {po_class, po_static, po_far, po_hascallingconvention};
  get->calling_convention = pocall_cdecl;
  get->calcparas();
  const std::string res = ":" + byte->gettypename();
  EXPECT_EQ(get->customprocname({name_kind_keyword, name_owner, name_param_names}),
            "class function TFoo.Get(const A:LongInt;var B:Byte)" + res + "; far; CDecl; Static;");
  EXPECT_EQ(get->customprocname({name_no_class_marker, name_no_params}),
            "Get" + res + "; far; CDecl; Static;");
  // Without flags the class marker and the parameter types are shown, but not the word function,
  // the owner or the parameter names.
  EXPECT_EQ(get->fullprocname(false), "class Get(const LongInt;var Byte)" + res + "; far; CDecl; Static;");
  EXPECT_EQ(get->gettypename(), get->fullprocname(false));
  EXPECT_EQ(get->customprocname({name_no_params, name_mangled}),
            "class Get" + res + "; far; CDecl; Static; -- mangled name: " + get->mangledname());

  tprocdef* create = method(cls, "Create", potype_constructor);
  // The result is set on purpose, so that its absence from the text comes from the kind of routine
  // and not from a missing result_def.
  create->result_def = cls;
  para(create, "A", 10, longint);
  create->calcparas();
  // A constructor shows its keyword although name_kind_keyword was not given, unlike the function
  // above. The class constructor and the operators below do the same.
  EXPECT_EQ(create->fullprocname(false), "constructor Create(LongInt);") << "no result for a constructor";
  tprocdef* init = method(cls, "Init", potype_class_constructor);
  init->routine_options = {po_class, po_static};
  EXPECT_EQ(init->fullprocname(false), "class constructor Init;") << "no Static for a class constructor";
  tprocdef* done = method(cls, "Done", potype_destructor);
  EXPECT_EQ(done->customprocname({name_kind_keyword}), "destructor Done;");

  tprocdef* plain = routine("Plain");
  EXPECT_EQ(plain->customprocname({name_kind_keyword, name_owner}), "procedure Plain;")
      << "no owner at unit level";
  tprocdef* internal = routine("$main");
  // The name of an internal routine starts with a dollar sign, and this flag drops it for
  // messages.
  EXPECT_EQ(internal->customprocname({name_no_leading_dollar}), "main;");
  tprocdef* block = routine("Blk");
  block->routine_options.include(po_c_block);
  EXPECT_EQ(block->fullprocname(false), "Blk is block;");
  tprocdef* outer = routine("Outer");
  tprocdef* inner = routine("Inner", potype_procedure, outer->local_table);
  EXPECT_EQ(inner->fullprocname(false), "Inner is nested;");
}

TEST_F(Routines, OperatorNamesForMessages) {
  auto* rec = named("TRec", crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1)));
  tprocdef* plus = function("$plus", longint);
  // function() has set the kind to potype_function, so the kind is changed afterwards. Operators
  // are stored under names such as "$plus", and the kind makes the text use the operator sign.
  plus->routine_kind = potype_operator;
  para(plus, "A", 10, longint);
  para(plus, "B", 20, longint);
  // The operator itself lies in the unit's table. The owner shown as "TRec." below comes from
  // struct_, not from the table.
  plus->struct_ = rec;
  plus->calcparas();
  EXPECT_EQ(plus->fullprocname(false), "operator +(LongInt;LongInt):LongInt;");
  EXPECT_EQ(plus->customprocname({name_owner, name_no_params}), "operator TRec.+:LongInt;");
  tprocdef* dec = function("$dec", longint);
  dec->routine_kind = potype_operator;
  EXPECT_EQ(dec->fullprocname(false),
            "operator " + std::string(ARRAYTOKENINFO[tok_op_dec].str) + ":LongInt;");
  // The part behind the dollar sign is looked up among the operator tokens. With no match neither
  // the keyword nor a name is written, and the text starts at the colon of the result.
  tprocdef* odd = function("$frobnicate", longint);
  odd->routine_kind = potype_operator;
  EXPECT_EQ(odd->fullprocname(false), ":LongInt;") << "no operator token: only the result and the end";
}

TEST_F(Routines, CompilerSupportRoutinesShowTheBuiltInName) {
  // The built-in symbol and the routine are joined by the number 4242 alone; their names need not
  // resemble each other.
  table().insert(csyssym.create("WriteStr", 4242));
  tprocdef* pd = routine("zrk_write_str");
  pd->routine_options.include(po_compilerproc);
  pd->extnumber = 4242;
  EXPECT_EQ(pd->fullprocname(false), "WriteStr;");
  pd->extnumber = 4243;
  // No built-in symbol has the number 4243. A support routine with a number must have its symbol,
  // so this is an internal error and not a fallback to the routine's own name.
  expect_internalerror(2016060305, [&] { pd->fullprocname(false); });
  // 65535 means that there is no built-in routine, and the routine is shown under its own name. A
  // copied routine gets this value too.
  pd->extnumber = 65535;
  EXPECT_EQ(pd->fullprocname(false), "zrk_write_str;");
}

TEST_F(Routines, NamesOfTypesDeclaredInsideARoutine) {
  tprocdef* calc = function("Calc", longint);
  para(calc, "A", 10, longint);
  calc->calcparas();
  // The type has no symbol of its own. It is used for its owner, the local table of Calc, from
  // which the path of names is built outward.
  auto* local = corddef.create(s8bit, 0, 1, false);
  calc->local_table->insertdef(local);
  // With true the parameters are left out and with false they are shown with their names. Both
  // forms end in a dot, ready for the name of the type to follow.
  EXPECT_EQ(local->fullownerhierarchyname(true), "RT.function Calc:LongInt;.");
  EXPECT_EQ(local->fullownerhierarchyname(false), "RT.function Calc(A:LongInt):LongInt;.");
}

TEST_F(Routines, LongNamesAreCutAt255) {
  tprocdef* pd = routine("Long");
  // 60 parameters make a list far beyond the limit: "LongInt;" alone is 8 characters, so 480 in
  // total. The cut takes the end of the text, so the name and the first parameters are still
  // there.
  for (int i = 1; i <= 60; ++i) para(pd, "P" + std::to_string(i), static_cast<uint16_t>(10 * i), longint);
  pd->calcparas();
  EXPECT_EQ(pd->fullprocname(false).size(), 255u);
  EXPECT_EQ(pd->fullprocname(false).rfind("Long(LongInt;LongInt;", 0), 0u);
}

// ---------------------------------------------------------------------------
// Assembler names

TEST_F(Routines, DefaultMangledNames) {
  tprocdef* calc = function("Calc", longint);
  para(calc, "A", 10, longint);
  calc->calcparas();
  // The name is made of the unit, "_$$_", the upper-case key and the parameter suffix. The suffix
  // comes from the parameter list, so calcparas() has to run before the name is asked for.
  EXPECT_EQ(calc->mangledname(), "RT_$$_CALC$LONGINT$$LONGINT");
  EXPECT_FALSE(calc->routine_options.contains(po_has_mangledname)) << "the default name is kept, not stored";
  // The name of a nested routine contains that of the outer one together with its suffix. Routines
  // of the same name inside two overloads therefore get different names.
  tprocdef* inner = routine("Inner", potype_procedure, calc->local_table);
  para(inner, "B", 10, byte);
  inner->calcparas();
  EXPECT_EQ(inner->mangledname(), "RT$_$CALC$LONGINT$$LONGINT_$$_INNER$BYTE");

  tobjectdef* cls = make_class("TFoo");
  tprocdef* init = method(cls, "Init", potype_class_constructor);
  const std::string n = init->mangledname();
  EXPECT_EQ(n.rfind("RT$_$TFOO", 0), 0u) << n;
  // The last nine characters are "_$$_", one more dollar sign and the key INIT. Only the beginning
  // and the end are compared, so the part between them is left open.
  EXPECT_EQ(n.substr(n.size() - 9), "_$$_$INIT") << "a class constructor's base name is \"$\" and the key";
  // Overloads differ by their parameter suffix.
  tprocdef* calc_byte = cprocdef.create(2, true);
  calc_byte->routine_kind = potype_function;
  calc_byte->result_def = longint;
  // The overload is linked to the existing symbol by hand, in both directions, because routine()
  // would insert a second symbol under the same key.
  calc->procsym->procdeflist.add(calc_byte);
  calc_byte->procsym = calc->procsym;
  para(calc_byte, "A", 10, byte);
  calc_byte->calcparas();
  EXPECT_EQ(calc_byte->mangledname(), "RT_$$_CALC$BYTE$$LONGINT");
  tprocdef* op = function("$plus", longint);
  op->routine_kind = potype_operator;
  op->calcparas();
  // The internal name of an operator keeps its lower-case letters, while ordinary names are put in
  // upper case.
  EXPECT_EQ(op->mangledname(), "RT_$$_$plus$$LONGINT");
}

TEST_F(Routines, SetMangledNameAndAliases) {
  tprocdef* pd = routine("Run");
  // The first explicit name is accepted for any routine and sets po_has_mangledname. From then on
  // a further change needs both the Mac Pascal mode and a routine marked as declared in the
  // interface, and the steps below add these one at a time.
  pd->setmangledname("run_it");
  EXPECT_TRUE(pd->routine_options.contains(po_has_mangledname));
  EXPECT_EQ(pd->mangledname(), "run_it");
  expect_internalerror(200411171, [&] { pd->setmangledname("again"); });
  current_settings.modeswitches.include(m_macpas);
  // Only for a routine of the interface.
  expect_internalerror(200411171, [&] { pd->setmangledname("again"); });
  pd->setinterfacedef(true);
  pd->setmangledname("again");
  EXPECT_EQ(pd->mangledname(), "again");
  pd->alias_names.concat("run_alias");
  EXPECT_TRUE(pd->has_alias_name("again"));
  EXPECT_TRUE(pd->has_alias_name("run_alias"));
  // The current assembler name counts as an alias along with the list, but a name that has been
  // replaced is in neither.
  EXPECT_FALSE(pd->has_alias_name("run_it"));
}

TEST_F(Routines, CompilerSupportRoutineName) {
  tprocdef* pd = routine("ZRK_Ansistr_Assign");
  // The new name is a dollar sign and the old one in lower case. Names that start with a dollar
  // sign are keyed by the rest with its case kept, so the table has to file the symbol again under
  // the new key.
  pd->setcompilerprocname();
  EXPECT_EQ(pd->procsym->getrealname(), "$zrk_ansistr_assign");
  EXPECT_EQ(table().find("zrk_ansistr_assign"), pd->procsym) << "found under the internal name";
  EXPECT_EQ(table().find("ZRK_ANSISTR_ASSIGN"), nullptr) << "and no longer under the user's";
}

TEST_F(Routines, CplusplusNames) {
  // The encoding uses external_name, "Bar" with its length 3, and not the Pascal name TBar.
  tobjectdef* bar = make_class("TBar", odt_cppclass);
  bar->external_name = "Bar";
  tprocdef* foo = method(bar, "Foo");
  para(foo, "A", 10, longint);
  para(foo, "B", 20, dbl, vs_var);
  hidden(foo, "$self", 1, bar, vo_is_self);
  foo->calcparas();
  // This is the Itanium C++ name form: N and E enclose the class and the method, each with its
  // length in front, then come the parameters. LongInt gives i, and the var Double gives R for a
  // reference and d. The hidden self parameter adds nothing.
  EXPECT_EQ(foo->cplusplusmangledname(), "_ZN3Bar3FooEiRd");
  tprocdef* ctor = method(bar, "Create", potype_constructor);
  ctor->calcparas();
  // An empty parameter list is written as v, and C1 and D1 stand in place of a name for
  // constructors and destructors, so "Create" does not appear.
  EXPECT_EQ(ctor->cplusplusmangledname(), "_ZN3BarC1Ev");
  tprocdef* dtor = method(bar, "Destroy", potype_destructor);
  dtor->calcparas();
  EXPECT_EQ(dtor->cplusplusmangledname(), "_ZN3BarD1Ev");

  tprocdef* free_fn = routine("puts");
  para(free_fn, "S", 10, cpointerdef.create(chr));
  // The range 0 to 1000 has no C++ code of its own. Its base type gives s, the code of short, and
  // the out parameter puts R in front of it.
  para(free_fn, "N", 20, corddef.create(customint, 0, 1000, true), vs_out);
  para(free_fn, "F", 30, cfloatdef.create(s32real, true));
  free_fn->calcparas();
  EXPECT_EQ(free_fn->cplusplusmangledname(), "_Z4putsPcRsf") << "a custom range takes the code of its base type";
  tprocdef* bare = routine("bare");
  bare->calcparas();
  EXPECT_EQ(bare->cplusplusmangledname(), "_Z4barev");
  tprocdef* bad = routine("bad");
  // A short string has no C++ counterpart that could be encoded, so such a parameter is an
  // internal error and not a guess.
  para(bad, "S", 10, cstringdef.createshort(255, true));
  bad->calcparas();
  expect_internalerror(2103001, [&] { bad->cplusplusmangledname(); });
}

TEST_F(Routines, ObjectiveCNames) {
  tobjectdef* cls = make_class("NSFoo", odt_objcclass);
  cls->external_name = "NSFoo";
  tprocdef* doit = method(cls, "DoIt");
  doit->routine_options.include(po_message_string);
  doit->messageinf_str = "doIt:";
  // The quotation marks are part of the name. A minus sign marks an instance method and a plus
  // sign, after po_class is added, a class method.
  EXPECT_EQ(doit->objcmangledname(), "\"-[NSFoo doIt:]\"");
  doit->routine_options.include(po_class);
  EXPECT_EQ(doit->objcmangledname(), "\"+[NSFoo doIt:]\"");

  // A category is written behind the class it extends, in brackets, so the parent given here
  // supplies the NSFoo of the expected name.
  tobjectdef* cat = make_class("NSFooExtra", odt_objccategory, cls);
  cat->external_name = "Extra";
  cat->object_options.include(oo_is_classhelper);
  tprocdef* more = method(cat, "More");
  more->routine_options.include(po_message_string);
  more->messageinf_str = "more";
  EXPECT_EQ(more->objcmangledname(), "\"-[NSFoo(Extra) more]\"");

  // With 250 characters for the selector and 18 for the quotes, brackets, class and category
  // around it the name would have 268, more than the 255 allowed. The message reports it, and the
  // caller still gets a name.
  const std::string selector(250, 's');
  more->messageinf_str = selector;
  EXPECT_EQ(more->objcmangledname().size(), 255u) << "cut, but made";
  EXPECT_EQ(texts().back(), "Objective-C message symbol name for \"" + selector + "\" is too long");

  tprocdef* plain = method(cls, "Plain");
  // The name needs a selector, so a method without po_message_string must not get this far.
  expect_internalerror(2009030901, [&] { plain->objcmangledname(); });
}

TEST_F(Routines, GlobalAssemblerSymbols) {
  tprocdef* pd = routine("Run");
  EXPECT_FALSE(pd->needsglobalasmsym());
  pd->routine_options.include(po_global);
  EXPECT_TRUE(pd->needsglobalasmsym());
  // Taken out again so that each check below rests on one condition alone.
  pd->routine_options.exclude(po_global);
  // TearDown() restores just the mode switches, so the other settings and the target flags are put
  // back at the end of the test. The checks between must be EXPECT ones, because a failed ASSERT
  // would leave the function before that.
  const tsettings saved = current_settings;
  const tsystemflags saved_flags = target_info.flags;
  current_settings.module_switches.include(ms_profile);
  EXPECT_TRUE(pd->needsglobalasmsym());
  current_settings.module_switches.exclude(ms_profile);
  current_settings.module_switches.include(ms_create_smart);
  target_info.flags.include(tf_smartlink_library);
  target_info.flags.exclude(tf_smartlink_sections);
  EXPECT_TRUE(pd->needsglobalasmsym()) << "a routine of a smart-linked library";
  tprocdef* inner = routine("Inner", potype_procedure, pd->local_table);
  EXPECT_FALSE(inner->needsglobalasmsym()) << "but not a nested one";
  target_info.flags = saved_flags;
  current_settings = saved;
}

// ---------------------------------------------------------------------------
// The implementation record and the routine's hidden symbols

TEST_F(Routines, ImplementationRecordAccessorsNeedTheRecord) {
  tprocdef* pd = routine("Run");
  // The state of a new routine: it waits for its body. It does not count as an interface routine,
  // although routine() has put it in the interface table; that mark has to be set separately.
  EXPECT_TRUE(pd->getforwarddef());
  EXPECT_FALSE(pd->getinterfacedef());
  EXPECT_FALSE(pd->gethasforward());
  EXPECT_FALSE(pd->getis_implemented());
  pd->setresultname("Result");
  EXPECT_EQ(pd->getresultname(), std::optional<std::string>("Result"));
  pd->setis_implemented(true);
  EXPECT_TRUE(pd->getis_implemented());
  pd->freeimplprocdefinfo();
  // The second call finds no record and must do nothing.
  pd->freeimplprocdefinfo();
  EXPECT_TRUE(pd->getis_implemented()) << "without the record a routine counts as implemented";
  pd->setisempty(true);
  pd->sethasinlininginfo(true);
  EXPECT_TRUE(pd->getisempty() && pd->gethasinlininginfo()) << "these work without the record";
  pd->sethasinlininginfo(false);
  // Pairs an accessor with the number of its own internal error. As the numbers differ, a failure
  // names the accessor that was called without the record.
  struct Access {
    int64_t error;
    std::function<void(tprocdef*)> call;
  };
  const std::vector<Access> accessors = {
      {2014010301, [](tprocdef* p) { p->getresultname(); }},
      {2014010302, [](tprocdef* p) { p->setresultname("R"); }},
      {2014010303, [](tprocdef* p) { p->getparentfpinitblock(); }},
      {2014010306, [](tprocdef* p) { p->setparentfpinitblock(nullptr); }},
      {2014010304, [](tprocdef* p) { p->getparentfpstruct(); }},
      {2014010319, [](tprocdef* p) { p->setparentfpstruct(nullptr); }},
      {2014010305, [](tprocdef* p) { p->getparentfpstructptrtype(); }},
      {2014010320, [](tprocdef* p) { p->setparentfpstructptrtype(nullptr); }},
      {2014010307, [](tprocdef* p) { p->getprocendtai(); }},
      {2014010309, [](tprocdef* p) { p->setprocendtai(nullptr); }},
      {2014010308, [](tprocdef* p) { p->getprocstarttai(); }},
      {2014010318, [](tprocdef* p) { p->setprocstarttai(nullptr); }},
      {2014010310, [](tprocdef* p) { p->getskpara(); }},
      {2014010311, [](tprocdef* p) { p->setskpara(nullptr); }},
      {2014010312, [](tprocdef* p) { p->getforwarddef(); }},
      {2014010315, [](tprocdef* p) { p->setforwarddef(true); }},
      {2014010313, [](tprocdef* p) { p->gethasforward(); }},
      {2014010316, [](tprocdef* p) { p->sethasforward(true); }},
      {2014010314, [](tprocdef* p) { p->getinterfacedef(); }},
      {2014010317, [](tprocdef* p) { p->setinterfacedef(true); }},
      {2016121704, [](tprocdef* p) { p->getpersonality(); }},
      {2016121705, [](tprocdef* p) { p->setpersonality(nullptr); }},
      {2020062101, [](tprocdef* p) { p->setis_implemented(true); }},
  };
  // getis_implemented() is missing from the list because it answers true without the record, while
  // its setter is there and fails.
  for (const Access& a : accessors) expect_internalerror(a.error, [&] { a.call(pd); });
}

TEST_F(Routines, ParentFrameParameterIsFoundOnceAndCached) {
  tprocdef* outer = routine("Outer");
  tprocdef* inner = routine("Inner", potype_procedure, outer->local_table);
  // A nested routine without the parameter is an internal error. The failure is not remembered:
  // once the parameter is inserted the next call finds it, even without calcparas().
  expect_internalerror(200309281, [&] { inner->getparentfpsym(); });
  tparavarsym* fp = hidden(inner, "$parentfp", 2, byte, vo_is_parentfp);
  EXPECT_EQ(inner->getparentfpsym(), fp);
  EXPECT_EQ(inner->parentfp_sym, fp) << "cached";
  EXPECT_EQ(inner->getparentfpsym(), fp);
}

TEST_F(Routines, FunctionResultSymbols) {
  tsym* sym = nullptr;
  tdef* def = nullptr;
  tprocdef* proc = routine("Proc");
  EXPECT_FALSE(proc->get_funcretsym_info(sym, def)) << "a procedure has none";

  tprocdef* fn = function("Fn", longint);
  auto* res = clocalvarsym.create("$result", vs_value, longint, tvaroptions{vo_is_funcret});
  fn->local_table->insert(res);
  // Putting the variable in the local table is not enough to make it the result; funcret_sym names
  // it.
  fn->funcret_sym = res;
  EXPECT_TRUE(fn->get_funcretsym_info(sym, def));
  EXPECT_EQ(sym, res);
  EXPECT_EQ(def, longint);

  tobjectdef* obj = make_class("TOld", odt_object);
  tprocdef* init = method(obj, "Init", potype_constructor);
  // A constructor has no result symbol here. Its hidden self parameter stands in for one, and the
  // definition depends on the kind of object.
  tparavarsym* self = hidden(init, "$self", 1, obj, vo_is_self);
  EXPECT_TRUE(init->get_funcretsym_info(sym, def));
  EXPECT_EQ(sym, self);
  ASSERT_NE(def, nullptr);
  // getreusable() gives the same pointer definition for the same object type, which is why
  // comparing addresses is enough.
  EXPECT_EQ(def, tpointerdef::getreusable(obj)) << "an old-style object is returned through a pointer";
  tobjectdef* cls = make_class("TNew");
  tprocdef* create = method(cls, "Create", potype_constructor);
  hidden(create, "$self", 1, cls, vo_is_self);
  EXPECT_TRUE(create->get_funcretsym_info(sym, def));
  EXPECT_EQ(def, cls);

  tprocdef* safe = function("Safe", longint);
  safe->calling_convention = pocall_safecall;
  // funcret_sym is left unset, so a positive answer further down can come only from this variable
  // in the local table.
  auto* scres = clocalvarsym.create("$safecallresult", vs_value, longint, tvaroptions{});
  safe->local_table->insert(scres);
  const tsystemflags saved_flags = target_info.flags;
  // A safecall routine is treated specially only on targets with this flag. Both settings are
  // tried, and the flags go back at the end because target_info is global.
  target_info.flags.exclude(tf_safecall_exceptions);
  EXPECT_FALSE(safe->get_safecall_funcretsym_info(sym, def));
  target_info.flags.include(tf_safecall_exceptions);
  EXPECT_TRUE(safe->get_safecall_funcretsym_info(sym, def));
  EXPECT_EQ(sym, scres);
  EXPECT_TRUE(safe->get_funcretsym_info(sym, def));
  EXPECT_EQ(sym, scres) << "a safecall routine returns its result through the safecall result";
  EXPECT_TRUE(safe->generate_safecall_wrapper());
  target_info.flags = saved_flags;
}

TEST_F(Routines, MakeExternal) {
  tprocdef* pd = routine("Ext");
  pd->make_external();
  EXPECT_TRUE(pd->routine_options.contains(po_external));
  // The body is elsewhere, so the routine must no longer wait for one in this unit.
  EXPECT_FALSE(pd->getforwarddef());
}

TEST_F(Routines, SelfAndMethodPointers) {
  tobjectdef* cls = make_class("TFoo");
  tprocdef* m = method(cls, "M");
  EXPECT_TRUE(m->is_methodpointer());
  EXPECT_FALSE(m->is_addressonly());
  // The assignment replaces the whole option set. The same method then changes from a method
  // pointer to a plain address, as no self is passed.
  m->routine_options = {po_class, po_static};
  EXPECT_TRUE(m->no_self_node());
  EXPECT_FALSE(m->is_methodpointer()) << "a static class method has no self";
  EXPECT_TRUE(m->is_addressonly());
  tprocdef* plain = routine("Plain");
  EXPECT_TRUE(plain->is_addressonly());
  tprocdef* inner = routine("Inner", potype_procedure, plain->local_table);
  EXPECT_TRUE(inner->is_addressonly());
  // is_addressonly() reads the mode switch when it is called, so the answer for a routine that
  // exists already changes with the mode.
  current_settings.modeswitches.include(m_nestedprocvars);
  EXPECT_FALSE(inner->is_addressonly()) << "a nested routine carries its frame";
  // po_delphi_nested_cc is given when a routine is created at a nested level while the mode is on,
  // so a new routine is needed to see it.
  tprocdef* marked = routine("Marked", potype_procedure, plain->local_table);
  EXPECT_TRUE(marked->routine_options.contains(po_delphi_nested_cc));
}

// ---------------------------------------------------------------------------
// Parameter locations

TEST_F(Routines, ParameterLocationsAreComputedOncePerSide) {
  RecordingParaManager manager;
  paramanager = &manager;
  tprocdef* pd = routine("Run");
  tparavarsym* a = para(pd, "A", 10, longint);
  pd->calcparas();
  // A request for both sides is split into one call of the manager for each, caller first. The two
  // requests after it find their sides in paraloc_sides and add no call.
  pd->init_paraloc_info(callbothsides);
  pd->init_paraloc_info(callbothsides);
  pd->init_paraloc_info(calleeside);
  using Call = RecordingParaManager::Call;
  EXPECT_EQ(manager.calls, (std::vector<Call>{{callerside, false}, {calleeside, false}}));
  EXPECT_EQ(pd->paraloc_sides, callbothsides);
  EXPECT_EQ(pd->caller_arg_area_size, 16);
  EXPECT_EQ(pd->callee_arg_area_size, -32) << "widened with its sign";
  EXPECT_EQ(a->paraloc[0].location_count(), 1);

  // Releasing one side clears its bit and its locations together. If the bit stayed set, the next
  // request would find no locations and not compute them.
  pd->done_paraloc_info(callerside);
  EXPECT_EQ(pd->paraloc_sides, calleeside);
  EXPECT_EQ(a->paraloc[0].location_count(), 0) << "the caller side is released";
  EXPECT_EQ(a->paraloc[1].location_count(), 1) << "the callee side is kept";
  pd->init_paraloc_info(callerside);
  EXPECT_EQ(manager.calls.size(), 3u) << "a released side is computed again";
  pd->done_paraloc_info(callbothsides);
  EXPECT_EQ(pd->paraloc_sides, callnoside);

  tprocdef* va = routine("Printf");
  va->routine_options.include(po_variable_args);
  va->init_paraloc_info(callerside);
  // po_variable_args makes the caller side go through the variadic entry of the manager, even
  // though no list of extra arguments was given.
  EXPECT_EQ(manager.calls.back(), (Call{callerside, true})) << "a C-style variadic routine";
}

TEST_F(Routines, StackTaintingParameters) {
  RecordingParaManager manager;
  paramanager = &manager;
  tprocdef* regs = routine("Regs");
  para(regs, "A", 10, longint);
  // No locations have been asked for before this call. The routine has them computed itself, so
  // the manager must be in place first.
  EXPECT_FALSE(regs->stack_tainting_parameter(calleeside));

  manager.in_memory = true;
  // A new routine is needed after the switch to memory, because Regs keeps the register location
  // it already has.
  tprocdef* mem = routine("Mem");
  para(mem, "A", 10, longint);
  EXPECT_TRUE(mem->stack_tainting_parameter(calleeside)) << "a parameter in memory";
  tprocdef* unused = routine("Unused");
  hidden(unused, "$parentfp", 2, byte, vo_is_parentfp);
  EXPECT_FALSE(unused->stack_tainting_parameter(callerside)) << "an unused parent frame does not count";

  // Back to registers, so that the kind of the parameter is the only thing left that can make the
  // next answer true.
  manager.in_memory = false;
  auto* open = carraydef.create_openarray();
  open->setelementdef(byte);
  tprocdef* arr = routine("Arr");
  para(arr, "A", 10, open);
  EXPECT_TRUE(arr->stack_tainting_parameter(callerside)) << "an open array by value";
  // Differs from Arr in vs_const alone, which shows that it is the value parameter and not the
  // open array type that counts.
  tprocdef* arrconst = routine("ArrConst");
  para(arrconst, "A", 10, open, vs_const);
  EXPECT_FALSE(arrconst->stack_tainting_parameter(callerside));
}

// ---------------------------------------------------------------------------
// Copies

TEST_F(Routines, MethodBecomesAMethodPointerType) {
  tobjectdef* cls = make_class("TFoo");
  tprocdef* m = method(cls, "M");
  hidden(m, "$self", 1, cls, vo_is_self);
  para(m, "A", 10, longint, vs_const);
  m->routine_options = {po_overload, po_has_importname};
  m->calling_convention = pocall_cdecl;
  m->calcparas();
  // The type gets po_method_pointer because the source is a method. The options for imports are
  // dropped, while the calling convention and the level are taken over.
  auto* pv = static_cast<tprocvardef*>(m->getcopyas(procvardef, copy_normal, ""));
  ASSERT_EQ(pv->typ, procvardef);
  EXPECT_TRUE(pv->routine_options.contains(po_method_pointer));
  EXPECT_FALSE(pv->routine_options.contains(po_has_importname)) << "a routine variable imports nothing";
  EXPECT_TRUE(pv->is_methodpointer());
  // Two pointers of eight bytes, one for the code and one for self.
  EXPECT_EQ(pv->size(), 16);
  EXPECT_EQ(pv->routine_kind, potype_procedure);
  EXPECT_EQ(pv->calling_convention, pocall_cdecl);
  EXPECT_EQ(pv->parast_level(), m->parast_level());
  // Self is still in the list, at index 0 because of its number 1, so A is found at index 1. The
  // type name below does not show it, as it is hidden.
  ASSERT_EQ(pv->params->count(), 2);
  EXPECT_NE(pv->params->at<tparavarsym>(1), m->params->at<tparavarsym>(1)) << "parameters are copied";
  EXPECT_EQ(pv->params->at<tparavarsym>(1)->getrealname(), "A");
  EXPECT_EQ(pv->params->at<tparavarsym>(1)->varspez, vs_const);
  EXPECT_EQ(pv->gettypename(), "<procedure variable type of procedure(const LongInt) of object;CDecl>");
  // The copied table must name the new type as its owner; otherwise a walk from a parameter to its
  // owner would end at the method.
  EXPECT_EQ(pv->param_table->owner_def, pv);
}

TEST_F(Routines, ConstructorBecomesAFunctionReturningItsClass) {
  tobjectdef* cls = make_class("TFoo");
  tprocdef* create = method(cls, "Create", potype_constructor);
  create->result_def = cls;
  auto* pv = static_cast<tprocvardef*>(create->getcopyas(procvardef, copy_normal, ""));
  // A routine variable has no constructor kind. The call gives back the new instance, so the type
  // becomes a function with that result.
  EXPECT_EQ(pv->routine_kind, potype_function);
  EXPECT_EQ(pv->result_def, cls);
  tobjectdef* obj = make_class("TOld", odt_object);
  tprocdef* init = method(obj, "Init", potype_constructor);
  init->result_def = obj;
  auto* pvo = static_cast<tprocvardef*>(init->getcopyas(procvardef, copy_normal, ""));
  EXPECT_EQ(pvo->result_def, tpointerdef::getreusable(obj)) << "an old-style object through a pointer";
  tprocdef* fn = function("Fn", longint);
  auto* pvf = static_cast<tprocvardef*>(fn->getcopyas(procvardef, copy_normal, ""));
  EXPECT_EQ(pvf->routine_kind, potype_function);
  EXPECT_EQ(pvf->result_def, longint);
  EXPECT_FALSE(pvf->routine_options.contains(po_method_pointer));
  // The special kind is lost as well, and with no result to return the type becomes a procedure.
  tprocdef* unit_init = routine("Init", potype_unit_init);
  EXPECT_EQ(static_cast<tprocvardef*>(unit_init->getcopyas(procvardef, copy_normal, ""))->routine_kind,
            potype_procedure);
}

namespace {

// A routine with everything a copy may keep or leave out.
struct FullRoutine {
  tprocdef* pd;
  tparavarsym* funcret;
};

}  // namespace

class RoutineCopies : public Routines {
 protected:
  // Builds the source routine for the copy tests. By number the parameters are $result, $self, A,
  // $highA and B, so B has index 4. calcparas() comes last, when the parameters are complete,
  // because the tests read params of the source.
  FullRoutine full_routine() {
    tprocdef* pd = function("Full", longint);
    tparavarsym* fr = hidden(pd, "$result", 1, longint, vo_is_funcret);
    hidden(pd, "$self", 2, byte, vo_is_self);
    para(pd, "A", 10, longint);
    hidden(pd, "$highA", 11, longint, vo_is_high_para);
    auto* dflt = cconstsym.create_ord("$dflt", constord, 3, longint);
    pd->param_table->insert(dflt);
    para(pd, "B", 20, byte)->defaultconstsym = dflt;
    pd->funcret_sym = fr;
    pd->alias_names.concat("full_alias");
    // Seven options, some of which a reduced copy drops. The fields that go with several of them
    // are filled below, so that a lost value can be told from one that was never set.
    pd->routine_options = {po_message_int, po_dispid,   po_has_importdll, po_has_importname,
                           po_iocheck,     po_overload, po_external};
    pd->messageinf_i = 12;
    pd->dispid = 99;
    pd->symoptions = {sp_hint_deprecated, sp_has_deprecated_msg};
    pd->deprecated_msg = "old";
    pd->import_dll = "libm.so";
    pd->import_name = "full";
    pd->import_nr = 3;
    pd->extnumber = 17;
    pd->visibility = vis_protected;
    pd->synthetic_kind = 4;
    pd->setresultname("Full");
    // Set so that the normal copy has an owner to leave out: the copy belongs to no symbol and no
    // class until its creator files it.
    pd->struct_ = make_class("TOwner");
    pd->caller_arg_area_size = 24;
    pd->calcparas();
    return {pd, fr};
  }
  // Reads the params list, so calcparas() must have run on a source. A copy already has its list.
  static std::vector<std::string> para_names(const tabstractprocdef* d) {
    std::vector<std::string> n;
    for (int32_t i = 0; i < d->params->count(); ++i)
      n.push_back(d->params->at<tparavarsym>(i)->getrealname());
    return n;
  }
};

TEST_F(RoutineCopies, NormalCopyOfARoutine) {
  const FullRoutine src = full_routine();
  auto* c = static_cast<tprocdef*>(src.pd->getcopy());
  ASSERT_EQ(c->typ, procdef);
  EXPECT_EQ(para_names(c), para_names(src.pd));
  EXPECT_EQ(c->max_param_count, 2);
  EXPECT_EQ(c->min_param_count, 1);
  ASSERT_NE(c->funcret_sym, nullptr);
  // If the copy kept the pointer of the source, its result symbol would lie in a table that can be
  // released separately.
  EXPECT_EQ(c->funcret_sym->owner, c->param_table.get()) << "the copy's own result parameter";
  EXPECT_EQ(c->funcret_sym->getrealname(), "$result");
  auto* cb = c->params->at<tparavarsym>(4);
  EXPECT_EQ(cb->getrealname(), "B");
  // The pointer still leads into the parameter table of the source, since constants are not
  // copied. The source therefore has to live as long as the copy uses the default value.
  EXPECT_EQ(cb->defaultconstsym, src.pd->params->at<tparavarsym>(4)->defaultconstsym)
      << "the same default value";
  EXPECT_EQ(c->param_table->find("dflt"), nullptr) << "constants are not copied";
  EXPECT_NE(c->alias_names.find("full_alias"), nullptr);
  EXPECT_EQ(c->routine_options, src.pd->routine_options);
  EXPECT_EQ(c->result_def, longint);
  EXPECT_EQ(c->messageinf_i, 12);
  EXPECT_EQ(c->dispid, 99);
  EXPECT_EQ(c->symoptions, src.pd->symoptions);
  EXPECT_EQ(c->deprecated_msg, src.pd->deprecated_msg);
  EXPECT_EQ(c->import_dll, src.pd->import_dll);
  EXPECT_EQ(c->import_name, src.pd->import_name);
  EXPECT_EQ(c->import_nr, 3);
  EXPECT_EQ(c->visibility, vis_protected);
  EXPECT_EQ(c->synthetic_kind, 4);
  EXPECT_EQ(c->getresultname(), std::optional<std::string>("Full"));
  EXPECT_EQ(c->caller_arg_area_size, 24);
  EXPECT_EQ(c->extnumber, 65535) << "not the built-in routine";
  EXPECT_EQ(c->procsym, nullptr);
  EXPECT_EQ(c->struct_, nullptr);
  // Both marks are set on the copy and not taken over: the source was never marked as an interface
  // routine.
  EXPECT_TRUE(c->getforwarddef());
  EXPECT_TRUE(c->getinterfacedef());
  EXPECT_EQ(c->paraloc_sides, callnoside);
}

TEST_F(RoutineCopies, CopyWithoutHiddenParameters) {
  const FullRoutine src = full_routine();
  auto* c = static_cast<tprocdef*>(src.pd->getcopyas(procdef, copy_no_hidden, ""));
  // $result and $self go, but $highA belongs to the visible parameter A and would be missed by
  // code that needs the bounds of A.
  EXPECT_EQ(para_names(c), (std::vector<std::string>{"A", "$highA", "B"})) << "the high parameter stays";
  EXPECT_EQ(c->funcret_sym, nullptr);
  EXPECT_EQ(c->alias_names.count(), 0);
  EXPECT_EQ(c->import_dll, src.pd->import_dll);
  EXPECT_EQ(c->parast_level(), 2);
}

TEST_F(RoutineCopies, BareCopiesKeepFewOptions) {
  const FullRoutine src = full_routine();
  tprocdef* outer = routine("Outer");
  // A routine inside another one has level 3, so the level 2 of the copy shows that a bare copy is
  // lifted out of its surroundings.
  tprocdef* nested = routine("Nested", potype_procedure, outer->local_table);
  nested->routine_options = src.pd->routine_options;
  nested->calcparas();
  auto* c = static_cast<tprocdef*>(nested->getcopyas(procdef, copy_bare, ""));
  EXPECT_EQ(c->parast_level(), 2) << "a bare routine is not nested";
  // Three of the seven options are left for a routine, and just po_iocheck for a variable type,
  // which has nothing to import.
  EXPECT_EQ(c->routine_options, (tprocoptions{po_iocheck, po_has_importdll, po_has_importname}));
  auto* pv = static_cast<tprocvardef*>(src.pd->getcopyas(procvardef, copy_bare, ""));
  EXPECT_EQ(pv->routine_options, tprocoptions{po_iocheck}) << "import names only for a routine";
  EXPECT_EQ(para_names(pv), (std::vector<std::string>{"A", "$highA", "B"}));
  auto* ao = static_cast<tprocvardef*>(src.pd->getcopyas(procvardef, copy_address_only, ""));
  EXPECT_TRUE(ao->routine_options.contains(po_addressonly));
  EXPECT_TRUE(ao->is_addressonly());
  EXPECT_EQ(ao->gettypename().rfind("<address of function", 0), 0u);
}

TEST_F(RoutineCopies, ParameterNamesWithAPrefix) {
  const FullRoutine src = full_routine();
  auto* c = static_cast<tprocdef*>(src.pd->getcopyas(procdef, copy_no_hidden, "p_"));
  // The prefix goes between "$high" and the name of the parameter and not in front of the whole.
  // The high parameter of p_A is then $highp_A, and the two still match by name.
  EXPECT_EQ(para_names(c), (std::vector<std::string>{"p_A", "$highp_A", "p_B"}));
  EXPECT_NE(c->param_table->find("highp_A"), nullptr) << "the high parameter keeps its internal name";
}

TEST_F(RoutineCopies, ExplicitResultLocationIsCopiedDeeply) {
  tprocdef* pd = function("Loc", longint);
  pd->routine_options.include(po_explicitparaloc);
  TCGParaLocation* l = pd->result_location[0].add_location();
  l->loc = LOC_REGISTER;
  l->reg = static_cast<TRegister>(7);
  pd->result_location[0].size = OS_32;
  auto* c = static_cast<tprocdef*>(pd->getcopy());
  ASSERT_EQ(c->result_location[0].location_count(), 1);
  // The piece must be a new object with the same contents. With a shared one, releasing either
  // routine would leave the other with a dead pointer.
  EXPECT_NE(c->result_location[0].location.get(), l);
  EXPECT_EQ(c->result_location[0].location->reg, 7u);
  EXPECT_EQ(c->result_location[0].size, OS_32);
}

TEST_F(RoutineCopies, OtherSymbolsInTheParameterTableAreAnInternalError) {
  tprocdef* pd = routine("Odd");
  // A parameter table may hold parameters and the constants of default values. Copying handles the
  // first and skips the second, and any other kind of symbol is an internal error.
  pd->param_table->insert(clocalvarsym.create("L", vs_value, byte, tvaroptions{}));
  expect_internalerror(201160604, [&] { pd->getcopy(); });
}

TEST_F(RoutineCopies, RoutineVariableCopies) {
  auto* pv = named("TProc", cprocvardef.create(1));
  para(pv, "A", 10, longint);
  pv->result_def = byte;
  pv->routine_kind = potype_function;
  pv->calling_convention = pocall_cdecl;
  pv->routine_options = {po_method_pointer};
  pv->calcparas();
  // getcopyas() gives the new type a parameter table of its own, unlike getcopy() further down.
  auto* c = static_cast<tprocvardef*>(pv->getcopyas(procvardef, copy_normal, ""));
  EXPECT_NE(c->param_table.get(), pv->param_table.get());
  EXPECT_EQ(c->gettypename(), pv->gettypename());
  auto* asproc = static_cast<tprocdef*>(pv->getcopyas(procdef, copy_normal, ""));
  EXPECT_EQ(asproc->routine_kind, potype_function) << "the kind of a routine-variable type is kept";
  EXPECT_EQ(asproc->result_def, byte);

  auto* shared = static_cast<tprocvardef*>(pv->getcopy());
  EXPECT_EQ(shared->param_table.get(), pv->param_table.get()) << "getcopy shares the table";
  // Two types now use the table. Deleting the copy must lower the count to 1 and leave the table,
  // because the source still reads its parameters from it.
  EXPECT_EQ(pv->param_table->ref_count, 2);
  ASSERT_EQ(shared->params->count(), 1);
  EXPECT_EQ(shared->params->at<tparavarsym>(0), pv->params->at<tparavarsym>(0));
  EXPECT_EQ(shared->gettypename(), pv->gettypename());
  EXPECT_EQ(shared->size(), pv->size());
  table().deletedef(shared);
  EXPECT_EQ(pv->param_table->ref_count, 1);
  EXPECT_EQ(pv->params->at<tparavarsym>(0)->getrealname(), "A") << "the source's parameters live on";
}

TEST_F(Routines, RoutineAddressTypesAreSharedPerModuleAndKind) {
  tprocdef* fn = function("Fn", longint);
  para(fn, "A", 10, byte);
  fn->calcparas();
  // Making the type means opening another table for a while, so the test remembers the stack to
  // see that the caller gets it back.
  TSymtablestack* stack = symtablestack;
  tprocvardef* a = tprocvardef::getreusableprocaddr(fn, tcacheableproccopytyp::normal);
  EXPECT_EQ(symtablestack, stack) << "the stack is restored";
  EXPECT_EQ(tprocvardef::getreusableprocaddr(fn, tcacheableproccopytyp::normal), a);
  // The kind of copy is part of what a cached type is found by, so the same routine has one type
  // for each kind.
  tprocvardef* b = tprocvardef::getreusableprocaddr(fn, tcacheableproccopytyp::address_only);
  EXPECT_NE(b, a);
  EXPECT_TRUE(b->routine_options.contains(po_addressonly));
  EXPECT_EQ(a->owner, &table()) << "filed where compiler-made definitions belong";
  EXPECT_EQ(a->result_def, longint);
  EXPECT_EQ(a->params->count(), 1);
  tprocdef* other = function("Other", longint);
  EXPECT_NE(tprocvardef::getreusableprocaddr(other, tcacheableproccopytyp::normal), a);
  // The shared types are kept with the current module, and without one there is no place to look
  // or to store.
  set_current_module(nullptr);
  expect_internalerror(2011081302,
                       [&] { tprocvardef::getreusableprocaddr(fn, tcacheableproccopytyp::normal); });
}

// ---------------------------------------------------------------------------
// Routine-variable types

TEST_F(Routines, RoutineVariableTypeNames) {
  auto* fn = cprocvardef.create(1);
  para(fn, "A", 10, longint, vs_var);
  para(fn, "B", 20, byte);
  fn->result_def = boolean;
  fn->calcparas();
  EXPECT_EQ(fn->gettypename(),
            "<procedure variable type of function(var LongInt;Byte):" + boolean->gettypename() + ";>");
  // po_class changes the words at the front and po_far adds a directive at the end. The calling
  // convention comes last, and the default one, as above, is not shown.
  fn->routine_options = {po_class, po_far};
  fn->calling_convention = pocall_cdecl;
  EXPECT_EQ(fn->gettypename(),
            "<class method type of function(var LongInt;Byte):" + boolean->gettypename() + ";far;CDecl>");
  // Level 3 makes this the type of a nested routine, which shows in the mangled name below. Level
  // 1 is used for ordinary routine variables.
  auto* nested = cprocvardef.create(3);
  para(nested, "A", 10, byte);
  nested->calcparas();
  EXPECT_EQ(nested->getmangledparaname(), "$_nestedprovar$BYTE_$");
  EXPECT_EQ(nested->getsymtable(gst_para), nested->param_table.get());
  // A variable type describes a call and has no body, so there is a parameter table but no local
  // one.
  EXPECT_EQ(nested->getsymtable(gst_local), nullptr);
  EXPECT_FALSE(nested->is_publishable());
  nested->routine_options.include(po_method_pointer);
  EXPECT_TRUE(nested->is_publishable());
}

TEST_F(Routines, RoutineVariablesInAnIntegerRegister) {
  struct Case {
    const char* what;
    uint8_t level;
    tprocoptions options;
    bool regable;
  };
  // Two things keep a type out of a register: a nested routine that carries its frame, and a code
  // block. A method pointer is allowed at either level, and po_addressonly removes the frame from
  // a nested one.
  const Case cases[] = {
      {"a plain routine's address", 1, {}, true},
      {"a method pointer", 1, {po_method_pointer}, true},
      {"a nested method pointer", 3, {po_method_pointer}, true},
      {"a nested routine with its frame", 3, {}, false},
      {"a nested routine marked address-only", 3, {po_addressonly}, true},
      {"a code block", 1, {po_c_block}, false},
  };
  for (const Case& c : cases) {
    auto* pv = cprocvardef.create(c.level);
    pv->routine_options = c.options;
    EXPECT_EQ(pv->is_intregable(), c.regable) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Compiled-unit entries

TEST_F(Routines, RoutineRoundTripWithLocalsInlineBodyAndReferences) {
  tprocdef* pd = function("Calc", longint);
  pd->calling_convention = pocall_cdecl;
  // Three of these options go with data filled in below: the message number, the result location
  // and the import name. Setting an option without its data, or the data without the option, would
  // make the comparison after loading meaningless.
  pd->routine_options = {po_overload, po_inline, po_message_int, po_explicitparaloc, po_has_importname};
  pd->messageinf_i = 77;
  pd->import_name = "calc";
  para(pd, "A", 10, longint, vs_const);
  auto* dflt = cconstsym.create_ord("$dflt", constord, 3, byte);
  pd->param_table->insert(dflt);
  tparavarsym* b = para(pd, "B", 20, byte, vs_var);
  b->defaultconstsym = dflt;
  // Locals: a type of the routine's own, a variable of it and the result.
  auto* ltype = corddef.create(s16bit, -3, 3, false);
  // The type belongs to the routine, so after loading a reference to it has to lead into the
  // loaded local table and not to this definition.
  pd->local_table->insertdef(ltype);
  pd->local_table->insert(ctypesym.create("TSmall", ltype));
  pd->local_table->insert(clocalvarsym.create("Tmp", vs_value, ltype, tvaroptions{}));
  auto* res = clocalvarsym.create("$result", vs_value, longint, tvaroptions{vo_is_funcret});
  pd->local_table->insert(res);
  pd->funcret_sym = res;
  // The flag and the record go together: the local table and the inline body are stored for a
  // routine that has them.
  pd->sethasinlininginfo(true);
  pd->inlining_info = std::make_unique<tinlininginfo>();
  // The four bytes of the value differ, so a change of their order in the file would be noticed.
  pd->inlining_info->flags = 0x12345678;
  TCGParaLocation* l = pd->result_location[0].add_location();
  l->loc = LOC_REGISTER;
  l->size = OS_32;
  l->reg = static_cast<TRegister>(5);
  pd->result_location[0].def = longint;
  pd->calcparas();
  const std::string name = pd->mangledname();
  EXPECT_EQ(name, "RT_$$_CALC$LONGINT$BYTE$$LONGINT");
  table().register_children();
  table().buildderef();
  // write_unit() repeats the first two steps but does not do this one. The local table and the
  // inline body have references of their own, and those are built here.
  table().buildderefimpl();
  roundtrip();

  auto* lps = loaded_sym<tprocsym>("CALC");
  ASSERT_EQ(lps->procdeflist.count(), 1);
  auto* lpd = lps->procdeflist.at<tprocdef>(0);
  expect_same_def(*pd, *lpd);
  EXPECT_EQ(lpd->procsym, lps);
  EXPECT_EQ(lpd->routine_kind, potype_function);
  EXPECT_EQ(lpd->calling_convention, pocall_cdecl);
  EXPECT_EQ(lpd->routine_options, pd->routine_options);
  // The system unit is not loaded again, so a resolved reference must give the very same
  // definition.
  EXPECT_EQ(lpd->result_def, longint) << "a reference into another unit";
  EXPECT_EQ(lpd->messageinf_i, 77);
  EXPECT_EQ(lpd->import_name, pd->import_name);
  // A stored result location belongs to the caller's side, and the mark keeps it from being
  // computed again.
  EXPECT_EQ(lpd->paraloc_sides, callerside) << "the stored result location";
  ASSERT_EQ(lpd->result_location[0].location_count(), 1);
  EXPECT_EQ(lpd->result_location[0].location->reg, 5u);
  EXPECT_EQ(lpd->result_location[0].def, longint);
  ASSERT_EQ(lpd->params->count(), 2);
  auto* la = lpd->params->at<tparavarsym>(0);
  auto* lb = lpd->params->at<tparavarsym>(1);
  EXPECT_EQ(la->getrealname(), "A");
  EXPECT_EQ(la->varspez, vs_const);
  EXPECT_EQ(lb->vardef, byte);
  EXPECT_EQ(lpd->max_param_count, 2);
  EXPECT_EQ(lpd->min_param_count, 1);
  ASSERT_NE(lb->defaultconstsym, nullptr);
  EXPECT_EQ(lb->defaultconstsym, lpd->param_table->find("dflt")) << "resolved into the loaded table";
  EXPECT_EQ(lpd->mangledname(), name);
  EXPECT_TRUE(lpd->getis_implemented());
  // A loaded routine has no implementation record, which is also why it counts as implemented.
  EXPECT_EQ(lpd->implementation_info, nullptr);

  // The local table and the inline body come back, and are resolved with
  // the implementation references.
  EXPECT_FALSE(lpd->gethasinlininginfo()) << "not inlined before its references are resolved";
  ASSERT_NE(lpd->local_table, nullptr);
  EXPECT_EQ(lpd->local_table->kind, local_table);
  EXPECT_EQ(lpd->local_table->level, 2);
  EXPECT_EQ(lpd->local_table->owner_def, lpd);
  ASSERT_NE(lpd->inlining_info, nullptr);
  EXPECT_EQ(lpd->inlining_info->flags, 0x12345678u);
  // Resolves what qmuload() has left open. Until then the local symbols and the inline body may
  // not be used, so the flag reads false before this call and true after it.
  loaded->derefimpl(false);
  EXPECT_TRUE(lpd->gethasinlininginfo());
  auto* ltmp = static_cast<tlocalvarsym*>(lpd->local_table->find("TMP"));
  ASSERT_NE(ltmp, nullptr);
  auto* lsmall = static_cast<ttypesym*>(lpd->local_table->find("TSMALL"));
  ASSERT_NE(lsmall, nullptr);
  EXPECT_EQ(ltmp->vardef, lsmall->typedef_) << "a reference to the routine's own type";
  EXPECT_EQ(lsmall->typedef_->owner, lpd->local_table);
  // The name is "$result", but the key has no dollar sign and keeps its lower case.
  EXPECT_EQ(lpd->funcret_sym, lpd->local_table->find("result"));
}

TEST_F(Routines, RoutineWithoutInlineBodyStoresNoLocals) {
  tprocdef* pd = routine("Plain");
  // This variable is there to be lost: the routine is neither inline nor generic, so loading must
  // give no local table.
  pd->local_table->insert(clocalvarsym.create("L", vs_value, byte, tvaroptions{}));
  pd->alias_names.concat("plain_a");
  pd->alias_names.concat("plain_b");
  pd->calcparas();
  roundtrip();
  auto* lpd = loaded_sym<tprocsym>("PLAIN")->procdeflist.at<tprocdef>(0);
  EXPECT_EQ(lpd->local_table, nullptr);
  EXPECT_EQ(lpd->inlining_info, nullptr);
  EXPECT_EQ(lpd->funcret_sym, nullptr);
  EXPECT_EQ(lpd->alias_names.count(), 2);
  EXPECT_TRUE(lpd->has_alias_name("plain_b"));
  EXPECT_EQ(lpd->fullprocname(false), "Plain;");
}

TEST_F(Routines, GenericRoutineStoresItsLocals) {
  tprocdef* pd = routine("Gen");
  // Being generic is enough for the local table to be stored; no inline information is set here.
  pd->defoptions.include(df_generic);
  pd->local_table->insert(clocalvarsym.create("L", vs_value, byte, tvaroptions{}));
  pd->init_genericdecl();
  pd->generic_decl_tokens->write("recorded", 8);
  // The buffer already holds recorded tokens, and a second start is refused, so the eight bytes
  // must still be there after loading.
  expect_internalerror(2015061901, [&] { pd->init_genericdecl(); });
  table().register_children();
  table().buildderef();
  table().buildderefimpl();
  roundtrip();
  auto* lpd = loaded_sym<tprocsym>("GEN")->procdeflist.at<tprocdef>(0);
  ASSERT_NE(lpd->local_table, nullptr);
  loaded->derefimpl(false);
  auto* ll = static_cast<tlocalvarsym*>(lpd->local_table->find("L"));
  ASSERT_NE(ll, nullptr);
  EXPECT_EQ(ll->vardef, byte);
  ASSERT_NE(lpd->generic_decl_tokens, nullptr);
  EXPECT_EQ(lpd->generic_decl_tokens->size(), 8u);
}

TEST_F(Routines, LocalsAndInlineBodyAreOutsideTheChecksums) {
  tprocdef* pd = function("Inl", longint);
  pd->sethasinlininginfo(true);
  pd->inlining_info = std::make_unique<tinlininginfo>();
  auto* lv = clocalvarsym.create("First", vs_value, byte, tvaroptions{});
  pd->local_table->insert(lv);
  pd->calcparas();
  // Repeats the preparation before each write, because the test changes symbols and parameters
  // between the writes and the references must fit the present state.
  const auto write = [&](bool checksum_only) {
    table().register_children();
    table().buildderef();
    table().buildderefimpl();
    return write_unit(checksum_only);
  };
  // Searches the raw bytes of the file, which works because names are stored as plain text.
  const auto holds = [](const WrittenUnit& w, const std::string& text) {
    return std::search(w.bytes.begin(), w.bytes.end(), text.begin(), text.end()) != w.bytes.end();
  };
  const WrittenUnit before = write(false);
  EXPECT_TRUE(holds(before, "First")) << "the local table is written";
  // A count without a stream gives no bytes, only the sums, and these must agree with those of a
  // real write. Otherwise the two ways of producing a checksum would call the same unit changed.
  const WrittenUnit sums = write(true);
  EXPECT_EQ(sums.crc, before.crc) << "counting only leaves the locals out";
  EXPECT_EQ(sums.interface_crc, before.interface_crc);
  // The new name is one character longer, so this also shows that the size of the local entries
  // does not enter the sums.
  lv->setrealname("Second");
  pd->inlining_info->flags = 7;
  const WrittenUnit after = write(false);
  EXPECT_TRUE(holds(after, "Second"));
  EXPECT_EQ(after.crc, before.crc);
  EXPECT_EQ(after.interface_crc, before.interface_crc);
  EXPECT_EQ(after.indirect_crc, before.indirect_crc);
  pd->routine_kind = potype_procedure;
  const WrittenUnit kind = write(false);
  // A contrast to the checks above: a change outside the locals does reach the full checksum.
  EXPECT_NE(kind.crc, before.crc);
  EXPECT_EQ(kind.interface_crc, before.interface_crc) << "the kind is outside the interface checksum";
  para(pd, "A", 10, byte);
  pd->calcparas();
  EXPECT_NE(write(false).interface_crc, before.interface_crc) << "the parameters are not";
}

TEST_F(Routines, RoutineVariableRoundTrip) {
  auto* pv = named("TCallback", cprocvardef.create(3));
  para(pv, "Sender", 10, longint, vs_const);
  para(pv, "Flag", 20, boolean);
  // Inserted last but numbered 1, so it has to be the first parameter after loading, as it is
  // here.
  hidden(pv, "$parentfp", 1, byte, vo_is_parentfp);
  pv->result_def = dbl;
  pv->routine_kind = potype_function;
  pv->calling_convention = pocall_cdecl;
  pv->routine_options = {po_far, po_variable_args};
  pv->calcparas();
  roundtrip();
  auto* lpv = loaded_type<tprocvardef>("TCALLBACK");
  ASSERT_NE(lpv, nullptr);
  expect_same_def(*pv, *lpv);
  EXPECT_EQ(lpv->parast_level(), 3);
  EXPECT_EQ(lpv->result_def, dbl);
  EXPECT_EQ(lpv->routine_kind, potype_function);
  EXPECT_EQ(lpv->calling_convention, pocall_cdecl);
  EXPECT_EQ(lpv->routine_options, pv->routine_options);
  // Without po_explicitparaloc no location is stored, and the loaded type starts with none
  // computed.
  EXPECT_EQ(lpv->paraloc_sides, callnoside);
  ASSERT_EQ(lpv->params->count(), 3);
  EXPECT_EQ(lpv->params->at<tparavarsym>(0)->getrealname(), "$parentfp");
  EXPECT_EQ(lpv->max_param_count, 2);
  EXPECT_EQ(lpv->gettypename(), pv->gettypename());
  EXPECT_EQ(lpv->getmangledparaname(), pv->getmangledparaname());
  // At level 3 without po_addressonly the variable holds the code address and the frame, 8 bytes
  // each.
  EXPECT_EQ(lpv->size(), 16);
}

TEST_F(Routines, MoreThan255AliasNamesAreAnErrorWhenStored) {
  tprocdef* pd = routine("Many");
  // One more than a count in one byte can express. The names run from alias_0 to alias_255, and
  // the last one is dropped when the unit is stored.
  for (int i = 0; i < 256; ++i) pd->alias_names.concat("alias_" + std::to_string(i));
  pd->calcparas();
  const std::string error = "Too many alias names for \"Many;\", at most 255 can be stored";
  // This pass counts checksums only and must stay silent. The write in roundtrip() then reports
  // the error, and the count of 1 below shows that loading does not add another.
  write_unit(true);
  EXPECT_TRUE(texts().empty()) << "not while only the checksums are counted";
  roundtrip();
  const auto t = texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), error), 1);
  auto* lpd = loaded_sym<tprocsym>("MANY")->procdeflist.at<tprocdef>(0);
  EXPECT_EQ(lpd->alias_names.count(), 255) << "the entry stays readable";
  EXPECT_TRUE(lpd->has_alias_name("alias_254"));
}

TEST_F(Routines, ExportedRoutinesOfLoadedUnitsGoToTheDefinitionFile) {
  // Static because the hook is a plain function pointer, so the lambda can capture nothing. It
  // outlives the test and is therefore cleared before use.
  static std::vector<std::string> exported;
  exported.clear();
  const tdeffileaddexportproc saved_hook = do_deffile_addexport;
  do_deffile_addexport = [](const std::string& n) { exported.push_back(n); };
  const tsettings saved = current_settings;
  const tsystemflags saved_flags = target_info.flags;
  tprocdef* pd = routine("Shown");
  pd->routine_options.include(po_export);
  routine("Hidden");
  // The first round trip has the option on the routine but not the two settings below, so nothing
  // may be exported.
  roundtrip();
  EXPECT_TRUE(exported.empty()) << "without a module-definition file";
  current_settings.global_switches.include(gs_link_deffile);
  target_info.flags.include(tf_need_export);
  // A second module is loaded from a new write. One name in the list shows that Hidden is left out
  // and that writing does not export, only loading does.
  roundtrip();
  EXPECT_EQ(exported, std::vector<std::string>{"RT_$$_SHOWN"});
  target_info.flags = saved_flags;
  current_settings = saved;
  do_deffile_addexport = saved_hook;
}

// ---------------------------------------------------------------------------
// Damaged entries

namespace {

// Fixture with a unit that has many optional parts, so that cut or changed bytes reach as many of
// the reading steps as possible.
class DamagedRoutines : public Routines {
 protected:
  // Chosen for the parts with lengths and counts: message text, assembler name, result location,
  // aliases, local table and inline body. The result lies in memory here, while the round trip
  // above stores a register.
  WrittenUnit sample() {
    tprocdef* pd = function("Calc", longint);
    pd->routine_options = {po_explicitparaloc, po_message_string, po_has_mangledname};
    pd->messageinf_str = "calc:";
    pd->mangled_name = "calc_it";
    pd->result_location[0].add_location()->loc = LOC_REFERENCE;
    para(pd, "A", 10, byte);
    pd->local_table->insert(clocalvarsym.create("L", vs_value, byte, tvaroptions{}));
    pd->sethasinlininginfo(true);
    pd->inlining_info = std::make_unique<tinlininginfo>();
    pd->alias_names.concat("calc_alias");
    pd->calcparas();
    auto* pv = named("TProc", cprocvardef.create(1));
    para(pv, "X", 10, byte);
    table().register_children();
    table().buildderef();
    // Needed for the local table and the inline body, whose references write_unit() does not
    // build.
    table().buildderefimpl();
    return write_unit();
  }

};

}  // namespace

TEST_F(DamagedRoutines, EveryTruncationIsAFatalMessage) {
  const WrittenUnit w = sample();
  // The complete file has to load first. Without this check a sample that is unreadable to begin
  // with would pass the truncation test.
  EXPECT_TRUE(loads(w.bytes));
  expect_every_truncation_fatal(w);
}

TEST_F(DamagedRoutines, EveryChangedByteLoadsOrIsAFatalMessage) {
  const WrittenUnit w = sample();
  // A changed byte can still give a readable file, for example inside a name, so both loading and
  // a fatal message are accepted. The values take a count or length byte to both ends of its range
  // and to a small number.
  expect_changed_bytes_load_or_fail(w, {0x00, 0xFF, 0x02});
}
