#pragma once
// A column of a joined result named as "TABLE.column": the engine names the
// columns of "SELECT *" without their table, so the plain name is the
// fallback.
#include <string>

#include "setup/core/sqlite_db.h"

namespace tuvo::setup {

inline std::string JoinedValue(const CSqliteDB& db, int row, const std::string& qualified, int slot) {
  if (db.GetRowCount(slot) <= row) return {};
  std::string value = db.GetValue(row, qualified, slot);
  const size_t dot = qualified.find('.');
  if (value.empty() && dot != std::string::npos) value = db.GetValue(row, qualified.substr(dot + 1), slot);
  return value;
}

}  // namespace tuvo::setup
