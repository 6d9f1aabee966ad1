// The GNU assembler writer: turns a module's assembler lists into GNU-syntax
// text for the ELF targets (Linux, Android) and the COFF target (Windows on
// Arm), and in its Apple variant for the Mach-O targets (Darwin, iOS).  The
// instructions are printed by the processor's instruction writer
// (asmout/agcpugas.h).
//
// The module road writes a module with generateasm (asmout/assemble.h):
// with current_module and current_asmdata set to the module, the writer
// registered for the selected assembler creates the assembler file, calls
// writeasmlist (the file header, the module's lists in the order of
// tasmlisttype, each framed by "Begin asmlist" / "End asmlist" comments,
// the weak references and the trailer), closes it and assembles it.
//
// Every name that enters the text through the writer is made safe first:
// symbol names go through applyasmsymbolrestrictions (quoted when they are
// no bare symbol), section names from the source are quoted, the source
// file name is written as an escaped string, and comment texts lose their
// line breaks, so that no name can end a line and start a directive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "asmout/assemble.h"

namespace zrk {

class TGNUAssembler;

// Prints the instruction items of one processor, one line each.
class TCPUInstrWriter : public TObject {
 public:
  explicit TCPUInstrWriter(TGNUAssembler* aowner) : owner(aowner) {}
  virtual void writeinstruction(const tai_cpu_abstract_sym& hp) = 0;

  TGNUAssembler* owner;
};

class TGNUAssembler : public TExternalAssembler {
 public:
  // The processor's writer binds instrwriter.
  TGNUAssembler(const tasminfo& info, bool smart);
  ~TGNUAssembler() override;

  // The name of a section kind for the target, with the item's name for a
  // user section, a resource section or a section of its own for smart
  // linking.  A name from an item is quoted when it is no bare name.
  virtual std::string sectionname(tasmsectiontype atype, std::string_view aname, tasmsectionorder aorder);
  // The attribute text after the name: the COFF letter on Windows, else
  // nothing.
  virtual std::string sectionattrs(tasmsectiontype atype);
  virtual std::string sectionattrs_coff(tasmsectiontype atype);
  // The letters a, w and x of the flags.
  virtual std::string sectionflags(TSectionFlags flags);
  // One section directive line; remembers the kind as the last section
  // type.  The alignment is written by alignment items, not here.
  virtual void writesection(tasmsectiontype atype, std::string_view aname, tasmsectionorder aorder,
                            int32_t alignment, TSectionFlags flags, TSectionProgbits contents);
  // Hooks before the first and after the last list; empty.
  virtual void writeextraheader() {}
  virtual void writeextrafooter() {}
  // "\t.weak name" for a weak external symbol of the module.
  virtual void writeweaksymbolref(const TAsmSymbol& sym);
  // The directive's name and a blank ("cpu" as a comment).
  virtual void writedirectivename(tasmdirective directive);

  // Every item of the list, in order.
  void writetree(TAsmList& list) override;
  // The whole module: header, the non-empty lists, weak references and
  // trailer.
  void writeasmlist() override;
  // Routine by routine (not in smart-link mode, where parts are cut
  // between items of any list).  The head writes the file header and the
  // lists before the procedures (and frees their items); each routine's
  // items are written into the procedures list's frame and freed, the
  // last one kept back so that every item is written with the item after
  // it in place; the tail writes the rest of the procedures, then any
  // items that reached the earlier lists meanwhile, then the later lists,
  // exactly as writeasmlist does.
  bool canstream() override { return !smartlink; }
  void writestreamhead() override;
  void streamroutines(TAsmList& list, std::vector<TAsmLabel*>& labels) override;
  void writestreamtail() override;
  // The file header and the writer's counters, before the first list.
  void begin_text();

  // ".L$set$1", ".L$set$2", ...: local labels for symbol differences and
  // for references to names that must not appear inside brackets.
  std::string nextsetlabel();
  // The LEB128 bytes of the value as decimal numbers separated by ",".
  void writedecodeduleb128(uint64_t value);
  void writedecodedsleb128(int64_t value);
  void writeinstruction(const tai_cpu_abstract_sym& hp);
  // ".hidden" (".private_extern" on Darwin, nothing on Windows) and the
  // name, for a global definition of a module-private symbol.
  void writehiddensymbol(const TAsmSymbol& sym);

