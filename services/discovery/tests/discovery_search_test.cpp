// The search client against the search server over loopback (unicast: no
// broadcast leaves this machine's loopback).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "framework/testing/network_fixture.h"
#include "services/discovery/discovery_datagram.h"
#include "services/discovery/discovery_search_client.h"
#include "services/discovery/discovery_search_server.h"

namespace tuvo::discovery {
namespace {

constexpr const char* kMark = "20261217120000123";

class DiscoverySearchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start(0)); }
  void TearDown() override {
    client_.Close();
    server_.End();
  }
  // A plain socket that sends `count` copies of `payload` to the server.
  void SendRaw(const std::string& payload, int count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server_.Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
    ::close(fd);
  }

  test::NetworkSetup setup_;
  DiscoverySearchServer server_{[] { return std::string(kMark); }};
  DiscoverySearchClient client_;
};

TEST_F(DiscoverySearchTest, ASearchIsAnsweredWithTheAddressTowardTheAskerAndTheMark) {
  ASSERT_TRUE(client_.Open());
  ASSERT_TRUE(client_.Send("127.0.0.1", server_.Port()));
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Answers().size() == 1; }));
  EXPECT_EQ(client_.Answers().at("127.0.0.1"), kMark);
  // Clear forgets the last search's answers; a second search brings them back once.
  client_.Clear();
  EXPECT_TRUE(client_.Answers().empty());
  ASSERT_TRUE(client_.Send("127.0.0.1", server_.Port()));
  ASSERT_TRUE(client_.Send("127.0.0.1", server_.Port()));
  ASSERT_TRUE(test::WaitUntil([&] { return server_.Answered() == 3; }));
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Answers().size() == 1; }));
  EXPECT_FALSE(client_.Send("not an address", server_.Port()));
}

TEST_F(DiscoverySearchTest, TwentyFiveWaitingRequestsLeaveTheLatest21AndOthersAreNotAnswered) {
  server_.Hold();
  SendRaw(std::string(kSearchRequest), 25);
  ASSERT_TRUE(test::WaitUntil([&] { return server_.Dropped() == 4; }));
  server_.Resume();
  ASSERT_TRUE(test::WaitUntil([&] { return server_.Answered() == 21; }));
  // Datagrams without the request text, and a huge one, are never answered;
  // a request among other bytes is.
  SendRaw("SSP/1.0 SEARCH service\r\n", 1);
  SendRaw(std::string(60000, 'x'), 1);
  SendRaw("xx" + std::string(kSearchRequest) + "yy", 1);
  ASSERT_TRUE(test::WaitUntil([&] { return server_.Answered() == 22; }));
}

TEST_F(DiscoverySearchTest, TheClientDropsAnswersThatAreNotSound) {
  ASSERT_TRUE(client_.Open());
  // A peer whose update mark is not 17 digits (other unsound answers: the datagram tests).
  DiscoverySearchServer liar([] { return std::string("123"); });
  ASSERT_TRUE(liar.Start(0));
  ASSERT_TRUE(client_.Send("127.0.0.1", liar.Port()));
  ASSERT_TRUE(test::WaitUntil([&] { return client_.Rejected() == 1; }));
  EXPECT_TRUE(client_.Answers().empty());
  liar.End();
}

TEST(DiscoveryLocalAddress, TheRouteTowardThePeerChoosesTheAddress) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(LocalAddressToward(peer), "127.0.0.1");
}

}  // namespace
}  // namespace tuvo::discovery
