/*
 * Turns case statements, set elements and the in operator into code in the current code list. A
 * case first gives each branch block a label, then puts the selector in a register, picks a linear
 * list, jump table or compare tree from the number and spread of its labels, and lays out the
 * blocks, the else part and the end label after it. The dispatch forms share the selector
 * register, the signed or unsigned comparisons and the else label, all set before the choice is
 * made. A membership test becomes jumps when the set is constant and has few runs of elements,
 * otherwise a bit test. The registration at the end binds these classes to the node class
 * variables.
 */
#include "nodegen/ncgset.h"

#include <cstdlib>

#include "asmlist/aasmtai.h"
#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodegen/ncgflw.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/nbas.h"
#include "nodes/ncon.h"
#include "codegen/tgobj.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// In order, without recursion: labels given in order make the tree a long
// chain.
void collect(pcaselabel p, std::vector<pcaselabel>& out) {
  // Room for the usual few labels at once, instead of growing step by step.
  std::vector<pcaselabel> path;
  path.reserve(16);
  out.reserve(out.size() + 16);
  // Runs down the less links, takes the smallest pending label, then continues with its greater
  // subtree; path holds the labels still waiting for their turn.
  while (p || !path.empty()) {
    for (; p; p = p->less.get()) path.push_back(p);
    p = path.back();
    path.pop_back();
    out.push_back(p);
    p = p->greater.get();
  }
}

void align_jump(TAsmList& list) {
  if (current_settings.optimizerswitches.contains(cs_opt_size)) return;
  const talignmentinfo& a = current_settings.alignment;
  if (a.jump_align > 1)
    list.concat(cai_align->create_max(a.jump_align, static_cast<uint8_t>(a.jump_skip_max)));
}

// The first and the last label in order, without listing them.
pcaselabel first_label(pcaselabel p) {
  while (p->less) p = p->less.get();
  return p;
}
pcaselabel last_label(pcaselabel p) {
  while (p->greater) p = p->greater.get();
  return p;
}

// Comparing the bit patterns is enough for equality, whether the labels are signed or not.
bool is_single(pcaselabel p) { return p->low.uvalue == p->high.uvalue; }

// The labels' subtrees rebuilt as a balanced tree of the range [l, h].
std::unique_ptr<tcaselabel> rebuild(std::vector<std::unique_ptr<tcaselabel>>& nodes, int64_t l, int64_t h) {
  check_stack();
  if (l > h) return nullptr;
  // The middle node becomes the root, so both halves differ by at most one node: for seven nodes
  // index 3 is the root and 1 and 5 its children. The recursion is therefore only logarithmically
  // deep.
  const int64_t m = (l + h) / 2;
  std::unique_ptr<tcaselabel> n = std::move(nodes[static_cast<size_t>(m)]);
  n->less = rebuild(nodes, l, m - 1);
  n->greater = rebuild(nodes, m + 1, h);
  return n;
}

// The nodes in order, each cut from its subtrees (without recursion).
void detach(std::unique_ptr<tcaselabel>& root, std::vector<std::unique_ptr<tcaselabel>>& out) {
  // The order has to be taken while the links still stand, since the walk follows them; only then
  // may they be cut.
  std::vector<pcaselabel> order;
  collect(root.get(), order);
  // Every node was owned by its parent's link or by root.
  for (pcaselabel p : order) {
    (void)p->less.release();
    (void)p->greater.release();
  }
  (void)root.release();
  // Ownership passes to out here; between the releases and this line only the raw pointers in
  // order know the nodes.
  for (pcaselabel p : order) out.emplace_back(p);
}

}  // namespace

std::vector<pcaselabel> tcgcasenode::sorted_labels(pcaselabel root) {
  std::vector<pcaselabel> v;
  collect(root, v);
  return v;
}

