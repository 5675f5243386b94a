#include "services/discovery/discovery_datagram.h"

#include <arpa/inet.h>

#include <algorithm>

namespace tuvo::discovery {
namespace {

// The text between the first two double quotes after the first `key`.
std::optional<std::string_view> Quoted(std::string_view payload, std::string_view key) {
  const size_t at = payload.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t open = payload.find('"', at + key.size());
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = payload.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return payload.substr(open + 1, close - open - 1);
}

bool IsDottedIpv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  const std::string copy(text);
  in_addr parsed{};
  return ::inet_pton(AF_INET, copy.c_str(), &parsed) == 1;
}

}  // namespace

std::string BuildAnswer(std::string_view ip, std::string_view update) {
  std::string out(kAnswerPrefix);
  out += ip;
  out += "\" update=\"";
  out += update;
  out += "\" \r\n\r\n";
  return out;
}

bool IsSearchRequest(std::string_view payload) {
  return payload.substr(0, kMaxDatagram).find(kSearchRequest) != std::string_view::npos;
}

std::optional<SearchAnswer> ParseAnswer(std::string_view payload, std::string_view sourceIp) {
  payload = payload.substr(0, kMaxDatagram);
  if (payload.find(kAnswerPrefix) == std::string_view::npos) return std::nullopt;
  const auto ip = Quoted(payload, "ip=");
  const auto update = Quoted(payload, "update=");
  if (!ip || !update) return std::nullopt;
  // An address that is not the sender's would point the fetch at a third
  // machine: only the unit itself may name its address.
  if (!IsDottedIpv4(*ip) || *ip != sourceIp) return std::nullopt;
  if (update->size() != 17 ||
      !std::all_of(update->begin(), update->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return SearchAnswer{std::string(*ip), std::string(*update)};
}

}  // namespace tuvo::discovery
