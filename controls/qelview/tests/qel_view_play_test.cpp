// Playback through the multi-view control against a "control.play" service
// played by raw sockets that read the requests with their own parser and
// answer in literal SSP bytes: the sequencer node and the cells bound to it,
// the commands as sent, their failures, and status reports as events.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "controls/qelview/tests/qel_view_fixture.h"
#include "platform/clock/clock.h"
#include "framework/testing/client_session_peer.h"

namespace tuvo::controls {
namespace {

// "SET command=play direction=forward": command and parameters by name.
std::string Line(const tuvo::test::PeerRequest& r) {
  std::string line = r.command;
  for (const auto& [name, value] : r.params) {
    if (name != "node" || r.command == "START") line += " " + name + "=" + value;
  }
  return line;
}

// The playback service: one thread per connection. START gets the
// sequencer's number 7 (or none), SET the configured answer (none: silent),
// GET the status "play" or the time; every request is recorded.
class PlayDouble {
 public:
  struct Seen {
    int connection;
    tuvo::test::PeerRequest request;
  };
  PlayDouble() : accepter_([this] { Accept(); }) {}
  ~PlayDouble() { Stop(); }

  int Port() const { return listener_.Port(); }
  void SetAssignId(bool assign) { assignId_ = assign; }
  void SetSetAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    setAnswer_ = std::move(answer);
  }
  std::vector<Seen> Requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // The last request of `command` on the control connection, as a line.
  std::string LastControl(const std::string& command) {
    std::string line;
    for (const Seen& s : Requests()) {
      if (s.request.interfaceName == "control.play" && s.request.command == command) line = Line(s.request);
    }
    return line;
  }
  size_t ControlCount(const std::string& command) {
    size_t count = 0;
    for (const Seen& s : Requests()) count += s.request.interfaceName == "control.play" && s.request.command == command;
    return count;
  }
  bool Report(const std::string& params) {
    std::lock_guard lock(mutex_);
    return control_ != nullptr && control_->Answer("REPORT", "control.play", params);
  }
  void Stop() {
    if (stopping_.exchange(true)) return;
    tuvo::test::RawPeer wake;
    wake.Connect(Port());
    accepter_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : served_) t.join();
  }

 private:
  void Accept() {
    for (int connection = 0;; ++connection) {
      tuvo::test::RawPeer raw = listener_.Accept();
      if (stopping_ || raw.Fd() < 0) return;
      std::lock_guard lock(mutex_);
      fds_.push_back(raw.Fd());
      served_.emplace_back([this, connection, peer = std::make_shared<tuvo::test::ServicePeer>(std::move(raw))] {
        Serve(connection, *peer);
      });
    }
  }
  void Serve(int connection, tuvo::test::ServicePeer& peer) {
    while (auto request = peer.Next()) {
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({connection, *request});
        if (request->interfaceName == "control.play" && request->command == "START") control_ = &peer;
        if (request->command == "SET") answer = setAnswer_;
      }
      const std::string& c = request->command;
      if (c == "LOGOUT") break;
      if (c == "START") {
        peer.Answer("OK.START", request->interfaceName, assignId_ ? "id=7" : "");
      } else if (c == "GET") {
        const std::string name = request->params["name"];
        peer.Answer("OK.GET", "control.play",
                    "name=" + name + " value=" + (name == "status" ? "play" : "20260715110000000"));
      } else if (c == "SET") {
        if (!answer.empty()) peer.Answer(answer, "control.play");
      } else {
        peer.Answer("OK." + c, request->interfaceName);
      }
    }
    std::lock_guard lock(mutex_);
    if (control_ == &peer) control_ = nullptr;
  }

  tuvo::test::RawListener listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> assignId_{true};
  std::mutex mutex_;
  std::vector<Seen> seen_;                      // guarded by mutex_
  std::string setAnswer_ = "OK.SET";            // guarded by mutex_
  tuvo::test::ServicePeer* control_ = nullptr;        // guarded by mutex_
  std::vector<int> fds_;                        // guarded by mutex_
  std::vector<std::thread> served_;             // guarded by mutex_ (joined after the accepter)
  std::thread accepter_;
};

