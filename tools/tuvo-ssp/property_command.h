#pragma once
// tuvo-ssp property: reads and writes a running service's configuration
// through the property client.
#include <string>
#include <vector>

namespace tuvo::tools {

// What follows "property"; the exit status (0 done, 1 the service answered
// ERROR, 2 usage error, 3 not found or no answer).
int RunProperty(const std::vector<std::string>& args);

}  // namespace tuvo::tools
