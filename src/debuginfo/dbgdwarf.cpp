/*
 * Turns a module's routines, symbols and types into the DWARF info, abbreviation and line
 * sections, built as lists of assembler items. insertlineinfo handles one routine at a time: it
 * adds rows to the shared line program and stores the routine's entry, and insertmoduleinfo later
 * joins these entries with the globals and types into one compile unit. Types are written on
 * demand: asking for a definition's label marks it as used, and write_pending works until nothing
 * new is asked for. An entry is begun by append_entry, filled by attribute calls and closed by
 * finish_entry; they share one placeholder and one shape, so an entry must be closed before the
 * next one begins. The DWARF 3 class replaces the pointer forms of strings, dynamic arrays and
 * interfaces with expressions evaluated on the variable's address.
 */
#include "debuginfo/dbgdwarf.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <filesystem>

#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "debuginfo/aasmcfi.h"
#include "debuginfo/cfidwarf.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Tags, attributes, forms and operations of the DWARF standard.
enum : uint32_t {
  // The values are fixed by the standard and go unchanged into the abbreviation table, so the
  // order of the names here has no meaning but the numbers must stay.
  DW_TAG_array_type = 0x01,
  DW_TAG_class_type = 0x02,
  DW_TAG_interface_type = 0x38,
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_formal_parameter = 0x05,
  DW_TAG_member = 0x0d,
  DW_TAG_pointer_type = 0x0f,
  DW_TAG_reference_type = 0x10,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_structure_type = 0x13,
  DW_TAG_subroutine_type = 0x15,
  DW_TAG_typedef = 0x16,
  DW_TAG_inheritance = 0x1c,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24,
  DW_TAG_enumerator = 0x28,
  DW_TAG_file_type = 0x29,
  DW_TAG_set_type = 0x20,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,
  DW_TAG_constant = 0x27,
  DW_TAG_unspecified_type = 0x3b,
  };
enum : uint32_t {
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_byte_size = 0x0b,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_comp_dir = 0x1b,
  DW_AT_const_value = 0x1c,
  DW_AT_lower_bound = 0x22,
  DW_AT_producer = 0x25,
  DW_AT_upper_bound = 0x2f,
  DW_AT_accessibility = 0x32,
  DW_AT_data_member_location = 0x38,
  DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b,
  DW_AT_encoding = 0x3e,
  DW_AT_external = 0x3f,
  DW_AT_frame_base = 0x40,
  DW_AT_type = 0x49,
  DW_AT_data_location = 0x50,
  DW_AT_decimal_scale = 0x5c,
  DW_AT_bit_offset = 0x0c,
  DW_AT_bit_size = 0x0d,
  DW_AT_bit_stride = 0x2e,
  DW_AT_artificial = 0x34,
  DW_AT_allocated = 0x4e,
  DW_AT_byte_stride = 0x51,
};
enum : uint32_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_block = 0x09,
  DW_FORM_string = 0x08,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref4 = 0x13,
  DW_FORM_sec_offset = 0x17,
};
enum : uint8_t {
  // Encodings are written with DW_FORM_data1, hence the one-byte type.
  DW_ATE_boolean = 0x02,
  DW_ATE_float = 0x04,
  DW_ATE_signed = 0x05,
  DW_ATE_unsigned = 0x07,
  DW_ATE_unsigned_char = 0x08,
  DW_ATE_signed_fixed = 0x0d,
};
enum : uint8_t {
  // Operations are put together as byte vectors for append_block. DW_OP_lit0, DW_OP_reg0 and
  // DW_OP_breg0 are each the first of 32 consecutive opcodes, so a number from 0 to 31 is added to
  // them: DW_OP_lit0 + 8 pushes 8.
  DW_OP_addr = 0x03,
  DW_OP_deref = 0x06,
  DW_OP_const1s = 0x09,
  DW_OP_dup = 0x12,
  DW_OP_minus = 0x1c,
  DW_OP_plus = 0x22,
  DW_OP_plus_uconst = 0x23,
  DW_OP_shr = 0x25,
  DW_OP_bra = 0x28,
  DW_OP_skip = 0x2f,
  DW_OP_lit0 = 0x30,
  DW_OP_deref_size = 0x94,
  DW_OP_reg0 = 0x50,
  DW_OP_breg0 = 0x70,
  DW_OP_regx = 0x90,
  DW_OP_fbreg = 0x91,
  DW_OP_bregx = 0x92,
  DW_OP_push_object_address = 0x97,
  DW_OP_call_frame_cfa = 0x9c,
};
constexpr uint8_t DW_LANG_Pascal83 = 0x09;
enum : uint8_t {
  // The standard opcodes of the line program that are used here. A byte 0 is none of them: it
  // introduces an extended opcode, followed by a ULEB128 length and the opcode itself.
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
};

// Seven bits per byte, lowest first, with bit 7 set on every byte but the last. 300 gives 0xac
// 0x02; 0 still gives one byte, because the test comes after the first push.
void put_uleb(std::vector<uint8_t>& b, uint64_t v) {
  do {
    uint8_t c = v & 0x7f;
    v >>= 7;
    if (v) c |= 0x80;
    b.push_back(c);
  } while (v);
}

// As put_uleb, but the reader extends the sign from bit 6 of the last byte, so the loop may stop
// only when that bit agrees with the sign. 64 needs two bytes, 0xc0 0x00, since 0x40 alone would
// read as -64; -8 fits in the single byte 0x78. The right shift keeps the sign of v, so a negative
// value ends at -1.
void put_sleb(std::vector<uint8_t>& b, int64_t v) {
  for (;;) {
    const uint8_t c = v & 0x7f;
    v >>= 7;
    if ((v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40))) {
      b.push_back(c);
      return;
    }
    b.push_back(c | 0x80);
  }
}

TAsmList& dwlist(tasmlisttype t) { return current_asmdata->list(t); }

// A register location, or nothing for a register without a DWARF number.
bool register_location(TRegister reg, std::vector<uint8_t>& b) {
  const int n = dwarf_reg_no_error(reg);
  if (n < 0) return false;
  // Registers 0 to 31 have an opcode of their own: number 5 becomes 0x55. From 32 on the number
  // follows as an operand: 33 becomes 0x90 0x21.
  if (n < 32) {
    b.push_back(static_cast<uint8_t>(DW_OP_reg0 + n));
  } else {
    b.push_back(DW_OP_regx);
    put_uleb(b, static_cast<uint64_t>(n));
  }
  return true;
}

// The location of a variable of the routine: a frame slot or a register.
// A byte offset into the variable is added to a slot's address; a part of
// a register has no location.
bool var_location(const tabstractnormalvarsym* v, std::vector<uint8_t>& b, int64_t offset = 0) {
  // A register in initialloc wins; in other cases localloc decides, and that may be a register
  // too. On a false result nothing has been added to b, so the caller can leave the location out.
  const tlocation& l = is_register_loc(v->initialloc.loc) ? v->initialloc : v->localloc;
  if (is_register_loc(l.loc)) return offset == 0 && register_location(l.reg, b);
  if (l.loc != LOC_REFERENCE && l.loc != LOC_CREFERENCE) return false;
  const treference& r = l.reference;
  // Only a base register plus a constant can be written here, so a slot with a symbol or an index
  // register, or without a base, has no location.
  if (r.symbol || r.index != REG_NONE || r.base == REG_NONE) return false;
  const int n = dwarf_reg_no_error(r.base);
  if (n < 0) return false;
  if (n < 32) {
    b.push_back(static_cast<uint8_t>(DW_OP_breg0 + n));
  } else {
    b.push_back(DW_OP_bregx);
    put_uleb(b, static_cast<uint64_t>(n));
  }
  // The slot's offset and the offset into the variable are added first: a slot at -16 read at
  // offset 4 gives -12, the byte 0x74. The operand is signed because slots may lie below the base
  // register.
  put_sleb(b, r.offset + offset);
  return true;
}

}  // namespace

// Directory 0 is the compilation directory, which a line table implies without listing it. It is
// entered here so that later directories get numbers from 1, and write_line_program skips it.
TDebugInfoDwarf::TDebugInfoDwarf()
    : reftypes_(std::make_unique<TAsmList>()), lineprogram_(std::make_unique<TAsmList>()) {
  directories_.push_back(".");
  dirindex_.emplace(".", 0);
}

// --- entries

void TDebugInfoDwarf::append_entry(TAsmList& list, uint32_t tag, bool haschildren) {
  // The abbreviation number depends on which attributes follow, so a 0 is placed now and its item
  // is kept for finish_entry to fill in. The shape starts with the tag and the children flag;
  // attr_form adds the pairs after them.
  auto* p = tai_const::create_uleb128bit(0);
  list.concat(p);
  placeholder_ = p;
  shape_.clear();
  shape_.push_back(tag);
  shape_.push_back(haschildren ? 1 : 0);
}

// Records how the next value is to be read. Each call must be followed by exactly one value of
// that form in the entry's list, in the same order, because the reader has nothing but the
// abbreviation to split the bytes by.
void TDebugInfoDwarf::attr_form(uint32_t attribute, uint32_t form) {
  shape_.push_back(attribute);
  shape_.push_back(form);
}

// Entries with the same tag, children flag and attribute forms share one abbreviation, whatever
// their values are. A pointer entry with a size and a type has the shape 0x0f, 0, 0x0b, 0x0f,
// 0x49, 0x13; the first one declares it, and later ones find its number in the map.
void TDebugInfoDwarf::finish_entry() {
  auto it = abbrevs_.find(shape_);
  uint32_t nr;
  if (it != abbrevs_.end()) {
    nr = it->second;
  } else {
    // Numbers start at 1, since 0 is the mark that ends a list of children.
    nr = static_cast<uint32_t>(abbrevs_.size() + 1);
    abbrevs_.emplace(shape_, nr);
    TAsmList& a = dwlist(al_dwarf_abbrev);
    a.concat(new tai_comment("Abbrev " + std::to_string(nr)));
    a.concat(tai_const::create_uleb128bit(nr));
    a.concat(tai_const::create_uleb128bit(shape_[0]));
    a.concat(tai_const::create_8bit(static_cast<uint8_t>(shape_[1])));
    for (size_t i = 2; i < shape_.size(); ++i) a.concat(tai_const::create_uleb128bit(shape_[i]));
    // A zero attribute with a zero form ends the declaration's attribute list.
    a.concat(tai_const::create_8bit(0));
    a.concat(tai_const::create_8bit(0));
  }
  // The item is already in its list, or in one that will be joined later, so its value is changed
  // in place.
  cast<tai_const>(placeholder_)->value = nr;
  placeholder_ = nullptr;
}

// An entry whose abbreviation number is 0 ends the list of children. It is owed for every entry
// begun with the children flag, and must not follow one begun without it.
void TDebugInfoDwarf::finish_children(TAsmList& list) { list.concat(tai_const::create_8bit(0)); }

// Writes no terminator for an empty list, so the parent must have been begun with the flag
// !kids.empty(), taken before this call.
void TDebugInfoDwarf::append_children(TAsmList& list, TAsmList& kids) {
  if (kids.empty()) return;
  list.concatlist(kids);
  finish_children(list);
}

void TDebugInfoDwarf::append_udata(TAsmList& list, uint32_t attribute, uint64_t v) {
  attr_form(attribute, DW_FORM_udata);
  list.concat(tai_const::create_uleb128bit(v));
}

void TDebugInfoDwarf::append_sdata(TAsmList& list, uint32_t attribute, int64_t v) {
  attr_form(attribute, DW_FORM_sdata);
  list.concat(tai_const::create_sleb128bit(v));
}

// The form has no length of its own, so v must fit one byte; larger numbers go through
// append_udata or append_sdata.
void TDebugInfoDwarf::append_data1(TAsmList& list, uint32_t attribute, uint8_t v) {
  attr_form(attribute, DW_FORM_data1);
  list.concat(tai_const::create_8bit(v));
}

void TDebugInfoDwarf::append_flag(TAsmList& list, uint32_t attribute, bool v) {
  attr_form(attribute, DW_FORM_flag);
  list.concat(tai_const::create_8bit(v ? 1 : 0));
}

// DW_FORM_string keeps the text inside the entry and ends at a zero byte, which has to be part of
// the item.
void TDebugInfoDwarf::append_string(TAsmList& list, uint32_t attribute, const std::string& s) {
  attr_form(attribute, DW_FORM_string);
  std::string z = s;
  z.push_back('\0');
  list.concat(tai_string::create(z));
}

// Names the symbol rather than a label, for routines known by their mangled name. The item is 8
// bytes wide, matching the address size that insertmoduleinfo puts in the unit header.
void TDebugInfoDwarf::append_addr(TAsmList& list, uint32_t attribute, const std::string& symname) {
  attr_form(attribute, DW_FORM_addr);
  list.concat(tai_const::create_type_name(aitconst_64bit_unaligned, symname, 0));
}

void TDebugInfoDwarf::append_addr_label(TAsmList& list, uint32_t attribute, TAsmLabel* l) {
  attr_form(attribute, DW_FORM_addr);
  list.concat(tai_const::create_type_sym(aitconst_64bit_unaligned, l));
}

