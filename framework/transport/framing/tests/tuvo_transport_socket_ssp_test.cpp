#include "framework/transport/framing/tuvo_transport_socket_ssp.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/testing/thread_test_support.h"
#include "framework/testing/network_fixture.h"
#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"

namespace tuvo {
namespace {

using test::RawListener;
using test::RawPeer;
using test::WaitUntil;

// The command of a received message ("" without one).
std::string CommandIn(TuvoMessage& message) {
  bool ok = true;
  const char* command = message.GetValues().GetStringPtr("/command", ok);
  return ok && command != nullptr ? command : "";
}

// A client of the framing transport: keeps the messages and events, answers
// "ECHO" requests by sending them back.
class MessageClient : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    events_.push_back(message.GetType() * 100 + message.GetStatus());
    return kMessageNoReply;
  }
  int32_t Recv(TuvoMessage& message, int32_t) override {
    const std::string command = CommandIn(message);
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
    BaseMemoryBlock payload = message.GetData();
    payloads_.emplace_back(reinterpret_cast<const char*>(payload.GetData()), payload.GetDataSize());
    return commands_.back() == "ECHO" ? kMessageReply : kMessageNoReply;
  }
  bool HasEvent(int32_t type, int32_t status) {
    std::lock_guard lock(mutex_);
    return std::find(events_.begin(), events_.end(), type * 100 + status) != events_.end();
  }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::vector<std::string> Payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  size_t EventCount() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> events_;        // guarded by mutex_
  std::vector<std::string> commands_;  // guarded by mutex_
  std::vector<std::string> payloads_;  // guarded by mutex_
};

TuvoMessage Command(const char* command, const char* interface, const char* node, std::string payload = {},
                    int32_t type = kMessageSsp) {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(type);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue(command, 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue(interface, 0, kMakeOwning));
  if (node != nullptr) values.PutValue("/param/node", UtilTypedValue(node, 0, kMakeOwning));
  if (!payload.empty()) {
    BaseMemoryBlock block(static_cast<int32_t>(payload.size()), kMakeShared);
    block.AddString(BaseString(payload));
    message.SetData(block);
  }
  return message;
}

class FramingClientTest : public ::testing::Test {
 protected:
  FramingClientTest() { transport_.SetClient(&client_, 3); }
  ~FramingClientTest() override { transport_.Exit(); }
  bool Logged(int32_t level, const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.secondText == message) return true;
    }
    return false;
  }

  test::NetworkSetup setup_;
  test::CapturedLog log_;
  MessageClient client_;
  RawListener listener_;
  TuvoTransportSocket transport_{0, kTransportSsp, kMakeShared};
};

// The client writes literal SSP, reads the replies, adopts the session
// number the server gives it, and answers requests the peer sends.
TEST_F(FramingClientTest, TalksSspAndAdoptsTheServersSessionNumber) {
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1));
  RawPeer peer = listener_.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionOpened); }));

  TuvoMessage start = Command("START", "control.camera", "tuvo.rec[0]/[0]/unit[1]");
  ASSERT_TRUE(transport_.Send(start));
  EXPECT_EQ(peer.ReadUntil("\r\n\r\n"), "SSP/1.0 START control.camera node=\"tuvo.rec[0]/[0]/unit[1]\"\r\n\r\n");

  ASSERT_TRUE(peer.SendAll("SSP/1.0/77 OK.START control.camera\r\n\r\nSSP/1.0/77 DATA stream\r\n length=5\r\nABCDE"
                           "\r\n\r\nSSP/1.0/77 ECHO control\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return client_.Commands().size() == 3; }));
  EXPECT_EQ(client_.Commands(), (std::vector<std::string>{"OK.START", "DATA", "ECHO"}));
  EXPECT_EQ(client_.Payloads()[1], "ABCDE");
  EXPECT_EQ(peer.ReadUntil("\r\n\r\n"), "SSP/1.0/77 ECHO control\r\n\r\n") << "answered on the same transport";

  TuvoMessage picture = Command("DATA", "stream.video", nullptr, "JPEG", kMessageJpeg);
  ASSERT_TRUE(transport_.Send(picture));
  EXPECT_EQ(peer.ReadUntil("JPEG\r\n\r\n"), "SSP/1.0/77 DATA stream.video\r\n length=4\r\nJPEG\r\n\r\n");
}

// The three ways a connection fails, each with its records and events, and
// a new connection on the same transport after CloseSocket.
TEST_F(FramingClientTest, FailedConnectionsAndAReconnect) {
  const RawListener refusing(false);  // kept bound: no other socket can take the port meanwhile
  const int closedPort = refusing.Port();
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), closedPort, -1));
  ASSERT_TRUE(WaitUntil([&] { return Logged(kLogWarn, "FD_CONNECT error=\t10061"); }));
  EXPECT_EQ(client_.EventCount(), 0U) << "a refused connection sends no event";
  transport_.CloseSocket();

  EXPECT_FALSE(transport_.InitSocket(BaseString("no-such-host.invalid"), 6001, -1));
  EXPECT_TRUE(Logged(kLogError, "server not found"));
  transport_.CloseSocket();

  // A peer that accepts and never answers: connected, and nothing arrives.
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1));
  RawPeer silent = listener_.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionOpened); }));
  TuvoMessage keep = Command("KEEP", "service", nullptr);
  ASSERT_TRUE(transport_.Send(keep));
  EXPECT_EQ(silent.ReadUntil("\r\n\r\n"), "SSP/1.0 KEEP service\r\n\r\n");
  EXPECT_TRUE(client_.Commands().empty());
  silent.Close();
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionClosed); }));

  transport_.CloseSocket();
  ASSERT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), 5));
  RawPeer again = listener_.Accept();
  ASSERT_TRUE(transport_.Send(keep));
  EXPECT_EQ(again.ReadUntil("\r\n\r\n"), "SSP/1.0/5 KEEP service\r\n\r\n");
}

