#include "symbols/symbase.h"

#include <vector>

#include "core/cutils.h"
#include "core/verbose.h"

namespace zrk {

const char* const symtypename[tsymtyp_count] = {
    "abstractsym", "globalvar",   "localvar",    "paravar",     "fieldvar", "type",       "proc",
    "unit",        "const",       "enum",        "errorsym",    "system sym", "label",    "absolutevar",
    "property",    "macrosym",    "namespace",   "undefinedsym", "programparasym"};

void THashedIDString::setid(std::string_view s) {
  if (s.size() > maxidlen) s = s.substr(0, maxidlen);
  own_.assign(s);
  id_ = own_;
  hash_ = JXHash(id_);
}

THashedIDString& THashedIDString::operator=(const THashedIDString& other) {
  if (this == &other) return *this;
  const bool owned = other.id_.data() == other.own_.data();
  own_ = other.own_;
  id_ = owned ? std::string_view(own_) : other.id_;
  hash_ = other.hash_;
  return *this;
}

std::string symbol_key(std::string_view realname) {
  if (!realname.empty() && realname[0] == '$') return std::string(realname.substr(1));
  return upper(realname);
}

// ---------------------------------------------------------------------------
// TSymEntry

const std::string& TSymEntry::getrealname() const {
  if (!realname) internalerror(200611011);
  return *realname;
}

void TSymEntry::setrealname(const std::string& s) {
  realname = s;
  if (gethash() != 0xFFFFFFFFu) rename(symbol_key(s));
}

void TSymEntry::addtolist(TJXHashObjectList& list, std::string_view key) { changeowner(&list, key); }

void TSymEntry::addtolist(TJXHashObjectList& list, std::string_view key, uint32_t hash) {
  changeowner(&list, key, hash);
}

// ---------------------------------------------------------------------------
// TSymtable

TSymtable::TSymtable(const std::string& aname) : name(upper(aname)), realname(aname) {}

TSymtable::~TSymtable() { TSymtable::clear(); }

void TSymtable::clear() {
  symbols.clear();
  // A definition being freed must not find itself still in a table.
  if (defs.ownsobjects())
    for (TDefEntry* def : items<TDefEntry>(defs))
      if (def) def->owner = nullptr;
  defs.clear();
}

bool TSymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* /*sym*/) {
  return findwithhash(hashedid) != nullptr;
}

void TSymtable::insert(TSymEntry* sym, bool checkdup) {
  std::string key = symbol_key(sym->getrealname());
  if (checkdup) {
    THashedIDString hashedid(key, THashedIDString::tborrowed{});
    // The duplicate rules may have hidden the new symbol under another
    // name (only when they find a duplicate): the key of the name as it
    // is now.
    if (checkduplicate(hashedid, sym)) {
      key = symbol_key(sym->getrealname());
    } else if (hashedid.id().data() == key.data() && hashedid.id().size() == key.size()) {
      // Still the whole key (not cut, not replaced): its hash serves the
      // table too.
      sym->addtolist(symbols, key, hashedid.hash());
      sym->owner = this;
      return;
    }
  }
  sym->addtolist(symbols, key);
  sym->owner = this;
}

void TSymtable::Delete(TSymEntry* sym) {
  if (sym->owner != this) internalerror(200611121);
  symbols.remove(sym);
}

TSymEntry* TSymtable::findwithhash(const THashedIDString& hashedid) const {
  return static_cast<TSymEntry*>(symlist().findwithhash(hashedid.id(), hashedid.hash()));
}

void TSymtable::insertdef(TDefEntry* def) {
  defs.add(def);
  def->owner = this;
}

bool TSymtable::iscurrentunit() const { return false; }

TSymtable* TSymtable::getcopy() {
  ++ref_count;
  return this;
}

void release_symtable(TSymtable* st) {
  if (!st) return;
  if (st->ref_count > 1) {
    --st->ref_count;
    return;
  }
  delete st;
}

void TSymtable::includeoption(tsymtableoption opt) {
  for (TSymtable* st = this; st && !st->options.contains(opt);) {
    st->options.include(opt);
    st = st->owner_def ? st->owner_def->owner : nullptr;
  }
}

void TSymtable::deletedef(TDefEntry* def) {
  if (def->owner != this) internalerror(200611122);
  def->owner = nullptr;
  defs.remove(def);
}

TSymEntry* TSymtable::find(std::string_view key) const {
  return static_cast<TSymEntry*>(symlist().find(key));
}

// ---------------------------------------------------------------------------
// TSymtablestack

TSymtablestack::~TSymtablestack() { clear(); }

void TSymtablestack::push(TSymtable* st) {
  auto item = std::make_unique<TSymtablestackitem>();
  item->symtable = st;
  item->next = std::move(stack_);
  stack_ = std::move(item);
}

void TSymtablestack::pushafter(TSymtable* st, TSymtable* after) {
  if (!stack_) internalerror(200601233);
  psymtablestackitem item = stack_.get();
  while (item && item->symtable != after) item = item->next.get();
  if (!item) internalerror(201309171);
  auto added = std::make_unique<TSymtablestackitem>();
  added->symtable = st;
  added->next = std::move(item->next);
  item->next = std::move(added);
}

void TSymtablestack::pop(TSymtable* st) {
  if (!stack_) internalerror(200601231);
  if (stack_->symtable != st) internalerror(200601232);
  stack_ = std::move(stack_->next);
}

TSymtable* TSymtablestack::top() const {
  if (!stack_) internalerror(2006012304);
  return stack_->symtable;
}

std::unique_ptr<TSymtablestack> TSymtablestack::getcopyuntil(TSymtable* st) const {
  // The items from the bottom up to st: collect from the top, then push
  // from the bottom through the new stack's own push.
  std::vector<TSymtable*> tables;
  for (psymtablestackitem item = stack_.get(); item; item = item->next.get()) tables.push_back(item->symtable);
  size_t first = 0;
  for (size_t i = 0; i < tables.size(); ++i)
    if (tables[i] == st) {
      first = i;
      break;
    }
  auto copy = std::make_unique<TSymtablestack>();
  for (size_t i = tables.size(); i > first; --i) copy->push(tables[i - 1]);
  return copy;
}

void TSymtablestack::clear() {
  // One item at a time, so that a deep stack does not recurse.
  while (stack_) stack_ = std::move(stack_->next);
}

}  // namespace zrk
