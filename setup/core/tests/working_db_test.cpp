// The working database: schema and default row, the row operations that
// carry renames, the counts, the day maps, the address check, the result
// slots and the log lines (passwords masked, quotes doubled).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "setup/core/log_file.h"
#include "setup/core/maral_sdb.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace {
namespace fs = std::filesystem;

// Each test gets a fresh fixture object, and with it a database of its own. The log folder "dblog"
// is the same for every test of the fixture, so a search in the log can also meet lines of earlier
// tests.
class WorkingDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tuvo::test::TestRoot() / ("db-" + std::to_string(++counter_));
    fs::create_directories(folder_);
    // The text is set before Init, so it is in the table whenever the database looks it up;
    // DayMapsGoBothWays expects it at index 8.
    texts_.Set("RES_DAY_MON-FRI", "月～金");
    ASSERT_EQ(db_.Init(&log_, &texts_, folder_), 0);
  }
  // Reads the whole file of the current day. Call it only after the statement whose lines are
  // wanted, and after something has made the log write them.
  std::string LogText() {
    std::ifstream in(log_.DayFile(Clock::WallMs()));
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Static because the fixture object is new for each test: the count has to outlive it to give
  // "db-1", "db-2" and so on.
  static inline int counter_ = 0;
  fs::path folder_;
  CLogFile log_{tuvo::test::TestRoot() / "dblog", tuvo::test::TestRoot(), "none", nullptr};
  TextTable texts_;
  // Declared after the log and the texts it holds pointers to. Members are destroyed in reverse
  // order, so both still exist while the database is being closed.
  CMaralSDB db_;
};

TEST_F(WorkingDbTest, FreshDatabaseHoldsTheDefaultSystemRowInAPrivateFile) {
  ASSERT_EQ(db_.Query("SELECT * FROM SYSTEM_TB", 0), 0);
  ASSERT_EQ(db_.GetRowCount(0), 1);
  EXPECT_EQ(db_.GetValue(0, "no", 0), "0");
  EXPECT_EQ(db_.GetValue(0, "version", 0), "1");
  EXPECT_EQ(db_.GetValue(0, "dbMaintenance", 0), "00:00:00");
  for (const char* column : {"maralNo", "atSeqTime", "recKeep", "dbKeep", "logKeep", "beepErrorPeriod"}) {
    EXPECT_EQ(db_.GetValue(0, column, 0), "0") << column;
  }
  struct stat info {};
  ASSERT_EQ(::stat(db_.FileName().c_str(), &info), 0);
  // The mask keeps the permission bits only; 0600 is read and write for the owner and nothing for
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const char* table : {"SUBNET_TB", "UNIT_TB", "CAMERA_TB", "POSITION_TB", "ALARM_TB", "ALARM_EVENT_TB",
                            "SCHEDULE_TB", "USER_TB"}) {
    // A result of 0 is enough to show that the table exists, because SQLite refuses to prepare a
    // SELECT on an unknown table. The number of rows does not matter here.
    EXPECT_EQ(db_.Query(std::string("SELECT * FROM ") + table, 0), 0) << table;
  }
}

TEST_F(WorkingDbTest, FileAndJournalGoWithTheObject) {
  std::string file;
  {
    CMaralSDB other;
    // Init accepts null for both the log and the texts, so a database can run without either.
    ASSERT_EQ(other.Init(nullptr, nullptr, folder_), 0);
    file = other.FileName();
    EXPECT_TRUE(fs::exists(file));
  }
  // The inner scope has ended, so the destructor has run. "-journal" is the suffix SQLite gives
  // its rollback journal.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file + "-journal"));
}