// Nine pictures wait while the byte transport is full: the first, third,
// fifth and seventh are dropped, the others go in order after the control
// messages that were first.
TEST_F(FramingClientTest, WaitingStreamDataIsThinnedControlMessagesAreNot) {
  for (int i = 0; i < TuvoTransportSocketTcpWin::kBusyQueueLength; ++i) {
    TuvoMessage control = Command(("C" + std::to_string(i)).c_str(), "control", nullptr);
    ASSERT_TRUE(transport_.Send(control));
  }
  for (int i = 1; i <= 9; ++i) {
    TuvoMessage picture = Command("DATA", "stream", nullptr, "D" + std::to_string(i), kMessageJpeg);
    ASSERT_TRUE(transport_.Send(picture));
  }
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(listener_.Port()));
  ASSERT_TRUE(transport_.GetImplementation()->SetSocket(listener_.AcceptFd()));
  ASSERT_TRUE(transport_.Start());
  const std::string wire = peer.ReadUntil("D9\r\n\r\n");
  std::string order;
  for (size_t at = wire.find("\r\nD"); at != std::string::npos; at = wire.find("\r\nD", at + 1)) {
    order += wire.substr(at + 3, 1);
  }
  EXPECT_EQ(order, "24689");
  EXPECT_EQ(wire.find("C15 control"), wire.rfind("C15 control"));
  EXPECT_LT(wire.find("C15 control"), wire.find("\r\nD")) << "the control messages came first";
}

// Pictures from several threads and control messages at once: a picture
// sent straight when nothing waits and one that went through the queue
// never overtake one another, and every control message arrives once, in
// order. Pictures may be thinned while the socket is busy; none doubled.
TEST_F(FramingClientTest, PicturesFromManyThreadsKeepTheirOrderBesideControl) {
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(listener_.Port()));
  ASSERT_TRUE(transport_.GetImplementation()->SetSocket(listener_.AcceptFd()));
  ASSERT_TRUE(transport_.Start());
  // Pictures large enough to fill the socket now and then, so that some
  // wait in the queue while others find it empty.
  constexpr int kSenders = 3;
  constexpr int kPictures = 300;
  constexpr int kControls = 100;
  const std::string filler(16384, 'x');
  auto read = std::async(std::launch::async, [&peer] { return peer.ReadUntil("END service\r\n\r\n"); });
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([this, t, &filler] {
      for (int n = 0; n < kPictures; ++n) {
        char id[16];
        std::snprintf(id, sizeof id, "%c-%04d", 'a' + t, n);
        TuvoMessage picture = Command("DATA", "stream", nullptr, id + filler, kMessageJpeg);
        transport_.Send(picture);
      }
    });
  }
  senders.emplace_back([this] {
    for (int n = 0; n < kControls; ++n) {
      TuvoMessage control = Command("KEEP", "service", std::to_string(n).c_str());
      EXPECT_TRUE(transport_.Send(control)) << n;
    }
  });
  for (std::thread& sender : senders) sender.join();
  TuvoMessage end = Command("END", "service", nullptr);
  ASSERT_TRUE(transport_.Send(end));
  const std::string wire = read.get();
  const std::string length = "length=" + std::to_string(6 + filler.size()) + "\r\n";
  int last[kSenders] = {-1, -1, -1};
  for (size_t at = wire.find(length); at != std::string::npos; at = wire.find(length, at + 1)) {
    const std::string picture = wire.substr(at + length.size(), 6);
    const int sender = picture[0] - 'a';
    ASSERT_TRUE(sender >= 0 && sender < kSenders) << picture;
    const int n = std::stoi(picture.substr(2));
    EXPECT_GT(n, last[sender]) << "picture " << picture << " overtaken or doubled";
    last[sender] = n;
  }
  int controls = 0;
  for (size_t at = wire.find("KEEP service node=\""); at != std::string::npos;
       at = wire.find("KEEP service node=\"", at + 1)) {
    EXPECT_EQ(std::stoi(wire.substr(at + 19)), controls) << "control messages in order, each once";
    ++controls;
  }
  EXPECT_EQ(controls, kControls);
}

