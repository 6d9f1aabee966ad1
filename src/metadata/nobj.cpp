/*
 * Gives object types their virtual method slots and later writes the class records as data. Work
 * runs in two phases. build_vmt fills a type's slot list, finds the routines behind its
 * interfaces, reserves the interface pointers in the instance and creates the record type of the
 * class record. write_vmts then walks a symbol table and emits interface identifiers, class
 * records with their side tables, and interface wrappers. The phases share no variables: the
 * second reads what the first left in the tobjectdef and its routines (slot numbers, sharing,
 * offsets, data size), so build_vmt has to come first for a type.
 */
#include "metadata/nobj.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/hlcgobj.h"
#include "core/crc.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "metadata/ncgrtti.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Slots

namespace {

// Does the slot work for one type and keeps no state of its own between steps. Results go straight
// into the tobjectdef (vmt_entries, abstract_count, the instance size, the interface mappings) and
// into the routines themselves (extnumber, added options, raised visibility), so a run cannot
// simply be thrown away and repeated.
class TVMTBuilder {
 public:
  explicit TVMTBuilder(tobjectdef* od) : od_(od) {}
  void build();

 private:
  bool is_new_vmt_entry(tprocdef* pd, bool& allow_override);
  bool compare_entry(tprocdef* pd, tvmtentry& entry, int32_t index, bool updating, bool has_overloads,
                     bool& is_overload);
  bool overrides_category_method(tprocdef* pd, bool has_overloads, bool& is_overload);
  void add_new_vmt_entry(tprocdef* pd, bool allow_override);
  void take_over(tprocdef* pd, tvmtentry& entry, int32_t index, int64_t err);
  bool check_msg_str(tprocdef* v, tprocdef* pd);
  void build_interface_mappings();
  void intf_get_procdefs_recursive(TImplementedInterface* ii, tobjectdef* d);
  void intf_get_procdefs(TImplementedInterface* ii, tobjectdef* d);
  tprocdef* intf_search_procdef_by_name(tprocdef* m, const std::string& name);
  void intf_optimize_vtbls();
  void intf_allocate_vtbls();
  void create_vmt_def();

