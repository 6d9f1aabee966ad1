/*
 * Generates the code that gives a loaded symbol its location and that carries out assignments. A
 * load node turns its symbol into a memory reference, a register or a code/object register pair,
 * and emits instructions only where an address has to be computed first. An assignment runs the
 * second pass on both operands, then picks a store by the kinds of location they ended in. Before
 * copying memory it may instead make the target adopt the source's temporary, which rewrites the
 * location held by the target's load node and its symbol. That link works because later loads of a
 * local variable copy their location from the symbol.
 */
#include "nodegen/ncgld.h"

#include <algorithm>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/systems.h"
#include "modules/fmodule.h"
#include "core/verbose.h"
#include "metadata/ncgrtti.h"
#include "nodegen/ncgflw.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodegen/ncgbas.h"
#include "nodes/nbas.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Loads

namespace {

bool is_const_var(const tabstractvarsym* vs) { return vs->varspez == vs_const || vs->varspez == vs_constref; }

// Only a plain memory reference is turned into the read-only kind. A const parameter held in a
// register keeps its location, as does one that is already read-only.
void make_const_reference(tlocation& l, const tabstractvarsym* vs) {
  if (l.loc == LOC_REFERENCE && is_const_var(vs)) l.loc = LOC_CREFERENCE;
}

// Weak takes precedence: for a weak symbol the indirect argument has no effect.
TAsmSymbol* data_symbol(const std::string& name, bool weak, bool indirect) {
  return weak ? current_asmdata->weakrefasmsymbol(name, AT_DATA)
              : current_asmdata->refasmsymbol(name, AT_DATA, indirect);
}

// The alignment of a value reached through a pointer.
int32_t deref_alignment(tdef* def) {
  // A record whose fields are packed to 1 byte may start at an odd address, so nothing better than
  // 1 is promised for it, whatever its type alignment says.
  if (auto* rd = dyn_cast<tabstractrecorddef>(def)) {
    auto* st = rd->symtable.get();
    if (st && st->field_alignment_mode == 1) return 1;
  }
  int32_t a = def->alignment();
  // The result is capped by the smallest positive maximum, and a maximum of 0 sets no cap. With a
  // type alignment of 16 and maxima of 8, 0 and 4, the value goes from 16 to 8, stays at 8, then
  // drops to 4.
  for (int32_t m : {current_settings.alignment.local_max, current_settings.alignment.const_max,
                    current_settings.alignment.var_max})
    if (m > 0 && m < a) a = m;
  return a;
}

}  // namespace

void tcgloadnode::pass_generate_code() {
  // A variable of this routine takes its whole location from its symbol.
  const bool own_variable = !left && (symtableentry->typ == localvarsym || symtableentry->typ == paravarsym);
  // The other symbol kinds start from an empty memory reference, and the handlers below fill in
  // just its symbol, base or offset. A local or parameter reached through its parent's frame has a
  // left node, so it takes this path as well.
  if (!own_variable) location_reset_ref(location, LOC_REFERENCE, def_cgsize(resultdef), resultdef->alignment(), {});
  switch (symtableentry->typ) {
    case staticvarsym: load_staticvar(cast<tstaticvarsym>(symtableentry)); break;
    case localvarsym:
    case paravarsym: load_localvar(cast<tabstractnormalvarsym>(symtableentry)); break;
    case procsym: load_procsym(); break;
    case labelsym: load_labelsym(); break;
    case absolutevarsym: load_absolutevar(cast<tabsolutevarsym>(symtableentry)); break;
    case constsym: load_resourcestring(cast<tconstsym>(symtableentry)); break;
    default: internalerror(200510032);
  }
}

// A resource string reads as the current value of its record in the
// table of its module.
void tcgloadnode::load_resourcestring(tconstsym* cs) {
  // Resource strings are the one sort of constant symbol that still has a location to load at this
  // stage.
  if (cs->consttyp != constresourcestring) internalerror(22798);
  location_reset_ref(location, LOC_CREFERENCE, def_cgsize(cansistringtype),
                     static_cast<int32_t>(cansistringtype->size()), {});
  // The reference starts at the record itself and is then moved on to the field with the current
  // value. A string from another unit is also recorded as an import of the current module.
  location.reference.symbol = data_symbol(resourcestring_entryname(*cs), false, false);
  if (cs->owner && !cs->owner->iscurrentunit()) current_module->addimportedsym(cs);
  hlcg->g_set_addr_nonbitpacked_field_ref(current_code_list(), resourcestring_recorddef(),
                                          resourcestring_currentvalue_field(), location.reference);
}

