// control.event of the UDP cameras against kdsim: START subscribes a session
// and has the camera register the alarm port, notifications become one
// REPORT per event value and camera input, and what is not a notification
// of a configured camera from its own address is dropped; the registration
// reports its failures once per interval.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/com-brevlinks/control/tests/udp_camera_fixture.h"

namespace tuvo::test {
namespace {

using Server = ComBrevlinksServiceObjectAlarmServer;

const CameraSetup kCamera{1, "tuvo.com.kd-107", "KD-107", "127.0.0.61"};
const CameraSetup kOther{4, "tuvo.com.kd-108", "KD-108", "127.0.0.64"};

// A client session of control.event: keeps the REPORTs pushed to it.
class Reports : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    UtilValues v = message.GetValues();
    std::lock_guard lock(mutex_);
    got_.push_back(TextValue(v, "/interface").value_or("") + " " + TextValue(v, "/command").value_or("") + " " +
                   TextValue(v, "/param/name").value_or(""));
    times_.push_back(TextValue(v, "/param/time").value_or(""));
    return true;
  }
  int32_t Message(TuvoMessage& message, int32_t /*argument*/) override { return Send(message) ? 1 : 0; }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }
  std::vector<std::string> All() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  std::string LastTime() {
    std::lock_guard lock(mutex_);
    return times_.empty() ? "" : times_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> got_;
  std::vector<std::string> times_;
};

class AlarmServerTest : public UdpCameraTest {
 protected:
  ~AlarmServerTest() override {
    StopService();  // the sessions below outlive the objects that push to them
  }
  Answer Request(int32_t session, const std::string& command, const std::string& node = "") {
    TuvoServiceObject o = Object("x", "control.event");
    TuvoMessage m = CameraRequest(session, command, node.empty() ? Params{} : Params{{"node", node}}, "control.event");
    const int32_t result = o.Recv(m, 0);
    return ReadAnswer(m, result);
  }
  bool Join(int32_t session, Reports& reports) {
    return Object("x", "control.event").AddSession(session, reports, BaseString("control.event"));
  }
  // A notification from kdsim's camera; waits for the server to have read it.
  void Alarm(int unit, int input, int event, bool spoof = false) {
    const uint64_t before = Seen();
    ASSERT_EQ(sim_->Command("alarm " + std::to_string(unit) + " " + std::to_string(input) + " " +
                            std::to_string(event) + (spoof ? " spoof" : "")),
              "ok sent=1");
    ASSERT_TRUE(WaitUntil([&] { return Seen() > before; }));
  }
  uint64_t Seen() { return Alarms().GetCounters().datagrams; }
  bool Registered(int unit) { return State(unit, "udp.alarm_to") != ""; }

  using Params = std::vector<std::pair<std::string, std::string>>;
  Reports a_, b_, c_, d_;
};

