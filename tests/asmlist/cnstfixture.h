// Shared set-up of the tests of the typed-constant builder and of the
// tables built with it: a program module "Prog" with assembler data, a
// system table of its own with the built-in types, the module's
// implementation table open, and helpers for records, builders, finished
// data and the bytes GNU as makes of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmcnst.h"
#include "asmout/gasfixture.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk::cnsttest {

using gastest::Lines;
using gastest::split_lines;

class TypedConstTest : public gastest::GasWriterTest {
 protected:
  void start_builder_module(const std::string& options = "") {
    start_module(options);
    // Symbols are looked up without a scanner that would count their uses.
    saved_countsymuse_ = do_countsymuse;
    do_countsymuse = [] { return true; };
    // The built-in types, in a system table of the test's own.
    system_ = std::make_unique<tglobalsymtable>("SYSTEM", 0);
    systemunit = system_.get();
    module_->parsing_interface = false;
    module_->implementation_table = std::make_unique<tstaticsymtable>("PROG", module_->load_index);
    stack_ = std::make_unique<tdefawaresymtablestack>();
    symtablestack = stack_.get();
    symtablestack->push(system_.get());
    create_intern_types();
    symtablestack->push(module_->implementation_table.get());
  }
  void restart_builder_module(const std::string& options = "") {
    symtablestack = nullptr;
    stack_.reset();
    current_asmdata = nullptr;
    data_.reset();
    compiler_startup().stop();
    systemunit = nullptr;
    system_.reset();
    start_builder_module(options);
  }
  void TearDown() override {
    symtablestack = nullptr;
    stack_.reset();
    GasWriterTest::TearDown();
    systemunit = nullptr;
    system_.reset();
    do_countsymuse = saved_countsymuse_;
  }

  // A record of the fields' types, laid out with the packing mode.
  trecorddef* record_of(const std::vector<tdef*>& fields, int8_t mode = 0) {
    auto* st = new trecordsymtable("TR" + std::to_string(++records_), mode, 0);
    trecorddef* rec = crecorddef.create(st->realname, st);
    for (size_t i = 0; i < fields.size(); ++i) {
      tfieldvarsym* f = cfieldvarsym.create("F" + std::to_string(i), vs_value, fields[i], tvaroptions{});
      st->insert(f);
      st->addfield(f, vis_public);
    }
    st->addalignmentpadding();
    return rec;
  }
  static tfieldvarsym* field(trecorddef* rec, int i) {
    return static_cast<tfieldvarsym*>(rec->symtable->find("F" + std::to_string(i)));
  }

  // By default the data get a section of their own, in which the writer
  // merges neighbouring constants of one size into one line.
  static std::unique_ptr<ttai_typedconstbuilder> builder(ttcasmlistoptions o = {tco_new_section}) {
    return CTAI_TYPEDCONSTBUILDER(o);
  }
  TAsmSymbol* global(const std::string& name, tdef* def) {
    return current_asmdata->defineasmsymbol(name, AB_GLOBAL, AT_DATA, def);
  }
  // The record {byte; longint; byte} with the values 1, $12345678, 3.
  trecorddef* emit_abc(ttai_typedconstbuilder& b, int8_t mode = 0) {
    trecorddef* rec = record_of({u8inttype, s32inttype, u8inttype}, mode);
    b.maybe_begin_aggregate(rec);
    b.emit_ord_const(1, u8inttype);
    b.emit_ord_const(0x12345678, s32inttype);
    b.emit_ord_const(3, u8inttype);
    b.maybe_end_aggregate(rec);
    return rec;
  }
  // The finished list as text, its data in a section of their own.
  Lines finished_lines(ttai_typedconstbuilder& b, const std::string& name, tdef* def, int32_t align = 8) {
    return tree_lines(b.get_final_asmlist(global(name, def), def, sec_data, name, align));
  }
  // The data lines of the finished list: between the symbol and its end.
  Lines body(ttai_typedconstbuilder& b, const std::string& name, tdef* def, int32_t align = 8) {
    const Lines all = finished_lines(b, name, def, align);
    auto from = std::find(all.begin(), all.end(), name + ":");
    auto to = std::find(all.begin(), all.end(), ".Le0:");
    if (from == all.end() || to == all.end()) return all;
    return Lines(from + 1, to);
  }
  // The bytes of the data section .data.n_<name> (or of the section named)
  // of the assembled text.
  std::string data_bytes(const std::string& text, const std::string& name, const std::string& section = "") {
    EXPECT_EQ(assemble(text), "");
    const Lines dump = split_lines(objdump({"-s", "-j", section.empty() ? ".data.n_" + name : section}));
    std::string hex;
    for (const std::string& l : dump) {
      if (l.size() < 43 || l[0] != ' ') continue;
      for (char c : l.substr(6, 36))
        if (c != ' ') hex += c;
    }
    return hex;
  }

  std::unique_ptr<TSymtablestack> stack_;
  std::unique_ptr<TSymtable> system_;
  tcountsymuseproc saved_countsymuse_ = nullptr;
  int records_ = 0;
};

}  // namespace zrk::cnsttest
