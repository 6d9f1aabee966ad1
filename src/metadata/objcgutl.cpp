/*
 * Writes the Objective-C metadata of a module: pooled strings, reference slots, and the records
 * for classes, categories and the protocols they adopt. maybegenerateobjectivecimageinfo drives
 * it: a writer walks the global and then the local symbol table and records each class and
 * category it emits, and the closing step turns those records into the lists the run time scans.
 * Each record first creates what it points to (strings, method lists, protocol lists) and then
 * refers to it by symbol, with nil for an absent part. The constant pools of current_asmdata are
 * shared state that keeps a string, slot or protocol from being written twice.
 */
#include "metadata/objcgutl.h"

#include <memory>

#include <vector>
#include "asmlist/aasmcnst.h"
#include "asmlist/aasmtai.h"
#include "core/cclasses.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "modules/export.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/objcdef.h"
#include "typerules/psystem.h"

namespace zrk {

// Returns the label of the pooled string, writing the string on the first request only. The key is
// the pool plus the bytes, so equal text in two different pools gives two strings. The section of
// the first request decides where the string lives.
TAsmLabel* objcpoolstring(const char* name, int32_t len, tconstpooltype pool, tasmsectiontype section,
                          tdef*& def) {
  THashSet* set = current_asmdata->getconstpools(pool);
  bool found = false;
  THashSetItem* entry = set->findoradd(name, len, found);
  // One element more than the length, for the closing zero: "load" has length 4 and type array of
  // 5. It is set before the early return so that a caller who hits an existing entry still gets a
  // type.
  def = tarraydef::getreusable(cansichartype, len + 1);
  if (entry->data) return static_cast<TAsmLabel*>(entry->data);
  TAsmLabel* lab = nullptr;
  current_asmdata->getglobaldatalabel(lab);
  entry->data = lab;
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  def = tcb->emit_pchar_const(name, len, false);
  // Alignment 1, since these are plain characters; the pointer slots and records below use 8.
  current_asmdata->list(al_objc_pools)
      .concatlist(tcb->get_final_asmlist(lab, def, section, lab->getname(), 1));
  return lab;
}

TAsmLabel* objcpoolstring(const std::string& name, tconstpooltype pool, tasmsectiontype section, tdef*& def) {
  return objcpoolstring(name.data(), static_cast<int32_t>(name.size()), pool, section, def);
}

// Gives a reference entry its slot: a pointer-sized variable holding the address of the string.
// The entry's key is the string itself, and its data becomes the label of the slot, not of the
// string. An entry that already has data is left alone, so calling this twice is harmless.
void objcfinishstringrefpoolentry(THashSetItem* entry, tconstpooltype stringpool, tasmsectiontype refsection,
                                  tasmsectiontype stringsection) {
  if (entry->data) return;
  tdef* strdef = nullptr;
  TAsmLabel* str = objcpoolstring(static_cast<const char*>(entry->key), entry->keylength, stringpool,
                                  stringsection, strdef);
  TAsmLabel* slot = nullptr;
  current_asmdata->getglobaldatalabel(slot);
  entry->data = slot;
  // tco_no_dead_strip keeps the slot even when the linker sees no reference to it.
  std::unique_ptr<ttai_typedconstbuilder> tcb =
      CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section, tco_no_dead_strip});
  // The slot is a pointer to the string.
  tcb->emit_tai(tai_const::create_sym(str), voidpointertype);
  current_asmdata->list(al_objc_pools)
      .concatlist(tcb->get_final_asmlist(slot, voidpointertype, refsection, slot->getname(), 8));
}

// Same scheme for classes: the slot holds the address of the class record. The record is only
// referenced by symbol, so the class may be defined in another module.
void objcfinishclassrefnfpoolentry(THashSetItem* entry, tobjectdef* def) {
  if (entry->data) return;
  TAsmLabel* slot = nullptr;
  current_asmdata->getglobaldatalabel(slot);
  entry->data = slot;
  TAsmSymbol* cls = current_asmdata->refasmsymbol(def->rtti_mangledname(objcclassrtti), AT_DATA, false);
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  tcb->emit_tai(tai_const::create_sym(cls), voidpointertype);
  current_asmdata->list(al_objc_pools)
      .concatlist(tcb->get_final_asmlist(slot, voidpointertype, sec_objc_cls_refs, slot->getname(), 8));
}

