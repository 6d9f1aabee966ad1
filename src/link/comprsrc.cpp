#include "link/comprsrc.h"

namespace zrk {

std::string rescompiler;
std::string rccompiler;
bool rcforcezrkres = false;

}  // namespace zrk