  // Borrowed from the caller for the length of build, never released here.
  tobjectdef* od_;
};

// Used for message text. A value outside the list gives an empty string instead of an internal
// error.
std::string visibility_name(tvisibility v) {
  switch (v) {
    case vis_hidden: return "hidden";
    case vis_strictprivate: return "strict private";
    case vis_private: return "private";
    case vis_strictprotected: return "strict protected";
    case vis_protected: return "protected";
    case vis_public: return "public";
    case vis_published: return "published";
    default: return "";
  }
}

// The kinds whose redeclared virtual methods must say `override` (an
// Objective-C category says `reintroduce` instead).
bool needs_override_keyword(const tobjectdef* od) {
  switch (od->objecttype) {
    case odt_class:
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_helper:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_javaclass:
    case odt_interfacejava: return !is_objccategory(od);
    default: return false;
  }
}

// The kinds in which an override of a final method is refused.
bool can_refuse_final(const tobjectdef* od) {
  // Plain objects and interfaces are not listed, so for them a final method in compare_entry falls
  // through to the ordinary override checks.
  return od->objecttype == odt_class || od->objecttype == odt_helper || od->objecttype == odt_javaclass;
}

// True when the name has at least two routines. compare_entry then reads a difference in
// parameters as another overload and keeps looking, instead of treating the new method as one that
// hides the slot.
bool count_overloads(const tprocdef* pd) { return pd->procsym && pd->procsym->procdeflist.count() > 1; }

// The name of the type that declared the inherited method, for messages.
std::string declaring_type_name(const tprocdef* v) {
  return v->struct_ ? v->struct_->fulltypename() : std::string();
}

// Puts pd into the slot under the inherited number. The replaced routine keeps its own extnumber,
// since the ancestor still uses it. The check ties the slot's position to the stored number; err
// is the caller's own number, which tells the two calling paths apart when it fails.
void TVMTBuilder::take_over(tprocdef* pd, tvmtentry& entry, int32_t index, int64_t err) {
  tprocdef* v = entry.procdef;
  if (v->extnumber != index) internalerror(err);
  pd->extnumber = v->extnumber;
  entry.procdef = pd;
}

// The message name of a routine that takes over an inherited one: an
// Objective-C method inherits the selector it does not name itself and
// may not name another one; elsewhere both or neither are string-message
// handlers.
bool TVMTBuilder::check_msg_str(tprocdef* v, tprocdef* pd) {
  if (is_objc_class_or_protocol(od_)) {
    if (!v->routine_options.contains(po_message_string) || !v->messageinf_str) internalerror(2009070601);
    // A missing selector is not an error: pd is made a string-message routine with a copy of the
    // inherited selector. A later descendant that overrides pd therefore finds a selector on it,
    // which the check above demands.
    if (!pd->routine_options.contains(po_message_string) || !pd->messageinf_str) {
      pd->routine_options.include(po_message_string);
      pd->messageinf_str = *v->messageinf_str;
      return true;
    }
    if (*pd->messageinf_str != *v->messageinf_str) {
      messagepos2(pd->fileinfo, parser_e_messagenameinherited, *v->messageinf_str, *pd->messageinf_str);
      return false;
    }
    return true;
  }
  // Outside Objective-C just the presence of a string message is compared. Two handlers with
  // different message strings pass.
  if (v->routine_options.contains(po_message_string) != pd->routine_options.contains(po_message_string)) {
    messagepos1(pd->fileinfo, parser_e_functionheaderdoesnt, pd->fullprocname(false));
    if (v->procsym) v->procsym->write_parameter_lists(pd);
    return false;
  }
  return true;
}

// Compares the new routine with one slot.  True when it fills the slot
// (with updating, it has taken it over); updating off only asks.
bool TVMTBuilder::compare_entry(tprocdef* pd, tvmtentry& entry, int32_t index, bool updating, bool has_overloads,
                                bool& is_overload) {
  tprocdef* v = entry.procdef;
  // A hidden slot stays in the table but no longer takes part in matching, so a method that was
  // hidden once cannot be overridden by name further down.
  if (entry.visibility == vis_hidden || !v || !v->procsym || !pd->procsym) return false;
  if (v->procsym->getname() != pd->procsym->getname()) return false;
  if (!is_visible_for_object(v, od_)) return false;
  // The overload mark spreads from the inherited routine to the new one as soon as name and
  // visibility fit, before parameters are looked at. is_overload belongs to the caller and stays
  // set for the slots compared afterwards.
  if (v->routine_options.contains(po_overload)) {
    pd->routine_options.include(po_overload);
    is_overload = true;
  }
  const tcompare_paras_options ignore = {cpo_ignorehidden, cpo_ignoreuniv};
  // This comparison, with cp_none, decides whether both routines are the same method. The stricter
  // one with cp_all further down merely decides whether the header is reported as different.
  const bool paras_equal = compare_paras(v->params.get(), pd->params.get(), cp_none, ignore) >= te_equal;
  // These are references, not copies: an option added to pd further down is seen through po at
  // once.
  const tprocoptions& po = pd->routine_options;
  const tprocoptions& vo = v->routine_options;
  // Has to come before the override branch, which would otherwise hand the slot of a final method
  // to pd. After the message the slot keeps the inherited routine.
  if (vo.contains(po_final) && paras_equal && po.contains(po_override) && can_refuse_final(od_)) {
    messagepos1(pd->fileinfo, parser_e_finalmethodcannot, pd->fullprocname(false));
    return false;
  }
  if (!vo.contains(po_virtual)) return false;
  const bool category = is_objccategory(od_);
  // Three cases end here: pd is not virtual, a category method lacks reintroduce, or the kind
  // demands override and pd does not say it. A plain object that redeclares a method as virtual is
  // in none of them and goes on to the override branch.
  if (!po.contains(po_virtual) || (category && !po.contains(po_reintroduce)) ||
      (needs_override_keyword(od_) && !po.contains(po_override))) {
    // The new method hides the inherited one.
    if ((is_overload || has_overloads) && !paras_equal) return false;
    // Hiding changes the slot's visibility and nothing else. The routine and its index remain, so
    // a call through the ancestor type still reaches the inherited method, while pd gets a new
    // slot if it is virtual. Reintroduce has the same effect as the next case, without the
    // message.
    if (po.contains(po_reintroduce) || vo.contains(po_java_nonvirtual)) {
      if (updating) entry.visibility = vis_hidden;
      return false;
    }
    if (!is_objc_class_or_protocol(od_)) {
      messagepos1(pd->fileinfo, parser_w_inheritedmethodhidden, pd->fullprocname(false));
      if (updating) entry.visibility = vis_hidden;
      return false;
    }
    // An Objective-C method always answers the inherited selector: it
    // takes the slot, but must say so.
    if (paras_equal) {
      // For an external class the missing word is reported with the parser_h_ numbers, for one
      // compiled here with the parser_e_ numbers. The slot is taken over in both cases.
      const bool external = od_->object_options.contains(oo_is_external);
      const int32_t nr = category ? (external ? parser_h_replacedmethodsonly : parser_e_replacedmethodsonly)
                                  : (external ? parser_h_inheritedmethodsonly : parser_e_inheritedmethodsonly);
      messagepos1(pd->fileinfo, nr, declaring_type_name(v));
      check_msg_str(v, pd);
    }
    if (updating) {
      // The slot no longer holds an abstract routine of the ancestor, so the count of abstract
      // methods goes down before the entry is replaced.
      if (vo.contains(po_abstract)) --od_->abstract_count;
      take_over(pd, entry, index, 2011083101);
    }
    return true;
  }
  // Both virtual: an override.
  if (paras_equal && compatible_childmethod_resultdef(v->result_def, pd->result_def)) {
    // An override without a calling convention of its own adopts the inherited one. This must
    // happen before the header comparison below, which would otherwise report a difference the
    // programmer never wrote.
    if (vo.contains(po_hascallingconvention) && !po.contains(po_hascallingconvention)) {
      pd->calling_convention = v->calling_convention;
      pd->routine_options.include(po_hascallingconvention);
    }
    // These options must agree on both sides. Options outside the set, such as po_overload,
    // po_abstract or po_final, may differ between a method and its override.
    const tprocoptions compared = {po_class,     po_virtual,       po_static,     po_interrupt,
                                   po_iocheck,   po_message_int,   po_export,     po_variable_args,
                                   po_explicitparaloc, po_nostackframe};
    const bool differ = compare_paras(v->params.get(), pd->params.get(), cp_all, ignore) < te_equal ||
                        v->calling_convention != pd->calling_convention || v->routine_kind != pd->routine_kind ||
                        (vo * compared) != (po * compared);
    // A differing header is reported, yet the slot is still taken over. Returning false here would
    // make pd look like a new method and bring a second message about a missing ancestor method.
    if (differ) {
      messagepos1(pd->fileinfo, parser_e_functionheaderdoesnt, pd->fullprocname(false));
      v->procsym->write_parameter_lists(pd);
    }
    check_msg_str(v, pd);
    // The slot remembers the visibility reached so far, which may be higher than that of the
    // routine in it. pd is therefore measured against the slot and not against v.
    if (pd->visibility < entry.visibility) {
      // If the inherited routine was raised automatically, the override is raised silently too and
      // gets the same mark, so the next descendant is treated alike. Example: slot public, v
      // marked as raised, pd protected: pd becomes public. Without the mark on v, pd stays
      // protected and a message is given.
      if (vo.contains(po_auto_raised_visibility)) {
        if (updating) {
          pd->visibility = entry.visibility;
          pd->routine_options.include(po_auto_raised_visibility);
        }
      } else {
        messagepos4(pd->fileinfo, parser_n_virtualmethodlower, pd->fullprocname(false),
                    visibility_name(pd->visibility), v->struct_ ? v->struct_->declared_name : std::string(),
                    visibility_name(entry.visibility));
      }
    } else if (pd->visibility > entry.visibility && updating) {
      // The slot takes the higher visibility, and later overrides are compared with that.
      entry.visibility = pd->visibility;
    }
    if (updating) {
      if (po.contains(po_override) && vo.contains(po_abstract)) --od_->abstract_count;
      take_over(pd, entry, index, 200611084);
    }
    return true;
  }
  // The parameters or the result do not fit. With override or overloads involved, another slot may
  // still match, so this one is left alone. If none does, add_new_vmt_entry reports the override.
  if (po.contains(po_override) || is_overload || has_overloads) return false;
  if (!po.contains(po_reintroduce)) {
    // Kinds that must say override do not get this far: without the word they took the hiding
    // branch, with it the line above has left. What remains are kinds such as plain objects, where
    // a virtual method of the same name but with another header is reported as a mismatch.
    if (od_->objecttype == odt_object || is_objcclass(od_) || is_objcprotocol(od_) ||
        is_java_class_or_interface(od_))
      messagepos1(pd->fileinfo, parser_e_functionheaderdoesnt, v->fullprocname(false));
    else
      messagepos1(pd->fileinfo, parser_w_inheritedmethodhidden, pd->fullprocname(false));
  }
  if (updating) entry.visibility = vis_hidden;
  return false;
}

// A method of an Objective-C class that overrides one a category of an
// ancestor added: it needs a slot of its own, but `override` is right.
bool TVMTBuilder::overrides_category_method(tprocdef* pd, bool has_overloads, bool& is_overload) {
  // Limited to a real Objective-C class with an ancestor. A category itself is excluded, as its
  // methods replace existing ones and do not override.
  if (!is_objcclass(od_) || is_objccategory(od_) || !od_->parent || !pd->procsym) return false;
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (!search_objc_helper(od_->parent, pd->procsym->getname(), sym, st)) return false;
  auto* ps = dyn_cast<tprocsym>(sym);
  if (!ps) return false;
  // The symbol found may carry routines from several types, so each routine's owner is checked and
  // those that do not come from a category are passed over.
  for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
    auto* cat = dyn_cast_or_null<tobjectdef>(ps->procdeflist.at<tprocdef>(i)->struct_);
    if (!cat || !is_objccategory(cat)) continue;
    // Updating is off because these slots belong to the category and must not change. The index
    // then has no effect, but messages can still be given and pd can still receive options such as
    // po_overload.
    for (size_t k = 0; k < cat->vmt_entries.size(); ++k)
      if (compare_entry(pd, cat->vmt_entries[k], static_cast<int32_t>(k), false, has_overloads, is_overload))
        return true;
  }
  return false;
}

// Offers pd to the slots in index order and stops at the first that takes it, so one method fills
// at most one inherited slot. False means it has a slot already. True means the caller has to add
// it, with allow_override telling whether the word override is justified although no slot matched.
bool TVMTBuilder::is_new_vmt_entry(tprocdef* pd, bool& allow_override) {
  allow_override = false;
  const bool has_overloads = count_overloads(pd);
  bool is_overload = pd->routine_options.contains(po_overload);
  for (size_t i = 0; i < od_->vmt_entries.size(); ++i)
    if (compare_entry(pd, od_->vmt_entries[i], static_cast<int32_t>(i), true, has_overloads, is_overload))
      return false;
  allow_override = overrides_category_method(pd, has_overloads, is_overload);
  return true;
}

