#include "platform/registry/registry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>

#include "platform/folders/folders.h"
#include "platform/registry/key_path.h"
#include "platform/registry/store_io.h"
#include "platform/registry/store_text.h"

namespace tuvo::platform {
namespace {

constexpr unsigned kFolderMode = 0755;
constexpr unsigned kFileMode = 0644;  // settings hold no secrets

RegistryStatus Fail(RegistryCode code, std::string message) { return {code, std::move(message)}; }

std::string Quote(std::string_view text) { return "\"" + MessageText(text) + "\""; }

// The key path as written into messages and file comments.
std::string CanonicalKey(std::string_view key) {
  std::string joined;
  for (const std::string& level : SplitKeyPath(key)) {
    if (!joined.empty()) joined.push_back('\\');
    joined += level;
  }
  return joined;
}

RegistryStatus NoSuchKey(std::string_view key) {
  return Fail(RegistryCode::kNoSuchKey, "no such key: " + Quote(CanonicalKey(key)));
}

RegistryStatus NoSuchValue(std::string_view key, std::string_view name) {
  return Fail(RegistryCode::kNoSuchValue, "no such value: " + Quote(name) + " in " + Quote(CanonicalKey(key)));
}

bool FolderExists(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

// Reads the values of the key in `folder`; a key folder without a values
// file is a key without values.
RegistryStatus LoadValues(const std::filesystem::path& folder, std::string_view key,
                          std::vector<RegistryValue>& values) {
  if (!FolderExists(folder)) return NoSuchKey(key);
  const std::filesystem::path file = ValuesFile(folder);
  std::string text;
  std::string error;
  switch (ReadBoundedFile(file, kMaxStoreFileBytes, text, error)) {
    case ReadResult::kOk: break;
    case ReadResult::kMissing: values.clear(); return {};
    case ReadResult::kTooLarge:
      return Fail(RegistryCode::kMalformed, file.string() + ": larger than " +
                                                std::to_string(kMaxStoreFileBytes) + " bytes");
    case ReadResult::kIoError: return Fail(RegistryCode::kIoError, error);
  }
  StoreTextError parseError;
  if (!ParseStoreText(text, values, parseError)) {
    return Fail(RegistryCode::kMalformed,
                file.string() + ":" + std::to_string(parseError.line) + ": " + parseError.what);
  }
  return {};
}

std::vector<RegistryValue>::iterator FindValue(std::vector<RegistryValue>& values, std::string_view name) {
  return std::find_if(values.begin(), values.end(),
                      [name](const RegistryValue& v) { return EqualsIgnoringCase(v.name, name); });
}

RegistryStatus FindAndCopy(std::string_view key, std::string_view name, RegistryValue& out) {
  std::vector<RegistryValue> values;
  RegistryStatus status = LoadValues(KeyFolder(RegistryRoot(), key), key, values);
  if (!status.ok()) return status;
  auto found = FindValue(values, name);
  if (found == values.end()) {
    return NoSuchValue(key, name);
  }
  out = std::move(*found);
  return {};
}

template <class T>
RegistryStatus GetTyped(std::string_view key, std::string_view name, T& out) {
  RegistryValue value;
  RegistryStatus status = FindAndCopy(key, name, value);
  if (!status.ok()) return status;
  T* typed = std::get_if<T>(&value.data);
  if (typed == nullptr) {
    return Fail(RegistryCode::kWrongType, "value " + Quote(name) + " in " + Quote(CanonicalKey(key)) +
                                              " has another type");
  }
  out = std::move(*typed);
  return {};
}

// The key folders a write is about to make, from the first missing level of
// `folder` down. Unless kept, they are removed again, so a failed write (a
// key too deep or too long for the file system, a full disk) leaves no empty
// keys behind. Used under the writer lock: nobody else adds to them.
class NewFolders {
 public:
  explicit NewFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::path level = folder; !level.empty() && level != level.parent_path();
         level = level.parent_path()) {
      if (std::filesystem::exists(level, ec)) break;
      // A name too long to look at, or below a file, cannot exist either;
      // any other doubt (no right to look) leaves the folders alone.
      if (ec && ec != std::errc::filename_too_long && ec != std::errc::not_a_directory) break;
      first_ = level;
    }
  }
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;
  ~NewFolders() {
    if (first_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(first_, ec);
  }
  void Keep() { first_.clear(); }

 private:
  std::filesystem::path first_;
};

// Read-modify-write of one key's values under the store's writer lock.
// `change` edits the values; the file is written only when it succeeds.
RegistryStatus Modify(std::string_view key, bool createKey,
                      const std::function<RegistryStatus(std::vector<RegistryValue>&)>& change) {
  const std::filesystem::path root = RegistryRoot();
  std::string error;
  if (!MakeFolders(root, kFolderMode, error)) return Fail(RegistryCode::kIoError, error);
  ExclusiveFileLock lock(root / ".lock");
  if (!lock.locked()) return Fail(RegistryCode::kIoError, lock.error());

  const std::filesystem::path folder = KeyFolder(root, key);
  NewFolders made(folder);
  if (createKey && !MakeFolders(folder, kFolderMode, error)) return Fail(RegistryCode::kIoError, error);
  std::vector<RegistryValue> values;
  RegistryStatus status = LoadValues(folder, key, values);
  if (!status.ok()) return status;
  status = change(values);
  if (!status.ok()) return status;

  const std::string text = FormatStoreText(CanonicalKey(key), values);
  if (text.size() > kMaxStoreFileBytes) {
    return Fail(RegistryCode::kTooLarge,
                "key " + Quote(CanonicalKey(key)) + " would exceed " + std::to_string(kMaxStoreFileBytes) + " bytes");
  }
  if (!ReplaceFileAtomically(ValuesFile(folder), text, kFileMode, error)) {
    return Fail(RegistryCode::kIoError, error);
  }
  made.Keep();
  return {};
}

RegistryStatus SetValue(std::string_view key, std::string_view name, RegistryData data) {
  return Modify(key, true, [&](std::vector<RegistryValue>& values) {
    auto found = FindValue(values, name);
    if (found == values.end()) {
      values.push_back({std::string(name), std::move(data)});
    } else {
      found->data = std::move(data);  // the name keeps its first spelling
    }
    return RegistryStatus{};
  });
}

}  // namespace

std::filesystem::path RegistryRoot() { return SettingsFolder(); }

RegistryStatus GetDword(std::string_view key, std::string_view name, uint32_t& out) {
  return GetTyped(key, name, out);
}

RegistryStatus GetString(std::string_view key, std::string_view name, std::string& out) {
  return GetTyped(key, name, out);
}

RegistryStatus GetBinary(std::string_view key, std::string_view name, std::vector<uint8_t>& out) {
  return GetTyped(key, name, out);
}

RegistryStatus ReadValue(std::string_view key, std::string_view name, RegistryValue& out) {
  return FindAndCopy(key, name, out);
}

RegistryStatus ListValues(std::string_view key, std::vector<RegistryValue>& out) {
  std::vector<RegistryValue> values;
  RegistryStatus status = LoadValues(KeyFolder(RegistryRoot(), key), key, values);
  if (status.ok()) out = std::move(values);
  return status;
}

RegistryStatus ListSubkeys(std::string_view key, std::vector<std::string>& out) {
  const std::filesystem::path folder = KeyFolder(RegistryRoot(), key);
  if (!FolderExists(folder)) return NoSuchKey(key);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Dot names are the store's own files; key folders never start with ".".
    if (name.starts_with(".")) continue;
    std::error_code typeEc;
    if (entry.is_directory(typeEc)) names.push_back(DecodeKeyLevel(name));
  }
  if (ec) return Fail(RegistryCode::kIoError, "cannot list " + folder.string() + ": " + ec.message());
  std::sort(names.begin(), names.end());
  out = std::move(names);
  return {};
}

