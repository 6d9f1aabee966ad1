// Version numbers and texts of the compiler.
#pragma once

#include <string>
#include <vector>

namespace zrk {

constexpr int version_nr = 3;
constexpr int release_nr = 3;
constexpr int patch_nr = 1;
// Build date, as shown by -iD, the logo and $ZRKDATE.
constexpr const char* date_str = "2020/12/10";
constexpr const char* revision_str = "r47710";

// "3.3.1"
std::string version_string();
// "3.3.1-r47710"
std::string full_version_string();

// The version macros that every compilation defines, in this order:
// ZRK_VERSION, ZRK_RELEASE and ZRK_PATCH with the three numbers, then
// ZRK_FULLVERSION with them as one number, release and patch in two digits
// each ("30301").
struct tversionmacro {
  const char* name;
  std::string value;
};
std::vector<tversionmacro> version_macros();

}  // namespace zrk
