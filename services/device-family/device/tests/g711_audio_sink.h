#pragma once
// A service context for the audio tests: the audio service objects record
// every packet (values and audio bytes) and every empty notice; all other
// objects are those of RecordingContext.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/time/base_time.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/device/g711_packet.h"
#include "services/device-family/device/tests/device_test_support.h"

namespace tuvo::test {

struct AudioPacket {
  std::string node;
  int32_t type = 0;
  std::string command, interface, stamp, time;
  int64_t dataLength = -1;
  std::vector<uint8_t> audio;
  std::string clockText;  // the clock's local standard time when it arrived
};

class AudioContext : public RecordingContext {
 public:
  // Runs on the session thread after each packet is recorded.
  std::function<void(const AudioPacket&)> onPacket;

  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string& node,
                                                          const std::string& interface) override {
    if (interface == kG711OutInterface || interface == kG711InInterface) {
      if (!served(node, interface)) return nullptr;
      return std::make_shared<Sink>(*this, node, interface == kG711InInterface);
    }
    return RecordingContext::GetServiceObject(node, interface);
  }
  std::vector<AudioPacket> Packets() {
    MutexLock lock(mutex_);
    return packets_;
  }
  std::size_t PacketCount() {
    MutexLock lock(mutex_);
    return packets_.size();
  }
  int Notices() {
    MutexLock lock(mutex_);
    return notices_;
  }
  // Waits (only against hangs) until `count` packets have arrived.
  bool WaitForPackets(std::size_t count) {
    UniqueMutexLock lock(mutex_);
    return cv_.wait_for(lock.Native(), std::chrono::milliseconds(kHangMs),
                        [&]() TUVO_REQUIRES(mutex_) { return packets_.size() >= count; });
  }
  bool WaitForNotices(int count) {
    UniqueMutexLock lock(mutex_);
    return cv_.wait_for(lock.Native(), std::chrono::milliseconds(kHangMs),
                        [&]() TUVO_REQUIRES(mutex_) { return notices_ >= count; });
  }

 private:
  class Sink : public DeviceMessageReceiver {
   public:
    Sink(AudioContext& owner, std::string node, bool notice) : owner_(owner), node_(std::move(node)), notice_(notice) {}
    int32_t Message(TuvoMessage& message, int32_t) override {
      if (notice_) {
        // The notice carries nothing.
        EXPECT_EQ(message.GetType(), kMessageDevice);
        EXPECT_FALSE(message.GetValues().GetValue("/command").IsValid());
        EXPECT_EQ(message.GetData().GetDataSize(), 0);
        MutexLock lock(owner_.mutex_);
        ++owner_.notices_;
        owner_.cv_.notify_all();
        return 1;
      }
      AudioPacket p;
      p.node = node_;
      p.type = message.GetType();
      UtilValues values = message.GetValues();
      p.command = values.GetValue("/command").GetString().Str();
      p.interface = values.GetValue("/interface").GetString().Str();
      p.stamp = values.GetValue("/param/stamp").GetString().Str();
      p.time = values.GetValue("/param/time").GetString().Str();
      if (values.GetValue("/data/length").IsValid()) p.dataLength = values.GetValue("/data/length").GetLong();
      BaseMemoryBlock data = message.GetData();
      if (data.GetDataSize() > 0) p.audio.assign(data.GetData(), data.GetData() + data.GetDataSize());
      BaseTimeWin now(0);
      p.clockText = now.GetString(kTimeLocalStandard).Str();
      {
        MutexLock lock(owner_.mutex_);
        owner_.packets_.push_back(p);
        owner_.cv_.notify_all();
      }
      if (owner_.onPacket) owner_.onPacket(p);
      return 1;
    }

   private:
    AudioContext& owner_;
    std::string node_;
    bool notice_;
  };
  Mutex mutex_;
  std::condition_variable cv_;
  std::vector<AudioPacket> packets_ TUVO_GUARDED_BY(mutex_);
  int notices_ TUVO_GUARDED_BY(mutex_) = 0;
};

// Milliseconds of a 17-digit time text, counted as if it were UTC (only
// differences between two texts mean anything).
inline int64_t TimeTextMs(const std::string& text) {
  if (text.size() != 17) return -1;
  BaseTimeWin t(0);
  if (t.SetString(BaseString(text), kTimeUtc) != 0) return -1;
  return t.GetTime() * 1000 + t.GetMillisecond();
}

}  // namespace tuvo::test
