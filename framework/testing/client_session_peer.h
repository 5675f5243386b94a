#pragma once
// Helpers of the client-session tests: a service's end of the connection
// played by a raw socket that reads the session's requests with its own
// small parser and answers in literal SSP bytes (never this code's writer);
// a client that records what the session delivers; the time controls.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/testing/network_fixture.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

// One request as the peer read it: command, interface and parameters.
struct PeerRequest {
  std::string command;
  std::string interfaceName;
  std::map<std::string, std::string> params;
  std::string raw;
};

// Splits "SSP/1.0[/n] COMMAND interface a=1 b="x y"" into its parts.
inline PeerRequest ParseRequest(const std::string& header) {
  PeerRequest request;
  request.raw = header;
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : header) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(word);
  if (words.size() > 1) request.command = words[1];
  if (words.size() > 2) request.interfaceName = words[2];
  for (size_t i = 3; i < words.size(); ++i) {
    const size_t equals = words[i].find('=');
    if (equals != std::string::npos) request.params[words[i].substr(0, equals)] = words[i].substr(equals + 1);
  }
  return request;
}

// The service side of one accepted connection.
class ServicePeer {
 public:
  explicit ServicePeer(RawPeer peer) : peer_(std::move(peer)) {}
  bool Connected() const { return peer_.Fd() >= 0; }

  // The next request (KEEP skipped unless asked for); nothing when the
  // connection ended or the hang deadline passed.
  std::optional<PeerRequest> Next(bool skipKeep = true) {
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string header = buffer_.substr(0, buffer_.find("\r\n"));
        buffer_.erase(0, end + 4);
        PeerRequest request = ParseRequest(header);
        if (skipKeep && request.command == "KEEP") continue;
        return request;
      }
      std::string more = peer_.ReadUntil("\r\n\r\n");
      if (more.empty()) return std::nullopt;
      buffer_ += more;
    }
  }
  // The next request that is not KEEP must be `command`. A stream session
  // tells its load-control ratio whenever the process's load moves it, so a
  // SET that carries only a ratio may come between any two requests; it is
  // skipped unless a SET is what the test waits for.
  std::optional<PeerRequest> Expect(const std::string& command) {
    std::optional<PeerRequest> request = Next();
    while (request && command != "SET" && IsRatioOnly(*request)) request = Next();
    if (!request) {
      ADD_FAILURE() << "no " << command << " arrived";
      return std::nullopt;
    }
    if (request->command != command) {
      ADD_FAILURE() << "expected " << command << ", got: " << request->raw;
      return std::nullopt;
    }
    return request;
  }
  static bool IsRatioOnly(const PeerRequest& request) {
    return request.command == "SET" && request.params.size() == 1 && request.params.count("ratio") == 1;
  }
  bool Send(const std::string& bytes) { return peer_.SendAll(bytes); }
  // "SSP/1.0/77 <command> <interface> <params>\r\n\r\n"
  bool Answer(const std::string& command, const std::string& interfaceName, const std::string& params = "") {
    return Send("SSP/1.0/77 " + command + " " + interfaceName + (params.empty() ? "" : " " + params) + "\r\n\r\n");
  }
  bool SendData(const std::string& params, const std::string& payload) {
    return Send("SSP/1.0/77 DATA stream.video.jpeg " + params + "\r\n length=" + std::to_string(payload.size()) +
                "\r\n" + payload + "\r\n\r\n");
  }
  // Reads until the session closes the connection.
  bool WaitClosed() {
    peer_.ReadToEnd();
    return peer_.IsClosedByPeer();
  }
  void Close() { peer_.Close(); }

 private:
  RawPeer peer_;
  std::string buffer_;
};

// Records what a session delivers to its client.
class DeliveryRecorder : public UtilLockedObject {
 public:
  struct Delivered {
    std::string command;
    std::map<std::string, std::string> params;
    std::string payload;
    int32_t value;
  };
  int32_t Message(TuvoMessage& message, int32_t value) override {
    Delivered delivered{};
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* command = values.GetStringPtr("/command", ok);
    delivered.command = ok && command != nullptr ? command : "";
    for (int32_t id = values.GetNextLeafId(0); id >= 0; id = values.GetNextLeafId(id)) {
      const std::string path = values.GetFullPathName(id).Str();
      if (path.rfind("/param/", 0) == 0) delivered.params[path.substr(7)] = values.GetValue(id).GetString().Str();
    }
    BaseMemoryBlock data = message.GetData();
    if (data.GetDataSize() > 0) {
      delivered.payload.assign(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetDataSize()));
    }
    delivered.value = value;
    MutexLock lock(mutex_);
    delivered_.push_back(std::move(delivered));
    return kMessageNoReply;
  }
  std::vector<Delivered> All() {
    MutexLock lock(mutex_);
    return delivered_;
  }
  // The first delivery with this command (and error text, when given).
  std::optional<Delivered> Find(const std::string& command, const std::string& error = "") {
    for (const Delivered& d : All()) {
      if (d.command != command) continue;
      if (!error.empty() && (d.params.count("error") == 0 || d.params.at("error") != error)) continue;
      return d;
    }
    return std::nullopt;
  }
  size_t Count(const std::string& command) {
    size_t n = 0;
    for (const Delivered& d : All()) n += d.command == command ? 1 : 0;
    return n;
  }

 private:
  Mutex mutex_;
  std::vector<Delivered> delivered_ TUVO_GUARDED_BY(mutex_);
};

// Time runs (a hair faster than real time, so that every wait looks at the
// clock in short slices) and jumps forward when a test moves it: the
// session's time-outs pass when a test says so, while the transports'
// short waits keep running. Jumps are small, so no lock wait in flight runs
// out by one.
class ManualTime {
 public:
  ManualTime() { Clock::SetScale(1.001); }
  ~ManualTime() { Clock::Reset(); }
  ManualTime(const ManualTime&) = delete;
  ManualTime& operator=(const ManualTime&) = delete;
  static void Advance(int64_t ms) {
    for (int64_t moved = 0; moved < ms; moved += kStep) {
      Clock::Offset(std::min<int64_t>(kStep, ms - moved));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Moves time in steps until `done` holds (or the hang deadline passes).
  static bool AdvanceUntil(const std::function<bool()>& done, int64_t stepMs = 50) {
    return WaitUntil([&] {
      if (done()) return true;
      Clock::Offset(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return done();
    });
  }

 private:
  static constexpr int64_t kStep = 250;
};

// Waits of the sessions in these tests: they only catch hangs.
inline constexpr int32_t kLongMs = 60000;

template <class T>
bool Ready(std::future<T>& future) {
  return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

// Moves time until the future is ready; its value.
template <class T>
T Finish(std::future<T>& future) {
  EXPECT_TRUE(ManualTime::AdvanceUntil([&] { return Ready(future); })) << "the call never returned";
  return future.get();
}

}  // namespace tuvo::test
