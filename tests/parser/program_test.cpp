// Whole small programs of the language core, parsed, checked and
// first-passed routine by routine: they give no message at all, and the
// main block's tree shows the lowerings (for loops in their while form,
// WriteLn as helper calls, short-string assignments as helper calls,
// folded constants and inserted conversions).
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

class WholeProgram : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    // The run-time helpers of the lowerings, as the system unit declares
    // them; a text file's size comes from its TEXTREC record.
    module_->parsing_interface = true;
    declare_textrec();
    tdef* text = search_system_type("TEXT")->typedef_;
    declare("zrk_get_output", {}, voidpointertype);
    const std::pair<const char*, tdef*> writes[] = {{"zrk_write_text_shortstr", cshortstringtype},
                                                    {"zrk_write_text_sint", sinttype},
                                                    {"zrk_write_text_uint", uinttype},
                                                    {"zrk_write_text_char", cansichartype},
                                                    {"zrk_write_text_boolean", pasbool1type}};
    for (const auto& [name, def] : writes)
      declare(name, {{"LEN", s32inttype, vs_value}, {"T", text, vs_var}, {"V", def, vs_const}});
    for (const char* name : {"zrk_write_end", "zrk_writeln_end"}) declare(name, {{"T", text, vs_var}});
    declare("zrk_iocheck", {});
    declare("zrk_shortstr_to_shortstr", {{"RES", cshortstringtype, vs_out}, {"S", cshortstringtype, vs_const}});
    module_->parsing_interface = false;
  }

  struct Para {
    const char* name;
    tdef* def;
    tvarspez spez;
  };
  // A routine of the system unit under its helper name.
  void declare(const std::string& name, std::initializer_list<Para> paras, tdef* result = nullptr) {
    tprocsym* ps = cprocsym.create("$" + name);
    module_->interface_table->insert(ps);
    tprocdef* pd = cprocdef.create(2, false);
    module_->interface_table->insertdef(pd);
    pd->procsym = ps;
    ps->procdeflist.add(pd);
    pd->routine_options.include(po_compilerproc);
    uint16_t nr = 10;
    for (const Para& p : paras) {
      pd->param_table->insert(cparavarsym.create(p.name, nr, p.spez, p.def, tvaroptions{}));
      nr += 10;
    }
    pd->result_def = result ? result : voidtype;
    pd->calcparas();
  }
  void declare_textrec() {
    auto* st = new trecordsymtable("TEXTREC", 0, 1);
    // The new definition registers itself with the open table.
    trecorddef* r = crecorddef.create("TEXTREC", st);
    for (const char* f : {"HANDLE", "MODE"}) {
      tfieldvarsym* fs = cfieldvarsym.create(f, vs_value, s64inttype, tvaroptions{});
      st->insert(fs);
      fs->fieldoffset = st->data_size;
      st->setdatasize(st->data_size + 8);
    }
    module_->interface_table->insert(ctypesym.create("TEXTREC", r));
  }

  // Every message of the error, warning, note and hint classes.
  std::vector<Shown> messages() const {
    std::vector<Shown> r;
    for (const auto& m : captured_)
      if (m.level & level_errorclass) r.push_back({m.nr, strip_position(m.text), m.pos.line, m.pos.column});
    for (const int64_t e : internal_errors) r.push_back({static_cast<int32_t>(e), "internal error", 0, 0});
    return r;
  }
};

TEST_F(WholeProgram, RoutinesNestedRecursiveAndForward) {
  ASSERT_TRUE(parse_program(
      "function fib(n: longint): longint; forward;\n"
      "function fact(n: longint): longint;\n"
      "begin\n"
      "  if n <= 1 then fact := 1 else fact := n * fact(n - 1)\n"
      "end;\n"
      "function fib(n: longint): longint;\n"
      "begin\n"
      "  if n < 2 then fib := n else fib := fib(n - 1) + fib(n - 2)\n"
      "end;\n"
      "procedure outer(var total: longint);\n"
      "var k: longint;\n"
      "  procedure inner(step: longint);\n"
      "  begin\n"
      "    k := k + step\n"
      "  end;\n"
      "begin\n"
      "  k := 0;\n"
      "  inner(2);\n"
      "  inner(3);\n"
      "  total := k\n"
      "end;\n"
      "var t: longint;\n"
      "begin\n"
      "  t := 1;\n"
      "  outer(t);\n"
      "  t := t + fact(5) + fib(10);\n"
      "  if t > 100 then exit;\n"
      "  WriteLn(t)\n"
      "end."));
  EXPECT_EQ(messages(), std::vector<Shown>{});
}

