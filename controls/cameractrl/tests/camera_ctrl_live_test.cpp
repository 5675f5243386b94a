// The camera control against the real services that camera_ctrl_live_test.py
// starts (kdsim behind tuvo.com.kd-109 reached through a relay that logs
// what the control sends, tuvo.camera.maral, tuvo.rec, tuvo.play and
// tuvo.export.avi); skipped when run alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "controls/cameractrl/camera_ctrl_codes.h"
#include "controls/cameractrl/qel_camera_ctrl.h"
#include "controls/event/event_texts.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/desktop/event_sinks.h"

#include "framework/testing/framework_fixture.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

namespace fs = std::filesystem;
using desk::Rect;

constexpr const char* kGate = "tuvo.com.kd-113[0]/unit[3]/ch[0]";
// A camera the registry keeps no arbitration for (Parking: no control node).
constexpr const char* kUnarbitrated = "tuvo.com.kd-109[0]/unit[2]/ch[0]";
// Group 5 names a registry that is down.
constexpr const char* kRegistryDown = "tuvo.com.kd-113[5]/unit[3]/ch[0]";
constexpr const char* kOnRequest = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
constexpr const char* kContinuous = "tuvo.com.kd-109[0]/unit[1]/ch[0]";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}
int EnvPort(const char* name) { return std::atoi(Env(name).c_str()); }

void WriteDoc(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n"
                                        << body << "</values>\r\n";
}

fs::path ConfFolder() { return tuvo::test::TestRoot() / "opt/tuvo/conf"; }

// The control program's configuration: operator 7 "op", the priority given.
void WriteSettings(int32_t priority) {
  WriteDoc(ConfFolder() / "tuvo_config.xml", "\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n");
  WriteDoc(ConfFolder() / (ProgramBaseName() + "_config.xml"),
           "\t<set><sornId type=\"long\" value=\"7\"/><sornName value=\"op\"/><cameraControlPriority type=\"long\" "
           "value=\"" + std::to_string(priority) + "\"/></set>\r\n");
}

std::string ServiceEntry(const std::string& name, int group, int port) {
  return "\t\t<_service><name value=\"" + name + "\"/><group type=\"long\" value=\"" + std::to_string(group) +
         "\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" + std::to_string(port) + "\"/></_service>\r\n";
}

