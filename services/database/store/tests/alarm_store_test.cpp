// The alarm table against real SQLite files: schema, insert, the search
// cases, the row cap, the deletion boundary, and the result document.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/testing/values_fixture.h"
#include "services/database/store/alarm_database.h"
#include "services/database/store/alarm_search_result.h"
#include "services/database/store/maintenance_date.h"

// Searches name only the parameters they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tuvo::database {
namespace {

// A directory of its own for one test, removed with its contents when the object is destroyed.
// Declare it before the database that lives in it: objects are destroyed in reverse order, so the
// database is closed before its file is removed.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen letters over the six X's in place, so it needs this writable
    // string; path_ is set only once the directory exists.
    std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-alarm-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // With an error_code the removal reports failure there instead of throwing out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// What sqlite_master holds, as the sqlite3 tool's ".schema" shows it.
std::vector<std::string> StoredSchema(const std::string& path) {
  SqliteConnection connection;
  std::string error;
  std::vector<std::string> sql;
  // A file that cannot be opened gives an empty list, which the comparison with the two expected
  // statements then reports as a failure.
  if (!connection.Open(path, error)) return sql;
  // In rowid order the table comes before the index created on it, which is the order the expected
  // list uses.
  SqliteStatement statement(connection, "SELECT sql FROM sqlite_master ORDER BY rowid");
  while (statement.Step() == SQLITE_ROW) sql.emplace_back(statement.ColumnText(0));
  return sql;
}

// Sets both time fields to the same text. The fields not named here keep the defaults of
// AlarmRecord, which the insert test relies on.
AlarmRecord Record(const std::string& utc, const std::string& live, const std::string& alarmNode,
                   const std::string& text) {
  AlarmRecord record;
  record.utcTime = utc;
  record.localTime = utc;
  record.liveNode = live;
  record.alarmNode = alarmNode;
  record.alarmString = text;
  return record;
}

TEST(AlarmDatabaseTest, EveryOpenMakesSureOfTheExactSchema) {
  TempFolder folder;
  const std::vector<std::string> expected = {kCreateTable, kCreateIndex};
  {
    // The unnamed stream creates the file and closes it again at the semicolon, so nothing holds
    // it when the database opens it.
    std::ofstream(folder.File("empty.db"));  // a zero-length file is a database without the table
  }
  for (const char* name : {"new.db", "empty.db"}) {
    AlarmDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(folder.File(name), error)) << name << ": " << error;
    EXPECT_TRUE(db.Insert(Record("20240101000000000", "a", "b", "c"), error)) << error;
    // Closed before StoredSchema opens the same file through a connection of its own.
    db.Close();
    EXPECT_EQ(StoredSchema(folder.File(name)), expected) << name;
  }
  // A second open keeps what the file holds.
  AlarmDatabase db;
  std::string error;
  ASSERT_TRUE(db.Open(folder.File("new.db"), error));
  std::vector<AlarmRow> rows;
  ASSERT_EQ(db.Select(AlarmSearch{}, 10, rows, error), SearchStatus::kOk);
  // The one row is the one inserted in the loop above, so reopening neither emptied the table nor
  // added to it.
  EXPECT_EQ(rows.size(), 1U);

  std::ofstream(folder.File("text.db")) << "this is not a database file, and it is long enough to show it\n";
  AlarmDatabase broken;
  EXPECT_FALSE(broken.Open(folder.File("text.db"), error));
  EXPECT_FALSE(broken.IsOpen());
  // The parent folder does not exist, and SQLite creates files but not folders.
  EXPECT_FALSE(broken.Open(folder.File("missing-folder/x.db"), error));
}

TEST(AlarmDatabaseTest, InsertStoresEveryValueAsTextWithDefaults) {
  TempFolder folder;
  AlarmDatabase db;
  std::string error;
  ASSERT_TRUE(db.Open(folder.File("a.db"), error));
  AlarmRecord record = Record("20240320101010123", "[0]/unit[0]/ch[0]", "[0]/unit[0]/alarm[0]", "扉センサー");
  record.positionName = "Gate";
  // A number on the way in, compared as the text "250" on the way out. Pan is never set and comes
  // back as "-1".
  record.zoom = 250;
  ASSERT_TRUE(db.Insert(record, error)) << error;
  std::vector<AlarmRow> rows;
  ASSERT_EQ(db.Select(AlarmSearch{}, 10, rows, error), SearchStatus::kOk);
  ASSERT_EQ(rows.size(), 1U);
  // The column name is spelled this way in the table; clients see "PositionName", as the result
  // document test below checks.
  EXPECT_EQ(rows[0].at("PoitionName"), "Gate");
  EXPECT_EQ(rows[0].at("Pan"), "-1");
  EXPECT_EQ(rows[0].at("Zoom"), "250");
  EXPECT_EQ(rows[0].at("AlarmString"), "扉センサー");
  EXPECT_EQ(rows[0].at("id"), "1");
  db.Close();
  // Select hands out strings whatever the storage class, so a plain connection asks SQLite itself
  // with typeof. CameraName was never set and must still be stored as text, not NULL.
  SqliteConnection raw;
  ASSERT_TRUE(raw.Open(folder.File("a.db"), error));
  SqliteStatement types(raw, "SELECT typeof(Pan), typeof(Zoom), typeof(CameraName) FROM alarm");
  ASSERT_EQ(types.Step(), SQLITE_ROW);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(types.ColumnText(i), "text") << i;
}

