/*
 * Implements the type definitions of the compiler: how they are made, measured, named, copied and
 * stored in compiled unit files. Writing goes through buildderef, qmuwrite and
 * qmuwrite_subentries. Loading mirrors it: a constructor reads the plain fields and keeps links to
 * other definitions as references, qmuload_subentries reads member tables, deref and derefimpl
 * turn references into pointers, and check_loaded compares the results. Both sides must agree
 * field by field. Definitions share the current module, the stack of open symbol tables and the
 * well-known slots of symtablestate, and are created through the class-reference variables bound
 * at the end.
 */
#include "symbols/symdef.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/comphook.h"
#include "core/crc.h"
#include "core/cutils.h"
#include "core/systems.h"
#include "codegen/paramgr.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/node.h"
#include "scanner/tokens.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/objcdef.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Pointers of every target are 8 bytes (AArch64).
constexpr int64_t pointer_size = 8;

// Copies a token buffer in pieces of at most 256 bytes.
constexpr uint32_t token_piece = 256;

// The definition a module's set of reusable definitions holds under an
// item's key (setup_reusable_def stores it), none before.  The sets hold
// untyped data and nothing but definitions.
tdef* reusable_def(const THashSetItem* item) { return static_cast<tdef*>(item->data); }

}  // namespace

tdef* sizesint_def() { return sizesinttype; }

// ---------------------------------------------------------------------------
// tgenericconstraintdata

tgenericconstraintdata::tgenericconstraintdata(Tcompilerqmufile& f) {
  // The argument of getcount32 is the least number of bytes one element takes in the file: 4 for a
  // reference here, 5 further down for a name with its length byte and a reference. A change to
  // what is stored per element must change that number too.
  f.getsmallset(flags);
  const int32_t count = f.getcount32(4);
  constraint_refs.resize(static_cast<size_t>(count));
  for (auto& d : constraint_refs) f.getderef(d);
}

void tgenericconstraintdata::qmuwrite(Tcompilerqmufile& f) const {
  f.putsmallset(flags);
  f.putlongint(static_cast<int32_t>(constraint_refs.size()));
  for (const tderef& d : constraint_refs) f.putderef(d);
}

// Makes one reference per constraint in list order. The order matters because deref rebuilds
// constraint_defs by walking the references from first to last, and nothing else in the file tells
// the constraints apart.
void tgenericconstraintdata::buildderef() {
  for (int32_t i = 0; i < constraint_defs.count(); ++i) constraint_refs.emplace_back().build(constraint_defs.get(i));
}

// Fills constraint_defs in the order of the stored references. It adds to the list, so it belongs
// to an object that came from the loading constructor, whose list of definitions has not been
// filled yet.
void tgenericconstraintdata::deref() {
  for (const tderef& d : constraint_refs) constraint_defs.add(d.resolve_def());
}

// ---------------------------------------------------------------------------
// tstoreddef

tstoreddef::tstoreddef(tdeftyp atyp, bool doregister) : tdef(atyp) {
  // A forward definition only marks a type whose declaration is still to come, so it gets neither
  // a number nor a place in a table. While the interface is parsed the definition is numbered at
  // once; in the implementation it just joins the open table and is numbered when register_def is
  // called, at the latest from buildderef.
  if (!doregister || atyp == forwarddef) return;
  if (current_module && current_module->parsing_interface)
    register_def();
  else
    maybe_put_in_symtable_stack();
}

// Reads the common part of an entry in the order in which qmuwrite puts it, and leaves it to the
// derived constructor to read on from there. Which optional blocks follow depends on defoptions,
// so that set has to be read before the first of them.
tstoreddef::tstoreddef(tdeftyp atyp, Tcompilerqmufile& f) : tdef(atyp) {
  // The id is set before store_loaded_def is called, since that call is given nothing but the
  // object and can learn its number from there alone.
  defid = f.getlongint();
  f.store_loaded_def(this);
  f.getderef(typesymderef);
  f.getsmallset(defoptions);
  f.getsmallset(defstates);
  if (defoptions.contains(df_genconstraint)) genconstraintdata = std::make_unique<tgenericconstraintdata>(f);
  if (defoptions.contains(df_generic) || defoptions.contains(df_specialization)) {
    // A name of at least its length byte and a reference per parameter.
    const int32_t count = f.getcount32(5);
    // With a count of zero both lists stay null, which is why other code tests genericparas before
    // using it. Otherwise the two lists have one entry per parameter at the same positions; deref
    // relies on that when it pairs them.
    if (count > 0) {
      genericparas = std::make_unique<TJXHashList>();
      genericparaderefs = std::make_unique<std::vector<tderef>>(static_cast<size_t>(count));
      for (auto& d : *genericparaderefs) {
        // A parameter is entered by name with a null symbol for now. The symbol may belong to a
        // definition that has not been read yet, so it is put into this slot by deref.
        genericparas->add(f.getstring(), nullptr);
        f.getderef(d);
      }
    }
  }
  if (defoptions.contains(df_generic)) {
    const int32_t len = f.getcount32(1);
    if (len > 0) {
      initgeneric();
      uint8_t piece[token_piece];
      // The tokens pass through a fixed buffer on the stack: a stored length of 600 is read in
      // pieces of 256, 256 and 88 bytes. A length of zero skips the block and leaves
      // generictokenbuf null.
      for (int32_t done = 0; done < len;) {
        const auto n = static_cast<int32_t>(std::min<uint32_t>(token_piece, static_cast<uint32_t>(len - done)));
        f.getdata(piece, n);
        generictokenbuf->write(piece, static_cast<uint32_t>(n));
        done += n;
      }
    }
  }
  if (defoptions.contains(df_specialization)) f.getderef(genericdefderef);
  rtti_attribute_list = trtti_attribute_list::qmuload(f);
}

// Clears the well-known slots that point to this object, which would otherwise keep the address of
// freed memory. The owner must be null by now: a definition still held by a symbol table is being
// freed behind that table's back, which is what the internal error reports.
tstoreddef::~tstoreddef() {
  forget_wellknown(this);
  // A destructor can't end the compilation: the internal error is reported
  // and counted, and the compilation fails at its end.
  if (owner) {
    do_internalerror(200612311);
    ++status.error_count;
  }
}

// The general rule derives the alignment from savesize, so it suits types whose savesize is their
// real size. Arrays, records, objects, files and pointers work out their size differently and
// override it.
int32_t tstoreddef::alignment() const { return size_2_align(savesize); }

// Numbers the definition within the current module and, if it has no owner yet, puts it into the
// open table. A second call returns at once. Without a current module the definition just gets the
// marker id_no_module, and neither its members nor a table are touched.
void tstoreddef::register_def() {
  if (registered()) return;
  if (!current_module) {
    defid = id_no_module;
    return;
  }
  // The mark set by the getreusable_no_free functions describes a definition that stayed out of
  // the module's list, so it stops being true at this point.
  defoptions.exclude(df_not_registered_no_free);
  // Members of a record, object or routine are registered with it.
  for (auto t : {gst_none, gst_record, gst_local, gst_para})
    if (TSymtable* st = getsymtable(t)) cast<tstoredsymtable>(st)->register_children();
  // An id below id_new belongs to a definition that was given an id before it was registered, as
  // init_defid does for unnamed internal records. It takes the number deflist_index yields for it
  // and is not added to the list a second time.
  if (defid < id_new)
    defid = deflist_index();
  else
    defid = current_module->registered_defs.add(this);
  maybe_put_in_symtable_stack();
}

// Does nothing when no table is open or the definition already has an owner. Creators use the
// first case on purpose: they set symtablestack to null while they make a shared definition, and
// insert it afterwards into the table of their choice.
void tstoreddef::maybe_put_in_symtable_stack() {
  if (!symtablestack || owner) return;
  // With-blocks and except-blocks open tables of their own for name lookup. A definition made
  // inside such a block belongs to the surrounding scope, so the search goes down the stack to the
  // first table of another kind; finding none is an internal error.
  psymtablestackitem item = symtablestack->stack();
  while (item && (item->symtable->kind == with_table || item->symtable->kind == except_table))
    item = item->next.get();
  if (!item) internalerror(200602044);
  TSymtable* st = item->symtable;
  // The interface table takes no definitions once the implementation began.
  if (current_module && st == current_module->interface_table.get() && !current_module->parsing_interface)
    internalerror(2015022301);
  st->insertdef(this);
}

// Prepares the references that qmuwrite stores. A definition that was never numbered is registered
// here, because qmuwrite refuses a negative id. Derived classes call this first and then build
// their own references.
void tstoreddef::buildderef() {
  if (!registered()) register_def();
  typesymderef.build(typesym);
  genericdefderef.build(genericdef);
  if (rtti_attribute_list) rtti_attribute_list->buildderef();
  if (genconstraintdata) genconstraintdata->buildderef();
  if (genericparas && genericparas->count() > 0) {
    // Built afresh each time, so that the list always holds one cell per
    // parameter.
    if (!genericparaderefs) genericparaderefs = std::make_unique<std::vector<tderef>>();
    genericparaderefs->clear();
    for (int32_t i = 0; i < genericparas->count(); ++i)
      genericparaderefs->emplace_back().build(genericparas->at<tsym>(i));
  }
}

// Second stage of loading: the references read by the constructor become pointers. Overrides call
// this one first. The generic is looked up for specializations alone, so for other definitions
// genericdef keeps the value it had.
void tstoreddef::deref() {
  typesym = typesymderef.resolve_sym(tsymtyp::typesym);
  if (defoptions.contains(df_specialization)) genericdef = genericdefderef.resolve_def<tstoreddef>();
  if (rtti_attribute_list) rtti_attribute_list->deref();
  if (genconstraintdata) genconstraintdata->deref();
  // The names came from the file with null symbols, and the symbols are filled in by position. A
  // missing list or a differing count would pair a name with the wrong symbol, hence the two
  // internal errors.
  if (genericparas) {
    if (!genericparaderefs) internalerror(2014052302);
    if (static_cast<int32_t>(genericparaderefs->size()) != genericparas->count()) internalerror(2014052303);
    for (int32_t i = 0; i < genericparas->count(); ++i)
      genericparas->put(i, (*genericparaderefs)[static_cast<size_t>(i)].resolve_sym());
  }
}

// Names the type-information symbol and, as a side effect, notes in defstates that the table is
// used, so asking for the name is not a neutral act. A type whose initialisation data is not
// separate answers a request for initrtti with the "RTTI" name and marks that table.
std::string tstoreddef::rtti_mangledname(trttitype rt) {
  std::string prefix;
  if (rt == initrtti && needs_separate_initrtti()) {
    prefix = "INIT";
    defstates.include(ds_init_table_used);
  } else {
    prefix = "RTTI";
    defstates.include(ds_rtti_table_used);
  }
  // A type with a symbol of its own in a unit table is named by that symbol. Types without a
  // symbol, and types inside routines or structures, could share a name, so they are told apart by
  // their unique id: "def" followed by that id, under the unit's table.
  if (typesym && owner && (owner->kind == global_table || owner->kind == static_table))
    return make_mangledname(prefix, typesym->owner, typesym->getname());
  return make_mangledname(prefix, findunitsymtable(owner), "def" + unique_id_str());
}

namespace {

// The declared name of an owning record or object.
const std::string& structure_name(const TDefEntry* d) { return cast<tabstractrecorddef>(d)->declared_name; }

}  // namespace

// Collects the enclosing records and objects, outermost first and with a closing dot: a type
// inside Inner, itself inside Outer, gives "Outer.Inner.". The walk ends at the first table that
// is not a structure's, so a type of a unit or routine gives an empty string.
std::string tstoreddef::ownerhierarchyname() const {
  std::string result;
  for (const TSymtable* st = owner; is_struct_table(st) && st->owner_def; st = st->owner_def->owner)
    result = structure_name(st->owner_def) + "." + result;
  return result;
}

// Goes further than ownerhierarchyname: it passes through enclosing routines too and ends with the
// name of the outermost table, as in "Unit1.TOuter.". The form with routine parameters is kept
// after the first call, so later changes to the owners no longer show in it. The form without
// parameters is made anew each time.
std::string tstoreddef::fullownerhierarchyname(bool skipprocparams) {
  if (!skipprocparams && ffullownerhierarchyname) return *ffullownerhierarchyname;
  std::string result;
  TSymtable* st = owner;
  TSymtable* last = st;
  while (st) {
    // Remembers the table just visited, so that after the loop the outermost one is known. Its
    // realname is put in front of the collected path if it has one.
    last = st;
    TDefEntry* d = st->owner_def;
    if (!d) break;
    if (d->typ == recorddef || d->typ == objectdef) {
      result = structure_name(d) + "." + result;
    } else if (auto* pd = dyn_cast<tprocdef>(d)) {
      tprocnameoptions opts{name_kind_keyword, name_param_names};
      if (skipprocparams) opts.include(name_no_params);
      result = pd->customprocname(opts) + "." + result;
    }
    st = d->owner;
  }
  if (last && !last->realname.empty()) result = last->realname + "." + result;
  if (!skipprocparams) ffullownerhierarchyname = result;
  return result;
}

// Fallback for classes that cannot be duplicated: it reports an error and hands back a new error
// definition, so the caller gets an object to go on with and not a null pointer. Classes that
// support copies override it.
tstoreddef* tstoreddef::getcopy() {
  message(sym_e_cantcreateuniquetypetype);
  return cerrordef.create();
}

// Writes the common part that the loading constructor reads. Overrides call it first, add their
// own fields and close the entry with writeentry. buildderef must have run, since the references
// written here are those it made and the id must no longer be negative.
void tstoreddef::qmuwrite(Tcompilerqmufile& f) {
  if (defid < 0) internalerror(2015101401);
  f.putlongint(defid);
  f.putderef(typesymderef);
  f.putsmallset(defoptions);
  {
    // What is written in this block is kept out of the full checksum; defstates, for instance,
    // changes merely because a type-information name was asked for. The previous value of the
    // switch is restored at the end instead of true, as a caller may have turned it off itself.
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putsmallset(defstates);
    if (defoptions.contains(df_genconstraint)) {
      // The reader expects constraint data whenever the option is set, so an empty set is written
      // in its absence. Leaving it out would shift the fields after it.
      if (genconstraintdata)
        genconstraintdata->qmuwrite(f);
      else
        tgenericconstraintdata().qmuwrite(f);
    }
    if (defoptions.contains(df_generic) || defoptions.contains(df_specialization)) {
      // The count is stored even when it is zero, because the reader asks for it on either option.
      // Names and references are written in pairs, so the reference list must have as many entries
      // as the parameter list.
      const int32_t count = genericparas ? genericparas->count() : 0;
      if (count > 0 && (!genericparaderefs || static_cast<int32_t>(genericparaderefs->size()) != count))
        internalerror(2014052305);
      f.putlongint(count);
      for (int32_t i = 0; i < count; ++i) {
        f.putstring(genericparas->nameofindex(i));
        f.putderef((*genericparaderefs)[static_cast<size_t>(i)]);
      }
    }
    if (defoptions.contains(df_generic)) {
      const uint32_t len = generictokenbuf ? generictokenbuf->size() : 0;
      f.putlongint(static_cast<int32_t>(len));
      if (len > 0) {
        // The buffer has one position for reading and writing, which may stand at its end after
        // the tokens were recorded, so it is moved back to the start before the copy.
        generictokenbuf->seek(0);
        uint8_t piece[token_piece];
        for (uint32_t done = 0; done < len;) {
          const uint32_t n = generictokenbuf->read(piece, std::min(token_piece, len - done));
          f.putdata(piece, static_cast<int32_t>(n));
          done += n;
        }
      }
    }
    f.full_crc_on = full;
  }
  // Stored after the checksum switch is back at its old value, and after the token buffer. The
  // reader takes the reference to the generic from the same place.
  if (defoptions.contains(df_specialization)) f.putderef(genericdefderef);
  trtti_attribute_list::qmuwrite(rtti_attribute_list.get(), f);
}

void tstoreddef::qmuload_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuload_subentries(rtti_attribute_list.get(), f);
}

void tstoreddef::qmuwrite_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuwrite_subentries(rtti_attribute_list.get(), f);
}

// Ends an entry. The platform's extra fields come behind those of the class, and the entry is then
// closed under its number, so an override of qmuwrite calls this as its last write.
void tstoreddef::writeentry(Tcompilerqmufile& f, uint8_t ibnr) {
  qmuwrite_platform(f);
  f.writeentry(ibnr);
}

// Walks outwards through the owners to the unit table and asks that table. A definition in no
// table, or one whose chain of owners ends before a unit table, counts as not belonging to the
// current unit.
bool tstoreddef::in_currentunit() const {
  for (TSymtable* st = owner; st; st = st->owner_def ? st->owner_def->owner : nullptr)
    if (st->kind == global_table || st->kind == static_table) return st->iscurrentunit();
  return false;
}

// The buffer is made once. A second call would throw away tokens already recorded, so it is an
// internal error.
void tstoreddef::initgeneric() {
  if (generictokenbuf) internalerror(200512131);
  generictokenbuf = std::make_unique<tdynamicarray>(256);
}

namespace {

// Whether a generic parameter symbol is the value of a constant generic
// parameter, and whether it lives in a table owned by def.
bool is_const_para(const tsym* s) { return s->typ == constsym && s->symoptions.contains(sp_generic_const); }

// A parameter symbol that is in no table belongs to no definition, so the answer is false and not
// a failed access.
bool para_owned_by(const tsym* s, const tdef* def) { return s->owner && s->owner->owner_def == def; }

}  // namespace

// The option df_generic alone does not settle it: a pointer to a generic carries the option too
// but has no parameters. A real generic has at least one parameter, owns the tables its parameters
// live in, and none of them is a constant's value.
bool tstoreddef::is_generic() const {
  // The count is tested first, so the loop runs with a parameter list that exists.
  if (generic_param_count() == 0 || !defoptions.contains(df_generic)) return false;
  for (int32_t i = 0; i < genericparas->count(); ++i) {
    auto* s = genericparas->at<tsym>(i);
    if (s->typ != tsymtyp::typesym && s->typ != constsym) internalerror(2014050903);
    if (!para_owned_by(s, this) || is_const_para(s)) return false;
  }
  return true;
}

// The counterpart of is_generic: one parameter that comes from elsewhere, or that is the value of
// a constant parameter, is enough. A definition that has the option but whose parameters are all
// its own is not taken for a specialization.
bool tstoreddef::is_specialization() const {
  if (generic_param_count() == 0 || !defoptions.contains(df_specialization)) return false;
  for (int32_t i = 0; i < genericparas->count(); ++i) {
    auto* s = genericparas->at<tsym>(i);
    if (s->typ != tsymtyp::typesym && s->typ != constsym) internalerror(2014050904);
    if (!para_owned_by(s, this) || is_const_para(s)) return true;
  }
  return false;
}

// The index must lie between 0 and generic_param_count() - 1, and the definition must have
// parameters; neither is tested here.
bool tstoreddef::is_generic_param_const(int32_t i) const {
  return genericparas->at<tsym>(i)->typ == constsym;
}

// For a constant parameter this gives the type of the constant, for a type parameter the type its
// symbol stands for. Another kind of symbol fails in the cast.
tdef* tstoreddef::get_generic_param_def(int32_t i) const {
  auto* s = genericparas->at<tsym>(i);
  if (auto* c = dyn_cast<tconstsym>(s)) return c->constdef;
  return cast<ttypesym>(s)->typedef_;
}

namespace {

// A plain array of 1, 2, 4 or 8 bytes of an element that fits a register.
bool array_is_intregable(const tarraydef* a) {
  // Special arrays are turned away before the size is asked for, because size() ends in an
  // internal error for an open array. An array of three bytes fails the next test and stays in
  // memory.
  if (is_special_array(a)) return false;
  const int64_t sz = a->size();
  if (sz != 1 && sz != 2 && sz != 4 && sz != 8) return false;
  return a->elementdef() && cast<tstoreddef>(a->elementdef())->is_intregable();
}

// A record of a power-of-two size up to 16 bytes without floating-point
// fields, fields across a machine word or initialisation.
bool record_is_intregable(const trecorddef* r) {
  // The test for a positive size comes before the conversion to unsigned. A record of 16 bytes can
  // pass, one of 12 cannot, since 12 is not a power of two.
  const int64_t sz = r->size();
  if (sz <= 0 || sz > 16 || !std::has_single_bit(static_cast<uint64_t>(sz))) return false;
  return !r->contains_cross_aword_field() && !r->contains_float_field() && !r->needs_inittable();
}

}  // namespace

// Decides whether a value may live in integer registers. Arrays and records ask the two helpers
// above, and arrays in turn ask this method about their elements. Strings, floats, variants and
// files fall to the default answer, false.
bool tstoreddef::is_intregable() const {
  switch (typ) {
    case pointerdef:
    case orddef:
    case enumdef:
    case classrefdef:
      return true;
    case objectdef:
      // Holds for references to instances, such as class variables. Reference-counted interfaces
      // drop out through needs_inittable, and old-style objects because their variable is the
      // instance itself.
      return is_implicit_pointer_object_type(this) && !needs_inittable();
    case setdef:
      // Sets of 1, 2 or 4 bytes qualify; the 32-byte set that the default allocation gives for
      // values up to 255 does not.
      return savesize == 1 || savesize == 2 || savesize == 4;
    case arraydef: return array_is_intregable(cast<tarraydef>(this));
    case recorddef: return record_is_intregable(cast<trecorddef>(this));
    case procvardef: {
      const auto* pv = cast<tprocvardef>(this);
      return pv->is_addressonly() || pv->is_methodpointer();
    }
    default:
      return false;
  }
}

bool tstoreddef::is_fpuregable() const {
  return typ == floatdef && !current_settings.module_switches.contains(ms_fpu_emulation);
}

// Covers types whose value is one pointer to managed data or to an interface table. is_intregable
// turns strings away whatever their kind, so code that deals with const values needs this separate
// answer.
bool tstoreddef::is_const_intregable() const {
  switch (typ) {
    case stringdef: {
      const auto st = cast<tstringdef>(this)->stringtype;
      return st == st_ansistring || st == st_widestring || st == st_unicodestring;
    }
    case arraydef: return cast<tarraydef>(this)->array_options.contains(arr_dynamic);
    case objectdef:
      return is_interface(this);
    default:
      return false;
  }
}

// Last step of the getreusable functions. They look up a set entry, clear symtablestack, create
// the definition and come here; this inserts it into the table that the original definition names,
// records it in the entry for later calls and gives back the saved stack.
void tstoreddef::setup_reusable_def(tdef* origdef, tdef* newdef, THashSetItem* entry,
                                    TSymtablestack* oldsymtablestack) {
  // An owner at this point means that the definition was inserted during its construction, that
  // is, that the table stack was not cleared before.
  if (newdef->owner) internalerror(2015111503);
  if (TSymtable* st = origdef->getreusablesymtab()) st->insertdef(newdef);
  entry->data = newdef;
  symtablestack = oldsymtablestack;
}

// ---------------------------------------------------------------------------
// tstringdef

namespace {

// A short string is stored in place with its length byte, so a length of 255 takes 256 bytes.
// Variables of the other kinds hold a pointer, whatever len says.
int64_t stringdef_size(tstringtype st, int64_t len) { return st == st_shortstring ? len + 1 : pointer_size; }

// Indexed by tstringtype, so the entry numbers must follow the order of that enumeration.
constexpr uint8_t stringdef_entry[tstringtype_count] = {ibshortstringdef, iblongstringdef, ibansistringdef,
                                                        ibwidestringdef, ibunicodestringdef};

}  // namespace

tstringdef::tstringdef(tstringtype st, int64_t l, uint16_t codepage, bool doregister)
    : tstoreddef(stringdef, doregister), encoding(codepage), stringtype(st), len(l) {
  savesize = stringdef_size(st, len);
}

// The string kind is not among the stored fields: each kind has its own entry number, and the
// caller passes the kind that belongs to the number it found.
tstringdef::tstringdef(Tcompilerqmufile& f, tstringtype st) : tstoreddef(stringdef, f), stringtype(st) {
  if (st == st_shortstring) {
    // A short string's length fits one byte, the other kinds store 64 bits. qmuwrite makes the
    // same distinction, and both must change together.
    len = f.getbyte();
  } else {
    len = f.getint64();
    if (st == st_ansistring || st == st_unicodestring)
      encoding = f.getword();
    else if (st == st_widestring)
      encoding = CP_UTF16LE;  // not stored: the target's byte order
  }
  savesize = stringdef_size(st, len);
}

void tstringdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  if (stringtype == st_shortstring) {
    f.putbyte(static_cast<uint8_t>(len));
  } else {
    f.putint64(len);
    if (stringtype == st_ansistring || stringtype == st_unicodestring) f.putword(encoding);
  }
  writeentry(f, stringdef_entry[stringtype]);
}

std::string tstringdef::gettypename() const {
  switch (stringtype) {
    case st_shortstring:
      return "ShortString[" + tostr(len) + "]";
    case st_longstring:
      return "LongString";
    case st_ansistring:
      return "AnsiString(" + tostr(encoding) + ")";
    case st_widestring:
      return "WideString";
    case st_unicodestring:
      return "UnicodeString(" + tostr(encoding) + ")";
  }
  return tdef::gettypename();
}

// Short and long strings count as byte data, so they can start at any address; targets that insist
// on proper alignment, and MacPas mode, raise that to the alignment of a 2-byte value. The
// remaining kinds are aligned as pointers.
int32_t tstringdef::alignment() const {
  if (stringtype == st_shortstring || stringtype == st_longstring) {
    if (target_info.flags.contains(tf_requires_proper_alignment) ||
        current_settings.modeswitches.contains(m_macpas))
      return size_2_align(2);
    return 1;
  }
  return size_2_align(pointer_size);
}

// ---------------------------------------------------------------------------
// tenumdef

tenumdef::tenumdef() : tstoreddef(enumdef, true) {
  // The table starts empty. Values inserted later adjust the bounds and the size, so the size
  // worked out here belongs to the initial bounds.
  symtable.reset(new tenumsymtable(this));
  calcsavesize(current_settings.packenum);
}

tenumdef::tenumdef(subrange_t, tenumdef* base, int64_t amin, int64_t amax)
    : tstoreddef(enumdef, true), fmin(amin), fmax(amax), basedef(base) {
  // The option marks a definition that borrows its values. It decides what is stored: such an
  // enumeration writes a reference to its base, and the base alone writes the value symbols.
  defoptions.include(df_copied_def);
  symtable.reset(cast<tenumsymtable>(base->symtable->getcopy()));
  calcsavesize(current_settings.packenum);
}

// The size is read and not worked out again, since it depends on the packing setting in force
// where the type was declared and not on that of the unit now being compiled.
tenumdef::tenumdef(Tcompilerqmufile& f) : tstoreddef(enumdef, f) {
  fmin = f.getint64();
  fmax = f.getint64();
  savesize = f.getint64();
  if (defoptions.contains(df_copied_def)) f.getderef(basedefderef);
}

