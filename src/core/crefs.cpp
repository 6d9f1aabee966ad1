/*
 * Duplicates a reference item on the heap through its protected copy constructor.
 */
#include "core/crefs.h"

namespace zrk {

TrefItem* TrefItem::getcopy() const { return new TrefItem(*this); }

}  // namespace zrk