void TVMTBuilder::add_new_vmt_entry(tprocdef* pd, bool allow_override) {
  // No slot accepted the method, so override has nothing to refer to. The method is still added
  // below when it is virtual.
  if (!allow_override && pd->routine_options.contains(po_override))
    messagepos1(pd->fileinfo, parser_e_therenomethodancestor, pd->fullprocname(false));
  // Without m_zrk, routines that share a symbol must both be marked overload. After the message
  // both receive the mark, so the same pair is not reported again by a later comparison.
  if (!current_settings.modeswitches.contains(m_zrk) && pd->procsym) {
    for (tvmtentry& e : od_->vmt_entries) {
      if (!e.procdef || e.procdef->procsym != pd->procsym) continue;
      if (!pd->routine_options.contains(po_overload) || !e.procdef->routine_options.contains(po_overload)) {
        messagepos1(pd->fileinfo, parser_e_notalldeclarations, pd->procsym->getrealname());
        pd->routine_options.include(po_overload);
        e.procdef->routine_options.include(po_overload);
      }
    }
  }
  // A method that is not virtual ends here without a slot. It still had to pass through the checks
  // above and through the slot comparison, which may have hidden an inherited entry.
  if (!pd->routine_options.contains(po_virtual)) return;
  const auto slot = static_cast<int64_t>(od_->vmt_entries.size());
  // The new number is the current length of the table: with inherited slots 0 to 2 the method gets
  // 3. A number already present is accepted if it is the same one, and 65535 counts as not yet
  // numbered.
  if (pd->extnumber != 65535 && pd->extnumber != slot) internalerror(200810283);
  pd->extnumber = static_cast<uint16_t>(slot);
  tvmtentry e;
  e.procdef = pd;
  e.visibility = pd->visibility;
  od_->vmt_entries.push_back(e);
}

// The order of the steps matters. Inherited slots come first, own methods are merged into them,
// and the record type is made last because it needs one field per final slot. current_structdef
// points at the type meanwhile and is put back at the end.
void TVMTBuilder::build() {
  tabstractrecorddef* saved = current_structdef;
  current_structdef = od_;
  // Copying the ancestor's slots to the front gives an inherited method the same index in both
  // types, which is what lets a call through the ancestor type find the override. The copy is
  // skipped when slots exist already, so they are not doubled.
  if (od_->parent && od_->vmt_entries.empty()) od_->copyvmtentries(od_->parent);
  for (tdef* def : items<tdef>(od_->symtable->defs)) {
    auto* pd = dyn_cast<tprocdef>(def);
    if (!pd) continue;
    // compare_paras works on the parameter list, which may not have been computed yet for this
    // routine.
    if (!pd->params) pd->calcparas();
    bool allow_override = false;
    if (is_new_vmt_entry(pd, allow_override)) add_new_vmt_entry(pd, allow_override);
  }
  build_interface_mappings();
  // Objective-C and Java instances hold no interface table pointers.
  if (od_->implemented_interfaces && od_->implemented_interfaces->count() > 0 && !is_objc_class_or_protocol(od_) &&
      !is_java_class_or_interface(od_)) {
    // Sharing has to be settled first: the allocation gives a pointer just to those interfaces
    // that ended up with a table of their own.
    intf_optimize_vtbls();
    intf_allocate_vtbls();
  }
  create_vmt_def();
  current_structdef = saved;
}

// The record type of the class record: the head (for a class the leading
// fields of the system unit's TVMT, for an object its instance sizes and
// parent), one routine address per slot and the terminating nil.
void TVMTBuilder::create_vmt_def() {
  switch (od_->objecttype) {
    case odt_interfacekind4:
    case odt_interfacekind5:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_objccategory:
    case odt_helper:
    case odt_javaclass:
    case odt_interfacejava:
    case odt_cppclass: return;
    default: break;
  }
  // A generic has no code or data of its own, so it gets no class record type.
  if (od_->defoptions.contains(df_generic)) return;
  // vmt_record_type later looks this type up by the same prefix and mangledparaname. If the name
  // is changed here, it has to change there too, or writing the record ends in an internal error.
  trecorddef* vmtdef =
      crecorddef.create_global_internal(std::string(internaltypeprefixname[itp_vmtdef]) + od_->mangledparaname(), 0,
                                        static_cast<int8_t>(target_info.alignment.record_min));
  switch (od_->objecttype) {
    case odt_class: {
      // The run-time library's TVMT: the 12 head fields, then the fields
      // of TObject's slots, a getter and a property of the parent.
      constexpr int32_t tvmt_symbols = 27;
      // These twelve must agree with what writevmt emits for a class: size, negated size, parent,
      // name, integer messages, methods, fields, full type information, initialisation
      // information, auto table, interface table, string messages. A change to TVMT in the system
      // unit means changing both constants and that sequence.
      constexpr int32_t tvmt_head_symbols = 12;
      ttypesym* ts = try_search_system_type("TVMT");
      if (!ts) {
        message1(unit_f_internaltypenotfound, "TVMT");
        return;
      }
      auto* tvmt = dyn_cast<trecorddef>(ts->typedef_);
      // Comparing the total number of symbols catches a system unit whose TVMT has another shape,
      // before a record with a wrong layout is built from it.
      if (!tvmt || tvmt->symtable->symbols.count() != tvmt_symbols) {
        message1(unit_f_internaltypedoesnotlook, "TVMT");
        return;
      }
      for (int32_t i = 0; i < tvmt_head_symbols; ++i) {
        tsym* sym = tvmt->symtable->symbols.at<tsym>(i);
        switch (sym->typ) {
          case procsym:
          case propertysym: break;
          case fieldvarsym: vmtdef->add_field_by_def("", cast<tfieldvarsym>(sym)->vardef); break;
          default: internalerror(2015052602);
        }
      }
      break;
    }
    case odt_object:
      // writevmt fills these three with the instance size, the same size negated, and the parent's
      // record.
      vmtdef->add_field_by_def("vInstanceSize", sizesinttype);
      vmtdef->add_field_by_def("vInstanceSize2", sizesinttype);
      vmtdef->add_field_by_def("vParent", voidpointertype);
      break;
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface: break;
    default: internalerror(2015052605);
  }
  for (const tvmtentry& e : od_->vmt_entries)
    vmtdef->add_field_by_def("", tprocvardef::getreusableprocaddr(e.procdef, tcacheableproccopytyp::address_only));
  // Matches the nil code pointer that writevmt puts behind the last slot.
  vmtdef->add_field_by_def("", voidcodepointertype);
  vmtdef->symtable->addalignmentpadding();
}

// ---------------------------------------------------------------------------
// The routines that implement the interfaces of a class

void TVMTBuilder::build_interface_mappings() {
  if (od_->objecttype != odt_class || !od_->implemented_interfaces) return;
  for (int32_t i = 0; i < od_->implemented_interfaces->count(); ++i) {
    auto* ii = od_->implemented_interfaces->at<TImplementedInterface>(i);
    intf_get_procdefs_recursive(ii, ii->intf_def);
  }
}

// The routines of an interface table: the root ancestor's first, each
// interface's in declaration order.
void TVMTBuilder::intf_get_procdefs_recursive(TImplementedInterface* ii, tobjectdef* d) {
  // Going to the root first makes the table of a derived interface start with that of its
  // ancestor. With three inherited and two own methods, the inherited ones take 0 to 2 and the own
  // ones 3 and 4. Calls through the ancestor interface and the sharing of tables depend on this.
  if (d->parent) intf_get_procdefs_recursive(ii, d->parent);
  intf_get_procdefs(ii, d);
}

