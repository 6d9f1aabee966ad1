// The DWARF writers (versions 2, 3 and 4).  The line program of
// .debug_line is written here, one sequence per routine, with labels
// placed in the routines' code;
// the compile unit, routine, variable and type entries are written as data
// into .debug_info with their abbreviations in .debug_abbrev.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "asmlist/aasmdata.h"
#include "debuginfo/dbgbase.h"
#include "symbols/symbase.h"

namespace zrk {

class TAsmLabel;
class tabsolutevarsym;
class tabstractnormalvarsym;
class tstaticvarsym;
class tabstractrecorddef;
class tarraydef;
class tconstsym;
class tobjectdef;
class tfieldvarsym;
class tpropaccesslist;
class tpropertysym;

class TDebugInfoDwarf : public TDebugInfo {
 public:
  TDebugInfoDwarf();
  virtual uint16_t dwarf_version() const = 0;

  void insertlineinfo(TAsmList& list) override;
  void insertmoduleinfo() override;

  void beforeappenddef(TAsmList& list, tdef* def) override;
  void appenddef_ord(TAsmList& list, tdef* def) override;
  void appenddef_float(TAsmList& list, tdef* def) override;
  void appenddef_file(TAsmList& list, tdef* def) override;
  void appenddef_enum(TAsmList& list, tdef* def) override;
  void appenddef_array(TAsmList& list, tdef* def) override;
  void appenddef_record(TAsmList& list, tdef* def) override;
  void appenddef_classref(TAsmList& list, tdef* def) override;
  void appenddef_pointer(TAsmList& list, tdef* def) override;
  void appenddef_string(TAsmList& list, tdef* def) override;
  void appenddef_procvar(TAsmList& list, tdef* def) override;
  void appenddef_variant(TAsmList& list, tdef* def) override;
  void appenddef_set(TAsmList& list, tdef* def) override;
  void appenddef_formal(TAsmList& list, tdef* def) override;
  void appenddef_undefined(TAsmList& list, tdef* def) override;

  // The label of a definition's entry; the definition is written later.
  TAsmLabel* def_dwarf_lab(tdef* def);
  // For a class (an implicit pointer): the label of the structure behind
  // the pointer.
  TAsmLabel* def_dwarf_struct_lab(tdef* def);
  // The line program's index of a source file (from 1, in the order of
  // first use), 0 for a file that is not known.
  int32_t get_file_index(uint16_t moduleindex, uint16_t fileindex);

 protected:
  // --- entries: the abbreviation number is filled in by finish_entry
  void append_entry(TAsmList& list, uint32_t tag, bool haschildren);
  void attr_form(uint32_t attribute, uint32_t form);
  void finish_entry();
  void finish_children(TAsmList& list);
  // The entries made for an entry's children, with their end, when there
  // are any (an entry says whether it has children).
  void append_children(TAsmList& list, TAsmList& kids);
  void append_udata(TAsmList& list, uint32_t attribute, uint64_t v);
  void append_sdata(TAsmList& list, uint32_t attribute, int64_t v);
  void append_data1(TAsmList& list, uint32_t attribute, uint8_t v);
  void append_flag(TAsmList& list, uint32_t attribute, bool v);
  void append_string(TAsmList& list, uint32_t attribute, const std::string& s);
  void append_addr(TAsmList& list, uint32_t attribute, const std::string& symname);
  void append_addr_label(TAsmList& list, uint32_t attribute, TAsmLabel* l);
  void append_ref(TAsmList& list, uint32_t attribute, tdef* def);
  // The type of an array's elements.
  void append_element_ref(TAsmList& list, tdef* def);
  // Whether the type's entry (or one of its fields') is found through the
  // variable's address, which a debugger does not do for array elements.
  virtual bool is_dynamic_type(tdef* def);
  // The label of the type's form for an array's elements: its own entry,
  // or for a dynamic type one of the DWARF 2 form, written by
  // append_static_view.
  TAsmLabel* def_dwarf_static_lab(tdef* def);
  virtual void append_static_view(TAsmList& list, tdef* def);
  // The definitions referred to and not yet written, in both forms.
  void write_pending(TAsmList& list);
  // DW_FORM_block1 of the given bytes.
  void append_block(TAsmList& list, uint32_t attribute, const std::vector<uint8_t>& bytes);
  // A member at a byte offset.
  void append_member_location(TAsmList& list, int64_t offset);
  void append_member(TAsmList& list, const std::string& name, tdef* type, int64_t offset);
  // The members of a record or object: fields, constants and properties.
  void append_fields(TAsmList& list, tabstractrecorddef* def);
  // A field under a name and type at an added byte offset; a bit-packed
  // ordinal field with its bit size and offset.
  void append_field(TAsmList& list, tfieldvarsym* f, const std::string& name, tdef* type, int64_t offset,
                    tvisibility vis);
  // The accessibility of a member of a record (inobject false) or an
  // object type.
  void append_visibility(TAsmList& list, tvisibility vis, bool inobject);
  // A property read through a field path, as a member at the path's offset.
  void append_property(TAsmList& list, tpropertysym* ps);
  // Resolves an access path to its variable and a constant byte offset;
  // false for a path that has none (through a reference, a bit position).
  bool get_symlist_sym_offset(tpropaccesslist* path, tsym*& sym, int64_t& offset);
  void append_subrange(TAsmList& list, tdef* indextype, int64_t low, int64_t high);
  // The distance of an array's elements: in bits for a bit-packed array.
  void append_stride(TAsmList& list, tarraydef* def);
  // The index type of an array's subrange, nil when it has none to name.
  tdef* index_type(tarraydef* def);
  // The inheritance entry of an object type, its parent at offset 0.
  void append_inheritance(TAsmList& list, tobjectdef* def);
  // A reference to a label of an entry written here.
  void append_ref_label(TAsmList& list, uint32_t attribute, TAsmLabel* l);
  // A pointer entry to the entry written next (a dynamic array's or a
  // string's reference to its elements).
  void append_pointer_to_next(TAsmList& list);
  void append_var(TAsmList& list, uint32_t tag, tabstractnormalvarsym* sym, bool byref);
  // A variable of the routine under a name and type, at an offset into it.
  void append_var_as(TAsmList& list, uint32_t tag, tabstractnormalvarsym* sym, bool byref, const std::string& name,
                     tdef* type, int64_t offset);
  // A global variable under a name and type, at an offset into it.
  void append_static(TAsmList& list, tstaticvarsym* vs, const std::string& name, tdef* type, int64_t offset);
  void append_absolute(TAsmList& list, tabsolutevarsym* as);
  // The variable a variable placed at another one is at, and the offset.
  bool resolve_absolute(tabsolutevarsym* as, tsym*& target, int64_t& offset);
  void append_local_absolute(TAsmList& list, tabsolutevarsym* as, tprocdef* pd);
  void append_global_property(TAsmList& list, tpropertysym* ps);
  // A global variable, or a constant with its value (ordinals and doubles).
  void append_global(TAsmList& list, tsym* sym);
  // A constant: a variable with its value.
  void append_const(TAsmList& list, tconstsym* cs);
  // The type of a string constant's characters, written here, when the
  // version's string types cannot describe a value without an address;
  // nil when the constant is a value of the built-in string type.
  virtual TAsmLabel* string_constant_type(int64_t len);
  // Whether the type's entry finds its data through the variable (its
  // data location).
  virtual bool located_through_variable(tdef* def);
  // A base type entry with a name, an encoding and a size.
  void append_base(TAsmList& list, const std::string& name, uint8_t encoding, int64_t size);
  std::string def_name(tdef* def) const;
  // The label of the compile unit's header, which references are relative to.
  TAsmLabel* cu_label();

