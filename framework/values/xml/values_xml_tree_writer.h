#pragma once
// Writes a values tree as the XML text of the configuration files: the
// Shift_JIS declaration, one element per node indented by tabs, the root
// always named `values`, CRLF line ends.
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo {

struct XmlWriteResult {
  bool ok = false;
  std::string error;      // why the tree cannot be written
  std::string errorName;  // the node name or text at fault
};

// The document in UTF-8 (the caller transcodes it for a file). Without full
// save, nodes whose "save" attribute reads false are left out with their
// subtrees. Fails on an element name that is not an XML name and on a text
// that XML cannot carry.
XmlWriteResult WriteTreeXml(const UtilValues& tree, bool fullSave, std::string& out);

}  // namespace tuvo
