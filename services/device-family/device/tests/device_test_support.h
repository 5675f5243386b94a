#pragma once
// Helpers of the device session tests: a service context that records what
// the sessions hand to service objects, and a kdsim process started with a
// temporary configuration.
#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/framework_fixture.h"
#include "framework/testing/values_fixture.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "platform/sync/annotated_mutex.h"
#include "platform/worker/tests/loopback_listener.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo::test {

constexpr int kHangMs = 20000;  // waits only catch hangs

inline void EnsureDeviceSetup() {
  EnsureValuesSetup();
  static TuvoFactorySetupWin setup;
}

// What one service object was handed, flattened to "path=value" texts.
struct Received {
  std::string node;
  std::string interface;
  int32_t type = 0;
  std::map<std::string, std::string> values;
  std::string Get(const std::string& path) const {
    auto it = values.find(path);
    return it == values.end() ? std::string("<none>") : it->second;
  }
};

class RecordingContext : public DeviceServiceContext {
 public:
  // Objects exist for every node and interface unless `served` says no.
  std::function<bool(const std::string&, const std::string&)> served = [](const std::string&, const std::string&) {
    return true;
  };
  DeviceErrorTexts texts{"Disconnected", "Not found", "Not encoded"};
  std::map<std::string, std::string> serialTypes;  // "unit:port" -> model
  std::map<std::string, SerialCameraPositions> positions;  // control node -> positions

  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string& node,
                                                          const std::string& interface) override {
    if (!served(node, interface)) return nullptr;
    return std::make_shared<Receiver>(*this, node, interface);
  }
  DeviceErrorTexts GetErrorTexts(const std::string&) override { return texts; }
  std::string GetSerialCameraType(const std::string&, int32_t unitId, int32_t port) override {
    auto it = serialTypes.find(std::to_string(unitId) + ":" + std::to_string(port));
    return it == serialTypes.end() ? std::string() : it->second;
  }
  SerialCameraPositions GetStoredPositions(const std::string& node) override {
    auto it = positions.find(node);
    return it == positions.end() ? SerialCameraPositions{} : it->second;
  }

  // Waits until `count` messages were received; false on a hang.
  bool WaitFor(std::size_t count) {
    UniqueMutexLock lock(mutex_);
    return cv_.wait_for(lock.Native(), std::chrono::milliseconds(kHangMs),
                        [&]() TUVO_REQUIRES(mutex_) { return received_.size() >= count; });
  }
  std::vector<Received> All() {
    MutexLock lock(mutex_);
    return received_;
  }
  Received At(std::size_t i) {
    MutexLock lock(mutex_);
    return i < received_.size() ? received_[i] : Received{};
  }
  std::size_t Count() {
    MutexLock lock(mutex_);
    return received_.size();
  }
  // Waits for the next message after those seen so far.
  Received Next() {
    const std::size_t n = seen_++;
    EXPECT_TRUE(WaitFor(n + 1)) << "no message arrived";
    return At(n);
  }
  void Skip() { seen_ = Count(); }

 private:
  class Receiver : public DeviceMessageReceiver {
   public:
    Receiver(RecordingContext& owner, std::string node, std::string interface)
        : owner_(owner), node_(std::move(node)), interface_(std::move(interface)) {}
    int32_t Message(TuvoMessage& message, int32_t) override {
      Received r{node_, interface_, message.GetType(), {}};
      UtilValues values = message.GetValues();
      for (const char* path : {"/command", "/interface", "/param/name", "/param/error", "/param/ch", "/param/model",
                               "/param/pan", "/param/tilt", "/param/zoom", "/param/value", "/param/result",
                               "/param/blank", "/param/camera"}) {
        UtilTypedValue v = values.GetValue(path);
        if (!v.IsValid()) continue;
        r.values[path] = v.GetType() == 1 ? std::to_string(v.GetLong())
                         : v.GetType() == 3 ? (v.GetBool() ? "true" : "false")
                                            : v.GetString().Str();
      }
      MutexLock lock(owner_.mutex_);
      owner_.received_.push_back(std::move(r));
      owner_.cv_.notify_all();
      return 1;
    }

   private:
    RecordingContext& owner_;
    std::string node_;
    std::string interface_;
  };
  Mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> received_ TUVO_GUARDED_BY(mutex_);
  std::size_t seen_ = 0;            // test thread only
};

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-device-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// True when something takes a TCP connection at the loopback port now.
inline bool LoopbackAccepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

