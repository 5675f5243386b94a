// The client stream session against a service played by a raw socket that
// reads the requests with its own parser and answers in literal bytes.
// Time jumps forward when a test moves it; the command time-out is long.
#include "framework/session/client/tuvo_client_session_stream_imp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/base/system/util_system_info.h"
#include "framework/testing/client_session_peer.h"

namespace tuvo {
namespace {

using test::ManualTime;
using test::PeerRequest;
using test::Finish;
using test::kLongMs;
using test::ServicePeer;

class StreamSessionTest : public ::testing::TestWithParam<int32_t> {
 protected:
  StreamSessionTest() : session_(GetParam(), 0, kMakeShared) { session_.SetClient(&client_, 9);
    session_.SetTimeout(kLongMs);
  }
  ~StreamSessionTest() override { session_.Reset(); }

  void Aim(int port) {
    session_.SetTargetAddress(BaseString("127.0.0.1"), port, BaseString("[0]/camera[0]"), BaseString(""),
                              BaseString(""), 300, -1);
  }
  ServicePeer Accept() {
    auto accepted = std::async(std::launch::async, [&] { return listener_.Accept(); });
    return ServicePeer(Finish(accepted));
  }
  std::optional<PeerRequest> Next(ServicePeer& peer) {
    auto next = std::async(std::launch::async, [&] { return peer.Next(); });
    return Finish(next);
  }
  int32_t State() {
    return static_cast<TuvoClientSessionStreamImp*>(session_.GetImplementation())->GetStateForTest();
  }

  test::NetworkSetup setup_;
  ManualTime time_;
  test::RawListener listener_;
  test::DeliveryRecorder client_;
  TuvoClientSessionStream session_;
};

TEST_P(StreamSessionTest, DataAtTheRateAskedUntilStop) {
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  ServicePeer peer = Accept();
  std::optional<PeerRequest> start = peer.Expect("START");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->interfaceName, "stream.video.jpeg");
  EXPECT_EQ(start->params["node"], "[0]/camera[0]");
  EXPECT_EQ(start->params["rate"], "5");
  EXPECT_EQ(start->params["timeout"], "300");
  EXPECT_EQ(start->params.count("id"), 0U) << "object id -1 sends no id";
  peer.SendData("n=1", "early");  // before OK.START: not delivered
  peer.Answer("OK.START", "stream.video.jpeg", "rate=5");
  // A started video stream tells the load-control ratio: at once when the
  // process's ratio differs from the session's last one, else with the 20 s
  // refresh, so time is moved rather than waited for (what earlier tests
  // left in the process decides which).
  auto asked = std::async(std::launch::async, [&] { return peer.Expect("SET"); });
  std::optional<PeerRequest> ratio = Finish(asked);
  ASSERT_TRUE(ratio);
  EXPECT_EQ(ratio->params.count("ratio"), 1U) << ratio->raw;
  peer.SendData("n=2", "picture");
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Find("DATA").has_value(); }));
  auto data = client_.Find("DATA");
  EXPECT_EQ(data->params["n"], "2");
  EXPECT_EQ(data->payload, "picture");
  EXPECT_EQ(data->value, 9);

  UtilValues quality(0, kValuesTree, kMakeShared);
  quality.PutValue("/quality", UtilTypedValue(5, 0, kMakeOwning));
  auto set = std::async(std::launch::async, [&] { return session_.SetParameters(quality); });
  std::optional<PeerRequest> request = peer.Expect("SET");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["quality"], "5");
  EXPECT_TRUE(Finish(set)) << "taken by the started stream";

  ASSERT_TRUE(session_.StopStream());
  peer.SendData("n=3", "after stop");  // not delivered even before OK.STOP
  ASSERT_TRUE(peer.Expect("STOP"));
  peer.Answer("OK.STOP", "stream.video.jpeg");
  ASSERT_TRUE(test::WaitUntil([&] { return State() == 3; }));
  EXPECT_EQ(client_.Count("DATA"), 1U);
}

TEST_P(StreamSessionTest, WaitStartedReturnsWhenTheStartIsAnswered) {
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  ServicePeer peer = Accept();
  ASSERT_TRUE(peer.Expect("START"));
  EXPECT_FALSE(session_.WaitStarted(0)) << "not answered yet";
  // Time stands still: only the answer can end this wait.
  auto waited = std::async(std::launch::async, [&] { return session_.WaitStarted(kLongMs); });
  peer.Answer("OK.START", "stream.video.jpeg");
  EXPECT_TRUE(Finish(waited));
  EXPECT_TRUE(session_.WaitStarted(0)) << "a started stream stays started";
}

