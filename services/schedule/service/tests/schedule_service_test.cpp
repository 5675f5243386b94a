// tuvo.schedule in-process on a stopped clock, against a raw-SSP double of
// control.rec and control.eventlog: recStart within 100 ms of the window's
// start, renewal before the request lapses, recStop within 100 ms of the
// end; windows over midnight and terms over the new year never record; a window across a
// daylight-saving change (run under New York's and Tokyo's zones); entries
// with missing or illegal keys stay inert; control.schedule refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/thread_test_support.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/testing/service_app_fixture.h"
#include "services/schedule/service/schedule_service.h"
#include "services/schedule/service/tests/rec_double.h"

namespace tuvo::schedule {
namespace {

using test::RecDouble;

constexpr const char* kTarget = "tuvo.rec[0]/tuvo.com.kd-109[0]/unit[0]/ch[0]";

// The instant (ms) the local wall clock shows as this date and time.
int64_t WallInstant(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s = 0) {
  BaseTime time(0, 0, kMakeOwning);
  EXPECT_EQ(time.SetTime(y, mo, d, h, mi, s, 0, kTimeLocal), 0);
  return time.GetTime() * 1000;
}

std::string Entry(int32_t number, const std::string& keys) {
  return "\t\t<schedule type=\"long\" value=\"" + std::to_string(number) + "\">" + keys + "</schedule>\r\n";
}

std::string Keys(const std::string& start, const std::string& end, const std::string& termStart = "-",
                 const std::string& termEnd = "-", const std::string& repeat = "all",
                 const std::string& target = kTarget) {
  return "<targetNode value=\"" + target + "\"/><actionType value=\"rec\"/><startTime value=\"" + start +
         "\"/><endTime value=\"" + end + "\"/><termStart value=\"" + termStart + "\"/><termEnd value=\"" + termEnd +
         "\"/><repeat value=\"" + repeat + "\"/>";
}

class ScheduleServiceTest : public test::ServiceAppTest {
 protected:
  // One double and one port for the whole program: a process reads its
  // service list once.
  static void SetUpTestSuite() {
    double_ = new RecDouble();
    port_ = test::FreeLoopbackPort();
  }
  static void TearDownTestSuite() {
    delete double_;
    double_ = nullptr;
  }

  void SetUp() override {
    Clock::SetManual(true);
    double_->Clear();
    const int32_t port = port_;
    auto service = [](const char* name, int32_t at) {
      return std::string("<_service><name value=\"") + name +
             "\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\"" +
             std::to_string(at) + "\"/></_service>";
    };
    test::WriteConfig(conf_ / "tuvo_config.xml", test::Doc("\t<unit><groupNum type=\"long\" value=\"0\"/></unit>\r\n"));
    test::WriteConfig(conf_ / "tuvo.discovery_config.xml",
                      test::Doc("\t<serviceList type=\"list\">" + service("tuvo.schedule", port) +
                                service("tuvo.rec", double_->Port()) +
                                service("tuvo.eventlog.local", double_->Port()) + "</serviceList>\r\n"));
  }
  void TearDown() override {
    test::ServiceAppTest::TearDown();
    // Real time again first: whatever still waits for an answer may time out.
    Clock::Reset();
    watched_ = nullptr;
    if (root_) root_->Stop();
    root_.reset();
  }