// Returns the slot through which code reaches a class. The pool is keyed by the external name, or
// the declared name if there is none, so two definitions with the same name share one slot; the
// first one supplies the symbol.
TAsmLabel* objcclassrefslot(tobjectdef* def) {
  const std::string name = def->external_name.value_or(def->declared_name);
  bool found = false;
  THashSetItem* entry = current_asmdata->getconstpools(sp_objcclassnamerefs)
                            ->findoradd(name.data(), static_cast<int32_t>(name.size()), found);
  objcfinishclassrefnfpoolentry(entry, def);
  return static_cast<TAsmLabel*>(entry->data);
}

namespace {

using topts = ttcasmlistoptions;

// The size of a record type of the run-time unit OBJC (fatal 06050 when it
// is missing).
tdef* objc_runtime_type(const char* name) {
  ttypesym* ts = search_named_unit_globaltype("OBJC", name, true);
  return ts ? ts->typedef_ : nullptr;
}
// Yields 0 when the type is missing. The lookup has reported the error by then, so the value only
// lets the writer carry on.
int64_t objc_runtime_size(const char* name) {
  tdef* d = objc_runtime_type(name);
  return d ? d->size() : 0;
}

std::string objc_ext(tobjectdef* d) { return d->external_name.value_or(d->declared_name); }

// Opens a record whose type name is the prefix plus the suffix. Variable-length lists pass their
// element count as suffix, because a list of 2 and a list of 3 have different layouts and must not
// share a type name.
trecorddef* begin_objc_record(ttai_typedconstbuilder& tcb, tinternaltypeprefix prefix,
                              const std::string& suffix) {
  return tcb.begin_anonymous_record(std::string(internaltypeprefixname[prefix]) + suffix, -1, 1,
                                    static_cast<int8_t>(target_info.alignment.record_min));
}

void emit_addr(ttai_typedconstbuilder& tcb, TAsmSymbol* sym, tdef* def) {
  tcb.emit_tai(tai_const::create_sym(sym), def);
}

void emit_nil(ttai_typedconstbuilder& tcb, tdef* def) { tcb.emit_tai(tai_const::create_sym(nullptr), def); }

TAsmLabel* pooled(const std::string& s, tconstpooltype pool, tasmsectiontype section) {
  tdef* def = nullptr;
  return objcpoolstring(s, pool, section, def);
}

// The type encoding of a method, cut to 255 characters. The cut comes before pooling, so two
// encodings that agree in their first 255 characters share one string.
TAsmLabel* pooled_encoding(tprocdef* pd) {
  std::string enc = objcencodemethod(pd);
  if (enc.size() > 255) enc.resize(255);
  return pooled(enc, sp_objcvartypes, sec_objc_meth_var_types);
}

// The selector: the explicit message string if the method has one, otherwise the name in its
// declared spelling. Selectors are case-sensitive, so an upper-cased symbol name would not do.
std::string message_name(tprocdef* pd) { return pd->messageinf_str.value_or(pd->procsym->getrealname()); }

// The methods a class, category or protocol declares itself, in
// declaration order.  The run time finds methods by selector, so these are
// the entries of its method lists; inherited ones are the parent's.
std::vector<tprocdef*> objc_methods(tobjectdef* d) {
  std::vector<tprocdef*> r;
  for (int32_t i = 0; i < d->symtable->defs.count(); ++i)
    if (auto* pd = dyn_cast<tprocdef>(d->symtable->defs.at<tdef>(i)))
      if (pd->routine_options.contains(po_objc)) r.push_back(pd);
  return r;
}

bool is_class_method(tprocdef* pd) { return pd->routine_options.contains(po_class); }

// Closes the builder and adds its output to the list under the given symbol. The builder's content
// must be complete by now.
void append(TAsmList& list, ttai_typedconstbuilder& tcb, TAsmSymbol* sym, tdef* def, tasmsectiontype section,
            const std::string& secname) {
  list.concatlist(tcb.get_final_asmlist(sym, def, section, secname, 8));
}

}  // namespace

