// The typed-constant builder: turns a sequence of typed values into data
// items laid out byte for byte as the type is laid out in memory.  Every
// table of the compiler goes the same road:
//
//   std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_new_section});
//   tcb->maybe_begin_aggregate(recdef);
//   tcb->emit_ord_const(1, u8inttype);         // padding between fields and at
//   tcb->emit_ord_const(2, s32inttype);        // the end of records is added
//   tcb->maybe_end_aggregate(recdef);          // by the builder
//   TAsmList& l = tcb->get_final_asmlist(sym, recdef, sec_data, "name", 8);
//   current_asmdata->list(al_globals).concatlist(l);
//
// Aggregates (records, arrays) are opened and closed around their values;
// simple types may be bracketed as well (nothing happens for them).
// Anonymous records get their fields from the values emitted into them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/constexp.h"
#include "core/globals.h"
#include "core/globtype.h"

namespace zrk {

class tdef;
class tfieldvarsym;
class trecorddef;
class tprocdef;
class tprocvardef;
class TSymtable;
class tstaticvarsym;
class tlabelsym;
class tconstsym;
class TAsmLabel;
class tabstractrecorddef;
class tcompilerwidestring;
struct Tconstexprint;
enum tstringtype : uint8_t;

// Options of finishing a builder's list (bit numbers).
enum ttcasmlistoption : uint8_t {
  tco_start_label = 0,           // a label item instead of a symbol item starts the data
  tco_new_section = 1,           // a section of their own
  tco_make_dead_strippable = 2,  // as tco_new_section, after an object-file cut when one is due
  tco_no_dead_strip = 3,         // as tco_make_dead_strippable, kept by the Darwin linker
  tco_vectorized_dead_strip_start = 4,
  tco_vectorized_dead_strip_item = 5,
  tco_vectorized_dead_strip_end = 6,
  tco_weak = 7,              // a weak definition
  tco_register_asmsym = 8,   // table symbols are registered with the module
  tco_indirect = 9,          // also an indirect symbol; table symbols referenced indirectly
  tco_apply_constalign = 10  // the alignment is clamped by the constant-alignment settings
};
using ttcasmlistoptions = tset<ttcasmlistoption, 2>;

enum ttypedconstkind : uint8_t { tcak_simple = 0, tcak_array, tcak_record };

// Symbol options of the vectorised dead-strip table symbols.
enum tvectorizedsymoption : uint8_t { vso_define = 0, vso_register, vso_use_indirect };
using tvectorizedsymoptions = tset<tvectorizedsymoption, 1>;

// The layout state of one open aggregate.
class taggregateinformation : public TObject {
 public:
  taggregateinformation(tdef* def, ttypedconstkind kind);

  // The padding bytes before the next value (of type nextfielddef) of a
  // record; makes the field it lands in the current one.
  virtual int64_t prepare_next_field(tdef* nextfielddef);
  // The offset just past the last field reached (0 before the first).
  int64_t getcuroffset() const;

  std::string next_field_name;  // of an anonymous record's next field, "" when none
  tdef* agg_def;
  ttypedconstkind agg_kind;
  tfieldvarsym* cur_field = nullptr;
  tfieldvarsym* next_field = nullptr;
  int32_t cur_index = -1;
  int32_t next_index = -1;
  bool anon_record = false;
};

// Adds where the padding before a nested anonymous record goes.
class tlowlevelaggregateinformation : public taggregateinformation {
 public:
  using taggregateinformation::taggregateinformation;
  tai_marker* anon_marker = nullptr;
};

using taggregateinformationclass = std::unique_ptr<taggregateinformation> (*)(tdef* def,
                                                                              ttypedconstkind kind);

// A value filled in later.
class ttypedconstplaceholder : public TObject {
 public:
  explicit ttypedconstplaceholder(tdef* def) : agg_def(def) {}
  // Puts item (typed def) where the placeholder stands.
  virtual void replace(tai* item, tdef* def) = 0;

  tdef* agg_def;
};

// A placeholder that is a marker item in the builder's list.
class tlowleveltypedconstplaceholder : public ttypedconstplaceholder {
 public:
  tlowleveltypedconstplaceholder(TAsmList* list, tai_marker* marker, tdef* def)
      : ttypedconstplaceholder(def), marker_list(list), marker_item(marker) {}
  // Internal error 2015091007 when def is not the placeholder's type.
  void replace(tai* item, tdef* def) override;

