// Shared set-up of the type-rule tests: a system unit being compiled,
// whose interface table create_intern_types and create_intern_symbols
// filled, so that the built-in type globals are set; helpers for the
// types a test declares besides; messages recorded with their numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/cutils.h"
#include "core/settings.h"
#include "support/messagecapture.h"
#include "symbols/roundtrip.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/psystem.h"

namespace zrk::typerulestest {

// A message as a test expects it: number and text.
struct Shown {
  int32_t nr;
  std::string text;
  bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.nr << " " << s.text; }

class SystemUnitTest : public symtest::RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    status.show_numbers = true;
    saved_settings_ = current_settings;
    saved_init_settings_ = init_settings;
    init_settings.fputype = fpu_vfp;
    unit->parsing_interface = true;
    systemunit = &table();
    if (compile_system_) {
      create_intern_types();
      create_intern_symbols();
    }
  }
  void TearDown() override {
    systemunit = nullptr;
    current_settings = saved_settings_;
    init_settings = saved_init_settings_;
    status.show_numbers = false;
    RoundTripTest::TearDown();
  }

  // The messages shown, with their numbers.
  std::vector<Shown> shown() const {
    std::vector<Shown> r;
    for (const auto& m : numbered) r.push_back({m.nr, m.text});
    return r;
  }

  // A definition made by the test, owned by the system unit's table.
  template <class D>
  D* own(D* d) {
    if (!d->owner) table().insertdef(d);
    return d;
  }
  torddef* ord(tordtype t, const Tconstexprint& lo, const Tconstexprint& hi) {
    return own(corddef.create(t, lo, hi, false));
  }
  tstringdef* shortstr(uint8_t len) { return own(cstringdef.createshort(len, false)); }
  tpointerdef* pointer_to(tdef* d) { return own(cpointerdef.create(d)); }
  // A static array low..high of element indexed by the 64-bit integer.
  tarraydef* array_of(int64_t lo, int64_t hi, tdef* element, tdef* index = nullptr) {
    tarraydef* a = own(carraydef.create(lo, hi, index ? index : s64inttype));
    a->setelementdef(element);
    // completed with array definition work: setelementdef sizes the array
    if (a->size() == 0 && hi >= lo) a->savesize = (hi - lo + 1) * element->size();
    return a;
  }
  tarraydef* open_array_of(tdef* element) {
    tarraydef* a = own(carraydef.create_openarray());
    a->setelementdef(element);
    return a;
  }
  // An enumeration of the names with the values 0, 1, ...
  tenumdef* enumeration(std::initializer_list<const char*> names) {
    tenumdef* e = own(cenumdef.create());
    int32_t v = 0;
    for (const char* n : names) e->symtable->insert(cenumsym.create(n, e, v++));
    e->setmin(0);
    e->setmax(v - 1);
    return e;
  }
  tenumdef* enum_subrange(tenumdef* base, int64_t lo, int64_t hi) {
    return own(cenumdef.create_subrange(base, lo, hi));
  }
  // A record with fields of the types, laid out one after the other.
  trecorddef* record_of(const std::string& name, std::initializer_list<tdef*> fields) {
    auto* st = new trecordsymtable(name, 0, 1);
    trecorddef* r = own(crecorddef.create(name, st));
    int i = 0;
    for (tdef* f : fields) {
      tfieldvarsym* fs = cfieldvarsym.create("F" + std::to_string(i++), vs_value, f, tvaroptions{});
      st->insert(fs);
      fs->fieldoffset = st->data_size;
      st->setdatasize(st->data_size + f->size());
    }
    return r;
  }
  // A symbol made by the test and kept in no table.
  template <class S>
  S* own_sym(S* s) {
    loose_syms_.emplace_back(s);
    return s;
  }
  // A routine of the name in the system unit's table ("$assign" for an
  // operator is found under "assign").
  tprocdef* add_routine(const std::string& name) {
    const std::string key = name[0] == '$' ? name.substr(1) : upper(name);
    auto* ps = static_cast<tsym*>(table().find(key));
    if (!ps) {
      ps = cprocsym.create(name);
      table().insert(ps, false);
    }
    tprocdef* pd = cprocdef.create(2, false);
    table().insertdef(pd);
    pd->procsym = static_cast<tprocsym*>(ps);
    static_cast<tprocsym*>(ps)->procdeflist.add(pd);
    return pd;
  }
  // Declares a user type name in the system unit's table.
  ttypesym* name_type(const std::string& name, tdef* def) {
    ttypesym* ts = ctypesym.create(name, def);
    table().insert(ts);
    return ts;
  }

  // Set before SetUp to start with an empty system unit.
  bool compile_system_ = true;
  testsupport::MessageCapture numbered{true};

 private:
  std::vector<std::unique_ptr<tsym>> loose_syms_;
  tsettings saved_settings_;
  tsettings saved_init_settings_;
};

}  // namespace zrk::typerulestest
