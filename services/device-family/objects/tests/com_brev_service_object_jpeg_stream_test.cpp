#include "services/device-family/objects/com_brev_service_object_jpeg_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "services/device-family/objects/tests/stream_object_fakes.h"

namespace tuvo::test {
namespace {

constexpr const char* kChannelPath = "/unitList/unit/jpegChList/ch";

class JpegStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureObjectSetup(); }

  // An object on channel 1 of unit 3, started, with `sessions` registered.
  void Make(int32_t notConnectMs = 5000, int32_t sessions = 3) {
    env_.config = ConfigFromXml(OneChannelConfig("jpegChList", 1, notConnectMs, "<name value=\"gate\"/>"));
    object_ = std::make_unique<ComBrevServiceObjectJpegStream>(NodeIdOf(env_.config, kChannelPath), env_.Make());
    object_->SetValue(BaseString("serviceName"), UtilTypedValue("tuvo.com.kd-109", 0, kMakeOwning));
    object_->SetValue(BaseString("node"), UtilTypedValue("tuvo.com.kd-109[0]/unit[3]/ch[1]", 0, kMakeOwning));
    ASSERT_TRUE(object_->Start());
    for (int32_t n = 1; n <= sessions; ++n) ASSERT_TRUE(object_->AddSession(n, sessions_[n], BaseString("x")));
  }
  TuvoMessage Send(int32_t session, const char* command, std::map<std::string, int32_t> numbers = {},
                   std::map<std::string, std::string> text = {}) {
    TuvoMessage message = Command(session, command, text, numbers);
    last_ = object_->Recv(message, 0);
    return message;
  }
  void Start(int32_t session, int32_t rate) { Send(session, "START", {{"/param/rate", rate}}); }
  void RateCheck() { object_->ThreadCall(ComBrevServiceObjectJpegStream::kRateCall); }
  void Watch(int32_t times = 1) {
    for (int32_t i = 0; i < times; ++i) object_->ThreadCall(ComBrevServiceObjectJpegStream::kWatchCall);
  }
  // `seconds` looks of the watch a second apart, as its timer makes them.
  void Quiet(int32_t seconds) {
    for (int32_t i = 0; i < seconds; ++i) {
      Watch();
      Clock::Advance(1000);
    }
  }
  void Picture() {
    TuvoMessage picture(0, 0, kMakeShared);
    picture.SetType(kMessageJpeg);
    object_->Message(picture, 0);
  }
  std::vector<std::string> RateThreadCalls() { return env_.timers.at(1)->calls; }
  std::vector<CapturedRecord> Events(const char* key) {
    std::vector<CapturedRecord> out;
    for (const CapturedRecord& r : log_.Events().Records()) {
      if (r.firstText == key) out.push_back(r);
    }
    return out;
  }
  int32_t Count(int32_t rate, int32_t notify) {
    int32_t n = 0;
    for (const auto& r : env_.window->jpegResets) n += (r.rate == rate && r.notify == notify) ? 1 : 0;
    return n;
  }

  ObjectSetup setup_;
  CapturedLog log_;
  FakeEnv env_;
  std::map<int32_t, FakeSession> sessions_;
  std::unique_ptr<ComBrevServiceObjectJpegStream> object_;
  int32_t last_ = 0;
};

