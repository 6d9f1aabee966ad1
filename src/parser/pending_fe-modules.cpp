// Stand-ins for the parser services that the module road calls, until the
// parser reads declarations and bodies.  They read the tokens a real
// reader would read, so that the roads go on at the right token, and make
// what the roads need of a unit's interface: the type aliases and
// enumerations of type sections (the system unit's built-in type names).
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "parser/pbase.h"
#include "parser/psub.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

bool parse_only = false;

namespace {

std::string token_text() {
  if (token == tok_id) return orgpattern;
  return std::string(ARRAYTOKENINFO[token].str);
}

bool is_token(ttoken t) { return token == t || (token == tok_id && idtoken == t); }

void next_token() { current_scanner->readtoken(true); }

// Skips a declaration up to its ';' (consumed), over nested records,
// objects and parentheses.
void skip_declaration() {
  int32_t depth = 0;
  while (token != tok_eof) {
    if (token == tok_kw_record || token == tok_kw_object || token == tok_lparen) ++depth;
    if ((token == tok_kw_end || token == tok_rparen) && depth > 0) --depth;
    if (token == tok_semicolon && depth == 0) {
      next_token();
      return;
    }
    next_token();
  }
}

void insert_type(const std::string& name, tdef* def) {
  symtablestack->top()->insert(ctypesym.create(name, def));
}

// Name = (a, b, c);
void read_enumeration(const std::string& name) {
  tenumdef* e = cenumdef.create();
  int64_t v = 0;
  next_token();
  while (token == tok_id) {
    e->symtable->insert(cenumsym.create(orgpattern, e, static_cast<int32_t>(v++)));
    next_token();
    if (!try_to_consume(tok_comma)) break;
  }
  e->setmin(0);
  e->setmax(v > 0 ? v - 1 : 0);
  consume(tok_rparen);
  ttypesym* ts = ctypesym.create(name, e);
  e->typesym = ts;
  symtablestack->top()->insert(ts);
  skip_declaration();
}

// Name = KnownType;
void read_alias(const std::string& name) {
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  const bool found = searchsym(pattern, sym, st) && sym->typ == typesym;
  next_token();
  if (found && token == tok_semicolon) insert_type(name, static_cast<ttypesym*>(sym)->typedef_);
  skip_declaration();
}

void read_type_section() {
  next_token();
  while (token == tok_id) {
    const std::string name = orgpattern;
    next_token();
    if (!try_to_consume(tok_equal)) {
      skip_declaration();
    } else if (token == tok_lparen) {
      read_enumeration(name);
    } else if (token == tok_id) {
      read_alias(name);
    } else {
      skip_declaration();
    }
  }
}

}  // namespace

// completed with parser work
void consume(ttoken i) {
  if (is_token(i)) {
    next_token();
    return;
  }
  message2(scan_f_syntaxerrorexpectedfound, std::string(ARRAYTOKENINFO[i].str), token_text());
}

// completed with parser work
bool try_to_consume(ttoken i) {
  if (!is_token(i)) return false;
  next_token();
  return true;
}

// completed with parser work
void read_interface_declarations() {
  while (token != tok_eof && token != tok_kw_implementation) {
    if (token == tok_kw_type)
      read_type_section();
    else
      next_token();
  }
}

// Reads to the end of the block: the '.' after the last END (left as the
// current token), a FINALIZATION section, or the end of the source.
// completed with parser work
void tcgprocinfo::parse_body() {
  entry_position = current_tokenpos;
  if (token == tok_kw_finalization) next_token();
  while (token != tok_eof && token != tok_kw_finalization) {
    const bool was_end = token == tok_kw_end;
    next_token();
    if (was_end && token == tok_point) return;
  }
}

// completed with parser work
void tcgprocinfo::generate_code() {}

// completed with parser work
void tcgprocinfo::resetprocdef() {}

}  // namespace zrk
