// The multicast picture object on a real socket, receiving datagrams with
// literal RTP bytes from a sender in a network namespace this program makes
// for itself (only loopback, addresses 198.18.0.2 and group 239.18.0.1).
// Nothing leaves the namespace. Where no namespace can be made, the tests
// say so and skip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/object/program_identity.h"
#include "framework/testing/framework_fixture.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/own_network_namespace.h"
#include "framework/testing/run_program.h"
#include "framework/testing/wait_until.h"
#include "platform/registry/registry.h"
#include "services/device-family/objects/com_brev_service_object_multicast_jpeg_stream.h"
#include "services/device-family/objects/tests/multicast_test_packets.h"
#include "services/device-family/objects/tests/stream_object_fakes.h"

extern char** environ;

namespace tuvo::test {
namespace {

constexpr const char* kUnitAddress = "198.18.0.2";
constexpr const char* kGroup = "239.18.0.1";
constexpr int kHangMs = 20000;  // only catches hangs

bool Run(std::vector<std::string> args) { return RunProgram(std::move(args)) == 0; }

// Entered before main, while the program has one thread: a private network
// namespace with only loopback, the unit's address on it and multicast
// routed to it.
std::string EnterNamespace() {
  if (std::string why = EnterOwnNetworkNamespace(); !why.empty()) return "cannot make a network namespace: " + why;
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "set", "lo", "up"},
      {"ip", "link", "set", "lo", "multicast", "on"},
      {"ip", "addr", "add", std::string(kUnitAddress) + "/32", "dev", "lo"},
      {"ip", "addr", "add", "198.18.0.3/32", "dev", "lo"},
      {"ip", "route", "add", "224.0.0.0/4", "dev", "lo"},
  };
  for (const auto& step : steps) {
    if (!Run(step)) return "cannot set up the namespace: " + step[1] + " " + step[2] + " " + step[3];
  }
  return "";
}
const std::string kNamespaceProblem = EnterNamespace();

int FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class Sender {
 public:
  Sender(const char* from, int port) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof(local.sin_addr));
  }
  ~Sender() { ::close(fd_); }
  void Send(const std::vector<uint8_t>& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, kGroup, &to.sin_addr);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }

 private:
  int fd_ = -1;
  int port_;
};

class MulticastNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kNamespaceProblem.empty()) GTEST_SKIP() << kNamespaceProblem;
    EnsureNetworkSetup();
    EnsureObjectSetup();
    ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "MulticastLostPacket", 6).ok());
    port_ = FreeUdpPort();
    ASSERT_NO_FATAL_FAILURE(StartObject());
  }
  // The stream object on the group and port, with real threads and socket,
  // and session 1 started on it.
  void StartObject() {
    fakes_.config = ConfigFromXml(OneChannelConfig(
        "jpegChList", 0, 0,
        "<multicastIp value=\"" + std::string(kGroup) + "\"/><multicastPort type=\"long\" value=\"" +
            std::to_string(port_) + "\"/>"));
    ObjectEnv env = DefaultObjectEnv();
    ObjectEnv fake = fakes_.Make();
    env.device = fake.device;
    env.setting = fake.setting;
    env.activeConfig = fake.activeConfig;
    object_ = std::make_unique<ComBrevServiceObjectMulticastJpegStream>(
        NodeIdOf(fakes_.config, "/unitList/unit/jpegChList/ch"), env);
    object_->SetValue(BaseString("serviceName"), UtilTypedValue("tuvo.com.kd-109", 0, kMakeOwning));
    ASSERT_TRUE(object_->Start());
    ASSERT_TRUE(object_->AddSession(1, session_, kSessionKindStream));
    TuvoMessage start = Command(1, "START", {}, {{"/param/rate", 30}});
    object_->Recv(start, 0);
  }
  void TearDown() override { object_.reset(); }

  // Sends the datagrams again and again until `count` pictures came (the
  // first ones may go out before the object has joined).
  bool SendUntil(Sender& sender, const std::vector<std::vector<uint8_t>>& datagrams, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& d : datagrams) sender.Send(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (session_.Messages().size() >= count) return true;
    }
    return false;
  }
  bool LostFrameRecorded() {
    for (const CapturedRecord& r : log_.File().Records()) {
      if (r.secondText.find("lost frame") == 0) return true;
    }
    return false;
  }

  NetworkSetup network_;
  ObjectSetup setup_;
  CapturedLog log_;
  FakeEnv fakes_;
  FakeSession session_;
  std::unique_ptr<ComBrevServiceObjectMulticastJpegStream> object_;
  int port_ = 0;
};

