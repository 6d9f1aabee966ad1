// What the Objective-C and code-block run time can take: the type check of
// the type encoder that the symbol layer uses.  No type encodings are
// written.
#pragma once

namespace zrk {

class tdef;

// False when the type, or the part of it given back in founderror, cannot
// be passed to the Objective-C and code-block run time.
bool objcchecktype(tdef* def, tdef*& founderror);

}  // namespace zrk
