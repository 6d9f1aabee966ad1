// A unit's two tables written to a compiled-unit file as the module writer
// writes them: the interface table inside the checksums, the
// implementation table after the interface with the checksums off.  Which
// of the three checksums a change reaches, the tables read back, and
// damaged streams over both tables.
#include <algorithm>
#include <functional>

#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Holds one unit to write and, after a load, a second module to compare it with. A case fills
// table() and impl(), calls build_references, then write_tables, and may pass the bytes to
// load_tables. The written side stays reachable through unit, the loaded side through reader,
// loaded and loaded_impl.
class UnitTables : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    add_implementation();
  }

  void add_implementation() {
    unit->implementation_table = std::make_unique<tstaticsymtable>(unit->upper_name, unit->load_index);
  }

  // The cast is unchecked; it holds because add_implementation puts a tstaticsymtable there, and
  // it needs that call to have happened.
  tstaticsymtable& impl() const { return static_cast<tstaticsymtable&>(*unit->implementation_table); }

  // Creates objects as the implementation part does: new definitions go to
  // the implementation table and are registered only when referenced.
  void in_implementation(const std::function<void()>& make) {
    unit->parsing_interface = false;
    // The implementation table is pushed last, so it is on top while make runs, with the interface
    // table beneath it. The stack lives for this call alone, hence the global pointer is put back
    // before returning.
    TSymtablestack s;
    s.push(unit->interface_table.get());
    s.push(unit->implementation_table.get());
    TSymtablestack* saved = symtablestack;
    symtablestack = &s;
    make();
    symtablestack = saved;
    unit->parsing_interface = true;
  }

  // A fresh unit of the same name (to be filled and written again).
  void next_unit() {
    // The counter gives each module a distinct creation name (RT1, then RT2), and setmodulename
    // then gives them all the name RT. Without the common name, two units with equal contents
    // could differ in their bytes, and the "nothing" case compares exactly those.
    unit = new_unit("RT" + tostr(++units_made_));
    unit->setmodulename("RT");
    unit->interface_table = std::make_unique<tglobalsymtable>("RT", unit->load_index);
    add_implementation();
    enter(unit);
  }

  // The references of both tables, built once as the interface checksum
  // pass and the writer build them: the interface part first (it enters
  // the checksums), then the implementation part.
  void build_references() {
    enter(unit);
    table().register_children();
    table().buildderef();
    // The size has to be taken between the two passes: what buildderef appended lies below it and
    // belongs to the interface, what buildderefimpl and the implementation table append lies above
    // it. Taken later, it would pull implementation references into the checksums.
    unit->ref_data_interface_size = static_cast<int32_t>(unit->ref_data->size());
    table().buildderefimpl();
    // The implementation's members, as if something stored referred to them.
    impl().register_children();
    // This pass covers registered members, so register_children has to come first;
    // OnlyReferencedImplementationMembersAreWritten leaves that call out on purpose.
    impl().buildderef_registered();
  }

  // Writes the reference map, the reference data, the interface table and
  // the implementation table with the module writer's checksum switches.
  WrittenUnit write_tables(bool checksum_only = false) {
    enter(unit);
    testsupport::MemoryStream s;
    Tcompilerqmufile f("rt.qmu");
    f.checksum_only = checksum_only;
    // In checksum-only mode there is no stream behind the file, so s stays empty while the
    // checksums are still computed.
    f.createstream(checksum_only ? nullptr : &s);
    f.full_crc_on = false;
    f.putlongint(unit->ref_map_count);
    for (int32_t i = 0; i < unit->ref_map_count; ++i) f.putstring(unit->ref_map[static_cast<size_t>(i)].u->upper_name);
    f.writeentry(ibderefmap);
    f.full_crc_on = true;
    std::vector<uint8_t> data(unit->ref_data->size());
    if (!data.empty()) {
      // Building the references left the stream position behind the last write, so it is rewound
      // before the whole content is copied out.
      unit->ref_data->seek(0);
      unit->ref_data->read(data.data(), static_cast<uint32_t>(data.size()));
    }
    const auto intfsize = static_cast<size_t>(unit->ref_data_interface_size);
    // One entry holds both parts, but the checksum switch changes in the middle. With 100 bytes of
    // data and an interface size of 40, bytes 0 to 39 enter the checksums and the other 60 are
    // written without entering them.
    f.putdata(data.data(), static_cast<int32_t>(intfsize));
    f.full_crc_on = false;
    f.putdata(data.data() + intfsize, static_cast<int32_t>(data.size() - intfsize));
    f.full_crc_on = true;
    f.writeentry(ibderefdata);
    f.writeentry(ibendinterface);
    table().qmuwrite(f);
    // Nothing after the interface table enters a checksum.
    f.full_crc_on = false;
    f.writeentry(ibendimplementation);
    impl().qmuwrite(f);
    // The header is written after the tables, once the counts and the checksums are final.
    f.header.deflistsize = static_cast<uint32_t>(unit->registered_defs.count());
    f.header.symlistsize = static_cast<uint32_t>(unit->registered_syms.count());
    f.writeheader();
    f.closefile();
    WrittenUnit w;
    w.bytes = std::move(s.data);
    w.crc = f.crc;
    w.interface_crc = f.interface_crc;
    w.indirect_crc = f.indirect_crc;
    // For a checksum-only write the bytes are empty and this is just the header's size, so
    // table_start is of use only with a stored file.
    w.table_start = table_offset(w.bytes);
    return w;
  }

  // Reads the tables back into a new module of the unit's name, which
  // becomes current; a damaged file ends with the abort of a fatal message.
  void load_tables(const std::vector<uint8_t>& bytes) {
    reader = new_unit(unit->written_name);
    // The module starts the load without an interface table; its new one is made after the
    // ibendinterface marker has been read.
    reader->interface_table.reset();
    set_current_module(reader);
    // The stack is a member because symtablestack goes on pointing to it after this function
    // returns.
    reader_stack_ = std::make_unique<TSymtablestack>();
    symtablestack = reader_stack_.get();
    testsupport::MemoryStream s(bytes);
    Tcompilerqmufile f("rt.qmu");
    ASSERT_TRUE(f.openstream(&s));
    ASSERT_EQ(f.readentry(), ibderefmap);
    const int32_t count = f.getlongint();
    // The bound is checked before the loop, since count comes from the file and indexes ref_map
    // directly.
    ASSERT_LE(count, static_cast<int32_t>(reader->ref_map.size()));
    for (int32_t i = 0; i < count; ++i) reader->ref_map[static_cast<size_t>(i)].modulename = f.getstring();
    ASSERT_EQ(f.readentry(), ibderefdata);
    std::vector<uint8_t> data(static_cast<size_t>(f.entryleft()));
    if (!data.empty()) {
      f.getdata(data.data(), static_cast<int32_t>(data.size()));
      reader->ref_data->write(data.data(), static_cast<uint32_t>(data.size()));
    }
    expect_marker(f, ibendinterface);
    auto* intf = new tglobalsymtable(reader->upper_name, reader->load_index);
    // The module takes ownership before qmuload runs, because a damaged stream leaves qmuload by
    // an exception. loaded and loaded_impl are plain observers of tables the reader owns.
    reader->interface_table.reset(intf);
    loaded = intf;
    intf->qmuload(f);
    expect_marker(f, ibendimplementation);
    // The implementation comes second because its references can lead into the interface table, as
    // with a variable of an interface type.
    auto* st = new tstaticsymtable(reader->upper_name, reader->load_index);
    reader->implementation_table.reset(st);
    loaded_impl = st;
    st->qmuload(f);
  }

  // Null until a load has got past both markers, so a case checks it before use.
  tstaticsymtable* loaded_impl = nullptr;

 private:
  // The module loader's check of the entries between the parts.
  static void expect_marker(Tcompilerqmufile& f, uint8_t nr) {
    // The entry is read first, so an error raised by this very read is seen by the second test.
    if (f.readentry() != nr || f.error) qmu_damaged();
  }

  // The offset of the first entry after the reference map and data.
  static size_t table_offset(const std::vector<uint8_t>& bytes) {
    // An entry is a 4-byte size, 2 more header bytes and then the body. Bodies of 10 and 20 bytes
    // therefore put the result at the header size + 16 + 26. The entry found there is the
    // ibendinterface marker, so the damage cases reach the markers as well as the tables. The size
    // is copied with memcpy because pos need not be aligned.
    size_t pos = sizeof(tqmuheader);
    for (int i = 0; i < 2 && pos + 6 <= bytes.size(); ++i) {
      int32_t size;
      std::memcpy(&size, bytes.data() + pos, 4);
      pos += 6 + static_cast<size_t>(size);
    }
    return pos;
  }

  int units_made_ = 0;
  std::unique_ptr<TSymtablestack> reader_stack_;
};

