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

#include "framework/base/lock/base_mutex_lock.h"
#include "services/device-family/core/com_brev_service_object.h"
#include "services/device-family/device/g711_packet.h"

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

class ComBrevServiceObjectG711InStream final : public ComBrevServiceObjectOf<ComBrevServiceObjectG711InStream> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectG711InStream";
  static constexpr const char* kInterface = "stream.audio.g711.in";
  static constexpr int32_t kBlockBytes = 512;

  explicit ComBrevServiceObjectG711InStream(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv());

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;

 protected:
  // Starts the watch and reads the channel entry.
  bool OnStart() override;
  // Every name is taken (only "serviceName" places the object).
  bool OnSetValue(const std::string& /*name*/, const UtilTypedValue& /*value*/) override
      TUVO_REQUIRES(lock_) {
    return true;
  }
  bool OnDeleteSession(int32_t number, bool wasThere) override TUVO_REQUIRES(lock_);
  // Its session records name the session; a SetValue that waits too long is silent.
  void ReportLockTimeout(const char* operation, int32_t tag, int32_t session) override;

 private:
  // Ends the current talk: a connected channel is released, any other
  // state but "no session" goes idle.
  void EndTalk(ComBrevDevice& window);
  void ForwardToLoopback(uint32_t stamp, TuvoMessage& message);
  // A warning event at most once per error notify interval.
  void WarnEvery(int64_t& lastMs, const char* key, const char* name);
  int32_t Index() const { return channelId_ - 11; }

  // The object lock (lock_) guards every member below.
  int32_t unitId_ = 0;
  int32_t channelId_ = 0;
  int32_t talker_ = -1;                  // the session whose START holds the talk; -1 none
  int32_t notifyIntervalMinutes_ = 1;
  int64_t lastRefusalEventMs_;
  int64_t lastReserveErrorEventMs_;
  G711PacketClock loopbackTime_;  // the times of the blocks handed to the loop-back
  // Last, so that it ends first: its calls read the members above.
  std::unique_ptr<ObjectTimer> watch_;  // ThreadCall(1) once a second from Start on
};

}  // namespace tuvo