TEST_P(StreamSessionTest, AStartAnsweredOnAConnectionThatClosedIsNoStart) {
  // The service goes away for good: no connection made again can start the
  // stream anew (a recorder's stop asks whether a logout is worth waiting for).
  std::optional<test::RawListener> service(std::in_place);
  Aim(service->Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  auto accepted = std::async(std::launch::async, [&] { return service->Accept(); });
  ServicePeer peer(Finish(accepted));
  ASSERT_TRUE(peer.Expect("START"));
  peer.Answer("OK.START", "stream.video.jpeg");
  ASSERT_TRUE(test::WaitUntil([&] { return session_.WaitStarted(0); }));
  service.reset();
  peer.Close();
  EXPECT_TRUE(test::WaitUntil([&] { return !session_.WaitStarted(0); }));
}

TEST_P(StreamSessionTest, AnUnansweredStartIsReportedAndSentAgainWithItsParameters) {
  Aim(listener_.Port());
  UtilValues parameters(0, kValuesTree, kMakeShared);
  parameters.PutValue("/realTime", UtilTypedValue(false, 0, kMakeOwning));
  parameters.PutValue("/quality", UtilTypedValue(7, 0, kMakeOwning));
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 2, 4, parameters));
  ServicePeer peer = Accept();
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::optional<PeerRequest> start = Next(peer);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->command, "START");
    EXPECT_EQ(start->params["id"], "4");
    EXPECT_EQ(start->params["realTime"], "false") << "attempt " << attempt;
    EXPECT_EQ(start->params["quality"], "7") << "attempt " << attempt;
    if (attempt == 1) peer.Answer("ERROR.START", "stream.video.jpeg");  // reported; the time-out still repeats
  }
  auto report = client_.Find("DATA", "START ERROR");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->params["blank"], "true");
  EXPECT_EQ(report->value, 9);

  peer.Close();  // a reconnection starts the stream again with the same parameters
  ServicePeer again = Accept();
  std::optional<PeerRequest> start = again.Expect("START");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->params["quality"], "7");
  EXPECT_EQ(start->params["realTime"], "false");
}

// A refused START (an unknown node) is reported when the answer comes, not
// when the start time-out has passed.
TEST_P(StreamSessionTest, ARefusedStartIsReportedAtOnce) {
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  ServicePeer peer = Accept();
  ASSERT_TRUE(peer.Expect("START"));
  const int64_t refused = Clock::TickMs();
  peer.Answer("ERROR.START", "stream.video.jpeg");
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Find("DATA", "START ERROR").has_value(); }));
  EXPECT_LT(Clock::TickMs() - refused, TuvoClientSessionStreamImp::kStartTimeoutMs)
      << "reported only by the start time-out";
}

TEST_P(StreamSessionTest, AServiceThatCannotBeReachedIsReportedAndTriedAgain) {
  const test::RawListener refusing(false);  // bound, never listening: connections are refused
  Aim(refusing.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 1, -1));
  ASSERT_TRUE(ManualTime::AdvanceUntil([&] { return client_.Count("DATA") >= 2; }, 100))
      << "each connect time-out is reported";
  auto report = client_.Find("DATA", "SERVICE NOT FOUND");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->params["blank"], "true");
}

TEST_P(StreamSessionTest, ExitTargetStopsLogsOutAndCloses) {
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  ServicePeer peer = Accept();
  ASSERT_TRUE(peer.Expect("START"));
  peer.Answer("OK.START", "stream.video.jpeg");
  auto ratio = std::async(std::launch::async, [&] { return peer.Expect("SET"); });
  ASSERT_TRUE(Finish(ratio));  // the load-control ratio, time moved as above
  auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(-1); });
  ASSERT_TRUE(peer.Expect("STOP"));
  peer.Answer("OK.STOP", "stream.video.jpeg");
  ASSERT_TRUE(peer.Expect("LOGOUT"));
  peer.Close();
  EXPECT_TRUE(Finish(exit));
  EXPECT_TRUE(test::WaitUntil([&] { return State() == 0; }));
  // A new target operation connects again and starts the stream again.
  Aim(listener_.Port());
  ServicePeer again = Accept();
  EXPECT_TRUE(again.Expect("START"));

  // After reinit (a new transport and worker) the session serves again.
  auto* stream = static_cast<TuvoClientSessionStreamImp*>(session_.GetImplementation());
  ASSERT_TRUE(stream->reinit(GetParam()));
  EXPECT_TRUE(again.WaitClosed()) << "the old connection went with the old transport";
  Aim(listener_.Port());
  ServicePeer third = Accept();
  EXPECT_TRUE(third.Expect("START"));
}

