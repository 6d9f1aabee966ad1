// The kind tests of the symbol-table classes (classof, behind isa, cast and
// dyn_cast) agree with the classes the tables are of: over a table of every
// class, each class's kind test says yes exactly when dynamic_cast finds
// the table to be one.
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "nodes/node.h"
#include "symfixture.h"

namespace zrk {
namespace {

using TableClassof = symtest::SymbolTest;

template <class... T>
struct table_classes {
  // The (mangled) names of the classes whose kind test disagrees with dynamic_cast on st.
  static std::vector<std::string> disagreeing(const TSymtable* st) {
    std::vector<std::string> out;
    ((isa<T>(st) != (dynamic_cast<const T*>(st) != nullptr) ? out.push_back(typeid(T).name()) : void()), ...);
    return out;
  }
};

using all_classes =
    table_classes<tstoredsymtable, tabstractrecordsymtable, trecordsymtable, tObjectSymtable,
                  tabstractuniTSymtable, tglobalsymtable, tstaticsymtable, tabstractsubsymtable,
                  tabstractlocalsymtable, tlocalsymtable, tparasymtable, tenumsymtable, tarraysymtable,
                  tmacrosymtable, twithsymtable, tstt_excepTSymtable>;

TEST_F(TableClassof, EveryClassOfEveryKindAgreesWithDynamicCast) {
  enter_module();
  TJXHashObjectList members;
  std::vector<std::unique_ptr<TSymtable>> made;
  made.emplace_back(new tstoredsymtable("PLAIN"));
  made.emplace_back(new trecordsymtable("R", 1, 1));
  made.emplace_back(new tObjectSymtable(nullptr, "O", 1, 1));
  made.emplace_back(new tglobalsymtable("G", 1));
  made.emplace_back(new tstaticsymtable("S", 1));
  made.emplace_back(new tspecializesymtable("P", 1));
  made.emplace_back(new tlocalsymtable(nullptr, 2));
  made.emplace_back(new tparasymtable(nullptr, 2));
  made.emplace_back(new tenumsymtable(nullptr));
  made.emplace_back(new tarraysymtable(nullptr));
  made.emplace_back(new tmacrosymtable(true));
  made.emplace_back(new tmacrosymtable(false));
  made.emplace_back(new twithsymtable(nullptr, &members, nullptr));
  made.emplace_back(new tstt_excepTSymtable());

  std::vector<int> kinds;
  for (const auto& st : made) {
    kinds.push_back(st->kind);
    EXPECT_EQ(all_classes::disagreeing(st.get()), std::vector<std::string>{})
        << "table of kind " << static_cast<int>(st->kind);
  }
  // Every kind of table is in the table.
  for (int k = abstract_table; k <= array_table; ++k)
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << "no table of kind " << k;
}

TEST_F(TableClassof, ChecksAndCastsFollowTheKind) {
  enter_module();
  trecordsymtable rec("R", 1, 1);
  tlocalsymtable local(nullptr, 2);
  TSymtable* r = &rec;
  TSymtable* l = &local;
  EXPECT_TRUE(isa<tabstractrecordsymtable>(r));
  EXPECT_FALSE(isa<tObjectSymtable>(r));
  EXPECT_EQ(dyn_cast<tabstractlocalsymtable>(l), &local);
  EXPECT_EQ(dyn_cast<tabstractlocalsymtable>(r), nullptr);
  EXPECT_EQ(&cast<tstoredsymtable>(*l), &local);
  EXPECT_EQ(dyn_cast_or_null<trecordsymtable>(static_cast<TSymtable*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace zrk
