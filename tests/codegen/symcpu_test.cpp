// The back end's classes of symbols and definitions are the ones that the
// class-reference variables create once the start-up has bound them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "codegen/symcpu.h"
#include "support/startedcompiler.h"
#include "symbols/symtable.h"

using namespace zrk;

namespace {

// One row of the table. The variable's name serves the failure messages, make runs the class
// variable at the moment it is called, and is_cpu_class looks at the dynamic type of what came
// out. make has to stay a function: the object must be created after the start-up has reached the
// row under test.
struct Made {
  const char* variable;
  std::function<TObject*()> make;
  std::function<bool(TObject*)> is_cpu_class;
};

// Builds the type check for class C with dynamic_cast, so an object of a class derived from C
// passes as well and a null pointer gives false.
template <class C>
std::function<bool(TObject*)> of() {
  return [](TObject* o) { return dynamic_cast<C*>(o) != nullptr; };
}

// One object made through each of the 34 variables.
std::vector<Made> made_through_every_variable(tdef* byte) {
  // Building the table creates no symbols or definitions yet. The makers marked [=] copy the
  // pointer byte and not the definition behind it, so the caller's definition has to outlive the
  // objects made from these rows.
  return {
      {"cfiledef", [=] { return cfiledef.createtyped(byte); }, of<tcpufiledef>()},
      {"cvariantdef", [] { return cvariantdef.create(vt_normalvariant); }, of<tcpuvariantdef>()},
      {"cformaldef", [] { return cformaldef.create(false); }, of<tcpuformaldef>()},
      {"cforwarddef", [] { return cforwarddef.create("TLater", {}); }, of<tcpuforwarddef>()},
      {"cundefineddef", [] { return cundefineddef.create(false); }, of<tcpuundefineddef>()},
      {"cerrordef", [] { return cerrordef.create(); }, of<tcpuerrordef>()},
      {"cpointerdef", [=] { return cpointerdef.create(byte); }, of<tcpupointerdef>()},
      {"crecorddef", [] { return crecorddef.create("TR", new trecordsymtable("TR", 0, 1)); }, of<tcpurecorddef>()},
      {"cimplementedinterface", [] { return cimplementedinterface.create(nullptr); }, of<tcpuimplementedinterface>()},
      {"cobjectdef", [] { return cobjectdef.create(odt_class, "TC", nullptr, false); }, of<tcpuobjectdef>()},
      {"cclassrefdef", [=] { return cclassrefdef.create(byte); }, of<tcpuclassrefdef>()},
      {"carraydef", [=] { return carraydef.create(0, 3, byte); }, of<tcpuarraydef>()},
      {"corddef", [] { return corddef.create(u8bit, 0, 255, false); }, of<tcpuorddef>()},
      {"cfloatdef", [] { return cfloatdef.create(s64real, false); }, of<tcpufloatdef>()},
      {"cprocvardef", [] { return cprocvardef.create(2); }, of<tcpuprocvardef>()},
      {"cprocdef", [] { return cprocdef.create(2, false); }, of<tcpuprocdef>()},
      {"cstringdef", [] { return cstringdef.createshort(10, false); }, of<tcpustringdef>()},
      {"cenumdef", [] { return cenumdef.create(); }, of<tcpuenumdef>()},
      {"csetdef", [=] { return csetdef.create(byte, 0, 7, false); }, of<tcpusetdef>()},
      {"clabelsym", [] { return clabelsym.create("L"); }, of<tcpulabelsym>()},
      {"cunitsym", [] { return cunitsym.create("U", nullptr); }, of<tcpuunitsym>()},
      {"cprogramparasym", [] { return cprogramparasym.create("Input", 1); }, of<tcpuprogramparasym>()},
      {"cnamespacesym", [] { return cnamespacesym.create("N"); }, of<tcpunamespacesym>()},
      {"cprocsym", [] { return cprocsym.create("P"); }, of<tcpuprocsym>()},
      {"ctypesym", [=] { return ctypesym.create("T", byte); }, of<tcputypesym>()},
      {"cfieldvarsym", [=] { return cfieldvarsym.create("F", vs_value, byte, {}); }, of<tcpufieldvarsym>()},
      {"clocalvarsym", [=] { return clocalvarsym.create("L", vs_value, byte, {}); }, of<tcpulocalvarsym>()},
      {"cparavarsym", [=] { return cparavarsym.create("P", 1, vs_value, byte, {}); }, of<tcpuparavarsym>()},
      {"cstaticvarsym", [=] { return cstaticvarsym.create("S", vs_value, byte, {}); }, of<tcpustaticvarsym>()},
      {"cabsolutevarsym", [=] { return cabsolutevarsym.create("A", byte); }, of<tcpuabsolutevarsym>()},
      {"cpropertysym", [] { return cpropertysym.create("Prop"); }, of<tcpupropertysym>()},
      {"cconstsym", [] { return cconstsym.create_ord("C", constord, 1, nullptr); }, of<tcpuconstsym>()},
      {"cenumsym", [] { return cenumsym.create("E", nullptr, 0); }, of<tcpuenumsym>()},
      {"csyssym", [] { return csyssym.create("Sys", 1); }, of<tcpusyssym>()},
  };
}

// Brings the start-up to the named row and then checks all the variables in one of two directions:
// with cpu true each object must have the tcpu class, with cpu false none may have it.
void expect_classes(const char* row, bool cpu) {
  // Declared first and so destroyed last: the byte definition and the made objects go while the
  // started compiler is still there.
  testsupport::StartedCompiler started(row);
  std::unique_ptr<torddef> byte(corddef.create(u8bit, 0, 255, false));
  const std::vector<Made> made = made_through_every_variable(byte.get());
  // A row dropped from the table would otherwise leave its variable unchecked without any test
  // failing.
  ASSERT_EQ(made.size(), 34u);
  for (const Made& m : made) {
    // Each object is freed at the end of its pass, before the byte definition that some of them
    // refer to.
    std::unique_ptr<TObject> o(m.make());
    EXPECT_EQ(m.is_cpu_class(o.get()), cpu) << m.variable << (cpu ? " makes its base class" : " is bound early");
  }
}

}  // namespace

TEST(SymCpu, EveryClassVariableMakesTheBackEndsClass) { expect_classes("symtable", true); }

// The counterpart of the test above. It makes sure that the tcpu classes come from the binding
// step and were not in the variables from the beginning.
TEST(SymCpu, BeforeTheBindingTheBaseClassesAreMade) { expect_classes("definition classes", false); }