// The value is the distance from the start of the unit to the type's label, as DW_FORM_ref4
// requires. Asking for the label is also what gets def written. While an element form is being
// written, static_view_ makes its references lead to element forms as well.
void TDebugInfoDwarf::append_ref(TAsmList& list, uint32_t attribute, tdef* def) {
  attr_form(attribute, DW_FORM_ref4);
  TAsmLabel* l = static_view_ ? def_dwarf_static_lab(def) : def_dwarf_lab(def);
  list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), l));
}

// An array's elements refer to the element form whatever static_view_ says. For a type that is not
// dynamic, def_dwarf_static_lab returns the ordinary label, so there is no second copy of it.
void TDebugInfoDwarf::append_element_ref(TAsmList& list, tdef* def) {
  attr_form(DW_AT_type, DW_FORM_ref4);
  list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), def_dwarf_static_lab(def)));
}

// The forms of this class don't depend on a variable's address, so no definition needs a second
// form and static_pending_ stays empty.
bool TDebugInfoDwarf::is_dynamic_type(tdef* /*def*/) { return false; }

// A dynamic type has two entries: the ordinary one and the one for use as an array element, each
// with its own label. The definition is queued only when its second label is created, so the
// element form is written once however often it is asked for.
TAsmLabel* TDebugInfoDwarf::def_dwarf_static_lab(tdef* def) {
  if (!is_dynamic_type(def)) return def_dwarf_lab(def);
  auto it = staticlabels_.find(def);
  if (it != staticlabels_.end()) return it->second;
  TAsmLabel* l = nullptr;
  current_asmdata->getaddrlabel(l);
  staticlabels_.emplace(def, l);
  static_pending_.push_back(def);
  return l;
}

// write_pending calls this for queued definitions alone, and this class queues none; a class that
// overrides is_dynamic_type has to override this too.
void TDebugInfoDwarf::append_static_view(TAsmList& /*list*/, tdef* /*def*/) { internalerror(2026123172); }

// Writing one type can ask for others, in either form, so both queues are worked off in turn until
// neither grows. For an array of records with a string field, the array asks for the record's
// element form, that form asks for the string's, and the string's asks for the ordinary character
// type.
void TDebugInfoDwarf::write_pending(TAsmList& list) {
  write_remaining_defs_to_write(list);
  while (!static_pending_.empty()) {
    std::vector<tdef*> pass;
    // The queue is swapped out first, because append_static_view may add to it while the loop
    // runs; the additions are taken by the next pass.
    pass.swap(static_pending_);
    for (tdef* def : pass) {
      const bool saved = static_view_;
      static_view_ = true;
      list.concat(new tai_comment("Definition " + def->Typename() + " as an element"));
      list.concat(new tai_label(staticlabels_[def]));
      append_static_view(list, def);
      static_view_ = saved;
    }
    // static_view_ has its old value again here, so the definitions written now refer to ordinary
    // forms. This call also has to come before the loop's test, as it may queue more element
    // forms.
    write_remaining_defs_to_write(list);
  }
}

// gdb finds the data of a string or a dynamic array through a variable's
// address, and of a structure field, but not of an array's element (it
// shows the bytes of the element's own place, or stops with an internal
// error for a structure holding such a field): an array's elements of such
// a type, or of a structure holding one, are of the DWARF 2 form of it.
bool TDebugInfoDwarf3::is_dynamic_type(tdef* def) {
  // The answer is kept per definition. It must be true only for kinds that append_static_view can
  // write, and must follow the forms the appenddef methods choose.
  auto it = dynamic_types_.find(def);
  if (it != dynamic_types_.end()) return it->second;
  bool dyn = false;
  // The entry made before the walk also ends the recursion when the type is met again among its
  // own fields.
  dynamic_types_[def] = false;  // a type holding itself is held through a pointer
  if (isa<tstringdef>(def)) {
    // With ds_dwarf_cpp a string is written as a plain pointer, which works as an array element,
    // so no second form is needed.
    dyn = !current_settings.debugswitches.contains(ds_dwarf_cpp);
  } else if (auto* ad = dyn_cast<tarraydef>(def)) {
    // An array of fixed size gives false even when its elements are dynamic, such as array[0..3]
    // of AnsiString: its element reference already leads to the element form, so the array itself
    // needs no other one.
    dyn = ad->array_options.contains(arr_dynamic) && ad->elementdef();
  } else if (auto* rd = dyn_cast<tabstractrecorddef>(def)) {
    auto* od = dyn_cast<tobjectdef>(def);
    if (od && (od->objecttype == odt_interfacecom || od->objecttype == odt_interfacecorba ||
               od->objecttype == odt_dispinterface)) {
      dyn = true;
    } else if (!is_implicit_pointer_object_type(def) && rd->symtable) {
      // The parent's fields are part of the instance, so one dynamic field up the hierarchy is
      // enough. Class types don't come here: a variable of one holds a pointer, and what lies
      // behind it has an address of its own.
      if (od && od->parent) dyn = is_dynamic_type(od->parent);
      for (tsym* sym : items<tsym>(rd->symtable->symbols)) {
        if (dyn) break;
        if (auto* f = dyn_cast<tfieldvarsym>(sym)) {
          // A static field takes no room in the instance and is not described as a member.
          if (!f->symoptions.contains(sp_static) && f->vardef) dyn = is_dynamic_type(f->vardef);
        } else if (auto* ps = dyn_cast<tpropertysym>(sym)) {
          // Properties count as well, since append_fields may show them as members with the type
          // propdef.
          if (ps->propdef) dyn = is_dynamic_type(ps->propdef);
        }
      }
    }
  }
  dynamic_types_[def] = dyn;
  return dyn;
}

// A dynamic array as an element is a pointer to its elements, whose count
// the debugger finds when it follows the pointer (nil has no elements to
// follow to).
void TDebugInfoDwarf3::append_static_view(TAsmList& list, tdef* def) {
  switch (def->typ) {
    // The qualified call bypasses the override of this class and gives the pointer or structure
    // form.
    case stringdef: TDebugInfoDwarf::appenddef_string(list, def); return;
    case arraydef: {
      auto* ad = cast<tarraydef>(def);
      // The pointer entry comes first, directly behind the label that write_pending has placed, so
      // that label names the pointer. The array entry that follows is its target.
      append_pointer_to_next(list);
      append_entry(list, DW_TAG_array_type, true);
      std::string name = def_name(def);
      if (name.empty()) name = "array of " + ad->elementdef()->Typename();
      append_string(list, DW_AT_name, name);
      append_stride(list, ad);
      append_element_ref(list, ad->elementdef());
      finish_entry();
      append_entry(list, DW_TAG_subrange_type, false);
      append_udata(list, DW_AT_lower_bound, 0);
      // By now the debugger has followed the pointer, so the object's address is that of the first
      // element and no nil test is needed: with elements at 0x1000 the highest index is read from
      // 0xff8.
      append_block(list, DW_AT_upper_bound, {DW_OP_push_object_address, DW_OP_lit0 + 8, DW_OP_minus, DW_OP_deref});
      if (tdef* index = index_type(ad)) append_ref(list, DW_AT_type, index);
      finish_entry();
      finish_children(list);
      return;
    }
    // The same method as for the ordinary form; static_view_ makes the difference, because
    // append_ref then points each field at the element form of its type.
    case recorddef: appenddef_record(list, def); return;
    case objectdef: {
      // An interface becomes a pointer to its structure, as in DWARF 2. Other object types keep
      // their own form, with the fields' references switched by static_view_.
      const tobjecttyp ot = cast<tobjectdef>(def)->objecttype;
      if (ot == odt_interfacecom || ot == odt_interfacecorba || ot == odt_dispinterface)
        TDebugInfoDwarf2::appenddef_object(list, def);
      else
        appenddef_object(list, def);
      return;
    }
    // is_dynamic_type is true for strings, arrays, records and object types only, so no other kind
    // is queued.
    default: internalerror(2026123173);
  }
}

// For entries that belong to no definition, or that are a second entry of one. It marks nothing as
// used: the caller has to see to it that the label is placed in this unit.
void TDebugInfoDwarf::append_ref_label(TAsmList& list, uint32_t attribute, TAsmLabel* l) {
  attr_form(attribute, DW_FORM_ref4);
  list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), l));
}

// Leaves its label at the end of the list, so the caller must append the target entry immediately
// after this call; an entry put in between would become the target instead.
void TDebugInfoDwarf::append_pointer_to_next(TAsmList& list) {
  TAsmLabel* next = nullptr;
  current_asmdata->getaddrlabel(next);
  append_entry(list, DW_TAG_pointer_type, false);
  append_udata(list, DW_AT_byte_size, 8);
  append_ref_label(list, DW_AT_type, next);
  finish_entry();
  list.concat(new tai_label(next));
}

// The length is a single byte, so bytes may hold at most 255. append_const therefore uses another
// form for longer strings.
void TDebugInfoDwarf::append_block(TAsmList& list, uint32_t attribute, const std::vector<uint8_t>& bytes) {
  attr_form(attribute, DW_FORM_block1);
  std::string raw;
  raw.push_back(static_cast<char>(bytes.size()));
  raw.append(bytes.begin(), bytes.end());
  list.concat(tai_string::create_pchar(std::move(raw)));
}

// Version 4 takes the offset as a plain number. Below it the offset is an expression that adds it
// to the address of the structure: 200 becomes 0x23 0xc8 0x01. Both are unsigned, so the offset
// must not be negative.
void TDebugInfoDwarf::append_member_location(TAsmList& list, int64_t offset) {
  if (dwarf_version() >= 4) {
    append_udata(list, DW_AT_data_member_location, static_cast<uint64_t>(offset));
    return;
  }
  std::vector<uint8_t> b{DW_OP_plus_uconst};
  put_uleb(b, static_cast<uint64_t>(offset));
  append_block(list, DW_AT_data_member_location, b);
}

void TDebugInfoDwarf::append_member(TAsmList& list, const std::string& name, tdef* type, int64_t offset) {
  append_entry(list, DW_TAG_member, false);
  append_string(list, DW_AT_name, name);
  append_member_location(list, offset);
  append_ref(list, DW_AT_type, type);
  finish_entry();
}

// Constants declared in a record or object are left out: gdb stops with an
// internal error when it prints a structure holding a constant member.
void TDebugInfoDwarf::append_fields(TAsmList& list, tabstractrecorddef* def) {
  TSymtable* st = def->symtable.get();
  // A definition without a symbol table gets no members, and its caller then writes an entry
  // without children.
  if (!st) return;
  for (tsym* s : items<tsym>(st->symbols)) {
    if (auto* f = dyn_cast<tfieldvarsym>(s)) {
      append_field(list, f, f->getrealname(), f->vardef, 0, f->visibility);
    } else if (auto* ps = dyn_cast<tpropertysym>(s)) {
      // A property read from a field appears as one more member at that field's place; those read
      // by a method are dropped in append_property.
      append_property(list, ps);
    }
  }
}

// Private and protected members say so.  The members of an object type
// that are public say so too: in a class type a member without the
// attribute is private.
void TDebugInfoDwarf::append_visibility(TAsmList& list, tvisibility vis, bool inobject) {
  switch (vis) {
    case vis_hidden:
    case vis_strictprivate:
    // The codes are those of the standard: 1 is public, 2 protected and 3 private.
    case vis_private: append_data1(list, DW_AT_accessibility, 3); break;
    case vis_strictprotected:
    case vis_protected: append_data1(list, DW_AT_accessibility, 2); break;
    case vis_public:
    case vis_published:
      // For a record the attribute can be left out, since members of a structure are public by
      // default.
      if (inobject) append_data1(list, DW_AT_accessibility, 1);
      break;
    case vis_none: internalerror(2019050720);
  }
}

