// tuvo.database.sorn told to stop while its queue is full: thread A leaves
// the queue after the request in hand. The pause between two requests is on
// the clock, which stands still here, so a stop that waited for the queue
// to be worked off would never end; with real time it took 50 ms and an
// insert per waiting request, far past the service manager's stop wait.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "framework/base/system/util_system_info.h"
#include "framework/testing/service_app_fixture.h"
#include "platform/clock/clock.h"
#include "services/database/service/database_service.h"
#include "services/database/service/tests/capturing_session.h"
#include "services/database/store/sqlite_handle.h"

namespace tuvo::database {
namespace {

TuvoMessage InsertOf(int32_t session, int32_t n) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values(0, 0, kMakeShared);
  const std::string number = std::to_string(session);
  const std::string node = "stop" + std::to_string(n);
  for (const auto& [path, value] : {std::pair<const char*, const char*>{"/header/session", number.c_str()},
                                    {"/command", "EXECUTE"},
                                    {"/param/command", "insert"},
                                    {"/param/LiveNode", node.c_str()},
                                    {"/param/AlarmNode", "in1"},
                                    {"/param/UTCTime", "20240101000000000"}}) {
    values.PutValue(PathText(path), UtilTypedValue(value, 0, kMakeOwning));
  }
  message.SetValues(values);
  return message;
}

int64_t Rows(const std::string& path) {
  SqliteConnection connection;
  std::string error;
  if (!connection.Open(path, error)) return -1;
  SqliteStatement statement(connection, "SELECT count(*) FROM alarm");
  return statement.Step() == SQLITE_ROW ? std::stoll(std::string(statement.ColumnText(0))) : -1;
}

class DatabaseStopTest : public test::ServiceAppTest {};

TEST_F(DatabaseStopTest, AStopWithAFullQueueLeavesItAfterTheRequestInHand) {
  ClockOverride restore;
  Clock::SetManual(true);
  WriteCommon(DatabaseService::kServiceName, test::FreeLoopbackPort());
  WriteServiceConfig(DatabaseService::kServiceName, "");
  const std::string path = UtilSystemInfo(0).GetDataPath().Str() + "db/Sorn_alarm.db";
  std::filesystem::remove(path);
  auto root = std::make_unique<DatabaseService>();
  ASSERT_TRUE(root->Start(0));
  constexpr int32_t kQueued = 20;
  CapturingSession session;
  {
    TuvoServiceObject object = TuvoServiceObjectManager(0).GetServiceObject(0);
    ASSERT_TRUE(object.AddSession(7, session, BaseString("control.database")));
    for (int32_t n = 0; n < kQueued; ++n) {
      TuvoMessage insert = InsertOf(7, n);
      ASSERT_EQ(object.Recv(insert, 0), kMessageNoReply);
    }
    // Thread A has done one request (the day's maintenance, queued at the
    // start when its time has passed, or the first insert) and pauses on
    // the stopped clock.
    ASSERT_TRUE(test::WaitUntil([&] { return AnyRecordHas("dbMaintnance End") || session.Count() >= 1; }));
    object.DeleteSession(7);
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    root->Stop();
    root.reset();
    stopped = true;
  });
  const bool ended = test::WaitUntil([&] { return stopped.load(); });
  if (!ended) Clock::Reset();  // the old pace then works the queue off, and the thread ends
  stopper.join();
  EXPECT_TRUE(ended) << "the stop waited for the whole queue";
  const int64_t rows = Rows(path);
  EXPECT_GE(rows, 0);
  EXPECT_LT(rows, kQueued) << "the queue was worked off before the stop";
  EXPECT_TRUE(AnyRecordHas("requests not processed at stop"));
}

}  // namespace
}  // namespace tuvo::database