TEST_F(JpegStreamTest, DeviceIsAskedTheHighestRateFasterAtOnceSlowerAtTheNextCheck) {
  Make();
  Start(1, 5);
  RateCheck();
  // A rate above the device's runs the check at once; the others wait a period.
  Start(2, 15);
  EXPECT_EQ(RateThreadCalls().back(), "restart 1 0");
  env_.window->jpegResets.clear();
  RateCheck();
  RateCheck();  // the check after the pause
  EXPECT_EQ(env_.window->JpegRates(), (std::vector<int32_t>{0, 15}));
  Start(3, 10);
  EXPECT_EQ(RateThreadCalls().back(), "restart 1 1000");
  RateCheck();
  EXPECT_EQ(env_.window->JpegRates(), (std::vector<int32_t>{0, 15}));
  EXPECT_EQ(env_.window->jpegResets.back().unit, 3);
  EXPECT_EQ(env_.window->jpegResets.back().channel, 1);
  EXPECT_EQ(env_.timers.at(0)->calls.back(), "start 0 1000 1000");  // the watch runs

  Send(2, "STOP");
  EXPECT_EQ(RateThreadCalls().back(), "restart 1 1000");
  RateCheck();
  // A connected session is told 0 before the new rate, which the rate check
  // after a pause posts (nothing waits under the object lock).
  EXPECT_EQ(RateThreadCalls().back(), "restart 1 100");
  RateCheck();
  EXPECT_EQ(env_.window->JpegRates(), (std::vector<int32_t>{0, 15, 0, 10}));

  env_.window->jpegResets.clear();
  TuvoMessage answer = Send(2, "START", {{"/param/rate", 25}});
  EXPECT_EQ(LongOf(answer, "/param/rate"), 25);
  EXPECT_EQ(RateThreadCalls().back(), "restart 1 0");
  RateCheck();
  RateCheck();  // the check after the pause
  EXPECT_EQ(env_.window->JpegRates(), (std::vector<int32_t>{0, 25}));
  RateCheck();  // nothing changed: the device is not asked again
  EXPECT_EQ(env_.window->JpegRates().size(), 2u);

  // The last started sessions leave: the device is told 0 and the watch stops.
  for (int32_t n = 1; n <= 3; ++n) EXPECT_TRUE(object_->DeleteSession(n));
  RateCheck();
  EXPECT_EQ(env_.window->JpegRates().back(), 0);
  EXPECT_EQ(object_->GetCurrentRate(), 0);
  EXPECT_EQ(env_.timers.at(0)->calls.back(), "stop");
  EXPECT_FALSE(object_->DeleteSession(1));
}

TEST_F(JpegStreamTest, StartAnswersTheDeliveredRate) {
  struct Case {
    int32_t under1Fps;
    std::optional<int32_t> asked;
    int32_t answered;
  };
  // Without slow rates the device runs at 1 for 0 and below, and the
  // client's session paces at the rate asked: the answer is that rate.
  const Case cases[] = {{0, 15, 15}, {0, 45, 30}, {0, -5, -5}, {0, 0, 0},     {0, std::nullopt, 1},
                        {1, -5, -5}, {1, 0, 0},   {1, 45, 30}, {1, -100, -60}, {1, -60, -60}};
  for (const Case& c : cases) {
    env_ = FakeEnv{};
    env_.settings["under1Fps"] = c.under1Fps;
    Make(5000, 1);
    std::map<std::string, int32_t> numbers;
    if (c.asked) numbers["/param/rate"] = *c.asked;
    TuvoMessage answer = Send(1, "START", numbers);
    EXPECT_EQ(last_, kMessageReply);
    EXPECT_EQ(TextOf(answer, "/command"), "OK.START");
    EXPECT_EQ(TextOf(answer, "/interface"), "stream.video.jpeg");
    EXPECT_EQ(LongOf(answer, "/param/rate"), c.answered) << c.under1Fps << " " << c.asked.value_or(-999);
  }
}

TEST_F(JpegStreamTest, ConfiguredRateAndStreamHoldChangeWhatTheDeviceIsTold) {
  env_.settings["useConfFramerate"] = 1;
  Make();
  TuvoMessage answer = Send(1, "START", {{"/param/rate", 12}});
  EXPECT_EQ(LongOf(answer, "/param/rate"), 12);
  RateCheck();
  EXPECT_EQ(env_.window->JpegRates(), (std::vector<int32_t>{1}));
  RateCheck();  // 12 keeps differing from 1: told again every check
  EXPECT_EQ(env_.window->JpegRates(), (std::vector<int32_t>{1, 1}));

  env_.settings.clear();
  env_.window->hold = 1;
  RateCheck();
  EXPECT_EQ(env_.window->jpegResets.back().rate, 0);
  EXPECT_EQ(env_.window->jpegResets.back().notify, 1);  // reported as not connected
}

