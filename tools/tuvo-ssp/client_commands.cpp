#include "tools/tuvo-ssp/client_commands.h"

#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "framework/base/memory/base_memory_block.h"
#include "platform/clock/clock.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "platform/files/file_system.h"
#include "platform/sync/annotated_mutex.h"
#include "tools/tuvo-ssp/client_options.h"
#include "tools/tuvo-ssp/decode_printer.h"

namespace tuvo::tools {
namespace {

// How often the main thread looks at signals and progress (real ms).
constexpr int kPollMs = 100;
// How long the first look at the service's address waits for an answer.
constexpr int kProbeMs = 2000;

// One line of standard output. The session's receive thread prints what
// reaches the client while the main thread prints the answers: a line
// written in pieces by two threads comes out torn ("...camera="x"OK.START").
void Say(const std::string& line) {
  static Mutex mutex;
  MutexLock lock(mutex);
  std::cout << line << std::endl;
}

std::string Target(const ClientOptions& options) {
  if (!options.address.empty()) return options.address + ":" + std::to_string(options.port);
  return options.service + "[" + std::to_string(options.group) + "]";
}

// Why HOST:PORT cannot be reached at this moment, or "" when it accepts a
// connection: said at once, while the session goes on trying by itself.
std::string Unreachable(const std::string& host, int32_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return "the address " + host + " is unknown";
  }
  std::string why = "no answer within " + std::to_string(kProbeMs) + " ms";
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
    why = std::strerror(errno);
  } else if (fd >= 0) {
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, kProbeMs) == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      why = error == 0 ? "" : std::strerror(error);
    }
  }
  if (fd >= 0) ::close(fd);
  freeaddrinfo(found);
  return why;
}

void SayIfUnreachable(const std::string& host, int32_t port) {
  const std::string why = Unreachable(host, port);
  if (!why.empty()) {
    std::cerr << "tuvo-ssp: " << host << ":" << port << ": " << why << " (is the service running?); still trying"
              << std::endl;
  }
}

// Points the session at the service: by address, or by name when the
// service list knows it (an unknown name fails at once instead of being
// looked up again forever).
template <class Session>
int Aim(Session& session, const ClientOptions& options) {
  const BaseString none("");
  if (!options.address.empty()) {
    SayIfUnreachable(options.address, options.port);
    session.SetTargetAddress(BaseString(options.address), options.port, BaseString(options.node), none, none,
                             kTargetTimeout, -1);
    return kExitOk;
  }
  int32_t port = -1;
  const BaseString address = TuvoClientSessionManager(0).getIpAndPort(BaseString(options.service), options.group,
                                                                      BaseString(options.node), port);
  if (!address.HasImplementation() || address.Str().empty()) {
    return Fail(kExitNoService, "service " + Target(options) + " not found in the service list");
  }
  SayIfUnreachable(address.Str(), port);
  session.SetTargetNode(BaseString(options.service), options.group, BaseString(options.node), none, none,
                        kTargetTimeout, -1);
  return kExitOk;
}

// Prints what reaches the session's client: pushes and unawaited answers.
// Counts the session's restarts of its control on a new connection (the
// service was restarted): what the service held for the old connection is
// gone, so the holder is told to ask again.
class PrintingClient : public UtilLockedObject, public TuvoClientSessionControlClient {
 public:
  int32_t Message(TuvoMessage& message, int32_t /*value*/) override {
    Say(MessageLine(message));
    return kMessageNoReply;
  }
  void ControlRestarted(int32_t /*value*/) override {
    MutexLock lock(mutex_);
    ++restarts_;
    changed_.notify_all();
  }

  // Waits until `untilMs` (tick time) or a restart of the control after
  // `seen` restarts; answers the count of restarts so far.
  uint64_t AwaitRestart(uint64_t seen, int64_t untilMs) {
    UniqueMutexLock lock(mutex_);
    while (restarts_ == seen) {
      const int64_t left = untilMs - Clock::TickMs();
      if (left <= 0) break;
      // Real waits in slices: the tick clock may run on its own scale.
      changed_.wait_for(lock.Native(), std::chrono::milliseconds(std::min<int64_t>(left, kPollMs)));
    }
    return restarts_;
  }

 private:
  Mutex mutex_;
  std::condition_variable changed_;
  uint64_t restarts_ TUVO_GUARDED_BY(mutex_) = 0;
};

// The outcome of a wait: an ERROR answer, or no answer within the wait.
int Outcome(const std::string& word, int64_t startedMs, int32_t waitMs, const std::string& shown) {
  if (waitMs > 0 && Clock::TickMs() - startedMs >= waitMs) {
    return Fail(kExitNoService, "no answer to " + word + " within " + std::to_string(waitMs) + " ms");
  }
  Say(shown);
  return kExitErrorAnswer;
}

