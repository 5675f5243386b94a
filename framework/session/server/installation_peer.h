#pragma once
// Which peers belong to the installation: loopback and the installation's
// own networks. A connection from anywhere else may not bind a service
// object (START), whatever it asks for.
#include <string_view>

namespace tuvo {

// True for 127.0.0.0/8, ::1 and IPv4-mapped 127.x addresses.
bool IsLoopbackAddress(std::string_view address);

// Name of the setting (under the installation's settings key, a string)
// naming the installation's own IPv4 networks, "198.18.0.0/24;198.18.1.5/32".
inline constexpr const char* kInstallationNetworksSetting = "installationNetworks";
// True for loopback and for addresses (IPv4 or IPv4-mapped) inside one of
// the installation's networks: the peers of its own services.
bool IsInstallationPeer(std::string_view address);

}  // namespace tuvo
