// The client control session against a service played by a raw socket that
// reads the requests with its own parser and answers in literal bytes.
// Time jumps forward when a test moves it, so the session's time-outs
// pass when a test says so; the command time-out is long.
#include "framework/session/client/tuvo_client_session_control_imp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "framework/base/system/util_system_info.h"
#include "framework/testing/client_session_peer.h"
#include "framework/session/client/tuvo_client_session_stream_imp.h"

namespace tuvo {
namespace {

using test::ManualTime;
using test::PeerRequest;
using test::Finish;
using test::kLongMs;
using test::ServicePeer;

UtilValues Tree(std::initializer_list<std::pair<const char*, const char*>> leaves) {
  UtilValues tree(0, kValuesTree, kMakeShared);
  for (const auto& [path, value] : leaves) tree.PutValue(path, UtilTypedValue(value, 0, kMakeOwning));
  return tree;
}

class ControlSessionTest : public ::testing::TestWithParam<int32_t> {
 protected:
  ControlSessionTest() : session_(GetParam(), 0, kMakeShared) {
    session_.SetClient(&client_, 42);
    session_.SetTimeout(kLongMs);
    session_.SetTargetAddress(BaseString("127.0.0.1"), listener_.Port(), BaseString("[0]/demo"), BaseString(""),
                              BaseString(""), 300, -1);
  }
  ~ControlSessionTest() override { session_.Reset(); }

  // START answered by the peer; the started session's peer.
  ServicePeer Started(const UtilValues& parameters) {
    auto start = std::async(std::launch::async, [&] {
      return session_.StartControl(BaseString("control.demo"), parameters, -1);
    });
    ServicePeer peer(listener_.Accept());
    std::optional<PeerRequest> request = peer.Expect("START");
    if (request) {
      EXPECT_EQ(request->interfaceName, "control.demo");
      EXPECT_EQ(request->params["node"], "[0]/demo");
      EXPECT_EQ(request->params["timeout"], "300");
    }
    peer.Answer("OK.START", "control.demo", "id=5");
    EXPECT_TRUE(Finish(start));
    return peer;
  }

  int32_t State() {
    return static_cast<TuvoClientSessionControlImp*>(session_.GetImplementation())->GetStateForTest();
  }

  // The session wrote that a wait for its lock ran out: in the receiver of
  // messages (tag 12) or of connection events (tag 11).
  bool LockTimedOut(int32_t tag) {
    for (const test::CapturedRecord& r : log_.File().Records()) {
      if (r.second == tag && r.secondText.find("mutex timeout") != std::string::npos) return true;
    }
    return false;
  }
  // Holds the session's lock while `during` runs, and moves time on while
  // a thread waits for the lock, until that wait of `tag` ran out.
  bool HoldLockUntilTimedOut(int32_t tag, const std::function<void()>& during) {
    const BaseMutexHolder& sessionLock =
        static_cast<TuvoClientSessionControlImp*>(session_.GetImplementation())->LockForTest();
    const auto* mutex = static_cast<const BaseMutexWin*>(sessionLock.Get());
    BaseMutexLock hold(sessionLock);
    if (!hold.Lock(0)) return false;
    during();
    return test::WaitUntil([&] {
      if (mutex->GetWaiting() > 0) Clock::Offset(mutex->GetWaitMs() / 8);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return LockTimedOut(tag);
    });
  }
  static constexpr int32_t kTagRecv = 12;
  static constexpr int32_t kTagConnectionEvent = 11;

  test::NetworkSetup setup_;
  test::CapturedLog log_;
  ManualTime time_;
  test::RawListener listener_;
  test::DeliveryRecorder client_;
  TuvoClientSessionControl session_;
};

TEST_P(ControlSessionTest, CommandsWithTheirAnswersPushesAndTheLogout) {
  ServicePeer peer = Started(Tree({{"/camera/speed", "3"}}));
  EXPECT_EQ(session_.GetId(0), 5);

  auto get = std::async(std::launch::async, [&] { return session_.GetControl(BaseString("greeting"), true, -1); });
  std::optional<PeerRequest> request = peer.Expect("GET");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["name"], "greeting");
  EXPECT_EQ(request->params["observe"], "true");
  peer.Answer("OK.GET", "control.demo", "name=greeting value=hello");
  EXPECT_EQ(Finish(get).GetString().Str(), "hello");

