// Version numbers and texts of the compiler.
#pragma once

#include <string>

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

}  // namespace zrk
