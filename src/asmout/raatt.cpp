/*
 * Turns the text of an inline assembler block into a list of assembler items. assemble drives the
 * work: it looks at the current token, hands the statement to the builder for it, and goes on
 * until END. gettoken puts the token into actasmtoken and its text into actasmpattern, and the
 * next call overwrites both, so text is read or copied before consume. Constant expressions are
 * collected as plain text and evaluated in one go, with at most one symbol kept beside the number.
 * Mistakes are reported and parsing goes on at the next separator, so one block can report several
 * errors.
 */
#include "asmout/raatt.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "asmlist/itcpugas.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

// Indexed by tasmtoken, so the order has to follow that enumeration. The directive texts must stay
// lower case, because is_asmdirective lowers the source word before it compares. consume prints
// these texts in its syntax errors.
const std::array<std::string_view, tasmtoken_count> TOKEN2STR = {
    "",         "Label",      "LLabel",   "string",   "integer", "float",   ",",         "(",
    ")",        ":",          ".",        "+",        "-",       "*",       ";",         "identifier",
    "register", "opcode",     "/",        "$",        "#",       "{",       "}",         "[",
    "]",        "=",          ".byte",    ".word",    ".long",   ".quad",   ".globl",    ".align",
    ".balign",  ".p2align",   ".ascii",   ".asciz",   ".lcomm",  ".comm",   ".single",   ".double",
    ".tfloat",  ".tcfloat",   ".data",    ".text",    ".init",   ".fini",   ".rva",      ".set",
    ".weak",    ".section",   "END",      "TYPE",     "SIZEOF",  "VMTOFFSET", "%",       "<<",
    ">>",       "!",          "&",        "|",        "^",       "~",       "@",         "reltype",
    "directive"};

namespace {

bool is_namechar(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
         ch == '$';
}
// Words at the start of a statement stop at a dollar sign, so an operand written right after the
// opcode with $ stays a token of its own. Names inside operands may contain it.
bool is_wordchar(char ch) { return ch != '$' && is_namechar(ch); }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Appends to a token text that never grows past 255 characters.
void append(std::string& s, char ch) {
  // Callers move to the next character whether or not this one was stored, so a longer name is cut
  // at 255 characters and not split into two tokens.
  if (s.size() < 255) s += ch;
}

// The name of the section items a block selects: the routine's.
std::string section_name() {
  if (current_procinfo && current_procinfo->procdef) return lower(current_procinfo->procdef->mangledname());
  return "";
}

}  // namespace

// ch is the look-ahead: when gettoken returns, it is the first character that does not belong to
// the token.
char tattreader::nextchar() {
  ch = current_scanner->asmgetchar();
  return ch;
}

// Sets the token only on a hit, so after a miss gettoken can go on and treat the word as a symbol.
// actasmregister is overwritten in both cases and becomes REG_NONE after a miss.
bool tattreader::is_register(const std::string& s) {
  actasmregister = gas_regnum_search(lower(s));
  if (actasmregister == REG_NONE) return false;
  actasmtoken = AS_REGISTER;
  return true;
}

// The percent sign is a token by itself: the modulo operator in expressions, and the mark before
// the type in a .section line. Registers are recognised from their bare names.
void tattreader::handlepercent() {
  nextchar();
  actasmtoken = AS_MOD;
}

void tattreader::handledollar() {
  nextchar();
  actasmtoken = AS_DOLLAR;
}

// Keys are upper case to match the upper-cased word that gettoken looks up. Entry 0 is left out.
void tattreader::setuptables() {
  for (int i = 1; i < tasmop_count; ++i) opcodes.emplace(upper(std::string(GAS_OP2STR[i])), tasmop(i));
}

// A miss leaves actasmtoken alone, so that the caller can try the target's own directives next.
// Case does not matter: .BYTE and .byte are the same.
bool tattreader::is_asmdirective(const std::string& s) {
  const std::string l = lower(s);
  for (int t = AS_DB; t <= AS_END; ++t)
    if (TOKEN2STR[t] == l) {
      actasmtoken = tasmtoken(t);
      return true;
    }
  return false;
}

// The capital L is required: .L1 is a local label, .l1 is not.
bool tattreader::is_locallabel(const std::string& s) { return s.size() > 1 && s[0] == '.' && s[1] == 'L'; }