// Gives def a type symbol in st and returns it with its own class, so the caller can go on to fill
// its symtable.
template <class D>
D* named_in(TSymtable& st, const std::string& n, D* def) {
  st.insert(ctypesym.create(n, def));
  return def;
}

// Links the routine and its symbol in both directions, through procdeflist and procsym, before the
// symbol enters the table.
tprocdef* routine_in(TSymtable& st, const std::string& n) {
  auto* pd = cprocdef.create(2, true);
  auto* ps = cprocsym.create(n);
  ps->procdeflist.add(pd);
  pd->procsym = ps;
  st.insert(ps);
  return pd;
}

// The key is the upper-case form of the name: a symbol created as "Helper" is found as "HELPER". T
// must be the symbol's real class, as the cast is not checked. A missing symbol is reported and
// returned as null, and the case goes on.
template <class T = tsym>
T* sym_in(TSymtable& st, const std::string& key) {
  auto* s = static_cast<T*>(static_cast<tsym*>(st.find(key)));
  EXPECT_NE(s, nullptr) << key;
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checksums

namespace {

// The unit every checksum case starts from.
void build_unit(tglobalsymtable& intf, tstaticsymtable& impl, const std::function<void(const std::function<void()>&)>& in_impl) {
  // Runs once for the unit before the change and once for the one after it, so it has to produce
  // the same contents each time. The implementation part is made through in_impl, because a free
  // function cannot reach the fixture's protected in_implementation.
  auto* byte = named_in(intf, "TB", corddef.create(u8bit, 0, 255, true));
  auto* obj = named_in(intf, "TObj", cobjectdef.create(odt_object, "TObj", nullptr, true));
  obj->symtable->insert(cfieldvarsym.create("F", vs_value, byte, tvaroptions{}));
  intf.insert(cstaticvarsym.create("V", vs_value, byte, tvaroptions{}));
  auto* old = cstaticvarsym.create("D", vs_value, byte, tvaroptions{});
  old->symoptions = {sp_hint_deprecated, sp_has_deprecated_msg};
  old->deprecatedmsg = "old";
  intf.insert(old);
  routine_in(intf, "Run");
  in_impl([&] {
    auto* word = named_in(impl, "TW", corddef.create(u16bit, 0, 65535, true));
    impl.insert(cstaticvarsym.create("W", vs_value, word, tvaroptions{}));
    auto* hidden = named_in(impl, "THidden", cobjectdef.create(odt_object, "THidden", nullptr, true));
    hidden->symtable->insert(cfieldvarsym.create("G", vs_value, word, tvaroptions{}));
    routine_in(impl, "Helper");
  });
}

// One row of the checksum cases. The change is a plain function pointer, so a row's lambda cannot
// capture and finds its symbols by name in the two tables. In the rows below the flags nest: a
// change of the indirect checksum also changes the interface checksum, and that one also the full
// checksum.
struct UnitChange {
  const char* what;
  void (*change)(tglobalsymtable& intf, tstaticsymtable& impl);
  bool full, intf, ind;  // which checksums change
};

// GoogleTest finds this by argument-dependent lookup and names the row by its text in failure
// output, instead of dumping the struct's bytes.
void PrintTo(const UnitChange& c, std::ostream* os) { *os << c.what; }

tobjectdef* object_named(TSymtable& st, const std::string& key) {
  return static_cast<tobjectdef*>(sym_in<ttypesym>(st, key)->typedef_);
}

// Takes the first definition, which is the one routine_in added.
tprocdef* routine_named(TSymtable& st, const std::string& key) {
  return sym_in<tprocsym>(st, key)->procdeflist.at<tprocdef>(0);
}

// The text in the first member is more than a label: the test compares it with "nothing" to decide
// whether the bytes must differ, so that row's wording has to stay as it is.
const UnitChange unit_changes[] = {
    {"nothing", [](tglobalsymtable&, tstaticsymtable&) {}, false, false, false},
    // The implementation is outside all checksums.
    {"an implementation variable's type",
     [](tglobalsymtable& i, tstaticsymtable& s) {
       // W moves from the implementation's TW to the interface's TB. The new reference still
       // leaves the checksums alone, because it is recorded after the interface part of the
       // reference data was measured.
       sym_in<tstaticvarsym>(s, "W")->vardef = sym_in<ttypesym>(i, "TB")->typedef_;
     },
     false, false, false},
    {"an implementation variable's kind of passing",
     [](tglobalsymtable&, tstaticsymtable& s) { sym_in<tstaticvarsym>(s, "W")->varspez = vs_const; }, false, false,
     false},
    {"a field of an implementation object",
     [](tglobalsymtable&, tstaticsymtable& s) {
       static_cast<tfieldvarsym*>(object_named(s, "THIDDEN")->symtable->find("G"))->fieldoffset = 4;
     },
     false, false, false},
    {"an implementation routine's calling convention",
     [](tglobalsymtable&, tstaticsymtable& s) { routine_named(s, "HELPER")->calling_convention = pocall_cdecl; },
     false, false, false},
    {"a symbol more in the implementation",
     [](tglobalsymtable& i, tstaticsymtable& s) {
       s.insert(cstaticvarsym.create("Extra", vs_value, sym_in<ttypesym>(i, "TB")->typedef_, tvaroptions{}));
     },
     false, false, false},
    // Data of the interface switched out of the interface checksum.
    {"a symbol option in the interface",
     [](tglobalsymtable& i, tstaticsymtable&) { sym_in(i, "V")->symoptions.include(sp_hint_platform); }, true, false,
     false},
    {"a deprecation message", [](tglobalsymtable& i, tstaticsymtable&) { sym_in(i, "D")->deprecatedmsg = "older"; },
     true, false, false},
    {"an interface routine's calling convention",
     [](tglobalsymtable& i, tstaticsymtable&) { routine_named(i, "RUN")->calling_convention = pocall_cdecl; }, true,
     false, false},
    {"an interface routine's options",
     [](tglobalsymtable& i, tstaticsymtable&) { routine_named(i, "RUN")->routine_options.include(po_overload); },
     true, false, false},
    {"an interface routine's kind",
     [](tglobalsymtable& i, tstaticsymtable&) { routine_named(i, "RUN")->routine_kind = potype_function; }, true,
     false, false},
    // What users compile against.
    {"an interface variable's kind of passing",
     [](tglobalsymtable& i, tstaticsymtable&) { sym_in<tstaticvarsym>(i, "V")->varspez = vs_const; }, true, true,
     false},
    {"an interface variable's visibility",
     [](tglobalsymtable& i, tstaticsymtable&) { sym_in(i, "V")->visibility = vis_private; }, true, true, false},
    {"an interface type's range",
     [](tglobalsymtable& i, tstaticsymtable&) {
       // The upper bound drops from 255 to 127. No object's layout is involved, so the indirect
       // checksum stays.
       static_cast<torddef*>(sym_in<ttypesym>(i, "TB")->typedef_)->high = 127;
     },
     true, true, false},
    // The layout of objects.
    {"a field offset of an interface object",
     [](tglobalsymtable& i, tstaticsymtable&) {
       static_cast<tfieldvarsym*>(object_named(i, "TOBJ")->symtable->find("F"))->fieldoffset = 8;
     },
     true, true, true},
    {"a field more in an interface object",
     [](tglobalsymtable& i, tstaticsymtable&) {
       auto* obj = object_named(i, "TOBJ");
       obj->symtable->insert(cfieldvarsym.create("F2", vs_value, sym_in<ttypesym>(i, "TB")->typedef_, tvaroptions{}));
     },
     true, true, true},
};

}  // namespace

class UnitChecksums : public UnitTables, public ::testing::WithParamInterface<UnitChange> {};

// Writes the same unit twice, the second time with one change, and compares the three checksums
// one by one. Both units are built from scratch, so nothing carries over from the first write.
TEST_P(UnitChecksums, ReachExactlyTheChecksumsThatCoverTheChange) {
  const UnitChange& c = GetParam();
  auto in_impl = [this](const std::function<void()>& make) { in_implementation(make); };
  build_unit(table(), impl(), in_impl);
  build_references();
  const WrittenUnit before = write_tables();

  next_unit();
  build_unit(table(), impl(), in_impl);
  // The change has to precede build_references: a symbol it adds, such as Extra or F2, is
  // registered and gets its references there.
  in_implementation([&] { c.change(table(), impl()); });
  build_references();
  const WrittenUnit after = write_tables();
  const WrittenUnit counted = write_tables(true);

  // Comparing the two truth values tests both directions: a checksum that should change must, and
  // one that should not must stay equal.
  EXPECT_EQ(before.crc != after.crc, c.full) << c.what;
  EXPECT_EQ(before.interface_crc != after.interface_crc, c.intf) << c.what;
  EXPECT_EQ(before.indirect_crc != after.indirect_crc, c.ind) << c.what;
  // Shows that the change did reach the file, so an unchanged checksum means the data was left out
  // of it and not that the change was lost.
  EXPECT_EQ(before.bytes != after.bytes, std::string(c.what) != "nothing") << c.what << ": the file holds the change";
  EXPECT_EQ(after.crc, counted.crc) << "checksum-only mode";
  EXPECT_EQ(after.interface_crc, counted.interface_crc);
  EXPECT_EQ(after.indirect_crc, counted.indirect_crc);
  EXPECT_TRUE(counted.bytes.empty()) << "checksum-only mode writes nothing";
}

// Cases are named by their index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Changes, UnitChecksums, ::testing::ValuesIn(unit_changes),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(UnitTables, AnEmptyUnitHasChecksumsOfItsMarkersOnly) {
  build_references();
  const WrittenUnit w = write_tables();
  EXPECT_NE(w.crc, 0u) << "the table markers' bodies count";
  // An empty interface has no symbol options or routine data, the things that enter the full
  // checksum alone, so the two agree.
  EXPECT_EQ(w.crc, w.interface_crc);
  EXPECT_EQ(w.indirect_crc, 0u) << "no object, no indirect checksum";
}