void TDebugInfoDwarf::append_field(TAsmList& list, tfieldvarsym* f, const std::string& name, tdef* type,
                                   int64_t offset, tvisibility vis) {
  // Static fields and fields with a negative offset have no place in the instance, so a member
  // entry could give no location for them.
  if (f->symoptions.contains(sp_static) || f->visibility == vis_hidden || !type || f->fieldoffset < 0) return;
  // The record or object type whose table holds the field. It settles both the unit of fieldoffset
  // and whether a public member has to say so.
  auto* owner = f->owner ? dyn_cast_or_null<tabstractrecorddef>(f->owner->owner_def) : nullptr;
  const bool bitpacked = owner && owner->is_packed();
  if (bitpacked && is_ordinal(f->vardef)) {
    // The field's bits in a storage unit of at least 8 bytes; the bit
    // offset counts from the unit's most significant bit.
    const int64_t bits = f->getpackedbitsize();
    // The width is written in one byte, so a larger one is stopped here rather than cut off.
    if (bits > 255) internalerror(2007061201);
    // Example for a one-byte type, 3 bits wide, at bit 67: the unit is 8 bytes, 67 % 64 = 3, and
    // on a little-endian target the offset from the top is 64 - 3 - 3 = 58. The member is located
    // at 67 / 64 * 8 = byte 8.
    const int64_t unit = std::max<int64_t>(8, f->vardef->size());
    int64_t bitoffset = f->fieldoffset % (unit * 8);
    if (target_info.byte_order == endian_little) bitoffset = unit * 8 - bitoffset - bits;
    append_entry(list, DW_TAG_member, false);
    append_string(list, DW_AT_name, f->getrealname());
    append_data1(list, DW_AT_byte_size, static_cast<uint8_t>(unit));
    append_data1(list, DW_AT_bit_size, static_cast<uint8_t>(bits));
    attr_form(DW_AT_bit_offset, DW_FORM_data4);
    list.concat(tai_const::create_32bit_unaligned(static_cast<int32_t>(bitoffset)));
    append_member_location(list, f->fieldoffset / (unit * 8) * unit + offset);
    if (owner) append_visibility(list, vis, isa<tobjectdef>(owner));
    append_ref(list, DW_AT_type, type);
    finish_entry();
    return;
  }
  append_entry(list, DW_TAG_member, false);
  append_string(list, DW_AT_name, name);
  // In a packed owner fieldoffset counts bits, elsewhere bytes: a record field at bit 24 of a
  // packed owner lies at byte 3. The added offset is the rest of a property's path and is in
  // bytes.
  append_member_location(list, (bitpacked ? f->fieldoffset / 8 : f->fieldoffset) + offset);
  if (owner) append_visibility(list, vis, isa<tobjectdef>(owner));
  append_ref(list, DW_AT_type, type);
  finish_entry();
}

// Follows an access path and adds up a constant byte offset from its first symbol. False means
// that the place can't be given as symbol plus offset; a path that is malformed is an internal
// error. For R.F[3], with F at byte 8 and 4-byte elements from index 1, sym is R and the offset is
// 8 + 2 * 4 = 16.
bool TDebugInfoDwarf::get_symlist_sym_offset(tpropaccesslist* path, tsym*& sym, int64_t& offset) {
  sym = nullptr;
  offset = 0;
  tdef* type = nullptr;
  bool indirect = false;
  for (tpropaccesslistitem* e = path->firstsym.get(); e; e = e->next.get()) {
    switch (e->sltype) {
      case sl_load: {
        // The load must come first and only once, because the later steps work on the type and
        // offset it sets.
        if (sym) internalerror(2009031203);
        // Other symbols, such as a function, have no storage that an offset could be counted from.
        if (!isa<tstaticvarsym>(e->sym) && !isa<tlocalvarsym>(e->sym) && !isa<tparavarsym>(e->sym) &&
            !isa<tfieldvarsym>(e->sym))
          return false;
        sym = e->sym;
        auto* v = cast<tabstractvarsym>(e->sym);
        type = v->vardef;
        if (auto* p = dyn_cast<tparavarsym>(e->sym)) {
          auto* pd = p->owner ? dyn_cast_or_null<tprocdef>(p->owner->owner_def) : nullptr;
          // The slot then holds an address, not the value. The parameter as a whole can still be
          // described by reference, but a step into it would need a dereference before the offset,
          // so the steps below refuse it.
          if (pd && paramanager->push_addr_param(p->varspez, p->vardef, pd->calling_convention)) indirect = true;
        }
        break;
      }
      case sl_subscript: {
        if (!type) internalerror(2009031301);
        auto* f = dyn_cast<tfieldvarsym>(e->sym);
        if (!f) internalerror(2009031202);
        if (indirect) return false;
        auto* rd = dyn_cast<tabstractrecorddef>(type);
        if (rd && rd->is_packed()) {
          // The result counts whole bytes; a field that starts within a byte can't be given by it.
          if (f->fieldoffset % 8 != 0) return false;
          offset += f->fieldoffset / 8;
        } else {
          offset += f->fieldoffset;
        }
        type = f->vardef;
        break;
      }
      case sl_vec: {
        auto* ad = dyn_cast_or_null<tarraydef>(type);
        if (!ad) internalerror(2009031201);
        if (indirect) return false;
        // The element's position counts from the array's lower bound, which may be other than 0 or
        // even negative.
        const int64_t index = e->value.svalue() - ad->low_range;
        if (ad->array_options.contains(arr_bitpacked)) {
          const int64_t bits = ad->elepackedbitsize();
          // Packed elements that don't fill whole bytes may start inside one. Elements of 16 bits
          // are fine and take 2 bytes each.
          if (bits % 8 != 0) return false;
          offset += bits / 8 * index;
        } else {
          offset += ad->elementdef()->size() * index;
        }
        type = ad->elementdef();
        break;
      }
      case sl_typeconv:
      // A conversion leaves the place as it is and changes only the type by which the next step is
      // read.
      case sl_absolutetype: type = e->def; break;
      default: internalerror(2009031403);
    }
  }
  // An empty path ends here too, so callers that can meet one, such as append_property, test for
  // it first.
  if (!sym) internalerror(2009031205);
  return true;
}

void TDebugInfoDwarf::append_property(TAsmList& list, tpropertysym* ps) {
  // Only a property read through a field path has a place to show.
  tpropaccesslist* path = nullptr;
  if (!ps->propdef || !ps->getpropaccesslist(palt_read, path) || !path || path->empty()) return;
  // A path that starts with a call is a getter, which has no place in memory.
  if (path->firstsym->sltype == sl_call) return;
  tsym* sym = nullptr;
  int64_t offset = 0;
  // For a property read from FPos.X, with X at byte 4 of its record, sym is the field FPos and the
  // offset is 4.
  if (!get_symlist_sym_offset(path, sym, offset)) return;
  // The property is seen as it is declared, whatever the field's visibility.
  if (auto* f = dyn_cast<tfieldvarsym>(sym))
    append_field(list, f, ps->getrealname(), ps->propdef, offset, ps->visibility);
}

// The bounds are signed, as an array may start below 0. Without an index type the attribute is
// left out.
void TDebugInfoDwarf::append_subrange(TAsmList& list, tdef* indextype, int64_t low, int64_t high) {
  append_entry(list, DW_TAG_subrange_type, false);
  append_sdata(list, DW_AT_lower_bound, low);
  append_sdata(list, DW_AT_upper_bound, high);
  if (indextype) append_ref(list, DW_AT_type, indextype);
  finish_entry();
}

void TDebugInfoDwarf::append_base(TAsmList& list, const std::string& name, uint8_t encoding, int64_t size) {
  append_entry(list, DW_TAG_base_type, false);
  append_string(list, DW_AT_name, name);
  append_data1(list, DW_AT_encoding, encoding);
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(size));
  finish_entry();
}

// Empty for a type without a symbol of its own. Callers either leave the name attribute out or put
// a description of the kind in its place.
std::string TDebugInfoDwarf::def_name(tdef* def) const {
  if (auto* sd = dyn_cast<tstoreddef>(def); sd && sd->typesym) return sd->typesym->getrealname();
  return std::string();
}

// Created at the first request, because routine entries refer to the start of the unit long before
// insertmoduleinfo writes its header and places the label.
TAsmLabel* TDebugInfoDwarf::cu_label() {
  if (!cu_start_) current_asmdata->getaddrlabel(cu_start_);
  return cu_start_;
}

// The first call creates the label and marks the definition as used, which is how a type gets into
// the output; beforeappenddef places the label. A type nobody refers to has no label and is not
// written for its own sake.
TAsmLabel* TDebugInfoDwarf::def_dwarf_lab(tdef* def) {
  auto it = deflabels_.find(def);
  if (it != deflabels_.end()) return it->second;
  TAsmLabel* l = nullptr;
  current_asmdata->getaddrlabel(l);
  deflabels_.emplace(def, l);
  markused(def);
  return l;
}

// The label of the structure behind a class pointer. The first line matters even though its result
// is dropped: the structure's label is placed while def is written, so def has to be marked as
// used or the reference would have no target.
TAsmLabel* TDebugInfoDwarf::def_dwarf_struct_lab(tdef* def) {
  def_dwarf_lab(def);
  auto it = structlabels_.find(def);
  if (it != structlabels_.end()) return it->second;
  TAsmLabel* l = nullptr;
  current_asmdata->getaddrlabel(l);
  structlabels_.emplace(def, l);
  return l;
}

// A named type: its label names a typedef of its name (by which a debugger
// finds the type by name), the typedef the entry that follows.  Not for a
// type found through its variable: gdb finds the data of such a field only
// when the field's type is the type itself.
void TDebugInfoDwarf::beforeappenddef(TAsmList& list, tdef* def) {
  list.concat(new tai_label(def_dwarf_lab(def)));
  const std::string name = def_name(def);
  // In these cases the label placed above stands directly before the type's own entry, with no
  // typedef in between.
  if (name.empty() || located_through_variable(def)) return;
  TAsmLabel* l = nullptr;
  current_asmdata->getaddrlabel(l);
  append_entry(list, DW_TAG_typedef, false);
  append_string(list, DW_AT_name, name);
  append_ref_label(list, DW_AT_type, l);
  finish_entry();
  list.concat(new tai_label(l));
}

// No form of this class reads its data through the variable's address, so every named type gets
// its typedef.
bool TDebugInfoDwarf::located_through_variable(tdef* /*def*/) { return false; }

// Has to be true for exactly those types whose ordinary form in this class uses
// DW_OP_push_object_address to find the data. A change to one of those forms needs the matching
// change here.
bool TDebugInfoDwarf3::located_through_variable(tdef* def) {
  if (auto* ad = dyn_cast<tarraydef>(def)) return ad->array_options.contains(arr_dynamic) && ad->elementdef();
  if (isa<tstringdef>(def)) return !current_settings.debugswitches.contains(ds_dwarf_cpp);
  if (auto* od = dyn_cast<tobjectdef>(def))
    return od->objecttype == odt_interfacecom || od->objecttype == odt_interfacecorba ||
           od->objecttype == odt_dispinterface;
  return false;
}

// --- types

void TDebugInfoDwarf::appenddef_ord(TAsmList& list, tdef* def) {
  auto* od = cast<torddef>(def);
  std::string name = def_name(def);
  // Kinds that the switch does not name are taken as signed.
  uint8_t enc = DW_ATE_signed;
  switch (od->ordtype) {
    case u8bit:
    case u16bit:
    case u32bit:
    case u64bit:
    case u128bit: enc = DW_ATE_unsigned; break;
    case pasbool1:
    case pasbool8:
    case pasbool16:
    case pasbool32:
    case pasbool64:
    case bool8bit:
    case bool16bit:
    case bool32bit:
    case bool64bit: enc = DW_ATE_boolean; break;
    case uchar:
    case uwidechar: enc = DW_ATE_unsigned_char; break;
    case uvoid:
      // Void has neither size nor range, so it is written here before the size is computed.
      append_entry(list, DW_TAG_unspecified_type, false);
      append_string(list, DW_AT_name, "void");
      finish_entry();
      return;
    default: break;
  }
  if (name.empty()) name = od->gettypename();
  // Treats a size of 0 as 1, which also keeps the table index below from becoming negative.
  const int64_t size = std::max<int64_t>(od->size(), 1);
  // A range narrower than its kind's: a subrange of the base type.
  if (enc != DW_ATE_boolean && size <= 8) {
    // Compares the declared range with the one the storage size allows. For -10..100 in one byte
    // the natural range is -128..127, so it becomes a subrange of ShortInt; 0..255 in one unsigned
    // byte matches exactly and stays a plain base type.
    const bool issigned = enc == DW_ATE_signed;
    const int64_t bits = size * 8;
    const int64_t lo = od->low.svalue();
    const int64_t hi = od->high.svalue();
    bool narrower;
    if (issigned) {
      // Eight-byte kinds are handled apart, because the shift by 63 and the negation would go past
      // the limits of int64_t.
      const int64_t natlo = bits == 64 ? INT64_MIN : -(int64_t(1) << (bits - 1));
      const int64_t nathi = bits == 64 ? INT64_MAX : (int64_t(1) << (bits - 1)) - 1;
      narrower = lo != natlo || hi != nathi;
    } else {
      // An unsigned 8-byte kind is not called narrower: its upper limit doesn't fit the signed
      // arithmetic used here.
      narrower = bits < 64 && !od->low.isnegative() && (lo != 0 || hi != (int64_t(1) << bits) - 1);
    }
    if (narrower || od->ordtype == customint) {
      // Indexed by size - 1, with names for 1, 2, 4 and 8 bytes. The odd sizes are empty and take
      // the 8-byte name below: a signed 3-byte range is based on Int64, though the base entry
      // keeps the size 3.
      static const char* const signednames[] = {"ShortInt", "SmallInt", "", "LongInt", "", "", "", "Int64"};
      static const char* const unsignednames[] = {"Byte", "Word", "", "LongWord", "", "", "", "QWord"};
      std::string basename = enc == DW_ATE_unsigned_char ? (size == 1 ? "Char" : "WideChar")
                             : issigned                  ? signednames[size - 1]
                                                         : unsignednames[size - 1];
      if (basename.empty()) basename = issigned ? "Int64" : "QWord";
      TAsmLabel* baselab = nullptr;
      current_asmdata->getaddrlabel(baselab);
      append_entry(list, DW_TAG_subrange_type, false);
      append_string(list, DW_AT_name, name);
      append_sdata(list, DW_AT_lower_bound, lo);
      append_sdata(list, DW_AT_upper_bound, hi);
      append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(size));
      // The base type has no definition of its own, so it is referred to by a private label and
      // written directly behind the subrange.
      attr_form(DW_AT_type, DW_FORM_ref4);
      list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), baselab));
      finish_entry();
      list.concat(new tai_label(baselab));
      append_base(list, basename, enc, size);
      return;
    }
  }
  append_base(list, name, enc, size);
}

