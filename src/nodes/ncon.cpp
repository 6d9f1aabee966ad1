/*
 * Builds and maintains the constant leaves of the node tree (ordinals, reals, pointers, nil,
 * GUIDs, strings and sets), with helpers that make them from constant symbols or read their
 * values. Nodes are created through class variables, so ncon_initialization must run before the
 * first creation. The type check sets resultdef, after which the first pass sets expectloc. For
 * streaming, buildderefimpl must fill the type reference before qmuwrite stores it, the reading
 * constructor takes the fields back in the same order, and derefimpl then restores the type
 * pointer. A string node holds its text as bytes or as 16-bit words, and changestringtype moves it
 * between the two.
 */
#include "nodes/ncon.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "asmlist/aasmcnst.h"
#include "core/cutils.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nld.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// The helpers below, such as genintconstnode and genconstsymtree, call through these variables
// instead of naming a class, so a rebinding also changes the nodes they make.
tordconstnodeclass cordconstnode;
trealconstnodeclass crealconstnode;
tpointerconstnodeclass cpointerconstnode;
tnilnodeclass cnilnode;
tguidconstnodeclass cguidconstnode;
tstringconstnodeclass cstringconstnode;
tsetconstnodeclass csetconstnode;

// Overwrites whatever is bound at the time, so a binding to a derived class has to come after this
// call or it is lost.
void ncon_initialization() {
  cordconstnode = tordconstnodeclass::class_of<tordconstnode>();
  crealconstnode = trealconstnodeclass::class_of<trealconstnode>();
  cpointerconstnode = tpointerconstnodeclass::class_of<tpointerconstnode>();
  cnilnode = tnilnodeclass::class_of<tnilnode>();
  cguidconstnode = tguidconstnodeclass::class_of<tguidconstnode>();
  cstringconstnode = tstringconstnodeclass::class_of<tstringconstnode>();
  csetconstnode = tsetconstnodeclass::class_of<tsetconstnode>();
}