// A peer that reads nothing while replies pile up counts as dead: the
// connection is reset instead of replies being dropped in silence.
TEST_F(FramingClientTest, AFullControlQueueResetsTheConnection) {
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(listener_.Port()));
  ASSERT_TRUE(transport_.GetImplementation()->SetSocket(listener_.AcceptFd()));
  ASSERT_TRUE(transport_.Start());
  TuvoMessage big = Command("REPLY", "control", nullptr, std::string(1 << 20, 'R'));
  int sent = 0;
  while (transport_.Send(big) && sent < 10000) ++sent;
  EXPECT_LT(sent, 10000);
  EXPECT_TRUE(Logged(kLogError, "send buffer over flow. "));
  bool reset = false;
  peer.ReadToEnd(&reset);
  EXPECT_TRUE(reset);
  ASSERT_TRUE(WaitUntil([&] { return client_.HasEvent(kMessageConnection, kConnectionClosed); }));
}

// Holds a shared thread in its call until the gate opens.
class HeldCall : public UtilObject {
 public:
  explicit HeldCall(test::Gate& gate) : gate_(gate) {}
  bool ThreadCall(int32_t) override {
    gate_.Pass();
    return true;
  }

 private:
  test::Gate& gate_;
};

// A message queued while the socket takes bytes leaves on the thread that
// sends it, control and stream data alike. The shared send thread is held
// by another call the whole time: a message left for it would never arrive.
TEST(FramingSendTest, AQueuedMessageLeavesOnTheSendersThreadNotAWorkers) {
  test::NetworkSetup setup;
  ASSERT_TRUE(test::SetSetting("TuvoTransportSocketSsp.useShare", 1));
  struct ResetSetting {
    ~ResetSetting() { test::SetSetting("TuvoTransportSocketSsp.useShare", 0); }
  } reset;
  MessageClient client;
  RawListener listener;
  TuvoTransportSocket transport(0, kTransportSsp, kMakeShared);
  auto* framing = static_cast<TuvoTransportSocketSsp*>(transport.GetImplementation());
  ASSERT_EQ(framing->GetShareMode(), 1);
  ShareThreadPool* pool = framing->Links().pool;
  ASSERT_NE(pool, nullptr);
  test::Gate gate;
  HeldCall held(gate);
  const int32_t sendThread = pool->GetThreadNum(kShareClientSend);
  ASSERT_TRUE(pool->AddThreadTarget(0, &held, sendThread));
  ASSERT_TRUE(gate.WaitHeld());

  transport.SetClient(&client, 3);
  ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), listener.Port(), 9));
  RawPeer peer = listener.Accept();
  ASSERT_TRUE(WaitUntil([&] { return client.HasEvent(kMessageConnection, kConnectionOpened); }));
  TuvoMessage picture = Command("DATA", "stream.video", nullptr, "JPEG", kMessageJpeg);
  TuvoMessage control = Command("KEEP", "service", nullptr);
  ASSERT_TRUE(transport.Send(picture));
  ASSERT_TRUE(transport.Send(control));
  EXPECT_EQ(peer.ReadUntil("KEEP service\r\n\r\n"),
            "SSP/1.0/9 DATA stream.video\r\n length=4\r\nJPEG\r\n\r\nSSP/1.0/9 KEEP service\r\n\r\n");
  gate.Open();
  transport.Exit();
  EXPECT_TRUE(pool->DeleteThreadTarget(&held, sendThread));
}

