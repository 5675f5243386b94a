// The daily maintenance of tuvo.database.sorn in-process on a stopped clock:
// a client's "maintenance" before any run deletes nothing; at the configured
// 03:00 the rows up to the cut-off go, the file is compacted and the day is
// recorded in the settings store.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/base/system/util_system_info.h"
#include "framework/testing/service_app_fixture.h"
#include "platform/registry/registry.h"
#include "services/database/service/tests/capturing_session.h"
#include "services/database/service/database_service.h"

namespace tuvo::database {
namespace {

int64_t StandardInstant(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
  BaseTime time(0, 0, kMakeOwning);
  EXPECT_EQ(time.SetTime(y, mo, d, h, mi, s, 0, kTimeLocalStandard), 0);
  return time.GetTime() * 1000;
}

std::vector<std::string> LocalTimes(const std::string& path) {
  SqliteConnection connection;
  std::string error;
  std::vector<std::string> times;
  if (!connection.Open(path, error)) return times;
  SqliteStatement statement(connection, "SELECT LocalTime FROM alarm ORDER BY LocalTime");
  while (statement.Step() == SQLITE_ROW) times.emplace_back(statement.ColumnText(0));
  return times;
}

class DatabaseMaintenanceTest : public test::ServiceAppTest {};

TEST_F(DatabaseMaintenanceTest, RunsAtTheConfiguredTimeUpToTheCutOff) {
  ClockOverride restore;
  Clock::SetManual(true);
  Clock::SetWallMs(StandardInstant(2024, 3, 20, 2, 59, 0));
  platform::DeleteValue(ProgramSettingsKey(), TuvoServiceObjectDatabase::kLastMaintenanceValue);
  WriteCommon(DatabaseService::kServiceName, test::FreeLoopbackPort());
  WriteServiceConfig(DatabaseService::kServiceName,
                     "\t<savePeriod type=\"long\" value=\"14\"/>\r\n\t<maintenanceHour type=\"long\" value=\"3\"/>\r\n"
                     "\t<maintenanceMinute type=\"long\" value=\"0\"/>\r\n");
  const std::string path = UtilSystemInfo(0).GetDataPath().Str() + "db/Sorn_alarm.db";
  std::filesystem::remove(path);
  {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    AlarmDatabase db;
    std::string error;
    ASSERT_TRUE(db.Open(path, error)) << error;
    for (const char* local : {"20240305120000000", "20240306000000000", "20240306000000001", "20240320010000000"}) {
      AlarmRecord record;
      record.localTime = local;
      record.utcTime = local;
      ASSERT_TRUE(db.Insert(record, error));
    }
  }
  DatabaseService root;
  ASSERT_TRUE(root.Start(0));
  TuvoServiceObject object = TuvoServiceObjectManager(0).GetServiceObject(0);
  CapturingSession session;
  ASSERT_TRUE(object.AddSession(7, session, BaseString("control.database")));

  // Never maintained: a client's run has nothing before its cut-off.
  TuvoMessage request(0, 0, kMakeShared);
  UtilValues values(0, 0, kMakeShared);
  values.PutValue(PathText("/header/session"), UtilTypedValue("7", 0, kMakeOwning));
  values.PutValue(PathText("/command"), UtilTypedValue("EXECUTE", 0, kMakeOwning));
  values.PutValue(PathText("/param/command"), UtilTypedValue("maintenance", 0, kMakeOwning));
  request.SetValues(values);
  EXPECT_EQ(object.Recv(request, 0), kMessageNoReply);
  ASSERT_TRUE(test::WaitUntil([&] { return session.Count() == 1; }));
  EXPECT_EQ(LocalTimes(path).size(), 4U);

  // 03:00 passes in one step: the minute check's wait ends at once and it
  // records the day while the clock stands still (how late a busy machine
  // wakes the thread does not matter).
  Clock::Advance(StandardInstant(2024, 3, 20, 3, 0, 1) - Clock::WallMs());
  const double planned = ToOleDate({2024, 3, 20, 3, 0, 0});
  ASSERT_TRUE(test::WaitUntil([&] {
    std::vector<uint8_t> saved;
    return platform::GetBinary(ProgramSettingsKey(), TuvoServiceObjectDatabase::kLastMaintenanceValue, saved).ok() &&
           OleDateFromBytes(saved.data(), saved.size()) == planned;
  }));
  // The run it queues is taken at a later period (every 10 s) of the
  // processing thread: the clock moves on, as far as that takes. The
  // cut-off follows the recorded day, not the moment of the run.
  ASSERT_TRUE(test::WaitUntil([&] {
    Clock::Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return LocalTimes(path).size() == 2;
  }));
  EXPECT_EQ(LocalTimes(path), (std::vector<std::string>{"20240306000000001", "20240320010000000"}));
  ASSERT_TRUE(test::WaitUntil([&] { return AnyRecordHas("dbMaintnance End"); }));
  EXPECT_EQ(session.Count(), 1U) << "the service's own run is answered to nobody";
  object.DeleteSession(7);
  Clock::Reset();
  root.Stop();
}

}  // namespace
}  // namespace tuvo::database
