// The remote property client against a raw-socket service that reads and
// writes literal SSP bytes (never this code's reader or writer).
#include "framework/session/property/tuvo_property_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/network_fixture.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {
namespace {

using test::RawListener;
using test::RawPeer;
using test::WaitUntil;

// The service's side: reads one request at a time (KEEP, which gets no
// answer, is passed over) and writes literal replies.
class ServicePeer {
 public:
  explicit ServicePeer(RawPeer peer) : peer_(std::move(peer)) {}
  // The next request; empty when the client closed or nothing came in time.
  std::string Next() {
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end == std::string::npos) {
        const std::string more = peer_.ReadUntil("\r\n\r\n");
        if (more.empty()) return "";
        buffer_ += more;
        continue;
      }
      std::string request = buffer_.substr(0, end + 4);
      buffer_.erase(0, end + 4);
      if (!IsKeep(request)) return request;
    }
  }
  // What arrived within `ms` besides KEEPs (the client's timer sends those
  // at any moment); it stays for Next().
  std::string OtherThanKeepWithin(int ms) {
    buffer_ += peer_.ReadFor(ms);
    std::string others;
    size_t start = 0;
    for (size_t end; (end = buffer_.find("\r\n\r\n", start)) != std::string::npos; start = end + 4) {
      const std::string request = buffer_.substr(start, end + 4 - start);
      if (!IsKeep(request)) others += request;
    }
    buffer_ = others + buffer_.substr(start);
    return buffer_;
  }
  bool Send(const std::string& bytes) { return peer_.SendAll(bytes); }
  RawPeer& Raw() { return peer_; }

 private:
  static bool IsKeep(const std::string& request) { return request.find(" KEEP service\r\n") != std::string::npos; }

  RawPeer peer_;
  std::string buffer_;
};

// Keeps the replies that reached the client because nobody waited for them.
class LateReplies : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage& message, int32_t argument) override {
    MutexLock lock(mutex_);
    const UtilValues values = message.GetValues();
    texts_.push_back(values.GetValue("/command").GetString().Str() + " " +
                     values.GetValue("/param/value").GetString().Str() + " " + std::to_string(argument));
    return kMessageNoReply;
  }
  std::vector<std::string> Texts() {
    MutexLock lock(mutex_);
    return texts_;
  }

 private:
  Mutex mutex_;
  std::vector<std::string> texts_ TUVO_GUARDED_BY(mutex_);
};

class PropertyProtocolTest : public ::testing::Test {
 protected:
  // Points the client at the listener and opens the session; the service
  // gives the session number 77.
  void Open() {
    ASSERT_TRUE(client_.SetTargetAddress(BaseString("127.0.0.1"), listener_.Port(), BaseString("tuvo.demo[0]"),
                                         BaseString(""), BaseString(""), 300, -1));
    auto started = std::async(std::launch::async, [this] { return client_.StartProperty(false, false, -1); });
    peer_ = std::make_unique<ServicePeer>(listener_.Accept());
    ASSERT_EQ(peer_->Next(), "SSP/1.0 START property node=\"tuvo.demo[0]\"\r\n\r\n");
    ASSERT_TRUE(peer_->Send("SSP/1.0/77 OK.START property\r\n\r\n"));
    ASSERT_TRUE(started.get());
  }
  // Runs `call` on another thread, expects `request` on the wire, answers
  // with `reply`, and gives what the call returned.
  template <class Call>
  auto Exchange(Call call, const std::string& request, const std::string& reply) {
    auto result = std::async(std::launch::async, call);
    EXPECT_EQ(peer_->Next(), request);
    EXPECT_TRUE(peer_->Send(reply));
    return result.get();
  }
  // Time runs at real speed, but every timed wait re-checks the clock every
  // few milliseconds, so a jump (Clock::Offset) takes effect at once; the
  // transports' own short waits go on as usual (a stopped clock would stall
  // them).
  static void MakeClockJumpable() { Clock::SetScale(1.000001); }
  bool Logged(int32_t level, const std::string& subject, const std::string& message) {
    for (const auto& r : log_.File().Records()) {
      if (r.level == level && r.firstText == subject && r.secondText == message) return true;
    }
    return false;
  }

  test::NetworkSetup setup_;
  test::CapturedLog log_;
  ClockOverride clock_;
  RawListener listener_;
  TuvoClientSessionProperty client_{0, 0, kMakeShared};
  std::unique_ptr<ServicePeer> peer_;
};

