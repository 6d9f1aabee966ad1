#include "parser/pgenutil.h"

#include "core/cutils.h"

namespace zrk {

void add_generic_dummysym(tsym* /*sym*/) {}

void split_generic_name(const std::string& name, std::string& nongeneric, int32_t& count) {
  nongeneric = name;
  count = 0;
  const size_t pos = name.rfind('$');
  if (pos == std::string::npos || pos + 1 >= name.size()) return;
  int32_t n = 0;
  for (size_t i = pos + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 100000000) return;
    n = n * 10 + (name[i] - '0');
  }
  nongeneric = name.substr(0, pos);
  count = n;
}

}  // namespace zrk
