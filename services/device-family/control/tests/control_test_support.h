#pragma once
// Helpers of the control object tests: a device window stand-in that
// records every call and answers as told, a client session that records
// what an object pushes to it, and a configuration tree per service name.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/control/control_values.h"
#include "services/device-family/core/com_brev_object_env.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::test {

inline UtilTypedValue Long(int32_t v) {
  UtilTypedValue t(0, 0, kMakeOwning);
  t.SetLong(v);
  return t;
}
inline UtilTypedValue Text(const std::string& s) { return UtilTypedValue(s.c_str(), 0, kMakeOwning); }
inline UtilTypedValue Bool(bool b) { return UtilTypedValue(b, 0, kMakeOwning); }

// Every call as one line; results come from `results` (0 when it is empty).
class FakeDevice : public ComBrevDevice {
 public:
  int32_t SendHttpRequest(int32_t unit, const std::string& path, int32_t code, const std::string& text) override {
    return Record("http " + std::to_string(unit) + " " + std::to_string(code) + " " + path + (text.empty() ? "" : " | " + text));
  }
  int32_t SendCameraRequest(int32_t unit, int32_t channel, const std::string& path, int32_t code, int32_t x,
                            int32_t y) override {
    return Record("camera " + std::to_string(unit) + " " + std::to_string(channel) + " " + std::to_string(code) + " " +
                  path + (x != 0 || y != 0 ? " x=" + std::to_string(x) + " y=" + std::to_string(y) : ""));
  }
  int32_t SendSearchRequest(const std::string& path, const std::string& ip, const std::string& user,
                            const std::string& password, int32_t code, int32_t port) override {
    return Record("search " + std::to_string(code) + " " + path + " " + ip + " " + user + " " + password + " " +
                  std::to_string(port));
  }
  int32_t SendSerial(int32_t unit, int32_t port, int32_t code, int32_t a, int32_t b) override {
    return Record("serial " + std::to_string(unit) + " " + std::to_string(port) + " " + std::to_string(code) + " " +
                  std::to_string(a) + " " + std::to_string(b));
  }
  int32_t GetSerialState(int32_t unit, int32_t port) override {
    MutexLock lock(mutex_);
    return states_[unit * 2 + port];
  }
  void SetSerialState(int32_t unit, int32_t port, int32_t state) override {
    MutexLock lock(mutex_);
    states_[unit * 2 + port] = state;
    calls_.push_back("state " + std::to_string(state));
  }
  int32_t ReserveSerial(int32_t unit, int32_t port) override { return Record("reserve " + Pair(unit, port)); }
  int32_t ReleaseSerial(int32_t unit, int32_t port) override { return Record("release " + Pair(unit, port)); }
  int32_t ConnectSerial(int32_t unit, int32_t port) override { return Record("connect " + Pair(unit, port)); }
  int32_t DisconnectSerial(int32_t unit, int32_t port) override { return Record("disconnect " + Pair(unit, port)); }
  void SetJpegPosition(int32_t unit, int32_t channel, const std::string& name) override {
    Record("position " + Pair(unit, channel) + " '" + name + "'");
  }
  void SetAlarmTrigger(int32_t unit, int32_t channel, const std::string& trigger, int32_t minIntervalMs) override {
    Record("trigger " + Pair(unit, channel) + " " + trigger + " " + std::to_string(minIntervalMs));
  }
  int32_t SendAlarmRequest(int32_t unit) override { return Record("keepalive " + std::to_string(unit)); }

