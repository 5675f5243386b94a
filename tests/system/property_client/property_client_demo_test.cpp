// The remote property client end to end: tuvo.demo runs as its own process
// and serves its configuration over SSP; this process reads, changes and
// saves it through the property client. The saved file is checked with
// tuvo-conf (the value cipher's checker) and xmllint.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/property/tuvo_property_protocol.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/reserved_port.h"
#include "framework/values/xml/shift_jis_text.h"
#include "framework/testing/values_test_support.h"
#include "framework/values/property/tuvo_client_session_property.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

const char* Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::string Config(int port) {
  return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n"
         "\t<settingPort type=\"long\" value=\"" +
         std::to_string(port) +
         "\"/>\r\n"
         "\t<demo>\r\n\t\t<greeting value=\"こんにちは\"/>\r\n\t\t<level type=\"long\" value=\"3\"/>\r\n\t</demo>\r\n"
         "\t<camera>\r\n\t\t<user value=\"admin\"/>\r\n\t\t<password value=\"secret\"/>\r\n\t</camera>\r\n"
         "\t<_class><cam><name value=\"新規\"/></cam></_class>\r\n"
         "\t<cams type=\"list\" class=\"cam\">\r\n\t\t<cam><name value=\"玄関\"/></cam>\r\n"
         "\t\t<cam><name value=\"裏口\"/></cam>\r\n\t</cams>\r\n</values>\r\n";
}

// The common file, with the service list this process resolves names by.
std::string Common(const std::vector<std::pair<std::string, int>>& services) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n\t<unit><groupNum type=\"long\" value=\"0\"/></unit>"
      "\r\n\t<serviceList type=\"list\" class=\"_service\">\r\n";
  for (const auto& [name, port] : services) {
    xml += "\t\t<_service><name value=\"" + name + "\"/><group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/>"
           "<port type=\"long\" value=\"" + std::to_string(port) + "\"/></_service>\r\n";
  }
  return xml + "\t</serviceList>\r\n</values>\r\n";
}

void WriteShiftJis(const fs::path& file, const std::string& utf8) {
  std::string text;
  ASSERT_TRUE(Utf8ToShiftJis(utf8, text));
  fs::create_directories(file.parent_path());
  test::WriteAll(file, text);
}

// A program's standard output, or nothing when it failed.
bool RunForOutput(const std::vector<std::string>& argv, std::string& out) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  // Made before the fork: the child calls only async-signal-safe functions.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// tuvo.demo below this test's TUVO_ROOT; ended when the object goes, also
// when a test fails.
class DemoProcess {
 public:
  DemoProcess(const fs::path& root, const std::string& program) {
    const fs::path notifyPath = root / "notify";
    fs::remove(notifyPath);
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", notifyPath.c_str());
    if (::bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    timeval wait{60, 0};
    ::setsockopt(notify_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string rootEnv = "TUVO_ROOT=" + root.string();
    const std::string notifyEnv = "NOTIFY_SOCKET=" + notifyPath.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Goes with this process also when it dies without ending it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      char* envp[] = {const_cast<char*>(rootEnv.c_str()), const_cast<char*>(notifyEnv.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp);
      ::_exit(127);
    }
    char ready[64] = {};
    const ssize_t n = ::recv(notify_, ready, sizeof ready - 1, 0);
    ready_ = n > 0 && std::string(ready, static_cast<size_t>(n)) == "READY=1";
  }
  ~DemoProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        ::usleep(100000);
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (notify_ >= 0) ::close(notify_);
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;
  bool IsReady() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int notify_ = -1;
  bool ready_ = false;
};

class PropertyClientDemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::EnsureNetworkSetup();
    root_ = test::TestRoot();
    port_ = test::ReservedPort();
    UtilSystemInfo info(0);
    conf_ = info.GetConfPath().Str();
    data_ = info.GetDataPath().Str();
    WriteShiftJis(conf_ / "tuvo_config.xml", Common({{"tuvo.demo", port_}}));
    WriteShiftJis(conf_ / "tuvo.demo_config.xml", Config(port_));
    TuvoClientSessionManager().ThreadCall(0);
    demo_ = std::make_unique<DemoProcess>(root_, Env("TUVO_DEMO", "tuvo.demo"));
  }
  static void TearDownTestSuite() { demo_.reset(); }
  void SetUp() override { ASSERT_TRUE(demo_->IsReady()) << "tuvo.demo did not start"; }