// Reads one token. starttoken decides how a word is read: the first word of a statement is a
// directive, label or opcode, later ones are operands. prevasmtoken keeps the token before this
// one, since the meaning of a point or an opening parenthesis depends on it. AS_NONE is left
// behind after an unknown opcode or a malformed real number, and consume skips it.
void tattreader::gettoken() {
  ch = c;
  prevasmtoken = actasmtoken;
  actasmtoken = AS_NONE;
  actasmpattern.clear();
  for (;;) {
    while (ch == ' ' || ch == '\t') nextchar();
    // These characters end a line or statement or may open a comment, so they do not count as the
    // start of a statement. A comment in front of an opcode therefore leaves starttoken set, and
    // the opcode is still read as one.
    const bool layout = ch == '\n' || ch == '\r' || ch == '(' || ch == '/' || ch == ';' || ch == '{';
    if (!layout) current_scanner->gettokenpos();
    if (starttoken && !layout) {
      starttoken = false;
      if (ch == '.') {
        append(actasmpattern, ch);
        nextchar();
        while (is_namechar(ch)) {
          append(actasmpattern, ch);
          nextchar();
        }
        // The colon must follow the name at once. It belongs to the token, but the pattern holds
        // just the name. starttoken is set again because another label or an opcode may follow on
        // the same line.
        if (ch == ':' && is_locallabel(actasmpattern)) {
          actasmtoken = AS_LLABEL;
          nextchar();
          starttoken = true;
          return;
        }
        // The common directives are tried first, so a target directive with the same name would
        // not be reached.
        if (is_asmdirective(actasmpattern)) return;
        if (is_targetdirective(actasmpattern)) {
          actasmtoken = AS_TARGET_DIRECTIVE;
          return;
        }
        message1(asmr_e_notdirectivelocalsymbol, actasmpattern);
      }
      while (is_wordchar(ch)) {
        append(actasmpattern, ch);
        nextchar();
      }
      // The name is kept as written here; assemble upper-cases it for the label search.
      if (ch == ':') {
        actasmtoken = AS_LABEL;
        nextchar();
        starttoken = true;
        return;
      }
      if (ch == '.') {
        // Condition and arrangement suffixes: b.eq, ld1.8b.
        append(actasmpattern, ch);
        nextchar();
        while ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || is_digit(ch)) {
          append(actasmpattern, ch);
          nextchar();
        }
      }
      // The suffix is part of the opcode's name in the lookup: b.eq is read as b, then .eq is
      // added, and B.EQ is looked up.
      const std::string up = upper(actasmpattern);
      // Nothing here sets actasmtoken for an opcode, so is_asmopcode has to do it when it returns
      // true.
      if (is_asmopcode(up)) {
        actasmpattern = up;
        return;
      }
      if (up == "END") {
        actasmtoken = AS_END;
        return;
      }
      message1(asmr_e_unrecognizedopcode, actasmpattern);
      actasmtoken = AS_NONE;
      return;
    }
    switch (ch) {
      // A line end and a semicolon both give a separator and start a new statement. Blank lines
      // produce bare separators, which assemble consumes.
      case '\n':
      case '\r':
        current_scanner->linebreak();
        nextchar();
        starttoken = true;
        actasmtoken = AS_SEPARATOR;
        return;
      case ';':
        nextchar();
        starttoken = true;
        actasmtoken = AS_SEPARATOR;
        return;
      // Both signs are the same operator and end up as ~ in the expression text.
      case '!':
      case '~':
        nextchar();
        actasmtoken = AS_NOT;
        return;
      case '"':
      case '\'': {
        const char quote = ch;
        std::string text;
        nextchar();
        while (ch != quote) {
          if (ch == '\n' || ch == '\r') message(scan_f_stringexceedsline);
          // The backslash and the character after it are stored together, so an escaped quote does
          // not end the string. For the source text "a\"b" the loop collects a, backslash, quote
          // and b.
          if (ch == '\\') {
            append(text, ch);
            nextchar();
            if (ch == '\n' || ch == '\r') message(scan_f_stringexceedsline);
          }
          append(text, ch);
          nextchar();
        }
        nextchar();
        // The escapes are translated after the whole text has been collected, so the limit of 255
        // counts the characters as written in the source.
        actasmpattern = escapetopascal(text);
        actasmtoken = AS_STRING;
        return;
      }
      case '#': nextchar(); actasmtoken = AS_HASH; return;
      case '&': nextchar(); actasmtoken = AS_AND; return;
      case ')': nextchar(); actasmtoken = AS_RPAREN; return;
      case '*': nextchar(); actasmtoken = AS_STAR; return;
      case '+': nextchar(); actasmtoken = AS_PLUS; return;
      case ',': nextchar(); actasmtoken = AS_COMMA; return;
      case '-': nextchar(); actasmtoken = AS_MINUS; return;
      case ':': nextchar(); actasmtoken = AS_COLON; return;
      case '@': nextchar(); actasmtoken = AS_AT; return;
      case '[': nextchar(); actasmtoken = AS_LBRACKET; return;
      case ']': nextchar(); actasmtoken = AS_RBRACKET; return;
      case '^': nextchar(); actasmtoken = AS_XOR; return;
      case '|': nextchar(); actasmtoken = AS_OR; return;
      case '}': nextchar(); actasmtoken = AS_RSBRACKET; return;
      case '$': handledollar(); return;
      case '%': handlepercent(); return;
      case '(':
        nextchar();
        // The scanner has moved past the comment by itself, so ch is taken from c again before the
        // loop looks for the real token.
        if (ch == '*') {
          current_scanner->skipoldtpcomment(true);
          ch = c;
          continue;
        }
        // The position was not recorded at the top of the loop, because the parenthesis could have
        // opened a comment. Now it is known to be a token.
        current_scanner->gettokenpos();
        actasmtoken = AS_LPAREN;
        return;
      case '/':
        nextchar();
        if (ch == '/') {
          current_scanner->skipdelphicomment();
          ch = c;
          continue;
        }
        actasmtoken = AS_SLASH;
        return;
      case '{':
        nextchar();
        // Only a brace followed by a dollar sign is skipped as a comment. A plain brace is a token
        // in assembler text.
        if (ch == '$') {
          current_scanner->skipcomment(false);
          ch = c;
          continue;
        }
        current_scanner->gettokenpos();
        actasmtoken = AS_LSBRACKET;
        return;
      case '<':
        nextchar();
        // A single < is accepted as the same shift operator as <<. The sign > is handled the same
        // way.
        if (ch == '<') nextchar();
        actasmtoken = AS_SHL;
        return;
      case '>':
        nextchar();
        if (ch == '>') nextchar();
        actasmtoken = AS_SHR;
        return;
      case '.':
        // After a closing parenthesis or a name the point selects a field. Anywhere else it begins
        // a word, such as the local label in a branch to .L1, which comes back as AS_ID.
        if (prevasmtoken == AS_RPAREN || prevasmtoken == AS_ID) {
          nextchar();
          actasmtoken = AS_DOT;
          return;
        }
        append(actasmpattern, ch);
        nextchar();
        while (is_namechar(ch)) {
          append(actasmpattern, ch);
          nextchar();
        }
        if (is_asmdirective(actasmpattern)) return;
        if (is_targetdirective(actasmpattern)) {
          actasmtoken = AS_TARGET_DIRECTIVE;
          return;
        }
        actasmtoken = AS_ID;
        return;
      // A leading zero selects the base: 1 to 7 octal, B binary, X hexadecimal, D a real number.
      // The pattern is rewritten in decimal so that expressions can be joined as text: 017 gives
      // 15 and 0x1F gives 31. A lone 0 takes none of the branches and stays 0.
      case '0': {
        nextchar();
        const char sel = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string digits;
        int64_t value = 0;
        if (sel >= '1' && sel <= '7') {
          while (ch >= '0' && ch <= '7') {
            append(digits, ch);
            nextchar();
          }
          value = parseval(digits, 8);
        } else if (sel == 'B') {
          nextchar();
          while (ch == '0' || ch == '1') {
            append(digits, ch);
            nextchar();
          }
          value = parseval(digits, 2);
        } else if (sel == 'X') {
          nextchar();
          while (is_digit(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')) {
            append(digits, ch);
            nextchar();
          }
          value = parseval(digits, 16);
        } else if (sel == 'D') {
          nextchar();
          std::string text;
          if (ch == '+' || ch == '-') {
            append(text, ch);
            nextchar();
          }
          while (is_digit(ch)) {
            append(text, ch);
            nextchar();
          }
          // The point is required: 0d1.5e3 gives the text 1.5e3, while 0d15 is reported. The
          // prefix is not part of the pattern.
          if (ch != '.') {
            // A control character, such as the line end, is kept out of the message text.
            message1(asmr_e_invalidfloatingpoint, static_cast<unsigned char>(ch) > 32 ? text + ch : text);
            actasmtoken = AS_NONE;
            return;
          }
          append(text, ch);
          nextchar();
          while (is_digit(ch)) {
            append(text, ch);
            nextchar();
          }
          if (ch == 'e' || ch == 'E') {
            append(text, ch);
            nextchar();
            if (ch == '+' || ch == '-') {
              append(text, ch);
              nextchar();
            }
            while (is_digit(ch)) {
              append(text, ch);
              nextchar();
            }
          }
          actasmpattern = text;
          actasmtoken = AS_REALNUM;
          return;
        }
        actasmpattern = std::to_string(value);
        actasmtoken = AS_INTNUM;
        return;
      }
      default: break;
    }
    if (ch >= '1' && ch <= '9') {
      std::string digits;
      while (is_digit(ch)) {
        append(digits, ch);
        nextchar();
      }
      actasmpattern = std::to_string(parseval(digits, 10));
      actasmtoken = AS_INTNUM;
      return;
    }
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_') {
      while (is_namechar(ch)) {
        append(actasmpattern, ch);
        nextchar();
      }
      // Names are matched without regard to case. The keywords are tested before registers, and
      // registers before symbols, so a variable that shares a register's name is read as the
      // register.
      actasmpattern = upper(actasmpattern);
      if (actasmpattern == "END") {
        actasmtoken = AS_END;
        return;
      }
      if (actasmpattern == "TYPE") {
        actasmtoken = AS_TYPE;
        return;
      }
      if (actasmpattern == "SIZEOF") {
        actasmtoken = AS_SIZEOF;
        return;
      }
      if (actasmpattern == "VMTOFFSET") {
        actasmtoken = AS_VMTOFFSET;
        return;
      }
      if (is_register(actasmpattern)) return;
      // A unit name and the name after the point become one identifier, such as UNIT.NAME. If the
      // search finds something other than a unit, for instance a variable that hides it, the point
      // is left for the next call, which returns AS_DOT for a field access.
      if (ch == '.') {
        tsym* sym = nullptr;
        TSymtable* table = nullptr;
        if (searchsym(actasmpattern, sym, table) && sym && sym->typ == unitsym && table &&
            (table->kind == global_table || table->kind == static_table)) {
          append(actasmpattern, ch);
          nextchar();
          while (is_namechar(ch)) {
            append(actasmpattern, static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
            nextchar();
          }
        }
      }
      actasmtoken = AS_ID;
      return;
    }
    current_scanner->illegal_char(ch);
  }
}

