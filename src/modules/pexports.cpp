/*
 * Parses a comma-separated list of exports and hands each one on as soon as it is read. One
 * texportentry per item is filled in turn: the lookup sets the symbol, internal_name rejects
 * unsuitable kinds and finds the assembler name, the optional parts set index, name and options,
 * and export_entry chooses the generator call by the kind of symbol. The definition-file line
 * grows alongside in deftext, where a later part replaces what an earlier one wrote. The parser
 * gets here through do_read_exports, so pexports_initialization must run first.
 */
#include "modules/pexports.h"

#include <cstdint>
#include <string>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "link/gendef.h"
#include "modules/export.h"
#include "modules/fmodule.h"
#include "nodes/ncon.h"
#include "parser/pbase.h"
#include "parser/pexpr.h"
#include "parser/psub.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"
#include "typerules/objcdef.h"

namespace zrk {

namespace {

// One entry of the clause while it is read.
struct texportentry {
  tsym* sym = nullptr;
  std::string orgname;   // the symbol's name as written
  std::string internal;  // the assembler name of what is exported
  std::string name;      // the export name
  std::string deftext;   // the line for the module-definition file
  // Stays 0 without an index part and also after a range error; export_by_index in options tells
  // whether the part was present.
  int32_t index = 0;
  texportoptions options;
};

// The assembler name a variable or routine is exported from; errors 03056
// for what can't be exported.  False when the entry takes no further part.
bool internal_name(texportentry& e) {
  switch (e.sym->typ) {
    // An unknown name was reported where it was read.
    case errorsym: return false;
    case staticvarsym: e.internal = cast<tstaticvarsym>(e.sym)->mangledname(); return true;
    case typesym:
      // A class passes with internal left empty, so read_entry skips the name check and the
      // definition-file line for types.
      if (is_objcclass(cast<ttypesym>(e.sym)->typedef_)) return true;
      message(parser_e_symbolcannotexported);
      return false;
    case procsym: {
      auto* ps = cast<tprocsym>(e.sym);
      // An overloaded name has several definitions and can't be exported, since nothing here
      // selects one of them.
      auto* pd = ps->procdeflist.count() == 1 ? ps->procdeflist.at<tprocdef>(0) : nullptr;
      if (!pd || pd->routine_options.contains(po_kylixlocal)) {
        message(parser_e_symbolcannotexported);
        return false;
      }
      e.internal = pd->mangledname();
      return true;
    }
    default: message(parser_e_symbolcannotexported); return false;
  }
}

void check_internal_name(texportentry& e) {
  if (e.internal.empty()) return;
  // Drops a single leading underscore from the entry's own string: "_ab" becomes "ab", while "_a"
  // becomes "a" and is reported as too short.
  if (e.internal[0] == '_') e.internal.erase(0, 1);
  if (e.internal.size() < 2) message(parser_e_procedurenametooshort);
  e.deftext = e.orgname + "=" + e.internal;
}

// index <ordinal constant>
void read_index(texportentry& e) {
  tnodeptr p = comp_expr({});
  if (p->nodetype == ordconstn && is_ordinal(p->resultdef)) {
    const Tconstexprint& v = node_as<tordconstnode>(p).value;
    // Unsigned values are compared as unsigned, because one of 2^63 or more would look negative
    // through svalue and could pass. 2147483647 fits, 2147483648 does not.
    const bool fits =
        v.is_signed ? v.svalue() >= INT32_MIN && v.svalue() <= INT32_MAX : v.uvalue <= INT32_MAX;
    if (fits)
      e.index = static_cast<int32_t>(v.svalue());
    else
      message3(type_e_rangecheckerrorwhile, tostr(v), tostr(INT32_MIN), tostr(INT32_MAX));
  } else {
    consume(tok_ordconst);
  }
  e.options.include(export_by_index);
}

// name <string constant>
void read_name(texportentry& e) {
  tnodeptr p = comp_expr({});
  if (p->nodetype == stringconstn) {
    const std::string& s = node_as<tstringconstnode>(p).strdata;
    // The name ends at the first zero character and is cut to 255 bytes.
    e.name = s.substr(0, s.find('\0')).substr(0, 255);
  } else if (p->nodetype == ordconstn && is_char(p->resultdef)) {
    // A one-character literal can arrive as an ordinal constant of a character type, not as a
    // string.
    e.name = std::string(1, static_cast<char>(node_as<tordconstnode>(p).value.uvalue));
  } else {
    consume(tok_strconst);
  }
  e.options.include(export_by_name);
  e.deftext = e.name + "=" + e.internal;
}

// The name a routine is exported under when the clause gives none.
std::string routine_export_name(const texportentry& e, tprocdef* pd) {
  // On this target the calling convention doesn't affect the name; elsewhere, with a prefix of
  // "_", a cdecl routine Foo is exported as "_Foo".
  if (target_info.system == system_aarch64_win64) return e.orgname;
  switch (pd->calling_convention) {
    case pocall_cdecl:
    case pocall_mwpascal: return target_info.c_symbol_prefix + e.orgname;
    case pocall_cppdecl: return target_info.c_symbol_prefix + pd->cplusplusmangledname();
    default: return e.orgname;
  }
}

void export_entry(texportentry& e) {
  switch (e.sym->typ) {
    case staticvarsym: {
      auto* vs = cast<tstaticvarsym>(e.sym);
      if (!e.options.contains(export_by_name))
        e.name = vs->varoptions.contains(vo_has_mangledname) ? vs->mangledname() : e.orgname;
      exportvarsym(e.sym, e.name, e.index, e.options);
      break;
    }
    case typesym: {
      tdef* def = cast<ttypesym>(e.sym)->typedef_;
      auto* od = dyn_cast_or_null<tobjectdef>(def);
      if (!od) internalerror(2009092602);
      if (!is_objcclass(od)) internalerror(2009092601);
      exportobjcclass(od);
      break;
    }
    case procsym: {
      auto* pd = cast<tprocsym>(e.sym)->procdeflist.at<tprocdef>(0);
      // An explicit index or name applies to one export, so all the routine's names are exported
      // only when neither is given and it has more than one alias.
      if (e.options.contains(export_by_index) || e.options.contains(export_by_name) ||
          pd->alias_names.count() <= 1) {
        if (!e.options.contains(export_by_name)) e.name = routine_export_name(e, pd);
        exportprocsym(e.sym, e.name, e.index, e.options);
      } else {
        exportallprocsymnames(e.sym, e.options);
      }
      break;
    }
    default: internalerror(2019050502);
  }
}

void read_entry() {
  texportentry e;
  if (token != tok_id) {
    consume(tok_id);
    return;
  }
  TSymtable* srsymtable = nullptr;
  consume_sym_orgid(e.sym, srsymtable, e.orgname);
  // A rejected symbol doesn't end the entry: its remaining parts are still consumed, so that the
  // caller finds the comma or semicolon, and ok holds back only the export call.
  const bool ok = internal_name(e);
  const bool is_type = e.sym->typ == typesym;
  if (!is_type) check_internal_name(e);
  if (token_is(tok_kw_index)) {
    consume(tok_id);
    read_index(e);
    if (!is_type) check_internal_name(e);
  }
  if (token_is(tok_kw_name)) {
    consume(tok_id);
    read_name(e);
  }
  if (token_is(tok_kw_resident)) {
    consume(tok_id);
    e.options.include(export_resident);
    e.deftext = e.orgname + "=" + e.internal;
  }
  if (!is_type && !e.deftext.empty() && usedeffileforexports && deffile) deffile->addexport(e.deftext);
  if (ok) export_entry(e);
}

}  // namespace

void read_exports() {
  current_module->module_flags |= uint32_t{1} << modflag_exports;
  consume(tok_kw_exports);
  do {
    read_entry();
  } while (try_to_consume(tok_comma));
  consume(tok_semicolon);
  if (deffile && !deffile->empty()) deffile->writefile();
}

void pexports_initialization() { do_read_exports = read_exports; }

}  // namespace zrk