// The server stack in small for accepted connections: one session per
// connection, every request noted in one journal with the thread that
// served it. A request is answered with its command prefixed by "R"; "HOLD"
// waits at the gate first, and "BIG" carries 256 KiB back.
class Journal {
 public:
  void Note(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    threads_.insert(std::this_thread::get_id());
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  size_t ThreadCount() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  // What a START's handler does besides answering (an object's first push).
  void OnStart(std::function<void()> push) { onStart_ = std::move(push); }
  void Started() {
    if (onStart_) onStart_();
  }

 private:
  std::function<void()> onStart_;  // set before the first request
  std::mutex mutex_;
  std::vector<std::string> entries_;   // guarded by mutex_
  std::set<std::thread::id> threads_;  // guarded by mutex_
};

class AnsweringSession : public TransportSession {
 public:
  AnsweringSession(Journal& journal, test::Gate& gate, std::string name)
      : journal_(journal), gate_(gate), name_(std::move(name)) {}
  int32_t Recv(TuvoMessage& message) override {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* text = values.GetStringPtr("/command", ok);
    const std::string command = ok && text != nullptr ? text : "";
    journal_.Note(name_ + " " + command);
    if (command == "HOLD") gate_.Pass();
    if (command == "START") journal_.Started();
    if (command == "BIG") {
      BaseMemoryBlock payload(1 << 18, kMakeShared);
      payload.AddString(BaseString(std::string(1 << 18, 'B')));
      message.SetData(payload);
    }
    values.PutValue("/command", UtilTypedValue(("R" + command).c_str(), 0, kMakeOwning));
    return kMessageReply;
  }

 private:
  Journal& journal_;
  test::Gate& gate_;
  std::string name_;
};

// Names each connection's session by the order the connections asked for
// one ("a", "b", …) and notes each hand-back in the journal.
class JournalOwner : public TransportOwner {
 public:
  JournalOwner(Journal& journal, test::Gate& gate) : journal_(journal), gate_(gate) {}
  bool AddTransport(TuvoTransportSocket&) override { return true; }
  void GiveBack(TuvoTransportSocket&, int32_t session) override {
    journal_.Note("give back " + std::to_string(session));
  }
  std::shared_ptr<TransportSession> FindSession(TuvoTransportSocket&, int32_t) override { return nullptr; }
  std::shared_ptr<TransportSession> NewSession(TuvoTransportSocket&, int32_t& number) override {
    number = ++sessions_;
    return std::make_shared<AnsweringSession>(journal_, gate_, std::string(1, static_cast<char>('a' + number - 1)));
  }

 private:
  Journal& journal_;
  test::Gate& gate_;
  std::atomic<int32_t> sessions_{0};
};

// An accepted connection served by the owner above; the pool's shared
// threads run the steps its share mode gives them.
class ServerConnection {
 public:
  ServerConnection(RawListener& listener, JournalOwner& owner) {
    EXPECT_TRUE(peer.Connect(listener.Port()));
    auto* framing = static_cast<TuvoTransportSocketSsp*>(transport.GetImplementation());
    framing->SetLinks(TransportLinks{&owner, framing->Links().pool});
    EXPECT_TRUE(framing->SetSocket(listener.AcceptFd()));
    EXPECT_TRUE(transport.Start());
  }
  ~ServerConnection() { transport.Exit(); }

  RawPeer peer;
  TuvoTransportSocket transport{0, kTransportSsp, kMakeShared};
};

std::string Requests(std::initializer_list<const char*> commands) {
  std::string bytes;
  for (const char* command : commands) bytes += std::string("SSP/1.0 ") + command + " control\r\n\r\n";
  return bytes;
}

std::string Replies(int32_t session, std::initializer_list<const char*> commands) {
  std::string bytes;
  for (const char* command : commands) {
    bytes += "SSP/1.0/" + std::to_string(session) + " R" + command + " control\r\n\r\n";
  }
  return bytes;
}

// Holds a shared thread in a call until the object goes, however long the
// test takes: a step left for that thread waits for the end of the test.
class UntimedHold : public UtilObject {
 public:
  UntimedHold(ShareThreadPool& pool, int32_t thread) : pool_(pool), thread_(thread) {
    EXPECT_TRUE(pool_.AddThreadTarget(0, this, thread_));
  }
  ~UntimedHold() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    pool_.DeleteThreadTarget(this, thread_);
  }
  bool ThreadCall(int32_t) override {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return true;
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kHang, [&] { return held_; });
  }

 private:
  ShareThreadPool& pool_;
  int32_t thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;      // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

class FramingServerTest : public ::testing::Test {
 protected:
  bool Logged(int32_t level, const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.secondText == message) return true;
    }
    return false;
  }

  test::NetworkSetup setup_;
  test::CapturedLog log_;
  Journal journal_;
  test::Gate gate_;
  JournalOwner owner_{journal_, gate_};
  RawListener listener_;
};

