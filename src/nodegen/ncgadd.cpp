/*
 * Turns a two-operand node into instructions in two steps: the operand types pick a family, and
 * the operator then picks the comparing or the computing routine of that family. The computing
 * routines here share one sequence: pass_left_right generates the operands, force_reg_left_right
 * brings them into registers, set_result_location_reg makes the result register, and the operation
 * is emitted last. Each step reads the locations the one before it leaves, so the order is fixed.
 * When codegenerror is set after the operands, the routine stops before it reads those locations.
 */
#include "nodegen/ncgadd.h"

#include "codegen/cgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/nset.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

// The left operand's type chooses the family; the right one is looked at here just to tell a
// boolean operation from an ordinal one. A type without a case of its own, such as a pointer, is
// handled as an ordinal.
void tcgaddnode::pass_generate_code() {
  tdef* ld = left->resultdef;
  switch (ld->typ) {
    case orddef:
      if (is_boolean(ld) && is_boolean(right->resultdef))
        second_opboolean();
      else if (is_64bitint(ld))
        second_op64bit();
      else
        second_opordinal();
      break;
    case stringdef: second_addstring(); break;
    case setdef:
      if (!is_smallset(ld)) internalerror(200109041);
      second_opsmallset();
      break;
    case arraydef:
      // The value of a dynamic array is a pointer, so the ordinal code can handle it.
      if (is_dynamic_array(ld))
        second_opordinal();
      else if (current_settings.global_switches.contains(gs_support_vectors) && is_vector(ld))
        second_vectorop();
      else
        internalerror(200306016);
      break;
    case floatdef: second_opfloat(); break;
    default: second_opordinal();
  }
}

void tcgaddnode::second_opfloat() { is_comparison() ? second_cmpfloat() : second_addfloat(); }
void tcgaddnode::second_opboolean() { is_comparison() ? second_cmpboolean() : second_addboolean(); }
void tcgaddnode::second_op64bit() { is_comparison() ? second_cmp64bit() : second_add64bit(); }
void tcgaddnode::second_opordinal() { is_comparison() ? second_cmpordinal() : second_addordinal(); }

void tcgaddnode::second_opsmallset() {
  // A set element node may stand on either side, and an operand that is not one must be a small
  // set. The element test comes before the comparison test, so a node with an element goes to
  // second_addsmallsetelement whatever its operator is.
  const bool lelem = left->nodetype == setelementn, relem = right->nodetype == setelementn;
  if ((!lelem && !is_smallset(left->resultdef)) || (!relem && !is_smallset(right->resultdef)))
    internalerror(200203302);
  if (lelem || relem)
    second_addsmallsetelement();
  else if (is_comparison())
    second_cmpsmallset();
  else
    second_addsmallset();
}

bool tcgaddnode::signed_operands() const { return is_signed(left->resultdef) && is_signed(right->resultdef); }

void tcgaddnode::pass_left_right() {
  // Both this call and the constant swap below can exchange the operands. Code for an operator
  // whose order matters must therefore look at nf_swapped after this method has run.
  firstcomplex(this);
  if (left->nodetype == ordconstn) swapleftright();
  TAsmList& list = current_code_list();
  for (tnodeptr* p : {&left, &right}) {
    secondpass(*p);
    if (codegenerror) return;
    tnode& n = **p;
    // Done right after the operand is generated: code for the other operand may change the
    // processor flags, and a jump has no value that an instruction could read.
    if (n.location.loc == LOC_JUMP || n.location.loc == LOC_FLAGS)
      location_force_reg(list, n.location, n.resultdef, resultdef, false);
  }
}

void tcgaddnode::force_reg_left_right(bool swap_allowed, bool constant_allowed) {
  TAsmList& list = current_code_list();
  const auto may_stay = [&](const tlocation& l) {
    return l.loc == LOC_REGISTER || (constant_allowed && (l.loc == LOC_CONSTANT || l.loc == LOC_CREGISTER));
  };
  if (!may_stay(left->location))
    location_force_reg(list, left->location, left->resultdef, left->resultdef, false);
  // The second condition keeps two constants from staying side by side. With 3 on the left and 5
  // on the right, 5 is loaded into a register here; the 3 is then moved to the right when swapping
  // is allowed, or loaded as well. Either way the left operand ends in a register.
  if (!may_stay(right->location) ||
      (right->location.loc != LOC_REGISTER && left->location.loc == LOC_CONSTANT))
    location_force_reg(list, right->location, right->resultdef, right->resultdef, false);
  if (left->location.loc == LOC_CONSTANT) {
    // Two constants (an operation left to run time with its check): the
    // left one goes into a register when the operands may not change
    // places.
    if (swap_allowed)
      swapleftright();
    else
      location_force_reg(list, left->location, left->resultdef, left->resultdef, false);
  }
}

