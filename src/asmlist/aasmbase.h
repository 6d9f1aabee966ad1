// Assembler symbols and labels: every name the generated assembler text or
// object file refers to.  Symbols live in the symbol dictionary of a
// module's assembler data (asmlist/aasmdata.h), which owns them; list items
// and instruction operands only point at them.  Labels are symbols named
// from a number and a label kind.  Also the section kinds and orders that
// section items carry, and the adaptation of names to the target assembler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

// Binding of a symbol.  The values not named here belong to the writers.
enum tasmsymbind : uint8_t {
  AB_NONE = 0,  // not yet bound
  AB_EXTERNAL = 1,
  AB_COMMON = 2,  // treated like a global definition
  AB_LOCAL = 3,   // defined here, not exported
  AB_GLOBAL = 4,
  AB_WEAK_EXTERNAL = 5,
  AB_PRIVATE_EXTERN = 6,     // module-private global (hidden visibility)
  AB_INDIRECT = 10,          // global, indirect form: name + "$indirect"
  AB_EXTERNAL_INDIRECT = 11  // external, indirect form: name + "$indirect"
};

enum tasmsymtype : uint8_t {
  AT_NONE = 0,
  AT_FUNCTION = 1,
  AT_DATA = 2,
  AT_LABEL = 4,     // jump label
  AT_ADDR = 5,      // address label
  AT_METADATA = 6,  // debug-information label
  // Data that always / never gets an indirect companion; stored as AT_DATA.
  AT_DATA_FORCEINDIRECT = 7,
  AT_DATA_NOINDIRECT = 8
};

// Label kinds; each has a name prefix and a number counter of its own.
enum tasmlabeltype : uint8_t {
  alt_jump = 0,
  alt_addr,
  alt_data,
  alt_dbgline,  // may have to be global (line information)
  alt_dbgfile,
  alt_dbgtype,
  alt_dbgframe,
  alt_eh_begin,
  alt_eh_end
};
constexpr int tasmlabeltype_count = alt_eh_end + 1;

extern const std::array<std::string_view, tasmlabeltype_count> ASMLABELTYPEPREFIX;

// The suffix of the indirect forms of a name.
constexpr std::string_view indirectsuffix = "$indirect";

class TAsmSymbol : public TJXHashObject {
 public:
  // Inserted under name into dict, which owns it; refcount 0.
  TAsmSymbol(TJXHashObjectList* dict, std::string_view name, tasmsymbind abinding, tasmsymtype asymtype);

  bool is_used() const { return refcount > 0; }
  void increfs() const { ++refcount; }
  // Internal error 200211121 when the count would go below 0.
  void decrefs() const;
  int32_t getrefs() const { return refcount; }
  // The name without a copy and without counting a reference: the
  // dictionary's text (valid until a name is added to the dictionary), or
  // the label's own for a label kept out of the dictionary.
  std::string_view plainname() const { return owner_ ? nameview() : ownname(); }
  // getname without a copy (valid as plainname); a label counts a
  // reference as getname does.
  virtual std::string_view getnameview() const { return plainname(); }
  // A copy of the same class in dict, named getname() + "_" + altnumber,
  // with this symbol's binding and type.
  virtual TAsmSymbol* getaltcopy(TJXHashObjectList* dict, int32_t altnumber);

  // The number of references; asking a label for its name counts one, so
  // the count changes through const access too.
  mutable int32_t refcount = 0;
  tasmsymbind binding;
  tasmsymtype symtype;
  // The alternative copy while one exists (a second pointer into the same
  // dictionary, not an ownership).
  TAsmSymbol* alternative = nullptr;
  // A data constant (tai_const) refers to it: it may be needed after the
  // routine that made it was written.
  bool in_data = false;
  // Whether the name is a bare symbol for the assembler (asmsymboltext):
  // -1 not known yet, else 0 or 1.  A symbol keeps its name.
  mutable int8_t barename = -1;

 protected:
  // In no dictionary: a label that keeps its name itself (ownname).
  TAsmSymbol(tasmsymbind abinding, tasmsymtype asymtype) : binding(abinding), symtype(asymtype) {}
  virtual std::string_view ownname() const { return {}; }
};

