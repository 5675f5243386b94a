/*
 * Drives a hosted control through dispatch ids and direct calls, with no service to talk to, so
 * the cases cover what is decided before a session exists. The fixture hosts a control for each of
 * its cases, and InitializeOCX is the step at which the arbitration priority is read. The text and
 * number helpers are static or free functions and are tested without the fixture.
 */
#include "controls/cameractrl/qel_camera_ctrl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "controls/common/tests/hosted_control_test.h"
#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "platform/desktop/event_sinks.h"

#include "framework/testing/framework_fixture.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

using desk::Args;
using desk::DispStatus;
using desk::DispValue;
using desk::HostedControl;
using desk::Rect;

class QelCameraCtrlTest : public HostedControlTest<CQelCameraCtrlCtrl> {
 protected:
  // Has to run before HostControl, which creates the control by its registered program id.
  static void SetUpTestSuite() { RegisterQelCameraCtrlControl(); }
  // A fatal failure inside a helper only leaves that helper; the wrapper makes SetUp stop too, so
  // no case runs with an unset control.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(HostControl(kQelCameraCtrlProgId, 409)); }
};

TEST_F(QelCameraCtrlTest, FrameMethodsByDispatchId) {
  DispValue result;
  auto none = Args();
  EXPECT_EQ(control->CloseOCX(), 0);  // not initialised: nothing to do
  // Id 4 answers before initialising. Ids 1 and 2 change the same state that IsInitialised
  // reports: true after 1, false after 2.
  ASSERT_EQ(host.Invoke(4, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string("QelCameraCtrl  Version 3.101")));
  ASSERT_EQ(host.Invoke(1, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_TRUE(control->IsInitialised());
  ASSERT_EQ(host.Invoke(5, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_EQ(host.Invoke(47, none, &result), DispStatus::kUnknownMember);
  ASSERT_EQ(host.Invoke(2, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_FALSE(control->IsInitialised());
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

// Puts the body inside the values element and replaces a file of the same name, so a later call
// changes the setting. Binary mode keeps the line ends as written.
void WriteConf(const std::string& name, const std::string& body) {
  const auto folder = tuvo::test::TestRoot() / "opt/tuvo/conf";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n" << body << "</values>\r\n";
}

TEST_F(QelCameraCtrlTest, ArbitrationOnlyWithAPriorityAboveZeroReadAtInitialize) {
  WriteConf("tuvo_config.xml", "\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n");
  // The reference is used across each close and new start, so the manager must outlive CloseOCX.
  CMCamCtrlMngWnd& manager = control->CameraManager();
  EXPECT_FALSE(manager.ArbitrationInUse());  // not read before InitializeOCX
  for (auto [priority, inUse] : {std::pair{3, true}, {0, false}, {-1, false}, {100, true}}) {
    WriteConf(ProgramBaseName() + "_config.xml",
              "\t<set><cameraControlPriority type=\"long\" value=\"" + std::to_string(priority) + "\"/></set>\r\n");
    ASSERT_EQ(control->InitializeOCX(), 0);
    EXPECT_EQ(manager.ArbitrationInUse(), inUse) << priority;
    EXPECT_EQ(control->CloseOCX(), 0);
  }
  // The last round ended with priority 100 and arbitration in use, so the false below also shows
  // that a new start does not keep the old value.
  std::filesystem::remove(tuvo::test::TestRoot() / "opt/tuvo/conf" / (ProgramBaseName() + "_config.xml"));
  ASSERT_EQ(control->InitializeOCX(), 0);
  EXPECT_FALSE(manager.ArbitrationInUse());  // no file: the defaults
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

TEST(CameraCtrlTextsTest, TargetsSpeedsSpansAndTimes) {
  // The number in brackets carries over to the registry's name. Missing, empty or reversed
  // brackets give 0, and the node itself is appended unchanged.
  for (auto [node, target] : {std::pair{"tuvo.com.kd-113[2]/unit[3]/ch[0]", "tuvo.camera.maral[2]/tuvo.com.kd-113[2]/unit[3]/ch[0]"},
                              {"plain", "tuvo.camera.maral[0]/plain"}, {"a[]b", "tuvo.camera.maral[0]/a[]b"},
                              {"x]y[1", "tuvo.camera.maral[0]/x]y[1"}}) {
    EXPECT_EQ(CMCamCtrlMngWnd::ExclusionTarget(node), target) << node;
  }
  // Speeds 0 to 10 pass through; values outside, such as 11 or -1, become the middle speed 5.
  for (auto [given, sent] : {std::pair{11, 5}, {-1, 5}, {0, 0}, {10, 10}, {3, 3}, {INT32_MIN, 5}}) {
    EXPECT_EQ(CMCamCtrlMngWnd::SpeedOf(given), sent) << given;
  }
  // Part seconds round up: 29001 ms shows 30 seconds, and 3599999 ms already shows a full hour.
  // Negative time shows zero.
  for (auto [ms, text] : {std::pair{int64_t{30000}, "000030"}, {29001, "000030"}, {29000, "000029"},
                          {3600000, "010000"}, {0, "000000"}, {-1, "000000"}, {3599999, "010000"}}) {
    EXPECT_EQ(RemainingText(ms), text) << ms;
  }
  for (auto [seconds, text] : {std::pair{int64_t{75}, "00:01:15"}, {0, "00:00:00"}, {3661, "01:01:01"}, {-5, "00:00:00"}}) {
    EXPECT_EQ(CMExptMngWnd::SpanText(seconds), text) << seconds;
  }
  // Accepts 14 digits, or 17 with milliseconds, and checks the calendar: 29 February passes in
  // 2024 but not in 2023, and hour 24 is refused.
  for (auto [time, valid] : {std::pair{"20240229235959999", true}, {"20230229000000000", false},
                             {"20260230120000000", false}, {"20241301000000000", false}, {"20240101240000000", false},
                             {"2024010112000", false}, {"", false}, {"2024010112000x000", false},
                             {"20240101120000", true}}) {
    EXPECT_EQ(CMExptMngWnd::ValidTime(time), valid) << time;
  }
}

// The counter is shared by the whole program, so the first number is unknown here. 10001 steps are
// more than one full round of 10000, so the change from 10000 to 1 is met wherever it starts.
TEST(CameraCtrlTextsTest, RecordingNumbersStartOverAfter10000) {
  int32_t previous = NextRecordingNumber();
  for (int i = 0; i < 10001; ++i) {
    const int32_t number = NextRecordingNumber();
    EXPECT_EQ(number, previous == 10000 ? 1 : previous + 1);
    previous = number;
  }
}

TEST_F(QelCameraCtrlTest, RecordingArgumentsAndPreparedRecordingsBeforeAnyTraffic) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  struct Case {
    // Each pair of cases sits on both sides of a limit: frame rates -60 to 30 without 0, periods
    // 30 to 3600 seconds.
    int32_t frameRate, period, status;
  };
  // The recorder refuses a frame rate of 0: so does the control.
  for (const Case& c : {Case{-61, 30, -5004}, Case{31, 30, -5004}, Case{5, 29, -5004}, Case{5, 3601, -5004},
                        Case{0, 30, -5004}, Case{-60, 30, 0}, Case{30, 3600, 0}}) {
    // Rate and period make each node name unique, so the two accepted cases count as two
    // recordings.
    const std::string node = "tuvo.rec[0]/n" + std::to_string(c.frameRate) + "_" + std::to_string(c.period);
    EXPECT_EQ(control->RecSetRec("127.0.0.1", 1, node, c.frameRate, c.period), c.status) << node;
  }
  CMRecCtrlWnd& window = control->RecordingWindow();
  EXPECT_EQ(window.Count(), 2U);
  // A repeated node returns 0 although its new rate and period are dropped, so the status does not
  // tell a caller which values hold.
  EXPECT_EQ(control->RecSetRec("127.0.0.1", 1, "tuvo.rec[0]/n-60_30", 7, 60), 0);
  EXPECT_EQ(window.Find("tuvo.rec[0]/n-60_30")->FrameRate(), -60);  // the first request stands
  EXPECT_EQ(window.Find("tuvo.rec[0]/n-60_30")->Period(), 30);
  EXPECT_EQ(window.Find("tuvo.rec[0]/n-60_30")->State(), -1);
  EXPECT_EQ(control->RecGetRemaindTime("tuvo.rec[0]/n-60_30"), "000000");  // not started
  EXPECT_EQ(control->RecGetRemaindTime("tuvo.rec[0]/unknown"), "000000");
  // Prepared and not started: gone at the next tick.
  window.OnTimer(CMRecCtrlWnd::kTimerId);
  EXPECT_EQ(window.Count(), 0U);
  EXPECT_EQ(control->RecStopRec("tuvo.rec[0]/unknown"), 0);
  EXPECT_EQ(control->RecStopRecAll(), 0);
}

TEST_F(QelCameraCtrlTest, CameraAndExportRequestsWithoutASession) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  EXPECT_EQ(control->CamPanRight(5), kCamNotStarted);
  EXPECT_EQ(control->CamAlarmOut(1), kCamNotStarted);
  EXPECT_EQ(control->CamAllStop(), kCamNotStarted);
  EXPECT_EQ(control->CamStopCamCtrl(), 0);
  // A node without its service's instance cannot be resolved by name.
  EXPECT_EQ(control->CamStartCamCtrl("", 0, "plain", 0), kCamTargetSet);
  // The failed start must leave no session behind, so the request gets the same answer as before
  // it.
  EXPECT_EQ(control->CamPanRight(5), kCamNotStarted);
  // Dates are checked before anything else: 30 February is refused.
  EXPECT_EQ(control->ExptStartExport("tuvo.com.kd-109[0]/unit[1]/ch[0]", "20260230120000000", "20260301120000000",
                                     "", "x"),
            kCamBadArgument);
  // With real dates the same call gets past the date check and reports the missing export session
  // instead.
  EXPECT_EQ(control->ExptStartExport("tuvo.com.kd-109[0]/unit[1]/ch[0]", "20260228120000000", "20260301120000000",
                                     "", "x"),
            kCamTargetSet);
  EXPECT_EQ(control->ExptStartSessionExport("", 0, "plain"), kCamTargetSet);
  EXPECT_EQ(control->ExptCancelExport(1), kCamTargetSet);
  // The client names the missing session with a different code than the control's export methods
  // above.
  EXPECT_EQ(control->ExportClient().StopSession(), kCamNotStarted);
  EXPECT_EQ(control->ExptGetRemaindTime(), "00:00:00");
}

// A white pixel shows that the window was painted; an empty result from SaveScreenshot counts as a
// failure.
TEST_F(QelCameraCtrlTest, Screenshot) {
  frame.Show(true);
  const QImage shown = frame.Snapshot();
  EXPECT_EQ(shown.pixel(200, 40), qRgb(255, 255, 255));
  EXPECT_FALSE(desk::test::SaveScreenshot(shown, "qel-camera-ctrl").empty());
}

}  // namespace
}  // namespace tuvo::controls
