// Assembler items in compiled-unit files: every kind that can be stored is
// read back with the same fields, symbols and labels come back empty, and
// damaged item streams end in the damage message.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "asmlist/asmfixture.h"
#include "modules/fmodule.h"
#include "support/memstream.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "symbols/symtype.h"

namespace zrk {
namespace {

// The generic instruction layer, whose operands are stored in their own
// form (the AArch64 instruction stores none).
class tgenericinstr : public tai_cpu_abstract_sym {
 public:
  explicit tgenericinstr(tasmop op) : tai_cpu_abstract_sym(op) {}
  // The tag picks the constructor for an item that is about to be filled from a file; the generic
  // instruction test registers a creator that uses it.
  explicit tgenericinstr(tai_loading) : tai_cpu_abstract_sym(tai_loading{}) {}
};

// Adds a current module to the list fixture, along with helpers that turn a list into file bytes
// and back. Tests write a list, may damage the bytes, and then either compare the list read back
// or ask only whether it loads.
class AsmItemStreamTest : public asmtest::AsmListTest {
 protected:
  void SetUp() override {
    AsmListTest::SetUp();
    // The list must exist before addloadedunit enters the module in it. The module is needed
    // because loaded positions take its creation number.
    loaded_units = std::make_unique<TLinkedList>();
    module_ = new tqmumodule(nullptr, "UNIT1", "unit1.pas", true);
    addloadedunit(module_);
    set_current_module(module_);
    current_asmdata = asmdata.get();
  }
  void TearDown() override {
    // The current module is unset before the list of units goes, so the global does not point at a
    // unit that is gone.
    set_current_module(nullptr);
    loaded_units.reset();
    AsmListTest::TearDown();
  }

  // The list's items as one entry of a file in memory.
  std::vector<uint8_t> write(const TLinkedList& list) {
    // Declared before the file, so the stream outlives the object that writes to it.
    testsupport::MemoryStream s;
    Tcompilerqmufile f("items.qmu");
    f.createstream(&s);
    qmuwriteailist(f, list);
    // Ends the items' entry and gives it its type; the header and the close follow before the
    // bytes are taken.
    f.writeentry(ibnodetree);
    f.writeheader();
    f.closefile();
    return s.data;
  }

  // The body of the first entry of written bytes.
  static std::vector<uint8_t> body(const std::vector<uint8_t>& bytes) {
    // The body lies behind the file header and the entry header, whose first four bytes hold the
    // body size. memcpy is used because a byte buffer gives no alignment guarantee for an int32_t.
    const size_t start = sizeof(tqmuheader) + entryheadersize;
    int32_t size = 0;
    std::memcpy(&size, bytes.data() + sizeof(tqmuheader), 4);
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start),
                                bytes.begin() + static_cast<long>(start) + size);
  }

  // Reads the items of written bytes into a new list.
  std::unique_ptr<TLinkedList> read(const std::vector<uint8_t>& bytes) {
    testsupport::MemoryStream s(bytes);
    Tcompilerqmufile f("items.qmu");
    EXPECT_TRUE(f.openstream(&s));
    EXPECT_EQ(f.readentry(), ibnodetree);
    auto list = std::make_unique<TLinkedList>();
    qmuloadailist(f, *list);
    // Runs once the whole list is loaded, as a second pass over its items.
    for (tai* item : items<tai>(*list)) item->derefimpl();
    return list;
  }

  // True when the bytes load, false when the damage message ended them.
  bool loads(const std::vector<uint8_t>& bytes) {
    testsupport::MessageCapture capture;
    try {
      read(bytes);
    } catch (const ECompilerAbort&) {
      // An abort counts as damage only if it came with the message and without an internal error.
      // The second test for an empty capture protects the call to back().
      EXPECT_FALSE(capture.lines().empty());
      if (!capture.lines().empty()) {
        EXPECT_EQ(capture.lines().back().text, "Error reading QMU-File");
      }
      EXPECT_TRUE(asmtest::internal_errors.empty());
      return false;
    }
    return true;
  }

  // The index counts from 0 and must be below the list's count, since the walk has no end check. T
  // must be the item's real class or a base of it, because the cast result is dereferenced at
  // once.
  template <class T>
  static T& at(TLinkedList& list, int i) {
    TLinkedListItem* p = list.first();
    while (i-- > 0) p = p->next;
    return *dynamic_cast<T*>(p);
  }

