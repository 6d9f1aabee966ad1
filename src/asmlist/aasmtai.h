// The items of assembler lists.  Each item is one element of the output: a
// section switch, an alignment, a symbol definition, a label, a data value,
// a string, a directive, a comment, an instruction, or a marker that only
// the later phases (register allocator, optimiser, writers) read.  Every
// item class descends from tai, and the item's `kind` tells which class it
// is, so that writers and optimisers can switch on it:
//
//   for (tai* p : items<tai>(list))
//     switch (p->kind) {
//       case ait_label: write_label(cast<tai_label>(*p)); break;
//       ...
//     }
//
// Making items.  A class with a single way of making it has a constructor;
// a class with several has static factories, one per way
// (tai_symbol::create_global, tai_const::create_32bit, ...).  Either gives
// a new item that belongs to the caller until it is put into a list
// (TAsmList::concat, insert, insertbefore, insertafter), which then owns
// it and frees it with the list.  Items only point at symbols and labels,
// which the module's symbol dictionary owns; items that carry a symbol
// count a reference on it where the comments say so.
//
// Copying (getcopy) gives an item of the same class with its own copy of
// everything it owns (strings, operand records) and no neighbours.
//
// Each item class has the kind test classof, for the checked casts of
// core/casts.h (isa<tai_label>(p), cast<taicpu>(p), dyn_cast<tai_const>(p)).
//
// Instructions are the processor-independent tai_cpu_abstract with its
// operand records (toper) and the AArch64 item taicpu (asmlist/aasmcpu.h).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "asmlist/cpubase.h"
#include "codegen/cgbase.h"
#include "core/carena.h"
#include "core/casts.h"
#include "core/globals.h"
#include "core/globtype.h"

namespace zrk {

class tdef;
class tsym;
class Tcompilerqmufile;
class TObjData;
class TObjSection;

// Item kinds.  Kind 0 stands for no item (the end of a stored list); kinds
// 13, 22, 24 and 25 have no class in the registry aiclass.
enum taitype : uint8_t {
  ait_none = 0,
  ait_align,
  ait_section,
  ait_comment,
  ait_string,
  ait_instruction,
  ait_datablock,
  ait_symbol,
  ait_symbol_end,
  ait_directive,
  ait_label,
  ait_const,
  ait_realconst,
  ait_unused13,
  ait_stab,
  ait_force_line,
  ait_function_name,
  ait_symbolpair,
  ait_cutobject,
  ait_regalloc,
  ait_tempalloc,
  ait_marker,
  ait_varloc,
  ait_seh_directive,
  ait_cfi,       // call-frame information (the debug-information writers' items)
  ait_attribute  // processor attributes
};
constexpr int taitype_count = ait_attribute + 1;
using taitypes = tset<taitype, 4>;

// The kinds that count as carrying a source position when a list is walked
// for one (TAsmList::getlasttaifilepos and the writers).
constexpr taitypes SkipLineInfo = {ait_none,       ait_string,   ait_instruction, ait_datablock,
                                   ait_symbol_end, ait_unused13, ait_force_line};

// The kinds whose classes carry a source position (tailineinfo).
constexpr taitypes lineinfo_kinds = {ait_string,    ait_datablock,  ait_symbol_end,
                                     ait_directive, ait_force_line, ait_instruction};

// An empty item of a kind's class, for loading items from compiled-unit
// files.
struct tai_loading {};

class tai : public TLinkedListItem {
 public:
  // A copy of the same class with a copy of what the item owns, no
  // neighbours and no optimiser information.
  tai* getcopy() const override;
  // Reference building after the item was stored, and resolution after it
  // was loaded (compiled-unit files); nothing in the base.
  virtual void buildderefimpl() {}
  virtual void derefimpl() {}
  // The item's record in a compiled-unit file, after its kind (parents'
  // fields first); the loader fills an empty item of the kind's class.
  virtual void qmuwrite(Tcompilerqmufile& /*f*/) const {}
  virtual void qmuload(Tcompilerqmufile& /*f*/) {}

  // The next and previous item of the list.
  tai* next_tai() const { return static_cast<tai*>(next); }
  tai* previous_tai() const { return static_cast<tai*>(previous); }

  // The peephole optimiser's information, which it owns; nil otherwise.
  void* optinfo = nullptr;
  taitype kind;