// The order of the tests matters: an imported variable and a thread variable need their own
// address computation, so they are recognised before a location stored in the symbol is
// considered. A symbol name is the last resort.
void tcgloadnode::load_staticvar(tstaticvarsym* vs) {
  TAsmList& list = current_code_list();
  const bool weak = vs->varoptions.contains(vo_is_weak_external);
  if (vs->varoptions.contains(vo_is_dll_var)) {
    // The imported symbol names a slot that holds the variable's address. The slot is read as a
    // 64-bit pointer, and the location is then rebased on that register with offset 0, keeping the
    // alignment set by the caller.
    const TRegister r = cg->getaddressregister(list);
    location.reference.symbol = data_symbol(vs->mangledname(), weak, false);
    cg->a_load_ref_reg(list, OS_64, OS_64, location.reference, r);
    reference_reset_base(location.reference, r, 0, ctempposinvalid, location.reference.alignment, {});
  } else if (vs->varoptions.contains(vo_is_thread_var)) {
    generate_threadvar_access(vs);
  } else if (vs->localloc.loc != LOC_INVALID) {
    location_copy(location, vs->localloc);
  } else {
    location.reference.symbol = data_symbol(vs->mangledname(), weak, use_indirect_symbol(vs));
  }
  make_const_reference(location, vs);
}

void tcgloadnode::load_localvar(tabstractnormalvarsym* vs) {
  if (left)
    generate_nested_access(vs);
  else
    location_copy(location, vs->localloc);
  // At this point the location is that of the parameter itself, which holds an address. It must be
  // followed before the const check, because that check has to see the location of the value.
  if (is_addr_param_load()) dereference_addr_param();
  make_const_reference(location, vs);
}

void tcgloadnode::dereference_addr_param() {
  TAsmList& list = current_code_list();
  TRegister r;
  // A parameter already in a register is the pointer, so the register serves as the base without a
  // copy.
  if (location.loc == LOC_REGISTER || location.loc == LOC_CREGISTER) {
    r = location.reg;
  } else {
    r = cg->getaddressregister(list);
    // The location's size describes the value pointed to, perhaps a single byte, while the
    // parameter holds a full address. A copy with the size set to 64 bits makes the load fetch the
    // whole pointer.
    tlocation l = location;
    l.size = OS_64;
    cg->a_load_loc_reg(list, OS_64, l, r);
  }
  // The reset discards the parameter's own location, so it has to come after the pointer is in r.
  location_reset_ref(location, LOC_REFERENCE, def_cgsize(resultdef), deref_alignment(resultdef), {});
  reference_reset_base(location.reference, r, 0, ctempposinvalid, deref_alignment(resultdef), {});
}

void tcgloadnode::load_procsym() {
  if (!procdef) internalerror(200312011);
  TAsmSymbol* code = current_asmdata->refasmsymbol(procdef->mangledname(), AT_FUNCTION, false);
  if (!left || cast<tabstractprocdef>(resultdef)->is_addressonly()) {
    // A plain routine address is a reference to its symbol.
    location.size = OS_64;
    location.reference.symbol = code;
    return;
  }
  // A method pointer or a nested routine with the frame of its parent: the
  // code address in the low register, the object (or frame) in the high one.
  TAsmList& list = current_code_list();
  // The pair counts as one 128-bit value: reg holds the code address and reg_high the object or
  // frame.
  location_reset(location, LOC_CREGISTER, OS_128);
  secondpass(left);
  // This is a copy, so forcing a constant such as nil into a register below leaves the left node's
  // own location unchanged.
  tlocation obj = left->location;
  tdef* objdef = left->resultdef;
  if (obj.loc == LOC_CONSTANT) location_force_reg_size(list, obj, OS_64, OS_64, false);
  TRegister objreg;
  switch (obj.loc) {
    case LOC_REGISTER:
    case LOC_CREGISTER:
      // An object held by value must be in memory, since its address is what the pair needs. A
      // register here can only hold a pointer.
      if (is_object(objdef)) internalerror(200304234);
      objreg = obj.reg;
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE:
      objreg = cg->getaddressregister(list);
      // For an object or record stored by value, the address of the memory is what the method
      // receives. Class instances and class references are pointers already, and so is the frame
      // passed to a routine at level 3 or deeper, so for these the stored 64-bit value is loaded
      // instead.
      if (!is_implicit_pointer_object_type(objdef) && objdef->typ != classrefdef && procdef->parast_level() < 3)
        cg->a_loadaddr_ref_reg(list, obj.reference, objreg);
      else
        cg->a_load_ref_reg(list, OS_64, OS_64, obj.reference, objreg);
      location_freetemp(list, obj);
      break;
    default: internalerror(200610311);
  }
  location.reg_high = objreg;
  location.reg = cg->getaddressregister(list);
  // A virtual method is resolved now, from the actual object, so the method pointer holds the
  // overriding routine. An inherited call must reach exactly the named routine, and helpers are
  // bound statically too, so both take the symbol address at the end.
  if (procdef->routine_options.contains(po_virtual) && !loadflags.contains(loadnf_inherited) &&
      !is_objectpascal_helper(procdef->struct_)) {
    // The slot of the class record the object points to.
    if (wpo_current_routine_live()) cast<tobjectdef>(procdef->struct_)->register_vmt_call(procdef->extnumber);
    TRegister vmt;
    treference ref;
    // A class reference is already the address of the class record. From an instance that address
    // is read first: at offset 0 for class instances, at vmt_offset for objects held by value.
    if (objdef->typ == classrefdef) {
      vmt = objreg;
    } else if (is_implicit_pointer_object_type(objdef) || is_object(objdef)) {
      vmt = cg->getaddressregister(list);
      reference_reset_base(ref, objreg, 0, ctempposinvalid, 8, {});
      if (is_object(objdef)) ref.offset = cast<tobjectdef>(objdef)->vmt_offset();
      cg->a_load_ref_reg(list, OS_64, OS_64, ref, vmt);
    } else {
      internalerror(2015112501);
    }
    auto* od = cast<tobjectdef>(procdef->struct_);
    // The second load takes the code address from the slot numbered extnumber. An instance thus
    // costs two loads and a class reference one.
    reference_reset_base(ref, vmt, od->vmtmethodoffset(procdef->extnumber), ctempposinvalid, 8, {});
    cg->a_load_ref_reg(list, OS_64, OS_64, ref, location.reg);
    return;
  }
  // Without virtual dispatch the code address is known at link time and is taken straight from the
  // symbol.
  treference ref;
  reference_reset_symbol(ref, code, 0, 8, {});
  cg->a_loadaddr_ref_reg(list, ref, location.reg);
}