int RunCommand(TuvoClientSessionControl& session, const ClientOptions& options, int32_t waitMs) {
  const std::string& word = options.command;
  UtilValues parameters = ParameterTree(options.parameters);
  const auto only = [&options](std::initializer_list<const char*> names) {
    if (options.parameters.size() != names.size()) return false;
    size_t i = 0;
    for (const char* name : names) {
      if (options.parameters[i++].first != name) return false;
    }
    return true;
  };
  const int64_t started = Clock::TickMs();
  bool ok = false;
  std::string shown = "OK." + word;
  if (word == "GET" && only({"name"})) {
    const UtilTypedValue value = session.GetControl(BaseString(options.parameters[0].second), false, options.waitMs);
    ok = value.HasImplementation();
    if (ok) shown += " value=" + Quoted(value.GetString().Str());
  } else if (word == "GET") {
    ok = session.GetControl(parameters, false, options.waitMs);
  } else if (word == "SET" && only({"name", "value"})) {
    ok = session.SetControl(BaseString(options.parameters[0].second),
                            UtilTypedValue(options.parameters[1].second.c_str(), 0, kMakeOwning), options.waitMs);
  } else if (word == "SET") {
    ok = session.SetControl(parameters, options.waitMs);
  } else {
    std::string name;
    UtilValues rest(0, kValuesTree, kMakeShared);
    for (const auto& [key, value] : options.parameters) {
      if (key == "command" && name.empty()) {
        name = value;
      } else {
        rest.PutValue("/" + key, UtilTypedValue(value.c_str(), 0, kMakeOwning));
      }
    }
    ok = name.empty() ? session.ExecuteControl(parameters, options.waitMs)
                      : session.ExecuteControl(BaseString(name), rest, options.waitMs);
  }
  if (options.waitMs == 0) {
    Say("sent " + word + " (not waiting for the answer)");
    return kExitOk;
  }
  if (ok) {
    Say(shown);
    return kExitOk;
  }
  return Outcome(word, started, waitMs, "ERROR." + word);
}

}  // namespace

int RunControl(const std::vector<std::string>& args) {
  ClientOptions options;
  if (const auto error = ParseClientOptions(args, true, options)) return Fail(kExitUsage, "control: " + *error);
  // Declared before the session, so it outlives it: the session's end waits
  // for its receive thread, which may still be delivering a late answer.
  PrintingClient client;
  TuvoClientSessionControl session(options.transport, 0, kMakeShared);
  if (!session.HasImplementation()) return Fail(kExitUsage, "no client control session");
  session.SetClient(&client, 0);
  if (const int aimed = Aim(session, options); aimed != kExitOk) return aimed;
  const int32_t waitMs = options.waitMs < 0 ? 4000 : options.waitMs;
  const int64_t started = Clock::TickMs();
  const bool isStart = options.command == "START";
  const bool startOk = isStart ? session.StartControl(BaseString(options.interfaceName),
                                                      ParameterTree(options.parameters), options.waitMs)
                               : session.StartControl(BaseString(options.interfaceName), false, options.waitMs);
  int result = kExitOk;
  if (!startOk) {
    result = Outcome("START", started, waitMs, "ERROR.START");
  } else if (isStart) {
    if (options.waitMs == 0) {
      Say("sent START (not waiting for the answer)");
    } else {
      Say("OK.START id=" + std::to_string(session.GetId(0)));
    }
  } else {
    result = RunCommand(session, options, waitMs);
  }
  if (result == kExitOk && options.holdS > 0) {
    // A request that lasts as long as its session (a recording request)
    // needs the session kept; the session keeps it alive meanwhile. When
    // the service comes back after a restart, the session starts its
    // control again and the command is sent again: the new service
    // process knows nothing of the request the old one held.
    // SIGINT or SIGTERM (blocked in main before any thread existed) ends
    // the hold early, the request given back as at its end.
    Say("holding the session for " + std::to_string(options.holdS) + " s");
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    const timespec none{0, 0};
    const int64_t until = Clock::TickMs() + int64_t{options.holdS} * 1000;
    uint64_t seen = client.AwaitRestart(0, Clock::TickMs());
    while (Clock::TickMs() < until) {
      if (sigtimedwait(&stop, nullptr, &none) > 0) {
        Say("hold ended by a signal");
        break;
      }
      const uint64_t now = client.AwaitRestart(seen, std::min(until, Clock::TickMs() + kPollMs));
      if (now == seen) continue;
      seen = now;
      if (!isStart) {
        Say("the control was started again; sending " + options.command + " again");
        RunCommand(session, options, waitMs);
      }
    }
  }
  // Stops the control and logs out; answers still on their way are printed.
  session.ExitTarget(-1);
  return result;
}

