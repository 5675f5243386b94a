/*
 * Drives a worker's socket over loopback and checks which events reach its handler, and in what
 * order. The test thread posts requests to the worker, where Client acts on them and logs one
 * entry for each message; the test waits for an entry and then compares the log. The far end of
 * the connection is a plain socket that the test thread handles itself. The log and the release
 * flag are shared under a mutex, while the tested socket stays with the worker.
 */
#include "platform/worker/worker_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker/tests/hang_limit.h"
#include "platform/worker/tests/loopback_listener.h"
#include "platform/clock/clock.h"
#include "platform/worker/worker_thread.h"

namespace tuvo::platform {
namespace {

using Listener = test::LoopbackListener;

// A worker that connects on request and writes down every event with what
// it read, in the order the worker delivered them.
class Client : public WorkerHandler {
 public:
  // wParam carries the port for kConnect, the number to log for kMark, and for kDrop whether to
  // reset (1) or end in order (0).
  static constexpr int32_t kConnect = kWorkerUserMessage;
  static constexpr int32_t kMark = kWorkerUserMessage + 1;
  static constexpr int32_t kDrop = kWorkerUserMessage + 2;
  static constexpr int32_t kWantWrite = kWorkerUserMessage + 3;
  static constexpr int32_t kHold = kWorkerUserMessage + 4;  // keeps the worker until Release

  explicit Client(WorkerThread& w) : worker_(w) {}
  // The entry is logged after the action, so a test that has seen "dropped" knows the socket is
  // already destroyed.
  void OnMessage(const WorkerMessage& m) override {
    std::string entry;
    switch (m.id) {
      case kConnect:
        socket_ = std::make_unique<WorkerSocket>(worker_, false);
        socket_->CreateSocket(0);
        // "connecting" says that the attempt began; its outcome comes later as
        // kWorkerSocketConnect, with 0 or the error number in lParam.
        entry = socket_->Connect("127.0.0.1", static_cast<int>(m.wParam)) ? "connecting" : "refused";
        break;
      case kMark:
        entry = "mark" + std::to_string(m.wParam);
        break;
      case kDrop:
        // The flag has to be set before the reset below, because destroying the socket is what
        // ends the connection.
        if (socket_) socket_->SetDisconnectByRst(static_cast<int>(m.wParam));
        socket_.reset();
        entry = "dropped";
        break;
      case kWantWrite:
        socket_->SetWriteEvents(true);
        entry = "want-write";
        break;
      case kHold: {
        std::unique_lock lock(mutex_);
        events_.push_back("held");
        cv_.notify_all();
        // Waiting gives the mutex back, so the test can see "held" and call Release meanwhile.
        cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return released_; });
        released_ = false;
        // Skips the shared logging below, which would add an empty entry.
        return;
      }
      case kWorkerSocketConnect:
        entry = "connect:" + std::to_string(m.lParam);
        break;
      case kWorkerSocketRecv: {
        char buf[3];  // small reads: the rest must bring further events
        const long n = socket_ ? socket_->Recv(buf, sizeof buf) : 0;
        entry = "recv:" + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        break;
      }
      case kWorkerSocketClose:
        entry = "close:" + std::to_string(m.lParam);
        break;
      case kWorkerSocketSend:
        // Turned off at the first event: a socket with room to send stays writable and could bring
        // more of them.
        socket_->SetWriteEvents(false);
        entry = "send-ready";
        break;
      default:
        entry = "other";
    }
    std::lock_guard lock(mutex_);
    events_.push_back(entry);
    cv_.notify_all();
  }
  // Otherwise the socket would live until Client's destructor, which runs on the test's thread.
  void OnExit() override { socket_.reset(); }
  // Searches the whole log, so an entry from earlier satisfies it at once; waiting for the same
  // text again needs Clear first.
  bool WaitFor(const std::string& entry) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] {
      for (const auto& e : events_)
        if (e == entry) return true;
      return false;
    });
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // The flag stays set until a hold uses it up, so a Release with no hold in progress lets the
  // next one through without waiting.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  WorkerThread& worker_;
  std::unique_ptr<WorkerSocket> socket_;  // worker thread only
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;  // guarded by mutex_
  bool released_ = false;            // guarded by mutex_
};

class WorkerSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(worker_.Start(client_)); }
  void TearDown() override {
    worker_.PostQuit(0);
    // The limit is a point on the clock, not a duration.
    EXPECT_TRUE(worker_.WaitEnded(Clock::TickMs() + kHangMs));
  }
  // Declared before client_, which keeps a reference to it. client_ is destroyed first, so
  // TearDown has to end the thread before that.
  WorkerThread worker_{"test.socket"};
  Client client_{worker_};
};

