#include "core/version.h"

namespace zrk {

std::string version_string() {
  return std::to_string(version_nr) + "." + std::to_string(release_nr) + "." + std::to_string(patch_nr);
}

std::string full_version_string() { return version_string() + "-" + revision_str; }

}  // namespace zrk
