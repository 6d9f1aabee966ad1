#include "parser/pdecvar.h"

#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "core/cclasses.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "parser/pbase.h"
#include "parser/pdecsub.h"
#include "parser/pparautl.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

struct tdeclaredname {
  std::string name;
  tfileposinfo pos;
};

// `a, b, c` up to the ':'.
std::vector<tdeclaredname> read_name_list() {
  std::vector<tdeclaredname> names;
  do {
    names.push_back({orgpattern, current_tokenpos});
    consume(tok_id);
  } while (try_to_consume(tok_comma));
  return names;
}

// `generic procedure ...` ends a section so that a generic routine follows.
bool ends_at_generic(tvar_dec_options options, bool first) {
  if (!options.contains(vdo_genericcheck) || first || idtoken != tok_kw_generic ||
      current_settings.modeswitches.contains(m_delphi))
    return false;
  consume(tok_id);
  return true;
}

// The variable symbol of the table on top of the stack: a static variable
// in a unit or program table, a local variable in a routine.
tabstractvarsym* make_variable(const std::string& name, tdef* def, tvar_dec_options options) {
  const TSymtable* st = symtablestack->top();
  tvaroptions vopts;
  if (options.contains(vdo_threadvar)) vopts.include(vo_is_thread_var);
  if (st->kind == local_table) return clocalvarsym.create(name, vs_value, def, vopts);
  return cstaticvarsym.create(name, vs_value, def, vopts);
}

// Variable directives and initial values of later work.
void read_variable_extras(std::vector<tabstractvarsym*>& syms) {
  for (tabstractvarsym* v : syms) {
    if (try_consume_hintdirective(v->symoptions, v->deprecatedmsg)) {
      // One directive list holds for every name of the declaration.
      for (tabstractvarsym* o : syms) {
        o->symoptions = v->symoptions;
        o->deprecatedmsg = v->deprecatedmsg;
      }
      break;
    }
  }
  // completed with typed-constant, absolute, external and public work:
  // initial values, absolute, cvar, external, public and section
  if (token == tok_equal || token_is(tok_kw_absolute)) {
    message(parser_w_useunsupportedfeature);
    consume(tok_semicolon);
  }
}

// The type after the ':' of a declaration, read in the given block type
// (the scanner reads the token after ':' already as part of a type).
tdef* read_declaration_type(tblock_type typeblock) {
  tsaved<tblock_type> saved(block_type, typeblock);
  consume(tok_colon);
  tdef* def = nullptr;
  read_anon_type(def, false);
  return def;
}

// Every static variable of the declaration gets its storage in the
// module's data (typed constants and external variables come with their
// work and have none).
void reserve_static_storage(const std::vector<tabstractvarsym*>& syms) {
  if (!current_asmdata) return;
  for (tabstractvarsym* v : syms)
    if (v->typ == staticvarsym) cnodeutils->insertbssdata(static_cast<tstaticvarsym*>(v));
}

}  // namespace

bool parse_anonymous_procvar_directives(tdef* def) {
  if (!def || def->typ != procvardef || def->typesym || !check_proc_directive(true)) return false;
  // The directive reader works on a symbol: a temporary one names the type.
  std::unique_ptr<ttypesym> unnamed(ctypesym.create("unnamed", def));
  def->typesym = unnamed.get();
  parse_var_proc_directives(unnamed.get());
  def->typesym = nullptr;
  unnamed->typedef_ = nullptr;
  return true;
}

void finish_anonymous_procvar(tdef* def) {
  if (!def || def->typ != procvardef || def->typesym) return;
  handle_calling_convention(static_cast<tprocvardef*>(def),
                            thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras});
}

void read_var_decls(tvar_dec_options options, bool& had_generic) {
  had_generic = false;
  tsaved<tblock_type> saved(block_type, bt_var);
  bool first = true;
  while (token == tok_id) {
    if (ends_at_generic(options, first)) {
      had_generic = true;
      return;
    }
    std::vector<tdeclaredname> names = read_name_list();
    tdef* def = read_declaration_type(bt_var_type);
    std::vector<tabstractvarsym*> syms;
    const tfileposinfo saved_pos = current_filepos;
    for (const tdeclaredname& n : names) {
      current_filepos = n.pos;
      tabstractvarsym* v = make_variable(n.name, def, options);
      v->fileinfo = n.pos;
      symtablestack->top()->insert(v);
      syms.push_back(v);
    }
    current_filepos = saved_pos;
    bool semicolon_read = parse_anonymous_procvar_directives(def);
    read_variable_extras(syms);
    if (!semicolon_read) consume(tok_semicolon);
    // Directives written after the ';'.
    parse_anonymous_procvar_directives(def);
    finish_anonymous_procvar(def);
    reserve_static_storage(syms);
    first = false;
  }
}

void read_record_fields(tvar_dec_options options, TJXObjectList* reorderlist, bool& had_generic) {
  had_generic = false;
  auto* st = static_cast<tabstractrecordsymtable*>(symtablestack->top());
  bool first = true;
  while (token == tok_id) {
    if (ends_at_generic(options, first)) {
      had_generic = true;
      return;
    }
    std::vector<tdeclaredname> names = read_name_list();
    // In a type section, pointers in a field's type may name types
    // declared later.
    tdef* def = read_declaration_type(block_type == bt_type ? bt_type : bt_var_type);
    std::vector<tfieldvarsym*> fields;
    for (const tdeclaredname& n : names) {
      tfieldvarsym* f = cfieldvarsym.create(n.name, vs_value, def, tvaroptions{});
      f->fileinfo = n.pos;
      st->insert(f);
      fields.push_back(f);
    }
    for (tfieldvarsym* f : fields) {
      if (reorderlist)
        reorderlist->add(f);
      else
        st->addfield(f, vis_public);
    }
    first = false;
    const bool semicolon_read = parse_anonymous_procvar_directives(def);
    // The last field may go without ';' before `end`.
    if (!semicolon_read && !try_to_consume(tok_semicolon)) {
      finish_anonymous_procvar(def);
      break;
    }
    parse_anonymous_procvar_directives(def);
    finish_anonymous_procvar(def);
  }
  // completed with variant record work: the case part of records
  if (token == tok_kw_case && options.contains(vdo_record)) {
    message(parser_w_useunsupportedfeature);
    consume(tok_kw_end);
  }
}

}  // namespace zrk
