#pragma once
// Rewriting the instance index of a node: a recorder of group N reaches the
// other recorders' nodes as "tuvo.xxx[N]/...", while inside itself they are
// "tuvo.xxx[0]/...". Texts that do not begin with "tuvo" are no service
// nodes and stay as they are.
#include <cstdint>
#include <string>

namespace tuvo::eventlog {

// "tuvo.com.kd-109[0]/unit[1]/ch[0]" with 3 gives
// "tuvo.com.kd-109[3]/unit[1]/ch[0]".
std::string RewriteNode(const std::string& node, int32_t number);

}  // namespace tuvo::eventlog
