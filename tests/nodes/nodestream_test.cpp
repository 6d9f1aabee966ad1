// Node trees in compiled-unit files: the framing, the common record, the
// records of the classes, node references by stream index, and damaged
// streams.
#include "modules/fmodule.h"
#include "modules/fqmu.h"
#include "nodefixture.h"
#include "support/memstream.h"

namespace zrk::nodetest {
namespace {

// The tests write a node tree into a compiled-unit file in memory, read it back and compare the
// two trees, or hand the reader raw bytes. The fixture sets up a current module whose interface
// table owns the type definitions, so that a node's references to them can be stored and found
// again. Writing runs buildderefimpl before the tree is stored, and reading runs derefimpl once it
// is loaded. Only after that second step do the type pointers of the new tree hold.
class NodeStream : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    module = std::make_unique<tmodule>(nullptr, "unit1", "unit1.pas", true);
    set_current_module(module.get());
    module->updatemaps();
    module->interface_table = std::make_unique<tglobalsymtable>("UNIT1", module->load_index);
    // References name definitions of a unit's table; the table owns them.
    for (auto& d : defs) module->interface_table->insertdef(d.release());
  }
  void TearDown() override {
    // The current module is cleared before the module is destroyed, so the global never points at
    // a dead object.
    set_current_module(nullptr);
    module.reset();
    NodeTest::TearDown();
  }

  // The bytes of a compiled-unit file holding the tree.
  std::vector<uint8_t> write(tnode* n) {
    if (n) n->buildderefimpl();
    // The stream is declared before the file that points at it, so it is destroyed after the file.
    testsupport::MemoryStream s;
    Tcompilerqmufile f("n.qmu");
    f.createstream(&s);
    qmuwritenodetree(f, n);
    f.writeheader();
    f.closefile();
    return std::move(s.data);
  }

  // The same with an entry of raw bytes.
  std::vector<uint8_t> write_raw(const std::vector<uint8_t>& entry, uint8_t nr = ibnodetree) {
    testsupport::MemoryStream s;
    Tcompilerqmufile f("n.qmu");
    f.createstream(&s);
    // These bytes bypass the tree writer, so an entry can hold contents no tree would produce, or
    // sound contents under another entry number.
    f.putdata(entry.data(), static_cast<int32_t>(entry.size()));
    f.writeentry(nr);
    f.writeheader();
    f.closefile();
    return std::move(s.data);
  }

  tnodeptr read(const std::vector<uint8_t>& bytes) {
    testsupport::MemoryStream s(bytes);
    Tcompilerqmufile f("n.qmu");
    EXPECT_TRUE(f.openstream(&s));
    tnodeptr n = qmuloadnodetree(f);
    if (n) n->derefimpl();
    return n;
  }

  tnodeptr roundtrip(tnode* n) { return read(write(n)); }

  // The bytes of the tree's entry (after the file header and the entry's
  // own header).
  std::vector<uint8_t> entry_bytes(tnode* n) {
    std::vector<uint8_t> b = write(n);
    const size_t h = sizeof(tqmuheader);
    // The entry's first four bytes are its size, lowest byte first: 2, 0, 0, 0 means 2 bytes of
    // contents, which start 6 bytes after the file header. The top byte is widened before the
    // shift because a value of 128 or more would reach the sign bit of int.
    const uint32_t size = b[h] | b[h + 1] << 8 | b[h + 2] << 16 | static_cast<uint32_t>(b[h + 3]) << 24;
    return std::vector<uint8_t>(b.begin() + static_cast<long>(h + 6),
                                b.begin() + static_cast<long>(h + 6 + size));
  }

  std::unique_ptr<tmodule> module;
};

