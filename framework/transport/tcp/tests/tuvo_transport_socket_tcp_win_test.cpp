#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/thread_count.h"

namespace tuvo {
namespace {

using test::RawListener;
using test::RawPeer;
using test::WaitUntil;

// Bytes that show where they were cut or reordered.
std::string Pattern(size_t size, int seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('A' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return out;
}

constexpr char kServerSendBuffer[] = "TuvoTransportSocketTcpSspWin.serverSendBufferSize";
constexpr char kTimeoutEvent[] = "TuvoTransportSocketTcpSspWin.timeoutEvent";

class TcpTransportTest : public ::testing::Test {
 protected:
  TcpTransportTest() { transport_.SetClient(&client_, 7); }
  ~TcpTransportTest() override { transport_.Exit(); }

  TuvoTransportSocketTcpWin& Imp() { return static_cast<TuvoTransportSocketTcpWin&>(*transport_.GetImplementation()); }
  // The server side of a connection from a raw peer.
  RawPeer Adopt() {
    RawPeer peer;
    EXPECT_TRUE(peer.Connect(listener_.Port()));
    EXPECT_TRUE(transport_.GetImplementation()->SetSocket(listener_.AcceptFd()));
    EXPECT_TRUE(transport_.Start());
    return peer;
  }
  // A server-side transport of the test's own (one it may release),
  // serving `client`, with `peer` connected to it.
  std::unique_ptr<TuvoTransportSocket> AcceptOwn(RawPeer& peer, UtilLockedObject& client) {
    auto transport = std::make_unique<TuvoTransportSocket>(0, kTransportTcp, kMakeShared);
    transport->SetClient(&client, 0);
    EXPECT_TRUE(peer.Connect(listener_.Port()));
    EXPECT_TRUE(transport->GetImplementation()->SetSocket(listener_.AcceptFd()));
    EXPECT_TRUE(transport->Start());
    return transport;
  }
  // Waits until the other side's end has arrived at `peer`, leaving it unread.
  static bool EndArrived(RawPeer& peer) {
    pollfd p{peer.Fd(), POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, static_cast<int>(test::kHang.count())) == 1 && ::recv(peer.Fd(), &byte, 1, MSG_PEEK) == 0;
  }
  bool Logged(int32_t level, const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.secondText == message) return true;
    }
    return false;
  }

  test::NetworkSetup setup_;  // the factories exist before the transport is made
  test::CapturedLog log_;
  test::RecordingClient client_;
  RawListener listener_;
  TuvoTransportSocket transport_{0, kTransportTcp, kMakeShared};
};

TEST_F(TcpTransportTest, ClientConnectsSendsReceivesAndSeesTheCloseAfterTheBytes) {
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1));
  RawPeer peer = listener_.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionOpened); }));

  TuvoMessage message = test::RawMessage("HEAD", "PAYLOAD");
  ASSERT_TRUE(transport_.Send(message));
  EXPECT_EQ(peer.ReadBytes(15), "HEADPAYLOAD\r\n\r\n");

  // Bytes sent right before the close reach the client before the notice.
  ASSERT_TRUE(peer.SendAll("last words"));
  peer.Close();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionClosed); }));
  EXPECT_EQ(client_.Bytes(), "last words");
  EXPECT_FALSE(transport_.Send(message)) << "a closed transport refuses";
}

TEST_F(TcpTransportTest, ConnectFailuresAreLoggedAndAClosedTransportConnectsAgain) {
  const RawListener refusing(false);  // kept bound: no other socket can take the port meanwhile
  const int closedPort = refusing.Port();
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), closedPort, -1));
  ASSERT_TRUE(WaitUntil([&] { return Logged(kLogWarn, "FD_CONNECT error=\t10061"); }));
  EXPECT_TRUE(client_.Events().empty()) << "a refused connection sends no notice";
  ASSERT_TRUE(transport_.CloseSocket());

  EXPECT_FALSE(transport_.InitSocket(BaseString("no-such-host.invalid"), 80, -1));
  EXPECT_TRUE(Logged(kLogError, "server not found"));
  EXPECT_FALSE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1));
  EXPECT_TRUE(Logged(kLogError, "m_eventHdl is not null"));
  ASSERT_TRUE(transport_.CloseSocket());

  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), 5));
  RawPeer peer = listener_.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionOpened); }));
}

