// Objective-C expressions: a method selector (ObjCSelector) and a
// protocol object (ObjCProtocol).
#pragma once

#include <memory>

#include "nodes/node.h"

namespace zrk {

// The selector of a method: left is a string constant holding the
// selector's name or a load of an Objective-C method.  Its value is read
// from the module's selector reference slot.
class tobjcselectornode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == objcselectorn; }
  explicit tobjcselectornode(tnodeptr l) : tunarynode(objcselectorn, std::move(l)) {}
  tobjcselectornode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  tobjcselectornode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tobjcselectornode()); }
};

// The protocol object of the protocol type left; its first pass replaces
// it by a call of the run time's protocol lookup.
class tobjcprotocolnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == objcprotocoln; }
  explicit tobjcprotocolnode(tnodeptr l) : tunarynode(objcprotocoln, std::move(l)) {}
  tobjcprotocolnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  tobjcprotocolnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tobjcprotocolnode()); }
};

struct tobjcselectornodeclass {
  std::unique_ptr<tobjcselectornode> (*create)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tobjcselectornodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<tobjcselectornode> { return std::make_unique<D>(std::move(l)); },
            qmuload_of<D>};
  }
};

struct tobjcprotocolnodeclass {
  std::unique_ptr<tobjcprotocolnode> (*create)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tobjcprotocolnodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<tobjcprotocolnode> { return std::make_unique<D>(std::move(l)); },
            qmuload_of<D>};
  }
};

extern tobjcselectornodeclass cobjcselectornode;
extern tobjcprotocolnodeclass cobjcprotocolnode;

void nobjc_initialization();

}  // namespace zrk
