#include "typerules/psystem.h"

namespace zrk {

tdef* voidtype = nullptr;
tdef* cundefinedtype = nullptr;
tdef* voidpointertype = nullptr;
tdef* voidcodepointertype = nullptr;
tdef* parentfpvoidpointertype = nullptr;
tdef* sizesinttype = nullptr;
tdef* sizeuinttype = nullptr;
tdef* u8inttype = nullptr;
tdef* u16inttype = nullptr;
tdef* u32inttype = nullptr;
tdef* u64inttype = nullptr;
tdef* cansistringtype = nullptr;
tdef* cansichartype = nullptr;
tdef* cwidechartype = nullptr;
tdef* ptrsinttype = nullptr;
tdef* ptruinttype = nullptr;

}  // namespace zrk
