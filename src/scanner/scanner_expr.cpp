// Compile-time expressions: the conditions of $IF and $ELSEIF, the values
// of SETC and the integer arguments of directives, read straight from the
// directive's comment by a small recursive-descent parser and computed on
// typed values.
#include <cstdlib>
#include <string_view>

#include "core/cutils.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

// Evaluates the expression inside a directive while reading it straight from the comment. The
// entry points at the end load one token through readpreproc, descend through parse_subexpr and
// parse_factor, and get back a texprvalue whose expr_def points to one of these six shared
// definitions. Operators are then dispatched by evaluate on the kinds and definitions of their
// operands. scanner_initialization has to run before any value is created and scanner_finalization
// after the last one is used, because values hold plain pointers to the definitions. The current
// token lives in preproc_tok and preproc_text, so a reader must copy the text it needs before it
// reads on.
tdef* expr_sint_def = nullptr;
tdef* expr_uint_def = nullptr;
tdef* expr_bool_def = nullptr;
tdef* expr_str_def = nullptr;
tdef* expr_set_def = nullptr;
tdef* expr_real_def = nullptr;

namespace {

// The definitions above belong to the scanner unit.
std::vector<std::unique_ptr<tdef>> expr_defs;

// Takes ownership of d and hands the same pointer back, so the globals are plain views into
// expr_defs. The order of the calls is the order of creation, which scanner_finalization relies on
// when it frees from the back.
tdef* keep_def(tdef* d) {
  expr_defs.emplace_back(d);
  return d;
}

// ---------------------------------------------------------------------------
// Type predicates on the definitions an expression value can have.

const torddef* as_orddef(const tdef* d) { return dyn_cast_or_null<torddef>(d); }

// Relies on the order of tordtype: the unsigned kinds and the signed kinds must each stay
// contiguous, with customint tested apart. The Boolean test below depends on the same kind of
// range.
bool is_integer_kind(tordtype t) { return (t >= u8bit && t <= u64bit) || (t >= s8bit && t <= s64bit) || t == customint; }
bool is_boolean_kind(tordtype t) { return t >= pasbool1 && t <= bool64bit; }
bool is_char_kind(tordtype t) { return t == uchar || t == uwidechar; }

// Enumerations count as ordinals here, but def_is_integer and def_is_boolean refuse them because
// they look only at torddef. A null definition is no ordinal.
bool def_is_ordinal(const tdef* d) {
  if (d != nullptr && d->typ == enumdef) return true;
  const torddef* o = as_orddef(d);
  return o != nullptr && (is_integer_kind(o->ordtype) || is_boolean_kind(o->ordtype) || is_char_kind(o->ordtype));
}

bool def_is_integer(const tdef* d) {
  const torddef* o = as_orddef(d);
  return o != nullptr && is_integer_kind(o->ordtype);
}

bool def_is_boolean(const tdef* d) {
  const torddef* o = as_orddef(d);
  return o != nullptr && is_boolean_kind(o->ordtype);
}

bool def_is_fpu(const tdef* d) { return d != nullptr && d->typ == floatdef; }

// A single character counts as string-like as well as ordinal, so evaluate_arithmetic may accept
// it beside either sort of operand.
bool def_is_stringlike(const tdef* d) {
  if (d != nullptr && d->typ == stringdef) return true;
  const torddef* o = as_orddef(d);
  return o != nullptr && is_char_kind(o->ordtype);
}

// Error values can reach the messages without a definition, so null gets a printable name instead
// of being dereferenced.
std::string type_name(const tdef* d) { return d != nullptr ? d->Typename() : std::string("<erroneous type>"); }

}  // namespace

void scanner_initialization() {
  installscannerhooks();
  // The hooks are installed on each call, but the definitions are built once; a second call must
  // not replace pointers that existing values already hold.
  if (expr_sint_def != nullptr) return;
  expr_sint_def = keep_def(corddef.create(s64bit, Tconstexprint(std::numeric_limits<int64_t>::min()),
                                          Tconstexprint(std::numeric_limits<int64_t>::max()), false));
  expr_uint_def = keep_def(corddef.create(u64bit, Tconstexprint(uint64_t{0}),
                                          Tconstexprint(std::numeric_limits<uint64_t>::max()), false));
  expr_bool_def = keep_def(corddef.create(pasbool1, Tconstexprint(uint64_t{0}), Tconstexprint(uint64_t{1}), false));
  expr_str_def = keep_def(cstringdef.createansi(0, false));
  // The element type is the signed definition, so that one must be created earlier. The bounds 0
  // to 255 match the 256 bits that texprset is indexed with.
  expr_set_def = keep_def(csetdef.create(expr_sint_def, 0, 255, false));
  expr_real_def = keep_def(cfloatdef.create(s80real, false));
}

void scanner_finalization() {
  // Clearing the globals first leaves no pointer to a freed definition, and lets a later
  // scanner_initialization build a new set, since it tests expr_sint_def for null.
  expr_sint_def = expr_uint_def = expr_bool_def = expr_str_def = expr_set_def = expr_real_def = nullptr;
  // The set definition refers to the signed one: free it first.
  while (!expr_defs.empty()) expr_defs.pop_back();
}

// ---------------------------------------------------------------------------
// Values.

