// The AArch64 classes of symbols and definitions: one subclass per class
// that is created through a class-reference variable.  They add nothing to
// their base classes: fields or operations of this back end go here.
#pragma once

#include "symbols/symdef.h"
#include "symbols/symsym.h"

namespace zrk {

// Inheriting the constructors lets this class be built with the same arguments as its base. The
// inherited constructors know nothing of members added here, so a new field needs a default member
// initializer or it may start out indeterminate. The same holds for the classes below.
class tcpufiledef : public tfiledef {
 public:
  using tfiledef::tfiledef;
};

class tcpuvariantdef : public tvariantdef {
 public:
  using tvariantdef::tvariantdef;
};

class tcpuformaldef : public tformaldef {
 public:
  using tformaldef::tformaldef;
};

class tcpuforwarddef : public tforwarddef {
 public:
  using tforwarddef::tforwarddef;
};

class tcpuundefineddef : public tundefineddef {
 public:
  using tundefineddef::tundefineddef;
};

class tcpuerrordef : public terrordef {
 public:
  using terrordef::terrordef;
};

class tcpupointerdef : public tpointerdef {
 public:
  using tpointerdef::tpointerdef;
};

class tcpurecorddef : public trecorddef {
 public:
  using trecorddef::trecorddef;
};

// Bound among the definitions through cimplementedinterface, though its base class follows another
// naming pattern.
class tcpuimplementedinterface : public TImplementedInterface {
 public:
  using TImplementedInterface::TImplementedInterface;
};

// Derives straight from tobjectdef, so a member added to tcpurecorddef does not appear here.
class tcpuobjectdef : public tobjectdef {
 public:
  using tobjectdef::tobjectdef;
};

class tcpuclassrefdef : public tclassrefdef {
 public:
  using tclassrefdef::tclassrefdef;
};

class tcpuarraydef : public tarraydef {
 public:
  using tarraydef::tarraydef;
};

class tcpuorddef : public torddef {
 public:
  using torddef::torddef;
};

class tcpufloatdef : public tfloatdef {
 public:
  using tfloatdef::tfloatdef;
};

// Shares no AArch64 base with tcpuprocdef: behaviour wanted for both has to be added to each.
class tcpuprocvardef : public tprocvardef {
 public:
  using tprocvardef::tprocvardef;
};

class tcpuprocdef : public tprocdef {
 public:
  using tprocdef::tprocdef;
};

class tcpustringdef : public tstringdef {
 public:
  using tstringdef::tstringdef;
};

class tcpuenumdef : public tenumdef {
 public:
  using tenumdef::tenumdef;
};

class tcpusetdef : public tsetdef {
 public:
  using tsetdef::tsetdef;
};

// From here on the classes extend symbols instead of definitions.
class tcpulabelsym : public tlabelsym {
 public:
  using tlabelsym::tlabelsym;
};

class tcpuunitsym : public tunitsym {
 public:
  using tunitsym::tunitsym;
};

class tcpuprogramparasym : public tprogramparasym {
 public:
  using tprogramparasym::tprogramparasym;
};

class tcpunamespacesym : public tnamespacesym {
 public:
  using tnamespacesym::tnamespacesym;
};

class tcpuprocsym : public tprocsym {
 public:
  using tprocsym::tprocsym;
};

class tcputypesym : public ttypesym {
 public:
  using ttypesym::ttypesym;
};

class tcpufieldvarsym : public tfieldvarsym {
 public:
  using tfieldvarsym::tfieldvarsym;
};

class tcpulocalvarsym : public tlocalvarsym {
 public:
  using tlocalvarsym::tlocalvarsym;
};

// A sibling of tcpulocalvarsym, not derived from it, so an override made there leaves parameters
// unchanged.
class tcpuparavarsym : public tparavarsym {
 public:
  using tparavarsym::tparavarsym;
};

class tcpustaticvarsym : public tstaticvarsym {
 public:
  using tstaticvarsym::tstaticvarsym;
};

class tcpuabsolutevarsym : public tabsolutevarsym {
 public:
  using tabsolutevarsym::tabsolutevarsym;
};

class tcpupropertysym : public tpropertysym {
 public:
  using tpropertysym::tpropertysym;
};

class tcpuconstsym : public tconstsym {
 public:
  using tconstsym::tconstsym;
};

class tcpuenumsym : public tenumsym {
 public:
  using tenumsym::tenumsym;
};

// A further class added after this one also needs its line in symcpu_initialization; without it
// the class-reference variable would not refer to the new class.
class tcpusyssym : public tsyssym {
 public:
  using tsyssym::tsyssym;
};

// Binds every class-reference variable to its AArch64 class, definitions
// first, in the order of the variables' declarations.
void symcpu_initialization();

}  // namespace zrk