  auto set = std::async(std::launch::async, [&] {
    return session_.SetControl(BaseString("level"), UtilTypedValue("x", 0, kMakeOwning), 2000);
  });
  request = peer.Expect("SET");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["name"], "level");
  EXPECT_EQ(request->params["value"], "x");
  peer.Answer("ERROR.SET", "control.demo");
  EXPECT_FALSE(Finish(set)) << "an ERROR answer fails the call";

  auto execute = std::async(std::launch::async, [&] {
    return session_.ExecuteControl(BaseString("report"), Tree({{"/level", "2"}}), -1);
  });
  request = peer.Expect("EXECUTE");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["command"], "report");
  EXPECT_EQ(request->params["level"], "2");
  peer.Answer("REPORT", "control.demo", "name=report");
  peer.Answer("OK.EXECUTE", "control.demo");
  EXPECT_TRUE(Finish(execute));
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Find("REPORT").has_value(); }));
  EXPECT_EQ(client_.Find("REPORT")->value, 42);

  // Not waiting: the answer is nobody's and goes to the client.
  auto queued = std::async(std::launch::async, [&] {
    return session_.SetControl(Tree({{"/a", "1"}}), 0);
  });
  request = peer.Expect("SET");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["a"], "1");
  EXPECT_EQ(request->params.count("name"), 0U);
  EXPECT_TRUE(Finish(queued));
  peer.Answer("OK.SET", "control.demo");
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Find("OK.SET").has_value(); }));
  EXPECT_FALSE(client_.Find("OK.GET")) << "awaited answers are not delivered";

  auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(-1); });
  ASSERT_TRUE(peer.Expect("STOP"));
  peer.Answer("OK.STOP", "control.demo");
  ASSERT_TRUE(peer.Expect("LOGOUT"));
  peer.Answer("OK.LOGOUT", "service");
  peer.Close();
  EXPECT_TRUE(Finish(exit)) << "ExitTarget returns once the connection closed";
  EXPECT_TRUE(test::WaitUntil([&] { return State() == 0; }));
}

// Answers are taken on the reading thread and pushes go to the client off
// it; a push read before an answer still reaches the client before the
// call that waits for the answer returns, as it always did.
TEST_P(ControlSessionTest, APushReadBeforeAnAnswerReachesTheClientBeforeTheCallReturns) {
  ServicePeer peer = Started(UtilValues());
  for (int round = 0; round < 20; ++round) {
    auto execute = std::async(std::launch::async, [&] {
      return session_.ExecuteControl(BaseString("report"), UtilValues(), -1);
    });
    ASSERT_TRUE(peer.Expect("EXECUTE"));
    const std::string name = "name=r" + std::to_string(round);
    ASSERT_TRUE(peer.Send("SSP/1.0/77 REPORT control.demo " + name + "\r\n\r\nSSP/1.0/77 OK.EXECUTE control.demo\r\n\r\n"));
    ASSERT_TRUE(Finish(execute));
    EXPECT_EQ(client_.Count("REPORT"), static_cast<size_t>(round + 1)) << "round " << round;
  }
}