TEST_F(UnitTables, BothTablesReadBackWithTheirReferences) {
  build_unit(table(), impl(), [this](const std::function<void()>& make) { in_implementation(make); });
  build_references();
  const WrittenUnit w = write_tables();
  load_tables(w.bytes);
  ASSERT_NE(loaded_impl, nullptr);
  EXPECT_EQ(loaded->symbols.count(), table().symbols.count());
  // The counts can match because build_references registered every implementation member,
  // referenced or not.
  EXPECT_EQ(loaded_impl->symbols.count(), impl().symbols.count());
  auto* v = sym_in<tstaticvarsym>(*loaded, "V");
  auto* w_var = sym_in<tstaticvarsym>(*loaded_impl, "W");
  EXPECT_EQ(v->vardef, sym_in<ttypesym>(*loaded, "TB")->typedef_);
  EXPECT_EQ(w_var->vardef, sym_in<ttypesym>(*loaded_impl, "TW")->typedef_);
  // The type must come from the implementation table itself, not from the interface table loaded
  // before it.
  EXPECT_EQ(w_var->vardef->owner, loaded_impl);
  EXPECT_EQ(sym_in(*loaded, "D")->deprecatedmsg, std::optional<std::string>("old"));
  auto* hidden = static_cast<tobjectdef*>(sym_in<ttypesym>(*loaded_impl, "THIDDEN")->typedef_);
  auto* g = static_cast<tfieldvarsym*>(static_cast<tsym*>(hidden->symtable->find("G")));
  ASSERT_NE(g, nullptr);
  // Both references to TW resolve to one definition object, so comparing pointers is enough.
  EXPECT_EQ(g->vardef, w_var->vardef);
  EXPECT_EQ(routine_named(*loaded_impl, "HELPER")->procsym, sym_in(*loaded_impl, "HELPER"));
}