 protected:
  explicit tai(taitype k) : kind(k) {}
  tai(const tai& other);
};

// The first and the last item of an assembler list (nil when it is empty).
inline tai* first_tai(const TAsmList& list) { return static_cast<tai*>(list.first()); }
inline tai* last_tai(const TAsmList& list) { return static_cast<tai*>(list.last()); }

// An item that carries a source position: the current file position when
// it was made.
class tailineinfo : public tai {
 public:
  // The kinds of the classes below that carry a source position.
  static bool classof(const tai* p) { return lineinfo_kinds.contains(p->kind); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;
  tfileposinfo fileinfo;

 protected:
  // Inline: every instruction starts here.
  explicit tailineinfo(taitype k) : tai(k), fileinfo(current_filepos) {}
  tailineinfo(taitype k, tai_loading) : tai(k) {}
  tailineinfo(const tailineinfo&) = default;
};

// ---------------------------------------------------------------------------
// Sections, comments, strings, uninitialised data and symbols.

class tai_section : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_section; }
  // The contents kind and flags come from the object-file layer
  // (do_sectiontype2progbitsandflags).
  tai_section(tasmsectiontype asectype, std::string_view aname, int32_t aalign, tasmsectionorder aorder);
  explicit tai_section(tai_loading) : tai(ait_section) {}
  tai_section* getcopy() const override { return new tai_section(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  tasmsectiontype sectype = sec_none;
  tasmsectionorder secorder = secorder_begin;
  int32_t secalign = 0;
  std::string name;            // used by the writers together with the kind
  TObjSection* sec = nullptr;  // the internal assembler's section
  TSectionFlags secflags;
  TSectionProgbits secprogbits = SPB_NONE;

 protected:
  tai_section(const tai_section&) = default;
};

class tai_comment : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_comment; }
  explicit tai_comment(std::string text) : tai(ait_comment), str(std::move(text)) {}
  explicit tai_comment(tai_loading) : tai(ait_comment) {}
  tai_comment* getcopy() const override { return new tai_comment(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  std::string str;

 protected:
  tai_comment(const tai_comment&) = default;
};

// A string of characters (any bytes).  Its text is followed by a zero byte
// (str.c_str()) that len does not count.
class tai_string : public tailineinfo {
 public:
  static bool classof(const tai* p) { return p->kind == ait_string; }
  static tai_string* create(std::string_view s);
  // Takes the buffer as it is; len is its size.
  static tai_string* create_pchar(std::string buffer);
  explicit tai_string(tai_loading) : tailineinfo(ait_string, tai_loading{}) {}
  tai_string* getcopy() const override { return new tai_string(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  std::string str;
  int32_t len = 0;

 protected:
  explicit tai_string(std::string s);
  tai_string(const tai_string&) = default;
};

// Uninitialised storage of a symbol.
class tai_datablock : public tailineinfo {
 public:
  static bool classof(const tai* p) { return p->kind == ait_datablock; }
  // A local symbol of that name defined with symtype; a size below 1
  // reserves 8 bytes.
  static tai_datablock* create(std::string_view name, int64_t size, tdef* def, tasmsymtype symtype);
  static tai_datablock* create_global(std::string_view name, int64_t size, tdef* def, tasmsymtype symtype);
  // Module-private when the target has hidden symbols, else as create.
  static tai_datablock* create_hidden(std::string_view name, int64_t size, tdef* def, tasmsymtype symtype);
  explicit tai_datablock(tai_loading) : tailineinfo(ait_datablock, tai_loading{}) {}
  tai_datablock* getcopy() const override { return new tai_datablock(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  bool is_global = false;
  TAsmSymbol* sym = nullptr;
  int64_t size = 0;

 protected:
  tai_datablock(std::string_view name, int64_t asize, tdef* def, tasmsymtype symtype, tasmsymbind binding,
                bool global);
  tai_datablock(const tai_datablock&) = default;
};

// The definition of a symbol at this place.  A symbol item never weakens a
// global symbol.
class tai_symbol : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_symbol; }
  // The symbol must be unbound or local (internal error 2013081601); it
  // becomes local.
  static tai_symbol* create(TAsmSymbol* asym, int32_t siz);
  // The symbol becomes global unless it is global or module-private.
  static tai_symbol* create_global(TAsmSymbol* asym, int32_t siz);
  // Defines name in current_asmdata: local, global, or module-private when
  // the target has hidden symbols (else local).
  static tai_symbol* createname(std::string_view name, tasmsymtype symtype, int32_t siz, tdef* def);
  static tai_symbol* createname_global(std::string_view name, tasmsymtype symtype, int32_t siz, tdef* def);
  static tai_symbol* createname_hidden(std::string_view name, tasmsymtype symtype, int32_t siz, tdef* def);
  // A global symbol with a value instead of a place.
  static tai_symbol* createname_global_value(std::string_view name, tasmsymtype symtype, int32_t siz,
                                             int64_t val, tdef* def);
  explicit tai_symbol(tai_loading) : tai(ait_symbol) {}
  tai_symbol* getcopy() const override { return new tai_symbol(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  TAsmSymbol* sym = nullptr;
  int64_t value = 0;
  int32_t size = 0;
  bool is_global = false;
  bool has_value = false;

 protected:
  tai_symbol(TAsmSymbol* asym, int32_t siz, bool global);
  tai_symbol(const tai_symbol&) = default;
};

// The end of a symbol's code or data.
class tai_symbol_end : public tailineinfo {
 public:
  static bool classof(const tai* p) { return p->kind == ait_symbol_end; }
  static tai_symbol_end* create(TAsmSymbol* asym);
  // The symbol of that name in current_asmdata (internal error 2013080301
  // for an unknown name).
  static tai_symbol_end* createname(std::string_view name);
  explicit tai_symbol_end(tai_loading) : tailineinfo(ait_symbol_end, tai_loading{}) {}
  tai_symbol_end* getcopy() const override { return new tai_symbol_end(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  TAsmSymbol* sym = nullptr;

 protected:
  explicit tai_symbol_end(TAsmSymbol* asym) : tailineinfo(ait_symbol_end), sym(asym) {}
  tai_symbol_end(const tai_symbol_end&) = default;
};

// Directives the writers print from their name and argument.
enum tasmdirective : uint8_t {
  asd_indirect_symbol = 0,
  asd_extern,
  asd_nasm_import,
  asd_toc_entry,
  asd_reference,
  asd_no_dead_strip,
  asd_weak_reference,
  asd_lazy_reference,
  asd_weak_definition,
  asd_jclass,
  asd_jinterface,
  asd_jsuper,
  asd_jfield,
  asd_jlimit,
  asd_jline,
  asd_ent,
  asd_end,
  asd_data_region,
  asd_end_data_region,
  asd_thumb_func,
  asd_code,
  asd_cpu,
  asd_omf_line,
  asd_option
};
constexpr int tasmdirective_count = asd_option + 1;
// The names; the weak reference and the weak definition are both "weak".
extern const std::array<std::string_view, tasmdirective_count> DIRECTIVESTR;

class tai_directive : public tailineinfo {
 public:
  static bool classof(const tai* p) { return p->kind == ait_directive; }
  tai_directive(tasmdirective adirective, std::string aname);
  explicit tai_directive(tai_loading) : tailineinfo(ait_directive, tai_loading{}) {}
  tai_directive* getcopy() const override { return new tai_directive(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  std::string name;  // the argument
  tasmdirective directive = asd_indirect_symbol;

 protected:
  tai_directive(const tai_directive&) = default;
};

// Chooses the current routine's arena for an item made with new (from_arena).
struct tfrom_arena {};
inline constexpr tfrom_arena from_arena{};

// The allocation of an item kind placed both in a routine's code and in
// data lists, which may keep their items to the end of the module: the
// code generator makes the code's items in the routine's arena (new
// (from_arena)), the others come from the heap, where they do not hold
// the arena.  One delete gives either kind back.
struct tarena_or_heap {
  static void* operator new(size_t n) { return TArena::allocate_heap(n); }
  static void* operator new(size_t n, tfrom_arena) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  static void operator delete(void* p, tfrom_arena) noexcept { TArena::release(p); }
};

// A label placed here; making the item marks the label placed.
class tai_label : public tai, public tarena_or_heap {
 public:
  static bool classof(const tai* p) { return p->kind == ait_label; }
  explicit tai_label(TAsmLabel* l);
  explicit tai_label(tai_loading) : tai(ait_label) {}
  tai_label* getcopy() const override { return new tai_label(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;
  // Marks the label of a loaded item placed.
  void derefimpl() override;

  TAsmLabel* labsym = nullptr;

 protected:
  tai_label(const tai_label&) = default;
};

// ---------------------------------------------------------------------------
// Data constants.

// Kinds of data constants; the comments give their size in bytes.  The
// kinds that no comment describes are made and printed by other parts.
enum taiconst_type : uint8_t {
  aitconst_128bit = 0,            // has no size (internal error)
  aitconst_64bit,                 // 8: 64-bit values and pointers
  aitconst_32bit,                 // 4
  aitconst_16bit,                 // 2
  aitconst_8bit,                  // 1
  aitconst_sleb128bit,            // signed LEB128: its encoding
  aitconst_uleb128bit,            // unsigned LEB128: its encoding
  aitconst_rva_symbol,            // image-relative address: 4 on 64-bit Windows, else 8
  aitconst_secrel32_symbol,       // section-relative offset: as the image-relative one
  aitconst_darwin_dwarf_delta64,  // 8: symbol difference through a set label
  aitconst_darwin_dwarf_delta32,  // 4
  aitconst_half16bit,             // 2
  aitconst_gs,                    // 2
  aitconst_16bit_unaligned,       // 2
  aitconst_32bit_unaligned,       // 4
  aitconst_64bit_unaligned,       // 8
  aitconst_kind16,                // 4: forms of other processors
  aitconst_kind17,                // 2
  aitconst_kind18,                // 2
  aitconst_kind19,                // 2
  aitconst_got,                   // 8
  aitconst_gotoff_symbol,         // 4
  aitconst_nothing,               // 4
  aitconst_kind23,                // 4
  aitconst_kind24,                // 4
  aitconst_kind25,                // 4
  aitconst_kind26                 // 4
};
constexpr int taiconst_type_count = aitconst_kind26 + 1;

// A data constant: value, or symbol + value, or (relative) end symbol -
// symbol + value.  A constructor that stores a symbol counts one reference
// on it; so does copying.
class tai_const : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_const; }
  static tai_const* create(taiconst_type ctype, int64_t v);
  static tai_const* create_64bit(int64_t v);
  static tai_const* create_aint(int64_t v) { return create_64bit(v); }
  static tai_const* create_sizeint(int64_t v) { return create_64bit(v); }
  static tai_const* create_32bit(int32_t v);  // sign-extended
  static tai_const* create_16bit(uint16_t v);
  static tai_const* create_8bit(uint8_t v);
  // Size 1 or 2 (internal error 2010030701 for other sizes), v masked to it.
  static tai_const* create_char(int32_t size, uint32_t v);
  static tai_const* create_sleb128bit(int64_t v);
  static tai_const* create_uleb128bit(uint64_t v);
  static tai_const* create_16bit_unaligned(uint16_t v);
  static tai_const* create_32bit_unaligned(int32_t v);
  static tai_const* create_64bit_unaligned(int64_t v);
  static tai_const* create_sizeint_unaligned(int64_t v) { return create_64bit_unaligned(v); }
  static tai_const* create_int_codeptr(int64_t v) { return create_64bit(v); }
  static tai_const* create_int_dataptr(int64_t v) { return create_64bit(v); }
  static tai_const* create_int_dataptr_unaligned(int64_t v) { return create_64bit_unaligned(v); }
  static tai_const* create_nil_codeptr() { return create_64bit(0); }
  static tai_const* create_nil_dataptr() { return create_64bit(0); }
  // The address of sym + ofs (the value holds ofs too).
  static tai_const* create_sym_offset(TAsmSymbol* asym, int64_t ofs);
  static tai_const* create_sym(TAsmSymbol* asym) { return create_sym_offset(asym, 0); }
  static tai_const* create_type_sym(taiconst_type ctype, TAsmSymbol* asym);
  static tai_const* create_rva_sym(TAsmSymbol* asym);
  // endsym - sym (+ ofs); internal error 2026122953 for a nil endsym.
  static tai_const* create_rel_sym(taiconst_type ctype, TAsmSymbol* asym, TAsmSymbol* aendsym);
  static tai_const* create_rel_sym_offset(taiconst_type ctype, TAsmSymbol* asym, TAsmSymbol* aendsym,
                                          int64_t ofs);
  // The symbol of name as current_asmdata references it (refasmsymbol).
  static tai_const* createname(std::string_view name, int64_t ofs) { return createname(name, AT_NONE, ofs); }
  static tai_const* createname(std::string_view name, tasmsymtype symtype, int64_t ofs);
  static tai_const* create_type_name(taiconst_type ctype, std::string_view name, int64_t ofs) {
    return create_type_name(ctype, name, AT_NONE, ofs);
  }
  static tai_const* create_type_name(taiconst_type ctype, std::string_view name, tasmsymtype symtype,
                                     int64_t ofs);
  explicit tai_const(tai_loading) : tai(ait_const) {}
  tai_const* getcopy() const override { return new tai_const(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  // Bytes of the constant (internal error 200603253 for kind 0 and kinds
  // beyond the table).  The LEB128 kinds compute and keep their encoded
  // size on the first call; one that holds a symbol reports 10 and keeps
  // nothing.
  int32_t size();
  // The encoded size of a LEB128 constant (internal error 2019030301 for
  // any other kind).
  void fixsize();

  TAsmSymbol* sym = nullptr;
  TAsmSymbol* endsym = nullptr;
  int64_t symofs = 0;
  int64_t value = 0;
  taiconst_type consttype = aitconst_128bit;
  uint8_t fixed_size = 0;  // encoded size of a LEB128 constant, 0 until computed

 protected:
  tai_const(taiconst_type ctype, int64_t v, TAsmSymbol* asym = nullptr, TAsmSymbol* aendsym = nullptr,
            int64_t ofs = 0);
  tai_const(const tai_const& other);
};

enum tairealconsttype : uint8_t {
  aitrealconst_s32bit = 0,
  aitrealconst_s64bit,
  aitrealconst_s80bit,
  aitrealconst_s128bit,
  aitrealconst_s64comp  // the comp type: a 64-bit integer
};

class tai_realconst : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_realconst; }
  static tai_realconst* create_s32real(float v);
  static tai_realconst* create_s64real(double v);
  // Kept as a double; size is the bytes the writer gives it.
  static tai_realconst* create_s80real(double v, uint8_t size);
  static tai_realconst* create_s128real(double v);
  static tai_realconst* create_s64compreal(int64_t v);
  explicit tai_realconst(tai_loading) : tai(ait_realconst) {}
  tai_realconst* getcopy() const override { return new tai_realconst(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  // 4, 8, 10, 16 or 8 by kind.
  uint16_t datasize() const;

  union tvalue {
    float s32val;
    double s64val;  // also the 80-bit and 128-bit kinds
    int64_t s64compval;
  };
  tairealconsttype realtyp = aitrealconst_s32bit;
  uint8_t savesize = 0;
  tvalue value{};

 protected:
  tai_realconst(tairealconsttype rt, uint8_t size) : tai(ait_realconst), realtyp(rt), savesize(size) {}
  tai_realconst(const tai_realconst&) = default;
};

// ---------------------------------------------------------------------------
// Debug and object-file items.

enum tstabtype : uint8_t {
  stab_stabs = 0,
  stab_stabn,
  stab_stabd,
  stab_stabx,
  stab_bi,
  stab_ei,
  stab_bf,
  stab_ef,
  stab_bs,
  stab_es,
  stab_line,
  stab_function
};
extern const std::array<std::string_view, 12> STABTYPESTR;

// A stabs debug line; nothing in this compiler makes one but the loader.
class tai_stab : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_stab; }
  explicit tai_stab(tai_loading) : tai(ait_stab) {}
  tai_stab* getcopy() const override { return new tai_stab(*this); }

  std::string str;
  tstabtype stabtype = stab_stabs;

 protected:
  tai_stab(const tai_stab&) = default;
};

// Asks the line-information writer for an entry here.
class tai_force_line : public tailineinfo {
 public:
  static bool classof(const tai* p) { return p->kind == ait_force_line; }
  tai_force_line() : tailineinfo(ait_force_line) {}
  explicit tai_force_line(tai_loading) : tailineinfo(ait_force_line, tai_loading{}) {}
  tai_force_line* getcopy() const override { return new tai_force_line(*this); }

 protected:
  tai_force_line(const tai_force_line&) = default;
};

// The routine being emitted.
class tai_function_name : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_function_name; }
  explicit tai_function_name(std::string_view name) : tai(ait_function_name), funcname(name) {}
  explicit tai_function_name(tai_loading) : tai(ait_function_name) {}
  tai_function_name* getcopy() const override { return new tai_function_name(*this); }

  std::string funcname;

 protected:
  tai_function_name(const tai_function_name&) = default;
};

enum tsymbolpairkind : uint8_t { spk_set = 0, spk_set_global, spk_thumb_set, spk_localentry };
// ".set", ".set", ".thumb_set", ".localentry"
extern const std::array<std::string_view, 4> SYMBOLPAIRKINDSTR;

class tai_symbolpair : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_symbolpair; }
  tai_symbolpair(tsymbolpairkind akind, std::string_view asym, std::string_view avalue)
      : tai(ait_symbolpair), pairkind(akind), sym(asym), value(avalue) {}
  explicit tai_symbolpair(tai_loading) : tai(ait_symbolpair) {}
  tai_symbolpair* getcopy() const override { return new tai_symbolpair(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  tsymbolpairkind pairkind = spk_set;
  std::string sym;    // the first name
  std::string value;  // the second name

 protected:
  tai_symbolpair(const tai_symbolpair&) = default;
};

// Where the writers start a new object file (smart linking).
class tai_cutobject : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_cutobject; }
  tai_cutobject() : tai(ait_cutobject) {}
  explicit tai_cutobject(tai_loading) : tai(ait_cutobject) {}
  tai_cutobject* getcopy() const override { return new tai_cutobject(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  uint8_t place = 0;

 protected:
  tai_cutobject(const tai_cutobject&) = default;
};

// ---------------------------------------------------------------------------
// Markers for the register allocator, the stack temporaries and the later
// phases.

enum tregallocaction : uint8_t { ra_alloc = 0, ra_dealloc, ra_sync, ra_resize, ra_markused };
// "allocated", "released", "sync", "resized", "used"
extern const std::array<std::string_view, 5> REGALLOCSTR;

class tai_cpu_abstract;

class tai_regalloc : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_regalloc; }
  // From the current routine's arena (core/carena.h).
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  // instr must be nil or an instruction item (internal errors 200411011
  // and 200411012).
  // Inline: the register allocator makes two for every register.
  static tai_regalloc* alloc(TRegister r, tai* ainstr) {
    if (ainstr && ainstr->kind != ait_instruction) not_an_instruction(200411011);
    return new tai_regalloc(r, ra_alloc, ainstr);
  }
  static tai_regalloc* dealloc(TRegister r, tai* ainstr) {
    if (ainstr && ainstr->kind != ait_instruction) not_an_instruction(200411012);
    return new tai_regalloc(r, ra_dealloc, ainstr);
  }
  // One marker for the registers of a set (bits: the register numbers, at
  // least one): it stands for the run of allocations (releases) of those
  // registers of type rt and sub-register sub, lowest number first, and
  // every reader treats it as that run.  reg names the first of them.
  static tai_regalloc* alloc_set(tregistertype rt, tsubregister sub, uint64_t bits) {
    return new tai_regalloc(rt, sub, bits, ra_alloc);
  }
  static tai_regalloc* dealloc_set(tregistertype rt, tsubregister sub, uint64_t bits) {
    return new tai_regalloc(rt, sub, bits, ra_dealloc);
  }
  static tai_regalloc* sync(TRegister r);
  static tai_regalloc* resize(TRegister r);
  static tai_regalloc* markused(TRegister r);
  explicit tai_regalloc(tai_loading) : tai(ait_regalloc) {}
  tai_regalloc* getcopy() const override { return new tai_regalloc(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  // A marker of a set, standing for more than one register.
  bool is_set() const { return regset != 0; }
  // The registers it stands for, in the order of the run: f(TRegister).
  template <class F>
  void for_each_reg(F&& f) const {
    if (regset == 0) {
      f(reg);
      return;
    }
    for (uint64_t bits = regset; bits != 0; bits &= bits - 1)
      f(setsupreg(reg, static_cast<TSuperRegister>(std::countr_zero(bits))));
  }
  // The register of the run's last marker.
  TRegister last_reg() const {
    return regset == 0 ? reg : setsupreg(reg, static_cast<TSuperRegister>(63 - std::countl_zero(regset)));
  }
  // Whether it stands for a marker of register r (type and number).
  bool names(TRegister r) const {
    if (regset == 0) return getregtype(reg) == getregtype(r) && getsupreg(reg) == getsupreg(r);
    return getregtype(reg) == getregtype(r) && getsupreg(r) < 64 && ((regset >> getsupreg(r)) & 1u);
  }

  TRegister reg = REG_NONE;
  tregallocaction ratype = ra_alloc;
  uint8_t flags = 0;     // stored with the item; the register allocator's
  tai* instr = nullptr;  // the instruction the action belongs to
  // For a marker of a set (alloc_set, dealloc_set): the register numbers,
  // more than one; zero for a marker of one register.
  uint64_t regset = 0;

 protected:
  tai_regalloc(TRegister r, tregallocaction action, tai* ainstr)
      : tai(ait_regalloc), reg(r), ratype(action), instr(ainstr) {}
  // One bit gives the marker of that register alone.
  tai_regalloc(tregistertype rt, tsubregister sub, uint64_t bits, tregallocaction action)
      : tai(ait_regalloc),
        reg(newreg(rt, static_cast<TSuperRegister>(std::countr_zero(bits)), sub)),
        ratype(action),
        regset((bits & (bits - 1)) != 0 ? bits : 0) {}
  tai_regalloc(const tai_regalloc&) = default;

 private:
  // The internal error nr (kept out of line).
  [[noreturn]] static void not_an_instruction(int64_t nr);
};

// "released", "allocated", indexed by the allocation flag.
extern const std::array<std::string_view, 2> TEMPALLOCSTR;

class tai_tempalloc : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_tempalloc; }
  // From the current routine's arena (core/carena.h).
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  static tai_tempalloc* alloc(int32_t pos, int32_t size) { return new tai_tempalloc(true, pos, size); }
  static tai_tempalloc* dealloc(int32_t pos, int32_t size) { return new tai_tempalloc(false, pos, size); }
  explicit tai_tempalloc(tai_loading) : tai(ait_tempalloc) {}
  tai_tempalloc* getcopy() const override { return new tai_tempalloc(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  bool allocation = false;
  int32_t temppos = 0;
  int32_t tempsize = 0;

 protected:
  tai_tempalloc(bool aalloc, int32_t pos, int32_t size)
      : tai(ait_tempalloc), allocation(aalloc), temppos(pos), tempsize(size) {}
  tai_tempalloc(const tai_tempalloc&) = default;
};

enum tasmmarker : uint8_t {
  mark_NoPropInfoStart = 0,  // a stretch that instruction walks skip
  mark_NoPropInfoEnd,
  mark_AsmBlockStart,  // an inline-assembler block, left alone by the optimiser
  mark_AsmBlockEnd,
  mark_NoLineInfoStart,  // no line information (exception-frame bookkeeping)
  mark_NoLineInfoEnd,
  mark_BlockStart,
  mark_Position  // a position kept by its creator (placeholders, spilling)
};

class tai_marker : public tai, public tarena_or_heap {
 public:
  static bool classof(const tai* p) { return p->kind == ait_marker; }
  explicit tai_marker(tasmmarker akind) : tai(ait_marker), markertype(akind) {}
  explicit tai_marker(tai_loading) : tai(ait_marker) {}
  tai_marker* getcopy() const override { return new tai_marker(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  tasmmarker markertype = mark_NoPropInfoStart;

 protected:
  tai_marker(const tai_marker&) = default;
};

// Where a variable lives from here on (registers or a register pair).
class tai_varloc : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_varloc; }
  static tai_varloc* create(tsym* asym, TRegister r) { return new tai_varloc(asym, r, REG_NONE); }
  static tai_varloc* create128(tsym* asym, TRegister rlo, TRegister rhi) {
    return new tai_varloc(asym, rlo, rhi);
  }
  tai_varloc* getcopy() const override { return new tai_varloc(*this); }

  TRegister newlocation = REG_NONE;
  TRegister newlocationhi = REG_NONE;
  tsym* varsym = nullptr;

 protected:
  tai_varloc(tsym* asym, TRegister rlo, TRegister rhi)
      : tai(ait_varloc), newlocation(rlo), newlocationhi(rhi), varsym(asym) {}
  tai_varloc(const tai_varloc&) = default;
};

// ---------------------------------------------------------------------------
// Instructions: opcode, condition and up to six operands in records of
// their own.

enum toptype : uint8_t {
  top_none = 0,
  top_reg = 1,
  top_ref = 2,
  top_const = 3,
  // 4 is made by no load: a symbol is loaded as a reference.
  top_local = 5,
  top_regset = 6,
  top_conditioncode = 7,
  top_shifterop = 8,
  top_realconst = 9,
  top_indexedreg = 10
};

// How an instruction uses an operand, for spilling.
enum topertype : uint8_t { operand_read = 0, operand_write, operand_readwrite };

// A local-variable operand: the variable plus an offset, an optional index
// register with scale, and whether its address is taken.
struct tlocaloperand {
  tsym* localsym = nullptr;
  int32_t localsymofs = 0;
  TRegister localindexreg = REG_NONE;
  uint8_t localscale = 0;
  bool localgetoffset = false;
  bool localforceref = false;
  // The reference record of localsym in a compiled unit (tderef.dataidx).
  int32_t localsymref = -1;
  bool operator==(const tlocaloperand&) const = default;
};

struct tregsetoperand {
  TRegister firstreg;
  uint8_t count;
  uint8_t elementsize;  // 0, or 1 + the lane of a list of single lanes ({v0.s, v1.s}[1])
};

struct tindexedregoperand {
  TRegister reg;
  uint8_t index;  // lane
};

// One operand.  The reference, local-variable and shifter values are kept
// in storage of their own, which the record owns; the others are in the
// record.  `typ` tells which member of the value is in use.  The storage is
// a block of the arena, or (in_slot) the storage slot of the instruction
// that holds the record, which goes with the instruction.
struct toper {
  toper() : val(0) {}
  ~toper() {
    if (has_storage()) release_storage();
  }
  toper(const toper&) = delete;
  toper& operator=(const toper&) = delete;

  // Releases the value's own storage; typ becomes top_none.
  void clear();
  // Whether the value is kept in storage of its own.
  bool has_storage() const { return (storage_kinds >> typ) & 1u; }
  static constexpr uint32_t storage_kinds = (1u << top_ref) | (1u << top_local) | (1u << top_shifterop);
  // Frees the own storage and leaves the fields as they are (clear and the
  // destructor).  Inline: every instruction destroyed passes here.
  void release_storage() {
    if (in_slot) return;
    switch (typ) {
      case top_ref: TArena::destroy(ref); break;
      case top_local: TArena::destroy(localoper); break;
      case top_shifterop: TArena::destroy(shifterop); break;
      default: break;
    }
  }

  int32_t ot = 0;  // operand class word; not read on AArch64
  toptype typ = top_none;
  bool in_slot = false;  // the own storage is the instruction's slot
  union {
    TRegister reg;
    treference* ref;
    int64_t val;
    tlocaloperand* localoper;
    tregsetoperand regset;
    tasmcond cc;
    tshifterop* shifterop;
    double val_real;
    tindexedregoperand indexedreg;
  };

 private:
  friend class tai_cpu_abstract;
  // A copy of other with storage of its own in the arena (the instruction
  // notes that its records hold arena blocks).
  void assign(const toper& other);
};

constexpr int max_operands = 6;

// The handle on one operand record of an instruction: empty for a record
// that allocate_oper has not made yet.
class toperslot {
 public:
  explicit toperslot(toper* p) : p_(p) {}
  toper* get() const { return p_; }
  toper* operator->() const { return p_; }
  toper& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  toper* p_;
};

// The operand records of an instruction, kept in the instruction itself
// (one allocation per instruction, not one per operand); oper[i] hands out
// record i once it is made.
class toperrecords {
 public:
  // Only the records made are constructed and destroyed: most instructions
  // use two or three of the six.
  toperrecords() {}
  ~toperrecords() {
    const uint8_t m = made_;
    for (uint8_t i = 0; i < m; ++i) store_[i].~toper();
  }
  toperrecords(const toperrecords&) = delete;
  toperrecords& operator=(const toperrecords&) = delete;
  toperslot operator[](size_t i) const { return toperslot(i < made_ ? &store_[i] : nullptr); }

 private:
  friend class tai_cpu_abstract;
  // Makes zero-filled records until n exist.  The count is kept in a local:
  // a byte member may alias the records, so counting in it would reload it
  // after every record made.
  void make(uint8_t n) {
    uint8_t m = made_;
    for (; m < n; ++m) new (&store_[m]) toper();
    made_ = m;
  }
  union {
    mutable toper store_[max_operands];
  };
  uint8_t made_ = 0;
};

// Told of every register that enters an instruction while the register
// allocators exist (the low-level code generator installs it); empty
// otherwise.  A plain function and the object it works for, so that the
// call per operand is one indirect call.
class tregisterhook {
 public:
  using tfunction = void (*)(void* context, tai_cpu_abstract* instr, TRegister reg);
  tregisterhook() = default;
  tregisterhook(std::nullptr_t) {}
  tregisterhook(tfunction f, void* context) : function_(f), context_(context) {}
  explicit operator bool() const { return function_ != nullptr; }
  void operator()(tai_cpu_abstract* instr, TRegister reg) const { function_(context_, instr, reg); }

 private:
  tfunction function_ = nullptr;
  void* context_ = nullptr;
};

class tai_cpu_abstract : public tailineinfo {
 public:
  static bool classof(const tai* p) { return p->kind == ait_instruction; }
  // From the current routine's arena (core/carena.h).
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  // Each record frees its own storage; with none in the arena (the usual
  // case: at most one in the slot) the records need no walk.  Inline: one
  // per instruction destroyed.
  ~tai_cpu_abstract() override {
    if (!arena_storage_) oper.made_ = 0;
  }
  tai_cpu_abstract* getcopy() const override { return new tai_cpu_abstract(*this); }

  // Allocates zero-filled operand records until n exist.
  void allocate_oper(int n) {
    if (opercnt < n) opercnt = static_cast<uint8_t>(n);
    oper.make(opercnt);
  }
  // Operand loads: the operand index's record is allocated first; a change
  // of kind clears the old value.  loadreg, loadref and loadoper report the
  // registers they bring in to add_reg_instruction_hook.
  void loadconst(int opidx, int64_t l);
  void loadreg(int opidx, TRegister r);
  // Copies the reference and counts a reference on its symbol and relative
  // symbol.  With position-independent code, a reference with a symbol, no
  // relative symbol and no address kind is internal error 200502052.
  void loadref(int opidx, const treference& r);
  // A reference to s + sofs with the full-address kind.
  void loadsymbol(int opidx, TAsmSymbol* s, int64_t sofs);
  // Internal error 200204251 without a variable.
  void loadlocal(int opidx, tsym* s, int32_t sofs, TRegister indexreg, uint8_t scale, bool getoffset,
                 bool forceref);
  // A copy of o (symbol references are not counted).
  virtual void loadoper(int opidx, const toper& o);
  // The compiled-unit form: position, condition, operand count, each
  // operand through qmuwriteoper, opcode and jump flag.  A loaded
  // instruction has its operand records allocated and filled by
  // qmuloadoper.
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  // One operand in the generic form (kind, class word, then by kind); the
  // AArch64 instruction stores none.
  virtual void qmuwriteoper(Tcompilerqmufile& f, const toper& o) const;
  virtual void qmuloadoper(Tcompilerqmufile& f, toper& o);
  virtual void qmubuildderefimploper(toper& /*o*/) {}
  virtual void qmuderefoper(toper& /*o*/) {}
  // Releases the operand's own storage; its kind becomes top_none.
  virtual void clearop(int opidx);
  tai_cpu_abstract* setcondition(tasmcond c) {
    condition = c;
    return this;
  }

  // Queries of the processor layer; the base has none of them: internal
  // errors 2004040901 and 2004040902.
  virtual bool is_same_reg_move(tregistertype regtype) const;
  virtual topertype spilling_get_operation_type(int opidx) const;
  virtual topertype spilling_get_operation_type_ref(int opidx, TRegister reg) const;
  // The internal assembler's passes; nothing here.
  virtual int32_t pass1(TObjData* objdata);
  virtual void pass2(TObjData* objdata);
  virtual void resetpass1() {}
  virtual void resetpass2() {}

  tasmcond condition = C_None;
  uint8_t ops = 0;      // operands in use
  uint8_t opercnt = 0;  // allocated operand records
  toperrecords oper;
  tasmop opcode = A_NONE;
  bool is_jmp = false;  // a jump: set on the branches the code generator makes

 protected:
  explicit tai_cpu_abstract(tasmop op) : tailineinfo(ait_instruction), opcode(op) {}
  explicit tai_cpu_abstract(tai_loading) : tailineinfo(ait_instruction, tai_loading{}) {}
  // Copies every operand in use into records of its own.
  tai_cpu_abstract(const tai_cpu_abstract& other);

  // Makes the operand's record exist and hold kind k, reusing its storage
  // when it already holds k.  A record that held another kind is cleared
  // first (clearop).
  toper& prepare_oper(int opidx, toptype k) {
    allocate_oper(opidx + 1);
    toper& o = oper.store_[static_cast<size_t>(opidx)];
    if (o.typ != k) {
      if (o.typ != top_none) clearop(opidx);
      if (k == top_ref || k == top_local || k == top_shifterop) make_storage(o, k);
      o.typ = k;
    }
    return o;
  }
  // The own storage of a kind that has one.
  void make_storage(toper& o, toptype k);
  // Storage for o's value of type T made from args: the instruction's slot
  // while no operand has taken it, else a block of the arena.  The slot is
  // not given back when its operand changes kind (rare): later operands
  // then take arena blocks.
  template <class T, class... A>
  T* take_storage(toper& o, A&&... args) {
    if (!slot_taken_) {
      slot_taken_ = true;
      o.in_slot = true;
      return new (static_cast<void*>(&slot_)) T(static_cast<A&&>(args)...);
    }
    arena_storage_ = true;
    return TArena::make<T>(static_cast<A&&>(args)...);
  }
  static void call_hook(tai_cpu_abstract* instr, TRegister reg);

  // The pattern constructors' loads.  fresh_opers makes the n operand
  // records in use, empty; the fills then set a record that holds nothing
  // yet, so there is no old value to clear, and report registers and count
  // symbols as the public loads do.
  void fresh_opers(uint8_t n) {
    ops = n;
    opercnt = n;
    oper.make(n);
  }
  toper& fresh(int opidx, toptype k) {
    toper& o = oper.store_[static_cast<size_t>(opidx)];
    o.typ = k;
    return o;
  }
  void fill_reg(int opidx, TRegister r) {
    fresh(opidx, top_reg).reg = r;
    call_hook(this, r);
  }
  void fill_const(int opidx, int64_t l) { fresh(opidx, top_const).val = l; }
  void fill_ref(int opidx, const treference& r) {
    toper& o = oper.store_[static_cast<size_t>(opidx)];
    o.ref = take_storage<treference>(o, r);
    o.typ = top_ref;
    note_ref(r);
  }
  void fill_symbol(int opidx, TAsmSymbol* s, int64_t sofs);
  // What a reference load checks, reports and counts after the copy.
  void note_ref(const treference& r);

 private:
  // The own storage of the first operand that needs one: most instructions
  // have at most one, which so costs no block (and no release) of its own.
  union tstorageslot {
    tstorageslot() {}
    treference ref;
    tlocaloperand local;
    tshifterop shifter;
  };
  static_assert(std::is_trivially_destructible_v<treference> && std::is_trivially_destructible_v<tlocaloperand> &&
                std::is_trivially_destructible_v<tshifterop>);
  bool slot_taken_ = false;
  // Set once an operand may hold a block of the arena (and never cleared):
  // then the destructor walks the records to release them.
  bool arena_storage_ = false;
  tstorageslot slot_;
};

// The instruction layer that knows symbols and definitions.
class tai_cpu_abstract_sym : public tai_cpu_abstract {
 public:
  tai_cpu_abstract_sym* getcopy() const override { return new tai_cpu_abstract_sym(*this); }
  // The reference of a local-variable operand.
  void qmubuildderefimploper(toper& o) override;
  void qmuderefoper(toper& o) override;

 protected:
  using tai_cpu_abstract::tai_cpu_abstract;
  tai_cpu_abstract_sym(const tai_cpu_abstract_sym&) = default;
};

// ---------------------------------------------------------------------------
// Alignment.

class tai_align_abstract : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_align; }
  // The fields as given; the class references below check the alignment.
  tai_align_abstract(uint8_t alignment, uint8_t maxfill, uint8_t fillbyte, bool usefill);
  explicit tai_align_abstract(tai_loading) : tai(ait_align) {}
  tai_align_abstract* getcopy() const override { return new tai_align_abstract(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;

  // An alignment padded with zero bytes (1 for a value other than 1 to 32).
  static tai_align_abstract* create_zeros(int32_t alignment);
  // The 64-byte buffer with its first 63 bytes set to the fill byte
  // (internal error 200404293 for a fill size above 64).
  uint8_t* calculatefillbuf(std::array<uint8_t, 64>& buf, bool executable) const;

  uint8_t aligntype = 1;  // the alignment, a power of two
  uint8_t maxbytes = 1;   // the most bytes it may insert
  uint8_t fillsize = 0;
  uint8_t fillop = 0;   // the fill byte
  bool use_op = false;  // pad with the fill byte instead of the writer's padding

 protected:
  tai_align_abstract(const tai_align_abstract&) = default;
};

class tai_align : public tai_align_abstract {
 public:
  // Items of both alignment classes have the kind: casts go to
  // tai_align_abstract.
  static bool classof(const tai*) = delete;
  using tai_align_abstract::tai_align_abstract;
  tai_align* getcopy() const override { return new tai_align(*this); }

 protected:
  tai_align(const tai_align&) = default;
};

// A class reference of an alignment class: its three ways of making an item.
//   create(a): alignment a when it is 1, 2, 4, ... 64, else 1
//   create_op(a, fill): alignment a when 1 to 32, else 1, padded with fill
//   create_max(a, max): that alignment, inserting at most max bytes
struct taialignclass {
  tai_align_abstract* (*create)(int32_t alignment);
  tai_align_abstract* (*create_op)(int32_t alignment, uint8_t fillbyte);
  tai_align_abstract* (*create_max)(int32_t alignment, uint8_t maximum);
};
extern const taialignclass tai_align_abstract_class;
extern const taialignclass tai_align_class;

// ---------------------------------------------------------------------------
// Windows structured-exception-handling directives.

enum tasmsehdirective : uint8_t {
  ash_proc = 0,
  ash_endproc,
  ash_endprologue,
  ash_handler,
  ash_handlerdata,
  ash_eh,
  ash_32,
  ash_no32,
  ash_setframe,
  ash_stackalloc,
  ash_pushreg,
  ash_savereg,
  ash_savereg_x,
  ash_saveregp,
  ash_saveregp_x,
  ash_savexmm,
  ash_savefreg,
  ash_savefreg_x,
  ash_savefregp,
  ash_savefregp_x,
  ash_pushframe,
  ash_setfp,
  ash_addfp,
  ash_savefplr,
  ash_savefplr_x,
  ash_nop,
  ash_pushnv,
  ash_savenv
};
constexpr int tasmsehdirective_count = ash_savenv + 1;
extern const std::array<std::string_view, tasmsehdirective_count> SEHDIRECTIVESTR;

enum tsehoperandtype : uint8_t { sd_none = 0, sd_string, sd_reg, sd_offset, sd_regoffset };
// The operand kind each directive implies.
extern const std::array<tsehoperandtype, tasmsehdirective_count> sehdirectiveoperandtype;

class tai_seh_directive : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_seh_directive; }
  explicit tai_seh_directive(tasmsehdirective akind);
  explicit tai_seh_directive(tai_loading) : tai(ait_seh_directive) {}
  tai_seh_directive* getcopy() const override { return new tai_seh_directive(*this); }
  void qmuwrite(Tcompilerqmufile& f) const override;
  void qmuload(Tcompilerqmufile& f) override;
  virtual void generate_code(TObjData* objdata);

  tasmsehdirective sehtype = ash_proc;
  tsehoperandtype optype = sd_none;
  std::string name;  // the name operand
  TRegister reg = REG_NONE;
  uint32_t offset = 0;
  uint8_t flags = 0;  // stored with name operands

 protected:
  tai_seh_directive(const tai_seh_directive&) = default;
};

struct taisehclass {
  tai_seh_directive* (*create)(tasmsehdirective d);
  tai_seh_directive* (*create_name)(tasmsehdirective d, std::string_view name);
  tai_seh_directive* (*create_offset)(tasmsehdirective d, uint32_t offset);
  tai_seh_directive* (*create_reg_offset)(tasmsehdirective d, TRegister reg, uint32_t offset);
};
extern const taisehclass tai_seh_directive_class;

// ---------------------------------------------------------------------------
// Items in compiled-unit files.

// An item as marker 254, its kind and its record; none as 254, 0.
void qmuwriteai(Tcompilerqmufile& f, const tai* item);
// The next item, or none at the end of a list.  A stream that is not at
// an item, a kind out of range or one without a registered class is
// damage (symbols/symtype.h: qmu_damaged).
tai* qmuloadai(Tcompilerqmufile& f);
// A whole list: its items, then the end (the owner builds the items'
// references with buildderefimpl before); the reader appends items until
// the end, and the owner resolves them with derefimpl once the unit's
// references are loaded.
void qmuwriteailist(Tcompilerqmufile& f, const TLinkedList& list);
void qmuloadailist(Tcompilerqmufile& f, TLinkedList& list);

// ---------------------------------------------------------------------------
// List helpers.

// Appends a section item and an alignment item (cai_align) of alignment
// bytes to list and counts the section in the list; returns the section item.
tai_section* new_section(TAsmList& list, tasmsectiontype sectype, std::string_view name, uint8_t alignment,
                         tasmsectionorder secorder = secorder_default);
// Appends an object-file cut when smart linking into separate object files
// is in force.
void maybe_new_object_file(TAsmList& list);

// ---------------------------------------------------------------------------
// Registrations and state.

// The class of each item kind, for loading: makes an empty item of it.
using taiclass = tai* (*)();

// Bound by the start-up rows: registertais (asmlist/aasmcpu.h) fills
// aiclass; the alignment and SEH class references start as the abstract
// classes, and the AArch64 instruction row binds cai_align to tai_align.
// Reset when the rows stop.
struct taiclasses {
  std::array<taiclass, taitype_count> aiclass{};
  const taialignclass* cai_align = &tai_align_abstract_class;
  const taisehclass* cai_seh_directive = &tai_seh_directive_class;
};
extern taiclasses aiclasses;
inline std::array<taiclass, taitype_count>& aiclass = aiclasses.aiclass;
inline const taialignclass*& cai_align = aiclasses.cai_align;
inline const taisehclass*& cai_seh_directive = aiclasses.cai_seh_directive;

// The state of a run; initasm (asmlist/aasmcpu.h) resets it by assigning a
// fresh record.
struct taistate {
  tregisterhook add_reg_instruction_hook;
};
extern taistate aistate;
inline tregisterhook& add_reg_instruction_hook = aistate.add_reg_instruction_hook;

inline void tai_cpu_abstract::call_hook(tai_cpu_abstract* instr, TRegister reg) {
  if (add_reg_instruction_hook) add_reg_instruction_hook(instr, reg);
}

}  // namespace zrk
