// The built-in types and symbols of the system unit.
//
// Every type the language knows without a declaration (integers of every
// width, booleans, characters, strings, floating-point types, pointers,
// files, variants) and the hidden records of class records and method
// pointers.  When the system unit itself is compiled, create_intern_types
// makes them in its table, so that its compiled unit stores them like
// declared types; every other module finds them again by their hidden
// names ("$byte" is found as "byte") with load_intern_types once the
// system unit is loaded.  Either way the globals below point at them for
// the rest of that module's compilation.
#pragma once

namespace zrk {

class tdef;

// The built-in type globals: one record, reset by assignment (start and
// end of a run), overwritten for every module compiled.
struct tpsystemstate {
  tdef* cundefinedtype = nullptr;
  tdef* cformaltype = nullptr;
  tdef* ctypedformaltype = nullptr;
  tdef* voidtype = nullptr;
  tdef* voidpointertype = nullptr;
  tdef* u8inttype = nullptr;
  tdef* s8inttype = nullptr;
  tdef* u16inttype = nullptr;
  tdef* s16inttype = nullptr;
  tdef* s24inttype = nullptr;
  tdef* u24inttype = nullptr;
  tdef* u32inttype = nullptr;
  tdef* s32inttype = nullptr;
  tdef* s40inttype = nullptr;
  tdef* u40inttype = nullptr;
  tdef* s48inttype = nullptr;
  tdef* u48inttype = nullptr;
  tdef* s56inttype = nullptr;
  tdef* u56inttype = nullptr;
  tdef* u64inttype = nullptr;
  tdef* s64inttype = nullptr;
  tdef* u128inttype = nullptr;
  tdef* s128inttype = nullptr;
  tdef* pasbool1type = nullptr;
  tdef* pasbool8type = nullptr;
  tdef* pasbool16type = nullptr;
  tdef* pasbool32type = nullptr;
  tdef* pasbool64type = nullptr;
  tdef* bool8type = nullptr;
  tdef* bool16type = nullptr;
  tdef* bool32type = nullptr;
  tdef* bool64type = nullptr;
  tdef* cansichartype = nullptr;
  tdef* cwidechartype = nullptr;
  tdef* cshortstringtype = nullptr;
  tdef* clongstringtype = nullptr;
  tdef* cansistringtype = nullptr;
  tdef* cwidestringtype = nullptr;
  tdef* cunicodestringtype = nullptr;
  tdef* openshortstringtype = nullptr;
  // None without a floating-point unit.
  tdef* s32floattype = nullptr;
  tdef* s64floattype = nullptr;
  tdef* s80floattype = nullptr;
  tdef* sc80floattype = nullptr;
  tdef* s64currencytype = nullptr;
  tdef* charpointertype = nullptr;
  tdef* widecharpointertype = nullptr;
  // A pointer to void of its own, for the parent-frame parameters.
  tdef* parentfpvoidpointertype = nullptr;
  tdef* openchararraytype = nullptr;
  tdef* cfiletype = nullptr;
  // None without the VARIANTS feature.
  tdef* cvarianttype = nullptr;
  tdef* colevarianttype = nullptr;
  // The header of a class record, a pointer to it, an array of two such
  // pointers, and the records of method pointers and nested-routine
  // pointers.
  tdef* vmttype = nullptr;
  tdef* pvmttype = nullptr;
  tdef* vmtarraytype = nullptr;
  tdef* methodpointertype = nullptr;
  tdef* nestedprocpointertype = nullptr;

  // Aliases of the definitions above, by the target's widths.
  tdef* sinttype = nullptr;
  tdef* alusinttype = nullptr;
  tdef* sizesinttype = nullptr;
  tdef* ossinttype = nullptr;
  tdef* uinttype = nullptr;
  tdef* aluuinttype = nullptr;
  tdef* sizeuinttype = nullptr;
  tdef* osuinttype = nullptr;
  tdef* voidcodepointertype = nullptr;
  tdef* voidstackpointertype = nullptr;
  tdef* codeptruinttype = nullptr;
  tdef* codeptrsinttype = nullptr;
  tdef* ptruinttype = nullptr;
  tdef* ptrsinttype = nullptr;

