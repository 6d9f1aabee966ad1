/*
 * Checks, folds and lowers the integer operators div, mod, shl and shr and the unary minus, plus
 * and not. pass_typecheck settles the operand types and pass_1 prepares a node for code
 * generation, while simplify folds constants and is called from the type check with forinline
 * false. A method that returns a node hands over a replacement, often built by moving the operands
 * out, so the old node must not be used afterwards; a null return keeps the node, also after an
 * error. The order inside the type checks matters: operands are checked and marked as read first,
 * then overloads are tried or constants folded, and the remaining conversions follow.
 */
#include "nodes/nmat.h"

#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

tmoddivnodeclass cmoddivnode;
tshlshrnodeclass cshlshrnode;
tunaryminusnodeclass cunaryminusnode;
tunaryplusnodeclass cunaryplusnode;
tnotnodeclass cnotnode;

// Has to run before any of these nodes is created through its class variable, which the code below
// does itself when it rewrites one operator into another.
void nmat_initialization() {
  cmoddivnode = tmoddivnodeclass::class_of<tmoddivnode>();
  cshlshrnode = tshlshrnodeclass::class_of<tshlshrnode>();
  cunaryminusnode = tunaryminusnodeclass::class_of<tunaryminusnode>();
  cunaryplusnode = tunaryplusnodeclass::class_of<tunaryplusnode>();
  cnotnode = tnotnodeclass::class_of<tnotnode>();
}

namespace {

// With such an operand the binary and unary checks give the node the undefined type and stop,
// before any conversion, overload search or folding could settle on a concrete type.
bool is_undefined_or_constrained(const tdef* d) {
  return d->typ == undefineddef || d->defoptions.contains(df_genconstraint);
}

// Tests the exact kinds, so an ordinal such as a boolean or a character does not count as an
// unsigned integer even though it holds no negative values.
bool is_unsigned_int(const tdef* d) {
  const auto* od = dyn_cast<torddef>(d);
  if (!od) return false;
  const tordtype t = od->ordtype;
  return t == u8bit || t == u16bit || t == u32bit || t == u64bit;
}

// A type that is not ordinal gives uvoid, so callers can compare the result with an integer kind
// without testing the class of the type first.
tordtype ordtype_of(const tdef* d) {
  const auto* od = dyn_cast<torddef>(d);
  return od ? od->ordtype : uvoid;
}

// Whether d is the integer type full (its kind and its whole range), not a
// subrange of it: a quotient or remainder may lie outside the subrange of
// an operand (9 div 10 of 1..10000000000, an ISO remainder of -100..0).
bool is_whole(const tdef* d, const tdef* full) {
  const auto* od = dyn_cast<torddef>(d);
  const auto* fd = cast<torddef>(full);
  return od && od->ordtype == fd->ordtype && od->low == fd->low && od->high == fd->high;
}

// The node must be an ordinal constant. The reference points into that node, so a caller that
// changes or moves the node takes a copy of the value first.
const Tconstexprint& ordvalue(const tnodeptr& n) {
  return node_as<tordconstnode>(const_cast<tnodeptr&>(n)).value;
}

// The operand checked and marked as read; false when the node is done
// (a generic type, or an error).
bool check_unary_operand(tunarynode& n) {
  typecheckpass(n.left);
  if (is_undefined_or_constrained(n.left->resultdef)) {
    n.resultdef = cundefinedtype;
    return false;
  }
  set_varstate(n.left.get(), vs_read, {vuf_needs_value});
  return !codegenerror;
}

// Converts an operand to the unsigned type of the other side when it is a
// constant in [0, max of to] or an unsigned value not wider than to.
void balance_to(tnodeptr& conv, tdef* to) {
  // Without this step a signed literal would pull an unsigned operand into signed arithmetic: for
  // a QWord divided by a signed constant 10, the 10 becomes a QWord here and the division stays
  // unsigned.
  if (!is_unsigned_int(to)) return;
  const tdef* from = conv->resultdef;
  const bool fitting_const = is_constintnode(conv.get()) && ordvalue(conv) >= Tconstexprint(int64_t{0}) &&
                             ordvalue(conv) <= get_max_value(to);
  // A signed value that is not a fitting constant may be negative, and a wider one may not fit, so
  // neither is converted. A Word beside a 32-bit unsigned operand passes, as 4 is not less than 2.
  if (!fitting_const && (is_signed(from) || to->size() < from->size())) return;
  inserttypeconv(conv, to);
}

}  // namespace

