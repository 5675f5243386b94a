/*
 * Wraps an SQLite connection and its prepared statements so that their destructors release them. A
 * statement borrows the connection's handle, so it must be gone before the connection closes. One
 * that failed to prepare can still be called: binding and stepping report failure, and the column
 * calls give nothing.
 */
#include "services/database/store/sqlite_handle.h"

namespace tuvo::database {
namespace {

// Another program (an operator's sqlite3 shell) may hold the file's lock for
// a moment; a statement waits that long before it fails.
constexpr int kBusyWaitMs = 5000;

}  // namespace

bool SqliteConnection::Open(const std::string& path, std::string& error) {
  Close();
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so callers must keep two threads
  // from using it at once.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite mostly hands back a handle even on failure; its message is copied before the close
    // that frees it.
    error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close(db);
    return false;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyWaitMs);
  db_ = db;
  return true;
}

bool SqliteConnection::Close() {
  if (db_ == nullptr) return true;
  // Statements are scoped, so none is left open here.
  const int code = sqlite3_close(db_);
  db_ = nullptr;
  return code == SQLITE_OK;
}

bool SqliteConnection::Run(std::string_view sql, std::string& error) {
  SqliteStatement statement(*this, sql);
  if (!statement.IsValid()) {
    error = statement.Error();
    return false;
  }
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) code = statement.Step();
  if (code != SQLITE_DONE) {
    error = statement.Error();
    return false;
  }
  return true;
}

SqliteStatement::SqliteStatement(const SqliteConnection& connection, std::string_view sql) : db_(connection.Get()) {
  if (db_ == nullptr) return;
  // The length is passed, so sql needs no terminator; only its first statement is compiled.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller may release it after the call.
bool SqliteStatement::BindText(int index, std::string_view text) {
  return stmt_ != nullptr &&
         sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool SqliteStatement::BindInt64(int index, int64_t value) {
  return stmt_ != nullptr && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

// SQLITE_MISUSE is neither SQLITE_ROW nor SQLITE_DONE, so callers take an unprepared statement as
// failed.
int SqliteStatement::Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

int SqliteStatement::ColumnCount() const { return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0; }

std::string SqliteStatement::ColumnName(int column) const {
  const char* name = stmt_ != nullptr ? sqlite3_column_name(stmt_, column) : nullptr;
  return name != nullptr ? name : "";
}

// The view points into SQLite's memory and lasts only until the next Step or the statement's end;
// AlarmDatabase::Select copies it at once.
std::string_view SqliteStatement::ColumnText(int column) const {
  if (stmt_ == nullptr) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

// SQLite keeps one message per connection, so it must be read before another call replaces it.
std::string SqliteStatement::Error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database"; }

}  // namespace tuvo::database