// Moves on even when the token is not the expected one, so a failed call still drops a token. Code
// that must leave a separator or END in place has to test for it first, as endofstatement does.
bool tattreader::consume(tasmtoken t) {
  bool ok = true;
  if (actasmtoken != t) {
    message2(scan_f_syntaxerrorexpectedfound, std::string(TOKEN2STR[t]), std::string(TOKEN2STR[actasmtoken]));
    ok = false;
  }
  // AS_NONE stands for text that gettoken has already reported, so callers do not see it after a
  // consume.
  do {
    gettoken();
  } while (actasmtoken == AS_NONE);
  return ok;
}

// Stops at the end of the statement without consuming it, so the caller's loop finds the separator
// or END itself. With allowcomma it also stops at a comma, which keeps the operands that follow.
void tattreader::recoverconsume(bool allowcomma) {
  while (actasmtoken != AS_SEPARATOR && actasmtoken != AS_END && !(allowcomma && actasmtoken == AS_COMMA))
    gettoken();
}

// ---------------------------------------------------------------------------
// Constant expressions

void tattreader::buildrecordoffsetsize(const std::string& expr, int64_t& offset, int64_t& size,
                                       std::string& mangledname, bool needvmtofs) {
  // Collects a path such as REC.A.B from the name already read and the points that follow, then
  // looks it up once as a whole. mangledname comes back filled when the path leads to a symbol;
  // otherwise the callers use offset or size.
  std::string s = expr;
  while (actasmtoken == AS_DOT) {
    consume(AS_DOT);
    // A field may share its name with a register, and gettoken then returns AS_REGISTER. The
    // field's name is still in actasmpattern.
    if (actasmtoken == AS_ID || actasmtoken == AS_REGISTER) {
      s += "." + actasmpattern;
      consume(actasmtoken);
    } else {
      consume(AS_ID);
      recoverconsume(true);
      break;
    }
  }
  bool hastypecast = false;
  if (!getrecordoffsetsize(s, offset, size, mangledname, needvmtofs, hastypecast))
    message(asmr_e_errorbuildingrecord);
}