void TVMTBuilder::intf_get_procdefs(TImplementedInterface* ii, tobjectdef* d) {
  for (tdef* e : items<tdef>(d->symtable->defs)) {
    auto* m = dyn_cast<tprocdef>(e);
    if (!m || !m->procsym) continue;
    if (!m->params) m->calcparas();
    tprocdef* r = nullptr;
    // The key uses the name of the interface the class lists, even while the methods of one of its
    // ancestors are visited. A mapping for an inherited interface method is therefore found under
    // the derived interface's name.
    const std::string mapped = ii->getmapping(ii->intf_def->symtable->name + "." + m->procsym->getname());
    if (!mapped.empty()) r = intf_search_procdef_by_name(m, mapped);
    // The plain name is tried when no mapping exists. If a mapped routine was not found, it is
    // tried just for methods that come from an ancestor interface. For the interface's own method
    // a mapping that leads nowhere is reported as a missing implementation.
    if (!r && (mapped.empty() || (d != ii->intf_def && def_is_related(ii->intf_def, d))))
      r = intf_search_procdef_by_name(m, m->procsym->getname());
    if (ii->entry_kind != et_standard) {
      // Delegated: the property's value answers for the interface.
    } else if (r) {
      // The order of these additions is the order of the interface's method table, and the
      // position becomes part of the wrapper's name.
      ii->addimplproc(r);
    } else if (ii->entry_kind == et_standard) {
      messagepos1(od_->typesym ? od_->typesym->fileinfo : current_filepos, sym_e_nomatchingimplementation,
                  m->fullprocname(false));
    }
  }
}

// Looks for a routine that fits m, from the class up through its ancestors. Null means none was
// found. Unlike the slot comparison, parameters and result must both match at te_equal, with
// hidden parameters ignored. Whether the routine is virtual plays no part, as po_virtual is not
// among the compared options.
tprocdef* TVMTBuilder::intf_search_procdef_by_name(tprocdef* m, const std::string& name) {
  const tcompare_paras_options ignore = {cpo_ignorehidden, cpo_ignoreuniv};
  const tprocoptions compared = {po_class,           po_static,      po_interrupt, po_iocheck,
                                 po_message_int,     po_export,      po_variable_args,
                                 po_explicitparaloc, po_nostackframe};
  for (tobjectdef* c = od_; c; c = c->parent) {
    // The entries of a member table are all symbols.
    auto* ps = dyn_cast_or_null<tprocsym>(c->symtable->find(name));
    // A name that is absent, or that belongs to something other than a routine, does not end the
    // search; it goes on in the ancestor.
    if (!ps) continue;
    if (c != od_ && !is_visible_for_object(ps, od_)) continue;
    bool has_overload = false;
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      auto* r = ps->procdeflist.at<tprocdef>(i);
      // Noted before the other tests, so even a routine that does not fit opens the way to the
      // ancestors when it is marked overload.
      if (r->routine_options.contains(po_overload)) has_overload = true;
      if (!r->params) r->calcparas();
      // The list can also hold routines that belong to another symbol. Those are left to the pass
      // over their own class.
      if (r->procsym != ps) continue;
      if (compare_paras(m->params.get(), r->params.get(), cp_all, ignore) < te_equal) continue;
      if (compare_defs(m->result_def, r->result_def, nothingn) < te_equal) continue;
      if (m->calling_convention != r->calling_convention || m->routine_kind != r->routine_kind) continue;
      if ((m->routine_options * compared) != (r->routine_options * compared)) continue;
      if (r->visibility < m->visibility)
        messagepos2(r->fileinfo, type_w_interfacemethodraises, m->fullprocname(false), r->fullprocname(false));
      // Counts as a use of the method, although no source text names it here.
      addsymref(ps);
      return r;
    }
    // A routine without overload hides its namesakes in the ancestors, so a mismatch here ends the
    // search instead of binding the interface to a hidden method.
    if (!has_overload) return nullptr;
  }
  return nullptr;
}

// Implemented interfaces whose routines are a prefix of another's share
// its method table (and its pointer in the instance).
void TVMTBuilder::intf_optimize_vtbls() {
  TJXObjectList& list = *od_->implemented_interfaces;
  const int32_t n = list.count();
  if (n >= 1000) internalerror(200006135);
  // The best partner found so far for one interface whose table fits into a longer one; a target
  // of -1 means there is none.
  struct tbetter {
    int32_t weight = -1;
    int32_t target = -1;
  };
  std::vector<tbetter> better(static_cast<size_t>(n));
  std::vector<int32_t> equal(static_cast<size_t>(n), -1);
  std::vector<int32_t> final_(static_cast<size_t>(n), -1);
  auto at = [&](int32_t k) { return list.at<TImplementedInterface>(k); };
  // Each pair is asked in both directions. Possible both ways means the tables are equal, and the
  // later interface points to the earlier one. Possible one way means the shorter table can use
  // the longer, and the largest weight wins, with the first kept on a tie. Example with routines
  // {a}, {a,b}, {a,b} and equal weights: better[0] is 1 and equal[2] is 1, so interface 1 serves
  // all three.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      int32_t wij = 0;
      int32_t wji = 0;
      const bool ij = at(i)->isimplmergepossible(at(j), wij);
      const bool ji = at(j)->isimplmergepossible(at(i), wji);
      if (ij && ji) {
        if (equal[static_cast<size_t>(j)] == -1) equal[static_cast<size_t>(j)] = i;
      } else if (ij) {
        if (better[static_cast<size_t>(i)].weight < wij) better[static_cast<size_t>(i)] = {wij, j};
      } else if (ji) {
        if (better[static_cast<size_t>(j)].weight < wji) better[static_cast<size_t>(j)] = {wji, i};
      }
    }
  for (int32_t k = 0; k < n; ++k) final_[static_cast<size_t>(k)] = k;
  // Follows the links from the end of each chain until nothing moves. A better link leads to a
  // longer table and an equal link to a lower index, so with the prefix relation a chain cannot
  // return to its start.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t k = 0; k < n; ++k) {
      const auto f = static_cast<size_t>(final_[static_cast<size_t>(k)]);
      if (better[f].target != -1) {
        final_[static_cast<size_t>(k)] = better[f].target;
        changed = true;
      } else if (equal[f] != -1) {
        final_[static_cast<size_t>(k)] = equal[f];
        changed = true;
      }
    }
  }
  // From here on vtbl_share is set for each interface. One that points to itself owns its table,
  // and the later steps recognise owners by that.
  for (int32_t k = 0; k < n; ++k) at(k)->vtbl_share = at(final_[static_cast<size_t>(k)]);
}

// One pointer-sized field of the instance per method table, after the
// fields: the instance pointer plus its offset is the interface pointer.
void TVMTBuilder::intf_allocate_vtbls() {
  // Enlarges the instance itself. writevmt reads the same data_size for the instance size, so the
  // pointers have to be in place before the class record is written.
  tabstractrecordsymtable& st = *od_->symtable;
  const int32_t align = voidpointertype->alignment();
  const int64_t ptrsize = voidpointertype->size();
  for (int32_t k = 0; k < od_->implemented_interfaces->count(); ++k) {
    auto* ii = od_->implemented_interfaces->at<TImplementedInterface>(k);
    if (ii->vtbl_share != ii || ii->entry_kind != et_standard) continue;
    // Rounds up to the pointer's alignment. With 20 bytes used and an alignment and pointer size
    // of 8, (20 + 7) / 8 * 8 gives 24: the pointer sits at 24 and the size becomes 32.
    if (align > 1) st.data_size = (st.data_size + align - 1) / align * align;
    ii->ioffset = static_cast<int32_t>(st.data_size);
    st.data_size += ptrsize;
  }
  // Needs a second pass, because an interface may share the table of one that comes later in the
  // list and had no offset yet during the first.
  for (int32_t k = 0; k < od_->implemented_interfaces->count(); ++k) {
    auto* ii = od_->implemented_interfaces->at<TImplementedInterface>(k);
    if (ii->vtbl_share != ii) ii->ioffset = ii->vtbl_share->getioffset();
  }
}

}  // namespace