// True means that lab already exists or is placed elsewhere, so the caller must not place it.
// False means a fresh label, which the caller has to put in front of the statement's code.
bool tcgcasenode::getbranchlabel(tnode* stat, TAsmLabel*& lab) {
  if (!stat) {
    lab = endlabel;
    return true;
  }
  // Looks through nested blocks and one-statement lists for a branch that does nothing or only
  // jumps, so that the dispatch can go straight to the final target.
  if (current_settings.optimizerswitches.contains(cs_opt_level2)) {
    tnode* p = stat;
    while (p) {
      if (auto* b = dyn_cast<tblocknode>(p)) {
        p = b->left.get();
      } else if (auto* s = dyn_cast<tstatementnode>(p)) {
        // More statements follow, so the branch is not a lone jump and needs its own label.
        if (s->right) break;
        p = s->left.get();
      } else if (p->nodetype == nothingn) {
        lab = endlabel;
        return true;
      } else if (auto* g = dyn_cast<tgotonode>(p)) {
        if (!g->labelsym) internalerror(2018121131);
        if (g->labelnode) {
          lab = cast<tcglabelnode>(g->labelnode)->getasmlabel();
          // generate_blocks leaves out a block that is only this goto, so the jump to a user label
          // is recorded in flowcontrol here.
          flowcontrol.include(flow_goto_label);
          return true;
        }
        break;
      } else {
        break;
      }
    }
  }
  lab = new_jump_label();
  return false;
}

// Valid only while pass_generate_code runs: it fills cgwords[0] before the dispatch and clears it
// at the end. A bad block number or a block without a label is an internal error.
TAsmLabel* tcgcasenode::blocklabel(int32_t id) {
  const auto i = static_cast<size_t>(id);
  if (id < 0 || i >= blocks.size() || !blocks[i] || !blocks[i]->cgwords[0]) internalerror(200411301);
  return static_cast<TAsmLabel*>(blocks[i]->cgwords[0]);
}

// Branches to l when the selector compares to v as cmp says, the selector being the left operand.
// With dispatch_scratch set, the constant goes through that one register instead of into the
// compare.
void tcgcasenode::cmp_branch(topcmp cmp, const Tconstexprint& v, TAsmLabel* l) {
  TAsmList& list = current_code_list();
  if (dispatch_scratch != REG_NONE) {
    cg->a_load_const_reg(list, opcgsize, v.svalue(), dispatch_scratch);
    cg->a_cmp_reg_reg_label(list, opcgsize, cmp, dispatch_scratch, hregister, l);
  } else {
    cg->a_cmp_const_reg_label(list, opcgsize, cmp, v.svalue(), hregister, l);
  }
}

void tcgcasenode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  const tflowcontrol oldflow = flowcontrol;
  flowcontrol.include(flow_conditional);
  endlabel = new_jump_label();
  const bool else_shortcut = getbranchlabel(elseblock.get(), elselabel);
  // The blocks need their labels before the dispatch, which branches forward to them. A non-null
  // cgwords[1] only marks a block whose target lies elsewhere, and generate_blocks skips it.
  for (auto& b : blocks) {
    if (!b) continue;
    TAsmLabel* l = nullptr;
    const bool shortcut = getbranchlabel(b->statement.get(), l);
    b->cgwords[0] = l;
    b->cgwords[1] = shortcut ? this : nullptr;
  }
  with_sign = is_signed(left->resultdef);
  opcmp_gt = with_sign ? CMPOP_GT : CMPOP_UGT;
  opcmp_lt = with_sign ? CMPOP_LT : CMPOP_ULT;
  opcmp_le = with_sign ? CMPOP_LE : CMPOP_ULE;
  secondpass(left);
  // The first pass announced whether the selector comes as jumps; a different outcome here means
  // the two passes disagree.
  if ((left->expectloc == LOC_JUMP) != (left->location.loc == LOC_JUMP)) internalerror(2006050501);
  opsize = left->resultdef;
  location_force_reg(list, left->location, left->resultdef, opsize, false);
  hregister = left->location.reg;
  opcgsize = left->location.size;
  if (labels) {
    min_label = first_label(labels.get())->low;
    choose_dispatch();
  } else {
    cg->a_jmp_always(list, elselabel);
  }
  generate_blocks();
  // A shortcut else label is the end label or a goto's target; placing it here too would define it
  // twice.
  if (!else_shortcut) {
    align_jump(list);
    cg->a_label(list, elselabel);
  }
  // The else code stands last and runs on into the end label, so unlike the blocks it needs no
  // closing jump.
  if (elseblock) secondpass(elseblock);
  align_jump(list);
  cg->a_label(list, endlabel);
  for (auto& b : blocks)
    if (b) b->cgwords = {};
  // Flags raised inside the branches are passed on to the surrounding code, but flow_conditional
  // stays only if it was set before this case.
  flowcontrol = oldflow + (flowcontrol - tflowcontrol{flow_conditional});
}