// A client whose code waits (for its owner's lock, say) in a delivery while
// another thread ends its session: the end must not leave the transport's
// last reference to that delivery, which would destroy the transport on its
// own thread under the parse step that made the delivery.
TEST_P(ControlSessionTest, ASessionEndedWhileItsClientWaitsInADeliveryOutlivesTheDelivery) {
  struct WaitingClient : UtilLockedObject {
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> open{gate.get_future().share()};
    std::promise<void> left;
    std::atomic<bool> first{true};
    int32_t Message(TuvoMessage&, int32_t) override {
      if (first.exchange(false)) {
        entered.set_value();
        open.wait();
        left.set_value();
      }
      return kMessageNoReply;
    }
  } waiting;
  ServicePeer peer = Started(UtilValues());
  session_.SetClient(&waiting, 42);
  ASSERT_TRUE(peer.Send("SSP/1.0/77 REPORT control.demo name=r\r\n\r\n"));
  ASSERT_EQ(waiting.entered.get_future().wait_for(std::chrono::milliseconds(kLongMs)), std::future_status::ready);
  auto* core = static_cast<TuvoClientSessionControlImp*>(session_.GetImplementation());
  auto ended = std::async(std::launch::async, [&] { return session_.Exit(); });
  // The end waits for the transport's lock, which the delivery holds, until
  // that wait runs out; time moves on until the session has let go of its
  // transport, and only then does the client's code return.
  EXPECT_TRUE(test::WaitUntil([&] {
    Clock::Offset(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !core->HoldsTransportForTest();
  }));
  waiting.gate.set_value();
  Finish(ended);  // however the end went, nothing of the transport runs on freed memory
  // The end need not wait for the delivery where another reference keeps
  // the transport; the client outlives it here.
  EXPECT_EQ(waiting.left.get_future().wait_for(std::chrono::milliseconds(kLongMs)), std::future_status::ready);
}

// A caller that waits sends its command itself. KEEP still comes only
// after a whole interval (5000 ms) without a command, as when every
// command went out from the session's thread.
TEST_P(ControlSessionTest, KeepComesOnlyAfterAWholeIntervalWithoutACommand) {
  ServicePeer peer = Started(UtilValues());
  int64_t lastCommand = 0;  // no later than the last GET went out
  for (int round = 0; round < 4; ++round) {
    ManualTime::Advance(2000);
    lastCommand = Clock::TickMs();
    auto get = std::async(std::launch::async, [&] { return session_.GetControl(BaseString("a"), false, -1); });
    std::optional<PeerRequest> request = peer.Next(false);
    // The started session's first calls send one at once (the START's own
    // wake and the answer's may each make one).
    while (round == 0 && request && request->command == "KEEP") request = peer.Next(false);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "GET") << "round " << round << ": " << request->raw;
    peer.Answer("OK.GET", "control.demo", "name=a value=1");
    EXPECT_EQ(Finish(get).GetString().Str(), "1");
  }
  auto next = std::async(std::launch::async, [&] { return peer.Next(false); });
  std::optional<PeerRequest> keep = Finish(next);
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->command, "KEEP");
  EXPECT_GE(Clock::TickMs() - lastCommand, 5000) << "KEEP came before the interval without a command ended";
}

TEST_P(ControlSessionTest, ALateAnswerNeverCompletesTheNextCall) {
  ServicePeer peer = Started(UtilValues());
  auto first = std::async(std::launch::async, [&] { return session_.GetControl(BaseString("a"), false, 1000); });
  ASSERT_TRUE(peer.Expect("GET"));
  EXPECT_FALSE(Finish(first).HasImplementation()) << "no answer within its wait";

  auto second = std::async(std::launch::async, [&] { return session_.GetControl(BaseString("b"), false, -1); });
  std::optional<PeerRequest> request = peer.Expect("GET");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["name"], "b");
  peer.Answer("OK.GET", "control.demo", "name=a value=old");  // the first GET's, late
  peer.Answer("OK.GET", "control.demo", "name=b value=new");
  EXPECT_EQ(Finish(second).GetString().Str(), "new");
  EXPECT_FALSE(client_.Find("OK.GET")) << "the stale answer is dropped, not delivered";
}

TEST_P(ControlSessionTest, AnAnswerThatCameWhileTheLockWasHeldTooLongIsNotedWithTheNextMessage) {
  ServicePeer peer = Started(UtilValues());
  auto first = std::async(std::launch::async,
                          [&] { return session_.GetControl(BaseString("a"), false, 10 * test::kLongMs); });
  ASSERT_TRUE(peer.Expect("GET"));
  ASSERT_TRUE(
      HoldLockUntilTimedOut(kTagRecv, [&] { peer.Answer("OK.GET", "control.demo", "name=a value=kept"); }));
  peer.Answer("REPORT", "control.demo", "name=later");
  EXPECT_EQ(Finish(first).GetString().Str(), "kept") << "the answer kept for later completes its call";
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Find("REPORT").has_value(); }));

  auto second =
      std::async(std::launch::async, [&] { return session_.GetControl(BaseString("b"), false, -1); });
  ASSERT_TRUE(peer.Expect("GET"));
  peer.Answer("OK.GET", "control.demo", "name=b value=new");
  EXPECT_EQ(Finish(second).GetString().Str(), "new") << "answers and commands are still paired";
}