// Has to run before write_vmts reaches the type, since writevmt checks the slot numbers assigned
// here. Types of other kinds are left unchanged.
void build_vmt(tobjectdef* od) {
  if (!is_class_or_object(od) && !is_interface(od) && !is_objc_class_or_protocol(od)) return;
  TVMTBuilder(od).build();
}

// ---------------------------------------------------------------------------
// Class records

namespace {

const ttcasmlistoptions vmt_options{tco_new_section, tco_make_dead_strippable, tco_indirect};

// An abstract method of this module gets a compiler-made body that calls
// AbstractError, so that a direct (non-virtual) call of it links and ends
// with run-time error 211.  Its slot points at the error routine itself.
void generate_abstract_stub(tprocdef* pd) {
  // Leaves out routines of other modules and those that already have a synthetic kind, so asking
  // again for the same routine, for instance from the record of a descendant, changes nothing.
  if (!pd->owner || !pd->owner->iscurrentunit() || !pd->implementation_info || pd->synthetic_kind != 0) return;
  pd->synthetic_kind = tsk_call_no_parameters;
  pd->setskpara(search_system_proc("ABSTRACTERROR"));
  pd->setforwarddef(true);
}

// The name of a slot's routine, recorded as imported when it comes from
// another module.
std::string slot_routine_name(tobjectdef* od, tprocdef* pd) {
  if (pd->routine_options.contains(po_abstract)) {
    generate_abstract_stub(pd);
    // The system unit is the exception because it must not import the error routine from outside;
    // other modules record it as external.
    if (current_module->upper_name != "SYSTEM")
      do_add_extern_asmsym(abstract_error_name, AB_EXTERNAL, AT_FUNCTION);
    return abstract_error_name;
  }
  // Whole-program information may put the one routine reachable through
  // the slot there, or the error routine in a slot nothing calls.
  std::string wponame;
  if (wpo_optimized_name_for_vmt(od, pd, wponame)) {
    if (wponame == abstract_error_name && current_module->upper_name != "SYSTEM")
      do_add_extern_asmsym(abstract_error_name, AB_EXTERNAL, AT_FUNCTION);
    return wponame;
  }
  if (pd->owner && !pd->owner->iscurrentunit() && pd->procsym)
    current_module->addimportedsym(pd->procsym);
  return pd->mangledname();
}

// Writes nil when there is no parent or the parent has no class record, otherwise the address of
// the parent's record. A parent from another module is also recorded as external, so that the
// reference can be resolved when linking.
void emit_parent(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  tobjectdef* p = od->parent;
  if (!p || !p->object_options.contains(oo_has_vmt)) {
    tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
    return;
  }
  TAsmSymbol* sym = current_asmdata->refasmsymbol(p->vmt_mangledname(), AT_DATA, true);
  if (p->owner && !p->owner->iscurrentunit())
    do_add_extern_asmsym(sym->getname(), AB_EXTERNAL, AT_DATA);
  tcb.emit_tai(tai_const::create_sym(sym), voidpointertype);
}

// The tables a class record points to, each written as internal data of
// the record's builder (in the order they are made); none when empty.
struct tclasstables {
  TAsmLabel* name = nullptr;
  TAsmLabel* methods = nullptr;
  TAsmLabel* fields = nullptr;
  TAsmLabel* msgstr = nullptr;
  TAsmLabel* msgint = nullptr;
  TAsmLabel* intf = nullptr;
};

using tinternalfill = std::function<tdef*(ttai_typedconstbuilder&)>;

// Starts a separate block, lets fill write into it, and closes it with the type that fill returns.
// The returned label is what other data uses to point at the block. fill runs before the function
// returns, so the lambdas below may capture their locals by reference.
TAsmLabel* internal_block(ttai_typedconstbuilder& tcb, tobjectdef* od, const tinternalfill& fill) {
  std::unique_ptr<ttai_typedconstbuilder> data;
  TAsmLabel* label = nullptr;
  tcb.start_internal_data_builder(&current_asmdata->list(al_const), sec_rodata, od->vmt_mangledname(), data,
                                  label);
  tdef* def = fill(*data);
  tcb.finish_internal_data_builder(data, label, def, 8);
  return label;
}

TAsmLabel* shortstring_block(ttai_typedconstbuilder& tcb, tobjectdef* od, const std::string& s) {
  return internal_block(tcb, od, [&](ttai_typedconstbuilder& b) { return b.emit_shortstring_const(s); });
}

void emit_label_or_nil(ttai_typedconstbuilder& tcb, TAsmLabel* label) {
  if (label)
    tcb.emit_tai(tai_const::create_sym(label), voidpointertype);
  else
    tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
}

void emit_routine(ttai_typedconstbuilder& tcb, tprocdef* pd) {
  tcb.emit_tai(tai_const::createname(pd->mangledname(), AT_FUNCTION, 0), voidcodepointertype);
}

// The routines of the class's own members, in member and definition order.
template <typename F>
void for_own_methods(tobjectdef* od, F&& f) {
  for (tsym* s : items<tsym>(od->symtable->symbols)) {
    auto* ps = dyn_cast<tprocsym>(s);
    if (!ps) continue;
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      auto* pd = ps->procdeflist.at<tprocdef>(i);
      // A symbol's list may include routines that belong to another symbol or type. Without this
      // test they would show up in the tables of this class as well.
      if (pd->procsym == ps && pd->struct_ == od) f(pd);
    }
  }
}

// The message routines of the class, ordered by key; a second routine with
// a key already taken is reported and left out.
template <typename Key, typename Less>
std::vector<tprocdef*> message_routines(tobjectdef* od, tprocoption opt, Key&& key, Less&& less) {
  std::vector<tprocdef*> list;
  for_own_methods(od, [&](tprocdef* pd) {
    if (!pd->routine_options.contains(opt)) return;
    // Finds the first entry whose key is not below the new one, so inserting there keeps the list
    // sorted.
    auto at = std::lower_bound(list.begin(), list.end(), pd,
                               [&](tprocdef* a, tprocdef* b) { return less(key(a), key(b)); });
    // The entry found is not less than pd, so if pd is not less than it either, the keys are
    // equal. With keys 3 and 7 in the list, another 7 stops at the 7 and is a duplicate, while a 5
    // stops there too but is smaller and goes in before it. The routine met first keeps the key.
    if (at != list.end() && !less(key(pd), key(*at))) {
      if (opt == po_message_int)
        messagepos1(pd->fileinfo, parser_e_duplicatemessagelabel, tostr(pd->messageinf_i));
      else
        messagepos1(pd->fileinfo, parser_e_duplicatemessagelabel, pd->messageinf_str.value_or(std::string()));
      return;
    }
    list.insert(at, pd);
  });
  return list;
}

// count (32-bit), then (number, routine) entries of 16 bytes by ascending
// signed number.
TAsmLabel* gen_int_message_table(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  const auto list = message_routines(
      od, po_message_int, [](tprocdef* pd) { return pd->messageinf_i; },
      [](int32_t a, int32_t b) { return a < b; });
  return internal_block(tcb, od, [&](ttai_typedconstbuilder& b) {
    b.begin_anonymous_record("", -1, 8, 0);
    b.emit_ord_const(static_cast<int64_t>(list.size()), s32inttype);
    for (tprocdef* pd : list) {
      b.begin_anonymous_record("$vmt_intern_msgint_table$", -1, 8, 0);
      // Sorting used the signed number, but the field is unsigned: -5 is written as 4294967291 and
      // still stands before 3. A reader has to compare the values as signed.
      b.emit_ord_const(static_cast<uint32_t>(pd->messageinf_i), u32inttype);
      emit_routine(b, pd);
      b.end_anonymous_record();
    }
    return b.end_anonymous_record();
  });
}