// A client that cannot take data leaves it in the socket: TCP holds the
// peer back, and nothing is lost or reordered once reading resumes.
TEST_F(TcpTransportTest, ABusyClientStopsReadingAndLosesNothing) {
  client_.SetBusy(true);
  RawPeer peer = Adopt();
  const std::string sent = Pattern(4 << 20, 1);
  std::thread sender([&] { peer.SendAll(sent); });
  ASSERT_TRUE(WaitUntil([&] { return client_.ProbeCount() > 0; }));
  EXPECT_TRUE(client_.Bytes().empty());

  client_.SetBusy(false);
  TuvoMessage ready(0, 0, kMakeShared);
  ready.SetType(kMessageReceiveReady);
  ASSERT_TRUE(transport_.Send(ready));
  ASSERT_TRUE(WaitUntil([&] { return client_.Bytes().size() >= sent.size(); }));
  sender.join();
  EXPECT_TRUE(client_.Bytes() == sent);
}

// A peer that does not read: the socket takes messages in part, the rest
// waits at the head of the queue, the queue reports busy at 16, and every
// byte arrives in order once the peer reads.
TEST_F(TcpTransportTest, PartialWritesResumeInOrderAndTheQueueReportsBusy) {
  // Fixed buffers on both ends: the kernel's own sizing would take all the
  // messages at once and leave nothing queued. The first message is larger
  // than both buffers together, so its send is cut whatever the host's
  // defaults.
  ASSERT_TRUE(test::SetSetting(kServerSendBuffer, 32768));
  struct Restore {
    ~Restore() { test::SetSetting(kServerSendBuffer, TuvoTransportSocketTcpWin::kBufferSettingDefault); }
  } restore;
  RawPeer peer = Adopt();
  peer.SetReceiveBuffer(32768);
  constexpr int kMessages = 40;
  constexpr size_t kSize = 60000;
  constexpr size_t kFirstSize = 1 << 20;
  std::string expected;
  for (int i = 0; i < kMessages; ++i) {
    const std::string payload = Pattern(i == 0 ? kFirstSize : kSize, i);
    TuvoMessage message = test::RawMessage("H" + std::to_string(i) + ":", payload);
    ASSERT_TRUE(transport_.Send(message));
    expected += "H" + std::to_string(i) + ":" + payload + "\r\n\r\n";
  }
  TuvoMessage probe(0, 0, kMakeShared);
  probe.SetType(kMessageRead);
  EXPECT_FALSE(transport_.Send(probe)) << "queue length " << Imp().GetQueueLength();

  EXPECT_TRUE(peer.ReadBytes(expected.size()) == expected);
  ASSERT_TRUE(WaitUntil([&] { return Imp().GetQueueLength() == 0; }));
  EXPECT_GT(Imp().GetShortWriteCount(), 0) << "no send was cut: the partial path went untested";
  EXPECT_TRUE(transport_.Send(probe));
  EXPECT_GE(client_.SendReadyCount(), 1);
}