// A stop before any picture counts towards the hold only when its session
// waited a second for one and the device gave none meanwhile: clients that
// start and stop at once (a burst of them), while the pictures flow to
// another one, must not take the device away from it.
TEST_F(JpegStreamTest, AStopCountsTowardsTheHoldOnlyAfterAQuietSecondOfWaiting) {
  ClockOverride clock;
  Clock::SetManual(true);
  Make(0, 2);
  struct Case {
    const char* what;
    bool pictureBefore;  // a picture just before the START (to another client)
    int64_t waitMs;      // between the START and the STOP
    bool pictureBetween;
    uint8_t reported;
  };
  const Case cases[] = {
      {"waited a second, nothing came", false, 1000, false, 1},
      {"stopped at once", false, 0, false, 0},
      {"a picture came", false, 1000, true, 0},
      {"stopped at once while pictures flow", true, 0, false, 0},
      {"waited, the device quiet the last second", true, 1000, false, 1},
  };
  for (const Case& c : cases) {
    env_.window->holdReports.clear();
    Start(2, 5);
    Clock::Advance(2000);
    if (c.pictureBefore) Picture();
    Start(1, 5);
    Clock::Advance(c.waitMs);
    if (c.pictureBetween) Picture();
    Send(1, "STOP");
    EXPECT_EQ(env_.window->holdReports, std::vector<uint8_t>{c.reported}) << c.what;
  }
}

