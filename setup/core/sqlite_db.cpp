/*
 * Runs SQL on one SQLite handle and keeps every returned row as a map of texts in a numbered slot.
 * Both query forms pass through BeginQuery, which checks the slot and empties it; the plain form
 * then collects rows through OnRow, while the bound form steps its statement itself. The readers
 * work only on these copies, so no statement stays open between calls. Results live until the slot
 * is queried again, cleared, or the database is closed.
 */
#include "setup/core/sqlite_db.h"

#include <cstdlib>

#include "setup/core/profile_file.h"

namespace tuvo::setup {

// The qualified call names this class's own Close, since a derived part is already gone when this
// destructor runs.
CSqliteDB::~CSqliteDB() { CSqliteDB::Close(); }

int CSqliteDB::Open(const std::string& file) {
  if (db_ != nullptr) return 2;
  slots_.assign(kSlots, {});
  const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails; its message must be read before the
    // handle is closed.
    lastError_ = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    slots_.clear();
    return 1;
  }
  return 0;
}

int CSqliteDB::Close() {
  slots_.clear();
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  lastError_.clear();
  return 0;
}

void CSqliteDB::ClearResult(int slot) {
  if (ValidSlot(slot) && static_cast<size_t>(slot) < slots_.size()) slots_[slot].clear();
}

int CSqliteDB::OnRow(void* self, int columns, char** values, char** names) {
  auto* db = static_cast<CSqliteDB*>(self);
  Row row;
  // Columns sharing a name collapse into one entry and the last one wins: "SELECT a.id, b.id"
  // leaves only b's value under "id".
  for (int i = 0; i < columns; ++i) row[names[i]] = values[i] != nullptr ? values[i] : "";
  db->slots_[db->current_].push_back(std::move(row));
  return 0;
}

int CSqliteDB::BeginQuery(int slot) {
  if (!ValidSlot(slot)) return -1;
  if (db_ == nullptr) {
    lastError_ = "database not open";
    return SQLITE_MISUSE;
  }
  ClearResult(slot);
  current_ = slot;
  return SQLITE_OK;
}

int CSqliteDB::Query(const std::string& sql, int slot) {
  if (const int rc = BeginQuery(slot); rc != SQLITE_OK) return rc;
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), &CSqliteDB::OnRow, this, &error);
  if (rc != SQLITE_OK) {
    lastError_ = error != nullptr ? error : sqlite3_errstr(rc);
  }
  sqlite3_free(error);
  return rc;
}

int CSqliteDB::Query(const std::string& sql, const SqlArgs& args, int slot) {
  if (const int rc = BeginQuery(slot); rc != SQLITE_OK) return rc;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  // A count mismatch stops here, before any step, so a statement with unfilled parameters never
  // runs.
  if (rc == SQLITE_OK && sqlite3_bind_parameter_count(statement) != static_cast<int>(args.size())) rc = SQLITE_RANGE;
  for (size_t i = 0; rc == SQLITE_OK && i < args.size(); ++i) {
    // SQLite numbers parameters from 1, so args[0] fills the first "?".
    const int index = static_cast<int>(i) + 1;
    if (const auto* text = std::get_if<std::string>(&args[i].value)) {
      rc = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_int64(statement, index, std::get<int64_t>(args[i].value));
    }
  }
  // Entered with SQLITE_OK only when preparing and every bind succeeded; rows collected before a
  // later failure stay in the slot.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) break;
    Row row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      row[sqlite3_column_name(statement, c)] = text != nullptr ? text : "";
    }
    slots_[slot].push_back(std::move(row));
  }
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  if (rc != SQLITE_OK) lastError_ = sqlite3_errmsg(db_);
  sqlite3_finalize(statement);
  return rc;
}

int CSqliteDB::GetRowCount(int slot) const {
  if (!ValidSlot(slot)) return -1;
  return static_cast<size_t>(slot) < slots_.size() ? static_cast<int>(slots_[slot].size()) : 0;
}

std::string CSqliteDB::GetValue(int row, const std::string& column, int slot) const {
  if (row < 0 || row >= GetRowCount(slot)) return {};
  const Row& values = slots_[slot][row];
  const auto it = values.find(column);
  return it != values.end() ? it->second : std::string();
}

int32_t CSqliteDB::GetInt(int row, const std::string& column, int slot) const {
  return LeadingInt(GetValue(row, column, slot));
}

double CSqliteDB::GetDouble(int row, const std::string& column, int slot) const {
  const std::string text = GetValue(row, column, slot);
  char* end = nullptr;
  // Text with no leading number gives 0.0, while "12.5abc" gives 12.5.
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? 0.0 : value;
}

}  // namespace tuvo::setup