TEST_F(UnitTables, AnImplementationVariableOfAnInterfaceTypeRefersToTheLoadedInterface) {
  auto* byte = named_in(table(), "TB", corddef.create(u8bit, 0, 255, true));
  in_implementation([&] { impl().insert(cstaticvarsym.create("W", vs_value, byte, tvaroptions{})); });
  build_references();
  load_tables(write_tables().bytes);
  EXPECT_EQ(sym_in<tstaticvarsym>(*loaded_impl, "W")->vardef, sym_in<ttypesym>(*loaded, "TB")->typedef_);
}

TEST_F(UnitTables, OnlyReferencedImplementationMembersAreWritten) {
  auto* byte = named_in(table(), "TB", corddef.create(u8bit, 0, 255, true));
  in_implementation([&] {
    impl().insert(cstaticvarsym.create("Used", vs_value, byte, tvaroptions{}));
    impl().insert(cstaticvarsym.create("Unused", vs_value, byte, tvaroptions{}));
  });
  // Repeats the interface half of build_references by hand. Calling build_references itself would
  // register all implementation members, Unused among them.
  enter(unit);
  table().register_children();
  table().buildderef();
  unit->ref_data_interface_size = static_cast<int32_t>(unit->ref_data->size());
  // Something stored refers to Used only.
  tderef ref;
  // Building a reference registers its target; that side effect is the point, and ref itself is
  // not stored. It has to come before buildderef_registered, which would otherwise find no
  // registered member.
  ref.build(static_cast<tsym*>(impl().find("USED")));
  impl().buildderef_registered();
  load_tables(write_tables().bytes);
  EXPECT_NE(loaded_impl->find("USED"), nullptr);
  EXPECT_EQ(loaded_impl->find("UNUSED"), nullptr);
}