// A child process with pipes to its standard input and output; killed and
// reaped with the object, also when a test fails.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, bool quietStderr = true) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (quietStderr) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  // One line of its output (without the line end); empty at its end.
  std::string ReadLine() {
    if (stdout_ == nullptr) return {};
    char buf[4096];
    if (std::fgets(buf, sizeof buf, stdout_) == nullptr) return {};
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(stdin_, text.data(), text.size());
  }
  // Ends the process (SIGTERM, then SIGKILL after `graceMs`) and reaps it.
  // A process that must finish its work on SIGTERM (a capture writing out
  // what it holds) is given a grace that only catches hangs.
  void Stop(int graceMs = 5000) {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < graceMs / 10; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        ::usleep(10000);
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (stdout_ != nullptr) std::fclose(stdout_);
    stdout_ = nullptr;
  }
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int stdin_ = -1;
  std::FILE* stdout_ = nullptr;
};

// A scripted device: for each request it reads it writes what `answer`
// gives for the request's head ("" closes the connection at once). One
// connection at a time.
class ScriptedDevice {
 public:
  using Answer = std::function<std::string(const std::string& requestHead)>;
  explicit ScriptedDevice(Answer answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] {
      for (int c; (c = listener_.Accept()) >= 0;) {
        std::string pending;
        char buf[1024];
        while (!stop_.load()) {
          pollfd p{c, POLLIN, 0};
          if (::poll(&p, 1, 20) <= 0) continue;  // looks at the stop mark now and then
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          pending.append(buf, static_cast<std::size_t>(n));
          std::size_t end;
          bool open = true;
          while (open && (end = pending.find("\r\n\r\n")) != std::string::npos) {
            const std::string reply = answer_(pending.substr(0, end));
            pending.erase(0, end + 4);
            open = !reply.empty() && ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) > 0;
          }
          if (!open) break;
        }
        ::close(c);
      }
    });
  }
  ~ScriptedDevice() {
    stop_ = true;  // also ends a connection the client keeps open
    listener_.Shutdown();
    thread_.join();
  }
  int Port() const { return listener_.Port(); }

 private:
  Answer answer_;
  std::atomic<bool> stop_{false};
  LoopbackListener listener_;
  std::thread thread_;
};

// Answers every request with `reply`; without one it closes at once.
class ClosingDevice : public ScriptedDevice {
 public:
  explicit ClosingDevice(std::string reply = "") : ScriptedDevice([reply](const std::string&) { return reply; }) {}
};

// kdsim started with a temporary configuration (ports 0: it picks them),
// driven through its standard input.
class Kdsim {
 public:
  struct UnitPorts {
    int http = 0, jpeg = 0, audio = 0, audioin = 0, alarm = 0, com1 = 0, com2 = 0, udp = 0;
    std::string user, pass, model;
  };

  // `extraArgs` go to kdsim after the usual ones (--record-dir DIR, ...).
  explicit Kdsim(const std::vector<std::string>& unitLines, const std::vector<std::string>& extraArgs = {}) {
    const std::filesystem::path config = dir_.Path() / "units.conf";
    {
      std::ofstream out(config);
      for (const auto& line : unitLines) out << line << "\n";
    }
    trafficLog_ = dir_.Path() / "traffic.log";
    std::vector<std::string> argv{KDSIM_BIN,        "--stdin",       "--config",
                                  config.string(),  "--no-generate", "--media",
                                  KDSIM_MEDIA,      "--traffic-log", trafficLog_.string(),
                                  "--max-seconds",  "300"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<ChildProcess>(argv);
    while (true) {
      const std::string line = process_->ReadLine();
      if (line.empty() || line == "ready") break;
      if (line.rfind("unit ", 0) != 0) continue;
      std::istringstream words(line);
      std::string word;
      int id = -1;
      words >> word >> id;
      UnitPorts p;
      while (words >> word) {
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        if (key == "http") p.http = std::stoi(value);
        if (key == "jpeg") p.jpeg = std::stoi(value);
        if (key == "com1") p.com1 = std::stoi(value);
        if (key == "com2") p.com2 = std::stoi(value);
        if (key == "alarm") p.alarm = std::stoi(value);
        if (key == "audioin") p.audioin = std::stoi(value);
        if (key == "udp") p.udp = std::stoi(value);
        if (key == "user") p.user = value;
        if (key == "pass") p.pass = value;
        if (key == "model") p.model = value;
      }
      units_[id] = p;
    }
  }
  ~Kdsim() { Stop(); }
  void Stop() {
    if (process_) process_->Stop();
  }
  bool Ready() const { return !units_.empty(); }
  const UnitPorts& Unit(int id) { return units_[id]; }
  // One control command; its answer line.
  std::string Command(const std::string& line) {
    process_->WriteLine(line);
    return process_->ReadLine();
  }
  // The traffic log's lines so far.
  std::vector<std::string> Traffic() const {
    std::vector<std::string> lines;
    std::ifstream in(trafficLog_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the traffic log holds `line`.
  bool WaitForTraffic(const std::string& line) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& l : Traffic())
        if (l == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  TempDir dir_;
  std::filesystem::path trafficLog_;
  std::unique_ptr<ChildProcess> process_;
  std::map<int, UnitPorts> units_;
};

}  // namespace tuvo::test