// Writes the instance methods or the class methods of a class or category, never both in one list.
// sym stays null when there are none, and the caller then writes nil in place of the address.
void tobjcrttiwriter::gen_objc_methods(TAsmList& list, tobjectdef* d, TAsmSymbol*& sym, bool classmethods,
                                       bool iscategory) {
  sym = nullptr;
  struct entry {
    tprocdef* pd;
    TAsmLabel* name;
    TAsmLabel* types;
  };
  // The methods are gathered before anything is written, because the count goes into both the
  // record's type name and its header, ahead of the entries.
  std::vector<entry> taken;
  for (tprocdef* pd : objc_methods(d)) {
    if (is_class_method(pd) != classmethods) continue;
    TAsmLabel* n = pooled(message_name(pd), sp_objcvarnames, sec_objc_meth_var_names);
    taken.push_back({pd, n, pooled_encoding(pd)});
  }
  if (taken.empty()) return;
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_no_dead_strip});
  begin_objc_record(*tcb, itp_objc_method_list, std::to_string(taken.size()));
  // The header is the size of one entry followed by the number of entries, which lets the run time
  // step through the list.
  tcb->emit_ord_const(objc_runtime_size("OBJC_METHOD"), u32inttype);
  tcb->emit_ord_const(static_cast<int64_t>(taken.size()), u32inttype);
  for (const entry& e : taken) {
    emit_addr(*tcb, e.name, charpointertype);
    emit_addr(*tcb, e.types, charpointertype);
    // An entry is selector, encoding and code address, in that order. The address goes through the
    // builder's queue as a procedure reference, unlike the two label addresses before it.
    tcb->queue_init(voidcodepointertype);
    tcb->queue_emit_proc(e.pd);
  }
  trecorddef* rec = tcb->end_anonymous_record();
  const std::string kind = classmethods ? "CLASS" : "INSTANCE";
  std::string name;
  // A category's list name also carries the class it extends, since categories of different
  // classes may have the same name. Category Extra on NSObject gives
  // l_OBJC_$_CATEGORY_INSTANCE_METHODS_Extra_$_NSObject.
  if (iscategory)
    name = "l_OBJC_$_CATEGORY_" + kind + "_METHODS_" + objc_ext(d) + "_$_" + objc_ext(d->parent);
  else
    name = "l_OBJC_$_" + kind + "_METHODS_" + objc_ext(d);
  sym = current_asmdata->defineasmsymbol(name, AB_LOCAL, AT_DATA, rec);
  tasmsectiontype sec;
  const char* secname;
  if (iscategory) {
    sec = classmethods ? sec_objc_cat_cls_meth : sec_objc_cat_inst_meth;
    secname = classmethods ? "_OBJC_CAT_CLS_METH" : "_OBJC_CAT_INST_METH";
  } else {
    sec = classmethods ? sec_objc_cls_meth : sec_objc_inst_meth;
    secname = classmethods ? "_OBJC_CLS_METH" : "_OBJC_INST_METH";
  }
  append(list, *tcb, sym, rec, sec, secname);
}

// Writes a method list for a protocol. It has the layout of gen_objc_methods, but is reached by a
// label instead of a named symbol. An empty list writes nothing and leaves the label null.
void tobjcrttiwriter::gen_objc_cat_methods(TAsmList& list, const std::vector<tprocdef*>& procs,
                                           tasmsectiontype section, const std::string& secname,
                                           TAsmLabel*& label) {
  label = nullptr;
  if (procs.empty()) return;
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  current_asmdata->getlabel(label, alt_data);
  begin_objc_record(*tcb, itp_objc_cat_methods, std::to_string(procs.size()));
  tcb->emit_ord_const(objc_runtime_size("OBJC_METHOD"), u32inttype);
  tcb->emit_ord_const(static_cast<int64_t>(procs.size()), u32inttype);
  for (tprocdef* pd : procs) {
    emit_addr(*tcb, pooled(message_name(pd), sp_objcvarnames, sec_objc_meth_var_names), charpointertype);
    emit_addr(*tcb, pooled_encoding(pd), charpointertype);
    // A protocol only declares its methods, so the code address is zero. The field must still be
    // there to keep the entry size announced in the header.
    tcb->emit_ord_const(0, codeptruinttype);
  }
  trecorddef* rec = tcb->end_anonymous_record();
  append(list, *tcb, label, rec, section, secname);
}

void tobjcrttiwriter::gen_objc_protocol_elements(TAsmList& list, tobjectdef* p, TAsmLabel*& reqinst,
                                                 TAsmLabel*& optinst, TAsmLabel*& reqcls,
                                                 TAsmLabel*& optcls) {
  // Index 2 is added for class methods and 1 for optional ones: a required instance method goes to
  // list 0, an optional class method to 2 + 1 = 3.
  std::vector<tprocdef*> lists[4];
  for (tprocdef* pd : objc_methods(p))
    lists[(is_class_method(pd) ? 2 : 0) + (pd->routine_options.contains(po_optional) ? 1 : 0)].push_back(pd);
  gen_objc_cat_methods(list, lists[0], sec_objc_cat_inst_meth, "_OBJC_CAT_INST_METH", reqinst);
  gen_objc_cat_methods(list, lists[1], sec_objc_cat_inst_meth, "_OBJC_CAT_INST_METH", optinst);
  gen_objc_cat_methods(list, lists[2], sec_objc_cat_cls_meth, "_OBJC_CAT_CLS_METH", reqcls);
  gen_objc_cat_methods(list, lists[3], sec_objc_cat_cls_meth, "_OBJC_CAT_CLS_METH", optcls);
}

