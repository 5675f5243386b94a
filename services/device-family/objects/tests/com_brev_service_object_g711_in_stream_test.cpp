/*
 * Tests the object that carries a client's voice to the device, against a fake device window. The
 * fixture starts the object on channel 11 with two registered sessions. Each test sends commands
 * or audio blocks, writes the device's side of the talk into g711InState by hand, and calls Tick
 * to let the object react. The results are read from the window's state and counters, the answered
 * message and the captured log.
 */
#include "services/device-family/objects/com_brev_service_object_g711_in_stream.h"

#include <gtest/gtest.h>

#include "framework/base/memory/base_memory_block.h"
#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "services/device-family/objects/com_brev_service_object_g711_stream.h"
#include "services/device-family/objects/tests/stream_object_fakes.h"

namespace tuvo::test {
namespace {

// object_ is declared after env_, log_ and sessions_, so it is destroyed before them.
class G711InStreamTest : public ::testing::Test {
 protected:
  // Some tests call this again after changing env_, so that a new object starts with the new
  // environment.
  void SetUp() override {
    EnsureObjectSetup();
    env_.config = ConfigFromXml(OneChannelConfig("g711ChList", 11, 0));
    object_ = std::make_unique<ComBrevServiceObjectG711InStream>(NodeIdOf(env_.config, "/unitList/unit/g711ChList/ch"),
                                                                 env_.Make());
    object_->SetValue(BaseString("serviceName"), UtilTypedValue("tuvo.com.kd-109", 0, kMakeOwning));
    object_->SetValue(BaseString("node"), UtilTypedValue("tuvo.com.kd-109[0]/unit[3]/ch[11]", 0, kMakeOwning));
    EXPECT_TRUE(object_->Start());
    for (int32_t n = 1; n <= 2; ++n) EXPECT_TRUE(object_->AddSession(n, sessions_[n], BaseString("x")));
  }
  // Recv writes its answer into the message it is given, so the command text is read back from the
  // same message. The return code is kept in result_ for tests that check it.
  std::string Send(int32_t session, const char* command) {
    TuvoMessage message = Command(session, command);
    result_ = object_->Recv(message, 0);
    return TextOf(message, "/command");
  }
  int32_t Data(int32_t session, int32_t bytes, uint32_t stamp) {
    TuvoMessage message = Command(session, "DATA", {{"/param/stamp", std::to_string(stamp)}});
    BaseMemoryBlock block(bytes, kMakeShared);
    // Each byte depends on its position and the stamp, so a test can tell which block arrived. The
    // value wraps at 256.
    for (int32_t i = 0; i < bytes; ++i) block.GetBuffer()[i] = static_cast<uint8_t>(i * 7 + stamp);
    block.SetData(nullptr, bytes);
    message.SetData(block);
    return object_->Recv(message, 0);
  }
  // Stands in for the timer, whose start the first test checks as call 1 every 1000 ms.
  void Tick() { object_->ThreadCall(1); }
  size_t Events(const char* key) { return EventsNamed(log_, key); }

