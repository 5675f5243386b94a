#pragma once
// The text table: every visible text of the setup program is looked up by
// key ("RES_…", "CMN_APP_NAME") in "MaralSetup.lng", section "STRING".
#include <filesystem>
#include <string>
#include <string_view>

#include "setup/core/profile_file.h"

namespace tuvo::setup {

class TextTable {
 public:
  // Reads "MaralSetup.lng" from `folder` (buffer 512000 bytes); a missing
  // file leaves the table empty.
  void Load(const std::filesystem::path& folder);
  void Set(const std::string& key, const std::string& text) { texts_[key] = text; }
  // The key's text; empty when missing.
  std::string GetResString(std::string_view key) const;
  // True and `text` replaced when the key is present; else `text` stays.
  bool GetResStringDef(std::string_view key, std::string& text) const;
  size_t Size() const { return texts_.size(); }

 private:
  TextMap texts_;
};

}  // namespace tuvo::setup
