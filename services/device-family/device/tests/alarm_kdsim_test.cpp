// The alarm session against kdsim and against a raw peer: which blocks
// raise which events, the minimum interval (on the clock seam), the silent
// first block of a connection, blocks that share a read or overflow, the
// keep-alive, and the reconnect with its warnings for the event log.
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/testing/framework_fixture.h"
#include "framework/testing/reserved_port.h"
#include "services/device-family/device/com_brev_client_session_alarm_ctrl_win.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"
#include "services/device-family/device/tests/media_session_support.h"

namespace tuvo::test {
namespace {

constexpr char kEvent[] = "control.event";
constexpr char kDisconnectKey[] = "/string/service/com/alarmDisconnect";
// Blocks come only on connecting and on changes (the period is the longest kdsim takes).
const std::vector<std::string> kOnChangeOnly = {"--alarm-period-ms", "60000"};

// Ends a started session's thread when the test leaves, also on a failed
// assertion, and checks that it ended.
struct QuitAtEnd {
  ComBrevClientSessionWin& session;
  ~QuitAtEnd() {
    session.PostQuit();
    EXPECT_TRUE(session.WaitEnded(Clock::TickMs() + kHangMs));
  }
};

std::string Block(const std::vector<std::string>& lines) {
  std::string b;
  for (const auto& l : lines) b += l + "\r\n";
  return b + "\r\n";
}

// The loopback TCP sockets at `port` (either end), each with its state and
// the processes that hold it: tells a connection nobody serves from one a
// process still holds open.
std::string SocketsAtPort(int port) {
  std::ostringstream out;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    auto portOf = [](const std::string& address) { return std::stoi(address.substr(address.find(':') + 1), nullptr, 16); };
    if (local.find(':') == std::string::npos || (portOf(local) != port && portOf(remote) != port)) continue;
    out << "  tcp " << portOf(local) << " -> " << portOf(remote) << " state 0x" << state << " queues " << queues
        << " held by";
    const std::string target = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = process.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;  // "self" and the like
      std::error_code fdError;
      for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError) == target) {
          std::ifstream comm(process.path() / "comm");
          std::string name;
          std::getline(comm, name);
          out << " " << pid << "(" << name << ")";
        }
      }
    }
    out << "\n";
  }
  return out.str();
}

class AlarmTest : public DeviceKdsimTest {
 protected:
  AlarmTest() { context_ = &media_; }
  void TearDown() override { wnd_.reset(); }
  ComBrevClientSessionAlarmCtrlWin* Session(int unit = 0) {
    return static_cast<ComBrevClientSessionAlarmCtrlWin*>(wnd_->GetSession(unit, ComBrevClientWndWin::SessionKind::kAlarm));
  }
  // Waits until the session has evaluated `count` blocks.
  bool WaitBlocks(int64_t count, int unit = 0) {
    return WaitUntil([&] { return Session(unit)->GetBlocks() >= count; });
  }
  // The channels of the events reported so far, in order.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& d : media_.Of(kEvent)) out.push_back(d.node.substr(d.node.rfind('[')));
    return out;
  }
  std::string Command(const std::string& line) { return sim_->Command(line); }
  // What a failed wait for the session needs: its counts, whether something
  // still takes connections at the device's port, the sockets there, and
  // what it logged.
  std::string SessionReport(CapturedLog& log, int port, int unit = 0) {
    std::ostringstream out;
    out << "blocks " << Session(unit)->GetBlocks() << ", connect failures " << Session(unit)->GetConnectFailures()
        << ", port " << port << (LoopbackAccepts(port) ? " takes connections" : " refuses") << "\n"
        << SocketsAtPort(port);
    for (const auto& r : log.File().Records()) {
      out << "  [" << r.level << "] " << r.first << " " << r.firstText << " | " << r.secondText << "\n";
    }
    return out.str();
  }

  MediaContext media_;
};