// A send pass that could not have the object lock in time (its holder was
// slow) leaves nothing waiting for the next message. Without the writes on
// the idle wait (the time-out mode's setting), nothing else would send it.
// Senders on several threads at once: whichever pass finds the queue empty
// after its message stops, and a message queued behind it still goes out,
// exactly once and in its sender's order.
TEST_F(TcpTransportTest, MessagesFromSendersAtOnceAllGoOutOnceInTheirSendersOrder) {
  RawPeer peer = Adopt();
  constexpr int kSenders = 4;
  constexpr int kEach = 150;
  // "s:nnnn;" : sender and its count, seven bytes a message.
  const auto text = [](int sender, int n) {
    char out[8];
    std::snprintf(out, sizeof out, "%d:%04d;", sender, n);
    return std::string(out, 7);
  };
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int n = 0; n < kEach; ++n) {
        TuvoMessage message = test::RawMessage(text(s, n));
        EXPECT_TRUE(transport_.Send(message));
      }
    });
  }
  const std::string wire = peer.ReadBytes(static_cast<size_t>(kSenders * kEach * 7));
  for (std::thread& t : senders) t.join();
  ASSERT_EQ(wire.size(), static_cast<size_t>(kSenders * kEach * 7));
  int next[kSenders] = {};
  for (size_t at = 0; at < wire.size(); at += 7) {
    const int sender = wire[at] - '0';
    ASSERT_TRUE(sender >= 0 && sender < kSenders) << wire.substr(at, 7);
    EXPECT_EQ(wire.substr(at, 7), text(sender, next[sender]));
    ++next[sender];
  }
  for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[s], kEach) << "sender " << s;
}

TEST_F(TcpTransportTest, WhatASendPassCouldNotSendForTheLockGoesOutOnceTheLockIsFree) {
  ASSERT_TRUE(test::SetSetting(kTimeoutEvent, 1));
  struct Restore {
    ~Restore() {
      test::SetSetting(kTimeoutEvent, 3);
      Clock::Reset();
    }
  } restore;
  RawPeer peer;
  test::RecordingClient client;
  std::unique_ptr<TuvoTransportSocket> transport = AcceptOwn(peer, client);
  auto& imp = static_cast<TuvoTransportSocketTcpWin&>(*transport->GetImplementation());
  const auto* mutex = static_cast<const BaseMutexWin*>(imp.LockForTest().Get());
  {
    BaseMutexLock hold(imp.LockForTest());
    ASSERT_TRUE(hold.Lock(0));
    std::thread sender([&] {
      TuvoMessage message = test::RawMessage("HEAD", "PAYLOAD");
      EXPECT_TRUE(transport->Send(message)) << "queued, though the pass could not run";
    });
    // Time moves only while the pass waits for the lock, until it gave up.
    EXPECT_TRUE(WaitUntil([&] {
      if (mutex->GetWaiting() > 0) Clock::Offset(mutex->GetWaitMs() / 8);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      for (const auto& r : log_.File().Records()) {
        if (r.firstText == "sendBuffer" && r.secondText.starts_with("mutex timeout")) return true;
      }
      return false;
    }));
    sender.join();
  }
  EXPECT_EQ(peer.ReadBytes(15), "HEADPAYLOAD\r\n\r\n") << "no further message or event came to send it";
  transport->Exit();
}

TEST_F(TcpTransportTest, ALastMessageGoesOutThenTheTransportStops) {
  RawPeer peer = Adopt();
  TuvoMessage logout = test::RawMessage("SSP/1.0/7 OK.LOGOUT service\r\n\r\n", {}, kMessageCloseAfterSend);
  ASSERT_TRUE(transport_.Send(logout));
  EXPECT_EQ(peer.ReadUntil("\r\n\r\n"), "SSP/1.0/7 OK.LOGOUT service\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& event : client_.Events()) {
      if (event.type == kMessageCloseAfterSend) return true;
    }
    return false;
  }));
  TuvoMessage later = test::RawMessage("late");
  EXPECT_FALSE(transport_.Send(later));

  // The owner's Exit closes in order: the peer sees an end, not a reset.
  transport_.Exit();
  bool reset = true;
  EXPECT_EQ(peer.ReadToEnd(&reset), "");
  EXPECT_FALSE(reset);
}