// A picture that arrives while the object's lock is taken (on a loaded
// machine a burst of sessions keeps it busy for seconds, and the pictures
// wait or time out) still shows that the device delivers: a stop served
// meanwhile must not count towards the hold, which would take the device
// from the client that still streams for minutes.
TEST_F(JpegStreamTest, APictureWaitingForTheBusyObjectKeepsAStopFromHoldingTheDevice) {
  ClockOverride clock;
  Clock::SetManual(true);
  Make(0, 2);
  Start(2, 5);
  Clock::Advance(2000);
  Start(1, 5);
  Clock::Advance(1000);  // session 1 waited a second for its first picture
  env_.window->holdReports.clear();
  std::thread picture;
  env_.window->whileSettingRec = [&] {
    // Inside session 2's SET, which holds the object's lock: the device's
    // next picture arrives and waits for it, and session 1's STOP is served.
    picture = std::thread([&] { Picture(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (object_->ArrivedPictures() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(object_->ArrivedPictures(), 1u);
    Send(1, "STOP");
  };
  Send(2, "SET", {}, {{"/param/rec", "true"}});
  env_.window->whileSettingRec = nullptr;
  picture.join();
  EXPECT_EQ(env_.window->holdReports, std::vector<uint8_t>{0});
}

TEST_F(JpegStreamTest, CommandsFromUnknownSessionsOrWithoutDeviceWindowAreRefused) {
  Make(5000, 1);
  TuvoMessage unknown = Send(7, "START", {{"/param/rate", 5}});
  EXPECT_EQ(last_, kMessageReplyError);
  EXPECT_EQ(TextOf(unknown, "/command"), "ERROR.START");
  EXPECT_EQ(unknown.GetType(), kMessageDevice);
  env_.windowExists = false;
  TuvoMessage noWindow = Send(1, "STOP");
  EXPECT_EQ(TextOf(noWindow, "/command"), "ERROR.STOP");
  env_.windowExists = true;
  TuvoMessage other = Send(1, "KEEP");
  EXPECT_EQ(last_, kMessageReply);
  EXPECT_EQ(TextOf(other, "/command"), "<none>");
  EXPECT_EQ(TextOf(other, "/interface"), "stream.video.jpeg");
}

TEST_F(JpegStreamTest, EveryPictureAndBlankGoesToEverySessionAsSent) {
  Make(5000, 2);
  Start(1, 5);  // session 2 never starts: its stream session keeps pictures from its client
  TuvoMessage picture(0, 0, kMakeShared);
  picture.SetType(kMessageJpeg);
  picture.GetValues().PutValue(PathText("/command"), UtilTypedValue("DATA", 0, kMakeOwning));
  picture.GetValues().PutValue(PathText("/param/time"), UtilTypedValue("20261225120000000", 0, kMakeOwning));
  object_->Message(picture, 0);
  TuvoMessage blank(0, 0, kMakeShared);
  blank.SetType(kMessageDevice);
  blank.GetValues().PutValue(PathText("/param/blank"), UtilTypedValue(true, 0, kMakeOwning));
  object_->Message(blank, 0);
  TuvoMessage other(0, 0, kMakeShared);
  other.SetType(kMessageSsp);
  object_->Message(other, 0);
  for (int32_t n : {1, 2}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(sessions_[n].Types(), (std::vector<int32_t>{kMessageJpeg, kMessageDevice}));
    // Every reader sees the values the device session made, and no more.
    TuvoMessage got = sessions_[n].Messages().front();
    EXPECT_EQ(TextOf(got, "/command"), "DATA");
    EXPECT_EQ(TextOf(got, "/param/time"), "20261225120000000");
    EXPECT_EQ(TextOf(got, "/header/session"), "<none>");
    TuvoMessage last = sessions_[n].Messages().back();
    EXPECT_EQ(TextOf(last, "/command"), "<none>");
  }
}

TEST_F(JpegStreamTest, OutageWritesOneEventThenResetsEveryTimeOutAndFoundOnReturn) {
  constexpr int32_t kQuiet = 6;  // 5 s and one look for the device's interval
  ClockOverride clock;
  Clock::SetManual(true);
  Make(5000, 1);
  Start(1, 15);
  RateCheck();
  Clock::Advance(1000);  // past the grace after a rate change

  // Pictures never came: "NotFound" after more than five idle seconds and
  // the device's interval.
  Quiet(kQuiet);
  EXPECT_EQ(Count(0, 0), 3);  // retries after 1, 2 and 4 quiet seconds, backing off
  EXPECT_TRUE(Events("/string/service/com/notFound").empty());
  Watch();
  ASSERT_EQ(Events("/string/service/com/notFound").size(), 1u);
  EXPECT_EQ(Count(0, 1), 1);  // disconnect and blank picture

  Picture();
  Watch();
  const auto found = Events("/string/service/com/found");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, 1);   // the channel
  EXPECT_EQ(found[0].second, 1);  // live node
  EXPECT_EQ(found[0].secondText, "tuvo.com.kd-109[0]/unit[3]/ch[1]");
  EXPECT_EQ(env_.window->notFound, 1);
  Picture();
  Watch();
  Send(1, "START", {{"/param/rate", 15}});
  Picture();
  Watch();
  EXPECT_EQ(Events("/string/service/com/found").size(), 1u);  // once per delivery period

  // Now the unit has delivered: the outage reads "Disconnect", once.
  Clock::Advance(1000);
  Quiet(kQuiet + 1);
  EXPECT_EQ(Events("/string/service/com/disconnect").size(), 1u);
  // Through the outage the device is tried again at least every four
  // seconds besides the time-outs: pictures come back within about four
  // seconds of its return, not only at the next time-out.
  const int32_t retriedBefore = Count(0, 0);
  Quiet(kQuiet + 1);
  EXPECT_EQ(Events("/string/service/com/disconnect").size(), 1u);
  EXPECT_EQ(Count(0, 1), 3);  // but a blank picture and reconnect every time-out
  EXPECT_GE(Count(0, 0) - retriedBefore, 1);
  EXPECT_EQ(env_.window->jpegResets.back().rate, 15);
  Picture();
  Watch();
  EXPECT_EQ(Events("/string/service/com/found").size(), 2u);
}

TEST_F(JpegStreamTest, RetriesAndTimeOutsFollowTheRate) {
  ClockOverride clock;
  Clock::SetManual(true);
  struct Case {
    int32_t notConnectMs;
    int32_t under1Fps;
    int32_t rate;
    int32_t quietSeconds;  // watch runs without a picture before the time-out
    int32_t retries;       // retries among them, 1, 2, 4, 4, 4 ... s apart
  };
  // Every rate of a picture a second or more allows one quiet look on top of
  // the time-out: at 1 a second a look can fall between two pictures.
  const Case cases[] = {
      {0, 0, 1, 1, 0},       // no time-out: still one quiet second at 1 a second (no outage)
      {0, 0, 15, 1, 1},      // one quiet second, retried at 15
      {2500, 0, 15, 6, 3},   // 2.5 s reads as 5 s; retries backing off at 15
      {60000, 0, 1, 31, 9},  // 30 s at most; at rate 1 a retry needs two quiet seconds
      {0, 1, -10, 10, 0},    // a slow rate allows its period and is never retried
  };
  for (const Case& c : cases) {
    env_ = FakeEnv{};
    env_.settings["under1Fps"] = c.under1Fps;
    Make(c.notConnectMs, 1);
    Start(1, c.rate);
    RateCheck();
    Clock::Advance(1000);  // a look after the device was told the rate
    env_.window->jpegResets.clear();
    Quiet(c.quietSeconds);
    EXPECT_EQ(Count(0, 1), 0) << c.notConnectMs << " " << c.rate;
    EXPECT_EQ(Count(0, 0), c.retries) << c.notConnectMs << " " << c.rate;
    Watch();
    EXPECT_EQ(Count(0, 1), 1) << c.notConnectMs << " " << c.rate;
  }
}

// A watch called far more often than once a second (its timer woken by
// every rate change of a burst of clients) reconnected the device on every
// call, so no picture could ever come: retries back off in time, a picture
// brings back the first gap, and with the last session gone the watch does
// nothing before the rate check stops it.
TEST_F(JpegStreamTest, RetriesBackOffInTimeAndStopWithTheLastSession) {
  ClockOverride clock;
  Clock::SetManual(true);
  Make(30000, 1);
  Start(1, 15);
  RateCheck();
  Clock::Advance(1000);
  env_.window->jpegResets.clear();
  Watch(200);  // early calls: one retry
  EXPECT_EQ(Count(0, 0), 1);
  Clock::Advance(1000);
  Watch(200);
  EXPECT_EQ(Count(0, 0), 2);
  Quiet(2);
  EXPECT_EQ(Count(0, 0), 2) << "the third retry waits two seconds";
  Quiet(1);
  EXPECT_EQ(Count(0, 0), 3);
  Picture();
  Watch();
  Clock::Advance(1000);
  Watch();
  EXPECT_EQ(Count(0, 0), 4) << "after a picture the first retry follows a second";

  object_->DeleteSession(1);  // the rate check has not run yet
  env_.window->jpegResets.clear();
  Quiet(40);
  EXPECT_TRUE(env_.window->jpegResets.empty());
  EXPECT_TRUE(Events("/string/service/com/disconnect").empty());
}

TEST_F(JpegStreamTest, NotEncodedBlankCountsAsTheOutageAlreadyReported) {
  ClockOverride clock;
  Clock::SetManual(true);
  Make(0, 1);
  Start(1, 5);
  RateCheck();
  Clock::Advance(1000);
  TuvoMessage blank(0, 0, kMakeShared);
  blank.SetType(kMessageDevice);
  blank.GetValues().PutValue(PathText("/param/error"), UtilTypedValue("not encoded", 0, kMakeOwning));
  object_->Message(blank, 0);
  Quiet(6);  // a time-out every two quiet looks (no time-out and one look for the interval)
  EXPECT_TRUE(Events("/string/service/com/notFound").empty());
  EXPECT_TRUE(Events("/string/service/com/disconnect").empty());
  EXPECT_EQ(Count(0, 1), 3);
}

TEST_F(JpegStreamTest, MarkersAreSetPerChannelAndTheRecMarkerEndsWithItsSession) {
  Make(5000, 2);
  Send(1, "SET", {}, {{"/param/alarm", "door"}});
  TuvoMessage both = Send(2, "SET", {}, {{"/param/alarm", "ignored"}, {"/param/rec", "true"}});
  EXPECT_EQ(TextOf(both, "/command"), "OK.SET");
  EXPECT_EQ(env_.window->alarms, (std::vector<std::string>{"door"}));
  EXPECT_EQ(env_.window->rec, (std::vector<bool>{true}));
  object_->DeleteSession(1);
  EXPECT_EQ(env_.window->rec.size(), 1u);
  object_->DeleteSession(2);
  EXPECT_EQ(env_.window->rec, (std::vector<bool>{true, false}));
}

// A second viewer starting or stopping at 30 beside one at 5: the device is
// disconnected and reconnected at the new rate, and the look right after
// that change does not count as quiet time of the device.
TEST_F(JpegStreamTest, ARateChangeInProgressIsNoOutage) {
  ClockOverride clock;
  Clock::SetManual(true);
  Make(0, 2);
  Start(1, 5);
  RateCheck();
  Clock::Advance(1000);
  Picture();
  Watch();
  for (int round = 0; round < 2; ++round) {
    if (round == 0) {
      Start(2, 30);
    } else {
      Send(2, "STOP");
    }
    RateCheck();  // told 0 for the pause
    Clock::Advance(100);
    RateCheck();  // the new rate
    env_.window->jpegResets.clear();
    Clock::Advance(900);
    Watch();  // the reconnect has brought no picture yet
    Clock::Advance(1000);
    Watch();  // still within the allowance for the device's interval
    EXPECT_EQ(Count(0, 1), 0) << "round " << round;
    EXPECT_TRUE(Events("/string/service/com/notFound").empty());
    Picture();
    Watch();
  }
}

}  // namespace
}  // namespace tuvo::test