// ---------------------------------------------------------------------------
// tmoddivnode

tnodeptr tmoddivnode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  if (is_undefined_or_constrained(left->resultdef) || is_undefined_or_constrained(right->resultdef)) {
    resultdef = cundefinedtype;
    return nullptr;
  }
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  maybe_call_procvar(left, true);
  maybe_call_procvar(right, true);
  tnodeptr repl;
  // Overloads are looked for while the operands still have their own types; the conversions to
  // sinttype below would hide a record or float operand from a user's operator.
  if (isbinaryoverloaded(this, {}, repl)) return repl;
  if (left->resultdef->typ != orddef) inserttypeconv(left, sinttype);
  if (right->resultdef->typ != orddef) inserttypeconv(right, sinttype);
  if (codegenerror) return nullptr;
  // Folding is tried twice. Two constants can fold before balancing, but the identities for a
  // divisor of 1 or -1 need resultdef, which balance_operands sets.
  if (tnodeptr s = simplify(false)) return s;
  balance_operands();
  if (tnodeptr s = simplify(false)) return s;
  // Currency is held as an integer scaled by 10000, and dividing two such values cancels the
  // scale: 7.00 div 2.00 is 70000 div 20000 = 3, and 3 * 10000 = 30000 is 3.00 again. The flag on
  // the copy keeps its own type check from scaling it a second time.
  if (nodetype == divn && is_currency(resultdef) && !flags.contains(nf_is_currency)) {
    // The quotient of two scaled values is scaled back.
    tnodeptr copy = getcopy();
    copy->flags.include(nf_is_currency);
    tnodeptr r = caddnode.create(muln, std::move(copy),
                                 cordconstnode.create(Tconstexprint(int64_t{10000}), s64currencytype, false));
    r->flags.include(nf_is_currency);
    return r;
  }
  // Comes after balancing because the expansion types its zero constants and its result temporary
  // with resultdef. The mod nodes it builds do not carry nf_isomod, so they are not expanded
  // again.
  if (nodetype == modn && flags.contains(nf_isomod)) return iso_remainder();
  return nullptr;
}

