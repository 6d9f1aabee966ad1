/*
 * Checks names, sizes, alignments and ranges of definitions, and how a definition finds its way
 * into a symbol table and a module's list. The first tests create with false as the last argument,
 * which keeps a definition out of both, so the test holds it itself. The later ones put tables on
 * a local stack, point the global symtablestack at it and create with true, after which the
 * innermost suitable table owns the result. Ids are handed out by the current module that
 * enter_module sets up. The fixture clears the global stack pointer and the module after each
 * test.
 */
#include "symbols/symdef.h"

#include <limits>

#include "core/systems.h"
#include "symfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using SymdefTest = SymbolTest;

constexpr int64_t int64min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64max = std::numeric_limits<int64_t>::max();
// This bound does not fit a signed 64-bit value, so ranges that use it must be built from unsigned
// operands.
constexpr uint64_t qwordmax = std::numeric_limits<uint64_t>::max();

}  // namespace

TEST_F(SymdefTest, DefinitionsOfTheCompileTimeExpressions) {
  // Made as the scanner makes them: in no table, not registered, even with
  // a table stack and a module around.
  tmodule* m = enter_module();
  tstoredsymtable top("T");
  TSymtablestack stack;
  stack.push(&top);
  // The global points at a local object from here on, so it is valid only during this test;
  // TearDown sets it back to null.
  symtablestack = &stack;

  std::unique_ptr<torddef> sint(corddef.create(s64bit, int64min, int64max, false));
  // Both bounds are passed as unsigned, which is what leaves is_signed false in the stored range.
  std::unique_ptr<torddef> unsigned_def(corddef.create(u64bit, uint64_t{0}, qwordmax, false));
  std::unique_ptr<torddef> boolean(corddef.create(pasbool1, 0, 1, false));
  std::unique_ptr<tstringdef> str(cstringdef.createansi(0, false));
  // The set keeps a plain pointer to its element type. Locals are destroyed in reverse order, so
  // the set goes before sint does.
  std::unique_ptr<tsetdef> set(csetdef.create(sint.get(), 0, 255, false));
  std::unique_ptr<tfloatdef> real(cfloatdef.create(s80real, false));

  EXPECT_EQ(sint->typ, orddef);
  EXPECT_EQ(sint->ordtype, s64bit);
  EXPECT_EQ(sint->Typename(), "Int64");
  EXPECT_EQ(sint->size(), 8);
  EXPECT_TRUE(sint->low.is_signed);
  EXPECT_EQ(sint->low, Tconstexprint(int64min));
  EXPECT_EQ(sint->high, Tconstexprint(int64max));
  EXPECT_EQ(unsigned_def->Typename(), "QWord");
  EXPECT_EQ(unsigned_def->size(), 8);
  EXPECT_FALSE(unsigned_def->high.is_signed);
  EXPECT_EQ(unsigned_def->high, Tconstexprint(qwordmax));
  EXPECT_EQ(boolean->Typename(), "Boolean");
  EXPECT_EQ(boolean->size(), 1);
  EXPECT_EQ(str->typ, stringdef);
  EXPECT_EQ(str->stringtype, st_ansistring);
  EXPECT_EQ(str->encoding, 0);
  // An AnsiString has no fixed length, so len is -1, and the variable itself is one pointer of 8
  // bytes.
  EXPECT_EQ(str->len, -1);
  EXPECT_EQ(str->size(), 8);
  EXPECT_EQ(str->Typename(), "AnsiString(0)");
  EXPECT_EQ(set->typ, setdef);
  EXPECT_EQ(set->elementdef, sint.get());
  EXPECT_EQ(set->setbase, 0);
  EXPECT_EQ(set->setmax, 255);
  // One bit per possible element: 256 elements in 0..255 make 32 bytes.
  EXPECT_EQ(set->size(), 32);
  EXPECT_EQ(set->Typename(), "Set Of Int64");
  EXPECT_EQ(real->typ, floatdef);
  EXPECT_EQ(real->floattype, s80real);
  EXPECT_EQ(real->size(), 10);
  EXPECT_EQ(real->Typename(), "Extended");

  for (tdef* d : std::initializer_list<tdef*>{sint.get(), unsigned_def.get(), boolean.get(), str.get(), set.get(),
                                              real.get()}) {
    EXPECT_EQ(d->owner, nullptr);
    // The id -2 means that the definition has not been registered yet.
    EXPECT_EQ(d->defid, -2);
  }
  EXPECT_EQ(top.defs.count(), 0);
  EXPECT_EQ(m->registered_defs.count(), 0);
}

