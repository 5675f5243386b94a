#pragma once
// tuvo-ssp play: plays a recording of tuvo.play to picture files, so that a
// person can look at a playback: a sequencer is opened on SERVICE, one
// stream per recorded node attaches to it, and each picture (or sound
// block) that arrives is saved under its node's number and recorded time.
#include <string>
#include <vector>

namespace tuvo::tools {

// Usage lines of the command, for tuvo-ssp's usage text.
extern const char* const kPlayUsage;

int RunPlay(const std::vector<std::string>& args);

}  // namespace tuvo::tools