tenumdef::~tenumdef() = default;

// A copy refers to its base and leaves the table alone; the references of the value symbols are
// built by the enumeration that declares them.
void tenumdef::buildderef() {
  tstoreddef::buildderef();
  if (defoptions.contains(df_copied_def))
    basedefderef.build(basedef);
  else
    symtable->buildderef();
}

void tenumdef::deref() {
  tstoreddef::deref();
  if (defoptions.contains(df_copied_def)) {
    basedef = basedefderef.resolve_def<tenumdef>(tdeftyp::enumdef);
    // A copy has no stored values, so it takes them from the base's table. That table has to be
    // loaded before this stage, which qmuload_subentries sees to for an enumeration with values of
    // its own.
    if (basedef && basedef->symtable) symtable.reset(cast<tenumsymtable>(basedef->symtable->getcopy()));
  } else if (symtable) {
    symtable->deref(false);
  }
}

void tenumdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (!defoptions.contains(df_copied_def)) symtable->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tenumdef::qmuload_subentries(Tcompilerqmufile& f) {
  if (!defoptions.contains(df_copied_def)) {
    // Inserting the loaded values moves the bounds and the size as for a
    // declaration; the stored ones are kept.
    const int64_t lo = fmin, hi = fmax, sz = savesize;
    symtable.reset(new tenumsymtable(this));
    symtable->qmuload(f);
    fmin = lo;
    fmax = hi;
    savesize = sz;
    has_jumps = false;
  }
  tstoreddef::qmuload_subentries(f);
}

namespace {

// The least stored size of an enumeration or subrange of that range (the
// size with the tightest packing).
int64_t least_enum_size(int64_t lo, int64_t hi) {
  // Follows the same thresholds as calcsavesize with the tightest packing, and the two must stay
  // in step, or check_loaded would reject units that the compiler itself wrote. Examples: 0..255
  // needs 1 byte, 0..256 needs 2, -32768..65535 still 2, and 0..65536 needs 4.
  if (lo < std::numeric_limits<int32_t>::min() || hi > int64_t{std::numeric_limits<uint32_t>::max()}) return 8;
  if (lo < -32768 || hi > 65535) return 4;
  if (lo >= -128 && hi < 256) return 1;
  return 2;
}

}  // namespace

void tenumdef::check_loaded() {
  // The bounds are those of the values (of the base type's values for a
  // subrange), and the size holds them.
  if (fmin > fmax || (savesize != 1 && savesize != 2 && savesize != 4 && savesize != 8) ||
      savesize < least_enum_size(fmin, fmax))
    qmu_damaged();
  // A subrange may not reach beyond its base type: 2..5 of a base 0..7 passes, 2..9 does not. It
  // has no value symbols of its own, so the check ends there.
  if (defoptions.contains(df_copied_def)) {
    if (!basedef || basedef->fmin > fmin || basedef->fmax < fmax) qmu_damaged();
    return;
  }
  if (!symtable) qmu_damaged();
  bool any = false;
  int64_t lo = 0, hi = 0;
  for (tsym* sym : items<tsym>(symtable->symbols)) {
    auto* es = dyn_cast<tenumsym>(sym);
    if (!es) continue;
    if (es->definition != this) qmu_damaged();
    // The flag tells the first value from the later ones, so that the extremes start from a real
    // value. With values 3 and 7 a start at 0 would give a minimum of 0. An enumeration without
    // value symbols is not compared at all.
    lo = any ? std::min<int64_t>(lo, es->value) : es->value;
    hi = any ? std::max<int64_t>(hi, es->value) : es->value;
    any = true;
  }
  if (any && (lo != fmin || hi != fmax)) qmu_damaged();
}

// Moving a bound can change the stored size. When both bounds are moved, the size is final after
// the second call; the first may work with one old and one new bound.
void tenumdef::setmin(int64_t v) {
  fmin = v;
  calcsavesize(current_settings.packenum);
}

void tenumdef::setmax(int64_t v) {
  fmax = v;
  calcsavesize(current_settings.packenum);
}

void tenumdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putint64(fmin);
  f.putint64(fmax);
  f.putint64(savesize);
  if (defoptions.contains(df_copied_def)) f.putderef(basedefderef);
  writeentry(f, ibenumdef);
}

// ---------------------------------------------------------------------------
// torddef

namespace {

// Also used for the floating-point table further down. A size of -1 stands for a size that depends
// on the range.
struct tordinfo {
  const char* name;
  int64_t size;
};
// The type name and size of each ordinal kind; customint takes its size
// from the range.
constexpr tordinfo ordinfo[tordtype_count] = {
    {"untyped", 0},    {"Byte", 1},       {"Word", 2},      {"DWord", 4},      {"QWord", 8},
    {"UInt128", 16},   {"ShortInt", 1},   {"SmallInt", 2},  {"LongInt", 4},    {"Int64", 8},
    {"Int128", 16},    {"Boolean", 1},    {"Boolean8", 1},  {"Boolean16", 2},  {"Boolean32", 4},
    {"Boolean64", 8},  {"ByteBool", 1},   {"WordBool", 2},  {"LongBool", 4},   {"QWordBool", 8},
    {"Char", 1},       {"WideChar", 2},   {"Currency", 8},  {"CustomRange", -1}};

}  // namespace

torddef::torddef(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister)
    : tstoreddef(orddef, doregister), low(alow), high(ahigh), ordtype(t) {
  setsize();
}

// The size is not stored; setsize derives it from the kind and, for a custom range, from the
// bounds, so it must run after these have been read.
torddef::torddef(Tcompilerqmufile& f) : tstoreddef(orddef, f) {
  ordtype = static_cast<tordtype>(f.getenumbyte(tordtype_count));
  low = f.getexprint();
  high = f.getexprint();
  // A range that ends below its start exists only in a damaged file.
  if (low > high) f.error = true;
  setsize();
}

void torddef::check_loaded() {
  // An integer or character kind of a fixed size holds the range (a
  // customint takes its size from the range; 64 and 128 bits hold any; the
  // boolean kinds other than Boolean take any value as true).
  switch (ordtype) {
    case u8bit:
    case u16bit:
    case u32bit:
    case s8bit:
    case s16bit:
    case s32bit:
    case uchar:
    case uwidechar: break;
    default: return;
  }
  // Signed and unsigned kinds share one test that spans both: with 8 bits anything from -128 to
  // 255 passes. The limits are computed in 64 bits, which is enough because the widest kind that
  // gets here has 32.
  const int bits = static_cast<int>(8 * ordinfo[ordtype].size);
  if (low < Tconstexprint(-(int64_t{1} << (bits - 1))) || high > Tconstexprint((int64_t{1} << bits) - 1))
    qmu_damaged();
}

void torddef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(ordtype);
  f.putexprint(low);
  f.putexprint(high);
  writeentry(f, iborddef);
}

std::string torddef::gettypename() const { return ordinfo[ordtype].name; }

void torddef::setsize() {
  savesize = ordtype == customint ? packedbitsize() / 8 : ordinfo[ordtype].size;
}

// Gives the bits a value needs in a bit-packed field. Examples: 0..10 has its highest value 10,
// which takes 4 bits. For -5..3 the larger of 4 (that is, 5 - 1) and 3 takes 3 bits, and the sign
// makes 4, enough for -8..7.
int64_t torddef::packedbitsize() const {
  if (ordtype == uvoid) return 0;
  const Tconstexprint limit_low(int64_t{-(int64_t{1} << 62)});
  const Tconstexprint limit_high(int64_t{(int64_t{1} << 62) - 1});
  // An unsigned 64-bit type takes the full width, and so does a signed one whose range reaches
  // down to -2^62 or up to 2^62. A signed 64-bit type with a smaller range goes on to the
  // calculation below.
  if (ordtype == u64bit || (ordtype == s64bit && (low <= limit_low || high > limit_high))) return 64;
  // One bit is enough for a range within 0..1 and for the boolean kinds, even for those that take
  // 8 bytes in memory. The comparison relies on the boolean kinds standing next to each other in
  // tordtype.
  if ((low >= Tconstexprint(0) && high <= Tconstexprint(1)) || (ordtype >= pasbool1 && ordtype <= bool64bit))
    return 1;
  // The exponent of the smallest power of two at least high + 1 (low >= 0),
  // or at least twice the larger of -low and high + 1 (low < 0).
  if (!low.isnegative()) return std::bit_width(high.uvalue);
  uint64_t neg = ~low.uvalue;  // -low - 1
  uint64_t pos = high.isnegative() ? 0 : high.uvalue;
  return 1 + std::bit_width(std::max(neg, pos));
}

// ---------------------------------------------------------------------------
// tfloatdef

namespace {

constexpr tordinfo floatinfo[tfloattype_count] = {{"Single", 4}, {"Double", 8},   {"Extended", 10},
                                                  {"CExtended", 12}, {"Comp", 8}, {"Currency", 8},
                                                  {"Float128", 0}};

}  // namespace

tfloatdef::tfloatdef(tfloattype t, bool doregister) : tstoreddef(floatdef, doregister), floattype(t) {
  setsize();
}

// Just the kind is stored; the size follows from the table above.
tfloatdef::tfloatdef(Tcompilerqmufile& f) : tstoreddef(floatdef, f) {
  floattype = static_cast<tfloattype>(f.getenumbyte(tfloattype_count));
  setsize();
}

void tfloatdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(floattype);
  writeentry(f, ibfloatdef);
}

std::string tfloatdef::gettypename() const { return floatinfo[floattype].name; }

void tfloatdef::setsize() { savesize = floatinfo[floattype].size; }

// ---------------------------------------------------------------------------
// tfiledef, tvariantdef

tfiledef::tfiledef(tfiletyp ft, tdef* element) : tstoreddef(filedef, true), filetyp(ft), typedfiledef(element) {}

// The reference to the element type exists in the file for typed files alone. savesize is not
// read: it stays zero until size() works it out, as that needs record types of the system unit.
tfiledef::tfiledef(Tcompilerqmufile& f) : tstoreddef(filedef, f) {
  filetyp = static_cast<tfiletyp>(f.getenumbyte(tfiletyp_count));
  if (filetyp == ft_typed) f.getderef(typedfiledefderef);
}

void tfiledef::buildderef() {
  tstoreddef::buildderef();
  if (filetyp == ft_typed) typedfiledefderef.build(typedfiledef);
}

void tfiledef::deref() {
  tstoreddef::deref();
  if (filetyp == ft_typed) typedfiledef = typedfiledefderef.resolve_def();
}

void tfiledef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(filetyp);
  if (filetyp == ft_typed) f.putderef(typedfiledefderef);
  writeentry(f, ibfiledef);
}

tvariantdef::tvariantdef(tvarianttype vt) : tstoreddef(variantdef, true), varianttype(vt) {
  savesize = tvardata_size;
}

// Variants have one fixed size, so it is set here again and does not appear in the file.
tvariantdef::tvariantdef(Tcompilerqmufile& f) : tstoreddef(variantdef, f) {
  varianttype = static_cast<tvarianttype>(f.getenumbyte(tvarianttype_count));
  savesize = tvardata_size;
}

void tvariantdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(varianttype);
  writeentry(f, ibvariantdef);
}

// ---------------------------------------------------------------------------
// Pointers and class references

tabstractpointerdef::tabstractpointerdef(tdeftyp atyp, tdef* def) : tstoreddef(atyp, true), pointeddef(def) {
  // A pointer or class reference takes over the generic and specialization marks of the type it
  // refers to. It has no parameters of its own, so is_generic and is_specialization still answer
  // false for it. Without a target type the marks stay unset.
  if (def) {
    defoptions.set(df_generic, def->defoptions.contains(df_generic));
    defoptions.set(df_specialization, def->defoptions.contains(df_specialization));
  }
}

tabstractpointerdef::tabstractpointerdef(tdeftyp atyp, Tcompilerqmufile& f) : tstoreddef(atyp, f) {
  f.getderef(pointeddefderef);
}

void tabstractpointerdef::buildderef() {
  tstoreddef::buildderef();
  pointeddefderef.build(pointeddef);
}

void tabstractpointerdef::deref() {
  tstoreddef::deref();
  pointeddef = pointeddefderef.resolve_def();
}

// Until voidpointertype has been set there is no definition to ask, and the fixed pointer size
// serves.
int64_t tabstractpointerdef::size() const { return voidpointertype ? voidpointertype->size() : pointer_size; }

int32_t tabstractpointerdef::alignment() const { return size_2_align(size()); }

void tabstractpointerdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(pointeddefderef);
}

namespace {

// The generic a specialization was made from, or none.
tdef* generic_of_specialization(tdef* def) {
  // Accepts a null definition, as untyped pointers have none. The result can also be null for a
  // specialization whose generic has not been set.
  if (!def || !def->defoptions.contains(df_specialization)) return nullptr;
  return cast<tstoreddef>(def)->genericdef;
}

// A class reference to a distinct copy of a class refers to the class the
// copy was made from.
tdef* classref_target(tdef* def) {
  // Climbs through a chain of distinct copies: for a copy of a copy of a class the result is the
  // class at the start. A copy without a parent ends the climb, and a definition that is no object
  // comes back unchanged.
  for (auto* od = dyn_cast_or_null<tobjectdef>(def); od && od->is_unique_objpasdef() && od->parent;
       od = od->parent)
    def = od->parent;
  return def;
}

}  // namespace

tpointerdef::tpointerdef(tdef* def) : tabstractpointerdef(pointerdef, def) {
  // The switch is read when the pointer type is declared and then kept and stored with it, so
  // arithmetic on the type follows the declaring code and not the code that uses it.
  has_pointer_math = current_settings.localswitches.contains(ls_pointermath);
  savesize = pointer_size;
  // A pointer to a specialization gets a pointer to the generic as its own generic. This calls the
  // same constructor again and goes on as long as the type pointed to is itself a specialization.
  // getreusable takes care of the table of this second pointer.
  if (tdef* gen = generic_of_specialization(def)) genericdef = cpointerdef.create(gen);
}

// The size is set from the constant, since the file holds just the flag for pointer arithmetic
// after the common part.
tpointerdef::tpointerdef(Tcompilerqmufile& f) : tabstractpointerdef(pointerdef, f) {
  has_pointer_math = f.getbyte() != 0;
  savesize = pointer_size;
}

// A routine-variable type with a symbol is shown by that symbol's name. An untyped pointer has no
// target to name and gives a bare "^".
std::string tpointerdef::gettypename() const {
  if (!pointeddef) return "^";
  if (pointeddef->typ == procvardef && pointeddef->typesym) return "^" + pointeddef->typesym->getrealname();
  return "^" + pointeddef->Typename();
}

void tpointerdef::qmuwrite(Tcompilerqmufile& f) {
  tabstractpointerdef::qmuwrite(f);
  f.putboolean(has_pointer_math);
  writeentry(f, ibpointerdef);
}

tclassrefdef::tclassrefdef(tdef* def) : tabstractpointerdef(classrefdef, classref_target(def)) {
  savesize = pointer_size;
  // Uses pointeddef and not the parameter: the base constructor has already received the class
  // that classref_target found, which may differ from the one passed in.
  if (tdef* gen = generic_of_specialization(pointeddef)) genericdef = cclassrefdef.create(gen);
}

tclassrefdef::tclassrefdef(Tcompilerqmufile& f) : tabstractpointerdef(classrefdef, f) { savesize = pointer_size; }

std::string tclassrefdef::gettypename() const {
  return "Class Of " + (pointeddef ? pointeddef->Typename() : std::string());
}

void tclassrefdef::qmuwrite(Tcompilerqmufile& f) {
  tabstractpointerdef::qmuwrite(f);
  writeentry(f, ibclassrefdef);
}

// ---------------------------------------------------------------------------
// tsetdef

tsetdef::tsetdef(tdef* def, int64_t low, int64_t high, bool doregister)
    : tstoreddef(setdef, doregister), elementdef(def), setmax(high) {
  // The setting is the allocation unit in bytes. Zero selects the plain layout: the base is 0 and
  // the size is 4 bytes for values below 32, 32 bytes for values below 256, and otherwise the
  // bytes needed for the highest value.
  const int64_t a = current_settings.setalloc;
  if (a == 0) {
    setbase = 0;
    savesize = high < 32 ? 4 : high < 256 ? 32 : (high + 7) / 8;
  } else {
    // With a unit, the base is rounded down to a whole unit and the size is a number of units. For
    // unit 1 and values 10..20 the base is 8 and the size (20 + 8 - 8) / 8 = 2. Values 0..20 give
    // 3, which is raised to 4. The mask works because the unit is a power of two.
    const int64_t bits = 8 * a;
    setbase = low & ~(bits - 1);
    savesize = a * ((high + bits - setbase) / bits);
    if (savesize == 3) savesize = 4;
  }
}

// Size, base and highest value are all stored, as they depend on the allocation setting at the
// declaration, which the loading side does not know.
tsetdef::tsetdef(Tcompilerqmufile& f) : tstoreddef(setdef, f) {
  f.getderef(elementdefderef);
  savesize = f.getint64();
  setbase = f.getint64();
  setmax = f.getint64();
  // Sets hold at most 256 elements, from a base at a whole byte.
  if (savesize < 0 || savesize > 32 || setbase % 8 != 0 || setmax < setbase || setmax - setbase >= 256)
    f.error = true;
}

void tsetdef::buildderef() {
  tstoreddef::buildderef();
  elementdefderef.build(elementdef);
}

void tsetdef::deref() {
  tstoreddef::deref();
  elementdef = elementdefderef.resolve_def();
}

void tsetdef::check_loaded() {
  // The base and the size are those the set's allocation unit (none, or
  // 1, 2, 4 or 8 bytes) gives for its highest value (the element type may
  // reach further: a constant's set type spans its elements only).
  if (!elementdef) return;
  // Repeats the constructor's formulas for one candidate unit, so a change there has to be made
  // here as well. A stored base of 8, highest value of 20 and size of 2 is accepted with unit 1.
  const auto fits = [this](int64_t a) {
    if (a == 0) return setbase == 0 && savesize == (setmax < 32 ? 4 : setmax < 256 ? 32 : (setmax + 7) / 8);
    const int64_t bits = 8 * a;
    if (setbase % bits != 0) return false;
    int64_t size = a * ((setmax + bits - setbase) / bits);
    if (size == 3) size = 4;
    return savesize == size;
  };
  for (const int64_t a : {0, 1, 2, 4, 8})
    if (fits(a)) return;
  qmu_damaged();
}

void tsetdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(elementdefderef);
  f.putint64(savesize);
  f.putint64(setbase);
  f.putint64(setmax);
  writeentry(f, ibsetdef);
}

std::string tsetdef::gettypename() const {
  return elementdef ? "Set Of " + elementdef->Typename() : "Empty Set";
}

// The general rule follows the size and could ask for more than 8 for a large set, so the result
// is capped at 8.
int32_t tsetdef::alignment() const { return std::min(tstoreddef::alignment(), int32_t{8}); }

// ---------------------------------------------------------------------------
// tformaldef

tformaldef::tformaldef(bool istyped) : tstoreddef(formaldef, true), typed(istyped) {}

tformaldef::tformaldef(Tcompilerqmufile& f) : tstoreddef(formaldef, f) { typed = f.getbyte() != 0; }

void tformaldef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putboolean(typed);
  writeentry(f, ibformaldef);
}

// ---------------------------------------------------------------------------
// tarraydef

namespace {

// The highest index of an array over a typed pointer: element size times
// count stays below the 64-bit signed limit.
int64_t pointer_array_high(const tpointerdef* def) {
  // The division keeps the byte count in range: for elements of 8 bytes the highest index is
  // 1152921504606846974, and that many elements plus one take 9223372036854775800 bytes. A missing
  // target type or a size below 1 counts as 1, which also avoids a division by zero.
  const int64_t s = def && def->pointeddef ? std::max<int64_t>(def->pointeddef->size(), 1) : 1;
  return std::numeric_limits<int64_t>::max() / s - 1;
}

tdef* pointer_array_range(const tpointerdef* def) {
  return def ? def->converted_pointer_to_array_range_type() : nullptr;
}

}  // namespace

// Creates the array without an element type. Callers set the options and then the element, because
// setelementdef looks at both the options and the range.
tarraydef::tarraydef(int64_t l, int64_t h, tdef* rangedef)
    : tstoreddef(arraydef, true), low_range(l), high_range(h), range_def(rangedef) {
  symtable.reset(new tarraysymtable(this));
}

// An open array is an empty range, 0..-1, plus its option; the real bound is not known until a
// call.
tarraydef::tarraydef(openarray_t) : tarraydef(0, -1, sizesint_def()) { array_options = {arr_open_array}; }

tarraydef::tarraydef(from_pointer_t, tpointerdef* def)
    : tarraydef(0, pointer_array_high(def), pointer_array_range(def)) {
  // Set before the element type, so that setelementdef leaves out the size check; the range here
  // is an upper limit and not an amount of memory.
  array_options = {arr_converted_pointer};
  setelementdef(def ? def->pointeddef : nullptr);
}

// No table is made here and no size is read. qmuload_subentries creates the table, and size()
// works from the element type once deref has resolved it.
tarraydef::tarraydef(Tcompilerqmufile& f) : tstoreddef(arraydef, f) {
  f.getderef(element_def_ref);
  f.getderef(range_def_ref);
  low_range = f.getint64();
  high_range = f.getint64();
  f.getsmallset(array_options);
}

tarraydef::~tarraydef() = default;

void tarraydef::buildderef() {
  tstoreddef::buildderef();
  symtable->buildderef();
  element_def_ref.build(element_def);
  range_def_ref.build(range_def);
}

void tarraydef::deref() {
  tstoreddef::deref();
  if (symtable) symtable->deref(false);
  element_def = element_def_ref.resolve_def();
  range_def = range_def_ref.resolve_def();
  // A plain array with elements has an index type (open arrays and arrays
  // that stand for pointers may have none).
  if (!range_def && array_options.empty() && high_range >= low_range && high_range != -1) qmu_damaged();
  // An index type is an ordinal of a machine size (a reference that a
  // damaged file points elsewhere is no array a program could declare).
  if (range_def && (range_def->typ == orddef || range_def->typ == enumdef)) {
    const int64_t s = range_def->size();
    if (s != 1 && s != 2 && s != 4 && s != 8) qmu_damaged();
  }
}

void tarraydef::check_loaded() {
  // A static array: an element type, a range that is not reversed and lies
  // in the index type's, and a size that can be held.
  constexpr tarraydefoptions special = {arr_dynamic,        arr_converted_pointer, arr_constructor,
                                        arr_array_of_const, arr_variant,           arr_generic_index,
                                        arr_open_array};
  if (!(array_options * special).empty()) return;
  // An empty range such as 0..-1 is allowed, one that ends further below its start is not. The
  // lowest 64-bit value is excluded first, since subtracting 1 from it would overflow.
  if (!element_def || (low_range != std::numeric_limits<int64_t>::min() && high_range < low_range - 1))
    qmu_damaged();
  if (auto* od = dyn_cast_or_null<torddef>(range_def)) {
    // The lower bound is checked even for an empty range, the upper one just when there are
    // elements: the -1 of a 0..-1 array lies outside an unsigned index type.
    if (Tconstexprint(low_range) < od->low || (high_range >= low_range && Tconstexprint(high_range) > od->high))
      qmu_damaged();
  } else if (auto* ed = dyn_cast_or_null<tenumdef>(range_def)) {
    if (low_range < ed->min() || (high_range >= low_range && high_range > ed->max())) qmu_damaged();
  }
  const int64_t s = size();
  if (s < 0) qmu_damaged();
  // A vector is aligned to its size.
  if (array_options.contains(arr_vector) && (s <= 0 || s > 64 || !std::has_single_bit(static_cast<uint64_t>(s))))
    qmu_damaged();
}

void tarraydef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(element_def_ref);
  f.putderef(range_def_ref);
  f.putint64(low_range);
  f.putint64(high_range);
  f.putsmallset(array_options);
  writeentry(f, ibarraydef);
}

