// control.event of the KD-103 build: the channel's trigger and least
// interval reach its unit (channels 0-2 only), and while the alarm port is
// not open the first object of the process warns every
// "errorNotifyInterval" minutes (on the clock seam), until the port opens.
#include "services/com-kd103/com_brev_service_object_alarm_ctrl.h"

#include <gtest/gtest.h>

#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/device-family/control/tests/control_test_support.h"
#include "services/device-family/core/com_brev_device_window.h"

namespace tuvo::kd103 {
namespace {

class Kd103AlarmCtrlTest : public test::ControlObjectTest {
 protected:
  void SetUp() override {
    ControlObjectTest::SetUp();
    // After the process's setups, which would take the writers' slots back.
    log_ = std::make_unique<test::CapturedLog>();
    auto table = std::make_unique<ComBrevClientWndWin>(&context_);
    table->SetUnitInfo(0, 4, "127.0.0.41", 1, 1, "admin", "x", "tuvo.com.kd-103");
    table->SetAlarmReceivePort(27441);  // never opened here
    table_ = table.get();
    (void)ComBrevDeviceWindow::Install(std::move(table));
  }
  void TearDown() override {
    objects_.clear();
    (void)ComBrevDeviceWindow::Remove();
  }
  ComBrevServiceObjectAlarmCtrl& Make(int32_t channel, int32_t minInterval) {
    UtilValues& c = Config("tuvo.com.kd-103");
    const std::string entry = "/unitList/unit[0]/alarmChList/ch[" + std::to_string(objects_.size()) + "]";
    c.PutValue("/unitList/unit[0]/id", test::Long(4));
    c.PutValue((entry + "/id").c_str(), test::Long(channel));
    c.PutValue((entry + "/trigger").c_str(), test::Text("motion"));
    c.PutValue((entry + "/minInterval").c_str(), test::Long(minInterval));
    objects_.push_back(test::Made<ComBrevServiceObjectAlarmCtrl>(c.GetId(entry.c_str()), Env()));
    auto& object = *objects_.back();
    object.SetValue(BaseString("serviceName"), test::Text("tuvo.com.kd-103"));
    object.SetValue(BaseString("node"),
                    test::Text("tuvo.com.kd-103[0]/unit[4]/ch[" + std::to_string(channel) + "]"));
    EXPECT_TRUE(object.Start());
    return object;
  }
  int Count(int32_t level, const std::string& text) {
    int n = 0;
    for (const auto& r : log_->File().Records()) {
      n += r.level == level && (r.firstText + " " + r.secondText).find(text) != std::string::npos;
    }
    return n;
  }

  std::unique_ptr<test::CapturedLog> log_;
  test::RecordingContext context_;
  ComBrevClientWndWin* table_ = nullptr;
  std::vector<std::unique_ptr<ComBrevServiceObjectAlarmCtrl>> objects_;
};

TEST_F(Kd103AlarmCtrlTest, TriggersReachTheUnitForChannelsZeroToTwo) {
  Make(0, 200);
  Make(2, 700);
  Make(3, 900);  // no such alarm input
  std::array<int32_t, 3> intervals{};
  ASSERT_TRUE(table_->GetAlarmIntervals(0, intervals));
  EXPECT_EQ(intervals, (std::array<int32_t, 3>{200, 0, 700}));
  EXPECT_EQ(Count(kLogError, "alarm channel out of range"), 1);
}

TEST_F(Kd103AlarmCtrlTest, AnUnopenedAlarmPortIsReportedEveryInterval) {
  auto& watcher = Make(0, 0);
  watcher.ThreadCall(0);
  EXPECT_EQ(Count(kLogWarn, "alarmPortOpenError"), 0);  // the first notice after one interval
  Clock::Advance(60001);
  watcher.ThreadCall(0);
  watcher.ThreadCall(0);
  EXPECT_EQ(Count(kLogWarn, "alarmPortOpenError"), 1);
  // The event form: the text key first (the operator's list looks it up),
  // the record's name second, the port as its number.
  for (const auto& r : log_->File().Records()) {
    if (r.level != kLogWarn || r.secondText.find("AlarmPortOpenError") == std::string::npos) continue;
    EXPECT_EQ(r.firstText, "/string/service/com/alarmPortOpenError");
    EXPECT_EQ(r.secondText, "AlarmPortOpenError\t27441");
  }
  Clock::Advance(60001);
  watcher.ThreadCall(0);
  EXPECT_EQ(Count(kLogWarn, "alarmPortOpenError"), 2);
  // Once open, the port needs no more watching.
  table_->SetAlarmPortOpened(true);
  Clock::Advance(60001);
  watcher.ThreadCall(0);
  EXPECT_EQ(Count(kLogWarn, "alarmPortOpenError"), 2);
}

}  // namespace
}  // namespace tuvo::kd103