// ---------------------------------------------------------------------------
// Damaged streams over both tables

namespace {

// Feeds altered copies of one sample file to the loader. Every load must either succeed or end in
// a fatal message with one of the known texts; an internal error or a crash is a failure.
class DamagedUnitTables : public UnitTables {
 protected:
  // Both tables with a little of everything that reads counts and lengths.
  WrittenUnit sample() {
    auto* byte = named_in(table(), "TB", corddef.create(u8bit, 0, 255, true));
    auto* e = named_in(table(), "TE", cenumdef.create());
    e->symtable->insert(cenumsym.create("One", e, 1));
    auto* obj = named_in(table(), "TObj", cobjectdef.create(odt_class, "TObj", nullptr, true));
    obj->symtable->insert(cfieldvarsym.create("F", vs_value, byte, tvaroptions{}));
    tprocdef* run = routine_in(table(), "Run");
    run->param_table->insert(cparavarsym.create("P", 10, vs_value, byte, tvaroptions{}));
    auto* old = cstaticvarsym.create("D", vs_value, byte, tvaroptions{});
    old->symoptions = {sp_hint_deprecated, sp_has_deprecated_msg};
    old->deprecatedmsg = "use something else";
    table().insert(old);
    in_implementation([&] {
      auto* rec = named_in(impl(), "TR", crecorddef.create("TR", new trecordsymtable("TR", 0, 1)));
      rec->symtable->insert(cfieldvarsym.create("A", vs_value, byte, tvaroptions{}));
      // The generic's token buffer adds a block of raw bytes, here 6, next to the counts and
      // strings of the other members.
      rec->defoptions.include(df_generic);
      rec->initgeneric();
      rec->generictokenbuf->write("tokens", 6);
      named_in(impl(), "TS", cstringdef.createshort(20, true));
      // The enum belongs to the interface, so damage can also hit a reference that crosses from
      // one table to the other.
      impl().insert(cstaticvarsym.create("W", vs_value, e, tvaroptions{}));
      tprocdef* helper = routine_in(impl(), "Helper");
      helper->param_table->insert(cparavarsym.create("Q", 10, vs_var, rec, tvaroptions{}));
      auto path = std::make_unique<tpropaccesslist>();
      // sym_in looks W up, so W has to be in the table before the path is built.
      path->addsym(sl_load, sym_in(impl(), "W"));
      impl().insert(cabsolutevarsym.create_ref("A", byte, std::move(path)));
    });
    build_references();
    return write_tables();
  }