// The server's side of a connection ends in order however the transport
// goes (its owner's Exit, or the last reference released at the service's
// stop), even with the client's last bytes still unread: a close over
// unread bytes would reset, and the client record an error.
TEST_F(TcpTransportTest, TheServersSideEndsInOrderOverUnreadBytes) {
  for (const bool exitFirst : {true, false}) {
    test::RecordingClient busy;
    busy.SetBusy(true);  // takes nothing: the bytes stay in the socket
    RawPeer peer;
    {
      std::unique_ptr<TuvoTransportSocket> transport = AcceptOwn(peer, busy);
      ASSERT_TRUE(peer.SendAll("SSP/1.0 KEEP service\r\n\r\n"));
      ASSERT_TRUE(WaitUntil([&] { return busy.ProbeCount() > 0; }));
      if (exitFirst) transport->Exit();
    }
    bool reset = true;
    EXPECT_EQ(peer.ReadToEnd(&reset), "") << (exitFirst ? "exit" : "released");
    EXPECT_FALSE(reset) << (exitFirst ? "exit" : "released");
  }
}

// A client that writes again before it has read the server's end (a KEEP
// on its timer, a STOP) still finds its connection whole: the server's side
// drops what comes until the client ends too. A socket closed at once
// answers such bytes with a reset, and the client's next write fails (EPIPE,
// which the client records as an error).
TEST_F(TcpTransportTest, AClientWritingBeforeItReadsTheServersEndIsNotReset) {
  for (const bool exitFirst : {true, false}) {
    const char* how = exitFirst ? "exit" : "released";
    test::RecordingClient client;
    RawPeer peer;
    std::unique_ptr<TuvoTransportSocket> transport = AcceptOwn(peer, client);
    std::thread closer([&] {
      if (exitFirst) transport->Exit();
      transport.reset();
    });
    EXPECT_TRUE(EndArrived(peer)) << how;
    EXPECT_TRUE(peer.SendAll("SSP/1.0 KEEP service\r\n\r\n")) << how;
    EXPECT_TRUE(peer.SendAll("SSP/1.0 KEEP service\r\n\r\n")) << how;
    bool reset = true;
    EXPECT_EQ(peer.ReadToEnd(&reset), "") << how;
    EXPECT_FALSE(reset) << how;
    peer.Close();
    closer.join();
  }
}

// While an orderly close waits for the peer's end, a Send is refused at
// once: a stream object pushing a picture to all its sessions under its
// own lock would otherwise wait out the close, and every other user of
// that lock with it.
TEST_F(TcpTransportTest, ASendDuringAnOrderlyCloseIsRefusedAtOnce) {
  RawPeer peer = Adopt();
  std::thread closer([&] { transport_.CloseSocket(); });
  // The close has begun (our end is here) and waits for the peer's.
  EXPECT_TRUE(EndArrived(peer));
  TuvoMessage late = test::RawMessage("late");
  EXPECT_FALSE(transport_.Send(late));
  peer.Close();
  closer.join();
}

// A server that counts what connections hold (playback's sequencers) asks
// whether a peer has gone before it refuses a newcomer: the peer's end
// counts once it is in the kernel, read by the transport or not (the
// client below takes nothing, so the bytes and the end stay unread).
TEST_F(TcpTransportTest, PeerHasClosedSeesThePeersEndUnreadAndNothingElse) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly close");
    test::RecordingClient busy;
    busy.SetBusy(true);
    RawPeer peer;
    std::unique_ptr<TuvoTransportSocket> transport = AcceptOwn(peer, busy);
    ASSERT_TRUE(peer.SendAll("SSP/1.0 KEEP service\r\n\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return busy.ProbeCount() > 0; }));
    EXPECT_FALSE(transport->PeerHasClosed()) << "connected, with bytes waiting";
    if (reset) {
      peer.Reset();
    } else {
      peer.Close();
    }
    EXPECT_TRUE(WaitUntil([&] { return transport->PeerHasClosed(); }));
    transport->Exit();
    EXPECT_TRUE(transport->PeerHasClosed()) << "closed on this side too";
  }
}