TEST_F(WholeProgram, RecordsArraysShortStringsCaseAndFormattedWrites) {
  ASSERT_TRUE(parse_program(
      "type\n"
      "  TPoint = record x, y: longint end;\n"
      "  TGrid = array[1..3, 1..3] of byte;\n"
      "  TColour = (red, green, blue);\n"
      "var\n"
      "  p: TPoint;\n"
      "  g: TGrid;\n"
      "  s: string[10];\n"
      "  i, j: longint;\n"
      "  c: char;\n"
      "  ok: boolean;\n"
      "  col: TColour;\n"
      "  q: ^TPoint;\n"
      "begin\n"
      "  p.x := 1; p.y := 2;\n"
      "  q := @p;\n"
      "  q^.y := q^.x + 1;\n"
      "  for i := 3 downto 1 do\n"
      "    for j := 1 to 3 do\n"
      "      g[i, j] := i * j;\n"
      "  s := 'abc';\n"
      "  c := s[2];\n"
      "  col := succ(red);\n"
      "  case g[2, 3] of\n"
      "    0: ok := false;\n"
      "    1..5: ok := true;\n"
      "    6, 7: ok := p.x > 0\n"
      "  else\n"
      "    ok := col = blue\n"
      "  end;\n"
      "  while not ok do begin inc(i); ok := i > high(byte) end;\n"
      "  repeat dec(i) until i < low(g);\n"
      "  Write(s:5, c:2, ok:6);\n"
      "  WriteLn(p.x + p.y:4, Length(s), Ord(c), sizeof(TPoint))\n"
      "end."));
  EXPECT_EQ(messages(), std::vector<Shown>{});
}

// -vp: the main block as the code generator receives it.  The test's code
// generator prints the tree where the real one does.
TEST_F(WholeProgram, TreeLogShowsTheLoweredMainBlock) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmpdir_);
  paraprintnodetree = true;
  printnode_reset();
  const tgeneratecodeproc saved = do_generate_code;
  do_generate_code = [](tcgprocinfo& pi) { pi.printproc("right before code generation"); };
  const bool ok = parse_program(
      "const width = 2 + 3;\n"
      "var i: longint; b: byte; s: string[10];\n"
      "begin\n"
      "  b := 7;\n"
      "  s := 'hi';\n"
      "  for i := 1 to b do\n"
      "    WriteLn(s:width, i)\n"
      "end.");
  if (ok) main_->generate_code();
  do_generate_code = saved;
  paraprintnodetree = false;
  printnodefile.close();
  std::ifstream in(tmpdir_ / "tree.log");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  EXPECT_EQ(messages(), std::vector<Shown>{});
  const std::string all = text.str();
  const size_t from = all.find("right before code generation\n");
  ASSERT_NE(from, std::string::npos) << all;
  const std::string log = all.substr(from);
  // The pieces in the order the log shows them.
  const std::vector<std::string> order = {
      // b := 7
      "symbol = b", "value = 7",
      // the short-string assignment as its helper call
      "proc = $zrk_shortstr_to_shortstr(out ShortString;const ShortString);", "symbol = s",
      // the for loop in its while form: the end value in a temporary,
      // converted from Byte to the counter's LongInt, the guard 1 <= end,
      // the counter started one below 1, a repeat loop that steps first
      "(tempcreaten", "convtype = tc_int_2_int", "symbol = b", "(ifn", "(lten", "value = 1", "(temprefn",
      "symbol = i", "value = 0", "(whilerepeatn", "(gten", "symbol = i", "(temprefn", "inlinenumber = in_succ_x",
      // WriteLn as its helper calls; the width is the folded constant 2 + 3
      // and the LongInt goes to the helper converted to Int64
      "proc = $zrk_get_output", "proc = $zrk_write_text_shortstr(LongInt;var Text;const ShortString);",
      "symbol = s", "value = 5", "proc = $zrk_write_text_sint(LongInt;var Text;const Int64);",
      "convtype = tc_int_2_int", "symbol = i", "value = 0", "proc = $zrk_writeln_end(var Text);",
      "(tempdeleten"};
  size_t at = 0;
  for (const std::string& piece : order) {
    const size_t next = log.find(piece, at);
    ASSERT_NE(next, std::string::npos) << piece << " after offset " << at << " in\n" << log;
    at = next + piece.size();
  }
  for (const char* gone : {"(forn", "(addn", "0x"}) EXPECT_EQ(log.find(gone), std::string::npos) << gone;
}

}  // namespace
}  // namespace zrk::parsertest
