/*
 * Checks the search request and answer texts as plain strings, with no socket involved.
 * BuildAnswer writes an answer from an address and an update mark, and ParseAnswer reads it back
 * against the address the datagram came from. Both directions search inside a larger payload, but
 * not past its first kMaxDatagram bytes.
 */
#include "services/discovery/discovery_datagram.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo::discovery {
namespace {

TEST(DiscoveryDatagram, RequestAndAnswerBytes) {
  EXPECT_EQ(kSearchRequest.size(), 26u);
  // The 52 bytes run up to and including the quote that opens the ip value, so an address can be
  // appended directly.
  EXPECT_EQ(kAnswerPrefix.size(), 52u);
  EXPECT_EQ(BuildAnswer("198.18.0.2", "20261217120000123"),
            "SSP/1.0 OK.SEARCH service name=\"tuvo.discovery\" ip=\"198.18.0.2\" update=\"20261217120000123\" "
            "\r\n\r\n");
  EXPECT_TRUE(IsSearchRequest("xx" + std::string(kSearchRequest) + "yy"));
  // With a single line end this text has 24 bytes, two short of the request's 26.
  EXPECT_FALSE(IsSearchRequest("SSP/1.0 SEARCH service\r\n"));
  // The request beyond the part of a huge datagram that is looked at.
  EXPECT_FALSE(IsSearchRequest(std::string(kMaxDatagram, 'x') + std::string(kSearchRequest)));
}

TEST(DiscoveryDatagram, AnswersAreTakenOnlyWhenSoundAndFromTheUnitItself) {
  const std::string good = BuildAnswer("198.18.0.2", "20261217120000123");
  struct Case {
    const char* what;
    std::string payload;
    const char* source;
    bool accepted;
  };
  // The cases with a bad address repeat it as the source, so that a mismatch between the two
  // cannot be what refuses them. Likewise the mark ending in x has the full 17 characters and
  // fails on its content alone.
  const Case cases[] = {
      {"sound", good, "198.18.0.2", true},
      {"sound among other bytes", "junk" + good + "junk", "198.18.0.2", true},
      {"foreign address", good, "198.18.0.3", false},
      {"address not dotted IPv4", BuildAnswer("198.18.0.256", "20261217120000123"), "198.18.0.256", false},
      {"address with a name", BuildAnswer("localhost", "20261217120000123"), "localhost", false},
      {"empty address", BuildAnswer("", "20261217120000123"), "", false},
      {"missing update", std::string(kAnswerPrefix) + "198.18.0.2\" \r\n\r\n", "198.18.0.2", false},
      {"short update", BuildAnswer("198.18.0.2", "2026121712000012"), "198.18.0.2", false},
      {"update not digits", BuildAnswer("198.18.0.2", "2026121712000012x"), "198.18.0.2", false},
      {"unterminated address", std::string(kAnswerPrefix) + "198.18.0.2", "198.18.0.2", false},
      {"unterminated update", std::string(kAnswerPrefix) + "198.18.0.2\" update=\"20261217120000123", "198.18.0.2",
       false},
      {"another service", "SSP/1.0 OK.SEARCH service name=\"tuvo.rec\" ip=\"198.18.0.2\" update=\"20261217120000123\"",
       "198.18.0.2", false},
      {"answer beyond the part looked at", std::string(kMaxDatagram, ' ') + good, "198.18.0.2", false},
  };
  for (const Case& c : cases) {
    const auto answer = ParseAnswer(c.payload, c.source);
    EXPECT_EQ(answer.has_value(), c.accepted) << c.what;
    if (answer) {
      EXPECT_EQ(answer->ip, c.source) << c.what;
      EXPECT_EQ(answer->update, "20261217120000123") << c.what;
    }
  }
}

}  // namespace
}  // namespace tuvo::discovery