TEST_F(WorkingDbTest, ResultSlotsStayApartAndBadSlotsRunNothing) {
  db_.InsertUnit("KD-109", 1, "U1", "198.18.0.1", "", "admin", "pw", "");
  ASSERT_EQ(db_.Query("SELECT * FROM UNIT_TB", 1), 0);
  // The later query fills slot 0 while slot 1 keeps the unit row. Nested reads, such as a camera
  // list with the positions of each camera, depend on this.
  ASSERT_EQ(db_.Query("SELECT * FROM SYSTEM_TB", 0), 0);
  EXPECT_EQ(db_.Query("SELECT * FROM UNIT_TB", 5), -1);
  EXPECT_EQ(db_.Query("DELETE FROM UNIT_TB", -1), -1);
  EXPECT_EQ(db_.GetRowCount(1), 1);
  EXPECT_EQ(db_.GetValue(0, "unitName", 1), "U1");
  EXPECT_EQ(db_.GetRowCount(5), -1);
  // A row past the end and an unknown column both read as empty text, or as 0 through GetInt.
  // Callers can therefore read row 0 without asking for the row count first.
  EXPECT_EQ(db_.GetValue(3, "unitName", 1), "");
  EXPECT_EQ(db_.GetValue(0, "noSuchColumn", 1), "");
  EXPECT_EQ(db_.GetInt(0, "noSuchColumn", 1), 0);
  ASSERT_EQ(db_.Query("SELECT * FROM CAMERA_TB", 0), 0);
  EXPECT_EQ(db_.GetRowCount(0), 0);
  // MAX over an empty table still gives one row, holding NULL, which reads as "" and 0. The column
  // is addressed by the text of the expression, exactly as written in the query.
  ASSERT_EQ(db_.Query("SELECT MAX(assignNo) FROM CAMERA_TB", 0), 0);
  ASSERT_EQ(db_.GetRowCount(0), 1);
  EXPECT_EQ(db_.GetValue(0, "MAX(assignNo)", 0), "");
  EXPECT_EQ(db_.GetInt(0, "MAX(assignNo)", 0), 0);
  EXPECT_EQ(db_.Open(db_.FileName()), 2);
}

// The calls depend on their order: 999 answers a Commit with no transaction open and a Begin
// inside an open one, and the refused Begin leaves the first transaction intact, so the next
// Commit still gives 0.
TEST_F(WorkingDbTest, TransactionsRefuseNestingAndStrayCommits) {
  EXPECT_EQ(db_.Commit(), 999);
  EXPECT_EQ(db_.Begin(), 0);
  EXPECT_EQ(db_.Begin(), 999);
  EXPECT_EQ(db_.Commit(), 0);
  EXPECT_EQ(db_.Commit(), 999);
}

