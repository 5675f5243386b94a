// The client control and stream sessions against tuvo.demo started as a
// subprocess below this test program's TUVO_ROOT, whose service list names
// the demo: threads sharing one control session each get their own
// answers, the session comes back after the demo is killed and started
// again, and ExitTarget stops, logs out and closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/base/system/util_system_info.h"
#include "framework/session/client/tuvo_client_session_control_imp.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "framework/testing/client_session_peer.h"
#include "framework/testing/reserved_port.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

// Waits that only catch hangs.
constexpr int32_t kLongMs = 60000;

// tuvo.demo in the foreground; killed by pid when the test ends.
class DemoProcess {
 public:
  explicit DemoProcess(int port) {
    const fs::path conf(UtilSystemInfo(0).GetConfPath().Str());
    fs::create_directories(conf);
    fs::copy_file(fs::path(TUVO_DEMO_CONF) / "tuvo_config.xml", conf / "tuvo_config.xml",
                  fs::copy_options::overwrite_existing);
    std::ofstream(conf / "tuvo.demo_config.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><settingPort type=\"long\" value=\""
        << port << "\"/><demo><greeting value=\"hello\"/><level type=\"long\" value=\"3\"/></demo></values>\r\n";
    std::ofstream(conf / "tuvo.discovery_config.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><serviceList type=\"list\" class=\"_service\">"
           "<_service><name value=\"tuvo.demo\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/>"
           "<port type=\"long\" value=\""
        << port << "\"/></_service></serviceList></values>\r\n";
    TuvoClientSessionManager(0).ThreadCall(0);
    Start();
  }
  ~DemoProcess() { Kill(); }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;
  bool Ready() const { return ready_; }

  // Starts the demo and waits for its READY=1.
  void Start() {
    const std::string notify = (test::TestRoot() / "notify").string();
    fs::remove(notify);
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    notify.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    timeval wait{60, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // The child's environment is made before the fork: between fork and
    // exec only async-signal-safe calls (another thread may have held the
    // allocator's lock at the fork).
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("NOTIFY_SOCKET=", 0) != 0) environment.emplace_back(*entry);
    }
    environment.push_back("NOTIFY_SOCKET=" + notify);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TUVO_DEMO_PATH), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execve(TUVO_DEMO_PATH, argv, envp.data());
      ::_exit(127);
    }
    char ready[16] = {};
    ready_ = ::recv(listener, ready, sizeof(ready) - 1, 0) > 0 && std::string(ready) == "READY=1";
    ::close(listener);
  }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    ready_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(DemoClientSessionsTest, ThreadsSharingAControlSessionGetTheirOwnAnswers) {
  test::NetworkSetup setup;
  test::ManualTime time;  // before the session: its waits then look at the clock in slices
  DemoProcess demo(test::ReservedPort());
  ASSERT_TRUE(demo.Ready());
  TuvoClientSessionControl session(0, 0, kMakeShared);
  session.SetTimeout(kLongMs);
  session.SetTargetNode(BaseString("tuvo.demo"), 0, BaseString("[0]/demo"), BaseString(""), BaseString(""), 300, -1);
  ASSERT_TRUE(session.StartControl(BaseString("control.demo"), false, -1));

  constexpr int kRounds = 25;
  int wrongGreeting = 0;
  int wrongLevel = 0;
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (session.GetControl(BaseString("greeting"), false, -1).GetString().Str() != "hello") ++wrongGreeting;
    }
  });
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string level = std::to_string(100 + i);
      if (!session.SetControl(BaseString("level"), UtilTypedValue(level.c_str(), 0, kMakeOwning), -1)) ++wrongLevel;
      if (session.GetControl(BaseString("level"), false, -1).GetString().Str() != level) ++wrongLevel;
    }
  });
  reader.join();
  writer.join();
  EXPECT_EQ(wrongGreeting, 0);
  EXPECT_EQ(wrongLevel, 0);

  // The service dies and comes back: the session connects again (after
  // its connect time-out, which the test lets pass) and starts again.
  auto* control = static_cast<TuvoClientSessionControlImp*>(session.GetImplementation());
  demo.Kill();
  demo.Start();
  ASSERT_TRUE(demo.Ready());
  ASSERT_TRUE(test::ManualTime::AdvanceUntil([&] { return control->GetStateForTest() == 6; }, 100));
  EXPECT_EQ(session.GetControl(BaseString("greeting"), false, -1).GetString().Str(), "hello");

  EXPECT_TRUE(session.ExitTarget(kLongMs)) << "stopped, logged out and closed";
  EXPECT_TRUE(test::WaitUntil([&] { return control->GetStateForTest() == 0; })) << "and does not connect again";
}

}  // namespace
}  // namespace tuvo