  // The next results of the request calls, in order.
  void Answer(std::initializer_list<int32_t> results) {
    MutexLock lock(mutex_);
    results_.insert(results_.end(), results);
  }
  void SetState(int32_t unit, int32_t port, int32_t state) {
    MutexLock lock(mutex_);
    states_[unit * 2 + port] = state;
  }
  // The calls since the last Take.
  std::vector<std::string> Take() {
    MutexLock lock(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }

 private:
  static std::string Pair(int32_t a, int32_t b) { return std::to_string(a) + " " + std::to_string(b); }
  int32_t Record(const std::string& line) {
    MutexLock lock(mutex_);
    calls_.push_back(line);
    if (results_.empty()) return 0;
    const int32_t r = results_.front();
    results_.pop_front();
    return r;
  }
  Mutex mutex_;
  std::vector<std::string> calls_ TUVO_GUARDED_BY(mutex_);
  std::deque<int32_t> results_ TUVO_GUARDED_BY(mutex_);
  std::map<int32_t, int32_t> states_ TUVO_GUARDED_BY(mutex_);
};

// A client session: what the object pushed, as "COMMAND name" lines.
class RecordingSession : public UtilLockedObject {
 public:
  std::function<void()> onSend;  // runs as each message arrives (what else had happened by then)
  bool Send(TuvoMessage& message) override {
    if (onSend) onSend();
    UtilValues values = message.GetValues();
    MutexLock lock(mutex_);
    lines_.push_back(ReadText(values, "/command").value_or("-") + " " + ReadText(values, "/param/name").value_or("-"));
    messages_.push_back(message);
    return true;
  }
  std::vector<std::string> Take() {
    MutexLock lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }
  std::vector<TuvoMessage> Messages() {
    MutexLock lock(mutex_);
    return messages_;
  }

 private:
  Mutex mutex_;
  std::vector<std::string> lines_ TUVO_GUARDED_BY(mutex_);
  std::vector<TuvoMessage> messages_ TUVO_GUARDED_BY(mutex_);
};

// An object made as the factory's Create makes it: constructed with its
// configuration entry's id and its environment, then init.
template <class Object>
std::unique_ptr<Object> Made(int32_t entryId, ObjectEnv env) {
  auto object = std::make_unique<Object>(entryId, std::move(env));
  object->init(entryId);
  return object;
}

// A request as a client sends it.
inline TuvoMessage Request(const std::string& command,
                           std::initializer_list<std::pair<const char*, std::string>> params = {}) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  PutText(values, "/command", command);
  PutText(values, "/header/session", "7");
  for (const auto& [path, value] : params) PutText(values, path, value);
  return message;
}

inline std::string Field(TuvoMessage message, const char* path) {
  return ReadText(message.GetValues(), path).value_or("<none>");
}

// A device answer as the device sessions hand it over.
inline TuvoMessage Answer(const std::string& command, const std::string& name, const std::string& interface) {
  return NewClientMessage(interface.c_str(), command, name);
}

// The environment of the objects: a fake device, one configuration tree per
// service name, a camera registry tree; time stands still, so the objects'
// own threads never run and the tests make their ticks themselves.
class ControlObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureDeviceSetup();
    registry_ = UtilValues(0, 0, kMakeShared);
    Clock::SetManual(true);
    device_ = std::make_shared<FakeDevice>();
    present_ = device_;
  }

  // The objects' environment: the fake device (while present_ holds it),
  // the configurations and registry tree below, real settings and threads.
  ObjectEnv Env() {
    ObjectEnv env = DefaultObjectEnv();
    env.device = [this]() -> std::shared_ptr<ComBrevDevice> { return present_; };
    env.activeConfig = [this](const std::string& name) {
      auto it = configs_.find(name);
      return it == configs_.end() ? UtilValues() : it->second;
    };
    env.cameraRegistry = [this] { return registry_; };
    return env;
  }

  UtilValues& Config(const std::string& service) {
    auto it = configs_.find(service);
    if (it == configs_.end()) it = configs_.emplace(service, UtilValues(0, 0, kMakeShared)).first;
    return it->second;
  }

  ClockOverride clock_;
  std::shared_ptr<FakeDevice> device_;
  std::shared_ptr<ComBrevDevice> present_;  // what the objects find as the device window; empty: none
  std::map<std::string, UtilValues> configs_;
  UtilValues registry_;
};

}  // namespace tuvo::test
