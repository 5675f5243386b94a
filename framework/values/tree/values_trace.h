#pragma once
// The value lines of a values tree's trace dump. Configuration trees hold
// device and system passwords, and a dump may end up in a log or a bug
// report: every value whose name speaks of a password is shown empty.
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/object/util_typed_value.h"

namespace tuvo {

// True for a node name that contains "pass" in any letter case ("password",
// "systemPass", "passwd").
bool NamesASecret(std::string_view name);

// One line per leaf, in leaf order: "full path = (type)value". `Tree` is a
// values handle or a tree implementation.
template <class Tree>
std::vector<std::string> ValuesTraceLines(const Tree& tree) {
  std::vector<std::string> lines;
  for (int32_t leaf = tree.GetNextLeafId(0); leaf > 0; leaf = tree.GetNextLeafId(leaf)) {
    const BaseString path = tree.GetFullPathName(leaf);
    if (NamesASecret(tree.GetNodeName(leaf).View())) {
      lines.push_back(UtilTypedValue::DumpLine(UtilTypedValue("", 0, kMakeOwning), path));
    } else {
      lines.push_back(UtilTypedValue::DumpLine(tree.GetValue(leaf), path));
    }
  }
  return lines;
}

}  // namespace tuvo