  TAsmList* marker_list;
  tai_marker* marker_item;
};

// A label and the offset from it at which a constant's value points.
struct tasmlabofs {
  TAsmLabel* lab = nullptr;
  int64_t ofs = 0;
};

class ttai_typedconstbuilder : public TObject {
 public:
  explicit ttai_typedconstbuilder(ttcasmlistoptions options);
  // Internal error 2014062901 when an address expression is still open.
  ~ttai_typedconstbuilder() override;
  ttai_typedconstbuilder(const ttai_typedconstbuilder&) = delete;
  ttai_typedconstbuilder& operator=(const ttai_typedconstbuilder&) = delete;

  // --- virtual operations
  virtual ttypedconstkind aggregate_kind(tdef* def) const;
  virtual void finalize_asmlist(TAsmSymbol* sym, tdef* def, tasmsectiontype section,
                                const std::string& secname, int32_t alignment, ttcasmlistoptions options);
  virtual void finalize_asmlist_add_indirect_sym(TAsmSymbol* sym, tdef* def, tasmsectiontype section,
                                                 const std::string& secname, int32_t alignment,
                                                 ttcasmlistoptions options);
  virtual void finalize_vectorized_dead_strip_asmlist(tdef* def, const std::string& basename,
                                                      const std::string& itemname, TSymtable* st,
                                                      int32_t alignment, ttcasmlistoptions options);
  // Appends the item without any layout work.
  virtual void do_emit_tai(tai* item, tdef* def);
  virtual void add_link_ordered_symbol(TAsmSymbol* sym, const std::string& secname);
  // Pads for the value, then appends it.
  virtual void emit_tai(tai* item, tdef* def);
  virtual void emit_tai_procvar2procdef(tai* item, tdef* procvardef) { emit_tai(item, procvardef); }
  virtual void maybe_emit_tail_padding(tdef* def);
  virtual void begin_aggregate_internal(tdef* def, bool anonymous);
  virtual void end_aggregate_internal(tdef* def, bool anonymous);
  virtual void mark_anon_aggregate_alignment() = 0;
  virtual void insert_marked_aggregate_alignment(tdef* def) = 0;
  virtual trecorddef* begin_anonymous_record(const std::string& name, int8_t packrecords, int8_t recordalign,
                                             int8_t recordalignmin);
  virtual trecorddef* end_anonymous_record();
  virtual std::unique_ptr<ttypedconstplaceholder> emit_placeholder(tdef* def) = 0;

  // --- class operations
  static TAsmSymbol* get_vectorized_dead_strip_section_symbol(const std::string& basename, TSymtable* st,
                                                              tvectorizedsymoptions symoptions, bool start);
  // Whether the table gets a section name of its own; never here.
  static bool get_vectorized_dead_strip_custom_section_name(const std::string& basename, TSymtable* st,
                                                            ttcasmlistoptions options, std::string& secname);
  static TAsmSymbol* get_vectorized_dead_strip_section_symbol_start(const std::string& basename,
                                                                    TSymtable* st,
                                                                    tvectorizedsymoptions symoptions);
  static TAsmSymbol* get_vectorized_dead_strip_section_symbol_end(const std::string& basename, TSymtable* st,
                                                                  tvectorizedsymoptions symoptions);
  static bool is_smartlink_vectorized_dead_strip();

  // --- aggregates and fields
  void maybe_begin_aggregate(tdef* def) { begin_aggregate_internal(def, false); }
  void maybe_end_aggregate(tdef* def) { end_aggregate_internal(def, false); }
  void set_next_field(tfieldvarsym* field);
  void set_next_field_name(const std::string& name);
  taggregateinformation* getcurragginfo() const;

  // --- values
  void emit_ord_const(int64_t value, tdef* def);
  void emit_guid_const(const tguid& guid);
  void emit_procdef_const(tprocdef* pd);
  // The type of the emitted data: array[0..length(s)] of AnsiChar.
  tdef* emit_shortstring_const(const std::string& s);
  // The type of the emitted data: array[0..len] of AnsiChar.  str may be
  // nil for len 0; with copypchar the item gets a copy of len+1 bytes.
  tdef* emit_pchar_const(const char* str, int64_t len, bool copypchar);