TEST_F(TcpTransportTest, AResetInTheMiddleOfAPayloadClosesTheTransport) {
  RawPeer peer = Adopt();
  ASSERT_TRUE(peer.SendAll("SSP/1.0 DATA stream\r\n length=1000\r\n0123"));
  ASSERT_TRUE(WaitUntil([&] { return client_.Bytes().size() > 0; }));
  peer.Reset();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionClosed); }));
}

// With clock time standing still, replies and the rest of a partly written
// message still get through: after a pass that handled an event the event
// thread polls again at once instead of pausing first.
TEST_F(TcpTransportTest, ReadyWorkNeverWaitsForTheIdlePause) {
  ClockOverride clock;
  Clock::SetManual(true);
  RawPeer peer = Adopt();
  std::string pings;
  for (int i = 0; i < 4; ++i) {
    const std::string ping = "ping " + std::to_string(i) + ";";
    pings += ping;
    ASSERT_TRUE(peer.SendAll(ping));
    ASSERT_TRUE(WaitUntil([&] { return client_.Bytes() == pings; }))
        << "reply " << i << " waited for a pause";
    // More than the socket takes at once: the rest goes on writable events.
    const std::string payload = Pattern(1 << 20, i);
    TuvoMessage message = test::RawMessage("R:", payload);
    ASSERT_TRUE(transport_.Send(message));
    EXPECT_TRUE(peer.ReadBytes(payload.size() + 6) == "R:" + payload + "\r\n\r\n") << "answer " << i;
  }
}

// The event thread holds its pass lock through each wait (two seconds while
// the connection is quiet) and takes it again right after: a caller that
// needs the loop between passes (InitSocket, as a session that reconnects
// calls it) cuts the wait short and comes before the next pass, however
// many callers there are. Each call here is refused (the socket is open)
// only after it had the pass lock; thirty of them behind two-second waits
// would outlast the hang deadline.
TEST_F(TcpTransportTest, CallersBetweenPassesNeverWaitBehindTheEventThreadsWaits) {
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1));
  RawPeer peer = listener_.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionOpened); }));
  constexpr int kInitThreads = 3;
  constexpr int kSendThreads = 2;
  constexpr int kRounds = 10;
  std::atomic<int> refused{0};
  std::vector<std::future<void>> callers;
  for (int t = 0; t < kInitThreads; ++t) {
    callers.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < kRounds; ++i) {
        if (!transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1)) refused.fetch_add(1);
      }
    }));
  }
  for (int t = 0; t < kSendThreads; ++t) {
    callers.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < kRounds; ++i) {
        TuvoMessage message = test::RawMessage("HEAD", "PAYLOAD");
        EXPECT_TRUE(transport_.Send(message));
      }
    }));
  }
  const auto deadline = std::chrono::steady_clock::now() + test::kHang;
  bool allReturned = true;
  for (auto& caller : callers) allReturned = allReturned && caller.wait_until(deadline) == std::future_status::ready;
  if (!allReturned) transport_.Exit();  // lets the starved callers through, so the test ends
  ASSERT_TRUE(allReturned) << "callers waited behind the event thread's waits";
  EXPECT_EQ(refused.load(), kInitThreads * kRounds);
  std::string expected;
  for (int i = 0; i < kSendThreads * kRounds; ++i) expected += "HEADPAYLOAD\r\n\r\n";
  EXPECT_EQ(peer.ReadBytes(expected.size()), expected);
}

TEST_F(TcpTransportTest, ExitEndsTheEventThread) {
  const std::set<int> before = test::ThreadIds();
  RawPeer peer = Adopt();
  ASSERT_TRUE(WaitUntil([&] { return test::NewThreads(before).size() == 1; }));
  ASSERT_TRUE(transport_.Exit());
  // The thread is joined, but the kernel may list it a moment longer: a
  // thread left running is one still listed at the deadline.
  EXPECT_TRUE(WaitUntil([&] { return test::NewThreads(before).empty(); })) << test::NewThreads(before).size();
}

}  // namespace
}  // namespace tuvo