TEST_F(WorkingDbTest, UnitRenameCarriesIntoEveryTableAndKeepingTheNameRunsNoCascade) {
  db_.InsertUnit("KD-109", 1, "U1", "198.18.0.1", "", "admin", "pw", "");
  // These inserts name no columns, so they must supply a value for every column of the table in
  // schema order. A column added to the schema has to be added here too.
  db_.Query("INSERT INTO POSITION_TB VALUES (NULL, 'U1', 'C', 'P', 0, 0, 0, 0, 0)", 0);
  db_.Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, 'U1', 'A', 'U1', 'C', '', 0, 0, 0, 0, 0, '', '', 0)", 0);
  db_.Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '', '', 0, '', '', 'rec', 'U1', 'C', 0, 0)", 0);
  // Type and id pick the row; name, address and password are the new values. The old name "U1" is
  // not passed, so the method has to find it itself before it can rename the other tables.
  EXPECT_EQ(db_.UpdateUnit("KD-109", 1, "U2", "198.18.0.2", "admin", "pw2", "info"), 0);
  db_.Query("SELECT * FROM ALARM_EVENT_TB", 0);
  // An event names a unit twice, once for the alarm and once for the camera. Both columns held
  // "U1", so both must follow.
  EXPECT_EQ(db_.GetValue(0, "alarmUnitName", 0), "U2");
  EXPECT_EQ(db_.GetValue(0, "cameraUnitName", 0), "U2");
  db_.Query("SELECT * FROM POSITION_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "cameraUnitName", 0), "U2");
  db_.Query("SELECT * FROM SCHEDULE_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "schUnitName", 0), "U2");
  EXPECT_EQ(db_.CountUnitsByIp("198.18.0.2"), 1);

  // An unknown name is answered with 1, a deleted unit with 0. The delete also takes the rows of
  // the other tables that carry the unit's name.
  EXPECT_EQ(db_.DeleteUnit("nobody"), 1);
  EXPECT_EQ(db_.DeleteUnit("U2"), 0);
  for (const char* table : {"UNIT_TB", "POSITION_TB", "ALARM_EVENT_TB", "SCHEDULE_TB"}) {
    db_.Query(std::string("SELECT * FROM ") + table, 0);
    EXPECT_EQ(db_.GetRowCount(0), 0) << table;
  }
}

TEST_F(WorkingDbTest, CameraUpdateInsertsMissingCamerasAndBatchesKeepExchangedNames) {
  CMaralSDB::Camera a{.unitType = "KD-109", .unitId = 1, .liveCh = 1, .cameraName = "A", .cameraType = "KP-205"};
  CMaralSDB::Camera b = a;
  b.liveCh = 2;
  b.cameraName = "B";
  // The table is still empty, so both updates end as inserts. The rows get assignNo 1 and 2 and a
  // frame rate of 10, none of which the test sets.
  EXPECT_EQ(db_.UpdateCamera(a), 0);
  EXPECT_EQ(db_.UpdateCamera(b), 0);
  db_.Query("SELECT * FROM CAMERA_TB ORDER BY assignNo", 0);
  ASSERT_EQ(db_.GetRowCount(0), 2);
  EXPECT_EQ(db_.GetValue(0, "assignNo", 0), "1");
  EXPECT_EQ(db_.GetValue(1, "assignNo", 0), "2");
  EXPECT_EQ(db_.GetValue(0, "fps", 0), "10");

  // Puts the two positions back to a known start, "of-A" on camera A and "of-B" on camera B, so
  // that no scenario inherits the renames of the one before.
  const auto positions = [this] {
    db_.Query("DELETE FROM POSITION_TB", 0);
    db_.Query("INSERT INTO POSITION_TB VALUES (NULL, 'U', 'A', 'of-A', 1, 0, 0, 0, 0)", 0);
    db_.Query("INSERT INTO POSITION_TB VALUES (NULL, 'U', 'B', 'of-B', 2, 0, 0, 0, 0)", 0);
  };
  // Position names never change in this test, so they serve as tags that show which camera a row
  // belongs to after the renames.
  const auto nameOf = [this](const char* position) {
    db_.Query("SELECT * FROM POSITION_TB WHERE positionName=?", {position}, 0);
    return db_.GetValue(0, "cameraName", 0);
  };
  // Exchange the names inside a batch: every position follows its camera.
  positions();
  db_.BeginCameraRename();
  a.cameraName = "B";
  b.cameraName = "A";
  db_.UpdateCamera(a);
  db_.UpdateCamera(b);
  db_.EndCameraRename();
  EXPECT_EQ(nameOf("of-A"), "B");
  EXPECT_EQ(nameOf("of-B"), "A");
  // Without the batch the second rename catches the first one's rows too
  // (the cameras are named B and A now; they get A and B back).
  positions();
  a.cameraName = "A";
  b.cameraName = "B";
  // Channel 1 goes from B to A, which moves "of-B" to A beside "of-A". Channel 2 then goes from A
  // to B and takes both rows with it, so both end on B.
  db_.UpdateCamera(a);
  db_.UpdateCamera(b);
  EXPECT_EQ(nameOf("of-A"), "B");
  EXPECT_EQ(nameOf("of-B"), "B");

  // A camera of type "unknown" has no positions (under its new name).
  positions();
  a.cameraName = "A2";
  a.cameraType = "unknown";
  // Plain SQL changes CAMERA_TB alone and starts no cascade. It fixes the old name as "A", so the
  // update that follows is a rename from A to A2.
  db_.Query("UPDATE CAMERA_TB SET cameraName='A' WHERE liveCh=1", 0);
  db_.UpdateCamera(a);
  db_.Query("SELECT * FROM POSITION_TB WHERE cameraName='A2'", 0);
  EXPECT_EQ(db_.GetRowCount(0), 0);
  EXPECT_EQ(db_.CountCamerasByName("A2"), 1);
}

TEST_F(WorkingDbTest, AlarmRenameAndDeleteReachEventsAndStopSchedules) {
  EXPECT_EQ(db_.UpdateAlarm("KD-109", 1, 1, 0, 0, 5, "door"), 0);
  db_.Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, 'U', 'door', 'U', 'C', '', 0, 0, 0, 0, 0, '', '', 0)", 0);
  db_.Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '', '', 0, '', '', 'alarmStop', 'U', 'door', 0, 0)", 0);
  // The first four values (type, unit, channel, alarm type) are the same as before, so this
  // changes the existing alarm instead of adding one; sense, interval and name are new.
  db_.UpdateAlarm("KD-109", 1, 1, 0, 1, 7, "gate");
  EXPECT_EQ(db_.CountAlarmsByName("gate"), 1);
  db_.Query("SELECT * FROM SCHEDULE_TB WHERE schName='gate'", 0);
  EXPECT_EQ(db_.GetRowCount(0), 1);
  EXPECT_EQ(db_.DeleteAlarm("KD-109", 1, 1, 0), 0);
  db_.Query("SELECT * FROM ALARM_EVENT_TB", 0);
  EXPECT_EQ(db_.GetRowCount(0), 0);
  db_.Query("SELECT * FROM SCHEDULE_TB", 0);
  EXPECT_EQ(db_.GetRowCount(0), 0);
}

