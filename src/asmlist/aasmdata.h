// The assembler data of one module (TAsmData): its symbol dictionary, the
// counters that number its labels, its constant pools, the call-frame
// information generator and one assembler list per kind of output.  Code
// generation appends to the lists of current_asmdata; the writers walk them
// at the end, in the order of tasmlisttype.
//
// Ownership: the dictionary owns every symbol and label; a list owns its
// items; the data object owns its lists, pools and generator.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "asmlist/aasmbase.h"
#include "codegen/cgbase.h"
#include "core/cclasses.h"

namespace zrk {

class tai;
class tdef;
class tsym;

// ---------------------------------------------------------------------------
// Assembler lists.

// A doubly linked list of list items (tai, asmlist/aasmtai.h) that owns
// them.  It counts the section items appended to it with new_section; the
// count moves with the items when lists are spliced.
class TAsmList : public TLinkedList {
 public:
  TAsmList() = default;

  // Splices move other's items (at the head, before / after an item, at
  // the tail) and its section count; other is left empty with count 0.
  void insertlist(TLinkedList& other) override;
  void insertlistbefore(TLinkedListItem* loc, TLinkedList& other) override;
  void insertlistafter(TLinkedListItem* loc, TLinkedList& other) override;
  void concatlist(TLinkedList& other) override;
  // Copies (getcopy) of other's items; this list's section count grows by
  // other's, which keeps its own.
  void insertlistcopy(const TLinkedList& other) override;
  void concatlistcopy(const TLinkedList& other) override;
  // Forgets all items without freeing them; section count 0.
  void removeall() override;

  // The source position of the last item that carries one, walking back
  // over the items that carry none; nil when there is none.
  const tfileposinfo* getlasttaifilepos() const;

  int32_t section_count = 0;

 private:
  // other's section count when it is a TAsmList, else 0.
  static int32_t sections_of(const TLinkedList& other);
  void take_sections(TLinkedList& other);
};

// The module's lists, in the order the writers emit them.
enum tasmlisttype : uint8_t {
  al_begin = 0,
  al_stabs,
  al_pure_assembler,
  al_procedures,
  al_globals,
  al_const,
  al_typedconsts,
  al_rotypedconsts,
  al_threadvars,
  al_imports,
  al_exports,
  al_resources,
  al_rtti,
  al_indirectglobals,
  al_dwarf_frame,
  al_dwarf_info,
  al_dwarf_abbrev,
  al_dwarf_line,
  al_dwarf_aranges,
  al_dwarf_ranges,
  al_picdata,
  al_indirectpicdata,
  al_resourcestrings,
  al_objc_data,
  al_objc_pools,
  al_end
};
constexpr int tasmlisttype_count = al_end + 1;

// "al_begin", "al_stabs", ...
extern const std::array<std::string_view, tasmlisttype_count> ASMLISTTYPESTR;

// Constant pools.
enum tconstpooltype : uint8_t {
  sp_invalid = 0,
  sp_conststr,
  sp_shortstr,
  sp_longstr,
  sp_ansistr,  // keys carry a code page (a tag)
  sp_widestr,
  sp_unicodestr,
  sp_objcclassnamerefs,
  sp_varnamerefs,
  sp_objcclassnames,
  sp_objcvarnames,
  sp_objcvartypes,
  sp_objcprotocolrefs,
  sp_varsets,
  sp_floats,
  sp_guids,
  sp_paraloc
};
constexpr int tconstpooltype_count = sp_paraloc + 1;

// A typed constant whose initial value must be installed at program start
// (a wide string or a resource string): the constant, the offset of the
// field in it, the symbol of the data to install and its type.
class TTCInitItem : public TLinkedListItem {
 public:
  TTCInitItem(tsym* asym, int64_t aoffset, TAsmSymbol* adatasym, tdef* adatadef)
      : sym(asym), offset(aoffset), datasym(adatasym), datadef(adatadef) {}
  TTCInitItem* getcopy() const override { return new TTCInitItem(*this); }

