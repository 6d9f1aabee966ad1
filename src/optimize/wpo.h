// Whole-program optimisation: the manager of the run with its registry of
// components, the checks of the -OW/-Ow/-FW/-Fw options, and the three
// queries the code generators ask.  Without information read from a
// feedback file every symbol counts as live and no call or class-record
// slot changes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/settings.h"

namespace zrk {

class tdef;
class tobjectdef;
class tprocdef;

// The kind of information a component provides.
enum twpotype : uint8_t { wpo_devirtualization_context_insensitive = 0, wpo_live_symbol };
constexpr int twpotype_count = 2;
// "devirtualization", "symbol liveness"
extern const std::array<std::string_view, twpotype_count> WPO2STR;

// The base of every component: one kind of information, one section of the
// feedback file.
class twpocomponentbase : public TObject {
 public:
  virtual twpotype getwpotype() const = 0;
  virtual twpoptimizerswitches generatesinfoforwposwitches() const = 0;
  virtual twpoptimizerswitches performswpoforswitches() const = 0;
  virtual std::string sectionname() const = 0;
  // Checks the other options when the information is to be gathered.
  virtual void checkoptions() const {}
  virtual void constructfromcompilerstate() = 0;
};

class twpodevirtualisationhandler : public twpocomponentbase {
 public:
  virtual bool staticnameforcallingvirtualmethod(tobjectdef* objdef, tprocdef* procdef,
                                                 std::string& name) = 0;
  virtual bool staticnameforvmtentry(tobjectdef* objdef, tprocdef* procdef, std::string& name) = 0;
};

class twpodeadcodehandler : public twpocomponentbase {
 public:
  virtual bool symbolinfinalbinary(const std::string& name) = 0;
};

// Makes a component of a registered class.
using twpocomponentbaseclass = std::unique_ptr<twpocomponentbase> (*)();

class twpoinfomanagerbase : public TObject {
 public:
  struct tregistered {
    std::string sectionname;
    twpocomponentbaseclass create;
    twpoptimizerswitches generates;
  };

  // Adds a class under its section name (the first registration of a
  // name stays, as a hash list keeps it).
  void registerwpocomponentclass(twpocomponentbaseclass cls);
  twpocomponentbaseclass gethandlerforsection(const std::string& secname) const;
  // Checks the option combinations (messages 12006 to 12010) and the
  // information the performing set needs.
  void parseandcheckwpoinfo();
  // After linking: builds and writes the information asked for (nothing
  // without a feedback writer).
  void extractwpoinfofromprogram();

  // The components of the registry, in registration order.
  std::vector<tregistered> component_classes;
  // The components read from the input file, by kind.
  std::array<std::unique_ptr<twpocomponentbase>, twpotype_count> wpoinfouse;
  // Whether a feedback writer exists (the file format comes with the
  // feedback reader and writer).
  bool has_writer = false;
};

class twpoinfomanager : public twpoinfomanagerbase {
 public:
  virtual bool can_be_devirtualized(tobjectdef* objdef, tprocdef* procdef, std::string& name);
  virtual bool optimized_name_for_vmt(tobjectdef* objdef, tprocdef* procdef, std::string& name);
  virtual bool symbol_live(const std::string& name);
};

extern std::unique_ptr<twpoinfomanager> wpoinfomanager;

// Creates and checks the manager; ends the compilation when a check
// reported an error.
void initwpo();
// Frees the manager and forgets the feedback-file names.
void donewpo();

}  // namespace zrk
