#pragma once
// The two datagrams of the unit search: the SEARCH request a searching unit
// broadcasts and the answer each taking part unit sends back with its
// address and the update mark of its configuration.
#include <optional>
#include <string>
#include <string_view>

namespace tuvo::discovery {

inline constexpr std::string_view kSearchRequest = "SSP/1.0 SEARCH service\r\n\r\n";
inline constexpr std::string_view kAnswerPrefix = "SSP/1.0 OK.SEARCH service name=\"tuvo.discovery\" ip=\"";
inline constexpr int kDefaultDiscoveryPort = 10801;
// The longest datagram either side looks at; the rest is not read.
inline constexpr size_t kMaxDatagram = 1024;

struct SearchAnswer {
  std::string ip;
  std::string update;
};

// The answer text for `ip` (may be empty) and the 17-digit `update` mark.
std::string BuildAnswer(std::string_view ip, std::string_view update);

// True when `payload` carries the request text anywhere.
bool IsSearchRequest(std::string_view payload);

// The answer carried by `payload`, sent from `sourceIp`: only when it holds
// the answer prefix, its address parses as dotted IPv4 and equals the
// source, and its update mark is 17 digits. Nothing outside `payload` is read.
std::optional<SearchAnswer> ParseAnswer(std::string_view payload, std::string_view sourceIp);

}  // namespace tuvo::discovery
