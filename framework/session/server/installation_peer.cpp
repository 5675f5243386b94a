/*
 * Decides whether a numeric address is loopback or lies in a network listed in the installation
 * setting. IPv4-mapped IPv6 addresses are compared as IPv4; other IPv6 addresses can match only as
 * loopback. Without a readable setting, only loopback passes.
 */
#include "framework/session/server/installation_peer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/base/object/program_identity.h"
#include "platform/registry/registry.h"

namespace tuvo {

bool IsLoopbackAddress(std::string_view address) {
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // Byte 12 is the first byte of the embedded IPv4 address.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

namespace {

std::optional<uint32_t> Ipv4Of(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return ntohl(v4.s_addr);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
    return (uint32_t{v6.s6_addr[12]} << 24) | (uint32_t{v6.s6_addr[13]} << 16) | (uint32_t{v6.s6_addr[14]} << 8) |
           v6.s6_addr[15];
  }
  return std::nullopt;
}

}  // namespace

bool IsInstallationPeer(std::string_view address) {
  if (IsLoopbackAddress(address)) return true;
  const std::optional<uint32_t> peer = Ipv4Of(std::string(address));
  std::string networks;
  if (!peer || !platform::GetString(InstallationSettingsKey(), kInstallationNetworksSetting, networks).ok()) {
    return false;
  }
  size_t at = 0;
  // The bound includes size(), so an empty last entry is parsed too; it yields no base and is
  // skipped.
  while (at <= networks.size()) {
    const size_t end = std::min(networks.find(';', at), networks.size());
    const std::string entry = networks.substr(at, end - at);
    at = end + 1;
    const size_t slash = entry.find('/');
    const std::optional<uint32_t> base = Ipv4Of(entry.substr(0, slash));
    int bits = 32;
    if (slash != std::string::npos) {
      const std::string length = entry.substr(slash + 1);
      // At most two digits reach stoi, so it cannot throw; a malformed entry is skipped and the
      // later ones still count.
      if (length.empty() || length.size() > 2 || !std::all_of(length.begin(), length.end(), ::isdigit)) continue;
      bits = std::stoi(length);
    }
    if (!base || bits < 0 || bits > 32) continue;
    // Shifting 32 bits by 32 is undefined, hence the separate case for /0. A /24 shifts by 8 and
    // gives 0xFFFFFF00.
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    if ((*peer & mask) == (*base & mask)) return true;
  }
  return false;
}

}  // namespace tuvo
