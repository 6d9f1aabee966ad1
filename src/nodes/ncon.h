// Constant nodes: ordinal, floating-point, pointer, nil, GUID, string and
// set constants.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/constexp.h"
#include "core/globals.h"
#include "core/widestr.h"
#include "nodes/node.h"

namespace zrk {

class TAsmSymbol;
class ttai_typedconstbuilder;
class tstringdef;
class tsetdef;

// The base of the ordinal, floating-point, pointer, nil, GUID and string
// constants; the data of those that need some is written by their code
// generators (nodegen/ncgcon).  Set constants lay out theirs through a
// typed-constant builder (tsetconstnode::emit_data).
class tconstnode : public tnode {
 public:
  static bool classof(const tnode* n) {
    return nodetype_in<ordconstn, realconstn, pointerconstn, niln, guidconstn, stringconstn>(n->nodetype);
  }
  using tnode::tnode;

 protected:
  tconstnode() = default;
};

class tordconstnode : public tconstnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == ordconstn; }
  tordconstnode(const Tconstexprint& v, tdef* def, bool rangecheck);
  tordconstnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  tdef* typedef_ = nullptr;
  tderef typedefderef;
  Tconstexprint value;
  bool rangecheck = false;  // not stored, not copied

 protected:
  tordconstnode() = default;
  tnodeptr createforcopy() const override;
};

class trealconstnode : public tconstnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == realconstn; }
  // Internal error 2008022401 without a floating-point unit; a single is
  // rounded to single precision.
  trealconstnode(double v, tdef* def);
  trealconstnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  tdef* typedef_ = nullptr;
  tderef typedefderef;
  double value = 0;
  int64_t value_currency = 0;  // the value times 10000
  TAsmSymbol* datalabel = nullptr;

 protected:
  trealconstnode() = default;
  tnodeptr createforcopy() const override;
};

class tpointerconstnode : public tconstnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == pointerconstn; }
  tpointerconstnode(uint64_t v, tdef* def);
  tpointerconstnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  tdef* typedef_ = nullptr;
  tderef typedefderef;
  uint64_t value = 0;

 protected:
  tpointerconstnode() = default;
  tnodeptr createforcopy() const override;
};

class tnilnode : public tconstnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == niln; }
  tnilnode();
  tnilnode(tnodetype t, Tcompilerqmufile& f) : tconstnode(t, f) {}

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;

 protected:
  tnodeptr createforcopy() const override;
};

class tguidconstnode : public tconstnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == guidconstn; }
  explicit tguidconstnode(const tguid& g);
  tguidconstnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  tguid value;
  TAsmSymbol* datalabel = nullptr;

 protected:
  tguidconstnode() = default;
  tnodeptr createforcopy() const override;
};

// The kinds of string a string constant holds.
enum tstringconstkind : uint8_t { sck_chars = 0, sck_short, sck_long, sck_ansi, sck_wide, sck_unicode };
constexpr int tstringconstkind_count = sck_unicode + 1;

class tstringconstnode : public tconstnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == stringconstn; }
  struct str_t {};
  struct pchar_t {};
  struct unistr_t {};
  // A copy of the characters, typed as an array of characters.
  tstringconstnode(str_t, const std::string& s);
  // The characters (without the terminating 0 std::string keeps); an
  // ansistring type gives an ansistring constant.
  tstringconstnode(pchar_t, std::string chars, tdef* def);
  // A copy of a wide string, as a unicode-string constant.
  tstringconstnode(unistr_t, const tcompilerwidestring& ws);
  tstringconstnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  // --- virtual operations added, in slot order
  // An empty dynamic-string constant is emitted as nil.
  virtual bool emptydynstrnil() const { return true; }

  bool is_wide() const { return strkind == sck_wide || strkind == sck_unicode; }
  // Converts the constant in place to the string type (internal error
  // 200510011 for another type), recoding its characters.
  void changestringtype(tdef* def);
  // The ordering of two string constants of one kind (internal error
  // 2009121701 for kinds that differ in width).
  int fullcompare(const tstringconstnode& other) const;

  std::string strdata;           // the 8-bit characters (len of them)
  pcompilerwidestring wstrdata;  // the characters of the wide kinds
  int32_t len = 0;               // in characters (16-bit units for the wide kinds)
  TAsmSymbol* datalabel = nullptr;
  tstringdef* ansidef = nullptr;  // sck_ansi only
  tderef ansidefderef;
  tstringconstkind strkind = sck_chars;

 protected:
  tstringconstnode() = default;
  tnodeptr createforcopy() const override;

 private:
  // Recodes single-byte characters; false (error 11039 given) when the
  // constant must stay as it was.
  bool recode_ansi(uint16_t from, uint16_t to);
  // The ansistring type whose code page the characters are in, or none.
  const tdef* own_ansi_type() const;
};

// The 32-byte image of a set value: bit n of byte k is element 8k + n.
using tconstset = std::array<uint8_t, 32>;

class tsetconstnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == setconstn; }
  // Copies the value (none gives no value).
  tsetconstnode(const tconstset* s, tsetdef* def);
  tsetconstnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  // Moves the image down by setbase div 8 bytes (internal error 2007091501
  // for a base that is not a multiple of 8).
  void adjustforsetbase();
  // Appends the (adjusted) set to the builder: a small set as one integer
  // of its size, another one byte by byte.  Returns the size.
  int64_t emit_data(ttai_typedconstbuilder& tcb) const;
  // The number of elements.
  int32_t elements() const;

  tsetdef* typedef_ = nullptr;
  tderef typedefderef;
  std::unique_ptr<tconstset> setdata;
  TAsmSymbol* datalabel = nullptr;

 protected:
  tsetconstnode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Class variables

struct tordconstnodeclass {
  std::unique_ptr<tordconstnode> (*create)(const Tconstexprint& v, tdef* def, bool rangecheck);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tordconstnodeclass class_of() {
    return {[](const Tconstexprint& v, tdef* d, bool rc) -> std::unique_ptr<tordconstnode> {
              return std::make_unique<D>(v, d, rc);
            },
            qmuload_of<D>};
  }
};

struct trealconstnodeclass {
  std::unique_ptr<trealconstnode> (*create)(double v, tdef* def);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr trealconstnodeclass class_of() {
    return {[](double v, tdef* d) -> std::unique_ptr<trealconstnode> { return std::make_unique<D>(v, d); },
            qmuload_of<D>};
  }
};

struct tpointerconstnodeclass {
  std::unique_ptr<tpointerconstnode> (*create)(uint64_t v, tdef* def);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tpointerconstnodeclass class_of() {
    return {
        [](uint64_t v, tdef* d) -> std::unique_ptr<tpointerconstnode> { return std::make_unique<D>(v, d); },
        qmuload_of<D>};
  }
};

struct tnilnodeclass {
  std::unique_ptr<tnilnode> (*create)();
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tnilnodeclass class_of() {
    return {[]() -> std::unique_ptr<tnilnode> { return std::make_unique<D>(); }, qmuload_of<D>};
  }
};

struct tguidconstnodeclass {
  std::unique_ptr<tguidconstnode> (*create)(const tguid& g);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tguidconstnodeclass class_of() {
    return {[](const tguid& g) -> std::unique_ptr<tguidconstnode> { return std::make_unique<D>(g); },
            qmuload_of<D>};
  }
};

struct tstringconstnodeclass {
  std::unique_ptr<tstringconstnode> (*createstr)(const std::string& s);
  std::unique_ptr<tstringconstnode> (*createpchar)(std::string chars, tdef* def);
  std::unique_ptr<tstringconstnode> (*createunistr)(const tcompilerwidestring& ws);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tstringconstnodeclass class_of() {
    return {[](const std::string& s) -> std::unique_ptr<tstringconstnode> {
              return std::make_unique<D>(tstringconstnode::str_t{}, s);
            },
            [](std::string c, tdef* d) -> std::unique_ptr<tstringconstnode> {
              return std::make_unique<D>(tstringconstnode::pchar_t{}, std::move(c), d);
            },
            [](const tcompilerwidestring& ws) -> std::unique_ptr<tstringconstnode> {
              return std::make_unique<D>(tstringconstnode::unistr_t{}, ws);
            },
            qmuload_of<D>};
  }
};

struct tsetconstnodeclass {
  std::unique_ptr<tsetconstnode> (*create)(const tconstset* s, tsetdef* def);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tsetconstnodeclass class_of() {
    return {[](const tconstset* s, tsetdef* d) -> std::unique_ptr<tsetconstnode> {
              return std::make_unique<D>(s, d);
            },
            qmuload_of<D>};
  }
};

extern tordconstnodeclass cordconstnode;
extern trealconstnodeclass crealconstnode;
extern tpointerconstnodeclass cpointerconstnode;
extern tnilnodeclass cnilnode;
extern tguidconstnodeclass cguidconstnode;
extern tstringconstnodeclass cstringconstnode;
extern tsetconstnodeclass csetconstnode;

// ---------------------------------------------------------------------------
// Helpers

class tenumsym;
class tconstsym;

// An ordinal constant of the smallest integer type holding the value.
tnodeptr genintconstnode(const Tconstexprint& v);
// The order of two byte strings: -1, 0 or 1, bytes compared unsigned, a
// prefix before the longer string.
int compare_string_bytes(const std::string& a, const std::string& b);
// The constant of an enumeration value.
tnodeptr genenumnode(tenumsym* v);
// The value of an ordinal constant; error 04007 for another constant, 04052
// for any other node, and 0.
Tconstexprint get_ordinal_value(const tnode* p);
// Whether a boolean constant is true (internal error 2013111601 for any
// other node).
bool getbooleanvalue(const tnode* p);
bool is_constresourcestringnode(const tnode* p);
bool is_emptyset(const tnode* p);
// The constant node of a constant symbol.
tnodeptr genconstsymtree(tconstsym* p);
// A string constant of the string type made from a character or string
// constant (error 04089 and an empty string for anything else).
std::unique_ptr<tstringconstnode> get_string_value(const tnode* p, tstringdef* def);

// Binds the class variables of these nodes to their front-end classes.
void ncon_initialization();

}  // namespace zrk
