// Compiler-made routines and symbols.
//
// Routines the user never wrote (stubs of abstract methods, call-through
// wrappers, the creation routines of custom attributes) get their bodies
// as Pascal text that the ordinary parser reads, as if it stood in the
// source: replace_scanner puts a fresh scanner in place of the module's
// (the texts are read in the OBJZRK dialect whatever the module's mode),
// the parse entry points push one text each onto it, and
// restore_scanner brings the module's scanner back exactly where it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/globtype.h"
#include "core/settings.h"
#include "scanner/tokens.h"

namespace zrk {

class TAsmList;
class TJXObjectList;
class TSymtable;
class tabstractrecorddef;
class tprocdef;
class tstaticvarsym;
class tscannerfile;
class trtti_attribute;
class tdef;
enum tproctypeoption : uint8_t;

// What replace_scanner changes, restored by restore_scanner; the caller
// owns it (a local) and passes the same record to both.
struct tscannerreplacestate {
  tscannerfile* old_scanner = nullptr;
  tfileposinfo old_filepos;
  tfileposinfo old_tokenpos;
  ttoken old_token = tok_none;
  ttoken old_idtoken = tok_none;
  char old_c = 0;
  std::string old_orgpattern;
  tmodeswitches old_modeswitches;
  bool valid = false;
};

void replace_scanner(const std::string& tempname, tscannerreplacestate& sstate);
void restore_scanner(tscannerreplacestate& sstate);

// A whole routine (header and body, or the body alone when forwardpd is
// given: it becomes forwardpd's body) parsed from text, placed at the
// given file index and line.
bool parse_impl_text_at(const std::string& text, tprocdef* forwardpd, uint16_t fileindex, int32_t line,
                        bool is_classdef);
// The same at the current position of the scanner.
bool str_parse_method_impl(const std::string& text, tprocdef* forwardpd, bool is_classdef);
// The value of the typed constant sym (text: "= value;" without the
// type) parsed and its data emitted into list.
void str_parse_typedconst(TAsmList& list, const std::string& text, tstaticvarsym* sym);

// The text of the body of a compiler-made routine, empty for kinds that
// generate nothing; is_classdef tells how it is parsed.
std::string synthetic_body_text(tprocdef* pd, bool& is_classdef);

// Generates and parses the bodies of the compiler-made routines of st and
// of the tables nested in it (nothing once an error was counted).
void add_synthetic_method_implementations(TSymtable* st);
// The body of one compiler-made routine, unless it has one already.
void add_synthetic_implementation(tprocdef* pd);

// Makes a copied routine definition a member of newowner (under
// realname), belonging to newstruct (or to none).
void finish_copied_procdef(tprocdef*& pd, const std::string& realname, TSymtable* newowner,
                           tabstractrecorddef* newstruct);
// One compiler-made function "$rttiattrconstr$<i>" per attribute of
// attrs (trtti_attribute items), compiled at once: it makes the attribute
// object through the constructor call the attribute was written with.
void generate_attr_constrs(const TJXObjectList& attrs);

// Keeps orgpd as a compiler-made wrapper that calls a copy of it named
// newname, which takes over orgpd's external import.
void call_through_new_name(tprocdef* orgpd, const std::string& newname);

// A routine the compiler outlines out of the current one (a finally block
// run by the unwinder): named basesymname and the definition's unique id,
// one level below the innermost unit-level or routine-local table of the
// table stack, in that table; it belongs to astruct (or none) and is of
// the routine kind potype with the default calling convention.
tprocdef* create_outline_procdef(const std::string& basesymname, tabstractrecorddef* astruct,
                                 tproctypeoption potype, tdef* resultdef);

}  // namespace zrk