// Writes the list of adopted protocols and, on first use, the protocols themselves. For a protocol
// that inherits from others this recurses through gen_objc_protocol, which asks for the list of
// its own parents. No protocols means a null label.
void tobjcrttiwriter::gen_objc_protocol_list(TAsmList& list, TJXObjectList* intfs, TAsmLabel*& label) {
  label = nullptr;
  if (!intfs || intfs->count() == 0) return;
  // The pool maps a protocol's external name to the symbol of its record, so a protocol adopted by
  // several classes of the module is written once.
  THashSet* pool = current_asmdata->getconstpools(sp_objcprotocolrefs);
  std::vector<THashSetItem*> entries;
  for (int32_t i = 0; i < intfs->count(); ++i) {
    tobjectdef* p = intfs->at<TImplementedInterface>(i)->intf_def;
    const std::string ext = objc_ext(p);
    bool found = false;
    THashSetItem* entry = pool->findoradd(ext.data(), static_cast<int32_t>(ext.size()), found);
    if (!entry->data) {
      TAsmSymbol* sym = nullptr;
      gen_objc_protocol(list, p, sym);
      // The walk may have grown the pool: look the entry up again.
      entry = pool->findoradd(ext.data(), static_cast<int32_t>(ext.size()), found);
      // A symbol stored during the nested walk takes precedence over the one returned here.
      if (!entry->data) entry->data = sym;
    }
    entries.push_back(entry);
  }
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  begin_objc_record(*tcb, itp_objc_proto_list, std::to_string(entries.size()));
  current_asmdata->getlabel(label, alt_data);
  // The count is pointer-sized here, unlike the 32-bit counts in the method lists.
  tcb->emit_ord_const(static_cast<int64_t>(entries.size()), ptruinttype);
  for (THashSetItem* entry : entries) {
    // An entry has no symbol if gen_objc_protocol gave up because the run-time record type was
    // missing.
    if (!entry->data) internalerror(2009091602);
    emit_addr(*tcb, static_cast<TAsmSymbol*>(entry->data), voidpointertype);
  }
  trecorddef* rec = tcb->end_anonymous_record();
  append(list, *tcb, label, rec, sec_objc_cat_cls_meth, "_OBJC_PROTOCOLLIST");
}

// Writes the records of the classes and categories defined directly in the table. A null table is
// accepted and skipped. The definitions are also kept in classdefs and catdefs, which
// gen_objc_info_sections needs later.
void tobjcrttiwriter::gen_objc_rtti_sections(TAsmList& list, TSymtable* st) {
  if (!st) return;
  for (int32_t i = 0; i < st->defs.count(); ++i) {
    auto* od = dyn_cast<tobjectdef>(st->defs.at<tdef>(i));
    if (!od || !is_objc_class_or_protocol(od)) continue;
    // Every field and method type needs an encoding (04092 for each that
    // has none).
    if (!od->check_objc_types()) continue;
    // External classes have their records elsewhere. A protocol is written only when something
    // adopts it, through gen_objc_protocol_list.
    if (!is_objcclass(od) || od->object_options.contains(oo_is_external)) continue;
    TAsmSymbol* sym = nullptr;
    tdef* def = nullptr;
    if (is_objccategory(od)) {
      gen_objc_category_sections(list, od, sym, def);
      catdefs.push_back(od);
    } else {
      gen_objc_classes_sections(list, od, sym, def);
      classdefs.push_back(od);
    }
  }
}

namespace {

// The records of the non-fragile (Objective-C 2) run time.
class tobjcrttiwriter_nonfragile final : public tobjcrttiwriter {
 public:
  tobjcrttiwriter_nonfragile() : tobjcrttiwriter(1) {}

