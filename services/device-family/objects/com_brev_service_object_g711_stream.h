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

#include "framework/base/lock/base_mutex_lock.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class G711OutStreamObject : public ComBrevServiceObject {
 public:
  static constexpr const char* kInterface = "stream.audio.g711.out";
  static constexpr int32_t kStartedRate = 15;

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;

  // Read by tests.
  int32_t GetCurrentRate();

 protected:
  G711OutStreamObject(const char* className, bool ownsDevice, int32_t nodeId, ObjectEnv env);
  // Reads the channel entry.
  bool OnStart() override;
  bool ResetStreamLocked();
  // ResetStreamLocked under the object lock.
  bool ResetStream();
  // Every name is taken (only "serviceName" places the object).
  bool OnSetValue(const std::string& /*name*/, const UtilTypedValue& /*value*/) override
      TUVO_REQUIRES(lock_) {
    return true;
  }
  void OnAddSession(int32_t number) override TUVO_REQUIRES(lock_);
  bool OnDeleteSession(int32_t number, bool wasThere) override TUVO_REQUIRES(lock_);
  // Its session records name the session; a SetValue that waits too long is silent.
  void ReportLockTimeout(const char* operation, int32_t tag, int32_t session) override;

 private:
  const bool ownsDevice_;  // the stream object; the loopback has no device connection
  // The object lock (lock_) guards every member below but the rate table.
  BaseMutexHolder ratesLock_;             // taken after lock_
  std::map<int32_t, int32_t> rates_ TUVO_GUARDED_BY(ratesLock_);  // (tag 0): 0 registered, 15 started
  int32_t unitId_ = 0;
  int32_t channelId_ = 0;
  uint32_t notConnectSeconds_ = 0;
  int32_t currentRate_ = 0;
  uint8_t dataCounter_ = 0;
  uint8_t lastSeenCounter_ = 0;
  uint32_t idleTicks_ = 0;
  bool outage_ = false;
  // Last, so that it ends first: its calls read the members above.
  std::unique_ptr<ObjectTimer> worker_;  // the outage watch, while the current rate is not 0
};

class ComBrevServiceObjectG711Stream final
    : public ComBrevServiceObjectOf<ComBrevServiceObjectG711Stream, G711OutStreamObject> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectG711Stream";
  explicit ComBrevServiceObjectG711Stream(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv())
      : ComBrevServiceObjectOf(kClass, true, nodeId, std::move(env)) {}
  bool resetStream() { return ResetStream(); }
};

class ComBrevServiceObjectG711LoopbackStream final
    : public ComBrevServiceObjectOf<ComBrevServiceObjectG711LoopbackStream, G711OutStreamObject> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectG711LoopbackStream";
  explicit ComBrevServiceObjectG711LoopbackStream(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv())
      : ComBrevServiceObjectOf(kClass, false, nodeId, std::move(env)) {}
};

}  // namespace tuvo
