#pragma once
// Owning handles of an SQLite connection and a prepared statement. Every
// value reaches SQL through a bound parameter; statements are stepped here,
// never run as text with a callback.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tuvo::database {

class SqliteStatement;

class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection() { Close(); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens (creating when missing) the file; false with `error` set.
  bool Open(const std::string& path, std::string& error);
  // False when the close failed; the handle is forgotten either way.
  bool Close();
  bool IsOpen() const { return db_ != nullptr; }
  // Prepares and steps a statement without parameters to its end.
  bool Run(std::string_view sql, std::string& error);
  sqlite3* Get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(const SqliteConnection& connection, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool IsValid() const { return stmt_ != nullptr; }
  // Parameters count from 1, as SQLite counts them.
  bool BindText(int index, std::string_view text);
  bool BindInt64(int index, int64_t value);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  int ColumnCount() const;
  std::string ColumnName(int column) const;
  // A NULL reads as the empty text.
  std::string_view ColumnText(int column) const;
  // The connection's last error text.
  std::string Error() const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace tuvo::database
