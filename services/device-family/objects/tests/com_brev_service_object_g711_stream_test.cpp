/*
 * Tests the two objects that pass the device's audio on to clients: one that keeps a device
 * connection and watches it, and a loop-back that just distributes blocks. Make builds either kind
 * on a one-channel configuration, starts it and registers the sessions. The tests then send
 * commands and blocks, and read the fake window's list of resets, the fake timer and the sessions'
 * messages. The last test checks the packet clock by itself, without an object.
 */
#include "services/device-family/objects/com_brev_service_object_g711_stream.h"

#include <gtest/gtest.h>

#include "framework/testing/framework_fixture.h"
#include "services/device-family/device/g711_packet.h"
#include "services/device-family/objects/tests/stream_object_fakes.h"

namespace tuvo::test {
namespace {

class G711StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureObjectSetup(); }

  // The node text carries the same channel number as the configuration, so both describe one
  // channel. Sessions are added after Start, and they are registered but not yet started: that
  // takes a START command.
  template <class Object>
  std::unique_ptr<Object> Make(int32_t channel, int32_t notConnectMs, int32_t sessions) {
    env_.config = ConfigFromXml(OneChannelConfig("g711ChList", channel, notConnectMs));
    auto object = std::make_unique<Object>(NodeIdOf(env_.config, "/unitList/unit/g711ChList/ch"), env_.Make());
    object->SetValue(BaseString("serviceName"), UtilTypedValue("tuvo.com.kd-109", 0, kMakeOwning));
    const std::string node = "tuvo.com.kd-109[0]/unit[3]/ch[" + std::to_string(channel) + "]";
    object->SetValue(BaseString("node"), UtilTypedValue(node.c_str(), 0, kMakeOwning));
    EXPECT_TRUE(object->Start());
    for (int32_t n = 1; n <= sessions; ++n) EXPECT_TRUE(object->AddSession(n, sessions_[n], BaseString("x")));
    return object;
  }
  static TuvoMessage Block() {
    TuvoMessage block(0, 0, kMakeShared);
    block.SetType(kMessageDevice);
    return block;
  }
  // Timer 0 drives the watch; the fake records each call to it as text.
  std::vector<std::string>& Worker() { return env_.timers.at(0)->calls; }
  size_t Events(const char* key) { return EventsNamed(log_, key); }

  ObjectSetup setup_;
  CapturedLog log_;
  FakeEnv env_;
  std::map<int32_t, FakeSession> sessions_;
};

TEST_F(G711StreamTest, StartedSessionsKeepTheDeviceConnectionAndTheWatchRunning) {
  auto object = Make<ComBrevServiceObjectG711Stream>(10, 5000, 3);
  TuvoMessage start1 = Command(1, "START");
  EXPECT_EQ(object->Recv(start1, 0), kMessageReply);
  EXPECT_EQ(TextOf(start1, "/command"), "OK.START");
  EXPECT_EQ(TextOf(start1, "/interface"), "stream.audio.g711.out");
  TuvoMessage start2 = Command(2, "START");
  object->Recv(start2, 0);
  ASSERT_FALSE(env_.window->g711Resets.empty());
  EXPECT_EQ(env_.window->g711Resets.back().rate, 15);
  EXPECT_EQ(env_.window->g711Resets.back().channel, 0);  // channel 10 is index 0
  // 66 ms is 1000 / 15 in whole milliseconds, the period that goes with rate 15.
  EXPECT_EQ(Worker().front(), "start 0 66 66");

  // A block reaches every registered session, started or not.
  TuvoMessage block = Block();
  object->Message(block, 0);
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(sessions_[n].Types().size(), 1u);

  TuvoMessage stop = Command(1, "STOP");
  object->Recv(stop, 0);
  EXPECT_EQ(env_.window->g711Resets.back().rate, 15);  // the other still listens
  EXPECT_TRUE(env_.timers.at(0)->running);
  EXPECT_TRUE(object->DeleteSession(2));
  // Session 3 is still registered but was never started, so it does not keep the connection or the
  // watch alive.
  EXPECT_EQ(env_.window->g711Resets.back().rate, 0);
  EXPECT_FALSE(env_.timers.at(0)->running);

  TuvoMessage set = Command(3, "SET");
  object->Recv(set, 0);
  EXPECT_EQ(TextOf(set, "/command"), "ERROR.SET");
  TuvoMessage unknown = Command(9, "START");
  // Session 9 was never added; its message is left as it was, without an error text.
  EXPECT_EQ(object->Recv(unknown, 0), kMessageNoReply);  // not answered
  EXPECT_EQ(TextOf(unknown, "/command"), "START");
}

TEST_F(G711StreamTest, HoldClosesTheConnectionAndReportsTheUnit) {
  auto object = Make<ComBrevServiceObjectG711Stream>(10, 5000, 1);
  env_.window->hold = 1;
  TuvoMessage start = Command(1, "START");
  object->Recv(start, 0);
  // Under a hold the START does not open the connection: the last reset asks for rate 0 and
  // reports it, while the watch keeps running.
  EXPECT_EQ(env_.window->g711Resets.back().rate, 0);
  EXPECT_EQ(env_.window->g711Resets.back().notify, 1);
  EXPECT_TRUE(env_.timers.at(0)->running);
}

