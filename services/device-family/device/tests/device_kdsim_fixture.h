#pragma once
// A dispatcher whose units are the units of a kdsim started for the test.
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/testing/wait_until.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::test {

class DeviceKdsimTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDeviceSetup(); }

  // Starts kdsim with these unit lines and fills the dispatcher's table
  // with them (unit id = line number, slot = line number).
  void StartUnits(const std::vector<std::string>& lines, const std::vector<std::string>& kdsimArgs = {}) {
    sim_ = std::make_unique<Kdsim>(lines, kdsimArgs);
    ASSERT_TRUE(sim_->Ready()) << "kdsim did not start";
    wnd_ = std::make_unique<ComBrevClientWndWin>(context_);
    for (int id = 0; id < static_cast<int>(lines.size()); ++id) {
      const auto& u = sim_->Unit(id);
      wnd_->SetUnitInfo(id, id, "127.0.0.1", u.http, u.alarm, u.jpeg, u.http, u.audioin, u.com1, u.com2, u.user,
                        u.pass);
    }
  }

  // Waits (only against hangs) until `done` holds.
  template <class Pred>
  static bool WaitUntil(Pred done) {
    return ::tuvo::test::WaitUntil(done);
  }

  // Sends an HTTP request and waits until the session has handled it (the
  // unit id is its slot).
  void Request(int unit, const std::string& path, int code, const std::string& text = "") {
    ASSERT_EQ(wnd_->SendHttpRequest(unit, path, code, text), 0) << path;
    ASSERT_TRUE(WaitUntil([&] { return wnd_->GetUnit(unit)->GetRequestCode() == 0; })) << path;
  }

  // A request whose answer the test does not read: waits for that answer
  // too (the unit is free a moment before it goes out), then passes it by.
  void RequestAndSkipAnswer(int unit, const std::string& path, int code) {
    const std::size_t before = ctx_.Count();
    Request(unit, path, code);
    ASSERT_TRUE(ctx_.WaitFor(before + 1)) << path << ": no answer";
    ctx_.Skip();
  }

  // The traffic lines of one unit's HTTP requests.
  std::vector<std::string> HttpLines(int unit) {
    std::vector<std::string> out;
    const std::string prefix = "http " + std::to_string(unit) + " ";
    for (const auto& l : sim_->Traffic())
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }

  RecordingContext ctx_;
  DeviceServiceContext* context_ = &ctx_;  // what the dispatcher is made with; a fixture may swap it
  std::unique_ptr<Kdsim> sim_;
  std::unique_ptr<ComBrevClientWndWin> wnd_;  // ended before kdsim (declared after it)
};

}  // namespace tuvo::test