void tcgloadnode::load_labelsym() {
  // A label declared in an assembler block has its own assembler label. For others the label node
  // supplies it, so a jump and the label's definition share one symbol.
  auto* ls = cast<tlabelsym>(symtableentry);
  if (ls->asmblocklabel)
    location.reference.symbol = ls->asmblocklabel;
  else
    location.reference.symbol = cast<tcglabelnode>(ls->code)->getasmlabel();
}

void tcgloadnode::load_absolutevar(tabsolutevarsym* vs) {
  switch (vs->abstyp) {
    case toasm: location.reference.symbol = data_symbol(vs->mangledname(), false, false); break;
    case toaddr: generate_absaddr_access(vs); break;
    default: internalerror(200310283);
  }
}

// Reaches a variable of an enclosing routine. The left node yields that routine's frame address in
// a register, which replaces the base the variable has in its own routine, and only the offset is
// taken over. If the variable sits at offset -24 there, the access becomes frame register minus
// 24.
void tcgloadnode::generate_nested_access(tabstractnormalvarsym* vs) {
  secondpass(left);
  if (left->location.loc != LOC_REGISTER && left->location.loc != LOC_CREGISTER) internalerror(200309286);
  // A variable living in a register of the parent cannot be reached from here, so it must have a
  // place in the parent's frame.
  if (vs->localloc.loc != LOC_REFERENCE) internalerror(200409241);
  reference_reset_base(location.reference, left->location.reg,
                       static_cast<int32_t>(vs->localloc.reference.offset), ctempposinvalid,
                       vs->localloc.reference.alignment, vs->localloc.reference.volatility);
}

// The reference has neither base nor symbol, just the fixed address as its offset. Marking both
// reads and writes volatile keeps accesses to such an address from being merged or dropped.
void tcgloadnode::generate_absaddr_access(tabsolutevarsym* vs) {
  location.reference.offset = static_cast<int64_t>(vs->addroffset);
  location.reference.volatility = {vol_read, vol_write};
}