void tcgaddnode::set_result_location_reg() {
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = getintregister_for(current_code_list(), resultdef);
}

bool tcgaddnode::needoverflowcheck() const {
  // Pointer arithmetic and nodes marked nf_internal go unchecked even while overflow checking is
  // switched on.
  return !is_pointer(left->resultdef) && !is_pointer(right->resultdef) &&
         current_settings.localswitches.contains(ls_check_overflow) && !flags.contains(nf_internal);
}

// Strings and vectors have no generic code: a target that lets such nodes get this far must
// override these two methods.
void tcgaddnode::second_addstring() { internalerror(2002072402); }
void tcgaddnode::second_vectorop() { internalerror(2026122915); }

void tcgaddnode::second_addboolean() {
  TAsmList& list = current_code_list();
  // An xor needs both operands, so it is evaluated completely in every case. For and/or,
  // nf_short_bool wins over the full evaluation switch.
  const bool complete =
      (nodetype != andn && nodetype != orn) ||
      (current_settings.localswitches.contains(ls_full_boolean_eval) && !flags.contains(nf_short_bool));
  if (complete) {
    pass_left_right();
    if (codegenerror) return;
    force_reg_left_right(false, true);
    set_result_location_reg();
    topcg op = OPCG_NONE;
    switch (nodetype) {
      case andn: op = OPCG_AND; break;
      case orn: op = OPCG_OR; break;
      case xorn: op = OPCG_XOR; break;
      default: internalerror(200203247);
    }
    if (right->location.loc == LOC_CONSTANT)
      cg->a_op_const_reg_reg(list, op, location.size, right->location.value, left->location.reg,
                             location.reg);
    else
      cg->a_op_reg_reg_reg(list, op, location.size, right->location.reg, left->location.reg, location.reg);
    return;
  }
  // Short-circuit: the node jumps.
  secondpass(left);
  if (codegenerror) return;
  maketojumpbool(list, left.get());
  TAsmLabel *t, *f;
  // For "a or b" a true left operand decides the result, so its true label becomes the node's own,
  // and its false label is placed here, where the code of b begins. For "and" the roles of the
  // labels are exchanged.
  if (nodetype == orn) {
    cg->a_label(list, left->location.false_label);
    t = left->location.true_label;
    f = new_jump_label();
  } else {
    cg->a_label(list, left->location.true_label);
    t = new_jump_label();
    f = left->location.false_label;
  }
  // The right operand may be skipped at run time, so it is generated as conditional code. Flow
  // flags it raises are kept afterwards, while flow_conditional goes back to what it was before.
  const tflowcontrol oldflow = flowcontrol;
  flowcontrol.include(flow_conditional);
  secondpass(right);
  if (!codegenerror) maketojumpboollabels(list, right.get(), t, f);
  flowcontrol = oldflow + (flowcontrol - tflowcontrol{flow_conditional});
  location_reset_jump(location, t, f);
}

void tcgaddnode::second_cmpboolean() { second_cmpordinal(); }

void tcgaddnode::second_addsmallset() {
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  force_reg_left_right(true, true);
  set_result_location_reg();
  const bool rconst = right->location.loc == LOC_CONSTANT;
  topcg op = OPCG_NONE;
  switch (nodetype) {
    case addn: op = OPCG_OR; break;
    case symdifn: op = OPCG_XOR; break;
    case muln: op = OPCG_AND; break;
    case subn:
      // A difference is "left and not right". With a constant on the right the complement is
      // computed now, and one instruction is enough.
      if (!flags.contains(nf_swapped) && rconst) {
        cg->a_op_const_reg_reg(list, OPCG_AND, location.size, ~right->location.value, left->location.reg,
                               location.reg);
        return;
      }
      // Restores the source order, since a difference depends on it. The left operand may now be
      // the constant.
      if (flags.contains(nf_swapped)) swapleftright();
      if (left->location.size != right->location.size || left->location.size != location.size)
        internalerror(2010123001);
      // A LOC_REGISTER operand may be overwritten, so its own register takes the complement and
      // becomes the result. A read-only register must keep its value, and the complement then goes
      // into the new register. With left 7 and right 5, the bits of "not 5" and 7 give 2.
      if (right->location.loc == LOC_REGISTER) location.reg = right->location.reg;
      cg->a_op_reg_reg(list, OPCG_NOT, location.size, right->location.reg, location.reg);
      if (left->location.loc == LOC_CONSTANT)
        cg->a_op_const_reg(list, OPCG_AND, location.size, left->location.value, location.reg);
      else
        cg->a_op_reg_reg(list, OPCG_AND, location.size, left->location.reg, location.reg);
      return;
    default: internalerror(2002072701);
  }
  if (rconst)
    cg->a_op_const_reg_reg(list, op, location.size, right->location.value, left->location.reg, location.reg);
  else
    cg->a_op_reg_reg_reg(list, op, location.size, right->location.reg, left->location.reg, location.reg);
}