TEST_P(ControlSessionTest, AConnectionThatClosedWhileTheLockWasHeldTooLongIsMadeAgain) {
  ServicePeer first = Started(UtilValues());
  ASSERT_TRUE(HoldLockUntilTimedOut(kTagConnectionEvent, [&] { first.Close(); }));
  auto accepted = std::async(std::launch::async, [&] { return listener_.Accept(); });
  ServicePeer second(Finish(accepted));
  EXPECT_TRUE(second.Expect("START")) << "the close was applied late, not lost";
}

// A message sent before the session's first connection (a microphone's
// first block, captured before the worker has run) goes nowhere: the
// connection stays the worker's to make, and the session starts.
TEST_P(ControlSessionTest, ASendBeforeTheFirstConnectionLeavesTheConnectionToTheWorker) {
  TuvoMessage early(0, 0, kMakeShared);
  early.GetValues().PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
  EXPECT_FALSE(session_.Send(early));
  ServicePeer peer = Started(UtilValues());
  EXPECT_TRUE(test::WaitUntil([&] { return State() == 6; })) << "the session did not start";
}

TEST_P(ControlSessionTest, TwoThreadsWaitingGetTheirOwnAnswers) {
  ServicePeer peer = Started(UtilValues());
  auto a = std::async(std::launch::async, [&] { return session_.GetControl(BaseString("a"), false, -1); });
  auto b = std::async(std::launch::async, [&] { return session_.GetControl(BaseString("b"), false, -1); });
  for (int i = 0; i < 2; ++i) {
    std::optional<PeerRequest> request = peer.Expect("GET");
    ASSERT_TRUE(request);
    const std::string name = request->params["name"];
    peer.Answer("OK.GET", "control.demo", "name=" + name + " value=for-" + name);
  }
  EXPECT_EQ(Finish(a).GetString().Str(), "for-a");
  EXPECT_EQ(Finish(b).GetString().Str(), "for-b");
}

TEST_P(ControlSessionTest, StartParametersGoOutAgainAfterATimeOutAndAReconnection) {
  auto start = std::async(std::launch::async, [&] {
    return session_.StartControl(BaseString("control.demo"), Tree({{"/realTime", "false"}, {"/x", "1"}}), 0);
  });
  EXPECT_TRUE(Finish(start));
  ServicePeer first(listener_.Accept());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto next = std::async(std::launch::async, [&] { return first.Next(); });
    std::optional<PeerRequest> request = Finish(next);  // the second after the 4000 ms START time-out
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "START");
    EXPECT_EQ(request->params["realTime"], "false");
    EXPECT_EQ(request->params["x"], "1");
  }
  first.Answer("OK.START", "control.demo");
  ASSERT_TRUE(test::WaitUntil([&] { return State() == 6; }));
  first.Close();  // the service goes away: the session connects again and starts again
  auto accepted = std::async(std::launch::async, [&] { return listener_.Accept(); });
  ServicePeer second(Finish(accepted));
  std::optional<PeerRequest> request = second.Expect("START");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->params["x"], "1");
  EXPECT_EQ(request->params["realTime"], "false");
}

TEST_P(ControlSessionTest, AStopWaitingForItsAnswerEndsWhenTheConnectionCloses) {
  ServicePeer peer = Started(UtilValues());
  ASSERT_TRUE(test::WaitUntil([&] { return State() == 6; }));
  auto stop = std::async(std::launch::async, [&] { return session_.StopControl(test::kLongMs); });
  ASSERT_TRUE(peer.Expect("STOP"));
  listener_.StopListening();
  peer.Close();  // never answered
  EXPECT_TRUE(Finish(stop)) << "no control runs on a closed connection";
  for (const test::CapturedRecord& r : log_.File().Records()) {
    EXPECT_EQ(r.secondText.find("timeout Error"), std::string::npos) << r.firstText << " " << r.secondText;
  }
}