void tcgloadnode::generate_threadvar_access(tstaticvarsym* vs) {
  // The variable is a record of its index and its value.  With a relocation
  // handler installed (a thread manager), the handler gives the address of
  // the current thread's value for the index; without, the record's own
  // value is the one.
  TAsmList& list = current_code_list();
  tfieldvarsym* index_field = nullptr;
  tfieldvarsym* data_field = nullptr;
  get_threadvar_record(vs->vardef, index_field, data_field);
  tdef* ptrdef = tpointerdef::getreusable(vs->vardef);
  ttypesym* handlersym = search_system_type("TRELOCATETHREADVARHANDLER");
  if (!handlersym || !handlersym->typedef_ || handlersym->typedef_->typ != procvardef) internalerror(2012120901);
  auto* handlerdef = cast<tprocvardef>(handlersym->typedef_);
  TAsmLabel* norelocate = nullptr;
  TAsmLabel* done = nullptr;
  current_asmdata->getjumplabel(norelocate);
  current_asmdata->getjumplabel(done);
  // The variable's record.
  treference rec;
  reference_reset_symbol(rec, data_symbol(vs->mangledname(), vs->varoptions.contains(vo_is_weak_external),
                                          use_indirect_symbol(vs)),
                         0, 8, {});
  TRegister recreg;
  // The record is addressed twice, once for the index and once for the value. When optimizing for
  // size, or when the address comes through the GOT, it is computed once into a register. This
  // happens before the branch, so the register is valid on both paths.
  if (current_settings.optimizerswitches.contains(cs_opt_size) ||
      (current_settings.module_switches.contains(ms_create_pic) && target_info.flags.contains(tf_pic_uses_got))) {
    recreg = hlcg->getaddressregister(list, ptrdef);
    hlcg->a_loadaddr_ref_reg(list, vs->vardef, ptrdef, rec, recreg);
    reference_reset_base(rec, recreg, 0, ctempposinvalid, 8, {});
  }
  TCGPara para;
  paramanager->getcgtempparaloc(list, handlerdef, 1, para);
  // The handler, when there is one.
  const TRegister handler = hlcg->getaddressregister(list, handlerdef);
  treference href;
  reference_reset_symbol(href, current_asmdata->refasmsymbol("ZRK_THREADVAR_RELOCATE", AT_DATA, false), 0,
                         handlerdef->alignment(), {});
  hlcg->a_load_ref_reg(list, handlerdef, handlerdef, href, handler);
  // The system unit does not list the handler variable as an external symbol; other modules do.
  if (!current_settings.module_switches.contains(ms_compilesystem))
    current_module->add_extern_asmsym("ZRK_THREADVAR_RELOCATE", AB_EXTERNAL, AT_DATA);
  // A nil handler skips the call and goes to the code that uses the value inside the record.
  hlcg->a_cmp_const_reg_label(list, handlerdef, CMPOP_EQ, 0, handler, norelocate);
  // Its answer for the variable's index.
  treference index = rec;
  index.offset += index_field->fieldoffset;
  hlcg->a_load_ref_cgpara(list, index_field->vardef, index, para);
  // The parameter's register is released before the registers a call may change are reserved as a
  // group.
  paramanager->freecgpara(list, para);
  hlcg->allocallcpuregisters(list);
  std::unique_ptr<TCGPara> result = hlcg->a_call_reg(list, handlerdef, handler, {&para});
  hlcg->deallocallcpuregisters(list);
  // Both paths must leave their result in this same register, because the location built after the
  // done label has a single base.
  const TRegister address = hlcg->getaddressregister(list, ptrdef);
  tlocation dest;
  location_reset(dest, LOC_REGISTER, OS_64);
  dest.reg = address;
  hlcg->gen_load_cgpara_loc(list, ptrdef, *result, dest, false);
  // Loading the result may leave it in another register than the one asked for, so it is copied
  // back when they differ.
  if (dest.reg != address) hlcg->a_load_reg_reg(list, ptrdef, ptrdef, dest.reg, address);
  result->resetiftemp();
  hlcg->a_jmp_always(list, done);
  // No handler: the record's own value.
  hlcg->a_label(list, norelocate);
  // The fallback address is the record plus the offset of its data field, with no memory read.
  treference value = rec;
  value.offset += data_field->fieldoffset;
  hlcg->a_loadaddr_ref_reg(list, vs->vardef, ptrdef, value, address);
  hlcg->a_label(list, done);
  reference_reset_base(location.reference, address, 0, ctempposinvalid, vs->vardef->alignment(), {});
}

// Moves the variable of this load to another temporary. The old storage is given back to the temp
// generator, so the caller must make sure that nothing else still refers to it. The current
// location must be a temporary in memory.
void tcgloadnode::changereflocation(const treference& ref) {
  if (location.loc != LOC_REFERENCE) internalerror(2007020812);
  if (!tg->istemp(location.reference)) internalerror(2007020813);
  TAsmList& list = current_code_list();
  const ttemptype kind = tg->gettypeoftemp(location.reference);
  // A persistent temporary is made a normal one before it is released. The new one then takes over
  // the old kind, so a variable with persistent storage keeps it after the move.
  if (kind == tt_persistent) tg->changetemptype(list, location.reference, tt_normal);
  tg->ungettemp(list, location.reference);
  location.reference = ref;
  tg->changetemptype(list, location.reference, kind);
  // The symbol must follow, since later loads copy their location from it and would otherwise read
  // the released storage.
  location_copy(cast<tabstractnormalvarsym>(symtableentry)->localloc, location);
}