  tsym* sym;
  int64_t offset;
  TAsmSymbol* datasym;
  tdef* datadef;

 protected:
  TTCInitItem(const TTCInitItem&) = default;
};

// ---------------------------------------------------------------------------
// Call-frame information: the interface through which the code generator
// asks for it.  This base does nothing; the debug-information writers
// replace casmcfi with their generator.

class TAsmCFI : public TObject {
 public:
  TAsmCFI() = default;
  virtual void generate_code(TAsmList& list);
  virtual void start_frame(TAsmList& list);
  virtual void end_frame(TAsmList& list);
  virtual void outmost_frame(TAsmList& list);
  virtual void cfa_offset(TAsmList& list, TRegister reg, int64_t ofs);
  virtual void cfa_restore(TAsmList& list, TRegister reg);
  virtual void cfa_def_cfa_register(TAsmList& list, TRegister reg);
  virtual void cfa_def_cfa_offset(TAsmList& list, int64_t ofs);
  // A state of the frame kept and taken back (around an epilogue that is
  // followed by more code of the routine).
  virtual void cfa_remember_state(TAsmList& list);
  virtual void cfa_restore_state(TAsmList& list);
  virtual TAsmLabel* get_frame_start();
  virtual TAsmList* get_cfa_list();
};

// ---------------------------------------------------------------------------
// The assembler data of a module.

class TAsmData;

// Takes a module's routines while the module is still being compiled: the
// assembler writer behind it writes the text of each routine as soon as
// its code is final and frees its items, so that the module's lists never
// hold more than one routine's code.  Made through casmlistsink.
class TAsmListSink : public TObject {
 public:
  // Writes the items of the procedures list and frees them (the writer
  // may keep the last item back until more follow); the label of each
  // label item written goes into labels.
  virtual void take_procedures(TAsmData& data, std::vector<TAsmLabel*>& labels) = 0;
  // Writes the rest of the module and makes its object file.
  virtual void finish(TAsmData& data) = 0;
};

// Class references: make a new object of the bound class.
using TAsmDataClass = std::unique_ptr<TAsmData> (*)(const std::string* name);
using TAsmCFIClass = std::unique_ptr<TAsmCFI> (*)();
// Nil when the selected writer cannot write a module in pieces.
using TAsmListSinkClass = std::unique_ptr<TAsmListSink> (*)(TAsmData& data);
// The class a symbol definition creates (TAsmSymbol or TAsmLabel style).
using TAsmSymbolClass = TAsmSymbol* (*)(TJXHashObjectList* dict, std::string_view name, tasmsymbind binding,
                                        tasmsymtype symtype);
TAsmSymbol* asmsymbol_class(TJXHashObjectList* dict, std::string_view name, tasmsymbind binding,
                            tasmsymtype symtype);

class TAsmData : public TObject {
 public:
  // name: the module's name, owned by the module (may be nil).
  explicit TAsmData(const std::string* aname);
  ~TAsmData() override;
  TAsmData(const TAsmData&) = delete;
  TAsmData& operator=(const TAsmData&) = delete;

  // The pool of a kind, made on first request.
  THashSet* getconstpools(tconstpooltype kind);

  // Defines name with the binding and type, made by symclass when it is
  // new (virtual so that TAsmDataDef can add indirect companions; def is
  // the type of the symbol's data).
  virtual TAsmSymbol* defineasmsymbolbyclass(TAsmSymbolClass symclass, std::string_view name,
                                             tasmsymbind abinding, tasmsymtype asymtype, tdef* def);
  TAsmSymbol* defineasmsymbol(std::string_view name, tasmsymbind abinding, tasmsymtype asymtype, tdef* def);
  // A routine's symbol: global when asked or when profiling, else
  // module-private when the target has hidden symbols, else local.
  TAsmSymbol* defineprocasmsymbol(tdef* def, std::string_view name, bool global);
  // The symbol a reference needs: name (+ "$indirect" with indirect) bound
  // external (or external-indirect); a weak external one becomes external.
  TAsmSymbol* refasmsymbol(std::string_view name, tasmsymtype asymtype, bool indirect);
  // A known symbol unchanged; an unknown one is made weak external.
  TAsmSymbol* weakrefasmsymbol(std::string_view name, tasmsymtype asymtype);
  // Lookup only: nil for an unknown name.  These lookups also find the
  // jump labels kept out of the dictionary (getjumplabel).
  TAsmSymbol* getasmsymbol(std::string_view name) const;