void tarraydef::qmuwrite_subentries(Tcompilerqmufile& f) {
  symtable->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tarraydef::qmuload_subentries(Tcompilerqmufile& f) {
  symtable.reset(new tarraysymtable(this));
  symtable->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

// Range and options must be set before this call. An open array leaves through the range test,
// which matters because size() would end in an internal error for it. A size of -1 means too large
// and is reported once, here.
void tarraydef::setelementdef(tdef* def) {
  element_def = def;
  // Arrays whose range is not a real bound, and empty ranges, are not checked.
  constexpr tarraydefoptions unchecked = {arr_dynamic, arr_converted_pointer, arr_constructor,
                                          arr_generic_index};
  if (!(array_options * unchecked).empty() || high_range < low_range) return;
  if (size() == -1) message(sym_e_dataelementtoolarge);
}

bool tarraydef::empty_range() const {
  // The first test keeps the addition from overflowing at the highest 64-bit value.
  return high_range != std::numeric_limits<int64_t>::max() && high_range + 1 == low_range;
}

// Counts the elements in unsigned arithmetic and reports separately when the count does not fit. A
// dynamic array gives zero, as its length is not part of the type.
uint64_t tarraydef::count_checked(bool& overflow) const {
  overflow = false;
  if (array_options.contains(arr_dynamic)) return 0;
  const auto hi = static_cast<uint64_t>(high_range);
  if (high_range > 0 && low_range < 0) {
    // The only case in which hi - lo + 1 can pass 64 bits.
    const uint64_t qlo = low_range == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63
                                                                          : static_cast<uint64_t>(-low_range);
    // The limit is 2^63 - 2, so that the count, which is one more than the sum, stays within the
    // signed range. For -5..10 the sum is 10 + 5 and the count 16.
    if (hi + qlo > uint64_t{9223372036854775806u}) {
      overflow = true;
      return 0;
    }
    return hi + qlo + 1;
  }
  // Unsigned wrap-around gives the right answer for the remaining ranges: 0..-1 yields 2^64 - 1
  // plus 1, which wraps to 0, and -10..-1 yields 10.
  return hi - static_cast<uint64_t>(low_range) + 1;
}

// Zero can mean no elements, a dynamic array or too many elements. Code that must tell these apart
// calls count_checked, as size() does.
uint64_t tarraydef::elecount() const {
  bool overflow;
  return count_checked(overflow);
}

// Byte sizes and bit sizes must not be mixed up, so asking for the wrong one of the two is an
// internal error. An array without an element type has element size zero.
int64_t tarraydef::elesize() const {
  if (array_options.contains(arr_bitpacked)) internalerror(2006080101);
  return element_def ? element_def->size() : 0;
}

int64_t tarraydef::elepackedbitsize() const {
  if (!array_options.contains(arr_bitpacked)) internalerror(2006080102);
  return element_def ? element_def->packedbitsize() : 0;
}

// The result is in bytes; -1 says that the array is too large, and callers have to test for it.
// Dynamic arrays are answered first with the size of their pointer, and open arrays have no size
// at all.
int64_t tarraydef::size() const {
  constexpr int64_t limit = std::numeric_limits<int64_t>::max();
  if (array_options.contains(arr_dynamic)) return voidpointertype ? voidpointertype->size() : pointer_size;
  if (is_open()) internalerror(99080501);
  const bool bitpacked = array_options.contains(arr_bitpacked);
  const int64_t e = bitpacked ? elepackedbitsize() : elesize();
  // An element of size zero makes the whole array empty, and leaving here also keeps the division
  // below from dividing by zero.
  if (e == 0) return 0;
  bool overflow;
  const uint64_t n = count_checked(overflow);
  // An element that is itself too large makes the array too large.
  if (overflow || e < 0) return -1;
  // An empty static range (array[0..-1]) has no elements.
  if (n == 0) return 0;
  // The count decides, not where the range lies: array[MaxInt..MaxInt]
  // of Int64 is 8 bytes (the element addresses wrap as they do at run
  // time).
  const auto per = static_cast<uint64_t>(limit / e);
  if (n > static_cast<uint64_t>(limit) || per < n) return -1;
  // The product cannot overflow any more, since the count was compared with the limit divided by
  // the element size.
  const int64_t total = e * static_cast<int64_t>(n);
  if (!bitpacked) return total;
  // A bit-packed total is rounded up to whole bytes: 10 elements of 3 bits are 30 bits and take 4
  // bytes.
  return total / 8 + (total % 8 != 0 ? 1 : 0);
}

int32_t tarraydef::alignment() const {
  if (array_options.contains(arr_vector)) return static_cast<int32_t>(size());
  if (array_options.contains(arr_dynamic))
    return voidpointertype ? voidpointertype->alignment() : static_cast<int32_t>(pointer_size);
  if (array_options.contains(arr_bitpacked) && is_ordinal(element_def)) {
    // The alignment of the unsigned integer that loads a packed element.
    const int b = packedbitsloadsize(static_cast<int>(elepackedbitsize()));
    tdef* const loadtypes[] = {u8inttype, u16inttype, u32inttype, u64inttype};
    tdef* t = loadtypes[std::countr_zero(static_cast<unsigned>(b))];
    return t ? t->alignment() : b;
  }
  return element_def ? element_def->alignment() : 1;
}

bool tarraydef::needs_inittable() const {
  return array_options.contains(arr_dynamic) || (element_def && element_def->needs_inittable());
}

bool tarraydef::needs_separate_initrtti() const {
  if (array_options.contains(arr_bitpacked)) return false;
  return element_def && element_def->needs_separate_initrtti();
}

// The order of the tests matters, because an array can carry several options and the first match
// names it. Constant strings and arrays of const come before dynamic and open arrays; what is left
// is a static array, shown with its index type if that is an enumeration and otherwise with its
// bounds.
std::string tarraydef::gettypename() const {
  const std::string t = element_def ? element_def->Typename() : std::string();
  if (array_options.contains(arr_constant_string)) return "Constant String";
  if (array_options.contains(arr_array_of_const) || array_options.contains(arr_constructor)) {
    const bool openrange = high_range == -1 && low_range == 0;
    if (array_options.contains(arr_variant) || openrange) return "Array Of Const";
    return "{Array Of Const/Constant Open} Array of " + t;
  }
  if (array_options.contains(arr_dynamic)) return "{Dynamic} Array Of " + t;
  if (is_open()) return "{Open} Array Of " + t;
  std::string s = array_options.contains(arr_bitpacked) ? "BitPacked Array[" : "Array[";
  if (range_def && range_def->typ == enumdef)
    s += range_def->Typename();
  else
    s += tostr(low_range) + ".." + tostr(high_range);
  return s + "] Of " + t;
}

// Used in assembler names for parameters whose type has no name. Just arrays of const and open
// arrays can be declared that way, so another array here is an internal error.
std::string tarraydef::getmangledparaname() const {
  if (array_options.contains(arr_array_of_const)) return "array_of_const";
  if (!is_open()) internalerror(200204176);
  return "array_of_" + (element_def ? element_def->mangledparaname() : std::string());
}

// The element type is assigned directly and not through setelementdef, so an array that is too
// large is not reported again for its copy.
tstoreddef* tarraydef::getcopy() {
  tarraydef* d = carraydef.create(low_range, high_range, range_def);
  d->array_options = array_options;
  d->element_def = element_def;
  return d;
}

tarraydef* tarraydef::getreusable(tdef* def, int64_t count) { return getreusable_intern(def, count, {}); }

// Hands out one shared array type per element type, count and options within a module. The first
// request creates it, later ones return the same object, so callers must not change what they
// receive.
tarraydef* tarraydef::getreusable_intern(tdef* def, int64_t count, tarraydefoptions options) {
  // Without an element type (the system unit's character types before they
  // exist) there is nothing to share.
  if (!def) return nullptr;
  if (!current_module) internalerror(2011081301);
  // The key: element definition, count and options, without padding bytes.
  uint8_t key[sizeof(def) + sizeof(count) + 2];
  // The options enter the key as two bytes. The parts are copied one after the other into a byte
  // array because a struct could hold undefined bytes between them, and two equal requests would
  // then miss each other.
  const auto optbits = static_cast<uint16_t>(options.bits());
  std::memcpy(key, &def, sizeof(def));
  std::memcpy(key + sizeof(def), &count, sizeof(count));
  std::memcpy(key + sizeof(def) + sizeof(count), &optbits, 2);
  THashSetItem* item = current_module->reusable_array_defs.findoradd(key, sizeof(key));
  if (tdef* d = reusable_def(item)) return cast<tarraydef>(d);
  // With no table open the constructor cannot insert the new array into whatever scope is being
  // parsed. setup_reusable_def puts it into the proper table and restores the stack, so no return
  // may come between the two.
  TSymtablestack* saved = symtablestack;
  symtablestack = nullptr;
  // The count becomes the range 0..count - 1; a count of zero gives 0..-1, which the code above
  // treats as empty.
  tarraydef* a = carraydef.create(0, count - 1, sizesinttype);
  a->setelementdef(def);
  a->array_options = options;
  setup_reusable_def(def, a, item, saved);
  return a;
}

// For a definition that may never be registered. The mark is set while it has no number, and
// register_def takes it away again.
tarraydef* tarraydef::getreusable_no_free(tdef* def, int64_t count) {
  tarraydef* a = getreusable(def, count);
  if (!a->registered()) a->defoptions.include(df_not_registered_no_free);
  return a;
}

// ---------------------------------------------------------------------------
// Records and objects

tabstractrecorddef::tabstractrecorddef(const std::string& n, tdeftyp atyp, bool doregister)
    : tstoreddef(atyp, doregister), upper_name(upper(n)), declared_name(n) {
  // The dotted namespace becomes a path and serves as the default library: "a.b.c" turns into
  // "a/b/c". Without a namespace import_library stays unset.
  if (current_module && !current_module->namespace_name.empty()) {
    std::string lib = current_module->namespace_name;
    std::replace(lib.begin(), lib.end(), '.', '/');
    import_library = lib;
  }
}

// The upper-case name is derived again and not stored. An empty library name in the file stands
// for none, matching the empty string that qmuwrite puts for an unset one.
tabstractrecorddef::tabstractrecorddef(tdeftyp atyp, Tcompilerqmufile& f) : tstoreddef(atyp, f) {
  declared_name = f.getstring();
  upper_name = upper(declared_name);
  std::string lib = f.getstring();
  if (!lib.empty()) import_library = lib;
  f.getsmallset(object_options);
}

tabstractrecorddef::~tabstractrecorddef() = default;

TSymtable* tabstractrecorddef::getsymtable(tgetsymtable t) const {
  return t == gst_record ? symtable.get() : nullptr;
}

void tabstractrecorddef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putstring(declared_name);
  f.putstring(import_library.value_or(std::string()));
  f.putsmallset(object_options);
}

// A copy shares its member table with its source, so the source reports the missing bodies and
// they are not reported twice.
void tabstractrecorddef::check_forwards() {
  if (!is_copy() && symtable) symtable->check_forwards();
}

trecorddef::trecorddef(const std::string& n, tabstractrecordsymtable* table)
    : tabstractrecorddef(n, recorddef, true) {
  symtable.reset(table);
  // A table with one user belongs to this record. A table with more users came from getcopy and
  // keeps its first owner, which is how a copy finds its source later on.
  if (table && table->ref_count == 1) table->owner_def = this;
}

// Must run before the base constructor, since that is what inserts a definition into the open
// table. The caller therefore passes the result on through a second constructor, which gives the
// saved stack back at its end.
trecorddef::internal_start trecorddef::start_internal(const std::string& n, int8_t alignment,
                                                      int8_t minalignment) {
  // No open table may take the new definition.
  internal_start start{symtablestack, new trecordsymtable(n, alignment, minalignment)};
  symtablestack = nullptr;
  return start;
}

trecorddef::trecorddef(global_internal_t, const std::string& n, int8_t alignment, int8_t minalignment)
    : trecorddef(global_internal_t{}, n, start_internal(n, alignment, minalignment)) {}

trecorddef::trecorddef(global_internal_t, const std::string& n, internal_start start)
    : trecorddef(n, start.table) {
  // An unnamed record needs a name that is unique. init_defid provides the id for it although the
  // record is not registered yet, and table and definition are renamed together so that their
  // names agree.
  if (n.empty()) {
    init_defid();
    const std::string internal = "$InternalRec" + unique_id_str();
    start.table->realname = internal;
    start.table->name = upper(internal);
    declared_name = internal;
    upper_name = upper(internal);
  }
  // The record goes into the unit's own table, that of the implementation once it exists and
  // otherwise that of the interface. It is inserted by hand because the constructor ran without an
  // open table.
  TSymtable* st = nullptr;
  if (current_module)
    st = current_module->implementation_table ? current_module->implementation_table.get()
                                              : current_module->interface_table.get();
  if (st) {
    if (!owner) st->insertdef(this);
    if (!n.empty()) {
      ttypesym* ts = ctypesym.create(n, this);
      // Counts one use, so that a type the compiler made is not reported as unused.
      ts->increfcountby(1);
      st->insert(ts);
    }
  }
  symtablestack = start.saved_stack;
  // Marking both tables as written keeps type information from being produced for a record that is
  // not part of the program's source.
  defstates.include(ds_rtti_table_written);
  defstates.include(ds_init_table_written);
  defoptions.include(df_internal_record);
}

// Member symbols are not read here but by qmuload_subentries. A copy stores a reference to its
// source and nothing about the layout, so its constructor ends early; the options that tell it is
// a copy were read by the base constructors.
trecorddef::trecorddef(Tcompilerqmufile& f) : tabstractrecorddef(recorddef, f) {
  if (is_copy()) {
    // The shared table is attached by deref.
    f.getderef(source_def_ref);
    return;
  }
  auto* st = new trecordsymtable(declared_name, 0, 0);
  symtable.reset(st);
  st->current_field_alignment = static_cast<int8_t>(f.getbyte());
  st->record_alignment = static_cast<int8_t>(f.getbyte());
  st->pad_alignment = static_cast<int8_t>(f.getbyte());
  st->field_alignment_mode = static_cast<int8_t>(f.getbyte());
  st->min_record_alignment = static_cast<int8_t>(f.getbyte());
  const int64_t datasize = f.getint64();
  // A size below zero exists only in a damaged file.
  if (datasize < 0) f.error = true;
  // The table gets a valid size even if the stored one was below zero; the error flag set before
  // makes the load fail anyway.
  st->setdatasize(datasize < 0 ? 0 : datasize);
  st->padding_size = f.getword();
  f.getsmallset(st->declared_operators);
  st->owner_def = this;
}

trecorddef::~trecorddef() = default;

void trecorddef::buildderef() {
  tstoreddef::buildderef();
  // The shared table still names its first owner, so the reference leads to the original record
  // even from a copy of a copy.
  if (is_copy())
    source_def_ref.build(cast_or_null<tdef>(symtable->owner_def));
  else
    symtable->buildderef();
}

namespace {

// The records of the system unit the compiler itself needs, by upper-cased name.
struct twellknownrecord {
  const char* name;
  trecorddef*& slot;
};

}  // namespace

void fill_wellknown_record(trecorddef* def) {
  // The table holds references to the global slots, so an assignment to the member changes the
  // slot itself. A slot that is filled keeps its record: the first match stays.
  const twellknownrecord records[] = {
      {"TGUID", rec_tguid}, {"JMP_BUF", rec_jmp_buf}, {"TEXCEPTADDR", rec_exceptaddr}};
  for (const twellknownrecord& r : records)
    if (def->upper_name == r.name && !r.slot) r.slot = def;
}

// Called from the destructor, when the object is no longer whole, so addresses are compared and
// nothing is read through the pointer. The three lists go by the type of the slots. A new
// well-known slot must be added here, or it would keep pointing to a freed definition.
void forget_wellknown(const tdef* def) {
  tsymtablestate& st = symtablestate;
  for (trecorddef* tsymtablestate::*slot :
       {&tsymtablestate::rec_tguid, &tsymtablestate::rec_jmp_buf, &tsymtablestate::rec_exceptaddr})
    if (st.*slot == def) st.*slot = nullptr;
  for (tobjectdef* tsymtablestate::*slot :
       {&tsymtablestate::class_tobject, &tsymtablestate::class_tcustomattribute,
        &tsymtablestate::interface_iunknown, &tsymtablestate::interface_idispatch,
        &tsymtablestate::objc_protocoltype, &tsymtablestate::java_jlobject, &tsymtablestate::java_jlthrowable,
        &tsymtablestate::java_zrkbaserecordtype, &tsymtablestate::java_jlstring,
        &tsymtablestate::java_ansistring, &tsymtablestate::java_shortstring, &tsymtablestate::java_jlenum,
        &tsymtablestate::java_juenumset, &tsymtablestate::java_jubitset, &tsymtablestate::java_procvarbase})
    if (st.*slot == def) st.*slot = nullptr;
  for (tdef* tsymtablestate::*slot :
       {&tsymtablestate::objc_metaclasstype, &tsymtablestate::objc_superclasstype,
        &tsymtablestate::objc_idtype, &tsymtablestate::objc_seltype, &tsymtablestate::objc_objecttype,
        &tsymtablestate::objc_fastenumeration, &tsymtablestate::objc_fastenumerationstate})
    if (st.*slot == def) st.*slot = nullptr;
}

// A copy takes its member table from the source found here, sharing it and not duplicating the
// symbols. If the source cannot be resolved the copy stays without a table, which the methods
// below allow for.
void trecorddef::deref() {
  tstoreddef::deref();
  if (is_copy()) {
    source_def = source_def_ref.resolve_def<tabstractrecorddef>(tdeftyp::recorddef);
    if (source_def && source_def->symtable)
      symtable.reset(cast<tabstractrecordsymtable>(source_def->symtable->getcopy()));
  } else if (symtable) {
    symtable->deref(false);
  }
  // Only the system unit's interface fills the well-known slots.
  if (owner && owner->kind == global_table && owner->name == "SYSTEM") fill_wellknown_record(this);
}

void trecorddef::check_loaded() {
  if (!is_copy() && symtable) symtable->check_loaded();
}

// Must mirror the loading constructor, including its early end for copies: the layout fields are
// written just for a record that has its own table.
void trecorddef::qmuwrite(Tcompilerqmufile& f) {
  tabstractrecorddef::qmuwrite(f);
  if (is_copy()) {
    f.putderef(source_def_ref);
  } else {
    auto* st = cast<trecordsymtable>(symtable.get());
    f.putbyte(static_cast<uint8_t>(st->current_field_alignment));
    f.putbyte(static_cast<uint8_t>(st->record_alignment));
    f.putbyte(static_cast<uint8_t>(st->pad_alignment));
    f.putbyte(static_cast<uint8_t>(st->field_alignment_mode));
    f.putbyte(static_cast<uint8_t>(st->min_record_alignment));
    f.putint64(st->data_size);
    f.putword(st->padding_size);
    f.putsmallset(st->declared_operators);
  }
  writeentry(f, ibrecorddef);
}

void trecorddef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (!is_copy()) symtable->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void trecorddef::qmuload_subentries(Tcompilerqmufile& f) {
  if (!is_copy()) symtable->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

TImplementedInterface::TImplementedInterface(tobjectdef* aintf) : intf_def(aintf) {}

TImplementedInterface::TImplementedInterface(const tderef& intfref, const tderef& getterref)
    : intf_def_ref(intfref), implements_getter_ref(getterref) {}

// addmapping allocates the strings and the hash list keeps them as untyped pointers, so they have
// to be deleted one by one here.
TImplementedInterface::~TImplementedInterface() {
  if (name_mappings)
    for (int32_t i = 0; i < name_mappings->count(); ++i) delete static_cast<std::string*>(name_mappings->get(i));
}

namespace {

// The kinds whose definitions carry a GUID and a list of implemented
// interfaces.
bool has_guid_kind(tobjecttyp ot) {
  return ot == odt_interfacecom || ot == odt_interfacecorba || ot == odt_dispinterface;
}

// The loading constructor reads an interface list for exactly these kinds, and the other
// constructor creates the list for the same ones. Extending the set changes the stored form of the
// kinds added.
bool has_interface_list_kind(tobjecttyp ot) {
  return ot == odt_class || ot == odt_objcclass || ot == odt_objcprotocol || ot == odt_javaclass ||
         ot == odt_interfacejava;
}

// The kinds whose instances hold the parent's fields.
bool inherits_fields_kind(tobjecttyp ot) {
  return ot == odt_class || ot == odt_object || ot == odt_objcclass || ot == odt_javaclass;
}

// Bytes of one stored virtual-method slot and one implemented interface.
constexpr int32_t stored_vmt_entry_size = 5;
// Made up of two references of 4 bytes, an offset of 4 and a kind of 1, which is 13; the method
// slot above is one reference and one visibility byte, 5. The numbers bound the counts read from a
// file and must follow the fields that qmuwrite stores.
constexpr int32_t stored_interface_size = 13;

}  // namespace

tobjectdef::tobjectdef(tobjecttyp ot, const std::string& n, tobjectdef* aparent, bool doregister)
    : tabstractrecorddef(n, objectdef, doregister), objecttype(ot) {
  // Lets the table that holds the helper know that it has one, so that later lookups can ask the
  // table and need not search it.
  if (ot == odt_helper && owner) owner->includeoption(opt_has_helpers);
  symtable.reset(new tObjectSymtable(this, n, current_settings.packrecords,
                                     static_cast<int8_t>(current_settings.alignment.record_min)));
  // The member table has to exist by now, because set_parent adds the parent's size and alignment
  // to it.
  set_parent(aparent);
  if (has_guid_kind(ot)) prepareguid();
  if (has_interface_list_kind(ot)) implemented_interfaces = std::make_unique<TJXObjectList>(true);
}

// Reads the fields in the order of qmuwrite. Several parts depend on objecttype, such as the GUID,
// the extended type and the interface list, so it comes first. Parent, methods and interfaces are
// references until deref has run.
tobjectdef::tobjectdef(Tcompilerqmufile& f) : tabstractrecorddef(objectdef, f) {
  objecttype = static_cast<tobjecttyp>(f.getenumbyte(tobjecttyp_count));
  helper_kind = f.getbyte();
  std::string ext = f.getstring();
  if (!ext.empty()) external_name = std::move(ext);
  auto* st = new tObjectSymtable(this, declared_name, 0, 0);
  symtable.reset(st);
  st->data_size = f.getint64();
  st->padding_size = f.getword();
  st->current_field_alignment = static_cast<int8_t>(f.getbyte());
  st->record_alignment = static_cast<int8_t>(f.getbyte());
  st->min_record_alignment = static_cast<int8_t>(f.getbyte());
  f.getderef(vmt_field_ref);
  f.getderef(parent_ref);
  if (has_guid_kind(objecttype)) {
    iid_guid = std::make_unique<tguid>(f.getguid());
    iid_str = f.getstring();
  }
  abstract_count = f.getlongint();
  if (objecttype == odt_helper) f.getderef(extended_def_ref);
  vmt_entries.resize(static_cast<size_t>(f.getcount32(stored_vmt_entry_size)));
  for (tvmtentry& e : vmt_entries) {
    f.getderef(e.procdefderef);
    e.visibility = static_cast<tvisibility>(f.getenumbyte(vis_none + 1));
  }
  if (has_interface_list_kind(objecttype)) {
    // The list owns its entries. Each is created with its two references and completed right after
    // with the stored offset and kind.
    implemented_interfaces = std::make_unique<TJXObjectList>(true);
    const int32_t count = f.getcount32(stored_interface_size);
    for (int32_t i = 0; i < count; ++i) {
      tderef intf, getter;
      f.getderef(intf);
      f.getderef(getter);
      TImplementedInterface* ii = cimplementedinterface.create_deref(intf, getter);
      implemented_interfaces->add(ii);
      ii->ioffset = f.getlongint();
      ii->entry_kind = f.getbyte();
    }
  }
  if (is_copy()) f.getderef(source_def_ref);
}

tobjectdef::~tobjectdef() = default;

void tobjectdef::buildderef() {
  tstoreddef::buildderef();
  vmt_field_ref.build(vmt_field);
  parent_ref.build(parent);
  // The source is normally known; if it is not set, the owner of the shared table takes its place.
  // A class that is no copy builds the references of its own members instead.
  if (is_copy())
    source_def_ref.build(source_def ? source_def : cast_or_null<tdef>(symtable->owner_def));
  else
    symtable->buildderef();
  if (objecttype == odt_helper) extended_def_ref.build(extended_def);
  for (tvmtentry& e : vmt_entries) e.procdefderef.build(e.procdef);
  if (implemented_interfaces)
    for (int32_t i = 0; i < implemented_interfaces->count(); ++i)
      implemented_interfaces->at<TImplementedInterface>(i)->buildderef();
}

namespace {

// The well-known classes, filled from the unit that declares them when it
// is loaded: a user class of the same name elsewhere does not replace them.
struct twellknownclass {
  tobjecttyp kind;
  const char* name;
  tobjectdef* tsymtablestate::*slot;
  bool objc_unit;   // also from the Objective-C run-time unit
  bool not_formal;  // only a complete (not formal) Java class
};
constexpr twellknownclass wellknown_classes[] = {
    {odt_class, "TOBJECT", &tsymtablestate::class_tobject, false, false},
    {odt_javaclass, "TOBJECT", &tsymtablestate::class_tobject, false, false},
    {odt_interfacecom, "IUNKNOWN", &tsymtablestate::interface_iunknown, false, false},
    {odt_interfacecom, "IDISPATCH", &tsymtablestate::interface_idispatch, false, false},
    {odt_objcclass, "PROTOCOL", &tsymtablestate::objc_protocoltype, true, false},
    {odt_javaclass, "JLOBJECT", &tsymtablestate::java_jlobject, false, true},
    {odt_javaclass, "JLTHROWABLE", &tsymtablestate::java_jlthrowable, false, true},
    {odt_javaclass, "ZRKBASERECORDTYPE", &tsymtablestate::java_zrkbaserecordtype, false, true},
    {odt_javaclass, "JLSTRING", &tsymtablestate::java_jlstring, false, true},
    {odt_javaclass, "ANSISTRINGCLASS", &tsymtablestate::java_ansistring, false, true},
    {odt_javaclass, "SHORTSTRINGCLASS", &tsymtablestate::java_shortstring, false, true},
    {odt_javaclass, "JLENUM", &tsymtablestate::java_jlenum, false, true},
    {odt_javaclass, "JUENUMSET", &tsymtablestate::java_juenumset, false, true},
    {odt_javaclass, "ZRKBITSET", &tsymtablestate::java_jubitset, false, true},
    {odt_javaclass, "ZRKBASEPROCVARTYPE", &tsymtablestate::java_procvarbase, false, true},
};

// Whether a table is the interface of the unit of that name.
bool is_unit_interface(const TSymtable* st, const char* unitname) {
  return st && st->kind == global_table && st->name == unitname;
}

// Runs for an object that belongs to the system unit or an Objective-C base unit and is skipped
// for others. A row of the table must agree in kind and upper-case name, and a formal Java class
// does not count for the rows that ask for a complete one.
void fill_wellknown_class(tobjectdef* d) {
  const bool in_system = is_unit_interface(d->owner, "SYSTEM");
  // The root classes of the Objective-C run time are in the unit OBJCBASE.
  const bool in_objc = is_unit_interface(d->owner, "OBJC") || is_unit_interface(d->owner, "OBJCBASE");
  if (!in_system && !in_objc) return;
  for (const twellknownclass& w : wellknown_classes) {
    if (w.kind != d->objecttype || d->upper_name != w.name) continue;
    if (!in_system && !w.objc_unit) continue;
    if (w.not_formal && d->object_options.contains(oo_is_formal)) continue;
    symtablestate.*w.slot = d;
  }
}

}  // namespace

void tobjectdef::deref() {
  tstoreddef::deref();
  // The parent is not resolved yet: every root and every descendant of the
  // class is looked at.
  if (!parent) fill_wellknown_class(this);
  // The references to parent, pointer field and methods can be resolved in one pass, since at this
  // stage the objects they name have been created even if their own deref is still to come.
  vmt_field = vmt_field_ref.resolve_sym<tfieldvarsym>(fieldvarsym);
  parent = parent_ref.resolve_def<tobjectdef>(objectdef);
  if (is_copy()) {
    source_def = source_def_ref.resolve_def<tabstractrecorddef>();
    // Tested before the shared table is fetched: the reference comes from the file and might name
    // a record or nothing at all.
    if (!source_def || source_def->typ != objectdef) qmu_damaged();
    symtable.reset(cast<tabstractrecordsymtable>(source_def->symtable->getcopy()));
  } else {
    symtable->deref(false);
  }
  if (objecttype == odt_helper) extended_def = extended_def_ref.resolve_def();
  for (tvmtentry& e : vmt_entries) e.procdef = e.procdefderef.resolve_def<tprocdef>(procdef);
  if (implemented_interfaces)
    for (int32_t i = 0; i < implemented_interfaces->count(); ++i)
      implemented_interfaces->at<TImplementedInterface>(i)->deref();
}

void tobjectdef::check_loaded() {
  if (is_copy() || !symtable) return;
  symtable->check_loaded();
  // The class record has a slot for each virtual method, at the method's
  // number, and at least the parent's slots.
  if (abstract_count < 0 || (parent && parent->vmt_entries.size() > vmt_entries.size())) qmu_damaged();
  for (tsym* sym : items<tsym>(symtable->symbols)) {
    auto* ps = dyn_cast<tprocsym>(sym);
    if (!ps) continue;
    for (tprocdef* pd : items<tprocdef>(ps->procdeflist)) {
      // Methods that are not virtual have no slot, and a routine that belongs to another class is
      // checked with that class.
      if (!pd->routine_options.contains(po_virtual) || pd->struct_ != this) continue;
      if (pd->extnumber >= vmt_entries.size() || vmt_entries[pd->extnumber].procdef != pd) qmu_damaged();
    }
  }
  // An interface the class implements by its own methods has its table's
  // pointer in the instance.
  if (implemented_interfaces)
    for (int32_t i = 0; i < implemented_interfaces->count(); ++i) {
      auto* ii = implemented_interfaces->at<TImplementedInterface>(i);
      // The pointer must lie fully inside the instance: with 24 bytes of data the last valid
      // offset is 16. Interfaces delegated to a field or property have no such pointer and are not
      // tested.
      if (ii->entry_kind > et_fieldvalueclass ||
          (ii->entry_kind == et_standard &&
           (ii->ioffset < 0 || ii->ioffset > symtable->data_size - int64_t{pointer_size})))
        qmu_damaged();
    }
}

void tobjectdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (!is_copy()) {
    // Member symbols count towards the indirect checksum just like the class itself. The old state
    // is saved, because a class can be written while that checksum is already on.
    const bool ind = f.indirect_crc_on;
    f.indirect_crc_on = true;
    symtable->qmuwrite(f);
    f.indirect_crc_on = ind;
  }
  tstoreddef::qmuwrite_subentries(f);
}

void tobjectdef::qmuload_subentries(Tcompilerqmufile& f) {
  if (!is_copy()) symtable->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

void tobjectdef::qmuwrite(Tcompilerqmufile& f) {
  // The layout of classes users may depend on enters the indirect checksum.
  const bool ind = f.indirect_crc_on;
  f.indirect_crc_on = true;
  // From here on the order is fixed by the loading constructor. The checksum switch stays on until
  // the entry is closed and is then put back to what it was before.
  tabstractrecorddef::qmuwrite(f);
  f.putbyte(objecttype);
  f.putbyte(helper_kind);
  f.putstring(external_name.value_or(std::string()));
  f.putint64(symtable->data_size);
  f.putword(symtable->padding_size);
  f.putbyte(static_cast<uint8_t>(symtable->current_field_alignment));
  f.putbyte(static_cast<uint8_t>(symtable->record_alignment));
  f.putbyte(static_cast<uint8_t>(symtable->min_record_alignment));
  f.putderef(vmt_field_ref);
  f.putderef(parent_ref);
  if (has_guid_kind(objecttype)) {
    // The kind decides whether a GUID is read back, so an absent one is written as zeros and an
    // absent text as an empty string.
    f.putguid(iid_guid ? *iid_guid : tguid{});
    f.putstring(iid_str.value_or(std::string()));
  }
  f.putlongint(abstract_count);
  if (objecttype == odt_helper) f.putderef(extended_def_ref);
  f.putlongint(static_cast<int32_t>(vmt_entries.size()));
  for (const tvmtentry& e : vmt_entries) {
    f.putderef(e.procdefderef);
    f.putbyte(e.visibility);
  }
  // The reader decides by the object's kind while this tests the pointer. Both agree because the
  // constructors create the list for exactly the kinds that has_interface_list_kind names.
  if (implemented_interfaces) {
    f.putlongint(implemented_interfaces->count());
    for (int32_t i = 0; i < implemented_interfaces->count(); ++i) {
      const auto* ii = implemented_interfaces->at<TImplementedInterface>(i);
      f.putderef(ii->intf_def_ref);
      f.putderef(ii->implements_getter_ref);
      // Stores the effective offset. For an interface delegated to a field this is the field's
      // offset, which getioffset finds even if ioffset was not filled in.
      f.putlongint(ii->getioffset());
      f.putbyte(ii->entry_kind);
    }
  }
  if (is_copy()) f.putderef(source_def_ref);
  writeentry(f, ibobjectdef);
  f.indirect_crc_on = ind;
}

// ---------------------------------------------------------------------------
// Routines and routine variables

const std::array<std::string_view, tproctypeoption_count> proctypeoptionkeywords = {
    "potype_none",      "program initialization", "\"INITIALIZATION\"",   "\"FINALIZATION\"",
    "\"CONSTRUCTOR\"",  "\"DESTRUCTOR\"",         "\"OPERATOR\"",         "\"PROCEDURE\"",
    "\"FUNCTION\"",     "\"CLASS CONSTRUCTOR\"",  "\"CLASS DESTRUCTOR\"", "property getters",
    "property setters", "exception filters",      "\"main\" stub",        "package stub",
    "lib \"main\" stub"};

// Indexed by tprocoption, so the texts must stand in the order of that enumeration. A keyword that
// serves several options, such as "MESSAGE", appears once for each of them.
const std::array<std::string_view, tprocoption_count> procoptionkeywords = {
    "po_none",
    "\"CLASS\"",
    "\"VIRTUAL\"",
    "\"ABSTRACT\"",
    "\"FINAL\"",
    "\"STATIC\"",
    "\"OVERRIDE\"",
    "method pointers",
    "\"INTERRUPT\"",
    "po_iocheck",
    "\"ASSEMBLER\"",
    "\"MESSAGE\"",
    "\"MESSAGE\"",
    "\"EXPORT\"",
    "\"EXTERNAL\"",
    "\"OVERLOAD\"",
    "variable argument lists",
    "po_internconst",
    "po_addressonly",
    "\"PUBLIC\"",
    "po_hascallingconvention",
    "\"REINTRODUCE\"",
    "po_explicitparaloc",
    "\"NOSTACKFRAME\"",
    "po_has_mangledname",
    "po_has_public_name",
    "\"FORWARD\"",
    "global routines",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"SYSCALL\"",
    "\"INLINE\"",
    "\"COMPILERPROC\"",
    "po_has_importdll",
    "po_has_importname",
    "po_kylixlocal",
    "\"DISPID\"",
    "po_weakexternal",
    "po_objc",
    "po_enumerator_movenext",
    "po_optional",
    "po_delphi_nested_cc",
    "RTL procedures",
    "non-virtual Java methods",
    "po_ignore_for_overload_resolution",
    "po_auto_raised_visibility",
    "\"FAR\"",
    "po_hasnearfarcallmodel",
    "\"NORETURN\"",
    "po_is_function_ref",
    "C-style blocks",
    "po_is_auto_getter",
    "po_is_auto_setter",
    "po_noinline",
    "C-style array-of-const",
    "objc-related-result-type"};

// Names the option with the lowest number in the set, for messages that mention one offending
// directive. The set must not be empty.
std::string get_first_proc_str(const tprocoptions& options) {
  if (options.empty()) internalerror(2018051700);
  for (int i = 0; i < tprocoption_count; ++i)
    if (options.contains(static_cast<tprocoption>(i))) return std::string(procoptionkeywords[static_cast<size_t>(i)]);
  // Only bits past the last option.
  return {};
}

// Does nothing until other code installs its own function. tprocdef::deref calls it with the
// assembler name of an exported routine, so it must be callable at any time and is never left
// empty here.
tdeffileaddexportproc do_deffile_addexport = [](const std::string& /*name*/) {};

namespace {

// The most alias names an entry can hold (the count is one byte).
constexpr int32_t max_stored_alias_names = 255;

bool is_hidden_para(const tparavarsym* p) { return p->varoptions.contains(vo_is_hidden_para); }

// The parameters in parameter order (none before calcparas).
template <class F>
void each_para(const tparalist* params, F f) {
  if (!params) return;
  for (int32_t i = 0; i < params->count(); ++i) f(params->at<tparavarsym>(i));
}

// The parameter symbols of a table in insertion order.
template <class F>
void each_table_para(const TSymtable* st, F f) {
  if (!st) return;
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    if (auto* p = dyn_cast<tparavarsym>(st->symbols.at<tsym>(i))) f(p);
  }
}

bool has_result(const tdef* result_def) { return result_def && !is_void(result_def); }

std::string para_mangled_type(const tparavarsym* p) {
  return p->vardef ? p->vardef->mangledparaname() : std::string();
}

// The index of a side in result_location and the parameters' paraloc.
int side_index(tcallercallee side) { return side == calleeside ? 1 : 0; }

// A deep copy of a location record into another.
void copy_paraloc(const TCGPara& from, TCGPara& to) {
  to.assign(from);
  to.defderef = from.defderef;
}

// --- the parameter list for messages

const char* varspez_prefix(tvarspez v) {
  switch (v) {
    case vs_const: return "const ";
    case vs_var: return "var ";
    case vs_out: return "out ";
    case vs_constref: return "constref ";
    default: return "";
  }
}

// Names that begin with "$" were made up by the compiler and would tell the user nothing, so the
// structure of the type is shown in their place. A named type is shown with its enclosing
// structures, as in "TOuter.TInner".
std::string para_type_text(const tdef* def) {
  if (!def) return {};
  if (!def->typesym) return def->gettypename();
  const std::string& n = def->typesym->getrealname();
  if (!n.empty() && n[0] == '$') return def->gettypename();
  return def->ownerhierarchyname() + n;
}

// A character of a default value as messages show it: line breaks and
// zero become ".".
char shown_char(uint32_t c, bool wide) {
  // In wide text, characters from 127 on become a dot as well, since the result has one byte per
  // character. In byte strings they pass unchanged.
  if (c == 0 || c == 10 || c == 13 || (wide && c >= 127)) return '.';
  return static_cast<char>(c);
}

std::string ord_value_text(const tconstsym* c) {
  if (is_boolean(c->constdef)) return c->value.valueord != Tconstexprint(0) ? "TRUE" : "FALSE";
  return tostr(c->value.valueord);
}

std::string real_value_text(const tconstsym* c) {
  double d = 0;
  // The bytes of the constant hold a double. With fewer bytes there is no value to show, and the
  // empty result makes para_text leave the default out.
  if (c->value.valueptr.size() < sizeof d) return {};
  std::memcpy(&d, c->value.valueptr.data(), sizeof d);
  return realtostr(d);
}

std::string wide_value_text(const tconstsym* c) {
  std::string s;
  if (!c->value.valuews) return s;
  for (int64_t i = 0; i < getlengthwidestring(*c->value.valuews); ++i)
    s += shown_char(getcharwidestring(*c->value.valuews, i), true);
  return s;
}

// The 16 bytes are laid out as one 4-byte field, two 2-byte fields and 8 single bytes. They are
// copied field by field because the vector's data need not be aligned for the struct.
std::string guid_value_text(const tconstsym* c) {
  const std::vector<uint8_t>& b = c->value.valueptr;
  tguid g;
  if (b.size() < 16) return {};
  std::memcpy(&g.D1, b.data(), 4);
  std::memcpy(&g.D2, b.data() + 4, 2);
  std::memcpy(&g.D3, b.data() + 6, 2);
  std::memcpy(g.D4.data(), b.data() + 8, 8);
  return guid2string(g);
}

std::string string_value_text(const tconstsym* c) {
  std::string s;
  // Takes the smaller of the stated length and the bytes really present, and treats a negative
  // length as zero, so the loop stays inside the buffer.
  const auto n = std::min<size_t>(static_cast<size_t>(std::max(c->value.len, 0)), c->value.valueptr.size());
  for (size_t i = 0; i < n; ++i) s += shown_char(c->value.valueptr[i], false);
  return s;
}

// Returns an empty string for a parameter without a default, so null is a valid argument. An empty
// default string gives the same result and is therefore not shown either.
std::string default_value_text(const tsym* sym) {
  auto* c = dyn_cast_or_null<tconstsym>(sym);
  if (!c) return {};
  switch (c->consttyp) {
    case constord: return ord_value_text(c);
    case constreal: return real_value_text(c);
    case constset: return "<set>";
    case constpointer: return tostr(c->value.valueordptr);
    case constnil: return "nil";
    case constwstring: return wide_value_text(c);
    case constguid: return guid_value_text(c);
    case conststring:
    case constresourcestring: return string_value_text(c);
    case constnone: internalerror(2019050704);
  }
  return {};
}

// Builds the text of one parameter, for example "const AValue:LongInt=`5`" if names are asked for
// and "const LongInt=`5`" if not. Hidden parameters are put in angle brackets to set them apart
// from those the user wrote.
std::string para_text(const tparavarsym* p, tprocnameoptions opts) {
  std::string s = varspez_prefix(p->varspez);
  if (opts.contains(name_param_names)) s += p->getrealname() + ":";
  if (p->univpara) s += "univ ";
  s += para_type_text(p->vardef);
  const std::string v = default_value_text(p->defaultconstsym);
  if (!v.empty()) s += "=`" + v + "`";
  return is_hidden_para(p) ? "<" + s + ">" : s;
}

// --- copies

// A parameter left out of copies without hidden parameters: the function
// result, self, the class-record pointer, the result alias and the parent
// frame.
bool is_compiler_made_para(const tparavarsym* p) {
  for (tvaroption o : {vo_is_funcret, vo_is_self, vo_is_vmt, vo_is_result, vo_is_parentfp})
    if (p->varoptions.contains(o)) return true;
  return false;
}

// A prefix must also reach the names of the hidden high parameters, so that they still go with
// their array. Their first four letters are cut off and the prefix goes between: "highdata" with
// prefix "p_" becomes "$highp_data".
std::string copied_para_name(const tparavarsym* p, const std::string& paraprefix) {
  if (paraprefix.empty()) return p->getrealname();
  if (p->varoptions.contains(vo_is_high_para)) return "$high" + paraprefix + p->getname().substr(4);
  return paraprefix + p->getrealname();
}

void copy_params(const tparasymtable& from, tparasymtable& to, tproccopytyp copytyp,
                 const std::string& paraprefix) {
  // These two copy kinds leave out the parameters the compiler adds for itself, so the result
  // describes just what a caller writes plus helpers such as high bounds, which
  // is_compiler_made_para does not list.
  const bool no_hidden = copytyp == copy_no_hidden || copytyp == copy_bare;
  for (int32_t i = 0; i < from.symbols.count(); ++i) {
    auto* s = from.symbols.at<tsym>(i);
    // Type and constant symbols in a parameter table stand for generic parameters. They are not
    // arguments and are skipped; a symbol of another kind is an internal error.
    if (s->typ == typesym || s->typ == constsym) continue;
    if (s->typ != paravarsym) internalerror(201160604);
    auto* p = cast<tparavarsym>(s);
    if (no_hidden && is_compiler_made_para(p)) continue;
    tparavarsym* np =
        cparavarsym.create(copied_para_name(p, paraprefix), p->paranr, p->varspez, p->vardef, p->varoptions);
    // The default constant is shared between original and copy, it is not duplicated.
    np->defaultconstsym = p->defaultconstsym;
    to.insert(np);
  }
}

// The options a bare copy keeps.
constexpr tprocoption bare_copy_options[] = {po_iocheck,         po_variable_args, po_hascallingconvention,
                                             po_explicitparaloc, po_has_importdll, po_has_importname};

// The steps build on each other: a bare copy is first cut down to the listed options, then a
// routine variable loses the import names, which belong to one routine and not to a type, and last
// the address-only mark is added. Put before the cut, that mark would be lost again.
tprocoptions copied_options(tprocoptions opts, tdeftyp newtyp, tproccopytyp copytyp) {
  if (copytyp == copy_bare) {
    tprocoptions kept;
    for (tprocoption o : bare_copy_options)
      if (opts.contains(o)) kept.include(o);
    opts = kept;
  }
  if (newtyp == procvardef) {
    opts.exclude(po_has_importdll);
    opts.exclude(po_has_importname);
  }
  if (copytyp == copy_address_only) opts.include(po_addressonly);
  return opts;
}

// A constructor as a routine variable: a function returning its class (a
// pointer to an old-style object).
tdef* constructor_result(const tabstractprocdef* pd) {
  // The class comes from the table that holds the constructor, and the declared result decides the
  // form. For a class the variable returns the class type itself, for an old-style object a shared
  // pointer type to it.
  tdef* cls = pd->owner ? cast_or_null<tdef>(pd->owner->owner_def) : nullptr;
  const auto* res = dyn_cast_or_null<tobjectdef>(pd->result_def);
  if (cls && res && !res->is_implicit_pointer_kind()) return tpointerdef::getreusable(cls);
  return cls;
}

// The routine kind and result of a routine made a routine variable.
void set_procvar_kind(const tabstractprocdef* from, tabstractprocdef* to) {
  // A routine variable is just a function or a procedure. Constructors become functions with the
  // result worked out above; operators, destructors and the like are sorted by whether they have a
  // result.
  if (from->routine_kind == potype_constructor) {
    to->routine_kind = potype_function;
    to->result_def = constructor_result(from);
  } else {
    to->routine_kind = has_result(from->result_def) ? potype_function : potype_procedure;
  }
}

}  // namespace

tabstractprocdef::tabstractprocdef(tdeftyp atyp, uint8_t level, bool doregister) : tstoreddef(atyp, doregister) {
  // Made first, because check_mark_as_nested at the end asks this table for its nesting level and
  // would see level 0 without it.
  param_table.reset(new tparasymtable(this, level));
  result_def = voidtype;
  savesize = pointer_size;
  result_location[0].init();
  result_location[1].init();
  check_mark_as_nested();
}

// Leaves param_table null: its level is stored with the fields of the derived class, so tprocdef
// and tprocvardef create the table. Result and parameters become usable after deref.
tabstractprocdef::tabstractprocdef(tdeftyp atyp, Tcompilerqmufile& f) : tstoreddef(atyp, f) {
  f.getderef(result_def_ref);
  routine_kind = static_cast<tproctypeoption>(f.getenumbyte(tproctypeoption_count));
  calling_convention = static_cast<tproccalloption>(f.getenumbyte(tproccalloption_count));
  f.getsmallset(routine_options);
  // Variable arguments (and C arrays of const) exist only with the C
  // conventions.
  if (is_c_variadic() && !cdecl_family_pocalls.contains(calling_convention)) f.error = true;
  result_location[0].init();
  result_location[1].init();
  // Locations the programmer fixed are stored, for the caller's side alone. Other locations are
  // worked out when they are needed.
  if (routine_options.contains(po_explicitparaloc)) {
    result_location[0].qmuload(f);
    paraloc_sides = callerside;
  }
  savesize = pointer_size;
}

tabstractprocdef::~tabstractprocdef() = default;

// A routine without a parameter table has nothing to build, and the base part is skipped with it.
void tabstractprocdef::buildderef() {
  if (!param_table) return;
  tstoreddef::buildderef();
  result_def_ref.build(result_def);
  if (routine_options.contains(po_explicitparaloc)) result_location[0].buildderef();
  param_table->buildderef();
}

void tabstractprocdef::deref() {
  tstoreddef::deref();
  result_def = result_def_ref.resolve_def();
  // A result is a value, never a routine (it would be a routine-variable
  // type): anything else comes from a damaged file.
  if (result_def && result_def->typ == procdef) qmu_damaged();
  // A procedure has no result.
  if (routine_kind == potype_procedure && result_def &&
      !(isa<torddef>(result_def) && cast<torddef>(result_def)->ordtype == uvoid))
    qmu_damaged();
  // Nor an ordinal of no machine size (those exist only packed in fields).
  if (result_def && (result_def->typ == orddef || result_def->typ == enumdef)) {
    const int64_t s = result_def->size();
    if (s != 0 && s != 1 && s != 2 && s != 4 && s != 8 && s != 16) qmu_damaged();
  }
  // Fixed locations count as known on the caller's side. In the other case the result location is
  // reset and no side is marked, so that init_paraloc_info computes both on demand.
  if (routine_options.contains(po_explicitparaloc)) {
    result_location[0].deref();
    paraloc_sides = callerside;
  } else {
    result_location[0].init();
    paraloc_sides = callnoside;
  }
  if (param_table) {
    // The parameter symbols are resolved before they are counted, since calcparas looks at their
    // default values to find the least number of arguments.
    param_table->deref(false);
    calcparas();
  }
}

void tabstractprocdef::check_loaded() {
  if (param_table) cast<tstoredsymtable>(param_table.get())->check_loaded();
}

void tabstractprocdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(result_def_ref);
  // Kind, calling convention and options stay out of the interface checksum, while the result type
  // before them is part of it. The switch goes back to its earlier value and not simply to true.
  const bool intf = f.interface_crc_on;
  f.interface_crc_on = false;
  f.putbyte(routine_kind);
  f.putbyte(calling_convention);
  f.putsmallset(routine_options);
  f.interface_crc_on = intf;
  if (routine_options.contains(po_explicitparaloc)) result_location[0].qmuwrite(f);
}

void tabstractprocdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (param_table) param_table->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tabstractprocdef::qmuload_subentries(Tcompilerqmufile& f) {
  if (param_table) param_table->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

// Makes a routine or a routine variable out of this definition. The list of parameters in order is
// not built here: the overrides call calcparas when their own part is done. A target type other
// than these two is an internal error.
tstoreddef* tabstractprocdef::getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) {
  const uint8_t level = parast_level();
  tabstractprocdef* d = nullptr;
  if (newtyp == procdef) {
    // A bare copy is placed at level 2, the highest that other code here still treats as not
    // nested; other copies keep the level of their source.
    tprocdef* pd = cprocdef.create(copytyp == copy_bare ? 2 : level, true);
    pd->visibility = vis_public;
    d = pd;
  } else if (newtyp == procvardef) {
    d = cprocvardef.create(level);
  } else {
    internalerror(2026122850);
  }
  d->result_def = result_def;
  d->result_def_ref = result_def_ref;
  if (param_table) copy_params(*param_table, *d->param_table, copytyp, paraprefix);
  d->savesize = savesize;
  // Kind and result need translating just when a routine turns into a routine variable. In the
  // other cases the kind carries over unchanged.
  if (typ == procvardef || newtyp == procdef)
    d->routine_kind = routine_kind;
  else
    set_procvar_kind(this, d);
  d->calling_convention = calling_convention;
  d->routine_options = copied_options(routine_options, newtyp, copytyp);
  d->caller_arg_area_size = caller_arg_area_size;
  d->callee_arg_area_size = callee_arg_area_size;
  // The counts are copied so that calcparas can see whether too many parameters were already
  // reported for the source, and does not report them again.
  d->max_param_count = max_param_count;
  d->min_param_count = min_param_count;
  if (routine_options.contains(po_explicitparaloc)) copy_paraloc(result_location[0], d->result_location[0]);
  d->paraloc_sides = callnoside;
  // The address of a method needs an instance, so the new variable type is marked as a method
  // pointer if the routine lives in a class, object or record.
  if (typ == procdef && newtyp == procvardef && owner &&
      (owner->kind == object_table || owner->kind == record_table))
    d->routine_options.include(po_method_pointer);
  return d;
}

tdef* tabstractprocdef::address_type() const { return voidcodepointertype; }

void tabstractprocdef::declared_far() { message1(parser_w_proceduretypeignored, "FAR"); }

void tabstractprocdef::declared_near() { message1(parser_w_proceduretypeignored, "NEAR"); }

// A wrapper that turns exceptions into a result code is needed if the routine is safecall, its
// body is not written in assembler, and the target handles safecall exceptions that way.
bool tabstractprocdef::generate_safecall_wrapper() const {
  return calling_convention == pocall_safecall && !routine_options.contains(po_assembler) &&
         target_info.flags.contains(tf_safecall_exceptions);
}

// Rebuilds the ordered parameter list and both counts from the parameter table. It can be called
// again after the table has changed. For a method f(a: Integer; b: Integer = 1) with a hidden self
// the list has 3 entries, the highest count is 2 and the lowest 1.
void tabstractprocdef::calcparas() {
  // Counts over the limit were reported when they were first made (a copy
  // starts with its source's counts).
  const bool reported = max_param_count > max_routine_parameters;
  params = std::make_unique<tparalist>();
  max_param_count = 0;
  min_param_count = 0;
  int32_t count = 0;
  each_table_para(param_table.get(), [&](tparavarsym* p) {
    ++count;
    if (is_hidden_para(p)) return;
    ++max_param_count;
    if (!p->defaultconstsym) ++min_param_count;
  });
  // The first pass has counted the symbols, so the list gets its full capacity once. Sorting
  // follows because the table holds the symbols in the order they were inserted, which need not be
  // parameter order.
  params->list().setcapacity(count);
  each_table_para(param_table.get(), [&](tparavarsym* p) { params->add(p); });
  params->sortparas();
  if (max_param_count > max_routine_parameters && !reported)
    message1(parser_e_toomanyparameters, tostr(max_routine_parameters));
}

// Produces the part of an assembler name that separates overloads: "$" and the type name for each
// visible parameter, "$$" and the type name for the result, for example "$longint$byte$$boolean".
// oldlen is the length of the name in front, which counts towards the limit.
std::string tabstractprocdef::mangledprocparanames(size_t oldlen) const {
  std::string s;
  each_para(params.get(), [&](const tparavarsym* p) {
    if (!is_hidden_para(p)) s.append(1, '$').append(para_mangled_type(p));
  });
  const bool result = has_result(result_def);
  if (result) s += "$$" + result_def->mangledparaname();
  // The short form "$crc" with 8 digits has 12 characters, so replacing a text of up to 12 gains
  // nothing. Longer texts stay readable while they have at most 64 characters and the whole name
  // at most 100.
  if (s.size() <= 12 || (oldlen + s.size() <= 100 && s.size() <= 64)) return s;
  // The checksum runs over the bare type names without the "$" separators, but includes the "$$"
  // in front of the result. Separately compiled units must reach the same value, so a change here
  // breaks linking with units already compiled.
  uint32_t crc = 0;
  each_para(params.get(), [&](const tparavarsym* p) {
    if (!is_hidden_para(p)) crc = updatecrc32(crc, para_mangled_type(p));
  });
  if (result) crc = updatecrc32(crc, "$$" + result_def->mangledparaname());
  return "$crc" + hexstr(crc, 8);
}

// Writes the parameters as "(a;b)". If none is shown there are no parentheses at all, which is why
// the opening one is written with the first parameter and not before the loop.
std::string tabstractprocdef::typename_paras(tprocnameoptions opts) const {
  std::string s;
  bool first = true;
  each_para(params.get(), [&](const tparavarsym* p) {
    if (is_hidden_para(p) && !opts.contains(name_show_hidden)) return;
    s += first ? "(" : ";";
    first = false;
    s += para_text(p, opts);
  });
  if (!first) s += ")";
  if (routine_options.contains(po_variable_args)) s += ";VarArgs";
  return s;
}

// Names the routines that have no self although they may be declared in a class: static class
// methods, operators, and class constructors and destructors.
bool tabstractprocdef::no_self_node() const {
  return (routine_options.contains(po_class) && routine_options.contains(po_static)) || routine_kind == potype_operator ||
         routine_kind == potype_class_constructor || routine_kind == potype_class_destructor;
}

// The mark depends on the mode in force at the declaration, so it is set once in the constructor.
// Levels above 2 belong to routines inside other routines.
void tabstractprocdef::check_mark_as_nested() {
  if (parast_level() > 2 && current_settings.modeswitches.contains(m_nestedprocvars))
    routine_options.include(po_delphi_nested_cc);
}