bool tcgloadnode::use_indirect_symbol(tstaticvarsym* /*vs*/) const {
  // No target of this build imports data indirectly.
  return false;
}

// ---------------------------------------------------------------------------
// Assignments

void tcgassignmentnode::pass_generate_code() {
  // An assignment has no value of its own.
  location_reset(location, LOC_VOID, OS_NO);
  generate_operands();
  if (codegenerror) return;
  bool keep_temp = !isa<ttemprefnode>(right) && isa<ttemprefnode>(left) &&
                   cast<ttemprefnode>(left)->gettempinfoflags().contains(ti_const);
  // Short strings are handled first and never swap temporaries.
  if (is_shortstring(left->resultdef)) {
    assign_shortstring();
  } else if (right->location.loc == LOC_REFERENCE &&
             maybechangetemp(current_code_list(), left, right->location.reference)) {
    // The source's temporary is the target's now.
    keep_temp = true;
  } else {
    assign_value();
  }
  // After a swap the source's storage belongs to the target, and freeing it here would let later
  // code overwrite the variable.
  if (!keep_temp) location_freetemp(current_code_list(), right->location);
}

namespace {

// Carries the arguments of the tree walk below. The two references must point to copies that the
// walk does not modify.
struct ttempchange {
  const treference* target = nullptr;  // the target's reference
  const treference* source = nullptr;  // the source's temporary
  tsym* result = nullptr;              // the routine's result symbol, if it is used
};

// Finds the variable or temporary the target node stands for whole and
// moves it to the source's temporary.
foreachnoderesult change_temp(tnodeptr& n, void* arg) {
  auto& c = *static_cast<ttempchange*>(arg);
  switch (n->nodetype) {
    case loadn: {
      auto& load = node_as<tcgloadnode>(n);
      auto* vs = dyn_cast<tabstractnormalvarsym>(load.symtableentry);
      // Globals, thread variables, imports and variables of an enclosing
      // routine (reached through its frame) keep their places.
      if (!vs || isa<tstaticvarsym>(vs) || load.left) return walk_continue;
      // The routine's result may move only while no exit has been seen, because code already
      // generated for an exit relies on its current place.
      const bool result = vs == c.result || vs->varoptions.contains(vo_is_funcret);
      // A variable whose address was taken, or that another scope uses, can be reached by ways
      // this walk does not update, so it stays where it is.
      if ((!result || !flowcontrol.contains(flow_exit)) && load.location.loc == LOC_REFERENCE &&
          references_equal(load.location.reference, *c.target) && !vs->get_addr_taken() &&
          !vs->get_different_scope()) {
        load.changereflocation(*c.source);
        return walk_true_skip_children;
      }
      return walk_continue;
    }
    case temprefn: {
      auto& ref = node_as<tcgtemprefnode>(n);
      const ttempinfoflags f = ref.gettempinfoflags();
      // A temporary follows the same rule as a variable: it must be valid, lie exactly at the
      // target's place and not have had its address taken.
      if (f.contains(ti_valid) && ref.tempinfo->location.loc == LOC_REFERENCE &&
          references_equal(ref.tempinfo->location.reference, *c.target) && !f.contains(ti_addr_taken)) {
        ref.changelocation(*c.source);
        return walk_true_skip_children;
      }
      return walk_continue;
    }
    case subscriptn:
    case vecn: {
      // Only an access that covers the whole variable.
      const tnode* operand = cast<tunarynode>(*n).left.get();
      const tdef* whole = operand ? operand->resultdef : nullptr;
      // For a record with a single 8-byte field, selecting that field covers the whole, so the
      // walk goes on to the variable. For an 8-byte field of a 16-byte record it stops, since
      // moving the variable would lose the other half.
      const bool covers = whole &&
                          (whole->typ == arraydef || whole->typ == recorddef || whole->typ == stringdef ||
                           whole->typ == objectdef) &&
                          !is_special_array(whole) && whole->size() == n->resultdef->size();
      return covers ? walk_continue : walk_skip_children;
    }
    // These nodes compute a value or an address. A variable below them is an input, not the
    // storage being assigned, so it must not be moved.
    case addn: case muln: case subn: case divn: case ltn: case lten: case gtn: case gten: case equaln:
    case unequaln: case inn: case orn: case xorn: case shrn: case shln: case slashn: case andn: case derefn:
    case addrn: case calln: case notn: case inlinen: case casen: case isn: case asn:
      return walk_skip_children;
    default: return walk_continue;
  }
}

}  // namespace