TEST_F(SymdefTest, OrdinalSizeComesFromTheKindAndPackedSizeFromTheRange) {
  struct Case {
    tordtype t;
    Tconstexprint low, high;
    int64_t size, bits;
  };
  // The byte size follows the kind even when the range does not fit it: u8bit with 0..1000 stays
  // at 1 byte but packs into 10 bits, as 1000 is below 1024. customint is the exception and takes
  // its size from the range, 3 bytes for 0..16777215. Some kinds ignore the range when packed:
  // pasbool8 takes 1 bit despite 0..255, and u64bit takes 64 despite 0..5.
  const Case cases[] = {
      {u8bit, 0, 1000, 1, 10},
      {s32bit, -1, 0, 4, 1},
      {s8bit, -128, 127, 1, 8},
      {s16bit, -129, 0, 2, 9},
      {customint, 0, 16777215, 3, 24},
      {customint, uint64_t{0}, qwordmax, 8, 64},
      {u64bit, uint64_t{0}, uint64_t{5}, 8, 64},
      {s64bit, int64min, int64max, 8, 64},
      {s64bit, -1, (int64_t{1} << 62) - 1, 8, 63},
      {s64bit, -(int64_t{1} << 62), 0, 8, 64},
      {pasbool8, 0, 255, 1, 1},
      {uchar, 0, 255, 1, 8},
      {uwidechar, 0, 65535, 2, 16},
      {uvoid, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<torddef> d(corddef.create(c.t, c.low, c.high, false));
    EXPECT_EQ(d->size(), c.size) << d->gettypename() << " " << tostr(c.low) << ".." << tostr(c.high);
    EXPECT_EQ(d->packedbitsize(), c.bits) << d->gettypename() << " " << tostr(c.low) << ".." << tostr(c.high);
  }
}

TEST_F(SymdefTest, OrdinalAndFloatTypeNames) {
  // The names stand in the order of tordtype, because the loop uses the enumerator's number as the
  // index. A new kind needs its name at the same position, or the loop runs past the end.
  const char* ordnames[] = {"untyped",   "Byte",      "Word",     "DWord",    "QWord",     "UInt128",
                            "ShortInt",  "SmallInt",  "LongInt",  "Int64",    "Int128",    "Boolean",
                            "Boolean8",  "Boolean16", "Boolean32", "Boolean64", "ByteBool", "WordBool",
                            "LongBool",  "QWordBool", "Char",     "WideChar", "Currency",  "CustomRange"};
  for (int t = 0; t < tordtype_count; ++t) {
    std::unique_ptr<torddef> d(corddef.create(static_cast<tordtype>(t), 0, 1, false));
    EXPECT_EQ(d->gettypename(), ordnames[t]);
  }
  struct F {
    tfloattype t;
    const char* name;
    int64_t size;
  };
  // The two 80-bit kinds differ in storage, 10 bytes against 12. s128real has a name but a size of
  // 0.
  const F floats[] = {{s32real, "Single", 4},    {s64real, "Double", 8},       {s80real, "Extended", 10},
                      {sc80real, "CExtended", 12}, {s64comp, "Comp", 8},       {s64currency, "Currency", 8},
                      {s128real, "Float128", 0}};
  for (const F& f : floats) {
    std::unique_ptr<tfloatdef> d(cfloatdef.create(f.t, false));
    EXPECT_EQ(d->gettypename(), f.name);
    EXPECT_EQ(d->size(), f.size) << f.name;
  }
}

TEST_F(SymdefTest, StringKinds) {
  std::unique_ptr<tstringdef> s255(cstringdef.createshort(255, false));
  // The 255 characters are preceded by a length byte, which makes 256.
  EXPECT_EQ(s255->size(), 256);
  EXPECT_EQ(s255->Typename(), "ShortString[255]");
  EXPECT_EQ(s255->encoding, 0);
  std::unique_ptr<tstringdef> longs(cstringdef.createlong(100000, false));
  EXPECT_EQ(longs->len, 100000);
  EXPECT_EQ(longs->Typename(), "LongString");
  std::unique_ptr<tstringdef> wide(cstringdef.createwide(false));
  // Wide and Unicode strings carry the same encoding, but only the Unicode kind shows it in its
  // type name.
  EXPECT_EQ(wide->encoding, 1200);
  EXPECT_EQ(wide->Typename(), "WideString");
  std::unique_ptr<tstringdef> uni(cstringdef.createunicode(false));
  EXPECT_EQ(uni->encoding, 1200);
  EXPECT_EQ(uni->len, -1);
  EXPECT_EQ(uni->Typename(), "UnicodeString(1200)");
  EXPECT_EQ(uni->size(), 8);
  EXPECT_EQ(uni->alignment(), 8);
  std::unique_ptr<tstringdef> ansi(cstringdef.createansi(65001, false));
  EXPECT_EQ(ansi->Typename(), "AnsiString(65001)");
}

TEST_F(SymdefTest, ShortStringAlignmentFollowsTheTargetAndTheMacDialect) {
  // target_info is global, so its flags are saved here and put back at the end. The EXPECT checks
  // do not leave the test, so the restoring line is reached even when one of them fails.
  const tsystemflags saved = target_info.flags;
  std::unique_ptr<tstringdef> s(cstringdef.createshort(10, false));
  target_info.flags.include(tf_requires_proper_alignment);
  EXPECT_EQ(s->alignment(), 2);
  target_info.flags.exclude(tf_requires_proper_alignment);
  EXPECT_EQ(s->alignment(), 1);
  // The flag for proper alignment is still off at this point, so the 2 comes from the dialect
  // alone.
  current_settings.modeswitches.include(m_macpas);
  EXPECT_EQ(s->alignment(), 2);
  target_info.flags = saved;
}

TEST_F(SymdefTest, SetLayoutFollowsTheSetAllocation) {
  struct Case {
    int8_t setalloc;
    int64_t low, high;
    int64_t base, size;
    int32_t align;
  };
  // With allocation 0 the base stays 0, and 0..31 takes 4 bytes while 0..32 already takes 32.
  // Otherwise the base is the low bound rounded down to a multiple of eight times the allocation,
  // and the size grows to a power of two. For allocation 2 and 20..40 the base is 16, and the 25
  // bits up to 40 take 4 bytes. Rounding goes towards minus infinity, so -3 gives -8, not 0.
  const Case cases[] = {
      {0, 0, 31, 0, 4, 4},   {0, 0, 32, 0, 32, 8},   {0, 0, 255, 0, 32, 8}, {0, 0, 256, 0, 32, 8},
      {0, 0, 300, 0, 38, 8}, {1, 8, 15, 8, 1, 1},    {1, 0, 23, 0, 4, 4},   {4, 0, 33, 0, 8, 8},
      {2, 20, 40, 16, 4, 4}, {1, -3, 4, -8, 2, 2},
  };
  // One element type serves all rows; the set's bounds come from the create call and may lie
  // outside the element's own range.
  std::unique_ptr<torddef> elem(corddef.create(u8bit, 0, 255, false));
  for (const Case& c : cases) {
    // This has to be set before the set is created, since the layout depends on it.
    current_settings.setalloc = c.setalloc;
    std::unique_ptr<tsetdef> d(csetdef.create(elem.get(), c.low, c.high, false));
    EXPECT_EQ(d->setbase, c.base) << int(c.setalloc) << ": " << c.low << ".." << c.high;
    EXPECT_EQ(d->size(), c.size) << int(c.setalloc) << ": " << c.low << ".." << c.high;
    EXPECT_EQ(d->setmax, c.high);
    EXPECT_EQ(d->alignment(), c.align) << int(c.setalloc) << ": " << c.low << ".." << c.high;
  }
  std::unique_ptr<tsetdef> empty(csetdef.create(nullptr, 0, 0, false));
  EXPECT_EQ(empty->Typename(), "Empty Set");
}

TEST_F(SymdefTest, RegisteredDefinitionGoesIntoTheInnermostOrdinaryTable) {
  tmodule* m = enter_module();
  tstoredsymtable unit("UNIT1");
  unit.kind = static_table;
  TSymtable with("");
  with.kind = with_table;
  TSymtablestack stack;
  stack.push(&unit);
  // The with table is pushed last and is therefore the innermost, but it takes no definitions, so
  // the search goes on to the unit's table.
  stack.push(&with);
  symtablestack = &stack;

  // Interface part: registered at once.
  torddef* a = corddef.create(s32bit, 0, 9, true);
  EXPECT_EQ(a->owner, &unit);
  EXPECT_EQ(a->defid, 0);
  EXPECT_EQ(m->registered_defs.count(), 1);
  // Implementation part: only put in the table.
  m->parsing_interface = false;
  torddef* b = corddef.create(s32bit, 0, 9, true);
  EXPECT_EQ(b->owner, &unit);
  EXPECT_EQ(b->defid, -2);
  b->register_def();
  EXPECT_EQ(b->defid, 1);
  // Registering again changes nothing: the id stays 1, and neither the module's list nor the table
  // gains an entry.
  b->register_def();
  EXPECT_EQ(m->registered_defs.count(), 2);
  EXPECT_EQ(unit.defs.count(), 2);
}

TEST_F(SymdefTest, RegistrationWithoutModuleOrStack) {
  // No module: put in the table, id -1 once registered.
  tstoredsymtable st("");
  TSymtablestack stack;
  stack.push(&st);
  symtablestack = &stack;
  tstringdef* s = cstringdef.createshort(5, true);
  EXPECT_EQ(s->owner, &st);
  s->register_def();
  EXPECT_EQ(s->defid, -1);
  // No stack: in no table, the caller keeps it.
  symtablestack = nullptr;
  // Although registration is asked for, no table takes the definition over, so the unique_ptr is
  // its only owner.
  std::unique_ptr<tfloatdef> f(cfloatdef.create(s64real, true));
  EXPECT_EQ(f->owner, nullptr);
}

TEST_F(SymdefTest, ReservedSlotIsKeptOnRegistration) {
  tmodule* m = enter_module();
  tstoreddef def(abstractdef, false);
  m->registered_defs.add(&def);  // slot 0 reserved for it
  // The id -3 marks a definition whose slot in the list is already reserved. Registering it then
  // gives it the index of that slot and appends no second entry.
  def.defid = -3;
  def.register_def();
  EXPECT_EQ(def.defid, 0);
  EXPECT_EQ(m->registered_defs.count(), 1);
}

TEST_F(SymdefTest, TablePlacementErrors) {
  tmodule* m = enter_module();
  TSymtable with("");
  with.kind = with_table;
  TSymtable except("");
  except.kind = except_table;
  TSymtablestack stack;
  // Neither of these two kinds of table accepts definitions, so the search runs off the end of the
  // stack and is an internal error.
  stack.push(&except);
  stack.push(&with);
  symtablestack = &stack;
  tstoreddef loose(abstractdef, false);
  expect_internalerror(200602044, [&] { loose.maybe_put_in_symtable_stack(); });

  m->interface_table = std::make_unique<tstoredsymtable>("UNIT1");
  m->interface_table->kind = global_table;
  TSymtablestack unitstack;
  unitstack.push(m->interface_table.get());
  symtablestack = &unitstack;
  // Once the interface part is over, the interface table must not grow any more, so finding it as
  // the innermost table is an error of its own. The definition is left without an owner by both
  // failed attempts.
  m->parsing_interface = false;
  expect_internalerror(2015022301, [&] { loose.maybe_put_in_symtable_stack(); });
  EXPECT_EQ(loose.owner, nullptr);
}
