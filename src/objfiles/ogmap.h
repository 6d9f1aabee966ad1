// The map file of an internal link (-Xm): the producers of the link pass
// whole lines or the objects whose lines this writer formats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/cclasses.h"
#include "core/cstreams.h"
#include "objfiles/ogbase.h"

namespace zrk {

class texemap : public TObject {
 public:
  // Creates (rewrites) the file; a failure is an input/output error that
  // ends the compilation.
  explicit texemap(const std::string& s);
  ~texemap() override;
  texemap(const texemap&) = delete;
  texemap& operator=(const texemap&) = delete;

  uint64_t imagebase = 0;

  void add(std::string_view s);
  void addheader(std::string_view s);
  void addcommonsymbolsheader();
  void addcommonsymbol(TObjSymbol* p);
  void addmemorymapheader(uint64_t abase);
  // The line of an output section, from its name, memory position and size.
  void addmemorymapexesection(std::string_view name, uint64_t mempos, uint64_t size);
  void addmemorymapobjectsection(TObjSection* p);
  void addmemorymapsymbol(TObjSymbol* p);

 private:
  std::unique_ptr<TCCustomFileStream> mapfile;
};

}  // namespace zrk
