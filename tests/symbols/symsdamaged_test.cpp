// Damaged entries of the routine, variable, property and constant symbols
// (the classes that read counts, lengths, kinds and tables of their own):
// a cut or changed stream loads or ends with a numbered fatal message,
// never with a crash or an internal error.
#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

class DamagedSymbols : public RoundTripTest {
 protected:
  // The global voidtype points at a definition that sample() makes, so it is cleared before the
  // base class tears down and no later test starts with a pointer left by this one.
  void TearDown() override {
    voidtype = nullptr;
    RoundTripTest::TearDown();
  }

  // Fills the unit table with routines, variables, classes and constants, then writes the unit.
  // The three tests share this stream, so an entry added here is truncated and altered without
  // further test code.
  WrittenUnit sample() {
    voidtype = corddef.create(uvoid, 0, 0, true);
    auto* byte = corddef.create(u8bit, 0, 255, true);
    table().insert(ctypesym.create("TB", byte));
    // Routines with a parameter at an explicit location.
    auto* pd = cprocdef.create(2, true);
    auto* p = cparavarsym.create("P", 10, vs_const, byte, tvaroptions{vo_has_explicit_paraloc});
    TCGParaLocation* loc = p->paraloc[0].add_location();
    loc->size = OS_8;
    loc->loc = LOC_REGISTER;
    p->paraloc[0].def = byte;
    pd->param_table->insert(p);
    auto* pd2 = cprocdef.create(2, true);
    auto* ps = cprocsym.create("Run");
    // Both definitions go under the one symbol Run, with the link set in both directions;
    // TheSampleLoads expects to find the two in procdeflist again.
    for (tprocdef* d : {pd, pd2}) {
      ps->procdeflist.add(d);
      d->procsym = ps;
    }
    table().insert(ps);
    // Variables.
    auto* sv = cstaticvarsym.create_c("S", "s_name", vs_value, byte);
    sv->varoptions.include(vo_has_section);
    sv->section = ".sect";
    table().insert(sv);
    auto* at = cabsolutevarsym.create("At", byte);
    at->abstyp = toasm;
    at->asmname = "lbl";
    table().insert(at);
    // A class with an array property and one that overrides it.
    auto* base = cobjectdef.create(odt_class, "TBase", nullptr, true);
    table().insert(ctypesym.create("TBase", base));
    auto* field = cfieldvarsym.create("F", vs_value, byte, tvaroptions{vo_has_mangledname});
    field->externalname = "f";
    base->symtable->insert(field);
    auto* prop = cpropertysym.create("Items");
    prop->propoptions = {ppo_hasparameters, ppo_indexed};
    prop->propdef = byte;
    prop->indexdef = byte;
    prop->parast.reset(new tparasymtable(nullptr, 0));
    prop->parast->insert(cparavarsym.create("I", 10, vs_value, byte, tvaroptions{}));
    prop->propaccesslist[palt_read]->addsym(sl_load, field);
    // The index is 2 to the power 33, or 8589934592, which does not fit in 32 bits: a loader that
    // kept just the low half would read 0.
    prop->propaccesslist[palt_read]->addconst(sl_vec, Tconstexprint(uint64_t{1} << 33, false), byte);
    base->symtable->insert(prop);
    auto* child = cobjectdef.create(odt_class, "TChild", base, true);
    table().insert(ctypesym.create("TChild", child));
    // No parast is assigned to the override by hand, although ppo_hasparameters is set;
    // TheSampleLoads checks that the loaded property has one all the same.
    auto* over = cpropertysym.create("Items");
    over->propoptions = {ppo_hasparameters};
    over->register_override(prop);
    over->propdef = byte;
    child->symtable->insert(over);
    // Constants of the kinds with data.
    table().insert(cconstsym.create_string("Str", conststring, "text", byte));
    pcompilerwidestring ws;
    initwidestring(ws);
    concatwidestringchar(*ws, 0x263A);
    table().insert(cconstsym.create_wstring("Wide", constwstring, std::move(ws)));
    table().insert(cconstsym.create_ptr("Set", constset, std::vector<uint8_t>(32, 0x55), byte));
    table().insert(cconstsym.create_ptr("Guid", constguid, std::vector<uint8_t>(16, 0xAA), byte));
    table().insert(cconstsym.create_ord("Ord", constord, -3, byte));
    return write_unit();
  }

};

}  // namespace

// Guards the two tests below: if the undamaged stream did not load, a fatal message after damage
// would prove nothing.
TEST_F(DamagedSymbols, TheSampleLoads) {
  const WrittenUnit w = sample();
  ASSERT_TRUE(loads(w.bytes));
  // The names were given as TChild, Items and Run, but they are looked up by their upper-case
  // keys.
  auto* lchild = loaded_type<tobjectdef>("TCHILD");
  auto* lover = static_cast<tpropertysym*>(lchild->symtable->find("ITEMS"));
  ASSERT_NE(lover, nullptr);
  EXPECT_NE(lover->parast, nullptr);
  EXPECT_EQ(loaded_sym<tprocsym>("RUN")->procdeflist.count(), 2);
}

TEST_F(DamagedSymbols, EveryTruncationIsAFatalMessage) {
  const WrittenUnit w = sample();
  expect_every_truncation_fatal(w);
}

TEST_F(DamagedSymbols, EveryChangedByteLoadsOrIsAFatalMessage) {
  const WrittenUnit w = sample();
  // Read as a one-byte count, these replacements are 0, 255, 127 and 16, so both ends of the range
  // and two values in between are tried.
  expect_changed_bytes_load_or_fail(w, {0x00, 0xFF, 0x7F, 0x10});
}