// Requests are served, in order, on the thread that read them: the shared
// receive thread the share mode names is held the whole time, so a request
// handed to it would never be answered. A request split over many writes
// is put together on that thread as well.
TEST_F(FramingServerTest, RequestsAreServedInOrderOnTheReadingThread) {
  ASSERT_TRUE(test::SetSetting("TuvoTransportSocketSsp.useShare", 1));
  struct ResetSetting {
    ~ResetSetting() { test::SetSetting("TuvoTransportSocketSsp.useShare", 0); }
  } reset;
  ServerConnection connection(listener_, owner_);
  auto* framing = static_cast<TuvoTransportSocketSsp*>(connection.transport.GetImplementation());
  ASSERT_EQ(framing->GetShareMode(), 1);
  ShareThreadPool* pool = framing->Links().pool;
  ASSERT_NE(pool, nullptr);
  const int32_t receiveThread = pool->GetThreadNum(kShareServerRecv);
  UntimedHold call(*pool, receiveThread);
  ASSERT_TRUE(call.WaitHeld());

  ASSERT_TRUE(connection.peer.SendAll(Requests({"ONE", "TWO", "THREE"})));
  EXPECT_EQ(connection.peer.ReadUntil("RTHREE control\r\n\r\n"), Replies(1, {"ONE", "TWO", "THREE"}));
  for (char c : Requests({"FOUR"})) ASSERT_TRUE(connection.peer.SendAll(std::string(1, c)));
  EXPECT_EQ(connection.peer.ReadUntil("RFOUR control\r\n\r\n"), Replies(1, {"FOUR"}));
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"a ONE", "a TWO", "a THREE", "a FOUR"}));
  EXPECT_EQ(journal_.ThreadCount(), 1U);
}

// A handler that waits holds up only the requests behind it on its own
// connection: another connection is served meanwhile, and the held one's
// next request follows its reply.
TEST_F(FramingServerTest, AWaitingHandlerHoldsUpOnlyItsOwnConnection) {
  ServerConnection held(listener_, owner_);
  ASSERT_TRUE(held.peer.SendAll(Requests({"HOLD", "AFTER"})));
  ASSERT_TRUE(gate_.WaitHeld());
  ServerConnection other(listener_, owner_);
  ASSERT_TRUE(other.peer.SendAll(Requests({"PING"})));
  EXPECT_EQ(other.peer.ReadUntil("RPING control\r\n\r\n"), Replies(2, {"PING"}));
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"a HOLD", "b PING"}));
  gate_.Open();
  EXPECT_EQ(held.peer.ReadUntil("RAFTER control\r\n\r\n"), Replies(1, {"HOLD", "AFTER"}));
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"a HOLD", "b PING", "a AFTER"}));
}

// An object pushes its first picture as soon as it has the session, which
// can be while the session's START is still being answered: the picture
// follows the answer, never goes ahead of it.
TEST_F(FramingServerTest, APicturePushedDuringTheStartsAnswerFollowsIt) {
  ServerConnection connection(listener_, owner_);
  journal_.OnStart([&] {
    TuvoMessage picture = Command("DATA", "stream.video", nullptr, "JPEG", kMessageJpeg);
    EXPECT_TRUE(connection.transport.Send(picture));
  });
  ASSERT_TRUE(connection.peer.SendAll("SSP/1.0 START stream.video\r\n\r\n"));
  EXPECT_EQ(connection.peer.ReadUntil("JPEG\r\n\r\n"),
            "SSP/1.0/1 RSTART stream.video\r\n\r\nSSP/1.0/1 DATA stream.video\r\n length=4\r\nJPEG\r\n\r\n");
}

// The peer ends its side while a request is being served: what it sent
// before is served first, its replies arrive, and only then is the
// connection handed back, once, with nothing served after.
TEST_F(FramingServerTest, AConnectionEndedDuringAHandlerIsHandedBackAfterIt) {
  ServerConnection connection(listener_, owner_);
  ASSERT_TRUE(connection.peer.SendAll(Requests({"HOLD", "LAST"})));
  ASSERT_TRUE(gate_.WaitHeld());
  ASSERT_EQ(::shutdown(connection.peer.Fd(), SHUT_WR), 0);
  gate_.Open();
  EXPECT_EQ(connection.peer.ReadToEnd(), Replies(1, {"HOLD", "LAST"}));
  ASSERT_TRUE(WaitUntil([&] { return journal_.Entries().size() == 3; }));
  connection.transport.Exit();
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"a HOLD", "a LAST", "give back 1"}));
}

// A peer that sends requests and reads none of the replies is cut off once
// its replies fill the control queue: its connection is reset and handed
// back, though it had sent more requests than fit.
TEST_F(FramingServerTest, APeerThatReadsNoRepliesIsCutOff) {
  ServerConnection connection(listener_, owner_);
  connection.peer.SetReceiveBuffer(4096);
  std::string flood;
  for (int i = 0; i < 400; ++i) flood += Requests({"BIG"});
  ASSERT_TRUE(connection.peer.SendAll(flood));
  ASSERT_TRUE(WaitUntil([&] { return Logged(kLogError, "send buffer over flow. "); }));
  bool reset = false;
  connection.peer.ReadToEnd(&reset);
  EXPECT_TRUE(reset);
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> entries = journal_.Entries();
    return !entries.empty() && entries.back() == "give back 1";
  }));
}

