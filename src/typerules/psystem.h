// The built-in types and symbols of the system unit.  For now only the
// type globals that the symbol layer reads; they are created when the
// system unit is loaded or compiled (none before).
#pragma once

namespace zrk {

class tdef;

extern tdef* voidtype;
// The shared undefined definition (the type of generic parameters).
extern tdef* cundefinedtype;
extern tdef* voidpointertype;
extern tdef* voidcodepointertype;
extern tdef* parentfpvoidpointertype;
extern tdef* sizesinttype;
extern tdef* sizeuinttype;
extern tdef* u8inttype;
extern tdef* u16inttype;
extern tdef* u32inttype;
extern tdef* u64inttype;
extern tdef* cansistringtype;
extern tdef* cansichartype;
extern tdef* cwidechartype;
extern tdef* ptrsinttype;
extern tdef* ptruinttype;

}  // namespace zrk
