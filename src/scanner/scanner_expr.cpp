// Compile-time expressions: the conditions of $IF and $ELSEIF, the values
// of SETC and the integer arguments of directives, read straight from the
// directive's comment by a small recursive-descent parser and computed on
// typed values.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/cutils.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

tdef* expr_sint_def = nullptr;
tdef* expr_uint_def = nullptr;
tdef* expr_bool_def = nullptr;
tdef* expr_str_def = nullptr;
tdef* expr_set_def = nullptr;
tdef* expr_real_def = nullptr;

namespace {

// The definitions above belong to the scanner unit.
std::vector<std::unique_ptr<tdef>> expr_defs;

tdef* keep_def(tdef* d) {
  expr_defs.emplace_back(d);
  return d;
}

// ---------------------------------------------------------------------------
// Type predicates on the definitions an expression value can have.

const torddef* as_orddef(const tdef* d) {
  return d != nullptr && d->typ == orddef ? static_cast<const torddef*>(d) : nullptr;
}

bool is_integer_kind(tordtype t) { return (t >= u8bit && t <= u64bit) || (t >= s8bit && t <= s64bit) || t == customint; }
bool is_boolean_kind(tordtype t) { return t >= pasbool1 && t <= bool64bit; }
bool is_char_kind(tordtype t) { return t == uchar || t == uwidechar; }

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

bool def_is_stringlike(const tdef* d) {
  if (d != nullptr && d->typ == stringdef) return true;
  const torddef* o = as_orddef(d);
  return o != nullptr && is_char_kind(o->ordtype);
}

std::string type_name(const tdef* d) { return d != nullptr ? d->Typename() : std::string("<erroneous type>"); }

// Pascal's text of a real without a width: scientific notation.
std::string realtostr(double d) {
  if (std::isnan(d)) return "Nan";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16E", d);
  std::string s = buf;
  // Three exponent digits, as Pascal writes them.
  size_t e = s.find('E');
  if (e != std::string::npos && e + 2 < s.size()) {
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    s = s.substr(0, e + 2) + digits;
  }
  return s;
}

}  // namespace

void scanner_initialization() {
  if (expr_sint_def != nullptr) return;
  expr_sint_def = keep_def(corddef.create(s64bit, Tconstexprint(std::numeric_limits<int64_t>::min()),
                                          Tconstexprint(std::numeric_limits<int64_t>::max()), false));
  expr_uint_def = keep_def(corddef.create(u64bit, Tconstexprint(uint64_t{0}),
                                          Tconstexprint(std::numeric_limits<uint64_t>::max()), false));
  expr_bool_def = keep_def(corddef.create(pasbool1, Tconstexprint(uint64_t{0}), Tconstexprint(uint64_t{1}), false));
  expr_str_def = keep_def(cstringdef.createansi(0, false));
  expr_set_def = keep_def(csetdef.create(expr_sint_def, 0, 255, false));
  expr_real_def = keep_def(cfloatdef.create(s80real, false));
}

void scanner_finalization() {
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
  if (val(s, i)) return create_int(i);
  uint64_t u = 0;
  if (val(s, u)) return create_uint(u);
  return try_parse_real(s);
}

std::unique_ptr<texprvalue> texprvalue::try_parse_real(const std::string& s) {
  // Pascal's real syntax: digits, an optional fraction, an optional exponent.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return nullptr;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expdigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expdigits;
    if (expdigits == 0) return nullptr;
  }
  if (i != s.size()) return nullptr;
  return create_real(std::strtod(s.c_str(), nullptr));
}

void texprvalue::error(const std::string& expected, const std::string& place) const {
  // E: Compile time expression: Wanted $1 but got $2 at $3
  message3(scan_e_compiletimeexpression, expected, type_name(expr_def), place);
}

bool texprvalue::isboolean() const {
  if (expr_kind != ek_ord) return false;
  if (def_is_boolean(expr_def)) return true;
  return def_is_integer(expr_def) && (ordvalue == Tconstexprint(uint64_t{0}) || ordvalue == Tconstexprint(uint64_t{1}));
}

