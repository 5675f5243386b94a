// The sessions against servers nobody here wrote: nginx with Basic
// authentication plays the control port, and tshark dissects the device
// traffic of a session against kdsim.
#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "framework/testing/reserved_port.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// Where the program is installed ("" when it is not): a user's PATH does not
// hold /usr/sbin, where nginx is.
std::string ProgramPath(const char* program) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/"}) {
    const std::string path = std::string(folder) + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}
bool CanRun(const char* program) { return !ProgramPath(program).empty(); }

// Why a capture on lo cannot work for this user ("" when it can): dumpcap,
// asked for the interface's link types, refuses at once where it lacks the
// right; tshark itself would start and only then fail, unseen by the test.
std::string CaptureRefusal() {
  if (!CanRun("tshark") || !CanRun("dumpcap")) return "tshark is not installed (Debian package tshark)";
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return "no pipe for dumpcap";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(err[1], 2);
    ::execl(ProgramPath("dumpcap").c_str(), "dumpcap", "-i", "lo", "-L", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  std::string said;
  char buf[1024];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "dumpcap could not be run";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  said = said.substr(0, said.find('\n'));
  return "tshark cannot capture on lo as this user (root can, or a member of the group wireshark after "
         "`sudo dpkg-reconfigure wireshark-common`): " + (said.empty() ? "no reason given" : said);
}

// nginx in the foreground, answering the control port's model query
// behind Basic authentication.
class Nginx {
 public:
  Nginx(const std::string& user, const std::string& password) {
    const std::string hash = ::crypt(password.c_str(), "$6$tuvotest$");
    std::ofstream(dir_.Path() / "htpasswd") << user << ":" << hash << "\n";
    // A static answer: nginx's "return" would answer before the login is checked.
    std::ofstream(dir_.Path() / "model.txt") << "system.model=KD-109(E)&";
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      port_ = ReservedPort();
      std::ofstream(dir_.Path() / "nginx.conf")
          << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (dir_.Path() / "nginx.pid").string()
          << ";\nerror_log " << (dir_.Path() / "error.log").string()
          << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
          // Every temporary folder below the test's own: the built-in ones
          // (/var/lib/nginx) are the system's, not writable for a user.
          << "  client_body_temp_path " << dir_.Path().string() << ";\n"
          << "  proxy_temp_path " << dir_.Path().string() << ";\n"
          << "  fastcgi_temp_path " << dir_.Path().string() << ";\n"
          << "  uwsgi_temp_path " << dir_.Path().string() << ";\n"
          << "  scgi_temp_path " << dir_.Path().string() << ";\n"
          << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
          << "    location = /api/param {\n      auth_basic \"KD-109\";\n      auth_basic_user_file "
          << (dir_.Path() / "htpasswd").string() << ";\n      default_type text/plain;\n"
          << "      alias " << (dir_.Path() / "model.txt").string() << ";\n    }\n  }\n}\n";
      process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
          ProgramPath("nginx"), "-p", dir_.Path().string(), "-c", (dir_.Path() / "nginx.conf").string(), "-e",
          (dir_.Path() / "error.log").string()});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline && !(ready_ = LoopbackAccepts(port_))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ready_) process_->Stop();
    }
  }
  bool Ready() const { return ready_; }
  int Port() const { return port_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  bool ready_ = false;
};

class OutsidePeersTest : public DeviceKdsimTest {};

TEST_F(OutsidePeersTest, NginxWithBasicAuthenticationAnswersTheProbeAndRefusesAWrongPassword) {
  if (!CanRun("nginx")) GTEST_SKIP() << "nginx-light is not installed";
  Nginx nginx("admin", "n9inx-pw");
  ASSERT_TRUE(nginx.Ready()) << "nginx did not start";
  wnd_ = std::make_unique<ComBrevClientWndWin>(&ctx_);
  wnd_->SetSearchHttpPort(nginx.Port());
  ASSERT_EQ(wnd_->StartSearchCtrl(), 0);
  ASSERT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", "n9inx-pw", 3, 0), 0);
  Received r = ctx_.Next();
  EXPECT_EQ(r.Get("/command"), "REPORT");
  EXPECT_EQ(r.Get("/param/model"), "KD-109(E)");
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSearchRecord().GetRequestCode() == 0; }));
  ASSERT_EQ(wnd_->SendSearchRequest("param?system.model", "127.0.0.1", "admin", "wrong", 3, 0), 0);
  r = ctx_.Next();
  EXPECT_EQ(r.Get("/command"), "ERROR.SET");
  EXPECT_EQ(r.Get("/param/error"), "401 Unauthorized");

  // The control session: the model query sets the (E) mark; a wrong
  // password is reported on the unit's node.
  wnd_->SetUnitInfo(4, 4, "127.0.0.1", nginx.Port(), 0, 0, 0, 0, 0, 0, "admin", "n9inx-pw");
  wnd_->SetUnitInfo(5, 5, "127.0.0.1", nginx.Port(), 0, 0, 0, 0, 0, 0, "admin", "bad");
  ASSERT_EQ(wnd_->StartHttpCtrl(4, 4, "tuvo.com.kd-109"), 4);
  ASSERT_EQ(wnd_->StartHttpCtrl(5, 5, "tuvo.com.kd-109"), 5);
  RequestAndSkipAnswer(4, "param?system.model", 1);
  EXPECT_EQ(wnd_->GetUnit(4)->GetEModel(), 1);
  Request(5, "param?system.model", 1);
  r = ctx_.Next();
  EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[5]");
  EXPECT_EQ(r.Get("/command"), "REPORT");
  EXPECT_EQ(r.Get("/param/error"), "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(wnd_->GetUnit(5)->GetEModel(), 0);
}