namespace {

// The shortest text that reads back as the same double.
std::string float_text(double v) {
  // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so 32
  // bytes suffice and the error code needs no test. to_chars writes no terminator, hence the end
  // is taken from r.ptr.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A null type is accepted and is simply not of the kind asked for.
bool is_floattype(const tdef* d, tfloattype t) {
  return d && isa<tfloatdef>(d) && cast<tfloatdef>(d)->floattype == t;
}

// The value lies outside the range of the floating-point type; checked with
// IEEE errors on, and always for comp and currency.
bool real_out_of_range(const tdef* d, double v) {
  const auto* fd = dyn_cast_or_null<tfloatdef>(d);
  // A null or non-floating type has no range to leave, so nothing is reported for it.
  if (!fd) return false;
  const tfloattype k = fd->floattype;
  const bool integral = k == s64comp || k == s64currency;
  if (!integral && !current_settings.localswitches.contains(ls_ieee_errors)) return false;
  constexpr double two63 = 9223372036854775808.0;
  if (integral) return v > two63 || v < -two63;
  // The overflow shows only after narrowing: 1e39 is finite as a double but becomes infinite as a
  // float.
  if (k == s32real) return static_cast<float>(v) == HUGE_VALF;
  return v == HUGE_VAL;
}

// The type of a constant of the string kind.
tdef* stringconst_type(tstringconstkind k) {
  // sck_chars and sck_ansi end in the default with no type; tstringconstnode::pass_typecheck
  // handles both itself before it comes here.
  switch (k) {
    case sck_short: return cshortstringtype;
    case sck_long: return clongstringtype;
    case sck_wide: return cwidestringtype;
    case sck_unicode: return cunicodestringtype;
    default: return nullptr;
  }
}

// Indexed by the stringtype of a string type in changestringtype, so the entries must stay in the
// order of tstringtype.
constexpr std::array<tstringconstkind, tstringtype_count> stringtype2constkind = {sck_short, sck_long, sck_ansi,
                                                                                  sck_wide, sck_unicode};

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

tnodeptr genintconstnode(const Tconstexprint& v) { return cordconstnode.create(v, int_to_type(v), true); }

tnodeptr genenumnode(tenumsym* v) {
  return cordconstnode.create(Tconstexprint(static_cast<int64_t>(v->value)), v->definition, true);
}

// Both errors yield 0, which a caller cannot tell from a real 0, so the node must be tested first
// where the difference matters. The message depends on whether the node is a constant of another
// kind or no constant at all.
Tconstexprint get_ordinal_value(const tnode* p) {
  if (const auto* c = dyn_cast<tordconstnode>(p)) return c->value;
  if (is_constnode(p))
    message(type_e_ordinalexpression);
  else
    message(type_e_constantexpression);
  return Tconstexprint(0);
}

bool getbooleanvalue(const tnode* p) {
  // The caller must have tested for a boolean constant already. Any value other than 0 counts as
  // true, since wider boolean types can hold more than 0 and 1.
  if (!is_constboolnode(p)) internalerror(2013111601);
  return cast<tordconstnode>(p)->value != Tconstexprint(0);
}

// A resource string is recognized as a load of its symbol, not as a constant node: genconstsymtree
// has no case for it and would stop with internal error 200205103.
bool is_constresourcestringnode(const tnode* p) {
  const auto* load = dyn_cast<tloadnode>(p);
  if (!load) return false;
  const auto* c = dyn_cast<tconstsym>(load->symtableentry);
  return c && c->consttyp == constresourcestring;
}

bool is_emptyset(const tnode* p) {
  const auto* s = dyn_cast<tsetconstnode>(p);
  if (!s) return false;
  // Absent data and data of zero bytes both mean the empty set; qmuwrite and docompare of the set
  // node keep to the same rule.
  if (!s->setdata) return true;
  for (uint8_t b : *s->setdata)
    if (b) return false;
  return true;
}

namespace {

tnodeptr string_constsym_tree(const tconstsym* p) {
  // The length comes from len and not from the buffer, which must hold at least that many bytes.
  std::string chars(p->value.valueptr.begin(), p->value.valueptr.begin() + p->value.len);
  // A short string keeps its length in one byte, so without reference-counted strings 255 is the
  // limit. A constant of 300 characters gives the error and goes on with its first 255.
  if (chars.size() > 255 && !current_settings.localswitches.contains(ls_refcounted_strings)) {
    message(parser_e_stringconstanttoolong);
    chars.resize(255);
  }
  return cstringconstnode.createpchar(std::move(chars), p->constdef);
}

tnodeptr real_constsym_tree(const tconstsym* p, bool neutral) {
  double v = 0;
  // The value lies in a plain byte buffer, so it is copied out instead of being read through a
  // cast pointer. A buffer shorter than a double leaves 0.
  if (!neutral && p->value.valueptr.size() >= sizeof v) std::memcpy(&v, p->value.valueptr.data(), sizeof v);
  return crealconstnode.create(v, p->constdef);
}

tnodeptr set_constsym_tree(const tconstsym* p, bool neutral) {
  tconstset s{};
  // Bytes the symbol does not supply stay zero, so a short buffer means that the higher elements
  // are absent.
  if (!neutral) std::memcpy(s.data(), p->value.valueptr.data(), std::min(s.size(), p->value.valueptr.size()));
  return csetconstnode.create(&s, cast<tsetdef>(p->constdef));
}

tnodeptr guid_constsym_tree(const tconstsym* p, bool generic) {
  tguid g{};
  if (!generic) std::memcpy(&g, p->value.valueptr.data(), std::min(sizeof g, p->value.valueptr.size()));
  return cguidconstnode.create(g);
}

}  // namespace

tnodeptr genconstsymtree(tconstsym* p) {
  const bool generic = p->symoptions.contains(sp_generic_para);
  // A symbol with sp_generic_para but without sp_generic_const is neutral: its stored real or set
  // is not read, and the node gets 0 or the empty set.
  const bool neutral = generic && !p->symoptions.contains(sp_generic_const);
  tnodeptr n;
  switch (p->consttyp) {
    case constord:
      if (!p->constdef) internalerror(200403232);
      n = cordconstnode.create(p->value.valueord, p->constdef, true);
      break;
    case conststring: n = string_constsym_tree(p); break;
    case constreal: n = real_constsym_tree(p, neutral); break;
    case constset: n = set_constsym_tree(p, neutral); break;
    case constpointer: n = cpointerconstnode.create(generic ? 0 : p->value.valueordptr, p->constdef); break;
    case constnil: n = cnilnode.create(); break;
    case constwstring:
      // The node is of the Unicode kind whatever constdef says, and a symbol without wide data
      // gives the empty string.
      n = cstringconstnode.createunistr(p->value.valuews ? *p->value.valuews : tcompilerwidestring());
      break;
    case constguid: n = guid_constsym_tree(p, generic); break;
    default: internalerror(200205103);
  }
  if (generic) n->flags.include(nf_generic_para);
  return n;
}

// Returns a new node that the caller owns and leaves p as it was. def must be a string type, since
// changestringtype stops with an internal error on null or any other type.
std::unique_ptr<tstringconstnode> get_string_value(const tnode* p, tstringdef* def) {
  std::unique_ptr<tstringconstnode> r;
  if (is_constcharnode(p)) {
    r = cstringconstnode.createstr(
        std::string(1, static_cast<char>(cast<tordconstnode>(p)->value.uvalue & 0xff)));
  } else if (is_constwidecharnode(p)) {
    tcompilerwidestring ws;
    concatwidestringchar(ws, static_cast<tcompilerwidechar>(cast<tordconstnode>(p)->value.uvalue));
    r = cstringconstnode.createunistr(ws);
  } else if (p->nodetype == stringconstn) {
    // The copy is needed because changestringtype below rewrites text and type in place.
    tnodeptr c = p->getcopy();
    r.reset(cast<tstringconstnode>(c.release()));
  } else {
    message(type_e_stringexpressionexpected);
    // After the message an empty string stands in, so the caller still receives a node and can go
    // on.
    r = cstringconstnode.createstr(std::string());
  }
  r->changestringtype(def);
  return r;
}

// ---------------------------------------------------------------------------
// tordconstnode

tordconstnode::tordconstnode(const Tconstexprint& v, tdef* def, bool arangecheck)
    : tconstnode(ordconstn), typedef_(def), value(v), rangecheck(arangecheck) {
  plainfree = true;
}

tordconstnode::tordconstnode(tnodetype t, Tcompilerqmufile& f) : tconstnode(t, f) {
  plainfree = true;
  f.getderef(typedefderef);
  value = f.getexprint();
}

// The order of the fields is the file format: the reading constructor takes the type reference
// first and then the value, so both must change together. rangecheck is not stored.
void tordconstnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(typedefderef);
  f.putexprint(value);
}

void tordconstnode::buildderefimpl() {
  tnode::buildderefimpl();
  typedefderef.build(typedef_);
}

void tordconstnode::derefimpl() {
  tnode::derefimpl();
  typedef_ = typedefderef.resolve_def();
}

// The constructor keeps the value exactly as given. It is fitted to the type here, so before the
// type check value may still exceed the range of typedef_.
tnodeptr tordconstnode::pass_typecheck() {
  resultdef = typedef_;
  // The value is truncated to the type's storage and sign-extended: an
  // internal constant silently, one without range check leniently.
  if (is_ordinal(typedef_)) adaptrange(typedef_, value, flags.contains(nf_internal), !rangecheck, rangecheck);
  return nullptr;
}

tnodeptr tordconstnode::pass_1() {
  expectloc = LOC_CONSTANT;
  return nullptr;
}

bool tordconstnode::docompare(const tnode* p) const {
  // p must already be a node of this class, as the cast comes before the base comparison. The type
  // counts too: the same number in two different types is not the same constant.
  const auto* o = cast<tordconstnode>(p);
  return tnode::docompare(p) && value == o->value && equal_defs(typedef_, o->typedef_);
}

tnodeptr tordconstnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tordconstnode>(p);
  n.value = value;
  n.typedef_ = typedef_;
  return p;
}

