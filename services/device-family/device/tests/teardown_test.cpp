// Teardown with 64 units: every thread is told to quit first and all are
// waited for against one deadline, also when the devices went away. The
// deadline here only catches hangs: what counts is that no session is left
// behind, not how long the machine took.
#include "framework/testing/framework_fixture.h"
#include "framework/testing/thread_count.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

TEST_F(DeviceKdsimTest, SixtyFourUnitsEndWithinTheDeadlineAfterTheDevicesStopped) {
  const std::set<int> before = ThreadIds();
  StartUnits(std::vector<std::string>(64, "model=KD-109 user=admin pass=pw"));
  for (int unit = 0; unit < 64; ++unit) {
    ASSERT_EQ(wnd_->StartHttpCtrl(unit, unit, "tuvo.com.kd-109"), unit);
    ASSERT_EQ(wnd_->StartSerialCtrl(unit, unit, 0, 1, "tuvo.com.kd-109"), 0);
    ASSERT_EQ(wnd_->StartSerialCtrl(unit, unit, 1, 0, "tuvo.com.kd-109"), 1);
  }
  wnd_->SetSearchHttpPort(sim_->Unit(0).http);
  ASSERT_EQ(wnd_->StartSearchCtrl(), 0);
  EXPECT_EQ(wnd_->CountSessions(), 64 * 3 + 1);
  // Half the units are busy with a request when the devices go away.
  for (int unit = 0; unit < 32; ++unit) Request(unit, "param?system.model", 1);
  for (int unit = 32; unit < 64; ++unit) ASSERT_EQ(wnd_->SendHttpRequest(unit, "param?system.model", 1, ""), 0);
  for (int unit = 0; unit < 16; ++unit) ASSERT_EQ(wnd_->ReserveSerial(unit, 0), 0);
  sim_->Stop();
  CapturedLog log;
  wnd_->SetTeardownMs(kHangMs);
  wnd_.reset();
  for (const CapturedRecord& r : log.File().Records()) {
    EXPECT_EQ((r.firstText + r.secondText).find("did not end in time"), std::string::npos)
        << "a session was left running";
  }
  // Joined threads may stay listed a moment longer; one left running stays.
  EXPECT_TRUE(WaitUntil([&] { return NewThreads(before).empty(); })) << "no session thread is left";
}

}  // namespace
}  // namespace tuvo::test