std::string RelayLog() {
  std::ifstream in(Env("TUVO_LIVE_RELAY_LOG"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A rival operator at the registry with literal SSP bytes; closing the
// socket hands the camera on.
class Rival {
 public:
  explicit Rival(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Rival() { Close(); }
  bool Claim(const std::string& node, int level) {
    const std::string start = "SSP/1.0 START control.exclusion node=\"tuvo.camera.maral[0]/" + node +
                              "\" level=" + std::to_string(level) + " id=9 observe=true name=rival\r\n\r\n";
    if (!connected_ || ::send(fd_, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size())) return false;
    std::string got;
    char buffer[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got.find("OK.START") != std::string::npos;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class CameraCtrlLiveTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterQelCameraCtrlControl(); }
  void SetUp() override {
    if (Env("TUVO_LIVE_RELAY_PORT").empty()) GTEST_SKIP() << "started by camera_ctrl_live_test.py";
    uiThread = std::this_thread::get_id();
    // By name: the device service behind the relay and the registry; the
    // registry of group 5 is down.
    WriteDoc(ConfFolder() / "tuvo.discovery_config.xml",
             "\t<serviceList type=\"list\" class=\"_service\">\r\n" +
                 ServiceEntry("tuvo.com.kd-113", 0, EnvPort("TUVO_LIVE_RELAY_PORT")) +
                 ServiceEntry("tuvo.com.kd-113", 5, EnvPort("TUVO_LIVE_RELAY_PORT")) +
                 ServiceEntry("tuvo.com.kd-109", 0, EnvPort("TUVO_LIVE_RELAY_PORT")) +
                 ServiceEntry("tuvo.camera.maral", 0, EnvPort("TUVO_LIVE_MARAL_PORT")) +
                 ServiceEntry("tuvo.camera.maral", 5, EnvPort("TUVO_LIVE_DEAD_PORT")) + "\t</serviceList>\r\n");
    WriteSettings(3);
    ASSERT_TRUE(frame.Create(nullptr, Rect::FromSize(0, 0, 640, 480), 0, true));
    ASSERT_TRUE(host.Create(kQelCameraCtrlProgId, &frame, Rect::FromSize(0, 0, 300, 60), 409, true));
    control = host.As<CQelCameraCtrlCtrl>();
    ASSERT_NE(control, nullptr);
    frame.Sinks().OnTyped<int32_t, int32_t>(409, kEvCamError, [this](int32_t type, int32_t code) {
      onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
      errors.emplace_back(type, code);
    });
    frame.Sinks().OnTyped<int32_t>(409, kEvExptProgress, [this](int32_t progress) {
      onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
      progress_.push_back(progress);
    });
    frame.Sinks().OnTyped<std::string>(409, kEvExptRemaindTime, [this](const std::string& text) {
      remaining_.push_back(text);
    });
  }
  bool Raised(int32_t code) {
    for (const auto& e : errors) {
      if (e == std::pair<int32_t, int32_t>{kArbitrationEventType, code}) return true;
    }
    return false;
  }

  ClockOverride clock;  // real time again after each case, also after a failed one
  desk::Window frame;
  desk::HostedControl host;
  CQelCameraCtrlCtrl* control = nullptr;
  std::thread::id uiThread;
  bool onUiThread = true;
  std::vector<std::pair<int32_t, int32_t>> errors;
  std::vector<int32_t> progress_;
  std::vector<std::string> remaining_;
};

// The request table, while this operator holds "allow"; what the relay and
// kdsim saw is checked by the calling script.
TEST_F(CameraCtrlLiveTest, RequestsReachTheCameraWhileAllowed) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  ASSERT_EQ(control->CamStartCamCtrl("", 0, kGate, 4), 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return Raised(1); }));
  EXPECT_EQ(control->CameraManager().ExclusionState(), 1);
  struct Step {
    const char* name;
    std::function<int32_t()> call;
    int32_t status;
  };
  CQelCameraCtrlCtrl& c = *control;
  const Step steps[] = {
      {"pan right 11", [&] { return c.CamPanRight(11); }, 0},
      {"pan stop", [&] { return c.CamPanStop(); }, 0},
      {"pan left -1", [&] { return c.CamPanLeft(-1); }, 0},
      {"pan stop", [&] { return c.CamPanStop(); }, 0},
      {"tilt up 0", [&] { return c.CamTiltUp(0); }, 0},
      {"tilt stop", [&] { return c.CamTiltStop(); }, 0},
      {"zoom tele 10", [&] { return c.CamZoomTele(10); }, 0},
      {"zoom stop", [&] { return c.CamZoomStop(); }, 0},
      {"iris open 3", [&] { return c.CamIrisOpen(3); }, kCamRequestFailed},  // the device has no iris
      {"focus near 9", [&] { return c.CamFocusNear(9); }, 0},
      {"focus stop", [&] { return c.CamFocusStop(); }, 0},
      {"preset 1", [&] { return c.CamPositionMove(1); }, 0},
      {"home", [&] { return c.CamPositionHome(); }, kCamRequestFailed},  // the registry keeps no preset 0
      {"alarm out 7", [&] { return c.CamAlarmOut(7); }, 0},
      {"alarm out -2", [&] { return c.CamAlarmOut(-2); }, 0},
      {"all stop", [&] { return c.CamAllStop(); }, 0},
  };
  for (const Step& step : steps) EXPECT_EQ(step.call(), step.status) << step.name;
  // The function SETs do not wait: the last one is seen before the stop.
  ASSERT_TRUE(desk::test::PumpUntil([&] { return Count(RelayLog(), "alarmOut=") >= 2; }));
  EXPECT_EQ(control->CamStopCamCtrl(), 0);
  EXPECT_EQ(control->CamPanRight(5), 0);
  EXPECT_TRUE(onUiThread);
}

TEST_F(CameraCtrlLiveTest, ABusyCameraHoldsRequestsBackUntilItIsHandedOn) {
  Rival rival(EnvPort("TUVO_LIVE_MARAL_PORT"));
  ASSERT_TRUE(rival.Claim(kGate, 50));
  ASSERT_EQ(control->InitializeOCX(), 0);
  ASSERT_EQ(control->CamStartCamCtrl("", 0, kGate, 0), 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return Raised(2); }));
  const size_t sent = Count(RelayLog(), "EXECUTE control.camera");
  EXPECT_EQ(control->CamPanRight(5), 0);
  EXPECT_EQ(control->CamAlarmOut(1), 0);
  EXPECT_EQ(control->CamAllStop(), 0);
  rival.Close();
  ASSERT_TRUE(desk::test::PumpUntil([&] { return Raised(1); }));
  EXPECT_EQ(Count(RelayLog(), "EXECUTE control.camera"), sent);  // nothing went out while busy
  EXPECT_EQ(control->CamPanRight(5), 0);
  EXPECT_EQ(Count(RelayLog(), "EXECUTE control.camera"), sent + 1);
  EXPECT_EQ(control->CamPanStop(), 0);
  EXPECT_TRUE(onUiThread);
  // Busy first, then allow, each raised on the container's thread.
  ASSERT_GE(errors.size(), 2U);
  EXPECT_EQ(errors.front(), (std::pair<int32_t, int32_t>{10, 2}));
  EXPECT_EQ(errors.back(), (std::pair<int32_t, int32_t>{10, 1}));
  EXPECT_FALSE(desk::test::SaveScreenshot(frame.Snapshot(), "qel-camera-ctrl-live").empty());
}