  // A client on the demo's own configuration, its session open.
  static void Open(TuvoClientSessionProperty& client) {
    ASSERT_TRUE(client.SetTargetNode(BaseString("tuvo.demo"), 0, BaseString("tuvo.demo[0]"), BaseString(""),
                                     BaseString(""), 300, -1));
    ASSERT_TRUE(client.SetTimeout(30000));  // only catches hangs
    ASSERT_TRUE(client.StartProperty(false, false, -1));
  }
  static std::string Text(TuvoClientSessionProperty& client, const char* path) {
    bool ok = true;
    const char* text = client.GetStringPtr(PathText(path), ok);
    return ok ? std::string(text) : "<failed>";
  }

  static inline fs::path root_;
  static inline fs::path conf_;
  static inline fs::path data_;
  static inline int port_ = 0;
  static inline std::unique_ptr<DemoProcess> demo_;
};

TEST_F(PropertyClientDemoTest, ReadsChangesAndSavesTheServicesConfiguration) {
  TuvoClientSessionProperty client(0, 0, kMakeShared);
  Open(client);
  EXPECT_EQ(Text(client, "/demo/greeting"), "こんにちは");
  ASSERT_TRUE(client.SetString(PathText("/demo/greeting"), PathText("さようなら")));
  EXPECT_EQ(Text(client, "/demo/greeting"), "さようなら");
  bool ok = true;
  EXPECT_EQ(client.GetLong(PathText("/demo/level"), ok), 3);
  EXPECT_TRUE(ok);

  const int32_t cams = client.GetId(PathText("/cams"));
  ASSERT_GT(cams, 0);
  ASSERT_TRUE(client.NewChildNode(cams, 2));
  EXPECT_EQ(client.GetSizeOfChildlen(cams), 3);
  const int32_t added = client.GetChildId(cams, 2);
  EXPECT_EQ(client.GetFullPathName(client.GetId(added, PathText("name"))).Str(), "/cams/cam[2]/name");
  EXPECT_EQ(Text(client, "/cams/cam[2]/name"), "新規");
  ASSERT_TRUE(client.DeleteNode(client.GetChildId(cams, 0)));
  EXPECT_EQ(client.GetSizeOfChildlen(cams), 2);
  EXPECT_EQ(Text(client, "/cams/cam[0]/name"), "裏口");

  // The password never comes back; the service checks it.
  EXPECT_EQ(Text(client, "/camera/password"), "");
  EXPECT_TRUE(client.CheckPassword(PathText("/camera/password"), PathText("secret")));
  EXPECT_FALSE(client.CheckPassword(PathText("/camera/password"), PathText("Secret")));
  ASSERT_TRUE(client.SetPassword(PathText("/camera/password"), PathText("新しい")));
  EXPECT_TRUE(client.CheckPassword(PathText("/camera/password"), PathText("新しい")));
  EXPECT_FALSE(client.CheckPassword(PathText("/camera/password"), PathText("secret")));

  ASSERT_TRUE(client.SaveProperty());
  ASSERT_TRUE(client.SaveProperty());
  const fs::path saved = data_ / "conf" / "tuvo.demo_setting.cfg";
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(fs::exists(data_ / "conf" / "tuvo.demo_setting_back.cfg"));
  bool dated = false;
  for (const auto& entry : fs::directory_iterator(data_ / "log")) {
    const std::string name = entry.path().filename().string();
    dated = dated || (name.rfind("tuvo.demo_setting-", 0) == 0 && name.size() == 18 + 14 + 4 &&
                      name.substr(32) == ".cfg");
  }
  EXPECT_TRUE(dated) << "the dated copy in the log folder";

  // Deciphered by the configuration tool; the XML is well formed and holds
  // the changes, and the password only as its hash.
  std::string plain;
  ASSERT_TRUE(RunForOutput({Env("TUVO_CONF_TOOL", "tuvo-conf"), "decrypt", saved.string()}, plain));
  std::string utf8;
  ASSERT_TRUE(ShiftJisToUtf8(plain, utf8));
  EXPECT_NE(utf8.find("さようなら"), std::string::npos);
  EXPECT_EQ(utf8.find("玄関"), std::string::npos);
  EXPECT_EQ(utf8.find("新しい"), std::string::npos);
  EXPECT_NE(utf8.find("$y$"), std::string::npos);
  const fs::path xml = root_ / "saved.xml";
  test::WriteAll(xml, plain);
  std::string lint;
  EXPECT_TRUE(RunForOutput({"/usr/bin/xmllint", "--noout", xml.string()}, lint)) << "xmllint";

  // The whole tree as a copy, without the secret.
  UtilValues all = client.GetAllProperty();
  ASSERT_TRUE(all.HasImplementation());
  bool read = true;
  EXPECT_STREQ(all.GetStringPtr(PathText("/demo/greeting"), read), "さようなら");
  EXPECT_STREQ(all.GetStringPtr(PathText("/camera/password"), read), "");
  EXPECT_TRUE(client.StopProperty(-1));
  EXPECT_TRUE(client.ExitTarget(-1));
}

