#pragma once
// tuvo-ssp's client commands, each on a client session of the framework:
//   control: START of a control interface, then one GET, SET or EXECUTE;
//            prints the answer and what the service pushes meanwhile;
//   stream:  START of a stream at a rate; saves each DATA payload as a
//            numbered file until the count is reached or a signal stops it.
// Both run inside a framework program with the network layer built.
#include <string>
#include <vector>

namespace tuvo::tools {

int RunControl(const std::vector<std::string>& args);
int RunStream(const std::vector<std::string>& args);

}  // namespace tuvo::tools