// Berlin: daylight saving from 2026-03-29 02:00 to 2026-10-25 03:00.
class QelViewPlayTest : public QelViewTest {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    QelViewTest::SetUp();
  }
  void TearDown() override {
    QelViewTest::TearDown();
    play_.Stop();
    if (savedTz_) {
      ::setenv("TZ", savedTz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  int32_t CallText(std::string_view method, std::vector<desk::DispArg> args, std::string& text) {
    desk::DispValue result;
    EXPECT_EQ(host_.InvokeByName(method, args, &result), desk::DispStatus::kOk) << method;
    text = std::get<std::string>(result);
    return 0;
  }
  // The live camera of `cell` at another address, then its recorded video
  // from the double: the address stored last is the one the playback uses.
  void AimAtDouble(int32_t cell, const std::string& channel) {
    ASSERT_EQ(Call("LivStartSessionLive", desk::Args(cell, 1, std::string("127.0.0.2"), 9,
                                                     "tuvo.com.kd-109[0]/unit[1]/" + channel)),
              0);
    ASSERT_EQ(Call("PlyStartSessionPlay", desk::Args(cell, 5, std::string("127.0.0.1"), play_.Port(),
                                                     "tuvo.play[1]/tuvo.com.kd-109[0]/unit[1]/" + channel)),
              0);
  }
  std::vector<std::vector<int32_t>> StateEvents() {
    std::vector<std::vector<int32_t>> found;
    for (const auto& e : events_) {
      if (e[0] == kEvQelViewState || e[0] == kEvQelViewError) found.push_back(e);
    }
    return found;
  }

  PlayDouble play_;
  std::optional<std::string> savedTz_;
};

TEST_F(QelViewPlayTest, SelectedCellsPlayInStepOnTheSequencerOfTheirService) {
  ASSERT_EQ(Call("InitializeOCX", desk::Args(4)), 0);
  AimAtDouble(1, "ch[0]");
  AimAtDouble(3, "ch[1]");
  ASSERT_EQ(Call("PlySetSelectTuvoView", desk::Args(3)), 0);
  ASSERT_EQ(Call("PlySetSelectTuvoView", desk::Args(1)), 0);
  // Noon of a summer day on the clock is 11:00 standard time.
  ASSERT_EQ(Call("PlyOpenPlayStream", desk::Args(5, std::string("20260715120000000"), 3000)), 0);
  EXPECT_EQ(View().PlayClient().SessionNumber(), 7);
  EXPECT_EQ(play_.LastControl("START"), "START node=tuvo.play[1]/sequencer") << "cell 1 names the sequencer";
  EXPECT_EQ(play_.LastControl("SET"), "SET command=play direction=forward speed=1 time=20260715110000000");
  std::vector<std::string> streams;
  for (const auto& seen : play_.Requests()) {
    if (seen.request.interfaceName == "stream.video.jpeg" && seen.request.command == "START") {
      streams.push_back(seen.request.params.at("node") + " id=" + seen.request.params.at("id"));
    }
  }
  std::sort(streams.begin(), streams.end());
  EXPECT_EQ(streams, (std::vector<std::string>{"tuvo.play[1]/tuvo.com.kd-109[0]/unit[1]/ch[0] id=7",
                                               "tuvo.play[1]/tuvo.com.kd-109[0]/unit[1]/ch[1] id=7"}));
  EXPECT_TRUE(View().ShownCell(1)->VideoStarted());
  EXPECT_FALSE(View().ShownCell(2)->VideoStarted());

  struct Case {
    const char* method;
    std::vector<desk::DispArg> args;
    const char* sent;
  };
  for (Case& c : std::vector<Case>{
           {"PlyPlay", desk::Args(5, 0, 3000), "SET command=play direction=forward speed=1"},
           {"PlyPlay", desk::Args(-1, -8, 3000), "SET command=play direction=backward speed=-8"},
           {"PlyStep", desk::Args(1, 7, 3000), "SET command=step direction=forward"},
           {"PlySkip", desk::Args(-1, 5000, 3000), "SET command=skip direction=backward period=1"},
           {"PlySkip", desk::Args(1, 30, -4), "SET command=skip direction=forward period=30"},
           {"PlyPause", desk::Args(3000), "SET command=pause"},
           // Hint 5 inside the skipped hour: one hour on, the whole second.
           {"PlySeek", desk::Args(std::string("20260329023012005"), 3000), "SET command=seek time=20260329023012000"},
       }) {
    EXPECT_EQ(Call(c.method, c.args), 0) << c.sent;
    EXPECT_EQ(play_.LastControl("SET"), c.sent);
  }
  EXPECT_EQ(Call("PlyGetPlaySpeed", {}), -8);
  EXPECT_EQ(Call("PlyGetPlayDirection", {}), 1) << "the skip and the step set the direction";
  const size_t sets = play_.ControlCount("SET");
  EXPECT_EQ(Call("PlySeek", desk::Args(std::string("20261315120000000"), 3000)), kQvBadArgument);
  EXPECT_EQ(play_.ControlCount("SET"), sets) << "nothing sent";

  // The service's answers and reports.
  EXPECT_EQ(Call("PlyGetPlayState", {}), 1);
  EXPECT_EQ(play_.LastControl("GET"), "GET name=status observe=true");
  std::string time;
  CallText("PlyGetPlayTime", {}, time);
  EXPECT_EQ(time, "20260715120000000");
  events_.clear();
  ASSERT_TRUE(play_.Report("name=time value=20260715110001000"));
  ASSERT_TRUE(play_.Report("name=status value=pause"));
  ASSERT_TRUE(desk::test::PumpUntil([&] { return !StateEvents().empty(); }));
  EXPECT_EQ(StateEvents(), (std::vector<std::vector<int32_t>>{{kEvQelViewState, 1, 5, 2}})) << "cell 1, no time";

  // Ending a cell that does not play leaves the playback alone.
  ASSERT_EQ(Call("ComExitTuvoView", desk::Args(2)), 0);
  EXPECT_EQ(play_.ControlCount("STOP"), 0U);
  EXPECT_TRUE(View().ShownCell(1)->VideoStarted());

  // A refused or unanswered command is the command's failure.
  play_.SetSetAnswer("ERROR.SET");
  EXPECT_EQ(Call("PlyPlay", desk::Args(1, 2, 3000)), kQvPlayCommand);
  EXPECT_EQ(Call("PlyGetPlaySpeed", {}), -8);
  EXPECT_EQ(Call("PlySkip", desk::Args(1, 5, 3000)), kQvPlayCommand);
  // (Last: the answers of a word are matched in order, so after a command
  // left unanswered no later one of this double would count.)
  play_.SetSetAnswer("");
  EXPECT_EQ(Call("PlyPause", desk::Args(100)), kQvPlayCommand);

  ASSERT_EQ(Call("PlyClosePlayStream", desk::Args(0)), 0);
  EXPECT_FALSE(View().ShownCell(1)->VideoStarted());
  EXPECT_FALSE(View().ShownCell(3)->VideoTargetSet());
  EXPECT_EQ(play_.ControlCount("STOP"), 1U);
  EXPECT_EQ(Call("PlyPause", desk::Args(3000)), kQvPlayCommand) << "closed";
}

TEST_F(QelViewPlayTest, ASequencerThatGivesNoNumberFailsTheOpenAfterFourSeconds) {
  play_.SetAssignId(false);
  ASSERT_EQ(Call("InitializeOCX", desk::Args(2)), 0);
  AimAtDouble(2, "ch[0]");
  ASSERT_EQ(Call("PlySetSelectTuvoView", desk::Args(2)), 0);
  ClockOverride restore;
  Clock::SetScale(20);
  const int64_t from = Clock::TickMs();
  EXPECT_EQ(Call("PlyOpenPlayStream", desk::Args(5, std::string("20260715120000000"), 3000)), kQvPlayCommand);
  EXPECT_GE(Clock::TickMs() - from, 4000);
  EXPECT_EQ(play_.ControlCount("START"), 1U);
  EXPECT_EQ(play_.ControlCount("SET"), 0U);
  EXPECT_FALSE(View().ShownCell(2)->VideoStarted());
}

TEST_F(QelViewPlayTest, BadArgumentsChangeNothingAndSendNothing) {
  EXPECT_EQ(Call("PlyOpenPlayStream", desk::Args(5, std::string("20260715120000000"), 0)), kQvBadArgument)
      << "no cell before InitializeOCX";
  ASSERT_EQ(Call("InitializeOCX", desk::Args(24)), 0);
  struct Bad {
    const char* method;
    std::vector<desk::DispArg> args;
  };
  for (Bad& b : std::vector<Bad>{
           {"PlySetSelectTuvoView", desk::Args(25)},
           {"PlySetSelectTuvoView", desk::Args(-1)},
           {"PlyCrearSelectTuvoView", desk::Args(25)},
           {"PlyStartSessionPlay", desk::Args(0, 5, std::string("127.0.0.1"), play_.Port(), std::string("a/b"))},
           {"PlyStartSessionPlay", desk::Args(25, 5, std::string("127.0.0.1"), play_.Port(), std::string("a/b"))},
           {"PlyStartSessionPlay", desk::Args(1, 8, std::string("127.0.0.1"), play_.Port(), std::string("a/b"))},
           {"PlyOpenPlayStream", desk::Args(5, std::string("20261315120000000"), 0)},
           {"PlyOpenPlayStream", desk::Args(5, std::string("2026071512"), 0)},
           {"PlySeek", desk::Args(std::string("20261315120000000"), 0)},
       }) {
    EXPECT_EQ(Call(b.method, b.args), kQvBadArgument) << b.method;
  }
  EXPECT_EQ(Call("PlyOpenPlayStream", desk::Args(5, std::string("20260715120000000"), 0)), kQvBadArgument)
      << "no cell selected";
  // Cell 1 has a node, cell 24 none.
  AimAtDouble(1, "ch[0]");
  ASSERT_EQ(Call("PlySetSelectTuvoView", desk::Args(1)), 0);
  ASSERT_EQ(Call("PlySetSelectTuvoView", desk::Args(24)), 0);
  EXPECT_EQ(Call("PlyOpenPlayStream", desk::Args(5, std::string("20260715120000000"), 0)), kQvBadArgument);
  ASSERT_EQ(Call("PlyCrearSelectTuvoView", desk::Args(0)), 0);
  EXPECT_EQ(Call("PlyPlay", desk::Args(1, 1, 0)), kQvPlayCommand) << "nothing open";
  EXPECT_EQ(Call("PlyGetPlayState", {}), 0);
  // (The view aimed at the double may connect; no sequencer is asked for.)
  for (const auto& seen : play_.Requests()) {
    EXPECT_NE(seen.request.interfaceName, "control.play") << seen.request.raw;
    EXPECT_NE(seen.request.command, "START") << seen.request.raw;
  }
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

// Milliseconds of a 17-digit clock text, counted as if it were UTC: only
// differences between texts of the same kind mean anything.
int64_t TextMs(const std::string& text) {
  std::tm fields{};
  fields.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  fields.tm_mon = std::stoi(text.substr(4, 2)) - 1;
  fields.tm_mday = std::stoi(text.substr(6, 2));
  fields.tm_hour = std::stoi(text.substr(8, 2));
  fields.tm_min = std::stoi(text.substr(10, 2));
  fields.tm_sec = std::stoi(text.substr(12, 2));
  return static_cast<int64_t>(timegm(&fields)) * 1000 + std::stoi(text.substr(14, 3));
}

// What tuvo.rec recorded from kdsim through tuvo.com.kd-109, played by
// tuvo.play: run by play_live_test.py under a zone in daylight-saving time,
// which gives the recorded start as local clock time.
class QelViewPlayLiveTest : public QelViewTest {
 protected:
  void SetUp() override {
    const char* play = std::getenv("TUVO_QELVIEW_PLAY_PORT");
    const char* device = std::getenv("TUVO_QELVIEW_DEVICE_PORT");
    const char* start = std::getenv("TUVO_QELVIEW_PLAY_START");
    if (play == nullptr || device == nullptr || start == nullptr) GTEST_SKIP() << "run by play_live_test.py";
    playPort_ = std::atoi(play);
    devicePort_ = std::atoi(device);
    start_ = start;
    QelViewTest::SetUp();
  }
  std::string PlayTime() {
    desk::DispValue result;
    std::vector<desk::DispArg> none;
    EXPECT_EQ(host_.InvokeByName("PlyGetPlayTime", none, &result), desk::DispStatus::kOk);
    return std::get<std::string>(result);
  }
  bool StateEvent(int32_t code) {
    for (const auto& e : events_) {
      if (e == std::vector<int32_t>{kEvQelViewState, 1, 5, code}) return true;
    }
    return false;
  }

  int playPort_ = 0, devicePort_ = 0;
  std::string start_;
};

TEST_F(QelViewPlayLiveTest, TwoCellsPlayTheRecordedCameraFromTheClockTimeAsked) {
  ASSERT_EQ(Call("InitializeOCX", desk::Args(4)), 0);
  Grid(2);
  const std::string camera = "tuvo.com.kd-109[0]/unit[1]/ch[0]";
  for (int32_t cell : {1, 2}) {
    ASSERT_EQ(Call("PlyStartSessionPlay", desk::Args(cell, 5, std::string("127.0.0.1"), playPort_,
                                                     "tuvo.play[0]/" + camera)),
              0);
    // The same camera live, stored later: the playback must still go to
    // the playback service, never to the device's.
    ASSERT_EQ(Call("LivStartSessionLive", desk::Args(cell, 1, std::string("127.0.0.1"), devicePort_, camera)), 0);
    ASSERT_EQ(Call("PlySetSelectTuvoView", desk::Args(cell)), 0);
  }
  ASSERT_EQ(Call("PlyOpenPlayStream", desk::Args(5, start_, 3000)), 0);
  for (int32_t cell : {1, 2}) {
    auto& view = *View().ShownCell(cell)->View().As<CTuvoJpegCtrl>();
    ASSERT_TRUE(desk::test::PumpUntil([&] { return view.GetStreamWidth() == 320; })) << cell;
  }
  EXPECT_EQ(Call("PlyGetPlayState", {}), 1);
  // An hour off (a wrong daylight-saving reading) would show here.
  const int64_t played = TextMs(PlayTime()) - TextMs(start_);
  EXPECT_GE(played, 0);
  EXPECT_LT(played, 120000);
  View().UpdateNow();
  EXPECT_FALSE(desk::test::SaveScreenshot(View().Snapshot(), "qelview-playback").empty());

  // The sequencer reports the status from its tick only: a pause asked
  // for is not reported, the pause that ends the skip's move is.
  ASSERT_EQ(Call("PlyPause", desk::Args(3000)), 0);
  const std::string paused = PlayTime();
  events_.clear();
  ASSERT_EQ(Call("PlySkip", desk::Args(1, 3, 3000)), 0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return StateEvent(2); })) << "the skip's move ended";
  const int64_t skipped = TextMs(PlayTime()) - TextMs(paused);
  EXPECT_GE(skipped, 3000) << paused;
  EXPECT_LT(skipped, 10000) << paused;
  EXPECT_EQ(Call("PlySeek", desk::Args(start_, 3000)), 0);
  EXPECT_EQ(Call("PlyStep", desk::Args(1, 0, 3000)), 0);
  events_.clear();
  EXPECT_EQ(Call("PlyPlay", desk::Args(1, 2, 3000)), 0);
  EXPECT_EQ(Call("PlyGetPlaySpeed", {}), 2);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return StateEvent(1); })) << "playing again";
  EXPECT_EQ(Call("PlyClosePlayStream", desk::Args(0)), 0);
  EXPECT_FALSE(View().ShownCell(1)->VideoStarted());
}

}  // namespace
}  // namespace tuvo::controls
