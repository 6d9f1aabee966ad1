// Code of the Objective-C selector expression.
#pragma once

#include "nodes/nobjc.h"

namespace zrk {

// The selector is read from the module's reference slot for its name.
class tcgobjcselectornode : public tobjcselectornode {
 public:
  using tobjcselectornode::tobjcselectornode;
  void pass_generate_code() override;
};

// Replaced in its first pass; never reaches code generation.
class tcgobjcprotocolnode : public tobjcprotocolnode {
 public:
  using tobjcprotocolnode::tobjcprotocolnode;
  void pass_generate_code() override;
};

void ncgobjc_initialization();

}  // namespace zrk