  // Writes a protocol record and a pointer to it in the protocol list section. Parent protocols
  // and method lists go out first, since the record holds their addresses. Without the
  // OBJC_PROTOCOL type it returns with sym still null.
  void gen_objc_protocol(TAsmList& list, tobjectdef* p, TAsmSymbol*& sym) override {
    TAsmLabel* protos = nullptr;
    gen_objc_protocol_list(list, p->implemented_interfaces.get(), protos);
    TAsmLabel *reqinst = nullptr, *optinst = nullptr, *reqcls = nullptr, *optcls = nullptr;
    gen_objc_protocol_elements(list, p, reqinst, optinst, reqcls, optcls);
    tdef* rec = objc_runtime_type("OBJC_PROTOCOL");
    if (!rec) return;
    TAsmLabel* name = pooled(objc_ext(p), sp_objcclassnames, sec_objc_class_names);
    sym =
        current_asmdata->defineasmsymbol(p->rtti_mangledname(objcclassrtti), AB_PRIVATE_EXTERN, AT_DATA, rec);
    // Each module that adopts the protocol writes its own copy under the same name. Weak linkage
    // in a coalesced section lets the linker keep one instead of reporting duplicates.
    std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_weak});
    tcb->maybe_begin_aggregate(rec);
    emit_nil(*tcb, objc_idtype);
    emit_addr(*tcb, name, charpointertype);
    // The record wants both required lists before the optional ones, which is not the order in
    // which gen_objc_protocol_elements returns them.
    for (TAsmSymbol* s : {static_cast<TAsmSymbol*>(protos), static_cast<TAsmSymbol*>(reqinst),
                          static_cast<TAsmSymbol*>(reqcls), static_cast<TAsmSymbol*>(optinst),
                          static_cast<TAsmSymbol*>(optcls)})
      emit_nil_or(*tcb, s);
    emit_nil(*tcb, voidpointertype);
    tcb->emit_ord_const(rec->size(), u32inttype);
    tcb->emit_ord_const(0, u32inttype);
    tcb->maybe_end_aggregate(rec);
    append(list, *tcb, sym, rec, sec_data_coalesced, "_OBJC_PROTOCOL");