  std::unique_ptr<TAsmList> reftypes_;  // the reference types of parameters passed by address
  // A routine's entry, made when its code is final, and written at the
  // end of the module inside the entry of the routine it is nested in.
  struct troutineentry {
    const tprocdef* pd = nullptr;
    const tprocdef* parent = nullptr;
    TAsmList withkids, without;  // the entry itself, with and without children
    TAsmList kids;               // its parameters and locals
    std::vector<size_t> nested;  // the routines nested in it
  };
  void write_routine_entry(TAsmList& info, size_t index);
  std::vector<std::unique_ptr<troutineentry>> routine_entries_;
  std::unordered_map<const tprocdef*, size_t> routine_index_;
  std::unordered_map<const tdef*, TAsmLabel*> deflabels_;
  std::unordered_map<const tdef*, TAsmLabel*> structlabels_;
  std::unordered_map<const tdef*, TAsmLabel*> staticlabels_;
  std::vector<tdef*> static_pending_;
  // Writing the DWARF 2 form of a type for array elements: every type it
  // refers to is of that form too.
  bool static_view_ = false;
  std::map<std::vector<uint64_t>, uint32_t> abbrevs_;
  std::vector<uint64_t> shape_;
  tai* placeholder_ = nullptr;
  TAsmLabel* cu_start_ = nullptr;
  // The line program: its directories ("." first), its files by index - 1,
  // and the sequences of the routines so far.
  struct tlinefile {
    std::string name;
    uint32_t dir = 0;
  };
  std::map<std::pair<uint16_t, uint16_t>, int32_t> files_;
  std::vector<std::string> directories_;
  std::unordered_map<std::string, uint32_t> dirindex_;
  std::vector<tlinefile> filenames_;
  int32_t filecount_ = 0;
  std::unique_ptr<TAsmList> lineprogram_;
  bool lineinfowritten_ = false;
  // Closes the line program and writes it with its header.
  void write_line_program(TAsmList& line, TAsmLabel* linestart);
};

// DWARF 2: object types as class types (a class is a pointer to its
// instance's structure).
class TDebugInfoDwarf2 : public TDebugInfoDwarf {
 public:
  uint16_t dwarf_version() const override { return 2; }
  void appenddef_object(TAsmList& list, tdef* def) override;

 protected:
  // The class type of an object's instance: its parent, its table
  // pointer at the root of the hierarchy, its fields; with placelabel at
  // the label of the structure behind a class's pointer.
  void append_object_struct(TAsmList& list, tobjectdef* def, bool placelabel, const std::string& name);
};

// DWARF 3: dynamic arrays and strings as arrays found through the
// variable (their data location), objects and interfaces as structures
// and interface types.
class TDebugInfoDwarf3 : public TDebugInfoDwarf2 {
 public:
  uint16_t dwarf_version() const override { return 3; }
  void appenddef_array(TAsmList& list, tdef* def) override;
  void appenddef_string(TAsmList& list, tdef* def) override;
  void appenddef_object(TAsmList& list, tdef* def) override;

 protected:
  TAsmLabel* string_constant_type(int64_t len) override;
  bool located_through_variable(tdef* def) override;
  bool is_dynamic_type(tdef* def) override;
  void append_static_view(TAsmList& list, tdef* def) override;

 private:
  std::unordered_map<const tdef*, bool> dynamic_types_;
};

class TDebugInfoDwarf4 : public TDebugInfoDwarf3 {
 public:
  uint16_t dwarf_version() const override { return 4; }
};

// The DWARF version of the selected format, 0 when none is written.
int dwarf_version_of_module();

// Unit initialisation: registers DWARF 2, 3 and 4 (formats 3, 4, 5) and
// the call-frame directive writer.
void dbgdwarf_initialization();

}  // namespace zrk
