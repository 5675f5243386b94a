// The UDP transport across a veth pair between two network namespaces that
// this program makes: its own (entered before any thread starts) with
// 198.18.0.1/24 on v0, and a peer namespace with 198.18.0.2/24 on v1 where
// socat plays the far end. Nothing leaves these namespaces. Where the
// machine cannot make them, every test says so and skips.
#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/base/object/program_identity.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/own_network_namespace.h"
#include "platform/registry/registry.h"
#include "framework/transport/udp/tuvo_transport_socket_udp_win.h"

namespace tuvo {
std::string g_noNamespace;  // why the namespaces could not be made; empty when they were
int RunProgram(const std::vector<std::string>& argv, const std::string& in = "");
namespace {

// Runs a program (no shell) with stdin and stdout from/to files ("" keeps
// them); the child's pid.
// The child only calls what is safe after fork in a threaded program.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& in = "", const std::string& out = "") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!in.empty()) ::dup2(::open(in.c_str(), O_RDONLY), 0);
  if (!out.empty()) ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), 1);
  ::dup2(::open("/dev/null", O_WRONLY), 2);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& in) {
  const pid_t pid = Spawn(argv, in);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// A process ended by its pid when the scope ends, also on failure.
struct Process {
  explicit Process(pid_t p) : pid(p) {}
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class DatagramClient : public UtilLockedObject {
 public:
  int32_t Message(TuvoMessage&, int32_t) override { return kMessageNoReply; }
  int32_t Recv(TuvoMessage& message, int32_t) override {
    std::lock_guard lock(mutex_);
    BaseMemoryBlock data = message.GetData();
    datagrams_.emplace_back(reinterpret_cast<const char*>(data.GetData()), data.GetDataSize());
    return kMessageNoReply;
  }
  std::vector<std::string> Datagrams() {
    std::lock_guard lock(mutex_);
    return datagrams_;
  }
  bool Has(const std::string& text) {
    for (const std::string& d : Datagrams()) {
      if (d == text) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> datagrams_;  // guarded by mutex_
};

TuvoMessage Datagram(const std::string& bytes) {
  TuvoMessage message(0, 0, kMakeShared);
  BaseMemoryBlock block(static_cast<int32_t>(bytes.size()), kMakeShared);
  block.AddString(BaseString(bytes));
  message.SetData(block);
  return message;
}

class UdpNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_noNamespace.empty()) GTEST_SKIP() << "cannot make network namespaces here: " << g_noNamespace;
    if (::access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed (scripts/debian-packages.txt)";
    peer_ = std::make_unique<Process>(Spawn({"unshare", "-n", "sleep", "600"}));
    const std::string own = NetNs("self");
    ASSERT_TRUE(test::WaitUntil([&] { return !NetNs(std::to_string(peer_->pid)).empty() &&
                                             NetNs(std::to_string(peer_->pid)) != own; }));
    pid_ = std::to_string(peer_->pid);
    ip({"link", "del", "v0"});  // left by an earlier test of this program
    ASSERT_EQ(ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1", "netns", pid_}), 0);
    ASSERT_EQ(ip({"addr", "add", "198.18.0.1/24", "dev", "v0"}), 0);
    ASSERT_EQ(ip({"link", "set", "v0", "up"}), 0);
    ASSERT_EQ(ip({"route", "add", "224.0.0.0/4", "dev", "v0"}), 0);
    ASSERT_EQ(inPeer({"ip", "addr", "add", "198.18.0.2/24", "dev", "v1"}), 0);
    ASSERT_EQ(inPeer({"ip", "link", "set", "v1", "up"}), 0);
    ASSERT_EQ(inPeer({"ip", "link", "set", "lo", "up"}), 0);
    ASSERT_EQ(inPeer({"ip", "route", "add", "224.0.0.0/4", "dev", "v1"}), 0);
    char folder[] = "/tmp/tuvo-udp-netns-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    socats_.clear();
    peer_.reset();
    if (!folder_.empty()) {
      for (const char* name : {"/in", "/out"}) ::unlink((folder_ + name).c_str());
      ::rmdir(folder_.c_str());
    }
  }
  static std::string NetNs(const std::string& pid) {
    char link[256] = {};
    const ssize_t n = ::readlink(("/proc/" + pid + "/ns/net").c_str(), link, sizeof(link) - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
  }
  static int ip(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    return RunProgram(args);
  }
  int inPeer(std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), {"nsenter", "-t", pid_, "-n"});
    return RunProgram(args, in);
  }
  // socat in the peer namespace writing what it receives on `port` to "out".
  void PeerReceives(int port, const std::string& options = "") {
    socats_.push_back(std::make_unique<Process>(
        Spawn({"nsenter", "-t", pid_, "-n", "socat", "-u", "UDP4-RECV:" + std::to_string(port) + options, "-"}, "",
              folder_ + "/out")));
  }
  // One datagram from the peer namespace, sent by socat.
  void PeerSends(const std::string& bytes, const std::string& to) {
    std::ofstream(folder_ + "/in", std::ios::binary | std::ios::trunc) << bytes;
    inPeer({"socat", "-u", "-", "UDP4-DATAGRAM:" + to}, folder_ + "/in");
  }
  std::string Out() { return ReadFile(folder_ + "/out"); }

  test::NetworkSetup setup_;
  std::unique_ptr<Process> peer_;
  std::vector<std::unique_ptr<Process>> socats_;
  std::string pid_;
  std::string folder_;
  DatagramClient received_;
  TuvoTransportSocket transport_{0, kTransportUdp, kMakeShared};
};

// The subnet's broadcast address (from v0's netmask) gets SO_BROADCAST and
// reaches socat in the peer namespace; a unicast client reaches it too, and
// socat's datagrams reach a server transport.
TEST_F(UdpNamespaceTest, BroadcastAndUnicastBothWays) {
  PeerReceives(7001, ",broadcast");
  ASSERT_TRUE(transport_.InitSocket(BaseString("198.18.0.255"), 7001, -1));
  EXPECT_TRUE(static_cast<TuvoTransportSocketUdpWin*>(transport_.GetImplementation())->IsBroadcast());
  // socat may not listen yet: send until one arrives.
  ASSERT_TRUE(test::WaitUntil([&] {
    TuvoMessage message = Datagram("to-all;");
    transport_.Send(message);
    ::usleep(20000);
    return Out().find("to-all;") != std::string::npos;
  }));
  transport_.Exit();

  TuvoTransportSocket client(0, kTransportUdp, kMakeShared);
  socats_.clear();
  PeerReceives(7002);
  ASSERT_TRUE(client.InitSocket(BaseString("198.18.0.2"), 7002, -1));
  EXPECT_FALSE(static_cast<TuvoTransportSocketUdpWin*>(client.GetImplementation())->IsBroadcast());
  ASSERT_TRUE(test::WaitUntil([&] {
    TuvoMessage message = Datagram("to-one;");
    client.Send(message);
    ::usleep(20000);
    return Out().find("to-one;") != std::string::npos;
  }));
  client.Exit();

  TuvoTransportSocket server(0, kTransportUdp, kMakeShared);
  server.SetClient(&received_, 0);
  ASSERT_TRUE(server.InitServer(7003));
  PeerSends("from-peer", "198.18.0.1:7003");
  ASSERT_TRUE(test::WaitUntil([&] { return received_.Has("from-peer"); }));
  server.Exit();
}

// A member of 239.1.2.3 receives socat's datagrams to the group; after it
// left (CloseSocket), a plain server on the same port gets the unicast
// datagram sent after a group datagram, and not the group datagram.
TEST_F(UdpNamespaceTest, MulticastJoinReceiveAndLeave) {
  transport_.SetClient(&received_, 0);
  ASSERT_TRUE(transport_.InitMulticast(BaseString("239.1.2.3"), 7004, BaseString(""), 0, 0));
  PeerSends("group-1", "239.1.2.3:7004");
  ASSERT_TRUE(test::WaitUntil([&] { return received_.Has("group-1"); }));
  ASSERT_TRUE(transport_.CloseSocket());

  DatagramClient after;
  TuvoTransportSocket server(0, kTransportUdp, kMakeShared);
  server.SetClient(&after, 0);
  ASSERT_TRUE(server.InitServer(7004));
  PeerSends("group-2", "239.1.2.3:7004");
  PeerSends("unicast", "198.18.0.1:7004");
  ASSERT_TRUE(test::WaitUntil([&] { return after.Has("unicast"); }));
  EXPECT_FALSE(after.Has("group-2")) << "the group was left";
  server.Exit();
}

// A group that cannot be joined fails and is counted; the first failure
// alone is written, and the success after three reports the count at INFO.
TEST_F(UdpNamespaceTest, MulticastFailuresAreCountedAndReportedOnce) {
  test::CapturedLog log;
  auto* udp = static_cast<TuvoTransportSocketUdpWin*>(transport_.GetImplementation());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(transport_.InitMulticast(BaseString("198.18.0.9"), 7005, BaseString(""), 0, 0));
  EXPECT_EQ(udp->GetMulticastFailures(), 3);
  int failures = 0;
  for (const auto& r : log.File().Records()) failures += r.secondText == "add membership error" ? 1 : 0;
  EXPECT_EQ(failures, 1);
  ASSERT_TRUE(transport_.InitMulticast(BaseString("239.1.2.4"), 7005, BaseString(""), 0, 0));
  bool reported = false;
  for (const auto& r : log.File().Records()) reported = reported || (r.level == kLogInfo && r.secondText == "InitMulticast ok\t3");
  EXPECT_TRUE(reported);
}

// A member of a group writes the receive-buffer size it got; an empty
// datagram sent to the group by a raw socket of this namespace is written
// as "recv data 0" and not delivered, the datagram after it is.
TEST_F(UdpNamespaceTest, MulticastReceiveBufferRecordsAndAnEmptyDatagram) {
  ASSERT_TRUE(platform::SetDword(ProgramLogKey(), "TuvoTransportSocketUdpWin", kLogDebug).ok());
  test::CapturedLog log;
  DatagramClient owner;
  TuvoTransportSocket member(0, kTransportUdp, kMakeShared);  // reads its level as it is made
  member.SetClient(&owner, 0);
  ASSERT_TRUE(member.InitMulticast(BaseString("239.1.2.5"), 7006, BaseString(""), 0, 0));
  bool readBack = false;
  for (const auto& r : log.File().Records()) {
    if (r.firstText == "SO_RCVBUF=") {
      readBack = r.level == kLogDebug && r.secondText.find('\t') != std::string::npos &&
                 std::stoi(r.secondText.substr(r.secondText.find('\t') + 1)) >= 65536;
    }
    EXPECT_NE(r.secondText.rfind("SO_RCVBUF error", 0), 0U) << "the kernel gave at least 65536 bytes";
  }
  EXPECT_TRUE(readBack) << "the SO_RCVBUF read-back record at DEBUG with the size";

  const int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(raw, 0);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(7006);
  ::inet_pton(AF_INET, "239.1.2.5", &group.sin_addr);
  // Multicast loop-back (on by default) hands the group datagrams to the member here.
  EXPECT_EQ(::sendto(raw, "", 0, 0, reinterpret_cast<sockaddr*>(&group), sizeof(group)), 0);
  EXPECT_EQ(::sendto(raw, "after", 5, 0, reinterpret_cast<sockaddr*>(&group), sizeof(group)), 5);
  ::close(raw);
  ASSERT_TRUE(test::WaitUntil([&] { return !owner.Datagrams().empty(); }));
  EXPECT_EQ(owner.Datagrams(), std::vector<std::string>{"after"});
  bool reported = false;
  for (const auto& r : log.File().Records()) {
    reported = reported || (r.level == kLogError && r.firstText == "recv data 0" && r.secondText == "error");
  }
  EXPECT_TRUE(reported);
  member.Exit();
}

}  // namespace
}  // namespace tuvo

int main(int argc, char** argv) {
  // Before any thread: this process moves into a network namespace of its own.
  tuvo::g_noNamespace = tuvo::test::EnterOwnNetworkNamespace();
  if (tuvo::g_noNamespace.empty() && tuvo::RunProgram({"ip", "link", "set", "lo", "up"}) != 0) {
    tuvo::g_noNamespace = "ip link set lo up failed";
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