  // Up to the messages, which damage reports.
  testsupport::StartedCompiler messages_{verbose_row};
  tqmumodule* module_ = nullptr;
};

// One item of every kind that can be stored, its fields set to values that
// differ from an empty item's.
std::unique_ptr<TLinkedList> every_kind(TAsmData& data) {
  // The position of each item is part of the contract: the reading test picks them by index, from
  // 0 for the alignment to 24 for the last SEH directive. A new kind belongs at the end, or the
  // indexes there must move.
  auto list = std::make_unique<TLinkedList>();
  // Set before the first item is made, because items copy the position on creation. It is cleared
  // again before returning so that later items do not inherit it.
  current_filepos = tfileposinfo{1234, 56, 3, 1};
  list->concat(new tai_align(16, 7, 0x90, true));
  auto* sec = new tai_section(sec_rodata, ".rodata.x", 16, secorder_end);
  sec->secflags.include(static_cast<TSectionFlag>(1));
  sec->secprogbits = SPB_PROGBITS;
  list->concat(sec);
  list->concat(new tai_comment("a comment"));
  // The zero byte in the middle shows that the stored length of 5 decides where the text ends, not
  // a terminator.
  list->concat(tai_string::create_pchar(std::string("ab\0cd", 5)));
  taicpu* instr = taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2);
  instr->condition = C_NE;
  instr->is_jmp = true;
  list->concat(instr);
  list->concat(tai_datablock::create_global("blk", 24, nullptr, AT_DATA));
  list->concat(tai_symbol::create_global(data.defineasmsymbol("sym", AB_GLOBAL, AT_DATA, nullptr), 12));
  // Finds the symbol that the line above has just defined, so these two must stay in this order;
  // the constant further down relies on it as well.
  list->concat(tai_symbol_end::create(data.getasmsymbol("sym")));
  list->concat(new tai_directive(asd_weak_reference, "weakname"));
  TAsmLabel* l = nullptr;
  data.getjumplabel(l);
  list->concat(new tai_label(l));
  list->concat(tai_const::create_sym(data.getasmsymbol("sym")));
  list->concat(tai_const::create_32bit(-7));
  list->concat(tai_realconst::create_s32real(1.5F));
  list->concat(tai_realconst::create_s64real(-2.25));
  list->concat(tai_realconst::create_s64compreal(-123456789012LL));
  list->concat(new tai_force_line());
  list->concat(new tai_function_name("fname"));
  list->concat(new tai_symbolpair(spk_set_global, "first", "second"));
  auto* cut = new tai_cutobject();
  cut->place = 2;
  list->concat(cut);
  auto* ra = tai_regalloc::dealloc(NR_X19, nullptr);
  ra->flags = 5;
  list->concat(ra);
  list->concat(tai_tempalloc::alloc(-48, 16));
  list->concat(new tai_marker(mark_AsmBlockEnd));
  list->concat(tai_seh_directive_class.create_name(ash_handler, "handler"));
  list->concat(tai_seh_directive_class.create_reg_offset(ash_savereg, NR_X20, 32));
  list->concat(tai_seh_directive_class.create(ash_endprologue));
  current_filepos = {};
  return list;
}