TEST_F(CameraCtrlLiveTest, ARefusedArbitrationIsAskedAgainWithGrowingPauses) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  CMCamCtrlMngWnd& manager = control->CameraManager();
  // The camera session's start waits for its answer in real time; then
  // time runs fast so that the pauses up to 5 s pass in a few seconds (the
  // registry's sessions start without waiting, so no time-out runs short).
  // (The framework's lock time-outs run fast too: a scale that leaves them
  // a few hundred real milliseconds keeps a busy machine from timing out a
  // holder that was only waiting for a core.)
  ASSERT_EQ(control->CamStartCamCtrl("", 0, kUnarbitrated, 0), 0);
  Clock::SetScale(10);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return manager.RetryDelays().size() >= 9; }));
  Clock::SetScale(1);
  const std::vector<int64_t> delays = manager.RetryDelays();
  const std::vector<int64_t> expected = {100, 200, 400, 800, 1600, 3200, 5000, 5000, 5000};
  EXPECT_EQ(std::vector<int64_t>(delays.begin(), delays.begin() + 9), expected);
  // One new session per retry, not one every 100 ms.
  EXPECT_LE(manager.ExclusionAttempts(), static_cast<int32_t>(manager.RetryDelays().size()) + 1);
  EXPECT_EQ(control->CamPanRight(5), 0);
  EXPECT_FALSE(Raised(1));
  // A camera the registry arbitrates starts over at 100 ms.
  ASSERT_EQ(control->CamStartCamCtrl("", 0, kGate, 0), 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return Raised(1); }));
  EXPECT_EQ(manager.PendingRetryDelayMs(), 0);
  EXPECT_EQ(control->CamStopCamCtrl(), 0);
}

TEST_F(CameraCtrlLiveTest, ARegistryThatIsDownHoldsRequestsBackAndReInitMakesSessionsAgain) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  ASSERT_EQ(control->CamStartCamCtrl("", 0, kRegistryDown, 0), 0);
  EXPECT_EQ(control->CamPanRight(5), 0);
  EXPECT_EQ(control->CameraManager().ExclusionState(), 0);
  // Nothing refuses: the session keeps connecting by itself, no retry is due.
  EXPECT_TRUE(control->CameraManager().RetryDelays().empty());
  EXPECT_EQ(control->CameraManager().ExclusionAttempts(), 1);
  EXPECT_EQ(control->CloseOCX(), 0);
  // After the close the sessions are gone; a new InitializeOCX makes them again.
  EXPECT_EQ(control->CamPanRight(5), kCamNotStarted);
  WriteSettings(-1);  // and reads the configuration again: no arbitration now
  ASSERT_EQ(control->InitializeOCX(), 0);
  ASSERT_EQ(control->CamStartCamCtrl("", 0, kGate, 0), 0);
  EXPECT_EQ(control->CamPanRight(3), 0);
  EXPECT_EQ(control->CamPanStop(), 0);
  ASSERT_EQ(control->ExptStartSessionExport("127.0.0.1", EnvPort("TUVO_LIVE_EXPORT_PORT"),
                                            "tuvo.export.avi[0]/sequencer"),
            0);
  EXPECT_GE(control->ExptGetProgress(), 0);
  EXPECT_EQ(control->CloseOCX(), 0);
  ASSERT_EQ(control->InitializeOCX(), 0);
  EXPECT_EQ(control->ExptStartSessionExport("127.0.0.1", EnvPort("TUVO_LIVE_EXPORT_PORT"),
                                            "tuvo.export.avi[0]/sequencer"),
            0);
  EXPECT_EQ(control->ExptStartSessionExport("127.0.0.1", EnvPort("TUVO_LIVE_EXPORT_PORT"),
                                            "tuvo.export.avi[0]/sequencer"),
            kCamAlreadyStarted);
  EXPECT_TRUE(errors.empty());  // no arbitration: no state events
}

