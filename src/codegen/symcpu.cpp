/*
 * Makes the compiler build AArch64 objects wherever it creates a symbol or definition through a
 * class-reference variable. A single function overwrites those shared variables, giving each one
 * the class reference of its tcpu subclass. Nothing is created here: the effect shows later, when
 * other code creates an object through one of the variables.
 */
#include "codegen/symcpu.h"

namespace zrk {

// Has to run before the first object is created through these variables, because an object keeps
// the class it was created with. Running it again just assigns the same values.
void symcpu_initialization() {
  // The class-reference type on the right belongs to the base class and the template argument
  // names the subclass, so both must change together with the variable.
  cfiledef = tfiledefclass::class_of<tcpufiledef>();
  cvariantdef = tvariantdefclass::class_of<tcpuvariantdef>();
  cformaldef = tformaldefclass::class_of<tcpuformaldef>();
  cforwarddef = tforwarddefclass::class_of<tcpuforwarddef>();
  cundefineddef = tundefineddefclass::class_of<tcpuundefineddef>();
  cerrordef = terrordefclass::class_of<tcpuerrordef>();
  cpointerdef = tpointerdefclass::class_of<tcpupointerdef>();
  crecorddef = trecorddefclass::class_of<tcpurecorddef>();
  cimplementedinterface = timplementedinterfaceclass::class_of<tcpuimplementedinterface>();
  cobjectdef = tobjectdefclass::class_of<tcpuobjectdef>();
  cclassrefdef = tclassrefdefclass::class_of<tcpuclassrefdef>();
  carraydef = tarraydefclass::class_of<tcpuarraydef>();
  corddef = torddefclass::class_of<tcpuorddef>();
  cfloatdef = tfloatdefclass::class_of<tcpufloatdef>();
  cprocvardef = tprocvardefclass::class_of<tcpuprocvardef>();
  cprocdef = tprocdefclass::class_of<tcpuprocdef>();
  cstringdef = tstringdefclass::class_of<tcpustringdef>();
  cenumdef = tenumdefclass::class_of<tcpuenumdef>();
  csetdef = tsetdefclass::class_of<tcpusetdef>();
  // The symbol classes start here; no assignment reads the result of another.
  clabelsym = tlabelsymclass::class_of<tcpulabelsym>();
  cunitsym = tunitsymclass::class_of<tcpuunitsym>();
  cprogramparasym = tprogramparasymclass::class_of<tcpuprogramparasym>();
  cnamespacesym = tnamespacesymclass::class_of<tcpunamespacesym>();
  cprocsym = tprocsymclass::class_of<tcpuprocsym>();
  ctypesym = ttypesymclass::class_of<tcputypesym>();
  cfieldvarsym = tfieldvarsymclass::class_of<tcpufieldvarsym>();
  clocalvarsym = tlocalvarsymclass::class_of<tcpulocalvarsym>();
  cparavarsym = tparavarsymclass::class_of<tcpuparavarsym>();
  cstaticvarsym = tstaticvarsymclass::class_of<tcpustaticvarsym>();
  cabsolutevarsym = tabsolutevarsymclass::class_of<tcpuabsolutevarsym>();
  cpropertysym = tpropertysymclass::class_of<tcpupropertysym>();
  cconstsym = tconstsymclass::class_of<tcpuconstsym>();
  cenumsym = tenumsymclass::class_of<tcpuenumsym>();
  csyssym = tsyssymclass::class_of<tcpusyssym>();
}

}  // namespace zrk