RegistryStatus SetDword(std::string_view key, std::string_view name, uint32_t value) {
  return SetValue(key, name, value);
}

RegistryStatus SetString(std::string_view key, std::string_view name, std::string_view value) {
  return SetValue(key, name, std::string(value));
}

RegistryStatus SetBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value) {
  return SetValue(key, name, std::vector<uint8_t>(value.begin(), value.end()));
}

RegistryStatus DeleteValue(std::string_view key, std::string_view name) {
  return Modify(key, false, [&](std::vector<RegistryValue>& values) {
    auto found = FindValue(values, name);
    if (found == values.end()) {
      return NoSuchValue(key, name);
    }
    values.erase(found);
    return RegistryStatus{};
  });
}

RegistryStatus DeleteKey(std::string_view key) {
  if (SplitKeyPath(key).empty()) return Fail(RegistryCode::kInvalidArgument, "the store root cannot be deleted");
  const std::filesystem::path root = RegistryRoot();
  const std::filesystem::path folder = KeyFolder(root, key);
  if (!FolderExists(folder)) return NoSuchKey(key);
  ExclusiveFileLock lock(root / ".lock");
  if (!lock.locked()) return Fail(RegistryCode::kIoError, lock.error());
  if (!FolderExists(folder)) return NoSuchKey(key);

  // One rename takes the whole subtree out of sight at once; readers never
  // see a half-deleted key. The dot name keeps it out of every listing.
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path doomed =
      folder.parent_path() / (".deleted-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  std::error_code ec;
  std::filesystem::rename(folder, doomed, ec);
  if (ec) return Fail(RegistryCode::kIoError, "cannot delete " + folder.string() + ": " + ec.message());
  std::filesystem::remove_all(doomed, ec);
  if (ec) return Fail(RegistryCode::kIoError, "key deleted, but cannot remove " + doomed.string() + ": " + ec.message());
  return {};
}

}  // namespace tuvo::platform