bool texprvalue::isint() const { return expr_kind == ek_ord && def_is_integer(expr_def); }

bool texprvalue::asbool() const { return ordvalue.uvalue != 0; }

int32_t texprvalue::asint() const { return static_cast<int32_t>(static_cast<uint32_t>(ordvalue.uvalue)); }

int64_t texprvalue::asint64() const { return static_cast<int64_t>(ordvalue.uvalue); }

std::string texprvalue::asstr() const {
  switch (expr_kind) {
    case ek_none: return {};
    case ek_ord: return tostr(ordvalue);
    case ek_str:
    case ek_resstr: return strvalue;
    case ek_real: return realtostr(realvalue);
    case ek_set: {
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
  return v.ordvalue.is_signed ? static_cast<double>(v.ordvalue.svalue()) : static_cast<double>(v.ordvalue.uvalue);
}

bool is_comparison(ttoken op) {
  return op == tok_equal || op == tok_gt || op == tok_lt || op == tok_gte || op == tok_lte || op == tok_unequal;
}

template <typename T>
bool compare(const T& a, const T& b, ttoken op) {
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
  if (o->ordtype == u64bit) {
    r->ordvalue = Tconstexprint(~v.ordvalue.uvalue, false);
  } else {
    r->ordvalue = Tconstexprint(~v.ordvalue.uvalue, true);
    r->expr_def = expr_sint_def;
  }
  return r;
}

}  // namespace

std::unique_ptr<texprvalue> texprvalue::evaluate(const texprvalue* v, ttoken op) const {
  switch (op) {
    case tok_op_in: {
      if (v->expr_kind != ek_set) {
        v->error("Set", "IN");
        return create_error();
      }
      if (!def_is_ordinal(expr_def) || expr_kind != ek_ord) {
        error("Ordinal", "IN");
        return create_error();
      }
      bool member = false;
      if (ordvalue >= Tconstexprint(int64_t{0}) && ordvalue <= Tconstexprint(int64_t{255})) {
        uint64_t n = ordvalue.uvalue;
        member = (v->setvalue[n / 8] & (1u << (n % 8))) != 0;
      }
      return create_bool(member);
    }
    case tok_op_or:
    case tok_op_and: {
      const char* place = op == tok_op_or ? "OR" : "AND";
      if (isboolean()) {
        if (!v->isboolean()) {
          v->error("Boolean", place);
          return create_error();
        }
        return create_bool(op == tok_op_or ? asbool() || v->asbool() : asbool() && v->asbool());
      }
      if (expr_kind == ek_ord && def_is_ordinal(expr_def)) {
        if (v->expr_kind != ek_ord || !def_is_ordinal(v->expr_def)) {
          v->error("Ordinal", place);
          return create_error();
        }
        return create_ord(op == tok_op_or ? ordvalue | v->ordvalue : ordvalue & v->ordvalue);
      }
      error("Boolean", place);
      return create_error();
    }
    case tok_op_xor:
      if (!isboolean()) {
        if (expr_kind == ek_ord && def_is_ordinal(expr_def)) {
          if (v->expr_kind != ek_ord || !def_is_ordinal(v->expr_def)) {
            v->error("Ordinal", "XOR");
            return create_error();
          }
          return create_ord(ordvalue ^ v->ordvalue);
        }
        error("Boolean", "XOR");
        return create_error();
      }
      if (!v->isboolean()) {
        v->error("Boolean", "XOR");
        return create_error();
      }
      return create_bool(asbool() != v->asbool());
    case tok_op_not:
      if (isboolean()) return create_bool(!asbool());
      if (expr_kind == ek_ord && def_is_ordinal(expr_def)) return not_ordvalue(*this);
      error("Boolean", "NOT");
      return create_error();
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
    case tok_op_shr: {
      auto numeric = [](const texprvalue& x) {
        return (x.expr_kind == ek_ord && def_is_ordinal(x.expr_def)) || (x.expr_kind == ek_real && def_is_fpu(x.expr_def));
      };
      auto stringlike = [](const texprvalue& x) {
        return x.expr_kind == ek_str || x.expr_kind == ek_resstr || (x.expr_kind == ek_ord && def_is_stringlike(x.expr_def));
      };
      if (!((numeric(*this) && numeric(*v)) || (stringlike(*this) && stringlike(*v)))) {
        // E: Incompatible types: got "$1" expected "$2"
        message2(type_e_incompatibletypesgot, type_name(expr_def), type_name(v->expr_def));
        return create_error();
      }
      if (expr_kind == ek_ord && v->expr_kind == ek_ord) {
        const Tconstexprint& a = ordvalue;
        const Tconstexprint& b = v->ordvalue;
        if (is_comparison(op)) return create_bool(compare(a, b, op));
        if (op == tok_slash) return create_real(realdivide(a, b));
        if ((op == tok_op_div || op == tok_op_mod) && b.uvalue == 0) {
          message(parser_e_divisionzero);
          return create_error();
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
        if (r.overflow) {
          message(parser_e_overflowarithmetic);
          return create_error();
        }
        return create_ord(r);
      }
      if (expr_kind == ek_str || expr_kind == ek_resstr || v->expr_kind == ek_str || v->expr_kind == ek_resstr) {
        std::string a = asstr();
        std::string b = v->asstr();
        if (op == tok_plus) {
          std::string s = a + b;
          if (s.size() > 255) s.resize(255);
          return create_str(s);
        }
        if (is_comparison(op)) return create_bool(compare(comparestr(a, b), 0, op));
        message(parser_e_illegalexpression);
        return create_error();
      }
      double a = asreal(*this);
      double b = asreal(*v);
      switch (op) {
        case tok_plus: return create_real(a + b);
        case tok_minus: return create_real(a - b);
        case tok_star: return create_real(a * b);
        case tok_slash: return create_real(a / b);
        default:
          if (is_comparison(op)) return create_bool(compare(a, b, op));
          message(parser_e_illegalexpression);
          return create_error();
      }
    }
    default:
      return create_error();
  }
}

// ---------------------------------------------------------------------------
// The expression reader.

void tscannerfile::readpreproc() {
  if (preproc_ended) {
    preproc_tok = tok_kw_end;
    return;
  }
  skipspace();
  auto single = [this](ttoken t) {
    readchar();
    preproc_tok = t;
  };
  switch (c) {
    case 26:
      checkpreprocstack();
      preproc_tok = tok_eof;
      return;
    case '$':
    case '%':
      readnumber();
      preproc_text = pattern;
      preproc_tok = tok_ordconst;
      return;
    case '&':
      readnumber();
      if (pattern.size() == 1) {
        readstring();
        preproc_text = pattern;
        preproc_tok = tok_id;
      } else {
        preproc_text = pattern;
        preproc_tok = tok_ordconst;
      }
      return;
    case '\'':
      preproc_text = readquotedstring();
      preproc_tok = tok_strconst;
      return;
    case '(': single(tok_lparen); return;
    case ')': single(tok_rparen); return;
    case '*':
      readchar();
      if (c == ')' && current_commentstyle == comment_oldtp) {
        // The end of a (*$...*) comment ends the expression.
        dec_comment_level();
        readchar();
        current_commentstyle = comment_none;
        preproc_ended = true;
        preproc_tok = tok_kw_end;
        return;
      }
      preproc_tok = tok_star;
      return;
    case '+': single(tok_plus); return;
    case ',': single(tok_comma); return;
    case '-': single(tok_minus); return;
    case '.': single(tok_point); return;
    case '/': single(tok_slash); return;
    case '=': single(tok_equal); return;
    case '[': single(tok_lbracket); return;
    case ']': single(tok_rbracket); return;
    case '<':
      readchar();
      if (c == '=')
        single(tok_lte);
      else if (c == '>')
        single(tok_unequal);
      else
        preproc_tok = tok_lt;
      return;
    case '>':
      readchar();
      if (c == '=')
        single(tok_gte);
      else
        preproc_tok = tok_gt;
      return;
    case '}':
      preproc_tok = tok_kw_end;
      return;
    default:
      break;
  }
  if (c >= '0' && c <= '9') {
    readnumber();
    bool real = false;
    if (c == '.') {
      readchar();
      if (c < '0' || c > '9') illegal_char(c);
      pattern += '.';
      while (c >= '0' && c <= '9') {
        pattern += c;
        readchar();
      }
      real = true;
    }
    if (c == 'e' || c == 'E') {
      pattern += 'E';
      readchar();
      if (c == '+' || c == '-') {
        pattern += c;
        readchar();
      }
      if (c < '0' || c > '9') illegal_char(c);
      while (c >= '0' && c <= '9') {
        pattern += c;
        readchar();
      }
      real = true;
    }
    preproc_text = pattern;
    preproc_tok = real ? tok_realconst : tok_ordconst;
    return;
  }
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
    readstring();
    preproc_text = pattern;
    preproc_tok = tok_id;
    ttoken kw = findkeyword(pattern);
    if (kw != tok_none && keyword_active(kw, current_settings.modeswitches)) {
      ttoken t = ARRAYTOKENINFO[kw].op != tok_none ? ARRAYTOKENINFO[kw].op : kw;
      if ((t >= tok_plus && t <= tok_unequal) || t == tok_op_in || t == tok_op_or || t == tok_op_and ||
          t == tok_op_div || t == tok_op_mod || (t >= tok_op_shl && t <= tok_op_xor))
        preproc_tok = t;
    }
    return;
  }
  illegal_char(c);
}

void tscannerfile::preproc_consume(ttoken t) {
  if (preproc_tok != t) message(scan_e_syntaxerrorwhileparsing);
  readpreproc();
}

namespace {

bool macpas() { return current_settings.modeswitches.contains(m_macpas); }

// The value of a word that is no built-in function: macros and
// compile-time variables are substituted, and a number or Boolean made of
// the result; anything else stays the text.
std::unique_ptr<texprvalue> substitute_compile_time_word(const std::string& word, bool eval) {
  if (!eval) return texprvalue::create_str(word);
  std::string text = word;
  int counter = 0;
  bool found_macro = false;
  bool substituted = false;
  for (;;) {
    tsym* sym = search_macro(text);
    ++counter;
    if (counter > tscannerfile::max_macro_depth) {
      message(scan_w_expandingmacrosexceeds);
      break;
    }
    auto* mac = sym != nullptr && sym->typ == macrosym ? static_cast<tmacro*>(sym) : nullptr;
    found_macro = mac != nullptr && mac->defined;
    if (!found_macro) break;
    if (!mac->buftext) {
      message1(scan_e_macrocompiletimevariable, text);
      break;
    }
    std::string value = *mac->buftext;
    if (value.size() > 255) {
      message(scan_w_macrocontentslimited255);
      value.resize(255);
    }
    text = upper(value);
    substituted = true;
    mac->is_used = true;
    if (mac->is_compiler_var) break;
  }
  if (auto v = texprvalue::try_parse_number(text)) return v;
  if (found_macro && (text == "FALSE" || text == "TRUE")) return texprvalue::create_bool(text == "TRUE");
  if (macpas() && !substituted && !found_macro)
    message1(scan_e_compiletimevariablemacro, text);
  return texprvalue::create_str(text);
}

std::unique_ptr<texprvalue> parse_subexpr(tscannerfile& s, int level, bool eval);

std::unique_ptr<texprvalue> parse_factor(tscannerfile& s, bool eval) {
  check_stack();
  std::unique_ptr<texprvalue> result;
  auto err = [] { message(scan_e_evaluatingconditional); };
  switch (s.preproc_tok) {
    case tok_id: {
      const std::string word = s.preproc_text;
      if (word == "DEFINED") {
        s.readpreproc();
        bool paren = s.preproc_tok == tok_lparen;
        if (paren)
          s.readpreproc();
        else if (!macpas())
          err();
        if (s.preproc_tok == tok_id) {
          result = texprvalue::create_bool(defined_macro(s.preproc_text));
          s.readpreproc();
        } else {
          err();
        }
        if (paren) {
          if (s.preproc_tok == tok_rparen)
            s.readpreproc();
          else
            err();
        }
      } else if (word == "UNDEFINED" && macpas()) {
        s.readpreproc();
        if (s.preproc_tok == tok_id) {
          tsym* sym = search_macro(s.preproc_text);
          if (sym != nullptr && sym->typ == macrosym) static_cast<tmacro*>(sym)->is_used = true;
          result = texprvalue::create_bool(sym == nullptr);
          s.readpreproc();
        } else {
          err();
        }
      } else if (word == "OPTION" && macpas()) {
        s.readpreproc();
        if (s.preproc_tok != tok_lparen) {
          err();
        } else {
          s.readpreproc();
          if (s.preproc_tok != tok_id || s.preproc_text.size() != 1) {
            err();
          } else {
            result = texprvalue::create_bool(checkswitch(s.preproc_text[0], '+'));
            s.readpreproc();
            if (s.preproc_tok == tok_rparen)
              s.readpreproc();
            else
              err();
          }
        }
      } else if (word == "SIZEOF" || word == "HIGH") {
        s.readpreproc();
        if (s.preproc_tok != tok_lparen) {
          message(scan_e_syntaxerrorwhileparsing);
        } else {
          s.readpreproc();
          if (s.preproc_tok != tok_id) {
            err();
          } else {
            if (eval) {
              tsym* sym = nullptr;
              TSymtable* st = nullptr;
              // No symbol kind with a size or bounds is defined yet: every
              // symbol found is one of the "other" kinds.
              if (!searchsym(s.preproc_text, sym, st))
                message1(sym_e_identifiernotfound, s.preproc_text);
              else
                err();
            }
            s.readpreproc();
          }
          if (s.preproc_tok == tok_rparen)
            s.readpreproc();
          else
            message(scan_e_syntaxerrorwhileparsing);
        }
      } else if (word == "DECLARED") {
        s.readpreproc();
        if (s.preproc_tok != tok_lparen) {
          err();
        } else {
          s.readpreproc();
          if (s.preproc_tok != tok_id) {
            err();
          } else {
            std::string name = s.preproc_text;
            s.readpreproc();
            if (s.preproc_tok == tok_lt || s.preproc_tok == tok_lsharp) {
              // The number of type parameters, written as commas.
              int count = 1;
              s.readpreproc();
              while (s.preproc_tok == tok_comma) {
                ++count;
                s.readpreproc();
              }
              if (s.preproc_tok == tok_gt || s.preproc_tok == tok_rsharp)
                s.readpreproc();
              else
                err();
              name += "$" + tostr(count);
            } else if (s.preproc_tok == tok_unequal) {
              name += "$1";
              s.readpreproc();
            }
            tsym* sym = nullptr;
            TSymtable* st = nullptr;
            result = texprvalue::create_bool(searchsym(name, sym, st));
            if (s.preproc_tok == tok_rparen)
              s.readpreproc();
            else
              err();
          }
        }
      } else if (word == "ORD") {
        s.readpreproc();
        if (s.preproc_tok != tok_lparen) {
          message(scan_e_syntaxerrorwhileparsing);
        } else {
          s.readpreproc();
          std::unique_ptr<texprvalue> v = parse_factor(s, eval);
          int32_t n = 0;
          if (eval) {
            if (v->expr_kind == ek_ord && def_is_ordinal(v->expr_def))
              n = v->asint();
            else
              v->error("Ordinal", "ORD");
          }
          result = texprvalue::create_int(n);
          if (s.preproc_tok == tok_rparen)
            s.readpreproc();
          else
            err();
        }
      } else if (word == "NOT") {
        s.readpreproc();
        std::unique_ptr<texprvalue> v = parse_factor(s, eval);
        result = eval ? v->evaluate(nullptr, tok_op_not) : texprvalue::create_bool(false);
      } else if (word == "TRUE" || word == "FALSE") {
        result = texprvalue::create_bool(word == "TRUE");
        s.readpreproc();
      } else {
        s.readpreproc();
        result = substitute_compile_time_word(word, eval);
        if (!eval && s.preproc_tok == tok_lparen) {
          s.readpreproc();
          parse_factor(s, false);
          if (s.preproc_tok == tok_rparen)
            s.readpreproc();
          else
            err();
        }
      }
      break;
    }
    case tok_lparen:
      s.readpreproc();
      result = parse_subexpr(s, 0, eval);
      s.preproc_consume(tok_rparen);
      break;
    case tok_lbracket: {
      s.readpreproc();
      texprset set{};
      while (s.preproc_tok == tok_id || s.preproc_tok == tok_ordconst) {
        std::unique_ptr<texprvalue> v = parse_factor(s, eval);
        auto n = static_cast<uint8_t>(v->asint());
        set[n / 8] = static_cast<uint8_t>(set[n / 8] | (1u << (n % 8)));
        if (s.preproc_tok == tok_comma) s.readpreproc();
      }
      s.preproc_consume(tok_rbracket);
      result = texprvalue::create_set(set);
      break;
    }
    case tok_ordconst:
      result = texprvalue::try_parse_number(s.preproc_text);
      if (!result) {
        message(parser_e_invalidintegerexpression);
        result = texprvalue::create_int(1);
      }
      s.readpreproc();
      break;
    case tok_strconst:
      result = texprvalue::create_str(s.preproc_text);
      s.readpreproc();
      break;
    case tok_realconst:
      result = texprvalue::try_parse_real(s.preproc_text);
      if (!result) {
        message(parser_e_illegalfloatingpoint);
        result = texprvalue::create_real(1.0);
      }
      s.readpreproc();
      break;
    default:
      err();
      break;
  }
  if (!result) result = texprvalue::create_error();
  return result;
}

std::unique_ptr<texprvalue> parse_subexpr(tscannerfile& s, int level, bool eval) {
  check_stack();
  if (level == 3) return parse_factor(s, eval);
  std::unique_ptr<texprvalue> left = parse_subexpr(s, level + 1, eval);
  while (OPERATOR_LEVELS[level].contains(s.preproc_tok)) {
    ttoken op = s.preproc_tok;
    s.preproc_consume(op);
    std::unique_ptr<texprvalue> right;
    std::unique_ptr<texprvalue> result;
    if (op == tok_op_or && left->isboolean() && left->asbool()) {
      right = parse_subexpr(s, level + 1, false);
      result = texprvalue::create_bool(true);
    } else if (op == tok_op_and && left->isboolean() && !left->asbool()) {
      right = parse_subexpr(s, level + 1, false);
      result = texprvalue::create_bool(false);
    } else {
      right = parse_subexpr(s, level + 1, eval);
      result = eval ? left->evaluate(right.get(), op) : texprvalue::create_bool(false);
    }
    left = std::move(result);
  }
  return left;
}

}  // namespace

std::unique_ptr<texprvalue> tscannerfile::parse_compile_time_expr() {
  struct tflag {
    bool& f;
    explicit tflag(bool& b) : f(b) { f = true; }
    ~tflag() { f = false; }
  } inexpr(in_compile_time_expr);
  preproc_ended = false;
  skipspace();
  readpreproc();
  return parse_subexpr(*this, 0, true);
}

bool if_expression_pred(std::string& valuedescr) {
  std::unique_ptr<texprvalue> v = current_scanner->parse_compile_time_expr();
  bool result = false;
  if (v->isboolean())
    result = v->asbool();
  else
    v->error("Boolean", "IF or ELSEIF");
  valuedescr = v->asstr();
  return result;
}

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