void tattreader::buildconstsymbolexpression(bool allowref, bool betweenbracket, bool needdollar, int64_t& value,
                                            std::string& asmsym, tasmsymtype& asmsymtyp) {
  // Reads an expression up to a token that cannot belong to it and leaves that token for the
  // caller. The result is value plus at most one symbol, since the linker has to add the address
  // later. allowref ends it at an opening parenthesis after a number or name, betweenbracket at a
  // closing bracket or an unmatched closing parenthesis, and needdollar demands a $ before a
  // symbol.
  value = 0;
  asmsym.clear();
  asmsymtyp = AT_DATA;
  std::string expr;
  int depth = 0;
  bool errorflag = false;
  bool done = false;
  auto trim_trailing = [&expr](const char* set) {
    if (!expr.empty() && std::strchr(set, expr.back())) expr.pop_back();
  };
  while (!done) {
    switch (actasmtoken) {
      case AS_STRING: {
        const std::string& t = actasmpattern;
        int64_t v = 0;
        if (t.size() >= 1 && t.size() <= 4) {
          // The first character becomes the highest byte: 'AB' gives 65 * 256 + 66 = 16706. An
          // empty or longer string is reported and counts as 0.
          for (unsigned char uc : t) v = v * 256 + uc;
        } else {
          message1(asmr_e_invalidstringopcode, t);
        }
        expr += std::to_string(v);
        consume(AS_STRING);
        break;
      }
      case AS_INTNUM:
        expr += actasmpattern;
        consume(AS_INTNUM);
        break;
      case AS_COMMA:
      case AS_SEPARATOR:
      case AS_END: done = true; break;
      case AS_LPAREN:
        // In 8(reg) the parenthesis opens the reference and not a group, so the expression ends
        // with 8. In (8+4) no number or name comes before it, and it is read as a group.
        if (allowref && (prevasmtoken == AS_INTNUM || prevasmtoken == AS_ID)) {
          done = true;
          break;
        }
        consume(AS_LPAREN);
        expr += '(';
        ++depth;
        break;
      case AS_RPAREN:
        // depth counts the groups opened in this expression, so the parenthesis that closes the
        // caller's own bracket is not swallowed.
        if (depth == 0 && betweenbracket) {
          done = true;
          break;
        }
        consume(AS_RPAREN);
        expr += ')';
        --depth;
        break;
      case AS_RBRACKET:
        if (betweenbracket) {
          done = true;
          break;
        }
        message(asmr_e_invalidconstant);
        errorflag = true;
        consume(actasmtoken);
        break;
      // Each operator goes into expr as one character, the form calculateexpression is given: <<
      // becomes <, and >> becomes >.
      case AS_PLUS: consume(actasmtoken); expr += '+'; break;
      case AS_MINUS: consume(actasmtoken); expr += '-'; break;
      case AS_STAR: consume(actasmtoken); expr += '*'; break;
      case AS_SLASH: consume(actasmtoken); expr += '/'; break;
      case AS_MOD: consume(actasmtoken); expr += '%'; break;
      case AS_SHL: consume(actasmtoken); expr += '<'; break;
      case AS_SHR: consume(actasmtoken); expr += '>'; break;
      case AS_NOT: consume(actasmtoken); expr += '~'; break;
      case AS_AND: consume(actasmtoken); expr += '&'; break;
      case AS_OR: consume(actasmtoken); expr += '|'; break;
      case AS_XOR: consume(actasmtoken); expr += '^'; break;
      // The dollar sign adds nothing to the text. The AS_ID case sees it through prevasmtoken.
      case AS_DOLLAR:
        consume(AS_DOLLAR);
        if (actasmtoken != AS_ID) message(asmr_e_dollartokenusedwithout);
        break;
      case AS_TYPE:
      case AS_SIZEOF: {
        consume(actasmtoken);
        int64_t sz = 0;
        // SizeOf(name) as in Pascal, or SizeOf name.
        const bool paren = actasmtoken == AS_LPAREN;
        if (paren) consume(AS_LPAREN);
        if (actasmtoken == AS_ID) {
          const std::string name = actasmpattern;
          consume(AS_ID);
          if (actasmtoken == AS_DOT) {
            int64_t ofs = 0;
            std::string mangled;
            buildrecordoffsetsize(name, ofs, sz, mangled, false);
            if (!mangled.empty()) message(asmr_e_wrongsymboltype);
          } else {
            tsym* sym = nullptr;
            TSymtable* table = nullptr;
            if (asmsearchsym(name, sym, table)) {
              // A variable gives its own size and a type name the size of its definition.
              if (auto* vs = dyn_cast<tabstractnormalvarsym>(sym))
                sz = vs->getsize();
              else if (auto* ts = dyn_cast<ttypesym>(sym))
                sz = ts->typedef_ ? ts->typedef_->size() : 0;
              else
                message(asmr_e_wrongsymboltype);
            } else {
              message1(sym_e_unknownidentifier, name);
            }
          }
        } else {
          message(asmr_e_typeusedwithout);
        }
        if (paren) consume(AS_RPAREN);
        // A number is added even after an error, then 0, so that the operators around it still
        // have an operand.
        expr += std::to_string(sz);
        break;
      }
      case AS_VMTOFFSET: {
        consume(actasmtoken);
        if (actasmtoken != AS_ID) {
          message(asmr_e_typeusedwithout);
          break;
        }
        const std::string name = actasmpattern;
        consume(AS_ID);
        int64_t ofs = 0;
        int64_t sz = 0;
        std::string mangled;
        // The last argument asks for the offset in the virtual method table instead of a field
        // offset.
        buildrecordoffsetsize(name, ofs, sz, mangled, true);
        if (!mangled.empty()) message(asmr_e_wrongsymboltype);
        expr += std::to_string(ofs);
        break;
      }
      case AS_ID: {
        const std::string name = actasmpattern;
        // Must be read before consume, which moves prevasmtoken on.
        const tasmtoken before = prevasmtoken;
        consume(AS_ID);
        int64_t cval = 0;
        bool gotsym = false;
        // The order matters: an integer constant is replaced by its value, then come local labels,
        // declared labels and at last the symbol tables.
        if (searchiconstant(name, cval)) {
          expr += std::to_string(cval);
        } else {
          std::string candidate;
          tasmsymtype candtype = AT_DATA;
          TAsmLabel* lab = nullptr;
          if (is_locallabel(name)) {
            // The false marks a use and not a definition. The label may be defined further down,
            // so whether it exists is checked at END.
            createlocallabel(name, lab, false);
            candidate = std::string(lab->plainname());
            candtype = AT_LABEL;
          } else if (searchlabel(name, lab, false)) {
            candidate = std::string(lab->plainname());
            candtype = AT_FUNCTION;
          } else {
            tsym* sym = nullptr;
            TSymtable* table = nullptr;
            if (asmsearchsym(name, sym, table)) {
              switch (sym->typ) {
                case staticvarsym:
                  asm_mark_var_used(sym);
                  candidate = sym->mangledname();
                  candtype = AT_DATA;
                  break;
                case localvarsym:
                // Locals and parameters have no fixed address the linker could fill in.
                case paravarsym: message(asmr_e_cannotuselocalvariable); break;
                case typesym: {
                  tdef* def = cast<ttypesym>(sym)->typedef_;
                  if (!(def && (def->typ == recorddef || def->typ == objectdef))) message(asmr_e_wrongsymboltype);
                  break;
                }
                case procsym: {
                  auto* ps = cast<tprocsym>(sym);
                  // The name alone cannot choose between overloads: the first one in the list is
                  // taken after a warning.
                  if (ps->procdeflist.count() > 1) message(asmr_w_callingoverloadfunction);
                  if (ps->procdeflist.count() > 0) {
                    candidate = ps->procdeflist.at<tprocdef>(0)->mangledname();
                    candtype = AT_FUNCTION;
                  }
                  break;
                }
                default: message(asmr_e_wrongsymboltype); break;
              }
            } else {
              message1(sym_e_unknownidentifier, name);
            }
          }
          if (!candidate.empty()) {
            gotsym = true;
            if (needdollar && before != AS_DOLLAR) message(asmr_e_needusehere);
            // The result has room for one symbol, so a second one is an error and the first stays.
            if (!asmsym.empty()) {
              message(asmr_e_cannotusemultiple);
            } else {
              asmsym = candidate;
              asmsymtyp = candtype;
            }
            // A symbol may stand first or after a plus; 4*buf and 4-buf are reported. For 8+buf
            // the text is "8+"; the symbol goes to asmsym and the plus is cut, which leaves 8 as
            // the offset.
            if (!expr.empty() && expr.back() != '+') {
              // The plus stays when a field follows, because the field's offset is added behind
              // it. For 4+rec.f with f at offset 12 the text becomes "4+12", and the result is rec
              // with value 16.
              message(asmr_e_relocatablesymbolonly);
            } else if (actasmtoken != AS_DOT) {
              trim_trailing("+");
            }
          }
          if (actasmtoken == AS_DOT) {
            int64_t ofs = 0;
            int64_t sz = 0;
            std::string mangled;
            buildrecordoffsetsize(name, ofs, sz, mangled, false);
            if (!mangled.empty()) {
              // The path led to a symbol of its own. It may replace the one this name has just
              // set, but not one that came from an earlier name.
              if (!asmsym.empty() && asmsym != candidate) {
                message(asmr_e_cannotusemultiple);
              } else {
                asmsym = mangled;
                asmsymtyp = AT_FUNCTION;
                gotsym = true;
              }
              trim_trailing("+");
            } else {
              expr += std::to_string(ofs);
            }
          } else if (gotsym) {
            trim_trailing("*+-/");
          }
        }
        if (gotsym) {
          // The address is known only at link time, so a symbol can be followed by an addition or
          // subtraction or by the end of the expression: buf-4 is accepted, buf*2 is reported.
          switch (actasmtoken) {
            case AS_COMMA:
            case AS_LPAREN:
            case AS_RPAREN:
            case AS_PLUS:
            case AS_MINUS:
            case AS_SEPARATOR:
            case AS_RBRACKET:
            case AS_END: break;
            default: message(asmr_e_relocatablesymbolonly); break;
          }
        }
        break;
      }
      default:
        // Reported once per expression. The remaining tokens are still read up to the end, so the
        // caller resumes at the right place.
        if (!errorflag) message(asmr_e_invalidconstant);
        errorflag = true;
        consume(actasmtoken);
        break;
    }
  }
  // A lone symbol leaves expr empty, so calculateexpression is also called with empty text.
  value = errorflag ? 0 : calculateexpression(expr);
}

