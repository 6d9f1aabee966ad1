#include "nodes/ndisp.h"

#include <string>
#include <vector>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmdata.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// The kind of an argument that is left out.
constexpr uint8_t omitted_code = var_error;

// The call kinds as the dispatcher's flags, by tdispcallkind.
constexpr uint8_t call_kind_byte[] = {dispatch_method, dispatch_propertyget, dispatch_propertyput};

bool related_to_idispatch(const tdef* def) {
  if (is_dispinterface(def)) return true;
  for (const auto* d = cast<tobjectdef>(def); d; d = d->parent)
    if (d == interface_idispatch) return true;
  return false;
}

// Whether the argument travels by address: a var, out or constref formal
// of a dispatch interface, or a variable in a variant call.
bool disp_para_byref(const tcallparanode& p, bool variantdisp) {
  if (variantdisp) return valid_for_var(p.left.get(), false);
  const tparavarsym* f = p.formalpara;
  return f && (f->varspez == vs_var || f->varspez == vs_out || f->varspez == vs_constref);
}

// The argument as the dispatcher can take it: string constants and short
// strings as wide strings, booleans of 16 bits; 04078 for other types
// that cannot travel.
void convert_disp_argument(tnodeptr& value) {
  tdef* def = value->resultdef;
  if (value->nodetype == stringconstn) {
    inserttypeconv_internal(value, cwidestringtype);
  } else if (is_boolean(def)) {
    inserttypeconv_internal(value, bool16type);
  } else if (is_shortstring(def)) {
    inserttypeconv_internal(value, cwidestringtype);
  } else if (is_extended(def)) {
    inserttypeconv_internal(value, s64floattype);
  } else if (!is_automatable(def)) {
    cgmessagepos1(value->fileinfo, type_e_typenotautomatable, def->gettypename());
  }
}

// The descriptor's bytes as a read-only typed constant of the module;
// the address of it.
tnodeptr emit_descriptor(const std::vector<uint8_t>& bytes) {
  TSymtable* st = current_module->implementation_table.get();
  const std::string name = "$itp_vardisp_calldesc$" + current_module->upper_name + "$" +
                           std::to_string(st->symlist().count());
  tarraydef* def = tarraydef::getreusable(u8inttype, static_cast<int64_t>(bytes.size()));
  tstaticvarsym* sym = cstaticvarsym.create(name, vs_const, def, tvaroptions{});
  sym->varoptions.include(vo_is_typed_const);
  sym->varstate = vs_initialised;
  sym->varregable = vr_none;
  st->insert(sym);
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section});
  tcb->maybe_begin_aggregate(def);
  for (uint8_t b : bytes) tcb->emit_ord_const(b, u8inttype);
  tcb->maybe_end_aggregate(def);
  TAsmSymbol* label = current_asmdata->defineasmsymbol(sym->mangledname(), AB_LOCAL, AT_DATA, def);
  current_asmdata->list(al_rotypedconsts).concatlist(
      tcb->get_final_asmlist(label, def, sec_rodata_norel, sym->mangledname(), 8));
  return caddrnode.create_internal(cloadnode.create(sym, st));
}

// The slot k of the argument block, seen as a value of the type.
tnodeptr slot_as(ttempcreatenode* block, tarraydef* blockdef, int64_t k, tdef* def) {
  tnodeptr slot = cvecnode.create(ctemprefnode.create(block), cordconstnode.create(Tconstexprint(k), blockdef->range_def, false));
  return cderefnode.create(
      ctypeconvnode.create_internal(caddrnode.create_internal(std::move(slot)), tpointerdef::getreusable(def)));
}

}  // namespace

int32_t disp_type_code(const tdef* def) {
  if (is_ansistring(def)) return disp_strarg;
  if (is_unicodestring(def)) return disp_ustrarg;
  if (def->typ == objectdef && is_interfacecom_or_dispinterface(def))
    return related_to_idispatch(def) ? var_dispatch : var_unknown;
  return def->getvardef();
}