// Exported by the real export service over what the recorder stored; the
// script reads the file with ffprobe.
// The service reports the end twice (last picture, file closed) and the
// client raises each end twice: four progress events of 100.
TEST_F(CameraCtrlLiveTest, ExportRaisesEachProgressOnceAndTheEndTwice) {
  WriteSettings(-1);
  ASSERT_EQ(control->InitializeOCX(), 0);
  const std::string start = ConvertTimeText(Env("TUVO_LIVE_EXPORT_START"), kTimeLocalStandard, kTimeLocal, false);
  const std::string end = ConvertTimeText(Env("TUVO_LIVE_EXPORT_END"), kTimeLocalStandard, kTimeLocal, false);
  ASSERT_EQ(start.size(), 17U);
  // Before a session, and a date that does not exist, send nothing.
  EXPECT_EQ(control->ExptStartExport(kContinuous, start, end, "", "ctrl"), kCamTargetSet);
  ASSERT_EQ(control->ExptStartSessionExport("127.0.0.1", EnvPort("TUVO_LIVE_EXPORT_PORT"),
                                            "tuvo.export.avi[0]/sequencer"),
            0);
  EXPECT_EQ(control->ExptStartExport(kContinuous, "20260230120000000", end, "", "ctrl"), kCamBadArgument);
  EXPECT_EQ(control->ExptStartExport(kContinuous, start, "2026121725", "", "ctrl"), kCamBadArgument);
  ASSERT_EQ(control->ExptStartExport(kContinuous, start, end, "", "ctrl"), 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] {
    return std::count(progress_.begin(), progress_.end(), 100) == 4 && remaining_.size() == progress_.size();
  }));
  EXPECT_EQ(progress_.front(), 1);
  EXPECT_EQ(remaining_.front(), "00:01:00");
  for (size_t i = 1; i < progress_.size(); ++i) EXPECT_LE(progress_[i - 1], progress_[i]) << i;
  EXPECT_EQ(remaining_.back(), "00:00:00");
  EXPECT_TRUE(onUiThread);
  EXPECT_EQ(control->ExptGetProgress(), 100);
  EXPECT_EQ(control->ExptGetRemaindTime(), "00:00:00");
  // Reports as the service words them: 50 % with 75 s to go raises each
  // event once, 100 twice; a rate outside 0..100 raises nothing.
  const auto report = [](const char* rate, const char* period) {
    UtilValues values(0, kValuesTree, kMakeShared);
    PutText(values, "interface", "control.export");
    PutText(values, "command", "REPORT");
    PutText(values, "param/rate", rate);
    if (period != nullptr) PutText(values, "param/period", period);
    TuvoMessage message(0, 0, kMakeShared);
    message.SetValues(values);
    return message;
  };
  progress_.clear();
  remaining_.clear();
  for (auto [rate, period] : {std::pair<const char*, const char*>{"50", "75"}, {"100", "0"}, {"101", "0"}, {"-1", "0"},
                              {"x", "0"},
                              {"7", nullptr}}) {
    auto message = report(rate, period);
    control->ExportClient().Message(message, 2);
  }
  ASSERT_TRUE(desk::test::PumpUntil([&] { return remaining_.size() >= 4; }));
  EXPECT_EQ(progress_, (std::vector<int32_t>{50, 100, 100, 7}));
  EXPECT_EQ(remaining_, (std::vector<std::string>{"00:01:15", "00:00:00", "00:00:00", "00:00:00"}));
  EXPECT_EQ(control->ExptCancelExport(0), 0);
}