void TDebugInfoDwarf::appenddef_float(TAsmList& list, tdef* def) {
  auto* fd = cast<tfloatdef>(def);
  std::string name = def_name(def);
  if (name.empty()) name = fd->gettypename();
  if (fd->floattype == s64currency && dwarf_version() >= 3) {
    // A count of ten-thousandths.
    append_entry(list, DW_TAG_base_type, false);
    append_string(list, DW_AT_name, name);
    append_data1(list, DW_AT_encoding, DW_ATE_signed_fixed);
    append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(fd->size()));
    // A scale of -4 multiplies by 10^-4, so a stored 12500 is shown as 1.25.
    append_sdata(list, DW_AT_decimal_scale, -4);
    finish_entry();
    return;
  }
  // Both kinds are stored as integers, so a float encoding would misread their bits. In DWARF 2 a
  // currency value of 1.25 is thus shown as its raw count, 12500.
  const bool integral = fd->floattype == s64comp || fd->floattype == s64currency;
  append_base(list, name, integral ? DW_ATE_signed : DW_ATE_float, fd->size());
}

void TDebugInfoDwarf::appenddef_file(TAsmList& list, tdef* def) {
  // The file record's bytes, without its inner layout.
  append_entry(list, DW_TAG_structure_type, false);
  std::string name = def_name(def);
  append_string(list, DW_AT_name, name.empty() ? std::string("file") : name);
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(def->size()));
  finish_entry();
}

void TDebugInfoDwarf::appenddef_enum(TAsmList& list, tdef* def) {
  auto* ed = cast<tenumdef>(def);
  // The children are collected first, since the flag in the parent's abbreviation depends on
  // whether there are any.
  TAsmList kids;
  // The value names belong to the base enumeration, even for a subrange of it. For a base (a, b,
  // c, d) and the subrange b..c, the range test lets only b and c through.
  tenumdef* base = ed->getbasedef();
  if (base->symtable.get()) {
    for (tsym* s : items<tsym>(base->symtable.get()->symbols)) {
      auto* es = dyn_cast<tenumsym>(s);
      if (!es || es->value < ed->min() || es->value > ed->max()) continue;
      append_entry(kids, DW_TAG_enumerator, false);
      append_string(kids, DW_AT_name, es->getrealname());
      append_sdata(kids, DW_AT_const_value, es->value);
      finish_entry();
    }
  }
  append_entry(list, DW_TAG_enumeration_type, !kids.empty());
  const std::string name = def_name(def);
  if (!name.empty()) append_string(list, DW_AT_name, name);
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(std::max<int64_t>(ed->size(), 1)));
  finish_entry();
  append_children(list, kids);
}

void TDebugInfoDwarf::append_stride(TAsmList& list, tarraydef* def) {
  // Packed elements are spaced in bits: 3-bit elements get a bit stride of 3, where a byte stride
  // could not say it.
  if (def->array_options.contains(arr_bitpacked))
    append_udata(list, DW_AT_bit_stride, static_cast<uint64_t>(def->elepackedbitsize()));
  else
    append_udata(list, DW_AT_byte_stride, static_cast<uint64_t>(std::max<int64_t>(def->elementdef()->size(), 0)));
}

tdef* TDebugInfoDwarf::index_type(tarraydef* def) {
  // Gives null for an index type that is neither ordinal nor enumeration; the callers then write
  // the bounds without a type.
  tdef* r = def->range_def;
  return r && (isa<torddef>(r) || isa<tenumdef>(r)) ? r : nullptr;
}

// The DWARF 2 form: a dynamic array is a pointer to an array whose upper
// bound is not known; arrays without fixed bounds have only a lower one.
void TDebugInfoDwarf::appenddef_array(TAsmList& list, tdef* def) {
  auto* ad = cast<tarraydef>(def);
  tdef* elem = ad->elementdef();
  // Without an element type there is neither stride nor element reference to write, so the array
  // is shown as undefined.
  if (!elem) {
    appenddef_undefined(list, def);
    return;
  }
  const std::string name = def_name(def);
  // The pointer entry must be the first one written, so that the definition's label or typedef
  // leads to it and not to the array behind it.
  if (ad->array_options.contains(arr_dynamic)) append_pointer_to_next(list);
  append_entry(list, DW_TAG_array_type, true);
  if (!name.empty()) append_string(list, DW_AT_name, name);
  // An array without fixed bounds gets neither a size nor an upper bound, as both would be made
  // up.
  const bool special = is_special_array(def);
  if (!special) append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(std::max<int64_t>(ad->size(), 0)));
  append_stride(list, ad);
  append_element_ref(list, elem);
  finish_entry();
  if (special) {
    append_entry(list, DW_TAG_subrange_type, false);
    append_sdata(list, DW_AT_lower_bound, ad->low_range);
    if (tdef* index = index_type(ad)) append_ref(list, DW_AT_type, index);
    finish_entry();
  } else {
    append_subrange(list, index_type(ad), ad->low_range, ad->high_range);
  }
  finish_children(list);
}

// A dynamic array holds the address of its first element, nil when it is
// empty; the highest index is stored 8 bytes before the first element.
void TDebugInfoDwarf3::appenddef_array(TAsmList& list, tdef* def) {
  auto* ad = cast<tarraydef>(def);
  // Arrays with their data in the variable itself need no expression, so the DWARF 2 form serves
  // them.
  if (!ad->array_options.contains(arr_dynamic) || !ad->elementdef()) {
    TDebugInfoDwarf2::appenddef_array(list, def);
    return;
  }
  append_entry(list, DW_TAG_array_type, true);
  // A nameless one is named after its element type: gdb cannot print the
  // bounds of an array type that are known only with a variable (when it
  // prints the type of a structure field).
  std::string name = def_name(def);
  if (name.empty()) name = "array of " + ad->elementdef()->Typename();
  append_string(list, DW_AT_name, name);
  append_udata(list, DW_AT_byte_stride, static_cast<uint64_t>(std::max<int64_t>(ad->elementdef()->size(), 0)));
  // The variable's address is pushed and read once, which gives the address of the first element.
  append_block(list, DW_AT_data_location, {DW_OP_push_object_address, DW_OP_deref});
  append_element_ref(list, ad->elementdef());
  finish_entry();
  append_entry(list, DW_TAG_subrange_type, false);
  // In the upper bound below, the jump of 5 passes over const1s with its operand and skip with its
  // two-byte operand, and lands on the literal 8; the jump of 3 passes over literal, minus and
  // deref. A nil array ends with -1 on the stack, below the lower bound 0, so it has no elements.
  // Adding or removing an operation means recounting both jumps.
  append_udata(list, DW_AT_lower_bound, 0);
  // -1 for nil, else (address - 8)^.
  append_block(list, DW_AT_upper_bound,
               {DW_OP_push_object_address, DW_OP_deref, DW_OP_dup, DW_OP_bra, 5, 0, DW_OP_const1s, 0xff, DW_OP_skip,
                3, 0, DW_OP_lit0 + 8, DW_OP_minus, DW_OP_deref});
  if (tdef* index = index_type(ad)) append_ref(list, DW_AT_type, index);
  finish_entry();
  finish_children(list);
}

void TDebugInfoDwarf::appenddef_record(TAsmList& list, tdef* def) {
  auto* rd = cast<trecorddef>(def);
  // The members go to a list of their own because the structure's entry must come first but needs
  // to know whether members follow.
  TAsmList kids;
  append_fields(kids, rd);
  append_entry(list, DW_TAG_structure_type, !kids.empty());
  const std::string name = def_name(def);
  if (!name.empty()) append_string(list, DW_AT_name, name);
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(rd->size()));
  finish_entry();
  append_children(list, kids);
}

void TDebugInfoDwarf::append_inheritance(TAsmList& list, tobjectdef* def) {
  append_entry(list, DW_TAG_inheritance, false);
  // Stated outright because inheritance in a class type is private by default.
  append_data1(list, DW_AT_accessibility, 1);
  // The parent's part lies at the start of the instance.
  append_member_location(list, 0);
  // The parent's structure: for a class, the entry behind its pointer.
  tobjectdef* parent = def->parent;
  // An interface's parent as an element's type: its structure is the one
  // its own form for elements places.
  if (static_view_ && is_implicit_pointer_object_type(def)) def_dwarf_static_lab(parent);
  // With a class, the parent's ordinary label names a pointer, so the label of the structure
  // behind it is used. With an object type the entry is the structure itself, in the form now
  // being written.
  append_ref_label(list, DW_AT_type,
                   is_implicit_pointer_object_type(def) ? def_dwarf_struct_lab(parent)
                   : static_view_                       ? def_dwarf_static_lab(parent)
                                                        : def_dwarf_lab(parent));
  finish_entry();
}

void TDebugInfoDwarf2::append_object_struct(TAsmList& list, tobjectdef* def, bool placelabel,
                                            const std::string& name) {
  // Needed when a pointer entry comes first and has taken the definition's own label. Object types
  // have no such pointer and are found by their ordinary label.
  if (placelabel) list.concat(new tai_label(def_dwarf_struct_lab(def)));
  TAsmList kids;
  if (def->parent) append_inheritance(kids, def);
  // The table pointer, once, at the root of the hierarchy.
  if (def->object_options.contains(oo_has_vmt) &&
      (!def->parent || !def->parent->object_options.contains(oo_has_vmt))) {
    // When the parent has a table already, its own structure describes the pointer and the
    // inheritance entry brings it in; a second member would show it twice.
    append_entry(kids, DW_TAG_member, false);
    append_flag(kids, DW_AT_artificial, true);
    append_string(kids, DW_AT_name, "_vptr$" + def->upper_name);
    append_member_location(kids, def->vmt_offset());
    append_ref(kids, DW_AT_type, voidpointertype);
    finish_entry();
  }
  append_fields(kids, def);
  append_entry(list, DW_TAG_class_type, !kids.empty());
  if (!name.empty()) append_string(list, DW_AT_name, name);
  // The instance's size: a class's own size is that of its pointer.
  const int64_t datasize = def->symtable ? def->symtable->data_size : 0;
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(std::max<int64_t>(datasize, 0)));
  if (is_objcclass(def)) append_data1(list, 0x3fe6, 16);
  finish_entry();
  append_children(list, kids);
}

// The Objective-C kinds: a class and its structure, a protocol an untyped
// pointer.
void TDebugInfoDwarf2::appenddef_object(TAsmList& list, tdef* def) {
  auto* od = cast<tobjectdef>(def);
  switch (od->objecttype) {
    case odt_class:
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_helper:
    case odt_objcclass:
    case odt_objccategory: {
      // A variable of these types is a pointer, so the definition's label leads to this entry. The
      // structure follows under its own label, where inheritance entries can reach it without
      // passing the pointer.
      append_entry(list, DW_TAG_pointer_type, false);
      append_udata(list, DW_AT_byte_size, 8);
      append_ref_label(list, DW_AT_type, def_dwarf_struct_lab(od));
      finish_entry();
      const bool objc = od->objecttype == odt_objcclass || od->objecttype == odt_objccategory;
      append_object_struct(list, od, true, objc && od->external_name ? *od->external_name : def_name(def));
      return;
    }
    case odt_object:
    // These values are held directly, so the structure is the type and no second label is placed.
    case odt_cppclass: append_object_struct(list, od, false, def_name(def)); return;
    case odt_objcprotocol:
      append_entry(list, DW_TAG_pointer_type, false);
      append_udata(list, DW_AT_byte_size, 8);
      finish_entry();
      return;
    default: internalerror(200602041);
  }
}