void tordconstnode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "typedef = \"" << (typedef_ ? typedef_->gettypename() : std::string("<nil>"))
    << "\"\n";
  t << printnodeindention << "value = " << tostr(value) << '\n';
}

tnodeptr tordconstnode::createforcopy() const { return tnodeptr(new tordconstnode()); }

// ---------------------------------------------------------------------------
// trealconstnode

trealconstnode::trealconstnode(double v, tdef* def) : tconstnode(realconstn), typedef_(def), value(v) {
  if (current_settings.fputype == fpu_none) internalerror(2008022401);
  // The value is held as a double, which cannot carry the precision of a 128-bit real.
  if (is_floattype(def, s128real)) internalerror(2013102701);
  // Rounded at once, so that folding works with the value the program would have: 0.1 becomes
  // about 0.100000001490116.
  if (is_floattype(def, s32real)) value = static_cast<float>(v);
  // A value beyond the currency range has no currency form.
  const double scaled = std::nearbyint(value * 10000.0);
  // Currency counts ten-thousandths, so 1.2345 gives 12345. The bound rounds to 2^63 as a double,
  // and the strict comparison keeps the cast within int64_t. A NaN fails the comparison as well
  // and gives 0.
  value_currency = std::fabs(scaled) < 9223372036854775807.0 ? static_cast<int64_t>(scaled) : 0;
}

