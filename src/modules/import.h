// Import-library generator of the selected target.
#pragma once

#include <memory>

#include "core/cclasses.h"

namespace zrk {

class timportlib : public TObject {};

using timportlibclass = std::unique_ptr<timportlib> (*)();
// Bound by the target units; none is registered for the targets that
// generate no import libraries.
extern timportlibclass cimportlib;
extern std::unique_ptr<timportlib> importlib;

void initimport();
void doneimport();

}  // namespace zrk
