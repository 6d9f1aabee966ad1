// Module-definition files (.def) with the exports and imports of a module.
#pragma once

#include <memory>
#include <string>

#include "core/cclasses.h"

namespace zrk {

class tdeffile : public TObject {
 public:
  explicit tdeffile(const std::string& filename) : fname(filename) {}
  void addexport(const std::string& name) {
    exportlist.concat(name);
    is_empty = false;
  }
  bool empty() const { return is_empty; }

  std::string fname;
  TCmdStrList exportlist;
  TCmdStrList importlist;

 private:
  bool is_empty = true;
};

extern std::unique_ptr<tdeffile> deffile;

}  // namespace zrk