// Builds a block whose value is the remainder in the range 0 to r - 1. For l = -7 and r = 3 it
// computes 7 mod 3 = 1 and then 3 - 1 = 2; for l = -6 the remainder is 0 and stays 0, since 3 - 0
// would lie outside the range.
tnodeptr tmoddivnode::iso_remainder() {
  tdef* t = resultdef;
  auto zero = [t] { return cordconstnode.create(Tconstexprint(int64_t{0}), t, false); };
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // Each operand is read more than once: one with side effects is
  // evaluated once, left first, into a temporary.
  auto once = [&last](tnodeptr& op) -> ttempcreatenode* {
    // An operand without side effects stays in the node and is copied at each use. The others are
    // moved into the temporary's assignment, after which only the temporary may be read, which is
    // what use sees to.
    if (!might_have_sideeffects(op.get())) return nullptr;
    tdef* d = op->resultdef;
    auto temp = ctempcreatenode.create(d, d->size(), tt_persistent, true);
    ttempcreatenode* tp = temp.get();
    addstatement(last, std::move(temp));
    addstatement(last, cassignmentnode.create_internal(ctemprefnode.create(tp), std::move(op)));
    return tp;
  };
  ttempcreatenode* ltemp = once(left);
  ttempcreatenode* rtemp = once(right);
  auto use = [](const tnodeptr& op, ttempcreatenode* tp) -> tnodeptr {
    return tp ? tnodeptr(ctemprefnode.create(tp)) : op->getcopy();
  };
  auto l = [&] { return use(left, ltemp); };
  auto r = [&] { return use(right, rtemp); };
  // The divisor test stands before both mod operations but after the operands with side effects
  // have been evaluated, so their effects happen even when the division fails.
  addstatement(last, cifnode.create_internal(caddnode.create_internal(lten, r(), zero()),
                                             ccallnode.createintern("zrk_divbyzero", nullptr), nullptr));
  auto temp = ctempcreatenode.create(t, t->size(), tt_persistent, true);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  auto tref = [tp] { return tnodeptr(ctemprefnode.create(tp)); };
  // l >= 0: l mod r; else the complement of (-l) mod r, when not 0.
  tstatementnode* elselast = nullptr;
  auto elsepart = internalstatements(elselast);
  addstatement(elselast,
               cassignmentnode.create(tref(), cmoddivnode.create(modn, cunaryminusnode.create(l()), r())));
  addstatement(elselast, cifnode.create_internal(caddnode.create_internal(unequaln, tref(), zero()),
                                                 cassignmentnode.create_internal(
                                                     tref(), caddnode.create_internal(subn, r(), tref())),
                                                 nullptr));
  addstatement(last, cifnode.create_internal(
                         caddnode.create_internal(gten, l(), zero()),
                         cassignmentnode.create_internal(tref(), cmoddivnode.create(modn, l(), r())),
                         std::move(elsepart)));
  // The operand temporaries are no longer read at this point and can go; the result is still
  // needed by the statement that follows.
  for (ttempcreatenode* op : {ltemp, rtemp})
    if (op) addstatement(last, ctempdeletenode.create(op));
  // The result temporary is turned into a normal one instead of being deleted outright, because
  // the block's last statement still has to deliver its value.
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, tref());
  return block;
}

// Brings both operands to a common type and sets resultdef. Currency is tested first, then 64-bit
// integers, then the native kinds; the order matters where a type would meet more than one of the
// tests.
void tmoddivnode::balance_operands() {
  // The second call sees the type the first may have given to left. At most a widening to the
  // other side's unsigned type happens here; the branches below settle what remains.
  balance_to(left, right->resultdef);
  balance_to(right, left->resultdef);
  tdef* ld = left->resultdef;
  tdef* rd = right->resultdef;
  if (is_currency(ld) || is_currency(rd)) {
    if (!is_currency(ld)) inserttypeconv(left, s64currencytype);
    if (!is_currency(rd)) inserttypeconv(right, s64currencytype);
    resultdef = left->resultdef;
  } else if (is_64bitint(ld) || is_64bitint(rd)) {
    // One signed side makes the whole operation signed. Only two unsigned sides, such as a QWord
    // and a Word, are divided as u64inttype.
    if (is_signed(ld) || is_signed(rd)) {
      if (!is_whole(ld, s64inttype)) inserttypeconv(left, s64inttype);
      if (!is_whole(rd, s64inttype)) inserttypeconv(right, s64inttype);
    } else {
      if (!is_whole(ld, u64inttype)) inserttypeconv(left, u64inttype);
      if (!is_whole(rd, u64inttype)) inserttypeconv(right, u64inttype);
    }
    resultdef = left->resultdef;
  } else {
    const tordtype st = ordtype_of(sinttype);
    const tordtype ut = ordtype_of(uinttype);
    // Kinds other than the two native ones are widened to sinttype: a byte or a 16-bit integer is
    // not divided at its own width.
    if (ordtype_of(ld) != st && ordtype_of(ld) != ut) inserttypeconv(left, sinttype);
    if (ordtype_of(rd) != st && ordtype_of(rd) != ut) inserttypeconv(right, sinttype);
    resultdef = right->resultdef;
  }
}