uint8_t tabstractprocdef::parast_level() const { return param_table ? param_table->level : 0; }

// Works out parameter locations on first use. side is a set of bits, so one call can ask for both
// sides; paraloc_sides records those already done, which makes repeated calls cheap and keeps
// earlier results.
void tabstractprocdef::init_paraloc_info(tcallercallee side) {
  for (const tcallercallee s : {callerside, calleeside}) {
    if (!(side & s) || (paraloc_sides & s)) continue;
    if (!paramanager) internalerror(2026122851);
    const int64_t size = is_c_variadic() ? paramanager->create_varargs_paraloc_info(this, s, nullptr)
                                         : paramanager->create_paraloc_info(this, s);
    (s == callerside ? caller_arg_area_size : callee_arg_area_size) = size;
    paraloc_sides = static_cast<tcallercallee>(paraloc_sides | s);
  }
}

// Undoes init_paraloc_info for the given sides: the locations are released and the marks removed,
// so that the next request computes them afresh. Sides never computed are skipped.
void tabstractprocdef::done_paraloc_info(tcallercallee side) {
  for (const tcallercallee s : {callerside, calleeside}) {
    if (!(side & s) || !(paraloc_sides & s)) continue;
    const int i = side_index(s);
    result_location[i].done();
    each_table_para(param_table.get(), [&](tparavarsym* p) { p->paraloc[i].done(); });
    paraloc_sides = static_cast<tcallercallee>(paraloc_sides & ~s);
  }
}

bool tabstractprocdef::stack_tainting_parameter(tcallercallee side) {
  // The locations must exist before they can be examined, so they are computed here if need be.
  init_paraloc_info(side);
  const int i = side_index(side);
  bool tainting = false;
  each_table_para(param_table.get(), [&](const tparavarsym* p) {
    // Unused parameters do not count. A parameter taints if it is an open array or array of const
    // passed by value, or if one piece of its location is in memory. Once one is found the
    // remaining ones are skipped.
    if (tainting || !p->is_used()) return;
    if (p->varspez == vs_value && (is_open_array(p->vardef) || is_array_of_const(p->vardef))) tainting = true;
    for (const TCGParaLocation* l = p->paraloc[i].location.get(); l && !tainting; l = l->next.get())
      tainting = l->loc == LOC_REFERENCE;
  });
  return tainting;
}

tprocdef::tprocdef(uint8_t level, bool doregister)
    : tabstractprocdef(procdef, level, doregister), implementation_info(std::make_unique<timplprocdefinfo>()) {
  // Uses the level of the parameter table that the base constructor made, so locals and parameters
  // are on the same level. The call of setinterfacedef further down needs the implementation data,
  // which the initializer list has already created.
  local_table = new tlocalsymtable(this, parast_level());
  fileinfo = current_filepos;
  setinterfacedef(false);
  if (current_settings.optimizerswitches.contains(cs_opt_fastmath)) impl_options.include(pio_fastmath);
}

// Reads in the order of qmuwrite. Which strings and numbers follow depends on routine_options,
// read by the base constructor, and on symoptions and impl_options, read here just before they are
// used.
tprocdef::tprocdef(Tcompilerqmufile& f) : tabstractprocdef(procdef, f) {
  if (routine_options.contains(po_has_mangledname)) mangled_name = f.getstring();
  extnumber = f.getword();
  // The stored level makes the table, which stays empty until qmuload_subentries reads the
  // parameters into it.
  param_table.reset(new tparasymtable(this, f.getbyte()));
  f.getderef(struct_ref);
  f.getderef(procsym_ref);
  f.getposinfo(fileinfo);
  visibility = static_cast<tvisibility>(f.getenumbyte(vis_none + 1));
  f.getsmallset(symoptions);
  if (symoptions.contains(sp_has_deprecated_msg)) deprecated_msg = f.getstring();
  if (routine_options.contains(po_has_importdll)) import_dll = f.getstring();
  if (routine_options.contains(po_has_importname)) import_name = f.getstring();
  import_nr = f.getword();
  if (routine_options.contains(po_message_int)) messageinf_i = f.getlongint();
  if (routine_options.contains(po_message_string)) messageinf_str = f.getstring();
  if (routine_options.contains(po_dispid)) dispid = f.getlongint();
  f.getsmallset(impl_options);
  if (gethasinlininginfo()) {
    f.getderef(funcret_sym_ref);
    // Creates the record with its flags alone; the node tree comes with the sub-entries. The empty
    // record tells derefimpl later that the routine can be inlined.
    inlining_info = std::make_unique<tinlininginfo>();
    inlining_info->flags = f.getdword();
  }
  // An alias name takes at least its length byte.
  const int32_t aliases = f.getcount8(1);
  for (int32_t i = 0; i < aliases; ++i) alias_names.concat(f.getstring());
  const int32_t len = f.getcount32(1);
  if (len > 0) {
    init_genericdecl();
    uint8_t piece[token_piece];
    for (int32_t done = 0; done < len;) {
      const auto n = static_cast<int32_t>(std::min<uint32_t>(token_piece, static_cast<uint32_t>(len - done)));
      f.getdata(piece, n);
      generic_decl_tokens->write(piece, static_cast<uint32_t>(n));
      done += n;
    }
  }
}

tprocdef::~tprocdef() {
  // A unit's main routine borrows the unit's static table.
  if (local_table && local_table->kind != static_table) release_symtable(local_table);
}

TSymtable* tprocdef::getsymtable(tgetsymtable t) const {
  if (t == gst_local) return local_table;
  if (t == gst_para) return param_table.get();
  return nullptr;
}

// Writes the routine's own fields after those of the base class. A routine without a parameter
// table writes nothing at all, and neither do its sub-entries.
void tprocdef::qmuwrite(Tcompilerqmufile& f) {
  if (!param_table) return;
  tabstractprocdef::qmuwrite(f);
  if (routine_options.contains(po_has_mangledname)) f.putstring(mangled_name.value_or(std::string()));
  f.putword(extnumber);
  f.putbyte(parast_level());
  f.putderef(struct_ref);
  f.putderef(procsym_ref);
  f.putposinfo(fileinfo);
  f.putbyte(visibility);
  f.putsmallset(symoptions);
  if (symoptions.contains(sp_has_deprecated_msg)) f.putstring(deprecated_msg.value_or(std::string()));
  if (routine_options.contains(po_has_importdll)) f.putstring(import_dll.value_or(std::string()));
  if (routine_options.contains(po_has_importname)) f.putstring(import_name.value_or(std::string()));
  f.putword(import_nr);
  if (routine_options.contains(po_message_int)) f.putlongint(messageinf_i);
  if (routine_options.contains(po_message_string)) f.putstring(messageinf_str.value_or(std::string()));
  if (routine_options.contains(po_dispid)) f.putlongint(dispid);
  {
    // Implementation details, inlining data and alias names do not enter the full checksum. The
    // token buffer after the block does, since the switch is restored before it.
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putsmallset(impl_options);
    if (gethasinlininginfo()) {
      f.putderef(funcret_sym_ref);
      f.putdword(inlining_info ? inlining_info->flags : 0);
    }
    // The count is one byte: more alias names are an error (reported when
    // the file is really written), and the first ones are stored.
    int32_t aliases = alias_names.count();
    if (aliases > max_stored_alias_names) {
      if (!f.checksum_only)
        messagepos2(fileinfo, parser_e_toomanyaliasnames, fullprocname(false), tostr(max_stored_alias_names));
      aliases = max_stored_alias_names;
    }
    f.putbyte(static_cast<uint8_t>(aliases));
    // The counter goes down with the list, so exactly as many names follow as the count byte
    // announced, even if the list is longer.
    for (TLinkedListItem* p = alias_names.first(); p && aliases > 0; p = p->next, --aliases)
      f.putstring(static_cast<TCmdStrListItem*>(p)->str);
    f.full_crc_on = full;
  }
  const uint32_t len = generic_decl_tokens ? generic_decl_tokens->size() : 0;
  f.putlongint(static_cast<int32_t>(len));
  if (len > 0) {
    generic_decl_tokens->seek(0);
    uint8_t piece[token_piece];
    for (uint32_t done = 0; done < len;) {
      const uint32_t n = generic_decl_tokens->read(piece, std::min(token_piece, len - done));
      f.putdata(piece, static_cast<int32_t>(n));
      done += n;
    }
  }
  writeentry(f, ibprocdef);
}

// The order is parameters, then locals and inline code, then attributes, and qmuload_subentries
// reads them in that order.
void tprocdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (!param_table) return;
  param_table->qmuwrite(f);
  write_local_and_inline(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tprocdef::write_local_and_inline(Tcompilerqmufile& f) {
  const bool full = f.full_crc_on;
  f.full_crc_on = false;
  // Local symbols are needed outside the unit when the body is reused, by inlining or by
  // specializing a generic. A pass that just computes checksums leaves them out; in a real write a
  // missing table is an internal error.
  if (store_localst() && !f.checksum_only) {
    if (!local_table) internalerror(2026122852);
    cast<tstoredsymtable>(local_table)->qmuwrite(f);
  }
  if (gethasinlininginfo()) qmuwritenodetree(f, inlining_info ? inlining_info->code.get() : nullptr);
  f.full_crc_on = full;
}

void tprocdef::qmuload_subentries(Tcompilerqmufile& f) {
  if (param_table) param_table->qmuload(f);
  load_local_and_inline(f);
  tstoreddef::qmuload_subentries(f);
  // Not inlined before its references are resolved (derefimpl sets it again).
  sethasinlininginfo(false);
}

// The routine takes the new table before its symbols are read. Whether a table and a node tree
// follow is decided by the options read earlier, so sethasinlininginfo(false) may not be called
// before this.
void tprocdef::load_local_and_inline(Tcompilerqmufile& f) {
  if (store_localst()) {
    auto* st = new tlocalsymtable(this, parast_level());
    local_table = st;
    st->qmuload(f);
  }
  if (gethasinlininginfo()) {
    if (!inlining_info) inlining_info = std::make_unique<tinlininginfo>();
    inlining_info->code = qmuloadnodetree(f);
  }
}

void tprocdef::init_genericdecl() {
  // The declaration's tokens are recorded once; a second buffer would lose the first one.
  if (generic_decl_tokens) internalerror(2015061901);
  generic_decl_tokens = std::make_unique<tdynamicarray>(256);
}

// Both the writer and the reader use this test, so what it depends on must be the same at both
// times.
bool tprocdef::store_localst() const { return gethasinlininginfo() || defoptions.contains(df_generic); }

// After this call the accessors that go through implinfo report an internal error, so it has to
// wait until nothing asks for the implementation data any more.
void tprocdef::freeimplprocdefinfo() { implementation_info.reset(); }

void tprocdef::release_local_variables() {
  // The qualified name is needed because the member local_table hides the enumeration value of the
  // same name. A main routine that borrows the unit's static table is left alone, since those
  // variables are the unit's.
  if (!local_table || local_table->kind != zrk::local_table) return;
  // Nested routines come first. They are definitions in this table and stay there; just their
  // variables are released.
  for (tdef* d : items<tdef>(local_table->defs))
    if (auto* pd = dyn_cast_or_null<tprocdef>(d)) pd->release_local_variables();
  // The result and the parent-frame structure may be symbols of the table about to lose its
  // variables, so pointers to them are cleared before the symbols are freed.
  if (funcret_sym && funcret_sym->owner == local_table) funcret_sym = nullptr;
  if (implementation_info && implementation_info->parentfpstruct &&
      implementation_info->parentfpstruct->owner == local_table)
    implementation_info->parentfpstruct = nullptr;
  TJXObjectList* registered = current_module ? &current_module->registered_syms : nullptr;
  local_table->symbols.remove_if([registered](TObject* o) {
    // A symbol list holds symbols only; a plain TObject carries no kind.
    auto* sym = static_cast<tsym*>(o);
    if (sym->typ != localvarsym && sym->typ != absolutevarsym) return false;
    // The module's list of symbols by id does not keep a freed one.
    if (registered && sym->symid >= 0 && sym->symid < registered->count() && registered->get(sym->symid) == sym)
      registered->setitem(sym->symid, nullptr);
    return true;
  });
}

// Common access to the data that exists while a routine is being compiled. Each caller passes its
// own number, so the internal error tells which access came too late or too early.
timplprocdefinfo& tprocdef::implinfo(int64_t err) const {
  if (!implementation_info) internalerror(err);
  return *implementation_info;
}

std::optional<std::string> tprocdef::getresultname() const { return implinfo(2014010301).resultname; }
void tprocdef::setresultname(const std::string& s) { implinfo(2014010302).resultname = s; }
tnode* tprocdef::getparentfpinitblock() const { return implinfo(2014010303).parentfpinitblock; }
void tprocdef::setparentfpinitblock(tnode* n) { implinfo(2014010306).parentfpinitblock = n; }
tsym* tprocdef::getparentfpstruct() const { return implinfo(2014010304).parentfpstruct; }
void tprocdef::setparentfpstruct(tsym* s) { implinfo(2014010319).parentfpstruct = s; }
tdef* tprocdef::getparentfpstructptrtype() const { return implinfo(2014010305).parentfpstructptrtype; }
void tprocdef::setparentfpstructptrtype(tdef* d) { implinfo(2014010320).parentfpstructptrtype = d; }
TObject* tprocdef::getprocendtai() const { return implinfo(2014010307).procendtai; }
void tprocdef::setprocendtai(TObject* t) { implinfo(2014010309).procendtai = t; }
TObject* tprocdef::getprocstarttai() const { return implinfo(2014010308).procstarttai; }
void tprocdef::setprocstarttai(TObject* t) { implinfo(2014010318).procstarttai = t; }
void* tprocdef::getskpara() const { return implinfo(2014010310).skpara; }
void tprocdef::setskpara(void* p) { implinfo(2014010311).skpara = p; }
bool tprocdef::getforwarddef() const { return implinfo(2014010312).forwarddef; }
void tprocdef::setforwarddef(bool b) { implinfo(2014010315).forwarddef = b; }
bool tprocdef::gethasforward() const { return implinfo(2014010313).hasforward; }
void tprocdef::sethasforward(bool b) { implinfo(2014010316).hasforward = b; }
bool tprocdef::getinterfacedef() const { return implinfo(2014010314).interfacedef; }
tprocdef* tprocdef::getpersonality() const { return implinfo(2016121704).personality; }
void tprocdef::setpersonality(tprocdef* pd) { implinfo(2016121705).personality = pd; }
void tprocdef::setis_implemented(bool b) { implinfo(2020062101).is_implemented = b; }

// A routine variable has parameters and a nesting level but no body, so it needs no local table
// and no implementation data.
tprocvardef::tprocvardef(uint8_t level) : tabstractprocdef(procvardef, level, true) {}

// The level byte follows the fields of the base class, and the parameter table is made from it
// before the sub-entries fill it.
tprocvardef::tprocvardef(Tcompilerqmufile& f) : tabstractprocdef(procvardef, f) {
  param_table.reset(new tparasymtable(this, f.getbyte()));
}

TSymtable* tprocvardef::getsymtable(tgetsymtable t) const { return t == gst_para ? param_table.get() : nullptr; }

void tprocvardef::qmuwrite(Tcompilerqmufile& f) {
  tabstractprocdef::qmuwrite(f);
  f.putbyte(parast_level());
  writeentry(f, ibprocvardef);
}

// ---------------------------------------------------------------------------
// Forward, undefined and error definitions

tforwarddef::tforwarddef(const std::string& s, const tfileposinfo& pos)
    : tstoreddef(forwarddef, true), target_name(s), forward_pos(pos) {}

// Gives a new forward definition for the same name and position, so that the copy can be resolved
// on its own.
tstoreddef* tforwarddef::getcopy() { return cforwarddef.create(target_name, forward_pos); }

tundefineddef::tundefineddef(bool doregister) : tstoreddef(undefineddef, doregister) {}

tundefineddef::tundefineddef(Tcompilerqmufile& f) : tstoreddef(undefineddef, f) {}

void tundefineddef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  writeentry(f, ibundefineddef);
}

// The size of 1 lets code that computes layouts go on after an error without meeting a type of
// size zero.
terrordef::terrordef() : tstoreddef(errordef, true) { savesize = 1; }

// An error definition has no stored form; meeting one while writing a unit is an internal error.
void terrordef::qmuwrite(Tcompilerqmufile& /*f*/) { internalerror(200411063); }

// ---------------------------------------------------------------------------
// Object-kind predicates

namespace {

// Null and definitions that are not objects give false, so the predicates built on this can be
// called with a type that may be missing.
bool objecttype_in(const tdef* def, std::initializer_list<tobjecttyp> kinds) {
  const auto* od = dyn_cast_or_null<tobjectdef>(def);
  if (!od) return false;
  const tobjecttyp ot = od->objecttype;
  return std::find(kinds.begin(), kinds.end(), ot) != kinds.end();
}

}  // namespace

bool is_class(const tdef* def) { return objecttype_in(def, {odt_class}); }
bool is_object(const tdef* def) { return objecttype_in(def, {odt_object}); }
bool is_interfacecom(const tdef* def) { return objecttype_in(def, {odt_interfacecom}); }
bool is_interfacecorba(const tdef* def) { return objecttype_in(def, {odt_interfacecorba}); }
bool is_interface(const tdef* def) { return objecttype_in(def, {odt_interfacecom, odt_interfacecorba}); }
bool is_dispinterface(const tdef* def) { return objecttype_in(def, {odt_dispinterface}); }
bool is_interfacecom_or_dispinterface(const tdef* def) {
  return objecttype_in(def, {odt_interfacecom, odt_dispinterface});
}
// Objective-C categories are asked for separately, since one of their two forms is a class with an
// option and cannot be told by its kind alone.
bool is_any_interface_kind(const tdef* def) {
  return objecttype_in(def, {odt_interfacecom, odt_interfacecorba, odt_dispinterface, odt_objcprotocol,
                             odt_interfacejava}) ||
         is_objccategory(def);
}
bool is_cppclass(const tdef* def) { return objecttype_in(def, {odt_cppclass}); }
bool is_objcclass(const tdef* def) { return objecttype_in(def, {odt_objcclass}); }
bool is_objcprotocol(const tdef* def) { return objecttype_in(def, {odt_objcprotocol}); }
// A category is either an object of its own kind or an Objective-C class marked as a class helper;
// both forms count.
bool is_objccategory(const tdef* def) {
  if (objecttype_in(def, {odt_objccategory})) return true;
  return is_objcclass(def) && cast<tobjectdef>(def)->object_options.contains(oo_is_classhelper);
}
bool is_objc_class_or_protocol(const tdef* def) { return objecttype_in(def, {odt_objcclass, odt_objcprotocol}); }
bool is_objc_protocol_or_category(const tdef* def) {
  return is_objcprotocol(def) ||
         (is_objcclass(def) && cast<tobjectdef>(def)->object_options.contains(oo_is_classhelper));
}
bool is_objcclassref(const tdef* def) {
  const auto* cr = dyn_cast_or_null<tclassrefdef>(def);
  return cr && is_objcclass(cr->pointeddef);
}
bool is_objectpascal_helper(const tdef* def) { return objecttype_in(def, {odt_helper}); }
bool is_classhelper(const tdef* def) { return is_objectpascal_helper(def) || is_objccategory(def); }
bool is_class_or_interface(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_interfacecom, odt_interfacecorba});
}
bool is_class_or_interface_or_object(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_object, odt_interfacecom, odt_interfacecorba});
}
bool is_class_or_interface_or_dispinterface(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_interfacecom, odt_interfacecorba, odt_dispinterface});
}
bool is_class_or_interface_or_objc(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_interfacecom, odt_interfacecorba, odt_objcclass, odt_objcprotocol});
}
bool is_class_or_interface_or_objc_or_java(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_interfacecom, odt_interfacecorba, odt_objcclass, odt_objcprotocol,
                             odt_javaclass, odt_interfacejava});
}
bool is_class_or_interface_or_dispinterface_or_objc_or_java(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_interfacecom, odt_interfacecorba, odt_dispinterface, odt_objcclass,
                             odt_objcprotocol, odt_javaclass, odt_interfacejava});
}
bool is_class_or_object(const tdef* def) { return objecttype_in(def, {odt_class, odt_object}); }
bool is_javaclass(const tdef* def) { return objecttype_in(def, {odt_javaclass}); }
bool is_javainterface(const tdef* def) { return objecttype_in(def, {odt_interfacejava}); }
bool is_java_class_or_interface(const tdef* def) { return objecttype_in(def, {odt_javaclass, odt_interfacejava}); }
bool is_record(const tdef* def) { return def && def->typ == recorddef; }

namespace {

// Targets that pass records as references (none of the supported ones).
constexpr uint8_t implicit_pointer_record_systems[] = {75, 76};

}  // namespace

// True for types whose variables hold a reference to the data: classes, interfaces and the other
// kinds that is_implicit_pointer_kind lists, and records on the targets named above. An old-style
// object gives false.
bool is_implicit_pointer_object_type(const tdef* def) {
  if (!def) return false;
  if (const auto* od = dyn_cast<tobjectdef>(def)) return od->is_implicit_pointer_kind();
  return def->typ == recorddef && system_in(target_info.system, implicit_pointer_record_systems);
}

bool is_implicit_array_pointer(const tdef* def) { return is_dynamic_array(def) || is_dynamicstring(def); }

bool use_vectorfpu(const tdef* /*def*/) { return true; }

// ---------------------------------------------------------------------------
// Objective-C and C++ support

namespace {

// Targets on the non-fragile Objective-C ABI, and the iOS targets.
constexpr uint8_t objc_nonfragile_systems[] = {46, 61, 64, 69, 86, 87, 111};
constexpr uint8_t iphone_systems[] = {64, 69, 86, 87};

// The name of a class for the Objective-C run time and foreign libraries.
std::string foreign_name(const tobjectdef* d) { return d ? d->external_name.value_or(d->declared_name) : std::string(); }

// The class-record symbol prefixes of the non-fragile ABI.
std::string nonfragile_objc_prefix(const tobjectdef* d, trttitype rt, bool category) {
  // Symbols of this ABI use the label prefix in lower case, and just the read-only parts and the
  // protocol symbols carry it. The class and metaclass names go without, as code in other files
  // refers to them.
  const std::string lp = lower(target_asm.labelprefix);
  if (d->objecttype == odt_objcclass) {
    // A category has a class record and no metaclass, so another request for one is an internal
    // error.
    if (category && rt != objcclassrtti) internalerror(2009111512);
    switch (rt) {
      case objcmetartti:
        return "_OBJC_METACLASS_$_";
      case objcmetarortti:
        return lp + "_OBJC_METACLASS_RO_$_";
      case objcclassrtti:
        return category ? "_OBJC_$_CATEGORY_" : "_OBJC_CLASS_$_";
      case objcclassrortti:
        return lp + "_OBJC_CLASS_RO_$_";
      default:
        internalerror(2009092303);
    }
  }
  if (d->objecttype == odt_objcprotocol) {
    if (rt == objcclassrtti) return lp + "_OBJC_PROTOCOL_$_";
    if (rt == objcmetartti) return lp + "_OBJC_LABEL_PROTOCOL_$_";
    internalerror(2009092501);
  }
  internalerror(2013113005);
}

// The same for the fragile ABI.
std::string fragile_objc_prefix(const tobjectdef* d, trttitype rt, bool category) {
  const std::string& lp = target_asm.labelprefix;
  // Anything that is not a class is named as a protocol here, whichever record was asked for.
  if (d->objecttype != odt_objcclass) return lp + "_OBJC_PROTOCOL_";
  if (rt == objcmetartti) {
    if (category) internalerror(2009111511);
    return lp + "_OBJC_METACLASS_";
  }
  if (rt == objcclassrtti) return lp + (category ? "_OBJC_CATEGORY_" : "_OBJC_CLASS_");
  internalerror(2009092302);
}

}  // namespace

bool target_objc_nonfragile() { return system_in(target_info.system, objc_nonfragile_systems); }

namespace {

// The type-information and class-record names of Objective-C classes and
// protocols.
std::string objc_rtti_mangledname(tobjectdef* d, trttitype rt) {
  // Arrays and addresses of instances describe their elements as pointers.
  if (rt == fullrtti && voidpointertype) return voidpointertype->rtti_mangledname(fullrtti);
  const bool category = d->object_options.contains(oo_is_classhelper);
  const std::string prefix = target_objc_nonfragile()
                                 ? nonfragile_objc_prefix(d, rt, category)
                                 : fragile_objc_prefix(d, rt, category);
  return prefix + foreign_name(d);
}

// A parameter that the Objective-C selector names.
bool is_value_para(const tparavarsym* p) { return !is_hidden_para(p) && !is_array_of_const(p->vardef); }

// The parameters of a method in parameter order.
template <class F>
void each_method_para(tprocdef* pd, F f) {
  // The ordered list may not exist yet for a method that was just declared, so it is built on
  // first use.
  if (!pd->params) pd->calcparas();
  each_para(pd->params.get(), f);
}

// The Objective-C steps for one method: class-helper symbol, selector,
// colon count, assembler name, variadic checks.
void finish_objc_method(tprocdef* pd) {
  // The steps depend on each other: the assembler name is made from the selector, so a missing
  // selector is reported and replaced by a placeholder first. Without it objcmangledname would end
  // in an internal error.
  add_to_class_helper_procsym(pd);
  if (!pd->routine_options.contains(po_message_string)) {
    messagepos(pd->fileinfo, parser_e_objectivecmessages);
    pd->routine_options.include(po_message_string);
    pd->messageinf_str = "MissingDeclaration";
  }
  // A name that is already set ends the work here; setting it again would be an internal error in
  // setmangledname.
  if (pd->routine_options.contains(po_has_mangledname)) return;
  const std::string& selector = *pd->messageinf_str;
  // Each visible parameter needs one colon in the selector. "setValue:forKey:" has two, so it fits
  // a method with two parameters; an array of const does not count. The difference must come out
  // as zero.
  auto colons = std::count(selector.begin(), selector.end(), ':');
  each_method_para(pd, [&](const tparavarsym* p) {
    if (is_value_para(p)) --colons;
  });
  if (colons != 0) messagepos(pd->fileinfo, sym_e_mismatchbetweennumber);
  pd->setmangledname(pd->objcmangledname());
  if (pd->struct_ && pd->struct_->object_options.contains(oo_is_external)) return;
  if (pd->routine_options.contains(po_variable_args)) {
    messagepos(pd->fileinfo, parser_e_varargsdirectivemacpas);
    return;
  }
  each_table_para(pd->param_table.get(), [&](const tparavarsym* p) {
    if (is_array_of_const(p->vardef)) messagepos(pd->fileinfo, parser_e_varargsdirectivemacpas);
  });
}

// Error 04092 when the Objective-C run time cannot take the type.
bool check_objc_type(tdef* def, const tfileposinfo& pos) {
  // objcchecktype may name the inner type that causes the trouble; the message shows that one and
  // falls back to the whole type. A missing type passes.
  tdef* offending = nullptr;
  if (!def || objcchecktype(def, offending)) return true;
  messagepos1(pos, type_e_typenotsupported, offending ? offending->Typename() : def->Typename());
  return false;
}

// Routine definitions of a member table, in order.
template <class F>
void for_each_procdef(TSymtable& st, F f) {
  for (int32_t i = 0; i < st.defs.count(); ++i)
    if (auto* pd = dyn_cast<tprocdef>(st.defs.at<tdef>(i))) f(pd);
}

}  // namespace

