#pragma once
// Stand-ins for what surrounds the stream objects: a device window that
// records every call, timers that only note how they were driven (the tests
// make the thread calls themselves), settings from a map, sessions that
// keep what they are sent, and a configuration built from XML text.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/service/tuvo_service_setup.h"
#include "framework/testing/framework_fixture.h"
#include "framework/values/message/tuvo_factory_setup_win.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/testing/values_fixture.h"
#include "framework/values/tree/util_values_io.h"
#include "services/device-family/core/com_brev_object_env.h"

namespace tuvo::test {

inline void EnsureObjectSetup() {
  EnsureValuesSetup();
  static TuvoFactorySetupWin setup;
  static TuvoServiceSetup services;
}

// A member to declare first in a fixture, so that a log capture declared
// after it replaces the writers the setup made.
struct ObjectSetup {
  ObjectSetup() { EnsureObjectSetup(); }
};

class FakeWindow : public ComBrevDevice {
 public:
  struct Reset {
    int32_t unit, channel, rate, notify;
  };
  int32_t ResetJpegStream(int32_t unitId, int32_t channel, int32_t rate, int32_t notify) override {
    jpegResets.push_back({unitId, channel, rate, notify});
    return channel;
  }
  int32_t ResetG711Stream(int32_t unitId, int32_t index, int32_t rate, int32_t notify) override {
    g711Resets.push_back({unitId, index, rate, notify});
    return index;
  }
  uint8_t GetStreamHold(int32_t) override { return hold; }
  void SetStreamHold(int32_t, uint8_t value) override { holdReports.push_back(value); }
  uint8_t GetNotFound(int32_t) override { return notFound; }
  void SetNotFound(int32_t, uint8_t mark) override { notFound = mark; }
  void SetJpegRec(int32_t, int32_t, bool on) override {
    rec.push_back(on);
    if (whileSettingRec) whileSettingRec();
  }
  void SetJpegAlarm(int32_t, int32_t, const std::string& text) override { alarms.push_back(text); }
  int32_t GetG711InState(int32_t, int32_t) override { return g711InState; }
  void SetG711InState(int32_t, int32_t, int32_t state) override { g711InState = state; }
  int32_t ReserveG711In(int32_t, int32_t) override {
    ++reservations;
    g711InState = 3;
    return 0;
  }
  int32_t ConnectG711In(int32_t, int32_t) override {
    ++connects;
    return 0;
  }
  int32_t DisconnectG711In(int32_t, int32_t) override {
    ++disconnects;
    return 0;
  }
  int32_t SendG711In(int32_t, int32_t, uint32_t stamp, const uint8_t* audio) override {
    sentStamps.push_back(stamp);
    sentAudio.emplace_back(audio, audio + 512);
    return g711InState == 9 ? 0 : -1;
  }

  // The rates posted to the picture session, in order.
  std::vector<int32_t> JpegRates() const {
    std::vector<int32_t> out;
    for (const Reset& r : jpegResets) out.push_back(r.rate);
    return out;
  }

  std::vector<Reset> jpegResets, g711Resets;
  uint8_t hold = 0;
  uint8_t notFound = 0;
  std::vector<uint8_t> holdReports;
  std::vector<bool> rec;
  // Runs inside SetJpegRec, so inside the caller's object lock.
  std::function<void()> whileSettingRec;
  std::vector<std::string> alarms;
  int32_t g711InState = 15;
  int32_t reservations = 0, connects = 0, disconnects = 0;
  std::vector<uint32_t> sentStamps;
  std::vector<std::vector<uint8_t>> sentAudio;
};

class FakeTimer : public ObjectTimer {
 public:
  struct Log {
    std::vector<std::string> calls;  // "start a p d", "stop", "restart a d"
    bool running = false;
  };
  explicit FakeTimer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool Start(int32_t argument, int32_t periodMs, int32_t firstDelayMs) override {
    log_->calls.push_back("start " + std::to_string(argument) + " " + std::to_string(periodMs) + " " +
                          std::to_string(firstDelayMs));
    log_->running = true;
    return true;
  }
  bool Stop() override {
    log_->calls.push_back("stop");
    log_->running = false;
    return true;
  }
  bool Restart(int32_t argument, int32_t delayMs) override {
    log_->calls.push_back("restart " + std::to_string(argument) + " " + std::to_string(delayMs));
    return true;
  }
  void End() override {}

 private:
  std::shared_ptr<Log> log_;
};

class FakeMulticastSocket : public MulticastSocket {
 public:
  struct Log {
    std::vector<std::string> calls;  // "join group port", "leave"
    bool joinSucceeds = true;
  };
  explicit FakeMulticastSocket(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool Join(const std::string& group, int32_t port) override {
    log_->calls.push_back("join " + group + " " + std::to_string(port));
    return log_->joinSucceeds;
  }
  void Leave() override { log_->calls.push_back("leave"); }
  void End() override {}

 private:
  std::shared_ptr<Log> log_;
};

class FakeSession : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    std::lock_guard lock(mutex_);
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* command = values.GetStringPtr(PathText("/command"), ok);
    types_.push_back(message.GetType());
    commands_.push_back(ok && command ? command : "");
    messages_.push_back(message);
    return true;
  }
  std::vector<int32_t> Types() {
    std::lock_guard lock(mutex_);
    return types_;
  }
  std::vector<TuvoMessage> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> types_;
  std::vector<std::string> commands_;
  std::vector<TuvoMessage> messages_;
};