void TDebugInfoDwarf3::appenddef_object(TAsmList& list, tdef* def) {
  auto* od = cast<tobjectdef>(def);
  // Interfaces take the long way through this method but differ from object types in the tag, the
  // inheritance entries and the expressions that find the data.
  const bool iface = od->objecttype == odt_interfacecom || od->objecttype == odt_interfacecorba ||
                     od->objecttype == odt_dispinterface;
  switch (od->objecttype) {
    case odt_class:
    case odt_helper:
    case odt_objcclass:
    case odt_objccategory:
    // Their DWARF 2 form is a pointer to a structure, which needs no expression on the variable.
    case odt_objcprotocol: TDebugInfoDwarf2::appenddef_object(list, def); return;
    case odt_object:
    case odt_cppclass:
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface: break;
    default: internalerror(200609171);
  }
  const std::string name = def_name(def);
  TAsmList kids;
  if (od->parent) {
    if (iface) {
      append_entry(kids, DW_TAG_inheritance, false);
      // In this form an interface's own entry is the structure, with no pointer before it, so the
      // parent is referred to by its ordinary label.
      append_ref(kids, DW_AT_type, od->parent);
      finish_entry();
    } else {
      append_inheritance(kids, od);
    }
  }
  if (od->implemented_interfaces)
    for (auto* ii : items<TImplementedInterface>(*od->implemented_interfaces)) {
      // An entry without an interface definition has nothing to refer to and is passed over.
      if (!ii->intf_def) continue;
      append_entry(kids, DW_TAG_inheritance, false);
      append_ref(kids, DW_AT_type, ii->intf_def);
      finish_entry();
    }
  append_fields(kids, od);
  // A nameless interface falls back to the structure tag.
  append_entry(list, iface && !name.empty() ? DW_TAG_interface_type : DW_TAG_structure_type, !kids.empty());
  if (!name.empty()) append_string(list, DW_AT_name, name);
  const int64_t datasize = od->symtable ? od->symtable->data_size : 0;
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(std::max<int64_t>(datasize, 0)));
  if (iface) {
    // The variable holds the address of the instance.
    append_block(list, DW_AT_allocated, {DW_OP_push_object_address, DW_OP_deref});
    // Together with the attribute before it: for nil the first expression yields 0, which says
    // that no data exists; for other values this one yields the instance's address, where the
    // members' offsets start.
    append_block(list, DW_AT_data_location, {DW_OP_push_object_address, DW_OP_deref});
  }
  finish_entry();
  append_children(list, kids);
}

void TDebugInfoDwarf::appenddef_classref(TAsmList& list, tdef* /*def*/) {
  // Without a target type no further definition is marked as used.
  append_entry(list, DW_TAG_pointer_type, false);
  append_udata(list, DW_AT_byte_size, 8);
  finish_entry();
}

void TDebugInfoDwarf::appenddef_pointer(TAsmList& list, tdef* def) {
  auto* pd = cast<tabstractpointerdef>(def);
  append_entry(list, DW_TAG_pointer_type, false);
  const std::string name = def_name(def);
  if (!name.empty()) append_string(list, DW_AT_name, name);
  append_udata(list, DW_AT_byte_size, 8);
  // An untyped pointer leaves the attribute out, which is how DWARF expresses a pointer to void.
  if (pd->pointeddef && !is_void(pd->pointeddef)) append_ref(list, DW_AT_type, pd->pointeddef);
  finish_entry();
}

// The DWARF 2 form: a short or long string is a structure of its length
// and its characters, the other kinds a pointer to their characters (nil
// when empty).
void TDebugInfoDwarf::appenddef_string(TAsmList& list, tdef* def) {
  auto* sd = cast<tstringdef>(def);
  // What remains for the code after this branch are the two kinds that keep their characters in
  // the variable.
  if (sd->stringtype != st_shortstring && sd->stringtype != st_longstring) {
    tdef* chartype = sd->stringtype == st_ansistring ? cansichartype : cwidechartype;
    append_entry(list, DW_TAG_pointer_type, false);
    append_string(list, DW_AT_name, def_name(def).empty() ? std::string(sd->stringtypname()) : def_name(def));
    append_udata(list, DW_AT_byte_size, 8);
    append_ref(list, DW_AT_type, chartype);
    finish_entry();
    return;
  }
  const bool isshort = sd->stringtype == st_shortstring;
  tdef* lentype = isshort ? u8inttype : u64inttype;
  const int64_t maxlen = isshort ? 255 : 1048576;
  // A length of 0 or less, or one above the limit, counts as the limit. A short string of length
  // 20 takes 1 + 20 = 21 bytes, one of length 0 takes 256.
  const int64_t len = sd->len <= 0 || sd->len > maxlen ? maxlen : sd->len;
  const int64_t lensize = lentype->size();
  TAsmLabel* arr = nullptr;
  current_asmdata->getaddrlabel(arr);
  append_entry(list, DW_TAG_structure_type, true);
  append_string(list, DW_AT_name, isshort ? "ShortString" : "LongString");
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(lensize + len));
  finish_entry();
  append_member(list, "length", lentype, 0);
  append_entry(list, DW_TAG_member, false);
  append_string(list, DW_AT_name, "st");
  append_member_location(list, lensize);
  // The array of characters belongs to no definition, so it is reached by a private label and
  // written after the structure has been closed.
  append_ref_label(list, DW_AT_type, arr);
  finish_entry();
  finish_children(list);
  list.concat(new tai_label(arr));
  // The characters: as many bytes as characters.
  append_entry(list, DW_TAG_array_type, true);
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(len));
  append_udata(list, DW_AT_byte_stride, 1);
  append_ref(list, DW_AT_type, cansichartype);
  finish_entry();
  append_entry(list, DW_TAG_subrange_type, false);
  append_udata(list, DW_AT_lower_bound, 1);
  // The bound is the room for characters, not the current length, which is shown by the member
  // "length".
  append_udata(list, DW_AT_upper_bound, static_cast<uint64_t>(len));
  append_ref(list, DW_AT_type, lentype);
  finish_entry();
  finish_children(list);
}

// Every string is an array of its characters from index 1, found through
// the variable: after the length field of a short or long string, at the
// address a pointer string holds.  The upper bound is the current length:
// a short or long string's length field, 0 for a nil pointer string, else
// the length stored before the characters (a byte count of 4 bytes for a
// wide string that behaves as on Windows).
void TDebugInfoDwarf3::appenddef_string(TAsmList& list, tdef* def) {
  // This must agree with is_dynamic_type and located_through_variable, which test the same switch.
  if (current_settings.debugswitches.contains(ds_dwarf_cpp)) {
    TDebugInfoDwarf2::appenddef_string(list, def);
    return;
  }
  auto* sd = cast<tstringdef>(def);
  tdef* chartype = cansichartype;
  bool viapointer = true;
  // For the kinds that hold their characters in the variable, this is both the size of the length
  // field and the offset of the first character. It stays below 32, so it can be added to
  // DW_OP_lit0.
  uint8_t lenfield = 0;
  // A nameless string is named after its kind, as a nameless dynamic array
  // is named after its element type.
  const char* kindname = "";
  switch (sd->stringtype) {
    case st_shortstring:
      kindname = "ShortString";
      viapointer = false;
      lenfield = 1;
      break;
    case st_longstring:
      kindname = "LongString";
      viapointer = false;
      lenfield = 8;
      break;
    case st_ansistring: kindname = "AnsiString"; break;
    case st_widestring:
      kindname = "WideString";
      chartype = cwidechartype;
      break;
    case st_unicodestring:
      kindname = "UnicodeString";
      chartype = cwidechartype;
      break;
  }
  std::string name = def_name(def);
  if (name.empty()) name = kindname;
  append_entry(list, DW_TAG_array_type, true);
  append_string(list, DW_AT_name, name);
  if (viapointer)
    append_block(list, DW_AT_data_location, {DW_OP_push_object_address, DW_OP_deref});
  else
    append_block(list, DW_AT_data_location,
                 {DW_OP_push_object_address, static_cast<uint8_t>(DW_OP_lit0 + lenfield), DW_OP_plus});
  append_ref(list, DW_AT_type, chartype);
  finish_entry();
  append_entry(list, DW_TAG_subrange_type, false);
  append_udata(list, DW_AT_lower_bound, 1);
  if (!viapointer) {
    // Reads the length field at the variable's own address. A short string 'abc' starts with the
    // byte 3, so its bounds are 1..3 and its data begins one byte further on.
    append_block(list, DW_AT_upper_bound, {DW_OP_push_object_address, DW_OP_deref_size, lenfield});
  } else if (sd->stringtype == st_widestring && target_info.flags.contains(tf_winlikewidestring)) {
    // The jumps count bytes: 4 over lit0 and skip with its operand, 6 over everything from the
    // literal 4 to the shift. The stored count is in bytes, so it is halved: 10 bytes are 5
    // characters.
    append_block(list, DW_AT_upper_bound,
                 {DW_OP_push_object_address, DW_OP_deref, DW_OP_dup, DW_OP_bra, 4, 0, DW_OP_lit0, DW_OP_skip, 6, 0,
                  DW_OP_lit0 + 4, DW_OP_minus, DW_OP_deref_size, 4, DW_OP_lit0 + 1, DW_OP_shr});
  } else {
    // The same layout with a shorter second branch: the jump of 3 passes over literal, minus and
    // deref. A nil string leaves 0, which together with the lower bound 1 gives an empty array.
    append_block(list, DW_AT_upper_bound,
                 {DW_OP_push_object_address, DW_OP_deref, DW_OP_dup, DW_OP_bra, 4, 0, DW_OP_lit0, DW_OP_skip, 3, 0,
                  DW_OP_lit0 + 8, DW_OP_minus, DW_OP_deref});
  }
  finish_entry();
  finish_children(list);
}

void TDebugInfoDwarf::appenddef_procvar(TAsmList& list, tdef* def) {
  auto* pv = cast<tprocvardef>(def);
  TAsmLabel* sub = nullptr;
  current_asmdata->getaddrlabel(sub);
  // The structure has to be written before the pointer, because the definition's label leads to
  // whichever entry comes first. For a plain procedure variable that is the pointer below.
  if (pv->is_methodpointer()) {
    // The code address and the instance.
    TAsmLabel* code = nullptr;
    current_asmdata->getaddrlabel(code);
    append_entry(list, DW_TAG_structure_type, true);
    const std::string name = def_name(def);
    if (!name.empty()) append_string(list, DW_AT_name, name);
    append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(def->size()));
    finish_entry();
    append_entry(list, DW_TAG_member, false);
    append_string(list, DW_AT_name, "Code");
    append_member_location(list, 0);
    attr_form(DW_AT_type, DW_FORM_ref4);
    list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), code));
    finish_entry();
    append_entry(list, DW_TAG_member, false);
    append_string(list, DW_AT_name, "Data");
    // The instance follows the 8-byte code address.
    append_member_location(list, 8);
    append_ref(list, DW_AT_type, voidpointertype);
    finish_entry();
    finish_children(list);
    // Makes the pointer entry below the type of the member "Code".
    list.concat(new tai_label(code));
  }
  append_entry(list, DW_TAG_pointer_type, false);
  append_udata(list, DW_AT_byte_size, 8);
  attr_form(DW_AT_type, DW_FORM_ref4);
  list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), sub));
  finish_entry();
  list.concat(new tai_label(sub));
  // Only the result type is described; parameters are not listed, and a procedure has no type
  // attribute.
  append_entry(list, DW_TAG_subroutine_type, false);
  if (pv->result_def && !is_void(pv->result_def)) append_ref(list, DW_AT_type, pv->result_def);
  finish_entry();
}

void TDebugInfoDwarf::appenddef_variant(TAsmList& list, tdef* def) {
  // The variant's bytes without its inner layout, so there are no children.
  append_entry(list, DW_TAG_structure_type, false);
  append_string(list, DW_AT_name, "Variant");
  append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(def->size()));
  finish_entry();
}

void TDebugInfoDwarf::appenddef_set(TAsmList& list, tdef* def) {
  auto* sd = cast<tsetdef>(def);
  // From version 3 on the set tag may be used freely; for DWARF 2 it has to be asked for by the
  // switch ds_dwarf_sets.
  const bool settype = dwarf_version() >= 3 || current_settings.debugswitches.contains(ds_dwarf_sets);
  if (settype && sd->elementdef && sd->setbase == 0) {
    append_entry(list, DW_TAG_set_type, false);
    const std::string name = def_name(def);
    if (!name.empty()) append_string(list, DW_AT_name, name);
    append_udata(list, DW_AT_byte_size, static_cast<uint64_t>(sd->size()));
    append_ref(list, DW_AT_type, sd->elementdef);
    finish_entry();
    return;
  }
  // DWARF 2 without DWARFSETS, or a set whose bit 0 is not the element
  // type's first value: the set's bits as an unsigned number.
  append_base(list, def_name(def).empty() ? std::string("set") : def_name(def), DW_ATE_unsigned, sd->size());
}

void TDebugInfoDwarf::appenddef_formal(TAsmList& list, tdef* /*def*/) {
  append_entry(list, DW_TAG_unspecified_type, false);
  append_string(list, DW_AT_name, "formal");
  finish_entry();
}

void TDebugInfoDwarf::appenddef_undefined(TAsmList& list, tdef* /*def*/) {
  append_entry(list, DW_TAG_unspecified_type, false);
  append_string(list, DW_AT_name, "undefined");
  finish_entry();
}

// --- symbols

void TDebugInfoDwarf::append_var(TAsmList& list, uint32_t tag, tabstractnormalvarsym* sym, bool byref) {
  // The instance parameter is shown as "self", whatever name its symbol carries.
  append_var_as(list, tag, sym, byref, sym->varoptions.contains(vo_is_self) ? std::string("self") : sym->getrealname(),
                sym->vardef, 0);
}