// Works on a constant divisor and nothing else. It reports an unusable divisor, folds two
// constants, and drops a division by 1 or -1; null means the node stays as it is.
tnodeptr tmoddivnode::simplify(bool forinline) {
  if (!left || !right || !is_constintnode(right.get())) return nullptr;
  auto& divisor = node_as<tordconstnode>(right);
  // Kept apart because divisor.value may be replaced below, while the ISO test must still see what
  // the program wrote.
  const Tconstexprint original = divisor.value;
  // A divisor that the optimiser found to be 0 (or not positive for the
  // ISO remainder) fails at run time, as it does at every level.
  const bool found = has_propagated_operand(this);
  if (found && (original == Tconstexprint(int64_t{0}) ||
                (flags.contains(nf_isomod) && original <= Tconstexprint(int64_t{0}))))
    return nullptr;
  if (divisor.value == Tconstexprint(int64_t{0})) {
    if (!flags.contains(nf_generic_para)) message(parser_e_divisionzero);
    // After the message the divisor becomes 1, so that compilation can go on without dividing by
    // zero here: 7 div 0 is reported and then folds to 7.
    divisor.value = Tconstexprint(int64_t{1});
  }
  const bool isomod = flags.contains(nf_isomod);
  if (isomod && original <= Tconstexprint(int64_t{0})) {
    message(cg_e_isomodemodoperator);
    divisor.value = Tconstexprint(int64_t{1});
  }
  // Read only after the replacements above, so neither the folding nor the identities can meet a
  // zero.
  const Tconstexprint c = divisor.value;
  if (is_constintnode(left.get())) return fold_constants(forinline);
  if (nodetype != divn && nodetype != modn) internalerror(2019050518);
  if (c != Tconstexprint(int64_t{1}) && c != Tconstexprint(int64_t{-1})) return nullptr;
  // The identities give what replaces the node the node's type, known once
  // the type check has balanced the operands (it asks again then).
  if (!resultdef || !is_integer(resultdef)) return nullptr;
  // x div 1 is x and x div -1 is -x. Both go through keep_node_type, since the operand or the new
  // minus may have a type other than the one the surrounding expression was built on.
  if (nodetype == divn) {
    if (c == Tconstexprint(int64_t{1})) return keep_node_type(std::move(left), resultdef);
    return keep_node_type(cunaryminusnode.create(std::move(left)), resultdef);
  }
  // A remainder of 0 drops the dividend only when that has no side effects
  // (asked only here: the walk is over the whole dividend).
  if (folds_run_time_value(this, forinline) && !might_have_sideeffects(left.get()))
    return cordconstnode.create(Tconstexprint(int64_t{0}), resultdef, false);
  return nullptr;
}

// Expects two constants and a divisor that is not zero, which simplify has seen to. A quotient can
// be refused by may_fold_to, and then the division stays in the tree.
tnodeptr tmoddivnode::fold_constants(bool forinline) {
  const Tconstexprint a = ordvalue(left);
  const Tconstexprint b = ordvalue(right);
  const bool overflowcheck = localswitches.contains(ls_check_overflow);
  if (nodetype == divn) {
    const Tconstexprint q = a / b;
    if (!may_fold_to(this, q, resultdef)) return nullptr;
    return create_simplified_ord_const(q, resultdef, forinline, overflowcheck);
  }
  if (nodetype != modn) internalerror(2019050519);
  Tconstexprint r = a % b;
  // The ISO remainder of a negative dividend, by the same rule as iso_remainder: for -7 mod 3, m
  // is 7 % 3 = 1 and the result is 3 - 1 = 2, where the plain remainder would be -1.
  if (flags.contains(nf_isomod) && a < Tconstexprint(int64_t{0})) {
    const Tconstexprint m = (-a) % b;
    r = m == Tconstexprint(int64_t{0}) ? m : b - m;
  }
  return create_simplified_ord_const(r, resultdef, forinline, false);
}

