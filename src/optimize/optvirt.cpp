/*
 * Works out which virtual calls can reach just one routine, keeps the answers by unit, class and
 * slot, and moves them to and from the feedback file. After linking, constructfromcompilerstate
 * builds an inheritance tree from the recorded classes and calls, walks it up from the leaves and
 * copies the settled slots into tprogdevirtinfo, which storewpofilesection then writes. In a later
 * compilation loadfromwpofilesection refills the same lists and getstaticname answers from them.
 * Both sides name a class through devirt_class_names, so their keys match. The tree depends on
 * order: classes first, then calls, then the marking.
 */
#include "optimize/optvirt.h"

#include <functional>

#include "core/casts.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symbase.h"
#include "symbols/symdef.h"
#include "typerules/defcmp.h"

namespace zrk {

namespace {

// Stored as the name of a slot that nothing calls, and the answer getstaticname prepares before it
// looks a class up.
constexpr const char* abstracterror = "ZRK_ABSTRACTERROR";

// The call state of a slot in a class.
enum tslotstate : uint8_t { slot_unknown = 0, slot_static, slot_virtual, slot_notcalled };

// One class of the program's inheritance tree: every instantiated class and
// all its ancestors; only instantiated classes are leaves.
class tinheritancetreenode {
 public:
  tinheritancetreenode(tinheritancetreenode* p, tobjectdef* d, bool inst)
      : def(d), parent(p), called(d ? static_cast<int32_t>(d->vmt_entries.size()) : 0), instantiated(inst) {}

  tinheritancetreenode* findchild(const tobjectdef* d) const {
    for (const auto& c : children)
      if (c->def == d) return c.get();
    return nullptr;
  }

  // Returns the existing node when the class is already there, so a class met first as an ancestor
  // and later as instantiated gets no second node. The two checks keep the tree in step with
  // def->parent: a class with a parent hangs below that parent's node, a class without one
  // directly below the root, whose def is null.
  tinheritancetreenode* maybeaddchild(tobjectdef* d, bool inst) {
    if (d->parent && d->parent != def) internalerror(2008092201);
    if (!d->parent && def) internalerror(2008092202);
    if (tinheritancetreenode* c = findchild(d)) {
      // The flag can only rise: an instantiated class stays so when it is registered again as the
      // mere ancestor of another.
      c->instantiated = c->instantiated || inst;
      return c;
    }
    children.push_back(std::make_unique<tinheritancetreenode>(this, d, inst));
    return children.back().get();
  }

  // The slot's call states and routines, made when first needed; the
  // routines start as the class's own.
  void allocate_states() {
    // Leaves can share an ancestor, and their walks all come through here; without the early
    // return a second leaf would wipe what the first one found.
    if (has_states) return;
    has_states = true;
    states.assign(def->vmt_entries.size(), slot_unknown);
    slotprocs.clear();
    for (const tvmtentry& e : def->vmt_entries) slotprocs.push_back(e.procdef);
  }

  tobjectdef* def;
  tinheritancetreenode* parent;
  std::vector<std::unique_ptr<tinheritancetreenode>> children;
  // Slots with a recorded call through this class or one of its ancestors.
  tbitset called;
  bool instantiated;
  bool has_states = false;
  std::vector<uint8_t> states;
  // The candidate routine by slot. For a class without instances markvmethods may put a
  // descendant's routine in place of the class's own.
  std::vector<tprocdef*> slotprocs;
};

class tinheritancetree {
 public:
  tinheritancetree() : root(nullptr, nullptr, false) {}

  void registerinstantiatedobjdef(tdef* def) {
    auto* od = dyn_cast<tobjectdef>(def);
    if (!od) internalerror(2008092401);
    registerrecursive(od, true);
  }

  void registerinstantiatedclassrefdef(tdef* def) {
    auto* od = dyn_cast<tobjectdef>(def);
    if (!od) internalerror(2008101401);
    // Just collected here; checkforclassrefinheritance compares against the list, so it has to be
    // complete before the first check.
    classrefs.push_back(od);
  }

  // A class used as a class-reference value counts as instantiated when
  // some module creates objects through a class reference of it or of an
  // ancestor.
  void checkforclassrefinheritance(tdef* def) {
    auto* od = dyn_cast<tobjectdef>(def);
    if (!od) return;
    for (tobjectdef* c : classrefs)
      if (def_is_related(od, c)) {
        registerinstantiatedobjdef(od);
        return;
      }
  }