  // Alternative copies for inline-assembler code expanded more than once.
  void generatealtsymbol(TAsmSymbol* sym);
  void resetaltsymbols();

  // Labels with fresh numbers.  The local, static and global forms of a
  // kind share its counter.
  // getlabel: global (named after the module) for kind alt_dbgline on the
  // Linux family under smart linking into separate object files, else local.
  void getlabel(TAsmLabel*& l, tasmlabeltype alt);
  // A local jump label; it is kept out of the symbol dictionary (the
  // data owns it and the lookups by name above find it), as most jump
  // labels are never looked up by name.
  void getjumplabel(TAsmLabel*& l);
  // Whether l is one of the detached jump labels this data owns.
  bool holds_detached(const TAsmLabel* l) const {
    const auto nr = static_cast<size_t>(l->number);
    return l->detached() && nr < detached_.size() && detached_[nr] == l;
  }
  void getglobaljumplabel(TAsmLabel*& l);
  void getaddrlabel(TAsmLabel*& l);
  void getlocaldatalabel(TAsmLabel*& l);
  void getstaticdatalabel(TAsmLabel*& l);
  void getglobaldatalabel(TAsmLabel*& l);

  TAsmList& list(tasmlisttype t) { return *asmlists[t]; }

  // Called when a routine's code and data are in the procedures list: with
  // stream_routines set, they are written out and freed now (the writer is
  // made on the first call), and the jump labels placed in the routine
  // before leave the symbol dictionary (the local ones that no data
  // constant names: nothing refers to them any more).  The module road
  // then finishes the text with finish_stream.
  void routine_done();
  // Whether the module's text is being written routine by routine.
  bool streaming() const { return routinesink != nullptr; }
  // Writes the rest of a streamed module and makes its object file.
  void finish_stream();
  // The module failed: what was written of its text goes.
  void discard_stream() {
    stream_routines = false;
    routinesink.reset();
  }

  std::string_view name() const { return name_ ? std::string_view(*name_) : std::string_view(); }

  // Every symbol and label of the module (owned).
  std::unique_ptr<TJXHashObjectList> asmsymboldict;
  // The names the inline assembler defined (.lcomm, .comm): the compiler
  // defining one of them again is the program's clash, not an internal error.
  std::set<std::string, std::less<>> inlineasmdefined;
  // The symbols that have an alternative copy (not owned).
  std::unique_ptr<TJXObjectList> altsymbollist;
  int32_t nextaltnr = 1;
  std::array<int32_t, tasmlabeltype_count> nextlabelnr;
  std::unique_ptr<TAsmCFI> asmcfi;
  std::array<std::unique_ptr<THashSet>, tconstpooltype_count> constpools;
  std::array<std::unique_ptr<TAsmList>, tasmlisttype_count> asmlists;
  // The list the code of the routine being generated goes to.
  std::unique_ptr<TAsmList> currasmlist;
  // Typed constants whose wide-string or resource-string value is
  // installed at program start (TTCInitItem).
  std::unique_ptr<TAsmList> wideinits;
  std::unique_ptr<TAsmList> resstrinits;
  // Set by the module road when the module's routines may be written as
  // they are finished; the writer that takes them, made by routine_done.
  // A writer left unfinished when the data is freed (the module had
  // errors) removes what it wrote.
  bool stream_routines = false;
  std::unique_ptr<TAsmListSink> routinesink;