// A client that notes, for each received message, its command, the Recv
// argument and whether it came on the thread that reported the connection
// (the byte transport's event thread). On the reading thread it hands
// "HANDOFF" off, and "CLOSE" closes the socket from inside its own delivery;
// "HOLD" waits at the gate.
class ThreadNotingClient : public UtilLockedObject {
 public:
  explicit ThreadNotingClient(test::Gate& gate) : gate_(gate) {}
  void Serve(TuvoTransportSocket* transport) { transport_ = transport; }
  int32_t Message(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    if (message.GetType() == kMessageConnection && message.GetStatus() == kConnectionOpened) {
      reading_ = std::this_thread::get_id();
    }
    return kMessageNoReply;
  }
  int32_t Recv(TuvoMessage& message, int32_t argument) override {
    const std::string command = CommandIn(message);
    {
      std::lock_guard lock(mutex_);
      const bool onReading = std::this_thread::get_id() == reading_;
      notes_.push_back(command + (onReading ? "@reading" : "@worker") + "/" + std::to_string(argument));
    }
    if (command == "HOLD") gate_.Pass();
    if (command == "HANDOFF" && argument == kRecvOnReadingThread) return kMessageHandOff;
    if (command == "CLOSE" && transport_ != nullptr) {
      const bool closed = transport_->CloseSocket();
      std::lock_guard lock(mutex_);
      notes_.push_back(closed ? "closed" : "close failed");
    }
    return kMessageNoReply;
  }
  std::vector<std::string> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  bool Connected() {
    std::lock_guard lock(mutex_);
    return reading_ != std::thread::id();
  }

 private:
  test::Gate& gate_;
  TuvoTransportSocket* transport_ = nullptr;
  std::mutex mutex_;
  std::thread::id reading_;          // guarded by mutex_
  std::vector<std::string> notes_;   // guarded by mutex_
};

std::string ServerReplies(std::initializer_list<const char*> commands) {
  std::string bytes;
  for (const char* command : commands) bytes += std::string("SSP/1.0/7 ") + command + " control\r\n\r\n";
  return bytes;
}

// A client connection whose parse steps go to the shared receive thread,
// which the test can hold for good: a message that needed that thread would
// never arrive.
class ReadingThreadClientTest : public ::testing::Test {
 protected:
  ReadingThreadClientTest() { transport_.SetClient(&client_, 0); }
  ~ReadingThreadClientTest() override { transport_.Exit(); }
  RawPeer Connect() {
    EXPECT_TRUE(transport_.InitSocket(BaseString("127.0.0.1"), listener_.Port(), -1));
    RawPeer peer = listener_.Accept();
    EXPECT_TRUE(WaitUntil([&] { return client_.Connected(); }));
    return peer;
  }
  std::unique_ptr<UntimedHold> HoldParseThread() {
    auto* framing = static_cast<TuvoTransportSocketSsp*>(transport_.GetImplementation());
    EXPECT_EQ(framing->GetShareMode(), 1);
    ShareThreadPool* pool = framing->Links().pool;
    if (pool == nullptr) return nullptr;
    auto hold = std::make_unique<UntimedHold>(*pool, pool->GetThreadNum(kShareClientRecv));
    EXPECT_TRUE(hold->WaitHeld());
    return hold;
  }

  // Read when the transport is made: set before it, reset after it went.
  struct SharedThreads {
    SharedThreads() { EXPECT_TRUE(test::SetSetting("TuvoTransportSocketSsp.useShare", 1)); }
    ~SharedThreads() { test::SetSetting("TuvoTransportSocketSsp.useShare", 0); }
  };

  test::NetworkSetup setup_;
  SharedThreads shared_;
  test::Gate gate_;
  ThreadNotingClient client_{gate_};
  RawListener listener_;
  TuvoTransportSocket transport_{0, kTransportSsp, kMakeShared};
};

// Replies, a burst and one split over single bytes, reach a client that
// asked for it in order on the reading thread, while the parse thread is
// held the whole time.
TEST_F(ReadingThreadClientTest, RepliesComeInOrderOnTheReadingThreadOnceAsked) {
  ASSERT_TRUE(transport_.SetClientOnReadingThread(true));
  RawPeer peer = Connect();
  const auto hold = HoldParseThread();
  ASSERT_TRUE(hold);
  ASSERT_TRUE(peer.SendAll(ServerReplies({"OK.ONE", "OK.TWO"})));
  for (char c : ServerReplies({"OK.SPLIT"})) ASSERT_TRUE(peer.SendAll(std::string(1, c)));
  ASSERT_TRUE(WaitUntil([&] { return client_.Notes().size() == 3; }));
  EXPECT_EQ(client_.Notes(), (std::vector<std::string>{"OK.ONE@reading/1", "OK.TWO@reading/1", "OK.SPLIT@reading/1"}));
}