TEST_F(AlarmServerTest, OneReportPerEventValueOfEachCameraInput) {
  Clock::SetScale(10);  // the registration waits for the 2 s tick
  Start({kCamera, kOther});
  ASSERT_TRUE(Join(5, a_));
  ASSERT_TRUE(Join(6, b_));
  ASSERT_TRUE(Join(7, c_));
  const int32_t port = Alarms().GetPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(Request(5, "START", NodeOf(kCamera, 1)).command, "OK.START");
  EXPECT_EQ(Request(6, "START", NodeOf(kCamera, 0)).command, "OK.START");
  EXPECT_EQ(Request(7, "START", NodeOf(kCamera, 1)).command, "OK.START");
  EXPECT_EQ(Alarms().GetSubscriptions().at(5), "127.0.0.61ch[1]");
  // The camera control object of channel 0 registers the port the server listens on.
  ASSERT_TRUE(WaitUntil([&] { return Registered(kCamera.id); }));
  EXPECT_EQ(State(kCamera.id, "udp.alarm_to"), "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(DistinctWords(kCamera.id, 2304), std::vector<std::string>{std::to_string(port)});
  // kdsim holds the registration when it reads it; the object logs on the reply.
  EXPECT_TRUE(WaitUntil([&] { return Logged(kLogInfo, "Alarm Regist OK"); }));

  Alarm(kCamera.id, 1, 5);
  Alarm(kCamera.id, 1, 5);  // a repeat
  Alarm(kCamera.id, 1, 6);
  EXPECT_EQ(a_.All(), (std::vector<std::string>{"control.event REPORT event", "control.event REPORT event"}));
  EXPECT_EQ(c_.Count(), 2u);  // both sessions of the input
  EXPECT_EQ(b_.Count(), 0u);  // channel 0 hears nothing of input 1
  EXPECT_EQ(a_.LastTime().size(), 17u);
  // The same event value on input 0 is news for input 0.
  Alarm(kCamera.id, 0, 6);
  EXPECT_EQ(b_.Count(), 1u);
  EXPECT_EQ(a_.Count(), 2u);
  // Input code 100 is channel 2 (no one listens), code 2 is no input.
  Alarm(kCamera.id, 100, 9);
  Alarm(kCamera.id, 2, 9);
  const Server::Counters c = Alarms().GetCounters();
  EXPECT_EQ(c.repeats, 1u);
  EXPECT_EQ(c.ignored, 1u);
  EXPECT_EQ(a_.Count() + b_.Count() + c_.Count(), 5u);
}

TEST_F(AlarmServerTest, OnlyConfiguredCamerasFromTheirOwnAddress) {
  Clock::SetScale(10);
  Start({kCamera});
  ASSERT_TRUE(Join(5, a_));
  EXPECT_EQ(Request(5, "START", NodeOf(kCamera, 0)).command, "OK.START");
  ASSERT_TRUE(WaitUntil([&] { return Registered(kCamera.id); }));
  // Sent from another address in the camera's name: dropped.
  Alarm(kCamera.id, 0, 1, true);
  EXPECT_EQ(Alarms().GetCounters().spoofed, 1u);
  // Literal bytes from 127.0.0.1 naming 127.0.0.1, a camera nobody configured.
  const uint8_t notification[] = {0x01, 0x00, 0x90, 0x09, 127, 0, 0, 1, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(Alarms().GetPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_GT(::sendto(fd, notification, sizeof notification, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // Too short, and of another code.
  ASSERT_GT(::sendto(fd, notification, 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ::close(fd);
  EXPECT_TRUE(WaitUntil([&] {
    const auto c = Alarms().GetCounters();
    return c.unknown == 1 && c.ignored == 1;
  }));
  // The genuine one still comes through.
  Alarm(kCamera.id, 0, 1);
  EXPECT_EQ(a_.Count(), 1u);
}

TEST_F(AlarmServerTest, SubscriptionsBelongToTheirSession) {
  Clock::SetScale(10);
  Start({kCamera});
  ASSERT_TRUE(Join(5, a_));
  ASSERT_TRUE(Join(7, c_));
  EXPECT_EQ(Request(5, "START", NodeOf(kCamera, 1)).command, "OK.START");
  EXPECT_EQ(Request(7, "START", NodeOf(kCamera, 1)).command, "OK.START");
  ASSERT_TRUE(WaitUntil([&] { return Registered(kCamera.id); }));
  // A second START moves the session's subscription.
  EXPECT_EQ(Request(7, "START", NodeOf(kCamera, 0)).command, "OK.START");
  EXPECT_EQ(Alarms().GetSubscriptions().at(7), "127.0.0.61ch[0]");
  // Session 5 goes; a new connection gets number 5 and subscribes to nothing.
  EXPECT_TRUE(Object("x", "control.event").DeleteSession(5));
  ASSERT_TRUE(Join(5, b_));
  Alarm(kCamera.id, 1, 3);
  EXPECT_EQ(a_.Count() + b_.Count() + c_.Count(), 0u);
  Alarm(kCamera.id, 0, 3);
  EXPECT_EQ(c_.Count(), 1u);
  // STOP ends a subscription; without one there is no answer.
  EXPECT_EQ(Request(7, "STOP").command, "OK.STOP");
  EXPECT_EQ(Request(5, "STOP").result, kMessageNoReply);
  // Nodes the service does not know.
  Answer bad = Request(5, "START", "tuvo.com.kd-107[0]/unit[9]/ch[0]");
  EXPECT_EQ(bad.command, "ERROR.START");
  EXPECT_EQ(bad.cause, "get unit id error");
  bad = Request(5, "START", "tuvo.com.kd-105[0]/unit[1]/ch[0]");
  EXPECT_EQ(bad.cause, "no setting");
  EXPECT_EQ(Request(5, "START", "garbage").cause, "no setting");
  EXPECT_EQ(Request(5, "START").cause, "no setting");
}

TEST_F(AlarmServerTest, RegistrationFailuresAreReportedOncePerInterval) {
  // Time stands still and moves a tick at a time, each once the cameras'
  // answers to the tick's registration have been read: no answer can come
  // after its time-out however slow the machine.
  using Ctrl = ComBrevServiceObjectUdpCameraCtrl;
  Clock::SetManual(true);
  // The first camera's password is refused 20 times; the second's table is full once.
  Start({kCamera, kOther}, 0, {"fault 1 alarmreg 1 20", "fault 4 alarmreg 2 1"});
  ASSERT_TRUE(WaitDetected(kCamera));
  ASSERT_TRUE(WaitDetected(kOther));
  ASSERT_TRUE(Join(5, a_));
  EXPECT_EQ(Request(5, "START", NodeOf(kCamera, 0)).command, "OK.START");
  EXPECT_EQ(Request(5, "START", NodeOf(kOther, 0)).command, "OK.START");
  auto warnings = [&](const char* text) {
    size_t n = 0;
    for (const CapturedRecord& r : log_.File().Records()) n += r.level == kLogWarn && r.secondText.find(text) == 0;
    return n;
  };
  // Where a camera's registration stands: its failures, or -1 once done.
  auto standing = [&](const CameraSetup& c) {
    const Ctrl::Snapshot s = Camera(c).GetSnapshot();
    return s.alarmDone ? -1 : s.alarmFailures;
  };
  // No job or step under way: a tick that finds one is not a registration
  // (a job the STARTs began may still wait for its answer on a slow machine).
  auto idle = [&](const CameraSetup& c) {
    const Ctrl::Snapshot s = Camera(c).GetSnapshot();
    return s.state == Ctrl::kIdle && s.step == Ctrl::kNoStep;
  };
  // One tick: every camera not yet registered tries once, and its answer is read.
  auto tick = [&] {
    std::vector<std::pair<const CameraSetup*, int32_t>> waiting;
    for (const CameraSetup* c : {&kCamera, &kOther}) {
      if (standing(*c) == -1) continue;
      if (!WaitUntil([&] { return idle(*c); })) return false;
      waiting.emplace_back(c, standing(*c));
    }
    Clock::Advance(Ctrl::kTickMs);
    for (const auto& camera : waiting) {
      if (!WaitUntil([&] { return standing(*camera.first) != camera.second; })) return false;
    }
    return true;
  };
  // The event record that a camera takes the registration after failures.
  auto registeredEvents = [&] {
    size_t n = 0;
    for (const CapturedRecord& r : log_.File().Records()) n += r.firstText == "/string/service/com/alarmRegisterOK";
    return n;
  };
  // A record may reach the captured log just after the object counted it.
  auto reported = [&](const char* text, size_t n) { return WaitUntil([&] { return warnings(text) == n; }); };
  ASSERT_TRUE(tick());
  EXPECT_TRUE(reported("Alarm Regist Error(size over)", 1));
  ASSERT_TRUE(tick());
  EXPECT_EQ(standing(kOther), -1);
  EXPECT_TRUE(Registered(kOther.id));
  EXPECT_TRUE(WaitUntil([&] { return registeredEvents() == 1; }));
  // Fifteen failures a minute make one report; the sixteenth starts the next minute's.
  for (int attempt = 3; attempt <= 15; ++attempt) ASSERT_TRUE(tick());
  EXPECT_EQ(Words(kCamera.id, 2304).size(), 15u);
  EXPECT_TRUE(reported("Alarm Regist Error(Password)", 1));
  ASSERT_TRUE(tick());
  EXPECT_TRUE(reported("Alarm Regist Error(Password)", 2));
  // After the twentieth the camera takes it: an event record says so, once.
  for (int attempt = 17; attempt <= 21; ++attempt) ASSERT_TRUE(tick());
  EXPECT_EQ(standing(kCamera), -1);
  EXPECT_TRUE(Registered(kCamera.id));
  EXPECT_TRUE(WaitUntil([&] { return Logged(kLogInfo, "Alarm Regist OK"); }));
  EXPECT_EQ(registeredEvents(), 2u);
  EXPECT_EQ(Words(kCamera.id, 2304).size(), 21u);
  EXPECT_EQ(warnings("Alarm Regist Error(size over)"), 1u);
  EXPECT_EQ(warnings("Alarm Regist Error(Password)"), 2u);
}

TEST_F(AlarmServerTest, ARequestDuringTheRegistrationRunsWhenItEnds) {
  // Every answer 600 ms late: the registration's exchange stays open that long.
  const CameraSetup slow{1, "tuvo.com.kd-107", "KD-107", "127.0.0.61", "udp_delay=600"};
  Start({slow});
  ASSERT_TRUE(WaitDetected(slow));
  ASSERT_TRUE(Join(5, a_));
  EXPECT_EQ(Request(5, "START", NodeOf(slow, 0)).command, "OK.START");
  ASSERT_TRUE(WaitUntil([&] { return !Words(slow.id, 2304).empty(); }));
  const Answer a = Ask(slow, "SET", {{"name", "lens"}, {"zoom", "400"}});
  EXPECT_EQ(a.command, "OK.SET");
  EXPECT_EQ(a.name, "lens");
  EXPECT_TRUE(WaitUntil([&] { return Camera(slow).GetSnapshot().alarmDone; }));
}

// A camera the test plays itself: it reads the service's requests and
// answers each when the test says, so which attempt an answer follows is
// the test's choice, not the machine's.
class HandCamera {
 public:
  struct Request {
    sockaddr_in from;
    uint16_t sequence, code;
  };

  explicit HandCamera(const char* address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~HandCamera() { ::close(fd_); }
  HandCamera(const HandCamera&) = delete;
  HandCamera& operator=(const HandCamera&) = delete;
  int Port() const { return port_; }

  // The next request; nullopt when none came before the hang deadline.
  std::optional<Request> Next() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kHang.count())) != 1) return std::nullopt;
    uint8_t d[256];
    Request r{};
    socklen_t size = sizeof r.from;
    if (::recvfrom(fd_, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&r.from), &size) < 4) return std::nullopt;
    r.sequence = Word(d, 0);
    r.code = Word(d, 1);
    return r;
  }
  // An acknowledgement of `r` with result 0 and `w3` in word 3 (a version reply's model code).
  bool Ack(const Request& r, uint16_t w3 = 0) {
    const uint16_t words[] = {r.sequence, 0x7FFF, 0, w3, 0x0100, 0, 0};
    uint8_t d[sizeof words];
    for (size_t i = 0; i < std::size(words); ++i) {
      d[2 * i] = static_cast<uint8_t>(words[i]);
      d[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return ::sendto(fd_, d, sizeof d, 0, reinterpret_cast<const sockaddr*>(&r.from), sizeof r.from) == sizeof d;
  }

 private:
  static uint16_t Word(const uint8_t* d, size_t i) { return static_cast<uint16_t>(d[2 * i] | d[2 * i + 1] << 8); }
  int fd_;
  int port_ = 0;
};

TEST_F(AlarmServerTest, ALateAnswerToAnEarlierAttemptLeavesTheRegistrationItsTime) {
  using Ctrl = ComBrevServiceObjectUdpCameraCtrl;
  ClockOverride clock;
  Clock::SetManual(true);
  HandCamera hand("127.0.0.65");
  ASSERT_GT(hand.Port(), 0);
  constexpr uint16_t kVersionCode = 1, kRegistrationCode = 2304, kKd105 = 50;
  const CameraSetup camera{5, "tuvo.com.kd-105", "KD-105", "127.0.0.65", "", "", hand.Port(), 1};
  Start({camera});
  // The version query gets no answer until the tick has the object ask
  // again; the answer to the first attempt comes just after the second.
  auto next = [&] { return hand.Next().value_or(HandCamera::Request{}); };
  const HandCamera::Request first = next();
  ASSERT_EQ(first.code, kVersionCode);
  Clock::Advance(Ctrl::kTickMs);
  ASSERT_EQ(next().code, kVersionCode);
  ASSERT_TRUE(hand.Ack(first, kKd105));
  ASSERT_TRUE(WaitDetected(camera));
  // The answer came a tick after the first attempt: no quicker round trip
  // than the first base, which stays.
  EXPECT_EQ(Camera(camera).GetSnapshot().timeoutBase, Ctrl::kInitialBaseMs);
  // So a registration the camera answers after 600 ms is in time.
  ASSERT_TRUE(Join(5, a_));
  EXPECT_EQ(Request(5, "START", NodeOf(camera, 0)).command, "OK.START");
  Clock::Advance(Ctrl::kTickMs);
  HandCamera::Request registration = next();
  while (registration.code == kVersionCode) registration = next();  // more attempts of the detection
  ASSERT_EQ(registration.code, kRegistrationCode);
  Clock::Advance(600);
  ASSERT_TRUE(hand.Ack(registration));
  EXPECT_TRUE(WaitUntil([&] { return Camera(camera).GetSnapshot().alarmDone; }));
}

}  // namespace
}  // namespace tuvo::test
