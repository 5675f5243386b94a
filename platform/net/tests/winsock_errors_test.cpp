/*
 * Pins the error table through its public lookups: sample errno values must lead to their code,
 * text and level, and a scan over a range of codes counts the texts and checks the fallback for
 * the rest.
 */
#include "platform/net/winsock_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace tuvo::net {
namespace {

// What operators see in the logs for the errors a TCP transport meets.
TEST(WinsockErrors, SystemErrorsReadAsTheirWinsockRecords) {
  struct Case {
    int err;
    int32_t code;
    const char* start;
    int32_t level;
  };
  const Case cases[] = {
      {EAGAIN, 10035, "WSAEWOULDBLOCK (The socket is marked", kErrorLevelError},
      {ECONNREFUSED, 10061, "WSAECONNREFUSED(The attempt to connect was forcefully rejected.)", kErrorLevelError},
      {ECONNRESET, 10054, "WSAECONNRESET(The virtual circuit was reset", kErrorLevelError},
      {EPIPE, 10054, "WSAECONNRESET(", kErrorLevelError},
      {ECONNABORTED, 10053, "WSAECONNABORTED(", kErrorLevelWarn},
      {ENOTCONN, 10057, "WSAENOTCONN(", kErrorLevelDebug},
      {EHOSTUNREACH, 10065, "WSAEHOSTUNREACH(", kErrorLevelDebug},
      {EADDRINUSE, 10048, "WSAEADDRINUSE(", kErrorLevelError},
      {EMFILE, 10024, "WSAEMFILE(No more socket descriptors are available.)", kErrorLevelError},
      {ETIMEDOUT, 10060, "WSAETIMEDOUT(", kErrorLevelError},
  };
  for (const Case& c : cases) {
    const int32_t code = WinsockCodeOf(c.err);
    EXPECT_EQ(code, c.code) << c.err;
    // A search from the back that starts at position 0 can match only there, so this is a prefix
    // test; a text that starts otherwise gives npos, not 0.
    EXPECT_EQ(std::string(WinsockErrorText(code)).rfind(c.start, 0), 0U) << WinsockErrorText(code);
    EXPECT_EQ(WinsockErrorLevel(code), c.level) << code;
  }
}

TEST(WinsockErrors, ThirtyThreeCodesHaveTextsEveryOtherIsIllegal) {
  int known = 0;
  // The table runs from 10004 to 10093, so the scan covers it with room on both sides. Adding or
  // removing an entry changes the count below.
  for (int32_t code = 10000; code <= 10100; ++code) {
    const std::string text = WinsockErrorText(code);
    if (text == "illegal code") continue;
    ++known;
    EXPECT_EQ(text.back(), ')') << code;
  }
  EXPECT_EQ(known, 33);
  EXPECT_STREQ(WinsockErrorText(0), "illegal code");
  EXPECT_EQ(WinsockErrorLevel(12345), kErrorLevelError);
  // The two texts with an odd blank stay as operators know them.
  EXPECT_NE(std::string(WinsockErrorText(10054)).find("close. )"), std::string::npos);
}

}  // namespace
}  // namespace tuvo::net
