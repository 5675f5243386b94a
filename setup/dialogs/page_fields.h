#pragma once
// Small helpers the setting pages share: the range check of an entered
// number and the frame rate as the lists show it.
#include <string>

namespace tuvo::setup {

inline bool Within(int value, int low, int high) { return value >= low && value <= high; }
inline std::string Rate(int fps) { return std::to_string(fps) + "fps"; }

}  // namespace tuvo::setup