// Tries the cheap rewrite to a shift or a mask first, and then one of the two integer hooks. When
// none gives a replacement, the node itself is kept with its result expected in a register.
tnodeptr tmoddivnode::pass_1() {
  firstpass(left);
  firstpass(right);
  if (codegenerror) return nullptr;
  if (tnodeptr r = firstoptimize()) return r;
  if (use_moddiv64bitint_helper()) {
    if (tnodeptr r = first_moddiv64bitint()) return r;
  } else if (tnodeptr r = first_moddivint()) {
    return r;
  }
  expectloc = LOC_REGISTER;
  return nullptr;
}

// False here, so pass_1 goes on to first_moddivint, which replaces nothing, and the div or mod
// node remains.
bool tmoddivnode::use_moddiv64bitint_helper() const { return false; }

// Replaces the node with a call of one of four runtime routines, such as zrk_div_int64 or
// zrk_mod_qword, picked by the operation and the signedness of the result.
tnodeptr tmoddivnode::first_moddiv64bitint() {
  // Only the type label changes, not the value: the routine receives the scaled integers as they
  // are.
  if (is_currency(resultdef)) {
    left->resultdef = s64inttype;
    right->resultdef = s64inttype;
  }
  std::string name = nodetype == divn ? "zrk_div_" : "zrk_mod_";
  name += is_signed(resultdef) ? "int64" : "qword";
  // The divisor heads the parameter chain and the dividend follows it. Both operands are moved
  // out, so the caller has to return the call in place of this node.
  tnodeptr params = ccallparanode.create(std::move(right), ccallparanode.create(std::move(left), nullptr));
  tnodeptr call = ccallnode.createintern(name, std::move(params));
  firstpass(call);
  return call;
}

// Turns an unsigned division by a power of two into a shift and the matching remainder into a
// mask. Signed types are left out because div truncates towards zero: -7 div 4 is -1, which
// neither a logical nor an arithmetic shift yields.
tnodeptr tmoddivnode::firstoptimize() {
  if (right->nodetype != ordconstn || is_signed(resultdef)) return nullptr;
  Tconstexprint& v = node_as<tordconstnode>(right).value;
  uint64_t mag = v.isnegative() ? uint64_t{0} - v.uvalue : v.uvalue;
  // mag & (mag - 1) clears the lowest set bit and is 0 just for a power of two: 8 & 7 = 0 passes,
  // 12 & 11 = 8 does not. Zero would pass that test too and is ruled out separately.
  if (v.overflow || mag == 0 || (mag & (mag - 1)) != 0 || (v.isnegative() && mag == (uint64_t{1} << 63)))
    return nullptr;
  int64_t k = 0;
  // Counts the halvings down to 1, which is the exponent: 8, 4, 2, 1 gives k = 3.
  for (uint64_t x = mag; x > 1; x >>= 1) ++k;
  tnodeptr r;
  if (nodetype == divn) {
    // The divisor's constant node is reused with a new value: x div 8 becomes x shr 3, and x mod 8
    // below becomes x and 7.
    v = Tconstexprint(k);
    r = cshlshrnode.create(shrn, std::move(left), std::move(right));
  } else {
    v = Tconstexprint(mag - 1, v.is_signed);
    r = caddnode.create(andn, std::move(left), std::move(right));
  }
  firstpass(r);
  return r;
}

tnodeptr tmoddivnode::first_moddivint() { return nullptr; }

tnodeptr tmoddivnode::createforcopy() const { return tnodeptr(new tmoddivnode()); }

// ---------------------------------------------------------------------------
// tshlshrnode

