// The compiled-unit file of the symbol layer: compact positions, reference
// records, compile-time integers, GUIDs, access paths and the bounds that
// readers put on what a damaged file announces.
#include <cstring>
#include <limits>
#include <vector>

#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using Bytes = std::vector<uint8_t>;

// A file written in memory; bytes() gives the body of its first entry.
struct Writer {
  Writer() { f.createstream(&s); }
  // Ends the entry and closes the file, so it can be called once only, after all the values have
  // been put.
  Bytes entry_body() {
    f.writeentry(1);
    f.writeheader();
    f.closefile();
    int32_t size;
    std::memcpy(&size, s.data.data() + sizeof(tqmuheader), 4);
    // An entry starts with its size in 4 bytes, then an id byte and the entry number, so the body
    // begins 6 bytes after the file header.
    auto first = s.data.begin() + sizeof(tqmuheader) + 6;
    return Bytes(first, first + size);
  }
  // The stream is declared before the file that was given its address, so it is destroyed after
  // that file.
  testsupport::MemoryStream s;
  Tcompilerqmufile f{"t.qmu"};
};

// A file of one entry with the given body, open for reading at that entry.
struct Reader {
  // Lays out a file by hand: header, entry size, id byte, entry number 1, body. All bytes must be
  // in place before openstream, which reads the header first.
  explicit Reader(const Bytes& body) {
    tqmuheader h{};
    std::memcpy(h.id, "QMU", 3);
    std::memcpy(h.ver, "208", 3);
    h.flags = uflag_little_endian;
    // These two counts limit the ids that a loaded symbol or definition may have, here 0 to 3.
    h.symlistsize = 4;
    h.deflistsize = 4;
    s.data.resize(sizeof(h));
    std::memcpy(s.data.data(), &h, sizeof(h));
    const auto size = static_cast<int32_t>(body.size());
    // The size goes in as the host stores it, so the host has to be little endian to agree with
    // the flag in the header.
    s.data.insert(s.data.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    s.data.push_back(mainentryid);
    s.data.push_back(1);
    s.data.insert(s.data.end(), body.begin(), body.end());
    EXPECT_TRUE(f.openstream(&s));
    EXPECT_EQ(f.readentry(), 1);
  }
  testsupport::MemoryStream s;
  Tcompilerqmufile f{"t.qmu"};
};

// The bytes of a module's reference data.
Bytes ref_bytes(tmodule* m) {
  Bytes b(m->ref_data->size());
  // Building references leaves the position at the end. Reading everything from the start brings
  // it back there, so later builds still append.
  m->ref_data->seek(0);
  m->ref_data->read(b.data(), static_cast<uint32_t>(b.size()));
  return b;
}

using QmuTest = RoundTripTest;

}  // namespace

// ---------------------------------------------------------------------------
// Compact positions