// Nothing answers a command once the connection its request went out on is
// gone: the call fails then, not at its time-out (ten minutes here, so only
// the close can end it within the hang deadline).
TEST_P(ControlSessionTest, ACommandWaitingForItsAnswerFailsWhenTheConnectionCloses) {
  constexpr int32_t kTenMinutes = 600000;
  const std::vector<std::pair<std::string, std::function<bool()>>> commands = {
      {"GET", [&] { return session_.GetControl(BaseString("greeting"), false, kTenMinutes).HasImplementation(); }},
      {"SET", [&] { return session_.SetControl(Tree({{"/a", "1"}}), kTenMinutes); }},
      {"EXECUTE", [&] { return session_.ExecuteControl(BaseString("report"), Tree({{"/a", "1"}}), kTenMinutes); }},
  };
  for (const auto& [word, call] : commands) {
    SCOPED_TRACE(word);
    ServicePeer peer = Started(UtilValues());
    ASSERT_TRUE(test::WaitUntil([&] { return State() == 6; }));
    auto command = std::async(std::launch::async, call);
    ASSERT_TRUE(peer.Expect(word));
    peer.Close();  // never answered
    if (!test::WaitUntil([&] { return test::Ready(command); })) {
      ADD_FAILURE() << "it waits for its time-out";
      Finish(command);  // moved there, so the test ends
      return;
    }
    EXPECT_FALSE(command.get());
  }
  size_t closed = 0;
  for (const test::CapturedRecord& r : log_.File().Records()) {
    closed += r.secondText == "connection closed Error" ? 1 : 0;
    EXPECT_EQ(r.secondText.find("timeout Error"), std::string::npos) << r.firstText << " " << r.secondText;
  }
  EXPECT_EQ(closed, commands.size());
}

TEST_P(ControlSessionTest, AServiceThatStaysAfterLogoutIsLeftAfterTheLogoutTimeOut) {
  ServicePeer peer = Started(UtilValues());
  auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(-1); });
  ASSERT_TRUE(peer.Expect("STOP"));
  peer.Answer("OK.STOP", "control.demo");
  ASSERT_TRUE(peer.Expect("LOGOUT"));  // never answered, never closed
  EXPECT_TRUE(Finish(exit)) << "the session closes by itself 2000 ms later";
  EXPECT_TRUE(peer.WaitClosed());
  EXPECT_TRUE(test::WaitUntil([&] { return State() == 0; }));
}

// The service stopped first (the event log's database at a restart of
// every service): nothing can answer the stop or the logout, and neither
// waits for its time-out.
TEST_P(ControlSessionTest, AServiceThatWentAwayIsWaitedForNeitherAtTheStopNorAtTheExit) {
  ServicePeer peer = Started(UtilValues());
  ASSERT_TRUE(test::WaitUntil([&] { return State() == 6; }));
  listener_.StopListening();
  peer.Close();
  // Connecting again, or about to: the close was seen.
  ASSERT_TRUE(test::WaitUntil([&] { return State() <= 1; })) << "the close was never seen";
  auto stop = std::async(std::launch::async, [&] { return session_.StopControl(4000); });
  EXPECT_TRUE(Finish(stop));
  auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(4000); });
  EXPECT_TRUE(Finish(exit));
  for (const test::CapturedRecord& r : log_.File().Records()) {
    EXPECT_EQ(r.secondText.find("timeout Error"), std::string::npos) << r.firstText << " " << r.secondText;
  }
}