trealconstnode::trealconstnode(tnodetype t, Tcompilerqmufile& f) : tconstnode(t, f) {
  f.getderef(typedefderef);
  value = f.getreal();
  value_currency = f.getint64();
  datalabel = f.getasmsymbol();
}

void trealconstnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(typedefderef);
  f.putreal(value);
  // Stored beside the real and read back as it is, not recomputed from value, which could round
  // it.
  f.putint64(value_currency);
  f.putasmsymbol(datalabel);
}

void trealconstnode::buildderefimpl() {
  tnode::buildderefimpl();
  typedefderef.build(typedef_);
}

void trealconstnode::derefimpl() {
  tnode::derefimpl();
  typedef_ = typedefderef.resolve_def();
}

tnodeptr trealconstnode::pass_typecheck() {
  resultdef = typedef_;
  // The type is set before the range is tested, so the node has its resultdef even when the error
  // is reported.
  if (real_out_of_range(typedef_, value)) cgmessage(parser_e_rangecheckerrorwhile);
  return nullptr;
}

tnodeptr trealconstnode::pass_1() {
  expectloc = LOC_CREFERENCE;
  return nullptr;
}

bool trealconstnode::docompare(const tnode* p) const {
  const auto* o = cast<trealconstnode>(p);
  if (!tnode::docompare(p)) return false;
  const auto* mine = dyn_cast_or_null<tfloatdef>(typedef_);
  const auto* theirs = dyn_cast_or_null<tfloatdef>(o->typedef_);
  // Without a floating-point type on both sides the nodes do not match, even if the numbers are
  // equal.
  if (!mine || !theirs) return false;
  const tfloattype k = mine->floattype;
  if (k != theirs->floattype) return false;
  // The integer decides for currency: a double has 53 bits of mantissa, so large neighbouring
  // amounts can share one double.
  if (k == s64currency) return value_currency == o->value_currency;
  // A value that is_number_float rejects matches nothing, not even itself.
  return is_number_float(value) && is_number_float(o->value) && value == o->value;
}

tnodeptr trealconstnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<trealconstnode>(p);
  n.typedef_ = typedef_;
  n.value = value;
  n.value_currency = value_currency;
  n.datalabel = datalabel;
  return p;
}

void trealconstnode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "value = " << float_text(value);
  if (is_floattype(typedef_, s64currency)) t << ", value_currency = " << value_currency;
  t << '\n';
}

tnodeptr trealconstnode::createforcopy() const { return tnodeptr(new trealconstnode()); }

// ---------------------------------------------------------------------------
// tpointerconstnode, tnilnode, tguidconstnode

tpointerconstnode::tpointerconstnode(uint64_t v, tdef* def)
    : tconstnode(pointerconstn), typedef_(def), value(v) {}

tpointerconstnode::tpointerconstnode(tnodetype t, Tcompilerqmufile& f) : tconstnode(t, f) {
  f.getderef(typedefderef);
  value = f.getqword();
}

void tpointerconstnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(typedefderef);
  f.putqword(value);
}

void tpointerconstnode::buildderefimpl() {
  tnode::buildderefimpl();
  typedefderef.build(typedef_);
}

void tpointerconstnode::derefimpl() {
  tnode::derefimpl();
  typedef_ = typedefderef.resolve_def();
}

tnodeptr tpointerconstnode::pass_typecheck() {
  resultdef = typedef_;
  return nullptr;
}

tnodeptr tpointerconstnode::pass_1() {
  expectloc = LOC_CONSTANT;
  return nullptr;
}

