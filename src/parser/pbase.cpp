/*
 * Moves the parser through the token stream and turns names into symbols. Single-token reads go
 * through consume and try_to_consume, which record the place of an `end` before they ask the
 * scanner for the next token. A name is looked up first as it stands; if that yields a unit or
 * namespace symbol, or nothing at all, try_consume_unitsym tries to read it as a qualifier and
 * searches the named module for what follows the dot. The lookups work on the scanner's current
 * token, so they must run before that token is consumed. The rest answers the scanner's queries
 * through hooks that are installed and removed as a pair.
 */
#include "parser/pbase.h"

#include "parser/pblocks.h"
#include "parser/pgenutil.h"

#include "codegen/procinfo.h"
#include "core/cclasses.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"

namespace zrk {

tparserstate parserstate;

tparserrunstate parserrunstate;

// Assigns into the existing objects instead of replacing them, because the references in the
// header (in_args, optoken and so on) are bound to the fields of parserstate and must stay valid.
void initparserstate() {
  parserstate = tparserstate{};
  parserrunstate = tparserrunstate{};
}

void printnode_reset() {
  // Opening a file stream that is already open fails, so an earlier log is closed first.
  if (printnodefile.is_open()) printnodefile.close();
  printnodefile.open("tree.log", std::ios::out | std::ios::trunc);
  if (!printnodefile.is_open()) comment(level_error, "Error creating tree.log");
}

namespace {

// The text of the current token in a syntax error.
std::string found_text() {
  // For an identifier the name itself is shown. Other tokens take their spelling from tokeninfo,
  // or from the constant table while that pointer is still null.
  if (token == tok_id) return "identifier " + pattern;
  return std::string(tokeninfo ? (*tokeninfo)[token].str : ARRAYTOKENINFO[token].str);
}

std::string token_text(ttoken t) {
  return std::string(tokeninfo ? (*tokeninfo)[t].str : ARRAYTOKENINFO[t].str);
}

// Has to run before read_next, which moves current_tokenpos on to the following token.
void note_end_token() {
  if (token == tok_kw_end) last_endtoken_filepos = current_tokenpos;
}

void read_next() { current_scanner->readtoken(true); }

bool is_unit_or_namespace(const tsym* s) { return s && (s->typ == unitsym || s->typ == namespacesym); }

// The position's module index decides; current_module stands in when the index leads to no module.
tmodule* current_file_module() {
  tmodule* m = get_module(current_filepos.moduleindex);
  if (!m) m = current_module;
  return m;
}

// Looks `text.name` up in the module; unit and namespace hits only.
tsym* find_qualified(tmodule* m, const std::string& text) {
  tsym* s = nullptr;
  TSymtable* st = nullptr;
  // The dotted name is cut to 127 characters before the search.
  if (!searchsym_in_module(m, text.substr(0, 127), s, st)) return nullptr;
  return is_unit_or_namespace(s) ? s : nullptr;
}

// The default namespaces of the options put in front of a plain name.
tsym* search_default_namespaces(const std::string& name) {
  if (!namespacelist || namespacelist->empty() || name.empty()) return nullptr;
  tmodule* m = get_module(current_filepos.moduleindex);
  if (!m) internalerror(2018050301);
  // The first namespace in list order that gives a hit wins. With `Foo` in the list and the name
  // BAR, the key searched is FOO.BAR.
  for (const std::string& ns : strings(*namespacelist))
    if (tsym* s = find_qualified(m, upper(ns) + "." + name)) return s;
  return nullptr;
}

// After `ns.`: the dotted walk to the unit symbol the name leads to.
tsym* walk_namespace(tsym* sym, tmodule* m) {
  // Entered with the first dot already read. For `a.b.c.name` with a namespace A, the loop tries
  // A.B and then A.B.C, reading an identifier and a dot after each hit, and stops at a unit or at
  // the first miss.
  std::string text = sym->getname();
  tsym* last = sym;
  while (sym && sym->typ == namespacesym) {
    tsym* hit = find_qualified(m, text + "." + pattern);
    if (!hit) break;
    text += "." + pattern;
    last = hit;
    sym = hit;
    consume(tok_id);
    consume(tok_point);
  }
  // The walk ended on a namespace, so the unit symbol attached to it is taken. That may be null,
  // which the caller treats as not found.
  if (isa_and_nonnull<tnamespacesym>(sym)) sym = cast<tnamespacesym>(last)->unitsym;
  if (sym && sym->typ != unitsym) internalerror(2011082601);
  return sym;
}

// The system unit's spellings of Char and String by the settings.
std::string system_alias(const std::string& name) {
  if (name == "CHAR")
    return current_settings.modeswitches.contains(m_unicodestrings) ? "WIDECHAR" : "ANSICHAR";
  return name;
}

// `String` is a keyword whose meaning depends on the settings: the short string without
// ls_refcounted_strings, otherwise the Unicode or the Ansi one.
std::string system_string_name() {
  if (!current_settings.localswitches.contains(ls_refcounted_strings)) return "SHORTSTRING";
  return current_settings.modeswitches.contains(m_unicodestrings) ? "UNICODESTRING" : "ANSISTRING";
}

// The symbol behind `unit.` by the current token.
void read_unit_member(tunitsym* us, tsym*& srsym, TSymtable*& srsymtable, ttoken& tokentoconsume,
                      tconsume_unitsym_flags flags, bool& is_specialize) {
  tmodule* um = us->module;
  const bool is_system = um && um->interface_table.get() == systemunit;
  // Stays the result when the token after the dot is neither an identifier nor the system unit's
  // String.
  srsym = us;
  if (token == tok_id) {
    // The suffixed name goes first: for `unit.Foo`, FOOATTRIBUTE is preferred to FOO.
    if (flags.contains(cuf_check_attr_suffix) && searchsym_in_module(um, pattern + "ATTRIBUTE", srsym, srsymtable))
      return;
    std::string name = pattern;
    if (is_system) name = system_alias(name);
    if (flags.contains(cuf_allow_specialize) && idtoken == tok_kw_specialize) {
      // Reads past `specialize`, so the name to look up is the identifier after it.
      consume(tok_id);
      is_specialize = true;
      if (token != tok_id) return;
      name = pattern;
    }
    if (!searchsym_in_module(um, name, srsym, srsymtable)) srsym = nullptr;
  } else if (token == tok_kw_string && is_system) {
    if (!searchsym_in_module(um, system_string_name(), srsym, srsymtable)) srsym = nullptr;
    // The member's own token is left for the caller to read. Here it is a keyword, and the default
    // tok_id would not match it.
    tokentoconsume = tok_kw_string;
  }
}

}  // namespace

bool token_is(ttoken t) { return token == t || idtoken == t; }

namespace {

// Kept out of consume, whose reading path then needs no frame of its own.
[[gnu::noinline]] void report_expected(ttoken i) {
  message2(scan_f_syntaxerrorexpectedfound, token_text(i), found_text());
}

}  // namespace

// On a mismatch the token is reported and stays current; nothing is skipped.
void consume(ttoken i) {
  if (!token_is(i)) {
    report_expected(i);
    return;
  }
  note_end_token();
  read_next();
}

bool try_to_consume(ttoken i) {
  if (!token_is(i)) return false;
  note_end_token();
  read_next();
  return true;
}

void consume_all_until(ttoken atoken) {
  while (!token_is(atoken) && token != tok_eof) read_next();
  if (token == tok_eof) {
    // For an atoken other than tok_eof this call cannot match. It is made for its report of the
    // token that was expected.
    consume(atoken);
    message(scan_f_unexpectedendfile);
  }
}

void consume_emptystats() {
  while (try_to_consume(tok_semicolon)) {
  }
}

// The two outputs get their defaults before the first return, so the caller can consume
// tokentoconsume whatever the result. False means no qualifier and no token read. True with a null
// srsym means the qualifier led to nothing.
bool try_consume_unitsym(tsym*& srsym, TSymtable*& srsymtable, ttoken& tokentoconsume,
                         tconsume_unitsym_flags flags, bool& is_specialize, const std::string& sympattern) {
  tokentoconsume = tok_id;
  is_specialize = false;
  // Default namespaces are tried only for a name the plain lookup missed, so they never hide a
  // visible symbol.
  if (!srsym) {
    if (tsym* s = search_default_namespaces(sympattern)) srsym = s;
  }
  if (!is_unit_or_namespace(srsym)) return false;
  if (!srsym->owner || (srsym->owner->kind != global_table && srsym->owner->kind != static_table))
    internalerror(2005011503);
  tmodule* owning = find_module_from_symtable(srsym->owner);
  if (!owning) internalerror(2010011201);
  // A unit symbol counts as a qualifier only in the module whose source is being read. One that
  // belongs to another module gives an unknown name, with no token read.
  if (owning != current_file_module()) {
    srsym = nullptr;
    srsymtable = nullptr;
    return true;
  }
  // Set by callers that still have the unit's name as the current token; the others have already
  // read past it.
  if (flags.contains(cuf_consume_id)) consume(tok_id);
  consume(tok_point);
  if (srsym->typ == namespacesym) srsym = walk_namespace(srsym, owning);
  if (!srsym) {
    srsymtable = nullptr;
    return true;
  }
  // The unit symbol is passed by value, so srsym can be overwritten while the unit is still in
  // use.
  read_unit_member(cast<tunitsym>(srsym), srsym, srsymtable, tokentoconsume, flags, is_specialize);
  return true;
}

bool try_consume_unitsym_no_specialize(tsym*& srsym, TSymtable*& srsymtable, ttoken& tokentoconsume,
                                       tconsume_unitsym_flags flags, const std::string& sympattern) {
  // A symbol found that is no unit or namespace (most of them) is no qualifier.
  if (srsym && !is_unit_or_namespace(srsym)) {
    tokentoconsume = tok_id;
    return false;
  }
  bool dummy = false;
  // Without this flag `specialize` is not read as a prefix, so dummy stays false.
  flags.exclude(cuf_allow_specialize);
  return try_consume_unitsym(srsym, srsymtable, tokentoconsume, flags, dummy, sympattern);
}

// Returns false only when no identifier is current. An unknown name still returns true, with the
// error symbol, so callers can go on.
bool consume_sym_orgid(tsym*& srsym, TSymtable*& srsymtable, std::string& s) {
  if (token != tok_id) {
    consume(tok_id);
    srsym = generrorsym.get();
    srsymtable = nullptr;
    return false;
  }
  searchsym(pattern, srsym, srsymtable);
  ttoken t = tok_id;
  tconsume_unitsym_flags flags;
  flags.include(cuf_consume_id);
  try_consume_unitsym_no_specialize(srsym, srsymtable, t, flags, pattern);
  if (srsym) {
    check_hints(srsym, srsym->symoptions, srsym->deprecatedmsg);
  } else {
    identifier_not_found(orgpattern);
    srsym = generrorsym.get();
    srsymtable = nullptr;
  }
  // Taken before the token is read. After a qualifier the current token is the member, so
  // `unit.Foo` gives Foo.
  s = orgpattern;
  consume(t);
  return true;
}

bool consume_sym(tsym*& srsym, TSymtable*& srsymtable) {
  std::string dummy;
  return consume_sym_orgid(srsym, srsymtable, dummy);
}

namespace {

struct thintrow {
  ttoken keyword;
  tsymoption option;
};
constexpr thintrow hint_rows[] = {
    {tok_kw_library, sp_hint_library},
    {tok_kw_platform, sp_hint_platform},
    {tok_kw_deprecated, sp_hint_deprecated},
    {tok_kw_experimental, sp_hint_experimental},
    {tok_kw_unimplemented, sp_hint_unimplemented},
};

const thintrow* find_hint(ttoken t) {
  for (const thintrow& r : hint_rows)
    if (r.keyword == t) return &r;
  return nullptr;
}

}  // namespace

bool try_consume_hintdirective(tsymoptions& symopt, std::optional<std::string>& deprecatedmsg) {
  if (!current_settings.modeswitches.contains(m_hintdirective)) return false;
  bool result = false;
  // A repeated directive is reported but still read, so the loop always advances.
  while (const thintrow* row = find_hint(idtoken)) {
    if (symopt.contains(row->option))
      message1(parser_e_directivenotallowedhere, token_text(row->keyword));
    else
      symopt.include(row->option);
    result = true;
    // LIBRARY is an active keyword; the others are identifiers.
    consume(row->keyword);
    if (row->option != sp_hint_deprecated || (token != tok_strconst && token != tok_charconst)) continue;
    // The first message is kept, cut to 255 characters when it is a string token. A later one is
    // read and dropped.
    if (!deprecatedmsg)
      deprecatedmsg = token == tok_strconst ? cstringpattern.substr(0, 255) : pattern;
    consume(token);
    symopt.include(sp_has_deprecated_msg);
  }
  return result;
}

namespace {

bool is_class_mode_keyword(const std::string& s) {
  if (current_settings.modeswitches.contains(m_class)) return false;
  // idtoken describes the current token only, so the name must still be that token. Report an
  // unknown name before consuming it, or the hint about class modes is lost.
  if (upper(s) != pattern || idtoken < tok_first_keyword || idtoken > tok_last_keyword) return false;
  return ARRAYTOKENINFO[idtoken].keyword.contains(m_class);
}

}  // namespace

void identifier_not_found(const std::string& s) {
  message1(sym_e_identifiernotfound, s);
  if (is_class_mode_keyword(s)) message(parser_f_youneedobjzrks2delphisd);
}

void identifier_not_found(const std::string& s, const tfileposinfo& filepos) {
  messagepos1(filepos, sym_e_identifiernotfound, s);
  if (is_class_mode_keyword(s)) messagepos(filepos, parser_f_youneedobjzrks2delphisd);
}

void program_parameter_not_declared(tprogramparasym* sym) {
  // The flag on the symbol limits the error to one report per parameter.
  if (sym->reported) return;
  sym->reported = true;
  messagepos1(sym->fileinfo, sym_e_identifiernotfound, sym->getrealname());
}

namespace {

// The type a symbol of a compile-time expression stands for.
tdef* preproc_symbol_def(tsym* sym) {
  switch (sym->typ) {
    case typesym: return cast<ttypesym>(sym)->typedef_;
    case staticvarsym:
    case localvarsym:
    case paravarsym:
    case fieldvarsym:
    case absolutevarsym: return cast<tabstractvarsym>(sym)->vardef;
    default: return nullptr;
  }
}

std::unique_ptr<texprvalue> ordinal_value(const Tconstexprint& v, tdef* def) {
  auto r = texprvalue::create_ord(v);
  // Booleans, characters and enumerations keep their kind.
  if (def && !is_integer(def)) r->expr_def = def;
  return r;
}

std::unique_ptr<texprvalue> constant_value(tsym* sym) {
  if (auto* e = dyn_cast<tenumsym>(sym))
    return ordinal_value(Tconstexprint(int64_t{e->value}), e->definition);
  auto* c = dyn_cast<tconstsym>(sym);
  if (!c) return nullptr;
  switch (c->consttyp) {
    case constord: return ordinal_value(c->value.valueord, c->constdef);
    case conststring: {
      std::string chars(c->value.valueptr.begin(), c->value.valueptr.end());
      // Makes the text exactly len characters long, cutting a longer buffer and padding a shorter
      // one with zero characters.
      chars.resize(static_cast<size_t>(c->value.len));
      return texprvalue::create_str(chars);
    }
    default: return nullptr;
  }
}

// `array[1..5]` gives 5, and a short string gives its declared length. Open and dynamic arrays
// have no bound at compile time and fall through to null.
std::unique_ptr<texprvalue> high_value(tdef* def) {
  if (!def) return nullptr;
  if (isa<tarraydef>(def) && !is_open_array(def) && !is_dynamic_array(def))
    return texprvalue::create_int(cast<tarraydef>(def)->high_range);
  if (is_shortstring(def)) return texprvalue::create_int(cast<tstringdef>(def)->len);
  if (is_ordinal(def)) return ordinal_value(get_max_value(def), def);
  return nullptr;
}

std::unique_ptr<texprvalue> answer_preproc_query(tpreprocquery query, tsym* sym) {
  switch (query) {
    case ppq_value: return constant_value(sym);
    case ppq_sizeof: {
      tdef* def = preproc_symbol_def(sym);
      // A forward or error definition has no usable size, so the query gets no answer.
      if (!def || def->typ == forwarddef || def->typ == errordef) return nullptr;
      return texprvalue::create_int(def->size());
    }
    case ppq_high: return high_value(preproc_symbol_def(sym));
  }
  return nullptr;
}

std::string routine_being_compiled() {
  // Empty outside a routine, or while the routine has no symbol yet.
  if (!current_procinfo || !current_procinfo->procdef || !current_procinfo->procdef->procsym) return {};
  return current_procinfo->procdef->procsym->getrealname();
}

}  // namespace

namespace {

// The scanner's defaults, put back when the parser stops.
decltype(preproc_symbol_value) default_preproc_symbol_value = nullptr;
decltype(current_routine_name) default_current_routine_name = nullptr;

}  // namespace

void install_parser_hooks() {
  // A hook that is already the parser's own is not saved. A second install would otherwise
  // overwrite the scanner's default, and uninstalling could not bring it back.
  if (preproc_symbol_value != answer_preproc_query) default_preproc_symbol_value = preproc_symbol_value;
  if (current_routine_name != routine_being_compiled) default_current_routine_name = current_routine_name;
  preproc_symbol_value = answer_preproc_query;
  current_routine_name = routine_being_compiled;
  install_generic_hooks();
  install_block_hooks();
}

void uninstall_parser_hooks() {
  // Null when nothing was saved, in which case the hook is left as it is.
  if (default_preproc_symbol_value) preproc_symbol_value = default_preproc_symbol_value;
  if (default_current_routine_name) current_routine_name = default_current_routine_name;
}

}  // namespace zrk