// Two threads on one client each get the answers to their own reads.
TEST_F(PropertyClientDemoTest, TwoConcurrentCallers) {
  TuvoClientSessionProperty client(0, 0, kMakeShared);
  Open(client);
  auto reader = [&client](const char* path, const char* expected) {
    int wrong = 0;
    for (int i = 0; i < 30; ++i) wrong += Text(client, path) == expected ? 0 : 1;
    return wrong;
  };
  auto user = std::async(std::launch::async, reader, "/camera/user", "admin");
  auto level = std::async(std::launch::async, reader, "/demo/level", "3");
  EXPECT_EQ(user.get(), 0);
  EXPECT_EQ(level.get(), 0);
  EXPECT_TRUE(client.ExitTarget(-1));
}

// A request whose caller did not wait (command time-out 0) is answered
// later; that answer never becomes the answer of the next call.
TEST_F(PropertyClientDemoTest, AReplyAfterTheCallerGaveUpDoesNotCompleteTheNextCall) {
  TuvoClientSessionProperty client(0, 0, kMakeShared);
  Open(client);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(client.SetTimeout(0));
    bool ok = true;
    client.GetStringPtr(PathText("/camera/user"), ok);
    EXPECT_FALSE(ok) << "nobody waited";
    ASSERT_TRUE(client.SetTimeout(30000));
    ok = true;
    EXPECT_EQ(client.GetLong(PathText("/demo/level"), ok), 3);
    EXPECT_TRUE(ok);
  }
  EXPECT_TRUE(client.ExitTarget(-1));
}

// A service the list does not name yet is looked up again every 2000 ms
// (clock time); once the list names it, the session opens.
TEST_F(PropertyClientDemoTest, AServiceAbsentAtStartIsLookedUpEveryTwoSeconds) {
  ClockOverride clock;
  Clock::SetScale(1.000001);  // real speed, but every wait notices a jump at once
  TuvoPropertyRemote remote(0, 0, kMakeShared);
  auto* protocol = dynamic_cast<TuvoPropertyProtocol*>(remote.GetImplementation());
  ASSERT_NE(protocol, nullptr);
  PropertyTarget target;
  target.service = "tuvo.later";
  target.instance = 0;
  target.node = "tuvo.demo[0]";
  ASSERT_TRUE(remote.SetTarget(target));
  ASSERT_TRUE(remote.SetTimeout(30000));
  ASSERT_TRUE(remote.StartProperty(false, false, 0));
  // Clock milliseconds until the worker's next call; -1 while it works.
  auto untilNextCall = [protocol] {
    const int64_t deadline = protocol->GetThreadWaitDeadline();
    return deadline < 0 ? -1 : deadline - Clock::TickMs();
  };
  // The next look-up comes 2000 ms after a failed one.
  auto retryIn = [&] {
    int64_t left = -1;
    WaitUntil([&] {
      left = untilNextCall();
      return left > 0 && left <= TuvoPropertyProtocol::kAddressRetryMs;
    });
    return left;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int64_t left = retryIn();
    ASSERT_GT(left, 0);
    ASSERT_LE(left, TuvoPropertyProtocol::kAddressRetryMs);
    EXPECT_EQ(protocol->GetState(), TuvoPropertyProtocol::kDisconnect);
    Clock::Offset(left + 1);
  }
  WriteShiftJis(conf_ / "tuvo_config.xml", Common({{"tuvo.demo", port_}, {"tuvo.later", port_}}));
  // The client session manager reads the list again after a failed look-up.
  ASSERT_TRUE(WaitUntil([&] {
    if (protocol->GetState() == TuvoPropertyProtocol::kStart) return true;
    const int64_t left = untilNextCall();
    if (protocol->GetState() == TuvoPropertyProtocol::kDisconnect && left > 0 &&
        left <= TuvoPropertyProtocol::kAddressRetryMs) {
      Clock::Offset(left + 1);
    }
    return false;
  }));
  PropertyRequest request;
  request.kind = kRequestValueByPath;
  request.path = "/demo/level";
  PropertyReply reply;
  ASSERT_TRUE(remote.Call(request, 30, "GetLong", reply));
  EXPECT_EQ(reply.value.GetLong(), 3);
  EXPECT_TRUE(remote.ExitTarget(-1));
  WriteShiftJis(conf_ / "tuvo_config.xml", Common({{"tuvo.demo", port_}}));
}

}  // namespace
}  // namespace tuvo