// Six rows, one a day at noon, shared by the search, row cap and deletion tests. Each test gets a
// fresh fixture, so a deletion in one does not reach another.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no search runs on a
    // database that did not open.
    ASSERT_TRUE(db_.Open(folder_.File("s.db"), error));
    // UTCTime 2024-01-0N; node and text vary; "o'clock" holds a quote.
    const char* live[] = {"cam1", "cam2", "o'clock", "cam1", "cam2", "cam1"};
    const char* text[] = {"door", "window", "door", "motion", "door", "窓"};
    // Row i falls on day i + 1, and its alarm node alternates: days 1, 3 and 5 have "alarm0", days
    // 2, 4 and 6 "alarm1".
    for (int i = 0; i < 6; ++i) {
      const std::string utc = "2024010" + std::to_string(i + 1) + "120000000";
      ASSERT_TRUE(db_.Insert(Record(utc, live[i], "alarm" + std::to_string(i % 2), text[i]), error));
    }
  }
  // The days (1..6) of the rows a search returns, in order.
  std::vector<int> Days(const AlarmSearch& search) {
    std::vector<AlarmRow> rows;
    std::string error;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and compile only
    // in void functions.
    EXPECT_EQ(db_.Select(search, 1000, rows, error), SearchStatus::kOk) << error;
    std::vector<int> days;
    // Index 7 is the last digit of the day: "20240105120000000" gives 5. This holds only while the
    // test days stay below 10.
    for (const AlarmRow& row : rows) days.push_back(row.at("UTCTime")[7] - '0');
    return days;
  }

  // Declared before db_, so the database is destroyed first and the folder after it.
  TempFolder folder_;
  AlarmDatabase db_;
};

TEST_F(SearchTest, ParametersSelectAndOrderRows) {
  const std::string day2 = "20240102120000000";
  const std::string day5 = "20240105120000000";
  struct Case {
    const char* what;
    AlarmSearch search;
    std::vector<int> days;
  };
  // The limit picks the rows before sortDirection orders them: up to day 5 with a limit of 2, days
  // 5 and 4 are picked, and "Ascending" only turns them into 4, 5. In the last case cam2 leaves
  // days 2 and 5, and "alarm0" with "door" leaves day 5.
  const Case cases[] = {
      {"everything, ascending", {}, {1, 2, 3, 4, 5, 6}},
      {"descending", {.sortDirection = "Descending"}, {6, 5, 4, 3, 2, 1}},
      {"unknown direction keeps the inner order", {.sortDirection = "descending"}, {1, 2, 3, 4, 5, 6}},
      {"both bounds inclusive", {.startTime = day2, .endTime = day5}, {2, 3, 4, 5}},
      {"only the end: latest first", {.endTime = day5, .responseLimit = 2}, {5, 4}},
      {"only the end, ascending", {.endTime = day5, .sortDirection = "Ascending", .responseLimit = 2}, {4, 5}},
      {"from the end", {.startTime = day2, .endTime = day5, .searchOrigin = "FromEndTime", .responseLimit = 2}, {5, 4}},
      {"from the start", {.startTime = day2, .endTime = day5, .responseLimit = 2}, {2, 3}},
      {"negative limit: none", {.responseLimit = -5}, {1, 2, 3, 4, 5, 6}},
      {"huge limit", {.responseLimit = 2147483647}, {1, 2, 3, 4, 5, 6}},
      {"start after end", {.startTime = day5, .endTime = day2}, {}},
      {"live node", {.liveNode = "cam1"}, {1, 4, 6}},
      {"quote compared literally", {.liveNode = "o'clock"}, {3}},
      {"quote as injection", {.liveNode = "x' OR '1'='1"}, {}},
      {"alarm node", {.alarmNode = "alarm1"}, {2, 4, 6}},
      {"alarm string", {.alarmString = "door"}, {1, 3, 5}},
      {"Japanese alarm string", {.alarmString = "窓"}, {6}},
      {"all filters", {.startTime = day2, .liveNode = "cam2", .alarmNode = "alarm0", .alarmString = "door"}, {5}},
  };
  // EXPECT lets the remaining cases run after a failure, and the text names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(Days(c.search), c.days) << c.what;
}

TEST_F(SearchTest, RowCapRefusesLargerResults) {
  std::vector<AlarmRow> rows;
  std::string error;
  EXPECT_EQ(db_.Select(AlarmSearch{}, 6, rows, error), SearchStatus::kOk);
  EXPECT_EQ(db_.Select(AlarmSearch{}, 5, rows, error), SearchStatus::kTooManyRows);
  // The same cap of 5 that refused six rows accepts this search, because its own limit brings the
  // result down to five.
  EXPECT_EQ(db_.Select(AlarmSearch{.responseLimit = 5}, 5, rows, error), SearchStatus::kOk);
}