namespace {

// Saves each DATA payload as a numbered file; remembers an error report.
class SavingClient : public UtilLockedObject {
 public:
  // `patient`: an error before the first payload is told and the session
  // goes on trying (the caller's time-out ends it); otherwise it ends the command.
  SavingClient(std::string folder, std::string extension, int64_t count, bool patient)
      : folder_(std::move(folder)), extension_(std::move(extension)), count_(count), patient_(patient) {}

  int32_t Message(TuvoMessage& message, int32_t /*value*/) override {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* error = values.GetStringPtr("/param/error", ok);
    MutexLock lock(mutex_);
    if (ok && error != nullptr) {
      // Once a payload came, the session is reconnecting: it is told and goes on.
      lastError_ = error;
      if (saved_ == 0 && !patient_ && error_.empty()) error_ = error;
      if (saved_ > 0 || patient_) {
        std::cerr << "tuvo-ssp: " << error << (saved_ > 0 ? " (reconnecting)" : " (still trying)") << std::endl;
      }
      changed_.notify_all();
      return kMessageNoReply;
    }
    if (count_ > 0 && saved_ >= count_) return kMessageNoReply;
    // The folder is made with the first payload: a run that gets nothing leaves nothing.
    if (!folderMade_ && !folder_.empty()) {
      if (!platform::MakeDirs(folder_)) {
        if (error_.empty()) error_ = "cannot make the folder " + folder_;
        changed_.notify_all();
        return kMessageNoReply;
      }
      folderMade_ = true;
    }
    BaseMemoryBlock payload = message.GetData();
    char name[32];
    std::snprintf(name, sizeof(name), "%06lld%s", static_cast<long long>(saved_ + 1), extension_.c_str());
    const std::string path = folder_.empty() ? name : folder_ + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (payload.GetDataSize() > 0) {
      file.write(reinterpret_cast<const char*>(payload.GetData()), payload.GetDataSize());
    }
    if (!file) {
      if (error_.empty()) error_ = "cannot write " + path;
      changed_.notify_all();
      return kMessageNoReply;
    }
    ++saved_;
    Say(MessageLine(message) + " bytes=" + std::to_string(payload.GetDataSize()) + " file=" + Quoted(path));
    changed_.notify_all();
    return kMessageNoReply;
  }

  bool Done() {
    MutexLock lock(mutex_);
    return !error_.empty() || (count_ > 0 && saved_ >= count_);
  }
  std::string Error() {
    MutexLock lock(mutex_);
    return error_;
  }
  int64_t Saved() {
    MutexLock lock(mutex_);
    return saved_;
  }
  std::string LastError() {
    MutexLock lock(mutex_);
    return lastError_;
  }

 private:
  const std::string folder_;
  const std::string extension_;
  const int64_t count_;
  const bool patient_;
  Mutex mutex_;
  std::condition_variable changed_;
  int64_t saved_ = 0;       // guarded by mutex_
  bool folderMade_ = false;  // guarded by mutex_
  std::string error_;       // guarded by mutex_
  std::string lastError_;   // guarded by mutex_
};

}  // namespace

int RunStream(const std::vector<std::string>& args) {
  ClientOptions options;
  if (const auto error = ParseClientOptions(args, false, options)) return Fail(kExitUsage, "stream: " + *error);
  const bool jpeg = options.interfaceName.find("jpeg") != std::string::npos;
  // Outlives the session (see RunControl).
  SavingClient client(options.out, jpeg ? ".jpg" : ".bin", options.count, options.timeoutMs > 0);
  TuvoClientSessionStream session(options.transport, 0, kMakeShared);
  if (!session.HasImplementation()) return Fail(kExitUsage, "no client stream session");
  session.SetClient(&client, 0);
  if (const int aimed = Aim(session, options); aimed != kExitOk) return aimed;
  // The parameters go with every START of the stream.
  const UtilValues parameters = ParameterTree(options.parameters);
  if (options.interfaceName.rfind("stream.audio", 0) == 0) {
    session.StartAudioStream(BaseString(options.interfaceName), -1, false, 0, parameters);
  } else {
    session.StartVideoStream(BaseString(options.interfaceName), options.rate, -1, parameters);
  }
  // The signals were blocked in main before any thread existed.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  const timespec poll{0, kPollMs * 1000000L};
  const int64_t started = Clock::TickMs();
  bool timedOut = false;
  while (!client.Done()) {
    if (sigtimedwait(&stop, nullptr, &poll) > 0) break;
    if (options.timeoutMs > 0 && Clock::TickMs() - started > options.timeoutMs) {
      timedOut = true;
      break;
    }
  }
  session.StopStream();
  session.ExitTarget(-1);
  const std::string error = client.Error();
  if (!error.empty()) return Fail(kExitNoService, error);
  if (timedOut) {
    const std::string last = client.LastError();
    return Fail(kExitNoService, "timed out after " + std::to_string(client.Saved()) + " payloads" +
                                    (last.empty() ? "" : " (last: " + last + ")"));
  }
  return kExitOk;
}

}  // namespace tuvo::tools