TEST_F(QmuTest, CompactPositionGoldens) {
  struct Case {
    tfileposinfo pos;
    Bytes golden;
  };
  const Case cases[] = {
      {{70000, 40, 300, 0}, {0x09, 0x2C, 0x01, 0x01, 0x70, 0x11, 0x28}},
      {{255, 1, 2, 0}, {0x00, 0x02, 0xFF, 0x01}},
      {{256, 1, 2, 0}, {0x04, 0x02, 0x00, 0x01, 0x01}},
      {{65535, 256, 0, 0}, {0x14, 0x00, 0xFF, 0xFF, 0x00, 0x01}},
      {{16777216, 7, 255, 0}, {0x0C, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x07}},
      {{16777215, 0, 0, 0}, {0x08, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    Writer w;
    w.f.putposinfo(c.pos);
    EXPECT_EQ(w.f.crc, 0u) << "positions stay out of the checksums";
    EXPECT_EQ(w.entry_body(), c.golden) << c.pos.line;
    Reader r(c.golden);
    tfileposinfo back;
    r.f.getposinfo(back);
    EXPECT_FALSE(r.f.error);
    EXPECT_EQ(back.line, c.pos.line);
    EXPECT_EQ(back.column, c.pos.column);
    EXPECT_EQ(back.fileindex, c.pos.fileindex);
    // The module index is the module being read.
    EXPECT_EQ(back.moduleindex, unit->creation_number);
  }
}

TEST_F(QmuTest, PositionReaderAcceptsEveryWidthCode) {
  // File index in 3 bytes (only the 2-byte part kept), line in 4 bytes,
  // column in 3 bytes.
  Reader r({0x2E, 0x09, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0x00});
  tfileposinfo p;
  r.f.getposinfo(p);
  EXPECT_EQ(p.fileindex, 0x1234);
  EXPECT_EQ(p.line, 0x12345678);
  EXPECT_EQ(p.column, 0x0002);
  EXPECT_FALSE(r.f.error);
}

// ---------------------------------------------------------------------------
// Reference records

TEST_F(QmuTest, ReferenceRecordGoldens) {
  // This is the first definition registered, so it gets id 0 and the four after it get 1 to 4.
  auto* def = corddef.create(s32bit, 0, 1, true);
  for (int i = 0; i < 4; ++i) corddef.create(u8bit, 0, 1, true);
  auto* sym = ctypesym.create("T", def);
  table().insert(sym);
  for (int i = 0; i < 5; ++i) table().insert(ctypesym.create("S" + std::to_string(i), nullptr));
  // Symbols are numbered in the order of insertion: T gets 0 and S0 to S4 get 1 to 5. This has to
  // happen before the references are built, because the records hold these numbers.
  table().register_children();
  ASSERT_EQ(def->defid, 0);
  ASSERT_EQ(sym->symid, 0);

  tderef nil, s, d, again;
  nil.build(nullptr);
  d.build(unit->registered_defs.at<tdef>(4));
  s.build(table().find("S4"));
  again.build(table().find("S4"));
  // dataidx is the offset of the record in the reference data. The nil record takes 2 bytes and
  // each id record 6, which gives 0, 2, 8 and 14.
  EXPECT_EQ(nil.dataidx, 0);
  EXPECT_EQ(d.dataidx, 2);
  EXPECT_EQ(s.dataidx, 8);
  EXPECT_EQ(again.dataidx, 14) << "every build appends a record";
  EXPECT_EQ(ref_bytes(unit), (Bytes{1, 0,                     // nil
                                    5, 3, 0, 0, 0, 4,         // definition 4
                                    5, 2, 0, 0, 0, 5,         // symbol 5 (S4 after T)
                                    5, 2, 0, 0, 0, 5}));
  EXPECT_EQ(nil.resolve(), nullptr);
  EXPECT_EQ(d.resolve(), unit->registered_defs.get(4));
  EXPECT_EQ(s.resolve_sym(), table().find("S4"));
}

TEST_F(QmuTest, ReferenceToAnotherUnit) {
  tmodule* other = new_unit("OTHER");
  // Definitions are registered with the current module, so the other unit is made current while
  // they are created. Switching back matters too, as the reference has to go into the data of the
  // unit that uses it.
  enter(other);
  corddef.create(u8bit, 0, 1, true);
  auto* foreign = corddef.create(u16bit, 0, 1, true);
  ASSERT_EQ(foreign->defid, 1);
  enter(unit);
  tderef d;
  d.build(foreign);
  // Length 8, the unit-map item, then the definition id.
  EXPECT_EQ(ref_bytes(unit), (Bytes{8, 1, 0, 0, 3, 0, 0, 0, 1}));
  // The record names the other unit by its index in this map, so resolving needs the map as well
  // as the reference data.
  EXPECT_EQ(unit->ref_map_count, 1);
  EXPECT_EQ(unit->ref_map[0].u, other);
  EXPECT_EQ(d.resolve(), foreign);
}

TEST_F(QmuTest, ReferencesOfUnregisteredObjectsRegisterThemAndNoModuleObjectsAreInternalErrors) {
  // In the implementation part definitions are registered on demand.
  unit->parsing_interface = false;
  unit->implementation_table = std::make_unique<tstaticsymtable>("RT", unit->load_index);
  // The implementation table has to be on top, since the interface table takes no definitions once
  // the interface part is over.
  symtablestack->push(unit->implementation_table.get());
  auto* def = corddef.create(u8bit, 0, 1, true);
  EXPECT_EQ(def->defid, id_new);
  tderef d;
  // Building needs a real id to write down, so it registers the definition first, and that gives
  // it 0.
  d.build(def);
  EXPECT_EQ(def->defid, 0);
  auto* loose = ctypesym.create("LOOSE", nullptr);
  table().insert(loose);
  // The id is set by hand to stand for an object that belongs to no module's list; there is no
  // number a reference to it could hold.
  loose->symid = id_no_module;
  expect_internalerror(2015102504, [&] { d.build(loose); });
  def->defid = id_no_module;
  expect_internalerror(2015102501, [&] { d.build(def); });
  tderef unbuilt;
  // A reference that was never built has no record to point at, so neither resolving nor writing
  // it is allowed.
  expect_internalerror(200306067, [&] { unbuilt.resolve(); });
  Writer w;
  expect_internalerror(2019022201, [&] { w.f.putderef(unbuilt); });
}

TEST_F(QmuTest, DerefIsStoredAsItsOffsetOutsideTheChecksums) {
  tderef d;
  // Built twice so that the final offset is 2, after the first two-byte nil record. A single build
  // would give 0, which a writer that stored nothing useful could match too.
  d.build(nullptr);
  d.build(nullptr);
  Writer w;
  w.f.putderef(d);
  EXPECT_EQ(w.f.crc, 0u);
  EXPECT_EQ(w.entry_body(), (Bytes{2, 0, 0, 0}));
}

TEST_F(QmuTest, ReaderRejectsReferencesOutsideTheReferenceData) {
  // Reference data: nil at 0, a definition at 2, a record claiming 9 bytes
  // at 8, a unit item naming a unit the map does not know at 10.
  const Bytes data = {1, 0, 5, 3, 0, 0, 0, 1, 9, 0, 3, 1, 0, 5, 3};
  unit->ref_data->write(data.data(), static_cast<uint32_t>(data.size()));
  struct Case {
    int32_t offset;
    bool valid;
  };
  // Offset 8 fails because its record claims 9 bytes and only 6 follow. Offset 15 is exactly the
  // length of the data, one past the last byte, and offset 1 lies inside the nil record where no
  // record starts.
  const Case cases[] = {{0, true}, {2, true}, {8, false}, {10, false}, {15, false}, {-1, false}, {1, false}};
  for (const Case& c : cases) {
    Bytes body(4);
    std::memcpy(body.data(), &c.offset, 4);
    Reader r(body);
    tderef d;
    r.f.getderef(d);
    EXPECT_EQ(r.f.error, !c.valid) << c.offset;
    // A refused offset leaves -1 behind, so the bad number is not carried on into a later resolve.
    EXPECT_EQ(d.dataidx, c.valid ? c.offset : -1);
  }
}

TEST_F(QmuTest, ResolvingAnIdOutsideTheModuleListIsADamagedFile) {
  const Bytes data = {5, 3, 0, 0, 0, 9};
  unit->ref_data->write(data.data(), static_cast<uint32_t>(data.size()));
  tderef d;
  // The offset is set directly because nothing was built. The record is well formed, so only
  // resolving can discover that no definition has id 9. It counts as bad input: the user gets a
  // message and the run is aborted, without an internal error.
  d.dataidx = 0;
  EXPECT_THROW(d.resolve(), ECompilerAbort);
  EXPECT_EQ(texts().back(), "Error reading QMU-File");
  EXPECT_TRUE(internal_errors.empty());
}

TEST_F(QmuTest, TypedResolveChecksTheKind) {
  auto* def = corddef.create(u8bit, 0, 1, true);
  tderef d;
  d.build(def);
  EXPECT_EQ(d.resolve_def<torddef>(orddef), def);
  // Asking for another kind of definition, or for a symbol, aborts in place of returning a pointer
  // that the caller would cast wrongly.
  EXPECT_THROW(d.resolve_def(stringdef), ECompilerAbort);
  EXPECT_THROW(d.resolve_sym(), ECompilerAbort);
}

// The kind of object comes from the list the record's id names: a symbol
// is never taken for a definition.
TEST_F(QmuTest, TypedResolveOfASymbolChecksTheKind) {
  auto* sym = ctypesym.create("T", corddef.create(u8bit, 0, 1, true));
  table().insert(sym);
  tderef s;
  s.build(sym);
  EXPECT_EQ(s.resolve_sym(), sym);
  EXPECT_EQ(s.resolve_sym<ttypesym>(typesym), sym);
  // The first miss is a symbol of another kind; the next two ask for a definition, with and
  // without a kind. All of them count as bad input, so no internal error is recorded.
  EXPECT_THROW(s.resolve_sym(constsym), ECompilerAbort);
  EXPECT_THROW(s.resolve_def(), ECompilerAbort);
  EXPECT_THROW(s.resolve_def(orddef), ECompilerAbort);
  EXPECT_TRUE(internal_errors.empty());
}

// ---------------------------------------------------------------------------
// Values

TEST_F(QmuTest, CompileTimeIntegersKeepSignAndValue) {
  // The raw bits of -5 read as unsigned are 18446744073709551611, so the sign flag has to be
  // stored beside the value to get -5 back.
  const Tconstexprint values[] = {Tconstexprint(int64_t{-5}), Tconstexprint(std::numeric_limits<uint64_t>::max()),
                                  Tconstexprint(uint64_t{0})};
  for (const Tconstexprint& v : values) {
    Writer w;
    w.f.putexprint(v);
    Reader r(w.entry_body());
    const Tconstexprint back = r.f.getexprint();
    EXPECT_EQ(back.is_signed, v.is_signed);
    EXPECT_EQ(back.uvalue, v.uvalue);
    EXPECT_FALSE(back.overflow);
  }
  Tconstexprint overflowed;
  // An overflowed result stands for no number, so writing it is refused.
  overflowed.overflow = true;
  Writer w;
  expect_internalerror(200706102, [&] { w.f.putexprint(overflowed); });
}

TEST_F(QmuTest, GuidLayout) {
  tguid g;
  // All 16 bytes differ, so a swapped or shifted field shows up. The first three fields are stored
  // low byte first, so D1 becomes 4, 3, 2, 1, and D4 keeps its order.
  g.D1 = 0x01020304;
  g.D2 = 0x0506;
  g.D3 = 0x0708;
  g.D4 = {9, 10, 11, 12, 13, 14, 15, 16};
  Writer w;
  w.f.putguid(g);
  const Bytes body = w.entry_body();
  EXPECT_EQ(body, (Bytes{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}));
  Reader r(body);
  EXPECT_EQ(r.f.getguid(), g);
}

TEST_F(QmuTest, AssemblerSymbolReferenceIsAZero) {
  Writer w;
  w.f.putasmsymbol(nullptr);
  const Bytes body = w.entry_body();
  EXPECT_EQ(body, (Bytes{0, 0, 0, 0}));
  Reader r(body);
  EXPECT_EQ(r.f.getasmsymbol(), nullptr);
  // The reader has to consume the four bytes even though it returns null, or the next value of the
  // entry would be read from the wrong place.
  EXPECT_TRUE(r.f.atentryend());
}

TEST_F(QmuTest, AccessListKeepsTheFull64BitConstant) {
  auto* intdef = corddef.create(s64bit, 0, 1, true);
  auto* field = ctypesym.create("F", intdef);
  table().insert(field);
  tpropaccesslist l;
  l.addsym(sl_load, field);
  // Cut to 32 bits this constant would come back as 5.
  l.addconst(sl_vec, Tconstexprint(uint64_t{(uint64_t{1} << 32) + 5}), intdef);
  l.addtype(sl_typeconv, intdef);
  // The file holds only the offsets of references, so they have to be built before the list is
  // written.
  l.buildderef();
  Writer w;
  w.f.putpropaccesslist(l);
  // The last byte of the body ends the list, which is why the extra element goes in just before
  // it.
  Bytes body = w.entry_body();
  // An unknown element kind in a file is skipped.
  body.insert(body.end() - 1, 7);
  Reader r(body);
  std::unique_ptr<tpropaccesslist> back = r.f.getpropaccesslist();
  EXPECT_FALSE(r.f.error);
  EXPECT_TRUE(r.f.atentryend());
  // Reading restores only the offsets; the symbol and definition pointers checked below are filled
  // in here.
  back->resolve();
  const tpropaccesslistitem* p = back->firstsym.get();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sltype, sl_load);
  EXPECT_EQ(p->sym, field);
  p = p->next.get();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sltype, sl_vec);
  EXPECT_EQ(p->value.uvalue, (uint64_t{1} << 32) + 5);
  EXPECT_EQ(p->valuedef, intdef);
  p = p->next.get();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->def, intdef);
  // The list ends after the three elements written, so the unknown one left no empty item behind.
  EXPECT_EQ(p->next, nullptr);
  EXPECT_EQ(back->procdef, nullptr);
}