void tcgcasenode::choose_dispatch() {
  const toptimizerswitches& o = current_settings.optimizerswitches;
  // The counts are kept up to date lazily by the case node.
  const uint32_t count = getlabelcnt();
  const uint64_t coverage = getlabelcoverage();
  if (!o.contains(cs_opt_level1)) {
    genlinearlist(labels.get());
    return;
  }
  const Tconstexprint max_label = last_label(labels.get())->high;
  Tconstexprint lo, hi;
  getrange(left->resultdef, lo, hi);
  // When the first and last labels are the ends of the selector type's range, no value of the type
  // lies outside the table. Gaps between the labels can still exist.
  jumptable_no_range = lo.uvalue == min_label.uvalue && hi.uvalue == max_label.uvalue;
  // The distance of signed labels is taken in unsigned arithmetic: between
  // the ends of Int64 it does not fit a signed value.
  const auto sdist = [](int64_t a, int64_t b) {
    return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                  : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
  };
  const uint64_t dist = with_sign ? sdist(max_label.svalue(), min_label.svalue()) : max_label.uvalue - min_label.uvalue;
  // The table indexes with signed 64-bit offsets.
  const bool in_range = with_sign || (max_label.uvalue <= uint64_t{INT64_MAX});
  const bool ordered =
      with_sign ? max_label.svalue() >= min_label.svalue() : max_label.uvalue >= min_label.uvalue;
  if (o.contains(cs_opt_size)) {
    // For size a table must be dense: with 5 labels a distance of 15 still gets one, 16 gives the
    // linear list.
    if (has_jumptable() && in_range && count > 2 && ordered && dist <= 3 * uint64_t{count})
      genjumptable(labels.get(), min_label, max_label);
    else
      genlinearlist(labels.get());
    return;
  }
  // With coverage equal to the label count the limit is four times that, 40 for 10 labels.
  // Coverage above the count makes the limit 2048 instead.
  uint64_t max_dist = 4 * coverage;
  if (max_dist > 4 * uint64_t{count}) max_dist = 2048;
  int64_t max_linear_list = jumptable_no_range ? 4 : 2;
  optimizevalues(max_linear_list, max_dist);
  if (static_cast<int64_t>(count) <= max_linear_list)
    genlinearlist(labels.get());
  else if (has_jumptable() && dist < max_dist && in_range)
    genjumptable(labels.get(), min_label, max_label);
  else if (count >= 64)
    genjmptree(labels.get());
  else
    genlinearlist(labels.get());
}

void tcgcasenode::generate_blocks() {
  TAsmList& list = current_code_list();
  for (auto& b : blocks) {
    if (!b || b->cgwords[1]) continue;
    align_jump(list);
    cg->a_label(list, static_cast<TAsmLabel*>(b->cgwords[0]));
    secondpass(b->statement);
    // The closing jump is made under the source position of the block's last positioned item.
    if (const tfileposinfo* pos = list.getlasttaifilepos()) current_filepos = *pos;
    cg->a_jmp_always(list, endlabel);
  }
}

// choose_dispatch comes here only if has_jumptable() is true, so a class that answers true has to
// override this.
void tcgcasenode::genjumptable(pcaselabel, const Tconstexprint&, const Tconstexprint&) {
  internalerror(200209161);
}

// Compares the selector with the labels themselves and never changes it, which is why lists with
// negative labels use this form.
void tcgcasenode::genlinearcmplist(pcaselabel hp) {
  TAsmList& list = current_code_list();
  Tconstexprint last(int64_t{0});
  bool lastrange = false;
  for (pcaselabel p : sorted_labels(hp)) {
    if (is_single(p)) {
      cmp_branch(CMPOP_EQ, p->low, blocklabel(p->blockid));
      lastrange = false;
    } else {
      // A range directly after another needs no lower test. For 1..3 and 4..6, values below 1 went
      // to the else label and values up to 3 were taken, so the rest is at least 4. After a single
      // label smaller values may still be around, so the test stays.
      if (!(lastrange && p->low.svalue() - last.svalue() == 1)) cmp_branch(opcmp_lt, p->low, elselabel);
      cmp_branch(opcmp_le, p->high, blocklabel(p->blockid));
      last = p->high;
      lastrange = true;
    }
  }
  cg->a_jmp_always(list, elselabel);
}