// Enters a method under a name common to all helpers of the scope, so that a call can find methods
// of helpers for any class. It goes into the table that holds the class, not the class's own
// table. Arguments that are not routines are ignored.
void add_to_class_helper_procsym(tdef* def) {
  auto* pd = dyn_cast_or_null<tprocdef>(def);
  if (!pd) return;
  TSymtable* members = pd->owner;
  TSymtable* st = members && members->owner_def ? members->owner_def->owner : nullptr;
  if (!st || !pd->procsym) return;
  // The prefix keeps these entries apart from user names, and the cut keeps the result within the
  // length an identifier may have. Two long names that agree up to the cut share one symbol.
  const std::string name = ("CH$" + pd->procsym->getname()).substr(0, maxidlen);
  auto* sym = cast_or_null<tsym>(st->find(name));
  if (!sym) {
    sym = cprocsym.create(name);
    // Counts as used from the start, since nobody wrote this symbol and a hint about it would help
    // no one.
    sym->increfcount();
    // The name may be in both the interface and the implementation table.
    st->insert(sym, false);
  } else if (sym->typ != procsym) {
    internalerror(2009111501);
  }
  cast<tprocsym>(sym)->procdeflist.add(pd);
}

// To be called when the class is complete, since it works on the whole table of methods. What
// follows the first step applies to classes declared as external.
void tobjectdef::finish_objc_data() {
  for_each_procdef(*symtable, finish_objc_method);
  if (!object_options.contains(oo_is_external)) return;
  // The foreign declaration uses the private fields; they give no hints.
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    auto* s = symtable->symbols.at<tsym>(i);
    if (s->typ == fieldvarsym && (s->visibility == vis_strictprivate || s->visibility == vis_private))
      s->increfcount();
  }
}

bool tobjectdef::check_objc_types() {
  // The check stands to the left of "&& ok" in the updates below, so it runs for each field and
  // parameter and reports all errors in one go, even after the first has been found.
  bool ok = true;
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    if (auto* f = dyn_cast<tfieldvarsym>(symtable->symbols.at<tsym>(i)))
      ok = check_objc_type(f->vardef, f->fileinfo) && ok;
  }
  for_each_procdef(*symtable, [&](tprocdef* pd) {
    each_method_para(pd, [&](const tparavarsym* p) {
      if (is_value_para(p)) ok = check_objc_type(p->vardef, p->fileinfo) && ok;
    });
    ok = check_objc_type(pd->result_def, pd->funcret_sym ? pd->funcret_sym->fileinfo : pd->fileinfo) && ok;
  });
  return ok;
}

void tobjectdef::finish_cpp_data() {
  // The assembler name is the C symbol prefix plus the C++ name. It is set here so that both
  // declared and external classes link against C++ code.
  for_each_procdef(*symtable, [this](tprocdef* pd) {
    pd->setmangledname(target_info.c_symbol_prefix + pd->cplusplusmangledname());
    if (!object_options.contains(oo_is_external) || !current_module) return;
    const std::string& name = *pd->mangled_name;
    // With a known library the method is entered as an import from it. Without one, targets that
    // can scan libraries put it on a list to be looked up at link time; on other targets the
    // linker has to find it.
    if (import_library)
      current_module->addexternalimport(*import_library, name, name, 0, false, false);
    else if (target_info.flags.contains(tf_has_dllscanner))
      current_module->dllscannerinputlist.push_back({name, pd});
  });
}

namespace {

struct tobjcbasetype {
  const char* name;
  tdef* tsymtablestate::*slot;
};
constexpr tobjcbasetype objc_base_types[] = {{"POBJC_CLASS", &tsymtablestate::objc_metaclasstype},
                                             {"POBJC_SUPER", &tsymtablestate::objc_superclasstype},
                                             {"ID", &tsymtablestate::objc_idtype},
                                             {"SEL", &tsymtablestate::objc_seltype},
                                             {"OBJC_OBJECT", &tsymtablestate::objc_objecttype}};

}  // namespace

// Fills the slots that the compiler needs for Objective-C code from the unit OBJC. The last
// argument of the search asks for an error when the type is missing, so the return just ends the
// work after one.
void loadobjctypes() {
  for (const tobjcbasetype& t : objc_base_types) {
    // A missing type is fatal.
    ttypesym* ts = search_named_unit_globaltype("OBJC", t.name, true);
    if (!ts) return;
    symtablestate.*t.slot = ts->typedef_;
  }
}

void maybeloadcocoatypes() {
  // Once the protocol has been found the search is over. If it was not found anywhere, the slot
  // stays null and the next call tries again.
  if (symtablestate.objc_fastenumeration) return;
  const char* unit = system_in(target_info.system, iphone_systems) ? "IPHONEALL" : "COCOAALL";
  // Without the framework unit the run-time library's own declarations in
  // objcbase, which every Objective-C module uses, serve.
  ttypesym* protocol = search_named_unit_globaltype(unit, "NSFASTENUMERATIONPROTOCOL", false);
  if (!protocol) {
    unit = "OBJCBASE";
    protocol = search_named_unit_globaltype(unit, "NSFASTENUMERATIONPROTOCOL", false);
  }
  // The state record is taken from the same unit in which the protocol was found, so that the two
  // belong together.
  ttypesym* state = search_named_unit_globaltype(unit, "NSFASTENUMERATIONSTATE", false);
  symtablestate.objc_fastenumeration = protocol ? protocol->typedef_ : nullptr;
  symtablestate.objc_fastenumerationstate = state ? state->typedef_ : nullptr;
}

// ---------------------------------------------------------------------------
// Operations of the definition classes

namespace {

// The size of a built-in pointer type, 8 before the system unit exists.
int64_t pointer_type_size(const tdef* d) { return d ? d->size() : pointer_size; }

constexpr const char* stringtypnames[tstringtype_count] = {"shortstr", "longstr", "ansistr", "widestr", "unicodestr"};
constexpr int32_t stringvardefs[tstringtype_count] = {var_none, var_none, var_string, var_olestr,
                                                      var_ustring};

// The exponent of the smallest power of two at least v.
int64_t bits_for(unsigned __int128 v) {
  // Examples: 1 gives 0, 4 gives 2 and 5 gives 3.
  int64_t bits = 0;
  while ((static_cast<unsigned __int128>(1) << bits) < v) ++bits;
  return bits;
}

}  // namespace

const char* tstringdef::stringtypname() const { return stringtypnames[stringtype]; }

int32_t tstringdef::getvardef() const { return stringvardefs[stringtype]; }

// Relies on the order of tstringtype: the short and long kinds come first and the kinds with
// managed data from st_ansistring on.
bool tstringdef::needs_inittable() const { return stringtype >= st_ansistring; }

tstoreddef* tstringdef::getcopy() {
  tstringdef* d;
  switch (stringtype) {
    case st_shortstring:
      d = cstringdef.createshort(static_cast<uint8_t>(len), true);
      break;
    case st_longstring:
      d = cstringdef.createlong(len, true);
      break;
    case st_ansistring:
      d = cstringdef.createansi(encoding, true);
      break;
    case st_widestring:
      d = cstringdef.createwide(true);
      break;
    default:
      d = cstringdef.createunicode(true);
      break;
  }
  // The create functions choose their own code page and length for some kinds, so both are taken
  // over from the original afterwards.
  d->encoding = encoding;
  d->len = len;
  return d;
}

// Works on the number of values: 0..4 has 5, which takes 3 bits. With a negative minimum the
// larger side is doubled for the sign, so -3..4 gives twice 5, that is 10, and 4 bits. The
// arithmetic is done in 128 bits, because one more than the highest 64-bit value would not fit.
int64_t tenumdef::packedbitsize() const {
  if (fmin >= 0 && fmax <= 1) return 1;
  using u128 = unsigned __int128;
  const u128 above = static_cast<u128>(static_cast<__int128>(fmax) + 1);
  if (fmin >= 0) return bits_for(above);
  const u128 below = static_cast<u128>(-static_cast<__int128>(fmin));
  return bits_for(2 * std::max(below, above));
}

void tenumdef::calcsavesize(int8_t packenum) {
  if (packenum == 8 || fmin < std::numeric_limits<int32_t>::min() || fmax > int64_t{std::numeric_limits<uint32_t>::max()})
    savesize = 8;
  else if (packenum == 4 || fmin < -32768 || fmax > 65535)
    savesize = 4;
  else if (packenum != 2 && fmin >= -128 && fmax < 256)
    savesize = 1;
  else
    savesize = 2;
}

tstoreddef* tenumdef::getcopy() {
  tenumdef* d;
  // A copy of a subrange refers to the same base as the original. A copy of a full enumeration
  // takes the original itself as its base and shares its values, so it is stored as a reference
  // too.
  if (basedef) {
    d = cenumdef.create_subrange(basedef, fmin, fmax);
  } else {
    d = cenumdef.create();
    d->fmin = fmin;
    d->fmax = fmax;
    d->symtable.reset(cast<tenumsymtable>(symtable->getcopy()));
    d->basedef = this;
  }
  d->has_jumps = has_jumps;
  d->basedefderef = basedefderef;
  d->defoptions.include(df_copied_def);
  d->calcsavesize(current_settings.packenum);
  return d;
}

// Looks for the symbol with the lowest value rather than the first in the table. Null means that
// there are no symbols or that no symbol has exactly that value.
tenumsym* tenumdef::getfirstsym() const {
  if (!symtable) return nullptr;
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    auto* s = dyn_cast<tenumsym>(symtable->symbols.at<tsym>(i));
    if (s && s->value == fmin) return s;
  }
  return nullptr;
}

// Values outside the range of this type are refused first, then the symbols of the base type are
// searched. Null also results for a value in a gap, as in an enumeration declared with 1 and 5
// when 3 is asked for.
tenumsym* tenumdef::int2enumsym(int64_t v) {
  if (v < fmin || v > fmax) return nullptr;
  tenumdef* base = getbasedef();
  if (!base->symtable) return nullptr;
  for (int32_t i = 0; i < base->symtable->symbols.count(); ++i) {
    auto* s = dyn_cast<tenumsym>(base->symtable->symbols.at<tsym>(i));
    if (s && s->value == v) return s;
  }
  return nullptr;
}

namespace {

// By tordtype; customint's kind is that of its range's integer type.
constexpr int32_t ordvardefs[tordtype_count] = {
    var_none,    var_byte,    var_word, var_longword, var_qword,   var_none,    var_shortint, var_smallint,
    var_integer, var_int64,   var_none, var_boolean,  var_boolean, var_boolean, var_boolean,  var_boolean,
    var_boolean, var_boolean, var_none, var_none,     var_none,    var_none,    var_currency, var_empty};
constexpr int32_t floatvardefs[tfloattype_count] = {var_single, var_double,   var_none, var_none,
                                                    var_none,   var_currency, var_none};

// Systems whose ABI aligns 8-byte integers and some floating-point types
// differently, and those that align Double in records to 4 (no supported
// target is one of them).
constexpr uint8_t odd_scalar_alignment_systems[] = {44, 64, 69};
constexpr uint8_t double_field_alignment_systems[] = {73, 74};

struct tfloatalign {
  tfloattype t;
  int32_t align;
};
constexpr tfloatalign odd_float_alignments[] = {
    {s80real, 16}, {sc80real, 16}, {s64real, 4}, {s64comp, 4}, {s64currency, 4}};

// The size and alignment of a type of the system unit by its key; a
// missing type is fatal.
int64_t system_type_size(const char* key) {
  // Without a definition behind the symbol the size is 0 and, in the function below, the alignment
  // 1, so callers need no test of their own.
  const ttypesym* ts = search_system_type(key);
  return ts && ts->typedef_ ? ts->typedef_->size() : 0;
}

int32_t system_type_alignment(const char* key) {
  const ttypesym* ts = search_system_type(key);
  return ts && ts->typedef_ ? ts->typedef_->alignment() : 1;
}

}  // namespace

int32_t torddef::alignment() const {
  if (system_in(target_info.system, odd_scalar_alignment_systems) && (ordtype == u64bit || ordtype == s64bit))
    return 4;
  return size_2_align(savesize);
}

// A custom range has no variant kind of its own; it uses that of the basic integer type that holds
// its bounds.
int32_t torddef::getvardef() const {
  if (ordtype == customint) return ordvardefs[range_to_basetype(low, high)];
  return ordvardefs[ordtype];
}

tstoreddef* torddef::getcopy() {
  torddef* d = corddef.create(ordtype, low, high, true);
  // The constructor has computed a size already; it is replaced by that of the original so that
  // the two agree.
  d->savesize = savesize;
  return d;
}

int32_t tfloatdef::alignment() const {
  if (system_in(target_info.system, odd_scalar_alignment_systems))
    for (const tfloatalign& a : odd_float_alignments)
      if (a.t == floattype) return a.align;
  return size_2_align(savesize);
}

// Applies to fields of records. On some systems a Double is placed differently there than on its
// own, so the two alignments are separate questions.
int32_t tfloatdef::structalignment() const {
  if (floattype == s64real && system_in(target_info.system, double_field_alignment_systems)) return 4;
  return alignment();
}

int32_t tfloatdef::getvardef() const {
  // TDateTime is a floating-point type like others, so it can be told apart by its name and its
  // unit alone. A type of the same name in another unit is treated as an ordinary float.
  if (typesym && upper(typesym->getrealname()) == "TDATETIME" && owner && owner->name == "SYSTEM")
    return var_date;
  return floatvardefs[floattype];
}

tstoreddef* tfloatdef::getcopy() {
  tfloatdef* d = cfloatdef.create(floattype, true);
  d->savesize = savesize;
  return d;
}

std::string tfiledef::gettypename() const {
  switch (filetyp) {
    case ft_text:
      return "Text";
    case ft_typed:
      return "File Of " + (typedfiledef ? typedfiledef->Typename() : std::string());
    default:
      return "File";
  }
}

std::string tfiledef::getmangledparaname() const {
  switch (filetyp) {
    case ft_text:
      return "TEXT";
    case ft_typed:
      return "FILE$OF$" + (typedfiledef ? typedfiledef->mangledparaname() : std::string());
    default:
      return "FILE";
  }
}

// Worked out on first use, because it needs TEXTREC or FILEREC from the system unit, which may not
// be loaded when the file type is made. Zero in savesize means not yet known.
int64_t tfiledef::size() const {
  if (savesize != 0) return savesize;
  int64_t sz;
  if (filetyp == ft_text) {
    sz = system_type_size("TEXTREC");
  } else {
    sz = system_type_size("FILEREC");
    // In ISO mode the buffer for the current element lies behind the file record, so a file of
    // 4-byte elements is 4 bytes longer than FILEREC.
    if (filetyp == ft_typed && typedfiledef && current_settings.modeswitches.contains(m_isoio))
      sz += typedfiledef->size();
  }
  // The definition is never const itself: the size is kept once known.
  const_cast<tfiledef*>(this)->savesize = sz;
  return sz;
}

int32_t tfiledef::alignment() const { return system_type_alignment(filetyp == ft_text ? "TEXTREC" : "FILEREC"); }

tstoreddef* tfiledef::getcopy() {
  switch (filetyp) {
    case ft_text:
      return cfiledef.createtext();
    case ft_typed:
      return cfiledef.createtyped(typedfiledef);
    default:
      return cfiledef.createuntyped();
  }
}

std::string tvariantdef::gettypename() const { return varianttype == vt_olevariant ? "OleVariant" : "Variant"; }

int32_t tvariantdef::alignment() const { return system_type_alignment("TVARDATA"); }

tstoreddef* tvariantdef::getcopy() { return cvariantdef.create(varianttype); }

namespace {

// The pointed-to definition of a copy: a forward definition is copied too.
tdef* copied_pointee(tdef* d) { return isa_and_nonnull<tforwarddef>(d) ? cast<tstoreddef>(d)->getcopy() : d; }

}  // namespace

tstoreddef* tpointerdef::getcopy() {
  // The create function reads the switches in force now, so the flag for pointer arithmetic and
  // the size are taken from the original afterwards.
  tpointerdef* d = cpointerdef.create(copied_pointee(pointeddef));
  d->has_pointer_math = has_pointer_math;
  d->savesize = savesize;
  return d;
}

tdef* tpointerdef::pointer_arithmetic_int_type() const { return ptrsinttype; }

tdef* tpointerdef::pointer_arithmetic_uint_type() const { return ptruinttype; }

tdef* tpointerdef::pointer_subtraction_result_type() const { return ptrsinttype; }

tdef* tpointerdef::converted_pointer_to_array_range_type() const { return ptrsinttype; }

// Gives one shared pointer type per target type and module, so that asking twice yields the same
// object and identity can be compared.
tpointerdef* tpointerdef::getreusable(tdef* def) {
  if (!current_module) internalerror(2011071101);
  // The key is the address of the target definition, that is, the bytes of the parameter itself,
  // so null is a key like others and gives one shared untyped pointer.
  THashSetItem* item = current_module->reusable_pointer_defs.findoradd(&def, sizeof(def));
  if (tdef* d = reusable_def(item)) return cast<tpointerdef>(d);
  TSymtablestack* saved = symtablestack;
  symtablestack = nullptr;
  tpointerdef* p = cpointerdef.create(def);
  setup_reusable_def(def, p, item, saved);
  // A pointer to a specialisation made its pointer to the generic while no
  // table was open: that one lives in the same table.
  if (p->genericdef && !p->genericdef->owner && p->owner) p->owner->insertdef(p->genericdef);
  return p;
}

// The mark tells that the pointer has no number in the module and is not freed as an unregistered
// one; it goes away if the pointer is registered later.
tpointerdef* tpointerdef::getreusable_no_free(tdef* def) {
  tpointerdef* p = getreusable(def);
  if (!p->registered()) p->defoptions.include(df_not_registered_no_free);
  return p;
}

std::string tclassrefdef::rtti_mangledname(trttitype rt) {
  // A reference to an Objective-C class is described by the metaclass record of that class and
  // needs no type information of its own.
  if (is_objcclass(pointeddef)) return cast<tobjectdef>(pointeddef)->rtti_mangledname(objcmetartti);
  return tstoreddef::rtti_mangledname(rt);
}

void tclassrefdef::register_created_object_type() {
  if (auto* od = dyn_cast_or_null<tobjectdef>(pointeddef)) od->register_created_classref_type();
}

tstoreddef* tclassrefdef::getcopy() {
  tclassrefdef* d = cclassrefdef.create(copied_pointee(pointeddef));
  d->savesize = savesize;
  return d;
}

tstoreddef* tsetdef::getcopy() {
  tsetdef* d = csetdef.create(elementdef, setbase, setmax, true);
  // The constructor derives the size from the current allocation setting, which may differ from
  // the one at the original's declaration, so the stored size is taken over.
  d->savesize = savesize;
  return d;
}

// The table of a copy belongs to its source, which does this work for it; both directions make the
// same exception.
void tabstractrecorddef::buildderefimpl() {
  tstoreddef::buildderefimpl();
  if (!is_copy() && symtable) symtable->buildderefimpl();
}

void tabstractrecorddef::derefimpl() {
  tstoreddef::derefimpl();
  if (is_copy() || !symtable) return;
  symtable->derefimpl(false);
  // Every definition is resolved now, so the fields' sizes are known: a
  // field placed outside its record is damage of the compiled unit.
  // Objective-C and Java classes are laid out by their run-time.
  const auto* od = dyn_cast<tobjectdef>(this);
  // Records and ordinary objects are checked, and copies left the method earlier, as their source
  // is checked in its own turn.
  if ((!od || (!is_objc_class_or_protocol(od) && !is_java_class_or_interface(od))) &&
      !symtable->layout_valid())
    qmu_damaged();
}

namespace {

bool is_public_member(const tsym* s) { return s->visibility == vis_public || s->visibility == vis_published; }
bool is_public_member(const tprocdef* pd) {
  return pd->visibility == vis_public || pd->visibility == vis_published;
}

// The routine symbol or property symbol under key in a member table, or none.
template <class T>
T* member_of_kind(const TSymtable* st, const char* key) {
  return st ? dyn_cast_or_null<T>(st->find(key)) : nullptr;
}

bool is_structure(const tdef* def) {
  return is_class(def) || is_interface(def) || is_object(def) || is_record(def);
}

}  // namespace

// Finds the method that a for-in loop calls first. It must be a public or published function that
// returns a class, interface, object or record, and the first overload that qualifies is taken.
// Null makes tobjectdef go on with the parent.
tprocdef* tabstractrecorddef::search_enumerator_get() {
  auto* ps = member_of_kind<tprocsym>(symtable.get(), "GETENUMERATOR");
  if (!ps) return nullptr;
  for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
    auto* pd = ps->procdeflist.at<tprocdef>(i);
    if (pd->routine_kind == potype_function && is_structure(pd->result_def) && is_public_member(pd))
      return pd;
  }
  return nullptr;
}

// A method marked with the enumerator directive is preferred, whatever its name. Without one a
// method called MoveNext serves, provided that it is public, returns a boolean and can be called
// without arguments.
tprocdef* tabstractrecorddef::search_enumerator_move() {
  if (!symtable) return nullptr;
  const uint64_t movenext = tprocoptions{po_enumerator_movenext}.bits();
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    auto* ps = dyn_cast<tprocsym>(symtable->symbols.at<tsym>(i));
    if (!ps) continue;
    if (tprocdef* pd = ps->find_procdef_byoptions(movenext)) return pd;
  }
  auto* ps = member_of_kind<tprocsym>(symtable.get(), "MOVENEXT");
  if (!ps) return nullptr;
  for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
    auto* pd = ps->procdeflist.at<tprocdef>(i);
    if (pd->routine_kind == potype_function && is_boolean(pd->result_def) && pd->min_param_count == 0 &&
        is_public_member(pd))
      return pd;
  }
  return nullptr;
}

// Follows the same two steps as the search for the advance method: a property marked for the
// purpose first, then one named Current that is public and can be read.
tpropertysym* tabstractrecorddef::search_enumerator_current() {
  if (!symtable) return nullptr;
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    auto* ps = dyn_cast<tpropertysym>(symtable->symbols.at<tsym>(i));
    if (ps && ps->propoptions.contains(ppo_enumerator_current)) return ps;
  }
  auto* p = member_of_kind<tpropertysym>(symtable.get(), "CURRENT");
  if (p && is_public_member(p) && !p->propaccesslist[palt_read]->empty()) return p;
  return nullptr;
}

namespace {

// The room left for the parameter list of a specialization's name.
constexpr int32_t rtti_name_limit = 254;

// The parameter list of a specialization, "Unit.Type" pieces separated by
// ",", cut with an ellipsis to at most room characters.
std::string specialization_param_list(const tstoreddef& def, int32_t room) {
  // Three characters are the least, since "..." must fit if even the first parameter is too long.
  if (room < 3) internalerror(2014121203);
  std::string list;
  const int32_t count = def.generic_param_count();
  for (int32_t i = 0; i < count; ++i) {
    auto* sym = def.genericparas->at<tsym>(i);
    if (!sym) internalerror(2026122948);
    tmodule* m = sym->owner ? find_module_from_symtable(sym->owner) : nullptr;
    if (!m) internalerror(2014121202);
    tdef* t = nullptr;
    if (auto* ts = dyn_cast<ttypesym>(sym))
      t = ts->typedef_;
    else if (auto* cs = dyn_cast<tconstsym>(sym))
      t = cs->constdef;
    else
      internalerror(2020042501);
    auto* rd = dyn_cast_or_null<tabstractrecorddef>(t);
    const std::string typname = rd ? rd->rttiname() : (t ? t->Typename() : std::string());
    const std::string piece = m->written_name + "." + typname;
    // The length the list would have with this piece and the comma in front of it. With room for
    // 30 and two pieces "System.LongInt" of 14 characters the second one needs 29 and fits.
    const auto need = static_cast<int32_t>(list.size() + (i > 0 ? 1 : 0) + piece.size());
    const char* ellipsis = i > 0 ? ",..." : "...";
    // Cuts if the piece does not fit, or if it would leave fewer than 4 characters while more
    // pieces follow, as ",..." could then no longer be added. With room for 28 the two pieces
    // above become "System.LongInt,...".
    if (need > room || (room - need < 4 && i + 1 < count)) {
      list += ellipsis;
      break;
    }
    if (i > 0) list += ',';
    list += piece;
  }
  return list;
}

}  // namespace

// Gives the name as the user knows it, for run-time type information and messages. It is made once
// and then kept, so it must not be asked for before the name and the parameters are final.
std::string tabstractrecorddef::rttiname() {
  if (!rtti_name.empty()) return rtti_name;
  // The enclosing structures by the names they show themselves: a
  // specialisation's own name is a made-up one.
  std::string s;
  if (is_struct_table(owner) && owner->owner_def)
    s = cast<tabstractrecorddef>(owner->owner_def)->rttiname() + ".";
  std::string base;
  int32_t count = 0;
  if (is_specialization()) {
    // The declared name of a specialization ends in "$" and a part made from its parameters. This
    // is cut off, and split_generic_name then separates the plain name from the number of
    // parameters, so that a name like "TList<System.LongInt>" can be built.
    const size_t dollar = declared_name.rfind('$');
    if (dollar == std::string::npos) internalerror(2014121201);
    split_generic_name(declared_name.substr(0, dollar), base, count);
    s += base + "<";
    // Leaves space for the closing bracket, so the name stays within 255 characters. If the names
    // in front take nearly all of it, the brackets stay empty.
    const int32_t room = rtti_name_limit - static_cast<int32_t>(s.size());
    if (room >= 4) s += specialization_param_list(*this, room);
    s += ">";
  } else if (is_generic()) {
    split_generic_name(declared_name, base, count);
    s += base + "<";
    // One comma per number from 0 to the count.
    if (count >= 0) s.append(static_cast<size_t>(count) + 1, ',');
    s += ">";
  } else {
    s += declared_name;
  }
  rtti_name = s;
  return rtti_name;
}

tprocdef* tabstractrecorddef::find_procdef_bytype(uint8_t kind) const {
  if (!symtable) return nullptr;
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    auto* ps = dyn_cast<tprocsym>(symtable->symbols.at<tsym>(i));
    if (!ps) continue;
    if (tprocdef* pd = ps->find_procdef_bytype(kind)) return pd;
  }
  return nullptr;
}

