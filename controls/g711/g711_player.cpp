/*
 * Plays mu-law packets through a looping ring split into two halves. Receive decodes and queues
 * blocks on the caller's thread and starts the ring at the threshold; the ring's marks call
 * Notified, which wakes BufferThread to refill the half not being played. eventMutex_ guards the
 * wake flags and queueMutex_ guards the ring, queue and refill state; the buffer thread takes them
 * one after the other, never nested. CreateBuffer has to succeed before Start does any work, and
 * Stop joins the thread before it resets the playback state.
 */
#include "controls/g711/g711_player.h"

#include <array>
#include <atomic>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "controls/common/registered_events.h"
#include "controls/g711/stream_target.h"
#include "platform/clock/clock.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/audio/g711.h"

namespace tuvo::controls {
namespace {

constexpr const char* kOutInterface = "stream.audio.g711.out";
constexpr int64_t kEventWaitMs = 5000;
constexpr std::array<int32_t, 11> kAttenuation = {-10000, -6400, -4100, -2600, -1700, -1100,
                                                  -800,   -600,  -400,  -200,  0};

// The hashed thread id is cut to six digits, so two threads can share a number; text beyond the 95
// characters that fit is truncated.
std::string ThreadLine(const char* text) {
  char line[96];
  const auto id = static_cast<int>(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000);
  std::snprintf(line, sizeof line, "%06d %s", id, text);
  return line;
}

std::optional<std::string> Param(const UtilValues& values, const char* path) {
  const int32_t id = values.GetId(path);
  if (id < 0) return std::nullopt;
  const UtilTypedValue value = values.GetValue(id);
  if (!value.HasImplementation()) return std::nullopt;
  return value.GetString().Str();
}

// True for the first caller of the process only. Every view cell has players
// of its own, and without a sound device each of them found the same at every
// start: one record says it, with what to do.
bool FirstToReportNoDevice() {
  static std::atomic<bool> reported{false};
  return !reported.exchange(true);
}

}  // namespace

// Step 5 gives -1100, which is 11 dB down. A step outside 0..10 gives 0, the same as step 10, so
// SetVolume checks the range before it calls this.
int32_t G711VolumeAttenuation(int32_t step) {
  return step >= 0 && step <= 10 ? kAttenuation[static_cast<size_t>(step)] : 0;
}

CG711Player::CG711Player(std::shared_ptr<MixedAudioOutput> output)
    : framework_("TuvoG711"),
      log_(0, 0, kMakeOwning),
      session_(0, 0, kMakeShared),
      output_(output ? std::move(output) : ProcessAudioOutput()) {
  log_.SetName(BaseString("TuvoG711"));
  session_.SetClient(this, 0);
}

CG711Player::~CG711Player() {
  // The thread has to be joined before queueMutex_ is taken below, because a refill in progress
  // needs that mutex to finish.
  EndThread();
  // No delivery reaches the player once its session is gone.
  session_.Reset();
  MutexLock lock(queueMutex_);
  queue_.clear();
  if (ring_) output_->Detach(ring_.get());
  ring_.reset();
}

void CG711Player::SetOwner(desk::WindowHandle owner) {
  MutexLock lock(ownerMutex_);
  owner_ = owner;
}

void CG711Player::Post(int32_t type, int32_t code) {
  MutexLock lock(ownerMutex_);
  PostRegisteredEvent(owner_, kEvErrorMessage, type, code);
}

bool CG711Player::CreateBuffer() {
  MutexLock lock(queueMutex_);
  std::string error;
  if (!output_->Available(error)) {
    // The control goes on accepting every call; one record of the process
    // says why nothing plays.
    if (FirstToReportNoDevice()) {
      log_.Error(0, BaseString("CG711Player::CreateBuffer"),
                 BaseString("no sound device: " + error +
                            "; the cameras' sound stays silent until the program is started again with a sound "
                            "device (ALSA's default, or the one TUVO_AUDIO names; TUVO_AUDIO=null plays nothing "
                            "and says nothing)"));
    }
    return false;
  }
  // An existing ring is kept, so a repeated call neither replaces nor attaches it again.
  if (ring_) return true;
  const size_t size = static_cast<size_t>(bufferBlocks_) * kG711BlockBytes;
  // With 4 blocks the ring has 4096 bytes and marks at 0 and 2048; their indices 0 and 1 are what
  // Notified receives.
  ring_ = std::make_unique<PlaybackRing>(size, std::vector<size_t>{0, size / 2},
                                         [this](size_t index) { Notified(index); });
  output_->Attach(ring_.get());
  return true;
}

void CG711Player::ReleaseBuffer() {
  MutexLock lock(queueMutex_);
  if (!ring_) return;
  output_->Detach(ring_.get());  // no notification of this ring after this
  ring_.reset();
  playing_ = false;
}

// Takes only eventMutex_, so the caller does not wait for a refill that holds queueMutex_. A mark
// passed again before the thread takes its flag merges into one wake.
void CG711Player::Notified(size_t index) {
  {
    MutexLock lock(eventMutex_);
    (index == 0 ? notifyA_ : notifyB_) = true;
  }
  eventChanged_.notify_all();
}

bool CG711Player::HasBuffer() {
  MutexLock lock(queueMutex_);
  return ring_ != nullptr;
}

int32_t CG711Player::Message(TuvoMessage& message, int32_t /*argument*/) {
  const UtilValues values = message.GetValues();
  const std::optional<std::string> stamp = Param(values, "/param/stamp");
  BaseMemoryBlock payload = message.GetData();
  const auto* bytes = static_cast<const uint8_t*>(payload.GetData());
  // A missing or empty payload becomes size 0, which Receive ignores through its length check.
  const auto size = payload.GetDataSize() > 0 && bytes != nullptr ? static_cast<size_t>(payload.GetDataSize()) : 0;
  Receive({bytes, size}, stamp ? &*stamp : nullptr);
  return 1;
}

void CG711Player::Receive(std::span<const uint8_t> payload, const std::string* stamp) {
  if (payload.size() != kG711PacketBytes || stamp == nullptr) return;
  std::vector<int16_t> samples(kG711PacketBytes);
  MulawDecode(payload, samples);
  std::vector<uint8_t> block(kG711BlockBytes);
  // Low byte first: a sample of -2 (0xFFFE) is stored as FE FF.
  for (size_t i = 0; i < samples.size(); ++i) {
    block[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    block[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  bool dropped = false;
  {
    MutexLock lock(queueMutex_);
    if (!ring_) return;
    if (*stamp == lastStamp_) return;  // a repetition
    // Recorded before the room check, so a repetition of a dropped packet is ignored too. Only the
    // latest stamp is remembered.
    lastStamp_ = *stamp;
    if (queue_.size() >= queueMax_) {
      dropped = true;
    } else {
      queue_.push_back(std::move(block));
    }
    // With the default threshold of 5, the fifth queued packet starts the ring. Later packets only
    // add to the queue while playing_ holds.
    if (queue_.size() >= static_cast<size_t>(startThreshold_) && !playing_) {
      ring_->Play();
      playing_ = true;
    }
  }
  // Posted after queueMutex_ is released, so the refill is not held up by the event.
  if (dropped) Post(0, 0);
}

// With 4 blocks and offset 2048, it writes at 2048 and 3072. A block leaves the queue only after
// its write succeeded, and an empty queue does not end the loop: the rest of the half must be
// overwritten, or old sound would be heard again.
bool CG711Player::FillHalfLocked(size_t offset, int& silent) {
  if (!ring_) return false;
  for (int32_t place = 0; place < bufferBlocks_ / 2; ++place) {
    const size_t at = offset + static_cast<size_t>(place) * kG711BlockBytes;
    if (!queue_.empty()) {
      if (!ring_->Write(at, queue_.front())) return false;
      queue_.pop_front();
    } else {
      if (!ring_->Write(at, std::vector<uint8_t>(kG711BlockBytes, 0))) return false;
      DebugLine("\t\t***** DummybuffWrite *****");
      ++silent;
    }
  }
  return true;
}

void CG711Player::SilenceHalfLocked(int half) {
  if (!ring_) return;
  // Half the ring in bytes: half of the blocks times 1024 is blocks times 512, so 2048 for 4
  // blocks.
  const size_t bytes = static_cast<size_t>(bufferBlocks_) * 512;
  ring_->Write(static_cast<size_t>(half) * bytes, std::vector<uint8_t>(bytes, 0));
}

// Runs until a stop event, a released ring or a failed write. A timeout only logs and waits again,
// which is normal while nothing plays yet.
void CG711Player::BufferThread() {
  for (;;) {
    bool a = false;  // A (the start) or else B (the middle)
    {
      UniqueMutexLock lock(eventMutex_);
      if (stopFlag_) break;
      const bool woken =
          Clock::WaitFor(eventChanged_, lock.Native(), kEventWaitMs,
                         [this]() TUVO_REQUIRES(eventMutex_) { return notifyA_ || notifyB_ || stopEvent_; });
      if (!woken) {
        lock.unlock();
        DebugLine("SoundBufferThread Event Error (timeout?)");
        continue;
      }
      // As a wait on several events: the first signalled one, reset as it is taken.
      if (notifyA_) {
        // Set under the same lock that clears the flag, so Settled cannot see a gap between a
        // notification waiting and being handled.
        busy_ = true;
        notifyA_ = false;
        a = true;
      } else if (notifyB_) {
        busy_ = true;
        notifyB_ = false;
      } else {
        // Reached only when neither mark is waiting, so pending refills are handled before the
        // stop.
        stopEvent_ = false;
        stopFlag_ = true;
        lock.unlock();
        DebugLine("SoundBufferThread Stop Event");
        break;
      }
    }
    bool lockFailed = false;
    bool gone = false;
    int silent = 0;  // blocks of silence written: an event each, posted outside the lock
    {
      MutexLock lock(queueMutex_);
      gone = ring_ == nullptr;
      const auto half = static_cast<int64_t>(bufferBlocks_) * 512;
      const auto position = gone ? 0 : static_cast<int64_t>(ring_->Position());
      // A fires at the start, while the first half plays, so the second half (1) is refilled; B
      // fires at the middle and refills the first half (0).
      const int target = a ? 1 : 0;
      // Least distance the play position must have moved since the last refill. For 4 blocks, half
      // is 2048 bytes, so the limit is 1638.4 for A and 1433.6 for B.
      const double limit = (a ? 0.8 : 0.7) * static_cast<double>(half);
      if (gone) {
        // The buffer was released: the loop ends below.
      } else if (expectedHalf_ == target) {
        DebugLine(ThreadLine(a ? "***** buff change Error 1 -> 1 *****" : "***** buff change Error 0 -> 0 *****"));
      } else if (lastPosition_ >= 0 && static_cast<double>(std::llabs(position - lastPosition_)) < limit) {
        DebugLine(ThreadLine(a ? "***** Event Diff Error 1 *****" : "***** Event Diff Error 0 *****"));
      } else {
        lastPosition_ = position;
        expectedHalf_ = target;
        lockFailed = !FillHalfLocked(a ? static_cast<size_t>(half) : 0, silent);
      }
    }
    // Posted before the notification counts as handled.
    for (int i = 0; i < silent; ++i) Post(0, 1);
    {
      MutexLock lock(eventMutex_);
      busy_ = false;
    }
    eventChanged_.notify_all();
    if (gone) break;
    if (lockFailed) {
      DebugLine("***** Buffer Lock Error *****");
      break;
    }
  }
  DebugLine("Thread Loop End");
}

bool CG711Player::Settled() {
  MutexLock lock(eventMutex_);
  return !notifyA_ && !notifyB_ && !busy_;
}

// Call it without queueMutex_ or eventMutex_ held, as the thread may need either before it can
// end.
void CG711Player::EndThread() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(eventMutex_);
    stopEvent_ = true;
  }
  eventChanged_.notify_all();
  thread_.join();
  MutexLock lock(eventMutex_);
  // A thread that ended on its own, after a failed write for example, never consumed the event;
  // left set, it would stay signalled.
  stopEvent_ = false;
}

int32_t CG711Player::Start(int32_t sid) {
  if (!HasBuffer()) return 0;
  if (thread_.joinable()) return 1;
  {
    MutexLock lock(eventMutex_);
    stopFlag_ = false;
    // Marks left from an earlier run must not trigger a refill in the new one.
    notifyA_ = notifyB_ = stopEvent_ = false;
  }
  thread_ = std::thread([this] { BufferThread(); });
  // The thread already runs here, so it can serve the first notifications. A sid of 0 or less is
  // passed as -1.
  if (session_.StartAudioStream(BaseString(kOutInterface), sid > 0 ? sid : -1, false, 8000)) return 0;
  // A refused request leaves nothing running, so that a later start works.
  EndThread();
  return 1;
}

int32_t CG711Player::Stop() {
  // Without a buffer, Start and Stop both report success, so a machine without sound looks the
  // same to the caller.
  if (!HasBuffer()) return 0;
  const bool stopped = session_.StopStream();
  if (!thread_.joinable()) return 1;
  EndThread();
  MutexLock lock(queueMutex_);
  queue_.clear();
  if (ring_) {
    ring_->Stop();
    ring_->SetPosition(0);
  }
  playing_ = false;
  // -1 matches neither half and turns the distance check off, so the first notification after a
  // restart is accepted wherever it comes.
  expectedHalf_ = -1;
  lastPosition_ = -1;
  SilenceHalfLocked(0);
  SilenceHalfLocked(1);
  return stopped ? 0 : 1;
}

int32_t CG711Player::SetBufferSize(int32_t size) {
  if (size < 4 || size > 30) return -1;
  // Two equal halves need an even block count: 5 becomes 6 and 29 becomes 30, so the upper limit
  // is not exceeded.
  if (size % 2 != 0) ++size;
  ReleaseBuffer();
  {
    MutexLock lock(queueMutex_);
    queueMax_ = static_cast<size_t>(2 * size);
    bufferBlocks_ = size;
    startThreshold_ = size;
  }
  // Outside the lock, because CreateBuffer takes queueMutex_ itself. Its result is not passed on:
  // the new shape is kept even without a device.
  CreateBuffer();
  return 0;
}

int32_t CG711Player::SetVolume(int32_t step) {
  MutexLock lock(queueMutex_);
  if (!ring_ || step < 0 || step > 10) return -1;
  ring_->SetAttenuation(G711VolumeAttenuation(step));
  return 0;
}

CG711Player::Shape CG711Player::GetShape() {
  MutexLock lock(queueMutex_);
  return {bufferBlocks_, startThreshold_, static_cast<int32_t>(queueMax_)};
}

size_t CG711Player::QueueLength() {
  MutexLock lock(queueMutex_);
  return queue_.size();
}

bool CG711Player::Playing() {
  MutexLock lock(queueMutex_);
  return playing_;
}

int32_t CG711Player::Attenuation() {
  MutexLock lock(queueMutex_);
  // Without a ring the answer is 0, which is also the value of step 10.
  return ring_ ? ring_->Attenuation() : 0;
}

}  // namespace tuvo::controls