TEST_F(AsmItemStreamTest, EveryStorableKindReadsBackEqual) {
  std::unique_ptr<TLinkedList> list = every_kind(*asmdata);
  std::unique_ptr<TLinkedList> back = read(write(*list));
  // With equal counts, the loop below can step through both lists while testing only the first.
  // Comparing kinds there comes before the casts that depend on them.
  ASSERT_EQ(back->count(), list->count());
  for (TLinkedListItem *a = list->first(), *b = back->first(); a; a = a->next, b = b->next)
    EXPECT_EQ(static_cast<tai*>(a)->kind, static_cast<tai*>(b)->kind);

  auto& align = at<tai_align>(*back, 0);
  EXPECT_EQ(align.aligntype, 16);
  EXPECT_EQ(align.maxbytes, 7);
  EXPECT_EQ(align.fillop, 0x90);
  EXPECT_TRUE(align.use_op);
  EXPECT_EQ(align.fillsize, 0);
  auto& sec = at<tai_section>(*back, 1);
  EXPECT_EQ(sec.sectype, sec_rodata);
  EXPECT_EQ(sec.secalign, 16);
  EXPECT_EQ(sec.name, ".rodata.x");
  // Compared with the item that was written, as the flag was set by number and has no name here.
  EXPECT_EQ(sec.secflags, at<tai_section>(*list, 1).secflags);
  EXPECT_EQ(sec.secprogbits, SPB_PROGBITS);
  // Not stored: the section order starts from 0, the object section none.
  EXPECT_EQ(sec.secorder, secorder_begin);
  EXPECT_EQ(sec.sec, nullptr);
  EXPECT_EQ(at<tai_comment>(*back, 2).str, "a comment");
  auto& str = at<tai_string>(*back, 3);
  EXPECT_EQ(str.len, 5);
  EXPECT_EQ(str.str, std::string("ab\0cd", 5));
  EXPECT_EQ(str.fileinfo.line, 1234);
  EXPECT_EQ(str.fileinfo.column, 56);
  EXPECT_EQ(str.fileinfo.fileindex, 3);
  // Loaded positions belong to the module that reads them.
  EXPECT_EQ(str.fileinfo.moduleindex, module_->creation_number);
  auto& instr = at<taicpu>(*back, 4);
  EXPECT_EQ(instr.opcode, A_ADD);
  EXPECT_EQ(instr.condition, C_NE);
  EXPECT_TRUE(instr.is_jmp);
  // Three operand records, none of them stored.
  EXPECT_EQ(instr.ops, 3);
  ASSERT_TRUE(instr.oper[2]);
  EXPECT_EQ(instr.oper[0]->typ, top_none);
  EXPECT_EQ(instr.oper[2]->typ, top_none);
  auto& blk = at<tai_datablock>(*back, 5);
  EXPECT_EQ(blk.size, 24);
  EXPECT_TRUE(blk.is_global);
  // The item kept its size and global flag but lost its symbol; the same goes for the symbol,
  // label and constant items below.
  EXPECT_EQ(blk.sym, nullptr);
  auto& sym = at<tai_symbol>(*back, 6);
  EXPECT_EQ(sym.size, 12);
  EXPECT_TRUE(sym.is_global);
  EXPECT_EQ(sym.sym, nullptr);
  EXPECT_FALSE(sym.has_value);
  EXPECT_EQ(at<tai_symbol_end>(*back, 7).sym, nullptr);
  auto& dir = at<tai_directive>(*back, 8);
  EXPECT_EQ(dir.directive, asd_weak_reference);
  EXPECT_EQ(dir.name, "weakname");
  EXPECT_EQ(at<tai_label>(*back, 9).labsym, nullptr);
  auto& csym = at<tai_const>(*back, 10);
  EXPECT_EQ(csym.consttype, aitconst_64bit);
  // A constant that named a symbol comes back with neither the symbol nor a value, while the plain
  // number below keeps its -7.
  EXPECT_EQ(csym.value, 0);
  EXPECT_EQ(csym.sym, nullptr);
  auto& c32 = at<tai_const>(*back, 11);
  EXPECT_EQ(c32.consttype, aitconst_32bit);
  EXPECT_EQ(c32.value, -7);
  auto& r32 = at<tai_realconst>(*back, 12);
  EXPECT_EQ(r32.realtyp, aitrealconst_s32bit);
  EXPECT_EQ(r32.value.s32val, 1.5F);
  EXPECT_EQ(r32.savesize, 0);
  EXPECT_EQ(at<tai_realconst>(*back, 13).value.s64val, -2.25);
  EXPECT_EQ(at<tai_realconst>(*back, 14).value.s64compval, -123456789012LL);
  EXPECT_EQ(at<tai_force_line>(*back, 15).fileinfo.line, 1234);
  // The name given when the item was made does not survive the round trip, unlike the names of the
  // directive and the symbol pair.
  EXPECT_EQ(at<tai_function_name>(*back, 16).funcname, "");
  auto& pair = at<tai_symbolpair>(*back, 17);
  EXPECT_EQ(pair.pairkind, spk_set_global);
  EXPECT_EQ(pair.sym, "first");
  EXPECT_EQ(pair.value, "second");
  EXPECT_EQ(at<tai_cutobject>(*back, 18).place, 2);
  auto& ra = at<tai_regalloc>(*back, 19);
  EXPECT_EQ(ra.reg, NR_X19);
  EXPECT_EQ(ra.ratype, ra_dealloc);
  EXPECT_EQ(ra.flags, 5);
  auto& temp = at<tai_tempalloc>(*back, 20);
  EXPECT_TRUE(temp.allocation);
  EXPECT_EQ(temp.temppos, -48);
  EXPECT_EQ(temp.tempsize, 16);
  EXPECT_EQ(at<tai_marker>(*back, 21).markertype, mark_AsmBlockEnd);
  auto& handler = at<tai_seh_directive>(*back, 22);
  EXPECT_EQ(handler.sehtype, ash_handler);
  EXPECT_EQ(handler.optype, sd_string);
  EXPECT_EQ(handler.name, "handler");
  auto& savereg = at<tai_seh_directive>(*back, 23);
  EXPECT_EQ(savereg.reg, NR_X20);
  EXPECT_EQ(savereg.offset, 32U);
  EXPECT_EQ(at<tai_seh_directive>(*back, 24).sehtype, ash_endprologue);
}