void tcgcasenode::genlinearlist(pcaselabel hp) {
  TAsmList& list = current_code_list();
  if (with_sign && min_label.svalue() < 0) {
    genlinearcmplist(hp);
    return;
  }
  const std::vector<pcaselabel> sorted = sorted_labels(hp);
  if (current_settings.optimizerswitches.contains(cs_opt_level1) && sorted.size() == 1) {
    pcaselabel p = sorted.front();
    if (is_single(p)) {
      cmp_branch(CMPOP_EQ, p->low, blocklabel(p->blockid));
    } else {
      // One unsigned compare checks both ends. For 10..20 the selector less 10 must be at most 10:
      // 15 gives 5 and matches, while 5 wraps round to a huge value and falls to the else label.
      const TRegister t = cg->getintregister(list, opcgsize);
      cg->a_op_const_reg_reg(list, OPCG_SUB, opcgsize, p->low.svalue(), hregister, t);
      cg->a_cmp_const_reg_label(list, opcgsize, CMPOP_ULE, p->high.svalue() - p->low.svalue(), t,
                                blocklabel(p->blockid));
    }
    cg->a_jmp_always(list, elselabel);
    return;
  }
  // Subtracts k in place and branches on the old value compared with k,
  // kept in a scratch copy.
  const auto sub_branch = [&](uint64_t k, topcmp cmp, TAsmLabel* l) {
    TRegister old = REG_NONE;
    if (l) {
      old = cg->getintregister(list, opcgsize);
      cg->a_load_reg_reg(list, opcgsize, opcgsize, hregister, old);
    }
    cg->a_op_const_reg(list, OPCG_SUB, opcgsize, static_cast<int64_t>(k), hregister);
    if (l) cg->a_cmp_const_reg_label(list, opcgsize, cmp, static_cast<int64_t>(k), old, l);
  };
  linear_walk(sorted, sub_branch, false);
}

bool tcgcasenode::above(const Tconstexprint& a, const Tconstexprint& b) const {
  return with_sign ? a.svalue() > b.svalue() : a.uvalue > b.uvalue;
}

// The register holds the selector less the last bound handled, and each step subtracts only the
// distance to the next. For 2, 5, 8..10 and a selector of 9: 9 is not 2, leaving 7; 7 is not 3,
// leaving 4; 4 is not below 3, leaving 1; 1 is at most 2, so the range matches.
void tcgcasenode::linear_walk(const std::vector<pcaselabel>& sorted, const tsubbranch& sub_branch,
                              bool target_form) {
  const Tconstexprint typelow = get_min_value(left->resultdef);
  uint64_t last = 0;
  bool lastrange = false, first = true;
  for (pcaselabel p : sorted) {
    // Must come before the first subtraction, as it compares with the label itself. If the first
    // label is the type's lowest value nothing can be smaller and the test is left out.
    if (first && above(p->low, typelow)) cmp_branch(opcmp_lt, p->low, elselabel);
    if (is_single(p)) {
      // In target form a distance of zero, as for a first label 0, needs no subtraction, only a
      // compare with zero.
      if (target_form && p->low.uvalue - last == 0)
        cmp_branch(CMPOP_EQ, Tconstexprint(int64_t{0}), blocklabel(p->blockid));
      else
        sub_branch(p->low.uvalue - last, CMPOP_EQ, blocklabel(p->blockid));
      last = p->low.uvalue;
      lastrange = false;
    } else {
      // Values below the first range were already sent to the else label, so this only moves the
      // base to its low end; target form drops a subtraction of zero.
      if (first) {
        if (!target_form || above(p->low, typelow) || typelow.uvalue != 0)
          sub_branch(p->low.uvalue, CMPOP_NONE, nullptr);
      } else if (!target_form || !(p->low.uvalue - last == 1 && lastrange)) {
        sub_branch(p->low.uvalue - last, opcmp_lt, elselabel);
      } else {
        sub_branch(p->low.uvalue - last, CMPOP_NONE, nullptr);
      }
      sub_branch(p->high.uvalue - p->low.uvalue, opcmp_le, blocklabel(p->blockid));
      last = p->high.uvalue;
      lastrange = true;
    }
    first = false;
  }
  cg->a_jmp_always(current_code_list(), elselabel);
}