namespace {

// The arguments that go into the argument block, in chain order (last source
// argument first), type-checked and converted; omitted ones count for a
// variant's late-bound call only.
std::vector<tcallparanode*> counted_disp_arguments(tnode* params, bool variantdisp, int32_t& namedcount) {
  std::vector<tcallparanode*> args;
  for (tnode* p = params; p; p = cast<tcallparanode>(p)->right.get()) args.push_back(cast<tcallparanode>(p));
  namedcount = 0;
  std::vector<tcallparanode*> counted;
  for (tcallparanode* p : args) {
    if (p->formalpara && p->formalpara->varoptions.contains(vo_is_hidden_para)) continue;
    if (p->left->nodetype != nothingn) {
      typecheckpass(p->left);
    } else if (!variantdisp) {
      continue;
    }
    counted.push_back(p);
    if (p->third) ++namedcount;
    if (p->left->nodetype != nothingn) convert_disp_argument(p->left);
  }
  return counted;
}

// Stores one given argument into slot k of the argument block (its address,
// its reference or its value) and returns its type code; a named argument's
// name is added to names.
uint8_t store_disp_argument(tstatementnode*& last, ttempcreatenode* at, tarraydef* blockdef, int64_t k,
                            tcallparanode* p, bool variantdisp, std::string& names) {
  if (p->third) {
    if (p->third->nodetype != stringconstn) internalerror(200611041);
    names += node_as<tstringconstnode>(p->third).strdata;
    names.push_back('\0');
  }
  tdef* def = p->left->resultdef;
  const bool byref = disp_para_byref(*p, variantdisp);
  auto code = static_cast<uint8_t>(disp_type_code(def));
  if (byref) code |= disp_byref;
  tnodeptr value = std::move(p->left);
  p->left = cnothingnode.create();
  if (byref || def->typ == variantdef) {
    addstatement(last, cassignmentnode.create(slot_as(at, blockdef, k, voidpointertype),
                                              ctypeconvnode.create_internal(caddrnode.create_internal(std::move(value)),
                                                                            voidpointertype)));
  } else if (def->needs_inittable()) {
    // A string or interface by value: its reference, not counted again.
    addstatement(last, cassignmentnode.create(slot_as(at, blockdef, k, voidpointertype),
                                              ctypeconvnode.create_explicit(std::move(value), voidpointertype)));
  } else {
    if (def->size() != 1 && def->size() != 2 && def->size() != 4 && def->size() != 8) internalerror(2007042801);
    addstatement(last, cassignmentnode.create(slot_as(at, blockdef, k, def), std::move(value)));
  }
  return code;
}

// The call of the run-time dispatcher: by name for a variant (passed by
// reference, so a value that is no variable is held in a temporary first),
// by number for a dispatch interface.
void add_dispatcher_call(tstatementnode*& last, tnodeptr self, bool variantdisp, tnodeptr argaddr,
                         tnodeptr descaddr, tnodeptr resultaddr) {
  if (variantdisp) {
    ttempcreatenode* selftemp = nullptr;
    tnodeptr selfnode;
    if (!valid_for_var(self.get(), false)) {
      auto t = ctempcreatenode.create(self->resultdef, self->resultdef->size(), tt_persistent, false);
      selftemp = t.get();
      addstatement(last, std::move(t));
      addstatement(last, cassignmentnode.create(ctemprefnode.create(selftemp), std::move(self)));
      selfnode = ctemprefnode.create(selftemp);
    } else {
      selfnode = std::move(self);
    }
    tnodeptr call_params = ccallparanode.create(
        std::move(argaddr),
        ccallparanode.create(std::move(descaddr),
                             ccallparanode.create(ctypeconvnode.create_internal(std::move(selfnode), cvarianttype),
                                                  ccallparanode.create(std::move(resultaddr), nullptr))));
    addstatement(last, ccallnode.createintern("zrk_dispinvoke_variant", std::move(call_params)));
    if (selftemp) addstatement(last, ctempdeletenode.create(selftemp));
  } else {
    tnodeptr call_params = ccallparanode.create(
        std::move(argaddr),
        ccallparanode.create(std::move(descaddr),
                             ccallparanode.create(ctypeconvnode.create_internal(std::move(self), voidpointertype),
                                                  ccallparanode.create(std::move(resultaddr), nullptr))));
    addstatement(last, ccallnode.createintern("zrk_dispatch_by_id", std::move(call_params)));
  }
}

}  // namespace

