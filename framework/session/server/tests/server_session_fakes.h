#pragma once
// Stand-ins for the tests of the server sessions: a transport that records
// what it is asked to send and the events it is given, and an inner session
// that records the requests routed to it. Both are made through factory
// slots the framework leaves empty, so handles count and free them.
#include <functional>
#include <string>
#include <vector>

#include "framework/session/server/tuvo_server_session_base.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/thread_test_support.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test {

inline constexpr int32_t kFakeTransportSlot = 6;

class FakeTransport : public TuvoTransportSocket {
 public:
  explicit FakeTransport(int32_t = 0) : TuvoTransportSocket(ImplementationRole{}) {}
  TuvoTransportSocket* NewInstance(int32_t) override { return new FakeTransport(); }
  TuvoTransportSocket* Clone() override { return new FakeTransport(); }
  bool Send(TuvoMessage& message) override {
    MutexLock lock(mutex);
    sent.push_back(message.GetType());
    return true;
  }
  int32_t Message(TuvoMessage& message, int32_t) override {
    MutexLock lock(mutex);
    events.push_back({message.GetType(), message.GetStatus()});
    return kMessageNoReply;
  }
  bool Start() override { return true; }
  std::string GetPeerAddress() override {
    MutexLock lock(mutex);
    return peer;
  }
  bool Exit() override {
    ++exits;
    if (onExit) onExit();
    return true;
  }

  struct Event {
    int32_t type;
    int32_t status;
  };
  Mutex mutex;
  std::vector<int32_t> sent TUVO_GUARDED_BY(mutex);
  std::vector<Event> events TUVO_GUARDED_BY(mutex);
  std::string peer TUVO_GUARDED_BY(mutex) = "127.0.0.1";
  std::atomic<int32_t> exits{0};
  // Runs in Exit: what a connection still reading does while it is ended.
  std::function<void()> onExit;
};

// A new counted fake transport and a pointer to look into it.
inline TuvoTransportSocket MakeFakeTransport(FakeTransport*& fake) {
  TuvoTransportSocket transport(0, kFakeTransportSlot, kMakeShared);
  fake = static_cast<FakeTransport*>(transport.GetImplementation());
  return transport;
}

// Registers the fake transport's prototype for the life of a test.
struct FakeTransportSlot {
  NetworkSetup setup;  // the transport factory exists before the entry
  UtilFactoryEntry<FakeTransport> entry{kFakeTransportSlot};
};

// An inner session that remembers what reached it; answers 1.
class RecordingSession : public TuvoServerSessionBase {
 public:
  explicit RecordingSession(int32_t = 0) : TuvoServerSessionBase("RecordingSession", {1, 2, -1}) {}
  TuvoServerSession* NewInstance(int32_t) override { return new RecordingSession(); }
  TuvoServerSession* Clone() override { return new RecordingSession(); }
  int32_t Recv(TuvoMessage& message) override {
    MutexLock lock(mutex);
    if (message.GetType() == kMessageConnection) {
      events.push_back(message.GetStatus());
      ++connectionEvents;
      if (message.GetStatus() == kConnectionClosed) ReleaseSocket();
      return kMessageNoReply;
    }
    bool ok = true;
    const char* command = message.GetValues().GetStringPtr("/command", ok);
    commands.push_back(ok && command != nullptr ? command : "");
    return kMessageReply;
  }
  int32_t Message(TuvoMessage& message) override {
    if (Gate* gate = holdCheck.load()) gate->Pass();
    MutexLock lock(mutex);
    checks.push_back(message.GetType());
    return answer;
  }
  size_t CheckCount() {
    MutexLock lock(mutex);
    return checks.size();
  }
  // When set, holds the idle check's call (and with it the manager lock)
  // until it is opened. Atomic: the manager's own idle check may be calling
  // while the test sets it.
  std::atomic<Gate*> holdCheck{nullptr};
  Mutex mutex;
  std::vector<std::string> commands TUVO_GUARDED_BY(mutex);
  std::vector<int32_t> events TUVO_GUARDED_BY(mutex);
  std::vector<int32_t> checks TUVO_GUARDED_BY(mutex);
  int32_t answer = 1;
  // Connection events that reached any recording session.
  static inline std::atomic<int32_t> connectionEvents{0};
};

// A request with the given command, interface and parameters.
inline TuvoMessage Request(const char* command, const char* interface,
                           std::initializer_list<std::pair<const char*, const char*>> params = {}) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  if (command != nullptr) values.PutValue("/command", UtilTypedValue(command, 0, kMakeOwning));
  if (interface != nullptr) values.PutValue("/interface", UtilTypedValue(interface, 0, kMakeOwning));
  for (const auto& [name, value] : params) {
    values.PutValue((std::string("/param/") + name).c_str(), UtilTypedValue(value, 0, kMakeOwning));
  }
  return message;
}

inline std::string Text(TuvoMessage& message, const char* path) {
  bool ok = true;
  const char* text = message.GetValues().GetStringPtr(path, ok);
  return ok && text != nullptr ? text : "<missing>";
}

}  // namespace tuvo::test