  // Must run once the tree is complete, since the bits are copied into the children present at
  // that moment. A call through a class can meet an object of a descendant, so the slots count as
  // called there too, while ancestors and siblings stay as they are. A class without a node is
  // neither instantiated nor an ancestor of an instantiated class, and its record is dropped.
  void registercalledvmtentries(const tcalledvmtentries& rec) {
    auto* od = dyn_cast<tobjectdef>(rec.objdef);
    tinheritancetreenode* n = od ? getnodefordef(od) : nullptr;
    if (!n) return;
    std::function<void(tinheritancetreenode*)> add = [&](tinheritancetreenode* x) {
      x->called.addset(rec.bits);
      for (const auto& c : x->children) add(c.get());
    };
    add(n);
  }

  void optimizevirtualmethods() {
    foreachleafnode([this](tinheritancetreenode* n) { markvmethods(n); });
  }

  // Every node but the root, depth first, each before its children.
  void foreachnode(const std::function<void(tinheritancetreenode*)>& f) { walk(&root, f, false); }
  void foreachleafnode(const std::function<void(tinheritancetreenode*)>& f) { walk(&root, f, true); }

 private:
  // Registers from the topmost ancestor down. For C below B below A, registering C as instantiated
  // first finds or makes A, then B, both without raising their flag, and then C with it.
  tinheritancetreenode* registerrecursive(tobjectdef* od, bool inst) {
    tinheritancetreenode* p = od->parent ? registerrecursive(od->parent, false) : &root;
    return p->maybeaddchild(od, inst);
  }

  // A missing ancestor gives null, which passes down through the recursion; nothing is created.
  tinheritancetreenode* getnodefordef(tobjectdef* od) {
    tinheritancetreenode* p = &root;
    if (od->parent) p = getnodefordef(od->parent);
    return p ? p->findchild(od) : nullptr;
  }

  static void walk(tinheritancetreenode* n, const std::function<void(tinheritancetreenode*)>& f, bool leaves) {
    for (const auto& c : n->children) {
      if (!leaves || c->children.empty()) f(c.get());
      walk(c.get(), f, leaves);
    }
  }

  // Walks up from a leaf: a slot stays static in a class while every
  // instantiated class at or below it that reaches the slot uses the same
  // routine; a slot nothing calls through the class is not called there.
  static void markvmethods(tinheritancetreenode* leaf) {
    for (size_t i = 0; i < leaf->def->vmt_entries.size(); ++i) {
      tprocdef* r = leaf->def->vmt_entries[i].procdef;
      // An empty or abstract slot in the leaf offers no routine to call, so it has no say in what
      // the ancestors can reach.
      if (!r || r->routine_options.contains(po_abstract)) continue;
      // A published routine is treated as called even when no call was recorded.
      const bool published = r->visibility == vis_published;
      bool allvirtual = false;
      for (tinheritancetreenode* n = leaf; n->def; n = n->parent) {
        // The slot is introduced further down the path, so the walk for it ends here.
        if (i >= n->def->vmt_entries.size()) break;
        n->allocate_states();
        uint8_t& state = n->states[i];
        // A call through an ancestor would have set the bit here too, so when it is missing the
        // classes above lack it as well; the walk goes on to mark them.
        if (!published && !n->called.isset(static_cast<int32_t>(i))) {
          state = slot_notcalled;
          continue;
        }
        // An earlier walk went on from here with allvirtual set, so the classes above that have
        // the slot are already virtual or not called.
        if (state == slot_virtual) break;
        if (state == slot_notcalled) continue;
        // Take A, not instantiated, with leaves B and C that both override its slot, and a call
        // through A. From B the state of A is unknown, so A becomes static with B's routine. From
        // C that routine differs and the state is known, so A becomes virtual, while B and C stay
        // static. Were A instantiated, its own routine would differ from B's and A would be
        // virtual after the first walk. Called classes above a virtual one become virtual too, as
        // they can reach the same routines.
        if (allvirtual || (n->slotprocs[i] != r && (n->instantiated || state != slot_unknown))) {
          state = slot_virtual;
          allvirtual = true;
        } else {
          state = slot_static;
          n->slotprocs[i] = r;
        }
      }
    }
  }