// count (32-bit), then (name, routine) entries by ascending name; the names
// are short strings written before the table.
TAsmLabel* gen_str_message_table(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  const auto list = message_routines(
      od, po_message_string, [](tprocdef* pd) { return pd->messageinf_str.value_or(std::string()); },
      [](const std::string& a, const std::string& b) { return comparestr(a, b) < 0; });
  // The name blocks are finished first, so their labels exist by the time the table refers to
  // them. names and list run in parallel by index.
  std::vector<TAsmLabel*> names;
  for (tprocdef* pd : list) names.push_back(shortstring_block(tcb, od, pd->messageinf_str.value_or(std::string())));
  return internal_block(tcb, od, [&](ttai_typedconstbuilder& b) {
    b.begin_anonymous_record("", -1, 8, 0);
    b.emit_ord_const(static_cast<int64_t>(list.size()), s32inttype);
    for (size_t i = 0; i < list.size(); ++i) {
      b.begin_anonymous_record("$vmt_intern_msgstr_entry$", -1, 8, 0);
      b.emit_tai(tai_const::create_sym(names[i]), voidpointertype);
      emit_routine(b, list[i]);
      b.end_anonymous_record();
    }
    return b.end_anonymous_record();
  });
}

// count (32-bit) and, packed behind it, (name, routine) entries of the
// published methods (nil for an abstract one).
TAsmLabel* gen_published_methods_table(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  std::vector<tprocdef*> list;
  for_own_methods(od, [&](tprocdef* pd) {
    if (pd->visibility == vis_published) list.push_back(pd);
  });
  // A null label becomes nil in the class record, so a class without published methods has no
  // table at all, not one with a count of 0.
  if (list.empty()) return nullptr;
  std::vector<TAsmLabel*> names;
  for (tprocdef* pd : list) names.push_back(shortstring_block(tcb, od, pd->procsym->getrealname()));
  return internal_block(tcb, od, [&](ttai_typedconstbuilder& b) {
    // With packing 1 nothing is inserted between the fields. With 8-byte pointers the count lies
    // at 0, the first name at 4, its routine at 12 and the next entry at 20, so the pointers are
    // not aligned.
    b.begin_anonymous_record("", 1, 1, 0);
    b.emit_ord_const(static_cast<int64_t>(list.size()), u32inttype);
    for (size_t i = 0; i < list.size(); ++i) {
      b.begin_anonymous_record("$vmt_intern_tmethodnamerec$", 1, 1, 0);
      b.emit_tai(tai_const::create_sym(names[i]), voidpointertype);
      // An abstract method has no body of its own to point to. The entry itself stays, so the name
      // can still be found.
      if (list[i]->routine_options.contains(po_abstract))
        b.emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
      else
        emit_routine(b, list[i]);
      b.end_anonymous_record();
    }
    return b.end_anonymous_record();
  });
}

// The class table (the classes of the published fields) and the field
// table: count (16-bit), the class table, then per field its offset, the
// 1-based index of its class and its name.
TAsmLabel* gen_field_table(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  std::vector<tfieldvarsym*> fields;
  std::vector<tobjectdef*> classes;
  for (tsym* s : items<tsym>(od->symtable->symbols)) {
    auto* f = dyn_cast<tfieldvarsym>(s);
    if (!f || f->symoptions.contains(sp_static) || f->visibility != vis_published) continue;
    // Published fields are expected to be of object type by the time tables are written; another
    // type here means an earlier check did not do its work.
    if (f->vardef->typ != objectdef) internalerror(200611032);
    fields.push_back(f);
    auto* c = cast<tobjectdef>(f->vardef);
    // A class used by several fields is listed once, in order of first use. Fields of classes A,
    // B, A give the table A, B and the indices 1, 2, 1.
    if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
  }
  if (fields.empty()) return nullptr;
  const int8_t packing = type_information_aligned() ? -1 : 1;
  const int8_t align = packing == 1 ? 1 : 8;
  TAsmLabel* classtab = internal_block(tcb, od, [&](ttai_typedconstbuilder& b) {
    // The subtraction cannot go below zero: there is at least one field at this point, and the
    // first field has put its class into the list.
    b.begin_anonymous_record("$zrk_intern_classtable_" + std::to_string(classes.size() - 1), packing, align, 0);
    b.emit_ord_const(static_cast<int64_t>(classes.size()), u16inttype);
    for (tobjectdef* c : classes) {
      TAsmSymbol* sym = current_asmdata->refasmsymbol(c->vmt_mangledname(), AT_DATA, true);
      if (c->owner && !c->owner->iscurrentunit()) do_add_extern_asmsym(sym->getname(), AB_EXTERNAL, AT_DATA);
      b.emit_tai(tai_const::create_sym(sym), voidpointertype);
    }
    return b.end_anonymous_record();
  });
  return internal_block(tcb, od, [&](ttai_typedconstbuilder& b) {
    b.begin_anonymous_record("", packing, align, 0);
    b.emit_ord_const(static_cast<int64_t>(fields.size()), u16inttype);
    b.emit_tai(tai_const::create_sym(classtab), voidpointertype);
    for (tfieldvarsym* f : fields) {
      const auto index =
          std::find(classes.begin(), classes.end(), cast<tobjectdef>(f->vardef)) - classes.begin();
      const std::string& name = f->getrealname();
      // The length of the name is part of the record's name because the short string makes the
      // layout differ from one length to another.
      b.begin_anonymous_record("$zrk_intern_fieldinfo_" + std::to_string(name.size()), packing, align, 0);
      b.emit_ord_const(f->fieldoffset, sizeuinttype);
      b.emit_ord_const(index + 1, u16inttype);
      b.emit_shortstring_const(name);
      b.end_anonymous_record();
    }
    return b.end_anonymous_record();
  });
}

// The class's full type information and, when its fields need it, its
// initialisation information.
void emit_type_information(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  tcb.emit_tai(tai_const::create_sym(rttiwriter->ref_rtti(od, fullrtti, false, "")), voidpointertype);
  if (od->members_need_inittable())
    tcb.emit_tai(tai_const::create_sym(rttiwriter->ref_rtti(od, initrtti, false, "")), voidpointertype);
  else
    tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
}

TAsmLabel* intf_write_table(ttai_typedconstbuilder& tcb, tobjectdef* od);

tclasstables gen_class_tables(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  tclasstables t;
  t.name = shortstring_block(tcb, od, od->rttiname());
  if (od->implements_any_interfaces() && od->implemented_interfaces) t.intf = intf_write_table(tcb, od);
  t.methods = gen_published_methods_table(tcb, od);
  t.fields = gen_field_table(tcb, od);
  // The option decides and not the number of handlers, so a class that has it without own message
  // routines gets a table with a count of 0.
  if (od->object_options.contains(oo_has_msgstr)) t.msgstr = gen_str_message_table(tcb, od);
  if (od->object_options.contains(oo_has_msgint)) t.msgint = gen_int_message_table(tcb, od);
  return t;
}

// The interface with its distinct copies (type X = type I) followed to
// the type they copy.
tobjectdef* unique_interface(tobjectdef* d) {
  while (d->is_unique_objpasdef() && d->parent) d = d->parent;
  return d;
}