TEST_F(NodeStream, ANilTreeIsTwoBytesAndReadsBackAsNil) {
  // After the marker 255 comes the node kind; a nil tree has 0 in that place and nothing behind
  // it.
  EXPECT_EQ(entry_bytes(nullptr), (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(roundtrip(nullptr), nullptr);
}

TEST_F(NodeStream, TheCommonRecordComesBackWithTheNode) {
  // A node takes its block type, position, switches and verbosity from these globals when it is
  // created, so they are set before ord(42).
  block_type = bt_var;
  current_filepos = {17, 3, 2, 0};
  current_settings.localswitches = {ls_check_range, ls_check_stack};
  status.verbosity_mask = 0x2F;
  tnodeptr n = ord(42);
  // With the global back at bt_none, a reader that took the block type from it instead of from the
  // record would fail the bt_var check.
  block_type = bt_none;
  n->resultdef = s32;
  n->flags = {nf_explicit, nf_generic_para};
  n->expectloc = LOC_REGISTER;
  tnodeptr r = roundtrip(n.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nodetype, ordconstn);
  EXPECT_EQ(r->blocktype, bt_var);
  EXPECT_EQ(r->fileinfo.line, 17);
  EXPECT_EQ(r->fileinfo.column, 3);
  EXPECT_EQ(r->fileinfo.fileindex, 2);
  EXPECT_EQ(r->localswitches, n->localswitches);
  EXPECT_EQ(r->verbosity, 0x2F);
  EXPECT_EQ(r->flags, n->flags);
  EXPECT_EQ(r->resultdef, s32);
  // Not stored: the location and the range-check flag.
  EXPECT_EQ(r->expectloc, LOC_INVALID);
  EXPECT_EQ(node_as<tordconstnode>(r).value, Tconstexprint(42));
  EXPECT_EQ(node_as<tordconstnode>(r).typedef_, s32);
  EXPECT_FALSE(node_as<tordconstnode>(r).rangecheck);
}

TEST_F(NodeStream, TreesOfManyClassesComeBackEqual) {
  current_settings.fputype = fpu_vfp;
  tconstset bits{};
  bits[1] = 0x81;
  auto* setdef = csetdef.create(u8, 0, 255, false);
  // SetUp handed over only the definitions that existed then, so a definition made in a test must
  // be inserted here to be owned and to be found by reference.
  module->interface_table->insertdef(setdef);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // internalstatements leaves the block's first statement in last, and its empty left is filled by
  // hand. Each addstatement then appends a statement and moves last on to it.
  last->left = add(ord(1), cmoddivnode.create(modn, ord(7), ord(2)));
  addstatement(last, cifnode.create(cnotnode.create(ord(0)), cunaryminusnode.create(ord(3)), nullptr));
  addstatement(last, cwhilerepeatnode.create(ord(1), cbreaknode.create(), false, true));
  addstatement(last, cfornode.create(ord(1), ord(2), ord(3), ccontinuenode.create(), true));
  addstatement(last, ctypeconvnode.create_explicit(cstringconstnode.createstr("abc"), s32));
  addstatement(last, csetconstnode.create(&bits, setdef));
  addstatement(last, crealconstnode.create(2.25, real));
  addstatement(last, cinlinenode.create(in_high_x, false, ccallparanode.create(ord(4), nullptr)));
  addstatement(last, ccallnode.create(ccallparanode.create(ord(5), nullptr), nullptr, nullptr, nullptr,
                                      {cf_inline}, nullptr));
  addstatement(last, caddrnode.create(cderefnode.create(cnilnode.create())));
  addstatement(last, cexitnode.create(nullptr));
  addstatement(last, cshlshrnode.create(shrn, cpointerconstnode.create(0x1000, nullptr), ord(2)));
  addstatement(last, crangenode.create(ord(1), ord(9)));
  auto cs = ccasenode.create(ord(2));
  cs->addblock(0, ord(10));
  cs->addblock(1, ord(11));
  cs->addlabel(0, Tconstexprint(1), Tconstexprint(3));
  cs->addlabel(1, Tconstexprint(5), Tconstexprint(5));
  cs->addelseblock(ord(12));
  addstatement(last, std::move(cs));
  tnodeptr tree = std::move(block);
  tnodeptr r = roundtrip(tree.get());
  ASSERT_NE(r, nullptr);
  // Equality is asked from both sides, so a difference that only one tree's isequal notices still
  // fails the test.
  EXPECT_TRUE(r->isequal(tree.get()));
  EXPECT_TRUE(tree->isequal(r.get()));
  // Some fields the equality does not look at.
  auto* call = static_cast<tcallnode*>(node_as<tblocknode>(r)
                                           .first()
                                           ->next()
                                           ->next()
                                           ->next()
                                           ->next()
                                           ->next()
                                           ->next()
                                           ->next()
                                           ->next()
                                           ->left.get());
  // The chain above takes eight steps from the first statement to the ninth, the call. A statement
  // inserted before the call needs one more step.
  ASSERT_EQ(call->nodetype, calln);
  EXPECT_TRUE(call->callflags.contains(cf_inline));
  // Only cf_inline was passed to create, yet this flag has to be present after the round trip as
  // well.
  EXPECT_TRUE(call->callflags.contains(cf_result_used));
  auto* c = static_cast<tcasenode*>(laststatement(&node_as<tblocknode>(r))->left.get());
  ASSERT_NE(c->labels, nullptr);
  EXPECT_EQ(c->labels->low, Tconstexprint(1));
  // The label 5 lies above the root's range 1..3, so it hangs on the greater side, with block 1.
  ASSERT_NE(c->labels->greater, nullptr);
  EXPECT_EQ(c->labels->greater->blockid, 1);
}

TEST_F(NodeStream, TemporariesFindTheirCreateNodeWhicheverIsNumberedFirst) {
  // In the second round the reference stands before the create node, so when it is read the node
  // it refers to does not exist yet and the link has to be made afterwards.
  for (bool reference_first : {false, true}) {
    SCOPED_TRACE(reference_first);
    auto c = ctempcreatenode.create_value(s32, 4, tt_persistent, true, ord(9));
    // The raw pointer is taken before c is moved into the tree. Moving hands over ownership only,
    // so the pointer stays valid for the nodes that refer to the temporary.
    auto* cp = c.get();
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    if (reference_first) {
      last->left = ctemprefnode.create(cp);
      addstatement(last, std::move(c));
    } else {
      last->left = std::move(c);
      addstatement(last, ctemprefnode.create(cp));
    }
    addstatement(last, ctempdeletenode.create_normal_temp(cp));
    tnodeptr tree = std::move(block);
    tnodeptr r = roundtrip(tree.get());
    auto& b = node_as<tblocknode>(r);
    auto* first = static_cast<ttempbasenode*>(b.first()->left.get());
    auto* second = static_cast<ttempbasenode*>(b.first()->next()->left.get());
    auto* del = static_cast<ttempdeletenode*>(b.first()->next()->next()->left.get());
    auto* create = static_cast<ttempcreatenode*>(reference_first ? second : first);
    auto* ref = reference_first ? first : second;
    // All three nodes must share one tempinfo object; equal copies would not do, as the comparison
    // is of pointers.
    EXPECT_EQ(ref->tempinfo, create->tempinfo);
    EXPECT_EQ(del->tempinfo, create->tempinfo);
    EXPECT_TRUE(del->release_to_normal);
    EXPECT_EQ(create->tempinfo->owner, create);
    EXPECT_EQ(create->tempinfo->typedef_, s32);
    EXPECT_EQ(create->tempinfo->temptype, tt_persistent);
    EXPECT_EQ(create->size, 4);
    // The initial assignment is made again from the stored value.
    ASSERT_NE(create->tempinfo->tempinitcode, nullptr);
    auto& init = node_as<tassignmentnode>(create->tempinfo->tempinitcode);
    EXPECT_EQ(static_cast<ttemprefnode&>(*init.left).tempinfo, create->tempinfo);
    // The right side is the very node that initvalue points to, not a copy of it.
    EXPECT_EQ(init.right.get(), create->initvalue);
    EXPECT_TRUE(init.right->isequal(ord(9).get()));
  }
}

TEST_F(NodeStream, GotosFindTheirLabelNode) {
  auto* label = clabelsym.create("L");
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto g = cgotonode.create(label);
  auto l = clabelnode.create(cnothingnode.create(), label);
  // No pass runs here to connect the two, so the link is set by hand. The goto comes first in the
  // block, which makes it a forward reference in the stream.
  g->labelnode = l.get();
  last->left = std::move(g);
  addstatement(last, std::move(l));
  tnodeptr tree = std::move(block);
  tnodeptr r = roundtrip(tree.get());
  auto& b = node_as<tblocknode>(r);
  auto* rg = static_cast<tgotonode*>(b.first()->left.get());
  EXPECT_EQ(rg->labelnode, b.first()->next()->left.get());
  // The label symbol is not stored.
  EXPECT_EQ(rg->labelsym, nullptr);
}

TEST_F(NodeStream, AnAddOptNodeIsReadThroughTheAddNodeClass) {
  tnodeptr n = caddnode.create(addoptn, ord(1), ord(2));
  tnodeptr r = roundtrip(n.get());
  EXPECT_EQ(r->nodetype, addoptn);
  // The class bound to caddnode (the code generator's once it is bound).
  EXPECT_EQ(typeid(*r), typeid(*n));
}

// Records the index table's capacity while the tree is resolved.
int32_t seen_capacity = 0;
class tcapacityprobe : public tnothingnode {
 public:
  using tnothingnode::tnothingnode;
  void resolveqmuidx() override {
    // By the time references are resolved the node is already entered in the table under its own
    // index.
    EXPECT_EQ(nodeqmuidxget(qmuidx), this);
    seen_capacity = nodesstate.nodeindex->nodes.capacity();
  }
};

TEST_F(NodeStream, AHighIndexGrowsTheTableByWholeBlocks) {
  tnodeptr n = cnothingnode.create();
  // The index is set by hand, and the writer keeps it, so a single node is enough to ask for a
  // large table.
  n->qmuidx = 5000;
  const std::vector<uint8_t> bytes = write(n.get());
  // nodeclass is shared by all the tests, so the entry for nothingn is saved and put back as soon
  // as the tree is read.
  const tnodeloadproc saved = nodeclass[nothingn];
  nodeclass[nothingn] = qmuload_of<tcapacityprobe>;
  seen_capacity = 0;
  tnodeptr r = read(bytes);
  nodeclass[nothingn] = saved;
  EXPECT_EQ(r->qmuidx, 5000);
  // Index 5000 needs room for at least 5001 entries, and growth by blocks gives 5120.
  EXPECT_EQ(seen_capacity, 5120);
  // Out of a tree's reading there is no table.
  expect_internalerror(2026122959, [] { (void)nodeqmuidxget(1); });
}

TEST_F(NodeStream, DamagedStreams) {
  // A sound entry of one node is the pattern for the rows: the marker at 0, the kind at 1 and the
  // index in bytes 2 to 5. The two assertions pin the first two positions before anything is
  // altered.
  const std::vector<uint8_t> good = entry_bytes(cnothingnode.create().get());
  ASSERT_EQ(good[0], 255);
  ASSERT_EQ(good[1], nothingn);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto with = [&](size_t at, uint8_t b) {
    // Each row changes its own copy, so the good bytes stay intact for the other rows and for the
    // last check.
    std::vector<uint8_t> v = good;
    v[at] = b;
    return v;
  };
  const Row rows[] = {
      {"marker", with(0, 254)},
      {"kind beyond the last", with(1, 77)},
      {"kind without class", with(1, specializen)},
      {"index 0",
       [&] {
         std::vector<uint8_t> v = good;
         v[2] = v[3] = v[4] = v[5] = 0;
         return v;
       }()},
      {"index beyond the entry",
       [&] {
         std::vector<uint8_t> v = good;
         // Four bytes of 0x7f read as 2139062143 in either byte order and stay positive in a
         // signed 32-bit integer, so the index is refused for its size and not for its sign.
         v[2] = v[3] = v[4] = 0x7f;
         v[5] = 0x7f;
         return v;
       }()},
  };
  // Damaged bytes are the fatal message of a damaged file, never an
  // internal error or an index table grown to a stored number.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<uint8_t> file = write_raw(r.bytes);
    // Both records are emptied so that a row cannot pass on the message, or fail on the internal
    // error, of the row before it.
    captured.clear();
    internal_errors.clear();
    EXPECT_THROW((void)read(file), ECompilerAbort);
    EXPECT_TRUE(internal_errors.empty());
    ASSERT_FALSE(captured.empty());
    EXPECT_NE(captured.back().text.find("Error reading QMU-File"), std::string::npos) << captured.back().text;
  }
  // Another entry where a tree is expected is a damaged file.
  const std::vector<uint8_t> other = write_raw(good, 81);
  captured.clear();
  EXPECT_THROW((void)read(other), ECompilerAbort);
  ASSERT_FALSE(captured.empty());
  EXPECT_NE(captured.back().text.find("Error reading QMU-File"), std::string::npos) << captured.back().text;
}

}  // namespace
}  // namespace zrk::nodetest
