// Whole decimal numbers in the texts the simulator reads: control commands,
// config lines, query values.
#pragma once
#include <charconv>
#include <string_view>

namespace kdsim {

// True when all of `text` is one int ("-5" included; no "+", no blanks);
// `out` is written only then.
inline bool ParseInt(std::string_view text, int& out) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return false;
  out = v;
  return true;
}

}  // namespace kdsim
