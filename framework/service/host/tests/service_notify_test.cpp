/*
 * Checks the notification against a real datagram socket, which is bound afresh for each test and
 * named in the environment. Sending and receiving follow each other on one thread, since the
 * kernel queues the datagram until it is read.
 */
#include "framework/service/host/service_notify.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace tuvo {
namespace {

// A datagram socket in the abstract namespace, named in $NOTIFY_SOCKET.
class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    const std::string name = "tuvo-notify-test-" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Byte 0 stays zero to mark the abstract namespace, so the name starts at 1 and the bound
    // length has the extra 1. The process id in the name keeps parallel runs apart.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ::setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  std::string Receive() {
    char buffer[256];
    // Does not wait: with nothing queued the call fails and the answer is "", which lets a test
    // show that nothing was sent.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  int fd_ = -1;
};

TEST_F(NotifyTest, StatesReachTheAbstractSocket) {
  EXPECT_TRUE(NotifyServiceManager("READY=1"));
  EXPECT_EQ(Receive(), "READY=1");
  EXPECT_TRUE(NotifyServiceManager("STOPPING=1"));
  EXPECT_EQ(Receive(), "STOPPING=1");
}

TEST_F(NotifyTest, NoOrUnusableSocketNameSendsNothing) {
  // The first is refused for its first character and the second for being shorter than 2 bytes;
  // the third passes those checks and fails at the send.
  for (const char* name : {"relative/path", "@", "/nonexistent/socket"}) {
    ::setenv("NOTIFY_SOCKET", name, 1);
    EXPECT_FALSE(NotifyServiceManager("READY=1")) << name;
  }
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  EXPECT_EQ(Receive(), "");
}

}  // namespace
}  // namespace tuvo