// Avoids a copy by letting the target take over the temporary that holds the source. A 16-byte
// record assigned from a temporary of the same size then needs no move at all. A false result
// means that nothing was changed and the caller must copy.
bool tcgassignmentnode::maybechangetemp(TAsmList& list, tnodeptr& target, const treference& ref) {
  if (!current_settings.optimizerswitches.contains(cs_opt_level2)) return false;
  if (target->location.loc != LOC_REFERENCE) return false;
  // In code that may be skipped or entered by a jump, the move would hold on one path only, while
  // the symbol has one location for all of them.
  if (flowcontrol.contains(flow_conditional) || flowcontrol.contains(flow_goto_label)) return false;
  // Types with managed parts are initialized and finalized at their existing place, so they do not
  // move.
  if (target->resultdef->needs_inittable()) return false;
  const treference& tref = target->location.reference;
  // Both must begin at the start of a temporary, because storage changes hands as a whole and
  // never from the middle.
  if (!tg->isstartoftemp(tref) || !tg->isstartoftemp(ref)) return false;
  const ttemptype targettype = tg->gettypeoftemp(tref);
  // The source must be a normal temporary that can be given away. The target may be persistent, as
  // that kind is transferred with the move.
  if (tg->gettypeoftemp(ref) != tt_normal || (targettype != tt_normal && targettype != tt_persistent))
    return false;
  if (tg->sizeoftemp(list, tref) != tg->sizeoftemp(list, ref)) return false;
  ttempchange c;
  // Copies are required: tref refers into the target node, whose location the walk may overwrite
  // while it still compares against it.
  const treference targetref = tref;
  const treference source = ref;
  c.target = &targetref;
  c.source = &source;
  // The routine's result, when its code uses it: Self for a constructor.
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  if (pd && pd->funcret_sym && pd->funcret_sym->refs > 0) {
    if (pd->routine_kind != potype_constructor)
      c.result = pd->funcret_sym;
    else if (pd->param_table)
      c.result = cast_or_null<tsym>(pd->param_table->find("SELF"));
  }
  if (!foreachnodestatic(pm_node_first, target, change_temp, &c)) return false;
  // When the target is a field or element access, the walk updated the variable below it, so the
  // node's own reference is set here.
  target->location.reference = source;
  return true;
}

void tcgassignmentnode::generate_operands() {
  // A source that ends in processor flags or in jumps must be generated last, because code for the
  // target would destroy the flags or land between the jumps and their labels. Otherwise the
  // target goes first unless the source is more complex, in which case the source's result is held
  // for a shorter evaluation of the target.
  if (right->expectloc == LOC_JUMP || right->expectloc == LOC_FLAGS ||
      !node_more_complex(right.get(), left.get())) {
    secondpass(left);
    if (codegenerror) return;
    const tflowcontrol saved = flowcontrol;
    // The flag is set while the source is generated, so nested nodes can tell that they are part
    // of an assignment's right side.
    flowcontrol.include(flow_assign_source);
    secondpass(right);
    flowcontrol = saved;
  } else {
    secondpass(right);
    if (codegenerror) return;
    secondpass(left);
  }
}

void tcgassignmentnode::assign_shortstring() {
  TAsmList& list = current_code_list();
  if (is_shortstring(right->resultdef)) {
    // Calls and blocks have written the string to the target themselves, so no store is left to
    // do.
    if (right->nodetype == calln || right->nodetype == blockn) {
      if (!right->flags.contains(nf_assign_done_in_right)) internalerror(2015042201);
      return;
    }
    // A short-string copy is lowered to a helper call by the first pass;
    // an empty constant stores the length byte 0.
    cg->a_load_const_ref(list, OS_8, 0, left->location.reference);
    return;
  }
  if (!is_char(right->resultdef)) internalerror(2002042410);
  treference ref = left->location.reference;
  if (right->location.loc == LOC_CONSTANT) {
    // Length and character are stored together in one 16-bit write. For 'A' (65, hex 41) the value
    // is hex 4101, which little-endian memory holds as length byte 1 followed by 41. The alignment
    // drops to 1 because a short string may start at an odd address.
    ref.alignment = 1;
    cg->a_load_const_ref(list, OS_16, ((right->location.value & 0xFF) << 8) | 1, ref);
    return;
  }
  // For a character known only at run time, the length byte 1 goes to offset 0 and the character
  // to offset 1.
  cg->a_load_const_ref(list, OS_8, 1, ref);
  ref.offset += 1;
  ref.alignment = 1;
  switch (right->location.loc) {
    case LOC_REGISTER:
    case LOC_CREGISTER:
      cg->a_load_reg_ref(list, OS_8, OS_8, cg->makeregsize(list, right->location.reg, OS_8), ref);
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: cg->a_load_ref_ref(list, OS_8, OS_8, right->location.reference, ref); break;
    default: internalerror(200205111);
  }
}

