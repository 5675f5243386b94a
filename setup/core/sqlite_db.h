#pragma once
// A thin access class over SQLite: one database file, SQL texts run with a
// per-row collector, and up to five results held at once in numbered slots.
// Every value comes back as text (NULL as the empty text); the readers
// convert. Values from outside are never spliced into a statement: the
// bound form takes them as parameters ("?") of one statement.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tuvo::setup {

// One bound parameter: a text or an integer. `secret` marks a value that a
// statement's log line must not show.
struct SqlArg {
  std::variant<std::string, int64_t> value;
  bool secret = false;
  SqlArg(const char* text) : value(std::string(text)) {}             // NOLINT(google-explicit-constructor)
  SqlArg(std::string text) : value(std::move(text)) {}               // NOLINT(google-explicit-constructor)
  SqlArg(int number) : value(static_cast<int64_t>(number)) {}        // NOLINT(google-explicit-constructor)
  SqlArg(int64_t number) : value(number) {}                          // NOLINT(google-explicit-constructor)
  bool IsText() const { return std::holds_alternative<std::string>(value); }
};
using SqlArgs = std::vector<SqlArg>;
inline SqlArg Secret(std::string text) {
  SqlArg arg(std::move(text));
  arg.secret = true;
  return arg;
}

class CSqliteDB {
 public:
  static constexpr int kSlots = 5;
  using Row = std::map<std::string, std::string>;

  CSqliteDB() = default;
  virtual ~CSqliteDB();
  CSqliteDB(const CSqliteDB&) = delete;
  CSqliteDB& operator=(const CSqliteDB&) = delete;

  // 0 opened, 1 failed, 2 already open. A missing file is made, readable
  // and writable by this user only.
  virtual int Open(const std::string& file);
  virtual int Close();
  // Runs the text (it may hold several statements; every row lands in the
  // slot). The engine's result code (0 success); -1 for a slot outside
  // 0..4; SQLITE_MISUSE while closed.
  virtual int Query(const std::string& sql, int slot);
  // One statement with "?" parameters bound in order.
  virtual int Query(const std::string& sql, const SqlArgs& args, int slot);
  virtual int GetRowCount(int slot) const;
  virtual std::string GetValue(int row, const std::string& column, int slot) const;
  virtual int32_t GetInt(int row, const std::string& column, int slot) const;
  virtual double GetDouble(int row, const std::string& column, int slot) const;
  virtual std::string GetErrorMessage() const { return lastError_; }
  void ClearResult(int slot);
  bool IsOpen() const { return db_ != nullptr; }
  // Rows inserted, changed or deleted since the file was opened.
  int64_t TotalChanges() const { return db_ != nullptr ? sqlite3_total_changes64(db_) : 0; }

 private:
  static int OnRow(void* self, int columns, char** values, char** names);
  // Checks the slot and the handle and empties the slot: SQLITE_OK to go on.
  int BeginQuery(int slot);
  bool ValidSlot(int slot) const { return slot >= 0 && slot < kSlots; }

  int current_ = 0;
  sqlite3* db_ = nullptr;
  std::string lastError_;
  std::vector<std::vector<Row>> slots_;  // exist only while open
};

}  // namespace tuvo::setup