TEST_F(AlarmTest, FirstBlockIsSilentThenPinChangesAndMotionReport) {
  struct Case {
    const char* model;
    const char* service;
    int pin;                 // flipped to "make" after the first block
    const char* pinEvent;    // its channel
    const char* motionEvent; // channel of motion on input 1
  };
  const Case cases[] = {{"KD-109", kKd109Service, 4, "[3]", "[4]"}, {"KD-110", "tuvo.com.kd-110", 2, "[1]", "[2]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    media_.Clear();
    ASSERT_NO_FATAL_FAILURE(StartUnits({std::string("model=") + c.model}, kOnChangeOnly));
    // Before the session connects: pin 1 already at its trigger, motion on.
    EXPECT_EQ(Command("pin 0 1 make"), "ok");
    EXPECT_EQ(Command("motion 0 1 on"), "ok");
    const bool encoder = std::string(c.model) == "KD-109";
    wnd_->SetAlarmTrigger(0, 0, "make", 0);
    wnd_->SetAlarmTrigger(0, c.pin - 1, "make", 0);
    wnd_->SetAlarmTrigger(0, encoder ? 4 : 2, "on", 0);
    ASSERT_EQ(wnd_->StartAlarmCtrl(0, 0, c.service), 0);
    ASSERT_TRUE(WaitBlocks(1));
    EXPECT_TRUE(Events().empty()) << "the first block only records the statuses";

    EXPECT_EQ(Command("pin 0 " + std::to_string(c.pin) + " make"), "ok");
    ASSERT_TRUE(WaitBlocks(2));
    // The changed pin, and motion again (it reports with every block); pin 1
    // did not change.
    EXPECT_EQ(Events(), (std::vector<std::string>{c.pinEvent, c.motionEvent}));
    const auto reports = media_.Of(kEvent);
    ASSERT_FALSE(reports.empty());
    const Delivered& r = reports.front();
    EXPECT_EQ(r.node, std::string(c.service) + "[0]/unit[0]/ch" + c.pinEvent);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.Get("/command"), "REPORT");
    EXPECT_EQ(r.Get("/param/name"), "event");
    EXPECT_EQ(r.Get("/interface"), kEvent);
    EXPECT_EQ(r.Get("/param/time").size(), 17U);
    wnd_.reset();
    sim_.reset();
  }
}

TEST_F(AlarmTest, APinFlipReportsOncePerMinimumInterval) {
  ClockOverride restore;
  Clock::SetManual(true);
  ASSERT_NO_FATAL_FAILURE(StartUnits({"model=KD-109"}, kOnChangeOnly));
  wnd_->SetAlarmTrigger(0, 0, "make", 10000);
  ASSERT_EQ(wnd_->StartAlarmCtrl(0, 0, kKd109Service), 0);
  ASSERT_TRUE(WaitBlocks(1));
  int64_t blocks = 1;
  auto flip = [&](const char* status) {
    EXPECT_EQ(Command(std::string("pin 0 1 ") + status), "ok");
    ASSERT_TRUE(WaitBlocks(++blocks));
  };
  flip("make");
  EXPECT_EQ(Events().size(), 1U);
  flip("break");
  flip("make");
  EXPECT_EQ(Events().size(), 1U) << "within the minimum interval";
  Clock::Advance(9999);
  flip("break");
  flip("make");
  EXPECT_EQ(Events().size(), 1U) << "one millisecond short of it";
  Clock::Advance(1);
  flip("break");
  flip("make");
  EXPECT_EQ(Events().size(), 2U) << "once it has passed";
  EXPECT_EQ(Session()->GetReports(), 2);
}