    tdef* ptr = tpointerdef::getreusable(rec);
    TAsmSymbol* lab =
        current_asmdata->defineasmsymbol(p->rtti_mangledname(objcmetartti), AB_PRIVATE_EXTERN, AT_DATA, ptr);
    // Nothing refers to this pointer by name; the run time finds it by scanning the section, so it
    // must survive dead stripping. It is weak for the same reason as the record.
    std::unique_ptr<ttai_typedconstbuilder> ltcb =
        CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_no_dead_strip, tco_weak});
    emit_addr(*ltcb, sym, ptr);
    append(list, *ltcb, lab, ptr, sec_objc_protolist, "_OBJC_PROTOLIST");
  }

  // Writes a category record: name, extended class, instance methods, class methods, protocols,
  // and a last pointer that is nil. The parent of a category is the class it extends, which is
  // only referenced and may live in another module.
  void gen_objc_category_sections(TAsmList& list, tobjectdef* c, TAsmSymbol*& sym, tdef*& def) override {
    TAsmLabel* name = pooled(objc_ext(c), sp_objcclassnames, sec_objc_class_names);
    TAsmSymbol* cls =
        current_asmdata->refasmsymbol(c->parent->rtti_mangledname(objcclassrtti), AT_DATA, false);
    TAsmSymbol *inst = nullptr, *clsm = nullptr;
    gen_objc_methods(list, c, inst, false, true);
    gen_objc_methods(list, c, clsm, true, true);
    TAsmLabel* protos = nullptr;
    gen_objc_protocol_list(list, c->implemented_interfaces.get(), protos);
    std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section});
    begin_objc_record(*tcb, itp_objc_nf_category, "");
    emit_addr(*tcb, name, voidpointertype);
    emit_addr(*tcb, cls, voidpointertype);
    emit_nil_or(*tcb, inst);
    emit_nil_or(*tcb, clsm);
    emit_nil_or(*tcb, protos);
    emit_nil(*tcb, voidpointertype);
    trecorddef* rec = tcb->end_anonymous_record();
    sym = current_asmdata->defineasmsymbol(c->rtti_mangledname(objcclassrtti), AB_LOCAL, AT_DATA, rec);
    append(list, *tcb, sym, rec, sec_objc_const, "_OBJC_CATEGORY");
    def = rec;
  }

  // Writes the two records of a class: the metaclass, which carries the class methods, and the
  // class itself, which carries the instance methods and fields. Each points to a read-only part
  // made by gen_objc_class_ro_part.
  void gen_objc_classes_sections(TAsmList& list, tobjectdef* d, TAsmSymbol*& sym, tdef*& def) override {
    // A class of a unit's interface, or one the library exports, is known
    // to other images by its records.
    const bool exported = exportlib && exportlib->exports_name(d->rtti_mangledname(objcclassrtti));
    const tasmsymbind bind =
        (d->owner && d->owner->kind == global_table) || exported ? AB_GLOBAL : AB_PRIVATE_EXTERN;
    // Both records are opened before any content exists, because their types are needed to define
    // the two symbols, and the records refer to each other. The class builder opens no section of
    // its own, so its output has to follow the metaclass directly.
    std::unique_ptr<ttai_typedconstbuilder> ctcb = CTAI_TYPEDCONSTBUILDER(topts{});
    trecorddef* crec = begin_objc_record(*ctcb, itp_objc_nf_class, "");
    std::unique_ptr<ttai_typedconstbuilder> mtcb = CTAI_TYPEDCONSTBUILDER({tco_new_section});
    trecorddef* mrec = begin_objc_record(*mtcb, itp_objc_nf_meta_class, "");
    TAsmSymbol* cs =
        current_asmdata->defineasmsymbol(d->rtti_mangledname(objcclassrtti), bind, AT_DATA, crec);
    TAsmSymbol* ms = current_asmdata->defineasmsymbol(d->rtti_mangledname(objcmetartti), bind, AT_DATA, mrec);
    TAsmSymbol* super = nullptr;
    // For a root class the superclass of the metaclass is the class itself. With root A and B
    // derived from it, A's metaclass has A as superclass, while B's metaclass has A's metaclass.
    TAsmSymbol* supermeta = cs;
    if (d->parent) {
      super = current_asmdata->refasmsymbol(d->parent->rtti_mangledname(objcclassrtti), AT_DATA, false);
      supermeta = current_asmdata->refasmsymbol(d->parent->rtti_mangledname(objcmetartti), AT_DATA, false);
    }
    // The first field of each metaclass, however deep the class, points to the metaclass of the
    // root. For a root class that is its own metaclass.
    tobjectdef* root = d;
    while (root->parent) root = root->parent;
    TAsmSymbol* rootmeta =
        current_asmdata->refasmsymbol(root->rtti_mangledname(objcmetartti), AT_DATA, false);
    TAsmLabel* protos = nullptr;
    gen_objc_protocol_list(list, d->implemented_interfaces.get(), protos);
    TAsmSymbol *metaro = nullptr, *classro = nullptr;
    // The protocol list is written once and shared by both read-only parts. These parts must be in
    // the list before the two records, which would otherwise be split by them.
    gen_objc_class_ro_part(list, d, protos, metaro, true);
    gen_objc_class_ro_part(list, d, protos, classro, false);
    // The symbol is looked up once and kept for the following classes.
    if (!emptycache)
      emptycache =
          current_asmdata->refasmsymbol(target_info.c_symbol_prefix + "_objc_empty_cache", AT_DATA, false);

    // Field order of both records: metaclass pointer, superclass, method cache, a nil pointer,
    // read-only part.
    emit_addr(*mtcb, rootmeta, voidpointertype);
    emit_addr(*mtcb, supermeta, voidpointertype);
    emit_addr(*mtcb, emptycache, voidpointertype);
    emit_nil(*mtcb, voidpointertype);
    emit_addr(*mtcb, metaro, voidpointertype);
    mtcb->end_anonymous_record();
    append(list, *mtcb, ms, mrec, sec_objc_data, "_OBJC_CLASS");
    mtcb.reset();

    emit_addr(*ctcb, ms, tpointerdef::getreusable(mrec));
    // A root class has no superclass and gets nil.
    emit_nil_or(*ctcb, super);
    emit_addr(*ctcb, emptycache, voidpointertype);
    emit_nil(*ctcb, voidpointertype);
    emit_addr(*ctcb, classro, voidpointertype);
    ctcb->end_anonymous_record();
    append(list, *ctcb, cs, crec, sec_objc_data, "_OBJC_CLASS");
    sym = cs;
    def = crec;
  }

  // Writes the lists by which the run time finds the classes and categories of the image. It must
  // run after gen_objc_rtti_sections has handled all tables, or later definitions would be
  // missing. Non-lazy ones appear in both the full and the non-lazy list.
  void gen_objc_info_sections(TAsmList& list) override {
    if (classdefs.empty() && catdefs.empty()) return;
    std::vector<tobjectdef*> nlclasses, nlcats;
    for (tobjectdef* d : classdefs)
      if (is_nonlazy(d)) nlclasses.push_back(d);
    for (tobjectdef* d : catdefs)
      if (is_nonlazy(d)) nlcats.push_back(d);
    const std::string& lp = target_asm.labelprefix;
    addclasslist(list, sec_objc_classlist, lp + "_OBJC_LABEL_CLASS_$", classdefs);
    addclasslist(list, sec_objc_nlclasslist, lp + "_OBJC_LABEL_NONLAZY_CLASS_$", nlclasses);
    addclasslist(list, sec_objc_catlist, lp + "_OBJC_LABEL_CATEGORY_$", catdefs);
    addclasslist(list, sec_objc_nlcatlist, lp + "_OBJC_LABEL_NONLAZY_CATEGORY_$", nlcats);
  }

 private:
  static void emit_nil_or(ttai_typedconstbuilder& tcb, TAsmSymbol* s) {
    if (s)
      emit_addr(tcb, s, voidpointertype);
    else
      emit_nil(tcb, voidpointertype);
  }

  // A class or category with its own class method "load" is set up when
  // the image is loaded.
  static bool is_nonlazy(tobjectdef* d) {
    // The table is searched by the upper-case name, but the selector must then be exactly "load",
    // as the run time compares case. Only the type's own table is searched, so an inherited method
    // does not count.
    auto* ps = dyn_cast_or_null<tprocsym>(d->symtable->find("LOAD"));
    if (!ps) return false;
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      tprocdef* pd = ps->procdeflist.at<tprocdef>(i);
      if (is_class_method(pd) && pd->messageinf_str && *pd->messageinf_str == "load") return true;
    }
    return false;
  }

  // Writes the field list of a class and one offset variable per field. The label stays null for a
  // class that adds no fields.
  void gen_objc_ivars(TAsmList& list, tobjectdef* d, TAsmLabel*& label) {
    label = nullptr;
    struct entry {
      tfieldvarsym* f;
      TAsmSymbol* offs;
      TAsmLabel* name;
      TAsmLabel* types;
    };
    std::vector<entry> fields;
    // With "_" as C prefix, field count of class Foo gets the offset symbol
    // _OBJC_IVAR_$_Foo.count.
    const std::string prefix = target_info.c_symbol_prefix + "OBJC_IVAR_$_" + objc_ext(d) + ".";
    const TJXHashObjectList& syms = d->symtable->symlist();
    for (int32_t i = 0; i < syms.count(); ++i) {
      auto* f = dyn_cast<tfieldvarsym>(syms.at<TSymEntry>(i));
      if (!f) continue;
      std::string enc;
      tdef* bad = nullptr;
      // gen_objc_rtti_sections has skipped types with fields that have no encoding, so a failure
      // here is an internal error.
      if (!objctryencodetype(f->vardef, enc, bad)) internalerror(2009092301);
      if (enc.size() > 255) enc.resize(255);
      const std::string& realname = f->getrealname();
      TAsmLabel* name = pooled(realname, sp_objcvarnames, sec_objc_meth_var_names);
      TAsmLabel* types = pooled(enc, sp_objcvartypes, sec_objc_meth_var_types);
      // Fields that descendants or other code can reach need an offset symbol visible outside the
      // image; the rest stay private to it.
      const bool global = f->visibility == vis_strictprotected || f->visibility == vis_protected ||
                          f->visibility == vis_public;
      TAsmSymbol* offs = current_asmdata->defineasmsymbol(
          prefix + realname, global ? AB_GLOBAL : AB_PRIVATE_EXTERN, AT_DATA, ptruinttype);
      std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section});
      // The offset is a variable because the non-fragile run time may move the fields when a
      // parent class has grown. The list therefore holds its address, not its value.
      tcb->emit_ord_const(f->fieldoffset, ptruinttype);
      append(list, *tcb, offs, ptruinttype, sec_objc_const, "_OBJC_IVAR_OFFSETS");
      fields.push_back({f, offs, name, types});
    }
    if (fields.empty()) return;
    std::unique_ptr<ttai_typedconstbuilder> tcb =
        CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section, tco_no_dead_strip});
    current_asmdata->getlabel(label, alt_data);
    begin_objc_record(*tcb, itp_objc_nf_ivars, std::to_string(fields.size()));
    tcb->emit_ord_const(objc_runtime_size("OBJC_IVAR"), u32inttype);
    tcb->emit_ord_const(static_cast<int64_t>(fields.size()), u32inttype);
    for (const entry& e : fields) {
      emit_addr(*tcb, e.offs, tpointerdef::getreusable(ptruinttype));
      emit_addr(*tcb, e.name, voidpointertype);
      emit_addr(*tcb, e.types, voidpointertype);
      tcb->emit_ord_const(e.f->vardef->alignment(), u32inttype);
      tcb->emit_ord_const(e.f->vardef->size(), u32inttype);
    }
    trecorddef* rec = tcb->end_anonymous_record();
    append(list, *tcb, label, rec, sec_objc_instance_vars, "_OBJC_INSTANCE_VARS");
  }

  // Writes the read-only part for the metaclass (meta true) or the class. Both use the same class
  // name, and meta selects the method list, the sizes and the symbol. Only the class side gets a
  // field list.
  void gen_objc_class_ro_part(TAsmList& list, tobjectdef* d, TAsmLabel* protos, TAsmSymbol*& sym, bool meta) {
    // The flags add up: 1 for a metaclass, 2 for a root class, 16 for a class declared in the
    // implementation part of a unit. The metaclass of such a root class gets 1 + 2 + 16 = 19.
    uint32_t flags = meta ? 1 : 0;
    if (!d->parent) flags |= 2;
    if (d->owner && d->owner->kind == static_table && current_module->module_is_unit) flags |= 16;
    int64_t start, size;
    if (meta) {
      start = size = objc_runtime_size("OBJC_OBJECT");
    } else {
      size = d->symtable->data_size;
      // Start is the offset of the first own field. A class whose one field lies at offset 8 and
      // ends at 12 has start 8 and size 12; a class without fields has start equal to size.
      start = size;
      const TJXHashObjectList& syms = d->symtable->symlist();
      for (int32_t i = 0; i < syms.count(); ++i)
        if (auto* f = dyn_cast<tfieldvarsym>(syms.at<TSymEntry>(i))) {
          start = f->fieldoffset;
          break;
        }
    }
    TAsmLabel* name = pooled(objc_ext(d), sp_objcclassnames, sec_objc_class_names);
    TAsmSymbol* methods = nullptr;
    gen_objc_methods(list, d, methods, meta, false);
    TAsmLabel* ivars = nullptr;
    if (!meta) gen_objc_ivars(list, d, ivars);
    std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section});
    begin_objc_record(*tcb, itp_objc_nf_class_ro_part, "");
    // The order is fixed by the run time: flags, start, size, nil, name, methods, protocols,
    // fields, nil, nil. An absent part keeps its place as nil.
    tcb->emit_ord_const(flags, u32inttype);
    tcb->emit_ord_const(start, u32inttype);
    tcb->emit_ord_const(size, u32inttype);
    emit_nil(*tcb, voidpointertype);
    emit_addr(*tcb, name, voidpointertype);
    emit_nil_or(*tcb, methods);
    emit_nil_or(*tcb, protos);
    emit_nil_or(*tcb, ivars);
    emit_nil(*tcb, voidpointertype);
    emit_nil(*tcb, voidpointertype);
    trecorddef* rec = tcb->end_anonymous_record();
    sym = current_asmdata->defineasmsymbol(d->rtti_mangledname(meta ? objcmetarortti : objcclassrortti),
                                           AB_LOCAL, AT_DATA, rec);
    append(list, *tcb, sym, rec, sec_objc_const, "_OBJC_META_CLASS");
  }

  // Writes an array with the address of each class or category record. The name serves as both
  // symbol and section name. An empty list writes nothing, so its section does not appear.
  void addclasslist(TAsmList& list, tasmsectiontype section, const std::string& name,
                    const std::vector<tobjectdef*>& defs) {
    if (defs.empty()) return;
    std::unique_ptr<ttai_typedconstbuilder> tcb =
        CTAI_TYPEDCONSTBUILDER({tco_new_section, tco_no_dead_strip});
    tdef* arr = tarraydef::getreusable(voidpointertype, static_cast<int64_t>(defs.size()));
    TAsmSymbol* sym = current_asmdata->defineasmsymbol(name, AB_LOCAL, AT_DATA, arr);
    tcb->maybe_begin_aggregate(arr);
    for (tobjectdef* d : defs)
      emit_addr(*tcb, current_asmdata->refasmsymbol(d->rtti_mangledname(objcclassrtti), AT_DATA, false),
                voidpointertype);
    tcb->maybe_end_aggregate(arr);
    append(list, *tcb, sym, arr, section, name);
  }
};

}  // namespace

// Does nothing unless the Objective-C mode switch is on. With it, the image info is generated even
// if the module declares no class. The writer lives for this one call, so its class and category
// lists start empty for each module.
void maybegenerateobjectivecimageinfo(TSymtable* globalst, TSymtable* localst) {
  if (!current_settings.modeswitches.contains(m_objectivec1)) return;
  cnodeutils->generateobjcimageinfo();
  TAsmList& list = current_asmdata->list(al_objc_data);
  const std::unique_ptr<tobjcrttiwriter> writer = cobjcrttiwriter();
  // Both tables go through the same writer, and the info sections come last because they list what
  // the two walks collected.
  writer->gen_objc_rtti_sections(list, globalst);
  writer->gen_objc_rtti_sections(list, localst);
  writer->gen_objc_info_sections(list);
}

tobjcgutlstate objcgutlstate;

// Selects the writer class. This has to happen before maybegenerateobjectivecimageinfo, which
// creates its writer through cobjcrttiwriter.
void objcgutl_initialization() { cobjcrttiwriter = objcrttiwriterclass<tobjcrttiwriter_nonfragile>(); }
void objcgutl_finalization() { objcgutlstate = tobjcgutlstate{}; }

}  // namespace zrk