// The wrapper that turns the interface pointer into the instance and
// continues in the routine that implements slot index of the interface.
std::string wrapper_name(tobjectdef* od, const TImplementedInterface* ii, int32_t index, tprocdef* pd) {
  // intf_create_vtbl refers to a wrapper by this name and write_intf_wrappers defines it. Both
  // must pass the same interface, index and routine, or the method table points to a symbol that
  // nobody defines. The index keeps two slots apart that the same routine implements.
  std::string suffix = od->upper_name + "_$_" + unique_interface(ii->intf_def)->upper_name + "_$_" +
                       std::to_string(index) + "_$_" + pd->mangledname();
  if (suffix.size() > 100) {
    // The checksum covers the part that is cut off and has to be taken before the cut. A suffix of
    // 130 characters becomes its first 100, then $CRC and eight hex digits from the last 30, 112
    // characters in all. Long names that differ just at the end thus still get different symbols
    // in practice.
    const uint32_t crc = updatecrc32(0, std::string_view(suffix).substr(100));
    suffix = suffix.substr(0, 100) + "$CRC" + hexstr(crc, 8);
  }
  return make_mangledname("WRPR", od->owner, suffix);
}

// The module that declares the interface defines symbols under these names, and others refer to
// them through the same functions, so both sides have to build them alike.
std::string iid_name(tobjectdef* intf) { return make_mangledname("IID", intf->owner, intf->upper_name); }
std::string iidstr_name(tobjectdef* intf) { return make_mangledname("IIDSTR", intf->owner, intf->upper_name); }

// The method table of one implemented interface: its wrappers in slot
// order (one zero entry for an interface without methods).
TAsmLabel* intf_create_vtbl(ttai_typedconstbuilder& tcb, tobjectdef* od, TImplementedInterface* ii) {
  std::unique_ptr<ttai_typedconstbuilder> data;
  TAsmLabel* label = nullptr;
  tcb.start_internal_data_builder(&current_asmdata->list(al_const), sec_rodata, od->vmt_mangledname(), data,
                                  label);
  data->begin_anonymous_record("", 0, 8, 0);
  // Without methods the routine list may not exist at all, which counts as zero.
  const int32_t count = ii->impl_procs ? ii->impl_procs->count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto* pd = ii->impl_procs->at<tprocdef>(i);
    data->emit_tai(tai_const::createname(wrapper_name(od, ii, i, pd), AT_FUNCTION, 0), voidcodepointertype);
  }
  if (count == 0) data->emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
  trecorddef* rec = data->end_anonymous_record();
  tcb.finish_internal_data_builder(data, label, rec, 8);
  return label;
}

// The getter routine of an interface delegated to a property.
tprocdef* implements_getter_def(const TImplementedInterface* ii) {
  auto* ps = dyn_cast_or_null<tpropertysym>(ii->implements_getter);
  // The property must be read through a routine. A property without one, or with something else in
  // its place, ends in an internal error, so callers may use the result without a test.
  tdef* d = ps ? ps->propaccesslist[palt_read]->procdef : nullptr;
  if (!d || d->typ != procdef) internalerror(2026122920);
  return cast<tprocdef>(d);
}

// One entry of the interface table: the identifier's cell (COM only), the
// method table, the offset of the table pointer in the instance, the
// identifier string's cell and the kind of implementation.
void intf_gen_intf_ref(ttai_typedconstbuilder& tcb, tobjectdef* od, TImplementedInterface* ii, TAsmLabel* vtbl) {
  tobjectdef* intf = ii->intf_def;
  const bool other_unit = intf->owner && !intf->owner->iscurrentunit();
  if (is_interfacecom(intf) && intf->iid_guid) {
    TAsmSymbol* sym = current_asmdata->refasmsymbol(iid_name(intf), AT_DATA, true);
    if (other_unit) do_add_extern_asmsym(sym->getname(), AB_EXTERNAL, AT_DATA);
    tcb.emit_tai(tai_const::create_sym(sym), voidpointertype);
  } else {
    tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
  }
  // A delegated interface has no method table of its own.
  if (vtbl)
    tcb.emit_tai(tai_const::create_sym(vtbl), voidpointertype);
  else
    tcb.emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
  // What the third field holds depends on the kind: an offset in the instance, the offset of the
  // getter's slot in the class record, or the address of the getter. The kind written at the end
  // of the entry tells a reader which of them it is.
  switch (ii->entry_kind) {
    case et_standard:
    case et_fieldvalue:
    case et_fieldvalueclass: tcb.emit_ord_const(ii->getioffset(), s64inttype); break;
    case et_virtualmethodresult:
    case et_virtualmethodclass: {
      // The getter's slot in the class record.
      tprocdef* getter = implements_getter_def(ii);
      // The run time calls the getter through the slot.
      cast<tobjectdef>(getter->struct_)->register_vmt_call(getter->extnumber);
      tcb.emit_ord_const(cast<tobjectdef>(getter->struct_)->vmtmethodoffset(getter->extnumber), s64inttype);
      break;
    }
    case et_staticmethodresult:
    case et_staticmethodclass: {
      tprocdef* getter = implements_getter_def(ii);
      // A getter from another module is recorded as imported, as its address is used directly
      // here.
      if (getter->owner && !getter->owner->iscurrentunit() && getter->procsym)
        current_module->addimportedsym(getter->procsym);
      tcb.emit_tai(tai_const::createname(getter->mangledname(), AT_FUNCTION, 0), voidcodepointertype);
      break;
    }
    default: internalerror(2026122966);
  }
  TAsmSymbol* str = current_asmdata->refasmsymbol(iidstr_name(intf), AT_DATA, true);
  if (other_unit) do_add_extern_asmsym(str->getname(), AB_EXTERNAL, AT_DATA);
  tcb.emit_tai(tai_const::create_sym(str), voidpointertype);
  tcb.emit_ord_const(ii->entry_kind, s64inttype);
  (void)od;
}

// The interface table: the count and one entry per implemented interface.
TAsmLabel* intf_write_table(ttai_typedconstbuilder& tcb, tobjectdef* od) {
  TJXObjectList& list = *od->implemented_interfaces;
  std::vector<TAsmLabel*> labels(static_cast<size_t>(list.count()), nullptr);
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* ii = list.at<TImplementedInterface>(i);
    // Writes a table for interfaces that own one. Delegated interfaces keep a null label and end
    // up with nil in their entry.
    if ((ii->vtbl_share == ii || !ii->vtbl_share) && ii->entry_kind == et_standard)
      labels[static_cast<size_t>(i)] = intf_create_vtbl(tcb, od, ii);
  }
  // A separate pass, because the interface whose table is shared can stand later in the list, and
  // its label would not exist yet. Delegated interfaces are left out again.
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* ii = list.at<TImplementedInterface>(i);
    if (!labels[static_cast<size_t>(i)] && ii->entry_kind == et_standard)
      labels[static_cast<size_t>(i)] = labels[static_cast<size_t>(list.indexof(ii->vtbl_share))];
  }
  std::unique_ptr<ttai_typedconstbuilder> data;
  TAsmLabel* label = nullptr;
  tcb.start_internal_data_builder(&current_asmdata->list(al_const), sec_rodata, od->vmt_mangledname(), data,
                                  label);
  data->begin_anonymous_record("", 0, 8, 0);
  data->emit_ord_const(list.count(), u64inttype);
  for (int32_t i = 0; i < list.count(); ++i)
    intf_gen_intf_ref(*data, od, list.at<TImplementedInterface>(i), labels[static_cast<size_t>(i)]);
  trecorddef* rec = data->end_anonymous_record();
  tcb.finish_internal_data_builder(data, label, rec, 8);
  return label;
}