  void StartWith(const std::string& entries, int64_t wallMs) {
    WriteServiceConfig("tuvo.schedule", "\t<_class><schedule/></_class>\r\n"
                                        "\t<scheduleList type=\"list\" class=\"schedule\">\r\n" +
                                            entries + "\t</scheduleList>\r\n");
    Clock::SetWallMs(wallMs);
    root_ = std::make_unique<ScheduleService>();
    ASSERT_TRUE(root_->Start(0));
    watched_ = Entry1();
  }
  ScheduleServiceObjectManager& Manager() {
    return *static_cast<ScheduleServiceObjectManager*>(
        UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  ScheduleServiceObject* Entry1() {
    TuvoServiceObject entry = Manager().FindEntry("schedule[1]");
    return static_cast<ScheduleServiceObject*>(entry.GetImplementation());
  }
  // Before a step of the clock, entry 1's thread gets the moment it needs:
  // a call that is due begins at its own tick, and one in progress (a
  // request and its answer) ends before the clock moves on. So the calls
  // keep to their tick grid and no answer is outrun, however slow the
  // machine. A call that needs the clock itself (a request's time-out)
  // still gets it, a step per pause.
  void Settle() {
    // Polled each millisecond: three builds' copies of this test share two
    // cores with everything else CI runs.
    if (watched_ != nullptr) test::WaitSettled(*watched_, std::chrono::milliseconds(500), std::chrono::milliseconds(1));
  }
  void Step(int64_t ms) {
    Settle();
    Clock::Advance(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Moves the stopped clock to `wallMs` in steps.
  void AdvanceTo(int64_t wallMs, int64_t stepMs) {
    while (Clock::WallMs() < wallMs) Step(std::min(stepMs, wallMs - Clock::WallMs()));
  }
  // Moves the clock on in 1 ms steps while `done` is false, up to
  // `limitWallMs`, and there waits for it with the clock stopped: what must
  // happen by the limit cannot be stamped later. Connections need the clock
  // to move, so the waits before a limit let it run.
  bool AdvanceUntil(const std::function<bool()>& done, int64_t limitWallMs, int64_t stepMs = 1) {
    return test::WaitUntil([&] {
      if (done()) return true;
      if (Clock::WallMs() < limitWallMs) Step(std::min(stepMs, limitWallMs - Clock::WallMs()));
      return done();
    });
  }
  // What the double was sent last, its times from `at`, and where the
  // entry and the clock stand: a request that never came says where it stopped.
  std::string Story(int64_t at) {
    std::ostringstream out;
    out << "clock at " << (Clock::WallMs() - at) << " ms, entry state "
        << (Entry1() != nullptr ? Entry1()->GetState() : -1) << "; the double's last requests:";
    const std::vector<RecDouble::Seen> all = double_->All();
    for (size_t i = all.size() > 12 ? all.size() - 12 : 0; i < all.size(); ++i) {
      const RecDouble::Seen& seen = all[i];
      out << "\n  " << (seen.wallMs - at) << " ms " << seen.interfaceName << " " << seen.command;
      if (seen.params.count("command") != 0) out << " " << seen.params.at("command");
    }
    return out.str();
  }
  bool InState(int32_t state) { return Entry1() != nullptr && Entry1()->GetState() == state; }
  size_t Sent(const char* word) { return double_->Find("control.rec", "EXECUTE", word).size(); }
  // The request must come at `at` or within 100 ms after it.
  RecDouble::Seen RequestWithin100ms(const char* word, int64_t at, size_t earlier) {
    AdvanceTo(at - 15000, 1000);
    AdvanceTo(at - 3000, 100);
    const int32_t standBy = word == std::string("recStart") ? kStateActiveStandBy : kStateIdleStandBy;
    EXPECT_TRUE(AdvanceUntil([&] { return InState(standBy); }, at - 1000));
    EXPECT_EQ(Sent(word), earlier) << "not before its time";
    AdvanceTo(at - 20, 10);
    EXPECT_TRUE(AdvanceUntil([&] { return Sent(word) > earlier; }, at + 100))
        << word << " never came; " << Story(at);
    const auto sent = double_->Find("control.rec", "EXECUTE", word);
    if (sent.size() <= earlier) return {};
    const RecDouble::Seen seen = sent[earlier];
    EXPECT_GE(seen.wallMs, at) << word;
    EXPECT_LE(seen.wallMs, at + 100) << word;
    return seen;
  }

  ClockOverride clock_;
  static inline RecDouble* double_ = nullptr;
  static inline int32_t port_ = 0;
  std::unique_ptr<ScheduleService> root_;
  ScheduleServiceObject* watched_ = nullptr;  // entry 1, while the root runs
};

TEST_F(ScheduleServiceTest, WindowStartsRenewsAndEnds) {
  const std::string inert =
      Entry(2, "<targetNode value=\"tuvo.rec[0]/other\"/><actionType value=\"alarm-stop\"/>") +
      Entry(3, "<targetNode value=\"tuvo.rec[0]/x\"/><actionType value=\"rec\"/><endTime value=\"11:00\"/>") +
      Entry(4, Keys("10:00", "11:00", "-", "-", "Mon", "tuvo.rec[0]/y")) +
      Entry(5, Keys("10:00", "25:00", "-", "-", "all", "tuvo.rec[0]/z")) +
      Entry(1, Keys("10:00", "11:00", "-", "-", "all", "tuvo.rec[0]/second of one"));
  const int64_t start = WallInstant(2024, 6, 12, 10, 0);
  StartWith(Entry(1, Keys("10:00", "11:00")) + inert, start - 20000);

  const RecDouble::Seen first = RequestWithin100ms("recStart", start, 0);
  EXPECT_EQ(first.params.at("frameRate"), "1") << "framerate absent";
  EXPECT_EQ(first.params.at("period"), "600");
  const auto opened = double_->Find("control.rec", "START");
  ASSERT_EQ(opened.size(), 1U) << "only the entry that runs opens a session";
  EXPECT_EQ(opened[0].params.at("node"), kTarget);
  ASSERT_TRUE(AdvanceUntil([&] { return !double_->Find("control.eventlog", "SET").empty(); }, start + 100));
  const auto event = double_->Find("control.eventlog", "SET")[0];
  EXPECT_EQ(event.params.at("name"), "scheduleRecStart");
  EXPECT_EQ(event.params.at("targetNode"), kTarget);
  EXPECT_EQ(event.params.at("UTCTime").size(), 17U);

  // Renewed at the first check 300 s after the last request, long before it lapses.
  AdvanceTo(first.wallMs + 295000, 1000);
  EXPECT_EQ(Sent("recStart"), 1U);
  ASSERT_TRUE(AdvanceUntil([&] { return Sent("recStart") == 2; }, first.wallMs + 306000, 50));
  const int64_t renewed = double_->Find("control.rec", "EXECUTE", "recStart")[1].wallMs;
  EXPECT_GE(renewed, first.wallMs + 300000);
  EXPECT_LE(renewed, first.wallMs + 306000);

  RequestWithin100ms("recStop", WallInstant(2024, 6, 12, 11, 0), 0);
  const int64_t limit = Clock::WallMs() + 10000;
  ASSERT_TRUE(AdvanceUntil([&] { return !double_->Find("control.rec", "STOP").empty(); }, limit));
  ASSERT_TRUE(AdvanceUntil([&] { return double_->Find("control.eventlog", "SET").size() == 2; }, limit));
  EXPECT_EQ(double_->Find("control.eventlog", "SET")[1].params.at("name"), "scheduleRecStop");
  EXPECT_TRUE(AdvanceUntil([&] { return InState(kStateIdle); }, limit));

  // The inert entries: read, logged, never sending.
  for (const char* node : {"tuvo.rec[0]/other", "tuvo.rec[0]/x", "tuvo.rec[0]/y", "tuvo.rec[0]/z"}) {
    for (const auto& seen : double_->All()) EXPECT_NE(seen.params.count("node") ? seen.params.at("node") : "", node);
  }
  EXPECT_TRUE(AnyRecordHas("no startTime"));
  // The illegal value in a field of its own, after the text.
  bool illegalRepeat = false;
  for (const test::CapturedRecord& r : log_.File().Records()) {
    illegalRepeat = illegalRepeat || (r.level == kLogFatal && r.firstText == "illegal repeat param" && r.secondText == "Mon");
  }
  EXPECT_TRUE(illegalRepeat);
  EXPECT_TRUE(AnyRecordHas("no endTime (illegal: 25:00)"));
  TuvoServiceObject alarmStop = Manager().FindEntry("schedule[2]");
  EXPECT_STREQ(alarmStop.GetValue(BaseString("targetNodeName")).GetString().Str().c_str(), "tuvo.rec[0]/other");
  EXPECT_STREQ(Manager().FindEntry("schedule[1]").GetValue(BaseString("targetNodeName")).GetString().Str().c_str(),
               kTarget)
      << "the first entry of a number owns it";
}

// A recording service that was killed and started again knows no request
// of the connection before: the entry asks again as soon as its session has
// started the control on the new connection, not at the renewal minutes
// later, which left the window unrecorded until then.
TEST_F(ScheduleServiceTest, RequestSentAgainWhenTheRecordingServiceComesBack) {
  const int64_t start = WallInstant(2024, 6, 12, 10, 0);
  StartWith(Entry(1, Keys("10:00", "11:00")), start - 20000);
  const RecDouble::Seen first = RequestWithin100ms("recStart", start, 0);
  const size_t starts = double_->Find("control.rec", "START").size();
  AdvanceTo(first.wallMs + 1000, 10);
  double_->DropConnections();
  const int64_t dropped = Clock::WallMs();
  ASSERT_TRUE(AdvanceUntil([&] { return double_->Find("control.rec", "START").size() > starts; }, dropped + 30000, 50))
      << "the session did not start its control again; " << Story(dropped);
  const int64_t restarted = double_->Find("control.rec", "START").back().wallMs;
  ASSERT_TRUE(AdvanceUntil([&] { return Sent("recStart") == 2; }, restarted + 1000, 10)) << Story(dropped);
  const RecDouble::Seen again = double_->Find("control.rec", "EXECUTE", "recStart")[1];
  EXPECT_EQ(again.params.at("period"), "600");
  EXPECT_LE(again.wallMs, restarted + 1000);
  EXPECT_TRUE(double_->Find("control.rec", "EXECUTE", "recStop").empty());
}

TEST_F(ScheduleServiceTest, WindowsOverMidnightAndTermsOverTheNewYearNeverRecord) {
  // New Year's Eve: 22:00-0:00 records to the end of the day; 22:00-6:00
  // and the term 12/1-1/31 never do (the setup program refuses both).
  const int64_t start = WallInstant(2024, 12, 31, 22, 0);
  StartWith(Entry(1, Keys("22:00", "0:00", "12/31", "12/31")) +
                Entry(2, Keys("22:00", "6:00", "-", "-", "all", "tuvo.rec[0]/night")) +
                Entry(3, Keys("21:00", "0:00", "12/1", "1/31", "all", "tuvo.rec[0]/winter")),
            start - 20000);
  RequestWithin100ms("recStart", start, 0);
  RequestWithin100ms("recStop", WallInstant(2025, 1, 1, 0, 0), 0);
  AdvanceTo(WallInstant(2025, 1, 1, 2, 0), 30000);
  // A session opened again after an answer the stepped clock outran is
  // still the same window's.
  const auto opened = double_->Find("control.rec", "START");
  ASSERT_FALSE(opened.empty());
  for (const auto& start : opened) {
    EXPECT_EQ(start.params.at("node"), kTarget) << "only the window to 0:00 opened a session";
  }
}

TEST_F(ScheduleServiceTest, WindowAcrossADaylightSavingChange) {
  // 2024-03-10 (a Sunday): New York skips from 02:00 to 03:00, so the
  // window 01:59-03:01 lasts two minutes there and 62 minutes in Tokyo.
  const int64_t start = WallInstant(2024, 3, 10, 1, 59);
  const int64_t end = WallInstant(2024, 3, 10, 3, 1);
  StartWith(Entry(1, Keys("1:59", "3:01", "3/10", "3/10", "sun")), start - 20000);
  RequestWithin100ms("recStart", start, 0);
  RequestWithin100ms("recStop", end, 0);
  if (std::string(std::getenv("TZ") != nullptr ? std::getenv("TZ") : "") == "America/New_York") {
    EXPECT_EQ(end - start, 2 * 60000);
  }
}

TEST_F(ScheduleServiceTest, StartInsideAWindowRecordsAtOnce) {
  const int64_t now = WallInstant(2024, 6, 12, 10, 30);
  StartWith(Entry(1, Keys("10:00", "11:00")), now);
  // Two steps of the cycle, each on the check that follows: well before the
  // idle pace of 5000 ms would allow.
  ASSERT_TRUE(AdvanceUntil([&] { return Sent("recStart") == 1; }, now + 4000, 2));
  EXPECT_LT(double_->Find("control.rec", "EXECUTE", "recStart")[0].wallMs, now + 4000);
}

TEST_F(ScheduleServiceTest, ControlScheduleAcceptsSessionsButRefusesCommands) {
  StartWith(Entry(1, Keys("10:00", "11:00")), WallInstant(2024, 6, 12, 12, 0));
  Clock::SetManual(false);  // the server's side runs on the clock
  test::RawPeer peer;
  ASSERT_TRUE(peer.Connect(Manager().GetPort()));
  test::ServicePeer client{std::move(peer)};
  client.Send("SSP/1.0 START control.schedule node=\"tuvo.schedule[0]/schedule[1]\"\r\n\r\n");
  // The reader of the test peer reads answers just as it reads requests.
  auto answer = client.Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->command, "ERROR.START");
  client.Send("SSP/1.0 GET control.schedule name=\"x\"\r\n\r\n");
  answer = client.Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->command, "ERROR.GET");
  client.Send("SSP/1.0 START control.schedule node=\"tuvo.schedule[0]/schedule[9]\"\r\n\r\n");
  answer = client.Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->command, "ERROR.START") << "no such entry";
}

}  // namespace
}  // namespace tuvo::schedule

namespace tuvo::schedule {
namespace {

class ScheduleStartTest : public test::ServiceAppTest {};

TEST_F(ScheduleStartTest, AStartThatCannotServeFailsTheRoot) {
  WriteCommon("tuvo.schedule", 1023);
  WriteServiceConfig("tuvo.schedule", "\t<scheduleList/>\r\n");
  ScheduleService root;
  EXPECT_FALSE(root.Start(0));
  EXPECT_TRUE(AnyRecordHas("settingPort error"));
}

// A stop that cannot have the manager's lock within its wait fails with the
// manager's own record, ERROR "mutexTimeout" with the holder's tag, and
// leaves the entries running; once the lock is free the stop goes through.
TEST_F(ScheduleStartTest, AStopThatCannotHaveTheManagersLockFails) {
  WriteCommon("tuvo.schedule", test::FreeLoopbackPort());
  WriteServiceConfig("tuvo.schedule", "\t<scheduleList/>\r\n");
  ScheduleService root;
  ASSERT_TRUE(root.Start(0));
  auto& manager = *static_cast<ScheduleServiceObjectManager*>(
      UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  {
    ClockOverride clock;
    Clock::SetManual(true);
    BaseMutexLock hold(manager.LockForTest());
    ASSERT_TRUE(hold.Lock(42));
    std::atomic<bool> done{false};
    bool stopped = true;
    std::thread stopper([&] {
      stopped = manager.Stop();
      done = true;
    });
    // Clock time passes, as for the lock's wait, until the stop gives up.
    ASSERT_TRUE(test::WaitUntil([&] {
      Clock::Advance(100);
      return done.load();
    }));
    stopper.join();
    EXPECT_FALSE(stopped);
  }
  bool recorded = false;
  for (const test::CapturedRecord& r : log_.File().Records()) {
    recorded = recorded || (r.level == kLogError && r.firstText.empty() && r.secondText == "mutexTimeout\t42");
  }
  EXPECT_TRUE(recorded);
  EXPECT_TRUE(manager.IsStarted());
  EXPECT_TRUE(root.Stop());
  EXPECT_FALSE(manager.IsStarted());
}

}  // namespace
}  // namespace tuvo::schedule