tnodeptr tshlshrnode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  if (is_undefined_or_constrained(left->resultdef) || is_undefined_or_constrained(right->resultdef)) {
    resultdef = cundefinedtype;
    return nullptr;
  }
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  maybe_call_procvar(left, true);
  maybe_call_procvar(right, true);
  tnodeptr repl;
  if (isbinaryoverloaded(this, {}, repl)) return repl;
  const tdef* ld = left->resultdef;
  // Shifts work on at least 32 bits: a Byte is shifted as u32inttype and a SmallInt as s32inttype.
  // A 64-bit or u32bit operand keeps its type, and the result takes the type of left, whatever the
  // count's type is.
  if (!is_64bit(ld) && ordtype_of(ld) != u32bit)
    inserttypeconv(left, is_signed(ld) ? s32inttype : u32inttype);
  inserttypeconv(right, sinttype);
  resultdef = left->resultdef;
  return simplify(false);
}

// Folds a shift of two constants, a shift by 0 and a shift of the constant 0. It needs resultdef,
// whose size gives the masks used when forinline is set.
tnodeptr tshlshrnode::simplify(bool forinline) {
  if (!left || !right || !resultdef) return nullptr;
  Tconstexprint mask;
  int32_t size = 0;
  const tdef* rangedef = nullptr;
  if (is_constintnode(right.get())) {
    Tconstexprint n = ordvalue(right);
    // With forinline the count wraps at the operand width: for a 4-byte type a count of 33 becomes
    // 33 and 31 = 1. Types of 1 and 2 bytes use 31 as well, and a size outside 1, 2, 4 and 8 is an
    // internal error.
    if (forinline) {
      const int64_t sz = resultdef->size();
      if (sz == 1 || sz == 2 || sz == 4)
        n = n & Tconstexprint(int64_t{31});
      else if (sz == 8)
        n = n & Tconstexprint(int64_t{63});
      else
        internalerror(2013122302);
    }
    if (is_constintnode(left.get())) {
      getrangedefmasksize(resultdef, rangedef, mask, size);
      Tconstexprint v = ordvalue(left);
      // The value is cut to the type's bits before the shift, so that a shr does not bring down
      // bits from above the width; a shl can push bits past it and is cut again afterwards.
      if (forinline) v = v & mask;
      Tconstexprint r;
      if (nodetype == shrn)
        r = v >> n;
      else if (nodetype == shln)
        r = v << n;
      else
        internalerror(2019050517);
      if (nodetype == shln && forinline) r = r & mask;
      // A value the optimiser found is folded to the bits of the width read
      // in the type's signedness, as the code computes them.
      if (forinline && is_signed(resultdef) && !r.isnegative() && (size == 4 || size == 8) &&
          has_propagated_operand(this)) {
        // For a 4-byte signed type, 1 shl 31 gives the bits of 2147483648, which the cast through
        // int32_t reads as -2147483648.
        const uint64_t bits = r.uvalue;
        r = size == 8 ? Tconstexprint(bits, true)
                      : Tconstexprint(int64_t{static_cast<int32_t>(static_cast<uint32_t>(bits))});
      }
      if (!may_fold_to(this, r, resultdef)) return nullptr;
      return create_simplified_ord_const(r, resultdef, forinline, false);
    }
    // A shift by 0 is just its left operand, which already has the result type.
    if (n == Tconstexprint(int64_t{0})) return std::move(left);
    return nullptr;
  }
  if (is_constintnode(left.get())) {
    Tconstexprint v = ordvalue(left);
    if (forinline) {
      getrangedefmasksize(resultdef, rangedef, mask, size);
      v = v & mask;
    }
    // A zero shifted keeps a count that has side effects.
    if (v == Tconstexprint(int64_t{0}) && !might_have_sideeffects(right.get()))
      return cordconstnode.create(Tconstexprint(int64_t{0}), resultdef, true);
  }
  return nullptr;
}