TEST_F(OutsidePeersTest, TsharkSeesWellFormedDeviceRequests) {
  if (const std::string refusal = CaptureRefusal(); !refusal.empty()) GTEST_SKIP() << refusal;
  StartUnits({"model=KD-113 user=admin pass=pw"});
  TempDir dir;
  const std::string pcap = (dir.Path() / "device.pcap").string();
  const int port = sim_->Unit(0).http;
  ChildProcess capture({"tshark", "-q", "-i", "lo", "-f", "tcp port " + std::to_string(port), "-a", "duration:60",
                        "-w", pcap, "-P"},
                       false);
  // tshark writes the pcap header as it starts.
  const bool started = WaitUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(pcap, ec) > 0 && !ec;
  });
  if (!started) GTEST_SKIP() << "tshark cannot capture here";
  // The file is there before the capture is live: a request sent at once
  // could be missed. Connect (no request) until the capture holds it.
  // Dissected as HTTP by port, not by tshark's guess from the bytes.
  const std::string asHttp = "tcp.port==" + std::to_string(port) + ",http";
  const auto captured = [&](const std::string& filter, const std::string& field) {
    ChildProcess read({"tshark", "-r", pcap, "-d", asHttp, "-Y", filter, "-T", "fields", "-e", field});
    std::vector<std::string> lines;
    for (std::string line; !(line = read.ReadLine()).empty();) lines.push_back(line);
    return lines;
  };
  ASSERT_TRUE(WaitUntil([&] { return LoopbackAccepts(port) && !captured("tcp.flags.syn == 1", "frame.number").empty(); }))
      << "the capture never saw a connection";
  ASSERT_EQ(wnd_->StartHttpCtrl(0, 0, "tuvo.com.kd-113"), 0);
  const std::string move =
      "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=12.00&camera.motion.tilt=3.00";
  for (const auto& [path, code] : std::vector<std::pair<std::string, int>>{
           {move, 19}, {"param?camera.motion.pan", 16}, {"param?camera.motion.pan.mode=left&camera.motion.pan.speed=40", 38}}) {
    ASSERT_EQ(wnd_->SendCameraRequest(0, 0, path, code, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetRequestCode() == 0; }));
  }
  wnd_.reset();
  // Let tshark see the last packets: wait until the capture holds the
  // fourth request's reply, then stop it.
  const auto readCodes = [&] { return captured("http.request", "http.request.uri"); };
  std::vector<std::string> uris;
  WaitUntil([&] { return (uris = readCodes()).size() >= 4; });
  capture.Stop(kHangMs);  // tshark writes out what it holds on SIGTERM; a kill would lose it
  uris = readCodes();
  ASSERT_EQ(uris.size(), 4U) << [&] {
    std::string packets;
    for (const auto& line : captured("tcp", "_ws.col.Info")) packets += line + "\n";
    return "the capture:\n" + packets;
  }();
  EXPECT_EQ(uris[0], "/api/" + move);
  EXPECT_EQ(uris[1], "/api/param?camera.motion.pan");
  EXPECT_EQ(uris[3], "/api/param?camera.motion.pan.status=start");
  // The device's own connections only: the probes above connect and close
  // at once, and kdsim may answer one with a reset. Streams are numbered in
  // the order they first appear, so the device's follow the first request's.
  const std::vector<std::string> first = captured("http.request", "tcp.stream");
  ASSERT_FALSE(first.empty());
  ChildProcess bad({"tshark", "-r", pcap, "-d", asHttp, "-Y",
                    "tcp.stream >= " + first[0] + " && (_ws.malformed || _ws.expert.severity >= warning)"});
  EXPECT_EQ(bad.ReadLine(), "") << "no malformed or suspicious packet";
}

}  // namespace
}  // namespace tuvo::test