// Runs last: it moves this program's clock on by minutes.
TEST_F(CameraCtrlLiveTest, EmergencyRecordingIsStoredAndEndsFiveSecondsAfterItsPeriod) {
  ASSERT_EQ(control->InitializeOCX(), 0);
  const int recPort = EnvPort("TUVO_LIVE_REC_PORT");
  const std::string node = std::string("tuvo.rec[0]/") + kOnRequest;
  const std::string refused = "tuvo.rec[0]/tuvo.com.kd-109[0]/unit[3]/ch[3]";  // no such unit, not recorded: ERROR.START
  EXPECT_EQ(control->RecSetRec("127.0.0.1", recPort, node, 0, 30), kCamBadArgument);  // the recorder refuses 0
  EXPECT_EQ(control->RecSetRec("127.0.0.1", recPort, node, 5, 30), 0);
  EXPECT_EQ(control->RecSetRec("127.0.0.1", recPort, node, 2, 60), 0);  // the first request stands
  EXPECT_EQ(control->RecSetRec("127.0.0.1", recPort, refused, 5, 30), 0);
  // The recorder refuses the node it does not record: the start says so
  // when it returns, the other recording runs all the same, and the refused
  // one answers "000000" at once.
  CMRecCtrlWnd& window = control->RecordingWindow();
  window.SetAnswerWait(60000);  // only a hang waits this long
  ASSERT_EQ(control->RecStartRec(), kCamStartFailed);
  EXPECT_EQ(control->RecGetRemaindTime(node), "000030");
  EXPECT_EQ(control->RecGetRemaindTime(refused), "000000");
  EXPECT_EQ(control->RecGetRemaindTime("tuvo.rec[0]/none"), "000000");
  ASSERT_NE(window.Find(node), nullptr);
  EXPECT_EQ(window.Find(node)->State(), 3);
  EXPECT_EQ(window.Find(node)->FrameRate(), 5);
  ASSERT_NE(window.Find(refused), nullptr);
  EXPECT_EQ(window.Find(refused)->State(), CMRecSession::kRefused);
  // The next tick drops it without waiting on its session (that wait under
  // the recording's lock stalled the session's thread: "ExitTarget timeout
  // Error" and EvError -5251).
  window.OnTimer(CMRecCtrlWnd::kTimerId);
  EXPECT_EQ(window.Find(refused), nullptr);
  // The recorder stores the node's pictures.
  const fs::path recDir = Env("TUVO_LIVE_REC_DIR");
  const auto stored = [&] {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(recDir, ec)) {
      if (entry.path().extension() != ".ssa") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      if (bytes.str().find(kOnRequest) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(desk::test::PumpUntil(stored));
  // Without OK.START a recording is given up 30 s after its start; a running
  // one is stopped 5 s after its end. (The recorder stores within seconds;
  // a machine so slow that 35 s passed first fails here, not in a crash.)
  ASSERT_NE(window.Find(node), nullptr) << "the recording ended before its pictures were stored";
  const int64_t started = window.Find(node)->StartMs();
  Clock::Offset(started + 29500 - Clock::WallMs());
  window.OnTimer(CMRecCtrlWnd::kTimerId);
  EXPECT_EQ(window.Count(), 1U);
  Clock::Offset(1000);
  window.OnTimer(CMRecCtrlWnd::kTimerId);
  ASSERT_NE(window.Find(node), nullptr);
  EXPECT_EQ(control->RecGetRemaindTime(node), "000000");
  Clock::Offset(4000);
  window.OnTimer(CMRecCtrlWnd::kTimerId);
  EXPECT_NE(window.Find(node), nullptr);
  Clock::Offset(1000);
  window.OnTimer(CMRecCtrlWnd::kTimerId);
  EXPECT_EQ(window.Count(), 0U);
  EXPECT_EQ(control->CloseOCX(), 0);
  desk::DesktopApp::PumpPending();
  for (const auto& e : errors) EXPECT_NE(e.second, kCamMutex) << "a reply could not take its lock";
}

}  // namespace
}  // namespace tuvo::controls