namespace {

// The typed, non-static fields of a member table, in order.
template <class F>
bool any_typed_field(const TSymtable* st, F pred) {
  if (!st) return false;
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    auto* f = dyn_cast<tfieldvarsym>(st->symbols.at<tsym>(i));
    if (!f || f->symoptions.contains(sp_static)) continue;
    if (f->vardef && pred(f)) return true;
  }
  return false;
}

}  // namespace

// Looks into nested records as well, since a float deep inside has the same effect. Static fields
// do not count, as they are no part of the record's data.
bool tabstractrecorddef::contains_float_field() const {
  return any_typed_field(symtable.get(), [](const tfieldvarsym* f) {
    if (cast<tstoreddef>(f->vardef)->is_fpuregable()) return true;
    return is_record(f->vardef) && cast<trecorddef>(f->vardef)->contains_float_field();
  });
}

// Tells whether a field spans two 64-bit words, which keeps a record out of registers. An Int64 at
// byte offset 4 occupies bits 32 to 95 and so touches words 0 and 1.
bool tabstractrecorddef::contains_cross_aword_field() const {
  const bool packed = is_packed();
  return any_typed_field(symtable.get(), [packed](const tfieldvarsym* f) {
    // Start and length in bits; unsigned, so that no size can overflow.
    const auto start = static_cast<uint64_t>(f->fieldoffset) * (packed ? 1 : 8);
    const auto len = packed ? static_cast<uint64_t>(f->vardef->packedbitsize())
                            : static_cast<uint64_t>(f->vardef->size()) * 8;
    // A field of length zero is left out first, because the position of its last bit would lie
    // before its start.
    if (len != 0 && start / 64 != (start + len - 1) / 64) return true;
    return is_record(f->vardef) && cast<trecorddef>(f->vardef)->contains_cross_aword_field();
  });
}

bool tabstractrecorddef::is_packed() const { return symtable && symtable->is_packed(); }

int64_t trecorddef::size() const { return symtable ? symtable->data_size : 0; }

int32_t trecorddef::alignment() const { return symtable ? symtable->record_alignment : 1; }

// Declared operators that manage the record's lifetime are enough by themselves, even if no field
// needs initialisation.
bool trecorddef::needs_inittable() const {
  if (!symtable) return false;
  return !cast<trecordsymtable>(symtable.get())->declared_operators.empty() || symtable->needs_init_final();
}

bool trecorddef::has_non_trivial_init_child(bool /*check_parent*/) const {
  return symtable && symtable->has_non_trivial_init();
}

tstoreddef* trecorddef::getcopy() {
  auto* shared = cast<tabstractrecordsymtable>(symtable->getcopy());
  // The constructor sees that the table now has more than one user and leaves its owner unchanged,
  // which the source worked out below depends on.
  trecorddef* d = crecorddef.create(declared_name, shared);
  d->is_union = is_union;
  d->defoptions.include(df_copied_def);
  // The definition that owns the shared table (a copy of a copy shares the
  // same table and names the same source).
  d->source_def = cast_or_null<tabstractrecorddef>(shared->owner_def);
  if (typed_const_init_code) d->typed_const_init_code = typed_const_init_code->getcopy();
  d->import_library = import_library;
  return d;
}

tfieldvarsym* trecorddef::add_field_by_def(const std::string& name, tdef* def) {
  std::string n = name;
  // Unnamed fields are numbered by the symbols already present: the first in an empty record is
  // "$f0", the next "$f1".
  if (n.empty()) n = ("$f" + tostr(symtable->symbols.count())).substr(0, maxidlen);
  tfieldvarsym* sym = cfieldvarsym.create(n, vs_value, def, tvaroptions{});
  // insert makes the name known and addfield gives the field its offset and enlarges the record,
  // so both are needed and the order of calls fixes the layout.
  symtable->insert(sym);
  symtable->addfield(sym, vis_hidden);
  return sym;
}

void trecorddef::add_fields_from_deflist(const TJXObjectList& list) {
  for (int32_t i = 0; i < list.count(); ++i) add_field_by_def("", list.at<tdef>(i));
}

// An offset of -1 means that none was assigned. For an interface delegated to a field the field's
// own offset is then used; in other cases the -1 goes to the caller.
int32_t TImplementedInterface::getioffset() const {
  if (ioffset == -1 && (entry_kind == et_fieldvalue || entry_kind == et_fieldvalueclass) && implements_field)
    return static_cast<int32_t>(implements_field->fieldoffset);
  return ioffset;
}

// Stores a new string that the destructor deletes. getmapping returns an empty string when there
// is no entry, so a mapping to an empty name could not be told from none.
void TImplementedInterface::addmapping(const std::string& name, const std::string& newname) {
  if (!name_mappings) name_mappings = std::make_unique<TJXHashList>();
  name_mappings->add(name, new std::string(newname));
}

std::string TImplementedInterface::getmapping(const std::string& name) const {
  if (!name_mappings) return {};
  auto* s = static_cast<std::string*>(name_mappings->find(name));
  return s ? *s : std::string();
}

void TImplementedInterface::addimplproc(tprocdef* pd) {
  // The list does not own the routines; they belong to the member table of the class.
  if (!impl_procs) impl_procs = std::make_unique<TJXObjectList>(false);
  impl_procs->add(pd);
}

// One table can serve two interfaces if this one's methods are the first ones of the other, in the
// same order. [A, B] fits into [A, B, C] with weight 2, but not the other way round. The weight
// lets the caller choose the largest common part.
bool TImplementedInterface::isimplmergepossible(const TImplementedInterface* other, int32_t& weight) const {
  weight = 0;
  if (entry_kind != et_standard || other->entry_kind != et_standard || !impl_procs || !other->impl_procs)
    return false;
  if (impl_procs->count() > other->impl_procs->count()) return false;
  for (int32_t i = 0; i < impl_procs->count(); ++i)
    if (impl_procs->get(i) != other->impl_procs->get(i)) return false;
  weight = impl_procs->count();
  return true;
}

void TImplementedInterface::buildderef() {
  intf_def_ref.build(intf_def);
  implements_getter_ref.build(implements_getter);
}

void TImplementedInterface::deref() {
  intf_def = intf_def_ref.resolve_def<tobjectdef>(tdeftyp::objectdef);
  implements_getter = implements_getter_ref.resolve_sym();
}

// Lists the kinds whose variables hold a reference to the instance. Old-style objects and C++
// classes are not among them: there the variable is the instance, which decides how size,
// alignment and register use are answered.
bool tobjectdef::is_implicit_pointer_kind() const {
  switch (objecttype) {
    case odt_class:
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_helper:
    case odt_javaclass:
    case odt_interfacejava:
      return true;
    default:
      return false;
  }
}

// Just kinds whose instances carry a pointer to their class record in a field that the compiler
// lays out give true. insertvmt and vmt_offset rely on it.
bool tobjectdef::has_vmt_field_kind() const {
  switch (objecttype) {
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_javaclass:
    case odt_interfacejava:
      return false;
    default:
      return true;
  }
}

std::string tobjectdef::gettypename() const {
  return typesym ? typesymbolprettyname() : std::string("<Currently Parsed Class>");
}

// For reference kinds this is the size of the reference and not that of the instance; the latter
// is symtable->data_size.
int64_t tobjectdef::size() const {
  if (is_implicit_pointer_kind()) return pointer_type_size(voidpointertype);
  return symtable ? symtable->data_size : 0;
}

int32_t tobjectdef::alignment() const {
  if (is_implicit_pointer_kind()) return size_2_align(pointer_type_size(voidpointertype));
  return symtable ? symtable->record_alignment : 1;
}

bool tobjectdef::is_publishable() const {
  return objecttype == odt_class || objecttype == odt_interfacecom || objecttype == odt_interfacecorba ||
         objecttype == odt_dispinterface;
}

// The variant kind of an interface: varDispatch for dispatch interfaces
// and those derived from IDispatch, varUnknown for other COM interfaces.
int32_t tobjectdef::getvardef() const {
  if (objecttype == odt_dispinterface) return var_dispatch;
  if (objecttype != odt_interfacecom) return var_none;
  for (const tobjectdef* d = this; d; d = d->parent)
    if (d == interface_idispatch) return var_dispatch;
  return var_unknown;
}

bool tobjectdef::needs_separate_initrtti() const {
  return objecttype != odt_interfacecom && objecttype != odt_interfacecorba && objecttype != odt_dispinterface;
}

tdef* tobjectdef::getparentdef() {
  // Can be asked before deref has resolved the parent, so a reference that is present is resolved
  // on the spot.
  if (!parent && parent_ref.dataidx >= 0) parent = parent_ref.resolve_def<tobjectdef>(objectdef);
  return parent;
}

// The parent can be set once; later calls change nothing. The child starts from the parent's
// layout, so this must happen before fields are added: their offsets begin where the parent's data
// ends.
void tobjectdef::set_parent(tobjectdef* p) {
  if (parent) return;
  parent = p;
  if (!p) return;
  // Just the options in the inherited set pass on to the child. The abstract methods of the parent
  // count for the child until it overrides them.
  object_options += p->object_options * inherited_objectoptions;
  abstract_count = p->abstract_count;
  if (!inherits_fields_kind(objecttype)) return;
  tabstractrecordsymtable& st = *symtable;
  const tabstractrecordsymtable& pst = *p->symtable;
  st.data_size += pst.data_size;
  st.record_alignment = pst.record_alignment;
  if (st.field_alignment_mode == -1 && pst.field_alignment_mode == -1)
    st.current_field_alignment = pst.current_field_alignment;
  if (objecttype == odt_objcclass) st.data_size -= pst.padding_size;
  // The pointer field is inherited, not added twice.
  if (object_options.contains(oo_has_vmt) && p->object_options.contains(oo_has_vmt)) st.data_size -= pointer_size;
  // The child uses the very pointer field of its ancestor, so insertvmt has to be called once in a
  // line of classes, and calling it again is an internal error there.
  if (p->object_options.contains(oo_has_vmt) || objecttype == odt_class) {
    vmt_field = p->vmt_field;
    object_options.include(oo_has_vmt);
  }
}

namespace {

// x rounded up to a multiple of a (when above 1); a negative x moves away
// from zero.
int64_t align_away_from_zero(int64_t x, int64_t a) {
  // Examples with 8: 13 becomes 16 and -13 becomes -16. Integer division cuts towards zero, so the
  // offset is added or subtracted depending on the sign.
  if (a <= 1) return x;
  return x >= 0 ? (x + a - 1) / a * a : (x - a + 1) / a * a;
}

}  // namespace

void tobjectdef::insertvmt() {
  if (!has_vmt_field_kind()) return;
  if (object_options.contains(oo_has_vmt)) internalerror(2020100816);
  tabstractrecordsymtable& st = *symtable;
  // The pointer field is placed behind the data present so far, so the end of that data is aligned
  // first. On targets that insist on alignment both the field and the whole record are brought to
  // 8 bytes.
  st.data_size = align_away_from_zero(st.data_size, st.current_field_alignment);
  if (target_info.flags.contains(tf_requires_proper_alignment)) {
    st.data_size = align_away_from_zero(st.data_size, 8);
    st.alignrecord(st.data_size, 8);
  }
  tfieldvarsym* vs = cfieldvarsym.create("_vptr$" + upper_name, vs_value, voidpointertype, tvaroptions{});
  // Hidden before it is inserted, so that the field does not get in the way of names in the
  // source.
  hidesym(vs);
  st.insert(vs);
  st.addfield(vs, vis_hidden);
  vmt_field = vs;
  object_options.include(oo_has_vmt);
}

int64_t tobjectdef::vmt_offset() const {
  if (!has_vmt_field_kind() || !vmt_field) return 0;
  // Field offsets in a packed object are in bits, while the result is in bytes.
  return symtable->is_packed() ? vmt_field->fieldoffset / 8 : vmt_field->fieldoffset;
}

// Byte offset of a virtual method's slot. For interfaces the table holds nothing but methods, so
// with 8-byte pointers index 3 gives 24; classes and objects add their header of pointers and
// sizes. Objective-C and Java use no such table, and the 0 and -1 returned for them are no usable
// offsets.
int64_t tobjectdef::vmtmethodoffset(int64_t index) const {
  const int64_t code = pointer_type_size(voidcodepointertype);
  const int64_t data = pointer_type_size(voidpointertype);
  switch (objecttype) {
    case odt_class: return index * code + vmt_class_head_pointers * data + vmt_head_sizes;
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
      return index * code;
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_helper:
      return 0;
    case odt_javaclass:
    case odt_interfacejava:
      return -1;
    default: return vmt_object_head_pointers * data + index * code + vmt_head_sizes;
  }
}

std::string tobjectdef::vmt_mangledname() {
  // The message does not stop the work: a name is returned even for an object without a virtual
  // method table.
  if (!object_options.contains(oo_has_vmt)) message1(parser_n_objectnovmt, declared_name);
  // A distinct copy of a class has no class record of its own and uses that of the class it was
  // made from. vmt_def and rtti_mangledname follow the same rule.
  if (is_unique_objpasdef() && parent) return parent->vmt_mangledname();
  return make_mangledname("VMT", owner, upper_name);
}

trecorddef* tobjectdef::vmt_def() {
  if (is_unique_objpasdef() && parent) return parent->vmt_def();
  // The record that describes the table is found by name in the top-level table. It must have been
  // created earlier by the code that builds class records; not finding it is an internal error.
  TSymtable* st = get_top_level_symtable(true);
  auto* sym = st ? dyn_cast_or_null<ttypesym>(st->find(symbol_key(std::string(internaltypeprefixname[itp_vmtdef]) + mangledparaname()))) : nullptr;
  tdef* d = sym ? sym->typedef_ : nullptr;
  if (!d || d->typ != recorddef) internalerror(2015052501);
  return cast<trecorddef>(d);
}

// Meant for a new class with no methods entered yet; filling a list already in use would lose its
// slots.
void tobjectdef::copyvmtentries(const tobjectdef* source) {
  if (!vmt_entries.empty()) internalerror(2019081401);
  vmt_entries = source->vmt_entries;
}

void tobjectdef::prepareguid() {
  if (!iid_guid) iid_guid = std::make_unique<tguid>();
  if (!iid_str) iid_str = std::string();
}

tprocdef* tobjectdef::find_destructor() {
  // Starts with the class itself, so the nearest destructor wins over an inherited one.
  for (tobjectdef* d = this; d; d = d->parent)
    if (tprocdef* pd = d->find_procdef_bytype(potype_destructor)) return pd;
  return nullptr;
}

bool tobjectdef::implements_any_interfaces() const {
  if (implemented_interfaces && implemented_interfaces->count() > 0) return true;
  return parent && parent->implements_any_interfaces();
}

bool tobjectdef::is_unique_objpasdef() const {
  return defoptions.contains(df_unique) && is_class_or_interface_or_dispinterface(this);
}

bool tobjectdef::members_need_inittable() const { return symtable && symtable->needs_init_final(); }

// Tells whether a variable of this type must be initialised and finalised. For an old-style object
// the fields decide, its own and inherited ones. COM interfaces are reference-counted, CORBA ones
// just when they descend from IUnknown, and class variables are plain pointers whatever the
// instance contains.
bool tobjectdef::needs_inittable() const {
  switch (objecttype) {
    case odt_object:
      return members_need_inittable() || (parent && parent->needs_inittable());
    case odt_interfacecom:
    case odt_dispinterface:
      return true;
    case odt_interfacecorba:
      for (const tobjectdef* p = parent; p; p = p->parent)
        if (p == interface_iunknown) return true;
      return false;
    case odt_class:
    case odt_cppclass:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_helper:
    case odt_javaclass:
    case odt_interfacejava:
      return false;
    default:
      internalerror(200108267);
  }
}

bool tobjectdef::has_non_trivial_init_child(bool check_parent) const {
  if (!is_class_or_object(this)) return false;
  if (symtable && symtable->has_non_trivial_init()) return true;
  return check_parent && parent && parent->has_non_trivial_init_child(true);
}

void tobjectdef::derefimpl() {
  tabstractrecorddef::derefimpl();
  // The entries by which helper methods are found were made while the unit was compiled. They are
  // filled in again here, when the methods of the loaded class have been resolved.
  if (!is_objc_class_or_protocol(this) && !object_options.contains(oo_is_classhelper)) return;
  for (int32_t i = 0; i < symtable->defs.count(); ++i) add_to_class_helper_procsym(symtable->defs.at<tdef>(i));
}

// The order matters: Objective-C types have symbols fixed by their run time, a distinct copy uses
// the name of its parent, and just what is left follows the general rule.
std::string tobjectdef::rtti_mangledname(trttitype rt) {
  if (is_objc_class_or_protocol(this)) return objc_rtti_mangledname(this, rt);
  if (is_unique_objpasdef() && parent) return parent->rtti_mangledname(rt);
  return tstoreddef::rtti_mangledname(rt);
}

// Notes for whole-program optimisation that instances of the class are created. The flag limits
// this to one entry per definition, and without a module there is nowhere to note it.
void tobjectdef::register_created_object_type() {
  if (created_here || !current_module) return;
  created_here = true;
  current_module->wpoinfo->addcreatedobjtype(this);
}

void tobjectdef::register_created_classref_type() {
  if (classref_created_here || !current_module) return;
  classref_created_here = true;
  current_module->wpoinfo->addcreatedobjtypeforclassref(this);
}

void tobjectdef::register_maybe_created_object_type() {
  // A class known to be created needs no weaker entry that it may be created, so either flag ends
  // the call.
  if (created_here || maybe_created_here || !current_module) return;
  maybe_created_here = true;
  current_module->wpoinfo->addmaybecreatedbyclassref(this);
}

void tobjectdef::register_vmt_call(int32_t index) {
  if (is_class_or_object(this) && current_module) current_module->wpoinfo->addcalledvmtentry(this, index);
}

namespace {

// A copy's entry for an interface that the source implements: the same
// interface, table offset, delegation and method mapping, so that the
// class-record builder can lay out the copy's tables.
TImplementedInterface* copy_implemented_interface(const TImplementedInterface& src) {
  TImplementedInterface* ii = cimplementedinterface.create(src.intf_def);
  ii->ioffset = src.ioffset;
  ii->entry_kind = src.entry_kind;
  ii->implements_getter = src.implements_getter;
  ii->implements_field = src.implements_field;
  if (src.name_mappings)
    for (int32_t i = 0; i < src.name_mappings->count(); ++i)
      ii->addmapping(src.name_mappings->nameofindex(i), *static_cast<std::string*>(src.name_mappings->get(i)));
  if (src.impl_procs)
    for (int32_t i = 0; i < src.impl_procs->count(); ++i) ii->addimplproc(src.impl_procs->at<tprocdef>(i));
  return ii;
}

}  // namespace

tstoreddef* tobjectdef::getcopy() {
  // The constructor runs set_parent on a new table and adjusts the options from the parent. Both
  // are replaced below by those of the original, so the assignments have to come after the
  // creation.
  tobjectdef* d = cobjectdef.create(objecttype, declared_name, parent, true);
  d->symtable.reset(cast<tabstractrecordsymtable>(symtable->getcopy()));
  d->source_def = this;
  d->external_name = external_name;
  d->import_library = import_library;
  d->object_options = object_options;
  d->defoptions.include(df_copied_def);
  d->extended_def = extended_def;
  d->vmt_field = vmt_field;
  if (typed_const_init_code) d->typed_const_init_code = typed_const_init_code->getcopy();
  d->iid_guid = iid_guid ? std::make_unique<tguid>(*iid_guid) : nullptr;
  d->iid_str = iid_str;
  d->abstract_count = abstract_count;
  // The list exists just for the kinds that have one; the entries are new objects because each
  // list owns what it holds.
  if (implemented_interfaces && d->implemented_interfaces)
    for (int32_t i = 0; i < implemented_interfaces->count(); ++i)
      d->implemented_interfaces->add(copy_implemented_interface(*implemented_interfaces->at<TImplementedInterface>(i)));
  // The new object has no method slots yet, as copyvmtentries demands. The slots point to the same
  // routines as those of the source.
  d->copyvmtentries(this);
  return d;
}

void tobjectdef::check_forwards() {
  // Methods of these kinds have no bodies, so a missing one is no error and the member check is
  // left out. The check for a class that was announced and never declared applies to them as well.
  switch (objecttype) {
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_interfacejava:
    case odt_objcprotocol:
      break;
    default:
      tabstractrecorddef::check_forwards();
      break;
  }
  if (object_options.contains(oo_is_forward)) {
    message1(sym_e_forwardclassdefinition, declared_name);
    // Cleared so that the same class is not reported a second time.
    object_options.exclude(oo_is_forward);
  }
}

// The class's own members win over inherited ones. The two searches below work in the same way, so
// the three parts of an enumerator may come from different classes of one line.
tprocdef* tobjectdef::search_enumerator_get() {
  if (tprocdef* pd = tabstractrecorddef::search_enumerator_get()) return pd;
  return parent ? parent->search_enumerator_get() : nullptr;
}

tprocdef* tobjectdef::search_enumerator_move() {
  if (tprocdef* pd = tabstractrecorddef::search_enumerator_move()) return pd;
  return parent ? parent->search_enumerator_move() : nullptr;
}

tpropertysym* tobjectdef::search_enumerator_current() {
  if (tpropertysym* p = tabstractrecorddef::search_enumerator_current()) return p;
  return parent ? parent->search_enumerator_current() : nullptr;
}

namespace {

// --- names of routines for messages

bool is_constructor_kind(tproctypeoption k) {
  return k == potype_constructor || k == potype_class_constructor;
}
bool is_destructor_kind(tproctypeoption k) { return k == potype_destructor || k == potype_class_destructor; }
bool is_class_init_kind(tproctypeoption k) {
  return k == potype_class_constructor || k == potype_class_destructor;
}

// The structure whose member table holds the routine, or none.
tabstractrecorddef* owning_struct(const tprocdef& pd) {
  TSymtable* st = pd.owner;
  if (!st || (st->kind != object_table && st->kind != record_table)) return nullptr;
  return cast_or_null<tabstractrecorddef>(st->owner_def);
}

// The token whose operator name the routine's name is ("$" and the
// name), or -1.
int operator_token(const tprocsym* ps) {
  if (!ps) return -1;
  const std::string& n = ps->getrealname();
  for (int t = 0; t <= tok_op_dec; ++t)
    if (n.size() > 1 && n[0] == '$' &&
        std::string_view(n).substr(1) == overloaded_names[static_cast<size_t>(t)])
      return t;
  return -1;
}

std::string operator_name_text(const tprocdef& pd, tprocnameoptions opts) {
  // An empty result means that the name is not among the known operators. Otherwise the operator's
  // sign is shown and not its internal name, as in "operator +" followed by the parameters.
  const int t = operator_token(pd.procsym);
  if (t < 0) return {};
  std::string s = "operator ";
  if (opts.contains(name_owner) && pd.struct_) s += pd.struct_->rttiname() + ".";
  s += ARRAYTOKENINFO[static_cast<size_t>(t)].str;
  if (!opts.contains(name_no_params)) s += pd.typename_paras(opts);
  return s;
}

const char* kind_keyword(const tprocdef& pd, tprocnameoptions opts) {
  // For constructors and destructors the word is shown whether or not the options ask for it;
  // "function" and "procedure" appear on request and are chosen by the result.
  if (is_constructor_kind(pd.routine_kind)) return "constructor ";
  if (is_destructor_kind(pd.routine_kind)) return "destructor ";
  if (!opts.contains(name_kind_keyword)) return "";
  return has_result(pd.result_def) ? "function " : "procedure ";
}

// The routine's name as written, or the name of the built-in routine that
// a compiler support routine stands for.
std::string routine_name(const tprocdef& pd) {
  // The number 65535 means that the routine has none, which is also what copies receive. With a
  // number, the built-in routine is named, since the user knows that name and not the one of the
  // support routine.
  if (pd.routine_options.contains(po_compilerproc) && pd.extnumber != 65535) {
    tsyssym* sys = tsyssym::find_by_number(pd.extnumber);
    if (!sys) internalerror(2016060305);
    return sys->getrealname();
  }
  return pd.procsym ? pd.procsym->getrealname() : std::string();
}

std::string routine_name_text(const tprocdef& pd, tprocnameoptions opts) {
  std::string s;
  if (pd.routine_options.contains(po_class) && !opts.contains(name_no_class_marker)) s += "class ";
  s += kind_keyword(pd, opts);
  if (opts.contains(name_owner))
    if (tabstractrecorddef* st = owning_struct(pd)) s += st->rttiname() + ".";
  std::string n = routine_name(pd);
  if (opts.contains(name_no_leading_dollar) && !n.empty() && n[0] == '$') n.erase(0, 1);
  s += n;
  if (!opts.contains(name_no_params)) s += pd.typename_paras(opts);
  return s;
}

// What follows the name and the result: nesting, the directives shown.
std::string directives_text(const tprocdef& pd) {
  std::string s;
  // Nesting and blocks are mentioned before the semicolon that closes the heading, the directives
  // after it, each with its own semicolon.
  if (pd.owner && pd.owner->kind == local_table)
    s += " is nested";
  else if (pd.routine_options.contains(po_c_block))
    s += " is block";
  s += ";";
  if (pd.routine_options.contains(po_far)) s += " far;";
  if (pd.routine_options.contains(po_hascallingconvention))
    s += " " + std::string(proccalloptionstr[pd.calling_convention]) + ";";
  if (pd.routine_options.contains(po_static) && !is_class_init_kind(pd.routine_kind)) s += " Static;";
  return s;
}

// --- C++ names

// The codes of the ordinal kinds, in tordtype order.
constexpr const char* cpp_ord_codes[tordtype_count] = {"v", "h", "t", "j", "y", "",  "a", "s",
                                                       "i", "x", "",  "b", "b", "b", "b", "b",
                                                       "b", "b", "b", "b", "c", "w", "x", "C"};
// The codes of the float kinds, in tfloattype order.
constexpr const char* cpp_float_codes[tfloattype_count] = {"f", "d", "e", "e", "d", "d", "g"};

// Gives the type codes of the C++ name scheme: a pointer to LongInt is "Pi". A custom range uses
// the code of the basic type that holds it. Types without a code, and a missing type, are an
// internal error.
std::string cpp_type_code(const tdef* def) {
  if (const auto* pd = dyn_cast_or_null<tpointerdef>(def)) return "P" + cpp_type_code(pd->pointeddef);
  if (const auto* od = dyn_cast_or_null<torddef>(def)) {
    const tordtype t = od->ordtype == customint ? range_to_basetype(od->low, od->high) : od->ordtype;
    return cpp_ord_codes[t];
  }
  if (const auto* fd = dyn_cast_or_null<tfloatdef>(def)) return cpp_float_codes[fd->floattype];
  internalerror(2103001);
}

// "_ZN", the class, the member and "E" for a method of a C++ class; "_Z"
// and the name for a routine of no class, as a C++ compiler names a free
// function (the bare name would match nothing it makes).
std::string cpp_qualified_name(const tprocdef& pd) {
  // Lengths stand before the names: Run of class Engine gives "_ZN6Engine3RunE", its constructor
  // "_ZN6EngineC1E" and a free routine Run "_Z3Run". The codes of the parameters are added by
  // cplusplusmangledname.
  const std::string name = pd.procsym ? pd.procsym->getrealname() : std::string();
  TSymtable* st = pd.procsym ? pd.procsym->owner : nullptr;
  if (!st || st->kind != object_table || !st->owner_def) return "_Z" + tostr(name.size()) + name;
  const std::string ext = cast<tobjectdef>(st->owner_def)->external_name.value_or(std::string());
  std::string s = "_ZN" + tostr(ext.size()) + ext;
  if (pd.routine_kind == potype_constructor)
    s += "C1";
  else if (pd.routine_kind == potype_destructor)
    s += "D1";
  else
    s += tostr(name.size()) + name;
  return s + "E";
}

// --- routine-address types

// The key of a routine-address type: the routine and the copy kind.
struct tprocaddrkey {
  uint8_t bytes[sizeof(void*) + 1];
  tprocaddrkey(const tabstractprocdef* def, tcacheableproccopytyp copytyp) {
    // Copies the address of the definition and not its contents. The array has no gaps between
    // address and copy kind, so equal keys have equal bytes.
    std::memcpy(bytes, &def, sizeof def);
    bytes[sizeof def] = static_cast<uint8_t>(copytyp);
  }
};

}  // namespace