// A handler that takes the lock its owner holds while it ends the session
// (here: the test thread). Counts the pictures it was given.
class LockingHandler : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage&, int32_t) override {
    entered_.fetch_add(1);
    std::lock_guard lock(ownerLock);
    taken_.fetch_add(1);
    return kMessageNoReply;
  }
  int32_t Entered() const { return entered_.load(); }
  int32_t Taken() const { return taken_.load(); }

  std::mutex ownerLock;

 private:
  std::atomic<int32_t> entered_{0};
  std::atomic<int32_t> taken_{0};
};

// Starts the stream and takes START's answer and the ratio.
void StartStream(ServicePeer& peer) {
  ASSERT_TRUE(peer.Expect("START"));
  peer.Answer("OK.START", "stream.video.jpeg");
  auto ratio = std::async(std::launch::async, [&] { return peer.Expect("SET"); });
  ASSERT_TRUE(Finish(ratio));
}

// A handler that did not consent to the reading thread waits for the lock
// the thread ending the session holds, and the service goes away after
// STOP: the session still sees the connection close and ExitTarget ends,
// because the handler waits off the reading thread. (What came after the
// held picture waits behind it, on either thread.)
TEST_P(StreamSessionTest, AHandlerWaitingForItsOwnersLockDoesNotHideTheClose) {
  LockingHandler handler;
  session_.SetClient(&handler, 9);
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  ServicePeer peer = Accept();
  StartStream(peer);
  {
    std::unique_lock owner(handler.ownerLock);
    peer.SendData("n=1", "picture");
    ASSERT_TRUE(test::WaitUntil([&] { return handler.Entered() == 1; }));
    auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(-1); });
    ASSERT_TRUE(peer.Expect("STOP"));
    peer.Close();
    EXPECT_TRUE(Finish(exit));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return handler.Taken() == 1; }));
}

// Pictures that come on the reading thread (the handler consented) while
// the session is ended, by ExitTarget and then by dropping the session:
// both end, and nothing is used after it went (the sanitizer builds).
TEST_P(StreamSessionTest, AStreamDeliveredOnTheReadingThreadEndsWhilePicturesFlow) {
  ASSERT_TRUE(session_.SetClientOnReadingThread(true));
  const auto flow = [](ServicePeer& peer, std::atomic<bool>& stop) {
    return std::async(std::launch::async, [&] {
      for (int i = 0; !stop.load(); ++i) {
        if (!peer.SendData("n=" + std::to_string(i), "picture")) return;
      }
    });
  };
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1));
  {
    ServicePeer peer = Accept();
    StartStream(peer);
    std::atomic<bool> stop{false};
    auto pictures = flow(peer, stop);
    ASSERT_TRUE(test::WaitUntil([&] { return client_.Count("DATA") > 0; }));
    auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(-1); });
    ASSERT_TRUE(peer.Expect("STOP"));
    stop = true;
    Finish(pictures);
    peer.Answer("OK.STOP", "stream.video.jpeg");
    ASSERT_TRUE(peer.Expect("LOGOUT"));
    peer.Close();
    EXPECT_TRUE(Finish(exit));
  }
  Aim(listener_.Port());
  ServicePeer peer = Accept();
  StartStream(peer);
  std::atomic<bool> stop{false};
  auto pictures = flow(peer, stop);
  const size_t before = client_.Count("DATA");
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Count("DATA") > before; }));
  auto dropped = std::async(std::launch::async, [&] { session_.Reset(); });
  Finish(dropped);
  stop = true;
  Finish(pictures);  // ends at the latest when a send meets the closed connection
}

