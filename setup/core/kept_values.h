#pragma once
// What a service's list elements hold beyond the working database: the
// export rebuilds a list from the database, and the values it has no column
// for (a device's ports and time-outs, an audio channel's low-delay switch)
// would otherwise fall back to the class template's defaults, cutting the
// service off from its devices. They are kept from the old element with the
// same key and laid back into the new one wherever the export wrote nothing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tuvo::setup {

// A node of a kept element: its name, its value (type 0: none) and its
// children, in order.
struct KeptNode {
  std::string name;
  int32_t type = 0;
  std::string text;
  int32_t number = 0;
  std::vector<KeptNode> children;
  // The text of the child `field` ("" when there is none): the key by which
  // the elements of a list are matched.
  std::string Child(const std::string& field) const;
};

// Old elements by their key text.
using KeptElements = std::map<std::string, KeptNode>;

}  // namespace tuvo::setup