// Every operation's request as bytes on the wire, and what the client makes
// of the reply.
TEST_F(PropertyProtocolTest, EveryOperationIsOneRequestAndItsReply) {
  Open();
  const std::string ok = "SSP/1.0/77 OK.";
  const std::string head = "SSP/1.0/77 ";
  auto text = [](const char* p) { return p != nullptr ? std::string(p) : "<null>"; };
  struct Case {
    std::function<std::string()> call;
    std::string request;
    std::string reply;
    std::string result;
  } const cases[] = {
      {[&] { return std::to_string(client_.GetId(PathText("/camera/user"))); },
       "GET property name=\"id\" path=\"/camera/user\"", "GET property id=12", "12"},
      {[&] { return std::to_string(client_.GetId(3, PathText("user"))); },
       "GET property name=\"id\" pid=3 rpath=\"user\"", "GET property id=12", "12"},
      {[&] { return std::to_string(client_.GetParentId(12)); }, "GET property name=\"parentId\" cid=12",
       "GET property parentId=3", "3"},
      {[&] { return std::to_string(client_.GetChildId(3, 1)); }, "GET property name=\"childId\" pid=3 index=1",
       "GET property childId=13", "13"},
      {[&] { return std::to_string(client_.GetNextChildId(12)); }, "GET property name=\"nextChildId\" bid=12",
       "GET property nextChildId=13", "13"},
      {[&] { return std::to_string(client_.GetSizeOfChildlen(3)); }, "GET property name=\"sizeOfChildlen\" id=3",
       "GET property size=2", "2"},
      {[&] { return std::to_string(client_.Find(5, PathText("name"), UtilTypedValue("裏口", 0, kMakeOwning))); },
       "FIND property sid=5 rpath=\"name\" value=\"裏口\"", "FIND property id=7", "7"},
      {[&] { return client_.GetNodeName(12).Str(); }, "GET property name=\"nodeName\" id=12",
       "GET property nodeName=\"user\"", "user"},
      {[&] { return client_.GetFullPathName(12).Str(); }, "GET property name=\"fullPathName\" id=12",
       "GET property fullPathName=\"/camera/user\"", "/camera/user"},
      {[&] {
         const UtilTypedValue v = client_.GetValue(PathText("/port"));
         return std::to_string(v.GetType()) + ":" + v.GetString().Str();
       },
       "GET property name=\"value\" path=\"/port\"", "GET property value=\"8000\" type=\"long\"", "1:8000"},
      {[&] {
         const UtilTypedValue v = client_.GetValue(12);
         return std::to_string(v.GetType()) + ":" + v.GetString().Str();
       },
       "GET property name=\"value\" id=12", "GET property value=\"8000\" type=\"string\"", "2:8000"},
      {[&] {
         bool good = true;
         const std::string result = std::to_string(client_.GetLong(PathText("/port"), good));
         return result + (good ? "" : " failed");
       },
       "GET property name=\"value\" path=\"/port\"", "GET property value=\"8000\" type=\"long\"", "8000"},
      {[&] {
         bool good = true;
         const std::string result = text(client_.GetStringPtr(12, good));
         return result + (good ? "" : " failed");
       },
       "GET property name=\"value\" id=12", "GET property value=\"録画\" type=\"string\"", "録画"},
      {[&] {
         bool good = true;
         const std::string result = client_.GetBool(PathText("/flag"), good) ? "true" : "false";
         return result + (good ? "" : " failed");
       },
       "GET property name=\"value\" path=\"/flag\"", "GET property value=\"true\" type=\"bool\"", "true"},
      {[&] {
         bool good = true;
         const std::string result = std::to_string(client_.GetFloat(4, good));
         return result + (good ? "" : " failed");
       },
       "GET property name=\"value\" id=4", "GET property value=\"1.5\" type=\"float\"", "1.500000"},
      // A node without a value fails as in the local modes.
      {[&] {
         bool good = true;
         const std::string result = std::to_string(client_.GetLong(PathText("/missing"), good));
         return result + (good ? "" : " failed");
       },
       "GET property name=\"value\" path=\"/missing\"", "GET property value=\"\" type=\"\"", "-1 failed"},
      {[&] { return std::to_string(client_.SetLong(PathText("/port"), 9)); },
       "SET property name=\"value\" path=\"/port\" value=9 type=\"long\"", "SET property", "1"},
      {[&] { return std::to_string(client_.SetString(12, PathText("root"))); },
       "SET property name=\"value\" id=12 value=\"root\" type=\"string\"", "SET property", "1"},
      {[&] { return std::to_string(client_.SetValue(PathText("/flag"), UtilTypedValue(false, 0, kMakeOwning))); },
       "SET property name=\"value\" path=\"/flag\" value=false type=\"bool\"", "SET property", "1"},
      {[&] { return std::to_string(client_.SetFloat(4, 2.5F)); },
       "SET property name=\"value\" id=4 value=2.500000 type=\"float\"", "SET property", "1"},
      {[&] { return std::to_string(client_.NewChildNode(20, 2)); }, "ADD property name=\"list\" id=20 index=2",
       "ADD property", "1"},
      {[&] { return std::to_string(client_.DeleteNode(21)); }, "DELETE property name=\"node\" id=21",
       "DELETE property", "1"},
      {[&] { return std::to_string(client_.ChangeChildNode(20, 0, 1)); },
       "CHANGE property name=\"child\" id=20 index1=0 index2=1", "CHANGE property", "1"},
      {[&] { return std::to_string(client_.SaveProperty()); }, "SAVE property", "SAVE property", "1"},
      {[&] { return client_.GetLastWriteTime().Str(); }, "GET property name=\"lastTime\"",
       "GET property lastTime=\"20261217101112123\"", "20261217101112123"},
      // The service compares; its answer carries no stored value.
      {[&] { return std::to_string(client_.CheckPassword(PathText("/camera/password"), PathText("secret"))); },
       "CHECK property name=\"password\" path=\"/camera/password\" value=\"secret\"", "CHECK property", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(c.call, head + c.request + "\r\n\r\n", ok + c.reply + "\r\n\r\n"), c.result) << c.request;
  }

  // "ERROR." fails the operation with the operation's failure value.
  bool good = true;
  EXPECT_EQ(Exchange([&] { return client_.GetLong(PathText("/x"), good); },
                     head + "GET property name=\"value\" path=\"/x\"\r\n\r\n", head + "ERROR.GET property\r\n\r\n"),
            -1);
  EXPECT_FALSE(good);
  EXPECT_FALSE(Exchange([&] { return client_.CheckPassword(PathText("/camera/password"), PathText("wrong")); },
                        head + "CHECK property name=\"password\" path=\"/camera/password\" value=\"wrong\"\r\n\r\n",
                        head + "ERROR.CHECK property\r\n\r\n"));
  EXPECT_FALSE(Exchange([&] { return client_.GetNodeName(99).HasImplementation(); },
                        head + "GET property name=\"nodeName\" id=99\r\n\r\n", head + "ERROR.GET property\r\n\r\n"));

  // A password is hashed before it travels: only the hash is sent.
  auto set = std::async(std::launch::async, [&] { return client_.SetPassword(PathText("/p"), PathText("secret")); });
  const std::string request = peer_->Next();
  EXPECT_EQ(request.rfind(head + "SET property name=\"value\" path=\"/p\" value=\"$y$", 0), 0U) << request;
  EXPECT_EQ(request.find("secret"), std::string::npos);
  ASSERT_TRUE(peer_->Send(head + "OK.SET property\r\n\r\n"));
  EXPECT_TRUE(set.get());

  // A tree comes as XML in the payload and is read into a new tree; a
  // payload that is no tree gives a handle without one.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n\t<user value=\"admin\"/>\r\n"
                          "</values>\r\n";
  UtilValues tree = Exchange([&] { return client_.CopyTree(3); }, head + "GETTREE property id=3\r\n\r\n",
                             head + "OK.GETTREE property\r\n length=" + std::to_string(xml.size()) + "\r\n" + xml +
                                 "\r\n\r\n");
  bool read = true;
  ASSERT_TRUE(tree.HasImplementation());
  EXPECT_STREQ(tree.GetStringPtr(PathText("/user"), read), "admin");
  UtilValues broken = Exchange([&] { return client_.GetAllProperty(); }, head + "GETALL property\r\n\r\n",
                               head + "OK.GETALL property\r\n length=5\r\n<nope\r\n\r\n");
  EXPECT_FALSE(broken.HasImplementation());
}

