#pragma once
// One named value of the settings store.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tuvo::platform {

// The order matches the alternatives of RegistryData.
enum class RegistryType { kDword, kString, kBinary };

// A 4-byte number, UTF-8 text, or bytes.
using RegistryData = std::variant<uint32_t, std::string, std::vector<uint8_t>>;

struct RegistryValue {
  std::string name;  // as first written; compared without regard to case
  RegistryData data;

  RegistryType type() const { return static_cast<RegistryType>(data.index()); }
  bool operator==(const RegistryValue&) const = default;
};

}  // namespace tuvo::platform
