/*
 * Draws 31 random bits from getrandom, trying again after a zero or an interrupted call, at most
 * eight times in all.
 */
#include "framework/session/server/session_number_source.h"

#include <sys/random.h>

#include <cerrno>

namespace tuvo {

int32_t DrawSessionNumber() {
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint32_t value = 0;
    const ssize_t got = ::getrandom(&value, sizeof(value), 0);
    if (got != static_cast<ssize_t>(sizeof(value))) {
      if (got < 0 && errno == EINTR) continue;
      return 0;
    }
    // Clearing the top bit keeps the number from being negative.
    const auto number = static_cast<int32_t>(value & 0x7fffffffU);
    if (number != 0) return number;
  }
  return 0;
}

}  // namespace tuvo