// Only "OK." or "ERROR." followed by the command of the request in flight
// ends a wait; anything else on the connection leaves the caller waiting.
TEST_F(PropertyProtocolTest, OnlyTheReplyToTheRequestEndsTheWait) {
  Open();
  LateReplies late;
  client_.SetClient(&late, 5);
  client_.SetTimeout(30000);
  bool good = true;
  auto result = std::async(std::launch::async, [&] { return client_.GetLong(PathText("/a"), good); });
  ASSERT_EQ(peer_->Next(), "SSP/1.0/77 GET property name=\"value\" path=\"/a\"\r\n\r\n");
  for (const char* other : {"OK.SET property", "OK property", "OKGET property", "REPORT control.event",
                            "ERROR property", "OK.START property"}) {
    ASSERT_TRUE(peer_->Send("SSP/1.0/77 " + std::string(other) + "\r\n\r\n"));
  }
  ASSERT_TRUE(peer_->Send("SSP/1.0/77 OK.GET property value=\"41\" type=\"long\"\r\n\r\n"));
  EXPECT_EQ(result.get(), 41);
  EXPECT_TRUE(good);
  EXPECT_TRUE(late.Texts().empty()) << "none of them answered anything this client sent";
}

// A caller whose wait ran out leaves its reply behind; that reply goes to
// the client object and never becomes the answer of the next call.
TEST_F(PropertyProtocolTest, AReplyAfterTheTimeOutDoesNotCompleteTheNextCall) {
  Open();
  LateReplies late;
  client_.SetClient(&late, 5);
  MakeClockJumpable();  // the first wait ends when the test moves time
  bool good = true;
  auto first = std::async(std::launch::async, [&] { return client_.GetLong(PathText("/a"), good); });
  ASSERT_EQ(peer_->Next(), "SSP/1.0/77 GET property name=\"value\" path=\"/a\"\r\n\r\n");
  Clock::Offset(TuvoPropertyProtocol::kDefaultCommandTimeoutMs + 1);
  EXPECT_EQ(first.get(), -1);
  EXPECT_FALSE(good);
  EXPECT_TRUE(Logged(kLogError, "GetLong", "timeout Error"));

  good = true;
  auto second = std::async(std::launch::async, [&] { return client_.GetLong(PathText("/b"), good); });
  ASSERT_EQ(peer_->Next(), "SSP/1.0/77 GET property name=\"value\" path=\"/b\"\r\n\r\n");
  ASSERT_TRUE(peer_->Send("SSP/1.0/77 OK.GET property value=\"1\" type=\"long\"\r\n\r\n"
                          "SSP/1.0/77 OK.GET property value=\"2\" type=\"long\"\r\n\r\n"));
  EXPECT_EQ(second.get(), 2);
  EXPECT_TRUE(good);
  EXPECT_EQ(late.Texts(), std::vector<std::string>{"OK.GET 1 5"});
}