// A peer that accepts the session's connection and writes what the test says.
class RawAlarmPeer {
 public:
  int Port() const { return listener_.Port(); }
  bool Accept() {
    fd_ = listener_.Accept();
    return fd_ >= 0;
  }
  void Write(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  ~RawAlarmPeer() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  LoopbackListener listener_;
  int fd_ = -1;
};

TEST_F(AlarmTest, BlocksSharingAReadAllCountAndAnOversizedOneIsDropped) {
  RawAlarmPeer peer;
  auto unit = std::make_shared<ComBrevUnitInfo>();
  unit->SetId(0);
  unit->SetAlarmTrigger(0, "make", 0);
  unit->SetAlarmTrigger(1, "make", 0);
  ComBrevClientSessionAlarmCtrlWin session(&media_);
  ASSERT_TRUE(session.SetSessionInfo("127.0.0.1", peer.Port(), 0, kKd109Service, unit));
  ASSERT_TRUE(session.Start());
  const QuitAtEnd quit{session};
  ASSERT_TRUE(peer.Accept());
  const std::string p1 = "peripheral.input_pin.pin(1).status=";
  const std::string p2 = "peripheral.input_pin.pin(2).status=";
  peer.Write(Block({p1 + "break", p2 + "break"}));
  ASSERT_TRUE(WaitUntil([&] { return session.GetBlocks() == 1; }));

  // Two blocks and the start of a third in one write.
  peer.Write(Block({p1 + "make", p2 + "break"}) + Block({p1 + "make", p2 + "make"}) + p1 + "break\r\n");
  ASSERT_TRUE(WaitUntil([&] { return session.GetBlocks() == 3; }));
  EXPECT_EQ(Events(), (std::vector<std::string>{"[0]", "[1]"}));
  peer.Write(p2 + "break\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return session.GetBlocks() == 4; }));

  // A megabyte without an empty line: dropped, memory stays bounded, and
  // the block after it counts again.
  const std::string line = std::string(998, 'x') + "\r\n";
  std::string big;
  while (big.size() <= AlarmBlockReader::kDefaultCapacity) big += line;
  peer.Write(big + "\r\n");
  peer.Write(Block({p1 + "make", p2 + "make"}));
  ASSERT_TRUE(WaitUntil([&] { return session.GetBlocks() == 5; }));
  EXPECT_EQ(session.GetDroppedBlocks(), 1);
  EXPECT_LE(session.GetBlockMemory(), AlarmBlockReader::kDefaultCapacity);
  EXPECT_EQ(Events(), (std::vector<std::string>{"[0]", "[1]", "[0]", "[1]"}));
}

TEST_F(AlarmTest, AnAlarmWithoutEventObjectIsLoggedAndNotRateLimited) {
  CapturedLog log;
  std::atomic<bool> serving{false};
  media_.Serve([&](const std::string& node, const std::string&) { return serving.load() || node.find("/ch[0]") == std::string::npos; });
  RawAlarmPeer peer;
  auto unit = std::make_shared<ComBrevUnitInfo>();
  unit->SetId(0);
  unit->SetAlarmTrigger(0, "make", 600000);
  ComBrevClientSessionAlarmCtrlWin session(&media_);
  ASSERT_TRUE(session.SetSessionInfo("127.0.0.1", peer.Port(), 0, kKd109Service, unit));
  ASSERT_TRUE(session.Start());
  const QuitAtEnd quit{session};
  ASSERT_TRUE(peer.Accept());
  const std::string p1 = "peripheral.input_pin.pin(1).status=";
  peer.Write(Block({p1 + "break"}) + Block({p1 + "make"}));
  ASSERT_TRUE(WaitUntil([&] { return session.GetBlocks() == 2; }));
  EXPECT_TRUE(Events().empty());
  int fatal = 0;
  for (const auto& r : log.File().Records()) fatal += r.level == kLogFatal && r.secondText == "GetServiceObject";
  EXPECT_EQ(fatal, 1);
  // The lost alarm did not start the minimum interval: the next one reports.
  serving = true;
  peer.Write(Block({p1 + "break"}) + Block({p1 + "make"}));
  ASSERT_TRUE(WaitUntil([&] { return session.GetBlocks() == 4; }));
  EXPECT_EQ(Events(), std::vector<std::string>{"[0]"});
}

TEST_F(AlarmTest, KeepAliveGoesOutAtMostEveryEightSeconds) {
  ClockOverride restore;
  ASSERT_NO_FATAL_FAILURE(StartUnits({"model=KD-109"}, kOnChangeOnly));
  ASSERT_EQ(wnd_->StartAlarmCtrl(0, 0, kKd109Service), 0);
  ASSERT_TRUE(WaitBlocks(1));  // connected
  auto keepAliveBytes = [&] {
    const std::string c = Command("counters 0");
    const auto at = c.find("keepalive_bytes=");
    return at == std::string::npos ? -1 : std::stoi(c.substr(at + 16));
  };
  Clock::Offset(8001);
  ASSERT_EQ(wnd_->SendAlarmRequest(0), 0);
  ASSERT_TRUE(WaitUntil([&] { return keepAliveBytes() == 2; }));
  // Two more within eight seconds send nothing; the one after them does.
  wnd_->SendAlarmRequest(0);
  Clock::Offset(7000);
  wnd_->SendAlarmRequest(0);
  Clock::Offset(1001);
  wnd_->SendAlarmRequest(0);
  ASSERT_TRUE(WaitUntil([&] { return keepAliveBytes() >= 4; }));
  // Handled in order: had either of the first two gone out, this would be 6.
  wnd_->SendAlarmRequest(0);
  Clock::Offset(8001);
  wnd_->SendAlarmRequest(0);
  ASSERT_TRUE(WaitUntil([&] { return keepAliveBytes() >= 6; }));
  EXPECT_EQ(keepAliveBytes(), 6);
  EXPECT_EQ(wnd_->SendAlarmRequest(7), -1) << "no such unit";
}

TEST_F(AlarmTest, ReconnectsAfterKdsimRestartsAndWarnsForTheEventLog) {
  CapturedLog log;
  ClockOverride restore;
  media_.unitNames[0] = "Front door";
  // A port this test holds, outside the range the kernel picks from: while
  // the device is away, no other program's socket can take it, nor can the
  // session's own connect meet itself there, so the reconnection must fail.
  const int port = ReservedPort();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(StartUnits({"model=KD-109 alarm=" + std::to_string(port)}, kOnChangeOnly));
  wnd_->SetAlarmTrigger(0, 0, "make", 0);
  ASSERT_EQ(wnd_->StartAlarmCtrl(0, 0, kKd109Service), 0);
  ASSERT_TRUE(WaitBlocks(1));
  EXPECT_EQ(Command("pin 0 1 make"), "ok");
  ASSERT_TRUE(WaitBlocks(2));
  ASSERT_EQ(Events().size(), 1U);

  sim_.reset();  // the device goes away...
  // The session's reconnection may reach kdsim's listening socket as it
  // closes, and the kernel may then drop the half-made connection without a
  // reset: the session holds a connection nobody answers. The service's
  // alarm object sends the keep-alive now and then, which the closed port
  // answers with a reset; so does this wait, with the clock moved past the
  // keep-alive's interval each time.
  auto lastKeepAlive = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] {
    if (std::chrono::steady_clock::now() - lastKeepAlive > std::chrono::milliseconds(200)) {
      lastKeepAlive = std::chrono::steady_clock::now();
      Clock::Offset(ComBrevClientSessionAlarmCtrlWin::kKeepAliveMs + 1);
      wnd_->SendAlarmRequest(0);
    }
    return Session()->GetConnectFailures() >= 1;
  })) << SessionReport(log, port);
  // ...and comes back at the same address; the pin is at its trigger, but
  // the new connection's first block only records it.
  sim_ = std::make_unique<Kdsim>(std::vector<std::string>{"model=KD-109 alarm=" + std::to_string(port)}, kOnChangeOnly);
  ASSERT_TRUE(sim_->Ready());
  EXPECT_EQ(Command("pin 0 1 break"), "ok");
  ASSERT_TRUE(WaitBlocks(3));
  EXPECT_EQ(Command("pin 0 1 make"), "ok");
  ASSERT_TRUE(WaitBlocks(4));
  EXPECT_EQ(Events().size(), 2U);

  // The lost connection was warned about: in the log with its text, for the
  // event log with the message key and the unit's name.
  int logged = 0;
  for (const auto& r : log.File().Records()) {
    logged += r.level == kLogWarn && r.firstText == kDisconnectKey && r.secondText.starts_with("Alarm Disconnect(0)[");
  }
  EXPECT_GE(logged, 1);
  int events = 0;
  for (const auto& r : log.Events().Records()) {
    events += r.level == kLogWarn && r.firstText == kDisconnectKey && r.secondText == "Front door" && r.second == 3;
  }
  EXPECT_EQ(events, logged);
}

