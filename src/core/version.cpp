/*
 * Builds the version texts and macro values from the constants in the header.
 */
#include "core/version.h"

#include <cstdio>

namespace zrk {

std::string version_string() {
  return std::to_string(version_nr) + "." + std::to_string(release_nr) + "." + std::to_string(patch_nr);
}

std::string full_version_string() { return version_string() + "-" + revision_str; }

std::vector<tversionmacro> version_macros() {
  char full[32];
  // The precision .02 pads with zeros but never cuts: release 3 gives 03, while 100 would take
  // three digits.
  std::snprintf(full, sizeof full, "%d%.02d%.02d", version_nr, release_nr, patch_nr);
  return {{"ZRK_VERSION", std::to_string(version_nr)},
          {"ZRK_RELEASE", std::to_string(release_nr)},
          {"ZRK_PATCH", std::to_string(patch_nr)},
          {"ZRK_FULLVERSION", full}};
}

}  // namespace zrk