 protected:
  // The definition itself; wasdefined tells whether the symbol was bound as
  // a definition before (neither external nor weak external).  Internal
  // error 200603261 when a definition changes both binding and type (a
  // duplicate identifier error for a name of the inline assembler).
  TAsmSymbol* defineasmsymbolbyclassbase(TAsmSymbolClass symclass, std::string_view name,
                                         tasmsymbind abinding, tasmsymtype asymtype, tdef* def,
                                         bool& wasdefined);

 private:
  int32_t takelabelnr(tasmlabeltype alt) { return nextlabelnr[alt]++; }
  // The symbol of a name: the dictionary's, else a detached jump label.
  TAsmSymbol* findsymbol(std::string_view name) const;
  TAsmLabel* detached_label(std::string_view name) const;

  // Whether a label written with a routine can go (see routine_done).
  bool releasable(const TAsmLabel* l) const;
  void release_labels(std::vector<TAsmLabel*>& labels);

  const std::string* name_;
  // The labels written by the last take_procedures; those that can go
  // are kept until the next one has written the item held back.
  std::vector<TAsmLabel*> just_written_;
  std::vector<TAsmLabel*> written_labels_;
  // The detached jump labels alive, by number (owned; nil where none).
  std::vector<TAsmLabel*> detached_;
};

// The data class of this compiler: a new global data symbol of type
// AT_DATA_FORCEINDIRECT gets an indirect companion in al_indirectglobals
// that holds its address.
class TAsmDataDef : public TAsmData {
 public:
  using TAsmData::TAsmData;
  TAsmSymbol* defineasmsymbolbyclass(TAsmSymbolClass symclass, std::string_view name, tasmsymbind abinding,
                                     tasmsymtype asymtype, tdef* def) override;

 private:
  void make_indirect_companion(TAsmSymbol* sym, tasmsymtype asymtype, tdef* def);
};

// Records an assembler symbol among the current module's public symbols.
// Installed by the module layer; the default does nothing.
using taddpublicasmsymproc = void (*)(std::string_view name, tasmsymbind binding, tasmsymtype symtype);
void def_add_public_asmsym(std::string_view name, tasmsymbind binding, tasmsymtype symtype);
extern taddpublicasmsymproc do_add_public_asmsym;

// Smart linking into separate object files: the module's smart-linking
// switch is on, the target supports smart-linked libraries, and not both
// the assembler and the target put each symbol in a section of its own.
bool smartlink_into_separate_objects();

// ---------------------------------------------------------------------------
// State.

// The class references: the module code makes its assembler data through
// casmdata and each data object its call-frame generator through casmcfi.
// Bound by the start-up row "asm data" (which keeps a class another row
// bound before it) and cleared when it stops.
struct tasmdataclasses {
  TAsmDataClass casmdata = nullptr;
  TAsmCFIClass casmcfi = nullptr;
  // Bound by the assembler writers (asmout/assemble.h).
  TAsmListSinkClass casmlistsink = nullptr;
};
extern tasmdataclasses asmdataclasses;
inline TAsmDataClass& casmdata = asmdataclasses.casmdata;
inline TAsmCFIClass& casmcfi = asmdataclasses.casmcfi;
inline TAsmListSinkClass& casmlistsink = asmdataclasses.casmlistsink;

// The state of a run: the assembler data of the module being compiled
// (switched by the module code; not owned).  initasm (asmlist/aasmcpu.h)
// resets it by assigning a fresh record.
struct tasmdatastate {
  TAsmData* current_asmdata = nullptr;
};
extern tasmdatastate asmdatastate;
inline TAsmData*& current_asmdata = asmdatastate.current_asmdata;

// Start-up row "asm data": binds the classes of this layer.
void aasmdata_initialization();
void aasmdata_finalization();

}  // namespace zrk