// Two threads on one client: the second request goes out only after the
// first one's answer, and each caller gets the answer to its own request.
TEST_F(PropertyProtocolTest, ConcurrentCallersGetTheirOwnAnswers) {
  Open();
  auto read = [this](const char* path) {
    bool good = true;
    const char* value = client_.GetStringPtr(PathText(path), good);
    return good ? std::string(value) : std::string("failed");
  };
  auto a = std::async(std::launch::async, read, "/a");
  auto b = std::async(std::launch::async, read, "/b");
  for (int i = 0; i < 2; ++i) {
    const std::string request = peer_->Next();
    ASSERT_NE(request, "");
    EXPECT_EQ(peer_->OtherThanKeepWithin(50), "") << "one request at a time";
    const std::string path = request.substr(request.find("path=\"") + 6, 2);
    ASSERT_TRUE(peer_->Send("SSP/1.0/77 OK.GET property value=\"answer of " + path + "\" type=\"string\"\r\n\r\n"));
  }
  EXPECT_EQ(a.get(), "answer of /a");
  EXPECT_EQ(b.get(), "answer of /b");
}

// The text of a remote read belongs to the thread that read it: another
// thread's read does not change it.
TEST_F(PropertyProtocolTest, RemoteTextBelongsToTheReadingThread) {
  Open();
  std::thread service([this] {
    for (int i = 0; i < 2; ++i) {
      const std::string request = peer_->Next();
      const size_t at = request.find("path=\"");
      if (at == std::string::npos) return;
      const std::string path = request.substr(at + 6, request.find('"', at + 6) - at - 6);
      peer_->Send("SSP/1.0/77 OK.GET property value=\"text of " + path + "\" type=\"string\"\r\n\r\n");
    }
  });
  bool good = true;
  const char* mine = client_.GetStringPtr(PathText("/mine"), good);
  const std::string theirs = std::async(std::launch::async, [this] {
                               bool ok = true;
                               return std::string(client_.GetStringPtr(PathText("/theirs"), ok));
                             }).get();
  service.join();
  EXPECT_TRUE(good);
  EXPECT_EQ(theirs, "text of /theirs");
  EXPECT_STREQ(mine, "text of /mine");
}