// A client that did not ask keeps the parse worker.
TEST_F(ReadingThreadClientTest, AClientThatDidNotAskKeepsTheParseWorker) {
  RawPeer peer = Connect();
  ASSERT_TRUE(peer.SendAll(ServerReplies({"OK.ONE", "OK.TWO"})));
  ASSERT_TRUE(WaitUntil([&] { return client_.Notes().size() == 2; }));
  EXPECT_EQ(client_.Notes(), (std::vector<std::string>{"OK.ONE@worker/0", "OK.TWO@worker/0"}));
}

// A message handed off on the reading thread comes again on the parse
// worker, and what was read after it, in the same block or later, follows
// it there: nothing overtakes it.
TEST_F(ReadingThreadClientTest, AHandedOffMessageIsNotOvertaken) {
  ASSERT_TRUE(transport_.SetClientOnReadingThread(true));
  RawPeer peer = Connect();
  ASSERT_TRUE(peer.SendAll(ServerReplies({"OK.BEFORE", "HANDOFF", "HOLD", "OK.SAME"})));
  ASSERT_TRUE(gate_.WaitHeld());
  ASSERT_TRUE(peer.SendAll(ServerReplies({"OK.LATER"})));
  gate_.Open();
  ASSERT_TRUE(WaitUntil([&] { return client_.Notes().size() == 6; }));
  std::vector<std::string> notes = client_.Notes();
  // Read while the hand-off was pending or after it was done: last either way.
  EXPECT_EQ(notes.back().rfind("OK.LATER@", 0), 0U) << notes.back();
  notes.pop_back();
  EXPECT_EQ(notes, (std::vector<std::string>{"OK.BEFORE@reading/1", "HANDOFF@reading/1", "HANDOFF@worker/2",
                                             "HOLD@worker/0", "OK.SAME@worker/0"}));
}

// Closing the socket from inside a delivery on the reading thread, and from
// another thread while a delivery there is held, both end: the close waits
// only for the pass under way, which needs nothing the closer holds.
TEST_F(ReadingThreadClientTest, ClosingDuringADeliveryOnTheReadingThreadEnds) {
  ASSERT_TRUE(transport_.SetClientOnReadingThread(true));
  client_.Serve(&transport_);
  RawPeer peer = Connect();
  ASSERT_TRUE(peer.SendAll(ServerReplies({"CLOSE", "OK.UNREAD"})));
  peer.ReadToEnd();
  EXPECT_TRUE(peer.IsClosedByPeer()) << "the close took effect";
  ASSERT_TRUE(WaitUntil([&] { return client_.Notes().size() >= 2; }));

  RawPeer second = Connect();
  ASSERT_TRUE(second.SendAll(ServerReplies({"HOLD"})));
  ASSERT_TRUE(gate_.WaitHeld());
  auto closing = std::async(std::launch::async, [&] { return transport_.CloseSocket(); });
  gate_.Open();
  ASSERT_EQ(closing.wait_for(test::kHang), std::future_status::ready);
  EXPECT_TRUE(closing.get());
  second.ReadToEnd();
  EXPECT_TRUE(second.IsClosedByPeer());
  // The first connection's pass ended long before the second was served.
  const std::vector<std::string> notes = client_.Notes();
  ASSERT_EQ(notes.size(), 3U);
  EXPECT_EQ(notes[0], "CLOSE@reading/1");
  EXPECT_EQ(notes[1], "closed");
  EXPECT_EQ(notes[2].rfind("HOLD@", 0), 0U) << "nothing is delivered after the client closed: " << notes[2];
}

// A client that notes what reaches it in one journal, in the order it
// came: each message's command, and "closed" for the close event. With
// `handOff` it takes nothing on the reading thread: each message there is
// handed off to the parse worker, as a session does for a client that did
// not ask for the reading thread.
class OrderClient : public UtilLockedObject {
 public:
  explicit OrderClient(bool handOff = false) : handOff_(handOff) {}
  int32_t Message(TuvoMessage& message, int32_t) override {
    if (message.GetType() == kMessageConnection) Note(message.GetStatus() == kConnectionClosed ? "closed" : "opened");
    return kMessageNoReply;
  }
  int32_t Recv(TuvoMessage& message, int32_t argument) override {
    if (handOff_ && argument == kRecvOnReadingThread) return kMessageHandOff;
    Note(CommandIn(message));
    return kMessageNoReply;
  }
  // What came since the last call.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
  }
  bool Saw(const std::string& note) {
    std::lock_guard lock(mutex_);
    return std::find(notes_.begin(), notes_.end(), note) != notes_.end();
  }

 private:
  void Note(std::string note) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(note));
  }
  const bool handOff_;
  std::mutex mutex_;
  std::vector<std::string> notes_;  // guarded by mutex_
};

