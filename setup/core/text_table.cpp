/*
 * Fills a key-to-text map from one section of a profile file, then answers lookups from that map
 * alone, with either an empty default or a found flag for misses.
 */
#include "setup/core/text_table.h"

namespace tuvo::setup {

void TextTable::Load(const std::filesystem::path& folder) {
  CProfileFile file(folder, "MaralSetup", "lng");
  file.SetSectionBufferSize(512000);
  file.ReadSection("STRING", texts_);
}

std::string TextTable::GetResString(std::string_view key) const {
  const auto it = texts_.find(std::string(key));
  return it != texts_.end() ? it->second : std::string();
}

bool TextTable::GetResStringDef(std::string_view key, std::string& text) const {
  const auto it = texts_.find(std::string(key));
  if (it == texts_.end()) return false;
  text = it->second;
  return true;
}

}  // namespace tuvo::setup