// A login given with the target travels in START (the service then allows
// changes); without a password none is sent.
TEST_F(PropertyProtocolTest, StartCarriesTheLoginWhenGivenOne) {
  ASSERT_TRUE(client_.SetTargetAddress(BaseString("127.0.0.1"), listener_.Port(), BaseString("tuvo.rec[1]"),
                                       BaseString("admin"), BaseString("s3cret"), 300, -1));
  auto started = std::async(std::launch::async, [this] { return client_.StartProperty(false, false, -1); });
  ServicePeer peer(listener_.Accept());
  ASSERT_EQ(peer.Next(),
            "SSP/1.0 START property node=\"tuvo.rec[1]\" loginName=\"admin\" loginPassword=\"s3cret\"\r\n\r\n");
  ASSERT_TRUE(peer.Send("SSP/1.0/9 OK.START property\r\n\r\n"));
  EXPECT_TRUE(started.get());
}

// START that fails is sent again after the start time-out; STOP, then
// ExitTarget logs out; the closed connection ends the wait.
TEST_F(PropertyProtocolTest, SessionStartRetryStopAndLogout) {
  ASSERT_TRUE(client_.SetTargetAddress(BaseString("127.0.0.1"), listener_.Port(), BaseString("tuvo.rec[1]/sequencer"),
                                       BaseString(""), BaseString(""), 300, -1));
  MakeClockJumpable();
  auto started = std::async(std::launch::async, [this] { return client_.StartProperty(true, true, -1); });
  ServicePeer peer(listener_.Accept());
  const std::string start = "SSP/1.0 START property node=\"tuvo.rec[1]/sequencer\" active=true readOnly=true\r\n\r\n";
  ASSERT_EQ(peer.Next(), start);
  ASSERT_TRUE(peer.Send("SSP/1.0/9 ERROR.START property\r\n\r\n"));
  EXPECT_FALSE(started.get());
  // Past the start time-out and the next turn of the worker: START again.
  Clock::Offset(TuvoPropertyProtocol::kThreadPeriodMs + 1);
  ASSERT_EQ(peer.Next(), "SSP/1.0/9 START property node=\"tuvo.rec[1]/sequencer\" active=true readOnly=true\r\n\r\n");
  ASSERT_TRUE(peer.Send("SSP/1.0/9 OK.START property\r\n\r\n"));
  EXPECT_TRUE(client_.StartProperty(true, true, -1));
  EXPECT_TRUE(client_.StartProperty(true, true, -1)) << "open: true at once";

  auto stopped = std::async(std::launch::async, [this] { return client_.StopProperty(-1); });
  ASSERT_EQ(peer.Next(), "SSP/1.0/9 STOP property\r\n\r\n");
  ASSERT_TRUE(peer.Send("SSP/1.0/9 OK.STOP property\r\n\r\n"));
  EXPECT_TRUE(stopped.get());
  EXPECT_TRUE(client_.StopProperty(-1)) << "nothing open: true at once";

  auto left = std::async(std::launch::async, [this] { return client_.ExitTarget(-1); });
  ASSERT_EQ(peer.Next(), "SSP/1.0/9 LOGOUT service\r\n\r\n");
  ASSERT_TRUE(peer.Send("SSP/1.0/9 OK.LOGOUT service\r\n\r\n"));
  peer.Raw().Close();
  EXPECT_TRUE(left.get());
  EXPECT_TRUE(client_.ExitTarget(-1)) << "disconnected: true at once";
}

