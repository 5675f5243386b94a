// Lines on the control channel, given to a simulator that was never started.
#include <cstdint>
#include <string>
#include <string_view>

#include "simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and kept, so the state left by one input carries over to the next.
  static kdsim::Simulator* sim = [] {
    kdsim::SimOptions opt;
    opt.generate_media = false;
    kdsim::UnitConfig u;
    u.password = "fuzz-only";
    return new kdsim::Simulator(opt, {u});
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  // With <= a closing newline also yields an empty last line: "a\n" gives "a" and then "".
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    const auto line = std::string(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    // A quit would ask the shared simulator to stop.
    if (line.rfind("quit", 0) != 0) sim->Command(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return 0;
}