TEST_F(G711StreamTest, OutageIsReportedOnceAndTheConnectionResetEveryTimeOut) {
  struct Case {
    int32_t notConnectMs;
    int32_t quietTicks;  // 66 ms ticks without a block that still pass
  };
  // The tick counts match (seconds + 1) * 15 - 1, with the seconds as AudioNotConnectSeconds
  // limits them: 0 ms gives 0 s and 14 ticks, 2500 ms gives 5 s and 89, and 60000 ms gives 30 s
  // and 464.
  for (const Case& c : {Case{0, 14}, Case{2500, 89}, Case{60000, 464}}) {
    env_ = FakeEnv{};
    CapturedLog log;
    auto object = Make<ComBrevServiceObjectG711Stream>(10, c.notConnectMs, 1);
    TuvoMessage start = Command(1, "START");
    object->Recv(start, 0);
    TuvoMessage block = Block();
    // One block and one tick put the object into normal delivery, so the quiet ticks are counted
    // from a known point. The resets made by the START are then cleared.
    object->Message(block, 0);
    object->ThreadCall(0);
    env_.window->g711Resets.clear();
    for (int32_t i = 0; i < c.quietTicks; ++i) object->ThreadCall(0);
    EXPECT_TRUE(env_.window->g711Resets.empty()) << c.notConnectMs;
    // This single tick crosses the limit. The object first closes the connection with a report and
    // then opens it again at rate 15.
    object->ThreadCall(0);
    ASSERT_EQ(env_.window->g711Resets.size(), 2u) << c.notConnectMs;
    EXPECT_EQ(env_.window->g711Resets[0].rate, 0);
    EXPECT_EQ(env_.window->g711Resets[0].notify, 1);
    EXPECT_EQ(env_.window->g711Resets[1].rate, 15);
    // Runs one tick more than quietTicks, which is a whole further time-out, so a third reset must
    // be there to look at.
    for (int32_t i = 0; i <= c.quietTicks; ++i) object->ThreadCall(0);
    EXPECT_EQ(env_.window->g711Resets[2].notify, 0);  // no second event in the same outage
    size_t notFound = 0;
    for (const CapturedRecord& r : log.Events().Records()) notFound += r.firstText == "/string/service/com/notFound";
    // Two time-outs have passed by now, yet the outage has one event. The log is created anew for
    // each case, so earlier cases do not add to the count.
    EXPECT_EQ(notFound, 1u);
  }
}

TEST_F(G711StreamTest, LoopbackOnlyFansOut) {
  auto object = Make<ComBrevServiceObjectG711LoopbackStream>(12, 5000, 2);
  TuvoMessage start = Command(1, "START");
  object->Recv(start, 0);
  EXPECT_EQ(TextOf(start, "/command"), "OK.START");
  TuvoMessage block = Block();
  object->Message(block, 0);
  // The loop-back has no device behind it: even a START neither resets a connection nor sets the
  // timer going.
  EXPECT_TRUE(env_.window->g711Resets.empty());
  EXPECT_FALSE(env_.timers.at(0)->running);
  // Session 2 sent no START, but gets the block all the same.
  EXPECT_EQ(sessions_[2].Types(), (std::vector<int32_t>{kMessageDevice}));
}

// The loop-back times its blocks with the packet clock started at the
// object's creation: the first block after a small step back of the wall
// clock still comes after that start.
TEST(LoopbackBlockTimeTest, FollowingStampsStepBy64MsFromTheStart) {
  // One block: its stamp, the wall clock when it arrives, and the time the packet clock should
  // give it.
  struct Step {
    uint32_t stamp;
    int64_t now;
    int64_t expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const int64_t t = 1'000'000;
  // A stamp 512 higher means 512 samples, 64 ms at the 8000 samples a second of G.711, so "steady"
  // gives t + 64 although the block came at t + 70. A jump, a repeat or a start at stamp 0 takes
  // the wall clock instead. In "clock back a little" the block comes 30 ms before the previous
  // time and gets that time plus 10. In "clock back far" the wall clock is taken as it is.
  const Case cases[] = {
      {"steady", {{1000, t, t}, {1512, t + 70, t + 64}, {2024, t + 140, t + 128}}},
      {"jump", {{1000, t, t}, {2000, t + 70, t + 70}}},
      {"repeat", {{1000, t, t}, {1000, t + 70, t + 70}}},
      {"first stamp zero", {{0, t, t}, {512, t + 70, t + 70}}},
      {"clock back a little", {{1000, t, t}, {5000, t - 30, t + 10}}},
      {"clock back far", {{1000, t, t}, {1512, t - 64, t - 64}}},
      {"first block just before the start", {{1000, t - 5030, t - 4990}}},
  };
  for (const Case& c : cases) {
    // The clock starts at t - 5000, so a first block at t - 5030 lies 30 ms before the start and
    // gets the start plus 10, t - 4990.
    G711PacketClock clock(t - 5000);
    // The steps of a case share one clock, since each result depends on the stamp and time before
    // it.
    for (const Step& s : c.steps) EXPECT_EQ(clock.Next(s.now, s.stamp), s.expected) << c.name;
  }
}

}  // namespace
}  // namespace tuvo::test
