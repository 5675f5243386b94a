#pragma once
// The live pictures of one camera channel ("stream.video.jpeg" on
// "<service>[0]/unit[u]/ch[c]"). It keeps the rate every started session
// asked for and has the unit's picture session fetch at the highest of them,
// hands every picture and blank picture to all its sessions (each session
// paces its own client), watches that pictures keep coming (one outage
// event, then a reconnect every time-out; retries before it back off, and
// stop once the last session is gone) and passes the recording and
// alarm markers a client sets to the picture session.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/time/backoff.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevServiceObjectJpegStream final : public ComBrevServiceObjectOf<ComBrevServiceObjectJpegStream> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectJpegStream";
  static constexpr const char* kInterface = "stream.video.jpeg";
  static constexpr int32_t kPeriodMs = 1000;
  // deviceRate_ when the device must be told its rate again.
  static constexpr int32_t kRateUnknown = INT32_MIN;
  // Retries that bring no picture come ever further apart, up to this: also
  // through an outage, so that pictures are back within about four seconds
  // of the device's return (the time-outs alone came a not-connected
  // time-out and a second apart, up to 31 s).
  static constexpr int32_t kMaxRetryGapMs = 4000;
  static constexpr int32_t kWatchCall = 0;
  static constexpr int32_t kRateCall = 1;

  explicit ComBrevServiceObjectJpegStream(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv());
  // Ends both timers before either goes: each one's calls drive the other.
  ~ComBrevServiceObjectJpegStream() override;

  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool resetStream(int32_t notify);

  // Read by tests.
  int32_t GetDeviceRate();
  int32_t GetCurrentRate();
  // Pictures handed to Message, also those that found the object busy.
  uint32_t ArrivedPictures() const { return arrivals_.load(); }

 protected:
  // Starts the rate check and reads the channel entry.
  bool OnStart() override;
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
  bool ResetStreamLocked(int32_t notify);
  // The next rate check in `delayMs`, or when a pause under way ends.
  void ScheduleRateCheck(int32_t delayMs);
  // The highest requested rate; none when the rate table's lock was not
  // had (the caller keeps what it has: a lock wait is no client's stop).
  std::optional<int32_t> HighestLocked();
  bool SlowRatesAllowed() const;
  void Watch(ComBrevDevice& device);
  void WriteDeliveryEvent(int32_t level, const char* key, const char* name);

  // The object lock (lock_) guards every member below but the rate table.
  BaseMutexHolder ratesLock_;                 // taken after lock_
  std::map<int32_t, int32_t> rates_ TUVO_GUARDED_BY(ratesLock_);  // (tag 0): session -> requested rate

  int32_t recSession_ = 0;
  int32_t unitId_ = 0;
  int32_t channelId_ = 0;
  int32_t currentRate_ = 0;
  int32_t deviceRate_ = 0;
  int32_t pausedNotify_ = 0;  // the notify of a rate post put off by the pause
  int64_t pauseEndsMs_ = 0;   // while a rate post is put off: when the pause ends
  uint32_t notConnectSeconds_ = 0;
  std::string notEncodedText_;
  uint8_t pictureCounter_ = 0;
  uint8_t lastSeenCounter_ = 0;
  uint32_t idleTicks_ = 0;
  bool foundReported_ = false;
  bool outage_ = false;
  int64_t rateStartMs_ = 0;
  int64_t rateChangeMs_ = 0;  // when the device was last told a different rate
  int64_t lastQuietLookMs_ = INT64_MIN / 2;  // the last look that counted (or saw a picture)
  int64_t nextRetryMs_ = 0;   // no connect retry before; 0 after a picture
  BackoffSeries retryGap_{Backoff{kPeriodMs, kMaxRetryGapMs}};  // grows with every retry that brings no picture
  bool awaitingFirstPicture_ = false;
  int64_t lastPictureMs_ = INT64_MIN / 2;  // tick time of the last picture
  // Set before the object lock is taken (any thread): a picture that waits
  // for the lock, or finds it taken too long, still shows that the device
  // delivers. On a loaded machine a burst of sessions keeps the lock busy
  // for seconds; a stop then read the device as quiet and held it away
  // from every client for minutes.
  std::atomic<int64_t> lastArrivalMs_{INT64_MIN / 2};
  std::atomic<uint32_t> arrivals_{0};
  std::map<int32_t, int64_t> startedMs_;   // session -> tick time of its last START
  // Last: they end (in the destructor) before the members their calls read.
  std::unique_ptr<ObjectTimer> watchThread_;  // runs ThreadCall(0) while the current rate is not 0
  std::unique_ptr<ObjectTimer> rateThread_;   // runs ThreadCall(1) from the start on
};

}  // namespace tuvo