  // True when the bytes loaded, false when a fatal message ended the load.
  bool loads(const std::vector<uint8_t>& bytes) {
    // Cleared for each load, so that captured.back() in the callers is the message of this load
    // and not of an earlier one.
    captured.clear();
    internal_errors.clear();
    try {
      load_tables(bytes);
    } catch (const ECompilerAbort&) {
      EXPECT_TRUE(internal_errors.empty()) << "damage is a numbered message, not an internal error";
      EXPECT_FALSE(captured.empty());
      return false;
    }
    return true;
  }

  // The second text goes on with a part that varies, so only its beginning is compared.
  static bool is_damage_message(const std::string& text) {
    return text == "Error reading QMU-File" || text.rfind("Invalid QMU-File entry: ", 0) == 0;
  }
};

}  // namespace

// Guards the truncation case below, which expects every load to fail and would also pass with a
// sample that never loaded.
TEST_F(DamagedUnitTables, TheSampleLoads) {
  const WrittenUnit w = sample();
  ASSERT_TRUE(loads(w.bytes));
  EXPECT_NE(loaded_impl->find("HELPER"), nullptr);
  EXPECT_NE(loaded_impl->find("A"), nullptr);
}

TEST_F(DamagedUnitTables, EveryTruncationIsAFatalMessage) {
  const WrittenUnit w = sample();
  // Up to the file's end entry, which the tables do not read.
  for (size_t len = w.table_start; len < w.bytes.size() - 6; ++len) {
    std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + static_cast<long>(len));
    EXPECT_FALSE(loads(cut)) << "cut at " << len;
    // captured may be empty if the cut loaded after all, and back() on an empty vector is
    // undefined.
    const std::string last = captured.empty() ? "" : captured.back().text;
    EXPECT_TRUE(is_damage_message(last)) << "cut at " << len << ": " << last;
  }
}

