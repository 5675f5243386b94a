#pragma once
// The recorder of one device node: a client stream session to the node's
// pictures (stream.video.jpeg) or sound (stream.audio.g711.out), a local
// buffer of what arrives, and the hand-over of the final part of that
// buffer to the collection buffer at the rate that continuous recording and
// the recording requests of its control sessions want ("control.rec" on its
// node). The collection buffer's thread runs its periodic step every 100 ms.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/util_time_statistics.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "services/rec/service/rec_local_buffer.h"
#include "services/rec/service/rec_recorder_config.h"
#include "services/rec/service/rec_request_table.h"

namespace tuvo::rec {

class RecServiceObjectStream final : public TuvoServiceObject {
 public:
  static constexpr const char* kVideoInterface = "stream.video.jpeg";
  static constexpr const char* kAudioInterface = "stream.audio.g711.out";
  // Items become final this long after they arrive (plus the pre-recording)
  // at the latest: a stream that has gone quiet may still have some on the way.
  static constexpr int64_t kFixLagMs = 2000;
  // A stream brings its items in the order they were stamped, so everything
  // up to the newest item is final at once; sound is stamped by a clock that
  // may step back by up to one block, so it keeps this much in hand. And the
  // fixed date stays this much behind the present, so that the markers a
  // step puts at the present never land on a part already handed over.
  static constexpr int64_t kSoundSlackMs = 100;
  static constexpr int64_t kPresentMarginMs = 50;
  // The largest header or payload a message may bring.
  static constexpr int32_t kMaxPartBytes = 4194304;
  // "/rec" is sent again every this many periodic steps (5 s).
  static constexpr int64_t kRecRefreshSteps = 50;
  // A stream start that did not go out is tried again after this long.
  static constexpr int64_t kStartRetryMs = 3000;
  // The keep-alive time-out the device service gives the stream (seconds).
  static constexpr int32_t kStreamTimeout = 300;

  // `argument`: the tree id of the recorder's "/recNodeList" entry; 0 makes
  // a prototype that reads nothing.
  explicit RecServiceObjectStream(int32_t argument = 0);
  ~RecServiceObjectStream() override;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new RecServiceObjectStream(argument); }
  TuvoServiceObject* Clone() override { return new RecServiceObjectStream(0); }

  // Reads the entry `id` of the active configuration; false when it is
  // unusable (logged at FATAL).
  // NOLINTNEXTLINE(readability-identifier-naming)
  bool init(int32_t id) TUVO_NO_THREAD_SAFETY_ANALYSIS("runs before any other thread can reach the object");
  // Aims the stream session at the target node; the stream itself starts
  // in the periodic step.
  bool Start() override;
  // A stop waits this long at the most for the device service to take the
  // session's logout: a session let go at once is cut while pictures are on
  // their way, and the service records a reset.
  static constexpr int64_t kLogoutWaitMs = 1000;
  // Ends the stream and the session for good and empties the local buffer.
  bool Stop() override;
  // The same, the logout waited for until the clock tick `deadline` at the
  // most (a service's stop gives all its recorders one).
  bool StopBy(int64_t deadline);
  // The periodic step.
  bool ThreadCall(int32_t argument) override;
  // A DATA message of the stream session.
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t /*number*/, UtilLockedObject& /*session*/, int32_t /*kind*/) override { return false; }
  bool DeleteSession(int32_t number) override;
  // "targetNodeName", "recordFixedDate"; any other name: 0.
  UtilTypedValue GetValue(const BaseString& name) override;
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

  // The same values as text, for the collection buffer and the writer.
  bool GetTextValue(const std::string& name, std::string& value);
  bool IsConfigured() const { return configured_; }
  const RecRecorderConfig& Config() const { return config_; }  // set by init, not changed after
  const RecLocalCounts& Counts() const { return local_.Counts(); }
  int32_t GetStreamRate();
  int32_t GetRecordRate();
  size_t LocalSize() { return local_.Size(); }

  // The wanted stream rate: the channel's rate, raised to the
  // pre-recording rate when pre-recording is configured.
  int32_t GetStreamFrameRate();

 private:
  bool TakeLock(BaseMutexLock& lock, int32_t tag) TUVO_TRY_ACQUIRE(true, lock);
  void StepStream(int64_t tick) TUVO_REQUIRES(lock_);
  void UpdateRecParameter() TUVO_REQUIRES(lock_);
  // "/rec" to the device service, sent from the flag sender's thread, or
  // without one by the periodic step once it let go of the object lock.
  void SendRecFlag(bool on) TUVO_REQUIRES(lock_);
  void StepRecordRate(int64_t now) TUVO_REQUIRES(lock_);
  void StepPreRecord(int64_t now) TUVO_REQUIRES(lock_);
  void HandOver(int64_t time, const BaseMemoryBlock& item);
  int64_t FixedDateFor(int64_t now) const TUVO_REQUIRES(lock_);
  // Logs a report of the stream session once per kind (WARN).
  void NoteStreamError(const std::string& error);
  // Builds the stored item: the message's header bytes, then its payload.
  bool MakeItem(TuvoMessage& message, BaseMemoryBlock& item);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock
  RecRecorderConfig config_;
  bool configured_ = false;
  TuvoClientSessionStream stream_ TUVO_GUARDED_BY(lock_);
  bool streamReleased_ TUVO_GUARDED_BY(lock_) = false;
  int32_t streamRate_ TUVO_GUARDED_BY(lock_) = 0;
  int64_t nextStartTick_ TUVO_GUARDED_BY(lock_) = 0;
  std::atomic<int32_t> recordRate_{0};
  int64_t markerSequence_ TUVO_GUARDED_BY(lock_) = 0;
  std::atomic<int64_t> fixedDate_;
  int64_t newestItem_ TUVO_GUARDED_BY(lock_) = INT64_MIN / 2;  // time of the newest item taken in
  int64_t steps_ TUVO_GUARDED_BY(lock_) = 0;
  std::string lastStamp_ TUVO_GUARDED_BY(lock_);
  // Room for a picture's parameter texts, kept so that reading them allocates nothing.
  std::string paramText_ TUVO_GUARDED_BY(lock_);
  std::string streamError_ TUVO_GUARDED_BY(lock_);  // the last error the session reported
  // The "/rec" flag the step sends itself after the lock (no flag sender).
  std::optional<bool> unsentFlag_ TUVO_GUARDED_BY(lock_);
  // A stream of pictures that ends: "/rec" false, then the stop, both sent by
  // the step after the lock, in that order.
  bool unsentStop_ TUVO_GUARDED_BY(lock_) = false;
  RecLocalBuffer local_;
  RecRequestTable requests_;
  ServiceSessionList sessions_;
  UtilTimeStatistics recvCount_;
  UtilTimeStatistics dropCount_;
  UtilTimeStatistics sendCount_;
  UtilTimeStatistics insertErrorCount_;
};

}  // namespace tuvo::rec
