// Round trips of symbol tables through a compiled-unit file in memory.
//
// A test fills the interface table of the writing unit (`unit`, current
// while the test builds its objects), calls roundtrip(), and compares the
// loaded table (`loaded`, of a fresh module of the same name) with what it
// wrote.  roundtrip() does what the module writer and loader do around
// tables: register and build the references, write the reference map
// (entry 19) and the reference data (entry 17), then the table; read them
// back in a new module and load the table, which resolves its references.
//
// Follow-up work on a class adds a test that creates an object with all
// its fields set, round-trips it and compares the fields (see
// symroundtrip_test.cpp), and a row of the damaged-stream tests if the
// class reads counts or lengths.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cutils.h"
#include "modules/fmodule.h"
#include "support/memstream.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symfixture.h"

namespace zrk::symtest {

// The bytes of a written table and the three checksums of the file.
struct WrittenUnit {
  std::vector<uint8_t> bytes;
  uint32_t crc = 0, interface_crc = 0, indirect_crc = 0;
  // Where the table's own entries begin (after the map and the data).
  size_t table_start = 0;
};

class RoundTripTest : public SymbolTest {
 protected:
  void SetUp() override {
    SymbolTest::SetUp();
    loaded_units = std::make_unique<TLinkedList>();
    unit = new_unit("RT");
    enter(unit);
  }

  void TearDown() override {
    symtablestack = nullptr;
    set_current_module(nullptr);
    loaded_units.reset();
    SymbolTest::TearDown();
  }

  // A new loaded unit with an empty interface table (not current).
  tmodule* new_unit(const std::string& name) {
    auto* m = new tqmumodule(nullptr, name, name + ".pas", true);
    addloadedunit(m);
    // The maps that references use: the new module's and the writer's.
    m->updatemaps();
    if (unit) unit->updatemaps();
    m->interface_table = std::make_unique<tglobalsymtable>(upper(name), m->load_index);
    return m;
  }

  // Makes m current with its interface table as the only open table.
  void enter(tmodule* m) {
    set_current_module(m);
    stack_ = std::make_unique<TSymtablestack>();
    stack_->push(m->interface_table.get());
    symtablestack = stack_.get();
  }

  tglobalsymtable& table() const { return static_cast<tglobalsymtable&>(*unit->interface_table); }

  // Registers and builds the references of the writing unit's table and
  // writes it (checksum_only: count only).
  WrittenUnit write_unit(bool checksum_only = false) {
    enter(unit);
    table().register_children();
    table().buildderef();
    testsupport::MemoryStream s;
    Tcompilerqmufile f("rt.qmu");
    f.checksum_only = checksum_only;
    f.createstream(checksum_only ? nullptr : &s);
    {
      // The reference map and data stay out of the checksums, as the
      // module writer leaves them.
      f.full_crc_on = false;
      f.putlongint(unit->ref_map_count);
      for (int32_t i = 0; i < unit->ref_map_count; ++i) f.putstring(unit->ref_map[static_cast<size_t>(i)].u->upper_name);
      f.writeentry(ibderefmap);
      std::vector<uint8_t> data(unit->ref_data->size());
      if (!data.empty()) {
        unit->ref_data->seek(0);
        unit->ref_data->read(data.data(), static_cast<uint32_t>(data.size()));
        f.putdata(data.data(), static_cast<int32_t>(data.size()));
      }
      f.writeentry(ibderefdata);
      f.full_crc_on = true;
    }
    WrittenUnit w;
    table().qmuwrite(f);
    f.header.deflistsize = static_cast<uint32_t>(unit->registered_defs.count());
    f.header.symlistsize = static_cast<uint32_t>(unit->registered_syms.count());
    f.writeheader();
    f.closefile();
    w.bytes = std::move(s.data);
    w.crc = f.crc;
    w.interface_crc = f.interface_crc;
    w.indirect_crc = f.indirect_crc;
    w.table_start = table_offset(w.bytes);
    return w;
  }