  // --- address expressions: queue_init with the pointer's type, the
  // element and field steps from the outside in, then one closing
  // operation that emits the pointer
  virtual void queue_init(tdef* todef);
  virtual void queue_vecn(tdef* def, const Tconstexprint& index);
  virtual void queue_subscriptn(tdef* def, tfieldvarsym* field);
  // The fields named one inside the other from def outwards in; returns
  // the type of the last.
  tdef* queue_subscriptn_multiple_by_name(tabstractrecorddef* def, const std::vector<std::string>& fieldnames);
  virtual void queue_typeconvn(tdef* /*fromdef*/, tdef* /*todef*/) {}
  virtual void queue_emit_proc(tprocdef* pd);
  virtual void queue_emit_staticvar(tstaticvarsym* vs);
  virtual void queue_emit_label(tlabelsym* l);
  // The address of a resource string: its record's current-value field.
  virtual void queue_emit_const(tconstsym* cs);
  virtual void queue_emit_asmsym(TAsmSymbol* sym, tdef* def);
  virtual void queue_emit_ordconst(int64_t value, tdef* def);
  bool queue_is_active() const { return address_expression_open(); }

  // --- data a constant points to, laid out by a nested builder into list
  // (the same list for all internal data of this builder)
  void start_internal_data_builder(TAsmList* list, tasmsectiontype sectype, const std::string& secname,
                                   std::unique_ptr<ttai_typedconstbuilder>& tcb, TAsmLabel*& label);
  void finish_internal_data_builder(std::unique_ptr<ttai_typedconstbuilder>& tcb, TAsmLabel* label, tdef* def,
                                    int32_t alignment);

  // Labels of internal data: the one that opens a section of its own, and
  // the one of data that join a section already open.
  virtual TAsmLabel* get_internal_data_section_start_label();
  virtual TAsmLabel* get_internal_data_section_internal_label();
  // The entry of sectype in internal_sections, -1 when there is none.
  int32_t get_internal_data_section_index(tasmsectiontype sectype) const;

  // --- reference-counted string constants, as internal data in list:
  // code page, element size, 0, reference count -1 (never freed), length,
  // then the characters and a terminating zero character (a Windows-like
  // wide string has only its byte length before the characters).  The
  // value refers to the result: label plus offset of the first character.
  // On targets whose references point at the record's start plus the
  // header, the label stands at the start; otherwise it is placed at the
  // characters and the start gets the label's name plus "$strlab".
  static int64_t get_string_header_size(tstringtype stringtype, bool winlikewidestring);
  static int64_t get_string_symofs(tstringtype stringtype, bool winlikewidestring);
  // The name of the record type of a string datum of length characters.
  static std::string get_dynstring_rec_name(tstringtype stringtype, bool winlike, int64_t length);
  // The type of the references to such a datum.
  static tdef* get_dynstring_def_for_type(tstringtype stringtype, bool winlikewidestring);
  tasmlabofs emit_ansistring_const(TAsmList* list, const char* data, int64_t len, uint16_t encoding);
  tasmlabofs emit_unicodestring_const(TAsmList* list, const tcompilerwidestring& data, uint16_t encoding,
                                      bool winlike);
  // The reference to a string datum (strlength and charptrdef are not
  // needed for the reference itself).
  void emit_string_offset(const tasmlabofs& labofs, int64_t strlength, tstringtype stringtype, bool winlike,
                          tdef* charptrdef);
  // A pointer to the module's one copy of the short string s (length byte,
  // characters, zero byte).
  void emit_pooled_shortstring_const_ref(const std::string& s);

  // --- dynamic-array constants, on the builder of their internal data:
  // reference count -1, high bound (filled in at the end), the elements
  // the caller emits.  The value refers to the result: the first element.
  // On targets whose references point at the record's start plus the
  // header, startlab stays at the start; otherwise it is placed at the
  // elements and startlab becomes a fresh label for the start.
  static int64_t get_dynarray_header_size();
  static int64_t get_dynarray_symofs();
  tasmlabofs begin_dynarray_const(tdef* arrdef, TAsmLabel*& startlab,
                                  std::unique_ptr<ttypedconstplaceholder>& lengthplaceholder);
  trecorddef* end_dynarray_const(tdef* arrdef, int64_t arrlength,
                                 std::unique_ptr<ttypedconstplaceholder>& lengthplaceholder);
  void emit_dynarray_offset(const tasmlabofs& labofs, int64_t arrlength, tdef* arrdef, tdef* arrconstdatadef);