std::unique_ptr<texprvalue> texprvalue::create_error() {
  auto v = std::make_unique<texprvalue>();
  v->expr_kind = ek_none;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_ord(const Tconstexprint& value) {
  auto v = std::make_unique<texprvalue>();
  v->expr_kind = ek_ord;
  v->ordvalue = value;
  // The signedness of the constant picks the definition, so results of arithmetic get a type that
  // fits without the caller naming one.
  v->expr_def = value.is_signed ? expr_sint_def : expr_uint_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_int(int64_t i) {
  auto v = create_ord(Tconstexprint(i));
  v->expr_def = expr_sint_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_uint(uint64_t u) {
  auto v = create_ord(Tconstexprint(u));
  v->expr_def = expr_uint_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_bool(bool b) {
  auto v = create_ord(Tconstexprint(uint64_t{b ? 1u : 0u}));
  // Overrides the integer definition chosen by create_ord. Without this the value would pass isint
  // and be refused no longer where an integer is wanted, and it would lose its Boolean type in
  // messages.
  v->expr_def = expr_bool_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_str(const std::string& s) {
  auto v = std::make_unique<texprvalue>();
  v->expr_kind = ek_str;
  v->strvalue = s;
  v->expr_def = expr_str_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_set(const texprset& s) {
  auto v = std::make_unique<texprvalue>();
  v->expr_kind = ek_set;
  v->setvalue = s;
  v->expr_def = expr_set_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::create_real(double d) {
  auto v = std::make_unique<texprvalue>();
  v->expr_kind = ek_real;
  v->realvalue = d;
  v->expr_def = expr_real_def;
  return v;
}

std::unique_ptr<texprvalue> texprvalue::try_parse_number(const std::string& s) {
  int64_t i = 0;
  // The signed reading comes first, so an ordinary number such as 12 is signed. Only text that it
  // refuses is tried as unsigned, and text that both refuse may still be a real. The result is
  // null when all three fail.
  if (val(s, i)) return create_int(i);
  uint64_t u = 0;
  if (val(s, u)) return create_uint(u);
  return try_parse_real(s);
}

std::unique_ptr<texprvalue> texprvalue::try_parse_real(const std::string& s) {
  // Pascal's real syntax: digits, an optional fraction, an optional exponent.
  size_t i = 0;
  // The syntax is checked by hand before strtod sees the text, because strtod would also take
  // forms such as inf or hexadecimal. For 1.5E3 digits becomes 2 and expdigits 1, i reaches the
  // end and the value is 1500.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point are enough, so 5. and .5 pass while a lone point or sign
  // does not.
  if (digits == 0) return nullptr;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expdigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expdigits;
    if (expdigits == 0) return nullptr;
  }
  // Trailing characters make the whole text no number, so 12AB yields null rather than 12.
  if (i != s.size()) return nullptr;
  return create_real(std::strtod(s.c_str(), nullptr));
}

void texprvalue::error(const std::string& expected, const std::string& place) const {
  // E: Compile time expression: Wanted $1 but got $2 at $3
  message3(scan_e_compiletimeexpression, expected, type_name(expr_def), place);
}

// An integer 0 or 1 counts as Boolean too, whatever its definition says. The logical operators
// test this first, so NOT 0 gives TRUE, while NOT 2 is bitwise and gives -3.
bool texprvalue::isboolean() const {
  if (expr_kind != ek_ord) return false;
  if (def_is_boolean(expr_def)) return true;
  return def_is_integer(expr_def) && (ordvalue == Tconstexprint(uint64_t{0}) || ordvalue == Tconstexprint(uint64_t{1}));
}

// Looks at the definition, not the value: a real Boolean is no integer here, although the integers
// 0 and 1 pass both this test and isboolean.
bool texprvalue::isint() const { return expr_kind == ek_ord && def_is_integer(expr_def); }

// Reads the ordinal bits without checking the kind, as do asint and asint64, so callers test
// isboolean or isint beforehand.
bool texprvalue::asbool() const { return ordvalue.uvalue != 0; }

// Keeps the low 32 bits only: 4294967297 comes back as 1.
int32_t texprvalue::asint() const { return static_cast<int32_t>(static_cast<uint32_t>(ordvalue.uvalue)); }

// The 64 bits are reinterpreted, so an unsigned value above the signed maximum comes back
// negative: 18446744073709551615 becomes -1.
int64_t texprvalue::asint64() const { return static_cast<int64_t>(ordvalue.uvalue); }

std::string texprvalue::asstr() const {
  switch (expr_kind) {
    case ek_none: return {};
    // A Boolean is written as its ordinal, 1 or 0. handle_setc_directive replaces that by TRUE or
    // FALSE itself.
    case ek_ord: return tostr(ordvalue);
    case ek_str:
    case ek_resstr: return strvalue;
    case ek_real: return realtostr(realvalue);
    case ek_set: {
      // Each member is enclosed by commas on both sides: the set [1, 3] gives ,1,3, and the empty
      // set a single comma. A search for ,3, therefore cannot match 13.
      std::string s = ",";
      for (int i = 0; i < 256; ++i)
        if (setvalue[i / 8] & (1u << (i % 8))) s += tostr(i) + ",";
      return s;
    }
    default: internalerror(2013112801);
  }
}

namespace {

double asreal(const texprvalue& v) {
  if (v.expr_kind == ek_real) return v.realvalue;
  // The same 64 bits are read by their signedness; taken as unsigned, -1 would turn into about
  // 1.8E19. The value must be a real or an ordinal.
  return v.ordvalue.is_signed ? static_cast<double>(v.ordvalue.svalue()) : static_cast<double>(v.ordvalue.uvalue);
}

bool is_comparison(ttoken op) {
  return op == tok_equal || op == tok_gt || op == tok_lt || op == tok_gte || op == tok_lte || op == tok_unequal;
}

template <typename T>
bool compare(const T& a, const T& b, ttoken op) {
  // The default branch stands for tok_unequal, so any other operator would silently be taken as
  // unequal. Callers make sure with is_comparison first.
  switch (op) {
    case tok_equal: return a == b;
    case tok_gt: return a > b;
    case tok_lt: return a < b;
    case tok_gte: return a >= b;
    case tok_lte: return a <= b;
    default: return a != b;
  }
}

// NOT of an ordinal for its type: unsigned kinds of 64 bits as unsigned,
// the others as a signed value of the widened type; other types unchanged.
std::unique_ptr<texprvalue> not_ordvalue(const texprvalue& v) {
  auto r = std::make_unique<texprvalue>(v);
  const torddef* o = as_orddef(v.expr_def);
  if (o == nullptr || !(is_integer_kind(o->ordtype) || is_char_kind(o->ordtype))) return r;
  // Unsigned 64-bit values stay unsigned, so NOT of 18446744073709551615 is 0. The remaining
  // integer and character kinds are complemented over all 64 bits and become signed: 2 turns into
  // -3.
  if (o->ordtype == u64bit) {
    r->ordvalue = Tconstexprint(~v.ordvalue.uvalue, false);
  } else {
    r->ordvalue = Tconstexprint(~v.ordvalue.uvalue, true);
    r->expr_def = expr_sint_def;
  }
  return r;
}

using texprresult = std::unique_ptr<texprvalue>;

// l IN r: whether the ordinal l (0..255) is a member of the set r.
texprresult evaluate_in(const texprvalue& l, const texprvalue& r) {
  if (r.expr_kind != ek_set) {
    r.error("Set", "IN");
    return texprvalue::create_error();
  }
  if (!def_is_ordinal(l.expr_def) || l.expr_kind != ek_ord) {
    l.error("Ordinal", "IN");
    return texprvalue::create_error();
  }
  bool member = false;
  // The range is tested on the full constant before it serves as an index, so 300 IN [1] or a
  // negative ordinal is simply FALSE. A value of 10 then looks at bit 2 of byte 1.
  if (l.ordvalue >= Tconstexprint(int64_t{0}) && l.ordvalue <= Tconstexprint(int64_t{255})) {
    uint64_t n = l.ordvalue.uvalue;
    member = (r.setvalue[n / 8] & (1u << (n % 8))) != 0;
  }
  return texprvalue::create_bool(member);
}

bool is_ordvalue(const texprvalue& x) { return x.expr_kind == ek_ord && def_is_ordinal(x.expr_def); }

// OR and AND: of Booleans, else bitwise of ordinals.
texprresult evaluate_or_and(const texprvalue& l, const texprvalue& r, ttoken op) {
  const char* place = op == tok_op_or ? "OR" : "AND";
  // The left operand decides the meaning. 2 OR 1 starts with a value that is no Boolean and is
  // computed bitwise as 3, whereas 0 OR 1 is a Boolean TRUE. A Boolean on the left demands one on
  // the right.
  if (l.isboolean()) {
    if (!r.isboolean()) {
      r.error("Boolean", place);
      return texprvalue::create_error();
    }
    return texprvalue::create_bool(op == tok_op_or ? l.asbool() || r.asbool() : l.asbool() && r.asbool());
  }
  if (is_ordvalue(l)) {
    if (!is_ordvalue(r)) {
      r.error("Ordinal", place);
      return texprvalue::create_error();
    }
    return texprvalue::create_ord(op == tok_op_or ? l.ordvalue | r.ordvalue : l.ordvalue & r.ordvalue);
  }
  l.error("Boolean", place);
  return texprvalue::create_error();
}

// XOR: of Booleans, else bitwise of ordinals.
texprresult evaluate_xor(const texprvalue& l, const texprvalue& r) {
  // The choice between Boolean and bitwise follows the left operand as in evaluate_or_and: 6 XOR 3
  // gives 5, 1 XOR 0 gives TRUE.
  if (!l.isboolean()) {
    if (is_ordvalue(l)) {
      if (!is_ordvalue(r)) {
        r.error("Ordinal", "XOR");
        return texprvalue::create_error();
      }
      return texprvalue::create_ord(l.ordvalue ^ r.ordvalue);
    }
    l.error("Boolean", "XOR");
    return texprvalue::create_error();
  }
  if (!r.isboolean()) {
    r.error("Boolean", "XOR");
    return texprvalue::create_error();
  }
  return texprvalue::create_bool(l.asbool() != r.asbool());
}

// NOT: of a Boolean, else bitwise of an ordinal.
texprresult evaluate_not(const texprvalue& l) {
  if (l.isboolean()) return texprvalue::create_bool(!l.asbool());
  if (is_ordvalue(l)) return not_ordvalue(l);
  l.error("Boolean", "NOT");
  return texprvalue::create_error();
}

// Arithmetic and comparison of two ordinals in compile-time integers.
texprresult evaluate_ordinal_operation(const Tconstexprint& a, const Tconstexprint& b, ttoken op) {
  if (is_comparison(op)) return texprvalue::create_bool(compare(a, b, op));
  // A slash gives a real even for two integers: 7 / 2 is 3.5, while 7 DIV 2 is 3 further down. It
  // has to leave before the integer switch, whose default branch would shift right.
  if (op == tok_slash) return texprvalue::create_real(realdivide(a, b));
  // Tested before the division is carried out; the error value lets the parser go on after the
  // message.
  if ((op == tok_op_div || op == tok_op_mod) && b.uvalue == 0) {
    message(parser_e_divisionzero);
    return texprvalue::create_error();
  }
  Tconstexprint r;
  switch (op) {
    case tok_plus: r = a + b; break;
    case tok_minus: r = a - b; break;
    case tok_star: r = a * b; break;
    case tok_op_div: r = a / b; break;
    case tok_op_mod: r = a % b; break;
    case tok_op_shl: r = a << b; break;
    default: r = a >> b; break;
  }
  // Overflow is recorded in the constant by the operators and looked at once, after the switch, so
  // a new operator needs no check of its own as long as it sets the flag.
  if (r.overflow) {
    message(parser_e_overflowarithmetic);
    return texprvalue::create_error();
  }
  return texprvalue::create_ord(r);
}

// Concatenation and comparison of two texts.
texprresult evaluate_string_operation(const std::string& a, const std::string& b, ttoken op) {
  // The joined text goes through cut255, the same length limit that substituted macro values get.
  if (op == tok_plus) return texprvalue::create_str(cut255(a + b));
  // comparestr gives an ordering number, which is compared with 0 using the original operator:
  // 'abc' < 'abd' becomes a negative number < 0, hence TRUE.
  if (is_comparison(op)) return texprvalue::create_bool(compare(comparestr(a, b), 0, op));
  message(parser_e_illegalexpression);
  return texprvalue::create_error();
}

// Arithmetic and comparison of two reals.
texprresult evaluate_real_operation(double a, double b, ttoken op) {
  switch (op) {
    case tok_plus: return texprvalue::create_real(a + b);
    case tok_minus: return texprvalue::create_real(a - b);
    case tok_star: return texprvalue::create_real(a * b);
    case tok_slash: return texprvalue::create_real(a / b);
    // DIV, MOD and the shifts also end here when one operand is a real, since evaluate_arithmetic
    // passes them on; they have no meaning for reals and are reported.
    default:
      if (is_comparison(op)) return texprvalue::create_bool(compare(a, b, op));
      message(parser_e_illegalexpression);
      return texprvalue::create_error();
  }
}

// The arithmetic, comparison and shift operators: both operands numeric
// or both string-like.
texprresult evaluate_arithmetic(const texprvalue& l, const texprvalue& r, ttoken op) {
  auto numeric = [](const texprvalue& x) {
    return is_ordvalue(x) || (x.expr_kind == ek_real && def_is_fpu(x.expr_def));
  };
  auto stringlike = [](const texprvalue& x) {
    return x.expr_kind == ek_str || x.expr_kind == ek_resstr ||
           (x.expr_kind == ek_ord && def_is_stringlike(x.expr_def));
  };
  // An undefined name stays a text, so comparing it with a number, as in FOO >= 3, is refused
  // here. Error values fit neither group and are refused as well.
  if (!((numeric(l) && numeric(r)) || (stringlike(l) && stringlike(r)))) {
    // E: Incompatible types: got "$1" expected "$2"
    message2(type_e_incompatibletypesgot, type_name(l.expr_def), type_name(r.expr_def));
    return texprvalue::create_error();
  }
  // The order matters: two ordinals stay in exact integer arithmetic, any text among the operands
  // selects the string rules, and what is left has at least one real. Thus 1.5 + 2 is converted by
  // asreal and gives 3.5.
  if (l.expr_kind == ek_ord && r.expr_kind == ek_ord)
    return evaluate_ordinal_operation(l.ordvalue, r.ordvalue, op);
  if (l.expr_kind == ek_str || l.expr_kind == ek_resstr || r.expr_kind == ek_str || r.expr_kind == ek_resstr)
    return evaluate_string_operation(l.asstr(), r.asstr(), op);
  return evaluate_real_operation(asreal(l), asreal(r), op);
}

}  // namespace

std::unique_ptr<texprvalue> texprvalue::evaluate(const texprvalue* v, ttoken op) const {
  // v may be null for NOT alone; the other operators dereference it. Operand errors are reported
  // by the helpers, and the result is never null, so results can be chained without a check.
  switch (op) {
    case tok_op_in: return evaluate_in(*this, *v);
    case tok_op_or:
    case tok_op_and: return evaluate_or_and(*this, *v, op);
    case tok_op_xor: return evaluate_xor(*this, *v);
    case tok_op_not: return evaluate_not(*this);
    case tok_plus:
    case tok_minus:
    case tok_star:
    case tok_slash:
    case tok_equal:
    case tok_gt:
    case tok_lt:
    case tok_gte:
    case tok_lte:
    case tok_unequal:
    case tok_op_div:
    case tok_op_mod:
    case tok_op_shl:
    case tok_op_shr: return evaluate_arithmetic(*this, *v, op);
    default: return create_error();
  }
}

// ---------------------------------------------------------------------------
// The expression tokens.

namespace {

inline bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
inline bool is_word_start(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }

// Expression operators and punctuation of one character.
struct tonechar_row {
  char ch;
  ttoken token;
};
// The star is missing because it may begin the end of an old-style comment, which
// read_preproc_star has to decide. The closing brace is handled in readpreproc, as it must stay
// unread.
constexpr tonechar_row preproc_one_char_rows[] = {
    {'(', tok_lparen}, {')', tok_rparen}, {'+', tok_plus},     {',', tok_comma},    {'-', tok_minus},
    {'.', tok_point},  {'/', tok_slash},  {'=', tok_equal},    {'[', tok_lbracket}, {']', tok_rbracket},
    {'<', tok_lt},     {'>', tok_gt},
};

// Expression operators of two characters: {first, second, token}.
struct ttwochar_row {
  char first;
  char second;
  ttoken token;
};
constexpr ttwochar_row preproc_two_char_rows[] = {
    {'<', '=', tok_lte},
    {'<', '>', tok_unequal},
    {'>', '=', tok_gte},
};

// The token of an operator or punctuation starting with c.
void read_preproc_punctuation(tscannerfile& s) {
  const char first = c;
  ttoken t = tok_none;
  for (const tonechar_row& row : preproc_one_char_rows)
    if (row.ch == first) t = row.token;
  if (t == tok_none) s.illegal_char(first);
  // The first character is read past before the pairs are tried. For <= the single row gives
  // tok_lt, then c is = and the pair row turns it into tok_lte. No blanks are skipped between, so
  // a separated < = stays two tokens.
  s.readchar();
  for (const ttwochar_row& row : preproc_two_char_rows) {
    if (row.first == first && row.second == c) {
      s.readchar();
      t = row.token;
      break;
    }
  }
  s.preproc_tok = t;
}

// A star, or the end of a (*$...*) comment, which ends the expression.
void read_preproc_star(tscannerfile& s) {
  // One character of lookahead tells a multiplication from the comment end. In a brace comment *)
  // has no special meaning, so there the star is an operator and the parenthesis remains in c.
  s.readchar();
  if (c != ')' || current_commentstyle != comment_oldtp) {
    s.preproc_tok = tok_star;
    return;
  }
  s.dec_comment_level();
  s.readchar();
  current_commentstyle = comment_none;
  // The comment end is already read, so c now belongs to the source after the directive. The flag
  // makes readpreproc answer tok_kw_end from now on instead of taking source text as part of the
  // expression.
  s.preproc_ended = true;
  s.preproc_tok = tok_kw_end;
}

// $1F, %101, &17; an ampersand without octal digits escapes a word.
void read_preproc_prefixed(tscannerfile& s) {
  // Must be noted before readnumber moves c. A pattern of just the ampersand means that no digits
  // followed, and the word read next becomes tok_id without the keyword test, so an operator word
  // can be used as a name.
  const bool ampersand = c == '&';
  s.readnumber();
  if (ampersand && pattern.size() == 1) {
    s.readstring();
    s.preproc_tok = tok_id;
  } else {
    s.preproc_tok = tok_ordconst;
  }
  s.preproc_text = pattern;
}

// The digits from c on, appended to pattern; a digit is required.
void read_preproc_digits(tscannerfile& s) {
  if (!is_digit(c)) s.illegal_char(c);
  while (is_digit(c)) {
    pattern += c;
    s.readchar();
  }
}

// 12, 1.5, 1E5: a point must be followed by a digit, an E by an optional
// sign and a digit.
void read_preproc_decimal(tscannerfile& s) {
  // Leaves the leading digits in pattern, to which the rest is appended. For 1e-5 the text becomes
  // 1E-5 and the token tok_realconst; 12 alone stays tok_ordconst.
  s.readnumber();
  bool real = false;
  if (c == '.') {
    s.readchar();
    pattern += '.';
    read_preproc_digits(s);
    real = true;
  }
  if (c == 'e' || c == 'E') {
    pattern += 'E';
    s.readchar();
    if (c == '+' || c == '-') {
      pattern += c;
      s.readchar();
    }
    read_preproc_digits(s);
    real = true;
  }
  s.preproc_text = pattern;
  s.preproc_tok = real ? tok_realconst : tok_ordconst;
}

// Whether t is an operator that an active keyword may stand for.
bool is_preproc_operator(ttoken t) {
  // The two ranges depend on the order of ttoken; a token moved into or out of them changes which
  // keywords act as operators in directives.
  return (t >= tok_plus && t <= tok_unequal) || t == tok_op_in || t == tok_op_or || t == tok_op_and ||
         t == tok_op_div || t == tok_op_mod || (t >= tok_op_shl && t <= tok_op_xor);
}

// A word: an operator keyword, or tok_id (NOT and the functions included).
void read_preproc_word(tscannerfile& s) {
  s.readstring();
  s.preproc_text = pattern;
  s.preproc_tok = tok_id;
  ttoken kw = findkeyword(pattern);
  // A word that is a keyword only in other language modes remains a plain name here.
  if (kw == tok_none || !keyword_active(kw, current_settings.modeswitches)) return;
  // The token table maps a keyword to its operator token where there is one; OPERATOR_LEVELS and
  // evaluate know the operators by those tokens.
  ttoken t = ARRAYTOKENINFO[kw].op != tok_none ? ARRAYTOKENINFO[kw].op : kw;
  if (is_preproc_operator(t)) s.preproc_tok = t;
}

}  // namespace

void tscannerfile::readpreproc() {
  // Has to come before skipspace, which would already move through the source text behind a
  // finished old-style comment.
  if (preproc_ended) {
    preproc_tok = tok_kw_end;
    return;
  }
  skipspace();
  if (is_digit(c)) {
    read_preproc_decimal(*this);
    return;
  }
  if (is_word_start(c)) {
    read_preproc_word(*this);
    return;
  }
  switch (c) {
    case 26:
      checkpreprocstack();
      preproc_tok = tok_eof;
      break;
    case '$':
    case '%':
    case '&':
      read_preproc_prefixed(*this);
      break;
    case '\'':
      preproc_text = readquotedstring();
      preproc_tok = tok_strconst;
      break;
    case '*':
      read_preproc_star(*this);
      break;
    case '}':
      // The end of the directive, left for the directive to read.
      preproc_tok = tok_kw_end;
      break;
    default:
      read_preproc_punctuation(*this);
      break;
  }
}

void tscannerfile::preproc_consume(ttoken t) {
  // Reads on even after a mismatch, unlike expect, which leaves a wrong token in place.
  if (preproc_tok != t) message(scan_e_syntaxerrorwhileparsing);
  readpreproc();
}

// A hook for the meaning of source symbols. This default knows no values, so constants stay texts
// and SIZEOF or HIGH report an error until another function is assigned.
std::unique_ptr<texprvalue> (*preproc_symbol_value)(tpreprocquery, tsym*) = [](tpreprocquery, tsym*) {
  return std::unique_ptr<texprvalue>();
};

// ---------------------------------------------------------------------------
// The expression reader.

namespace {

bool macpas() { return current_settings.modeswitches.contains(m_macpas); }

// Reads on past t when it is the current token (true); otherwise reports
// msgnr and leaves the token (false).
bool expect(tscannerfile& s, ttoken t, int32_t msgnr = scan_e_evaluatingconditional) {
  if (s.preproc_tok != t) {
    message(msgnr);
    return false;
  }
  s.readpreproc();
  return true;
}

// Reads on past t when it is the current token.
bool accept(tscannerfile& s, ttoken t) {
  if (s.preproc_tok != t) return false;
  s.readpreproc();
  return true;
}

// Reports msgnr for a factor that has no value.
std::unique_ptr<texprvalue> no_value(int32_t msgnr = scan_e_evaluatingconditional) {
  message(msgnr);
  return nullptr;
}

// The symbol of a name read as first, followed by `.name` parts while it
// names a unit (unit-qualified names); the current token is the one after
// the whole name.
tsym* search_qualified(tscannerfile& s, const std::string& first) {
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (!searchsym(first, sym, st)) sym = nullptr;
  // For UNIT.NAME the first lookup finds the unit symbol, the loop reads the name after the point
  // and looks it up in that module. A miss sets sym to null, which ends the loop, but the name is
  // still read past so that the caller can go on to the closing parenthesis.
  while (isa_and_nonnull<tunitsym>(sym) && s.preproc_tok == tok_point) {
    s.readpreproc();
    if (s.preproc_tok != tok_id) return nullptr;
    tmodule* m = cast<tunitsym>(sym)->module;
    if (!m || !searchsym_in_module(m, s.preproc_text, sym, st)) sym = nullptr;
    s.readpreproc();
  }
  return sym;
}

// The value of a word that is no built-in function: macros and
// compile-time variables are substituted, and a number or Boolean made of
// the result; anything else stays the text.
std::unique_ptr<texprvalue> substitute_compile_time_word(const std::string& word, bool eval) {
  // In a part that is not computed no macro is looked up, marked as used or reported; the text
  // merely fills the place of a value.
  if (!eval) return texprvalue::create_str(word);
  std::string text = word;
  int counter = 0;
  bool found_macro = false;
  bool substituted = false;
  for (;;) {
    tsym* sym = search_macro(text);
    ++counter;
    // Bounds the expansion of macros that name each other, such as A standing for B and B for A,
    // which would otherwise loop forever.
    if (counter > tscannerfile::max_macro_depth) {
      message(scan_w_expandingmacrosexceeds);
      break;
    }
    auto* mac = dyn_cast_or_null<tmacro>(sym);
    found_macro = mac != nullptr && mac->defined;
    if (!found_macro) break;
    // A macro defined by name only has no buftext. The name stays as text, and with found_macro
    // still true it is not looked up as a constant either.
    if (!mac->buftext) {
      message1(scan_e_macrocompiletimevariable, text);
      break;
    }
    std::string value = *mac->buftext;
    if (value.size() > maxshortstringlength) {
      message(scan_w_macrocontentslimited255);
      value.resize(maxshortstringlength);
    }
    // The value becomes the next name to look up. With FOO standing for BAR and BAR for 2, text
    // goes from FOO to BAR to 2; no macro is called 2, so the loop ends and the number 2 results.
    text = upper(value);
    substituted = true;
    mac->is_used = true;
    // A variable set by SETC already holds a computed value, so it is not expanded again. Leaving
    // with found_macro true lets the stored TRUE or FALSE become a Boolean below.
    if (mac->is_compiler_var) break;
  }
  if (auto v = texprvalue::try_parse_number(text)) return v;
  if (found_macro && (text == "FALSE" || text == "TRUE")) return texprvalue::create_bool(text == "TRUE");
  // A constant of the source stands for its value.
  if (!substituted && !found_macro) {
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    if (searchsym(text, sym, st))
      if (auto v = preproc_symbol_value(ppq_value, sym)) return v;
  }
  if (macpas() && !substituted && !found_macro)
    message1(scan_e_compiletimevariablemacro, text);
  return texprvalue::create_str(text);
}

std::unique_ptr<texprvalue> parse_subexpr(tscannerfile& s, int level, bool eval);
std::unique_ptr<texprvalue> parse_factor(tscannerfile& s, bool eval);

// The built-in functions, each entered with its name as the current token.
// A nullptr result is a factor without value.

// DEFINED(name), in MACPAS also DEFINED name; the macro is looked up also
// where the value is not computed.
std::unique_ptr<texprvalue> parse_defined(tscannerfile& s, bool) {
  s.readpreproc();
  const bool paren = accept(s, tok_lparen);
  // Without the parenthesis the name is still read after the message, so the rest of the directive
  // stays in step.
  if (!paren && !macpas()) message(scan_e_evaluatingconditional);
  std::unique_ptr<texprvalue> result;
  if (s.preproc_tok == tok_id) {
    result = texprvalue::create_bool(defined_macro(s.preproc_text));
    s.readpreproc();
  } else {
    message(scan_e_evaluatingconditional);
  }
  if (paren) expect(s, tok_rparen);
  return result;
}

// UNDEFINED name (MACPAS): whether no macro of that name exists.
std::unique_ptr<texprvalue> parse_undefined(tscannerfile& s, bool) {
  s.readpreproc();
  if (s.preproc_tok != tok_id) return no_value();
  tsym* sym = search_macro(s.preproc_text);
  if (auto* mac = dyn_cast_or_null<tmacro>(sym)) mac->is_used = true;
  s.readpreproc();
  return texprvalue::create_bool(sym == nullptr);
}

// OPTION(letter) (MACPAS): whether the one-letter switch is on.
std::unique_ptr<texprvalue> parse_option(tscannerfile& s, bool) {
  s.readpreproc();
  if (!expect(s, tok_lparen)) return nullptr;
  if (s.preproc_tok != tok_id || s.preproc_text.size() != 1) return no_value();
  std::unique_ptr<texprvalue> result = texprvalue::create_bool(checkswitch(s.preproc_text[0], '+'));
  s.readpreproc();
  expect(s, tok_rparen);
  return result;
}

// SIZEOF(name), HIGH(name): what the parser answers for the symbol.
std::unique_ptr<texprvalue> parse_sizeof_or_high(tscannerfile& s, bool eval) {
  // Both built-ins share this function, so the name is examined before readpreproc overwrites it.
  const tpreprocquery query = s.preproc_text == "SIZEOF" ? ppq_sizeof : ppq_high;
  s.readpreproc();
  if (!expect(s, tok_lparen, scan_e_syntaxerrorwhileparsing)) return nullptr;
  std::unique_ptr<texprvalue> result;
  if (s.preproc_tok != tok_id) {
    message(scan_e_evaluatingconditional);
  } else {
    const std::string name = s.preproc_text;
    s.readpreproc();
    tsym* sym = search_qualified(s, name);
    // The name is read in either case, but a missing symbol is only an error where the value
    // counts. This permits a SIZEOF guarded by DECLARED on the left of an AND.
    if (eval) {
      if (!sym)
        message1(sym_e_identifiernotfound, name);
      else if (!(result = preproc_symbol_value(query, sym)))
        message(scan_e_evaluatingconditional);
    }
  }
  expect(s, tok_rparen, scan_e_syntaxerrorwhileparsing);
  return result;
}

// After the name of DECLARED: the number of type parameters, written as
// commas between < and >, as "$n" (<> gives "$1"); empty without them.
std::string type_parameter_suffix(tscannerfile& s) {
  // The scanner joins <> into one token, so the form with a single parameter arrives as
  // tok_unequal. For <,> the count starts at 1, one comma makes it 2 and the suffix is $2, which
  // the caller appends to the name it looks up.
  if (accept(s, tok_unequal)) return "$1";
  if (s.preproc_tok != tok_lt && s.preproc_tok != tok_lsharp) return {};
  s.readpreproc();
  int count = 1;
  while (accept(s, tok_comma)) ++count;
  if (!accept(s, tok_gt) && !accept(s, tok_rsharp)) message(scan_e_evaluatingconditional);
  return "$" + tostr(count);
}

// DECLARED(name), DECLARED(name<,>): whether a symbol of that name exists.
std::unique_ptr<texprvalue> parse_declared(tscannerfile& s, bool) {
  s.readpreproc();
  if (!expect(s, tok_lparen)) return nullptr;
  if (s.preproc_tok != tok_id) return no_value();
  std::string name = s.preproc_text;
  s.readpreproc();
  bool found = false;
  // A qualified name is resolved through its unit without a type parameter suffix; only the plain
  // form gets one.
  if (s.preproc_tok == tok_point) {
    found = search_qualified(s, name) != nullptr;
  } else {
    name += type_parameter_suffix(s);
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    found = searchsym(name, sym, st);
  }
  std::unique_ptr<texprvalue> result = texprvalue::create_bool(found);
  expect(s, tok_rparen);
  return result;
}

// ORD(factor): the ordinal value as a signed integer.
std::unique_ptr<texprvalue> parse_ord(tscannerfile& s, bool eval) {
  s.readpreproc();
  if (!expect(s, tok_lparen, scan_e_syntaxerrorwhileparsing)) return nullptr;
  // The argument is one factor, so a compound one needs its own parentheses: ORD((1 + 2)). An
  // unsuitable or uncomputed argument gives 0.
  std::unique_ptr<texprvalue> v = parse_factor(s, eval);
  int32_t n = 0;
  if (eval) {
    if (v->expr_kind == ek_ord && def_is_ordinal(v->expr_def))
      n = v->asint();
    else
      v->error("Ordinal", "ORD");
  }
  expect(s, tok_rparen);
  return texprvalue::create_int(n);
}

// NOT factor.
std::unique_ptr<texprvalue> parse_not(tscannerfile& s, bool eval) {
  s.readpreproc();
  // Takes only a factor, so NOT binds tighter than any binary operator: NOT A AND B means (NOT A)
  // AND B.
  std::unique_ptr<texprvalue> v = parse_factor(s, eval);
  return eval ? v->evaluate(nullptr, tok_op_not) : texprvalue::create_bool(false);
}

// TRUE, FALSE.
std::unique_ptr<texprvalue> parse_boolean(tscannerfile& s, bool) {
  std::unique_ptr<texprvalue> result = texprvalue::create_bool(s.preproc_text == "TRUE");
  s.readpreproc();
  return result;
}

using tbuiltin_parser = std::unique_ptr<texprvalue> (*)(tscannerfile& s, bool eval);

struct tbuiltin_row {
  std::string_view name;
  tbuiltin_parser parse;
  // Such a row is passed over in the other modes, where its name is treated like an ordinary word.
  bool macpas_only = false;
};
constexpr tbuiltin_row builtin_functions[] = {
    {"DEFINED", parse_defined},
    {"UNDEFINED", parse_undefined, true},
    {"OPTION", parse_option, true},
    {"SIZEOF", parse_sizeof_or_high},
    {"HIGH", parse_sizeof_or_high},
    {"DECLARED", parse_declared},
    {"ORD", parse_ord},
    {"NOT", parse_not},
    {"TRUE", parse_boolean},
    {"FALSE", parse_boolean},
};

const tbuiltin_row* find_builtin(const std::string& word) {
  for (const tbuiltin_row& row : builtin_functions)
    if (row.name == word && (!row.macpas_only || macpas())) return &row;
  return nullptr;
}

// Any other word: its substituted value.  Where the value is not computed,
// the argument of a call is read over.
std::unique_ptr<texprvalue> parse_substituted_word(tscannerfile& s, bool eval) {
  const std::string word = s.preproc_text;
  s.readpreproc();
  // unit.name: the value of the unit's constant.
  if (s.preproc_tok == tok_point) {
    tsym* sym = search_qualified(s, word);
    if (!eval) return texprvalue::create_bool(false);
    if (sym)
      if (auto v = preproc_symbol_value(ppq_value, sym)) return v;
    return no_value();
  }
  std::unique_ptr<texprvalue> result = substitute_compile_time_word(word, eval);
  // Reading the argument over keeps the tokens in step when a skipped part contains a call that is
  // not built in; otherwise its parenthesis would look like an error after the word.
  if (!eval && accept(s, tok_lparen)) {
    parse_factor(s, false);
    expect(s, tok_rparen);
  }
  return result;
}

std::unique_ptr<texprvalue> parse_word(tscannerfile& s, bool eval) {
  // Built-in names come first, so a macro called DEFINED or TRUE cannot replace them.
  if (const tbuiltin_row* f = find_builtin(s.preproc_text)) return f->parse(s, eval);
  return parse_substituted_word(s, eval);
}

// ( expression )
std::unique_ptr<texprvalue> parse_parenthesised(tscannerfile& s, bool eval) {
  s.readpreproc();
  // Starts again at the loosest level, so any operator may appear inside.
  std::unique_ptr<texprvalue> result = parse_subexpr(s, 0, eval);
  s.preproc_consume(tok_rparen);
  return result;
}

// [1, 3, 5]: a set of 0..255.
std::unique_ptr<texprvalue> parse_set(tscannerfile& s, bool eval) {
  s.readpreproc();
  texprset set{};
  // A token that cannot start an element ends the loop, and the consume below reports it unless it
  // is the closing bracket. An empty set thus needs no case of its own.
  while (s.preproc_tok == tok_id || s.preproc_tok == tok_ordconst) {
    std::unique_ptr<texprvalue> v = parse_factor(s, eval);
    auto n = static_cast<uint8_t>(v->asint());
    // Element 10 sets bit 2 of byte 1, the layout that evaluate_in and asstr read. Repeated
    // elements change nothing.
    set[n / 8] = static_cast<uint8_t>(set[n / 8] | (1u << (n % 8)));
    accept(s, tok_comma);
  }
  s.preproc_consume(tok_rbracket);
  return texprvalue::create_set(set);
}

std::unique_ptr<texprvalue> parse_integer(tscannerfile& s) {
  std::unique_ptr<texprvalue> result = texprvalue::try_parse_number(s.preproc_text);
  if (!result) {
    message(parser_e_invalidintegerexpression);
    // A substitute value after the message, so that parsing goes on with a valid operand;
    // parse_real does the same with 1.0.
    result = texprvalue::create_int(1);
  }
  s.readpreproc();
  return result;
}

std::unique_ptr<texprvalue> parse_real(tscannerfile& s) {
  std::unique_ptr<texprvalue> result = texprvalue::try_parse_real(s.preproc_text);
  if (!result) {
    message(parser_e_illegalfloatingpoint);
    result = texprvalue::create_real(1.0);
  }
  s.readpreproc();
  return result;
}

std::unique_ptr<texprvalue> parse_string(tscannerfile& s) {
  std::unique_ptr<texprvalue> result = texprvalue::create_str(s.preproc_text);
  s.readpreproc();
  return result;
}

// A factor that produced no value is an error value.
std::unique_ptr<texprvalue> parse_factor(tscannerfile& s, bool eval) {
  // Parentheses, NOT, ORD and sets all recurse through here, so the depth depends on the
  // directive's text.
  check_stack();
  std::unique_ptr<texprvalue> result;
  switch (s.preproc_tok) {
    case tok_id: result = parse_word(s, eval); break;
    case tok_lparen: result = parse_parenthesised(s, eval); break;
    case tok_lbracket: result = parse_set(s, eval); break;
    case tok_ordconst: result = parse_integer(s); break;
    case tok_strconst: result = parse_string(s); break;
    case tok_realconst: result = parse_real(s); break;
    // The token is left unread: it may be the end of the directive, which the caller still has to
    // see.
    default: message(scan_e_evaluatingconditional); break;
  }
  // Callers dereference the result without a test, so the null that a built-in may return is
  // turned into an error value here.
  if (!result) result = texprvalue::create_error();
  return result;
}

std::unique_ptr<texprvalue> parse_subexpr(tscannerfile& s, int level, bool eval) {
  check_stack();
  // Levels 0 to 2 are binary operators, level 0 binding loosest, and level 3 is a factor. The
  // operand of one level is a whole expression of the next, which is what gives precedence.
  if (level == 3) return parse_factor(s, eval);
  std::unique_ptr<texprvalue> left = parse_subexpr(s, level + 1, eval);
  // Looping instead of recursing on the left makes operators of one level group from the left: 10
  // - 3 - 2 is (10 - 3) - 2 = 5.
  while (OPERATOR_LEVELS[level].contains(s.preproc_tok)) {
    ttoken op = s.preproc_tok;
    s.preproc_consume(op);
    std::unique_ptr<texprvalue> right;
    std::unique_ptr<texprvalue> result;
    // The left side already settles the result, but the right side must still be read to keep the
    // tokens in step. With eval false it computes nothing, so DEFINED(X) AND (X >= 3) gives no
    // type error when X is undefined.
    if (op == tok_op_or && left->isboolean() && left->asbool()) {
      right = parse_subexpr(s, level + 1, false);
      result = texprvalue::create_bool(true);
    } else if (op == tok_op_and && left->isboolean() && !left->asbool()) {
      right = parse_subexpr(s, level + 1, false);
      result = texprvalue::create_bool(false);
    } else {
      right = parse_subexpr(s, level + 1, eval);
      // Inside a skipped part the result is a placeholder that the enclosing operator discards.
      result = eval ? left->evaluate(right.get(), op) : texprvalue::create_bool(false);
    }
    left = std::move(result);
  }
  return left;
}

}  // namespace

std::unique_ptr<texprvalue> tscannerfile::parse_compile_time_expr() {
  // The destructor clears the flag on every way out, including an exception thrown while the
  // expression is read.
  struct tflag {
    bool& f;
    explicit tflag(bool& b) : f(b) { f = true; }
    ~tflag() { f = false; }
  } inexpr(in_compile_time_expr);
  // An earlier old-style comment may have left this set, and readpreproc would then report the end
  // before reading anything.
  preproc_ended = false;
  skipspace();
  readpreproc();
  // Afterwards a closing brace is still unread in c, while the end of an old-style comment has
  // been read already.
  return parse_subexpr(*this, 0, true);
}

bool if_expression_pred(std::string& valuedescr) {
  std::unique_ptr<texprvalue> v = current_scanner->parse_compile_time_expr();
  bool result = false;
  if (v->isboolean())
    result = v->asbool();
  else
    v->error("Boolean", "IF or ELSEIF");
  // Filled in for refused values too; a Boolean is described as 1 or 0, and an error value as an
  // empty text.
  valuedescr = v->asstr();
  return result;
}

// value is assigned only on success, so a caller's default survives an error. A Boolean such as
// TRUE is refused, whereas the number 1 is accepted.
bool tscannerfile::readpreprocint(int64_t& value, const std::string& place) {
  std::unique_ptr<texprvalue> v = parse_compile_time_expr();
  if (v->isint()) {
    value = v->asint64();
    return true;
  }
  v->error("Integer", place);
  return false;
}

}  // namespace zrk
