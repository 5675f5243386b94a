#pragma once
// The audio that goes out to clients on "stream.audio.g711.out". Two
// classes of one family:
//  - ComBrevServiceObjectG711Stream (channel 10): the unit's own audio.
//    While a session has started it keeps the unit's audio connection open
//    and watches that blocks keep coming (one outage event, then a
//    reconnect every time-out).
//  - ComBrevServiceObjectG711LoopbackStream (channel 12): what a talker
//    sends to the unit, handed over by the unit's audio input object, so
//    that clients can listen to it. No device connection of its own.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/base/base_log.h"
#include "framework/base/base_mutex_lock.h"
#include "framework/service/tuvo_service_object.h"
#include "services/com-kd109/objects/session_table.h"
#include "services/com-kd109/objects/stream_object_env.h"

namespace tuvo {

class G711OutStreamObject : public TuvoServiceObject {
 public:
  static constexpr const char* kInterface = "stream.audio.g711.out";
  static constexpr int32_t kStartedRate = 15;

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool Start() override;
  bool Stop() override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;

  // Read by tests.
  int32_t GetCurrentRate();

 protected:
  G711OutStreamObject(const char* className, bool ownsDevice, int32_t nodeId, StreamObjectEnv env);
  ~G711OutStreamObject() override;
  bool ResetStreamLocked();
  // ResetStreamLocked under the object lock.
  bool ResetStream();
  std::string Op(const char* operation) const { return className_ + "::" + operation; }

  StreamObjectEnv env_;

 private:
  bool StartStep(int32_t nodeId);

  const std::string className_;
  const bool ownsDevice_;  // the stream object; the loopback has no device connection
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;                  // the object lock (tag 0): every member below but the tables
  std::unique_ptr<ObjectTimer> worker_;   // the outage watch, while the current rate is not 0
  SessionTable sessions_;                 // its own lock, taken after lock_
  BaseMutexHolder ratesLock_;             // taken after lock_
  std::map<int32_t, int32_t> rates_;      // guarded by ratesLock_ (tag 0): 0 registered, 15 started
  std::string serviceName_;
  int32_t nodeId_ = 0;
  int32_t unitId_ = 0;
  int32_t channelId_ = 0;
  uint32_t notConnectSeconds_ = 0;
  int32_t currentRate_ = 0;
  uint8_t dataCounter_ = 0;
  uint8_t lastSeenCounter_ = 0;
  uint32_t idleTicks_ = 0;
  bool outage_ = false;
};

class ComBrevServiceObjectG711Stream final : public G711OutStreamObject {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectG711Stream";
  explicit ComBrevServiceObjectG711Stream(int32_t nodeId = 0, StreamObjectEnv env = DefaultStreamObjectEnv())
      : G711OutStreamObject(kClass, true, nodeId, std::move(env)) {}
  TuvoServiceObject* NewInstance(int32_t nodeId) override { return new ComBrevServiceObjectG711Stream(nodeId, env_); }
  TuvoServiceObject* Clone() override { return new ComBrevServiceObjectG711Stream(0, env_); }
  bool resetStream() { return ResetStream(); }
};

class ComBrevServiceObjectG711LoopbackStream final : public G711OutStreamObject {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectG711LoopbackStream";
  explicit ComBrevServiceObjectG711LoopbackStream(int32_t nodeId = 0, StreamObjectEnv env = DefaultStreamObjectEnv())
      : G711OutStreamObject(kClass, false, nodeId, std::move(env)) {}
  TuvoServiceObject* NewInstance(int32_t nodeId) override {
    return new ComBrevServiceObjectG711LoopbackStream(nodeId, env_);
  }
  TuvoServiceObject* Clone() override { return new ComBrevServiceObjectG711LoopbackStream(0, env_); }
};

}  // namespace tuvo