TEST_F(AsmItemStreamTest, TheExactBytesOfSmallLists) {
  TLinkedList empty;
  // Each item starts with the marker 254 and its kind, and a kind of 0 ends the list. An empty
  // list is therefore just these two bytes.
  EXPECT_EQ(body(write(empty)), (std::vector<uint8_t>{254, 0}));
  TLinkedList labels;
  TAsmLabel* l = nullptr;
  asmdata->getjumplabel(l);
  labels.concat(new tai_label(l));
  EXPECT_EQ(body(write(labels)), (std::vector<uint8_t>{254, ait_label, 0, 0, 0, 0, 0, 254, 0}));
  // A single is stored as the 8-byte real.
  TLinkedList reals;
  reals.concat(tai_realconst::create_s32real(1.5F));
  // 1.5 is exact in both single and double precision, so the widened value has the very bytes of
  // this double. The whole body is 3 + 8 + 2 = 13 bytes.
  double d = 1.5;
  std::vector<uint8_t> want{254, ait_realconst, aitrealconst_s32bit};
  want.insert(want.end(), reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 8);
  want.insert(want.end(), {254, 0});
  EXPECT_EQ(body(write(reals)), want);
}

// The record of a register marker holds one register: a marker of a set is
// stored byte for byte as the run of markers it stands for and reads back
// as that run.
TEST_F(AsmItemStreamTest, AMarkerOfASetIsStoredAsItsRunOfMarkers) {
  for (const tregallocaction action : {ra_alloc, ra_dealloc}) {
    SCOPED_TRACE(static_cast<int>(action));
    // Bit n stands for register n, so the set of 1, 9 and 18 is 0x40202.
    const uint64_t bits = (uint64_t{1} << 1) | (uint64_t{1} << 9) | (uint64_t{1} << 18);
    TLinkedList set;
    auto* marker = action == ra_alloc ? tai_regalloc::alloc_set(RT_INT, R_SUBQ, bits)
                                      : tai_regalloc::dealloc_set(RT_INT, R_SUBQ, bits);
    marker->flags = 3;
    set.concat(marker);
    // An item after the set shows that the reader is still in step once the run is over.
    set.concat(new tai_marker(mark_AsmBlockEnd));
    TLinkedList run;
    // The order has to ascend, as the set is written from its lowest register upwards and the
    // bodies are compared byte for byte. Each marker repeats the flags of the set.
    for (const TSuperRegister n : {1, 9, 18}) {
      const TRegister r = newreg(RT_INT, n, R_SUBQ);
      auto* one = action == ra_alloc ? tai_regalloc::alloc(r, nullptr) : tai_regalloc::dealloc(r, nullptr);
      one->flags = 3;
      run.concat(one);
    }
    run.concat(new tai_marker(mark_AsmBlockEnd));
    const std::vector<uint8_t> bytes = write(set);
    EXPECT_EQ(body(bytes), body(write(run)));
    std::unique_ptr<TLinkedList> back = read(bytes);
    // Three register markers and the closing marker: the set itself does not come back as one
    // item.
    ASSERT_EQ(back->count(), 4);
    int i = 0;
    for (const TSuperRegister n : {1, 9, 18}) {
      const auto& ra = at<tai_regalloc>(*back, i++);
      EXPECT_FALSE(ra.is_set());
      EXPECT_EQ(ra.reg, newreg(RT_INT, n, R_SUBQ));
      EXPECT_EQ(ra.ratype, action);
      EXPECT_EQ(ra.flags, 3);
    }
    EXPECT_EQ(at<tai>(*back, 3).kind, ait_marker);
  }
}