TEST_F(MulticastNamespaceTest, PicturesAcrossTheKeyWrapAndALostFragment) {
  Sender sender(kUnitAddress, port_);
  const auto first = TestPicture(3000, 0x11);
  ASSERT_TRUE(SendUntil(sender, RtpPicture(65533, first, 4), 1));  // 65533 .. 0
  // The next picture loses its middle datagram; the one after it comes whole.
  auto broken = RtpPicture(1, TestPicture(3000, 0x22), 3);
  broken.erase(broken.begin() + 1);
  const auto third = TestPicture(2500, 0x33);
  const size_t before = session_.Messages().size();
  auto datagrams = broken;
  for (auto& d : RtpPicture(4, third, 3)) datagrams.push_back(d);
  for (const auto& d : datagrams) sender.Send(d);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (session_.Messages().size() <= before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto messages = session_.Messages();
  ASSERT_GT(messages.size(), before);
  for (size_t i = 0; i < messages.size(); ++i) {
    TuvoMessage m = messages[i];
    BaseMemoryBlock data;
    m.GetData(data);
    ASSERT_TRUE(data.HasImplementation());
    const std::vector<uint8_t> bytes(data.GetData(), data.GetData() + data.GetDataSize());
    EXPECT_TRUE(bytes == first || bytes == third) << "picture " << i << " of " << bytes.size() << " bytes";
  }
  TuvoMessage last = messages.back();
  BaseMemoryBlock data;
  last.GetData(data);
  EXPECT_EQ(data.GetDataSize(), 2500);
  // The loss is written after the picture that showed it went out.
  EXPECT_TRUE(WaitUntil([&] { return LostFrameRecorded(); }, std::chrono::milliseconds(kHangMs))) << [&] {
    std::string all;
    for (const CapturedRecord& r : log_.File().Records()) all += r.firstText + " | " + r.secondText + "\n";
    return all;
  }();
}

TEST_F(MulticastNamespaceTest, DatagramsFromAnotherAddressAreNotPictures) {
  Sender stranger("198.18.0.3", port_);
  Sender unit(kUnitAddress, port_);
  const auto picture = TestPicture(1200);
  for (int i = 0; i < 20; ++i) {
    for (const auto& d : RtpPicture(static_cast<uint16_t>(10 + 2 * i), picture, 2)) stranger.Send(d);
  }
  // The unit's own picture, sent after the stranger's, is the first that arrives.
  ASSERT_TRUE(SendUntil(unit, RtpPicture(500, TestPicture(900), 2), 1));
  TuvoMessage m = session_.Messages().front();
  BaseMemoryBlock data;
  m.GetData(data);
  EXPECT_EQ(data.GetDataSize(), 900);
}

// kdsim as the camera: its own RTP packets, from a sequence number just
// below the wrap, to the group in this namespace.
TEST_F(MulticastNamespaceTest, PicturesFromKdsimAcrossTheWrap) {
  // kdsim's datagrams leave from the namespace's first global address, the
  // unit's configured one (198.18.0.2): the sender check stays on.
  const std::string unit = "model=KD-109 framesize=320x240 mcast_fps=25 mcast_seq=65500 mcast=" +
                           std::string(kGroup) + ":" + std::to_string(port_);
  std::vector<std::string> args = {KDSIM_BIN, "--no-generate", "--media", KDSIM_MEDIA, "--max-seconds", "120",
                                   "--unit", unit};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t kdsim = 0;
  ASSERT_EQ(posix_spawn(&kdsim, KDSIM_BIN, nullptr, nullptr, argv.data(), environ), 0);
  struct Ender {
    pid_t pid;
    ~Ender() {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  } ender{kdsim};

  // Enough pictures that the sequence numbers wrap (about 3 datagrams each).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (session_.Messages().size() < 40 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto messages = session_.Messages();
  ASSERT_GE(messages.size(), 40u);
  for (TuvoMessage m : messages) {
    ASSERT_EQ(m.GetType(), kMessageJpeg);
    BaseMemoryBlock data;
    m.GetData(data);
    ASSERT_GT(data.GetDataSize(), 4);
    const uint8_t* bytes = data.GetData();
    const int32_t size = data.GetDataSize();
    EXPECT_EQ(LongOf(m, "/data/length"), size);
    EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[size - 2] == 0xFF && bytes[size - 1] == 0xD9);
  }
}

}  // namespace
}  // namespace tuvo::test
