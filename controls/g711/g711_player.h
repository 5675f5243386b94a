#pragma once
// The player of one camera's G.711 µ-law audio: 512-byte packets arrive on
// a session thread, repeated ones (same stamp) are dropped, the rest are
// expanded to 16-bit blocks of 64 ms and queued; a buffer thread of its own
// copies the queue into a looping play buffer half by half as the play
// position passes each half. A full queue drops the packet and an empty one
// plays silence; both are posted to the owner's window as "WM_EV_ERROR".
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "controls/common/control_framework.h"
#include "framework/base/log/base_log.h"
#include "framework/session/client/tuvo_client_session_stream.h"
#include "platform/audio/mixed_output.h"
#include "platform/audio/playback_ring.h"
#include "platform/desktop/window.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

inline constexpr size_t kG711PacketBytes = 512;
inline constexpr size_t kG711BlockBytes = 1024;

class CG711Player : public UtilLockedObject {
 public:
  // `output` null: the process's mixed output.
  explicit CG711Player(std::shared_ptr<MixedAudioOutput> output = nullptr);
  ~CG711Player() override;
  CG711Player(const CG711Player&) = delete;
  CG711Player& operator=(const CG711Player&) = delete;

  void SetOwner(desk::WindowHandle owner);
  // The play buffer on the output; false (logged once at ERROR) without a device.
  bool CreateBuffer();
  void ReleaseBuffer();

  int32_t Start(int32_t sid);
  int32_t Stop();
  int32_t SetBufferSize(int32_t size);
  int32_t SetVolume(int32_t step);

  TuvoClientSessionStream& Session() { return session_; }
  // The session's deliveries (argument 0): audio packets.
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  // One packet as it arrives; `stamp` null when the message had none.
  void Receive(std::span<const uint8_t> payload, const std::string* stamp);

  // State for containers and tests.
  struct Shape {
    int32_t bufferBlocks, startThreshold, queueMax;
  };
  Shape GetShape();
  size_t QueueLength();
  bool Playing();
  bool HasBuffer();
  bool BufferThreadRunning() const { return thread_.joinable(); }
  int32_t Attenuation();
  // No play-position notification is waiting or being handled.
  bool Settled();

 private:
  void BufferThread();
  void Post(int32_t type, int32_t code);
  // Fills the half at `offset` from the queue (zeros for each missing
  // block, counted in `silent`); false when the buffer is gone. Under queueMutex_.
  bool FillHalfLocked(size_t offset, int& silent) TUVO_REQUIRES(queueMutex_);
  void SilenceHalfLocked(int half) TUVO_REQUIRES(queueMutex_);
  void EndThread();
  void Notified(size_t index);

  FrameworkUse framework_;  // first: the framework outlives the other members
  BaseLog log_;
  TuvoClientSessionStream session_;
  std::shared_ptr<MixedAudioOutput> output_;

  Mutex ownerMutex_;
  desk::WindowHandle owner_ TUVO_GUARDED_BY(ownerMutex_){};

  // The three auto-reset events of the buffer thread.
  Mutex eventMutex_;
  std::condition_variable eventChanged_;
  bool notifyA_ TUVO_GUARDED_BY(eventMutex_) = false;
  bool notifyB_ TUVO_GUARDED_BY(eventMutex_) = false;
  bool stopEvent_ TUVO_GUARDED_BY(eventMutex_) = false;
  bool busy_ TUVO_GUARDED_BY(eventMutex_) = false;  // a notification is being handled

  Mutex queueMutex_;
  std::unique_ptr<PlaybackRing> ring_ TUVO_GUARDED_BY(queueMutex_);
  std::deque<std::vector<uint8_t>> queue_ TUVO_GUARDED_BY(queueMutex_);
  size_t queueMax_ TUVO_GUARDED_BY(queueMutex_) = 20;
  int32_t bufferBlocks_ TUVO_GUARDED_BY(queueMutex_) = 4;
  int32_t startThreshold_ TUVO_GUARDED_BY(queueMutex_) = 5;
  bool playing_ TUVO_GUARDED_BY(queueMutex_) = false;
  int expectedHalf_ TUVO_GUARDED_BY(queueMutex_) = -1;  // (buffer thread and Stop)
  int64_t lastPosition_ TUVO_GUARDED_BY(queueMutex_) = -1;
  std::string lastStamp_ TUVO_GUARDED_BY(queueMutex_);

  // User-interface thread only.
  std::thread thread_;
  bool stopFlag_ TUVO_GUARDED_BY(eventMutex_) = false;
};

// The attenuation of volume step 0..10 in hundredths of a decibel.
int32_t G711VolumeAttenuation(int32_t step);

}  // namespace tuvo::controls