void tcgassignmentnode::assign_value() {
  TAsmList& list = current_code_list();
  const TCgSize tosize = def_cgsize(left->resultdef);
  // The range test relies on the four bit field locations being adjacent in the enumeration.
  const bool bitfield_source = right->location.loc >= LOC_SUBSETREG && right->location.loc <= LOC_CSUBSETREF;
  if (left->location.loc >= LOC_SUBSETREG && left->location.loc <= LOC_CSUBSETREF) {
    // A bit field of a packed record or array is written by the type-aware
    // generator.
    if (right->location.loc == LOC_CONSTANT) {
      hlcg->a_load_const_loc(list, left->resultdef, right->location.value, left->location);
    } else {
      location_force_reg(list, right->location, right->resultdef, left->resultdef, true);
      hlcg->a_load_reg_loc(list, left->resultdef, left->resultdef, right->location.reg, left->location);
    }
    return;
  }
  // A bit field is first extracted into a register, which changes the location's kind, so the
  // switch below sees an ordinary register source.
  if (bitfield_source) location_force_reg(list, right->location, right->resultdef, left->resultdef, true);
  switch (right->location.loc) {
    case LOC_VOID: break;
    case LOC_CONSTANT: {
      // The store must use the size of the target's type, so it is set on a copy and the node's
      // location stays as it was.
      tlocation target = left->location;
      target.size = tosize;
      cg->a_load_const_loc(list, right->location.value, target);
      break;
    }
    case LOC_JUMP: assign_jump(); break;
    case LOC_FLAGS: assign_flags(); break;
    case LOC_REGISTER:
    case LOC_CREGISTER: {
      tlocation target = left->location;
      target.size = tosize;
      // A 128-bit value lives in two 64-bit registers, which are joined for the store.
      if (tosize == OS_128 || tosize == OS_S128)
        cg128->a_load128_reg_loc(list, joinreg128(right->location.reg, right->location.reg_high), target);
      else
        cg->a_load_reg_loc(list, def_cgsize(right->resultdef), right->location.reg, target);
      break;
    }
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER: {
      // Arrays move whole; floating-point values as scalars.
      const pmmshuffle shuffle = left->resultdef->typ == arraydef ? nullptr : mms_movescalar;
      const TCgSize fromsize = def_cgsize(right->resultdef);
      const tlocation& target = left->location;
      if (target.loc == LOC_MMREGISTER || target.loc == LOC_CMMREGISTER)
        cg->a_loadmm_reg_reg(list, fromsize, tosize, right->location.reg, target.reg, shuffle);
      else if (is_refloc(target.loc))
        cg->a_loadmm_reg_ref(list, fromsize, tosize, right->location.reg, target.reference, shuffle);
      else
        internalerror(2009112601);
      break;
    }
    case LOC_CREFERENCE:
    case LOC_REFERENCE: assign_memory(); break;
    default: internalerror(2019050706);
  }
}

void tcgassignmentnode::assign_jump() {
  TAsmList& list = current_code_list();
  tlocation target = left->location;
  target.size = def_cgsize(left->resultdef);
  TAsmLabel* done = new_jump_label();
  cg->a_label(list, right->location.true_label);
  // True is 1 for a Pascal boolean and -1, all bits set, for the other boolean types. Each label
  // stores its own constant, and the true path jumps over the false one.
  cg->a_load_const_loc(list, is_pasbool(left->resultdef) ? 1 : -1, target);
  cg->a_jmp_always(list, done);
  cg->a_label(list, right->location.false_label);
  cg->a_load_const_loc(list, 0, target);
  cg->a_label(list, done);
}

