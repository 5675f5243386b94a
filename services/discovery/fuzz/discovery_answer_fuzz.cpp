// Search datagrams come from anyone on the network. Arbitrary bytes as an
// answer or a request: nothing may crash or read outside the datagram, and
// an accepted answer must carry its sender's address and a 17-digit mark.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/discovery/discovery_datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  (void)tuvo::discovery::IsSearchRequest(payload);
  const auto answer = tuvo::discovery::ParseAnswer(payload, "198.18.0.2");
  if (answer && (answer->ip != "198.18.0.2" || answer->update.size() != 17)) std::abort();
  return 0;
}