TEST_F(SearchTest, DeletionKeepsRowsAfterTheCutOff) {
  std::string error;
  // One millisecond past the cut-off used below, so it shows on which side of the boundary the
  // deletion stops.
  ASSERT_TRUE(db_.Insert(Record("20240102000000001", "x", "y", "z"), error));
  ASSERT_TRUE(db_.DeleteUpTo("20240102000000000", error));  // day 1 goes, the row one ms later stays
  EXPECT_EQ(Days(AlarmSearch{.liveNode = "x"}), std::vector<int>{2});
  EXPECT_EQ(Days(AlarmSearch{}).front(), 2);
  EXPECT_TRUE(db_.Compact(error)) << error;
  // Six rows plus the one inserted, less day 1, makes six; compacting must not lose any.
  EXPECT_EQ(Days(AlarmSearch{}).size(), 6U);
}

TEST(MaintenanceDateTest, CutOffOleDatesAndDueTimes) {
  // Whole days are counted back and the time of day is dropped: 20 March less 14 days is 6 March
  // at midnight, though the clock says 03:00.
  EXPECT_EQ(CutOffText({2024, 3, 20, 3, 0, 0}, 14), "20240306000000000");
  EXPECT_EQ(CutOffText({2024, 1, 3, 3, 0, 0}, 14), "20231220000000000") << "over the new year";
  EXPECT_EQ(CutOffText({2024, 3, 1, 3, 0, 0}, 1), "20240229000000000") << "leap day";
  // A default LocalDateTime is the OLE zero day, 30 December 1899, and 14 days before it is 16
  // December.
  EXPECT_EQ(CutOffText(LocalDateTime{}, 14), "18991216000000000") << "never maintained: nothing qualifies";

  EXPECT_EQ(ToOleDate(LocalDateTime{}), 0.0);
  // 45371 days after 30 December 1899 is 20 March 2024, and .125 of a day is 3 hours.
  EXPECT_EQ(ToOleDate({2024, 3, 20, 3, 0, 0}), 45371.125);
  const LocalDateTime back = FromOleDate(45371.125);
  EXPECT_TRUE(back.SameDay({2024, 3, 20}));
  EXPECT_EQ(back.hour, 3);
  const auto bytes = OleDateBytes(45371.125);
  EXPECT_EQ(OleDateFromBytes(bytes.data(), bytes.size()), 45371.125);
  // A double takes 8 bytes; a shorter value reads as 0.0, the zero day.
  EXPECT_EQ(OleDateFromBytes(bytes.data(), 7), 0.0);
  // A number far beyond the calendar falls back to the zero day as well.
  EXPECT_TRUE(FromOleDate(1e300).SameDay(LocalDateTime{}));

  const LocalDateTime yesterday{2024, 3, 19, 3, 0, 0};
  // The due time is 03:00. One second before it nothing is due, one second after it is, and a run
  // already made that day rules out a second.
  EXPECT_FALSE(MaintenanceDue({2024, 3, 20, 2, 59, 59}, yesterday, 3, 0));
  EXPECT_TRUE(MaintenanceDue({2024, 3, 20, 3, 0, 1}, yesterday, 3, 0));
  EXPECT_TRUE(MaintenanceDue({2024, 3, 20, 10, 0, 0}, LocalDateTime{}, 3, 0));
  EXPECT_FALSE(MaintenanceDue({2024, 3, 20, 10, 0, 0}, {2024, 3, 20, 3, 0, 0}, 3, 0)) << "once a day";
}

TEST(ResultDocumentTest, RowsBecomeNumberedNodesWithColumnsInNameOrder) {
  test::EnsureValuesSetup();
  AlarmRow row = {{"AlarmNode", "n"}, {"PoitionName", "Gate"}, {"id", "7"}, {"UTCTime", "t"}};
  UtilValues doc = MakeResultDocument("q1", {row, row});
  EXPECT_STREQ(doc.GetStringPtr(PathText("/param/QueryID")), "q1");
  EXPECT_EQ(doc.GetLong(PathText("/param/NumOfResult")), 2);
  EXPECT_EQ(doc.GetLong(PathText("/param/row[1]")), 1);
  EXPECT_STREQ(doc.GetStringPtr(PathText("/param/row[1]/PositionName")), "Gate");
  const int32_t first = doc.GetId(PathText("/param/row[0]"));
  std::vector<std::string> names;
  // Walks the siblings from the first child; a negative id ends the list.
  for (int32_t id = doc.GetChildId(first, 0); id >= 0; id = doc.GetNextChildId(id)) {
    names.push_back(doc.GetNodeName(id).Str());
  }
  // Byte order puts capital letters before small ones, which is why "id" comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"AlarmNode", "PositionName", "UTCTime", "id"}));
  UtilValues empty = MakeResultDocument("", {});
  // Even with an empty query id and no rows, /param keeps two children.
  EXPECT_EQ(empty.GetSizeOfChildlen(empty.GetId(PathText("/param"))), 2);
}

}  // namespace
}  // namespace tuvo::database