  // Listing comments.
  // The source lines of an item (with -al), each listed once per run.
  void writesourceline(const tailineinfo& hp);
  // Comment items, register and temporary allocation notes and variable
  // locations; false for any other kind.  hp moves to the last item used
  // (register notes of the same kind share a line).
  bool writecomments(tai*& hp);
  void writetempalloc(const tai_tempalloc& hp);
  // The value comment (when asked) and the bytes of a real constant.
  void writerealconstasbytes(const tai_realconst& hp, std::string_view directive, bool withcomment);
  // The comment prefix and the text on one line.
  void writecomment(std::string_view text);

  // The name of a symbol as the text may hold it.
  static std::string symbolname(const TAsmSymbol& sym);
  // The same name as a view: of the symbol's dictionary, or of spare,
  // which keeps a changed name.
  static std::string_view symbolname(const TAsmSymbol& sym, std::string& spare);
  bool darwin() const;

  std::unique_ptr<TCPUInstrWriter> instrwriter;
  int32_t setcount = 0;     // set labels of the module
  int32_t symendcount = 0;  // symbol-end labels of the module

 private:
  // What one writetree call keeps while it walks a list.
  struct ttreestate {
    bool sourcelines = false;
    int32_t nolineinfolevel = 0;
    int32_t lastsecalign = 2;
  };
  ttreestate treestate(TAsmList& list);
  // Writes the items from first up to the end of the list, or only up to
  // (not including) stop when it is not nil, freeing them when asked.
  void writeitems(TAsmList& list, ttreestate& st, tai* stop, bool release);
  // While streamroutines writes: where the labels of label items go.
  std::vector<TAsmLabel*>* streamlabels_ = nullptr;
  // The procedures list's walk while the module is written in pieces.
  ttreestate streamstate_;

  // Writes one item, or several that share a line; returns the last one
  // it used.
  tai* write_item(tai* hp, ttreestate& st);
  // The flags (or attributes) and contents kind after a section's name.
  std::string section_attributes(tasmsectiontype atype, std::string_view aname, TSectionFlags flags,
                                 TSectionProgbits contents, bool attrs, bool progbits);
  void write_position(tai* hp, const ttreestate& st);
  void write_align(const tai_align_abstract& hp, ttreestate& st);
  void write_section_item(const tai_section& hp);
  void write_string(const tai_string& hp);
  void write_datablock(const tai_datablock& hp, const ttreestate& st);
  void write_symbol(const tai_symbol& hp);
  void write_symbol_end(const tai_symbol_end& hp);
  void write_directive(const tai_directive& hp);
  void write_label(const tai_label& hp);
  tai* write_const(tai_const* hp);
  void write_leb128_bytes(const tai_const& hp);
  void write_got_const(const tai_const& hp);
  // A line of constants: hp and the plain values of its kind after it.
  tai* write_const_line(tai_const* hp);
  void write_const_operand(const tai_const& hp, std::string& out, std::string& setline);
  void write_stab(const tai_stab& hp);
  void write_symbolpair(const tai_symbolpair& hp);
  tai* write_cut(tai_cutobject* hp, const ttreestate& st);
  void write_marker(const tai_marker& hp, ttreestate& st);
  void write_seh(const tai_seh_directive& hp);
  void write_regalloc(tai*& hp);
  void write_varloc(const tai_varloc& hp);
  void write_module_list(TAsmList& list, tasmlisttype t);
  void write_file_header();
  void write_file_trailer();
  void select_listing_file(const tfileposinfo& pos);
};

// The Mach-O flavour: Darwin section names, weak references and weak
// definitions.
class TAppleGNUAssembler : public TGNUAssembler {
 public:
  using TGNUAssembler::TGNUAssembler;
  std::string sectionname(tasmsectiontype atype, std::string_view aname, tasmsectionorder aorder) override;
  void writeweaksymbolref(const TAsmSymbol& sym) override;
  void writedirectivename(tasmdirective directive) override;
};

// The Objective-C section of a kind on a Darwin target (non-fragile ABI);
// internal error 2016010102 on other targets.
std::string objc_section_name(tasmsectiontype atype);

// The text of a string literal of the assembler: the characters between
// double quotes, a double quote and a backslash escaped by a backslash,
// other characters below 32 or above 126 as a backslash and three octal
// digits.
std::string asm_string_literal(std::string_view s);

// The state of a run: the source lines listed so far, by file (a line is
// listed once per run, even when code for it is written again).
struct tgaswriterstate {
  std::map<std::string, std::vector<bool>> listedlines;
};
extern tgaswriterstate gaswriterstate;

}  // namespace zrk