class TAsmLabel : public TAsmSymbol {
 public:
  // name := the target assembler's local-label prefix + kind prefix + number.
  static TAsmLabel* createlocal(TJXHashObjectList* dict, int32_t nr, tasmlabeltype ltyp);
  // name := "_$$zrklocal$_l" + kind prefix + number.
  static TAsmLabel* createstatic(TJXHashObjectList* dict, int32_t nr, tasmlabeltype ltyp);
  // name := "_$" + modulename + "$_L" + kind prefix + number; a global data
  // symbol that starts with one reference, so it is never unused; then
  // global_used is called.
  static TAsmLabel* createglobal(TJXHashObjectList* dict, std::string_view modulename, int32_t nr,
                                 tasmlabeltype ltyp);
  // A label named name with source's binding, type, number and kind (a
  // second name for the datum source names); a global one starts with one
  // reference, as createglobal's.
  static TAsmLabel* createnamed(TJXHashObjectList* dict, std::string_view name, const TAsmLabel& source);
  // The local jump label of createlocal kept out of the dictionary, with
  // its name in itself (owner nil); nil when the name does not fit.  Its
  // owner (asmlist/aasmdata.h) frees it and finds it by name.
  static TAsmLabel* createdetached(int32_t nr);
  bool detached() const { return owner_ == nullptr; }

  // Labels are made and freed by the thousand (a routine's jump labels go
  // when its text is written): a freed label's block is kept for the next
  // label (see tasmlabelstate).
  static void* operator new(size_t n);
  static void operator delete(void* p, size_t n) noexcept;

  // The name; counts a reference.
  std::string getname() const override;
  std::string_view getnameview() const override {
    increfs();
    return plainname();
  }
  // The hash of the name, also for a detached label.
  uint32_t gethash() const override;
  // The inherited copy, then number and kind; a global copy (binding 4 or 6)
  // gets one reference.  Internal error 2006053101 for other bindings than
  // local and global.
  TAsmSymbol* getaltcopy(TJXHashObjectList* dict, int32_t altnumber) override;

  int32_t number;
  tasmlabeltype kind;
  // Put into a list by a label item; once placed it stays placed.
  bool placed = false;

 protected:
  // Binding local; type address label for alt_addr, data for alt_data, jump
  // label for the other kinds.
  TAsmLabel(TJXHashObjectList* dict, std::string_view name, int32_t nr, tasmlabeltype ltyp);
  TAsmLabel(TJXHashObjectList* dict, std::string_view name, int32_t nr, tasmlabeltype ltyp,
            tasmsymbind abinding, tasmsymtype asymtype);
  static TAsmLabel* create_non_global(TJXHashObjectList* dict, int32_t nr, tasmlabeltype ltyp,
                                      std::string_view prefix);
  std::string_view ownname() const override { return {ownname_, ownlen_}; }

 private:
  // Detached: binding local, type jump label.
  explicit TAsmLabel(int32_t nr);
  // The name of a detached label.
  static constexpr size_t ownname_max = 23;
  char ownname_[ownname_max];
  uint8_t ownlen_ = 0;
};

// The state of a run: the blocks of freed labels, kept in a chain through
// their first bytes for the next labels made.  At most max_spare are kept;
// the rest, and all of them when the state goes at the end of the run,
// return to the heap.  Under AddressSanitizer nothing is kept, so that a
// freed label stays poisoned.
struct tasmlabelstate {
  tasmlabelstate() = default;
  ~tasmlabelstate();
  tasmlabelstate(const tasmlabelstate&) = delete;
  tasmlabelstate& operator=(const tasmlabelstate&) = delete;
  static constexpr size_t max_spare = 4096;
  void* spare = nullptr;
  size_t spares = 0;
  // Cleared when the state goes: a label freed later goes to the heap.
  bool keeps_spares = true;
};
extern tasmlabelstate asmlabelstate;

// Called without arguments whenever a global label is made; does nothing
// by default.
using tglobalusedproc = void (*)();
void default_global_used();
extern tglobalusedproc global_used;

// The name as the target assembler can take it: the check character (the
// full stop for assembler id 11, else the dollar sign) replaced by the
// assembler's replacement character; a name above the assembler's maximum
// length shortened around a CRC-32 of it (internal error 2020042502 when it
// still does not fit).  A name that the assembler cannot read as a bare
// symbol is written as a quoted symbol: it is put in double quotes with
// every double quote and backslash escaped by a backslash, and control
// characters, which no assembler line can hold, become "$" and two
// upper-case hexadecimal digits.  The writers pass every symbol name they
// print through this.
std::string applyasmsymbolrestrictions(std::string_view name);
// The same text as a view: name itself when it needs no change, else the
// changed name, which is kept in spare.
std::string_view asmsymboltext(std::string_view name, std::string& spare);
// The same for a symbol's name (getnameview, so a label counts the use);
// whether the name needs quotes is found once per symbol.
std::string_view asmsymboltext(const TAsmSymbol& sym, std::string& spare);