void tprocdef::buildderef() {
  tabstractprocdef::buildderef();
  struct_ref.build(struct_);
  procsym_ref.build(procsym);
}

// Locals and inline code belong to the implementation, so their references are built in this later
// pass, and just if they are going to be stored.
void tprocdef::buildderefimpl() {
  tabstractprocdef::buildderefimpl();
  if (store_localst() && local_table) {
    auto* st = cast<tstoredsymtable>(local_table);
    // The local table has no turn of its own in the first pass, so both passes over it are made
    // here; derefimpl does the same on loading.
    st->buildderef();
    st->buildderefimpl();
  }
  if (gethasinlininginfo()) {
    funcret_sym_ref.build(funcret_sym);
    if (inlining_info && inlining_info->code) inlining_info->code->buildderefimpl();
  }
}

void tprocdef::deref() {
  tabstractprocdef::deref();
  // Checked before the cast: a damaged file may name any definition.
  tdef* st = struct_ref.resolve_def();
  if (st && st->typ != recorddef && st->typ != objectdef) qmu_damaged();
  struct_ = cast_or_null<tabstractrecorddef>(st);
  procsym = procsym_ref.resolve_sym<tprocsym>(tsymtyp::procsym);
  // An exported routine of a loaded unit goes into the module-definition
  // file; its name needs the routine symbol.
  if (current_settings.global_switches.contains(gs_link_deffile) &&
      target_info.flags.contains(tf_need_export) && routine_options.contains(po_export))
    do_deffile_addexport(mangledname());
}

void tprocdef::derefimpl() {
  tabstractprocdef::derefimpl();
  // Loading turned this off so that the routine could not be inlined too early. It must be on
  // again before the next lines, because store_localst and gethasinlininginfo both ask for it.
  if (inlining_info) sethasinlininginfo(true);
  if (store_localst() && local_table) {
    auto* st = cast<tstoredsymtable>(local_table);
    st->deref(false);
    st->derefimpl(false);
  }
  if (gethasinlininginfo()) {
    if (inlining_info && inlining_info->code) inlining_info->code->derefimpl();
    funcret_sym = funcret_sym_ref.resolve_sym();
  }
}

// Builds the heading of a routine for messages. With keyword and owner asked for, a result looks
// like "function TFoo.Bar(LongInt):Boolean;". Constructors and destructors show no result type
// even if the definition has one.
std::string tprocdef::customprocname(tprocnameoptions opts) const {
  std::string s =
      routine_kind == potype_operator ? operator_name_text(*this, opts) : routine_name_text(*this, opts);
  if (!is_constructor_kind(routine_kind) && !is_destructor_kind(routine_kind) && has_result(result_def))
    s += ":" + result_def->gettypename();
  s += directives_text(*this);
  // The name is kept once asked for, as it is at every other use.
  if (opts.contains(name_mangled)) s += " -- mangled name: " + const_cast<tprocdef*>(this)->mangledname();
  return s;
}

std::string tprocdef::fullprocname(bool showhidden) const {
  std::string s = customprocname(showhidden ? tprocnameoptions{name_show_hidden} : tprocnameoptions{});
  // Messages take names of up to 255 characters, so a longer one is cut and not shortened in
  // another way.
  if (s.size() > 255) s.resize(255);
  return s;
}

tstoreddef* tprocdef::getcopy() { return getcopyas(procdef, copy_normal, ""); }

// Methods of classes, objects and advanced records carry their instance.
bool tprocdef::is_methodpointer() const {
  return owner && (owner->kind == object_table || owner->kind == record_table) && !no_self_node();
}

// A routine whose address alone is enough to call it. Methods need an instance, and routines
// inside others need the parent's frame if the mode allows variables for nested routines. Without
// an owner the answer is false.
bool tprocdef::is_addressonly() const {
  if (!owner || is_methodpointer()) return false;
  return !(parast_level() > 2 && current_settings.modeswitches.contains(m_nestedprocvars));
}

tstoreddef* tprocdef::getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) {
  auto* d = cast<tabstractprocdef>(tabstractprocdef::getcopyas(newtyp, copytyp, paraprefix));
  if (newtyp == procdef) copy_routine_part(*cast<tprocdef>(d), copytyp);
  // Last, because it counts the parameters copied before and builds the ordered list that the new
  // definition still lacks.
  d->calcparas();
  return d;
}

// Takes over what belongs to a routine and not to its type. The new definition has implementation
// data from its constructor, which the setters below need; the source may have lost its own, hence
// the test.
void tprocdef::copy_routine_part(tprocdef& d, tproccopytyp copytyp) const {
  d.messageinf_i = messageinf_i;
  d.messageinf_str = messageinf_str;
  d.dispid = dispid;
  d.symoptions = symoptions;
  d.deprecated_msg = deprecated_msg;
  // Reduced copies stand for another routine, so they get neither the additional assembler names
  // nor the result symbol, whose parameter they may lack.
  if (copytyp != copy_no_hidden && copytyp != copy_bare) {
    for (const std::string& s : strings(alias_names)) d.alias_names.concat(s);
    copy_funcret_sym(d);
  }
  if (implementation_info) {
    d.implinfo(2026122933).resultname = implementation_info->resultname;
    d.synthetic_kind = synthetic_kind;
  }
  d.import_dll = import_dll;
  d.import_name = import_name;
  d.import_nr = import_nr;
  d.visibility = visibility;
  d.extnumber = 65535;
  // The copy is a declaration without a body so far, and it is treated as if it had been declared
  // in an interface.
  d.setforwarddef(true);
  d.setinterfacedef(true);
}

void tprocdef::copy_funcret_sym(tprocdef& d) const {
  if (!funcret_sym) return;
  // A result passed as a parameter has its counterpart at the same position of the copied table. A
  // result among the locals is not copied, since the copy has no body yet; a result that lives
  // elsewhere is an internal error.
  if (funcret_sym->owner == param_table.get()) {
    const int32_t i = param_table->symbols.indexof(funcret_sym);
    if (i < 0 || i >= d.param_table->symbols.count()) internalerror(2011040606);
    d.funcret_sym = d.param_table->symbols.at<tsym>(i);
  } else if (funcret_sym->owner != local_table) {
    internalerror(2011040605);
  }
}

void tprocdef::setinterfacedef(bool b) { implinfo(2014010317).interfacedef = b; }

// Made on first use and kept. From then on a change of the routine's name or parameters has no
// effect on it, so it must not be asked for before the declaration is complete.
std::string tprocdef::mangledname() {
  if (!mangled_name) mangled_name = defaultmangledname();
  return *mangled_name;
}

std::string tprocdef::defaultmangledname() const {
  std::string key = procsym ? procsym->getname() : std::string();
  // Operators and class constructors or destructors get a "$", so that they cannot clash with an
  // ordinary routine of the same name.
  if (routine_kind == potype_operator || is_class_init_kind(routine_kind)) key = "$" + key;
  TSymtable* st = procsym ? procsym->owner : owner;
  // The parameter suffix is part of the name's last piece, so that the
  // shortening of long names covers it too.
  const size_t oldlen = make_mangledname("", st, key).size();
  return make_mangledname("", st, key + mangledprocparanames(oldlen));
}

// A name can be given once. Having asked for mangledname() counts as well, because that fills the
// same field; so directives that set a name must be handled before anything uses the default one.
void tprocdef::setmangledname(const std::string& s) {
  if (mangled_name) {
    // MacPas lets a routine of the interface be renamed by its body.
    const bool interface_rename = current_settings.modeswitches.contains(m_macpas) && implementation_info &&
                                  implementation_info->interfacedef;
    if (!interface_rename) internalerror(200411171);
  }
  mangled_name = s;
  routine_options.include(po_has_mangledname);
}

// Adds the parameter codes to the qualified name: Run of Engine with one LongInt gives
// "_ZN6Engine3RunEi", and "v" stands for no parameters. Parameters passed as var or out are
// references and get an "R". Hidden ones are left out.
std::string tprocdef::cplusplusmangledname() const {
  std::string s = cpp_qualified_name(*this);
  if (max_param_count == 0) return s + "v";
  each_para(params.get(), [&](const tparavarsym* p) {
    if (is_hidden_para(p)) return;
    if (p->varspez == vs_var || p->varspez == vs_out) s += "R";
    s += cpp_type_code(p->vardef);
  });
  return s;
}

std::string tprocdef::objcmangledname() const {
  if (!routine_options.contains(po_message_string)) internalerror(2009030901);
  TSymtable* st = procsym ? procsym->owner : owner;
  auto* cls = st ? cast_or_null<tobjectdef>(st->owner_def) : nullptr;
  const bool category = cls && cls->object_options.contains(oo_is_classhelper);
  const std::string selector = messageinf_str.value_or(std::string());
  // A class without an external name is known by its declared name.
  const auto ext = [](const tobjectdef* d) { return d ? d->external_name.value_or(d->declared_name) : std::string(); };
  const std::string clsname = ext(cls);
  const std::string extname = category ? ext(cls->parent) : std::string();
  // The 6 counts the two quotes, the sign, the two square brackets and the space; a category adds
  // two parentheses. So len is the length of the finished text, and 256 or more is reported before
  // the text is cut to 255.
  size_t len = selector.size() + clsname.size() + 6;
  std::string s = "\"";
  // A plus sign marks class methods, a minus sign instance methods. A method of a category names
  // the extended class and the category, as in "-[NSString(MyCat) run]", including the quotes put
  // around it.
  s += routine_options.contains(po_class) ? "+[" : "-[";
  if (category) {
    s += extname + "(" + clsname + ")";
    len += extname.size() + 2;
  } else {
    s += clsname;
  }
  s += " " + selector + "]\"";
  if (len >= 256) message1(parser_e_objectivecmessagesymbol, selector);
  if (s.size() > 255) s.resize(255);
  return s;
}

bool tprocdef::needsglobalasmsym() const {
  const tmoduleswitches& ms = current_settings.module_switches;
  // In a library made of many small object files a routine may be called from another file than
  // its own, so it needs a visible symbol. Where the linker works with sections this is not
  // necessary, and nested routines are left out.
  const bool smartlinked_library = ms.contains(ms_create_smart) &&
                                   target_info.flags.contains(tf_smartlink_library) &&
                                   !(target_asm.flags.contains(af_smartlink_sections) &&
                                     target_info.flags.contains(tf_smartlink_sections)) &&
                                   parast_level() <= 2;
  return ms.contains(ms_profile) || smartlinked_library || routine_options.contains(po_global);
}

bool tprocdef::has_alias_name(const std::string& s) {
  // Asking for the main name creates it if there is none yet, so this query also fixes the name.
  return mangledname() == s || alias_names.find(s) != nullptr;
}

void tprocdef::setcompilerprocname() {
  // Once is enough: the name it gives starts with "$", which no name of the
  // source does.
  if (procsym && !procsym->getname().starts_with("$")) procsym->setrealname("$" + lower(procsym->getname()));
}

void tprocdef::make_external() {
  routine_options.include(po_external);
  setforwarddef(false);
}

tparavarsym* tprocdef::getparentfpsym() {
  // The symbol is looked up once and remembered. Asking for it in a routine without a parent-frame
  // parameter is an internal error.
  if (!parentfp_sym && param_table) parentfp_sym = cast_or_null<tparavarsym>(param_table->find("parentfp"));
  if (!parentfp_sym) internalerror(200309281);
  return parentfp_sym;
}

// Finds the variable whose value the routine returns, and its type. Constructors come first and
// return self, with a pointer type for an old-style object. Then follows the special safecall
// result, and last the declared one. False means that nothing is returned, or that a constructor
// has no self yet.
bool tprocdef::get_funcretsym_info(tsym*& ressym, tdef*& resdef) {
  ressym = nullptr;
  resdef = nullptr;
  if (routine_kind == potype_constructor) {
    auto* self = param_table ? cast_or_null<tabstractvarsym>(param_table->find("self")) : nullptr;
    if (!self) return false;
    ressym = self;
    resdef = is_object(self->vardef) ? tpointerdef::getreusable(self->vardef) : self->vardef;
    return true;
  }
  if (get_safecall_funcretsym_info(ressym, resdef)) return true;
  if (!has_result(result_def)) return false;
  ressym = funcret_sym;
  resdef = result_def;
  return true;
}

bool tprocdef::get_safecall_funcretsym_info(tsym*& ressym, tdef*& resdef) {
  ressym = nullptr;
  resdef = nullptr;
  // Applies if the target turns exceptions of safecall routines into a result code, which is kept
  // in a local of that name. Until the local exists the answer is false, and get_funcretsym_info
  // goes on with the declared result.
  if (routine_kind == potype_constructor || calling_convention != pocall_safecall ||
      !target_info.flags.contains(tf_safecall_exceptions) || !local_table)
    return false;
  auto* res = cast_or_null<tabstractvarsym>(local_table->find("safecallresult"));
  if (!res) return false;
  ressym = res;
  resdef = res->vardef;
  return true;
}

// With 8-byte pointers a block or a plain routine address takes 8 bytes. Method pointers and
// variables for nested routines take 16: the code address and beside it the instance or the
// parent's frame.
int64_t tprocvardef::size() const {
  if (routine_options.contains(po_c_block)) return pointer_type_size(voidpointertype);
  if (is_addressonly()) return pointer_type_size(voidcodepointertype);
  if (parast_level() > 2) return pointer_type_size(voidcodepointertype) + pointer_type_size(parentfpvoidpointertype);
  return pointer_type_size(voidcodepointertype) + pointer_type_size(voidpointertype);
}

// The explicit mark wins over the rest. Otherwise the variable holds just an address if it is no
// method pointer, or a static one, and is neither a block nor nested.
bool tprocvardef::is_addressonly() const {
  if (routine_options.contains(po_addressonly)) return true;
  return (!is_methodpointer() || routine_options.contains(po_static)) && !routine_options.contains(po_c_block) &&
         parast_level() <= 2;
}

// Example: a variable for a procedure with one LongInt and no calling convention set is shown as
// "<procedure variable type of procedure(LongInt);>". The text is cut at 255 characters.
std::string tprocvardef::gettypename() const {
  std::string s = "<";
  if (routine_options.contains(po_c_block))
    s += "reference to";
  else if (routine_options.contains(po_class))
    s += "class method type of";
  else if (routine_options.contains(po_addressonly))
    s += "address of";
  else
    s += "procedure variable type of";
  if (has_result(result_def))
    s += " function" + typename_paras({}) + ":" + result_def->gettypename();
  else
    s += " procedure" + typename_paras({});
  if (is_methodpointer()) s += " of object";
  if (parast_level() > 2) s += " is nested";
  if (routine_options.contains(po_far)) s += ";far";
  s += ";" + std::string(calling_convention == pocall_none ? "" : proccalloptionstr[calling_convention]) + ">";
  return s.size() > 255 ? s.substr(0, 255) : s;
}

// Nested routine types are told apart by their parameters in assembler names; method pointers and
// plain routine variables share one name each, whatever their parameters are.
std::string tprocvardef::getmangledparaname() const {
  if (is_methodpointer()) return "procvarofobj";
  if (parast_level() > 2) return "$_nestedprovar" + mangledprocparanames(0) + "_$";
  return "procvar";
}

tstoreddef* tprocvardef::getcopy() {
  tprocvardef* d = cprocvardef.create(parast_level());
  // Shares the parameter table with the original, so both list the same parameter symbols, and
  // locations worked out for one are valid for the other.
  d->param_table.reset(cast<tparasymtable>(param_table->getcopy()));
  d->result_def = result_def;
  d->result_def_ref = result_def_ref;
  d->savesize = savesize;
  d->routine_kind = routine_kind;
  d->calling_convention = calling_convention;
  d->routine_options = routine_options;
  d->caller_arg_area_size = caller_arg_area_size;
  d->callee_arg_area_size = callee_arg_area_size;
  // Brings the counts and the ordered list of the source up to date before they are copied. The
  // new list is an object of its own but holds the same symbols.
  calcparas();
  d->max_param_count = max_param_count;
  d->min_param_count = min_param_count;
  d->params = std::make_unique<tparalist>();
  each_para(params.get(), [&](tparavarsym* p) { d->params->add(p); });
  for (int i = 0; i < 2; ++i) copy_paraloc(result_location[i], d->result_location[i]);
  d->paraloc_sides = paraloc_sides;
  return d;
}

tstoreddef* tprocvardef::getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) {
  auto* d = cast<tabstractprocdef>(tabstractprocdef::getcopyas(newtyp, copytyp, paraprefix));
  d->calcparas();
  return d;
}

// Gives one shared type per routine and copy kind for the address of that routine, so taking the
// address repeatedly makes no new types. The copy kind is part of the key because it changes the
// parameters and the options of the result.
tprocvardef* tprocvardef::getreusableprocaddr(tabstractprocdef* def, tcacheableproccopytyp copytyp) {
  if (!current_module) internalerror(2011081302);
  const tprocaddrkey key(def, copytyp);
  THashSetItem* item = current_module->reusable_routine_address_defs.findoradd(key.bytes, sizeof key.bytes);
  if (tdef* d = reusable_def(item)) return cast<tprocvardef>(d);
  TSymtablestack* saved = symtablestack;
  symtablestack = nullptr;
  auto* pv = cast<tprocvardef>(def->getcopyas(procvardef, static_cast<tproccopytyp>(copytyp), ""));
  setup_reusable_def(def, pv, item, saved);
  return pv;
}

// ---------------------------------------------------------------------------
// Mangled names

namespace {

// A routine-scope chain longer than this is replaced by its CRC form.
constexpr size_t max_scope_chain_length = 100;
// Assembler names are short strings.
constexpr size_t max_mangledname_length = 255;

// "$CRC" and the CRC-32 of s as 8 upper-case hexadecimal digits.
std::string crc_form(const std::string& s) { return "$CRC" + hexstr(updatecrc32(0, s), 8); }

// The part of a routine in the scope chain: its key and mangled parameters.
std::string routine_scope_part(TSymtable* st) {
  // The parameters are part of the name, so that types local to two overloads of one routine get
  // different names. A routine table without a routine behind it is an internal error.
  if (!st->owner_def || st->owner_def->typ != procdef) internalerror(200204173);
  auto* pd = cast<tprocdef>(st->owner_def);
  std::string part = pd->procsym ? pd->procsym->getname() : std::string();
  part += pd->mangledprocparanames(part.size());
  return part;
}

// The table that holds the definition owning st (internal error 2026122912
// when that definition is in no table).
TSymtable* enclosing_table(TSymtable* st) {
  TSymtable* outer = st->owner_def->owner;
  if (!outer) internalerror(2026122912);
  return outer;
}

bool is_routine_scope(const TSymtable* st) { return st->kind == local_table || st->kind == para_table; }

bool is_type_scope(const TSymtable* st) { return st->kind == object_table || st->kind == record_table; }

// Walks st out to its unit table, building the chain of the enclosing
// routines (outer ones first, shortened when too long after each step)
// and then of the enclosing records and objects.
TSymtable* scope_chain(TSymtable* st, std::string& chain) {
  while (is_routine_scope(st)) {
    // For a type in INNER, which is nested in OUTER, the chain is first "INNER" and then
    // "OUTER_INNER", if neither has parameters. Past 100 characters it is replaced by its
    // 12-character checksum form, to which the next outer routine is then added.
    const std::string part = routine_scope_part(st);
    chain = chain.empty() ? part : part + "_" + chain;
    if (chain.size() > max_scope_chain_length) chain = crc_form(chain);
    st = enclosing_table(st);
  }
  // Structures follow the routines: for a routine RUN in class TFOO the chain becomes
  // "TFOO_$_RUN". The walk must end at a unit table; ending elsewhere is an internal error.
  while (is_type_scope(st)) {
    if (!st->owner_def || (st->owner_def->typ != recorddef && st->owner_def->typ != objectdef))
      internalerror(200204174);
    chain = cast<tabstractrecorddef>(st->owner_def)->upper_name + "_$_" + chain;
    st = enclosing_table(st);
  }
  if (st->kind != global_table && st->kind != static_table) internalerror(200204175);
  return st;
}

bool is_program_table(const TSymtable* st) {
  // A program has no interface, so its table is recognised as the implementation table of the main
  // module. Before that module exists the answer is false.
  return main_module && !main_module->module_is_unit && st == main_module->implementation_table.get();
}

}  // namespace

std::string limit_mangledname(const std::string& name) {
  if (name.size() <= max_mangledname_length) return name;
  // Keep the front of the name readable; the checksum of the whole name
  // keeps names apart that differ only beyond the cut.
  const std::string tail = crc_form(name);
  // The tail has 12 characters, so the first 243 of the name are kept and the result has exactly
  // 255.
  return name.substr(0, max_mangledname_length - tail.size()) + tail;
}

// Puts together prefix, unit, scope chain and suffix. Prefix "VMT", unit UNIT1 and suffix TFOO
// give "VMT_$UNIT1_$$_TFOO"; method RUN in the table of TFOO gives "UNIT1$_$TFOO_$__$$_RUN".
// Darwin targets get a "_" in front, and symbols of a program a "P$" before its name. Names must
// come out equal in separately compiled units.
std::string make_mangledname(const std::string& typeprefix, TSymtable* st, const std::string& suffix) {
  if (!st) internalerror(200204212);
  std::string chain;
  st = scope_chain(st, chain);
  std::string result;
  if (is_darwin_family(target_info.system)) result = "_";
  if (!typeprefix.empty()) result += typeprefix + "_$";
  if (is_program_table(st)) result += "P$";
  result += st->name;
  if (!chain.empty()) result += "$_$" + chain;
  if (!suffix.empty()) result += "_$$_" + suffix;
  return limit_mangledname(result);
}

// Identifies the type that a helper extends. A record or object is named through its own member
// table, so the key already contains its name; other types use their owner's table and their
// symbol. A type without a symbol leaves the suffix empty.
std::string generate_objectpascal_helper_key(tdef* def) {
  if (!def) internalerror(2013020501);
  if (auto* rd = dyn_cast<tabstractrecorddef>(def)) return make_mangledname("", rd->symtable.get(), "");
  return make_mangledname("", def->owner, def->typesym ? def->typesym->getname() : std::string());
}

// ---------------------------------------------------------------------------
// Class-reference variables, bound to the base classes before a back end
// binds its own.

tfiledefclass cfiledef = tfiledefclass::class_of<tfiledef>();
// Code creates definitions through these variables and not with new, so a back end can substitute
// its own derived classes and have them used everywhere, including in copies and in the
// getreusable functions.
tvariantdefclass cvariantdef = tvariantdefclass::class_of<tvariantdef>();
tformaldefclass cformaldef = tformaldefclass::class_of<tformaldef>();
tforwarddefclass cforwarddef = tforwarddefclass::class_of<tforwarddef>();
tundefineddefclass cundefineddef = tundefineddefclass::class_of<tundefineddef>();
terrordefclass cerrordef = terrordefclass::class_of<terrordef>();
tpointerdefclass cpointerdef = tpointerdefclass::class_of<tpointerdef>();
trecorddefclass crecorddef = trecorddefclass::class_of<trecorddef>();
timplementedinterfaceclass cimplementedinterface = timplementedinterfaceclass::class_of<TImplementedInterface>();
tobjectdefclass cobjectdef = tobjectdefclass::class_of<tobjectdef>();
tclassrefdefclass cclassrefdef = tclassrefdefclass::class_of<tclassrefdef>();
tarraydefclass carraydef = tarraydefclass::class_of<tarraydef>();
torddefclass corddef = torddefclass::class_of<torddef>();
tfloatdefclass cfloatdef = tfloatdefclass::class_of<tfloatdef>();
tprocvardefclass cprocvardef = tprocvardefclass::class_of<tprocvardef>();
tprocdefclass cprocdef = tprocdefclass::class_of<tprocdef>();
tstringdefclass cstringdef = tstringdefclass::class_of<tstringdef>();
tenumdefclass cenumdef = tenumdefclass::class_of<tenumdef>();
tsetdefclass csetdef = tsetdefclass::class_of<tsetdef>();

// Sets the variables back to the base classes, so that the choices of a back end bound earlier do
// not carry over. It has to run before a back end binds its own classes. A new variable needs a
// line here as well as its definition above.
void symdef_initialization() {
  cfiledef = tfiledefclass::class_of<tfiledef>();
  cvariantdef = tvariantdefclass::class_of<tvariantdef>();
  cformaldef = tformaldefclass::class_of<tformaldef>();
  cforwarddef = tforwarddefclass::class_of<tforwarddef>();
  cundefineddef = tundefineddefclass::class_of<tundefineddef>();
  cerrordef = terrordefclass::class_of<terrordef>();
  cpointerdef = tpointerdefclass::class_of<tpointerdef>();
  crecorddef = trecorddefclass::class_of<trecorddef>();
  cimplementedinterface = timplementedinterfaceclass::class_of<TImplementedInterface>();
  cobjectdef = tobjectdefclass::class_of<tobjectdef>();
  cclassrefdef = tclassrefdefclass::class_of<tclassrefdef>();
  carraydef = tarraydefclass::class_of<tarraydef>();
  corddef = torddefclass::class_of<torddef>();
  cfloatdef = tfloatdefclass::class_of<tfloatdef>();
  cprocvardef = tprocvardefclass::class_of<tprocvardef>();
  cprocdef = tprocdefclass::class_of<tprocdef>();
  cstringdef = tstringdefclass::class_of<tstringdef>();
  cenumdef = tenumdefclass::class_of<tenumdef>();
  csetdef = tsetdefclass::class_of<tsetdef>();
}

}  // namespace zrk
