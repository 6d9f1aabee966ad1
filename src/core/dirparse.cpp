#include "core/dirparse.h"

#include <string_view>

#include "core/cutils.h"

namespace zrk {

tsystemmacroproc do_setsystemmacro = [](const std::string&, bool) {};

namespace {

// The index of a non-empty name in a name table, -1 when absent.
template <size_t N>
int findname(const std::array<std::string_view, N>& table, std::string_view name) {
  if (name.empty()) return -1;
  for (size_t i = 0; i < N; ++i)
    if (table[i] == name) return static_cast<int>(i);
  return -1;
}

// Applies a list of names, each switched off by a NO prefix; allname, when
// not empty, stands for every member of the table.
template <typename E, unsigned NB, size_t N>
bool updatenamelist(const std::string& text, tset<E, NB>& switches, const std::array<std::string_view, N>& table,
                    std::string_view allname = {}) {
  bool result = true;
  std::string s = upper(text);
  for (;;) {
    std::string item = gettoken(s, ',');
    if (item.empty()) break;
    bool on = true;
    if (item.starts_with("NO")) {
      on = false;
      item.erase(0, 2);
    }
    if (!allname.empty() && item == allname) {
      for (size_t i = 0; i < N; ++i)
        if (!table[i].empty()) switches.set(static_cast<E>(i), on);
      continue;
    }
    const int i = findname(table, item);
    if (i < 0)
      result = false;
    else
      switches.set(static_cast<E>(i), on);
  }
  return result;
}

}  // namespace

bool updatealignmentstr(const std::string& text, talignmentinfo& alignment) {
  std::string s = upper(text);
  talignmentinfo work;  // all fields 0
  bool bad = false;
  auto minimum = [](int32_t& min, int32_t& max, int32_t v) {
    min = v;
    if (max < v) max = v;
  };
  for (;;) {
    const std::string item = gettoken(s, ',');
    if (item.empty()) break;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    int32_t v = 0;
    if (eq != std::string::npos && !val(std::string_view(item).substr(eq + 1), v)) v = 0;
    if (key == "PROC")
      work.proc_align = v;
    else if (key == "LOOP")
      work.loop_align = v;
    else if (key == "JUMP")
      work.jump_align = v;
    else if (key == "CONSTMIN")
      minimum(work.const_min, work.const_max, v);
    else if (key == "VARMIN")
      minimum(work.var_min, work.var_max, v);
    else if (key == "LOCALMIN")
      minimum(work.local_min, work.local_max, v);
    else if (key == "RECORDMIN")
      minimum(work.record_min, work.record_max, v);
    else if (key == "CONSTMAX")
      work.const_max = v;
    else if (key == "VARMAX")
      work.var_max = v;
    else if (key == "LOCALMAX")
      work.local_max = v;
    else if (key == "RECORDMAX")
      work.record_max = v;
    else
      bad = true;
  }
  if (bad) return false;
  return updatealignment(alignment, work);
}

bool updateoptimizerstr(const std::string& text, toptimizerswitches& switches) {
  return updatenamelist(text, switches, optimizerswitchstr);
}

bool updatewpostr(const std::string& text, twpoptimizerswitches& switches) {
  return updatenamelist(text, switches, wpoptimizerswitchstr, "ALL");
}

bool updatedebugstr(const std::string& text, tdebugswitches& switches) {
  return updatenamelist(text, switches, debugswitchstr);
}

bool updatetargetswitchstr(const std::string& text, ttargetswitches& switches, bool global) {
  bool result = true;
  std::string s = text;
  for (;;) {
    std::string item = gettoken(s, ',');
    if (item.empty()) break;
    bool on = true;
    if (item.back() == '-') {
      item.pop_back();
      on = false;
    }
    bool gotvalue = false;
    std::string value;
    if (const size_t eq = item.find('='); eq != std::string::npos) {
      value = item.substr(eq + 1);
      item.erase(eq);
      gotvalue = true;
    }
    uppervar(item);
    int found = -1;
    for (size_t i = 1; i < targetswitchstr.size(); ++i)
      if (targetswitchstr[i].name == item) {
        found = static_cast<int>(i);
        break;
      }
    if (found < 0) {
      result = false;
      continue;
    }
    const auto sw = static_cast<ttargetswitch>(found);
    const ttargetswitchinfo& info = targetswitchstr[found];
    if (info.isglobal && !global) {
      result = false;
    } else if (!info.hasvalue) {
      if (gotvalue) result = false;
      if (!info.define.empty() && on != switches.contains(sw)) {
        do_setsystemmacro(std::string(info.define), on);
      }
      switches.set(sw, on);
    } else if (!gotvalue || !on) {
      result = false;
    } else if (sw == ts_auto_getter_prefix) {
      prop_auto_getter_prefix = value;
    } else if (sw == ts_auto_setter_prefix) {
      prop_auto_setter_prefix = value;
    }
  }
  return result;
}

}  // namespace zrk
