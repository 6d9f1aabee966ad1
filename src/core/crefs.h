// Reference lists: the source positions at which a symbol is referenced.
#pragma once

#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

// One recorded reference: the position of the reference in the source.
class TrefItem : public TLinkedListItem {
 public:
  explicit TrefItem(const tfileposinfo& pos) : refinfo(pos) {}
  // A new item holding the same position.
  TrefItem* getcopy() const override;

  tfileposinfo refinfo;

 protected:
  TrefItem(const TrefItem&) = default;
};

// Linked list of TrefItem.
class TRefLinkedList : public TLinkedList {};

}  // namespace zrk
