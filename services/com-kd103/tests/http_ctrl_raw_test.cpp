// The KD-103 HTTP control session against a raw peer: the output pin
// replies that answer the camera object, a "Content-Length: 0" reply that
// only ends the request, and a connection that closes before the reply,
// which must not leave the unit busy.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/worker/tests/loopback_listener.h"
#include "services/com-kd103/kd103_client_sessions.h"
#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::kd103 {
namespace {

constexpr char kPin1[] = "param?peripheral.output_pin.pin(1).status=make";

class HttpCtrlRawTest : public ::testing::Test {
 protected:
  HttpCtrlRawTest() {
    test::EnsureDeviceSetup();
    table_ = std::make_unique<ComBrevClientWndWin>(&context_);
    table_->SetUnitInfo(0, 1, "127.0.0.1", listener_.Port(), 1, "admin", "pw", "tuvo.com.kd-103");
    EXPECT_EQ(table_->StartHttpCtrl(0, 1, "tuvo.com.kd-103"), 0);
  }
  ~HttpCtrlRawTest() override {
    if (peer_ >= 0) ::close(peer_);
    table_.reset();
  }
  // Posts the pin 1 request; the first one also takes the connection.
  void Ask() {
    ASSERT_EQ(table_->SendCameraRequest(1, 0, kPin1, 35, 0, 0), 0);
    if (peer_ < 0) peer_ = listener_.Accept();
    std::string got;
    char c = 0;
    while (got.find("\r\n\r\n") == std::string::npos && ::recv(peer_, &c, 1, 0) == 1) got += c;
    ASSERT_EQ(got.substr(0, got.find("\r\n")), std::string("GET /api/") + kPin1 + " HTTP/1.1");
    EXPECT_NE(got.find("Authorization: Basic "), std::string::npos);
  }
  void Reply(const std::string& bytes) { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size())); }
  bool RequestCleared() {
    const int64_t deadline = Clock::TickMs() + test::kHangMs;
    while (table_->GetUnit(0)->GetRequestCode() != 0) {
      if (Clock::TickMs() > deadline) return false;
      Clock::SleepMs(1);
    }
    return true;
  }
  std::string Answer(std::size_t index) {
    EXPECT_TRUE(context_.WaitFor(index + 1));
    const test::Received r = context_.At(index);
    EXPECT_EQ(r.node, "tuvo.com.kd-103[0]/unit[1]/ch[0]");
    EXPECT_EQ(r.interface, "control.camera");
    return r.Get("/command") + " " + r.Get("/interface") + " " + r.Get("/param/name");
  }

  test::LoopbackListener listener_;
  test::RecordingContext context_;
  std::unique_ptr<ComBrevClientWndWin> table_;
  int peer_ = -1;
};

TEST_F(HttpCtrlRawTest, PinRepliesAnswerTheCameraObject) {
  struct Case {
    std::string body;
    const char* answer;
  };
  const Case cases[] = {
      {"peripheral.output_pin.pin(1).status&200 OK\r\n", "OK.SET control.camera function"},
      {"peripheral.output_pin.pin(1).status&400 Bad Request\r\n", "ERROR.SET control.camera function"},
      {"401 Unauthorized", "ERROR.SET control.camera function"},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    Ask();
    Reply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(c.body.size()) +
          "\r\n\r\n" + c.body);
    EXPECT_EQ(Answer(index++), c.answer) << c.body;
    EXPECT_TRUE(RequestCleared());
  }
}

TEST_F(HttpCtrlRawTest, ContentLengthZeroEndsTheRequestWithoutAnAnswer) {
  Ask();
  Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(RequestCleared());
  // The unit is free again; the next reply is the next request's.
  Ask();
  Reply("HTTP/1.1 200 OK\r\nContent-Length: 44\r\n\r\nperipheral.output_pin.pin(1).status&200 OK\r\n");
  EXPECT_EQ(Answer(0), "OK.SET control.camera function");
  EXPECT_EQ(context_.Count(), 1u);
}

TEST_F(HttpCtrlRawTest, AConnectionClosedBeforeTheReplyFailsTheRequest) {
  Ask();
  ::close(peer_);
  peer_ = -1;
  EXPECT_EQ(Answer(0), "ERROR.SET control.camera function");
  EXPECT_TRUE(RequestCleared());
  // Not busy, and no back-off after a connection that was up: the next
  // request connects at once.
  Ask();
  Reply("HTTP/1.1 200 OK\r\nContent-Length: 44\r\n\r\nperipheral.output_pin.pin(1).status&200 OK\r\n");
  EXPECT_EQ(Answer(1), "OK.SET control.camera function");
}

}  // namespace
}  // namespace tuvo::kd103

namespace tuvo::kd103 {
namespace {

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(HttpCtrlBackoffTest, ARefusingCameraIsTriedAgainOnlyThirtyToNinetySecondsLater) {
  test::EnsureDeviceSetup();
  Clock::SetManual(true);
  RefusingPort refusing;
  test::RecordingContext context;
  {
    ComBrevClientWndWin table(&context);
    table.SetUnitInfo(0, 1, "127.0.0.1", refusing.Port(), 1, "admin", "pw", "tuvo.com.kd-103");
    ASSERT_EQ(table.StartHttpCtrl(0, 1, "tuvo.com.kd-103"), 0);
    auto* session = dynamic_cast<ComBrevClientSessionHttpCtrlWin*>(
        table.GetSession(0, tuvo::ComBrevClientWndWin::SessionKind::kHttp));
    ASSERT_NE(session, nullptr);
    std::size_t answers = 0;
    // Every request ends, at once, in ERROR.SET: refused by the camera or
    // held back by the back-off; it never leaves the unit busy.
    auto ask = [&] {
      EXPECT_EQ(table.SendCameraRequest(1, 0, kPin1, 35, 0, 0), 0);
      EXPECT_TRUE(context.WaitFor(++answers));
      EXPECT_EQ(context.At(answers - 1).Get("/command"), "ERROR.SET");
      return session->GetConnectAttempts();
    };
    EXPECT_EQ(ask(), 1);
    Clock::Advance(5000);
    EXPECT_EQ(ask(), 2);  // within the series' first 10 s: tried
    const int64_t lastFailure = Clock::TickMs();
    Clock::Advance(6000);
    EXPECT_EQ(ask(), 2);  // the series is older than 10 s: held back
    Clock::Advance(30000 - 6000 - 1);
    EXPECT_EQ(ask(), 2);  // not before 30 s after the last failure
    Clock::Advance(lastFailure + 90000 - Clock::TickMs());
    EXPECT_EQ(ask(), 3);  // at the latest 90 s after it
  }
  Clock::Reset();
}

}  // namespace
}  // namespace tuvo::kd103