void tcgassignmentnode::assign_flags() {
  TAsmList& list = current_code_list();
  const TCgSize size = def_cgsize(left->resultdef);
  const auto cond = static_cast<tresflags>(right->location.flags_condition);
  tlocation target = left->location;
  target.size = size;
  // Pascal booleans need just 0 or 1, which the condition gives directly. The flags are released
  // only after they have been read.
  if (is_pasbool(left->resultdef) && (target.loc == LOC_REGISTER || target.loc == LOC_CREGISTER)) {
    cg->g_flags2reg(list, size, cond, target.reg);
    cg->a_reg_dealloc(list, NR_NZCV);
  } else if (is_pasbool(left->resultdef) && target.loc == LOC_REFERENCE) {
    cg->g_flags2ref(list, size, cond, target.reference);
    cg->a_reg_dealloc(list, NR_NZCV);
  } else if (is_pasbool(left->resultdef) && !is_refloc(target.loc) && target.loc != LOC_REGISTER &&
             target.loc != LOC_CREGISTER) {
    internalerror(200203273);
  } else {
    const TRegister r = cg->getintregister(list, size);
    cg->g_flags2reg(list, size, cond, r);
    cg->a_reg_dealloc(list, NR_NZCV);
    // The register holds 0 or 1 here. Negating it gives 0 or all bits set, so an 8-bit true goes
    // from 1 to hex FF. A Pascal boolean that reached this branch through a read-only reference
    // keeps its 1.
    if (!is_pasbool(left->resultdef)) cg->a_op_reg(list, OPCG_NEG, size, r);
    cg->a_load_reg_loc(list, size, r, target);
  }
}

void tcgassignmentnode::assign_memory() {
  TAsmList& list = current_code_list();
  tlocation target = left->location;
  const TCgSize tosize = def_cgsize(left->resultdef);
  switch (target.loc) {
    case LOC_REGISTER:
    case LOC_CREGISTER:
      if (tosize == OS_128 || tosize == OS_S128)
        cg128->a_load128_ref_reg(list, right->location.reference, joinreg128(target.reg, target.reg_high));
      else
        cg->a_load_ref_reg(list, def_cgsize(right->resultdef), tosize, right->location.reference, target.reg);
      break;
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      cg->a_loadmm_ref_reg(list, def_cgsize(right->resultdef), tosize, right->location.reference, target.reg,
                           mms_movescalar);
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: {
      // Floating-point values of different sizes convert on the way.
      if (is_fpu(left->resultdef) && is_fpu(right->resultdef) &&
          left->resultdef->size() != right->resultdef->size()) {
        // A 4-byte single assigned to an 8-byte double is widened by the load, then stored at the
        // target's size. A block copy would move the bits without converting them.
        const TCgSize fromsize = def_cgsize(right->resultdef);
        const TRegister r = cg->getmmregister(list, tosize);
        cg->a_loadmm_ref_reg(list, fromsize, tosize, right->location.reference, r, mms_movescalar);
        cg->a_loadmm_reg_ref(list, tosize, tosize, r, target.reference, mms_movescalar);
        break;
      }
      // One register move for what fits a register; wider values (16-byte
      // arrays and records) are block copies.
      if (tosize != OS_NO && tcgsize2size[tosize] <= 8 && tosize == def_cgsize(right->resultdef) &&
          !is_fpu(left->resultdef)) {
        cg->a_load_ref_ref(list, tosize, tosize, right->location.reference, target.reference);
        break;
      }
      const int64_t len = left->resultdef->size();
      // The copy unit is the length limited to 1 to 8 bytes, with 8 for an empty type. A 24-byte
      // record gives 8: offsets 16 and 32 pass, while offset 12 leaves a remainder of 4 and
      // selects the unaligned copy. A reference alignment of 0 means unknown and does not fail the
      // test, but the source type must still guarantee n.
      const int64_t n = std::clamp<int64_t>(len == 0 ? 8 : len, 1, 8);
      const treference& s = right->location.reference;
      const treference& d = target.reference;
      const bool aligned = s.offset % n == 0 && d.offset % n == 0 && right->resultdef->alignment() >= n &&
                           (s.alignment == 0 || s.alignment >= n) && (d.alignment == 0 || d.alignment >= n);
      if (aligned)
        cg->g_concatcopy(list, s, d, len);
      else
        cg->g_concatcopy_unaligned(list, s, d, len);
      break;
    }
    default: internalerror(200203284);
  }
}

void tcgrttinode::pass_generate_code() {
  location_reset_ref(location, LOC_CREFERENCE, OS_NO, 8, {});
  static const char* const suffixes[] = {"", "_o2s", "_s2o"};
  // The value indexes the three suffixes above, so 1 selects the symbol ending in _o2s. The check
  // keeps the index inside the array.
  if (rttidatatype > 2) return;
  location.reference.symbol = rttiwriter->ref_rtti(rttidef, rttitype, false, suffixes[rttidatatype]);
}

// Points the node class variables at the types of this unit, so load, RTTI and assignment nodes
// created through them generate their code here.
void ncgld_initialization() {
  cloadnode = tloadnodeclass::class_of<tcgloadnode>();
  crttinode = trttinodeclass::class_of<tcgrttinode>();
  cassignmentnode = tassignmentnodeclass::class_of<tcgassignmentnode>();
}

}  // namespace zrk