// Leaving a target whose connection never came ends the attempt instead of
// waiting for the connect time-out.
TEST_F(PropertyProtocolTest, LeavingATargetThatNeverAnswersEndsAtOnce) {
  const RawListener refusing(false);  // kept bound: no other socket can take the port meanwhile
  const int closedPort = refusing.Port();
  ASSERT_TRUE(client_.SetTargetAddress(BaseString("127.0.0.1"), closedPort, BaseString("tuvo.demo[0]"),
                                       BaseString(""), BaseString(""), 300, -1));
  EXPECT_FALSE(client_.StartProperty(false, false, 200));
  EXPECT_TRUE(client_.ExitTarget(-1));

  // A service that takes the connection and never answers: no waiting for
  // START's answer before LOGOUT, and the logout time-out closes. The
  // session itself, to see its worker's waits.
  MakeClockJumpable();
  TuvoPropertyRemote remote(0, 0, kMakeShared);
  auto* protocol = dynamic_cast<TuvoPropertyProtocol*>(remote.GetImplementation());
  ASSERT_NE(protocol, nullptr);
  PropertyTarget target;
  target.address = "127.0.0.1";
  target.port = listener_.Port();
  target.node = "tuvo.demo[0]";
  ASSERT_TRUE(remote.SetTarget(target));
  EXPECT_FALSE(remote.StartProperty(false, false, 200));
  ServicePeer silent(listener_.Accept());
  ASSERT_EQ(silent.Next(), "SSP/1.0 START property node=\"tuvo.demo[0]\"\r\n\r\n");
  auto left = std::async(std::launch::async, [&remote] { return remote.ExitTarget(-1); });
  ASSERT_EQ(silent.Next(), "SSP/1.0 LOGOUT service\r\n\r\n");
  // Time moves only while the worker waits, and then just past its next
  // turn: the logout time-out is the worker's to notice, and time run on
  // while a busy machine kept the worker from its turn would pass
  // ExitTarget's own wait first.
  EXPECT_TRUE(WaitUntil([&] {
    const int64_t deadline = protocol->GetThreadWaitDeadline();
    const int64_t now = Clock::TickMs();
    if (deadline >= now) Clock::Offset(deadline - now + 1);
    return left.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready;
  }));
  EXPECT_TRUE(left.get());
  EXPECT_FALSE(Logged(kLogError, "ExitTarget", "timeout Error"));
}

// A connection that closes under an open session is made again, and the
// session opened again on it; a request in flight on the closed connection
// fails at once instead of waiting out its time.
TEST_F(PropertyProtocolTest, AClosedConnectionIsMadeAgain) {
  Open();
  client_.SetTimeout(30000);
  auto lost = std::async(std::launch::async, [this] { return client_.SaveProperty(); });
  ASSERT_EQ(peer_->Next(), "SSP/1.0/77 SAVE property\r\n\r\n");
  peer_->Raw().Close();
  EXPECT_FALSE(lost.get());
  ServicePeer again(listener_.Accept());
  EXPECT_EQ(again.Next(), "SSP/1.0 START property node=\"tuvo.demo[0]\"\r\n\r\n");
}

// With a command time-out of 0 an operation fails at once, and its request
// still goes out once the session is open.
TEST_F(PropertyProtocolTest, ACommandTimeOutOfZeroSendsWithoutWaiting) {
  client_.SetTimeout(0);
  ASSERT_TRUE(client_.SetTargetAddress(BaseString("127.0.0.1"), listener_.Port(), BaseString("tuvo.demo[0]"),
                                       BaseString(""), BaseString(""), 300, -1));
  EXPECT_TRUE(client_.StartProperty(false, false, -1)) << "opened in the background";
  EXPECT_FALSE(client_.SetLong(PathText("/a"), 1));
  EXPECT_FALSE(client_.SetLong(PathText("/b"), 2)) << "a second request does not replace the first";
  ServicePeer peer(listener_.Accept());
  ASSERT_EQ(peer.Next(), "SSP/1.0 START property node=\"tuvo.demo[0]\"\r\n\r\n");
  ASSERT_TRUE(peer.Send("SSP/1.0/3 OK.START property\r\n\r\n"));
  EXPECT_EQ(peer.Next(), "SSP/1.0/3 SET property name=\"value\" path=\"/a\" value=1 type=\"long\"\r\n\r\n");
  EXPECT_EQ(peer.Next(), "SSP/1.0/3 SET property name=\"value\" path=\"/b\" value=2 type=\"long\"\r\n\r\n");
}

}  // namespace
}  // namespace tuvo