// Expects jumplabel to be set in the whole tree, since a node branches to its children before
// their code is placed. A missing child stands for the else label.
void tcgcasenode::genjmptreeentry(pcaselabel p, pcaselabel /*parent*/) {
  check_stack();
  TAsmList& list = current_code_list();
  align_jump(list);
  cg->a_label(list, p->jumplabel);
  TAsmLabel* lesslabel = p->less ? p->less->jumplabel : elselabel;
  TAsmLabel* greaterlabel = p->greater ? p->greater->jumplabel : elselabel;
  if (is_single(p)) {
    // The two targets are equal only when both children are missing, and then one inequality test
    // replaces two compares.
    if (lesslabel == greaterlabel) {
      cmp_branch(CMPOP_NE, p->low, lesslabel);
    } else {
      cmp_branch(opcmp_lt, p->low, lesslabel);
      cmp_branch(opcmp_gt, p->low, greaterlabel);
    }
  } else {
    cmp_branch(opcmp_lt, p->low, lesslabel);
    cmp_branch(opcmp_gt, p->high, greaterlabel);
  }
  cg->a_jmp_always(list, blocklabel(p->blockid));
  if (p->less) genjmptreeentry(p->less.get(), p);
  if (p->greater) genjmptreeentry(p->greater.get(), p);
}

// Rebuilds the member tree in balance first, because labels given in order form a chain that would
// need one level per label. With 64 labels the balanced tree has seven levels.
void tcgcasenode::genjmptree(pcaselabel /*root*/) {
  std::vector<std::unique_ptr<tcaselabel>> nodes;
  detach(labels, nodes);
  labels = rebuild(nodes, 0, static_cast<int64_t>(nodes.size()) - 1);
  for (pcaselabel p : sorted_labels(labels.get())) p->jumplabel = new_jump_label();
  // nodes still has its full size here, although its entries were moved into the tree. The reset
  // after the entries are made returns cmp_branch to constant compares.
  if (nodes.size() >= big_dispatch) dispatch_scratch = cg->getintregister(current_code_list(), opcgsize);
  genjmptreeentry(labels.get(), nullptr);
  dispatch_scratch = REG_NONE;
}

// ---------------------------------------------------------------------------
// Set elements and membership

void tcgsetelementnode::pass_generate_code() {
  // Only a single element may arrive here, and its location is simply that of its operand.
  if (right) internalerror(2015111106);
  secondpass(left);
  if (!codegenerror) location_copy(location, left->location);
}

namespace {

bool elements_below_32(const tdef* d) {
  if (const auto* od = dyn_cast<torddef>(d)) return od->high.svalue() < 32;
  if (const auto* ed = dyn_cast<tenumdef>(d)) return ed->max() < 32;
  return false;
}

// Whether the element may hold values outside base..max of the set.  The
// bounds are those of the element's storage, not of its declared range: a
// value converted without a range check (the TP mode converts every element
// to the set's element type) may lie outside the range, and its bit must
// not be looked for outside the set.
bool needs_range_guard(const tdef* d, int64_t base, int64_t max) {
  if (is_signed(d)) return true;
  const int64_t size = d->size();
  if (size >= 4) return true;
  // One byte gives 255: a set over 0..255 needs no guard, one that ends at 100 does. Two bytes
  // give 65535 and need one for either set.
  const int64_t top = (int64_t{1} << (8 * size)) - 1;
  return base > 0 || top > max;
}

}  // namespace

// Splits the set into runs of neighbouring elements and gives up with false once there are more
// than the limit, leaving the parts incomplete. For 1, 3..5 it makes a single part with stop 1 and
// a range from 3 to 5. The empty set succeeds with no parts.
bool tcginnode::analizeset(const tconstset& set, tsetparts& setparts, int& numparts, bool is_small) {
  setparts = {};
  numparts = 0;
  int compares = 0;
  const int maxcompares = is_small ? 3 : current_settings.optimizerswitches.contains(cs_opt_size) ? 8 : 5;
  for (int i = 0; i < 256; ++i) {
    if (!((set[static_cast<size_t>(i / 8)] >> (i % 8)) & 1)) continue;
    if (numparts == 0 || i != setparts[static_cast<size_t>(numparts - 1)].stop + 1) {
      if (++compares > maxcompares) return false;
      tsetpart& p = setparts[static_cast<size_t>(numparts++)];
      p.range = false;
      p.stop = static_cast<uint8_t>(i);
    } else {
      tsetpart& p = setparts[static_cast<size_t>(numparts - 1)];
      // The second element of a run turns the part into a range; until then only stop is valid,
      // and start must not be read.
      if (!p.range) {
        p.range = true;
        p.start = p.stop;
      }
      p.stop = static_cast<uint8_t>(i);
    }
  }
  return true;
}