// Some changed bytes still form a valid file, such as another value in a range, so a successful
// load is accepted and just the failures are checked for their text.
TEST_F(DamagedUnitTables, EveryChangedByteLoadsOrIsAFatalMessage) {
  const WrittenUnit w = sample();
  for (size_t pos = w.table_start; pos < w.bytes.size(); ++pos)
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x01}}) {
      std::vector<uint8_t> bad = w.bytes;
      // Writing the value already there would test the undamaged sample again.
      if (bad[pos] == value) continue;
      bad[pos] = value;
      if (!loads(bad)) {
        EXPECT_TRUE(is_damage_message(captured.back().text)) << "at " << pos;
      }
    }
}

TEST_F(DamagedUnitTables, AHugeCountOrLengthAnywhereAllocatesNothingBeyondTheFile) {
  // The largest 32-bit count at every offset: a reader that trusted it
  // would allocate gigabytes or read far past the entry.
  const WrittenUnit w = sample();
  for (size_t pos = w.table_start; pos + 4 <= w.bytes.size() - 6; ++pos) {
    std::vector<uint8_t> bad = w.bytes;
    // Read as little-endian, these bytes are 0x7FFFFFFF, or 2147483647. The offset moves by one
    // byte at a time, so a count is hit wherever it starts, and the last position still leaves the
    // end entry untouched.
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    std::copy(huge, huge + 4, bad.begin() + static_cast<long>(pos));
    if (!loads(bad)) {
      EXPECT_TRUE(is_damage_message(captured.back().text)) << "at " << pos;
    }
  }
}