  // Loads a written unit into a new module named like the writer, which
  // becomes current; `loaded` is its table.  A damaged file ends with the
  // abort exception of a fatal message.
  void load_unit(const std::vector<uint8_t>& bytes) {
    reader = new_unit(unit->written_name);
    reader->interface_table.reset();
    enter_reader();
    testsupport::MemoryStream s(bytes);
    Tcompilerqmufile f("rt.qmu");
    ASSERT_TRUE(f.openstream(&s));
    ASSERT_EQ(f.readentry(), ibderefmap);
    const int32_t count = f.getlongint();
    ASSERT_LE(count, static_cast<int32_t>(reader->ref_map.size()));
    for (int32_t i = 0; i < count; ++i) reader->ref_map[static_cast<size_t>(i)].modulename = f.getstring();
    ASSERT_EQ(f.readentry(), ibderefdata);
    std::vector<uint8_t> data(static_cast<size_t>(f.entryleft()));
    if (!data.empty()) {
      f.getdata(data.data(), static_cast<int32_t>(data.size()));
      reader->ref_data->write(data.data(), static_cast<uint32_t>(data.size()));
    }
    auto* st = new tglobalsymtable(reader->upper_name, reader->load_index);
    reader->interface_table.reset(st);
    loaded = st;
    st->qmuload(f);
  }

  // Writes the unit and loads it back.
  void roundtrip() {
    WrittenUnit w = write_unit();
    load_unit(w.bytes);
  }

  template <class T = tsym>
  T* loaded_sym(const std::string& key) const {
    auto* s = static_cast<tsym*>(loaded->find(key));
    EXPECT_NE(s, nullptr) << key;
    return static_cast<T*>(s);
  }

  // The definition a loaded type symbol names.
  template <class T = tdef>
  T* loaded_type(const std::string& key) const {
    auto* ts = loaded_sym<ttypesym>(key);
    return ts ? static_cast<T*>(ts->typedef_) : nullptr;
  }

  // The fields every stored symbol and definition carries.
  static void expect_same_sym(const tsym& a, const tsym& b) {
    EXPECT_EQ(a.getrealname(), b.getrealname());
    EXPECT_EQ(a.typ, b.typ);
    EXPECT_EQ(a.symid, b.symid);
    EXPECT_EQ(a.fileinfo.line, b.fileinfo.line);
    EXPECT_EQ(a.fileinfo.column, b.fileinfo.column);
    EXPECT_EQ(a.fileinfo.fileindex, b.fileinfo.fileindex);
    EXPECT_EQ(a.visibility, b.visibility);
    EXPECT_EQ(a.symoptions, b.symoptions);
    EXPECT_EQ(a.deprecatedmsg, b.deprecatedmsg);
  }
  static void expect_same_def(const tdef& a, const tdef& b) {
    EXPECT_EQ(a.typ, b.typ);
    EXPECT_EQ(a.defid, b.defid);
    EXPECT_EQ(a.defoptions, b.defoptions);
    EXPECT_EQ(a.defstates, b.defstates);
    EXPECT_EQ(a.size(), b.size());
    if (a.typesym && b.typesym)
      EXPECT_EQ(a.typesym->getrealname(), b.typesym->getrealname());
    else
      EXPECT_EQ(a.typesym == nullptr, b.typesym == nullptr);
  }

  tmodule* unit = nullptr;
  tmodule* reader = nullptr;
  tglobalsymtable* loaded = nullptr;

 private:
  void enter_reader() {
    set_current_module(reader);
    stack_ = std::make_unique<TSymtablestack>();
    symtablestack = stack_.get();
  }

  // The offset of the first entry after the map and the data.
  static size_t table_offset(const std::vector<uint8_t>& bytes) {
    size_t pos = sizeof(tqmuheader);
    for (int i = 0; i < 2 && pos + 6 <= bytes.size(); ++i) {
      int32_t size;
      std::memcpy(&size, bytes.data() + pos, 4);
      pos += 6 + static_cast<size_t>(size);
    }
    return pos;
  }

  std::unique_ptr<TSymtablestack> stack_;
};

}  // namespace zrk::symtest