// Decides the form for both passes, so its answer must be the same in each. use_small is set even
// when the result is false, since it then selects between the two bit tests.
bool tcginnode::checkgenjumps(tsetparts& setparts, int& numparts, bool& use_small) {
  const auto* sd = cast<tsetdef>(right->resultdef);
  use_small = is_smallset(sd) && !is_signed(left->resultdef) && elements_below_32(left->resultdef);
  const auto* c = dyn_cast<tsetconstnode>(right);
  if (!c) return false;
  static const tconstset empty{};
  return analizeset(c->setdata ? *c->setdata : empty, setparts, numparts, use_small);
}

tnodeptr tcginnode::pass_1() {
  tnodeptr r = tinnode::pass_1();
  if (r) return r;
  tsetparts parts;
  int n = 0;
  bool small = false;
  // Announces the jump result to the parent node, which must match the location gen_jumps sets
  // later.
  if (checkgenjumps(parts, n, small)) expectloc = LOC_JUMP;
  return nullptr;
}

void tcginnode::gen_jumps(const tsetparts& setparts, int numparts, tdef* opdef) {
  TAsmList& list = current_code_list();
  TAsmLabel* t = new_jump_label();
  TAsmLabel* f = new_jump_label();
  location_reset_jump(location, t, f);
  const TCgSize opsize = def_cgsize(opdef);
  location_force_reg_size(list, left->location, def_cgsize(left->resultdef), opsize, false);
  const TRegister r = left->location.reg;
  const bool bytesized = def_cgsize(left->resultdef) == OS_8;
  // How much has been taken off the register so far. For 3..5 and 9, an element 9 becomes 6, fails
  // the test below 3, and is then compared with 9 - 3 and found.
  int adjustment = 0;
  for (int i = 0; i < numparts; ++i) {
    const tsetpart& p = setparts[static_cast<size_t>(i)];
    if (p.range) {
      // The range covers every value of a byte, so the test is true without a compare.
      if (p.stop - p.start == 255 && bytesized) {
        cg->a_jmp_always(list, t);
        continue;
      }
      if (p.start != 0) {
        cg->a_op_const_reg(list, OPCG_SUB, opsize, p.start - adjustment, r);
        adjustment = p.start;
      }
      // After the subtraction one unsigned compare covers both ends: for 3..5 an element 2 has
      // wrapped to a huge value and is not below 3.
      cg->a_cmp_const_reg_label(list, OS_32, CMPOP_ULT, p.stop - p.start + 1, r, t);
    } else {
      cg->a_cmp_const_reg_label(list, opsize, CMPOP_EQ, p.stop - adjustment, r, t);
    }
  }
  right->location.reference.symbol = nullptr;
  cg->a_jmp_always(list, f);
}

// Needs no range guard, because checkgenjumps chose this form only for unsigned elements whose
// type ends below 32.
void tcginnode::in_smallset(tdef* opdef, int64_t setbase) {
  TAsmList& list = current_code_list();
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = hlcg->getintregister(list, resultdef);
  tdef* setdef = right->resultdef;
  if (left->location.loc == LOC_CONSTANT) {
    hlcg->a_bit_test_const_loc_reg(list, setdef, resultdef, left->location.value - setbase, right->location,
                                   location.reg);
    return;
  }
  location_force_reg(list, left->location, left->resultdef, opdef, true);
  register_maybe_adjust_setbase(list, opdef, left->location, setbase);
  hlcg->a_bit_test_reg_loc_reg(list, opdef, setdef, resultdef, left->location.reg, right->location,
                               location.reg);
}