TEST_F(AsmItemStreamTest, GenericInstructionsStoreTheirOperands) {
  // The loader creates items through this table by kind. Without the change it would make the
  // AArch64 instruction, which reads no operands.
  aiclass[ait_instruction] = [] { return static_cast<tai*>(new tgenericinstr(tai_loading{})); };
  TLinkedList list;
  auto* instr = new tgenericinstr(A_LDR);
  instr->loadreg(0, NR_X3);
  treference ref;
  reference_reset_base(ref, NR_X4, 40, ctempposinvalid, 8, {});
  ref.index = NR_X5;
  ref.address_kind = addr_pageoffset;
  ref.symbol = asmdata->refasmsymbol("target", AT_DATA, false);
  instr->loadref(1, ref);
  instr->loadconst(2, -99);
  // The count is set by hand to cover operands 0 to 2.
  instr->ops = 3;
  list.concat(instr);
  std::unique_ptr<TLinkedList> back = read(write(list));
  // Binds the item classes again, so that later loads of an instruction no longer get the generic
  // class.
  registertais();
  auto& got = at<tgenericinstr>(*back, 0);
  ASSERT_EQ(got.ops, 3);
  EXPECT_EQ(got.oper[0]->typ, top_reg);
  EXPECT_EQ(got.oper[0]->reg, NR_X3);
  // Asserted because the lines below follow the reference pointer, which only this operand type
  // has.
  ASSERT_EQ(got.oper[1]->typ, top_ref);
  EXPECT_EQ(got.oper[1]->ref->base, NR_X4);
  EXPECT_EQ(got.oper[1]->ref->index, NR_X5);
  EXPECT_EQ(got.oper[1]->ref->offset, 40);
  EXPECT_EQ(got.oper[1]->ref->address_kind, addr_pageoffset);
  // Symbols are never stored.
  EXPECT_EQ(got.oper[1]->ref->symbol, nullptr);
  EXPECT_EQ(got.oper[2]->typ, top_const);
  EXPECT_EQ(got.oper[2]->val, -99);
}

TEST_F(AsmItemStreamTest, KindsWithoutAClassAndStrayBytesAreDamage) {
  // 13 and 22 have no class to load, 24 and 25 neither; 26 is beyond the
  // kinds; a byte other than the marker is not an item.
  for (uint8_t kind : {uint8_t{13}, uint8_t{22}, uint8_t{24}, uint8_t{26}, uint8_t{255}}) {
    TLinkedList list;
    std::vector<uint8_t> bytes = write(list);
    // The body of an empty list is 254, 0. Replacing the second byte turns the end of the list
    // into the start of an item of the given kind.
    bytes[sizeof(tqmuheader) + entryheadersize + 1] = kind;
    EXPECT_FALSE(loads(bytes)) << int{kind};
  }
  TLinkedList list;
  std::vector<uint8_t> bytes = write(list);
  // Here the first byte, the marker itself, is changed from 254 to 253.
  bytes[sizeof(tqmuheader) + entryheadersize] = 253;
  EXPECT_FALSE(loads(bytes));
}

TEST_F(AsmItemStreamTest, EveryCutAndEveryChangedByteLoadsOrIsDamage) {
  std::unique_ptr<TLinkedList> list = every_kind(*asmdata);
  const std::vector<uint8_t> bytes = write(*list);
  const size_t start = sizeof(tqmuheader) + entryheadersize;
  int32_t size = 0;
  std::memcpy(&size, bytes.data() + sizeof(tqmuheader), 4);
  // A cut body: the entry says fewer bytes than the items need.
  for (int32_t cut = 0; cut < size; ++cut) {
    std::vector<uint8_t> bad = bytes;
    // The recorded size and the real bytes shrink together, so the reader meets the end of the
    // entry and of the data at the same place. Even the longest cut, size - 1, loses the final 0
    // that ends the list, so every cut must fail.
    std::memcpy(bad.data() + sizeof(tqmuheader), &cut, 4);
    bad.resize(start + static_cast<size_t>(cut));
    EXPECT_FALSE(loads(bad)) << "cut at " << cut;
  }
  // Every body byte is replaced in turn, while the headers stay intact.
  for (size_t pos = start; pos < start + static_cast<size_t>(size); ++pos)
    for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x7F}}) {
      std::vector<uint8_t> bad = bytes;
      bad[pos] = value;
      // The result is ignored on purpose: a change inside a number or a text still loads, while
      // one in a kind may not. The check lies within loads, which accepts a failure only as the
      // damage message without an internal error.
      loads(bad);
    }
}

}  // namespace
}  // namespace zrk