TEST_P(StreamSessionTest, AnAudioStreamStartsWithItsAudioFieldsAndKeepsAliveWithKeep) {
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartAudioStream(BaseString("stream.audio.g711.out"), -1, true, 8000));
  ServicePeer peer = Accept();
  std::optional<PeerRequest> start = peer.Expect("START");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->interfaceName, "stream.audio.g711.out");
  EXPECT_EQ(start->params["sampleRate"], "8000");
  EXPECT_EQ(start->params["receive"], "true");
  EXPECT_EQ(start->params.count("rate"), 0U);
  peer.Answer("OK.START", "stream.audio.g711.out");
  std::optional<PeerRequest> keep = peer.Next(false);
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->command, "KEEP") << "no load-control ratio for audio: " << keep->raw;
  EXPECT_EQ(keep->interfaceName, "service");
}

// A microphone sends its blocks all the time, also while the stream
// connects anew after the service closed. Its sends must leave the
// connection to the worker: a socket made by a send the worker does not know
// of made every later connect of the worker fail, for good. The window is
// short: many reconnections, with blocks as fast as they go while the
// session has no connection or waits for one. (Once connected, the sender
// pauses: this peer reads only what it waits for, and a sender that
// outruns a peer that does not read is cut off by design.)
TEST_P(StreamSessionTest, BlocksSentWhileTheStreamConnectsAgainLeaveTheConnectionToTheWorker) {
  Aim(listener_.Port());
  ASSERT_TRUE(session_.StartAudioStream(BaseString("stream.audio.g711.in"), -1, false, 8000));
  std::atomic<bool> stop{false};
  auto sender = std::async(std::launch::async, [&] {
    while (!stop) {
      if (const int32_t state = State(); state != 0 && state != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      TuvoMessage block(0, 0, kMakeShared);
      UtilValues values = block.GetValues();
      values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
      values.PutValue("/interface", UtilTypedValue("stream.audio.g711.in", 0, kMakeOwning));
      session_.Send(block);
      std::this_thread::yield();
    }
    return true;
  });
  for (int round = 0; round < 200; ++round) {
    ServicePeer peer = Accept();
    std::optional<PeerRequest> request = Next(peer);
    while (request && request->command == "DATA") request = Next(peer);
    ASSERT_TRUE(request) << "no START on connection " << round;
    ASSERT_EQ(request->command, "START") << request->raw;
    peer.Answer("OK.START", "stream.audio.g711.in");
    ASSERT_TRUE(test::WaitUntil([&] { return session_.WaitStarted(0); })) << "round " << round;
    peer.Close();
    ASSERT_TRUE(test::WaitUntil([&] { return !session_.WaitStarted(0); })) << "round " << round;
  }
  stop = true;
  EXPECT_TRUE(Finish(sender));
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamSessionTest, ::testing::Values(3, 5),
                         [](const auto& info) { return info.param == 3 ? "Framing" : "TcpSsp"; });

// A service missing from the service list is looked up again every 2000 ms
// without a connection attempt; once the list has it, the session connects.
TEST(StreamSessionLookupTest, AnUnknownServiceIsLookedUpAgainUntilItAppears) {
  test::NetworkSetup setup;
  ManualTime time;
  test::RawListener listener;
  const std::filesystem::path conf(UtilSystemInfo(0).GetConfPath().Str());
  std::filesystem::create_directories(conf);
  const std::filesystem::path list = conf / "tuvo.discovery_config.xml";
  std::filesystem::remove(list);
  TuvoClientSessionManager(0).ThreadCall(0);
  TuvoClientSessionStream session(0, 0, kMakeShared);
  session.SetTarget(BaseString("tuvo.later[0]/camera[0]"), BaseString(""), BaseString(""), 300, -1);
  session.StartVideoStream(BaseString("stream.video.jpeg"), 1, -1);
  ManualTime::Advance(6000);
  std::ofstream(list, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><serviceList type=\"list\" class=\"_service\">"
         "<_service><name value=\"tuvo.later\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/>"
         "<port type=\"long\" value=\"" +
             std::to_string(listener.Port()) + "\"/></_service></serviceList></values>\r\n";
  auto accepted = std::async(std::launch::async, [&] { return listener.Accept(); });
  ServicePeer peer(Finish(accepted));
  std::optional<PeerRequest> start = peer.Expect("START");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->params["node"], "tuvo.later[0]/camera[0]") << "SetTarget sends the whole target as node";
  session.Reset();
  std::filesystem::remove(list);
}

}  // namespace
}  // namespace tuvo