int64_t tattreader::buildconstexpression(bool allowref, bool betweenbracket) {
  int64_t value = 0;
  std::string sym;
  tasmsymtype typ = AT_DATA;
  buildconstsymbolexpression(allowref, betweenbracket, false, value, sym, typ);
  // The symbol is dropped after the error, and the caller gets just the numeric part.
  if (!sym.empty()) message(asmr_e_relocatablesymbolnot);
  return value;
}

// A symbol needs the dollar sign here, a number does not. The operand record is reset first, so
// that nothing of an earlier operand kind remains in it.
void tattreader::buildconstantoperand(TOperand& oper) {
  int64_t value = 0;
  std::string sym;
  tasmsymtype typ = AT_DATA;
  buildconstsymbolexpression(false, false, true, value, sym, typ);
  if (!sym.empty()) {
    oper.opr = toprrec{};
    oper.opr.typ = opk_symbol;
    oper.opr.symbol = current_asmdata->refasmsymbol(sym, typ, false);
    oper.opr.symbol_offset = value;
  } else {
    oper.opr = toprrec{};
    oper.opr.typ = opk_constant;
    oper.opr.const_value = value;
  }
}

// ---------------------------------------------------------------------------
// Data directives

void tattreader::buildconstant(int size) {
  // One turn per element, until the separator or END, which is left for assemble. After a syntax
  // error recoverconsume stops at that same token, so the next turn returns.
  for (;;) {
    switch (actasmtoken) {
      case AS_STRING: {
        if (actasmpattern.size() > 1) message(asmr_e_stringsnotallowed);
        // Copied because consume overwrites actasmpattern with the next token.
        const std::string text = actasmpattern;
        consume(AS_STRING);
        if (actasmtoken == AS_COMMA)
          consume(AS_COMMA);
        else if (actasmtoken != AS_SEPARATOR && actasmtoken != AS_END)
          message(asmr_e_invalidstringexpression);
        concatstring(*curlist, text);
        break;
      }
      case AS_INTNUM:
      case AS_LPAREN:
      case AS_PLUS:
      case AS_MINUS:
      case AS_ID:
      case AS_TYPE:
      case AS_SIZEOF:
      case AS_VMTOFFSET:
      case AS_NOT: {
        int64_t value = 0;
        std::string sym;
        tasmsymtype typ = AT_DATA;
        buildconstsymbolexpression(false, false, false, value, sym, typ);
        if (!sym.empty()) {
          if (size != 8) message(asmr_w_32bitconstantcreated);
          concatconstsymbol(*curlist, sym, value);
        } else {
          concatconstant(*curlist, value, size);
        }
        break;
      }
      case AS_COMMA: consume(AS_COMMA); break;
      case AS_SEPARATOR:
      case AS_END: return;
      default:
        message(asmr_e_assemblersyntaxerror3);
        recoverconsume(false);
        break;
    }
  }
}