// typedef_ is not looked at here, unlike for ordinals, so the type counts only as far as the base
// comparison regards it.
bool tpointerconstnode::docompare(const tnode* p) const {
  return tnode::docompare(p) && value == cast<tpointerconstnode>(p)->value;
}

tnodeptr tpointerconstnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tpointerconstnode>(p);
  n.value = value;
  n.typedef_ = typedef_;
  return p;
}

void tpointerconstnode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  char buf[24];
  // Padded to 16 digits with the Pascal hexadecimal sign in front: 4096 prints as
  // $0000000000001000. The buffer has room for the digits and the terminator.
  std::snprintf(buf, sizeof buf, "%016" PRIX64, value);
  t << printnodeindention << "value = $" << buf << '\n';
}

tnodeptr tpointerconstnode::createforcopy() const { return tnodeptr(new tpointerconstnode()); }

tnilnode::tnilnode() : tconstnode(niln) {}

// nil has no type of its own and starts as an untyped pointer.
tnodeptr tnilnode::pass_typecheck() {
  resultdef = voidpointertype;
  return nullptr;
}

tnodeptr tnilnode::pass_1() {
  expectloc = LOC_CONSTANT;
  return nullptr;
}

tnodeptr tnilnode::createforcopy() const { return tnodeptr(new tnilnode()); }

tguidconstnode::tguidconstnode(const tguid& g) : tconstnode(guidconstn), value(g) {}

tguidconstnode::tguidconstnode(tnodetype t, Tcompilerqmufile& f) : tconstnode(t, f) { value = f.getguid(); }

void tguidconstnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putguid(value);
}

tnodeptr tguidconstnode::pass_typecheck() {
  resultdef = rec_tguid;
  return nullptr;
}

tnodeptr tguidconstnode::pass_1() {
  expectloc = LOC_CREFERENCE;
  return nullptr;
}

bool tguidconstnode::docompare(const tnode* p) const {
  // Compared through the text form, which covers all fields of the GUID.
  return tnode::docompare(p) && guid2string(value) == guid2string(cast<tguidconstnode>(p)->value);
}

tnodeptr tguidconstnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tguidconstnode>(p);
  n.value = value;
  n.datalabel = datalabel;
  return p;
}

tnodeptr tguidconstnode::createforcopy() const { return tnodeptr(new tguidconstnode()); }

// ---------------------------------------------------------------------------
// tstringconstnode

tstringconstnode::tstringconstnode(str_t, const std::string& s)
    : tconstnode(stringconstn), strdata(s), len(static_cast<int32_t>(s.size())) {}

// len is taken from strdata because chars has already been moved from; this relies on strdata
// being declared before len.
tstringconstnode::tstringconstnode(pchar_t, std::string chars, tdef* def)
    : tconstnode(stringconstn), strdata(std::move(chars)), len(static_cast<int32_t>(strdata.size())) {
  // Only an ansistring type is recorded. With null or any other string type the node keeps its
  // initial kind, and def is not remembered.
  if (auto* sd = dyn_cast_or_null<tstringdef>(def); sd && sd->stringtype == st_ansistring) {
    strkind = sck_ansi;
    ansidef = sd;
  }
}

tstringconstnode::tstringconstnode(unistr_t, const tcompilerwidestring& ws)
    : tconstnode(stringconstn),
      wstrdata(std::make_unique<tcompilerwidestring>(ws)),
      len(static_cast<int32_t>(ws.length())),
      strkind(sck_unicode) {}

tstringconstnode::tstringconstnode(tnodetype t, Tcompilerqmufile& f) : tconstnode(t, f) {
  // The kind has to be read first: is_wide() decides from it whether len counts 16-bit words or
  // bytes, and whether a type reference follows at the end.
  strkind = static_cast<tstringconstkind>(f.getenumbyte(tstringconstkind_count));
  if (is_wide()) {
    len = f.getcount32(2);
    wstrdata = std::make_unique<tcompilerwidestring>();
    for (int32_t i = 0; i < len; ++i) wstrdata->append(f.getword());
  } else {
    len = f.getcount32(1);
    strdata.resize(static_cast<size_t>(len));
    if (len > 0) f.getdata(strdata.data(), len);
  }
  datalabel = f.getasmsymbol();
  if (strkind == sck_ansi) f.getderef(ansidefderef);
}

void tstringconstnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putbyte(strkind);
  f.putlongint(len);
  if (is_wide()) {
    for (int32_t i = 0; i < len; ++i) f.putword(wstrdata->data()[i]);
  } else if (len > 0) {
    f.putdata(strdata.data(), len);
  }
  f.putasmsymbol(datalabel);
  // Written for the ansi kind alone, under the same condition as in the reading constructor;
  // otherwise the data that follows would be read out of step.
  if (strkind == sck_ansi) f.putderef(ansidefderef);
}

void tstringconstnode::buildderefimpl() {
  tnode::buildderefimpl();
  ansidefderef.build(ansidef);
}

void tstringconstnode::derefimpl() {
  tnode::derefimpl();
  if (strkind == sck_ansi) ansidef = ansidefderef.resolve_def<tstringdef>(stringdef);
}

tnodeptr tstringconstnode::pass_typecheck() {
  switch (strkind) {
    case sck_chars: {
      // The array runs from 0 to len - 1, so 'abc' has the bounds 0..2. An empty string gets 0..0,
      // one element, instead of an upper bound of -1.
      tarraydef* a = carraydef.create(0, len > 0 ? len - 1 : 0, s32inttype);
      a->setelementdef(cansichartype);
      a->array_options.include(arr_constant_string);
      resultdef = a;
      break;
    }
    // Without a recorded type the current default ansistring type is used.
    case sck_ansi: resultdef = ansidef ? ansidef : getansistringdef(); break;
    default: resultdef = stringconst_type(strkind); break;
  }
  return nullptr;
}

namespace {

// The code page of a single-byte string type: 0 stands for the source code
// page (and, as the target of a wide conversion, also the raw code page).
uint16_t single_byte_codepage(const tdef* d, bool fromwide) {
  // Null and types other than ansistring have no encoding and also end up with the source code
  // page. From a single-byte string CP_NONE is returned as it is, and recode_ansi then leaves the
  // bytes alone.
  uint16_t cp = d && is_ansistring(d) ? cast<tstringdef>(d)->encoding : 0;
  if (cp == CP_ACP || (fromwide && cp == CP_NONE)) cp = current_settings.sourcecodepage;
  return cp;
}

}  // namespace

bool tstringconstnode::recode_ansi(uint16_t from, uint16_t to) {
  // CP_NONE marks raw bytes without a known code page, so there is nothing to convert from or to.
  if (from == to || len == 0 || from == CP_NONE || to == CP_NONE) return true;
  if (cpavailable(from) && cpavailable(to)) {
    strdata = changecodepage(strdata, from, to);
    return true;
  }
  if (from == cp_utf8 || to == cp_utf8) {
    const uint16_t other = from == cp_utf8 ? to : from;
    if (!cpavailable(other)) {
      message1(option_e_unknowncodepage, tostr(other));
      // Nothing has been changed yet at this point; false makes changestringtype return with the
      // old kind and type still in place.
      return false;
    }
    // UTF-8 is converted by way of UTF-16, so a table is needed only for the other code page.
    tcompilerwidestring ws;
    if (from == cp_utf8)
      utf8toutf16(strdata, ws);
    else
      ascii2unicode(strdata, from, ws);
    strdata.clear();  // the encoder appends
    if (to == cp_utf8)
      utf16toutf8(ws, strdata);
    else
      strdata = unicode2ascii(ws, to);
    // The byte count changes with UTF-8: an e acute is the one byte E9 in Latin-1 but the two
    // bytes C3 A9 in UTF-8.
    len = static_cast<int32_t>(strdata.size());
    return true;
  }
  if (!cpavailable(to)) message1(option_e_unknowncodepage, tostr(to));
  if (!cpavailable(from)) message1(option_e_unknowncodepage, tostr(from));
  return true;
}

const tdef* tstringconstnode::own_ansi_type() const {
  if (strkind != sck_ansi) return nullptr;
  // The type given by the type check or an earlier conversion goes first; before that only ansidef
  // tells the encoding. Null for the other kinds leads to the source code page.
  return resultdef ? resultdef : ansidef;
}