  // Declared types of the system unit, bound by load_intern_types only.
  tdef* hresultdef = nullptr;
  tdef* typekindtype = nullptr;
};

extern tpsystemstate psystemstate;

// The state's fields under their own names.
extern tdef*& cundefinedtype;
extern tdef*& cformaltype;
extern tdef*& ctypedformaltype;
extern tdef*& voidtype;
extern tdef*& voidpointertype;
extern tdef*& u8inttype;
extern tdef*& s8inttype;
extern tdef*& u16inttype;
extern tdef*& s16inttype;
extern tdef*& s24inttype;
extern tdef*& u24inttype;
extern tdef*& u32inttype;
extern tdef*& s32inttype;
extern tdef*& s40inttype;
extern tdef*& u40inttype;
extern tdef*& s48inttype;
extern tdef*& u48inttype;
extern tdef*& s56inttype;
extern tdef*& u56inttype;
extern tdef*& u64inttype;
extern tdef*& s64inttype;
extern tdef*& u128inttype;
extern tdef*& s128inttype;
extern tdef*& pasbool1type;
extern tdef*& pasbool8type;
extern tdef*& pasbool16type;
extern tdef*& pasbool32type;
extern tdef*& pasbool64type;
extern tdef*& bool8type;
extern tdef*& bool16type;
extern tdef*& bool32type;
extern tdef*& bool64type;
extern tdef*& cansichartype;
extern tdef*& cwidechartype;
extern tdef*& cshortstringtype;
extern tdef*& clongstringtype;
extern tdef*& cansistringtype;
extern tdef*& cwidestringtype;
extern tdef*& cunicodestringtype;
extern tdef*& openshortstringtype;
extern tdef*& s32floattype;
extern tdef*& s64floattype;
extern tdef*& s80floattype;
extern tdef*& sc80floattype;
extern tdef*& s64currencytype;
extern tdef*& charpointertype;
extern tdef*& widecharpointertype;
extern tdef*& parentfpvoidpointertype;
extern tdef*& openchararraytype;
extern tdef*& cfiletype;
extern tdef*& cvarianttype;
extern tdef*& colevarianttype;
extern tdef*& vmttype;
extern tdef*& pvmttype;
extern tdef*& vmtarraytype;
extern tdef*& methodpointertype;
extern tdef*& nestedprocpointertype;
extern tdef*& sinttype;
extern tdef*& alusinttype;
extern tdef*& sizesinttype;
extern tdef*& ossinttype;
extern tdef*& uinttype;
extern tdef*& aluuinttype;
extern tdef*& sizeuinttype;
extern tdef*& osuinttype;
extern tdef*& voidcodepointertype;
extern tdef*& voidstackpointertype;
extern tdef*& codeptruinttype;
extern tdef*& codeptrsinttype;
extern tdef*& ptruinttype;
extern tdef*& ptrsinttype;
extern tdef*& hresultdef;
extern tdef*& typekindtype;

// The global holding the target's best floating-point type (the one
// "Extended" names): s64floattype on this target.
extern tdef** const pbestrealtype;

// While the system unit is compiled, with systemunit its interface table:
// makes every built-in type in it, with its hidden and visible names.
void create_intern_types();
// After the system unit is loaded, with systemunit its interface table:
// points the globals at its types.  A missing type, or a name that is no
// type, is fatal 06047.
void load_intern_types();
// While the system unit is compiled, after create_intern_types: the
// intrinsic routine symbols, False and True.
void create_intern_symbols();

// Start and end of a run: every global cleared.
void initpsystem();
void donepsystem();

}  // namespace zrk