void TDebugInfoDwarf::append_var_as(TAsmList& list, uint32_t tag, tabstractnormalvarsym* sym, bool byref,
                                    const std::string& name, tdef* type, int64_t offset) {
  if (!type) return;
  std::vector<uint8_t> loc;
  // A variable without a describable location is still written, just without the attribute, so the
  // debugger knows its name and type but can show no value.
  const bool located = var_location(sym, loc, offset);
  append_entry(list, tag, false);
  append_string(list, DW_AT_name, name);
  if (located) append_block(list, DW_AT_location, loc);
  if (byref) {
    // The slot holds the variable's address: a reference type to it.
    TAsmLabel* ref = nullptr;
    current_asmdata->getaddrlabel(ref);
    attr_form(DW_AT_type, DW_FORM_ref4);
    list.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, cu_label(), ref));
    // The variable's entry must be closed here, before the reference entry below begins, because
    // both use the same placeholder and shape.
    finish_entry();
    // The list is kept apart from the routine's children and joins the unit in insertmoduleinfo.
    // The reference entry may not go into the routine's list here, as it would become one of its
    // children.
    TAsmList& types = *reftypes_;  // placed with the types
    types.concat(new tai_label(ref));
    append_entry(types, DW_TAG_reference_type, false);
    append_udata(types, DW_AT_byte_size, 8);
    append_ref(types, DW_AT_type, type);
    finish_entry();
    return;
  }
  append_ref(list, DW_AT_type, type);
  finish_entry();
}

// A variable placed at another one of the routine: that one's place, at
// the offset of the path, under its own name and type.
void TDebugInfoDwarf::append_local_absolute(TAsmList& list, tabsolutevarsym* as, tprocdef* pd) {
  // A variable at a fixed address or an assembler name doesn't depend on the frame, so it is
  // written as a global one would be.
  if (as->abstyp != tovar || !as->ref) {
    append_global(list, as);
    return;
  }
  tsym* target = nullptr;
  int64_t offset = 0;
  if (!resolve_absolute(as, target, offset)) return;
  if (auto* vs = dyn_cast<tstaticvarsym>(target)) {
    // The place belongs to a global variable, but the entry goes into the routine's list, where
    // the name is visible.
    append_static(list, vs, as->getrealname(), as->vardef, offset);
    return;
  }
  auto* v = dyn_cast<tabstractnormalvarsym>(target);
  // The names of a function's result (its own and "Result") are the
  // compiler's aliases of the result variable, which is not described.
  if (!v || v->varoptions.contains(vo_is_funcret)) return;
  bool byref = false;
  if (auto* p = dyn_cast<tparavarsym>(target)) {
    // Self is described by its own value even when it is a parameter, as in insertlineinfo.
    byref = !p->varoptions.contains(vo_is_self) &&
            paramanager->push_addr_param(p->varspez, p->vardef, pd->calling_convention);
    // Within a variable passed by address: the address is in the slot.
    if (byref && offset != 0) return;
  }
  append_var_as(list, DW_TAG_variable, v, byref, as->getrealname(), as->vardef, offset);
}

void TDebugInfoDwarf::append_const(TAsmList& list, tconstsym* cs) {
  if (cs->symoptions.contains(sp_internal) || cs->visibility == vis_hidden) return;
  // Constants that belong to a parameter list are not described.
  if (cs->owner && cs->owner->kind == para_table) return;
  // The value's bytes: a block, or an integer form.
  std::vector<uint8_t> block;
  tdef* type = cs->constdef;
  const std::vector<uint8_t>& raw = cs->value.valueptr;
  // Lowest byte first, whatever the host's own byte order: 300 in 4 bytes becomes 2c 01 00 00.
  auto put_le = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  double real = 0;
  TAsmLabel* chars = nullptr;  // a string constant's own type
  // With fewer than 8 stored bytes, nothing is copied and the value stays 0.
  if (cs->consttyp == constreal && raw.size() >= sizeof(double)) std::memcpy(&real, raw.data(), sizeof(double));
  switch (cs->consttyp) {
    case constord:
    // These kinds leave the block empty; their value is written further down as an attribute of
    // its own form.
    case constpointer:
    case constnil:
    case constresourcestring:
    case constwstring: break;
    case conststring: {
      const int64_t len = std::max<int32_t>(cs->value.len, 0);
      // The value has to match the layout of the type it is shown with: below 255 characters a
      // one-byte length, from there on an 8-byte one.
      type = len < 255 ? cshortstringtype : clongstringtype;
      // Has to happen before the constant's own entry is begun, because the method may write
      // complete entries through the same placeholder. With a type of its own, 'abc' is stored as
      // 61 62 63; without one, the length byte 03 comes first.
      chars = string_constant_type(len);
      if (chars)
        type = nullptr;
      else if (len < 255)
        block.push_back(static_cast<uint8_t>(len));
      else
        put_le(static_cast<uint64_t>(len), 8);
      // Copies no more than the bytes that are there, even if the recorded length is larger.
      block.insert(block.end(), raw.begin(), raw.begin() + std::min<int64_t>(len, raw.size()));
      break;
    }
    case constreal: {
      // A real constant without a float type counts as a kind without a form.
      auto* fd = dyn_cast_or_null<tfloatdef>(type);
      switch (fd ? fd->floattype : s128real) {
        case s32real: {
          // The stored value is a double and is rounded to single precision, so that its bits fit
          // the 4-byte type.
          const float f = static_cast<float>(real);
          uint32_t u;
          std::memcpy(&u, &f, 4);
          put_le(u, 4);
          break;
        }
        case s64comp:
        case s64currency: put_le(static_cast<uint64_t>(static_cast<int64_t>(real)), 8); break;
        case s64real:
        case s80real:
        case sc80real:
          // Where the extended kinds are only 8 bytes wide, the double's bits can be used as they
          // are.
          if (fd->size() == 8 || fd->floattype == s64real) {
            uint64_t u;
            std::memcpy(&u, &real, 8);
            put_le(u, 8);
          } else {
            // The 80-bit format: sign and 15-bit exponent, then a 64-bit
            // mantissa with its integer bit; padded to the type's size.
            uint64_t u;
            std::memcpy(&u, &real, 8);
            const uint16_t sign = static_cast<uint16_t>((u >> 63) << 15);
            const int e = static_cast<int>((u >> 52) & 0x7ff);
            const uint64_t frac = u & ((uint64_t(1) << 52) - 1);
            // Zero keeps both parts at 0 and passes through neither branch below; its sign is
            // still written.
            uint64_t mant = 0;
            uint16_t exp = 0;
            if (e == 0x7ff) {
              exp = 0x7fff;
              // Infinity and NaN have the largest exponent in both formats. The 52 fraction bits
              // move up by 11, so they sit directly below the integer bit 63.
              mant = (uint64_t(1) << 63) | (frac << 11);
            } else if (e != 0 || frac != 0) {
              int ee = e;
              uint64_t m = frac;
              if (e == 0) {  // subnormal: normalise
                ee = 1;
                // Shifts until the leading one reaches bit 52, lowering the exponent each time.
                // The smallest subnormal, fraction 1, takes 52 shifts and ends with ee = -51,
                // which the new bias turns into 15309. The 80-bit format can hold it as a normal
                // number.
                while (!(m & (uint64_t(1) << 52))) {
                  m <<= 1;
                  --ee;
                }
                m &= (uint64_t(1) << 52) - 1;
              }
              // Exchanges the bias of 1023 for 16383: 1.0 has e = 1023 and becomes the exponent
              // 0x3fff with the mantissa 0x8000000000000000.
              exp = static_cast<uint16_t>(ee - 1023 + 16383);
              mant = (uint64_t(1) << 63) | (m << 11);
            }
            put_le(mant, 8);
            // Sign and exponent share the top two bytes, which makes 10 bytes before padding.
            put_le(sign | exp, 2);
            while (static_cast<int64_t>(block.size()) < fd->size()) block.push_back(0);
          }
          break;
        default: internalerror(200601291);
      }
      break;
    }
    case constset:
    case constguid: {
      const int64_t size = type ? type->size() : 0;
      // The type sets the size: missing bytes are filled with zero and surplus ones dropped.
      // Without a type the block stays empty.
      for (int64_t i = 0; i < size; ++i) block.push_back(i < static_cast<int64_t>(raw.size()) ? raw[i] : 0);
      break;
    }
    default: internalerror(200601292);
  }
  // These two are written with an empty value, so a type would promise contents that aren't given.
  if (cs->consttyp == constresourcestring || cs->consttyp == constwstring) type = nullptr;
  append_entry(list, DW_TAG_variable, false);
  append_string(list, DW_AT_name, cs->getrealname());
  if (type) append_ref(list, DW_AT_type, type);
  // string_constant_type's caller cleared type when it got a label, so an entry never has both
  // attributes.
  if (chars) append_ref_label(list, DW_AT_type, chars);
  switch (cs->consttyp) {
    case constord:
      // A negative number needs the signed form; as ULEB128, -1 would be read as a huge positive
      // value.
      if (cs->value.valueord.isnegative())
        append_sdata(list, DW_AT_const_value, cs->value.valueord.svalue());
      else
        append_udata(list, DW_AT_const_value, cs->value.valueord.uvalue);
      break;
    case constpointer:
    case constnil:
      attr_form(DW_AT_const_value, DW_FORM_data8);
      list.concat(tai_const::create_64bit_unaligned(cs->consttyp == constnil ? 0 : cs->value.valueordptr));
      break;
    case constresourcestring:
    case constwstring: append_string(list, DW_AT_const_value, ""); break;
    case conststring:
      // DW_FORM_block1 can't hold the length. With its 8-byte length field a string of 300
      // characters is a block of 308 bytes, announced by 0xb4 0x02. Shorter strings go on to the
      // default.
      if (block.size() > 255) {
        // A long string: a block with a ULEB128 length.
        attr_form(DW_AT_const_value, DW_FORM_block);
        list.concat(tai_const::create_uleb128bit(block.size()));
        list.concat(tai_string::create_pchar(std::string(block.begin(), block.end())));
        break;
      }
      [[fallthrough]];
    default: append_block(list, DW_AT_const_value, block); break;
  }
  finish_entry();
}

// Null makes append_const use the compiler's string types, with the length stored in front of the
// characters.
TAsmLabel* TDebugInfoDwarf::string_constant_type(int64_t /*len*/) { return nullptr; }

// The string types are found through the variable, and a constant is in
// no variable: its characters get an array type of their own.
TAsmLabel* TDebugInfoDwarf3::string_constant_type(int64_t len) {
  if (current_settings.debugswitches.contains(ds_dwarf_cpp)) return nullptr;
  TAsmLabel* l = nullptr;
  current_asmdata->getaddrlabel(l);
  TAsmList& types = *reftypes_;  // placed with the types
  // Each constant gets an array type of its own, since the bounds hold its length. An empty string
  // has the bounds 1..0, that is, no elements.
  types.concat(new tai_label(l));
  append_entry(types, DW_TAG_array_type, true);
  append_udata(types, DW_AT_byte_size, static_cast<uint64_t>(len));
  append_ref(types, DW_AT_type, cansichartype);
  finish_entry();
  append_entry(types, DW_TAG_subrange_type, false);
  append_sdata(types, DW_AT_lower_bound, 1);
  append_sdata(types, DW_AT_upper_bound, len);
  finish_entry();
  finish_children(types);
  return l;
}

// Sends a module-level symbol to the method for its kind. Symbols of other kinds, types among
// them, write nothing here; a type appears once something refers to it.
void TDebugInfoDwarf::append_global(TAsmList& list, tsym* sym) {
  if (auto* cs = dyn_cast<tconstsym>(sym)) {
    append_const(list, cs);
    return;
  }
  if (auto* as = dyn_cast<tabsolutevarsym>(sym)) {
    append_absolute(list, as);
    return;
  }
  if (auto* ps = dyn_cast<tpropertysym>(sym)) {
    append_global_property(list, ps);
    return;
  }
  if (auto* vs = dyn_cast<tstaticvarsym>(sym)) append_static(list, vs, vs->getrealname(), vs->vardef, 0);
}

void TDebugInfoDwarf::append_static(TAsmList& list, tstaticvarsym* vs, const std::string& name, tdef* type,
                                    int64_t offset) {
  // Variables marked as external or as imported from a library get no entry, under their own name
  // or through an absolute variable or property placed at them.
  if (!type || vs->varoptions.contains(vo_is_external) || vs->varoptions.contains(vo_is_dll_var)) return;
  if (vs->symoptions.contains(sp_internal) || vs->visibility == vis_hidden) return;
  append_entry(list, DW_TAG_variable, false);
  append_string(list, DW_AT_name, name);
  append_ref(list, DW_AT_type, type);
  attr_form(DW_AT_location, DW_FORM_block1);
  // One byte of opcode and 8 of address. The block is written out by hand because the address is a
  // symbol that is resolved later, while append_block takes finished bytes.
  list.concat(tai_const::create_8bit(9));
  list.concat(tai_const::create_8bit(DW_OP_addr));
  // A thread variable is a record of its index and its value; the
  // record's own value is the one of a program with one thread.
  list.concat(tai_const::create_type_name(aitconst_64bit_unaligned, vs->mangledname(),
                                          offset + (vs->varoptions.contains(vo_is_thread_var) ? 8 : 0)));
  finish_entry();
}

