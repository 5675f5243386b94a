#include "services/eventlog/node_rewrite.h"

namespace tuvo::eventlog {

std::string RewriteNode(const std::string& node, int32_t number) {
  if (node.rfind("tuvo", 0) != 0) return node;
  const size_t open = node.find('[');
  const size_t close = node.find(']');
  // A node without its index brackets (or with them the wrong way round)
  // has no index to rewrite.
  if (open == std::string::npos || close == std::string::npos || close < open) return node;
  return node.substr(0, open) + "[" + std::to_string(number) + "]" + node.substr(close + 1);
}

}  // namespace tuvo::eventlog