TEST_F(AlarmTest, ConnectFailuresRetryEvery500MsAndWarnAtMostOncePerInterval) {
  CapturedLog log;
  ClockOverride restore;
  Clock::SetManual(true);
  const LoopbackListener refusing(false);  // nobody listens, and nobody can take the port meanwhile
  const int port = refusing.Port();
  auto unit = std::make_shared<ComBrevUnitInfo>();
  unit->SetId(0);
  ComBrevClientSessionAlarmCtrlWin session(&media_);
  ASSERT_TRUE(session.SetSessionInfo("127.0.0.1", port, 0, kKd109Service, unit));
  ASSERT_TRUE(session.Start());
  const QuitAtEnd quit{session};
  auto warnings = [&] {
    int n = 0;
    for (const auto& r : log.Events().Records()) n += r.level == kLogWarn && r.firstText == kDisconnectKey;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return session.GetConnectFailures() == 1; }));
  // Each further attempt comes 500 ms after the last failure (the clock
  // stands still in between, so an early retry would run the count away).
  Clock::Advance(499);
  Clock::Advance(1);
  ASSERT_TRUE(WaitUntil([&] { return session.GetConnectFailures() == 2; }));
  // The first warning only once a minute has passed since the session was
  // made, then at most one a minute.
  int64_t failures = 2;
  for (int step = 0; step < 2 * 120 + 2; ++step) {
    Clock::Advance(500);
    ASSERT_TRUE(WaitUntil([&] { return session.GetConnectFailures() == failures + 1; }));
    ++failures;
    const int64_t elapsed = 500 + 500 * (step + 1);  // since the session was made
    EXPECT_EQ(warnings(), elapsed <= 60000 ? 0 : elapsed <= 120500 ? 1 : 2) << "at " << elapsed << " ms";
  }
}

}  // namespace
}  // namespace tuvo::test