// Converts the text in place and then takes on the new type. Text is recoded between bytes and
// words and between ansistring code pages; from wide to wide, or from bytes to a short or long
// string, only the kind and type change.
void tstringconstnode::changestringtype(tdef* def) {
  if (!def || def->typ != stringdef) internalerror(200510011);
  const auto* target = cast<tstringdef>(def);
  const bool towide = target->stringtype == st_widestring || target->stringtype == st_unicodestring;
  if (towide && !is_wide()) {
    wstrdata = std::make_unique<tcompilerwidestring>();
    ascii2unicode(strdata, single_byte_codepage(own_ansi_type(), false), *wstrdata);
    strdata.clear();
    // len now counts 16-bit words, which can be fewer than the bytes before: an e acute in UTF-8
    // goes from 2 to 1.
    len = static_cast<int32_t>(getlengthwidestring(*wstrdata));
  } else if (!towide && is_wide()) {
    const uint16_t cp = single_byte_codepage(def, true);
    strdata.clear();  // the encoder appends
    if (cp == cp_utf8)
      utf16toutf8(*wstrdata, strdata);
    else
      strdata = unicode2ascii(*wstrdata, cp);
    len = static_cast<int32_t>(strdata.size());
    wstrdata.reset();
  } else if (target->stringtype == st_ansistring && !is_wide()) {
    // Relies on the order of tstringconstkind, in which the single-byte kinds come no later than
    // sck_ansi.
    if (strkind > sck_ansi) internalerror(2013112916);
    const uint16_t from = single_byte_codepage(own_ansi_type(), false);
    if (!recode_ansi(from, single_byte_codepage(def, false))) return;
  }
  // The kind changes last, because is_wide() and own_ansi_type() above still have to see the old
  // one.
  strkind = stringtype2constkind[target->stringtype];
  if (strkind == sck_ansi) ansidef = cast<tstringdef>(def);
  resultdef = def;
}

tnodeptr tstringconstnode::pass_1() {
  // These strings are pointers to their text and an empty one is nil, so it is a plain constant,
  // while a filled one needs its address loaded. Short strings and character arrays are read from
  // memory.
  if (strkind == sck_ansi || strkind == sck_wide || strkind == sck_unicode)
    expectloc = len > 0 ? LOC_REGISTER : LOC_CONSTANT;
  else
    expectloc = LOC_CREFERENCE;
  return nullptr;
}

int tstringconstnode::fullcompare(const tstringconstnode& other) const {
  // Bytes and words cannot be compared with each other; docompare avoids this by testing for the
  // same kind first.
  if (is_wide() != other.is_wide()) internalerror(2009121701);
  if (is_wide()) return comparewidestrings(*wstrdata, *other.wstrdata);
  return compare_string_bytes(strdata, other.strdata);
}

bool tstringconstnode::docompare(const tnode* p) const {
  const auto* o = cast<tstringconstnode>(p);
  if (!tnode::docompare(p) || len != o->len || datalabel != o->datalabel) return false;
  // Nodes that share a label refer to the same data, so the text is not compared again. Without
  // labels both kind and text must match.
  return datalabel || (strkind == o->strkind && fullcompare(*o) == 0);
}

tnodeptr tstringconstnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tstringconstnode>(p);
  n.strkind = strkind;
  n.len = len;
  n.datalabel = datalabel;
  n.ansidef = ansidef;
  n.strdata = strdata;
  // The wide text belongs to one node alone, so the copy gets its own; the label, in contrast, is
  // shared.
  if (wstrdata) n.wstrdata = std::make_unique<tcompilerwidestring>(*wstrdata);
  return p;
}

tnodeptr tstringconstnode::createforcopy() const { return tnodeptr(new tstringconstnode()); }

// ---------------------------------------------------------------------------
// tsetconstnode

tsetconstnode::tsetconstnode(const tconstset* s, tsetdef* def)
    : tunarynode(setconstn, nullptr), typedef_(def) {
  if (s) setdata = std::make_unique<tconstset>(*s);
}

tsetconstnode::tsetconstnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  f.getderef(typedefderef);
  // A set that was read always has data, even when empty. It still matches a node without data, as
  // docompare treats the two alike.
  setdata = std::make_unique<tconstset>();
  f.getset(setdata->data(), static_cast<int32_t>(setdata->size()));
}

void tsetconstnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(typedefderef);
  // The reader expects the full array, so a missing set is written as zero bytes.
  const tconstset empty{};
  const tconstset& s = setdata ? *setdata : empty;
  f.putset(s.data(), static_cast<int32_t>(s.size()));
}

void tsetconstnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  typedefderef.build(typedef_);
}

void tsetconstnode::derefimpl() {
  tunarynode::derefimpl();
  typedef_ = typedefderef.resolve_def<tsetdef>(setdef);
}

// Moves the elements down so that the first byte stands for setbase. With setbase 8, element 10
// goes from bit 2 of byte 1 to bit 2 of byte 0. A second call would shift the data again, so it
// must run once per node.
void tsetconstnode::adjustforsetbase() {
  if (!typedef_ || typedef_->setbase == 0 || !setdata) return;
  if (typedef_->setbase % 8 != 0) internalerror(2007091501);
  const auto shift = static_cast<size_t>(typedef_->setbase / 8);
  const auto size = static_cast<size_t>(typedef_->size());
  tconstset& s = *setdata;
  // Going upwards matters: a source byte is cleared after it is read, and is filled from further
  // up when i reaches it.
  for (size_t i = 0; i < size && i + shift < s.size(); ++i) {
    s[i] = s[i + shift];
    s[i + shift] = 0;
  }
}

int64_t tsetconstnode::emit_data(ttai_typedconstbuilder& tcb) const {
  static const tconstset empty{};
  const tconstset& bytes = setdata ? *setdata : empty;
  const int64_t size = typedef_->size();
  // All targets are little-endian, like the hosts: no bits are reversed.
  if (is_smallset(typedef_)) {
    uint32_t v = 0;
    // Starts at the highest byte so that byte 0 ends up lowest: the bytes 01 02 give $0201, which
    // a little-endian target stores as 01 02 again.
    for (int64_t i = size - 1; i >= 0; --i) v = (v << 8) | bytes[static_cast<size_t>(i)];
    switch (size) {
      case 1: tcb.emit_ord_const(v & 0xff, u8inttype); break;
      case 2: tcb.emit_ord_const(v & 0xffff, u16inttype); break;
      case 4: tcb.emit_ord_const(v, u32inttype); break;
      // A small set has to fill an integer of 1, 2 or 4 bytes exactly. The result of the function
      // is the number of bytes emitted.
      default: internalerror(2019070802);
    }
    return size;
  }
  for (int64_t i = 0; i < size; ++i) tcb.emit_tai(tai_const::create_8bit(bytes[static_cast<size_t>(i)]), u8inttype);
  return size;
}

int32_t tsetconstnode::elements() const {
  if (!setdata || !typedef_) return 0;
  // Bits beyond the size of the type are not counted, even if they are set in the data.
  const auto size = std::min(static_cast<size_t>(typedef_->size()), setdata->size());
  int32_t n = 0;
  for (size_t i = 0; i < size; ++i) n += __builtin_popcount((*setdata)[i]);
  return n;
}

tnodeptr tsetconstnode::pass_typecheck() {
  resultdef = typedef_;
  return nullptr;
}

tnodeptr tsetconstnode::pass_1() {
  const int64_t size = typedef_ ? typedef_->size() : 0;
  // Sets that fit an integer of 1, 2 or 4 bytes are used as immediate values. Other sizes, and a
  // set without a type, which counts as size 0, are read from memory.
  expectloc = size == 1 || size == 2 || size == 4 ? LOC_CONSTANT : LOC_CREFERENCE;
  return nullptr;
}

bool tsetconstnode::docompare(const tnode* p) const {
  const auto* o = cast<tsetconstnode>(p);
  if (!tunarynode::docompare(p)) return false;
  const tconstset empty{};
  return (setdata ? *setdata : empty) == (o->setdata ? *o->setdata : empty);
}

tnodeptr tsetconstnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tsetconstnode>(p);
  if (setdata) n.setdata = std::make_unique<tconstset>(*setdata);
  n.typedef_ = typedef_;
  n.datalabel = datalabel;
  return p;
}

tnodeptr tsetconstnode::createforcopy() const { return tnodeptr(new tsetconstnode()); }

int compare_string_bytes(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // char may be signed, and then E9 would be negative and sort before 'a' (61); as unsigned
    // bytes it sorts after.
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With equal bytes up to the shorter length the shorter string comes first: "ab" against "abc"
  // gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace zrk