bool TDebugInfoDwarf::resolve_absolute(tabsolutevarsym* as, tsym*& target, int64_t& offset) {
  if (!as->ref || !get_symlist_sym_offset(as->ref.get(), target, offset)) return false;
  // A field alone has no address: a path that starts at one lacks the instance, so it can't be the
  // place of a variable.
  if (isa<tfieldvarsym>(target)) internalerror(2009031402);
  return true;
}

// A variable at an assembler name, at an address, or at a global variable
// (with the offset of the path); one at a variable of a routine is written
// with the routine.
void TDebugInfoDwarf::append_absolute(TAsmList& list, tabsolutevarsym* as) {
  if (!as->vardef || as->symoptions.contains(sp_internal) || as->visibility == vis_hidden) return;
  if (as->abstyp == tovar) {
    tsym* target = nullptr;
    int64_t offset = 0;
    if (!resolve_absolute(as, target, offset)) return;
    // Targets other than a global variable are passed over without an error here;
    // append_local_absolute handles them.
    if (auto* vs = dyn_cast<tstaticvarsym>(target)) append_static(list, vs, as->getrealname(), as->vardef, offset);
    return;
  }
  append_entry(list, DW_TAG_variable, false);
  append_string(list, DW_AT_name, as->getrealname());
  append_flag(list, DW_AT_external, true);
  append_ref(list, DW_AT_type, as->vardef);
  attr_form(DW_AT_location, DW_FORM_block1);
  // Nine bytes again, the opcode and an 8-byte address, given either by name or as a number.
  list.concat(tai_const::create_8bit(9));
  list.concat(tai_const::create_8bit(DW_OP_addr));
  if (as->abstyp == toasm)
    list.concat(tai_const::create_type_name(aitconst_64bit_unaligned, as->asmname, 0));
  else
    list.concat(tai_const::create_64bit_unaligned(static_cast<int64_t>(as->addroffset)));
  finish_entry();
}

// A property of the unit read through a global variable: that variable at
// the offset of the path, under the property's name and type.
void TDebugInfoDwarf::append_global_property(TAsmList& list, tpropertysym* ps) {
  tpropaccesslist* path = nullptr;
  if (!ps->propdef || !ps->getpropaccesslist(palt_read, path) || !path || path->empty()) return;
  if (path->firstsym->sltype == sl_call) return;
  tsym* sym = nullptr;
  int64_t offset = 0;
  if (!get_symlist_sym_offset(path, sym, offset)) return;
  // At unit level there is no instance, so a path starting at a field means that the symbol table
  // is wrong.
  if (isa<tfieldvarsym>(sym)) internalerror(2009031404);
  if (auto* vs = dyn_cast<tstaticvarsym>(sym)) append_static(list, vs, ps->getrealname(), ps->propdef, offset);
}

// --- files and lines

int32_t TDebugInfoDwarf::get_file_index(uint16_t moduleindex, uint16_t fileindex) {
  // Returns the number of a source file in the line table, from 1 on, or 0 when the file isn't
  // known. The key is the module together with the file's number in it, as each module numbers its
  // files for itself.
  auto key = std::make_pair(moduleindex, fileindex);
  auto it = files_.find(key);
  if (it != files_.end()) return it->second;
  tmodule* m = get_module(moduleindex);
  tinputfile* f = m && m->input_files ? m->input_files->get_file(fileindex) : nullptr;
  if (!f) {
    // The failure is remembered too, so later calls return 0 without another search.
    files_.emplace(key, 0);
    return 0;
  }
  // The directory relative to the current one, "." for the current one.
  std::string dir;
  if (!f->path.empty()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute and normalised first, so that different spellings of one directory end up
    // equal: with /work as the current directory, both src/ and ../work/src give "src". If the
    // current directory can't be read, the absolute path is used.
    const fs::path abs = fs::absolute(fs::path(f->path), ec).lexically_normal();
    fs::path rel = ec ? fs::path(f->path) : abs.lexically_relative(fs::current_path(ec));
    if (ec) rel = abs;
    dir = rel.generic_string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (char& c : dir)
      if (c == '\\') c = '/';
  }
  if (dir.empty()) dir = ".";
  auto d = dirindex_.find(dir);
  if (d == dirindex_.end()) {
    // A directory's number is its position in directories_, so the number must be taken before the
    // push.
    d = dirindex_.emplace(dir, static_cast<uint32_t>(directories_.size())).first;
    directories_.push_back(dir);
  }
  // One index per name in its directory.
  for (size_t i = 0; i < filenames_.size(); ++i) {
    // Two modules that use the same include file come with different keys but share one table
    // entry.
    if (filenames_[i].dir == d->second && filenames_[i].name == f->name) {
      files_.emplace(key, static_cast<int32_t>(i + 1));
      return static_cast<int32_t>(i + 1);
    }
  }
  filenames_.push_back({f->name, d->second});
  // filecount_ has to stay equal to the size of filenames_, because the search above returns i + 1
  // as the number of the same entry.
  const int32_t nr = ++filecount_;
  files_.emplace(key, nr);
  return nr;
}

void TDebugInfoDwarf::insertlineinfo(TAsmList& list) {
  tprocinfo* pi = current_procinfo;
  TAsmList& lp = *lineprogram_;
  const bool darwin = is_darwin_family(target_info.system);
  auto op = [&](uint8_t b) { lp.concat(tai_const::create_8bit(b)); };
  auto set_address = [&](TAsmLabel* l) {
    // An extended opcode: 0, then the length 9 for the opcode and its 8-byte address, then 2,
    // which sets the address.
    op(0);
    lp.concat(tai_const::create_uleb128bit(9));
    op(2);
    lp.concat(tai_const::create_type_sym(aitconst_64bit_unaligned, l));
  };
  // The main source file is file 1.
  if (current_module) get_file_index(static_cast<uint16_t>(current_module->creation_number), 1);
  tasmsectiontype section = sec_code;
  int64_t lastline = 0;
  uint32_t lastcolumn = 0;
  uint16_t lastfile = 0, lastmodule = 0;
  int32_t currfile = 1;
  int64_t prevline = 1;
  bool isstmt = true;
  TAsmLabel* prevlabel = nullptr;
  int nolineinfo = 0;
  for (tai* p = first_tai(list); p; p = p->next_tai()) {
    switch (p->kind) {
      case ait_section: section = cast<tai_section>(p)->sectype; continue;
      // No line equals -1, so the next instruction gets a row even if its line hasn't changed.
      case ait_force_line: lastline = -1; continue;
      case ait_function_name:
        lp.concat(new tai_comment("function: " + cast<tai_function_name>(p)->funcname));
        continue;
      case ait_marker: {
        const tasmmarker m = cast<tai_marker>(p)->markertype;
        // Counted rather than flagged, so that regions may be nested.
        if (m == mark_NoLineInfoStart) ++nolineinfo;
        if (m == mark_NoLineInfoEnd) --nolineinfo;
        continue;
      }
      case ait_instruction: break;
      default: continue;
    }
    // Instructions placed in other sections don't belong to this sequence of addresses.
    if (section != sec_code) continue;
    const tfileposinfo fp = cast<tailineinfo>(p)->fileinfo;
    // File index 0 means that the instruction has no source position; the current file is then
    // kept.
    if (fp.fileindex != 0 && (fp.fileindex != lastfile || fp.moduleindex != lastmodule)) {
      tmodule* m = get_module(fp.moduleindex);
      tinputfile* f = m && m->input_files ? m->input_files->get_file(fp.fileindex) : nullptr;
      if (f) {
        const int32_t index = get_file_index(fp.moduleindex, fp.fileindex);
        if (index != currfile && index > 0) {
          const std::string& dir = directories_[filenames_[index - 1].dir];
          // New items go in front of p, so the loop, which moves on from p, doesn't visit them.
          list.insertbefore(new tai_comment("path: " + dir), p);
          list.insertbefore(new tai_comment("file: " + f->name), p);
          list.insertbefore(new tai_comment("indx: " + std::to_string(index)), p);
          lp.concat(new tai_comment("path: " + dir));
          lp.concat(new tai_comment("file: " + f->name));
          op(DW_LNS_set_file);
          lp.concat(tai_const::create_uleb128bit(static_cast<uint64_t>(index)));
          currfile = index;
        }
        // After a change of file a row is needed even if the line number happens to be the same.
        lastline = -1;
      }
    }
    const int64_t line = nolineinfo > 0 ? 0 : fp.line;
    if (line != lastline && (line != 0 || nolineinfo > 0)) {
      TAsmLabel* l = nullptr;
      current_asmdata->getlabel(l, alt_dbgline);
      list.insertbefore(new tai_label(l), p);
      lp.concat(new tai_comment("[" + std::to_string(line) + ":" + std::to_string(fp.column) + "]"));
      // The first row needs a full address. Later ones advance by the distance between two labels,
      // which is in bytes because the header's minimum instruction length is 1. On Darwin every
      // row states its full address.
      if (!prevlabel || darwin) {
        set_address(l);
      } else {
        op(DW_LNS_advance_pc);
        lp.concat(tai_const::create_rel_sym(aitconst_uleb128bit, prevlabel, l));
      }
      prevlabel = l;
      // The column of the last row (not of the last instruction), so that
      // every row carries its own column.
      if (fp.column != lastcolumn) {
        op(DW_LNS_set_column);
        lp.concat(tai_const::create_uleb128bit(fp.column));
        lastcolumn = fp.column;
      }
      if ((line == 0 && isstmt) || (line > 0 && !isstmt)) {
        op(DW_LNS_negate_stmt);
        isstmt = !isstmt;
      }
      const int64_t delta = line - prevline;
      if (delta >= 1 && delta <= 243) {
        op(static_cast<uint8_t>(delta + 12));
      } else {
        // Steps backwards and large steps forward take the long way. With no change of line, the
        // copy alone emits the row.
        if (delta != 0) {
          op(DW_LNS_advance_line);
          lp.concat(tai_const::create_sleb128bit(delta));
        }
        op(DW_LNS_copy);
      }
      prevline = line;
    }
    lastline = fp.line;
    lastfile = fp.fileindex;
    lastmodule = fp.moduleindex;
  }
  if (list.last()) {
    TAsmLabel* l = nullptr;
    current_asmdata->getlabel(l, alt_dbgline);
    list.concat(new tai_label(l));
    // The end of a sequence has to carry the address just past the routine's last byte.
    set_address(l);
  }
  // Extended opcode 1, without operands, closes the sequence and resets the reader's state for the
  // next routine.
  op(0);
  lp.concat(tai_const::create_uleb128bit(1));
  op(1);  // DW_LNE_end_sequence
  lp.concat(new tai_comment("###################"));
  // Tells write_line_program that a sequence exists, so that it doesn't add the substitute one.
  lineinfowritten_ = true;
  // Code without a routine behind it gets its rows but no entry.
  if (!pi || !pi->procdef) return;
  tprocdef* pd = pi->procdef;
  // The routine's entry, its parameters and its locals.
  TAsmLabel* endlab = nullptr;
  current_asmdata->getaddrlabel(endlab);
  list.concat(new tai_label(endlab));
  // The parameters and locals first: the routine's entry says whether it
  // has children.
  auto rec = std::make_unique<troutineentry>();
  rec->pd = pd;
  // Nested routines are written at the outer level: gdb reads the
  // variables of the enclosing routine in the nested routine's own frame
  // (static link or not), so they are better left unnamed there.
  rec->parent = nullptr;
  TAsmList& kids = rec->kids;
  if (TSymtable* st = pd->param_table.get()) {
    for (tsym* s : items<tsym>(st->symbols)) {
      auto* p = dyn_cast<tparavarsym>(s);
      if (!p) continue;
      // Of the hidden parameters only self is shown; the link to the enclosing routine's frame is
      // left out first.
      if (p->varoptions.contains(vo_is_parentfp)) continue;
      if (p->varoptions.contains(vo_is_hidden_para) && !p->varoptions.contains(vo_is_self)) continue;
      // Decides whether the slot holds the value or its address; append_var turns the latter into
      // a reference type.
      const bool byref = !p->varoptions.contains(vo_is_self) &&
                         paramanager->push_addr_param(p->varspez, p->vardef, pd->calling_convention);
      append_var(kids, DW_TAG_formal_parameter, p, byref);
    }
  }
  if (TSymtable* st = pd->local_table) {
    for (tsym* s : items<tsym>(st->symbols)) {
      if (auto* as = dyn_cast<tabsolutevarsym>(s)) {
        if (!as->symoptions.contains(sp_internal) && as->visibility != vis_hidden)
          append_local_absolute(kids, as, pd);
        continue;
      }
      auto* v = dyn_cast<tlocalvarsym>(s);
      if (!v || v->symoptions.contains(sp_internal)) continue;
      if (v->varoptions.contains(vo_is_funcret)) continue;  // "Result" describes it
      append_var(kids, DW_TAG_variable, v, false);
    }
  }
  // The routine's own entry, with children and without: which one is
  // written is known when the routines nested in it are known too, at the
  // end of the module.
  std::string name = pd->procsym ? pd->procsym->getrealname() : std::string();
  // The program's main block is named "main", the name by which a debugger looks for the start of
  // a program.
  if (pd->routine_kind == potype_program_init) name = "main";
  // With the switch, a method Bar of TFoo is named TFoo__Bar, which tells it apart from a Bar
  // elsewhere.
  if (current_settings.debugswitches.contains(ds_dwarf_method_class_prefix) && pd->struct_ &&
      !def_name(pd->struct_).empty())
    name = def_name(pd->struct_) + "__" + name;
  if (name.empty()) name = pd->mangledname();
  int32_t file = 0;
  if (pd->fileinfo.line > 0) file = get_file_index(pd->fileinfo.moduleindex, pd->fileinfo.fileindex);
  for (bool haschildren : {true, false}) {
    TAsmList& r = haschildren ? rec->withkids : rec->without;
  append_entry(r, DW_TAG_subprogram, haschildren);
  append_string(r, DW_AT_name, name);
  if (file > 0) {
    append_udata(r, DW_AT_decl_file, static_cast<uint64_t>(file));
    append_udata(r, DW_AT_decl_line, static_cast<uint64_t>(pd->fileinfo.line));
  }
  append_addr(r, DW_AT_low_pc, pd->mangledname());
  // Written as an address, so it is the first byte past the routine, not its length.
  append_addr_label(r, DW_AT_high_pc, endlab);
  // The frame base is the call frame's CFA, 16 above the frame record.
  append_block(r, DW_AT_frame_base, {DW_OP_call_frame_cfa});
  if (pd->result_def && !is_void(pd->result_def)) append_ref(r, DW_AT_type, pd->result_def);
  finish_entry();
  }
  // The index is taken before the push, so it is the position the entry is about to get.
  routine_index_[pd] = routine_entries_.size();
  routine_entries_.push_back(std::move(rec));
}