TuvoMessage CloseEvent() {
  TuvoMessage close(0, 0, kMakeShared);
  close.SetType(kMessageConnection);
  close.SetStatus(kConnectionClosed);
  return close;
}

// The end of a connection comes after what was read before it, to a client
// and to a server session alike: the byte transport reports the close while
// a request or an answer still waits in the receive list for the parse step
// (here the test is the byte transport and runs the parse step itself).
TEST(FramingCloseOrderTest, TheCloseFollowsWhatWasReadBeforeIt) {
  test::NetworkSetup setup;
  struct Row {
    const char* name;
    bool server;
  };
  for (const Row& row : {Row{"client", false}, Row{"server", true}}) {
    SCOPED_TRACE(row.name);
    Journal journal;
    test::Gate gate;
    JournalOwner owner(journal, gate);
    OrderClient client;
    TuvoTransportSocket transport(0, kTransportSsp, kMakeShared);
    auto* framing = static_cast<TuvoTransportSocketSsp*>(transport.GetImplementation());
    ASSERT_NE(framing, nullptr);
    if (row.server) {
      framing->SetLinks(TransportLinks{&owner, framing->Links().pool});
    } else {
      transport.SetClient(&client, 0);
    }
    framing->OpenForFeeding();
    TuvoMessage bytes = Command("", "", nullptr, row.server ? Requests({"PING"}) : ServerReplies({"OK.LOGOUT"}));
    ASSERT_EQ(framing->Recv(bytes, 0), kMessageReply);
    TuvoMessage close = CloseEvent();
    framing->Message(close, 0);
    if (!row.server) {
      EXPECT_TRUE(client.Take().empty()) << "nothing before the parse step has run";
    }
    while (!framing->ThreadCall(TuvoTransportSocketSsp::kStepParse)) {
    }
    if (row.server) {
      EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"a PING", "give back 1"}));
    } else {
      EXPECT_EQ(client.Take(), (std::vector<std::string>{"OK.LOGOUT", "closed"}));
    }
    transport.Exit();
  }
}

// A peer that writes its last answer and closes at once, many times over:
// the client sees the answer, then the close, every time, whether it takes
// messages on the parse worker or hands them off there from the reading
// thread.
TEST(FramingCloseOrderTest, AnAnswerAndAnImmediateCloseArriveInOrderEveryTime) {
  test::NetworkSetup setup;
  constexpr int kRounds = 200;
  for (const bool handOff : {false, true}) {
    SCOPED_TRACE(handOff ? "handed off on the reading thread" : "on the parse worker");
    RawListener listener;
    OrderClient client(handOff);
    TuvoTransportSocket transport(0, kTransportSsp, kMakeShared);
    transport.SetClient(&client, 0);
    transport.SetClientOnReadingThread(handOff);
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_TRUE(transport.InitSocket(BaseString("127.0.0.1"), listener.Port(), -1));
      RawPeer peer = listener.Accept();
      ASSERT_TRUE(WaitUntil([&] { return client.Saw("opened"); }));
      ASSERT_TRUE(peer.SendAll("SSP/1.0/7 OK.LOGOUT service\r\n\r\n"));
      peer.Close();
      ASSERT_TRUE(WaitUntil([&] { return client.Saw("closed"); }));
      ASSERT_EQ(client.Take(), (std::vector<std::string>{"opened", "OK.LOGOUT", "closed"})) << "round " << round;
      transport.CloseSocket();
    }
    transport.Exit();
  }
}

TEST_F(FramingClientTest, AServerOnlyOperationIsRefused) {
  EXPECT_FALSE(transport_.InitServer(6001));
  EXPECT_FALSE(transport_.InitMulticast(BaseString("239.0.0.1"), 6001, BaseString(""), 0, 0));
  TuvoTransportSocket empty(0, 5, kMakeShared);
  TuvoMessage message(0, 0, kMakeShared);
  EXPECT_FALSE(empty.Send(message));
  EXPECT_EQ(empty.Message(message, 0), -1);
  EXPECT_EQ(transport_.Recv(message, 0), kMessageNoReply) << "Recv through a handle is never forwarded";
}

}  // namespace
}  // namespace tuvo
