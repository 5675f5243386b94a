#pragma once
// Talk-back ("stream.audio.g711.in" on channel 11 of a unit): one client
// at a time talks to the unit. START asks for the device's audio input;
// a once-a-second watch has it reserved, connects the unit's audio-to-device
// session, retries refusals and failures (with a warning event at most once
// per errorNotifyInterval minutes) and releases the device when the talk
// ends. Only the session that started the talk may send its audio or stop
// it. Every accepted block also goes to the unit's loop-back listeners.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/base/base_log.h"
#include "framework/base/base_mutex_lock.h"
#include "framework/service/tuvo_service_object.h"
#include "services/com-kd109/objects/g711_time_smoother.h"
#include "services/com-kd109/objects/session_table.h"
#include "services/com-kd109/objects/stream_object_env.h"

namespace tuvo {

// The audio-to-device channel's states, kept in the unit record.
enum G711InState : int32_t {
  kG711InNoSession = 0,
  kG711InRefused = 1,
  kG711InReserveWanted = 2,
  kG711InReserveSent = 3,
  kG711InFailed = 4,
  kG711InReserved = 6,
  kG711InConnecting = 7,
  kG711InLost = 8,
  kG711InConnected = 9,
  kG711InReleaseWanted = 13,
  kG711InReleaseRefused = 14,
  kG711InIdle = 15,
};

class ComBrevServiceObjectG711InStream final : public TuvoServiceObject {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectG711InStream";
  static constexpr const char* kInterface = "stream.audio.g711.in";
  static constexpr int32_t kBlockBytes = 512;

  explicit ComBrevServiceObjectG711InStream(int32_t nodeId = 0, StreamObjectEnv env = DefaultStreamObjectEnv());
  ~ComBrevServiceObjectG711InStream() override;
  TuvoServiceObject* NewInstance(int32_t nodeId) override { return new ComBrevServiceObjectG711InStream(nodeId, env_); }
  TuvoServiceObject* Clone() override { return new ComBrevServiceObjectG711InStream(0, env_); }

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool Start() override;
  bool Stop() override { return true; }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& name) override;
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;

 private:
  bool StartStep(int32_t nodeId);
  // Ends the current talk: a connected channel is released, any other
  // state but "no session" goes idle.
  void EndTalk(StreamDeviceWindow& window);
  void ForwardToLoopback(uint32_t stamp, TuvoMessage& message);
  // A warning event at most once per error notify interval.
  void WarnEvery(int64_t& lastMs, const char* key, const char* name);
  int32_t Index() const { return channelId_ - 11; }

  StreamObjectEnv env_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;                 // the object lock (tag 0): every member below but the table
  std::unique_ptr<ObjectTimer> watch_;   // ThreadCall(1) once a second from Start on
  SessionTable sessions_;                // its own lock, taken after lock_
  std::string serviceName_;
  int32_t nodeId_ = 0;
  int32_t unitId_ = 0;
  int32_t channelId_ = 0;
  int32_t talker_ = -1;                  // the session whose START holds the talk; -1 none
  int32_t notifyIntervalMinutes_ = 1;
  int64_t lastRefusalEventMs_;
  int64_t lastReserveErrorEventMs_;
  G711TimeSmoother loopbackTime_;
};

}  // namespace tuvo