// ---------------------------------------------------------------------------
// Sections.

// Section kinds; the comments give the GNU section names on ELF targets.
enum tasmsectiontype : uint8_t {
  sec_none = 0,
  sec_user,          // named by the item
  sec_code,          // .text
  sec_data,          // .data
  sec_rodata,        // constant data with relocations (.data)
  sec_rodata_norel,  // .rodata
  sec_bss,           // .bss
  sec_threadvar,     // thread variables
  sec_pdata,         // .pdata
  sec_stub,          // no name
  sec_data_nonlazy,  // Darwin symbol pointers
  sec_data_lazy,
  sec_init_func,  // Darwin module initialiser and finaliser lists
  sec_term_func,
  sec_stab,     // .stab
  sec_stabstr,  // .stabstr
  sec_idata2,   // .idata$2 ... .idata$7
  sec_idata4,
  sec_idata5,
  sec_idata6,
  sec_idata7,
  sec_edata,          // .edata
  sec_eh_frame,       // .eh_frame
  sec_debug_frame,    // .debug_frame
  sec_debug_info,     // .debug_info
  sec_debug_line,     // .debug_line
  sec_debug_abbrev,   // .debug_abbrev
  sec_debug_aranges,  // .debug_aranges
  sec_debug_ranges,   // .debug_ranges
  sec_zrk,            // the compiler's information section .zrk
  sec_toc,            // .toc
  sec_init,           // .init
  sec_fini,           // .fini
  sec_objc_class,     // 33 to 66: the Objective-C metadata sections
  sec_objc_meta_class,
  sec_objc_cat_cls_meth,
  sec_objc_cat_inst_meth,
  sec_objc_protocol,
  sec_objc_string_object,
  sec_objc_cls_meth,
  sec_objc_inst_meth,
  sec_objc_cls_refs,
  sec_objc_message_refs,
  sec_objc_symbols,
  sec_objc_category,
  sec_objc_class_vars,
  sec_objc_instance_vars,
  sec_objc_module_info,
  sec_objc_class_names,
  sec_objc_meth_var_types,
  sec_objc_meth_var_names,
  sec_objc_selector_strs,
  sec_objc_protocol_ext,
  sec_objc_class_ext,
  sec_objc_property,
  sec_objc_image_info,
  sec_objc_cstring_object,
  sec_objc_sel_fixup,
  sec_objc_data,
  sec_objc_const,
  sec_objc_sup_refs,
  sec_data_coalesced,
  sec_objc_classlist,
  sec_objc_nlclasslist,
  sec_objc_catlist,
  sec_objc_nlcatlist,
  sec_objc_protolist,
  sec_stack,             // .stack
  sec_heap,              // .heap
  sec_gcc_except_table,  // .gcc_except_table
  sec_arm_attribute      // .ARM.attributes
};
constexpr int tasmsectiontype_count = sec_arm_attribute + 1;
static_assert(tasmsectiontype_count == 71);

constexpr bool is_objc_section(tasmsectiontype s) { return s >= sec_objc_class && s <= sec_objc_protolist; }

// Where a section goes among the sections of its name.
enum tasmsectionorder : uint8_t { secorder_begin = 0, secorder_default = 1, secorder_end = 2 };

// Section attributes the object-file layer derives from a section kind.
enum TSectionFlag : uint8_t { SF_A = 0 /* allocate */, SF_W = 1 /* write */, SF_X = 2 /* execute */ };
using TSectionFlags = tset<TSectionFlag, 1>;
enum TSectionProgbits : uint8_t { SPB_NONE = 0, SPB_PROGBITS = 1, SPB_NOBITS = 2, SPB_NOTE = 3, SPB_ARM_ATTRIBUTES = 4 };

// The contents kind and flags of a section kind.  The object-file layer
// installs its rules at start-up; the default leaves both empty.
using tsectiontype2progbitsandflagsproc = void (*)(tasmsectiontype atype, TSectionProgbits& progbits,
                                                   TSectionFlags& flags);
void def_sectiontype2progbitsandflags(tasmsectiontype atype, TSectionProgbits& progbits,
                                      TSectionFlags& flags);
extern tsectiontype2progbitsandflagsproc do_sectiontype2progbitsandflags;

}  // namespace zrk