tnodeptr tshlshrnode::pass_1() {
  firstpass(left);
  firstpass(right);
  if (!codegenerror) expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr tshlshrnode::createforcopy() const { return tnodeptr(new tshlshrnode()); }

// ---------------------------------------------------------------------------
// Unary minus

tnodeptr tunaryminusnode::pass_typecheck() {
  // A constant is folded before resultdef is set from the operand, so simplify must cope with a
  // null resultdef. It also means that a constant is negated without first being converted to
  // sinttype.
  if (!check_unary_operand(*this)) return nullptr;
  if (tnodeptr s = simplify(false)) return s;
  resultdef = left->resultdef;
  // Currency is asked about before orddef, so that a currency type that is itself ordinal is not
  // converted to sinttype.
  if (resultdef->typ == floatdef || is_currency(resultdef)) return nullptr;
  if (resultdef->typ == orddef) {
    inserttypeconv(left, sinttype);
    resultdef = sinttype;
    return nullptr;
  }
  tnodeptr repl;
  if (isunaryoverloaded(this, {}, repl)) return repl;
  cgmessage(type_e_typemismatch);
  return nullptr;
}

tnodeptr tunaryminusnode::simplify(bool forinline) {
  if (!left) return nullptr;
  if (is_constintnode(left.get())) {
    const Tconstexprint v = ordvalue(left);
    Tconstexprint r = -v;
    // 2^63 as an unsigned constant has no positive signed counterpart, but its negation is exactly
    // the smallest Int64, so this one overflow is a valid result.
    if (r.overflow && !v.is_signed && v.uvalue == uint64_t{1} << 63) r = Tconstexprint(INT64_MIN);
    // A negation checked for overflow is left to run time with a value the
    // optimiser found (as a checked sum is: a conversion narrowing it tests
    // it too).
    if (has_propagated_operand(this) &&
        (localswitches.contains(ls_check_overflow) || (resultdef && !may_fold_to(this, r, resultdef))))
      return nullptr;
    if (r.overflow) {
      // No integer holds the negation (of a QWord above 2^63).
      std::string negated(1, '-');
      negated += tostr(v.uvalue);
      message3(type_e_rangecheckerrorwhile, negated, "-9223372036854775808", "9223372036854775807");
      // After the error a constant 0 stands in for the value, so that the expression around it can
      // still be checked.
      return create_simplified_ord_const(Tconstexprint(int64_t{0}), resultdef, forinline, false);
    }
    return create_simplified_ord_const(r, resultdef, forinline, localswitches.contains(ls_check_overflow));
  }
  if (left->nodetype == realconstn) {
    auto& r = node_as<trealconstnode>(left);
    r.value = -r.value;
    // Negated in unsigned arithmetic, because negating the smallest Int64 directly would be
    // undefined in C++. Both forms of the constant change together, and the constant node itself
    // replaces the minus.
    r.value_currency = static_cast<int64_t>(0 - static_cast<uint64_t>(r.value_currency));
    return std::move(left);
  }
  return nullptr;
}

tnodeptr tunaryminusnode::pass_1() {
  firstpass(left);
  if (codegenerror) return nullptr;
  const tdef* d = left->resultdef;
  if (d->typ == floatdef)
    expectloc = current_settings.module_switches.contains(ms_fpu_emulation) ? LOC_REGISTER : LOC_FPUREGISTER;
  else if (d->typ == orddef)
    expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr tunaryminusnode::createforcopy() const { return tnodeptr(new tunaryminusnode()); }

// ---------------------------------------------------------------------------
// Unary plus

tnodeptr tunaryplusnode::pass_typecheck() {
  if (!check_unary_operand(*this)) return nullptr;
  const tdef* d = left->resultdef;
  if (!is_constintnode(left.get()) && left->nodetype != realconstn && d->typ != floatdef && !is_currency(d)) {
    if (d->typ == orddef) {
      inserttypeconv(left, sinttype);
    } else {
      tnodeptr repl;
      if (isunaryoverloaded(this, {}, repl)) return repl;
      cgmessage(type_e_typemismatch);
      return nullptr;
    }
  }
  return std::move(left);
}

// A plus that passes its type check has been replaced by its operand, so meeting one here is an
// internal error.
tnodeptr tunaryplusnode::pass_1() { internalerror(201012250); }

tnodeptr tunaryplusnode::createforcopy() const { return tnodeptr(new tunaryplusnode()); }

// ---------------------------------------------------------------------------
// Not

tnodeptr tnotnode::pass_typecheck() {
  if (!check_unary_operand(*this)) return nullptr;
  maybe_call_procvar(left, true);
  resultdef = left->resultdef;
  // Folding comes before the type test, so a double not or a negated comparison is resolved
  // without a search for an overload.
  if (tnodeptr s = simplify(false)) return s;
  if (!is_boolean(resultdef) && !is_integer(resultdef)) {
    tnodeptr repl;
    if (isunaryoverloaded(this, {}, repl)) return repl;
    cgmessage(type_e_typemismatch);
  }
  return nullptr;
}

namespace {

// Gives the comparison that holds when t does not: not (a < b) is a >= b. The default covers
// unequaln, so t must be one of the six comparisons.
tnodetype inverted_comparison(tnodetype t) {
  switch (t) {
    case ltn: return gten;
    case lten: return gtn;
    case gtn: return lten;
    case gten: return ltn;
    case equaln: return unequaln;
    default: return equaln;
  }
}

}  // namespace

tnodeptr tnotnode::simplify(bool forinline) {
  if (!left) return nullptr;
  const tnodetype lt = left->nodetype;
  // Two nots cancel out, and the operand of the inner one replaces both.
  if (lt == notn) return std::move(node_as<tnotnode>(left).left);
  // The range test relies on the comparison kinds lying next to each other in tnodetype, from ltn
  // to unequaln.
  if (lt >= ltn && lt <= unequaln) {
    const tnode* cl = node_as<tbinarynode>(left).left.get();
    // Sets are only partly ordered: [1] <= [2] and [1] >= [2] are both false, so turning an
    // ordering round would not negate it. Only = and <> can be swapped for sets.
    const bool sets = cl && cl->resultdef && cl->resultdef->typ == setdef;
    if (!sets || lt == equaln || lt == unequaln) {
      // The comparison is changed in place and keeps its operands, so they are still evaluated
      // once and in the same order.
      left->nodetype = inverted_comparison(lt);
      return std::move(left);
    }
    return nullptr;
  }
  if (lt != ordconstn || !left->resultdef || left->resultdef->typ != orddef) return nullptr;
  Tconstexprint v = ordvalue(left);
  tdef* def = left->resultdef;
  if (!calc_not_ordvalue(v, def)) {
    cgmessage(type_e_typemismatch);
    return nullptr;
  }
  if (!forinline) return cordconstnode.create(v, def, false);
  // In the first pass what is built on the node was typed with the node's
  // own type (a 32-bit factor of a widening product): the constant keeps
  // it, with the bits of that width.
  if (resultdef && is_integer(resultdef)) {
    tnodeptr c = cordconstnode.create(v, resultdef, false);
    c->flags.include(nf_internal);
    return c;
  }
  // Without an integer result type the constant is first made with the operand's type and then
  // converted explicitly to def.
  tnodeptr c = cordconstnode.create(v, left->resultdef, false);
  inserttypeconv_explicit(c, def);
  return c;
}

tnodeptr tnotnode::pass_1() {
  firstpass(left);
  if (codegenerror) return nullptr;
  // A boolean operand that ends in jumps keeps LOC_JUMP; other boolean results are expected in the
  // flags. For an integer operand the complement is computed in a register.
  expectloc = left->expectloc;
  if (is_boolean(resultdef)) {
    if (expectloc != LOC_JUMP) expectloc = LOC_FLAGS;
  } else if (is_integer(left->resultdef)) {
    expectloc = LOC_REGISTER;
  }
  return nullptr;
}

tnodeptr tnotnode::createforcopy() const { return tnodeptr(new tnotnode()); }

}  // namespace zrk