void tattreader::buildrealconstant(bool single) {
  bool reported = false;
  for (;;) {
    // The sign belongs to one element; it starts afresh on each turn, so in -1, 2 the second value
    // is positive.
    bool negative = false;
    if (actasmtoken == AS_PLUS || actasmtoken == AS_MINUS) {
      negative = actasmtoken == AS_MINUS;
      consume(actasmtoken);
    }
    std::string text;
    switch (actasmtoken) {
      case AS_INTNUM:
      case AS_REALNUM:
        text = actasmpattern;
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'd' || text[1] == 'D')) text = text.substr(2);
        consume(actasmtoken);
        break;
      case AS_COMMA: consume(AS_COMMA); continue;
      case AS_SEPARATOR:
      case AS_END: return;
      default:
        consume(actasmtoken);
        if (!reported) message(asmr_e_invalidfloatingpoint2);
        reported = true;
        continue;
    }
    if (negative) text = "-" + text;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod must have used the whole text. A doubled sign such as -0d-1.5 becomes "--1.5", where
    // it stops at once, and the element is reported and stored as 0.
    if (text.empty() || *end != 0) {
      message(asmr_e_invalidfloatingpoint2);
      value = 0;
    }
    concatrealconstant(*curlist, value, single);
  }
}

void tattreader::buildstringconstant(bool asciiz) {
  bool reported = false;
  for (;;) {
    switch (actasmtoken) {
      case AS_STRING: {
        std::string text = actasmpattern;
        // The zero byte ends each string, not the whole line: .asciz "a","b" gives four bytes, a,
        // 0, b, 0, where .ascii gives two.
        if (asciiz) text += '\0';
        concatstring(*curlist, text);
        consume(AS_STRING);
        break;
      }
      case AS_COMMA: consume(AS_COMMA); break;
      case AS_SEPARATOR:
      case AS_END: return;
      default:
        consume(actasmtoken);
        if (!reported) message(asmr_e_invalidstringexpression);
        reported = true;
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Statements

// A directive that ends its statement: the separator or END follows.
void tattreader::endofstatement() {
  // Neither token is consumed, so END still reaches assemble.
  if (actasmtoken != AS_SEPARATOR && actasmtoken != AS_END) consume(AS_SEPARATOR);
}

// .lcomm and .comm: a name, a comma and the size.  The block lands in the
// section selected last; in code it goes to .bss and the code section is
// selected again, so that no zero bytes end up among the instructions.
void tattreader::buildcommon(bool global) {
  consume(actasmtoken);
  std::string name;
  if (actasmtoken == AS_ID) name = actasmpattern;
  consume(AS_ID);
  consume(AS_COMMA);
  const int64_t size = buildconstexpression(false, false);
  endofstatement();
  // A symbol that has only been referenced, as external or weak external, may still be defined
  // here. Any other binding means the name is already taken.
  if (const TAsmSymbol* old = current_asmdata->getasmsymbol(name);
      old && old->binding != AB_EXTERNAL && old->binding != AB_WEAK_EXTERNAL && old->binding != AB_NONE) {
    message1(sym_e_duplicateidentifier, name);
    return;
  }
  // The array type gets at least one element: for size 0 it has one byte, while the block itself
  // keeps size 0.
  tdef* def = tarraydef::getreusable(u8inttype, size > 0 ? size : 1);
  current_asmdata->inlineasmdefined.emplace(name);
  if (lastsec_is_code) new_section(*curlist, sec_bss, section_name(), 0);
  curlist->concat(global ? tai_datablock::create_global(name, size, def, AT_DATA)
                         : tai_datablock::create(name, size, def, AT_DATA));
  if (lastsec_is_code) new_section(*curlist, sec_code, section_name(), 0);
}

// .section "name"[, "flags"[, %type]]: a section of that name.  The flags
// text is one of a, w, x or empty; the type PROGBITS, NOBITS or NOTE.
void tattreader::buildsection() {
  consume(AS_SECTION);
  const std::string name = actasmtoken == AS_STRING ? actasmpattern : std::string();
  consume(AS_STRING);
  TSectionFlags flags;
  TSectionProgbits contents = SPB_NONE;
  // Mistakes in the parts are collected here and reported once at the end, before any section has
  // been added to the list.
  bool bad = name.empty();
  if (actasmtoken == AS_COMMA) {
    consume(AS_COMMA);
    if (actasmtoken != AS_STRING) {
      bad = true;
    } else {
      // The text is compared as a whole, so one letter is accepted and a combination such as "aw"
      // is an error.
      if (actasmpattern == "a")
        flags.include(SF_A);
      else if (actasmpattern == "w")
        flags.include(SF_W);
      else if (actasmpattern == "x")
        flags.include(SF_X);
      else if (!actasmpattern.empty())
        bad = true;
      consume(AS_STRING);
      if (actasmtoken == AS_COMMA) {
        consume(AS_COMMA);
        if (actasmtoken == AS_MOD || actasmtoken == AS_AT) {
          consume(actasmtoken);
          const std::string t = actasmtoken == AS_ID ? upper(actasmpattern) : std::string();
          if (t == "PROGBITS")
            contents = SPB_PROGBITS;
          else if (t == "NOBITS")
            contents = SPB_NOBITS;
          else if (t == "NOTE")
            contents = SPB_NOTE;
          else
            bad = true;
          if (actasmtoken == AS_ID) consume(AS_ID);
        } else {
          bad = true;
        }
      }
    }
  }
  if (bad) {
    message(asmr_e_assemblersyntaxerror);
    recoverconsume(false);
    return;
  }
  endofstatement();
  tai_section* sec = new_section(*curlist, sec_user, name, 0);
  sec->secflags = flags;
  sec->secprogbits = contents;
  // Even a section with the x flag does not count as code here. The block has to select .text
  // again before END.
  lastsec_is_code = false;
}

// Each turn of the loop looks at the current token, and its case has to consume at least one token
// or the loop would not move on. The routine's instructions come from handleopcode, data and
// sections from the builders above.
std::unique_ptr<TAsmList> tattreader::assemble() {
  message1(asmr_dl_startingstyledassembler, "GNU AS");
  starttoken = true;
  if (!tables_ready) {
    setuptables();
    tables_ready = true;
  }
  curlist = std::make_unique<TAsmList>();
  // Parameter locations are known to the operands; a generic has none.
  if (current_procinfo && current_procinfo->procdef && !current_procinfo->procdef->is_generic())
    current_procinfo->generate_parameter_info();
  // A block begins in the routine's code section, so no section item is needed at its start.
  lastsec_is_code = true;
  gettoken();
  for (;;) {
    switch (actasmtoken) {
      case AS_LABEL: {
        TAsmLabel* lab = nullptr;
        // The true marks the definition of the label; uses inside expressions pass false. Declared
        // names are searched in upper case, and the pattern still has the case of the source.
        if (searchlabel(upper(actasmpattern), lab, true))
          concatlabel(*curlist, lab);
        else
          message1(asmr_e_unknownlabelidentifier, actasmpattern);
        consume(AS_LABEL);
        break;
      }
      case AS_LLABEL: {
        TAsmLabel* lab = nullptr;
        if (createlocallabel(actasmpattern, lab, true)) concatlabel(*curlist, lab);
        consume(AS_LLABEL);
        break;
      }
      case AS_SEPARATOR: consume(AS_SEPARATOR); break;
      case AS_OPCODE: handleopcode(); break;
      case AS_DB: consume(actasmtoken); buildconstant(1); break;
      case AS_DW: consume(actasmtoken); buildconstant(2); break;
      case AS_DD: consume(actasmtoken); buildconstant(4); break;
      case AS_DQ: consume(actasmtoken); buildconstant(8); break;
      case AS_GLOBAL:
        consume(AS_GLOBAL);
        // The name is taken before consume(AS_ID), which replaces the pattern and also reports the
        // error when no name is there.
        if (actasmtoken == AS_ID) concatpublic(*curlist, actasmpattern);
        consume(AS_ID);
        if (actasmtoken != AS_SEPARATOR) consume(AS_SEPARATOR);
        break;
      case AS_ALIGN:
      case AS_BALIGN:
      case AS_P2ALIGN: {
        const tasmtoken kind = actasmtoken;
        consume(kind);
        int64_t n = buildconstexpression(false, false);
        // The note is given because .align means different things on different targets. Here its
        // operand is used unchanged, as for .balign.
        if (kind == AS_ALIGN) message(asmr_n_aligntargetspecificuse);
        // The operand is an exponent: .p2align 4 gives 1 << 4 = 16 bytes. Outside 0 to 16 the
        // alignment becomes 1.
        if (kind == AS_P2ALIGN) n = n >= 0 && n <= 16 ? int64_t{1} << n : 1;
        concatalign(*curlist, n);
        if (actasmtoken != AS_SEPARATOR) consume(AS_SEPARATOR);
        break;
      }
      case AS_ASCII: consume(actasmtoken); buildstringconstant(false); break;
      case AS_ASCIIZ: consume(actasmtoken); buildstringconstant(true); break;
      case AS_SINGLE: consume(actasmtoken); buildrealconstant(true); break;
      case AS_DOUBLE:
      case AS_EXTENDED:
      case AS_CEXTENDED:
        // Extended is Double on this target.
        consume(actasmtoken);
        buildrealconstant(false);
        break;
      case AS_TEXT:
      case AS_DATA:
      case AS_INIT:
      case AS_FINI: {
        // The kind is worked out before consume replaces the token. Of these four sections only
        // .text counts as code for the check at END.
        const tasmsectiontype kind = actasmtoken == AS_TEXT   ? sec_code
                                     : actasmtoken == AS_DATA ? sec_data
                                     : actasmtoken == AS_INIT ? sec_init
                                                              : sec_fini;
        new_section(*curlist, kind, section_name(), 0);
        lastsec_is_code = kind == sec_code;
        consume(actasmtoken);
        break;
      }
      case AS_LCOMM:
      case AS_COMM: buildcommon(actasmtoken == AS_COMM); break;
      case AS_WEAK: {
        consume(AS_WEAK);
        int64_t v = 0;
        std::string name;
        tasmsymtype typ = AT_DATA;
        buildconstsymbolexpression(true, false, false, v, name, typ);
        // The directive needs a symbol; an expression that gives just a number is an error.
        if (name.empty())
          message(asmr_e_invalidsymbolreference);
        else
          curlist->concat(new tai_directive(asd_weak_definition, name));
        endofstatement();
        break;
      }
      case AS_SECTION: buildsection(); break;
      case AS_SET: {
        consume(AS_SET);
        int64_t v = 0;
        std::string a;
        std::string b;
        tasmsymtype ta = AT_DATA;
        // A plain name is taken as it stands, without a lookup, because this directive may be what
        // defines it.
        if (actasmtoken == AS_ID) {
          a = actasmpattern;
          consume(AS_ID);
        } else {
          buildconstsymbolexpression(true, false, false, v, a, ta);
        }
        consume(AS_COMMA);
        buildconstsymbolexpression(true, false, false, v, b, ta);
        // Without a symbol the value is stored as decimal text: .set n, 3*4 pairs N with "12".
        if (b.empty()) b = std::to_string(v);
        curlist->concat(new tai_symbolpair(spk_set, a, b));
        break;
      }
      case AS_RVA:
        message1(asmr_e_directivenotsupported, ".rva");
        consume(AS_RVA);
        recoverconsume(false);
        break;
      case AS_TARGET_DIRECTIVE: handletargetdirective(); break;
      case AS_END: {
        // Local labels may be used before they are defined, so only here is it certain that no
        // definition follows.
        checklocallabels();
        // Code generated after the block goes on in the section selected last, so the block must
        // end in the code section. After the error it is selected again.
        if (!lastsec_is_code) {
          message(asmr_e_assemblercodenotreturned);
          new_section(*curlist, sec_code, section_name(), 0);
        }
        message1(asmr_dl_finishedstyledassembler, "GNU AS");
        // curlist is a member, so the list has to be moved out explicitly; the next call makes a
        // new one. END stays the current token.
        return std::move(curlist);
      }
      default:
        message(asmr_e_assemblersyntaxerror);
        recoverconsume(false);
        break;
    }
  }
}

}  // namespace zrk