// The wrappers of the class's own method tables.
void write_intf_wrappers(tobjectdef* od) {
  if (!od->implemented_interfaces || od->implemented_interfaces->count() == 0) return;
  // A code generator that is already active is used and left alone; just one created here is
  // destroyed at the end.
  const bool own_codegen = !hlcg;
  if (own_codegen) create_hlcodegen();
  const tfileposinfo saved = current_filepos;
  for (int32_t k = 0; k < od->implemented_interfaces->count(); ++k) {
    auto* ii = od->implemented_interfaces->at<TImplementedInterface>(k);
    // An interface that shares a table has no wrappers of its own: its entry points to the owner's
    // table, whose wrappers use the owner's offset. Delegated interfaces add no routines in
    // intf_get_procdefs.
    if ((ii->vtbl_share && ii->vtbl_share != ii) || !ii->impl_procs) continue;
    for (int32_t i = 0; i < ii->impl_procs->count(); ++i) {
      auto* pd = ii->impl_procs->at<tprocdef>(i);
      // Registers the slot as called. No source line shows this use, and a slot that nothing seems
      // to call may be given the error routine when whole-program information is applied.
      if (pd->routine_options.contains(po_virtual) && is_class(pd->struct_))
        cast<tobjectdef>(pd->struct_)->register_vmt_call(pd->extnumber);
      if (pd->owner && pd->owner->iscurrentunit()) current_filepos = pd->fileinfo;
      const std::string name = wrapper_name(od, ii, i, pd);
      // A fresh list per wrapper, with a code section named after it, which is appended to the
      // module's procedures once the code is complete.
      TAsmList list;
      new_section(list, sec_code, lower(name), static_cast<uint8_t>(target_info.alignment.proc_align),
                  secorder_default);
      list.concat(new tai_function_name(name));
      hlcg->init_register_allocators();
      // The offset is the distance from the instance to the interface pointer. With an offset of
      // 24 the instance starts 24 bytes before the pointer the caller passes.
      hlcg->g_intf_wrapper(list, pd, name, ii->getioffset());
      hlcg->done_register_allocators();
      current_asmdata->list(al_procedures).concatlist(list);
    }
  }
  current_filepos = saved;
  if (own_codegen) destroy_hlcodegen();
}

// The identifier of an interface (COM, with a GUID) and its text.
void writeinterfaceids(tobjectdef* intf) {
  // The same condition as in intf_gen_intf_ref, which writes nil when it does not hold. If the two
  // drift apart, an interface table refers to an identifier that is not defined.
  if (intf->iid_guid && is_interfacecom(intf)) {
    auto tcb = CTAI_TYPEDCONSTBUILDER(vmt_options);
    tcb->emit_guid_const(*intf->iid_guid);
    const std::string name = iid_name(intf);
    tdef* guiddef = voidpointertype;
    if (rec_tguid) guiddef = rec_tguid;
    TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA, guiddef);
    current_module->add_public_asmsym(name, AB_GLOBAL, AT_DATA);
    current_asmdata->list(al_globals).concatlist(tcb->get_final_asmlist(sym, guiddef, sec_rodata, name, 8));
  }
  // Written for each interface, even one without an identifier text, because every entry of an
  // interface table refers to this symbol.
  auto tcb = CTAI_TYPEDCONSTBUILDER(vmt_options);
  tdef* strdef = tcb->emit_shortstring_const(intf->iid_str ? *intf->iid_str : std::string());
  const std::string name = iidstr_name(intf);
  TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA, strdef);
  current_module->add_public_asmsym(name, AB_GLOBAL, AT_DATA);
  current_asmdata->list(al_globals).concatlist(tcb->get_final_asmlist(sym, strdef, sec_rodata, name, 8));
}

// The record type made with the slots when the type was declared; a
// distinct copy (type T = type S) has the slots of its source.
trecorddef* vmt_record_type(tobjectdef* od) {
  // Must be the name that create_vmt_def used. The type is searched in the module being compiled,
  // where the slot step placed it.
  ttypesym* ts = try_search_current_module_type(std::string(internaltypeprefixname[itp_vmtdef]) + od->mangledparaname());
  if (ts) {
    if (auto* rec = dyn_cast<trecorddef>(ts->typedef_)) return rec;
  } else if (od->defoptions.contains(df_copied_def)) {
    if (auto* source = dyn_cast_or_null<tobjectdef>(od->source_def)) return source->vmt_def();
  }
  internalerror(2015071403);
}

void writevmt(tobjectdef* od) {
  auto tcb = CTAI_TYPEDCONSTBUILDER(vmt_options);
  tclasstables tables;
  // The side tables are complete before the record is opened, so the record just stores their
  // labels. For a plain object the labels stay null and are not used.
  if (od->objecttype == odt_class) tables = gen_class_tables(*tcb, od);
  trecorddef* rec = vmt_record_type(od);
  // From here to the matching end, the values must follow the fields of rec one by one, in the
  // order in which create_vmt_def added them.
  tcb->maybe_begin_aggregate(rec);
  const int64_t size = od->symtable->data_size;
  tcb->emit_ord_const(size, s64inttype);
  // A second copy of the size with the sign turned, so an instance of 32 bytes gives 32 and -32.
  tcb->emit_ord_const(-size, s64inttype);
  emit_parent(*tcb, od);
  if (od->objecttype == odt_class) {
    emit_label_or_nil(*tcb, tables.name);
    emit_label_or_nil(*tcb, tables.msgint);
    emit_label_or_nil(*tcb, tables.methods);
    emit_label_or_nil(*tcb, tables.fields);
    emit_type_information(*tcb, od);
    // The auto table.
    tcb->emit_tai(tai_const::create_nil_dataptr(), voidpointertype);
    // The interface table (with a count of 0 when only ancestors
    // implement interfaces).
    emit_label_or_nil(*tcb, tables.intf);
    emit_label_or_nil(*tcb, tables.msgstr);
  }
  for (size_t i = 0; i < od->vmt_entries.size(); ++i) {
    tprocdef* pd = od->vmt_entries[i].procdef;
    // Last check of the slot step's work: each slot has a virtual routine, and that routine's
    // number is the slot's index. A calling site uses the number, so a mismatch would call another
    // method.
    if (!pd || !pd->routine_options.contains(po_virtual)) internalerror(200611082);
    if (pd->extnumber != i) internalerror(200611083);
    tcb->emit_tai(tai_const::createname(slot_routine_name(od, pd), AT_FUNCTION, 0), voidcodepointertype);
  }
  tcb->emit_tai(tai_const::create_nil_codeptr(), voidcodepointertype);
  tcb->maybe_end_aggregate(rec);
  const std::string name = od->vmt_mangledname();
  // Global, because records of descendants and field tables in other modules refer to it by name.
  TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA, rec);
  current_module->add_public_asmsym(name, AB_GLOBAL, AT_DATA);
  current_asmdata->list(al_globals).concatlist(tcb->get_final_asmlist(sym, rec, sec_rodata, name, 8));
}

}  // namespace

// Visits the definitions of one table and goes into the tables of records and objects, so types
// nested in them are written too. A null table, or no current assembler data, means there is
// nothing to do.
void write_vmts(TSymtable* st) {
  if (!st || !current_asmdata) return;
  for (tdef* def : items<tdef>(st->defs)) {
    // Generics and the definitions of their constraints have no code.
    if (def->defoptions.contains(df_generic) || def->defoptions.contains(df_genconstraint)) continue;
    if (auto* rd = dyn_cast<trecorddef>(def)) {
      write_vmts(rd->symtable.get());
      continue;
    }
    auto* od = dyn_cast<tobjectdef>(def);
    if (!od) continue;
    // A forward declaration is not complete yet, and a distinct copy of an interface or class gets
    // no record or identifiers of its own.
    if (od->object_options.contains(oo_is_forward) || od->is_unique_objpasdef()) continue;
    write_vmts(od->symtable.get());
    if (is_interface(od)) writeinterfaceids(od);
    // An object type without virtual methods has no class record unless the option was set on it.
    // Interface wrappers follow separately and are made for classes alone.
    if (od->object_options.contains(oo_has_vmt) && is_class_or_object(od)) writevmt(od);
    if (is_class(od)) write_intf_wrappers(od);
  }
}

}  // namespace zrk