// Notes the commands delivered to it and the restart notices, in one
// journal in the order they came.
class RestartNotingClient : public UtilLockedObject, public TuvoClientSessionControlClient {
 public:
  int32_t Message(TuvoMessage& message, int32_t) override {
    UtilValues values = message.GetValues();
    Note(CommandOf(values));
    return kMessageNoReply;
  }
  void ControlRestarted(int32_t value) override { Note("restarted " + std::to_string(value)); }
  std::vector<std::string> Notes() {
    MutexLock lock(mutex_);
    return notes_;
  }
  size_t Count(const std::string& note) {
    const std::vector<std::string> notes = Notes();
    return static_cast<size_t>(std::count(notes.begin(), notes.end(), note));
  }

 private:
  void Note(std::string note) {
    MutexLock lock(mutex_);
    notes_.push_back(std::move(note));
  }
  Mutex mutex_;
  std::vector<std::string> notes_ TUVO_GUARDED_BY(mutex_);
};

// A service that went away and came back knows nothing of what the client
// asked of it before: the session tells its client once per such
// reconnection, after the OK.START nobody waited for; not on the first
// connection, and not when the client left the target and came back itself.
TEST_P(ControlSessionTest, ARestartedControlIsNoticedOncePerReconnectionOnly) {
  RestartNotingClient client;
  session_.SetClient(&client, 7);
  struct GiveBack {  // the session outlives this client
    TuvoClientSessionControl& session;
    test::DeliveryRecorder& recorder;
    ~GiveBack() { session.SetClient(&recorder, 42); }
  } giveBack{session_, client_};
  std::optional<ServicePeer> peer;
  peer.emplace(Started(UtilValues()));
  const auto reconnected = [&] {
    auto accepted = std::async(std::launch::async, [&] { return listener_.Accept(); });
    ServicePeer next(Finish(accepted));
    EXPECT_TRUE(next.Expect("START"));
    next.Answer("OK.START", "control.demo", "id=6");
    return next;
  };
  for (size_t reconnection = 1; reconnection <= 2; ++reconnection) {
    ASSERT_TRUE(test::WaitUntil([&] { return State() == 6; }));
    peer->Close();  // the service went away and comes back
    peer.emplace(reconnected());
    ASSERT_TRUE(test::WaitUntil([&] { return client.Count("restarted 7") == reconnection; }));
  }
  auto exit = std::async(std::launch::async, [&] { return session_.ExitTarget(-1); });
  ASSERT_TRUE(peer->Expect("STOP"));
  peer->Answer("OK.STOP", "control.demo");
  ASSERT_TRUE(peer->Expect("LOGOUT"));
  peer->Answer("OK.LOGOUT", "service");
  peer->Close();
  ASSERT_TRUE(Finish(exit));
  session_.SetTargetAddress(BaseString("127.0.0.1"), listener_.Port(), BaseString("[0]/demo"), BaseString(""),
                            BaseString(""), 300, -1);
  peer.emplace(reconnected());
  // A push after the answer: once it is delivered, so is all before it.
  peer->Answer("REPORT", "control.demo", "name=after");
  ASSERT_TRUE(test::WaitUntil([&] { return client.Count("REPORT") == 1; }));
  EXPECT_EQ(client.Notes(), (std::vector<std::string>{"OK.START", "restarted 7", "OK.START", "restarted 7", "OK.STOP",
                                                      "OK.LOGOUT", "OK.START", "REPORT"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, ControlSessionTest, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? "Framing" : "TcpSsp"; });

// --- handles, settings ---------------------------------------------------------------

TEST(ClientSessionHandleTest, AnEmptyHandleAnswersItsDefaults) {
  test::NetworkSetup setup;
  TuvoClientSessionControl control;
  TuvoClientSessionStream stream;
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues none;
  EXPECT_FALSE(control.SetTarget(BaseString("s[0]/n"), BaseString(""), BaseString(""), 1, 1));
  EXPECT_EQ(control.GetSessionNum(), -1);
  EXPECT_EQ(control.Message(message, 0), -1);
  EXPECT_EQ(control.Recv(message, 0), -1);
  EXPECT_FALSE(control.Send(message));
  EXPECT_FALSE(control.StartControl(BaseString("control.x"), false, 0));
  EXPECT_EQ(control.getState(), -1);
  EXPECT_EQ(control.GetId(0), -1);
  EXPECT_FALSE(control.GetControl(BaseString("a"), false, 0).HasImplementation());
  EXPECT_FALSE(control.ExecuteControl(none, 0));
  EXPECT_FALSE(control.ExitTarget(0));
  EXPECT_FALSE(stream.StartVideoStream(BaseString("stream.video.jpeg"), 1, -1));
  EXPECT_FALSE(stream.StopStream());
  EXPECT_FALSE(stream.SetParameters(none));
  EXPECT_FALSE(stream.getParameter(BaseString("a")).HasImplementation());
  EXPECT_EQ(stream.Recv(message, 0), -1);
}

TEST(ClientSessionHandleTest, TheSessionNumberReachesOnlyTheStreamSessionThroughSetTargetNode) {
  test::NetworkSetup setup;
  ManualTime time;
  test::RawListener listener;
  UtilSystemInfo info(0);
  const std::filesystem::path conf(info.GetConfPath().Str());
  std::filesystem::create_directories(conf);
  std::ofstream(conf / "tuvo.discovery_config.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><serviceList type=\"list\" class=\"_service\">"
         "<_service><name value=\"tuvo.peer\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/>"
         "<port type=\"long\" value=\"" +
             std::to_string(listener.Port()) + "\"/></_service></serviceList></values>\r\n";
  TuvoClientSessionManager(0).ThreadCall(0);
  struct Case {
    bool control;
    const char* prefix;  // how the first request begins on the wire
  };
  for (const Case c : {Case{true, "SSP/1.0 START "}, Case{false, "SSP/1.0/7 START "}}) {
    TuvoClientSessionControl control(0, 0, kMakeShared);
    TuvoClientSessionStream stream(0, 0, kMakeShared);
    const BaseString none("");
    if (c.control) {
      control.SetTargetNode(BaseString("tuvo.peer"), 0, BaseString("[0]/n"), none, none, 300, 7);
      control.StartControl(BaseString("control.x"), false, 0);
    } else {
      stream.SetTargetNode(BaseString("tuvo.peer"), 0, BaseString("[0]/n"), none, none, 300, 7);
      stream.StartVideoStream(BaseString("stream.video.jpeg"), 5, -1);
    }
    ServicePeer peer(listener.Accept());
    std::optional<PeerRequest> request = peer.Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->raw.rfind(c.prefix, 0), 0U) << request->raw;
    EXPECT_EQ(request->params["node"], "[0]/n");
    control.Reset();
    stream.Reset();
  }
  std::filesystem::remove(conf / "tuvo.discovery_config.xml");
}

TEST(ClientSessionSettingsTest, TheTransportTypeSettingChoosesTheTransport) {
  test::NetworkSetup setup;
  struct Case {
    bool control;
    int32_t argument;
    uint32_t setting;  // 0: not set
    int32_t type;
  };
  const Case cases[] = {
      {true, 0, 0, 1},  {true, 2, 0, 2},  {true, 0, 3, 3},  {true, 0, 7, 3},  {true, 2, 3, 3},
      {false, 0, 0, 3}, {false, 1, 0, 1}, {false, 0, 5, 5}, {false, 0, 9, 6}, {false, 6, 0, 6},
  };
  for (const Case& c : cases) {
    const char* name = c.control ? "TuvoClientSessionControl.transportSocketType"
                                 : "TuvoClientSessionStream.transportSocketType";
    ASSERT_TRUE(test::SetSetting(name, c.setting));
    int32_t type = 0;
    if (c.control) {
      TuvoClientSessionControl session(c.argument, 0, kMakeShared);
      type = static_cast<TuvoClientSessionControlImp*>(session.GetImplementation())->GetTransportType();
    } else {
      TuvoClientSessionStream session(c.argument, 0, kMakeShared);
      type = static_cast<TuvoClientSessionStreamImp*>(session.GetImplementation())->GetTransportType();
    }
    EXPECT_EQ(type, c.type) << name << " " << c.setting << " argument " << c.argument;
    test::SetSetting(name, 0);
  }
}

}  // namespace
}  // namespace tuvo