  ObjectSetup setup_;
  CapturedLog log_;
  FakeEnv env_;
  std::map<int32_t, FakeSession> sessions_;
  std::unique_ptr<ComBrevServiceObjectG711InStream> object_;
  int32_t result_ = 0;
};

TEST_F(G711InStreamTest, TalkReservesConnectsSendsAndReleases) {
  EXPECT_EQ(env_.timers.at(0)->calls.front(), "start 1 1000 1000");
  EXPECT_EQ(Send(1, "START"), "OK.START");
  EXPECT_EQ(env_.window->g711InState, kG711InReserveWanted);
  Tick();
  EXPECT_EQ(env_.window->reservations, 1);  // the HTTP session sets 3
  // The fake window does not move on by itself; the test plays the device and sets each state that
  // the next tick should see.
  env_.window->g711InState = kG711InReserved;  // the device said yes
  Tick();
  EXPECT_EQ(env_.window->connects, 1);
  EXPECT_EQ(Data(1, 512, 4096), kMessageNoReply);  // before the connection: dropped
  EXPECT_TRUE(env_.window->sentStamps.empty());
  env_.window->g711InState = kG711InConnected;

  // Of these three blocks the one with exactly 512 bytes goes out; one byte less or more is
  // dropped, though the return code is the same.
  EXPECT_EQ(Data(1, 512, 4096), kMessageNoReply);
  EXPECT_EQ(Data(1, 511, 4608), kMessageNoReply);
  EXPECT_EQ(Data(1, 513, 4608), kMessageNoReply);
  EXPECT_EQ(env_.window->sentStamps, (std::vector<uint32_t>{4096}));
  ASSERT_EQ(env_.window->sentAudio.size(), 1u);
  // Byte 1 of the block is 1 * 7 + 4096 = 4103, which wraps to 7.
  EXPECT_EQ(env_.window->sentAudio[0][1], static_cast<uint8_t>(7 + 4096));

  // Another client can neither take over, talk in between nor stop the talk.
  EXPECT_EQ(Send(2, "START"), "ERROR.START");
  Data(2, 512, 9999);
  EXPECT_EQ(env_.window->sentStamps.size(), 1u);
  EXPECT_EQ(Send(2, "STOP"), "ERROR.STOP");
  EXPECT_EQ(env_.window->g711InState, kG711InConnected);
  EXPECT_EQ(Send(1, "START"), "ERROR.START");  // a standing talk is not started again

  EXPECT_EQ(Send(1, "STOP"), "OK.STOP");
  EXPECT_EQ(env_.window->g711InState, kG711InReleaseWanted);
  EXPECT_EQ(env_.window->disconnects, 1);
  // No tick has run since the STOP, so a new talk is accepted while the release is still wanted.
  EXPECT_EQ(Send(2, "START"), "OK.START");  // now the other may talk
  EXPECT_EQ(Send(2, "SET"), "ERROR.SET");
  // An unknown command is still answered, but the answer has no "/command" value.
  EXPECT_EQ(Send(2, "KEEP"), "<none>");
  EXPECT_EQ(result_, kMessageReply);
}

TEST_F(G711InStreamTest, StartOnAUnitWithoutTalkBackIsRefused) {
  env_.window->g711InState = kG711InNoSession;
  EXPECT_EQ(Send(1, "START"), "ERROR.START");
  EXPECT_EQ(env_.window->g711InState, kG711InNoSession);
  env_.windowExists = false;
  // The message comes back untouched, so the text is the request's own "START" and not an answer.
  EXPECT_EQ(Send(1, "START"), "START");  // nothing answered without the device window
  EXPECT_EQ(result_, 0);
}

TEST_F(G711InStreamTest, TheLastSessionLeavingReleasesTheDevice) {
  struct Case {
    int32_t state, after;
    int32_t disconnects;
  };
  // A connected talk is disconnected and released, a reservation under way falls back to idle, and
  // a unit without talk-back keeps its state.
  for (const Case& c : {Case{kG711InConnected, kG711InReleaseWanted, 1}, Case{kG711InReserveSent, kG711InIdle, 0},
                        Case{kG711InNoSession, kG711InNoSession, 0}}) {
    // A fresh environment sets the window's counters back to 0, so each case counts its own
    // disconnects.
    env_ = FakeEnv{};
    SetUp();
    env_.window->g711InState = c.state;
    object_->DeleteSession(1);
    object_->DeleteSession(2);
    Tick();
    EXPECT_EQ(env_.window->g711InState, c.after) << c.state;
    EXPECT_EQ(env_.window->disconnects, c.disconnects) << c.state;
  }
}

TEST_F(G711InStreamTest, RefusalsAndFailuresAreRetriedWithRareEvents) {
  ClockOverride clock;
  Clock::SetManual(true);
  // Must be set before the second SetUp, so that the new object is created with this interval.
  env_.settings["errorNotifyInterval"] = 5;
  SetUp();
  Send(1, "START");
  // Refused, lost and failed all lead back to a wanted reservation after one tick, so the object
  // keeps trying while the client still wants to talk.
  for (int32_t state : {kG711InRefused, kG711InLost, kG711InFailed}) {
    env_.window->g711InState = state;
    Tick();
    EXPECT_EQ(env_.window->g711InState, kG711InReserveWanted) << state;
  }
  EXPECT_EQ(Events("/string/service/com/g711InUnauthorized"), 0u);  // not within the first interval
  // One millisecond more than five minutes, so the interval has surely passed.
  Clock::Advance(5 * 60000 + 1);
  // Two refusals and one loss follow in the same interval. The second refusal writes no event, but
  // the loss writes its own, so one kind of event does not silence the other.
  env_.window->g711InState = kG711InRefused;
  Tick();
  env_.window->g711InState = kG711InRefused;
  Tick();
  env_.window->g711InState = kG711InLost;
  Tick();
  EXPECT_EQ(Events("/string/service/com/g711InUnauthorized"), 1u);
  EXPECT_EQ(Events("/string/service/com/g711InReserveError"), 1u);
}

TEST_F(G711InStreamTest, AcceptedBlocksGoToTheLoopbackListeners) {
  FakeEnv loopbackEnv;
  RegisteredPrototype<ComBrevServiceObjectG711LoopbackStream> prototype(15, loopbackEnv.Make());
  TuvoServiceObject loopback = prototype.Make(77);
  FakeSession listener;
  loopback.AddSession(5, listener, BaseString("x"));
  // The key is the interface name, a colon and the node text. The listener hangs on channel 12,
  // while the talk runs on channel 11 of the same unit.
  env_.objects.emplace("stream.audio.g711.out:tuvo.com.kd-109[0]/unit[3]/ch[12]", TuvoServiceObject(loopback, kCopyShare));
  Send(1, "START");
  env_.window->g711InState = kG711InConnected;
  Data(1, 512, 1000);
  Data(1, 512, 1512);
  // Too short to be accepted, so the listener hears two blocks and not three.
  Data(1, 100, 2024);
  ASSERT_EQ(listener.Messages().size(), 2u);
  // The second message has to carry the stamp of the second block, 1512.
  TuvoMessage heard = listener.Messages()[1];
  EXPECT_EQ(heard.GetType(), kMessageDevice);
  EXPECT_EQ(TextOf(heard, "/interface"), "stream.audio.g711.out");
  EXPECT_EQ(TextOf(heard, "/command"), "DATA");
  EXPECT_EQ(TextOf(heard, "/param/stamp"), "1512");
  EXPECT_EQ(TextOf(heard, "/param/time").size(), 17u);
  BaseMemoryBlock payload;
  heard.GetData(payload);
  EXPECT_EQ(payload.GetDataSize(), 512);
  env_.objects.clear();  // before the prototype leaves the factory
}

}  // namespace
}  // namespace tuvo::test