void tcginnode::gen_general(tdef* opdef) {
  TAsmList& list = current_code_list();
  auto* sd = cast<tsetdef>(right->resultdef);
  location_reset(location, LOC_REGISTER, OS_32);
  location.reg = hlcg->getintregister(list, u32inttype);
  if (right->location.loc == LOC_CONSTANT) {
    // A set of at most 32 bits held as a constant; elements of 32 and
    // above test as false.
    location_force_reg(list, left->location, left->resultdef, u32inttype, true);
    register_maybe_adjust_setbase(list, u32inttype, left->location, sd->setbase);
    hlcg->a_bit_test_reg_loc_reg(list, u32inttype, u32inttype, u32inttype, left->location.reg, right->location,
                                 location.reg);
    // Builds a mask from the sign of the element less 32: 5 gives -27, shifted to all ones, and
    // keeps the tested bit; 40 gives 8, shifted to 0, and clears it.
    const TRegister m = hlcg->getintregister(list, u32inttype);
    hlcg->a_op_const_reg_reg(list, OPCG_SUB, u32inttype, 32, left->location.reg, m);
    hlcg->a_op_const_reg(list, OPCG_SAR, u32inttype, 31, m);
    hlcg->a_op_reg_reg(list, OPCG_AND, u32inttype, m, location.reg);
  } else if (left->location.loc == LOC_CONSTANT) {
    const int64_t v = left->location.value;
    // The bit of a constant element must lie within the bytes of the set.
    if (v < sd->setbase || (v - sd->setbase) / 8 >= sd->size()) internalerror(2007020402);
    hlcg->a_bit_test_const_loc_reg(list, sd, u32inttype, v - sd->setbase, right->location, location.reg);
  } else {
    location_force_reg(list, left->location, left->resultdef, opdef, true);
    register_maybe_adjust_setbase(list, opdef, left->location, sd->setbase);
    TAsmLabel* done = nullptr;
    if (needs_range_guard(left->resultdef, sd->setbase, sd->setmax)) {
      TAsmLabel* in = new_jump_label();
      done = new_jump_label();
      // The base is already subtracted, so the unsigned compare also catches elements below it:
      // with a set 10..20, element 5 wraps far above 10 and the result is 0. Both paths leave
      // their result in the same register and meet at done.
      hlcg->a_cmp_const_reg_label(list, opdef, CMPOP_ULE, sd->setmax - sd->setbase, left->location.reg, in);
      hlcg->a_load_const_reg(list, u32inttype, 0, location.reg);
      hlcg->a_jmp_always(list, done);
      hlcg->a_label(list, in);
    }
    hlcg->a_bit_test_reg_loc_reg(list, opdef, sd, u32inttype, left->location.reg, right->location, location.reg);
    if (done) hlcg->a_label(list, done);
  }
  // The tests above work on 32 bits; only now does the result take the size of the node's type.
  location.size = def_cgsize(resultdef);
  location.reg = cg->makeregsize(list, location.reg, location.size);
}

void tcginnode::pass_generate_code() {
  tsetparts parts;
  int numparts = 0;
  bool use_small = false;
  const bool genjumps = checkgenjumps(parts, numparts, use_small);
  tdef* opdef = is_signed(left->resultdef) ? s32inttype : u32inttype;
  if (!genjumps) firstcomplex(this);
  secondpass(left);
  if ((left->expectloc == LOC_JUMP) != (left->location.loc == LOC_JUMP)) internalerror(2007070101);
  // In the jump form the set's elements are constants in the compares, so the set itself is never
  // loaded.
  if (!genjumps) secondpass(right);
  if (codegenerror) return;
  // The three forms below take left as the element and right as the set, so swapped operands are
  // put back once both are evaluated.
  if (flags.contains(nf_swapped)) swapleftright();
  if (genjumps) {
    gen_jumps(parts, numparts, opdef);
  } else if (use_small) {
    in_smallset(opdef, cast<tsetdef>(right->resultdef)->setbase);
  } else {
    gen_general(opdef);
  }
  location_freetemp(current_code_list(), right->location);
}

void ncgset_initialization() {
  ccasenode = tcasenodeclass::class_of<tcgcasenode>();
  csetelementnode = tsetelementnodeclass::class_of<tcgsetelementnode>();
  cinnode = tinnodeclass::class_of<tcginnode>();
}

}  // namespace zrk