void tcgaddnode::second_addsmallsetelement() {
  TAsmList& list = current_code_list();
  if (nodetype != addn) internalerror(20080302);
  pass_left_right();
  if (codegenerror) return;
  // Puts the element node on the right, where the cast below expects it.
  if (flags.contains(nf_swapped) && left->nodetype == setelementn) swapleftright();
  auto* elemnode = cast<tsetelementnode>(right);
  if (elemnode->right) internalerror(20080303);
  force_reg_left_right(false, false);
  set_result_location_reg();
  const TRegister mask = getintregister_for(list, resultdef);
  // The element becomes a mask of one bit that is or-ed into the set. With a set base of 0 and
  // element 3 the mask is 1 shl 3 = 8, and the set value 5 becomes 13.
  cg->a_load_const_reg(list, location.size, 1, mask);
  tnode& elem = *elemnode->left;
  location_force_reg(list, elem.location, elem.resultdef, resultdef, true);
  register_maybe_adjust_setbase(list, resultdef, elem.location, cast<tsetdef>(resultdef)->setbase);
  cg->a_op_reg_reg(list, OPCG_SHL, location.size, elem.location.reg, mask);
  cg->a_op_reg_reg_reg(list, OPCG_OR, location.size, mask, left->location.reg, location.reg);
}

void tcgaddnode::second_add64bit() {
  // Only for targets without native 64-bit integers.
  second_addordinal();
}

void tcgaddnode::second_addordinal() {
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  force_reg_left_right(false, true);
  set_result_location_reg();
  // One unsigned operand is enough to select the unsigned multiplication.
  const bool unsigned_op = !signed_operands();
  topcg op = OPCG_NONE;
  bool may_overflow = true;
  switch (nodetype) {
    case addn: op = OPCG_ADD; break;
    case muln: op = unsigned_op ? OPCG_UMUL : OPCG_SMUL; break;
    case subn: op = OPCG_SUB; break;
    case orn:
      op = OPCG_OR;
      may_overflow = false;
      break;
    case xorn:
      op = OPCG_XOR;
      may_overflow = false;
      break;
    case andn:
      op = OPCG_AND;
      may_overflow = false;
      break;
    default: internalerror(2013120104);
  }
  const bool check = may_overflow && needoverflowcheck();
  tlocation ovloc;  // set by the generator below
  const TCgSize size = location.size;
  // A subtraction needs its source order back. For "10 - x", pass_left_right has moved the 10 to
  // the right; after this swap it is on the left, where the instruction takes no constant, so the
  // branch below loads it into a register first.
  if (nodetype == subn && flags.contains(nf_swapped)) swapleftright();
  if (nodetype == subn && left->location.loc == LOC_CONSTANT) {
    const TRegister r = getintregister_for(list, resultdef);
    cg->a_load_const_reg(list, size, left->location.value, r);
    cg->a_op_reg_reg_reg_checkoverflow(list, op, size, right->location.reg, r, location.reg, check, ovloc);
  } else if (right->location.loc == LOC_CONSTANT) {
    cg->a_op_const_reg_reg_checkoverflow(list, op, size, right->location.value, left->location.reg,
                                         location.reg, check, ovloc);
  } else {
    cg->a_op_reg_reg_reg_checkoverflow(list, op, size, right->location.reg, left->location.reg, location.reg,
                                       check, ovloc);
  }
  // Reads ovloc, which the operation above has filled in. For and, or and xor check is false, as
  // they cannot overflow.
  if (check) cg->g_overflowcheck_loc(list, location, resultdef, ovloc);
}

void ncgadd_initialization() {
  // The generic class is abstract: the target unit binds its subclass.
}

}  // namespace zrk
