// Set-up of the lookup tests: two units, OTHER (loaded, not current) and
// MAIN (being compiled), each with its interface and implementation
// table, on a definition-aware table stack with a scanner reading (so that
// uses are counted), and builders for classes, records, helpers, members
// and routines placed in those tables.
#pragma once

#include <memory>
#include <string>

#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/systems.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symfixture.h"

namespace zrk::symtest {

class LookupFixture : public SymbolTest {
 protected:
  void SetUp() override {
    SymbolTest::SetUp();
    scanner_ = std::make_unique<tscannerfile>("lookup", true);
    loaded_units = std::make_unique<TLinkedList>();
    other = new_unit("Other");
    main = new_unit("Main");
    for (tmodule* m : {other, main}) m->updatemaps();
    enter(main);
    symtablestack = &stack_;
    saved_target_flags_ = target_info.flags;
    saved_settings_ = current_settings;
  }

  void TearDown() override {
    target_info.flags = saved_target_flags_;
    current_settings = saved_settings_;
    current_structdef = nullptr;
    current_specializedef = nullptr;
    current_procinfo = nullptr;
    systemunit = nullptr;
    stack_.clear();
    symtablestack = nullptr;
    set_current_module(nullptr);
    loaded_units.reset();
    current_scanner = nullptr;
    scanner_.reset();
    SymbolTest::TearDown();
  }

  // A loaded unit with an interface and an implementation table.
  static tmodule* new_unit(const std::string& name) {
    auto* m = new tqmumodule(nullptr, name, name + ".pas", true);
    addloadedunit(m);
    m->interface_table = std::make_unique<tglobalsymtable>(upper(name), m->load_index);
    m->implementation_table = std::make_unique<tstaticsymtable>(upper(name), m->load_index);
    return m;
  }

  static TSymtable& intf(tmodule* m) { return *m->interface_table; }
  static TSymtable& impl(tmodule* m) { return *m->implementation_table; }

  // Makes m the module being compiled, its source being read.
  void enter(tmodule* m) {
    set_current_module(m);
    current_scanner = scanner_.get();
  }

  // Runs make with m as the current module (tables made meanwhile carry
  // its id), then makes MAIN current again.
  template <class F>
  auto made_in(tmodule* m, F make) {
    enter(m);
    auto result = make();
    enter(main);
    return result;
  }

  // The stack as a used unit's interface, then the module's own tables.
  void open_unit_scopes() {
    stack_.push(&intf(other));
    stack_.push(&intf(main));
    stack_.push(&impl(main));
  }

  // A type named n for def in owner (the first name of def names it).
  static ttypesym* name_type(TSymtable& owner, const std::string& n, tdef* def) {
    owner.insertdef(def);
    auto* ts = ctypesym.create(n, def);
    owner.insert(ts);
    return ts;
  }

  static tobjectdef* make_class(TSymtable& owner, const std::string& n, tobjectdef* parent = nullptr,
                                tobjecttyp ot = odt_class) {
    auto* def = cobjectdef.create(ot, n, parent, false);
    name_type(owner, n, def);
    return def;
  }

  // Runs make while no table is open, so that a definition that registers
  // itself is put in no table.
  template <class F>
  static auto unplaced(F make) {
    TSymtablestack* open = symtablestack;
    symtablestack = nullptr;
    auto* def = make();
    symtablestack = open;
    return def;
  }

  static trecorddef* make_record(TSymtable& owner, const std::string& n) {
    auto* def = unplaced([&] { return crecorddef.create(n, new trecordsymtable(n, 0, 1)); });
    name_type(owner, n, def);
    return def;
  }

  // A helper for extended; its table is marked as holding helpers.
  static tobjectdef* make_helper(TSymtable& owner, const std::string& n, tdef* extended,
                                 tobjectdef* parent = nullptr) {
    tobjectdef* helper = make_class(owner, n, parent, odt_helper);
    helper->extended_def = extended;
    owner.includeoption(opt_has_helpers);
    return helper;
  }

  static tfieldvarsym* add_field(tabstractrecorddef* def, const std::string& n, tvisibility vis = vis_public) {
    auto* f = cfieldvarsym.create(n, vs_value, nullptr, {});
    f->visibility = vis;
    def->symtable->insert(f, false);
    return f;
  }

  static tconstsym* add_const(TSymtable& st, const std::string& n) {
    auto* c = cconstsym.create_ord(n, constord, Tconstexprint(int64_t{1}), nullptr);
    st.insert(c, false);
    return c;
  }

  // A routine definition of owner under the routine symbol n (made when
  // missing).
  static tprocdef* add_routine(TSymtable& owner, const std::string& n, tvisibility vis = vis_public) {
    auto* ps = static_cast<tsym*>(owner.find(symbol_key(n)));
    if (!ps || ps->typ != procsym) {
      ps = cprocsym.create(n);
      owner.insert(ps, false);
    }
    auto* pd = cprocdef.create(2, false);
    owner.insertdef(pd);
    pd->visibility = vis;
    pd->procsym = static_cast<tprocsym*>(ps);
    static_cast<tprocsym*>(ps)->procdeflist.add(pd);
    if (auto* rd = dynamic_cast<tabstractrecorddef*>(static_cast<tdef*>(owner.owner_def))) pd->struct_ = rd;
    return pd;
  }

  static tprocdef* add_method(tabstractrecorddef* def, const std::string& n, tvisibility vis = vis_public) {
    return add_routine(*def->symtable, n, vis);
  }

  // The symbol found by the general search, or none.
  static tsym* lookup(const std::string& key, TSymtable** where = nullptr) {
    tsym* sym;
    TSymtable* st;
    const bool hit = searchsym(key, sym, st);
    EXPECT_EQ(hit, sym != nullptr);
    EXPECT_EQ(sym == nullptr, st == nullptr);
    if (where) *where = st;
    return sym;
  }

  tdefawaresymtablestack stack_;
  tmodule* other = nullptr;
  tmodule* main = nullptr;

 private:
  std::unique_ptr<tscannerfile> scanner_;
  tsystemflags saved_target_flags_;
  tsettings saved_settings_;
};

}  // namespace zrk::symtest
