// The probe against kdsim: the model report, refusals and ports.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

class SearchTest : public DeviceKdsimTest {
 protected:
  void SetUp() override {
    DeviceKdsimTest::SetUp();
    StartUnits({"model=KD-109(E) user=admin pass=s3cret", "model=KD-113 user=admin pass=s3cret"});
    wnd_->SetSearchHttpPort(sim_->Unit(0).http);
    ASSERT_EQ(wnd_->StartSearchCtrl(), 0);
  }
  Received Probe(const std::string& password, int code, int port) {
    EXPECT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", password, code, port), 0);
    Received r = ctx_.Next();
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetSearchRecord().GetRequestCode() == 0; }));
    return r;
  }
};

TEST_F(SearchTest, ProbeReportsAnEncoderAndRefusesOthers) {
  Received r = Probe("s3cret", 3, 0);
  EXPECT_EQ(r.node, "search[0]");
  EXPECT_EQ(r.interface, "control.search");
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.Get("/command"), "REPORT");
  EXPECT_EQ(r.Get("/param/name"), "status");
  EXPECT_EQ(r.Get("/param/model"), "KD-109(E)");

  r = Probe("s3cret", 3, sim_->Unit(1).http);
  EXPECT_EQ(r.Get("/command"), "ERROR.SET") << "a camera is no encoder";
  EXPECT_EQ(r.Get("/param/name"), "status");
  EXPECT_EQ(r.Get("/param/model"), "<none>");

  r = Probe("wrong", 3, 0);
  EXPECT_EQ(r.Get("/command"), "ERROR.SET") << "port 0 goes back to the configured port";
  EXPECT_EQ(r.Get("/param/error"), "401 Authorization Required");

  r = Probe("s3cret", 5, 0);
  EXPECT_EQ(r.Get("/command"), "ERROR.SET");
  EXPECT_EQ(r.Get("/param/name"), "unknown");

  // A port outside 1-65535 is never probed; the probe stays pending until cancelled.
  EXPECT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", "x", 3, 70000), 0);
  EXPECT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", "x", 3, 0), 1);
  EXPECT_EQ(wnd_->SendSearchRequest("", "", "", "", 0, 0), 0);
  const auto lines = HttpLines(0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "GET /api/param?system.model HTTP/1.1");
}

// The probe keeps at most 10000 bytes of a reply: a 20 KB answer is refused
// (no encoder this probe can read) even when it names one, while the same
// answer at its usual size is reported.
TEST_F(SearchTest, AProbeReplyLargerThanItsBufferIsRefused) {
  const struct {
    std::size_t padding;
    const char* want;
  } cases[] = {{0, "REPORT"}, {20000, "ERROR.SET"}};
  for (const auto& c : cases) {
    const std::string body = "system.model=KD-109(E)&x=" + std::string(c.padding, 'x');
    ClosingDevice device("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    Received r = Probe("s3cret", 3, device.Port());
    EXPECT_EQ(r.Get("/command"), c.want) << "reply body of " << body.size() << " bytes";
  }
}

// A probe to a port that takes the connection and never answers, cleared
// (the search object's time-out) and followed at once by a probe of the
// live device: the new probe gets its own connection, not the silent one.
TEST_F(SearchTest, AProbeAfterOneThatNeverAnsweredReachesTheDevice) {
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", "s3cret", 3, ntohs(address.sin_port)),
              0);
    // The connection reaches the silent port (waits only for that).
    pollfd waiting{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 60000), 1);
    const int accepted = ::accept(silent, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(wnd_->SendSearchRequest("", "", "", "", 0, 0), 0);
    EXPECT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", "s3cret", 3, 0), 0);
    Received r = ctx_.Next();
    EXPECT_EQ(r.Get("/command"), "REPORT");
    EXPECT_EQ(r.Get("/param/model"), "KD-109(E)");
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetSearchRecord().GetRequestCode() == 0; }));
    ::close(accepted);
  }
  ::close(silent);
}

}  // namespace
}  // namespace tuvo::test
