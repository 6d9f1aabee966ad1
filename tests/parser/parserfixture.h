// Shared set-up of the parser tests: a run started up to the parser, a
// unit whose interface table holds the built-in types and symbols (the
// system unit), a program table on top of it, and the main routine whose
// body a test parses from source text.  Messages are recorded with their
// numbers and positions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nbas.h"
#include "nodes/nflw.h"
#include "nodes/node.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "parser/pbase.h"
#include "parser/psub.h"
#include "scanner/scanner.h"
#include "support/internalerrors.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk::parsertest {

// A message as the tests expect it: number, text, line and column.
struct Shown {
  int32_t nr;
  std::string text;
  int32_t line;
  int32_t column;
  bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << s.nr << " " << s.text << " at " << s.line << ":" << s.column;
}

using testsupport::capture_internalerror;
using testsupport::internal_errors;

class ParserTest : public ::testing::Test {
 protected:
  ParserTest() : started_("parser") {}

  void SetUp() override {
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug & ~level_status & ~level_info);
    status.show_numbers = true;
    internal_errors.clear();
    do_internalerror = capture_internalerror;
    current_settings = init_settings;
    current_settings.fputype = fpu_vfp;
    tmpdir_ = testsupport::make_temp_dir("parse");
    loaded_units = std::make_unique<TLinkedList>();
    module_ = new tmodule(nullptr, "prog", (tmpdir_ / "prog.pas").string(), false);
    addloadedunit(module_);
    module_->updatemaps();
    set_current_module(module_);
    module_->local_macros = std::make_unique<tmacrosymtable>(false);
    macrosymtablestack->push(module_->local_macros.get());
    // The built-in types and symbols, as the system unit declares them.
    module_->interface_table = std::make_unique<tglobalsymtable>("SYSTEM", module_->load_index);
    stack_ = std::make_unique<TSymtablestack>();
    symtablestack = stack_.get();
    symtablestack->push(module_->interface_table.get());
    systemunit = module_->interface_table.get();
    module_->parsing_interface = true;
    create_intern_types();
    create_intern_symbols();
    // The system unit declares Integer; the default mode's is SmallInt.
    module_->interface_table->insert(ctypesym.create("Integer", s16inttype));
    module_->parsing_interface = false;
    // The program's own table on top.
    module_->implementation_table = std::make_unique<tstaticsymtable>("PROG", module_->load_index);
    symtablestack->push(module_->implementation_table.get());
    initparserstate();
  }

  void TearDown() override {
    main_.reset();
    current_procinfo = nullptr;
    current_scanner = nullptr;
    symtablestack = nullptr;
    systemunit = nullptr;
    set_current_module(nullptr);
    loaded_units.reset();
    do_internalerror = def_internalerror;
    status.show_numbers = false;
    std::filesystem::remove_all(tmpdir_);
  }

  // Makes pd the routine being compiled: a symbol of that name in the
  // module's implementation table, and its routine state in main_.
  void start_routine(tprocdef* pd, const std::string& name, tproctypeoption kind) {
    auto* ps = cprocsym.create(name);
    module_->implementation_table->insert(ps);
    pd->procsym = ps;
    ps->procdeflist.add(pd);
    pd->routine_kind = kind;
    main_.reset(create_procinfo(nullptr, pd));
    current_procinfo = main_.get();
  }

  // Opens a scanner on the text and reads its first token.
  void open(const std::string& text) {
    const std::filesystem::path p = tmpdir_ / "prog.pas";
    std::ofstream(p, std::ios::binary) << text;
    module_->module_scanner = std::make_unique<tscannerfile>(p.string());
    current_scanner = module_->module_scanner.get();
    current_scanner->firstfile();
    current_scanner->readtoken(false);
  }

  // Parses the text as the declarations and main block of a program
  // (up to the final '.'); the tree stays in main().  False when a fatal
  // message ended the parse.
  bool parse_program(const std::string& text) {
    open(text);
    tprocdef* pd = cprocdef.create(1, true);
    release_symtable(pd->local_table);
    pd->local_table = module_->implementation_table.get();
    start_routine(pd, "$main", potype_program_init);
    try {
      main_->parse_body();
      consume(tok_point);
    } catch (const ECompilerAbort&) {
      current_procinfo = nullptr;
      return false;
    }
    current_procinfo = nullptr;
    return true;
  }

  // The messages of the error classes shown, with number and position,
  // without those about the use and initialisation of variables, which
  // the type checks give (their own tests look at them).
  std::vector<Shown> problems() const {
    std::vector<Shown> r;
    for (const auto& m : captured_)
      if ((m.level & level_errorclass) && !is_variable_use_message(m.nr))
        r.push_back({m.nr, strip_position(m.text), m.pos.line, m.pos.column});
    return r;
  }
  static bool is_variable_use_message(int32_t nr) {
    return (nr >= 5023 && nr <= 5028) || nr == 5036 || nr == 5037 || (nr >= 5057 && nr <= 5060) ||
           (nr >= 5089 && nr <= 5094);
  }
  std::vector<int32_t> problem_numbers() const {
    std::vector<int32_t> r;
    for (const Shown& s : problems()) r.push_back(s.nr);
    return r;
  }

  // The kinds of a tree, children in parentheses, without the conversions
  // the type checks insert: "assignn(loadn,addn(loadn,loadn))".
  static std::string shape(const tnode* n) {
    if (!n) return "nil";
    if (n->nodetype == typeconvn) return shape(static_cast<const tunarynode*>(n)->left.get());
    std::string s = nodetype2str[n->nodetype];
    std::vector<const tnode*> kids;
    if (n->nodetype == callparan) {
      // A parameter chain reads as a list, first node first.
      const auto* p = static_cast<const tbinarynode*>(n);
      return "callparan(" + shape(p->left.get()) + ")" + (p->right ? "," + shape(p->right.get()) : "");
    }
    if (n->nodetype == blockn) {
      // The statements of the block in order.
      for (const tnode* st = static_cast<const tunarynode*>(n)->left.get(); st;
           st = static_cast<const tbinarynode*>(st)->right.get())
        kids.push_back(static_cast<const tunarynode*>(st)->left.get());
    } else if (const auto* l = dynamic_cast<const tloopnode*>(n)) {
      // Condition or variable, then the parts; missing ones as nil.
      for (const tnode* k : {l->left.get(), l->right.get(), l->third.get(), l->fourth.get()}) kids.push_back(k);
      while (!kids.empty() && !kids.back()) kids.pop_back();
    } else if (const auto* b = dynamic_cast<const tbinarynode*>(n)) {
      kids.push_back(b->left.get());
      if (b->right || dynamic_cast<const ttertiarynode*>(n)) kids.push_back(b->right.get());
      if (const auto* t = dynamic_cast<const ttertiarynode*>(n)) kids.push_back(t->third.get());
    } else if (const auto* u = dynamic_cast<const tunarynode*>(n)) {
      if (u->left) kids.push_back(u->left.get());
    }
    while (!kids.empty() && !kids.back()) kids.pop_back();
    if (kids.empty()) return s;
    s += "(";
    for (size_t i = 0; i < kids.size(); ++i) s += (i ? "," : "") + shape(kids[i]);
    return s + ")";
  }

  // The shape of the i-th statement of the main block.
  std::string statement(size_t i) const {
    const tnode* st = main_ && main_->code ? static_cast<const tunarynode*>(main_->code.get())->left.get() : nullptr;
    for (; st && i > 0; --i) st = static_cast<const tbinarynode*>(st)->right.get();
    return st ? shape(static_cast<const tunarynode*>(st)->left.get()) : "none";
  }

  // The tree of the main block as "tree.log" writes it.
  std::string tree() const {
    std::ostringstream out;
    printnode(out, main_ ? main_->code.get() : nullptr);
    return out.str();
  }

  // A parameterless routine of the system unit under the name by which
  // the lowerings call their run-time helpers ("$" and the lower-case name,
  // as a compilerproc is named).
  void add_system_routine(const std::string& name) {
    tprocsym* ps = cprocsym.create("$" + name);
    module_->interface_table->insert(ps);
    tprocdef* pd = cprocdef.create(2, false);
    module_->interface_table->insertdef(pd);
    pd->procsym = ps;
    ps->procdeflist.add(pd);
  }

  // A symbol of the program's table.
  template <class S = tsym>
  S* sym(const std::string& key) const {
    return static_cast<S*>(module_->implementation_table->find(key));
  }

  // The text after the position and kind prefix of a message line.
  static std::string strip_position(const std::string& text) {
    for (const char* kind : {"Fatal: ", "Error: ", "Warning: ", "Note: ", "Hint: "}) {
      const size_t at = text.find(kind);
      if (at != std::string::npos) return text.substr(at + std::string(kind).size());
    }
    return text;
  }

  testsupport::StartedCompiler started_;
  testsupport::MessageCapture captured_{true};
  std::filesystem::path tmpdir_;
  tmodule* module_ = nullptr;
  std::unique_ptr<TSymtablestack> stack_;
  std::unique_ptr<tcgprocinfo> main_;
};

}  // namespace zrk::parsertest