TEST_F(QmuTest, AccessListOfAnUnknownElementKindIsAnInternalError) {
  tpropaccesslist l;
  l.addsym(static_cast<tsltype>(9), nullptr);
  // A file may hold an unknown kind and have it skipped, but a list built in memory must not.
  expect_internalerror(2001102002, [&] { l.buildderef(); });
}

// ---------------------------------------------------------------------------
// Bounds of what a damaged file announces

TEST_F(QmuTest, CountsAreBoundedByTheEntry) {
  // A 32-bit count of 1000 four-byte items with 8 bytes left.
  Reader r({0xE8, 0x03, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  // 1000 items of 4 bytes need 4000 bytes, so the count is refused and 0 is returned, which keeps
  // a caller's loop from running. In the next case 2 items need exactly the 8 bytes left and are
  // accepted.
  EXPECT_EQ(r.f.getcount32(4), 0);
  EXPECT_TRUE(r.f.error);
  Reader ok({2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(ok.f.getcount32(4), 2);
  EXPECT_FALSE(ok.f.error);
  Reader negative({0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(negative.f.getcount32(1), 0);
  EXPECT_TRUE(negative.f.error);
}

TEST_F(QmuTest, EnumerationBytesAreChecked) {
  Reader r({3, 4});
  // The argument is the number of values, so 0 to 3 are valid and 4 is the first one refused. A
  // refused byte gives 0 and sets the error.
  EXPECT_EQ(r.f.getenumbyte(4), 3);
  EXPECT_FALSE(r.f.error);
  EXPECT_EQ(r.f.getenumbyte(4), 0);
  EXPECT_TRUE(r.f.error);
}

TEST_F(QmuTest, LoadedIdsAreBoundedByTheHeader) {
  Reader r({});  // header: 4 symbols, 4 definitions
  tstoredsym a(constsym, "A"), b(constsym, "B"), c(constsym, "C");
  // With four symbols announced, 3 is the last valid id.
  a.symid = 3;
  r.f.store_loaded_sym(&a);
  EXPECT_FALSE(r.f.error);
  EXPECT_EQ(unit->registered_syms.get(3), &a);
  b.symid = 3;
  r.f.store_loaded_sym(&b);
  EXPECT_TRUE(r.f.error) << "a slot taken twice";
  // Cleared by hand so that the next check sees a new error and not the one left from b.
  r.f.error = false;
  c.symid = 4;
  r.f.store_loaded_sym(&c);
  EXPECT_TRUE(r.f.error) << "beyond the header's count";
  // The refused symbol did not make the list grow.
  EXPECT_EQ(unit->registered_syms.count(), 4);
}