void TDebugInfoDwarf::write_routine_entry(TAsmList& info, size_t index) {
  check_stack();
  troutineentry& e = *routine_entries_[index];
  // Nested routines are children as well, so the choice between the two prepared entries has to
  // wait until they have been handed out in insertmoduleinfo.
  const bool haschildren = !e.kids.empty() || !e.nested.empty();
  info.concatlist(haschildren ? e.withkids : e.without);
  info.concatlist(e.kids);
  for (size_t i : e.nested) write_routine_entry(info, i);
  if (haschildren) finish_children(info);
}

namespace {
// The offset of a label that starts its section.  Mach-O objects lay
// their sections out one after the other, so the label's address is no
// offset there: Darwin writes the difference from the section's start.
// In a PE image the debug sections have addresses of their own: Windows
// writes a section-relative reference.
tai_const* section_start_offset(TAsmLabel* start) {
  if (target_info.flags.contains(tf_dwarf_relative_addresses))
    return tai_const::create_rel_sym(aitconst_darwin_dwarf_delta32, start, start);
  if (is_windows_system(target_info.system)) return tai_const::create_type_sym(aitconst_secrel32_symbol, start);
  return tai_const::create_type_sym(aitconst_32bit_unaligned, start);
}
}  // namespace

void TDebugInfoDwarf::insertmoduleinfo() {
  if (!current_asmdata) return;
  TAsmList& info = dwlist(al_dwarf_info);
  TAsmList& abbrev = dwlist(al_dwarf_abbrev);
  TAsmList& line = dwlist(al_dwarf_line);
  TAsmList body;
  // The globals of the module.
  for (TSymtable* st : {current_module->interface_table.get(), current_module->implementation_table.get()}) {
    if (!st) continue;
    // The globals go to a list of their own first, because whether there are any helps to decide
    // if the module gets a unit at all.
    for (tsym* s : items<tsym>(st->symbols)) append_global(body, s);
  }
  // With neither routines nor globals no section is written, the line table included.
  if (routine_entries_.empty() && body.empty()) return;
  TAsmLabel* abbrevstart = nullptr;
  TAsmLabel* linestart = nullptr;
  TAsmLabel* infoend = nullptr;
  TAsmLabel* lengthstart = nullptr;
  current_asmdata->getaddrlabel(abbrevstart);
  current_asmdata->getaddrlabel(linestart);
  current_asmdata->getaddrlabel(infoend);
  current_asmdata->getaddrlabel(lengthstart);
  TAsmList head;
  new_section(head, sec_debug_info, "", 1);
  // The label stands before the length field, since references within a unit count from the first
  // byte of its header.
  head.concat(new tai_label(cu_label()));
  // The unit's length doesn't include the length field itself, so it is measured from the label
  // placed after it.
  head.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, lengthstart, infoend));
  head.concat(new tai_label(lengthstart));
  head.concat(tai_const::create_16bit_unaligned(dwarf_version()));
  head.concat(section_start_offset(abbrevstart));
  // The size of an address in bytes, which the DW_FORM_addr values written here rely on.
  head.concat(tai_const::create_8bit(8));
  // The unit is begun with children without exception, as the test above has made sure there are
  // some; the terminator near the end belongs to it.
  append_entry(head, DW_TAG_compile_unit, true);
  append_string(head, DW_AT_name, current_module->main_source_file);
  append_string(head, DW_AT_producer, "ZRK Pascal compiler");
  append_data1(head, DW_AT_language, DW_LANG_Pascal83);
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  append_string(head, DW_AT_comp_dir, cwd);
  // The form for an offset into another section exists from version 4 on; before it a plain 4-byte
  // number is used.
  attr_form(DW_AT_stmt_list, dwarf_version() >= 4 ? DW_FORM_sec_offset : DW_FORM_data4);
  head.concat(section_start_offset(linestart));
  attr_form(DW_AT_low_pc, DW_FORM_addr);
  head.concat(tai_const::create_64bit_unaligned(0));
  finish_entry();
  // The abbreviations start before the first one written.
  TAsmList abbrevhead;
  new_section(abbrevhead, sec_debug_abbrev, "", 1);
  abbrevhead.concat(new tai_label(abbrevstart));
  // finish_entry has been adding declarations to this list since the first routine, so the
  // section's start and its label have to be put in front of what is already there.
  abbrev.insertlist(abbrevhead);
  info.concatlist(head);
  // The routines, each nested one inside the routine it is nested in.
  std::vector<size_t> roots;
  for (size_t i = 0; i < routine_entries_.size(); ++i) {
    troutineentry& e = *routine_entries_[i];
    // A routine without a parent, or whose parent has no stored entry, becomes a root, so it is
    // written all the same.
    auto it = e.parent ? routine_index_.find(e.parent) : routine_index_.end();
    if (it != routine_index_.end())
      routine_entries_[it->second]->nested.push_back(i);
    else
      roots.push_back(i);
  }
  for (size_t i : roots) write_routine_entry(info, i);
  routine_entries_.clear();
  routine_index_.clear();
  info.concatlist(body);
  // Every definition referred to, and those they refer to.
  write_pending(info);
  // The reference types and the array types of string constants that were set aside while
  // variables and constants were described. They become children of the unit here, outside the
  // routines.
  info.concatlist(*reftypes_);
  write_pending(info);
  finish_children(info);
  info.concat(new tai_label(infoend));
  // An abbreviation number of 0 ends the table.
  abbrev.concat(tai_const::create_8bit(0));
  write_line_program(line, linestart);
}

void TDebugInfoDwarf::write_line_program(TAsmList& line, TAsmLabel* linestart) {
  TAsmList& lp = *lineprogram_;
  if (lineinfowritten_) {
    lineinfowritten_ = false;
  } else {
    // No routine gave rows: a sequence of the main file alone.
    const int32_t mainfile =
        current_module ? get_file_index(static_cast<uint16_t>(current_module->creation_number), 1) : 0;
    // The sequence has to name a file that the table holds, and 0 is no entry of it.
    if (mainfile == 0) internalerror(2006020211);
    lp.concat(tai_const::create_8bit(DW_LNS_set_file));
    lp.concat(tai_const::create_uleb128bit(static_cast<uint64_t>(mainfile)));
    // The sequence sets the address 0 and ends at once, so it emits no row for any code.
    lp.concat(tai_const::create_8bit(0));
    lp.concat(tai_const::create_uleb128bit(9));
    lp.concat(tai_const::create_8bit(2));  // DW_LNE_set_address
    lp.concat(tai_const::create_64bit_unaligned(0));
    lp.concat(tai_const::create_8bit(0));
    lp.concat(tai_const::create_uleb128bit(1));
    lp.concat(tai_const::create_8bit(1));  // DW_LNE_end_sequence
    lp.concat(new tai_comment("###################"));
  }
  TAsmLabel* lengthstart = nullptr;
  TAsmLabel* headerstart = nullptr;
  TAsmLabel* headerend = nullptr;
  TAsmLabel* lineend = nullptr;
  for (TAsmLabel** l : {&lengthstart, &headerstart, &headerend, &lineend}) current_asmdata->getaddrlabel(*l);
  new_section(line, sec_debug_line, "", 1);
  line.concat(new tai_label(linestart));
  line.concat(new tai_comment("=== header start ==="));
  line.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, lengthstart, lineend));
  line.concat(new tai_label(lengthstart));
  line.concat(tai_const::create_16bit_unaligned(dwarf_version()));
  // The header's length runs from behind this field to the first opcode, so a reader can find the
  // program without knowing every header field.
  line.concat(tai_const::create_rel_sym(aitconst_32bit_unaligned, headerstart, headerend));
  line.concat(new tai_label(headerstart));
  line.concat(tai_const::create_8bit(1));  // minimum_instruction_length
  if (dwarf_version() >= 4) line.concat(tai_const::create_8bit(1));  // maximum_operations_per_instruction
  // Has to agree with the initial value of isstmt in insertlineinfo, otherwise the statement flags
  // would all come out reversed.
  line.concat(tai_const::create_8bit(1));    // default_is_stmt
  // This value, the line range and the opcode base below fix the meaning of the special opcodes.
  // insertlineinfo relies on them with its delta + 12 and the limit of 243, so neither side can
  // change alone.
  line.concat(tai_const::create_8bit(1));    // line_base
  line.concat(tai_const::create_8bit(255));  // line_range
  line.concat(tai_const::create_8bit(13));   // opcode_base
  // The number of operands of each standard opcode, 1 to 12, which is one entry fewer than the
  // opcode base. Readers use it to pass over opcodes they don't know.
  for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) line.concat(tai_const::create_8bit(n));
  line.concat(new tai_comment("include_directories"));
  // Starts at 1 because directory 0 is the compilation directory and is not listed.
  for (size_t i = 1; i < directories_.size(); ++i) line.concat(tai_string::create(directories_[i] + '\0'));
  line.concat(tai_const::create_8bit(0));
  line.concat(new tai_comment("file_names"));
  // The position in this list is the file's number, so the order must be that in which
  // get_file_index handed the numbers out.
  for (const tlinefile& f : filenames_) {
    line.concat(tai_string::create(f.name + '\0'));
    line.concat(tai_const::create_uleb128bit(f.dir));
    // Time of modification and size of the file; 0 means that they are not given.
    line.concat(tai_const::create_uleb128bit(0));
    line.concat(tai_const::create_uleb128bit(0));
  }
  line.concat(tai_const::create_8bit(0));
  line.concat(new tai_comment("=== header end ==="));
  line.concat(new tai_label(headerend));
  // The rows of all routines, gathered since the start of the module, follow the header directly.
  line.concatlist(lp);
  line.concat(new tai_label(lineend));
}

// 0 means that the module gets no DWARF output, either because debug information is switched off
// or because another format is selected.
int dwarf_version_of_module() {
  if (!current_settings.module_switches.contains(ms_debuginfo)) return 0;
  switch (target_dbg.id) {
    case dbg_dwarf2: return 2;
    case dbg_dwarf3: return 3;
    case dbg_dwarf4: return 4;
    default: return 0;
  }
}

void dbgdwarf_initialization() {
  // Has to run before a writer is created, since initdebuginfo fails for a format without a
  // registered class.
  registerdebuginfo({.id = dbg_dwarf2, .idtxt = "DWARF2"}, debuginfoclass<TDebugInfoDwarf2>());
  registerdebuginfo({.id = dbg_dwarf3, .idtxt = "DWARF3"}, debuginfoclass<TDebugInfoDwarf3>());
  registerdebuginfo({.id = dbg_dwarf4, .idtxt = "DWARF4"}, debuginfoclass<TDebugInfoDwarf4>());
  cfidwarf_initialization();
}

}  // namespace zrk
