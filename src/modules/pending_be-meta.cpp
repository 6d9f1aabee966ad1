#include "modules/fmodule.h"

namespace zrk {

// completed with modules work
tused_unit::tused_unit(tmodule* u, bool intface, bool inuses, tunitsym* usym)
    : named_in_uses(inuses), in_interface_part(intface), unit_module(u), unit_symbol(usym) {}

}  // namespace zrk