// The environment of one object under test; timers by their name in order
// of creation ("0" the first made, "1" the second).
struct FakeEnv {
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  bool windowExists = true;
  std::map<std::string, int32_t> settings;
  std::vector<std::shared_ptr<FakeTimer::Log>> timers;
  UtilValues config;
  std::map<std::string, TuvoServiceObject> objects;
  std::shared_ptr<FakeMulticastSocket::Log> multicast = std::make_shared<FakeMulticastSocket::Log>();

  ObjectEnv Make() {
    ObjectEnv env;
    env.device = [this]() -> std::shared_ptr<ComBrevDevice> {
      return windowExists ? window : nullptr;
    };
    env.cameraRegistry = [] { return UtilValues(); };
    env.setting = [this](const char* name, int32_t def, int32_t minimum, int32_t maximum) {
      auto it = settings.find(name);
      const int32_t value = it == settings.end() ? def : it->second;
      return value < minimum || value > maximum ? def : value;
    };
    env.makeTimer = [this](UtilObject*, const char*, int32_t) -> std::unique_ptr<ObjectTimer> {
      timers.push_back(std::make_shared<FakeTimer::Log>());
      return std::make_unique<FakeTimer>(timers.back());
    };
    env.activeConfig = [this](const std::string&) { return config; };
    env.findObject = [this](const std::string& node, const std::string& interfaceName) {
      auto it = objects.find(interfaceName + ":" + node);
      return it == objects.end() ? TuvoServiceObject() : TuvoServiceObject(it->second, kCopyShare);
    };
    env.makeMulticastSocket = [this](UtilLockedObject*) -> std::unique_ptr<MulticastSocket> {
      return std::make_unique<FakeMulticastSocket>(multicast);
    };
    return env;
  }
};

// A prototype of a stream object in the service-object factory, so that
// handles to new objects of it can be made as the manager makes them.
template <class Object>
class RegisteredPrototype {
 public:
  RegisteredPrototype(int32_t slot, ObjectEnv env) : slot_(slot) {
    UtilObjectFactory<TuvoServiceObject>::Instance()->Register(std::make_unique<Object>(0, std::move(env)), false, 0,
                                                               slot, 0);
  }
  ~RegisteredPrototype() { UtilObjectFactory<TuvoServiceObject>::Instance()->Unregister(slot_); }
  TuvoServiceObject Make(int32_t nodeId) { return TuvoServiceObject(nodeId, slot_, kMakeShared); }
  static Object& Of(TuvoServiceObject& handle) { return static_cast<Object&>(*handle.GetImplementation()); }

 private:
  int32_t slot_;
};

// A configuration tree from the XML text of a values document.
inline UtilValues ConfigFromXml(const std::string& xml) {
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  EXPECT_TRUE(io.LoadMemory(tree, xml));
  return tree;
}

// One unit (id 3, the given not-connected time-out) with one channel
// entry of the given list and id; `extra` goes inside the channel entry.
inline std::string OneChannelConfig(const char* list, int32_t channel, int32_t notConnectMs,
                                    const std::string& extra = "") {
  return "<values><errorMessage><notEncoded value=\"not encoded\"/></errorMessage><unitList>"
         "<unit type=\"long\" value=\"0\"><id type=\"long\" value=\"3\"/><ip value=\"198.18.0.2\"/>"
         "<notConnectTimeout type=\"long\" value=\"" +
         std::to_string(notConnectMs) + "\"/><" + list + "><ch type=\"long\" value=\"0\"><id type=\"long\" value=\"" +
         std::to_string(channel) + "\"/>" + extra + "</ch></" + list + "></unit></unitList></values>";
}

inline int32_t NodeIdOf(const UtilValues& config, const char* path) { return config.GetId(PathText(path)); }

// A client command as the stream server session passes it on.
inline TuvoMessage Command(int32_t session, const char* command, const std::map<std::string, std::string>& text = {},
                           const std::map<std::string, int32_t>& numbers = {}) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue(PathText("/header/session"), UtilTypedValue(session, 0, kMakeOwning));
  values.PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
  for (const auto& [path, value] : text) values.PutValue(PathText(path.c_str()), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  for (const auto& [path, value] : numbers) values.PutValue(PathText(path.c_str()), UtilTypedValue(value, 0, kMakeOwning));
  return message;
}

// The event-log records whose subject is `key`.
inline size_t EventsNamed(CapturedLog& log, const char* key) {
  size_t n = 0;
  for (const CapturedRecord& r : log.Events().Records()) n += r.firstText == key ? 1 : 0;
  return n;
}

inline std::string TextOf(TuvoMessage& message, const char* path) {
  UtilValues values = message.GetValues();
  if (!values.GetValue(PathText(path)).IsValid()) return "<none>";
  bool ok = true;
  const char* text = values.GetStringPtr(PathText(path), ok);
  return ok && text ? text : "<none>";
}

inline int32_t LongOf(TuvoMessage& message, const char* path) {
  UtilValues values = message.GetValues();
  bool ok = true;
  const int32_t value = values.GetLong(PathText(path), ok);
  return ok ? value : -9999;
}

}  // namespace tuvo::test