  tinheritancetreenode root;
  std::vector<tobjectdef*> classrefs;
};

tdef* def_at(const TJXObjectList& l, int32_t i) { return static_cast<tdef*>(l.get(i)); }

}  // namespace

// ---------------------------------------------------------------------------
// Names

void devirt_class_names(tobjectdef* od, std::string& unitname, std::string& classname) {
  classname = od->upper_name;
  TSymtable* st = od->owner;
  auto* rd = od->owner ? dyn_cast_or_null<tabstractrecorddef>(static_cast<tdef*>(st->owner_def)) : nullptr;
  // Puts the names of enclosing types in front, from the inside out. For INNER in OUTER in a unit,
  // the first pass makes OUTER.INNER and moves st to the unit's table, where the loop stops.
  while (st && (st->kind == object_table || st->kind == record_table) && rd) {
    classname = rd->upper_name + "." + classname;
    st = rd->owner;
    rd = st ? dyn_cast_or_null<tabstractrecorddef>(static_cast<tdef*>(st->owner_def)) : nullptr;
  }
  if (!st || (st->kind != global_table && st->kind != static_table)) internalerror(200204177);
  // For the main program this is replaced below, so its classes are found under one fixed key
  // whatever the program is called.
  unitname = st->name;
  // The main program's own table.
  if (current_module && !current_module->module_is_unit &&
      (st == current_module->interface_table.get() || st == current_module->implementation_table.get()))
    unitname = "P$";
}

// ---------------------------------------------------------------------------
// Stored information

void tclassdevirtinfo::addstaticmethod(int32_t slot, const std::string& routine) {
  if (slot < 0) return;
  // Storing slot 3 in an empty list makes 13 entries, so slots up to 12 need no further growth.
  // Entries without a value mean that no static name is known.
  if (static_cast<size_t>(slot) >= static_names.size()) static_names.resize(static_cast<size_t>(slot) + 10);
  static_names[static_cast<size_t>(slot)] = routine;
}

// Sets routine on true alone; on false the caller's string keeps its value.
bool tclassdevirtinfo::isstaticvmtentry(int32_t slot, std::string& routine) const {
  if (slot < 0 || static_cast<size_t>(slot) >= static_names.size()) return false;
  const std::optional<std::string>& n = static_names[static_cast<size_t>(slot)];
  if (!n) return false;
  routine = *n;
  return true;
}

tclassdevirtinfo& tunitdevirtinfo::addclass(const std::string& classname, bool instantiated) {
  if (by_name.count(classname)) internalerror(2008100501);
  // The list owns the class through a pointer, so the entry in by_name and the returned reference
  // stay valid when the vector grows.
  classes.push_back(std::make_unique<tclassdevirtinfo>(classname, instantiated));
  by_name[classname] = classes.back().get();
  return *classes.back();
}

tclassdevirtinfo* tunitdevirtinfo::findclass(const std::string& classname) {
  auto it = by_name.find(classname);
  return it == by_name.end() ? nullptr : it->second;
}

// Gives back the same unit for a repeated name, which lets constructfromcompilerstate call it per
// class although the tree visits the classes of one unit scattered among others.
tunitdevirtinfo& tprogdevirtinfo::addunitifnew(const std::string& name) {
  if (tunitdevirtinfo* u = findunit(name)) return *u;
  units.push_back(std::make_unique<tunitdevirtinfo>(name));
  by_name[name] = units.back().get();
  return *units.back();
}

tunitdevirtinfo* tprogdevirtinfo::findunit(const std::string& name) {
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// The same data serves direct calls and class records, so either switch alone is enough to have
// the section gathered or loaded.
twpoptimizerswitches tprogdevirtinfo::generatesinfoforwposwitches() const {
  twpoptimizerswitches s;
  s.include(cs_wpo_devirtualize_calls);
  s.include(cs_wpo_optimize_vmts);
  return s;
}

twpoptimizerswitches tprogdevirtinfo::performswpoforswitches() const { return generatesinfoforwposwitches(); }

// ---------------------------------------------------------------------------
// Building the information after linking

void tprogdevirtinfo::constructfromcompilerstate() {
  tunitwpoinfobase& prog = *current_module->wpoinfo;
  // Every module's classes, once each, into the program's lists.
  for (tmodule* m : items<tmodule>(*loaded_units)) {
    tunitwpoinfobase& w = *m->wpoinfo;
    // The program's own entries are in the target lists already.
    if (&w == &prog) continue;
    for (int32_t i = 0; i < w.created_object_types.count(); ++i)
      def_at(w.created_object_types, i)->register_created_object_type();
    for (int32_t i = 0; i < w.created_classref_object_types.count(); ++i)
      if (auto* od = dyn_cast<tobjectdef>(def_at(w.created_classref_object_types, i)))
        od->register_created_classref_type();
    for (int32_t i = 0; i < w.maybe_created_by_classref.count(); ++i)
      if (auto* od = dyn_cast<tobjectdef>(def_at(w.maybe_created_by_classref, i)))
        od->register_maybe_created_object_type();
  }
  tinheritancetree tree;
  for (int32_t i = 0; i < prog.created_object_types.count(); ++i) {
    tdef* d = def_at(prog.created_object_types, i);
    tree.registerinstantiatedobjdef(d);
    auto* od = dyn_cast<tobjectdef>(d);
    if (!od) internalerror(2008092102);
    if (od->objecttype != odt_class && od->objecttype != odt_object) internalerror(2008092101);
  }
  for (int32_t i = 0; i < prog.created_classref_object_types.count(); ++i) {
    tdef* d = def_at(prog.created_classref_object_types, i);
    tree.registerinstantiatedclassrefdef(d);
    if (!isa<tobjectdef>(d)) internalerror(2008101101);
  }
  // Needs the full list of class references from the loop before. If a module has a class
  // reference of A and B descends from A, a B listed here joins the tree as instantiated; a class
  // related to none of the references adds nothing.
  for (int32_t i = 0; i < prog.maybe_created_by_classref.count(); ++i) {
    tdef* d = def_at(prog.maybe_created_by_classref, i);
    tree.checkforclassrefinheritance(d);
    if (!isa<tobjectdef>(d)) internalerror(2008101106);
  }
  for (tmodule* m : items<tmodule>(*loaded_units))
    for (const auto& rec : m->wpoinfo->called_vmt_entries) tree.registercalledvmtentries(*rec);
  tree.optimizevirtualmethods();
  tree.foreachnode([this](tinheritancetreenode* n) {
    // A class with neither instances nor slots is not stored, and a later lookup finds no entry
    // for it.
    if (!n->instantiated && n->def->vmt_entries.empty()) return;
    std::string unitname, classname;
    devirt_class_names(n->def, unitname, classname);
    tclassdevirtinfo& c = addunitifnew(unitname).addclass(classname, n->instantiated);
    if (!n->has_states) return;
    for (size_t i = 0; i < n->states.size(); ++i) {
      tprocdef* r = n->slotprocs[i];
      if (!r || !r->routine_options.contains(po_virtual)) continue;
      // Slots left unknown or virtual get no entry, which a query reads as no static name.
      if (n->states[i] == slot_static)
        c.addstaticmethod(static_cast<int32_t>(i), r->mangledname());
      else if (n->states[i] == slot_notcalled)
        c.addstaticmethod(static_cast<int32_t>(i), abstracterror);
    }
  });
}

// ---------------------------------------------------------------------------
// The section

void tprogdevirtinfo::storewpofilesection(twposectionwriterintf& writer) {
  writer.startsection(sectionname());
  // With no units the section is its header alone, which loadfromwpofilesection accepts as empty.
  if (units.empty()) return;
  static const char* const format_lines[] = {
      "# section format:",
      "# unit1^",
      "# class1&                ; classname&",
      "# 1                      ; instantiated or not",
      "# basevmt                ; vmt type (base or some interface)",
      "# # vmt entry nr",
      "# 0                      ; vmt entry nr",
      "# staticvmtentryforslot0 ; name or routine to call instead",
      "# 5",
      "# staticvmtentryforslot5",
      "# intfvmt1",
      "# 0",
      "# staticvmtentryforslot0",
      "#",
      "# class2&",
      "# 0                      ; non-instantiated class (can be variables of this type, e.g. TObject)",
      "# basevmt",
      "# 1",
      "# staticvmtentryforslot1",
      "#",
      "# class3&                ; instantiated class without optimisable virtual methods",
      "# 1",
      "#",
      "# unit2^",
      "# 1",
      "# class3&",
      "# ...",
      "#",
      "# currently, only basevmt is supported (no interfaces yet)",
      "#",
  };
  // The reader drops lines that begin with '#', so this text has no effect on loading.
  for (const char* line : format_lines) writer.sectionputline(line);
  for (const auto& u : units) {
    writer.sectionputline(u->name + "^");
    for (const auto& c : u->classes) {
      writer.sectionputline(c->name + "&");
      writer.sectionputline(c->instantiated ? "1" : "0");
      // The basevmt line is written just when a pair follows it. A class with slot 2 mapped to R
      // becomes the class line, the flag, basevmt, 2, R and an empty line; without entries the
      // empty line comes right after the flag.
      bool any = false;
      for (const auto& n : c->static_names) any = any || n.has_value();
      if (any) {
        writer.sectionputline("basevmt");
        for (size_t k = 0; k < c->static_names.size(); ++k) {
          if (!c->static_names[k]) continue;
          writer.sectionputline(tostr(static_cast<int64_t>(k)));
          writer.sectionputline(*c->static_names[k]);
        }
      }
      writer.sectionputline("");
    }
  }
}

void tprogdevirtinfo::loadfromwpofilesection(twposectionreaderintf& reader) {
  std::string s;
  if (!reader.sectiongetnextline(s)) return;
  // Here s already holds an unparsed line: the inner loop stops with the next unit line still in
  // it, and the check below takes that line without reading again.
  for (;;) {
    // A unit line, then its classes.
    if (s.empty() || s.back() != '^') internalerror(2008100502);
    tunitdevirtinfo& unit = addunitifnew(s.substr(0, s.size() - 1));
    if (!reader.sectiongetnextline(s)) internalerror(2008100505);
    do {
      if (s.empty() || s.back() != '&') internalerror(2008100503);
      const std::string classname = s.substr(0, s.size() - 1);
      if (!reader.sectiongetnextline(s)) internalerror(2008101901);
      // Exactly "1" means instantiated; other text counts as not instantiated.
      tclassdevirtinfo& c = unit.addclass(classname, s == "1");
      // A regular end for a class without entries: the reader reports an empty line that closes
      // the file as the end of input.
      if (!reader.sectiongetnextline(s)) return;
      if (!s.empty()) {
        if (s != "basevmt") internalerror(2008100507);
        // Slot number and routine name pairs up to an empty line.
        while (reader.sectiongetnextline(s) && !s.empty()) {
          int32_t slot = 0;
          if (!val(s, slot)) internalerror(2008100504);
          if (!reader.sectiongetnextline(s) || s.empty()) internalerror(2008100508);
          c.addstaticmethod(slot, s);
        }
      }
      if (!reader.sectiongetnextline(s)) return;
    } while (!s.empty() && s.back() != '^');
  }
}

// ---------------------------------------------------------------------------
// Queries

bool tprogdevirtinfo::getstaticname(bool forvmtentry, tdef* objdef, tdef* procdef, std::string& name) {
  if (units.empty()) return false;
  tdef* def = objdef;
  if (auto* cr = dyn_cast_or_null<tclassrefdef>(def)) def = cr->pointeddef;
  auto* od = dyn_cast_or_null<tobjectdef>(def);
  if (!od || (od->objecttype != odt_class && od->objecttype != odt_object)) return false;
  auto* pd = cast<tprocdef>(procdef);
  // A published routine keeps its place in the class record even if a single routine was found for
  // the slot.
  if (forvmtentry && pd->visibility == vis_published) return false;
  std::string unitname, classname;
  devirt_class_names(od, unitname, classname);
  if (pd->extnumber == 65535) internalerror(2008100509);
  const bool classmethod = pd->routine_options.contains(po_class);
  // The answer for a class that has no entry: its record may point at the abstract error routine,
  // while a call stays as it is. Class methods are left out because they can run without an
  // instance.
  const bool preliminary = forvmtentry && !classmethod;
  // Set before the lookups, so a false result can leave this name behind; callers may use name on
  // true alone.
  name = abstracterror;
  tunitdevirtinfo* u = findunit(unitname);
  tclassdevirtinfo* c = u ? u->findclass(classname) : nullptr;
  if (!c) return preliminary;
  // A class stored without instances has no objects that use its record. If such a class A has
  // slot 2 static with a routine of its descendant B, a call through A gets B's routine, but the
  // record of A gets the abstract error name.
  if (forvmtentry && isa<tobjectdef>(objdef) && !c->instantiated && !classmethod) return true;
  return c->isstaticvmtentry(pd->extnumber, name);
}

bool tprogdevirtinfo::staticnameforcallingvirtualmethod(tdef* objdef, tdef* procdef, std::string& name) {
  return getstaticname(false, objdef, procdef, name);
}

bool tprogdevirtinfo::staticnameforvmtentry(tdef* objdef, tdef* procdef, std::string& name) {
  return getstaticname(true, objdef, procdef, name);
}

}  // namespace zrk
