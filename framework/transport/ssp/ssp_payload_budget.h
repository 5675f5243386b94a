#pragma once
// The memory of payloads being received, counted over every guarded reader
// of the process (the connections a server accepted). A payload takes its
// announced size from the budget when its header ends and gives it back
// when it is complete or dropped; a payload that does not fit closes its
// connection. Without it, a few dozen connections announcing 4 MiB each and
// sending all but the last byte hold hundreds of megabytes.
#include <cstdint>

namespace tuvo {

class SspPayloadBudget {
 public:
  static constexpr int64_t kDefaultBytes = 64LL * 1024 * 1024;

  // False (and nothing taken) when the bytes would exceed the limit.
  static bool Take(int64_t bytes);
  static void Give(int64_t bytes);
  static void SetLimit(int64_t bytes);
  static int64_t InUse();
};

}  // namespace tuvo