TEST_F(WorkerSocketTest, EventsComeInOrderWithPostedMessages) {
  Listener listener;
  worker_.Post(Client::kConnect, listener.Port(), 0);
  ASSERT_TRUE(client_.WaitFor("connect:0"));
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::send(peer, "abcdefg", 7, 0), 7);
  // Seven bytes in reads of three give "abc", "def" and "g"; waiting for the last fixes the place
  // of mark1 after them.
  ASSERT_TRUE(client_.WaitFor("recv:g"));
  worker_.Post(Client::kMark, 1, 0);
  ASSERT_TRUE(client_.WaitFor("mark1"));
  ::close(peer);
  ASSERT_TRUE(client_.WaitFor("close:0"));
  const std::vector<std::string> expected = {"connecting", "connect:0", "recv:abc", "recv:def",
                                             "recv:g",     "mark1",     "close:0"};
  EXPECT_EQ(client_.Events(), expected);
}

// Bytes the peer sent right before its close are all read before the close
// event, whether the close arrives with them or after they were read.
TEST_F(WorkerSocketTest, BytesBeforeThePeersEndComeBeforeTheClose) {
  for (const bool readFirst : {true, false}) {
    Listener listener;
    worker_.Post(Client::kConnect, listener.Port(), 0);
    ASSERT_TRUE(client_.WaitFor("connect:0"));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    if (readFirst) {
      // The bytes are read before the peer ends.
      ASSERT_EQ(::send(peer, "abcdefg", 7, 0), 7);
      ASSERT_TRUE(client_.WaitFor("recv:g"));
    } else {
      // Sent and ended while the worker is held in a message of its own:
      // bytes and end are both there at its next poll.
      worker_.Post(Client::kHold, 0, 0);
      ASSERT_TRUE(client_.WaitFor("held"));
      ASSERT_EQ(::send(peer, "abcdefg", 7, 0), 7);
    }
    ::close(peer);
    // Released in the held round alone, after the close, so that bytes and end are both waiting
    // when the worker goes on.
    if (!readFirst) client_.Release();
    ASSERT_TRUE(client_.WaitFor("close:0"));
    std::vector<std::string> reads;
    for (const std::string& e : client_.Events()) {
      if (e.rfind("recv:", 0) == 0 || e.rfind("close:", 0) == 0) reads.push_back(e);
    }
    const std::vector<std::string> expected = {"recv:abc", "recv:def", "recv:g", "close:0"};
    EXPECT_EQ(reads, expected) << (readFirst ? "read first" : "bytes and end together");
    // The old socket is gone before the log is cleared, so its events cannot land in the next
    // round, and the old "connect:0" cannot satisfy that round's wait.
    worker_.Post(Client::kDrop, 0, 0);
    ASSERT_TRUE(client_.WaitFor("dropped"));
    client_.Clear();
  }
}

TEST_F(WorkerSocketTest, RefusedConnectReportsItsError) {
  int port;
  {
    // Leaving the block closes the listener, so the port is a real one that nobody listens on.
    Listener closed;
    port = closed.Port();
  }
  worker_.Post(Client::kConnect, port, 0);
  ASSERT_TRUE(client_.WaitFor("connect:" + std::to_string(ECONNREFUSED)));
}

TEST_F(WorkerSocketTest, WriteEventsOnlyWhileAsked) {
  Listener listener;
  worker_.Post(Client::kConnect, listener.Port(), 0);
  ASSERT_TRUE(client_.WaitFor("connect:0"));
  const int peer = listener.Accept();
  worker_.Post(Client::kMark, 1, 0);
  ASSERT_TRUE(client_.WaitFor("mark1"));
  worker_.Post(Client::kWantWrite, 0, 0);
  ASSERT_TRUE(client_.WaitFor("send-ready"));
  worker_.Post(Client::kMark, 2, 0);
  ASSERT_TRUE(client_.WaitFor("mark2"));
  // No "send-ready" before "want-write" shows that writability goes unreported until asked for;
  // "mark2" right after it shows that a single event came.
  const std::vector<std::string> expected = {"connecting", "connect:0", "mark1", "want-write", "send-ready", "mark2"};
  EXPECT_EQ(client_.Events(), expected);
  ::close(peer);
}

// The peer sees an orderly end (FIN, read returns 0) or, with the reset
// flag, a reset.
TEST_F(WorkerSocketTest, DestroyingTheSocketEndsOrResetsTheConnection) {
  for (int rst : {0, 1}) {
    Listener listener;
    worker_.Post(Client::kConnect, listener.Port(), 0);
    // Accept blocks until the connection is there, and kDrop is queued behind kConnect, so no log
    // entry needs awaiting.
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    worker_.Post(Client::kDrop, rst, 0);
    char c;
    const ssize_t n = ::recv(peer, &c, 1, 0);
    if (rst == 0) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, ECONNRESET);
    }
    ::close(peer);
  }
}

}  // namespace
}  // namespace tuvo::platform