tnodeptr translate_disp_call(tnodeptr self, tnodeptr params, tdispcallkind kind, const std::string& methodname,
                             int32_t dispid, tdef* resultdef) {
  const bool variantdisp = self->resultdef && self->resultdef->typ == variantdef;
  const bool wantresult = resultdef && !is_void(resultdef);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* resulttemp = nullptr;
  if (wantresult) {
    auto t = ctempcreatenode.create(colevarianttype, colevarianttype->size(), tt_persistent, true);
    resulttemp = t.get();
    addstatement(last, std::move(t));
  }
  int32_t namedcount = 0;
  const std::vector<tcallparanode*> counted = counted_disp_arguments(params.get(), variantdisp, namedcount);
  const auto argcount = static_cast<int32_t>(counted.size());
  // The argument block: one eight-byte slot per argument given.
  int64_t slots = 0;
  for (tcallparanode* p : counted)
    if (p->left->nodetype != nothingn) ++slots;
  tarraydef* blockdef = tarraydef::getreusable(u64inttype, slots > 0 ? slots : 1);
  auto argtemp = ctempcreatenode.create(blockdef, blockdef->size(), tt_persistent, false);
  ttempcreatenode* at = argtemp.get();
  addstatement(last, std::move(argtemp));
  std::vector<uint8_t> desc;
  if (!variantdisp) {
    const auto id = static_cast<uint32_t>(dispid);
    for (int i = 0; i < 4; ++i) desc.push_back(static_cast<uint8_t>(id >> (8 * i)));
    desc.push_back(static_cast<uint8_t>(wantresult ? disp_type_code(resultdef) : 0));
  }
  desc.push_back(call_kind_byte[kind]);
  desc.push_back(static_cast<uint8_t>(argcount));
  desc.push_back(static_cast<uint8_t>(namedcount));
  std::string names;
  int64_t k = 0;
  for (tcallparanode* p : counted) {
    if (p->left->nodetype == nothingn) {
      desc.push_back(omitted_code);
      continue;
    }
    desc.push_back(store_disp_argument(last, at, blockdef, k, p, variantdisp, names));
    ++k;
  }
  params.reset();
  if (variantdisp) {
    desc.insert(desc.end(), methodname.begin(), methodname.end());
    desc.push_back(0);
    desc.insert(desc.end(), names.begin(), names.end());
  }
  tnodeptr descaddr = emit_descriptor(desc);
  tnodeptr resultaddr = wantresult ? ctypeconvnode.create_internal(caddrnode.create_internal(ctemprefnode.create(resulttemp)),
                                                                    voidpointertype)
                                   : tnodeptr(cnilnode.create());
  tnodeptr argaddr = ctypeconvnode.create_internal(caddrnode.create_internal(ctemprefnode.create(at)), voidpointertype);
  add_dispatcher_call(last, std::move(self), variantdisp, std::move(argaddr), std::move(descaddr),
                      std::move(resultaddr));
  addstatement(last, ctempdeletenode.create(at));
  if (wantresult) {
    addstatement(last, ctempdeletenode.create_normal_temp(resulttemp));
    addstatement(last, ctemprefnode.create(resulttemp));
  }
  return block;
}

}  // namespace zrk