  // --- finishing
  TAsmList& get_final_asmlist(TAsmSymbol* sym, tdef* def, tasmsectiontype section, const std::string& secname,
                              int32_t alignment);
  TAsmList& get_final_asmlist_vectorized_dead_strip(tdef* def, const std::string& basename,
                                                    const std::string& itemname, TSymtable* st,
                                                    int32_t alignment);

  // The class of the aggregate states, bound with the builder class.
  static taggregateinformationclass CAGGREGATEINFORMATION;

 protected:
  void finalize_asmlist_prepare(ttcasmlistoptions options, int32_t& alignment);
  void pad_next_field(tdef* nextfielddef);
  void check_add_placeholder(tdef* def);
  void setnextfieldname(taggregateinformation& info, const std::string& name);
  // The header of an 8-bit or UTF-16 string datum, on the nested builder
  // of its internal data (see emit_ansistring_const).
  tasmlabofs emit_string_const_common(tstringtype stringtype, int64_t len, uint16_t encoding,
                                      TAsmLabel*& startlab);
  bool address_expression_open() const { return queue_offset != no_queue; }

  static constexpr int64_t no_queue = INT64_MIN;

  std::unique_ptr<TAsmList> items_list;
  ttcasmlistoptions option_set;
  int64_t queue_offset = no_queue;
  tdef* queue_def = nullptr;
  std::vector<std::unique_ptr<taggregateinformation>> aggregate_stack;  // innermost last
  TAsmList* internal_data_owner = nullptr;
  uint8_t open_internal_section = 0;
  struct tinternalsection {
    std::string secname;
    tasmsectiontype sectype;
  };
  std::vector<tinternalsection> internal_sections;
  bool finished = false;
  bool vectorized = false;
};

// The builder of the AArch64 targets: anonymous-record padding through
// markers, placeholders as markers, the end symbol's own address after a
// Darwin table end.
class ttai_lowleveltypedconstbuilder : public ttai_typedconstbuilder {
 public:
  using ttai_typedconstbuilder::ttai_typedconstbuilder;

  void finalize_asmlist(TAsmSymbol* sym, tdef* def, tasmsectiontype section, const std::string& secname,
                        int32_t alignment, ttcasmlistoptions options) override;
  void mark_anon_aggregate_alignment() override;
  void insert_marked_aggregate_alignment(tdef* def) override;
  std::unique_ptr<ttypedconstplaceholder> emit_placeholder(tdef* def) override;
};

using ttai_typedconstbuilderclass = std::unique_ptr<ttai_typedconstbuilder> (*)(ttcasmlistoptions options);

template <class B>
constexpr ttai_typedconstbuilderclass typedconstbuilderclass() {
  return
      [](ttcasmlistoptions o) -> std::unique_ptr<ttai_typedconstbuilder> { return std::make_unique<B>(o); };
}

// The builder class every table writer creates its builders through.
struct taasmcnstclasses {
  ttai_typedconstbuilderclass ctai_typedconstbuilder = nullptr;
};
extern taasmcnstclasses aasmcnstclasses;
inline ttai_typedconstbuilderclass& CTAI_TYPEDCONSTBUILDER = aasmcnstclasses.ctai_typedconstbuilder;

// Records an assembler symbol among the current module's external
// symbols.  Installed by the module layer; the default does nothing.
using taddexternasmsymproc = void (*)(std::string_view name, tasmsymbind binding, tasmsymtype symtype);
void def_add_extern_asmsym(std::string_view name, tasmsymbind binding, tasmsymtype symtype);
extern taddexternasmsymproc do_add_extern_asmsym;

// Start-up row "typed-constant builder": binds the low-level builder and
// its aggregate states.
void aasmcnst_initialization();
void aasmcnst_finalization();

}  // namespace zrk
