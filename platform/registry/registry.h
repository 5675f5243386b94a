#pragma once
// The settings store: typed values under keys such as
// "SOFTWARE\Orvane\Tuvo\tuvo.rec\conf", kept as text files below
// RegistryRoot(). Key paths take "\" or "/" between levels; key and value
// names ignore letter case (ASCII letters), and a value keeps the case of
// the name it was first written with. key_path.h describes where a key's
// file lives, store_text.h what it holds.
//
// Every read opens the current file: a change by another program, or by an
// operator with an editor, is seen by the next read. Writes replace the
// file atomically and are serialised across threads and processes by a
// lock on "<root>/.lock", so concurrent writers lose nothing. A malformed
// file is reported (file and line) and never overwritten.
//
// Out-parameters are written only when the call succeeds.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_value.h"

namespace tuvo::platform {

enum class RegistryCode {
  kOk,
  kNoSuchKey,
  kNoSuchValue,
  kWrongType,
  kMalformed,        // a store file that cannot be read as one (or too large)
  kIoError,
  kInvalidArgument,  // e.g. deleting the root
  kTooLarge,         // a write that would make a store file beyond the size limit
};

struct RegistryStatus {
  RegistryCode code = RegistryCode::kOk;
  std::string message;  // empty when ok

  bool ok() const { return code == RegistryCode::kOk; }
};

// Store files larger than this are refused, and no write makes one.
inline constexpr size_t kMaxStoreFileBytes = 16 * 1024 * 1024;

// <TUVO_ROOT>/etc/opt/tuvo/registry
std::filesystem::path RegistryRoot();

RegistryStatus GetDword(std::string_view key, std::string_view name, uint32_t& out);
RegistryStatus GetString(std::string_view key, std::string_view name, std::string& out);
RegistryStatus GetBinary(std::string_view key, std::string_view name, std::vector<uint8_t>& out);
RegistryStatus ReadValue(std::string_view key, std::string_view name, RegistryValue& out);
// The key's values in the order they were first written.
RegistryStatus ListValues(std::string_view key, std::vector<RegistryValue>& out);
// The names of the key's direct subkeys, in lower case, sorted.
RegistryStatus ListSubkeys(std::string_view key, std::vector<std::string>& out);

// Creates the key (and its parents) when missing; replaces a value of any
// type under the same name. A set that fails changes nothing: key folders
// it made are removed again.
RegistryStatus SetDword(std::string_view key, std::string_view name, uint32_t value);
RegistryStatus SetString(std::string_view key, std::string_view name, std::string_view value);
RegistryStatus SetBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value);
RegistryStatus DeleteValue(std::string_view key, std::string_view name);
// Removes the key with all its values and subkeys.
RegistryStatus DeleteKey(std::string_view key);

}  // namespace tuvo::platform
