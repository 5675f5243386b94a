#pragma once
// Values as an operator types them on the command line, and as they print.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_value.h"

namespace tuvo::tools {

// Decimal (negative numbers down to -2147483648 are stored as their 32-bit
// two's complement, as the programs read settings as signed numbers) or
// 0x-prefixed hex. Nothing when the text is not one number that fits.
std::optional<uint32_t> ParseDwordArg(std::string_view text);

// Hex bytes, two digits each, optionally separated by commas or spaces:
// "01,02,ff", "0102ff", "01 02 ff". "" is no bytes.
std::optional<std::vector<uint8_t>> ParseBinaryArg(std::string_view text);

// What `get` prints: a dword as a signed decimal number, a string as it is,
// bytes as "01,02,ff".
std::string FormatForGet(const platform::RegistryData& data);

}  // namespace tuvo::tools