// A name with quotes is data, never SQL: stored and found unchanged, and
// the log shows it with its quotes doubled; passwords never reach the log.
TEST_F(WorkingDbTest, QuotesStayDataAndPasswordsStayOutOfTheLog) {
  // Pasted into a statement, this name would end the string and start a second statement. Bound as
  // a value, it comes back character for character.
  const std::string name = "O'Neil'); DROP TABLE UNIT_TB; --";
  EXPECT_EQ(db_.InsertUnit("KD-103", 1, name, "198.18.0.9", "", "admin", "s3cret'pw", ""), 0);
  EXPECT_EQ(db_.CountUnitsByName(name), 1);
  db_.Query("SELECT * FROM UNIT_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "unitName", 0), name);
  EXPECT_EQ(db_.GetValue(0, "password", 0), "s3cret'pw");
  db_.Query("this is not sql", 0);  // an error line brings the statements before it
  const std::string log = LogText();
  EXPECT_NE(log.find("'O''Neil''); DROP TABLE UNIT_TB; --'"), std::string::npos) << log;
  // Only the part before the quote is searched for, so the check holds whether or not the log
  // doubles the quote inside the password.
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  EXPECT_NE(log.find("###ERR!!### (SQL) this is not sql"), std::string::npos);
  // SQLite reports a syntax error with code 1, the number in this line.
  EXPECT_NE(log.find("###ERR!!### CMaralSDB::Query : 1 : "), std::string::npos);
  EXPECT_EQ(CMaralSDB::EscapeQuote("a'b''c"), "a''b''''c");
}

TEST_F(WorkingDbTest, MulticastCountsCompareNumbersAsNumbers) {
  CMaralSDB::Camera c{.unitType = "KD-110", .unitId = 1, .liveCh = 1, .cameraName = "M"};
  c.trMode = 2;
  c.mcIP = "239.255.0.1";
  c.mcPort = 50002;
  db_.InsertCamera(c);
  EXPECT_EQ(db_.CountCamerasByMulticastIp("239.255.0.1"), 1);
  EXPECT_EQ(db_.CountCamerasByMulticastPort(50002), 1);
  EXPECT_EQ(db_.CountCamerasByMulticastPort(50003), 0);
}

TEST_F(WorkingDbTest, DayMapsGoBothWays) {
  EXPECT_EQ(db_.GetDayIndex(CMaralSDB::kDayCodes, "mon-fri"), 8);
  EXPECT_EQ(db_.GetDayString(CMaralSDB::kDayCodes, 8), "mon-fri");
  EXPECT_EQ(db_.GetDayString(CMaralSDB::kDayTexts, 8), "月～金");
  EXPECT_EQ(db_.GetDayIndex(CMaralSDB::kDayTexts, "月～金"), 8);
  EXPECT_EQ(db_.GetDayIndex(CMaralSDB::kDayCodes, "weekend"), -1);
  EXPECT_EQ(db_.GetDayIndex(CMaralSDB::kDayCodes, "3"), -1);  // an index is not a code
  // Index 11 has no code and reads as empty text; the opposite direction answers an unknown text
  // with -1.
  EXPECT_EQ(db_.GetDayString(CMaralSDB::kDayCodes, 11), "");
}

// 0 accepts and 1 refuses. Empty text is accepted, so a caller that requires an address must test
// for that itself. Leading zeros ("00", "01"), parts above 255, and a trailing dot or blank are
// refused.
TEST(CheckIpAddress, DottedQuadsOnly) {
  const struct {
    const char* text;
    int result;
  } cases[] = {{"192.168.0.1", 0}, {"", 0},         {"255.255.255.255", 0}, {"192.168.00.1", 1},
               {"256.1.1.1", 1},   {"1.2.3", 1},    {"1.2.3.4.", 1},        {"1..2.3", 1},
               {"a.b.c.d", 1},     {"01.2.3.4", 1}, {"1.2.3.4.5", 1},       {"1.2.3.4 ", 1}};
  for (const auto& c : cases) EXPECT_EQ(CMaralSDB::CheckIpAddress(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace tuvo::setup
